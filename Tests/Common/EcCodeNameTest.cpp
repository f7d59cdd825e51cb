// Names of notification and master io-control codes.
#include <gtest/gtest.h>

#include "EcIoctlCodes.h"
#include "EcNotifyCodes.h"
#include "EcText.h"

// The upper 16 bits of a code pick its group and the lower 16 bits the entry, and the groups have
// gaps. A lookup therefore has to match the whole value: 0x00010029 has a name while 0x0001002A,
// one higher, must give the fallback text. Zero and 0xFFFFFFFF cover both ends of the value range.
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
        // EXPECT_STREQ compares the characters, not the pointers, so the lookup may return any
        // copy of the name. A mismatch does not end the loop; the code is added in hex to tell
        // which row failed.
        EXPECT_STREQ(EcNotifyText(oCase.dwCode), oCase.szName) << std::hex << oCase.dwCode;
    }
}

// Complements the table above with the entries beside the gaps. A listed code and its unlisted
// neighbour often stand together, such as 0x00000016 and 0x00000017, so a list shifted by one
// fails on one of the two. Some pairs span both tests: 0x0000006D is named above and 0x0000006E is
// refused here.
TEST(EcNotifyText, CodesOfTheMasterNotificationsNextToUnlistedNeighbours)
{
    // Values and names as published for applications: a wrong value in the code list fails here
    const struct
    {
        EC_T_DWORD       dwCode;
        const EC_T_CHAR* szName;
    } aCases[] = {
        {0x00000016, "EC_NOTIFY_SLAVES_STATECHANGED"},
        {0x00000017, "Unknown Text"},
        {0x00000067, "EC_NOTIFY_REFCLOCK_PRESENCE"},
        {0x0000006B, "EC_NOTIFY_EEPROM_OPERATION"},
        {0x0000006C, "EC_NOTIFY_PORT_OPERATION"},
        {0x0000006E, "Unknown Text"},
        {0x0001000B, "EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR"},
        {0x0001000D, "Unknown Text"},
        {0x0001000F, "EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL"},
        {0x00010010, "EC_NOTIFY_ETH_LINK_NOT_CONNECTED"},
        {0x00010011, "Unknown Text"},
        {0x00010014, "EC_NOTIFY_SLAVE_ERROR_STATUS_INFO"},
        {0x00010016, "Unknown Text"},
        {0x00010020, "EC_NOTIFY_SLAVE_UNEXPECTED_STATE"},
        {0x00010021, "EC_NOTIFY_ALL_DEVICES_OPERATIONAL"},
        {0x00010025, "EC_NOTIFY_JUNCTION_RED_CHANGE"},
        {0x00010026, "EC_NOTIFY_SLAVES_UNEXPECTED_STATE"},
        {0x00010027, "EC_NOTIFY_SLAVES_ERROR_STATUS"},
        {0x00010028, "EC_NOTIFY_FRAMELOSS_AFTER_SLAVE"},
        {0x00020001, "Unknown Text"},
        {0x00020003, "EC_NOTIFY_COE_INIT_CMD"},
        {0x00030001, "Unknown Text"},
        {0x00030002, "EC_NOTIFY_SB_MISMATCH"},
        {0x00040001, "Unknown Text"},
        {0x00040004, "EC_NOTIFY_HC_TOPOCHGDONE"},
        {0x00100000, "Unknown Text"},
        {0x00110000, "Unknown Text"},
    };
    for (const auto& oCase : aCases)
    {
        EXPECT_STREQ(EcNotifyText(oCase.dwCode), oCase.szName) << std::hex << oCase.dwCode;
    }
}

// Two kinds of lookup are checked. Ordinary codes match one exact value, whereas link layer codes
// are recognised by their top byte: 0xCA is the main link and 0xCB the redundant one. In these
// ranges the lower 24 bits must not be zero, so 0xCA000001 and 0xCAFFFFFF share a name but
// 0xCA000000 has none. 0xC9FFFFFF and 0xCC000001 show that the ranges do not spill over to the
// neighbouring top bytes.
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

// Walks the borders and inner gaps of the groups, with some counterparts in the test above. In
// group 0x0005, for example, 0x00050009 is listed between the unlisted 0x00050008 and 0x0005000B,
// the list resumes at 0x0005000C, and 0x00050017 is followed by the unlisted 0x00050018. When a
// code is added next to such a gap, the matching "Unknown Text" row has to change with it.
TEST(EcIoControlText, CodesAtTheEdgesOfEachGroupNextToUnlistedNeighbours)
{
    // Values and names as published for applications: a wrong value in the code list fails here
    const struct
    {
        // Written as a number and not through the constants of the included headers; with the
        // constants, a wrong value would be on both sides of the comparison and go unnoticed.
        EC_T_DWORD       dwCode;
        const EC_T_CHAR* szName;
    } aCases[] = {
        {0x00000003, "EC_IOCTL_UNREGISTERCLIENT"},
        {0x00000004, "Unknown Text"},
        {0x00000008, "EC_IOCTL_SET_FRAME_RESPONSE_ERROR_NOTIFY_MASK"},
        {0x00000012, "Unknown Text"},
        {0x00000013, "EC_IOCTL_INITIATE_UPDATE_ALL_SLAVE_STATE"},
        {0x0000001B, "Unknown Text"},
        {0x00000027, "Unknown Text"},
        {0x00000028, "EC_IOCTL_GET_PDMEMORYSIZE"},
        {0x00000029, "EC_IOCTL_REGISTER_PDMEMORYPROVIDER"},
        {0x00000037, "EC_IOCTL_SET_MASTER_DEFAULT_TIMEOUTS"},
        {0x00000040, "EC_IOCTL_SET_SPLITTED_FRAME_PROCESSING_ENABLED"},
        {0x00030002, "Unknown Text"},
        {0x00030007, "EC_IOCTL_DC_SLV_SYNC_DEVLIMIT_GET"},
        {0x00030008, "Unknown Text"},
        {0x00030010, "EC_IOCTL_DC_SHIFT_SYSTIME"},
        {0x00030012, "EC_IOCTL_DC_FIRST_DC_SLV_AS_REF_CLOCK"},
        {0x00050001, "EC_IOCTL_SB_RESTART"},
        {0x00050009, "EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO_EX"},
        {0x0005000B, "Unknown Text"},
        {0x0005000C, "EC_IOCTL_SB_SET_BUSCNF_READ_PROP"},
        {0x00050017, "EC_IOCTL_SB_SET_ERROR_ON_LINE_BREAK"},
        {0x00050018, "Unknown Text"},
        {0x00060001, "EC_IOCTL_HC_SETMODE"},
        {0x00060004, "Unknown Text"},
        {0x00070001, "EC_IOCTL_DCM_REGISTER_TIMESTAMP"},
        {0x00070005, "Unknown Text"},
        {0x00FF0000, "Unknown Text"},
        {0x00FF0001, "EC_IOCTL_SET_FRAME_LOSS_SIMULATION"},
        {0x00FF0003, "EC_IOCTL_SET_TXFRAME_LOSS_SIMULATION"},
    };
    for (const auto& oCase : aCases)
    {
        EXPECT_STREQ(EcIoControlText(oCase.dwCode), oCase.szName) << std::hex << oCase.dwCode;
    }
}
