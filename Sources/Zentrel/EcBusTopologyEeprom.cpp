/*
 * EEPROM reading of the scan. The enabled entries of the slave information
 * EEPROM (SII) are read from every bus slave that takes part, one entry per
 * round: a broadcast read command (one per slave for the categories), a
 * broadcast busy poll, then one read of the data register per slave. The
 * replies come back through ProcessResult, which hands them to
 * ProcessEEPResult.
 *
 * The categories of a configuration-generating scan are read two words per
 * round and slave. Every length taken from the EEPROM is bounded: the reading
 * starts with the EEPROM's size word, a category that reaches past the last
 * word (or round the 16-bit word cursor) ends that slave's reading, a record
 * cut by its category's end is dropped, the sync-manager and PDO records never
 * write past their arrays and the PDO lists take their room from the scratch
 * area only while it has some.
 */
#include "EcBusTopology.h"

#include "EcBusTopologyScanHelpers.h"

#include <string.h>

#include "EcBusSlaveGenEni.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

namespace {

/* ESC EEPROM interface */
const EC_T_WORD C_wAdoEepConfig     = 0x0500; /* written 0: the EtherCAT side has the EEPROM */
const EC_T_WORD C_wAdoEepCtrlStatus = 0x0502;
const EC_T_WORD C_wAdoEepData       = 0x0508;
const EC_T_WORD C_wEepStatusLen     = 2;
const EC_T_WORD C_wEepDataLen       = 4; /* two words per read */
const EC_T_BYTE C_byEepCtrlReadHigh = (EC_T_BYTE)(ECBT_EEP_CTRL_READ >> 8);

/* SII layout: the size word (KiBit - 1, 64 words per KiBit) precedes the first category header */
const EC_T_WORD  C_wSiiSizeWord        = 0x003E;
const EC_T_WORD  C_wSiiFirstCategory   = 0x0040;
const EC_T_DWORD C_dwSiiWordsPerKbit   = 64;
const EC_T_DWORD C_dwSiiWordSpace      = 0x10000; /* what a 16-bit word cursor reaches */
const EC_T_WORD  C_wCatHeaderWords     = 2;
const EC_T_WORD  C_wCatFmmu            = 40;
const EC_T_WORD  C_wCatSyncManager     = 41;
const EC_T_WORD  C_wCatTxPdo           = 50;
const EC_T_WORD  C_wCatRxPdo           = 51;
const EC_T_WORD  C_wCatDc              = 60;
const EC_T_WORD  C_wCatEnd             = 0xFFFF;
const EC_T_WORD  C_wCatFirstUnreadable = 0x1000;

/* records, in bytes; a PDO header is 8 bytes of which the first read brings the 4 used */
const EC_T_BYTE C_bySmRecordLen      = 8;
const EC_T_BYTE C_byPdoEntryLen      = 8;
const EC_T_BYTE C_byDcRecordLen      = EC_BSGE_EEP_RECORD_LEN;
const EC_T_WORD C_wPdoHeaderWords    = 4;
const EC_T_BYTE C_bySmTypeOutputs    = 3;
const EC_T_BYTE C_bySmTypeInputs     = 4;
const EC_T_BYTE C_byMailboxSms       = 2; /* in front of the process-data sync managers */
const EC_T_BYTE C_byFmmuMailboxState = 3;

/* ---- the machine's steps ---------------------------------------------------------------------- */

EC_T_BOOL TakesPart(const CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    if (t.m_pMaster->m_bConfigLoaded && !(pBusSlave->m_wFlagField & EC_BSFLAG_NEW) && pBusSlave->m_bEepIdentityRead) {
        return EC_FALSE;
    }
    if (t.m_dwCurEEPEntryIdx != ECBT_EEP_IDX_CATEGORIES) {
        return EC_TRUE;
    }
    const CEcBusSlaveGenEni* pGenEni = pBusSlave->GetBusSlaveGenEni();
    return ((pGenEni != EC_NULL) && (pGenEni->m_wEEPROMAddrCur != 0)) ? EC_TRUE : EC_FALSE;
}

/* the first enabled entry after the current one (from the first when there is none): ECBT_EEP_NUM_ENTRIES at the end */
EC_T_DWORD NextEnabledEntry(const CEcBusTopology& t)
{
    EC_T_DWORD dwIdx = (t.m_dwCurEEPEntryIdx >= ECBT_EEP_NUM_ENTRIES) ? 0 : t.m_dwCurEEPEntryIdx + 1;
    while ((dwIdx < ECBT_EEP_NUM_ENTRIES) && !t.m_abReadEEPROMEntry[dwIdx]) {
        dwIdx++;
    }
    return dwIdx;
}

EC_T_VOID EndIn(CEcBusTopology& t, ECBTSM_T_EEEPSTATES eState, EC_T_DWORD dwResult)
{
    t.m_eCurEEPState = eState;
    t.m_eReqEEPState = eState;
    t.m_dwEEPResult  = dwResult;
}

EC_T_VOID StartStep(CEcBusTopology& t)
{
    t.m_dwEcatCmdPending   = 0;
    t.m_dwEcatCmdSent      = 0;
    t.m_dwEcatCmdProcessed = 0;
    t.m_dwErrorCur         = 0;
    t.m_pBusSlaveCur       = t.m_pBusSlaveRoot;
}

/* FALSE when the master could not take the datagram (it is not counted; the state runs again) */
EC_T_BOOL Queue(CEcBusTopology& t, EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wAdo,
                EC_T_WORD wLen, const EC_T_BYTE* pbyData)
{
    if (t.m_pMaster->QueueRegisterCmdReq(EC_NULL, dwInvokeId, byCmd, wAdp, wAdo, wLen, pbyData) != EC_E_NOERROR) {
        return EC_FALSE;
    }
    t.m_dwEcatCmdSent++;
    t.m_dwEcatCmdPending++;
    return EC_TRUE;
}

/* the read command: control word and EEPROM word address */
EC_T_BOOL QueueReadCommand(CEcBusTopology& t, EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wWordAddr)
{
    EC_T_BYTE abyCmd[ECBT_EEP_READ_CMD_LEN] = {0, C_byEepCtrlReadHigh, 0, 0, 0, 0};
    EcSetDword(&abyCmd[2], wWordAddr);
    return Queue(t, INVOKE_ID_SB_EEP_WRITEADDR, byCmd, wAdp, C_wAdoEepCtrlStatus, ECBT_EEP_READ_CMD_LEN, abyCmd);
}

/* a step of one broadcast datagram; its wait state (the next one) goes straight to its done state */
EC_T_BOOL BroadcastStep(CEcBusTopology& t, EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd, EC_T_WORD wAdo, EC_T_WORD wLen)
{
    static const EC_T_BYTE C_abyZero[C_wEepStatusLen] = {0, 0};
    StartStep(t);
    if (!Queue(t, dwInvokeId, byCmd, 0, wAdo, wLen, C_abyZero)) {
        return EC_FALSE;
    }
    t.m_pBusSlaveCur = EC_NULL;
    t.m_eCurEEPState = (ECBTSM_T_EEEPSTATES)(t.m_eCurEEPState + 1);
    return EC_TRUE;
}

/* this step's datagram of one bus slave (nothing for a slave that does not take part) */
EC_T_BOOL QueueForSlave(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    if (t.m_eCurEEPState == ecbtsme_checksumerror_send) {
        return Queue(t, INVOKE_ID_SB_EEP_CHKSUMERROR, EC_CMD_TYPE_FPRD, pBusSlave->m_wStationFixedAddress,
                     C_wAdoEepCtrlStatus, C_wEepStatusLen, EC_NULL);
    }
    if (!TakesPart(t, pBusSlave)) {
        return EC_TRUE;
    }
    if (t.m_eCurEEPState == ecbtsme_writeaddr_send) {
        return QueueReadCommand(t, EC_CMD_TYPE_FPWR, pBusSlave->m_wStationFixedAddress,
                                pBusSlave->GetBusSlaveGenEni()->m_wEEPROMAddrCur);
    }
    return Queue(t, INVOKE_ID_SB_EEP_READVALUE, EC_CMD_TYPE_FPRD, pBusSlave->m_wStationFixedAddress, C_wAdoEepData,
                 C_wEepDataLen, EC_NULL);
}

/* a send state: at most N bus slaves from the cursor on, while the datagram cap allows; then its wait state (the
 * next one), at once only when nothing is pending */
EC_T_BOOL SendSlaves(CEcBusTopology& t)
{
    EC_T_DWORD dwBudget = EcScan::SliceSize(t);
    while ((t.m_pBusSlaveCur != EC_NULL) && (dwBudget > 0) && (t.m_dwEcatCmdPending < t.m_dwEcatCmdPendingMax)) {
        if (!QueueForSlave(t, t.m_pBusSlaveCur)) {
            return EC_FALSE;
        }
        t.m_pBusSlaveCur = t.m_pBusSlaveCur->m_pNext;
        dwBudget--;
    }
    t.m_eCurEEPState = (ECBTSM_T_EEEPSTATES)(t.m_eCurEEPState + 1);
    return (t.m_dwEcatCmdPending == 0) ? EC_TRUE : EC_FALSE;
}

/* a wait state lies between its step's send (or first) state and its done state: back to sending while the walk
 * is not through (a broadcast step has none), else on to done; once the scan's time is up on to done also with
 * replies missing (a result that never comes must not keep the reading beyond the limit), which ends the reading */
EC_T_BOOL WaitStep(CEcBusTopology& t)
{
    const EC_T_BOOL bTimeUp = (t.m_eReqEEPState == ecbtsme_timeout) ? EC_TRUE : EC_FALSE;
    if ((t.m_dwEcatCmdPending != 0) && !bTimeUp) {
        return EC_FALSE;
    }
    EC_T_DWORD dwState = (EC_T_DWORD)t.m_eCurEEPState;
    t.m_eCurEEPState = (ECBTSM_T_EEEPSTATES)(((t.m_pBusSlaveCur != EC_NULL) && !bTimeUp) ? dwState - 1 : dwState + 1);
    return EC_TRUE;
}

/* the evaluation every done state starts with: FALSE when the machine ended or the step runs again */
EC_T_BOOL StepComplete(CEcBusTopology& t, ECBTSM_T_EEEPSTATES eStep)
{
    const EC_T_CHAR* szState = CEcBusTopology::EEEPSTATESText(t.m_eCurEEPState);
    if (t.m_eReqEEPState == ecbtsme_timeout) {
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTEEPStateMachine: Timeout in %s\n", szState);
        EndIn(t, ecbtsme_timeout, EC_E_TIMEOUT);
        return EC_FALSE;
    }
    if (t.TopologyChangedWhileScan()) {
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTEEPStateMachine: Topology changed while scan in %s\n",
                  szState);
        EndIn(t, ecbtsme_error, EC_E_BUSCONFIG_TOPOCHANGE);
        return EC_FALSE;
    }
    if (t.m_dwEcatCmdProcessed != t.m_dwEcatCmdSent) {
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTEEPStateMachine: Retry in %s (Processed = %d, Sent = %d)\n",
                  szState, (EC_T_INT)t.m_dwEcatCmdProcessed, (EC_T_INT)t.m_dwEcatCmdSent);
        t.m_eCurEEPState = eStep;
        return EC_FALSE;
    }
    return EC_TRUE;
}

