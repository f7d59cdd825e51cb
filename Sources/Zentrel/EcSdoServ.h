/*
 * The master's own object dictionary. So far it only stores what the link
 * device and the master core hand it: the bus diagnosis counters (counted
 * through pointers), the MAC addresses, the link-layer fields of the
 * initialisation parameters and the link-up and DC bits of the state
 * summary. Building the dictionary, its CoE access (declared here, built in
 * EcSdoServCoe.cpp only as far as an empty dictionary answers), the other
 * fields of these records and the diagnosis history come with the
 * dictionary itself.
 */
#ifndef EC_SDOSERV_H
#define EC_SDOSERV_H

#include "EcFrameTypes.h"
#include "EcLink.h"
#include "EcMailboxCmd.h"
#include "EcNotification.h"

class CZentrel;
class CEcDevice;
class CEcSlave;

/* bus diagnosis object 0x2002 */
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

/* MAC address object 0x2005 */
typedef struct _EC_T_OBJ2005
{
    EC_T_WORD wSubIndex0;
    EC_T_BYTE abyHardware[ETHERNET_ADDRESS_LEN];
    EC_T_BYTE abyRedHardware[ETHERNET_ADDRESS_LEN];
    EC_T_BYTE abyCfgSource[ETHERNET_ADDRESS_LEN];
    EC_T_BYTE abyCfgDestination[ETHERNET_ADDRESS_LEN];
} EC_T_OBJ2005;
EC_TARGET_SIZE_ASSERT(EC_T_OBJ2005, 26);

/* master initialisation parameters object 0x2020: a packed record, equal to
 * the object's complete-access image */
#pragma pack(push, 1)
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
#pragma pack(pop)
EC_TARGET_SIZE_ASSERT(EC_T_OBJ2020, 102);

/* bus load object 0x2200: bytes sent per second and per bus cycle, each actual, minimum and maximum */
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

/* ---- diagnosis history (object 0x10F3) and notification counters (object 0x2004) ---- */

#define EC_DIAG_MAX_MESSAGES       200
#define EC_DIAG_MSG_BUFFER_LEN     256
#define EC_DIAG_MSG_MAX_LEN        255
#define EC_DIAG_MSG_HEADER_LEN     16
/* the sub-index of message slot 0; the header entries lie below it */
#define EC_DIAG_FIRST_MSG_SUBINDEX 6
#define EC_NOTIFY_COUNTER_MAX      50

/* message types */
#define EC_DIAG_TYPE_INFO    ((EC_T_BYTE)0)
#define EC_DIAG_TYPE_WARNING ((EC_T_BYTE)1)
#define EC_DIAG_TYPE_ERROR   ((EC_T_BYTE)2)

/* flags of 0x10F3:5 */
#define EC_DIAG_FLAG_SUPPRESS_INFO    ((EC_T_WORD)0x0002)
#define EC_DIAG_FLAG_SUPPRESS_WARNING ((EC_T_WORD)0x0004)
#define EC_DIAG_FLAG_SUPPRESS_ERROR   ((EC_T_WORD)0x0008)
#define EC_DIAG_FLAG_ACK_MODE         ((EC_T_WORD)0x0010)
#define EC_DIAG_FLAG_MESSAGES_LOST    ((EC_T_WORD)0x0020)
/* the bits a client may change */
#define EC_DIAG_FLAG_SUPPRESS_MASK    ((EC_T_WORD)0x000E)

/* kinds of a parameter's flag word (bits 12-15); kind 0 carries a CoE data type in bits 0-11, kinds 1 to 3 a
 * length */
#define EC_DIAG_PARAM_KIND_MASK   ((EC_T_WORD)0xF000)
#define EC_DIAG_PARAM_LEN_MASK    ((EC_T_WORD)0x0FFF)
#define EC_DIAG_PARAM_BYTE_ARRAY  ((EC_T_WORD)0x1000)
#define EC_DIAG_PARAM_ASCII       ((EC_T_WORD)0x2000)
#define EC_DIAG_PARAM_UNICODE     ((EC_T_WORD)0x3000)

typedef struct _EC_T_OBJ10F3
{
    EC_T_WORD wSubIndex0;         /* 5 + stored messages */
    EC_T_BYTE byMaxDiagMessages;  /* 1 */
    EC_T_BYTE byNewestMessage;    /* 2: sub-index, 0 when none */
    EC_T_BYTE byNewestAckMessage; /* 3: sub-index, 0 when none */
    EC_T_BYTE byNewDiagMessages;  /* 4 */
    EC_T_WORD wFlags;             /* 5 */
} EC_T_OBJ10F3;

/* one message slot: its stored length (0 = empty) and its buffer */
typedef struct _EC_T_DIAGMSGHANDLE
{
    EC_T_WORD  wMessageLength;
    EC_T_BYTE* pMessage;
} EC_T_DIAGMSGHANDLE;

/* one parameter of a message: its flag word and where its value is read from */
typedef struct _EC_T_DIAGMSGPARAMINFO
{
    EC_T_WORD       wParamFlags;
    const EC_T_VOID* pvAddress;
} EC_T_DIAGMSGPARAMINFO;

