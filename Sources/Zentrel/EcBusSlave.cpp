#include "EcBusSlave.h"

#include "EcSlave.h"

CEcBusSlave::CEcBusSlave()
    : m_pNext(EC_NULL),
      m_pPrev(EC_NULL),
      m_dwBusIndex(0),
      m_wStationFixedAddress(0),
      m_dwVendorId(0),
      m_dwProductCode(0),
      m_dwRevisionNumber(0),
      m_dwSerialNumber(0),
      m_wAlStatus(0),
      m_wPortState(0),
      m_wIdentificationAdo(0),
      m_wIdentificationValue(0),
      m_pCfgSlave(EC_NULL),
      m_pCfgSlaveIdentMisMatch(EC_NULL)
{
}

EC_T_VOID CEcBusSlave::ProcessCmdResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    // Filled in with the slave statistics collection
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(dwInvokeId);
    EC_UNREFPARM(pEcCmdHeader);
}

EC_T_VOID CEcBusSlave::GetSlaveProp(EC_T_SLAVE_PROP* pSlaveProp) const
{
    EcSlavePropSet(pSlaveProp, m_wStationFixedAddress, GetAutoIncAddr(),
                   (m_pCfgSlave == EC_NULL) ? "" : m_pCfgSlave->GetName());
}
