/*
 * pelmaster: the firmware on the host in real time. The host platform plays
 * the board: it configures timer 1 as the kernel configuration does, plays
 * the attached debugger (clears dbg_flg) and calls the firmware's main; the
 * firmware's PRU-ICSS port runs on the emulated PRU-ICSS, cabled to the wire
 * chosen here. The exit status is 0 when PelMasterMain's result is 0 and its
 * shut-down stopped and de-initialised the master, 1 otherwise: a run whose bus
 * could not be brought back to INIT did not end well.
 *
 *   pelmaster [host options] [firmware command line words]
 *
 * Host options (not the firmware's; they come first, each with two dashes):
 *   --wire sim        the in-process simulated default network (default)
 *   --wire if:NAME    a Linux network interface (raw socket, needs CAP_NET_RAW)
 *   --pcap FILE       also write every frame on the wire into a capture file
 *   --                ends the host options
 * Words that follow replace the firmware's built-in command line.
 */
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <ti/sysbios/timers/dmtimer/Timer.h>

#include "HostFirmwareEntry.h"
#include "HostPlatform.h"
#include "IcssEmu.h"
#include "PcapTap.h"
#include "PelMasterIni.h"
#include "PelMasterMain.h"
#include "RawSocketPeer.h"
#include "SimNetworkBuilder.h"
#include "SimSlaveCatalog.h"
#include "main.h"

namespace {

constexpr uint32_t kFwStepUs   = 50;
constexpr uint32_t kDefaultPort = 4; /* the built-in command line's port */

struct HostOptions
{
    std::string oWire = "sim";
    std::string oPcap;
    std::string oCmdLine; /* empty: the built-in one */
};

void Usage()
{
    std::fprintf(stderr, "usage: pelmaster [--wire sim|if:NAME] [--pcap FILE] [--] [firmware command line]\n");
}

bool ParseHostOptions(int argc, char** argv, HostOptions* pOptions)
{
    int i = 1;
    for (; i < argc; i++) {
        const std::string oArg = argv[i];
        if (oArg == "--") {
            i++;
            break;
        }
        if (oArg.rfind("--", 0) != 0) {
            break;
        }
        if ((i + 1 >= argc) || ((oArg != "--wire") && (oArg != "--pcap"))) {
            return false;
        }
        (oArg == "--wire" ? pOptions->oWire : pOptions->oPcap) = argv[++i];
    }
    for (; i < argc; i++) {
        pOptions->oCmdLine += (pOptions->oCmdLine.empty() ? "" : " ") + std::string(argv[i]);
    }
    return (pOptions->oWire == "sim") || (pOptions->oWire.rfind("if:", 0) == 0);
}

/* the PRU-ICSS port the command line's -icss option names */
uint32_t IcssPort(const std::string& oCmdLine)
{
    const std::string oLine = oCmdLine.empty() ? G_szPelBuiltInCmdLine : oCmdLine;
    const size_t      nOpt  = oLine.find("-icss ");
    return (nOpt == std::string::npos) ? kDefaultPort : (uint32_t)std::strtoul(oLine.c_str() + nOpt + 6, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    HostOptions oOptions;
    if (!ParseHostOptions(argc, argv, &oOptions)) {
        Usage();
        return 2;
    }
    HostPlatformStart(HostTimeMode::Real);

    std::unique_ptr<SimSegment>     pSegment;
    std::unique_ptr<CRawSocketPeer> pSocket;
    IWirePeer*                      pWire = nullptr;
    if (oOptions.oWire == "sim") {
        pSegment = SimNetworkBuilder::DefaultNetwork();
        if (pSegment == nullptr) {
            std::fprintf(stderr, "the simulated network could not be built: %s\n",
                         SimSlaveCatalog::FixtureProblem(SimSlaveCatalog::FixtureDir()).c_str());
            return 1;
        }
        pWire = &pSegment->MasterPort(0);
    } else {
        pSocket.reset(new CRawSocketPeer());
        if (!pSocket->Open(oOptions.oWire.substr(3))) {
            std::fprintf(stderr, "%s: %s\n", oOptions.oWire.c_str(), pSocket->Error().c_str());
            return 1;
        }
        pWire = pSocket.get();
    }
    std::unique_ptr<CPcapTap> pTap;
    if (!oOptions.oPcap.empty()) {
        pTap.reset(new CPcapTap(*pWire));
        if (!pTap->Open(oOptions.oPcap)) {
            std::fprintf(stderr, "%s: cannot be written\n", oOptions.oPcap.c_str());
            return 1;
        }
        pWire = pTap.get();
    }

    CIcssEmu oEmu(eIcssEmuBoard_am572x);
    oEmu.Install();
    oEmu.Plug(IcssPort(oOptions.oCmdLine), pWire);
    oEmu.StartRun(kFwStepUs);

    /* the board's kernel configuration and the attached debugger */
    Timer_setFunc(Timer_getHandle(1), TimerEmptyISR, 1);
    PelMasterSetCommandLine(oOptions.oCmdLine.empty() ? nullptr : oOptions.oCmdLine.c_str());
    dbg_flg = 0;
    PelFirmwareMain();

    oEmu.StopRun();
    if (pTap != nullptr) {
        pTap->Close();
    }
    std::fflush(stdout);
    return ((g_nPelMasterMainResult == 0) && (PelMasterShutDownResult() == EC_E_NOERROR)) ? 0 : 1;
}
