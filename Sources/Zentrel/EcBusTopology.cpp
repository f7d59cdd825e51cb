/*
 * Sets the bus scanner up and tears it down, and stands between its callers and the machines that
 * do the scanning. A start operation goes through StartRun and RequestState, which fill one of two
 * slots and leave it in m_pRequest; OnTimer then steps the machine once per tick. The caller polls
 * WaitForBTStateMachine until it stops answering busy and then calls ReleaseBTStateMachine,
 * without which its next start is refused. A cancel is just a mark on the slot, which AbortState
 * turns into the run's result. The temporary station addresses are a separate matter: ranges are
 * used up in index order until ReleaseTmpFixedAddress starts them over.
 */
#include "EcBusTopology.h"

#include <string.h>

#include "EcDevice.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOs.h"
#include "EcOsLockGuard.h"
#include "EcRedDevice.h"

namespace {

/* the five runs a request may ask for */
const ECBTSM_T_ESTATES C_eFirstRun = ecbtsm_busscan_automatic;
// RequestState accepts a state by testing it against these two bounds, so the runs must keep
// consecutive values. A state inserted between them would become requestable too.
const ECBTSM_T_ESTATES C_eLastRun  = ecbtsm_alstatusrefresh;

/* EEPROM entries read after construction: the identity (vendor, product, revision, serial) */
const EC_T_DWORD C_dwDefaultReadEntries = 4;

/* address range 0 before the configuration sets the ranges */
const EC_T_WORD C_wDefaultRangeStart = 1;
// The end is inclusive. The range starts at 1 because TakeTmpFixedAddress returns 0 to say that no
// address is left.
const EC_T_WORD C_wDefaultRangeEnd   = 0xFFFF;

/* AL status: the error indication */
const EC_T_WORD C_wAlStatusError = 0x0010;

// Each state list calls this macro once per state; the name becomes a string and the value is
// dropped. The texts therefore follow the lists without being kept by hand. The asserts below
// compare the number of texts with the last state's value plus one, so a skipped value in a list
// stops the build.
#define ECBT_STATE_TEXT(name, value) #name,

const EC_T_CHAR* const C_aszStateTexts[]    = {ECBTSM_ESTATES(ECBT_STATE_TEXT)};
const EC_T_CHAR* const C_aszSubStateTexts[] = {ECBTSM_ESUBSTATES(ECBT_STATE_TEXT)};
const EC_T_CHAR* const C_aszEEPStateTexts[] = {ECBTSM_EEEPSTATES(ECBT_STATE_TEXT)};
const EC_T_CHAR* const C_aszChkStateTexts[] = {ECBTSMCHK_STATES(ECBT_STATE_TEXT)};

#undef ECBT_STATE_TEXT

/* the lists are written in value order without gaps: a table index is the state's value */
static_assert(sizeof(C_aszStateTexts) / sizeof(C_aszStateTexts[0]) == ecbtsm_error + 1, "run states");
static_assert(sizeof(C_aszSubStateTexts) / sizeof(C_aszSubStateTexts[0]) == ecbtsms_error + 1, "sub-states");
static_assert(sizeof(C_aszEEPStateTexts) / sizeof(C_aszEEPStateTexts[0]) == ecbtsme_error + 1, "EEPROM states");
static_assert(sizeof(C_aszChkStateTexts) / sizeof(C_aszChkStateTexts[0]) == ecbtsmchk_error + 1, "check states");

// N is deduced from the table passed in, so the bound always belongs to that table. The callers
// cast the state to an unsigned type first: a negative value becomes a very large one and ends as
// "Unknown" instead of indexing before the table.
template <size_t N>
const EC_T_CHAR* StateText(const EC_T_CHAR* const (&aszTexts)[N], EC_T_DWORD dwState)
{
    return (dwState < N) ? aszTexts[dwState] : "Unknown";
}

// Takes the base class so that the main device and its redundancy device can both be tested. A
// NULL device counts as not usable, which covers a master without a redundancy line. The link
// status is the stored one, not a fresh query.
EC_T_BOOL LinkUsable(const CEcDeviceBase* pDevice)
{
    return ((pDevice != EC_NULL) && (pDevice->GetLinkStatusStored() == eLinkStatus_OK) && pDevice->IsSendEnabled())
               ? EC_TRUE
               : EC_FALSE;
}

} // namespace

