/*
 * Reads a configuration document from the file named by the descriptor's pbyData, adding what it
 * reads to a running checksum; before Open succeeds, reads give 0 bytes and EndOfData is true.
 */
#include "EcFileStore.h"

#include "EcError.h"
#include "EcOs.h"

CEcFileStore::~CEcFileStore()
{
    if (m_hFile != EC_NULL) {
        Close();
    }
}

EC_T_BOOL CEcFileStore::Open()
{
    m_hFile = OsCfgFileOpen((const EC_T_CHAR*)m_pConfig->pbyData);
    return m_hFile != EC_NULL;
}

EC_T_DWORD CEcFileStore::ReadData(EC_T_VOID* pvDst, EC_T_DWORD dwLen)
{
    if (m_hFile == EC_NULL) {
        return 0;
    }
    EC_T_INT nRead = OsCfgFileRead(m_hFile, pvDst, (EC_T_INT)dwLen);
    if (nRead <= 0) {
        return 0;
    }
    if (!IsUncheckedType(m_pConfig->eCnfType)) {
        // Sums only the nRead bytes received, since a short read leaves the rest of pvDst
        // unfilled.
        m_oCrc32.AddData((const EC_T_BYTE*)pvDst, (EC_T_DWORD)nRead);
    }
    return (EC_T_DWORD)nRead;
}

EC_T_INT CEcFileStore::Error()
{
    return (m_hFile == EC_NULL) ? -1 : OsCfgFileError(m_hFile);
}

EC_T_BOOL CEcFileStore::EndOfData()
{
    return (m_hFile == EC_NULL) ? EC_TRUE : OsCfgFileEof(m_hFile);
}

EC_T_DWORD CEcFileStore::Close()
{
    if (m_hFile == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    EC_T_INT nRes = OsCfgFileClose(m_hFile);
    // Cleared even if closing failed, so the destructor does not close the handle twice.
    m_hFile = EC_NULL;
    return (EC_T_DWORD)nRes;
}
