/*
 * The port cabled to the simulated EtherCAT segment: a broadcast read sent
 * through the driver comes back with every slave counted.
 */
#include "IcssTestPort.h"
#include "RequireNetwork.h"
#include "SimSegment.h"

namespace {

TEST(IcssSegment, BroadcastReadCountsEverySlave)
{
    std::unique_ptr<SimSegment> pSegment = RequireDefaultNetwork();
    ASSERT_GT(pSegment->SlaveCount(), 0u);
    CIcssTestPort oPort(eIcssEmuBoard_am572x, 1);
    oPort.m_oEmu.Plug(1, &pSegment->MasterPort(0));
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());

    /* Ethernet header, EtherCAT header (length 14, type 1), BRD of 2 bytes at 0x0000 */
    std::vector<uint8_t> oFrame = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xB4, 0xC3, 0xDD, 0xEE, 0xFF, 0x88, 0xA4,
                                   0x0E, 0x10, 0x07, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(EC_E_NOERROR, oPort.Send(oFrame));
    oPort.m_oEmu.Step();
    std::vector<uint8_t> oReply;
    ASSERT_EQ(EC_E_NOERROR, oPort.Recv(&oReply));
    ASSERT_GE(oReply.size(), 30u);
    EXPECT_EQ(0x2A, oReply[17]); /* the datagram index comes back */
    EXPECT_EQ(pSegment->SlaveCount(), size_t(oReply[28] | oReply[29] << 8));
}

} // namespace
