/*
 * The category reading of a configuration-generating scan, fed read by read
 * from SII images: the real EK1100 and EL2004 images and the segment's
 * catalog images give their FMMUs, sync managers, PDOs and DC settings; images
 * that lie about their lengths (a category past the EEPROM's end or round the
 * word cursor, more sync managers than the record holds, a PDO longer than its
 * category, more PDOs than the scratch area) end that slave's reading or drop
 * the record instead of writing past anything.
 */
#include "EepromRig.h"

#include "EcError.h"
#include "SiiImageBuilder.h"
#include "SimSlaveCatalog.h"

namespace {

SiiImage FixtureImage(const char* szFile)
{
    SiiImage oImage;
    EXPECT_TRUE(SiiImage::LoadFile(SimSlaveCatalog::FixtureDir() + "/" + szFile, oImage)) << szFile;
    return oImage;
}

std::vector<const ECBT_T_PDOLIST*> Pdos(const ECBT_T_PDOLIST* pList)
{
    std::vector<const ECBT_T_PDOLIST*> aPdos;
    for (; pList != nullptr; pList = pList->pNext) {
        aPdos.push_back(pList);
    }
    return aPdos;
}

class EepromCategories : public ::testing::Test
{
protected:
    /* a configuration-generating pool of dwSlaves records (1024 scratch bytes each) and one slave in it */
    void Pool(EC_T_DWORD dwSlaves)
    {
        ASSERT_EQ(EC_E_NOERROR, t.RecreateBusSlavesPool(dwSlaves, EC_TRUE));
        CEcBusSlave* pBus = r.AppendBusSlave(0x1001);
        ASSERT_NE(nullptr, pBus);
        pGen = pBus->GetBusSlaveGenEni();
        ASSERT_NE(nullptr, pGen);
    }
    void SetUp() override { Pool(4); }
    EC_T_DWORD Read(const SiiImage& oImage) { return ReadCategories(t, pGen, oImage); }

    TopologyRig        r{false};
    CEcBusTopology&    t    = *r.pTopo;
    CEcBusSlaveGenEni* pGen = nullptr;
};

} // namespace

TEST_F(EepromCategories, TheRealEl2004Image)
{
    SiiImage oImage = FixtureImage("el2004.bin");
    EXPECT_LT(Read(oImage), 60u);
    EXPECT_EQ(0, pGen->m_wEEPROMAddrCur);
    EXPECT_EQ(0x03FF, pGen->m_wEEPROMLastWordCur); /* 16 KiBit */
    EXPECT_EQ(EC_E_NOERROR, t.m_dwErrorCur);
    /* one FMMU for the outputs; its category's second byte is the padding the image has */
    EXPECT_EQ(1, pGen->m_abyFmmu[0]);
    EXPECT_EQ(0xFF, pGen->m_abyFmmu[1]);
    EXPECT_EQ(0, pGen->m_abyFmmu[2]);
    EXPECT_EQ(0, pGen->m_byLogicalMBoxState);
    ASSERT_EQ(1, pGen->m_bySmOutEntries);
    EXPECT_EQ(0x0F00, pGen->m_aSmOutEntries[0].wAddr);
    EXPECT_EQ(0x44, pGen->m_aSmOutEntries[0].byControl);
    EXPECT_EQ(0x09, pGen->m_aSmOutEntries[0].byEnable);
    EXPECT_EQ(0, pGen->m_aSmOutEntries[0].byIdx);
    EXPECT_EQ(4, pGen->m_aSmOutEntries[0].wBitLen);
    EXPECT_EQ(1, pGen->m_aSmOutEntries[0].wMaxVarSize);
    EXPECT_EQ(0, pGen->m_bySmInpEntries);
    EXPECT_EQ(nullptr, pGen->m_poTxPdoList);
    std::vector<const ECBT_T_PDOLIST*> aRx = Pdos(pGen->m_poRxPdoList);
    ASSERT_EQ(4u, aRx.size());
    for (size_t n = 0; n < aRx.size(); n++) {
        EXPECT_EQ(0x1600 + n, aRx[n]->wIndex);
        EXPECT_EQ(0, aRx[n]->bySmIdx);
        ASSERT_EQ(1, aRx[n]->byEntries);
        EXPECT_EQ(0x7000 + 0x10 * n, aRx[n]->poEntries[0].wIndex);
        EXPECT_EQ(1, aRx[n]->poEntries[0].bySubIndex);
        EXPECT_EQ(1, aRx[n]->poEntries[0].byBitLen);
    }
    ExpectSyncManagersOf(oImage, pGen, "EL2004");
}

