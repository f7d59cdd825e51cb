/*
 * EEPROM content settings and checks: the entries the scan reads, set by
 * io-control; the comparison of a bus slave's EEPROM identity with a
 * configured slave under each rule (the configuration's per slave, or the
 * io-control's for all slaves).
 */
#include "TopologyRig.h"

#include "EcError.h"

namespace {

// Starts each fixture test from a bus slave that fits its configured slave: the identity is copied
// from configuration entry 0, every rule is set to ANY, and the two are paired. A test then
// changes a rule or a value and looks at the result of CheckEEPromContent, so a mismatch can be
// traced to that change. Rules come from two places, the slave's own aeCheckEEPROMEntry and the
// io-control, and the tests show that the io-control wins. The EepromSettings tests need no slave
// pair; they call the io-control setters directly and look at the flag arrays these leave in the
// topology.
class EepromCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pCfg = r.Cfg(0);
        pEni = pCfg->m_pEniSlave;
        for (EC_T_DWORD i = 0; i < ECBT_EEP_NUM_CHECK_ENTRIES; i++) {
            pEni->aeCheckEEPROMEntry[i] = eCheckEEPROMEntry_ANY;
        }
        pBus                     = r.AppendBusSlave(0x1001);
        pBus->m_dwVendorId       = pEni->dwVendorId;
        pBus->m_dwProductCode    = pEni->dwProductCode;
        pBus->m_dwRevisionNumber = pEni->dwRevisionNumber;
        pBus->m_dwSerialNumber   = pEni->dwSerialNumber;
        TopologyRig::Pair(pBus, pCfg);
    }
    // Passes no configured slave, so the comparison falls back to the one SetUp paired with the
    // bus slave.
    EC_T_DWORD Check() { return r.pTopo->CheckEEPromContent(pBus); }
    // Sets a rule through the io-control. A dwVerify of 0 switches the comparison of the entry off
    // and 1 asks for the same value, for all slaves at once.
    EC_T_DWORD Verify(EC_T_eEEPENTRY eEntry, EC_T_DWORD dwVerify)
    {
        EC_T_SCANBUS_PROP_DESC oProp = {eEntry, dwVerify};
        return r.pTopo->SetCheckEEPROMEntryByIoctl(&oProp);
    }

    TopologyRig     r;
    CEcSlave*       pCfg = nullptr;
    EC_T_ENI_SLAVE* pEni = nullptr;
    CEcBusSlave*    pBus = nullptr;
};

} // namespace

TEST_F(EepromCheck, RevisionUnderEachRule)
{
    struct Case
    {
        EC_T_CHECKEEPROMENTRY eRule;
        EC_T_DWORD            dwBus;
        EC_T_DWORD            dwCfg;
        bool                  bFits;
    };
    // ABOVE compares the whole 32-bit value, so 0x00020000 passes against 0x00010002 although its
    // low word is smaller. The HW and LW rules look at the 16-bit halves. HWEQUAL and LWEQUAL
    // ignore the other half, while HWABOVE and LWABOVE need the other half to be equal: bus
    // 0x00020001 has a higher high word than 0x00010002, but low words 1 and 2 differ, so HWABOVE
    // refuses it.
    const Case aCases[] = {
        {eCheckEEPROMEntry_ANY, 0x00000001, 0x00090009, true},
        {eCheckEEPROMEntry_EQUAL, 0x00010002, 0x00010002, true},
        {eCheckEEPROMEntry_EQUAL, 0x00010003, 0x00010002, false},
        {eCheckEEPROMEntry_ABOVE, 0x00010002, 0x00010002, true}, /* the same revision is accepted */
        {eCheckEEPROMEntry_ABOVE, 0x00020000, 0x00010002, true},
        {eCheckEEPROMEntry_ABOVE, 0x00010001, 0x00010002, false},
        {eCheckEEPROMEntry_LWEQUAL, 0x00050002, 0x00010002, true},
        {eCheckEEPROMEntry_LWEQUAL, 0x00010003, 0x00010002, false},
        {eCheckEEPROMEntry_HWABOVE, 0x00020001, 0x00010002, false}, /* low words differ */
        {eCheckEEPROMEntry_HWABOVE, 0x00020002, 0x00010002, true},
        {eCheckEEPROMEntry_HWABOVE, 0x00010002, 0x00010002, true},
        {eCheckEEPROMEntry_HWABOVE, 0x00010002, 0x00020002, false},
        {eCheckEEPROMEntry_HWEQUAL, 0x00010009, 0x00010002, true},
        {eCheckEEPROMEntry_HWEQUAL, 0x00020002, 0x00010002, false},
        {eCheckEEPROMEntry_LWABOVE, 0x00010003, 0x00010002, true},
        {eCheckEEPROMEntry_LWABOVE, 0x00010002, 0x00010002, true},
        {eCheckEEPROMEntry_LWABOVE, 0x00010001, 0x00010002, false},
        {eCheckEEPROMEntry_LWABOVE, 0x00020003, 0x00010002, false}, /* high words differ */
        {(EC_T_CHECKEEPROMENTRY)7, 0x00000001, 0x00090009, true},   /* an unknown rule checks nothing */
    };
    // Each row overwrites the rule and both revisions, so no row depends on the one before it.
    for (const Case& c : aCases) {
        pEni->aeCheckEEPROMEntry[ECBT_EEP_IDX_REVISION] = c.eRule;
        pEni->dwRevisionNumber                          = c.dwCfg;
        pBus->m_dwRevisionNumber                        = c.dwBus;
        EXPECT_EQ(c.bFits ? EC_E_NOERROR : EC_E_BUSCONFIG_MISMATCH, Check())
            << "rule " << c.eRule << std::hex << " bus 0x" << c.dwBus << " configured 0x" << c.dwCfg;
    }
}

