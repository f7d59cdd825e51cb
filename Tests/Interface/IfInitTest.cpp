/*
 * Instance initialisation and teardown: what a teardown keeps, every failed
 * allocation cleaned up; a second initialisation leaves the running
 * instance alone; unknown configuration types; the master information; the
 * clients told that their registration was dropped.
 */
#include <gtest/gtest.h>

#include "EcCfgMem.h"
#include "EcError.h"
#include "IfReleasedMemory.h"
#include "IfStubInstance.h"
#include "MasterENI.h"

namespace {

/* the n-th allocation from now fails */
unsigned  S_nAllocCountdown = 0;
// Zero means disarmed: the first test short-circuits, so the counter never wraps below zero. Armed
// with 3, two calls return EC_FALSE and count down to 1, the third returns EC_TRUE and leaves 0,
// and later allocations succeed again. A counter still above zero after a run therefore means that
// the run ended before its n-th allocation.
EC_T_BOOL FailNthAllocation(size_t)
{
    return (S_nAllocCountdown != 0) && (--S_nAllocCountdown == 0) ? EC_TRUE : EC_FALSE;
}

// The client is registered with a null context, so the callback hands its result to the tests
// through these two variables.
EC_T_DWORD S_dwDropped     = 0;
EC_T_DWORD S_dwDroppedCode = 0;
EC_T_DWORD KeepDropped(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
{
    if (dwCode == EC_NOTIFY_CLIENTREGISTRATION_DROPPED) {
        EXPECT_EQ(4u, pParms->dwInBufSize);
        memcpy(&S_dwDropped, pParms->pbyInBuf, sizeof(S_dwDropped));
        S_dwDroppedCode = dwCode;
    }
    return 0;
}

} // namespace

/* a teardown for a reconfiguration keeps only the instance, its parameter copy, its configuration data and the
 * acyclic frame slots (taken by the next master) booked; the final teardown releases those too (the sanitizer
 * run checks that nothing stays on the heap) */
TEST(IfInit, ATeardownForReconfigurationKeepsOnlyWhatTheNextInitialisationUses)
{
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    HeldInstance    oHeld(&oParms, EC_TRUE);
    CQuorInterface* pIf = oHeld.pIf;
    ASSERT_NE(nullptr, pIf);
    EC_T_REGISTERRESULTS oResults;
    EXPECT_EQ(EC_E_NOERROR, pIf->RegisterClient(&KeepDropped, nullptr, &oResults));
    EXPECT_GT(pIf->m_oMemLog.nCurrUsage, sizeof(CQuorInterface) + sizeof(EC_T_INIT_MASTER_PARMS) + sizeof(CEcConfigData));
    pIf->DisableJobs(0);
    EXPECT_EQ(EC_E_NOERROR, pIf->DeinitMasterEx(EC_TRUE, EC_TRUE));
    // A reference, not a copy: the checks after the final teardown read the same member again and
    // see it cleared, while the interface object itself still exists.
    const EC_T_KEPT_ACYC_FRAMES& oKept = pIf->m_oKeptAcycFrames;
    ASSERT_NE(nullptr, oKept.aoFrames);
    EXPECT_EQ(oParms.dwMaxAcycFramesQueued, oKept.dwNumFrames);
    // Each slot is booked as one frame plus its command descriptors: 2 frames of 3 commands would
    // count 2 frame sizes and 6 descriptor sizes.
    const size_t nSlots = oKept.dwNumFrames * (sizeof(CEcSlaveFrame) + oKept.dwCmdsPerFrame * sizeof(ECAT_SLAVECMD_DESC));
    // An exact sum, so anything else that stays booked across a reconfiguration fails here and has
    // to be added to it deliberately.
    EXPECT_EQ(sizeof(CQuorInterface) + sizeof(EC_T_INIT_MASTER_PARMS) + sizeof(CEcConfigData) + nSlots,
              pIf->m_oMemLog.nCurrUsage);
    EXPECT_EQ(EC_E_NOERROR, pIf->DeinitMasterEx(EC_FALSE, EC_TRUE));
    EXPECT_EQ(nullptr, oKept.aoFrames);
    EXPECT_EQ(0u, oKept.dwNumFrames);
}

TEST(IfInit, EveryFailedAllocationReleasesEverything)
{
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    EC_T_OS_PARMS oOs = {EC_OS_PARMS_SIGNATURE, EC_OS_PARMS_SIZE, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0};
    oParms.pOsParms = &oOs;
    /* what a failure leaves on the heap shows in the sanitizer run's leak check */
    unsigned nFailures = 0;
    // The loop ends at the first n the initialisation does not reach; 1000 is only a bound. With
    // 40 allocations, n = 1 to 40 would each fail once, and n = 41 would leave the countdown at 1
    // and take the success branch.
    for (unsigned n = 1; n < 1000; n++) {
        S_nAllocCountdown = n;
        EcCfgSetAllocFault(&FailNthAllocation);
        EC_T_DWORD dwRes = CZentrelInterfaceProvider::InitMaster(0, &oParms);
        // Has to be read before the countdown is reset below, otherwise each run would look like a
        // hit.
        bool       bHit  = (S_nAllocCountdown == 0);
        EcCfgSetAllocFault(nullptr);
        S_nAllocCountdown = 0;
        if (!bHit) {
            EXPECT_EQ(EC_E_NOERROR, dwRes);
            EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::DeinitMaster(0));
            break;
        }
        nFailures++;
        EXPECT_NE(EC_E_NOERROR, dwRes) << "allocation " << n;
        // The slot and the lock count must be back at their starting values, as the next round
        // initialises the same id 0 again.
        EXPECT_EQ(nullptr, CZentrelInterfaceProvider::S_aMultiMaster[0].pInst) << "allocation " << n;
        EXPECT_EQ(0u, CZentrelInterfaceProvider::S_dwMasterListLockCnt) << "allocation " << n;
    }
    // Without this, a hook that is never called would pass: the first round would succeed and end
    // the loop with no failure tried.
    EXPECT_GT(nFailures, 10u);
}