TEST_F(EepromCategories, TheRealEk1100ImageHasNothingToMapAndEndsAtItsEndMarker)
{
    /* the size word, the strings and general headers (skipped), the end marker */
    EXPECT_EQ(4u, Read(FixtureImage("ek1100.bin")));
    EXPECT_EQ(0, pGen->m_wEEPROMAddrCur);
    EXPECT_EQ(0, pGen->m_abyFmmu[0]);
    EXPECT_EQ(0, pGen->m_bySmOutEntries + pGen->m_bySmInpEntries);
    EXPECT_EQ(nullptr, pGen->m_poTxPdoList);
    EXPECT_EQ(nullptr, pGen->m_poRxPdoList);
}

TEST_F(EepromCategories, TheCatalogTerminalsGiveTheirSyncManagersAndProcessData)
{
    struct Terminal
    {
        const char*    szName;
        SimSlaveConfig oConfig;
    };
    const Terminal aTerminals[] = {{"EL1014", SimSlaveCatalog::El1014()},
                                   {"EL4132", SimSlaveCatalog::El4132()},
                                   {"EK1110", SimSlaveCatalog::Ek1110()},
                                   {"EK1122", SimSlaveCatalog::Ek1122()}};
    for (const Terminal& oTerm : aTerminals) {
        Pool(4);
        pGen->m_wMbxSupportedProtocols = oTerm.oConfig.sii.MailboxProtocols(); /* read as the entry before */
        Read(oTerm.oConfig.sii);
        EXPECT_EQ(0, pGen->m_wEEPROMAddrCur) << oTerm.szName;
        ExpectSyncManagersOf(oTerm.oConfig.sii, pGen, oTerm.szName);
    }

    /* the EL1014: four input PDOs of one bit, all in the one TxPDO category, into its only input sync manager */
    Pool(4);
    Read(SimSlaveCatalog::El1014().sii);
    std::vector<const ECBT_T_PDOLIST*> aTx = Pdos(pGen->m_poTxPdoList);
    ASSERT_EQ(4u, aTx.size());
    for (size_t n = 0; n < aTx.size(); n++) {
        EXPECT_EQ(0x1A00 + n, aTx[n]->wIndex);
        EXPECT_EQ(0, aTx[n]->bySmIdx);
        ASSERT_EQ(1, aTx[n]->byEntries);
        EXPECT_EQ(1, aTx[n]->poEntries[0].byBitLen);
    }
    ASSERT_EQ(1, pGen->m_bySmInpEntries);
    EXPECT_EQ(4, pGen->m_aSmInpEntries[0].wBitLen);

    /* the EL4132: mailbox, two output PDOs of 16 bits into its third sync manager, a mailbox-state FMMU, DC */
    const SiiImage oEl4132 = SimSlaveCatalog::El4132().sii;
    Pool(4);
    pGen->m_wMbxSupportedProtocols = oEl4132.MailboxProtocols();
    Read(oEl4132);
    EXPECT_EQ(1, pGen->m_abyFmmu[0]);
    EXPECT_EQ(3, pGen->m_abyFmmu[1]);
    EXPECT_EQ(1, pGen->m_byLogicalMBoxState);
    std::vector<const ECBT_T_PDOLIST*> aRx = Pdos(pGen->m_poRxPdoList);
    ASSERT_EQ(2u, aRx.size());
    EXPECT_EQ(0x1601, aRx[1]->wIndex);
    EXPECT_EQ(0, aRx[1]->bySmIdx); /* the first output entry, the slave's sync manager 2 */
    EXPECT_EQ(16, pGen->m_aSmOutEntries[0].wMaxVarSize);
    EXPECT_EQ(0x0300, pGen->m_wDcActivation);
}

