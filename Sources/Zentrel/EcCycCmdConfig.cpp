/* Cyclic command configuration: what the cyclic set-up adds to the configured commands */
#include "EcCycCmdConfig.h"

#include "EcConfigData.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcLog.h"
#include "EcMaster.h"

EC_T_DWORD CycCmdConfigNumImplicitInputVars(CEcConfigData* pCfg)
{
    EC_T_DWORD dwNum = 1; /* Inputs.DevicesState */
    for (EC_T_DWORD dwEntry = 0; dwEntry < pCfg->m_dwNumCyclicEntries; dwEntry++) {
        const EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry = pCfg->m_apoCfgCyclic[dwEntry];
        for (EC_T_DWORD dwFrame = 0; dwFrame < pEntry->dwNumCyclicFrames; dwFrame++) {
            const EcCycFrameDesc* pFrame = pEntry->apCyclicFrameDesc[dwFrame];
            for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
                const ETYPE_EC_CMD_HEADER* pHdr = &pFrame->apCycCmd[i]->EcCmdHeader;
                EC_T_BYTE byCmd = EcCmdHdrGetCmd(pHdr);
                if (((byCmd == EC_CMD_TYPE_ARMW) || (byCmd == EC_CMD_TYPE_FRMW)) && (EcCmdHdrGetAdo(pHdr) == C_wAdoSystemTime)) {
                    dwNum++;
                }
            }
        }
    }
    return dwNum;
}

/* ---- the device factory's cyclic step ------------------------------------------------------ */