// Current and requested state start equal in each machine, which WaitForBTStateMachine reads as
// idle. The result starts as "not ready" until a run sets one. No lock and no pool exist yet:
// InitInstance creates them and can fail, which a constructor could not report.
CEcBusTopology::CEcBusTopology(CZentrel* pMaster)
    : m_poBusSlavesPool(EC_NULL),
      m_poBusSlavesGenEniPool(EC_NULL),
      m_dwBusSlavesPoolSize(0),
      m_pBusSlavesByIndex(EC_NULL),
      m_pBusSlavesByFixedAddress(EC_NULL),
      m_poBusSlavesPoolFree(EC_NULL),
      m_pbyBusSlavesMem(EC_NULL),
      m_pbyBusSlavesMemCur(EC_NULL),
      m_dwBusSlavesMemSize(0),
      m_bBusSlavesPoolReady(EC_FALSE),
      m_poBusSlaveListLock(EC_NULL),
      m_bRebuilding(EC_FALSE),
      m_pMaster(pMaster),
      m_poEthDevice(EC_NULL),
      m_dwBTResult(ECBT_RESULT_NOT_READY),
      m_bTopologyVerificationEnabled(EC_TRUE),
      m_bPortOperationsEnabled(EC_TRUE),
      m_dwEcatCmdPendingMax(0xFFFFFFFF),
      m_bTopologyKnown(EC_FALSE),
      m_wTopologyChangeSlaveCount(0xFFFF),
      m_dwTopologyChangeCounter(0),
      m_bTopologyChangedMasked(EC_FALSE),
      m_bTopologyChanged(EC_FALSE),
      m_bLinkWasDisconnected(EC_FALSE),
      m_bSendMaskedOnMain(EC_FALSE),
      m_bSendMaskedOnRed(EC_FALSE),
      m_bRedEnhancedLineCrossedDetectionRunning(EC_FALSE),
      m_bSecondRecvTimesLatch(EC_FALSE),
      m_bLineCrossedNotified(EC_FALSE),
      m_bOpenClosedPorts(EC_FALSE),
      m_dwSlavesAtStart(0),
      m_bCountUnanswered(EC_FALSE),
      m_bLinkConnectedAtStart(EC_FALSE),
      m_bLineBreakAtStart(EC_FALSE),
      m_bIsSendEnabledOnMainAtStart(EC_FALSE),
      m_bIsSendEnabledOnRedAtStart(EC_FALSE),
      m_wSlavesCntOnMainAtStart(0),
      m_wSlavesCntOnRedAtStart(0),
      m_pBusSlaveRoot(EC_NULL),
      m_dwBusSlaves(0),
      m_dwBusSlavesDC(0),
      m_bPurgeBusSlavesAndNotify(EC_FALSE),
      m_bCollectionCutShort(EC_FALSE),
      m_pBusSlaveDuplicate(EC_NULL),
      m_dwBusSlavesUnexpected(0),
      m_dwBusSlavesUnexpectedCur(0),
      m_pBusSlaveTopoMainRoot(EC_NULL),
      m_pBusSlaveMainPort(EC_NULL),
      m_pBusSlaveTopoRedRoot(EC_NULL),
      m_pBusSlaveRedPort(EC_NULL),
      m_wRedPort(EC_BS_NO_PORT),
      m_dwEcatCmdPending(0),
      m_dwEcatCmdSent(0),
      m_dwErrorCur(0),
      m_dwEcatCmdProcessed(0),
      m_dwEcatCmdRetry(0),
      m_bFixAddrByPosition(EC_FALSE),
      m_pBusSlaveCur(EC_NULL),
      m_pBusSlaveTopoCur(EC_NULL),
      m_pawExpectedProcessingPortOrder(c_awFrameProcessingPortOrder),
      m_pBusSlaveBranchingCur(EC_NULL),
      m_wPortBranchingCur(EC_BS_NO_PORT),
      m_pBusSlaveJunctionRedHeadCandidateCur(EC_NULL),
      m_pBusSlaveJunctionRedHeadCur(EC_NULL),
      m_pBusSlaveJunctionRedTailCur(EC_NULL),
      m_wPortJunctionRedTailCur(EC_BS_NO_PORT),
      m_bJunctionRedLineBreakNotified(EC_FALSE),
      m_dwBusSlavesDCCur(0),
      m_dwCfgSlaveIdxCur(0),
      m_dwAbsentIdxCur(0),
      m_dwCurEEPEntryIdx(ECBT_EEP_NUM_ENTRIES),
      m_bEEPChkSumErrorDetected(EC_FALSE),
      m_pScanBusSlaveCur(EC_NULL),
      m_dwScanNextSlaveList(0),
      m_eResyncState(0),
      m_pResyncBusSlave(EC_NULL),
      m_dwResyncCfgSlaveStartIdx(0),
      m_dwResyncCfgSlavesCnt(0),
      m_dwResyncCfgSlavesProcessed(0),
      m_pScanHCGroupCur(EC_NULL),
      m_pResyncHcGroupIncomplete(EC_NULL),
      m_bBusMismatchNotified(EC_FALSE),
      m_bMaxBusSlaveExceeded(EC_FALSE),
      m_bNextBusScanGenEni(EC_FALSE),
      m_pRequest(EC_NULL),
      m_pCurRequest(EC_NULL),
      m_eCurState(ecbtsm_unknown),
      m_eReqState(ecbtsm_unknown),
      m_eCurSubState(ecbtsms_unknown),
      m_eReqSubState(ecbtsms_unknown),
      m_dwSubResult(EC_E_ERROR),
      m_eCurEEPState(ecbtsme_unknown),
      m_eReqEEPState(ecbtsme_unknown),
      m_dwEEPResult(EC_E_ERROR),
      m_eCurChkState(ecbtsmchk_unknown),
      m_eReqChkState(ecbtsmchk_unknown),
      m_dwChkResult(EC_E_ERROR),
      m_pBSStartReq(EC_NULL),
      m_bTopologyChangeDelayStopRequested(EC_FALSE),
      m_bResyncMatched(EC_FALSE)
{
    // The log parameters stay zeroed until InitInstance copies the master's, and beyond that if
    // there is no master or it has none.
    memset(&m_oLogParms, 0, sizeof(m_oLogParms));
    ResetEEPROMSettings();
    ResetFreeRanges();
    ResetRequests();
}

