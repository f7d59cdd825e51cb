/*
 * Files of the OS layer, for the application's log files. The target has no
 * file system: until a platform registers its file functions, OsFopen fails
 * and nothing is written.
 */
#ifndef EC_OS_FILE_H
#define EC_OS_FILE_H

#include "EcType.h"

typedef struct _EC_T_OS_FILE_OPS
{
    EC_T_VOID* (*pfOpen)(const EC_T_CHAR* szName, const EC_T_CHAR* szMode);
    EC_T_INT   (*pfWrite)(const EC_T_VOID* pvData, EC_T_DWORD dwLen, EC_T_VOID* pvFile); /* bytes written */
    EC_T_INT   (*pfClose)(EC_T_VOID* pvFile);
} EC_T_OS_FILE_OPS;

/* pOps must outlive its use; EC_NULL takes them back */
EC_T_VOID  OsSetFileOps(const EC_T_OS_FILE_OPS* pOps);
EC_T_VOID* OsFopen(const EC_T_CHAR* szName, const EC_T_CHAR* szMode);
EC_T_INT   OsFwrite(const EC_T_VOID* pvData, EC_T_DWORD dwLen, EC_T_VOID* pvFile);
EC_T_INT   OsFclose(EC_T_VOID* pvFile);

#endif /* EC_OS_FILE_H */
