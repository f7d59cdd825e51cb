/*
 * The exported master API: the header an application compiles against.
 *
 * zt functions take the master instance (0 to 11) first and return a status
 * (0 success, 0x9811000B for an instance id above 11 or a missing required
 * argument, 0x9811000E for an instance that does not exist), unless their
 * result is a value: then a failed lookup gives a neutral value (count 0,
 * slave id 0xFFFFFFFF, FALSE, eEcatState_UNKNOWN, NULL). The ecat forms act
 * on instance 0. The names are external and unmangled.
 */
#ifndef EC_API_H
#define EC_API_H

#include "EcApiTypes.h"
#include "EcError.h"
#include "EcIf.h"
#include "EcIoctlCodes.h"
#include "EcNotifyCodes.h"
#include "EcSlaveInfoTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- texts and code conversions (no instance) ---- */
const EC_T_CHAR* ecatGetText(EC_T_DWORD dwTextId);
/* A code sent with ztNotifyApp carries the offset by the time a client sees it: dwCode 5 arrives
   as 0x80005, and it is the arriving value that belongs here, not the 5. */
const EC_T_CHAR* ecatGetNotifyText(EC_T_DWORD dwNotifyCode);
EC_T_DWORD       ecatConvertEcErrorToAdsError(EC_T_DWORD dwErrorCode);
EC_T_DWORD       ecatConvertEcErrorToFoeError(EC_T_DWORD dwErrorCode);
/* The result is a WORD, unlike the conversions around it, because SoE error codes are 16 bits wide
   in the mailbox protocol; the master's own 32-bit codes do not fit in it, so keep the original
   code where both are needed. */
EC_T_WORD        ecatConvertEcErrorToSoeError(EC_T_DWORD dwErrorCode);
/* CoE abort codes are 32 bits wide, as the master's codes are, so the type does not tell the two
   apart; a variable should hold one kind only. */
EC_T_DWORD       ecatConvertEcErrorToCoeError(EC_T_DWORD dwErrorCode);

/* ---- instance, parameters and configuration ---- */
EC_T_DWORD ztInitMaster(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms);
/* Ends the validity of the array handed out by ztGetMasterProperties and cuts off the registered
   EoE endpoints, which still have to be unregistered by their owner afterwards. */
EC_T_DWORD ztDeinitMaster(EC_T_DWORD dwInstanceID);
/* Configuring an instance a second time replaces what earlier calls handed out: the property array
   of ztGetMasterProperties is no longer valid, and EoE endpoints lose their waiting frames or are
   cut off if the new configuration has no room for them. pbyCnfData is not const, so constant data
   needs a cast. */
EC_T_DWORD ztConfigureMaster(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                             EC_T_DWORD dwCnfDataLen);
/* dwParmsBufSize tells how much room there is at pParms, so it has to match the caller's real
   buffer; ztSetMasterParms takes the same structure without a size. */
EC_T_DWORD ztGetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms, EC_T_DWORD dwParmsBufSize);
EC_T_DWORD ztSetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms);
EC_T_DWORD ztConfigLoad(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                        EC_T_DWORD dwCnfDataLen);
/* Takes no configuration data, so it can only work on what the instance already holds; the data
   itself goes in through ztConfigLoad, which has the same arguments as ztConfigureMaster. */
EC_T_DWORD ztConfigApply(EC_T_DWORD dwInstanceID);
/* The slave is named by its physical (station) address, a WORD, and not by the slave id that most
   slave functions below take. */
EC_T_DWORD ztConfigExcludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress);
EC_T_DWORD ztConfigIncludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress);
/* Describes one link from its far end: wPhysAddress is the slave, wPhysAddressPrev with wPortPrev
   the slave and port before it. An EtherCAT slave controller has at most four ports, numbered 0 to
   3. */
EC_T_DWORD ztConfigSetPreviousPort(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress, EC_T_WORD wPhysAddressPrev,
                                   EC_T_WORD wPortPrev);
/* Two address and port pairs, head first and then tail. All four are WORDs, so the compiler
   accepts a swapped address and port without a message. */
EC_T_DWORD ztConfigAddJunctionRedundancyConnection(EC_T_DWORD dwInstanceID, EC_T_WORD wHeadPhysAddress,
                                                   EC_T_WORD wHeadRedPort, EC_T_WORD wTailPhysAddress,
                                                   EC_T_WORD wTailRedPort);
/* the slaves a scan finds beyond the configuration added, up to PREOP (bResetConfig: those of an earlier
 * extension taken out first), within dwTimeout ms (0: 0x9811000B), with the instance held exclusively */
EC_T_DWORD ztConfigExtend(EC_T_DWORD dwInstanceID, EC_T_BOOL bResetConfig, EC_T_DWORD dwTimeout);

/* ---- master state, scans and jobs ---- */
/* waits up to dwTimeout ms with the instance lock held */
EC_T_DWORD ztSetMasterState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout, EC_T_STATE eReqState);
/* The result is a state and not a status: for an instance that does not exist it is
   eEcatState_UNKNOWN, so comparing it with 0 or with an error code tells nothing about the lookup. */
