/*
 * CEcSdoServ: the objects computed on access (the master state command and
 * summary, the counter clears, the mailbox statistics, the debug register,
 * the DC deviation, the slaves' state requests) and the name strings.
 * Every handler checks the size of the caller's data before it reads or
 * writes it.
 */
#include "EcSdoServ.h"

#include <string.h>

#include "EcAtomicWord.h"
#include "EcCfgMem.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcSlave.h"
#include "EcString.h"

namespace {

// Highest sub-index of 0x2006: 64 counters in 1 to 64, then the 64-bit clear mask in 65.
const EC_T_BYTE  C_byMbxStatMaxSub   = 65;
// Eight protocol slots of eight values, the split that ReadMailboxStatistics uses to turn a
// sub-index into a counter.
const EC_T_DWORD C_dwMbxStatValues   = 64;
const EC_T_BYTE  C_bySubReqState     = 15;
const EC_T_BYTE  C_bySubLinkMsgs     = 18;
const EC_T_BYTE  C_bySubAlControl    = 2;
const EC_T_BYTE  C_bySubCounterClear = 14;

/* the statistics value k (0..7) of one protocol entry, in the object's order */
EC_T_DWORD MbxStatValue(const EC_T_STATISTIC_TRANSFER_DUPLEX& o, EC_T_DWORD k)
{
    // The lower half of k is the read side, the upper half the write side; within a half two
    // counts precede two byte values, and an odd k takes the last value instead of the total. So k
    // = 5 is Write.Cnt.dwLast and k = 6 is Write.Bytes.dwTotal.
    const EC_T_STATISTIC_TRANSFER& t = (k < 4) ? o.Read : o.Write;
    const EC_T_STATISTIC&          v = ((k % 4) < 2) ? t.Cnt : t.Bytes;
    return (k % 2) ? v.dwLast : v.dwTotal;
}

} // namespace

// Takes the parameters with which Read calls pfRead and leads back into the instance, so one
// function can stand in the dictionary for the objects that ActiveRead tells apart by index.
EC_T_DWORD CEcSdoServ::ReadWrapper(CEcSdoServ* pSdoServ, EC_T_WORD wIndex, EC_T_BYTE bySubIndex, EC_T_DWORD dwSize,
                                   EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess)
{
    return pSdoServ->ActiveRead(wIndex, bySubIndex, dwSize, (EC_T_BYTE*)pwData, bCompleteAccess);
}

// The counterpart for pfWrite. The data is handed on as const bytes, so the handlers cannot change
// the caller's buffer.
EC_T_DWORD CEcSdoServ::WriteWrapper(CEcSdoServ* pSdoServ, EC_T_WORD wIndex, EC_T_BYTE bySubIndex, EC_T_DWORD dwSize,
                                    EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess)
{
    return pSdoServ->ActiveWrite(wIndex, bySubIndex, dwSize, (const EC_T_BYTE*)pwData, bCompleteAccess);
}

