/*
 * CEcMbSlave: construction, initialisation and teardown, the protocol
 * queues, the send rotation and the entry to the send path every mailbox
 * takes, completion of requests, and the mailbox answers of the
 * configuration.
 */
#include "EcMbSlave.h"
#include "EcAtomicWord.h"

#include <new>
#include <string.h>

#include "EcBusSlave.h"
#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOs.h"
#include "LinkOsLayer.h"

namespace {

// The low four bits of the AL status hold the state, the bit above them the error flag. A slave in
// INIT with an error, 0x0011, is thereby still recognised as state 1.
const EC_T_WORD C_wAlStateMask = 0x000F;
const EC_T_WORD C_wAlStateInit = 1;
const EC_T_WORD C_wAlStateBoot = 3;
// Bits 0 and 1 stand for the two mailbox sync managers. IsMbxUsable wants both set, since a
// request needs a way out and a way back.
const EC_T_WORD C_wSmMailboxesOn = 0x0003;
/* the smallest mailbox that carries an EoE fragment: headers and one 32-byte block */
const EC_T_WORD  C_wEoeMinMbxLen    = ETHERCAT_MBOX_HEADER_LEN + ETHERCAT_ETHERNET_HEADER_LEN + 32;

} // namespace

/* ---- construction, initialisation, teardown ------------------------------------------------------------ */

CEcMbSlave::CEcMbSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave, CEcDevice* poEcDevice, EC_T_DWORD dwMsecCounter)
    : CEcSlave(pMaster, pEniSlave, poEcDevice),
      m_pCoEDesc(EC_NULL),
      m_pEoEDesc(EC_NULL),
      m_pFoEDesc(EC_NULL),
      m_pSoEDesc(EC_NULL),
      m_pVoEDesc(EC_NULL),
      m_pvVoeMbxTferObj(EC_NULL),
      m_pAoEDesc(EC_NULL),
      m_dwAoeInvokeId(0),
      m_pRawMbxDesc(EC_NULL),
      m_pS2SMbxDesc(EC_NULL),
      m_byNumMbxProtocol(0),
      m_wSupportedMbxProtocols(0),
      m_sMboxFlags(0),
      m_wMbxInitCmdsCurrent(EC_SLAVE_NO_INITCMD),
      m_wCoeInitCmdsCurrent(EC_SLAVE_NO_INITCMD),
      m_wMbxInitCmdsCount(0),
      m_wCoeInitCmdsCount(0),
      m_wMbxInitCmdsDataOffset(0),
      m_dwCoeInitCmdsSize(0),
      m_ppMbxInitCmds(EC_NULL),
      m_pCoeInitCmds(EC_NULL),
      m_ppCoeInitCmds(EC_NULL),
      m_wSlaveLogicalAddressMBoxState(0),
      m_wCyclePhysicalMBoxPollingInterval(0),
      m_wSlaveLogicalAddressMBoxBootState(0),
      m_wCyclePhysicalMBoxBootPollingInterval(0),
      m_oSendPath(*this),
      m_adwMbxRequest(),
      m_dwMbxRequestNumbers(0),
      m_wInitCmdsRetries(0),
      m_wMailboxActionRequest(0),
      m_wMailboxActionState(0),
      m_bSerializeMbxProtocols(EC_FALSE),
      m_dwLastOnTimerCall(dwMsecCounter),
      m_dwCurMbxPollingAge(0),
      m_bMbxReadStateIsBusy(EC_FALSE),
      m_wRetryAccessCount(100),
      m_wRetryAccessPeriod(25),
      m_wEoeRetryAccessPeriod(0),
      m_eSendQueuedMbxCmdCur(eSendQueuedMbxCmd_CoE),
      m_dwMbxRecvNoClient(0),
      m_bMbxInitCmdsDeferred(EC_FALSE),
      m_bFoeContinueReq(EC_FALSE),
      m_dwS2SMbxRefused(0),
      m_bS2SMbxRefusalLogged(EC_FALSE)
{
    // In these arrays index 0 is the standard mailbox and index 1 the boot mailbox. A length of 0
    // means there is no such mailbox, which holds until InitInstance fills them from the ENI
    // record.
    memset(m_mbxOStart, 0, sizeof(m_mbxOStart));
    memset(m_mbxOLen, 0, sizeof(m_mbxOLen));
    memset(m_mbxIStart, 0, sizeof(m_mbxIStart));
    memset(m_mbxILen, 0, sizeof(m_mbxILen));
    m_mbxLayer.eState           = eMbxLayerState_Idle;
    m_mbxLayer.byCntRecv        = 0;
    m_mbxLayer.bToggleBit       = EC_FALSE;
    m_mbxLayer.bRepeatRequested = EC_FALSE;
    m_mbxLayer.byIDX            = 0;
    m_mbxLayer.bIsInitCmd       = EC_FALSE;
    m_mbxLayer.bReadAck         = EC_FALSE;
    m_mbxLayer.bRefused         = EC_FALSE;
    m_mbxLayer.dwRepeatFor      = 0;
    if ((pMaster != EC_NULL) && (pMaster->m_pInitMasterParms != EC_NULL)) {
        // Whole milliseconds of the bus cycle: 4000 us give 4, and a cycle below 1000 us gives 0.
        m_wEoeRetryAccessPeriod = (EC_T_WORD)(pMaster->m_pInitMasterParms->dwBusCycleTimeUsec / 1000);
    }
}

