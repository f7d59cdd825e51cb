/*
 * CEcSdoServ: filling the diagnosis history (object 0x10F3) and the
 * notification counters (object 0x2004). Every notification is counted by its
 * code, and the codes a client has to know about become history messages: a
 * 16-byte header (code, type, parameter count, text id, time stamp) followed
 * by the parameters, each a flag word and its value. The 200 slots form a
 * ring; in acknowledge mode nothing unacknowledged is overwritten.
 *
 * The job task and API threads raise notifications while clients read and
 * acknowledge through the mailbox path, so both objects are guarded by
 * m_poHistoryLock.
 */
#include "EcSdoServ.h"

#include <string.h>

#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcOs.h"
#include "EcOsLockGuard.h"
#include "EcString.h"
#include "EcText.h"
#include "EcTextTable.h"

namespace {

/* CoE data types of numeric parameters */
const EC_T_WORD C_wDefTypeUnsigned8  = 0x0005;
const EC_T_WORD C_wDefTypeUnsigned16 = 0x0006;
const EC_T_WORD C_wDefTypeUnsigned32 = 0x0007;

/* 0x10F3: sub-index 0 with every slot used */
const EC_T_WORD C_wHistoryFull = EC_DIAG_FIRST_MSG_SUBINDEX - 1 + EC_DIAG_MAX_MESSAGES;

/* text ids of the history messages */
const EC_T_WORD C_wTxtStateChanged         = 0x201;
const EC_T_WORD C_wTxtScanBusOk            = 0x202;
const EC_T_WORD C_wTxtScanBusError         = 0x203;
const EC_T_WORD C_wTxtDcStatus             = 0x204;
const EC_T_WORD C_wTxtDclStatus            = 0x205;
const EC_T_WORD C_wTxtCycCmdWkc            = 0x20D;
const EC_T_WORD C_wTxtMasterInitCmdWkc     = 0x20E;
const EC_T_WORD C_wTxtSlaveInitCmdWkc      = 0x20F;
const EC_T_WORD C_wTxtEoeMbxSndWkc         = 0x214;
const EC_T_WORD C_wTxtCoeMbxSndWkc         = 0x215;
const EC_T_WORD C_wTxtFoeMbxSndWkc         = 0x216;
const EC_T_WORD C_wTxtSoeMbxSndWkc         = 0x217;
const EC_T_WORD C_wTxtVoeMbxSndWkc         = 0x264;
const EC_T_WORD C_wTxtFrameResponse        = 0x219;
const EC_T_WORD C_wTxtSlaveInitCmdNoResp   = 0x21D;
const EC_T_WORD C_wTxtSlaveInitCmdInvalid  = 0x21E;
const EC_T_WORD C_wTxtSlaveInitCmdFailed   = 0x21F;
const EC_T_WORD C_wTxtMasterInitCmdNoResp  = 0x220;
const EC_T_WORD C_wTxtMasterInitCmdInvalid = 0x221;
const EC_T_WORD C_wTxtMbxInitCmdTimeout    = 0x223;
const EC_T_WORD C_wTxtNotAllDevicesOp      = 0x224;
const EC_T_WORD C_wTxtLinkConnected        = 0x225;
const EC_T_WORD C_wTxtLinkNotConnected     = 0x226;
const EC_T_WORD C_wTxtStatusSlaveError     = 0x229;
const EC_T_WORD C_wTxtSlaveError           = 0x22A;
const EC_T_WORD C_wTxtSlaveNotAddressable  = 0x22B;
const EC_T_WORD C_wTxtSdoAbort             = 0x22C;
const EC_T_WORD C_wTxtDcInSync             = 0x22D;
const EC_T_WORD C_wTxtDcOutOfSync          = 0x22E;
const EC_T_WORD C_wTxtRedLineFixed         = 0x233;
const EC_T_WORD C_wTxtSoeWriteError        = 0x234;
const EC_T_WORD C_wTxtFrameCyclic          = 0x23A;
const EC_T_WORD C_wTxtFrameAcyclic         = 0x23B;
const EC_T_WORD C_wTxtMbxRcvInvalidData    = 0x25D;
const EC_T_WORD C_wTxtPdiWatchdog          = 0x25E;
const EC_T_WORD C_wTxtSlaveNotSupported    = 0x25F;
const EC_T_WORD C_wTxtUnexpectedState      = 0x260;
const EC_T_WORD C_wTxtAllDevicesOp         = 0x261;
const EC_T_WORD C_wTxtEepromChecksum       = 0x266;
const EC_T_WORD C_wTxtJunctionRedChange    = 0x267;

/* the parameters of one message; each value lives here until the message is stored */
class CDiagParams
{
public:
    /* more than any message takes (the slave error status: seven) */
    static const EC_T_BYTE C_byMaxParams = 8;

