/*
 * CZentrel: notifications about the bus and the clocks, raised by the
 * topology, hot connect and the distributed clocks (frame loss behind a slave,
 * junction redundancy, scan-bus mismatches, the reference clock, clock
 * synchronisation), and the results of the interface's EEPROM, port and
 * identification operations. Records of the master timer's machines are built
 * in m_oNotificationSm, the others in a slot.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcBusSlave.h"
#include "EcLog.h"
#include "EcSlave.h"

namespace {

/* what a scan-bus record holds for a missing neighbour */
const EC_T_WORD  EC_SB_NO_PORT          = 255;
// EtherCAT auto-increment addresses count down from 0 (0, 0xFFFF, 0xFFFE, ...), so 0 is the real
// address of the first slave and cannot stand for "none". The value 1 lies at the far end of that
// sequence and serves as the marker instead.
const EC_T_WORD  EC_SB_NO_AUTOINC_ADDR  = 1;
// The identification value is a 16-bit word carried in 32-bit command fields, so only the low half
// takes part in the comparison that the record describes.
const EC_T_DWORD EC_SB_IDENT_VALUE_MASK = 0x0000FFFF;

/* the bus slave's properties; all zero without one */
EC_T_VOID BusSlaveProp(const CEcBusSlave* pBusSlave, EC_T_SLAVE_PROP* pSlaveProp)
{
    // The zeroing matters most for records built in m_oNotificationSm. That buffer is reused, and
    // without it a call with no slave would deliver the properties left there by an earlier
    // notification.
    if (pBusSlave == EC_NULL) {
        memset(pSlaveProp, 0, sizeof(*pSlaveProp));
        return;
    }
    pBusSlave->GetSlaveProp(pSlaveProp);
}

// Used for log output where the slave may be missing; the result is then 0, which matches the
// zeroed address that BusSlaveProp puts in the record.
EC_T_WORD BusStationAddress(const CEcBusSlave* pBusSlave)
{
    return (pBusSlave == EC_NULL) ? (EC_T_WORD)0 : pBusSlave->m_wStationFixedAddress;
}

} // namespace

/* ---- topology and hot connect ------------------------------------------------------------- */

EC_T_VOID CZentrel::NotifyFramelossAfterSlave(CEcBusSlave* pBusSlave, EC_T_WORD wPort)
{
    // Both tests come before the allocation, so a masked notification or a missing slave costs no
    // slot and leaves nothing to release.
    if ((pBusSlave == EC_NULL) || !NotifyMaskSet(EC_NOTIFYMASK_FRAMELOSS_AFTER_SLAVE)) {
        return;
    }
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(EC_NOTIFY_FRAMELOSS_AFTER_SLAVE);
    // With no slot available the notification is dropped here; nothing is queued for a later
    // attempt.
    if (pSlot == EC_NULL) {
        return;
    }
    EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC* pDesc = &pSlot->uNotification.ErrorNotification.desc.FramelossAfterSlaveDesc;
    pBusSlave->GetSlaveProp(&pDesc->SlaveProp);
    pDesc->wPort = wPort;
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_FRAMELOSS_AFTER_SLAVE(0x%04X, %d, %d)\n",
              (unsigned)pDesc->SlaveProp.wAutoIncAddr, (EC_T_INT)pDesc->SlaveProp.wStationAddress, (EC_T_INT)wPort);
    // The length covers the error header plus this one descriptor, not the whole union. The log
    // line above reads pDesc, so it has to stay ahead of this call, which gives the slot back.
    NotifyAndFree(EC_NOTIFY_FRAMELOSS_AFTER_SLAVE, pSlot,
                  EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC));
}

