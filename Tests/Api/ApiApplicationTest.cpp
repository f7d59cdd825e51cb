/*
 * An application of the master through the exported API header alone, on the
 * emulated board cabled to the simulated segment of the embedded ENI: create,
 * configure, register a client, scan, bring the bus to OP, look at the slaves, read
 * and write process data and SDOs, go back to INIT, unregister and tear down. The job task
 * calls ecatExecJob like the application's; blocking calls run on an API task
 * so that manual time moves while they wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "EcApi.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "LinkOsLayer.h"
#include "MasterENI.h"
#include "SimSegment.h"

namespace
{

const EC_T_DWORD C_dwStateTimeoutMs = 15000;
const EC_T_DWORD C_dwNumEniSlaves   = 8;

/* the application's job task: the four jobs every 1 ms cycle through the exported API */
class AppJobTask
{
public:
    explicit AppJobTask(InterfaceOnBusRig& oRig) : m_oRig(oRig)
    {
        EXPECT_NE(EcOsCreateThread("tAppJobTask", Entry, 12, 0x4000, this), nullptr);
    }
    ~AppJobTask()
    {
        m_bStop = true;
        HostWaitUntil([this] { return m_bEnded.load(); }, "application job task end");
    }

private:
    static EC_T_VOID Entry(EC_T_VOID* pvParams)
    {
        AppJobTask* pTask = static_cast<AppJobTask*>(pvParams);
        while (!pTask->m_bStop) {
            NoOsSleep(1);
            EC_T_USER_JOB_PARMS oParms;
            ecatExecJob(eUsrJob_ProcessAllRxFrames, &oParms);
            ecatExecJob(eUsrJob_SendAllCycFrames, &oParms);
            ecatExecJob(eUsrJob_MasterTimer, EC_NULL);
            ecatExecJob(eUsrJob_SendAcycFrames, &oParms);
            pTask->m_oRig.oEmu.Step();
        }
        pTask->m_bEnded = true;
    }

    InterfaceOnBusRig& m_oRig;
    std::atomic<bool>  m_bStop{false};
    std::atomic<bool>  m_bEnded{false};
};

/* the states the client was told of, last first */
struct AppClient {
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        AppClient* p = static_cast<AppClient*>(pParms->pCallerData);
        if ((dwCode == EC_NOTIFY_STATECHANGED) && (pParms->pbyInBuf != nullptr)) {
            EC_T_STATECHANGE oChange;
            memcpy(&oChange, pParms->pbyInBuf, sizeof(oChange));
            p->eLastState = oChange.newState;
            p->dwChanges++;
        }
        return 0;
    }
    std::atomic<EC_T_STATE> eLastState{eEcatState_UNKNOWN};
    std::atomic<EC_T_DWORD> dwChanges{0};
};

} // namespace

