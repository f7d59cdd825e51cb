/*
 * Records of the master's object dictionary: the dictionary element, the
 * object and entry descriptions, and the value record of each object. Every
 * RECORD keeps its values packed and little-endian, a 16-bit wSubIndex0
 * first, so that the record is the object's complete-access image.
 */
#ifndef EC_SDOSERV_TYPES_H
#define EC_SDOSERV_TYPES_H

#include "EcFrameTypes.h"
#include "EcLink.h"

class CEcSdoServ;

/* CoE data types the dictionary handles */
#define DEFTYPE_BOOLEAN        ((EC_T_WORD)0x0001)
#define DEFTYPE_INTEGER8       ((EC_T_WORD)0x0002)
#define DEFTYPE_INTEGER16      ((EC_T_WORD)0x0003)
#define DEFTYPE_INTEGER32      ((EC_T_WORD)0x0004)
#define DEFTYPE_UNSIGNED8      ((EC_T_WORD)0x0005)
#define DEFTYPE_UNSIGNED16     ((EC_T_WORD)0x0006)
#define DEFTYPE_UNSIGNED32     ((EC_T_WORD)0x0007)
#define DEFTYPE_REAL32         ((EC_T_WORD)0x0008)
#define DEFTYPE_VISIBLESTRING  ((EC_T_WORD)0x0009)
#define DEFTYPE_OCTETSTRING    ((EC_T_WORD)0x000A)
#define DEFTYPE_REAL64         ((EC_T_WORD)0x0011)
#define DEFTYPE_UNSIGNED24     ((EC_T_WORD)0x0016)
#define DEFTYPE_UNSIGNED48     ((EC_T_WORD)0x0019)
#define DEFTYPE_UNSIGNED56     ((EC_T_WORD)0x001A)
#define DEFTYPE_UNSIGNED64     ((EC_T_WORD)0x001B)
#define DEFTYPE_BIT1           ((EC_T_WORD)0x0030)
#define DEFTYPE_BIT8           ((EC_T_WORD)0x0037)
#define DEFTYPE_IDENTITY       ((EC_T_WORD)0x0023)
#define DEFTYPE_ENUM           ((EC_T_WORD)0x0028)
#define DEFTYPE_HISTORY        ((EC_T_WORD)0x0282)

/* object codes */
#define OBJCODE_NONE ((EC_T_BYTE)0)
#define OBJCODE_VAR  ((EC_T_BYTE)7)
#define OBJCODE_ARR  ((EC_T_BYTE)8)
#define OBJCODE_REC  ((EC_T_BYTE)9)

/* entry access flags */
#define ACCESS_READ         ((EC_T_WORD)0x0007)
#define ACCESS_WRITE_PREOP  ((EC_T_WORD)0x0008)
#define ACCESS_WRITE_SAFEOP ((EC_T_WORD)0x0010)
#define ACCESS_WRITE_OP     ((EC_T_WORD)0x0020)
#define ACCESS_READWRITE    ((EC_T_WORD)0x003F)
#define ACCESS_RXPDO        ((EC_T_WORD)0x0040)
#define ACCESS_FORCE        ((EC_T_WORD)0x8000)
/* readable; only a forced write sets it */
#define ACCESS_READ_FORCE   ((EC_T_WORD)0x8007)

typedef struct _EC_T_SDOINFOOBJDESC
{
    EC_T_WORD wDataType;
    EC_T_BYTE byMaxSubIndex;
    EC_T_BYTE byObjCode;
} EC_T_SDOINFOOBJDESC;

typedef struct _EC_T_SDOINFOENTRYDESC
{
    EC_T_WORD wDataType;
    EC_T_WORD wBitLength;
    EC_T_WORD wObjAccess;
} EC_T_SDOINFOENTRYDESC;

/* read or write function of an object: (dictionary, index, sub-index, size in bytes, data, complete access) */
typedef EC_T_DWORD (*EC_PF_ACCESSFUNC)(CEcSdoServ* pSdoServ, EC_T_WORD wIndex, EC_T_BYTE bySubIndex,
                                       EC_T_DWORD dwSize, EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess);

