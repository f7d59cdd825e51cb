/*
 * CZentrel: process image pointers, memory provider, byte swap,
 * slave-to-slave copies, forced process data and the diagnosis image.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"

namespace {

// Keeps the process image pointers and lengths in a published provider descriptor and works on the
// images they name. SetPDMemProvider measures the commands, swaps and copies of the cyclic entries
// against a new provider before publishing it. TakeOverSwapAndCopyInfos gives an entry its own
// swap and copy records, S2SOptimizeCopyInfos then reduces and marks the copies, and SwapData and
// S2SCopyData apply them to bases passed in by the caller. Forced values sit in a slot list that
// ManageForceData edits and the two Force methods write into an image. The diagnosis image is a
// separate booked buffer.
EC_T_BOOL RangeFits(EC_T_DWORD dwOffset, EC_T_DWORD dwSize, EC_T_DWORD dwLimit)
{
    // The sum is built in 64 bits so that it can't wrap: offset 0xFFFFFFF8 plus 16 would be 8 in
    // 32 bits and would seem to fit. The unit is the caller's, bytes or bits, as long as all three
    // values share it.
    return ((EC_T_UINT64)dwOffset + dwSize <= dwLimit) ? EC_TRUE : EC_FALSE;
}

// A size of 0 stands for a width that can't be swapped; TakeOverSwapAndCopyInfos drops such
// records and SwapData skips them.
EC_T_DWORD SwapBytes(EC_T_WORD wBitSize)
{
    switch (wBitSize) {
    case 16: return 2;
    case 32: return 4;
    case 64: return 8;
    default: return 0;
    }
}

// Flags are left out on purpose: S2SOptimizeCopyInfos marks the kept record, which must still
// equal a later, unmarked duplicate.
EC_T_BOOL SameCopy(const EC_T_CYC_COPY_INFO* pA, const EC_T_CYC_COPY_INFO* pB)
{
    return (pA->wTaskId == pB->wTaskId) && (pA->wSrcBitOffs == pB->wSrcBitOffs) && (pA->wDstBitOffs == pB->wDstBitOffs) &&
           (pA->wBitSize == pB->wBitSize);
}

// Set when both offsets and the size are whole bytes, so that S2SCopyData may use memcpy instead
// of the bit copy.
const EC_T_WORD C_wCopyFlagBytes = 0x0001;

/* a datagram of the configured frames carries the image bytes [dwByte, dwByte + dwBytes) in that direction */
EC_T_BOOL FramesCarry(const EcCycCmdConfig* pCfg, EC_T_BOOL bInput, EC_T_DWORD dwByte, EC_T_DWORD dwBytes)
{
    for (EC_T_WORD f = 0; f < pCfg->wNumFrames; f++) {
        const EcCycFrameDesc* pFrame = pCfg->apCycFrameDesc[f];
        for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
            const EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
            EC_T_DWORD dwOffs = bInput ? pCmd->dwInOffset : pCmd->dwOutOffset;
            EC_T_DWORD dwSize = bInput ? pCmd->dwInImageSize : pCmd->dwOutImageSize;
            // Partial overlap is enough: a datagram at offset 10 with 4 bytes carries a 2-byte
            // value at byte 13, but not one at byte 14. Size 0 is excluded first, because an empty
            // range inside the value would otherwise pass both comparisons.
            if ((dwSize != 0) && ((EC_T_UINT64)dwByte < (EC_T_UINT64)dwOffs + dwSize) &&
                ((EC_T_UINT64)dwOffs < (EC_T_UINT64)dwByte + dwBytes)) {
                return EC_TRUE;
            }
        }
    }
    return EC_FALSE;
}

