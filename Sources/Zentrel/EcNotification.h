/*
 * Notification records the master core hands to the master interface: the
 * callback types, the parameter block, the payload records and the
 * notification slot. Sizes in the comments are those of the 32-bit target.
 */
#ifndef EC_NOTIFICATION_H
#define EC_NOTIFICATION_H

#include "EcType.h"
#include "EcNotifyCodes.h"

/* ---- callbacks of the master interface ---------------------------------- */

typedef struct _EC_T_NOTIFYPARMS
{
    EC_T_PVOID  pCallerData;
    EC_T_BYTE*  pbyInBuf;
    EC_T_DWORD  dwInBufSize;
    EC_T_BYTE*  pbyOutBuf;
    EC_T_DWORD  dwOutBufSize;
    EC_T_DWORD* pdwNumOutData;
} EC_T_NOTIFYPARMS;

/* (instance id, client id: 0 = every client, code, parameters) */
typedef EC_T_DWORD (*NOTIFY_CALLBACK)(EC_T_DWORD dwInstanceId, EC_T_DWORD dwClientId, EC_T_DWORD dwCode,
                                      EC_T_NOTIFYPARMS* pParms);

struct TEcMailboxCmd;
typedef struct TEcMailboxCmd EcMailboxCmd;
typedef struct TEcMailboxCmd* PEcMailboxCmd;

/* mailbox completion: (instance id, command, data, length, result) */
typedef EC_T_DWORD (*MBX_CALLBACK)(EC_T_DWORD dwInstanceId, PEcMailboxCmd pCmd, EC_T_BYTE* pbyData,
                                   EC_T_DWORD dwLength, EC_T_DWORD dwResult);

/* ---- kinds of irregular received frames --------------------------------- */

typedef enum _EC_T_FRAME_RSPERR_TYPE
{
    eRspErr_UNDEFINED       = 0,
    eRspErr_NO_RESPONSE     = 1,
    eRspErr_WRONG_IDX       = 2,
    eRspErr_UNEXPECTED      = 3,
    eRspErr_FRAME_RETRY     = 4,
    eRspErr_RETRY_FAIL      = 5,
    eRspErr_FOREIGN_SRC_MAC = 6,
    eRspErr_NON_ECAT_FRAME  = 7,
    eRspErr_BCppDummy       = 0x7FFFFFFF
} EC_T_FRAME_RSPERR_TYPE;

/* ---- payload records ------------------------------------------------------ */

#define EC_MAX_SLAVE_NAME_LEN      80
#define EC_NOTIFY_COLLECT_MAX      128 /* entries of one collective record */

typedef struct _EC_T_SLAVE_PROP
{
    EC_T_WORD wStationAddress;
    EC_T_WORD wAutoIncAddr;
    EC_T_CHAR achName[EC_MAX_SLAVE_NAME_LEN];
} EC_T_SLAVE_PROP;
EC_TARGET_SIZE_ASSERT(EC_T_SLAVE_PROP, 84);

typedef struct _EC_T_STATECHANGE
{
    EC_T_STATE oldState;
    EC_T_STATE newState;
} EC_T_STATECHANGE;

typedef struct _EC_T_SB_STATUS_NTFY_DESC
{
    EC_T_DWORD dwResultCode;
    EC_T_DWORD dwSlaveCount;
} EC_T_SB_STATUS_NTFY_DESC;

typedef struct _EC_T_SLAVE_PRESENCE_NTFY_DESC
{
    EC_T_WORD wStationAddress;
    EC_T_BYTE bPresent;
} EC_T_SLAVE_PRESENCE_NTFY_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_SLAVE_PRESENCE_NTFY_DESC, 4);

typedef struct _EC_T_SLAVES_PRESENCE_NTFY_DESC
{
    EC_T_WORD                     wCount;
    EC_T_SLAVE_PRESENCE_NTFY_DESC SlavePresence[EC_NOTIFY_COLLECT_MAX];
} EC_T_SLAVES_PRESENCE_NTFY_DESC;

typedef struct _EC_T_SLAVES_STATECHANGED_NTFY_DESC_ENTRY
{
    EC_T_WORD wStationAddress;
    EC_T_BYTE byState;
} EC_T_SLAVES_STATECHANGED_NTFY_DESC_ENTRY;
EC_TARGET_SIZE_ASSERT(EC_T_SLAVES_STATECHANGED_NTFY_DESC_ENTRY, 4);

typedef struct _EC_T_SLAVES_STATECHANGED_NTFY_DESC
{
    EC_T_WORD                                wCount;
    EC_T_SLAVES_STATECHANGED_NTFY_DESC_ENTRY SlaveStates[EC_NOTIFY_COLLECT_MAX];
} EC_T_SLAVES_STATECHANGED_NTFY_DESC;

typedef struct _EC_T_RAWCMDRESPONSE_NTFY_DESC
{
    EC_T_DWORD dwInvokeId;
    EC_T_DWORD dwResult;
    EC_T_DWORD dwWkc;
    EC_T_DWORD dwCmdIdx;
    EC_T_DWORD dwAddr;
    EC_T_DWORD dwLength;
    EC_T_BYTE* pbyData;
} EC_T_RAWCMDRESPONSE_NTFY_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_RAWCMDRESPONSE_NTFY_DESC, 28);

