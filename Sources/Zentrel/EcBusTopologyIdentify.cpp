/*
 * Slave identification and topology detection: every bus slave is paired
 * with the configured slave it stands for. Candidates are only those the
 * configuration allows at that place (the first slaves, the expected children
 * of the parent's port, the expected followers of the previous slave, the
 * hot-connect group heads); among them the EEPROM identity and, where
 * configured, the identification value read from the slave decide. When the
 * order on the bus cannot be explained from the parent, a resynchronisation
 * walks the incomplete hot-connect group and the remaining bus slaves.
 */
#include "EcBusTopology.h"

#include "EcBusTopologyScanHelpers.h"

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcText.h"

namespace {

/* resynchronisation states */
const EC_T_BYTE C_byResyncIdle         = 0;
const EC_T_BYTE C_byResyncGroup        = 1; /* the incomplete group from its first missing member */
const EC_T_BYTE C_byResyncHeads        = 2; /* group heads among the remaining bus slaves */
const EC_T_BYTE C_byResyncGroupOnRest  = 3; /* the incomplete group on the remaining bus slaves */

/* candidate lists of the detection, tried in turn */
const EC_T_DWORD C_dwListPortChildren = 0;
// The detection moves from one list to the next by incrementing the number, so the values of these
// three constants are also the search order: 0, then 1, then 2.
const EC_T_DWORD C_dwListGroupHeads   = 1;
const EC_T_DWORD C_dwListBusChildren  = 2;

/* one identification read may take this long (ms) */
const EC_T_DWORD C_dwIdentifyTimeout = 5000;

/* identification registers: through the AL-status ID mechanism, and the AL status it ends on */
const EC_T_WORD C_wAdoAlStatusCode = 0x0134;
// The same bit serves both ways: set in the AL control word it requests the identification, and
// seen in the AL status it is the slave's answer to that request.
const EC_T_WORD C_wAlIdRequest     = 0x0020;
const EC_T_WORD C_wAlStatusLen     = 2;

/* ESC features: DC supported, 64-bit DC */
const EC_T_WORD C_wFeatureDc   = 0x0004;
const EC_T_WORD C_wFeatureDc64 = 0x0008;

/* mailbox protocols as the EEPROM gives them */
const EC_T_WORD C_wMbxAoe = 0x0001;
const EC_T_WORD C_wMbxEoe = 0x0002;
const EC_T_WORD C_wMbxCoe = 0x0004;
const EC_T_WORD C_wMbxFoe = 0x0008;
const EC_T_WORD C_wMbxSoe = 0x0010;
const EC_T_WORD C_wMbxVoe = 0x0020;

/* the configured slave's mailbox protocols (0 without a mailbox), from its configuration */
EC_T_WORD CfgMbxProtocols(const CEcSlave* pCfgSlave)
{
    if (!pCfgSlave->HasMailBox() || (pCfgSlave->m_pEniSlave == EC_NULL)) {
        return 0;
    }
    // Each supported protocol contributes its own bit; a slave configured for CoE and FoE only
    // gives 0x0004 | 0x0008 = 0x000C.
    const EC_T_ENI_SLAVE_PARM& oParm = pCfgSlave->m_pEniSlave->sParm;
    return (EC_T_WORD)((oParm.bAoeSupport ? C_wMbxAoe : 0) | (oParm.bEoeSupport ? C_wMbxEoe : 0) |
                       (oParm.bCoeSupport ? C_wMbxCoe : 0) | (oParm.bFoeSupport ? C_wMbxFoe : 0) |
                       (oParm.bSoeSupport ? C_wMbxSoe : 0) | (oParm.bVoeSupport ? C_wMbxVoe : 0));
}

} // namespace

/* ---- detection ------------------------------------------------------------------------------- */

EC_T_DWORD CEcBusTopology::StartTopologyDetection()
{
    // Both flags limit reports within one run, so they have to be cleared before the first slave
    // is looked at; a mismatch flag left set would suppress the mismatch notifications of the new
    // run.
    m_bLineCrossedNotified     = EC_FALSE;
    m_bBusMismatchNotified     = EC_FALSE;
    m_dwScanNextSlaveList      = C_dwListPortChildren;
    m_eResyncState             = C_byResyncIdle;
    m_pResyncBusSlave          = EC_NULL;
    m_pResyncHcGroupIncomplete = EC_NULL;
    m_dwResyncCfgSlaveStartIdx = 0;
    m_dwResyncCfgSlavesCnt     = 0;
    m_dwResyncCfgSlavesProcessed = 0;
    m_bResyncMatched           = EC_FALSE;
    // A duplicate found in an earlier run must not survive: NotifyBusMismatch reports a bus slave
    // as duplicate as soon as this pointer is set.
    for (CEcBusSlave* pBusSlave = m_pBusSlaveRoot; pBusSlave != EC_NULL; pBusSlave = pBusSlave->m_pNext) {
        pBusSlave->m_pBusSlaveDuplicate = EC_NULL;
    }
    m_pScanBusSlaveCur = m_pBusSlaveRoot;
    // The chain of entered hot-connect groups starts with group 0; EnterHCGroup puts later groups
    // in front of it.
    m_pScanHCGroupCur  = m_pMaster->m_oHotConnect.GetGroup(0);
    return EC_E_NOERROR;
}