EC_T_STATE ztGetMasterState(EC_T_DWORD dwInstanceID);
/* dwTimeout 0: queued, the result is notified to the clients (EC_NOTIFY_SB_STATUS) */
EC_T_DWORD ztScanBus(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD ztStart(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD ztStop(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD ztRescueScan(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD ztGetMasterInfo(EC_T_DWORD dwInstanceID, EC_T_MASTER_INFO* pMasterInfo);
/* the cyclic path: takes no lock */
EC_T_DWORD ztExecJob(EC_T_DWORD dwInstanceID, EC_T_USER_JOB eUserJob, EC_T_USER_JOB_PARMS* pUserJobParms);

/* ---- io-controls and clients ---- */
EC_T_DWORD ztIoControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_IOCTLPARMS* pParms);
/* pRegResults is the only way anything about the new client comes back, so the client id that
   ztUnregisterClient and the calls with a client argument need has to be taken from it. What
   pCallerData points to must live as long as notifications can arrive. */
EC_T_DWORD ztRegisterClient(EC_T_DWORD dwInstanceID, EC_PF_NOTIFY pfnNotify, EC_T_PVOID pCallerData,
                            EC_T_REGISTERRESULTS* pRegResults);
/* dwClntId belongs to the instance it was registered with; the pair of both values names the
   client. */
EC_T_DWORD ztUnregisterClient(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId);
/* dwCode (0 to 0xFFFF) as notification 0x80000 + dwCode to every client; the number of clients called */
EC_T_DWORD ztNotifyApp(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms);

/* ---- process-image pointers (no lock; may be read every cycle) ---- */
EC_T_BYTE* ztGetProcessImageInputPtr(EC_T_DWORD dwInstanceID);
/* NULL when the instance does not exist, so test the pointer before the first access. As no lock
   is taken, the call gives no protection against another thread that configures or ends the
   instance. */
EC_T_BYTE* ztGetProcessImageOutputPtr(EC_T_DWORD dwInstanceID);
EC_T_BYTE* ztGetDiagnosisImagePtr(EC_T_DWORD dwInstanceID);
/* no redundancy images: NULL */
EC_T_BYTE* ztGetMasterRedProcessImageInputPtr(EC_T_DWORD dwInstanceID);
EC_T_BYTE* ztGetMasterRedProcessImageOutputPtr(EC_T_DWORD dwInstanceID);

/* ---- distributed clocks and the synchronisation controller ---- */
/* 0, nothing changes */
EC_T_DWORD ztDcEnable(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztDcDisable(EC_T_DWORD dwInstanceID);
/* Two results: the return value tells whether the question could be answered, pbDcIsEnabled holds
   the answer. Read the output only after a return of 0. */
EC_T_DWORD ztDcIsEnabled(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbDcIsEnabled);
EC_T_DWORD ztDcmGetBusShiftConfigured(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbBusShiftConfigured);
/* not supported until the clocks and their controllers are built */
EC_T_DWORD ztDcContDelayCompEnable(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztDcContDelayCompDisable(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztDcConfigure(EC_T_DWORD dwInstanceID, EC_T_DC_CONFIGURE* pDcConfigure);
EC_T_DWORD ztDcmConfigure(EC_T_DWORD dwInstanceID, EC_T_DCM_CONFIG* pDcmConfig, EC_T_DWORD dwInSyncTimeout);
EC_T_DWORD ztDcmGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg,
                          EC_T_INT* pnDiffMax);
EC_T_DWORD ztDcxGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg,
                          EC_T_INT* pnDiffMax, EC_T_INT64* pnTimeStampDiff);
EC_T_DWORD ztDcmResetStatus(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztDcmShowStatus(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztDcmGetAdjust(EC_T_DWORD dwInstanceID, EC_T_INT* pnAdjustPermil);
EC_T_DWORD ztDcmGetLog(EC_T_DWORD dwInstanceID, EC_T_CHAR** pszLog);

/* ---- diagnostics and master data ---- */
/* szMsg is sent as a debug Ethernet frame with the two EtherType bytes; 0 whatever the send did */
EC_T_DWORD ztEthDbgMsg(EC_T_DWORD dwInstanceID, EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1,
                       const EC_T_CHAR* szMsg);
/* pvContext is untyped and goes with the callback, so the object behind it has to live as long as
   the callback can still run, that is until ztLogFrameDisable has returned. */
EC_T_DWORD ztLogFrameEnable(EC_T_DWORD dwInstanceID, EC_T_PFLOGFRAME_CB pvLogFrameCallBack, EC_T_VOID* pvContext);
/* Names no callback, so it cannot pick one out of several; it ends frame logging for the instance
   as a whole. */
EC_T_DWORD ztLogFrameDisable(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztGetSrcMacAddress(EC_T_DWORD dwInstanceID, ETHERNET_ADDRESS* pMacSrc);
/* the ENI's master properties; each output may be NULL. The array belongs to the instance's configuration: it
 * stays valid until the instance is configured again or deinitialised, so a caller that reconfigures the
 * instance on another thread copies the entries first. */
EC_T_DWORD ztGetMasterProperties(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwMasterPropNumEntries,
                                 EC_T_MASTER_PROP_DESC** ppaMasterPropEntries);
/* any instance id, existing or not */
EC_T_DWORD ztGetVersion(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwVersion);
/* The size is a WORD, so 65535 is the largest value that can be passed; a larger number is cut to
   its low 16 bits by the conversion, 65537 becoming 1. */
EC_T_DWORD ztTraceDataConfig(EC_T_DWORD dwInstanceID, EC_T_WORD wTraceDataSize);
EC_T_DWORD ztTraceDataGetInfo(EC_T_DWORD dwInstanceID, EC_T_TRACE_DATA_INFO* pTraceDataInfo);
/* each output may be NULL */
EC_T_DWORD ztGetMemoryUsage(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwCurrentUsage, EC_T_DWORD* pdwMaxUsage);
/* A count, so 0 stands both for an instance without sync units and for a failed lookup. Call a
   function that returns a status, such as ztGetMasterInfo, where the difference matters. */
EC_T_DWORD ztGetMasterSyncUnitInfoNumOf(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztGetMasterSyncUnitInfo(EC_T_DWORD dwInstanceID, EC_T_WORD wMsuId, EC_T_MSU_INFO* pMsuInfo);

/* ---- features this master does not provide: 0x98110001 (the pass-through server's state: none), the
 * arguments ignored ---- */
EC_T_DWORD   ztSetMasterRedStateReq(EC_T_DWORD dwInstanceID, EC_T_BOOL bReqActive);
/* The status is 0x98110001 and pbActive is ignored, so the variable behind it keeps its old value;
   set it before the call if it is read afterwards. */
EC_T_DWORD   ztGetMasterRedState(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbActive);
/* Returns a state of its own type, so no error code can come back here, not even for a wrong
   instance id. */
EC_PTS_STATE ztPassThroughSrvGetStatus(EC_T_DWORD dwInstanceID);
/* As the arguments are ignored, dwTimeout causes no wait and a wrong instance id gives the same
   0x98110001 as a good one. The same holds for the other status functions of this group. */
EC_T_DWORD   ztPassThroughSrvEnable(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD   ztPassThroughSrvDisable(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD   ztPassThroughSrvStart(EC_T_DWORD dwInstanceID, EC_T_PTS_SRV_START_PARMS* poPtsStartParams,
                                   EC_T_DWORD dwTimeout);
EC_T_DWORD   ztPassThroughSrvStop(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD   ztAdsAdapterStart(EC_T_DWORD dwInstanceID, EC_T_ADS_ADAPTER_START_PARMS* poStartParams,
                               EC_T_DWORD dwTimeout);
EC_T_DWORD   ztAdsAdapterStop(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD   ztFastModeInit(EC_T_DWORD dwInstanceID);
/* No frame is sent. An application that runs its cycle by hand goes through ztExecJob instead. */
EC_T_DWORD   ztFastSendAllCycFrames(EC_T_DWORD dwInstanceID);
/* pbAreAllCycFramesProcessed is not written, so a loop that waits for it to become TRUE without
   looking at the returned status would not end. */
EC_T_DWORD   ztFastProcessAllRxFrames(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbAreAllCycFramesProcessed);

/* ---- slave identification and information ---- */
EC_T_DWORD ztGetNumConfiguredSlaves(EC_T_DWORD dwInstanceID);
/* bStationAddress decides how wSlaveAddress is read: TRUE for the fixed station address, FALSE for
   addressing by place on the bus. The functions below call the same switch bFixedAddress or
   bFixedAddressing. */
EC_T_DWORD ztGetCfgSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress,
                             EC_T_CFG_SLAVE_INFO* pSlaveInfo);

/* ---- slave identification, state and information ---- */
EC_T_DWORD ztGetNumConnectedSlaves(EC_T_DWORD dwInstanceID);
/* Like the total above, a count that is 0 after a failed lookup, so 0 alone does not prove an
   empty line. */
EC_T_DWORD ztGetNumConnectedSlavesMain(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztGetNumConnectedSlavesRed(EC_T_DWORD dwInstanceID);
/* Turns a station address into the slave id that the calls below expect. A failed lookup gives
   0xFFFFFFFF, which looks like any other DWORD, so compare with it before passing the id on. */
EC_T_DWORD ztGetSlaveId(EC_T_DWORD dwInstanceID, EC_T_WORD wStationAddress);
/* In EtherCAT the auto-increment address counts down from 0 along the line: the first slave has 0,
   the second 0xFFFF and the third 0xFFFE, which is 0 minus the position in 16 bits. Failure gives
   0xFFFFFFFF, as in ztGetSlaveId. */
EC_T_DWORD ztGetSlaveIdAtPosition(EC_T_DWORD dwInstanceID, EC_T_WORD wAutoIncAddress);
/* The way back from ztGetSlaveId: id in, station address out. The address comes through the
   pointer because the return value is a status here. */
EC_T_DWORD ztGetSlaveFixedAddr(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD* pwFixedAddr);
/* Success and failure are the other way round from the status functions: TRUE means that
   pSlaveProp was filled, FALSE (0) that the lookup failed. A test for 0 as success would read a
   structure that holds nothing. */
EC_T_BOOL  ztGetSlaveProp(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_SLAVE_PROP* pSlaveProp);
EC_T_DWORD ztGetSlavePortState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD* pwPortState);
/* Gives the present and the requested state together; they differ while a change is under way or
   after one did not succeed. Both are plain WORDs and have to be mapped to EC_T_STATE before
   ecatStateToStr can name them. */
EC_T_DWORD ztGetSlaveState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD* pwCurrDevState,
                           EC_T_WORD* pwReqDevState);
/* wNewReqDevState is a WORD coded like the outputs of ztGetSlaveState, not an EC_T_STATE as in
   ztSetMasterState, and here the timeout comes last instead of before the state. */
EC_T_DWORD ztSetSlaveState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wNewReqDevState,
                           EC_T_DWORD dwTimeout);
/* Absence is reported through pbPresence and not through the status; a nonzero return means that
   the question was not answered and must not be taken for a missing slave. */
EC_T_DWORD ztIsSlavePresent(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BOOL* pbPresence);
EC_T_DWORD ztGetSlaveStatistics(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                EC_T_SLVSTATISTICS_DESC* pSlaveStatisticsDesc);
EC_T_DWORD ztClearSlaveStatistics(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId);
EC_T_DWORD ztGetSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                          EC_T_GET_SLAVE_INFO* pGetSlaveInfo);
/* Takes the same address arguments as ztGetCfgSlaveInfo and ztGetSlaveInfo, but each of the three
   fills a structure of its own type, so the buffers cannot be exchanged. */
EC_T_DWORD ztGetBusSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress,
                             EC_T_BUS_SLAVE_INFO* pSlaveInfo);

/* ---- slave switches ---- */
EC_T_DWORD ztSetSlaveDisabled(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                              EC_T_BOOL bDisabled);
/* One call for several slaves: the address names one slave and eSlaveSelection tells which others
   go with it. bDisabled FALSE undoes the switch, so there is no separate enabling function. */
EC_T_DWORD ztSetSlavesDisabled(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                               EC_T_SLAVE_SELECTION eSlaveSelection, EC_T_BOOL bDisabled);
/* A switch apart from ztSetSlaveDisabled with the same arguments; undo each with its own function
   and FALSE. */
EC_T_DWORD ztSetSlaveDisconnected(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                  EC_T_BOOL bDisconnected);
EC_T_DWORD ztSetSlavesDisconnected(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                   EC_T_SLAVE_SELECTION eSlaveSelection, EC_T_BOOL bDisconnected);

/* ---- topology and hot connect ---- */
EC_T_DWORD ztIsTopologyChangeDetected(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbTopologyChangeDetected);
/* Not the opposite of ztIsTopologyChangeDetected: the two are separate flags, each with its own
   status, and each output is to be read only after a return of 0. */
EC_T_DWORD ztIsTopologyKnown(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbTopologyKnown);
EC_T_DWORD ztForceTopologyChange(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztBlockNode(EC_T_DWORD dwInstanceID, EC_T_SB_MISMATCH_DESC* pMisMatch, EC_T_DWORD dwTimeout);
/* Takes no mismatch description, unlike ztBlockNode, so it cannot be aimed at one blocked node but
   concerns the instance's blocked ports together. */
EC_T_DWORD ztOpenBlockedPorts(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD ztHCAcceptTopoChange(EC_T_DWORD dwInstanceID);
/* Gives the number of entries to provide for ztHCGetSlaveIdsOfGroup. A result of 0 can also mean
   that the instance was not found. */
EC_T_DWORD ztHCGetNumGroupMembers(EC_T_DWORD dwInstanceID, EC_T_DWORD dwGroupIndex);
/* wPort is one of the slave controller's ports, 0 to 3. bClose TRUE closes it and FALSE opens it
   again; closing a port on a line cuts off the slaves behind it. */
EC_T_DWORD ztSetSlavePortState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveID, EC_T_WORD wPort, EC_T_BOOL bClose,
                               EC_T_BOOL bForce, EC_T_DWORD dwTimeout);
/* The Req forms add a client id and a transfer id. The caller picks dwTferId so that it can tell
   which of its requests a later notification belongs to, so ids of requests still running should
   differ. */
EC_T_DWORD ztSetSlavePortStateReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientID, EC_T_DWORD dwTferId,
                                  EC_T_DWORD dwSlaveID, EC_T_WORD wPort, EC_T_BOOL bClose, EC_T_BOOL bForce,
                                  EC_T_DWORD dwTimeout);
/* dwMaxNumSlaveIds counts entries, not bytes: for an array of 4 ids, which takes 16 bytes, pass 4.
   Passing sizeof would allow writes beyond its end. */
EC_T_DWORD ztHCGetSlaveIdsOfGroup(EC_T_DWORD dwInstanceID, EC_T_DWORD dwGroupIndex, EC_T_DWORD* adwSlaveId,
                                  EC_T_DWORD dwMaxNumSlaveIds);

/* ---- raw commands and slave registers ---- */
EC_T_DWORD ztTferSingleRawCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byCmd,
                              EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData, EC_T_WORD wLen, EC_T_DWORD dwTimeout);
/* Has no timeout, since the command is only queued; wInvokeId is the caller's 16-bit mark for
   finding the matching result. dwMemoryAddress is 32 bits wide because EtherCAT's logical commands
   use a 32-bit address, while an offset inside one slave needs only 16. */
EC_T_DWORD ztQueueRawCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wInvokeId, EC_T_BYTE byCmd,
                         EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData, EC_T_WORD wLen);
/* As ztQueueRawCmd, with the client named as well. wLen can express more than one datagram holds:
   of the 1500 bytes in a standard Ethernet frame, the EtherCAT header takes 2, the datagram header
   10 and the working counter 2, which leaves 1486 for data. */
EC_T_DWORD ztClntQueueRawCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId, EC_T_DWORD dwSlaveId, EC_T_WORD wInvokeId,
                             EC_T_BYTE byCmd, EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData, EC_T_WORD wLen);
/* Offset and length count bytes in the slave controller's memory. The AL status, for example, is
   read with offset 0x0130 and length 2; registers of several bytes arrive with the low byte first,
   as EtherCAT sends them. */
EC_T_DWORD ztReadSlaveRegister(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                               EC_T_WORD wRegisterOffset, EC_T_BYTE* pbyData, EC_T_WORD wLen, EC_T_DWORD dwTimeout);
/* Returns before the data has arrived, so pbyData must stay valid, and its content unread, until
   the request has been reported as finished; a buffer on the stack of a function that returns
   earlier would be overwritten later. */
EC_T_DWORD ztReadSlaveRegisterReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                  EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD wRegisterOffset,
                                  EC_T_BYTE* pbyData, EC_T_WORD wLen);
/* Mirrors ztReadSlaveRegister with the data going out. Since pbyData is not const in either
   direction, the compiler does not notice when the two calls are mixed up. */
EC_T_DWORD ztWriteSlaveRegister(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                EC_T_WORD wRegisterOffset, EC_T_BYTE* pbyData, EC_T_WORD wLen, EC_T_DWORD dwTimeout);
EC_T_DWORD ztWriteSlaveRegisterReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                   EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD wRegisterOffset,
                                   EC_T_BYTE* pbyData, EC_T_WORD wLen);

/* ---- EEPROM and slave controller ---- */
EC_T_DWORD ztReadSlaveIdentification(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                     EC_T_WORD wAdo, EC_T_WORD* pwValue, EC_T_DWORD dwTimeout);
/* wAdo is the register that holds the identification. EtherCAT slaves show it in 0x0012, the
   station alias, or in 0x0134, the AL status code, when asked for an explicit device id. pwValue
   has to stay valid until the request is finished. */
EC_T_DWORD ztReadSlaveIdentificationReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientID, EC_T_DWORD dwTferId,
                                        EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD wAdo,
                                        EC_T_WORD* pwValue, EC_T_DWORD dwTimeout);
/* EtherCAT addresses the slave EEPROM in 16-bit words, and so does the WORD buffer: the vendor id
   begins at word 8, which is byte 16, and takes two words. pdwNumOutData tells how much was really
   read. */
EC_T_DWORD ztReadSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                             EC_T_WORD wEEPRomStartOffset, EC_T_WORD* pwReadData, EC_T_DWORD dwReadLen,
                             EC_T_DWORD* pdwNumOutData, EC_T_DWORD dwTimeout);
