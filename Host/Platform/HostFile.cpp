#include "HostFile.h"

#include <cstdio>

void* HostFileOpen(const char* szName, const char* szMode)
{
    return std::fopen(szName, szMode);
}

int HostFileWrite(const void* pvData, unsigned int uLen, void* pvFile)
{
    FILE* pFile = static_cast<FILE*>(pvFile);
    const size_t nWritten = std::fwrite(pvData, 1, uLen, pFile);
    std::fflush(pFile);
    return static_cast<int>(nWritten);
}

int HostFileClose(void* pvFile)
{
    return std::fclose(static_cast<FILE*>(pvFile));
}
