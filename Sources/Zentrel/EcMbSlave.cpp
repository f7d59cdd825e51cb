#include "EcMbSlave.h"

#include "EcError.h"

CEcMbSlave::CEcMbSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave, CEcDevice* poEcDevice, EC_T_DWORD dwMsecCounter)
    : CEcSlave(pMaster, pEniSlave, poEcDevice), m_dwLastOnTimerCall(dwMsecCounter)
{
}

EC_T_DWORD CEcMbSlave::InitInstance(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave)
{
    EC_UNREFPARM(pMaster);
    return CEcSlave::InitInstance(pEniSlave);
}

EC_T_WORD CEcMbSlave::GetSupportedMbxProtocols() const
{
    if (m_pEniSlave == EC_NULL) {
        return 0;
    }
    const EC_T_ENI_SLAVE_PARM& p = m_pEniSlave->sParm;
    return (EC_T_WORD)((p.bAoeSupport ? 0x01 : 0) | (p.bEoeSupport ? 0x02 : 0) | (p.bCoeSupport ? 0x04 : 0) |
                       (p.bFoeSupport ? 0x08 : 0) | (p.bSoeSupport ? 0x10 : 0) | (p.bVoeSupport ? 0x20 : 0));
}

EC_T_DWORD CEcMbSlave::GetMbSlaveInfo(EC_T_eINFOENTRY eEntry, EC_T_BYTE* pbyData, EC_T_DWORD* pdwLen)
{
    if ((pbyData == EC_NULL) || (pdwLen == EC_NULL) || (m_pEniSlave == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    EC_T_DWORD dwValue = 0;
    switch (eEntry) {
    case eie_mbx_outsize:
        dwValue = m_pEniSlave->wMboxOutLen;
        break;
    case eie_mbx_insize:
        dwValue = m_pEniSlave->wMboxInLen;
        break;
    case eie_mbx_outsize2:
        dwValue = m_pEniSlave->wMbxBootOutLen;
        break;
    case eie_mbx_insize2:
        dwValue = m_pEniSlave->wMbxBootInLen;
        break;
    default:
        return EC_E_INVALIDPARM;
    }
    if (*pdwLen < sizeof(EC_T_DWORD)) {
        return EC_E_INVALIDSIZE;
    }
    EcSetDword(pbyData, dwValue);
    *pdwLen = sizeof(EC_T_DWORD);
    return EC_E_NOERROR;
}

namespace {

/* the standard and boot mailbox lengths into either record */
template <class T>
EC_T_VOID PutMbxSizes(T* pInfo, const EC_T_ENI_SLAVE* pEniSlave)
{
    pInfo->dwMbxOutSize  = pEniSlave->wMboxOutLen;
    pInfo->dwMbxInSize   = pEniSlave->wMboxInLen;
    pInfo->dwMbxOutSize2 = pEniSlave->wMbxBootOutLen;
    pInfo->dwMbxInSize2  = pEniSlave->wMbxBootInLen;
}

} // namespace

EC_T_VOID CEcMbSlave::GetMbSlaveInfoAll(EC_T_GET_SLAVE_INFO* pInfo)
{
    if (m_pEniSlave != EC_NULL) {
        PutMbxSizes(pInfo, m_pEniSlave);
        pInfo->wSupportedMbxProtocols = GetSupportedMbxProtocols();
    }
}

EC_T_VOID CEcMbSlave::GetMbCfgSlaveInfo(EC_T_CFG_SLAVE_INFO* pInfo)
{
    if (m_pEniSlave != EC_NULL) {
        PutMbxSizes(pInfo, m_pEniSlave);
        pInfo->dwMbxSupportedProtocols = GetSupportedMbxProtocols();
    }
}
