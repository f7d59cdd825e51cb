/*
 * Master shift: the master's timer follows the bus's reference clock. The
 * controller's output is an adjustment of the timer in per mille of the
 * cycle, handed out every fourth cycle at most; the application (or the
 * host timer) applies it, so the mode runs with the controller "off".
 */
#ifndef EC_DCMMASTERSHIFT_H
#define EC_DCMMASTERSHIFT_H

#include "EcDcmCtlMode.h"

class CEcDcmMasterShift : public CEcDcmCtlMode
{
public:
    explicit CEcDcmMasterShift(CZentrel* poMaster);

    EC_T_DWORD Configure(const EC_T_DCM_CONFIG* pConfig) override;
    EC_T_DWORD GetConfig(EC_T_DCM_CONFIG* pConfig) override;
    EC_T_DWORD GetThisSize() override { return (EC_T_DWORD)sizeof(*this); }
    EC_T_DWORD GetAdjustWaitCycles() override { return 4; }

    EC_T_DCM_CONFIG_MASTERSHIFT m_oDcmConfig;

protected:
    EC_T_VOID ApplyOutput() override;
};

#endif /* EC_DCMMASTERSHIFT_H */
