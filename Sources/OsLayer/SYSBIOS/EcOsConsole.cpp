/*
 * OS layer console and logging: UART output with CR after each LF, the
 * runtime's system printf, the default log sink, the trace and assert hooks.
 */
#include "EcOs.h"

#include <stdio.h>

#include <ti/drv/uart/UART_stdio.h>
#include <xdc/runtime/Assert.h>
#include <xdc/runtime/System.h>

#define OS_UART_BUFFER_SIZE  256
#define OS_UART_FORMAT_LIMIT 255 /* at most 254 characters and the terminator */

EC_T_INT OsUartPutStringWithCR(const EC_T_CHAR* szString, EC_T_INT nMaxLength)
{
    EC_UNREFPARM(nMaxLength);
    EC_T_INT nCount = 0;
    for (; szString[nCount] != '\0'; nCount++) {
        UART_putc(szString[nCount]);
        if (szString[nCount] == '\n') {
            UART_putc('\r');
        }
    }
    return nCount;
}

EC_T_INT OsUartVprintf(const EC_T_CHAR* szFormat, va_list vaArgs)
{
    EC_T_CHAR szBuffer[OS_UART_BUFFER_SIZE];
    /* vsnprintf stands in for the runtime's integer-only formatter */
    int nLen = vsnprintf(szBuffer, OS_UART_FORMAT_LIMIT, szFormat, vaArgs);
    if (nLen < 0) {
        szBuffer[0] = '\0';
    }
    return OsUartPutStringWithCR(szBuffer, OS_UART_FORMAT_LIMIT);
}

EC_T_INT SysBiosVprintf(const EC_T_CHAR* szFormat, va_list vaArgs)
{
    va_list vaCopy;
    va_copy(vaCopy, vaArgs);
    System_printf_va(szFormat, vaCopy);
    va_end(vaCopy);
    return OsUartVprintf(szFormat, vaArgs);
}

EC_T_INT SysBiosVprintf(const EC_T_CHAR* szFormat, ...)
{
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    EC_T_INT nCount = SysBiosVprintf(szFormat, vaArgs);
    va_end(vaArgs);
    return nCount;
}

EC_T_INT SysBiosPrintf(const EC_T_CHAR* szFormat, ...)
{
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    SysBiosVprintf(szFormat, vaArgs);
    va_end(vaArgs);
    return 0;
}

EC_T_DWORD LogMsgOsPrintf(struct _EC_T_LOG_CONTEXT* pContext, EC_T_DWORD dwLogMsgSeverity, const EC_T_CHAR* szFormat,
                          ...)
{
    EC_UNREFPARM(pContext);
    EC_UNREFPARM(dwLogMsgSeverity);
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    SysBiosVprintf(szFormat, vaArgs);
    va_end(vaArgs);
    return 0;
}

EC_T_VOID OsTrcMsg(const EC_T_CHAR* szFormat, ...)
{
    /* trace output is not shown on this platform: nothing to format */
    EC_UNREFPARM(szFormat);
}

EC_T_VOID OsDbgAssertFunc(EC_T_BOOL bAssertCondition, const EC_T_CHAR* szFile, EC_T_DWORD dwLine)
{
    if (!bAssertCondition) {
        Assert_raise(0, szFile, (Int)dwLine, 0);
    }
}
