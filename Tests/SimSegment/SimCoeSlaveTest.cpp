/* CoE behind a simulated slave's mailbox: the default network's EL4132
 * answers SDO requests through its sync managers, other mailbox types get the
 * mailbox error reply, and the PDO assignment decides what SAFEOP needs; the
 * customer's device carries the identity and mapping the ENI expects. */
#include "SimSdoServer.h"
#include "SimSlaveCatalog.h"
#include "SimTestSlaves.h"

#include <gtest/gtest.h>

namespace {

constexpr size_t kEl4132 = 5;
constexpr uint16_t kStation = 0x1006;

class SimCoeSlaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus = DefaultBus();
        bus->AssignStations();
        ConfigureMailbox(*bus, kStation);
        ASSERT_EQ(bus->RequestState(kStation, SimSlave::AlPreop), SimSlave::AlPreop);
    }

    /* Writes one mailbox message (padded to SM0) and reads the reply out of SM1; empty if none comes. */
    std::vector<uint8_t> Exchange(std::vector<uint8_t> msg)
    {
        msg.resize(128, 0);
        if (bus->FpWr(kStation, 0x1000, msg) != 1)
            return {};
        if (!(bus->FpRd(kStation, 0x080D, 1).data[0] & 0x08))
            return {};
        return bus->FpRd(kStation, 0x1080, 128).data;
    }
    std::vector<uint8_t> Sdo(uint8_t cmd, uint16_t index, uint8_t sub, std::vector<uint8_t> field)
    {
        field.resize(4, 0);
        std::vector<uint8_t> m = {10, 0, 0, 0, 0, static_cast<uint8_t>(0x03 | (m_byCounter << 4)), 0x00, 0x20, cmd,
                                  static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), sub};
        m.insert(m.end(), field.begin(), field.end());
        m_byCounter = static_cast<uint8_t>(m_byCounter % 7 + 1);
        return Exchange(m);
    }
    /* Expedited download of 1..4 bytes; the abort code or 0. */
    uint32_t Download(uint16_t index, uint8_t sub, const std::vector<uint8_t>& data)
    {
        const auto r = Sdo(static_cast<uint8_t>(0x23 | ((4 - data.size()) << 2)), index, sub, data);
        if (r.size() < 16)
            return 0xFFFFFFFF;
        return r[8] == 0x80 ? SimCoe::Get32(&r[12]) : 0;
    }
    uint16_t EnterSafeop(uint16_t sm2Len)
    {
        bus->FpWr(kStation, 0x0816, {0}); /* settings change only while disabled */
        bus->FpWr(kStation, 0x0810, SmBlock(0x1100, sm2Len, 0x24));
        return bus->RequestState(kStation, SimSlave::AlSafeop);
    }

    std::unique_ptr<SimBus> bus;
    uint8_t m_byCounter = 1;
};

TEST_F(SimCoeSlaveTest, UploadThroughTheMailboxReturnsTheIdentity)
{
    const auto r = Sdo(0x40, 0x1018, 2, {});
    ASSERT_GE(r.size(), 16u);
    EXPECT_EQ(SimCoe::MbxCoe, r[5] & 0x0F);
    EXPECT_EQ(SimCoe::SrvSdoResponse, r[7] >> 4);
    EXPECT_EQ(0x10243052u, SimCoe::Get32(&r[12]));
    EXPECT_NE(0, (r[5] >> 4) & 7) << "replies carry a mailbox counter";
}

TEST_F(SimCoeSlaveTest, DeviceObjectsKeepTheirAccessAndRange)
{
    EXPECT_EQ(0u, Download(0x8000, 2, {0xE8, 0x03}));                      /* 1000 */
    EXPECT_EQ(SimCoe::AbortTooHigh, Download(0x8000, 2, {0xE9, 0x03}));    /* 1001 */
    EXPECT_EQ(SimCoe::AbortReadOnly, Download(0x1018, 1, {1, 0, 0, 0}));
}

