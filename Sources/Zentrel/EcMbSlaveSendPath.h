/*
 * The one way into a slave's mailbox (CEcMbxSendPath). Every message written
 * to the slave's out mailbox (requests, segments, fragments, SDO aborts, FoE
 * error messages, EoE fragments, raw and slave-to-slave messages, mailbox
 * init commands) is handed over here, and only here is it numbered with the
 * mailbox counter and queued:
 *
 * - The out mailbox holds one message: one write is on its way at a time. A
 *   message handed over while the mailbox is taken is refused with
 *   0x98110008 and handed over again by its sender later.
 * - A write whose replies were lost may have reached the slave. The path
 *   keeps the message and writes it again after the retry period, with the
 *   same counter (a slave that took the first drops the copy as a repeat),
 *   before anything else, for as long as the request it belongs to lasts.
 *   Once that request has ended the copy is owed no more and the counter
 *   moves on.
 * - A write the slave did not take (working counter 0) gives its counter
 *   back, and its sender writes next: the others wait until it did or its
 *   request ended.
 * - The notice of an ended request (an SDO abort, an FoE error message) goes
 *   when the mailbox is free, after an owed copy and before anything else;
 *   one the slave does not take goes again after the retry period, as many
 *   times as a request's write would.
 * - Senders take turns: a sender refused while the mailbox was taken has
 *   claimed it, and when it is free the first claimant after the sender
 *   that wrote last (in the order of their bits, round) writes next, so a
 *   stream of EoE fragments and a transfer beside it share the writes and
 *   neither starves. A refused sender hands its message over again at its
 *   next turn of the timer, which renews its claim; a claim not renewed
 *   within one turn is dropped, so a sender that stopped holds no one back.
 *
 * The path keeps no request of its own: whose a message is (protocol, init
 * command, request) comes with it, and the slave tells whether that request
 * still lasts. Everything runs in the job task.
 */
#ifndef EC_MBSLAVESENDPATH_H
#define EC_MBSLAVESENDPATH_H

#include "EcMbxHeaders.h"
#include "EcMemLog.h"
#include "EcTimer.h"

class CEcMbSlave;

/* the protocols of a slave's mailbox, as bits */
enum EMbxProtocolMask
{
    eMbxProt_CoE = 0x01,
    eMbxProt_FoE = 0x02,
    eMbxProt_SoE = 0x04,
    eMbxProt_VoE = 0x08,
    eMbxProt_AoE = 0x10,
    eMbxProt_Raw = 0x20,
    eMbxProt_S2S = 0x40,
    eMbxProt_EoE = 0x80
};
#define EC_MBX_PROTOCOLS 8

/* whose a message is: its protocol, whether it goes as a mailbox init command, and the number the slave gave the
 * request it belongs to (a command, an init command, an EoE frame) when it started; a notice belongs to none (0) */
typedef struct _EC_T_MBX_SENDER
{
    EC_T_DWORD dwProtocol;
    EC_T_BOOL  bIsInitCmd;
    EC_T_DWORD dwRequest;
} EC_T_MBX_SENDER;

class CEcMbxSendPath
{
public:
    /* what became of a write */
    enum EWrite
    {
        eWrite_Stale,    /* not the write on its way (one of before the slave left): nothing to do */
        eWrite_Taken,    /* the slave's mailbox took it */
        eWrite_NotTaken, /* working counter 0: its sender writes it again */
        eWrite_Refused,  /* a working counter above 1 */
        eWrite_Lost,     /* its replies were lost: it is written again as it was while its request lasts */
        eWrite_Owed      /* a copy the slave did not take: it stays owed */
    };

    explicit CEcMbxSendPath(CEcMbSlave& oSlave);
    ~CEcMbxSendPath() = default;
    CEcMbxSendPath(const CEcMbxSendPath&)            = delete;
    CEcMbxSendPath& operator=(const CEcMbxSendPath&) = delete;

    /* the buffer of the message on its way, for messages of up to wMaxLen bytes; 0 or 0x9811000A */
    EC_T_DWORD InitInstance(EC_T_MEMORY_LOGGER* pMLog, EC_T_WORD wMaxLen);
    EC_T_VOID  Free(EC_T_MEMORY_LOGGER* pMLog);

