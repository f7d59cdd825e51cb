/*
 * One queued mailbox request: the record a transfer object hands to the
 * mailbox slave and gets answered with once, and the private transfer object
 * (EC_T_MBXTFERP) that owns it. The master core also keeps its pool of
 * slave-to-slave commands in this form (a command record followed by its
 * data).
 */
#ifndef EC_MAILBOXCMD_H
#define EC_MAILBOXCMD_H

#include "EcMbxTfer.h"
#include "EcTimer.h"
#include "EcType.h"

struct _EC_T_MBXTFERP;

#define EC_MAILBOX_FLAG_SDO_COMPLETE ((EC_T_DWORD)0x00000001)

/* the slave id of the master itself: requests go to its own object dictionary */
#define EC_MASTER_SLAVE_ID ((EC_T_DWORD)0x10000)

/* command ids: the range selects the protocol, the single ids are the clients' */
#define EC_MAILBOX_CMDID_AOE_FIRST      ((EC_T_DWORD)0xF100)
#define EC_MAILBOX_CMDID_AOE_LAST       ((EC_T_DWORD)0xF1FF)
#define EC_MAILBOX_CMDID_COE_FIRST      ((EC_T_DWORD)0xF300)
#define EC_MAILBOX_CMDID_COE_SDO        ((EC_T_DWORD)0xF302)
#define EC_MAILBOX_CMDID_COE_ODLIST     ((EC_T_DWORD)0xF3FC)
#define EC_MAILBOX_CMDID_COE_OBDESC     ((EC_T_DWORD)0xF3FD)
#define EC_MAILBOX_CMDID_COE_ENTRYDESC  ((EC_T_DWORD)0xF3FE)
#define EC_MAILBOX_CMDID_COE_LAST       ((EC_T_DWORD)0xF3FF)
#define EC_MAILBOX_CMDID_FOE_FIRST      ((EC_T_DWORD)0xF400)
#define EC_MAILBOX_CMDID_FOE_LAST       ((EC_T_DWORD)0xF41F)
#define EC_MAILBOX_CMDID_FOE_UPLOAD     ((EC_T_DWORD)0xF401)
#define EC_MAILBOX_CMDID_FOE_DOWNLOAD   ((EC_T_DWORD)0xF402)
#define EC_MAILBOX_CMDID_SOE_FIRST      ((EC_T_DWORD)0xF500)
#define EC_MAILBOX_CMDID_SOE_LAST       ((EC_T_DWORD)0xF51F)
#define EC_MAILBOX_CMDID_VOE_READ       ((EC_T_DWORD)0xF600)
#define EC_MAILBOX_CMDID_VOE_WRITE      ((EC_T_DWORD)0xF601)
#define EC_MAILBOX_CMDID_RAW            ((EC_T_DWORD)0xF700)
#define EC_MAILBOX_CMDID_S2S            ((EC_T_DWORD)0xF800)

typedef enum _EC_MAILBOX_CMD
{
    EC_MAILBOX_CMD_UPLOAD    = 1,
    EC_MAILBOX_CMD_DOWNLOAD  = 2,
    EC_MAILBOX_CMD_READWRITE = 3
} EC_MAILBOX_CMD;

#define EC_MAILBOX_FOE_FILENAME_LEN 64

typedef struct _EC_T_MAILBOX_CMD_FOE
{
    EC_T_CHAR  achFileName[EC_MAILBOX_FOE_FILENAME_LEN];
    EC_T_DWORD dwFileNameLength;
    EC_T_DWORD dwPassword;
} EC_T_MAILBOX_CMD_FOE;

typedef struct _EC_T_MAILBOX_CMD_INDEX
{
    EC_T_WORD index;
    EC_T_BYTE subIndex;
    EC_T_BYTE valueInfo;
} EC_T_MAILBOX_CMD_INDEX;