TEST_F(SimCoeSlaveTest, OtherMailboxTypesGetTheMailboxErrorReply)
{
    /* FoE (0x04) is served: the EL4132's SII names it */
    for (uint8_t type : {0x01, 0x02, 0x05, 0x0F}) {
        SCOPED_TRACE(static_cast<int>(type));
        const auto r = Exchange({4, 0, 0, 0, 0, static_cast<uint8_t>(type | (m_byCounter << 4)), 1, 0, 0, 0});
        m_byCounter = static_cast<uint8_t>(m_byCounter % 7 + 1);
        ASSERT_GE(r.size(), 10u);
        EXPECT_EQ(SimCoe::MbxErr, r[5] & 0x0F);
        EXPECT_EQ(1, SimCoe::Get16(&r[6]));
        EXPECT_EQ(SimCoe::MbxErrUnsupportedProtocol, SimCoe::Get16(&r[8]));
    }
}

TEST_F(SimCoeSlaveTest, EmergencyArrivesUnasked)
{
    bus->Slave(kEl4132).SdoServer()->PostEmergency(0x8110, 0x11, {1, 2, 3, 4, 5});
    ASSERT_TRUE(bus->FpRd(kStation, 0x080D, 1).data[0] & 0x08) << "the send mailbox is full without a request";
    const auto r = bus->FpRd(kStation, 0x1080, 128).data;
    EXPECT_EQ(SimCoe::MbxCoe, r[5] & 0x0F);
    EXPECT_EQ(SimCoe::SrvEmergency, r[7] >> 4);
    EXPECT_EQ(0x8110, SimCoe::Get16(&r[8]));
    EXPECT_EQ(0x11, r[10]);
    EXPECT_EQ(5, r[15]);
}

/* A full send mailbox: what the slave sends meanwhile queues behind it and
 * comes out in order, counted on. */
TEST_F(SimCoeSlaveTest, EmergencyWaitsBehindAReplyInTheFullMailbox)
{
    std::vector<uint8_t> m = {10, 0, 0, 0, 0, 0x13, 0x00, 0x20, 0x40, 0x18, 0x10, 2, 0, 0, 0, 0};
    m.resize(128, 0);
    ASSERT_EQ(bus->FpWr(kStation, 0x1000, m), 1);
    ASSERT_TRUE(bus->FpRd(kStation, 0x080D, 1).data[0] & 0x08);
    bus->Slave(kEl4132).SdoServer()->PostEmergency(0x8110, 0x11, {1, 2, 3, 4, 5});
    const auto reply = bus->FpRd(kStation, 0x1080, 128).data;
    const auto emcy = bus->FpRd(kStation, 0x1080, 128).data;
    EXPECT_EQ(SimCoe::SrvSdoResponse, reply[7] >> 4);
    EXPECT_EQ(SimCoe::SrvEmergency, emcy[7] >> 4);
    EXPECT_EQ(((reply[5] >> 4) & 7) % 7 + 1, (emcy[5] >> 4) & 7);
    EXPECT_EQ(0, bus->FpRd(kStation, 0x1080, 128).wkc);
}

/* A reply whose mailbox length claims more than SM1 holds: the slave sends it as it is, cut to SM1. */
TEST_F(SimCoeSlaveTest, LyingLengthTravelsWithinTheSendMailbox)
{
    const std::vector<uint8_t> after = bus->Slave(kEl4132).ReadMemory(0x1100, 16);
    bus->Slave(kEl4132).SdoServer()->Knobs().iLengthLie = 300;
    const auto r = Sdo(0x40, 0x1018, 2, {});
    ASSERT_EQ(128u, r.size());
    EXPECT_EQ(310, SimCoe::Get16(r.data()));
    EXPECT_EQ(0x10243052u, SimCoe::Get32(&r[12]));
    EXPECT_EQ(std::vector<uint8_t>(112, 0), std::vector<uint8_t>(r.begin() + 16, r.end()));
    EXPECT_EQ(after, bus->Slave(kEl4132).ReadMemory(0x1100, 16));
}

TEST_F(SimCoeSlaveTest, WrongCounterKnobRepeatsTheMailboxCounter)
{
    bus->Slave(kEl4132).SdoServer()->Knobs().bWrongCounter = true;
    const auto a = Sdo(0x40, 0x1018, 1, {});
    const auto b = Sdo(0x40, 0x1018, 2, {});
    ASSERT_GE(a.size(), 16u);
    ASSERT_GE(b.size(), 16u);
    EXPECT_EQ((a[5] >> 4) & 7, (b[5] >> 4) & 7);
    EXPECT_EQ(0x10243052u, SimCoe::Get32(&b[12])) << "the reply itself is still the new one";
}