TEST_F(EepromCategories, EachPdoGoesToItsOwnListAndEndsWithItsCategory)
{
    SiiWords oWords;
    oWords.Category(41, SmWords(0x1000, 0x64, 1, 3))
        .Category(41, SmWords(0x1100, 0x20, 1, 4))
        .Category(51, PdoWords(0x1600, 1, 0))
        .Category(50, PdoWords(0x1A00, 0, 1))
        /* announces three entries, holds one */
        .Category(51, [] {
            std::vector<EC_T_WORD> aW = PdoWords(0x1601, 3, 0);
            std::vector<EC_T_WORD> aE = PdoEntryWords(0x7010, 1, 8);
            aW.insert(aW.end(), aE.begin(), aE.end());
            return aW;
        }())
        .Category(41, SmWords(0x1200, 0x20, 1, 4));
    Read(oWords.Image());
    std::vector<const ECBT_T_PDOLIST*> aRx = Pdos(pGen->m_poRxPdoList);
    std::vector<const ECBT_T_PDOLIST*> aTx = Pdos(pGen->m_poTxPdoList);
    ASSERT_EQ(2u, aRx.size());
    ASSERT_EQ(1u, aTx.size());
    EXPECT_EQ(0x1600, aRx[0]->wIndex);
    EXPECT_EQ(0x1601, aRx[1]->wIndex);
    EXPECT_EQ(0x1A00, aTx[0]->wIndex);
    EXPECT_EQ(0, aTx[0]->bySmIdx); /* the input entry with the slave's sync manager 1 */
    EXPECT_EQ(1, aRx[1]->byEntries);
    EXPECT_EQ(8, pGen->m_aSmOutEntries[0].wBitLen);
    /* the sync manager behind the short PDO is read as one */
    ASSERT_EQ(2, pGen->m_bySmInpEntries);
    EXPECT_EQ(0x1200, pGen->m_aSmInpEntries[1].wAddr);
}

TEST_F(EepromCategories, LyingLengthsEndTheSlavesReadingOrDropTheRecord)
{
    struct Case
    {
        const char* szWhat;
        SiiImage    oImage;
        EC_T_DWORD  dwMaxReads; /* what the reading may take at most */
    };
    SiiDescription oDesc;
    oDesc.dwVendorId  = 2;
    oDesc.orderCode   = "EL1014";
    oDesc.aFmmuUsage  = {2};
    oDesc.aSyncManagers.push_back(SiiSyncManager{0x1000, 1, 0x20, 1, SiiImage::SmInputs});
    const Case aCases[] = {
        {"end marker first", SiiWords().Image(), 2},
        {"no category fits a 1 KiBit EEPROM", SiiWords(0).Category(41, SmWords(0x1000, 0x20, 1, 4)).Image(), 1},
        {"past the declared end", SiiWords(1).Header(41, 0x60).Image(), 2},
        {"round the word cursor", SiiWords().Header(41, 0xFFFE).Image(), 2},
        {"size of the first category past the end",
         SiiImageBuilder::Build(oDesc, SiiDefect::CategoryPastEnd, SiiImageBuilder::CatStrings), 2},
        {"size of the sync managers round the cursor",
         SiiImageBuilder::Build(oDesc, SiiDefect::CategoryWraps, SiiImageBuilder::CatSyncManager), 10},
        {"sync managers past the end", SiiImageBuilder::Build(oDesc, SiiDefect::CategoryPastEnd, SiiImageBuilder::CatSyncManager),
         10},
    };
    for (const Case& c : aCases) {
        Pool(4);
        EXPECT_LE(Read(c.oImage), c.dwMaxReads) << c.szWhat;
        EXPECT_EQ(0, pGen->m_wEEPROMAddrCur) << c.szWhat;
        EXPECT_EQ(0, pGen->m_bySmInpEntries + pGen->m_bySmOutEntries) << c.szWhat;
    }
    /* what came before the lying category was read */
    Pool(4);
    Read(SiiImageBuilder::Build(oDesc, SiiDefect::CategoryWraps, SiiImageBuilder::CatSyncManager));
    EXPECT_EQ(2, pGen->m_abyFmmu[0]);

    /* a record that runs into the next category's header is not taken: that header would be its type */
    Pool(4);
    std::vector<EC_T_WORD> aSm = SmWords(0x1000, 0x20, 1, 4);
    aSm.insert(aSm.end(), {0x1100, 1, 0x24});
    Read(SiiWords().Category(41, aSm).Category(0x0300, {}).Image());
    EXPECT_EQ(1, pGen->m_bySmInpEntries);
    EXPECT_EQ(0, pGen->m_bySmOutEntries);
}

