/*
 * A master with a link device that is never opened (its memory logger books
 * the topology's pool), the embedded ENI's configured slaves entered as the
 * configuration enters them, and helpers that put bus slaves into the
 * topology's list and tables as the scan's recording does.
 */
#ifndef TOPOLOGY_RIG_H
#define TOPOLOGY_RIG_H

#include "MasterRig.h"

#include <memory>

#include "EcBusTopology.h"
#include "EcCfgMem.h"
#include "EcSlave.h"

/* a new bus slave at the end of the topology's list, keyed by its bus index and station address, as the
 * scan's recording enters it */
inline CEcBusSlave* AppendBusSlave(CEcBusTopology& oTopo, EC_T_WORD wStationAddress)
{
    CEcBusSlave* pBus = oTopo.NewBusSlave();
    EXPECT_NE(nullptr, pBus);
    if (pBus == nullptr) {
        return nullptr;
    }
    pBus->m_dwBusIndex           = oTopo.m_dwBusSlaves;
    pBus->m_wStationFixedAddress = wStationAddress;
    CEcBusSlave** ppLink         = &oTopo.m_pBusSlaveRoot;
    CEcBusSlave*  pPrev          = nullptr;
    while (*ppLink != nullptr) {
        pPrev  = *ppLink;
        ppLink = &(*ppLink)->m_pNext;
    }
    *ppLink        = pBus;
    pBus->m_pPrev  = pPrev;
    oTopo.m_dwBusSlaves++;
    oTopo.m_pBusSlavesByIndex->Add(pBus->m_dwBusIndex, pBus);
    oTopo.m_pBusSlavesByFixedAddress->Add(wStationAddress, pBus);
    return pBus;
}

class TopologyRig : public MasterConfig
{
public:
    explicit TopologyRig(bool bConfiguredSlaves = true) : oDevLog{0, 0}
    {
        EC_DEVICE_CTOR_PARMS oDevParms = {&oParms, &oDevLog};
        pDevice.reset(new CEcDevice(&oDevParms));
        EXPECT_EQ(EC_E_NOERROR, pDevice->InitInstance(&oDevParms));
        pMaster.reset(new CZentrel(pDevice.get(), &oCfg.m_oEniMaster, nullptr, &NotificationSink::Callback, 0, &oParms, 0));
        EXPECT_EQ(EC_E_NOERROR, pMaster->InitInstance(nullptr, &oCfg));
        pDevice->SetMaster(pMaster.get());
        pTopo = pMaster->m_pBusTopology;
        for (EC_T_DWORD i = 0; bConfiguredSlaves && (i < oCfg.m_dwNumCfgDataSlaves); i++) {
            AddCfgSlave(oCfg.GetEniSlave(i));
        }
    }
    ~TopologyRig()
    {
        pMaster.reset();
        pDevice.reset();
    }

    /* a configured slave, booked and freed by the master (which has room for as many as the ENI has) */
    CEcSlave* AddCfgSlave(EC_T_ENI_SLAVE* pEniSlave)
    {
        if (pMaster->m_nCfgSlaveCount >= pMaster->m_wNumAllocatedCfgSlaves) {
            ADD_FAILURE() << "no room for another configured slave";
            return nullptr;
        }
        void*     pvMem  = EcCfgAlloc(pMaster->GetMemLog(), sizeof(CEcSlave));
        CEcSlave* pSlave = new (pvMem) CEcSlave(pMaster.get(), pEniSlave, pMaster->m_poEcDevice);
        pSlave->m_dwSlaveId = pMaster->m_nCfgSlaveCount;
        pMaster->m_ppEcSlave[pMaster->m_nCfgSlaveCount++] = pSlave;
        return pSlave;
    }
    CEcSlave* Cfg(EC_T_DWORD i) const { return pMaster->m_ppEcSlave[i]; }

    /* a new bus slave at the end of the list, keyed by its bus index and station address */
    CEcBusSlave* AppendBusSlave(EC_T_WORD wStationAddress) { return ::AppendBusSlave(*pTopo, wStationAddress); }
    /* pairs a bus slave with a configured slave both ways */
    static void Pair(CEcBusSlave* pBus, CEcSlave* pCfg)
    {
        pBus->m_pCfgSlave = pCfg;
        pCfg->m_pBusSlave = pBus;
        pCfg->SetSlavePresence(EC_TRUE);
    }

    EC_T_MEMORY_LOGGER         oDevLog;
    NotificationSink           oSink;
    std::unique_ptr<CEcDevice> pDevice;
    std::unique_ptr<CZentrel>  pMaster;
    CEcBusTopology*            pTopo = nullptr;
};

#endif /* TOPOLOGY_RIG_H */