TEST_F(SimCoeSlaveTest, PdoAssignmentDecidesTheOutputLengthSafeopNeeds)
{
    /* default: 0x1600 and 0x1601, 16 bits each */
    EXPECT_EQ(SimSlave::AlSafeop, EnterSafeop(4));
    ASSERT_EQ(SimSlave::AlPreop, bus->RequestState(kStation, SimSlave::AlPreop));

    ASSERT_EQ(0u, Download(0x1C12, 0, {0}));
    ASSERT_EQ(0u, Download(0x1C12, 1, {0x00, 0x16}));
    ASSERT_EQ(0u, Download(0x1C12, 0, {1}));
    EXPECT_EQ(2u, bus->Slave(kEl4132).ExpectedProcessDataBytes(2));
    EXPECT_EQ(SimSlave::AlPreop | SimSlave::AlErrorFlag, EnterSafeop(4)) << "the old length no longer matches";
    EXPECT_EQ(SimSlave::AlCodeInvalidOutputConfig, bus->Slave(kEl4132).AlStatusCode());
    bus->FpWr(kStation, 0x0120, Le(SimSlave::AlPreop | SimSlave::AlErrorFlag, 2));
    EXPECT_EQ(SimSlave::AlSafeop, EnterSafeop(2));

    /* a mapping change counts too: 0x1600 grows to two entries */
    ASSERT_EQ(SimSlave::AlPreop, bus->RequestState(kStation, SimSlave::AlPreop));
    ASSERT_EQ(0u, Download(0x1600, 0, {0}));
    ASSERT_EQ(0u, Download(0x1600, 2, {0x10, 0x00, 0x00, 0x00})); /* 16 bits of padding */
    ASSERT_EQ(0u, Download(0x1600, 0, {2}));
    EXPECT_EQ(4u, bus->Slave(kEl4132).ExpectedProcessDataBytes(2));
}

TEST_F(SimCoeSlaveTest, PowerCycleRestoresTheDefaultMapping)
{
    ASSERT_EQ(0u, Download(0x1C12, 0, {1}));
    EXPECT_EQ(2u, bus->Slave(kEl4132).ExpectedProcessDataBytes(2));
    bus->Seg().SetPower(kEl4132, false);
    bus->Seg().SetPower(kEl4132, true);
    EXPECT_EQ(4u, bus->Slave(kEl4132).ExpectedProcessDataBytes(2));
}

} // namespace

/* The default network's customer's device (vendor 0x0B7D, product 3) as the embedded ENI configures it: its
 * SII identity, mailbox and process data sync managers, and a dictionary answering the identity objects with
 * the same identity, whose PDO assignment and mapping give the two bytes each way the ENI maps. */
TEST(SimCoeCustomerDevice, IdentityMailboxAndProcessDataAsTheEniConfiguresThem)
{
    auto bus = DefaultBus();
    SimSlave& dev = bus->Slave(7);
    const SiiImage& sii = dev.Sii();
    EXPECT_TRUE(sii.ConfigCrcValid());
    EXPECT_EQ(0x00000B7Du, sii.VendorId());
    EXPECT_EQ(3u, sii.ProductCode());
    EXPECT_EQ(0x00010000u, sii.RevisionNo());
    EXPECT_EQ(0x0004, sii.MailboxProtocols()) << "CoE";
    EXPECT_EQ(0x1000, sii.StdRxMailboxOffset());
    EXPECT_EQ(128, sii.StdTxMailboxSize());
    EXPECT_EQ(16u, sii.PdoBitsForSm(2));
    EXPECT_EQ(16u, sii.PdoBitsForSm(3));
    EXPECT_EQ(SimPortKind::Mii, dev.PortKind(0));

    const SimObjectDictionary* od = dev.Dictionary();
    ASSERT_NE(nullptr, od);
    EXPECT_EQ(SimCoe::Bytes(0x00030191, 4), od->Value(0x1000, 0));
    EXPECT_EQ(SimCoe::Bytes(0x00000B7D, 4), od->Value(0x1018, 1));
    EXPECT_EQ(SimCoe::Bytes(3, 4), od->Value(0x1018, 2));
    EXPECT_EQ(SimCoe::Bytes(0x00010000, 4), od->Value(0x1018, 3));
    EXPECT_EQ(SimCoe::Bytes(0x1600, 2), od->Value(0x1C12, 1));
    EXPECT_EQ(SimCoe::Bytes(0x1A00, 2), od->Value(0x1C13, 1));
    EXPECT_EQ(SimCoe::Bytes(0x70000108, 4), od->Value(0x1600, 1));
    EXPECT_EQ(SimCoe::Bytes(0x70000208, 4), od->Value(0x1600, 2));
    EXPECT_EQ(SimCoe::Bytes(0x60000108, 4), od->Value(0x1A00, 1));
    EXPECT_EQ(SimCoe::Bytes(0x60000208, 4), od->Value(0x1A00, 2));
}