/* one object; wIndex 0xFFFF ends the array */
typedef struct _EC_T_OBJECTDICT
{
    EC_T_WORD                    wIndex;
    EC_T_SDOINFOOBJDESC          oObjDesc;
    const EC_T_SDOINFOENTRYDESC* pEntryDesc;
    const EC_T_BYTE*             pName;
    EC_T_VOID*                   pVarPtr;
    EC_PF_ACCESSFUNC             pfRead;
    EC_PF_ACCESSFUNC             pfWrite;
} EC_T_OBJECTDICT;
EC_TARGET_SIZE_ASSERT(EC_T_OBJECTDICT, 28);
EC_TARGET_SIZE_ASSERT(EC_T_SDOINFOENTRYDESC, 6);

/* the bus diagnosis counters are counted through pointers, so this record keeps its natural alignment (it
 * has no padding) */
typedef struct _EC_T_OBJ2002
{
    EC_T_WORD  wSubIndex0;
    EC_T_WORD  wReserved;
    EC_T_DWORD dwCRC32ConfigCheckSum;
    EC_T_DWORD dwNumSlavesFound;
    EC_T_DWORD dwNumDCSlavesFound;
    EC_T_DWORD dwNumCfgSlaves;
    EC_T_DWORD dwNumMbxSlaves;
    EC_T_DWORD dwTXFrames;
    EC_T_DWORD dwRXFrames;
    EC_T_DWORD dwLostFrames;
    EC_T_DWORD dwCyclicFrames;
    EC_T_DWORD dwCyclicDatagrams;
    EC_T_DWORD dwAcyclicFrames;
    EC_T_DWORD dwAcyclicDatagrams;
    EC_T_DWORD dwClearCounters;
} EC_T_OBJ2002;
static_assert(sizeof(EC_T_OBJ2002) == 56, "0x2002 has no padding");

/* diagnosis history slots and notification counters */
#define EC_DIAG_MAX_MESSAGES      200
#define EC_DIAG_MESSAGE_BUF_SIZE  256
#define EC_NOTIFY_COUNTERS        50

typedef struct _EC_T_DIAGMSGHANDLE
{
    EC_T_WORD  wMessageLength;
    EC_T_BYTE* pMessage;
} EC_T_DIAGMSGHANDLE;

typedef struct _EC_T_OBJ2004_NOTIFYMSG
{
    EC_T_DWORD dwCode;
    EC_T_DWORD dwCount;
} EC_T_OBJ2004_NOTIFYMSG;

/* a history message: a 16-byte header, then the parameters; at most 255 bytes */
#define EC_DIAG_MSG_HEADER_LEN     16
#define EC_DIAG_MSG_MAX_LEN        255
/* the sub-index of message slot 0; the header entries lie below it */
#define EC_DIAG_FIRST_MSG_SUBINDEX 6

/* message types */
#define EC_DIAG_TYPE_INFO    ((EC_T_BYTE)0)
#define EC_DIAG_TYPE_WARNING ((EC_T_BYTE)1)
#define EC_DIAG_TYPE_ERROR   ((EC_T_BYTE)2)

/* flags of 0x10F3:5; a client may change only the three suppress bits */
#define EC_DIAG_FLAG_SUPPRESS_INFO    ((EC_T_WORD)0x0002)
#define EC_DIAG_FLAG_SUPPRESS_WARNING ((EC_T_WORD)0x0004)
#define EC_DIAG_FLAG_SUPPRESS_ERROR   ((EC_T_WORD)0x0008)
#define EC_DIAG_FLAG_SUPPRESS_MASK    ((EC_T_WORD)0x000E)
#define EC_DIAG_FLAG_ACK_MODE         ((EC_T_WORD)0x0010)
#define EC_DIAG_FLAG_MESSAGES_LOST    ((EC_T_WORD)0x0020)

