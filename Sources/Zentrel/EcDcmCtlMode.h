/*
 * What the two controller modes (bus shift and master shift) share: the PI
 * controller with its parameters, the in-sync monitor's verdict in the
 * controller's status, the status queries, the log row and the object
 * dictionary. The modes differ only in what the output moves.
 */
#ifndef EC_DCMCTLMODE_H
#define EC_DCMCTLMODE_H

#include "EcDcmBase.h"
#include "EcDcmController.h"
#include "EcDcmInSync.h"

class CEcDcmCtlMode : public CEcDcmBase
{
public:
    explicit CEcDcmCtlMode(CZentrel* poMaster);

    EC_T_VOID   SetStatus(EC_T_DWORD dwStatus) override;
    EC_T_DWORD  GetStatus(EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax) override;
    EC_T_DWORD  ResetStatus() override;
    EC_T_DWORD  ShowStatus() override;
    EC_T_DWORD  DistributeSystemTimeProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2) override;
    EC_T_VOID   Reset() override;
    EC_T_INT    GetCtlSetVal() override;
    EC_T_BOOL   IsInSync() override;
    EC_T_BOOL   CheckForStamp(EC_T_PVOID pvFrameDesc) override;
    EC_T_DWORD  GetAdjust(EC_T_INT* pnAdjustPermil) override;
    EC_T_UINT64 CalculateDcStartTimeFirst() override;

    DCBS_CTL_PARAM   m_oCtlparam;
    CEcDcmController m_oController;
    EC_T_BOOL        m_bLogEnabled;
    EC_T_BOOL        m_bCtlOff;

protected:
    /* the controller asked for its output to be applied this cycle */
    virtual EC_T_VOID ApplyOutput() = 0;
    /* the master's bus cycle in ns for the controller (0 without master parameters) */
    EC_T_DWORD BusCycleNsec() const;
    /* the monitor's limit (0 keeps it, or takes the cycle's default with bCycleDefault), settle time, start delay */
    EC_T_VOID  ConfigureInSync(EC_T_DWORD dwLimit, EC_T_DWORD dwSettleTime, EC_T_BOOL bCycleDefault);
    /* the settings every controller mode logs when configured */
    EC_T_VOID  LogConfig(const EC_T_CHAR* szMode, const EC_T_DCM_CONFIG_BUSSHIFT* pConfig);
    EC_T_VOID  WriteLog();
    /* after a controller step: its output applied when asked for, the monitor's verdict in the status */
    EC_T_VOID  ApplyAndJudge()
    {
        if (m_oCtlparam.bReqAdjustment) {
            ApplyOutput();
            m_oCtlparam.bReqAdjustment = EC_FALSE;
        }
        const EC_T_DWORD dwVerdict = m_poInSync->NotifyCtlError(m_oCtlparam.nCtlErrorNsec);
        if (dwVerdict != EC_E_BUSY) {
            m_oController.SetStatusCode(dwVerdict);
        }
    }
};

#endif /* EC_DCMCTLMODE_H */
