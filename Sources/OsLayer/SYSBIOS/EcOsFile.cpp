/*
 * Forwards open, write and close to the platform's own file functions when EC_PLATFORM_FILE_SYSTEM
 * is defined; otherwise stubs take their place that yield a null handle and zero results.
 */
#include "EcOsFile.h"

#ifdef EC_PLATFORM_FILE_SYSTEM
#include <PlatformFile.h>

EC_T_VOID* OsFopen(const EC_T_CHAR* szName, const EC_T_CHAR* szMode)
{
    return PlatformFileOpen(szName, szMode);
}

EC_T_INT OsFwrite(const EC_T_VOID* pvData, EC_T_DWORD dwLen, EC_T_VOID* pvFile)
{
    // The length becomes signed here: 0x80000000 would turn negative, so it is cut to 0x7FFFFFFF.
    return PlatformFileWrite(pvFile, pvData, (dwLen > 0x7FFFFFFFu) ? 0x7FFFFFFF : (EC_T_INT)dwLen);
}

EC_T_INT OsFclose(EC_T_VOID* pvFile)
{
    return PlatformFileClose(pvFile);
}

#else
/* the board has no file system */

EC_T_VOID* OsFopen(const EC_T_CHAR* szName, const EC_T_CHAR* szMode)
{
    EC_UNREFPARM(szName);
    EC_UNREFPARM(szMode);
    return EC_NULL;
}

EC_T_INT OsFwrite(const EC_T_VOID* pvData, EC_T_DWORD dwLen, EC_T_VOID* pvFile)
{
    EC_UNREFPARM(pvData);
    EC_UNREFPARM(dwLen);
    EC_UNREFPARM(pvFile);
    return 0;
}

EC_T_INT OsFclose(EC_T_VOID* pvFile)
{
    EC_UNREFPARM(pvFile);
    return 0;
}
#endif
