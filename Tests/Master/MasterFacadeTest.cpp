/*
 * The master's facade for hot connect, the object dictionary, the EEPROM
 * accessor and the master sync units: what it keeps itself, what it refuses,
 * and the sync-unit copy bounded by the caller's room.
 */
#include "MasterRig.h"

#include "EcError.h"
#include "EcSdoServ.h"

namespace {

// Fixture for a master that is constructed and initialised from a configuration alone; each test
// calls its methods directly and runs no cycles. The tests also reach into the configuration
// behind the master, so a change to oCfg after the constructor is seen by oMaster wherever it
// reads through the pointers it was given.
class MasterFacade : public ::testing::Test
{
protected:
    MasterFacade() : oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0)
    {
        // A failure here is only recorded, as a constructor cannot use the ASSERT macros; the test
        // body still runs afterwards.
        EXPECT_EQ(EC_E_NOERROR, oMaster.InitInstance(nullptr, &oCfg.oCfg));
    }

    // Must stay declared before oMaster: members are built in this order and destroyed in reverse,
    // so the configuration outlives the master that points into it.
    MasterConfig oCfg;
    CZentrel     oMaster;
};

/* wCount (up to two) master sync units lent to the ENI master record in place of its own */
class LentSyncUnits
{
public:
    // wCount must not exceed 2, the size of m_apUnit. The member initialisers have already run, so
    // m_apUnit points at the two units before the body fills them and hands the array over. The
    // record then points into this object.
    LentSyncUnits(EC_T_ENI_MASTER& oMaster, EC_T_WORD wCount) : m_oMaster(oMaster)
    {
        m_wSavedNum        = oMaster.wNumMasterSyncUnitInfos;
        m_apSaved          = oMaster.apMasterSyncUnitInfos;
        m_aoUnit[0].wMsuId = 1;
        m_aoUnit[0].dwBitSizeIn = 16;
        m_aoUnit[1].wMsuId = 7;
        m_aoUnit[1].dwBitSizeOut = 8;
        oMaster.wNumMasterSyncUnitInfos = wCount;
        oMaster.apMasterSyncUnitInfos   = m_apUnit;
    }
    // Puts back the saved count and array, so the ENI record is not left pointing into a destroyed
    // object.
    ~LentSyncUnits()
    {
        m_oMaster.wNumMasterSyncUnitInfos = m_wSavedNum;
        m_oMaster.apMasterSyncUnitInfos   = m_apSaved;
    }

private:
    EC_T_ENI_MASTER& m_oMaster;
    EC_T_MSU_INFO    m_aoUnit[2]  = {};
    EC_T_MSU_INFO*   m_apUnit[2]  = {&m_aoUnit[0], &m_aoUnit[1]};
    EC_T_WORD        m_wSavedNum  = 0;
    EC_T_MSU_INFO**  m_apSaved    = nullptr;
};

} // namespace

