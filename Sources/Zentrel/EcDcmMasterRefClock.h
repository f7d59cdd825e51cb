/*
 * The master's time is the bus's reference: the clocks write it to every
 * slave each cycle, advanced by one bus cycle. No controller runs; the mode
 * compares the bus time read back with that master time, watches the
 * difference with the in-sync monitor and logs it.
 */
#ifndef EC_DCMMASTERREFCLOCK_H
#define EC_DCMMASTERREFCLOCK_H

#include "EcAtomicWord.h"
#include "EcDcmBase.h"

class CEcDcmMasterRefClock : public CEcDcmBase
{
public:
    explicit CEcDcmMasterRefClock(CZentrel* poMaster);

    EC_T_VOID    SetStatus(EC_T_DWORD dwStatus) override { EcWordStoreRelaxed(&m_dwStatusCode, dwStatus); }
    EC_T_DWORD   GetStatus(EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax) override;
    EC_T_DWORD   ResetStatus() override;
    EC_T_DWORD   DistributeSystemTimeProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2) override;
    EC_T_VOID    Reset() override;
    EC_T_DWORD   Configure(const EC_T_DCM_CONFIG* pConfig) override;
    EC_T_DWORD   GetConfig(EC_T_DCM_CONFIG* pConfig) override;
    EC_T_INT     GetCtlSetVal() override { return m_oDcmConfig.nCtlSetVal; }
    EC_T_BOOL    IsInSync() override;
    CEcBusSlave* GetBusSlaveBusTimeRef() override { return m_poBusSlaveBusTimeRef; }
    EC_T_VOID    SetBusSlaveBusTimeRef(CEcBusSlave* pBusSlave) override { m_poBusSlaveBusTimeRef = pBusSlave; }
    EC_T_DWORD   GetThisSize() override { return (EC_T_DWORD)sizeof(*this); }
    virtual EC_T_VOID   SetMasterTime(EC_T_UINT64 qwMasterTime) { m_qwMasterTime = qwMasterTime; }
    virtual EC_T_UINT64 GetMasterTime() { return m_qwMasterTime; }

    EC_T_DCM_CONFIG_MASTERREFCLOCK m_oDcmConfig;
    CEcBusSlave*                   m_poBusSlaveBusTimeRef;
    EC_T_UINT64                    m_qwMasterTime;
    /* bus time minus master time, low 32 bits of each, unfiltered */
    EC_T_INT                       m_nCtlErrorNsec;
    EC_T_DWORD                     m_dwStatusCode;

private:
    EC_T_VOID WriteLog();
};

#endif /* EC_DCMMASTERREFCLOCK_H */