// Works in slices: EC_E_BUSY asks the caller to call again, EC_E_NOERROR means the end of the bus
// slave list is reached. Everything needed to continue is in members (m_pScanBusSlaveCur,
// m_dwScanNextSlaveList, m_eResyncState), so a call resumes at the slave, list and state where the
// last one stopped.
EC_T_DWORD CEcBusTopology::DoTopologyDetection()
{
    // Without the main link at the start, the first bus slave is not matched against the
    // first-slave list but goes straight into a resynchronisation. This happens once per run,
    // because a finished resynchronisation leaves the cursor behind the slave with index 0.
    if (!m_bIsSendEnabledOnMainAtStart && (m_eResyncState == C_byResyncIdle)) {
        if (m_pScanBusSlaveCur == EC_NULL) {
            return EC_E_NOERROR;
        }
        if (m_pScanBusSlaveCur->m_dwBusIndex == 0) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE,
                      "DoTopologyDetection() Resync at AutoInc 0x%04X because main link is disconnected\n",
                      (unsigned)m_pScanBusSlaveCur->GetAutoIncAddr());
            return StartTopologyDetectionResync(m_pScanBusSlaveCur);
        }
    }
    // A resynchronisation returns EC_E_NOERROR only after it has set the state back to idle and
    // moved the cursor, so the normal walk below can go on in the same call.
    if (m_eResyncState != C_byResyncIdle) {
        EC_T_DWORD dwRes = DoTopologyDetectionResync();
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    for (; m_pScanBusSlaveCur != EC_NULL; m_pScanBusSlaveCur = m_pScanBusSlaveCur->m_pNext) {
        CEcBusSlave* pBusSlave = m_pScanBusSlaveCur;
        // The resynchronisation may have paired slaves further down the bus already; they keep
        // their partner.
        if (pBusSlave->m_pCfgSlave != EC_NULL) {
            continue;
        }
        CEcSlave*  pCfgSlave = EC_NULL;
        EC_T_DWORD dwRes     = EC_E_NOERROR;
        // The root has no parent to derive candidates from. It is matched against the first-slave
        // list if that has entries and the first configured slave belongs to group 0, otherwise
        // against the group heads.
        if (pBusSlave == m_pBusSlaveRoot) {
            CEcSlave*     pFirstCfg = (m_pMaster->m_nCfgSlaveCount == 0) ? EC_NULL : m_pMaster->m_ppEcSlave[0];
            CEcSlaveList* pList     = (!m_oFirstSlaveList.IsEmpty() && (pFirstCfg != EC_NULL) && (pFirstCfg->m_dwHCGroupId == 0))
                                          ? &m_oFirstSlaveList
                                          : &m_oHCSlavesList;
            dwRes = IdentifyBusSlave(pBusSlave, pList, &pCfgSlave);
            // The cursor stays on this slave, so the next call continues the identification read
            // already under way.
            if (dwRes == EC_E_BUSY) {
                return dwRes;
            }
            if (dwRes != EC_E_NOERROR) {
                return ResyncBecause(pBusSlave, "slave could not be identified");
            }
        } else {
            const EC_T_CHAR* szReason = EC_NULL;
            // Despite its name the array holds the neighbour at each port, the parent included:
            // the entry at m_wParentPort is the slave towards the master. The range check keeps a
            // slave without a parent port from indexing past the array.
            CEcBusSlave*     pParent  = (pBusSlave->m_wParentPort < EC_BS_NUM_PORTS)
                                            ? pBusSlave->m_apBusSlaveChildren[pBusSlave->m_wParentPort]
                                            : EC_NULL;
            // The order matters: a line break is named as the reason before the missing parent it
            // may bring with it, and the parent is tested for null before its pairing is read.
            if (IsBusSlaveAtLineBreak(pBusSlave)) {
                szReason = "slave at line break";
            } else if (HasPortBit(pBusSlave, EC_BSPORT_JUNCTION_RED_LINE_BREAK)) {
                szReason = "junction redundancy line break";
            } else if (pParent == EC_NULL) {
                szReason = "slave has no parent";
            } else if (pParent->m_pCfgSlave == EC_NULL) {
                szReason = "slave parent wasn't identified";
            }
            if (szReason != EC_NULL) {
                return ResyncBecause(pBusSlave, szReason);
            }
            CEcSlaveList* pList = EC_NULL;
            if (m_dwScanNextSlaveList == C_dwListPortChildren) {
                // Without a valid port at the parent there is no child list to index, so the
                // search moves on to the group heads at the next call.
                if (pBusSlave->m_wPortAtParent >= EC_BS_NUM_PORTS) {
                    m_dwScanNextSlaveList = C_dwListGroupHeads;
                    return EC_E_BUSY;
                }
                pList = &pParent->m_pCfgSlave->m_aoPossiblePortChildrenList[pBusSlave->m_wPortAtParent];
            } else if (m_dwScanNextSlaveList == C_dwListGroupHeads) {
                pList = &m_oHCSlavesList;
            } else {
                // The last list depends on bus order, not on ports: it holds the followers of the
                // slave just before this one. If that slave is unpaired there is no list, which
                // counts as not found and leads to the resynchronisation.
                CEcSlave* pPrevCfg = (pBusSlave->m_pPrev == EC_NULL) ? EC_NULL : pBusSlave->m_pPrev->m_pCfgSlave;
                pList              = (pPrevCfg == EC_NULL) ? EC_NULL : &pPrevCfg->m_oPossibleBusChildrenList;
            }
            dwRes = (pList == EC_NULL) ? EC_E_NOTFOUND : IdentifyBusSlave(pBusSlave, pList, &pCfgSlave);
            if (dwRes == EC_E_BUSY) {
                return dwRes;
            }
            // Only "not found" advances to the next list, one list per call. A failed
            // identification, a duplicate or a timeout skips the remaining lists and starts the
            // resynchronisation at once.
            if ((dwRes == EC_E_NOTFOUND) && (m_dwScanNextSlaveList != C_dwListBusChildren)) {
                m_dwScanNextSlaveList++;
                return EC_E_BUSY;
            }
            if (dwRes != EC_E_NOERROR) {
                // The next slave has to begin with the port children again, whichever list this
                // one ended on.
                m_dwScanNextSlaveList = C_dwListPortChildren;
                EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "DoTopologyDetection() Resync at AutoInc 0x%04X because %s (0x%08X)\n",
                          (unsigned)pBusSlave->GetAutoIncAddr(), EcErrorText(dwRes), (unsigned)dwRes);
                return StartTopologyDetectionResync(pBusSlave);
            }
        }
        m_dwScanNextSlaveList = C_dwListPortChildren;
        // A paired head makes its group the front of the chain, so that a later resynchronisation
        // looks for missing members there first.
        if (pCfgSlave->m_bIsGHCGroupHead) {
            EnterHCGroup(pCfgSlave);
        }
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "DoTopologyDetection() Slave with AutoInc 0x%04X identify as %d\n",
                  (unsigned)pBusSlave->GetAutoIncAddr(), (EC_T_INT)pCfgSlave->GetCfgFixedAddr());
        // The pairing has to be in place before the cursor moves on: the following slaves read it
        // as their parent's or predecessor's configured slave.
        LinkSlaveDescriptors(pBusSlave, pCfgSlave);
    }
    return EC_E_NOERROR;
}