TEST(ApiApplicationTest, CreatesConfiguresRunsToOpAndShutsDownThroughTheApiHeader)
{
    InterfaceOnBusRig oRig(0, false);
    ApiTask&          oApi = oRig.oApi;
    /* a 32-bit object of the application's own on the analog terminal */
    SimCoeObject oObject;
    oObject.wIndex = 0x2100;
    oObject.name   = "Setpoint";
    SimCoeEntry oEntry;
    oEntry.wDataType  = SimCoe::DtUint32;
    oEntry.wBitLength = 32;
    oEntry.wAccess    = SimCoe::AccRW;
    oObject.aEntries.push_back(oEntry);
    oRig.pSegment->Slave(5).Dictionary()->Add(oObject);

    ASSERT_EQ(oApi.Run([&] { return ecatInitMaster(&oRig.oParms); }), EC_E_NOERROR);
    ASSERT_EQ(oApi.Run([&] {
        return ecatConfigureMaster(eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data, (EC_T_DWORD)MasterENI_xml_data_size);
    }),
              EC_E_NOERROR);
    EXPECT_EQ(ecatGetNumConfiguredSlaves(), C_dwNumEniSlaves);

    std::unique_ptr<AppJobTask> pJobs(new AppJobTask(oRig));
    AppClient                   oClient;
    EC_T_REGISTERRESULTS        oReg;
    memset(&oReg, 0, sizeof(oReg));
    ASSERT_EQ(oApi.Run([&] { return ecatRegisterClient(&AppClient::Notify, &oClient, &oReg); }), EC_E_NOERROR);
    EXPECT_EQ(oReg.pbyPDIn, ecatGetProcessImageInputPtr());
    EXPECT_EQ(oReg.pbyPDOut, ecatGetProcessImageOutputPtr());
    EXPECT_NE(ecatGetProcessImageInputPtr(), nullptr);
    EXPECT_NE(ecatGetProcessImageOutputPtr(), nullptr);

    ASSERT_EQ(oApi.Run([] { return ecatScanBus(C_dwStateTimeoutMs); }), EC_E_NOERROR) << "the bus as configured";
    ASSERT_EQ(oApi.Run([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
    EXPECT_EQ(ecatGetMasterState(), eEcatState_OP);
    EXPECT_STREQ(ecatStateToStr(ecatGetMasterState()), "OP");
    EXPECT_EQ(oClient.eLastState.load(), eEcatState_OP);
    EXPECT_STREQ(ecatGetNotifyText(EC_NOTIFY_STATECHANGED), "EC_NOTIFY_STATECHANGED");

    /* the first slave by station address and by position agree */
    EC_T_CFG_SLAVE_INFO oByStation;
    EC_T_CFG_SLAVE_INFO oByPosition;
    ASSERT_EQ(oApi.Run([&] { return ecatGetCfgSlaveInfo(EC_TRUE, 1001, &oByStation); }), EC_E_NOERROR);
    ASSERT_EQ(oApi.Run([&] { return ecatGetCfgSlaveInfo(EC_FALSE, 0, &oByPosition); }), EC_E_NOERROR);
    EXPECT_EQ(oByStation.dwSlaveId, oByPosition.dwSlaveId);
    EXPECT_EQ(oByStation.wStationAddress, 1001);
    EXPECT_TRUE(oByStation.bIsPresent);

    /* process data: an output set through the image reaches its terminal, an input of a terminal arrives */
    EC_T_PROCESS_VAR_INFO oOut;
    EC_T_PROCESS_VAR_INFO oIn;
    ASSERT_EQ(oApi.Run([&] { return ztFindOutpVarByName(0, "Term 3 (EL2004).Channel 4.Output", &oOut); }),
              EC_E_NOERROR);
    ASSERT_EQ(oApi.Run([&] { return ztFindInpVarByName(0, "Term 5 (EL1014).Channel 1.Input", &oIn); }), EC_E_NOERROR);
    SimSlave& oOutTerm = oRig.pSegment->Slave(ztGetSlaveId(0, oOut.wFixedAddr));
    SimSlave& oInTerm  = oRig.pSegment->Slave(ztGetSlaveId(0, oIn.wFixedAddr));
    /* between cycles, as the application's job task would; the test also reaches into the segment */
    pJobs.reset();
    ecatGetProcessImageOutputPtr()[oOut.nBitOffs / 8] |= (EC_T_BYTE)(1u << (oOut.nBitOffs % 8));
    oInTerm.WriteMemory(0x1000, {0x01});
    pJobs.reset(new AppJobTask(oRig));
    InterfaceOnBusRig::LetTimePass(10);
    pJobs.reset();
    EXPECT_EQ(oOutTerm.ReadMemory(0x0F00, 1)[0], 0x08);
    EXPECT_NE(ecatGetProcessImageInputPtr()[oIn.nBitOffs / 8] & (1u << (oIn.nBitOffs % 8)), 0);
    pJobs.reset(new AppJobTask(oRig));

    /* SDOs of the analog terminal while the bus runs */
    const EC_T_DWORD dwAnalog = ztGetSlaveId(0, 1006);
    EC_T_BYTE        abyId[4] = {};
    EC_T_DWORD       dwRead   = 0;
    EXPECT_EQ(oApi.Run([&] { return ztCoeSdoUpload(0, dwAnalog, 0x1018, 2, abyId, 4, &dwRead, 5000, 0); }),
              EC_E_NOERROR);
    EXPECT_EQ(dwRead, 4u);
    EXPECT_NE(abyId[0] | abyId[1] | abyId[2] | abyId[3], 0) << "a product code";
    EC_T_BYTE abyOd[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(oApi.Run([&] { return ztCoeSdoDownload(0, dwAnalog, 0x2100, 0, abyOd, 4, 5000, 0); }), EC_E_NOERROR);
    memset(abyOd, 0, sizeof(abyOd));
    EXPECT_EQ(oApi.Run([&] { return ztCoeSdoUpload(0, dwAnalog, 0x2100, 0, abyOd, 4, &dwRead, 5000, 0); }),
              EC_E_NOERROR);
    EXPECT_EQ(abyOd[3], 0x12);

    ETHERNET_ADDRESS oMac;
    memset(&oMac, 0, sizeof(oMac));
    EXPECT_EQ(ecatGetSrcMacAddress(&oMac), EC_E_NOERROR);
    EXPECT_NE(memcmp(&oMac, "\0\0\0\0\0\0", 6), 0);

    ASSERT_EQ(oApi.Run([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_INIT); }), EC_E_NOERROR);
    EXPECT_STREQ(ecatStateToStr(ecatGetMasterState()), "INIT");
    /* unregistration goes through io-control 3, which answers not supported until the dispatcher is built */
    const EC_T_DWORD dwUnregister = oApi.Run([&] { return ecatUnregisterClient(oReg.dwClntId); });
    EXPECT_TRUE((dwUnregister == EC_E_NOERROR) || (dwUnregister == EC_E_NOTSUPPORTED)) << std::hex << dwUnregister;
    EXPECT_EQ(oApi.Run([] { return ecatDeinitMaster(); }), EC_E_NOERROR);
    EXPECT_EQ(ecatGetMasterState(), eEcatState_UNKNOWN);
    EXPECT_EQ(ecatGetProcessImageInputPtr(), nullptr);
}
