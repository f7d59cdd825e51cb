/*
 * CEcDeviceFactory: the link device, the ENI read, the master, and the
 * configuration edits of the programming interface.
 */
#include "EcDeviceFactory.h"

#include <new>

#include "EcCfgMem.h"
#include "EcConfigXpat.h"
#include "EcDeviceStub.h"
#include "EcError.h"
#include "EcLog.h"

namespace {

// Creates the device and the master on memory booked with a logger, and edits the slave records of
// the loaded configuration. CreateDevice builds the device or the stub, lets a short-lived reader
// fill the configuration data, and then calls DeviceFactoryCreateMaster, which takes the MAC
// address and the switch sizes from that data, so the order is fixed. A step that fails once the
// device exists ends with that device destroyed again. The edit methods work on the same shared
// configuration data.
template <class T, class PARM>
T* NewBooked(EC_T_MEMORY_LOGGER* pMLog, PARM* pParm)
{
    // Without memory no constructor runs and the caller gets EC_NULL. DeleteBooked must later get
    // the same logger and the same type, because it works the size out again from sizeof(T).
    EC_T_VOID* pvMem = EcCfgAlloc(pMLog, sizeof(T));
    return (pvMem == EC_NULL) ? EC_NULL : new (pvMem) T(pParm);
}

template <class T>
EC_T_VOID DeleteBooked(EC_T_MEMORY_LOGGER* pMLog, T* p)
{
    // EC_NULL is accepted, so CreateDevice can pass on a reader that was never allocated. The
    // destructor has to run before the memory goes back.
    if (p != EC_NULL) {
        p->~T();
        EcCfgFree(pMLog, p, sizeof(T));
    }
}

/* the device and its size as booked: the stub when it was created without link parameters */
EC_T_VOID DeleteDeviceBooked(EC_T_MEMORY_LOGGER* pMLog, CEcDevice* poDevice, EC_T_BOOL bStub)
{
    // The cast makes DeleteBooked hand back sizeof(CEcDeviceStub), the size that was allocated;
    // through the base pointer it would be sizeof(CEcDevice). bStub must repeat the choice made at
    // creation.
    if (bStub) {
        DeleteBooked(pMLog, static_cast<CEcDeviceStub*>(poDevice));
    } else {
        DeleteBooked(pMLog, poDevice);
    }
}

/* the record of a configured slave, excluded ones included */
EC_T_ENI_SLAVE* CfgEniSlave(const CEcConfigData* pCfg, EC_T_DWORD dwIdx)
{
    // The index is not checked, so callers keep it below m_dwNumCfgDataSlaves. They also have to
    // test the result, since an entry may be empty or carry no record.
    const EC_T_CONFIG_DATA_SLAVE* pEntry = pCfg->m_apoCfgDataSlave[dwIdx];
    return (pEntry == EC_NULL) ? EC_NULL : pEntry->pEniSlave;
}

/* a port the topology can index with: A to D, or none */
EC_T_BOOL IsStorablePort(EC_T_WORD wPort)
{
    return ((wPort < EC_CFG_NUM_PORTS) || (wPort == EC_CFG_NO_PORT)) ? EC_TRUE : EC_FALSE;
}

} // namespace

CEcDeviceFactory::CEcDeviceFactory(CEcConfigData* poEcConfigData)
    : m_poEcConfigData(poEcConfigData), m_bConfigModified(EC_FALSE), m_nWkcStateDiagImageSize(0)
{
}

/* ---- device and master ------------------------------------------------------------------------- */

