/*
 * CZentrel: set-up of the cyclic entries from the configuration: datagram
 * roles, frame buffers and headers, the frame-number lookup table.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"

namespace {

EC_T_BOOL IsLogicalCmd(EC_T_BYTE byCmd)
{
    return (byCmd == EC_CMD_TYPE_LRD) || (byCmd == EC_CMD_TYPE_LWR) || (byCmd == EC_CMD_TYPE_LRW);
}

} // namespace

EC_T_DWORD CZentrel::CreateCyclicCmds(EC_T_DWORD dwNumEntries, EC_T_DWORD dwEntry, const EcCycCmdConfig* pCfg,
                                      EC_T_WORD* pwDiagBit)
{
    if ((pCfg == EC_NULL) || (pwDiagBit == EC_NULL) || (dwEntry >= dwNumEntries) ||
        (pCfg->wNumFrames > EC_CYC_MAX_FRAMES_PER_ENTRY)) {
        return EC_E_INVALIDPARM;
    }
    if (m_FeatureField.eCycFrameLayout != eCycFrameLayout_STANDARD) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "CZentrel::CreateCyclicCmds(): frame layout %d not available\n",
                  (EC_T_INT)m_FeatureField.eCycFrameLayout);
        return EC_E_NOTSUPPORTED;
    }
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    if (dwEntry == 0) {
        FreeCyclicCmds();
        m_aCyclicEntryMgmtDesc = (CYCLIC_ENTRY_MGMT_DESC*)EcCfgAlloc(pMLog, dwNumEntries * sizeof(CYCLIC_ENTRY_MGMT_DESC));
        m_apbyPDInBasePtr      = (EC_T_BYTE**)EcCfgAlloc(pMLog, (dwNumEntries + 1) * sizeof(EC_T_BYTE*));
        m_apbyPDOutBasePtr     = (EC_T_BYTE**)EcCfgAlloc(pMLog, (dwNumEntries + 1) * sizeof(EC_T_BYTE*));
        m_dwNumCycConfigEntries   = dwNumEntries;
        m_wAllCycEntriesNumFrames = 0;
        m_bFoundAlStatusRead      = EC_FALSE;
        if ((m_aCyclicEntryMgmtDesc == EC_NULL) || (m_apbyPDInBasePtr == EC_NULL) || (m_apbyPDOutBasePtr == EC_NULL)) {
            FreeCyclicCmds();
            return EC_E_NOMEMORY;
        }
    } else if ((m_aCyclicEntryMgmtDesc == EC_NULL) || (dwNumEntries != m_dwNumCycConfigEntries)) {
        return EC_E_INVALIDSTATE;
    }
    CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    pEntry->dwTaskId        = pCfg->dwTaskId;
    pEntry->dwPriority      = pCfg->dwPriority;
    pEntry->dwCycleTime     = pCfg->dwCycleTime;
    pEntry->byFrameIdxFirst = EC_FRAME_IDX_UNUSED;
    pEntry->byFrameIdxLast  = EC_FRAME_IDX_UNUSED;
    pEntry->wNumOfSwapInfos = pCfg->wNumOfSwapInfos;
    pEntry->pSwapInfo       = pCfg->pSwapInfo;
    pEntry->wNumOfCopyInfos = pCfg->wNumOfCopyInfos;
    pEntry->pCopyInfo       = pCfg->pCopyInfo;
    EC_T_DWORD dwRes = S2SOptimizeCopyInfos(dwEntry);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    /* the pointer arrays are sized from the frames themselves, not from the record's totals */
    EC_T_WORD wNumCmds = 0;
    for (EC_T_WORD f = 0; f < pCfg->wNumFrames; f++) {
        wNumCmds = (EC_T_WORD)(wNumCmds + pCfg->apCycFrameDesc[f]->wCmdCnt);
    }
    pEntry->wNumFramesAllocated     = pCfg->wNumFrames;
    pEntry->wNumCmdsAllocated       = wNumCmds;
    pEntry->apEcCycFrameDesc        = (EcCycFrameDesc**)EcCfgAlloc(pMLog, (pCfg->wNumFrames + 1u) * sizeof(EcCycFrameDesc*));
    pEntry->apEcAllCycCmdConfigDesc = (EcCycCmdConfigDesc**)EcCfgAlloc(pMLog, (wNumCmds + 1u) * sizeof(EcCycCmdConfigDesc*));
    if ((pEntry->apEcCycFrameDesc == EC_NULL) || (pEntry->apEcAllCycCmdConfigDesc == EC_NULL)) {
        return EC_E_NOMEMORY;
    }
    EC_T_MEMPROV_DESC oProv;
    GetPDMemProvider(&oProv);
    EC_T_DWORD dwFrameRoom = (EC_T_DWORD)EC_FRAME_MAX_LEN - m_wFrameHdrLen;
    for (EC_T_WORD f = 0; f < pCfg->wNumFrames; f++) {
        const EcCycFrameDesc* pCfgFrame = pCfg->apCycFrameDesc[f];
        if (pCfgFrame->wCmdCnt == 0) {
            continue;
        }
        /* the whole frame must fit its buffer, not only each datagram */
        EC_T_DWORD dwFrameLen = 0;
        for (EC_T_WORD i = 0; i < pCfgFrame->wCmdCnt; i++) {
            EcCycCmdConfigDesc* pCmd = pCfgFrame->apCycCmd[i];
            EC_T_WORD wLen = EcCmdHdrGetLen(&pCmd->EcCmdHeader);
            dwFrameLen += EcDgramWireLen(wLen);
            if (dwFrameLen > dwFrameRoom) {
                return EC_E_INVALIDSIZE;
            }
            InitCycCmd(pCmd, &oProv, pwDiagBit);
            pEntry->apEcAllCycCmdConfigDesc[pEntry->wTotalNumCmds++] = pCmd;
        }
        EcCycFrameDesc* pFrame = (EcCycFrameDesc*)EcCfgAlloc(pMLog, sizeof(EcCycFrameDesc));
        if (pFrame == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        *pFrame = *pCfgFrame;
        pEntry->apEcCycFrameDesc[pEntry->wNumFrames++] = pFrame;
        pFrame->pbyFrame = (EC_T_BYTE*)EcCfgAlloc(pMLog, C_dwCycFrameBufLen);
        if (pFrame->pbyFrame == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        if ((EC_T_DWORD)m_wAllCycEntriesNumFrames + EC_FRAME_IDX_CYC_RESERVE >= m_byMinAcycCmdIdx) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                      "CZentrel::CreateCyclicCmds(): too many cyclic commands in XML configuration file (max = %d)\n",
                      (EC_T_INT)m_byMinAcycCmdIdx - EC_FRAME_IDX_CYC_RESERVE);
            return EC_E_CYC_CMDS_OVERFLOW;
        }
        BuildCycFrameHeader(pFrame, &pCfg->macTarget);
        pFrame->byCmdHdrIdx = (EC_T_BYTE)m_wAllCycEntriesNumFrames++;
        if (pEntry->byFrameIdxFirst == EC_FRAME_IDX_UNUSED) {
            pEntry->byFrameIdxFirst = pFrame->byCmdHdrIdx;
        }
        pEntry->byFrameIdxLast = pFrame->byCmdHdrIdx;
    }
    if (pEntry->wNumFrames > EC_CYC_MAX_FRAMES_PER_ENTRY - 1) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                  "CZentrel::CreateCyclicCmds(): too many cyclic frames, master only supports %d frames)!\n",
                  (EC_T_INT)EC_CYC_MAX_FRAMES_PER_ENTRY);
    }
    EC_T_DWORD dwC  = (m_wAllCycEntriesNumFrames == 0)
                          ? 0
                          : ((EC_T_DWORD)m_byMinAcycCmdIdx - EC_FRAME_IDX_CYC_RESERVE) / m_wAllCycEntriesNumFrames;
    m_byMaxCycleIdx  = (EC_T_BYTE)dwC;
    m_byMaxCycCmdIdx = (EC_T_BYTE)(dwC * m_wAllCycEntriesNumFrames);
    m_wCycFramesDeviceState = DEVICE_STATE_UNKNOWN;
    return EC_E_NOERROR;
}

