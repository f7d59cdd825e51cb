/*
 * The instance table: ids in and out of the table, twelve instances at
 * once, the table lock's life, the receive callback's gate, and the two lock
 * orders that used to deadlock, run with real threads (a hang ends in the
 * host's watchdog).
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "EcAtomicWord.h"
#include "EcError.h"
#include "HostPlatform.h"
#include "IfStubInstance.h"
#include "MasterENI.h"

namespace {

EC_T_DWORD S_dwDelivered = 0;
EC_T_DWORD CountNotify(EC_T_DWORD, EC_T_NOTIFYPARMS*)
{
    __atomic_add_fetch(&S_dwDelivered, 1, __ATOMIC_SEQ_CST);
    return 0;
}

/* the embedded ENI with an element the reader does not know, which it reports and skips */
std::string EniWithUnknownElement()
{
    std::string oEni((const char*)MasterENI_xml_data, (size_t)MasterENI_xml_data_size);
    oEni.insert(oEni.find("<Config>") + 8, "<Unheard>1</Unheard>");
    return oEni;
}

const char* const C_szUnknownElement = "unknown tag below";

EC_T_DWORD ConfigureInstance(EC_T_DWORD dwId, const std::string& oEni)
{
    CQuorInterface* pIf   = nullptr;
    EC_T_DWORD      dwRes = CZentrelInterfaceProvider::GetMasterInterface(dwId, &pIf, eIfHold_CallExclusive);
    if (dwRes == EC_E_NOERROR) {
        dwRes = pIf->ConfigureMaster(eCnfType_Data, (EC_T_BYTE*)oEni.data(), (EC_T_DWORD)oEni.size());
        CZentrelInterfaceProvider::ReleaseMasterInterface(pIf, eIfHold_CallExclusive);
    }
    return dwRes;
}

} // namespace

TEST(IfInstance, IdsOutsideTheTableAndOccupiedSlots)
{
    LogSink                oLog;
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    oParms.LogParms               = oLog.Parms();
    *G_pLogParmsVelEthercat       = oLog.Parms();
    EXPECT_EQ(EC_E_INVALIDPARM, CZentrelInterfaceProvider::InitMaster(12, &oParms));
    EXPECT_EQ(0u, CZentrelInterfaceProvider::S_dwMasterListLockCnt);
    EXPECT_TRUE(oLog.Has("ztInitMaster: invalid Master Instance ID 12 (max: 12)!"));
    EXPECT_EQ(EC_E_INVALIDSTATE, CZentrelInterfaceProvider::DeinitMaster(4));
    EXPECT_EQ(EC_E_INVALIDPARM, CZentrelInterfaceProvider::DeinitMaster(12));
    EXPECT_TRUE(oLog.Has("ecatDeinitMaster: invalid Master Instance ID 12 (max: 12)!"));

    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::InitMaster(4, &oParms));
    CQuorInterface* pRunning = CZentrelInterfaceProvider::S_aMultiMaster[4].pInst;
    EXPECT_EQ(EC_E_INVALIDSTATE, CZentrelInterfaceProvider::InitMaster(4, &oParms));
    EXPECT_TRUE(oLog.Has("ecatInitMaster() Stack already initialized!"));
    EXPECT_EQ(pRunning, CZentrelInterfaceProvider::S_aMultiMaster[4].pInst);

    CQuorInterface* pIf = nullptr;
    EXPECT_EQ(EC_E_INVALIDPARM, CZentrelInterfaceProvider::GetMasterInterface(12, &pIf, eIfHold_Read));
    EXPECT_EQ(EC_E_INVALIDPARM, CZentrelInterfaceProvider::GetMasterInterfaceNoLock(12, &pIf));
    EXPECT_EQ(EC_E_INVALIDSTATE, CZentrelInterfaceProvider::GetMasterInterface(5, &pIf, eIfHold_Read));
    EXPECT_EQ(EC_E_INVALIDSTATE, CZentrelInterfaceProvider::GetMasterInterfaceNoLock(5, &pIf));
    EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::DeinitMaster(4));
    *G_pLogParmsVelEthercat = EC_T_LOG_PARMS{0, nullptr, nullptr};
}

