/*
 * The scan's EEPROM machine against the simulated segment through the ICSS
 * driver, job by job: the identities of the default network's slaves (the
 * real EK1100 and EL2004 images among them), a configured master reading only
 * new slaves, the mailbox entries and categories of a configuration-generating
 * scan, EEPROMs that load, stay busy or fail their checksum, lost replies,
 * lying category lengths, a full scratch area, a bus that changes meanwhile,
 * and the slice and datagram cap of each step.
 */
#include "EepromRig.h"
#include "TestSlaves.h"

#include "EcError.h"
#include "SiiImageBuilder.h"
#include "SimNetworkBuilder.h"
#include "SimSlaveCatalog.h"

namespace {

// Runs the EEPROM reading of a bus scan over simulated slaves and compares what lands in the bus
// slaves with the EEPROM images the slaves were built from. A test builds a rig, chooses the
// entries to read, and lets Read() or single Job() calls drive the state machine. The machine
// works towards m_eReqEEPState and leaves its outcome in m_dwEEPResult; the reading is over when
// the current state equals the requested one. The helpers here check that end and the identities,
// and the tests add faults, limits and changes of the bus. The last test calls the state machine
// directly, without a simulated segment.
void ExpectIdentities(EepromOnBus& oRig)
{
    for (size_t n = 0; n < oRig.aBus.size(); n++) {
        SiiImage&          oSii = oRig.pSegment->Slave(n).Sii();
        const CEcBusSlave* pBus = oRig.aBus[n];
        EXPECT_EQ(oSii.VendorId(), pBus->m_dwVendorId) << n;
        EXPECT_EQ(oSii.ProductCode(), pBus->m_dwProductCode) << n;
        EXPECT_EQ(oSii.RevisionNo(), pBus->m_dwRevisionNumber) << n;
        EXPECT_EQ(oSii.SerialNo(), pBus->m_dwSerialNumber) << n;
    }
}

// The result code alone does not show that the machine has stopped, so the states are compared
// too. They are also equal after an error or a time-out, since the request then holds that state
// as well; tests that care which end was reached check the state themselves.
void ExpectReadWith(EepromOnBus& oRig, EC_T_DWORD dwResult)
{
    EXPECT_EQ(oRig.oTopo.m_eReqEEPState, oRig.oTopo.m_eCurEEPState);
    EXPECT_EQ(dwResult, oRig.oTopo.m_dwEEPResult);
}

/* what a run without configuration (or for generating one) reads: all entries but the alias */
void ReadAllEntries(CEcBusTopology& oTopo)
{
    for (EC_T_DWORD i = 0; i < ECBT_EEP_NUM_ENTRIES; i++) {
        oTopo.m_abReadEEPROMEntry[i] = (i != ECBT_EEP_IDX_ALIAS) ? EC_TRUE : EC_FALSE;
    }
}

} // namespace

TEST(EepromOnBus, ReadsTheIdentityOfEverySlaveOfTheDefaultNetwork)
{
    EepromOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    ASSERT_EQ(8u, oRig.aBus.size());
    EXPECT_LT(oRig.Read(), 100u);
    ExpectReadWith(oRig, EC_E_NOERROR);
    EXPECT_EQ(ecbtsme_done, oRig.oTopo.m_eCurEEPState);
    ExpectIdentities(oRig);
    EXPECT_EQ(0x044C2C52u, oRig.aBus[0]->m_dwProductCode); /* EK1100 */
    EXPECT_EQ(0x07D43052u, oRig.aBus[1]->m_dwProductCode); /* EL2004 */
    EXPECT_EQ(0x00000B7Du, oRig.aBus[7]->m_dwVendorId);    /* the customer's device */
    EXPECT_EQ(3u, oRig.aBus[7]->m_dwProductCode);
    /* the defaults read the identity only */
    EXPECT_EQ(0, oRig.aBus[5]->m_wStdRcvMbxSize);
    EXPECT_EQ(0, oRig.aBus[5]->m_wMbxSupportedProtocols);
    // No datagram may still be counted as pending once the reading is done.
    EXPECT_EQ(0u, oRig.oTopo.m_dwEcatCmdPending);
}

