/*
 * Blocking transfers and state requests from several API tasks at once, while
 * the job task runs the cycle and while the job gate is closed and the waiting
 * callers drive the jobs themselves: each call gets its own answer. Run under
 * ThreadSanitizer, it watches the exported functions' shared paths.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "EcApi.h"
#include "InterfaceOnBusRig.h"
#include "LinkOsLayer.h"
#include "MasterENI.h"

namespace {

const int C_nRounds = 5;

EC_T_DWORD ConfigureFromEni(InterfaceOnBusRig& oRig)
{
    return oRig.oApi.Run([] {
        return ztConfigureMaster(0, eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data, (EC_T_DWORD)MasterENI_xml_data_size);
    });
}

/* round i: a slave state request and a register read from two API tasks at once, each with its own answer, and a
 * debug text from a third, which goes out with the acyclic frames of the jobs, never beside them */
EC_T_VOID StateAndRegisterRound(InterfaceOnBusRig& oRig, ApiTask& oStateTask, ApiTask& oRegisterTask,
                                ApiTask& oDbgTask, int i)
{
    const EC_T_DWORD dwDigital     = ztGetSlaveId(0, 1003);
    EC_T_BYTE        abyStation[2] = {};
    const EC_T_WORD  wState = (i % 2 == 0) ? (EC_T_WORD)eEcatState_INIT : (EC_T_WORD)eEcatState_PREOP;
    oStateTask.Post([&, wState] { return ztSetSlaveState(0, dwDigital, wState, 5000); });
    oRegisterTask.Post([&] { return ztReadSlaveRegister(0, EC_FALSE, 0, 0x0010, abyStation, 2, 5000); });
    oDbgTask.Post([] { return ztEthDbgMsg(0, 0x88, 0xA4, "round"); });
    EXPECT_EQ(oDbgTask.Wait(), EC_E_NOERROR) << i;
    EXPECT_EQ(oStateTask.Wait(), EC_E_NOERROR) << i;
    EXPECT_EQ(oRegisterTask.Wait(), EC_E_NOERROR) << i;
    EXPECT_EQ(abyStation[0] | (abyStation[1] << 8), 1001) << i;
    EC_T_WORD wCurr = 0;
    EC_T_WORD wReq  = 0;
    EXPECT_EQ(oRig.oApi.Run([&] { return ztGetSlaveState(0, dwDigital, &wCurr, &wReq); }), EC_E_NOERROR);
    EXPECT_EQ(wCurr, wState) << i;
}

/* the counters of the master info that only grow while nobody clears them */
std::vector<EC_T_DWORD> GrowingCounters(const EC_T_MASTER_INFO& o)
{
    const EC_T_BUS_DIAGNOSIS_INFO& d = o.BusDiagnosisInfo;
    std::vector<EC_T_DWORD> a = {d.dwTXFrames,     d.dwRXFrames,        d.dwLostFrames,      d.dwCyclicFrames,
                                 d.dwCyclicDatagrams, d.dwAcyclicFrames, d.dwAcyclicDatagrams};
    const EC_T_STATISTIC_TRANSFER_DUPLEX& c = o.MailboxStatistics.Coe;
    for (const EC_T_STATISTIC_TRANSFER* t : {&c.Read, &c.Write}) {
        a.push_back(t->Cnt.dwTotal);
        a.push_back(t->Bytes.dwTotal);
    }
    return a;
}

} // namespace

TEST(ApiThreadsTest, BlockingTransfersAndStateRequestsFromApiTasksWhileTheJobsRun)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    ASSERT_EQ(ConfigureFromEni(oRig), EC_E_NOERROR);
    oRig.StartJobTask();
    ASSERT_EQ(oRig.oApi.Run([] { return ecatSetMasterState(15000, eEcatState_PREOP); }), EC_E_NOERROR);

    const EC_T_DWORD dwAnalog = ztGetSlaveId(0, 1006);
    ApiTask          oSdoTask;
    ApiTask          oStateTask;
    ApiTask          oRegisterTask;
    ApiTask          oDbgTask;
    EC_T_BYTE        abyVendor[4] = {};
    for (int i = 0; i < C_nRounds; i++) {
        EC_T_DWORD dwRead = 0;
        oSdoTask.Post([&] { return ztCoeSdoUpload(0, dwAnalog, 0x1018, 1, abyVendor, 4, &dwRead, 5000, 0); });
        StateAndRegisterRound(oRig, oStateTask, oRegisterTask, oDbgTask, i);
        EXPECT_EQ(oSdoTask.Wait(), EC_E_NOERROR) << i;
        EXPECT_EQ(abyVendor[0], 2) << i;
    }
    EXPECT_EQ(ztGetMasterState(0), eEcatState_PREOP);
}