TEST_F(EepromCheck, VendorProductAndSerialAskForTheSameValueUnderEveryRuleButAny)
{
    struct Field
    {
        EC_T_DWORD  dwIdx;
        // Points into the paired bus slave, so the loop can change one identity value in place and
        // put it back.
        EC_T_DWORD* pdwBus;
    };
    const Field aFields[] = {{ECBT_EEP_IDX_VENDORID, &pBus->m_dwVendorId},
                             {ECBT_EEP_IDX_PRODUCTCODE, &pBus->m_dwProductCode},
                             {ECBT_EEP_IDX_SERIAL, &pBus->m_dwSerialNumber}};
    for (const Field& f : aFields) {
        // ABOVE is the telling rule here: a bus value one higher would pass as a revision, but for
        // these three entries it has to be a mismatch.
        for (EC_T_CHECKEEPROMENTRY eRule : {eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_EQUAL, eCheckEEPROMEntry_ABOVE,
                                            eCheckEEPROMEntry_HWABOVE, eCheckEEPROMEntry_LWEQUAL}) {
            pEni->aeCheckEEPROMEntry[f.dwIdx] = eRule;
            EXPECT_EQ(EC_E_NOERROR, Check()) << "entry " << f.dwIdx << " rule " << eRule;
            *f.pdwBus += 1; /* above: still not equal */
            EXPECT_EQ((eRule == eCheckEEPROMEntry_ANY) ? EC_E_NOERROR : EC_E_BUSCONFIG_MISMATCH, Check())
                << "entry " << f.dwIdx << " rule " << eRule;
            *f.pdwBus -= 1;
        }
        // Back to ANY, so that the next field is tested with no other rule in force.
        pEni->aeCheckEEPROMEntry[f.dwIdx] = eCheckEEPROMEntry_ANY;
    }
}

TEST_F(EepromCheck, AnAliasPassesWhenItIsZeroOrTheConfiguredStationAddress)
{
    struct Case
    {
        EC_T_CHECKEEPROMENTRY eRule;
        EC_T_WORD             wAlias;
        bool                  bFits;
    };
    // Has to be neither zero nor the configured address, since both of these pass. The sum is cut
    // to 16 bits, so a configured address of 0xFFF9 would give zero and spoil the cases that
    // expect a mismatch.
    const EC_T_WORD wOther  = (EC_T_WORD)(pEni->wPhysAddr + 7);
    // Zero passes under EQUAL although it differs from the configured address. The last row shows
    // that ABOVE brings no ordering for the alias: an address 7 higher is still refused.
    const Case      aCases[] = {{eCheckEEPROMEntry_ANY, wOther, true},
                                {eCheckEEPROMEntry_EQUAL, 0, true},
                                {eCheckEEPROMEntry_EQUAL, pEni->wPhysAddr, true},
                                {eCheckEEPROMEntry_EQUAL, wOther, false},
                                {eCheckEEPROMEntry_ABOVE, wOther, false}};
    for (const Case& c : aCases) {
        pEni->aeCheckEEPROMEntry[ECBT_EEP_IDX_ALIAS] = c.eRule;
        pBus->m_wStationAliasAddress                 = c.wAlias;
        EXPECT_EQ(c.bFits ? EC_E_NOERROR : EC_E_BUSCONFIG_MISMATCH, Check()) << "rule " << c.eRule << " alias " << c.wAlias;
    }
}

