/*
 * The mailbox transfer record the API hands to applications (EC_T_MBXTFER) and
 * that the EC_NOTIFY_MBOXRCV and EC_NOTIFY_COE_INIT_CMD notifications carry.
 * It is a packed record of 230 bytes on the target: members are read and
 * written by name, never through pointers to them. Of the protocol results in
 * MbxData the CoE ones and those the master core writes or reads are declared;
 * the others come with their mailbox protocols.
 */
#ifndef EC_MBXTFER_H
#define EC_MBXTFER_H

#include "EcMbxHeaders.h"
#include "EcSlaveProp.h"

typedef enum _EC_T_MBXTFER_TYPE
{
    eMbxTferType_COE_SDO_DOWNLOAD   = 0,
    eMbxTferType_COE_SDO_UPLOAD     = 1,
    eMbxTferType_COE_GETODLIST      = 2,
    eMbxTferType_COE_GETOBDESC      = 3,
    eMbxTferType_COE_GETENTRYDESC   = 4,
    eMbxTferType_COE_EMERGENCY      = 5,
    eMbxTferType_COE_RX_PDO         = 6,
    eMbxTferType_FOE_FILE_UPLOAD    = 7,
    eMbxTferType_FOE_FILE_DOWNLOAD  = 8,
    eMbxTferType_SOE_READREQUEST    = 9,
    eMbxTferType_SOE_READRESPONSE   = 10,
    eMbxTferType_SOE_WRITEREQUEST   = 11,
    eMbxTferType_SOE_WRITERESPONSE  = 12,
    eMbxTferType_SOE_NOTIFICATION   = 13,
    eMbxTferType_SOE_EMERGENCY      = 14,
    eMbxTferType_VOE_MBX_READ       = 15,
    eMbxTferType_VOE_MBX_WRITE      = 16,
    eMbxTferType_AOE_READ           = 17,
    eMbxTferType_AOE_WRITE          = 18,
    eMbxTferType_AOE_READWRITE      = 19,
    eMbxTferType_AOE_WRITECONTROL   = 20,
    eMbxTferType_RAWMBX             = 21,
    eMbxTferType_FOE_SEG_DOWNLOAD   = 22,
    eMbxTferType_FOE_SEG_UPLOAD     = 23,
    eMbxTferType_S2SMBX             = 24,
    eMbxTferType_BCppDummy          = 0x7FFFFFFF
} EC_T_MBXTFER_TYPE;

typedef enum _EC_T_MBXTFER_STATUS
{
    eMbxTferStatus_Idle                   = 0,
    eMbxTferStatus_Pend                   = 1,
    eMbxTferStatus_TferDone               = 2,
    eMbxTferStatus_TferReqError           = 3,
    eMbxTferStatus_TferWaitingForContinue = 4,
    eMbxTferStatus_BCppDummy              = 0x7FFFFFFF
} EC_T_MBXTFER_STATUS;

#define EC_MBX_FOE_BUSY_COMMENT_LEN 32
#define EC_MBX_COMMENT_LEN          80

#pragma pack(push, 1)

typedef struct _EC_T_MBXTFER_DESC
{
    EC_T_DWORD dwMaxDataLen;
    EC_T_BYTE* pbyMbxTferDescData;
} EC_T_MBXTFER_DESC;

/* progress of an FoE transfer */
typedef struct _EC_T_MBX_DATA_FOE
{
    EC_T_DWORD dwTransferredBytes;
    EC_T_DWORD dwRequestedBytes;
    EC_T_DWORD dwBusyDone;
    EC_T_DWORD dwBusyEntire;
    EC_T_CHAR  szBusyComment[EC_MBX_FOE_BUSY_COMMENT_LEN];
    EC_T_DWORD dwFileSize;
} EC_T_MBX_DATA_FOE;

/* one CoE init command as it was answered */
typedef struct _EC_T_MBX_DATA_COE_INITCMD
{
    EC_T_SLAVE_PROP SlaveProp;
    EC_T_DWORD      dwHandle;
    EC_T_WORD       wTransition;
    EC_T_CHAR       szComment[EC_MBX_COMMENT_LEN];
    EC_T_DWORD      dwErrorCode;
    EC_T_BOOL       bFixed;
    EC_T_BYTE       byCcs;
    EC_T_BOOL       bCompleteAccess;
    EC_T_WORD       wIndex;
    EC_T_BYTE       bySubIndex;
    EC_T_DWORD      dwDataLen;
    EC_T_BYTE*      pbyData;
} EC_T_MBX_DATA_COE_INITCMD;

/* unsolicited reports: the station address is the reporting slave's */
typedef struct _EC_T_COE_EMERGENCY
{
    EC_T_WORD wErrorCode;
    EC_T_BYTE byErrorRegister;
    EC_T_BYTE abyData[5];
    EC_T_WORD wStationAddress;
} EC_T_COE_EMERGENCY;

