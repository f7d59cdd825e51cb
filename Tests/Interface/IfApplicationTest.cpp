/*
 * The instance as an application uses it, through the interface alone:
 * create, configure from the embedded ENI, register a client, bring the bus to
 * OP and back to INIT, read the notifications, unregister and tear down.
 * Reconfiguration rebuilds the master around the open link.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "EcError.h"
#include "EcNotifyCodes.h"
#include "HostPlatform.h"
#include "IfReleasedMemory.h"
#include "InstanceCall.h"
#include "InterfaceOnBusRig.h"
#include "MasterENI.h"

namespace {

// The time-out, in milliseconds, that the tests here pass to each SetMasterState and Stop call.
const EC_T_DWORD C_dwStateTimeoutMs = 15000;

/* the state changes a client was told of */
struct StateClient
{
    // Being static, it finds its object through pCallerData, which holds the pointer given to
    // RegisterClient; that object must therefore outlive the registration.
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        StateClient* p = static_cast<StateClient*>(pParms->pCallerData);
        // Other notification codes, and a state change without data, are ignored and still
        // answered with 0.
        if ((dwCode == EC_NOTIFY_STATECHANGED) && (pParms->pbyInBuf != nullptr)) {
            EC_T_STATECHANGE oChange;
            // Copied out of the byte buffer, so the stored entry depends neither on its alignment
            // nor on its lifetime.
            memcpy(&oChange, pParms->pbyInBuf, sizeof(oChange));
            std::lock_guard<std::mutex> oGuard(p->oLock);
            p->aChanges.push_back(oChange);
        }
        return 0;
    }
    // Returns a copy made under the lock, so a test can walk the list while Notify may still
    // append to it.
    std::vector<EC_T_STATECHANGE> Changes()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return aChanges;
    }

    std::mutex                    oLock;
    std::vector<EC_T_STATECHANGE> aChanges;
};

} // namespace

TEST(IfApplicationTest, BringsTheBusToOpAndBackThroughTheInterfaceAlone)
{
    // Declared outside the inner block so that it outlives the rig: its counts are read only after
    // the teardown has run.
    ReleasedMemory oReleased;
    {
        InterfaceOnBusRig oRig;
        ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(oRig.Configure(), EC_E_NOERROR);
        oRig.StartJobTask();

        StateClient          oClient;
        EC_T_REGISTERRESULTS oResults;
        // Zeroed first, so a non-null pbyPDOut below can only have been set by the registration.
        memset(&oResults, 0, sizeof(oResults));
        ASSERT_EQ(oRig.oApi.Run([&] {
            return WithInstance(0, EC_FALSE, [&](CQuorInterface* pIf) {
                return pIf->RegisterClient(&StateClient::Notify, &oClient, &oResults);
            });
        }),
                  EC_E_NOERROR);
        EXPECT_NE(oResults.pbyPDOut, nullptr);

        // One request per state, each of which must succeed before the next is made.
        const EC_T_STATE aeStates[] = {eEcatState_INIT, eEcatState_PREOP, eEcatState_SAFEOP, eEcatState_OP};
        for (EC_T_STATE eState : aeStates) {
            EXPECT_EQ(oRig.oApi.Run([eState] {
                return WithInstance(0, EC_FALSE,
                                    [eState](CQuorInterface* pIf) { return pIf->SetMasterState(C_dwStateTimeoutMs, eState); });
            }),
                      EC_E_NOERROR);
        }
        EXPECT_EQ(oRig.oApi.Run([] {
            return WithInstance(0, EC_FALSE, [](CQuorInterface* pIf) { return pIf->Stop(C_dwStateTimeoutMs); });
        }),
                  EC_E_NOERROR);

        const std::vector<EC_T_STATECHANGE> aChanges = oClient.Changes();
        // Three steps up (INIT to PREOP, PREOP to SAFEOP, SAFEOP to OP) and one back to INIT make
        // four; more are tolerated. It is an ASSERT because back() on an empty list would be
        // undefined.
        ASSERT_GE(aChanges.size(), 4u);
        const EC_T_STATECHANGE& oLast = aChanges.back();
        EXPECT_EQ(oLast.oldState, eEcatState_OP);
        EXPECT_EQ(oLast.newState, eEcatState_INIT);
        // The step into OP is searched for in the whole list, since the last entry is already the
        // way back.
        bool bSawOp = false;
        for (const auto& c : aChanges) {
            bSawOp = bSawOp || ((c.oldState == eEcatState_SAFEOP) && (c.newState == eEcatState_OP));
        }
        EXPECT_TRUE(bSawOp);

        // oClient is declared after the rig and so destroyed before it; unregistering here keeps
        // the teardown from notifying a client that is gone.
        EXPECT_EQ(oRig.oApi.Run([&] {
            return WithInstance(0, EC_FALSE, [&](CQuorInterface* pIf) { return pIf->UnregisterClient(oResults.dwClntId); });
        }),
                  EC_E_NOERROR);
    } /* the rig tears the instance down */
    EXPECT_GE(oReleased.Releases(), 1u);
    EXPECT_EQ(0u, oReleased.LeftBooked());
}

