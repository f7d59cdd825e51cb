/*
 * CZentrel, the master core of one master instance. It owns the acyclic
 * frame pool and its queues, the notification slots, the object dictionary,
 * the bus topology, the distributed clocks, the hot-connect manager, the
 * EEPROM accessor and the configured slaves; the link device, the ENI master
 * record and the initialisation parameters belong to the master interface.
 *
 * Sources by topic: EcMaster.cpp construction, limits, initialisation and
 * teardown; EcMasterAcyc.cpp the acyclic queue and frame retries;
 * EcMasterRecv.cpp frame reception and reply routing; EcMasterNotify.cpp
 * the notification entry, slots, master-level notifications and collective
 * records, EcMasterNotifySlave.cpp and EcMasterNotifyBus.cpp those about
 * slaves and about the bus and clocks; EcMasterFeature.cpp the feature field;
 * EcMasterIpUdp.cpp the IP and UDP headers; EcMasterBusTopology.cpp the
 * forwarders to the bus topology and hot connect; EcMasterSlaves.cpp the
 * slave registry and slave state handling; EcMasterStateMachine.cpp the
 * master state machine and the master timer; EcMasterInitCmd.cpp the replies
 * of the master init commands; EcMasterStatistics.cpp the statistics the
 * master timer keeps; EcMasterSlaveInfo.cpp the slave information requests.
 *
 * Members are public: the link devices, the slaves and the neighbouring
 * components read and write them directly.
 */
#ifndef EC_MASTER_H
#define EC_MASTER_H

#include <atomic>

#include "EcAtomicWord.h"
#include "EcBusTopology.h"
#include "EcConfigData.h"
#include "EcCycCmdConfig.h"
#include "EcCycPlan.h"
#include "EcDevice.h"
#include "EcFeatureField.h"
#include "EcFiFo.h"
#include "EcHotConnect.h"
#include "EcInitCmd.h"
#include "EcInitMasterParms.h"
#include "EcMailboxCmd.h"
#include "EcMbxHeaders.h"
#include "EcMbxStatistics.h"
#include "EcMemProviderHandOver.h"
#include "EcNotification.h"
#include "EcProcessImage.h"
#include "EcRedDevice.h"
#include "EcSlaveFrame.h"
#include "EcSlaveInfoTypes.h"
#include "EcTimer.h"

class CEcSdoServ;
class CEcBusTopology;
class CEcDistributedClocks;
class CEcEEPRom;
class CEcSlave;
class CEcMbSlave;
class CEcBusSlave;
class CEcFrameStore;

/* device states (16-bit): an EC_T_STATE in the low four bits, the AL-status error flag */
#define DEVICE_STATE_UNKNOWN ((EC_T_WORD)0xFFEF)
#define DEVICE_STATE_MASK    ((EC_T_WORD)0x000F)
#define DEVICE_STATE_ERROR   ((EC_T_WORD)0x0010)

/* logical states of the master state machine; the stable ones are UNKNOWN, INIT, PREOP, SAFEOP and OP */
typedef enum _EC_MASTER_STATE
{
    EC_MASTER_STATE_NONE                   = 0,
    EC_MASTER_STATE_UNKNOWN                = 1,
    EC_MASTER_STATE_WAIT_SLAVE             = 2,
    EC_MASTER_STATE_WAIT_SLAVE_I           = 3,
    EC_MASTER_STATE_INIT                   = 4,
    EC_MASTER_STATE_WAIT_MASTER_I_P_BEFORE = 5,
    EC_MASTER_STATE_WAIT_SLAVE_I_P         = 6,
    EC_MASTER_STATE_WAIT_MASTER_I_P        = 7,
    EC_MASTER_STATE_WAIT_DC_I_P            = 8,
    EC_MASTER_STATE_PREOP                  = 9,
    EC_MASTER_STATE_WAIT_MASTER_P_I_BEFORE = 10,
    EC_MASTER_STATE_WAIT_SLAVE_P_I         = 11,
    EC_MASTER_STATE_WAIT_MASTER_P_I        = 12,
    EC_MASTER_STATE_WAIT_DCM_P_S_BEFORE    = 13,
    EC_MASTER_STATE_WAIT_MASTER_P_S_BEFORE = 14,
    EC_MASTER_STATE_WAIT_SLAVE_P_S         = 15,
    EC_MASTER_STATE_WAIT_MASTER_P_S        = 16,
    EC_MASTER_STATE_WAIT_DCM_P_S           = 17,
    EC_MASTER_STATE_SAFEOP                 = 18,
    EC_MASTER_STATE_WAIT_MASTER_S_I_BEFORE = 19,
    EC_MASTER_STATE_WAIT_SLAVE_S_I         = 20,
    EC_MASTER_STATE_WAIT_MASTER_S_I        = 21,
    EC_MASTER_STATE_WAIT_MASTER_S_P_BEFORE = 22,
    EC_MASTER_STATE_WAIT_SLAVE_S_P         = 23,
    EC_MASTER_STATE_WAIT_MASTER_S_P        = 24,
    EC_MASTER_STATE_WAIT_MASTER_S_O_BEFORE = 25,
    EC_MASTER_STATE_WAIT_SLAVE_S_O         = 26,
    EC_MASTER_STATE_WAIT_MASTER_S_O        = 27,
    EC_MASTER_STATE_OP                     = 28,
    EC_MASTER_STATE_WAIT_MASTER_O_I_BEFORE = 29,
    EC_MASTER_STATE_WAIT_SLAVE_O_I         = 30,
    EC_MASTER_STATE_WAIT_MASTER_O_I        = 31,
    EC_MASTER_STATE_WAIT_MASTER_O_P_BEFORE = 32,
    EC_MASTER_STATE_WAIT_SLAVE_O_P         = 33,
    EC_MASTER_STATE_WAIT_MASTER_O_P        = 34,
    EC_MASTER_STATE_WAIT_MASTER_O_S_BEFORE = 35,
    EC_MASTER_STATE_WAIT_SLAVE_O_S         = 36,
    EC_MASTER_STATE_WAIT_MASTER_O_S        = 37,
    EC_MASTER_STATE_DISABLED               = 38,
    EC_MASTER_STATE_BCppDummy              = 0x7FFFFFFF
} EC_MASTER_STATE;

/* which slaves a handling change of SetSlavesHandling reaches */
typedef enum _EC_T_SLAVE_SELECTION
{
    eSlaveSelectionSingle         = 0, /* the addressed slave */
    eSlaveSelectionTopoFollowers  = 1, /* it and the slaves behind it */
    eSlaveSelectionMasterSyncUnit = 2, /* the slaves of its master sync units */
    eSlaveSelectionBCppDummy      = 0x7FFFFFFF
} EC_T_SLAVE_SELECTION;

/* run-time state of one master sync unit: its datagrams sent this cycle and
 * not yet found valid */
typedef struct _EC_T_MSU_MGMT_DESC
{
    EC_T_MSU_INFO* pMsuInfo;
    EC_T_WORD      wPendingCmdsIn;
    EC_T_WORD      wInvalidCmdsIn;
    EC_T_WORD      wPendingCmdsOut;
    EC_T_WORD      wInvalidCmdsOut;
} EC_T_MSU_MGMT_DESC;

/* mailbox datagrams of the frame being filled, for the duplicate check */
#define EC_NUMOF_DUPLICATE_CHECK 128

/* bits of the master notification mask (dwNotificationMask) */
#define EC_NOTIFYMASK_SLAVE_STATECHANGED           ((EC_T_DWORD)0x00000001)
#define EC_NOTIFYMASK_SLAVES_STATECHANGED          ((EC_T_DWORD)0x00000002)
#define EC_NOTIFYMASK_SLAVE_UNEXPECTED_STATE       ((EC_T_DWORD)0x00000004)
#define EC_NOTIFYMASK_SLAVES_UNEXPECTED_STATE      ((EC_T_DWORD)0x00000008)
#define EC_NOTIFYMASK_SLAVE_PRESENCE               ((EC_T_DWORD)0x00000010)
#define EC_NOTIFYMASK_SLAVES_PRESENCE              ((EC_T_DWORD)0x00000020)
#define EC_NOTIFYMASK_SLAVE_ERROR                  ((EC_T_DWORD)0x00000040)
#define EC_NOTIFYMASK_SLAVES_ERROR                 ((EC_T_DWORD)0x00000080)
#define EC_NOTIFYMASK_NOT_ALL_DEVICES_OP           ((EC_T_DWORD)0x00000100)
#define EC_NOTIFYMASK_CYCCMD_WKC_ERROR             ((EC_T_DWORD)0x00000200)
#define EC_NOTIFYMASK_SB_MISMATCH                  ((EC_T_DWORD)0x00000400)
#define EC_NOTIFYMASK_SB_STATUS                    ((EC_T_DWORD)0x00000800)
#define EC_NOTIFYMASK_STATUS_SLAVE_ERROR           ((EC_T_DWORD)0x00001000)
#define EC_NOTIFYMASK_HC_TOPOCHGDONE               ((EC_T_DWORD)0x00004000)
#define EC_NOTIFYMASK_STATECHANGED                 ((EC_T_DWORD)0x00008000)
#define EC_NOTIFYMASK_COE_INIT_CMD                 ((EC_T_DWORD)0x00010000)
#define EC_NOTIFYMASK_JUNCTION_RED_CHANGE          ((EC_T_DWORD)0x00020000)
#define EC_NOTIFYMASK_ALL_DEVICES_OP               ((EC_T_DWORD)0x00040000)
#define EC_NOTIFYMASK_DC_STATUS                    ((EC_T_DWORD)0x00080000)
#define EC_NOTIFYMASK_DC_SLV_SYNC                  ((EC_T_DWORD)0x00100000)
#define EC_NOTIFYMASK_DCM_SYNC                     ((EC_T_DWORD)0x00200000)
#define EC_NOTIFYMASK_SLAVE_INITCMD_RESPONSE_ERROR ((EC_T_DWORD)0x00400000)
#define EC_NOTIFYMASK_REFCLOCK_PRESENCE            ((EC_T_DWORD)0x00800000)
#define EC_NOTIFYMASK_DCX_SYNC                     ((EC_T_DWORD)0x01000000)
#define EC_NOTIFYMASK_FRAMELOSS_AFTER_SLAVE        ((EC_T_DWORD)0x04000000)
#define EC_NOTIFYMASK_LINK_STATUS                  ((EC_T_DWORD)0x08000000)
#define EC_NOTIFYMASK_S2SMBX_ERROR                 ((EC_T_DWORD)0x10000000)

/* Tests make chosen queueings of acyclic datagrams fail: the hook gets the invoke id and whether the datagram is a
 * mailbox one, and returns the status to refuse it with (0: it is queued as usual). */
typedef EC_T_DWORD (*EC_PF_ACYC_QUEUE_FAULT)(EC_T_DWORD dwInvokeId, EC_T_BOOL bMbxQueue);
EC_T_VOID EcMasterSetQueueFault(EC_PF_ACYC_QUEUE_FAULT pfFault);

class CZentrel
{
public:
    CZentrel(CEcDevice* poEcDevice, EC_T_ENI_MASTER* pEniMaster, MBX_CALLBACK pfMbCallBack,
             NOTIFY_CALLBACK pfNotifyCallback, EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pInitMasterParms,
             EC_T_DWORD dwVersion);
    virtual ~CZentrel();

    CZentrel(const CZentrel&)            = delete;
    CZentrel& operator=(const CZentrel&) = delete;

    /* ---- construction, limits, initialisation and teardown (EcMaster.cpp) ---- */

    /* 0 or a status; on failure DeinitInstance has run */
    /* pKeptFrames: the acyclic frame slots the master before kept (KeepAcycFrames), taken when they fit */
    EC_T_DWORD InitInstance(EC_T_INTFEATUREFIELD_DESC* pFeatures, CEcConfigData* poConfigData,
                            EC_T_KEPT_ACYC_FRAMES* pKeptFrames = EC_NULL);
    /* hands the acyclic frame slots over for the next master (before this one is deleted) */
    EC_T_VOID         KeepAcycFrames(EC_T_KEPT_ACYC_FRAMES* pKept);
    static EC_T_VOID  FreeKeptAcycFrames(EC_T_KEPT_ACYC_FRAMES* pKept);
    EC_T_VOID  DeinitInstance();

    EC_T_VOID CalculateMaxAcycCmdsPerFrame(EC_T_INIT_MASTER_PARMS* pParms);
    EC_T_VOID CalculateMaxAcycBytesPerCycle(EC_T_INIT_MASTER_PARMS* pParms);
    EC_T_VOID CalculateMaxAcycFramesPerCycle(EC_T_INIT_MASTER_PARMS* pParms);
    EC_T_VOID CalculateMaxAcycCmdsPerCycle(EC_T_INIT_MASTER_PARMS* pParms);
    EC_T_VOID CalculateAcycCmdRetry(EC_T_INIT_MASTER_PARMS* pParms);

    /* the link device's memory logger, which books every allocation here */
    EC_T_MEMORY_LOGGER* GetMemLog() const { return (m_poEcDevice == EC_NULL) ? EC_NULL : m_poEcDevice->GetMemLog(); }
    EC_T_LOG_PARMS*     GetLogParms() const;
    EC_T_DWORD          GetMaxAcycFramesQueued() const { return m_dwNumAcycFrames; }

    /* counters of the bus diagnosis object 0x2002; NULL without object dictionary */
    EC_T_DWORD* SDOGetTXFrameCrtPtr();
    EC_T_DWORD* SDOGetRXFrameCrtPtr();
    EC_T_DWORD* SDOGetCycFrameCrtPtr();
    EC_T_DWORD* SDOGetCycDgramCrtPtr();
    EC_T_DWORD* SDOGetAcycFrameCrtPtr();
    EC_T_DWORD* SDOGetAcycDgramCrtPtr();

    /* link-layer values for the object dictionary; nothing happens without it
     * (SDOSetLinkLayerParms then answers 0x9811000E) */
    EC_T_DWORD SDOSetLinkLayerParms(EC_T_LINK_PARMS* pLinkParms);
    EC_T_VOID  SDOSetLinkLayerPolling(EC_T_BOOL bPolling);
    EC_T_VOID  SDOSetLinkLayerAllocSupport(EC_T_BOOL bAllocSupport);
    EC_T_VOID  SDOSetMacAddress(EC_T_BOOL bRedIf, const EC_T_BYTE* pbyMac);
    /* the ENI master's source and destination MAC addresses */
    EC_T_VOID  SDOSetCfgMacAddress();

