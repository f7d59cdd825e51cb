/*
 * Assembles the master, its device and the emulated PRU-ICSS around an echo bus or ring and runs
 * cyclic exchanges on them in a benchmark loop. The constructor builds these in order and leaves
 * bOk false if a step fails or if the twenty warm-up cycles do not end with the frames sent and
 * processed, so a caller has to look at bOk before measuring. A cycle sends the frames, then steps
 * the emulator and polls the link until they are back. The parts hold pointers to one another,
 * which gives the teardown its order.
 */
#include "CycleExchange.h"

#include <cstdio>

#include "EcBusTopology.h"
#include "EcCycCmdConfig.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLink.h"

CycleExchange::CycleExchange(unsigned nSlaves, bool bDc, CycleBus eBus, EC_T_DCM_MODE eDcm)
{
    FillCycleBenchParms(&oParms, &oLinkParms);
    const bool       bRed    = (eBus == CycleBus::Ring);
    // A size of 0 means that no configuration could be made; bOk then stays false and pMaster
    // empty. LineWithRingEni gets the split into LWR and LRD as well as Ring, so the two run the
    // same datagrams.
    const EC_T_DWORD dwImage = BuildLrwCyclicConfig(oCfg, nSlaves, bDc, eBus != CycleBus::Line);
    if (dwImage == 0) {
        return;
    }
    oEmu.Install();
    if (bRed) {
        pRing.reset(new EchoRing((EC_T_WORD)nSlaves));
        oEmu.Plug(1, &pRing->Main());
        oEmu.Plug(2, &pRing->Red());
    } else {
        pBus.reset(new EchoBus((EC_T_WORD)nSlaves));
        oEmu.Plug(1, pBus.get());
    }
    EC_DEVICE_CTOR_PARMS oDevParms = {&oParms, &oDevLog};
    pDevice.reset(new CEcDevice(&oDevParms));
    pMaster.reset(new CZentrel(pDevice.get(), &oCfg.m_oEniMaster, nullptr, nullptr, 0, &oParms, 0x0300010C));
    if ((pDevice->InitInstance(&oDevParms) != EC_E_NOERROR) || (pMaster->InitInstance(nullptr, &oCfg) != EC_E_NOERROR)) {
        return;
    }
    pDevice->SetMaster(pMaster.get());
    if ((pDevice->OpenDevice(&oLinkParms) != EC_E_NOERROR) ||
        (pDevice->CreateImage(oCfg.m_dwInputByteSize, dwImage) != EC_E_NOERROR) || (bRed && !OpenRedDevice())) {
        return;
    }
    // The factory call fills nDiag, which then sizes the diagnosis image, so the two calls cannot
    // be swapped.
    EC_T_INT nDiag = 0;
    if ((DeviceFactoryCreateCyclicCmds(&oCfg, pMaster.get(), &nDiag) != EC_E_NOERROR) ||
        (pMaster->CreateDiagnosisImage((EC_T_DWORD)nDiag) != EC_E_NOERROR)) {
        return;
    }
    // The states are set directly to 8, which is OP in EtherCAT, instead of being requested and
    // waited for.
    pMaster->m_bConfigured           = EC_TRUE;
    pMaster->m_wReqMasterDeviceState = 8;
    pMaster->m_wCurMasterDeviceState = 8;
    if (bDc) {
        StartClocks(nSlaves, eDcm);
    }
    for (int i = 0; i < 20; i++) {
        Cycle(); /* the link comes up, the datagrams are switched for OP */
    }
    bOk = pMaster->AreCycFramesProcessed(0xFFFFFFFF) &&
          (pMaster->m_aCyclicEntryMgmtDesc[0].wFramesMonitoringSndCnt == pMaster->m_aCyclicEntryMgmtDesc[0].wNumFrames) &&
          (!bDc || ClocksAtWork()) && ((eDcm == eDcmMode_Off) || ControllerAtWork());
}

// The topology's table holds raw pointers into m_aClocks, so they are taken out while the master
// still exists. The master goes before the devices because it was constructed with a pointer to
// pDevice; the redundancy device is detached from the main one before it is closed and freed.
CycleExchange::~CycleExchange()
{
    if (pMaster) {
        CHashTableDyn<EC_T_WORD, CEcBusSlave*>* pTable = pMaster->m_pBusTopology->m_pBusSlavesByFixedAddress;
        for (unsigned i = 0; (i < m_nClocks) && (pTable != EC_NULL); i++) {
            pTable->Remove(m_aClocks[i].m_wStationFixedAddress);
        }
        pMaster->FreeCyclicCmds();
        pMaster->FreeProcessImageData();
    }
    pMaster.reset();
    if (pRedDevice) {
        pDevice->SetRedDevice(nullptr);
        pRedDevice->CloseDevice(EC_FALSE);
    }
    pRedDevice.reset();
    pDevice.reset();
}

bool CycleExchange::OpenRedDevice()
{
    oRedLinkParms = IcssEmuLinkParms(eIcssEmuBoard_am572x, 2, EC_FALSE);
    pDevice->SetRedConfigured(EC_TRUE);
    pRedDevice.reset(new CEcRedDevice(pDevice.get()));
    if ((pRedDevice->InitInstance(nullptr) != EC_E_NOERROR) || (pRedDevice->OpenDevice(&oRedLinkParms) != EC_E_NOERROR)) {
        return false;
    }
    pDevice->SetRedDevice(pRedDevice.get());
    return true;
}