// The order matters. Reset comes first because it answers the waiting commands through queues and
// master, while deleting a queue later leaves its commands unanswered. The descriptors go before
// the send path's memory.
CEcMbSlave::~CEcMbSlave()
{
    Reset(EC_E_INVALIDSTATE);
    if ((m_sMboxFlags & EC_MBOXFLAG_LOGICAL_STATE_POLLING) && (m_pMaster != EC_NULL)) {
        // Takes back the registration made in InitInstance, so the address must still be the one
        // given there.
        m_pMaster->RegisterLogicalStateMBoxPolling(this, m_wSlaveLogicalAddressMBoxState, EC_TRUE);
    }
    EC_T_MEMORY_LOGGER* pMLog = (m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->GetMemLog();
    EcCfgFree(pMLog, m_pCoeInitCmds, m_dwCoeInitCmdsSize);
    EcCfgFree(pMLog, m_ppCoeInitCmds, (size_t)m_wCoeInitCmdsCount * sizeof(EcMailboxCmdDesc*));
    if (m_ppMbxInitCmds != EC_NULL) {
        // The size has to match the allocation in CreateMbxInitCmdList, which takes one entry more
        // than there are commands. The commands themselves are not freed here, as the array just
        // points to those of the ENI record.
        EcCfgFree(pMLog, m_ppMbxInitCmds, ((size_t)m_wMbxInitCmdsCount + 1) * sizeof(EcMailboxCmdDesc*));
    }
    FreeDescriptors();
    ReleaseVoeTferObj();
    m_oSendPath.Free(pMLog);
}

// Walks a table with one row per protocol and refuses the first mailbox that is too short for that
// protocol's smallest message. The lengths must already be in m_mbxOLen and m_mbxILen. FoE is also
// checked when the slave supports bootstrap alone, because CreateDescriptors builds its queue in
// that case too.
EC_T_DWORD CEcMbSlave::CheckMbxSizes(const EC_T_ENI_SLAVE_PARM& p) const
{
    /* per protocol the bytes of its smallest message carrying one data byte: mailbox header, protocol headers */
    struct MbxNeed
    {
        EC_T_BOOL        bUsed;
        EC_T_BOOL        bBoot; /* also served through the boot mailbox */
        EC_T_WORD        wMin;
        const EC_T_CHAR* szName;
    };
    const MbxNeed aNeeds[] = {
        {p.bCoeSupport, EC_FALSE, ETHERCAT_MBOX_HEADER_LEN + ETHERCAT_SDO_MBX_MIN_LEN, "CoE"},
        {(p.bFoeSupport || p.bBootStrapSupport) ? EC_TRUE : EC_FALSE, EC_TRUE,
         ETHERCAT_MBOX_HEADER_LEN + EC_FOE_HDR_LEN + 1, "FoE"},
        {p.bSoeSupport, EC_FALSE, ETHERCAT_MBOX_HEADER_LEN + EC_SOE_HDR_LEN + 1, "SoE"},
        /* AoE: a read request, the shortest ADS request with its command header */
        {p.bAoeSupport, EC_FALSE, ETHERCAT_MBOX_HEADER_LEN + EC_AOE_HDR_LEN_BYTES + 12, "AoE"},
        {p.bEoeSupport, EC_FALSE, ETHERCAT_MBOX_HEADER_LEN + ETHERCAT_ETHERNET_HEADER_LEN + 1, "EoE"},
        {p.bVoeSupport, EC_FALSE, ETHERCAT_MBOX_HEADER_LEN + EC_VOE_HDR_LEN + 1, "VoE"},
    };
    for (const MbxNeed& n : aNeeds) {
        // An unused protocol leaves this loop at once. A row with bBoot set is checked against
        // index 0 and 1, the others against the standard mailbox at index 0.
        for (EC_T_DWORD dwIdx = 0; n.bUsed && (dwIdx < (n.bBoot ? 2u : 1u)); dwIdx++) {
            for (EC_T_WORD wLen : {m_mbxOLen[dwIdx], m_mbxILen[dwIdx]}) {
                /* a mailbox of no length is no mailbox; one shorter than a message would give packets of no data */
                if ((wLen != 0) && (wLen < n.wMin)) {
                    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                              "CEcMbSlave::InitInstance() '%s' (%d): %s mailbox of %d bytes too small for %s (at least "
                              "%d)\n",
                              GetName(), (int)m_wFixedAddr, (dwIdx == 0) ? "standard" : "boot", (int)wLen, n.szName,
                              (int)n.wMin);
                    return EC_E_INVALIDPARM;
                }
            }
        }
    }
    /* EoE fragments carry a multiple of 32 bytes: a receive mailbox with room for less carries nothing */
    if (p.bEoeSupport && (m_mbxOLen[0] != 0) && (m_mbxOLen[0] < C_wEoeMinMbxLen)) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::InitInstance() '%s' (%d): standard mailbox of %d bytes too small for EoE fragments (at "
                  "least %d)\n",
                  GetName(), (int)m_wFixedAddr, (int)m_mbxOLen[0], (int)C_wEoeMinMbxLen);
        return EC_E_INVALIDPARM;
    }
    return EC_E_NOERROR;
}

// Builds the slave in dependent steps: the lock before the queues that use it, the mailbox lengths
// before their check and the send path's buffer, the descriptors before the polling registration.
// A failing step returns its code at once, and what was built until then stays for the destructor
// to free.
EC_T_DWORD CEcMbSlave::InitInstance(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave)
{
    EC_T_DWORD dwRes = CEcSlave::InitInstance(pEniSlave);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    /* only the command queues need a lock: a slave without mailbox has none */
    m_poSlaveLock = OsCreateLockTyped(eLockType_SPIN);
    if (m_poSlaveLock == EC_NULL) {
        return EC_E_LOCK_CREATE_FAILED;
    }
    // Without a master or an ENI record the slave is complete here: it has its lock, but no
    // mailbox lengths and no protocol queues.
    if ((pMaster == EC_NULL) || (pEniSlave == EC_NULL)) {
        return EC_E_NOERROR;
    }
    const EC_T_ENI_SLAVE_PARM& p = pEniSlave->sParm;
    m_mbxOStart[0] = pEniSlave->wMboxOutStart;
    m_mbxOLen[0]   = pEniSlave->wMboxOutLen;
    m_mbxIStart[0] = pEniSlave->wMboxInStart;
    m_mbxILen[0]   = pEniSlave->wMboxInLen;
    m_mbxOStart[1] = pEniSlave->wMbxBootOutStart;
    m_mbxOLen[1]   = pEniSlave->wMbxBootOutLen;
    m_mbxIStart[1] = pEniSlave->wMbxBootInStart;
    m_mbxILen[1]   = pEniSlave->wMbxBootInLen;
    if (p.bMbxOutShortSend) {
        m_sMboxFlags |= EC_MBOXFLAG_OUT_SHORT_SEND;
    }
    dwRes = CheckMbxSizes(p);
    if (dwRes == EC_E_NOERROR) {
        // One buffer serves both mailboxes, so it is sized for the longer one. With a standard
        // mailbox of 128 bytes and a boot mailbox of 512 it is initialised with 512.
        dwRes = m_oSendPath.InitInstance(pMaster->GetMemLog(), EC_MAX(m_mbxOLen[0], m_mbxOLen[1]));
    }
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }

    /* polling: the ENI's period when it asks for cyclic polling and gives one, else the master's default */
    const EC_T_WORD wDefaultPolling = (EC_T_WORD)pMaster->m_FeatureField.dwDefaultMbxPolling;
    // If the ENI asks for cyclic polling and gives 20, the interval is 20; if it asks and gives 0,
    // the default is used. A slave that does not ask gets the default as well, but the flag below
    // stays clear.
    m_wCyclePhysicalMBoxPollingInterval =
        (p.bCyclicPhysicalMBoxPolling && (pEniSlave->wCyclePhysicalMBoxPollingTime != 0))
            ? pEniSlave->wCyclePhysicalMBoxPollingTime
            : wDefaultPolling;
    // An interval of 0 never sets the polling flag, even if the ENI asks for cyclic polling and
    // the master's default is 0.
    if (p.bCyclicPhysicalMBoxPolling && (m_wCyclePhysicalMBoxPollingInterval != 0)) {
        m_sMboxFlags |= EC_MBOXFLAG_CYCLIC_PHYS_POLLING;
    }
    m_wCyclePhysicalMBoxBootPollingInterval =
        (p.bCyclicPhysicalMBoxBootPolling && (pEniSlave->wCyclePhysicalMBoxBootPollingTime != 0))
            ? pEniSlave->wCyclePhysicalMBoxBootPollingTime
            : wDefaultPolling;
    if (p.bCyclicPhysicalMBoxBootPolling && (m_wCyclePhysicalMBoxBootPollingInterval != 0)) {
        m_sMboxFlags |= EC_MBOXFLAG_CYCLIC_PHYS_BOOTPOLLING;
    }
    if (p.bLogicalStateMBoxPolling) {
        m_sMboxFlags |= EC_MBOXFLAG_LOGICAL_STATE_POLLING;
    }
    if (p.bLogicalStateMBoxBootPolling) {
        m_sMboxFlags |= EC_MBOXFLAG_LOGICAL_STATE_BOOTPOLL;
    }
    m_wSlaveLogicalAddressMBoxState     = pEniSlave->wSlaveLogicalAddressMBoxState;
    m_wSlaveLogicalAddressMBoxBootState = pEniSlave->wSlaveLogicalAddressMBoxBootState;
    if (p.bBootStrapSupport) {
        m_sMboxFlags |= EC_MBOXFLAG_BOOTSTRAP_SUPPORT;
    }
    // Kept apart from the bootstrap flag because QueueOfCmd decides by the slave's current state
    // which of the two permits an FoE command.
    if (p.bFoeSupport) {
        m_sMboxFlags |= EC_MBOXFLAG_FOE_SUPPORT_NOT_BS;
    }

    dwRes = CreateDescriptors();
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (m_sMboxFlags & EC_MBOXFLAG_LOGICAL_STATE_POLLING) {
        pMaster->RegisterLogicalStateMBoxPolling(this, m_wSlaveLogicalAddressMBoxState, EC_FALSE);
    }
    dwRes = CreateMbxInitCmdList();
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // Set last, once queues and init commands are in place. TakeNextMbxCmd hands out no command
    // while this is false.
    EcWordStore(&m_bStateMachineStable, (EC_T_BOOL)EC_TRUE);
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::CEcMbSlave() m_wMbxInitCmdsCount = %d this = 0x%x\n",
              (int)m_wMbxInitCmdsCount, (unsigned)(uintptr_t)this);
    return EC_E_NOERROR;
}

