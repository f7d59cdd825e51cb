/*
 * Notification records the master core hands to the master interface: the
 * callback types, the parameter block, the payload records and the
 * notification slot. Sizes in the comments are those of the 32-bit target.
 */
#ifndef EC_NOTIFICATION_H
#define EC_NOTIFICATION_H

#include "EcEEPRom.h"
#include "EcFrameTypes.h"
#include "EcMbxTfer.h"
#include "EcNotifyCodes.h"
#include "EcSlaveProp.h"
#include "EcType.h"

/* ---- callbacks of the master interface ---------------------------------- */

typedef struct _EC_T_NOTIFYPARMS
{
    /* Both buffers travel as a pointer with its size. The output count is itself a pointer, so
       that the called side can hand a number back through it. */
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

/* The command is only named by pointer here, so this declaration is enough for MBX_CALLBACK and
   its full layout need not be known to users of this header. */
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
    /* This value is no error kind. It makes the enumeration need 32 bits, so that a record holding
       it, such as EC_T_FRAME_RSPERR_DESC, keeps its size. */
    eRspErr_BCppDummy       = 0x7FFFFFFF
} EC_T_FRAME_RSPERR_TYPE;

/* ---- payload records ------------------------------------------------------ */

#define EC_NOTIFY_COLLECT_MAX      128 /* entries of one collective record */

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
/* 2 + 1 bytes, rounded up to 4 by the alignment of the address word. The entries of the collective
   record below therefore lie 4 bytes apart. */
EC_TARGET_SIZE_ASSERT(EC_T_SLAVE_PRESENCE_NTFY_DESC, 4);

/* Collective form: a count in front of a fixed array. The array has room for 128 entries, so a
   larger wCount would lead a reader past its end. The entries start at offset 2 and the whole
   record takes 2 + 128 * 4 = 514 bytes. */
typedef struct _EC_T_SLAVES_PRESENCE_NTFY_DESC
{
    EC_T_WORD                     wCount;
    EC_T_SLAVE_PRESENCE_NTFY_DESC SlavePresence[EC_NOTIFY_COLLECT_MAX];
} EC_T_SLAVES_PRESENCE_NTFY_DESC;

typedef struct _EC_T_SLAVES_STATECHANGED_NTFY_DESC_ENTRY
{
    EC_T_WORD wStationAddress;
    /* A single byte here, unlike the 4-byte EC_T_STATE of the single-slave record: it keeps the
       entry at 4 bytes. A reader has to widen it before comparing it with an EC_T_STATE. */
    EC_T_BYTE byState;
} EC_T_SLAVES_STATECHANGED_NTFY_DESC_ENTRY;
EC_TARGET_SIZE_ASSERT(EC_T_SLAVES_STATECHANGED_NTFY_DESC_ENTRY, 4);

/* Same layout as the presence record: the count, then 128 entries of 4 bytes from offset 2, 514
   bytes together. */
typedef struct _EC_T_SLAVES_STATECHANGED_NTFY_DESC
{
    EC_T_WORD                                wCount;
    EC_T_SLAVES_STATECHANGED_NTFY_DESC_ENTRY SlaveStates[EC_NOTIFY_COLLECT_MAX];
} EC_T_SLAVES_STATECHANGED_NTFY_DESC;

typedef struct _EC_T_SLAVE_STATECHANGED_NTFY_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_STATE      newState;
} EC_T_SLAVE_STATECHANGED_NTFY_DESC;
/* 84 bytes of slave properties and a 4-byte state. Many of the sizes below rest on those 84 bytes,
   so a change to EC_T_SLAVE_PROP makes their assertions fail as well. */
EC_TARGET_SIZE_ASSERT(EC_T_SLAVE_STATECHANGED_NTFY_DESC, 88);

typedef struct _EC_T_REFCLOCK_PRESENCE_NTFY_DESC
{
    /* The flag comes first here, so the slave properties start at offset 4 and not at 0 as in the
       state-change record of the same size. */
    EC_T_BOOL       bPresent;
    EC_T_SLAVE_PROP SlaveProp;
} EC_T_REFCLOCK_PRESENCE_NTFY_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_REFCLOCK_PRESENCE_NTFY_DESC, 88);

