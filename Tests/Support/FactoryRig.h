/*
 * A master built by the device factory without a link (the stub device): the
 * configuration is read first, so that a test can change it before the
 * device, the master and the applied configuration are made from it.
 */
#ifndef FACTORY_RIG_H
#define FACTORY_RIG_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "EcCfgMem.h"
#include "EcDeviceFactory.h"
#include "EcDeviceStub.h"
#include "EcError.h"
#include "MasterENI.h"
#include "SimEniNetwork.h"

struct FactoryRig
{
    /* pEniDoc: read instead of the embedded ENI */
    explicit FactoryRig(const std::string* pEniDoc = nullptr) : oCfgLog{0, 0}, oDevLog{0, 0}, oCfg(0, &oCfgLog), oFactory(&oCfg)
    {
        std::string oDoc = (pEniDoc != nullptr) ? *pEniDoc : std::string((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
        std::string oError;
        EXPECT_TRUE(SimEniNetwork::ReadEni(oDoc, oCfg, oError)) << oError;
        memset(&oParms, 0, sizeof(oParms));
        oParms.dwSignature           = EC_INIT_MASTER_PARMS_SIGNATURE;
        oParms.dwSize                = EC_INIT_MASTER_PARMS_SIZE;
        oParms.dwBusCycleTimeUsec    = 1000;
        oParms.dwMaxAcycFramesQueued = 32;
        memset(&oFactoryParms, 0, sizeof(oFactoryParms));
        oConfigParms                   = {eCnfType_ConfigData, nullptr, 0};
        oFactoryParms.pConfigParms     = &oConfigParms;
        oFactoryParms.pInitMasterParms = &oParms;
        oFactoryParms.pMLog            = &oDevLog;
        oFactoryParms.dwVersion        = 0x0300010C;
    }
    ~FactoryRig() { Delete(); }
    /* the master and the device deleted (Create makes them again) */
    void Delete()
    {
        if (pMaster != nullptr) {
            pMaster->~CZentrel();
            EcCfgFree(&oDevLog, pMaster, sizeof(CZentrel));
            pMaster = nullptr;
        }
        if (pDevice != nullptr) {
            static_cast<CEcDeviceStub*>(pDevice)->~CEcDeviceStub();
            EcCfgFree(&oDevLog, pDevice, sizeof(CEcDeviceStub));
            pDevice = nullptr;
        }
    }
    /* the stub device and the master with a new feature field's defaults, changed by fnFeatures */
    EC_T_DWORD Create(const std::function<void(EC_T_INTFEATUREFIELD_DESC&)>& fnFeatures = nullptr)
    {
        EC_T_MEMORY_LOGGER         oFfLog    = {0, 0};
        EC_T_INTFEATUREFIELD_DESC* pFeatures = CZentrel::CreateFeatureField(0, &oFfLog);
        if (fnFeatures) {
            fnFeatures(*pFeatures);
        }
        oFactoryParms.pFeatures = pFeatures;
        EC_T_DWORD dwRes        = oFactory.CreateDevice(&oFactoryParms, &pDevice, &pMaster);
        oFactoryParms.pFeatures = nullptr;
        CZentrel::FreeFeatureField(pFeatures, &oFfLog);
        return dwRes;
    }
    /* created and applied; the master marked configured as the interface does */
    EC_T_DWORD CreateAndApply(const std::function<void(EC_T_INTFEATUREFIELD_DESC&)>& fnFeatures = nullptr)
    {
        EC_T_DWORD dwRes = Create(fnFeatures);
        if (dwRes == EC_E_NOERROR) {
            dwRes = oFactory.ConfigApply(pDevice, EC_FALSE);
        }
        if (dwRes == EC_E_NOERROR) {
            pMaster->m_bConfigured = EC_TRUE;
        }
        return dwRes;
    }
    EC_T_ENI_SLAVE* Eni(EC_T_DWORD dwIdx) { return oCfg.GetEniSlave(dwIdx); }

    EC_T_MEMORY_LOGGER        oCfgLog;
    EC_T_MEMORY_LOGGER        oDevLog;
    CEcConfigData             oCfg;
    CEcDeviceFactory          oFactory;
    EC_T_INIT_MASTER_PARMS    oParms;
    EC_T_CONFIGPARM_DESC      oConfigParms;
    EC_T_DEVICE_FACTORY_PARMS oFactoryParms;
    CEcDevice*                pDevice = nullptr;
    CZentrel*                 pMaster = nullptr;
};

#endif /* FACTORY_RIG_H */