/* Two outputs are open while the request runs: pwReadData and pdwNumOutData both have to outlive
   it, and neither means anything before it is finished. */
EC_T_DWORD ztReadSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD wEEPRomStartOffset,
                                EC_T_WORD* pwReadData, EC_T_DWORD dwReadLen, EC_T_DWORD* pdwNumOutData,
                                EC_T_DWORD dwTimeout);
/* New content does not take effect in the slave controller by being written; the controller loads
   its settings from the EEPROM at power-up or on a reload, see ztReloadSlaveEEPRom. */
EC_T_DWORD ztWriteSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                              EC_T_WORD wEEPRomStartOffset, EC_T_WORD* pwWriteData, EC_T_DWORD dwWriteLen,
                              EC_T_DWORD dwTimeout);
EC_T_DWORD ztWriteSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                 EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD wEEPRomStartOffset,
                                 EC_T_WORD* pwWriteData, EC_T_DWORD dwWriteLen, EC_T_DWORD dwTimeout);
/* Makes the slave controller take its settings from the EEPROM again without switching the power
   off, the step that follows a changed configuration area. */
EC_T_DWORD ztReloadSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                               EC_T_DWORD dwTimeout);
/* The controller restarts and is off the bus meanwhile, so on a line the slaves behind it are lost
   for that time too. Expect topology notifications and a slave that begins again in INIT. */