typedef struct _EC_T_DC_SYNC_NTFY_DESC
{
    EC_T_BOOL       IsInSync;
    EC_T_BOOL       IsNegative;
    EC_T_DWORD      dwDeviation;
    EC_T_SLAVE_PROP SlaveProp;
} EC_T_DC_SYNC_NTFY_DESC;
/* Three 4-byte fields and the 84 bytes of slave properties, which start at offset 12. */
EC_TARGET_SIZE_ASSERT(EC_T_DC_SYNC_NTFY_DESC, 96);

typedef struct _EC_T_DCM_SYNC_NTFY_DESC
{
    EC_T_BOOL IsInSync;
    EC_T_INT  nCtlErrorNsecCur;
    EC_T_INT  nCtlErrorNsecAvg;
    EC_T_INT  nCtlErrorNsecMax;
} EC_T_DCM_SYNC_NTFY_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_DCM_SYNC_NTFY_DESC, 16);

/* 28 bytes: the 64-bit difference on a 4-byte boundary */
#pragma pack(push, 4)
typedef struct _EC_T_DCX_SYNC_NTFY_DESC
{
    EC_T_BOOL  IsInSync;
    EC_T_INT   nCtlErrorNsecCur;
    EC_T_INT   nCtlErrorNsecAvg;
    EC_T_INT   nCtlErrorNsecMax;
    /* This field starts at offset 16, which would suit 8-byte alignment too. What the packing
       removes is the padding behind dwErrorCode, which could otherwise round the 28 bytes up to
       32. */
    EC_T_INT64 nTimeStampDiff;
    EC_T_DWORD dwErrorCode;
} EC_T_DCX_SYNC_NTFY_DESC;
#pragma pack(pop)
EC_TARGET_SIZE_ASSERT(EC_T_DCX_SYNC_NTFY_DESC, 28);

typedef struct _EC_T_EEPROM_OPERATION_NTFY_DESC
{
    EC_T_DWORD                 dwTferId;
    EC_T_EEPROM_OPERATION_TYPE eType;
    EC_T_DWORD                 dwResult;
    EC_T_SLAVE_PROP            SlaveProp;
    /* The three arms share the same bytes, so writing one overwrites the others, and a reader must
       know which operation was done before it picks one. */
    union
    {
        struct
        {
            EC_T_WORD  wEEPRomStartOffset;
            /* Two padding bytes lie in front of this pointer. With 4-byte pointers the Read arm
               takes 2 + 2 + 4 + 4 + 4 = 16 bytes and is the widest of the three. */
            EC_T_WORD* pwData;
            EC_T_DWORD dwReadLen;
            EC_T_DWORD dwNumOfWordsRead;
        } Read;
        struct
        {
            EC_T_WORD  wEEPRomStartOffset;
            EC_T_WORD* pwData;
            EC_T_DWORD dwWriteLen;
        } Write;
        struct
        {
            EC_T_BOOL bSlavePDIAccessActive;
        } Active;
    } u;
} EC_T_EEPROM_OPERATION_NTFY_DESC;
/* 12 bytes of id, type and result, 84 of slave properties and 16 for the union. The sum holds only
   with 4-byte pointers, hence the target size. */
EC_TARGET_SIZE_ASSERT(EC_T_EEPROM_OPERATION_NTFY_DESC, 112);

typedef struct _EC_T_PORT_OPERATION_NTFY_DESC
{
    EC_T_DWORD      dwTferId;
    EC_T_DWORD      dwResult;
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_WORD       wPortStateOld;
    EC_T_WORD       wPortStateNew;
} EC_T_PORT_OPERATION_NTFY_DESC;
/* 4 + 4 + 84 + 2 + 2 bytes: the two port words fill the last four, so there is no padding. */
EC_TARGET_SIZE_ASSERT(EC_T_PORT_OPERATION_NTFY_DESC, 96);

typedef struct _EC_T_SLAVE_IDENTIFICATION_NTFY_DESC
{
    EC_T_DWORD      dwTferId;
    EC_T_DWORD      dwResult;
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_WORD       wAdo;   /* identification register */
    EC_T_WORD       wValue; /* its value */
} EC_T_SLAVE_IDENTIFICATION_NTFY_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_SLAVE_IDENTIFICATION_NTFY_DESC, 96);

/* a bus slave where the configuration expects another (or a duplicated
 * identification); 76 bytes, packed */
