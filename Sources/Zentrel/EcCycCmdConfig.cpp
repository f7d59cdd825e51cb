/* Cyclic command configuration: what the cyclic set-up adds to the configured commands */
#include "EcCycCmdConfig.h"

#include "EcConfigData.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcDistributedClocks.h"
#include "EcLog.h"
#include "EcMaster.h"

// Completes the cyclic frames of a loaded configuration and hands the entries to the master core
// one by one, stopping at the first error. For an entry, the AL-status read is put in place first,
// because that can reorder commands and add a frame; then one walk over the datagrams checks the
// space, sets header fields and collects clock facts; then monitoring and trace datagrams go to
// the last frame. Process variables are registered along the way. The count made here must use the
// same command test as TakeClockCmd, which registers one bus time variable per match.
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
// All states without the Init bit: 0x0F less 0x01 gives 0x0E.
const EC_T_WORD C_wStatesAboveInit = 0x0E;
// An EtherCAT datagram takes 10 header bytes and 2 working-counter bytes, so a 2-byte status read
// needs 10 + 2 + 2 = 14.
const EC_T_DWORD C_dwMinFreeForAlRead = 14;
/* register of the external-clock datagram (a NOP) */
const EC_T_WORD C_wAdoExtClock    = 0x0950;


/* a master-added command; its data are not copied into the image unless bKeepCopy */
EcCycCmdConfigDesc* CreateMasterCmd(CEcConfigData* pCfg, EC_T_BYTE byCmd, EC_T_WORD wAdo, EC_T_WORD wLen, EC_T_WORD wMask,
                                    EC_T_WORD wWkc, EC_T_DWORD dwOutOffs)
{
    EC_T_CYCLIC_CMD_CFG_DESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    // The register goes into the upper 16 bits of the address and the position half stays 0:
    // register 0x0130 becomes 0x01300000.
    EcCmdHdrInit(&oDesc.oEcCycCmdDesc.EcCmdHeader, byCmd, 0, (EC_T_DWORD)wAdo << 16, wLen);
    oDesc.oEcCycCmdDesc.wConfOpStatesMask = wMask;
    oDesc.oEcCycCmdDesc.wConfiguredWkc    = wWkc;
    oDesc.oEcCycCmdDesc.wExpectedWkc      = wWkc;
    oDesc.bAdpValid = oDesc.bAdoValid = EC_TRUE;
    // Both offsets are marked valid; the input offset is the 0 left by the memset, the output
    // offset comes from the caller.
    oDesc.bInputOffsValid  = EC_TRUE;
    oDesc.bOutputOffsValid = EC_TRUE;
    oDesc.dwOutputOffs     = dwOutOffs;
    EcCycCmdConfigDesc* pCmd = EC_NULL;
    // No frame is passed, so placing the command is the caller's job: AppendMasterCmd puts it at
    // the end of a frame, PlaceAlStatusRead at position 0.
    if (!pCfg->CreateCyclicFrameCmd(EC_NULL, &oDesc, &pCmd) || (pCmd == EC_NULL)) {
        return EC_NULL;
    }
    // The command type alone decides: a NOP keeps the input settings it was created with, any
    // other command loses its place in the input image.
    if (byCmd != EC_CMD_TYPE_NOP) {
        pCmd->bCopyInputs   = EC_FALSE;
        pCmd->dwInImageSize = 0;
        pCmd->dwInOffset    = 0;
    }
    return pCmd;
}

/* a master-added command appended to the frame, the more-datagrams flag set; freed again when the frame is full */
EcCycCmdConfigDesc* AppendMasterCmd(CEcConfigData* pCfg, EcCycFrameDesc* pFrame, EC_T_BYTE byCmd, EC_T_WORD wAdo, EC_T_WORD wLen,
                                    EC_T_DWORD dwOutOffs)
{
    // The configured working counter is 0 here, and the command is not enabled for Init.
    EcCycCmdConfigDesc* pCmd = CreateMasterCmd(pCfg, byCmd, wAdo, wLen, C_wStatesAboveInit, 0, dwOutOffs);
    if (pCmd == EC_NULL) {
        return EC_NULL;
    }
    if (!CEcConfigData::InsertCycCmdEntry(pFrame, pCmd, pFrame->wCmdCnt)) {
        EcCfgFree(pCfg->GetMemLog(), pCmd, sizeof(EcCycCmdConfigDesc));
        return EC_NULL;
    }
    EcCmdHdrSetNext(&pCmd->EcCmdHeader, EC_TRUE);
    return pCmd;
}