TEST(IfInstance, TwelveInstancesAtOnceAndTheTableLockOutlivesThem)
{
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    for (EC_T_DWORD dwId = 0; dwId < EC_MAX_NUMOF_MASTER_INSTANCES; dwId++) {
        ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::InitMaster(dwId, &oParms)) << dwId;
    }
    EXPECT_EQ(12u, CZentrelInterfaceProvider::S_dwMasterListLockCnt);
    for (EC_T_DWORD dwId = 0; dwId < EC_MAX_NUMOF_MASTER_INSTANCES; dwId++) {
        CQuorInterface* pIf = nullptr;
        ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::GetMasterInterface(dwId, &pIf, eIfHold_Read));
        EXPECT_EQ(dwId, pIf->m_oVelEcatDesc.dwInstanceID);
        EXPECT_EQ(dwId, pIf->m_oVelEcatDesc.poMaster->m_dwInstanceID);
        CZentrelInterfaceProvider::ReleaseMasterInterface(pIf, eIfHold_Read);
    }
    /* the lock stays when the last instance goes, and the next instance takes the same one: a lookup that
     * still holds it never sees it deleted */
    EC_T_VOID* pvTableLock = CZentrelInterfaceProvider::S_poMasterListLock;
    ASSERT_NE(nullptr, pvTableLock);
    for (EC_T_DWORD dwId = 0; dwId < EC_MAX_NUMOF_MASTER_INSTANCES; dwId++) {
        EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::DeinitMaster(dwId));
    }
    EXPECT_EQ(0u, CZentrelInterfaceProvider::S_dwMasterListLockCnt);
    EXPECT_EQ(pvTableLock, CZentrelInterfaceProvider::S_poMasterListLock);
    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::InitMaster(0, &oParms));
    EXPECT_EQ(pvTableLock, CZentrelInterfaceProvider::S_poMasterListLock);
    EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::DeinitMaster(0));
}

TEST(IfInstance, TwoFirstCreationsAtOnceShareOneTableLock)
{
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    EC_T_DWORD             adwRes[2] = {EC_E_ERROR, EC_E_ERROR};
    std::thread            oFirst([&] { adwRes[0] = CZentrelInterfaceProvider::InitMaster(0, &oParms); });
    std::thread            oSecond([&] { adwRes[1] = CZentrelInterfaceProvider::InitMaster(1, &oParms); });
    oFirst.join();
    oSecond.join();
    EXPECT_EQ(EC_E_NOERROR, adwRes[0]);
    EXPECT_EQ(EC_E_NOERROR, adwRes[1]);
    EXPECT_EQ(2u, CZentrelInterfaceProvider::S_dwMasterListLockCnt);
    EC_T_VOID* pvTableLock = CZentrelInterfaceProvider::S_poMasterListLock;
    /* both deinitialised at once as well: the lock stays for lookups that may still hold it */
    std::thread oThird([&] { adwRes[0] = CZentrelInterfaceProvider::DeinitMaster(0); });
    std::thread oFourth([&] { adwRes[1] = CZentrelInterfaceProvider::DeinitMaster(1); });
    CQuorInterface* pIf = nullptr;
    if (CZentrelInterfaceProvider::GetMasterInterface(1, &pIf, eIfHold_Read) == EC_E_NOERROR) {
        CZentrelInterfaceProvider::ReleaseMasterInterface(pIf, eIfHold_Read);
    }
    oThird.join();
    oFourth.join();
    EXPECT_EQ(EC_E_NOERROR, adwRes[0]);
    EXPECT_EQ(EC_E_NOERROR, adwRes[1]);
    EXPECT_EQ(pvTableLock, CZentrelInterfaceProvider::S_poMasterListLock);
}

TEST(IfInstance, TheReceiveCallbackKeepsNoFrameAndDeliversOnlyWhileInterruptsAreOn)
{
    EC_T_LINK_FRAMEDESC oFrame;
    memset(&oFrame, 0, sizeof(oFrame));
    EC_T_BOOL bProcessed = EC_FALSE;
    /* no instance: the flag is left alone */
    EXPECT_EQ(EC_E_INVALIDSTATE, CEcDevice::ReceiveFrameCallbackStatic((EC_T_VOID*)(uintptr_t)2, &oFrame, &bProcessed));
    EXPECT_EQ(EC_FALSE, bProcessed);

    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::InitMaster(2, &oParms));
    CZentrelInterfaceProvider::S_aMultiMaster[2].pInst->m_oVelEcatDesc.bInterruptEnabled = EC_FALSE;
    EXPECT_EQ(EC_E_INVALIDSTATE, CEcDevice::ReceiveFrameCallbackStatic((EC_T_VOID*)(uintptr_t)2, &oFrame, &bProcessed));
    EXPECT_EQ(EC_TRUE, bProcessed);
    EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::DeinitMaster(2));
}

/* A call that holds instance 0 looks up instance 1 while instance 0 is being torn down: the teardown waits
 * for the call without holding the table lock, so the lookup goes through and both finish. */