EC_T_VOID CZentrel::NotifyJunctionRedChange(CEcBusSlave* pBusSlave, EC_T_WORD wPort, EC_T_BOOL bLineBreak)
{
    // Two independent switches: the notification mask, and a counter that suppresses the message
    // while it is not zero. Both are checked before the shared record is touched.
    if (!NotifyMaskSet(EC_NOTIFYMASK_JUNCTION_RED_CHANGE) || (m_dwNotifyJunctionRedChangeMaskedCnt != 0)) {
        return;
    }
    // The record is built in the shared m_oNotificationSm, so no allocation can fail here. In
    // return its content lasts only until the next method builds in the same buffer, so filling
    // and Notify must not be interleaved with another builder.
    EC_T_ERROR_NOTIFICATION_DESC* pErr = &m_oNotificationSm.ErrorNotification;
    // Clears exactly the range that is sent below, header plus descriptor. A longer descriptor
    // sent without clearing its own range would carry remains of earlier records.
    memset(pErr, 0, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_JUNCTION_RED_CHANGE_DESC));
    // The shared record does not pass through AllocErrorNotification, which is given the code as
    // an argument elsewhere, so the code is written by hand.
    pErr->dwNotifyErrorCode = EC_NOTIFY_JUNCTION_RED_CHANGE;
    // Unlike the frame loss message, this one is also sent without a bus slave. The slave part is
    // then all zero and the log line shows address 0.
    BusSlaveProp(pBusSlave, &pErr->desc.JunctionRedChangeDesc.SlaveProp);
    pErr->desc.JunctionRedChangeDesc.bLineBreak = bLineBreak;
    pErr->desc.JunctionRedChangeDesc.wPort      = wPort;
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_JUNCTION_RED_CHANGE (%d, %d, %d)\n",
              (EC_T_INT)BusStationAddress(pBusSlave), (EC_T_INT)wPort, (EC_T_INT)bLineBreak);
    Notify(EC_NOTIFY_JUNCTION_RED_CHANGE, 0, &m_oNotificationSm,
           EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_JUNCTION_RED_CHANGE_DESC));
}