CEcBusTopology::~CEcBusTopology()
{
    // The lock is deleted last, after the pool and the lists are gone. It may be NULL here, when
    // InitInstance never ran or could not create it.
    DeleteBusSlavesPool(EC_FALSE);
    DeleteCfgTopology();
    if (m_poBusSlaveListLock != EC_NULL) {
        OsDeleteLock(m_poBusSlaveListLock);
        m_poBusSlaveListLock = EC_NULL;
    }
}

EC_T_VOID CEcBusTopology::ResetEEPROMSettings()
{
    for (EC_T_DWORD dwIdx = 0; dwIdx < ECBT_EEP_NUM_ENTRIES; dwIdx++) {
        // Entries 0 to 3 are switched on and the rest off, so a scan reads nothing beyond the
        // identity unless a setting asks for it.
        m_abReadEEPROMEntry[dwIdx] = (dwIdx < C_dwDefaultReadEntries) ? EC_TRUE : EC_FALSE;
    }
    for (EC_T_DWORD dwIdx = 0; dwIdx < ECBT_EEP_NUM_CHECK_ENTRIES; dwIdx++) {
        m_abCheckEEPROMSetByIoctl[dwIdx] = EC_FALSE;
        m_aeCheckEEPROMEntry[dwIdx]      = eCheckEEPROMEntry_ANY;
    }
}

