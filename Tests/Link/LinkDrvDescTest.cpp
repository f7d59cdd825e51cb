// Registration contract of the driver function table, the parameter
// signature, and the layout of the PRU-ICSS parameter block.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "EcError.h"
#include "EcLink.h"

namespace {

EC_T_DWORD DummyClose(EC_T_PVOID) { return EC_E_NOERROR; }

// A registration function as a driver writes it: validate, then fill slots 4-7 and 10-18.
EC_T_DWORD FakeRegister(EC_T_LINK_DRV_DESC* pDesc, EC_T_DWORD dwSize)
{
    const EC_T_DWORD dwRes = EcLinkCheckDrvDesc(pDesc, dwSize);
    if (dwRes != EC_E_NOERROR)
    {
        return dwRes;
    }
    pDesc->pfEcLinkOpen = [](EC_T_PVOID, EC_T_RECEIVEFRAMECALLBACK, EC_T_LINK_NOTIFY, EC_T_PVOID, EC_T_PVOID*) -> EC_T_DWORD { return 0; };
    pDesc->pfEcLinkClose = DummyClose;
    pDesc->pfEcLinkSendFrame = [](EC_T_PVOID, EC_T_LINK_FRAMEDESC*) -> EC_T_DWORD { return 0; };
    pDesc->pfEcLinkSendAndFreeFrame = [](EC_T_PVOID, EC_T_LINK_FRAMEDESC*) -> EC_T_DWORD { return 0; };
    pDesc->pfEcLinkRecvFrame = [](EC_T_PVOID, EC_T_LINK_FRAMEDESC*) -> EC_T_DWORD { return 0; };
    pDesc->pfEcLinkAllocSendFrame = [](EC_T_PVOID, EC_T_LINK_FRAMEDESC*, EC_T_DWORD) -> EC_T_DWORD { return EC_E_NOTSUPPORTED; };
    pDesc->pfEcLinkFreeSendFrame = [](EC_T_PVOID, EC_T_LINK_FRAMEDESC*) {};
    pDesc->pfEcLinkFreeRecvFrame = [](EC_T_PVOID, EC_T_LINK_FRAMEDESC*) {};
    pDesc->pfEcLinkGetEthernetAddress = [](EC_T_PVOID, EC_T_BYTE*) -> EC_T_DWORD { return 0; };
    pDesc->pfEcLinkGetStatus = [](EC_T_PVOID) { return eLinkStatus_OK; };
    pDesc->pfEcLinkGetSpeed = [](EC_T_PVOID) -> EC_T_DWORD { return 100; };
    pDesc->pfEcLinkGetMode = [](EC_T_PVOID) { return EcLinkMode_POLLING; };
    pDesc->pfEcLinkIoctl = [](EC_T_PVOID, EC_T_DWORD, EC_T_LINK_IOCTLPARMS*) -> EC_T_DWORD { return EC_E_NOTSUPPORTED; };
    return EC_E_NOERROR;
}

// A table as the link device prepares it: zeroed, slots 1-3 set, and a marker
// in slot 19 to prove the registration leaves it alone.
EC_T_LINK_DRV_DESC PreparedDesc()
{
    EC_T_LINK_DRV_DESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    oDesc.dwValidationPattern = EC_LINK_DRV_DESC_PATTERN;
    oDesc.dwInterfaceVersion = EC_LINK_DRV_DESC_VERSION;
    oDesc.LogParms.dwLogLevel = 3;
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
        EXPECT_EQ(EC_E_INVALIDPARM, FakeRegister(&oDesc, static_cast<EC_T_DWORD>(sizeof(oDesc)) + c.dwSizeDelta));
        EXPECT_EQ(0, memcmp(&oBefore, &oDesc, sizeof(oDesc)));
    }
    EXPECT_EQ(EC_E_INVALIDPARM, FakeRegister(nullptr, static_cast<EC_T_DWORD>(sizeof(EC_T_LINK_DRV_DESC))));
}

TEST(LinkRegistration, FillsDriverSlotsOnlyOnGoodTable)
{
    EC_T_LINK_DRV_DESC oDesc = PreparedDesc();
    ASSERT_EQ(EC_E_NOERROR, FakeRegister(&oDesc, static_cast<EC_T_DWORD>(sizeof(oDesc))));
    EXPECT_EQ(EC_LINK_DRV_DESC_PATTERN, oDesc.dwValidationPattern);
    EXPECT_EQ(EC_LINK_DRV_DESC_VERSION, oDesc.dwInterfaceVersion);
    EXPECT_EQ(3u, oDesc.LogParms.dwLogLevel);
    EXPECT_EQ(nullptr, oDesc.pfEcLinkRes1);
    EXPECT_EQ(nullptr, oDesc.pfEcLinkRes2);
    EXPECT_EQ(static_cast<EC_T_PVOID>(&oDesc), oDesc.pvLinkInstance);
    EXPECT_NE(nullptr, oDesc.pfEcLinkOpen);
    EXPECT_NE(nullptr, oDesc.pfEcLinkIoctl);
    EXPECT_EQ(EcLinkMode_POLLING, oDesc.pfEcLinkGetMode(nullptr));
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
