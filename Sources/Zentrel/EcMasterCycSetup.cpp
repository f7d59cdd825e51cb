/*
 * CZentrel: set-up of the cyclic entries from the configuration: datagram
 * roles, frame buffers and headers, the frame-number lookup table.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"

namespace {

// These three commands address the process image through logical addresses. InitCycCmd uses the
// test to keep other datagrams out of the image when bOnlyProcDataInImage is set.
EC_T_BOOL IsLogicalCmd(EC_T_BYTE byCmd)
{
    return (byCmd == EC_CMD_TYPE_LRD) || (byCmd == EC_CMD_TYPE_LWR) || (byCmd == EC_CMD_TYPE_LRW);
}

} // namespace

// Called once per entry, starting with entry 0, which drops the former set and allocates the
// arrays. A failure past that point leaves the finished parts in place, and FreeCyclicCmds
// releases them. The lookup table covers all entries, so it is built after the last one.
EC_T_DWORD CZentrel::CreateCyclicCmds(EC_T_DWORD dwNumEntries, EC_T_DWORD dwEntry, const EcCycCmdConfig* pCfg,
                                      EC_T_WORD* pwDiagBit)
{
    if ((pCfg == EC_NULL) || (pwDiagBit == EC_NULL) || (dwEntry >= dwNumEntries) ||
        (pCfg->wNumFrames > EC_CYC_MAX_FRAMES_PER_ENTRY)) {
        return EC_E_INVALIDPARM;
    }
    const EC_T_CYCFRAME_LAYOUT eLayout = m_FeatureField.eCycFrameLayout;
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    if (dwEntry == 0) {
        FreeCyclicCmds();
        // The memory must come zeroed: counters such as wNumFrames are only counted up from here
        // on, and FreeCyclicCmds tests the pointers of entries that were not reached.
        m_aCyclicEntryMgmtDesc = (CYCLIC_ENTRY_MGMT_DESC*)EcCfgAlloc(pMLog, dwNumEntries * sizeof(CYCLIC_ENTRY_MGMT_DESC));
        m_apbyPDInBasePtr      = (EC_T_BYTE**)EcCfgAlloc(pMLog, (dwNumEntries + 1) * sizeof(EC_T_BYTE*));
        m_apbyPDOutBasePtr     = (EC_T_BYTE**)EcCfgAlloc(pMLog, (dwNumEntries + 1) * sizeof(EC_T_BYTE*));
        // Set before the null check because FreeCyclicCmds takes its loop bound and block sizes
        // from this count.
        m_dwNumCycConfigEntries   = dwNumEntries;
        m_wAllCycEntriesNumFrames = 0;
        m_bFoundAlStatusRead      = EC_FALSE;
        if ((m_aCyclicEntryMgmtDesc == EC_NULL) || (m_apbyPDInBasePtr == EC_NULL) || (m_apbyPDOutBasePtr == EC_NULL)) {
            FreeCyclicCmds();
            return EC_E_NOMEMORY;
        }
    } else if ((m_aCyclicEntryMgmtDesc == EC_NULL) || (dwNumEntries != m_dwNumCycConfigEntries)) {
        // Reached when entry 0 has not set up the arrays, or when the caller changes the entry
        // count between calls.
        return EC_E_INVALIDSTATE;
    }
    CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    pEntry->dwTaskId        = pCfg->dwTaskId;
    pEntry->dwPriority      = pCfg->dwPriority;
    pEntry->dwCycleTime     = pCfg->dwCycleTime;
    // SetUpCycFrame replaces these marks with real frame numbers. An entry without frames keeps
    // them.
    pEntry->byFrameIdxFirst = EC_FRAME_IDX_UNUSED;
    pEntry->byFrameIdxLast  = EC_FRAME_IDX_UNUSED;
    if ((pCfg->wNumOfSwapInfos != 0) && (eLayout == eCycFrameLayout_IN_DMA)) {
        /* the frame leaves straight from the output image: nothing may be swapped there */
        return EC_E_NOTSUPPORTED;
    }
    EC_T_DWORD dwRes = TakeOverSwapAndCopyInfos(dwEntry, pCfg);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    dwRes = S2SOptimizeCopyInfos(dwEntry);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    /* the pointer arrays are sized from the frames themselves, not from the record's totals */
    EC_T_WORD wNumCmds = 0;
    for (EC_T_WORD f = 0; f < pCfg->wNumFrames; f++) {
        wNumCmds = (EC_T_WORD)(wNumCmds + pCfg->apCycFrameDesc[f]->wCmdCnt);
    }
    // The allocated counts are kept apart from the used ones. Empty frames are skipped and DYNAMIC
    // may pack into fewer frames, yet freeing needs the original sizes.
    pEntry->wNumFramesAllocated     = pCfg->wNumFrames;
    pEntry->wNumCmdsAllocated       = wNumCmds;
    // The extra element keeps the size above zero for an entry with no frames or commands, so a
    // null result means lack of memory.
    pEntry->apEcCycFrameDesc        = (EcCycFrameDesc**)EcCfgAlloc(pMLog, (pCfg->wNumFrames + 1u) * sizeof(EcCycFrameDesc*));
    pEntry->apEcAllCycCmdConfigDesc = (EcCycCmdConfigDesc**)EcCfgAlloc(pMLog, (wNumCmds + 1u) * sizeof(EcCycCmdConfigDesc*));
    if ((pEntry->apEcCycFrameDesc == EC_NULL) || (pEntry->apEcAllCycCmdConfigDesc == EC_NULL)) {
        return EC_E_NOMEMORY;
    }
    EC_T_MEMPROV_DESC oProv;
    GetPDMemProvider(&oProv);
    const EC_T_DWORD dwFrameRoom = EcCycFrameRoom(m_wFrameHdrLen);
    EC_T_DWORD dwPackedLen = 0; /* DYNAMIC: datagram bytes in the entry's last frame */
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
            // Must run before PackDynamicCycCmd, which reads the wDataLen set here.
            dwRes = InitCycCmd(pCmd, &oProv, pwDiagBit);
            if (dwRes != EC_E_NOERROR) {
                return dwRes;
            }
            // Only the pointer is stored. The command stays in the configuration, and
            // FreeCyclicCmds releases the list but not the commands.
            pEntry->apEcAllCycCmdConfigDesc[pEntry->wTotalNumCmds++] = pCmd;
            if (eLayout == eCycFrameLayout_DYNAMIC) {
                dwRes = PackDynamicCycCmd(pEntry, pCmd, &dwPackedLen);
                if (dwRes != EC_E_NOERROR) {
                    return dwRes;
                }
            }
        }
        // The other layouts keep the configured frame division. The descriptor is copied so that
        // buffer, index and header do not change the configuration, but the copy still points to
        // the same commands.
        if (eLayout != eCycFrameLayout_DYNAMIC) {
            EcCycFrameDesc* pFrame = (EcCycFrameDesc*)EcCfgAlloc(pMLog, sizeof(EcCycFrameDesc));
            if (pFrame == EC_NULL) {
                return EC_E_NOMEMORY;
            }
            *pFrame           = *pCfgFrame;
            // Cleared so that FreeCycFrameBuffer cannot act on values copied from the
            // configuration if set-up stops before the frame has its own buffer.
            pFrame->pbyFrame  = EC_NULL;
            pFrame->pvContext = EC_NULL;
            pEntry->apEcCycFrameDesc[pEntry->wNumFrames++] = pFrame;
        }
    }
    if (pEntry->wNumFrames > EC_CYC_MAX_FRAMES_PER_ENTRY - 1) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                  "CZentrel::CreateCyclicCmds(): too many cyclic frames, master only supports %d frames)!\n",
                  (EC_T_INT)EC_CYC_MAX_FRAMES_PER_ENTRY);
    }
    // Runs only after all commands are placed, because with DYNAMIC the frames of the entry are
    // not final before that.
    for (EC_T_WORD f = 0; f < pEntry->wNumFrames; f++) {
        dwRes = SetUpCycFrame(pEntry, pEntry->apEcCycFrameDesc[f], &pCfg->macTarget, &oProv);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    // Needs the frame number, header and buffer from SetUpCycFrame. The other two layouts get no
    // template here.
    if ((eLayout == eCycFrameLayout_FIXED) || (eLayout == eCycFrameLayout_IN_DMA)) {
        dwRes = CreateCycFrameTemplates(dwEntry);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    // Counts how many full sets of cyclic frames fit into the index range below the acyclic ones.
    // With 100 usable indices and 7 frames, dwC is 14 and m_byMaxCycCmdIdx is 98. The limit in
    // SetUpCycFrame keeps the subtraction from going below zero and the quotient at 1 or more. The
    // values are worked out again after each entry, so they are final only after the last.
    EC_T_DWORD dwC  = (m_wAllCycEntriesNumFrames == 0)
                          ? 0
                          : ((EC_T_DWORD)m_byMinAcycCmdIdx - EC_FRAME_IDX_CYC_RESERVE) / m_wAllCycEntriesNumFrames;
    m_byMaxCycleIdx  = (EC_T_BYTE)dwC;
    m_byMaxCycCmdIdx = (EC_T_BYTE)(dwC * m_wAllCycEntriesNumFrames);
    m_wCycFramesDeviceState = DEVICE_STATE_UNKNOWN;
    return CreateCycEntryRxStore(dwEntry);
}

// Fills the entry's last frame until the next command does not fit, then opens a new one. Earlier
// frames are not searched for gaps, so the configured command order is kept.
EC_T_DWORD CZentrel::PackDynamicCycCmd(CYCLIC_ENTRY_MGMT_DESC* pEntry, EcCycCmdConfigDesc* pCmd, EC_T_DWORD* pdwPackedLen)
{
    /* Packing in order never needs more frames than configured (each configured frame fits one
     * frame by bytes and by count), so the entry's frame pointer array has room. */
    EC_T_DWORD      dwLen  = EcDgramWireLen(pCmd->wDataLen);
    EcCycFrameDesc* pFrame = (pEntry->wNumFrames == 0) ? EC_NULL : pEntry->apEcCycFrameDesc[pEntry->wNumFrames - 1];
    // A frame is closed by bytes or by command count, whichever limit comes first. With room for
    // 1000 bytes and 900 packed, a datagram of 150 bytes starts a new frame.
    if ((pFrame == EC_NULL) || (*pdwPackedLen + dwLen > EcCycFrameRoom(m_wFrameHdrLen)) ||
        (pFrame->wCmdCnt >= EC_CFG_MAX_CYC_CMDS)) {
        pFrame = (EcCycFrameDesc*)EcCfgAlloc(GetMemLog(), sizeof(EcCycFrameDesc));
        if (pFrame == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        // The frame joins the entry before it has a buffer, so FreeCyclicCmds finds it after a
        // later failure. SetUpCycFrame adds the buffer.
        pEntry->apEcCycFrameDesc[pEntry->wNumFrames++] = pFrame;
        *pdwPackedLen = 0;
    }
    pFrame->apCycCmd[pFrame->wCmdCnt++] = pCmd;
    *pdwPackedLen += dwLen;
    return EC_E_NOERROR;
}

// Gives the frame its buffer, its header and the next frame number. The number is counted up only
// at the end, so a failed frame does not use one up.
EC_T_DWORD CZentrel::SetUpCycFrame(CYCLIC_ENTRY_MGMT_DESC* pEntry, EcCycFrameDesc* pFrame,
                                   const ETHERNET_ADDRESS* pMacTarget, const EC_T_MEMPROV_DESC* pProv)
{
    // Keeps cyclic frame numbers clear of the acyclic index range. If the reserve were 2 and the
    // lowest acyclic index 10, frames 0 to 7 would pass and frame 8 would be refused.
    if ((EC_T_DWORD)m_wAllCycEntriesNumFrames + EC_FRAME_IDX_CYC_RESERVE >= m_byMinAcycCmdIdx) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                  "CZentrel::CreateCyclicCmds(): too many cyclic commands in XML configuration file (max = %d)\n",
                  (EC_T_INT)m_byMinAcycCmdIdx);
        return EC_E_CYC_CMDS_OVERFLOW;
    }
    EC_T_DWORD dwFrameNum = m_wAllCycEntriesNumFrames;
    switch (m_FeatureField.eCycFrameLayout) {
    case eCycFrameLayout_FIXED:
        // Each frame owns one slice of C_dwCycFrameBufLen bytes in the output image, so frame
        // number 2 needs an image of at least three slices.
        if ((pProv->pbyPDOutData == EC_NULL) || ((dwFrameNum + 1) * C_dwCycFrameBufLen > pProv->dwPDOutDataLength)) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "CZentrel::CreateCyclicCmds(): Process image too small for fixed layout!\n");
            return EC_E_NOMEMORY;
        }
        // The image owns this memory, so FreeCycFrameBuffer must not free it.
        pFrame->pbyFrame = pProv->pbyPDOutData + dwFrameNum * C_dwCycFrameBufLen;
        break;
    case eCycFrameLayout_IN_DMA: {
        /* every template lies at the start of the output image: a second frame would overwrite the first */
        if (dwFrameNum != 0) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "CZentrel::CreateCyclicCmds(): IN_DMA layout carries one cyclic frame only!\n");
            return EC_E_NOTSUPPORTED;
        }
        // Here pbyFrame points into the link layer's send buffer, while the template is written to
        // the output image.
        EC_T_DWORD dwRes = AllocDmaCycFrame(pFrame);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        break;
    }
    default:
        // STANDARD and DYNAMIC frames own a heap buffer of fixed length, which FreeCycFrameBuffer
        // returns with the same length.
        pFrame->pbyFrame = (EC_T_BYTE*)EcCfgAlloc(GetMemLog(), C_dwCycFrameBufLen);
        if (pFrame->pbyFrame == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        break;
    }
    BuildCycFrameHeader(pFrame, pMacTarget);
    // Frame numbers run on across entries. If entry 0 has two frames and entry 1 has three, entry
    // 1 holds numbers 2 to 4, and CreateCycEntryIdxByFrameIdxLookupTable uses them as array index.
    pFrame->byCmdHdrIdx = (EC_T_BYTE)m_wAllCycEntriesNumFrames++;
    // The first number is stored once and the last moves with each frame. Since entries are set up
    // one after another, the two enclose exactly the frames of this entry.
    if (pEntry->byFrameIdxFirst == EC_FRAME_IDX_UNUSED) {
        pEntry->byFrameIdxFirst = pFrame->byCmdHdrIdx;
    }
    pEntry->byFrameIdxLast = pFrame->byCmdHdrIdx;
    return EC_E_NOERROR;
}