EC_T_DWORD ztResetSlaveController(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                  EC_T_DWORD dwTimeout);
/* An EtherCAT slave's EEPROM interface belongs to one side at a time: with bSlavePDIAccessEnable
   TRUE the slave's own processor gets it, with FALSE the master. While the processor has it,
   EEPROM reads and writes from the bus cannot work. bForceAssign is for taking it from a processor
   that does not let go. */
EC_T_DWORD ztAssignSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                               EC_T_BOOL bSlavePDIAccessEnable, EC_T_BOOL bForceAssign, EC_T_DWORD dwTimeout);
EC_T_DWORD ztAssignSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                  EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_BOOL bSlavePDIAccessEnable,
                                  EC_T_BOOL bForceAssign, EC_T_DWORD dwTimeout);
/* Tells whether the slave's processor is using the EEPROM now, which is worth knowing before
   ztAssignSlaveEEPRom is called with force, as an access cut short leaves its result open. */
EC_T_DWORD ztActiveSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                               EC_T_BOOL* pbSlavePDIAccessActive, EC_T_DWORD dwTimeout);
EC_T_DWORD ztActiveSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                  EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                  EC_T_BOOL* pbSlavePDIAccessActive, EC_T_DWORD dwTimeout);

/* ---- mailbox transfer objects and raw mailbox ---- */
EC_T_MBXTFER* ztMbxTferCreate(EC_T_DWORD dwInstanceID, EC_T_MBXTFER_DESC* pMbxTferDesc);
/* Aborting does not free the object; it still has to go through ztMbxTferDelete. */
EC_T_DWORD    ztMbxTferAbort(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer);
/* The last step in a transfer object's life: create, pass to a request, wait for its end, delete.
   It returns nothing, so a failure cannot be seen, and the pointer must not be used afterwards. */