EC_T_DWORD CEcDeviceFactory::CreateDevice(EC_T_DEVICE_FACTORY_PARMS* pParms, CEcDevice** ppDevice, CZentrel** ppMaster)
{
    if ((pParms == EC_NULL) || (pParms->pInitMasterParms == EC_NULL) || (ppDevice == EC_NULL) || (ppMaster == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    if (m_poEcConfigData == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    EC_T_MEMORY_LOGGER*  pMLog     = pParms->pMLog;
    EC_DEVICE_CTOR_PARMS oDevParms = {pParms->pInitMasterParms, pMLog};
    EC_T_BOOL            bStub     = (pParms->pInitMasterParms->pLinkParms == EC_NULL) ? EC_TRUE : EC_FALSE;
    CEcDevice*           poDevice  = bStub ? NewBooked<CEcDeviceStub>(pMLog, &oDevParms)
                                           : NewBooked<CEcDevice>(pMLog, &oDevParms);
    if (poDevice == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    /* whatever the device reports, it has no memory to run with */
    EC_T_DWORD dwRes = (poDevice->InitInstance(&oDevParms) == EC_E_NOERROR) ? EC_E_NOERROR : EC_E_NOMEMORY;
    if (dwRes == EC_E_NOERROR) {
        poDevice->SetRedConfigured((pParms->pInitMasterParms->pLinkParmsRed != EC_NULL) ? EC_TRUE : EC_FALSE);
    }
    // A missing configuration record counts as an unknown type: no reader is made, and the master
    // is built from what the configuration data already holds.
    EC_T_CNF_TYPE eCnfType = (pParms->pConfigParms == EC_NULL) ? eCnfType_Unknown : pParms->pConfigParms->eCnfType;
    if ((dwRes == EC_E_NOERROR) && !pParms->bCreateTemporary &&
        ((eCnfType == eCnfType_Filename) || (eCnfType == eCnfType_Data) || (eCnfType == eCnfType_Datadiag))) {
        CEcConfigXpat* poReader = NewBooked<CEcConfigXpat>(GetMemLog(), m_poEcConfigData);
        dwRes = ((poReader == EC_NULL) || (poReader->InitInstance(m_poEcConfigData) != EC_E_NOERROR))
                    ? EC_E_NOMEMORY
                    : poReader->Init(pParms->pConfigParms);
        // An error recorded by the reader replaces the result of Init, and also the EC_E_NOMEMORY
        // of a failed InitInstance. It has to be fetched before the reader is deleted.
        if ((poReader != EC_NULL) && poReader->IsErrorHit()) {
            dwRes = poReader->LastError();
        }
        DeleteBooked(GetMemLog(), poReader);
    }
    if ((dwRes == EC_E_NOERROR) && (pParms->pFeatures != EC_NULL) && pParms->pFeatures->bAddVarsForSpecificDataTypes) {
        dwRes = m_poEcConfigData->AddVarsForSpecificDataTypes();
    }
    CZentrel* pMaster = EC_NULL;
    if (dwRes == EC_E_NOERROR) {
        dwRes = DeviceFactoryCreateMaster(poDevice, pParms->pfMbCallback, pParms->pfNotifyCallback, pParms->dwInstanceID,
                                          pParms->pInitMasterParms, pParms->pFeatures, &pMaster, pParms->dwVersion,
                                          pParms->pKeptAcycFrames);
    }
    // Creating the master is the last step that can fail, and DeviceFactoryCreateMaster deletes a
    // master it could not initialise, so only the device is left to undo. The caller's two
    // pointers stay unwritten.
    if (dwRes != EC_E_NOERROR) {
        DeleteDeviceBooked(pMLog, poDevice, bStub);
        return dwRes;
    }
    *ppDevice = poDevice;
    *ppMaster = pMaster;
    return EC_E_NOERROR;
}

EC_T_VOID CEcDeviceFactory::DeleteDevice(CEcDevice* poDevice, const EC_T_INIT_MASTER_PARMS* pInitMasterParms)
{
    if (poDevice != EC_NULL) {
        // The choice between stub and device is derived again from pLinkParms, so the record must
        // still say what it said at creation, and it must not be EC_NULL when there is a device.
        DeleteDeviceBooked(poDevice->GetMemLog(), poDevice, (pInitMasterParms->pLinkParms == EC_NULL) ? EC_TRUE : EC_FALSE);
    }
}

EC_T_DWORD CEcDeviceFactory::DeviceFactoryCreateMaster(CEcDevice* poDevice, MBX_CALLBACK pfMbCallback,
                                                       NOTIFY_CALLBACK pfNotifyCallback, EC_T_DWORD dwInstanceID,
                                                       EC_T_INIT_MASTER_PARMS* pInitMasterParms,
                                                       EC_T_INTFEATUREFIELD_DESC* pFeatures, CZentrel** ppMaster,
                                                       EC_T_DWORD dwVersion, EC_T_KEPT_ACYC_FRAMES* pKeptFrames)
{
    if ((ppMaster == EC_NULL) || (poDevice == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    EC_T_ENI_MASTER* pEniMaster = &m_poEcConfigData->m_oEniMaster;
    poDevice->SetMacAddress(pEniMaster->oMacSrc);

    EthernetCreateSwitch oSwitch;
    oSwitch.dwInstanceId          = dwInstanceID;
    // The additional endpoints come on top of the configured ports: 4 ports and 2 endpoints give a
    // switch with 6. A sum of 0 means no switch, which is not an error.
    oSwitch.dwMaxPorts            = pEniMaster->dwMaxPorts + ((pInitMasterParms == EC_NULL) ? 0 : pInitMasterParms->dwAdditionalEoEEndpoints);
    oSwitch.dwMaxFrames           = pEniMaster->dwMaxFrames;
    oSwitch.dwMaxMACs             = pEniMaster->dwMaxMACs;
    oSwitch.bSwitchToNIC          = EC_FALSE;
    oSwitch.bEoeDeferredSwitching = (pFeatures == EC_NULL) ? EC_FALSE : pFeatures->bEoeDeferredSwitching;
    if ((oSwitch.dwMaxPorts != 0) && (poDevice->CreateSwitch(&oSwitch) != EC_E_NOERROR)) {
        return EC_E_NOMEMORY;
    }

    EC_T_MEMORY_LOGGER* pMLog   = poDevice->GetMemLog();
    // Booked by hand because NewBooked passes a single constructor argument; the size still
    // matches what DeleteBooked gives back.
    EC_T_VOID*          pvMem   = EcCfgAlloc(pMLog, sizeof(CZentrel));
    CZentrel*           pMaster = (pvMem == EC_NULL) ? EC_NULL
                                                     : new (pvMem) CZentrel(poDevice, pEniMaster, pfMbCallback, pfNotifyCallback,
                                                                            dwInstanceID, pInitMasterParms, dwVersion);
    if (pMaster == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EC_T_DWORD dwRes = pMaster->InitInstance(pFeatures, m_poEcConfigData, pKeptFrames);
    if (dwRes != EC_E_NOERROR) {
        DeleteBooked(pMLog, pMaster);
        return dwRes;
    }
    // The master is attached only after InitInstance has succeeded, so this method never hands the
    // device a master it then deletes. ConfigApply finds the master through this link.
    poDevice->SetMaster(pMaster);
    *ppMaster = pMaster;
    return EC_E_NOERROR;
}

/* ---- configuration edits ------------------------------------------------------------------------- */

EC_T_ENI_SLAVE* CEcDeviceFactory::FindEniSlave(EC_T_WORD wStationAddress) const
{
    // If two records share an address, the first in configuration order wins. Excluded slaves are
    // found as well.
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_poEcConfigData->m_dwNumCfgDataSlaves; dwIdx++) {
        EC_T_ENI_SLAVE* pEniSlave = CfgEniSlave(m_poEcConfigData, dwIdx);
        if ((pEniSlave != EC_NULL) && (pEniSlave->wPhysAddr == wStationAddress)) {
            return pEniSlave;
        }
    }
    return EC_NULL;
}

EC_T_DWORD CEcDeviceFactory::SetExcluded(EC_T_WORD wStationAddress, EC_T_BOOL bExcluded)
{
    // Set before the search, so the mark stays even when no slave matches.
    m_bConfigModified = EC_TRUE;
    EC_T_DWORD dwRes  = EC_E_NOTFOUND;
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_poEcConfigData->m_dwNumCfgDataSlaves; dwIdx++) {
        const EC_T_ENI_SLAVE* pEniSlave = CfgEniSlave(m_poEcConfigData, dwIdx);
        // Address 0 takes every slave that has a record. Any other address takes all slaves
        // carrying it, as the walk does not stop at the first hit.
        if ((pEniSlave != EC_NULL) && ((wStationAddress == 0) || (pEniSlave->wPhysAddr == wStationAddress))) {
            m_poEcConfigData->SetSlaveExcludedFlag(dwIdx, bExcluded);
            dwRes = EC_E_NOERROR;
        }
    }
    return dwRes;
}

EC_T_DWORD CEcDeviceFactory::ConfigExcludeSlave(EC_T_WORD wStationAddress)
{
    return SetExcluded(wStationAddress, EC_TRUE);
}

EC_T_DWORD CEcDeviceFactory::ConfigIncludeSlave(EC_T_WORD wStationAddress)
{
    return SetExcluded(wStationAddress, EC_FALSE);
}

EC_T_DWORD CEcDeviceFactory::ConfigSetPreviousPort(EC_T_WORD wStationAddress, EC_T_WORD wStationAddressPrev,
                                                   EC_T_WORD wPortPrev)
{
    m_bConfigModified = EC_TRUE;
    EC_T_DWORD dwRes  = EC_E_NOTFOUND;
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_poEcConfigData->m_dwNumCfgDataSlaves; dwIdx++) {
        const EC_T_ENI_SLAVE* pEniSlave = CfgEniSlave(m_poEcConfigData, dwIdx);
        // The address is compared as it is, so 0 does not select all slaves as it does in
        // SetExcluded. With several slaves at the address, the first refusal ends the walk and the
        // edits before it remain.
        if ((pEniSlave != EC_NULL) && (pEniSlave->wPhysAddr == wStationAddress)) {
            /* refuses a port the topology cannot index with */
            dwRes = m_poEcConfigData->SetSlavePreviousPort(dwIdx, wStationAddressPrev, wPortPrev);
            if (dwRes != EC_E_NOERROR) {
                return dwRes;
            }
        }
    }
    return dwRes;
}

EC_T_DWORD CEcDeviceFactory::ConfigAddRedConnection(EC_T_WORD wTailStationAddress, EC_T_WORD wTailPort,
                                                    EC_T_BOOL bJunction, EC_T_WORD wHeadStationAddress,
                                                    EC_T_WORD wHeadPort)
{
    // The look-ups and port checks all come before the first write, so a refused call leaves the
    // configuration unchanged. Without a junction the head's address and port are ignored.
    EC_T_ENI_SLAVE* pTail = FindEniSlave(wTailStationAddress);
    EC_T_ENI_SLAVE* pHead = bJunction ? FindEniSlave(wHeadStationAddress) : EC_NULL;
    if ((pTail == EC_NULL) || (bJunction && (pHead == EC_NULL))) {
        return EC_E_NOTFOUND;
    }
    /* the topology indexes its per-port arrays with the ports stored here */
    if (!IsStorablePort(wTailPort) || (bJunction && !IsStorablePort(wHeadPort))) {
        return EC_E_INVALIDPARM;
    }
    const EC_T_LOG_PARMS* pLog = m_poEcConfigData->LogParms();
    if (bJunction) {
        // Each end stores the other end's address but its own port. With head 1001 port 2 and tail
        // 1005 port 3, the head record gets 1005 and 2, the tail record 1001 and 3.
        pHead->wJunctionRedSlave = wTailStationAddress;
        pHead->wJunctionRedPort  = wHeadPort;
        pTail->wJunctionRedSlave = wHeadStationAddress;
        pTail->wJunctionRedPort  = wTailPort;
        EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE,
                  "CEcDeviceFactory::ConfigAddRedConnection(): Add junction red between head %d, port %d and tail slave "
                  "%d, port %d\n",
                  (EC_T_INT)wHeadStationAddress, (EC_T_INT)wHeadPort, (EC_T_INT)wTailStationAddress, (EC_T_INT)wTailPort);
    } else {
        m_poEcConfigData->m_oEniMaster.wRedFixedAddr = wTailStationAddress;
        m_poEcConfigData->m_oEniMaster.wRedPort      = wTailPort;
        EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "CEcDeviceFactory::ConfigAddRedConnection(): Add cable red at slave %d, port %d\n",
                  (EC_T_INT)wTailStationAddress, (EC_T_INT)wTailPort);
    }
    return EC_E_NOERROR;
}
