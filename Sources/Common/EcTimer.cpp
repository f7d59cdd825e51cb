/*
 * Millisecond timeout.
 */
#include "EcTimer.h"

#include "EcAtomicWord.h"
#include "EcOs.h"
#include "EcSharedLogParms.h"

/* replaced by every instance's initialisation, on any thread */
static EC_T_LOG_PARMS S_oLogParmsEcTimer = {0, EC_NULL, EC_NULL};
// Handed to EcLogParmsStore together with the record above, as the lock for replacing its three
// fields.
static EC_T_BOOL      S_bLogParmsLocked  = EC_FALSE;

EC_T_VOID SetLogContextEcTimer(const EC_T_LOG_PARMS* pLogParms)
{
    EcLogParmsStore(&S_bLogParmsLocked, &S_oLogParmsEcTimer, pLogParms);
}

CEcTimer::CEcTimer()
    : m_dwStartTime(0), m_dwDurationMsec(0), m_dwTimeElapse(0), m_pdwMsecCounter(EC_NULL), m_dwFlags(0)
{
}

CEcTimer::CEcTimer(EC_T_DWORD dwDurationMsec) : CEcTimer()
{
    Start(dwDurationMsec);
}

EC_T_DWORD CEcTimer::CurrentCount() const
{
    if (m_pdwMsecCounter != EC_NULL) {
        /* advanced by the master timer job while API threads time their waits on it */
        return EcWordLoadRelaxed(m_pdwMsecCounter);
    }
    return OsQueryMsecCount();
}

// Changes only the duration and its default mark. The end time of a running timer stays as it is
// until the next Start or Restart.
EC_T_VOID CEcTimer::SetDuration(EC_T_DWORD dwDurationMsec)
{
    // Bit 31 is split off into a flag: 0x80000064 gives 100 ms with the default flag set, 0x64
    // gives 100 ms with it cleared.
    m_dwDurationMsec = dwDurationMsec & ~EC_TIMER_DEFAULT_TMO_MARK;
    if (dwDurationMsec & EC_TIMER_DEFAULT_TMO_MARK) {
        m_dwFlags |= EC_TIMER_FLAG_DEFAULT_TMO;
    } else {
        m_dwFlags &= ~EC_TIMER_FLAG_DEFAULT_TMO;
    }
}

EC_T_VOID CEcTimer::Start(EC_T_DWORD dwDurationMsec)
{
    Start(dwDurationMsec, EC_NULL);
}

EC_T_VOID CEcTimer::Start(EC_T_DWORD dwDurationMsec, EC_T_DWORD* pdwMsecCounter)
{
    SetDuration(dwDurationMsec);
    m_pdwMsecCounter = pdwMsecCounter;
    m_dwStartTime    = CurrentCount();
    m_dwTimeElapse   = m_dwStartTime + m_dwDurationMsec;
    // The 32-bit sum has wrapped when it is below the start: 0xFFFFFFF0 + 0x20 gives 0x10.
    // IsElapsed needs this flag to choose its comparison.
    if (m_dwTimeElapse < m_dwStartTime) {
        m_dwFlags |= EC_TIMER_FLAG_END_WRAPPED;
    } else {
        m_dwFlags &= ~EC_TIMER_FLAG_END_WRAPPED;
    }
    m_dwFlags &= ~EC_TIMER_FLAG_STOPPED;
    m_dwFlags |= EC_TIMER_FLAG_RUNNING;
}

EC_T_VOID CEcTimer::Stop()
{
    m_dwFlags &= ~EC_TIMER_FLAG_RUNNING;
    m_dwFlags |= EC_TIMER_FLAG_STOPPED;
}

EC_T_VOID CEcTimer::Restart()
{
    EC_T_DWORD dwDuration = m_dwDurationMsec;
    if (m_dwFlags & EC_TIMER_FLAG_DEFAULT_TMO) {
        // SetDuration clears the default flag when the mark is missing, so the mark is put back
        // before the duration passes through it again.
        dwDuration |= EC_TIMER_DEFAULT_TMO_MARK;
    }
    Start(dwDuration, m_pdwMsecCounter);
}

EC_T_BOOL CEcTimer::IsElapsed() const
{
    if (!(m_dwFlags & EC_TIMER_FLAG_RUNNING)) {
        return EC_FALSE;
    }
    EC_T_DWORD dwNow = CurrentCount();
    if (m_dwFlags & EC_TIMER_FLAG_END_WRAPPED) {
        // With start 0xFFFFFFF0 and end 0x10, the counts 0xFFFFFFF8 and 0x5 are still waiting,
        // while 0x10 up to 0xFFFFFFEF are elapsed.
        return ((dwNow < m_dwStartTime) && (dwNow >= m_dwTimeElapse)) ? EC_TRUE : EC_FALSE;
    }
    /* a count below the start has wrapped since the start; a duration of 0 is elapsed at once */
    return ((dwNow >= m_dwTimeElapse) || (dwNow < m_dwStartTime)) ? EC_TRUE : EC_FALSE;
}

EC_T_DWORD CEcTimer::GetRemainingTime() const
{
    if (IsElapsed()) {
        return 0;
    }
    // Unsigned subtraction also holds across the wrap: end 0x10 minus count 0xFFFFFFF8 gives 24
    // ms.
    return m_dwTimeElapse - CurrentCount();
}
