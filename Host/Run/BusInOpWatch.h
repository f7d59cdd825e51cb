/*
 * Watches the in-process segment until every slave is in OP and then starts
 * the host's run figures afresh (the timer's pace, its missed periods, the
 * CPU time and context switches, and what fnAtOp starts afresh), so that
 * --stats reports the run in OP alone and not the start-up's EEPROM reads
 * and console output.
 */
#ifndef BUS_IN_OP_WATCH_H
#define BUS_IN_OP_WATCH_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include <sys/resource.h>

class SimSegment;

class CBusInOpWatch
{
public:
    CBusInOpWatch(const SimSegment& oSegment, std::function<void()> fnAtOp);
    ~CBusInOpWatch();
    CBusInOpWatch(const CBusInOpWatch&) = delete;
    CBusInOpWatch& operator=(const CBusInOpWatch&) = delete;

    /* the bus was seen in OP; UsageAtOp is then the process's usage at that moment */
    bool Reached() const { return m_bReached.load(); }
    const rusage& UsageAtOp() const { return m_oUsageAtOp; }
    /* and the CPU time the idle loop had used by then */
    uint64_t IdleLoopCpuNsAtOp() const { return m_qwIdleLoopCpuNsAtOp; }

private:
    void Run();

    const SimSegment&     m_oSegment;
    std::function<void()> m_fnAtOp;
    std::atomic<bool>     m_bStop{false};
    std::atomic<bool>     m_bReached{false};
    rusage                m_oUsageAtOp{};
    uint64_t              m_qwIdleLoopCpuNsAtOp = 0;
    std::thread           m_oThread;
};

#endif
