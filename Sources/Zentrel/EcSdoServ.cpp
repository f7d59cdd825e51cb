#include "EcSdoServ.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcDevice.h"
#include "EcError.h"

CEcSdoServ::CEcSdoServ(CZentrel* pMaster, CEcDevice* poEcDevice)
    : m_pMaster(pMaster), m_poEcDevice(poEcDevice), m_wMaxSlaveObjs(0), m_dwMasterStateSummary(0), m_apCfgSlave(EC_NULL)
{
    memset(&m_oBusDiagnosis, 0, sizeof(m_oBusDiagnosis));
    m_oBusDiagnosis.wSubIndex0 = 14;
    memset(&m_oMacAddress, 0, sizeof(m_oMacAddress));
    m_oMacAddress.wSubIndex0 = 4;
    memset(&m_oInitParms, 0, sizeof(m_oInitParms));
    m_oInitParms.wSubIndex0 = 16;
    /* until the link device reports otherwise, the driver gives send buffers */
    m_oInitParms.bAllocSendFrameActive = 1;
    memset(&m_oBusLoad, 0, sizeof(m_oBusLoad));
    m_oBusLoad.wSubIndex0 = 6;
    ResetHistoryObjects();
}

CEcSdoServ::~CEcSdoServ()
{
    DeInitHistory();
    EcCfgFree((m_poEcDevice == EC_NULL) ? EC_NULL : m_poEcDevice->GetMemLog(), m_apCfgSlave,
              (size_t)m_wMaxSlaveObjs * sizeof(CEcSlave*));
}

