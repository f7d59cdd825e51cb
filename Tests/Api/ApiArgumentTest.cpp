/*
 * The master-level functions through the API header, in tables: a valid
 * call on an instance without a link, configured from the embedded ENI,
 * instance 12, an instance that was never created, and NULL pointers, each
 * with its status (or the neutral value of its result type); then the
 * behaviour of single functions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ApiArgumentFixture.h"
#include "EcIoctlCodes.h"
#include "EcText.h"

namespace
{

// The rows for this code expect EC_E_NOTSUPPORTED on instance 0, while instances 12 and 3 are
// refused by the lookup, before the code matters.
const EC_T_DWORD C_dwNoSuchIoctl = 0x00FFFFF0; /* an io-control code without a case */

} // namespace

// CheckFrame runs a row on instance 0, then 12, then 3, before it goes on to the next row. What a
// row changes on instance 0 is therefore still in place for the rows below it, and a new row must
// be put where that state suits it.
TEST_F(ApiArgumentTest, MasterLevelFunctionsOfTheApplication)
{
    // These records only give the calls somewhere to write. The tables compare statuses and never
    // read them, so they stay uninitialised. The lambdas hold them by reference, which works
    // because CheckFrame and CheckNull finish inside this function.
    EC_T_REGISTERRESULTS oReg;
    EC_T_IOCTLPARMS      oIoParms = {nullptr, 0, nullptr, 0, nullptr};
    ETHERNET_ADDRESS     oMac;
    EC_T_CFG_SLAVE_INFO  oCfgInfo;
    EC_T_USER_JOB_PARMS  oJobParms;
    // Short names to keep the tables readable: B is the answer for an id beyond the table (12), E
    // the answer for an id within the table that has no instance (3).
    const EC_T_DWORD     B = EC_E_INVALIDPARM;
    const EC_T_DWORD     E = EC_E_INVALIDSTATE;
    /* a state other than the failed lookup's 0, so that the valid row shows the master's own */
    CQuorInterface* pIf = nullptr;
    // The lookup without a lock leaves nothing to release, unlike GetMasterInterface, which needs
    // its ReleaseMasterInterface.
    ASSERT_EQ(CZentrelInterfaceProvider::GetMasterInterfaceNoLock(0, &pIf), EC_E_NOERROR);
    // The state is written straight into the master, because without a link no state change would
    // bring it to SAFEOP. The ztGetMasterState row has to stay ahead of the ztSetMasterState row,
    // which requests INIT.
    pIf->m_oVelEcatDesc.poMaster->m_wCurMasterDeviceState = (EC_T_WORD)eEcatState_SAFEOP;
    CheckFrame({
        {"ztGetMasterState", [](EC_T_DWORD i) { return (EC_T_DWORD)ztGetMasterState(i); }, eEcatState_SAFEOP, 0, 0},
        {"ztSetMasterState", [](EC_T_DWORD i) { return ztSetMasterState(i, 0, eEcatState_INIT); }, EC_E_NOERROR, B, E},
        {"ztExecJob", [&](EC_T_DWORD i) { return ztExecJob(i, eUsrJob_SendAcycFrames, &oJobParms); }, EC_E_NOERROR, B,
         E},
        {"ztIoControl", [&](EC_T_DWORD i) { return ztIoControl(i, C_dwNoSuchIoctl, &oIoParms); }, EC_E_NOTSUPPORTED, B,
         E},
        {"ztRegisterClient",
         [&](EC_T_DWORD i) {
             // A lambda without captures converts to the plain callback pointer. It ignores its
             // arguments, so the context may be NULL. The client is not unregistered here and is
             // still there when TearDown removes the instance.
             return ztRegisterClient(
                 i, [](EC_T_DWORD, EC_T_NOTIFYPARMS*) { return (EC_T_DWORD)0; }, nullptr, &oReg);
         },
         EC_E_NOERROR, B, E},
        {"ztGetSrcMacAddress", [&](EC_T_DWORD i) { return ztGetSrcMacAddress(i, &oMac); }, EC_E_NOERROR, B, E},
        {"ztGetProcessImageInputPtr", [](EC_T_DWORD i) { return PtrResult(ztGetProcessImageInputPtr(i)); }, C_dwAnyPtr,
         0, 0},
        {"ztGetProcessImageOutputPtr", [](EC_T_DWORD i) { return PtrResult(ztGetProcessImageOutputPtr(i)); },
         C_dwAnyPtr, 0, 0},
        {"ztGetNumConfiguredSlaves", [](EC_T_DWORD i) { return ztGetNumConfiguredSlaves(i); }, 8, 0, 0},
        {"ztGetCfgSlaveInfo", [&](EC_T_DWORD i) { return ztGetCfgSlaveInfo(i, EC_TRUE, 1001, &oCfgInfo); },
         EC_E_NOERROR, B, E},
    });
    // The last column tells which check comes first. With EC_FALSE the instance is looked up
    // first, so ztGetSrcMacAddress(3, NULL) gives EC_E_INVALIDSTATE. With EC_TRUE the pointer is
    // checked first, so ztGetCfgSlaveInfo with NULL gives EC_E_INVALIDPARM for instance 3 too.
    CheckNull({
        {"ztGetSrcMacAddress", [](EC_T_DWORD i) { return ztGetSrcMacAddress(i, nullptr); }, EC_FALSE},
        {"ztGetCfgSlaveInfo", [](EC_T_DWORD i) { return ztGetCfgSlaveInfo(i, EC_TRUE, 1001, nullptr); }, EC_TRUE},
    });
}

