/*
 * CQuorInterface: loading a configuration rebuilds the master core and the
 * link devices around the link layer, which stays open; applying it builds
 * the master's cyclic and slave structures and opens the job gate.
 *
 * A generated configuration is built by the master core from a bus scan that
 * reads what it needs from the slaves' EEPROMs, and then loaded and applied
 * as a read one.
 */
#include "EcIf.h"

#include "EcAtomicWord.h"
#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcText.h"

#include <cstring>

namespace {

const EC_T_DWORD C_dwStableTimeoutMs = 30000;
const EC_T_DWORD C_dwJobGateTimeoutMs = 250;

/* the highest device state of the master: the requested one while the current one is unknown */
EC_T_WORD HighestDeviceState(const CZentrel* poMaster)
{
    const EC_T_WORD wCur = poMaster->m_wCurMasterDeviceState;
    if (wCur == DEVICE_STATE_UNKNOWN) {
        return poMaster->m_wReqMasterDeviceState;
    }
    return EC_MAX(wCur, poMaster->m_wReqMasterDeviceState);
}

/* a device's open link layer handed over into pRestore; the device no longer closes it */
EC_T_VOID KeepLinkOpen(CEcDeviceBase* poDevice, EC_T_LINK_DEV_RESTORE_PARAM* pRestore)
{
    memset(pRestore, 0, sizeof(*pRestore));
    if (poDevice == EC_NULL) {
        return;
    }
    poDevice->DeviceFlushRecvFrames();
    memcpy(pRestore->szDriverIdent, poDevice->GetDriverIdent(), sizeof(pRestore->szDriverIdent));
    pRestore->szDriverIdent[sizeof(pRestore->szDriverIdent) - 1] = '\0';
    pRestore->oLinkDrv                                          = *poDevice->GetLinkDrvDesc();
    poDevice->GetLinkDrvDesc()->dwValidationPattern             = 0;
}

EC_T_VOID CloseKeptLink(const EC_T_LINK_DEV_RESTORE_PARAM* pRestore, const EC_T_LOG_PARMS* pLogParms,
                        const EC_T_CHAR* szMsg)
{
    if ((pRestore->oLinkDrv.dwValidationPattern != EC_LINK_DRV_DESC_PATTERN) ||
        (pRestore->oLinkDrv.pfEcLinkClose == EC_NULL)) {
        return;
    }
    if (pRestore->oLinkDrv.pfEcLinkClose(pRestore->oLinkDrv.pvLinkInstance) != EC_E_NOERROR) {
        EC_LOGMSG(pLogParms, EC_LOG_LEVEL_ERROR, "%s", szMsg);
    }
}

} // namespace

