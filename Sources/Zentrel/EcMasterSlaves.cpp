/*
 * CZentrel: the slave registry (creation, the two slave arrays, the look-ups
 * by address, identification and slave id) and the slave state handling of
 * the interface (requests, handling limits, resets).
 */
#include "EcMaster.h"

#include <new>
#include <string.h>

#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMbSlave.h"
#include "EcSdoServ.h"

namespace {

/* the slave id that answers station address 0: the master itself */
const EC_T_DWORD C_dwMasterSlaveId = 0x10000;
// Returned by GetSlaveIdByFixedAddress when neither the configuration nor the bus knows the
// address.
const EC_T_DWORD C_dwNoSlaveId     = 0xFFFFFFFF;
/* the port lists in the order the topology walk reads them, then the bus children */
const EC_T_DWORD C_adwWalkPorts[]  = {3, 1, 2};
// A walk step's list counter takes 0 to 2 for the ports above and 3 for the bus children; on
// reaching this count the slave has no children left.
const EC_T_DWORD C_dwWalkLists     = 4;

// Builds the object in memory booked with the memory logger. Such an object must not be deleted:
// it is destroyed explicitly and its memory returned with EcCfgFree and the same size.
template <class T>
T* NewBooked(EC_T_MEMORY_LOGGER* pMLog, CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave, CEcDevice* poDevice)
{
    EC_T_VOID* pvMem = EcCfgAlloc(pMLog, sizeof(T));
    return (pvMem == EC_NULL) ? EC_NULL : new (pvMem) T(pMaster, pEniSlave, poDevice);
}

const EC_T_CHAR* MaxStateName(EC_T_STATE eState)
{
    switch (eState) {
    case eEcatState_UNKNOWN:
        return "UNKNOWN";
    case eEcatState_INIT:
        return "INIT";
    case eEcatState_PREOP:
        return "PREOP";
    case eEcatState_BOOTSTRAP:
        return "BOOTSTRAP";
    case eEcatState_SAFEOP:
        return "SAFEOP";
    case eEcatState_OP:
        return "OP";
    default:
        return "STATE INVALID";
    }
}

/* the first index k of the selected slave's master sync units (at most four per direction) that another
 * slave shares: its inputs first, its outputs only when no input matched; -1 when none */
EC_T_INT SharedMsuIdx(const EC_T_ENI_SLAVE* pSel, const EC_T_ENI_SLAVE* pOther)
{
    // The longer direction sets the range, so the tests below must check k against each
    // direction's own count.
    EC_T_DWORD dwNum = EC_MAX(pSel->wTxPdoEntries, pSel->wRxPdoEntries);
    // Both directions are compared at one index before the next is tried: if output 0 and input 1
    // are both shared, the result is 0. The position of the unit in the other slave does not
    // matter, as each index is compared with all four of its entries.
    for (EC_T_DWORD k = 0; (k < dwNum) && (k < EC_CFG_MAX_PD_AREAS); k++) {
        for (EC_T_DWORD i = 0; i < EC_CFG_MAX_PD_AREAS; i++) {
            if ((k < pSel->wTxPdoEntries) && (pSel->awMasterSyncUnitIn[k] == pOther->awMasterSyncUnitIn[i])) {
                return (EC_T_INT)k;
            }
        }
        for (EC_T_DWORD i = 0; i < EC_CFG_MAX_PD_AREAS; i++) {
            if ((k < pSel->wRxPdoEntries) && (pSel->awMasterSyncUnitOut[k] == pOther->awMasterSyncUnitOut[i])) {
                return (EC_T_INT)k;
            }
        }
    }
    return -1;
}

} // namespace

/* ---- creation and the slave arrays ------------------------------------------------------------------ */