/* the records of aAll that fnOwns selects, in a booked array of their own (none: no array) */
template <typename T, typename FnOwns>
EC_T_DWORD TakeOwnRecords(EC_T_MEMORY_LOGGER* pMLog, const T* aAll, EC_T_WORD wAll, FnOwns fnOwns, T** ppOwn,
                          EC_T_WORD* pwNum, EC_T_WORD* pwAllocated)
{
    // Two passes, first counting and then copying. The array is sized by the first, so fnOwns must
    // give the same answer for a record both times.
    EC_T_WORD wNum = 0;
    for (EC_T_WORD i = 0; i < wAll; i++) {
        wNum = (EC_T_WORD)(wNum + (fnOwns(aAll[i]) ? 1 : 0));
    }
    // With nothing selected the three outputs are not written, so they keep what the caller had in
    // them.
    if (wNum == 0) {
        return EC_E_NOERROR;
    }
    // The used and the allocated count start out equal. S2SOptimizeCopyInfos may lower the used
    // one later, so the allocated one remains the record of the array's real size.
    T* aOwn = (T*)EcCfgAlloc(pMLog, wNum * sizeof(T));
    if (aOwn == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EC_T_WORD wKept = 0;
    for (EC_T_WORD i = 0; i < wAll; i++) {
        if (fnOwns(aAll[i])) {
            aOwn[wKept++] = aAll[i];
        }
    }
    *ppOwn       = aOwn;
    *pwNum       = wNum;
    *pwAllocated = wNum;
    return EC_E_NOERROR;
}

} // namespace

/* ---- memory provider ---------------------------------------------------------------- */

EC_T_VOID CZentrel::GetPDMemProvider(EC_T_MEMPROV_DESC* pMemProvider) const
{
    *pMemProvider = m_oMemProvider.Read([](const EC_T_MEMPROV_DESC& oProv) { return oProv; });
}

// Changes a copy of the current descriptor and publishes it whole, so the output buffer, the
// context and the callbacks carry over.
EC_T_DWORD CZentrel::SetPDInPointer(EC_T_BYTE* pbyBuffer, EC_T_DWORD dwLength)
{
    EC_T_MEMPROV_DESC oProv;
    GetPDMemProvider(&oProv);
    oProv.pbyPDInData      = pbyBuffer;
    oProv.dwPDInDataLength = dwLength;
    m_oMemProvider.Publish(&oProv);
    return EC_E_NOERROR;
}

// Counterpart for the output image; here the input fields carry over.
EC_T_DWORD CZentrel::SetPDOutPointer(EC_T_BYTE* pbyBuffer, EC_T_DWORD dwLength)
{
    EC_T_MEMPROV_DESC oProv;
    GetPDMemProvider(&oProv);
    oProv.pbyPDOutData      = pbyBuffer;
    oProv.dwPDOutDataLength = dwLength;
    m_oMemProvider.Publish(&oProv);
    return EC_E_NOERROR;
}

