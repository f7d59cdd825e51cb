/*
 * Splits the program's arguments into host options and the firmware's command line, and answers
 * questions about that line before the firmware starts. ParseHostRunOptions fills one
 * HostRunOptions; its checks on the wires and on simulated time wait until the words are read, so
 * the order of the options does not matter to them. HostRunFirmwareSettings and, through it,
 * HostRunEniFile use the firmware's own parser, while HostRunIcssPort scans the words itself and
 * HostRunCycleProblem judges settings already parsed.
 */
#include "HostRunOptions.h"

#include <sstream>
#include <vector>

#include "EcString.h"
#include "PelMasterMain.h"
#include "QuorLogging.h"

namespace {

bool ValidWire(const std::string& oWire)
{
    // More than three characters, so that a bare "if:" with no interface name is refused.
    return (oWire == "sim") || (oWire.size() > 3 && oWire.rfind("if:", 0) == 0);
}

/* a ring is either the in-process network or two distinct interfaces */
bool ValidRedWire(const std::string& oWire, const std::string& oRedWire)
{
    // Sim beside sim passes, if:a beside if:b passes; if:a twice and a mix of sim and an interface
    // do not.
    return oRedWire.empty() || (ValidWire(oRedWire) && (oRedWire == "sim") == (oWire == "sim") &&
                                (oRedWire == "sim" || oRedWire != oWire));
}

EHostRunParse Bad(HostRunOptions* pOptions, const std::string& oError)
{
    pOptions->oError = oError;
    return EHostRunParse::Bad;
}

/* what cannot go with simulated time, empty when nothing: a network interface answers in real time, and the
 * real-time pace's own options have nothing to pace */
std::string SimTimeConflict(const HostRunOptions& oOptions)
{
    if (!oOptions.bSimTime) {
        return std::string();
    }
    // The main wire alone decides: ValidRedWire has run by now and lets a second wire differ in
    // kind from the first in no case.
    if (oOptions.oWire != "sim") {
        return "--sim-time needs the simulated network: " + oOptions.oWire + " answers in real time";
    }
    // An explicit --timer-spin 0 passes, as only the value is seen. This relies on
    // kDefaultTimerSpinUs being 0: with another default a plain --sim-time would be refused.
    if (oOptions.dwTimerSpinUs != 0) {
        return "--sim-time has no real-time timer to spin for: no --timer-spin with it";
    }
    if (!oOptions.bOneCpu) {
        return "--sim-time keeps no CPU for the firmware: no --all-cpus with it";
    }
    return std::string();
}

} // namespace

EHostRunParse ParseHostRunOptions(int argc, const char* const* argv, HostRunOptions* pOptions)
{
    int i = 1;
    int nWires = 0;
    for (; i < argc; i++) {
        const std::string oArg = argv[i];
        if (oArg == "--") {
            i++;
            break;
        }
        // The first word without two dashes, such as -f, begins the firmware's line; from there on
        // even --stats belongs to the firmware.
        if (oArg.rfind("--", 0) != 0) {
            break;
        }
        if (oArg == "--help") {
            return EHostRunParse::Help;
        }
        if (oArg == "--stats") {
            pOptions->bStats = true;
            continue;
        }
        if (oArg == "--all-cpus") {
            pOptions->bOneCpu = false;
            continue;
        }
        if (oArg == "--sim-time") {
            pOptions->bSimTime = true;
            continue;
        }
        if (oArg != "--timer-spin" && oArg != "--wire" && oArg != "--pcap") {
            return Bad(pOptions, "unknown option " + oArg);
        }
        /* a value that is itself a host option or the end of them is a value left out (--pcap -- would name a file --) */
        if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0) {
            return Bad(pOptions, oArg + " needs a value");
        }
        if (oArg == "--timer-spin") {
            EC_T_DWORD dwUs = 0;
            // The index moves on before the value is read, so argv[i] in the message below is the
            // refused value itself.
            if (!EcStrToDword(argv[++i], &dwUs) || dwUs > 999) {
                return Bad(pOptions, "--timer-spin takes 0 to 999 microseconds, not " + std::string(argv[i]));
            }
            pOptions->dwTimerSpinUs = dwUs;
            continue;
        }
        if (oArg == "--wire") {
            if (nWires == 2) {
                return Bad(pOptions, "at most two --wire: the main port's and the redundancy port's");
            }
            (nWires++ == 0 ? pOptions->oWire : pOptions->oRedWire) = argv[++i];
            continue;
        }
        // Only --pcap is left here, the other options having continued above; given twice, the
        // last file name wins.
        pOptions->oPcap = argv[++i];
    }
    // Joined with single spaces, so the bounds between arguments are lost: one quoted argument "a
    // b" counts as two words in HostRunIcssPort.
    for (; i < argc; i++) {
        pOptions->oCmdLine += (pOptions->oCmdLine.empty() ? "" : " ") + std::string(argv[i]);
    }
    if (!ValidWire(pOptions->oWire)) {
        return Bad(pOptions, "--wire takes sim or if:NAME, not " + pOptions->oWire);
    }
    if (!ValidRedWire(pOptions->oWire, pOptions->oRedWire)) {
        return Bad(pOptions, "a second --wire is sim after sim, or another interface after an interface, not " +
                                 pOptions->oRedWire);
    }
    const std::string oConflict = SimTimeConflict(*pOptions);
    if (!oConflict.empty()) {
        return Bad(pOptions, oConflict);
    }
    return EHostRunParse::Run;
}

