/*
 * The application's notification handler: turns the master's notifications
 * into log messages, limits the rate of repeated error messages, tracks
 * whether all slaves are operational, and queues the events that need API
 * calls (bus mismatches, raw command results, segmented FoE transfers) for
 * the main task, which works them off with ProcessNotificationJobs.
 *
 * ecatNotify runs on the notifying thread (mostly the job task) and never
 * blocks; the job queue is a lock-free ring with one producer (ecatNotify)
 * and one consumer (ProcessNotificationJobs).
 */
#ifndef EM_NOTIFICATION_H
#define EM_NOTIFICATION_H

#include <atomic>

#include "EcApi.h"

#define EM_NOTIFY_NUM_ERROR_COUNTERS 42   /* indexed by the low 16 bits of an error code */
#define EM_NOTIFY_NUM_JOBS           20   /* one slot stays free: 19 jobs fit */
#define EM_NOTIFY_JOB_DATA_SIZE      1540
#define EM_NOTIFY_CLEAR_ERRORS_MS    5000 /* rate-limited messages: at most one per window */

typedef struct _T_SLAVEJOBS
{
    EC_T_DWORD dwCode; /* the notification that queued the job */
    EC_T_BYTE  JobData[EM_NOTIFY_JOB_DATA_SIZE];
} T_SLAVEJOBS;
EC_TARGET_SIZE_ASSERT(T_SLAVEJOBS, 1544);

typedef struct _T_SLAVEJOBQUEUE
{
    T_SLAVEJOBS               Jobs[EM_NOTIFY_NUM_JOBS];
    std::atomic<T_SLAVEJOBS*> pWrite; /* moved by the producer only */
    std::atomic<T_SLAVEJOBS*> pRead;  /* moved by the consumer only */
} T_SLAVEJOBQUEUE;

class CEmNotification
{
public:
    CEmNotification(EC_T_DWORD dwMasterInstance, EC_T_BOOL bRasClient);
    CEmNotification(const CEmNotification&) = delete;
    CEmNotification& operator=(const CEmNotification&) = delete;

    EC_T_VOID       SetClientID(EC_T_DWORD dwClientID) { m_dwClientID = dwClientID; }
    EC_T_DWORD      GetClientID() const { return m_dwClientID; }
    EC_T_DWORD      MasterInstanceId() const { return m_dwMasterInstance; }
    EC_T_LOG_PARMS* GetLogParms() const;
    EC_T_VOID       ResetErrorCounters();
    EC_T_BOOL       AllDevsOperational() const { return m_bAllDevsOperational; }
    EC_T_BOOL       DidIssueBlock() const { return m_bDidIssueBlock; }

    /* handles one notification; always 0 */
    EC_T_DWORD        ecatNotify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms);
    /* callback form: the caller data is the handler; 0x9811000B without parameters or caller data */
    static EC_T_DWORD NotifyWrapper(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms);

    /* dwSize bytes of pbySrc under dwCode, through the scratch job; EC_FALSE when full or too long */
    EC_T_BOOL EnqueueJob(T_SLAVEJOBS* pJob, EC_T_DWORD dwCode, const EC_T_VOID* pbySrc, EC_T_DWORD dwSize);
    EC_T_BOOL DequeueJob(T_SLAVEJOBS* pJob);
    /* works off the queue (main task); EC_TRUE when at least one job was acted on */
    EC_T_BOOL ProcessNotificationJobs();

    /* name of the state in an AL status word, with " ERROR" when its error bit is set */
    static const EC_T_CHAR* ecatSlaveStateText(EC_T_WORD wAlStatus);

private:
    EC_T_BOOL CountRateLimited(EC_T_DWORD dwCode);
    EC_T_VOID ClearErrorCountersWhenDue();
    EC_T_BOOL NotifyState(EC_T_DWORD dwCode, const EC_T_NOTIFYPARMS* pParms);
    EC_T_BOOL NotifyError(EC_T_DWORD dwCode, const EC_T_NOTIFYPARMS* pParms);
    EC_T_BOOL NotifySlaveError(EC_T_DWORD dwCode, const EC_T_NOTIFYPARMS* pParms);
    EC_T_BOOL NotifyCollective(EC_T_DWORD dwCode, const EC_T_NOTIFYPARMS* pParms);
    EC_T_VOID NotifyFrameResponseError(const EC_T_ERROR_NOTIFICATION_DESC* pErr);
    EC_T_VOID NotifyMbxTfer(EC_T_MBXTFER* pMbxTfer);
    EC_T_VOID QueueJob(EC_T_DWORD dwCode, const EC_T_VOID* pvSrc, EC_T_DWORD dwSize);
    EC_T_VOID QueueRawCmdResult(const EC_T_RAWCMDRESPONSE_NTFY_DESC* pRaw);
    EC_T_VOID ProcessMismatchJob(EC_T_DWORD dwCode, const EC_T_SB_MISMATCH_DESC& oMismatch);
    EC_T_BOOL ProcessFoeSegmentJob(EC_T_MBXTFER* pMbxTfer);

    EC_T_DWORD              m_dwMasterInstance;
    std::atomic<EC_T_DWORD> m_adwErrorCounter[EM_NOTIFY_NUM_ERROR_COUNTERS];
    T_SLAVEJOBQUEUE         m_oSlaveJobQueue;
    std::atomic<EC_T_BOOL>  m_bAllDevsOperational;
    std::atomic<EC_T_DWORD> m_dwClientID; /* 0xFFFFFFFF: none registered */
    EC_T_BOOL               m_bRasClient; /* a remote-access client: never here */
    std::atomic<EC_T_BOOL>  m_bDidIssueBlock; /* a port was blocked behind an unexpected slave */
};

#endif /* EM_NOTIFICATION_H */
