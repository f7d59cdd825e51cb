/*
 * Slave clocks that wrap where a test wants them to: as a slave latches its
 * receive times, its local clock is moved (as if it had started at another
 * time) so that the 32-bit port times wrap at a chosen point of the latch
 * frame's pass through it. A real bus latches across a wrap by chance (a
 * 32-bit clock wraps every 4.3 s); here it happens in the latch chosen.
 */
#ifndef CLOCK_WRAP_H
#define CLOCK_WRAP_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class SimSegment;

/* one slave's latch: the how-many-th since the hook was set (0 first), and when the frame came in at its
 * first and at its last port and passed its processing unit (segment time, ns) */
struct LatchPass
{
    size_t   nSlave;
    unsigned nLatch;
    int64_t  llFirstRxNs;
    int64_t  llLastRxNs;
    int64_t  llProcNs;
};

/* where a slave's clock is to wrap in a latch, in segment time; C_llNoWrap: its clock is left as it is */
const int64_t C_llNoWrap = INT64_MIN;
typedef std::function<int64_t(const LatchPass&)> WrapPlace;

/* the place of the wrap: between the frame's first and last port (the latch straddles it) */
int64_t WrapInsidePass(const LatchPass& o);

/* From now on, each latch of the segment's slaves has the clock wrap where fnWhere says; bKeepSystemTime: the
 * slaves' system times run on as they did (their offsets take the move back), for clocks already set. The count
 * of clocks moved so far. */
std::shared_ptr<std::atomic<unsigned>> WrapClocksAtLatches(SimSegment& s, const WrapPlace& fnWhere,
                                                           bool bKeepSystemTime = false);

#endif /* CLOCK_WRAP_H */
