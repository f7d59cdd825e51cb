/*
 * Every exported function once through the API header, in tables: a valid
 * call on an instance without a link, configured from the embedded ENI, instance 12, an instance that was
 * never created, and NULL pointers, each with its status (or the neutral
 * value of its result type). Calls run on an API task, as a blocking call
 * of an application would.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "EcApi.h"
#include "EcIoctlCodes.h"
#include "EcText.h"
#include "InterfaceOnBusRig.h"
#include "MasterENI.h"

namespace {

const EC_T_DWORD C_dwAbsent = 3;  /* an instance id that no test creates */
const EC_T_DWORD C_dwBadId  = 12; /* one beyond the table */
const EC_T_DWORD C_dwAnyPtr = 1;  /* a pointer result that is not NULL */

EC_T_DWORD PtrResult(const EC_T_VOID* pv)
{
    return (pv == nullptr) ? 0 : C_dwAnyPtr;
}

/* one exported function with the results of the frame's cases */
struct FrameRow
{
    const char*                           szName;
    std::function<EC_T_DWORD(EC_T_DWORD)> fnCall; /* the result, widened, for an instance id */
    EC_T_DWORD                            dwValid;  /* on instance 0: configured, without a link */
    EC_T_DWORD                            dwBadId;  /* instance 12 */
    EC_T_DWORD                            dwAbsent; /* an instance never created */
};

/* a call with a NULL pointer where a valid one is required */
struct NullRow
{
    const char*                           szName;
    std::function<EC_T_DWORD(EC_T_DWORD)> fnCall;
    EC_T_BOOL                             bBeforeLookup; /* refused also for an absent instance */
};

class ApiArgumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        memset(&m_oParms, 0, sizeof(m_oParms));
        m_oParms.dwSignature           = EC_INIT_MASTER_PARMS_SIGNATURE;
        m_oParms.dwSize                = EC_INIT_MASTER_PARMS_SIZE;
        m_oParms.dwBusCycleTimeUsec    = 1000;
        m_oParms.dwMaxBusSlaves        = 16;
        m_oParms.dwMaxAcycFramesQueued = 32;
        ASSERT_EQ(Api([this] { return ztInitMaster(0, &m_oParms); }), EC_E_NOERROR);
        ASSERT_EQ(Api([] {
                      return ztConfigureMaster(0, eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data,
                                               (EC_T_DWORD)MasterENI_xml_data_size);
                  }),
                  EC_E_NOERROR);
    }
    void TearDown() override { EXPECT_EQ(Api([] { return ztDeinitMaster(0); }), EC_E_NOERROR); }

    EC_T_DWORD Api(std::function<EC_T_DWORD()> fnCall) { return m_oApi.Run(std::move(fnCall)); }

    EC_T_VOID CheckFrame(const std::vector<FrameRow>& aRows)
    {
        for (const FrameRow& r : aRows) {
            EXPECT_EQ(Api([&] { return r.fnCall(0); }), r.dwValid) << r.szName << " valid";
            EXPECT_EQ(Api([&] { return r.fnCall(C_dwBadId); }), r.dwBadId) << r.szName << " instance 12";
            EXPECT_EQ(Api([&] { return r.fnCall(C_dwAbsent); }), r.dwAbsent) << r.szName << " absent";
        }
    }
    EC_T_VOID CheckNull(const std::vector<NullRow>& aRows)
    {
        for (const NullRow& r : aRows) {
            EXPECT_EQ(Api([&] { return r.fnCall(0); }), EC_E_INVALIDPARM) << r.szName;
            EXPECT_EQ(Api([&] { return r.fnCall(C_dwAbsent); }),
                      r.bBeforeLookup ? EC_E_INVALIDPARM : EC_E_INVALIDSTATE)
                << r.szName << " absent";
        }
    }

    ApiTask                m_oApi;
    EC_T_INIT_MASTER_PARMS m_oParms;
};

} // namespace