// SetUp has already configured instance 0, so the first apply below is itself a repeated one. An
// apply with nothing pending must succeed and leave the slaves and the jobs as they were.
TEST_F(ApiArgumentTest, ASecondApplyFindsNothingLeftToApply)
{
    /* after a configuration, and after a load with its apply: the factory is gone, the configuration stands */
    EXPECT_EQ(Api([] { return ztConfigApply(0); }), EC_E_NOERROR);
    // A load on its own only prepares a configuration; the next apply takes it over, and the one
    // after that again finds nothing pending.
    EXPECT_EQ(Api([] {
                  return ztConfigLoad(0, eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data,
                                      (EC_T_DWORD)MasterENI_xml_data_size);
              }),
              EC_E_NOERROR);
    EXPECT_EQ(Api([] { return ztConfigApply(0); }), EC_E_NOERROR);
    EXPECT_EQ(Api([] { return ztConfigApply(0); }), EC_E_NOERROR);
    // The embedded ENI has 8 slaves. A repeated apply that dropped or doubled the configuration
    // would change this count.
    EXPECT_EQ(Api([] { return ztGetNumConfiguredSlaves(0); }), 8u);
    EXPECT_EQ(Api([] { return ztExecJob(0, eUsrJob_MasterTimerMinimal, nullptr); }), EC_E_NOERROR) << "jobs open";
}

TEST_F(ApiArgumentTest, MasterInfoCountsTheMastersMailboxSlavesWithoutAScan)
{
    /* no link, so no scan has told the object dictionary anything */
    EC_T_MASTER_INFO oInfo;
    // Zeroed first, so that a field the call does not fill reads as 0 and fails the comparisons
    // below instead of showing leftover stack content.
    memset(&oInfo, 0, sizeof(oInfo));
    ASSERT_EQ(Api([&] { return ztGetMasterInfo(0, &oInfo); }), EC_E_NOERROR);
    // The same number that ztGetVersion reports in FixedAnswersLookAtNoInstance; the two have to
    // be changed together.
    EXPECT_EQ(oInfo.dwMasterVersion, 0x0300010Cu);
    EXPECT_EQ(oInfo.BusDiagnosisInfo.dwNumCfgSlaves, 8u);
    EXPECT_EQ(oInfo.BusDiagnosisInfo.dwNumMbxSlaves, 2u) << "the EL4132 and the PEL have a mailbox";
}

// The calls go to instance 3, which does not exist, so the status shows how far a call got:
// EC_E_INVALIDPARM means the type or data was refused first, EC_E_INVALIDSTATE means the arguments
// passed and the lookup failed.
TEST_F(ApiArgumentTest, ConfigurationTypesAreCheckedBeforeTheInstance)
{
    // Four zero bytes are no ENI, but that does not matter: with an absent instance no call gets
    // as far as reading them. Only the pointer and the length count here.
    EC_T_BYTE abyData[4] = {0};
    struct {
        EC_T_CNF_TYPE eType;
        EC_T_BYTE*    pbyData;
        EC_T_DWORD    dwLen;
        EC_T_DWORD    dwAbsent; /* instance 3 does not exist */
    } aCases[] = {
        {(EC_T_CNF_TYPE)0, abyData, 4, EC_E_INVALIDPARM},
        {(EC_T_CNF_TYPE)9, abyData, 4, EC_E_INVALIDPARM},
        {eCnfType_Data, nullptr, 4, EC_E_INVALIDPARM},
        {eCnfType_Data, abyData, 0, EC_E_INVALIDPARM},
        {eCnfType_Filename, nullptr, 4, EC_E_INVALIDPARM},
        {eCnfType_Datadiag, abyData, 0, EC_E_INVALIDPARM},
        {eCnfType_ConfigData, nullptr, 0, EC_E_INVALIDPARM},
        {eCnfType_GenPreopENI, nullptr, 0, EC_E_INVALIDSTATE}, /* reaches the lookup */
        {eCnfType_None, nullptr, 0, EC_E_INVALIDSTATE},
    };
    // Types 0 and 9 are refused although their data is present. For eCnfType_Data a missing
    // pointer and a zero length are each refused alone. eCnfType_GenPreopENI and eCnfType_None
    // take no data, so NULL with length 0 passes for them.
    for (const auto& c : aCases) {
        EXPECT_EQ(Api([&] { return ztConfigureMaster(C_dwAbsent, c.eType, c.pbyData, c.dwLen); }), c.dwAbsent)
            << (int)c.eType << " " << c.dwLen;
    }
    // The arguments are well formed here, so EC_E_INVALIDPARM can only come from the id 12.
    EXPECT_EQ(Api([&] { return ztConfigureMaster(C_dwBadId, eCnfType_Data, abyData, 4); }), EC_E_INVALIDPARM);
}

