/*
 * The master's own CoE object dictionary: the master objects (identity,
 * state summary, bus diagnosis, statistics, parameters), four objects per
 * possible slave and the address lists. Built once for the master's maximum
 * number of bus slaves; kept current by the setters below from the master
 * core, the slaves, the link device and the scan; read and written by the
 * CoE services of requests addressed to the master (slave id 0x10000), by
 * Read/Write from the master itself, and by forced writes for entries a
 * client may not set.
 *
 * EcSdoServ.cpp: building, lookup, lengths and offsets; EcSdoServAccess.cpp:
 * Read and Write; EcSdoServCoe.cpp: the CoE services; EcSdoServObjects.cpp:
 * the object catalogue; EcSdoServActive.cpp: the objects computed on access;
 * EcSdoServUpdate.cpp: the setters; EcSdoServHistoryAccess.cpp: access to the
 * history and notification counter objects.
 */
#ifndef EC_SDOSERV_H
#define EC_SDOSERV_H

#include "EcMailboxCmd.h"
#include "EcMemLog.h"
#include "EcNotification.h"
#include "EcSdoServTypes.h"

class CZentrel;
class CEcDevice;
class CEcSlave;
class CEcBusSlave;

class CEcSdoServ
{
public:
    CEcSdoServ(CZentrel* pMaster, CEcDevice* poEcDevice);
    virtual ~CEcSdoServ();

    /* builds the dictionary for N slaves: 0, 0x9811000A, or 0x9811000E when it exists */
    EC_T_DWORD InitInstance(EC_T_WORD wMaxSlaveObjs);
    EC_T_DWORD InitObjectDir(EC_T_WORD wMaxSlaveObjs);
    EC_T_VOID  DeInitObjectDir();

    /* ---- structure (EcSdoServ.cpp) ---- */
    /* the object of an index, NULL when there is none */
    EC_T_OBJECTDICT*             GetObjectHandle(EC_T_WORD wIndex) const;
    /* the description of a sub-index (an ARRAY's elements share one); NULL for a NULL object or a sub-index
     * beyond the object's table */
    const EC_T_SDOINFOENTRYDESC* GetEntryDesc(const EC_T_OBJECTDICT* pObjEntry, EC_T_BYTE bySubindex) const;
    /* 0x9811000B for a NULL output, 0x98110002 for an unknown index */
    EC_T_DWORD GetEntryBitLength(EC_T_WORD wIndex, EC_T_BYTE bySubindex, EC_T_WORD* pwBitLength) const;
    /* bytes of one entry, or of the object from the sub-index on with complete access */
    EC_T_DWORD GetObjectLength(EC_T_WORD wIndex, EC_T_BYTE bySubindex, const EC_T_OBJECTDICT* pObjEntry,
                               EC_T_BOOL bCompleteAccess) const;
    /* bit offset of a sub-index in the object's record */
    EC_T_DWORD GetEntryOffset(EC_T_BYTE bySubindex, const EC_T_OBJECTDICT* pObjEntry) const;
    /* the live highest sub-index of a record (its first byte), the description's for the others */
    EC_T_BYTE  LiveMaxSubIndex(const EC_T_OBJECTDICT* pObjEntry) const;

    /* ---- access (EcSdoServAccess.cpp) ---- */
    /* a NULL object is looked up by its index; never writes beyond dwObjSize bytes */
    EC_T_DWORD Read(EC_T_WORD wIndex, EC_T_BYTE bySubindex, EC_T_DWORD dwObjSize, EC_T_OBJECTDICT* pObjEntry,
                    EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess);
    /* never reads beyond dwDataSize bytes; bForce sets the entries only a forced write may set */
    EC_T_DWORD Write(EC_T_WORD wIndex, EC_T_BYTE bySubindex, EC_T_DWORD dwDataSize, EC_T_OBJECTDICT* pObjEntry,
                     EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess, EC_T_BOOL bForce);

