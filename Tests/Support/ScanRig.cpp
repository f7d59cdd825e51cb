#include "ScanRig.h"

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcMbSlave.h"
#include "HostPlatform.h"
#include "RequireNetwork.h"
#include "SimNetworkBuilder.h"

namespace {

const EC_T_DWORD C_dwCycleMs = 1;

/* a configured slave of the ENI entry, booked and freed by the master as the configuration's are */
CEcSlave* NewCfgSlave(CZentrel& oMaster, EC_T_ENI_SLAVE* pEniSlave)
{
    if (pEniSlave->sParm.bMailbox) {
        void* pvMem = EcCfgAlloc(oMaster.GetMemLog(), sizeof(CEcMbSlave));
        return new (pvMem) CEcMbSlave(&oMaster, pEniSlave);
    }
    void* pvMem = EcCfgAlloc(oMaster.GetMemLog(), sizeof(CEcSlave));
    return new (pvMem) CEcSlave(&oMaster, pEniSlave);
}

} // namespace

ScanRig::ScanRig(const ScanRigOptions& oOptions) : MasterOnBus(32, nullptr, oOptions.pEniDoc)
{
    std::unique_ptr<SimSegment> pOther;
    if (oOptions.bMirror) {
        SimEniNetwork oNet(oCfg);
        pOther = RequireMirror(oNet, &SimSegment::HostClockNs);
    } else if (oOptions.fnNetwork) {
        pOther = RequireNetwork(oOptions.fnNetwork());
    } else if (oOptions.nLineSlaves != 0) {
        pOther = RequireNetwork(SimNetworkBuilder::LineNetwork(oOptions.nLineSlaves));
    }
    if (pOther != nullptr) {
        std::unique_ptr<WireTap> pNewTap(new WireTap(&pOther->MasterPort(0)));
        oEmu.Plug(1, pNewTap.get());
        pTap     = std::move(pNewTap);
        pSegment = std::move(pOther);
    }
    if (oOptions.bFeatureField) {
        EC_T_MEMORY_LOGGER         oFfLog    = {0, 0};
        EC_T_INTFEATUREFIELD_DESC* pFeatures = CZentrel::CreateFeatureField(0, &oFfLog);
        EXPECT_EQ(EC_E_NOERROR, pMaster->SetFeatureField(pFeatures));
        CZentrel::FreeFeatureField(pFeatures, &oFfLog);
    }
    if (!oOptions.bConfigured) {
        return;
    }
    for (EC_T_DWORD dwIdx = 0; dwIdx < oCfg.m_dwNumCfgDataSlaves; dwIdx++) {
        CEcSlave* pSlave    = NewCfgSlave(*pMaster, oCfg.GetEniSlave(dwIdx));
        pSlave->m_dwSlaveId = dwIdx;
        pMaster->m_ppEcSlave[pMaster->m_nCfgSlaveCount++] = pSlave;
    }
    EXPECT_EQ(EC_E_NOERROR, pMaster->SBCreateCfgTopology());
    for (EC_T_DWORD dwIdx = 0; dwIdx < pMaster->SBFreeRanges(); dwIdx++) {
        const ECX_T_ADDRRANGE* pRange = oCfg.GetAddressRange(dwIdx);
        pMaster->SBSetFreeRange(dwIdx, (pRange == nullptr) ? 0 : pRange->wBegin, (pRange == nullptr) ? 0 : pRange->wEnd);
    }
    pMaster->m_bConfigLoaded = EC_TRUE;
    pMaster->m_bConfigured   = EC_TRUE;
}

EC_T_VOID ScanRig::Job()
{
    HostTimeAdvanceMs(C_dwCycleMs);
    pMaster->m_dwMsecCounter += C_dwCycleMs;
    pMaster->SuperviseAcycFrames();
    pMaster->OnMasterTimer();
    /* the acyclic send job follows the link when no cyclic send came before it */
    pMaster->RefreshLinkStatus();
    Cycle();
}

EC_T_DWORD ScanRig::Scan(EC_T_DWORD dwTimeout, EC_T_DWORD dwMaxJobs, EC_T_DWORD* pdwJobs)
{
    EC_T_DWORD dwRes = pMaster->StartBTBusScan(dwTimeout);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_DWORD dwJobs = 0;
    dwRes             = EC_E_BUSY;
    while ((dwRes == EC_E_BUSY) && (dwJobs < dwMaxJobs)) {
        Job();
        dwJobs++;
        dwRes = pMaster->WaitForBTStateMachine();
    }
    if (pdwJobs != nullptr) {
        *pdwJobs = dwJobs;
    }
    return pMaster->ReleaseBTStateMachine(dwRes);
}
