/*
 * pelmaster: the firmware on the host in real time, or with --sim-time in the
 * platform's manual time, moved on whenever every task waits (the PRU firmware
 * then steps on a kernel clock and on each frame committed, so that a frame
 * leaves at the instant of its cycle). The host platform plays
 * the board: it configures timer 1 as the kernel configuration does, plays
 * the attached debugger (clears dbg_flg) and calls the firmware's main; the
 * firmware's PRU-ICSS port runs on the emulated PRU-ICSS, cabled to the wire
 * chosen here: the simulated network (mirrored from the ENI file that the
 * firmware's -f names, which the firmware then reads itself) or a network
 * interface. A second wire goes to the firmware's redundancy port (its second
 * -icss word): the simulated network closed to a ring, or a second interface. The exit status is 0 when PelMasterMain's result is 0 and its
 * shut-down stopped and de-initialised the master, 1 otherwise: a run whose bus
 * could not be brought back to INIT did not end well.
 *
 * Its own options (HostRunOptions.h) are checked before the firmware runs;
 * the firmware judges its command line words itself. SIGINT and SIGTERM ask
 * the firmware to stop as the end of its duration does: the bus goes to INIT,
 * the master shuts down and the exit status is the run's.
 */
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>

#include <ti/sysbios/timers/dmtimer/Timer.h>

#include "BusInOpWatch.h"
#include "CycleFrameTap.h"
#include "HostFirmwareEntry.h"
#include "HostHeap.h"
#include "HostKernel.h"
#include "HostOneCpu.h"
#include "HostPlatform.h"
#include "HostRunOptions.h"
#include "HostRunVerdict.h"
#include "IcssEmu.h"
#include "IcssEmuClockStep.h"
#include "PcapTap.h"
#include "PelMasterIni.h"
#include "PelMasterMain.h"
#include "RawSocketPeer.h"
#include "SimServer.h"
#include "main.h"

namespace {

constexpr uint32_t kLinkPollUs = 10000; /* how soon the emulated MDIO block raises a link change */
constexpr uint32_t kDefaultPort = 4; /* the built-in command line's port */

/* the idle loop stopped however main returns */
struct IdleLoopStop
{
    ~IdleLoopStop() { HostRunIdleLoopStop(); }
};

/* SIGINT and SIGTERM reach a thread of their own, not a handler: it asks the
 * firmware to stop until its main has returned, since the firmware's main
 * loop rewrites its run flag on every turn and could take back a single ask. */
class StopOnSignal
{
public:
    StopOnSignal()
    {
        sigemptyset(&m_oSignals);
        sigaddset(&m_oSignals, SIGINT);
        sigaddset(&m_oSignals, SIGTERM);
        /* blocked before any other thread starts, so that every thread inherits it */
        pthread_sigmask(SIG_BLOCK, &m_oSignals, nullptr);
        m_oThread = std::thread([this] { Run(); });
    }

    ~StopOnSignal()
    {
        m_bDone = true;
        pthread_kill(m_oThread.native_handle(), SIGTERM);
        m_oThread.join();
    }

private:
    void Run()
    {
        int nSignal = 0;
        sigwait(&m_oSignals, &nSignal);
        const timespec oRetry{0, 1000000};
        while (!m_bDone) {
            bRun = EC_FALSE;
            sigtimedwait(&m_oSignals, nullptr, &oRetry);
        }
    }

