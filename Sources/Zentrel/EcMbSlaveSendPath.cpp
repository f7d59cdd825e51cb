/*
 * CEcMbxSendPath: the one way into a slave's mailbox (see the header).
 */
#include "EcMbSlaveSendPath.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcMbSlave.h"

namespace {

/* a mailbox much longer than its message gets only the message and a write of its last two bytes */
const EC_T_DWORD C_dwShortMsgMargin = 16;
const EC_T_WORD  C_wMbxFillLen      = 2;

/* the counter after byCnt: 1 after 7 (and after 0) */
EC_T_BYTE NextCounter(EC_T_BYTE byCnt)
{
    return (EC_T_BYTE)((byCnt >= ETHERCAT_MBOX_COUNTER_MAX) ? 1 : (byCnt + 1));
}

EC_T_BYTE PrevCounter(EC_T_BYTE byCnt)
{
    return (EC_T_BYTE)((byCnt <= 1) ? ETHERCAT_MBOX_COUNTER_MAX : (byCnt - 1));
}

const ETHERCAT_MBOX_HEADER* HdrOf(const EC_T_BYTE* pbyMsg)
{
    return (const ETHERCAT_MBOX_HEADER*)pbyMsg;
}

/* a sender as a bit: a protocol's own, the mailbox init commands' above them */
const EC_T_DWORD C_dwInitCmdSender = 1u << EC_MBX_PROTOCOLS;
const EC_T_DWORD C_dwAllSenders    = (C_dwInitCmdSender << 1) - 1;

EC_T_DWORD SenderBit(const EC_T_MBX_SENDER& oSender)
{
    return oSender.bIsInitCmd ? C_dwInitCmdSender : (oSender.dwProtocol & C_dwAllSenders);
}

} // namespace

CEcMbxSendPath::CEcMbxSendPath(CEcMbSlave& oSlave)
    : m_oSlave(oSlave),
      m_pbyMsg(EC_NULL),
      m_wMsgMax(0),
      m_wMsgLen(0),
      m_oSender(),
      m_dwNotice(eNotice_Count),
      m_bCopy(EC_FALSE),
      m_eState(eState_Idle),
      m_byCnt(0),
      m_oRetryFirst(),
      m_aNotice(),
      m_dwClaims(0),
      m_dwClaimsBefore(0),
      m_dwLastWriter(0)
{
}