// Fills the shared record for both scan-bus notifications but sends nothing; the callers log from
// it and then call Notify. Each of the three pointers may be null, and the part of the record that
// depends on it then keeps the defaults set at the top.
EC_T_VOID CZentrel::BuildScanBusMismatch(CEcBusSlave* poBusSlave, CEcBusSlave* poBusSlavePrev, EC_T_WORD wPortPrev,
                                         CEcSlave* poCfgSlave)
{
    /* the record is packed: its members are written by name */
    EC_T_SB_MISMATCH_DESC& oDesc = m_oNotificationSm.Notification.desc.ScanBusMismatch;
    // The order matters: zero everything first, then set the markers. Port 0 and auto-increment
    // address 0 are real values, so plain zeroing would make a missing neighbour look like port 0
    // of the first slave.
    memset(&oDesc, 0, sizeof(oDesc));
    oDesc.wPrevPort        = EC_SB_NO_PORT;
    oDesc.wPrevAIncAddress = EC_SB_NO_AUTOINC_ADDR;
    oDesc.wBusAIncAddress  = EC_SB_NO_AUTOINC_ADDR;
    oDesc.wCfgAIncAddress  = EC_SB_NO_AUTOINC_ADDR;
    if (poBusSlavePrev != EC_NULL) {
        // A neighbour already matched to a configured slave is named by its configured address,
        // which the user knows from the configuration. Without a match only the address held by
        // the bus slave is available.
        oDesc.wPrevFixedAddress = (poBusSlavePrev->m_pCfgSlave != EC_NULL) ? poBusSlavePrev->m_pCfgSlave->GetCfgFixedAddr()
                                                                          : poBusSlavePrev->m_wStationFixedAddress;
        oDesc.wPrevPort         = wPortPrev;
        oDesc.wPrevAIncAddress  = poBusSlavePrev->GetAutoIncAddr();
    }
    if (poBusSlave != EC_NULL) {
        oDesc.wBusAIncAddress    = poBusSlave->GetAutoIncAddr();
        oDesc.dwBusVendorId      = poBusSlave->m_dwVendorId;
        oDesc.dwBusProdCode      = poBusSlave->m_dwProductCode;
        oDesc.dwBusRevisionNo    = poBusSlave->m_dwRevisionNumber;
        oDesc.dwBusSerialNo      = poBusSlave->m_dwSerialNumber;
        oDesc.wBusFixedAddress   = poBusSlave->m_wStationFixedAddress;
        oDesc.wIdentificationVal = poBusSlave->m_wIdentificationValue;
    }
    // Both the slave and its ENI entry are required. If the entry is missing, even the fixed
    // address stays 0 and the configured auto-increment address keeps its marker 1, so the
    // configured part is either filled as a whole or left at its defaults.
    if ((poCfgSlave != EC_NULL) && (poCfgSlave->m_pEniSlave != EC_NULL)) {
        const EC_T_ENI_SLAVE* pEni = poCfgSlave->m_pEniSlave;
        oDesc.wCfgFixedAddress     = poCfgSlave->m_wFixedAddr;
        oDesc.wCfgAIncAddress      = pEni->wAutoIncAddr;
        oDesc.dwCfgVendorId        = pEni->dwVendorId;
        oDesc.dwCfgProdCode        = pEni->dwProductCode;
        oDesc.dwCfgRevisionNo      = pEni->dwRevisionNumber;
        oDesc.dwCfgSerialNo        = pEni->dwSerialNumber;
    }
    // This is a different configured slave pointer from poCfgSlave: it comes from the bus slave
    // itself and is set apart for a failed identification. The block below can therefore run even
    // when poCfgSlave is null.
    const CEcSlave* pMisMatch = (poBusSlave == EC_NULL) ? EC_NULL : poBusSlave->m_pCfgSlaveIdentMisMatch;
    if ((pMisMatch != EC_NULL) && (pMisMatch->m_pEniSlave != EC_NULL)) {
        /* the identification read that failed, with what was expected */
        oDesc.bIdentValidationError = EC_TRUE;
        // Only the two address halves of the command header are set, station address and register
        // offset. Its other fields stay zero from the memset above.
        EcCmdHdrSetAdp(&oDesc.oIdentCmdHdr, poBusSlave->m_wStationFixedAddress);
        EcCmdHdrSetAdo(&oDesc.oIdentCmdHdr, poBusSlave->m_wIdentificationAdo);
        // Data, mask and expected value together let the receiver repeat the comparison. For a
        // slave that returned 5 where 7 was configured, dwCmdData is 5, dwCmdVMask is 0xFFFF and
        // dwCmdVData is 7, so the masked values differ.
        oDesc.dwCmdData  = poBusSlave->m_wIdentificationValue;
        oDesc.dwCmdVMask = EC_SB_IDENT_VALUE_MASK;
        oDesc.dwCmdVData = pMisMatch->m_pEniSlave->wIdentificationValue;
    }
}

EC_T_VOID CZentrel::NotifyScanBusMismatch(CEcBusSlave* poBusSlave, CEcBusSlave* poBusSlavePrev, EC_T_WORD wPortPrev,
                                          CEcSlave* poCfgSlave)
{
    // Tested before building, so a suppressed mismatch leaves the shared record as it was.
    if (!NotifyMaskSet(EC_NOTIFYMASK_SB_MISMATCH) || (m_dwNotifySBMismatchMaskedCnt != 0)) {
        return;
    }
    BuildScanBusMismatch(poBusSlave, poBusSlavePrev, wPortPrev, poCfgSlave);
    // The log values are read back from the finished record, so the log shows what the application
    // receives. Without a previous slave the line shows previous address 0 and port 255.
    const EC_T_SB_MISMATCH_DESC& oDesc = m_oNotificationSm.Notification.desc.ScanBusMismatch;
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_SB_MISMATCH(%d, %d, %d, %d)\n",
              (EC_T_INT)oDesc.wBusFixedAddress, (EC_T_INT)oDesc.wPrevFixedAddress, (EC_T_INT)oDesc.wPrevPort,
              (EC_T_INT)oDesc.wCfgFixedAddress);
    Notify(EC_NOTIFY_SB_MISMATCH, 0, &m_oNotificationSm, sizeof(EC_T_SB_MISMATCH_DESC));
}

