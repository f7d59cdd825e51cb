/*
 * A configured slave with a mailbox: per protocol a queue of pending mailbox
 * commands and the record of the command in progress, the send rotation that
 * gives each protocol's sender one turn per timer call, the one send path
 * every message to the slave takes (CEcMbxSendPath: the counter, one write
 * at a time, the copy of a lost write, the notices of ended requests), and
 * the receive side: polling, reading, the counter check, the repeat protocol
 * and the dispatch of replies to the protocol clients. The protocol clients
 * build messages and hand them to the send path; they count no mailbox
 * counter and keep no rule of the mailbox's own.
 *
 * Sources by topic (and what is built of each):
 *   EcMbSlave.cpp            construction, initialisation, queues, send
 *                            rotation, completion, reset and teardown,
 *                            configuration answers
 *   EcMbSlaveSendPath.cpp    the send path every message to the slave takes
 *                            (CEcMbxSendPath)
 *   EcMbSlaveTransport.cpp   polling, reading, counters, repeat, reply
 *                            handling and dispatch
 *   EcMbSlaveInitCmd.cpp     mailbox init commands and the state-machine
 *                            overrides
 *   EcMbSlaveCoe.cpp         the CoE client: queue service, SDO transfers,
 *                            returned writes, stopping a request
 *   EcMbSlaveCoeInfo.cpp     the CoE client: SDO information, emergencies
 *   EcMbSlaveCoeInitCmd.cpp  the answers to CoE init commands
 *   EcMbSlaveFoe.cpp         the FoE client: whole-file and segmented reads
 *                            and writes
 *   EcMbSlaveSoe.cpp         the SoE client: fragmented IDN reads and
 *                            writes, notifications, emergencies, SoE init
 *                            command answers
 *   EcMbSlaveAoe.cpp         the AoE client: ADS requests, AoE init command
 *                            answers, the net id
 *   EcMbSlaveEoe.cpp         the EoE endpoint: fragmenting, reassembly,
 *                            EoE init commands
 *   EcMbSlaveVoe.cpp         the VoE client: writes, and the receive
 *                            object of what the slave sends on its own
 *   EcMbSlaveRawMbx.cpp      the raw mailbox: the application's whole
 *                            messages and their answers
 *   EcMbSlaveS2SMbx.cpp      slave-to-slave mailbox forwarding
 */
#ifndef EC_MBSLAVE_H
#define EC_MBSLAVE_H

#include <atomic>

#include "EcEthSwitchPort.h"
#include "EcFiFo.h"
#include "EcMailboxCmd.h"
#include "EcMbSlaveSendPath.h"
#include "EcMbxHeaders.h"
#include "EcSlave.h"

/* ---- protocol descriptors ----------------------------------------------------------------------------- */

typedef CFiFoListDyn<TEcMailboxCmd*> CEcMbxCmdFifo;

/* queue capacities */
#define MAX_QUEUED_COE_CMDS    20
#define MAX_QUEUED_FOE_CMDS    4
#define MAX_QUEUED_SOE_CMDS    4
#define MAX_QUEUED_VOE_CMDS    4
#define MAX_QUEUED_AOE_CMDS    20
#define MAX_QUEUED_RAWMBX_CMDS 4
#define MAX_QUEUED_S2S_CMDS    20

/* bits of m_wSupportedMbxProtocols (and of the configured-slave record) */
#define EC_MBX_PROTOCOL_AOE ((EC_T_WORD)0x01)
#define EC_MBX_PROTOCOL_EOE ((EC_T_WORD)0x02)
#define EC_MBX_PROTOCOL_COE ((EC_T_WORD)0x04)
#define EC_MBX_PROTOCOL_FOE ((EC_T_WORD)0x08)
#define EC_MBX_PROTOCOL_SOE ((EC_T_WORD)0x10)
#define EC_MBX_PROTOCOL_VOE ((EC_T_WORD)0x20)

/* the CoE request in progress (CoE client) */
typedef struct _ECMBSLAVE_COE_CMD_DESC
{
    EC_T_BOOL               bIsValid;
    EC_T_BOOL               bSendEnabled;
    EC_T_BOOL               bIsInitCmd;
    EC_T_DWORD              dwRetryCounter;
    EC_SDO_HDR              EcSdoHeader;         /* the last request built; bit 4 the toggle of the last segment */
    ETHERCAT_MBOX_HEADER    EcMbxHeader;         /* headers of a deferred message */
    ETHERCAT_CANOPEN_HEADER EcCanHeader;
    PEcMailboxCmd           pCurrPendQueuedMbxCmd;
    EC_T_DWORD              nRetData;            /* complete size announced in a segmented upload */
    EC_T_DWORD              nOffset;             /* bytes transferred so far */
    EC_T_BOOL               bFramePending;
    EC_T_BOOL               bFramePendingData;
    EC_T_BYTE               byMsgState;          /* EC_T_COE_MSG_STATE of the last message sent */
    EC_T_BOOL               bSlaveKnows;         /* a message of the request was written: an abort tells its end */
} ECMBSLAVE_COE_CMD_DESC;

/* where the last message of the current CoE request is: only a message the slave took may be answered */
typedef enum _EC_T_COE_MSG_STATE
{
    eCoeMsg_None     = 0, /* not sent */
    eCoeMsg_InFlight = 1, /* handed to the transport, its write not back */
    eCoeMsg_Taken    = 2, /* written with working counter 1: its answer is due */
    eCoeMsg_NotTaken = 3, /* written with working counter 0: the slave never saw it */
    eCoeMsg_InDoubt  = 4, /* its write was lost: the slave may have it; the send path writes it again */
    eCoeMsg_Answered = 5  /* the slave answered it (an answer that does not fit is ignored: another may come) */
} EC_T_COE_MSG_STATE;

typedef struct _TECMBSLAVE_COE_DESC
{
    CEcMbxCmdFifo*         pPendMailboxCmdFifo;
    ECMBSLAVE_COE_CMD_DESC CurrPendCoeMbxCmdDesc;
    /* answers the slave still owes to SDO requests it took that ended before their answer came (a time-out, an
     * outage): the next request waits until they are read and dropped, at most oOwedTimeout while the slave
     * is present; a slave back in INIT owes none */
    EC_T_DWORD             dwSdoAnswersOwed;
    CEcTimer               oOwedTimeout;
} TECMBSLAVE_COE_DESC;

/* The SoE and AoE records hold what the transport and the other clients read of them: the command in
 * progress. The rest of each record comes with its client. */
typedef struct _ECMBSLAVE_CUR_CMD_DESC
{
    EC_T_BOOL     bIsValid;
    EC_T_BOOL     bSendEnabled;
    PEcMailboxCmd pCurrPendQueuedMbxCmd;
} ECMBSLAVE_CUR_CMD_DESC;