    /* distributed clocks used by the configuration: kept here and in the object dictionary; 0 */
    EC_T_DWORD SetDcSupportEnabled(EC_T_BOOL bEnabled);
    /* the configuration's checksum into the bus diagnosis object */
    EC_T_VOID  SDOSetConfigCRC32ChkSum(EC_T_DWORD dwCheckSum);
    /* a configured slave entered with its id */
    EC_T_VOID  SDOAddConfiguredSlave(EC_T_DWORD dwSlaveId, CEcSlave* pSlave);
    /* the lowest slave input and output bit offsets and the lowest input and output image byte offsets of the
     * cyclic commands, for the offset compensation */
    EC_T_VOID  SetConfiguratorOffsets(EC_T_DWORD dwMinRecv, EC_T_DWORD dwMinCycOut, EC_T_DWORD dwMinSend,
                                      EC_T_DWORD dwMinCycIn);
    /* the link device's state, called before each send: a change resets what the link carried, goes to the
     * bus topology and is notified; 0 with the link up, else 0x9811002D */
    EC_T_DWORD RefreshLinkStatus();
    /* the redundancy object of the object dictionary; it comes with the dictionary, so this keeps nothing yet */
    EC_T_VOID  RedUpdateOd();
    /* a slave's AL status and status code into its slave object */
    EC_T_VOID  SDOSetSlaveError(EC_T_DWORD dwSlaveIdx, EC_T_DWORD dwALStatus, EC_T_DWORD dwStatusCode);
    /* the clocks' run is busy: state summary bit */
    EC_T_VOID  SDOEntrySet_SetDCBusy(EC_T_BOOL bBusy);
    /* a controller reset needs three acyclic frames in a row: 0x98110001 (logged) with fewer frames per cycle */
    EC_T_DWORD CheckSlaveResetFrames();
    /* the EEPROM accessor's preparation of a controller reset, or CheckSlaveResetFrames' refusal */
    EC_T_DWORD PrepareSlaveReset(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_DWORD dwTimeout);
    /* the ENI's master sync unit wMsuId into the caller's record, or with 0xFFFF every unit into consecutive
     * records: at most dwMaxInfos of them (the room of pMsuInfo), 0x98110005 with nothing written when they do
     * not fit; 0x9811000C when there is no such unit */
    EC_T_DWORD GetMasterSyncUnitInfo(EC_T_WORD wMsuId, EC_T_MSU_INFO* pMsuInfo, EC_T_DWORD dwMaxInfos);

    /* ---- EtherCAT over UDP (EcMasterIpUdp.cpp) ---- */

    /* the IPv4 and UDP headers behind the EtherType, for an EtherCAT payload
     * (frame header included) of wEcatPayloadLen bytes, with the IP checksum */
    static EC_T_VOID CreateIpUdpHeader(EC_T_BYTE* pbyFrame, EC_T_WORD wEcatPayloadLen);
    /* zeroes the checksum field, computes the ones' complement header checksum and stores it */
    static EC_T_VOID SetIpHeaderCheckSum(TEC_IP_HEADER* pIpHdr);

    /* ---- feature field (EcMasterFeature.cpp) ---- */

    /* a new feature field with the defaults of a new instance, its three strings
     * owned by it; NULL when memory runs out (nothing stays allocated) */
    static EC_T_INTFEATUREFIELD_DESC* CreateFeatureField(EC_T_DWORD dwSupportedFeatures, EC_T_MEMORY_LOGGER* pMLog);
    /* frees the three strings and the record; NULL is accepted */
    static EC_T_VOID FreeFeatureField(EC_T_INTFEATUREFIELD_DESC* pFeatures, EC_T_MEMORY_LOGGER* pMLog);
    EC_T_DWORD                 SetFeatureField(EC_T_INTFEATUREFIELD_DESC* pFeatures);
    EC_T_INTFEATUREFIELD_DESC* GetFeatureField();
    EC_T_DWORD                 SetDefaultTimeouts(EC_T_MASTERDEFAULTTIMEOUTS_DESC* pDefaultTimeoutsDesc);

    /* ---- bus topology, clocks and hot connect: forwarders (EcMasterBusTopology.cpp) ---- */

    /* the topology's start operations; the scan and both topology-change forms first mark the scan result
     * busy, all but the scan take the feature field's dwSBTimeout as time limit */
    EC_T_DWORD StartBTBusScan(EC_T_DWORD dwTimeout);
    EC_T_DWORD StartBTTopologyChange();
    EC_T_DWORD StartBTAcceptTopologyChange();
    EC_T_DWORD StartBTDlStatusInt();
    EC_T_DWORD StartBTAlStatusRefresh();
    /* 0x98110008 while the topology answers 0x98110007 or 0x98110008, else its result, remembered as the
     * scan result when it is an error or the remembered one is still busy */
    EC_T_DWORD WaitForBTStateMachine();
    /* the topology's result, or dwResult when that is 0x98110008, remembered as WaitForBTStateMachine does */
    EC_T_DWORD ReleaseBTStateMachine(EC_T_DWORD dwResult);
    /* dwResult, remembered as the scan result when it is an error or the remembered one is still busy */
    EC_T_DWORD StoreScanBusResult(EC_T_DWORD dwResult);
    EC_T_DWORD CancelBTStateMachine();
    EC_T_DWORD SBCreateCfgTopology();
    EC_T_DWORD SBDeleteCfgTopology();
    /* free station-address range slots: 5 with a topology, else 0 */
    EC_T_DWORD SBFreeRanges() const;
    /* the topology's bus-slave list lock, NULL without a topology */
    EC_T_VOID* BusSlaveListLock() const;
    EC_T_VOID  SBSetFreeRange(EC_T_DWORD dwIdx, EC_T_WORD wBegin, EC_T_WORD wEnd);
    EC_T_VOID  SetSBVerificationEnable(EC_T_BOOL bEnable);
    /* hot connect: the closed-port and ports-to-change lists for the slaves of the bus, the command list
     * the group shares refer to, and the recalculation of the expected working counters */
    EC_T_DWORD CreatePortList();
    EC_T_VOID  CreateCycCmdHC(EC_T_DWORD dwNumCmds);
    EC_T_VOID  AddCycCmdHC(EcCycCmdConfigDesc* pCmd);
    EC_T_DWORD RecalculateHCWKC(EC_T_BOOL bAuto);
    /* bus slaves found by the last scan */
    EC_T_DWORD GetScanBusSlaveCount() const;
    /* hot-connect mode (0x9811000B for an unknown mode) and detection time-out (0x9811000B for NULL; 0) */
    EC_T_DWORD           SetHCMode(EC_T_EHOTCONNECTMODE oHCMode);
    EC_T_EHOTCONNECTMODE GetHCMode() const { return m_oHotConnect.m_oHCMode; }
    EC_T_DWORD           HCConfigureTimeouts(const EC_T_HC_CONFIGURETIMEOUTS_DESC* pDesc);
    /* the hot-connect runs: start, poll (0x98110008 while it works) and give back with its result */
    EC_T_DWORD StartHCManualContinue();
    EC_T_DWORD StartHCTopologyChange();
    EC_T_DWORD WaitForHCStateMachine();
    EC_T_DWORD ReleaseHCStateMachine(EC_T_DWORD dwResult);

    /* scan objects of the object dictionary: the slave counts, the slave info objects (cleared before a scan,
     * refilled from it) and the connected-slave objects */
    EC_T_VOID SDOClearSlaves(EC_T_DWORD dwCount);
    EC_T_VOID SDOSetSlaveAmount(EC_T_DWORD dwSlavesFound, EC_T_DWORD dwDCSlavesFound);
    EC_T_VOID SDOAddSlave(EC_T_DWORD dwSDOSlaveIdx, EC_T_DWORD dwVendorId, EC_T_DWORD dwProdCode,
                          EC_T_DWORD dwRevisionNo, EC_T_DWORD dwSerialNo, EC_T_WORD wMbxSupportedProtocols,
                          EC_T_WORD wAutoIncAddr, EC_T_WORD wFixedAddr, EC_T_WORD wAliasAddr, EC_T_WORD wPortState,
                          EC_T_BOOL bDCSupport, EC_T_BOOL bDC64Support, EC_T_DWORD dwSbErrorCode,
                          EC_T_BYTE byFmmuEntitites, EC_T_BYTE bySyncManEntities, EC_T_BYTE byRAMSizeKb,
                          EC_T_BYTE byPortDescriptor, EC_T_BYTE byESCType, CEcSlave* pCfgSlave);
    EC_T_VOID SDOAddConnectedSlave(CEcBusSlave* pCfgBusSlave);

    /* ---- acyclic queue and frame retries (EcMasterAcyc.cpp) ---- */

    /* one register datagram; pData may be NULL (zeros are sent), pContext too */
    EC_T_DWORD QueueRegisterCmdReq(ECAT_SLAVECMD_CONTEXT* pContext, EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd,
                                   EC_T_WORD wAdp, EC_T_WORD wAdo, EC_T_WORD wLen, const EC_T_VOID* pData,
                                   EC_T_BOOL bIgnoreFrameInAcycLimits = EC_FALSE);
    /* one mailbox datagram of wLen bytes: the mailbox header, at most one
     * protocol header (EoE, CoE with SDO, FoE, SoE, AoE with command header,
     * the first one given) and the payload; every header may be NULL */
    EC_T_DWORD QueueMbxCmdReq(ECAT_SLAVECMD_CONTEXT* pContext, EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd, EC_T_WORD wAdp,
                              EC_T_WORD wAdo, EC_T_WORD wLen, const EC_T_VOID* pData, EC_T_WORD wWkc,
                              const ETHERCAT_MBOX_HEADER* pMbx, const ETHERCAT_ETHERNET_HEADER* pEoe,
                              const ETHERCAT_CANOPEN_HEADER* pCoe, const EC_SDO_HDR* pSdo, const EC_FOE_HDR* pFoe,
                              const EC_SOE_HDR* pSoe, const EC_AOE_HDR* pAoe, const EC_AOE_CMD_HDR* pAoeCmd);
    /* closes the current frame and queues it for sending; wRetry 0 takes the
     * configured retries, 0xFFFF makes its loss silent */
    EC_T_DWORD EcatFlushCurrPendingSlaveFrameStamp(EC_PF_TIMESTAMP pfnTimeStamp, EC_T_PVOID pvTimeStampCtxt,
                                                   EC_T_DWORD* pdwTimeStamp, EC_T_WORD wTimestampOffset,
                                                   EC_T_WORD wTimestampSize, EC_T_DWORD dwRepeatCnt,
                                                   EC_T_WORD wRetry, EC_T_BOOL bDontSendOnRed);
    EC_T_DWORD EcatFlushCurrPendingSlaveFrame()
    {
        return EcatFlushCurrPendingSlaveFrameStamp(EC_NULL, EC_NULL, EC_NULL, 0, 0, 0, 0, EC_FALSE);
    }
    /* closes the current frame unless it takes dwNumCmds more datagrams of dwMinSpace bytes in all (their
     * headers included) */
    EC_T_DWORD PrepareFreeFrameSpace(EC_T_DWORD dwMinSpace, EC_T_DWORD dwNumCmds = 1);
    EC_T_DWORD SendAcycFrames(EC_T_DWORD* pdwNumSendFrames);
    EC_T_VOID  ProcessLostSlaveFrame(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc);
    EC_T_VOID  CancelAcycFrame(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc, EC_T_DWORD dwResult);
    EC_T_VOID  CancelMbxCmds(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc, EC_T_DWORD dwResult);
    /* frame supervision of the master timer: every lost frame, then every
     * pending frame whose reply timer has elapsed, oldest first, goes to
     * ProcessLostSlaveFrame */
    EC_T_VOID  SuperviseAcycFrames();
    EC_T_DWORD StartTransferRawCmd(ECAT_SLAVECMD_CONTEXT* pContext, EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wAdo,
                                   EC_T_WORD wLen, EC_T_VOID* pData);
    EC_T_DWORD FinishTransferRawCmd();
    /* TRUE while either line can send */
    EC_T_BOOL  IsSendEnabled() const
    {
        return ((m_poEcDevice != EC_NULL) && (m_poEcDevice->IsSendEnabledOnMain() || m_poEcDevice->IsSendEnabledOnRed()))
                   ? EC_TRUE
                   : EC_FALSE;
    }

    /* ---- frame reception and reply routing (EcMasterRecv.cpp) ---- */