EC_T_VOID CZentrel::NotifyScanBusDuplicateHcNode(CEcBusSlave* poBusSlave, CEcBusSlave* poBusSlavePrev,
                                                 EC_T_WORD wPortPrev, CEcSlave* poCfgSlave)
{
    // The record has the same layout as for a mismatch, and only the notification code tells the
    // two apart. Neither the mask nor the masked counter is consulted here, so each call builds
    // and sends.
    BuildScanBusMismatch(poBusSlave, poBusSlavePrev, wPortPrev, poCfgSlave);
    const EC_T_SB_MISMATCH_DESC& oDesc = m_oNotificationSm.Notification.desc.ScanBusMismatch;
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_SB_DUPLICATE_HC_NODE(%d, %d, %d, %d)\n",
              (EC_T_INT)oDesc.wBusFixedAddress, (EC_T_INT)oDesc.wPrevFixedAddress, (EC_T_INT)oDesc.wPrevPort,
              (EC_T_INT)oDesc.wCfgFixedAddress);
    Notify(EC_NOTIFY_SB_DUPLICATE_HC_NODE, 0, &m_oNotificationSm, sizeof(EC_T_SB_MISMATCH_DESC));
}

/* ---- distributed clocks -------------------------------------------------------------------- */

EC_T_VOID CZentrel::NotifyRefClockPresence(CEcBusSlave* pBusSlave)
{
    if (!NotifyMaskSet(EC_NOTIFYMASK_REFCLOCK_PRESENCE)) {
        return;
    }
    EC_T_REFCLOCK_PRESENCE_NTFY_DESC* pDesc = &m_oNotificationSm.Notification.desc.RefClockPresenceDesc;
    // A null slave is a valid call and reports that there is no reference clock. Both fields are
    // written in either case, BusSlaveProp storing zeros for null, so no value of an earlier
    // record survives in them.
    pDesc->bPresent = (pBusSlave != EC_NULL) ? EC_TRUE : EC_FALSE;
    BusSlaveProp(pBusSlave, &pDesc->SlaveProp);
    Notify(EC_NOTIFY_REFCLOCK_PRESENCE, 0, &m_oNotificationSm, sizeof(EC_T_REFCLOCK_PRESENCE_NTFY_DESC));
}

EC_T_VOID CZentrel::NotifyDcSlvStatus(EC_T_BOOL bInSync, EC_T_BOOL bNegative, EC_T_DWORD dwDeviation,
                                      CEcBusSlave* pBusSlave)
{
    if (!NotifyMaskSet(EC_NOTIFYMASK_DC_SLV_SYNC)) {
        return;
    }
    /* the state of the whole bus is told the first time and then on every change */
    if ((pBusSlave == EC_NULL) && m_bDcInSyncNotified && (bInSync == m_bDcLastInSyncNotified)) {
        return;
    }
    // Allocation precedes any change of the remembered state. If it fails, the state stays untold
    // and the next call for the whole bus can send it.
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    EC_T_DC_SYNC_NTFY_DESC* pDesc = &pSlot->uNotification.Notification.desc.SyncNtfyDesc;
    pDesc->IsInSync    = bInSync;
    pDesc->IsNegative  = bNegative;
    pDesc->dwDeviation = dwDeviation;
    BusSlaveProp(pBusSlave, &pDesc->SlaveProp);
    NotifyAndFree(EC_NOTIFY_DC_SLV_SYNC, pSlot, sizeof(EC_T_DC_SYNC_NTFY_DESC));
    // Only whole-bus reports update the memory. If a single slave's result were stored too, the
    // next change of the whole bus could be mistaken for a repeat.
    if (pBusSlave == EC_NULL) {
        m_bDcInSyncNotified     = EC_TRUE;
        m_bDcLastInSyncNotified = bInSync;
    }
}

