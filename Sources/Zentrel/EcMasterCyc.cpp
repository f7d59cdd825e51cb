/*
 * CZentrel: cyclic frames. Set-up of the cyclic entries from the
 * configuration, switching datagrams with the state, building and sending
 * the frames of an entry every cycle, processing the frames that come back
 * with their working counters, inputs and AL status.
 *
 * Frame layouts: STANDARD only so far; DYNAMIC, FIXED and IN_DMA are
 * refused at set-up with 0x98110001.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"

namespace {

// Size of each cyclic frame buffer. CreateCyclicCmds() allocates and FreeCyclicCmds() frees with
// this same value, so the two must stay in step.
const EC_T_DWORD C_dwCycFrameBufLen  = 1536;
const EC_T_WORD  C_wAdoSystemTime    = 0x0910;
// Number of sends an AL status reading stays valid. ProcessCycCmd() loads it with each reading,
// SendCycFrame() counts it down, and at 0 the AL status working counter is set to 0.
const EC_T_WORD  C_wAlStatusAging    = 10;
const EC_T_WORD  C_wAlStatusErrorBit = 0x0010;
const EC_T_WORD  C_wAlStatusMaskOut  = 0x0020;
const EC_T_WORD  C_wNoMsu            = 0xFFFF;
// As an expected working counter this value means that a deviation is not reported;
// WkcStateProcess() still sets the diagnosis bit.
const EC_T_WORD  C_wWkcUnchecked     = 0xFFFF;
const EC_T_WORD  C_wStateOp          = 8;


EC_T_BOOL IsLogicalCmd(EC_T_BYTE byCmd)
{
    return (byCmd == EC_CMD_TYPE_LRD) || (byCmd == EC_CMD_TYPE_LWR) || (byCmd == EC_CMD_TYPE_LRW);
}

// Bit 13 lies in byte 1 with mask 0x20. With an image of 2 bytes, bit 16 would need byte 2 and is
// ignored, as is every bit when there is no image.
EC_T_VOID SetDiagBit(EC_T_BYTE* pbyImage, EC_T_INT nSize, EC_T_WORD wBit, EC_T_BOOL bSet)
{
    if ((pbyImage == EC_NULL) || ((EC_T_INT)(wBit / 8u) >= nSize)) {
        return;
    }
    EC_T_BYTE byMask = (EC_T_BYTE)(1u << (wBit & 7));
    pbyImage[wBit / 8u] = bSet ? (EC_T_BYTE)(pbyImage[wBit / 8u] | byMask) : (EC_T_BYTE)(pbyImage[wBit / 8u] & ~byMask);
}

/* io-control dwCode with optional input on a line that asks for it */
EC_T_VOID LineIoctl(CEcDeviceBase* poDevice, EC_T_BOOL bRequired, EC_T_DWORD dwCode, EC_T_BYTE* pbyIn, EC_T_DWORD dwInSize)
{
    // Callers work out bRequired with a null check of their own, since they have to ask the device
    // for it. The result of the io-control is dropped, so a line that refuses it does not stop the
    // cycle.
    if ((poDevice != EC_NULL) && bRequired) {
        EC_T_LINK_IOCTLPARMS oParms;
        memset(&oParms, 0, sizeof(oParms));
        oParms.pbyInBuf    = pbyIn;
        oParms.dwInBufSize = dwInSize;
        poDevice->LinkIoctl(dwCode, &oParms);
    }
}

} // namespace

/* ---- set-up --------------------------------------------------------------------------------- */