namespace {

const EC_T_WORD C_wAdoTraceData   = 0x564C;
const EC_T_WORD C_wStateInit      = 0x01;
const EC_T_WORD C_wStatesAll      = 0x0F;
const EC_T_WORD C_wStatesAboveInit = 0x0E;
const EC_T_DWORD C_dwMinFreeForAlRead = 14;


/* a master-added command; its data are not copied into the image unless bKeepCopy */
EcCycCmdConfigDesc* CreateMasterCmd(CEcConfigData* pCfg, EC_T_BYTE byCmd, EC_T_WORD wAdo, EC_T_WORD wLen, EC_T_WORD wMask,
                                    EC_T_WORD wWkc, EC_T_DWORD dwOutOffs)
{
    EC_T_CYCLIC_CMD_CFG_DESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    EcCmdHdrInit(&oDesc.oEcCycCmdDesc.EcCmdHeader, byCmd, 0, (EC_T_DWORD)wAdo << 16, wLen);
    oDesc.oEcCycCmdDesc.wConfOpStatesMask = wMask;
    oDesc.oEcCycCmdDesc.wConfiguredWkc    = wWkc;
    oDesc.oEcCycCmdDesc.wExpectedWkc      = wWkc;
    oDesc.bAdpValid = oDesc.bAdoValid = EC_TRUE;
    oDesc.bInputOffsValid  = EC_TRUE;
    oDesc.bOutputOffsValid = EC_TRUE;
    oDesc.dwOutputOffs     = dwOutOffs;
    EcCycCmdConfigDesc* pCmd = EC_NULL;
    if (!pCfg->CreateCyclicFrameCmd(EC_NULL, &oDesc, &pCmd) || (pCmd == EC_NULL)) {
        return EC_NULL;
    }
    if (byCmd != EC_CMD_TYPE_NOP) {
        pCmd->bCopyInputs   = EC_FALSE;
        pCmd->dwInImageSize = 0;
        pCmd->dwInOffset    = 0;
    }
    return pCmd;
}

EC_T_DWORD AddImplicitVar(CEcConfigData* pCfg, CZentrel* pMaster, const EC_T_CHAR* szName, EC_T_WORD wDataType,
                          EC_T_DWORD dwBytes, EC_T_DWORD dwOffset, EC_T_BOOL bInput)
{
    EC_T_PD_VAR_INFO_INTERN oVar;
    memset(&oVar, 0, sizeof(oVar));
    EcCopyVarName(oVar.szName, sizeof(oVar.szName), szName, sizeof(oVar.szName));
    oVar.wDataType    = wDataType;
    oVar.nBitSize     = (EC_T_INT)(dwBytes * 8);
    oVar.nBitOffs     = (EC_T_INT)((dwOffset + pMaster->m_dwCopyOffset) * 8);
    oVar.bIsInputData = bInput;
    EC_T_PD_VAR_INFO_INTERN* pStored = EC_NULL;
    EC_T_DWORD dwRes = pCfg->CreateProcessVarInfoEntry(&oVar, bInput, &pStored);
    return (dwRes != EC_E_NOERROR) ? dwRes : pMaster->AddProcessVarInfoEntry(pStored, bInput);
}

/* the AL-status read as the first command of the first frame (or alone in a new first frame) */
EC_T_DWORD PlaceAlStatusRead(CEcConfigData* pCfg, CZentrel* pMaster, EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry,
                             EcCycCmdConfigDesc** ppAlRead)
{
    EcCycFrameDesc* pFirst = pEntry->apCyclicFrameDesc[0];
    EC_T_DWORD dwFree = (EC_T_DWORD)EC_FRAME_MAX_LEN - pMaster->m_wFrameHdrLen;
    EcCycCmdConfigDesc* pFound = EC_NULL;
    EC_T_DWORD dwFoundFrame = 0, dwFoundPos = 0;
    for (EC_T_DWORD f = 0; (f < pEntry->dwNumCyclicFrames) && (pFound == EC_NULL); f++) {
        EcCycFrameDesc* pFrame = pEntry->apCyclicFrameDesc[f];
        for (EC_T_WORD i = 0; (i < pFrame->wCmdCnt) && (pFound == EC_NULL); i++) {
            if (f == 0) {
                EC_T_DWORD dwUse = EcDgramWireLen(EcCmdHdrGetLen(&pFrame->apCycCmd[i]->EcCmdHeader));
                dwFree = (dwFree > dwUse) ? dwFree - dwUse : 0;
            }
            if (EcCycCmdIs(pFrame->apCycCmd[i], EC_CMD_TYPE_BRD, C_wAdoAlStatus)) {
                pFound = pFrame->apCycCmd[i];
                dwFoundFrame = f;
                dwFoundPos = i;
            }
        }
    }
    EC_T_CYCFRAME_LAYOUT eLayout = pMaster->m_FeatureField.eCycFrameLayout;
    if ((eLayout == eCycFrameLayout_FIXED) || (eLayout == eCycFrameLayout_IN_DMA)) {
        if (pFound == EC_NULL) {
            EC_LOGMSG(G_pLogParmsVelEthercat, EC_LOG_LEVEL_ERROR, "CEcDeviceFactory::CreateCyclicCmds(): missing AL_STATUS read for state\n");
            return EC_E_AL_STATUS_READ_MISSING;
        }
        *ppAlRead = pFound;
        return EC_E_NOERROR;
    }
    EcCycCmdConfigDesc* pPlace = EC_NULL;
    if (pFound == EC_NULL) {
        pPlace = CreateMasterCmd(pCfg, EC_CMD_TYPE_BRD, C_wAdoAlStatus, 2, C_wStatesAll, (EC_T_WORD)pMaster->m_nCfgSlaveCount, 0);
        if (pPlace == EC_NULL) {
            return EC_E_NOMEMORY;
        }
    } else if (dwFoundFrame == 0) {
        CEcConfigData::RemoveCycCmdEntry(pFirst, dwFoundPos);
        CEcConfigData::InsertCycCmdEntry(pFirst, pFound, 0);
    } else {
        pPlace = CEcConfigData::RemoveCycCmdEntry(pEntry->apCyclicFrameDesc[dwFoundFrame], dwFoundPos);
    }
    *ppAlRead = (pFound != EC_NULL) ? pFound : pPlace;
    if (pPlace == EC_NULL) {
        return EC_E_NOERROR;
    }
    /* a first frame without room, or already holding 100 commands, gets a frame of its own before it */
    if ((dwFree >= C_dwMinFreeForAlRead) && CEcConfigData::InsertCycCmdEntry(pFirst, pPlace, 0)) {
        return EC_E_NOERROR;
    }
    if (pEntry->dwNumCyclicFrames >= EC_CYC_MAX_FRAMES_PER_ENTRY) {
        return EC_E_CYC_CMDS_OVERFLOW;
    }
    EcCycFrameDesc* pNew = EC_NULL;
    EC_T_DWORD dwRes = pCfg->CreateCyclicFrame(pEntry, &pNew, 0);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    pPlace->wConfOpStatesMask = (EC_T_WORD)(pPlace->wConfOpStatesMask | C_wStateInit);
    CEcConfigData::InsertCycCmdEntry(pNew, pPlace, 0);
    return EC_E_NOERROR;
}

} // namespace

