/* Networks mirrored from ENIs: every configured slave is there, in bus order,
 * with the identity, mailbox, sync managers, FMMUs and process data sizes
 * the configuration gives it. */
#include "EniScript.h"
#include "RequireNetwork.h"

#include "SiiImageBuilder.h"
#include "SimSlaveCatalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

// A constant callback for the networks built here, so that no result varies from run to run.
int64_t Zero() { return 0; }

// Category 40 of the SII holds one byte per FMMU, padded to whole 16-bit words. The result is
// therefore always even and can be one more than the FMMUs in use: a single FMMU gives 2. An image
// without the category gives 0.
uint8_t FmmuCount(const SiiImage& sii)
{
    uint32_t at = 0, words = 0;
    return sii.FindCategory(40, at, words) ? static_cast<uint8_t>(words * 2) : 0;
}

/* The 8-byte sync manager blocks the slave's own commands write whole (not cleared). */
std::map<size_t, std::vector<uint8_t>> WrittenSyncManagers(const EC_T_ENI_SLAVE& s)
{
    // Keyed by sync manager number. When several commands write the same one, the last block that
    // is not all zero wins.
    std::map<size_t, std::vector<uint8_t>> out;
    for (EC_T_WORD i = 0; i < s.wNumEcatInitCmds; ++i) {
        const EcInitCmdDesc* c = s.apPkdEcatInitCmdDesc[i];
        const uint8_t cmd = EcCmdHdrGetCmd(&c->EcCmdHeader);
        // 2 is APWR and 5 is FPWR, the writes that address one slave by position or by configured
        // address.
        if (cmd != 2 && cmd != 5)
            continue;
        const uint32_t ado = EcCmdHdrGetAdo(&c->EcCmdHeader), len = EcInitCmdGetDataLen(c);
        // Sixteen sync managers of 8 bytes each, from register 0x0800 up to 0x087F.
        for (uint32_t a = 0x0800; a < 0x0880; a += 8) {
            // Only blocks that lie wholly inside the command's data count. A write of 16 bytes at
            // 0x0800 yields sync managers 0 and 1; one of 4 bytes at 0x0810 yields nothing,
            // because copying 8 bytes would run past its data.
            if (a < ado || a + 8 > ado + len)
                continue;
            std::vector<uint8_t> block(EcInitCmdData(c) + (a - ado), EcInitCmdData(c) + (a - ado) + 8);
            if (std::any_of(block.begin(), block.end(), [](uint8_t b) { return b; }))
                out[(a - 0x0800) / 8] = block;
        }
    }
    return out;
}

