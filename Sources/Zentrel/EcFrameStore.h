/*
 * Received frames kept for later processing (split frame processing): one
 * pre-allocated area of equal buffers, a free list and a list of stored
 * frames, oldest first, both under one lock.
 */
#ifndef EC_FRAMESTORE_H
#define EC_FRAMESTORE_H

#include "EcFiFo.h"
#include "EcMemLog.h"

typedef struct _EC_STORED_FRAME_DESC
{
    EC_T_DWORD dwSize;
    EC_T_BYTE* pbyFrame;
} EC_STORED_FRAME_DESC;

class CEcFrameStore
{
public:
    explicit CEcFrameStore(EC_T_MEMORY_LOGGER* pMLog);
    virtual ~CEcFrameStore();

    /* 0, 0x98110018 without lock, 0x9811000A without memory */
    EC_T_DWORD InitInstance(EC_T_DWORD dwFrameSize, EC_T_DWORD dwFrameCount);

    /* TRUE when the store holds as many frames as it has buffers */
    EC_T_BOOL IsFull() const;
    /* TRUE when no frame is stored */
    EC_T_BOOL IsEmpty() const;
    /* copies a frame (at most one buffer) into a free buffer; 0x9811000A when none is free */
    EC_T_DWORD Store(const EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize);
    /* the oldest stored frame; give its buffer back with Release */
    EC_T_BOOL TakeOldest(EC_STORED_FRAME_DESC* pStored);
    EC_T_VOID Release(const EC_STORED_FRAME_DESC* pStored);
    /* every stored frame back to the free list */
    EC_T_VOID ReleaseAll();

    EC_T_BYTE*                         m_abyFramesBuffer;
    EC_T_DWORD                         m_dwFrameSize;
    EC_T_DWORD                         m_dwFrameCount;
    EC_T_VOID*                         m_poLock;
    CFiFoListDyn<EC_STORED_FRAME_DESC> m_FreeFrameList;
    CFiFoListDyn<EC_STORED_FRAME_DESC> m_PendingFrameList;

private:
    EC_T_DWORD PendingCount() const;

    CEcFrameStore(const CEcFrameStore&)            = delete;
    CEcFrameStore& operator=(const CEcFrameStore&) = delete;

    EC_T_MEMORY_LOGGER* m_pMLog;
    EC_T_DWORD          m_dwAreaSize;
};

#endif /* EC_FRAMESTORE_H */
