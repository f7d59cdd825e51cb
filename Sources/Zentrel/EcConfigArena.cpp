#include "EcConfigArena.h"

namespace {

/* the first shared block; each further one is twice the last, up to the largest */
const size_t C_nFirstBlock = 2048;
const size_t C_nLargestBlock = 32768;

} // namespace

CEcConfigArena::CEcConfigArena(EC_T_MEMORY_LOGGER* pMLog)
    : m_pMLog(pMLog), m_pBlocks(EC_NULL), m_pbyFree(EC_NULL), m_nFree(0), m_nNextBlock(C_nFirstBlock)
{
    static_assert((sizeof(Block) % S_nMaxAlign) == 0, "records behind the header keep the block's alignment");
}

EC_T_VOID* CEcConfigArena::AllocFromNewBlock(size_t nNeed, size_t nAlign)
{
    if (!IsAlignment(nAlign)) {
        return EC_NULL;
    }
    /* a record of half a shared block or more gets one of its own, so that the rest of the shared block is not
     * given up for it */
    const size_t nHeader = sizeof(Block);
    const bool   bOwn    = (nNeed >= m_nNextBlock / 2);
    const size_t nBlock  = bOwn ? nHeader + nNeed : m_nNextBlock;
    /* only what is handed out is zeroed: a block zeroed whole would cost its size again */
    Block* pBlock = (Block*)EcCfgAllocUninit(m_pMLog, nBlock);
    if (pBlock == EC_NULL) {
        return EC_NULL;
    }
    pBlock->pNext        = m_pBlocks;
    pBlock->nSize        = nBlock;
    m_pBlocks            = pBlock;
    EC_T_BYTE* pbyRecord = (EC_T_BYTE*)pBlock + nHeader;
    if (!bOwn) {
        m_pbyFree    = pbyRecord + nNeed;
        m_nFree      = nBlock - nHeader - nNeed;
        m_nNextBlock = (m_nNextBlock < C_nLargestBlock) ? 2 * m_nNextBlock : C_nLargestBlock;
    }
    memset(pbyRecord, 0, nNeed);
    return pbyRecord;
}

EC_T_VOID CEcConfigArena::Release()
{
    while (m_pBlocks != EC_NULL) {
        Block* pNext = m_pBlocks->pNext;
        EcCfgFree(m_pMLog, m_pBlocks, m_pBlocks->nSize);
        m_pBlocks = pNext;
    }
    m_pbyFree    = EC_NULL;
    m_nFree      = 0;
    m_nNextBlock = C_nFirstBlock;
}