// Obtains the send buffer from the link layer. The descriptor is attached to the frame only on
// success; before that, this method has to free it itself.
EC_T_DWORD CZentrel::AllocDmaCycFrame(EcCycFrameDesc* pFrame)
{
    EC_T_LINK_FRAMEDESC* pLinkFrame = (EC_T_LINK_FRAMEDESC*)EcCfgAlloc(GetMemLog(), sizeof(EC_T_LINK_FRAMEDESC));
    if (pLinkFrame == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    if ((m_poEcDevice == EC_NULL) || (m_poEcDevice->FrameAlloc(pLinkFrame, C_dwCycFrameBufLen) != EC_E_NOERROR) ||
        (pLinkFrame->pbyFrame == EC_NULL)) {
        /* a driver that gives no send buffers cannot send the frame from the image */
        EcCfgFree(GetMemLog(), pLinkFrame, sizeof(EC_T_LINK_FRAMEDESC));
        return EC_E_NOTSUPPORTED;
    }
    // A non-null pvContext is how FreeCycFrameBuffer later recognises a frame that must go back to
    // the link layer.
    pFrame->pvContext = pLinkFrame;
    pFrame->pbyFrame  = pLinkFrame->pbyFrame;
    return EC_E_NOERROR;
}

// Checks the size of each frame of the entry before writing it, because WriteCycFrameTemplate does
// no bounds check of its own.
EC_T_DWORD CZentrel::CreateCycFrameTemplates(EC_T_DWORD dwEntry)
{
    const EC_T_BOOL bInDma = (m_FeatureField.eCycFrameLayout == eCycFrameLayout_IN_DMA) ? EC_TRUE : EC_FALSE;
    EC_T_MEMPROV_DESC oProv;
    GetPDMemProvider(&oProv);
    const CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    for (EC_T_WORD f = 0; f < pEntry->wNumFrames; f++) {
        EcCycFrameDesc* pFrame  = pEntry->apEcCycFrameDesc[f];
        // FIXED writes into the frame's own slice of the image, IN_DMA to the start of the image.
        EC_T_BYTE*      pbyTmpl = bInDma ? oProv.pbyPDOutData : pFrame->pbyFrame;
        if (pbyTmpl == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        EC_T_DWORD dwRoom = C_dwCycFrameBufLen;
        if (bInDma) {
            /* the frame, rounded up for the copy, must fit the image it lies in and the link frame */
            dwRoom = EC_MIN(oProv.dwPDOutDataLength, ((const EC_T_LINK_FRAMEDESC*)pFrame->pvContext)->dwSize);
        }
        EC_T_DWORD dwSize = m_wFrameHdrLen;
        for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
            dwSize += EcDgramWireLen(pFrame->apCycCmd[i]->wDataLen);
        }
        // The rounded size is compared, not the exact one. With an alignment of 64, a frame of 130
        // bytes needs room for 192.
        if (EcCfgRoundUp(dwSize, C_dwCycDmaCopyAlign) > dwRoom) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                      "CZentrel::CreateCycFrameTemplates(): frame of %u bytes exceeds the output image or the link frame!\n",
                      (unsigned)dwSize);
            return EC_E_INVALIDSIZE;
        }
        WriteCycFrameTemplate(pFrame, pbyTmpl);
    }
    return EC_E_NOERROR;
}