CEcSlave* CZentrel::CreateSlave(EC_T_ENI_SLAVE* pEniSlave)
{
    // dwRes starts as an error, so an object counts as created only after its own InitInstance has
    // succeeded. Success and failure reach the caller as a pointer or null, without the error
    // code.
    EC_T_MEMORY_LOGGER* pMLog  = GetMemLog();
    CEcSlave*           pSlave = EC_NULL;
    EC_T_DWORD          dwRes  = EC_E_NOMEMORY;
    if (pEniSlave == EC_NULL) {
        return EC_NULL;
    }
    // The concrete class is decided here, once. AddSlaveToList later casts to CEcMbSlave on the
    // strength of HasMailBox, so the two conditions have to agree.
    if (pEniSlave->sParm.bMailbox) {
        EC_T_VOID*  pvMem    = EcCfgAlloc(pMLog, sizeof(CEcMbSlave));
        CEcMbSlave* pMbSlave = (pvMem == EC_NULL) ? EC_NULL
                                                  : new (pvMem) CEcMbSlave(this, pEniSlave, m_poEcDevice, m_dwMsecCounter);
        if (pMbSlave != EC_NULL) {
            dwRes  = pMbSlave->InitInstance(this, pEniSlave);
            pSlave = pMbSlave;
        }
    } else {
        pSlave = NewBooked<CEcSlave>(pMLog, this, pEniSlave, m_poEcDevice);
        if (pSlave != EC_NULL) {
            dwRes = pSlave->InitInstance(pEniSlave);
        }
    }
    // A failed initialisation is undone completely, so the caller never receives a half-built
    // slave and has nothing to release.
    if ((pSlave != EC_NULL) && (dwRes != EC_E_NOERROR)) {
        // The size must be asked while the object still exists; after the destructor its methods
        // may no longer be called. It covers both classes, which differ in size.
        EC_T_DWORD dwSize = pSlave->GetThisSize();
        pSlave->~CEcSlave();
        EcCfgFree(pMLog, pSlave, dwSize);
        pSlave = EC_NULL;
    }
    return pSlave;
}

EC_T_DWORD CZentrel::AddSlaveToList(CEcSlave* pSlave)
{
    // The arrays have a fixed capacity and do not grow. A refused slave is not entered anywhere,
    // so it remains the caller's to release.
    if ((pSlave == EC_NULL) || (m_ppEcSlave == EC_NULL) || (m_nCfgSlaveCount >= m_wNumAllocatedCfgSlaves)) {
        return EC_E_NOMEMORY;
    }
    // A slave's id is its index in m_ppEcSlave. GetBusSlaveBySlaveId and ResetSlaveById index the
    // array with it directly, so the two must never drift apart.
    pSlave->m_dwSlaveId = m_nCfgSlaveCount;
    SDOAddConfiguredSlave(m_nCfgSlaveCount, pSlave);
    m_ppEcSlave[m_nCfgSlaveCount++] = pSlave;
    // Mailbox slaves are listed a second time in a dense array of their own, whose index is not
    // the slave id.
    if (pSlave->HasMailBox() && (m_ppEcMbSlave != EC_NULL) && (m_nEcMbSlave < m_wNumAllocatedCfgSlaves)) {
        m_ppEcMbSlave[m_nEcMbSlave++] = static_cast<CEcMbSlave*>(pSlave);
    }
    return EC_E_NOERROR;
}

// Takes the slave out of both arrays but does not destroy it. A slave that is not listed changes
// nothing.
EC_T_VOID CZentrel::RemoveSlaveFromList(CEcSlave* pSlave)
{
    for (EC_T_DWORD dwIdx = 0; (m_ppEcSlave != EC_NULL) && (dwIdx < m_nCfgSlaveCount); dwIdx++) {
        if (m_ppEcSlave[dwIdx] != pSlave) {
            continue;
        }
        // Closing the gap renumbers each slave behind it: removing id 1 from ids 0 to 3 turns 2
        // into 1 and 3 into 2. Ids that were remembered from before the removal may therefore name
        // another slave afterwards.
        for (EC_T_DWORD dwMove = dwIdx; dwMove + 1 < m_nCfgSlaveCount; dwMove++) {
            m_ppEcSlave[dwMove]              = m_ppEcSlave[dwMove + 1];
            m_ppEcSlave[dwMove]->m_dwSlaveId = dwMove;
        }
        // After the shift the last slave stands in the array twice, so the count is lowered first
        // and the surplus last entry is cleared.
        m_ppEcSlave[--m_nCfgSlaveCount] = EC_NULL;
        /* the dictionary's configured-slave entries follow the new ids */
        if (m_pSDOService != EC_NULL) {
            // The dictionary is given the index the slave had before the removal, after the array
            // has already closed up.
            m_pSDOService->RemoveConfiguredSlave(dwIdx);
        }
        break;
    }
    // The mailbox array is searched separately because its positions differ from the ids. The
    // order is kept, and no ids have to be renewed here.
    for (EC_T_DWORD dwIdx = 0; (m_ppEcMbSlave != EC_NULL) && (dwIdx < m_nEcMbSlave); dwIdx++) {
        if (m_ppEcMbSlave[dwIdx] != pSlave) {
            continue;
        }
        for (EC_T_DWORD dwMove = dwIdx; dwMove + 1 < m_nEcMbSlave; dwMove++) {
            m_ppEcMbSlave[dwMove] = m_ppEcMbSlave[dwMove + 1];
        }
        m_ppEcMbSlave[--m_nEcMbSlave] = EC_NULL;
        break;
    }
}

