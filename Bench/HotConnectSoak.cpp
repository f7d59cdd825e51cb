/*
 * Soak of the embedded ENI's bus in OP (the master interface with its job task
 * at a 1 ms cycle in lockstep): 100000 cycles with 1 % of the frames lost at
 * random each way, blocking SDO uploads from an API task all along, a 200-cycle
 * outage of the master's link and two slaves powered off for 500 cycles.
 * Per event: the cycles from its end (link back, power back) until every slave
 * is in OP and every cyclic working counter valid. Every upload that reports
 * success must bring the slave's identity; a wrong one is counted. The
 * master's booked memory is taken at the start and the end.
 */
#include "InterfaceOnBusRig.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>

#include "BusRunCounters.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcSlave.h"
#include "HostPlatform.h"
#include "ManualTimeBenchmarks.h"
#include "SimSegment.h"

#include <ti/sysbios/knl/Task.h>

namespace {

const EC_T_DWORD C_dwCycles       = 100000;
const EC_T_DWORD C_dwLossPpm      = 10000;
const EC_T_DWORD C_dwOutageCycles = 200;
const EC_T_DWORD C_dwPowerCycles  = 500;
const EC_T_DWORD C_dwNotBack      = 20000; /* the most cycles waited for the bus after an event */
const EC_T_DWORD C_dwTimeoutMs    = 15000;
const EC_T_DWORD C_dwSdoTimeoutMs = 500;

struct Soak
{
    Soak() : oRig() {}
    CZentrel& Master() { return *oRig.pIf->m_oVelEcatDesc.poMaster; }
    bool AllInOp()
    {
        for (size_t s = 0; s < oRig.pSegment->SlaveCount(); s++) {
            if ((oRig.pSegment->Slave(s).AlStatus() & 0x0F) != eEcatState_OP) {
                return false;
            }
        }
        return CyclicWkcValid(Master());
    }
    void Cycles(EC_T_DWORD dwCycles)
    {
        InterfaceOnBusRig::LetTimePass(dwCycles);
        dwRun += dwCycles;
    }
    /* cycles until every slave is in OP with valid working counters, C_dwNotBack + 1 when not. The master leaves
     * a slave that fell back (an output terminal's watchdog while the frames were gone) to a new request of the
     * master's state: the application asks for OP again while a slave is out of it, every 10 cycles. */
    EC_T_DWORD UntilBack()
    {
        for (EC_T_DWORD n = 1; n <= C_dwNotBack; n++) {
            Cycles(1);
            if (AllInOp()) {
                return n;
            }
            if (((n % 10) == 0) && !oStateTask.Busy()) {
                oStateTask.Post([this] { return oRig.pIf->SetMasterState(C_dwTimeoutMs, eEcatState_OP); });
                nStateRequests++;
            }
        }
        return C_dwNotBack + 1;
    }
    size_t BookedBytes()
    {
        const EC_T_MEMORY_LOGGER* pLog = Master().GetMemLog();
        return ((pLog == nullptr) ? 0 : pLog->nCurrUsage) + oRig.pIf->m_oMemLog.nCurrUsage;
    }
    /* uploads of the CoE slave's vendor id and product code until told to stop */
    EC_T_DWORD Uploads(EC_T_DWORD dwSlave, EC_T_DWORD dwVendor, EC_T_DWORD dwProduct)
    {
        for (EC_T_DWORD i = 0; !bStop; i++) {
            const EC_T_BYTE  bySub    = (EC_T_BYTE)(1 + (i & 1));
            const EC_T_DWORD dwExpect = (bySub == 1) ? dwVendor : dwProduct;
            EC_T_BYTE        aby[8]   = {0};
            EC_T_DWORD       dwRead   = 0;
            const EC_T_DWORD dwRes    = oRig.pIf->CoeSdoUpload(dwSlave, 0x1018, bySub, aby, sizeof(aby), &dwRead, C_dwSdoTimeoutMs, 0);
            EC_T_DWORD       dwValue  = 0;
            memcpy(&dwValue, aby, sizeof(dwValue));
            nSdo++;
            nSdoOk += (dwRes == EC_E_NOERROR) ? 1 : 0;
            nSdoWrong += ((dwRes == EC_E_NOERROR) && ((dwRead != 4) || (dwValue != dwExpect))) ? 1 : 0;
            if (dwRes != EC_E_NOERROR) {
                Task_sleep(1); /* a transfer refused at once (no link, slave not there) must not hold time still */
            }
        }
        return EC_E_NOERROR;
    }

