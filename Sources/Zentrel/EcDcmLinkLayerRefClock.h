/*
 * The link layer's clock is the bus's reference: the link writes its own
 * time into the cyclic clock datagram as the frame leaves. Nothing is
 * controlled or compared; the mode reports in sync as soon as the clocks run
 * and logs the bus time.
 */
#ifndef EC_DCMLINKLAYERREFCLOCK_H
#define EC_DCMLINKLAYERREFCLOCK_H

#include "EcDcmBase.h"

class CEcDcmLinkLayerRefClock : public CEcDcmBase
{
public:
    explicit CEcDcmLinkLayerRefClock(CZentrel* poMaster);

    /* refused (0x98110001) where the link keeps no time of its own */
    EC_T_DWORD   InitInstance(CZentrel* poMaster) override;
    EC_T_DWORD   DistributeSystemTimeProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2) override;
    EC_T_VOID    Reset() override { m_bInSync = EC_FALSE; }
    EC_T_DWORD   Configure(const EC_T_DCM_CONFIG* pConfig) override;
    EC_T_DWORD   GetConfig(EC_T_DCM_CONFIG* pConfig) override;
    EC_T_INT     GetCtlSetVal() override { return m_oDcmConfig.nCtlSetVal; }
    EC_T_BOOL    IsInSync() override { return m_bInSync; }
    CEcBusSlave* GetBusSlaveBusTimeRef() override { return m_poBusSlaveBusTimeRef; }
    EC_T_VOID    SetBusSlaveBusTimeRef(CEcBusSlave* pBusSlave) override { m_poBusSlaveBusTimeRef = pBusSlave; }
    EC_T_DWORD   GetThisSize() override { return (EC_T_DWORD)sizeof(*this); }

    EC_T_DCM_CONFIG_LINKLAYERREFCLOCK m_oDcmConfig;
    CEcBusSlave*                      m_poBusSlaveBusTimeRef;
    EC_T_BOOL                         m_bInSync;
};

#endif /* EC_DCMLINKLAYERREFCLOCK_H */
