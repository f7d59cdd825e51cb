/*
 * Holds the hot-connect groups and works out which are present and active, what their cyclic
 * commands must count, and which ports are closed. After a scan the presence of the slaves settles
 * that of their group. This sets the group's activity, which is copied into its shares, and the
 * shares take effect when the expected working counters are next recalculated. The groups must
 * therefore exist with their members and shares before a scan is evaluated. A separate pass
 * compares each group's presence with what was last reported and notifies the application. The two
 * port lists are shared between threads under one lock.
 */
#include "EcHotConnect.h"

#include "EcBusTopology.h"
#include "EcCfgMem.h"
#include "EcCycCmdConfig.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcOsLockGuard.h"
#include "EcPrintf.h"
#include "EcSlave.h"

namespace {

/* port-change flags: loop setting and request bit */
const EC_T_WORD C_wCloseForced = 0x83;
// Plain close and plain open carry the same loop setting, 1, so the loop bits alone do not tell
// them apart; the request bit (0x80 or 0x40) does. The forced forms use loop settings 3 and 2.
const EC_T_WORD C_wClose       = 0x81;
const EC_T_WORD C_wOpenForced  = 0x42;
const EC_T_WORD C_wOpen        = 0x41;

/* the mode in the low nibble of the hot-connect mode; device states of the activity rules */
const EC_T_WORD C_wStateMask   = 0x000F;
const EC_T_WORD C_wStateInit   = 1;
const EC_T_WORD C_wStateSafeOp = 4;
const EC_T_WORD C_wStateOp     = 8;

} // namespace

// Both machine states start equal, which means at rest. The port lists start without arrays, so
// they take no port until CreatePortList has run, while their lock exists from here on.
CEcHotConnect::CEcHotConnect()
    : m_dwHotConGroupListLen(0),
      m_pHotConnectGroupList(EC_NULL),
      m_dwCmdDescListLen(0),
      m_dwCmdsInList(0),
      m_apCmdDescList(EC_NULL),
      m_pMaster(EC_NULL),
      m_poEcDevice(EC_NULL),
      m_dwOutStandingPOCalls(0),
      m_dwHCCurGroupIdx(0),
      m_oClosedPorts{0, 0, EC_NULL},
      m_oPortsToChange{0, 0, EC_NULL},
      m_poPortListLock(OsCreateLock()),
      m_bPortOperationsFailed(EC_FALSE),
      m_dwNumSucceedPortOperations(0),
      m_dwSlavesAtStart(0),
      m_bLinkConnectedAtStart(EC_FALSE),
      m_oHCMode(echm_automatic),
      m_bWaitingForManualContinue(EC_FALSE),
      m_bSMRestart(EC_FALSE),
      m_bSMTimeout(EC_FALSE),
      m_dwHCSmResult(EC_E_NOERROR),
      m_oRequest{},
      m_pRequest(EC_NULL),
      m_pCurRequest(EC_NULL),
      m_eCurState(echcsm_unknown),
      m_eReqState(echcsm_unknown),
      m_pCurrentHCReq(EC_NULL),
      m_uGroupNtfy{}
{
}

// The lists are freed with byte sizes worked out from the stored lengths, so these must still
// match the allocations. The lock goes last, and no other thread may still be using the port
// lists, since they are deleted here without taking it.
CEcHotConnect::~CEcHotConnect()
{
    FreeHCGroups();
    EcCfgFree(GetMemLog(), m_apCmdDescList, (size_t)m_dwCmdDescListLen * sizeof(EcCycCmdConfigDesc*));
    m_oClosedPorts.DeletePortList(GetMemLog());
    m_oPortsToChange.DeletePortList(GetMemLog());
    OsDeleteLock(m_poPortListLock);
}

EC_T_MEMORY_LOGGER* CEcHotConnect::GetMemLog() const
{
    return (m_poEcDevice == EC_NULL) ? EC_NULL : m_poEcDevice->GetMemLog();
}