TEST(IfInstance, ALookupDuringATeardownDoesNotDeadlock)
{
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::InitMaster(0, &oParms));
    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::InitMaster(1, &oParms));
    CQuorInterface* pIf0 = nullptr;
    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::GetMasterInterface(0, &pIf0, eIfHold_Read));

    std::atomic<bool>       bDone{false};
    std::atomic<EC_T_DWORD> dwDeinit{EC_E_ERROR};
    std::thread             oTeardown([&] {
        dwDeinit = CZentrelInterfaceProvider::DeinitMaster(0);
        bDone    = true;
    });
    HostWaitUntil([pIf0] { return pIf0->m_oLock.GetExclusiveLockReqCount() != 0; }, "teardown waits for instance 0");

    CQuorInterface* pIf1 = nullptr;
    EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::GetMasterInterface(1, &pIf1, eIfHold_Read));
    CZentrelInterfaceProvider::ReleaseMasterInterface(pIf1, eIfHold_Read);
    EXPECT_FALSE(bDone.load());
    CZentrelInterfaceProvider::ReleaseMasterInterface(pIf0, eIfHold_Read);
    HostWaitUntil([&bDone] { return bDone.load(); }, "teardown of instance 0");
    oTeardown.join();
    EXPECT_EQ(EC_E_NOERROR, dwDeinit.load());
    EXPECT_EQ(EC_E_INVALIDSTATE, CZentrelInterfaceProvider::GetMasterInterface(0, &pIf0, eIfHold_Read));
    EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::DeinitMaster(1));
}

/* A lookup that found the instance just before its teardown waits for the instance lock and then leaves
 * with "invalid state"; the interface is deleted only after it left. */
TEST(IfInstance, ALookupPinnedBeforeTheTeardownLeavesBeforeTheDeletion)
{
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::InitMaster(0, &oParms));
    /* instance 1 keeps the table (and its lock) while instance 0 goes */
    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::InitMaster(1, &oParms));
    CQuorInterface* pIf0 = nullptr;
    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::GetMasterInterface(0, &pIf0, eIfHold_Exclusive));

    std::atomic<EC_T_DWORD> dwLookup{EC_E_BUSY};
    std::thread             oCaller([&] {
        CQuorInterface* pIf = nullptr;
        dwLookup            = CZentrelInterfaceProvider::GetMasterInterface(0, &pIf, eIfHold_Read);
    });
    HostWaitUntil([pIf0] { return EcWordLoad(&pIf0->m_dwLookupsPending) != 0; }, "a lookup pinned to instance 0");
    std::thread oTeardown([] { CZentrelInterfaceProvider::DeinitMaster(0); });
    HostWaitUntil([pIf0] { return pIf0->m_oLock.GetExclusiveLockReqCount() != 0; }, "teardown waits for instance 0");
    CZentrelInterfaceProvider::ReleaseMasterInterface(pIf0, eIfHold_Exclusive);
    oCaller.join();
    oTeardown.join();
    EXPECT_EQ(EC_E_INVALIDSTATE, dwLookup.load());
    EXPECT_EQ(nullptr, CZentrelInterfaceProvider::S_aMultiMaster[0].pInst);
    EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::DeinitMaster(1));
}

/* The job task raises a notification while an API call holds the instance exclusively and waits for the job
 * task: the notification path takes no instance lock, so it is delivered and nothing waits on the other. */
TEST(IfInstance, ANotificationOnTheJobTaskDoesNotWaitForTheInstanceLock)
{
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::InitMaster(0, &oParms));
    CQuorInterface* pIf = nullptr;
    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::GetMasterInterface(0, &pIf, eIfHold_Read));
    EC_T_REGISTERRESULTS oResults;
    ASSERT_EQ(EC_E_NOERROR, pIf->RegisterClient(&CountNotify, nullptr, &oResults));
    CZentrelInterfaceProvider::ReleaseMasterInterface(pIf, eIfHold_Read);
    S_dwDelivered = 0;

    /* the API call: exclusive, and it waits until the job task's notification has arrived */
    std::atomic<bool> bApiDone{false};
    std::thread       oApi([&] {
        CQuorInterface* pExcl = nullptr;
        ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::GetMasterInterface(0, &pExcl, eIfHold_Exclusive));
        HostWaitUntil([] { return __atomic_load_n(&S_dwDelivered, __ATOMIC_SEQ_CST) != 0; }, "job notification");
        CZentrelInterfaceProvider::ReleaseMasterInterface(pExcl, eIfHold_Exclusive);
        bApiDone = true;
    });
    HostWaitUntil([pIf] { return pIf->m_oLock.IsLockedExclusive() != EC_FALSE; }, "API call holds instance 0");
    std::thread oJob([] {
        EC_T_NOTIFYPARMS oNotify;
        memset(&oNotify, 0, sizeof(oNotify));
        CQuorInterface::WrapperToNotifyAllClients(0, 0, EC_NOTIFY_STATECHANGED, &oNotify);
    });
    oJob.join();
    oApi.join();
    EXPECT_TRUE(bApiDone.load());
    EXPECT_EQ(1u, S_dwDelivered);
    EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::DeinitMaster(0));
}

