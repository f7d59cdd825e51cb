/*
 * CEcSdoServ: the setters through which the master core, the slaves, the
 * link device and the scan keep the dictionary's values current. A slave
 * object index beyond the dictionary's slaves is ignored.
 */
#include "EcSdoServ.h"

#include <string.h>

#include "EcAtomicWord.h"
#include "EcBusSlave.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcMbSlave.h"
#include "EcSlave.h"
#include "EcString.h"

namespace {

// Sub-index 0 of a record in m_apSlaveObjects. CleanSlaves writes it back after zeroing a record,
// and AddSlave relies on that because it does not write the field itself.
const EC_T_WORD C_w3000MaxSub = 51;
// Sub-index 0 of a record in m_apCfgSlaveObjects. It has to be restored after every memset of such
// a record, also for the empty one at the end of the array.
const EC_T_WORD C_w8000MaxSub = 34;
// An AL status word is split with these two masks: 0x0014 gives state 4 with the error flag set,
// 0x0004 the same state without it.
const EC_T_WORD C_wStateMask  = 0x000F;
const EC_T_WORD C_wErrorBit   = 0x0010;

/* the summary's bits in dwMask become dwBits in one step: API threads read the word while the job task and the
 * link device change it */
EC_T_VOID SetSummaryBits(EC_T_DWORD* pdwSummary, EC_T_DWORD dwMask, EC_T_DWORD dwBits)
{
    // dwBits must lie within dwMask, since bits outside it would be set but never cleared. With
    // mask 0xF0 and bits 0x40, an old value of 0x123 becomes 0x143.
    EC_T_DWORD dwOld = EcWordLoadRelaxed(pdwSummary);
    // The swap succeeds only while the word still holds dwOld. If another thread changed it in
    // between, the new value is computed again from a fresh load, so that thread's bits are not
    // lost.
    while (!EcWordCompareSwap(pdwSummary, dwOld, (dwOld & ~dwMask) | dwBits)) {
        dwOld = EcWordLoadRelaxed(pdwSummary);
    }
}

EC_T_VOID SetSummaryBit(EC_T_DWORD* pdwSummary, EC_T_DWORD dwBit, EC_T_BOOL bSet)
{
    SetSummaryBits(pdwSummary, dwBit, bSet ? dwBit : 0);
}

/* the terminated copy of a name into a fixed field */
EC_T_VOID CopyName(EC_T_CHAR* szDest, size_t nDestSize, const EC_T_CHAR* szSrc)
{
    // One byte is held back for the terminator: a 4-byte field takes "ABCDE" as "ABC" and a zero.
    // nDestSize must be at least 1, or the subtraction wraps around.
    const size_t nLen = EcStrLenBounded(szSrc, (EC_T_DWORD)(nDestSize - 1));
    // Zeroing the whole field supplies the terminator and removes the tail of a longer name stored
    // there before.
    memset(szDest, 0, nDestSize);
    memcpy(szDest, szSrc, nLen);
}

/* "Type" of 0x8000 + n: a few safety terminals are named, every other slave is an EtherCAT slave */
const EC_T_CHAR* SlaveTypeName(EC_T_DWORD dwVendorId, EC_T_DWORD dwProductCode)
{
    struct Named
    {
        EC_T_DWORD       dwProductCode;
        const EC_T_CHAR* szType;
    };
    static const Named C_aNamed[] = {
        {0x07A82C52, "EK1960"}, {0x1AF43052, "EL6900"}, {0x1AFE3052, "EL6910"}, {0x1B123052, "EL6930"}};
    // Product codes are unique only within one vendor, so the table is consulted for this vendor
    // id alone. The returned text is a string literal and needs no release.
    if (dwVendorId == 2) {
        for (const Named& o : C_aNamed) {
            if (o.dwProductCode == dwProductCode) {
                return o.szType;
            }
        }
    }
    return "EtherCAT Slave";
}

} // namespace