struct TEcMailboxCmd
{
    EC_T_DWORD dwInvokeId;
    EC_T_DWORD dwMailboxFlags;
    EC_T_DWORD length;
    EC_T_DWORD cmdId;
    EC_T_WORD  wMbxCmdType;
    EC_T_WORD  wMbxType;
    EC_T_WORD  wMbxSubType;
    union
    {
        EC_T_DWORD             indexOffset;
        EC_T_DWORD             dwNumber;
        EC_T_MAILBOX_CMD_FOE   FoE;
        EC_T_MAILBOX_CMD_INDEX sIndex;
    };
    struct _EC_T_MBXTFERP* pvContext;
    EC_T_BOOL              bInUseByInterface;
    EC_T_BYTE              byDriveNo;
    EC_T_BYTE*             pbyElementFlags;
    EC_T_WORD              wIDN;
    EC_T_WORD              wAoeCmdId;
    EC_T_DWORD             dwIndexGroup;
    EC_T_DWORD             dwIndexOffset;
    EC_T_DWORD             dwAoeInvokeId;
    EC_T_BYTE              oTargetNetId[6];
    EC_T_WORD              wTargetPort;
    EC_T_DWORD             dwAoeErrorCode;
    EC_T_DWORD             dwAoeCmdResult;
    EC_T_DWORD             dwAoeReadLength;
    EC_T_WORD              wAoEState;
    EC_T_WORD              wDeviceState;
    CEcTimer               oTimeout;
    CEcTimer               oRetryTimeout;
    EC_T_BOOL              bRetrySendMbx;
    EC_T_BYTE*             pbyData;
};
typedef struct TEcMailboxCmd EcMailboxCmd;
typedef struct TEcMailboxCmd* PEcMailboxCmd;
EC_TARGET_SIZE_ASSERT(EcMailboxCmd, 200);

/* whose a transfer is: the application's (its own transfers, the reports), or a blocking call's in the master's
 * memory while its caller waits for it, or after the caller gave up on it */
typedef enum _EC_T_MBXTFER_OWNER
{
    eMbxTferOwner_Application = 0,
    eMbxTferOwner_Waiting     = 1,
    eMbxTferOwner_Abandoned   = 2
} EC_T_MBXTFER_OWNER;

/* the master interface's private transfer object: the application's transfer, the target slave id, the
 * application's cancel flag (read by the clients), its owner (EC_T_MBXTFER_OWNER, EcAtomicWord.h) and the
 * command queued at the slave */
typedef struct _EC_T_MBXTFERP
{
    EC_T_MBXTFER MbxTfer;
    EC_T_DWORD   dwSlaveId;
    EC_T_BOOL    bAbort;
    EC_T_DWORD   dwOwner;
    EcMailboxCmd oEcMbxCmd;
} EC_T_MBXTFERP;

/* an AoE net id */
typedef struct _EC_T_AOE_NETID
{
    EC_T_BYTE aby[6];
} EC_T_AOE_NETID;

/* one CoE init command that the application adds at run time */
typedef struct _EC_T_ADD_COE_INITCMD_DESC_ENTRY
{
    EC_T_DWORD dwHandle;
    EC_T_WORD  wTransition;
    EC_T_CHAR  szComment[EC_MBX_COMMENT_LEN];
    EC_T_WORD  wTimeout; /* ms */
    EC_T_BOOL  bIgnoreFailure;
    EC_T_BYTE  byCcs; /* SDO command specifier */
    EC_T_BOOL  bCompleteAccess;
    EC_T_WORD  wIndex;
    EC_T_BYTE  bySubIndex;
    EC_T_WORD  wDataLen;
    EC_T_BYTE* pbyData;
} EC_T_ADD_COE_INITCMD_DESC_ENTRY;

/* the application's answer before each run-time CoE init command is sent */
typedef enum _EC_T_COE_INITCMD_CALLBACK_RESULT
{
    eCoeInitCmdCallbackResult_Skip      = 0, /* not sent; the next one */
    eCoeInitCmdCallbackResult_Send      = 1,
    eCoeInitCmdCallbackResult_Busy      = 2, /* asked again after the retry time */
    eCoeInitCmdCallbackResult_BCppDummy = 0x7FFFFFFF
} EC_T_COE_INITCMD_CALLBACK_RESULT;

/* (callback parameter, slave id, handle, index, subindex, data length, data) */
typedef EC_T_COE_INITCMD_CALLBACK_RESULT (*EC_PF_COE_INITCMD_CALLBACK)(EC_T_VOID* pvParm, EC_T_DWORD dwSlaveId,
                                                                       EC_T_DWORD dwHandle, EC_T_WORD wIndex,
                                                                       EC_T_BYTE bySubIndex, EC_T_DWORD dwDataLen,
                                                                       EC_T_BYTE* pbyData);

/* io-control 26 input, packed: CoE init commands added to a configured slave, and the callback asked before
 * each is sent */
typedef struct _EC_T_ADD_COE_INITCMD_DESC
{
    EC_T_DWORD                       dwSlaveId;
    EC_T_WORD                        wCount;
    EC_T_ADD_COE_INITCMD_DESC_ENTRY* pbCoeInitCmds;
    EC_T_VOID*                       pvCallbackParm;
    EC_PF_COE_INITCMD_CALLBACK       pfnCallback;
    EC_T_BYTE                        abyReserved[6];
} __attribute__((packed)) EC_T_ADD_COE_INITCMD_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_ADD_COE_INITCMD_DESC, 24);

#endif /* EC_MAILBOXCMD_H */
