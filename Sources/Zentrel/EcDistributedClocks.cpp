#include "EcDistributedClocks.h"

#include "EcError.h"

CEcDistributedClocks::CEcDistributedClocks(CZentrel* pMaster)
    : m_pMaster(pMaster), m_pBusSlaveRefClock(EC_NULL), m_bAcycDistributionActive(EC_FALSE), m_poDcm(EC_NULL)
{
}

EC_T_DWORD CEcDistributedClocks::InitInstance()
{
    return EC_E_NOERROR;
}

EC_T_VOID CEcDistributedClocks::ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId,
                                              ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    // Filled in with the clock machine
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(dwInvokeId);
    EC_UNREFPARM(pEcCmdHeader);
}