/* ---- master state summary ---------------------------------------------------------------------- */

EC_T_VOID CEcSdoServ::EntrySetMasterState_State(EC_T_DWORD dwMasterState)
{
    // A state outside the four cases leaves this at 0, so the call then clears the state bits and
    // sets none.
    EC_T_DWORD dwStateBit = 0;
    switch (dwMasterState) {
    case eEcatState_INIT: dwStateBit = 0x10; break;
    case eEcatState_PREOP: dwStateBit = 0x20; break;
    case eEcatState_SAFEOP: dwStateBit = 0x40; break;
    case eEcatState_OP: dwStateBit = 0x80; break;
    default: break;
    }
    // The old state bit goes and the new one comes in the same swap, so a reader does not see a
    // moment without a state during a change.
    SetSummaryBits(&m_dwMasterStateSummary, EC_MASTER_SUMMARY_STATE_MASK, dwStateBit);
}

EC_T_VOID CEcSdoServ::EntrySet_MastInReqState(EC_T_BOOL bInReqState)
{
    SetSummaryBit(&m_dwMasterStateSummary, EC_MASTER_SUMMARY_IN_REQ_STATE, bInReqState);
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
    // The summary has one in-sync bit for two conditions. Each is remembered in its own member,
    // and whichever setter runs recomputes the AND: with DC in sync and DCM not, the bit stays
    // clear until EntrySet_SetDCMInSync reports EC_TRUE.
    m_bDCInSync = bInSync;
    SetSummaryBit(&m_dwMasterStateSummary, EC_MASTER_SUMMARY_DC_IN_SYNC, m_bDCInSync && m_bDCMInSync);
}

EC_T_VOID CEcSdoServ::EntrySet_SetDCMInSync(EC_T_BOOL bInSync)
{
    // Counterpart of EntrySet_SetDCInSync: losing either condition clears the shared bit, while
    // regaining one sets it only if the other still holds.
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

EC_T_VOID CEcSdoServ::SetAlStatusBrd(EC_T_BOOL bWkcOk, EC_T_WORD wAlStatus)
{
    // The working-counter flag and the AL status share one word, so a single store publishes both
    // and a reader cannot pair a new status with an old flag.
    EcWordStoreRelaxed(&m_dwAlStatusBrd, (bWkcOk ? C_dwAlStatusBrdWkcOk : 0) | wAlStatus);
}

/* ---- master records ------------------------------------------------------------------------------ */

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
    // Exactly ETHERNET_ADDRESS_LEN bytes are read from pbyMac, which is not checked for NULL here;
    // the caller must supply a full address.
    memcpy(bRedIf ? m_oMacAddress.abyRedHardware : m_oMacAddress.abyHardware, pbyMac, ETHERNET_ADDRESS_LEN);
}

EC_T_VOID CEcSdoServ::SetCfgMacAddress(EC_T_BOOL bSrc, const EC_T_BYTE* pbyMac)
{
    memcpy(bSrc ? m_oMacAddress.abyCfgSource : m_oMacAddress.abyCfgDestination, pbyMac, ETHERNET_ADDRESS_LEN);
}

EC_T_VOID CEcSdoServ::SetSlaveAmount(EC_T_DWORD dwSBSlaves, EC_T_DWORD dwSBDCSlaves, EC_T_DWORD dwCfgSlaves,
                                     EC_T_DWORD dwCfgMbxSlaves)
{
    // The found and configured slave counts are stored twice, in the bus diagnosis and in the
    // device profile, and have to change together so that both objects give the same numbers.
    m_oBusDiagnosis.dwNumSlavesFound   = dwSBSlaves;
    m_oBusDiagnosis.dwNumDCSlavesFound = dwSBDCSlaves;
    m_oBusDiagnosis.dwNumCfgSlaves     = dwCfgSlaves;
    m_oBusDiagnosis.dwNumMbxSlaves     = dwCfgMbxSlaves;
    // Neighbouring slaves' objects lie one index apart, so slave n is found at the base index plus
    // n; the module maximum is the number of slave objects the dictionary holds.
    m_oDeviceProfile.wIndexDistance    = 1;
    m_oDeviceProfile.wMaxModuleCnt     = m_wMaxSlavesObjs;
    m_oDeviceProfile.dwGeneralCfg      = dwCfgSlaves;
    m_oDeviceProfile.dwGeneralInfo     = dwSBSlaves;
}

