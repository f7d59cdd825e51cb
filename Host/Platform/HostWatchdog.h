/*
 * The watchdog of a host wait for something the hardware would end. It trips
 * when the kernel's state has not changed for its limit of real time: a run
 * that is only slow (a loaded machine, the sanitizers) keeps changing it and
 * goes on, a true hang, in which nothing moves, ends in an abort.
 */
#ifndef HOST_WATCHDOG_H
#define HOST_WATCHDOG_H

#include <atomic>
#include <chrono>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HOST_SANITIZED 1
#endif
#endif

/* Sanitized code runs several times slower: a single step of a task may
 * then take longer than a hang's limit on a plain build. */
#ifdef HOST_SANITIZED
constexpr uint32_t kHostWatchdogDefaultMs = 60000;
#else
constexpr uint32_t kHostWatchdogDefaultMs = 10000;
#endif

class HostWatchdog
{
public:
    using Clock = std::chrono::steady_clock;

    /* changes: the kernel's count of its state changes */
    HostWatchdog(const std::atomic<uint64_t>& changes, uint32_t limitMs);

    /* the real time by which the next change is due */
    Clock::time_point Limit() const { return m_limit; }
    /* whether the limit passed without a change; a change moves it on */
    bool Expired();

private:
    const std::atomic<uint64_t>& m_changes;
    const std::chrono::milliseconds m_limitMs;
    uint64_t m_seen;
    Clock::time_point m_limit;
};

#endif /* HOST_WATCHDOG_H */
