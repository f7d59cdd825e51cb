/*
 * Stores a run's bus cycles and frames as benchmark counters and, for a result other than
 * EC_E_NOERROR, sets the code as the label.
 */
#include "BusRunCounters.h"

#include <cstdio>

#include "EcError.h"

void ReportBusRun(benchmark::State& state, EC_T_DWORD dwJobs, size_t nFrames, EC_T_DWORD dwRes)
{
    state.counters["bus_cycles"] = static_cast<double>(dwJobs);
    state.counters["frames"]     = static_cast<double>(nFrames);
    if (dwRes != EC_E_NOERROR) {
        char szLabel[32];
        std::snprintf(szLabel, sizeof(szLabel), "result 0x%08X", static_cast<unsigned>(dwRes));
        state.SetLabel(szLabel);
    }
}
