#include "HostRunOptions.h"

#include <sstream>
#include <vector>

#include "EcString.h"
#include "PelMasterMain.h"
#include "QuorLogging.h"

EHostRunParse ParseHostRunOptions(int argc, const char* const* argv, HostRunOptions* pOptions)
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
        if (oArg == "--help") {
            return EHostRunParse::Help;
        }
        if (oArg == "--stats") {
            pOptions->bStats = true;
            continue;
        }
        if (i + 1 >= argc) {
            return EHostRunParse::Bad;
        }
        if (oArg == "--timer-spin") {
            EC_T_DWORD dwUs = 0;
            if (!EcStrToDword(argv[++i], &dwUs) || dwUs > 999) {
                return EHostRunParse::Bad;
            }
            pOptions->dwTimerSpinUs = dwUs;
            continue;
        }
        if ((oArg != "--wire") && (oArg != "--pcap")) {
            return EHostRunParse::Bad;
        }
        (oArg == "--wire" ? pOptions->oWire : pOptions->oPcap) = argv[++i];
    }
    for (; i < argc; i++) {
        pOptions->oCmdLine += (pOptions->oCmdLine.empty() ? "" : " ") + std::string(argv[i]);
    }
    const bool bWire = (pOptions->oWire == "sim") || (pOptions->oWire.size() > 3 && pOptions->oWire.rfind("if:", 0) == 0);
    return bWire ? EHostRunParse::Run : EHostRunParse::Bad;
}

void PrintHostRunUsage(std::FILE* pOut)
{
    std::fprintf(pOut,
                 "usage: pelmaster [--wire sim|if:NAME] [--pcap FILE] [--stats] [--timer-spin USEC] [--]\n"
                 "                 [firmware command line]\n"
                 "  --wire sim        the in-process simulated network (default), mirrored from\n"
                 "                    the ENI file of the firmware's -f when there is one\n"
                 "  --wire if:NAME    a Linux network interface (raw socket, needs CAP_NET_RAW)\n"
                 "  --pcap FILE       also write every frame on the wire into a capture file\n"
                 "  --stats           at the end, the cycle pace and the host's cost\n"
                 "  --timer-spin USEC the timer's waits end that much early and spin the rest, so\n"
                 "                    that an idle virtual CPU is awake in time (0..999, default %u)\n"
                 "  --help            this text\n"
                 "  --                ends the host options\n"
                 "The words that follow replace the firmware's built-in command line; the firmware\n"
                 "prints its own usage for a word it does not know, e.g. pelmaster -h\n",
                 (unsigned)kDefaultTimerSpinUs);
}

uint32_t HostRunIcssPort(const std::string& oCmdLine, uint32_t dwPorts, uint32_t dwDefault)
{
    std::istringstream oWords(oCmdLine);
    std::string oWord;
    while (oWords >> oWord) {
        if (oWord != "-icss") {
            continue;
        }
        /* read as the firmware reads it, so that the cable goes where it looks */
        EC_T_DWORD dwPort = 0;
        if (!(oWords >> oWord) || !EcStrToDword(oWord.c_str(), &dwPort) || dwPort < 1 || dwPort > dwPorts) {
            return 0;
        }
        return dwPort;
    }
    return dwDefault;
}

bool HostRunEniFile(const std::string& oCmdLine, std::string* pFile)
{
    std::vector<EC_T_CHAR> oLine(oCmdLine.begin(), oCmdLine.end());
    oLine.push_back('\0');
    const EC_T_LOG_PARMS oLogParms = G_aLogParms[0];
    G_aLogParms[0].dwLogLevel = EC_LOG_LEVEL_SILENT;
    PEL_CMDLINE_SETTINGS oSettings;
    const EC_T_BOOL bParsed = ParsePelCommandLine(oLine.data(), &oSettings);
    FreeLinkParms(&oSettings);
    G_aLogParms[0] = oLogParms;
    pFile->assign(bParsed ? oSettings.szEniFilename : "");
    return pFile->empty() || (pFile->size() < PEL_FILENAME_SIZE - 1 && oCmdLine.size() < PEL_CMDLINE_SIZE);
}