// Always ends in EC_E_BUSY, since starting a resynchronisation only sets up its state; the work
// begins at the next call of DoTopologyDetection.
EC_T_DWORD CEcBusTopology::ResyncBecause(CEcBusSlave* pBusSlave, const EC_T_CHAR* szReason)
{
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "DoTopologyDetection() Resync at AutoInc 0x%04X because %s\n",
              (unsigned)pBusSlave->GetAutoIncAddr(), szReason);
    return StartTopologyDetectionResync(pBusSlave);
}

EC_T_VOID CEcBusTopology::EnterHCGroup(const CEcSlave* pHead)
{
    EC_T_HOTCONNECT_GROUP* pGroup = m_pMaster->m_oHotConnect.GetGroup(pHead->m_dwHCGroupId);
    /* a group entered again keeps its place in the chain: the chain must end */
    if ((pGroup == EC_NULL) || (pGroup == m_pScanHCGroupCur)) {
        return;
    }
    // The former front becomes the group's predecessor before the front is replaced; the other way
    // round the group would point to itself and the older groups would be lost.
    pGroup->pPrevGroup = m_pScanHCGroupCur;
    m_pScanHCGroupCur  = pGroup;
}

/* ---- identification ---------------------------------------------------------------------------- */

EC_T_BOOL CEcBusTopology::PreviousSlaveFits(const CEcBusSlave* pBusSlave, const CEcSlave* pCfgSlave) const
{
    // Address 0, or no ENI data, means that the configuration does not tie the slave to a
    // predecessor.
    EC_T_WORD wPrevAddr = (pCfgSlave->m_pEniSlave == EC_NULL) ? (EC_T_WORD)0 : pCfgSlave->m_pEniSlave->wHCIdentifyAddrPrev;
    if (wPrevAddr == 0) {
        return EC_TRUE;
    }
    // The predecessor must already be paired, so this check relies on slaves being identified in
    // bus order. If address 1003 is required and the slave before is paired with 1002, or with
    // nothing, the candidate does not fit.
    const CEcBusSlave* pPrev = pBusSlave->m_pPrev;
    return ((pPrev != EC_NULL) && (pPrev->m_pCfgSlave != EC_NULL) && (pPrev->m_pCfgSlave->GetCfgFixedAddr() == wPrevAddr))
               ? EC_TRUE
               : EC_FALSE;
}

// Decides in two steps: the EEPROM identity picks one candidate from the list, then the
// identification value confirms it if one is configured. EC_E_BUSY means that a read is running
// and the call must be repeated with the same slave and list; *ppCfgSlave is written only on
// EC_E_NOERROR.
EC_T_DWORD CEcBusTopology::IdentifyBusSlave(CEcBusSlave* pBusSlave, CEcSlaveList* pCfgSlaveList, CEcSlave** ppCfgSlave)
{
    if ((pBusSlave == EC_NULL) || (pCfgSlaveList == EC_NULL) || (ppCfgSlave == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    CEcSlave* pCandidate = EC_NULL;
    for (CEcSlaveList::CNode* pNode = pCfgSlaveList->GetFirstNode(); pNode != EC_NULL; pNode = pNode->pNext) {
        CEcSlave* pCfgSlave = pNode->data;
        // A configured slave already paired is no candidate. IdentifyGroupHead, in contrast, does
        // look at paired heads, to recognise duplicates.
        if ((pCfgSlave == EC_NULL) || (pCfgSlave->m_pBusSlave != EC_NULL)) {
            continue;
        }
        // A match does not end the loop, so a later hot-connect match replaces an earlier one. If
        // the heads of groups 2 and 5 share an identity, group 5's head becomes the candidate, and
        // IdentifyGroupHead goes through both if its value does not fit.
        if (CheckEEPromContent(pBusSlave, pCfgSlave) == EC_E_NOERROR) {
            pCandidate = pCfgSlave;
        }
        // The first unpaired slave of group 0 ends the search whether it matched or not. In a list
        // with a head of group 2, a slave of group 0 and a head of group 3, the third entry is not
        // tried while the second is unpaired.
        if (pCfgSlave->m_dwHCGroupId == 0) {
            break;
        }
    }
    if (pCandidate == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    CEcSlave* pResult = EC_NULL;
    EC_T_WORD wAdo    = 0;
    EC_T_WORD wValue  = 0;
    // Without a configured identification the EEPROM match and the required predecessor are all
    // there is to decide on.
    if (!pCandidate->GetIdentification(&wAdo, &wValue)) {
        if (!PreviousSlaveFits(pBusSlave, pCandidate)) {
            return EC_E_NOTFOUND;
        }
        pResult = pCandidate;
    } else {
        EC_T_DWORD dwRes = ReadSlaveIdentification(pBusSlave, wAdo);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        // The register is compared as well as the value, because the last read may have been one
        // that IdentifyGroupHead started for another head; its value says nothing about this
        // candidate.
        if ((pBusSlave->m_wIdentificationAdo == wAdo) && (pBusSlave->m_wIdentificationValue == wValue) &&
            PreviousSlaveFits(pBusSlave, pCandidate)) {
            pResult = pCandidate;
        } else if (!pCandidate->m_bIsGHCGroupHead) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "IdentifyBusSlave() Identification failed for AutoInc 0x%04X\n",
                      (unsigned)pBusSlave->GetAutoIncAddr());
            // The candidate that fitted by EEPROM but not by value is remembered. The error
            // differs from EC_E_NOTFOUND on purpose of the caller's list handling: no further list
            // is tried for this slave.
            pBusSlave->m_pCfgSlaveIdentMisMatch = pCandidate;
            return EC_E_IDENTIFICATIONFAILED;
        } else {
            EC_T_DWORD dwRes2 = IdentifyGroupHead(pBusSlave, pCfgSlaveList, pCandidate, &pResult);
            if (dwRes2 != EC_E_NOERROR) {
                return dwRes2;
            }
        }
    }
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "IdentifyBusSlave() Slave with AutoInc 0x%04X identify as %d\n",
              (unsigned)pBusSlave->GetAutoIncAddr(), (EC_T_INT)pResult->GetCfgFixedAddr());
    *ppCfgSlave = pResult;
    return EC_E_NOERROR;
}

