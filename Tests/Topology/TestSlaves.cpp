/*
 * Builds the simulated slaves and the short line that scan tests run on. OwnTerminal gives only a
 * description, while OwnTerminalConfig takes a finished image, so the caller makes the image in
 * between and can alter it there. The resulting configurations go to CouplerLine, which keeps
 * their order.
 */
#include "TestSlaves.h"

#include <gtest/gtest.h>

#include "SimNetworkBuilder.h"
#include "SimSlaveCatalog.h"

SimSlaveConfig FixtureSlave(bool (*pfnLoad)(const std::string&, SimSlaveConfig&))
{
    SimSlaveConfig oConfig;
    // ASSERT_TRUE cannot be used in a function that returns a value; a failed load marks the test
    // as failed, yet the configuration is still returned.
    EXPECT_TRUE(pfnLoad(SimSlaveCatalog::FixtureDir(), oConfig));
    return oConfig;
}

SiiDescription OwnTerminal(uint32_t dwSerial)
{
    SiiDescription oDesc;
    oDesc.dwVendorId    = 0x00000002;
    oDesc.dwProductCode = 0x03F63052;
    oDesc.dwRevisionNo  = 0x00110000;
    oDesc.dwSerialNo    = dwSerial;
    oDesc.wPdiControl   = 0x0104;
    oDesc.orderCode     = "EL1014";
    oDesc.aFmmuUsage    = {2};
    oDesc.aSyncManagers.push_back(SiiSyncManager{0x1000, 1, 0x20, 0x01, SiiImage::SmInputs});
    SiiPdo oPdo;
    oPdo.wIndex = 0x1A00;
    oPdo.entries.push_back(SiiPdoEntry{0x6000, 1, 1, "Input"});
    oDesc.aTxPdos.push_back(oPdo);
    return oDesc;
}

SimSlaveConfig OwnTerminalConfig(const SiiImage& oImage)
{
    SimSlaveConfig oConfig;
    oConfig.sii            = oImage;
    oConfig.bySyncManagers = 4;
    oConfig.byFmmus        = 3;
    oConfig.bDc            = false;
    return oConfig;
}

std::unique_ptr<SimSegment> CouplerLine(const std::vector<SimSlaveConfig>& aMiddle)
{
    SimNetworkBuilder oNet;
    oNet.Add(FixtureSlave(&SimSlaveCatalog::Ek1100));
    for (const SimSlaveConfig& oConfig : aMiddle) {
        oNet.Add(oConfig);
    }
    oNet.Add(FixtureSlave(&SimSlaveCatalog::El2004));
    return oNet.Build();
}