EC_T_DWORD CEcHotConnect::SetMode(EC_T_EHOTCONNECTMODE oHCMode)
{
    // Only the mode itself is checked; option bits pass through unexamined.
    const EC_T_DWORD dwMode = (EC_T_DWORD)oHCMode & EC_HC_MODE_MASK;
    if ((dwMode != (EC_T_DWORD)echm_manual) && (dwMode != (EC_T_DWORD)echm_automatic) &&
        (dwMode != (EC_T_DWORD)echm_fullmanual)) {
        return EC_E_INVALIDPARM;
    }
    // Stored together with its option bits, so a comparison with a mode has to mask it first, as
    // RefreshGroupActive does.
    m_oHCMode = oHCMode;
    return EC_E_NOERROR;
}

/* ---- texts ------------------------------------------------------------------------------------- */

const EC_T_CHAR* CEcHotConnect::EHCSTATESText(ECHCSM_T_ESTATEMACHINE eState, EC_T_CHAR (&szUnknown)[EC_HC_STATE_TEXT_LEN])
{
    // Indexed by the state's value: the order must follow the enumeration without gaps, and a new
    // state needs its name at the same position. State 24 gives "echcsm_stuck"; 25 is past the end
    // and gives "0x19".
    static const EC_T_CHAR* const C_aszNames[] = {
        "echcsm_unknown", "echcsm_idle", "echcsm_start", "echcsm_restart", "echcsm_BusScan", "echcsm_BusScan_wait",
        "echcsm_BusScan_done", "echcsm_GroupInitState", "echcsm_GroupInitState_wait", "echcsm_GroupInitState_done",
        "echcsm_GroupPreopState", "echcsm_GroupPreopState_wait", "echcsm_GroupPreopState_done", "echcsm_DCActivation",
        "echcsm_DCActivation_wait", "echcsm_DCActivation_done", "echcsm_GroupAdded", "echcsm_GroupMasterState",
        "echcsm_GroupMasterState_wait", "echcsm_GroupMasterState_done", "echcsm_TopoChangeManual",
        "echcsm_TopoChangeManualContinue", "echcsm_TopoChangeAutomatic", "echcsm_reqto_wait", "echcsm_stuck"};
    return StateText(C_aszNames, sizeof(C_aszNames) / sizeof(C_aszNames[0]), (EC_T_DWORD)eState, szUnknown);
}

const EC_T_CHAR* CEcHotConnect::StateText(const EC_T_CHAR* const* aszNames, EC_T_DWORD dwNames, EC_T_DWORD dwState,
                                          EC_T_CHAR (&szUnknown)[EC_HC_STATE_TEXT_LEN])
{
    if (dwState < dwNames) {
        return aszNames[dwState];
    }
    /* the caller's buffer: texts of several states may stand in one message */
    EcSnprintf(szUnknown, EC_HC_STATE_TEXT_LEN, "0x%x", (unsigned)dwState);
    // This text lives in the caller's buffer and is valid only as long as that buffer, unlike the
    // static names.
    return szUnknown;
}

const EC_T_CHAR* CEcHotConnect::EcHlSmStateString(ECHC_T_ESTATE eHcState)
{
    static const EC_T_CHAR* const C_aszNames[] = {"echc_eIdle",     "echc_eWaitStart",     "echc_eSBEnhance",
                                                  "echc_eScanGrps", "echc_eInitStateWait", "echc_eReqStateWait"};
    // The unsigned cast turns a negative value into a large one, so the single upper bound covers
    // both ends.
    const EC_T_DWORD dwState = (EC_T_DWORD)eHcState;
    return (dwState < (sizeof(C_aszNames) / sizeof(C_aszNames[0]))) ? C_aszNames[dwState] : "XXX - unknown state";
}

const EC_T_CHAR* CEcHotConnect::MasterStateString(EC_T_WORD wMasterState)
{
    // The value is compared unmasked: a state with further bits set, such as 0x14, gets the text
    // for an unknown state.
    switch (wMasterState) {
    case 1:
        return "INIT";
    case 2:
        return "PREOP";
    case 4:
        return "SAFEOP";
    case 8:
        return "OP";
    case DEVICE_STATE_UNKNOWN:
        return "UNKNOWN";
    default:
        return "XXX - unknown state";
    }
}

/* ---- group changes ----------------------------------------------------------------------------- */