EC_T_VOID CEcSdoServ::UpdateRedundancy(EC_T_BYTE byRedEnabled, EC_T_WORD wMain, EC_T_WORD wRed, EC_T_BYTE byLineBreak)
{
    m_oRedundancy.byRedEnabled     = byRedEnabled;
    m_oRedundancy.wNumOfMainSlaves = wMain;
    m_oRedundancy.wNumOfRedSlaves  = wRed;
    m_oRedundancy.byLineBreak      = byLineBreak;
}

EC_T_VOID CEcSdoServ::ClearBusDiagnosisCounters(EC_T_DWORD dwClear)
{
    // The order of this table defines the clear bits: entry i belongs to bit i + 1 of dwClear, so
    // 0x02 selects dwTXFrames and 0x80 dwAcyclicDatagrams. A new entry also needs the loop bound
    // of 7 raised.
    EC_T_DWORD* const apdwCounter[] = {&m_oBusDiagnosis.dwTXFrames,      &m_oBusDiagnosis.dwRXFrames,
                                       &m_oBusDiagnosis.dwLostFrames,    &m_oBusDiagnosis.dwCyclicFrames,
                                       &m_oBusDiagnosis.dwCyclicDatagrams, &m_oBusDiagnosis.dwAcyclicFrames,
                                       &m_oBusDiagnosis.dwAcyclicDatagrams};
    EcWordStoreRelaxed(&m_oBusDiagnosis.dwClearCounters, dwClear);
    for (EC_T_DWORD i = 0; i < 7; i++) {
        // Bit 0 selects the whole table and takes precedence over the single bits: dwClear 1
        // resets all seven counters.
        if (dwClear & 1) {
            EcWordStoreRelaxed(apdwCounter[i], (EC_T_DWORD)0);
        } else if (dwClear & (2u << i)) {
            // Without bit 0, one call resets one counter, the one of the lowest selected bit: 0x06
            // resets dwTXFrames and returns before dwRXFrames is reached.
            EcWordStoreRelaxed(apdwCounter[i], (EC_T_DWORD)0);
            return;
        }
    }
}

/* ---- per-slave objects --------------------------------------------------------------------------- */

EC_T_VOID CEcSdoServ::AddAddress(EC_T_OBJF02X* pLists, EC_T_OBJECTDICT* pFirstObj, EC_T_DWORD dwSlaveIdx,
                                 EC_T_WORD wAddr)
{
    // Each list object holds EC_ADDRLIST_SLAVES addresses. Slave 0 gets sub-index 1 of the first
    // list, and slave EC_ADDRLIST_SLAVES gets sub-index 1 of the second. The caller must have
    // checked dwSlaveIdx, as no bound is tested here.
    EC_T_OBJF02X*   pList = &pLists[dwSlaveIdx / EC_ADDRLIST_SLAVES];
    const EC_T_WORD wSub  = (EC_T_WORD)(dwSlaveIdx % EC_ADDRLIST_SLAVES + 1);
    pList->wStationAddr[wSub - 1] = wAddr;
    /* a slave entered again keeps its place: the list grows only to its highest entry */
    pList->wSubIndex0 = EC_MAX(pList->wSubIndex0, wSub);
    // The object description must follow sub-index 0 of the list, so that the dictionary describes
    // as many entries as the list reports.
    pFirstObj[dwSlaveIdx / EC_ADDRLIST_SLAVES].oObjDesc.byMaxSubIndex = (EC_T_BYTE)pList->wSubIndex0;
}