TEST_F(EepromCheck, ComparesWithTheLinkedConfiguredSlaveUnlessAnotherIsGiven)
{
    CEcBusTopology& t = *r.pTopo;
    EXPECT_EQ(EC_E_INVALIDPARM, t.CheckEEPromContent(nullptr, pCfg));

    // Appended but not paired, so there is no configured slave to fall back to. That is reported
    // as a mismatch, unlike a null bus slave, which is an invalid parameter.
    CEcBusSlave* pUnlinked = r.AppendBusSlave(0x1002);
    EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, t.CheckEEPromContent(pUnlinked));

    /* another configured slave with another product code */
    CEcSlave* pOther = nullptr;
    // Starts at 1 because the fixture already uses entry 0, and stops at the first slave whose
    // product code differs. Without such a slave the comparison below could not fail, hence the
    // assertion after the loop.
    for (EC_T_DWORD i = 1; (i < r.pMaster->m_nCfgSlaveCount) && (pOther == nullptr); i++) {
        if (r.Cfg(i)->m_pEniSlave->dwProductCode != pEni->dwProductCode) {
            pOther = r.Cfg(i);
        }
    }
    ASSERT_NE(nullptr, pOther);
    pOther->m_pEniSlave->aeCheckEEPROMEntry[ECBT_EEP_IDX_PRODUCTCODE] = eCheckEEPROMEntry_EQUAL;
    EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, t.CheckEEPromContent(pBus, pOther));
    // The slave given in the call before held for that call alone; the link to pCfg is unchanged
    // and still fits.
    EXPECT_EQ(EC_E_NOERROR, t.CheckEEPromContent(pBus));
}

TEST_F(EepromCheck, AnIoctlRuleHoldsForEverySlaveWhateverTheConfigurationSays)
{
    CEcBusTopology& t = *r.pTopo;
    /* the configuration compares vendor ids; the io-control switches that off */
    pEni->aeCheckEEPROMEntry[ECBT_EEP_IDX_VENDORID] = eCheckEEPROMEntry_EQUAL;
    pBus->m_dwVendorId                              = pEni->dwVendorId + 1;
    EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, Check());
    EXPECT_EQ(EC_E_NOERROR, Verify(eEEP_VendorId, 0));
    EXPECT_EQ(EC_E_NOERROR, Check());
    // Each slave's own rule is set to EQUAL first, so an answer of ANY can only come from the
    // io-control.
    for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
        r.Cfg(i)->m_pEniSlave->aeCheckEEPROMEntry[ECBT_EEP_IDX_VENDORID] = eCheckEEPROMEntry_EQUAL;
        EXPECT_EQ(eCheckEEPROMEntry_ANY, t.CheckEEPromContentEntryCriterion(r.Cfg(i), ECBT_EEP_IDX_VENDORID)) << i;
    }

    /* the configuration accepts a newer revision; the io-control asks for the same one */
    pEni->aeCheckEEPROMEntry[ECBT_EEP_IDX_REVISION] = eCheckEEPROMEntry_ABOVE;
    pBus->m_dwRevisionNumber                        = pEni->dwRevisionNumber + 1;
    EXPECT_EQ(EC_E_NOERROR, Check());
    // Cleared beforehand, so that finding it set afterwards proves that the io-control for
    // comparing also switches reading on.
    t.m_abReadEEPROMEntry[ECBT_EEP_IDX_REVISION] = EC_FALSE;
    EXPECT_EQ(EC_E_NOERROR, Verify(eEEP_RevisionNumber, 1));
    EXPECT_TRUE(t.m_abReadEEPROMEntry[ECBT_EEP_IDX_REVISION]); /* compared, so read */
    EXPECT_EQ(eCheckEEPROMEntry_EQUAL, t.CheckEEPromContentEntryCriterion(pCfg, ECBT_EEP_IDX_REVISION));
    EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, Check());

    /* without an io-control the configuration's rule holds; none for a slave without configuration */
    EXPECT_EQ(eCheckEEPROMEntry_ANY, t.CheckEEPromContentEntryCriterion(pCfg, ECBT_EEP_IDX_SERIAL));
    pEni->aeCheckEEPROMEntry[ECBT_EEP_IDX_SERIAL] = eCheckEEPROMEntry_EQUAL;
    EXPECT_EQ(eCheckEEPROMEntry_EQUAL, t.CheckEEPromContentEntryCriterion(pCfg, ECBT_EEP_IDX_SERIAL));
    EXPECT_EQ(eCheckEEPROMEntry_ANY, t.CheckEEPromContentEntryCriterion(nullptr, ECBT_EEP_IDX_SERIAL));
}