EC_T_DWORD CEcMbxSendPath::InitInstance(EC_T_MEMORY_LOGGER* pMLog, EC_T_WORD wMaxLen)
{
    if (wMaxLen == 0) {
        return EC_E_NOERROR;
    }
    m_pbyMsg = (EC_T_BYTE*)EcCfgAlloc(pMLog, wMaxLen);
    if (m_pbyMsg == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    m_wMsgMax = wMaxLen;
    return EC_E_NOERROR;
}

EC_T_VOID CEcMbxSendPath::Free(EC_T_MEMORY_LOGGER* pMLog)
{
    EcCfgFree(pMLog, m_pbyMsg, m_wMsgMax);
    m_pbyMsg  = EC_NULL;
    m_wMsgMax = 0;
}

EC_T_DWORD CEcMbxSendPath::Send(const EC_T_MBX_SENDER& oSender, const EC_T_MBX_MSG& oMsg)
{
    if (m_oSlave.m_ePresenceOnBus != ePRESENT) {
        return EC_E_SLAVE_NOT_PRESENT;
    }
    const EC_T_DWORD dwMsgLen = (EC_T_DWORD)EcMbxHdrGetLength(oMsg.pMbx) + ETHERCAT_MBOX_HEADER_LEN;
    /* a message longer than the mailbox would overrun the sync manager or be cut: it is refused */
    EC_T_DWORD dwRes = m_oSlave.CheckMbxFits(dwMsgLen);
    if ((dwRes == EC_E_NOERROR) && (dwMsgLen > m_wMsgMax)) {
        dwRes = EC_E_INVALIDSIZE;
    }
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    const EC_T_DWORD dwSender = SenderBit(oSender);
    if (Waits(oSender)) {
        m_dwClaims |= dwSender;
        return EC_E_BUSY;
    }
    memset(m_pbyMsg, 0, dwMsgLen);
    EcMbxFillMsg(m_pbyMsg, dwMsgLen, oMsg);
    dwRes = Write(m_pbyMsg, (EC_T_WORD)dwMsgLen, oSender.bIsInitCmd, EC_FALSE);
    if (dwRes == EC_E_NOERROR) {
        m_oSender  = oSender;
        m_dwNotice = eNotice_Count;
        m_wMsgLen  = (EC_T_WORD)dwMsgLen;
        m_bCopy    = EC_FALSE;
        m_eState   = eState_OnItsWay;
        memset(&m_oRetryFirst, 0, sizeof(m_oRetryFirst));
        m_dwClaims       &= ~dwSender;
        m_dwClaimsBefore &= ~dwSender;
        m_dwLastWriter    = dwSender;
    }
    return dwRes;
}

EC_T_BOOL CEcMbxSendPath::Waits(const EC_T_MBX_SENDER& oSender)
{
    if ((m_eState == eState_Owed) && !m_oSlave.IsMbxRequestCurrent(m_oSender)) {
        DropCopy();
    }
    if ((m_eState != eState_Idle) || NoticeWaits()) {
        return EC_TRUE;
    }
    if ((m_oRetryFirst.dwProtocol != 0) && !m_oSlave.IsMbxRequestCurrent(m_oRetryFirst)) {
        memset(&m_oRetryFirst, 0, sizeof(m_oRetryFirst));
    }
    if (m_oRetryFirst.dwProtocol != 0) {
        return (SenderBit(m_oRetryFirst) != SenderBit(oSender)) ? EC_TRUE : EC_FALSE;
    }
    return OthersTurn(SenderBit(oSender));
}

EC_T_BOOL CEcMbxSendPath::OthersTurn(EC_T_DWORD dwSender) const
{
    const EC_T_DWORD dwOthers = (m_dwClaims | m_dwClaimsBefore) & ~dwSender;
    /* the senders in the order of their bits, round, from the one behind the sender that wrote last: the first that
     * claimed the mailbox writes */
    EC_T_DWORD dwNext = m_dwLastWriter;
    for (EC_T_DWORD dwLeft = EC_MBX_PROTOCOLS + 1; (dwOthers != 0) && (dwLeft > 0); dwLeft--) {
        dwNext = ((dwNext << 1) & C_dwAllSenders) ? ((dwNext << 1) & C_dwAllSenders) : 1u;
        if (dwNext == dwSender) {
            return EC_FALSE;
        }
        if (dwOthers & dwNext) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

EC_T_DWORD CEcMbxSendPath::Write(EC_T_BYTE* pbyMsg, EC_T_WORD wLen, EC_T_BOOL bIsInitCmd, EC_T_BOOL bAgain)
{
    /* the counter is taken only by a message the queue takes: one it refuses never reaches the slave, and the next
     * message under the same counter as the last one taken would be dropped as its repeat */
    const EC_T_BYTE byCnt = bAgain ? EcMbxHdrGetCounter(HdrOf(pbyMsg)) : NextCounter(m_byCnt);
    EcMbxHdrSetCounter((ETHERCAT_MBOX_HEADER*)pbyMsg, byCnt);
    const EC_T_DWORD dwRes = Queue(pbyMsg, wLen, bIsInitCmd);
    if (dwRes == EC_E_NOERROR) {
        m_byCnt = byCnt;
    }
    return dwRes;
}

EC_T_DWORD CEcMbxSendPath::Queue(const EC_T_BYTE* pbyMsg, EC_T_WORD wLen, EC_T_BOOL bIsInitCmd)
{
    CZentrel* pMaster = m_oSlave.m_pMaster;
    ECAT_SLAVECMD_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    oContext.wFixedAddr         = m_oSlave.m_wFixedAddr;
    const EC_T_DWORD dwInvokeId = bIsInitCmd ? eMbxInvokeId_INITCMD_SEND_TO_SLAVE : eMbxInvokeId_SEND_TO_SLAVE;
    const EC_T_WORD  wOutLen    = m_oSlave.MbxOutLen();
    const EC_T_WORD  wStart     = m_oSlave.MbxOutStart();
    const EC_T_WORD  wFixedAddr = m_oSlave.m_wFixedAddr;
    const EC_T_MBX_MSG oMsg     = {HdrOf(pbyMsg), EC_NULL, EC_NULL, EC_NULL, EC_NULL,
                                   EC_NULL,       EC_NULL, EC_NULL, pbyMsg + ETHERCAT_MBOX_HEADER_LEN};
    if (wOutLen <= wLen + C_dwShortMsgMargin) {
        return pMaster->QueueMbxCmdReq(&oContext, dwInvokeId, EC_CMD_TYPE_FPWR, wFixedAddr, wStart,
                                       m_oSlave.GetMBoxOutCmdLength(wLen), oMsg.pData, 0, oMsg.pMbx, EC_NULL,
                                       EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL);
    }
    /* the mailbox counts as written when its last byte is: both writes go into one frame */
    OsLock(pMaster->m_poCurrPendingSlaveFrameLock);
    EC_T_DWORD dwRes = pMaster->PrepareFreeFrameSpace(EcDgramWireLen(wLen) + EcDgramWireLen(C_wMbxFillLen), 2);
    if (dwRes == EC_E_NOERROR) {
        dwRes = pMaster->QueueMbxCmdReq(&oContext, dwInvokeId, EC_CMD_TYPE_FPWR, wFixedAddr, wStart, wLen,
                                        oMsg.pData, 0, oMsg.pMbx, EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL,
                                        EC_NULL);
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = pMaster->QueueMbxCmdReq(&oContext, eMbxInvokeId_SEND_FILL_TO_SLAVE, EC_CMD_TYPE_FPWR, wFixedAddr,
                                        (EC_T_WORD)(wStart + wOutLen - C_wMbxFillLen), C_wMbxFillLen, EC_NULL, 0,
                                        EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL);
    }
    OsUnlock(pMaster->m_poCurrPendingSlaveFrameLock);
    return dwRes;
}

EC_T_VOID CEcMbxSendPath::Notify(EC_T_DWORD dwProtocol, const EC_T_MBX_MSG& oMsg)
{
    const EC_T_DWORD dwLen = (EC_T_DWORD)EcMbxHdrGetLength(oMsg.pMbx) + ETHERCAT_MBOX_HEADER_LEN;
    Notice&          n     = m_aNotice[(dwProtocol == eMbxProt_FoE) ? eNotice_FoE : eNotice_CoE];
    if ((dwLen > sizeof(n.aby)) || (dwLen > m_wMsgMax) || (m_oSlave.CheckMbxFits(dwLen) != EC_E_NOERROR)) {
        return;
    }
    memset(n.aby, 0, sizeof(n.aby));
    EcMbxFillMsg(n.aby, dwLen, oMsg);
    n.wLen   = (EC_T_WORD)dwLen;
    n.wTries = (EC_T_WORD)EC_MAX(m_oSlave.m_wRetryAccessCount, (EC_T_WORD)1);
    n.oDue.Stop();
    if ((m_eState == eState_Idle) && (m_oSlave.m_ePresenceOnBus == ePRESENT)) {
        WriteNotice();
    }
}

EC_T_BOOL CEcMbxSendPath::NoticeWaits()
{
    EC_T_BOOL bWaits = EC_FALSE;
    for (const Notice& n : m_aNotice) {
        bWaits = (n.wLen != 0) ? EC_TRUE : bWaits;
    }
    if (bWaits) {
        /* the notice of an ended request goes before the next message: it concerns what the slave had */
        WriteNotice();
    }
    return bWaits;
}

EC_T_VOID CEcMbxSendPath::WriteNotice()
{
    for (EC_T_DWORD dwIdx = 0; dwIdx < eNotice_Count; dwIdx++) {
        Notice& n = m_aNotice[dwIdx];
        if ((n.wLen == 0) || (n.oDue.IsStarted() && !n.oDue.IsElapsed())) {
            continue;
        }
        memcpy(m_pbyMsg, n.aby, n.wLen);
        if (Write(m_pbyMsg, n.wLen, EC_FALSE, EC_FALSE) != EC_E_NOERROR) {
            return; /* the queue did not take it: the next turn tries again */
        }
        /* it belongs to no request: a write of it that was lost is not made again */
        memset(&m_oSender, 0, sizeof(m_oSender));
        m_oSender.dwProtocol = (dwIdx == eNotice_FoE) ? (EC_T_DWORD)eMbxProt_FoE : (EC_T_DWORD)eMbxProt_CoE;
        m_dwNotice           = dwIdx;
        m_wMsgLen            = n.wLen;
        m_bCopy              = EC_FALSE;
        m_eState             = eState_OnItsWay;
        n.wLen               = 0;
        return;
    }
}

EC_T_VOID CEcMbxSendPath::KeepNotice()
{
    Notice& n = m_aNotice[m_dwNotice];
    if ((n.wLen != 0) || (n.wTries <= 1)) {
        return; /* a newer one took its place, or its tries are used up */
    }
    memcpy(n.aby, m_pbyMsg, m_wMsgLen);
    n.wLen = m_wMsgLen;
    n.wTries--;
    n.oDue.Start(m_oSlave.m_wRetryAccessPeriod, &m_oSlave.m_pMaster->m_dwMsecCounter);
}

EC_T_VOID CEcMbxSendPath::Serve()
{
    /* every refused sender hands its message over again in this turn: a claim not renewed by then is dropped */
    m_dwClaimsBefore = m_dwClaims;
    m_dwClaims       = 0;
    if (m_oSlave.m_ePresenceOnBus != ePRESENT) {
        return;
    }
    if ((m_eState == eState_Owed) && !m_oSlave.IsMbxRequestCurrent(m_oSender)) {
        DropCopy();
    }
    if ((m_eState == eState_Owed) && m_oCopyDue.IsElapsed() &&
        (Write(m_pbyMsg, m_wMsgLen, m_oSender.bIsInitCmd, EC_TRUE) == EC_E_NOERROR)) {
        m_eState = eState_OnItsWay;
    }
    if (m_eState == eState_Idle) {
        WriteNotice();
    }
}

CEcMbxSendPath::EWrite CEcMbxSendPath::WriteResult(EC_T_DWORD dwResult, EC_T_WORD wWkc,
                                                   const ETHERCAT_MBOX_HEADER* pMBox, EC_T_MBX_SENDER* pSender)
{
    if (m_eState != eState_OnItsWay) {
        return eWrite_Stale;
    }
    const ETHERCAT_MBOX_HEADER* pSent = HdrOf(m_pbyMsg);
    if ((pMBox != EC_NULL) &&
        ((EcMbxHdrGetCounter(pMBox) != EcMbxHdrGetCounter(pSent)) || (EcMbxHdrGetType(pMBox) != EcMbxHdrGetType(pSent)) ||
         (EcMbxHdrGetAddress(pMBox) != EcMbxHdrGetAddress(pSent)))) {
        return eWrite_Stale;
    }
    *pSender                = m_oSender;
    const EC_T_BOOL bLasts  = m_oSlave.IsMbxRequestCurrent(m_oSender);
    const EC_T_WORD wPeriod = m_oSlave.m_wRetryAccessPeriod;
    if ((dwResult != EC_E_NOERROR) || ((wWkc == 0) && m_bCopy)) {
        /* the slave may have it (a copy not taken: the first may still wait in its mailbox); only the same message
         * with the same counter may follow while its request lasts */
        m_eState = bLasts ? eState_Owed : eState_Idle;
        m_bCopy  = bLasts;
        m_oCopyDue.Start(wPeriod, &m_oSlave.m_pMaster->m_dwMsecCounter);
        return (dwResult != EC_E_NOERROR) ? eWrite_Lost : eWrite_Owed;
    }
    m_eState = eState_Idle;
    if (wWkc == 0) {
        /* the slave did not take it: its counter goes to the next message, and its sender writes next */
        if (m_byCnt == EcMbxHdrGetCounter(pSent)) {
            m_byCnt = PrevCounter(m_byCnt);
        }
        if (bLasts) {
            m_oRetryFirst = m_oSender;
        } else if (m_dwNotice != eNotice_Count) {
            KeepNotice();
        }
        return eWrite_NotTaken;
    }
    return (wWkc == 1) ? eWrite_Taken : eWrite_Refused;
}

EC_T_VOID CEcMbxSendPath::Answered(EC_T_DWORD dwProtocol)
{
    if ((m_eState == eState_Owed) && !m_oSender.bIsInitCmd && (m_oSender.dwProtocol == dwProtocol)) {
        DropCopy();
    }
}

EC_T_VOID CEcMbxSendPath::DropCopy()
{
    /* the slave may have taken the lost write: the counter stays moved on, so that the next message is no repeat */
    m_oCopyDue.Stop();
    m_bCopy  = EC_FALSE;
    m_eState = eState_Idle;
}

EC_T_VOID CEcMbxSendPath::Reset(EC_T_BOOL bCounter)
{
    DropCopy();
    memset(&m_oRetryFirst, 0, sizeof(m_oRetryFirst));
    m_dwClaims       = 0;
    m_dwClaimsBefore = 0;
    m_dwLastWriter   = 0;
    for (Notice& n : m_aNotice) {
        n.wLen = 0;
        n.oDue.Stop();
    }
    if (bCounter) {
        m_byCnt = 0;
    }
}