    sigset_t          m_oSignals;
    std::atomic<bool> m_bDone{false};
    std::thread       m_oThread;
};

double Seconds(const timeval& oTime)
{
    return double(oTime.tv_sec) + double(oTime.tv_usec) / 1e6;
}

/* What the measuring script reads: the pace the timer kept, how late each
 * cycle's first frame left, the frames the emulated port could not take in,
 * and what the run cost the host; from the bus in OP on when the watch saw it
 * there, else from the start. */
void PrintStats(uint32_t dwRxOverflows, const CBusInOpWatch* pInOp, CCycleFrameTap& oCycleTap, int nCpu)
{
    const HostTimerIntervals oIntervals = HostTimerIntervalsGet();
    const HostTimerIntervals oLateness  = oCycleTap.Lateness();
    rusage oUsage{};
    getrusage(RUSAGE_SELF, &oUsage);
    const bool bInOp = pInOp != nullptr && pInOp->Reached();
    const rusage oFrom = bInOp ? pInOp->UsageAtOp() : rusage{};
    const long lSwitches = oUsage.ru_nvcsw - oFrom.ru_nvcsw;
    const double fCalls = oIntervals.qwCount == 0 ? 1.0 : double(oIntervals.qwCount);
    /* the idle loop's spinning is its CPU's idle time, not the run's cost; the host books a spinning thread's time
     * as user or system time as it likes, so it comes off their sum */
    const double fIdleLoop = double(HostRunIdleLoopCpuNs() - (bInOp ? pInOp->IdleLoopCpuNsAtOp() : 0)) / 1e9;
    std::printf("host stats: measured %s\n", bInOp ? "from the bus in OP to the end" : "over the whole run");
    if (HostTimeGetMode() == HostTimeMode::Manual) {
        std::printf("host stats: in simulated time: the timer's pace and the frames' lateness are the simulation's "
                    "(on time by its making), the context switches and CPU time the host's\n");
    }
    if (nCpu < 0) {
        std::printf("host stats: firmware on every CPU\n");
    } else {
        std::printf("host stats: firmware on CPU %d beside an idle loop (it spun %.2f s, not counted below)\n", nCpu,
                    fIdleLoop);
    }
    std::printf("host stats: timer calls %llu, interval min/avg/max/p99.9 [usec]: %u/%.1f/%u/%u, missed periods %llu\n",
                (unsigned long long)oIntervals.qwCount, oIntervals.qwCount == 0 ? 0u : oIntervals.dwMinUs,
                double(oIntervals.qwSumUs) / fCalls, oIntervals.dwMaxUs, oIntervals.PercentileUs(999),
                (unsigned long long)HostTimerMissedPeriods(1));
    std::printf("host stats: first frame of a cycle after its timer call [usec] p50/p99/p99.9/max: %u/%u/%u/%u\n",
                oLateness.PercentileUs(500), oLateness.PercentileUs(990), oLateness.PercentileUs(999),
                oLateness.qwCount == 0 ? 0u : oLateness.dwMaxUs);
    std::printf("host stats: receive queue overflows %u, voluntary context switches %ld (%.2f per timer call), "
                "CPU time %.2f s (user and system%s)\n",
                dwRxOverflows, lSwitches, double(lSwitches) / fCalls,
                Seconds(oUsage.ru_utime) - Seconds(oFrom.ru_utime) + Seconds(oUsage.ru_stime) - Seconds(oFrom.ru_stime) -
                    fIdleLoop,
                nCpu < 0 ? "" : ", the idle loop's left out");
}

} // namespace