EC_T_VOID     ztMbxTferDelete(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer);
EC_T_DWORD    ztSlaveSerializeMbxTfers(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveID);
/* Undoes ztSlaveSerializeMbxTfers for the same slave; the choice is made per slave, not per
   instance or transfer. */
EC_T_DWORD    ztSlaveParallelMbxTfers(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveID);
EC_T_DWORD ztClntSendRawMbx(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId, EC_T_BYTE* pbyMbxCmd, EC_T_DWORD dwMbxCmdLen,
                            EC_T_DWORD dwTimeout);

/* ---- mailbox protocol requests ---- */
EC_T_DWORD ztCoeSdoDownload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex,
                            EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags);
/* Has no data pointer or length: what is sent comes from the transfer object, so its buffer must
   be filled before this call and left alone until the transfer has ended. The other Req forms that
   take a pMbxTfer work on the same plan. */
EC_T_DWORD ztCoeSdoDownloadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                               EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags);
/* Upload means from the slave to the master. dwDataLen is the room at pbyData and *pdwOutDataLen
   the number of bytes received, so only that many bytes of the buffer are to be read. */
EC_T_DWORD ztCoeSdoUpload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex,
                          EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout,
                          EC_T_DWORD dwFlags);
EC_T_DWORD ztCoeSdoUploadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                             EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags);
/* Takes a transfer object although its name does not end in Req, so the list is found in the
   object when the transfer has ended and not on return. The two description calls below are of the
   same kind. */