TEST(ApiThreadsTest, WithTheJobGateClosedTheWaitingApiTasksDriveTheJobsInTurn)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    ASSERT_EQ(ConfigureFromEni(oRig), EC_E_NOERROR);
    /* the job task keeps calling and is refused: every blocking call below drives the jobs while it waits, one
     * call at a time */
    oRig.StartJobTask();
    oRig.oApi.Run([&oRig] {
        oRig.pIf->DisableJobs(250);
        return EC_E_NOERROR;
    });
    ASSERT_EQ(oRig.oApi.Run([] { return ecatSetMasterState(15000, eEcatState_PREOP); }), EC_E_NOERROR);

    /* two API tasks request the state the master is in: each waits for its order and drives the jobs meanwhile
     * (the slaves' own state requests would wait for the cyclic AL-status read, which only the job task sends);
     * a debug text from a third goes out with the acyclic frames of whichever drives them */
    ApiTask oFirstTask;
    ApiTask oSecondTask;
    ApiTask oDbgTask;
    for (int i = 0; i < C_nRounds; i++) {
        oFirstTask.Post([] { return ztSetMasterState(0, 15000, eEcatState_PREOP); });
        oSecondTask.Post([] { return ztSetMasterState(0, 15000, eEcatState_PREOP); });
        oDbgTask.Post([] { return ztEthDbgMsg(0, 0x88, 0xA4, "round"); });
        EXPECT_EQ(oDbgTask.Wait(), EC_E_NOERROR) << i;
        EXPECT_EQ(oFirstTask.Wait(), EC_E_NOERROR) << i;
        EXPECT_EQ(oSecondTask.Wait(), EC_E_NOERROR) << i;
        EXPECT_EQ(ztGetMasterState(0), eEcatState_PREOP) << i;
    }
    EXPECT_EQ(oRig.dwLastTimerJobResult.load(), EC_E_INVALIDSTATE) << "the gate stayed closed";
}

/* API tasks check the slaves they address (presence, bus-slave link, requested state, mailbox layout) while the
 * job task takes them off the bus and back in topology changes: under ThreadSanitizer every such read meets the
 * job task's writes atomically or under the bus-slave list lock */
TEST(ApiThreadsTest, SlaveChecksOfApiTasksMeetTopologyChangesOfTheJobTask)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    ASSERT_EQ(ConfigureFromEni(oRig), EC_E_NOERROR);
    oRig.StartJobTask();
    ASSERT_EQ(oRig.oApi.Run([] { return ecatSetMasterState(15000, eEcatState_PREOP); }), EC_E_NOERROR);

    /* the cable behind the fifth slave: the EL4132 (station 1006) and the slaves after it leave and come back */
    const size_t     nCableSlave = 4;
    const EC_T_DWORD dwAnalog    = ztGetSlaveId(0, 1006);
    const EC_T_DWORD dwDigital   = ztGetSlaveId(0, 1003);
    ApiTask          oSdoTask;
    ApiTask          oStateTask;
    ApiTask          oRegisterTask;
    EC_T_BYTE        abyVendor[4]  = {};
    EC_T_BYTE        abyStation[2] = {};
    EC_T_DWORD       dwRead        = 0;
    int              nAbsent       = 0;
    for (int i = 0; i < 2 * C_nRounds; i++) {
        oSdoTask.Post([&] { return ztCoeSdoUpload(0, dwAnalog, 0x1018, 1, abyVendor, 4, &dwRead, 1000, 0); });
        oStateTask.Post([&] { return ztSetSlaveState(0, dwDigital, eEcatState_PREOP, 1000); });
        oRegisterTask.Post([&] { return ztReadSlaveRegister(0, EC_TRUE, 1006, 0x0010, abyStation, 2, 1000); });
        oRig.pSegment->SetCable(nCableSlave, 1, (i % 2) != 0);
        InterfaceOnBusRig::LetTimePass(30);
        nAbsent += (oSdoTask.Wait() == EC_E_SLAVE_NOT_PRESENT) ? 1 : 0;
        oStateTask.Wait();
        oRegisterTask.Wait();
    }
    EXPECT_GT(nAbsent, 0) << "the slave left the bus";
    oRig.pSegment->SetCable(nCableSlave, 1, true);
    InterfaceOnBusRig::LetTimePass(1000);
    ASSERT_EQ(oRig.oApi.Run([] { return ecatSetMasterState(15000, eEcatState_PREOP); }), EC_E_NOERROR);
    EXPECT_EQ(oRig.oApi.Run([&] { return ztCoeSdoUpload(0, dwAnalog, 0x1018, 1, abyVendor, 4, &dwRead, 5000, 0); }),
              EC_E_NOERROR);
    EXPECT_EQ(abyVendor[0], 2);
}

/* an API task reads the master info and the slaves' states every millisecond while the job task runs the bus
 * through state changes and SDO transfers: under ThreadSanitizer every value it reads meets the job task's writes
 * atomically, and each counter read never goes back */