// Publishing comes after all checks, so a refused provider leaves the running one in force.
EC_T_DWORD CZentrel::SetPDMemProvider(const EC_T_MEMPROV_DESC* pMemProvider)
{
    if (pMemProvider == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    /* buffers too small would be written past every cycle: keep the old provider */
    EC_T_DWORD dwRes = CheckCmdExtents(pMemProvider);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // The copy has to be done before the publication, or a cycle could pick up an output image
    // without its frame template.
    if (m_FeatureField.eCycFrameLayout == eCycFrameLayout_IN_DMA) {
        /* the frame template at the start of the output image moves along */
        EC_T_MEMPROV_DESC oOld;
        GetPDMemProvider(&oOld);
        if ((oOld.pbyPDOutData != EC_NULL) && (oOld.dwPDOutDataLength != 0)) {
            // The old image is copied in its full length, so a new output buffer may be larger but
            // not smaller.
            if ((pMemProvider->pbyPDOutData == EC_NULL) || (pMemProvider->dwPDOutDataLength < oOld.dwPDOutDataLength)) {
                return EC_E_INVALIDPARM;
            }
            memcpy(pMemProvider->pbyPDOutData, oOld.pbyPDOutData, oOld.dwPDOutDataLength);
        }
    }
    m_oMemProvider.Publish(pMemProvider);
    // One request callback of the three is enough; the release callbacks are not considered.
    if ((pMemProvider->pfPDInDataWriteRequest != EC_NULL) || (pMemProvider->pfPDOutDataReadRequest != EC_NULL) ||
        (pMemProvider->pfPDOutDataWriteRequest != EC_NULL)) {
        m_bRequestPDMemory = EC_TRUE;
    }
    return EC_E_NOERROR;
}

// Despite the name the result is an error code: EC_E_NOERROR means that the commands, swaps and
// copies fit the provider published now.
EC_T_DWORD CZentrel::IsAnyCmdExceedingImage() const
{
    EC_T_MEMPROV_DESC oProv;
    GetPDMemProvider(&oProv);
    return CheckCmdExtents(&oProv);
}

// Stops at the first violation and returns the code of the direction concerned, input or output.
EC_T_DWORD CZentrel::CheckCmdExtents(const EC_T_MEMPROV_DESC* pProv) const
{
    // Without entries or without any image there is nothing to measure. If only one pointer is
    // null the walk still runs and uses both lengths as they stand.
    if ((m_aCyclicEntryMgmtDesc == EC_NULL) || (m_dwNumCycConfigEntries == 0) ||
        ((pProv->pbyPDInData == EC_NULL) && (pProv->pbyPDOutData == EC_NULL))) {
        return EC_E_NOERROR;
    }
    for (EC_T_DWORD dwEntry = 0; dwEntry < m_dwNumCycConfigEntries; dwEntry++) {
        const CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
        for (EC_T_WORD i = 0; i < pEntry->wTotalNumCmds; i++) {
            const EcCycCmdConfigDesc* pCmd = pEntry->apEcAllCycCmdConfigDesc[i];
            EC_T_WORD wLen = EcCmdHdrGetLen(&pCmd->EcCmdHeader);
            // Only the directions a command really copies count. With a 64-byte image, offset 60
            // and length 4 fit, offset 61 does not.
            if (pCmd->bCopyInputs && !RangeFits(pCmd->dwInOffset, wLen, pProv->dwPDInDataLength)) {
                EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "Cmd offset + length exceeds IN image!\n");
                return EC_E_XML_INVALID_INP_OFF;
            }
            if (pCmd->bCopyOutputs && !RangeFits(pCmd->dwOutOffset, wLen, pProv->dwPDOutDataLength)) {
                EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "Cmd offset + length exceeds OUT image!\n");
                return EC_E_XML_INVALID_OUT_OFF;
            }
        }
        /* swap and copy entries come from the ENI as well: they must stay inside the image */
        for (EC_T_WORD i = 0; i < pEntry->wNumOfSwapInfos; i++) {
            const EC_T_CYC_SWAP_INFO* pSwap = &pEntry->pSwapInfo[i];
            EC_T_DWORD dwLimit = pSwap->bIsInputData ? pProv->dwPDInDataLength : pProv->dwPDOutDataLength;
            // Swaps are measured in bytes, the bit offset being rounded down as in SwapData. An
            // unsupported width counts as 0 bytes, which leaves just its offset to be checked.
            if (!RangeFits(pSwap->wBitOffs / 8u, SwapBytes(pSwap->wBitSize), dwLimit)) {
                EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "Swap entry exceeds the image!\n");
                return pSwap->bIsInputData ? EC_E_XML_INVALID_INP_OFF : EC_E_XML_INVALID_OUT_OFF;
            }
        }
        for (EC_T_WORD i = 0; i < pEntry->wNumOfCopyInfos; i++) {
            const EC_T_CYC_COPY_INFO* pCopy = &pEntry->pCopyInfo[i];
            // Copies are measured in bits, hence the limit times 8: in a 100-byte image a 4-bit
            // source at bit 796 ends exactly at 800 and fits, a 5-bit one does not. The source is
            // always the input image, the destination the output image.
            if (!RangeFits(pCopy->wSrcBitOffs, pCopy->wBitSize, pProv->dwPDInDataLength * 8u)) {
                EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "Copy entry exceeds IN image!\n");
                return EC_E_XML_INVALID_INP_OFF;
            }
            if (!RangeFits(pCopy->wDstBitOffs, pCopy->wBitSize, pProv->dwPDOutDataLength * 8u)) {
                EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "Copy entry exceeds OUT image!\n");
                return EC_E_XML_INVALID_OUT_OFF;
            }
        }
    }
    return EC_E_NOERROR;
}

/* ---- image base pointers -------------------------------------------------------------- */