EC_T_DWORD ztCoeGetODList(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                          EC_T_COE_ODLIST_TYPE eListType, EC_T_DWORD dwTimeout);
EC_T_DWORD ztCoeGetObjectDesc(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                              EC_T_DWORD dwTimeout);
/* byValueInfo is CoE's bit mask for the optional parts of the answer, such as unit, default,
   minimum and maximum value; the layout of the returned data therefore depends on the bits asked
   for. */
EC_T_DWORD ztCoeGetEntryDesc(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                             EC_T_BYTE byObSubIndex, EC_T_BYTE byValueInfo, EC_T_DWORD dwTimeout);
/* The file goes from the slave into pbyData, so dwDataLen limits how large it may be. The name
   comes with its length in dwFileNameLen, which has to be kept in step with the text. */
EC_T_DWORD ztFoeFileUpload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName,
                           EC_T_DWORD dwFileNameLen, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                           EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout);
/* The file goes from pbyData to the slave, and dwDataLen is its exact size, not a buffer limit as
   in ztFoeFileUpload. */
EC_T_DWORD ztFoeFileDownload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName,
                             EC_T_DWORD dwFileNameLen, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwPassword,
                             EC_T_DWORD dwTimeout);
EC_T_DWORD ztFoeUploadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                          const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword,
                          EC_T_DWORD dwTimeout);
EC_T_DWORD ztFoeDownloadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                            const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword,
                            EC_T_DWORD dwTimeout);
/* dwFileSize is given apart from the transfer object, because with segments the object's buffer
   holds one part of the file at a time and its length no longer tells the whole size. */
EC_T_DWORD ztFoeSegmentedUploadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                   const EC_T_CHAR* szFileName, EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize,
                                   EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout);
EC_T_DWORD ztFoeSegmentedDownloadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                     const EC_T_CHAR* szFileName, EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize,
                                     EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout);
/* The IDN packs three things: bit 15 is set for a P parameter, bits 12 to 14 are the parameter set
   and bits 0 to 11 the number. So S-0-0017 is 0x0011 and P-0-0150 is 0x8000 + 0x96 = 0x8096.
   pbyElementFlags points to the choice of elements, such as name, unit or value. */
EC_T_DWORD ztSoeRead(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags,
                     EC_T_WORD wIDN, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD* pdwOutDataLen,
                     EC_T_DWORD dwTimeout);
/* The data goes through the transfer object but the element flags through a pointer of the
   caller's, so the byte behind it should stay in place until the transfer has ended. */
EC_T_DWORD ztSoeReadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                        EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout);
EC_T_DWORD ztSoeWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags,
                      EC_T_WORD wIDN, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout);
EC_T_DWORD ztSoeWriteReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                         EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout);
/* Carries no data: a SoE procedure command is started by writing its IDN, and this call ends the
   one that wIDN and byDriveNo name. */
EC_T_DWORD ztSoeAbortProcCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                             EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout);
EC_T_DWORD ztAoeGetSlaveNetId(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_AOE_NETID* poAoeNetId);
/* Three results have to be looked at: the returned status, *pdwErrorCode and *pdwCmdResult. A
   return of 0 alone does not show that the target carried out the read. dwDataLen stands before
   pbyData here, the reverse of the CoE, FoE and SoE calls. */
EC_T_DWORD ztAoeRead(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                     EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwDataLen,
                     EC_T_BYTE* pbyData, EC_T_DWORD* pdwDataOutLen, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                     EC_T_DWORD dwTimeout);
EC_T_DWORD ztAoeReadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                        const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup,
                        EC_T_DWORD dwIndexOffset, EC_T_DWORD dwTimeout);
EC_T_DWORD ztAoeWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                      EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwDataLen,
                      EC_T_BYTE* pbyData, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult, EC_T_DWORD dwTimeout);
/* Has no place for the two AoE result codes of ztAoeWrite, so they have to be taken from the
   transfer object or its notification. */
EC_T_DWORD ztAoeWriteReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                         const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup,
                         EC_T_DWORD dwIndexOffset, EC_T_DWORD dwTimeout);
/* One buffer serves both directions: it holds the data to write on entry and the answer on return.
   It therefore needs the larger of the two lengths, 64 bytes for writing 8 and reading 64, and the
   written data is not to be expected in it afterwards. */
EC_T_DWORD ztAoeReadWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                          EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset,
                          EC_T_DWORD dwReadDataLen, EC_T_DWORD dwWriteDataLen, EC_T_BYTE* pbyData,
                          EC_T_DWORD* pdwDataOutLen, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                          EC_T_DWORD dwTimeout);
/* wAoEState and wDeviceState are neighbouring WORDs, so a swap compiles without a message; the
   data after them is an extra to the state change. */
EC_T_DWORD ztAoeWriteControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                             EC_T_WORD wTargetPort, EC_T_WORD wAoEState, EC_T_WORD wDeviceState, EC_T_DWORD dwDataLen,
                             EC_T_BYTE* pbyData, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                             EC_T_DWORD dwTimeout);
/* VoE defines no index or object, so the caller gets the next vendor-specific data of that slave
   and has to recognise its meaning from the content. */
EC_T_DWORD ztVoeRead(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                     EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout);
EC_T_DWORD ztVoeWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                      EC_T_DWORD dwTimeout);
EC_T_DWORD ztVoeWriteReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout);
/* An endpoint stays on the instance's EoE switch through a configuration anew (frames waiting for it then are
 * dropped, buffers it holds refused); when the instance ends, or a new configuration has no switch or no room for
 * it, it is cut off: its link reports down and its calls fail until it is unregistered. */
EC_T_DWORD ztEoeRegisterEndpoint(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szEoEDrvIdent,
                                 EC_T_LINK_DRV_DESC* pLinkDrvDesc);