// The expected status is not written down as a constant. The io-control is first run directly on
// the interface, and the wrappers must then return the same status for the same input.
TEST_F(ApiArgumentTest, IoCtlPacksItsValuesAndForwardsTheStatus)
{
    /* the dispatcher zeroes the output count of every code it refuses */
    EC_T_DWORD      dwNumOut  = 77;
    // The input is a 4-byte client id. The fixture registers no client, so no registration stands
    // behind it.
    EC_T_BYTE       abyIn[4]  = {1, 2, 3, 4};
    EC_T_BYTE       abyOut[8] = {0};
    CQuorInterface* pIf       = nullptr;
    ASSERT_EQ(CZentrelInterfaceProvider::GetMasterInterfaceNoLock(0, &pIf), EC_E_NOERROR);
    EC_T_DWORD       dwNumDirect = 77;
    // The same buffers and sizes, in the same order, as the loose arguments of ecatIoCtl below, so
    // that both paths hand the dispatcher equal parameters.
    EC_T_IOCTLPARMS  oDirect     = {abyIn, 4, abyOut, 8, &dwNumDirect};
    const EC_T_DWORD dwDirect    = Api([&] { return pIf->IoControl(EC_IOCTL_UNREGISTERCLIENT, &oDirect); });
    // ecatIoCtl takes no instance id and works on instance 0, which is why it can be compared with
    // the direct call on that interface.
    EXPECT_EQ(Api([&] { return ecatIoCtl(EC_IOCTL_UNREGISTERCLIENT, abyIn, 4, abyOut, 8, &dwNumOut); }), dwDirect);
    // Both counts start at 77. If the wrapper did not pass the pointer on, its count would stay 77
    // while the direct one was zeroed.
    EXPECT_EQ(dwNumOut, dwNumDirect);
    /* without an output count the io-control still runs */
    EXPECT_EQ(Api([&] { return ztIoCtl(0, EC_IOCTL_UNREGISTERCLIENT, abyIn, 4, abyOut, 8, nullptr); }), dwDirect);
    // The id is judged before the io-control runs, so the refusals need neither an output buffer
    // nor a count.
    EXPECT_EQ(Api([&] { return ztIoCtl(C_dwBadId, EC_IOCTL_UNREGISTERCLIENT, abyIn, 4, nullptr, 0, nullptr); }),
              EC_E_INVALIDPARM);
    EXPECT_EQ(Api([&] { return ztIoCtl(C_dwAbsent, EC_IOCTL_UNREGISTERCLIENT, abyIn, 4, nullptr, 0, nullptr); }),
              EC_E_INVALIDSTATE);
    /* unregistration is io-control 3 with the 4-byte client id */
    EXPECT_EQ(Api([] { return ecatUnregisterClient(5); }), dwDirect);
}

// A plain TEST without the fixture: the text and conversion functions need no instance and no API
// task, and are called directly.
TEST(ApiTexts, StatesTextsAndConversions)
{
    // The last two values, 5 and 0x7FFFFFFE, are no states. They must give a fixed text, not a
    // NULL pointer or a read beyond a table.
    const struct {
        EC_T_STATE  eState;
        const char* szText;
    } aStates[] = {{eEcatState_UNKNOWN, "UNKNOWN"},  {eEcatState_INIT, "INIT"},
                   {eEcatState_PREOP, "PREOP"},      {eEcatState_BOOTSTRAP, "BOOTSTRAP"},
                   {eEcatState_SAFEOP, "SAFEOP"},    {eEcatState_OP, "OP"},
                   {(EC_T_STATE)5, "STATE INVALID"}, {(EC_T_STATE)0x7FFFFFFE, "STATE INVALID"}};
    for (const auto& s : aStates) {
        EXPECT_STREQ(ecatStateToStr(s.eState), s.szText) << (int)s.eState;
    }
    EXPECT_STREQ(ecatGetText(EC_E_NOTSUPPORTED), "ERROR: Feature not supported");
    EXPECT_STREQ(ecatGetText(EC_E_INVALIDPARM), "ERROR: Invalid parameter");
    EXPECT_STREQ(ecatGetNotifyText(EC_NOTIFY_STATECHANGED), "EC_NOTIFY_STATECHANGED");
    /* the protocols' own codes, so that a conversion that forwards to the wrong table or loses a value shows */
    const struct {
        // One error code goes through four conversions. A code without an entry of its own gives
        // ADS 0x1, FoE 0x8000, SoE 0x2001 and CoE 0x08000000. So 0x98110061 differs only in FoE
        // (0x8001) and 0x98110041 only in CoE (0x05040000). EC_E_NOERROR is special for ADS alone,
        // where it gives 0.
        EC_T_DWORD dwCode;
        EC_T_DWORD dwAds, dwFoe, dwSoe, dwCoe;
    } aCodes[] = {
        {EC_E_NOERROR, 0, 0x8000, 0x2001, 0x08000000},
        {0x98110162, 0x1, 0x8000, 0x2001, 0x08000000},
        {0x98130010, 0x5, 0x8000, 0x2001, 0x08000000},
        {0x9811013E, 0x700, 0x8000, 0x2001, 0x08000000},
        {0x98110161, 0x723, 0x8000, 0x2001, 0x08000000},
        {0x9811016D, 0x1, 0x8000, 0x2001, 0x08000000},
        {0x98110061, 0x1, 0x8001, 0x2001, 0x08000000},
        {0x9811006F, 0x1, 0x800F, 0x2001, 0x08000000},
        {0x98130002, 0x1, 0x8011, 0x2001, 0x08000000},
        {0x98110079, 0x1, 0x8000, 0x1001, 0x08000000},
        {0x98110093, 0x1, 0x8000, 0x7001, 0x08000000},
        {0x9811010D, 0x1, 0x8000, 0x800C, 0x08000000},
        {0x98110105, 0x1, 0x8000, 0x2001, 0x08000000},
        {0x98110041, 0x1, 0x8000, 0x2001, 0x05040000},
        {0x9811005E, 0x1, 0x8000, 0x2001, 0x06090033},
        {0x98130007, 0x1, 0x8000, 0x2001, 0x06010006},
        {0x9811005D, 0x1, 0x8000, 0x2001, 0x08000000},
    };
    // The failure message prints the code in hex, so that it can be found in the table above.
    for (const auto& c : aCodes) {
        EXPECT_EQ(ecatConvertEcErrorToAdsError(c.dwCode), c.dwAds) << std::hex << c.dwCode;
        EXPECT_EQ(ecatConvertEcErrorToFoeError(c.dwCode), c.dwFoe) << std::hex << c.dwCode;
        EXPECT_EQ((EC_T_DWORD)ecatConvertEcErrorToSoeError(c.dwCode), c.dwSoe) << std::hex << c.dwCode;
        EXPECT_EQ(ecatConvertEcErrorToCoeError(c.dwCode), c.dwCoe) << std::hex << c.dwCode;
    }
}