    /* TRUE when the frame's source address is this master's */
    EC_T_BOOL            IsOwnFrame(const EC_T_LINK_FRAMEDESC* pLinkFrameDesc) const
    {
        /* bytes 0 to 2 carry the retry mark and the bit the slaves set: bytes 3 to 5 are compared */
        if ((pLinkFrameDesc->pbyFrame == EC_NULL) || (m_poEcDevice == EC_NULL) ||
            (pLinkFrameDesc->dwSize < EC_FRAME_SRC_MAC_OFFSET + ETHERNET_ADDRESS_LEN)) {
            return EC_FALSE;
        }
        const ETHERNET_ADDRESS& oOwn = m_poEcDevice->GetMacAddress();
        const EC_T_BYTE* pbySrc      = &pLinkFrameDesc->pbyFrame[EC_FRAME_SRC_MAC_OFFSET];
        return ((pbySrc[3] == oOwn.b[3]) && (pbySrc[4] == oOwn.b[4]) && (pbySrc[5] == oOwn.b[5])) ? EC_TRUE : EC_FALSE;
    }
    EC_T_BOOL            FilterForeignCommunication(EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
    {
        const EC_T_BOOL bForeign = IsOwnFrame(pLinkFrameDesc) ? EC_FALSE : EC_TRUE;
        if (bForeign) {
            NotifyFrameResponseError(0, 0, EC_FALSE, eRspErr_FOREIGN_SRC_MAC, 0, 0);
        }
        return bForeign;
    }
    /* TRUE for an index of the acyclic frames */
    EC_T_BOOL            IsAcycFrameIdx(EC_T_BYTE byIdx) const
    {
        return ((m_dwNumAcycFrames != 0) && (byIdx >= m_byMinAcycCmdIdx) &&
                ((EC_T_DWORD)byIdx < (EC_T_DWORD)m_byMinAcycCmdIdx + m_dwNumAcycFrames))
                   ? EC_TRUE
                   : EC_FALSE;
    }
    /* the frame size up to and with the first datagram's header and working counter */
    EC_T_DWORD           MinEcatFrameSize() const
    {
        return (EC_T_DWORD)m_wEtherCAT_HeaderOffsetRecv + ETYPE_88A4_HEADER_LEN + ETYPE_EC_OVERHEAD;
    }
    /* On the plain path: TRUE (and counted received for its entry) for an EtherCAT frame of this master whose
     * first datagram is whole and whose index is a cyclic frame of the last cycle sent. Such a frame
     * passes every check of the link device and the index check; its processing bounds its own walk.
     * Any other frame is left to those checks, which report it. */
    EC_T_BOOL            AcceptPlainCycFrame(const EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_DWORD* pdwEntry,
                                             EC_T_BYTE* pbyFrameNum)
    {
        if (!EcFrameIsEcat(pLinkFrameDesc->pbyFrame, pLinkFrameDesc->dwSize, m_wEtherCAT_HeaderOffsetRecv) ||
            (pLinkFrameDesc->dwSize < MinEcatFrameSize()) || !IsOwnFrame(pLinkFrameDesc)) {
            return EC_FALSE;
        }
        const EC_T_BYTE byIdx = pLinkFrameDesc->pbyFrame[(EC_T_DWORD)m_wEtherCAT_HeaderOffsetRecv + ETYPE_88A4_HEADER_LEN + 1];
        if (IsAcycFrameIdx(byIdx) || !AcceptCycFrame(byIdx)) {
            return EC_FALSE;
        }
        *pdwEntry    = m_aoCycIdx[byIdx].byEntry;
        *pbyFrameNum = m_aoCycIdx[byIdx].byFrame;
        return EC_TRUE;
    }
    /* the index check of a frame whose datagram chain the link device has checked */
    EC_T_LINK_FRAMEDESC* ValidateEcatFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
    {
        /* only the index byte of the first datagram is read here (the size is checked for it) */
        if ((pLinkFrameDesc->pbyFrame == EC_NULL) || (pLinkFrameDesc->dwSize < MinEcatFrameSize())) {
            m_dwMalformedFrames++;
            return EC_NULL;
        }
        EC_T_BYTE byIdx = pLinkFrameDesc->pbyFrame[(EC_T_DWORD)m_wEtherCAT_HeaderOffsetRecv + ETYPE_88A4_HEADER_LEN + 1];
        if (IsAcycFrameIdx(byIdx)) {
            return pLinkFrameDesc;
        }
        if (m_aoCycIdx[byIdx].bCyclic) {
            if (AcceptCycFrame(byIdx)) {
                return pLinkFrameDesc;
            }
            NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_UNEXPECTED, 0, byIdx);
            return EC_NULL;
        }
        NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_WRONG_IDX, 0, byIdx);
        return EC_NULL;
    }
    EC_T_BOOL            ShallStoreEcatFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_DWORD dwCycEntryIdx);
    /* a cyclic frame: its processing bounds the walk itself (so do the redundancy handling's walks, datagram
     * by datagram, and a frame it puts in place of this one is judged by its own index again) */
    EC_T_BOOL            IsSelfBoundedCycFrame(const EC_T_LINK_FRAMEDESC* pLinkFrameDesc) const
    {
        EC_T_DWORD dwEntry = 0;
        return CycFrameEntry(pLinkFrameDesc->pbyFrame, pLinkFrameDesc->dwSize, &dwEntry);
    }
    EC_T_DWORD           StoreEcatFrame(EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize);
    EC_T_DWORD           ProcessEcatFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL* pbMoreFramesExpected);
    /* a received cyclic frame of entry dwEntry: processed, and the entry completed with its last frame */
    EC_T_DWORD           ProcessReceivedCycFrame(EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize, EC_T_DWORD dwEntry, EC_T_BYTE byFrame,
                                                 EC_T_BOOL* pbMoreFramesExpected);
    EC_T_DWORD           ProcessAcycFrame(EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize);
    EC_T_VOID            ProcessCmdResult(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd,
                                          ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    /* ---- slave registry and slave state handling (EcMasterSlaves.cpp) ---- */

    /* a new initialised slave (a CEcMbSlave for a mailbox slave), booked but not yet entered; NULL on failure */
    CEcSlave*  CreateSlave(EC_T_ENI_SLAVE* pEniSlave);
    /* enters the slave with the next id; 0x9811000A when the arrays are full */
    EC_T_DWORD AddSlaveToList(CEcSlave* pSlave);
    /* takes the slave out of both arrays, later slaves move down and take their new index as id */
    EC_T_VOID  RemoveSlaveFromList(CEcSlave* pSlave);
    /* the first configured slave with that current station address, or NULL */
    CEcSlave*  GetSlaveByAddr(EC_T_WORD wFixedAddr) const;
    /* the first configured slave whose ENI station address matches, or NULL */
    CEcSlave*  GetSlaveByCfgFixedAddr(EC_T_WORD wFixedAddr) const;
    /* the first present configured slave with that current auto-increment address, or NULL */
    CEcSlave*  GetSlaveByAutoIncAddr(EC_T_WORD wAutoIncAddr) const;
    /* the first configured slave with that configured (ENI) auto-increment address, or NULL */
    CEcSlave*  GetSlaveByCfgAutoIncAddr(EC_T_WORD wAutoIncAddr) const;
    /* the first configured slave with a configured identification of that (non-zero) value, or NULL */
    CEcSlave*  GetSlaveByIdentification(EC_T_WORD wValue) const;
    /* the bus slave of a slave id (configured, or N + bus index for one the configuration lacks), or NULL */
    CEcBusSlave* GetBusSlaveBySlaveId(EC_T_DWORD dwSlaveId) const;
    /* EcMasterSlaveInfo.cpp: the bus slave at a station or auto-increment address (NULL: none), with the
     * topology's list lock held */
    CEcBusSlave* FindBusSlave(EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress) const;
    /* the slave id of a station address: 0x10000 for 0, 0xFFFFFFFF when unknown */
    EC_T_DWORD GetSlaveIdByFixedAddress(EC_T_WORD wFixedAddr) const;
    /* requests the state unless the slave's hot-connect group is handled by hand; an extended slave no further
     * than its highest state */
    EC_T_VOID  RequestSlaveSmState(CEcSlave* pCfgSlave, EC_T_WORD wRequestedDeviceState);
    /* how far a slave, the slaves behind it or the slaves of its master sync units may go; 0, 0x9811000C or
     * 0x9811000B */
    EC_T_DWORD SetSlavesHandling(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_SLAVE_SELECTION eSlaveSelection,
                                 EC_T_BOOL bIgnoreAbsence, EC_T_STATE eMaxState);
    /* resets the slave's state machine; 0, 0x9811000E before the configuration is applied, 0x9811000C */
    EC_T_DWORD ResetSlaveById(EC_T_DWORD dwSlaveId);

    /* ---- master state machine and the master timer (EcMasterStateMachine.cpp) ---- */

    /* starts a change towards the device state (an EC_T_STATE) */
    EC_T_VOID  RequestMasterSmState(EC_T_WORD wReqMasterDeviceState);
    /* cancels the running change */
    EC_T_VOID  CancelMasterStateMachine();
    /* back to the construction state: slaves reset, UNKNOWN, nothing requested */
    EC_T_VOID  ResetMasterStateMachine();
    /* ends a change at a device state with a result */
    EC_T_VOID  StabilizeMasterStateMachine(EC_T_DWORD dwResult, EC_T_WORD wDeviceState);
    /* one step; called by OnMasterTimer only */
    EC_T_VOID  MasterStateMachine();
    /* one master-timer step: the state machines, the slave timers, frame supervision, topology, clocks, hot
     * connect, statistics; 0 */
    EC_T_DWORD OnMasterTimer();
    /* "MASTER_STATE_..." text of a logical state, "MASTER_STATE_UNKNOWN" above 38 */
    static const EC_T_CHAR* GetMasterStateName(EC_MASTER_STATE eState);
    /* cyclic WKC error notifications stay suppressed while any holder (the master's change, a slave's
     * transition) holds its one count: *pbHeld tells whether that holder holds it, so a holder's take and
     * release stay balanced however often either is called */
    EC_T_VOID  HoldCycCmdWkcErrorMask(EC_T_BOOL* pbHeld);
    EC_T_VOID  ReleaseCycCmdWkcErrorMask(EC_T_BOOL* pbHeld);

    /* ---- master init-command replies (EcMasterInitCmd.cpp) ---- */

    /* a reply (or the failure of its frame) of a master init command, invoke ids 0x40000 to 0x4FFFF */
    EC_T_VOID ProcessMasterInitCmd(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);
    /* the trace line of a slave's register init command */
    EC_T_VOID LogInitCmd(const EcInitCmdDesc* pInitCmd, EC_T_WORD wTransition);

    /* ---- mailbox routing (EcMasterMailbox.cpp) ---- */

    /* a transfer's command to its target: a configured slave's mailbox, or 0x10000 the master's own object
     * dictionary; 0 or a status (0x9811000B for any other id, an empty slave entry, or a slave-to-slave
     * command for the master) */
    EC_T_DWORD SendMailboxCmd(EC_T_DWORD nSlave, PEcMailboxCmd pCmd);
    /* a command for the master's object dictionary, answered on the caller's thread; its result */
    EC_T_DWORD MasterLocalMailboxCmd(PEcMailboxCmd pCmd);
    /* one mailbox of a protocol without transfer objects (EoE) in the mailbox statistics */
    EC_T_VOID  CountMbxTransfer(EC_T_MBX_STATISTICS_ENTRY eEntry, EC_T_BOOL bRead, EC_T_DWORD dwBytes);
    /* every completed mailbox command: counted (requests to the master are not) and handed to the interface's
     * mailbox callback, whose result is returned (0 without one) */
    EC_T_DWORD MailboxResponse(PEcMailboxCmd pCmd, EC_T_BYTE* pbyMbxData, EC_T_DWORD dwMbxDataLength,
                               EC_T_DWORD dwMbxResult);
    /* segmented FoE transfers of the transfer's slave: the slave's result, or a routing status */
    EC_T_DWORD FoeSegmentedUploadStart(EC_T_MBXTFERP* pMbxTferPriv, const EC_T_CHAR* szDstFileName,
                                       EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword);
    EC_T_DWORD FoeSegmentedDownloadStart(EC_T_MBXTFERP* pMbxTferPriv, const EC_T_CHAR* szDstFileName,
                                         EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword);
    EC_T_DWORD FoeSegmentedUploadContinue(EC_T_MBXTFERP* pMbxTferPriv);
    EC_T_DWORD FoeSegmentedDownloadContinue(EC_T_MBXTFERP* pMbxTferPriv);
    /* a mailbox slave takes (or gives back) bit slaveAddressMBoxState of the logical mailbox-state area;
     * EC_FALSE when refused (bit outside the area, taken, or not held) */
    EC_T_BOOL  RegisterLogicalStateMBoxPolling(CEcMbSlave* pSlave, EC_T_WORD slaveAddressMBoxState,
                                               EC_T_BOOL bUnregister);
    EC_T_DWORD GetVoeMbxTferObjBySlaveId(EC_T_DWORD dwSlaveID, EC_T_MBXTFERP** ppvVoeMbxTferObj);
    EC_T_DWORD GetSlaveNetId(EC_T_DWORD dwSlaveId, EC_T_AOE_NETID* poAoeNetId);
    /* the reply to a raw mailbox upload for the master, written over the request in pbyMbx whose object of
     * dwObjLen bytes lies from byte 16 on (or the abort of dwStatus); the reply's length */
    static EC_T_DWORD RawSdoUploadResponse(EC_T_BYTE* pbyMbx, EC_T_DWORD dwStatus, EC_T_DWORD dwObjLen,
                                           EC_T_DWORD dwReqLen);

    /* the interface's report commands for CoE emergencies, SoE emergencies and SoE notifications; NULL
     * withdraws one (such messages are then dropped) */
    EC_T_VOID SetCoeEmergencyMbxCmd(PEcMailboxCmd pCmd) { m_pEcMbxCoeEmergencyCmd = pCmd; }
    EC_T_VOID SetSoeEmergencyMbxCmd(PEcMailboxCmd pCmd) { m_pEcMbxSoeEmergencyCmd = pCmd; }
    EC_T_VOID SetSoeNotificationMbxCmd(PEcMailboxCmd pCmd) { m_pEcMbxSoeNotificationCmd = pCmd; }

    /* ---- statistics of the master timer (EcMasterStatistics.cpp) ---- */

    /* queues the error-counter read of one bus slave; TRUE when every bus slave has been read once */
    EC_T_BOOL ReadSlaveStatisticsSliced();
    /* closes one second of the mailbox and bus-load statistics */
    EC_T_VOID MasterInfoSecondComplete();
    /* bit 8p+k clears value k of mailbox statistics entry p (read count total and last, read bytes total and
     * last, write count total and last, write bytes total and last) */
    EC_T_VOID ClearMailboxStatisticsCounters(EC_T_UINT64 qwClear);
    /* the error-counter collection period in ms (0: none) and one collection now; 0 */
    EC_T_DWORD SetSlaveStatisticsPeriod(EC_T_DWORD dwPeriod);
    /* clears the error counters of one bus slave by slave id, or of every one (0xFFFFFFFF), in the master and
     * in the ESCs; the queue's status or 0x9811000C */
    EC_T_DWORD ClearSlaveStatistics(EC_T_DWORD dwSlaveId);

    /* ---- slave information (EcMasterSlaveInfo.cpp) ----
     * Requests of API threads: the bus slaves are looked up under the topology's list lock. Scan requests
     * answer 0x98110007 before the first scan; they, the combined and bus-slave records and the port state
     * answer 0x98110008 while a scan runs or the bus slaves' links are being rebuilt, over several cycles. */

    /* the scan result of the bus slave at an auto-increment address; 0 or 0x9811000C */
    EC_T_DWORD SbGetSlaveInfo(EC_T_WORD wAutoIncAddr, EC_T_SB_SLAVEINFO_DESC* pInfo);
    /* an EEPROM value as the scan read it, or as the configuration has it */
    EC_T_DWORD SbGetSlaveInfoEep(const EC_T_SB_SLAVEINFO_EEP_REQ_DESC* pReq, EC_T_SB_SLAVEINFO_EEP_RES_DESC* pRes);
    /* one information item: the bus slave's own, else its configured slave's; dwInfoLength in: the room, out:
     * the bytes written; 0x98110005 when the room is too small */
    EC_T_DWORD SbGetSlaveInfoEx(const EC_T_SB_SLAVEINFO_REQ_DESC* pReq, EC_T_SB_SLAVEINFO_RES_DESC* pRes);
    /* the combined record of a slave by station or auto-increment address: scan data and configuration */
    EC_T_DWORD GetAllSlaveInfo(EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress, EC_T_GET_SLAVE_INFO* pInfo);
    /* the configured slave by configured station address or ENI auto-increment address */
    EC_T_DWORD GetCfgSlaveInfo(EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress, EC_T_CFG_SLAVE_INFO* pInfo);
    /* the bus slave's record with its neighbours' ids */
    EC_T_DWORD GetBusSlaveInfo(EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress, EC_T_BUS_SLAVE_INFO* pInfo);
    /* the bus slave's port state; a configured slave not on the bus has port state 0 */
    EC_T_DWORD GetPortState(EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress, EC_T_WORD* pwPortState);

    /* ---- configuration generated from a bus scan (EcConfigGen.cpp, EcConfigGenSlave.cpp) ---- */

    /* the whole configuration up to eHighest (PREOP or OP) from the scanned bus slaves from pFirst on, or with
     * bExtend only the slave records of the bus slaves not configured yet (PREOP only); 0 or the first failure */
    EC_T_DWORD ConfigGenerate(CEcConfigData* poCfg, CEcBusSlave* pFirst, EC_T_STATE eHighest, EC_T_BOOL bExtend);
    EC_T_DWORD ConfigGenerateMaster(CEcConfigData* poCfg, CEcBusSlave* pFirst);
    EC_T_DWORD ConfigGenerateEniSlave(CEcConfigData* poCfg, CEcBusSlave* pFirst, EC_T_STATE eHighest);
    EC_T_DWORD ConfigGenerateCyclic(CEcConfigData* poCfg, EC_T_STATE eHighest);
    EC_T_DWORD ConfigGenerateProcessImage(CEcConfigData* poCfg, CEcBusSlave* pFirst, EC_T_STATE eHighest);
    /* the configured-slave and mailbox-slave arrays, their counts and capacity exchanged with the caller's (a
     * configuration extension's); the caller gets the previous ones to free. Slaves beyond the previous count
     * join the object dictionary */
    EC_T_VOID  ConfigExtendApply(CEcSlave*** pppSlaves, EC_T_WORD* pwSlaveCnt, CEcMbSlave*** pppMbSlaves,
                                 EC_T_WORD* pwMbSlaveCnt, EC_T_WORD* pwMaxSlaves);

    /* ---- notifications (EcMasterNotify.cpp) ---- */

    EC_T_DWORD                 Notify(EC_T_DWORD dwNotificationCode, EC_T_DWORD dwClientId,
                                      EC_T_NOTIFICATION_DATA* pNotificationData, EC_T_DWORD dwNotificationSize);
    EC_T_NOTIFICATION_INTDESC* AllocNotification();
    EC_T_DWORD                 NotifyAndFree(EC_T_DWORD dwNotificationCode, EC_T_NOTIFICATION_INTDESC* pNotification,
                                             EC_T_DWORD dwNotificationSize);
    EC_T_VOID NotifyStateChanged(EC_T_STATE eOldState, EC_T_STATE eNewState);
    EC_T_VOID NotifyFrameResponseError(EC_T_CHAR chErrorInfo0, EC_T_CHAR chErrorInfo1, EC_T_BOOL bIsCyclicFrame,
                                       EC_T_FRAME_RSPERR_TYPE eErrorType, EC_T_BYTE byEcCmdHeaderIdxSet,
                                       EC_T_BYTE byEcCmdHeaderIdxAct);
    EC_T_VOID NotifyLinkStatus(EC_T_LINKSTATUS eLinkStatus);
    EC_T_VOID NotifyAllDevicesOperational(EC_T_BOOL bAllOperational);
    EC_T_VOID NotifyStatusSlaveError();
    EC_T_VOID NotifyDcStatus(EC_T_DWORD dwStatus);
    EC_T_VOID NotifyTopologyChangeDone(EC_T_DWORD dwStatus);
    EC_T_VOID NotifyScanBusStatus(EC_T_DWORD dwResultCode, EC_T_DWORD dwSlaveCount);
    EC_T_VOID NotifySlavePresence(EC_T_WORD wStationAddress, EC_T_BOOL bPresent);
    EC_T_VOID NotifyRawCmdDone(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd, ETYPE_EC_CMD_HEADER* pEcCmdHeader);
    EC_T_VOID NotifySlaveRegisterTransfer(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd,
                                          ETYPE_EC_CMD_HEADER* pEcCmdHeader);
    /* slave state (EcMasterNotifySlave.cpp); an unknown slave id raises nothing */
    EC_T_VOID NotifySlaveStateChanged(EC_T_DWORD dwSlaveId);
    EC_T_VOID NotifySlaveUnexpectedState(EC_T_DWORD dwSlaveId, EC_T_WORD wExpState);
    EC_T_VOID NotifySlaveError(CEcSlave* pSlave, EC_T_WORD wAlStatus, EC_T_WORD wAlStatusCode);
    /* init commands and mailbox transfers (EcMasterNotifySlave.cpp) */
    EC_T_VOID NotifySlaveInitCmdResponseError(CEcSlave* pSlave, EC_T_WORD wTransition, EC_T_INITCMD_ERR_TYPE eErrorType,
                                              const EC_T_CHAR* szComment, EC_T_DWORD dwCommentLen, EC_T_DWORD dwErrorCode);
    /* an SoE init command's write answered with an error (EC_NOTIFY_SOE_WRITE_ERROR) */
    EC_T_VOID NotifySlaveSoeWriteError(CEcSlave* pSlave, EC_T_WORD wTransition, const EC_T_CHAR* szComment,
                                       EC_T_DWORD dwCommentLen);
    /* a master init command of the transition (invoke id's low 16 bits) that failed; the slave part stays 0 */
    EC_T_VOID NotifyMasterInitCmdResponseError(EC_T_WORD wTransition, EC_T_INITCMD_ERR_TYPE eErrorType,
                                               const EcInitCmdDesc* pInitCmd);
    /* a master init command's reply with a working counter other than wWkcSet */
    EC_T_VOID NotifyMasterInitCmdWkcError(const ETYPE_EC_CMD_HEADER* pEcCmdHeader, EC_T_WORD wWkcSet);
    EC_T_VOID NotifySlaveCoEInitCmd(CEcSlave* pSlave, EC_T_WORD wTransition, const EcMailboxCmdDesc* pCoeInitCmd,
                                    EC_T_DWORD dwResult, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen);
    /* a mailbox init command without an answer in its time: the short text of its transitions and its comment */
    EC_T_VOID NotifySlaveMbxInitCmdTimeout(CEcSlave* pSlave, const EcMailboxCmdDesc* pMbxInitCmd);
    /* the slave's SDO abort of a CoE init command, with the abort converted to a master code */
    EC_T_VOID NotifySlaveCoeSdoAbort(CEcSlave* pSlave, EC_T_DWORD dwErrorCode, EC_T_WORD wObjIndex, EC_T_BYTE bySubIndex);
    EC_T_VOID NotifyProcessS2SMbxError(CEcSlave* pSlave, EC_T_DWORD dwErrorCode, EC_T_WORD wTargetFixedAddress);
    EC_T_VOID NotifyMbxTferProgress(const EC_T_MBXTFER* pMbxTfer);
    EC_T_VOID NotifyMbxRcv(const EC_T_MBXTFER* pMbxTfer);
    /* bus, clocks and the interface's operations (EcMasterNotifyBus.cpp) */
    EC_T_VOID NotifyFramelossAfterSlave(CEcBusSlave* pBusSlave, EC_T_WORD wPort);
    EC_T_VOID NotifyJunctionRedChange(CEcBusSlave* pBusSlave, EC_T_WORD wPort, EC_T_BOOL bLineBreak);
    EC_T_VOID NotifyScanBusMismatch(CEcBusSlave* poBusSlave, CEcBusSlave* poBusSlavePrev, EC_T_WORD wPortPrev,
                                    CEcSlave* poCfgSlave);
    EC_T_VOID NotifyScanBusDuplicateHcNode(CEcBusSlave* poBusSlave, CEcBusSlave* poBusSlavePrev, EC_T_WORD wPortPrev,
                                           CEcSlave* poCfgSlave);
    EC_T_VOID NotifyRefClockPresence(CEcBusSlave* pBusSlave);
    EC_T_VOID NotifyDcSlvStatus(EC_T_BOOL bInSync, EC_T_BOOL bNegative, EC_T_DWORD dwDeviation, CEcBusSlave* pBusSlave);
    EC_T_VOID NotifyDcmSync(EC_T_BOOL bInSync, EC_T_INT nCtlErrorNsecCur, EC_T_INT nCtlErrorNsecAvg,
                            EC_T_INT nCtlErrorNsecMax);
    EC_T_VOID NotifyDcxSync(const EC_T_DCX_SYNC_NTFY_DESC* pDcxSyncNtfyDesc);
    EC_T_VOID NotifyEEPRomOperation(EC_T_DWORD dwResult, const EC_T_EEPROM_OPERATION_DESC* pOperation);
    EC_T_VOID NotifyPortOperation(EC_T_DWORD dwResult, const EC_T_PORT_OPERATION_DESC* pOperation);
    EC_T_VOID NotifySlaveIdentification(EC_T_DWORD dwClientId, EC_T_DWORD dwTferId, EC_T_DWORD dwResult,
                                        CEcBusSlave* pBusSlave);
    /* collective records: sent when they hold entries and their mask bit is set */
    EC_T_VOID NotifySlavesStateChanged();
    EC_T_VOID NotifySlavesPresence();
    EC_T_VOID NotifySlavesUnexpectedState();
    EC_T_VOID NotifySlavesError();

    /* ---- members ---- */

    CEcSdoServ*                 m_pSDOService;
    EC_T_DWORD                  m_dwCfgSlaveOnTimerIdx;
    EC_T_DWORD                  m_dwMsecCounter; /* advanced by the master timer job, read by API threads' timers */
    CEcBusTopology*             m_pBusTopology;
    CEcDistributedClocks*       m_pDistributedClks;
    CEcDevice*                  m_poEcDevice;
    MBX_CALLBACK                m_pfMbCallBack;
    NOTIFY_CALLBACK             m_pfNotifyCallback;
    EC_T_DWORD                  m_dwInstanceID;
    EC_T_INIT_MASTER_PARMS*     m_pInitMasterParms;
    EC_T_INTFEATUREFIELD_DESC   m_FeatureField;
    EC_T_ENI_MASTER*            m_pEniMaster;
    EC_T_BOOL                   m_bConfigLoaded;
    EC_T_BOOL                   m_bConfigured;
    EC_T_DWORD                  m_nCfgSlaveCount;
    EC_T_DWORD                  m_nEcMbSlave;
    EC_T_WORD                   m_wNumAllocatedCfgSlaves;
    CEcSlave**                  m_ppEcSlave;
    CEcMbSlave**                m_ppEcMbSlave;
    CFiFoListDyn<CEcSlave*>*    m_pSlavesStateMachineFifo;
    EC_T_BOOL                   m_bMasterTimerEnabled;
    /* written by the job task, read by API threads (the master's state, whether a state change is running) */
    std::atomic<EC_T_WORD>      m_wCurMasterDeviceState;
    EC_T_WORD                   m_wReqMasterDeviceState;
    EC_T_WORD                   m_wCycFramesDeviceState;
    std::atomic<EC_MASTER_STATE> m_eCurMasterLogicalState; /* also read by API threads' master-dictionary access */
    EC_T_DWORD                  m_dwMasterStateMachineResult;
    std::atomic<EC_T_BOOL>      m_bStateMachIsStable;
    EC_T_BOOL                   m_bCancelStateMachine;
    EC_T_WORD                   m_bSlaveStateMachineError;
    CEcTimer                    m_oInitCmdTimeout;
    EC_T_WORD                   m_nInitCmdsCurrent;
    EC_T_WORD                   m_nInitCmdsCount;
    EcInitCmdDesc**             m_ppInitCmds;
    EC_T_WORD                   m_wNumAllocatedInitCmds;
    CEcMbSlave**                m_ppEcPortMBoxState;
    EC_T_DWORD                  m_dwNumPortMBoxState;
    EC_T_DWORD                  m_dwMaxAcycFrameSize;
    EC_T_DWORD                  m_dwMaxAcycCmdsPerFrame;
    EC_T_DWORD                  m_dwMaxAcycBytesPerCycle;
    EC_T_DWORD                  m_dwMaxAcycFramesPerCycle;
    EC_T_DWORD                  m_dwMaxAcycCmdsPerCycle;
    EC_T_DWORD                  m_dwMaxAcycCmdRetries;
    EC_T_DWORD                  m_dwAcycCmdTimeout;
    EC_T_WORD                   m_wMaxBusSlaves;
    EC_T_WORD                   m_wMaxSlavesProcessedPerCycle;
    EC_T_WORD                   m_wMaxSlavesProcessedPerBusScanStep;
    CFiFoListDyn<ECAT_SLAVEFRAME_DESC*>* m_pFreeSlaveFrameDescFifo;
    CFiFoListDyn<ECAT_SLAVEFRAME_DESC*>* m_pPendingSlaveFrameDescFifo;
    CFiFoListDyn<ECAT_SLAVEFRAME_DESC*>* m_pLostSlaveFrameDescFifo;
    ECAT_SLAVEFRAME_DESC*       m_aSlaveFrameDesc;
    CEcSlaveFrame*              m_aoEcSlaveFrame;
    EC_T_DWORD                  m_dwNumAcycFrames; /* N of the pool that exists, 0 before InitInstance */
    ECAT_SLAVEFRAME_DESC*       m_pCurrPendingSlaveFrameDesc;
    EC_T_DWORD                  m_dwNumCycConfigEntries;
    EC_T_BYTE                   m_byMaxCycleIdx;
    EC_T_BYTE                   m_byCurCycleIdx;
    EC_T_WORD                   m_wAllCycEntriesNumFrames;
    EC_T_WORD*                  m_pwAlignedAcycCmdBuffer;
    EC_T_WORD**                 m_apwAlignedCycCmdBuffers;
    CEcFrameStore*              m_pPendingAcycRxFrames;
    EC_T_BOOL                   m_bProcessFramesOnReceive;
    EC_T_DWORD                  m_dwFrameResponseNotifyMaskedCnt;
    EC_T_DWORD                  m_dwCycCmdWkcErrorNotifyMaskedCnt;
    EC_T_BOOL                   m_bCycCmdWkcErrorNotifyMasked;
    EC_T_VOID*                  m_poRedProcessFrameLock;
    EC_T_BOOL                   m_bInterruptMode;
    EC_T_VOID*                  m_poProcessEcatFrameLock;
    EC_T_BOOL                   m_bJobsActive;
    EC_T_BOOL                   m_bNotAllDevOpNotified;
    EC_T_BOOL                   m_bNotAllDevOpNotificationEnabled;
    EC_T_LINKSTATUS             m_eLinkStatusNotified;
    EC_T_BOOL                   m_bDcInSyncNotified;
    EC_T_BOOL                   m_bDcLastInSyncNotified;
    EC_T_WORD                   m_wMaxDataLen;
    EC_T_WORD                   m_wEtherTypeOffset;
    EC_T_WORD                   m_wEtherCAT_HeaderOffset;
    EC_T_WORD                   m_wEtherCAT_HeaderOffsetRecv;
    EC_T_WORD                   m_wFrameHdrLen;
    EC_T_BOOL                   m_bIpUdp;
    EC_T_VOID*                  m_poFreeSlaveFrameDescFifoLock;
    EC_T_VOID*                  m_poPendingSlaveFrameDescFifoLock;
    EC_T_VOID*                  m_poCurrPendingSlaveFrameLock;
    EC_T_VOID*                  m_poEcTransferRawCmdLock;
    EC_T_DWORD                  m_dwNotifySBMismatchMaskedCnt;
    EC_T_DWORD                  m_dwNotifySBStatusMaskedCnt;
    EC_T_DWORD                  m_dwNotifyTopoChangeDoneMaskedCnt;
    EC_T_DWORD                  m_dwNotifyJunctionRedChangeMaskedCnt;
    EC_T_SLAVES_STATECHANGED_NTFY_DESC m_SlavesStateChangedNotifyDesc;
    EC_T_ERROR_NOTIFICATION_DESC       m_SlavesUnexpectedStateNotifyDesc;
    EC_T_SLAVES_PRESENCE_NTFY_DESC     m_SlavesPresenceNotifyDesc;
    EC_T_ERROR_NOTIFICATION_DESC       m_SlavesErrorNotifyDesc;
    EC_T_BOOL                   m_bDCSupportEnabled;
    CEcTimer                    m_oDcmInSyncTimeout;
    std::atomic<EC_T_DWORD>     m_dwScanBusResult; /* written by the job task's scans, polled by API threads */
    EC_T_NOTIFICATION_DATA      m_oNotificationSm;
    EC_T_VOID*                  m_pvNotificationStoreLock;
    EC_T_NOTIFICATION_INTDESC*  m_pNotificationStore;
    EC_T_DWORD                  m_dwAppVersion;
    EC_T_DWORD*                 m_pdwLostFrameCrt;
    EC_T_WORD                   m_wStateChngReq;
    EC_T_BOOL                   m_bSlaveStatisticsRequested;
    CEcTimer                    m_oSlaveStatisticsTimer;
    EC_T_DWORD                  m_dwSlaveStatisticsPeriod;
    EC_T_DWORD                  m_dwSlaveStatisticsIdxCur;
    EC_T_BOOL                   m_bRawTferPending;
    /* identity of the transfer in the raw slot, carried as its datagram's transfer id: only its own reply
     * completes it */
    EC_T_DWORD                  m_dwRawTferTag;
    EC_T_DWORD                  m_dwRawTferStatus;
    EC_T_WORD                   m_wRawTferDataLen;
    EC_T_BYTE*                  m_pbyRawTferData;
    EC_T_BOOL                   m_bLatchReceiveTimesRequest;
    EC_T_WORD                   m_wALStatusWkc;
    /* m_wALStatusWkc is 0 because the cyclic AL-status read went unanswered (late or lost frames), not because no
     * slave answered it; and the master's millisecond count in the cycle the read was last answered */
    EC_T_BOOL                   m_bALStatusWkcStale;
    EC_T_DWORD                  m_dwALStatusAnsweredMs;
    /* cable redundancy: frames come back split (merge every pair), a change of the line state is pending,
     * line broken or crossed, line-state notifications wanted, slaves answering on each line; junction check */
    EC_T_BOOL                   m_bRedFrameSplitEnabled;
    EC_T_BOOL                   m_bRedLineChanging;
    EC_T_BOOL                   m_bRedNotifyActive;
    EC_T_BOOL                   m_bRedLineBreak;
    EC_T_BOOL                   m_bRedLineCrossed;
    EC_T_WORD                   m_wRedNumSlavesOnMain;
    EC_T_WORD                   m_wRedNumSlavesOnRed;
    EC_T_BOOL                   m_bJunctionRedCheckConnection;
    CEcEEPRom*                  m_pEEPRom;
    CEcHotConnect               m_oHotConnect;
    EC_T_DWORD                  m_dwDuplicateCheckCount;
    EC_T_DWORD                  m_adwDuplicateCheckAddress[EC_NUMOF_DUPLICATE_CHECK];
    EC_T_BYTE                   m_adwDuplicateCheckCmd[EC_NUMOF_DUPLICATE_CHECK];
    EC_T_DWORD                  m_dwBytesPerSecondCnt;
    EC_T_DWORD                  m_dwBytesPerSecondAct;
    EC_T_DWORD                  m_dwBytesPerSecondMin;
    EC_T_DWORD                  m_dwBytesPerSecondMax;
    EC_T_DWORD                  m_dwBytesPerCycleCnt;
    EC_T_DWORD                  m_dwBytesPerCycleAct;
    EC_T_DWORD                  m_dwBytesPerCycleMin;
    EC_T_DWORD                  m_dwBytesPerCycleMax;
    EC_T_BYTE                   m_byMaxCycCmdIdx;
    EC_T_BYTE                   m_byMinAcycCmdIdx;
    EC_T_BOOL                   m_bDLStatusIRQMasked;
    EC_T_BOOL                   m_bDLStatusIRQ;
    EC_T_BOOL                   m_bALStatusIRQ;
    CEcTimer                    m_MasterInfoTimer;
    ETHERNET_ADDRESS            m_oMacSrc;
    /* per cyclic entry, with split frame processing (created with the cyclic entries) */
    CEcFrameStore**             m_apPendingCycRxFrames;
    /* slave-to-slave mailbox commands: each record followed by its data */
    EC_T_BYTE*                  m_pbyS2SMbxStorage;
    CFiFoListDyn<TEcMailboxCmd*>* m_pFreeS2SMbxCmd;
    EC_T_DWORD                  m_dwNumS2SMbxCmds;   /* commands in the storage */
    EC_T_DWORD                  m_dwS2SMbxCmdStride; /* bytes from one command to the next */
    EC_T_MSU_MGMT_DESC*         m_aMsuMgmtDesc;
    EC_T_WORD                   m_wNumMsuMgmtDesc;

    /* statistics of irregular received frames (dropped before any owner saw them) */
    EC_T_DWORD                  m_dwMalformedFrames;
    /* the running master init command's wrong working counter has been notified (once per command) */
    EC_T_BOOL                   m_bInitCmdWkcErrorNotified = EC_FALSE;
    /* the running master init command's transition code, and the status its last queueing was refused with (0: it
     * is on its way) */
    EC_T_WORD                   m_wInitCmdTransition  = 0;
    EC_T_DWORD                  m_dwInitCmdQueueResult = EC_E_NOERROR;
    /* the running master init command's expected working counter (its count, with the extended slaves) */
    EC_T_WORD                   m_wInitCmdWkcExpected = 0;

    /* mailbox statistics per protocol entry: totals, and counts of the running period */
    EC_T_STATISTIC_TRANSFER_DUPLEX     m_MailboxStatistics[eMbxStatistics_Count];
    EC_T_STATISTIC_TRANSFER_DUPLEX_CUR m_MailboxStatisticsCur[eMbxStatistics_Count];
    /* the commands that carry unsolicited CoE emergencies and SoE emergencies and notifications to the
     * interface; set by the interface, NULL: such messages are dropped */
    PEcMailboxCmd               m_pEcMbxCoeEmergencyCmd;
    PEcMailboxCmd               m_pEcMbxSoeEmergencyCmd;
    PEcMailboxCmd               m_pEcMbxSoeNotificationCmd;
    /* the application's callback before each run-time CoE init command, and its parameter */
    EC_PF_COE_INITCMD_CALLBACK  m_pfnSlaveCoeInitCmdCallback;
    EC_T_VOID*                  m_pvSlaveCoeInitCmdCallbackParm;
    /* the master's AMS net id, the sender of its AoE requests: no configuration gives it one yet, so it stays
     * 0.0.0.0.0.0 */
    EC_T_AOE_NETID              m_oNetId;

private:
    /* EcMasterStateMachine.cpp */
    /* slave state machines and slave timers per master-timer call */
    EC_T_WORD  SlavesPerMasterTimerCall() const;
    EC_T_VOID  RunSlaveStateMachines();
    /* the master's own step by its logical state */
    EC_T_VOID  StepMasterState();
    EC_T_VOID  StepStableMasterState(EC_T_WORD wState);
    EC_T_VOID  RequestAllSlavesSmState(EC_T_WORD wState);
    EC_T_VOID  CompleteMasterTransition(EC_T_WORD wState, EC_MASTER_STATE eNext);
    /* the clock initialisation of INIT to PREOP, and the wait for the synchronisation controller */
    EC_T_VOID  StartClockInitialisation();
    EC_T_VOID  StepWaitForClocks(EC_T_BOOL bDcBefore);
    EC_T_BOOL  DcmHasBusTimeRef() const;
    EC_T_VOID  ArmDcmInSyncWait();
    EC_T_VOID  StepWaitForDcmInSync();
    /* ends a failed or cancelled change at the lower end of the transition it was in */
    EC_T_VOID  AbortMasterStateMachine(EC_T_DWORD dwResult);
    EC_T_VOID  RunSlaveTimers();
    /* takes a slave marked for removal out of the lists and the state-machine queue */
    EC_T_VOID  RemoveSlaveOnTimer(CEcSlave* pSlave);
    EC_T_VOID  CheckAllDevicesOperational();
    /* the configured slave by configured station address or ENI auto-increment address */
    CEcSlave*    FindCfgSlave(EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress) const;
    /* the scan result busy, under the bus-slave list lock: a request that found no scan running under that lock has
     * ended before the scan changes a bus slave */
    EC_T_VOID    MarkScanBusy();
    /* a scan request: fnRequest (CEcBusSlave*) answers for the bus slave at an auto-increment address, under
     * the topology's lock; 0x98110007 before the first scan, 0x98110008 while one runs, 0x9811000C when there
     * is no such slave */
    template <class FN>
    EC_T_DWORD   WithScanBusSlave(EC_T_WORD wAutoIncAddr, FN fnRequest);
    /* the EEPROM value and the item of a bus slave that SbGetSlaveInfoEep and SbGetSlaveInfoEx answer */
    static EC_T_DWORD ScanEepromValue(const CEcBusSlave* pBusSlave, const EC_T_SB_SLAVEINFO_EEP_REQ_DESC* pReq,
                                      EC_T_SB_SLAVEINFO_EEP_RES_DESC* pRes);
    static EC_T_DWORD ScanInfoItem(const CEcBusSlave* pBusSlave, const EC_T_SB_SLAVEINFO_REQ_DESC* pReq,
                                   EC_T_SB_SLAVEINFO_RES_DESC* pRes);
    /* EcMasterStatistics.cpp */
    EC_T_VOID  RunSlaveStatistics();
    EC_T_VOID  RunMasterInfoTick();
    /* EcMasterInitCmd.cpp */
    /* the first master init command of the transition code from dwFrom on; 0xFFFF when none */
    EC_T_WORD  FindMasterInitCmd(EC_T_WORD wTransition, EC_T_DWORD dwFrom) const;
    /* the machine's start of a transition code's commands (none running when nothing can be sent) */
    EC_T_VOID  StartMasterInitCmds(EC_T_WORD wTransition);
    /* command wIdx becomes the running one, traced with szTraceFormat: its time-out starts and it is queued */
    EC_T_VOID  StartMasterInitCmd(EC_T_WORD wTransition, EC_T_WORD wIdx, const EC_T_CHAR* szTraceFormat);
    EC_T_VOID  SendMasterInitCmd(EC_T_WORD wTransition);
    /* a running command whose queueing was refused: queued again, or, once its time-out has elapsed or a cancel
     * waits, failed as a command that got no reply */
    EC_T_VOID  ResendRefusedMasterInitCmd();
    /* the working counter a master init command's reply must carry (its configured count, with the extended
     * slaves for a broadcast) */
    EC_T_WORD  MasterInitCmdExpectedWkc(const EcInitCmdDesc* pInitCmd) const;
    /* the running command's reply data fit its validation */
    EC_T_BOOL  IsMasterInitCmdReplyValid(const EcInitCmdDesc* pInitCmd, ETYPE_EC_CMD_HEADER* pEcCmdHeader) const;
    EC_T_VOID  LogMasterInitCmdValidation(const EcInitCmdDesc* pInitCmd, const EC_T_CHAR* szTransition,
                                          ETYPE_EC_CMD_HEADER* pEcCmdHeader);
    /* szFormat with the running command's index, transition, command name, ADP and ADO */
    EC_T_VOID  LogMasterInitCmd(const EC_T_CHAR* szFormat, EC_T_DWORD dwLevel);
    /* EcMasterBusLoad.cpp: a counted period's bytes become the actual value, into minimum and maximum */
    static EC_T_VOID CloseBusLoadPeriod(EC_T_DWORD* pdwCnt, EC_T_DWORD* pdwAct, EC_T_DWORD* pdwMin, EC_T_DWORD* pdwMax);
    /* EcMasterMailbox.cpp: a raw mailbox upload for the master, answered with the object or an abort */
    EC_T_DWORD RawSdoUpload(PEcMailboxCmd pCmd);
    /* EcMaster.cpp */
    EC_T_DWORD InitAcycFramePool(EC_T_DWORD dwNumFrames, EC_T_KEPT_ACYC_FRAMES* pKept);
    EC_T_DWORD InitMasterInitCmds();
    EC_T_DWORD InitProcessDataTables(CEcConfigData* poConfigData);
    EC_T_DWORD InitS2SMbxPool();
    EC_T_DWORD InitMsuMgmt();
    EC_T_VOID  FreeS2SMbxPool();
    EcMailboxCmd* S2SMbxCmdAt(EC_T_DWORD dwIdx) const
    {
        return (EcMailboxCmd*)&m_pbyS2SMbxStorage[(size_t)dwIdx * m_dwS2SMbxCmdStride];
    }
    EC_T_VOID  FreeCycEntryRxBuffers();
    EC_T_VOID  SetupSlaveFrame(EC_T_DWORD dwIdx);
    /* EcMasterAcyc.cpp */
    EC_T_DWORD StartNewFrame(EC_T_BOOL bMbxQueue);
    EC_T_VOID  AppendCmd(EC_T_DWORD dwInvokeId, ECAT_SLAVECMD_CONTEXT* pContext, EC_T_BYTE byCmd, EC_T_WORD wAdp,
                         EC_T_WORD wAdo, EC_T_WORD wLen, const EC_T_VOID* pData, EC_T_WORD wWkc,
                         EC_T_BOOL bIgnoreFrameInAcycLimits);
    EC_T_BOOL  IsMbxDuplicate(EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wAdo) const;
    EC_T_BOOL  CurrFrameTakes(EC_T_WORD wLen) const;
    EC_T_BOOL  QueueForSending(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc);
    EC_T_VOID  WriteRetryMark(CEcSlaveFrame* poFrame);
    EC_T_VOID  RemoveFromPendingFifo(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc);
    EC_T_VOID  DeliverCmdResult(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                const EC_T_CHAR* szNoSlaveMsg);
    EC_T_VOID  FreeSlaveFrame(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc);
    /* EcMasterRecv.cpp */
    EC_T_VOID  PendingFifoPushFront(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc);
    ETYPE_EC_CMD_HEADER* AlignedCmdHeader(EC_T_BYTE* pbyHdr, EC_T_DWORD dwBytes);
    EC_T_VOID  ReadEventBits(const ETYPE_EC_CMD_HEADER* pEcCmdHeader);
    /* EcMasterSlaves.cpp: the first configured slave that fMatch accepts, or NULL */
    template <class MATCH>
    CEcSlave* FindSlave(MATCH fMatch) const
    {
        for (EC_T_DWORD dwIdx = 0; (m_ppEcSlave != EC_NULL) && (dwIdx < m_nCfgSlaveCount); dwIdx++) {
            if ((m_ppEcSlave[dwIdx] != EC_NULL) && fMatch(m_ppEcSlave[dwIdx])) {
                return m_ppEcSlave[dwIdx];
            }
        }
        return EC_NULL;
    }
    /* the handling limits on one slave (nMsuIdx: the shared master sync unit's index, -1
     * when not selected by one), and on the slaves behind the selected one */
    EC_T_VOID  ApplySlaveHandling(CEcSlave* pSlave, EC_T_BOOL bIgnoreAbsence, EC_T_STATE eMaxState, EC_T_INT nMsuIdx);
    EC_T_DWORD ApplyToTopoFollowers(CEcSlave* pSelected, EC_T_BOOL bIgnoreAbsence, EC_T_STATE eMaxState);
    /* EcMasterNotify*.cpp */
    EC_T_BOOL  NotifyMaskSet(EC_T_DWORD dwMaskBit) const;
    /* a collective record holding wCount entries goes out now: when full, or
     * at once outside state changes */
    EC_T_BOOL  CollectiveSendNow(EC_T_WORD wCount) const;
    /* a slot whose error notification carries dwCode; NULL when none is free */
    EC_T_NOTIFICATION_INTDESC* AllocErrorNotification(EC_T_DWORD dwCode);
    /* configured slave of the id, or NULL */
    CEcSlave*  CfgSlaveById(EC_T_DWORD dwSlaveId) const;
    /* the record of a scan-bus mismatch or a duplicated hot-connect node, in m_oNotificationSm */
    EC_T_VOID  BuildScanBusMismatch(CEcBusSlave* poBusSlave, CEcBusSlave* poBusSlavePrev, EC_T_WORD wPortPrev,
                                    CEcSlave* poCfgSlave);

    /* ==== process image, cyclic frames, working counters, process variables ====
     * EcMasterPdImage.cpp: image pointers, memory provider, swap, slave-to-slave
     * copy, forced data, diagnosis image; EcMasterPdVar.cpp: process variables.
     * The force list and the process-variable tables are allocated by
     * InitInstance; FreeProcessImageData releases what is allocated here. */
public:
    EC_T_DWORD SetPDInPointer(EC_T_BYTE* pbyBuffer, EC_T_DWORD dwLength);
    EC_T_DWORD SetPDOutPointer(EC_T_BYTE* pbyBuffer, EC_T_DWORD dwLength);
    /* refused (and not registered) when a cyclic datagram leaves the new buffers */
    EC_T_DWORD SetPDMemProvider(const EC_T_MEMPROV_DESC* pMemProvider);
    /* a consistent copy of the registered provider, also while an API thread replaces it */
    EC_T_VOID  GetPDMemProvider(EC_T_MEMPROV_DESC* pMemProvider) const;
    /* inline: the cyclic path lends each entry's bases once per cycle and direction */
    EC_T_BYTE* RequestPDBasePointer(EC_T_BOOL bOutput, EC_T_DWORD dwEntry)
    {
        EC_T_BYTE*         pbyTemp  = EC_NULL;
        EC_T_BYTE**        ppbySlot = &pbyTemp;
        EC_T_PD_LEND_VIEW* pView    = EC_NULL;
        EC_T_DWORD         dwTaskId = EC_PD_BASE_ALL_ENTRIES;
        EC_T_BYTE**        apSlots  = BaseSlotArray(bOutput);
        if (m_bConfigured && (apSlots != EC_NULL)) {
            if ((dwEntry < m_dwNumCycConfigEntries) && (apSlots[0] != EC_NULL)) {
                return apSlots[0]; /* lent for all entries */
            }
            EC_T_BYTE** ppbyHeld = PdBaseSlot(bOutput, apSlots, dwEntry, &pView, &dwTaskId);
            if (ppbyHeld != EC_NULL) {
                ppbySlot = ppbyHeld;
                if (*ppbySlot != EC_NULL) {
                    return *ppbySlot;
                }
            }
        }
        EC_T_PD_LEND_VIEW        oSingle;
        const EC_T_PD_LEND_VIEW* pLend = PdLendView(bOutput, pView, &oSingle);
        if (pLend->pfRequest != EC_NULL) {
            pLend->pfRequest(pLend->pvContext, dwTaskId, ppbySlot);
            if (*ppbySlot != EC_NULL) {
                return *ppbySlot;
            }
        }
        *ppbySlot = pLend->pbyBuffer;
        return *ppbySlot;
    }
    EC_T_VOID  ReleasePDBasePointer(EC_T_BOOL bOutput, EC_T_DWORD dwEntry)
    {
        EC_T_BYTE** apSlots = BaseSlotArray(bOutput);
        if (!m_bConfigured || (apSlots == EC_NULL)) {
            return;
        }
        GiveBackPdBase(bOutput, apSlots, dwEntry);
    }
    /* every base still lent to an entry or to all of them given back to the provider: the teardown's, once the
     * configuration is no longer in use */
    EC_T_VOID  ReturnLentPdBases();
    EC_T_VOID  GiveBackPdBase(EC_T_BOOL bOutput, EC_T_BYTE** apSlots, EC_T_DWORD dwEntry)
    {
        EC_T_PD_LEND_VIEW* pView    = EC_NULL;
        EC_T_DWORD         dwTaskId = EC_PD_BASE_ALL_ENTRIES;
        EC_T_BYTE**        ppbySlot = PdBaseSlot(bOutput, apSlots, dwEntry, &pView, &dwTaskId);
        if ((ppbySlot == EC_NULL) || (*ppbySlot == EC_NULL)) {
            return;
        }
        EC_T_PD_LEND_VIEW        oSingle;
        const EC_T_PD_LEND_VIEW* pBack = PdLendView(bOutput, pView, &oSingle);
        if (pBack->pfRelease != EC_NULL) {
            pBack->pfRelease(pBack->pvContext, dwTaskId);
        }
        *ppbySlot = EC_NULL;
    }
    /* The cyclic path's image base of an entry (dwEntry below the number of entries) in one direction.
     * A provider without callbacks lends nothing: its buffer (or the base lent for all entries) is
     * used with no lend to hold or give back, and *pbLent is FALSE. Otherwise the base is lent as
     * RequestPDBasePointer() lends it and ReleasePDBasePointer() gives it back. bFirstOfCycle reads
     * a newly published provider: a later use in the same cycle keeps the first one's view, so an
     * entry never uses two buffers within one cycle. */
    EC_T_BYTE* LendCycPdBase(EC_T_BOOL bOutput, EC_T_DWORD dwEntry, EC_T_BOOL bFirstOfCycle, EC_T_BOOL* pbLent)
    {
        EC_T_PD_LEND_VIEW* pView = &m_aCyclicEntryMgmtDesc[dwEntry].aoPdLend[bOutput ? 1 : 0];
        if (bFirstOfCycle && (pView->dwGeneration != m_oMemProvider.Generation())) {
            ReadPdLendView(bOutput, pView);
        }
        EC_T_BYTE* pbyBase = EC_NULL;
        *pbLent = UnlentCycPdBase(bOutput, pView, &pbyBase) ? EC_FALSE : EC_TRUE;
        return *pbLent ? RequestPDBasePointer(bOutput, dwEntry) : pbyBase;
    }
    /* TRUE with the image base (*ppbyBase, may be NULL) when the view lends nothing: see LendCycPdBase() */
    EC_T_BOOL UnlentCycPdBase(EC_T_BOOL bOutput, const EC_T_PD_LEND_VIEW* pView, EC_T_BYTE** ppbyBase) const
    {
        EC_T_BYTE** apSlots = BaseSlotArray(bOutput);
        if (!m_bConfigured || (apSlots == EC_NULL) || (pView->pfRequest != EC_NULL) || (pView->pfRelease != EC_NULL)) {
            return EC_FALSE;
        }
        *ppbyBase = (apSlots[0] != EC_NULL) ? apSlots[0] : pView->pbyBuffer;
        return EC_TRUE;
    }
    /* The plan's image base: TRUE with the base as LendCycPdBase() would give it when it needs neither
     * a lend nor, for the first use of a cycle, a new read of the provider */
    EC_T_BOOL PlainCycPdBase(EC_T_BOOL bOutput, EC_T_DWORD dwEntry, EC_T_BOOL bFirstOfCycle, EC_T_BYTE** ppbyBase) const
    {
        const EC_T_PD_LEND_VIEW* pView = &m_aCyclicEntryMgmtDesc[dwEntry].aoPdLend[bOutput ? 1 : 0];
        if (bFirstOfCycle && (pView->dwGeneration != m_oMemProvider.Generation())) {
            return EC_FALSE;
        }
        return UnlentCycPdBase(bOutput, pView, ppbyBase);
    }
    /* the held-pointer slot of an entry (or of all, EC_PD_BASE_ALL_ENTRIES) with the provider view and
     * task id it is lent with; NULL for any other dwEntry */
    EC_T_BYTE** PdBaseSlot(EC_T_BOOL bOutput, EC_T_BYTE** apSlots, EC_T_DWORD dwEntry, EC_T_PD_LEND_VIEW** ppView,
                           EC_T_DWORD* pdwTaskId)
    {
        if (dwEntry < m_dwNumCycConfigEntries) {
            *pdwTaskId = m_aCyclicEntryMgmtDesc[dwEntry].dwTaskId;
            *ppView    = &m_aCyclicEntryMgmtDesc[dwEntry].aoPdLend[bOutput ? 1 : 0];
            return &apSlots[dwEntry + 1];
        }
        if (dwEntry == EC_PD_BASE_ALL_ENTRIES) {
            *ppView = &m_aoPdLendAll[bOutput ? 1 : 0];
            return &apSlots[0];
        }
        return EC_NULL;
    }
    EC_T_DWORD IsAnyCmdExceedingImage() const;
    EC_T_VOID  SwapData(EC_T_DWORD dwEntry, EC_T_BOOL bInput, EC_T_BYTE* pbyBase);
    EC_T_DWORD S2SOptimizeCopyInfos(EC_T_DWORD dwEntry);
    EC_T_DWORD S2SCopyData(EC_T_DWORD dwEntry, const EC_T_BYTE* pbyIn, EC_T_BYTE* pbyOut);
    EC_T_DWORD ForceProcessDataOutputs(EC_T_BYTE* pbyOut);
    EC_T_DWORD ForceProcessDataInputs(EC_T_BYTE* pbyIn);
    EC_T_DWORD ManageForceData(const EC_T_FORCE_RELEASE_PROCESS_DATA_REQ* pReq);
    EC_T_DWORD CreateDiagnosisImage(EC_T_DWORD dwSize);
    EC_T_VOID  FreeProcessImageData();

    EC_T_DWORD AddProcessVarInfoEntry(EC_T_PD_VAR_INFO_INTERN* pVar, EC_T_BOOL bInput);
    EC_T_DWORD GetSlaveProcVarInfoNumOf(EC_T_BOOL bFixedAddr, EC_T_WORD wSlaveAddr, EC_T_DWORD* pdwNumOf, EC_T_BOOL bInput,
                                        EC_T_DWORD* pdwFirstIdx, EC_T_DWORD* pdwLastIdx);
    EC_T_DWORD GetSlaveProcVarInfoEntries(EC_T_BOOL bFixedAddr, EC_T_WORD wSlaveAddr, EC_T_PROCESS_VAR_INFO* pInfo,
                                          EC_T_PROCESS_VAR_INFO_EX* pInfoEx, EC_T_DWORD dwMaxRead, EC_T_DWORD* pdwRead,
                                          EC_T_BOOL bInput);
    EC_T_DWORD FindProcVarByName(const EC_T_CHAR* szName, EC_T_PROCESS_VAR_INFO* pInfo, EC_T_PROCESS_VAR_INFO_EX* pInfoEx,
                                 EC_T_BOOL bInput);

    /* EcMasterCycSetup/Send/Process.cpp, EcMasterWkc.cpp: cyclic entries, sending and processing the cyclic frames */
    EC_T_DWORD CreateCyclicCmds(EC_T_DWORD dwNumEntries, EC_T_DWORD dwEntry, const EcCycCmdConfig* pCfg, EC_T_WORD* pwDiagBit);
    EC_T_DWORD CreateCycEntryIdxByFrameIdxLookupTable();
    EC_T_VOID  FreeCyclicCmds();
    EC_T_VOID  AdjustCycFramesToState(EC_T_WORD wState);
    EC_T_DWORD SendCycFramesByTaskId(EC_T_DWORD dwTaskId, EC_T_BOOL bStampJob, EC_T_DWORD* pdwNumSent);
    EC_T_DWORD SendCycFramesByEntry(EC_T_DWORD dwEntry, EC_T_BOOL bStampJob);
    EC_T_VOID  ResetCyclicFrmMgr();
    /* Whatever may switch on an optional stage of the cyclic path (frame logger, loss simulation,
     * second line, driver send buffers, the driver's frame-type or flush needs, split processing)
     * calls this: the plain path is left at once and worked out again by the next cycle. Swaps,
     * copies, forced values and the image provider are tested where they run, per entry. */
    EC_T_VOID  MarkCycPathChanged()
    {
        m_bCycPathPlain = EC_FALSE;
        m_bCycPlanOn    = EC_FALSE;
        m_bCycPathStale = EC_TRUE;
    }
    EC_T_BOOL  IsCycPathPlain() const { return m_bCycPathPlain; }
    const CEcCycPlan& CycPlan() const { return m_oCycPlan; }
    /* the frame logger of the feature field, NULL to end it */
    EC_T_VOID  SetLogFrameCallBack(EC_T_PFLOGFRAME_CB pfLogFrame, EC_T_VOID* pvContext);
    EC_T_VOID  WkcStateSend(EcCycCmdConfigDesc* pCmd);
    /* TRUE when the received working counter is wrong and an error is to be considered */
    EC_T_BOOL  WkcStateProcess(EcCycCmdConfigDesc* pCmd, EC_T_WORD wWkc)
    {
        if (!pCmd->bActive || !pCmd->bCheckWkc) {
            return EC_FALSE;
        }
        const EC_T_BOOL bValid = ((wWkc == pCmd->wExpectedWkc) || (m_dwCycCmdWkcErrorNotifyMaskedCnt != 0)) ? EC_TRUE : EC_FALSE;
        EcDiagBitSet(m_pbyDiagnosisImage, m_nDiagnosisImageSize, pCmd->wWkcStateDiagOffs, !bValid);
        if (pCmd->wMsuIdx != C_wNoMsu) {
            MsuStateProcess(pCmd, bValid);
        }
        return (!bValid && (pCmd->wExpectedWkc != C_wWkcUnchecked)) ? EC_TRUE : EC_FALSE;
    }
    /* the datagram's reply (valid or not) counted in its master sync unit */
    EC_T_VOID  MsuStateProcess(EcCycCmdConfigDesc* pCmd, EC_T_BOOL bValid);
    EC_T_VOID  WkcStateFrameLoss(EcCycCmdConfigDesc* pCmd);
    EC_T_BOOL  AreCycFramesProcessed(EC_T_DWORD dwEntry);
    EC_T_DWORD ProcessCycFrame(EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize);
    /* index check of a received cyclic frame: TRUE (and counted as received) when it is of the last cycle sent */
    EC_T_BOOL  AcceptCycFrame(EC_T_BYTE byIdx)
    {
        const CycIdxInfo& oIdx = m_aoCycIdx[byIdx];
        if (!oIdx.bCyclic) {
            return EC_FALSE;
        }
        CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[oIdx.byEntry];
        if (oIdx.byGeneration != pEntry->byFramesMonitoringCycleIdx) {
            return EC_FALSE;
        }
        pEntry->wFramesMonitoringRcvCnt++;
        return EC_TRUE;
    }
    /* EC_NOTIFY_CYCCMD_WKC_ERROR for the datagram (expected and last received WKC) */
    EC_T_VOID  NotifyCycCmdWkcError(const EcCycCmdConfigDesc* pCmd);
    /* joins a datagram to the master sync units whose image ranges it overlaps (the last one wins),
     * allocating a unit's diagnosis bits from *pwDiagBit on first use */
    EC_T_VOID  JoinMasterSyncUnits(EcCycCmdConfigDesc* pCmd, EC_T_WORD* pwDiagBit);
    /* with automatic adjustment: the expected WKCs of the slave's datagrams follow its presence and
     * the state requested for it */
    EC_T_VOID  RecalculateCycCmdWkc(CEcSlave* pSlave, EC_T_WORD wReqState);
    /* a slave that joins the configured ones at run time (or leaves them): its share of the checked
     * datagrams' expected WKCs (a broadcast's, the clock's) added or taken away, and kept in group 0's shares
     * that a hot-connect recalculation adds up */
    EC_T_VOID  AdjustCycCmdWkcForSlave(const CEcSlave* pSlave, EC_T_BOOL bJoins);

    /* EcMasterBusLoad.cpp: bytes sent per bus cycle; once per cycle, after the first entry's frames */
    EC_T_VOID BusLoadMeaCycleComplete();

    /* EcMasterCycQuery.cpp: what the cyclic entries hold */
    /* NULL for EC_PD_BASE_ALL_ENTRIES, without entries and for an index past the last entry */
    CYCLIC_ENTRY_MGMT_DESC* GetCycEntryDesc(EC_T_DWORD dwEntry) const;
    EC_T_BOOL  GetCycEntryIdxByTaskId(EC_T_DWORD dwTaskId, EC_T_DWORD* pdwEntry) const;
    /* the datagrams of all entries */
    EC_T_DWORD GetNumCycCmds() const;
    EC_T_DWORD GetMasterCycConfig(EC_T_DWORD dwEntry, EC_T_CYC_CONFIG_DESC* pDesc) const;
    EC_T_BOOL  IsSlaveToSlaveCommConfigured() const;

    /* cyclic entries (set up by CreateCyclicCmds) */
    CYCLIC_ENTRY_MGMT_DESC* m_aCyclicEntryMgmtDesc = EC_NULL;
    EC_T_BYTE*              m_abyCycEntryIdxByFrameIdx  = EC_NULL;
    /* each cyclic frame's send descriptor, by frame number (as many as m_abyCycEntryIdxByFrameIdx) */
    EC_T_DEVICE_FRAMEDESC*  m_aoCycSendDesc             = EC_NULL;
    /* what each frame index stands for, so that a received frame's index is looked up, not
     * computed; filled with m_abyCycEntryIdxByFrameIdx, all "not cyclic" without it */
    struct CycIdxInfo
    {
        EC_T_BYTE bCyclic;
        EC_T_BYTE byEntry;
        EC_T_BYTE byFrame;      /* frame number over all entries */
        EC_T_BYTE byGeneration; /* the cycle index it was sent with */
    };
    CycIdxInfo              m_aoCycIdx[256]             = {};
    EC_T_WORD               m_wNumCycEntryIdxByFrameIdx = 0;
    EC_T_BOOL               m_bFoundAlStatusRead   = EC_FALSE;
    EC_T_WORD               m_wALStatusExpectedWkc = 0;
    EC_T_WORD               m_wAlStatusReg         = 0;
    EC_T_BOOL               m_bSlaveErrorDetected  = EC_FALSE;
    /* held image pointers: slot 0 all entries, slot i + 1 entry i */
    EC_T_BYTE**             m_apbyPDInBasePtr      = EC_NULL;
    EC_T_BYTE**             m_apbyPDOutBasePtr     = EC_NULL;
    /* set by a registration on an API thread, read by the jobs */
    std::atomic<EC_T_BOOL>  m_bRequestPDMemory{EC_FALSE};
    EC_T_DWORD              m_dwCopyOffset         = 0;
    EC_T_DWORD              m_dwTraceDataOffset    = 0;
    EC_T_DWORD              m_dwMinCycOutOffset    = 0;
    EC_T_DWORD              m_dwMinRecv            = 0;
    EC_T_DWORD              m_dwMinCycInOffset     = 0;
    EC_T_DWORD              m_dwMinSend            = 0;
    EC_T_BYTE*              m_pbyDiagnosisImage    = EC_NULL;
    EC_T_INT                m_nDiagnosisImageSize  = 0;
    EC_T_FORCE_RELEASE_PROCESS_DATA_INFO* m_pForceProcessDataList = EC_NULL;
    EC_T_WORD               m_wForceProcessDataMaxEntries = 0;
    EC_T_WORD               m_wForceProcessDataEntries    = 0;
    EC_T_PD_VAR_INFO_INTERN** m_apProcVarInfoEntriesInp  = EC_NULL;
    EC_T_PD_VAR_INFO_INTERN** m_apProcVarInfoEntriesOutp = EC_NULL;
    EC_T_DWORD              m_dwProcVarInfoNumEntriesInp  = 0;
    EC_T_DWORD              m_dwProcVarInfoNumEntriesOutp = 0;
    EC_T_DWORD              m_dwNumAllocatedProcVarInfoEntriesInp  = 0;
    EC_T_DWORD              m_dwNumAllocatedProcVarInfoEntriesOutp = 0;

private:
    EC_T_BYTE** BaseSlotArray(EC_T_BOOL bOutput) const { return bOutput ? m_apbyPDOutBasePtr : m_apbyPDInBasePtr; }
    /* the provider's direction: *pView while nothing was published since it was read, else read anew
     * into it; a single use (pView NULL) reads into *pSingle */
    const EC_T_PD_LEND_VIEW* PdLendView(EC_T_BOOL bOutput, EC_T_PD_LEND_VIEW* pView, EC_T_PD_LEND_VIEW* pSingle) const
    {
        if ((pView != EC_NULL) && (pView->dwGeneration == m_oMemProvider.Generation())) {
            return pView;
        }
        return ReadPdLendView(bOutput, (pView != EC_NULL) ? pView : pSingle);
    }
    const EC_T_PD_LEND_VIEW* ReadPdLendView(EC_T_BOOL bOutput, EC_T_PD_LEND_VIEW* pInto) const;
    EC_T_DWORD  CheckCmdExtents(const EC_T_MEMPROV_DESC* pMemProvider) const;
    /* the entry's own swap and copy entries out of the configuration's lists handed to it */
    EC_T_DWORD  TakeOverSwapAndCopyInfos(EC_T_DWORD dwEntry, const EcCycCmdConfig* pCfg);
    EC_T_DWORD  ProcVarSlaveFixedAddr(EC_T_BOOL bFixedAddr, EC_T_WORD wSlaveAddr, EC_T_WORD* pwFixedAddr);
    EC_T_DWORD  InitCycCmd(EcCycCmdConfigDesc* pCmd, const EC_T_MEMPROV_DESC* pProv, EC_T_WORD* pwDiagBit);
    EC_T_VOID   BuildCycFrameHeader(EcCycFrameDesc* pFrame, const ETHERNET_ADDRESS* pMacTarget);
    EC_T_DWORD  SwitchCycFramesForState();
    EC_T_DWORD  SendCycFrame(CYCLIC_ENTRY_MGMT_DESC* pEntry, EcCycFrameDesc* pFrame, const EC_T_BYTE* pbyOut, EC_T_DWORD dwEntry);
    /* ProcessCycFrame for a frame whose entry and frame number are known */
    EC_T_DWORD  ProcessCycFrameOfEntry(EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize, EC_T_DWORD dwEntry, EC_T_BYTE byFrame);
    /* a datagram chain that runs past the received frame */
    EC_T_VOID   ReportCorruptCycFrame();
    /* a wrong WKC of the datagram is reported in the master's present state */
    EC_T_BOOL   IsCycCmdWkcErrorReportable(const EcCycCmdConfigDesc* pCmd) const;

    /* the registered provider, read by the jobs while an API thread may replace it */
    CEcMemProviderHandOver  m_oMemProvider;
    /* slot 0's view (all entries), inputs [0] and outputs [1]; each entry keeps its own */
    EC_T_PD_LEND_VIEW       m_aoPdLendAll[2] = {};

    /* EcMasterCycSetup/Send/Process.cpp: the DYNAMIC, FIXED and IN_DMA frame layouts, the clock
     * and mailbox-state hand-overs of the cyclic datagrams */
public:
    /* FIXED and IN_DMA: the entry's frames written as templates, every datagram a NOP until switched on */
    EC_T_DWORD CreateCycFrameTemplates(EC_T_DWORD dwEntry);
    /* the send job with the IN_DMA layout: entry 0's frame straight from the output image */
    EC_T_DWORD SendCycFramesInDma(EC_T_DWORD* pdwNumSent);
    /* a received datagram of the logical mailbox-state area: pEcCmdHeader followed by dwLength data bytes */
    EC_T_VOID  CheckLogicalStateMBox(ETYPE_EC_CMD_HEADER* pEcCmdHeader, EC_T_DWORD dwLength);
    /* the AL-status working counter as the bus gave it, or as a link change leaves it */
    EC_T_VOID  SetAlStatusWkc(EC_T_WORD wWkc)
    {
        m_wALStatusWkc      = wWkc;
        m_bALStatusWkcStale = EC_FALSE;
    }

private:
    /* DYNAMIC: the datagram joins the entry's last frame, or a new one when that is full */
    EC_T_DWORD PackDynamicCycCmd(CYCLIC_ENTRY_MGMT_DESC* pEntry, EcCycCmdConfigDesc* pCmd, EC_T_DWORD* pdwPackedLen);
    /* the frame's buffer by layout, its header template and its number */
    EC_T_DWORD SetUpCycFrame(CYCLIC_ENTRY_MGMT_DESC* pEntry, EcCycFrameDesc* pFrame, const ETHERNET_ADDRESS* pMacTarget,
                             const EC_T_MEMPROV_DESC* pProv);
    EC_T_DWORD AllocDmaCycFrame(EcCycFrameDesc* pFrame);
    EC_T_VOID  WriteCycFrameTemplate(EcCycFrameDesc* pFrame, EC_T_BYTE* pbyTmpl);
    /* STANDARD and DYNAMIC: the frame with the datagrams switched on, written at each switch */
    EC_T_VOID  WriteActiveCycFrame(EcCycFrameDesc* pFrame);
    /* the datagram's configured header, and zero data unless it carries outputs from pbyOut */
    EC_T_VOID  RewriteCycCmd(const EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr, const EC_T_BYTE* pbyOut);
    /* the EtherCAT (and IP/UDP) header lengths of a frame written up to dwEnd, and its size */
    EC_T_VOID  CloseCycFrameTemplate(EcCycFrameDesc* pFrame, EC_T_BYTE* pbyTmpl, EC_T_DWORD dwEnd);
    EC_T_VOID  FreeCycFrameIdxTables();
    EC_T_VOID  FreeCycFrameBuffer(EcCycFrameDesc* pFrame);
    /* the state the datagrams are to be switched for; bByRequest: the requested state (the current one while going down) */
    EC_T_WORD  CycFramesTargetState(EC_T_BOOL bByRequest) const;
    EC_T_DWORD SwitchCycFramesToState(EC_T_WORD wState);
    /* the frame's kept send descriptor, its buffer holding the frame as written (NULL: no buffer) */
    EC_T_DEVICE_FRAMEDESC* CycFrameSendDesc(EcCycFrameDesc* pFrame);
    /* no line can send: the cycle's datagrams are marked lost and the AL status is unknown */
    EC_T_VOID  MarkCycFramesUnsent(CYCLIC_ENTRY_MGMT_DESC* pEntry);
    /* the AL-status read, receive-time latch and clock datagrams as they go out this cycle */
    EC_T_VOID  SendCycCmdRole(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr, EC_T_DEVICE_FRAMEDESC* pDesc,
                              EC_T_DWORD dwEntry);
    /* the AL-status read's latch rewrite (entry 0) and its aging */
    EC_T_VOID  SendAlStatusCmd(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr, EC_T_DEVICE_FRAMEDESC* pDesc,
                                EC_T_DWORD dwEntry);
    /* the AL-status read as configured (a frame may still hold the latch of an earlier cycle), aged */
    EC_T_VOID  SendAlStatusRead(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr)
    {
        EcCmdHdrSetCmd(pHdr, EcCmdHdrGetCmd(&pCmd->EcCmdHeader));
        EcCmdHdrSetAdo(pHdr, C_wAdoAlStatus);
        AgeAlStatusRead(pCmd);
    }
    /* one more send without a reply to the AL-status read; the value is stale after C_wAlStatusAging. The first
     * send after a reply is in the cycle that took the reply: the bus was last heard then */
    EC_T_VOID  AgeAlStatusRead(EcCycCmdConfigDesc* pCmd)
    {
        if (pCmd->wALStatusAging == C_wAlStatusAging) {
            m_dwALStatusAnsweredMs = m_dwMsecCounter;
        }
        if ((pCmd->wALStatusAging != 0) && (--pCmd->wALStatusAging == 0)) {
            m_wALStatusWkc      = 0;
            m_bALStatusWkcStale = EC_TRUE;
        }
    }
    /* the AL-status, clock and mailbox-state datagrams as they come back */
    EC_T_VOID  ProcessCycCmdRole(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr, EC_T_WORD wLen, EC_T_WORD wWkc);

    /* the IN_DMA frame is copied from the image in whole 32-bit words */
    static const EC_T_DWORD C_dwCycDmaCopyAlign = 4;
    /* of the entry being sent: its previous cycle came back whole, and the send job stamps time */
    EC_T_BOOL               m_bCycPrevCycleComplete = EC_FALSE;
    EC_T_BOOL               m_bCycSendStampJob      = EC_FALSE;
    /* none of the cyclic path's optional stages is on: one test skips them all (MarkCycPathChanged);
     * set by API threads, read by the jobs */
    std::atomic<EC_T_BOOL>  m_bCycPathPlain{EC_FALSE};
    /* the plan may send: on the plain path, and on a ring, whose frames leave through the device's send of
     * both copies and come back merged into one as from a single line (set like the plain flag) */
    std::atomic<EC_T_BOOL>  m_bCycPlanOn{EC_FALSE};
    std::atomic<EC_T_BOOL>  m_bCycPathStale{EC_TRUE};
    /* works the plain flag out from the conditions, at the start of a cycle after a change */
    EC_T_VOID  RefreshCycPath();

    /* EcMasterCycPlan.cpp: the plain path's plan of the frames as they are kept, for the state they
     * were last switched for */
    CEcCycPlan              m_oCycPlan;
    EC_T_VOID  BuildCycPlan();
    /* on a ring, the planned frame's send descriptor, set up once for the plan's cycles */
    EC_T_VOID  PrepareRingSendDesc(EC_T_CYC_PLAN_FRAME* pPlan);
    /* the plan holds for this cycle: the frames are switched for the target state it was built for, the
     * line can send and no value is forced */
    EC_T_BOOL  IsCycPlanSendable() const
    {
        const EC_T_WORD wState = CycFramesTargetState(EC_FALSE);
        return ((wState == m_wCycFramesDeviceState) && (wState == m_oCycPlan.State()) && m_poEcDevice->IsSendEnabledOnMain() &&
                (m_wForceProcessDataEntries == 0))
                   ? EC_TRUE
                   : EC_FALSE;
    }
    /* a planned entry's frames sent by the plan (result in *pdwRes), on a ring also on the redundancy line
     * when bOnRed; FALSE, with nothing done, when the entry needs the full path this cycle */
    EC_T_BOOL  SendCycEntryByPlan(EC_T_DWORD dwEntry, EC_T_BOOL bStampJob, EC_T_BOOL bOnRed, EC_T_DWORD* pdwRes);
    /* a reply to a frame the plan sent, taken when everything is as expected; FALSE, with nothing done,
     * for the full processing */
    EC_T_BOOL  TakePlannedCycReply(EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize, EC_T_DWORD dwEntry, EC_T_BYTE byFrame);

    /* EcMasterCycStore.cpp: split frame processing of the cyclic frames, a frame
     * store and an aligned buffer per entry; EcMasterRecv.cpp stores the frames */
public:
    /* the user jobs: the stored frames of one cyclic entry (0xFFFFFFFF: of every
     * entry), oldest first, each buffer back to its store after processing;
     * 0x9811001C without split processing, 0x9811000B for an unknown entry */
    EC_T_DWORD ProcessStoredCycFrames(EC_T_DWORD dwEntry);
    /* the stored acyclic frames, oldest first */
    EC_T_DWORD ProcessStoredAcycFrames();

private:
    /* the entry's store and, with entry 0, every entry's aligned buffer */
    EC_T_DWORD CreateCycEntryRxStore(EC_T_DWORD dwEntry);
    /* a received datagram of dwWireLen bytes (checked to lie in the frame), copied to its entry's
     * aligned buffer when at an odd address */
    ETYPE_EC_CMD_HEADER* AlignedCycCmdHeader(EC_T_BYTE* pbyHdr, EC_T_DWORD dwWireLen, EC_T_DWORD dwEntry);
    /* TRUE for a cyclic frame, with the entry its frame number belongs to (and the number) */
    EC_T_BOOL CycFrameEntry(const EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize, EC_T_DWORD* pdwEntry,
                            EC_T_BYTE* pbyFrameNum = EC_NULL) const
    {
        EC_T_DWORD dwIdxAt = (EC_T_DWORD)m_wEtherCAT_HeaderOffsetRecv + ETYPE_88A4_HEADER_LEN + 1;
        if ((pbyFrame == EC_NULL) || (dwSize <= dwIdxAt) || !m_aoCycIdx[pbyFrame[dwIdxAt]].bCyclic) {
            return EC_FALSE;
        }
        const CycIdxInfo& oIdx = m_aoCycIdx[pbyFrame[dwIdxAt]];
        *pdwEntry = oIdx.byEntry;
        if (pbyFrameNum != EC_NULL) {
            *pbyFrameNum = oIdx.byFrame;
        }
        return EC_TRUE;
    }
    /* the datagram, copied to pwBuffer (1536 bytes) when at an odd address */
    ETYPE_EC_CMD_HEADER* AlignedCmdHeader(EC_T_BYTE* pbyHdr, EC_T_DWORD dwBytes, EC_T_WORD* pwBuffer);
    /* the application's cyclic-frames-received callback for the entry; inline, as every cycle asks */
    EC_T_VOID NotifyCycFramesReceived(EC_T_DWORD dwEntry)
    {
        const EC_T_CYCFRAME_RX_CBDESC& oDesc = m_FeatureField.oCycFrameRxCallbackDesc;
        if (oDesc.pfnCallback != EC_NULL) {
            oDesc.pfnCallback(m_aCyclicEntryMgmtDesc[dwEntry].dwTaskId, oDesc.pCallbackContext);
        }
    }
    /* the oldest stored frame, or every one, thrown away and reported once */
    EC_T_VOID DiscardStoredFrames(CEcFrameStore* pStore, EC_T_BOOL bCyclic, EC_T_BOOL bAll);
    EC_T_VOID  ProcessStoredFrames(CEcFrameStore* pStore, EC_T_BOOL bCyclic);
};

