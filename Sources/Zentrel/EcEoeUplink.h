/*
 * The EoE uplink (CEcEoEUplink): an application's own network endpoint on
 * the instance's EoE switch, presented as a link-layer driver. Registration
 * fills the application's driver descriptor with the uplink's functions; the
 * application opens it, allocates, sends and frees frames through them, and
 * polls the frames the switch delivers to its port ("UplinkPort").
 */
#ifndef EC_EOEUPLINK_H
#define EC_EOEUPLINK_H

#include <atomic>

#include "EcEthSwitchPort.h"
#include "EcLink.h"

/* what EoELinkOpen takes: the uplink (the descriptor's pvLinkInstance after registration) and a non-zero
 * connect byte */
typedef struct _EC_T_LINK_PARMS_EOE
{
    EC_T_DWORD dwReserved;
    EC_T_PVOID pvUplink;
    EC_T_BYTE  abyReserved[6];
    EC_T_BYTE  byConnect;
} EC_T_LINK_PARMS_EOE;

class CEcEoEUplink;

/* the uplink's port: sends only while its uplink is open */
class CEoEUplinkEthernetPort : public CEthernetPort
{
public:
    CEoEUplinkEthernetPort(EC_T_DWORD dwInstanceId, PSendFrameCallback pCallback, CEcEoEUplink* pUplink);
    EC_T_DWORD SendFrame(SWITCH_DATA_BUFFER* pData, EC_T_DWORD prio) override;
    EC_T_VOID  OnSwitchGone() override;

private:
    CEcEoEUplink* m_pEoEUplink;
};

class CEcEoEUplink
{
public:
    /* checks the descriptor, creates the uplink and its port on the instance's switch and fills the descriptor */
    static EC_T_DWORD EoELinkRegister(EC_T_DWORD dwInstanceId, const EC_T_CHAR* szDrvIdent,
                                      EC_T_LINK_DRV_DESC* pLinkDrvDesc);
    /* the same checks; deletes the uplink with its port and clears pvLinkInstance */
    static EC_T_DWORD EoELinkUnregister(EC_T_LINK_DRV_DESC* pLinkDrvDesc);
    /* the descriptor's uplink outlived its instance: the switch went, the uplink is cut off and booked nowhere */
    static EC_T_BOOL  IsCutOff(const EC_T_LINK_DRV_DESC* pLinkDrvDesc);

    EC_T_BOOL IsOpen() const { return m_bIsOpen.load() ? EC_TRUE : EC_FALSE; }
    /* the switch went with its device (the instance ended or was configured anew): the uplink is cut off, its
     * link reported down, and its memory booked off the logger, which need not outlive the device */
    EC_T_VOID SwitchGone();

    /* made and deleted only by registration (public for the booked allocation) */
    explicit CEcEoEUplink(EC_T_DWORD dwInstanceId);
    ~CEcEoEUplink();

private:

    static EC_T_DWORD CheckDesc(const EC_T_LINK_DRV_DESC* pLinkDrvDesc, const EC_T_CHAR* szFunction);
    static EC_T_DWORD EoELinkIncomingFrameCbk(EC_T_VOID* pContext, SWITCH_DATA_BUFFER* pData, EC_T_DWORD nData);

    static EC_T_DWORD      EoELinkOpen(EC_T_PVOID pvLinkParms, EC_T_RECEIVEFRAMECALLBACK pfReceiveFrameCallback,
                                       EC_T_LINK_NOTIFY pfLinkNotifyCallback, EC_T_PVOID pvContext,
                                       EC_T_PVOID* ppvInstance);
    static EC_T_DWORD      EoELinkClose(EC_T_PVOID pvInstance);
    static EC_T_DWORD      EoELinkSendFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
    static EC_T_DWORD      EoELinkSendAndFreeFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
    static EC_T_DWORD      EoELinkRecvFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
    static EC_T_DWORD      EoELinkAllocSendFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc,
                                                 EC_T_DWORD dwSize);
    static EC_T_VOID       EoELinkFreeSendFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
    static EC_T_VOID       EoELinkFreeRecvFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
    static EC_T_DWORD      EoELinkGetEthernetAddress(EC_T_PVOID pvInstance, EC_T_BYTE* pbyEthernetAddress);
    static EC_T_LINKSTATUS EoELinkGetStatus(EC_T_PVOID pvInstance);
    static EC_T_DWORD      EoELinkGetSpeed(EC_T_PVOID pvInstance);
    static EC_T_LINKMODE   EoELinkGetMode(EC_T_PVOID pvInstance);
    static EC_T_DWORD      EoELinkIoctl(EC_T_PVOID pvInstance, EC_T_DWORD dwCode, EC_T_LINK_IOCTLPARMS* pParms);

    std::atomic<bool>         m_bIsOpen;
    EC_T_DWORD                m_dwInstanceId;
    CEoEUplinkEthernetPort*   m_pEthernetPort;
    EC_T_PVOID                m_pvCallerContext;
    EC_T_RECEIVEFRAMECALLBACK m_pfReceiveCbk;
    EC_T_LINK_NOTIFY          m_pfNotificationCbk;
    EC_T_MEMORY_LOGGER*       m_pMLog;
    EC_T_BOOL                 m_bCutOff;
};

#endif /* EC_EOEUPLINK_H */