EC_T_DWORD CEcSdoServ::InitInstance(EC_T_WORD wMaxSlaveObjs)
{
    m_apCfgSlave = (CEcSlave**)EcCfgAlloc((m_poEcDevice == EC_NULL) ? EC_NULL : m_poEcDevice->GetMemLog(),
                                          (size_t)wMaxSlaveObjs * sizeof(CEcSlave*));
    if (m_apCfgSlave == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    m_wMaxSlaveObjs = wMaxSlaveObjs;
    return InitHistory();
}

EC_T_VOID CEcSdoServ::AddConfiguredSlave(EC_T_DWORD dwSlaveIdx, CEcSlave* pSlave)
{
    if (dwSlaveIdx < m_wMaxSlaveObjs) {
        m_apCfgSlave[dwSlaveIdx] = pSlave;
    }
}

EC_T_VOID CEcSdoServ::RemoveConfiguredSlave(EC_T_DWORD dwSlaveIdx)
{
    if (dwSlaveIdx >= m_wMaxSlaveObjs) {
        return;
    }
    for (EC_T_DWORD dwIdx = dwSlaveIdx; dwIdx + 1 < m_wMaxSlaveObjs; dwIdx++) {
        m_apCfgSlave[dwIdx] = m_apCfgSlave[dwIdx + 1];
    }
    m_apCfgSlave[m_wMaxSlaveObjs - 1] = EC_NULL;
}

CEcSlave* CEcSdoServ::GetConfiguredSlave(EC_T_DWORD dwSlaveIdx) const
{
    return (dwSlaveIdx < m_wMaxSlaveObjs) ? m_apCfgSlave[dwSlaveIdx] : EC_NULL;
}

EC_T_VOID CEcSdoServ::EntrySet_BusLoadSecond(EC_T_DWORD dwAct, EC_T_DWORD dwMin, EC_T_DWORD dwMax)
{
    m_oBusLoad.dwBytesPerSecondAct = dwAct;
    m_oBusLoad.dwBytesPerSecondMin = dwMin;
    m_oBusLoad.dwBytesPerSecondMax = dwMax;
}

EC_T_VOID CEcSdoServ::EntrySet_BusLoadCycle(EC_T_DWORD dwAct, EC_T_DWORD dwMin, EC_T_DWORD dwMax)
{
    m_oBusLoad.dwBytesPerCycleAct = dwAct;
    m_oBusLoad.dwBytesPerCycleMin = dwMin;
    m_oBusLoad.dwBytesPerCycleMax = dwMax;
}

EC_T_VOID CEcSdoServ::UpdateSlaveState(EC_T_DWORD dwSlaveIdx, EC_T_WORD wALStatus)
{
    EC_UNREFPARM(dwSlaveIdx);
    EC_UNREFPARM(wALStatus);
}

EC_T_VOID CEcSdoServ::UpdateReqSlaveState(EC_T_DWORD dwSlaveIdx, EC_T_STATE eState)
{
    EC_UNREFPARM(dwSlaveIdx);
    EC_UNREFPARM(eState);
}

EC_T_VOID CEcSdoServ::SetSlaveError(EC_T_DWORD dwSlaveIdx, EC_T_DWORD dwALStatus, EC_T_DWORD dwStatusCode)
{
    EC_UNREFPARM(dwSlaveIdx);
    EC_UNREFPARM(dwALStatus);
    EC_UNREFPARM(dwStatusCode);
}

namespace {

EC_T_VOID SetSummaryBit(EC_T_DWORD* pdwSummary, EC_T_DWORD dwBit, EC_T_BOOL bSet)
{
    *pdwSummary = bSet ? (*pdwSummary | dwBit) : (*pdwSummary & ~dwBit);
}

} // namespace

EC_T_VOID CEcSdoServ::EntrySetMasterState_State(EC_T_DWORD dwMasterState)
{
    m_dwMasterStateSummary &= ~EC_MASTER_SUMMARY_STATE_MASK;
    switch (dwMasterState) {
    case eEcatState_INIT:   m_dwMasterStateSummary |= 0x10; break;
    case eEcatState_PREOP:  m_dwMasterStateSummary |= 0x20; break;
    case eEcatState_SAFEOP: m_dwMasterStateSummary |= 0x40; break;
    case eEcatState_OP:     m_dwMasterStateSummary |= 0x80; break;
    default: break;
    }
}

EC_T_VOID CEcSdoServ::EntrySet_BusScanMatch(EC_T_BOOL bMatch)
{
    SetSummaryBit(&m_dwMasterStateSummary, EC_MASTER_SUMMARY_BUS_MATCH, bMatch);
}

EC_T_VOID CEcSdoServ::EntrySet_SetDCEnabled(EC_T_BOOL bEnabled)
{
    SetSummaryBit(&m_dwMasterStateSummary, EC_MASTER_SUMMARY_DC_ENABLED, bEnabled);
}

EC_T_VOID CEcSdoServ::EntrySet_SetDCInSync(EC_T_BOOL bInSync)
{
    m_bDCInSync = bInSync;
    SetSummaryBit(&m_dwMasterStateSummary, EC_MASTER_SUMMARY_DC_IN_SYNC, m_bDCInSync && m_bDCMInSync);
}

EC_T_VOID CEcSdoServ::EntrySet_SetDCMInSync(EC_T_BOOL bInSync)
{
    m_bDCMInSync = bInSync;
    SetSummaryBit(&m_dwMasterStateSummary, EC_MASTER_SUMMARY_DC_IN_SYNC, m_bDCInSync && m_bDCMInSync);
}

EC_T_VOID CEcSdoServ::EntrySet_SetDCBusy(EC_T_BOOL bBusy)
{
    SetSummaryBit(&m_dwMasterStateSummary, EC_MASTER_SUMMARY_DC_BUSY, bBusy);
}

EC_T_VOID CEcSdoServ::EntrySet_SetLinkUp(EC_T_BOOL bLinkUp)
{
    SetSummaryBit(&m_dwMasterStateSummary, EC_MASTER_SUMMARY_LINK_UP, bLinkUp);
}

EC_T_DWORD CEcSdoServ::SetLinkLayerParms(EC_T_LINK_PARMS* pLinkParms)
{
    if (pLinkParms == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    /* the caller's name need not be terminated within its field */
    memcpy(m_oInitParms.szDriverIdent, pLinkParms->szDriverIdent, sizeof(m_oInitParms.szDriverIdent));
    m_oInitParms.szDriverIdent[sizeof(m_oInitParms.szDriverIdent) - 1] = '\0';
    if (pLinkParms->eLinkMode == EcLinkMode_POLLING) {
        m_oInitParms.bPollingModeActive = 1;
    }
    return EC_E_NOERROR;
}

EC_T_VOID CEcSdoServ::SetLinkLayerPolling(EC_T_BOOL bPolling)
{
    m_oInitParms.bPollingModeActive = bPolling ? 1 : 0;
}

EC_T_VOID CEcSdoServ::SetLinkLayerAllocSupport(EC_T_BOOL bAllocSupport)
{
    m_oInitParms.bAllocSendFrameActive = bAllocSupport ? 1 : 0;
}

EC_T_VOID CEcSdoServ::SetMacAddress(EC_T_BOOL bRedIf, const EC_T_BYTE* pbyMac)
{
    memcpy(bRedIf ? m_oMacAddress.abyRedHardware : m_oMacAddress.abyHardware, pbyMac, ETHERNET_ADDRESS_LEN);
}

EC_T_VOID CEcSdoServ::SetCfgMacAddress(EC_T_BOOL bSrc, const EC_T_BYTE* pbyMac)
{
    memcpy(bSrc ? m_oMacAddress.abyCfgSource : m_oMacAddress.abyCfgDestination, pbyMac, ETHERNET_ADDRESS_LEN);
}

EC_T_VOID CEcSdoServ::UpdateErrorCounter(EC_T_WORD wAutoIncAddr, const EC_T_BYTE* pbyData)
{
    /* the per-slave objects come with the dictionary */
    EC_UNREFPARM(wAutoIncAddr);
    EC_UNREFPARM(pbyData);
}
