/*
 * CoE transfers against the embedded ENI's EL4132 on the mirrored bus: its
 * simulated dictionary gets a writable octet string and array for the
 * transfers of every size; transfers are queued as the interface queues them
 * (time-out started) and run cycle by cycle until they complete; the CoE
 * messages the master wrote are read back from the wire.
 */
#ifndef COE_BUS_FIXTURE_H
#define COE_BUS_FIXTURE_H

#include "MailboxBusRig.h"

#include "SimSdoServer.h"

const EC_T_WORD  C_wCoeSlave   = 1006;
const EC_T_DWORD C_dwCoeMbxLen = 128;
/* a writable octet string of up to 2000 bytes, and an array of three 32-bit values */
const EC_T_WORD  C_wBlob  = 0x2001;
const EC_T_WORD  C_wArray = 0x2002;
const EC_T_DWORD C_dwTransferTimeoutMs = 1000;

/* a CoE message the master wrote: its mailbox length and what follows the mailbox header */
struct CoeMsg
{
    EC_T_WORD              wMbxLen;
    std::vector<EC_T_BYTE> aBody;
    EC_T_BYTE Cmd() const { return (aBody.size() > 2) ? aBody[2] : 0; }
};

class CoeBus : public ::testing::Test
{
protected:
    void SetUp() override;

    /* an SDO upload (buffer of dwBuf bytes) or download (of aData) of the object */
    std::unique_ptr<MbxTransfer> Sdo(bool bUpload, EC_T_WORD wIndex, EC_T_BYTE bySub, std::vector<EC_T_BYTE> aData,
                                     EC_T_DWORD dwBuf, bool bComplete = false) const;
    /* an SDO information request (command id) with a buffer of dwBuf bytes */
    std::unique_ptr<MbxTransfer> Info(EC_T_DWORD dwCmdId, EC_T_WORD wIndex, EC_T_BYTE bySub, EC_T_DWORD dwBuf) const;
    /* queued as the interface queues it, then cycles until it completes (at most dwMaxJobs); its completion,
     * nullptr when none came */
    const MbxCompletion* Run(MbxTransfer& t, EC_T_DWORD dwMaxJobs = 300);
    /* the CoE messages the master wrote to the slave since sent frame nFrom */
    std::vector<CoeMsg> CoeWrites(size_t nFrom) const;
    /* the abort codes of the SDO abort requests among them */
    std::vector<EC_T_DWORD> AbortsSent(size_t nFrom) const;
    /* completions of that command since the last Run started */
    size_t Completions(const MbxTransfer& t) const;

    MailboxBusRig        r;
    CEcMbSlave*          pSlave = nullptr;
    SimSlave*            pSim   = nullptr;
    SimObjectDictionary* pOd    = nullptr;
    SimSdoServer*        pServer = nullptr;
    size_t               nSentAtStart = 0;
    size_t               nRunStart    = 0;
};

#endif /* COE_BUS_FIXTURE_H */
