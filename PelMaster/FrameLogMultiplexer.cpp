/*
 * Passes each logged frame of a master instance on to a list of registered callbacks.
 * LogFrameEnable hooks StaticFrameHandler into the master with this object as its context, and the
 * master's call comes back through it to FrameHandler, which walks the list. Adding, removing and
 * walking take the same lock, so the list cannot change during a walk.
 */
#include "FrameLogMultiplexer.h"

#include "EcOs.h"
#include "EcOsLockGuard.h"

CFrameLogMultiplexer G_aLogMultiplexer[FRAME_LOG_MAX_MASTERS];

// The lock is created with or without an id, since loggers can be added before logging is enabled.
CFrameLogMultiplexer::CFrameLogMultiplexer(EC_T_DWORD dwMasterId)
    : m_dwMasterId(FRAME_LOG_NO_MASTER), m_pvLoggerListLock(OsCreateLock())
{
    if (dwMasterId != FRAME_LOG_NO_MASTER) {
        LogFrameEnable(dwMasterId);
    }
}

CFrameLogMultiplexer::~CFrameLogMultiplexer()
{
    // Unhooked before the lock is deleted, because FrameHandler takes that lock for each frame.
    if (m_dwMasterId != FRAME_LOG_NO_MASTER) {
        ztLogFrameDisable(m_dwMasterId);
    }
    if (m_pvLoggerListLock != EC_NULL) {
        OsDeleteLock(m_pvLoggerListLock);
    }
}

EC_T_DWORD CFrameLogMultiplexer::LogFrameEnable(EC_T_DWORD dwMasterId)
{
    const EC_T_DWORD dwRes = ztLogFrameEnable(dwMasterId, StaticFrameHandler, this);
    m_dwMasterId = (dwRes == EC_E_NOERROR) ? dwMasterId : FRAME_LOG_NO_MASTER;
    return dwRes;
}

EC_T_DWORD CFrameLogMultiplexer::AddFrameLogger(EC_T_VOID* pvContext, EC_T_PFLOGFRAME_CB pvLogFrameCallBack)
{
    CEcOsLockGuard oGuard(m_pvLoggerListLock);
    const EC_T_FRAME_LOGGER_DESC oDesc = {pvContext, pvLogFrameCallBack};
    return (m_LoggerList.AddTail(oDesc) != EC_NULL) ? EC_E_NOERROR : EC_E_NOMEMORY;
}

EC_T_VOID CFrameLogMultiplexer::RemoveFrameLogger(EC_T_VOID* pvContext, EC_T_PFLOGFRAME_CB pvLogFrameCallBack)
{
    CEcOsLockGuard oGuard(m_pvLoggerListLock);
    const EC_T_FRAME_LOGGER_DESC oDesc = {pvContext, pvLogFrameCallBack};
    m_LoggerList.FindAndDelete(oDesc);
}

EC_T_VOID CFrameLogMultiplexer::FrameHandler(EC_T_DWORD dwLogFlags, EC_T_DWORD dwFrameSize, EC_T_BYTE* pbyFrame)
{
    CEcOsLockGuard oGuard(m_pvLoggerListLock);
    for (CLoggerDescList::CNode* pNode = m_LoggerList.GetFirstNode(); pNode != EC_NULL;) {
        // GetNext moves pNode on while returning the entry, so the loop header has no step of its
        // own.
        const EC_T_FRAME_LOGGER_DESC& oDesc = m_LoggerList.GetNext(pNode);
        oDesc.pvLogFrameCallBack(oDesc.pvContext, dwLogFlags, dwFrameSize, pbyFrame);
    }
}

EC_T_VOID CFrameLogMultiplexer::StaticFrameHandler(EC_T_VOID* pvContext, EC_T_DWORD dwLogFlags,
                                                   EC_T_DWORD dwFrameSize, EC_T_BYTE* pbyFrame)
{
    ((CFrameLogMultiplexer*)pvContext)->FrameHandler(dwLogFlags, dwFrameSize, pbyFrame);
}
