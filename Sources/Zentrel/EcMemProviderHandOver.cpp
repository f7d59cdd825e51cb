/* Hand-over of the registered memory provider between writers and readers */
#include "EcMemProviderHandOver.h"

#include <string.h>

#include "LinkOsLayer.h"

CEcMemProviderHandOver::CEcMemProviderHandOver() : m_dwPublishedIdx(0), m_dwGeneration(0)
{
    for (EC_T_DWORD dwIdx = 0; dwIdx < C_dwNumRecords; dwIdx++) {
        memset(&m_aoRecord[dwIdx].oDesc, 0, sizeof(m_aoRecord[dwIdx].oDesc));
        m_aoRecord[dwIdx].dwUsers.store((dwIdx == 0) ? C_dwPublished : 0);
    }
}

EC_T_DWORD CEcMemProviderHandOver::EnterPublished() const
{
    for (;;) {
        const EC_T_DWORD dwIdx = m_dwPublishedIdx.load();
        m_aoRecord[dwIdx].dwUsers.fetch_add(1);
        if (m_dwPublishedIdx.load() == dwIdx) {
            return dwIdx;
        }
        /* replaced meanwhile: the record may be claimed for filling once we are off it */
        m_aoRecord[dwIdx].dwUsers.fetch_sub(1);
    }
}

EC_T_DWORD CEcMemProviderHandOver::ClaimSpare()
{
    for (EC_T_DWORD dwIdx = 0; dwIdx < C_dwNumRecords; dwIdx++) {
        EC_T_DWORD dwUnused = 0;
        if (m_aoRecord[dwIdx].dwUsers.compare_exchange_strong(dwUnused, C_dwFilling)) {
            return dwIdx;
        }
    }
    return C_dwNumRecords;
}

EC_T_VOID CEcMemProviderHandOver::Publish(const EC_T_MEMPROV_DESC* pDesc)
{
    EC_T_DWORD dwIdx;
    while ((dwIdx = ClaimSpare()) == C_dwNumRecords) {
        /* both spare records are held, by readers still on a replaced
         * record or by other writers: a sleep lets them go on whatever
         * their priority */
        NoOsSleep(1);
    }
    m_aoRecord[dwIdx].oDesc = *pDesc;
    m_aoRecord[dwIdx].dwUsers.fetch_add(C_dwPublished);
    const EC_T_DWORD dwOld = m_dwPublishedIdx.exchange(dwIdx);
    m_aoRecord[dwOld].dwUsers.fetch_sub(C_dwPublished);
    m_aoRecord[dwIdx].dwUsers.fetch_sub(C_dwFilling);
    m_dwGeneration.fetch_add(1);
}
