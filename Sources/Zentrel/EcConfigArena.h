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

class CEcConfigArena
{
public:
    explicit CEcConfigArena(EC_T_MEMORY_LOGGER* pMLog);
    ~CEcConfigArena() { Release(); }
    CEcConfigArena(const CEcConfigArena&)            = delete;
    CEcConfigArena& operator=(const CEcConfigArena&) = delete;

    /* nSize zeroed bytes at an address that is a multiple of nAlign (a power of two, at most 8); NULL when the
     * heap has no block */
    EC_T_VOID* Alloc(size_t nSize, size_t nAlign = 1);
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
    size_t              m_nNextBlock; /* the size of the next shared block */
};

#endif /* EC_CONFIGARENA_H */