TEST(SimEniMirror, EverySlaveOfEveryEniIsMirrored)
{
    const auto docs = EniDocuments();
    // Guards against a loop that passes because it found too few documents to check.
    ASSERT_GE(docs.size(), 2u) << "the embedded ENI and the fixtures";
    for (const EniDocument& doc : docs) {
        SCOPED_TRACE(doc.name);
        EC_T_MEMORY_LOGGER log = {0, 0};
        CEcConfigData cfg(0, &log);
        std::string error;
        ASSERT_TRUE(SimEniNetwork::ReadEni(doc.text, cfg, error)) << error;
        auto seg = RequireMirror(SimEniNetwork(cfg), &Zero);
        // Counts only the slaves that exist, since GetEniSlave may return null for an index; n and
        // pos can therefore drift apart.
        size_t pos = 0;
        for (EC_T_DWORD n = 0; n < cfg.m_dwNumCfgDataSlaves; ++n) {
            const EC_T_ENI_SLAVE* s = cfg.GetEniSlave(n);
            if (!s)
                continue;
            SCOPED_TRACE(s->szName);
            ASSERT_LT(pos, seg->SlaveCount());
            SimSlave& slave = seg->Slave(pos);
            EXPECT_EQ(static_cast<int>(pos), seg->Position(pos)) << "bus order";
            ++pos;
            const SiiImage& sii = slave.Sii();
            EXPECT_EQ(s->dwVendorId, sii.VendorId());
            EXPECT_EQ(s->dwProductCode, sii.ProductCode());
            EXPECT_EQ(s->dwRevisionNumber, sii.RevisionNo());
            EXPECT_EQ(s->dwSerialNumber, sii.SerialNo());
            // Directions are named from opposite ends: the master's out mailbox is the one the
            // slave receives on. A slave without a mailbox skips this block, including the check
            // that a dictionary exists exactly when CoE is supported.
            if (s->wMboxOutLen) {
                EXPECT_EQ(s->wMboxOutStart, sii.StdRxMailboxOffset());
                EXPECT_EQ(s->wMboxOutLen, sii.StdRxMailboxSize());
                EXPECT_EQ(s->wMboxInStart, sii.StdTxMailboxOffset());
                EXPECT_EQ(s->wMboxInLen, sii.StdTxMailboxSize());
                // Bit 0x04 of the SII's mailbox protocols stands for CoE.
                EXPECT_EQ(s->sParm.bCoeSupport != 0, (sii.MailboxProtocols() & 0x04) != 0);
                EXPECT_EQ(s->sParm.bCoeSupport != 0, slave.Dictionary() != nullptr);
            }
            if (s->wMbxBootOutLen) {
                EXPECT_EQ(s->wMbxBootOutStart, sii.BootRxMailboxOffset());
                EXPECT_EQ(s->wMbxBootOutLen, sii.BootRxMailboxSize());
                EXPECT_EQ(s->wMbxBootInStart, sii.BootTxMailboxOffset());
                EXPECT_EQ(s->wMbxBootInLen, sii.BootTxMailboxSize());
            }
            // 0x0134 is the AL status code register, which shows the device ID only on request, so
            // the slave's configuration is checked instead of the register. At another address the
            // value must already be readable there; an address of 0 means that the ENI has no
            // identification to compare.
            if (s->wIdentificationAdo == 0x0134) {
                EXPECT_TRUE(slave.Config().bExplicitDeviceId);
                EXPECT_EQ(slave.Config().wDeviceId, s->wIdentificationValue) << "explicit device ID";
            } else if (s->wIdentificationAdo != 0) {
                EXPECT_EQ(slave.Reg16(s->wIdentificationAdo), s->wIdentificationValue) << "identification where the ENI reads it";
            }
            // Any one sign of distributed clocks in the ENI is enough. The check goes one way
            // only: a slave without these signs may still report the feature bit.
            const bool dc = s->sParm.bDc || s->bDcReferenceClock || s->bDcPotentialRefClock || s->dwDcRegisterCycleTime0;
            if (dc) {
                EXPECT_TRUE(slave.Reg16(0x0008) & 0x0004) << "DC supported";
            }
            const std::vector<SiiSyncManager> sms = sii.SyncManagers();
            const auto written = WrittenSyncManagers(*s);
            for (const auto& kv : written) {
                SCOPED_TRACE("SM" + std::to_string(kv.first));
                // Must stay fatal, since the lines below index sms with this number.
                ASSERT_LT(kv.first, sms.size());
                // A block holds the start address in bytes 0 and 1, the length in 2 and 3, and the
                // control byte in 4. The bytes after it are not compared.
                EXPECT_EQ(SimCoe::Get16(&kv.second[0]), sms[kv.first].wStart);
                // A process data sync manager gets its length from the mapped data, so the ENI's
                // length is compared with the expected bytes; for a mailbox the length in the SII
                // itself counts.
                const bool pd = sms[kv.first].byType == SiiImage::SmOutputs || sms[kv.first].byType == SiiImage::SmInputs;
                EXPECT_EQ(SimCoe::Get16(&kv.second[2]),
                          pd ? slave.ExpectedProcessDataBytes(static_cast<uint8_t>(kv.first)) : sms[kv.first].wLength);
                EXPECT_EQ(kv.second[4], sms[kv.first].byControl);
            }
            /* process data: one area per output and input sync manager, sized as configured where the commands say it */
            uint32_t outBits = 0, inBits = 0, outBytes = 0, inBytes = 0;
            // The ENI sizes are in bits per area, whereas the slave reports bytes per sync
            // manager. Areas of size 0 are unused and not counted.
            size_t outAreas = 0, inAreas = 0, outSms = 0, inSms = 0;
            for (size_t a = 0; a < EC_CFG_MAX_PD_AREAS; ++a) {
                outBits += s->adwPDOutSize[a];
                inBits += s->adwPDInSize[a];
                outAreas += s->adwPDOutSize[a] ? 1 : 0;
                inAreas += s->adwPDInSize[a] ? 1 : 0;
            }
            for (size_t sm = 0; sm < sms.size(); ++sm) {
                const uint32_t bytes = slave.ExpectedProcessDataBytes(static_cast<uint8_t>(sm));
                if (sms[sm].byType == SiiImage::SmOutputs) {
                    ++outSms;
                    outBytes += bytes;
                } else if (sms[sm].byType == SiiImage::SmInputs) {
                    ++inSms;
                    inBytes += bytes;
                }
            }
            // With sync manager writes in the ENI the byte totals must match, rounded up after
            // summing: 4 bits need 1 byte, 12 bits need 2. Without them the lengths are not known
            // from the commands, so only the number of areas per direction is compared.
            if (!written.empty()) {
                EXPECT_EQ((outBits + 7) / 8, outBytes);
                EXPECT_EQ((inBits + 7) / 8, inBytes);
            } else {
                EXPECT_EQ(outAreas, outSms);
                EXPECT_EQ(inAreas, inSms);
            }
            if (outAreas || inAreas) {
                // At least one FMMU for each direction in use. This is a lower bound because
                // FmmuCount includes the padding byte.
                EXPECT_GE(FmmuCount(sii), (outAreas ? 1 : 0) + (inAreas ? 1 : 0));
            }
        }
        // Catches surplus slaves in the mirror, which the loop above would not visit.
        EXPECT_EQ(pos, seg->SlaveCount());
    }
}