/* the FoE request in progress (FoE client) */
typedef struct _ECMBSLAVE_FOE_CMD_DESC
{
    EC_T_BOOL            bIsValid;
    EC_T_BOOL            bRead;
    EC_T_BOOL            bDataPend;     /* a data packet waits for its acknowledge (write) */
    EC_T_BOOL            bLastRead;     /* the data packet last received was the final one */
    EC_T_BOOL            bSendEnabled;  /* the queue service builds and sends the next message */
    EC_FOE_HDR           EcFoeHeader;   /* headers of the last message built */
    ETHERCAT_MBOX_HEADER EcMbxHeader;
    PEcMailboxCmd        pCurrPendQueuedMbxCmd;
    EC_T_DWORD           nRetData;      /* data bytes of the data packet last received */
    EC_T_DWORD           nOffset;       /* position in the caller's buffer of the packet in progress */
    EC_T_DWORD           dwSentLen;     /* data bytes of the data packet outstanding (write) */
    EC_T_DWORD           dwLastPacketNumber;          /* last data or acknowledge the slave's mailbox accepted */
    EC_T_DWORD           dwLastProcessedPacketNumber; /* acknowledged (write) or taken (read); the error code of
                                                       * an error message to repeat */
    EC_T_DWORD           dwRetryCounter;
    EC_T_BOOL            bFramePending; /* the message in the record waits to be sent */
    EC_T_BOOL            bNoProgress;   /* it answers a busy or a repeated packet: the time-out runs on */
    EC_T_BOOL            bSlaveKnows;   /* a message of the request was written: an error message tells its end */
} ECMBSLAVE_FOE_CMD_DESC;

typedef struct _TECMBSLAVE_FOE_DESC
{
    CEcMbxCmdFifo*         pPendMailboxCmdFifo;
    ECMBSLAVE_FOE_CMD_DESC CurrPendFoeMbxCmdDesc;
} TECMBSLAVE_FOE_DESC;

/* the SoE request in progress (SoE client) beside the record the other clients read */
typedef struct _TECMBSLAVE_SOE_DESC
{
    CEcMbxCmdFifo*         pPendMailboxCmdFifo;
    ECMBSLAVE_CUR_CMD_DESC CurrPendSoeMbxCmdDesc;
    EC_SOE_HDR             EcSoeHeader;    /* header of the request as last sent; Incomplete while fragments follow */
    EC_T_DWORD             nOffset;        /* data bytes sent or received so far */
    EC_T_WORD              retry;          /* write retries left */
    EC_T_WORD              wFragmentsLeft; /* fragments still to come: to send (write), announced (read) */
} TECMBSLAVE_SOE_DESC;

/* the VoE write in progress (VoE client) */
typedef struct _ECMBSLAVE_VOE_CMD_DESC
{
    EC_T_BOOL     bIsValid;
    PEcMailboxCmd pCurrPendQueuedMbxCmd;
    EC_T_WORD     dwRetryCounter;
    EC_T_BOOL     bSendEnabled;
} ECMBSLAVE_VOE_CMD_DESC;

typedef struct _TECMBSLAVE_VOE_DESC
{
    CEcMbxCmdFifo*         pPendMailboxCmdFifo;
    ECMBSLAVE_VOE_CMD_DESC CurrPendVoeMbxCmdDesc;
} TECMBSLAVE_VOE_DESC;

typedef struct _TECMBSLAVE_AOE_DESC
{
    CEcMbxCmdFifo*         pPendMailboxCmdFifo;
    ECMBSLAVE_CUR_CMD_DESC CurrPendAoeMbxCmdDesc;
    EC_T_AOE_NETID         oAoeNetId; /* from the ENI */
    EC_T_DWORD             dwAoeInvokeId; /* next AoE invoke id, from 1 */
    /* the AoE request in progress (AoE client): its headers as last sent and its write retries left */
    EC_AOE_HDR             oEcAoeHeader;
    EC_AOE_CMD_HDR         oEcAoeCmdHeader;
    EC_T_WORD              wRetryCounter;
} TECMBSLAVE_AOE_DESC;

/* the EoE endpoint of the slave (EoE client): the frame being sent in fragments and the one being reassembled */
typedef struct _TECMBSLAVE_EOE_DESC
{
    struct
    {
        SWITCH_DATA_BUFFER* pDataBuffer; /* the switch's buffer; none for an init command */
        EC_T_BYTE*          pData;       /* first byte to send; none when idle */
        EC_T_WORD           nData;       /* bytes to send */
        EC_T_WORD           nOffs;       /* bytes already accepted */
        EC_T_WORD           nSend;       /* bytes of the fragment in flight */
        EC_T_WORD           nFragmentNo;
    } pendSend;
    struct
    {
        SWITCH_DATA_BUFFER* pDataBuffer;
        EC_T_WORD           nData;       /* bytes collected */
        EC_T_WORD           nFrameSize;  /* the length fragment 0 announced, rounded up to 32 */
        EC_T_WORD           nLastFragNo;
        EC_T_DWORD          dwTimeStamp;
    } pendRecv;
    EC_T_WORD      nMaxFragmentSize;     /* fragment data limit, a multiple of 32 */
    EC_T_WORD      nSendFrameNo;         /* its low 4 bits go into the header */
    EC_T_WORD      retry;                /* write retries left for the fragment in flight */
    EC_T_BOOL      bIsInitCmd;           /* the frame in flight is an init command */
    EC_T_BOOL      bFragmentDue;         /* the fragment in flight is still to be written */
    EC_T_BOOL      bRetrySendMbx;        /* its write waits for oRetryTimeout */
    EC_T_BOOL      bSendInitCmdReq;      /* the init-command sequencer asks to send the current EoE command */
    EC_T_DWORD     dwFramesGivenUp;      /* frames for the slave dropped unsent or half sent */
    CEthernetPort* pPort;                /* the slave's switch port */
    CEcTimer       oRetryTimeout;
} TECMBSLAVE_EOE_DESC;

/* the generic descriptor of the raw mailbox */
typedef struct _MBXPROTOCOL_CUR_DESC
{
    EC_T_BOOL     bIsValid;
    EC_T_BOOL     bSendEnabled;
    EC_T_WORD     wRetryCounter;
    PEcMailboxCmd pCmd;
    EC_T_DWORD    dwOffset;
    EC_T_DWORD    dwRetData;
} MBXPROTOCOL_CUR_DESC;

typedef struct _MBXPROTOCOL_DESC
{
    CEcMbxCmdFifo*       pCmdFifo;
    MBXPROTOCOL_CUR_DESC cur;
} MBXPROTOCOL_DESC;

typedef struct _TECMBSLAVE_RAWMBX_DESC
{
    MBXPROTOCOL_DESC mbxDesc;
    EC_T_DWORD       dwClientId;
} TECMBSLAVE_RAWMBX_DESC;

typedef struct _ECMBSLAVE_S2S_CMD_DESC
{
    EC_T_BOOL     bIsValid;
    EC_T_BOOL     bSendEnabled;
    EC_T_WORD     wRetryCounter;
    PEcMailboxCmd pCmd;
} ECMBSLAVE_S2S_CMD_DESC;

typedef struct _TECMBSLAVE_S2SMBX_DESC
{
    CEcMbxCmdFifo*         pPendMailboxCmdFifo;
    ECMBSLAVE_S2S_CMD_DESC CurrPendS2SMbxCmdDesc;
} TECMBSLAVE_S2SMBX_DESC;

