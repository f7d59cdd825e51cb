/*
 * External clock: the bus follows a clock outside it (another segment, a
 * time server) that a bridge slave time-stamps together with its own DC
 * time. The bus-shift part keeps the difference of the two stamps where it
 * was first seen by shifting the bus's system time; a master-shift part keeps
 * the master's timer on the bus. The bridge's data are checked every cycle:
 * missing or stale data are tolerated while the mode starts, and reported
 * with the external synchronisation's own notification once it ran.
 */
#ifndef EC_DCMDCX_H
#define EC_DCMDCX_H

#include "EcConfigTypes.h"
#include "EcDcmBusShift.h"
#include "EcDcmMasterShift.h"
#include "EcTimer.h"

class CEcDcx : public CEcDcmBusShift
{
public:
    explicit CEcDcx(CZentrel* poMaster);
    ~CEcDcx() override;

    EC_T_DWORD  InitInstance(CZentrel* poMaster) override;
    EC_T_VOID   SetStatus(EC_T_DWORD dwStatus) override;
    EC_T_DWORD  GetStatus(EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax) override;
    EC_T_DWORD  ResetStatus() override;
    EC_T_DWORD  ShowStatus() override;
    EC_T_DWORD  DistributeSystemTimeProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2) override;
    EC_T_VOID   Reset() override;
    EC_T_DWORD  Configure(const EC_T_DCM_CONFIG* pConfig) override;
    EC_T_DWORD  GetConfig(EC_T_DCM_CONFIG* pConfig) override;
    EC_T_INT    GetCtlSetVal() override;
    EC_T_BOOL   IsInSync() override;
    EC_T_UINT64 GetDcStartTimeFirst() override;
    EC_T_UINT64 GetDcStartTimeNext(CEcSlave* pCfgSlave) override;
    EC_T_VOID   ResetDcStartTime() override;
    EC_T_DWORD  GetAdjustWaitCycles() override { return (EC_T_DWORD)m_nAdjustWaitCycles; }
    EC_T_DWORD  GetAdjust(EC_T_INT* pnAdjustPermil) override;
    EC_T_DWORD  GetThisSize() override { return (EC_T_DWORD)sizeof(*this); }
    EC_T_VOID   NotifyMasterStateChange(EC_T_DWORD eMasterState) override;
    EC_T_BOOL   UseDcLoopControlStdValues() override { return EC_TRUE; }

    /* names the bridge by its configured station address: 0 or EC_E_NOTFOUND (no such slave, or its
     * status object 0x10F4 is not among the inputs) */
    EC_T_DWORD SetExtClock(EC_T_WORD wFixedAddress);
    /* takes the bridge's variables that lie wholly in the input bytes [dwInOffset, dwInOffset + dwLength)
     * just copied from a cyclic datagram */
    EC_T_VOID  RefreshExternalSyncStatus(const EC_T_BYTE* pbyPDIn, EC_T_DWORD dwInOffset, EC_T_DWORD dwLength);
    EC_T_DWORD GetDcxStatus(EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax,
                            EC_T_INT64* pnTimeStampDiff);
    EC_T_VOID  DcxReset();

    EC_T_DWORD                     m_dwExtClockTimeout; /* ms */
    CEcDcmMasterShift              m_oDcmMasterShift;
    CEcSlave*                      m_poExtClockSlave;
    EC_T_BOOL                      m_bSystemTimeDistributionDetected;
    EC_T_INT64                     m_nTimeStampDiff;
    EC_T_INT64                     m_nTimeStampDiffFirst;
    EC_T_BOOL                      m_bTimeStampDiffFirstMissing;
    EC_T_BOOL                      m_bNoExtClock;
    CEcTimer                       m_oNoExtClockTimer;
    EC_T_DWORD                     m_dwTimeStampUpdateWatchdog;
    const EC_T_PD_VAR_INFO_INTERN* m_pPdoTimeStampUpdate;
    const EC_T_PD_VAR_INFO_INTERN* m_pPdoNoExtDevice;
    const EC_T_PD_VAR_INFO_INTERN* m_pPdoIntTimeStamp;
    const EC_T_PD_VAR_INFO_INTERN* m_pPdoExtTimeStamp;
    EC_T_BOOL                      m_bPdoTimeStampUpdate;
    EC_T_BOOL                      m_bPdoTimeStampUpdateOld;
    EC_T_BOOL                      m_bPdoNoExtDevice;
    EC_T_UINT64                    m_qwPdoIntTimeStamp;
    EC_T_UINT64                    m_qwPdoIntTimeStampOld;
    EC_T_UINT64                    m_qwPdoExtTimeStamp;
    EC_T_UINT64                    m_qwPdoExtTimeStampOld;
    EC_T_INT                       m_nAdjustWaitCycles;

private:
    /* the bridge's data of this cycle are usable; each fault is logged when bReport */
    EC_T_BOOL  CheckExtClockData(EC_T_BOOL bReport);
    EC_T_DWORD ProcessExtClock();
    EC_T_DWORD UpdateLog();
};

#endif /* EC_DCMDCX_H */