namespace {

/* a protocol descriptor and its command queue share one block: the queue object lies behind the descriptor */
template <class T>
constexpr size_t QueueOffset()
{
    // Rounds the descriptor's size up to the queue's alignment. A descriptor of 20 bytes with an
    // alignment of 8 puts the queue at (20 + 7) / 8 * 8 = 24.
    return (sizeof(T) + alignof(CEcMbxCmdFifo) - 1) / alignof(CEcMbxCmdFifo) * alignof(CEcMbxCmdFifo);
}

template <class T>
constexpr size_t QueuedDescSize()
{
    // Allocation and both ways of freeing take their size from here, so that the sizes given to
    // EcCfgAlloc and EcCfgFree agree.
    return QueueOffset<T>() + sizeof(CEcMbxCmdFifo);
}

/* a zeroed protocol descriptor with a queue of that capacity on the slave's lock; fnFifo gives the descriptor's
 * queue field */
template <class T, class FIFO_OF>
EC_T_DWORD CreateQueuedDesc(EC_T_MEMORY_LOGGER* pMLog, EC_T_VOID* poLock, EC_T_DWORD dwCapacity, T** ppDesc,
                            FIFO_OF fnFifo)
{
    EC_T_BYTE* pbyBlock = (EC_T_BYTE*)EcCfgAlloc(pMLog, QueuedDescSize<T>());
    if (pbyBlock == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    // The queue is constructed inside the block and does not own its memory. It is therefore ended
    // by an explicit destructor call, never by delete, before the block is freed.
    CEcMbxCmdFifo*   pFifo = new (pbyBlock + QueueOffset<T>()) CEcMbxCmdFifo(poLock);
    const EC_T_DWORD dwRes = pFifo->InitInstance(dwCapacity);
    // If the queue cannot be initialised, queue and block are undone here and the caller's pointer
    // is not written. The member passed in keeps its NULL, and FreeQueuedDesc later skips it.
    if (dwRes != EC_E_NOERROR) {
        pFifo->~CEcMbxCmdFifo();
        EcCfgFree(pMLog, pbyBlock, QueuedDescSize<T>());
        return dwRes;
    }
    T* pDesc       = (T*)pbyBlock;
    fnFifo(*pDesc) = pFifo;
    *ppDesc        = pDesc;
    return EC_E_NOERROR;
}

/* deletes the descriptor's queue (its commands unanswered), frees the block and clears the pointer */
template <class T, class FIFO_OF>
EC_T_VOID FreeQueuedDesc(EC_T_MEMORY_LOGGER* pMLog, T*& pDesc, FIFO_OF fnFifo)
{
    if (pDesc == EC_NULL) {
        return;
    }
    // A reference to the field, so that clearing the pointer below changes the descriptor itself.
    CEcMbxCmdFifo*& pFifo = fnFifo(*pDesc);
    if (pFifo != EC_NULL) {
        pFifo->~CEcMbxCmdFifo();
        pFifo = EC_NULL;
    }
    EcCfgFree(pMLog, pDesc, QueuedDescSize<T>());
    pDesc = EC_NULL;
}

/* the queue field of the protocol descriptors */
template <class T>
CEcMbxCmdFifo*& PendFifo(T& oDesc)
{
    return oDesc.pPendMailboxCmdFifo;
}

CEcMbxCmdFifo*& CmdFifo(MBXPROTOCOL_DESC& oDesc)
{
    return oDesc.pCmdFifo;
}

CEcMbxCmdFifo*& RawMbxFifo(TECMBSLAVE_RAWMBX_DESC& oDesc)
{
    return oDesc.mbxDesc.pCmdFifo;
}

template <class T>
EC_T_VOID FreeMbxProtocolDesc(EC_T_MEMORY_LOGGER* pMLog, T*& pDesc)
{
    FreeQueuedDesc(pMLog, pDesc, &PendFifo<T>);
}

} // namespace

// Builds a queue for each protocol the ENI record switches on, all on the slave's one lock. The
// first failure is carried in dwRes, skips the remaining blocks and is returned. The protocol mask
// and the count grow along with the queues.
EC_T_DWORD CEcMbSlave::CreateDescriptors()
{
    EC_T_MEMORY_LOGGER*        pMLog = m_pMaster->GetMemLog();
    const EC_T_ENI_SLAVE_PARM& p     = m_pEniSlave->sParm;
    EC_T_DWORD                 dwRes = EC_E_NOERROR;
    if (p.bCoeSupport) {
        dwRes = CreateQueuedDesc(pMLog, m_poSlaveLock, MAX_QUEUED_COE_CMDS, &m_pCoEDesc,
                                 &PendFifo<TECMBSLAVE_COE_DESC>);
        m_wSupportedMbxProtocols |= EC_MBX_PROTOCOL_COE;
        m_byNumMbxProtocol++;
    }
    /* the EoE endpoint comes with the instance's EoE switch; the protocol counts from the ENI alone */
    if ((dwRes == EC_E_NOERROR) && p.bEoeSupport) {
        dwRes = CreateEoEDesc();
        m_wSupportedMbxProtocols |= EC_MBX_PROTOCOL_EOE;
        m_byNumMbxProtocol++;
    }
    if ((dwRes == EC_E_NOERROR) && (p.bFoeSupport || p.bBootStrapSupport)) {
        dwRes = CreateQueuedDesc(pMLog, m_poSlaveLock, MAX_QUEUED_FOE_CMDS, &m_pFoEDesc,
                                 &PendFifo<TECMBSLAVE_FOE_DESC>);
        m_wSupportedMbxProtocols |= EC_MBX_PROTOCOL_FOE;
        m_byNumMbxProtocol++;
    }
    if ((dwRes == EC_E_NOERROR) && p.bSoeSupport) {
        dwRes = CreateQueuedDesc(pMLog, m_poSlaveLock, MAX_QUEUED_SOE_CMDS, &m_pSoEDesc,
                                 &PendFifo<TECMBSLAVE_SOE_DESC>);
        m_wSupportedMbxProtocols |= EC_MBX_PROTOCOL_SOE;
        m_byNumMbxProtocol++;
    }
    if ((dwRes == EC_E_NOERROR) && p.bVoeSupport) {
        dwRes = CreateQueuedDesc(pMLog, m_poSlaveLock, MAX_QUEUED_VOE_CMDS, &m_pVoEDesc,
                                 &PendFifo<TECMBSLAVE_VOE_DESC>);
        if (dwRes == EC_E_NOERROR) {
            CreateVoeTferObj();
        }
        m_wSupportedMbxProtocols |= EC_MBX_PROTOCOL_VOE;
        m_byNumMbxProtocol++;
    }
    if ((dwRes == EC_E_NOERROR) && p.bAoeSupport) {
        dwRes = CreateQueuedDesc(pMLog, m_poSlaveLock, MAX_QUEUED_AOE_CMDS, &m_pAoEDesc,
                                 &PendFifo<TECMBSLAVE_AOE_DESC>);
        // The descriptor exists only after success, so its net id and invoke id may not be set
        // before this check.
        if (dwRes == EC_E_NOERROR) {
            memcpy(m_pAoEDesc->oAoeNetId.aby, m_pEniSlave->abyAoeNetId, sizeof(m_pAoEDesc->oAoeNetId.aby));
            m_pAoEDesc->dwAoeInvokeId = 1;
        }
        m_wSupportedMbxProtocols |= EC_MBX_PROTOCOL_AOE;
        m_byNumMbxProtocol++;
    }
    // The raw queue does not depend on a protocol switch and is not counted as a protocol.
    if (dwRes == EC_E_NOERROR) {
        dwRes = CreateQueuedDesc(pMLog, m_poSlaveLock, MAX_QUEUED_RAWMBX_CMDS, &m_pRawMbxDesc, &RawMbxFifo);
    }
    // Slave-to-slave mailboxes need both a number and a size from the init parameters. If either
    // is 0 the descriptor stays NULL, and QueueOfCmd then answers such commands with
    // EC_E_NOTSUPPORTED.
    const EC_T_INIT_MASTER_PARMS* pParms = m_pMaster->m_pInitMasterParms;
    if ((dwRes == EC_E_NOERROR) && (pParms != EC_NULL) && (pParms->dwMaxQueuedS2SMbxTfer != 0) &&
        (pParms->dwMaxS2SMbxSize != 0)) {
        dwRes = CreateQueuedDesc(pMLog, m_poSlaveLock, MAX_QUEUED_S2S_CMDS, &m_pS2SMbxDesc,
                                 &PendFifo<TECMBSLAVE_S2SMBX_DESC>);
    }
    return dwRes;
}

// Commands still queued are lost without an answer here, so Reset has to run before, as it does in
// the destructor. Descriptors that were never created are skipped.
EC_T_VOID CEcMbSlave::FreeDescriptors()
{
    EC_T_MEMORY_LOGGER* pMLog = (m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->GetMemLog();
    DeleteEoEDesc();
    FreeMbxProtocolDesc(pMLog, m_pFoEDesc);
    FreeMbxProtocolDesc(pMLog, m_pCoEDesc);
    FreeMbxProtocolDesc(pMLog, m_pSoEDesc);
    FreeMbxProtocolDesc(pMLog, m_pVoEDesc);
    FreeMbxProtocolDesc(pMLog, m_pAoEDesc);
    FreeMbxProtocolDesc(pMLog, m_pS2SMbxDesc);
    FreeQueuedDesc(pMLog, m_pRawMbxDesc, &RawMbxFifo);
}

MBXPROTOCOL_DESC* CEcMbSlave::CreateMbxProtoDesc(EC_T_DWORD dwMaxQueuedCmds)
{
    MBXPROTOCOL_DESC* pDesc = EC_NULL;
    // The result can be ignored, because pDesc is written on success alone: a failure shows as the
    // NULL returned.
    CreateQueuedDesc(m_pMaster->GetMemLog(), m_poSlaveLock, dwMaxQueuedCmds, &pDesc, &CmdFifo);
    return pDesc;
}

EC_T_VOID CEcMbSlave::ClearMbxProtoDesc(MBXPROTOCOL_DESC* pDesc)
{
    memset(&pDesc->cur, 0, sizeof(pDesc->cur));
}

// Accepts NULL, and clears the caller's pointer through the reference, so a second call does
// nothing.
EC_T_VOID CEcMbSlave::DeleteMbxProtoDesc(MBXPROTOCOL_DESC*& pDesc)
{
    if (pDesc == EC_NULL) {
        return;
    }
    ClearMbxProtoDesc(pDesc);
    FreeQueuedDesc(m_pMaster->GetMemLog(), pDesc, &CmdFifo);
}

// Joins the four ENI lists into one array of pointers, so that a single index can step through all
// mailbox init commands. It fills from m_wMbxInitCmdsCount, which the constructor sets to 0, and
// so must run once per object.
EC_T_DWORD CEcMbSlave::CreateMbxInitCmdList()
{
    struct List
    {
        EC_T_WORD          wCount;
        EcMailboxCmdDesc** ppCmds;
    };
    /* CoE, EoE, AoE, SoE: the order the transitions run them in */
    const List aLists[] = {{m_pEniSlave->wNumCoeInitCmds, m_pEniSlave->apPkdCoeInitCmdDesc},
                           {m_pEniSlave->wNumEoeInitCmds, m_pEniSlave->apPkdEoeInitCmdDesc},
                           {m_pEniSlave->wNumAoeInitCmds, m_pEniSlave->apPkdAoeInitCmdDesc},
                           {m_pEniSlave->wNumSoeInitCmds, m_pEniSlave->apPkdSoeInitCmdDesc}};
    EC_T_DWORD dwCount = 0;
    for (const List& l : aLists) {
        dwCount += (l.ppCmds == EC_NULL) ? 0 : l.wCount;
    }
    // The commands are counted in a word. The largest total accepted is 65534, which keeps the
    // count from wrapping while the array is filled.
    if (dwCount >= 0xFFFF) {
        return EC_E_INVALIDPARM;
    }
    // The extra entry also gives a slave without init commands a block of nonzero size, so a NULL
    // from the allocation can be taken as lack of memory.
    m_ppMbxInitCmds = (EcMailboxCmdDesc**)EcCfgAlloc(m_pMaster->GetMemLog(), (dwCount + 1) * sizeof(EcMailboxCmdDesc*));
    if (m_ppMbxInitCmds == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    for (const List& l : aLists) {
        for (EC_T_WORD i = 0; (l.ppCmds != EC_NULL) && (i < l.wCount); i++) {
            m_ppMbxInitCmds[m_wMbxInitCmdsCount++] = l.ppCmds[i];
        }
    }
    m_wMbxInitCmdsCurrent = EC_SLAVE_NO_INITCMD;
    m_wCoeInitCmdsCurrent = EC_SLAVE_NO_INITCMD;
    return EC_E_NOERROR;
}

/* ---- the mailbox and its requests ---------------------------------------------------------------------- */

EC_T_LOG_PARMS* CEcMbSlave::MbxLogParms() const
{
    return (m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->GetLogParms();
}

// Both directions are required, as a mailbox that can only send or only receive cannot complete a
// request.
EC_T_BOOL CEcMbSlave::HasMailBox() const
{
    return ((MbxOutLen() != 0) && (MbxInLen() != 0)) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL CEcMbSlave::HasPendingRequests()
{
    // An init command sequence counts until its last command is processed; apart from that, a
    // mailbox write still under way counts too.
    return ((AreInitCmdsActive() && !AreAllInitCmdsProcessed()) || m_oSendPath.IsWriteOnItsWay()) ? EC_TRUE : EC_FALSE;
}

// With short send a message of 16 bytes is written as 16 bytes; without it the full out mailbox is
// written, say 128. The full length reaches the mailbox's last byte, which is what makes a sync
// manager in mailbox mode take the buffer as complete.
EC_T_WORD CEcMbSlave::GetMBoxOutCmdLength(EC_T_WORD wLength) const
{
    return (m_sMboxFlags & EC_MBOXFLAG_OUT_SHORT_SEND) ? wLength : MbxOutLen();
}

// A missing bus slave gives 0, which is not a valid AL state and does not compare equal to INIT.
// Callers that must refuse this case test m_pBusSlave themselves.
EC_T_WORD CEcMbSlave::BusSlaveAlState() const
{
    /* API threads send mailbox commands while the job task's scan writes the AL status */
    return (m_pBusSlave == EC_NULL)
               ? (EC_T_WORD)0
               : (EC_T_WORD)(__atomic_load_n(&m_pBusSlave->m_wAlStatus, __ATOMIC_RELAXED) & C_wAlStateMask);
}

// A message that fills the mailbox exactly is accepted: with 128 bytes of mailbox, 128 passes and
// 129 is refused.
EC_T_DWORD CEcMbSlave::CheckMbxFits(EC_T_DWORD dwMsgLen) const
{
    if (dwMsgLen <= MbxOutLen()) {
        return EC_E_NOERROR;
    }
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::EcatMbxSendCmdReq() '%s' (%d): message of %d bytes does not fit the mailbox of %d bytes\n",
              GetName(), (int)m_wFixedAddr, (int)dwMsgLen, (int)MbxOutLen());
    return EC_E_INVALIDSIZE;
}

// Maps a command id to its protocol's queue. The status is filled with the reason for a refusal
// even when a queue is found, so it counts only if NULL is returned. The two names serve the
// message about a full queue; they stay NULL for raw and unknown commands.
CEcMbxCmdFifo* CEcMbSlave::QueueOfCmd(EC_T_DWORD dwCmdId, EC_T_DWORD* pdwStatus, const EC_T_CHAR** pszProto,
                                      const EC_T_CHAR** pszParm)
{
    CEcMbxCmdFifo* pFifo = EC_NULL;
    *pszProto            = EC_NULL;
    *pszParm             = EC_NULL;
    if ((dwCmdId >= EC_MAILBOX_CMDID_COE_FIRST) && (dwCmdId <= EC_MAILBOX_CMDID_COE_LAST)) {
        pFifo     = (m_pCoEDesc == EC_NULL) ? EC_NULL : m_pCoEDesc->pPendMailboxCmdFifo;
        *pdwStatus = EC_E_NO_COE_SUPPORT;
        *pszProto = "CoE";
        *pszParm  = "MAX_QUEUED_COE_CMDS";
    } else if ((dwCmdId >= EC_MAILBOX_CMDID_SOE_FIRST) && (dwCmdId <= EC_MAILBOX_CMDID_SOE_LAST)) {
        pFifo     = (m_pSoEDesc == EC_NULL) ? EC_NULL : m_pSoEDesc->pPendMailboxCmdFifo;
        *pdwStatus = EC_E_NO_SOE_SUPPORT;
        *pszProto = "SoE";
        *pszParm  = "MAX_QUEUED_SOE_CMDS";
    } else if ((dwCmdId >= EC_MAILBOX_CMDID_FOE_FIRST) && (dwCmdId <= EC_MAILBOX_CMDID_FOE_LAST)) {
        pFifo      = (m_pFoEDesc == EC_NULL) ? EC_NULL : m_pFoEDesc->pPendMailboxCmdFifo;
        *pdwStatus = EC_E_NO_FOE_SUPPORT;
        // FoE depends on the state as well. In BOOT the bootstrap flag decides, in other states
        // the plain FoE flag. A slave with bootstrap support alone has the queue, yet its FoE
        // commands are refused in PREOP.
        if (BusSlaveAlState() == C_wAlStateBoot) {
            if (!(m_sMboxFlags & EC_MBOXFLAG_BOOTSTRAP_SUPPORT)) {
                pFifo      = EC_NULL;
                *pdwStatus = EC_E_NO_FOE_SUPPORT_BS;
            }
        } else if (!(m_sMboxFlags & EC_MBOXFLAG_FOE_SUPPORT_NOT_BS)) {
            pFifo = EC_NULL;
        }
        *pszProto = "FoE";
        *pszParm  = "MAX_QUEUED_FOE_CMDS";
    } else if ((dwCmdId == EC_MAILBOX_CMDID_VOE_READ) || (dwCmdId == EC_MAILBOX_CMDID_VOE_WRITE)) {
        pFifo      = (m_pVoEDesc == EC_NULL) ? EC_NULL : m_pVoEDesc->pPendMailboxCmdFifo;
        *pdwStatus = EC_E_NO_VOE_SUPPORT;
        *pszProto  = "VoE";
        *pszParm   = "MAX_QUEUED_VOE_CMDS";
    } else if ((dwCmdId >= EC_MAILBOX_CMDID_AOE_FIRST) && (dwCmdId <= EC_MAILBOX_CMDID_AOE_LAST)) {
        pFifo      = (m_pAoEDesc == EC_NULL) ? EC_NULL : m_pAoEDesc->pPendMailboxCmdFifo;
        *pdwStatus = EC_E_NO_AOE_SUPPORT;
        *pszProto  = "AoE";
        *pszParm   = "MAX_QUEUED_AOE_CMDS";
    } else if (dwCmdId == EC_MAILBOX_CMDID_RAW) {
        pFifo      = (m_pRawMbxDesc == EC_NULL) ? EC_NULL : m_pRawMbxDesc->mbxDesc.pCmdFifo;
        *pdwStatus = EC_E_NOTSUPPORTED;
    } else if (dwCmdId == EC_MAILBOX_CMDID_S2S) {
        pFifo      = (m_pS2SMbxDesc == EC_NULL) ? EC_NULL : m_pS2SMbxDesc->pPendMailboxCmdFifo;
        *pdwStatus = EC_E_NOTSUPPORTED;
        *pszProto  = "S2S";
        *pszParm   = "MAX_QUEUED_S2S_CMDS";
    } else {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "CEcMbSlave::SendMailboxCmd(): unknown mailbox command\n");
        *pdwStatus = EC_E_UNKNOWN_MBX_PROTOCOL;
    }
    return pFifo;
}

// Checks the command and puts it in its protocol's queue; the sending is left to the senders that
// OnTimer calls. A return of EC_E_NOERROR therefore means queued, not sent.
EC_T_DWORD CEcMbSlave::SendMailboxCmd(PEcMailboxCmd pCmd)
{
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::SendMailboxCmd()\n");
    if (MbxOutLen() == 0) {
        return EC_E_ERROR;
    }
    // In INIT the mailbox is not in operation, so a command is refused here instead of waiting in
    // the queue for its timeout.
    if ((m_pBusSlave == EC_NULL) || (BusSlaveAlState() == C_wAlStateInit)) {
        return EC_E_INVALID_SLAVE_STATE;
    }
    EC_T_DWORD       dwRes   = EC_E_NOERROR;
    const EC_T_CHAR* szProto = EC_NULL;
    const EC_T_CHAR* szParm  = EC_NULL;
    CEcMbxCmdFifo*   pFifo   = QueueOfCmd(pCmd->cmdId, &dwRes, &szProto, &szParm);
    if (pFifo == EC_NULL) {
        return dwRes;
    }
    if ((pCmd->cmdId == EC_MAILBOX_CMDID_RAW) || (pCmd->cmdId == EC_MAILBOX_CMDID_S2S)) {
        /* these carry a whole mailbox, sent as it is: its length field must lie within the data given and the
         * message within the slave's out mailbox */
        if ((pCmd->pbyData == EC_NULL) || (pCmd->length < ETHERCAT_MBOX_HEADER_LEN)) {
            return EC_E_INVALIDSIZE;
        }
        // The sum is formed in 32 bits, so a large length field cannot wrap to a small message.
        // With the 6-byte mailbox header a length field of 10 gives 16 bytes, and a command with
        // only 12 bytes of data is refused.
        EC_T_DWORD dwMsgLen = (EC_T_DWORD)EcMbxHdrGetLength(EcMbxHdrAt(pCmd->pbyData)) + ETHERCAT_MBOX_HEADER_LEN;
        if (dwMsgLen > pCmd->length) {
            return EC_E_INVALIDSIZE;
        }
        dwRes = CheckMbxFits(dwMsgLen);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    /* the next timer call polls at once */
    m_dwLastOnTimerCall = 0;
    // A failed Add means the command was not queued, so no answer will come from the queue for it.
    // The error code is the caller's only notice.
    if (!pFifo->Add(pCmd)) {
        if (szProto != EC_NULL) {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                      "Zentrel configuration error: cannot add %s command!\nParameter %s too small!\n", szProto, szParm);
        }
        return EC_E_INSERTMAILBOX;
    }
    return EC_E_NOERROR;
}

// The slave's cyclic work in fixed order: account the elapsed time, serve the send path, read the
// in mailbox, check the init command's timeout, then offer each protocol a turn to send.
EC_T_VOID CEcMbSlave::OnTimer(EC_T_DWORD dwCurMsecCounter)
{
    // Read and replaced in one atomic step, since SendMailboxCmd may set it to 0 from another
    // thread in between. After such a 0 the age below grows by the whole counter: at 50000 ms it
    // gains 50000 instead of the few milliseconds since the last call, which makes polling due.
    EC_T_DWORD dwPrev = m_dwLastOnTimerCall.exchange(dwCurMsecCounter);
    // This runs on each timer call for as long as the slave is absent, so commands queued
    // meanwhile are answered too. Reset must therefore be harmless on empty queues.
    if (m_ePresenceOnBus != ePRESENT) {
        Reset(EC_E_SLAVE_NOT_PRESENT);
    }
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFFE to 3
    // is 5.
    m_dwCurMbxPollingAge += dwCurMsecCounter - dwPrev;
    /* an owed copy first, then a notice */
    m_oSendPath.Serve();
    MBoxReadFromSlave();
    CheckMbxInitCmdTimeout();
    /* every protocol's sender gets one turn */
    for (EC_T_DWORD dwTurn = 0; dwTurn < eSendQueuedMbxCmd_Last; dwTurn++) {
        // The rotation begins at m_eSendQueuedMbxCmdCur and the modulo wraps it to the front, so
        // which protocol is first depends on that member. The loop itself does not move it.
        switch ((m_eSendQueuedMbxCmdCur + dwTurn) % eSendQueuedMbxCmd_Last) {
        case eSendQueuedMbxCmd_CoE:
            if (m_pCoEDesc != EC_NULL) {
                SendQueuedCoECmds();
            }
            break;
        case eSendQueuedMbxCmd_FoE:
            if (m_pFoEDesc != EC_NULL) {
                SendQueuedFoECmds();
            }
            break;
        case eSendQueuedMbxCmd_SoE:
            if (m_pSoEDesc != EC_NULL) {
                SendQueuedSoECmds();
            }
            break;
        case eSendQueuedMbxCmd_EoE:
            if (m_pEoEDesc != EC_NULL) {
                SendQueuedEoECmds();
            }
            break;
        case eSendQueuedMbxCmd_VoE:
            if (m_pVoEDesc != EC_NULL) {
                SendQueuedVoECmds();
            }
            break;
        case eSendQueuedMbxCmd_AoE:
            if (m_pAoEDesc != EC_NULL) {
                SendQueuedAoECmds();
            }
            break;
        case eSendQueuedMbxCmd_Raw:
            if (m_pRawMbxDesc != EC_NULL) {
                SendQueuedRawMbxCmds();
            }
            break;
        default:
            if (m_pS2SMbxDesc != EC_NULL) {
                SendQueuedS2SMbxCmds();
            }
            break;
        }
    }
}

EC_T_DWORD CEcMbSlave::EcatMbxSendCmdReq(const EC_T_MBX_SENDER& oSender, EC_T_BYTE* pData, ETHERCAT_MBOX_HEADER* pMbox,
                                         ETHERCAT_CANOPEN_HEADER* pCANopen, EC_SDO_HDR* pSDO,
                                         ETHERCAT_ETHERNET_HEADER* pEthernet, EC_FOE_HDR* pFoE, EC_SOE_HDR* pSoE,
                                         EC_AOE_HDR* pAoE, EC_AOE_CMD_HDR* pAoeCmd)
{
    // The braces follow the member order of EC_T_MBX_MSG, in which the Ethernet header comes
    // before the CANopen header, unlike in the parameter list. Headers a protocol does not use are
    // passed on as they were given.
    const EC_T_MBX_MSG oMsg = {pMbox, pEthernet, pCANopen, pSDO, pFoE, pSoE, pAoE, pAoeCmd, pData};
    return m_oSendPath.Send(oSender, oMsg);
}

namespace {

/* the place of a protocol's request number: its bit's position; a mailbox init command's behind them */
EC_T_DWORD MbxRequestSlot(EC_T_DWORD dwProtocol)
{
    // Protocol 0x04 gives place 2. A value without a bit below EC_MBX_PROTOCOLS ends at
    // EC_MBX_PROTOCOLS itself, the place of the init commands, so callers must pass a real
    // protocol bit.
    EC_T_DWORD dwSlot = 0;
    while ((dwSlot < EC_MBX_PROTOCOLS) && !(dwProtocol & (1u << dwSlot))) {
        dwSlot++;
    }
    return dwSlot;
}

} // namespace

// Records who sends together with the request number valid at this moment. IsMbxRequestCurrent
// later compares that number to tell whether the request is still the one in progress.
EC_T_MBX_SENDER CEcMbSlave::MbxSender(EC_T_DWORD dwProtocol, EC_T_BOOL bIsInitCmd) const
{
    EC_T_MBX_SENDER oSender;
    oSender.dwProtocol = dwProtocol;
    oSender.bIsInitCmd = bIsInitCmd;
    oSender.dwRequest  = m_adwMbxRequest[bIsInitCmd ? EC_MBX_PROTOCOLS : MbxRequestSlot(dwProtocol)];
    return oSender;
}

EC_T_BOOL CEcMbSlave::IsMbxRequestCurrent(const EC_T_MBX_SENDER& oSender) const
{
    /* request objects are used again (an application's transfer, a switch buffer): only the number tells one
     * request from the next */
    if (oSender.dwRequest == 0) {
        return EC_FALSE;
    }
    // The init commands' place can be tested without looking at the protocol, because all places
    // draw from one counter and a number in use belongs to one of them.
    if (oSender.dwRequest == m_adwMbxRequest[EC_MBX_PROTOCOLS]) {
        return (CurrentMbxInitCmd() != EC_NULL) ? EC_TRUE : EC_FALSE;
    }
    // The number alone is not enough: it stays in its place after the request has ended, until the
    // next one is numbered. A current request must exist as well.
    return ((oSender.dwRequest == m_adwMbxRequest[MbxRequestSlot(oSender.dwProtocol)]) &&
            (CurrentMbxReqOf(oSender.dwProtocol) != EC_NULL))
               ? EC_TRUE
               : EC_FALSE;
}

// Gives the request now starting the next number; protocol 0 stands for a mailbox init command.
// After 0xFFFFFFFF comes 1, as 0 is reserved for no request.
EC_T_VOID CEcMbSlave::NumberMbxRequest(EC_T_DWORD dwProtocol)
{
    m_dwMbxRequestNumbers = (m_dwMbxRequestNumbers == 0xFFFFFFFF) ? 1 : (m_dwMbxRequestNumbers + 1);
    m_adwMbxRequest[(dwProtocol == 0) ? EC_MBX_PROTOCOLS : MbxRequestSlot(dwProtocol)] = m_dwMbxRequestNumbers;
}

// An upload or read-write is answered with the data passed in, a download with the command's own
// data and length. The length and data arguments are thus ignored for downloads, and another
// command type is refused without an answer.
EC_T_DWORD CEcMbSlave::MailboxRes(PEcMailboxCmd pReq, EC_T_DWORD dwErrorCode, EC_T_DWORD cbLength, EC_T_BYTE* pData)
{
    switch (pReq->wMbxCmdType) {
    case EC_MAILBOX_CMD_UPLOAD:
    case EC_MAILBOX_CMD_READWRITE:
        return m_pMaster->MailboxResponse(pReq, pData, cbLength, dwErrorCode);
    case EC_MAILBOX_CMD_DOWNLOAD:
        return m_pMaster->MailboxResponse(pReq, pReq->pbyData, pReq->length, dwErrorCode);
    default:
        return EC_E_INVALIDPARM;
    }
}

// Empties the queue from the front and answers each command with the same code and no received
// data. A NULL queue is accepted, which spares Reset a check per protocol.
EC_T_VOID CEcMbSlave::AnswerQueuedCmds(CEcMbxCmdFifo* pFifo, EC_T_DWORD dwErrorCode)
{
    PEcMailboxCmd pCmd = EC_NULL;
    while ((pFifo != EC_NULL) && pFifo->Remove(pCmd)) {
        MailboxRes(pCmd, dwErrorCode, 0, EC_NULL);
    }
}

// Without a bus slave the state is unknown and the sync managers alone decide.
EC_T_BOOL CEcMbSlave::IsMbxUsable() const
{
    return (((m_wSyncManagerEnabled & C_wSmMailboxesOn) == C_wSmMailboxesOn) &&
            ((m_pBusSlave == EC_NULL) || (BusSlaveAlState() != C_wAlStateInit)))
               ? EC_TRUE
               : EC_FALSE;
}

// The timeout counts on the master's millisecond counter; with the period of 25 set by the
// constructor the write is due again after 25 ms. DueWriteRetry does nothing until the flag set
// here is seen.
EC_T_VOID CEcMbSlave::ArmWriteRetry(PEcMailboxCmd pCmd)
{
    pCmd->oRetryTimeout.Start(m_wRetryAccessPeriod, &m_pMaster->m_dwMsecCounter);
    pCmd->bRetrySendMbx = EC_TRUE;
}

// The result is untyped since it is a command for most protocols, but a data buffer for EoE. In
// this file it is just compared with NULL. The bIsValid flags are tested first, so a pointer left
// over from an ended request is not reported.
const EC_T_VOID* CEcMbSlave::CurrentMbxReqOf(EC_T_DWORD dwProtocol) const
{
    switch (dwProtocol) {
    case eMbxProt_CoE:
        return ((m_pCoEDesc != EC_NULL) && m_pCoEDesc->CurrPendCoeMbxCmdDesc.bIsValid)
                   ? m_pCoEDesc->CurrPendCoeMbxCmdDesc.pCurrPendQueuedMbxCmd
                   : EC_NULL;
    case eMbxProt_FoE:
        return ((m_pFoEDesc != EC_NULL) && m_pFoEDesc->CurrPendFoeMbxCmdDesc.bIsValid)
                   ? m_pFoEDesc->CurrPendFoeMbxCmdDesc.pCurrPendQueuedMbxCmd
                   : EC_NULL;
    case eMbxProt_SoE:
        return ((m_pSoEDesc != EC_NULL) && m_pSoEDesc->CurrPendSoeMbxCmdDesc.bIsValid)
                   ? m_pSoEDesc->CurrPendSoeMbxCmdDesc.pCurrPendQueuedMbxCmd
                   : EC_NULL;
    case eMbxProt_VoE:
        return ((m_pVoEDesc != EC_NULL) && m_pVoEDesc->CurrPendVoeMbxCmdDesc.bIsValid)
                   ? m_pVoEDesc->CurrPendVoeMbxCmdDesc.pCurrPendQueuedMbxCmd
                   : EC_NULL;
    case eMbxProt_AoE:
        return ((m_pAoEDesc != EC_NULL) && m_pAoEDesc->CurrPendAoeMbxCmdDesc.bIsValid)
                   ? m_pAoEDesc->CurrPendAoeMbxCmdDesc.pCurrPendQueuedMbxCmd
                   : EC_NULL;
    case eMbxProt_Raw:
        return ((m_pRawMbxDesc != EC_NULL) && m_pRawMbxDesc->mbxDesc.cur.bIsValid) ? m_pRawMbxDesc->mbxDesc.cur.pCmd
                                                                                    : EC_NULL;
    case eMbxProt_S2S:
        return ((m_pS2SMbxDesc != EC_NULL) && m_pS2SMbxDesc->CurrPendS2SMbxCmdDesc.bIsValid)
                   ? m_pS2SMbxDesc->CurrPendS2SMbxCmdDesc.pCmd
                   : EC_NULL;
    case eMbxProt_EoE:
        return (m_pEoEDesc != EC_NULL) ? m_pEoEDesc->pendSend.pData : EC_NULL;
    default:
        return EC_NULL;
    }
}

EC_T_BOOL CEcMbSlave::MbxRequestInProgress(EC_T_DWORD dwBesides) const
{
    // Each turn doubles the bit, so this depends on the protocols being single bits between
    // eMbxProt_CoE and eMbxProt_S2S. The protocol given in dwBesides is passed over, since a
    // caller's own request must not block it.
    for (EC_T_DWORD dwOther = eMbxProt_CoE; dwOther <= eMbxProt_S2S; dwOther <<= 1) {
        if ((dwOther != dwBesides) && (CurrentMbxReqOf(dwOther) != EC_NULL)) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

EC_T_VOID CEcMbSlave::DisarmWriteRetry(PEcMailboxCmd pCmd)
{
    pCmd->oRetryTimeout.Stop();
    pCmd->bRetrySendMbx = EC_FALSE;
}

// Tells the caller whether to write again now, to wait, or to give up. With a counter of 2, two
// due periods return eWriteRetry_Due and leave 1 and then 0; the third returns eWriteRetry_UsedUp.
// In that case the retry stays armed, and ending the request is up to the caller.
CEcMbSlave::EWriteRetry CEcMbSlave::DueWriteRetry(PEcMailboxCmd pCmd, EC_T_WORD& wRetryCounter)
{
    if (!pCmd->bRetrySendMbx || !pCmd->oRetryTimeout.IsElapsed()) {
        return eWriteRetry_NotDue;
    }
    if (wRetryCounter == 0) {
        return eWriteRetry_UsedUp;
    }
    DisarmWriteRetry(pCmd);
    wRetryCounter--;
    return eWriteRetry_Due;
}

// The way a protocol's sender gets its next command. It returns NULL while master or slave changes
// state, while another protocol's request blocks it, or when the queue is empty.
PEcMailboxCmd CEcMbSlave::TakeNextMbxCmd(EC_T_DWORD dwProtocol, CEcMbxCmdFifo* pFifo)
{
    if (!m_pMaster->m_bStateMachIsStable || !m_bStateMachineStable) {
        // Nothing is sent during a state change, but a waiting command's timeout still runs, so
        // the head of the queue is checked for it.
        ExpireQueueHead(dwProtocol, pFifo);
        return EC_NULL;
    }
    PEcMailboxCmd pCmd = EC_NULL;
    // The test for other requests has to come before Remove: a command held back by serialisation
    // then keeps its place in the queue.
    if ((m_bSerializeMbxProtocols && MbxRequestInProgress(dwProtocol)) || !pFifo->Remove(pCmd)) {
        return EC_NULL;
    }
    NumberMbxRequest(dwProtocol);
    // Makes the next timer call see a large polling age, so the answer to this command is looked
    // for without waiting out the interval.
    m_dwLastOnTimerCall = 0;
    return pCmd;
}

// Ends at most one command per call, the oldest; an expired command behind it has its turn at a
// later call.
EC_T_VOID CEcMbSlave::ExpireQueueHead(EC_T_DWORD dwProtocol, CEcMbxCmdFifo* pFifo)
{
    PEcMailboxCmd pHead = EC_NULL;
    // The lock is held over look and removal, so that the command found expired is the one taken
    // out. It is released before the answer is given, which keeps the master's response handling
    // outside the lock.
    pFifo->Lock();
    const EC_T_BOOL bExpired =
        (pFifo->PeakNoLock(pHead) && pHead->oTimeout.IsElapsed() && pFifo->RemoveNoLock(pHead)) ? EC_TRUE : EC_FALSE;
    pFifo->Unlock();
    if (bExpired && (dwProtocol == eMbxProt_S2S)) {
        ReturnS2SMbxCmd(pHead);
    } else if (bExpired) {
        MailboxRes(pHead, EC_E_TIMEOUT, 0, EC_NULL);
    }
}

EC_T_DWORD CEcMbSlave::MbxUnusableCode() const
{
    // Presence is tested first: an absent slave is reported as such, whatever its last known state
    // was.
    if (m_ePresenceOnBus != ePRESENT) {
        return EC_E_SLAVE_NOT_PRESENT;
    }
    return IsMbxUsable() ? EC_E_NOERROR : EC_E_INVALID_SLAVE_STATE;
}

// EC_TRUE means carry on, which includes the case that no init command is left; EC_FALSE tells the
// caller to give up. Starting a retry period uses up one retry, and calls that fall into a running
// period use none.
EC_T_BOOL CEcMbSlave::RetryMbxInitCmdWrite()
{
    if (CurrentMbxInitCmd() == EC_NULL) {
        return EC_TRUE; /* nothing left to retry or to stop */
    }
    if ((m_wInitCmdsRetries == 0) || m_bCancelStateMachine) {
        return EC_FALSE;
    }
    if (!m_oInitCmdRetryTimeout.IsStarted() || m_oInitCmdRetryTimeout.IsElapsed()) {
        m_oInitCmdRetryTimeout.Start(m_pMaster->m_FeatureField.dwInitCmdRetryTimeout, &m_pMaster->m_dwMsecCounter);
        m_wInitCmdsRetries--;
    }
    return EC_TRUE;
}

// For a received mailbox nobody waits for: it is counted and logged, and no reply is sent.
EC_T_VOID CEcMbSlave::DropMbxNoClient(const EC_T_CHAR* szProtocol, const ETHERCAT_MBOX_HEADER* pMBox)
{
    m_dwMbxRecvNoClient++;
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_WARNING,
              "CEcMbSlave::ProcessCmdResult() '%s' (%d): %s mailbox of %d bytes dropped, no client for it\n", GetName(),
              (int)m_wFixedAddr, szProtocol, (int)EcMbxHdrGetLength(pMBox));
}

// Answers the commands still waiting in the queues with the given code. A command already taken
// out by TakeNextMbxCmd is not touched here, it belongs to its protocol's sender.
EC_T_VOID CEcMbSlave::Reset(EC_T_DWORD dwErrorCode)
{
    AnswerQueuedCmds((m_pCoEDesc == EC_NULL) ? EC_NULL : m_pCoEDesc->pPendMailboxCmdFifo, dwErrorCode);
    AnswerQueuedCmds((m_pFoEDesc == EC_NULL) ? EC_NULL : m_pFoEDesc->pPendMailboxCmdFifo, dwErrorCode);
    AnswerQueuedCmds((m_pSoEDesc == EC_NULL) ? EC_NULL : m_pSoEDesc->pPendMailboxCmdFifo, dwErrorCode);
    // EoE has no command queue in this list and is not given the error code; its own sender runs
    // instead.
    if (m_pEoEDesc != EC_NULL) {
        SendQueuedEoECmds();
    }
    AnswerQueuedCmds((m_pVoEDesc == EC_NULL) ? EC_NULL : m_pVoEDesc->pPendMailboxCmdFifo, dwErrorCode);
    AnswerQueuedCmds((m_pAoEDesc == EC_NULL) ? EC_NULL : m_pAoEDesc->pPendMailboxCmdFifo, dwErrorCode);
    AnswerQueuedCmds((m_pRawMbxDesc == EC_NULL) ? EC_NULL : m_pRawMbxDesc->mbxDesc.pCmdFifo, dwErrorCode);
    /* slave-to-slave commands are the master's: they go back to its free list, never answered */
    PEcMailboxCmd pCmd = EC_NULL;
    while ((m_pS2SMbxDesc != EC_NULL) && m_pS2SMbxDesc->pPendMailboxCmdFifo->Remove(pCmd)) {
        ReturnS2SMbxCmd(pCmd);
    }
    // With another code, such as the destructor's, the receive counter is kept.
    if ((dwErrorCode == EC_E_SLAVE_NOT_PRESENT) || (dwErrorCode == EC_E_MASTER_RED_STATE_INACTIVE)) {
        /* the next mailbox's counter is taken as it comes */
        m_mbxLayer.byCntRecv = 0;
    }
}

/* ---- configuration answers -------------------------------------------------------------------------------- */

EC_T_WORD CEcMbSlave::GetSupportedMbxProtocols() const
{
    if (m_pEniSlave == EC_NULL) {
        return 0;
    }
    const EC_T_ENI_SLAVE_PARM& p = m_pEniSlave->sParm;
    // Builds the mask from the ENI switches: CoE and FoE give 0x04 | 0x08 = 0x0C. It can differ
    // from m_wSupportedMbxProtocols, because a slave with bootstrap support alone has an FoE queue
    // but does not show FoE here.
    return (EC_T_WORD)((p.bAoeSupport ? 0x01 : 0) | (p.bEoeSupport ? 0x02 : 0) | (p.bCoeSupport ? 0x04 : 0) |
                       (p.bFoeSupport ? 0x08 : 0) | (p.bSoeSupport ? 0x10 : 0) | (p.bVoeSupport ? 0x20 : 0));
}

// The length is an in-out value: the buffer's size on entry, the bytes written on success. An
// unknown entry is refused before the size is looked at, and on an error neither buffer nor length
// is changed.
EC_T_DWORD CEcMbSlave::GetMbSlaveInfo(EC_T_eINFOENTRY eEntry, EC_T_BYTE* pbyData, EC_T_DWORD* pdwLen)
{
    if ((pbyData == EC_NULL) || (pdwLen == EC_NULL) || (m_pEniSlave == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    EC_T_DWORD dwValue = 0;
    switch (eEntry) {
    case eie_mbx_outsize:
        dwValue = m_pEniSlave->wMboxOutLen;
        break;
    case eie_mbx_insize:
        dwValue = m_pEniSlave->wMboxInLen;
        break;
    case eie_mbx_outsize2:
        dwValue = m_pEniSlave->wMbxBootOutLen;
        break;
    case eie_mbx_insize2:
        dwValue = m_pEniSlave->wMbxBootInLen;
        break;
    default:
        return EC_E_INVALIDPARM;
    }
    if (*pdwLen < sizeof(EC_T_DWORD)) {
        return EC_E_INVALIDSIZE;
    }
    EcSetDword(pbyData, dwValue);
    *pdwLen = sizeof(EC_T_DWORD);
    return EC_E_NOERROR;
}

namespace {

/* the standard and boot mailbox lengths into either record */
template <class T>
EC_T_VOID PutMbxSizes(T* pInfo, const EC_T_ENI_SLAVE* pEniSlave)
{
    // Works for both records because they name these four fields alike. The protocol mask has a
    // different name in each, so the callers set it themselves.
    pInfo->dwMbxOutSize  = pEniSlave->wMboxOutLen;
    pInfo->dwMbxInSize   = pEniSlave->wMboxInLen;
    pInfo->dwMbxOutSize2 = pEniSlave->wMbxBootOutLen;
    pInfo->dwMbxInSize2  = pEniSlave->wMbxBootInLen;
}

} // namespace

// Without an ENI record the caller's structure is left as it was, so it should be initialised
// beforehand.
EC_T_VOID CEcMbSlave::GetMbSlaveInfoAll(EC_T_GET_SLAVE_INFO* pInfo)
{
    if (m_pEniSlave != EC_NULL) {
        PutMbxSizes(pInfo, m_pEniSlave);
        pInfo->wSupportedMbxProtocols = GetSupportedMbxProtocols();
    }
}

EC_T_VOID CEcMbSlave::GetMbCfgSlaveInfo(EC_T_CFG_SLAVE_INFO* pInfo)
{
    if (m_pEniSlave != EC_NULL) {
        PutMbxSizes(pInfo, m_pEniSlave);
        pInfo->dwMbxSupportedProtocols = GetSupportedMbxProtocols();
    }
}