EC_T_VOID CEcSdoServ::AddConfiguredSlave(EC_T_DWORD dwSlaveIdx, CEcSlave* pSlave)
{
    // Besides the index, this covers a dictionary without slave arrays and a missing slave; the
    // call then changes nothing.
    if ((dwSlaveIdx >= m_wMaxSlavesObjs) || (m_apCfgSlave == EC_NULL) || (pSlave == EC_NULL)) {
        return;
    }
    // Only the pointer is kept. GetConfiguredSlave hands it out until RemoveConfiguredSlave takes
    // it away, so the slave has to be removed here before it is destroyed.
    m_apCfgSlave[dwSlaveIdx] = pSlave;
    EC_T_OBJ8XXX& o          = m_apCfgSlaveObjects[dwSlaveIdx];
    // Starting from zero means that fields not filled below, such as the identity without an ENI
    // record or the mailbox sizes without a mailbox, read as 0.
    memset(&o, 0, sizeof(o));
    o.wSubIndex0        = C_w8000MaxSub;
    o.wFixedStationAddr = pSlave->m_wFixedAddr;
    o.dwDeviceType      = 0x00000456;
    const EC_T_ENI_SLAVE* pEni = pSlave->m_pEniSlave;
    if (pEni != EC_NULL) {
        CopyName(o.szType, sizeof(o.szType), SlaveTypeName(pEni->dwVendorId, pEni->dwProductCode));
        o.dwVendorID    = pEni->dwVendorId;
        o.dwProductCode = pEni->dwProductCode;
        o.dwRevision    = pEni->dwRevisionNumber;
        o.dwSerial      = pEni->dwSerialNumber;
        // The dictionary entries of the configured address lists start directly behind
        // m_pObjectF000; those of the connected lists follow after AddressListCount() entries, as
        // AddConnectedSlave computes.
        AddAddress(m_apCfgAddressListObjects, m_pObjectF000 + 1, dwSlaveIdx, pEni->wPhysAddr);
    }
    CopyName(o.szName, sizeof(o.szName), pSlave->GetName());
    if (pSlave->HasMailBox()) {
        /* the mailbox slave's information items, 32 bits each */
        const EC_T_eINFOENTRY aeItem[] = {eie_mbx_outsize, eie_mbx_insize};
        EC_T_WORD* const      apwSize[] = {&o.wMailboxOutSize, &o.wMailboxInSize};
        for (EC_T_DWORD i = 0; i < 2; i++) {
            EC_T_BYTE  abyItem[sizeof(EC_T_DWORD)] = {0};
            EC_T_DWORD dwLen                       = sizeof(abyItem);
            // A failed query leaves the size at the 0 set by the memset above. The item arrives as
            // 32 bits and is narrowed to the 16-bit field.
            if (pSlave->GetSlaveInfo(aeItem[i], abyItem, &dwLen) == EC_E_NOERROR) {
                *apwSize[i] = (EC_T_WORD)EcGetDword(abyItem);
            }
        }
    }
}

EC_T_VOID CEcSdoServ::RemoveConfiguredSlave(EC_T_DWORD dwSlaveIdx)
{
    if ((dwSlaveIdx >= m_wMaxSlavesObjs) || (m_apCfgSlave == EC_NULL)) {
        return;
    }
    /* no state request may reach the slave that leaves */
    for (EC_T_DWORD n = 0; n < m_wMaxSlavesObjs; n++) {
        if (m_apMasterSlave[n] == m_apCfgSlave[dwSlaveIdx]) {
            m_apMasterSlave[n] = EC_NULL;
        }
    }
    // The slaves behind the removed one close the gap, so their indices drop by one. With 4
    // objects and index 1 removed, nMove is 2: entries 2 and 3 become 1 and 2, and entry 3 is
    // emptied. For the last index nothing is moved.
    const EC_T_DWORD nMove = m_wMaxSlavesObjs - dwSlaveIdx - 1;
    // Source and destination overlap, which memmove allows and memcpy does not. Pointers and
    // records must shift by the same distance to stay paired by index.
    memmove(&m_apCfgSlave[dwSlaveIdx], &m_apCfgSlave[dwSlaveIdx + 1], nMove * sizeof(CEcSlave*));
    memmove(&m_apCfgSlaveObjects[dwSlaveIdx], &m_apCfgSlaveObjects[dwSlaveIdx + 1], nMove * sizeof(EC_T_OBJ8XXX));
    m_apCfgSlave[m_wMaxSlavesObjs - 1] = EC_NULL;
    memset(&m_apCfgSlaveObjects[m_wMaxSlavesObjs - 1], 0, sizeof(EC_T_OBJ8XXX));
    m_apCfgSlaveObjects[m_wMaxSlavesObjs - 1].wSubIndex0 = C_w8000MaxSub;
}

