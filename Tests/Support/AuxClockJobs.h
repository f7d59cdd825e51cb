/*
 * The firmware's job task in small, for a master on a simulated bus: the bus
 * cycle on each post of the auxiliary clock (DM timer 1, whose input clock
 * drifts against the segment by the ppm given), and the synchronisation
 * controller's adjustment handed to that clock as the application does. Time
 * is moved by the test (HostTimeAdvance*); each cycle records where the
 * master's cycle lies on the bus: the first slave's system time minus the
 * master's own time (its cycles counted times the nominal cycle).
 */
#ifndef AUX_CLOCK_JOBS_H
#define AUX_CLOCK_JOBS_H

#include "MasterOnBusRig.h"

#include <atomic>
#include <cstdint>

class AuxClockJobs
{
public:
    AuxClockJobs(MasterOnBusRig& r, double dDriftPpm, EC_T_DWORD dwCycleUsec = 1000);
    ~AuxClockJobs();
    AuxClockJobs(const AuxClockJobs&)            = delete;
    AuxClockJobs& operator=(const AuxClockJobs&) = delete;

    /* read between time steps, while the task waits for the clock */
    int64_t Offset() const { return m_llOffset; }
    int64_t Cycles() const { return m_llCycles; }
    /* the signed distance of two offsets within the cycle */
    int64_t PhaseDistance(int64_t llA, int64_t llB) const;

private:
    static EC_T_VOID Loop(EC_T_VOID* pv);

    MasterOnBusRig&   m_r;
    int64_t           m_llCycleNs;
    EC_T_VOID*        m_pvEvent = EC_NULL;
    std::atomic<bool> m_bStop{false};
    int64_t           m_llCycles = 0;
    int64_t           m_llOffset = 0;
};

/* The places of the master's cycle on the bus over a run, taken after each cycle: how far they stray from their
 * mean (the constant part, set value and the frame's way to the reference clock, left out) and their spread. */
class CyclePlaces
{
public:
    explicit CyclePlaces(const AuxClockJobs& oJobs) : m_oJobs(oJobs), m_llFirst(oJobs.Offset()) {}
    void    Take();
    int64_t LargestFromMeanNs() const;
    int64_t SpreadNs() const { return m_llMax - m_llMin; }

private:
    const AuxClockJobs& m_oJobs;
    int64_t             m_llFirst;
    int64_t             m_llMin = 0, m_llMax = 0, m_llSum = 0, m_llCount = 0;
};

#endif /* AUX_CLOCK_JOBS_H */