// Registers a variable in two steps: the configuration stores it, then the stored entry is given
// to the master, which is not called if storing failed. dwOffset counts bytes from m_dwCopyOffset
// and is turned into bits: offset 2 with a copy offset of 100 gives (2 + 100) * 8 = 816.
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

/* What a clock datagram of the configuration tells the distributed clocks. Their answers are
 * not checked here: an address naming no configured slave leaves the clocks without that
 * slave, and the configuration goes on. */
EC_T_DWORD TakeClockCmd(CEcConfigData* pCfg, CZentrel* pMaster, const EcCycCmdConfigDesc* pCmd)
{
    const ETYPE_EC_CMD_HEADER* pHdr = &pCmd->EcCmdHeader;
    const EC_T_BYTE byCmd = EcCmdHdrGetCmd(pHdr);
    const EC_T_WORD wAdo  = EcCmdHdrGetAdo(pHdr);
    const EC_T_WORD wAdp  = EcCmdHdrGetAdp(pHdr);
    CEcDistributedClocks* pClocks = pMaster->m_pDistributedClks;
    // For this NOP the position half of the address is not a target for the datagram but the value
    // passed on as the external clock's address.
    if ((byCmd == EC_CMD_TYPE_NOP) && (wAdo == C_wAdoExtClock)) {
        if (pClocks != EC_NULL) {
            pClocks->DcxSetExtClock(EC_FALSE, wAdp);
        }
        return EC_E_NOERROR;
    }
    if ((byCmd == EC_CMD_TYPE_APWR) && (wAdo == C_wAdoSystemTime)) {
        if (pClocks != EC_NULL) {
            pClocks->DcmSetBusShiftConfigured();
        }
        return EC_E_NOERROR;
    }
    // From here on only the two system-time distribution commands remain; any other datagram is no
    // error and changes nothing.
    if (((byCmd != EC_CMD_TYPE_ARMW) && (byCmd != EC_CMD_TYPE_FRMW)) || (wAdo != C_wAdoSystemTime)) {
        return EC_E_NOERROR;
    }
    // Done even without a clocks object, since the check for the receive-time datagram in
    // DeviceFactoryCreateCyclicCmds depends on this setting.
    pMaster->SetDcSupportEnabled(EC_TRUE);
    // Once a reference clock slave is known, later distribution commands do not replace it. While
    // none is known, the next such command tries again with its own address.
    if ((pClocks != EC_NULL) && (pClocks->m_pCfgSlaveRefClock == EC_NULL)) {
        // ARMW addresses the slave by its position, FRMW by its fixed address, so the same address
        // half must go to different lookups.
        if (byCmd == EC_CMD_TYPE_ARMW) {
            pClocks->SetRefClockAutoIncAddr(wAdp);
        } else {
            pClocks->SetRefClockFixedAddr(wAdp);
        }
    }
    // Registered for each distribution command, not just the one that chose the reference clock.
    // An image size of 4 bytes selects data type 7, any other size 27.
    EC_T_DWORD dwRes = AddImplicitVar(pCfg, pMaster, "Inputs.BusTime", (pCmd->dwInImageSize == 4) ? 7 : 27,
                                      pCmd->dwInImageSize, pCmd->dwInOffset, EC_TRUE);
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(pCfg->LogParms(), EC_LOG_LEVEL_ERROR, "EcDeviceFactory::CreateCyclicCmds() - no memory for process input var. entry\n");
    }
    return dwRes;
}