// Lays out the frame header and then each datagram as header, data and working counter. The caller
// has already checked that all of it fits.
EC_T_VOID CZentrel::WriteCycFrameTemplate(EcCycFrameDesc* pFrame, EC_T_BYTE* pbyTmpl)
{
    memcpy(pbyTmpl, pFrame->byFrameHdr, m_wFrameHdrLen);
    EC_T_DWORD dwPos = m_wFrameHdrLen;
    for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
        EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
        // The flag tells the receiver that another datagram follows, so it is cleared only on the
        // last one.
        EcCmdHdrSetNext(&pCmd->EcCmdHeader, (i + 1 < pFrame->wCmdCnt) ? EC_TRUE : EC_FALSE);
        // Only the first datagram gets the frame number as its index; the later ones keep the
        // index they were configured with.
        if (i == 0) {
            EcCmdHdrSetIdx(&pCmd->EcCmdHeader, pFrame->byCmdHdrIdx);
        }
        ETYPE_EC_CMD_HEADER* pHdr = (ETYPE_EC_CMD_HEADER*)&pbyTmpl[dwPos];
        memcpy(pHdr, &pCmd->EcCmdHeader, ETYPE_EC_CMD_HEADER_LEN);
        /* off until AdjustCycFramesToState writes the real command */
        pCmd->wCmdTypeOffset = (EC_T_WORD)dwPos;
        pCmd->bActive        = EC_FALSE;
        // Only the copy in the template becomes a NOP. The header in pCmd keeps the configured
        // command, so the real type is still known when the datagram is switched on.
        EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_NOP);
        // Clears the working counter together with the data, since it follows directly behind.
        memset(EcDgramData(pHdr), 0, (size_t)pCmd->wDataLen + ETYPE_EC_WKC_LEN);
        dwPos += EcDgramWireLen(pCmd->wDataLen);
    }
    CloseCycFrameTemplate(pFrame, pbyTmpl, dwPos);
}

