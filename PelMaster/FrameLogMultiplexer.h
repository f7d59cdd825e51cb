/*
 * Fan-out of the master's frame-log callback: one multiplexer per master
 * instance registers itself as that instance's frame logger and hands each
 * frame to every frame logger of its list, in the order they were added.
 */
#ifndef FRAME_LOG_MULTIPLEXER_H
#define FRAME_LOG_MULTIPLEXER_H

#include "EcApi.h"
#include "EcList.h"

#define FRAME_LOG_MAX_MASTERS 12
#define FRAME_LOG_NO_MASTER   ((EC_T_DWORD)0xFFFF) /* not enabled / not installed */

typedef struct _EC_T_FRAME_LOGGER_DESC
{
    EC_T_VOID*         pvContext;
    EC_T_PFLOGFRAME_CB pvLogFrameCallBack;

    bool operator==(const _EC_T_FRAME_LOGGER_DESC& oOther) const
    {
        return pvContext == oOther.pvContext && pvLogFrameCallBack == oOther.pvLogFrameCallBack;
    }
} EC_T_FRAME_LOGGER_DESC;

typedef CList<EC_T_FRAME_LOGGER_DESC, const EC_T_FRAME_LOGGER_DESC&> CLoggerDescList;

class CFrameLogMultiplexer
{
public:
    /* an id other than FRAME_LOG_NO_MASTER enables logging on that instance at once */
    explicit CFrameLogMultiplexer(EC_T_DWORD dwMasterId = FRAME_LOG_NO_MASTER);
    virtual ~CFrameLogMultiplexer();
    CFrameLogMultiplexer(const CFrameLogMultiplexer&) = delete;
    CFrameLogMultiplexer& operator=(const CFrameLogMultiplexer&) = delete;

    /* registers this multiplexer as the instance's frame logger; the id is
     * kept on success, FRAME_LOG_NO_MASTER on refusal, whose status is returned */
    EC_T_DWORD LogFrameEnable(EC_T_DWORD dwMasterId);
    EC_T_DWORD GetMasterId() const { return m_dwMasterId; }

    /* EC_E_NOMEMORY when no list node can be had */
    EC_T_DWORD AddFrameLogger(EC_T_VOID* pvContext, EC_T_PFLOGFRAME_CB pvLogFrameCallBack);
    /* the first entry of that pair; nothing when there is none */
    EC_T_VOID  RemoveFrameLogger(EC_T_VOID* pvContext, EC_T_PFLOGFRAME_CB pvLogFrameCallBack);

    /* every logger in list order, under the list lock: none is removed while it is called,
     * and none may add or remove loggers from inside its callback */
    EC_T_VOID FrameHandler(EC_T_DWORD dwLogFlags, EC_T_DWORD dwFrameSize, EC_T_BYTE* pbyFrame);
    static EC_T_VOID StaticFrameHandler(EC_T_VOID* pvContext, EC_T_DWORD dwLogFlags, EC_T_DWORD dwFrameSize,
                                        EC_T_BYTE* pbyFrame);

private:
    EC_T_DWORD      m_dwMasterId;
    EC_T_VOID*      m_pvLoggerListLock;
    CLoggerDescList m_LoggerList;
};

/* one multiplexer per master instance (index = instance id) */
extern CFrameLogMultiplexer G_aLogMultiplexer[FRAME_LOG_MAX_MASTERS];

#endif /* FRAME_LOG_MULTIPLEXER_H */