/* an instance's configuration reports to that instance's log, also once another instance was initialised after it */
TEST(IfInstance, EachInstanceLogsThroughItsOwnSettings)
{
    LogSink                aSinks[2] = {LogSink(EC_LOG_LEVEL_VERBOSE), LogSink(EC_LOG_LEVEL_VERBOSE)};
    const std::string      oEni      = EniWithUnknownElement();
    EC_T_INIT_MASTER_PARMS aParms[2];
    for (EC_T_DWORD dwId = 0; dwId < 2; dwId++) {
        aParms[dwId]          = StubInitParms();
        aParms[dwId].LogParms = aSinks[dwId].Parms();
    }
    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::InitMaster(0, &aParms[0]));
    CQuorInterface* pFirst = nullptr;
    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::GetMasterInterface(0, &pFirst, eIfHold_CallExclusive));
    EXPECT_EQ(EC_E_NOERROR, pFirst->ConfigLoad(eCnfType_Data, (EC_T_BYTE*)oEni.data(), (EC_T_DWORD)oEni.size()));
    EXPECT_EQ(1u, aSinks[0].Count(C_szUnknownElement));
    /* the second instance, started while the first one's configuration is loaded, takes none of its messages */
    ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::InitMaster(1, &aParms[1]));
    EXPECT_EQ(EC_E_NOERROR, pFirst->ConfigAddJunctionRedundancyConnection(1002, 1, 1007, 1));
    EXPECT_EQ(EC_E_NOERROR, pFirst->ConfigApply());
    CZentrelInterfaceProvider::ReleaseMasterInterface(pFirst, eIfHold_CallExclusive);
    EXPECT_EQ(1u, aSinks[0].Count("Add junction red between head 1002"));
    EXPECT_EQ(0u, aSinks[1].Count("Add junction red"));
    /* and its own configuration reports to its own log */
    EXPECT_EQ(EC_E_NOERROR, ConfigureInstance(1, oEni));
    EXPECT_EQ(1u, aSinks[1].Count(C_szUnknownElement));
    EXPECT_EQ(1u, aSinks[0].Count(C_szUnknownElement));
    for (EC_T_DWORD dwId = 0; dwId < 2; dwId++) {
        EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::DeinitMaster(dwId));
    }
    *G_pLogParmsVelEthercat = EC_T_LOG_PARMS{0, nullptr, nullptr};
}

/* two threads bring their own instances up, configure and tear them down, again and again: under ThreadSanitizer
 * neither touches log settings the other uses, and each instance's messages reach its own log */
TEST(IfInstance, TwoThreadsInitialiseConfigureAndDeinitialiseTheirInstances)
{
    const unsigned    nRounds = 4;
    LogSink           aSinks[2];
    const std::string oEni = EniWithUnknownElement();
    std::atomic<int>  nFailures{0};
    auto              fnRounds = [&](EC_T_DWORD dwId) {
        EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
        oParms.LogParms               = aSinks[dwId].Parms();
        for (unsigned n = 0; n < nRounds; n++) {
            nFailures += (CZentrelInterfaceProvider::InitMaster(dwId, &oParms) == EC_E_NOERROR) ? 0 : 1;
            nFailures += (ConfigureInstance(dwId, oEni) == EC_E_NOERROR) ? 0 : 1;
            nFailures += (CZentrelInterfaceProvider::DeinitMaster(dwId) == EC_E_NOERROR) ? 0 : 1;
        }
    };
    std::thread oFirst(fnRounds, 0);
    std::thread oSecond(fnRounds, 1);
    oFirst.join();
    oSecond.join();
    EXPECT_EQ(0, nFailures.load());
    EXPECT_EQ(nRounds, aSinks[0].Count(C_szUnknownElement));
    EXPECT_EQ(nRounds, aSinks[1].Count(C_szUnknownElement));
    *G_pLogParmsVelEthercat = EC_T_LOG_PARMS{0, nullptr, nullptr};
}