#pragma pack(push, 1)
typedef struct _EC_T_SB_MISMATCH_DESC
{
    /* Words and double words alternate in groups of four, so the fields up to the command header
       stay on their natural boundaries: the bus side starts at offset 8, the configured identity
       at offset 32. */
    EC_T_WORD           wPrevFixedAddress;
    EC_T_WORD           wPrevPort;
    EC_T_WORD           wPrevAIncAddress;
    EC_T_WORD           wBusAIncAddress;
    EC_T_DWORD          dwBusVendorId;
    EC_T_DWORD          dwBusProdCode;
    EC_T_DWORD          dwBusRevisionNo;
    EC_T_DWORD          dwBusSerialNo;
    EC_T_WORD           wBusFixedAddress;
    EC_T_WORD           wIdentificationVal;
    EC_T_WORD           wCfgFixedAddress;
    EC_T_WORD           wCfgAIncAddress;
    EC_T_DWORD          dwCfgVendorId;
    EC_T_DWORD          dwCfgProdCode;
    EC_T_DWORD          dwCfgRevisionNo;
    EC_T_DWORD          dwCfgSerialNo;
    EC_T_BOOL           bIdentValidationError;
    /* The command header takes 10 bytes, from offset 52 to 62. The three double words behind it
       therefore start at 62, 66 and 70, off a 4-byte boundary: read them through the packed record
       and not through a plain double-word pointer. */
    ETYPE_EC_CMD_HEADER oIdentCmdHdr;
    EC_T_DWORD          dwCmdData;
    EC_T_DWORD          dwCmdVMask;
    EC_T_DWORD          dwCmdVData;
    EC_T_WORD           wRes;
} EC_T_SB_MISMATCH_DESC;
#pragma pack(pop)
/* 52 bytes up to the header, 10 for it, 12 for the command values and 2 reserved. Without the
   packing the record would grow to 80. */
EC_TARGET_SIZE_ASSERT(EC_T_SB_MISMATCH_DESC, 76);

typedef struct _EC_T_RAWCMDRESPONSE_NTFY_DESC
{
    EC_T_DWORD dwInvokeId;
    EC_T_DWORD dwResult;
    EC_T_DWORD dwWkc;
    EC_T_DWORD dwCmdIdx;
    EC_T_DWORD dwAddr;
    EC_T_DWORD dwLength;
    /* The record holds only the address of the data, with the length beside it in dwLength. The
       data must outlive the callback's use of the record. */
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
/* The fields up to wLen end at offset 18. Two padding bytes bring the pointer to offset 20 and the
   record to 24. */
EC_TARGET_SIZE_ASSERT(EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC, 24);

typedef struct _EC_T_FRAME_RSPERR_DESC
{
    EC_T_BOOL              bIsCyclicFrame;
    EC_T_FRAME_RSPERR_TYPE EErrorType;
    EC_T_BYTE              byEcCmdHeaderIdxSet;
    EC_T_BYTE              byEcCmdHeaderIdxAct;
} EC_T_FRAME_RSPERR_DESC;
/* 4 + 4 + 1 + 1 bytes, rounded up to 12 by the 4-byte members. */
EC_TARGET_SIZE_ASSERT(EC_T_FRAME_RSPERR_DESC, 12);

typedef struct _EC_T_WKCERR_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_BYTE       byCmd;
    /* Written-out padding: it fills offsets 85 to 87, so that dwAddr starts at 88. */
    EC_T_BYTE       abyRes[3];
    EC_T_DWORD      dwAddr;
    EC_T_WORD       wWkcSet;
    EC_T_WORD       wWkcAct;
} EC_T_WKCERR_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_WKCERR_DESC, 96);

typedef struct _EC_T_SLAVE_UNEXPECTED_STATE_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_STATE      curState;
    EC_T_STATE      expState;
} EC_T_SLAVE_UNEXPECTED_STATE_DESC;
/* The slave properties followed by two 4-byte states, the current one at offset 84 and the
   expected one at 88. */
EC_TARGET_SIZE_ASSERT(EC_T_SLAVE_UNEXPECTED_STATE_DESC, 92);

/* entries of the collective unexpected-state record: station address at 0,
 * current state at 2, expected state at 6, 12 bytes each (packed) */
#pragma pack(push, 1)
typedef struct _EC_T_SLAVES_UNEXPECTED_STATE_DESC_ENTRY
{
    EC_T_WORD  wStationAddress;
    EC_T_STATE curState;
    EC_T_STATE expState;
    EC_T_WORD  wRes;
} EC_T_SLAVES_UNEXPECTED_STATE_DESC_ENTRY;
#pragma pack(pop)
/* 2 + 4 + 4 + 2 bytes. Unpacked, the states would move to offsets 4 and 8 and the entry would grow
   to 16. */
