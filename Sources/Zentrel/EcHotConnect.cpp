#include "EcHotConnect.h"

CEcHotConnect::CEcHotConnect() : m_pMaster(EC_NULL), m_poEcDevice(EC_NULL), m_oHCMode(echm_unknown) {}

EC_T_VOID CEcHotConnect::ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    // Filled in with the hot-connect machine
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(dwInvokeId);
    EC_UNREFPARM(pEcCmdHeader);
}