// Fills in the length fields, which are known only after the last datagram is placed.
EC_T_VOID CZentrel::CloseCycFrameTemplate(EcCycFrameDesc* pFrame, EC_T_BYTE* pbyTmpl, EC_T_DWORD dwEnd)
{
    // Counts the datagrams alone. With frame headers of 16 bytes and an end at 60, the length is
    // 44.
    EC_T_WORD wEcatLen = (EC_T_WORD)(dwEnd - m_wFrameHdrLen);
    EcFrameHdrSet(&pbyTmpl[m_wEtherCAT_HeaderOffset], wEcatLen);
    if (m_bIpUdp) {
        // The UDP payload starts with the EtherCAT header, so its length is added to that of the
        // datagrams.
        CreateIpUdpHeader(pbyTmpl, (EC_T_WORD)(wEcatLen + ETYPE_88A4_HEADER_LEN));
    }
    // This is the exact length; the rounding for the copy is used only in the size check.
    pFrame->wSize = (EC_T_WORD)dwEnd;
}

// Derives the run-time fields of a command from its configured header: offsets, copy flags,
// special role and diagnosis bits. It writes into the configuration's own command object.
EC_T_DWORD CZentrel::InitCycCmd(EcCycCmdConfigDesc* pCmd, const EC_T_MEMPROV_DESC* pProv, EC_T_WORD* pwDiagBit)
{
    EC_T_WORD wLen         = EcCmdHdrGetLen(&pCmd->EcCmdHeader);
    EC_T_BYTE byCmd        = EcCmdHdrGetCmd(&pCmd->EcCmdHeader);
    pCmd->bActive          = EC_FALSE;
    pCmd->wDataLen         = wLen;
    pCmd->bThisTimeStamped = EC_FALSE;
    // Measured from the start of the datagram header: 4 data bytes behind the 10-byte header put
    // the working counter at offset 14.
    pCmd->wEcCmdWkcOffset  = (EC_T_WORD)(wLen + ETYPE_EC_CMD_HEADER_LEN);
    // Without an image on this side there is nothing to copy to, whatever the configuration asks
    // for.
    if (pProv->dwPDInDataLength == 0) {
        pCmd->bCopyInputs = EC_FALSE;
    }
    if (pProv->dwPDOutDataLength == 0) {
        pCmd->bCopyOutputs = EC_FALSE;
    }
    // Added in place, so running this twice on the same command object would shift its offsets
    // twice.
    pCmd->dwInOffset += m_dwCopyOffset;
    pCmd->dwOutOffset += m_dwCopyOffset;
    if (m_FeatureField.bOnlyProcDataInImage && (!IsLogicalCmd(byCmd) || pCmd->bIsLogicalMBoxStateCmd)) {
        pCmd->bCopyInputs  = EC_FALSE;
        pCmd->bCopyOutputs = EC_FALSE;
    }
    // A role depends on the command type together with the register address, so a broadcast read
    // of another register does not count as the AL status read.
    pCmd->bReadAlStatus           = EcCycCmdIs(pCmd, EC_CMD_TYPE_BRD, C_wAdoAlStatus);
    pCmd->bDcReadSystemTimeDiff   = EcCycCmdIs(pCmd, EC_CMD_TYPE_BRD, C_wAdoSysTimeDiff);
    pCmd->bDcShiftSystemTime      = EcCycCmdIs(pCmd, EC_CMD_TYPE_APWR, C_wAdoSystemTime);
    pCmd->bDcDistributeSystemTime = EcCycCmdIs(pCmd, EC_CMD_TYPE_ARMW, C_wAdoSystemTime);
    pCmd->bDcLatchReceiveTimes    = EcCycCmdIs(pCmd, EC_CMD_TYPE_NOP, C_wAdoRecvTimes);
    // Only ever set here, so one match in any entry is enough. CreateCyclicCmds clears it at entry
    // 0.
    if (pCmd->bReadAlStatus) {
        m_bFoundAlStatusRead = EC_TRUE;
    }
    if (pCmd->bDcReadSystemTimeDiff && (m_pDistributedClks != EC_NULL)) {
        m_pDistributedClks->m_bSyncWindowMonitoringConfigured = EC_TRUE;
    }
    /* the redundancy device adds up the working counters of the two ring halves: that sum is
     * ambiguous for a broadcast read-write and for a logical read-write of more than one slave */
    if ((m_poEcDevice != EC_NULL) && m_poEcDevice->IsRedConfigured()) {
        if (byCmd == EC_CMD_TYPE_BRW) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                      "CZentrel::CreateCyclicCmds(): CMD_TYPE_BRW cannot be used if applying cable redundancy!\n");
            return EC_E_XML_INVALID_CMD_WITH_RED;
        }
        // A slave adds 1 for a read and 2 for a write, so a single slave that does both reaches 3.
        // A higher expected counter is refused.
        if ((byCmd == EC_CMD_TYPE_LRW) && (pCmd->wConfiguredWkc > 3)) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                      "CZentrel::CreateCyclicCmds(): CMD_TYPE_LRW cannot be used if applying cable redundancy!\n");
            return EC_E_XML_INVALID_CMD_WITH_RED;
        }
    }
    // Default for commands outside a master sync unit. Mailbox state commands skip the next step
    // and keep it, and they use no diagnosis bit.
    pCmd->wMsuIdx = C_wNoMsu;
    if (!pCmd->bIsLogicalMBoxStateCmd) {
        // The caller's counter runs on from command to command: at 8, this command gets bit 8 and
        // the next free one is 9. JoinMasterSyncUnits receives the same counter, so the bit must
        // be taken first.
        pCmd->wWkcStateDiagOffs = (*pwDiagBit)++;
        JoinMasterSyncUnits(pCmd, pwDiagBit);
    }
    return EC_E_NOERROR;
}