EC_T_DWORD CQuorInterface::RunConfigOrder(EC_T_MCSM_ORDER_TYPE eType, EC_T_STATE eState, EC_T_MCSM_STATE eTarget,
                                          const EC_T_CHAR* szTimeoutMsg, EC_T_DWORD* pdwResult)
{
    EC_T_MCSM_ORDER* poOrder = EC_NULL;
    EC_T_DWORD       dwRes   = McSmOrderAdd(eType, &poOrder, EC_FALSE, EC_WAITINFINITE, eState, eTarget, EC_NULL);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (WaitForOrder(poOrder, C_dwStableTimeoutMs) == EC_E_TIMEOUT) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "%s", szTimeoutMsg);
    }
    if (pdwResult != EC_NULL) {
        *pdwResult = poOrder->dwMcSmLastErrorStatus;
    }
    /* an order that did not finish in time stays listed until a teardown resets the pool */
    if (poOrder->eOrderState == eEcatOrderState_Finished) {
        m_oVelEcatDesc.McSmOrderRelease(poOrder);
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CQuorInterface::ConfigLoad(EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen)
{
    CZentrel*                  poMaster  = m_oVelEcatDesc.poMaster;
    EC_T_INTFEATUREFIELD_DESC* pFeatures = EC_NULL;
    EC_T_LINK_DEV_RESTORE_PARAM oRestore;
    EC_T_LINK_DEV_RESTORE_PARAM oRedRestore;
    CEcEthSwitch*               pOldSwitch = EC_NULL;
    memset(&oRestore, 0, sizeof(oRestore));
    memset(&oRedRestore, 0, sizeof(oRedRestore));
    EC_T_DWORD dwRes = EC_E_NOERROR;

    /* the master's state words belong to the job task: read while it is kept out for a moment */
    const EC_T_BOOL bJobsOpen = EcWordLoad(&m_bJobGateOpen);
    DisableJobs(C_dwJobGateTimeoutMs);
    const EC_T_WORD wHighest = HighestDeviceState(poMaster);
    if (bJobsOpen) {
        EnableJobs();
    }
    if ((wHighest != eEcatState_INIT) && (wHighest != DEVICE_STATE_UNKNOWN)) {
        dwRes = RunConfigOrder(eMcSmOrderType_REQ_MASTER_STATE, eEcatState_INIT, eEcatMcSmState_MASTER_INIT_DONE,
                               "ConfigLoad(): Master control state machine doesn't become stable\n", EC_NULL);
    }
    if (dwRes == EC_E_NOERROR) {
        DisableJobs(C_dwJobGateTimeoutMs);
        if (WaitForOrder(EC_NULL, C_dwStableTimeoutMs) == EC_E_TIMEOUT) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                      "DeinitMasterEx(): Master control state machine doesn't become stable\n");
        }
        pFeatures = poMaster->GetFeatureField();
        KeepLinkOpen(m_oVelEcatDesc.poEcDevice, &oRestore);
        KeepLinkOpen(m_oVelEcatDesc.poEcRedDevice, &oRedRestore);
        /* without the copy the new master would silently run on default features */
        if (pFeatures == EC_NULL) {
            dwRes = EC_E_NOMEMORY;
        } else {
            /* the application's EoE endpoints outlive the device: its switch is kept for the new one to take them */
            pOldSwitch = (m_oVelEcatDesc.poEcDevice == EC_NULL) ? EC_NULL : m_oVelEcatDesc.poEcDevice->TakeSwitch();
            if (DeinitMasterEx(EC_TRUE, EC_TRUE) != EC_E_NOERROR) {
                EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ConfigLoad() Cannot release Temporary Master Stack!\n");
                dwRes = EC_E_INVALIDSTATE;
            }
        }
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = InitMasterEx(m_oVelEcatDesc.dwInstanceID, EC_FALSE, m_oVelEcatDesc.pInitMasterParms, pFeatures,
                             &oRestore, (m_oVelEcatDesc.pInitMasterParms->pLinkParmsRed != EC_NULL) ? &oRedRestore : EC_NULL,
                             eCnfType, pbyCnfData, dwCnfDataLen);
        if (dwRes != EC_E_NOERROR) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ConfigLoad() Cannot initialize Master Stack!\n");
        }
    }
    HandOverEoeEndpoints(pOldSwitch);
    if (dwRes == EC_E_NOERROR) {
        CZentrel::FreeFeatureField(pFeatures, &m_oMemLog);
        m_oVelEcatDesc.poMaster->m_bConfigLoaded = (eCnfType != eCnfType_None) ? EC_TRUE : EC_FALSE;
        return EC_E_NOERROR;
    }
    /* what is left is closed, the open link layers too, so that the instance can still be deinitialised; the
     * job gate first, also when the load failed before it closed it: no job may run in what is torn down */
    DisableJobs(C_dwJobGateTimeoutMs);
    DeinitMasterEx(EC_TRUE, EC_FALSE);
    CloseKeptLink(&oRestore, &m_oLogParms, "ConfigLoad()...LinkLayer: Failed to close link layer!\n");
    CloseKeptLink(&oRedRestore, &m_oLogParms, "ConfigLoad()...RedLinkLayer: Failed to close link layer!\n");
    if (m_pFactory != EC_NULL) {
        EcCfgDelete(&m_oMemLog, m_pFactory);
        m_pFactory = EC_NULL;
    }
    if (m_poEcConfigData != EC_NULL) {
        EcCfgDelete(&m_oMemLog, m_poEcConfigData);
        m_poEcConfigData = EC_NULL;
    }
    CZentrel::FreeFeatureField(pFeatures, &m_oMemLog);
    if (m_oVelEcatDesc.poMaster != EC_NULL) {
        m_oVelEcatDesc.poMaster->m_bConfigLoaded = EC_FALSE;
    }
    return dwRes;
}