/* readvalue done: another round of the categories while a slave was read, else the next entry or the end */
EC_T_VOID NextRound(CEcBusTopology& t)
{
    if ((t.m_dwCurEEPEntryIdx != ECBT_EEP_IDX_CATEGORIES) || (t.m_dwEcatCmdSent == 0)) {
        t.m_dwCurEEPEntryIdx = NextEnabledEntry(t);
    }
    if (t.m_dwCurEEPEntryIdx < ECBT_EEP_NUM_ENTRIES) {
        t.m_eCurEEPState = ecbtsme_chkprebusy;
        return;
    }
    EndIn(t, ecbtsme_done, (t.m_dwEEPResult == EC_E_BUSY) ? EC_E_NOERROR : t.m_dwEEPResult);
    if (t.m_dwEEPResult == EC_E_NOERROR) {
        for (CEcBusSlave* pBusSlave = t.m_pBusSlaveRoot; pBusSlave != EC_NULL; pBusSlave = pBusSlave->m_pNext) {
            pBusSlave->m_bEepIdentityRead = EC_TRUE;
        }
    }
}

/* every category reading starts at the size word; whether any bus slave takes part */
EC_T_BOOL PrepareSlaves(CEcBusTopology& t)
{
    EC_T_BOOL bAny = EC_FALSE;
    for (CEcBusSlave* pBusSlave = t.m_pBusSlaveRoot; pBusSlave != EC_NULL; pBusSlave = pBusSlave->m_pNext) {
        CEcBusSlaveGenEni* pGenEni = pBusSlave->GetBusSlaveGenEni();
        if (pGenEni != EC_NULL) {
            pGenEni->m_wEEPROMAddrCur         = C_wSiiSizeWord;
            pGenEni->m_wEEPROMCategoryBaseCur = C_wSiiFirstCategory;
            pGenEni->m_wEEPROMCategorySizeCur = 0;
            pGenEni->m_wEEPROMCategoryTypeCur = 0;
            pGenEni->m_wEEPROMLastWordCur     = 0;
        }
        if (TakesPart(t, pBusSlave)) {
            bAny = EC_TRUE;
        }
    }
    return bAny;
}