// The remaining master-level functions, with the same two checks as the first table. Outputs are
// shared between rows, and ztDcmGetStatus even gets the same variable three times, because only
// statuses are compared.
TEST_F(ApiArgumentTest, MasterLevelFunctions)
{
    EC_T_INIT_MASTER_PARMS oParms;
    EC_T_MASTER_INFO       oInfo;
    EC_T_BOOL              bFlag = EC_FALSE;
    EC_T_DWORD             dw    = 0;
    EC_T_INT               n     = 0;
    EC_T_INT64             ll    = 0;
    EC_T_CHAR*             szLog = nullptr;
    // All-zero settings are accepted as a valid configuration by both configure calls, so these
    // two records, being inputs, must be initialised.
    EC_T_DC_CONFIGURE      oDcConfig  = {};
    EC_T_DCM_CONFIG        oDcmConfig = {};
    EC_T_TRACE_DATA_INFO   oTrace;
    EC_T_MSU_INFO          oMsu;
    EC_T_MASTER_PROP_DESC* paProps = nullptr;
    const EC_T_DWORD       B       = EC_E_INVALIDPARM;
    const EC_T_DWORD       E       = EC_E_INVALIDSTATE;
    // The exclude, include, previous-port and junction rows run on the configuration SetUp applied
    // and are refused with EC_E_INVALIDSTATE even on instance 0. They stand ahead of ztConfigLoad,
    // whose load the next row applies. The ztEthDbgMsg text holds %s and %n on purpose: used as a
    // format string it would make printf take arguments that are not there.
    CheckFrame({
        {"ztGetMasterParms", [&](EC_T_DWORD i) { return ztGetMasterParms(i, &oParms, sizeof(oParms)); }, EC_E_NOERROR,
         B, E},
        {"ztSetMasterParms", [&](EC_T_DWORD i) { return ztSetMasterParms(i, &m_oParms); }, EC_E_NOERROR, B, E},
        {"ztConfigExcludeSlave", [](EC_T_DWORD i) { return ztConfigExcludeSlave(i, 0x4711); }, EC_E_INVALIDSTATE, B, E},
        {"ztConfigIncludeSlave", [](EC_T_DWORD i) { return ztConfigIncludeSlave(i, 0x4711); }, EC_E_INVALIDSTATE, B, E},
        {"ztConfigSetPreviousPort", [](EC_T_DWORD i) { return ztConfigSetPreviousPort(i, 1002, 1001, 1); },
         EC_E_INVALIDSTATE, B, E},
        {"ztConfigAddJunctionRedundancyConnection",
         [](EC_T_DWORD i) { return ztConfigAddJunctionRedundancyConnection(i, 1001, 2, 1007, 1); }, EC_E_INVALIDSTATE,
         B, E},
        {"ztConfigExtend", [](EC_T_DWORD i) { return ztConfigExtend(i, EC_FALSE, 0); }, B, B, E},
        {"ztConfigLoad",
         [](EC_T_DWORD i) {
             return ztConfigLoad(i, eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data, (EC_T_DWORD)MasterENI_xml_data_size);
         },
         EC_E_NOERROR, B, E},
        {"ztConfigApply", [](EC_T_DWORD i) { return ztConfigApply(i); }, EC_E_NOERROR, B, E},
        {"ztScanBus", [](EC_T_DWORD i) { return ztScanBus(i, 0); }, EC_E_NOERROR, B, E},
        {"ztStart", [](EC_T_DWORD i) { return ztStart(i, 0); }, EC_E_NOERROR, B, E},
        {"ztStop", [](EC_T_DWORD i) { return ztStop(i, 0); }, EC_E_NOERROR, B, E},
        {"ztGetMasterInfo", [&](EC_T_DWORD i) { return ztGetMasterInfo(i, &oInfo); }, EC_E_NOERROR, B, E},
        /* a count of clients called: none without an instance */
        {"ztNotifyApp", [](EC_T_DWORD i) { return ztNotifyApp(i, 1, nullptr); }, 0, 0, 0},
        {"ztGetDiagnosisImagePtr", [](EC_T_DWORD i) { return PtrResult(ztGetDiagnosisImagePtr(i)); }, C_dwAnyPtr, 0, 0},
        {"ztDcIsEnabled", [&](EC_T_DWORD i) { return ztDcIsEnabled(i, &bFlag); }, EC_E_NOERROR, B, E},
        {"ztDcmGetBusShiftConfigured", [&](EC_T_DWORD i) { return ztDcmGetBusShiftConfigured(i, &bFlag); },
         EC_E_NOERROR, B, E},
        {"ztDcContDelayCompEnable", [](EC_T_DWORD i) { return ztDcContDelayCompEnable(i); }, EC_E_NOERROR, B, E},
        {"ztDcContDelayCompDisable", [](EC_T_DWORD i) { return ztDcContDelayCompDisable(i); }, EC_E_NOERROR, B, E},
        {"ztDcConfigure", [&](EC_T_DWORD i) { return ztDcConfigure(i, &oDcConfig); }, EC_E_NOERROR, B, E},
        {"ztDcmConfigure", [&](EC_T_DWORD i) { return ztDcmConfigure(i, &oDcmConfig, 1000); }, EC_E_NOERROR, B, E},
        {"ztDcmGetStatus", [&](EC_T_DWORD i) { return ztDcmGetStatus(i, &dw, &n, &n, &n); }, EC_E_NOERROR, B, E},
        /* outside the external-clock mode there is no external-clock status */
        {"ztDcxGetStatus", [&](EC_T_DWORD i) { return ztDcxGetStatus(i, &dw, &n, &n, &n, &ll); }, EC_E_INVALIDSTATE, B, E},
        {"ztDcmResetStatus", [](EC_T_DWORD i) { return ztDcmResetStatus(i); }, EC_E_NOERROR, B, E},
        {"ztDcmShowStatus", [](EC_T_DWORD i) { return ztDcmShowStatus(i); }, EC_E_NOERROR, B, E},
        {"ztDcmGetAdjust", [&](EC_T_DWORD i) { return ztDcmGetAdjust(i, &n); }, EC_E_NOERROR, B, E},
        {"ztDcmGetLog", [&](EC_T_DWORD i) { return ztDcmGetLog(i, &szLog); }, EC_E_NOERROR, B, E},
        {"ztEthDbgMsg", [](EC_T_DWORD i) { return ztEthDbgMsg(i, 0x88, 0xA4, "100% %s %n"); }, EC_E_NOERROR, B, E},
        {"ztLogFrameDisable", [](EC_T_DWORD i) { return ztLogFrameDisable(i); }, EC_E_NOERROR, B, E},
        {"ztGetMasterProperties", [&](EC_T_DWORD i) { return ztGetMasterProperties(i, &dw, &paProps); }, EC_E_NOERROR,
         B, E},
        {"ztTraceDataConfig", [](EC_T_DWORD i) { return ztTraceDataConfig(i, 0); }, EC_E_NOERROR, B, E},
        {"ztTraceDataGetInfo", [&](EC_T_DWORD i) { return ztTraceDataGetInfo(i, &oTrace); }, EC_E_NOERROR, B, E},
        {"ztGetMemoryUsage", [](EC_T_DWORD i) { return ztGetMemoryUsage(i, nullptr, nullptr); }, EC_E_NOERROR, B, E},
        {"ztGetMasterSyncUnitInfoNumOf", [](EC_T_DWORD i) { return ztGetMasterSyncUnitInfoNumOf(i); }, 1, 0, 0},
        {"ztGetMasterSyncUnitInfo", [&](EC_T_DWORD i) { return ztGetMasterSyncUnitInfo(i, 0, &oMsu); }, EC_E_NOERROR, B,
         E},
    });
    // The number in a name is the position of the NULL output; one pointer is NULL at a time, so a
    // check that forgets one shows. For ztDcxGetStatus the pointer check also comes before the
    // mode check: with valid pointers instance 0 answers EC_E_INVALIDSTATE, with a NULL one
    // EC_E_INVALIDPARM.
    CheckNull({
        {"ztDcIsEnabled", [](EC_T_DWORD i) { return ztDcIsEnabled(i, nullptr); }, EC_TRUE},
        {"ztDcmGetBusShiftConfigured", [](EC_T_DWORD i) { return ztDcmGetBusShiftConfigured(i, nullptr); }, EC_TRUE},
        {"ztDcConfigure", [](EC_T_DWORD i) { return ztDcConfigure(i, nullptr); }, EC_TRUE},
        {"ztDcmConfigure", [](EC_T_DWORD i) { return ztDcmConfigure(i, nullptr, 0); }, EC_TRUE},
        {"ztDcmGetStatus 1", [&](EC_T_DWORD i) { return ztDcmGetStatus(i, nullptr, &n, &n, &n); }, EC_TRUE},
        {"ztDcmGetStatus 2", [&](EC_T_DWORD i) { return ztDcmGetStatus(i, &dw, nullptr, &n, &n); }, EC_TRUE},
        {"ztDcmGetStatus 3", [&](EC_T_DWORD i) { return ztDcmGetStatus(i, &dw, &n, nullptr, &n); }, EC_TRUE},
        {"ztDcmGetStatus 4", [&](EC_T_DWORD i) { return ztDcmGetStatus(i, &dw, &n, &n, nullptr); }, EC_TRUE},
        {"ztDcxGetStatus 5", [&](EC_T_DWORD i) { return ztDcxGetStatus(i, &dw, &n, &n, &n, nullptr); }, EC_TRUE},
        {"ztDcxGetStatus 1", [&](EC_T_DWORD i) { return ztDcxGetStatus(i, nullptr, &n, &n, &n, &ll); }, EC_TRUE},
        {"ztDcmGetLog", [](EC_T_DWORD i) { return ztDcmGetLog(i, nullptr); }, EC_TRUE},
        {"ztEthDbgMsg", [](EC_T_DWORD i) { return ztEthDbgMsg(i, 0x88, 0xA4, nullptr); }, EC_TRUE},
        {"ztLogFrameEnable", [](EC_T_DWORD i) { return ztLogFrameEnable(i, nullptr, nullptr); }, EC_FALSE},
        {"ztTraceDataGetInfo", [](EC_T_DWORD i) { return ztTraceDataGetInfo(i, nullptr); }, EC_FALSE},
        {"ztGetVersion", [](EC_T_DWORD i) { return ztGetVersion(i, nullptr); }, EC_TRUE},
    });
}

