/*
 * The host program's own options, checked before the firmware runs; the
 * firmware's command line words pass through untouched, so that the firmware
 * judges them in its own words.
 *
 *   pelmaster [host options] [firmware command line words]
 *
 * Host options (they come first, each with two dashes):
 *   --wire sim        the in-process simulated network (default): the default
 *                     one, or mirrored from the ENI file the firmware's -f names
 *   --wire if:NAME    a Linux network interface (raw socket, needs CAP_NET_RAW)
 *                     a second --wire cables the redundancy port (the second
 *                     -icss word): both sim (the in-process network as a ring)
 *                     or both interfaces
 *   --pcap FILE       also write every frame on the main port's wire into a
 *                     capture file
 *   --stats           at the end, the cycle pace and the host's cost
 *   --timer-spin USEC the timer's waits end that much early and spin the rest
 *                     (0..999, default kDefaultTimerSpinUs)
 *   --all-cpus        the firmware's threads run on every CPU the process may
 *                     use; by default they run on one (HostOneCpu.h)
 *   --sim-time        the whole run in the platform's manual time, moved on
 *                     whenever every task waits: the bus sees every cycle on
 *                     time; only with --wire sim, and neither --timer-spin
 *                     (above 0) nor --all-cpus, which pace real time
 *   --help            the host usage
 *   --                ends the host options
 */
#ifndef HOST_RUN_OPTIONS_H
#define HOST_RUN_OPTIONS_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "PelMasterMain.h"

/* an idle virtual CPU wakes late: the timer spins its last microseconds */
constexpr uint32_t kDefaultTimerSpinUs = 0;

struct HostRunOptions
{
    std::string oWire = "sim";
    std::string oRedWire; /* the redundancy port's wire; empty: none */
    std::string oPcap;
    std::string oCmdLine; /* empty: the firmware's built-in one */
    bool bStats = false;
    uint32_t dwTimerSpinUs = kDefaultTimerSpinUs;
    bool bOneCpu = true; /* the firmware on one CPU beside an idle loop */
    bool bSimTime = false; /* manual time instead of real time */
    std::string oError;  /* what is wrong with a bad command line */
};

enum class EHostRunParse
{
    Run,
    Help,
    Bad
};

EHostRunParse ParseHostRunOptions(int argc, const char* const* argv, HostRunOptions* pOptions);

void PrintHostRunUsage(std::FILE* pOut);

/* The emulated port that the command line's dwNth -icss word names (0: the
 * first, the main port; 1: the second, the redundancy port), to be cabled:
 * 0 when it names none of the board's dwPorts ports (the firmware refuses
 * the word then), dwDefault when there is no such -icss word. */
uint32_t HostRunIcssPort(const std::string& oCmdLine, uint32_t dwPorts, uint32_t dwDefault, uint32_t dwNth = 0);

/* The shortest bus cycle the host runs: on a busy machine a 250 us cycle's
 * first frame still leaves within its cycle in 99 % of cycles (100 us: not
 * in 1 %, 6 % of the timer's periods missed); at 10 us the bring-up crawls
 * for minutes. */
constexpr uint32_t kHostMinCycleUs = 250;

/* The settings the firmware reads from its command line, by its own parser
 * (silently: the firmware reports a bad line itself); false when it refuses
 * the line. */
bool HostRunFirmwareSettings(const std::string& oCmdLine, PEL_CMDLINE_SETTINGS* pSettings);

/* Why the host cannot run the settings' auxiliary-clock cycle, empty when it
 * can. */
std::string HostRunCycleProblem(const PEL_CMDLINE_SETTINGS& oSettings);

/* The ENI file the command line names with -f, read by the firmware's own
 * parser (silently: the firmware reports a bad line itself) into *pFile,
 * empty when it names none. False when the firmware would not keep the name
 * whole (a name of 255 characters or more, or a line longer than it keeps):
 * it would then open another file than the one named. */
bool HostRunEniFile(const std::string& oCmdLine, std::string* pFile);

#endif /* HOST_RUN_OPTIONS_H */
