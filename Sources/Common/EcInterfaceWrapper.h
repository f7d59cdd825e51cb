/*
 * The call frame of the exported API: one static method per exported zt
 * function, named as the function without its prefix. Each takes the instance
 * from the instance table, with its lock held shared or exclusive (or without
 * a lock for the cyclic calls), calls one operation on it and releases it on
 * every path. Checks that need no instance come first, so a NULL argument is
 * refused even for an instance that does not exist.
 */
#ifndef EC_INTERFACEWRAPPER_H
#define EC_INTERFACEWRAPPER_H

#include "EcApiTypes.h"
#include "EcError.h"
#include "EcIf.h"

/* Turns a call that carries an instance number into a call on the matching CQuorInterface, and
   keeps no data of its own, so whatever lives between calls belongs to the instance. The private
   templates at the end carry the common path: look up the instance with a hold kind, run the
   caller's function object on it, release with the same kind. OnInstance and Shared serve
   operations that report a status. ValueOf serves those that return a plain value and therefore
   need a stand-by result for a failed lookup. The remaining private helpers gather parameter sets
   that several public methods share. */
class CZentrelInterfaceWrapper
{
public:
    /* ---- instance, parameters and configuration ---- */
    static EC_T_DWORD InitMaster(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms);
    static EC_T_DWORD DeinitMaster(EC_T_DWORD dwInstanceID);
    /* Takes the same type, data pointer and length as ConfigLoad. ConfigLoad and ConfigApply split
       the work into two calls, which leaves room for changes between them. */
    static EC_T_DWORD ConfigureMaster(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                                      EC_T_DWORD dwCnfDataLen);
    /* pParms is filled for the caller here, so dwParmsBufSize has to state the room really behind
       the pointer. SetMasterParms reads the structure and takes no such size. */
    static EC_T_DWORD GetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms,
                                     EC_T_DWORD dwParmsBufSize);
    static EC_T_DWORD SetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms);
    static EC_T_DWORD ConfigLoad(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                                 EC_T_DWORD dwCnfDataLen);
    /* Takes no configuration data, so it can work only on what the instance already holds. That
       makes the order matter: ConfigLoad has to come before it. */
    static EC_T_DWORD ConfigApply(EC_T_DWORD dwInstanceID);
    /* The configuration calls name a slave by its address, not by the slave id that the run-time
       calls below use. ConfigIncludeSlave takes the same address and is the opposite step. */
    static EC_T_DWORD ConfigExcludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress);
    static EC_T_DWORD ConfigIncludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress);
    /* The last three arguments share one type, so the compiler accepts them in a wrong order. The
       slave being changed comes first, then its predecessor, then the port on that predecessor. */
    static EC_T_DWORD ConfigSetPreviousPort(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress, EC_T_WORD wPhysAddressPrev,
                                            EC_T_WORD wPortPrev);
    /* Four arguments of one type in two pairs: address and port of the head, then address and port
       of the tail. Swapping the pairs or the halves of a pair compiles without a message. */
    static EC_T_DWORD ConfigAddJunctionRedundancyConnection(EC_T_DWORD dwInstanceID, EC_T_WORD wHeadPhysAddress,
                                                            EC_T_WORD wHeadRedPort, EC_T_WORD wTailPhysAddress,
                                                            EC_T_WORD wTailRedPort);
    /* configuration extension is not built yet: 0x98110001 */
    static EC_T_DWORD ConfigExtend(EC_T_DWORD dwInstanceID, EC_T_BOOL bResetConfig, EC_T_DWORD dwTimeout);

    /* ---- master state, scans and jobs ---- */
    static EC_T_DWORD SetMasterState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout, EC_T_STATE eReqState);
    /* Returns the state itself and has no place for a status code, so a caller sees a failed
       lookup only as one of the state values. */
    static EC_T_STATE GetMasterState(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD ScanBus(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
    static EC_T_DWORD Start(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
    static EC_T_DWORD Stop(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
    /* While a rescue scan is running, methods that go through OnInstance come back with the busy
       status from the lookup, before their operation starts. Methods that go through ValueOf still
       read the instance, so an operation called from there must tolerate a scan beside it. */
    static EC_T_DWORD RescueScan(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
    static EC_T_DWORD GetMasterInfo(EC_T_DWORD dwInstanceID, EC_T_MASTER_INFO* pMasterInfo);
    static EC_T_DWORD ExecJob(EC_T_DWORD dwInstanceID, EC_T_USER_JOB eUserJob, EC_T_USER_JOB_PARMS* pUserJobParms);

    /* ---- io-controls and clients ---- */
    static EC_T_DWORD IoControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_IOCTLPARMS* pParms);
    /* The return value is the status, so what the caller learns about its registration comes back
       through pRegResults. If pCallerData points at an object, that object has to live as long as
       notifications can arrive, which means at least until UnregisterClient. */
    static EC_T_DWORD RegisterClient(EC_T_DWORD dwInstanceID, EC_PF_NOTIFY pfnNotify, EC_T_PVOID pCallerData,
                                     EC_T_REGISTERRESULTS* pRegResults);
    static EC_T_DWORD UnregisterClient(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId);
    static EC_T_DWORD NotifyApp(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms);

    /* ---- process-image pointers ---- */
    static EC_T_BYTE* GetProcessImageInputPtr(EC_T_DWORD dwInstanceID);
    /* Like the getters before and after it, this hands out a bare address instead of a status, so
       failure can show only in the pointer value. The frame's hold covers fetching the address and
       has ended by the time the caller reads or writes through it. */
    static EC_T_BYTE* GetProcessImageOutputPtr(EC_T_DWORD dwInstanceID);
    static EC_T_BYTE* GetDiagnosisImagePtr(EC_T_DWORD dwInstanceID);

    /* ---- distributed clocks and the synchronisation controller ---- */
    static EC_T_DWORD DcIsEnabled(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbDcIsEnabled);
    /* The answer goes through the pointer and the return value is the status, so a caller can tell
       "not configured" from a failed call. Check the status before reading the flag. */
    static EC_T_DWORD DcmGetBusShiftConfigured(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbBusShiftConfigured);
    /* the clocks' configuration and delay compensation and the controllers are not built yet: after their
     * argument checks and the lookup, 0x98110001 */
    static EC_T_DWORD DcContDelayCompEnable(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD DcContDelayCompDisable(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD DcConfigure(EC_T_DWORD dwInstanceID, EC_T_DC_CONFIGURE* pDcConfigure);
    static EC_T_DWORD DcmConfigure(EC_T_DWORD dwInstanceID, EC_T_DCM_CONFIG* pDcmConfig, EC_T_DWORD dwInSyncTimeout);
    static EC_T_DWORD DcmGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur,
                                   EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax);
    static EC_T_DWORD DcxGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur,
                                   EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax, EC_T_INT64* pnTimeStampDiff);
    static EC_T_DWORD DcmResetStatus(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD DcmShowStatus(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD DcmGetAdjust(EC_T_DWORD dwInstanceID, EC_T_INT* pnAdjustPermil);
    static EC_T_DWORD DcmGetLog(EC_T_DWORD dwInstanceID, EC_T_CHAR** pszLog);

    /* ---- diagnostics and master data ---- */
    static EC_T_DWORD EthDbgMsg(EC_T_DWORD dwInstanceID, EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1,
                                const EC_T_CHAR* szMsg);
    /* LogFrameDisable takes nothing but the instance, so it cannot name one callback among
       several. An object behind pvContext has to stay alive for as long as frames may still be
       logged to the callback. */
    static EC_T_DWORD LogFrameEnable(EC_T_DWORD dwInstanceID, EC_T_PFLOGFRAME_CB pvLogFrameCallBack,
                                     EC_T_VOID* pvContext);
    static EC_T_DWORD LogFrameDisable(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD GetSrcMacAddress(EC_T_DWORD dwInstanceID, ETHERNET_ADDRESS* pMacSrc);
    /* The double pointer means the caller receives the address of an array, not a copy in a buffer
       of its own. Its length comes separately through pdwMasterPropNumEntries, and this class
       offers no call for giving the array back. */
    static EC_T_DWORD GetMasterProperties(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwMasterPropNumEntries,
                                          EC_T_MASTER_PROP_DESC** ppaMasterPropEntries);
    static EC_T_DWORD GetVersion(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwVersion);
    static EC_T_DWORD TraceDataConfig(EC_T_DWORD dwInstanceID, EC_T_WORD wTraceDataSize);
    static EC_T_DWORD TraceDataGetInfo(EC_T_DWORD dwInstanceID, EC_T_TRACE_DATA_INFO* pTraceDataInfo);
    static EC_T_DWORD GetMemoryUsage(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwCurrentUsage, EC_T_DWORD* pdwMaxUsage);
    /* The count is the return value itself, with no separate status. The counters for process
       variables below work the other way round: they return a status and store the count through a
       pointer. */
    static EC_T_DWORD GetMasterSyncUnitInfoNumOf(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD GetMasterSyncUnitInfo(EC_T_DWORD dwInstanceID, EC_T_WORD wMsuId, EC_T_MSU_INFO* pMsuInfo);

    /* ---- slave identification and information ---- */
    static EC_T_DWORD GetNumConfiguredSlaves(EC_T_DWORD dwInstanceID);
    /* bStationAddress tells how wSlaveAddress is to be read: as the fixed station address or as
       the auto-increment address, the two forms that GetSlaveId and GetSlaveIdAtPosition take. The
       same number names different slaves under the two readings, so flag and address have to be
       passed on together. */
    static EC_T_DWORD GetCfgSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress,
                                      EC_T_CFG_SLAVE_INFO* pSlaveInfo);

    /* ---- slave identification, state and information ---- */
    static EC_T_DWORD GetNumConnectedSlaves(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD GetNumConnectedSlavesMain(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD GetNumConnectedSlavesRed(EC_T_DWORD dwInstanceID);
    /* Turns a station address into the slave id that the state, port and mailbox calls expect. The
       id is the return value, so an address that matches no slave can be reported only as a
       special id, not as a status. */
    static EC_T_DWORD GetSlaveId(EC_T_DWORD dwInstanceID, EC_T_WORD wStationAddress);
    /* In EtherCAT an auto-increment address counts down from zero along the line: the first slave
       has 0, the second 0xFFFF, the third 0xFFFE. Passing a plain position such as 2 therefore
       does not name the third slave. */
    static EC_T_DWORD GetSlaveIdAtPosition(EC_T_DWORD dwInstanceID, EC_T_WORD wAutoIncAddress);
    /* The way back from GetSlaveId: slave id in, station address out. Here the result goes through
       a pointer, which leaves the return value free for a status. */
    static EC_T_DWORD GetSlaveFixedAddr(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD* pwFixedAddr);
    /* The only public method that returns a plain yes or no. The reason for a failure is lost: a
       caller cannot tell an instance that was not found from a slave that was not found. */
    static EC_T_BOOL  GetSlaveProp(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_SLAVE_PROP* pSlaveProp);
    static EC_T_DWORD GetSlavePortState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD* pwPortState);
    /* Current and requested state are separate results because they differ while a transition is
       under way or when the slave did not follow the request. Both pointers have the same type,
       current first. */
    static EC_T_DWORD GetSlaveState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD* pwCurrDevState,
                                    EC_T_WORD* pwReqDevState);
    static EC_T_DWORD SetSlaveState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wNewReqDevState,
                                    EC_T_DWORD dwTimeout);
    /* Presence is written through the pointer, so an absent slave can be an ordinary answer with a
       good status. A caller that tests only the return value misses it. */
    static EC_T_DWORD IsSlavePresent(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BOOL* pbPresence);
    static EC_T_DWORD GetSlaveStatistics(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                         EC_T_SLVSTATISTICS_DESC* pSlaveStatisticsDesc);
    static EC_T_DWORD ClearSlaveStatistics(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId);
    /* bFixedAddress here, bStationAddress in the neighbouring calls and bFixedAddressing further
       down stand in the same place and do the same job: they select how the address that follows
       is read. */
    static EC_T_DWORD GetSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                   EC_T_GET_SLAVE_INFO* pGetSlaveInfo);
    static EC_T_DWORD GetBusSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress,
                                      EC_T_BUS_SLAVE_INFO* pSlaveInfo);

    /* ---- slave switches ---- */
    static EC_T_DWORD SetSlaveDisabled(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                       EC_T_BOOL bDisabled);
    /* Differs from SetSlaveDisabled by eSlaveSelection, which stands between the address and the
       switch. bDisabled gives the direction, so the same call with EC_FALSE takes the setting
       back, and there is no separate enable method. */
    static EC_T_DWORD SetSlavesDisabled(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                        EC_T_SLAVE_SELECTION eSlaveSelection, EC_T_BOOL bDisabled);
    /* A separate switch from SetSlaveDisabled with the same parameter types in the same order, so
       calling one in place of the other compiles. EC_FALSE as the last argument reverses it. */
    static EC_T_DWORD SetSlaveDisconnected(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                           EC_T_BOOL bDisconnected);
    static EC_T_DWORD SetSlavesDisconnected(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                            EC_T_WORD wSlaveAddress, EC_T_SLAVE_SELECTION eSlaveSelection,
                                            EC_T_BOOL bDisconnected);

    /* ---- topology and hot connect ---- */
    static EC_T_DWORD IsTopologyChangeDetected(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbTopologyChangeDetected);
    static EC_T_DWORD IsTopologyKnown(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbTopologyKnown);
    static EC_T_DWORD ForceTopologyChange(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD BlockNode(EC_T_DWORD dwInstanceID, EC_T_SB_MISMATCH_DESC* pMisMatch, EC_T_DWORD dwTimeout);
    static EC_T_DWORD OpenBlockedPorts(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
    static EC_T_DWORD HCAcceptTopoChange(EC_T_DWORD dwInstanceID);
    /* Returns the number of members directly. It is what a caller needs to size the array for
       HCGetSlaveIdsOfGroup with the same dwGroupIndex. */
    static EC_T_DWORD HCGetNumGroupMembers(EC_T_DWORD dwInstanceID, EC_T_DWORD dwGroupIndex);
    /* bClose and bForce are neighbours of one type and easily swapped. bClose gives the direction:
       EC_TRUE closes the port and EC_FALSE opens it. */
    static EC_T_DWORD SetSlavePortState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveID, EC_T_WORD wPort,
                                        EC_T_BOOL bClose, EC_T_BOOL bForce, EC_T_DWORD dwTimeout);
    /* The request form puts a client id and a transfer id in front of the slave id, which makes
       three values of one type in a row after the instance. Unlike the register requests below, it
       keeps the time-out. */
    static EC_T_DWORD SetSlavePortStateReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientID, EC_T_DWORD dwTferId,
                                           EC_T_DWORD dwSlaveID, EC_T_WORD wPort, EC_T_BOOL bClose, EC_T_BOOL bForce,
                                           EC_T_DWORD dwTimeout);
    /* dwMaxNumSlaveIds counts entries, not bytes: for a group of three slaves the array needs 3
       elements, which is 12 bytes, and the value to pass is 3. The number of ids written is not
       reported through a parameter, so take it from HCGetNumGroupMembers. */
    static EC_T_DWORD HCGetSlaveIdsOfGroup(EC_T_DWORD dwInstanceID, EC_T_DWORD dwGroupIndex, EC_T_DWORD* adwSlaveId,
                                           EC_T_DWORD dwMaxNumSlaveIds);

    /* ---- raw commands and slave registers ---- */
    static EC_T_DWORD TferSingleRawCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byCmd,
                                       EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData, EC_T_WORD wLen,
                                       EC_T_DWORD dwTimeout);
    /* Has no time-out, unlike TferSingleRawCmd, because the command is queued and not waited for.
       wInvokeId is the caller's own mark for recognising the result later, so commands that are
       pending together should carry different values. */
    static EC_T_DWORD QueueRawCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wInvokeId, EC_T_BYTE byCmd,
                                  EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData, EC_T_WORD wLen);
    /* QueueRawCmd with the client named as well. dwClntId comes before dwSlaveId and both have the
       same type, so a call changed over from QueueRawCmd has to put the new argument in front. */
    static EC_T_DWORD ClntQueueRawCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId, EC_T_DWORD dwSlaveId,
                                      EC_T_WORD wInvokeId, EC_T_BYTE byCmd, EC_T_DWORD dwMemoryAddress,
                                      EC_T_BYTE* pbyData, EC_T_WORD wLen);
    /* wLen is 16 bits wide, so one call moves at most 65535 bytes, and a larger length is cut
       before it gets here. The buffer must hold the whole wLen. */
    static EC_T_DWORD ReadSlaveRegister(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                        EC_T_WORD wRegisterOffset, EC_T_BYTE* pbyData, EC_T_WORD wLen,
                                        EC_T_DWORD dwTimeout);
    /* The client and transfer ids take the place of the time-out in the blocking form: the
       completion is matched by dwTferId instead of being waited for. */
    static EC_T_DWORD ReadSlaveRegisterReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                           EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                           EC_T_WORD wRegisterOffset, EC_T_BYTE* pbyData, EC_T_WORD wLen);
    static EC_T_DWORD WriteSlaveRegister(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                         EC_T_WORD wRegisterOffset, EC_T_BYTE* pbyData, EC_T_WORD wLen,
                                         EC_T_DWORD dwTimeout);
    static EC_T_DWORD WriteSlaveRegisterReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                            EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                            EC_T_WORD wRegisterOffset, EC_T_BYTE* pbyData, EC_T_WORD wLen);

    /* ---- EEPROM and slave controller ---- */
    static EC_T_DWORD ReadSlaveIdentification(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                              EC_T_WORD wSlaveAddress, EC_T_WORD wAdo, EC_T_WORD* pwValue,
                                              EC_T_DWORD dwTimeout);
    static EC_T_DWORD ReadSlaveIdentificationReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientID, EC_T_DWORD dwTferId,
                                                 EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD wAdo,
                                                 EC_T_WORD* pwValue, EC_T_DWORD dwTimeout);
    /* dwReadLen is what the caller asks for and pdwNumOutData reports what was delivered. Use the
       reported number when evaluating pwReadData, since the two need not be equal. */
    static EC_T_DWORD ReadSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                      EC_T_WORD wEEPRomStartOffset, EC_T_WORD* pwReadData, EC_T_DWORD dwReadLen,
                                      EC_T_DWORD* pdwNumOutData, EC_T_DWORD dwTimeout);
    static EC_T_DWORD ReadSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                         EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                         EC_T_WORD wEEPRomStartOffset, EC_T_WORD* pwReadData, EC_T_DWORD dwReadLen,
                                         EC_T_DWORD* pdwNumOutData, EC_T_DWORD dwTimeout);
    /* Same address, offset, data and length order as the read, but without a count of what was
       done. The status is the only sign of whether the data was written. */
    static EC_T_DWORD WriteSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                       EC_T_WORD wEEPRomStartOffset, EC_T_WORD* pwWriteData, EC_T_DWORD dwWriteLen,
                                       EC_T_DWORD dwTimeout);
    static EC_T_DWORD WriteSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                          EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                          EC_T_WORD wEEPRomStartOffset, EC_T_WORD* pwWriteData, EC_T_DWORD dwWriteLen,
                                          EC_T_DWORD dwTimeout);
    static EC_T_DWORD ReloadSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                        EC_T_DWORD dwTimeout);
    static EC_T_DWORD ResetSlaveController(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                           EC_T_DWORD dwTimeout);
    /* bSlavePDIAccessEnable decides which side gets the EEPROM: EC_TRUE hands it to the slave's
       own processor interface, EC_FALSE gives it back to the master. bForceAssign follows with the
       same type, so mind the order. */
    static EC_T_DWORD AssignSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                        EC_T_BOOL bSlavePDIAccessEnable, EC_T_BOOL bForceAssign, EC_T_DWORD dwTimeout);
    static EC_T_DWORD AssignSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                           EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                           EC_T_BOOL bSlavePDIAccessEnable, EC_T_BOOL bForceAssign,
                                           EC_T_DWORD dwTimeout);
    /* Asks whether the slave's side is using the EEPROM at the moment, which is a different
       question from whom AssignSlaveEEPRom gave it to. The answer is in the pointer and the return
       value is the status. */
    static EC_T_DWORD ActiveSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                        EC_T_BOOL* pbSlavePDIAccessActive, EC_T_DWORD dwTimeout);
    static EC_T_DWORD ActiveSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                           EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                           EC_T_BOOL* pbSlavePDIAccessActive, EC_T_DWORD dwTimeout);

    /* ---- mailbox transfer objects and raw mailbox ---- */
    static EC_T_MBXTFER* MbxTferCreate(EC_T_DWORD dwInstanceID, EC_T_MBXTFER_DESC* pMbxTferDesc);
    /* Abort and delete are separate steps: this one takes the object by pointer and does not end
       its life, so the caller still owes a call to MbxTferDelete. */
    static EC_T_DWORD    MbxTferAbort(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer);
    /* Ends the life of an object from MbxTferCreate, so the pointer must not be used afterwards,
       not even for an abort. It returns nothing, which means a lookup that fails here stays
       unnoticed by the caller. */
    static EC_T_VOID     MbxTferDelete(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer);
    /* The counterpart is SlaveParallelMbxTfers. There is no flag argument, the choice of method is
       the choice of mode, and it applies to the one slave named by dwSlaveID. */
    static EC_T_DWORD    SlaveSerializeMbxTfers(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveID);
    static EC_T_DWORD    SlaveParallelMbxTfers(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveID);
    static EC_T_DWORD    ClntSendRawMbx(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId, EC_T_BYTE* pbyMbxCmd,
                                        EC_T_DWORD dwMbxCmdLen, EC_T_DWORD dwTimeout);

    /* ---- mailbox protocol requests (the FoE, SoE, AoE, VoE and EoE ones are not supported until their clients are
     * built) ---- */
    static EC_T_DWORD CoeSdoDownload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                                     EC_T_BYTE byObSubIndex, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                                     EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags);
    /* Compared with CoeSdoDownload, the data pointer and length are gone: the bytes to send have
       to come with pMbxTfer. The object must therefore stay alive until the transfer has ended. */
    static EC_T_DWORD CoeSdoDownloadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                        EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout,
                                        EC_T_DWORD dwFlags);
    /* Upload means from the slave to the master, as CoE names it. dwDataLen is the room in pbyData
       and pdwOutDataLen receives the length actually read: with a 16-byte buffer and a 4-byte
       object, only the first 4 bytes count. */
    static EC_T_DWORD CoeSdoUpload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                                   EC_T_BYTE byObSubIndex, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                                   EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags);
    static EC_T_DWORD CoeSdoUploadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                      EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout,
                                      EC_T_DWORD dwFlags);
    /* A request although the name lacks the suffix: it takes a transfer object and has no output
       parameter, so the list reaches the caller through pMbxTfer. The same holds for
       CoeGetObjectDesc and CoeGetEntryDesc. */
    static EC_T_DWORD CoeGetODList(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                   EC_T_COE_ODLIST_TYPE eListType, EC_T_DWORD dwTimeout);
    static EC_T_DWORD CoeGetObjectDesc(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                       EC_T_WORD wObIndex, EC_T_DWORD dwTimeout);
    /* Describes one entry, so it needs the sub-index that CoeGetObjectDesc does without.
       byObSubIndex and byValueInfo are both bytes and stand side by side, so a swap is not caught
       by the compiler. */
    static EC_T_DWORD CoeGetEntryDesc(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                      EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex, EC_T_BYTE byValueInfo,
                                      EC_T_DWORD dwTimeout);
    static EC_T_DWORD FoeFileUpload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName,
                                    EC_T_DWORD dwFileNameLen, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                                    EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout);
    static EC_T_DWORD FoeFileDownload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName,
                                      EC_T_DWORD dwFileNameLen, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                                      EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout);
    static EC_T_DWORD FoeUploadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                   const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword,
                                   EC_T_DWORD dwTimeout);
    static EC_T_DWORD FoeDownloadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                     const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword,
                                     EC_T_DWORD dwTimeout);
    static EC_T_DWORD FoeSegmentedUploadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                            const EC_T_CHAR* szFileName, EC_T_DWORD dwFileNameLen,
                                            EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout);
    static EC_T_DWORD FoeSegmentedDownloadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                              const EC_T_CHAR* szFileName, EC_T_DWORD dwFileNameLen,
                                              EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout);
    static EC_T_DWORD SoeRead(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                              EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                              EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout);
    static EC_T_DWORD SoeReadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                 EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout);
    static EC_T_DWORD SoeWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                               EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                               EC_T_DWORD dwTimeout);
    static EC_T_DWORD SoeWriteReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                  EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN,
                                  EC_T_DWORD dwTimeout);
    static EC_T_DWORD SoeAbortProcCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                                      EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout);
    static EC_T_DWORD AoeGetSlaveNetId(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_AOE_NETID* poAoeNetId);
    static EC_T_DWORD AoeRead(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                              EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset,
                              EC_T_DWORD dwDataLen, EC_T_BYTE* pbyData, EC_T_DWORD* pdwDataOutLen,
                              EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult, EC_T_DWORD dwTimeout);
    static EC_T_DWORD AoeReadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                 const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup,
                                 EC_T_DWORD dwIndexOffset, EC_T_DWORD dwTimeout);
    static EC_T_DWORD AoeWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                               EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset,
                               EC_T_DWORD dwDataLen, EC_T_BYTE* pbyData, EC_T_DWORD* pdwErrorCode,
                               EC_T_DWORD* pdwCmdResult, EC_T_DWORD dwTimeout);
    static EC_T_DWORD AoeWriteReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                  const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup,
                                  EC_T_DWORD dwIndexOffset, EC_T_DWORD dwTimeout);
    static EC_T_DWORD AoeReadWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                                   EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset,
                                   EC_T_DWORD dwReadDataLen, EC_T_DWORD dwWriteDataLen, EC_T_BYTE* pbyData,
                                   EC_T_DWORD* pdwDataOutLen, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                                   EC_T_DWORD dwTimeout);
    static EC_T_DWORD AoeWriteControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                      const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort, EC_T_WORD wAoEState,
                                      EC_T_WORD wDeviceState, EC_T_DWORD dwDataLen, EC_T_BYTE* pbyData,
                                      EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult, EC_T_DWORD dwTimeout);
    static EC_T_DWORD VoeRead(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                              EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout);
    static EC_T_DWORD VoeWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                               EC_T_DWORD dwTimeout);
    static EC_T_DWORD VoeWriteReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                  EC_T_DWORD dwTimeout);
    static EC_T_DWORD EoeRegisterEndpoint(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szEoEDrvIdent,
                                          EC_T_LINK_DRV_DESC* pLinkDrvDesc);
    static EC_T_DWORD EoeUnregisterEndpoint(EC_T_DWORD dwInstanceID, EC_T_LINK_DRV_DESC* pLinkDrvDesc);

    /* ---- process data ---- */
    static EC_T_DWORD GetProcessData(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwOffset,
                                     EC_T_BYTE* pbyData, EC_T_DWORD dwLength, EC_T_DWORD dwTimeout);
    /* The method name gives the direction of the copy and bOutputData the image it concerns, so
       the two are independent: with EC_FALSE this call is aimed at the input image. Offset and
       length count bytes here. */
    static EC_T_DWORD SetProcessData(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwOffset,
                                     EC_T_BYTE* pbyData, EC_T_DWORD dwLength, EC_T_DWORD dwTimeout);
    /* Offset and length count bits: bit offset 19 lies in byte 2 at bit 3, since 19 = 2 * 8 + 3. A
       byte offset from GetProcessData has to be multiplied by 8, so byte 2 becomes 16 and a length
       of 4 bytes becomes 32. */
    static EC_T_DWORD GetProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd,
                                         EC_T_BYTE* pbyDataDst, EC_T_DWORD dwBitLengthDst, EC_T_DWORD dwTimeout);
    /* The source buffer has to hold the bit length rounded up to whole bytes: 11 bits need (11 +
       7) / 8 = 2 bytes. */
    static EC_T_DWORD SetProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd,
                                         EC_T_BYTE* pbyDataSrc, EC_T_DWORD dwBitLengthSrc, EC_T_DWORD dwTimeout);
    /* The length is 16 bits wide here, while SetProcessDataBits takes 32, so one force covers at
       most 65535 bits and a wider area needs several calls. dwClientId ties the force to a client,
       which is how the two release calls below find it. */
    static EC_T_DWORD ForceProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_BOOL bOutputData,
                                           EC_T_DWORD dwBitOffsetPd, EC_T_WORD wBitLength, EC_T_BYTE* pbyData,
                                           EC_T_DWORD dwTimeout);
    /* Names the area by image, bit offset and length just as the force did, but carries no data
       pointer. Keep these values from the call to ForceProcessDataBits in order to undo it. */
    static EC_T_DWORD ReleaseProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_BOOL bOutputData,
                                             EC_T_DWORD dwBitOffsetPd, EC_T_WORD wBitLength, EC_T_DWORD dwTimeout);
    /* Needs no offsets, only the client, so it suits a client that is leaving and has not kept a
       list of what it forced. */
    static EC_T_DWORD ReleaseAllProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTimeout);

    /* ---- process variables ---- */
    static EC_T_DWORD GetSlaveInpVarInfoNumOf(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                              EC_T_WORD* pwSlaveInpVarInfoNumOf);
    /* Returns a status and stores the count through the pointer. Ask for it first in order to size
       the array for GetSlaveOutpVarInfo or its Ex form. A 16-bit count limits one slave to 65535
       variables. */
    static EC_T_DWORD GetSlaveOutpVarInfoNumOf(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress,
                                               EC_T_WORD wSlaveAddress, EC_T_WORD* pwSlaveOutpVarInfoNumOf);
    /* wNumOfVarsToRead is the room in the caller's array, counted in entries and not in bytes.
       pwReadEntries tells how many were filled, and entries beyond that number hold nothing from
       this call. */
    static EC_T_DWORD GetSlaveInpVarInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                         EC_T_WORD wNumOfVarsToRead, EC_T_PROCESS_VAR_INFO* pSlaveProcVarInfoEntries,
                                         EC_T_WORD* pwReadEntries);
    /* Same parameters as GetSlaveInpVarInfo except for the entry type. The array is stepped
       through by the size of that type, so a buffer of the plain entries must not be cast and
       passed here. */
    static EC_T_DWORD GetSlaveInpVarInfoEx(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                           EC_T_WORD                 wNumOfVarsToRead,
                                           EC_T_PROCESS_VAR_INFO_EX* pSlaveProcVarInfoEntries,
                                           EC_T_WORD*                pwReadEntries);
    static EC_T_DWORD GetSlaveOutpVarInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                          EC_T_WORD wNumOfVarsToRead, EC_T_PROCESS_VAR_INFO* pSlaveProcVarInfoEntries,
                                          EC_T_WORD* pwReadEntries);
    static EC_T_DWORD GetSlaveOutpVarInfoEx(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                            EC_T_WORD                 wNumOfVarsToRead,
                                            EC_T_PROCESS_VAR_INFO_EX* pSlaveProcVarInfoEntries,
                                            EC_T_WORD*                pwReadEntries);
    /* Searches by name across the instance, so it takes no slave address, and it fills one entry
       instead of an array. Use the entry only when the status is good. */
    static EC_T_DWORD FindInpVarByName(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                                       EC_T_PROCESS_VAR_INFO* pProcessVarInfoEntry);
    static EC_T_DWORD FindInpVarByNameEx(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                                         EC_T_PROCESS_VAR_INFO_EX* pProcessVarInfoEntry);
    static EC_T_DWORD FindOutpVarByName(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                                        EC_T_PROCESS_VAR_INFO* pProcessVarInfoEntry);
    static EC_T_DWORD FindOutpVarByNameEx(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                                          EC_T_PROCESS_VAR_INFO_EX* pProcessVarInfoEntry);