// Compares the register read last with every head of matching EEPROM identity. If none fits, it
// starts a read of the next higher register and returns EC_E_BUSY, so each round settles one
// register until a head fits or no register is left.
EC_T_DWORD CEcBusTopology::IdentifyGroupHead(CEcBusSlave* pBusSlave, CEcSlaveList* pCfgSlaveList, CEcSlave* pCandidate,
                                             CEcSlave** ppResult)
{
    CEcSlave* pNextToTry = EC_NULL;
    EC_T_WORD wNextAdo   = 0;
    for (CEcSlaveList::CNode* pNode = pCfgSlaveList->GetFirstNode(); pNode != EC_NULL; pNode = pNode->pNext) {
        CEcSlave* pHead = pNode->data;
        if ((pHead == EC_NULL) || !pHead->m_bIsGHCGroupHead || (pHead->m_pEniSlave == EC_NULL) ||
            (CheckEEPromContent(pBusSlave, pHead) != EC_E_NOERROR)) {
            continue;
        }
        EC_T_WORD wAdo = pHead->m_pEniSlave->wIdentificationAdo;
        // Heads that use the register just read can be decided now; a wrong value or predecessor
        // rules them out for this round.
        if (wAdo == pBusSlave->m_wIdentificationAdo) {
            if ((pHead->m_pEniSlave->wIdentificationValue != pBusSlave->m_wIdentificationValue) ||
                !PreviousSlaveFits(pBusSlave, pHead)) {
                continue;
            }
            // The value belongs to a head that another bus slave already stands for. That bus
            // slave is kept as the original, which NotifyBusMismatch needs to report the
            // duplicate.
            if (pHead->m_pBusSlave != EC_NULL) {
                EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_INFO, "IdentifyBusSlave() Slave with AutoInc 0x%04X identify as duplicated %d\n",
                          (unsigned)pBusSlave->GetAutoIncAddr(), (EC_T_INT)pHead->m_pBusSlave->m_wStationFixedAddress);
                pBusSlave->m_pCfgSlaveIdentMisMatch = pCandidate;
                pBusSlave->m_pBusSlaveDuplicate     = pHead->m_pBusSlave;
                return EC_E_DUPLICATE;
            }
            *ppResult = pHead;
            return EC_E_NOERROR;
        }
        /* the other registers are tried in ascending order, each above the last one tried */
        if ((wAdo > pBusSlave->m_wIdentificationPrevAdo) && ((pNextToTry == EC_NULL) || (wAdo < wNextAdo))) {
            // With 0x0012 tried last and heads using 0x0134 and 0x0100, the walk ends with 0x0100,
            // and the next round takes 0x0134. As each register must lie above the last one, the
            // rounds come to an end.
            pNextToTry = pHead;
            wNextAdo   = wAdo;
        }
    }
    if (pNextToTry == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_INFO, "IdentifyBusSlave() Identification HC group failed for AutoInc 0x%04X\n",
                  (unsigned)pBusSlave->GetAutoIncAddr());
        // A head noted in an earlier round stays as the mismatch; the candidate is only entered if
        // there is none yet.
        if (pBusSlave->m_pCfgSlaveIdentMisMatch == EC_NULL) {
            pBusSlave->m_pCfgSlaveIdentMisMatch = pCandidate;
        }
        return EC_E_NOTFOUND;
    }
    // Register 0 puts ReadSlaveIdentification back to its first step, and the cleared value cannot
    // be taken for the result of the new read.
    pBusSlave->m_wIdentificationAdo     = 0;
    pBusSlave->m_wIdentificationValue   = 0;
    pBusSlave->m_wIdentificationPrevAdo = wNextAdo;
    pBusSlave->m_pCfgSlaveIdentMisMatch = pNextToTry;
    // The result is not needed here. Once the command is queued, the next IdentifyBusSlave call
    // carries this read on, although it passes its candidate's register, because a non-zero
    // m_wIdentificationAdo alone selects the step.
    ReadSlaveIdentification(pBusSlave, wNextAdo);
    return EC_E_BUSY;
}

