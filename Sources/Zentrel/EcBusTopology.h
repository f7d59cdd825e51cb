/*
 * The master's bus scanner: the slaves found on the wire (bus slaves, taken
 * from a pool and found through two hash tables), the expected topology built
 * from the configuration, the four cooperating machines (scan run, register
 * sub-steps, EEPROM reading, check against the configuration) and the
 * temporary station-address ranges. Callers never drive the machines: they
 * place a request in one of two slots and the machines work it off inside
 * OnTimer, queuing register datagrams through the master whose replies come
 * back through ProcessResult.
 *
 * The operations are grouped by topic below; each group lives in its own
 * source file (named in the group's heading):
 *   EcBusTopology.cpp         object, requests, address ranges, state texts
 *   EcBusTopologyPool.cpp     bus-slave pool and tables
 *   EcBusTopologyScan.cpp     scan-run machine
 *   EcBusTopologySubSteps.cpp register sub-steps, line crossing and receive times,
 *                             fixed addresses, alias activation and border close
 *   EcBusTopologyEeprom.cpp   EEPROM reading of the scan
 *   EcBusTopologyResult.cpp   results of the scan's datagrams
 *   EcBusTopologyCheck.cpp    check against the configuration
 *   EcBusTopologyConfigured.cpp configured topology, slave recording, topology print
 *   EcBusTopologyBuild.cpp    topology building
 *   EcBusTopologyIdentify.cpp slave identification and topology detection
 *   EcBusTopologyChange.cpp   topology change and link status
 *   EcBusTopologyNotify.cpp   scan notifications
 *   EcBusTopologyEepromCheck.cpp EEPROM content settings and checks
 *
 * Concurrency: everything runs in the master timer job except the queries of
 * other threads, which read the bus-slave list and the tables under
 * m_poBusSlaveListLock, and a forced topology change from an application
 * thread: it writes only atomic words (the change flags and a request to stop
 * the change delay timer, which the job task carries out).
 */
#ifndef EC_BUSTOPOLOGY_H
#define EC_BUSTOPOLOGY_H

#include <atomic>

#include "EcBusSlave.h"
#include "EcBusTopologyTypes.h"
#include "EcFeatureField.h"
#include "EcHashTable.h"
#include "EcHotConnect.h"
#include "EcLink.h"
#include "EcSlave.h"
#include "EcSlaveFrame.h"

class CZentrel;
class CEcDevice;
class CEcBusSlaveGenEni;

typedef enum _EC_T_PORT_OPERATION_TYPE
{
    ePortOp_Unknown      = 0,
    ePortOp_SetSlavePort = 1,
    ePortOp_BCppDummy    = 0x7FFFFFFF
} EC_T_PORT_OPERATION_TYPE;

/* one port operation ordered by the master interface */
typedef struct _EC_T_PORT_OPERATION_DESC
{
    EC_T_PORT_OPERATION_TYPE eType;
    EC_T_DWORD               dwClientId;
    EC_T_DWORD               dwTferId;
    CEcBusSlave*             poBusSlave;      /* the target, looked up on the job task: a scan may rebuild it */
    EC_T_WORD                wStationAddress; /* the target's station address, the caller's name for it */
    EC_T_WORD                wPort;
    EC_T_WORD                wPortChangeFlags;
    EC_T_WORD                wPortStateOld; /* the port state word when the job task took the request up */
} EC_T_PORT_OPERATION_DESC;

/* the master copies the EEPROM settings between its feature field and the topology */
static_assert(ECBT_EEP_NUM_ENTRIES == EC_FF_NUM_READ_EEPROM_ENTRIES, "EEPROM read entries");
static_assert(ECBT_EEP_NUM_CHECK_ENTRIES == EC_FF_NUM_CHECK_EEPROM_ENTRIES, "EEPROM check entries");

/* scratch bytes of the configuration-generating pool, per record */
#define ECBT_GENENI_MEM_PER_SLAVE 1024
/* the master's scan result while no scan ran yet */
#define ECBT_RESULT_NOT_READY     ((EC_T_DWORD)0x98110007)

class CEcBusTopology
{
public:
    /* An AL-status count unanswered for this long, or a ring line silent for this long, is a bus (or a line's
     * slaves) gone rather than replies late or lost */
    static const EC_T_DWORD C_dwSilentCountMs = 200;

    /* ================================================================================
     * object, requests, address ranges, state texts (EcBusTopology.cpp)
     * ================================================================================ */