private:
    /* after the lookup, for a function whose subsystem is not built yet */
    static EC_T_DWORD NotSupported(EC_T_DWORD dwInstanceID) { return NotSupportedAfter(dwInstanceID, EC_FALSE); }
    /* 0x9811000B when bInvalid, else 0x98110001, both after the lookup */
    static EC_T_DWORD NotSupportedAfter(EC_T_DWORD dwInstanceID, EC_T_BOOL bInvalid)
    {
        /* The lookup decides first: for an instance that is not found its status comes back, even
           when bInvalid is set. bInvalid itself is worked out by the caller beforehand. The
           function object ignores the instance, because only the success of the lookup matters
           here. */
        return Shared(dwInstanceID, [&](CQuorInterface*) { return bInvalid ? EC_E_INVALIDPARM : EC_E_NOTSUPPORTED; });
    }
    /* a datagram's data buffer is read or written for its whole length: none is only right for no data */
    static EC_T_BOOL DataMissing(const EC_T_BYTE* pbyData, EC_T_WORD wLen)
    {
        /* A NULL pointer with length 0 passes, and so does a valid pointer with length 0. A NULL
           pointer with length 4 is reported as missing. */
        return ((pbyData == EC_NULL) && (wLen != 0)) ? EC_TRUE : EC_FALSE;
    }
    /* The parameters are the union of what the four register methods take. bRead tells reading
       from writing. The blocking forms have a time-out but no ids, and the request forms have ids
       but no time-out, so a caller has to fill in the part it lacks. */
    static EC_T_DWORD SlaveRegister(EC_T_DWORD dwInstanceID, EC_T_BOOL bRead, EC_T_BOOL bFixedAddressing,
                                    EC_T_WORD wSlaveAddress, EC_T_WORD wRegisterOffset, EC_T_BYTE* pbyData,
                                    EC_T_WORD wLen, EC_T_DWORD dwTimeout, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId);
    /* the process-variable lookups of the master with the entry kind given (the other NULL) */
    static EC_T_DWORD VarInfoNumOf(EC_T_DWORD dwInstanceID, EC_T_BOOL bInput, EC_T_BOOL bFixedAddress,
                                   EC_T_WORD wSlaveAddress, EC_T_WORD* pwNumOf);
    /* Fits the four methods that list variables: bInput selects inputs or outputs, and the choice
       between pInfo and pInfoEx selects the plain or the Ex form. GetSlaveInpVarInfoEx, for
       example, corresponds to bInput true, pInfo NULL and pInfoEx set. */
    static EC_T_DWORD VarInfoEntries(EC_T_DWORD dwInstanceID, EC_T_BOOL bInput, EC_T_BOOL bFixedAddress,
                                     EC_T_WORD wSlaveAddress, EC_T_WORD wNumOfVarsToRead, EC_T_PROCESS_VAR_INFO* pInfo,
                                     EC_T_PROCESS_VAR_INFO_EX* pInfoEx, EC_T_WORD* pwReadEntries);
    /* The same arrangement for the four searches by name. Since one of the two entry pointers is
       NULL by design, a check for a missing argument has to look at both together. */
    static EC_T_DWORD VarByName(EC_T_DWORD dwInstanceID, EC_T_BOOL bInput, const EC_T_CHAR* szVariableName,
                                EC_T_PROCESS_VAR_INFO* pInfo, EC_T_PROCESS_VAR_INFO_EX* pInfoEx);
    /* a status from fnCall(instance) under the instance lock, or the lookup's status: a call, which a rescue scan
     * refuses with 0x98110008 at once, whatever its own time-out */
    template <class FN> static EC_T_DWORD OnInstance(EC_T_DWORD dwInstanceID, EC_T_BOOL bExclusive, FN fnCall)
    {
        /* Chosen once and kept, because the release below must name the same kind of hold as the
           lookup did. Two separate choices could drift apart and leave the lock in the wrong
           state. */
        const EC_T_IF_HOLD eHold = bExclusive ? eIfHold_CallExclusive : eIfHold_Call;
        CQuorInterface*    pIf   = EC_NULL;
        EC_T_DWORD         dwRes = CZentrelInterfaceProvider::GetMasterInterface(dwInstanceID, &pIf, eHold);
        /* On a failed lookup neither the call nor the release runs, so pIf is not touched and the
           lookup's status goes back unchanged. */
        if (dwRes == EC_E_NOERROR) {
            /* Overwrites the lookup's status, which is known to be good at this point. The release
               that follows is an ordinary statement, so fnCall has to come back by returning. What
               it captured by reference is still valid, because it runs before this method ends. */
            dwRes = fnCall(pIf);
            CZentrelInterfaceProvider::ReleaseMasterInterface(pIf, eHold);
        }
        return dwRes;
    }
    /* The short form for operations that may run beside other shared holders. An operation that
       needs the instance to itself has to call OnInstance with EC_TRUE. */
    template <class FN> static EC_T_DWORD Shared(EC_T_DWORD dwInstanceID, FN fnCall)
    {
        return OnInstance(dwInstanceID, EC_FALSE, fnCall);
    }
    /* fnCall(controller) under the shared lock when the instance's clocks hold a controller that controls */
    template <class F> static EC_T_DWORD WithController(EC_T_DWORD dwInstanceID, F fnCall);
    /* a value from fnCall(instance) under the shared lock, or tFailed when the lookup fails: a read, which runs
     * beside a rescue scan too (it has no code to say the bus is busy) */
    template <class T, class FN> static T ValueOf(EC_T_DWORD dwInstanceID, T tFailed, FN fnCall)
    {
        /* T is deduced from tFailed alone, and the result of fnCall is converted to it. Pass the
           stand-by value in the method's own return type: a bare 0 would make T an int, and an
           untyped null would not give the wanted pointer type. */
        CQuorInterface* pIf = EC_NULL;
        if (CZentrelInterfaceProvider::GetMasterInterface(dwInstanceID, &pIf, eIfHold_Read) != EC_E_NOERROR) {
            /* Returns without a release, since a failed lookup has left nothing to release. The
               status code is dropped here, so tFailed should be a value that callers can recognise
               as a failure. */
            return tFailed;
        }
        /* Kept in a local variable so that the release can follow before the return. When T is a
           pointer, only the pointer is copied under the hold, and what it points to is no longer
           covered after the next line. */
        T tResult = fnCall(pIf);
        CZentrelInterfaceProvider::ReleaseMasterInterface(pIf, eIfHold_Read);
        return tResult;
    }
    /* the process-data memory descriptor without any lock, as the cyclic path reads it; FALSE on a failed lookup */
    static EC_T_BOOL MemProviderNoLock(EC_T_DWORD dwInstanceID, EC_T_MEMPROV_DESC* pMemProvider);
};

#endif /* EC_INTERFACEWRAPPER_H */
