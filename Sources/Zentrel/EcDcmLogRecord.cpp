#include "EcDcmLogRecord.h"

#include "EcError.h"

#include <string.h>

/* a reader is overtaken only while the job task writes a record on each attempt: a handful suffices */
static const EC_T_DWORD C_dwReadAttempts = 64;

CEcDcmLogRecord::CEcDcmLogRecord() : m_dwSequence(0)
{
    for (std::atomic<EC_T_DWORD>& oWord : m_adwWord) {
        oWord.store(0, std::memory_order_relaxed);
    }
}

EC_T_VOID CEcDcmLogRecord::Publish(const EC_T_DCM_LOG* pLog)
{
    EC_T_DWORD adwWord[C_dwNumWords];
    memcpy(adwWord, pLog, sizeof(adwWord));
    const EC_T_DWORD dwSequence = m_dwSequence.load(std::memory_order_relaxed);
    m_dwSequence.store(dwSequence + 1, std::memory_order_relaxed);
    /* a reader that loads a new word sees the odd count after it */
    for (EC_T_DWORD dwIdx = 0; dwIdx < C_dwNumWords; dwIdx++) {
        m_adwWord[dwIdx].store(adwWord[dwIdx], std::memory_order_release);
    }
    m_dwSequence.store(dwSequence + 2, std::memory_order_release);
}

EC_T_DWORD CEcDcmLogRecord::Read(EC_T_DCM_LOG* pLog) const
{
    EC_T_DWORD adwWord[C_dwNumWords];
    for (EC_T_DWORD dwAttempt = 0; dwAttempt < C_dwReadAttempts; dwAttempt++) {
        const EC_T_DWORD dwBefore = m_dwSequence.load(std::memory_order_acquire);
        if ((dwBefore & 1) != 0) {
            continue;
        }
        for (EC_T_DWORD dwIdx = 0; dwIdx < C_dwNumWords; dwIdx++) {
            adwWord[dwIdx] = m_adwWord[dwIdx].load(std::memory_order_acquire);
        }
        if (m_dwSequence.load(std::memory_order_relaxed) == dwBefore) {
            memcpy(pLog, adwWord, sizeof(adwWord));
            return EC_E_NOERROR;
        }
    }
    return EC_E_BUSY;
}