/* ---- notifications ------------------------------------------------------------------------------ */

/* the EEPROM checksum error and the unreadable slave carry the slave's properties alone */
EC_T_VOID NotifySlave(CEcBusTopology& t, EC_T_DWORD dwCode, const CEcBusSlave* pBusSlave)
{
    EC_T_NOTIFICATION_INTDESC* pSlot = t.m_pMaster->AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    EC_T_ERROR_NOTIFICATION_DESC* pErr = &pSlot->uNotification.ErrorNotification;
    pErr->dwNotifyErrorCode            = dwCode;
    pBusSlave->GetSlaveProp((dwCode == EC_NOTIFY_EEPROM_CHECKSUM_ERROR) ? &pErr->desc.EEPROMChecksumErrorDesc.SlaveProp
                                                                         : &pErr->desc.SlaveNotSupportedDesc.SlaveProp);
    static_assert(sizeof(EC_T_EEPROM_CHECKSUM_ERROR_DESC) == sizeof(EC_T_SLAVE_NOTSUPPORTED_DESC), "one record size");
    t.m_pMaster->NotifyAndFree(dwCode, pSlot, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_EEPROM_CHECKSUM_ERROR_DESC));
}

/* ---- SII categories ---------------------------------------------------------------------------- */

EC_T_VOID FinishCategories(CEcBusSlaveGenEni* pGenEni)
{
    pGenEni->m_wEEPROMAddrCur = 0;
}

/* the next category header, when one still fits into the EEPROM */
EC_T_VOID NextCategory(CEcBusSlaveGenEni* pGenEni, EC_T_DWORD dwBase)
{
    if (dwBase + 1 > pGenEni->m_wEEPROMLastWordCur) {
        FinishCategories(pGenEni);
        return;
    }
    pGenEni->m_wEEPROMCategoryBaseCur = (EC_T_WORD)dwBase;
    pGenEni->m_wEEPROMAddrCur         = (EC_T_WORD)dwBase;
}

EC_T_DWORD CategoryFirst(const CEcBusSlaveGenEni* pGenEni)
{
    return (EC_T_DWORD)pGenEni->m_wEEPROMCategoryBaseCur + C_wCatHeaderWords;
}

EC_T_VOID ReadSize(CEcBusSlaveGenEni* pGenEni, const EC_T_BYTE* pbyData)
{
    EC_T_DWORD dwWords            = ((EC_T_DWORD)EcGetWord(pbyData) + 1) * C_dwSiiWordsPerKbit;
    pGenEni->m_wEEPROMLastWordCur = (EC_T_WORD)(EC_MIN(dwWords, C_dwSiiWordSpace) - 1);
    NextCategory(pGenEni, C_wSiiFirstCategory);
}

