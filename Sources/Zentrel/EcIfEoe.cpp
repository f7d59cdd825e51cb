/*
 * CQuorInterface: the application's EoE endpoints, attached to the EoE
 * switch of the instance's link device through the EoE uplink.
 */
#include "EcIf.h"

#include "EcCfgMem.h"
#include "EcDevice.h"
#include "EcEoeUplink.h"
#include "EcError.h"
#include "EcLog.h"

// Attaches the application's link drivers to the EoE switch that the link device owns and detaches
// them again. When a device is replaced, its old switch passes the ports on to the new device's
// switch, or to none if there is no device, and is deleted here.
EC_T_DWORD CQuorInterface::EoeRegisterEndpoint(const EC_T_CHAR* szEoEDrvIdent, EC_T_LINK_DRV_DESC* pLinkDrvDesc)
{
    if (pLinkDrvDesc == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    CEcDevice* poDevice = m_oVelEcatDesc.poEcDevice;
    if ((poDevice == EC_NULL) || (poDevice->EthernetSwitch() == EC_NULL)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatEoeRegisterEndpoint: Switch missing!\n");
        return EC_E_NOTSUPPORTED;
    }
    return CEcEoEUplink::EoELinkRegister(m_oVelEcatDesc.dwInstanceID, szEoEDrvIdent, pLinkDrvDesc);
}

EC_T_DWORD CQuorInterface::EoeUnregisterEndpoint(EC_T_LINK_DRV_DESC* pLinkDrvDesc)
{
    return CEcEoEUplink::EoELinkUnregister(pLinkDrvDesc);
}

EC_T_VOID CQuorInterface::HandOverEoeEndpoints(CEcEthSwitch* pOldSwitch)
{
    if (pOldSwitch == EC_NULL) {
        return;
    }
    const CEcDevice* poDevice = m_oVelEcatDesc.poEcDevice;
    pOldSwitch->HandOverPorts((poDevice == EC_NULL) ? EC_NULL : poDevice->EthernetSwitch());
    // The ports must be handed over first, as the old switch is gone after this line. It is freed
    // against the memory log it carries itself.
    EcCfgDelete(pOldSwitch->MemLog(), pOldSwitch);
}