EC_TARGET_SIZE_ASSERT(EC_T_SLAVES_UNEXPECTED_STATE_DESC_ENTRY, 12);

typedef struct _EC_T_SLAVES_UNEXPECTED_STATE_DESC
{
    EC_T_WORD                               wCount;
    /* Brings the entries to offset 4. As the entries are packed, the compiler would otherwise put
       them directly behind the count, at offset 2. */
    EC_T_WORD                               wRes;
    /* 4 + 128 * 12 = 1540 bytes for the whole record, the largest payload in the error union, so
       this array sets the size of a notification's error part. */
    EC_T_SLAVES_UNEXPECTED_STATE_DESC_ENTRY SlaveStates[EC_NOTIFY_COLLECT_MAX];
} EC_T_SLAVES_UNEXPECTED_STATE_DESC;

typedef struct _EC_T_SLAVE_ERROR_INFO_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_WORD       wStatus;
    EC_T_WORD       wStatusCode;
} EC_T_SLAVE_ERROR_INFO_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_SLAVE_ERROR_INFO_DESC, 88);

typedef struct _EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_WORD       wPort;
    EC_T_WORD       wRes;
} EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC, 88);

typedef struct _EC_T_JUNCTION_RED_CHANGE_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_BOOL       bLineBreak;
    EC_T_WORD       wPort;
} EC_T_JUNCTION_RED_CHANGE_DESC;
/* 84 + 4 + 2 bytes, rounded up to 92. */
EC_TARGET_SIZE_ASSERT(EC_T_JUNCTION_RED_CHANGE_DESC, 92);

/* records of the bus scan's notifications */
typedef struct _EC_T_LINE_CROSSED_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_WORD       wInputPort;
    EC_T_WORD       wRes;
} EC_T_LINE_CROSSED_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_LINE_CROSSED_DESC, 88);

/* This record and the next two hold nothing but the slave properties and have the same layout.
   They stay separate types so that each has its own member in the error union. */
typedef struct _EC_T_PDIWATCHDOG_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
} EC_T_PDIWATCHDOG_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_PDIWATCHDOG_DESC, 84);

typedef struct _EC_T_EEPROM_CHECKSUM_ERROR_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
} EC_T_EEPROM_CHECKSUM_ERROR_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_EEPROM_CHECKSUM_ERROR_DESC, 84);

typedef struct _EC_T_SLAVE_NOTSUPPORTED_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
} EC_T_SLAVE_NOTSUPPORTED_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_SLAVE_NOTSUPPORTED_DESC, 84);

typedef enum _EC_T_INITCMD_ERR_TYPE
{
    eInitCmdErr_NO_ERROR       = 0,
    eInitCmdErr_NO_RESPONSE    = 1,
    eInitCmdErr_VALIDATION_ERR = 2,
    eInitCmdErr_FAILED         = 3,
    /* Forces a 32-bit enumeration here too: EC_T_INITCMD_ERR_DESC counts on 4 bytes for it. */
    eInitCmdErr_BCppDummy      = 0x7FFFFFFF
} EC_T_INITCMD_ERR_TYPE;

#define EC_INITCMD_STATECHANGE_NAME_LEN 20
#define EC_INITCMD_COMMENT_LEN          80

typedef struct _EC_T_INITCMD_ERR_DESC
{
    EC_T_SLAVE_PROP       SlaveProp;
    EC_T_CHAR             achStateChangeName[EC_INITCMD_STATECHANGE_NAME_LEN];
    EC_T_INITCMD_ERR_TYPE EErrorType;
    EC_T_CHAR             szComment[EC_INITCMD_COMMENT_LEN];
} EC_T_INITCMD_ERR_DESC;
/* 84 + 20 + 4 + 80 bytes. Both text lengths are part of the layout, so changing either constant
   changes the record. */
EC_TARGET_SIZE_ASSERT(EC_T_INITCMD_ERR_DESC, 188);

typedef struct _EC_T_S2SMBX_ERROR_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_WORD       wTargetFixedAddress;
    EC_T_DWORD      dwErrorCode;
} EC_T_S2SMBX_ERROR_DESC;
/* Two padding bytes behind the target address bring the error code to offset 88. */
EC_TARGET_SIZE_ASSERT(EC_T_S2SMBX_ERROR_DESC, 92);

