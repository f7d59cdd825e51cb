#include "EcOsFile.h"

#include <atomic>

namespace {

/* set once by the platform before the firmware writes files, read by the log task */
std::atomic<const EC_T_OS_FILE_OPS*> s_pFileOps{EC_NULL};

} // namespace

EC_T_VOID OsSetFileOps(const EC_T_OS_FILE_OPS* pOps)
{
    s_pFileOps = pOps;
}

EC_T_VOID* OsFopen(const EC_T_CHAR* szName, const EC_T_CHAR* szMode)
{
    const EC_T_OS_FILE_OPS* pOps = s_pFileOps;
    return (pOps != EC_NULL && szName != EC_NULL && szMode != EC_NULL) ? pOps->pfOpen(szName, szMode) : EC_NULL;
}

EC_T_INT OsFwrite(const EC_T_VOID* pvData, EC_T_DWORD dwLen, EC_T_VOID* pvFile)
{
    const EC_T_OS_FILE_OPS* pOps = s_pFileOps;
    return (pOps != EC_NULL && pvFile != EC_NULL) ? pOps->pfWrite(pvData, dwLen, pvFile) : 0;
}

EC_T_INT OsFclose(EC_T_VOID* pvFile)
{
    const EC_T_OS_FILE_OPS* pOps = s_pFileOps;
    return (pOps != EC_NULL && pvFile != EC_NULL) ? pOps->pfClose(pvFile) : 0;
}
