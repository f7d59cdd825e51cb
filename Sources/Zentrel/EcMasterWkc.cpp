/*
 * CZentrel: working-counter bookkeeping of the cyclic datagrams, the
 * diagnosis bits of datagrams and master sync units, lost frames, the
 * automatic expected working counters and the working-counter error report.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcBusSlave.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcSlave.h"

namespace {

const EC_T_WORD C_wStateOp          = 8;
const EC_T_WORD C_wStateNibble      = 0x000F;
const EC_T_WORD C_wStateErrorFlag   = 0x0010;
/* a working counter with a slave's increment added, or taken out: never below 0, a wrapped count would be an
 * expectation no bus can meet */
EC_T_WORD StepWkc(EC_T_WORD wWkc, EC_T_WORD wInc, EC_T_BOOL bAdd)
{
    if (bAdd) {
        return (EC_T_WORD)(wWkc + wInc);
    }
    return (wWkc > wInc) ? (EC_T_WORD)(wWkc - wInc) : (EC_T_WORD)0;
}

/* a sync unit's diagnosis bit not allocated yet */
const EC_T_WORD C_wMsuBitUnassigned = 0xFFFF;

/* what happened to one datagram of a master sync unit */
typedef enum
{
    eMsuCmdValid,
    eMsuCmdInvalid,
    eMsuCmdLost
} EMsuCmdEvent;

/* one direction of the unit; wBit 0: the datagram did not join the unit for that direction */
EC_T_VOID MsuDirUpdate(EC_T_BYTE* pbyImage, EC_T_INT nSize, EC_T_WORD wBit, EC_T_WORD* pwPending, EC_T_WORD* pwInvalid,
                       EMsuCmdEvent eEvent)
{
    if (wBit == 0) {
        return;
    }
    if (eEvent == eMsuCmdLost) {
        *pwPending = 0;
        EcDiagBitSet(pbyImage, nSize, wBit, EC_TRUE);
        return;
    }
    (*pwPending)--;
    if (eEvent == eMsuCmdInvalid) {
        EcDiagBitSet(pbyImage, nSize, wBit, EC_TRUE);
    } else if (--(*pwInvalid) == 0) {
        /* the last datagram of the unit sent this cycle came back valid */
        EcDiagBitSet(pbyImage, nSize, wBit, EC_FALSE);
    }
}

EC_T_VOID MsuUpdate(EC_T_BYTE* pbyImage, EC_T_INT nSize, const EcCycCmdConfigDesc* pCmd, EC_T_MSU_MGMT_DESC* pMsu,
                    EMsuCmdEvent eEvent)
{
    MsuDirUpdate(pbyImage, nSize, pCmd->wMsuWkcStateDiagOffsIn, &pMsu->wPendingCmdsIn, &pMsu->wInvalidCmdsIn, eEvent);
    MsuDirUpdate(pbyImage, nSize, pCmd->wMsuWkcStateDiagOffsOut, &pMsu->wPendingCmdsOut, &pMsu->wInvalidCmdsOut, eEvent);
}

/* the unit's bytes [bit offset / 8, + (bit size + 7) / 8) overlap the datagram's [offset, + size) */
EC_T_BOOL MsuRangeOverlaps(EC_T_DWORD dwUnitBitOffs, EC_T_DWORD dwUnitBitSize, EC_T_DWORD dwOffs, EC_T_DWORD dwSize)
{
    EC_T_UINT64 qwUnitStart = dwUnitBitOffs / 8u;
    EC_T_UINT64 qwUnitEnd   = qwUnitStart + ((EC_T_UINT64)dwUnitBitSize + 7u) / 8u;
    return (qwUnitEnd > qwUnitStart) && (dwSize != 0) && (dwOffs < qwUnitEnd) &&
           (qwUnitStart < (EC_T_UINT64)dwOffs + dwSize);
}

/* a state's name by its low four bits, NULL when they name none */
const EC_T_CHAR* StateNibbleName(EC_T_WORD wState)
{
    switch (wState & C_wStateNibble) {
    case 1:  return "INIT";
    case 2:  return "PRE OPERATIONAL";
    case 3:  return "BOOTSTRAP";
    case 4:  return "SAFE OPERATIONAL";
    case 8:  return "OPERATIONAL";
    default: return EC_NULL;
    }
}