TEST_F(EepromCategories, AnUnreadableCategoryIsReportedOnceAndEndsTheReading)
{
    Read(SiiWords().Category(0x2000, {1, 2}).Category(41, SmWords(0x1000, 0x20, 1, 4)).Image());
    EXPECT_EQ(0, pGen->m_wEEPROMAddrCur);
    EXPECT_EQ(0, pGen->m_bySmInpEntries);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_SLAVE_NOTSUPPORTED));
    EXPECT_TRUE(r.Logged("Slave not supported - Slave Unknown: - EtherCAT address=4097, please update EEPROM"));
}

TEST_F(EepromCategories, TheRecordKeepsFourSyncManagersPerDirection)
{
    SiiWords oWords;
    oWords.Category(41, SmWords(0x1800, 0x20, 1, 4)); /* an input first: the outputs must not run into it */
    for (EC_T_WORD n = 0; n < 6; n++) {
        oWords.Category(41, SmWords((EC_T_WORD)(0x1000 + 0x100 * n), 0x24, 1, 3));
    }
    Read(oWords.Image());
    EXPECT_EQ(4, pGen->m_bySmOutEntries);
    EXPECT_EQ(0x1300, pGen->m_aSmOutEntries[3].wAddr);
    ASSERT_EQ(1, pGen->m_bySmInpEntries);
    EXPECT_EQ(0x1800, pGen->m_aSmInpEntries[0].wAddr);
    EXPECT_EQ(0, pGen->m_aSmInpEntries[0].byIdx);
}

TEST_F(EepromCategories, PdosBeyondTheScratchAreaAreRefusedWithoutWritingPastIt)
{
    Pool(1);
    SiiWords oWords(31);
    for (EC_T_WORD n = 0; n < 40; n++) {
        std::vector<EC_T_WORD> aPdo = PdoWords((EC_T_WORD)(0x1A00 + n), 8, 0);
        for (EC_T_BYTE e = 0; e < 8; e++) {
            std::vector<EC_T_WORD> aEntry = PdoEntryWords(0x6000, e, 1);
            aPdo.insert(aPdo.end(), aEntry.begin(), aEntry.end());
        }
        oWords.Category(50, aPdo);
    }
    t.m_dwErrorCur = EC_E_NOERROR;
    Read(oWords.Image());
    EXPECT_EQ(EC_E_NOMEMORY, t.m_dwErrorCur);
    EXPECT_LE(t.m_pbyBusSlavesMemCur, t.m_pbyBusSlavesMem + t.m_dwBusSlavesMemSize);
    std::vector<const ECBT_T_PDOLIST*> aTx = Pdos(pGen->m_poTxPdoList);
    EXPECT_GT(aTx.size(), 0u);
    EXPECT_LT(aTx.size(), 40u);
}