EC_T_VOID CZentrel::NotifyDcmSync(EC_T_BOOL bInSync, EC_T_INT nCtlErrorNsecCur, EC_T_INT nCtlErrorNsecAvg,
                                  EC_T_INT nCtlErrorNsecMax)
{
    // There is no change filter as in NotifyDcSlvStatus: each call that passes the mask and gets a
    // slot is sent, so the caller decides how often to report.
    if (!NotifyMaskSet(EC_NOTIFYMASK_DCM_SYNC)) {
        return;
    }
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    EC_T_DCM_SYNC_NTFY_DESC* pDesc = &pSlot->uNotification.Notification.desc.DcmInSyncDesc;
    pDesc->IsInSync         = bInSync;
    // The three controller errors are signed nanosecond values, passed on as they are; nothing is
    // scaled or limited here.
    pDesc->nCtlErrorNsecCur = nCtlErrorNsecCur;
    pDesc->nCtlErrorNsecAvg = nCtlErrorNsecAvg;
    pDesc->nCtlErrorNsecMax = nCtlErrorNsecMax;
    NotifyAndFree(EC_NOTIFY_DCM_SYNC, pSlot, sizeof(EC_T_DCM_SYNC_NTFY_DESC));
}

EC_T_VOID CZentrel::NotifyDcxSync(const EC_T_DCX_SYNC_NTFY_DESC* pDcxSyncNtfyDesc)
{
    if (!NotifyMaskSet(EC_NOTIFYMASK_DCX_SYNC)) {
        return;
    }
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    // The caller's descriptor is copied whole into the slot, so it has to be completely filled
    // beforehand. The pointer is used without a null check.
    pSlot->uNotification.Notification.desc.DcxInSyncDesc = *pDcxSyncNtfyDesc;
    NotifyAndFree(EC_NOTIFY_DCX_SYNC, pSlot, sizeof(EC_T_DCX_SYNC_NTFY_DESC));
}

/* ---- operations of the master interface ---------------------------------------------------------- */

EC_T_VOID CZentrel::NotifyEEPRomOperation(EC_T_DWORD dwResult, const EC_T_EEPROM_OPERATION_DESC* pOperation)
{
    // Results of requested operations are not subject to a notification mask in this method; only
    // a lack of slots suppresses them.
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    // The client id belongs to the slot, not to the descriptor, so it travels beside the record
    // that the application receives.
    pSlot->dwClientID                      = pOperation->dwClientId;
    EC_T_EEPROM_OPERATION_NTFY_DESC* pDesc = &pSlot->uNotification.Notification.desc.EEPROMOperationNtfyDesc;
    pDesc->dwTferId = pOperation->dwTferId;
    pDesc->eType    = pOperation->eReqOperation;
    pDesc->dwResult = dwResult;
    BusSlaveProp(pOperation->poBusSlave, &pDesc->SlaveProp);
    // The operation type selects which member of the union u is valid, so a receiver must look at
    // eType before reading it. Types without a case here report only the common fields: transfer
    // id, type, result and slave.
    switch (pOperation->eReqOperation) {
    case eEEPRomOp_Read:
        pDesc->u.Read.wEEPRomStartOffset = pOperation->u.ReadWrite.wEEPromAddr;
        // Only the pointer is handed over, not the words. The requester's buffer therefore has to
        // stay valid until the notification has been handled.
        pDesc->u.Read.pwData             = pOperation->u.ReadWrite.pwData;
        pDesc->u.Read.dwReadLen          = pOperation->u.ReadWrite.dwLen;
        // The requester may leave out the word counter, and 0 is then reported even after a
        // successful read. The requested length stands separately in dwReadLen.
        pDesc->u.Read.dwNumOfWordsRead =
            (pOperation->u.ReadWrite.pdwNumReadData == EC_NULL) ? 0 : *pOperation->u.ReadWrite.pdwNumReadData;
        break;
    case eEEPRomOp_Write:
        pDesc->u.Write.wEEPRomStartOffset = pOperation->u.ReadWrite.wEEPromAddr;
        pDesc->u.Write.pwData             = pOperation->u.ReadWrite.pwData;
        pDesc->u.Write.dwWriteLen         = pOperation->u.ReadWrite.dwLen;
        break;
    case eEEPRomOp_Active:
        // The flag is likewise fetched through an optional pointer; without one the answer is
        // EC_FALSE, which then does not prove that PDI access is inactive.
        pDesc->u.Active.bSlavePDIAccessActive = (pOperation->u.PDIAccess.pbSlavePDIAccessActive == EC_NULL)
                                                    ? EC_FALSE
                                                    : *pOperation->u.PDIAccess.pbSlavePDIAccessActive;
        break;
    default:
        break;
    }
    // This reads the descriptor inside the slot, so it must run before NotifyAndFree.
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_EEPROM_OPERATION(%d, 0x%08x, %d, %d)\n",
              (EC_T_INT)pDesc->dwTferId, (unsigned)dwResult, (EC_T_INT)pDesc->eType, (EC_T_INT)pDesc->SlaveProp.wStationAddress);
    NotifyAndFree(EC_NOTIFY_EEPROM_OPERATION, pSlot, sizeof(EC_T_EEPROM_OPERATION_NTFY_DESC));
}

