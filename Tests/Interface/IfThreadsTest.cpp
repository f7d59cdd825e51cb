/*
 * API tasks and the job task in real time: state requests, client
 * registrations and reconfigurations run while the job task serves the bus,
 * and state requests and registrations while the job gate is closed, the job
 * task is refused and the waiting API tasks drive the jobs. They meet only in
 * the instance lock, the job gate, the job drive and the order pool; built
 * with ThreadSanitizer, this shows no race, and every call returns.
 */
#include <gtest/gtest.h>

#include <ti/sysbios/BIOS.h>

#include <atomic>

#include "EcError.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "InstanceCall.h"
#include "InterfaceOnBusRig.h"
#include "MasterENI.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 5000;

EC_T_DWORD Ignore(EC_T_DWORD, EC_T_NOTIFYPARMS*)
{
    return 0;
}

struct Outcome
{
    bool                    bGateClosed = false; /* the API tasks run while the job gate is closed */
    std::atomic<EC_T_DWORD> dwInit{EC_E_ERROR};
    std::atomic<EC_T_DWORD> dwRegisterFailures{0};
    std::atomic<EC_T_DWORD> dwReconfigFailures{0};
    std::atomic<EC_T_DWORD> dwStateRequests{0};
    std::atomic<EC_T_DWORD> dwFinalState{0};
    std::atomic<bool>       bDone{false};
};

EC_T_VOID MainTask(EC_T_VOID* pvParams)
{
    Outcome& oOut = *static_cast<Outcome*>(pvParams);
    {
        InterfaceOnBusRig oRig;
        oOut.dwInit = oRig.dwInitResult;
        if ((oRig.dwInitResult == EC_E_NOERROR) && (oRig.Configure() == EC_E_NOERROR)) {
            oRig.StartJobTask();
            if (oOut.bGateClosed) {
                oRig.pIf->DisableJobs(250);
            }
            /* without the job task's cycles the bus cannot reach SAFEOP: the closed gate takes PREOP */
            const EC_T_STATE eUpper = oOut.bGateClosed ? eEcatState_PREOP : eEcatState_OP;
            ApiTask oStates;
            ApiTask oClients;
            oStates.Post([&oOut, eUpper] {
                for (int i = 0; i < 3; i++) {
                    for (EC_T_STATE eState : {eUpper, eEcatState_INIT}) {
                        WithInstance(0, EC_FALSE, [eState](CQuorInterface* p) {
                            return p->SetMasterState(C_dwStateTimeoutMs, eState);
                        });
                        oOut.dwStateRequests++;
                    }
                }
                return EC_E_NOERROR;
            });
            oClients.Post([&oOut] {
                for (int i = 0; i < 30; i++) {
                    EC_T_DWORD dwRes = WithInstance(0, EC_FALSE, [](CQuorInterface* p) {
                        EC_T_REGISTERRESULTS oResults;
                        EC_T_DWORD           dwReg = p->RegisterClient(&Ignore, nullptr, &oResults);
                        return (dwReg != EC_E_NOERROR) ? dwReg : p->UnregisterClient(oResults.dwClntId);
                    });
                    if (dwRes != EC_E_NOERROR) {
                        oOut.dwRegisterFailures++;
                    }
                }
                return EC_E_NOERROR;
            });
            /* a configuration opens the gate again */
            for (int i = 0; !oOut.bGateClosed && (i < 2); i++) {
                if (oRig.Configure() != EC_E_NOERROR) {
                    oOut.dwReconfigFailures++;
                }
            }
            oStates.Wait();
            oClients.Wait();
            oRig.pIf->EnableJobs();
            oOut.dwFinalState = oRig.oApi.Run([] {
                return WithInstance(0, EC_FALSE, [](CQuorInterface* p) { return p->SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); });
            });
            oRig.StopJobTask();
        }
    }
    oOut.bDone = true;
}

} // namespace

class IfThreadsTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(IfThreadsTest, ApiTasksAndTheJobTaskMeetOnlyWhereTheyShould)
{
    HostPlatformStart(HostTimeMode::Real);
    Outcome oOut;
    oOut.bGateClosed = GetParam();
    ASSERT_NE(EcOsCreateThread("MainTask", MainTask, 1, 0x4000, &oOut), nullptr);
    BIOS_start(); /* host: returns once every task has ended */
    EXPECT_TRUE(oOut.bDone.load());
    EXPECT_EQ(oOut.dwInit.load(), EC_E_NOERROR);
    EXPECT_EQ(oOut.dwRegisterFailures.load(), 0u);
    EXPECT_EQ(oOut.dwReconfigFailures.load(), 0u);
    EXPECT_EQ(oOut.dwStateRequests.load(), 6u);
    EXPECT_EQ(oOut.dwFinalState.load(), EC_E_NOERROR) << "the bus reaches OP after it all";
}

INSTANTIATE_TEST_SUITE_P(JobGate, IfThreadsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& oInfo) { return oInfo.param ? "Closed" : "Open"; });