EC_T_VOID CEcHotConnect::HCSmHandleGroupAddedNotification()
{
    EC_T_HC_DETECTALLGROUP_NTFY_DESC& oNtfy = m_uGroupNtfy.oGroups;
    // Clears the whole union, and with it the payload that oNtfy refers to, so counts and masks
    // start from zero in each call.
    memset(&m_uGroupNtfy, 0, sizeof(m_uGroupNtfy));
    EC_T_BOOL bAppeared    = EC_FALSE;
    EC_T_BOOL bDisappeared = EC_FALSE;
    // Starts at 1 because group 0 is no hot-connect group and is not reported.
    for (EC_T_DWORD i = 1; i < m_dwHotConGroupListLen; i++) {
        EC_T_HOTCONNECT_GROUP* pGroup = &m_pHotConnectGroupList[i];
        if (pGroup->bGroupPresent) {
            oNtfy.dwGroupsPresent++;
            // Group 37, for instance, belongs to word 1, bit 5. The limit on the word index keeps
            // the write inside the array.
            oNtfy.adwGroupMask[EC_MIN(i / 32, (EC_T_DWORD)(EC_HC_GROUP_MASK_WORDS - 1))] |= (1u << (i % 32));
            // The single mask has room for groups below 32, and a shift by 32 or more would be
            // undefined.
            if (i < 32) {
                oNtfy.dwGroupMask |= (1u << i);
            }
            bAppeared = (bAppeared || !pGroup->bGroupPresentNotified) ? EC_TRUE : EC_FALSE;
        } else {
            bDisappeared = (bDisappeared || pGroup->bGroupPresentNotified) ? EC_TRUE : EC_FALSE;
        }
        // Remembered so that the next call reports just what has changed since this one.
        pGroup->bGroupPresentNotified = pGroup->bGroupPresent;
    }
    if (bAppeared || bDisappeared) {
        oNtfy.dwResultCode = EC_E_NOERROR;
        oNtfy.dwGroupCount = m_dwHotConGroupListLen;
        // When groups appear and disappear in the same pass, the appearance picks the code. The
        // masks describe what is present now: if group 1 comes while group 2 goes, the message is
        // the one for added groups with mask 0x2.
        m_pMaster->Notify(bAppeared ? EC_NOTIFY_HC_DETECTADDGROUPS : EC_NOTIFY_HC_PROBEALLGROUPS, 0,
                          &m_uGroupNtfy.oData, (EC_T_DWORD)sizeof(EC_T_HC_DETECTALLGROUP_NTFY_DESC));
    } else if (m_eReqState == echcsm_TopoChangeManual) {
        // Without a group change a manual run still owes the application an end message. A result
        // that still reads EC_E_BUSY is passed on as success.
        m_pMaster->NotifyTopologyChangeDone((m_dwHCSmResult == EC_E_BUSY) ? EC_E_NOERROR : m_dwHCSmResult);
    }
}

/* ---- groups ----------------------------------------------------------------------------------- */

EC_T_DWORD CEcHotConnect::CreateHCGroups(EC_T_DWORD dwGroupCount)
{
    FreeHCGroups();
    // One more for group 0: a count of 3 gives indices 0 to 3.
    EC_T_DWORD dwLen = dwGroupCount + 1;
    m_pHotConnectGroupList =
        (EC_T_HOTCONNECT_GROUP*)EcCfgAlloc(GetMemLog(), (size_t)dwLen * sizeof(EC_T_HOTCONNECT_GROUP));
    if (m_pHotConnectGroupList == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    // Set only once the array exists, so loops bounded by this length never run over a NULL list.
    m_dwHotConGroupListLen                 = dwLen;
    m_pHotConnectGroupList[0].oHCGroupType = hcgrouptype_mandatory;
    return EC_E_NOERROR;
}

EC_T_VOID CEcHotConnect::FreeHCGroups()
{
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_dwHotConGroupListLen; dwIdx++) {
        EC_T_HOTCONNECT_GROUP* pGroup = &m_pHotConnectGroupList[dwIdx];
        // The counts double as allocation sizes here, so whoever fills a group must keep them
        // equal to what was allocated.
        EcCfgFree(pMLog, pGroup->aCycCmdWkcList, (size_t)pGroup->dwMaxNumCycCmdWkcList * sizeof(EC_T_CYC_CMD_WKC_DESC_ENTRY));
        EcCfgFree(pMLog, pGroup->ppGroupMembers, (size_t)pGroup->dwGrpMembers * sizeof(CEcSlave*));
        EcCfgFree(pMLog, pGroup->paIdentCmds, (size_t)pGroup->dwIdentCmdsCount * sizeof(EcInitCmdDesc*));
    }
    EcCfgFree(pMLog, m_pHotConnectGroupList, (size_t)m_dwHotConGroupListLen * sizeof(EC_T_HOTCONNECT_GROUP));
    // Pointer and length are reset together: GetGroup then returns NULL for any index, and a
    // second call finds nothing to free.
    m_pHotConnectGroupList = EC_NULL;
    m_dwHotConGroupListLen = 0;
}