EC_T_DWORD CQuorInterface::ConfigApply()
{
    CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    /* a configuration applied before has no factory left: there is nothing more to apply */
    if (poMaster->m_bConfigLoaded && (m_pFactory != EC_NULL)) {
        const EC_T_DWORD dwRes = m_pFactory->ConfigApply(m_oVelEcatDesc.poEcDevice, EC_FALSE);
        if (dwRes != EC_E_NOERROR) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                      "ConfigApply() Cannot apply the configuration to the EtherCAT device!\n");
            EcCfgDelete(&m_oMemLog, m_pFactory);
            m_pFactory = EC_NULL;
            ConfigLoad(eCnfType_None, EC_NULL, 0);
            return dwRes;
        }
        poMaster->m_bConfigured = EC_TRUE;
    }
    EnableJobs();
    if (m_pFactory != EC_NULL) {
        EcCfgDelete(&m_oMemLog, m_pFactory);
        m_pFactory = EC_NULL;
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CQuorInterface::ConfigureMaster(EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen)
{
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "+ConfigureMaster(%d, --, %d)\n", (int)eCnfType, (int)dwCnfDataLen);
    EC_T_DWORD dwRes = EC_E_NOTSUPPORTED;
    switch (eCnfType) {
    case eCnfType_Filename:
    case eCnfType_Data:
    case eCnfType_Datadiag:
    case eCnfType_None:
    case eCnfType_ConfigData:
        dwRes = ConfigLoad(eCnfType, pbyCnfData, dwCnfDataLen);
        if (dwRes == EC_E_NOERROR) {
            dwRes = ConfigApply();
        }
        break;
    case eCnfType_GenPreopENI:
    case eCnfType_GenPreopENIWithCRC:
    case eCnfType_GenOpENI:
        dwRes = ConfigureGenerated(eCnfType);
        /* the job gate opens again also when the scan or the generation failed */
        EnableJobs();
        break;
    default:
        break;
    }
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_INFO, "ConfigureMaster(%d, --, %d) = %s\n", (int)eCnfType, (int)dwCnfDataLen,
              EcErrorText(dwRes));
    return dwRes;
}

EC_T_DWORD CQuorInterface::ConfigureGenerated(EC_T_CNF_TYPE eCnfType)
{
    static const EC_T_CHAR C_szUnstable[] = "ecatConfigureMaster(): Master control state machine doesn't become stable\n";
    CZentrel*       poMaster = m_oVelEcatDesc.poMaster;
    CEcBusTopology* poTopo   = poMaster->m_pBusTopology;
    m_oVelEcatDesc.McSmCancelAllOrders();
    DisableJobs(C_dwJobGateTimeoutMs);
    if (WaitForOrder(EC_NULL, C_dwStableTimeoutMs) == EC_E_TIMEOUT) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "%s", C_szUnstable);
    }
    /* a scan without configured slaves reads every slave's EEPROM for the generation into records that keep it */
    poMaster->m_bConfigured        = EC_FALSE;
    const EC_T_DWORD dwCfgSlaves   = poMaster->m_nCfgSlaveCount;
    poMaster->m_nCfgSlaveCount     = 0;
    EC_T_DWORD dwRes = poTopo->RecreateBusSlavesPool(poTopo->m_dwBusSlavesPoolSize, EC_TRUE);
    poMaster->SBSetFreeRange(0, 1, 0xFFFF);
    EC_T_DWORD dwOrderRes = EC_E_NOERROR;
    if (dwRes == EC_E_NOERROR) {
        dwRes = RunConfigOrder(eMcSmOrderType_REQ_SB_FOR_GENERATE_ENI, eEcatState_UNKNOWN, eEcatMcSmState_SB_DONE,
                               C_szUnstable, &dwOrderRes);
        dwRes = (dwRes == EC_E_NOERROR) ? dwOrderRes : dwRes;
    }
    poMaster->m_nCfgSlaveCount = dwCfgSlaves;
    if ((dwRes == EC_E_NOERROR) &&
        ((poTopo->m_pBusSlaveRoot == EC_NULL) || (poTopo->m_pBusSlaveRoot->GetBusSlaveGenEni() == EC_NULL))) {
        /* nothing answered the scan (no slave, or no frame came back): an empty configuration is no configuration
         * of this bus */
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatConfigureMaster(): No slave found to generate a configuration from\n");
        dwRes = EC_E_LINK_DISCONNECTED;
    }
    if ((dwRes == EC_E_NOERROR) && (eCnfType == eCnfType_GenOpENI) && poMaster->m_bRedLineBreak) {
        dwRes = EC_E_INVALIDSTATE;
    }
    if ((dwRes == EC_E_NOERROR) && (HighestDeviceState(poMaster) != DEVICE_STATE_UNKNOWN)) {
        dwRes = RunConfigOrder(eMcSmOrderType_REQ_MASTER_STATE, eEcatState_INIT, eEcatMcSmState_MASTER_INIT_DONE,
                               C_szUnstable, &dwOrderRes);
        dwRes = (dwRes == EC_E_NOERROR) ? dwOrderRes : dwRes;
    }
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    /* into a new configuration object: the present master keeps pointers into the present one until the load
     * has torn it down */
    CEcConfigData* poNew = EcCfgNew<CEcConfigData>(&m_oMemLog, m_oVelEcatDesc.dwInstanceID, &m_oMemLog);
    if (poNew == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    dwRes = poMaster->ConfigGenerate(poNew, poTopo->m_pBusSlaveRoot,
                                     (eCnfType == eCnfType_GenOpENI) ? eEcatState_OP : eEcatState_PREOP, EC_FALSE);
    if (dwRes != EC_E_NOERROR) {
        EcCfgDelete(&m_oMemLog, poNew);
        return dwRes;
    }
    if (eCnfType == eCnfType_GenPreopENIWithCRC) {
        poNew->m_dwConfigCheckSum = 0xFFFFFFFF;
    }
    CEcConfigData* poOld = m_poEcConfigData;
    m_poEcConfigData     = poNew;
    dwRes                = ConfigLoad(eCnfType, (EC_T_BYTE*)poNew, 0);
    /* the load has torn the old master down on every path */
    EcCfgDelete(&m_oMemLog, poOld);
    return (dwRes == EC_E_NOERROR) ? ConfigApply() : dwRes;
}