/* inline where the link polling takes each cyclic reply of the plain path */
inline EC_T_DWORD CZentrel::ProcessReceivedCycFrame(EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize, EC_T_DWORD dwEntry, EC_T_BYTE byFrame,
                                                    EC_T_BOOL* pbMoreFramesExpected)
{
    if (m_poProcessEcatFrameLock != EC_NULL) {
        OsLock(m_poProcessEcatFrameLock);
    }
    const EC_T_DWORD dwRes               = TakePlannedCycReply(pbyFrame, dwSize, dwEntry, byFrame)
                                               ? EC_E_NOERROR
                                               : ProcessCycFrameOfEntry(pbyFrame, dwSize, dwEntry, byFrame);
    const CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    const EC_T_BOOL bCompleted =
        ((dwRes == EC_E_NOERROR) && (pEntry->wFramesMonitoringProcCnt == pEntry->wFramesMonitoringSndCnt)) ? EC_TRUE : EC_FALSE;
    if (m_poProcessEcatFrameLock != EC_NULL) {
        OsUnlock(m_poProcessEcatFrameLock);
    }
    if (bCompleted) {
        /* the link polling of a job waiting for this entry may stop */
        if (m_FeatureField.bSplittedFrameProcessing && (pbMoreFramesExpected != EC_NULL)) {
            *pbMoreFramesExpected = EC_FALSE;
        }
        NotifyCycFramesReceived(dwEntry);
    }
    return dwRes;
}

