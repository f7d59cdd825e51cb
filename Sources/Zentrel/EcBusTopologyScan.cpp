/*
 * The scan-run machine: it takes one request at a time and works it off as
 * a run, ending every run through the final handling (the request's timer
 * stopped, the result kept, the machine idle again).
 *
 * Built so far: taking requests (a cancelled request that never started is
 * dropped here and finished with 0x98110004), the state loop with its time
 * limit and logging, the start, final, error, idle and parking states. The
 * states of the run itself come with the scan; until then a run that reaches
 * one of them ends with 0x98110001.
 */
#include "EcBusTopology.h"

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

EC_T_VOID CEcBusTopology::BTStateMachine()
{
    if (m_eCurState == m_eReqState) {
        if (m_pCurRequest != EC_NULL) {
            m_pCurRequest->oTimeout.Stop();
            m_pCurRequest = EC_NULL;
            return;
        }
        if (m_pRequest == EC_NULL) {
            return;
        }
        if (m_pRequest->bCancelRequest) {
            /* cancelled before it started: its holder's wait ends with the cancel, and the slot of waiting
             * requests is free again for the next request */
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTStateMachine: Cancel request %s in %s\n",
                      ESTATESText(m_pRequest->eState), ESTATESText(m_eCurState));
            m_pRequest->oTimeout.Stop();
            m_pRequest   = EC_NULL;
            m_dwBTResult = EC_E_CANCEL;
            return;
        }
        m_pCurRequest = m_pRequest;
        m_pRequest    = EC_NULL;
        m_eCurState   = ecbtsm_start;
        m_eReqState   = m_pCurRequest->eState;
    }

    EC_T_BOOL bContinue = EC_TRUE;
    while (bContinue) {
        if ((m_pCurRequest == EC_NULL) && (m_eCurState != m_eReqState) && (m_eCurState != ecbtsm_idle)) {
            m_eCurState = ecbtsm_stuck;
            m_eReqState = ecbtsm_stuck;
            break;
        }
        ECBTSM_T_ESTATES eOldState = m_eCurState;
        switch (m_eCurState) {
        case ecbtsm_start:
            m_dwBTResult       = EC_E_BUSY;
            m_dwEcatCmdPending = 0;
            m_eCurState        = ecbtsm_restart;
            break;

        case ecbtsm_busscan_automatic:
        case ecbtsm_busscan_manual:
        case ecbtsm_busscan_accepttopo:
        case ecbtsm_dlstatus_ist:
        case ecbtsm_alstatusrefresh:
            if (m_dwBTResult == EC_E_BUSY) {
                m_dwBTResult = EC_E_NOERROR;
            }
            /* the final handling */
            [[fallthrough]];
        case ecbtsm_error:
            if (m_pCurRequest != EC_NULL) {
                m_pCurRequest->oTimeout.Stop();
                m_pCurRequest = EC_NULL;
            }
            m_eCurState = ecbtsm_idle;
            m_eReqState = ecbtsm_idle;
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTStateMachine %s->%s (%s, 0x%08X)\n", ESTATESText(eOldState),
                      ESTATESText(ecbtsm_idle), ESTATESText(ecbtsm_idle), (unsigned)m_dwBTResult);
            return;

        case ecbtsm_stuck:
            bContinue = (m_eCurSubState == m_eReqSubState) ? EC_TRUE : EC_FALSE;
            if (bContinue) {
                m_eCurState = ecbtsm_idle;
            }
            break;

        case ecbtsm_idle:
            m_eCurState = ecbtsm_stuck;
            bContinue   = EC_FALSE;
            break;

        default:
            /* the run's own states come with the scan */
            m_dwBTResult = EC_E_NOTSUPPORTED;
            m_eCurState  = ecbtsm_error;
            break;
        }

        if ((m_pCurRequest != EC_NULL) && m_pCurRequest->oTimeout.IsElapsed()) {
            m_pCurRequest->oTimeout.Stop();
            m_dwBTResult   = EC_E_TIMEOUT;
            m_eReqSubState = ecbtsms_timeout;
            m_eReqEEPState = ecbtsme_timeout;
        }
        if (eOldState != m_eCurState) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTStateMachine %s->%s (%s, 0x%08X)\n", ESTATESText(eOldState),
                      ESTATESText(m_eCurState), ESTATESText(m_eReqState), (unsigned)m_dwBTResult);
        }
    }
}