// A small state machine, advanced by one step per call, with m_wIdentificationAdo as its state: 0
// is nothing sent, the AL status code register is waiting for the ID answer, the AL status
// register is waiting for the request to be withdrawn, and any other value is a plain register
// read in progress.
EC_T_DWORD CEcBusTopology::ReadSlaveIdentification(CEcBusSlave* pBusSlave, EC_T_WORD wIdentAdo)
{
    // The running timer also marks a read in progress, so only the first call of a read resets the
    // state and sets the time limit.
    if (!m_oIdentifyBusSlaveTimeout.IsStarted()) {
        /* within the check the check's own step counts are used */
        if ((m_eCurState != ecbtsm_checktopo_wait) && (m_eCurChkState != ecbtsmchk_process_wait)) {
            ChkClearCounters();
        }
        pBusSlave->m_wIdentificationAdo = 0;
        m_oIdentifyBusSlaveTimeout.Start(C_dwIdentifyTimeout, &m_pMaster->m_dwMsecCounter);
    }
    // The state bits are sent back with each AL control write, so that the ID request does not ask
    // for a state change. With state bits 0x0002 the request is 0x0022 and its withdrawal 0x0002.
    const EC_T_WORD wAlState  = (EC_T_WORD)(pBusSlave->m_wAlStatus & EcScan::C_wAlStateMask);
    // Sampled before the switch: a command queued in this call cannot count as answered until a
    // later call.
    const EC_T_BOOL bIdle     = (m_dwEcatCmdPending == 0) ? EC_TRUE : EC_FALSE;
    EC_T_BOOL       bComplete = EC_FALSE;
    switch (pBusSlave->m_wIdentificationAdo) {
    case 0:
        // Identification through the AL status code needs a request and its withdrawal; any other
        // register is simply read.
        if (wIdentAdo == C_wAdoAlStatusCode) {
            SendIdentificationCmd(pBusSlave, EC_CMD_TYPE_FPWR, EcScan::C_wAdoAlControl, C_wAlStatusLen,
                                  (EC_T_WORD)(wAlState | C_wAlIdRequest), C_wAdoAlStatusCode);
        } else {
            SendIdentificationCmd(pBusSlave, EC_CMD_TYPE_FPRD, wIdentAdo, C_wAlStatusLen, 0, wIdentAdo);
        }
        break;
    case C_wAdoAlStatusCode:
        if (bIdle) {
            // The set bit shows that the slave has answered, so the request is taken back by
            // writing the plain state. Until then the status is read again and the step stays the
            // same.
            if (pBusSlave->m_wAlStatus & C_wAlIdRequest) {
                SendIdentificationCmd(pBusSlave, EC_CMD_TYPE_FPWR, EcScan::C_wAdoAlControl, C_wAlStatusLen, wAlState,
                                      C_wAdoAlStatus);
            } else {
                SendIdentificationCmd(pBusSlave, EC_CMD_TYPE_FPRD, C_wAdoAlStatus, EcScan::C_wAlStatusReadLen, 0,
                                      C_wAdoAlStatusCode);
            }
        }
        break;
    case C_wAdoAlStatus:
        if (bIdle) {
            // The read is complete only when the slave has dropped the bit too. The state is then
            // set back to the AL status code register, because IdentifyBusSlave compares it with
            // the configured one.
            if (!(pBusSlave->m_wAlStatus & C_wAlIdRequest)) {
                pBusSlave->m_wIdentificationAdo = C_wAdoAlStatusCode;
                bComplete                       = EC_TRUE;
            } else {
                SendIdentificationCmd(pBusSlave, EC_CMD_TYPE_FPRD, C_wAdoAlStatus, C_wAlStatusLen, 0, C_wAdoAlStatus);
            }
        }
        break;
    default:
        // A plain read consists of one command, so it is done when no command is pending.
        bComplete = bIdle;
        break;
    }
    if (bComplete) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "ReadSlaveIdentification(0x%04X) Read 0x%04X from ADO 0x%04X\n",
                  (unsigned)pBusSlave->m_wStationFixedAddress, (unsigned)pBusSlave->m_wIdentificationValue,
                  (unsigned)pBusSlave->m_wIdentificationAdo);
        // Stopping the timer ends this read; the next call would start a new one from register 0.
        m_oIdentifyBusSlaveTimeout.Stop();
        return EC_E_NOERROR;
    }
    // Checked after the completion test, so an answer seen in the same call as the expiry still
    // counts.
    if (!m_oIdentifyBusSlaveTimeout.IsElapsed()) {
        return EC_E_BUSY;
    }
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "ReadSlaveIdentification(0x%04X) Timeout\n",
              (unsigned)pBusSlave->m_wStationFixedAddress);
    m_oIdentifyBusSlaveTimeout.Stop();
    // Register and value are cleared so that a half-finished read cannot match a configured
    // identification later.
    pBusSlave->m_wIdentificationAdo   = 0;
    pBusSlave->m_wIdentificationValue = 0;
    return EC_E_TIMEOUT;
}

EC_T_VOID CEcBusTopology::SendIdentificationCmd(CEcBusSlave* pBusSlave, EC_T_BYTE byCmd, EC_T_WORD wAdo, EC_T_WORD wLen,
                                                EC_T_WORD wValue, EC_T_WORD wNextAdo)
{
    // Sized for the longest of the commands sent here; for reads the value is 0 and the buffer
    // only fills the datagram.
    EC_T_BYTE abyData[EcScan::C_wAlStatusReadLen] = {0};
    EcSetWord(abyData, wValue);
    if (EcScan::QueueCounted(*this, INVOKE_ID_SB_IDENTIFICATION, byCmd, pBusSlave->m_wStationFixedAddress, wAdo, wLen,
                             abyData) != EC_E_NOERROR) {
        /* not sent: the same step is tried again at the next call */
        return;
    }
    // The step advances only once the command is queued. wNextAdo is the state to wait in, which
    // need not be the register addressed: the ID request goes to AL control but waits in the AL
    // status code step.
    pBusSlave->m_wIdentificationAdo = wNextAdo;
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "ReadSlaveIdentification(0x%04X) Send %s 0x%04X\n",
              (unsigned)pBusSlave->m_wStationFixedAddress, (byCmd == EC_CMD_TYPE_FPWR) ? "FPWR" : "FPRD", (unsigned)wAdo);
}

/* ---- resynchronisation ------------------------------------------------------------------------- */

EC_T_DWORD CEcBusTopology::StartTopologyDetectionResync(CEcBusSlave* pBusSlave)
{
    // Two positions are kept: m_pScanBusSlaveCur moves during the search, while m_pResyncBusSlave
    // stays on the slave where it began and is where later attempts return to.
    m_pScanBusSlaveCur           = pBusSlave;
    m_pResyncBusSlave            = pBusSlave;
    m_pResyncHcGroupIncomplete   = EC_NULL;
    m_dwResyncCfgSlaveStartIdx   = 0;
    m_dwResyncCfgSlavesCnt       = 0;
    m_dwResyncCfgSlavesProcessed = 0;
    m_bResyncMatched             = EC_FALSE;
    m_eResyncState               = C_byResyncHeads;
    /* the chain of entered groups has at most one link per group */
    EC_T_HOTCONNECT_GROUP* pGroup = m_pScanHCGroupCur;
    for (EC_T_DWORD dwStep = 0; (pGroup != EC_NULL) && (dwStep < m_pMaster->m_oHotConnect.m_dwHotConGroupListLen);
         dwStep++, pGroup = pGroup->pPrevGroup) {
        for (EC_T_DWORD dwIdx = 0; dwIdx < pGroup->dwGrpMembers; dwIdx++) {
            const CEcSlave* pMember = pGroup->ppGroupMembers[dwIdx];
            // Groups are searched from the one entered last, members from the front, and the first
            // member not present decides where to begin.
            if ((pMember != EC_NULL) && (pMember->m_ePresenceOnBus != ePRESENT)) {
                m_pResyncHcGroupIncomplete = pGroup;
                m_dwResyncCfgSlaveStartIdx = dwIdx;
                // The count is the size of the whole group, not of its missing part. In a group of
                // 5 with members 0 and 1 present, the start is 2 and the count 5, which leaves
                // members 2, 3 and 4.
                m_dwResyncCfgSlavesCnt     = pGroup->dwGrpMembers;
                m_eResyncState             = C_byResyncGroup;
                return EC_E_BUSY;
            }
        }
    }
    return EC_E_BUSY;
}