/* inline on the cyclic send path, which asks every cycle; it reads the master, complete only here */
inline EC_T_BOOL CEcDevice::IsSendEnabledOnMain() const
{
    if ((m_ELinkStatus != eLinkStatus_OK) || !m_bSendEnabled) {
        return EC_FALSE;
    }
    CEcBusTopology* pTopo = (m_pMaster != EC_NULL) ? m_pMaster->m_pBusTopology : EC_NULL;
    return ((pTopo != EC_NULL) && pTopo->m_bSendMaskedOnMain) ? EC_FALSE : EC_TRUE;
}

/* inline as the main line's: asked on the cyclic send path and by the redundancy handling of every frame */
inline EC_T_BOOL CEcDevice::IsSendEnabledOnRed() const
{
    const CEcDeviceBase* pRed = m_pRedDevice;
    if ((pRed == EC_NULL) || (pRed->GetLinkStatusStored() != eLinkStatus_OK) || !pRed->IsSendEnabled()) {
        return EC_FALSE;
    }
    CEcBusTopology* pTopo = (m_pMaster != EC_NULL) ? m_pMaster->m_pBusTopology : EC_NULL;
    return ((pTopo != EC_NULL) && pTopo->m_bSendMaskedOnRed) ? EC_FALSE : EC_TRUE;
}

