#include "EcSlave.h"

#include "EcCfgMem.h"
#include "EcMaster.h"

namespace {

struct TransitionText
{
    EC_T_WORD        wTransition;
    const EC_T_CHAR* szName;
    const EC_T_CHAR* szShort;
};

/* the single transitions and the combinations that log lines name */
constexpr TransitionText C_aTransitionTexts[] = {
    {0x0001, "INIT to PREOP", "IP"},
    {0x0002, "PREOP to SAFEOP", "PS"},
    {0x0003, "IP+PS", "IP+PS"},
    {0x0004, "PREOP to INIT", "PI"},
    {0x0008, "SAFEOP to PREOP", "SP"},
    {0x0010, "SAFEOP to OP", "SO"},
    {0x0020, "SAFEOP to INIT", "SI"},
    {0x0040, "OP to SAFEOP", "OS"},
    {0x0080, "OP to PREOP", "OP"},
    {0x0088, "BACKTO PREOP", "BACKTO_P"},
    {0x0100, "OP to INIT", "OI"},
    {0x0120, "SO to INIT", "SO_I"},
    {0x0124, "OSP to INIT", "OSP_I"},
    {0x0125, "OSP to INIT, INIT to PREOP", "OSP_I+I_P"},
    {0x01A8, "SP to SI, OP to OI", "SP+SI+OP+OI"},
    {0x01A9, "ISO to PREOP, SO to INIT", "IP+SP+SI+OP+OI"},
    {0x0200, "INIT to BOOT", "IB"},
    {0x0201, "INIT to PB", "I_PB"},
    {0x0325, "OSP to INIT, INIT to BP", "OSP_I+I_BP"},
    {0x0400, "BOOT to INIT", "BI"},
    {0x0401, "BI+IP", "BI+IP"},
    {0x0524, "BACKTO INIT", "BACKTO_I"},
    {0x0525, "IP+PI+BI+SI+OI", "IP+PI+BI+SI+OI"},
    {0x0800, "INIT to INIT", "II"},
    {0x1000, "PREOP to PREOP", "PP"},
    {0x7FFE, "ADDRESS ERROR", "ADR_ERR"},
    {0x7FFF, "INITCMD FAILURE", "FAIL"},
};

const EC_T_WORD C_wTransitionBefore = 0x8000;

const TransitionText* FindTransitionText(EC_T_WORD wTransition)
{
    for (const TransitionText& oText : C_aTransitionTexts) {
        if (oText.wTransition == wTransition) {
            return &oText;
        }
    }
    return EC_NULL;
}

} // namespace

CEcSlave::CEcSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave)
    : m_pMaster(pMaster),
      m_pEniSlave(pEniSlave),
      m_dwSlaveId(0xFFFFFFFF),
      m_wFixedAddr((pEniSlave == EC_NULL) ? (EC_T_WORD)0 : pEniSlave->wPhysAddr),
      m_wAutoIncAddr((pEniSlave == EC_NULL) ? (EC_T_WORD)0 : pEniSlave->wAutoIncAddr),
      m_ePresenceOnBus(eUNKNOWN),
      m_pBusSlave(EC_NULL),
      m_bDcInitializationRequired(EC_FALSE),
      m_wCurrStateMachDevState(DEVICE_STATE_UNKNOWN),
      m_wReqStateMachDevState(DEVICE_STATE_UNKNOWN),
      m_wAlStatusNotified(DEVICE_STATE_UNKNOWN),
      m_wUnexpStateCurAlStatusNotified(DEVICE_STATE_UNKNOWN),
      m_wUnexpStateExpAlStatusNotified(DEVICE_STATE_UNKNOWN),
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

EC_T_VOID CEcSlave::GetSlaveProp(EC_T_SLAVE_PROP* pSlaveProp) const
{
    EcSlavePropSet(pSlaveProp, m_wFixedAddr, m_wAutoIncAddr, GetName());
}

const EC_T_CHAR* CEcSlave::GetStateChangeName(EC_T_WORD wTransition)
{
    if (wTransition & C_wTransitionBefore) {
        return "BEFORE";
    }
    const TransitionText* pText = FindTransitionText(wTransition);
    return (pText == EC_NULL) ? "invalid transition" : pText->szName;
}

const EC_T_CHAR* CEcSlave::GetStateChangeNameShort(EC_T_WORD wTransition)
{
    if (wTransition & C_wTransitionBefore) {
        return "BEFORE";
    }
    const TransitionText* pText = FindTransitionText(wTransition);
    return (pText == EC_NULL) ? "TRANS?" : pText->szShort;
}

const EC_T_CHAR* CEcSlave::GetDeviceStateText(EC_T_WORD wDeviceState)
{
    if (wDeviceState == DEVICE_STATE_UNKNOWN) {
        return "UNKNOWN";
    }
    switch (wDeviceState & 0x000F) {
    case eEcatState_INIT:
        return "INIT";
    case eEcatState_PREOP:
        return "PRE OPERATIONAL";
    case eEcatState_BOOTSTRAP:
        return "BOOTSTRAP";
    case eEcatState_SAFEOP:
        return "SAFE OPERATIONAL";
    case eEcatState_OP:
        return "OPERATIONAL";
    default:
        return (wDeviceState & DEVICE_STATE_ERROR) ? "ERROR" : "INVALID STATE VALUE!!!";
    }
}