// These functions give the same answer for any of the three ids. A lookup would show at once,
// since it gives EC_E_INVALIDSTATE for instance 3 and EC_E_INVALIDPARM for 12.
TEST_F(ApiArgumentTest, FixedAnswersLookAtNoInstance)
{
    // 7 is neither EC_TRUE nor EC_FALSE, so a write of either value by ztGetMasterRedState or
    // ztFastProcessAllRxFrames is noticed at the end.
    EC_T_BOOL                                                                        bFlag = 7;
    EC_T_PTS_SRV_START_PARMS                                                         oPts;
    EC_T_ADS_ADAPTER_START_PARMS                                                     oAds;
    // No column for the expected status: a row belongs here only if it answers EC_E_NOTSUPPORTED
    // for all three ids. Functions with another fixed answer are checked one by one in the loop.
    const std::vector<std::pair<const char*, std::function<EC_T_DWORD(EC_T_DWORD)>>> aRows = {
        {"ztSetMasterRedStateReq", [](EC_T_DWORD i) { return ztSetMasterRedStateReq(i, EC_TRUE); }},
        {"ztGetMasterRedState", [&](EC_T_DWORD i) { return ztGetMasterRedState(i, &bFlag); }},
        {"ztPassThroughSrvEnable", [](EC_T_DWORD i) { return ztPassThroughSrvEnable(i, 100); }},
        {"ztPassThroughSrvDisable", [](EC_T_DWORD i) { return ztPassThroughSrvDisable(i, 100); }},
        {"ztPassThroughSrvStart", [&](EC_T_DWORD i) { return ztPassThroughSrvStart(i, &oPts, 100); }},
        {"ztPassThroughSrvStop", [](EC_T_DWORD i) { return ztPassThroughSrvStop(i, 100); }},
        {"ztAdsAdapterStart", [&](EC_T_DWORD i) { return ztAdsAdapterStart(i, &oAds, 100); }},
        {"ztAdsAdapterStop", [](EC_T_DWORD i) { return ztAdsAdapterStop(i, 100); }},
        {"ztFastModeInit", [](EC_T_DWORD i) { return ztFastModeInit(i); }},
        {"ztFastSendAllCycFrames", [](EC_T_DWORD i) { return ztFastSendAllCycFrames(i); }},
        {"ztFastProcessAllRxFrames", [&](EC_T_DWORD i) { return ztFastProcessAllRxFrames(i, &bFlag); }},
    };
    for (EC_T_DWORD dwId : {(EC_T_DWORD)0, C_dwAbsent, C_dwBadId}) {
        for (const auto& r : aRows) {
            EXPECT_EQ(r.second(dwId), EC_E_NOTSUPPORTED) << r.first << " " << dwId;
        }
        EXPECT_EQ(ztPassThroughSrvGetStatus(dwId), ePtsStateNone);
        EXPECT_EQ(ztDcEnable(dwId), EC_E_NOERROR);
        EXPECT_EQ(ztDcDisable(dwId), EC_E_NOERROR);
        EXPECT_EQ(ztGetMasterRedProcessImageInputPtr(dwId), nullptr);
        EXPECT_EQ(ztGetMasterRedProcessImageOutputPtr(dwId), nullptr);
        // Declared inside the loop, so that it is 0 again for each id and a version left from the
        // previous round cannot pass.
        EC_T_DWORD dwVersion = 0;
        EXPECT_EQ(ztGetVersion(dwId, &dwVersion), EC_E_NOERROR);
        EXPECT_EQ(dwVersion, 0x0300010Cu);
    }
    EXPECT_EQ(bFlag, 7) << "outputs stay untouched";
}