EC_T_DWORD DeviceFactoryCreateCyclicCmds(CEcConfigData* pCfg, CZentrel* pMaster, EC_T_INT* pnWkcStateDiagImageSize)
{
    *pnWkcStateDiagImageSize = 0;
    EC_T_WORD wDiagBit = 1;
    if (pCfg->m_dwNumCyclicEntries == 0) {
        EC_LOGMSG(G_pLogParmsVelEthercat, EC_LOG_LEVEL_ERROR, "CEcDeviceFactory::CreateCyclicCmds(): no cyclic entries found in XML configuration file!\n");
        return EC_E_CYC_CMDS_MISSING;
    }
    const EC_T_INTFEATUREFIELD_DESC& oFeatures = pMaster->m_FeatureField;
    EC_T_BOOL bLatchSeen = EC_FALSE, bSyncWindowSeen = EC_FALSE;
    for (EC_T_DWORD e = 0; e < pCfg->m_dwNumCyclicEntries; e++) {
        EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry = pCfg->m_apoCfgCyclic[e];
        if (pEntry->dwNumCyclicFrames == 0) {
            EC_LOGMSG(G_pLogParmsVelEthercat, EC_LOG_LEVEL_ERROR, "CEcDeviceFactory::CreateCyclicCmds(): no cyclic frames found in XML configuration file!\n");
            return EC_E_CYC_CMDS_MISSING;
        }
        /* the master core takes at most 64 frames per entry */
        if (pEntry->dwNumCyclicFrames > EC_CYC_MAX_FRAMES_PER_ENTRY) {
            return EC_E_CYC_CMDS_OVERFLOW;
        }
        EcCycCmdConfigDesc* pAlRead = EC_NULL;
        EC_T_DWORD dwRes = PlaceAlStatusRead(pCfg, pMaster, pEntry, &pAlRead);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        if (e == 0) {
            dwRes = AddImplicitVar(pCfg, pMaster, "Inputs.DevicesState", 6, pAlRead->dwInImageSize, pAlRead->dwInOffset, EC_TRUE);
            if (dwRes != EC_E_NOERROR) {
                EC_LOGMSG(G_pLogParmsVelEthercat, EC_LOG_LEVEL_ERROR, "EcDeviceFactory::CreateCyclicCmds() - no memory for process image inputs var. entry\n");
                return EC_E_NOMEMORY;
            }
        }
        EcCycCmdConfig oCyc;
        memset(&oCyc, 0, sizeof(oCyc));
        EC_T_DWORD dwFree = 0;
        for (EC_T_DWORD f = 0; f < pEntry->dwNumCyclicFrames; f++) {
            EcCycFrameDesc* pFrame = pEntry->apCyclicFrameDesc[f];
            oCyc.apCycFrameDesc[oCyc.wNumFrames++] = pFrame;
            dwFree = (EC_T_DWORD)EC_FRAME_MAX_LEN - pMaster->m_wFrameHdrLen;
            for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
                EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
                ETYPE_EC_CMD_HEADER* pHdr = &pCmd->EcCmdHeader;
                if (dwFree < ETYPE_EC_OVERHEAD) {
                    return EC_E_XML_CYCCMDS_SIZEMISMATCH;
                }
                EcCmdHdrSetIdx(pHdr, 0);
                EcCmdHdrSetNext(pHdr, EC_TRUE);
                EC_T_BYTE byCmd = EcCmdHdrGetCmd(pHdr);
                EC_T_WORD wLen  = EcCmdHdrGetLen(pHdr);
                EC_T_DWORD dwMbx = pCfg->m_oEniMaster.dwLogAddressMBoxStates;
                EC_T_DWORD dwAddr = EcCmdHdrGetAddr(pHdr);
                pCmd->bIsLogicalMBoxStateCmd = ((byCmd == EC_CMD_TYPE_LRD) && (dwAddr >= dwMbx) &&
                                                (dwAddr < dwMbx + (pCfg->m_oEniMaster.wSizeAddressMBoxStates + 7u) / 8u))
                                                   ? EC_TRUE : EC_FALSE;
                if (EcCycCmdIs(pCmd, EC_CMD_TYPE_NOP, C_wAdoRecvTimes)) {
                    bLatchSeen = EC_TRUE;
                }
                if ((byCmd == EC_CMD_TYPE_ARMW || byCmd == EC_CMD_TYPE_FRMW) && (EcCmdHdrGetAdo(pHdr) == C_wAdoSystemTime)) {
                    pMaster->m_bDCSupportEnabled = EC_TRUE;
                    dwRes = AddImplicitVar(pCfg, pMaster, "Inputs.BusTime", (pCmd->dwInImageSize == 4) ? 7 : 27,
                                           pCmd->dwInImageSize, pCmd->dwInOffset, EC_TRUE);
                    if (dwRes != EC_E_NOERROR) {
                        EC_LOGMSG(G_pLogParmsVelEthercat, EC_LOG_LEVEL_ERROR, "EcDeviceFactory::CreateCyclicCmds() - no memory for process input var. entry\n");
                        return dwRes;
                    }
                }
                if (EcCycCmdIs(pCmd, EC_CMD_TYPE_BRD, C_wAdoSysTimeDiff)) {
                    bSyncWindowSeen = EC_TRUE;
                    if (oFeatures.bAddBrdSyncWindowMonitoring) {
                        pCmd->wConfOpStatesMask = C_wStatesAboveInit;
                    }
                }
                if (EcCmdHdrGetAdo(pHdr) == C_wAdoAlStatus) {
                    pCmd->wConfOpStatesMask = (EC_T_WORD)(pCmd->wConfOpStatesMask | C_wStateInit);
                }
                oCyc.wTotalNumCmds++;
                if (wLen > dwFree - ETYPE_EC_OVERHEAD) {
                    return EC_E_XML_CYCCMDS_SIZEMISMATCH;
                }
                dwFree -= EcDgramWireLen(wLen);
            }
        }
        if (pMaster->m_bDCSupportEnabled && !bLatchSeen) {
            EC_LOGMSG(G_pLogParmsVelEthercat, EC_LOG_LEVEL_WARNING, "CEcDeviceFactory::CreateCyclicCmds(): DC is active but there is no command accessing to Receive Time Port0!\n");
            return EC_E_XML_DC_CYCCMDS_MISSING;
        }
        EcCycFrameDesc* pLast = oCyc.apCycFrameDesc[oCyc.wNumFrames - 1];
        if (((oFeatures.eCycFrameLayout == eCycFrameLayout_STANDARD) || (oFeatures.eCycFrameLayout == eCycFrameLayout_DYNAMIC)) &&
            pMaster->m_bDCSupportEnabled && !bSyncWindowSeen && oFeatures.bAddBrdSyncWindowMonitoring) {
            if (dwFree <= 3 + ETYPE_EC_OVERHEAD) {
                return EC_E_XML_CYCCMDS_SIZEMISMATCH;
            }
            EcCycCmdConfigDesc* pCmd = CreateMasterCmd(pCfg, EC_CMD_TYPE_BRD, C_wAdoSysTimeDiff, 4, C_wStatesAboveInit, 0, 0);
            if ((pCmd == EC_NULL) || !CEcConfigData::InsertCycCmdEntry(pLast, pCmd, pLast->wCmdCnt)) {
                return EC_E_NOMEMORY;
            }
            EcCmdHdrSetNext(&pCmd->EcCmdHeader, EC_TRUE);
            oCyc.wTotalNumCmds++;
            dwFree -= EcDgramWireLen(4);
        }
        EC_T_WORD wTraceLen = (EC_T_WORD)(oFeatures.wTraceDataSize & EC_CMDHDR_LEN_MASK);
        if ((e == 0) && (wTraceLen != 0)) {
            if (EcDgramWireLen(wTraceLen) > dwFree) {
                return EC_E_XML_CYCCMDS_SIZEMISMATCH;
            }
            EC_T_DWORD dwOut = (pMaster->m_dwTraceDataOffset - pMaster->m_dwCopyOffset) & 0xFFFF;
            EcCycCmdConfigDesc* pCmd = CreateMasterCmd(pCfg, EC_CMD_TYPE_NOP, C_wAdoTraceData, wTraceLen, C_wStatesAboveInit, 0, dwOut);
            if ((pCmd == EC_NULL) || !CEcConfigData::InsertCycCmdEntry(pLast, pCmd, pLast->wCmdCnt)) {
                return EC_E_NOMEMORY;
            }
            EcCmdHdrSetNext(&pCmd->EcCmdHeader, EC_TRUE);
            oCyc.wTotalNumCmds++;
            dwRes = AddImplicitVar(pCfg, pMaster, "Outputs.TraceData", 0, pCmd->dwOutImageSize, pCmd->dwOutOffset, EC_FALSE);
            if (dwRes != EC_E_NOERROR) {
                EC_LOGMSG(G_pLogParmsVelEthercat, EC_LOG_LEVEL_ERROR, "EcDeviceFactory::CreateCyclicCmds() - no memory for process image outputs var. entry\n");
                return dwRes;
            }
        }
        oCyc.macTarget       = pCfg->m_oEniMaster.oMacDest;
        oCyc.dwCycleTime     = pEntry->dwCycleTime;
        oCyc.dwPriority      = pEntry->dwPriority;
        oCyc.dwTaskId        = pEntry->dwTaskId;
        oCyc.wNumOfSwapInfosAllocated = pCfg->m_wNumSwapInfosAllocated;
        oCyc.wNumOfSwapInfos = pCfg->m_wNumSwapInfos;
        oCyc.pSwapInfo       = pCfg->m_pSwapInfo;
        oCyc.wNumOfCopyInfosAllocated = pCfg->m_wNumCopyInfosAllocated;
        oCyc.wNumOfCopyInfos = pCfg->m_wNumCopyInfos;
        oCyc.pCopyInfo       = pCfg->m_pCopyInfo;
        dwRes = pMaster->CreateCyclicCmds(pCfg->m_dwNumCyclicEntries, e, &oCyc, &wDiagBit);
        *pnWkcStateDiagImageSize = (EC_T_INT)((wDiagBit + 7u) / 8u);
        wDiagBit = (EC_T_WORD)(((wDiagBit + 7u) / 8u) * 8u);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    return pMaster->CreateCycEntryIdxByFrameIdxLookupTable();
}
