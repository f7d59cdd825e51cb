// Names of notification and master io-control codes.
#include <gtest/gtest.h>

#include "EcIoctlCodes.h"
#include "EcNotifyCodes.h"
#include "EcText.h"

TEST(EcNotifyText, NamesOfListedCodesAndUnknownOtherwise)
{
    const struct
    {
        EC_T_DWORD       dwCode;
        const EC_T_CHAR* szName;
    } aCases[] = {
        {0x00000001, "EC_NOTIFY_STATECHANGED"},
        {0x0000000A, "EC_NOTIFY_DCX_SYNC"},
        {0x00000015, "EC_NOTIFY_SLAVE_STATECHANGED"},
        {0x0000006D, "EC_NOTIFY_SLAVE_IDENTIFICATION"},
        {0x00010001, "EC_NOTIFY_CYCCMD_WKC_ERROR"},
        {0x0001000E, "EC_NOTIFY_MBSLAVE_INITCMD_TIMEOUT"},
        {0x00010029, "EC_NOTIFY_S2SMBX_ERROR"},
        {0x00020000, "EC_NOTIFY_MBOXRCV"},
        {0x00030003, "EC_NOTIFY_SB_DUPLICATE_HC_NODE"},
        {0x00040006, "EC_NOTIFY_SLAVE_APPEARS"},
        {0x00100001, "QUORRAS_NOTIFY_CONNECTION"},
        {0x00110005, "QUORRAS_NOTIFY_MBXNOTIFYMEMORYSMALL"},
        {0x00000000, "Unknown Text"},
        {0x00000006, "Unknown Text"},
        {0x00000063, "Unknown Text"},
        {0x00010000, "Unknown Text"},
        {0x00010004, "Unknown Text"},
        {0x0001002A, "Unknown Text"},
        {0x00020001, "Unknown Text"},
        {0x00110006, "Unknown Text"},
        {0xFFFFFFFF, "Unknown Text"},
    };
    for (const auto& oCase : aCases)
    {
        EXPECT_STREQ(EcNotifyText(oCase.dwCode), oCase.szName) << std::hex << oCase.dwCode;
    }
}

TEST(EcNotifyText, EveryDeclaredCodeFindsItsOwnName)
{
    // A misordered list would make the search miss codes
#define EXPECT_OWN_NAME(name, value) EXPECT_STREQ(EcNotifyText(name), #name);
    EC_NOTIFY_CODE_LIST(EXPECT_OWN_NAME)
#undef EXPECT_OWN_NAME
}

TEST(EcIoControlText, NamesOfListedCodesAndLinkRanges)
{
    const struct
    {
        EC_T_DWORD       dwCode;
        const EC_T_CHAR* szName;
    } aCases[] = {
        {0x00000002, "EC_IOCTL_REGISTERCLIENT"},
        {0x0000001A, "EC_IOCTL_ADD_COE_INITCMD"},
        {0x00000045, "EC_IOCTL_SET_ZERO_INPUTS_ON_WKC_ZERO"},
        {0x00030003, "EC_IOCTL_REG_DC_SLV_SYNC_NTFY"},
        {0x00050012, "EC_IOCTL_SB_SET_RED_ENHANCED_LINE_CROSSED_DETECTION_ENABLED"},
        {0x00060003, "EC_IOCTL_HC_CONFIGURETIMEOUTS"},
        {0x00070004, "EC_IOCTL_DCM_GET_LOG"},
        {0x00FF0004, "EC_IOCTL_GET_FAST_CONTEXT"},
        {0xCA000001, "EC_IOCTL_LINKLAYER_MAIN"},
        {0xCAFFFFFF, "EC_IOCTL_LINKLAYER_MAIN"},
        {0xCB000001, "EC_IOCTL_LINKLAYER_RED"},
        {0xCBFFFFFF, "EC_IOCTL_LINKLAYER_RED"},
        {0x00000000, "Unknown Text"},
        {0x00000001, "Unknown Text"},
        {0x00000046, "Unknown Text"},
        {0x00050008, "Unknown Text"},
        {0x00FF0005, "Unknown Text"},
        {0xC9FFFFFF, "Unknown Text"},
        {0xCA000000, "Unknown Text"},
        {0xCB000000, "Unknown Text"},
        {0xCC000001, "Unknown Text"},
        {0xFFFFFFFF, "Unknown Text"},
    };
    for (const auto& oCase : aCases)
    {
        EXPECT_STREQ(EcIoControlText(oCase.dwCode), oCase.szName) << std::hex << oCase.dwCode;
    }
}

TEST(EcIoControlText, EveryDeclaredCodeFindsItsOwnName)
{
#define EXPECT_OWN_NAME(name, value) EXPECT_STREQ(EcIoControlText(name), #name);
    EC_IOCTL_CODE_LIST(EXPECT_OWN_NAME)
#undef EXPECT_OWN_NAME
}