    explicit CEcBusTopology(CZentrel* pMaster);
    /* the pool (without removing slaves one by one), the expected topology, the lock */
    virtual ~CEcBusTopology();

    /* log parameters, timers, EEPROM settings, ranges and slots reset; lock; the pool of
     * dwMaxSlaveElements plain bus slaves. 0x98110018 when the lock cannot be created */
    EC_T_DWORD InitInstance(CZentrel* pMaster, CEcDevice* poEthDevice, EC_T_DWORD dwMaxSlaveElements);

    /* places a request of one of the five runs (33 to 37); 0x9811000B, 0x98110008 or 0 */
    EC_T_DWORD RequestState(ECBTSM_T_ESTATES eState, EC_T_DWORD dwTimeout, ECBTSM_REQ** pHandle);
    /* the five start operations of the one external caller: 0x98110008 while it holds a request */
    EC_T_DWORD StartBusScan(EC_T_DWORD dwTimeout);
    EC_T_DWORD StartTopologyChange(EC_T_DWORD dwTimeout); /* automatic or manual by the master's feature */
    EC_T_DWORD StartAcceptTopologyChange(EC_T_DWORD dwTimeout);
    EC_T_DWORD StartDlStatusInt(EC_T_DWORD dwTimeout);
    EC_T_DWORD StartAlStatusRefresh(EC_T_DWORD dwTimeout);
    /* 0x98110007 without a held request, 0x98110008 while it waits or runs, else the run's result */
    EC_T_DWORD WaitForBTStateMachine();
    /* frees the held request; 0x98110007 without one, else the run's result */
    EC_T_DWORD ReleaseBTStateMachine();
    /* marks the held request cancelled; 0 */
    EC_T_DWORD CancelBTStateMachine();
    EC_T_VOID  ReleaseReq(ECBTSM_REQ* pHandle);

    /* the per-tick entry: topology-change delay, send masks of lines that came back, one scan step */
    EC_T_VOID OnTimer();
    /* TRUE when the run is to stop (its time limit ran out, or it was cancelled: result 0x98110004) */
    EC_T_BOOL AbortState();

    /* temporary station addresses: range dwIdx (0 to 4; others ignored), release of all, next free (0: none) */
    EC_T_VOID FreeRangeSet(EC_T_DWORD dwIdx, EC_T_WORD wBegin, EC_T_WORD wEnd);
    EC_T_VOID ReleaseTmpFixedAddress();
    EC_T_WORD TakeTmpFixedAddress();

    /* TRUE when the scan acknowledges the slave's AL-status error */
    EC_T_BOOL  ShallAckAlStatusError(CEcBusSlave* pBusSlave);
    /* hot-connect group heads without previous port that have no bus slave yet */
    EC_T_DWORD CountUnusedFreeHookElements();

    /* state names for the logs; "Unknown" above the last state */
    static const EC_T_CHAR* ESTATESText(ECBTSM_T_ESTATES eState);
    static const EC_T_CHAR* ESUBSTATESText(ECBTSM_T_ESUBSTATES eState);
    static const EC_T_CHAR* EEEPSTATESText(ECBTSM_T_EEEPSTATES eState);
    static const EC_T_CHAR* ECHKSTATESText(ECBTSMCHK_T_STATES eState);

    /* ================================================================================
     * bus-slave pool and tables (EcBusTopologyPool.cpp)
     * ================================================================================ */

    /* n plain (or configuration-generating) records, both tables, the free list; 0x9811000A, 0x9811000B */
    EC_T_DWORD         CreateBusSlavesPool(EC_T_DWORD dwMaxBusSlaves, EC_T_BOOL bGenerateENI);
    /* 0; with bRemoveBusSlaves every listed slave is removed first */
    EC_T_DWORD         DeleteBusSlavesPool(EC_T_BOOL bRemoveBusSlaves);
    EC_T_DWORD         RecreateBusSlavesPool(EC_T_DWORD dwMaxBusSlaves, EC_T_BOOL bGenerateENI);
    /* an initialised record from the free list, NULL when the pool is empty (no lock taken) */
    CEcBusSlave*       NewBusSlave();
    /* back on the free list, unlinked by the caller (no lock taken) */
    EC_T_VOID          DeleteBusSlave(CEcBusSlave* pBusSlave);
    /* out of list, tables, neighbour and configured slave, back to the pool; 0 */
    EC_T_DWORD         RemoveBusSlave(CEcBusSlave* pBusSlave);
    EC_T_VOID          RemoveBusSlaves();
    /* the whole list back to the pool at once; tables, links and configured slaves are left to the caller */
    EC_T_VOID          DeleteBusSlaves();
    /* a zeroed block of the scratch area (multiple of 4 bytes), NULL when it is full (no lock taken) */
    EC_T_BYTE*         AllocBusSlaveMem(EC_T_DWORD dwSize);
    EC_T_MEMORY_LOGGER* GetMemLog() const;
    /* a slave of the last scan has a port closed with a link behind it that neither hot connect nor a located
     * frame loss closed (an auto-close port whose link went down and came back): what is behind it is out of
     * reach until the port is written again */
    EC_T_BOOL          HasNewPortConnection();

