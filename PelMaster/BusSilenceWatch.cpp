/*
 * Turns per-cycle reports into one error and one recovery message, timing an unbroken run of
 * missing cycles from its first.
 */
#include "BusSilenceWatch.h"

EC_T_VOID CBusSilenceWatch::Answered(EC_T_LOG_PARMS* pLogParms)
{
    if (m_bSilent) {
        EC_LOGMSG(pLogParms, EC_LOG_LEVEL_INFO, "The bus answers again\n");
    }
    m_bMissing = EC_FALSE;
    m_bSilent  = EC_FALSE;
}

EC_T_VOID CBusSilenceWatch::Missing(EC_T_LOG_PARMS* pLogParms, EC_T_DWORD dwNowMs)
{
    if (!m_bMissing) {
        m_bMissing         = EC_TRUE;
        m_dwMissingSinceMs = dwNowMs;
    }
    // The unsigned difference survives a clock wrap: from 0xFFFFFF00 to 0x000002E8 is 1000 ms.
    if (!m_bSilent && (dwNowMs - m_dwMissingSinceMs >= BUS_SILENT_AFTER_MSEC)) {
        m_bSilent = EC_TRUE;
        EC_LOGMSG(pLogParms, EC_LOG_LEVEL_ERROR,
                  "The bus does not answer: cyclic frames missing in every cycle for %u ms; the run waits for it\n",
                  (unsigned)BUS_SILENT_AFTER_MSEC);
    }
}