TEST(EepromOnBus, AConfiguredMasterReadsOnlyNewSlaves)
{
    EepromOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    oRig.pMaster->m_bConfigLoaded = EC_TRUE;
    for (CEcBusSlave* pBus : oRig.aBus) {
        // A configured master reads a slave that is flagged new or whose identity was never read.
        // Both conditions have to be removed for the slave to be skipped.
        pBus->m_wFlagField &= (EC_T_WORD)~EC_BSFLAG_NEW;
        pBus->m_bEepIdentityRead = EC_TRUE;
    }
    /* no new slave: nothing is sent and the reading ends at once */
    EXPECT_EQ(1u, oRig.Read());
    ExpectReadWith(oRig, EC_E_NOERROR);
    EXPECT_TRUE(oRig.pTap->m_aSent.empty());

    // The first run left the machine at its end; both states go back to unknown so that the next
    // Read() starts a new run.
    oRig.oTopo.m_eCurEEPState = ecbtsme_unknown;
    oRig.oTopo.m_eReqEEPState = ecbtsme_unknown;
    oRig.aBus[3]->m_wFlagField |= EC_BSFLAG_NEW;
    oRig.Read();
    ExpectReadWith(oRig, EC_E_NOERROR);
    for (size_t n = 0; n < oRig.aBus.size(); n++) {
        // 0xFFFFFFFF is what the vendor id holds as long as nothing was read, so it shows that the
        // other seven slaves were left alone.
        EXPECT_EQ((n == 3) ? oRig.pSegment->Slave(n).Sii().VendorId() : 0xFFFFFFFFu, oRig.aBus[n]->m_dwVendorId) << n;
    }
    // Counts the matching datagrams in each frame. The first run sent nothing, so the four frames
    // with one datagram each all belong to slave 3: vendor, product, revision and serial.
    std::vector<size_t> aReads = oRig.PerFrame(EC_CMD_TYPE_FPRD, 0x0508);
    EXPECT_EQ(std::vector<size_t>(4, 1), aReads); /* one per identity entry */

    /* a slave first met by a status scan is no longer new but was never read: it is read now */
    oRig.oTopo.m_eCurEEPState = ecbtsme_unknown;
    oRig.oTopo.m_eReqEEPState = ecbtsme_unknown;
    oRig.aBus[1]->m_bEepIdentityRead = EC_FALSE;
    oRig.Read();
    ExpectReadWith(oRig, EC_E_NOERROR);
    EXPECT_EQ(oRig.pSegment->Slave(1).Sii().VendorId(), oRig.aBus[1]->m_dwVendorId);
    EXPECT_EQ(0xFFFFFFFFu, oRig.aBus[2]->m_dwVendorId);
    EXPECT_TRUE(oRig.aBus[1]->m_bEepIdentityRead);
}

TEST(EepromOnBus, AScanForAConfigurationReadsTheMailboxEntriesAndTheCategories)
{
    EepromOnBus oRig(nullptr, 16);
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    // By default the identity alone is read; the mailbox entries and the categories have to be
    // switched on before the run.
    ReadAllEntries(oRig.oTopo);
    EXPECT_LT(oRig.Read(), 5000u);
    ExpectReadWith(oRig, EC_E_NOERROR);
    ExpectIdentities(oRig);
    for (size_t n = 0; n < oRig.aBus.size(); n++) {
        SiiImage&                oSii = oRig.pSegment->Slave(n).Sii();
        const CEcBusSlaveGenEni* pGen = oRig.aBus[n]->GetBusSlaveGenEni();
        ASSERT_NE(nullptr, pGen);
        EXPECT_EQ(oSii.StdRxMailboxOffset(), pGen->m_wStdRcvMbxOffset) << n;
        EXPECT_EQ(oSii.StdRxMailboxSize(), pGen->m_wStdRcvMbxSize) << n;
        EXPECT_EQ(oSii.StdTxMailboxOffset(), pGen->m_wStdSndMbxOffset) << n;
        EXPECT_EQ(oSii.StdTxMailboxSize(), pGen->m_wStdSndMbxSize) << n;
        EXPECT_EQ(oSii.BootRxMailboxSize(), pGen->m_wBootRcvMbxSize) << n;
        EXPECT_EQ(oSii.MailboxProtocols(), pGen->m_wMbxSupportedProtocols) << n;
        EXPECT_EQ(0, pGen->m_wEEPROMAddrCur) << n;
        ExpectSyncManagersOf(oSii, pGen, oSii.OrderCode());
    }
    EXPECT_EQ(0x000C, oRig.aBus[5]->m_wMbxSupportedProtocols); /* EL4132: CoE, FoE */
    // Walks the linked list to its null end, as the list is checked by its length: one PDO for
    // each of the four channels.
    EXPECT_EQ(4u, [&] {
        size_t n = 0;
        for (const ECBT_T_PDOLIST* p = oRig.aBus[1]->GetBusSlaveGenEni()->m_poRxPdoList; p != nullptr; p = p->pNext) {
            n++;
        }
        return n;
    }()); /* the EL2004's channels */
}