// Builds the header in the descriptor, not in the frame buffer; WriteCycFrameTemplate copies it
// from there for FIXED and IN_DMA.
EC_T_VOID CZentrel::BuildCycFrameHeader(EcCycFrameDesc* pFrame, const ETHERNET_ADDRESS* pMacTarget)
{
    EC_T_BYTE* pbyHdr = pFrame->byFrameHdr;
    memset(pbyHdr, 0, sizeof(pFrame->byFrameHdr));
    memcpy(&pbyHdr[EC_FRAME_DST_MAC_OFFSET], pMacTarget->b, ETHERNET_ADDRESS_LEN);
    memcpy(&pbyHdr[EC_FRAME_SRC_MAC_OFFSET], m_oMacSrc.b, ETHERNET_ADDRESS_LEN);
    // The EtherType goes out in network byte order. Without a master section in the configuration,
    // the EtherCAT default is used.
    EcSetWordBe(&pbyHdr[m_wEtherTypeOffset], (m_pEniMaster != EC_NULL) ? m_pEniMaster->wEtherType : ETHERNET_FRAME_TYPE_BKHF);
    // The length stays zero until CloseCycFrameTemplate knows it.
    EcFrameHdrSet(&pbyHdr[m_wEtherCAT_HeaderOffset], 0);
}