const EC_T_CHAR* CurStateName(const CEcSlave* pSlave)
{
    if (pSlave->m_pBusSlave == EC_NULL) {
        return "UNKNOWN";
    }
    const EC_T_CHAR* szName = StateNibbleName(pSlave->m_pBusSlave->m_wAlStatus);
    return (szName != EC_NULL) ? szName : "INVALID STATE VALUE!!!";
}

const EC_T_CHAR* ReqStateName(EC_T_WORD wState)
{
    if (wState == DEVICE_STATE_UNKNOWN) {
        return "UNKNOWN";
    }
    const EC_T_CHAR* szName = StateNibbleName(wState);
    if (szName != EC_NULL) {
        return szName;
    }
    return (wState & C_wStateErrorFlag) ? "ERROR" : "INVALID STATE VALUE!!!";
}

/* the datagram is sent in the requested state (an unknown state is none) */
EC_T_BOOL IsStateInMask(EC_T_WORD wState, EC_T_WORD wMask)
{
    return (wState != DEVICE_STATE_UNKNOWN) && ((wState & wMask) != 0);
}

} // namespace

EC_T_VOID CZentrel::JoinMasterSyncUnits(EcCycCmdConfigDesc* pCmd, EC_T_WORD* pwDiagBit)
{
    pCmd->wMsuWkcStateDiagOffsIn  = 0;
    pCmd->wMsuWkcStateDiagOffsOut = 0;
    for (EC_T_WORD i = 0; i < m_wNumMsuMgmtDesc; i++) {
        /* the unit record is packed: its members are read and written by name */
        EC_T_MSU_INFO* pInfo = m_aMsuMgmtDesc[i].pMsuInfo;
        if (pCmd->bCopyInputs &&
            MsuRangeOverlaps(pInfo->dwBitOffsIn, pInfo->dwBitSizeIn, pCmd->dwInOffset, pCmd->dwInImageSize)) {
            if (pInfo->wWkcStateDiagOffsIn == C_wMsuBitUnassigned) {
                pInfo->wWkcStateDiagOffsIn = (*pwDiagBit)++;
            }
            pCmd->wMsuIdx                = i;
            pCmd->wMsuWkcStateDiagOffsIn = pInfo->wWkcStateDiagOffsIn;
        }
        if (pCmd->bCopyOutputs &&
            MsuRangeOverlaps(pInfo->dwBitOffsOut, pInfo->dwBitSizeOut, pCmd->dwOutOffset, pCmd->dwOutImageSize)) {
            if (pInfo->wWkcStateDiagOffsOut == C_wMsuBitUnassigned) {
                pInfo->wWkcStateDiagOffsOut = (*pwDiagBit)++;
            }
            pCmd->wMsuIdx                 = i;
            pCmd->wMsuWkcStateDiagOffsOut = pInfo->wWkcStateDiagOffsOut;
        }
    }
}

EC_T_VOID CZentrel::WkcStateSend(EcCycCmdConfigDesc* pCmd)
{
    /* most datagrams belong to no sync unit: one compare for them */
    if ((pCmd->wMsuIdx == C_wNoMsu) || !pCmd->bActive || !pCmd->bCheckWkc) {
        return;
    }
    EC_T_MSU_MGMT_DESC* pMsu = &m_aMsuMgmtDesc[pCmd->wMsuIdx];
    if (pCmd->wMsuWkcStateDiagOffsIn != 0) {
        pMsu->wInvalidCmdsIn = ++pMsu->wPendingCmdsIn;
    }
    if (pCmd->wMsuWkcStateDiagOffsOut != 0) {
        pMsu->wInvalidCmdsOut = ++pMsu->wPendingCmdsOut;
    }
}

EC_T_VOID CZentrel::MsuStateProcess(EcCycCmdConfigDesc* pCmd, EC_T_BOOL bValid)
{
    MsuUpdate(m_pbyDiagnosisImage, m_nDiagnosisImageSize, pCmd, &m_aMsuMgmtDesc[pCmd->wMsuIdx],
              bValid ? eMsuCmdValid : eMsuCmdInvalid);
}

