/*
 * Serves a configuration held in memory through a cursor: opening puts it at the first byte, each
 * read copies from it, moves it on and feeds the checksum, and the end is reached when no bytes
 * are left.
 */
#include "EcMemStore.h"

#include <string.h>

EC_T_BOOL CEcMemStore::Open()
{
    m_pbyCur = m_pConfig->pbyData;
    return m_pbyCur != EC_NULL;
}

EC_T_DWORD CEcMemStore::BytesLeft() const
{
    return m_pConfig->dwLen - (EC_T_DWORD)(m_pbyCur - m_pConfig->pbyData);
}

EC_T_DWORD CEcMemStore::ReadData(EC_T_VOID* pvDst, EC_T_DWORD dwLen)
{
    if (m_pbyCur == EC_NULL) {
        return 0;
    }
    EC_T_DWORD dwCopy = EC_MIN(dwLen, BytesLeft());
    memcpy(pvDst, m_pbyCur, dwCopy);
    memset((EC_T_BYTE*)pvDst + dwCopy, 0, dwLen - dwCopy);
    m_pbyCur += dwCopy;
    if (IsUncheckedType(m_pConfig->eCnfType)) {
        // An unchecked type keeps the sum at 0 instead of adding up what was read.
        m_oCrc32.SetSum(0);
    } else {
        m_oCrc32.AddData((const EC_T_BYTE*)pvDst, dwCopy);
    }
    return dwCopy;
}

EC_T_BOOL CEcMemStore::EndOfData()
{
    return (m_pbyCur == EC_NULL) || (BytesLeft() == 0);
}
