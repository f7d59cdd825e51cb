/*
 * Logging through a layer's EC_T_LOG_PARMS: the callback is only called when
 * the message level is within the configured level.
 */
#ifndef EC_LOG_H
#define EC_LOG_H

#include "EcType.h"

#define EC_LOG_ENABLED(pLogParms, level) \
    (((pLogParms) != EC_NULL) && ((pLogParms)->pfLogMsg != EC_NULL) && ((pLogParms)->dwLogLevel >= (EC_T_DWORD)(level)))

#define EC_LOGMSG(pLogParms, level, ...)                                                     \
    do {                                                                                     \
        const EC_T_LOG_PARMS* pLogParmsTmp__ = (pLogParms);                                  \
        if (EC_LOG_ENABLED(pLogParmsTmp__, level)) {                                         \
            pLogParmsTmp__->pfLogMsg(pLogParmsTmp__->pLogContext, (EC_T_DWORD)(level), __VA_ARGS__); \
        }                                                                                    \
    } while (0)

#endif /* EC_LOG_H */