/* a slave built from a real image that declares CoE serves the dictionary the image implies: its identity, the
 * types of its sync managers, each PDO of its PDO categories as a mapping object, assigned where the image puts
 * it into a process data sync manager (a PDO without one is only offered), and what SAFEOP needs follows */
TEST(SimCoeFromImage, TheImageDeclaringCoeGivesItsIdentitySyncManagersAndPdos)
{
    SiiDescription d = PlainDescription();
    d.wMailboxProtocols = 0x000C; /* CoE, FoE */
    d.wRxMailboxSize = d.wTxMailboxSize = 128;
    d.aSyncManagers = {SiiSyncManager{0x1000, 128, 0x26, 1, SiiImage::SmMailboxOut}, SiiSyncManager{0x1080, 128, 0x22, 1, SiiImage::SmMailboxIn},
                       SiiSyncManager{0x1100, 0, 0x64, 1, SiiImage::SmOutputs}, SiiSyncManager{0x1180, 0, 0x20, 1, SiiImage::SmInputs}};
    d.aRxPdos = {SiiPdo{0x1600, 2, "Outputs", {SiiPdoEntry{0x7000, 1, 16, ""}, SiiPdoEntry{0, 0, 16, ""}}},
                 SiiPdo{0x1601, 0xFF, "Spare outputs", {SiiPdoEntry{0x7010, 1, 8, ""}}}};
    d.aTxPdos = {SiiPdo{0x1A00, 3, "Inputs", {SiiPdoEntry{0x6000, 1, 32, ""}}}};
    std::vector<SimSiiFile> images{SimSiiFile{"dev.bin", SiiImageBuilder::Build(d)}};
    SimSlaveConfig config;
    ASSERT_NE(nullptr, SimSlaveCatalog::ByIdentity(images, d.dwVendorId, d.dwProductCode, 0, config));
    ASSERT_TRUE(config.coe.has_value());
    SimSlave slave(config);
    slave.PowerOn(0);
    const SimObjectDictionary* od = slave.Dictionary();
    ASSERT_NE(nullptr, od);
    const struct
    {
        uint16_t wIndex;
        uint8_t bySub;
        std::vector<uint8_t> aValue;
    } aCases[] = {{0x1018, 1, SimCoe::Bytes(0x0000ABCD, 4)}, {0x1018, 2, SimCoe::Bytes(0x1234, 4)},
                  {0x1C00, 0, {4}}, {0x1C00, 3, {3}}, {0x1C00, 4, {4}},
                  {0x1C12, 0, {1}}, {0x1C12, 1, SimCoe::Bytes(0x1600, 2)}, {0x1C13, 0, {1}}, {0x1C13, 1, SimCoe::Bytes(0x1A00, 2)},
                  {0x1600, 0, {2}}, {0x1600, 1, SimCoe::Bytes(0x70000110, 4)}, {0x1600, 2, SimCoe::Bytes(0x00000010, 4)},
                  {0x1601, 1, SimCoe::Bytes(0x70100108, 4)}, {0x1A00, 1, SimCoe::Bytes(0x60000120, 4)}};
    for (const auto& c : aCases)
        EXPECT_EQ(c.aValue, od->Value(c.wIndex, c.bySub)) << std::hex << c.wIndex << ":" << int(c.bySub);
    EXPECT_EQ(4u, slave.ExpectedProcessDataBytes(2));
    EXPECT_EQ(4u, slave.ExpectedProcessDataBytes(3));
}
