/*
 * One queued mailbox request: the record a transfer object hands to the
 * mailbox slave and gets answered with. The mailbox queues and the protocol
 * clients that fill and serve it come with the mailbox slaves; the master
 * core already keeps its pool of slave-to-slave commands in this form (a
 * command record followed by its data).
 */
#ifndef EC_MAILBOXCMD_H
#define EC_MAILBOXCMD_H

#include "EcTimer.h"
#include "EcType.h"

struct _EC_T_MBXTFERP;

#define EC_MAILBOX_FLAG_SDO_COMPLETE ((EC_T_DWORD)0x00000001)

/* command ids: the range selects the protocol */
#define EC_MAILBOX_CMDID_S2S ((EC_T_DWORD)0xF800)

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
EC_TARGET_SIZE_ASSERT(EcMailboxCmd, 200);

#endif /* EC_MAILBOXCMD_H */