CEcSlave* CEcSdoServ::GetConfiguredSlave(EC_T_DWORD dwSlaveIdx) const
{
    return ((m_apCfgSlave != EC_NULL) && (dwSlaveIdx < m_wMaxSlavesObjs)) ? m_apCfgSlave[dwSlaveIdx] : EC_NULL;
}

EC_T_VOID CEcSdoServ::AddConnectedSlave(CEcBusSlave* pBusSlave)
{
    // The position on the bus is the index here, unlike the configured objects, which are indexed
    // in configuration order.
    const EC_T_DWORD n = pBusSlave->m_dwBusIndex;
    EC_T_OBJ9XXX*    o = ConSlave(n);
    if (o == EC_NULL) {
        return;
    }
    o->wFixedStationAddr = pBusSlave->m_wStationFixedAddress;
    o->dwVendorID        = pBusSlave->m_dwVendorId;
    o->dwProductCode     = pBusSlave->m_dwProductCode;
    o->dwRevision        = pBusSlave->m_dwRevisionNumber;
    o->dwSerial          = pBusSlave->m_dwSerialNumber;
    o->wDLStatus         = pBusSlave->m_wDlStatus;
    AddAddress(m_apConAddressListObjects, m_pObjectF000 + 1 + AddressListCount(), n, pBusSlave->m_wStationFixedAddress);
}