typedef struct _EC_T_OBJ2004_ENTRY
{
    EC_T_WORD wSubIndex0;
    EC_T_BYTE byMaxMessages;  /* 1 */
    EC_T_BYTE byMessageCount; /* 2: codes in use */
    EC_T_BYTE byFlags;        /* 3 */
} EC_T_OBJ2004_ENTRY;

/* one counter: code 0 = free */
typedef struct _EC_T_OBJ2004_NOTIFYMSG
{
    EC_T_DWORD dwCode;
    EC_T_DWORD dwCount;
} EC_T_OBJ2004_NOTIFYMSG;

/* bits of the master state summary (object 0x2001) */
#define EC_MASTER_SUMMARY_STATE_MASK ((EC_T_DWORD)0x000000F0)
#define EC_MASTER_SUMMARY_BUS_MATCH  ((EC_T_DWORD)0x00000400)
#define EC_MASTER_SUMMARY_DC_ENABLED ((EC_T_DWORD)0x00001000)
#define EC_MASTER_SUMMARY_DC_IN_SYNC ((EC_T_DWORD)0x00002000)
#define EC_MASTER_SUMMARY_DC_BUSY    ((EC_T_DWORD)0x00004000)
#define EC_MASTER_SUMMARY_LINK_UP    ((EC_T_DWORD)0x00010000)

class CEcSdoServ
{
public:
    CEcSdoServ(CZentrel* pMaster, CEcDevice* poEcDevice);
    virtual ~CEcSdoServ();

    /* 0 or a status; the objects are built with the dictionary */
    EC_T_DWORD InitInstance(EC_T_WORD wMaxSlaveObjs);

    /* the configured slave of object 0x8000 + n; an index beyond the slave objects is ignored. The object's
     * entries come with the dictionary: so far the slave it describes is kept. */
    EC_T_VOID AddConfiguredSlave(EC_T_DWORD dwSlaveIdx, CEcSlave* pSlave);
    /* the configured slave n left the master's list: the later objects move down with their slaves' ids */
    EC_T_VOID RemoveConfiguredSlave(EC_T_DWORD dwSlaveIdx);
    /* the configured slave object n describes, NULL for none */
    CEcSlave* GetConfiguredSlave(EC_T_DWORD dwSlaveIdx) const;
    /* 0x2200: the bus load of the last second (sub-indices 1 to 3) and of the last cycle (4 to 6) */
    EC_T_VOID EntrySet_BusLoadSecond(EC_T_DWORD dwAct, EC_T_DWORD dwMin, EC_T_DWORD dwMax);
    EC_T_VOID EntrySet_BusLoadCycle(EC_T_DWORD dwAct, EC_T_DWORD dwMin, EC_T_DWORD dwMax);
    /* 0x2002:2 */
    EC_T_VOID SetConfigCRC32ChkSum(EC_T_DWORD dwCheckSum) { m_oBusDiagnosis.dwCRC32ConfigCheckSum = dwCheckSum; }
    /* the slave objects 0x3000 + n and 0xA000 + n come with the dictionary, so these keep nothing yet */
    EC_T_VOID UpdateSlaveState(EC_T_DWORD dwSlaveIdx, EC_T_WORD wALStatus);
    EC_T_VOID UpdateReqSlaveState(EC_T_DWORD dwSlaveIdx, EC_T_STATE eState);
    EC_T_VOID SetSlaveError(EC_T_DWORD dwSlaveIdx, EC_T_DWORD dwALStatus, EC_T_DWORD dwStatusCode);

    /* the CoE services of the requests addressed to the master (slave id 0x10000): they work in the command's
     * buffer (its length in: the buffer size, out: the reply length) */
    EC_T_DWORD SDOUpload(EcMailboxCmd* pCmd);
    EC_T_DWORD SDODownload(EcMailboxCmd* pCmd);
    EC_T_DWORD GetObjDictList(EcMailboxCmd* pCmd);
    EC_T_DWORD GetObjDescription(EcMailboxCmd* pCmd);
    EC_T_DWORD GetEntryDescription(EcMailboxCmd* pCmd);


    /* a slave's 20 ESC error counters (0x0300-0x0313) for its slave object; the per-slave objects come with the
     * dictionary, so nothing is kept yet */
    EC_T_VOID UpdateErrorCounter(EC_T_WORD wAutoIncAddr, const EC_T_BYTE* pbyData);

    /* the state summary's bits: the master's state (one of INIT, PREOP, SAFEOP, OP), bus scan matches, DC
     * enabled, DC and DCM in sync (both flags), DC busy, link up */
    EC_T_VOID EntrySetMasterState_State(EC_T_DWORD dwMasterState);
    EC_T_VOID EntrySet_BusScanMatch(EC_T_BOOL bMatch);
    EC_T_VOID EntrySet_SetDCEnabled(EC_T_BOOL bEnabled);
    EC_T_VOID EntrySet_SetDCInSync(EC_T_BOOL bInSync);
    EC_T_VOID EntrySet_SetDCMInSync(EC_T_BOOL bInSync);
    EC_T_VOID EntrySet_SetDCBusy(EC_T_BOOL bBusy);
    EC_T_VOID EntrySet_SetLinkUp(EC_T_BOOL bLinkUp);