/* Four words make 8 bytes without padding, so the entry needs no packing. */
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
    /* Keeps the entries at offset 4. The record then takes 4 + 128 * 8 = 1028 bytes. */
    EC_T_WORD                    wRes;
    EC_T_SLAVES_ERROR_DESC_ENTRY SlaveError[EC_NOTIFY_COLLECT_MAX];
} EC_T_SLAVES_ERROR_DESC;

/* a mailbox whose length the datagram cannot hold */
typedef struct _EC_T_MBXRCV_INVALID_DATA_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
} EC_T_MBXRCV_INVALID_DATA_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_MBXRCV_INVALID_DATA_DESC, 84);

/* a slave's abort of a CoE init command */
typedef struct _EC_T_MBOX_SDO_ABORT_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_DWORD      dwErrorCode;
    EC_T_WORD       wObjIndex;
    EC_T_BYTE       bySubIndex;
} EC_T_MBOX_SDO_ABORT_DESC;
/* 84 + 4 + 2 + 1 = 91 bytes, rounded up to 92. */
EC_TARGET_SIZE_ASSERT(EC_T_MBOX_SDO_ABORT_DESC, 92);

/* a slave's FoE error reply: its code and text (at most 79 characters) */
typedef struct _EC_T_MBOX_FOE_ABORT_DESC
{
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_DWORD      dwErrorCode;
    /* The assertion below leaves 168 - 88 = 80 bytes for the text, which is the 79 characters and
       a terminator. */
    EC_T_CHAR       achErrorString[EC_MAX_SLAVE_NAME_LEN];
} EC_T_MBOX_FOE_ABORT_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_MBOX_FOE_ABORT_DESC, 168);

/* slave counts on either side of a redundancy line break */
typedef struct _EC_T_RED_CHANGE_DESC
{
    EC_T_WORD wNumOfSlavesMain;
    EC_T_WORD wNumOfSlavesRed;
} EC_T_RED_CHANGE_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_RED_CHANGE_DESC, 4);

/* 100 words give 3200 bits. Group 37, for example, is bit 5 of word 1. As the groups from 3168 on
   stay in word 99, group 3200 shares bit 0 of that word with group 3168. */
#define EC_HC_GROUP_MASK_WORDS 100

/* result of a hot-connect group detection: bit (i mod 32) of word i/32 is group i (groups from 3168 on in word 99) */
typedef struct _EC_T_HC_DETECTALLGROUP_NTFY_DESC
{
    EC_T_DWORD dwResultCode;
    EC_T_DWORD dwGroupCount; /* including group 0 */
    EC_T_DWORD dwGroupsPresent;
    EC_T_DWORD dwGroupMask; /* groups 1 to 31 */
    EC_T_DWORD adwGroupMask[EC_HC_GROUP_MASK_WORDS];
} EC_T_HC_DETECTALLGROUP_NTFY_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_HC_DETECTALLGROUP_NTFY_DESC, 416);

/* payloads of codes below 0x10000 */
typedef union _EC_T_NOTIFICATION_PARM
{
    /* The union has no tag of its own: the notification code tells which member was filled, and
       reading another one yields bytes of the wrong record. */
    EC_T_DWORD                            dwStatus;
    EC_T_STATECHANGE                      StatusChngNtfyDesc;
    EC_T_SB_STATUS_NTFY_DESC              ScanBusNtfyDesc;
    EC_T_SLAVE_PRESENCE_NTFY_DESC         SlavePresenceDesc;
    EC_T_SLAVES_PRESENCE_NTFY_DESC        SlavesPresenceDesc;
    EC_T_SLAVES_STATECHANGED_NTFY_DESC    SlavesStateChangedDesc;
    EC_T_RAWCMDRESPONSE_NTFY_DESC         RawCmdRespNtfyDesc;
    EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC SlaveRegisterTransferNtfyDesc;
    EC_T_SLAVE_STATECHANGED_NTFY_DESC     SlaveStateChangedDesc;
    EC_T_REFCLOCK_PRESENCE_NTFY_DESC      RefClockPresenceDesc;
    EC_T_DC_SYNC_NTFY_DESC                SyncNtfyDesc;
    EC_T_DCM_SYNC_NTFY_DESC               DcmInSyncDesc;
    EC_T_DCX_SYNC_NTFY_DESC               DcxInSyncDesc;
    EC_T_EEPROM_OPERATION_NTFY_DESC       EEPROMOperationNtfyDesc;
    EC_T_PORT_OPERATION_NTFY_DESC         PortOperationNtfyDesc;
    EC_T_SLAVE_IDENTIFICATION_NTFY_DESC   SlaveIdentificationNtfyDesc;
    EC_T_SB_MISMATCH_DESC                 ScanBusMismatch;
} EC_T_NOTIFICATION_PARM;