/* a parameter's flag word: the kind in bits 12-15 (0: a CoE data type in bits 0-11; 1 byte array, 2 ASCII
 * string, 3 Unicode string: the length in bits 0-11) */
#define EC_DIAG_PARAM_KIND_MASK  ((EC_T_WORD)0xF000)
#define EC_DIAG_PARAM_LEN_MASK   ((EC_T_WORD)0x0FFF)
#define EC_DIAG_PARAM_BYTE_ARRAY ((EC_T_WORD)0x1000)
#define EC_DIAG_PARAM_ASCII      ((EC_T_WORD)0x2000)
#define EC_DIAG_PARAM_UNICODE    ((EC_T_WORD)0x3000)

/* one parameter of a message: its flag word and where its value is read from */
typedef struct _EC_T_DIAGMSGPARAMINFO
{
    EC_T_WORD        wParamFlags;
    const EC_T_VOID* pvAddress;
} EC_T_DIAGMSGPARAMINFO;

#pragma pack(push, 1)

typedef struct _EC_T_OBJ1018
{
    EC_T_WORD  wSubIndex0;
    EC_T_DWORD dwVendorID;
    EC_T_DWORD dwProductcode;
    EC_T_DWORD dwRevision;
    EC_T_DWORD dwSerialnumber;
} EC_T_OBJ1018;

/* history header, sub-indices 0 to 5 (sub-index 4 is 32 bits wide, its value the first byte) */
typedef struct _EC_T_OBJ10F3
{
    EC_T_WORD wSubIndex0;
    EC_T_BYTE byMaxDiagMessages;
    EC_T_BYTE byNewestMessage;
    EC_T_BYTE byNewestAckMessage;
    EC_T_BYTE byNewDiagMessages;
    EC_T_BYTE abyReserved[3];
    EC_T_WORD wFlags;
} EC_T_OBJ10F3;

typedef struct _EC_T_OBJ2003
{
    EC_T_WORD wSubIndex0;
    EC_T_BYTE byRedEnabled;
    EC_T_WORD wNumOfMainSlaves;
    EC_T_WORD wNumOfRedSlaves;
    EC_T_BYTE byLineBreak;
} EC_T_OBJ2003;

typedef struct _EC_T_OBJ2004_ENTRY
{
    EC_T_WORD wSubIndex0;
    EC_T_BYTE byMaxMessages;
    EC_T_BYTE byMessageCount;
    EC_T_BYTE byFlags;
} EC_T_OBJ2004_ENTRY;

typedef struct _EC_T_OBJ2005
{
    EC_T_WORD wSubIndex0;
    EC_T_BYTE abyHardware[ETHERNET_ADDRESS_LEN];
    EC_T_BYTE abyRedHardware[ETHERNET_ADDRESS_LEN];
    EC_T_BYTE abyCfgSource[ETHERNET_ADDRESS_LEN];
    EC_T_BYTE abyCfgDestination[ETHERNET_ADDRESS_LEN];
} EC_T_OBJ2005;

typedef struct _EC_T_OBJ2020
{
    EC_T_WORD  wSubIndex0;
    EC_T_DWORD dwApplicationVersion;
    EC_T_DWORD dwMasterVersion;
    EC_T_DWORD dwMaxSlavesProcessedPerCycle;
    EC_T_DWORD dwEcatCmdTimeout;
    EC_T_DWORD dwEcatCmdMaxRetries;
    EC_T_DWORD dwBusCycleTimeUsec;
    EC_T_DWORD dwEoeTimeout;
    EC_T_DWORD dwFoeBusyTimeout;
    EC_T_DWORD dwMaxAcycFramesQueued;
    EC_T_DWORD dwMaxAcycCmdsPerFrame;
    EC_T_DWORD dwMaxBusSlave;
    EC_T_DWORD dwReserved2;
    EC_T_DWORD dwStateChangeDebug;
    EC_T_CHAR  szDriverIdent[EC_DRIVER_IDENT_MAXLEN];
    EC_T_DWORD bPollingModeActive;
    EC_T_DWORD bAllocSendFrameActive;
} EC_T_OBJ2020;