    /* 0x9811000B for a NULL block: copies the driver name and marks polling */
    EC_T_DWORD SetLinkLayerParms(EC_T_LINK_PARMS* pLinkParms);
    EC_T_VOID  SetLinkLayerPolling(EC_T_BOOL bPolling);
    EC_T_VOID  SetLinkLayerAllocSupport(EC_T_BOOL bAllocSupport);
    /* the port's own MAC address, main or redundancy line */
    EC_T_VOID  SetMacAddress(EC_T_BOOL bRedIf, const EC_T_BYTE* pbyMac);
    /* a MAC address of the configuration, source or destination */
    EC_T_VOID  SetCfgMacAddress(EC_T_BOOL bSrc, const EC_T_BYTE* pbyMac);

    /* ---- diagnosis history and notification counters (EcSdoServHistory.cpp) ----
     * Notifications arrive from the job task and from API threads, clients read and write through the mailbox
     * path: every access to the two objects holds m_poHistoryLock. */

    /* the history's message buffers and its lock (part of InitInstance); 0 or 0x9811000A */
    EC_T_DWORD InitHistory();
    EC_T_VOID  DeInitHistory();
    /* every notification passes here first: counts it and turns the selected codes into history messages */
    EC_T_VOID  AddHistoryNotification(EC_T_DWORD dwCode, EC_T_NOTIFICATION_DATA* pNotificationData);
    /* counts one occurrence of the code; a full table ignores new codes */
    EC_T_VOID  AddNotification(EC_T_DWORD dwCode);
    EC_T_VOID  ClearNotifications();
    /* stores one message (dropped silently when the flags, its type or the acknowledge mode say so) */
    EC_T_VOID  Diag_CreateNewMessage(EC_T_DWORD dwDiagCode, EC_T_BYTE byType, EC_T_WORD wTextID, EC_T_BYTE byNumParam,
                                     const EC_T_DIAGMSGPARAMINFO* pParam);
    EC_T_VOID  ClearMessageHistory();
    /* the object's access: at most dwSize bytes are read or written at pwData; 0 or an SDO abort status */
    EC_T_DWORD Read0x10F3(EC_T_BYTE bySubindex, EC_T_DWORD dwSize, EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess);
    EC_T_DWORD Write0x10F3(EC_T_BYTE bySubindex, EC_T_DWORD dwSize, const EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess);
    EC_T_DWORD Read0x2004(EC_T_BYTE bySubindex, EC_T_DWORD dwSize, EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess);
    EC_T_DWORD Write0x2004(EC_T_BYTE bySubindex, EC_T_DWORD dwSize, const EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess);
    /* the stored length of the message at a sub-index of 0x10F3 (0 for an empty or no slot) */
    EC_T_WORD  GetDiagMessageLength(EC_T_BYTE bySubindex);

    EC_T_OBJ10F3           m_oHistory;
    EC_T_DIAGMSGHANDLE     m_aDiagMessages[EC_DIAG_MAX_MESSAGES];
    EC_T_BYTE              m_byLastDiagMsgRead;
    /* the OS system time, read at most once per master millisecond tick */
    EC_T_UINT64            m_qwSystemTime;
    EC_T_DWORD             m_dwSystemTimeMsec;
    EC_T_BOOL              m_bSystemTimeValid;
    EC_T_OBJ2004_ENTRY     m_oNotifyCounters;
    EC_T_OBJ2004_NOTIFYMSG m_aNotifyMessages[EC_NOTIFY_COUNTER_MAX];
    EC_T_VOID*             m_poHistoryLock         = EC_NULL;
    /* the 200 message buffers, one block */
    EC_T_BYTE*             m_pbyDiagMessageBuffers = EC_NULL;

    CZentrel*    m_pMaster;
    CEcDevice*   m_poEcDevice;
    EC_T_WORD    m_wMaxSlaveObjs;
    EC_T_DWORD   m_dwMasterStateSummary;
    EC_T_BOOL    m_bDCInSync  = EC_FALSE;
    EC_T_BOOL    m_bDCMInSync = EC_FALSE;
    EC_T_OBJ2002 m_oBusDiagnosis;
    EC_T_OBJ2005 m_oMacAddress;
    EC_T_OBJ2020 m_oInitParms;
    EC_T_OBJ2200 m_oBusLoad;
    /* the configured slave of each configured-slave object, m_wMaxSlaveObjs entries */
    CEcSlave**   m_apCfgSlave;

private:
    /* the history and the counters as a new dictionary has them */
    EC_T_VOID  ResetHistoryObjects();
    /* the time stamp of a new message */
    EC_T_UINT64 DiagTimeStamp();
    /* a clear in acknowledge mode: the acknowledged messages go, the later ones move to the front in order */
    EC_T_VOID  RemoveAcknowledgedMessages();

    CEcSdoServ(const CEcSdoServ&)            = delete;
    CEcSdoServ& operator=(const CEcSdoServ&) = delete;
};

#endif /* EC_SDOSERV_H */
