/*
 * Initialisation parameters: the check of every incoming record, the limits
 * of the first initialisation, a record read only within its dwSize, the
 * stored copy's read-back and the settings that change at run time.
 */
#include <gtest/gtest.h>

#include <functional>

#include "EcError.h"
#include "EcOs.h"
#include "IfStubInstance.h"

namespace {

// One row of the table: fnMutate changes a single thing in a fresh, otherwise accepted record, so
// the expected status and message can be put down to that change alone.
struct ParmCase
{
    const char*                                  szName;
    std::function<void(EC_T_INIT_MASTER_PARMS&)> fnMutate;
    EC_T_DWORD                                   dwStatus;
    // Holds either the full text or just the telling part of it, such as "maximum is 4095
    // (requested: 4096)". A text that starts with "CQuorInterface::" also makes the loop run the
    // record check directly on an instance of its own.
    const char*                                  szMessage; /* nullptr: none expected */
};

// These blocks have static storage, so the captureless lambdas in the table can take their
// addresses and the pointers stay valid through every round.
EC_T_LINK_PARMS S_oBadLink = {0xAB000000, sizeof(EC_T_LINK_PARMS), {}, "ICSS", 1, EcLinkMode_POLLING, 0};
// The signature differs from S_oBadLink and the block is only used in the redundant slot, with the
// main link left null. That way the case fails for the missing main link and not for a bad
// signature.
EC_T_LINK_PARMS S_oGoodLink = {0xBA13CB31, sizeof(EC_T_LINK_PARMS), {}, "ICSS", 1, EcLinkMode_POLLING, 0};
// The signature is right and the size is one byte below the 40 named in the expected message, so
// only the size can be the reason for the refusal.
EC_T_OS_PARMS   S_oShortOs  = {EC_OS_PARMS_SIGNATURE, 39, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0};

} // namespace

