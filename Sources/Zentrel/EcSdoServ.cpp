#include "EcSdoServ.h"

#include <string.h>

#include "EcError.h"

CEcSdoServ::CEcSdoServ(CZentrel* pMaster, CEcDevice* poEcDevice)
    : m_pMaster(pMaster), m_poEcDevice(poEcDevice), m_wMaxSlaveObjs(0)
{
    memset(&m_oBusDiagnosis, 0, sizeof(m_oBusDiagnosis));
    m_oBusDiagnosis.wSubIndex0 = 14;
}

EC_T_DWORD CEcSdoServ::InitInstance(EC_T_WORD wMaxSlaveObjs)
{
    m_wMaxSlaveObjs = wMaxSlaveObjs;
    return EC_E_NOERROR;
}

EC_T_VOID CEcSdoServ::AddHistoryNotification(EC_T_DWORD dwCode, EC_T_NOTIFICATION_DATA* pNotificationData)
{
    // Filled in with the diagnosis history
    EC_UNREFPARM(dwCode);
    EC_UNREFPARM(pNotificationData);
}

EC_T_VOID CEcSdoServ::EntrySet_SetDCEnabled(EC_T_BOOL bEnabled)
{
    // Filled in with the master state object
    EC_UNREFPARM(bEnabled);
}
