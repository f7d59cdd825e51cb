/*
 * The device factory of one master instance: builds the link device (or the
 * link-less stub), reads the ENI when asked, creates the master, applies the
 * configuration to it (slaves, process variables, image, cyclic commands,
 * diagnosis image, working-counter lists, hot-connect groups, port list,
 * configured topology, free address ranges) and edits the configuration for
 * the programming interface.
 *
 * Sources by topic: EcDeviceFactory.cpp the device, the master and the
 * configuration edits; EcDeviceFactoryApply.cpp applying the configuration;
 * EcDeviceFactoryHotConnect.cpp the hot-connect groups.
 */
#ifndef EC_DEVICEFACTORY_H
#define EC_DEVICEFACTORY_H

#include "EcConfigData.h"
#include "EcDevice.h"
#include "EcFeatureField.h"
#include "EcInitMasterParms.h"
#include "EcMaster.h"

/* what the master interface hands the factory */
typedef struct _EC_T_DEVICE_FACTORY_PARMS
{
    EC_T_CONFIGPARM_DESC*       pConfigParms;
    MBX_CALLBACK                pfMbCallback;
    NOTIFY_CALLBACK             pfNotifyCallback;
    EC_T_DWORD                  dwVersion;        /* the stack version handed to the master */
    EC_T_BOOL                   bCreateTemporary; /* create the objects without loading a configuration */
    EC_T_INTFEATUREFIELD_DESC*  pFeatures;
    EC_T_DWORD                  dwInstanceID;
    EC_T_INIT_MASTER_PARMS*     pInitMasterParms;
    EC_T_MEMORY_LOGGER*         pMLog;
    EC_T_KEPT_ACYC_FRAMES*      pKeptAcycFrames; /* the frame slots of the master before, or NULL */
} EC_T_DEVICE_FACTORY_PARMS;

class CEcDeviceFactory
{
public:
    explicit CEcDeviceFactory(CEcConfigData* poEcConfigData);

    /* the device and the master, both set on success; nothing is left behind on failure */
    EC_T_DWORD CreateDevice(EC_T_DEVICE_FACTORY_PARMS* pParms, CEcDevice** ppDevice, CZentrel** ppMaster);
    /* deletes a device of CreateDevice made for that parameter record (the stub without link parameters) */
    static EC_T_VOID DeleteDevice(CEcDevice* poDevice, const EC_T_INIT_MASTER_PARMS* pInitMasterParms);
    EC_T_DWORD DeviceFactoryCreateMaster(CEcDevice* poDevice, MBX_CALLBACK pfMbCallback, NOTIFY_CALLBACK pfNotifyCallback,
                                         EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pInitMasterParms,
                                         EC_T_INTFEATUREFIELD_DESC* pFeatures, CZentrel** ppMaster, EC_T_DWORD dwVersion,
                                         EC_T_KEPT_ACYC_FRAMES* pKeptFrames);

    /* configuration edits (0: every slave); 0 when at least one slave matched, else 0x9811000C */
    EC_T_DWORD ConfigExcludeSlave(EC_T_WORD wStationAddress);
    EC_T_DWORD ConfigIncludeSlave(EC_T_WORD wStationAddress);
    EC_T_DWORD ConfigSetPreviousPort(EC_T_WORD wStationAddress, EC_T_WORD wStationAddressPrev, EC_T_WORD wPortPrev);
    /* 0, 0x9811000C when a named slave is not configured, 0x9811000B for a port beyond D */
    EC_T_DWORD ConfigAddRedConnection(EC_T_WORD wTailStationAddress, EC_T_WORD wTailPort, EC_T_BOOL bJunction,
                                      EC_T_WORD wHeadStationAddress, EC_T_WORD wHeadPort);

    /* ---- applying the configuration (EcDeviceFactoryApply.cpp) ---- */

    /* brings the loaded configuration into the device's master (bTemporary: only the image and the free ranges) */
    EC_T_DWORD ConfigApply(CEcDevice* poDevice, EC_T_BOOL bTemporary);
    /* every input, then every output variable handed to the master; status of the last one */
    EC_T_DWORD DeviceFactoryCreateProcessVarInfoEntries(CZentrel* pMaster);
    /* the configured slaves, entered in configuration order, and the check of their previous ports */
    EC_T_DWORD DeviceFactoryCreateSlaves(CZentrel* pMaster);

    /* ---- hot-connect groups (EcDeviceFactoryHotConnect.cpp) ---- */

    /* group 0 and the configuration's optional groups into the master's hot-connect manager */
    EC_T_DWORD DeviceFactoryInitHotConnect(CZentrel* pMaster);

    EC_T_MEMORY_LOGGER* GetMemLog() const { return m_poEcConfigData->GetMemLog(); }

    CEcConfigData* m_poEcConfigData;
    /* a configuration edit makes hot-connect set-up recalculate the working counters */
    EC_T_BOOL      m_bConfigModified;
    /* bytes of the WKC-state diagnosis image, from the cyclic set-up */
    EC_T_INT       m_nWkcStateDiagImageSize;

private:
    /* SetSlaveExcludedFlag on every slave with the address (0: all); 0 or 0x9811000C */
    EC_T_DWORD SetExcluded(EC_T_WORD wStationAddress, EC_T_BOOL bExcluded);
    /* the configured slave record with the station address, NULL when none */
    EC_T_ENI_SLAVE* FindEniSlave(EC_T_WORD wStationAddress) const;
    /* the copy offset of the configured image offsets */
    EC_T_VOID SetCopyOffset(CZentrel* pMaster) const;
    /* every created slave's working-counter list, built in a scratch array of one entry per cyclic command */
    EC_T_DWORD CreateCycCmdWkcLists(CZentrel* pMaster);
    /* reports a previous port that names a station address no created slave has */
    /* the slaves DeviceFactoryCreateSlaves creates, ordered by station address into apByAddr; their count */
    EC_T_DWORD SortCreatedSlaves(EC_T_ENI_SLAVE** apByAddr) const;
    /* each of them: the count, first and last index of its process variables */
    EC_T_VOID  CountProcVarsPerSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* const* apByAddr, EC_T_DWORD dwNum) const;
    EC_T_DWORD CreateSlaves(CZentrel* pMaster);
    EC_T_DWORD CheckPreviousPorts(CZentrel* pMaster, EC_T_ENI_SLAVE* const* apByAddr, EC_T_DWORD dwNum) const;
    /* rejects two optional groups whose heads cannot be told apart */
    EC_T_DWORD CheckHCIdentification(CZentrel* pMaster, EC_T_DWORD dwGroup) const;

    CEcDeviceFactory(const CEcDeviceFactory&)            = delete;
    CEcDeviceFactory& operator=(const CEcDeviceFactory&) = delete;
};

#endif /* EC_DEVICEFACTORY_H */