EC_T_DWORD CZentrel::CreateCyclicCmds(EC_T_DWORD dwNumEntries, EC_T_DWORD dwEntry, const EcCycCmdConfig* pCfg,
                                      EC_T_WORD* pwDiagBit)
{
    // The frame limit keeps the loops below within EC_CYC_MAX_FRAMES_PER_ENTRY. The checks come
    // before entry 0 releases the old set-up, so a bad argument leaves that set-up in place.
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
    // Entry 0 starts a new configuration: it drops the old one and allocates for all dwNumEntries
    // entries. It must therefore be created first, and the later entries must pass the same count.
    if (dwEntry == 0) {
        FreeCyclicCmds();
        // The code relies on this memory being zeroed: wNumFrames and wTotalNumCmds are counted up
        // from it without being set, and FreeCyclicCmds() takes a null array as an entry that was
        // never filled.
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
    // An entry whose frames are all empty keeps EC_FRAME_IDX_UNUSED in both fields, as no index is
    // handed out for it.
    pEntry->byFrameIdxFirst = EC_FRAME_IDX_UNUSED;
    pEntry->byFrameIdxLast  = EC_FRAME_IDX_UNUSED;
    pEntry->wNumOfSwapInfos = pCfg->wNumOfSwapInfos;
    // The pointer is taken over, not the table behind it, so the configuration must live as long
    // as the entry. The same holds for pCopyInfo and for the datagrams listed further down.
    pEntry->pSwapInfo       = pCfg->pSwapInfo;
    pEntry->wNumOfCopyInfos = pCfg->wNumOfCopyInfos;
    pEntry->pCopyInfo       = pCfg->pCopyInfo;
    // Gets nothing but the entry's index, so the copy infos must already be in the entry.
    EC_T_DWORD dwRes = S2SOptimizeCopyInfos(dwEntry);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    /* the pointer arrays are sized from the frames themselves, not from the record's totals */
    EC_T_WORD wNumCmds = 0;
    for (EC_T_WORD f = 0; f < pCfg->wNumFrames; f++) {
        wNumCmds = (EC_T_WORD)(wNumCmds + pCfg->apCycFrameDesc[f]->wCmdCnt);
    }
    // Kept apart from wNumFrames because empty frames are skipped: of 3 configured frames with one
    // empty, 3 are allocated and 2 counted. FreeCyclicCmds() needs the allocated number for the
    // size.
    pEntry->wNumFramesAllocated     = pCfg->wNumFrames;
    pEntry->wNumCmdsAllocated       = wNumCmds;
    // One element more than needed keeps the request above zero bytes for an entry without frames,
    // so a null result can be taken as lack of memory.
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
        // An empty frame gets neither a buffer nor an index, so it uses up none of the index
        // range.
        if (pCfgFrame->wCmdCnt == 0) {
            continue;
        }
        /* the whole frame must fit its buffer, not only each datagram */
        EC_T_DWORD dwFrameLen = 0;
        for (EC_T_WORD i = 0; i < pCfgFrame->wCmdCnt; i++) {
            EcCycCmdConfigDesc* pCmd = pCfgFrame->apCycCmd[i];
            EC_T_WORD wLen = EcCmdHdrGetLen(&pCmd->EcCmdHeader);
            dwFrameLen += EcDgramWireLen(wLen);
            // Tested after each datagram is added and before it is initialised. SendCycFrame()
            // copies without a length check of its own and depends on this limit.
            if (dwFrameLen > dwFrameRoom) {
                return EC_E_INVALIDSIZE;
            }
            // Works on the configuration's own datagram, not on a copy, and adds to its offsets.
            InitCycCmd(pCmd, &oProv, pwDiagBit);
            pEntry->apEcAllCycCmdConfigDesc[pEntry->wTotalNumCmds++] = pCmd;
        }
        EcCycFrameDesc* pFrame = (EcCycFrameDesc*)EcCfgAlloc(pMLog, sizeof(EcCycFrameDesc));
        if (pFrame == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        *pFrame = *pCfgFrame;
        // Entered in the list before its buffer is allocated, so that FreeCyclicCmds() finds the
        // descriptor if the next step fails.
        pEntry->apEcCycFrameDesc[pEntry->wNumFrames++] = pFrame;
        pFrame->pbyFrame = (EC_T_BYTE*)EcCfgAlloc(pMLog, C_dwCycFrameBufLen);
        if (pFrame->pbyFrame == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        // Cyclic and acyclic frames share one range of datagram indices. Cyclic ones must stay
        // below m_byMinAcycCmdIdx less a reserve, otherwise a reply could not be told apart by its
        // index.
        if ((EC_T_DWORD)m_wAllCycEntriesNumFrames + EC_FRAME_IDX_CYC_RESERVE >= m_byMinAcycCmdIdx) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                      "CZentrel::CreateCyclicCmds(): too many cyclic commands in XML configuration file (max = %d)\n",
                      (EC_T_INT)m_byMinAcycCmdIdx - EC_FRAME_IDX_CYC_RESERVE);
            return EC_E_CYC_CMDS_OVERFLOW;
        }
        BuildCycFrameHeader(pFrame, &pCfg->macTarget);
        // Numbers run on across the entries: two frames in entry 0 get 0 and 1, the first frame of
        // entry 1 gets 2. The lookup table and the modulo in ProcessCycFrame() depend on there
        // being no gaps.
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
    // Number of cycles that can have indices of their own before they repeat. With 120 usable
    // indices and 7 frames, dwC is 17 and 17 * 7 = 119 indices are used. Worked out again after
    // each entry, so it is final once the last one is created.
    EC_T_DWORD dwC  = (m_wAllCycEntriesNumFrames == 0)
                          ? 0
                          : ((EC_T_DWORD)m_byMinAcycCmdIdx - EC_FRAME_IDX_CYC_RESERVE) / m_wAllCycEntriesNumFrames;
    m_byMaxCycleIdx  = (EC_T_BYTE)dwC;
    m_byMaxCycCmdIdx = (EC_T_BYTE)(dwC * m_wAllCycEntriesNumFrames);
    // Forces SwitchCycFramesForState() to switch the datagrams as soon as a state is known; until
    // then they are inactive.
    m_wCycFramesDeviceState = DEVICE_STATE_UNKNOWN;
    return EC_E_NOERROR;
}

// Derives the run-time fields of a datagram from its header. It leaves the datagram inactive;
// AdjustCycFramesToState() switches it on. The copy offset is added to the configured offsets, so
// a datagram must pass through here once only.
EC_T_VOID CZentrel::InitCycCmd(EcCycCmdConfigDesc* pCmd, const EC_T_MEMPROV_DESC* pProv, EC_T_WORD* pwDiagBit)
{
    EC_T_WORD wLen         = EcCmdHdrGetLen(&pCmd->EcCmdHeader);
    EC_T_BYTE byCmd        = EcCmdHdrGetCmd(&pCmd->EcCmdHeader);
    pCmd->bActive          = EC_FALSE;
    pCmd->wDataLen         = wLen;
    pCmd->bThisTimeStamped = EC_FALSE;
    // Position of the working counter counted from the datagram's start: 4 data bytes behind a
    // 10-byte header put it at 14.
    pCmd->wEcCmdWkcOffset  = (EC_T_WORD)(wLen + ETYPE_EC_CMD_HEADER_LEN);
    // Without an image there is nowhere to copy to; clearing the flag here spares a length check
    // in each cycle.
    if (pProv->dwPDInDataLength == 0) {
        pCmd->bCopyInputs = EC_FALSE;
    }
    if (pProv->dwPDOutDataLength == 0) {
        pCmd->bCopyOutputs = EC_FALSE;
    }
    pCmd->dwInOffset += m_dwCopyOffset;
    pCmd->dwOutOffset += m_dwCopyOffset;
    // With this option just the process data touches the image. Register accesses and mailbox
    // state datagrams are still sent, but with zeroed data, and what they bring back is not
    // stored.
    if (m_FeatureField.bOnlyProcDataInImage && (!IsLogicalCmd(byCmd) || pCmd->bIsLogicalMBoxStateCmd)) {
        pCmd->bCopyInputs  = EC_FALSE;
        pCmd->bCopyOutputs = EC_FALSE;
    }
    // Command and register are compared once here; the send and receive paths then test a flag for
    // each datagram.
    pCmd->bReadAlStatus           = EcCycCmdIs(pCmd, EC_CMD_TYPE_BRD, C_wAdoAlStatus);
    pCmd->bDcReadSystemTimeDiff   = EcCycCmdIs(pCmd, EC_CMD_TYPE_BRD, C_wAdoSysTimeDiff);
    pCmd->bDcShiftSystemTime      = EcCycCmdIs(pCmd, EC_CMD_TYPE_APWR, C_wAdoSystemTime);
    pCmd->bDcDistributeSystemTime = EcCycCmdIs(pCmd, EC_CMD_TYPE_ARMW, C_wAdoSystemTime);
    pCmd->bDcLatchReceiveTimes    = EcCycCmdIs(pCmd, EC_CMD_TYPE_NOP, C_wAdoRecvTimes);
    if (pCmd->bReadAlStatus) {
        m_bFoundAlStatusRead = EC_TRUE;
    }
    pCmd->wMsuIdx = C_wNoMsu;
    // The caller's counter runs on across frames and entries, so each counted datagram has its own
    // diagnosis bit. Starting at 0, three datagrams with a mailbox state one in the middle get bit
    // 0, none and bit 1.
    if (!pCmd->bIsLogicalMBoxStateCmd) {
        pCmd->wWkcStateDiagOffs = (*pwDiagBit)++;
    }
}

// Prepares a header template that SendCycFrame() copies in front of the datagrams each cycle. The
// length stays 0 here, since it depends on which datagrams are active.
EC_T_VOID CZentrel::BuildCycFrameHeader(EcCycFrameDesc* pFrame, const ETHERNET_ADDRESS* pMacTarget)
{
    EC_T_BYTE* pbyHdr = pFrame->byFrameHdr;
    memset(pbyHdr, 0, sizeof(pFrame->byFrameHdr));
    memcpy(&pbyHdr[EC_FRAME_DST_MAC_OFFSET], pMacTarget->b, ETHERNET_ADDRESS_LEN);
    memcpy(&pbyHdr[EC_FRAME_SRC_MAC_OFFSET], m_oMacSrc.b, ETHERNET_ADDRESS_LEN);
    // Without a master section from the configuration the default EtherType is used.
    EcSetWordBe(&pbyHdr[m_wEtherTypeOffset], (m_pEniMaster != EC_NULL) ? m_pEniMaster->wEtherType : ETHERNET_FRAME_TYPE_BKHF);
    EcFrameHdrSet(&pbyHdr[m_wEtherCAT_HeaderOffset], 0);
}

// Maps a frame number to its entry. It has to run after the last CreateCyclicCmds(); while the
// table is missing, AcceptCycFrame() and IsCycFrame() refuse every frame and ProcessCycFrame()
// does nothing.
EC_T_DWORD CZentrel::CreateCycEntryIdxByFrameIdxLookupTable()
{
    // The old table must be freed before the count is overwritten, because that count gives its
    // size.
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

// Releases from the inside out: buffers and frame copies, then the arrays pointing to them, then
// the entries. The datagrams are left alone, as they belong to the configuration. Also used when
// entry 0 finds too little memory.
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
    // Pointers and counts are cleared last, since the counts give the sizes above. Afterwards
    // loops over the entries run zero times.
    m_aCyclicEntryMgmtDesc     = EC_NULL;
    m_apbyPDInBasePtr          = EC_NULL;
    m_apbyPDOutBasePtr         = EC_NULL;
    m_abyCycEntryIdxByFrameIdx = EC_NULL;
    m_dwNumCycConfigEntries    = 0;
    m_wAllCycEntriesNumFrames  = 0;
}

/* ---- switching datagrams with the state ------------------------------------------------------ */

EC_T_VOID CZentrel::AdjustCycFramesToState(EC_T_WORD wState)
{
    const EC_T_CHAR* szState = "STATE INVALID";
    // The name serves the log message alone; the switching below works with the number.
    switch (wState) {
    case 1: szState = "INIT"; break;
    case 2: szState = "PREOP"; break;
    case 3: szState = "BOOTSTRAP"; break;
    case 4: szState = "SAFEOP"; break;
    case 8: szState = "OP"; break;
    case 0: case DEVICE_STATE_UNKNOWN: szState = "UNKNOWN"; break;
    default: break;
    }
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "AdjustCycFramesToState(%s)\n", szState);
    for (EC_T_DWORD dwEntry = 0; dwEntry < m_dwNumCycConfigEntries; dwEntry++) {
        const CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
        for (EC_T_WORD f = 0; f < pEntry->wNumFrames; f++) {
            EcCycFrameDesc*     pFrame = pEntry->apEcCycFrameDesc[f];
            EcCycCmdConfigDesc* pFirst = EC_NULL;
            EcCycCmdConfigDesc* pLast  = EC_NULL;
            for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
                EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
                // A mask of 0x0C makes the datagram active in SAFEOP (4) and OP (8) but not in
                // PREOP (2). This works because these states are single bits.
                pCmd->bActive = ((wState & pCmd->wConfOpStatesMask) != 0) ? EC_TRUE : EC_FALSE;
                if (!pCmd->bActive) {
                    continue;
                }
                // Each active datagram first gets index 0 and the "more follows" flag, and the
                // ends are corrected afterwards. With A and C active and B not, A carries the
                // frame index and C ends the chain, so B leaves no gap.
                EcCmdHdrSetIdx(&pCmd->EcCmdHeader, 0);
                EcCmdHdrSetNext(&pCmd->EcCmdHeader, EC_TRUE);
                pFirst = (pFirst == EC_NULL) ? pCmd : pFirst;
                pLast  = pCmd;
            }
            if (pFirst != EC_NULL) {
                EcCmdHdrSetIdx(&pFirst->EcCmdHeader, pFrame->byCmdHdrIdx);
                EcCmdHdrSetNext(&pLast->EcCmdHeader, EC_FALSE);
            }
        }
    }
}

