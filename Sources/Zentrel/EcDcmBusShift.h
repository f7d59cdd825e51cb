/*
 * Bus shift: the bus follows the master's timer. The controller's output
 * shifts the reference clock's system time (the cyclic shift datagram), one
 * shift at a time with a hold-off between.
 */
#ifndef EC_DCMBUSSHIFT_H
#define EC_DCMBUSSHIFT_H

#include "EcDcmCtlMode.h"
#include "EcDistributedClocks.h"

class CEcDcmBusShift : public CEcDcmCtlMode
{
public:
    explicit CEcDcmBusShift(CZentrel* poMaster);

    EC_T_DWORD Configure(const EC_T_DCM_CONFIG* pConfig) override;
    EC_T_DWORD GetConfig(EC_T_DCM_CONFIG* pConfig) override;
    EC_T_DWORD GetThisSize() override { return (EC_T_DWORD)sizeof(*this); }
    EC_T_BOOL  UseDcLoopControlStdValues() override;
    /* the defaults of a mode the configuration asked for: the controller's, and the monitor's limit of 50 ns per µs of cycle */
    virtual EC_T_DWORD Initialize();

    EC_T_DCM_CONFIG_BUSSHIFT  m_oDcmConfig;
    EC_T_DC_SHIFTSYSTIME_DESC m_oDcShiftDesc;

protected:
    EC_T_VOID ApplyOutput() override;
};

#endif /* EC_DCMBUSSHIFT_H */