EC_T_HOTCONNECT_GROUP* CEcHotConnect::GetGroup(EC_T_DWORD dwIndex) const
{
    return (dwIndex < m_dwHotConGroupListLen) ? &m_pHotConnectGroupList[dwIndex] : EC_NULL;
}

EC_T_DWORD CEcHotConnect::GetNumGroupMembers(EC_T_DWORD dwGroupIndex) const
{
    const EC_T_HOTCONNECT_GROUP* pGroup = GetGroup(dwGroupIndex);
    return (pGroup == EC_NULL) ? 0 : pGroup->dwGrpMembers;
}

EC_T_DWORD CEcHotConnect::GetSlaveIdsOfGroup(EC_T_DWORD dwGroupIndex, EC_T_DWORD* adwSlaveId,
                                             EC_T_DWORD dwMaxNumSlaveIds) const
{
    // Done before the group is looked up, so the caller's array holds defined values even when the
    // call fails.
    for (EC_T_DWORD i = 0; i < dwMaxNumSlaveIds; i++) {
        adwSlaveId[i] = 0xFFFFFFFF;
    }
    const EC_T_HOTCONNECT_GROUP* pGroup = GetGroup(dwGroupIndex);
    if (pGroup == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // With 8 places and 3 members, three ids are followed by five 0xFFFFFFFF. A larger group is
    // cut short and still reported as success; GetNumGroupMembers tells the room needed.
    const EC_T_DWORD dwNum = EC_MIN(dwMaxNumSlaveIds, pGroup->dwGrpMembers);
    for (EC_T_DWORD i = 0; (i < dwNum) && (pGroup->ppGroupMembers != EC_NULL); i++) {
        adwSlaveId[i] = pGroup->ppGroupMembers[i]->m_dwSlaveId;
    }
    return EC_E_NOERROR;
}

EC_T_VOID CEcHotConnect::CreateCycCmd(EC_T_DWORD dwNumCmds)
{
    // Frees just the array of pointers, using the old length, which must therefore not be cleared
    // before this call. The command descriptors stay with their owner.
    EcCfgFree(GetMemLog(), m_apCmdDescList, (size_t)m_dwCmdDescListLen * sizeof(EcCycCmdConfigDesc*));
    m_dwCmdDescListLen = 0;
    m_dwCmdsInList     = 0;
    m_apCmdDescList    = (dwNumCmds == 0) ? EC_NULL
                                          : (EcCycCmdConfigDesc**)EcCfgAlloc(GetMemLog(), (size_t)dwNumCmds * sizeof(EcCycCmdConfigDesc*));
    if (m_apCmdDescList != EC_NULL) {
        m_dwCmdDescListLen = dwNumCmds;
    }
}

EC_T_VOID CEcHotConnect::AddCycCmd(EcCycCmdConfigDesc* pCmd)
{
    // A command that finds no room is dropped silently. RecalculateWKC zeroes just the listed
    // commands before adding shares, so the list must be created large enough for every command
    // that a share refers to.
    if ((m_apCmdDescList != EC_NULL) && (m_dwCmdsInList < m_dwCmdDescListLen)) {
        m_apCmdDescList[m_dwCmdsInList++] = pCmd;
    }
}

EC_T_DWORD CEcHotConnect::RecalculateWKC(EC_T_BOOL bAuto)
{
    // The automatic case has nothing to do here; a call with bAuto FALSE skips these checks and
    // recalculates in any case.
    if (bAuto && ((m_pMaster == EC_NULL) || m_pMaster->m_FeatureField.bAutoAdjustCycCmdWkc || (m_dwHotConGroupListLen < 2))) {
        return EC_E_NOERROR;
    }
    // All counts are zeroed before any share is added, because several groups can contribute to
    // one command and a repeated call must not add to the previous sum.
    for (EC_T_DWORD dwCmd = 0; dwCmd < m_dwCmdsInList; dwCmd++) {
        /* no share counts the slaves of a read-multiple-write, nor the one slave the difference read asks: their
         * configured counts stand */
        if (IsCycCmdWkcCountedPerSlave(m_apCmdDescList[dwCmd])) {
            m_apCmdDescList[dwCmd]->wExpectedWkc = 0;
        }
    }
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_dwHotConGroupListLen; dwIdx++) {
        const EC_T_CYC_CMD_WKC_DESC_ENTRY* pShare = m_pHotConnectGroupList[dwIdx].aCycCmdWkcList;
        for (; (pShare != EC_NULL) && (pShare->pCycCmdCfgDesc != EC_NULL); pShare++) {
            // Mandatory shares count regardless of activity, optional ones only while active.
            // Shares of 6 (mandatory), 2 (optional, active) and 3 (optional, inactive) make an
            // expected counter of 8.
            if ((!pShare->bOptional || pShare->bActive) && IsCycCmdWkcCountedPerSlave(pShare->pCycCmdCfgDesc)) {
                pShare->pCycCmdCfgDesc->wExpectedWkc = (EC_T_WORD)(pShare->pCycCmdCfgDesc->wExpectedWkc + pShare->wWkcIncrement);
            }
        }
    }
    return EC_E_NOERROR;
}