TEST_F(ApiArgumentTest, MasterLevelFunctionsOfTheApplication)
{
    EC_T_REGISTERRESULTS oReg;
    EC_T_IOCTLPARMS      oIoParms = {nullptr, 0, nullptr, 0, nullptr};
    ETHERNET_ADDRESS     oMac;
    EC_T_CFG_SLAVE_INFO  oCfgInfo;
    EC_T_USER_JOB_PARMS  oJobParms;
    const EC_T_DWORD     B = EC_E_INVALIDPARM;
    const EC_T_DWORD     E = EC_E_INVALIDSTATE;
    CheckFrame({
        {"ztGetMasterState", [](EC_T_DWORD i) { return (EC_T_DWORD)ztGetMasterState(i); }, eEcatState_UNKNOWN, 0, 0},
        {"ztSetMasterState", [](EC_T_DWORD i) { return ztSetMasterState(i, 0, eEcatState_INIT); }, EC_E_NOERROR,
         B, E},
        {"ztExecJob", [&](EC_T_DWORD i) { return ztExecJob(i, eUsrJob_SendAcycFrames, &oJobParms); }, EC_E_NOERROR,
         B, E},
        {"ztIoControl", [&](EC_T_DWORD i) { return ztIoControl(i, EC_IOCTL_UNREGISTERCLIENT, &oIoParms); },
         EC_E_NOTSUPPORTED, B, E},
        {"ztRegisterClient",
         [&](EC_T_DWORD i) { return ztRegisterClient(i, [](EC_T_DWORD, EC_T_NOTIFYPARMS*) { return (EC_T_DWORD)0; },
                                                     nullptr, &oReg); },
         EC_E_NOERROR, B, E},
        {"ztGetSrcMacAddress", [&](EC_T_DWORD i) { return ztGetSrcMacAddress(i, &oMac); }, EC_E_NOERROR, B, E},
        {"ztGetProcessImageInputPtr", [](EC_T_DWORD i) { return PtrResult(ztGetProcessImageInputPtr(i)); }, C_dwAnyPtr, 0,
         0},
        {"ztGetProcessImageOutputPtr", [](EC_T_DWORD i) { return PtrResult(ztGetProcessImageOutputPtr(i)); }, C_dwAnyPtr,
         0, 0},
        {"ztGetNumConfiguredSlaves", [](EC_T_DWORD i) { return ztGetNumConfiguredSlaves(i); }, 7, 0, 0},
        {"ztGetCfgSlaveInfo", [&](EC_T_DWORD i) { return ztGetCfgSlaveInfo(i, EC_TRUE, 1001, &oCfgInfo); },
         EC_E_NOERROR, B, E},
    });
    CheckNull({
        {"ztGetSrcMacAddress", [](EC_T_DWORD i) { return ztGetSrcMacAddress(i, nullptr); }, EC_FALSE},
        {"ztGetCfgSlaveInfo", [](EC_T_DWORD i) { return ztGetCfgSlaveInfo(i, EC_TRUE, 1001, nullptr); }, EC_TRUE},
    });
}

