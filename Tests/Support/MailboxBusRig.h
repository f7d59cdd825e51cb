/*
 * Test rig of the mailbox transport on the bus: the factory-built master on
 * the segment mirrored from its ENI (the embedded one by default: its EL4132
 * speaks CoE), scanned, with every slave brought to PREOP by the master, in
 * lockstep with manual time. The master's mailbox completions are recorded,
 * and transfers can be made as the master interface makes them.
 */
#ifndef MAILBOX_BUS_RIG_H
#define MAILBOX_BUS_RIG_H

#include "NetworkRig.h"

#include "EcMbSlave.h"

#include <map>
#include <memory>
#include <random>
#include <vector>

/* one completion the master handed to the interface */
struct MbxCompletion
{
    PEcMailboxCmd          pCmd;
    std::vector<EC_T_BYTE> aData;
    EC_T_DWORD             dwResult;
};

/* a transfer as the interface makes one: its command bound to a buffer of the given size */
struct MbxTransfer
{
    MbxTransfer(EC_T_DWORD dwSlaveId, EC_T_MBXTFER_TYPE eType, EC_T_DWORD dwCmdId, EC_T_WORD wCmdType,
                std::vector<EC_T_BYTE> aData, EC_T_DWORD dwBufSize);
    EcMailboxCmd* Cmd() { return &oTfer.oEcMbxCmd; }

    EC_T_MBXTFERP          oTfer;
    std::vector<EC_T_BYTE> aBuf;
};

class MailboxBusRig : public NetworkRig
{
public:
    /* bToPreop: the slaves go to PREOP (else they stay as the scan left them) */
    explicit MailboxBusRig(const MasterOnBusOptions& oOptions = MasterOnBusOptions(), bool bToPreop = true);
    ~MailboxBusRig();

    /* the simulated slaves by station address */
    std::map<EC_T_WORD, SimSlave*> SimsByStation() const;
    /* the mailbox slave with that station address, NULL when none */
    CEcMbSlave* MbSlave(EC_T_WORD wFixedAddr) const;
    /* the master's emergency command as the interface provides it (its buffer takes one emergency): the slaves'
     * CoE emergencies complete it */
    EC_T_VOID   CatchEmergencies();
    /* dwJobs cycles, about one frame in twenty lost on the way out or back and now and then a mailbox write
     * the acyclic queue refuses, as oRandom draws them; the faults cleared at the end */
    EC_T_VOID   JobsWithLoss(EC_T_DWORD dwJobs, std::mt19937& oRandom);
    /* an SDO upload request of the object as the CoE client sends it, of no request of the client */
    EC_T_DWORD  SendSdoUploadRequest(CEcMbSlave* pSlave, EC_T_WORD wIndex, EC_T_BYTE bySubIndex);
    /* the sender of a CoE message a test writes of no request of the client: its results reach nobody */
    static constexpr EC_T_MBX_SENDER C_oNoRequest = {eMbxProt_CoE, EC_FALSE, 0};

    static EC_T_DWORD MbxCallback(EC_T_DWORD dwInstanceId, PEcMailboxCmd pCmd, EC_T_BYTE* pbyData, EC_T_DWORD dwLength,
                                  EC_T_DWORD dwResult);

    EC_T_DWORD                   dwPreopJobs = 0;
    std::vector<MbxCompletion>   aCompletions;
    std::unique_ptr<MbxTransfer> pEmergency;
};

#endif /* MAILBOX_BUS_RIG_H */