/* the n-th allocation of creating instance 0 and configuring it from the embedded ENI fails: whatever got
 * booked on the way is released by the teardown */
TEST(IfInit, EveryFailedAllocationAcrossCreationAndConfigurationLeavesNothingBooked)
{
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    ReleasedMemory         oReleased;
    unsigned               nFailures = 0;
    for (unsigned n = 1; n < 100000; n++) {
        // The release count runs on across the rounds, so each round compares against its own
        // starting value.
        unsigned nReleasesBefore = oReleased.Releases();
        S_nAllocCountdown = n;
        EcCfgSetAllocFault(&FailNthAllocation);
        EC_T_DWORD dwRes = CZentrelInterfaceProvider::InitMaster(0, &oParms);
        CQuorInterface* pIf = nullptr;
        if (dwRes == EC_E_NOERROR) {
            EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::GetMasterInterface(0, &pIf, eIfHold_Exclusive));
            // Overwrites the result of the creation, so the checks below cover whichever of the
            // two steps failed.
            dwRes = pIf->ConfigureMaster(eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data,
                                         (EC_T_DWORD)MasterENI_xml_data_size);
            // The hold goes back before DeinitMaster, which waits for calls that still hold the
            // instance.
            CZentrelInterfaceProvider::ReleaseMasterInterface(pIf, eIfHold_Exclusive);
        }
        bool bHit = (S_nAllocCountdown == 0);
        EcCfgSetAllocFault(nullptr);
        S_nAllocCountdown = 0;
        // A failed InitMaster leaves pIf null and has nothing to tear down; a failed configuration
        // still leaves a created instance behind.
        if (pIf != nullptr) {
            EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::DeinitMaster(0)) << "allocation " << n;
        }
        if (n > 1) { /* the first allocation is the instance itself: without it there is no logger */
            EXPECT_GT(oReleased.Releases(), nReleasesBefore) << "allocation " << n;
        }
        EXPECT_EQ(0u, oReleased.LeftBooked()) << "allocation " << n;
        if (!bHit) {
            EXPECT_EQ(EC_E_NOERROR, dwRes);
            break;
        }
        nFailures++;
        EXPECT_NE(EC_E_NOERROR, dwRes) << "allocation " << n;
        // Stops at the first allocation that breaks a check instead of repeating the report for
        // the following ones.
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_GT(nFailures, 100u);
}

