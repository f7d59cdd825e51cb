/*
 * Bus cycles of hot connect on a generated bus in OP (the master interface
 * with its job task at a 1 ms cycle in lockstep, automatic mode): a 3-slave
 * group (a coupler and two terminals, without mailbox or with CoE init
 * commands) at the end of a mandatory line of 10 or 100 slaves.
 * GroupDown: from the group's cable pulled to the group out of the expected
 * working counters with every working counter valid again. GroupUp: from the
 * cable plugged again (once the run that took the group out has told the
 * application) to the hot-connect run's end with the group in OP and valid
 * working counters; its shares: the topology-change delay (the master's
 * setting, 1000 ms unless the application sets another) until the change is
 * taken, the run's scan, and the group's way to OP.
 */
#include "InterfaceOnBusRig.h"

#include <benchmark/benchmark.h>

#include <atomic>

#include "BusRunCounters.h"
#include "EcBusTopology.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "ManualTimeBenchmarks.h"

namespace {

const EC_T_DWORD C_dwMaxCycles = 20000;
const EC_T_DWORD C_dwTimeoutMs = 15000;

struct HcBus
{
    explicit HcBus(unsigned nMandatory, bool bMailbox)
    {
        EniLayout oLayout;
        oLayout.nSlaves = nMandatory;
        oLayout.aGroups = {{nMandatory - 1, 'B', 3, 0x11, bMailbox}};
        oEni            = GenerateEni(oLayout);
        pRig.reset(new InterfaceOnBusRig(0, true, &oEni));
        nHead = nMandatory;
    }
    CZentrel& Master() { return *pRig->pIf->m_oVelEcatDesc.poMaster; }
    bool WkcValid() { return CyclicWkcValid(Master()); }
    /* the hot-connect run over and no change left to take */
    bool Settled()
    {
        const CEcHotConnect& oHc = Master().m_oHotConnect;
        return (oHc.m_eCurState == oHc.m_eReqState) && (oHc.m_pCurRequest == nullptr) && (oHc.m_pRequest == nullptr) &&
               !Master().m_pBusTopology->m_bTopologyChanged;
    }
    bool GroupInOp()
    {
        for (unsigned s = nHead; s < nHead + 3; s++) {
            if ((pRig->pSegment->Slave(s).AlStatus() & 0x0F) != eEcatState_OP) {
                return false;
            }
        }
        return true;
    }
    /* job-task cycles until fnDone holds, C_dwMaxCycles + 1 when it does not; fnDone is asked on the job task
     * after each cycle, where the master's state may be read */
    EC_T_DWORD Cycles(const std::function<bool()>& fnDone)
    {
        std::atomic<EC_T_DWORD> dwAt{0};
        pRig->StopJobTask();
        const EC_T_DWORD dwStart = pRig->dwCycles;
        pRig->fnAfterCycle       = [&](CQuorInterface&) {
            if ((dwAt == 0) && fnDone()) {
                dwAt = pRig->dwCycles - dwStart + 1;
            }
        };
        pRig->StartJobTask();
        while ((dwAt == 0) && (pRig->dwCycles - dwStart < C_dwMaxCycles)) {
            InterfaceOnBusRig::LetTimePass(1);
        }
        pRig->StopJobTask();
        pRig->fnAfterCycle = nullptr;
        pRig->StartJobTask();
        return (dwAt != 0) ? dwAt.load() : C_dwMaxCycles + 1;
    }
    /* the group's cable, changed while the job task waits */
    void SetGroupCable(bool bPlugged)
    {
        pRig->StopJobTask();
        pRig->pSegment->SetCable(nHead, 0, bPlugged);
        pRig->StartJobTask();
    }
    EC_T_DWORD ToOp()
    {
        EC_T_DWORD dwRes = pRig->Configure();
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        pRig->StartJobTask();
        return pRig->oApi.Run([this] { return pRig->pIf->SetMasterState(C_dwTimeoutMs, eEcatState_OP); });
    }

    std::string                        oEni;
    std::unique_ptr<InterfaceOnBusRig> pRig;
    unsigned                           nHead;
};

void Run(benchmark::State& state, bool bUp, bool bMailbox)
{
    EC_T_DWORD dwCycles = 0;
    EC_T_DWORD dwRes    = EC_E_NOERROR;
    EC_T_DWORD dwDelay = 0, dwScan = 0, dwToOp = 0;
    for (auto _ : state) {
        HostPlatformStart(HostTimeMode::Manual);
        HcBus oBus(static_cast<unsigned>(state.range(0)), bMailbox);
        dwRes = (oBus.pRig->dwInitResult != EC_E_NOERROR) ? oBus.pRig->dwInitResult : oBus.ToOp();
        if (dwRes != EC_E_NOERROR) {
            break;
        }
        const EC_T_HOTCONNECT_GROUP* pGroup = oBus.Master().m_oHotConnect.GetGroup(1);
        oBus.SetGroupCable(false);
        dwCycles = oBus.Cycles([&] { return !pGroup->bGroupActive && oBus.WkcValid(); });
        if (bUp) {
            oBus.Cycles([&] { return oBus.Settled() && !pGroup->bGroupPresentNotified; });
            oBus.SetGroupCable(true);
            /* one watch over the whole way, so that no step that starts and ends between two phases is missed */
            const CEcHotConnect& oHc = oBus.Master().m_oHotConnect;
            EC_T_DWORD dwCycle = 0, dwChange = 0, dwScanStart = 0, dwScanEnd = 0;
            dwCycles = oBus.Cycles([&] {
                dwCycle++;
                const bool bScanning = (oHc.m_eCurState == echcsm_BusScan) || (oHc.m_eCurState == echcsm_BusScan_wait);
                if ((dwChange == 0) && (oBus.Master().m_pBusTopology->m_bTopologyChanged != EC_FALSE)) {
                    dwChange = dwCycle;
                }
                if ((dwScanStart == 0) && bScanning) {
                    dwScanStart = dwCycle;
                }
                if ((dwScanStart != 0) && (dwScanEnd == 0) && !bScanning) {
                    dwScanEnd = dwCycle;
                }
                return (dwScanEnd != 0) && oBus.Settled() && pGroup->bGroupActive && oBus.GroupInOp() && oBus.WkcValid();
            });
            dwDelay = dwChange;
            dwScan  = dwScanEnd - dwScanStart;
            dwToOp  = dwCycles - dwScanEnd;
        }
        dwRes = (dwCycles > C_dwMaxCycles) ? EC_E_TIMEOUT : EC_E_NOERROR;
        oBus.pRig->StopJobTask();
    }
    ReportBusRun(state, dwCycles, 0, dwRes);
    if (bUp) {
        state.counters["cycles_topology_change_delay"] = dwDelay;
        state.counters["cycles_scan"]                  = dwScan;
        state.counters["cycles_to_op"]                 = dwToOp;
    }
}

void HotConnectGroupDown(benchmark::State& state) { Run(state, false, false); }
void HotConnectGroupUp(benchmark::State& state) { Run(state, true, false); }
void HotConnectGroupUpCoe(benchmark::State& state) { Run(state, true, true); }

} // namespace

BENCHMARK(HotConnectGroupDown)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(HotConnectGroupUp)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(HotConnectGroupUpCoe)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