EC_T_VOID CategoryHeader(CEcBusTopology& t, CEcBusSlaveGenEni* pGenEni, const EC_T_BYTE* pbyData)
{
    EC_T_WORD  wType  = EcGetWord(pbyData);
    EC_T_WORD  wSize  = EcGetWord(pbyData + 2);
    EC_T_DWORD dwNext = CategoryFirst(pGenEni) + wSize;
    pGenEni->m_wEEPROMCategoryTypeCur = wType;
    pGenEni->m_wEEPROMCategorySizeCur = wSize;
    pGenEni->m_byEEPROMValCntCur      = 0;
    /* a PDO ends with its category */
    pGenEni->m_byPdoCntCur = 0;
    if (wType == C_wCatEnd) {
        FinishCategories(pGenEni);
        return;
    }
    if (dwNext > (EC_T_DWORD)pGenEni->m_wEEPROMLastWordCur + 1) {
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "BTEEPStateMachine: EEPROM category %d at word 0x%04X (%d words) runs past the last word 0x%04X - "
                  "EtherCAT address=%d\n",
                  (EC_T_INT)wType, (unsigned)pGenEni->m_wEEPROMCategoryBaseCur, (EC_T_INT)wSize,
                  (unsigned)pGenEni->m_wEEPROMLastWordCur, (EC_T_INT)pGenEni->m_wStationFixedAddress);
        FinishCategories(pGenEni);
        return;
    }
    if (wType >= C_wCatFirstUnreadable) {
        EC_T_SLAVE_PROP oProp;
        pGenEni->GetSlaveProp(&oProp);
        NotifySlave(t, EC_NOTIFY_SLAVE_NOTSUPPORTED, pGenEni);
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "Slave not supported - Slave %s: - EtherCAT address=%d, please update EEPROM", oProp.achName,
                  (EC_T_INT)pGenEni->m_wStationFixedAddress);
        FinishCategories(pGenEni);
        return;
    }
    if ((wSize == 0) || ((wType != C_wCatFmmu) && (wType != C_wCatSyncManager) && (wType != C_wCatTxPdo) &&
                         (wType != C_wCatRxPdo) && (wType != C_wCatDc))) {
        NextCategory(pGenEni, dwNext);
        return;
    }
    pGenEni->m_wEEPROMAddrCur = (EC_T_WORD)CategoryFirst(pGenEni);
}

/* the read's four bytes into the record; TRUE when the record of byLen bytes is complete (records are whole
 * reads long and the count starts again at every category header) */
EC_T_BOOL Collect(CEcBusSlaveGenEni* pGenEni, const EC_T_BYTE* pbyData, EC_T_BYTE byLen)
{
    memcpy(&pGenEni->m_abyEEPROMValCur[pGenEni->m_byEEPROMValCntCur], pbyData, C_wEepDataLen);
    pGenEni->m_byEEPROMValCntCur = (EC_T_BYTE)(pGenEni->m_byEEPROMValCntCur + C_wEepDataLen);
    if (pGenEni->m_byEEPROMValCntCur < byLen) {
        return EC_FALSE;
    }
    pGenEni->m_byEEPROMValCntCur = 0;
    return EC_TRUE;
}

EC_T_VOID StoreFmmuUsage(CEcBusSlaveGenEni* pGenEni, EC_T_DWORD dwIdx, EC_T_BYTE byUsage)
{
    pGenEni->m_abyFmmu[dwIdx] = byUsage;
    if (byUsage == C_byFmmuMailboxState) {
        pGenEni->m_byLogicalMBoxState = 1;
    }
}

/* two usage bytes per word; the second word only when it is inside the category */
EC_T_VOID FmmuRead(CEcBusSlaveGenEni* pGenEni, const EC_T_BYTE* pbyData, EC_T_DWORD dwWordInCategory,
                   EC_T_BOOL bSecondWordInside)
{
    EC_T_DWORD dwIdx = dwWordInCategory * 2;
    for (EC_T_DWORD dwByte = 0; dwByte < C_wEepDataLen; dwByte++) {
        if ((dwIdx + dwByte >= EC_BSGE_NUM_FMMU) || ((dwByte >= 2) && !bSecondWordInside)) {
            break;
        }
        StoreFmmuUsage(pGenEni, dwIdx + dwByte, pbyData[dwByte]);
    }
}

EC_T_VOID SmRecord(CEcBusSlaveGenEni* pGenEni)
{
    const EC_T_BYTE* pbyRec  = pGenEni->m_abyEEPROMValCur;
    EC_T_BYTE        byType  = pbyRec[7];
    EC_T_BYTE        byCount = 0;
    ECBT_T_SMENTRY*  pEntry  = EC_NULL;
    if (byType == C_bySmTypeOutputs) {
        byCount = pGenEni->m_bySmOutEntries;
        pEntry  = &pGenEni->m_aSmOutEntries[byCount];
    } else if (byType == C_bySmTypeInputs) {
        byCount = pGenEni->m_bySmInpEntries;
        pEntry  = &pGenEni->m_aSmInpEntries[byCount];
    }
    /* the record keeps four per direction, whatever the EEPROM lists */
    if ((pEntry == EC_NULL) || (byCount >= EC_BSGE_NUM_SM_ENTRIES)) {
        return;
    }
    pEntry->wAddr     = EcGetWord(pbyRec);
    pEntry->byControl = pbyRec[4];
    pEntry->byEnable  = pbyRec[6];
    pEntry->byIdx     = (EC_T_BYTE)(pGenEni->m_bySmOutEntries + pGenEni->m_bySmInpEntries +
                                (pGenEni->m_wMbxSupportedProtocols != 0 ? C_byMailboxSms : 0));
    if (byType == C_bySmTypeOutputs) {
        pGenEni->m_bySmOutEntries++;
    } else {
        pGenEni->m_bySmInpEntries++;
    }
}

