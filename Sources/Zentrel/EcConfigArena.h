/*
 * Records that live exactly as long as their owner, taken one after the other
 * from blocks of the heap and released together: a configuration of a large
 * bus holds thousands of small init commands, which cost one allocation per
 * block instead of one each. What it hands out is zeroed, never reused and
 * packed without gaps: it is for records read and written byte by byte.
 */
#ifndef EC_CONFIGARENA_H
#define EC_CONFIGARENA_H

#include "EcCfgMem.h"

class CEcConfigArena
{
public:
    explicit CEcConfigArena(EC_T_MEMORY_LOGGER* pMLog) : m_pMLog(pMLog), m_pBlocks(EC_NULL), m_pbyFree(EC_NULL), m_nFree(0) {}
    ~CEcConfigArena() { Release(); }
    CEcConfigArena(const CEcConfigArena&)            = delete;
    CEcConfigArena& operator=(const CEcConfigArena&) = delete;

    /* nSize zeroed bytes; NULL when the heap has no block */
    EC_T_VOID* Alloc(size_t nSize);
    /* every block back to the heap: what was handed out is gone */
    EC_T_VOID Release();

private:
    struct Block
    {
        Block* pNext;
        size_t nSize; /* with this header */
    };

    EC_T_MEMORY_LOGGER* m_pMLog;
    Block*              m_pBlocks;
    EC_T_BYTE*          m_pbyFree; /* the unused rest of the newest shared block */
    size_t              m_nFree;
};

#endif /* EC_CONFIGARENA_H */
