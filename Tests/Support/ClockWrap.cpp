/*
 * Hooks into the segment just before a slave latches its receive times and shifts that slave's
 * clock so that its low 32 bits reach zero at the time the caller's function picks. The hook
 * shares the latch counts and the moved count through shared pointers, so both outlive the call
 * that set it.
 */
#include "ClockWrap.h"

#include "SimSegment.h"

#include <algorithm>
#include <vector>

int64_t WrapInsidePass(const LatchPass& o)
{
    return o.llFirstRxNs + (o.llLastRxNs - o.llFirstRxNs) / 2;
}

std::shared_ptr<std::atomic<unsigned>> WrapClocksAtLatches(SimSegment& s, const WrapPlace& fnWhere, bool bKeepSystemTime)
{
    auto pMoved   = std::make_shared<std::atomic<unsigned>>(0);
    auto pLatches = std::make_shared<std::vector<unsigned>>(s.SlaveCount(), 0);
    s.fnBeforeLatch = [&s, fnWhere, bKeepSystemTime, pMoved, pLatches](size_t nSlave, const int64_t* pllRx, uint8_t byMask,
                                                                      int64_t llProcNs) {
        LatchPass o{nSlave, (*pLatches)[nSlave]++, INT64_MAX, INT64_MIN, llProcNs};
        for (unsigned p = 0; p < 4; p++) {
            if (byMask & (1u << p)) {
                o.llFirstRxNs = std::min(o.llFirstRxNs, pllRx[p]);
                o.llLastRxNs  = std::max(o.llLastRxNs, pllRx[p]);
            }
        }
        const int64_t llAt = (byMask == 0) ? C_llNoWrap : fnWhere(o);
        if (llAt == C_llNoWrap) {
            return;
        }
        /* the 32-bit local time at llAt moved on to the next multiple of 2^32 */
        SimSlave&      oSlave = s.Slave(nSlave);
        // If the low 32 bits at llAt read 0xFFFFFF00, the clock moves on by 0x100 ns. A clock
        // already at zero moves by nothing but is still counted.
        const uint32_t dwAt   = (uint32_t)oSlave.Clock().Local(llAt);
        oSlave.ShiftClock((int64_t)(uint32_t)(0u - dwAt), bKeepSystemTime);
        (*pMoved)++;
    };
    return pMoved;
}
