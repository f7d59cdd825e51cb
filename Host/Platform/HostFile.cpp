/* The platform's files on the host: the C library's. */
#include "PlatformFile.h"

#include <cstdio>

// Maps the platform's file calls onto C library streams, with the stream pointer as the opaque
// handle that open returns and the other calls cast back. A null handle is accepted throughout:
// transfers give 0 bytes, the error state is 0, end of file is 1 and close succeeds.
void* PlatformFileOpen(const char* szName, const char* szMode)
{
    return (szName == nullptr || szMode == nullptr) ? nullptr : std::fopen(szName, szMode);
}

int PlatformFileRead(void* pvFile, void* pvDst, int nLen)
{
    if (pvFile == nullptr || pvDst == nullptr || nLen <= 0) {
        return 0;
    }
    return int(std::fread(pvDst, 1, size_t(nLen), static_cast<std::FILE*>(pvFile)));
}

int PlatformFileWrite(void* pvFile, const void* pvSrc, int nLen)
{
    if (pvFile == nullptr || pvSrc == nullptr || nLen <= 0) {
        return 0;
    }
    std::FILE* pFile    = static_cast<std::FILE*>(pvFile);
    const size_t nWritten = std::fwrite(pvSrc, 1, size_t(nLen), pFile);
    // Each write is pushed out of the stream's buffer at once instead of waiting for the close.
    std::fflush(pFile);
    return int(nWritten);
}

int PlatformFileError(void* pvFile)
{
    return pvFile == nullptr ? 0 : std::ferror(static_cast<std::FILE*>(pvFile));
}

int PlatformFileEof(void* pvFile)
{
    return pvFile == nullptr ? 1 : std::feof(static_cast<std::FILE*>(pvFile));
}

int PlatformFileClose(void* pvFile)
{
    return (pvFile == nullptr || std::fclose(static_cast<std::FILE*>(pvFile)) == 0) ? 0 : -1;
}