/* the record's own check and the limits of the first initialisation, through the instance table */
TEST(IfInitParms, EveryCheckHasItsStatusAndMessage)
{
    // Limits are tested on both sides where they have two: 83 and 84 bytes, 4095 and 4096 slaves,
    // 0, 127 and 128 queued frames. The pattern and version cases share one status, so only the
    // message tells them apart: against the accepted 0xAEC3010C, the first changes the upper half
    // (0xAED3) and the second the lower half (0x110C).
    const ParmCase aCases[] = {
        {"accepted", [](EC_T_INIT_MASTER_PARMS&) {}, EC_E_NOERROR, nullptr},
        {"84 bytes", [](EC_T_INIT_MASTER_PARMS& p) { p.dwSize = 84; }, EC_E_NOERROR, nullptr},
        {"pattern", [](EC_T_INIT_MASTER_PARMS& p) { p.dwSignature = 0xAED3010C; }, 0x98130030,
         "CQuorInterface::CheckMasterParms() Invalid validation pattern!"},
        {"version", [](EC_T_INIT_MASTER_PARMS& p) { p.dwSignature = 0xAEC3110C; }, 0x98130030,
         "CQuorInterface::CheckMasterParms() Invalid version (incompatible)!"},
        {"83 bytes", [](EC_T_INIT_MASTER_PARMS& p) { p.dwSize = 83; }, EC_E_INVALIDPARM,
         "CQuorInterface::CheckMasterParms() parameter set too small!"},
        {"cycle 0", [](EC_T_INIT_MASTER_PARMS& p) { p.dwBusCycleTimeUsec = 0; }, EC_E_INVALIDPARM,
         "CQuorInterface::CheckMasterParms() dwBusCycleTimeUsec missing!"},
        {"4095 slaves", [](EC_T_INIT_MASTER_PARMS& p) { p.dwMaxBusSlaves = 4095; }, EC_E_NOERROR, nullptr},
        {"4096 slaves", [](EC_T_INIT_MASTER_PARMS& p) { p.dwMaxBusSlaves = 4096; }, EC_E_INVALIDPARM,
         "maximum is 4095 (requested: 4096)"},
        {"127 queued", [](EC_T_INIT_MASTER_PARMS& p) { p.dwMaxAcycFramesQueued = 127; }, EC_E_NOERROR, nullptr},
        {"0 queued", [](EC_T_INIT_MASTER_PARMS& p) { p.dwMaxAcycFramesQueued = 0; }, EC_E_INVALIDPARM,
         "must be 1 ... 127 (requested: 0)"},
        {"128 queued", [](EC_T_INIT_MASTER_PARMS& p) { p.dwMaxAcycFramesQueued = 128; }, EC_E_INVALIDPARM,
         "must be 1 ... 127 (requested: 128)"},
        {"master redundancy", [](EC_T_INIT_MASTER_PARMS& p) { p.MasterRedParms.bEnabled = EC_TRUE; }, EC_E_NOTSUPPORTED,
         "ecatInitMaster() Master redundancy is not supported!"},
        {"VLAN", [](EC_T_INIT_MASTER_PARMS& p) { p.bVLANEnable = EC_TRUE; }, EC_E_NOTSUPPORTED,
         "ecatInitMaster() VLAN is not supported!"},
        {"link signature", [](EC_T_INIT_MASTER_PARMS& p) { p.pLinkParms = &S_oBadLink; }, EC_E_INVALIDPARM,
         "ecatInitMaster() Invalid link layer parameter (wrong signature)!"},
        {"red without main", [](EC_T_INIT_MASTER_PARMS& p) { p.pLinkParmsRed = &S_oGoodLink; }, EC_E_INVALIDPARM,
         "(Null pointer at main, but red not null)!"},
        {"OS parameters short", [](EC_T_INIT_MASTER_PARMS& p) { p.pOsParms = &S_oShortOs; }, EC_E_INVALIDPARM,
         "OS layer parameter size 39 too small! Size of EC_T_OS_PARMS is 40 bytes."},
    };
    for (const ParmCase& c : aCases) {
        // A new sink in each round keeps a message logged by an earlier case from satisfying a
        // later one.
        LogSink                oLog;
        EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
        oParms.LogParms               = oLog.Parms();
        c.fnMutate(oParms);
        // All rounds use slot 3, so each depends on the previous one having left that slot empty.
        EXPECT_EQ(c.dwStatus, CZentrelInterfaceProvider::InitMaster(3, &oParms)) << c.szName;
        // 16 is the length of "CQuorInterface::". The empty string stands in for a null message
        // because strncmp must not be given a null pointer; accepted cases therefore skip this
        // branch.
        if (strncmp(c.szMessage == nullptr ? "" : c.szMessage, "CQuorInterface::", 16) == 0) {
            /* the record's own check logs with the interface's log parameters, which a new instance takes
             * from the record only after the check */
            CQuorInterface oIf;
            oIf.m_oLogParms = oLog.Parms();
            EXPECT_EQ(c.dwStatus, oIf.CheckMasterParms(&oParms)) << c.szName;
        }
        // The lookup has to come after both calls, since the messages of the record's own check
        // reach the sink through the direct call.
        if (c.szMessage != nullptr) {
            EXPECT_TRUE(oLog.Has(c.szMessage)) << c.szName;
        }
        // An accepted record leaves a live instance that must be released before the next round; a
        // refused one must not leave a half-built instance in the table.
        if (c.dwStatus == EC_E_NOERROR) {
            EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::DeinitMaster(3)) << c.szName;
        } else {
            EXPECT_EQ(nullptr, CZentrelInterfaceProvider::S_aMultiMaster[3].pInst) << c.szName;
        }
    }
    // Checked after accepted and refused rounds alike: an error path that returned with the list
    // still locked would leave the count above zero.
    EXPECT_EQ(0u, CZentrelInterfaceProvider::S_dwMasterListLockCnt);
}

TEST(IfInitParms, NullRecordIsRefused)
{
    CQuorInterface oIf;
    EXPECT_EQ(EC_E_INVALIDPARM, oIf.CheckMasterParms(nullptr));
    EXPECT_EQ(EC_E_INVALIDPARM, CZentrelInterfaceProvider::InitMaster(0, nullptr));
}