    InterfaceOnBusRig     oRig;
    ApiTask               oStateTask; /* the application's state requests, beside the SDO transfers */
    EC_T_DWORD            nStateRequests = 0;
    EC_T_DWORD            dwRun = 0;
    std::atomic<bool>     bStop{false};
    std::atomic<uint32_t> nSdo{0}, nSdoOk{0}, nSdoWrong{0};
};

void HotConnectSoak(benchmark::State& state)
{
    EC_T_DWORD dwRes = EC_E_NOERROR;
    EC_T_DWORD dwRun = 0;
    for (auto _ : state) {
        HostPlatformStart(HostTimeMode::Manual);
        Soak oSoak;
        dwRes = (oSoak.oRig.dwInitResult != EC_E_NOERROR) ? oSoak.oRig.dwInitResult : oSoak.oRig.Configure();
        if (dwRes != EC_E_NOERROR) {
            break;
        }
        oSoak.oRig.StartJobTask();
        dwRes = oSoak.oRig.oApi.Run([&] { return oSoak.oRig.pIf->SetMasterState(C_dwTimeoutMs, eEcatState_OP); });
        if (dwRes != EC_E_NOERROR) {
            oSoak.oRig.StopJobTask();
            break;
        }
        /* the first CoE slave; the segment mirrors the configuration slave by slave */
        CZentrel&  oM      = oSoak.Master();
        EC_T_DWORD dwCoe   = 0xFFFFFFFF;
        for (EC_T_DWORD i = 0; (i < oM.m_nCfgSlaveCount) && (dwCoe == 0xFFFFFFFF); i++) {
            dwCoe = (oM.m_ppEcSlave[i]->HasMailBox() && (oSoak.oRig.pSegment->Slave(i).Dictionary() != nullptr)) ? i : dwCoe;
        }
        if (dwCoe == 0xFFFFFFFF) {
            oSoak.oRig.StopJobTask();
            state.SkipWithError("no CoE slave in the embedded ENI");
            return;
        }
        const EC_T_ENI_SLAVE* pCoeEni   = oM.m_ppEcSlave[dwCoe]->m_pEniSlave;
        const size_t          nBooked0  = oSoak.BookedBytes();
        const size_t          nSlaves   = oSoak.oRig.pSegment->SlaveCount();
        CEcDevice*            poDevice  = oSoak.oRig.pIf->m_oVelEcatDesc.poEcDevice;
        oSoak.oRig.StopJobTask();
        poDevice->RxFrameLoss()->SetFrameLossSimulation(0, C_dwLossPpm, 0, 0);
        poDevice->TxFrameLoss()->SetFrameLossSimulation(0, C_dwLossPpm, 0, 0);
        oSoak.oRig.StartJobTask();
        oSoak.oRig.oApi.Post([&] { return oSoak.Uploads(dwCoe, pCoeEni->dwVendorId, pCoeEni->dwProductCode); });

        oSoak.Cycles(C_dwCycles / 10);
        /* the master's link out: the cable at the first slave's port A */
        oSoak.oRig.pSegment->SetCable(0, 0, false);
        oSoak.Cycles(C_dwOutageCycles);
        oSoak.oRig.pSegment->SetCable(0, 0, true);
        const EC_T_DWORD dwAfterOutage = oSoak.UntilBack();
        oSoak.Cycles(C_dwCycles / 10);
        /* two slaves off: the last one, and one in the middle of the line */
        oSoak.oRig.pSegment->SetPower(nSlaves / 2, false);
        oSoak.oRig.pSegment->SetPower(nSlaves - 1, false);
        oSoak.Cycles(C_dwPowerCycles);
        oSoak.oRig.pSegment->SetPower(nSlaves / 2, true);
        oSoak.oRig.pSegment->SetPower(nSlaves - 1, true);
        const EC_T_DWORD dwAfterPower = oSoak.UntilBack();
        if (oSoak.dwRun < C_dwCycles) {
            oSoak.Cycles(C_dwCycles - oSoak.dwRun);
        }
        const EC_T_DWORD dwAtEnd = oSoak.UntilBack();
        oSoak.bStop = true;
        while (oSoak.oRig.oApi.Busy()) {
            InterfaceOnBusRig::LetTimePass(1);
        }
        oSoak.oRig.oApi.Wait();
        while (oSoak.oStateTask.Busy()) {
            InterfaceOnBusRig::LetTimePass(1);
        }
        const size_t nBooked1 = oSoak.BookedBytes();
        oSoak.oRig.StopJobTask();

        dwRun                                            = oSoak.dwRun;
        state.counters["slaves"]                         = (double)nSlaves;
        state.counters["cycles_to_op_after_link_outage"] = dwAfterOutage;
        state.counters["cycles_to_op_after_power_back"]  = dwAfterPower;
        state.counters["cycles_to_op_at_end"]            = dwAtEnd;
        state.counters["op_requests_after_events"]       = oSoak.nStateRequests;
        state.counters["sdo_uploads"]                    = oSoak.nSdo.load();
        state.counters["sdo_uploads_ok"]                 = oSoak.nSdoOk.load();
        state.counters["sdo_results_wrong"]              = oSoak.nSdoWrong.load();
        state.counters["booked_bytes_start"]             = (double)nBooked0;
        state.counters["booked_bytes_end"]               = (double)nBooked1;
        dwRes = ((dwAfterOutage > C_dwNotBack) || (dwAfterPower > C_dwNotBack) || (dwAtEnd > C_dwNotBack) || (oSoak.nSdoWrong != 0))
                    ? EC_E_ERROR
                    : EC_E_NOERROR;
    }
    ReportBusRun(state, dwRun, 0, dwRes);
}

} // namespace

BENCHMARK(HotConnectSoak)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