EC_T_DWORD CQuorInterface::ConfigExcludeSlave(EC_T_WORD wPhysAddress)
{
    if (!m_oVelEcatDesc.poMaster->m_bConfigLoaded) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatConfigExcludeSlave: No configuration loaded!\n");
        return EC_E_INVALIDSTATE;
    }
    return (m_pFactory == EC_NULL) ? EC_E_INVALIDSTATE : m_pFactory->ConfigExcludeSlave(wPhysAddress);
}

EC_T_DWORD CQuorInterface::ConfigIncludeSlave(EC_T_WORD wPhysAddress)
{
    if (!m_oVelEcatDesc.poMaster->m_bConfigLoaded) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatConfigIncludeSlave: No configuration loaded!\n");
        return EC_E_INVALIDSTATE;
    }
    return (m_pFactory == EC_NULL) ? EC_E_INVALIDSTATE : m_pFactory->ConfigIncludeSlave(wPhysAddress);
}

EC_T_DWORD CQuorInterface::ConfigSetPreviousPort(EC_T_WORD wPhysAddress, EC_T_WORD wPhysAddressPrev, EC_T_WORD wPortPrev)
{
    if (!m_oVelEcatDesc.poMaster->m_bConfigLoaded) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatConfigSetPreviousPort: No configuration loaded!\n");
        return EC_E_INVALIDSTATE;
    }
    return (m_pFactory == EC_NULL) ? EC_E_INVALIDSTATE
                                   : m_pFactory->ConfigSetPreviousPort(wPhysAddress, wPhysAddressPrev, wPortPrev);
}

EC_T_DWORD CQuorInterface::ConfigAddJunctionRedundancyConnection(EC_T_WORD wHeadPhysAddress, EC_T_WORD wHeadRedPort,
                                                                 EC_T_WORD wTailPhysAddress, EC_T_WORD wTailRedPort)
{
    CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    if (!poMaster->m_bConfigLoaded) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "ecatConfigAddJunctionRedundancyConnection: No configuration loaded!\n");
        return EC_E_INVALIDSTATE;
    }
    if (poMaster->m_bConfigured || (m_pFactory == EC_NULL)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "ecatConfigAddJunctionRedundancyConnection: Configuration already applied!\n");
        return EC_E_INVALIDSTATE;
    }
    if ((wHeadRedPort != 1) || (wHeadPhysAddress == 0) || (wTailPhysAddress == 0) || (wTailRedPort == 0) ||
        (wTailRedPort == 255)) {
        return EC_E_INVALIDPARM;
    }
    const EC_T_DWORD dwRes =
        m_pFactory->ConfigAddRedConnection(wTailPhysAddress, wTailRedPort, EC_TRUE, wHeadPhysAddress, wHeadRedPort);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    poMaster->m_FeatureField.bJunctionRedundancyEnabled     = EC_TRUE;
    poMaster->m_bJunctionRedCheckConnection                 = EC_TRUE;
    poMaster->m_FeatureField.bNotifyNotConnectedPortA       = EC_TRUE;
    poMaster->m_FeatureField.bNotifyUnexpectedConnectedPort = EC_TRUE;
    return EC_E_NOERROR;
}
