/*
 * Io-control dispatcher: bus scan and topology, and hot connect.
 */
#include "EcIfIoControl.h"

#include "EcAtomicWord.h"
#include "EcBusSlave.h"
#include "EcError.h"
#include "EcIoctlCodes.h"
#include "EcMaster.h"
#include "EcOsLockGuard.h"

namespace {

// Serves the bus-scan and hot-connect codes. EcIoctlBus switches on the code and either calls the
// master directly or hands the call to a helper; a code it does not list goes on to ScanInfoCode,
// whose own default takes the extended slave info. The two scan orders and the status query share
// pMcSmOrderBusScan: AddBusScanOrder stores the running order there, and BusScanStatus reads its
// state and clears the pointer once the order is idle. Answers are built in local records and
// copied to the caller's buffer at the end.
const EC_T_DWORD C_dwNoOrderTimeout = 0xFFFFFFFF;

/* a bus-scan order, remembered for the status query */
EC_T_DWORD AddBusScanOrder(CQuorInterface& oIf, EC_T_MCSM_ORDER_TYPE eType)
{
    EC_T_MCSM_ORDER* poOrder = EC_NULL;
    const EC_T_DWORD dwRes   = oIf.McSmOrderAdd(eType, &poOrder, EC_TRUE, C_dwNoOrderTimeout, eEcatState_UNKNOWN,
                                                eEcatMcSmState_UNKNOWN, EC_NULL);
    // A refused order leaves the pointer alone, so the status query goes on following the order
    // remembered before, if there is one.
    if (dwRes == EC_E_NOERROR) {
        oIf.m_oVelEcatDesc.pMcSmOrderBusScan = poOrder;
    }
    return dwRes;
}

/* busy while the remembered order runs; then the last scan's result, and the order is forgotten */
EC_T_DWORD BusScanStatus(CQuorInterface& oIf, CEcIoctlCall& oCall)
{
    EC_T_VELECATDESC* pDesc    = &oIf.m_oVelEcatDesc;
    CZentrel*         poMaster = pDesc->poMaster;
    EC_T_SB_STATUS_NTFY_DESC oStatus;
    oStatus.dwResultCode = poMaster->m_dwScanBusResult;
    if (pDesc->pMcSmOrderBusScan != EC_NULL) {
        /* the order's state belongs to the order pool's lock */
        EcWordLock(&pDesc->bMcSmOrderPoolLocked);
        // The state is copied to a local under the lock, so the pool is held for this one read and
        // the decision below is made after the unlock.
        const EC_T_BOOL bIdle = (pDesc->pMcSmOrderBusScan->eOrderState == eEcatOrderState_Idle) ? EC_TRUE : EC_FALSE;
        EcWordUnlock(&pDesc->bMcSmOrderPoolLocked);
        if (bIdle) {
            // From here on queries skip the lock and answer with the master's stored result, until
            // AddBusScanOrder remembers a new order.
            pDesc->pMcSmOrderBusScan = EC_NULL;
        } else {
            // Busy travels inside the record while the call itself returns EC_E_NOERROR, so a
            // caller has to look at dwResultCode and not only at the status.
            oStatus.dwResultCode = EC_E_BUSY;
        }
    }
    oStatus.dwSlaveCount = poMaster->GetScanBusSlaveCount();
    oCall.Out(oStatus);
    return EC_E_NOERROR;
}

// Looks up a bus slave by the id in the input word and copies its port data out. A missing
// topology and an unknown id both give EC_E_NOTFOUND, with nothing written to the output.
EC_T_DWORD BusSlavePortsInfo(CQuorInterface& oIf, CEcIoctlCall& oCall)
{
    CZentrel*       poMaster  = oIf.m_oVelEcatDesc.poMaster;
    CEcBusTopology* pTopology = poMaster->m_pBusTopology;
    if (pTopology == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    /* the scan may give the bus slave back to its pool: read it under the topology's lock */
    CEcOsLockGuard     oLock(pTopology->m_poBusSlaveListLock);
    // The pointer is good only while oLock is held, so the values needed are copied into oInfo
    // before the function returns and releases it.
    const CEcBusSlave* pBusSlave = poMaster->GetBusSlaveBySlaveId(oCall.InWord());
    if (pBusSlave == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    EC_T_BUS_SLAVE_PORTS_INFO oInfo;
    // Out copies the whole structure, padding included, so it is cleared first to keep stray stack
    // bytes from the caller.
    memset(&oInfo, 0, sizeof(oInfo));
    oInfo.byPortDescriptor = pBusSlave->m_byPortDescriptor;
    oInfo.wDlStatus        = pBusSlave->m_wDlStatus;
    // The length comes from the destination, so the slave's array must be at least as large as the
    // one in the record.
    memcpy(oInfo.adwRecvTime, pBusSlave->m_adwRecvTime, sizeof(oInfo.adwRecvTime));
    oInfo.qwRecvTimeProcessingUnit = pBusSlave->m_qwRecvTimeProcessingUnit;
    oCall.Out(oInfo);
    return EC_E_NOERROR;
}

// Both codes carry the same record and differ only in the setter it goes to. A missing topology is
// EC_E_INVALIDSTATE here, where the ports query answers EC_E_NOTFOUND.
EC_T_DWORD EepromEntryCode(CQuorInterface& oIf, const CEcIoctlCall& oCall)
{
    CEcBusTopology* pTopology = oIf.m_oVelEcatDesc.poMaster->m_pBusTopology;
    if (pTopology == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    // The setter gets the address of this local copy, which ends with the call.
    EC_T_SCANBUS_PROP_DESC oProp = oCall.In<EC_T_SCANBUS_PROP_DESC>();
    return (oCall.Code() == EC_IOCTL_SB_SET_BUSCNF_VERIFY_PROP) ? pTopology->SetCheckEEPROMEntryByIoctl(&oProp)
                                                                : pTopology->SetReadEEPROMEntryByIoctl(&oProp);
}

EC_T_DWORD ScanInfoCode(CZentrel* poMaster, CEcIoctlCall& oCall)
{
    switch (oCall.Code()) {
    case EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO: {
        EC_T_SB_SLAVEINFO_DESC oInfo;
        memset(&oInfo, 0, sizeof(oInfo));
        // OutOnSuccess takes oInfo by reference, so it copies what SbGetSlaveInfo has filled in.
        // On failure the caller's buffer is untouched and the reported output size stays 0.
        return oCall.OutOnSuccess(poMaster->SbGetSlaveInfo(oCall.In<EC_T_WORD>(), &oInfo), oInfo);
    }
    case EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO_EEP: {
        const EC_T_SB_SLAVEINFO_EEP_REQ_DESC oReq = oCall.In<EC_T_SB_SLAVEINFO_EEP_REQ_DESC>();
        EC_T_SB_SLAVEINFO_EEP_RES_DESC       oRes;
        memset(&oRes, 0, sizeof(oRes));
        return oCall.OutOnSuccess(poMaster->SbGetSlaveInfoEep(&oReq, &oRes), oRes);
    }
    default: { /* EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO_EX: the caller's record offers the room for the item */
        const EC_T_SB_SLAVEINFO_REQ_DESC oReq = oCall.In<EC_T_SB_SLAVEINFO_REQ_DESC>();
        EC_T_SB_SLAVEINFO_RES_DESC       oRes = oCall.OutRecord<EC_T_SB_SLAVEINFO_RES_DESC>();
        return oCall.OutOnSuccess(poMaster->SbGetSlaveInfoEx(&oReq, &oRes), oRes);
    }
    }
}

} // namespace

EC_T_DWORD EcIoctlBus(CQuorInterface& oIf, CEcIoctlCall& oCall)
{
    CZentrel* poMaster = oIf.m_oVelEcatDesc.poMaster;
    switch (oCall.Code()) {
    case EC_IOCTL_SB_RESTART:
        return AddBusScanOrder(oIf, eMcSmOrderType_REQ_SB);
    case EC_IOCTL_SB_ACCEPT_TOPOLOGY_CHANGE:
        return AddBusScanOrder(oIf, eMcSmOrderType_SB_ACCEPT_TOPOLOGY_CHANGE);
    case EC_IOCTL_SB_STATUS_GET:
        return BusScanStatus(oIf, oCall);
    case EC_IOCTL_SB_SET_BUSCNF_VERIFY:
        // Only the word 1 switches verification on; 2, for example, switches it off, unlike the
        // zero-or-one flags of the feature field, where any non-zero word counts as on.
        poMaster->SetSBVerificationEnable((oCall.InWord() == 1) ? EC_TRUE : EC_FALSE);
        return EC_E_NOERROR;
    case EC_IOCTL_SB_SET_BUSCNF_VERIFY_PROP:
    case EC_IOCTL_SB_SET_BUSCNF_READ_PROP:
        return EepromEntryCode(oIf, oCall);
    case EC_IOCTL_SB_GET_BUS_SLAVE_PORTS_INFO:
        return BusSlavePortsInfo(oIf, oCall);
    case EC_IOCTL_HC_SETMODE:
        return poMaster->SetHCMode((EC_T_EHOTCONNECTMODE)oCall.InWord());
    case EC_IOCTL_HC_GETMODE:
        // The explicit type fixes the answer at one EC_T_DWORD, whatever size the compiler gives
        // the mode's enumeration.
        oCall.Out<EC_T_DWORD>((EC_T_DWORD)poMaster->GetHCMode());
        return EC_E_NOERROR;
    case EC_IOCTL_HC_CONFIGURETIMEOUTS: {
        const EC_T_HC_CONFIGURETIMEOUTS_DESC oDesc = oCall.In<EC_T_HC_CONFIGURETIMEOUTS_DESC>();
        return poMaster->HCConfigureTimeouts(&oDesc);
    }
    default:
        return ScanInfoCode(poMaster, oCall);
    }
}
