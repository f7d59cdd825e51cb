/* What a configured slave tells of its transitions and its configured identity */
#include <gtest/gtest.h>

#include <cstring>

#include "EcError.h"
#include "EcMaster.h"
#include "EcSlave.h"

TEST(SlaveIdentity, TargetStateOfSingleTransitionsOnly)
{
    struct Case
    {
        EC_T_WORD wTransition, wTarget;
    };
    // One transition bit gives one EtherCAT state, so 0x0001 leads to 2 (PREOP). 0x0003 joins
    // 0x0001 and 0x0002 and has no single target, which reads as 0xFFEF.
    const Case aCases[] = {
        {0x0001, 2}, {0x0002, 4}, {0x0004, 1}, {0x0008, 2}, {0x0010, 8}, {0x0020, 1}, {0x0040, 4},
        {0x0080, 2}, {0x0100, 1}, {0x0200, 3}, {0x0400, 1}, {0x0800, 1}, {0x1000, 2},
        /* combined codes, the failure marker and "before" codes lead nowhere */
        {0x0003, 0xFFEF}, {0x7FFF, 0xFFEF}, {0x8001, 0xFFEF}, {0x0000, 0xFFEF}, {0x2000, 0xFFEF},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(c.wTarget, CEcSlave::GetTargetState(c.wTransition)) << std::hex << c.wTransition;
    }
    // 0x8004 is 0x8000 with the transition 0x0004; the high bit alone decides the name.
    EXPECT_STREQ("BEFORE", CEcSlave::GetStateChangeName(0x8004));
}

TEST(SlaveIdentity, ConfiguredIdentityByEepromWordAddress)
{
    EC_T_ENI_SLAVE oEni;
    memset(&oEni, 0, sizeof(oEni));
    oEni.dwVendorId       = 2;
    oEni.dwProductCode    = 0x07D43052;
    oEni.dwRevisionNumber = 0x00110000;
    oEni.dwSerialNumber   = 77;
    CEcSlave oSlave(nullptr, &oEni, nullptr);
    struct Case
    {
        EC_T_WORD  wAddr;
        EC_T_DWORD dwResult, dwValue;
    };
    // Each identity value fills two 16-bit EEPROM words, so only the even addresses 8 to 14 match.
    // Address 9 is the second half of the vendor id and is not found.
    const Case aCases[] = {{8, EC_E_NOERROR, 2},          {10, EC_E_NOERROR, 0x07D43052}, {12, EC_E_NOERROR, 0x00110000},
                           {14, EC_E_NOERROR, 77},        {9, EC_E_NOTFOUND, 0xAA},       {13, EC_E_NOTFOUND, 0xAA},
                           {16, EC_E_NOTFOUND, 0xAA}};
    for (const Case& c : aCases) {
        // The preset 0xAA shows that a miss leaves the caller's variable untouched.
        EC_T_DWORD dwValue = 0xAA;
        EXPECT_EQ(c.dwResult, oSlave.GetConfigValue(c.wAddr, dwValue)) << c.wAddr;
        EXPECT_EQ(c.dwValue, dwValue) << c.wAddr;
    }
    // Without an ENI slave even the vendor address is not found.
    CEcSlave oNoEni(nullptr, nullptr, nullptr);
    EC_T_DWORD dwValue = 0;
    EXPECT_EQ(EC_E_NOTFOUND, oNoEni.GetConfigValue(8, dwValue));
}