// Addresses run from 1001 and the slaves are chained through m_pNext, the last one ending in
// EC_NULL. m_nClocks is kept because the destructor removes these addresses from the table again.
EC_T_VOID CycleExchange::StartClocks(unsigned nSlaves, EC_T_DCM_MODE eDcm)
{
    m_aClocks.reset(new CEcBusSlave[nSlaves]);
    m_nClocks                                              = nSlaves;
    CHashTableDyn<EC_T_WORD, CEcBusSlave*>* pTable         = pMaster->m_pBusTopology->m_pBusSlavesByFixedAddress;
    for (unsigned i = 0; i < nSlaves; i++) {
        CEcBusSlave& s           = m_aClocks[i];
        s.m_wStationFixedAddress = (EC_T_WORD)(1001 + i);
        s.m_bDcInitialized       = EC_TRUE;
        s.m_pNext                = (i + 1 < nSlaves) ? &m_aClocks[i + 1] : EC_NULL;
        if (pTable != EC_NULL) {
            pTable->Add(s.m_wStationFixedAddress, &s);
        }
    }
    pMaster->m_pBusTopology->m_bTopologyKnown = EC_TRUE;
    CEcDistributedClocks* pDc        = pMaster->m_pDistributedClks;
    pDc->m_pBusSlaveRefClock         = &m_aClocks[0];
    pDc->m_bDCInitialized            = EC_TRUE;
    pDc->m_bCycDistributionActive    = EC_TRUE;
    pDc->m_bSyncWindowMonitoringActive = EC_TRUE;
    pDc->m_bInSync                   = EC_TRUE;
    /* the echo sends the distributed time back as the reference clock's: a bus time that goes on by a cycle */
    pDc->m_qwBusTimeLast = 1000000000000ull;
    // The step is 1000000 ns, the 1 ms bus cycle; ClocksAtWork later requires a time beyond this
    // starting value.
    pDc->m_qwBusTime     = pDc->m_qwBusTimeLast + 1000000;
    if (eDcm != eDcmMode_Off) {
        /* the bus time goes on by exactly a cycle: the controller finds the master on its set value */
        pMaster->m_pBusTopology->m_dwBusSlavesDC = nSlaves;
        EC_T_DCM_CONFIG oConfig       = {};
        oConfig.eMode                 = eDcm;
        oConfig.u.MasterShift.bCtlOff = (eDcm == eDcmMode_MasterShift) ? EC_TRUE : EC_FALSE;
        pDc->DcmConfigure(&oConfig);
    }
}

// dwError starts as EC_E_ERROR, so a GetStatus that writes nothing counts as not working;
// EC_E_BUSY is accepted as well as no error.
bool CycleExchange::ControllerAtWork() const
{
    /* past its start: an error computed in each cycle and the in-sync monitor watching it */
    EC_T_DWORD dwError = EC_E_ERROR;
    EC_T_INT   nCur = 0, nAvg = 0, nMax = 0;
    pMaster->m_pDistributedClks->m_poDcm->GetStatus(&dwError, &nCur, &nAvg, &nMax);
    return (dwError == EC_E_NOERROR) || (dwError == EC_E_BUSY);
}

bool CycleExchange::ClocksAtWork() const
{
    /* the time distributed and the sync window read, slave by slave */
    const CEcDistributedClocks* pDc = pMaster->m_pDistributedClks;
    return pDc->m_bCycDistributionActive && (pDc->m_pBusSlaveSyncWindowMonitoringLast != EC_NULL) &&
           (pDc->m_qwBusTime > 1000000000000ull + 1000000);
}

// One step is made in any case; up to seven more follow while entry 0 shows fewer frames processed
// than sent, so a lost frame ends the loop after eight steps instead of hanging it. The redundancy
// device is polled before the main one.
void CycleExchange::Cycle()
{
    EC_T_DWORD dwSent = 0;
    dwSendRes = pMaster->SendCycFramesByTaskId(0xFFFFFFFF, EC_FALSE, &dwSent);
    /* the emulated PRU moves a bounded number of frames per step */
    const CYCLIC_ENTRY_MGMT_DESC& e = pMaster->m_aCyclicEntryMgmtDesc[0];
    for (int i = 0; (i < 8) && ((i == 0) || (e.wFramesMonitoringProcCnt < e.wFramesMonitoringSndCnt)); i++) {
        oEmu.Step();
        if (pRedDevice) {
            pRedDevice->HandleLinkPolling(0xFFFFFFFF);
        }
        pDevice->HandleLinkPolling(0xFFFFFFFF);
    }
}

void RunCycleExchange(benchmark::State& state, bool bDc, CycleBus eBus, EC_T_DCM_MODE eDcm)
{
    CycleExchange oX((unsigned)state.range(0), bDc, eBus, eDcm);
    if (!oX.bOk) {
        char szWhy[128];
        const unsigned nFrames = oX.pMaster ? (unsigned)oX.pMaster->m_aCyclicEntryMgmtDesc[0].wNumFrames : 0u;
        std::snprintf(szWhy, sizeof(szWhy), "not every cyclic frame came back (send status 0x%08x, %u frames a cycle)",
                      (unsigned)oX.dwSendRes, nFrames);
        state.SkipWithError(szWhy);
        return;
    }
    // Both baselines are read after the constructor, so its allocations and warm-up cycles stay
    // out of the counters; kAvgIterations divides the allocation difference by the number of
    // iterations.
    size_t nNewsBefore   = HeapAllocationCount();
    size_t nBookedBefore = oX.oDevLog.nCurrUsage;
    for (auto _ : state) {
        oX.SteadyCycle();
    }
    state.counters["allocs_per_cycle"] =
        benchmark::Counter((double)(HeapAllocationCount() - nNewsBefore), benchmark::Counter::kAvgIterations);
    state.counters["booked_bytes_delta"] = (double)(oX.oDevLog.nCurrUsage - nBookedBefore);
    state.counters["slaves"]             = (double)state.range(0);
}