TEST_F(MasterFacade, MasterSyncUnitsFitTheCallersRoom)
{
    EC_T_MSU_INFO aoOut[3] = {};
    {
        // The inner scope ends this loan before the next one starts, so oUnits saves the record's
        // own values.
        LentSyncUnits oNone(oCfg.oCfg.m_oEniMaster, 0);
        EXPECT_EQ(EC_E_NOTFOUND, oMaster.GetMasterSyncUnitInfo(0xFFFF, aoOut, 3));
    }
    LentSyncUnits oUnits(oCfg.oCfg.m_oEniMaster, 2);
    // The id 0xFFFF asks for all units. With two lent and room for three, the third record keeps
    // its zero from the initialiser.
    EXPECT_EQ(EC_E_NOERROR, oMaster.GetMasterSyncUnitInfo(0xFFFF, aoOut, 3));
    EXPECT_EQ(1u, EC_T_WORD(aoOut[0].wMsuId));
    EXPECT_EQ(16u, EC_T_DWORD(aoOut[0].dwBitSizeIn));
    EXPECT_EQ(7u, EC_T_WORD(aoOut[1].wMsuId));
    EXPECT_EQ(0u, EC_T_WORD(aoOut[2].wMsuId));

    /* room for one record: all units do not fit, nothing is written */
    EC_T_MSU_INFO aoOne[2] = {};
    // A marker behind the single record offered, to show a write past the caller's room.
    aoOne[1].wMsuId        = 0xBEEF;
    EXPECT_EQ(EC_E_INVALIDSIZE, oMaster.GetMasterSyncUnitInfo(0xFFFF, aoOne, 1));
    EXPECT_EQ(0u, EC_T_WORD(aoOne[0].wMsuId));
    EXPECT_EQ(0xBEEFu, EC_T_WORD(aoOne[1].wMsuId));

    // A single unit is found by its id and goes to the first record, although it is second in the
    // array. Id 2 below matches neither 1 nor 7, so the number of units plays no part.
    EXPECT_EQ(EC_E_NOERROR, oMaster.GetMasterSyncUnitInfo(7, aoOne, 1));
    EXPECT_EQ(7u, EC_T_WORD(aoOne[0].wMsuId));
    EXPECT_EQ(8u, EC_T_DWORD(aoOne[0].dwBitSizeOut));
    EXPECT_EQ(0xBEEFu, EC_T_WORD(aoOne[1].wMsuId));
    EXPECT_EQ(EC_E_NOTFOUND, oMaster.GetMasterSyncUnitInfo(2, aoOne, 1));
}

TEST_F(MasterFacade, HotConnectModeTimeoutsAndRunRequests)
{
    // The accepted modes come first and the refused ones last, because the check after the loop
    // expects the last accepted mode to be still set. The border-close flag is accepted only
    // together with a mode.
    const struct
    {
        EC_T_DWORD dwMode;
        EC_T_DWORD dwResult;
    } aModes[] = {{echm_manual, EC_E_NOERROR},           {echm_automatic, EC_E_NOERROR},
                  {echm_fullmanual, EC_E_NOERROR},       {echm_manual | echm_borderclose, EC_E_NOERROR},
                  {3, EC_E_INVALIDPARM},                 {echm_borderclose, EC_E_INVALIDPARM},
                  {echm_unknown, EC_E_INVALIDPARM}};
    for (const auto& c : aModes) {
        EXPECT_EQ(c.dwResult, oMaster.SetHCMode((EC_T_EHOTCONNECTMODE)c.dwMode)) << c.dwMode;
    }
    EXPECT_EQ((EC_T_EHOTCONNECTMODE)(echm_manual | echm_borderclose), oMaster.GetHCMode()) << "refused modes leave it";
    // The run requests below depend on this mode: manual continue is refused in it, and a topology
    // change starts in the automatic state.
    EXPECT_EQ(EC_E_NOERROR, oMaster.SetHCMode(echm_automatic));

    EC_T_DWORD dwBefore = oMaster.m_FeatureField.dwHCDetectionTimeout;
    EXPECT_EQ(EC_E_INVALIDPARM, oMaster.HCConfigureTimeouts(nullptr));
    EXPECT_EQ(dwBefore, oMaster.m_FeatureField.dwHCDetectionTimeout);
    EC_T_HC_CONFIGURETIMEOUTS_DESC oDesc = {1234, 99, {0, 0}};
    EXPECT_EQ(EC_E_NOERROR, oMaster.HCConfigureTimeouts(&oDesc));
    EXPECT_EQ(1234u, oMaster.m_FeatureField.dwHCDetectionTimeout);

    /* a run is held from its start to its release; a second start while it is held changes nothing */
    EXPECT_EQ(EC_E_NOTREADY, oMaster.WaitForHCStateMachine());
    // Nothing has been started yet, so there is no run to wait for or to release.
    EXPECT_EQ(EC_E_NOTREADY, oMaster.ReleaseHCStateMachine(0));
    EXPECT_EQ(EC_E_INVALIDSTATE, oMaster.StartHCManualContinue()) << "automatic mode";
    EXPECT_EQ(EC_E_NOERROR, oMaster.StartHCTopologyChange());
    EXPECT_EQ(EC_E_NOERROR, oMaster.StartHCTopologyChange());
    EXPECT_EQ(EC_E_BUSY, oMaster.WaitForHCStateMachine()) << "not taken up yet";
    EXPECT_EQ(echcsm_TopoChangeAutomatic, oMaster.m_oHotConnect.m_pCurrentHCReq->eState);
    oMaster.ReleaseHCStateMachine(0);
    EXPECT_EQ(nullptr, oMaster.m_oHotConnect.m_pRequest) << "a released request no longer waits";
    // Both request slots are checked, so the repeated start must not have left one occupied.
    EXPECT_FALSE(oMaster.m_oHotConnect.m_oRequest[0].bUsed);
    EXPECT_FALSE(oMaster.m_oHotConnect.m_oRequest[1].bUsed);
}