int main(int argc, char** argv)
{
    HostRunOptions oOptions;
    const EHostRunParse eParse = ParseHostRunOptions(argc, argv, &oOptions);
    if (eParse == EHostRunParse::Bad) {
        std::fprintf(stderr, "pelmaster: %s\n", oOptions.oError.c_str());
    }
    if (eParse != EHostRunParse::Run) {
        PrintHostRunUsage(eParse == EHostRunParse::Help ? stdout : stderr);
        return eParse == EHostRunParse::Help ? 0 : 2;
    }
    const std::string oCmdLine = oOptions.oCmdLine.empty() ? G_szPelBuiltInCmdLine : oOptions.oCmdLine;
    SimServer::Options oNetwork;
    if (!HostRunEniFile(oCmdLine, &oNetwork.eniPath)) {
        std::fprintf(stderr, "the firmware keeps at most %d characters of an ENI file name and %d of its command "
                     "line: it would open another file than the one named\n",
                     PEL_FILENAME_SIZE - 2, PEL_CMDLINE_SIZE - 1);
        return 2;
    }
    PEL_CMDLINE_SETTINGS oFirmware;
    const bool bFirmwareLine = HostRunFirmwareSettings(oCmdLine, &oFirmware);
    const std::string oCycleProblem = bFirmwareLine ? HostRunCycleProblem(oFirmware) : std::string();
    if (!oCycleProblem.empty()) {
        std::fprintf(stderr, "pelmaster: %s\n", oCycleProblem.c_str());
        return 2;
    }
    if (bFirmwareLine && oFirmware.szLogFilePrefix[0] != '\0') {
        std::printf("pelmaster: -log %s writes no file: the board has no file system, the log goes to the console\n",
                    oFirmware.szLogFilePrefix);
    }
    if (!oOptions.oRedWire.empty() && HostRunIcssPort(oCmdLine, 1, UINT32_MAX, 1) == UINT32_MAX) {
        std::fprintf(stderr, "a second --wire needs the redundancy port: a second -icss word in the firmware's command line\n");
        return 2;
    }
    /* before any thread: a task touching fresh memory would wait for the host kernel (a slower heap is all a
     * refusal costs) */
    (void)HostHeapCommit(kHostHeapBytes);
    StopOnSignal oStopOnSignal;
    HostPlatformStart(oOptions.bSimTime ? HostTimeMode::Manual : HostTimeMode::Real);
    HostTimerSetSpinUs(oOptions.dwTimerSpinUs);
    /* before any wire or task starts: their threads inherit the CPU */
    const IdleLoopStop oIdleLoopStop;
    int nCpu = oOptions.bOneCpu ? HostOneCpuOfProcess() : -1;
    if (!HostRunOnOneCpu(nCpu)) {
        nCpu = -1;
    }

    std::unique_ptr<SimSegment>     pSegment;
    std::unique_ptr<CRawSocketPeer> apSockets[2];
    IWirePeer*                      apWires[2] = {nullptr, nullptr};
    const std::string               aoWires[2] = {oOptions.oWire, oOptions.oRedWire};
    if (oOptions.oWire == "sim") {
        std::string oError;
        std::string oImages;
        pSegment = SimServer::LoadNetwork(oNetwork, &SimSegment::HostClockNs, oError, &oImages);
        if (pSegment == nullptr) {
            std::fprintf(stderr, "the simulated network could not be built%s%s: %s\n",
                         oNetwork.eniPath.empty() ? "" : " from ", oNetwork.eniPath.c_str(), oError.c_str());
            return 1;
        }
        if (!oOptions.oRedWire.empty() && !pSegment->CloseRing()) {
            std::fprintf(stderr, "the simulated network cannot be closed to a ring: its last slave has no free port\n");
            return 1;
        }
        std::fputs(oImages.c_str(), stdout);
        apWires[0] = &pSegment->MasterPort(0);
        apWires[1] = oOptions.oRedWire.empty() ? nullptr : &pSegment->MasterPort(1);
    } else {
        for (size_t i = 0; i < 2 && !aoWires[i].empty(); ++i) {
            apSockets[i].reset(new CRawSocketPeer());
            if (!apSockets[i]->Open(aoWires[i].substr(3))) {
                std::fprintf(stderr, "%s: %s\n", aoWires[i].c_str(), apSockets[i]->Error().c_str());
                return 1;
            }
            apWires[i] = apSockets[i].get();
        }
    }
    IWirePeer* pWire = apWires[0];
    std::unique_ptr<CCycleFrameTap> pCycleTap;
    if (oOptions.bStats) {
        pCycleTap.reset(new CCycleFrameTap(*pWire, [] { return HostTimeNowNs(); }, [] { return HostTimerLastCallDueNs(); }));
        pWire = pCycleTap.get();
    }
    std::unique_ptr<CPcapTap> pTap;
    if (!oOptions.oPcap.empty()) {
        /* in simulated time the frames are stamped with that time, at which the bus saw them */
        std::function<uint64_t()> fnNowUs;
        if (oOptions.bSimTime) {
            fnNowUs = [] { return HostTimeNowUs(); };
        }
        pTap.reset(new CPcapTap(*pWire, fnNowUs));
        if (!pTap->Open(oOptions.oPcap)) {
            std::fprintf(stderr, "%s: cannot be written\n", oOptions.oPcap.c_str());
            return 1;
        }
        pWire = pTap.get();
    }

    CIcssEmu oEmu(eIcssEmuBoard_am572x);
    oEmu.Install();
    const uint32_t dwPort = HostRunIcssPort(oCmdLine, oEmu.PortCount(), kDefaultPort);
    if (dwPort != 0) {
        oEmu.Plug(dwPort, pWire);
    }
    /* the firmware's second -icss word is its redundancy port */
    const uint32_t dwRedPort = HostRunIcssPort(oCmdLine, oEmu.PortCount(), 0, 1);
    if (dwRedPort != 0 && dwRedPort != dwPort && apWires[1] != nullptr) {
        oEmu.Plug(dwRedPort, apWires[1]);
    }
    /* in simulated time no thread may step the PRU firmware against the monotonic clock: it steps on the
     * kernel's clock, which moves with that time, and on each frame the driver commits, so that a cycle's frames
     * leave at its timer call as the PRU takes them within microseconds */
    std::unique_ptr<CIcssEmuClockStep> pSimTimeStep;
    if (oOptions.bSimTime) {
        oEmu.SetStepOnCommit(true);
        oEmu.SetTakeOnDelivery(true);
        pSimTimeStep.reset(new CIcssEmuClockStep(oEmu));
    } else {
        oEmu.StartRun(kLinkPollUs);
    }

    /* the board's kernel configuration and the attached debugger */
    Timer_setFunc(Timer_getHandle(1), TimerEmptyISR, 1);
    PelMasterSetCommandLine(oOptions.oCmdLine.empty() ? nullptr : oOptions.oCmdLine.c_str());
    dbg_flg = 0;
    std::unique_ptr<CBusInOpWatch> pInOp;
    if (oOptions.bStats && pSegment != nullptr) {
        CCycleFrameTap* pStartsAtOp = pCycleTap.get();
        pInOp.reset(new CBusInOpWatch(*pSegment, [pStartsAtOp] { pStartsAtOp->Restart(); }));
    }
    PelFirmwareMain();

    pSimTimeStep.reset();
    oEmu.StopRun();
    if (oOptions.bStats) {
        PrintStats((dwPort != 0 ? oEmu.Firmware(dwPort).RxOverflows() : 0) +
                       (dwRedPort != 0 ? oEmu.Firmware(dwRedPort).RxOverflows() : 0),
                   pInOp.get(), *pCycleTap, nCpu);
    }
    if (pTap != nullptr) {
        pTap->Close();
    }
    const int nExit = ((g_nPelMasterMainResult == 0) && (PelMasterShutDownResult() == EC_E_NOERROR)) ? 0 : 1;
    HostRunEnd oEnd;
    oEnd.bFailed = nExit != 0;
    oEnd.nVerbose = bFirmwareLine ? oFirmware.nVerbose : 1;
    EC_T_DWORD dwMandatory = 0;
    oEnd.ulMissing = PelMasterSlavesMissing(&dwMandatory);
    oEnd.ulMandatory = dwMandatory;
    oEnd.ulOutOfOp = PelMasterSlavesOutOfState();
    std::fputs(HostRunLastLine(oEnd).c_str(), stdout);
    std::fflush(stdout);
    return nExit;
}
