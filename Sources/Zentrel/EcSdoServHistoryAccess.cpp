/*
 * CEcSdoServ: client access to the diagnosis history (0x10F3) and the
 * notification counters (0x2004): reading the header, the messages and the
 * counters, acknowledging, setting the flags and clearing. The job task and
 * API threads add to both objects meanwhile, so each access holds
 * m_poHistoryLock.
 */
#include "EcSdoServ.h"

#include <string.h>

#include "EcError.h"
#include "EcOsLockGuard.h"

namespace {

const EC_T_BYTE C_byFirstMessageSub = EC_DIAG_FIRST_MSG_SUBINDEX;
const EC_T_BYTE C_bySubNewestAck    = 3;
const EC_T_BYTE C_bySubFlags        = 5;
// The flag bits a client may change. Write0x10F3 accepts a new flag word only if the bits outside
// this mask are the same as the current ones.
const EC_T_WORD C_wFlagsClientBits  = EC_DIAG_FLAG_SUPPRESS_MASK;
const EC_T_WORD C_wFlagAckMode      = EC_DIAG_FLAG_ACK_MODE;
const EC_T_WORD C_wFlagLost         = EC_DIAG_FLAG_MESSAGES_LOST;
const EC_T_BYTE C_bySubCounterFlags = 3;
const EC_T_BYTE C_byFirstCounterSub = 4;

/* copies a header field of dwWidth bytes when it fits */
EC_T_DWORD PutField(EC_T_BYTE* pbyData, EC_T_DWORD dwSize, EC_T_DWORD dwValue, EC_T_DWORD dwWidth)
{
    // Only a buffer that is too small is refused. A larger one is accepted, and the bytes after
    // the field stay untouched.
    if (dwSize < dwWidth) {
        return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
    }
    for (EC_T_DWORD i = 0; i < dwWidth; i++) {
        pbyData[i] = (EC_T_BYTE)(dwValue >> (8 * i));
    }
    return EC_E_NOERROR;
}

} // namespace