// Builds the tables that lead from a frame number or a received datagram index back to its entry.
// It must follow the last CreateCyclicCmds call, as it relies on the final frame count and
// m_byMaxCycCmdIdx.
EC_T_DWORD CZentrel::CreateCycEntryIdxByFrameIdxLookupTable()
{
    // Must come before the new count is stored, because the old tables are freed with the old
    // count.
    FreeCycFrameIdxTables();
    m_wNumCycEntryIdxByFrameIdx = m_wAllCycEntriesNumFrames;
    if (m_wAllCycEntriesNumFrames == 0) {
        return EC_E_NOERROR;
    }
    m_abyCycEntryIdxByFrameIdx = (EC_T_BYTE*)EcCfgAlloc(GetMemLog(), m_wAllCycEntriesNumFrames);
    /* the send descriptors are kept by frame number as well */
    m_aoCycSendDesc = (EC_T_DEVICE_FRAMEDESC*)EcCfgAlloc(GetMemLog(), m_wAllCycEntriesNumFrames * sizeof(EC_T_DEVICE_FRAMEDESC));
    if ((m_abyCycEntryIdxByFrameIdx == EC_NULL) || (m_aoCycSendDesc == EC_NULL)) {
        return EC_E_NOMEMORY;
    }
    EC_T_DWORD dwCmds = 0;
    for (EC_T_DWORD dwEntry = 0; dwEntry < m_dwNumCycConfigEntries; dwEntry++) {
        const CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
        for (EC_T_WORD f = 0; f < pEntry->wNumFrames; f++) {
            // The frame numbers run without gaps from 0 to the total count, so each element is
            // written exactly once.
            m_abyCycEntryIdxByFrameIdx[pEntry->apEcCycFrameDesc[f]->byCmdHdrIdx] = (EC_T_BYTE)dwEntry;
            dwCmds += pEntry->apEcCycFrameDesc[f]->wCmdCnt;
        }
    }
    // The plan is sized by the totals over all entries, which is why the commands are counted in
    // the loop above.
    if (m_oCycPlan.Create(GetMemLog(), m_dwNumCycConfigEntries, m_wAllCycEntriesNumFrames, dwCmds) != EC_E_NOERROR) {
        return EC_E_NOMEMORY;
    }
    // Covers every value a one-byte index can take. Indices that are not cyclic keep the zeroes
    // from FreeCycFrameIdxTables and so read as not cyclic.
    for (EC_T_DWORD dwIdx = 0; dwIdx < 256; dwIdx++) {
        EC_T_DWORD dwFrame = 0, dwGeneration = 0;
        if (EcFrameIdxIsCyclic((EC_T_BYTE)dwIdx, m_wAllCycEntriesNumFrames, m_byMaxCycCmdIdx, &dwFrame, &dwGeneration)) {
            m_aoCycIdx[dwIdx] = {EC_TRUE, m_abyCycEntryIdxByFrameIdx[dwFrame], (EC_T_BYTE)dwFrame, (EC_T_BYTE)dwGeneration};
        }
    }
    return EC_E_NOERROR;
}

