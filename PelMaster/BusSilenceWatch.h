/*
 * Whether the bus answers, as the job task sees each cycle: the cyclic frames
 * sent in the cycle before all came back, some of them did not, or the link
 * is down. Frames missing in every such cycle for a second make the bus
 * silent (a late frame or a short outage does not): that is said once, and
 * once more when a whole cycle comes back. Meanwhile the job task holds its
 * per-cycle frame-loss messages back.
 */
#ifndef BUS_SILENCE_WATCH_H
#define BUS_SILENCE_WATCH_H

#include "EcLog.h"
#include "EcType.h"

/* frames missing in every cycle for this long: the bus does not answer */
#define BUS_SILENT_AFTER_MSEC 1000

class CBusSilenceWatch
{
public:
    /* a cycle whose frames came back whole */
    EC_T_VOID Answered(EC_T_LOG_PARMS* pLogParms);
    /* a cycle with frames missing or the link down, at dwNowMs */
    EC_T_VOID Missing(EC_T_LOG_PARMS* pLogParms, EC_T_DWORD dwNowMs);
    EC_T_BOOL IsSilent() const { return m_bSilent; }

private:
    EC_T_BOOL  m_bMissing = EC_FALSE; /* since m_dwMissingSinceMs, in every cycle */
    EC_T_DWORD m_dwMissingSinceMs = 0;
    EC_T_BOOL  m_bSilent = EC_FALSE;
};

#endif /* BUS_SILENCE_WATCH_H */
