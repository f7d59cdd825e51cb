#include "EcDistributedClocks.h"

#include "EcError.h"
#include "EcMaster.h"
#include "EcSlave.h"

namespace {

/* a clock datagram with nothing to do this cycle keeps its register */
EC_T_VOID SetNop(ETYPE_EC_CMD_HEADER* pHdr)
{
    EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_NOP);
    EcCmdHdrSetAdp(pHdr, 0);
}

} // namespace

CEcDistributedClocks::CEcDistributedClocks(CZentrel* pMaster)
    : m_pMaster(pMaster), m_pBusSlaveRefClock(EC_NULL), m_pCfgSlaveRefClock(EC_NULL), m_bBusShiftConfiguredInEni(EC_FALSE),
      m_wDcxExtClockFixedAddr(0), m_bAcycDistributionActive(EC_FALSE), m_bSyncWindowMonitoringConfigured(EC_FALSE),
      m_bSyncWindowMonitoringActive(EC_FALSE), m_bDcInitBeforeSlaveStateChange(EC_FALSE), m_bDCInitialized(EC_FALSE),
      m_bInSync(EC_FALSE), m_bInSyncNotifyActive(EC_FALSE), m_qwBusTime(0), m_qwDcStartTimeSafetyNsec(0),
      m_eDcmMode(eDcmMode_Off), m_poDcm(EC_NULL)
{
}

EC_T_DWORD CEcDistributedClocks::StartInitDC()
{
    return EC_E_NOTSUPPORTED;
}

EC_T_DWORD CEcDistributedClocks::StartTopologyChanged()
{
    return EC_E_NOTSUPPORTED;
}

EC_T_DWORD CEcDistributedClocks::WaitForStateMachine()
{
    return EC_E_NOTSUPPORTED;
}

EC_T_VOID CEcDistributedClocks::CancelRequest() {}

EC_T_DWORD CEcDistributedClocks::InitInstance()
{
    return EC_E_NOERROR;
}

EC_T_VOID CEcDistributedClocks::ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId,
                                              ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    // Filled in with the clock machine
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(dwInvokeId);
    EC_UNREFPARM(pEcCmdHeader);
}

EC_T_VOID CEcDistributedClocks::DCStateMachine()
{
    /* the clock machine comes with the clocks */
}

EC_T_VOID CEcDistributedClocks::RemoveBusSlave(CEcBusSlave* pBusSlave)
{
    if ((pBusSlave != EC_NULL) && (pBusSlave == m_pBusSlaveRefClock)) {
        m_pBusSlaveRefClock = EC_NULL;
        m_pMaster->NotifyRefClockPresence(EC_NULL);
    }
}

EC_T_VOID CEcDistributedClocks::DistributeSystemTimeSend(struct _EC_T_DEVICE_FRAMEDESC* pFrameDesc,
                                                         EC_T_BOOL bPrevCycleComplete, EC_T_BOOL bStampJob,
                                                         EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr)
{
    /* Without a reference clock there is no system time to distribute; the
     * reference-clock branch comes with the clock machine. */
    EC_UNREFPARM(pFrameDesc);
    EC_UNREFPARM(bPrevCycleComplete);
    EC_UNREFPARM(bStampJob);
    pCmd->bThisTimeStamped = EC_FALSE;
    SetNop(pHdr);
}

EC_T_VOID CEcDistributedClocks::ShiftSystemTimeSend(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr)
{
    /* no reference clock to shift yet */
    EC_UNREFPARM(pCmd);
    SetNop(pHdr);
}

EC_T_WORD CEcDistributedClocks::ReadSystemTimeDifferenceSend(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr)
{
    /* no initialised clock slave to read yet */
    EC_UNREFPARM(pCmd);
    SetNop(pHdr);
    return 0;
}

EC_T_VOID CEcDistributedClocks::DistributeSystemTimeProcess(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr)
{
    /* the bus time is taken over by the clock machine */
    EC_UNREFPARM(pCmd);
    EC_UNREFPARM(pHdr);
}

EC_T_VOID CEcDistributedClocks::RefreshSyncWindowMonitoring(EC_T_WORD wStationAddress, EC_T_DWORD dwSystemTimeDifference)
{
    /* the monitoring pass comes with the clock machine */
    EC_UNREFPARM(wStationAddress);
    EC_UNREFPARM(dwSystemTimeDifference);
}

EC_T_DWORD CEcDistributedClocks::SetRefClockFixedAddr(EC_T_WORD wFixedAddr)
{
    return SetRefClock(m_pMaster->GetSlaveByCfgFixedAddr(wFixedAddr));
}

EC_T_DWORD CEcDistributedClocks::SetRefClockAutoIncAddr(EC_T_WORD wAutoIncAddr)
{
    return SetRefClock(m_pMaster->GetSlaveByCfgAutoIncAddr(wAutoIncAddr));
}

EC_T_DWORD CEcDistributedClocks::SetRefClock(CEcSlave* pSlave)
{
    m_pCfgSlaveRefClock = pSlave;
    if (pSlave == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    pSlave->m_bDcInitializationRequired = EC_TRUE;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDistributedClocks::DcmSetBusShiftConfigured()
{
    m_bBusShiftConfiguredInEni = EC_TRUE;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDistributedClocks::DcxSetExtClock(EC_T_BOOL bFixedAddress, EC_T_WORD wAddress)
{
    if (bFixedAddress) {
        m_wDcxExtClockFixedAddr = wAddress;
        return EC_E_NOERROR;
    }
    const CEcSlave* pSlave = m_pMaster->GetSlaveByCfgAutoIncAddr(wAddress);
    if (pSlave == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    m_wDcxExtClockFixedAddr = pSlave->GetCfgFixedAddr();
    return EC_E_NOERROR;
}