/* ---- look-ups ------------------------------------------------------------------------------------------ */

CEcSlave* CZentrel::GetSlaveByAddr(EC_T_WORD wFixedAddr) const
{
    // Compares the address the slave object holds at present, while GetSlaveByCfgFixedAddr below
    // compares the one in its configuration record.
    return FindSlave([wFixedAddr](const CEcSlave* p) { return p->m_wFixedAddr == wFixedAddr; });
}

CEcSlave* CZentrel::GetSlaveByCfgFixedAddr(EC_T_WORD wFixedAddr) const
{
    return FindSlave([wFixedAddr](const CEcSlave* p) { return (p->m_pEniSlave != EC_NULL) && (p->m_pEniSlave->wPhysAddr == wFixedAddr); });
}

CEcSlave* CZentrel::GetSlaveByAutoIncAddr(EC_T_WORD wAutoIncAddr) const
{
    // Slaves not present on the bus are passed over, so an address left in their object cannot be
    // taken for that of a connected slave.
    return FindSlave([wAutoIncAddr](const CEcSlave* p) {
        return (p->m_ePresenceOnBus == ePRESENT) && (p->m_wAutoIncAddr == wAutoIncAddr);
    });
}

CEcSlave* CZentrel::GetSlaveByCfgAutoIncAddr(EC_T_WORD wAutoIncAddr) const
{
    // Works without regard to presence, which lets callers such as SetSlavesHandling address a
    // slave that is not connected.
    return FindSlave([wAutoIncAddr](const CEcSlave* p) {
        return (p->m_pEniSlave != EC_NULL) && (p->m_pEniSlave->wAutoIncAddr == wAutoIncAddr);
    });
}

CEcSlave* CZentrel::GetSlaveByIdentification(EC_T_WORD wValue) const
{
    // Zero stands for no identification and is refused, otherwise it could match slaves whose
    // value is 0.
    if (wValue == 0) {
        return EC_NULL;
    }
    return FindSlave([wValue](const CEcSlave* p) {
        EC_T_WORD wCfgValue = 0;
        // The value counts only if the slave reports that it has one; the variable alone would not
        // show whether it was filled in.
        return p->GetIdentification(EC_NULL, &wCfgValue) && (wCfgValue == wValue);
    });
}
// The inverse of GetSlaveIdByFixedAddress: ids below the configured count index the slave array,
// higher ones name bus slaves as count plus bus index. With 3 configured slaves, id 5 leads to bus
// index 2. A configured slave that is not connected gives null.
CEcBusSlave* CZentrel::GetBusSlaveBySlaveId(EC_T_DWORD dwSlaveId) const
{
    if (dwSlaveId < m_nCfgSlaveCount) {
        CEcSlave* pSlave = m_ppEcSlave[dwSlaveId];
        return (pSlave == EC_NULL) ? EC_NULL : pSlave->m_pBusSlave;
    }
    CEcBusSlave* pBusSlave = EC_NULL;
    // The subtraction cannot wrap, since ids below the configured count have returned above.
    if ((m_pBusTopology == EC_NULL) || (m_pBusTopology->m_pBusSlavesByIndex == EC_NULL) ||
        !m_pBusTopology->m_pBusSlavesByIndex->Lookup(dwSlaveId - m_nCfgSlaveCount, pBusSlave) || (pBusSlave == EC_NULL)) {
        return EC_NULL;
    }
    /* a bus slave that has been matched meanwhile is reached by its configured slave's id */
    return (pBusSlave->m_pCfgSlave == EC_NULL) ? pBusSlave : EC_NULL;
}