TEST(EepromOnBus, EepromsStillLoadingOrBusyAreWaitedFor)
{
    SimSlaveConfig oLoading = OwnTerminalConfig(SiiImageBuilder::Build(OwnTerminal(11)));
    // The two slaves cause different waits: one is not ready for the first 30 frames, the other
    // stays busy for 6 frames. The log lines checked at the end prove that both retry paths were
    // really taken, which correct identities alone would not show.
    oLoading.dwSiiLoadFrames = 30;
    SimSlaveConfig oSlow = OwnTerminalConfig(SiiImageBuilder::Build(OwnTerminal(12)));
    oSlow.dwSiiBusyFrames = 6;
    EepromOnBus oRig(CouplerLine({oLoading, oSlow}));
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    EXPECT_LT(oRig.Read(), 500u);
    ExpectReadWith(oRig, EC_E_NOERROR);
    ExpectIdentities(oRig);
    EXPECT_EQ(11u, oRig.aBus[1]->m_dwSerialNumber);
    EXPECT_TRUE(oRig.Logged("BTEEPStateMachine: Retry in ecbtsme_chkprebusy_done"));
    EXPECT_TRUE(oRig.Logged("BTEEPStateMachine: Retry in ecbtsme_chkbusy_done"));
}

TEST(EepromOnBus, AnEepromThatStaysBusyIsEndedByTheScansTimeLimit)
{
    SimSlaveConfig oStuck = OwnTerminalConfig(SiiImageBuilder::Build(OwnTerminal(11)));
    oStuck.dwSiiBusyFrames = SimSlaveConfig::kSiiBusyForever;
    EepromOnBus oRig(CouplerLine({oStuck}));
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    // All 300 jobs are used up and the result is still EC_E_BUSY: the machine keeps retrying and
    // does not give up within this run by itself.
    EXPECT_EQ(300u, oRig.Read(300));
    EXPECT_EQ(EC_E_BUSY, oRig.oTopo.m_dwEEPResult);

    // The limit is set from outside by changing the requested state. The machine takes it up in a
    // later job, so the loop allows up to ten jobs and stops as soon as the state is reached.
    oRig.oTopo.m_eReqEEPState = ecbtsme_timeout;
    for (int i = 0; (i < 10) && (oRig.oTopo.m_eCurEEPState != ecbtsme_timeout); i++) {
        oRig.Job();
    }
    ExpectReadWith(oRig, EC_E_TIMEOUT);
    EXPECT_EQ(ecbtsme_timeout, oRig.oTopo.m_eCurEEPState);
    EXPECT_TRUE(oRig.Logged("BTEEPStateMachine: Timeout in "));
}

TEST(EepromOnBus, AChecksumErrorIsReportedInEveryRoundForTheSlaveThatHasIt)
{
    EepromOnBus oRig(CouplerLine({OwnTerminalConfig(SiiImageBuilder::Build(OwnTerminal(11), SiiDefect::BadChecksum)),
                                  OwnTerminalConfig(SiiImageBuilder::Build(OwnTerminal(12)))}));
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    oRig.Read();
    // A wrong checksum does not fail the reading: the result is no error and the identity of the
    // faulty slave is stored as well.
    ExpectReadWith(oRig, EC_E_NOERROR);
    ExpectIdentities(oRig);
    EXPECT_TRUE(oRig.oTopo.m_bEEPChkSumErrorDetected);
    /* four identity entries, four rounds */
    ASSERT_EQ(4u, oRig.oSink.Count(EC_NOTIFY_EEPROM_CHECKSUM_ERROR));
    for (const NotificationRecord& oRec : oRig.oSink.m_aRecords) {
        if (oRec.dwCode == EC_NOTIFY_EEPROM_CHECKSUM_ERROR) {
            EC_T_ERROR_NOTIFICATION_DESC oErr;
            // Copied into a local descriptor because the payload is kept as raw bytes. The copy
            // takes the payload's length, so the payload must not be longer than the descriptor.
            memcpy(&oErr, oRec.aPayload.data(), oRec.aPayload.size());
            EXPECT_EQ(0x1002, oErr.desc.EEPROMChecksumErrorDesc.SlaveProp.wStationAddress);
        }
    }
}