/* inputs for a TxPDO, outputs for an RxPDO */
EC_T_VOID PdoSmEntries(CEcBusSlaveGenEni* pGenEni, ECBT_T_SMENTRY** ppEntries, EC_T_BYTE* pbyCount)
{
    EC_T_BOOL bTx = (pGenEni->m_wEEPROMCategoryTypeCur == C_wCatTxPdo) ? EC_TRUE : EC_FALSE;
    *ppEntries    = bTx ? pGenEni->m_aSmInpEntries : pGenEni->m_aSmOutEntries;
    *pbyCount     = bTx ? pGenEni->m_bySmInpEntries : pGenEni->m_bySmOutEntries;
}

/* scratch blocks keep the alignment of the PDO records that follow them */
EC_T_BYTE* AllocScratch(CEcBusTopology& t, EC_T_DWORD dwSize)
{
    const EC_T_DWORD dwAlign = alignof(ECBT_T_PDOLIST);
    return t.AllocBusSlaveMem(((dwSize + dwAlign - 1) / dwAlign) * dwAlign);
}

EC_T_VOID PdoHeader(CEcBusTopology& t, CEcBusSlaveGenEni* pGenEni, const EC_T_BYTE* pbyData)
{
    EC_T_BYTE        byEntries = pbyData[2];
    ECBT_T_PDOLIST*  pPdo      = reinterpret_cast<ECBT_T_PDOLIST*>(AllocScratch(t, sizeof(ECBT_T_PDOLIST)));
    ECBT_T_PDOENTRY* pEntries  = EC_NULL;
    if ((pPdo != EC_NULL) && (byEntries != 0)) {
        pEntries = reinterpret_cast<ECBT_T_PDOENTRY*>(AllocScratch(t, byEntries * (EC_T_DWORD)sizeof(ECBT_T_PDOENTRY)));
    }
    if ((pPdo == EC_NULL) || ((byEntries != 0) && (pEntries == EC_NULL))) {
        t.m_dwErrorCur = EC_E_NOMEMORY;
        return;
    }
    ECBT_T_SMENTRY* pSmEntries = EC_NULL;
    EC_T_BYTE       bySmCount  = 0;
    PdoSmEntries(pGenEni, &pSmEntries, &bySmCount);
    pPdo->pNext     = EC_NULL;
    pPdo->wIndex    = EcGetWord(pbyData);
    pPdo->bySmIdx   = EC_BSGE_SM_UNUSED;
    pPdo->byEntries = 0;
    pPdo->poEntries = pEntries;
    for (EC_T_BYTE bySm = 0; bySm < bySmCount; bySm++) {
        if (pSmEntries[bySm].byIdx == pbyData[3]) {
            pPdo->bySmIdx = bySm;
            break;
        }
    }
    /* appended to its own list, also when TxPDO and RxPDO categories take turns */
    ECBT_T_PDOLIST** ppLink =
        (pGenEni->m_wEEPROMCategoryTypeCur == C_wCatTxPdo) ? &pGenEni->m_poTxPdoList : &pGenEni->m_poRxPdoList;
    while (*ppLink != EC_NULL) {
        ppLink = &(*ppLink)->pNext;
    }
    *ppLink                = pPdo;
    pGenEni->m_poPdoListCur = pPdo;
    pGenEni->m_byPdoCntCur  = byEntries;
}

EC_T_VOID PdoEntry(CEcBusSlaveGenEni* pGenEni)
{
    ECBT_T_PDOLIST* pPdo = pGenEni->m_poPdoListCur;
    if ((pPdo == EC_NULL) || (pPdo->poEntries == EC_NULL)) {
        return;
    }
    const EC_T_BYTE* pbyRec  = pGenEni->m_abyEEPROMValCur;
    ECBT_T_PDOENTRY* pEntry  = &pPdo->poEntries[pPdo->byEntries++];
    pEntry->wIndex           = EcGetWord(pbyRec);
    pEntry->bySubIndex       = pbyRec[2];
    pEntry->byBitLen         = pbyRec[5];
    pEntry->wBitOffs         = 0;
    pGenEni->m_byPdoCntCur--;
    if (pPdo->bySmIdx == EC_BSGE_SM_UNUSED) {
        return;
    }
    ECBT_T_SMENTRY* pSmEntries = EC_NULL;
    EC_T_BYTE       bySmCount  = 0;
    PdoSmEntries(pGenEni, &pSmEntries, &bySmCount);
    ECBT_T_SMENTRY& oSm = pSmEntries[pPdo->bySmIdx];
    oSm.wBitLen         = (EC_T_WORD)(oSm.wBitLen + pEntry->byBitLen);
    oSm.wMaxVarSize     = EC_MAX(oSm.wMaxVarSize, (EC_T_WORD)pEntry->byBitLen);
}