    /* ================================================================================
     * scan-run machine (EcBusTopologyScan.cpp)
     * ================================================================================ */

    /* one step of the run: takes a waiting request, runs states until one waits, finishes a run */
    EC_T_VOID BTStateMachine();

    /* ================================================================================
     * register sub-steps with line crossing, receive times, fixed addresses, alias
     * activation and border close (EcBusTopologySubSteps.cpp)
     * ================================================================================ */

    /* runs the requested job's register steps until one waits */
    EC_T_VOID  BTSubStateMachine();
    /* border close: per port 1 to 3, 0x40 << 8p open, 0x80 << 8p close */
    EC_T_DWORD ChangePortAnalysis(CEcBusSlave* pBusSlave);

    /* ================================================================================
     * EEPROM reading of the scan (EcBusTopologyEeprom.cpp)
     * ================================================================================ */

    /* reads the enabled EEPROM entries of the taking-part slaves, entry by entry */
    EC_T_VOID BTEEPStateMachine();

    /* ================================================================================
     * results of the scan's datagrams (EcBusTopologyResult.cpp)
     * ================================================================================ */

    /* results of the invoke ids 0x20000 to 0x200FF (pEcCmdHeader NULL: none came back); the return value is not used */
    EC_T_DWORD ProcessResult(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    /* ================================================================================
     * check against the configuration (EcBusTopologyCheck.cpp)
     * ================================================================================ */

    /* drives topology detection and withdraws identification requests; result in m_dwChkResult */
    EC_T_VOID BTChkStateMachine();

    /* ================================================================================
     * configured topology, slave recording, topology print (EcBusTopologyConfigured.cpp)
     * ================================================================================ */

    /* expected topology from the configured slaves' previous ports; 0 */
    EC_T_DWORD CreateCfgTopology();
    /* empties the configured slaves' child lists and the first-slave and group-head lists; 0 */
    EC_T_DWORD DeleteCfgTopology();
    /* one reply of the ESC-information read (EC_BS_DLINFO_LEN bytes): finds or creates the bus slave;
     * 0 or 0x9811016F (no free record) */
    EC_T_DWORD RecordBusSlave(EC_T_WORD wAutoIncAddress, EC_T_BYTE* pbyData);
    EC_T_DWORD RecordBusSlavePrepare();
    /* before a scan that extends the configuration: unconfigured bus slaves go back to the pool */
    EC_T_VOID  DeleteUnexpectedBusSlaves();
    /* after it: configuration-generating records leave list and tables (their pool goes to the caller) */
    EC_T_VOID  RemoveBusSlaveGenEniFromList();
    /* one log line per bus slave from pBusSlave on (level 5) */
    EC_T_VOID  PrintTopologyTest(CEcBusSlave* pBusSlave);

    /* ================================================================================
     * topology building (EcBusTopologyBuild.cpp)
     * ================================================================================ */

    EC_T_DWORD   BuildBusTopologyPrepare(EC_T_BOOL bResetRedPort);
    /* m_bRebuilding set or cleared under the list lock */
    EC_T_VOID    MarkRebuilding(EC_T_BOOL bRebuilding);
    /* inserts one bus slave into the topology (called in list order) */
    EC_T_VOID    BuildBusTopology(CEcBusSlave* pBusSlave);
    EC_T_VOID    BuildBusTopologyPrepareSlave(CEcBusSlave* pBusSlave);
    EC_T_VOID    DetectLineCrossed(CEcBusSlave* pBusSlave);
    /* *ppBusSlaveLineFixRequired: a slave that is to lose its line-crossed flag */
    EC_T_VOID    DetectJunctionRed(CEcBusSlave* pBusSlave, CEcBusSlave** ppBusSlaveLineFixRequired);
    EC_T_VOID    StartNewTopology(CEcBusSlave* pBusSlave);
    EC_T_VOID    InsertBusSlaveInTopology(CEcBusSlave* pBusSlave);
    EC_T_VOID    InsertLineCrossedBusSlaveInTopology(CEcBusSlave* pBusSlave);
    EC_T_VOID    SetBusSlaveBranchingCur(EC_T_BOOL bBack, CEcBusSlave* pBusSlaveBranching, EC_T_WORD wPort,
                                         CEcBusSlave* pBusSlaveCur);
    EC_T_VOID    LinkToParentBusSlave(CEcBusSlave* pBusSlave, EC_T_WORD wParentPort, CEcBusSlave* pBusSlaveParent,
                                      EC_T_WORD wPortAtParent);
    EC_T_VOID    LookForMainPortInTopology();
    EC_T_VOID    LookForRedPortInTopology();
    /* the next attachment point above the topology cursor; FALSE when there is none */
    EC_T_BOOL    LookForNextTopoCur(CEcBusSlave** ppBusSlave, EC_T_WORD* pwPort);
    /* the first connected port after wPortIn, its neighbour and the neighbour's port back (255: none) */
    EC_T_VOID    GetNextBusSlaveByPropagation(CEcBusSlave* pBusSlave, EC_T_WORD wPortIn, EC_T_BOOL bBackward,
                                              EC_T_WORD* pwPortOut, CEcBusSlave** ppBusSlaveNext,
                                              EC_T_WORD* pwPortInNext);
    EC_T_WORD    GetLastConnectedPortAfterPort(CEcBusSlave* pBusSlave, EC_T_WORD wAfterPort);
    /* marks a configured slave absent when its presence is not valid */
    EC_T_VOID    RefreshCfgSlavePresence(CEcSlave* pCfgSlave);

    /* ================================================================================
     * slave identification and topology detection (EcBusTopologyIdentify.cpp)
     * ================================================================================ */

    EC_T_DWORD   StartTopologyDetection();
    /* 0 when every bus slave is handled, 0x98110008 while reads are outstanding, else an error */
    EC_T_DWORD   DoTopologyDetection();
    /* the configured slave of pCfgSlaveList that pBusSlave stands for: 0, 0x9811000C, 0x98110017,
     * 0x9811000D, 0x98110008, 0x98110010 or 0x9811000B */
    EC_T_DWORD   IdentifyBusSlave(CEcBusSlave* pBusSlave, CEcSlaveList* pCfgSlaveList, CEcSlave** ppCfgSlave);
    /* the identification value into m_wIdentificationValue: 0, 0x98110008, or 0x98110010 after 5000 ms */
    EC_T_DWORD   ReadSlaveIdentification(CEcBusSlave* pBusSlave, EC_T_WORD wIdentAdo);
    EC_T_DWORD   StartTopologyDetectionResync(CEcBusSlave* pBusSlave);
    EC_T_DWORD   DoTopologyDetectionResync();
    CEcBusSlave* GetNextBusSlaveToCheckForResync();
    /* pairs the bus slave and the configured slave both ways */
    EC_T_VOID    LinkSlaveDescriptors(CEcBusSlave* pBusSlave, CEcSlave* pCfgSlave);
    /* one entry dwODIdx of the master object dictionary's scan list */
    EC_T_VOID    StorePresentSlave(CEcBusSlave* pBusSlave, EC_T_DWORD dwODIdx);
    EC_T_VOID    StoreAbsentSlave(CEcSlave* pCfgSlave, EC_T_DWORD dwODIdx);

    /* ================================================================================
     * topology change and link status (EcBusTopologyChange.cpp)
     * ================================================================================ */

    /* raises the change (only stops the delay timer while changes are masked) */
    EC_T_VOID SetTopologyChanged();
    /* the change flag after the working-counter detector; every call advances the detector */
    EC_T_BOOL IsTopologyChangedDetected();
    /* the AL-status working counter is known and differs from the bus-slave count */
    EC_T_BOOL IsTopologyChanging();
    /* the cyclic AL-status read has gone unanswered with the link up for longer than a stall: frames go out and
     * none come back */
    EC_T_BOOL IsBusSilent() const;
    /* the bus found silent: taken as a change once per silence */
    EC_T_VOID TakeSilence();
    /* from the master's link-status refresh */
    EC_T_VOID LinkStatusChanged();
    EC_T_VOID MainLinkStatusChanged(EC_T_LINKSTATUS eMainLinkStatus, EC_T_LINKSTATUS eRedLinkStatus);
    EC_T_VOID RedLinkStatusChanged(EC_T_LINKSTATUS eMainLinkStatus, EC_T_LINKSTATUS eRedLinkStatus);
    /* TRUE when the bus changed since the run started */
    EC_T_BOOL TopologyChangedWhileScan();

    /* ================================================================================
     * scan notifications (EcBusTopologyNotify.cpp)
     * ================================================================================ */

    EC_T_VOID NotifyLineCrossed(CEcBusSlave* pBusSlave);
    /* EC_NOTIFY_LINE_CROSSED for the slave and port given; marks the run's line crossed */
    EC_T_VOID SendLineCrossed(const EC_T_SLAVE_PROP& oProp, EC_T_WORD wPort);
    EC_T_VOID NotifyJunctionRedChange(CEcBusSlave* pBusSlave);
    EC_T_VOID NotifyPdiWatchdog(CEcBusSlave* pBusSlave);
    EC_T_VOID NotifyUnexpectedLocation(CEcBusSlave* pBusSlave);
    /* an unexpected bus slave and/or a missing configured slave (either may be NULL) */
    EC_T_VOID NotifyBusMismatch(CEcBusSlave* pBusSlaveUnexpected, CEcSlave* pCfgSlaveMissing);

    /* ================================================================================
     * EEPROM content settings and checks (EcBusTopologyEepromCheck.cpp)
     * ================================================================================ */

    /* io-control 0x5000C: 0, or 0x98110000 for an entry not listed */
    EC_T_DWORD            SetReadEEPROMEntryByIoctl(EC_T_SCANBUS_PROP_DESC* pProp);
    /* io-control 0x50004: 0, or 0x98110000 for an entry that is not an identity entry */
    EC_T_DWORD            SetCheckEEPROMEntryByIoctl(EC_T_SCANBUS_PROP_DESC* pProp);
    /* the criterion in force for identity entry dwIdx (0 to 4) of a configured slave */
    EC_T_CHECKEEPROMENTRY CheckEEPromContentEntryCriterion(CEcSlave* pCfgSlave, EC_T_DWORD dwIdx);
    /* 0 when the EEPROM identity fits the configured slave (default: the linked one), 0x9811001E, 0x9811000B */
    EC_T_DWORD            CheckEEPromContent(CEcBusSlave* pBusSlave, CEcSlave* pCfgSlave = EC_NULL);

    /* ================================================================================
     * members, in the order of the record
     * ================================================================================ */

    /* bus-slave storage */
    CEcBusSlave*                             m_poBusSlavesPool;
    CEcBusSlaveGenEni*                       m_poBusSlavesGenEniPool;
    EC_T_DWORD                               m_dwBusSlavesPoolSize;
    CHashTableDyn<EC_T_DWORD, CEcBusSlave*>* m_pBusSlavesByIndex;
    CHashTableDyn<EC_T_WORD, CEcBusSlave*>*  m_pBusSlavesByFixedAddress;
    CEcBusSlave*                             m_poBusSlavesPoolFree;
    EC_T_BYTE*                               m_pbyBusSlavesMem;
    EC_T_BYTE*                               m_pbyBusSlavesMemCur;
    EC_T_DWORD                               m_dwBusSlavesMemSize;
    EC_T_BOOL                                m_bBusSlavesPoolReady;
    EC_T_VOID*                               m_poBusSlaveListLock;
    /* from the moment a run finds the bus slaves again until their links are built anew or the run ends: the links
     * are not the bus's (set and read under m_poBusSlaveListLock). A run that ends before the links are built
     * leaves them as it stopped, with its failure in the scan result. */
    EC_T_BOOL                                m_bRebuilding;

    /* EEPROM reading and checking */
    EC_T_BOOL             m_abReadEEPROMEntry[ECBT_EEP_NUM_ENTRIES];
    EC_T_BOOL             m_abCheckEEPROMSetByIoctl[ECBT_EEP_NUM_CHECK_ENTRIES];
    EC_T_CHECKEEPROMENTRY m_aeCheckEEPROMEntry[ECBT_EEP_NUM_CHECK_ENTRIES];
    /* EEPROM word address of each entry */
    static constexpr EC_T_WORD c_awReadEEPROMEntryOrder[ECBT_EEP_NUM_ENTRIES] = {8, 10, 12, 14, 0, 20, 22, 24, 26, 28, 0};

    /* owners and options */
    CZentrel*  m_pMaster;
    CEcDevice* m_poEthDevice;
    EC_T_DWORD m_dwBTResult;
    EC_T_BOOL  m_bTopologyVerificationEnabled;
    EC_T_BOOL  m_bPortOperationsEnabled;
    EC_T_DWORD m_dwEcatCmdPendingMax;

    /* topology-change detection; the change flags are also written by a forced change of an application thread */
    std::atomic<EC_T_BOOL> m_bTopologyKnown;
    EC_T_WORD              m_wTopologyChangeSlaveCount;
    EC_T_DWORD             m_dwTopologyChangeCounter;
    CEcTimer               m_oTopologyChangeDelayTimer;
    std::atomic<EC_T_BOOL> m_bTopologyChangedMasked;
    std::atomic<EC_T_BOOL> m_bTopologyChanged;
    EC_T_BOOL              m_bLinkWasDisconnected;
    /* the present silence of the bus has been taken; silences taken so far (a run that began before one scans
     * again) */
    EC_T_BOOL              m_bSilenceTaken = EC_FALSE;
    EC_T_DWORD             m_dwSilencesTaken = 0;
    EC_T_BOOL              m_bSendMaskedOnMain;
    EC_T_BOOL              m_bSendMaskedOnRed;
    EC_T_BOOL              m_bRedEnhancedLineCrossedDetectionRunning;
    /* the receive times of a closed ring are latched and read twice: this is the second time */
    EC_T_BOOL              m_bSecondRecvTimesLatch;
    CEcTimer               m_oRedOpenPortTimeout;
    EC_T_BOOL              m_bLineCrossedNotified;
    CEcTimer               m_oOpenClosedPortsTimeout;
    EC_T_BOOL              m_bOpenClosedPorts;

    /* snapshot taken when a run (re)starts */
    EC_T_DWORD m_dwSlavesAtStart;
    EC_T_BOOL  m_bCountUnanswered; /* the count's last send got no reply in time: no count */
    EC_T_BOOL  m_bLinkConnectedAtStart;
    EC_T_BOOL  m_bLineBreakAtStart;
    EC_T_BOOL  m_bIsSendEnabledOnMainAtStart;
    EC_T_BOOL  m_bIsSendEnabledOnRedAtStart;
    EC_T_WORD  m_wSlavesCntOnMainAtStart;
    EC_T_WORD  m_wSlavesCntOnRedAtStart;

    /* scan result */
    CEcBusSlave* m_pBusSlaveRoot; /* the list in bus-index order */
    std::atomic<EC_T_DWORD> m_dwBusSlaves; /* also read by API callers while the job task scans */
    std::atomic<EC_T_DWORD> m_dwBusSlavesDC; /* also read by API callers (the master info) */
    EC_T_BOOL    m_bPurgeBusSlavesAndNotify;
    EC_T_BOOL    m_bCollectionCutShort; /* the run's last collection ended in error, before it read every slave */
    CEcBusSlave* m_pBusSlaveDuplicate;
    EC_T_DWORD   m_dwBusSlavesUnexpected;
    EC_T_DWORD   m_dwBusSlavesUnexpectedCur;
    CEcBusSlave* m_pBusSlaveTopoMainRoot;
    CEcBusSlave* m_pBusSlaveMainPort;
    CEcBusSlave* m_pBusSlaveTopoRedRoot;
    CEcBusSlave* m_pBusSlaveRedPort;
    EC_T_WORD    m_wRedPort;

    /* expected topology: the slave directly behind the master, the group heads, a one-node candidate list */
    CEcSlaveList m_oFirstSlaveList;
    CEcSlaveList m_oHCSlavesList;
    CEcSlaveList m_oSingleSlaveListCur;

    /* step bookkeeping */
    EC_T_DWORD m_dwEcatCmdPending;
    EC_T_DWORD m_dwEcatCmdSent;
    EC_T_DWORD m_dwErrorCur;
    EC_T_DWORD m_dwEcatCmdProcessed;
    EC_T_DWORD m_dwEcatCmdRetry;
    /* the fixed addresses are written again: by position, since a write whose reply was lost has already moved
     * its slave off the address it was sent to */
    EC_T_BOOL  m_bFixAddrByPosition;

    /* cursors of the running step */
    CEcBusSlave*           m_pBusSlaveCur;
    CEcBusSlave*           m_pBusSlaveTopoCur;
    const EC_T_WORD*       m_pawExpectedProcessingPortOrder;
    CEcBusSlave*           m_pBusSlaveBranchingCur;
    EC_T_WORD              m_wPortBranchingCur;
    CEcBusSlave*           m_pBusSlaveJunctionRedHeadCandidateCur;
    CEcBusSlave*           m_pBusSlaveJunctionRedHeadCur;
    CEcBusSlave*           m_pBusSlaveJunctionRedTailCur;
    EC_T_WORD              m_wPortJunctionRedTailCur;
    EC_T_BOOL              m_bJunctionRedLineBreakNotified;
    EC_T_DWORD             m_dwBusSlavesDCCur;
    EC_T_DWORD             m_dwCfgSlaveIdxCur;
    EC_T_DWORD             m_dwAbsentIdxCur;
    EC_T_DWORD             m_dwCurEEPEntryIdx;
    EC_T_BOOL              m_bEEPChkSumErrorDetected;
    CEcBusSlave*           m_pScanBusSlaveCur;
    EC_T_DWORD             m_dwScanNextSlaveList;
    EC_T_BYTE              m_eResyncState;
    CEcBusSlave*           m_pResyncBusSlave;
    EC_T_DWORD             m_dwResyncCfgSlaveStartIdx;
    EC_T_DWORD             m_dwResyncCfgSlavesCnt;
    EC_T_DWORD             m_dwResyncCfgSlavesProcessed;
    EC_T_HOTCONNECT_GROUP* m_pScanHCGroupCur;
    EC_T_HOTCONNECT_GROUP* m_pResyncHcGroupIncomplete;
    CEcTimer               m_oIdentifyBusSlaveTimeout;
    EC_T_BOOL              m_bBusMismatchNotified;
    EC_T_BOOL              m_bMaxBusSlaveExceeded;
    EC_T_BOOL              m_bNextBusScanGenEni;

    /* requests and machine states */
    ECBTSM_REQ          m_oRequest[ECBT_NUM_REQUEST_SLOTS];
    ECBTSM_REQ*         m_pRequest;    /* waiting to be started */
    ECBTSM_REQ*         m_pCurRequest; /* being worked */
    ECBTSM_T_ESTATES    m_eCurState;
    ECBTSM_T_ESTATES    m_eReqState;
    ECBTSM_T_ESUBSTATES m_eCurSubState;
    ECBTSM_T_ESUBSTATES m_eReqSubState;
    EC_T_DWORD          m_dwSubResult;
    ECBTSM_T_EEEPSTATES m_eCurEEPState;
    ECBTSM_T_EEEPSTATES m_eReqEEPState;
    EC_T_DWORD          m_dwEEPResult;
    ECBTSMCHK_T_STATES  m_eCurChkState;
    ECBTSMCHK_T_STATES  m_eReqChkState;
    EC_T_DWORD          m_dwChkResult;
    ECBTSM_REQ*         m_pBSStartReq; /* held by the external caller of the start operations */

    /* temporary addresses and logging */
    ECBT_T_ADDRRANGE m_abFreeAddresses[ECBT_NUM_ADDR_RANGES];
    EC_T_LOG_PARMS   m_oLogParms;

    /* port orders: the order in which an ESC forwards a frame, the ring walked backwards, and the
     * order of closeness to the processing unit */
    static constexpr EC_T_WORD c_awFrameProcessingPortOrder[EC_BS_NUM_PORTS]   = {0, 3, 1, 2};
    static constexpr EC_T_WORD c_awBackwardPortOrder[EC_BS_NUM_PORTS]          = {2, 1, 3, 0};
    static constexpr EC_T_WORD c_awCloseToProcessingUnitOrder[EC_BS_NUM_PORTS] = {0, 2, 1, 3};

private:
    EC_T_VOID ResetEEPROMSettings();
    EC_T_VOID ResetFreeRanges();
    EC_T_VOID ResetRequests();
    /* one of the five start operations for the external caller */
    EC_T_DWORD StartRun(ECBTSM_T_ESTATES eState, EC_T_DWORD dwTimeout);
    /* the record's keys in both tables, each only where it maps to this record (caller holds the list lock) */
    EC_T_VOID RemoveBusSlaveKeys(const CEcBusSlave* pBusSlave);

    /* topology building */
    /* TRUE when any port word of the bus slave has the bit */
    static EC_T_BOOL HasPortBit(const CEcBusSlave* pBusSlave, EC_T_WORD wBit);
    EC_T_BOOL  IsRedSideBusSlave(const CEcBusSlave* pBusSlave) const;
    /* the first red-side slave of a line break at the start: the one whose port towards the break is open */
    EC_T_BOOL  IsBusSlaveAtLineBreak(const CEcBusSlave* pBusSlave) const;
    EC_T_VOID  SetExpectedOrderFor(const CEcBusSlave* pBusSlave);
    EC_T_DWORD MaxWalkSteps() const;
    EC_T_BOOL  IsRedPortOf(const CEcBusSlave* pBusSlave, EC_T_WORD wPort) const;
    EC_T_BOOL  IsJunctionRedEnabled() const;
    EC_T_BOOL  IsEnhancedLineCrossedEnabled() const;
    EC_T_BOOL  IsRedConfigured() const;
    /* the older record of a slave recorded twice takes this scan's state; pBusSlave becomes it */
    EC_T_VOID  MergeDuplicate(CEcBusSlave* pBusSlave);
    /* after the last slave: main and redundancy link, duplicate records back to the pool */
    EC_T_VOID  FinishBusTopology();
    EC_T_VOID  CloseJunctionRed(CEcBusSlave* pBusSlave);
    EC_T_VOID  ClearJunctionRed();
    EC_T_VOID  TakeJunctionRedSegmentMark(CEcBusSlave* pBusSlave);
    EC_T_VOID  DetectJunctionRedCandidate(CEcBusSlave* pBusSlave);

    /* identification and detection */
    EC_T_DWORD ResyncBecause(CEcBusSlave* pBusSlave, const EC_T_CHAR* szReason);
    EC_T_VOID  EnterHCGroup(const CEcSlave* pHead);
    /* the configured slave's condition on the previous bus slave's configured address holds */
    EC_T_BOOL  PreviousSlaveFits(const CEcBusSlave* pBusSlave, const CEcSlave* pCfgSlave) const;
    EC_T_DWORD IdentifyGroupHead(CEcBusSlave* pBusSlave, CEcSlaveList* pCfgSlaveList, CEcSlave* pCandidate,
                                 CEcSlave** ppResult);
    EC_T_VOID  SendIdentificationCmd(CEcBusSlave* pBusSlave, EC_T_BYTE byCmd, EC_T_WORD wAdo, EC_T_WORD wLen,
                                     EC_T_WORD wValue, EC_T_WORD wNextAdo);
    EC_T_DWORD IdentifyMember(CEcBusSlave* pBusSlave, CEcSlave* pMember);
    EC_T_VOID  PairResyncStart();
    EC_T_DWORD ResyncGroup();
    EC_T_DWORD ResyncHeads();
    EC_T_DWORD ResyncGroupOnRest();

    /* check machine */
    EC_T_VOID SetChkState(ECBTSMCHK_T_STATES eState);
    EC_T_VOID EndChk(EC_T_DWORD dwResult);
    EC_T_BOOL ChkTopologyChanged();
    /* the step counters: pending, sent, error and processed */
    EC_T_VOID ChkClearCounters();
    EC_T_VOID CleanIdentificationRequests();

    /* topology change */
    /* the job task carries out a stop of the delay timer asked by SetTopologyChanged */
    EC_T_VOID ApplyTopologyChangeDelayStop();
    EC_T_VOID LinkSideChanged(EC_T_BOOL bRedSide, EC_T_LINKSTATUS eOwn, EC_T_LINKSTATUS eOther);
    EC_T_VOID MaskLinkSide(EC_T_BOOL bRedSide);

    /* notifications */
    /* the first connected port that leads nowhere expected; EC_BS_NO_PORT without one */
    EC_T_WORD    UnexpectedConnectedPort(const CEcBusSlave* pBusSlave) const;
    /* an unconfigured bus slave where the missing configured slave was expected, with its previous slave and port */
    CEcBusSlave* UnexpectedAtPlaceOf(CEcSlave* pMissing, CEcBusSlave** ppPrev, EC_T_WORD* pwPrevPort);

    /* a stop of the delay timer asked from any thread (the timer itself belongs to the job task) */
    std::atomic<EC_T_BOOL> m_bTopologyChangeDelayStopRequested;
    /* the resynchronisation matched a member of the incomplete group on the remaining bus slaves */
    EC_T_BOOL m_bResyncMatched;

    /* the EEPROM replies (invoke ids 0x2000A to 0x2000E and 0x20017) that ProcessResult hands on: stored and counted
     * as processed here, the count in flight stays with ProcessResult (EcBusTopologyEeprom.cpp) */
    EC_T_VOID ProcessEEPResult(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd, ETYPE_EC_CMD_HEADER* pEcCmdHeader);
    /* the EEPROM tests hand crafted and recorded replies to it */
    friend struct EepromReplyAccess;

    CEcBusTopology(const CEcBusTopology&)            = delete;
    CEcBusTopology& operator=(const CEcBusTopology&) = delete;
};

#endif /* EC_BUSTOPOLOGY_H */