// Also works on a partly built set, as CreateCyclicCmds calls it when an allocation fails. The
// counts are needed as sizes and loop bounds, so they are reset last.
EC_T_VOID CZentrel::FreeCyclicCmds()
{
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    FreeCycEntryRxBuffers(); /* sized by the entry count, cleared below */
    for (EC_T_DWORD dwEntry = 0; (m_aCyclicEntryMgmtDesc != EC_NULL) && (dwEntry < m_dwNumCycConfigEntries); dwEntry++) {
        CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
        // Runs over the frames actually added, not over the allocated slots. The pointer test
        // covers entries whose set-up never got as far as the frame array.
        for (EC_T_WORD f = 0; (pEntry->apEcCycFrameDesc != EC_NULL) && (f < pEntry->wNumFrames); f++) {
            FreeCycFrameBuffer(pEntry->apEcCycFrameDesc[f]);
            EcCfgFree(pMLog, pEntry->apEcCycFrameDesc[f], sizeof(EcCycFrameDesc));
        }
        EcCfgFree(pMLog, pEntry->apEcCycFrameDesc, (pEntry->wNumFramesAllocated + 1u) * sizeof(EcCycFrameDesc*));
        EcCfgFree(pMLog, pEntry->apEcAllCycCmdConfigDesc, (pEntry->wNumCmdsAllocated + 1u) * sizeof(EcCycCmdConfigDesc*));
        EcCfgFree(pMLog, pEntry->pSwapInfo, pEntry->wNumSwapInfosAllocated * sizeof(EC_T_CYC_SWAP_INFO));
        EcCfgFree(pMLog, pEntry->pCopyInfo, pEntry->wNumCopyInfosAllocated * sizeof(EC_T_CYC_COPY_INFO));
    }
    EcCfgFree(pMLog, m_aCyclicEntryMgmtDesc, m_dwNumCycConfigEntries * sizeof(CYCLIC_ENTRY_MGMT_DESC));
    EcCfgFree(pMLog, m_apbyPDInBasePtr, (m_dwNumCycConfigEntries + 1) * sizeof(EC_T_BYTE*));
    EcCfgFree(pMLog, m_apbyPDOutBasePtr, (m_dwNumCycConfigEntries + 1) * sizeof(EC_T_BYTE*));
    FreeCycFrameIdxTables();
    m_aCyclicEntryMgmtDesc     = EC_NULL;
    m_apbyPDInBasePtr          = EC_NULL;
    m_apbyPDOutBasePtr         = EC_NULL;
    m_dwNumCycConfigEntries    = 0;
    m_wAllCycEntriesNumFrames  = 0;
}