    // The parameter keeps only a pointer to the text, so the text has to stay in place until
    // Diag_CreateNewMessage has copied it. The flag word carries the length next to the kind:
    // "Wrong" gives EC_DIAG_PARAM_ASCII with 5 in the length bits.
    EC_T_VOID Ascii(const EC_T_CHAR* szText, EC_T_DWORD dwMaxLen)
    {
        szText = EcTextOrUnknown(szText);
        EC_T_DWORD dwLen = EcStrLenBounded(szText, dwMaxLen);
        // The length is capped at the mask so that a long text cannot spill into the kind bits,
        // which DiagParamLength later uses to tell texts from numbers.
        Add((EC_T_WORD)(EC_DIAG_PARAM_ASCII | (EC_T_WORD)EC_MIN(dwLen, (EC_T_DWORD)EC_DIAG_PARAM_LEN_MASK)), szText);
    }
    EC_T_VOID Ascii(const EC_T_CHAR* szText) { Ascii(szText, EC_DIAG_MSG_MAX_LEN); }
    EC_T_VOID U32(EC_T_DWORD dwValue)
    {
        // The value goes into the slot with the same index as its parameter. It has to be written
        // before Add, which moves m_byNum on to the next slot.
        m_aValue[m_byNum].dw = dwValue;
        Add(C_wDefTypeUnsigned32, &m_aValue[m_byNum].dw);
    }
    EC_T_VOID U16(EC_T_WORD wValue)
    {
        m_aValue[m_byNum].w = wValue;
        Add(C_wDefTypeUnsigned16, &m_aValue[m_byNum].w);
    }
    EC_T_VOID U8(EC_T_BYTE byValue)
    {
        m_aValue[m_byNum].by = byValue;
        Add(C_wDefTypeUnsigned8, &m_aValue[m_byNum].by);
    }
    /* the slave's name and station address */
    EC_T_VOID Slave(const EC_T_SLAVE_PROP* pProp)
    {
        // The bound is the size of the name field, so a name that fills the field without a
        // terminator still ends there.
        Ascii(pProp->achName, sizeof(pProp->achName));
        U16(pProp->wStationAddress);
    }
    EC_T_BYTE                    Count() const { return m_byNum; }
    const EC_T_DIAGMSGPARAMINFO* Params() const { return m_aParam; }

private:
    // There is no range check here: a message may add at most C_byMaxParams parameters, and Slave
    // alone takes two of them. Raise the constant before building a longer message.
    EC_T_VOID Add(EC_T_WORD wFlags, const EC_T_VOID* pvAddress)
    {
        m_aParam[m_byNum].wParamFlags = wFlags;
        m_aParam[m_byNum].pvAddress   = pvAddress;
        m_byNum++;
    }
    // m_aParam points into this array for numeric parameters. A copied object would still point
    // into the original, so build the parameters in one object and keep it alive until the message
    // is stored.
    union
    {
        EC_T_DWORD dw;
        EC_T_WORD  w;
        EC_T_BYTE  by;
    } m_aValue[C_byMaxParams] = {};
    EC_T_DIAGMSGPARAMINFO m_aParam[C_byMaxParams] = {};
    EC_T_BYTE             m_byNum                 = 0;
};

/* value bytes of a parameter */
EC_T_WORD DiagParamLength(EC_T_WORD wFlags)
{
    switch (wFlags & EC_DIAG_PARAM_KIND_MASK) {
    case 0:
        switch (wFlags) {
        // 0x0002 to 0x0004 are the signed CoE integers of 8, 16 and 32 bits, 0x0005 to 0x0007 the
        // unsigned ones. An unknown type has length 0, so it adds just its two flag bytes to the
        // message.
        case 0x0002: case 0x0005: return 1;
        case 0x0003: case 0x0006: return 2;
        case 0x0004: case 0x0007: return 4;
        default: return 0;
        }
    case EC_DIAG_PARAM_BYTE_ARRAY:
    case EC_DIAG_PARAM_ASCII:
    case EC_DIAG_PARAM_UNICODE:
        return (EC_T_WORD)(wFlags & EC_DIAG_PARAM_LEN_MASK);
    default:
        return 0;
    }
}

// Shifting makes the result independent of the host's byte order and of the alignment of pbyDst.
// Text id 0x201 in two bytes becomes 01 02. dwBytes may be at most 8, the width of the value.
EC_T_VOID PutLe(EC_T_BYTE* pbyDst, EC_T_UINT64 qwValue, EC_T_DWORD dwBytes)
{
    for (EC_T_DWORD i = 0; i < dwBytes; i++) {
        pbyDst[i] = (EC_T_BYTE)(qwValue >> (8 * i));
    }
}

/* the value of a parameter as little-endian bytes; numbers are read at their own width */
EC_T_VOID PutParamValue(EC_T_BYTE* pbyDst, const EC_T_DIAGMSGPARAMINFO* pParam, EC_T_WORD wLen, EC_T_DWORD dwRoom)
{
    // Texts and byte arrays are copied as they are, cut to the room left in the message. Only
    // numbers need the conversion to little-endian below.
    if ((pParam->wParamFlags & EC_DIAG_PARAM_KIND_MASK) != 0) {
        memcpy(pbyDst, pParam->pvAddress, EC_MIN((EC_T_DWORD)wLen, dwRoom));
        return;
    }
    // The number is converted in a local buffer first, because the message may have room for only
    // some of its bytes. With two bytes left, a 32-bit value keeps its low half.
    EC_T_BYTE abyValue[4] = {0};
    switch (wLen) {
    case 1: abyValue[0] = *(const EC_T_BYTE*)pParam->pvAddress; break;
    case 2: PutLe(abyValue, *(const EC_T_WORD*)pParam->pvAddress, 2); break;
    default: PutLe(abyValue, *(const EC_T_DWORD*)pParam->pvAddress, 4); break;
    }
    memcpy(pbyDst, abyValue, EC_MIN((EC_T_DWORD)wLen, dwRoom));
}

/* the state text of a device state (its low four bits) */
const EC_T_CHAR* StateText(EC_T_DWORD dwState)
{
    return EcMessageText(EC_TXT_STATE_BASE + (dwState & 0x0F));
}

/* an AL status as its state text, the error form when the error flag is set */
const EC_T_CHAR* AlStatusText(EC_T_WORD wAlStatus)
{
    // Bit 4 of an AL status is the error flag and the low four bits are the state. 0x14 is
    // therefore state 4 with an error and takes text EC_TXT_STATE_ERROR_BASE + 4, while 0x04 takes
    // EC_TXT_STATE_BASE + 4.
    if ((wAlStatus & 0x10) != 0) {
        return EcMessageText(EC_TXT_STATE_ERROR_BASE + (wAlStatus & 0x0F));
    }
    return StateText(wAlStatus);
}

const EC_T_CHAR* EcatCmdName(EC_T_BYTE byCmd)
{
    // The table is indexed by the EtherCAT command number, from 0 for NOP to 14 for FRMW, so the
    // order of the names must not change. A number of 15 or more gets the fallback text.
    static const EC_T_CHAR* const s_aszCmd[] = {"NOP", "APRD", "APWR", "APRW", "FPRD", "FPWR", "FPRW", "BRD",
                                                "BWR", "BRW", "LRD",  "LWR",  "LRW",  "ARMW", "FRMW"};
    return (byCmd < sizeof(s_aszCmd) / sizeof(s_aszCmd[0])) ? s_aszCmd[byCmd] : "INVALID ECAT CMD VALUE!!!";
}

/* info for 0, a warning while not ready or busy, else an error */
EC_T_BYTE DcStatusType(EC_T_DWORD dwStatus)
{
    if (dwStatus == EC_E_NOERROR) {
        return EC_DIAG_TYPE_INFO;
    }
    return ((dwStatus == EC_E_NOTREADY) || (dwStatus == EC_E_BUSY)) ? EC_DIAG_TYPE_WARNING : EC_DIAG_TYPE_ERROR;
}

/* the text of a working-counter error code, 0 for another code */
EC_T_WORD WkcErrorText(EC_T_DWORD dwCode)
{
    // AddHistoryNotification calls this for just these eight codes. A new working-counter code
    // needs an entry both here and in the case list there, otherwise its message would carry text
    // id 0.
    switch (dwCode) {
    case EC_NOTIFY_CYCCMD_WKC_ERROR:         return C_wTxtCycCmdWkc;
    case EC_NOTIFY_MASTER_INITCMD_WKC_ERROR: return C_wTxtMasterInitCmdWkc;
    case EC_NOTIFY_SLAVE_INITCMD_WKC_ERROR: return C_wTxtSlaveInitCmdWkc;
    case EC_NOTIFY_EOE_MBXSND_WKC_ERROR:    return C_wTxtEoeMbxSndWkc;
    case EC_NOTIFY_COE_MBXSND_WKC_ERROR:    return C_wTxtCoeMbxSndWkc;
    case EC_NOTIFY_FOE_MBXSND_WKC_ERROR:    return C_wTxtFoeMbxSndWkc;
    case EC_NOTIFY_SOE_MBXSND_WKC_ERROR:    return C_wTxtSoeMbxSndWkc;
    case EC_NOTIFY_VOE_MBXSND_WKC_ERROR:    return C_wTxtVoeMbxSndWkc;
    default: return 0;
    }
}

const EC_T_CHAR* FrameResponseKind(EC_T_FRAME_RSPERR_TYPE eType)
{
    switch (eType) {
    case eRspErr_NO_RESPONSE: return "No";
    case eRspErr_WRONG_IDX:   return "Wrong";
    case eRspErr_UNEXPECTED:  return "Unexpected";
    case eRspErr_RETRY_FAIL:  return "Retry failed. No";
    default: return "@@internal error@@";
    }
}

/* the slave is named by the notification's own record (every slave record begins with its properties) */
const EC_T_SLAVE_PROP* SlaveOf(const EC_T_ERROR_NOTIFICATION_DESC* pErr)
{
    // Any record of the union would do for this access as long as the properties are its first
    // member. A new slave record with a field in front of them would yield a wrong name and
    // address.
    return &pErr->desc.PdiWatchdogDesc.SlaveProp;
}

} // namespace

