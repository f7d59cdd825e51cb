#include "EcDcmHandOver.h"

CEcDcmHandOver::CEcDcmHandOver()
    : m_bReserved(EC_FALSE), m_bOffered(EC_FALSE), m_eOfferedMode(eDcmMode_Off), m_poOffered(EC_NULL),
      m_poReplaced(EC_NULL)
{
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
    m_bOffered = EC_FALSE;
    m_bReserved.store(EC_FALSE);
}

EC_T_VOID CEcDcmHandOver::Offer(CEcDcmBase* poDcm, EC_T_DCM_MODE eMode)
{
    m_bOffered     = EC_TRUE;
    m_eOfferedMode = eMode;
    m_poReplaced.store(EC_NULL);
    m_poOffered.store(poDcm);
}

CEcDcmBase* CEcDcmHandOver::Withdraw(EC_T_DCM_MODE* peMode)
{
    CEcDcmBase* poDcm = m_poOffered.exchange(EC_NULL);
    *peMode           = m_eOfferedMode;
    return poDcm;
}

CEcDcmBase* CEcDcmHandOver::TakeReplaced()
{
    return m_poReplaced.exchange(EC_NULL);
}

CEcDcmBase* CEcDcmHandOver::Claim(EC_T_DCM_MODE* peMode)
{
    CEcDcmBase* poDcm = m_poOffered.exchange(EC_NULL);
    if (poDcm != EC_NULL) {
        *peMode = m_eOfferedMode;
    }
    return poDcm;
}

EC_T_VOID CEcDcmHandOver::HandBack(CEcDcmBase* poReplaced)
{
    m_poReplaced.store(poReplaced);
}
