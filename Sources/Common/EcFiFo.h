/*
 * Bounded ring-buffer FIFO with an optional OS lock. One slot always stays
 * empty, so a ring of dwSize slots holds dwSize - 1 entries. Every operation
 * without "NoLock" in its name holds the lock when one is set; the NoLock
 * forms are for owners that hold it already or use the FIFO from one thread.
 * Nothing allocates after InitInstance.
 */
#ifndef EC_FIFO_H
#define EC_FIFO_H

#include <new>

#include "EcError.h"
#include "EcOs.h"
#include "EcType.h"

typedef struct _EC_T_FIFO_DESC
{
    EC_T_DWORD dwFirst; /* oldest entry, next to remove */
    EC_T_DWORD dwLast;  /* next free slot, next to fill */
    EC_T_DWORD dwSize;  /* number of slots, one more than the capacity */
} EC_T_FIFO_DESC, *EC_PT_FIFO_DESC;

template <class T>
class CFiFoList
{
public:
    explicit CFiFoList(EC_T_VOID* poLock = EC_NULL) : m_pFiFoEntrys(EC_NULL), m_pDesc(EC_NULL), m_poLock(poLock) {}
    virtual ~CFiFoList() {}

    CFiFoList(const CFiFoList&)            = delete;
    CFiFoList& operator=(const CFiFoList&) = delete;

    EC_T_BOOL Add(T newValue)
    {
        Lock();
        EC_T_BOOL bOk = AddNoLock(newValue);
        Unlock();
        return bOk;
    }

    EC_T_BOOL AddNoLock(T newValue)
    {
        if (!IsInitialised() || IsFullNoLock()) {
            return EC_FALSE;
        }
        EC_T_DWORD dwLast      = m_pDesc->dwLast;
        m_pFiFoEntrys[dwLast]  = newValue;
        m_pDesc->dwLast        = (dwLast + 1) % m_pDesc->dwSize;
        return EC_TRUE;
    }

    EC_T_BOOL Remove(T& value)
    {
        Lock();
        EC_T_BOOL bOk = RemoveNoLock(value);
        Unlock();
        return bOk;
    }

    EC_T_BOOL RemoveNoLock(T& value)
    {
        if (!PeakNoLock(value)) {
            return EC_FALSE;
        }
        m_pDesc->dwFirst = (m_pDesc->dwFirst + 1) % m_pDesc->dwSize;
        return EC_TRUE;
    }

    /* the oldest entry, left in the FIFO */
    EC_T_BOOL PeakNoLock(T& value) const
    {
        if (!IsInitialised() || (m_pDesc->dwFirst == m_pDesc->dwLast)) {
            return EC_FALSE;
        }
        value = m_pFiFoEntrys[m_pDesc->dwFirst];
        return EC_TRUE;
    }

    EC_T_VOID ClearNoLock()
    {
        if (IsInitialised()) {
            m_pDesc->dwFirst = 0;
            m_pDesc->dwLast  = 0;
        }
    }

    EC_T_DWORD GetCount() const
    {
        if (!IsInitialised()) {
            return 0;
        }
        EC_T_DWORD dwSize = m_pDesc->dwSize;
        return (m_pDesc->dwLast + dwSize - m_pDesc->dwFirst) % dwSize;
    }

    EC_T_BOOL IsFull() const { return IsInitialised() ? IsFullNoLock() : EC_FALSE; }

    /* the capacity: the most entries the FIFO holds */
    EC_T_DWORD GetSize() const { return IsInitialised() ? (m_pDesc->dwSize - 1) : 0; }

    EC_T_VOID Lock() const
    {
        if (m_poLock != EC_NULL) {
            OsLock(m_poLock);
        }
    }

    EC_T_VOID Unlock() const
    {
        if (m_poLock != EC_NULL) {
            OsUnlock(m_poLock);
        }
    }

protected:
    EC_T_BOOL IsInitialised() const { return ((m_pDesc != EC_NULL) && (m_pDesc->dwSize != 0)) ? EC_TRUE : EC_FALSE; }
    EC_T_BOOL IsFullNoLock() const { return (GetCount() >= m_pDesc->dwSize - 1) ? EC_TRUE : EC_FALSE; }

    T*                       m_pFiFoEntrys;
    volatile EC_T_FIFO_DESC* m_pDesc;
    EC_T_VOID*               m_poLock;
};

template <class T>
class CFiFoListDyn : public CFiFoList<T>
{
public:
    explicit CFiFoListDyn(EC_T_VOID* poLock = EC_NULL) : CFiFoList<T>(poLock) {}
    virtual ~CFiFoListDyn() { Release(); }

    /* Capacity dwSize (dwSize + 1 zeroed slots), the descriptor and the slots in one
     * block. Nothing is booked in a memory logger: the owner books the FIFO object
     * itself. A second call starts afresh. */
    virtual EC_T_DWORD InitInstance(EC_T_DWORD dwSize)
    {
        Release();
        const size_t nSlots = (size_t)dwSize + 1;
        /* dwSize + 1 slots would wrap, or their bytes would */
        if ((dwSize == 0xFFFFFFFFu) || (nSlots > (~(size_t)0 - C_nEntryOffset) / sizeof(T))) {
            return EC_E_NOMEMORY;
        }
        EC_T_BYTE* pbyBlock = static_cast<EC_T_BYTE*>(::operator new(C_nEntryOffset + nSlots * sizeof(T), std::nothrow));
        if (pbyBlock == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        EC_T_FIFO_DESC* pDesc   = new (pbyBlock) EC_T_FIFO_DESC();
        T*              pEntrys = reinterpret_cast<T*>(pbyBlock + C_nEntryOffset);
        for (size_t nIdx = 0; nIdx < nSlots; nIdx++) {
            new (&pEntrys[nIdx]) T();
        }
        pDesc->dwSize       = (EC_T_DWORD)nSlots;
        this->m_pFiFoEntrys = pEntrys;
        this->m_pDesc       = pDesc;
        return EC_E_NOERROR;
    }

private:
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the slots follow the descriptor in one block");
    static constexpr size_t C_nEntryOffset = (sizeof(EC_T_FIFO_DESC) + alignof(T) - 1) / alignof(T) * alignof(T);

    EC_T_VOID Release()
    {
        if (this->m_pDesc != EC_NULL) {
            for (EC_T_DWORD dwIdx = 0; dwIdx < this->m_pDesc->dwSize; dwIdx++) {
                this->m_pFiFoEntrys[dwIdx].~T();
            }
            ::operator delete(const_cast<EC_T_FIFO_DESC*>(this->m_pDesc));
        }
        this->m_pFiFoEntrys = EC_NULL;
        this->m_pDesc       = EC_NULL;
    }
};

#endif /* EC_FIFO_H */