TEST(IfInit, ASecondInitialisationLeavesTheRunningInstanceAlone)
{
    // Declared before the held instance and so destroyed after it: the sink is still there for
    // messages during the teardown.
    LogSink                oLog;
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    oParms.LogParms               = oLog.Parms();
    HeldInstance    oHeld(&oParms, EC_TRUE);
    CQuorInterface* pIf = oHeld.pIf;
    ASSERT_NE(nullptr, pIf);
    CZentrel* pMaster = pIf->m_oVelEcatDesc.poMaster;
    EXPECT_EQ(EC_E_INVALIDSTATE,
              pIf->InitMasterEx(0, EC_FALSE, pIf->m_oVelEcatDesc.pInitMasterParms, nullptr, nullptr, nullptr,
                                eCnfType_None, nullptr, 0));
    EXPECT_TRUE(oLog.Has("ecatInitMaster() Stack already initialized!"));
    EXPECT_EQ(pMaster, pIf->m_oVelEcatDesc.poMaster);
    // The refused call must not run the cleanup of a failed initialisation on the live instance,
    // which would release its master and this FIFO.
    EXPECT_NE(nullptr, pIf->m_oVelEcatDesc.pFreeMcSmOrderFifoApi);
}

TEST(IfInit, UnknownConfigurationTypesAreRefusedAfterTheChecks)
{
    LogSink                oLog;
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    oParms.LogParms               = oLog.Parms();
    for (EC_T_DWORD dwType : {0u, 9u}) {
        CQuorInterface oIf;
        // The interface is a local object outside the instance table, so the test sets up its lock
        // itself before InitMaster.
        ASSERT_EQ(EC_E_NOERROR, oIf.m_oLock.InitInstance());
        EXPECT_EQ(EC_E_NOTSUPPORTED, oIf.InitMaster(0, EC_TRUE, &oParms, nullptr, nullptr, nullptr,
                                                    (EC_T_CNF_TYPE)dwType, nullptr, 0));
        EXPECT_EQ(EC_FALSE, oIf.m_oVelEcatDesc.bInitialized);
        EXPECT_EQ(nullptr, oIf.m_oVelEcatDesc.pInitMasterParms);
    }
    EXPECT_EQ(2u, oLog.Count("ecatInitMaster() Unknown config type"));
}

TEST(IfInit, TheMasterInformation)
{
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    HeldInstance    oHeld(&oParms, EC_FALSE);
    CQuorInterface* pIf = oHeld.pIf;
    ASSERT_NE(nullptr, pIf);
    EXPECT_EQ(EC_E_INVALIDPARM, pIf->GetMasterInfo(nullptr));
    EC_T_MASTER_INFO oInfo;
    // The pattern separates written fields from untouched ones: the slave count must become 0,
    // while the reserved words must keep 0xAA in each byte.
    memset(&oInfo, 0xAA, sizeof(oInfo));
    EXPECT_EQ(EC_E_NOERROR, pIf->GetMasterInfo(&oInfo));
    EXPECT_EQ(0x0300010Cu, oInfo.dwMasterVersion);
    EXPECT_EQ(0u, oInfo.BusDiagnosisInfo.dwNumCfgSlaves);
    EXPECT_EQ(0xAAAAAAAAu, oInfo.adwReserved[0]);
}

/* a teardown for a reconfiguration tells the clients 1, the final teardown 0; either way they are gone */
TEST(IfInit, ClientsAreToldTheirRegistrationWasDropped)
{
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    for (EC_T_BOOL bForConfiguration : {EC_TRUE, EC_FALSE}) {
        ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::InitMaster(0, &oParms));
        CQuorInterface* pIf = nullptr;
        ASSERT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::GetMasterInterface(0, &pIf, eIfHold_Exclusive));
        EC_T_REGISTERRESULTS oResults;
        ASSERT_EQ(EC_E_NOERROR, pIf->RegisterClient(&KeepDropped, nullptr, &oResults));
        // 0xFF is neither of the two expected values, so a notification that never arrives cannot
        // pass, nor can a value left from the previous round.
        S_dwDropped     = 0xFF;
        S_dwDroppedCode = 0;
        if (bForConfiguration) {
            pIf->DisableJobs(0);
            EXPECT_EQ(EC_E_NOERROR, pIf->DeinitMasterEx(EC_TRUE, EC_TRUE));
            // With the client list empty, the DeinitMaster below has nobody left to notify, so the
            // 1 received here is not overwritten by the 0 of a final teardown.
            EXPECT_EQ(nullptr, pIf->m_oVelEcatDesc.pClntDescHead);
        }
        CZentrelInterfaceProvider::ReleaseMasterInterface(pIf, eIfHold_Exclusive);
        EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::DeinitMaster(0));
        EXPECT_EQ(EC_NOTIFY_CLIENTREGISTRATION_DROPPED, S_dwDroppedCode);
        EXPECT_EQ(bForConfiguration ? 1u : 0u, S_dwDropped);
    }
}
