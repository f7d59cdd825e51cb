/*
 * The platform's files, on a platform that has a file system: the host's. The
 * board has none, so its build does not define EC_PLATFORM_FILE_SYSTEM and
 * the OS layer keeps its configuration-file stubs there; the host build
 * defines it for the OS layer, which then reads through these functions.
 *
 * A file is opened as it is named: nothing else is derived from the name.
 */
#ifndef PLATFORM_FILE_H
#define PLATFORM_FILE_H

/* The file opened with the C library's mode (e.g. "rb", "w"); NULL when it
 * cannot be opened (or szName or szMode is NULL). */
void* PlatformFileOpen(const char* szName, const char* szMode);
/* Up to nLen bytes into pvDst; the count read (0 at the end, after an error,
 * or for a NULL handle, destination or a length below 1). */
int PlatformFileRead(void* pvFile, void* pvDst, int nLen);
/* Writes nLen bytes and flushes them; the count written (0 for a NULL
 * handle or source or a length below 1). */
int PlatformFileWrite(void* pvFile, const void* pvSrc, int nLen);
/* Non-zero once a read or write failed. */
int PlatformFileError(void* pvFile);
/* Non-zero once a read reached the end (and for a NULL handle). */
int PlatformFileEof(void* pvFile);
/* 0, or -1 when closing failed; a NULL handle is ignored. */
int PlatformFileClose(void* pvFile);

#endif /* PLATFORM_FILE_H */