TEST(EepromSettings, ReadingIsSwitchedOnPerEntryAndNeverOff)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    struct Case
    {
        EC_T_eEEPENTRY eEntry;
        EC_T_DWORD     dwIdx;
    };
    // The indices are written as plain numbers, which pins each entry's position in
    // m_abReadEEPROMEntry. Changing the order of the index constants makes this test fail.
    const Case aCases[] = {{eEEP_VendorId, 0},   {eEEP_ProductCode, 1}, {eEEP_RevisionNumber, 2}, {eEEP_SerialNumber, 3},
                           {eEEP_AliasAddress, 4}, {eEEP_BootRcvMbx, 5},  {eEEP_BootSndMbx, 6},      {eEEP_StdRcvMbx, 7},
                           {eEEP_StdSndMbx, 8},   {eEEP_MbxProtocol, 9}};
    for (const Case& c : aCases) {
        for (EC_T_DWORD i = 0; i < ECBT_EEP_NUM_ENTRIES; i++) {
            t.m_abReadEEPROMEntry[i] = EC_FALSE;
        }
        // The value is 0 and the entry is switched on all the same: for reading, the call alone
        // counts. The second call with the same descriptor shows that repeating it does not toggle
        // the flag.
        EC_T_SCANBUS_PROP_DESC oProp = {c.eEntry, 0};
        EXPECT_EQ(EC_E_NOERROR, t.SetReadEEPROMEntryByIoctl(&oProp)) << c.eEntry;
        for (EC_T_DWORD i = 0; i < ECBT_EEP_NUM_ENTRIES; i++) {
            EXPECT_EQ(i == c.dwIdx, t.m_abReadEEPROMEntry[i] != EC_FALSE) << c.eEntry << " index " << i;
        }
        EXPECT_EQ(EC_E_NOERROR, t.SetReadEEPROMEntryByIoctl(&oProp));
        EXPECT_TRUE(t.m_abReadEEPROMEntry[c.dwIdx]);
    }
    // Values that name no entry, below, between and above the known ones, are refused with an
    // error.
    for (EC_T_DWORD dwValue : {0u, 6u, 9u, 16u, 30u}) {
        EC_T_SCANBUS_PROP_DESC oProp = {(EC_T_eEEPENTRY)dwValue, 1};
        EXPECT_EQ(EC_E_ERROR, t.SetReadEEPROMEntryByIoctl(&oProp)) << dwValue;
    }
}

TEST(EepromSettings, OnlyIdentityEntriesTakeACheckRule)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    /* a mailbox entry to compare: read from now on, but it has no rule */
    EC_T_SCANBUS_PROP_DESC oMbx = {eEEP_StdRcvMbx, 1};
    // The call fails and still has an effect: the read flag is set although the entry can take no
    // rule. A caller must not take the error to mean that nothing changed.
    EXPECT_EQ(EC_E_ERROR, t.SetCheckEEPROMEntryByIoctl(&oMbx));
    EXPECT_TRUE(t.m_abReadEEPROMEntry[ECBT_EEP_IDX_STDRCVMBX]);

    EC_T_SCANBUS_PROP_DESC oMbxOff = {eEEP_BootSndMbx, 0};
    EC_T_SCANBUS_PROP_DESC oNone   = {(EC_T_eEEPENTRY)6, 1};
    // With a value of 0 nothing is to be compared, so this refused call leaves the read flag
    // alone, unlike the one above.
    EXPECT_EQ(EC_E_ERROR, t.SetCheckEEPROMEntryByIoctl(&oMbxOff));
    EXPECT_EQ(EC_E_ERROR, t.SetCheckEEPROMEntryByIoctl(&oNone));
    EXPECT_FALSE(t.m_abReadEEPROMEntry[ECBT_EEP_IDX_BOOTSNDMBX]);
    // None of the three refused calls may leave a mark here, because a set flag would make the
    // io-control's rule override the configuration's.
    for (EC_T_DWORD i = 0; i < ECBT_EEP_NUM_CHECK_ENTRIES; i++) {
        EXPECT_FALSE(t.m_abCheckEEPROMSetByIoctl[i]) << i;
    }

    /* the alias is an identity entry: set to compare and read */
    EC_T_SCANBUS_PROP_DESC oAlias = {eEEP_AliasAddress, 1};
    EXPECT_EQ(EC_E_NOERROR, t.SetCheckEEPROMEntryByIoctl(&oAlias));
    EXPECT_TRUE(t.m_abCheckEEPROMSetByIoctl[ECBT_EEP_IDX_ALIAS]);
    EXPECT_EQ(eCheckEEPROMEntry_EQUAL, t.m_aeCheckEEPROMEntry[ECBT_EEP_IDX_ALIAS]);
    EXPECT_TRUE(t.m_abReadEEPROMEntry[ECBT_EEP_IDX_ALIAS]);
}
