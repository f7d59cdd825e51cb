/*
 * A run record whose log parameters collect every message the application
 * writes through them, formatted, with its level.
 */
#ifndef APP_LOG_CAPTURE_H
#define APP_LOG_CAPTURE_H

#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "DemoThreadParam.h"

/* Routes printf-style log calls back into the object: the constructor stores its own address as
   the log context, and the static callback casts it back to append to the list, so the object must
   stay in place while oParm is in use. */
struct AppLogCapture
{
    struct Line
    {
        EC_T_DWORD  dwLevel;
        std::string oText;
    };

    explicit AppLogCapture(EC_T_DWORD dwLogLevel = EC_LOG_LEVEL_VERBOSE)
    {
        oParm.dwMasterID           = 0;
        /* Only handed on: Log itself keeps messages of every level. */
        oParm.LogParms.dwLogLevel  = dwLogLevel;
        oParm.LogParms.pfLogMsg    = &AppLogCapture::Log;
        oParm.LogParms.pLogContext = reinterpret_cast<struct _EC_T_LOG_CONTEXT*>(this);
    }

    /* everything written, in order */
    std::string Text() const
    {
        std::string oAll;
        for (const Line& oLine : aLines) {
            /* No separator is added; line breaks come only from the messages themselves. */
            oAll += oLine.oText;
        }
        return oAll;
    }
    void Clear() { aLines.clear(); }

    static EC_T_DWORD Log(struct _EC_T_LOG_CONTEXT* pContext, EC_T_DWORD dwLevel, const EC_T_CHAR* szFormat, ...)
    {
        char    achText[8192];
        va_list vaArgs;
        va_start(vaArgs, szFormat);
        /* Text beyond 8191 characters is cut, still null-terminated. */
        vsnprintf(achText, sizeof(achText), szFormat, vaArgs);
        va_end(vaArgs);
        reinterpret_cast<AppLogCapture*>(pContext)->aLines.push_back({dwLevel, achText});
        return 0;
    }

    T_DEMO_THREAD_PARAM oParm{};
    std::vector<Line>   aLines;
};

#endif /* APP_LOG_CAPTURE_H */
