#include "EcConfigArena.h"

namespace {

/* a block serves many small records; a record of half a block or more gets one of its own, so that the rest of
 * the shared block is not given up for it */
const size_t C_nBlockSize = 2048;

} // namespace

EC_T_VOID* CEcConfigArena::Alloc(size_t nSize)
{
    const size_t nNeed = (nSize == 0) ? 1 : nSize;
    if (nNeed <= m_nFree) {
        EC_T_BYTE* pbyRecord = m_pbyFree;
        m_pbyFree += nNeed;
        m_nFree -= nNeed;
        return pbyRecord;
    }
    const size_t nHeader = sizeof(Block);
    const bool   bOwn    = (nNeed >= C_nBlockSize / 2);
    const size_t nBlock  = bOwn ? nHeader + nNeed : C_nBlockSize;
    Block*       pBlock  = (Block*)EcCfgAlloc(m_pMLog, nBlock);
    if (pBlock == EC_NULL) {
        return EC_NULL;
    }
    pBlock->pNext        = m_pBlocks;
    pBlock->nSize        = nBlock;
    m_pBlocks            = pBlock;
    EC_T_BYTE* pbyRecord = (EC_T_BYTE*)pBlock + nHeader;
    if (!bOwn) {
        m_pbyFree = pbyRecord + nNeed;
        m_nFree   = nBlock - nHeader - nNeed;
    }
    return pbyRecord;
}

EC_T_VOID CEcConfigArena::Release()
{
    while (m_pBlocks != EC_NULL) {
        Block* pNext = m_pBlocks->pNext;
        EcCfgFree(m_pMLog, m_pBlocks, m_pBlocks->nSize);
        m_pBlocks = pNext;
    }
    m_pbyFree = EC_NULL;
    m_nFree   = 0;
}