EC_T_VOID CEcSdoServ::AddSlave(EC_T_DWORD dwSlaveIdx, EC_T_DWORD dwVendorId, EC_T_DWORD dwProdCode,
                               EC_T_DWORD dwRevisionNo, EC_T_DWORD dwSerialNo, EC_T_WORD wMbxSupportedProtocols,
                               EC_T_WORD wAutoIncAddr, EC_T_WORD wPhysAddr, EC_T_WORD wAliasAddr, EC_T_WORD wPortState,
                               EC_T_BOOL bDCSupport, EC_T_BOOL bDC64Support, EC_T_DWORD dwSBErrorCode,
                               EC_T_BYTE byFmmus, EC_T_BYTE bySyncManagers, EC_T_BYTE byRamSizeKb,
                               EC_T_BYTE byPortDescriptor, EC_T_BYTE byESCType, CEcSlave* pCfgSlave)
{
    EC_T_OBJ3XXX* o = SlaveInfo(dwSlaveIdx);
    if (o == EC_NULL) {
        return;
    }
    // pCfgSlave may be NULL for a bus slave without a configured counterpart. The entry then has
    // no slave behind it, and only the values passed as arguments are filled in.
    m_apMasterSlave[dwSlaveIdx] = pCfgSlave;
    o->bEntryValid              = 1;
    o->dwVendorID               = dwVendorId;
    o->dwProductCode            = dwProdCode;
    o->dwRevisionNo             = dwRevisionNo;
    o->dwSerialNo               = dwSerialNo;
    o->wAutoIncAddr             = wAutoIncAddr;
    o->wPhysAddr                = wPhysAddr;
    o->wAliasAddr               = wAliasAddr;
    o->wPortState               = wPortState;
    o->bDCSupport               = bDCSupport ? 1 : 0;
    o->bDC64Support             = bDC64Support ? 1 : 0;
    o->dwSBErrorCode            = dwSBErrorCode;
    o->wMbxSupportedProtocols   = wMbxSupportedProtocols;
    o->byFmmusSupported         = byFmmus;
    o->bySyncManagersSupported  = bySyncManagers;
    o->byRamSizeKb              = byRamSizeKb;
    o->byPortDescriptor         = byPortDescriptor;
    o->byESCType                = byESCType;
    // Presence as judged from the scan's error code. It stands only for a slave without
    // configuration; otherwise the configured slave's own presence replaces it below.
    o->bSlaveIsPresent          = (dwSBErrorCode == EC_E_SLAVE_NOT_PRESENT) ? 0 : 1;
    if (pCfgSlave == EC_NULL) {
        return;
    }
    const EC_T_ENI_SLAVE* pEni     = pCfgSlave->m_pEniSlave;
    const CEcBusSlave*    pBus     = pCfgSlave->m_pBusSlave;
    const EC_T_WORD       wReq     = pCfgSlave->m_wReqStateMachDevState;
    CopyName(o->szDeviceName, sizeof(o->szDeviceName), pCfgSlave->GetName());
    o->wConfigPhysAddr  = pCfgSlave->GetCfgFixedAddr();
    o->bMailboxSupport  = pCfgSlave->HasMailBox() ? 1 : 0;
    // A configured slave that is not paired with a bus slave has no AL status to read, so state,
    // error flag, error code and time difference are reported as 0.
    o->dwCurState       = (pBus == EC_NULL) ? 0 : (EC_T_DWORD)(pBus->m_wAlStatus & C_wStateMask);
    // The unknown state is 0xFFEF and must be caught before masking, as its low four bits would
    // otherwise be reported as state 15.
    o->dwReqState       = (wReq == DEVICE_STATE_UNKNOWN) ? 0 : (EC_T_DWORD)(wReq & C_wStateMask);
    o->bErrFlagSet      = (pBus == EC_NULL) ? 0 : ((pBus->m_wAlStatus & C_wErrorBit) ? 1 : 0);
    o->dwErrorCode      = (pBus == EC_NULL) ? 0 : pBus->m_wAlStatusCode;
    o->bEnableLinkMsgs  = pCfgSlave->m_bEnableLinkMessages ? 1 : 0;
    o->bSyncPulseActive = pCfgSlave->m_bDcSendSyncActivation ? 1 : 0;
    // Group 0 is the mandatory part of the network, so membership in any other group makes the
    // slave optional.
    o->bSlaveIsOptional = (pCfgSlave->m_dwHCGroupId != 0) ? 1 : 0;
    o->bSlaveIsPresent  = (pCfgSlave->m_ePresenceOnBus == ePRESENT) ? 1 : 0;
    o->dwHotConnectGroupId    = pCfgSlave->m_dwHCGroupId;
    o->dwSystemTimeDifference = (pBus == EC_NULL) ? 0 : pBus->m_dwSystemTimeDifference;
    if (pEni != EC_NULL) {
        o->dwDCSync0Period = pEni->dwDcRegisterCycleTime0;
        o->dwDCSync1Period = pEni->dwDcRegisterCycleTime1;
        // 0xFFFFFFFF stands for no input offset and is reported as 0. Only the first entry of the
        // offset and size arrays goes into this record.
        o->dwPdOffsIn      = (pEni->adwPDInOffset[0] == 0xFFFFFFFF) ? 0 : pEni->adwPDInOffset[0];
        o->dwPdSizeIn      = pEni->adwPDInSize[0];
        o->dwPdSizeOut     = pEni->adwPDOutSize[0];
        o->dwPdOffsOut     = 0;
    }
}