typedef struct _EC_T_OBJ2102
{
    EC_T_WORD  wSubIndex0;
    EC_T_DWORD dwErrorCode;
    EC_T_DWORD bDcInSync;
    EC_T_DWORD bDcmInSync;
    EC_T_INT   nCtlSetVal;
    EC_T_INT   nCtlErrorFilt;
    EC_T_INT   nCtlErrorAvg;
    EC_T_INT   nCtlErrorMax;
} EC_T_OBJ2102;

typedef struct _EC_T_OBJ2200
{
    EC_T_WORD  wSubIndex0;
    EC_T_DWORD dwBytesPerSecondAct;
    EC_T_DWORD dwBytesPerSecondMin;
    EC_T_DWORD dwBytesPerSecondMax;
    EC_T_DWORD dwBytesPerCycleAct;
    EC_T_DWORD dwBytesPerCycleMin;
    EC_T_DWORD dwBytesPerCycleMax;
} EC_T_OBJ2200;

#define EC_OBJ3XXX_NAME_LEN 80

typedef struct _EC_T_OBJ3XXX
{
    EC_T_WORD  wSubIndex0;
    EC_T_DWORD bEntryValid;
    EC_T_DWORD dwVendorID;
    EC_T_DWORD dwProductCode;
    EC_T_DWORD dwRevisionNo;
    EC_T_DWORD dwSerialNo;
    EC_T_CHAR  szDeviceName[EC_OBJ3XXX_NAME_LEN];
    EC_T_WORD  wAutoIncAddr;
    EC_T_WORD  wPhysAddr;
    EC_T_WORD  wConfigPhysAddr;
    EC_T_WORD  wAliasAddr;
    EC_T_WORD  wPortState;
    EC_T_DWORD bDCSupport;
    EC_T_DWORD bDC64Support;
    EC_T_DWORD bMailboxSupport;
    EC_T_DWORD dwReqState;
    EC_T_DWORD dwCurState;
    EC_T_DWORD bErrFlagSet;
    EC_T_DWORD bEnableLinkMsgs;
    EC_T_DWORD dwErrorCode;
    EC_T_DWORD bSyncPulseActive;
    EC_T_DWORD dwDCSync0Period;
    EC_T_DWORD dwDCSync1Period;
    EC_T_DWORD dwSBErrorCode;
    EC_T_WORD  wRxErrorCounter[4];
    EC_T_BYTE  byFwdRxErrorCounter[4];
    EC_T_BYTE  byEcatProcUnitErrorCounter;
    EC_T_BYTE  byPDIErrorCounter;
    EC_T_WORD  wMbxSupportedProtocols;
    EC_T_BYTE  byLostLinkCounter[4];
    EC_T_BYTE  byFmmusSupported;
    EC_T_BYTE  bySyncManagersSupported;
    EC_T_BYTE  byRamSizeKb;
    EC_T_BYTE  byPortDescriptor;
    EC_T_BYTE  byESCType;
    EC_T_DWORD bSlaveIsOptional;
    EC_T_DWORD bSlaveIsPresent;
    EC_T_DWORD dwHotConnectGroupId;
    EC_T_DWORD dwSystemTimeDifference;
    EC_T_DWORD dwPdOffsIn;
    EC_T_DWORD dwPdSizeIn;
    EC_T_DWORD dwPdOffsOut;
    EC_T_DWORD dwPdSizeOut;
} EC_T_OBJ3XXX;

#define EC_OBJ8XXX_STR_LEN 64

typedef struct _EC_T_OBJ8XXX
{
    EC_T_WORD  wSubIndex0;
    EC_T_WORD  wFixedStationAddr;
    EC_T_CHAR  szType[EC_OBJ8XXX_STR_LEN];
    EC_T_CHAR  szName[EC_OBJ8XXX_STR_LEN];
    EC_T_DWORD dwDeviceType;
    EC_T_DWORD dwVendorID;
    EC_T_DWORD dwProductCode;
    EC_T_DWORD dwRevision;
    EC_T_DWORD dwSerial;
    EC_T_WORD  wMailboxOutSize;
    EC_T_WORD  wMailboxInSize;
} EC_T_OBJ8XXX;