TEST(HotConnectTexts, StatesAreNamedAndUnnamedOnesWriteTheirValue)
{
    // Values past the last named state are written as lower-case hex without padding: 24 still has
    // a name, 25 gives 0x19.
    EC_T_CHAR aszBuf[2][EC_HC_STATE_TEXT_LEN];
    const struct
    {
        EC_T_DWORD  dwState;
        const char* szText;
    } aHc[] = {{0, "echcsm_unknown"}, {4, "echcsm_BusScan"}, {24, "echcsm_stuck"}, {25, "0x19"}, {0xFFFFFFFF, "0xffffffff"}},
      aPortOp[] = {{1, "echcsmpo_idle"}, {17, "echcsmpo_reqto_wait"}, {18, "0x12"}, {0xFFFFFFFF, "0xffffffff"}};
    for (const auto& c : aHc) {
        EXPECT_STREQ(c.szText, CEcHotConnect::EHCSTATESText((ECHCSM_T_ESTATEMACHINE)c.dwState, aszBuf[0]));
    }
    for (const auto& c : aPortOp) {
        EXPECT_STREQ(c.szText, CEcHotConnect::EHCPOSTATESText((ECHCSM_T_EPORTOPERATION)c.dwState, aszBuf[1]));
    }
}

TEST_F(MasterFacade, SlaveResetNeedsThreeAcyclicFramesPerCycle)
{
    // One below the required three, so the call is refused and the configured number appears in
    // the log message.
    oMaster.m_dwMaxAcycFramesPerCycle = 2;
    EXPECT_EQ(EC_E_NOTSUPPORTED, oMaster.PrepareSlaveReset(EC_TRUE, 1001, 1000));
    EXPECT_TRUE(oCfg.Logged("needs at least 3 consecutively sent acyclic frames, only 2 configured!"));
}

TEST_F(MasterFacade, DcBusyGoesToTheStateSummary)
{
    /* without a dictionary nothing happens */
    CZentrel oBare(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
    // InitInstance was not called on this master, so it has no SDO service; the two calls below
    // must return without using it.
    ASSERT_EQ(nullptr, oBare.m_pSDOService);
    oBare.SDOEntrySet_SetDCBusy(EC_TRUE);
    oBare.SDOSetSlaveError(0, 0x12, 0x11);

    oMaster.SDOEntrySet_SetDCBusy(EC_TRUE);
    // Only the DC bit is compared, so other bits in the summary do not affect the result.
    EXPECT_EQ(EC_MASTER_SUMMARY_DC_BUSY, oMaster.m_pSDOService->m_dwMasterStateSummary & EC_MASTER_SUMMARY_DC_BUSY);
    oMaster.SDOEntrySet_SetDCBusy(EC_FALSE);
    EXPECT_EQ(0u, oMaster.m_pSDOService->m_dwMasterStateSummary & EC_MASTER_SUMMARY_DC_BUSY);
}
