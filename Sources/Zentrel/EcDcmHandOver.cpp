/*
 * Takes one change at a time through the states idle, offered, claimed and taken up, and keeps two
 * reader-counted slots for the controller in use. Withdraw and Claim both swap the state away from
 * offered atomically, so only one of them can win an offer. Release puts everything back for the
 * next reservation.
 */
#include "EcDcmHandOver.h"

#include "EcError.h"

CEcDcmHandOver::CEcDcmHandOver()
    : m_bReserved(EC_FALSE), m_bOffered(EC_FALSE), m_poOfferedDcm(EC_NULL), m_eOfferedMode(eDcmMode_Off),
      m_pfnOfferedChange(EC_NULL), m_pvOfferedContext(EC_NULL), m_poReplaced(EC_NULL), m_dwResult(EC_E_NOERROR), m_dwState(C_dwIdle),
      m_dwPublished(0)
{
    // Until the first Publish the slots hold no controller, so a function passed to Read has to
    // cope with null.
    for (Slot& oSlot : m_aoSlot) {
        oSlot.poDcm = EC_NULL;
        oSlot.eMode = eDcmMode_Off;
        oSlot.dwReaders.store(0);
    }
}

EC_T_BOOL CEcDcmHandOver::Reserve()
{
    EC_T_BOOL bFree = EC_FALSE;
    if (!m_bReserved.compare_exchange_strong(bFree, EC_TRUE)) {
        return EC_FALSE;
    }
    m_bOffered = EC_FALSE;
    return EC_TRUE;
}

EC_T_VOID CEcDcmHandOver::Release()
{
    m_bOffered         = EC_FALSE;
    m_poOfferedDcm     = EC_NULL;
    m_pfnOfferedChange = EC_NULL;
    m_pvOfferedContext = EC_NULL;
    m_poReplaced       = EC_NULL;
    m_dwState.store(C_dwIdle);
    // Cleared last, because from here on another thread may reserve and write the fields above.
    m_bReserved.store(EC_FALSE);
}

EC_T_VOID CEcDcmHandOver::Offer(CEcDcmBase* poDcm, EC_T_DCM_MODE eMode)
{
    m_bOffered         = EC_TRUE;
    m_poOfferedDcm     = poDcm;
    m_eOfferedMode     = eMode;
    // A null function marks the offer as a replacement; OfferChange instead clears the controller.
    m_pfnOfferedChange = EC_NULL;
    m_dwState.store(C_dwOffered);
}

EC_T_VOID CEcDcmHandOver::OfferChange(EC_PF_DCM_CHANGE pfnChange, EC_T_PVOID pvContext)
{
    m_bOffered         = EC_TRUE;
    m_poOfferedDcm     = EC_NULL;
    m_pfnOfferedChange = pfnChange;
    m_pvOfferedContext = pvContext;
    m_dwState.store(C_dwOffered);
}

EC_T_BOOL CEcDcmHandOver::Withdraw()
{
    EC_T_DWORD dwOffered = C_dwOffered;
    return m_dwState.compare_exchange_strong(dwOffered, C_dwIdle) ? EC_TRUE : EC_FALSE;
}

CEcDcmBase* CEcDcmHandOver::OfferedDcm(EC_T_DCM_MODE* peMode) const
{
    *peMode = m_eOfferedMode;
    return m_poOfferedDcm;
}

EC_PF_DCM_CHANGE CEcDcmHandOver::OfferedChange(EC_T_PVOID* ppvContext) const
{
    *ppvContext = m_pvOfferedContext;
    return m_pfnOfferedChange;
}

EC_T_BOOL CEcDcmHandOver::Claim()
{
    EC_T_DWORD dwOffered = C_dwOffered;
    return m_dwState.compare_exchange_strong(dwOffered, C_dwClaimed) ? EC_TRUE : EC_FALSE;
}

EC_T_VOID CEcDcmHandOver::HandBack(CEcDcmBase* poReplaced, EC_T_DWORD dwResult)
{
    m_poReplaced = poReplaced;
    m_dwResult   = dwResult;
    m_dwState.store(C_dwTakenUp);
}

EC_T_DWORD CEcDcmHandOver::EnterPublished() const
{
    for (;;) {
        const EC_T_DWORD dwSlot = m_dwPublished.load();
        m_aoSlot[dwSlot].dwReaders.fetch_add(1);
        /* still published after the count: a writer that flips from now on sees the count */
        if (m_dwPublished.load() == dwSlot) {
            return dwSlot;
        }
        // The slots were switched between the load and the count, so the count is taken back and
        // the new slot tried.
        m_aoSlot[dwSlot].dwReaders.fetch_sub(1);
    }
}

EC_T_VOID CEcDcmHandOver::Publish(CEcDcmBase* poDcm, EC_T_DCM_MODE eMode)
{
    // Slot 0 is followed by 1, and 1 by 0. IsPreviousRead has to be FALSE before publishing again,
    // as this slot is overwritten.
    const EC_T_DWORD dwNext = (m_dwPublished.load() + 1) % C_dwNumSlots;
    m_aoSlot[dwNext].poDcm  = poDcm;
    m_aoSlot[dwNext].eMode  = eMode;
    m_dwPublished.store(dwNext);
}

EC_T_BOOL CEcDcmHandOver::IsPreviousRead() const
{
    // With two slots the next one is also the previous one: if 1 is published, (1 + 1) % 2 = 0.
    const EC_T_DWORD dwPrevious = (m_dwPublished.load() + 1) % C_dwNumSlots;
    return (m_aoSlot[dwPrevious].dwReaders.load() != 0) ? EC_TRUE : EC_FALSE;
}