EC_T_DWORD CZentrel::SwitchCycFramesForState()
{
    // Going up, the requested state decides, so with SAFEOP reached and OP requested the OP
    // datagrams are already sent. With PREOP requested and OP still current, those of OP stay.
    EC_T_WORD wState = m_wReqMasterDeviceState;
    if (m_FeatureField.bAdjustCycFramesAfterslavesStateChange) {
        wState = m_wCurMasterDeviceState;
    } else if ((m_wCurMasterDeviceState != DEVICE_STATE_UNKNOWN) && (m_wReqMasterDeviceState < m_wCurMasterDeviceState)) {
        /* going down, the datagrams of the higher state stay until it is left */
        wState = m_wCurMasterDeviceState;
    }
    // Called before each entry is sent, so the usual case must end here; the headers are rewritten
    // just on a change.
    if (wState == m_wCycFramesDeviceState) {
        return EC_E_NOERROR;
    }
    m_wCycFramesDeviceState = wState;
    if (wState == DEVICE_STATE_UNKNOWN) {
        return EC_E_INVALIDSTATE;
    }
    // Other values, such as 3 for BOOTSTRAP, would match the masks of two states at once; for them
    // the datagrams stay as they are.
    if ((wState == 1) || (wState == 2) || (wState == 4) || (wState == 8)) {
        AdjustCycFramesToState(wState);
    }
    return EC_E_NOERROR;
}