/* fields at offsets 88 and above of an 84-byte record are never read: what lies behind it does not count */
TEST(IfInitParms, AShortRecordIsReadOnlyWithinItsSize)
{
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    // Only the stated size shrinks; the object itself is still complete, so writing the fields
    // behind byte 84 is valid memory access. If bEnabled were read, the initialisation would end
    // in EC_E_NOTSUPPORTED, as in the "master redundancy" case.
    oParms.dwSize                 = 84;
    /* what follows the caller's 84 bytes in memory: garbage */
    oParms.MasterRedParms.bEnabled           = EC_TRUE;
    oParms.wMaxSlavesProcessedPerBusScanStep = 7;
    oParms.dwMaxS2SMbxSize                   = 1234;
    HeldInstance    oHeld(&oParms, EC_FALSE);
    CQuorInterface* pIf = oHeld.pIf;
    ASSERT_NE(nullptr, pIf);
    const EC_T_INIT_MASTER_PARMS* pStored = pIf->m_oVelEcatDesc.pInitMasterParms;
    // The stored copy keeps the caller's size of 84, while the fields beyond it read as zero
    // instead of the 7 and 1234 set above.
    EXPECT_EQ(84u, pStored->dwSize);
    EXPECT_EQ(EC_FALSE, pStored->MasterRedParms.bEnabled);
    EXPECT_EQ(0, pStored->wMaxSlavesProcessedPerBusScanStep);
    EXPECT_EQ(0u, pStored->dwMaxS2SMbxSize);
    /* the derived limits take their defaults */
    EXPECT_EQ(4096u, pIf->m_oVelEcatDesc.poMaster->m_dwMaxAcycBytesPerCycle);
    EXPECT_EQ(32u, pIf->m_oVelEcatDesc.poMaster->m_dwMaxAcycFramesPerCycle);

    /* a change with the same short record and garbage behind it is no change of master redundancy */
    oParms.dwBusCycleTimeUsec = 500;
    EXPECT_EQ(EC_E_NOERROR, pIf->SetMasterParms(&oParms));
    // pStored was fetched before the change, so seeing 500 through it also shows that the stored
    // record is updated in place and not replaced.
    EXPECT_EQ(500u, pStored->dwBusCycleTimeUsec);
    EXPECT_EQ(EC_FALSE, pStored->MasterRedParms.bEnabled);
}

TEST(IfInitParms, SettingsThatChangeAndThoseThatDoNot)
{
    LogSink                oLog;
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    oParms.LogParms               = oLog.Parms();
    HeldInstance    oHeld(&oParms, EC_FALSE);
    CQuorInterface* pIf = oHeld.pIf;
    ASSERT_NE(nullptr, pIf);
    // The timeout follows the bus cycle by a factor of 15: 1000 gives 15000 here, 500 gives 7500
    // and 2000 gives 30000 further down.
    EXPECT_EQ(15000u, pIf->m_oVelEcatDesc.dwOrderTimeout);

    EC_T_INIT_MASTER_PARMS oFixed = oParms;
    oFixed.dwMaxBusSlaves         = 17;
    EXPECT_EQ(EC_E_NOTSUPPORTED, pIf->SetMasterParms(&oFixed));
    EXPECT_TRUE(oLog.Has("CQuorInterface::ChangeMasterParms(), changing dwMaxBusSlaves is not supported!"));
    // The refused change must leave the stored record as it was, at 16 slaves and not 17.
    EXPECT_EQ(16u, pIf->m_oVelEcatDesc.pInitMasterParms->dwMaxBusSlaves);

    // Starts again from oParms and not from oFixed, whose 17 slaves would have the whole change
    // refused.
    EC_T_INIT_MASTER_PARMS oNew = oParms;
    oNew.dwBusCycleTimeUsec     = 500;
    oNew.dwMaxAcycBytesPerCycle = 3000;
    EXPECT_EQ(EC_E_NOERROR, pIf->SetMasterParms(&oNew));
    EXPECT_EQ(7500u, pIf->m_oVelEcatDesc.dwOrderTimeout);
    EXPECT_TRUE(oLog.Has("CQuorInterface::ChangeMasterParms(): changing dwBusCycleTimeUsec from 1000 to 500"));
    /* 3000 bytes and no frame limit: 3000 / 1514 = 1, raised to 3 */
    EXPECT_EQ(3u, pIf->m_oVelEcatDesc.poMaster->m_dwMaxAcycFramesPerCycle);
    EXPECT_EQ(16, pIf->m_oVelEcatDesc.poMaster->m_wMaxSlavesProcessedPerCycle);

    // The single setter refuses a cycle of 0 just as the record check does, and an accepted value
    // must recompute the timeout too.
    EXPECT_EQ(EC_E_INVALIDPARM, pIf->SetMasterInitParmBusCycleTimeUsec(0));
    EXPECT_EQ(EC_E_NOERROR, pIf->SetMasterInitParmBusCycleTimeUsec(2000));
    EXPECT_EQ(30000u, pIf->m_oVelEcatDesc.dwOrderTimeout);
}