// Changes the share alone; the command's expected counter follows at the next RecalculateWKC.
EC_T_VOID CEcHotConnect::AdjustMandatoryShare(EcCycCmdConfigDesc* pCmd, EC_T_WORD wInc, EC_T_BOOL bJoins)
{
    EC_T_HOTCONNECT_GROUP* pGroup = GetGroup(0);
    if ((pGroup == EC_NULL) || (pGroup->aCycCmdWkcList == EC_NULL)) {
        return;
    }
    /* at most one share per command, and the list has one entry more than there are commands: an appended share
     * always leaves the ending entry */
    EC_T_DWORD dwIdx = 0;
    // Looks for the command's share or, failing that, the first free entry. It stops before the
    // last entry, which must stay empty to end the list: with 4 entries, shares can occupy 0 to 2.
    for (; (dwIdx + 1 < pGroup->dwMaxNumCycCmdWkcList) && (pGroup->aCycCmdWkcList[dwIdx].pCycCmdCfgDesc != EC_NULL) &&
           (pGroup->aCycCmdWkcList[dwIdx].pCycCmdCfgDesc != pCmd);
         dwIdx++) {
    }
    if (dwIdx + 1 >= pGroup->dwMaxNumCycCmdWkcList) {
        return;
    }
    EC_T_CYC_CMD_WKC_DESC_ENTRY* pShare = &pGroup->aCycCmdWkcList[dwIdx];
    if (pShare->pCycCmdCfgDesc == EC_NULL) {
        // A slave that leaves without a recorded share has nothing to subtract, and no entry is
        // made for it.
        if (!bJoins) {
            return;
        }
        pShare->pCycCmdCfgDesc = pCmd;
        pShare->wWkcIncrement  = 0;
        pShare->bOptional      = EC_FALSE;
        pShare->bActive        = EC_TRUE;
    }
    if (bJoins) {
        pShare->wWkcIncrement = (EC_T_WORD)(pShare->wWkcIncrement + wInc);
    } else {
        // Held at 0, since 2 minus 3 would wrap to 0xFFFF in a word. A share that drops to 0 keeps
        // its entry and is found again when a slave rejoins.
        pShare->wWkcIncrement = (pShare->wWkcIncrement > wInc) ? (EC_T_WORD)(pShare->wWkcIncrement - wInc) : (EC_T_WORD)0;
    }
}