EC_T_VOID CEcBusTopology::ResetFreeRanges()
{
    // Zeroing leaves ranges 1 to 4 with start and end both 0. TakeTmpFixedAddress skips such a
    // range, so they stay out of use until FreeRangeSet fills them.
    memset(m_abFreeAddresses, 0, sizeof(m_abFreeAddresses));
    m_abFreeAddresses[0].wStartAddr = C_wDefaultRangeStart;
    m_abFreeAddresses[0].wEndAddr   = C_wDefaultRangeEnd;
}

EC_T_VOID CEcBusTopology::ResetRequests()
{
    // Only the slots are cleared. The pointers into them (m_pRequest, m_pCurRequest,
    // m_pBSStartReq) are left alone, so this belongs before the first request is placed.
    for (ECBTSM_REQ& oReq : m_oRequest) {
        oReq.eState = ecbtsm_unknown;
        oReq.oTimeout.Stop();
        oReq.bUsed          = EC_FALSE;
        oReq.bCancelRequest = EC_FALSE;
    }
}

EC_T_DWORD CEcBusTopology::InitInstance(CZentrel* pMaster, CEcDevice* poEthDevice, EC_T_DWORD dwMaxSlaveElements)
{
    const EC_T_LOG_PARMS* pLogParms = (pMaster == EC_NULL) ? EC_NULL : pMaster->GetLogParms();
    if (pLogParms != EC_NULL) {
        m_oLogParms = *pLogParms;
    }
    m_oTopologyChangeDelayTimer.Stop();
    m_oRedOpenPortTimeout.Stop();
    m_oOpenClosedPortsTimeout.Stop();
    m_oIdentifyBusSlaveTimeout.Stop();
    // These resets repeat those of the constructor, so EEPROM settings or address ranges set
    // before InitInstance are lost and have to be set after it.
    ResetEEPROMSettings();
    ResetFreeRanges();
    ResetRequests();
    m_pMaster     = pMaster;
    m_poEthDevice = poEthDevice;

    // An early return below leaves the lock in place; the destructor deletes it.
    m_poBusSlaveListLock = OsCreateLockTyped(eLockType_SPIN);
    if (m_poBusSlaveListLock == EC_NULL) {
        return EC_E_LOCK_CREATE_FAILED;
    }
    /* the one-entry candidate list of identification: its element is set per check */
    if (m_oSingleSlaveListCur.AddHead(EC_NULL) == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    return CreateBusSlavesPool(dwMaxSlaveElements, EC_FALSE);
}

/* ---- requests ---------------------------------------------------------------------------------- */

EC_T_DWORD CEcBusTopology::RequestState(ECBTSM_T_ESTATES eState, EC_T_DWORD dwTimeout, ECBTSM_REQ** pHandle)
{
    if ((pHandle == EC_NULL) || (eState < C_eFirstRun) || (eState > C_eLastRun)) {
        return EC_E_INVALIDPARM;
    }
    // Two slots let one request wait while another is still being worked. A slot stays taken after
    // its run has ended, until its owner releases it, so both can be in use with the machine idle.
    ECBTSM_REQ* pSlot = &m_oRequest[0];
    if (pSlot->bUsed) {
        pSlot = &m_oRequest[1];
        if (pSlot->bUsed) {
            return EC_E_BUSY;
        }
    }
    /* at most one request waits to be started */
    if (m_pRequest != EC_NULL) {
        return EC_E_BUSY;
    }
    *pHandle        = pSlot;
    pSlot->bUsed    = EC_TRUE;
    pSlot->eState   = eState;
    // The time limit starts when the request is placed, not when the machine takes it up. Without
    // a master the timer gets no millisecond counter.
    pSlot->oTimeout.Start(dwTimeout, (m_pMaster == EC_NULL) ? EC_NULL : &m_pMaster->m_dwMsecCounter);
    // ReleaseReq does not clear this mark, so a slot whose last request was cancelled would
    // otherwise abort the new one at once.
    pSlot->bCancelRequest = EC_FALSE;
    // Set last, when the slot is completely filled in: from here on the machine can find the
    // request.
    m_pRequest            = pSlot;
    return EC_E_NOERROR;
}

// The handle is held from here until ReleaseBTStateMachine, also past the end of the run and after
// a timeout or a cancel. If RequestState refuses, it leaves the handle untouched, so m_pBSStartReq
// stays NULL and the caller may simply try again.
EC_T_DWORD CEcBusTopology::StartRun(ECBTSM_T_ESTATES eState, EC_T_DWORD dwTimeout)
{
    if (m_pBSStartReq != EC_NULL) {
        return EC_E_BUSY;
    }
    return RequestState(eState, dwTimeout, &m_pBSStartReq);
}

EC_T_DWORD CEcBusTopology::StartBusScan(EC_T_DWORD dwTimeout)
{
    return StartRun(ecbtsm_busscan_automatic, dwTimeout);
}

EC_T_DWORD CEcBusTopology::StartTopologyChange(EC_T_DWORD dwTimeout)
{
    // Without a master the manual run is chosen.
    EC_T_BOOL bAuto = (m_pMaster != EC_NULL) && m_pMaster->m_FeatureField.bTopologyChangeAutoMode;
    return StartRun(bAuto ? ecbtsm_busscan_automatic : ecbtsm_busscan_manual, dwTimeout);
}

EC_T_DWORD CEcBusTopology::StartAcceptTopologyChange(EC_T_DWORD dwTimeout)
{
    return StartRun(ecbtsm_busscan_accepttopo, dwTimeout);
}

EC_T_DWORD CEcBusTopology::StartDlStatusInt(EC_T_DWORD dwTimeout)
{
    return StartRun(ecbtsm_dlstatus_ist, dwTimeout);
}

EC_T_DWORD CEcBusTopology::StartAlStatusRefresh(EC_T_DWORD dwTimeout)
{
    return StartRun(ecbtsm_alstatusrefresh, dwTimeout);
}

// Polls and returns at once; it does not block. Reading the result does not free the slot, so
// ReleaseBTStateMachine is still needed afterwards.
EC_T_DWORD CEcBusTopology::WaitForBTStateMachine()
{
    if (m_pBSStartReq == EC_NULL) {
        return EC_E_NOTREADY;
    }
    /* a request not taken up yet has no result of its own: the machine is idle with the last run's */
    if ((m_pRequest == m_pBSStartReq) || (m_eCurState != m_eReqState)) {
        return EC_E_BUSY;
    }
    return m_dwBTResult;
}

EC_T_VOID CEcBusTopology::MarkRebuilding(EC_T_BOOL bRebuilding)
{
    /* API threads read the mark under the list lock and the links only while it is clear */
    CEcOsLockGuard oLock(m_poBusSlaveListLock);
    m_bRebuilding = bRebuilding;
}

EC_T_DWORD CEcBusTopology::ReleaseBTStateMachine()
{
    if (m_pBSStartReq == EC_NULL) {
        return EC_E_NOTREADY;
    }
    // Releasing clears the slot's used mark and nothing else. The value returned is the last
    // result stored, so it is the run's own only once WaitForBTStateMachine no longer answers
    // busy.
    ReleaseReq(m_pBSStartReq);
    m_pBSStartReq = EC_NULL;
    return m_dwBTResult;
}

// Marks the request and returns without waiting for the run to stop. AbortState looks at the
// request being worked, so the mark on a request still waiting takes effect after it is taken up.
// The caller still has to wait for the end and release the slot. Without a held request this does
// nothing and also returns 0.
EC_T_DWORD CEcBusTopology::CancelBTStateMachine()
{
    if (m_pBSStartReq != EC_NULL) {
        m_pBSStartReq->bCancelRequest = EC_TRUE;
    }
    return EC_E_NOERROR;
}

EC_T_VOID CEcBusTopology::ReleaseReq(ECBTSM_REQ* pHandle)
{
    if (pHandle != EC_NULL) {
        pHandle->bUsed = EC_FALSE;
    }
}

/* ---- per-tick entry, abort test ------------------------------------------------------------------ */

EC_T_VOID CEcBusTopology::OnTimer()
{
    // Comes first so that a stop asked by another thread counts before the timer is tested;
    // otherwise a delay already called off could elapse in this tick and raise the change.
    ApplyTopologyChangeDelayStop();
    // While the delay is running the send masks are left as they are. They are looked at from the
    // tick after it has ended, and then only if sending is disabled on both lines.
    if (m_oTopologyChangeDelayTimer.IsStarted()) {
        /* the delay ends once: with a change already raised the timer would otherwise stay elapsed and
         * raise it again after the change was taken */
        if (m_oTopologyChangeDelayTimer.IsElapsed()) {
            m_oTopologyChangeDelayTimer.Stop();
            SetTopologyChanged();
        }
    } else if ((m_poEthDevice != EC_NULL) && !m_poEthDevice->IsSendEnabledOnMain() &&
               !m_poEthDevice->IsSendEnabledOnRed()) {
        /* a masked line whose link is back may send again */
        if (m_bSendMaskedOnMain && LinkUsable(m_poEthDevice)) {
            m_bSendMaskedOnMain = EC_FALSE;
        }
        if (m_bSendMaskedOnRed && LinkUsable(m_poEthDevice->GetRedDevice())) {
            m_bSendMaskedOnRed = EC_FALSE;
        }
    }
    // Runs in every tick, whatever the delay timer and the masks are doing, and after them, so
    // that a change raised above is already visible to this step.
    BTStateMachine();
}

EC_T_BOOL CEcBusTopology::AbortState()
{
    // The timeout is found elsewhere and only recognised here by the stored result. It is tested
    // before the cancel mark, so a run that is both late and cancelled keeps the timeout as its
    // result.
    if (m_dwBTResult == EC_E_TIMEOUT) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTStateMachine: Timeout in %s\n", ESTATESText(m_eCurState));
        return EC_TRUE;
    }
    if ((m_pCurRequest != EC_NULL) && m_pCurRequest->bCancelRequest) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTStateMachine: Cancel request %s in %s\n",
                  ESTATESText(m_pCurRequest->eState), ESTATESText(m_eCurState));
        m_dwBTResult = EC_E_CANCEL;
        return EC_TRUE;
    }
    return EC_FALSE;
}

