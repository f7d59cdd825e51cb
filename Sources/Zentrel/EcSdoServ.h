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

/* bits of the master state summary (object 0x2001) */
#define EC_MASTER_SUMMARY_DC_ENABLED ((EC_T_DWORD)0x00001000)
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
    /* 0x2002:2 */
    EC_T_VOID SetConfigCRC32ChkSum(EC_T_DWORD dwCheckSum) { m_oBusDiagnosis.dwCRC32ConfigCheckSum = dwCheckSum; }
    /* the slave objects 0x3000 + n and 0xA000 + n come with the dictionary, so these keep nothing yet */
    EC_T_VOID UpdateSlaveState(EC_T_DWORD dwSlaveIdx, EC_T_WORD wALStatus);
    EC_T_VOID UpdateReqSlaveState(EC_T_DWORD dwSlaveIdx, EC_T_STATE eState);

    /* the CoE services of the requests addressed to the master (slave id 0x10000): they work in the command's
     * buffer (its length in: the buffer size, out: the reply length) */
    EC_T_DWORD SDOUpload(EcMailboxCmd* pCmd);
    EC_T_DWORD SDODownload(EcMailboxCmd* pCmd);
    EC_T_DWORD GetObjDictList(EcMailboxCmd* pCmd);
    EC_T_DWORD GetObjDescription(EcMailboxCmd* pCmd);
    EC_T_DWORD GetEntryDescription(EcMailboxCmd* pCmd);

    /* counts the notification and records it in the diagnosis history */
    EC_T_VOID AddHistoryNotification(EC_T_DWORD dwCode, EC_T_NOTIFICATION_DATA* pNotificationData);

    /* a slave's 20 ESC error counters (0x0300-0x0313) for its slave object; the per-slave objects come with the
     * dictionary, so nothing is kept yet */
    EC_T_VOID UpdateErrorCounter(EC_T_WORD wAutoIncAddr, const EC_T_BYTE* pbyData);

    EC_T_VOID EntrySet_SetDCEnabled(EC_T_BOOL bEnabled);
    EC_T_VOID EntrySet_SetLinkUp(EC_T_BOOL bLinkUp);

    /* 0x9811000B for a NULL block: copies the driver name and marks polling */
    EC_T_DWORD SetLinkLayerParms(EC_T_LINK_PARMS* pLinkParms);
    EC_T_VOID  SetLinkLayerPolling(EC_T_BOOL bPolling);
    EC_T_VOID  SetLinkLayerAllocSupport(EC_T_BOOL bAllocSupport);
    /* the port's own MAC address, main or redundancy line */
    EC_T_VOID  SetMacAddress(EC_T_BOOL bRedIf, const EC_T_BYTE* pbyMac);
    /* a MAC address of the configuration, source or destination */
    EC_T_VOID  SetCfgMacAddress(EC_T_BOOL bSrc, const EC_T_BYTE* pbyMac);

    CZentrel*    m_pMaster;
    CEcDevice*   m_poEcDevice;
    EC_T_WORD    m_wMaxSlaveObjs;
    EC_T_DWORD   m_dwMasterStateSummary;
    EC_T_OBJ2002 m_oBusDiagnosis;
    EC_T_OBJ2005 m_oMacAddress;
    EC_T_OBJ2020 m_oInitParms;
    /* the configured slave of each configured-slave object, m_wMaxSlaveObjs entries */
    CEcSlave**   m_apCfgSlave;

private:
    CEcSdoServ(const CEcSdoServ&)            = delete;
    CEcSdoServ& operator=(const CEcSdoServ&) = delete;
};

#endif /* EC_SDOSERV_H */
