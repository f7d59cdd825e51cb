/*
 * Data source of the ENI reader: delivers the document in pieces and keeps a
 * running CRC-32 over the bytes delivered.
 */
#ifndef EC_DATASTORE_H
#define EC_DATASTORE_H

#include "EcConfigTypes.h"
#include "EcCrc32.h"

class IECDataStore
{
public:
    IECDataStore() : m_pConfig(EC_NULL) {}
    virtual ~IECDataStore() {}

    virtual EC_T_BOOL  Open() = 0;
    /* bytes delivered into pvDst (at most dwLen) */
    virtual EC_T_DWORD ReadData(EC_T_VOID* pvDst, EC_T_DWORD dwLen) = 0;
    virtual EC_T_INT   Error() = 0;
    virtual EC_T_BOOL  EndOfData() = 0;
    virtual EC_T_DWORD Close() = 0;
    virtual EC_T_DWORD ChkSum() { return m_oCrc32.GetSum(); }
    virtual EC_T_DWORD GetThisSize() = 0;

protected:
    /* types read whose checksum is not kept */
    static EC_T_BOOL IsUncheckedType(EC_T_CNF_TYPE eType)
    {
        return (eType == eCnfType_Datadiag) || (eType == eCnfType_GenPreopENI);
    }

    CEcCRC32              m_oCrc32;
    EC_PT_CONFIGPARM_DESC m_pConfig;
};

#endif /* EC_DATASTORE_H */