/* ---- sending ---------------------------------------------------------------------------------- */

EC_T_DWORD CZentrel::SendCycFramesByTaskId(EC_T_DWORD dwTaskId, EC_T_BOOL bStampJob, EC_T_DWORD* pdwNumSent)
{
    EC_T_DWORD dwNumSent = 0;
    EC_T_DWORD dwRes     = EC_E_NOERROR;
    // One step per call, shared by the entries sent in it. With m_byMaxCycleIdx 17 the value after
    // 16 is 0. The test avoids a modulo by zero when no cyclic frames exist.
    if (m_byMaxCycleIdx != 0) {
        m_byCurCycleIdx = (EC_T_BYTE)((m_byCurCycleIdx + 1u) % m_byMaxCycleIdx);
    }
    CEcDeviceBase* poMain = m_poEcDevice;
    CEcDeviceBase* poRed  = ((m_poEcDevice != EC_NULL) && m_poEcDevice->IsSendEnabledOnRed())
                                ? (CEcDeviceBase*)m_poEcDevice->GetRedDevice()
                                : EC_NULL;
    // Ends at the first entry that fails; the entries after it are not sent in this call.
    for (EC_T_DWORD dwEntry = 0; (dwEntry < m_dwNumCycConfigEntries) && (dwRes == EC_E_NOERROR); dwEntry++) {
        CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
        if ((dwTaskId != EC_PD_BASE_ALL_ENTRIES) && (pEntry->dwTaskId != dwTaskId)) {
            continue;
        }
        EC_T_BYTE abyTaskId[4];
        EcSetDword(abyTaskId, pEntry->dwTaskId);
        // The line must learn the task before the frames of that entry reach it, so this is
        // repeated for each entry.
        LineIoctl(poMain, (poMain != EC_NULL) && poMain->IsFramesTypeRequired(), EC_LINKIOCTL_FRAMETYPE_CYCLIC, abyTaskId, 4);
        LineIoctl(poRed, (poRed != EC_NULL) && poRed->IsFramesTypeRequired(), EC_LINKIOCTL_FRAMETYPE_CYCLIC, abyTaskId, 4);
        dwRes = SendCycFramesByEntry(dwEntry, bStampJob);
        dwNumSent += pEntry->wFramesMonitoringSndCnt;
    }
    // Flushed once after the last entry, and after an error too, so that frames already handed
    // over are not left waiting on a line that collects them.
    LineIoctl(poMain, (poMain != EC_NULL) && poMain->IsFlushFramesRequired(), EC_LINKIOCTL_FLUSHFRAMES, EC_NULL, 0);
    LineIoctl(poRed, (poRed != EC_NULL) && poRed->IsFlushFramesRequired(), EC_LINKIOCTL_FLUSHFRAMES, EC_NULL, 0);
    if (pdwNumSent != EC_NULL) {
        *pdwNumSent = dwNumSent;
    }
    return dwRes;
}

