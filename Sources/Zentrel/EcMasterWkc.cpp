/*
 * CZentrel: working-counter bookkeeping of the cyclic datagrams, the
 * diagnosis bits, lost frames and the working-counter error report.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcError.h"
#include "EcLog.h"

namespace {

const EC_T_WORD C_wStateOp = 8;

EC_T_VOID SetDiagBit(EC_T_BYTE* pbyImage, EC_T_INT nSize, EC_T_WORD wBit, EC_T_BOOL bSet)
{
    if ((pbyImage == EC_NULL) || ((EC_T_INT)(wBit / 8u) >= nSize)) {
        return;
    }
    EC_T_BYTE byMask = (EC_T_BYTE)(1u << (wBit & 7));
    pbyImage[wBit / 8u] = bSet ? (EC_T_BYTE)(pbyImage[wBit / 8u] | byMask) : (EC_T_BYTE)(pbyImage[wBit / 8u] & ~byMask);
}

} // namespace

EC_T_VOID CZentrel::WkcStateSend(EcCycCmdConfigDesc* pCmd)
{
    /* per sync-unit counting comes with the master sync units */
    EC_UNREFPARM(pCmd);
}

EC_T_BOOL CZentrel::WkcStateProcess(EcCycCmdConfigDesc* pCmd, EC_T_WORD wWkc)
{
    if (!pCmd->bActive || !pCmd->bCheckWkc) {
        return EC_FALSE;
    }
    if ((m_dwCycCmdWkcErrorNotifyMaskedCnt != 0) || (wWkc == pCmd->wExpectedWkc)) {
        SetDiagBit(m_pbyDiagnosisImage, m_nDiagnosisImageSize, pCmd->wWkcStateDiagOffs, EC_FALSE);
        return EC_FALSE;
    }
    SetDiagBit(m_pbyDiagnosisImage, m_nDiagnosisImageSize, pCmd->wWkcStateDiagOffs, EC_TRUE);
    return (pCmd->wExpectedWkc != C_wWkcUnchecked) ? EC_TRUE : EC_FALSE;
}

EC_T_VOID CZentrel::WkcStateFrameLoss(EcCycCmdConfigDesc* pCmd)
{
    if (pCmd->bActive && pCmd->bCheckWkc) {
        SetDiagBit(m_pbyDiagnosisImage, m_nDiagnosisImageSize, pCmd->wWkcStateDiagOffs, EC_TRUE);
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

/* ---- working-counter error report ------------------------------------------------------------ */

EC_T_BOOL CZentrel::IsCycCmdWkcErrorReportable(const EcCycCmdConfigDesc* pCmd) const
{
    /* outputs are written only in OP: an LWR short of its slaves below OP is expected */
    EC_T_BOOL bInOp = (m_wCurMasterDeviceState != DEVICE_STATE_UNKNOWN) &&
                      (EC_MIN(m_wReqMasterDeviceState, m_wCurMasterDeviceState) == C_wStateOp);
    if ((EcCmdHdrGetCmd(&pCmd->EcCmdHeader) == EC_CMD_TYPE_LWR) && !bInOp) {
        return EC_FALSE;
    }
    if ((m_wCurMasterDeviceState != m_wCycFramesDeviceState) || pCmd->bReadAlStatus || !m_bStateMachIsStable) {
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