// Address 0 is answered first, as it stands for the master. The configuration is searched before
// the bus, so a slave known to both gets its configured id.
EC_T_DWORD CZentrel::GetSlaveIdByFixedAddress(EC_T_WORD wFixedAddr) const
{
    if (wFixedAddr == 0) {
        return C_dwMasterSlaveId;
    }
    const CEcSlave* pSlave = GetSlaveByCfgFixedAddr(wFixedAddr);
    if (pSlave != EC_NULL) {
        return pSlave->m_dwSlaveId;
    }
    CEcBusSlave* pBusSlave = EC_NULL;
    if ((m_pBusTopology != EC_NULL) && (m_pBusTopology->m_pBusSlavesByFixedAddress != EC_NULL) &&
        m_pBusTopology->m_pBusSlavesByFixedAddress->Lookup(wFixedAddr, pBusSlave) && (pBusSlave != EC_NULL)) {
        // Ids of unconfigured slaves lie behind the configured ones and depend on their number, so
        // they shift when a configured slave is added or removed.
        return m_nCfgSlaveCount + pBusSlave->m_dwBusIndex;
    }
    return C_dwNoSlaveId;
}

/* ---- state handling ------------------------------------------------------------------------------------ */

EC_T_VOID CZentrel::RequestSlaveSmState(CEcSlave* pCfgSlave, EC_T_WORD wRequestedDeviceState)
{
    if (pCfgSlave == EC_NULL) {
        return;
    }
    /* slaves of a hot-connect group handled by hand stay where the application put them */
    if ((pCfgSlave->m_dwHCGroupId != 0) &&
        (((EC_T_DWORD)m_oHotConnect.m_oHCMode & EC_HC_MODE_MASK) == (EC_T_DWORD)echm_fullmanual)) {
        return;
    }
    // The request is limited in a copy: extended slaves may get a lower state than asked for,
    // while all others receive the requested one unchanged.
    EC_T_WORD wState = wRequestedDeviceState;
    /* an extended slave's generated records end at its highest state: the master takes it that far and leaves
     * it there while the others go on (a request above it would be ignored, and one in it would run its
     * transition into the same state again) */
    if (pCfgSlave->m_bIsExtended && ((EC_T_DWORD)wState > (EC_T_DWORD)pCfgSlave->m_eMaxState)) {
        wState                     = (EC_T_WORD)pCfgSlave->m_eMaxState;
        const CEcBusSlave* pBusSlave = pCfgSlave->m_pBusSlave;
        // The request is dropped only if the state machine has come to rest in the limit state and
        // the AL status on the bus shows it too. If the slave has fallen back by itself, or its
        // bus slave is missing, the request still goes out.
        if (pCfgSlave->m_bStateMachineStable && (pCfgSlave->m_wCurrStateMachDevState == wState) &&
            (pBusSlave != EC_NULL) && ((pBusSlave->m_wAlStatus & DEVICE_STATE_MASK) == wState)) {
            return;
        }
    }
    pCfgSlave->RequestSmState(wState);
}