// One cycle of an entry: judge what came back from the last one, clear its counts, switch the
// datagrams if the state changed, then fill the outputs and send. The order matters because each
// step uses what the one before has left.
EC_T_DWORD CZentrel::SendCycFramesByEntry(EC_T_DWORD dwEntry, EC_T_BOOL bStampJob)
{
    EC_UNREFPARM(bStampJob);
    if (dwEntry >= m_dwNumCycConfigEntries) {
        return EC_E_INVALIDPARM;
    }
    if ((m_poEcDevice == EC_NULL) || !IsSendEnabled()) {
        return EC_E_LINK_DISCONNECTED;
    }
    CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    /* judge the previous cycle */
    if (pEntry->wFramesMonitoringProcCnt < pEntry->wFramesMonitoringSndCnt) {
        // Reported once per cycle, however many frames are missing. ProcessCycFrame() releases the
        // input image with the last frame; if that frame never came, it has to be done here.
        NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_NO_RESPONSE, 0, 0);
        ReleasePDBasePointer(EC_FALSE, dwEntry);
        if (m_pdwLostFrameCrt != EC_NULL) {
            (*m_pdwLostFrameCrt)++;
        }
    }
    // More frames accepted than sent, for example a frame that came back twice with the current
    // cycle index.
    if (pEntry->wFramesMonitoringRcvCnt > pEntry->wFramesMonitoringSndCnt) {
        NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_UNEXPECTED, 0, 0);
    }
    pEntry->wFramesMonitoringSndCnt  = 0;
    pEntry->wFramesMonitoringRcvCnt  = 0;
    pEntry->wFramesMonitoringProcCnt = 0;

    // Comes before the output image is requested, so the early return owes no release.
    EC_T_DWORD dwRes = SwitchCycFramesForState();
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_BYTE* pbyOut = RequestPDBasePointer(EC_TRUE, dwEntry);
    SwapData(dwEntry, EC_FALSE, pbyOut);
    // Slave-to-slave copying takes the inputs received so far and must be done before the frames
    // are built, or the copied values would go out one cycle later. With the option off,
    // ProcessCycFrame() does it instead.
    if ((pEntry->wNumOfCopyInfos != 0) && m_FeatureField.bCopyInfoInSendCycFrames && (pbyOut != EC_NULL)) {
        S2SCopyData(dwEntry, RequestPDBasePointer(EC_FALSE, EC_PD_BASE_SINGLE_USE1), pbyOut);
    }
    // Comes last of the changes to the outputs, so forced values win over those of the application
    // and the copy infos.
    if (m_wForceProcessDataEntries != 0) {
        ForceProcessDataOutputs(pbyOut);
    }
    for (EC_T_WORD f = 0; (f < pEntry->wNumFrames) && (dwRes == EC_E_NOERROR); f++) {
        dwRes = SendCycFrame(pEntry, pEntry->apEcCycFrameDesc[f], pbyOut, dwEntry);
    }
    // Also reached when a frame could not be sent, so each requested output image is released. The
    // frames hold their own copy of the outputs by now.
    SwapData(dwEntry, EC_FALSE, pbyOut);
    ReleasePDBasePointer(EC_TRUE, dwEntry);
    return dwRes;
}

// Builds the frame anew from the header template and the active datagrams, fills in the lengths
// and the index and passes it to the link. Bounds come from CreateCyclicCmds(), which refused
// frames that do not fit.
EC_T_DWORD CZentrel::SendCycFrame(CYCLIC_ENTRY_MGMT_DESC* pEntry, EcCycFrameDesc* pFrame, const EC_T_BYTE* pbyOut,
                                  EC_T_DWORD dwEntry)
{
    EC_T_BYTE* pbyFrame = pFrame->pbyFrame;
    memcpy(pbyFrame, pFrame->byFrameHdr, m_wFrameHdrLen);
    EC_T_DWORD dwPos   = m_wFrameHdrLen;
    EC_T_DWORD dwCmds  = 0;
    ETYPE_EC_CMD_HEADER* pFirstHdr = EC_NULL;
    for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
        EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
        if (!pCmd->bActive) {
            continue;
        }
        ETYPE_EC_CMD_HEADER* pHdr = (ETYPE_EC_CMD_HEADER*)&pbyFrame[dwPos];
        // The header is copied, so the changes below to command, register, index and working
        // counter hold for this one frame and the configured datagram stays intact.
        memcpy(pHdr, &pCmd->EcCmdHeader, ETYPE_EC_CMD_HEADER_LEN);
        EC_T_BYTE* pbyData = EcDgramData(pHdr);
        if (pCmd->bCopyOutputs && (pbyOut != EC_NULL)) {
            memcpy(pbyData, pbyOut + pCmd->dwOutOffset, pCmd->wDataLen);
        } else {
            // The buffer is reused, so without this the data returned to it or sent earlier would
            // go out again.
            memset(pbyData, 0, pCmd->wDataLen);
        }
        if (pCmd->bReadAlStatus) {
            // The AL status read of entry 0 gives up its place for the broadcast write. The
            // request stays set until ProcessCycCmd() sees the datagram come back, so a lost frame
            // leads to another try in the next cycle.
            if ((dwEntry == 0) && m_bLatchReceiveTimesRequest) {
                /* latch the ports' receive times in all slaves */
                EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_BWR);
                EcCmdHdrSetAdo(pHdr, C_wAdoRecvTimes);
            } else if ((pCmd->wALStatusAging != 0) && (--pCmd->wALStatusAging == 0)) {
                m_wALStatusWkc = 0;
            }
        } else if (pCmd->bDcLatchReceiveTimes) {
            EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_NOP);
        }
        if (pCmd->bCheckWkc) {
            WkcStateSend(pCmd);
        }
        // Slaves add to this counter, so it has to start at 0 for the comparison with the expected
        // value.
        EcDgramSetWkc(pHdr, 0);
        pFirstHdr = (pFirstHdr == EC_NULL) ? pHdr : pFirstHdr;
        dwPos += EcDgramWireLen(pCmd->wDataLen);
        dwCmds++;
    }
    // With no active datagram nothing is sent or counted, so the next cycle does not wait for a
    // reply.
    if (dwCmds == 0) {
        return EC_E_NOERROR;
    }
    // Cycle index, count and pending mark are set before sending, so a reply handled before the
    // send call returns already finds them. A frame whose sending fails counts as sent and shows
    // up as missing in the next cycle.
    pEntry->byFramesMonitoringCycleIdx = m_byCurCycleIdx;
    pEntry->wFramesMonitoringSndCnt++;
    pFrame->bIsPending = EC_TRUE;
    EC_T_WORD wEcatLen = (EC_T_WORD)(dwPos - m_wFrameHdrLen);
    EcFrameHdrSet(&pbyFrame[m_wEtherCAT_HeaderOffset], wEcatLen);
    // Needs the final EtherCAT length, so it must follow the loop; the length passed includes the
    // EtherCAT frame header.
    if (m_bIpUdp) {
        EcFrameCreateIpUdpHeader(pbyFrame, (EC_T_WORD)(wEcatLen + ETYPE_88A4_HEADER_LEN));
    }
    // The cycle is coded into the index: with 7 frames, frame 3 in cycle 2 gets 3 + 2 * 7 = 17. On
    // return 17 % 7 gives frame 3 again, and a reply from another cycle can be recognised.
    EcCmdHdrSetIdx(pFirstHdr, (EC_T_BYTE)(pFrame->byCmdHdrIdx + m_byCurCycleIdx * m_wAllCycEntriesNumFrames));
    EC_T_DWORD dwSize = dwPos;
    // Short frames are filled with zeros up to the minimum length. The EtherCAT length set above
    // leaves the filling out, so the receiver does not take it for datagrams.
    if (dwSize < EC_FRAME_MIN_LEN) {
        memset(&pbyFrame[dwSize], 0, EC_FRAME_MIN_LEN - dwSize);
        dwSize = EC_FRAME_MIN_LEN;
    }
    EC_T_DEVICE_FRAMEDESC oDevFrameDesc;
    memset(&oDevFrameDesc, 0, sizeof(oDevFrameDesc));
    EC_T_DWORD dwRes = m_poEcDevice->DeviceFrameDescCreate(&oDevFrameDesc, EC_TRUE, pbyFrame, dwSize);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    oDevFrameDesc.dwNumCmdsInFrame = dwCmds;
    return m_poEcDevice->DeviceFrameSendAndFree(&oDevFrameDesc, eFrameType_CYCLIC);
}