EC_T_VOID DcRecord(CEcBusSlaveGenEni* pGenEni)
{
    const EC_T_BYTE* pbyRec             = pGenEni->m_abyEEPROMValCur;
    pGenEni->m_dwDcSync0CycleTime       = EcGetDword(pbyRec);
    pGenEni->m_aDcSync[0].dwShiftTime   = EcGetDword(pbyRec + 4);
    pGenEni->m_aDcSync[1].dwShiftTime   = EcGetDword(pbyRec + 8);
    pGenEni->m_aDcSync[1].swCycleFactor = (EC_T_SWORD)EcGetWord(pbyRec + 12);
    pGenEni->m_wDcActivation            = EcGetWord(pbyRec + 14);
    pGenEni->m_aDcSync[0].swCycleFactor = (EC_T_SWORD)EcGetWord(pbyRec + 16);
}

/* two words inside a category; a record is taken only when all of it lies inside the category */
EC_T_VOID CategoryData(CEcBusTopology& t, CEcBusSlaveGenEni* pGenEni, const EC_T_BYTE* pbyData)
{
    EC_T_DWORD dwCursor  = pGenEni->m_wEEPROMAddrCur;
    EC_T_DWORD dwFirst   = CategoryFirst(pGenEni);
    EC_T_DWORD dwEnd     = dwFirst + pGenEni->m_wEEPROMCategorySizeCur; /* the next category header */
    EC_T_BOOL  bInside   = (dwCursor + 1 < dwEnd) ? EC_TRUE : EC_FALSE;
    EC_T_DWORD dwNext    = dwCursor + 2;
    switch (pGenEni->m_wEEPROMCategoryTypeCur) {
    case C_wCatFmmu:
        FmmuRead(pGenEni, pbyData, dwCursor - dwFirst, bInside);
        break;
    case C_wCatSyncManager:
        if (Collect(pGenEni, pbyData, C_bySmRecordLen) && bInside) {
            SmRecord(pGenEni);
        }
        break;
    case C_wCatDc:
        if (Collect(pGenEni, pbyData, C_byDcRecordLen)) {
            if (bInside) {
                DcRecord(pGenEni);
            }
            dwNext = dwEnd; /* the first DC record only */
        }
        break;
    default: /* TxPDO and RxPDO */
        if (pGenEni->m_byPdoCntCur == 0) {
            if (bInside) {
                PdoHeader(t, pGenEni, pbyData);
            }
            dwNext = dwCursor + C_wPdoHeaderWords;
        } else if (Collect(pGenEni, pbyData, C_byPdoEntryLen) && bInside) {
            PdoEntry(pGenEni);
        }
        break;
    }
    if (dwNext >= dwEnd) {
        NextCategory(pGenEni, dwEnd);
    } else {
        pGenEni->m_wEEPROMAddrCur = (EC_T_WORD)dwNext;
    }
}

/* one read of the category reading: the size word, a category header or two words of a category */
EC_T_VOID ParseCategoryRead(CEcBusTopology& t, CEcBusSlaveGenEni* pGenEni, const EC_T_BYTE* pbyData)
{
    if (pGenEni->m_wEEPROMAddrCur < pGenEni->m_wEEPROMCategoryBaseCur) {
        ReadSize(pGenEni, pbyData);
    } else if (pGenEni->m_wEEPROMAddrCur == pGenEni->m_wEEPROMCategoryBaseCur) {
        CategoryHeader(t, pGenEni, pbyData);
    } else {
        CategoryData(t, pGenEni, pbyData);
    }
}

/* the data register of one slave for the current entry: a 32-bit identity value, a mailbox's offset and size,
 * the mailbox protocols, or two words of the categories; nothing for the alias (it is the ESC's register) */
EC_T_VOID StoreEntryValue(CEcBusTopology& t, CEcBusSlave* pBusSlave, const EC_T_BYTE* pbyData)
{
    EC_T_DWORD* const apdwIdentity[] = {&pBusSlave->m_dwVendorId, &pBusSlave->m_dwProductCode,
                                        &pBusSlave->m_dwRevisionNumber, &pBusSlave->m_dwSerialNumber};
    EC_T_WORD* const  apwMailbox[][2] = {{&pBusSlave->m_wBootRcvMbxOffset, &pBusSlave->m_wBootRcvMbxSize},
                                         {&pBusSlave->m_wBootSndMbxOffset, &pBusSlave->m_wBootSndMbxSize},
                                         {&pBusSlave->m_wStdRcvMbxOffset, &pBusSlave->m_wStdRcvMbxSize},
                                         {&pBusSlave->m_wStdSndMbxOffset, &pBusSlave->m_wStdSndMbxSize}};
    EC_T_DWORD dwIdx = t.m_dwCurEEPEntryIdx;
    if (dwIdx <= ECBT_EEP_IDX_SERIAL) {
        *apdwIdentity[dwIdx] = EcGetDword(pbyData);
    } else if ((dwIdx >= ECBT_EEP_IDX_BOOTRCVMBX) && (dwIdx <= ECBT_EEP_IDX_STDSNDMBX)) {
        *apwMailbox[dwIdx - ECBT_EEP_IDX_BOOTRCVMBX][0] = EcGetWord(pbyData);
        *apwMailbox[dwIdx - ECBT_EEP_IDX_BOOTRCVMBX][1] = EcGetWord(pbyData + 2);
    } else if (dwIdx == ECBT_EEP_IDX_MBXPROTOCOL) {
        EcWordStoreRelaxed(&pBusSlave->m_wMbxSupportedProtocols, EcGetWord(pbyData)); /* API threads read it */
    } else if (dwIdx == ECBT_EEP_IDX_CATEGORIES) {
        CEcBusSlaveGenEni* pGenEni = pBusSlave->GetBusSlaveGenEni();
        if ((pGenEni != EC_NULL) && (pGenEni->m_wEEPROMAddrCur != 0)) {
            ParseCategoryRead(t, pGenEni, pbyData);
        }
    }
}