TEST(IfInitParms, TheStoredCopyIsReadBackWithItsBlocksWhereTheyFit)
{
    LogSink                oLog;
    EC_T_OS_PARMS          oOs    = {EC_OS_PARMS_SIGNATURE, EC_OS_PARMS_SIZE, nullptr, nullptr, 0, nullptr, nullptr,
                                     nullptr, nullptr, 0};
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    oParms.LogParms               = oLog.Parms();
    oParms.pOsParms               = &oOs;
    HeldInstance    oHeld(&oParms, EC_FALSE);
    CQuorInterface* pIf = oHeld.pIf;
    ASSERT_NE(nullptr, pIf);

    /* exactly the record: the OS block does not fit and is announced */
    EC_T_INIT_MASTER_PARMS oBack;
    // The fill pattern makes the null checks below meaningful: a pointer that the call left
    // untouched would read as 0xAA bytes, not as null.
    memset(&oBack, 0xAA, sizeof(oBack));
    EXPECT_EQ(EC_E_NOERROR, pIf->GetMasterParms(&oBack, sizeof(oBack)));
    EXPECT_EQ(nullptr, oBack.pOsParms);
    EXPECT_EQ(nullptr, oBack.pLinkParms);
    EXPECT_EQ(nullptr, oBack.pLinkParmsRed);
    EXPECT_EQ(oParms.dwMaxAcycFramesQueued, oBack.dwMaxAcycFramesQueued);
    // Counted before the second read-back, so the one entry belongs to the call above. Lack of
    // room for the block is only logged; the call still succeeds and returns the pointer as null.
    EXPECT_EQ(1u, oLog.Count("CQuorInterface::GetMasterParms(): buffer too small to store OS parms"));

    /* with room behind the record the OS block is copied and pointed to */
    alignas(8) EC_T_BYTE abyBuf[sizeof(EC_T_INIT_MASTER_PARMS) + 2 * sizeof(EC_T_OS_PARMS)];
    // The byte buffer is aligned to 8 because it is accessed as a record, and it has room for two
    // OS blocks although only one is stored.
    EC_T_INIT_MASTER_PARMS* pBack = (EC_T_INIT_MASTER_PARMS*)abyBuf;
    EXPECT_EQ(EC_E_NOERROR, pIf->GetMasterParms(pBack, sizeof(abyBuf)));
    ASSERT_NE(nullptr, pBack->pOsParms);
    // The returned pointer leads into the caller's own buffer, so it is valid only as long as
    // abyBuf is.
    EXPECT_GT((EC_T_BYTE*)pBack->pOsParms, abyBuf);
    EXPECT_EQ(EC_OS_PARMS_SIGNATURE, pBack->pOsParms->dwSignature);

    // One byte below the minimum for the record itself is an error, unlike missing room for an
    // attached block.
    EXPECT_EQ(EC_E_INVALIDPARM, pIf->GetMasterParms(&oBack, EC_INIT_MASTER_PARMS_SIZE - 1));
    EXPECT_TRUE(oLog.Has("CQuorInterface::GetMasterParms(): buffer too small!"));
}

/* at level 5 every field within dwSize is logged, in record order, pointers as 1 or 0 */
TEST(IfInitParms, TheCheckLogsTheFieldsWithinTheRecord)
{
    LogSink        oLog(EC_LOG_LEVEL_VERBOSE);
    CQuorInterface oIf;
    oIf.m_oLogParms               = oLog.Parms();
    EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
    oParms.dwSize                 = 84;
    // The check logs through oIf.m_oLogParms; the record's own log parameters are set so that its
    // pLogContext is not null and shows up as 1 below.
    oParms.LogParms               = oLog.Parms();
    EXPECT_EQ(EC_E_NOERROR, oIf.CheckMasterParms(&oParms));
    EXPECT_TRUE(oLog.Has("EC_T_INIT_MASTER_PARMS::dwSignature                   0xaec3010c"));
    EXPECT_TRUE(oLog.Has("EC_T_INIT_MASTER_PARMS::dwSize                        84"));
    EXPECT_TRUE(oLog.Has("EC_T_INIT_MASTER_PARMS::pLinkParms                    0"));
    EXPECT_TRUE(oLog.Has("EC_T_INIT_MASTER_PARMS::LogParms.pLogContext          1"));
    // The redundancy block lies behind byte 84, so a line naming it would mean that the check had
    // read past the stated size.
    EXPECT_FALSE(oLog.Has("MasterRedParms"));
}
