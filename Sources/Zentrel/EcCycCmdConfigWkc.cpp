/* Working-counter increments of a configured slave for the cyclic commands */
#include "EcCycCmdConfig.h"

#include "EcSlave.h"

namespace {

const EC_T_WORD C_wFmmuAdoMask   = 0x060F;
const EC_T_WORD C_wFmmuAdoStart  = 0x0600;
const EC_T_WORD C_wFmmuDataBytes = 12;
const EC_T_BYTE C_byFmmuTypeRead  = 0x01;
const EC_T_BYTE C_byFmmuTypeWrite = 0x02;

EC_T_WORD IncIfAddressed(EC_T_WORD wOwnAddr, const EcCycCmdConfigDesc* pCmd, EC_T_WORD wInc)
{
    return (wOwnAddr == EcCmdHdrGetAdp(&pCmd->EcCmdHeader)) ? wInc : (EC_T_WORD)0;
}

} // namespace

EC_T_WORD GetCycCmdWkcIncrement(const CEcSlave* pSlave, const EcCycCmdConfigDesc* pCmd)
{
    switch (EcCmdHdrGetCmd(&pCmd->EcCmdHeader)) {
    case EC_CMD_TYPE_APRD: case EC_CMD_TYPE_APWR: return IncIfAddressed(pSlave->m_wAutoIncAddr, pCmd, 1);
    case EC_CMD_TYPE_APRW:                        return IncIfAddressed(pSlave->m_wAutoIncAddr, pCmd, 3);
    case EC_CMD_TYPE_FPRD: case EC_CMD_TYPE_FPWR: return IncIfAddressed(pSlave->GetCfgFixedAddr(), pCmd, 1);
    case EC_CMD_TYPE_FPRW:                        return IncIfAddressed(pSlave->GetCfgFixedAddr(), pCmd, 3);
    case EC_CMD_TYPE_BRD:  case EC_CMD_TYPE_BWR:  return 1;
    case EC_CMD_TYPE_BRW:                         return 3;
    case EC_CMD_TYPE_LRD:  return GetCycCmdWkcIncrementLAddr(pSlave, pCmd, EC_TRUE, EC_FALSE);
    case EC_CMD_TYPE_LWR:  return GetCycCmdWkcIncrementLAddr(pSlave, pCmd, EC_FALSE, EC_TRUE);
    case EC_CMD_TYPE_LRW:
        return (EC_T_WORD)(GetCycCmdWkcIncrementLAddr(pSlave, pCmd, EC_TRUE, EC_FALSE) +
                           2 * GetCycCmdWkcIncrementLAddr(pSlave, pCmd, EC_FALSE, EC_TRUE));
    default:               return 0;
    }
}

EC_T_WORD GetCycCmdWkcIncrementLAddr(const CEcSlave* pSlave, const EcCycCmdConfigDesc* pCmd, EC_T_BOOL bRead,
                                     EC_T_BOOL bWrite)
{
    const EC_T_ENI_SLAVE* pEni = pSlave->m_pEniSlave;
    if (pEni == EC_NULL) {
        return 0;
    }
    EC_T_DWORD dwCmdStart = EcCmdHdrGetAddr(&pCmd->EcCmdHeader);
    EC_T_DWORD dwCmdEnd   = dwCmdStart + EcCmdHdrGetLen(&pCmd->EcCmdHeader);
    for (EC_T_WORD i = 0; i < pEni->wNumEcatInitCmds; i++) {
        const EcInitCmdDesc* pInit = pEni->apPkdEcatInitCmdDesc[i];
        const ETYPE_EC_CMD_HEADER* pHdr = &pInit->EcCmdHeader;
        /* only a full FMMU entry written at its start tells range and direction */
        if ((EcCmdHdrGetCmd(pHdr) != EC_CMD_TYPE_FPWR) || ((EcCmdHdrGetAdo(pHdr) & C_wFmmuAdoMask) != C_wFmmuAdoStart) ||
            (EcInitCmdGetDataLen(pInit) < C_wFmmuDataBytes)) {
            continue;
        }
        const EC_T_BYTE* pbyData = EcInitCmdData(pInit);
        EC_T_DWORD dwStart = EcGetDword(&pbyData[0]);
        EC_T_WORD  wLen    = EcGetWord(&pbyData[4]);
        EC_T_BYTE  byType  = pbyData[11];
        if ((wLen == 0) || (dwStart >= dwCmdEnd) || (dwCmdStart >= dwStart + wLen)) {
            continue;
        }
        if ((bRead && (byType & C_byFmmuTypeRead)) || (bWrite && (byType & C_byFmmuTypeWrite))) {
            return 1;
        }
    }
    return 0;
}