/* the slave at the station address a fixed-address reply carries (the job task is the tables' only writer) */
CEcBusSlave* SlaveByStationAddress(const CEcBusTopology& t, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    CEcBusSlave* pBusSlave = EC_NULL;
    if (!t.m_pBusSlavesByFixedAddress->LookupNoLock(EcCmdHdrGetAdp(pEcCmdHeader), pBusSlave)) {
        return EC_NULL;
    }
    return pBusSlave;
}

} // namespace

EC_T_VOID CEcBusTopology::BTEEPStateMachine()
{
    EC_T_BOOL bContinue = EC_TRUE;
    while (bContinue && (m_eCurEEPState != m_eReqEEPState)) {
        ECBTSM_T_EEEPSTATES eOldState = m_eCurEEPState;
        bContinue                     = EC_TRUE;
        switch (m_eCurEEPState) {
        case ecbtsme_unknown:
            if (m_eReqEEPState == ecbtsme_timeout) {
                EndIn(*this, ecbtsme_timeout, EC_E_TIMEOUT);
            } else {
                m_eCurEEPState = ecbtsme_start;
            }
            break;

        case ecbtsme_start:
            m_dwCurEEPEntryIdx = ECBT_EEP_NUM_ENTRIES;
            m_dwEEPResult      = EC_E_BUSY;
            if (PrepareSlaves(*this)) {
                m_dwCurEEPEntryIdx = NextEnabledEntry(*this);
            }
            if (m_dwCurEEPEntryIdx < ECBT_EEP_NUM_ENTRIES) {
                m_eCurEEPState = ecbtsme_acq_eep_access;
            } else {
                EndIn(*this, ecbtsme_done, EC_E_NOERROR);
            }
            break;

        /* the first state of each step */
        case ecbtsme_acq_eep_access:
            bContinue = BroadcastStep(*this, INVOKE_ID_SB_EEP_ACQACCESS, EC_CMD_TYPE_BWR, C_wAdoEepConfig, 1);
            break;
        case ecbtsme_chkprebusy:
            bContinue = BroadcastStep(*this, INVOKE_ID_SB_EEP_CHKPREBUSY, EC_CMD_TYPE_BRD, C_wAdoEepCtrlStatus,
                                      C_wEepStatusLen);
            break;
        case ecbtsme_chkbusy:
            bContinue = BroadcastStep(*this, INVOKE_ID_SB_EEP_CHKBUSY, EC_CMD_TYPE_BRD, C_wAdoEepCtrlStatus,
                                      C_wEepStatusLen);
            break;
        case ecbtsme_checksumerror:
        case ecbtsme_writeaddr:
        case ecbtsme_readvalue:
            StartStep(*this);
            m_eCurEEPState = (ECBTSM_T_EEEPSTATES)(m_eCurEEPState + 1);
            break;

        /* sending */
        case ecbtsme_checksumerror_send:
        case ecbtsme_readvalue_send:
            bContinue = SendSlaves(*this);
            break;
        case ecbtsme_writeaddr_send:
            if (m_dwCurEEPEntryIdx == ECBT_EEP_IDX_CATEGORIES) {
                bContinue = SendSlaves(*this);
            } else if (QueueReadCommand(*this, EC_CMD_TYPE_BWR, 0, c_awReadEEPROMEntryOrder[m_dwCurEEPEntryIdx])) {
                m_pBusSlaveCur = EC_NULL;
                m_eCurEEPState = ecbtsme_writeaddr_wait;
            } else {
                bContinue = EC_FALSE;
            }
            break;

        /* waiting for the replies */
        case ecbtsme_acq_eep_access_wait:
        case ecbtsme_chkprebusy_wait:
        case ecbtsme_checksumerror_wait:
        case ecbtsme_writeaddr_wait:
        case ecbtsme_chkbusy_wait:
            bContinue = WaitStep(*this);
            break;
        case ecbtsme_readvalue_wait:
            if ((m_dwEcatCmdPending == 0) && (m_dwErrorCur != EC_E_NOERROR)) {
                EndIn(*this, ecbtsme_error, m_dwErrorCur);
            } else {
                bContinue = WaitStep(*this);
            }
            break;

        /* a step's evaluation, then the next step */
        case ecbtsme_acq_eep_access_done:
            if (StepComplete(*this, ecbtsme_acq_eep_access)) {
                m_eCurEEPState = ecbtsme_chkprebusy;
            }
            break;
        case ecbtsme_chkprebusy_done:
            if (StepComplete(*this, ecbtsme_chkprebusy)) {
                m_eCurEEPState = m_bEEPChkSumErrorDetected ? ecbtsme_checksumerror : ecbtsme_writeaddr;
            }
            break;
        case ecbtsme_checksumerror_done:
            if (StepComplete(*this, ecbtsme_checksumerror)) {
                m_eCurEEPState = ecbtsme_writeaddr;
            }
            break;
        case ecbtsme_writeaddr_done:
            if (StepComplete(*this, ecbtsme_writeaddr)) {
                m_eCurEEPState = ecbtsme_chkbusy;
            }
            break;
        case ecbtsme_chkbusy_done:
            if (StepComplete(*this, ecbtsme_chkbusy)) {
                m_eCurEEPState = ecbtsme_readvalue;
            }
            break;
        case ecbtsme_readvalue_done:
            if (StepComplete(*this, ecbtsme_readvalue)) {
                NextRound(*this);
            }
            break;

        case ecbtsme_done:
        case ecbtsme_timeout:
        case ecbtsme_error:
            /* An ended machine answers a time-out asked for later. A reading asked for anew starts over: a run whose
             * time limit ran out after its reading was used leaves the time-out here, and the next scan's reading
             * must not wait for it. */
            if (m_eReqEEPState == ecbtsme_timeout) {
                EndIn(*this, ecbtsme_timeout, EC_E_TIMEOUT);
            } else if (m_eReqEEPState == ecbtsme_done) {
                m_eCurEEPState = ecbtsme_unknown;
            } else {
                bContinue = EC_FALSE;
            }
            break;

        default:
            EndIn(*this, ecbtsme_error, EC_E_NOTSUPPORTED);
            break;
        }
        /* a step whose datagram the master refuses stays in its first state and never reaches the done state that
         * looks at the time-out: the time-out ends it there */
        if (!bContinue && (eOldState == m_eCurEEPState) && (m_eReqEEPState == ecbtsme_timeout)) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTEEPStateMachine: Timeout in %s\n",
                      EEEPSTATESText(m_eCurEEPState));
            EndIn(*this, ecbtsme_timeout, EC_E_TIMEOUT);
        }
        if (eOldState != m_eCurEEPState) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTEEPStateMachine %s->%s (%s, 0x%08X)\n",
                      EEEPSTATESText(eOldState), EEEPSTATESText(m_eCurEEPState), EEEPSTATESText(m_eReqEEPState),
                      (unsigned)m_dwEEPResult);
        }
    }
}