// Finds the bus slave at which the group's next member is expected. It must be called after the
// current member's candidate is stored and before the processed count is raised, since it looks
// from the current member to the one after it.
CEcBusSlave* CEcBusTopology::GetNextBusSlaveToCheckForResync()
{
    const EC_T_HOTCONNECT_GROUP* pGroup = m_pResyncHcGroupIncomplete;
    EC_T_DWORD                   dwIdx  = m_dwResyncCfgSlaveStartIdx + m_dwResyncCfgSlavesProcessed;
    // With start 2, count 5 and 2 processed the current member is 4, the last one, and there is no
    // next.
    if ((pGroup == EC_NULL) || (dwIdx + 1 >= m_dwResyncCfgSlavesCnt)) {
        return EC_NULL;
    }
    const CEcSlave* pNext = pGroup->ppGroupMembers[dwIdx + 1];
    if ((pNext == EC_NULL) || (pNext->m_pEniSlave == EC_NULL) || (pNext->m_pEniSlave->wNumPreviousPorts == 0)) {
        return EC_NULL;
    }
    const EC_T_SLAVE_PORT_DESC& oPrev  = pNext->m_pEniSlave->aoPreviousPort[0];
    // With the excluded flag the configuration names no port; the predecessor is then the current
    // member and the next bus slave in line is taken.
    const EC_T_BOOL             bNoPort = (oPrev.wPortNumber & EC_CFG_PORT_EXCLUDED_FLAG) ? EC_TRUE : EC_FALSE;
    const CEcSlave* pPrevCfg = bNoPort ? pGroup->ppGroupMembers[dwIdx] : m_pMaster->GetSlaveByCfgFixedAddr(oPrev.wSlaveAddress);
    if (pPrevCfg == EC_NULL) {
        return EC_NULL;
    }
    // A member matched by EEPROM alone is not paired during the walk, so its candidate stands in
    // for the missing link.
    const CEcBusSlave* pPrevBus = (pPrevCfg->m_pBusSlave != EC_NULL) ? pPrevCfg->m_pBusSlave : pPrevCfg->m_pBusSlaveCandidate;
    if (pPrevBus == EC_NULL) {
        return EC_NULL;
    }
    if (bNoPort) {
        return pPrevBus->m_pNext;
    }
    /* a port number the slave cannot have names no neighbour */
    return (oPrev.wPortNumber < EC_BS_NUM_PORTS) ? pPrevBus->m_apBusSlaveChildren[oPrev.wPortNumber] : EC_NULL;
}

// Runs the states in the order group, heads, group on the rest. A failed stage sets the next state
// and falls through to it within the same call; EC_E_BUSY leaves the state as it is for the next
// call.
EC_T_DWORD CEcBusTopology::DoTopologyDetectionResync()
{
    // The cursor has reached a slave that already has its partner: the position is known again,
    // and the normal detection goes on behind it.
    if ((m_pScanBusSlaveCur != EC_NULL) && (m_pScanBusSlaveCur->m_pCfgSlave != EC_NULL)) {
        m_pScanBusSlaveCur = m_pScanBusSlaveCur->m_pNext;
        m_eResyncState     = C_byResyncIdle;
        return EC_E_NOERROR;
    }
    if (m_eResyncState == C_byResyncGroup) {
        EC_T_DWORD dwRes = ResyncGroup();
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        if (m_eResyncState == C_byResyncIdle) {
            return EC_E_NOERROR;
        }
    }
    if (m_eResyncState == C_byResyncHeads) {
        EC_T_DWORD dwRes = ResyncHeads();
        if ((dwRes != EC_E_NOERROR) || (m_eResyncState == C_byResyncIdle)) {
            return dwRes;
        }
    }
    EC_T_DWORD dwRes = ResyncGroupOnRest();
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // Whatever this last stage achieved, the detection goes on behind the slave where the
    // resynchronisation began, so that slave is not tried again and the walk cannot get stuck on
    // it.
    m_pScanBusSlaveCur = m_pResyncBusSlave->m_pNext;
    m_eResyncState     = C_byResyncIdle;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcBusTopology::IdentifyMember(CEcBusSlave* pBusSlave, CEcSlave* pMember)
{
    // The one node of this list is reused for each member, which lets IdentifyBusSlave apply its
    // usual rules to a single candidate. The list must therefore already contain a node.
    m_oSingleSlaveListCur.GetFirstNode()->data = pMember;
    CEcSlave*  pCfgSlave = EC_NULL;
    EC_T_DWORD dwRes     = IdentifyBusSlave(pBusSlave, &m_oSingleSlaveListCur, &pCfgSlave);
    // Only a member with a configured identification is paired here. A match by EEPROM alone is
    // too weak while the rest of the group is unchecked; the caller keeps it as a candidate.
    if ((dwRes == EC_E_NOERROR) && pMember->GetIdentification(EC_NULL, EC_NULL)) {
        LinkSlaveDescriptors(pBusSlave, pMember);
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "DoTopologyDetectionResync() Slave with AutoInc 0x%04X identified as %d\n",
                  (unsigned)pBusSlave->GetAutoIncAddr(), (EC_T_INT)pMember->GetCfgFixedAddr());
    }
    return dwRes;
}