/* the send rotation's cursor */
typedef enum _SendQueuedMbxCmd
{
    eSendQueuedMbxCmd_CoE       = 0,
    eSendQueuedMbxCmd_FoE       = 1,
    eSendQueuedMbxCmd_SoE       = 2,
    eSendQueuedMbxCmd_EoE       = 3,
    eSendQueuedMbxCmd_VoE       = 4,
    eSendQueuedMbxCmd_AoE       = 5,
    eSendQueuedMbxCmd_Raw       = 6,
    eSendQueuedMbxCmd_S2S       = 7,
    eSendQueuedMbxCmd_Last      = 8,
    eSendQueuedMbxCmd_BCppDummy = 0x7FFFFFFF
} _SendQueuedMbxCmd;

/* bits of m_sMboxFlags */
#define EC_MBOXFLAG_OUT_SHORT_SEND          ((EC_T_WORD)0x0001) /* bMbxOutShortSend */
#define EC_MBOXFLAG_MBX_IDX                 ((EC_T_WORD)0x0002) /* mbxIdx: 0 standard, 1 boot */
#define EC_MBOXFLAG_CYCLIC_PHYS_POLLING     ((EC_T_WORD)0x0004) /* bCyclicPhysicalMBoxPolling */
#define EC_MBOXFLAG_LOGICAL_STATE_POLLING   ((EC_T_WORD)0x0008) /* bLogicalStateMBoxPolling */
#define EC_MBOXFLAG_CYCLIC_PHYS_BOOTPOLLING ((EC_T_WORD)0x0010) /* bCyclicPhysicalMBoxBootPolling */
#define EC_MBOXFLAG_LOGICAL_STATE_BOOTPOLL  ((EC_T_WORD)0x0020) /* bLogicalStateMBoxBootPolling */
#define EC_MBOXFLAG_BOOTSTRAP_SUPPORT       ((EC_T_WORD)0x0040) /* bBootStrapSupport */
#define EC_MBOXFLAG_FOE_SUPPORT_NOT_BS      ((EC_T_WORD)0x0080) /* bFoeSupportNotBS */

/* mailbox action bits of m_wMailboxActionRequest and m_wMailboxActionState */
#define EC_MBX_ACTION_POLL ((EC_T_WORD)0x0001)
#define EC_MBX_ACTION_READ ((EC_T_WORD)0x0002)

/* the requests whose answer a repeat asks for: those of the protocols that wait for answers */
#define EC_MBX_REPEAT_FOR_MAX 5

/* the mailbox layer: the counter of received mailboxes (0: not yet used) and the repeat protocol; the counter of
 * sent ones is the send path's */
typedef enum _EC_T_MBXLAYER_STATE
{
    eMbxLayerState_Idle      = 0,
    eMbxLayerState_Repeat    = 1, /* a repeat request runs */
    eMbxLayerState_BCppDummy = 0x7FFFFFFF
} EC_T_MBXLAYER_STATE;

typedef struct _EC_T_MBXLAYER
{
    EC_T_MBXLAYER_STATE eState;
    EC_T_BYTE           byCntRecv; /* expected in the next mailbox received */
    EC_T_BOOL           bToggleBit;
    EC_T_BOOL           bRepeatRequested;
    CEcTimer            oTimeout;
    EC_T_BYTE           byIDX;
    /* the running repeat: whether it serves an init command, its last datagram (the acknowledge read or the
     * request), and that this datagram could not be queued (the timer queues it again) */
    EC_T_BOOL           bIsInitCmd;
    EC_T_BOOL           bReadAck;
    EC_T_BOOL           bRefused;
    /* the requests in progress when the message was lost: one of them may wait for it; the repeat lasts as long
     * as one of them does */
    EC_T_MBX_SENDER     aRepeatFor[EC_MBX_REPEAT_FOR_MAX];
    EC_T_DWORD          dwRepeatFor;
} EC_T_MBXLAYER;

class CEcMbSlave : public CEcSlave
{
public:
    /* ==== mailbox slave, queues and send path (EcMbSlave.cpp) ==== */

    CEcMbSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave, CEcDevice* poEcDevice, EC_T_DWORD dwMsecCounter);
    /* Reset (0x9811000E), unregisters its logical-state bit, frees the descriptors (queues emptied unanswered) and
     * lets go of the VoE receive object */
    ~CEcMbSlave() override;

    /* CEcSlave::InitInstance, mailbox areas, polling, descriptors, logical-state registration, the ENI's mailbox
     * init commands; 0 or a status */
    EC_T_DWORD InitInstance(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave);

    EC_T_DWORD GetThisSize() const override { return (EC_T_DWORD)sizeof(*this); }
    /* both areas of the mailbox in use have a length */
    EC_T_BOOL  HasMailBox() const override;
    /* init commands active and not all processed, or a mailbox write on its way */
    EC_T_BOOL  HasPendingRequests() override;

    /* queues a request by its command id: 0 or a status */
    EC_T_DWORD SendMailboxCmd(PEcMailboxCmd pCmd);
    /* the timer step: polling age, read, init-command time-out, send rotation */
    EC_T_VOID  OnTimer(EC_T_DWORD dwCurMsecCounter) override;
    /* one mailbox of oSender handed to the send path, which numbers it with the mailbox counter and queues it;
     * the headers that do not apply are NULL; 0, or the send path's status (0x98110008: hand it over again) */
    EC_T_DWORD EcatMbxSendCmdReq(const EC_T_MBX_SENDER& oSender, EC_T_BYTE* pData, ETHERCAT_MBOX_HEADER* pMbox,
                                 ETHERCAT_CANOPEN_HEADER* pCANopen, EC_SDO_HDR* pSDO, ETHERCAT_ETHERNET_HEADER* pEthernet,
                                 EC_FOE_HDR* pFoE, EC_SOE_HDR* pSoE, EC_AOE_HDR* pAoE, EC_AOE_CMD_HDR* pAoeCmd);
    /* the sender of a message of that protocol: its request in progress, or the current mailbox init command */
    EC_T_MBX_SENDER MbxSender(EC_T_DWORD dwProtocol, EC_T_BOOL bIsInitCmd) const;
    /* the request a message belongs to is still in progress (a notice belongs to none) */
    EC_T_BOOL       IsMbxRequestCurrent(const EC_T_MBX_SENDER& oSender) const;
    /* a request of that protocol (0: a mailbox init command) starts: it gets the next number */
    EC_T_VOID       NumberMbxRequest(EC_T_DWORD dwProtocol);
    /* answers a request once through the master: uploads and read-writes with the data given, downloads with
     * their own; any other command type 0x9811000B */
    EC_T_DWORD MailboxRes(PEcMailboxCmd pReq, EC_T_DWORD dwErrorCode, EC_T_DWORD cbLength, EC_T_BYTE* pData);
    /* bytes a mailbox write covers for a message of wLength bytes (header included) */
    EC_T_WORD  GetMBoxOutCmdLength(EC_T_WORD wLength) const;
    /* every command waiting in a queue answered with dwErrorCode; requests in progress stay */
    EC_T_VOID  Reset(EC_T_DWORD dwErrorCode) override;

    /* out and in areas of the mailbox in use */
    EC_T_WORD MbxOutStart() const { return m_mbxOStart[MbxIdx()]; }
    EC_T_WORD MbxOutLen() const { return m_mbxOLen[MbxIdx()]; }
    EC_T_WORD MbxInStart() const { return m_mbxIStart[MbxIdx()]; }
    EC_T_WORD MbxInLen() const { return m_mbxILen[MbxIdx()]; }
    /* read by API threads while the job task switches between the standard and the bootstrap layout */
    EC_T_DWORD MbxIdx() const
    {
        return (__atomic_load_n(&m_sMboxFlags, __ATOMIC_RELAXED) & EC_MBOXFLAG_MBX_IDX) ? 1u : 0u;
    }

    /* the mailbox items 45 to 48 with CEcSlave::GetSlaveInfo's rules */
    EC_T_DWORD GetMbSlaveInfo(EC_T_eINFOENTRY eEntry, EC_T_BYTE* pbyData, EC_T_DWORD* pdwLen);
    /* the mailbox part of the slave-information record */
    EC_T_VOID  GetMbSlaveInfoAll(EC_T_GET_SLAVE_INFO* pInfo);
    /* the mailbox part of the configured-slave record */
    EC_T_VOID  GetMbCfgSlaveInfo(EC_T_CFG_SLAVE_INFO* pInfo);
    /* supported protocols from the ENI: bit 0 AoE, 1 EoE, 2 CoE, 3 FoE, 4 SoE, 5 VoE */
    EC_T_WORD  GetSupportedMbxProtocols() const;

    /* the raw mailbox's generic descriptor: a queue of that capacity; NULL (nothing kept) on failure */
    MBXPROTOCOL_DESC* CreateMbxProtoDesc(EC_T_DWORD dwMaxQueuedCmds);
    EC_T_VOID         ClearMbxProtoDesc(MBXPROTOCOL_DESC* pDesc);
    /* drops every queued command unanswered, deletes the queue and frees the descriptor */
    EC_T_VOID         DeleteMbxProtoDesc(MBXPROTOCOL_DESC*& pDesc);

    /* ==== mailbox transport: polling, reading, counters, repeat (EcMbSlaveTransport.cpp) ==== */

    /* decides and queues one poll or read */
    EC_T_VOID MBoxReadFromSlave();
    /* a periodic poll is wanted now */
    EC_T_BOOL CycleMBoxPolling();
    /* results of the mailbox datagrams (0x10000 to 0x1000C); others go to CEcSlave */
    EC_T_VOID ProcessCmdResult(EC_T_DWORD result, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader) override;
    /* ends what is in progress after a mailbox error; pMBox NULL when no mailbox came back */
    EC_T_VOID StopCurrMbxRequest(EC_T_BOOL bIsInitCmd, EC_T_DWORD result, const ETHERCAT_MBOX_HEADER* pMBox);

    /* ==== mailbox init commands and lifecycle (EcMbSlaveInitCmd.cpp) ==== */

    EC_T_BOOL          StartInitCmds(EC_T_WORD wTransition, EC_T_BOOL bRetry) override;
    EC_T_BOOL          AreInitCmdsActive() override;
    EC_T_BOOL          AreAllInitCmdsProcessed() override;
    EcMailboxCmdDesc*  GetMbxInitCmdsCurrent();
    EC_T_VOID          StopInitCmds(EC_T_WORD wTransition, EC_T_WORD wCurrTransition, EC_T_DWORD dwErrorCode) override;
    EC_T_DWORD         AddCoeInitCmds(EC_T_ADD_COE_INITCMD_DESC_ENTRY* pbCoeInitCmds, EC_T_WORD wCount) override;
    EC_T_STATEMACH_RES SlaveStateMachine() override;
    EC_T_VOID          ResetSlaveStateMachine() override;
    EC_T_VOID          StabilizeSlaveStateMachine() override;
    /* (CancelSlaveStateMachine is the base's: its test of active init commands sees the mailbox commands too) */
    EC_T_VOID          SetSlavePresence(EC_T_BOOL bPresent) override;
    /* OnTimer's check of the current mailbox init command's time-out */
    EC_T_VOID          CheckMbxInitCmdTimeout();
    /* EcMbSlaveCoeInitCmd.cpp: a CoE answer (service 2 or 3) to the current CoE init command */
    EC_T_VOID          ProcessCoEInitCmdResponse(ETHERCAT_MBOX_HEADER* pMBox);

    /* ==== CoE client: SDO transfers (EcMbSlaveCoe.cpp), SDO information and emergencies (EcMbSlaveCoeInfo.cpp),
     * inside the same entry points ==== */

    EC_T_VOID SendQueuedCoECmds();
    EC_T_VOID ProcessCoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox);
    /* a mailbox the transport dropped (wAvail bytes of it came after its header): when it may have been the SDO
     * answer a CoE request waits for, that answer is gone */
    EC_T_VOID CoEAnswerLost(const ETHERCAT_MBOX_HEADER* pMBox, EC_T_WORD wAvail);
    EC_T_VOID ProcessCoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                         ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_VOID StopCurrCoEMbxRequest(EC_T_BOOL bIsInitCmd, EC_T_DWORD result, EC_T_DWORD abortCode, EC_T_DWORD nData,
                                    EC_T_BYTE* pData);

    /* ==== FoE client (EcMbSlaveFoe.cpp) ==== */

    EC_T_VOID  SendQueuedFoECmds();
    EC_T_VOID  ProcessFoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_VOID  ProcessFoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                          ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_VOID  StopCurrFoEMbxRequest(EC_T_BOOL bIsInitCmd, EC_T_DWORD result, EC_T_DWORD abortCode, EC_T_DWORD nData,
                                     EC_T_BYTE* pData);
    EC_T_DWORD FoeSegmentedUploadStart(EC_T_MBXTFERP* pMbxTferPriv, const EC_T_CHAR* szDstFileName,
                                       EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword);
    EC_T_DWORD FoeSegmentedDownloadStart(EC_T_MBXTFERP* pMbxTferPriv, const EC_T_CHAR* szDstFileName,
                                         EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword);
    /* called by the application's thread: marks the transfer pending and asks the job task for the next message */
    EC_T_VOID  FoeSegmentedUploadContinue(EC_T_MBXTFERP* pMbxTferPriv);
    EC_T_VOID  FoeSegmentedDownloadContinue(EC_T_MBXTFERP* pMbxTferPriv);
    EC_T_VOID  SendFoEAckToSlave(EC_T_BOOL bIsInitCmd, EC_T_DWORD dwPacketNo);
    /* data bytes of a full packet: the out (write) or in (read) mailbox less 12, 0 for a mailbox too small */
    EC_T_DWORD FoeWritePacketSize() const;
    EC_T_DWORD FoeReadPacketSize() const;

    /* ==== EoE endpoint (EcMbSlaveEoe.cpp) ==== */

    EC_T_VOID  SendQueuedEoECmds();
    EC_T_VOID  ProcessEoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_VOID  ProcessEoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                          ETHERCAT_MBOX_HEADER* pMBox);
    /* starts one frame or init command: 0x98110000 cannot start, 0x98110007 an init command without an EoE
     * header of type 2, else 0 */
    EC_T_DWORD SendEoECmd(EC_T_BOOL bIsInitCmd, EC_T_BYTE* pbyData, EC_T_WORD wData);
    /* the port's direct-send function: frames reach the slave only through the port's queue */
    static EC_T_DWORD SendFrameToSlaveWrap(EC_T_VOID* pContext, SWITCH_DATA_BUFFER* pData, EC_T_DWORD nData);
    /* the EoE endpoint with its switch port, when the instance has an EoE switch; 0 or a status */
    EC_T_DWORD CreateEoEDesc();
    EC_T_VOID  DeleteEoEDesc();
    /* the fragment in flight waits for its retry (after a write the slave did not take or the queue refused);
     * EC_FALSE when none is left */
    EC_T_BOOL  ArmEoERetry();
    /* the fragment in flight built from the descriptor and handed to the send path; one that finds the mailbox
     * taken waits for the next turn */
    EC_T_VOID  SendEoEFragment();
    EC_T_VOID  ClearEoESend();
    /* the frame in flight is dropped (a switch frame goes back to its port) */
    EC_T_VOID  DropEoESend();
    /* the frame in flight is given up: counted, logged and dropped */
    EC_T_VOID  GiveUpEoESend(const EC_T_CHAR* szWhy);
    /* the frames in flight and in reassembly are dropped */
    EC_T_VOID  DropEoEFrames();
    /* the slave's mailbox is read again without waiting for a poll: the next fragment is likely there */
    EC_T_VOID  ReadNextEoEFragmentNow();

    /* ==== SoE client (EcMbSlaveSoe.cpp) ==== */

    EC_T_VOID  SendQueuedSoECmds();
    EC_T_VOID  ProcessSoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_VOID  ProcessSoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                          ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_VOID  StopCurrSoEMbxRequest(EC_T_DWORD result, EC_T_DWORD nData, EC_T_BYTE* pData);

    /* ==== AoE client (EcMbSlaveAoe.cpp) ==== */

    EC_T_VOID  SendQueuedAoECmds();
    EC_T_VOID  ProcessAoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_VOID  ProcessAoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                          ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_DWORD GetNetId(EC_T_AOE_NETID* poAoeNetId);
    EC_T_VOID  StopCurrAoEMbxRequest(EC_T_DWORD dwReturnCode, EC_T_DWORD nData, EC_T_BYTE* pData);

    /* ==== VoE client (EcMbSlaveVoe.cpp) ==== */

    EC_T_VOID  SendQueuedVoECmds();
    /* a VoE message the slave sent: into the receive object when the application took the last one */
    EC_T_VOID  ProcessVoEResponse(ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_VOID  ProcessVoEReturningRequest(EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader, ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_VOID  StopCurrVoEMbxRequest(EC_T_DWORD result, EC_T_DWORD nData, EC_T_BYTE* pData);

    /* ==== raw mailbox (EcMbSlaveRawMbx.cpp) ==== */

    EC_T_VOID  SendQueuedRawMbxCmds();
    /* an answer goes to the client of the raw request in progress; without one it is dropped */
    EC_T_VOID  ProcessRawMbxResponse(ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_VOID  ProcessRawMbxReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                             ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_VOID  StopCurrRawMbxRequest(EC_T_BOOL bIsInitCmd, EC_T_DWORD dwResult, EC_T_DWORD dwData, EC_T_VOID* pvData);

    /* ==== slave-to-slave mailbox (EcMbSlaveS2SMbx.cpp) ==== */

    EC_T_VOID  SendQueuedS2SMbxCmds();
    /* a message of this slave addressed to another: forwarded when the configuration has that route and the
     * target's mailbox takes it, else refused and reported */
    EC_T_VOID  ProcessS2SMbx(ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_VOID  ProcessS2SMbxReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc);
    EC_T_VOID  StopCurrS2SMbxRequest(EC_T_DWORD dwResult);

    /* ==== data (in this order) ==== */

    TECMBSLAVE_COE_DESC*    m_pCoEDesc;
    TECMBSLAVE_EOE_DESC*    m_pEoEDesc;
    TECMBSLAVE_FOE_DESC*    m_pFoEDesc;
    TECMBSLAVE_SOE_DESC*    m_pSoEDesc;
    TECMBSLAVE_VOE_DESC*    m_pVoEDesc;
    /* the VoE receive transfer object (with VoE; NULL when it could not be created) */
    EC_T_MBXTFERP*          m_pvVoeMbxTferObj;
    TECMBSLAVE_AOE_DESC*    m_pAoEDesc;
    EC_T_DWORD              m_dwAoeInvokeId;
    TECMBSLAVE_RAWMBX_DESC* m_pRawMbxDesc;
    TECMBSLAVE_S2SMBX_DESC* m_pS2SMbxDesc;
    /* protocols with a descriptor (raw and slave-to-slave not counted) */
    EC_T_BYTE               m_byNumMbxProtocol;
    EC_T_WORD               m_wSupportedMbxProtocols;
    /* index 0 the standard mailbox, 1 the boot mailbox */
    EC_T_WORD               m_mbxOStart[2];
    EC_T_WORD               m_mbxOLen[2];
    EC_T_WORD               m_mbxIStart[2];
    EC_T_WORD               m_mbxILen[2];
    EC_T_WORD               m_sMboxFlags;
    /* mailbox init commands: the ENI's (pointers into the configuration) and the run-time CoE ones */
    EC_T_WORD               m_wMbxInitCmdsCurrent;
    EC_T_WORD               m_wCoeInitCmdsCurrent;
    EC_T_WORD               m_wMbxInitCmdsCount;
    EC_T_WORD               m_wCoeInitCmdsCount;
    EC_T_WORD               m_wMbxInitCmdsDataOffset;
    EC_T_DWORD              m_dwCoeInitCmdsSize;
    EcMailboxCmdDesc**      m_ppMbxInitCmds;
    EC_T_BYTE*              m_pCoeInitCmds;
    EcMailboxCmdDesc**      m_ppCoeInitCmds;
    /* bit address in the logical mailbox-state area and physical polling period (ms), standard and boot */
    EC_T_WORD               m_wSlaveLogicalAddressMBoxState;
    EC_T_WORD               m_wCyclePhysicalMBoxPollingInterval;
    EC_T_WORD               m_wSlaveLogicalAddressMBoxBootState;
    EC_T_WORD               m_wCyclePhysicalMBoxBootPollingInterval;
    /* the one way of every message into the slave's mailbox */
    CEcMbxSendPath          m_oSendPath;
    /* the numbers of the requests in progress: by protocol (its bit's position), then of the mailbox init command;
     * the last one given */
    EC_T_DWORD              m_adwMbxRequest[EC_MBX_PROTOCOLS + 1];
    EC_T_DWORD              m_dwMbxRequestNumbers;
    EC_T_WORD               m_wInitCmdsRetries;
    /* bit 0 poll, bit 1 read: requested, and on its way */
    EC_T_WORD               m_wMailboxActionRequest;
    EC_T_WORD               m_wMailboxActionState;
    EC_T_BOOL               m_bSerializeMbxProtocols;
    /* the master timer call that last served the mailbox; 0 makes the next periodic poll due at once */
    std::atomic<EC_T_DWORD> m_dwLastOnTimerCall; /* also reset by API threads queuing a request */
    EC_T_DWORD              m_dwCurMbxPollingAge;
    EC_T_MBXLAYER           m_mbxLayer;
    /* a full mailbox read is on its way */
    EC_T_BOOL               m_bMbxReadStateIsBusy;
    EC_T_WORD               m_wRetryAccessCount;
    EC_T_WORD               m_wRetryAccessPeriod;
    EC_T_WORD               m_wEoeRetryAccessPeriod;
    _SendQueuedMbxCmd       m_eSendQueuedMbxCmdCur;
    /* received mailboxes dropped for want of a client (their protocol is not configured for the slave) or too
     * short for their protocol */
    EC_T_DWORD              m_dwMbxRecvNoClient;
    /* the next mailbox init command's start was put off while a protocol request was in progress */
    EC_T_BOOL               m_bMbxInitCmdsDeferred;
    /* the application continued a segmented FoE transfer; the job task's queue service takes it */
    std::atomic<EC_T_BOOL>  m_bFoeContinueReq;
    /* slave-to-slave messages of this slave that were not forwarded (the first refusal of a kind is logged) */
    EC_T_DWORD              m_dwS2SMbxRefused;
    EC_T_BOOL               m_bS2SMbxRefusalLogged;

    /* the bit in m_wSupportedMbxProtocols of a mailbox type, 0 for a type of no protocol */
    static EC_T_WORD MbxProtocolBitOfType(EC_T_BYTE byType);
    /* text of log lines: a mailbox protocol number ("COE", ...) */
    static const EC_T_CHAR* MbxProtocolText(EC_T_WORD wProtocol);

    /* drops a received mailbox of a protocol without a client (not configured for the slave) or too short for
     * its protocol: counted and logged */
    EC_T_VOID DropMbxNoClient(const EC_T_CHAR* szProtocol, const ETHERCAT_MBOX_HEADER* pMBox);
    /* answers every command of the queue with dwErrorCode (nothing sent) */
    EC_T_VOID AnswerQueuedCmds(CEcMbxCmdFifo* pFifo, EC_T_DWORD dwErrorCode);

    /* both mailbox sync managers are on and the slave is not in INIT */
    EC_T_BOOL IsMbxUsable() const;
    /* a mailbox write of the command the slave did not take goes again after the retry period */
    EC_T_VOID ArmWriteRetry(PEcMailboxCmd pCmd);
    /* the request of that protocol in progress (for EoE its frame), NULL when none */
    const EC_T_VOID* CurrentMbxReqOf(EC_T_DWORD dwProtocol) const;
    /* a request of a protocol other than dwBesides (0: of any; EoE aside) is in progress */
    EC_T_BOOL MbxRequestInProgress(EC_T_DWORD dwBesides) const;
    EC_T_VOID DisarmWriteRetry(PEcMailboxCmd pCmd);
    enum EWriteRetry
    {
        eWriteRetry_NotDue,
        eWriteRetry_Due,   /* disarmed and counted: the message goes again */
        eWriteRetry_UsedUp /* its time came with no retry left */
    };
    EWriteRetry DueWriteRetry(PEcMailboxCmd pCmd, EC_T_WORD& wRetryCounter);
    /* the next command of a protocol's queue when a new request may start: while the master's or the slave's
     * state changes only the first command's time-out is looked at, and with serialised protocols none starts
     * while another protocol's request is in progress; NULL when none. Taking one makes the next timer call poll
     * at once */
    PEcMailboxCmd TakeNextMbxCmd(EC_T_DWORD dwProtocol, CEcMbxCmdFifo* pFifo);
    /* while no new request may start (one is in progress, states change): the first queued command of that protocol
     * answered with a time-out once its time is up (a slave-to-slave command goes back to the master's pool) */
    EC_T_VOID ExpireQueueHead(EC_T_DWORD dwProtocol, CEcMbxCmdFifo* pFifo);

private:
    /* the slave's own send path checks messages against its mailbox */
    friend class CEcMbxSendPath;
    EC_T_LOG_PARMS* MbxLogParms() const;
    /* the queue of a command id and its log names; NULL with the status of an unsupported protocol */
    CEcMbxCmdFifo* QueueOfCmd(EC_T_DWORD dwCmdId, EC_T_DWORD* pdwStatus, const EC_T_CHAR** pszProto,
                              const EC_T_CHAR** pszParm);
    /* every configured protocol fits a message with data into both mailboxes (the boot one too for FoE);
     * 0x9811000B with a log line otherwise */
    EC_T_DWORD     CheckMbxSizes(const EC_T_ENI_SLAVE_PARM& p) const;
    EC_T_DWORD     CreateDescriptors();
    EC_T_VOID      FreeDescriptors();
    EC_T_DWORD     CreateMbxInitCmdList();
    /* ---- the CoE client (EcMbSlaveCoe.cpp, EcMbSlaveCoeInfo.cpp) ---- */
    /* log name of an SDO command specifier ("InitDown", ...) */
    static const EC_T_CHAR* SdoCsName(EC_T_BYTE byCs);
    /* the current CoE request, then every queued one, completed with dwResult and no data */
    EC_T_VOID  FailAllCoECmds(EC_T_DWORD dwResult);
    /* the current request's time-out, a write retry due and the application's cancel; EC_TRUE when it ended */
    EC_T_BOOL  CurrCoECmdEnded();
    EC_T_VOID  LogCoETimeout();
    /* the first message of the current request; one that cannot be built or does not fit stops it */
    EC_T_VOID  SendFirstCoEMsg();
    /* the message was sound but the queue did not take it: it is sent again in a later turn */
    static EC_T_BOOL CoEMsgNotQueued(EC_T_DWORD dwRes);
    EC_T_DWORD SendSdoRequest(PEcMailboxCmd pCmd);
    EC_T_DWORD SendSdoInfoRequest(PEcMailboxCmd pCmd);
    /* a CoE message with the record's mailbox and CoE headers of that length and service, the SDO header when
     * given and the data behind the headers */
    EC_T_DWORD SendCoEMsg(EC_T_WORD wMbxLen, EC_T_BYTE byService, EC_SDO_HDR* pSdo, EC_T_BYTE* pData);
    /* the message in the record's mailbox and CoE headers handed to the send path */
    EC_T_DWORD WriteCoEMsg(EC_SDO_HDR* pSdo, EC_T_BYTE* pData);
    /* the segment request in the record's SDO header: sent at once, or deferred to the queue service while the
     * mailbox is taken or the queue does not take it */
    EC_T_VOID  SendCoESegment(EC_T_WORD wMbxLen, EC_T_BYTE* pData);
    EC_T_VOID  SendDeferredCoESegment();
    /* the current request's message that is due: a deferred segment, else its first message */
    EC_T_VOID  SendDueCoEMsg();
    EC_T_VOID  RequestUploadSegment(EC_T_BOOL bToggle);
    EC_T_VOID  SendDownloadSegment(EC_T_BOOL bToggle);
    /* an SDO request (service 2) or response (3) of the slave; pbyCoe at the CoE header, wMbxLen bounded */
    EC_T_VOID  ProcessSdoMsg(EC_T_BOOL bIsInitCmd, EC_T_BYTE byService, const EC_T_BYTE* pbyCoe, EC_T_WORD wMbxLen);
    /* F: bytes behind the SDO header */
    EC_T_VOID  ProcessInitUploadResponse(EC_T_BOOL bIsInitCmd, EC_SDO_HDR* pSdo, const EC_T_BYTE* pbyData, EC_T_DWORD F);
    /* an upload that came whole (expedited or in its initiate answer): its dwLen bytes go to the caller */
    EC_T_VOID  CompleteUpload(EC_T_BOOL bIsInitCmd, EC_T_DWORD dwLen, const EC_T_BYTE* pbyData);
    /* an SDO answer with that server command specifier is the one the last request built waits for */
    EC_T_BOOL  AnswersLastSdoRequest(EC_T_BYTE byScs) const;
    /* dwLen: bytes behind the command byte */
    EC_T_VOID  ProcessUploadSegment(EC_T_BOOL bIsInitCmd, EC_SDO_HDR* pSdo, const EC_T_BYTE* pbyData, EC_T_DWORD dwLen);
    EC_T_VOID  ProcessSdoInfoResponse(EC_T_BOOL bIsInitCmd, const EC_T_BYTE* pbyCoe, EC_T_WORD wMbxLen);
    EC_T_VOID  ProcessCoEEmergency(const EC_T_BYTE* pbyCoe, EC_T_WORD wMbxLen);
    /* the current command waits for a message of that CoE service; else logged */
    EC_T_BOOL  CoECmdExpects(EC_T_WORD wService);
    EC_T_VOID  LogShortCoEMbx(EC_T_WORD wMbxLen, EC_T_WORD wMinLen);
    /* with cyclic polling and no poll on its way, the mailbox is polled at once */
    EC_T_VOID  RequestMbxReadNow();
    /* the current request ends: when the slave may still answer its last SDO request, that answer is owed */
    EC_T_VOID  NoteCoEAnswerOwed();
    /* one more answer the slave owes to a request that ended */
    EC_T_VOID  OweSdoAnswer();
    /* a message of that service and command specifier answers an SDO request (a response or an abort) */
    static EC_T_BOOL IsSdoAnswer(EC_T_BYTE byService, EC_T_BYTE byCs);
    /* the slave owes an answer to an ended request, awaited at most the owed time-out */
    EC_T_BOOL  AwaitsOwedSdoAnswer();
    /* an SDO answer arrived: EC_TRUE when the current request's last message waits for it (it counts as
     * answered, a further answer still taken), EC_FALSE when it was owed for an ended request or answers nothing
     * the slave took (dropped) */
    EC_T_BOOL  IsAwaitedSdoAnswer();
    /* the write of the current request's last message came back with working counter wWkc */
    EC_T_VOID  NoteCoEWrite(EC_T_WORD wWkc);
    /* a message of a CoE request that has ended reached the slave (pMsg as written): an SDO request is answered */
    EC_T_VOID  NoteEndedCoEWriteTaken(const ETHERCAT_MBOX_HEADER* pMsg);
    /* an SDO abort of the request ending, when the slave may know of it */
    EC_T_VOID  NotifyCoEAbort(EC_T_DWORD dwAbortCode);

    /* ---- the FoE client (EcMbSlaveFoe.cpp) ---- */
    EC_T_VOID  FailAllFoECmds(EC_T_DWORD dwResult);
    /* the slave answered the message numbered dwPacket that the master wrote last: its mailbox took it, though
     * the write may have been reported lost */
    EC_T_VOID  NoteFoEWriteTaken(EC_T_DWORD dwPacket);
    /* the current request's time-out, a write retry due and the application's cancel; EC_TRUE when it ended */
    EC_T_BOOL  CurrFoECmdEnded();
    EC_T_VOID  SendNextFoEMsg();
    EC_T_VOID  SendSegmentFoEData();
    /* the message in the record's headers, of that mailbox length: sent at once, or kept while the mailbox is
     * taken */
    EC_T_VOID  SendFoEMsg(EC_T_WORD wMbxLen);
    EC_T_VOID  SendDeferredFoEMsg();
    EC_T_VOID  SendFoEData(EC_T_DWORD dwLen);
    EC_T_VOID  ProcessFoEError(EC_T_DWORD dwCode, const EC_T_BYTE* pbyText, EC_T_DWORD dwTextLen);
    EC_T_BOOL  ReportFoEProgress(EC_T_DWORD dwLen);
    EC_T_VOID  ProcessFoEWriteResponse(EC_T_BOOL bIsInitCmd, EC_T_BYTE byOpCode, EC_T_DWORD dwField,
                                       const EC_T_BYTE* pbyData, EC_T_DWORD dwData);
    EC_T_VOID  ProcessFoEReadResponse(EC_T_BOOL bIsInitCmd, EC_T_BYTE byOpCode, EC_T_DWORD dwField,
                                      const EC_T_BYTE* pbyData, EC_T_DWORD dwData);
    EC_T_VOID  HandFoESegmentToApp(EC_T_BOOL bRead);
    EC_T_DWORD PrepareSegmentedFoE(EC_T_MBXTFERP* pMbxTferPriv, EC_T_BOOL bRead, const EC_T_CHAR* szDstFileName,
                                   EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword);
    EC_T_VOID  ContinueSegmentedFoE();
    /* the mailbox-write working-counter notification of a protocol */
    EC_T_VOID  NotifyMbxSndWkcError(EC_T_DWORD dwCode, ETYPE_EC_CMD_HEADER* pEcCmdHeader, EC_T_WORD wWkc);

    /* ---- the VoE client (EcMbSlaveVoe.cpp) ---- */
    /* the receive object with a buffer of the out mailbox's length; the slave runs without it when that fails */
    EC_T_VOID  CreateVoeTferObj();
    /* teardown: waits (at most 1 s) until the master has given the VoE receive object back, then frees it */
    EC_T_VOID  ReleaseVoeTferObj();
    EC_T_VOID  SendVoEMsg();
    EC_T_VOID  LogVoETimeout();
    /* the write in progress answered and the record released */
    EC_T_VOID  CompleteCurrVoECmd(EC_T_DWORD dwResult);

    /* ---- the raw mailbox (EcMbSlaveRawMbx.cpp) ---- */
    EC_T_VOID  SendRawMbxMsg();
    EC_T_VOID  LogRawMbxTimeout();
    EC_T_VOID  CompleteCurrRawMbxCmd(EC_T_DWORD dwResult);

    /* ---- slave-to-slave (EcMbSlaveS2SMbx.cpp) ---- */
    EC_T_VOID  LogS2SMbxRetriesUsedUp();
    /* the command back to the master's pool */
    EC_T_VOID  ReturnS2SMbxCmd(PEcMailboxCmd pCmd);
    /* the current command back to the pool and the record cleared */
    EC_T_VOID  DropCurrS2SMbxCmd();
    /* the refusal of a message of this slave: counted, reported, and logged the first time */
    EC_T_VOID  RefuseS2SMbx(EC_T_DWORD dwCode, EC_T_WORD wTarget, const EC_T_CHAR* szWhy);
    /* the configured mailbox slave of that station address that may take a message of that type from this one,
     * NULL with the refusal's code */
    CEcMbSlave* S2SMbxRoute(EC_T_WORD wTarget, EC_T_BYTE byType, EC_T_DWORD dwMsgLen, EC_T_DWORD* pdwCode,
                            const EC_T_CHAR** pszWhy);

    /* ---- the SoE client (EcMbSlaveSoe.cpp) ---- */
    /* T: the data one SoE message to the slave carries */
    EC_T_DWORD SoeFragmentSize() const;
    /* fragments that follow the message sent with dwRest bytes still to send */
    EC_T_WORD  SoeFragmentsAfter(EC_T_DWORD dwRest) const;
    EC_T_VOID  FailAllSoECmds(EC_T_DWORD dwResult);
    EC_T_VOID  LogSoETimeout();
    /* the current request's time-out and a write retry due; EC_TRUE when it ended */
    EC_T_BOOL  CurrSoECmdEnded();
    EC_T_VOID  SendFirstSoEMsg();
    EC_T_VOID  SendSoEFragment();
    /* the record's header with dwLen bytes of data; one that cannot be queued is repeated by the queue service */
    EC_T_VOID  SendSoEMsg(EC_T_DWORD dwLen, EC_T_BYTE* pData);
    EC_T_VOID  SendNextSoEFragment();
    EC_T_VOID  ContinueSoeInitCmd();
    /* pbySoe at the SoE header; dwData bytes behind it */
    EC_T_VOID  ProcessSoEReadFragment(const EC_T_BYTE* pbySoe, EC_T_DWORD dwData);
    EC_T_VOID  ProcessSoEInitCmdResponse(const EC_T_BYTE* pbySoe, EC_T_WORD wMbxLen);
    EC_T_VOID  SetSoeElementFlags(PEcMailboxCmd pCmd, EC_T_BYTE byElements);
    /* a notification or emergency to the master's report command (none: dropped) */
    EC_T_VOID  ReportSoE(PEcMailboxCmd pCmd, const EC_T_BYTE* pbySoe, EC_T_DWORD dwLen);

    /* ---- the AoE client (EcMbSlaveAoe.cpp) ---- */
    EC_T_VOID  FailAllAoECmds(EC_T_DWORD dwResult);
    EC_T_VOID  LogAoETimeout();
    /* the current request's time-out and a write retry due; EC_TRUE when it ended */
    EC_T_BOOL  CurrAoECmdEnded();
    /* the current request into the record's headers and sent; one that would need fragments is refused */
    EC_T_VOID  SendAoERequest();
    /* h: a received AoE header; it answers the request in progress (invoke id, addresses, command) */
    EC_T_BOOL  AnswersAoERequest(const EC_T_BYTE* h) const;
    EC_T_VOID  ProcessAoEInitCmdResponse(const EC_T_BYTE* h);

    /* ---- what the protocol clients share (EcMbSlave.cpp) ---- */
    /* 0 when the mailbox can be used; else 0x9811010E (slave not present) or 0x9811002A */
    EC_T_DWORD MbxUnusableCode() const;
    /* a mailbox init command's write came back with working counter 0: the retry timer runs while retries last;
     * EC_FALSE when none are left (or the state machine is cancelled) */
    EC_T_BOOL  RetryMbxInitCmdWrite();
    /* a message too long for the out mailbox: refused, never cut */
    EC_T_DWORD     CheckMbxFits(EC_T_DWORD dwMsgLen) const;
    /* the present bus slave's AL state (low four bits), 0 without one */
    EC_T_WORD      BusSlaveAlState() const;

    /* EcMbSlaveTransport.cpp */
    EC_T_VOID ProcessReadResult(EC_T_DWORD result, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                ETHERCAT_MBOX_HEADER* pMBox);
    /* the counter check of a received mailbox, then its dispatch */
    EC_T_VOID ProcessReceivedMbx(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox);
    EC_T_VOID DispatchMbx(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox);
    /* the result of a write of the out mailbox: what the send path makes of it goes to the sender's client */
    EC_T_VOID ProcessWriteResult(EC_T_DWORD result, ETYPE_EC_CMD_HEADER* pEcCmdHeader, ETHERCAT_MBOX_HEADER* pMBox);
    /* the replies of the write of oSender's message, whose request is in progress, were lost */
    EC_T_VOID NoteMbxWriteLost(const EC_T_MBX_SENDER& oSender);
    /* the write of oSender's message came back with working counter wWkc; pMsg: the message as written */
    EC_T_VOID DispatchReturningRequest(const EC_T_MBX_SENDER& oSender, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                       ETHERCAT_MBOX_HEADER* pMsg);
    EC_T_VOID ProcessRepeatResult(EC_T_DWORD result, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);
    EC_T_VOID StartRepeat(EC_T_BOOL bIsInitCmd);
    /* the repeat request (write of the toggled repeat bit) or the read of the slave's acknowledge */
    EC_T_VOID QueueRepeatCmd(EC_T_BOOL bIsInitCmd, EC_T_BOOL bReadAck);
    EC_T_VOID EndRepeat(EC_T_BOOL bIsInitCmd);
    /* the repeat's time-out has elapsed and no request waits for the message any more */
    EC_T_BOOL RepeatTimedOut();
    /* one of the requests the running repeat asks for is still in progress */
    EC_T_BOOL RepeatAwaited() const;
    /* the timer's part of a running repeat: its time-out, and the datagram that could not be queued */
    EC_T_VOID ServeRepeat();
    EC_T_VOID LogRepeatTimeout();
    /* either line can send */
    EC_T_BOOL IsLineUp() const;
    EC_T_BOOL AreMbxInitCmdsRunning() const { return (m_wMbxInitCmdsCurrent != EC_SLAVE_NO_INITCMD) ? EC_TRUE : EC_FALSE; }
    /* the current mailbox init command (the ENI's, else the run-time CoE one), NULL without one */
    EcMailboxCmdDesc* CurrentMbxInitCmd() const;
    /* its comment for log lines ("" when its record holds no zero after the comment's characters) */
    const EC_T_CHAR*  CurrentMbxInitCmdComment() const;

    /* EcMbSlaveInitCmd.cpp */
    /* TRUE when the transition has a mailbox or CoE init command */
    EC_T_BOOL         HasMbxInitCmdFor(EC_T_WORD wTransition) const;
    /* the next ENI command of the transition after the current one, else the next run-time CoE command; stored
     * as current (an index at its count when none is left); NULL when none is left */
    EcMailboxCmdDesc* NextMbxInitCmd(EC_T_WORD wTransition);
    /* sends the command by its protocol; FALSE (the answer continues the transition) */
    EC_T_BOOL         SendMbxInitCmd(EcMailboxCmdDesc* pCmd);
    /* the request of a CoE, SoE or AoE command: 0, 0x98110006 (never sent: unsupported service) or the send
     * path's status */
    EC_T_DWORD        SendCoeInitCmd(const EcMailboxCmdDesc* pCmd);
    EC_T_DWORD        SendSoeInitCmd(const EcMailboxCmdDesc* pCmd);
    EC_T_DWORD        SendAoeInitCmd(const EcMailboxCmdDesc* pCmd);
    /* the command's time-out, 1000 ms when it gives none */
    EC_T_VOID         StartMbxInitCmdTimeout(const EcMailboxCmdDesc* pCmd);

    /* EcMbSlaveCoeInitCmd.cpp */
    /* reports the command done and goes on with the next */
    EC_T_VOID AcceptCoeInitCmd(const EcMailboxCmdDesc* pCmd, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen);
    /* an initiate upload response against the command's data */
    EC_T_VOID VerifyCoeInitCmdUpload(const EcMailboxCmdDesc* pCmd, const EC_SDO_HDR* pSdo, EC_T_WORD wMbxLen);
    /* a download response: the next segment, or the command done */
    EC_T_VOID ContinueCoeInitCmdDownload(const EcMailboxCmdDesc* pCmd, EC_T_BYTE byRespCmd);

    CEcMbSlave(const CEcMbSlave&)            = delete;
    CEcMbSlave& operator=(const CEcMbSlave&) = delete;
};

#endif /* EC_MBSLAVE_H */