// Forgets the frames under way. With the sent count at 0 the next SendCycFramesByEntry() finds
// nothing missing, and it clears the processed count itself.
EC_T_VOID CZentrel::ResetCyclicFrmMgr()
{
    for (EC_T_DWORD dwEntry = 0; dwEntry < m_dwNumCycConfigEntries; dwEntry++) {
        CYCLIC_ENTRY_MGMT_DESC* pEntry   = &m_aCyclicEntryMgmtDesc[dwEntry];
        pEntry->wFramesMonitoringSndCnt = 0;
        pEntry->wFramesMonitoringRcvCnt = 0;
        for (EC_T_WORD f = 0; f < pEntry->wNumFrames; f++) {
            pEntry->apEcCycFrameDesc[f]->bIsPending = EC_FALSE;
        }
    }
}

/* ---- working counters ------------------------------------------------------------------------- */

EC_T_VOID CZentrel::WkcStateSend(EcCycCmdConfigDesc* pCmd)
{
    /* per sync-unit counting comes with the master sync units */
    EC_UNREFPARM(pCmd);
}

// Sets or clears the datagram's diagnosis bit; the return value tells whether the deviation may be
// reported. With 3 expected, a counter of 2 sets the bit and returns EC_TRUE. With 0xFFFF expected
// it sets the bit but returns EC_FALSE.
EC_T_BOOL CZentrel::WkcStateProcess(EcCycCmdConfigDesc* pCmd, EC_T_WORD wWkc)
{
    if (!pCmd->bActive || !pCmd->bCheckWkc) {
        return EC_FALSE;
    }
    // While notifications are masked, any counter is treated as correct, so the bit is cleared as
    // well.
    if ((m_dwCycCmdWkcErrorNotifyMaskedCnt != 0) || (wWkc == pCmd->wExpectedWkc)) {
        SetDiagBit(m_pbyDiagnosisImage, m_nDiagnosisImageSize, pCmd->wWkcStateDiagOffs, EC_FALSE);
        return EC_FALSE;
    }
    SetDiagBit(m_pbyDiagnosisImage, m_nDiagnosisImageSize, pCmd->wWkcStateDiagOffs, EC_TRUE);
    return (pCmd->wExpectedWkc != C_wWkcUnchecked) ? EC_TRUE : EC_FALSE;
}

// A lost frame brings no counter to compare, so its checked datagrams are marked as faulty
// directly.
EC_T_VOID CZentrel::WkcStateFrameLoss(EcCycCmdConfigDesc* pCmd)
{
    if (pCmd->bActive && pCmd->bCheckWkc) {
        SetDiagBit(m_pbyDiagnosisImage, m_nDiagnosisImageSize, pCmd->wWkcStateDiagOffs, EC_TRUE);
    }
}

// More than a query: for frames still missing it also sets the diagnosis bits. An entry that has
// sent nothing counts as processed, and EC_PD_BASE_ALL_ENTRIES looks at every entry.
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
            // Cleared so that a second call in the same cycle does not mark the datagrams again;
            // it still returns EC_FALSE, since the counts are unchanged.
            pFrame->bIsPending = EC_FALSE;
            for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
                WkcStateFrameLoss(pFrame->apCycCmd[i]);
            }
        }
    }
    return bAll;
}

/* ---- processing a received frame --------------------------------------------------------------- */