    /* ---- the CoE services (EcSdoServCoe.cpp): they work in the command's buffer (its length in: the
     * buffer size, out: the reply length) ---- */
    EC_T_DWORD SDOUpload(EcMailboxCmd* pCmd);
    EC_T_DWORD SDODownload(EcMailboxCmd* pCmd);
    EC_T_DWORD GetObjDictList(EcMailboxCmd* pCmd);
    EC_T_DWORD GetObjDescription(EcMailboxCmd* pCmd);
    EC_T_DWORD GetEntryDescription(EcMailboxCmd* pCmd);
    /* objects of a list type: 0 all, 1 RxPDO-, 2 TxPDO-mappable, 3 backup, 4 settings */
    EC_T_WORD  GetNoOfObjects(EC_T_BYTE byListType) const;
    /* appends the indexes of list type wListType (0 all ... 4 settings) to pbyData while two bytes of dwSize
     * remain, from the first object when *pwIndex is 0x1000, else from where the last list stopped; *pwIndex:
     * the next index (0xFFFF at the end); the unused space */
    EC_T_DWORD GetObjectList(EC_T_WORD wListType, EC_T_WORD* pwIndex, EC_T_DWORD dwSize, EC_T_BYTE* pbyData);
    /* a name (the object's for wSubindex 0xFFFF) into pDest, its length; NULL pDest: the length only */
    EC_T_DWORD GetDesc(EC_T_WORD wIndex, EC_T_WORD wSubindex, const EC_T_OBJECTDICT* pObjEntry, EC_T_BYTE* pDest) const;

    /* ---- objects computed on access (EcSdoServActive.cpp) ---- */
    static EC_T_DWORD ReadWrapper(CEcSdoServ* pSdoServ, EC_T_WORD wIndex, EC_T_BYTE bySubIndex, EC_T_DWORD dwSize,
                                  EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess);
    static EC_T_DWORD WriteWrapper(CEcSdoServ* pSdoServ, EC_T_WORD wIndex, EC_T_BYTE bySubIndex, EC_T_DWORD dwSize,
                                   EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess);
    /* write function of 0x1008 to 0x100A: 0x9811000A when the new string cannot be allocated */
    static EC_T_DWORD ReplaceAllocatedString(CEcSdoServ* pSdoServ, EC_T_WORD wIndex, EC_T_BYTE bySubIndex,
                                             EC_T_DWORD dwSize, EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess);
    EC_T_DWORD ActiveRead(EC_T_WORD wIndex, EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, EC_T_BYTE* pbyData,
                          EC_T_BOOL bCompleteAccess);
    EC_T_DWORD ActiveWrite(EC_T_WORD wIndex, EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, const EC_T_BYTE* pbyData,
                           EC_T_BOOL bCompleteAccess);

    /* ---- history and notification counter objects (EcSdoServHistoryAccess.cpp) ----
     * Notifications arrive from the job task and from API threads while clients read and write through the
     * mailbox path: every access to the two objects holds m_poHistoryLock. */
    EC_T_DWORD Read0x10F3(EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, EC_T_BYTE* pbyData, EC_T_BOOL bCompleteAccess);
    EC_T_DWORD Write0x10F3(EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, const EC_T_BYTE* pbyData, EC_T_BOOL bCompleteAccess);
    EC_T_DWORD Read0x2004(EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, EC_T_BYTE* pbyData, EC_T_BOOL bCompleteAccess);
    EC_T_DWORD Write0x2004(EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, const EC_T_BYTE* pbyData, EC_T_BOOL bCompleteAccess);
    /* no code counted, flags 0 */
    EC_T_VOID  ClearNotifications();
    /* every message removed (in acknowledge mode with new messages pending: the acknowledged ones) */
    EC_T_VOID  ClearMessageHistory();
    /* the stored length of the message at a sub-index of 0x10F3 (0 for an empty or no slot) */
    EC_T_WORD  GetDiagMessageLength(EC_T_BYTE bySubIndex) const;

    /* ---- diagnosis history and notification counters (EcSdoServHistory.cpp) ---- */
    /* every notification passes here first: counts it and turns the selected codes into history messages */
    EC_T_VOID AddHistoryNotification(EC_T_DWORD dwCode, EC_T_NOTIFICATION_DATA* pNotificationData);
    /* counts one occurrence of the code; a full table ignores new codes */
    EC_T_VOID AddNotification(EC_T_DWORD dwCode);
    /* stores one message (dropped silently when the flags, its type or the acknowledge mode say so) */
    EC_T_VOID Diag_CreateNewMessage(EC_T_DWORD dwDiagCode, EC_T_BYTE byType, EC_T_WORD wTextID, EC_T_BYTE byNumParam,
                                    const EC_T_DIAGMSGPARAMINFO* pParam);
    /* 0x2200: the bus load of the last second (sub-indices 1 to 3) and of the last cycle (4 to 6) */
    EC_T_VOID EntrySet_BusLoadSecond(EC_T_DWORD dwAct, EC_T_DWORD dwMin, EC_T_DWORD dwMax)
    {
        m_oBusLoad.dwBytesPerSecondAct = dwAct;
        m_oBusLoad.dwBytesPerSecondMin = dwMin;
        m_oBusLoad.dwBytesPerSecondMax = dwMax;
    }
    EC_T_VOID EntrySet_BusLoadCycle(EC_T_DWORD dwAct, EC_T_DWORD dwMin, EC_T_DWORD dwMax)
    {
        m_oBusLoad.dwBytesPerCycleAct = dwAct;
        m_oBusLoad.dwBytesPerCycleMin = dwMin;
        m_oBusLoad.dwBytesPerCycleMax = dwMax;
    }