/* Needed for a cut-off endpoint too: the calls through its link driver fail until this one is
   made. Pass the descriptor that ztEoeRegisterEndpoint was given. */
EC_T_DWORD ztEoeUnregisterEndpoint(EC_T_DWORD dwInstanceID, EC_T_LINK_DRV_DESC* pLinkDrvDesc);

/* ---- process data ---- */
EC_T_DWORD ztGetProcessData(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwOffset, EC_T_BYTE* pbyData,
                            EC_T_DWORD dwLength, EC_T_DWORD dwTimeout);
/* bOutputData picks the image, TRUE for outputs and FALSE for inputs; offset and length count
   bytes, in contrast to the Bits forms below. */
EC_T_DWORD ztSetProcessData(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwOffset, EC_T_BYTE* pbyData,
                            EC_T_DWORD dwLength, EC_T_DWORD dwTimeout);
/* Offset and length count bits. Offset 13 is bit 5 of byte 1 (13 / 8 = 1, remainder 5), and a
   length of 12 needs (12 + 7) / 8 = 2 bytes at pbyDataDst. */
EC_T_DWORD ztGetProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd,
                                EC_T_BYTE* pbyDataDst, EC_T_DWORD dwBitLengthDst, EC_T_DWORD dwTimeout);
EC_T_DWORD ztSetProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd,
                                EC_T_BYTE* pbyDataSrc, EC_T_DWORD dwBitLengthSrc, EC_T_DWORD dwTimeout);
/* The length is a WORD here but a DWORD in ztSetProcessDataBits, so a run of more than 65535 bits
   must be split; 65536 would be cut to 0. The client id ties the forced bits to one client. */
EC_T_DWORD ztForceProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_BOOL bOutputData,
                                  EC_T_DWORD dwBitOffsetPd, EC_T_WORD wBitLength, EC_T_BYTE* pbyData,
                                  EC_T_DWORD dwTimeout);
/* Name the range with the client id and image used for forcing it; no data is passed, as the bits
   return to their normal source. */
EC_T_DWORD ztReleaseProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_BOOL bOutputData,
                                    EC_T_DWORD dwBitOffsetPd, EC_T_WORD wBitLength, EC_T_DWORD dwTimeout);
/* Has no range and no image, only the client, so it ends the forcing of that client in one call,
   for instance before ztUnregisterClient. */
EC_T_DWORD ztReleaseAllProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTimeout);

/* ---- process variables ---- */
EC_T_DWORD ztGetSlaveInpVarInfoNumOf(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                     EC_T_WORD* pwSlaveInpVarInfoNumOf);
/* Ask for this number first and allocate that many entries for ztGetSlaveOutpVarInfo; the inputs
   are counted separately. */
EC_T_DWORD ztGetSlaveOutpVarInfoNumOf(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                      EC_T_WORD* pwSlaveOutpVarInfoNumOf);
/* wNumOfVarsToRead counts entries of the array, not bytes, and must not exceed its size.
   *pwReadEntries tells how many entries were filled, and those beyond it are not to be read. */
EC_T_DWORD ztGetSlaveInpVarInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                EC_T_WORD wNumOfVarsToRead, EC_T_PROCESS_VAR_INFO* pSlaveProcVarInfoEntries,
                                EC_T_WORD* pwReadEntries);
/* The entry type differs from that of ztGetSlaveInpVarInfo and with it the array's step, so the
   array has to be declared with the Ex type and not cast. */
EC_T_DWORD ztGetSlaveInpVarInfoEx(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                  EC_T_WORD wNumOfVarsToRead, EC_T_PROCESS_VAR_INFO_EX* pSlaveProcVarInfoEntries,
                                  EC_T_WORD* pwReadEntries);
EC_T_DWORD ztGetSlaveOutpVarInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                 EC_T_WORD wNumOfVarsToRead, EC_T_PROCESS_VAR_INFO* pSlaveProcVarInfoEntries,
                                 EC_T_WORD* pwReadEntries);
EC_T_DWORD ztGetSlaveOutpVarInfoEx(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                   EC_T_WORD wNumOfVarsToRead, EC_T_PROCESS_VAR_INFO_EX* pSlaveProcVarInfoEntries,
                                   EC_T_WORD* pwReadEntries);
/* Looks among the input variables only; a name whose direction is unknown has to be tried with
   ztFindOutpVarByName as well. */
EC_T_DWORD ztFindInpVarByName(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                              EC_T_PROCESS_VAR_INFO* pProcessVarInfoEntry);
EC_T_DWORD ztFindInpVarByNameEx(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                                EC_T_PROCESS_VAR_INFO_EX* pProcessVarInfoEntry);
EC_T_DWORD ztFindOutpVarByName(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                               EC_T_PROCESS_VAR_INFO* pProcessVarInfoEntry);
EC_T_DWORD ztFindOutpVarByNameEx(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                                 EC_T_PROCESS_VAR_INFO_EX* pProcessVarInfoEntry);
/* looks at no instance: 0x98110001 */
EC_T_DWORD ztCoeRxPdoTfer(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_DWORD dwNumber,
                          EC_T_DWORD dwTimeout);

#ifdef __cplusplus
}
#endif

/* ---- inline forms ---- */