// The sub-indices below the first message are header fields and are answered directly in the
// switch; the rest are messages. Reading is not free of side effects: a message read updates the
// last-read mark and may take back the new-messages flag.
EC_T_DWORD CEcSdoServ::Read0x10F3(EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, EC_T_BYTE* pbyData, EC_T_BOOL bCompleteAccess)
{
    if (bCompleteAccess) {
        return EC_E_SDO_ABORTCODE_ACCESS;
    }
    CEcOsLockGuard oLock(m_poHistoryLock);
    switch (bySubIndex) {
    case 0: return PutField(pbyData, dwSize, (EC_T_BYTE)m_oObj10F3.wSubIndex0, 1);
    case 1: return PutField(pbyData, dwSize, m_oObj10F3.byMaxDiagMessages, 1);
    case 2: return PutField(pbyData, dwSize, m_oObj10F3.byNewestMessage, 1);
    case 3: return PutField(pbyData, dwSize, m_oObj10F3.byNewestAckMessage, 1);
    // The flag is held in one byte but goes out as four, so 1 is read as 01 00 00 00.
    case 4: return PutField(pbyData, dwSize, m_oObj10F3.byNewDiagMessages, 4);
    case 5: return PutField(pbyData, dwSize, m_oObj10F3.wFlags, 2);
    default: break;
    }
    // Sub-index 0 is also the highest valid sub-index, so this check keeps the slot index below
    // within the used part of the ring.
    if (bySubIndex > m_oObj10F3.wSubIndex0) {
        return EC_E_SDO_ABORTCODE_OFFSET;
    }
    m_byLastDiagMsgRead = bySubIndex;
    // Reading the newest message takes back the new-messages flag; the next stored message sets it
    // again.
    if (bySubIndex == m_oObj10F3.byNewestMessage) {
        m_oObj10F3.byNewDiagMessages = 0;
    }
    const EC_T_DIAGMSGHANDLE& oMsg = m_aDiagMessages[bySubIndex - C_byFirstMessageSub];
    if ((oMsg.wMessageLength != 0) && (oMsg.pMessage != EC_NULL)) {
        // A buffer shorter than the message gets only its beginning.
        memcpy(pbyData, oMsg.pMessage, EC_MIN((EC_T_DWORD)oMsg.wMessageLength, dwSize));
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CEcSdoServ::Write0x10F3(EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, const EC_T_BYTE* pbyData,
                                   EC_T_BOOL bCompleteAccess)
{
    if (bCompleteAccess) {
        return EC_E_SDO_ABORTCODE_ACCESS;
    }
    CEcOsLockGuard oLock(m_poHistoryLock);
    if (bySubIndex == C_bySubNewestAck) {
        if (dwSize != 1) {
            return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
        }
        const EC_T_BYTE byAck = pbyData[0];
        // Writing 0 is the command to clear the history. ClearMessageHistory takes the same lock
        // again while it is held here, so the lock has to be recursive.
        if (byAck == 0) {
            ClearMessageHistory();
            m_oObj10F3.byNewestAckMessage = 0;
            return EC_E_NOERROR;
        }
        if ((byAck < C_byFirstMessageSub) || (byAck > m_oObj10F3.wSubIndex0)) {
            return EC_E_SDO_ABORTCODE_VALUE_RANGE;
        }
        m_oObj10F3.byNewestAckMessage = byAck;
        // Taking back the lost flag is what lets Diag_CreateNewMessage store messages again in
        // acknowledge mode.
        m_oObj10F3.wFlags             = (EC_T_WORD)(m_oObj10F3.wFlags & ~C_wFlagLost);
        if ((m_oObj10F3.wFlags & C_wFlagAckMode) && (byAck == m_oObj10F3.byNewestMessage)) {
            m_oObj10F3.byNewDiagMessages = 0;
        }
        return EC_E_NOERROR;
    }
    if (bySubIndex == C_bySubFlags) {
        if (dwSize != sizeof(EC_T_WORD)) {
            return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
        }
        const EC_T_WORD wFlags = EcGetWord(pbyData);
        // The client has to read the flags first and write the bits outside the mask back
        // unchanged. A word that differs in one of them is refused as a whole.
        if ((wFlags & ~C_wFlagsClientBits) != (m_oObj10F3.wFlags & ~C_wFlagsClientBits)) {
            return EC_E_SDO_ABORTCODE_VALUE_RANGE;
        }
        m_oObj10F3.wFlags = wFlags;
        return EC_E_NOERROR;
    }
    return EC_E_SDO_ABORTCODE_OFFSET;
}

// Empties the history, except that in acknowledge mode, while the new-messages flag is set, the
// unacknowledged messages are kept and moved to the front. Afterwards the slots are filled without
// a gap from 0, as Diag_CreateNewMessage expects when it continues after the newest.
EC_T_VOID CEcSdoServ::ClearMessageHistory()
{
    CEcOsLockGuard  oLock(m_poHistoryLock);
    const EC_T_BOOL bKeepUnacked = ((m_oObj10F3.wFlags & C_wFlagAckMode) && (m_oObj10F3.byNewDiagMessages != 0));
    EC_T_DWORD      nKept        = 0;
    if (bKeepUnacked && (m_oObj10F3.byNewestMessage >= C_byFirstMessageSub)) {
        /* the messages after the newest acknowledged one (all without one), oldest first, move to the front;
         * the ring's oldest message follows its newest */
        const EC_T_DWORD nSlots   = (EC_T_DWORD)m_oObj10F3.wSubIndex0 - (C_byFirstMessageSub - 1);
        const EC_T_DWORD dwNewest = m_oObj10F3.byNewestMessage - C_byFirstMessageSub;
        const EC_T_BOOL  bAcked   = (m_oObj10F3.byNewestAckMessage >= C_byFirstMessageSub) ? EC_TRUE : EC_FALSE;
        const EC_T_DWORD dwAcked  = bAcked ? (EC_T_DWORD)(m_oObj10F3.byNewestAckMessage - C_byFirstMessageSub) : dwNewest;
        // With 200 used slots, slot 198 acknowledged and slot 1 the newest, the first kept slot is
        // 199 and (1 + 200 - 198) % 200 = 3 messages stay: slots 199, 0 and 1 become 0, 1 and 2.
        // Without an acknowledged message the order starts after the newest, which is the oldest,
        // and all are kept.
        const EC_T_DWORD dwFirst  = (dwAcked + 1) % nSlots;
        nKept                     = bAcked ? (dwNewest + nSlots - dwAcked) % nSlots : nSlots;
        EC_T_DIAGMSGHANDLE aoOrdered[EC_DIAG_MAX_MESSAGES];
        // All used handles are rotated, not just the kept ones. Each message buffer thus stays
        // attached to exactly one slot, and none is lost or shared.
        for (EC_T_DWORD i = 0; i < nSlots; i++) {
            aoOrdered[i] = m_aDiagMessages[(dwFirst + i) % nSlots];
        }
        memcpy(m_aDiagMessages, aoOrdered, nSlots * sizeof(EC_T_DIAGMSGHANDLE));
    }
    // Only the length is reset; the buffer stays with its slot for the next message.
    for (EC_T_DWORD i = nKept; i < EC_DIAG_MAX_MESSAGES; i++) {
        m_aDiagMessages[i].wMessageLength = 0;
    }
    m_oObj10F3.wSubIndex0         = (EC_T_WORD)(C_byFirstMessageSub - 1 + nKept);
    m_oObj10F3.byNewestMessage    = (EC_T_BYTE)((nKept == 0) ? 0 : C_byFirstMessageSub - 1 + nKept);
    m_oObj10F3.byNewestAckMessage = 0;
    m_oObj10F3.byNewDiagMessages  = (EC_T_BYTE)((nKept == 0) ? 0 : m_oObj10F3.byNewDiagMessages);
    m_oObj10F3.wFlags             = (EC_T_WORD)(m_oObj10F3.wFlags & ~C_wFlagLost);
    SyncHistoryMaxSubIndex();
}

EC_T_DWORD CEcSdoServ::Read0x2004(EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, EC_T_BYTE* pbyData, EC_T_BOOL bCompleteAccess)
{
    if (bCompleteAccess) {
        return EC_E_SDO_ABORTCODE_ACCESS;
    }
    CEcOsLockGuard oLock(m_poHistoryLock);
    switch (bySubIndex) {
    case 0: return PutField(pbyData, dwSize, (EC_T_BYTE)m_oObj2004.wSubIndex0, 1);
    case 1: return PutField(pbyData, dwSize, m_oObj2004.byMaxMessages, 1);
    case 2: return PutField(pbyData, dwSize, m_oObj2004.byMessageCount, 1);
    case 3: return PutField(pbyData, dwSize, m_oObj2004.byFlags, 1);
    default: break;
    }
    if (bySubIndex > m_oObj2004.wSubIndex0) {
        return EC_E_SDO_ABORTCODE_OFFSET;
    }
    // Codes and counts alternate from sub-index 4 on. Sub-index 7 gives (7 - 4) / 2 = 1 and
    // remainder 1, the count of the second entry; sub-index 6 gives its code.
    const EC_T_OBJ2004_NOTIFYMSG& o = m_aNotifyMessages[(bySubIndex - C_byFirstCounterSub) / 2];
    const EC_T_DWORD dwValue = ((bySubIndex - C_byFirstCounterSub) % 2) ? o.dwCount : o.dwCode;
    // The width follows the buffer up to four bytes, so a shorter buffer receives the low bytes
    // instead of a length error.
    return PutField(pbyData, dwSize, dwValue, EC_MIN(dwSize, (EC_T_DWORD)sizeof(EC_T_DWORD)));
}

EC_T_DWORD CEcSdoServ::Write0x2004(EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, const EC_T_BYTE* pbyData,
                                   EC_T_BOOL bCompleteAccess)
{
    if (bCompleteAccess) {
        return EC_E_SDO_ABORTCODE_ACCESS;
    }
    if (bySubIndex != C_bySubCounterFlags) {
        return EC_E_SDO_ABORTCODE_OFFSET;
    }
    if (dwSize != 1) {
        return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
    }
    // Bit 0 is a command and is not stored. The lock is taken in ClearNotifications, since nothing
    // here touches the shared data.
    if (pbyData[0] & 1) {
        ClearNotifications();
    }
    return EC_E_NOERROR;
}

EC_T_VOID CEcSdoServ::ClearNotifications()
{
    CEcOsLockGuard oLock(m_poHistoryLock);
    m_oObj2004.byMessageCount = 0;
    m_oObj2004.byFlags        = 0;
    // Code 0 marks a free entry, so after this AddNotification starts again at the first one.
    memset(m_aNotifyMessages, 0, sizeof(m_aNotifyMessages));
}

// Returns 0 for a header field or an unused slot. The lock is released on return, so the ring may
// put another message into the slot before it is read; Read0x10F3 goes by the length valid at that
// time.
EC_T_WORD CEcSdoServ::GetDiagMessageLength(EC_T_BYTE bySubIndex) const
{
    CEcOsLockGuard oLock(m_poHistoryLock);
    if ((bySubIndex < C_byFirstMessageSub) || (bySubIndex > m_oObj10F3.wSubIndex0)) {
        return 0;
    }
    return m_aDiagMessages[bySubIndex - C_byFirstMessageSub].wMessageLength;
}