    /* ---- setters (EcSdoServUpdate.cpp); a slave object index n >= N is ignored ---- */
    /* 0x8000 + n and the configured address list; the slave is kept for GetConfiguredSlave */
    EC_T_VOID AddConfiguredSlave(EC_T_DWORD dwSlaveIdx, CEcSlave* pSlave);
    /* the configured slave n left the master's list: the later objects move down with their slaves' ids */
    EC_T_VOID RemoveConfiguredSlave(EC_T_DWORD dwSlaveIdx);
    /* the configured slave object n describes, NULL for none */
    CEcSlave* GetConfiguredSlave(EC_T_DWORD dwSlaveIdx) const;
    /* 0x9000 + n (n: the bus index) and the connected address list */
    EC_T_VOID AddConnectedSlave(CEcBusSlave* pBusSlave);
    /* 0x3000 + n from the scan */
    EC_T_VOID AddSlave(EC_T_DWORD dwSlaveIdx, EC_T_DWORD dwVendorId, EC_T_DWORD dwProdCode, EC_T_DWORD dwRevisionNo,
                       EC_T_DWORD dwSerialNo, EC_T_WORD wMbxSupportedProtocols, EC_T_WORD wAutoIncAddr,
                       EC_T_WORD wPhysAddr, EC_T_WORD wAliasAddr, EC_T_WORD wPortState, EC_T_BOOL bDCSupport,
                       EC_T_BOOL bDC64Support, EC_T_DWORD dwSBErrorCode, EC_T_BYTE byFmmus, EC_T_BYTE bySyncManagers,
                       EC_T_BYTE byRamSizeKb, EC_T_BYTE byPortDescriptor, EC_T_BYTE byESCType, CEcSlave* pCfgSlave);
    /* clears the bus-match bit and the first min(count, N) slave info records */
    EC_T_VOID CleanSlaves(EC_T_WORD wNumOfSlavesToClean);
    EC_T_VOID SetSlaveError(EC_T_DWORD dwSlaveIdx, EC_T_DWORD dwALStatus, EC_T_DWORD dwStatusCode);
    EC_T_VOID UpdateSlaveState(EC_T_DWORD dwSlaveIdx, EC_T_WORD wALStatus);
    EC_T_VOID UpdateReqSlaveState(EC_T_DWORD dwSlaveIdx, EC_T_STATE eState);
    /* 0x2002:3 to 6 and 0xF000 */
    EC_T_VOID SetSlaveAmount(EC_T_DWORD dwSBSlaves, EC_T_DWORD dwSBDCSlaves, EC_T_DWORD dwCfgSlaves,
                             EC_T_DWORD dwCfgMbxSlaves);
    EC_T_VOID UpdateRedundancy(EC_T_BYTE byRedEnabled, EC_T_WORD wMain, EC_T_WORD wRed, EC_T_BYTE byLineBreak);
    /* a slave's 20 ESC error counter bytes (registers 0x0300-0x0313) for its slave info object n */
    EC_T_VOID UpdateErrorCounter(EC_T_DWORD dwSlaveIdx, const EC_T_BYTE* pbyDataErrReg);
    /* 0x2002, the bus diagnosis object */
    const EC_T_OBJ2002& GetBusDiagnosis() const { return m_oBusDiagnosis; }
    EC_T_VOID SetConfigCRC32ChkSum(EC_T_DWORD dwCheckSum) { m_oBusDiagnosis.dwCRC32ConfigCheckSum = dwCheckSum; }
    /* stores the value in 0x2002:14; bit 0 zeroes all seven frame counters, else the lowest set bit 1..7 one */
    EC_T_VOID ClearBusDiagnosisCounters(EC_T_DWORD dwClear);
    EC_T_VOID SetDCSlaveDevLimit(EC_T_DWORD dwLimit) { m_dwDCDeviationLimit = dwLimit; }