EC_T_BOOL CZentrel::AcceptCycFrame(EC_T_BYTE byIdx)
{
    // Decides by the index alone whether a frame belongs to the running cycle of its entry, and
    // counts it if so. This feeds the received count; the processed count is kept by
    // ProcessCycFrame().
    EC_T_DWORD dwFrame = 0, dwGeneration = 0;
    if ((m_abyCycEntryIdxByFrameIdx == EC_NULL) ||
        !EcFrameIdxIsCyclic(byIdx, m_wAllCycEntriesNumFrames, m_byMaxCycCmdIdx, &dwFrame, &dwGeneration)) {
        return EC_FALSE;
    }
    CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[m_abyCycEntryIdxByFrameIdx[dwFrame]];
    // A late reply from an earlier cycle is refused and not counted, otherwise it could stand in
    // for a frame of this cycle that is still missing.
    if (dwGeneration != pEntry->byFramesMonitoringCycleIdx) {
        return EC_FALSE;
    }
    pEntry->wFramesMonitoringRcvCnt++;
    return EC_TRUE;
}

EC_T_BOOL CZentrel::IsCycFrame(const EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize) const
{
    // The index is the second byte of the first datagram header. With the EtherCAT header at
    // offset 14 and 2 bytes long, it lies at 14 + 2 + 1 = 17, so at least 18 bytes are needed.
    EC_T_DWORD dwIdxAt = (EC_T_DWORD)m_wEtherCAT_HeaderOffsetRecv + ETYPE_88A4_HEADER_LEN + 1;
    return (pbyFrame != EC_NULL) && (dwSize > dwIdxAt) && (m_abyCycEntryIdxByFrameIdx != EC_NULL) &&
           EcFrameIdxIsCyclic(pbyFrame[dwIdxAt], m_wAllCycEntriesNumFrames, m_byMaxCycCmdIdx, EC_NULL, EC_NULL);
}

// Handles one returned frame: finds its entry and descriptor by the index, pairs the received
// datagrams with the active configured ones, and finishes the input image with the entry's last
// frame.
EC_T_DWORD CZentrel::ProcessCycFrame(EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize)
{
    // Also protects the modulo below from a division by zero.
    if ((m_wAllCycEntriesNumFrames == 0) || (m_abyCycEntryIdxByFrameIdx == EC_NULL)) {
        return EC_E_NOERROR;
    }
    /* every length below is checked against the received size, not only against its own header */
    EC_T_DWORD dwFirst = (EC_T_DWORD)m_wEtherCAT_HeaderOffsetRecv + ETYPE_88A4_HEADER_LEN;
    if (dwSize < dwFirst + ETYPE_EC_CMD_HEADER_LEN) {
        return EC_E_ERROR;
    }
    // The smaller value counts. A header that claims 100 bytes with 60 received gives 60, and
    // filling behind the datagrams of a short frame is left out.
    EC_T_DWORD dwRemaining = EC_MIN((EC_T_DWORD)EcFrameHdrGetLen(&pbyFrame[m_wEtherCAT_HeaderOffsetRecv]), dwSize - dwFirst);
    ETYPE_EC_CMD_HEADER* pHdr = AlignedCmdHeader(&pbyFrame[dwFirst], dwSize - dwFirst);
    EC_T_BYTE byIdx   = EcCmdHdrGetIdx(pHdr);
    EC_T_BYTE byFrame = (EC_T_BYTE)(byIdx % m_wAllCycEntriesNumFrames);
    EC_T_DWORD dwEntry = m_abyCycEntryIdxByFrameIdx[byFrame];
    CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    EcCycFrameDesc* pFrame = EC_NULL;
    for (EC_T_WORD f = 0; (f < pEntry->wNumFrames) && (pFrame == EC_NULL); f++) {
        pFrame = (pEntry->apEcCycFrameDesc[f]->byCmdHdrIdx == byFrame) ? pEntry->apEcCycFrameDesc[f] : EC_NULL;
    }
    if (pFrame == EC_NULL) {
        NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_UNEXPECTED, 0, byIdx);
        return EC_E_ERROR;
    }
    EC_T_BYTE* pbyIn = RequestPDBasePointer(EC_FALSE, dwEntry);
    // Counted before the datagrams are read, so a corrupt frame is not reported a second time as a
    // missing response.
    pEntry->wFramesMonitoringProcCnt++;
    pFrame->bIsPending = EC_FALSE;

    EC_T_WORD wPos = 0;
    for (;;) {
        EC_T_WORD wLen = EcCmdHdrGetLen(pHdr);
        // The check covers header, data and working counter, so that ProcessCycCmd() can read them
        // without going past the received bytes.
        if (dwRemaining < EcDgramWireLen(wLen)) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "CZentrel::ProcessCycFrame(): corrupt frame!\n");
            break;
        }
        ReadEventBits(pHdr);
        // SendCycFrame() left out the inactive datagrams, so they are skipped here too. With A, B
        // and C configured and B inactive, the second datagram received belongs to C.
        while ((wPos < pFrame->wCmdCnt) && !pFrame->apCycCmd[wPos]->bActive) {
            wPos++;
        }
        // The frame holds more datagrams than are active. The extra one is reported but not used,
        // and the walk goes on.
        if (wPos >= pFrame->wCmdCnt) {
            NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_UNEXPECTED, 0, byIdx);
        } else {
            ProcessCycCmd(pFrame->apCycCmd[wPos++], pHdr, wLen, pbyIn);
        }
        if (!EcCmdHdrGetNext(pHdr)) {
            break;
        }
        dwRemaining -= EcDgramWireLen(wLen);
        dwFirst += EcDgramWireLen(wLen);
        // The chain says that another datagram follows, but its length can be read just when a
        // whole header is left. With a 10-byte header, 6 remaining bytes end the walk.
        if (dwRemaining < ETYPE_EC_CMD_HEADER_LEN) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "CZentrel::ProcessCycFrame(): corrupt frame!\n");
            break;
        }
        pHdr = AlignedCmdHeader(&pbyFrame[dwFirst], dwSize - dwFirst);
    }
    // Waits for the last frame of the entry, so swapping, copying and forcing see the inputs of
    // the whole cycle. Forcing comes last, and after it the image is released to its users.
    if (pEntry->wFramesMonitoringProcCnt == pEntry->wFramesMonitoringSndCnt) {
        SwapData(dwEntry, EC_TRUE, pbyIn);
        if ((pEntry->wNumOfCopyInfos != 0) && !m_FeatureField.bCopyInfoInSendCycFrames) {
            S2SCopyData(dwEntry, pbyIn, RequestPDBasePointer(EC_TRUE, dwEntry));
            ReleasePDBasePointer(EC_TRUE, dwEntry);
        }
        if (m_wForceProcessDataEntries != 0) {
            ForceProcessDataInputs(pbyIn);
        }
        ReleasePDBasePointer(EC_FALSE, dwEntry);
    }
    return EC_E_NOERROR;
}