TEST(EepromOnBus, RepliesLostOnTheWireAreRecoveredAndTheReadingGoesOn)
{
    EepromOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    for (int i = 0; i < 6; i++) {
        oRig.Job();
    }
    // Three lost replies may cost time but not data: the run still has to end without error and
    // with every identity complete.
    oRig.DropReplies(3);
    oRig.Read();
    ExpectReadWith(oRig, EC_E_NOERROR);
    ExpectIdentities(oRig);
}

TEST(EepromOnBus, LyingCategoryLengthsEndOnlyThatSlavesReading)
{
    SiiDescription oDesc = OwnTerminal(11);
    // Slave 1 has a sync manager category that claims to reach past the end of the image, slave 2
    // a strings category whose length makes the address wrap. Both must end in bounded time.
    EepromOnBus    oRig(CouplerLine({OwnTerminalConfig(SiiImageBuilder::Build(oDesc, SiiDefect::CategoryPastEnd,
                                                                           SiiImageBuilder::CatSyncManager)),
                                     OwnTerminalConfig(SiiImageBuilder::Build(oDesc, SiiDefect::CategoryWraps,
                                                                           SiiImageBuilder::CatStrings))}),
                        8);
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    ReadAllEntries(oRig.oTopo);
    EXPECT_LT(oRig.Read(), 5000u);
    ExpectReadWith(oRig, EC_E_NOERROR);
    ExpectIdentities(oRig);
    // Categories are taken in the order they are met, so what came before the bad one is kept:
    // slave 1 has its FMMU entry but no sync managers, and slave 2 stopped before either.
    EXPECT_EQ(2, oRig.aBus[1]->GetBusSlaveGenEni()->m_abyFmmu[0]); /* read before its sync managers */
    EXPECT_EQ(0, oRig.aBus[1]->GetBusSlaveGenEni()->m_bySmInpEntries);
    EXPECT_EQ(0, oRig.aBus[2]->GetBusSlaveGenEni()->m_abyFmmu[0]);
    // The sound slave behind the two is read in full, which shows that a bad length does not end
    // the reading for the others.
    ExpectSyncManagersOf(oRig.pSegment->Slave(3).Sii(), oRig.aBus[3]->GetBusSlaveGenEni(), "EL2004");
}

TEST(EepromOnBus, PdosBeyondTheScratchAreaEndTheReadingWithNoMemory)
{
    SiiDescription oDesc = OwnTerminal(11);
    oDesc.dwSizeBytes    = 4096;
    // Adds 29 PDOs with indices 0x1A01 to 0x1A1D and 8 entries each, 232 entries on top of the
    // original ones. The image size is raised above to hold them, and the rig is built with a
    // small scratch area so that storing them fails.
    for (uint16_t n = 1; n < 30; n++) {
        SiiPdo oPdo = oDesc.aTxPdos[0];
        oPdo.wIndex = (uint16_t)(0x1A00 + n);
        oPdo.entries.resize(8, oPdo.entries[0]);
        oDesc.aTxPdos.push_back(oPdo);
    }
    SimNetworkBuilder oNet;
    oNet.Add(OwnTerminalConfig(SiiImageBuilder::Build(oDesc)));
    EepromOnBus oRig(oNet.Build(), 1);
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    ReadAllEntries(oRig.oTopo);
    EXPECT_LT(oRig.Read(), 5000u);
    ExpectReadWith(oRig, EC_E_NOMEMORY);
    EXPECT_EQ(ecbtsme_error, oRig.oTopo.m_eCurEEPState);
}