// Searches the counters from the front. Entries are filled without gaps, so the first one with
// code 0 ends the search: the code has not been seen yet and takes that entry. Once all entries
// are taken by other codes, a new code is not counted.
EC_T_VOID CEcSdoServ::AddNotification(EC_T_DWORD dwCode)
{
    CEcOsLockGuard oLock(m_poHistoryLock);
    for (EC_T_DWORD dwIdx = 0; dwIdx < EC_NOTIFY_COUNTERS; dwIdx++) {
        EC_T_OBJ2004_NOTIFYMSG* pCounter = &m_aNotifyMessages[dwIdx];
        if (pCounter->dwCode == dwCode) {
            pCounter->dwCount++;
            return;
        }
        if (pCounter->dwCode == 0) {
            pCounter->dwCode  = dwCode;
            pCounter->dwCount = 1;
            m_oObj2004.byMessageCount++;
            // Each counter takes two sub-indices, its code and its count, after the three header
            // fields. Two different codes give 3 + 2 * 2 = 7: sub-indices 4 and 5 for the first, 6
            // and 7 for the second.
            m_oObj2004.wSubIndex0 = (EC_T_WORD)(3 + 2 * m_oObj2004.byMessageCount);
            SyncCountersMaxSubIndex();
            return;
        }
    }
}