TEST_F(ApiArgumentTest, ConfigurationTypesAreCheckedBeforeTheInstance)
{
    EC_T_BYTE abyData[4] = {0};
    struct
    {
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
    for (const auto& c : aCases) {
        EXPECT_EQ(Api([&] { return ztConfigureMaster(C_dwAbsent, c.eType, c.pbyData, c.dwLen); }), c.dwAbsent)
            << (int)c.eType << " " << c.dwLen;
    }
    EXPECT_EQ(Api([&] { return ztConfigureMaster(C_dwBadId, eCnfType_Data, abyData, 4); }), EC_E_INVALIDPARM);
}

TEST_F(ApiArgumentTest, IoCtlPacksItsValuesAndForwardsTheStatus)
{
    /* the dispatcher zeroes the output count of every code it refuses */
    EC_T_DWORD dwNumOut  = 77;
    EC_T_BYTE  abyIn[4]  = {1, 2, 3, 4};
    EC_T_BYTE  abyOut[8] = {0};
    CQuorInterface* pIf  = nullptr;
    ASSERT_EQ(CZentrelInterfaceProvider::GetMasterInterfaceNoLock(0, &pIf), EC_E_NOERROR);
    EC_T_DWORD      dwNumDirect = 77;
    EC_T_IOCTLPARMS oDirect     = {abyIn, 4, abyOut, 8, &dwNumDirect};
    const EC_T_DWORD dwDirect   = Api([&] { return pIf->IoControl(EC_IOCTL_UNREGISTERCLIENT, &oDirect); });
    EXPECT_EQ(Api([&] { return ecatIoCtl(EC_IOCTL_UNREGISTERCLIENT, abyIn, 4, abyOut, 8, &dwNumOut); }), dwDirect);
    EXPECT_EQ(dwNumOut, dwNumDirect);
    /* without an output count the io-control still runs */
    EXPECT_EQ(Api([&] { return ztIoCtl(0, EC_IOCTL_UNREGISTERCLIENT, abyIn, 4, abyOut, 8, nullptr); }), dwDirect);
    EXPECT_EQ(Api([&] { return ztIoCtl(C_dwBadId, EC_IOCTL_UNREGISTERCLIENT, abyIn, 4, nullptr, 0, nullptr); }),
              EC_E_INVALIDPARM);
    EXPECT_EQ(Api([&] { return ztIoCtl(C_dwAbsent, EC_IOCTL_UNREGISTERCLIENT, abyIn, 4, nullptr, 0, nullptr); }),
              EC_E_INVALIDSTATE);
    /* unregistration is io-control 3 with the 4-byte client id */
    EXPECT_EQ(Api([] { return ecatUnregisterClient(5); }), dwDirect);
}

TEST(ApiTexts, StatesTextsAndConversions)
{
    const struct
    {
        EC_T_STATE  eState;
        const char* szText;
    } aStates[] = {{eEcatState_UNKNOWN, "UNKNOWN"}, {eEcatState_INIT, "INIT"},     {eEcatState_PREOP, "PREOP"},
                   {eEcatState_BOOTSTRAP, "BOOTSTRAP"}, {eEcatState_SAFEOP, "SAFEOP"}, {eEcatState_OP, "OP"},
                   {(EC_T_STATE)5, "STATE INVALID"}, {(EC_T_STATE)0x7FFFFFFE, "STATE INVALID"}};
    for (const auto& s : aStates) {
        EXPECT_STREQ(ecatStateToStr(s.eState), s.szText) << (int)s.eState;
    }
    EXPECT_STREQ(ecatGetText(EC_E_NOTSUPPORTED), "ERROR: Feature not supported");
    EXPECT_STREQ(ecatGetText(EC_E_INVALIDPARM), "ERROR: Invalid parameter");
    EXPECT_STREQ(ecatGetNotifyText(EC_NOTIFY_STATECHANGED), "EC_NOTIFY_STATECHANGED");
    const EC_T_DWORD aCodes[] = {EC_E_NOERROR, EC_E_NOTSUPPORTED, EC_E_TIMEOUT, EC_E_INVALIDPARM, 0x12345678};
    for (EC_T_DWORD dwCode : aCodes) {
        EXPECT_EQ(ecatConvertEcErrorToAdsError(dwCode), EcConvertEcErrorToAdsError(dwCode));
        EXPECT_EQ(ecatConvertEcErrorToFoeError(dwCode), EcConvertEcErrorToFoeError(dwCode));
        EXPECT_EQ(ecatConvertEcErrorToSoeError(dwCode), EcConvertEcErrorToSoeError(dwCode));
        EXPECT_EQ(ecatConvertEcErrorToCoeError(dwCode), EcConvertEcErrorToCoeError(dwCode));
    }
}
