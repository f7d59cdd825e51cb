/*
 * Runs one bus cycle for each post of the auxiliary clock on a task of its own, and feeds the
 * controller's adjustment back into that clock, which closes the control loop. The timer handle
 * and drift are set before the clock starts. Each pass of the loop leaves an offset behind, from
 * which CyclePlaces gathers its statistics between time steps.
 */
#include "AuxClockJobs.h"

#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcOs.h"
#include "HostPlatform.h"

#include <ti/sysbios/timers/dmtimer/Timer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

AuxClockJobs::AuxClockJobs(MasterOnBusRig& r, double dDriftPpm, EC_T_DWORD dwCycleUsec)
    : m_r(r), m_llCycleNs((int64_t)dwCycleUsec * 1000)
{
    g_auxClocksTimerHandle = Timer_getHandle(1);
    HostTimerSetDriftPpm(1, dDriftPpm);
    m_pvEvent = EcOsCreateEvent();
    if ((m_pvEvent == EC_NULL) || (OsAuxClkInit(0, 1000000 / dwCycleUsec, m_pvEvent) != EC_E_NOERROR) ||
        (EcOsCreateThread("tEcJobTask", Loop, 12, 0x4000, this) == EC_NULL)) {
        fprintf(stderr, "AuxClockJobs: the cycle clock or its task cannot start\n");
        abort();
    }
}

AuxClockJobs::~AuxClockJobs()
{
    OsAuxClkDeinit();
    m_bStop = true;
    // The stop flag must be set before this post: the task waits without limit and looks at the
    // flag only after waking.
    EcOsSetEvent(m_pvEvent);
    HostWaitUntil([] { return HostTasksAlive() == 0; }, "the cycle clock's job task to end");
    OsDeleteEvent(m_pvEvent);
    g_auxClocksTimerHandle = EC_NULL;
    HostTimerSetDriftPpm(1, 0);
}

EC_T_VOID AuxClockJobs::Loop(EC_T_VOID* pv)
{
    AuxClockJobs* p = (AuxClockJobs*)pv;
    for (;;) {
        EcOsWaitForEvent(p->m_pvEvent, EC_WAITINFINITE);
        if (p->m_bStop) {
            return;
        }
        p->m_r.Cycle();
        EC_T_INT nAdjust = 0;
        if ((p->m_r.pMaster->m_pDistributedClks->m_poDcm->GetAdjust(&nAdjust) == EC_E_NOERROR) && (nAdjust != 0)) {
            OsAuxClkAdjust(nAdjust);
        }
        const SimSegment& s = *p->m_r.pSegment;
        p->m_llCycles++;
        p->m_llOffset = (int64_t)(s.Slave(0).SystemTimeAt(s.Now()) - (uint64_t)(p->m_llCycles * p->m_llCycleNs));
    }
}

int64_t AuxClockJobs::PhaseDistance(int64_t llA, int64_t llB) const
{
    // The remainder keeps the sign of the difference, so it is folded into half a cycle either
    // way: with a cycle of 1000000 ns, 900000 becomes -100000.
    int64_t d = (llA - llB) % m_llCycleNs;
    if (d > m_llCycleNs / 2) {
        d -= m_llCycleNs;
    } else if (d < -m_llCycleNs / 2) {
        d += m_llCycleNs;
    }
    return d;
}

void CyclePlaces::Take()
{
    // Distances are taken from the first offset, so an offset that slips by whole cycles does not
    // distort the sum.
    const int64_t d = m_oJobs.PhaseDistance(m_oJobs.Offset(), m_llFirst);
    m_llMin         = (m_llCount == 0) ? d : std::min(m_llMin, d);
    m_llMax         = (m_llCount == 0) ? d : std::max(m_llMax, d);
    m_llSum += d;
    m_llCount++;
}

int64_t CyclePlaces::LargestFromMeanNs() const
{
    if (m_llCount == 0) {
        return 0;
    }
    const int64_t llMean = m_llSum / m_llCount;
    return std::max(m_llMax - llMean, llMean - m_llMin);
}