/* The payload starts at offset 0 here, whereas an error notification puts 12 bytes in front of its
   own. */
typedef struct _EC_T_NOTIFICATION_DESC
{
    EC_T_NOTIFICATION_PARM desc;
} EC_T_NOTIFICATION_DESC;

/* payloads of codes 0x10000 and above */
typedef union _EC_T_ERROR_NOTIFICATION_PARM
{
    EC_T_FRAME_RSPERR_DESC               FrameRspErrDesc;
    EC_T_WKCERR_DESC                     WkcErrDesc;
    EC_T_SLAVES_UNEXPECTED_STATE_DESC    SlavesUnexpectedStateDesc;
    EC_T_SLAVES_ERROR_DESC               SlavesErrDesc;
    EC_T_SLAVE_UNEXPECTED_STATE_DESC     SlaveUnexpectedStateDesc;
    EC_T_SLAVE_ERROR_INFO_DESC           SlaveErrInfoDesc;
    EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC FramelossAfterSlaveDesc;
    EC_T_JUNCTION_RED_CHANGE_DESC        JunctionRedChangeDesc;
    EC_T_INITCMD_ERR_DESC                InitCmdErrDesc;
    EC_T_S2SMBX_ERROR_DESC               S2SMbxErrorDesc;
    EC_T_LINE_CROSSED_DESC               LineCrossedDesc;
    EC_T_PDIWATCHDOG_DESC                PdiWatchdogDesc;
    EC_T_EEPROM_CHECKSUM_ERROR_DESC      EEPROMChecksumErrorDesc;
    EC_T_SLAVE_NOTSUPPORTED_DESC         SlaveNotSupportedDesc;
    EC_T_MBXRCV_INVALID_DATA_DESC        MbxRcvInvalidDataDesc;
    EC_T_MBOX_SDO_ABORT_DESC             SdoAbortDesc;
    EC_T_MBOX_FOE_ABORT_DESC             FoeAbortDesc;
    EC_T_RED_CHANGE_DESC                 RedChangeDesc;
} EC_T_ERROR_NOTIFICATION_PARM;

#define EC_NOTIFY_ERRORINFO_LEN 8

typedef struct _EC_T_ERROR_NOTIFICATION_DESC
{
    EC_T_DWORD                   dwNotifyErrorCode;
    /* Together with the code in front, these 8 bytes make up the 12 of
       EC_ERROR_NOTIFICATION_HDR_LEN. A change to either field has to be carried over to that
       constant, or senders announce a wrong length. */
    EC_T_CHAR                    achErrorInfo[EC_NOTIFY_ERRORINFO_LEN];
    EC_T_ERROR_NOTIFICATION_PARM desc;
} EC_T_ERROR_NOTIFICATION_DESC;

/* bytes in front of the payload of an error notification */
#define EC_ERROR_NOTIFICATION_HDR_LEN 12

/* The three forms overlay each other from offset 0. The error code of ErrorNotification therefore
   shares its bytes with the start of a plain payload, and a slot can hold only one form at a time. */
typedef union _EC_T_NOTIFICATION_DATA
{
    EC_T_NOTIFICATION_DESC       Notification;
    EC_T_ERROR_NOTIFICATION_DESC ErrorNotification;
    EC_T_MBXTFER                 MbxTfer; /* the mailbox codes 0x20000 and above */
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
    /* Part of the slot itself, so a payload pointer into it stays good only as long as the slot
       belongs to that notification. */
    EC_T_BYTE              abyData[EC_NOTIFY_SLOT_DATA_LEN];
} EC_T_NOTIFICATION_INTDESC;

/* When the slots are all taken, an allocation has to fail, so a sender must be ready for a null
   slot, as NotifyLineState in the redundancy device is. */
#define EC_NUM_NOTIFICATION_SLOTS 4

#endif /* EC_NOTIFICATION_H */