// Gives one of the strings 0x1008 to 0x100A a new text in memory of its own. The old text stays in
// place until the new one is allocated, so running out of memory changes nothing.
EC_T_DWORD CEcSdoServ::ReplaceAllocatedString(CEcSdoServ* pSdoServ, EC_T_WORD wIndex, EC_T_BYTE, EC_T_DWORD dwSize,
                                              EC_T_WORD* pwData, EC_T_BOOL)
{
    EC_T_OBJECTDICT* pObj = pSdoServ->GetObjectHandle(wIndex);
    // The range check also keeps the index into m_aszStrings and m_aoStringDesc within 0 to 2.
    if ((pObj == EC_NULL) || (wIndex < 0x1008) || (wIndex > 0x100A)) {
        return EC_E_SDO_ABORTCODE_INDEX;
    }
    const EC_T_DWORD i = (EC_T_DWORD)(wIndex - 0x1008);
    /* the bit length is a 16-bit field */
    const EC_T_DWORD dwLen = EC_MIN(EC_MIN(EcStrLenBounded((const EC_T_CHAR*)pwData, dwSize), dwSize),
                                    (EC_T_DWORD)(0xFFFF / 8));
    // One byte more than the text for the closing zero, which is not counted in the bit length.
    // Empty text still gets its one byte.
    EC_T_CHAR* szNew = (EC_T_CHAR*)EcCfgAlloc(pSdoServ->MemLog(), dwLen + 1);
    if (szNew == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    memcpy(szNew, pwData, dwLen);
    szNew[dwLen] = '\0';
    if (pSdoServ->m_aszStrings[i] != EC_NULL) {
        // The size to free is worked out from the old bit length, so this must come before
        // wBitLength is set anew. A text of 5 characters has 40 bits, and 40 / 8 + 1 = 6 is the
        // size it was allocated with.
        EcCfgFree(pSdoServ->MemLog(), pSdoServ->m_aszStrings[i], (size_t)pSdoServ->m_aoStringDesc[i].wBitLength / 8 + 1);
    }
    pSdoServ->m_aszStrings[i]              = szNew;
    pSdoServ->m_aoStringDesc[i].wBitLength = (EC_T_WORD)(8 * dwLen);
    // The dictionary entry has to follow, or Read would copy from the freed text.
    pObj->pVarPtr                          = szNew;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcSdoServ::ActiveRead(EC_T_WORD wIndex, EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, EC_T_BYTE* pbyData,
                                  EC_T_BOOL bCompleteAccess)
{
    switch (wIndex) {
    case 0x10F3: return Read0x10F3(bySubIndex, dwSize, pbyData, bCompleteAccess);
    case 0x2004: return Read0x2004(bySubIndex, dwSize, pbyData, bCompleteAccess);
    case 0x2006: return ReadMailboxStatistics(bySubIndex, dwSize, pbyData, bCompleteAccess);
    case 0x2001:
        if (bCompleteAccess) {
            return EC_E_SDO_ABORTCODE_ACCESS;
        }
        // Reads ask for at least the value's size, so a larger buffer is accepted; the writes in
        // ActiveWrite want the exact size.
        if (dwSize < sizeof(EC_T_DWORD)) {
            return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
        }
        EcSetDword(pbyData, MasterStateSummary());
        return EC_E_NOERROR;
    case 0x2010:
        if (bCompleteAccess) {
            return EC_E_SDO_ABORTCODE_ACCESS;
        }
        if (dwSize < sizeof(EC_T_UINT64)) {
            return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
        }
        EcSetDword(&pbyData[0], m_pMaster->GetLogParms()->dwLogLevel);
        // The log level fills the low half of a 64-bit value; the upper half is reported as zero.
        EcSetDword(&pbyData[4], 0);
        return EC_E_NOERROR;
    case 0x2101:
        if (bCompleteAccess || (dwSize < sizeof(EC_T_DWORD))) {
            return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
        }
        /* the clocks' deviation of their last sync notification comes with the clocks */
        EcSetDword(pbyData, m_pMaster->m_bDCSupportEnabled ? 0 : EC_E_FEATURE_DISABLED);
        return EC_E_NOERROR;
    default: return EC_E_SDO_ABORTCODE_INDEX;
    }
}

EC_T_DWORD CEcSdoServ::ActiveWrite(EC_T_WORD wIndex, EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, const EC_T_BYTE* pbyData,
                                   EC_T_BOOL bCompleteAccess)
{
    // Both ranges end with the number of slave objects, so WriteSlaveRequest can use the distance
    // from the range's start as an array index without a check of its own.
    if (((wIndex >= 0x3000) && (wIndex < 0x3000 + m_wMaxSlavesObjs)) ||
        ((wIndex >= 0xA000) && (wIndex < 0xA000 + m_wMaxSlavesObjs))) {
        /* a complete access would reach the state request without the entry's access check */
        return bCompleteAccess ? EC_E_SDO_ABORTCODE_ACCESS : WriteSlaveRequest(wIndex, bySubIndex, dwSize, pbyData);
    }
    switch (wIndex) {
    case 0x10F3: return Write0x10F3(bySubIndex, dwSize, pbyData, bCompleteAccess);
    case 0x2004: return Write0x2004(bySubIndex, dwSize, pbyData, bCompleteAccess);
    case 0x2000:
        return bCompleteAccess ? EC_E_SDO_ABORTCODE_ACCESS : WriteMasterStateChange(bySubIndex, dwSize, pbyData);
    case 0x2002:
        if (bCompleteAccess) {
            return EC_E_SDO_ABORTCODE_ACCESS;
        }
        if (bySubIndex != C_bySubCounterClear) {
            return EC_E_SDO_ABORTCODE_READONLY;
        }
        if (dwSize != sizeof(EC_T_DWORD)) {
            return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
        }
        // The written value is passed on as the selection of counters to clear.
        ClearBusDiagnosisCounters(EcGetDword(pbyData));
        return EC_E_NOERROR;
    case 0x2006:
        if (bCompleteAccess) {
            return EC_E_SDO_ABORTCODE_ACCESS;
        }
        if (bySubIndex != C_byMbxStatMaxSub) {
            return EC_E_SDO_ABORTCODE_READONLY;
        }
        if (dwSize != sizeof(EC_T_UINT64)) {
            return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
        }
        // The low half comes first in the data: the double words 1 and 2 make 0x0000000200000001.
        // The cast has to come before the shift, as a 32-bit value cannot be shifted by 32. The
        // mask is kept, so reading sub-index 65 returns what was last written.
        m_qwMailboxStatisticsClearCounters = EcGetDword(pbyData) | ((EC_T_UINT64)EcGetDword(pbyData + 4) << 32);
        m_pMaster->ClearMailboxStatisticsCounters(m_qwMailboxStatisticsClearCounters);
        return EC_E_NOERROR;
    case 0x2010:
        if (bCompleteAccess) {
            return EC_E_SDO_ABORTCODE_ACCESS;
        }
        if (dwSize != sizeof(EC_T_UINT64)) {
            return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
        }
        // Only the low half is taken, matching the read, which reports the upper half as zero.
        m_pMaster->GetLogParms()->dwLogLevel = EcGetDword(pbyData);
        return EC_E_NOERROR;
    default: return EC_E_SDO_ABORTCODE_INDEX;
    }
}

// Builds the summary at the time of reading: two flags are removed from the stored word and worked
// out afresh, so a stale value of either cannot show through. The stored word itself is not
// changed.
EC_T_DWORD CEcSdoServ::MasterStateSummary() const
{
    EC_T_DWORD      dwSummary = EcWordLoadRelaxed(&m_dwMasterStateSummary) &
                           ~(EC_MASTER_SUMMARY_MASTER_OK | EC_MASTER_SUMMARY_SLAVES_IN_STATE);
    const EC_T_WORD wState    = m_pMaster->m_wCurMasterDeviceState;
    // The state must be exactly one of the four; for another value the comparison below would say
    // nothing about the slaves.
    const EC_T_BOOL bKnown    = ((wState == eEcatState_INIT) || (wState == eEcatState_PREOP) ||
                              (wState == eEcatState_SAFEOP) || (wState == eEcatState_OP))
                                    ? EC_TRUE
                                    : EC_FALSE;
    /* flag and value of one cycle */
    const EC_T_DWORD dwAlStatusBrd = EcWordLoadRelaxed(&m_dwAlStatusBrd);
    // The working counter flag must be set and the status may hold no bit outside the master's
    // state. With the master in OP (8), a status of 0x8 passes, while 0xC leaves 4 and fails
    // because of a slave in SAFEOP.
    if ((dwAlStatusBrd & C_dwAlStatusBrdWkcOk) && bKnown && (((EC_T_WORD)dwAlStatusBrd & ~wState) == 0)) {
        dwSummary |= EC_MASTER_SUMMARY_SLAVES_IN_STATE;
    }
    /* OP, every slave in it, requested state reached, bus match and link up; with DC also in sync, not busy */
    const EC_T_DWORD dwOkMask = 0x000107F0;
    // Of the bits in dwOkMask those in 0x70 must be clear and the rest set. The in-state flag is
    // therefore added to dwSummary before this test.
    const EC_T_DWORD dwOk     = 0x00010780;
    const EC_T_DWORD dwDcMask = EC_MASTER_SUMMARY_DC_ENABLED | EC_MASTER_SUMMARY_DC_IN_SYNC | EC_MASTER_SUMMARY_DC_BUSY;
    // Without DC its sync and busy bits are not looked at; with DC enabled, in sync must be set
    // and busy clear.
    if (((dwSummary & dwOkMask) == dwOk) &&
        (!(dwSummary & EC_MASTER_SUMMARY_DC_ENABLED) ||
         ((dwSummary & dwDcMask) == (EC_MASTER_SUMMARY_DC_ENABLED | EC_MASTER_SUMMARY_DC_IN_SYNC)))) {
        dwSummary |= EC_MASTER_SUMMARY_MASTER_OK;
    }
    return dwSummary;
}

EC_T_DWORD CEcSdoServ::WriteMasterStateChange(EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, const EC_T_BYTE* pbyData)
{
    if (bySubIndex != 0) {
        return EC_E_SDO_ABORTCODE_ACCESS;
    }
    if (dwSize != sizeof(EC_T_DWORD)) {
        return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
    }
    const EC_T_DWORD dwValue = EcGetDword(pbyData);
    // The low four bits choose the state, while the whole value is kept: 0x12 asks for PREOP (2)
    // and is stored as 0x12.
    const EC_T_WORD  wState  = (EC_T_WORD)(dwValue & 0xF);
    EC_MASTER_STATE  eStable = EC_MASTER_STATE_NONE;
    switch (wState) {
    case eEcatState_INIT: eStable = EC_MASTER_STATE_INIT; break;
    case eEcatState_PREOP: eStable = EC_MASTER_STATE_PREOP; break;
    case eEcatState_SAFEOP: eStable = EC_MASTER_STATE_SAFEOP; break;
    case eEcatState_OP: eStable = EC_MASTER_STATE_OP; break;
    // Values such as 0 or 3 are refused before anything is stored.
    default: return EC_E_SDO_ABORTCODE_GENERAL;
    }
    m_dwMasterStateChng = dwValue;
    // A running master already in the wanted state needs no request, so this succeeds even while
    // another request is pending.
    if (m_pMaster->m_bMasterTimerEnabled && (m_pMaster->m_eCurMasterLogicalState == eStable)) {
        return EC_E_NOERROR;
    }
    // 0xFFFF means that no request is waiting; one that is waiting is not overwritten.
    if (m_pMaster->m_wStateChngReq != 0xFFFF) {
        return EC_E_BUSY;
    }
    // The change is only asked for here. Success means that the request was placed, not that the
    // state has been reached.
    m_pMaster->m_wStateChngReq = wState;
    return EC_E_NOERROR;
}

// Sub-indexes 1 to 64 map to slot (s - 1) / 8 and value (s - 1) % 8: 14 gives slot 1, value 5, the
// last write count. A single read of sub-index 0 gives 65, which Read uses as the live highest
// sub-index.
EC_T_DWORD CEcSdoServ::ReadMailboxStatistics(EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, EC_T_BYTE* pbyData,
                                             EC_T_BOOL bCompleteAccess) const
{
    if (bySubIndex > C_byMbxStatMaxSub) {
        return EC_E_SDO_ABORTCODE_OFFSET;
    }
    EC_T_DWORD dwPos = 0;
    EC_T_DWORD s     = bySubIndex;
    if (bCompleteAccess) {
        if (bySubIndex > 1) {
            return EC_E_SDO_ABORTCODE_ACCESS;
        }
        // The complete image takes 2 + 4 * 64 + 8 = 266 bytes from sub-index 0 and 264 from 1.
        // With this checked up front, nothing is written to a buffer that is too short.
        const EC_T_DWORD dwNeed = ((bySubIndex == 0) ? 2 : 0) + 4 * C_dwMbxStatValues + 8;
        if (dwSize < dwNeed) {
            return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
        }
        if (bySubIndex == 0) {
            // In a complete image sub-index 0 is a 16-bit word, so the counters start at offset 2.
            EcSetWord(pbyData, C_byMbxStatMaxSub);
            dwPos = 2;
            s     = 1;
        }
    } else if (bySubIndex == 0) {
        if (dwSize < 1) {
            return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
        }
        pbyData[0] = C_byMbxStatMaxSub;
        return EC_E_NOERROR;
    }
    const EC_T_DWORD dwLast = bCompleteAccess ? C_byMbxStatMaxSub : s;
    for (; s <= dwLast; s++) {
        if (s == C_byMbxStatMaxSub) {
            if (dwSize - dwPos < sizeof(EC_T_UINT64)) {
                return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
            }
            EcSetDword(&pbyData[dwPos], (EC_T_DWORD)m_qwMailboxStatisticsClearCounters);
            EcSetDword(&pbyData[dwPos + 4], (EC_T_DWORD)(m_qwMailboxStatisticsClearCounters >> 32));
            dwPos += 8;
            continue;
        }
        if (dwSize - dwPos < sizeof(EC_T_DWORD)) {
            return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
        }
        const EC_T_DWORD p = (s - 1) / 8;
        // Slots from eMbxStatistics_Count on read as zero, which keeps the later sub-indexes in
        // place and the array access in bounds.
        EcSetDword(&pbyData[dwPos], (p < eMbxStatistics_Count) ? MbxStatValue(m_pMaster->m_MailboxStatistics[p], (s - 1) % 8) : 0);
        dwPos += 4;
    }
    return EC_E_NOERROR;
}

// Takes a state request for slave n by either of two objects, 32 bits wide in the 0x3000 range and
// 16 bits in the 0xA000 range, and the link message switch in the former.
EC_T_DWORD CEcSdoServ::WriteSlaveRequest(EC_T_WORD wIndex, EC_T_BYTE bySubIndex, EC_T_DWORD dwSize,
                                         const EC_T_BYTE* pbyData)
{
    const EC_T_BOOL  bInfo = (wIndex < 0xA000) ? EC_TRUE : EC_FALSE;
    const EC_T_DWORD n     = (EC_T_DWORD)(wIndex - (bInfo ? 0x3000 : 0xA000));
    if (dwSize != (bInfo ? sizeof(EC_T_DWORD) : sizeof(EC_T_WORD))) {
        return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
    }
    if (bInfo ? ((bySubIndex != C_bySubReqState) && (bySubIndex != C_bySubLinkMsgs)) : (bySubIndex != C_bySubAlControl)) {
        return EC_E_SDO_ABORTCODE_OFFSET;
    }
    EC_T_OBJ3XXX*    pInfo  = SlaveInfo(n);
    CEcSlave*        pSlave = m_apMasterSlave[n];
    const EC_T_DWORD dwValue = bInfo ? EcGetDword(pbyData) : EcGetWord(pbyData);
    // A write to an info object without a valid entry is accepted and has no effect.
    if (bInfo && !pInfo->bEntryValid) {
        return EC_E_NOERROR;
    }
    if (bInfo && (bySubIndex == C_bySubLinkMsgs)) {
        // The setting is kept in the object even when there is no slave to pass it to, and the
        // write still succeeds.
        pInfo->bEnableLinkMsgs = dwValue;
        if (pSlave != EC_NULL) {
            pSlave->m_bEnableLinkMessages = (dwValue != 0) ? EC_TRUE : EC_FALSE;
        }
        return EC_E_NOERROR;
    }
    /* a state beyond 16 bits would be cut to another one */
    if (dwValue > 0xFFFF) {
        return EC_E_SDO_ABORTCODE_VALUE_RANGE;
    }
    if (bInfo) {
        pInfo->dwReqState = dwValue;
    } else {
        m_apDiagSlaveObjects[n].wALControl = (EC_T_WORD)dwValue;
    }
    // The request was stored above before the slave is looked at, so it can be read back even when
    // EC_E_SLAVE_NOT_PRESENT is returned.
    return (pSlave == EC_NULL) ? EC_E_SLAVE_NOT_PRESENT : pSlave->SetDeviceState((EC_T_WORD)dwValue);
}