    EC_T_VOID EntrySetMasterState_State(EC_T_DWORD dwMasterState);
    EC_T_VOID EntrySet_MastInReqState(EC_T_BOOL bInReqState);
    EC_T_VOID EntrySet_BusScanMatch(EC_T_BOOL bMatch);
    EC_T_VOID EntrySet_SetDCEnabled(EC_T_BOOL bEnabled);
    EC_T_VOID EntrySet_SetDCInSync(EC_T_BOOL bInSync);
    EC_T_VOID EntrySet_SetDCMInSync(EC_T_BOOL bInSync);
    EC_T_VOID EntrySet_SetDCBusy(EC_T_BOOL bBusy);
    EC_T_VOID EntrySet_SetLinkUp(EC_T_BOOL bLinkUp);
    /* the cyclic AL-status read: whether its working counter matched, and the value */
    EC_T_VOID SetAlStatusBrd(EC_T_BOOL bWkcOk, EC_T_WORD wAlStatus);

    /* 0x9811000B for a NULL block: copies the driver name and marks polling */
    EC_T_DWORD SetLinkLayerParms(EC_T_LINK_PARMS* pLinkParms);
    EC_T_VOID  SetLinkLayerPolling(EC_T_BOOL bPolling);
    EC_T_VOID  SetLinkLayerAllocSupport(EC_T_BOOL bAllocSupport);
    /* the port's own MAC address, main or redundancy line */
    EC_T_VOID  SetMacAddress(EC_T_BOOL bRedIf, const EC_T_BYTE* pbyMac);
    /* a MAC address of the configuration, source or destination */
    EC_T_VOID  SetCfgMacAddress(EC_T_BOOL bSrc, const EC_T_BYTE* pbyMac);

    /* ---- members ---- */
    CZentrel*        m_pMaster;
    CEcDevice*       m_poEcDevice;
    EC_T_WORD        m_wMaxSlavesObjs;
    EC_T_DWORD       m_dwNumAllocObjectDict;
    EC_T_OBJECTDICT* m_pObjectDict;
    EC_T_OBJECTDICT* m_pSdoCurInfoObjEntry;
    EC_T_OBJECTDICT* m_pEntry0x1008;
    EC_T_OBJECTDICT* m_pEntry0x1009;
    EC_T_OBJECTDICT* m_pEntry0x100A;
    EC_T_OBJECTDICT* m_pEntry0x10F3;
    EC_T_OBJECTDICT* m_pEntry0x2004;
    EC_T_OBJECTDICT* m_pObject3000;
    EC_T_OBJECTDICT* m_pObject8000;
    EC_T_OBJECTDICT* m_pObject9000;
    EC_T_OBJECTDICT* m_pObjectA000;
    EC_T_OBJECTDICT* m_pObjectF000;
    /* per-slave records (slots of EC_OBJ3XXX_SLOT and EC_OBJ9XXX_SLOT bytes) and slave pointers */
    EC_T_BYTE*       m_apSlaveObjects;
    CEcSlave**       m_apMasterSlave;
    EC_T_OBJ8XXX*    m_apCfgSlaveObjects;
    EC_T_BYTE*       m_apConSlaveObjects;
    EC_T_OBJAXXX*    m_apDiagSlaveObjects;
    EC_T_OBJF02X*    m_apCfgAddressListObjects;
    EC_T_OBJF04X*    m_apConAddressListObjects;
    /* the configured slave of each configured-slave object */
    CEcSlave**       m_apCfgSlave;
    /* 0x1008 to 0x100A: descriptions (their bit length follows the string) and the strings */
    EC_T_SDOINFOENTRYDESC m_aoStringDesc[3];
    EC_T_CHAR*            m_aszStrings[3];

