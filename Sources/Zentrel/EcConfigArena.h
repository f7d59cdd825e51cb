/*
 * Records that live exactly as long as their owner, taken one after the other
 * from blocks of the heap and released together: a configuration of a large
 * bus holds thousands of small init commands, variables and slave records,
 * which cost one allocation per block instead of one each. The blocks grow
 * with the configuration, so a small one keeps little spare room and a large
 * one few blocks. What it hands out is zeroed, never reused and aligned as
 * asked (packed without gaps for records read and written byte by byte).
 */
#ifndef EC_CONFIGARENA_H
#define EC_CONFIGARENA_H

#include "EcCfgMem.h"

#include <stdint.h>
#include <string.h>

class CEcConfigArena
{
public:
    explicit CEcConfigArena(EC_T_MEMORY_LOGGER* pMLog);
    ~CEcConfigArena() { Release(); }
    CEcConfigArena(const CEcConfigArena&)            = delete;
    CEcConfigArena& operator=(const CEcConfigArena&) = delete;

    /* nSize zeroed bytes at an address that is a multiple of nAlign (a power of two, at most 8); NULL when the
     * heap has no block */
    EC_T_VOID* Alloc(size_t nSize, size_t nAlign = 1)
    {
        /* most records fit the current block: taken here without a call */
        const size_t nNeed = (nSize == 0) ? 1 : nSize;
        const size_t nPad  = (size_t)(0u - (uintptr_t)m_pbyFree) & (nAlign - 1);
        if (IsAlignment(nAlign) && (nPad <= m_nFree) && (nNeed <= m_nFree - nPad)) {
            EC_T_BYTE* pbyRecord = m_pbyFree + nPad;
            m_pbyFree            = pbyRecord + nNeed;
            m_nFree -= nPad + nNeed;
            memset(pbyRecord, 0, nNeed);
            return pbyRecord;
        }
        return AllocFromNewBlock(nNeed, nAlign);
    }
    /* every block back to the heap: what was handed out is gone */
    EC_T_VOID Release();

private:
    struct Block
    {
        Block* pNext;
        size_t nSize; /* with this header */
    };

    /* the most a record may ask for: the heap aligns every block to this at least, and the header keeps it */
    static const size_t S_nMaxAlign = 8;
    static bool IsAlignment(size_t nAlign)
    {
        return (nAlign != 0) && (nAlign <= S_nMaxAlign) && ((nAlign & (nAlign - 1)) == 0);
    }
    EC_T_VOID*  AllocFromNewBlock(size_t nNeed, size_t nAlign);

    EC_T_MEMORY_LOGGER* m_pMLog;
    Block*              m_pBlocks;
    EC_T_BYTE*          m_pbyFree; /* the unused rest of the newest shared block */
    size_t              m_nFree;
    size_t              m_nNextBlock; /* the size of the next shared block */
};

#endif /* EC_CONFIGARENA_H */