/* ---- temporary station addresses ------------------------------------------------------------------ */

EC_T_VOID CEcBusTopology::FreeRangeSet(EC_T_DWORD dwIdx, EC_T_WORD wBegin, EC_T_WORD wEnd)
{
    // Changing a range does not restart it. If addresses were already taken from it, the work
    // address keeps its value and is tested against the new bounds until ReleaseTmpFixedAddress is
    // called.
    if (dwIdx >= ECBT_NUM_ADDR_RANGES) {
        return;
    }
    m_abFreeAddresses[dwIdx].wStartAddr = wBegin;
    m_abFreeAddresses[dwIdx].wEndAddr   = wEnd;
}

EC_T_VOID CEcBusTopology::ReleaseTmpFixedAddress()
{
    // Clearing the mark is enough, since the next take sets the work address back to the range's
    // start. Addresses handed out earlier are then handed out again.
    for (ECBT_T_ADDRRANGE& oRange : m_abFreeAddresses) {
        oRange.bRangeUsed = EC_FALSE;
    }
}

EC_T_WORD CEcBusTopology::TakeTmpFixedAddress()
{
    // Ranges are tried in index order, each until it is used up. With range 0 from 1000 to 1002
    // and range 1 from 2000 to 2010, the calls return 1000, 1001, 1002 and then 2000, because the
    // work address 1003 is above the end of range 0.
    for (ECBT_T_ADDRRANGE& oRange : m_abFreeAddresses) {
        if (!oRange.bRangeUsed) {
            oRange.bRangeUsed = EC_TRUE;
            oRange.wWorkAddr  = oRange.wStartAddr;
        }
        /* a range whose start is not below its end is never used */
        if (oRange.wStartAddr >= oRange.wEndAddr) {
            continue;
        }
        /* the work address passes the end only by wrapping past 0xFFFF: then the range is used up */
        if ((oRange.wWorkAddr >= oRange.wStartAddr) && (oRange.wWorkAddr <= oRange.wEndAddr)) {
            // The increment after the last address is what ends the range. For an end of 0xFFFF
            // the 16-bit address wraps to 0, which is below a start of 1, so the test fails from
            // then on.
            return oRange.wWorkAddr++;
        }
    }
    return 0;
}

