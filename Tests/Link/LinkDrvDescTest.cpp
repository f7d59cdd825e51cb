// Registration contract of the driver function table, on the registration
// function of the PRU-ICSS driver; the parameter signature, and the layout of
// the PRU-ICSS parameter block.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "EcError.h"
#include "EcLink.h"
#include "EcOs.h"

namespace {

// The registration function of the only driver, found as the link device finds it.
EC_PF_LLREGISTER IcssRegister()
{
    return OsGetLinkLayerRegFunc(EC_LINK_PARMS_IDENT_ICSS);
}

// A table as the link device prepares it: zeroed, slots 1-3 set, and markers
// in slots 8, 9 and 19 to prove the registration leaves them alone.
EC_T_LINK_DRV_DESC PreparedDesc()
{
    EC_T_LINK_DRV_DESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    oDesc.dwValidationPattern = EC_LINK_DRV_DESC_PATTERN;
    oDesc.dwInterfaceVersion = EC_LINK_DRV_DESC_VERSION;
    oDesc.LogParms.dwLogLevel = 3;
    oDesc.pfEcLinkRes1 = [](EC_T_PVOID, EC_T_LINK_FRAMEDESC*) -> EC_T_DWORD { return 1; };
    oDesc.pfEcLinkRes2 = [](EC_T_PVOID, EC_T_LINK_FRAMEDESC*) -> EC_T_DWORD { return 2; };
    oDesc.pvLinkInstance = &oDesc;
    return oDesc;
}

struct BadRegistration
{
    const char* szName;
    EC_T_DWORD dwSizeDelta;     // added to sizeof(EC_T_LINK_DRV_DESC)
    EC_T_DWORD dwPatternFlip;   // xor into the validation pattern
    EC_T_DWORD dwVersionFlip;   // xor into the interface version
};

TEST(LinkRegistration, RefusesBadTableAndLeavesItUntouched)
{
    ASSERT_NE(nullptr, IcssRegister());
    const BadRegistration aCases[] = {
        {"size one short", static_cast<EC_T_DWORD>(-1), 0, 0},
        {"size one over", 1, 0, 0},
        {"pattern bit 0", 0, 0x1, 0},
        {"pattern bit 31", 0, 0x80000000u, 0},
        {"version bit 0", 0, 0, 0x1},
        {"version bit 16", 0, 0, 0x10000},
    };
    for (const BadRegistration& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        EC_T_LINK_DRV_DESC oDesc = PreparedDesc();
        oDesc.dwValidationPattern ^= c.dwPatternFlip;
        oDesc.dwInterfaceVersion ^= c.dwVersionFlip;
        const EC_T_LINK_DRV_DESC oBefore = oDesc;
        EXPECT_EQ(EC_E_INVALIDPARM, IcssRegister()(&oDesc, static_cast<EC_T_DWORD>(sizeof(oDesc)) + c.dwSizeDelta));
        EXPECT_EQ(0, memcmp(&oBefore, &oDesc, sizeof(oDesc)));
    }
    EXPECT_EQ(EC_E_INVALIDPARM, IcssRegister()(nullptr, static_cast<EC_T_DWORD>(sizeof(EC_T_LINK_DRV_DESC))));
}

TEST(LinkRegistration, FillsEveryDriverSlotAndNoOther)
{
    EC_T_LINK_DRV_DESC oDesc = PreparedDesc();
    const EC_T_LINK_DRV_DESC oBefore = oDesc;
    ASSERT_EQ(EC_E_NOERROR, IcssRegister()(&oDesc, static_cast<EC_T_DWORD>(sizeof(oDesc))));
    // slots 1 to 3, 8, 9 and 19 are the link device's
    EXPECT_EQ(0, memcmp(&oBefore, &oDesc, offsetof(EC_T_LINK_DRV_DESC, pfEcLinkOpen)));
    EXPECT_EQ(oBefore.pfEcLinkRes1, oDesc.pfEcLinkRes1);
    EXPECT_EQ(oBefore.pfEcLinkRes2, oDesc.pfEcLinkRes2);
    EXPECT_EQ(oBefore.pvLinkInstance, oDesc.pvLinkInstance);
    // slots 4 to 7 and 10 to 18 are the driver's, every one of them
    const void* apvSlots[] = {
        reinterpret_cast<const void*>(oDesc.pfEcLinkOpen),
        reinterpret_cast<const void*>(oDesc.pfEcLinkClose),
        reinterpret_cast<const void*>(oDesc.pfEcLinkSendFrame),
        reinterpret_cast<const void*>(oDesc.pfEcLinkSendAndFreeFrame),
        reinterpret_cast<const void*>(oDesc.pfEcLinkRecvFrame),
        reinterpret_cast<const void*>(oDesc.pfEcLinkAllocSendFrame),
        reinterpret_cast<const void*>(oDesc.pfEcLinkFreeSendFrame),
        reinterpret_cast<const void*>(oDesc.pfEcLinkFreeRecvFrame),
        reinterpret_cast<const void*>(oDesc.pfEcLinkGetEthernetAddress),
        reinterpret_cast<const void*>(oDesc.pfEcLinkGetStatus),
        reinterpret_cast<const void*>(oDesc.pfEcLinkGetSpeed),
        reinterpret_cast<const void*>(oDesc.pfEcLinkGetMode),
        reinterpret_cast<const void*>(oDesc.pfEcLinkIoctl),
    };
    for (size_t i = 0; i < sizeof(apvSlots) / sizeof(apvSlots[0]); i++)
    {
        EXPECT_NE(nullptr, apvSlots[i]) << "driver slot " << i;
    }
    // and they are the driver's answers: polling only, no send buffers, 100 Mbit/s
    EC_T_LINK_FRAMEDESC oFrame{};
    EXPECT_EQ(EcLinkMode_POLLING, oDesc.pfEcLinkGetMode(nullptr));
    EXPECT_EQ(100u, oDesc.pfEcLinkGetSpeed(nullptr));
    EXPECT_EQ(EC_E_NOTSUPPORTED, oDesc.pfEcLinkAllocSendFrame(nullptr, &oFrame, 60));
}

TEST(LinkParmsSignature, TopBitsAndVersionDecide)
{
    const struct { EC_T_DWORD dwSignature; bool bValid; } aCases[] = {
        {EC_LINK_PARMS_SIGNATURE_ICSS, true},
        {0xBA130000u, true},
        {0xBA13CAC1u, true},
        {0xBA12CB31u, false},  // interface version 2
        {0xBA1BCB31u, false},  // version bits 16..19 = 0xB
        {0xBB13CB31u, false},
        {0x3A13CB31u, false},
        {0x00000000u, false},
    };
    for (const auto& c : aCases)
    {
        EXPECT_EQ(c.bValid ? EC_TRUE : EC_FALSE, EcLinkIsParmsSignature(c.dwSignature)) << std::hex << c.dwSignature;
    }
}

// Packed block: the words after the one-byte board type follow without gaps.
TEST(LinkParmsIcss, FieldsFollowWithoutPadding)
{
    const size_t nHead = sizeof(EC_T_LINK_PARMS);
    EXPECT_EQ(nHead, offsetof(EC_T_LINK_PARMS_ICSS, abyMac));
    EXPECT_EQ(nHead + 6, offsetof(EC_T_LINK_PARMS_ICSS, eBoardType));
    EXPECT_EQ(nHead + 7, offsetof(EC_T_LINK_PARMS_ICSS, bMaster));
    EXPECT_EQ(nHead + 11, offsetof(EC_T_LINK_PARMS_ICSS, bTts));
    EXPECT_EQ(nHead + 15, offsetof(EC_T_LINK_PARMS_ICSS, dwTtsCycleTimeUsec));
    EXPECT_EQ(nHead + 19, offsetof(EC_T_LINK_PARMS_ICSS, dwTtsSendTimeUsec));
    EXPECT_EQ(nHead + 23, offsetof(EC_T_LINK_PARMS_ICSS, pfnTtsStartCycle));
    EXPECT_EQ(nHead + 23 + sizeof(void*), offsetof(EC_T_LINK_PARMS_ICSS, pvTtsStartCycleContext));
    EXPECT_GE(EC_LINK_PARMS_ICSS_SIZE, offsetof(EC_T_LINK_PARMS_ICSS, pvTtsStartCycleContext) + sizeof(void*));
}

} // namespace