EC_T_VOID CZentrel::InitCycCmd(EcCycCmdConfigDesc* pCmd, const EC_T_MEMPROV_DESC* pProv, EC_T_WORD* pwDiagBit)
{
    EC_T_WORD wLen         = EcCmdHdrGetLen(&pCmd->EcCmdHeader);
    EC_T_BYTE byCmd        = EcCmdHdrGetCmd(&pCmd->EcCmdHeader);
    pCmd->bActive          = EC_FALSE;
    pCmd->wDataLen         = wLen;
    pCmd->bThisTimeStamped = EC_FALSE;
    pCmd->wEcCmdWkcOffset  = (EC_T_WORD)(wLen + ETYPE_EC_CMD_HEADER_LEN);
    if (pProv->dwPDInDataLength == 0) {
        pCmd->bCopyInputs = EC_FALSE;
    }
    if (pProv->dwPDOutDataLength == 0) {
        pCmd->bCopyOutputs = EC_FALSE;
    }
    pCmd->dwInOffset += m_dwCopyOffset;
    pCmd->dwOutOffset += m_dwCopyOffset;
    if (m_FeatureField.bOnlyProcDataInImage && (!IsLogicalCmd(byCmd) || pCmd->bIsLogicalMBoxStateCmd)) {
        pCmd->bCopyInputs  = EC_FALSE;
        pCmd->bCopyOutputs = EC_FALSE;
    }
    pCmd->bReadAlStatus           = EcCycCmdIs(pCmd, EC_CMD_TYPE_BRD, C_wAdoAlStatus);
    pCmd->bDcReadSystemTimeDiff   = EcCycCmdIs(pCmd, EC_CMD_TYPE_BRD, C_wAdoSysTimeDiff);
    pCmd->bDcShiftSystemTime      = EcCycCmdIs(pCmd, EC_CMD_TYPE_APWR, C_wAdoSystemTime);
    pCmd->bDcDistributeSystemTime = EcCycCmdIs(pCmd, EC_CMD_TYPE_ARMW, C_wAdoSystemTime);
    pCmd->bDcLatchReceiveTimes    = EcCycCmdIs(pCmd, EC_CMD_TYPE_NOP, C_wAdoRecvTimes);
    if (pCmd->bReadAlStatus) {
        m_bFoundAlStatusRead = EC_TRUE;
    }
    pCmd->wMsuIdx = C_wNoMsu;
    if (!pCmd->bIsLogicalMBoxStateCmd) {
        pCmd->wWkcStateDiagOffs = (*pwDiagBit)++;
    }
}

