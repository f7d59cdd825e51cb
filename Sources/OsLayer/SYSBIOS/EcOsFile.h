/*
 * Files of the OS layer, for the application's log files. The board has no
 * file system: there OsFopen fails and nothing is written. A platform with
 * files (the host) is built with EC_PLATFORM_FILE_SYSTEM and writes through
 * its own file functions.
 */
#ifndef EC_OS_FILE_H
#define EC_OS_FILE_H

#include "EcType.h"

/* NULL when the file cannot be opened (always on the board) */
EC_T_VOID* OsFopen(const EC_T_CHAR* szName, const EC_T_CHAR* szMode);
/* bytes written */
EC_T_INT   OsFwrite(const EC_T_VOID* pvData, EC_T_DWORD dwLen, EC_T_VOID* pvFile);
EC_T_INT   OsFclose(EC_T_VOID* pvFile);

#endif /* EC_OS_FILE_H */