namespace
{

/* the application notifications one client received (it outlives the instance, which tells it of its
 * dropped registration) */
struct AppNotices {
    // Static, to fit the callback type. The receiving object comes back in pCallerData, which is
    // the context given at registration, so one function serves several clients.
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        // Application notifications arrive with 0x80000 added to their code. Lower codes are the
        // master's own, such as the notice of a dropped registration, and would spoil the exact
        // comparison of the lists.
        if (dwCode >= 0x80000) {
            static_cast<AppNotices*>(pParms->pCallerData)->aCodes.push_back(dwCode);
        }
        return 0;
    }
    std::vector<EC_T_DWORD> aCodes;
};

} // namespace

// The range of an application code ends at 0xFFFF. That code is delivered as 0x80000 + 0xFFFF =
// 0x8FFFF; 0x10000 is one too many and reaches nobody.
TEST_F(ApiArgumentTest, ApplicationNotificationsReachEveryClientInTheirOwnRange)
{
    // Static, because TearDown removes the instance after this function has returned and the
    // clients are still called then. Local objects would be gone by that time.
    static AppNotices    oFirst;
    static AppNotices    oSecond;
    EC_T_REGISTERRESULTS oReg;
    // Static objects keep their content when the test is run again in the same process, so the
    // lists are emptied first.
    oFirst.aCodes.clear();
    oSecond.aCodes.clear();
    ASSERT_EQ(Api([&] { return ztRegisterClient(0, &AppNotices::Notify, &oFirst, &oReg); }), EC_E_NOERROR);
    ASSERT_EQ(Api([&] { return ztRegisterClient(0, &AppNotices::Notify, &oSecond, &oReg); }), EC_E_NOERROR);
    // The return value is the number of clients called, not a status, hence 2 for the two
    // registrations.
    EXPECT_EQ(Api([] { return ztNotifyApp(0, 0xFFFF, nullptr); }), 2u) << "clients called";
    EXPECT_EQ(Api([] { return ztNotifyApp(0, 0x10000, nullptr); }), 0u) << "outside the application's range";
    // Exactly one entry in each list also proves that the refused code 0x10000 was not delivered
    // in some shortened form.
    EXPECT_EQ(oFirst.aCodes, std::vector<EC_T_DWORD>{0x8FFFF});
    EXPECT_EQ(oSecond.aCodes, std::vector<EC_T_DWORD>{0x8FFFF});
}

