/* Configuration document that lies in memory. */
#ifndef EC_MEMSTORE_H
#define EC_MEMSTORE_H

#include "EcDataStore.h"

class CEcMemStore : public IECDataStore
{
public:
    explicit CEcMemStore(EC_PT_CONFIGPARM_DESC pConfig) : m_pConfig(pConfig), m_pbyCur(EC_NULL) {}
    ~CEcMemStore() override {}

    EC_T_BOOL  Open() override;
    /* copies what is left up to dwLen and zero-fills the rest of the request */
    EC_T_DWORD ReadData(EC_T_VOID* pvDst, EC_T_DWORD dwLen) override;
    EC_T_INT   Error() override { return 0; }
    EC_T_BOOL  EndOfData() override;
    EC_T_DWORD Close() override { m_pbyCur = EC_NULL; return 0; }
    EC_T_DWORD GetThisSize() override { return sizeof(*this); }

private:
    EC_T_DWORD BytesLeft() const;

    EC_PT_CONFIGPARM_DESC m_pConfig;
    const EC_T_BYTE*      m_pbyCur;
};

#endif /* EC_MEMSTORE_H */
