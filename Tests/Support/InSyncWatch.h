/*
 * Checks the master's "in sync" against the segment's true clocks: after
 * every cycle of the job task, a cycle in which the master reports its clocks
 * in sync while the system time of a watched clock slave in SAFEOP or OP is
 * outside the sync window from the reference clock's counts as off. A
 * slave that the frames do not reach while they reach others is not on the
 * bus; a bus that no frame reaches is silent, and its clocks count.
 */
#ifndef IN_SYNC_WATCH_H
#define IN_SYNC_WATCH_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

class CZentrel;
class SimSegment;

class InSyncWatch
{
public:
    /* the master's sync window: a clock further off is out of sync */
    static constexpr uint64_t C_qwSyncWindowNs = 1023;

    /* nRefAt: the reference clock's place in the segment (moved with nRef between cycles where the bus takes
     * another); fnWatched: whether a slave is a clock slave (all when empty), asked on the job task */
    InSyncWatch(const SimSegment& oSeg, size_t nRefAt, std::function<bool(size_t)> fnWatched = nullptr);

    /* on the job task after a cycle (the segment's turn comes after it) */
    void Sample(const CZentrel& oMaster);

    std::atomic<bool>     bOn{false};
    std::atomic<size_t>   nRef;
    std::atomic<bool>     bInSync{false};   /* the master's "in sync" after the last cycle, watched or not */
    std::atomic<unsigned> nCyclesOff{0};    /* in sync reported while a clock was outside the window */
    std::atomic<unsigned> nCyclesInSync{0}; /* in sync reported, the clocks checked */
    std::atomic<uint64_t> qwWorstOffNs{0};  /* the largest difference in those cycles */
    std::atomic<size_t>   nFirstOffSlave{0}; /* the slave outside the window in the first of them */
    std::atomic<unsigned> nFirstOffCycle{0}; /* the first of them, counted from the watch's start */

private:
    const SimSegment&                 m_oSeg;
    const std::function<bool(size_t)> m_fnWatched;
    unsigned                          m_nCycles = 0;
};

#endif /* IN_SYNC_WATCH_H */
