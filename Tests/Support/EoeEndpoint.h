/*
 * An application's endpoint on an instance's EoE switch, registered and
 * opened through the uplink's driver functions as an application does, and
 * closed and unregistered when it goes.
 */
#ifndef EOE_ENDPOINT_H
#define EOE_ENDPOINT_H

#include <array>
#include <cstring>
#include <vector>

#include "EcEoeUplink.h"
#include "EcError.h"

class EoeEndpoint
{
public:
    explicit EoeEndpoint(EC_T_DWORD dwInstance)
    {
        memset(&oDesc, 0, sizeof(oDesc));
        oDesc.dwValidationPattern = EC_LINK_DRV_DESC_PATTERN;
        oDesc.dwInterfaceVersion  = EC_LINK_DRV_DESC_VERSION;
        dwRegister                = CEcEoEUplink::EoELinkRegister(dwInstance, "eoe", &oDesc);
        EC_T_LINK_PARMS_EOE oOpen;
        memset(&oOpen, 0, sizeof(oOpen));
        oOpen.pvUplink  = oDesc.pvLinkInstance;
        oOpen.byConnect = 1;
        dwOpen = (dwRegister == EC_E_NOERROR) ? oDesc.pfEcLinkOpen(&oOpen, nullptr, nullptr, nullptr, &pvUplink)
                                              : dwRegister;
    }
    ~EoeEndpoint()
    {
        if (dwRegister == EC_E_NOERROR) {
            oDesc.pfEcLinkClose(pvUplink);
            CEcEoEUplink::EoELinkUnregister(&oDesc);
        }
    }
    EoeEndpoint(const EoeEndpoint&)            = delete;
    EoeEndpoint& operator=(const EoeEndpoint&) = delete;

    /* the application sends a frame */
    EC_T_DWORD Send(const std::vector<EC_T_BYTE>& a)
    {
        EC_T_LINK_FRAMEDESC d;
        EC_T_DWORD          dwRes = oDesc.pfEcLinkAllocSendFrame(pvUplink, &d, (EC_T_DWORD)a.size());
        if (dwRes == EC_E_NOERROR) {
            memcpy(d.pbyFrame, a.data(), a.size());
            dwRes = oDesc.pfEcLinkSendAndFreeFrame(pvUplink, &d);
        }
        return dwRes;
    }
    /* the frames waiting for the application */
    std::vector<std::vector<EC_T_BYTE>> Receive()
    {
        std::vector<std::vector<EC_T_BYTE>> a;
        EC_T_LINK_FRAMEDESC                 d;
        while (oDesc.pfEcLinkRecvFrame(pvUplink, &d) == EC_E_NOERROR) {
            a.emplace_back(d.pbyFrame, d.pbyFrame + d.dwSize);
            oDesc.pfEcLinkFreeRecvFrame(pvUplink, &d);
        }
        return a;
    }

    EC_T_LINK_DRV_DESC oDesc;
    EC_T_DWORD         dwRegister = EC_E_ERROR;
    EC_T_DWORD         dwOpen     = EC_E_ERROR;
    EC_T_PVOID         pvUplink   = nullptr;
};

/* an Ethernet frame of n bytes from src to dst, of a local EtherType, its payload a fixed byte */
inline std::vector<EC_T_BYTE> EthernetFrame(const std::array<EC_T_BYTE, 6>& dst, const std::array<EC_T_BYTE, 6>& src,
                                            EC_T_DWORD n)
{
    std::vector<EC_T_BYTE> a(n, 0x5A);
    std::copy(dst.begin(), dst.end(), a.begin());
    std::copy(src.begin(), src.end(), a.begin() + 6);
    a[12] = 0x88;
    a[13] = 0xB5;
    return a;
}

#endif /* EOE_ENDPOINT_H */