TEST(IfApplicationTest, ReconfigurationKeepsTheLinkAndTheBusReachesOpAgain)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    ASSERT_EQ(oRig.Configure(), EC_E_NOERROR);
    oRig.StartJobTask();
    // Runs one state request on the rig's API task and hands back its result.
    auto Request = [&oRig](EC_T_STATE eState) {
        return oRig.oApi.Run([eState] {
            return WithInstance(0, EC_FALSE,
                                [eState](CQuorInterface* pIf) { return pIf->SetMasterState(C_dwStateTimeoutMs, eState); });
        });
    };
    // Asks for OP directly, without requesting the states in between as the test above does.
    EXPECT_EQ(Request(eEcatState_OP), EC_E_NOERROR);
    /* a new configuration while in OP: the master goes to INIT first, the job task keeps calling */
    EXPECT_EQ(oRig.Configure(), EC_E_NOERROR);
    oRig.StopJobTask(); /* the job task writes the state */
    EXPECT_NE(oRig.pIf->GetMasterState(), eEcatState_OP) << "a new master";
    // The requests that follow need the job task's cycles again.
    oRig.StartJobTask();
    EXPECT_EQ(Request(eEcatState_OP), EC_E_NOERROR);
    EXPECT_EQ(Request(eEcatState_INIT), EC_E_NOERROR);
}

TEST(IfApplicationTest, EditingALoadedConfigurationOnlyBetweenLoadAndApply)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    CQuorInterface& oIf = *oRig.pIf;
    EXPECT_EQ(oIf.ConfigExcludeSlave(1001), EC_E_INVALIDSTATE);
    EXPECT_TRUE(oRig.Logged("ecatConfigExcludeSlave: No configuration loaded!"));
    // Loads without applying, which opens the window in which edits are accepted.
    EXPECT_EQ(oRig.oApi.Run([&oIf] {
        return oIf.ConfigLoad(eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data, (EC_T_DWORD)MasterENI_xml_data_size);
    }),
              EC_E_NOERROR);
    // Any result but the state refusal passes.
    EXPECT_NE(oIf.ConfigExcludeSlave(0x7777), EC_E_INVALIDSTATE) << "reaches the factory";
    EXPECT_EQ(oIf.ConfigAddJunctionRedundancyConnection(1001, 2, 1002, 1), EC_E_INVALIDPARM) << "head port 2";
    EXPECT_EQ(oIf.ConfigAddJunctionRedundancyConnection(1001, 1, 1002, 255), EC_E_INVALIDPARM) << "tail port 255";
    EXPECT_EQ(oRig.oApi.Run([&oIf] { return oIf.ConfigApply(); }), EC_E_NOERROR);
    EXPECT_EQ(oIf.ConfigExcludeSlave(1001), EC_E_INVALIDSTATE) << "applied";
    // Ports 1 and 1 avoid both values refused above, so this refusal comes from the state and not
    // from the arguments.
    EXPECT_EQ(oIf.ConfigAddJunctionRedundancyConnection(1001, 1, 1002, 1), EC_E_INVALIDSTATE);
    EXPECT_TRUE(oRig.Logged("ecatConfigAddJunctionRedundancyConnection: Configuration already applied!"));
}

TEST(IfApplicationTest, ConfiguringWithoutConfigurationLeavesTheJobsOpen)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    CQuorInterface& oIf = *oRig.pIf;
    // Succeeds although nothing is loaded, so the flag checked next has to stay false.
    EXPECT_EQ(oRig.oApi.Run([&oIf] { return oIf.ConfigureMaster(eCnfType_None, nullptr, 0); }), EC_E_NOERROR);
    EXPECT_FALSE(oIf.m_oVelEcatDesc.poMaster->m_bConfigLoaded);
    // Called straight from the test, which is possible because this test never starts the job
    // task.
    EXPECT_EQ(oIf.ExecJobPrivate(eUsrJob_SendAcycFrames, nullptr, EC_FALSE), EC_E_NOERROR) << "jobs open";
    /* a generated configuration scans with the jobs the call drives itself, and opens them again; without the
     * rig's job task nothing steps the emulated port, so no frame comes back: the bus did not answer */
    EXPECT_EQ(oRig.oApi.Run([&oIf] { return oIf.ConfigureMaster(eCnfType_GenOpENI, nullptr, 0); }),
              EC_E_FRAME_LOST);
    EXPECT_FALSE(oIf.m_oVelEcatDesc.poMaster->m_bConfigLoaded);
    EXPECT_EQ(oIf.ExecJobPrivate(eUsrJob_SendAcycFrames, nullptr, EC_FALSE), EC_E_NOERROR) << "jobs open";
}

TEST(IfApplicationTest, AFailedLoadLeavesAnInstanceThatOnlyTearsDown)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    // A good configuration and a running job task come first, so the broken load hits an instance
    // already in use.
    ASSERT_EQ(oRig.Configure(), EC_E_NOERROR);
    oRig.StartJobTask();
    // Two elements opened and never closed. The length passed below is sizeof 25 minus the
    // terminator, 24 bytes.
    static const char C_szBroken[] = "<EtherCATConfig><Config>";
    const EC_T_DWORD  dwRes        = oRig.oApi.Run([] {
        return WithInstance(0, EC_TRUE, [](CQuorInterface* pIf) {
            return pIf->ConfigureMaster(eCnfType_Data, (EC_T_BYTE*)C_szBroken, (EC_T_DWORD)sizeof(C_szBroken) - 1);
        });
    });
    EXPECT_NE(dwRes, EC_E_NOERROR);
    EXPECT_TRUE(oRig.Logged("ConfigLoad() Cannot initialize Master Stack!"));
    // The callback itself would return EC_E_NOERROR, so EC_E_INVALIDSTATE shows that WithInstance
    // refused before calling it.
    EXPECT_EQ(oRig.oApi.Run([] { return WithInstance(0, EC_FALSE, [](CQuorInterface*) { return EC_E_NOERROR; }); }),
              EC_E_INVALIDSTATE)
        << "only the teardown is accepted";
    /* the job task keeps calling; the rig's teardown deinitialises the instance */
}