/* inline on the cyclic send path; it reads the master, complete only here */
inline EC_T_VOID CEcDevice::CountSentFrames(EC_T_FRAME_TYPE eFrameType, EC_T_DWORD dwFrames, EC_T_DWORD dwBytes,
                                            EC_T_DWORD dwDgrams)
{
    if ((m_pMaster == EC_NULL) || (m_pMaster->m_pSDOService == EC_NULL) || (dwFrames == 0)) {
        return;
    }
    if (m_pdwTxFrameCrt != EC_NULL) {
        EcWordAddRelaxed(m_pdwTxFrameCrt, dwFrames);
    }
    if (m_pdwTxBytesSecondCrt != EC_NULL) {
        *m_pdwTxBytesSecondCrt += dwBytes;
    }
    if (m_pdwTxBytesCycleCrt != EC_NULL) {
        *m_pdwTxBytesCycleCrt += dwBytes;
    }
    EC_T_BOOL   bCyclic     = (eFrameType == eFrameType_CYCLIC) ? EC_TRUE : EC_FALSE;
    EC_T_DWORD* pdwFrameCrt = bCyclic ? m_pdwCycFrameCrt : m_pdwAcycFrameCrt;
    EC_T_DWORD* pdwDgramCrt = bCyclic ? m_pdwCycDgramCrt : m_pdwAcycDgramCrt;
    if (pdwFrameCrt != EC_NULL) {
        EcWordAddRelaxed(pdwFrameCrt, dwFrames);
    }
    if (pdwDgramCrt != EC_NULL) {
        EcWordAddRelaxed(pdwDgramCrt, dwDgrams);
    }
}

#endif /* EC_MASTER_H */