typedef struct _EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC
{
    EC_T_DWORD dwTferId;
    EC_T_DWORD dwResult;
    EC_T_BOOL  bRead;
    EC_T_WORD  wFixedAddr;
    EC_T_WORD  wRegisterOffset;
    EC_T_WORD  wLen;
    EC_T_BYTE* pbyData;
} EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC, 24);

typedef struct _EC_T_FRAME_RSPERR_DESC
{
    EC_T_BOOL              bIsCyclicFrame;
    EC_T_FRAME_RSPERR_TYPE EErrorType;
    EC_T_BYTE              byEcCmdHeaderIdxSet;
    EC_T_BYTE              byEcCmdHeaderIdxAct;
} EC_T_FRAME_RSPERR_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_FRAME_RSPERR_DESC, 12);

typedef struct _EC_T_WKCERR_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_BYTE       byCmd;
    EC_T_BYTE       abyRes[3];
    EC_T_DWORD      dwAddr;
    EC_T_WORD       wWkcSet;
    EC_T_WORD       wWkcAct;
} EC_T_WKCERR_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_WKCERR_DESC, 96);

/* entries of the collective unexpected-state record are 12 bytes: station
 * address at 0, current state at 2, expected state at 6 (little-endian) */
#define EC_SLAVES_UNEXPECTED_STATE_ENTRY_LEN 12

typedef struct _EC_T_SLAVES_UNEXPECTED_STATE_DESC
{
    EC_T_WORD wCount;
    EC_T_WORD wRes;
    EC_T_BYTE abySlaveStates[EC_NOTIFY_COLLECT_MAX * EC_SLAVES_UNEXPECTED_STATE_ENTRY_LEN];
} EC_T_SLAVES_UNEXPECTED_STATE_DESC;

typedef struct _EC_T_SLAVES_ERROR_DESC_ENTRY
{
    EC_T_WORD wStationAddress;
    EC_T_WORD wStatus;
    EC_T_WORD wStatusCode;
    EC_T_WORD wRes;
} EC_T_SLAVES_ERROR_DESC_ENTRY;

typedef struct _EC_T_SLAVES_ERROR_DESC
{
    EC_T_WORD                    wCount;
    EC_T_WORD                    wRes;
    EC_T_SLAVES_ERROR_DESC_ENTRY SlaveError[EC_NOTIFY_COLLECT_MAX];
} EC_T_SLAVES_ERROR_DESC;

/* payloads of codes below 0x10000 */
typedef union _EC_T_NOTIFICATION_PARM
{
    EC_T_DWORD                            dwStatus;
    EC_T_STATECHANGE                      StatusChngNtfyDesc;
    EC_T_SB_STATUS_NTFY_DESC              ScanBusNtfyDesc;
    EC_T_SLAVE_PRESENCE_NTFY_DESC         SlavePresenceDesc;
    EC_T_SLAVES_PRESENCE_NTFY_DESC        SlavesPresenceDesc;
    EC_T_SLAVES_STATECHANGED_NTFY_DESC    SlavesStateChangedDesc;
    EC_T_RAWCMDRESPONSE_NTFY_DESC         RawCmdRespNtfyDesc;
    EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC SlaveRegisterTransferNtfyDesc;
} EC_T_NOTIFICATION_PARM;

typedef struct _EC_T_NOTIFICATION_DESC
{
    EC_T_NOTIFICATION_PARM desc;
} EC_T_NOTIFICATION_DESC;

/* payloads of codes 0x10000 and above */
typedef union _EC_T_ERROR_NOTIFICATION_PARM
{
    EC_T_FRAME_RSPERR_DESC            FrameRspErrDesc;
    EC_T_WKCERR_DESC                  WkcErrDesc;
    EC_T_SLAVES_UNEXPECTED_STATE_DESC SlavesUnexpectedStateDesc;
    EC_T_SLAVES_ERROR_DESC            SlavesErrDesc;
} EC_T_ERROR_NOTIFICATION_PARM;

#define EC_NOTIFY_ERRORINFO_LEN 8

typedef struct _EC_T_ERROR_NOTIFICATION_DESC
{
    EC_T_DWORD                   dwNotifyErrorCode;
    EC_T_CHAR                    achErrorInfo[EC_NOTIFY_ERRORINFO_LEN];
    EC_T_ERROR_NOTIFICATION_PARM desc;
} EC_T_ERROR_NOTIFICATION_DESC;

/* bytes in front of the payload of an error notification */
#define EC_ERROR_NOTIFICATION_HDR_LEN 12

typedef union _EC_T_NOTIFICATION_DATA
{
    EC_T_NOTIFICATION_DESC       Notification;
    EC_T_ERROR_NOTIFICATION_DESC ErrorNotification;
} EC_T_NOTIFICATION_DATA;

/* Reply data a notification points at are copied into its slot, so the
 * payload never points into a receive buffer that goes back to the driver. */
#define EC_NOTIFY_SLOT_DATA_LEN 1486

/* one of the master's four notification slots */
typedef struct _EC_T_NOTIFICATION_INTDESC
{
    EC_T_DWORD             dwIdx;
    EC_T_BOOL              bUsed;
    EC_T_DWORD             dwClientID;
    EC_T_NOTIFICATION_DATA uNotification;
    EC_T_BYTE              abyData[EC_NOTIFY_SLOT_DATA_LEN];
} EC_T_NOTIFICATION_INTDESC;

#define EC_NUM_NOTIFICATION_SLOTS 4

#endif /* EC_NOTIFICATION_H */