TEST_F(ApiArgumentTest, TraceDataLogFramesAndMemoryUsage)
{
    CQuorInterface* pIf = nullptr;
    ASSERT_EQ(CZentrelInterfaceProvider::GetMasterInterfaceNoLock(0, &pIf), EC_E_NOERROR);
    // Points into the live master, so the settings can be read back after each API call. It is
    // valid only while instance 0 exists.
    EC_T_INTFEATUREFIELD_DESC* pFeatures = &pIf->m_oVelEcatDesc.poMaster->m_FeatureField;

    /* the fixed frame layout takes no trace data */
    pFeatures->eCycFrameLayout = eCycFrameLayout_FIXED;
    // The size must be refused and also not stored. Size 0 asks for no trace data and is accepted
    // even with the fixed layout.
    EXPECT_EQ(Api([] { return ztTraceDataConfig(0, 4); }), EC_E_NOTSUPPORTED);
    EXPECT_EQ(pFeatures->wTraceDataSize, 0);
    EXPECT_EQ(Api([] { return ztTraceDataConfig(0, 0); }), EC_E_NOERROR);
    pFeatures->eCycFrameLayout = eCycFrameLayout_STANDARD;
    EXPECT_EQ(Api([] { return ztTraceDataConfig(0, 4); }), EC_E_NOERROR);
    EC_T_TRACE_DATA_INFO oTrace;
    ASSERT_EQ(Api([&] { return ztTraceDataGetInfo(0, &oTrace); }), EC_E_NOERROR);
    EXPECT_EQ(oTrace.wSize, 4);
    // Without further space reserved for it by the application, the trace data is reported at the
    // very start of the output image.
    EXPECT_EQ(oTrace.pbyData, ztGetProcessImageOutputPtr(0));
    /* a refused call leaves the instance unlocked: an exclusive lookup gets it at once */
    EXPECT_EQ(Api([] { return ztTraceDataGetInfo(0, nullptr); }), EC_E_INVALIDPARM);
    CQuorInterface* pExclusive = nullptr;
    // The release has to name the same kind of hold as the lookup, and must come before the next
    // API call, which needs the instance itself.
    ASSERT_EQ(CZentrelInterfaceProvider::GetMasterInterface(0, &pExclusive, eIfHold_Exclusive), EC_E_NOERROR);
    CZentrelInterfaceProvider::ReleaseMasterInterface(pExclusive, eIfHold_Exclusive);

    int  iContext = 0;
    // Kept in a variable so that the pointer stored by the master can be compared with the same
    // lambda.
    auto pfnLog   = [](EC_T_VOID*, EC_T_DWORD, EC_T_DWORD, EC_T_BYTE*) {};
    EXPECT_EQ(Api([&] { return ztLogFrameEnable(0, pfnLog, &iContext); }), EC_E_NOERROR);
    EXPECT_EQ(pFeatures->pvLogFrameCallBack, (EC_T_PFLOGFRAME_CB)pfnLog);
    EXPECT_EQ(pFeatures->pvLogFrameCallBackContext, &iContext);
    // The context is a local variable, while the instance lives on until TearDown. Disabling must
    // clear the callback and the context together, so that neither is used after this function
    // returns.
    EXPECT_EQ(Api([] { return ztLogFrameDisable(0); }), EC_E_NOERROR);
    EXPECT_EQ(pFeatures->pvLogFrameCallBack, nullptr);
    EXPECT_EQ(pFeatures->pvLogFrameCallBackContext, nullptr);

    EC_T_DWORD dwCurrent = 0;
    EC_T_DWORD dwMax     = 0;
    // Each output is optional. Asking for one at a time shows that a NULL for one does not
    // suppress the other.
    EXPECT_EQ(Api([&] { return ztGetMemoryUsage(0, &dwCurrent, nullptr); }), EC_E_NOERROR);
    EXPECT_EQ(Api([&] { return ztGetMemoryUsage(0, nullptr, &dwMax); }), EC_E_NOERROR);
    // Compared with the instance's own counter, which holds only as long as nothing allocates or
    // frees between the call and this line.
    EXPECT_EQ(dwCurrent, (EC_T_DWORD)pIf->m_oMemLog.nCurrUsage);
    EXPECT_GE(dwMax, dwCurrent);
    EXPECT_GT(dwCurrent, 0u);
}