const EC_T_PD_LEND_VIEW* CZentrel::ReadPdLendView(EC_T_BOOL bOutput, EC_T_PD_LEND_VIEW* pInto) const
{
    /* the count first: a publication meanwhile makes the next use read again */
    const EC_T_DWORD dwGeneration = m_oMemProvider.Generation();
    /* only the fields of this direction, not the whole descriptor */
    *pInto = m_oMemProvider.Read([bOutput, dwGeneration](const EC_T_MEMPROV_DESC& oProv) {
        // The output view carries the read callbacks and the input view the write callbacks, since
        // outputs are read from the application's memory and inputs are written to it.
        return bOutput ? EC_T_PD_LEND_VIEW{dwGeneration, oProv.pvContext, oProv.pfPDOutDataReadRequest,
                                           oProv.pfPDOutDataReadRelease, oProv.pbyPDOutData}
                       : EC_T_PD_LEND_VIEW{dwGeneration, oProv.pvContext, oProv.pfPDInDataWriteRequest,
                                           oProv.pfPDInDataWriteRelease, oProv.pbyPDInData};
    });
    return pInto;
}

/* ---- byte swap and slave-to-slave copies ------------------------------------------------ */

EC_T_VOID CZentrel::SwapData(EC_T_DWORD dwEntry, EC_T_BOOL bInput, EC_T_BYTE* pbyBase)
{
    // The swap is done in place, so a second run over the same bytes would restore the old order.
    // Run it once per direction on freshly placed data.
    const CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    if (pbyBase == EC_NULL) {
        return;
    }
    for (EC_T_WORD i = 0; i < pEntry->wNumOfSwapInfos; i++) {
        const EC_T_CYC_SWAP_INFO* pSwap = &pEntry->pSwapInfo[i];
        EC_T_DWORD dwBytes = SwapBytes(pSwap->wBitSize);
        if ((pSwap->bIsInputData != bInput) || (dwBytes == 0)) {
            continue;
        }
        EC_T_BYTE* pbyLo = pbyBase + pSwap->wBitOffs / 8u;
        EC_T_BYTE* pbyHi = pbyLo + dwBytes - 1;
        // The two pointers move towards each other until they meet: 11 22 33 44 becomes 44 22 33
        // 11 and then 44 33 22 11.
        for (; pbyLo < pbyHi; pbyLo++, pbyHi--) {
            EC_T_BYTE by = *pbyLo;
            *pbyLo       = *pbyHi;
            *pbyHi       = by;
        }
    }
}

// Call it for the entries in ascending order: the ownership tests look at entries 0 to dwEntry -
// 1, whose lists and task ids must already be in place.
EC_T_DWORD CZentrel::TakeOverSwapAndCopyInfos(EC_T_DWORD dwEntry, const EcCycCmdConfig* pCfg)
{
    /* Every entry is handed the configuration's whole lists. Shared, each entry would swap the
     * inputs of the others once more and compensate the copy offsets again: an entry keeps the
     * swaps of the bytes its own datagrams carry and the copies of its own task, each taken by the
     * first entry only. */
    CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    auto fnOwnsSwap = [this, dwEntry, pCfg](const EC_T_CYC_SWAP_INFO& oSwap) {
        EC_T_DWORD dwBytes = SwapBytes(oSwap.wBitSize);
        if ((dwBytes == 0) || !FramesCarry(pCfg, oSwap.bIsInputData, oSwap.wBitOffs / 8u, dwBytes)) {
            return false;
        }
        // The same direction, offset and size in an earlier entry means that the swap is already
        // taken, even if this entry's datagrams carry those bytes too.
        for (EC_T_DWORD e = 0; e < dwEntry; e++) {
            const CYCLIC_ENTRY_MGMT_DESC* pEarlier = &m_aCyclicEntryMgmtDesc[e];
            for (EC_T_WORD i = 0; i < pEarlier->wNumOfSwapInfos; i++) {
                const EC_T_CYC_SWAP_INFO& oKept = pEarlier->pSwapInfo[i];
                if ((oKept.bIsInputData == oSwap.bIsInputData) && (oKept.wBitOffs == oSwap.wBitOffs) &&
                    (oKept.wBitSize == oSwap.wBitSize)) {
                    return false;
                }
            }
        }
        return true;
    };
    auto fnOwnsCopy = [this, dwEntry, pCfg](const EC_T_CYC_COPY_INFO& oCopy) {
        // The record holds its task id as a word, so the configuration's id is cut to 16 bits
        // before comparing.
        if (oCopy.wTaskId != (EC_T_WORD)pCfg->dwTaskId) {
            return false;
        }
        // If entries 0 and 1 both belong to task 1, entry 0 gets all copies of that task and entry
        // 1 none.
        for (EC_T_DWORD e = 0; e < dwEntry; e++) {
            if ((EC_T_WORD)m_aCyclicEntryMgmtDesc[e].dwTaskId == oCopy.wTaskId) {
                return false;
            }
        }
        return true;
    };
    EC_T_DWORD dwRes = TakeOwnRecords(GetMemLog(), pCfg->pSwapInfo, pCfg->wNumOfSwapInfos, fnOwnsSwap, &pEntry->pSwapInfo,
                                      &pEntry->wNumOfSwapInfos, &pEntry->wNumSwapInfosAllocated);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // If this second allocation fails, the swap array taken above stays with the entry.
    return TakeOwnRecords(GetMemLog(), pCfg->pCopyInfo, pCfg->wNumOfCopyInfos, fnOwnsCopy, &pEntry->pCopyInfo,
                          &pEntry->wNumOfCopyInfos, &pEntry->wNumCopyInfosAllocated);
}

