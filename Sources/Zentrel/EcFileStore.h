/* Configuration document read from a file through the OS layer. */
#ifndef EC_FILESTORE_H
#define EC_FILESTORE_H

#include "EcDataStore.h"

class CEcFileStore : public IECDataStore
{
public:
    explicit CEcFileStore(EC_PT_CONFIGPARM_DESC pConfig) : m_pConfig(pConfig), m_hFile(EC_NULL) {}
    ~CEcFileStore() override;

    EC_T_BOOL  Open() override;
    EC_T_DWORD ReadData(EC_T_VOID* pvDst, EC_T_DWORD dwLen) override;
    EC_T_INT   Error() override;
    EC_T_BOOL  EndOfData() override;
    EC_T_DWORD Close() override;
    EC_T_DWORD GetThisSize() override { return sizeof(*this); }

private:
    /* Only the pointer is kept, and Open and ReadData go through it, so the descriptor must
       outlive the store. */
    EC_PT_CONFIGPARM_DESC m_pConfig;
    /* Null while no file is open; the destructor closes only a non-null handle. */
    EC_T_VOID*            m_hFile;
};

#endif /* EC_FILESTORE_H */