EC_T_VOID CEcSdoServ::CleanSlaves(EC_T_WORD wNumOfSlavesToClean)
{
    // The match belongs to the slaves about to be cleared, so it is withdrawn first and holds
    // again only when EntrySet_BusScanMatch reports it.
    EntrySet_BusScanMatch(EC_FALSE);
    // The request is cut to the array size: asking for 10 with 4 slave objects clears 4. This
    // bound also lets the loop use SlaveInfo(n) without testing its result.
    const EC_T_DWORD nClean = EC_MIN((EC_T_DWORD)wNumOfSlavesToClean, (EC_T_DWORD)m_wMaxSlavesObjs);
    for (EC_T_DWORD n = 0; (m_apSlaveObjects != EC_NULL) && (n < nClean); n++) {
        EC_T_OBJ3XXX* o = SlaveInfo(n);
        // This clears bEntryValid too, so the record counts as unused until AddSlave fills it
        // again.
        memset(o, 0, sizeof(*o));
        o->wSubIndex0      = C_w3000MaxSub;
        m_apMasterSlave[n] = EC_NULL;
    }
}

EC_T_VOID CEcSdoServ::SetSlaveError(EC_T_DWORD dwSlaveIdx, EC_T_DWORD dwALStatus, EC_T_DWORD dwStatusCode)
{
    EC_T_OBJ3XXX* o = SlaveInfo(dwSlaveIdx);
    if (o != EC_NULL) {
        // The AL status is stored split: 0x0012 becomes state 2 with the error flag 1. The status
        // code is kept unmasked.
        o->dwCurState  = dwALStatus & C_wStateMask;
        o->bErrFlagSet = (dwALStatus & C_wErrorBit) ? 1 : 0;
        o->dwErrorCode = dwStatusCode;
    }
}

EC_T_VOID CEcSdoServ::UpdateSlaveState(EC_T_DWORD dwSlaveIdx, EC_T_WORD wALStatus)
{
    EC_T_OBJ3XXX* o = SlaveInfo(dwSlaveIdx);
    if (o != EC_NULL) {
        o->dwCurState                            = wALStatus & C_wStateMask;
        o->bErrFlagSet                           = (wALStatus & C_wErrorBit) ? 1 : 0;
        // The diagnosis object keeps the complete AL status word, while the slave record holds
        // only its state and error flag.
        m_apDiagSlaveObjects[dwSlaveIdx].wALStatus = wALStatus;
    }
}

EC_T_VOID CEcSdoServ::UpdateReqSlaveState(EC_T_DWORD dwSlaveIdx, EC_T_STATE eState)
{
    EC_T_OBJ3XXX* o = SlaveInfo(dwSlaveIdx);
    if (o != EC_NULL) {
        o->dwReqState = (EC_T_DWORD)eState;
    }
}

EC_T_VOID CEcSdoServ::UpdateErrorCounter(EC_T_DWORD dwSlaveIdx, const EC_T_BYTE* pbyDataErrReg)
{
    EC_T_OBJ3XXX* o = SlaveInfo(dwSlaveIdx);
    if ((o == EC_NULL) || (pbyDataErrReg == EC_NULL)) {
        return;
    }
    // The buffer must hold at least 20 bytes. Per port it has a 16-bit error counter in bytes 0 to
    // 7, a forwarded error counter in bytes 8 to 11 and a lost link counter in bytes 16 to 19;
    // port 3 thus reads offsets 6, 11 and 19.
    for (EC_T_DWORD p = 0; p < 4; p++) {
        o->wRxErrorCounter[p]     = EcGetWord(&pbyDataErrReg[2 * p]);
        o->byFwdRxErrorCounter[p] = pbyDataErrReg[8 + p];
        o->byLostLinkCounter[p]   = pbyDataErrReg[16 + p];
    }
    // These two counters exist once per slave and lie between the port groups; bytes 14 and 15 are
    // not used.
    o->byEcatProcUnitErrorCounter = pbyDataErrReg[12];
    o->byPDIErrorCounter          = pbyDataErrReg[13];
}