// Run it once per entry, after TakeOverSwapAndCopyInfos: in offset compensation mode each further
// run would shift the offsets again.
EC_T_DWORD CZentrel::S2SOptimizeCopyInfos(EC_T_DWORD dwEntry)
{
    CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    if (pEntry->wNumOfCopyInfos == 0) {
        return EC_E_NOERROR;
    }
    EC_T_DWORD dwBytes = pEntry->wNumOfCopyInfos * (EC_T_DWORD)sizeof(EC_T_CYC_COPY_INFO);
    EC_T_CYC_COPY_INFO* aKept = (EC_T_CYC_COPY_INFO*)EcCfgAlloc(GetMemLog(), dwBytes);
    if (aKept == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EC_T_WORD wKept = 0;
    for (EC_T_WORD i = 0; i < pEntry->wNumOfCopyInfos; i++) {
        const EC_T_CYC_COPY_INFO* pCopy = &pEntry->pCopyInfo[i];
        EC_T_BOOL bDuplicate = EC_FALSE;
        // Comparing with the kept records only lets the first of several equal copies survive and
        // preserves the list order.
        for (EC_T_WORD k = 0; (k < wKept) && !bDuplicate; k++) {
            bDuplicate = SameCopy(&aKept[k], pCopy);
        }
        if (bDuplicate) {
            continue;
        }
        aKept[wKept] = *pCopy;
        // One test for three values, as any stray low bit survives the OR: 16, 40 and 8 give 56,
        // whose low three bits are 0; with size 4 the result is 60 and the copy stays a bit copy.
        if (((pCopy->wSrcBitOffs | pCopy->wDstBitOffs | pCopy->wBitSize) & 7) == 0) {
            aKept[wKept].wFlags = (EC_T_WORD)(aKept[wKept].wFlags | C_wCopyFlagBytes);
        }
        wKept++;
    }
    // The survivors go back into the entry's own array, which keeps its allocated size; just the
    // used count shrinks.
    memcpy(pEntry->pCopyInfo, aKept, wKept * sizeof(EC_T_CYC_COPY_INFO));
    pEntry->wNumOfCopyInfos = wKept;
    // dwBytes was computed before the count was lowered, so the same size is freed as was
    // allocated.
    EcCfgFree(GetMemLog(), aKept, dwBytes);
    // The byte flag was derived from the unshifted offsets, so it holds only while the shifts
    // below are multiples of 8 bits.
    if (m_FeatureField.bPdOffsetCompMode) {
        for (EC_T_WORD i = 0; i < wKept; i++) {
            EC_T_CYC_COPY_INFO* pCopy = &pEntry->pCopyInfo[i];
            // Worked in bits: source 104 with m_dwMinCycInOffset 20 and m_dwMinRecv 96 becomes 104
            // + 160 - 96 = 168.
            pCopy->wSrcBitOffs = (EC_T_WORD)(pCopy->wSrcBitOffs + m_dwMinCycInOffset * 8 - m_dwMinRecv);
            pCopy->wDstBitOffs = (EC_T_WORD)(m_dwMinCycOutOffset * 8 - m_dwMinSend + pCopy->wDstBitOffs);
        }
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CZentrel::S2SCopyData(EC_T_DWORD dwEntry, const EC_T_BYTE* pbyIn, EC_T_BYTE* pbyOut)
{
    const CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    // A missing image is no error; the copies are simply left out.
    if ((pbyIn == EC_NULL) || (pbyOut == EC_NULL)) {
        return EC_E_NOERROR;
    }
    // Copies run in list order, so where destinations overlap the later record wins.
    for (EC_T_WORD i = 0; i < pEntry->wNumOfCopyInfos; i++) {
        const EC_T_CYC_COPY_INFO* pCopy = &pEntry->pCopyInfo[i];
        if (pCopy->wFlags & C_wCopyFlagBytes) {
            memcpy(pbyOut + pCopy->wDstBitOffs / 8u, pbyIn + pCopy->wSrcBitOffs / 8u, pCopy->wBitSize / 8u);
        } else {
            EcCopyBits(pbyOut, pCopy->wDstBitOffs, pbyIn, pCopy->wSrcBitOffs, pCopy->wBitSize);
        }
    }
    return EC_E_NOERROR;
}

/* ---- forced process data -------------------------------------------------------------- */

namespace {

EC_T_VOID ApplyForced(const EC_T_FORCE_RELEASE_PROCESS_DATA_INFO* aList, EC_T_WORD wEntries, EC_T_WORD wStatus,
                      EC_T_BYTE* pbyBase)
{
    if ((aList == EC_NULL) || (pbyBase == EC_NULL)) {
        return;
    }
    for (EC_T_WORD i = 0; i < wEntries; i++) {
        // The status is compared as a whole, not as a mask: an output slot also has the in-use bit
        // and would otherwise be written into the input image. Released slots are all zero and
        // match neither direction.
        if (aList[i].wStatus == wStatus) {
            EcCopyBits(pbyBase, aList[i].dwBitOffset, aList[i].abyData, 0, aList[i].wBitLength);
        }
    }
}

} // namespace

// Without a list or an image nothing is written, and the result is still EC_E_NOERROR.
EC_T_DWORD CZentrel::ForceProcessDataOutputs(EC_T_BYTE* pbyOut)
{
    ApplyForced(m_pForceProcessDataList, m_wForceProcessDataEntries, EC_FORCE_STATUS_INUSE | EC_FORCE_STATUS_OUT, pbyOut);
    return EC_E_NOERROR;
}

// Picks the slots whose status is the in-use bit alone, which is how ManageForceData marks inputs.
EC_T_DWORD CZentrel::ForceProcessDataInputs(EC_T_BYTE* pbyIn)
{
    ApplyForced(m_pForceProcessDataList, m_wForceProcessDataEntries, EC_FORCE_STATUS_INUSE, pbyIn);
    return EC_E_NOERROR;
}

// Looks first for a matching slot of the same client to update or release; only a new force
// request goes on to the range check and the search for a free slot.
EC_T_DWORD CZentrel::ManageForceData(const EC_T_FORCE_RELEASE_PROCESS_DATA_REQ* pReq)
{
    if (pReq == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    EC_T_FORCE_RELEASE_PROCESS_DATA_INFO* aList = m_pForceProcessDataList;
    EC_T_WORD wStatus = pReq->bOutput ? (EC_T_WORD)(EC_FORCE_STATUS_INUSE | EC_FORCE_STATUS_OUT) : EC_FORCE_STATUS_INUSE;
    for (EC_T_WORD i = 0; (aList != EC_NULL) && (i < m_wForceProcessDataEntries); i++) {
        EC_T_FORCE_RELEASE_PROCESS_DATA_INFO* pInfo = &aList[i];
        // Clients can't touch each other's slots, so two of them may force the same bits; the
        // higher slot is then written last.
        if (!(pInfo->wStatus & EC_FORCE_STATUS_INUSE) || (pInfo->dwClientId != pReq->dwClientId)) {
            continue;
        }
        // Releasing all covers both directions and therefore goes through the whole list instead
        // of returning at the first hit.
        if (pReq->bReleaseAll) {
            memset(pInfo, 0, sizeof(*pInfo));
        } else if ((pInfo->wStatus == wStatus) && (pInfo->dwBitOffset == pReq->dwBitOffset) &&
                   (pInfo->wBitLength == pReq->wBitLength)) {
            if (pReq->bRelease) {
                memset(pInfo, 0, sizeof(*pInfo));
            } else {
                // Only the value changes. Offset and length equal those checked when the slot was
                // filled, so they are not checked again.
                memcpy(pInfo->abyData, pReq->abyData, sizeof(pInfo->abyData));
            }
            return EC_E_NOERROR;
        }
    }
    // Releasing something that isn't forced counts as success.
    if (pReq->bReleaseAll || pReq->bRelease) {
        return EC_E_NOERROR;
    }
    /* the value is written into the image every cycle: it must fit the value buffer and the image */
    EC_T_MEMPROV_DESC oProv;
    GetPDMemProvider(&oProv);
    EC_T_DWORD dwImageLen = pReq->bOutput ? oProv.dwPDOutDataLength : oProv.dwPDInDataLength;
    // An image length of 0 skips the image check, but the limit of the value buffer still applies.
    // With 100 bytes, 8 bits at offset 792 fit and at 793 they don't.
    if ((pReq->wBitLength == 0) || (pReq->wBitLength > EC_FORCE_MAX_BITS) ||
        ((dwImageLen != 0) && !RangeFits(pReq->dwBitOffset, pReq->wBitLength, dwImageLen * 8u))) {
        return EC_E_INVALIDPARM;
    }
    // Searches up to the list's capacity, not just the used part, so holes left by releases are
    // filled first.
    for (EC_T_WORD i = 0; (aList != EC_NULL) && (i < m_wForceProcessDataMaxEntries); i++) {
        EC_T_FORCE_RELEASE_PROCESS_DATA_INFO* pInfo = &aList[i];
        if (pInfo->wStatus & EC_FORCE_STATUS_INUSE) {
            continue;
        }
        pInfo->wStatus     = wStatus;
        pInfo->dwClientId  = pReq->dwClientId;
        pInfo->wBitLength  = pReq->wBitLength;
        pInfo->dwBitOffset = pReq->dwBitOffset;
        memcpy(pInfo->abyData, pReq->abyData, sizeof(pInfo->abyData));
        // A high-water mark that bounds the other loops: filling slot 4 raises it to 5, refilling
        // slot 1 leaves it there, and releases don't lower it.
        m_wForceProcessDataEntries = EC_MAX(m_wForceProcessDataEntries, (EC_T_WORD)(i + 1));
        return EC_E_NOERROR;
    }
    return EC_E_NOMEMORY;
}

/* ---- diagnosis image -------------------------------------------------------------------- */

EC_T_DWORD CZentrel::CreateDiagnosisImage(EC_T_DWORD dwSize)
{
    // The old image goes first, so size 0 just removes it and a failed allocation leaves none.
    FreeProcessImageData();
    if (dwSize == 0) {
        return EC_E_NOERROR;
    }
    m_pbyDiagnosisImage = (EC_T_BYTE*)EcCfgAlloc(GetMemLog(), dwSize);
    if (m_pbyDiagnosisImage == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    m_nDiagnosisImageSize = (EC_T_INT)dwSize;
    memset(m_pbyDiagnosisImage, 0xFF, dwSize);
    /* bit 0 belongs to no datagram */
    m_pbyDiagnosisImage[0] = 0xFE;
    return EC_E_NOERROR;
}

EC_T_VOID CZentrel::FreeProcessImageData()
{
    /* the plan clears the working-counter bits where the image lay */
    MarkCycPathChanged();
    if (m_pbyDiagnosisImage != EC_NULL) {
        // The stored size must be the one allocated, which is why CreateDiagnosisImage sets it
        // only after the allocation succeeded.
        EcCfgFree(GetMemLog(), m_pbyDiagnosisImage, (size_t)m_nDiagnosisImageSize);
        m_pbyDiagnosisImage = EC_NULL;
    }
    m_nDiagnosisImageSize = 0;
}

// Walks both directions and skips one that has no slot array.
EC_T_VOID CZentrel::ReturnLentPdBases()
{
    const EC_T_BOOL abOutput[] = {EC_FALSE, EC_TRUE};
    for (EC_T_BOOL bOutput : abOutput) {
        EC_T_BYTE** apSlots = BaseSlotArray(bOutput);
        if (apSlots == EC_NULL) {
            continue;
        }
        for (EC_T_DWORD dwEntry = 0; dwEntry < m_dwNumCycConfigEntries; dwEntry++) {
            GiveBackPdBase(bOutput, apSlots, dwEntry);
        }
        // The base lent for all entries together has a slot index of its own, which the loop above
        // doesn't reach.
        GiveBackPdBase(bOutput, apSlots, EC_PD_BASE_ALL_ENTRIES);
    }
}
