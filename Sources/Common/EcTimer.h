/*
 * Millisecond timeout on the OS millisecond count or on a counter the caller
 * keeps (the master's millisecond counter). Correct across the wrap of the
 * 32-bit count. A duration with bit 31 set marks a default timeout; bit 31
 * is not part of the duration.
 */
#ifndef EC_TIMER_H
#define EC_TIMER_H

#include "EcType.h"

#define EC_TIMER_FLAG_RUNNING      ((EC_T_DWORD)0x1)
#define EC_TIMER_FLAG_STOPPED      ((EC_T_DWORD)0x2)
#define EC_TIMER_FLAG_DEFAULT_TMO  ((EC_T_DWORD)0x4)
#define EC_TIMER_FLAG_END_WRAPPED  ((EC_T_DWORD)0x8)

#define EC_TIMER_DEFAULT_TMO_MARK  ((EC_T_DWORD)0x80000000)

class CEcTimer
{
public:
    CEcTimer();
    explicit CEcTimer(EC_T_DWORD dwDurationMsec);

    EC_T_VOID Start(EC_T_DWORD dwDurationMsec);
    EC_T_VOID Start(EC_T_DWORD dwDurationMsec, EC_T_DWORD* pdwMsecCounter);
    EC_T_VOID Stop();
    EC_T_VOID Restart();
    EC_T_VOID SetDuration(EC_T_DWORD dwDurationMsec);

    EC_T_BOOL IsStarted() const        { return (m_dwFlags & EC_TIMER_FLAG_RUNNING) ? EC_TRUE : EC_FALSE; }
    EC_T_BOOL IsStopped() const        { return (m_dwFlags & EC_TIMER_FLAG_STOPPED) ? EC_TRUE : EC_FALSE; }
    EC_T_BOOL IsDefaultTimeout() const { return (m_dwFlags & EC_TIMER_FLAG_DEFAULT_TMO) ? EC_TRUE : EC_FALSE; }
    EC_T_DWORD GetDuration() const     { return m_dwDurationMsec; }

    EC_T_BOOL  IsElapsed() const;
    EC_T_DWORD GetRemainingTime() const;

private:
    EC_T_DWORD CurrentCount() const;

    EC_T_DWORD  m_dwStartTime;
    EC_T_DWORD  m_dwDurationMsec;
    EC_T_DWORD  m_dwTimeElapse;
    EC_T_DWORD* m_pdwMsecCounter;
    EC_T_DWORD  m_dwFlags;
};

EC_TARGET_SIZE_ASSERT(CEcTimer, 20);

/* Log parameters of the timer module */
EC_T_VOID SetLogContextEcTimer(const EC_T_LOG_PARMS* pLogParms);

#endif /* EC_TIMER_H */