EC_T_VOID CEcBusTopology::ProcessEEPResult(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd,
                                           ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    if ((dwResult != EC_E_NOERROR) || (pSlaveCmd == EC_NULL) || (pEcCmdHeader == EC_NULL) ||
        (m_eCurSubState != ecbtsms_readbusconfig_wait)) {
        return;
    }
    EC_T_WORD        wWkc    = EcDgramGetWkc(pEcCmdHeader);
    EC_T_WORD        wLen    = EcCmdHdrGetLen(pEcCmdHeader);
    const EC_T_BYTE* pbyData = EcDgramData(pEcCmdHeader);
    /* the replies read are used only when they carry what was asked */
    EC_T_BOOL bStatus   = ((wWkc != 0) && (wLen == C_wEepStatusLen)) ? EC_TRUE : EC_FALSE;
    EC_T_BYTE byStatusH = bStatus ? pbyData[1] : (EC_T_BYTE)0;

    switch (pSlaveCmd->invokeId) {
    case INVOKE_ID_SB_EEP_ACQACCESS:
        if ((m_eCurEEPState == ecbtsme_acq_eep_access_wait) && (wWkc != 0)) {
            m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_EEP_CHKPREBUSY:
        if ((m_eCurEEPState != ecbtsme_chkprebusy_wait) || !bStatus) {
            break;
        }
        if (byStatusH & ECBT_EEP_STATUS_CHKSUM_ERR) {
            m_bEEPChkSumErrorDetected = EC_TRUE;
            m_dwEcatCmdProcessed++;
        } else if (!(byStatusH & (ECBT_EEP_STATUS_LOADING | ECBT_EEP_STATUS_BUSY))) {
            m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_EEP_CHKSUMERROR: {
        if ((m_eCurEEPState != ecbtsme_checksumerror_wait) || !bStatus) {
            break;
        }
        CEcBusSlave* pBusSlave = SlaveByStationAddress(*this, pEcCmdHeader);
        if ((byStatusH & ECBT_EEP_STATUS_CHKSUM_ERR) && (pBusSlave != EC_NULL)) {
            NotifySlave(*this, EC_NOTIFY_EEPROM_CHECKSUM_ERROR, pBusSlave);
        }
        m_dwEcatCmdProcessed++;
        break;
    }
    case INVOKE_ID_SB_EEP_WRITEADDR:
        if ((m_eCurEEPState == ecbtsme_writeaddr_wait) && (wWkc != 0)) {
            m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_EEP_CHKBUSY:
        if ((m_eCurEEPState == ecbtsme_chkbusy_wait) && bStatus && !(byStatusH & ECBT_EEP_STATUS_BUSY)) {
            m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_EEP_READVALUE: {
        if ((m_eCurEEPState != ecbtsme_readvalue_wait) || (wWkc != 1) || (wLen != C_wEepDataLen)) {
            break;
        }
        CEcBusSlave* pBusSlave = SlaveByStationAddress(*this, pEcCmdHeader);
        if (pBusSlave != EC_NULL) {
            StoreEntryValue(*this, pBusSlave, pbyData);
            m_dwEcatCmdProcessed++;
        }
        break;
    }
    default:
        break;
    }
}
