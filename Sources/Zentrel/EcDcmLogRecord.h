/*
 * The controller's last log record, written by the job task every cycle and
 * read by API threads without a lock. The writer makes a sequence count odd
 * while it stores the record's words and even again after; a reader copies
 * the words and keeps the copy only when the count was even and unchanged
 * around it, so it never sees a record half old and half new. Every word is
 * an atomic access (a word's store releases, its load acquires: a reader that
 * got a newer word sees the count changed), the writer never waits.
 */
#ifndef EC_DCMLOGRECORD_H
#define EC_DCMLOGRECORD_H

#include "EcType.h"

#include <atomic>

/* io-control 0x70004 output: the controller's last log record, packed */
typedef struct _EC_T_DCM_LOG
{
    EC_T_DWORD  dwMsecCounter;
    EC_T_INT    nCtlSetVal;
    EC_T_UINT64 qwBusTime;
    EC_T_INT    nCtlErrorNsec;
    EC_T_INT    nDrift;
    EC_T_DWORD  dwErrorCode;
    EC_T_BOOL   bDcmInSync;
    EC_T_BOOL   bDcInSync;
    EC_T_UINT64 qwDcStartTime;
    EC_T_INT    nSystemTimeDifference;
} __attribute__((packed)) EC_T_DCM_LOG;
EC_TARGET_SIZE_ASSERT(EC_T_DCM_LOG, 48);

class CEcDcmLogRecord
{
public:
    CEcDcmLogRecord();

    /* the job task's side: *pLog becomes the record */
    EC_T_VOID  Publish(const EC_T_DCM_LOG* pLog);
    /* a whole record into *pLog: 0; EC_E_BUSY when the writer kept changing it through every attempt */
    EC_T_DWORD Read(EC_T_DCM_LOG* pLog) const;

    CEcDcmLogRecord(const CEcDcmLogRecord&)            = delete;
    CEcDcmLogRecord& operator=(const CEcDcmLogRecord&) = delete;

private:
    static const EC_T_DWORD C_dwNumWords = sizeof(EC_T_DCM_LOG) / sizeof(EC_T_DWORD);

    std::atomic<EC_T_DWORD> m_dwSequence;
    std::atomic<EC_T_DWORD> m_adwWord[C_dwNumWords];
};

#endif /* EC_DCMLOGRECORD_H */