EC_T_VOID CZentrel::NotifyPortOperation(EC_T_DWORD dwResult, const EC_T_PORT_OPERATION_DESC* pOperation)
{
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    pSlot->dwClientID                    = pOperation->dwClientId;
    EC_T_PORT_OPERATION_NTFY_DESC* pDesc = &pSlot->uNotification.Notification.desc.PortOperationNtfyDesc;
    pDesc->dwTferId = pOperation->dwTferId;
    pDesc->dwResult = dwResult;
    BusSlaveProp(pOperation->poBusSlave, &pDesc->SlaveProp);
    // The old state was saved in the operation when it was set up, while the new one is asked from
    // the slave now. The difference between the two shows the effect of the operation only if this
    // runs after the operation has finished.
    pDesc->wPortStateOld = pOperation->wPortStateOld;
    // Without a bus slave the new state is reported as 0, together with zeroed slave properties;
    // dwResult is what tells success from failure.
    pDesc->wPortStateNew = (pOperation->poBusSlave == EC_NULL) ? (EC_T_WORD)0 : pOperation->poBusSlave->GetPortState();
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_PORT_OPERATION(%d, 0x%08x, %d, 0x%04x, 0x%04x)\n",
              (EC_T_INT)pDesc->dwTferId, (unsigned)dwResult, (EC_T_INT)pDesc->SlaveProp.wStationAddress,
              (unsigned)pDesc->wPortStateOld, (unsigned)pDesc->wPortStateNew);
    NotifyAndFree(EC_NOTIFY_PORT_OPERATION, pSlot, sizeof(EC_T_PORT_OPERATION_NTFY_DESC));
}

EC_T_VOID CZentrel::NotifySlaveIdentification(EC_T_DWORD dwClientId, EC_T_DWORD dwTferId, EC_T_DWORD dwResult,
                                              CEcBusSlave* pBusSlave)
{
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    pSlot->dwClientID                          = dwClientId;
    EC_T_SLAVE_IDENTIFICATION_NTFY_DESC* pDesc = &pSlot->uNotification.Notification.desc.SlaveIdentificationNtfyDesc;
    pDesc->dwTferId = dwTferId;
    pDesc->dwResult = dwResult;
    BusSlaveProp(pBusSlave, &pDesc->SlaveProp);
    // Register offset and value are taken from the bus slave, where the identification read left
    // them. They must be stored there before this call, and they mean something only if dwResult
    // reports success.
    if (pBusSlave != EC_NULL) {
        pDesc->wAdo   = pBusSlave->m_wIdentificationAdo;
        pDesc->wValue = pBusSlave->m_wIdentificationValue;
    }
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_SLAVE_IDENTIFICATION(%d, 0x%x, %d, %d, %d)\n",
              (EC_T_INT)dwTferId, (unsigned)dwResult, (EC_T_INT)pDesc->SlaveProp.wStationAddress, (EC_T_INT)pDesc->wAdo,
              (EC_T_INT)pDesc->wValue);
    NotifyAndFree(EC_NOTIFY_SLAVE_IDENTIFICATION, pSlot, sizeof(EC_T_SLAVE_IDENTIFICATION_NTFY_DESC));
}