TEST(ApiThreadsTest, MasterInfoAndSlaveStatesReadWhileTheJobTaskRunsTheBus)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    ASSERT_EQ(ConfigureFromEni(oRig), EC_E_NOERROR);
    oRig.StartJobTask();
    const EC_T_DWORD  dwAnalog  = ztGetSlaveId(0, 1006);
    const EC_T_DWORD  dwDigital = ztGetSlaveId(0, 1003);
    std::atomic<bool> bReading{true};
    std::atomic<int>  nReads{0};
    std::atomic<int>  nBackwards{0};
    std::atomic<int>  nBadStates{0};
    std::atomic<EC_T_DWORD> dwLastTx{0};
    ApiTask           oReader;
    oReader.Post([&] {
        std::vector<EC_T_DWORD> aLast;
        while (bReading) {
            EC_T_MASTER_INFO oInfo;
            if (ztGetMasterInfo(0, &oInfo) != EC_E_NOERROR) {
                return EC_E_ERROR;
            }
            const std::vector<EC_T_DWORD> aNow = GrowingCounters(oInfo);
            for (size_t i = 0; i < aLast.size(); i++) {
                nBackwards += (aNow[i] < aLast[i]) ? 1 : 0;
            }
            aLast    = aNow;
            dwLastTx = oInfo.BusDiagnosisInfo.dwTXFrames;
            for (EC_T_DWORD dwSlave : {dwAnalog, dwDigital}) {
                EC_T_WORD wCurr = 0;
                EC_T_WORD wReq  = 0;
                if (ztGetSlaveState(0, dwSlave, &wCurr, &wReq) == EC_E_NOERROR) {
                    const bool bKnown = (wCurr == DEVICE_STATE_UNKNOWN) || (wCurr == eEcatState_INIT) ||
                                        (wCurr == eEcatState_PREOP) || (wCurr == eEcatState_SAFEOP) ||
                                        (wCurr == eEcatState_OP);
                    nBadStates += bKnown ? 0 : 1;
                }
            }
            nReads++;
            NoOsSleep(1);
        }
        return EC_E_NOERROR;
    });
    EC_T_BYTE  abyVendor[4] = {};
    EC_T_DWORD dwRead       = 0;
    for (EC_T_STATE eState : {eEcatState_OP, eEcatState_INIT, eEcatState_PREOP}) {
        /* not an assertion: the reader stops below either way */
        EXPECT_EQ(oRig.oApi.Run([eState] { return ecatSetMasterState(15000, eState); }), EC_E_NOERROR) << eState;
    }
    for (int i = 0; i < C_nRounds; i++) {
        EXPECT_EQ(oRig.oApi.Run([&] { return ztCoeSdoUpload(0, dwAnalog, 0x1018, 1, abyVendor, 4, &dwRead, 5000, 0); }),
                  EC_E_NOERROR) << i;
    }
    bReading = false;
    EXPECT_EQ(oReader.Wait(), EC_E_NOERROR);
    EXPECT_GT(nReads.load(), 100);
    EXPECT_EQ(nBackwards.load(), 0) << "a counter read went back";
    EXPECT_EQ(nBadStates.load(), 0);
    /* the next call: what was counted is read as it stands */
    EC_T_MASTER_INFO oInfo;
    ASSERT_EQ(oRig.oApi.Run([&] { return ztGetMasterInfo(0, &oInfo); }), EC_E_NOERROR);
    EXPECT_GT(dwLastTx.load(), 0u);
    EXPECT_GE(oInfo.BusDiagnosisInfo.dwTXFrames, dwLastTx.load());
    EXPECT_EQ(oInfo.MailboxStatistics.Coe.Read.Cnt.dwTotal, (EC_T_DWORD)C_nRounds);
    /* cleared while the job task counts, and again with it stopped: then nothing counts any more */
    EC_T_CLEAR_MASTER_INFO_COUNTERS_PARMS oClear;
    memset(&oClear, 0, sizeof(oClear));
    oClear.dwClearBusDiagnosisCounters      = 1;
    oClear.qwMailboxStatisticsClearCounters = ~(EC_T_UINT64)0;
    const auto fnClear = [&] {
        return ztIoCtl(0, EC_IOCTL_CLEAR_MASTER_INFO_COUNTERS, (EC_T_BYTE*)&oClear, sizeof(oClear), nullptr, 0, nullptr);
    };
    ASSERT_EQ(oRig.oApi.Run(fnClear), EC_E_NOERROR);
    ASSERT_EQ(oRig.oApi.Run([&] { return ztGetMasterInfo(0, &oInfo); }), EC_E_NOERROR);
    EXPECT_EQ(oInfo.MailboxStatistics.Coe.Read.Cnt.dwTotal, 0u);
    EXPECT_EQ(oInfo.BusDiagnosisInfo.dwClearCounters, 1u);
    oRig.StopJobTask();
    ASSERT_EQ(oRig.oApi.Run(fnClear), EC_E_NOERROR);
    ASSERT_EQ(oRig.oApi.Run([&] { return ztGetMasterInfo(0, &oInfo); }), EC_E_NOERROR);
    const std::vector<EC_T_DWORD> aCleared = GrowingCounters(oInfo);
    EXPECT_EQ(aCleared, std::vector<EC_T_DWORD>(aCleared.size(), 0));
    EC_T_WORD wCurr = 0;
    EC_T_WORD wReq  = 0;
    ASSERT_EQ(oRig.oApi.Run([&] { return ztGetSlaveState(0, dwAnalog, &wCurr, &wReq); }), EC_E_NOERROR);
    EXPECT_EQ(wCurr, eEcatState_PREOP);
    EXPECT_EQ(wReq, eEcatState_PREOP);
}
