/*
 * Test rig of the cyclic exchange on the bus: the master on the ICSS driver
 * of the emulated PRU-ICSS, cabled to a simulated segment that mirrors the
 * ENI, so that the ENI's own init commands bring its slaves to their states.
 * Set-up runs in two steps, so that a rig can change the master or the
 * configuration in between: the constructor builds the mirror and sets the
 * frame layout (of the master it opened: one put in its place keeps its own);
 * SetUpCyclic() then creates the process image, the cyclic commands and the
 * diagnosis image, as the master's configuration does.
 */
#ifndef CYCLIC_MASTER_ON_BUS_H
#define CYCLIC_MASTER_ON_BUS_H

#include "MasterRig.h"

#include "EcError.h"
#include "EcSlave.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

struct CyclicBusOptions
{
    const std::string*      pEniDoc    = nullptr; /* read instead of the embedded ENI */
    EC_T_CYCFRAME_LAYOUT    eLayout    = eCycFrameLayout_STANDARD;
    std::vector<EC_T_BYTE>* pOutBuffer = nullptr; /* registered as the output image with 16 bytes fewer than it holds */
    bool bAlReadExpectsAllSlaves       = false;   /* an AL-status read the master adds expects every configured slave */
};

/* an FMMU of a slave as its init command writes it */
struct SlaveFmmu
{
    size_t     nSlave;
    EC_T_DWORD dwLogStart;
    EC_T_WORD  wLen;
    EC_T_BYTE  byLogStartBit, byLogEndBit;
    EC_T_WORD  wPhysStart;
    EC_T_BYTE  byPhysStartBit, byType;
};

/* the embedded ENI with its LRD (the "cyclic inputs" command) moved into a second cyclic entry, task 2 */
std::string EmbeddedEniWithLrdInSecondEntry();

class CyclicMasterOnBus : public MasterOnBus
{
public:
    explicit CyclicMasterOnBus(const CyclicBusOptions& oOptions = CyclicBusOptions());
    ~CyclicMasterOnBus();

    /* process image, cyclic commands (their result returned), diagnosis image, extent check; then the
     * slaves and their FMMUs */
    EC_T_DWORD SetUpCyclic();
    /* the ENI's init commands of each transition straight to the segment, then the master's state */
    void Transition(std::initializer_list<uint16_t> aTransitions, EC_T_WORD wState);
    /* one bus cycle by the layout's send job: frames out, the PRU's turn, the link polled for the entry
     * given; the send job's error, or else the frames sent */
    EC_T_DWORD CycFrames(EC_T_DWORD dwPollEntry = 0xFFFFFFFF);

    CYCLIC_ENTRY_MGMT_DESC&   Entry() const { return pMaster->m_aCyclicEntryMgmtDesc[0]; }
    /* the first datagram of the first entry with that command */
    const EcCycCmdConfigDesc* Cmd(EC_T_BYTE byCmd) const;
    EC_T_BYTE*                Image(EC_T_DWORD dwSel) { return pDevice->ProcessDataPtr(dwSel, 0, 0); }
    /* the configured slaves' working-counter increments for a datagram, added up */
    EC_T_WORD                 IncrementSum(const EcCycCmdConfigDesc* pCmd) const;

    const CyclicBusOptions                 oOptions;
    EC_T_DWORD                             dwSetUpResult  = EC_E_ERROR;
    EC_T_DWORD                             dwSendResult   = EC_E_ERROR; /* of the last cycle */
    std::vector<std::unique_ptr<CEcSlave>> apSlaves;
    std::vector<SlaveFmmu>                 aFmmus;
};

#endif /* CYCLIC_MASTER_ON_BUS_H */