EC_T_VOID CEcHotConnect::RefreshGroupActive(EC_T_HOTCONNECT_GROUP* pHCGroup)
{
    // The head alone decides for the whole group; a group without members is inactive.
    const CEcSlave* pHead = ((pHCGroup->dwGrpMembers != 0) && (pHCGroup->ppGroupMembers != EC_NULL))
                                ? pHCGroup->ppGroupMembers[0]
                                : EC_NULL;
    EC_T_BOOL bActive = EC_FALSE;
    if (pHead == EC_NULL) {
        bActive = EC_FALSE;
    } else if (((EC_T_DWORD)m_oHCMode & EC_HC_MODE_MASK) != (EC_T_DWORD)echm_fullmanual) {
        bActive = (pHead->m_ePresenceOnBus == ePRESENT) ? EC_TRUE : EC_FALSE;
    } else {
        // Only the state nibble counts, so 0x14 is still taken as SAFEOP (4).
        EC_T_WORD wCur = (EC_T_WORD)(pHead->m_wCurrStateMachDevState & C_wStateMask);
        bActive = ((pHead->m_wReqStateMachDevState != DEVICE_STATE_UNKNOWN) &&
                   ((wCur == C_wStateSafeOp) || (wCur == C_wStateOp)))
                      ? EC_TRUE
                      : EC_FALSE;
    }
    pHCGroup->bGroupActive = bActive;
    for (EC_T_CYC_CMD_WKC_DESC_ENTRY* pShare = pHCGroup->aCycCmdWkcList;
         (pShare != EC_NULL) && (pShare->pCycCmdCfgDesc != EC_NULL); pShare++) {
        // RecalculateWKC reads this copy and not the group's own flag, so both have to change
        // together.
        pShare->bActive = bActive;
    }
}

EC_T_VOID CEcHotConnect::SetGroupPresence(EC_T_HOTCONNECT_GROUP* pHCGroup, EC_T_BOOL bPresent)
{
    // With unchanged presence nothing is refreshed, not even the activity.
    if (pHCGroup->bGroupPresent == bPresent) {
        return;
    }
    EcWordStore(&pHCGroup->bGroupPresent, bPresent);
    if (!bPresent) {
        // A group that comes back later then counts again as one still to be brought to the
        // master's state.
        pHCGroup->bGroupTargStateSet = EC_FALSE;
    }
    RefreshGroupActive(pHCGroup);
}

// Has to be called for a group's members in member order: the head starts the completeness at
// TRUE, each missing member clears it, and the last member draws the conclusion. With the second
// of three missing, the third finds the group incomplete, and it becomes present only if
// bAllSlavesMustReachState is off.
EC_T_VOID CEcHotConnect::RefreshCfgSlavePresence(CEcSlave* pCfgSlave)
{
    EC_T_HOTCONNECT_GROUP* pGroup = (pCfgSlave == EC_NULL) ? EC_NULL : GetGroup(pCfgSlave->m_dwHCGroupId);
    if ((pGroup == EC_NULL) || (pGroup->dwGrpMembers == 0) || (pGroup->ppGroupMembers == EC_NULL)) {
        return;
    }
    const CEcSlave* pHead       = pGroup->ppGroupMembers[0];
    EC_T_BOOL       bPresent    = (pCfgSlave->m_ePresenceOnBus == ePRESENT) ? EC_TRUE : EC_FALSE;
    EC_T_BOOL       bHeadPresent = (pHead->m_ePresenceOnBus == ePRESENT) ? EC_TRUE : EC_FALSE;
    if (pCfgSlave == pHead) {
        if (bPresent) {
            // A fresh start for this pass; an absence noted in an earlier scan must not carry
            // over.
            pGroup->bGroupComplete = EC_TRUE;
        } else if (pGroup->bGroupPresent && (pCfgSlave->m_dwHCGroupId != 0)) {
            /* the mandatory group has no head that takes it along: it stays present and active, so that
             * each of its missing slaves is still reported */
            EcWordStore(&pGroup->bGroupPresent, (EC_T_BOOL)EC_FALSE);
            pGroup->bGroupTargStateSet = EC_FALSE;
            // A missing head takes the group away at once, without waiting for the last member.
            RefreshGroupActive(pGroup);
        }
    }
    /* an absent slave that may stay absent (ignored, held in INIT) keeps the group complete */
    if (!bPresent && !(pCfgSlave->m_bIgnoreAbsence && (pCfgSlave->m_eMaxState == C_wStateInit))) {
        pGroup->bGroupComplete = EC_FALSE;
    }
    EC_T_BOOL bLastMember = (pGroup->ppGroupMembers[pGroup->dwGrpMembers - 1] == pCfgSlave) ? EC_TRUE : EC_FALSE;
    // Presence is switched on only at the last member, once all others have been seen. A group
    // already present stays so when a member other than the head is missing; just its completeness
    // changes.
    if (!bLastMember || (pCfgSlave->m_dwHCGroupId == 0) || pGroup->bGroupPresent) {
        return;
    }
    if (!bHeadPresent) {
        pGroup->bGroupTargStateSet = EC_FALSE;
    } else if (pGroup->bGroupComplete || !m_pMaster->m_FeatureField.bAllSlavesMustReachState) {
        EcWordStore(&pGroup->bGroupPresent, (EC_T_BOOL)EC_TRUE);
        // The activity depends on more than presence in full-manual mode, so it is worked out anew
        // rather than set to TRUE.
        RefreshGroupActive(pGroup);
    }
}

