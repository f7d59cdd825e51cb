/*
 * The whole application on the host in manual time: the emulated board's
 * PRU-ICSS port 4 (the built-in command line's port) cabled to a simulated
 * segment, the PRU firmware stepped once per millisecond by a kernel clock,
 * timer 1 configured as the board's kernel configuration has it, and the
 * firmware's routines run on kernel tasks so that manual time moves whenever
 * every task waits. A periodic stimulus (a clock function, so that it runs
 * while every task is settled) can write into the segment and the
 * application's arrays.
 */
#ifndef PEL_APP_RIG_H
#define PEL_APP_RIG_H

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "EcType.h"
#include "IcssEmu.h"
#include "IcssEmuClockStep.h"
#include "SimSegment.h"

class PelAppRig
{
public:
    /* no segment: the default network */
    explicit PelAppRig(std::unique_ptr<SimSegment> pSegment = nullptr);
    ~PelAppRig();

    /* PelMasterMain with that command line (nullptr: the built-in one) on a kernel task; its result */
    int RunPelMasterMain(const char* szCmdLine);
    /* PelMasterIni alone, as PelMasterMain calls it for the built-in command line but with that ENI, on a
     * kernel task; its status */
    EC_T_DWORD RunPelMasterIni(const std::string& oEni);
    /* the older entry QUORDemo the same way, flashing at nFlashAddress, for dwDurationMs in OP */
    EC_T_DWORD RunQuorDemo(const std::string& oEni, EC_T_INT nFlashAddress, EC_T_DWORD dwDurationMs);
    /* from now on, every ms while every task is settled */
    void SetStimulus(std::function<void()> fnStimulus) { m_pStep->SetAfterStep(std::move(fnStimulus)); }
    /* the console output and what it held so far */
    std::string TakeConsole();

    CIcssEmu                    oEmu;
    std::unique_ptr<SimSegment> pSegment;

private:
    EC_T_DWORD  RunEntry(struct IniRun& oRun);

    std::unique_ptr<CIcssEmuClockStep> m_pStep;
};

#endif /* PEL_APP_RIG_H */