// Sets both handling values of one slave. nMsuIdx affects only the log text; a negative value
// means the slave was not chosen through a master sync unit.
EC_T_VOID CZentrel::ApplySlaveHandling(CEcSlave* pSlave, EC_T_BOOL bIgnoreAbsence, EC_T_STATE eMaxState, EC_T_INT nMsuIdx)
{
    pSlave->m_bIgnoreAbsence = bIgnoreAbsence;
    pSlave->m_eMaxState      = eMaxState;
    // The new limit only ever pulls a slave down: one in OP with a limit of SAFEOP is sent to
    // SAFEOP, one in PREOP stays there. Without a bus slave just the values are stored.
    if ((pSlave->m_pBusSlave != EC_NULL) &&
        ((EC_T_DWORD)(pSlave->m_pBusSlave->m_wAlStatus & DEVICE_STATE_MASK) > (EC_T_DWORD)eMaxState)) {
        pSlave->SetDeviceState((EC_T_WORD)eMaxState);
    }
    if (nMsuIdx < 0) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_VERBOSE, "Set slave %4d to %s, max state: %s\n",
                  (EC_T_INT)pSlave->GetCfgFixedAddr(), bIgnoreAbsence ? "disable" : "enable", MaxStateName(eMaxState));
    } else {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_VERBOSE, "Set slave %4d to %s, max state: %s, MSU idx: %d\n",
                  (EC_T_INT)pSlave->GetCfgFixedAddr(), bIgnoreAbsence ? "disable" : "enable", MaxStateName(eMaxState),
                  nMsuIdx);
    }
}