    EC_T_UINT64  m_qwSystemTime;
    EC_T_OBJ1018 m_oIdentity;
    EC_T_DWORD   m_dwMasterStateChng;
    EC_T_DWORD   m_dwMasterStateSummary;
    EC_T_BOOL    m_bDCInSync;
    EC_T_BOOL    m_bDCMInSync;
    /* the cyclic AL-status read of one cycle, as one word that API threads read while the job task writes it:
     * the value in the low 16 bits, C_dwAlStatusBrdWkcOk when its working counter matched */
    static constexpr EC_T_DWORD C_dwAlStatusBrdWkcOk = 0x00010000;
    EC_T_DWORD                  m_dwAlStatusBrd;
    EC_T_OBJ2002 m_oBusDiagnosis;
    EC_T_OBJ2003 m_oRedundancy;
    EC_T_OBJ2005 m_oMacAddress;
    EC_T_UINT64  m_qwMailboxStatisticsClearCounters;
    EC_T_OBJ2020 m_oInitParms;
    EC_T_DWORD   m_dwDCDeviationLimit;
    EC_T_OBJ2102 m_oDcmBusShiftObject;
    EC_T_OBJ2200 m_oBusLoad;
    EC_T_OBJF000 m_oDeviceProfile;
    /* diagnosis history (0x10F3) and notification counters (0x2004) */
    EC_T_OBJ10F3           m_oObj10F3;
    EC_T_DIAGMSGHANDLE     m_aDiagMessages[EC_DIAG_MAX_MESSAGES];
    EC_T_BYTE              m_byLastDiagMsgRead;
    /* the buffers of all messages in one block (their handles get reordered, the block stays) */
    EC_T_BYTE*             m_pbyDiagMessageMem;
    EC_T_OBJ2004_ENTRY     m_oObj2004;
    EC_T_OBJ2004_NOTIFYMSG m_aNotifyMessages[EC_NOTIFY_COUNTERS];
    /* guards the two objects above */
    EC_T_VOID*             m_poHistoryLock;
    /* the master millisecond tick at which m_qwSystemTime was read for a message time stamp */
    EC_T_DWORD             m_dwSystemTimeMsec;
    EC_T_BOOL              m_bSystemTimeValid;

private:
    CEcSdoServ(const CEcSdoServ&)            = delete;
    CEcSdoServ& operator=(const CEcSdoServ&) = delete;

    EC_T_MEMORY_LOGGER* MemLog() const;
    /* K, the address-list objects of each kind */
    EC_T_WORD AddressListCount() const
    {
        return (EC_T_WORD)((m_wMaxSlavesObjs + EC_ADDRLIST_SLAVES - 1) / EC_ADDRLIST_SLAVES);
    }
    /* the records of the per-slave objects n, NULL for n >= N or before the dictionary is built */
    EC_T_OBJ3XXX* SlaveInfo(EC_T_DWORD dwSlaveIdx) const;
    EC_T_OBJ9XXX* ConSlave(EC_T_DWORD dwSlaveIdx) const;
    /* the master objects and their records (EcSdoServObjects.cpp); 0 or 0x9811000A */
    EC_T_DWORD BuildMasterObjects(EC_T_OBJECTDICT** ppEntry);
    EC_T_VOID  BuildSlaveObjects(EC_T_OBJECTDICT** ppEntry);
    EC_T_VOID  InitMasterRecords();
    /* writes the address into list object n / 255 and raises its highest sub-index to the entry */
    EC_T_VOID  AddAddress(EC_T_OBJF02X* pLists, EC_T_OBJECTDICT* pFirstObj, EC_T_DWORD dwSlaveIdx, EC_T_WORD wAddr);
    /* 0x2001's value with its computed bits */
    EC_T_DWORD MasterStateSummary() const;
    EC_T_DWORD WriteMasterStateChange(EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, const EC_T_BYTE* pbyData);
    EC_T_DWORD ReadMailboxStatistics(EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, EC_T_BYTE* pbyData,
                                     EC_T_BOOL bCompleteAccess) const;
    EC_T_DWORD WriteSlaveRequest(EC_T_WORD wIndex, EC_T_BYTE bySubIndex, EC_T_DWORD dwSize, const EC_T_BYTE* pbyData);
    /* an entry of the object from sub-index 0 to the highest has one of the access bits */
    EC_T_BOOL  HasEntryWithAccess(const EC_T_OBJECTDICT* pObjEntry, EC_T_WORD wAccess) const;
    /* FALSE for a per-slave object beyond the slaves configured or found */
    EC_T_BOOL  IsSlaveObjectInUse(const EC_T_OBJECTDICT* pObjEntry) const;
    /* 0 when the entry may be written now, else 0x98110049 */
    EC_T_DWORD CheckWriteAccess(const EC_T_SDOINFOENTRYDESC* pDesc, EC_T_BOOL bForce) const;
    /* EcSdoServHistory.cpp: the time stamp of a new message */
    EC_T_UINT64 DiagTimeStamp();
    /* the object's live highest sub-index follows the record's */
    EC_T_VOID   SyncHistoryMaxSubIndex();
    EC_T_VOID   SyncCountersMaxSubIndex();
};

#endif /* EC_SDOSERV_H */