EC_T_VOID CZentrel::WkcStateFrameLoss(EcCycCmdConfigDesc* pCmd)
{
    if (!pCmd->bActive || !pCmd->bCheckWkc) {
        return;
    }
    EcDiagBitSet(m_pbyDiagnosisImage, m_nDiagnosisImageSize, pCmd->wWkcStateDiagOffs, EC_TRUE);
    if (pCmd->wMsuIdx != C_wNoMsu) {
        MsuUpdate(m_pbyDiagnosisImage, m_nDiagnosisImageSize, pCmd, &m_aMsuMgmtDesc[pCmd->wMsuIdx], eMsuCmdLost);
    }
}

EC_T_BOOL CZentrel::AreCycFramesProcessed(EC_T_DWORD dwEntry)
{
    EC_T_BOOL bAll = EC_TRUE;
    for (EC_T_DWORD e = 0; e < m_dwNumCycConfigEntries; e++) {
        CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[e];
        if (((dwEntry != EC_PD_BASE_ALL_ENTRIES) && (e != dwEntry)) ||
            (pEntry->wFramesMonitoringProcCnt >= pEntry->wFramesMonitoringSndCnt)) {
            continue;
        }
        bAll = EC_FALSE;
        for (EC_T_WORD f = 0; f < pEntry->wNumFrames; f++) {
            EcCycFrameDesc* pFrame = pEntry->apEcCycFrameDesc[f];
            if (!pFrame->bIsPending) {
                continue;
            }
            pFrame->bIsPending = EC_FALSE;
            for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
                WkcStateFrameLoss(pFrame->apCycCmd[i]);
            }
        }
    }
    return bAll;
}

/* ---- automatic expected working counters ----------------------------------------------------- */

EC_T_VOID CZentrel::RecalculateCycCmdWkc(CEcSlave* pSlave, EC_T_WORD wReqState)
{
    if (!m_FeatureField.bAutoAdjustCycCmdWkc || (pSlave == EC_NULL)) {
        return;
    }
    EC_T_BOOL bPresent = (pSlave->m_ePresenceOnBus == ePRESENT) ? EC_TRUE : EC_FALSE;
    for (EC_T_DWORD i = 0; i < pSlave->m_dwNumCycCmdWkc; i++) {
        EC_T_CYC_CMD_WKC_DESC_ENTRY* pEntry = &pSlave->m_aCycCmdWkcList[i];
        EcCycCmdConfigDesc*          pCmd   = pEntry->pCycCmdCfgDesc;
        const EC_T_CHAR*             szDir  = EC_NULL;
        if (bPresent && IsStateInMask(wReqState, pCmd->wConfOpStatesMask)) {
            if (!pEntry->bActive) {
                EC_T_WORD wWkc = (pCmd->wExpectedWkc == C_wWkcUnchecked) ? (EC_T_WORD)0 : pCmd->wExpectedWkc;
                if (wWkc != pCmd->wConfiguredWkc) {
                    wWkc = (EC_T_WORD)(wWkc + pEntry->wWkcIncrement);
                }
                pCmd->wExpectedWkc = wWkc;
                pEntry->bActive    = EC_TRUE;
                szDir              = "Inc";
            }
        } else if (pEntry->bActive) {
            if ((pCmd->wExpectedWkc != 0) && (pCmd->wExpectedWkc != C_wWkcUnchecked)) {
                pCmd->wExpectedWkc = StepWkc(pCmd->wExpectedWkc, pEntry->wWkcIncrement, EC_FALSE);
            }
            pEntry->bActive = EC_FALSE;
            szDir           = "Dec";
        }
        if (szDir != EC_NULL) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_VERBOSE, "CZentrel::RecalculateCycCmdWkc() %s: %s WKC %d, Device state %s -> %s",
                      pSlave->GetName(), szDir, (EC_T_INT)pEntry->wWkcIncrement, CurStateName(pSlave),
                      ReqStateName(wReqState));
        }
        if ((pCmd->wExpectedWkc == 0) && !bPresent) {
            pCmd->wExpectedWkc = C_wWkcUnchecked; /* nothing to check */
        }
    }
}