/* ---- ports ------------------------------------------------------------------------------------ */

EC_T_WORD CEcHotConnect::CreatePortChangeFlags(EC_T_BOOL bClose, EC_T_BOOL bForce, EC_T_BYTE bySource)
{
    // A forced close by the application (source 1) gives 0x0183. The result is never 0, even for
    // source 0, which lets a zero flag word mean that there is no request.
    EC_T_WORD wFlags = bClose ? (bForce ? C_wCloseForced : C_wClose) : (bForce ? C_wOpenForced : C_wOpen);
    return (EC_T_WORD)(((EC_T_WORD)bySource << 8) | wFlags);
}

EC_T_DWORD CEcHotConnect::CreatePortList(EC_T_DWORD dwSlaves)
{
    CEcOsLockGuard oLock(m_poPortListLock);
    EC_T_DWORD     dwRes = m_oClosedPorts.CreatePortList(dwSlaves, GetMemLog());
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    dwRes = m_oPortsToChange.CreatePortList(dwSlaves, GetMemLog());
    if (dwRes != EC_E_NOERROR) {
        // Either both lists exist afterwards or this one is given up too, so a port cannot be
        // recorded as closed without a list to queue its reopening.
        m_oClosedPorts.DeletePortList(GetMemLog());
    }
    return dwRes;
}

EC_T_BOOL CEcHotConnect::IsPortClosed(EC_T_WORD wSlaveAddr, EC_T_WORD wPort) const
{
    // With EC_HC_ALL_PORTS the answer is whether the slave has an entry at all.
    return m_oClosedPorts.IsPortInList(wSlaveAddr, wPort);
}

EC_T_DWORD CEcHotConnect::CountClosedPortsBySource(EC_T_BYTE bySource) const
{
    CEcBusTopology* pTopo = (m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->m_pBusTopology;
    if ((pTopo == EC_NULL) || (pTopo->m_pBusSlavesByFixedAddress == EC_NULL)) {
        return 0;
    }
    CEcOsLockGuard oLock(m_poPortListLock);
    EC_T_DWORD     dwCount = 0;
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_oClosedPorts.m_dwPortEntries; dwIdx++) {
        const EC_T_SLAVE_PORT_DESC_EX* pEntry = &m_oClosedPorts.m_poPorts[dwIdx];
        // Entries of slaves that have left the bus stay in the list but are not counted.
        if (!pTopo->m_pBusSlavesByFixedAddress->KeyInUse(pEntry->m_wSlaveAddress)) {
            continue;
        }
        for (EC_T_WORD wPort = 0; wPort < EC_HC_NUM_PORTS; wPort++) {
            // The test for 0 is needed because source 0 is a real source: without it, each
            // untouched port would count as closed along with a neighbour.
            if ((pEntry->m_wFlags[wPort] != 0) && (EC_HC_PORTFLAG_SOURCE(pEntry->m_wFlags[wPort]) == bySource)) {
                dwCount++;
            }
        }
    }
    return dwCount;
}