/* the AL-status read as the first command of the first frame (or alone in a new first frame) */
EC_T_DWORD PlaceAlStatusRead(CEcConfigData* pCfg, CZentrel* pMaster, EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry,
                             EcCycCmdConfigDesc** ppAlRead)
{
    EcCycFrameDesc* pFirst = pEntry->apCyclicFrameDesc[0];
    EC_T_DWORD dwFree = EcCycFrameRoom(pMaster->m_wFrameHdrLen);
    EcCycCmdConfigDesc* pFound = EC_NULL;
    EcCycFrameDesc* pFoundFrame = EC_NULL;
    EC_T_DWORD dwFoundPos = 0;
    // The search ends at the first match. dwFree follows the first frame only and is complete
    // whenever the read is found later or not at all; if it is found in the first frame the sum
    // stops early, but that path never uses it.
    for (EC_T_DWORD f = 0; (f < pEntry->dwNumCyclicFrames) && (pFound == EC_NULL); f++) {
        EcCycFrameDesc* pFrame = pEntry->apCyclicFrameDesc[f];
        for (EC_T_WORD i = 0; (i < pFrame->wCmdCnt) && (pFound == EC_NULL); i++) {
            if (f == 0) {
                EC_T_DWORD dwUse = EcDgramWireLen(EcCmdHdrGetLen(&pFrame->apCycCmd[i]->EcCmdHeader));
                // Held at 0, since an overfull frame would otherwise wrap the unsigned value and
                // look almost empty.
                dwFree = (dwFree > dwUse) ? dwFree - dwUse : 0;
            }
            if (EcCycCmdIs(pFrame->apCycCmd[i], EC_CMD_TYPE_BRD, C_wAdoAlStatus)) {
                pFound = pFrame->apCycCmd[i];
                pFoundFrame = pFrame;
                dwFoundPos = i;
            }
        }
    }
    EC_T_CYCFRAME_LAYOUT eLayout = pMaster->m_FeatureField.eCycFrameLayout;
    // In these two layouts the configured frames stay as they are: the read is used wherever it
    // stands, and a missing one is an error instead of being added.
    if ((eLayout == eCycFrameLayout_FIXED) || (eLayout == eCycFrameLayout_IN_DMA)) {
        if (pFound == EC_NULL) {
            EC_LOGMSG(pCfg->LogParms(), EC_LOG_LEVEL_ERROR, "CEcDeviceFactory::CreateCyclicCmds(): missing AL_STATUS read for state\n");
            return EC_E_AL_STATUS_READ_MISSING;
        }
        *ppAlRead = pFound;
        return EC_E_NOERROR;
    }
    // Moving within the same frame needs no space check, as the removal frees the slot that the
    // insertion takes. With no read found, pFoundFrame is null and this branch is skipped.
    if (pFoundFrame == pFirst) {
        CEcConfigData::RemoveCycCmdEntry(pFirst, dwFoundPos);
        CEcConfigData::InsertCycCmdEntry(pFirst, pFound, 0);
        *ppAlRead = pFound;
        return EC_E_NOERROR;
    }
    /* The place is made before the command is created or taken out of its frame, so that a
     * failure leaves no command outside every frame: a first frame without room, or already
     * holding 100 commands, gets a frame of its own in front of it. */
    EcCycFrameDesc* pTarget = pFirst;
    // 14 free bytes are just enough, 13 lead to a new frame.
    if ((dwFree < C_dwMinFreeForAlRead) || (pFirst->wCmdCnt >= EC_CFG_MAX_CYC_CMDS)) {
        // The caller let up to 64 frames pass; a 65th would not fit into the frame array of
        // EcCycCmdConfig.
        if (pEntry->dwNumCyclicFrames >= EC_CYC_MAX_FRAMES_PER_ENTRY) {
            return EC_E_CYC_CMDS_OVERFLOW;
        }
        // Index 0 puts the new frame in front, and pTarget now points to it instead of the old
        // first frame.
        EC_T_DWORD dwRes = pCfg->CreateCyclicFrame(pEntry, &pTarget, 0);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    // A read found in a later frame is moved, keeping its settings. A new one covers 2 bytes and
    // expects one count from each configured slave, as a broadcast read adds 1 per answering
    // slave.
    EcCycCmdConfigDesc* pPlace = (pFound != EC_NULL)
                                     ? CEcConfigData::RemoveCycCmdEntry(pFoundFrame, dwFoundPos)
                                     : CreateMasterCmd(pCfg, EC_CMD_TYPE_BRD, C_wAdoAlStatus, 2, C_wStatesAll,
                                                       (EC_T_WORD)pMaster->m_nCfgSlaveCount, 0);
    if (pPlace == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    // Matters for a moved read, whose mask may lack Init: 0x0E becomes 0x0F. A newly created one
    // already has all four bits.
    if (pTarget != pFirst) {
        pPlace->wConfOpStatesMask = (EC_T_WORD)(pPlace->wConfOpStatesMask | C_wStateInit);
    }
    // The result needs no check: the target is either a new frame or one found to hold fewer than
    // the maximum number of commands.
    CEcConfigData::InsertCycCmdEntry(pTarget, pPlace, 0);
    *ppAlRead = pPlace;
    return EC_E_NOERROR;
}

} // namespace

// Entries are processed in order, and an error returns at once without undoing variables, commands
// or entries already handed over. The diagnosis size is 0 until the first entry has reached the
// master core.
EC_T_DWORD DeviceFactoryCreateCyclicCmds(CEcConfigData* pCfg, CZentrel* pMaster, EC_T_INT* pnWkcStateDiagImageSize)
{
    *pnWkcStateDiagImageSize = 0;
    // Running bit position in the diagnosis image, shared by all entries: the master core gets its
    // address and moves it on.
    EC_T_WORD wDiagBit = 1;
    if (pCfg->m_dwNumCyclicEntries == 0) {
        EC_LOGMSG(pCfg->LogParms(), EC_LOG_LEVEL_ERROR, "CEcDeviceFactory::CreateCyclicCmds(): no cyclic entries found in XML configuration file!\n");
        return EC_E_CYC_CMDS_MISSING;
    }
    const EC_T_INTFEATUREFIELD_DESC& oFeatures = pMaster->m_FeatureField;
    // Kept across entries: a datagram seen in an earlier entry also counts for later ones. The
    // latch is tested at the end of each entry, so it has to appear no later than the first entry
    // that ends with clock support enabled.
    EC_T_BOOL bLatchSeen = EC_FALSE, bSyncWindowSeen = EC_FALSE;
    for (EC_T_DWORD e = 0; e < pCfg->m_dwNumCyclicEntries; e++) {
        EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry = pCfg->m_apoCfgCyclic[e];
        if (pEntry->dwNumCyclicFrames == 0) {
            EC_LOGMSG(pCfg->LogParms(), EC_LOG_LEVEL_ERROR, "CEcDeviceFactory::CreateCyclicCmds(): no cyclic frames found in XML configuration file!\n");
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
        // The devices state is registered once, from the first entry's read, although every entry
        // has such a read.
        if (e == 0) {
            dwRes = AddImplicitVar(pCfg, pMaster, "Inputs.DevicesState", 6, pAlRead->dwInImageSize, pAlRead->dwInOffset, EC_TRUE);
            if (dwRes != EC_E_NOERROR) {
                EC_LOGMSG(pCfg->LogParms(), EC_LOG_LEVEL_ERROR, "EcDeviceFactory::CreateCyclicCmds() - no memory for process image inputs var. entry\n");
                return EC_E_NOMEMORY;
            }
        }
        /* the budget below is 1514 bytes less the header: a longer header would wrap it */
        if (pMaster->m_wFrameHdrLen > EC_FRAME_MAX_LEN) {
            return EC_E_XML_CYCCMDS_SIZEMISMATCH;
        }
        EcCycCmdConfig oCyc;
        // Clears the counters for this entry, and also the reserved and VLAN fields, which are not
        // set below.
        memset(&oCyc, 0, sizeof(oCyc));
        EC_T_DWORD dwFree = 0;
        for (EC_T_DWORD f = 0; f < pEntry->dwNumCyclicFrames; f++) {
            EcCycFrameDesc* pFrame = pEntry->apCyclicFrameDesc[f];
            // The index stays below 64: the entry was checked before, and PlaceAlStatusRead
            // refuses to add a frame beyond that.
            oCyc.apCycFrameDesc[oCyc.wNumFrames++] = pFrame;
            // The budget starts anew for each frame, so after the loop dwFree holds what is left
            // in the last frame. The datagrams appended below rely on that.
            dwFree = EcCycFrameRoom(pMaster->m_wFrameHdrLen);
            for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
                EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
                ETYPE_EC_CMD_HEADER* pHdr = &pCmd->EcCmdHeader;
                // Must come before the length test further down, whose subtraction would wrap with
                // less than the overhead left.
                if (dwFree < ETYPE_EC_OVERHEAD) {
                    return EC_E_XML_CYCCMDS_SIZEMISMATCH;
                }
                EcCmdHdrSetIdx(pHdr, 0);
                // Set on every datagram, the last one of a frame included, so the flag does not
                // mark the end of a frame at this stage.
                EcCmdHdrSetNext(pHdr, EC_TRUE);
                EC_T_BYTE byCmd = EcCmdHdrGetCmd(pHdr);
                EC_T_WORD wLen  = EcCmdHdrGetLen(pHdr);
                EC_T_DWORD dwMbx = pCfg->m_oEniMaster.dwLogAddressMBoxStates;
                EC_T_DWORD dwAddr = EcCmdHdrGetAddr(pHdr);
                // The configured size is in bits and is rounded up to bytes: 10 bits give (10 + 7)
                // / 8 = 2, so reads starting at dwMbx or dwMbx + 1 match. A size of 0 matches
                // nothing. Only the start address of the read is compared.
                pCmd->bIsLogicalMBoxStateCmd = ((byCmd == EC_CMD_TYPE_LRD) && (dwAddr >= dwMbx) &&
                                                (dwAddr < dwMbx + (pCfg->m_oEniMaster.wSizeAddressMBoxStates + 7u) / 8u))
                                                   ? EC_TRUE : EC_FALSE;
                if (EcCycCmdIs(pCmd, EC_CMD_TYPE_NOP, C_wAdoRecvTimes)) {
                    bLatchSeen = EC_TRUE;
                }
                // Has to run for all datagrams of the entry before the clock checks below, because
                // it may switch clock support on.
                dwRes = TakeClockCmd(pCfg, pMaster, pCmd);
                if (dwRes != EC_E_NOERROR) {
                    return dwRes;
                }
                if (EcCycCmdIs(pCmd, EC_CMD_TYPE_BRD, C_wAdoSysTimeDiff)) {
                    bSyncWindowSeen = EC_TRUE;
                    // With monitoring on, the configured mask is replaced, not extended, so the
                    // read gets the same states as one appended by AppendMasterCmd.
                    if (oFeatures.bAddBrdSyncWindowMonitoring) {
                        pCmd->wConfOpStatesMask = C_wStatesAboveInit;
                    }
                }
                // Goes by the register, whatever the command, and adds the Init bit while keeping
                // the other configured states.
                if (EcCmdHdrGetAdo(pHdr) == C_wAdoAlStatus) {
                    pCmd->wConfOpStatesMask = (EC_T_WORD)(pCmd->wConfOpStatesMask | C_wStateInit);
                }
                oCyc.wTotalNumCmds++;
                // With 100 bytes free and an overhead of 12, up to 88 data bytes pass. Only then
                // is the datagram taken off the budget, so dwFree cannot wrap.
                if (wLen > dwFree - ETYPE_EC_OVERHEAD) {
                    return EC_E_XML_CYCCMDS_SIZEMISMATCH;
                }
                dwFree -= EcDgramWireLen(wLen);
            }
        }
        if (pMaster->m_bDCSupportEnabled && !bLatchSeen) {
            EC_LOGMSG(pCfg->LogParms(), EC_LOG_LEVEL_WARNING, "CEcDeviceFactory::CreateCyclicCmds(): DC is active but there is no command accessing to Receive Time Port0!\n");
            return EC_E_XML_DC_CYCCMDS_MISSING;
        }
        // There is at least one frame, as an entry without frames was rejected above.
        EcCycFrameDesc* pLast = oCyc.apCycFrameDesc[oCyc.wNumFrames - 1];
        // Only these two layouts allow an added datagram; with the others a missing sync-window
        // read stays missing.
        if (((oFeatures.eCycFrameLayout == eCycFrameLayout_STANDARD) || (oFeatures.eCycFrameLayout == eCycFrameLayout_DYNAMIC)) &&
            pMaster->m_bDCSupportEnabled && !bSyncWindowSeen && oFeatures.bAddBrdSyncWindowMonitoring) {
            // The read carries 4 bytes, so 4 plus the overhead must be free: with an overhead of
            // 12, 15 bytes are refused and 16 accepted.
            if (dwFree <= 3 + ETYPE_EC_OVERHEAD) {
                return EC_E_XML_CYCCMDS_SIZEMISMATCH;
            }
            if (AppendMasterCmd(pCfg, pLast, EC_CMD_TYPE_BRD, C_wAdoSysTimeDiff, 4, 0) == EC_NULL) {
                return EC_E_NOMEMORY;
            }
            // The walk above has already counted the commands, so an appended one must be added to
            // the total by hand.
            oCyc.wTotalNumCmds++;
            dwFree -= EcDgramWireLen(4);
        }
        // Cut to the width of the datagram's length field, so that the size checked is the size
        // sent.
        EC_T_WORD wTraceLen = (EC_T_WORD)(oFeatures.wTraceDataSize & EC_CMDHDR_LEN_MASK);
        if ((e == 0) && (wTraceLen != 0)) {
            if (EcDgramWireLen(wTraceLen) > dwFree) {
                return EC_E_XML_CYCCMDS_SIZEMISMATCH;
            }
            // Expressed relative to the copy offset, the form AddImplicitVar expects: trace data
            // at 300 with a copy offset of 100 gives 200. Only the low 16 bits are kept.
            EC_T_DWORD dwOut = (pMaster->m_dwTraceDataOffset - pMaster->m_dwCopyOffset) & 0xFFFF;
            EcCycCmdConfigDesc* pCmd = AppendMasterCmd(pCfg, pLast, EC_CMD_TYPE_NOP, C_wAdoTraceData, wTraceLen, dwOut);
            if (pCmd == EC_NULL) {
                return EC_E_NOMEMORY;
            }
            oCyc.wTotalNumCmds++;
            dwRes = AddImplicitVar(pCfg, pMaster, "Outputs.TraceData", 0, pCmd->dwOutImageSize, pCmd->dwOutOffset, EC_FALSE);
            if (dwRes != EC_E_NOERROR) {
                EC_LOGMSG(pCfg->LogParms(), EC_LOG_LEVEL_ERROR, "EcDeviceFactory::CreateCyclicCmds() - no memory for process image outputs var. entry\n");
                return dwRes;
            }
        }
        oCyc.macTarget       = pCfg->m_oEniMaster.oMacDest;
        oCyc.dwCycleTime     = pEntry->dwCycleTime;
        oCyc.dwPriority      = pEntry->dwPriority;
        oCyc.dwTaskId        = pEntry->dwTaskId;
        // Every entry is given the same configuration-wide swap and copy tables; they are not
        // filtered by entry here.
        oCyc.wNumOfSwapInfosAllocated = pCfg->m_wNumSwapInfosAllocated;
        oCyc.wNumOfSwapInfos = pCfg->m_wNumSwapInfos;
        oCyc.pSwapInfo       = pCfg->m_pSwapInfo;
        oCyc.wNumOfCopyInfosAllocated = pCfg->m_wNumCopyInfosAllocated;
        oCyc.wNumOfCopyInfos = pCfg->m_wNumCopyInfos;
        oCyc.pCopyInfo       = pCfg->m_pCopyInfo;
        dwRes = pMaster->CreateCyclicCmds(pCfg->m_dwNumCyclicEntries, e, &oCyc, &wDiagBit);
        *pnWkcStateDiagImageSize = (EC_T_INT)((wDiagBit + 7u) / 8u);
        // The next entry starts on a byte boundary: if the core stops at bit 11, the image has (11
        // + 7) / 8 = 2 bytes and the next entry begins at bit 16. A position of 16 stays 16.
        wDiagBit = (EC_T_WORD)(((wDiagBit + 7u) / 8u) * 8u);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    // Built last, when all entries have been handed over and their frames are final.
    return pMaster->CreateCycEntryIdxByFrameIdxLookupTable();
}
