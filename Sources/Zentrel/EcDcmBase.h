/*
 * The master synchronisation controller of mode Off and the base of the
 * other modes: the start times of the slaves' SYNC signals, the frame
 * time-stamp hook, the log line and the controller's part of the master
 * object dictionary. Mode Off controls nothing: it counts as in sync, takes
 * the reference clock as bus-time reference and answers the status queries
 * as "not supported".
 */
#ifndef EC_DCMBASE_H
#define EC_DCMBASE_H

#include "EcDcmLogRecord.h"
#include "EcFeatureField.h"
#include "EcSlaveFrame.h"

class CZentrel;
class CEcBusSlave;
class CEcSlave;
class CEcDcmInSync;

#define EC_DCM_LOG_LINE_LEN 512

class CEcDcmBase
{
public:
    explicit CEcDcmBase(CZentrel* poMaster = EC_NULL);
    virtual ~CEcDcmBase();

    virtual EC_T_DWORD InitInstance(CZentrel* poMaster);
    virtual EC_T_VOID  SetStatus(EC_T_DWORD dwStatus);
    /* the controller's error and differences; mode Off has none: 0x98110001, nothing written */
    virtual EC_T_DWORD GetStatus(EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax);
    virtual EC_T_DWORD ResetStatus();
    virtual EC_T_DWORD ShowStatus();
    /* once per cycle with the bus time taken from the cyclic clock datagram's reply */
    virtual EC_T_DWORD DistributeSystemTimeProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2);
    virtual EC_T_VOID  Reset();
    virtual EC_T_DWORD Configure(const EC_T_DCM_CONFIG* pConfig);
    virtual EC_T_DWORD GetConfig(EC_T_DCM_CONFIG* pConfig);
    /* the controller's set value in ns */
    virtual EC_T_INT   GetCtlSetVal();
    /* TRUE when in sync */
    virtual EC_T_BOOL  IsInSync();
    /* copies the waiting log line into szLine (EC_DCM_LOG_LINE_LEN characters) and takes it: 0; or
     * 0x98110000 when none waits. A copy, as the job task writes the next line into the buffer as soon
     * as it is taken, and the application may hold the line after this object is replaced. */
    virtual EC_T_DWORD GetLog(EC_T_CHAR* szLine);
    virtual EC_T_DWORD GetLog(EC_T_DCM_LOG* pLog);
    virtual EC_T_UINT64 GetDcStartTimeFirst();
    /* the start time for the slave's sync activation */
    virtual EC_T_UINT64 GetDcStartTimeNext(CEcSlave* pCfgSlave);
    virtual EC_T_VOID   ResetDcStartTime();
    /* TRUE when the cyclic clock frame is to be time-stamped */
    virtual EC_T_BOOL   CheckForStamp(EC_T_PVOID pvFrameDesc);
    /* application callbacks: the modes that take them override; 0x9811000E here */
    virtual EC_T_DWORD  RegisterStartTimeCallback(EC_T_PVOID pvRegDesc);
    virtual EC_T_DWORD  RegisterTimeStampCallback(EC_T_PVOID pvParms, EC_T_PVOID pvResults);
    virtual EC_T_DWORD  UnregisterTimeStampCallback();
    /* writes the controller's time-stamp function, the controller as context
     * and the address of its last time-stamp result into the outputs given
     * (each may be NULL) */
    virtual EC_T_DWORD GetTimeStampCallback(EC_PF_TIMESTAMP* ppfnTimeStamp, EC_T_PVOID* ppvContext,
                                            EC_T_DWORD** ppdwLastTSResult);
    virtual EC_T_DWORD GetAdjustWaitCycles();
    virtual EC_T_DWORD GetAdjust(EC_T_INT* pnAdjustPermil);
    /* the bus-time reference bus slave, NULL when none */
    virtual CEcBusSlave* GetBusSlaveBusTimeRef();
    virtual EC_T_VOID    SetBusSlaveBusTimeRef(CEcBusSlave* pBusSlave);
    virtual EC_T_DWORD   GetThisSize();
    /* the master state machine reached a new logical state (an EC_MASTER_STATE) */
    virtual EC_T_VOID    NotifyMasterStateChange(EC_T_DWORD eMasterState);
    virtual EC_T_BOOL    UseDcLoopControlStdValues();
    virtual EC_T_UINT64  CalculateDcStartTimeFirst();

    /* the master's bus cycle in ns, or the sync reference's longer SYNC cycle when that is 0 */
    EC_T_UINT64 GetBusCycleTimeNsec() const;
    /* the controller's part of the master object dictionary, from GetStatus, IsInSync and GetCtlSetVal */
    EC_T_VOID   UpdateSdoService();
    /* the same in a cycle: at once when the in-sync verdicts or the error code changed, else every few cycles
     * (the errors in it are at most that old) */
    EC_T_VOID   RefreshSdoService(EC_T_BOOL bDcmInSync, EC_T_DWORD dwErrorCode, EC_T_BOOL bDcInSync)
    {
        m_dwSdoRefreshCycles--;
        if ((m_dwSdoRefreshCycles == 0) || (bDcmInSync != m_bSdoDcmInSync) || (dwErrorCode != m_dwSdoErrorCode) ||
            (bDcInSync != m_bSdoDcInSync)) {
            UpdateSdoService();
        }
    }
    /* the log buffer when the last line has been taken (the writer then calls LogLineWritten), else NULL */
    EC_T_CHAR*  LogLineToWrite();
    EC_T_VOID   LogLineWritten();
    /* the mode's column header becomes the first line waiting */
    EC_T_VOID   SetLogHeader(const EC_T_CHAR* szHeader);

    EC_T_DWORD   m_dwRefPulseLength;
    CZentrel*    m_poMaster;
    CEcDcmInSync* m_poInSync;
    CEcSlave*    m_poCfgSlaveSyncRef;
    EC_T_UINT64  m_qwDcStartTimeFirst;
    EC_T_UINT64  m_qwDcStartTimeNext;
    /* the application's start-time hook, NULL for none */
    const EC_T_DC_STARTTIME_CB_DESC* m_pDcStartTimeCallbackDesc;
    EC_T_DWORD   m_dwTimeStampLastResult;
    /* the last log record, written by the job task, read by API threads */
    CEcDcmLogRecord m_oLog;
    EC_T_CHAR    m_szLog[EC_DCM_LOG_LINE_LEN];
    /* the line has been taken: the buffer may be written */
    EC_T_BOOL    m_bLogBufferAvailable;
    /* what the dictionary's record last got, and the cycles until its next refresh */
    EC_T_BOOL    m_bSdoDcmInSync;
    EC_T_BOOL    m_bSdoDcInSync;
    EC_T_DWORD   m_dwSdoErrorCode;
    EC_T_DWORD   m_dwSdoRefreshCycles;

private:
    static EC_T_DWORD TimeStampNone(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp);

    CEcDcmBase(const CEcDcmBase&)            = delete;
    CEcDcmBase& operator=(const CEcDcmBase&) = delete;
};

#endif /* EC_DCMBASE_H */