typedef struct _EC_T_OBJ9XXX
{
    EC_T_WORD  wSubIndex0;
    EC_T_WORD  wFixedStationAddr;
    EC_T_DWORD dwVendorID;
    EC_T_DWORD dwProductCode;
    EC_T_DWORD dwRevision;
    EC_T_DWORD dwSerial;
    EC_T_WORD  wDLStatus;
} EC_T_OBJ9XXX;

typedef struct _EC_T_OBJAXXX
{
    EC_T_WORD wSubIndex0;
    EC_T_WORD wALStatus;
    EC_T_WORD wALControl;
} EC_T_OBJAXXX;

typedef struct _EC_T_OBJF000
{
    EC_T_WORD  wSubIndex0;
    EC_T_WORD  wIndexDistance;
    EC_T_WORD  wMaxModuleCnt;
    EC_T_DWORD dwGeneralCfg;
    EC_T_DWORD dwGeneralInfo;
} EC_T_OBJF000;

/* slaves per address-list object */
#define EC_ADDRLIST_SLAVES 255

typedef struct _EC_T_OBJF02X
{
    EC_T_WORD wSubIndex0;
    EC_T_WORD wStationAddr[EC_ADDRLIST_SLAVES];
} EC_T_OBJF02X;

#pragma pack(pop)

typedef EC_T_OBJF02X EC_T_OBJF04X;

static_assert(sizeof(EC_T_OBJ1018) == 18, "0x1018 image");
static_assert(sizeof(EC_T_OBJ2003) == 8, "0x2003 image");
static_assert(sizeof(EC_T_OBJ2005) == 26, "0x2005 image");
static_assert(sizeof(EC_T_OBJ2020) == 102, "0x2020 image");
static_assert(sizeof(EC_T_OBJ2102) == 30, "0x2102 image");
static_assert(sizeof(EC_T_OBJ2200) == 26, "0x2200 image");
static_assert(sizeof(EC_T_OBJ3XXX) == 217, "0x3000 image");
static_assert(sizeof(EC_T_OBJ8XXX) == 156, "0x8000 image");
static_assert(sizeof(EC_T_OBJ9XXX) == 22, "0x9000 image");
static_assert(sizeof(EC_T_OBJAXXX) == 6, "0xA000 image");
static_assert(sizeof(EC_T_OBJF000) == 14, "0xF000 image");
static_assert(sizeof(EC_T_OBJF02X) == 512, "address list image");

/* slots of the per-slave records (the slave info record is followed by 3 reserved bytes, the connected-slave
 * record by 2) */
#define EC_OBJ3XXX_SLOT 220
#define EC_OBJ9XXX_SLOT 24

/* bits of the master state summary (object 0x2001) */
#define EC_MASTER_SUMMARY_MASTER_OK     ((EC_T_DWORD)0x00000001)
#define EC_MASTER_SUMMARY_STATE_MASK    ((EC_T_DWORD)0x000000F0)
#define EC_MASTER_SUMMARY_SLAVES_IN_STATE ((EC_T_DWORD)0x00000100)
#define EC_MASTER_SUMMARY_IN_REQ_STATE  ((EC_T_DWORD)0x00000200)
#define EC_MASTER_SUMMARY_BUS_MATCH     ((EC_T_DWORD)0x00000400)
#define EC_MASTER_SUMMARY_DC_ENABLED    ((EC_T_DWORD)0x00001000)
#define EC_MASTER_SUMMARY_DC_IN_SYNC    ((EC_T_DWORD)0x00002000)
#define EC_MASTER_SUMMARY_DC_BUSY       ((EC_T_DWORD)0x00004000)
#define EC_MASTER_SUMMARY_LINK_UP       ((EC_T_DWORD)0x00010000)

#endif /* EC_SDOSERV_TYPES_H */