/* the io-control with its five values packed; a NULL pdwNumOutData discards the output count */
static inline EC_T_DWORD ztIoCtl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_BYTE* pbyInBuf,
                                 EC_T_DWORD dwInBufSize, EC_T_BYTE* pbyOutBuf, EC_T_DWORD dwOutBufSize,
                                 EC_T_DWORD* pdwNumOutData)
{
    /* Stands in for the caller's counter when there is none. It lives only until this function
       returns, as does oParms, so neither may be kept by whatever handles the io-control. */
    EC_T_DWORD      dwNumOutData = 0;
    /* Not cleared beforehand, so a member without an assignment below would hold a random value; a
       member added to the structure needs its line here too. */
    EC_T_IOCTLPARMS oParms;
    oParms.pbyInBuf      = pbyInBuf;
    oParms.dwInBufSize   = dwInBufSize;
    oParms.pbyOutBuf     = pbyOutBuf;
    oParms.dwOutBufSize  = dwOutBufSize;
    /* Gives the io-control a place to write to in either case, so a handler finds a pointer that
       is not NULL when called this way. Direct callers of ztIoControl have to see to that
       themselves. */
    oParms.pdwNumOutData = (pdwNumOutData != EC_NULL) ? pdwNumOutData : &dwNumOutData;
    return ztIoControl(dwInstanceID, dwCode, &oParms);
}

/* Returns string literals, so the text is never NULL, needs no freeing and must not be changed. */
static inline const EC_T_CHAR* ecatStateToStr(EC_T_STATE eState)
{
    switch (eState) {
    /* Also the text printed for an instance that does not exist, since ztGetMasterState gives this
       state then. */
    case eEcatState_UNKNOWN: return "UNKNOWN";
    case eEcatState_INIT: return "INIT";
    case eEcatState_PREOP: return "PREOP";
    case eEcatState_BOOTSTRAP: return "BOOTSTRAP";
    case eEcatState_SAFEOP: return "SAFEOP";
    case eEcatState_OP: return "OP";
    /* Reached by a number outside the listed states, for example a slave's state word cast without
       mapping; the text differs from UNKNOWN to keep the two cases apart. */
    default: return "STATE INVALID";
    }
}

/* instance 0 */
static inline EC_T_DWORD ecatInitMaster(EC_T_INIT_MASTER_PARMS* pParms)
{
    return ztInitMaster(0, pParms);
}
/* In C before C23 empty parentheses leave the parameters open, so a C compiler may accept
   arguments here that C++ rejects. Being static inline, these short forms are not exported
   symbols; a program that looks functions up by name finds only the zt ones. */
static inline EC_T_DWORD ecatDeinitMaster()
{
    return ztDeinitMaster(0);
}
static inline EC_T_DWORD ecatConfigureMaster(EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen)
{
    return ztConfigureMaster(0, eCnfType, pbyCnfData, dwCnfDataLen);
}
/* The timeout comes first and the state second, as in ztSetMasterState; the call can hold the
   instance lock for that long, so other threads that need the lock wait too. */
static inline EC_T_DWORD ecatSetMasterState(EC_T_DWORD dwTimeout, EC_T_STATE eReqState)
{
    return ztSetMasterState(0, dwTimeout, eReqState);
}
static inline EC_T_STATE ecatGetMasterState()
{
    return ztGetMasterState(0);
}
/* With 0 the return value says only that the scan was queued; the outcome comes as
   EC_NOTIFY_SB_STATUS, so a client has to be registered beforehand to see it. */
static inline EC_T_DWORD ecatScanBus(EC_T_DWORD dwTimeout)
{
    return ztScanBus(0, dwTimeout);
}
/* Takes no lock, so the caller itself keeps the cyclic thread from running while instance 0 is
   being ended. */
static inline EC_T_DWORD ecatExecJob(EC_T_USER_JOB eUserJob, EC_T_USER_JOB_PARMS* pUserJobParms)
{
    return ztExecJob(0, eUserJob, pUserJobParms);
}
static inline EC_T_DWORD ecatRegisterClient(EC_PF_NOTIFY pfnNotify, EC_T_PVOID pCallerData,
                                            EC_T_REGISTERRESULTS* pRegResults)
{
    return ztRegisterClient(0, pfnNotify, pCallerData, pRegResults);
}
static inline EC_T_DWORD ecatUnregisterClient(EC_T_DWORD dwClntId)
{
    return ztUnregisterClient(0, dwClntId);
}
static inline EC_T_DWORD ecatGetCfgSlaveInfo(EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress,
                                             EC_T_CFG_SLAVE_INFO* pSlaveInfo)
{
    return ztGetCfgSlaveInfo(0, bStationAddress, wSlaveAddress, pSlaveInfo);
}
/* 0 both for an empty configuration and for an instance 0 that was not initialised. */
static inline EC_T_DWORD ecatGetNumConfiguredSlaves()
{
    return ztGetNumConfiguredSlaves(0);
}
static inline EC_T_DWORD ecatGetSrcMacAddress(ETHERNET_ADDRESS* pMacSrc)
{
    return ztGetSrcMacAddress(0, pMacSrc);
}
static inline EC_T_BYTE* ecatGetProcessImageInputPtr()
{
    return ztGetProcessImageInputPtr(0);
}
/* NULL as long as there is no instance 0; the result is to be tested before outputs are written
   through it. */
static inline EC_T_BYTE* ecatGetProcessImageOutputPtr()
{
    return ztGetProcessImageOutputPtr(0);
}
/* Goes through ztIoCtl and not directly to ztIoControl, so the packing and the replacement for a
   NULL pdwNumOutData apply here as well. */
static inline EC_T_DWORD ecatIoCtl(EC_T_DWORD dwCode, EC_T_BYTE* pbyInBuf, EC_T_DWORD dwInBufSize, EC_T_BYTE* pbyOutBuf,
                                   EC_T_DWORD dwOutBufSize, EC_T_DWORD* pdwNumOutData)
{
    return ztIoCtl(0, dwCode, pbyInBuf, dwInBufSize, pbyOutBuf, dwOutBufSize, pdwNumOutData);
}

#endif /* EC_API_H */