    /* the message written now (0), or not: 0x98110008 the mailbox is taken, an owed copy, a notice or a retry of
     * another sender goes first (hand it over again), 0x98110005 it does not fit the out mailbox (never),
     * 0x9811010E the slave is not present, else the status of the queue that did not take it */
    EC_T_DWORD Send(const EC_T_MBX_SENDER& oSender, const EC_T_MBX_MSG& oMsg);
    /* the notice of an ended request of that protocol: written when the mailbox is free, a newer one of the same
     * protocol in its place */
    EC_T_VOID  Notify(EC_T_DWORD dwProtocol, const EC_T_MBX_MSG& oMsg);
    /* the timer's turn: the owed copy when its time has come, else a notice */
    EC_T_VOID  Serve();
    /* the result of a write of the out mailbox (pMBox: the mailbox that came back, NULL when none); the sender of
     * the message in *pSender */
    EWrite     WriteResult(EC_T_DWORD dwResult, EC_T_WORD wWkc, const ETHERCAT_MBOX_HEADER* pMBox,
                           EC_T_MBX_SENDER* pSender);
    /* the slave answered the last message of that protocol: a copy it owes is not needed */
    EC_T_VOID  Answered(EC_T_DWORD dwProtocol);
    /* nothing on its way, owed or to tell any more (the slave left); bCounter: the counter starts again at 1 (the
     * slave's mailbox started afresh) */
    EC_T_VOID  Reset(EC_T_BOOL bCounter);

    /* a write is on its way */
    EC_T_BOOL IsWriteOnItsWay() const { return (m_eState == eState_OnItsWay) ? EC_TRUE : EC_FALSE; }
    /* the counter of the last message written, 0 when none was since the mailbox started */
    EC_T_BYTE LastCounter() const { return m_byCnt; }

private:
    enum EState
    {
        eState_Idle,
        eState_OnItsWay,
        eState_Owed /* the message in the buffer is written again when m_oCopyDue elapses */
    };
    /* the notices kept: one for each protocol that sends them */
    enum
    {
        eNotice_CoE,
        eNotice_FoE,
        eNotice_Count,
        eNoticeMaxLen = ETHERCAT_MBOX_HEADER_LEN + ETHERCAT_CANOPEN_HEADER_LEN + EC_SDO_HDR_LEN
    };
    struct Notice
    {
        EC_T_WORD wLen;   /* 0: none */
        EC_T_WORD wTries; /* writes left */
        CEcTimer  oDue;   /* not running: due at once */
        EC_T_BYTE aby[eNoticeMaxLen];
    };

    /* an owed copy whose request has ended is dropped; EC_TRUE when a copy, a notice or another sender's retry
     * goes before a message of oSender */
    EC_T_BOOL  Waits(const EC_T_MBX_SENDER& oSender);
    /* a notice is kept: EC_TRUE (the one due is written) */
    EC_T_BOOL  NoticeWaits();
    /* the notice on its way, not taken, back to its place to go again */
    EC_T_VOID  KeepNotice();
    /* the message of wLen bytes at pbyMsg into the acyclic queue with the next counter (bAgain: with its own) */
    EC_T_DWORD Write(EC_T_BYTE* pbyMsg, EC_T_WORD wLen, EC_T_BOOL bIsInitCmd, EC_T_BOOL bAgain);
    EC_T_DWORD Queue(const EC_T_BYTE* pbyMsg, EC_T_WORD wLen, EC_T_BOOL bIsInitCmd);
    EC_T_VOID  WriteNotice();
    EC_T_VOID  DropCopy();
    /* another sender that claimed the mailbox comes before the sender of that bit */
    EC_T_BOOL  OthersTurn(EC_T_DWORD dwSender) const;

    CEcMbSlave&     m_oSlave;
    EC_T_BYTE*      m_pbyMsg;   /* the message on its way or owed, counter included */
    EC_T_WORD       m_wMsgMax;
    EC_T_WORD       m_wMsgLen;
    EC_T_MBX_SENDER m_oSender;  /* whose it is (a notice: of no request) */
    EC_T_DWORD      m_dwNotice; /* it is the notice of that place, eNotice_Count when not */
    EC_T_BOOL       m_bCopy;    /* it is a copy of a write that was lost */
    EState          m_eState;
    EC_T_BYTE       m_byCnt;
    CEcTimer        m_oCopyDue;
    /* a sender whose write the slave did not take: it writes next (dwProtocol 0: none) */
    EC_T_MBX_SENDER m_oRetryFirst;
    Notice          m_aNotice[eNotice_Count];
    /* the senders that claimed the mailbox, as bits: since the timer's last turn, and in the turn before */
    EC_T_DWORD      m_dwClaims;
    EC_T_DWORD      m_dwClaimsBefore;
    EC_T_DWORD      m_dwLastWriter; /* the bit of the sender that wrote last, 0 none */
};

#endif /* EC_MBSLAVESENDPATH_H */