TEST_F(ApiArgumentTest, MasterPropertiesStayValidAfterTheCallReturns)
{
    /* the embedded ENI with two master properties */
    std::string       sEni((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    const std::string sProps = "<Properties><Property><Name>Configurator</Name><Value>hand written</Value></Property>"
                               "<Property><Name>Line</Name><Value>7</Value></Property></Properties>";
    const size_t      nAt    = sEni.find("</Master>");
    // Must stop the test here: an insert at npos would throw.
    ASSERT_NE(nAt, std::string::npos);
    sEni.insert(nAt, sProps);
    // Replaces the configuration made by SetUp. The string is not const because the API takes a
    // writable byte pointer.
    ASSERT_EQ(Api([&] { return ztConfigureMaster(0, eCnfType_Data, (EC_T_BYTE*)&sEni[0], (EC_T_DWORD)sEni.size()); }),
              EC_E_NOERROR);

    EC_T_DWORD             dwNum   = 0;
    EC_T_MASTER_PROP_DESC* paProps = nullptr;
    // Both outputs may be NULL; the call still succeeds.
    EXPECT_EQ(Api([] { return ztGetMasterProperties(0, nullptr, nullptr); }), EC_E_NOERROR);
    ASSERT_EQ(Api([&] { return ztGetMasterProperties(0, &dwNum, &paProps); }), EC_E_NOERROR);
    // An ASSERT, because the entries 0 and 1 are read below.
    ASSERT_EQ(dwNum, 2u);
    /* the array is the instance's configuration's: readable after the call, while the instance is not
     * reconfigured */
    sEni.assign(sEni.size(), 'x');
    // The properties keep the order they have in the ENI.
    EXPECT_STREQ(paProps[0].szNameString, "Configurator");
    EXPECT_STREQ(paProps[0].szValueString, "hand written");
    EXPECT_STREQ(paProps[1].szNameString, "Line");
    EXPECT_STREQ(paProps[1].szValueString, "7");
}

// All calls go to instance 0, which exists and is configured, so EC_E_INVALIDPARM comes from the
// argument named in the row and not from the id.
TEST_F(ApiArgumentTest, BadArgumentsAreRefusedNotReportedAsDone)
{
    EC_T_MSU_INFO oMsu;
    EC_T_BYTE     aby[0x100] = {0};
    struct Row {
        const char*                 szName;
        std::function<EC_T_DWORD()> fnCall;
    };
    // The register rows end just past the 16-bit address range: 0xFFF0 + 0x100 = 0x100F0, 0xFF01 +
    // 0x100 = 0x10001 and 0xFFFF + 2 = 0x10001, where 0x10000 would still fit. The buffer holds
    // 0x100 bytes, so only the address is wrong. Client 77 is unknown because the fixture
    // registers none.
    const std::vector<Row> aRows = {
        /* one record of room, and the id that asks for every unit */
        {"ztGetMasterSyncUnitInfo all", [&] { return ztGetMasterSyncUnitInfo(0, 0xFFFF, &oMsu); }},
        {"ztReadSlaveRegister past 0xFFFF",
         [&] { return ztReadSlaveRegister(0, EC_TRUE, 1001, 0xFFF0, aby, 0x100, 1000); }},
        {"ztWriteSlaveRegister past 0xFFFF",
         [&] { return ztWriteSlaveRegister(0, EC_TRUE, 1001, 0xFF01, aby, 0x100, 1000); }},
        {"ztReadSlaveRegisterReq past 0xFFFF",
         [&] { return ztReadSlaveRegisterReq(0, 1, 1, EC_TRUE, 1001, 0xFFFF, aby, 2); }},
        {"ztQueueRawCmd without data", [] { return ztQueueRawCmd(0, 0, 1, EC_CMD_TYPE_FPRD, 0x03E90130, nullptr, 2); }},
        {"ztClntQueueRawCmd without data",
         [] { return ztClntQueueRawCmd(0, 0, 0, 1, EC_CMD_TYPE_FPWR, 0x03E90130, nullptr, 2); }},
        {"ztCoeSdoUpload without length", [&] { return ztCoeSdoUpload(0, 0, 0x1018, 1, aby, 4, nullptr, 1000, 0); }},
        {"ztTraceDataConfig beyond a frame", [] { return ztTraceDataConfig(0, 0xFFFF); }},
        {"ztReleaseProcessDataBits unknown client", [] { return ztReleaseProcessDataBits(0, 77, EC_TRUE, 0, 8, 100); }},
        {"ztReleaseAllProcessDataBits unknown client", [] { return ztReleaseAllProcessDataBits(0, 77, 100); }},
        {"ztForceProcessDataBits unknown client",
         [&] { return ztForceProcessDataBits(0, 77, EC_TRUE, 0, 8, aby, 100); }},
    };
    for (const Row& r : aRows) {
        EXPECT_EQ(Api(r.fnCall), EC_E_INVALIDPARM) << r.szName;
    }
    // Follows up the ztTraceDataConfig row: a refusal must also leave the stored size alone, here
    // at the 0 it had before.
    EC_T_TRACE_DATA_INFO oTrace;
    ASSERT_EQ(Api([&] { return ztTraceDataGetInfo(0, &oTrace); }), EC_E_NOERROR);
    EXPECT_EQ(oTrace.wSize, 0) << "a refused size is not stored";
}
