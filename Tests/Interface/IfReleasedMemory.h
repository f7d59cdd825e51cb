/*
 * What the teardowns of instances left booked in their memory loggers, seen
 * as each logger is released (the release clears the counts, so nothing can
 * read them afterwards).
 */
#ifndef IF_RELEASED_MEMORY_H
#define IF_RELEASED_MEMORY_H

#include <atomic>

#include "EcMemLog.h"

class ReleasedMemory
{
public:
    ReleasedMemory()
    {
        S_nReleases   = 0;
        S_nLeftBooked = 0;
        EcMemLogSetReleaseObserver(&Observe);
    }
    ~ReleasedMemory() { EcMemLogSetReleaseObserver(nullptr); }
    ReleasedMemory(const ReleasedMemory&)            = delete;
    ReleasedMemory& operator=(const ReleasedMemory&) = delete;

    unsigned Releases() const { return S_nReleases; }
    /* the bytes still booked, summed over every release seen */
    size_t LeftBooked() const { return S_nLeftBooked; }

private:
    static EC_T_VOID Observe(const EC_T_MEMORY_LOGGER* pLog)
    {
        S_nReleases++;
        S_nLeftBooked += pLog->nCurrUsage;
    }

    static inline std::atomic<unsigned> S_nReleases{0};
    static inline std::atomic<size_t>   S_nLeftBooked{0};
};

#endif /* IF_RELEASED_MEMORY_H */
