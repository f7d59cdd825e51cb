#include "EcSlave.h"

#include "EcCfgMem.h"
#include "EcMaster.h"

CEcSlave::CEcSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave)
    : m_pMaster(pMaster),
      m_pEniSlave(pEniSlave),
      m_dwSlaveId(0xFFFFFFFF),
      m_wFixedAddr((pEniSlave == EC_NULL) ? (EC_T_WORD)0 : pEniSlave->wPhysAddr),
      m_wAutoIncAddr((pEniSlave == EC_NULL) ? (EC_T_WORD)0 : pEniSlave->wAutoIncAddr),
      m_ePresenceOnBus(eUNKNOWN),
      m_pBusSlave(EC_NULL),
      m_bDcInitializationRequired(EC_FALSE),
      m_aCycCmdWkcList(EC_NULL),
      m_dwNumCycCmdWkc(0)
{
}

CEcSlave::~CEcSlave()
{
    FreeCycCmdWkcList();
}

EC_T_VOID CEcSlave::FreeCycCmdWkcList()
{
    EcCfgFree((m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->GetMemLog(), m_aCycCmdWkcList,
              m_dwNumCycCmdWkc * sizeof(EC_T_CYC_CMD_WKC_DESC_ENTRY));
    m_aCycCmdWkcList = EC_NULL;
    m_dwNumCycCmdWkc = 0;
}

EC_T_VOID CEcSlave::ProcessCmdResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    // Filled in with the slave init commands
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(dwInvokeId);
    EC_UNREFPARM(pEcCmdHeader);
}