EC_T_VOID CEcBusTopology::PairResyncStart()
{
    CEcSlave* pFirst = m_pResyncHcGroupIncomplete->ppGroupMembers[m_dwResyncCfgSlaveStartIdx];
    // Called when the walk has reached the end of the group. Only the start member is paired here
    // if it still lacks a partner; the normal detection then has an identified slave to derive the
    // followers from.
    if ((pFirst != EC_NULL) && (pFirst->m_pBusSlave == EC_NULL)) {
        LinkSlaveDescriptors(m_pResyncBusSlave, pFirst);
    }
}

EC_T_DWORD CEcBusTopology::ResyncGroup()
{
    EC_T_HOTCONNECT_GROUP* pGroup = m_pResyncHcGroupIncomplete;
    EC_T_BOOL              bEarly = EC_FALSE;
    // Moves through members and bus slaves together. The index and the cursor are members of the
    // class, so a walk interrupted by EC_E_BUSY resumes with the same pair.
    while (!bEarly && (m_dwResyncCfgSlaveStartIdx + m_dwResyncCfgSlavesProcessed < m_dwResyncCfgSlavesCnt)) {
        CEcSlave*    pMember = pGroup->ppGroupMembers[m_dwResyncCfgSlaveStartIdx + m_dwResyncCfgSlavesProcessed];
        CEcBusSlave* pCur    = m_pScanBusSlaveCur;
        // A member already paired needs no check but still advances the walk, as its position
        // leads to the next one.
        if ((pMember != EC_NULL) && (pMember->m_pBusSlave == EC_NULL)) {
            if (pCur == EC_NULL) {
                bEarly = EC_TRUE;
                break;
            }
            EC_T_DWORD dwRes = IdentifyMember(pCur, pMember);
            if (dwRes == EC_E_BUSY) {
                return dwRes;
            }
            if (dwRes != EC_E_NOERROR) {
                bEarly = EC_TRUE;
                break;
            }
        }
        if (pMember != EC_NULL) {
            pMember->m_pBusSlaveCandidate = pCur;
        }
        m_pScanBusSlaveCur = GetNextBusSlaveToCheckForResync();
        m_dwResyncCfgSlavesProcessed++;
    }
    if (!bEarly) {
        PairResyncStart();
        // The slaves behind the start are visited again by the normal detection, which skips those
        // paired and identifies the others from their parents.
        m_pScanBusSlaveCur = m_pResyncBusSlave->m_pNext;
        m_eResyncState     = C_byResyncIdle;
        return EC_E_NOERROR;
    }
    // One member did not fit or had no bus slave left: the cursor goes back to the start and the
    // search for group heads follows.
    m_pScanBusSlaveCur = m_pResyncBusSlave;
    m_eResyncState     = C_byResyncHeads;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcBusTopology::ResyncHeads()
{
    for (; m_pScanBusSlaveCur != EC_NULL; m_pScanBusSlaveCur = m_pScanBusSlaveCur->m_pNext) {
        CEcBusSlave* pBusSlave = m_pScanBusSlaveCur;
        if (pBusSlave->m_pCfgSlave != EC_NULL) {
            continue;
        }
        CEcSlave*  pCfgSlave = EC_NULL;
        EC_T_DWORD dwRes     = IdentifyBusSlave(pBusSlave, &m_oHCSlavesList, &pCfgSlave);
        if (dwRes == EC_E_BUSY) {
            return dwRes;
        }
        // A slave that is no head is passed over; the first head found ends the search.
        if (dwRes != EC_E_NOERROR) {
            continue;
        }
        LinkSlaveDescriptors(pBusSlave, pCfgSlave);
        // Without an incomplete group the head is a sufficient new starting point, and the normal
        // detection continues directly behind it.
        if (m_pResyncHcGroupIncomplete == EC_NULL) {
            m_pScanBusSlaveCur = pBusSlave->m_pNext;
            m_eResyncState     = C_byResyncIdle;
            return EC_E_NOERROR;
        }
        break;
    }
    if (m_pResyncHcGroupIncomplete == EC_NULL) {
        m_pScanBusSlaveCur = m_pResyncBusSlave->m_pNext;
        m_eResyncState     = C_byResyncIdle;
        return EC_E_NOERROR;
    }
    /* the incomplete group on the bus slaves from where the resynchronisation started */
    EC_T_DWORD dwRemaining = m_dwBusSlaves - m_pResyncBusSlave->m_dwBusIndex;
    // With 10 bus slaves and a start at index 7, 3 slaves remain. A group of 5 cannot fit as a
    // whole, so the walk starts at member 5 - 3 = 2 and tries only the last three.
    if (dwRemaining < m_dwResyncCfgSlavesCnt) {
        m_dwResyncCfgSlaveStartIdx   = m_dwResyncCfgSlavesCnt - dwRemaining;
        m_dwResyncCfgSlavesProcessed = 0;
    }
    m_pScanBusSlaveCur = m_pResyncBusSlave;
    m_bResyncMatched   = EC_FALSE;
    m_eResyncState     = C_byResyncGroupOnRest;
    return EC_E_NOERROR;
}

// Has two phases. Until the first match the bus slave stays fixed and the members are tried on it
// in turn; after that members and bus slaves advance together, and the first failure ends the
// walk.
EC_T_DWORD CEcBusTopology::ResyncGroupOnRest()
{
    EC_T_HOTCONNECT_GROUP* pGroup = m_pResyncHcGroupIncomplete;
    while (m_dwResyncCfgSlaveStartIdx + m_dwResyncCfgSlavesProcessed < m_dwResyncCfgSlavesCnt) {
        CEcSlave*    pMember = pGroup->ppGroupMembers[m_dwResyncCfgSlaveStartIdx + m_dwResyncCfgSlavesProcessed];
        CEcBusSlave* pCur    = m_pScanBusSlaveCur;
        EC_T_DWORD   dwRes   = EC_E_NOTFOUND;
        if ((pMember != EC_NULL) && (pMember->m_pBusSlave != EC_NULL)) {
            dwRes = EC_E_NOERROR;
        } else if ((pMember != EC_NULL) && (pCur != EC_NULL)) {
            dwRes = IdentifyMember(pCur, pMember);
        }
        if (dwRes == EC_E_BUSY) {
            return dwRes;
        }
        if (dwRes != EC_E_NOERROR) {
            // Ending without a full match is no error to the caller: EC_E_NOERROR lets it close
            // the resynchronisation and move on.
            if (m_bResyncMatched || (pCur == EC_NULL)) {
                return EC_E_NOERROR;
            }
            m_dwResyncCfgSlavesProcessed++;
            continue;
        }
        // The first match becomes the new start. With start 2 and one member passed over, the
        // start becomes 3 and the processed count 0, so PairResyncStart pairs the member that
        // matched and not the one tried first.
        if (!m_bResyncMatched) {
            m_bResyncMatched = EC_TRUE;
            m_dwResyncCfgSlaveStartIdx += m_dwResyncCfgSlavesProcessed;
            m_dwResyncCfgSlavesProcessed = 0;
        }
        // Stored before the next bus slave is looked up, which may need it to find the way
        // onwards.
        pMember->m_pBusSlaveCandidate = pCur;
        m_pScanBusSlaveCur            = GetNextBusSlaveToCheckForResync();
        m_dwResyncCfgSlavesProcessed++;
    }
    if (m_bResyncMatched) {
        PairResyncStart();
    }
    return EC_E_NOERROR;
}

/* ---- pairing and the object dictionary's scan list ------------------------------------------------ */

EC_T_VOID CEcBusTopology::LinkSlaveDescriptors(CEcBusSlave* pBusSlave, CEcSlave* pCfgSlave)
{
    // Nothing is done if both sides already point to each other; if only one does, the link is set
    // again.
    if ((pBusSlave->m_pCfgSlave == pCfgSlave) && ((pCfgSlave == EC_NULL) || (pCfgSlave->m_pBusSlave == pBusSlave))) {
        return;
    }
    pBusSlave->m_pCfgSlave = pCfgSlave;
    if (pCfgSlave == EC_NULL) {
        return;
    }
    // A port descriptor of 0 is replaced by the configured physics, and the port settings are then
    // taken anew from the DL status.
    if (pBusSlave->m_byPortDescriptor == 0) {
        pBusSlave->SetPortDescriptor(pCfgSlave->GetPhysicsDesc());
        pBusSlave->SetPortSetting(pBusSlave->m_wDlStatus);
    }
    // Written before the link: the release store that follows makes this address visible to a
    // thread that reads the new link with acquire order.
    EcWordStoreRelaxed(&pCfgSlave->m_wAutoIncAddr, pBusSlave->GetAutoIncAddr());
    /* API threads read the link (under the bus-slave list lock, which relinking and releasing hold) */
    __atomic_store_n(&pCfgSlave->m_pBusSlave, pBusSlave, __ATOMIC_RELEASE);
    pCfgSlave->m_bDeviceEmulation = (pBusSlave->m_wFlagField & EC_BSFLAG_DEVICE_EMULATION) ? EC_TRUE : EC_FALSE;
    pCfgSlave->SetSlavePresence(EC_TRUE);
}

EC_T_VOID CEcBusTopology::StorePresentSlave(CEcBusSlave* pBusSlave, EC_T_DWORD dwODIdx)
{
    CEcSlave* pCfgSlave = pBusSlave->m_pCfgSlave;
    EC_T_WORD wProtocols =
        ((pCfgSlave != EC_NULL) && pCfgSlave->HasMailBox()) ? CfgMbxProtocols(pCfgSlave) : pBusSlave->m_wMbxSupportedProtocols;
    /* a scan with a configuration reads the identity only: the slave's protocols are then those configured */
    if (pBusSlave->m_wMbxSupportedProtocols == 0) {
        // Filled in only while it is 0, so protocols read from the slave itself are kept.
        EcWordStoreRelaxed(&pBusSlave->m_wMbxSupportedProtocols, wProtocols); /* API threads read it */
    }
    m_pMaster->SDOAddSlave(dwODIdx, pBusSlave->m_dwVendorId, pBusSlave->m_dwProductCode, pBusSlave->m_dwRevisionNumber,
                           pBusSlave->m_dwSerialNumber, wProtocols, pBusSlave->GetAutoIncAddr(),
                           pBusSlave->m_wStationFixedAddress, pBusSlave->m_wStationAliasAddress, pBusSlave->GetPortState(),
                           (pBusSlave->m_wFeaturesSupported & C_wFeatureDc) ? EC_TRUE : EC_FALSE,
                           (pBusSlave->m_wFeaturesSupported & C_wFeatureDc64) ? EC_TRUE : EC_FALSE,
                           pBusSlave->m_dwScanStatus, pBusSlave->m_bySupportedFmmuEntities,
                           pBusSlave->m_bySupportedSyncManchannels, pBusSlave->m_byRAMSize, pBusSlave->m_byPortDescriptor,
                           pBusSlave->m_byType, pCfgSlave);
    m_pMaster->SDOAddConnectedSlave(pBusSlave);
}

EC_T_VOID CEcBusTopology::StoreAbsentSlave(CEcSlave* pCfgSlave, EC_T_DWORD dwODIdx)
{
    const EC_T_ENI_SLAVE* pEni = pCfgSlave->m_pEniSlave;
    // The whole entry of an absent slave comes from its ENI data; without it no entry is made.
    if (pEni == EC_NULL) {
        return;
    }
    // What only a connected slave can report, such as port state, DC support, FMMU and sync
    // manager counts, is entered as 0 or false, and the scan status tells that the slave is
    // missing.
    m_pMaster->SDOAddSlave(dwODIdx, pEni->dwVendorId, pEni->dwProductCode, pEni->dwRevisionNumber, pEni->dwSerialNumber,
                           CfgMbxProtocols(pCfgSlave), pCfgSlave->m_wAutoIncAddr, pEni->wPhysAddr, pCfgSlave->m_wFixedAddr,
                           0, EC_FALSE, EC_FALSE, EC_E_SLAVE_NOT_PRESENT, 0, 0, 0, pCfgSlave->GetPhysicsDesc(), 0, pCfgSlave);
}
