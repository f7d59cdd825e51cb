/*
 * Each poll that finds a new change count restarts the deadline.
 */
#include "HostWatchdog.h"

HostWatchdog::HostWatchdog(const std::atomic<uint64_t>& changes, uint32_t limitMs)
    : m_changes(changes), m_limitMs(limitMs), m_seen(changes.load()), m_limit(Clock::now() + m_limitMs)
{
}

bool HostWatchdog::Expired()
{
    // Loaded once, so a change arriving after this still differs from m_seen at the next call.
    const uint64_t now = m_changes.load();
    if (now != m_seen) {
        m_seen = now;
        m_limit = Clock::now() + m_limitMs;
        return false;
    }
    return Clock::now() >= m_limit;
}