/* A folder of real SII images: every *.bin in it, whatever its name, stands in for the slave
 * whose vendor, product and revision it carries; the report says which slave got which; a slave
 * without a matching image gets one built from the ENI; an unreadable image is named. */
TEST(SimEniMirror, ImagesOfAFolderAreMatchedByIdentity)
{
    // The process ID keeps parallel runs apart, and mkdir fails if the folder is already there, so
    // no foreign image can take part in the matching.
    const std::string dir = "/tmp/sim_sii_folder_" + std::to_string(getpid());
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    SiiImage el2004;
    ASSERT_TRUE(SiiImage::LoadFile(SimSlaveCatalog::FixtureDir() + "/el2004.bin", el2004));
    const SiiImage el1014 = SimSlaveCatalog::El1014().sii;
    // A decoy with the same vendor and product as the EL1014 but a revision one higher. Its file
    // name sorts before z.bin, so a match that ignored the revision could pick it up.
    SiiDescription otherRev;
    otherRev.dwVendorId = 2;
    otherRev.dwProductCode = el1014.ProductCode();
    otherRev.dwRevisionNo = el1014.RevisionNo() + 1;
    write("a-other-revision.bin", SiiImageBuilder::Build(otherRev).Bytes());
    write("terminal 2004.bin", el2004.Bytes());
    write("z.bin", el1014.Bytes());
    // Not a .bin file, so it must be passed over and not reported as unreadable.
    write("notes.txt", {'h', 'i'});

    auto slave = [](int phys, int autoInc, uint32_t product, uint32_t revision, const char* name) {
        char text[512];
        // The first slave, 1001, has no previous port; each later one hangs on port B of the
        // address before it, so addresses must be consecutive. The temporary string behind c_str()
        // lives until the snprintf call has finished.
        std::snprintf(text, sizeof text,
                      "<Slave><Info><Name>%s</Name><PhysAddr>%d</PhysAddr><AutoIncAddr>%d</AutoIncAddr><VendorId>2</VendorId>"
                      "<ProductCode>#x%x</ProductCode><RevisionNo>#x%x</RevisionNo></Info>%s</Slave>",
                      name, phys, autoInc, product, revision,
                      phys == 1001 ? "" : ("<PreviousPort><Port>B</Port><PhysAddr>" + std::to_string(phys - 1) + "</PhysAddr></PreviousPort>").c_str());
        return std::string(text);
    };
    // Auto-increment addresses count down from 0 in 16 bits, so the second and third slaves have
    // 65535 and 65534. No image in the folder carries the coupler's identity, which makes it the
    // one built from the ENI.
    const std::string eni = "<?xml version=\"1.0\"?><EtherCATConfig><Config>" + slave(1001, 0, 0x044C2C52, 0x00120000, "Coupler") +
                            slave(1002, 65535, el2004.ProductCode(), el2004.RevisionNo(), "Outputs") +
                            slave(1003, 65534, el1014.ProductCode(), el1014.RevisionNo(), "Inputs") + "</Config></EtherCATConfig>";
    EC_T_MEMORY_LOGGER log = {0, 0};
    CEcConfigData cfg(0, &log);
    std::string error;
    ASSERT_TRUE(SimEniNetwork::ReadEni(eni, cfg, error)) << error;
    {
        SimEniNetwork net(cfg, dir);
        EXPECT_EQ("", net.Problem());
        ASSERT_EQ(3u, net.Count());
        // Config counts from 0 in bus order, so 1 is the slave at address 1002.
        EXPECT_EQ(el2004.Bytes(), net.Config(1).sii.Bytes());
        EXPECT_EQ(el1014.Bytes(), net.Config(2).sii.Bytes()) << "the revision decides, not the file's order";
        EXPECT_EQ(
            "slave 1001 Coupler: SII image built from the ENI\n"
            "slave 1002 Outputs: SII image terminal 2004.bin\n"
            "slave 1003 Inputs: SII image z.bin\n",
            net.ImageReport());
        EXPECT_NE(nullptr, net.Build(&Zero));
    }
    // Written only now because one unreadable image spoils the whole folder: Build returns null
    // even though no slave needs this file.
    write("broken.bin", {1, 2, 3});
    {
        SimEniNetwork net(cfg, dir);
        EXPECT_EQ("SII image " + dir + "/broken.bin is unreadable", net.Problem());
        EXPECT_EQ(nullptr, net.Build(&Zero));
    }
    EXPECT_EQ("cannot open the SII folder /no/such/folder", SimEniNetwork(cfg, "/no/such/folder").Problem());
    // Each file written above has to be listed here, because rmdir removes only an empty folder.
    for (const char* name : {"a-other-revision.bin", "terminal 2004.bin", "z.bin", "notes.txt", "broken.bin"})
        std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

} // namespace