EC_T_VOID CZentrel::BuildCycFrameHeader(EcCycFrameDesc* pFrame, const ETHERNET_ADDRESS* pMacTarget)
{
    EC_T_BYTE* pbyHdr = pFrame->byFrameHdr;
    memset(pbyHdr, 0, sizeof(pFrame->byFrameHdr));
    memcpy(&pbyHdr[EC_FRAME_DST_MAC_OFFSET], pMacTarget->b, ETHERNET_ADDRESS_LEN);
    memcpy(&pbyHdr[EC_FRAME_SRC_MAC_OFFSET], m_oMacSrc.b, ETHERNET_ADDRESS_LEN);
    EcSetWordBe(&pbyHdr[m_wEtherTypeOffset], (m_pEniMaster != EC_NULL) ? m_pEniMaster->wEtherType : ETHERNET_FRAME_TYPE_BKHF);
    EcFrameHdrSet(&pbyHdr[m_wEtherCAT_HeaderOffset], 0);
}

EC_T_DWORD CZentrel::CreateCycEntryIdxByFrameIdxLookupTable()
{
    if (m_abyCycEntryIdxByFrameIdx != EC_NULL) {
        EcCfgFree(GetMemLog(), m_abyCycEntryIdxByFrameIdx, m_wNumCycEntryIdxByFrameIdx);
        m_abyCycEntryIdxByFrameIdx = EC_NULL;
    }
    m_wNumCycEntryIdxByFrameIdx = m_wAllCycEntriesNumFrames;
    if (m_wAllCycEntriesNumFrames == 0) {
        return EC_E_NOERROR;
    }
    m_abyCycEntryIdxByFrameIdx = (EC_T_BYTE*)EcCfgAlloc(GetMemLog(), m_wAllCycEntriesNumFrames);
    if (m_abyCycEntryIdxByFrameIdx == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    for (EC_T_DWORD dwEntry = 0; dwEntry < m_dwNumCycConfigEntries; dwEntry++) {
        const CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
        for (EC_T_WORD f = 0; f < pEntry->wNumFrames; f++) {
            m_abyCycEntryIdxByFrameIdx[pEntry->apEcCycFrameDesc[f]->byCmdHdrIdx] = (EC_T_BYTE)dwEntry;
        }
    }
    return EC_E_NOERROR;
}

EC_T_VOID CZentrel::FreeCyclicCmds()
{
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    for (EC_T_DWORD dwEntry = 0; (m_aCyclicEntryMgmtDesc != EC_NULL) && (dwEntry < m_dwNumCycConfigEntries); dwEntry++) {
        CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
        for (EC_T_WORD f = 0; (pEntry->apEcCycFrameDesc != EC_NULL) && (f < pEntry->wNumFrames); f++) {
            EcCfgFree(pMLog, pEntry->apEcCycFrameDesc[f]->pbyFrame, C_dwCycFrameBufLen);
            EcCfgFree(pMLog, pEntry->apEcCycFrameDesc[f], sizeof(EcCycFrameDesc));
        }
        EcCfgFree(pMLog, pEntry->apEcCycFrameDesc, (pEntry->wNumFramesAllocated + 1u) * sizeof(EcCycFrameDesc*));
        EcCfgFree(pMLog, pEntry->apEcAllCycCmdConfigDesc, (pEntry->wNumCmdsAllocated + 1u) * sizeof(EcCycCmdConfigDesc*));
    }
    EcCfgFree(pMLog, m_aCyclicEntryMgmtDesc, m_dwNumCycConfigEntries * sizeof(CYCLIC_ENTRY_MGMT_DESC));
    EcCfgFree(pMLog, m_apbyPDInBasePtr, (m_dwNumCycConfigEntries + 1) * sizeof(EC_T_BYTE*));
    EcCfgFree(pMLog, m_apbyPDOutBasePtr, (m_dwNumCycConfigEntries + 1) * sizeof(EC_T_BYTE*));
    EcCfgFree(pMLog, m_abyCycEntryIdxByFrameIdx, m_wNumCycEntryIdxByFrameIdx);
    m_aCyclicEntryMgmtDesc     = EC_NULL;
    m_apbyPDInBasePtr          = EC_NULL;
    m_apbyPDOutBasePtr         = EC_NULL;
    m_abyCycEntryIdxByFrameIdx = EC_NULL;
    m_dwNumCycConfigEntries    = 0;
    m_wAllCycEntriesNumFrames  = 0;
}