void PrintHostRunUsage(std::FILE* pOut)
{
    std::fprintf(pOut,
                 "usage: pelmaster [--wire sim|if:NAME [--wire sim|if:NAME]] [--pcap FILE] [--stats] [--timer-spin USEC]\n"
                 "                 [--all-cpus] [--sim-time] [--] [firmware command line]\n"
                 "  --wire sim        the in-process simulated network (default), mirrored from\n"
                 "                    the ENI file of the firmware's -f when there is one\n"
                 "  --wire if:NAME    a Linux network interface (raw socket, needs CAP_NET_RAW)\n"
                 "                    a second --wire cables the redundancy port, the second -icss of\n"
                 "                    the firmware's command line: sim twice runs the in-process\n"
                 "                    network as a ring, two interfaces reach e.g. ecsim with two -i\n"
                 "  --pcap FILE       also write every frame on the (main port's) wire into a capture file\n"
                 "  --stats           at the end, the cycle pace and the host's cost\n"
                 "  --timer-spin USEC the timer's waits end that much early and spin the rest, so\n"
                 "                    that an idle virtual CPU is awake in time (0..999, default %u)\n"
                 "  --all-cpus        the firmware's threads run on every CPU; by default they run\n"
                 "                    on one, the last the process may use, as on the single-core\n"
                 "                    board, beside an idle loop that keeps that CPU awake\n"
                 "  --sim-time        the run in simulated time, moved on whenever the firmware\n"
                 "                    waits: the bus sees every cycle on time, whatever the host's\n"
                 "                    load, so the run is no measure of timing; -t counts simulated\n"
                 "                    time; only with --wire sim, not with --timer-spin or --all-cpus\n"
                 "  --help            this text\n"
                 "  --                ends the host options\n"
                 "The words that follow replace the firmware's built-in command line; the firmware\n"
                 "prints its own usage for a word it does not know, e.g. pelmaster -h\n",
                 (unsigned)kDefaultTimerSpinUs);
}

uint32_t HostRunIcssPort(const std::string& oCmdLine, uint32_t dwPorts, uint32_t dwDefault, uint32_t dwNth)
{
    std::istringstream oWords(oCmdLine);
    std::string oWord;
    uint32_t dwSeen = 0;
    while (oWords >> oWord) {
        // The count rises only on an -icss word, since the first test short-circuits. With "-icss
        // 1 -icss 2" and dwNth 1, the first match has count 0 and is passed over, the second has
        // count 1 and yields port 2.
        if (oWord != "-icss" || dwSeen++ != dwNth) {
            continue;
        }
        /* read as the firmware reads it, so that the cable goes where it looks */
        EC_T_DWORD dwPort = 0;
        // A missing, unreadable or out-of-range number gives 0 and not dwDefault, so a caller can
        // tell a bad word from an absent one.
        if (!(oWords >> oWord) || !EcStrToDword(oWord.c_str(), &dwPort) || dwPort < 1 || dwPort > dwPorts) {
            return 0;
        }
        return dwPort;
    }
    return dwDefault;
}

bool HostRunFirmwareSettings(const std::string& oCmdLine, PEL_CMDLINE_SETTINGS* pSettings)
{
    // The parser is handed a writable, terminated copy, which leaves the caller's string as it
    // was.
    std::vector<EC_T_CHAR> oLine(oCmdLine.begin(), oCmdLine.end());
    oLine.push_back('\0');
    // The whole entry is saved and put back on success and failure alike. It is global state, so
    // call this before other threads log: main does so before it starts any.
    const EC_T_LOG_PARMS oLogParms = G_aLogParms[0];
    G_aLogParms[0].dwLogLevel = EC_LOG_LEVEL_SILENT;
    const EC_T_BOOL bParsed = ParsePelCommandLine(oLine.data(), pSettings);
    // The link parameters are released here whatever the parse returned; callers may use only the
    // other settings.
    FreeLinkParms(pSettings);
    G_aLogParms[0] = oLogParms;
    return bParsed != EC_FALSE;
}

bool HostRunEniFile(const std::string& oCmdLine, std::string* pFile)
{
    PEL_CMDLINE_SETTINGS oSettings;
    // A line the parser refuses leaves the name empty and the result true, so the run goes on and
    // the firmware reports the bad line itself.
    pFile->assign(HostRunFirmwareSettings(oCmdLine, &oSettings) ? oSettings.szEniFilename : "");
    // The longest name accepted has PEL_FILENAME_SIZE - 2 characters, the longest line
    // PEL_CMDLINE_SIZE - 1, the figures main prints. Without a name the line's length is not
    // judged.
    return pFile->empty() || (pFile->size() < PEL_FILENAME_SIZE - 1 && oCmdLine.size() < PEL_CMDLINE_SIZE);
}

std::string HostRunCycleProblem(const PEL_CMDLINE_SETTINGS& oSettings)
{
    // The cycle time counts only with the auxiliary clock: 100 usec is then refused and 250
    // passes, while without that clock both pass.
    if (!oSettings.bUseAuxClock || oSettings.dwBusCycleTimeUsec >= kHostMinCycleUs) {
        return std::string();
    }
    return "the host cannot run a bus cycle of " + std::to_string(oSettings.dwBusCycleTimeUsec) +
           " usec (-auxclk; the firmware takes less than 10 as 10): it keeps " + std::to_string(kHostMinCycleUs) +
           " usec and more";
}