// Prefers the distributed clocks bus time, where 0 means there is none yet, and falls back to the
// system time. Diag_CreateNewMessage calls it with the history lock held, which also guards the
// cached system time.
EC_T_UINT64 CEcSdoServ::DiagTimeStamp()
{
    CEcDistributedClocks* pClocks = (m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->m_pDistributedClks;
    if ((pClocks != EC_NULL) && (pClocks->m_qwBusTime != 0)) {
        return pClocks->m_qwBusTime;
    }
    EC_T_DWORD dwMsec = (m_pMaster == EC_NULL) ? 0 : m_pMaster->m_dwMsecCounter;
    // The system time is fetched again only when the master's millisecond counter has moved or the
    // last fetch failed. A burst of messages within one millisecond thus costs a single call and
    // shares one time stamp.
    if (!m_bSystemTimeValid || (dwMsec != m_dwSystemTimeMsec)) {
        m_bSystemTimeValid = (OsSystemTimeGet(&m_qwSystemTime) == EC_E_NOERROR) ? EC_TRUE : EC_FALSE;
        m_dwSystemTimeMsec = dwMsec;
    }
    return m_qwSystemTime;
}

// Decides first whether the message may be stored, then picks the slot after the newest one, and
// finally writes header and parameters. The values are copied out of pParam before it returns, so
// the caller's buffers are needed only during the call.
EC_T_VOID CEcSdoServ::Diag_CreateNewMessage(EC_T_DWORD dwDiagCode, EC_T_BYTE byType, EC_T_WORD wTextID,
                                            EC_T_BYTE byNumParam, const EC_T_DIAGMSGPARAMINFO* pParam)
{
    CEcOsLockGuard oLock(m_poHistoryLock);
    EC_T_WORD   wFlags   = m_oObj10F3.wFlags;
    EC_T_BOOL   bAckMode = (wFlags & EC_DIAG_FLAG_ACK_MODE) ? EC_TRUE : EC_FALSE;
    // Once a message was lost in acknowledge mode, nothing more is stored until the client
    // acknowledges or clears, both of which take the flag back. The history therefore stops at the
    // first gap instead of continuing after it.
    if (bAckMode && (wFlags & EC_DIAG_FLAG_MESSAGES_LOST)) {
        return;
    }
    // The suppress flags are checked before a slot is chosen, so a suppressed message neither
    // takes a slot nor marks messages as lost. A type other than these three is dropped.
    switch (byType & 0x0F) {
    case EC_DIAG_TYPE_INFO:
        if (wFlags & EC_DIAG_FLAG_SUPPRESS_INFO) { return; }
        break;
    case EC_DIAG_TYPE_WARNING:
        if (wFlags & EC_DIAG_FLAG_SUPPRESS_WARNING) { return; }
        break;
    case EC_DIAG_TYPE_ERROR:
        if (wFlags & EC_DIAG_FLAG_SUPPRESS_ERROR) { return; }
        break;
    default:
        return;
    }
    EC_T_DWORD dwSlot = 0;
    if (m_oObj10F3.byNewestMessage >= EC_DIAG_FIRST_MSG_SUBINDEX) {
        // The newest sub-index minus the one before the first message is already the slot after
        // the newest. With messages starting at sub-index 6, newest 6 gives slot 1, and newest 205
        // gives 200, one past the end, so the ring starts over at slot 0.
        dwSlot = (EC_T_DWORD)m_oObj10F3.byNewestMessage - (EC_DIAG_FIRST_MSG_SUBINDEX - 1);
        if (dwSlot == EC_DIAG_MAX_MESSAGES) {
            // The ring is full and nothing has been acknowledged, so slot 0 still holds an
            // unacknowledged message. Acknowledge mode keeps it and drops the new one; otherwise
            // it is overwritten and the flag tells the client.
            if (m_oObj10F3.byNewestAckMessage == 0) {
                m_oObj10F3.wFlags |= EC_DIAG_FLAG_MESSAGES_LOST;
                if (bAckMode) {
                    return;
                }
            }
            dwSlot = 0;
        }
    }
    // The writer has come round to the newest acknowledged message, and the slots behind it hold
    // unacknowledged ones. Acknowledge mode stops here. Otherwise the slot is reused, and the
    // acknowledge and last-read marks are reset because they could now name a different message.
    if (dwSlot + EC_DIAG_FIRST_MSG_SUBINDEX == m_oObj10F3.byNewestAckMessage) {
        m_oObj10F3.wFlags |= EC_DIAG_FLAG_MESSAGES_LOST;
        if (bAckMode) {
            return;
        }
        m_oObj10F3.byNewestAckMessage = 0;
        m_byLastDiagMsgRead           = 0;
    }
    EC_T_DIAGMSGHANDLE* pMsg = &m_aDiagMessages[dwSlot];
    if (pMsg->pMessage == EC_NULL) {
        pMsg->wMessageLength = 0;
        return;
    }
    // The total is worked out before anything is written: the header plus two flag bytes and the
    // value for each parameter. With the 16-byte header, a message with a single 32-bit parameter
    // takes 16 + 2 + 4 = 22 bytes.
    EC_T_DWORD dwLen = EC_DIAG_MSG_HEADER_LEN;
    for (EC_T_BYTE byIdx = 0; byIdx < byNumParam; byIdx++) {
        dwLen += 2 + DiagParamLength(pParam[byIdx].wParamFlags);
    }
    dwLen = EC_MIN(dwLen, (EC_T_DWORD)EC_DIAG_MSG_MAX_LEN);
    EC_T_BYTE* pbyMsg = pMsg->pMessage;
    // The slot's buffer is reused, so it is cleared first and nothing of a longer, older message
    // stays behind the new one.
    memset(pbyMsg, 0, EC_DIAG_MESSAGE_BUF_SIZE);
    PutLe(&pbyMsg[0], dwDiagCode, 4);
    pbyMsg[4] = (EC_T_BYTE)(byType & 0x0F);
    pbyMsg[5] = byNumParam;
    PutLe(&pbyMsg[6], wTextID, 2);
    PutLe(&pbyMsg[8], DiagTimeStamp(), 8);
    EC_T_DWORD dwPos = EC_DIAG_MSG_HEADER_LEN;
    for (EC_T_BYTE byIdx = 0; byIdx < byNumParam; byIdx++) {
        /* what does not fit into the message is left out */
        EC_T_BYTE abyFlags[2];
        // The flag word is built in a local buffer because the length limit may leave room for
        // only one of its bytes, or none.
        PutLe(abyFlags, pParam[byIdx].wParamFlags, 2);
        EC_T_DWORD dwRoom = dwLen - dwPos;
        memcpy(&pbyMsg[dwPos], abyFlags, EC_MIN((EC_T_DWORD)2, dwRoom));
        dwPos += EC_MIN((EC_T_DWORD)2, dwRoom);
        EC_T_WORD wValueLen = DiagParamLength(pParam[byIdx].wParamFlags);
        // dwPos moves on by no more than the room left, so it stays at or below dwLen. The
        // unsigned subtraction therefore cannot wrap, and once the message is full the remaining
        // copies have length 0.
        dwRoom              = dwLen - dwPos;
        PutParamValue(&pbyMsg[dwPos], &pParam[byIdx], wValueLen, dwRoom);
        dwPos += EC_MIN((EC_T_DWORD)wValueLen, dwRoom);
    }
    pMsg->wMessageLength        = (EC_T_WORD)dwLen;
    // The newest index moves only now, after the message is complete. A return further up leaves
    // it unchanged, so the next message tries the same slot again.
    m_oObj10F3.byNewestMessage  = (EC_T_BYTE)(dwSlot + EC_DIAG_FIRST_MSG_SUBINDEX);
    m_oObj10F3.byNewDiagMessages = 1;
    // During the first round each stored message opens another slot and raises sub-index 0. Once
    // all slots are in use the count stays, and only the newest index keeps moving round the ring.
    if (m_oObj10F3.wSubIndex0 < C_wHistoryFull) {
        m_oObj10F3.wSubIndex0++;
        SyncHistoryMaxSubIndex();
    }
}

EC_T_VOID CEcSdoServ::SyncHistoryMaxSubIndex()
{
    // The object dictionary entry keeps its own copy of the highest sub-index, so this has to run
    // after each change of wSubIndex0. The entry may be absent. C_wHistoryFull has to stay within
    // a byte for the cast to hold.
    if (m_pEntry0x10F3 != EC_NULL) {
        m_pEntry0x10F3->oObjDesc.byMaxSubIndex = (EC_T_BYTE)m_oObj10F3.wSubIndex0;
    }
}

EC_T_VOID CEcSdoServ::SyncCountersMaxSubIndex()
{
    // Same mirroring for the counter object: a newly counted code adds two sub-indices, and the
    // dictionary entry has to follow.
    if (m_pEntry0x2004 != EC_NULL) {
        m_pEntry0x2004->oObjDesc.byMaxSubIndex = (EC_T_BYTE)m_oObj2004.wSubIndex0;
    }
}

EC_T_VOID CEcSdoServ::AddHistoryNotification(EC_T_DWORD dwCode, EC_T_NOTIFICATION_DATA* pNotificationData)
{
    // Counting comes first, so a notification without data, or one that yields no message, still
    // shows up in the counters. The lock is released again after this call and taken anew for the
    // message; the payload is evaluated without it.
    AddNotification(dwCode);
    if (pNotificationData == EC_NULL) {
        return;
    }
    /* the payload is read only as the code's own record: the collective records the master hands on are
     * smaller and less aligned than the union */
    auto Desc = [pNotificationData]() -> const EC_T_NOTIFICATION_PARM& { return pNotificationData->Notification.desc; };
    auto Err  = [pNotificationData]() -> const EC_T_ERROR_NOTIFICATION_DESC& {
        return pNotificationData->ErrorNotification;
    };
    CDiagParams oParams;
    // Error is the preset type, so only cases that report an info or a warning set it.
    EC_T_BYTE   byType = EC_DIAG_TYPE_ERROR;
    EC_T_WORD   wText  = 0;
    switch (dwCode) {
    case EC_NOTIFY_STATECHANGED:
        byType = EC_DIAG_TYPE_INFO;
        wText  = C_wTxtStateChanged;
        oParams.Ascii(StateText(Desc().StatusChngNtfyDesc.oldState));
        oParams.Ascii(StateText(Desc().StatusChngNtfyDesc.newState));
        // Some cases also pass the new condition on to other entries: master state, link, bus scan
        // match and DC sync. This happens even if the message itself is later suppressed or
        // dropped from the history.
        EntrySetMasterState_State(Desc().StatusChngNtfyDesc.newState);
        break;
    case EC_NOTIFY_ETH_LINK_CONNECTED:
        byType = EC_DIAG_TYPE_INFO;
        wText  = C_wTxtLinkConnected;
        EntrySet_SetLinkUp(EC_TRUE);
        break;
    case EC_NOTIFY_ETH_LINK_NOT_CONNECTED:
        wText = C_wTxtLinkNotConnected;
        EntrySet_SetLinkUp(EC_FALSE);
        break;
    case EC_NOTIFY_SB_STATUS:
        if (Desc().ScanBusNtfyDesc.dwResultCode == EC_E_NOERROR) {
            byType = EC_DIAG_TYPE_INFO;
            wText  = C_wTxtScanBusOk;
            EntrySet_BusScanMatch(EC_TRUE);
        } else if (Desc().ScanBusNtfyDesc.dwResultCode == EC_E_BUSCONFIG_MISMATCH) {
            wText = C_wTxtScanBusError;
            oParams.Ascii(EcErrorText(Desc().ScanBusNtfyDesc.dwResultCode));
            oParams.U32(Desc().ScanBusNtfyDesc.dwResultCode);
            EntrySet_BusScanMatch(EC_FALSE);
        } else {
            // Another scan result is counted but gives no message, and the bus scan match entry
            // keeps its last value.
            return;
        }
        // Shared by both outcomes: the slave count is the only parameter after a good scan and the
        // third one, behind the error text and code, after a mismatch.
        oParams.U32(Desc().ScanBusNtfyDesc.dwSlaveCount);
        break;
    case EC_NOTIFY_DC_STATUS:
    case EC_NOTIFY_DCL_STATUS:
        byType = DcStatusType(Desc().dwStatus);
        wText  = (dwCode == EC_NOTIFY_DC_STATUS) ? C_wTxtDcStatus : C_wTxtDclStatus;
        oParams.Ascii(EcErrorText(Desc().dwStatus));
        oParams.U32(Desc().dwStatus);
        break;
    case EC_NOTIFY_DC_SLV_SYNC:
        byType = Desc().SyncNtfyDesc.IsInSync ? EC_DIAG_TYPE_INFO : EC_DIAG_TYPE_WARNING;
        wText  = Desc().SyncNtfyDesc.IsInSync ? C_wTxtDcInSync : C_wTxtDcOutOfSync;
        oParams.U32(Desc().SyncNtfyDesc.dwDeviation);
        EntrySet_SetDCInSync(Desc().SyncNtfyDesc.IsInSync ? EC_TRUE : EC_FALSE);
        break;
    case EC_NOTIFY_CYCCMD_WKC_ERROR:
    case EC_NOTIFY_MASTER_INITCMD_WKC_ERROR:
    case EC_NOTIFY_SLAVE_INITCMD_WKC_ERROR:
    case EC_NOTIFY_EOE_MBXSND_WKC_ERROR:
    case EC_NOTIFY_COE_MBXSND_WKC_ERROR:
    case EC_NOTIFY_FOE_MBXSND_WKC_ERROR:
    case EC_NOTIFY_SOE_MBXSND_WKC_ERROR:
    case EC_NOTIFY_VOE_MBXSND_WKC_ERROR:
        wText = WkcErrorText(dwCode);
        /* the cyclic and master commands have no slave */
        if ((dwCode != EC_NOTIFY_CYCCMD_WKC_ERROR) && (dwCode != EC_NOTIFY_MASTER_INITCMD_WKC_ERROR)) {
            oParams.Slave(SlaveOf(&Err()));
        }
        // For a slave or mailbox command these follow the name and address and make six
        // parameters; a cyclic or master command has just these four.
        oParams.Ascii(EcatCmdName(Err().desc.WkcErrDesc.byCmd));
        oParams.U32(Err().desc.WkcErrDesc.dwAddr);
        oParams.U16(Err().desc.WkcErrDesc.wWkcAct);
        oParams.U16(Err().desc.WkcErrDesc.wWkcSet);
        break;
    case EC_NOTIFY_FRAME_RESPONSE_ERROR:
        wText = C_wTxtFrameResponse;
        oParams.Ascii(FrameResponseKind(Err().desc.FrameRspErrDesc.EErrorType));
        oParams.Ascii(EcMessageText(Err().desc.FrameRspErrDesc.bIsCyclicFrame ? C_wTxtFrameCyclic : C_wTxtFrameAcyclic));
        break;
    case EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR:
        switch (Err().desc.InitCmdErrDesc.EErrorType) {
        case eInitCmdErr_NO_RESPONSE:    wText = C_wTxtSlaveInitCmdNoResp; break;
        case eInitCmdErr_VALIDATION_ERR: wText = C_wTxtSlaveInitCmdInvalid; break;
        default:                         wText = C_wTxtSlaveInitCmdFailed; break;
        }
        oParams.Slave(SlaveOf(&Err()));
        oParams.Ascii(Err().desc.InitCmdErrDesc.achStateChangeName, EC_INITCMD_STATECHANGE_NAME_LEN);
        break;
    case EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR:
        // A validation error has its own text; the other error types are reported as a missing
        // response.
        wText = (Err().desc.InitCmdErrDesc.EErrorType == eInitCmdErr_VALIDATION_ERR) ? C_wTxtMasterInitCmdInvalid
                                                                                     : C_wTxtMasterInitCmdNoResp;
        oParams.Ascii(Err().desc.InitCmdErrDesc.achStateChangeName, EC_INITCMD_STATECHANGE_NAME_LEN);
        break;
    case EC_NOTIFY_MBSLAVE_INITCMD_TIMEOUT:
    case EC_NOTIFY_SOE_WRITE_ERROR:
        wText = (dwCode == EC_NOTIFY_MBSLAVE_INITCMD_TIMEOUT) ? C_wTxtMbxInitCmdTimeout : C_wTxtSoeWriteError;
        oParams.Slave(SlaveOf(&Err()));
        oParams.Ascii(Err().desc.InitCmdErrDesc.achStateChangeName, EC_INITCMD_STATECHANGE_NAME_LEN);
        break;
    case EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL:
        wText = C_wTxtNotAllDevicesOp;
        break;
    case EC_NOTIFY_ALL_DEVICES_OPERATIONAL:
        byType = EC_DIAG_TYPE_INFO;
        wText  = C_wTxtAllDevicesOp;
        break;
    case EC_NOTIFY_STATUS_SLAVE_ERROR:
        byType = EC_DIAG_TYPE_WARNING;
        wText  = C_wTxtStatusSlaveError;
        break;
    case EC_NOTIFY_RED_LINEFIXED:
        byType = EC_DIAG_TYPE_INFO;
        wText  = C_wTxtRedLineFixed;
        break;
    case EC_NOTIFY_SLAVE_ERROR_STATUS_INFO:
        wText = C_wTxtSlaveError;
        oParams.Slave(SlaveOf(&Err()));
        // The status goes in twice, as readable text here and as the raw number below, and the
        // status code is handled the same way.
        oParams.Ascii(AlStatusText(Err().desc.SlaveErrInfoDesc.wStatus));
        oParams.Ascii("");
        oParams.U16(Err().desc.SlaveErrInfoDesc.wStatus);
        oParams.Ascii(EcMessageText(EC_TXT_AL_STATUS_BASE + Err().desc.SlaveErrInfoDesc.wStatusCode));
        oParams.U16(Err().desc.SlaveErrInfoDesc.wStatusCode);
        break;
    case EC_NOTIFY_SLAVE_NOT_ADDRESSABLE:
    case EC_NOTIFY_MBXRCV_INVALID_DATA:
    case EC_NOTIFY_PDIWATCHDOG:
    case EC_NOTIFY_SLAVE_NOTSUPPORTED:
    case EC_NOTIFY_EEPROM_CHECKSUM_ERROR:
        switch (dwCode) {
        case EC_NOTIFY_SLAVE_NOT_ADDRESSABLE: wText = C_wTxtSlaveNotAddressable; break;
        case EC_NOTIFY_MBXRCV_INVALID_DATA:   wText = C_wTxtMbxRcvInvalidData; break;
        case EC_NOTIFY_PDIWATCHDOG:           wText = C_wTxtPdiWatchdog; break;
        case EC_NOTIFY_SLAVE_NOTSUPPORTED:    wText = C_wTxtSlaveNotSupported; break;
        // The outer case list lets five codes in and four are named above, so the default stands
        // for the EEPROM checksum error. A code added to the outer list needs its own line here.
        default:                              wText = C_wTxtEepromChecksum; break;
        }
        oParams.Slave(SlaveOf(&Err()));
        break;
    case EC_NOTIFY_MBSLAVE_COE_SDO_ABORT:
        wText = C_wTxtSdoAbort;
        oParams.Slave(SlaveOf(&Err()));
        oParams.Ascii(EcErrorText(Err().desc.SdoAbortDesc.dwErrorCode));
        oParams.U32(Err().desc.SdoAbortDesc.dwErrorCode);
        oParams.U16(Err().desc.SdoAbortDesc.wObjIndex);
        oParams.U8(Err().desc.SdoAbortDesc.bySubIndex);
        break;
    case EC_NOTIFY_SLAVE_UNEXPECTED_STATE:
        wText = C_wTxtUnexpectedState;
        oParams.Slave(SlaveOf(&Err()));
        oParams.Ascii(StateText(Err().desc.SlaveUnexpectedStateDesc.curState));
        oParams.Ascii(StateText(Err().desc.SlaveUnexpectedStateDesc.expState));
        break;
    case EC_NOTIFY_JUNCTION_RED_CHANGE:
        wText = C_wTxtJunctionRedChange;
        // The line break flag is turned into a plain 1 or 0. It stands in front of the slave here,
        // while the other messages that name a slave begin with it.
        oParams.U32(Err().desc.JunctionRedChangeDesc.bLineBreak ? 1 : 0);
        oParams.Slave(SlaveOf(&Err()));
        break;
    default:
        /* counted only */
        return;
    }
    // oParams points to its own values and into the notification data. Both are still alive during
    // this call, which copies them into the history.
    Diag_CreateNewMessage(dwCode, byType, wText, oParams.Count(), oParams.Params());
}