typedef struct _EC_T_SOE_NOTIFICATION
{
    EC_T_WORD wHeader;
    EC_T_WORD wIdn;
    EC_T_BYTE abyData[5];
    EC_T_WORD wStationAddress;
} EC_T_SOE_NOTIFICATION;

typedef struct _EC_T_SOE_EMERGENCY
{
    EC_T_WORD wHeader;
    EC_T_BYTE abyData[5];
    EC_T_WORD wStationAddress;
} EC_T_SOE_EMERGENCY;

/* the CoE request results; the pointers point into the transfer's data buffer */
typedef struct _EC_T_MBX_DATA_COE
{
    EC_T_WORD wStationAddress;
    EC_T_WORD wIndex;
    EC_T_BYTE bySubIndex;
    EC_T_BOOL bCompleteAccess;
} EC_T_MBX_DATA_COE;

typedef struct _EC_T_COE_ODLIST
{
    EC_T_COE_ODLIST_TYPE eOdListType;
    EC_T_WORD            wLen;
    EC_T_WORD            wRes;
    EC_T_WORD*           pwOdList;
} EC_T_COE_ODLIST;

typedef struct _EC_T_COE_OBDESC
{
    EC_T_WORD  wObIndex;
    EC_T_WORD  wDataType;
    EC_T_BYTE  byObjCode;
    EC_T_BYTE  byObjCategory;
    EC_T_BYTE  byMaxNumSubIndex;
    EC_T_BYTE  byReserve;
    EC_T_WORD  wObNameLen;
    EC_T_WORD  wRes;
    EC_T_CHAR* pchObName;
} EC_T_COE_OBDESC;

typedef struct _EC_T_COE_ENTRYDESC
{
    EC_T_WORD  wObIndex;
    EC_T_BYTE  byObSubIndex;
    EC_T_BYTE  byValueInfo;
    EC_T_WORD  wDataType;
    EC_T_WORD  wBitLen;
    EC_T_BYTE  byObAccess;
    EC_T_BYTE  abyRes[3];
    EC_T_BOOL  bRxPdoMapping;
    EC_T_BOOL  bTxPdoMapping;
    EC_T_BOOL  bObCanBeUsedForBackup;
    EC_T_BOOL  bObCanBeUsedForSettings;
    EC_T_WORD  wReserved;
    EC_T_WORD  wDataLen;
    EC_T_BYTE* pbyData;
} EC_T_COE_ENTRYDESC;

/* an SoE read or write: the element flags the drive answered with */
typedef struct _EC_T_MBX_DATA_SOE
{
    EC_T_BYTE byElementFlags;
} EC_T_MBX_DATA_SOE;

/* an AoE reply's error code and command result */
typedef struct _EC_T_AOE_CMD_RESPONSE
{
    EC_T_DWORD dwErrorCode;
    EC_T_DWORD dwCmdResult;
} EC_T_AOE_CMD_RESPONSE;
typedef union _EC_T_MBX_DATA
{
    EC_T_MBX_DATA_COE         CoE;
    EC_T_COE_ODLIST           CoE_ODList;
    EC_T_COE_OBDESC           CoE_ObDesc;
    EC_T_COE_ENTRYDESC        CoE_EntryDesc;
    EC_T_MBX_DATA_FOE         FoE;
    EC_T_MBX_DATA_COE_INITCMD CoE_InitCmd;
    EC_T_COE_EMERGENCY        CoE_Emergency;
    EC_T_MBX_DATA_SOE         SoE;
    EC_T_SOE_NOTIFICATION     SoE_Notification;
    EC_T_SOE_EMERGENCY        SoE_Emergency;
    EC_T_AOE_CMD_RESPONSE     AoE_Response;
} EC_T_MBX_DATA;

typedef struct _EC_T_MBXTFER
{
    EC_T_DWORD          dwClntId; /* client notified on completion, 0 for none */
    EC_T_MBXTFER_DESC   MbxTferDesc;
    EC_T_MBXTFER_TYPE   eMbxTferType;
    EC_T_DWORD          dwDataLen;
    EC_T_BYTE*          pbyMbxTferData;
    EC_T_MBXTFER_STATUS eTferStatus;
    EC_T_DWORD          dwErrorCode;
    EC_T_DWORD          dwTferId;
    EC_T_MBX_DATA       MbxData;
} EC_T_MBXTFER;

#pragma pack(pop)

EC_TARGET_SIZE_ASSERT(EC_T_MBX_DATA_COE_INITCMD, 194);
EC_TARGET_SIZE_ASSERT(EC_T_MBX_DATA, 194);
EC_TARGET_SIZE_ASSERT(EC_T_COE_EMERGENCY, 10);
EC_TARGET_SIZE_ASSERT(EC_T_SOE_NOTIFICATION, 11);
EC_TARGET_SIZE_ASSERT(EC_T_SOE_EMERGENCY, 9);
EC_TARGET_SIZE_ASSERT(EC_T_MBXTFER, 230);

#endif /* EC_MBXTFER_H */