// Evaluates one returned datagram: working counter first, then inputs, error report and AL status.
// The inputs depend on the counter, and so does the report.
EC_T_VOID CZentrel::ProcessCycCmd(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr, EC_T_WORD wLen, EC_T_BYTE* pbyIn)
{
    EC_T_WORD wWkc = EcDgramGetWkc(pHdr);
    // Must be stored before the report below, as NotifyCycCmdWkcError() takes the actual value
    // from here.
    pCmd->wLastWkc = wWkc;
    EC_T_BOOL bWkcError = WkcStateProcess(pCmd, wWkc);
    const EC_T_BYTE* pbyData = EcDgramData(pHdr);
    /* never more than the datagram carries, nor more than configured */
    EC_T_WORD wCopy = EC_MIN(wLen, pCmd->wDataLen);
    if (pCmd->bCopyInputs && (pbyIn != EC_NULL)) {
        // With 3 expected and 6 configured, a counter of 3 is copied, 2 or 5 only if
        // bIgnoreInputsOnWkcError is off, and 7 not at all. At 0 no slave answered, so the old
        // inputs stay unless bZeroInputsOnWkcZero clears them.
        if ((wWkc != 0) && ((wWkc == pCmd->wExpectedWkc) ||
                            (!m_FeatureField.bIgnoreInputsOnWkcError && (wWkc <= pCmd->wConfiguredWkc)))) {
            memcpy(pbyIn + pCmd->dwInOffset, pbyData, wCopy);
        } else if ((wWkc == 0) && m_FeatureField.bZeroInputsOnWkcZero) {
            memset(pbyIn + pCmd->dwInOffset, 0, wCopy);
        }
    }
    if (bWkcError && (m_dwCycCmdWkcErrorNotifyMaskedCnt == 0) && IsCycCmdWkcErrorReportable(pCmd)) {
        NotifyCycCmdWkcError(pCmd);
    }
    if (!pCmd->bReadAlStatus) {
        return;
    }
    // SendCycFrame() turned this datagram into the latch of the receive times, so its data is no
    // AL status. The test reads the received header, because the configured one still says BRD.
    // Its return completes the request.
    if ((EcCmdHdrGetCmd(pHdr) == EC_CMD_TYPE_BWR) && (EcCmdHdrGetAdo(pHdr) == C_wAdoRecvTimes)) {
        m_bLatchReceiveTimesRequest = EC_FALSE;
        return;
    }
    /* the AL status word must have come back with the datagram */
    if (wLen < 2) {
        return;
    }
    m_wALStatusWkc         = wWkc;
    m_wALStatusExpectedWkc = pCmd->wExpectedWkc;
    // The broadcast read combines the status of the slaves by OR. Bit 0x20 is no part of the state
    // and is removed: 0x0034 becomes 0x0014, SAFEOP with the error bit.
    m_wAlStatusReg         = (EC_T_WORD)(EcGetWord(pbyData) & ~C_wAlStatusMaskOut);
    pCmd->wALStatusAging   = C_wAlStatusAging;
    // The lower of requested and current state: on the way to INIT, or in it, the result is 1 and
    // an error bit raises no alarm. With the current state unknown the error is reported in any
    // case.
    EC_T_WORD wLower = EC_MIN(m_wReqMasterDeviceState, m_wCurMasterDeviceState);
    if ((m_wAlStatusReg & C_wAlStatusErrorBit) &&
        ((m_wCurMasterDeviceState == DEVICE_STATE_UNKNOWN) || (wLower != 1))) {
        m_bSlaveErrorDetected = EC_TRUE;
        NotifyStatusSlaveError();
    }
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
    // During a change of state the slaves need not yet match the active datagrams, so a deviation
    // counts just when the states agree and the state machine is stable. The AL status read is
    // left out, as ProcessCycCmd() records its counter separately.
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
    // The masking count is tested here as well as in ProcessCycCmd(), so the function keeps to it
    // whoever calls it.
    if (!NotifyMaskSet(EC_NOTIFYMASK_CYCCMD_WKC_ERROR) || (m_dwCycCmdWkcErrorNotifyMaskedCnt != 0)) {
        return;
    }
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    // With no free slot the notification is dropped and the cycle goes on; the diagnosis bit set
    // by WkcStateProcess() still shows the error.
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
    // The length covers the error header and this one descriptor, not the whole union. The slot is
    // given up with this call and must not be used afterwards.
    NotifyAndFree(EC_NOTIFY_CYCCMD_WKC_ERROR, pSlot, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_WKCERR_DESC));
}