EC_T_DWORD CZentrel::SetSlavesHandling(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                       EC_T_SLAVE_SELECTION eSlaveSelection, EC_T_BOOL bIgnoreAbsence,
                                       EC_T_STATE eMaxState)
{
    // Searched by configured address, so handling can be set for a slave before it appears on the
    // bus.
    CEcSlave* pSelected = bFixedAddressing ? GetSlaveByCfgFixedAddr(wSlaveAddress) : GetSlaveByCfgAutoIncAddr(wSlaveAddress);
    if (pSelected == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    /* an unknown selection changes nothing, not even the selected slave */
    if ((eSlaveSelection != eSlaveSelectionSingle) && (eSlaveSelection != eSlaveSelectionTopoFollowers) &&
        (eSlaveSelection != eSlaveSelectionMasterSyncUnit)) {
        return EC_E_INVALIDPARM;
    }
    // The selected slave is handled first for each kind of selection; the branches below only
    // extend the effect to others.
    ApplySlaveHandling(pSelected, bIgnoreAbsence, eMaxState, -1);
    if (eSlaveSelection == eSlaveSelectionTopoFollowers) {
        return ApplyToTopoFollowers(pSelected, bIgnoreAbsence, eMaxState);
    }
    // Without a configuration record there are no sync units to compare, and the request ends
    // successfully with the selected slave alone.
    if ((eSlaveSelection == eSlaveSelectionMasterSyncUnit) && (pSelected->m_pEniSlave != EC_NULL)) {
        for (EC_T_DWORD dwIdx = 0; dwIdx < m_nCfgSlaveCount; dwIdx++) {
            CEcSlave* pOther = m_ppEcSlave[dwIdx];
            if ((pOther == EC_NULL) || (pOther->m_pEniSlave == EC_NULL)) {
                continue;
            }
            EC_T_INT nMsuIdx = SharedMsuIdx(pSelected->m_pEniSlave, pOther->m_pEniSlave);
            if (nMsuIdx >= 0) {
                // The matching index is passed along for the log; the handling itself is the same
                // as for the selected slave.
                ApplySlaveHandling(pOther, bIgnoreAbsence, eMaxState, nMsuIdx);
            }
        }
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CZentrel::ApplyToTopoFollowers(CEcSlave* pSelected, EC_T_BOOL bIgnoreAbsence, EC_T_STATE eMaxState)
{
    /* A depth-first walk over the configured children. Each slave is entered at most once, so a configured
     * topology whose child lists lead back to a visited slave cannot keep the walk going; the walk returns
     * along the path it took, which bounds it by the number of slaves. */
    struct WalkStep
    {
        // One level of the walk: the slave, the child list being read, and the node last read in
        // it. A null node means that the current list has not been started.
        CEcSlave*              pSlave;
        EC_T_DWORD             dwList;
        CEcSlaveList::CNode*   pNode;
    };
    EC_T_MEMORY_LOGGER* pMLog   = GetMemLog();
    EC_T_DWORD          dwCount = m_nCfgSlaveCount;
    /* the selected slave and every other slave at most once */
    WalkStep*  aStack   = (WalkStep*)EcCfgAlloc(pMLog, (size_t)(dwCount + 1) * sizeof(WalkStep));
    // One mark per slave id. The stack above has one place more than there are ids, so even a walk
    // that descends through all slaves in a single line fits.
    EC_T_BYTE* abyEntered = (EC_T_BYTE*)EcCfgAlloc(pMLog, dwCount);
    EC_T_DWORD dwRes    = EC_E_NOMEMORY;
    if ((aStack != EC_NULL) && (abyEntered != EC_NULL)) {
        memset(abyEntered, 0, dwCount);
        EC_T_DWORD dwDepth = 0;
        // The selected slave is only pushed, not handled again, because SetSlavesHandling has
        // already done that.
        aStack[dwDepth++]  = {pSelected, 0, EC_NULL};
        // Marking the start keeps a child list that leads back to it from entering it a second
        // time.
        if (pSelected->m_dwSlaveId < dwCount) {
            abyEntered[pSelected->m_dwSlaveId] = 1;
        }
        while (dwDepth != 0) {
            // The step is held by reference so that its position survives while deeper levels are
            // walked; the stack never moves, which keeps the reference valid.
            WalkStep& oStep  = aStack[dwDepth - 1];
            CEcSlave* pChild = EC_NULL;
            while ((pChild == EC_NULL) && (oStep.dwList < C_dwWalkLists)) {
                const CEcSlaveList& oList = (oStep.dwList < 3) ? oStep.pSlave->m_aoPossiblePortChildrenList[C_adwWalkPorts[oStep.dwList]]
                                                               : oStep.pSlave->m_oPossibleBusChildrenList;
                // Continues behind the node read last, so on return from a child the search goes
                // on with its next sibling.
                oStep.pNode = (oStep.pNode == EC_NULL) ? oList.GetFirstNode() : oStep.pNode->pNext;
                if (oStep.pNode == EC_NULL) {
                    // The node is null at this point, which makes the next pass start at the head
                    // of the following list.
                    oStep.dwList++;
                    continue;
                }
                CEcSlave* pCandidate = oStep.pNode->data;
                // The id is checked against the count before it is used as an index into the
                // marks. Candidates without a previous port in their configuration are passed
                // over, along with whatever could be reached only through them.
                if ((pCandidate != EC_NULL) && (pCandidate->m_dwSlaveId < dwCount) && !abyEntered[pCandidate->m_dwSlaveId] &&
                    (pCandidate->m_pEniSlave != EC_NULL) && (pCandidate->m_pEniSlave->wNumPreviousPorts != 0)) {
                    pChild = pCandidate;
                }
            }
            // All four lists are exhausted, so the walk drops this level and resumes the parent
            // where it left off.
            if (pChild == EC_NULL) {
                dwDepth--;
                continue;
            }
            // Marked before the descent, so that a slave listed under several ports or parents is
            // handled once.
            abyEntered[pChild->m_dwSlaveId] = 1;
            ApplySlaveHandling(pChild, bIgnoreAbsence, eMaxState, -1);
            aStack[dwDepth++] = {pChild, 0, EC_NULL};
        }
        dwRes = EC_E_NOERROR;
    }
    // Both blocks are returned on each path, with the sizes they were booked with. If either could
    // not be had, no follower was changed, but the selected slave already has its new handling.
    EcCfgFree(pMLog, aStack, (size_t)(dwCount + 1) * sizeof(WalkStep));
    EcCfgFree(pMLog, abyEntered, dwCount);
    return dwRes;
}

EC_T_DWORD CZentrel::ResetSlaveById(EC_T_DWORD dwSlaveId)
{
    // The configured state is tested first, so before configuration the caller gets "invalid
    // state" and not a misleading "not found".
    if (!m_bConfigured) {
        return EC_E_INVALIDSTATE;
    }
    // Only configured slaves have a state machine here, so the higher ids of unconfigured bus
    // slaves are answered with "not found".
    if ((dwSlaveId >= m_nCfgSlaveCount) || (m_ppEcSlave[dwSlaveId] == EC_NULL)) {
        return EC_E_NOTFOUND;
    }
    m_ppEcSlave[dwSlaveId]->ResetSlaveStateMachine();
    return EC_E_NOERROR;
}