TEST(EepromOnBus, ABusThatChangesMeanwhileEndsTheReading)
{
    EepromOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    // The jobs are run singly here, so the request is set by hand; four jobs get the reading under
    // way before the bus changes.
    oRig.oTopo.m_eReqEEPState = ecbtsme_done;
    for (int i = 0; i < 4; i++) {
        oRig.Job();
    }
    // The machine compares this working counter with the number of bus slaves. With the 8 slaves
    // of the default network it is set to 9, which ends the reading as a topology change.
    oRig.pMaster->m_wALStatusWkc = (EC_T_WORD)(oRig.aBus.size() + 1); /* a slave came */
    oRig.Read();
    ExpectReadWith(oRig, EC_E_BUSCONFIG_TOPOCHANGE);
    EXPECT_EQ(ecbtsme_error, oRig.oTopo.m_eCurEEPState);
}

TEST(EepromOnBus, EachStepSendsAtMostItsSliceAndItsCap)
{
    struct Case
    {
        EC_T_WORD  wSlice;
        EC_T_DWORD dwCap;
    };
    // The smaller of the two limits has to hold: slice 2 without a real cap gives 2, slice 7 with
    // cap 3 gives 3, and slice 1 gives 1. With 8 slaves each of these forces a step to be split
    // over several frames.
    for (const Case& c : {Case{2, 0xFFFFFFFF}, Case{7, 3}, Case{1, 0xFFFFFFFF}}) {
        EepromOnBus oRig(nullptr, 16);
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        ReadAllEntries(oRig.oTopo);
        oRig.oTopo.m_abReadEEPROMEntry[ECBT_EEP_IDX_CATEGORIES] = EC_FALSE;
        oRig.oTopo.m_bEEPChkSumErrorDetected                    = EC_TRUE; /* the per-slave checksum reads too */
        oRig.pMaster->m_wMaxSlavesProcessedPerBusScanStep       = c.wSlice;
        oRig.oTopo.m_dwEcatCmdPendingMax                        = c.dwCap;
        oRig.Read();
        ExpectReadWith(oRig, EC_E_NOERROR);
        ExpectIdentities(oRig);
        size_t nMax = EC_MIN((size_t)c.wSlice, (size_t)c.dwCap);
        for (EC_T_WORD wAdo : {0x0502, 0x0508}) {
            std::vector<size_t> aPerFrame = oRig.PerFrame(EC_CMD_TYPE_FPRD, wAdo);
            // Without any matching datagram the loop below would check nothing and pass.
            ASSERT_FALSE(aPerFrame.empty());
            for (size_t n : aPerFrame) {
                EXPECT_LE(n, nMax) << "slice " << c.wSlice << " cap " << c.dwCap;
            }
        }
    }
}

TEST(EepromMachine, EndsAtOnceWithoutSlavesOrOnATimeOutAndRefusesAnUnknownState)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    // There are no bus slaves, so a single call has to go from the start to done.
    t.m_eReqEEPState  = ecbtsme_done;
    t.BTEEPStateMachine();
    EXPECT_EQ(ecbtsme_done, t.m_eCurEEPState);
    EXPECT_EQ(EC_E_NOERROR, t.m_dwEEPResult);

    /* asked for the time-out before it started, and after it ended */
    for (ECBTSM_T_EEEPSTATES eFrom : {ecbtsme_unknown, ecbtsme_done}) {
        t.m_eCurEEPState = eFrom;
        t.m_eReqEEPState = ecbtsme_timeout;
        t.BTEEPStateMachine();
        EXPECT_EQ(ecbtsme_timeout, t.m_eCurEEPState) << eFrom;
        EXPECT_EQ(EC_E_TIMEOUT, t.m_dwEEPResult) << eFrom;
    }

    // 99 is no known state. The machine sets the request to error along with the current state, so
    // that a caller waiting for the two to be equal does not wait forever.
    t.m_eCurEEPState = (ECBTSM_T_EEEPSTATES)99;
    t.m_eReqEEPState = ecbtsme_done;
    t.BTEEPStateMachine();
    EXPECT_EQ(ecbtsme_error, t.m_eCurEEPState);
    EXPECT_EQ(ecbtsme_error, t.m_eReqEEPState);
    EXPECT_EQ(EC_E_NOTSUPPORTED, t.m_dwEEPResult);
}
