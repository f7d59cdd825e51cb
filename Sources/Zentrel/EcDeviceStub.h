/*
 * The link-less device: a main device without a link driver, for an instance
 * created without link parameters. Its link is disconnected at 100 Mbit/s,
 * opening it opens nothing, nothing is ever received and a frame given to it
 * is dropped. The device factory creates it with receiving and sending off.
 */
#ifndef EC_DEVICESTUB_H
#define EC_DEVICESTUB_H

#include "EcDevice.h"

template <class DEVICE, class CTOR_PARMS>
class CEcDeviceStubTemplate : public DEVICE
{
public:
    explicit CEcDeviceStubTemplate(CTOR_PARMS* pParms) : DEVICE(pParms) {}

    EC_T_LINKSTATUS LinkGetStatus() override { return eLinkStatus_DISCONNECTED; }
    EC_T_DWORD      LinkGetSpeed() override { return 100; }
    EC_T_LINKMODE   LinkGetMode() override { return this->m_eLinkMode; }
    EC_T_DWORD      OpenDeviceBase(EC_T_VOID* pvLinkParms, EC_T_VOID* pvContext,
                                   EC_T_RECEIVEFRAMECALLBACK pfReceiveFrameCallback) override
    {
        EC_UNREFPARM(pvLinkParms);
        EC_UNREFPARM(pvContext);
        EC_UNREFPARM(pfReceiveFrameCallback);
        return 0;
    }
    EC_T_DWORD DeviceFlushRecvFrames() override { return 0; }
    EC_T_DWORD RecvFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc) override
    {
        pLinkFrameDesc->dwSize = 0;
        return 0;
    }
    EC_T_VOID FrameFree(EC_T_LINK_FRAMEDESC* pLinkFrameDesc) override { EC_UNREFPARM(pLinkFrameDesc); }
};

class CEcDeviceStub : public CEcDeviceStubTemplate<CEcDevice, _EC_DEVICE_CTOR_PARMS>
{
public:
    /* receiving and sending off */
    explicit CEcDeviceStub(EC_DEVICE_CTOR_PARMS* pParms) : CEcDeviceStubTemplate<CEcDevice, _EC_DEVICE_CTOR_PARMS>(pParms)
    {
        m_bReceiveEnabled = EC_FALSE;
        m_bSendEnabled    = EC_FALSE;
    }
};

#endif /* EC_DEVICESTUB_H */
