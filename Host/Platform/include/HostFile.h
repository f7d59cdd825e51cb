/*
 * The host's files for the firmware: the host has a file system, so the
 * platform hands the OS layer these functions (OsSetFileOps) where files are
 * to be written. Plain C types: the platform knows nothing of the firmware.
 */
#ifndef HOST_FILE_H
#define HOST_FILE_H

/* NULL when the file cannot be opened */
void* HostFileOpen(const char* szName, const char* szMode);
/* bytes written */
int   HostFileWrite(const void* pvData, unsigned int uLen, void* pvFile);
int   HostFileClose(void* pvFile);

#endif /* HOST_FILE_H */