/* ---- rules and counts ------------------------------------------------------------------------------ */

EC_T_BOOL CEcBusTopology::ShallAckAlStatusError(CEcBusSlave* pBusSlave)
{
    // An AL status of 0x0014 carries the error bit, 0x0004 does not. Slaves with device emulation
    // are left out even when the bit is set.
    if (!(pBusSlave->m_wAlStatus & C_wAlStatusError) || (pBusSlave->m_wFlagField & EC_BSFLAG_DEVICE_EMULATION)) {
        return EC_FALSE;
    }
    // A bus slave without a configured slave is acknowledged regardless of the feature. A
    // configured one needs the master's automatic acknowledge, and so is not acknowledged when
    // there is no master.
    return ((pBusSlave->m_pCfgSlave == EC_NULL) || ((m_pMaster != EC_NULL) && m_pMaster->m_FeatureField.bAutoAckAlStatusError))
               ? EC_TRUE
               : EC_FALSE;
}

// Walks the whole list of group heads on each call, so the count follows the present pairing of
// configured and bus slaves. Entries without a slave or without its configuration record are
// passed over, and a head that names previous ports is not counted even if it is unpaired.
EC_T_DWORD CEcBusTopology::CountUnusedFreeHookElements()
{
    EC_T_DWORD dwCount = 0;
    for (CEcSlaveList::CNode* pNode = m_oHCSlavesList.GetFirstNode(); pNode != EC_NULL; pNode = pNode->pNext) {
        const CEcSlave* pSlave = pNode->data;
        if ((pSlave != EC_NULL) && (pSlave->m_pEniSlave != EC_NULL) && (pSlave->m_pEniSlave->wNumPreviousPorts == 0) &&
            (pSlave->m_pBusSlave == EC_NULL)) {
            dwCount++;
        }
    }
    return dwCount;
}

/* ---- state texts ------------------------------------------------------------------------------------ */

const EC_T_CHAR* CEcBusTopology::ESTATESText(ECBTSM_T_ESTATES eState)
{
    return StateText(C_aszStateTexts, (EC_T_DWORD)eState);
}

const EC_T_CHAR* CEcBusTopology::ESUBSTATESText(ECBTSM_T_ESUBSTATES eState)
{
    return StateText(C_aszSubStateTexts, (EC_T_DWORD)eState);
}

const EC_T_CHAR* CEcBusTopology::EEEPSTATESText(ECBTSM_T_EEEPSTATES eState)
{
    return StateText(C_aszEEPStateTexts, (EC_T_DWORD)eState);
}

const EC_T_CHAR* CEcBusTopology::ECHKSTATESText(ECBTSMCHK_T_STATES eState)
{
    return StateText(C_aszChkStateTexts, (EC_T_DWORD)eState);
}