EC_T_VOID CZentrel::AdjustCycCmdWkcForSlave(const CEcSlave* pSlave, EC_T_BOOL bJoins)
{
    for (EC_T_DWORD e = 0; e < m_dwNumCycConfigEntries; e++) {
        const CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[e];
        for (EC_T_WORD i = 0; i < pEntry->wTotalNumCmds; i++) {
            EcCycCmdConfigDesc* pCmd = pEntry->apEcAllCycCmdConfigDesc[i];
            const EC_T_WORD     wInc = GetCycCmdWkcIncrementJoining(pSlave, pCmd);
            if (wInc == 0) {
                continue;
            }
            if (IsCycCmdWkcCountedPerSlave(pCmd)) {
                m_oHotConnect.AdjustMandatoryShare(pCmd, wInc, bJoins);
            }
            if (!pCmd->bCheckWkc) {
                continue;
            }
            /* the configuration counts the slave from now on, or no longer: the automatic adjustment adds up to it */
            pCmd->wConfiguredWkc = StepWkc(pCmd->wConfiguredWkc, wInc, bJoins);
            /* a share the automatic adjustment took out when the slave left or fell below the command's states is
             * out already */
            if ((pCmd->wExpectedWkc != C_wWkcUnchecked) && (bJoins || IsCycCmdWkcShareAdded(pSlave, pCmd))) {
                pCmd->wExpectedWkc = StepWkc(pCmd->wExpectedWkc, wInc, bJoins);
            }
        }
    }
}

/* ---- working-counter error report ------------------------------------------------------------ */

EC_T_BOOL CZentrel::IsCycCmdWkcErrorReportable(const EcCycCmdConfigDesc* pCmd) const
{
    /* outputs are written only in OP: an LWR short of its slaves below OP is expected */
    /* the job task's own word: no ordering needed */
    const EC_T_WORD wCur  = m_wCurMasterDeviceState.load(std::memory_order_relaxed);
    const EC_T_BOOL bInOp = (wCur != DEVICE_STATE_UNKNOWN) && (EC_MIN(m_wReqMasterDeviceState, wCur) == C_wStateOp);
    if ((EcCmdHdrGetCmd(&pCmd->EcCmdHeader) == EC_CMD_TYPE_LWR) && !bInOp) {
        return EC_FALSE;
    }
    if ((wCur != m_wCycFramesDeviceState) || pCmd->bReadAlStatus ||
        !m_bStateMachIsStable.load(std::memory_order_relaxed)) {
        return EC_FALSE;
    }
    /* Hot connect is not built yet: the topology's change detector and the
     * hot-connect machine that would clear such a datagram are missing, so a
     * datagram under hot-connect influence is not reported. */
    return pCmd->bIsHcSlaveInfluence ? EC_FALSE : EC_TRUE;
}

EC_T_VOID CZentrel::NotifyCycCmdWkcError(const EcCycCmdConfigDesc* pCmd)
{
    if (!NotifyMaskSet(EC_NOTIFYMASK_CYCCMD_WKC_ERROR) || (m_dwCycCmdWkcErrorNotifyMaskedCnt != 0)) {
        return;
    }
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    EC_T_ERROR_NOTIFICATION_DESC* pErr = &pSlot->uNotification.ErrorNotification;
    EC_T_WKCERR_DESC*             pWkc = &pErr->desc.WkcErrDesc;
    pErr->dwNotifyErrorCode = EC_NOTIFY_CYCCMD_WKC_ERROR;
    memset(pWkc, 0, sizeof(*pWkc)); /* a cyclic datagram belongs to no single slave */
    pWkc->byCmd   = EcCmdHdrGetCmd(&pCmd->EcCmdHeader);
    pWkc->dwAddr  = EcCmdHdrGetAddr(&pCmd->EcCmdHeader);
    pWkc->wWkcSet = pCmd->wExpectedWkc;
    pWkc->wWkcAct = pCmd->wLastWkc;
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_CYCCMD_WKC_ERROR (%d, 0x%x, %d, %d)\n", (EC_T_INT)pWkc->byCmd,
              pWkc->dwAddr, (EC_T_INT)pWkc->wWkcAct, (EC_T_INT)pWkc->wWkcSet);
    NotifyAndFree(EC_NOTIFY_CYCCMD_WKC_ERROR, pSlot, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_WKCERR_DESC));
}