// Can be called on its own to rebuild the tables, since it uses the count stored with them and
// leaves the entries alone.
EC_T_VOID CZentrel::FreeCycFrameIdxTables()
{
    EcCfgFree(GetMemLog(), m_abyCycEntryIdxByFrameIdx, m_wNumCycEntryIdxByFrameIdx);
    EcCfgFree(GetMemLog(), m_aoCycSendDesc, m_wNumCycEntryIdxByFrameIdx * sizeof(EC_T_DEVICE_FRAMEDESC));
    m_abyCycEntryIdxByFrameIdx = EC_NULL;
    m_aoCycSendDesc            = EC_NULL;
    m_oCycPlan.Free(GetMemLog());
    // Marks every index as not cyclic, so no lookup can lead to an entry that is gone.
    memset(m_aoCycIdx, 0, sizeof(m_aoCycIdx));
}

// Decides by pvContext and layout who owns the buffer. The layout setting must therefore be the
// same as at set-up: changed from FIXED to STANDARD, an address inside the image would be passed
// to EcCfgFree.
EC_T_VOID CZentrel::FreeCycFrameBuffer(EcCycFrameDesc* pFrame)
{
    if (pFrame->pvContext != EC_NULL) {
        /* the link layer's frame of the IN_DMA layout */
        if (m_poEcDevice != EC_NULL) {
            // The buffer goes back to the link layer first, because this call still needs the
            // descriptor that is freed next.
            m_poEcDevice->FrameFree((EC_T_LINK_FRAMEDESC*)pFrame->pvContext);
        }
        EcCfgFree(GetMemLog(), pFrame->pvContext, sizeof(EC_T_LINK_FRAMEDESC));
    } else if ((m_FeatureField.eCycFrameLayout == eCycFrameLayout_STANDARD) ||
               (m_FeatureField.eCycFrameLayout == eCycFrameLayout_DYNAMIC)) {
        /* a FIXED frame lies in the output image */
        EcCfgFree(GetMemLog(), pFrame->pbyFrame, C_dwCycFrameBufLen);
    }
    pFrame->pbyFrame  = EC_NULL;
    pFrame->pvContext = EC_NULL;
}
