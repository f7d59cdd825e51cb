/*
 * EoE throughput in OP: 1514-byte Ethernet frames between an application
 * endpoint on the master's EoE switch and the EoE terminal of a line of an
 * EK1100 and three terminals (its mailbox state read through the logical
 * mailbox-state area), with mailboxes of 128 or 1024 bytes; the segment
 * mirrored from the ENI, the factory-built master on the ICSS driver at a
 * 1 ms cycle in lockstep, the slave answering at once. Rows name the
 * direction and the mailbox size; bytes_per_cycle is the frame bytes over
 * the cycles from the first frame handed over to the last one received,
 * mailboxes_per_cycle the full mailboxes of payload (mailbox less 10 bytes)
 * that makes, free_frames_low_water the fewest free buffers of the switch's
 * pool during the run (of pool_frames).
 */
#include "MailboxBusRig.h"

#include <benchmark/benchmark.h>

#include "BusRunCounters.h"
#include "EcEoeUplink.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "EoeEndpoint.h"
#include "HostPlatform.h"
#include "SimEoeSlave.h"
#include "ManualTimeBenchmarks.h"

namespace {

const unsigned   C_nSlaves   = 4;
const EC_T_DWORD C_dwFrames  = 200;
const EC_T_DWORD C_dwFrameLen = 1514;
const EC_T_DWORD C_dwMaxJobs = 200000;
const EC_T_DWORD C_dwInFlight = 4; /* frames the application keeps queued for the slave */

struct Result
{
    EC_T_DWORD dwRes      = EC_E_ERROR;
    EC_T_DWORD dwJobs     = 0;
    size_t     nFrames    = 0;
    EC_T_DWORD dwLowWater = 0;
    EC_T_DWORD dwPool     = 0;
};

Result Transfer(bool bToSlave, EC_T_DWORD dwMbx)
{
    Result r;
    const std::string oEni = GenerateEni(C_nSlaves, true, EniMailboxOptions{dwMbx, false, false, true});
    HostPlatformStart(HostTimeMode::Manual);
    MasterOnBusOptions oOptions;
    oOptions.pEniDoc = &oEni;
    MailboxBusRig oRig(oOptions);
    if (oRig.dwScanResult != EC_E_NOERROR) {
        r.dwRes = oRig.dwScanResult;
        return r;
    }
    oRig.Request(eEcatState_OP);
    oRig.Drive(20000);
    SimEoeSlave* pSim = nullptr;
    for (size_t i = 0; i < oRig.pSegment->SlaveCount(); i++) {
        pSim = (pSim != nullptr) ? pSim : oRig.pSegment->Slave(i).EoeSlave();
    }
    CEcEthSwitch* pSwitch = CEcEthSwitch::GetInstance(0);
    if ((oRig.pMaster->m_dwMasterStateMachineResult != EC_E_NOERROR) || (pSim == nullptr) || (pSwitch == nullptr)) {
        r.dwRes = EC_E_NOTFOUND;
        return r;
    }
    EC_T_LINK_DRV_DESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    oDesc.dwValidationPattern = EC_LINK_DRV_DESC_PATTERN;
    oDesc.dwInterfaceVersion  = EC_LINK_DRV_DESC_VERSION;
    r.dwRes = CEcEoEUplink::EoELinkRegister(0, "bench", &oDesc);
    if (r.dwRes != EC_E_NOERROR) {
        return r;
    }
    EC_T_LINK_PARMS_EOE oOpen;
    memset(&oOpen, 0, sizeof(oOpen));
    oOpen.pvUplink  = oDesc.pvLinkInstance;
    oOpen.byConnect = 1;
    EC_T_PVOID pvUplink = nullptr;
    oDesc.pfEcLinkOpen(&oOpen, nullptr, nullptr, nullptr, &pvUplink);
    const SimEoeSlave::Mac oApp = {0x02, 0xAA, 0, 0, 0, 1};
    auto AppSend = [&](const std::vector<EC_T_BYTE>& a) {
        EC_T_LINK_FRAMEDESC f;
        if (oDesc.pfEcLinkAllocSendFrame(pvUplink, &f, (EC_T_DWORD)a.size()) == EC_E_NOERROR) {
            memcpy(f.pbyFrame, a.data(), a.size());
            oDesc.pfEcLinkSendAndFreeFrame(pvUplink, &f);
        }
    };
    auto AppReceive = [&]() {
        EC_T_DWORD          n = 0;
        EC_T_LINK_FRAMEDESC f;
        while (oDesc.pfEcLinkRecvFrame(pvUplink, &f) == EC_E_NOERROR) {
            n += (f.dwSize == C_dwFrameLen) ? 1 : 0;
            oDesc.pfEcLinkFreeRecvFrame(pvUplink, &f);
        }
        return n;
    };
    /* both sides learned before the run: nothing is flooded */
    AppSend(EthernetFrame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, oApp, 60));
    pSim->SendFrame(EthernetFrame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, pSim->MacAddress(), 60));
    oRig.Jobs(100);
    AppReceive();
    pSim->TakeFrames();

    const EC_T_DWORD dwFree = pSwitch->FreeFrames();
    const size_t     nSent  = oRig.pTap->m_aSent.size();
    EC_T_DWORD       dwDone = 0, dwHanded = 0;
    if (!bToSlave) {
        for (EC_T_DWORD i = 0; i < C_dwFrames; i++) {
            pSim->SendFrame(EthernetFrame(oApp, pSim->MacAddress(), C_dwFrameLen));
        }
    }
    while ((dwDone < C_dwFrames) && (r.dwJobs < C_dwMaxJobs)) {
        if (bToSlave) {
            while ((dwHanded < C_dwFrames) && (dwHanded - dwDone < C_dwInFlight)) {
                AppSend(EthernetFrame(pSim->MacAddress(), oApp, C_dwFrameLen));
                dwHanded++;
            }
        }
        oRig.Job();
        r.dwJobs++;
        dwDone += bToSlave ? (EC_T_DWORD)pSim->TakeFrames().size() : AppReceive();
    }
    r.nFrames    = oRig.pTap->m_aSent.size() - nSent;
    r.dwLowWater = pSwitch->FreeFramesLowWater();
    r.dwPool     = pSwitch->MaxFrames();
    r.dwRes      = (dwDone == C_dwFrames) && (pSwitch->FreeFrames() == dwFree) ? EC_E_NOERROR : EC_E_TIMEOUT;
    oDesc.pfEcLinkClose(pvUplink);
    CEcEoEUplink::EoELinkUnregister(&oDesc);
    return r;
}

void Run(benchmark::State& state, bool bToSlave)
{
    const EC_T_DWORD dwMbx = (EC_T_DWORD)state.range(0);
    Result           r;
    for (auto _ : state) {
        r = Transfer(bToSlave, dwMbx);
    }
    ReportBusRun(state, r.dwJobs, r.nFrames, r.dwRes);
    const double dBytes                    = (double)C_dwFrames * C_dwFrameLen;
    state.counters["mailbox_bytes"]        = dwMbx;
    state.counters["bytes_per_cycle"]      = (r.dwJobs == 0) ? 0.0 : dBytes / r.dwJobs;
    state.counters["mailboxes_per_cycle"]  = (r.dwJobs == 0) ? 0.0 : dBytes / r.dwJobs / (dwMbx - 10);
    state.counters["free_frames_low_water"] = r.dwLowWater;
    state.counters["pool_frames"]          = r.dwPool;
}

void EoeToSlave(benchmark::State& state) { Run(state, true); }
void EoeFromSlave(benchmark::State& state) { Run(state, false); }

} // namespace

BENCHMARK(EoeToSlave)->Arg(128)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(EoeFromSlave)->Arg(128)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
