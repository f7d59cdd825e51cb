/*
 * The tables and pools InitInstance sizes once for the later parts of the
 * master: process-variable tables, forced process data, the slave-to-slave
 * mailbox pool, the master sync unit records and the per-entry receive
 * buffers, each booked and given back by DeinitInstance, also when an
 * allocation fails on the way.
 */
#include "MasterRig.h"

#include "EcCfgMem.h"
#include "EcFrameStore.h"

namespace {

/* a master of the embedded ENI's configuration with its own memory logger */
struct PoolRig
{
    // The feature field is booked on a logger of its own, so that oLog counts only what the device
    // and the master take. The features are set here, before Init hands them to the master.
    explicit PoolRig(EC_T_WORD wTraceDataSize = 0, bool bSplit = false)
        : pFeatures(CZentrel::CreateFeatureField(0, &oFeatureLog)), oDevParms{&oCfg.oParms, &oLog}, oDevice(&oDevParms)
    {
        pFeatures->wTraceDataSize           = wTraceDataSize;
        pFeatures->bSplittedFrameProcessing = bSplit ? EC_TRUE : EC_FALSE;
    }
    ~PoolRig()
    {
        // The master goes first, as it was given the feature field. The check after it makes every
        // test that uses the rig a leak test, whatever else it looks at.
        pMaster.reset();
        CZentrel::FreeFeatureField(pFeatures, &oFeatureLog);
        EXPECT_EQ(0u, oLog.nCurrUsage);
    }
    EC_T_DWORD Init(bool bWithConfig = true)
    {
        // A second call replaces the master of the first. The constructor gets the ENI's master
        // part in either case; only InitInstance is told whether there is a configuration.
        pMaster.reset(new CZentrel(&oDevice, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0));
        return pMaster->InitInstance(pFeatures, bWithConfig ? &oCfg.oCfg : nullptr);
    }

    // The order of these members matters, since they are built in it: the loggers before the
    // feature field and the device parameters that point to them, the parameters before the
    // device, and the master last.
    MasterConfig               oCfg;
    EC_T_MEMORY_LOGGER         oLog        = {0, 0};
    EC_T_MEMORY_LOGGER         oFeatureLog = {0, 0};
    EC_T_INTFEATUREFIELD_DESC* pFeatures;
    EC_DEVICE_CTOR_PARMS       oDevParms;
    CEcDevice                  oDevice;
    std::unique_ptr<CZentrel>  pMaster;
};

// A size of 0 counts as all zero and does not touch the pointer, so a null table of no entries
// passes.
bool AllZero(const void* pv, size_t nSize)
{
    const EC_T_BYTE* pby = static_cast<const EC_T_BYTE*>(pv);
    for (size_t n = 0; n < nSize; n++) {
        if (pby[n] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(MasterInitPools, ProcessVariableTablesAndForcedData)
{
    struct Case
    {
        const char* szName;
        bool        bWithConfig;
        EC_T_WORD   wTraceDataSize;
        EC_T_DWORD  dwExtraInp, dwExtraOutp; /* beyond the configuration's variables */
    };
    // Two input entries are added in every case, and trace data adds one output entry. Without a
    // configuration that gives 0 + 2 inputs and 0 outputs, or 1 output with trace data, so the
    // third case is the one without an output table.
    const Case aCases[] = {
        {"configuration", true, 0, 2, 0},
        {"configuration with trace data", true, 8, 2, 1},
        {"no configuration", false, 0, 2, 0},
        {"no configuration, trace data", false, 8, 2, 1},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        PoolRig r(c.wTraceDataSize);
        ASSERT_EQ(EC_E_NOERROR, r.Init(c.bWithConfig));
        const CZentrel& m = *r.pMaster;
        EC_T_DWORD dwInp  = c.bWithConfig ? r.oCfg.oCfg.m_dwNumProcessInputVarInfoEntries : 0;
        EC_T_DWORD dwOutp = c.bWithConfig ? r.oCfg.oCfg.m_dwNumProcessOutputVarInfoEntries : 0;
        EXPECT_EQ(dwInp + c.dwExtraInp, m.m_dwNumAllocatedProcVarInfoEntriesInp);
        EXPECT_EQ(dwOutp + c.dwExtraOutp, m.m_dwNumAllocatedProcVarInfoEntriesOutp);
        /* a capacity of 0 has no table */
        EXPECT_EQ(m.m_dwNumAllocatedProcVarInfoEntriesOutp == 0, m.m_apProcVarInfoEntriesOutp == nullptr);
        ASSERT_NE(nullptr, m.m_apProcVarInfoEntriesInp);
        EXPECT_TRUE(AllZero(m.m_apProcVarInfoEntriesInp, m.m_dwNumAllocatedProcVarInfoEntriesInp * sizeof(void*)));
        // The capacity is reserved but nothing is entered yet; the same holds for the forced data,
        // with room for 100 and 0 in use.
        EXPECT_EQ(0u, m.m_dwProcVarInfoNumEntriesInp);
        EXPECT_EQ(100, m.m_wForceProcessDataMaxEntries);
        EXPECT_EQ(0, m.m_wForceProcessDataEntries);
        ASSERT_NE(nullptr, m.m_pForceProcessDataList);
        EXPECT_TRUE(AllZero(m.m_pForceProcessDataList, 100 * sizeof(EC_T_FORCE_RELEASE_PROCESS_DATA_INFO)));
    }
    /* the embedded ENI has variables in both directions, so the counts above were real */
    MasterConfig oCfg;
    // With counts of 0, the cases with and without a configuration would expect the same sizes and
    // prove nothing.
    EXPECT_GT(oCfg.oCfg.m_dwNumProcessInputVarInfoEntries, 0u);
    EXPECT_GT(oCfg.oCfg.m_dwNumProcessOutputVarInfoEntries, 0u);
}

TEST(MasterInitPools, SlaveToSlaveMailboxPool)
{
    /* data sizes that are no multiple of the record alignment included */
    for (EC_T_DWORD dwMaxSize : {128u, 3u, 1u}) {
        SCOPED_TRACE(dwMaxSize);
        PoolRig r;
        r.oCfg.oParms.dwMaxQueuedS2SMbxTfer = 4;
        r.oCfg.oParms.dwMaxS2SMbxSize       = dwMaxSize;
        ASSERT_EQ(EC_E_NOERROR, r.Init());
        CZentrel& m = *r.pMaster;
        ASSERT_NE(nullptr, m.m_pFreeS2SMbxCmd);
        ASSERT_EQ(4u, m.m_pFreeS2SMbxCmd->GetCount());
        std::vector<EcMailboxCmd*> aCmds;
        // All four are taken out before any is written to, so that an overlap between two of them
        // can be seen in the second pass.
        for (int i = 0; i < 4; i++) {
            EcMailboxCmd* pCmd = nullptr;
            ASSERT_TRUE(m.m_pFreeS2SMbxCmd->RemoveNoLock(pCmd));
            aCmds.push_back(pCmd);
        }
        for (EcMailboxCmd* pCmd : aCmds) {
            // With 3 or 1 data bytes the next record would start at an odd address if the distance
            // between records were not rounded up to the alignment.
            EXPECT_EQ(0u, (uintptr_t)pCmd % alignof(EcMailboxCmd));
            EXPECT_EQ(dwMaxSize, pCmd->length);
            EXPECT_EQ(0xF800u, pCmd->cmdId);
            // The data lies directly behind its record, so the distance between records has to
            // cover both.
            EXPECT_EQ((EC_T_BYTE*)pCmd + sizeof(EcMailboxCmd), pCmd->pbyData);
            EXPECT_TRUE(AllZero(pCmd->pbyData, dwMaxSize));
            /* a full data area reaches no other command */
            memset(pCmd->pbyData, 0xA5, dwMaxSize);
        }
        // Every data area is now full of 0xA5. Had one reached into its neighbour, the length or
        // id there would no longer be right.
        for (EcMailboxCmd* pCmd : aCmds) {
            EXPECT_EQ(dwMaxSize, pCmd->length);
            EXPECT_EQ(0xF800u, pCmd->cmdId);
            // Given back, so that the pool is complete again when the master is destroyed.
            m.m_pFreeS2SMbxCmd->AddNoLock(pCmd);
        }
    }
}

TEST(MasterInitPools, SlaveToSlavePoolNeedsBothLimitsAndRefusesImpossibleSizes)
{
    struct Case
    {
        EC_T_DWORD dwQueued, dwSize, dwResult;
        bool       bPool;
    };
    // A limit of 0 is no error: the master starts without a pool. Only sizes that cannot be
    // allocated make InitInstance fail, and then neither the pool nor its storage may be left
    // behind.
    const Case aCases[] = {
        {0, 128, EC_E_NOERROR, false},
        {4, 0, EC_E_NOERROR, false},
        /* more than the address space holds: no wrapped size is allocated */
        {0xFFFFFFFF, 0xFFFFFFFF, EC_E_NOMEMORY, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.dwQueued << " x " << c.dwSize);
        PoolRig r;
        r.oCfg.oParms.dwMaxQueuedS2SMbxTfer = c.dwQueued;
        r.oCfg.oParms.dwMaxS2SMbxSize       = c.dwSize;
        EXPECT_EQ(c.dwResult, r.Init());
        EXPECT_EQ(c.bPool, r.pMaster->m_pFreeS2SMbxCmd != nullptr);
        EXPECT_EQ(nullptr, r.pMaster->m_pbyS2SMbxStorage);
    }
}

TEST(MasterInitPools, MasterSyncUnitRecords)
{
    PoolRig r;
    EC_T_ENI_MASTER& oEni = r.oCfg.oCfg.m_oEniMaster;
    EC_T_MSU_INFO aMsu[3];
    EC_T_MSU_INFO* apMsu[3] = {&aMsu[0], &aMsu[1], &aMsu[2]};
    // A pattern other than zero, so that counters found to be 0 below cannot come from these
    // infos.
    memset(aMsu, 0x5A, sizeof(aMsu));
    // The infos lent to the configuration live on this function's stack and are gone before the
    // rig is, so the configuration's own values are kept and put back at the end.
    EC_T_WORD wSavedNum   = oEni.wNumMasterSyncUnitInfos;
    EC_T_MSU_INFO** ppSaved = oEni.apMasterSyncUnitInfos;
    oEni.wNumMasterSyncUnitInfos = 3;
    oEni.apMasterSyncUnitInfos   = apMsu;
    ASSERT_EQ(EC_E_NOERROR, r.Init());
    EXPECT_EQ(3, r.pMaster->m_wNumMsuMgmtDesc);
    ASSERT_NE(nullptr, r.pMaster->m_aMsuMgmtDesc);
    for (int i = 0; i < 3; i++) {
        const EC_T_MSU_MGMT_DESC& o = r.pMaster->m_aMsuMgmtDesc[i];
        // The record holds the very pointer of the configuration, not a copy, so the infos must
        // outlive the master.
        EXPECT_EQ(apMsu[i], o.pMsuInfo) << "unit " << i;
        // The counters are unsigned, so the sum is 0 only if each of them is.
        EXPECT_EQ(0, o.wPendingCmdsIn + o.wInvalidCmdsIn + o.wPendingCmdsOut + o.wInvalidCmdsOut) << "unit " << i;
    }
    // Destroyed before the configuration gets its own list back, while the infos its records point
    // to still exist.
    r.pMaster.reset();
    oEni.wNumMasterSyncUnitInfos = wSavedNum;
    oEni.apMasterSyncUnitInfos   = ppSaved;
}

TEST(MasterInitPools, PerEntryReceiveBuffersAreGivenBack)
{
    /* what the cyclic set-up creates for two entries with split processing */
    PoolRig r(0, true);
    ASSERT_EQ(EC_E_NOERROR, r.Init());
    CZentrel& m = *r.pMaster;
    EC_T_MEMORY_LOGGER* pLog = &r.oLog;
    EXPECT_NE(nullptr, m.m_pPendingAcycRxFrames);
    // The count has to fit the two tables below, as it tells DeinitInstance how many entries to
    // give back.
    m.m_dwNumCycConfigEntries   = 2;
    // Booked on the master's logger, because that is where DeinitInstance gives the memory back;
    // any other would upset the balance checked below.
    m.m_apwAlignedCycCmdBuffers = (EC_T_WORD**)EcCfgAlloc(pLog, 2 * sizeof(EC_T_WORD*));
    m.m_apPendingCycRxFrames    = (CEcFrameStore**)EcCfgAlloc(pLog, 2 * sizeof(CEcFrameStore*));
    for (int i = 0; i < 2; i++) {
        m.m_apwAlignedCycCmdBuffers[i] = (EC_T_WORD*)EcCfgAlloc(pLog, 1536);
        void* pv                       = EcCfgAlloc(pLog, sizeof(CEcFrameStore));
        // Built in place in memory of the configuration allocator, so it has to be destroyed and
        // given back by hand; a plain delete would not fit.
        m.m_apPendingCycRxFrames[i]    = new (pv) CEcFrameStore(pLog);
        ASSERT_EQ(EC_E_NOERROR, m.m_apPendingCycRxFrames[i]->InitInstance(1536, 3));
    }
    m.DeinitInstance();
    EXPECT_EQ(nullptr, m.m_apwAlignedCycCmdBuffers);
    EXPECT_EQ(nullptr, m.m_apPendingCycRxFrames);
    EXPECT_EQ(0u, r.oLog.nCurrUsage);
    // The tables are gone, so the count must not speak of two entries when the master's destructor
    // runs.
    m.m_dwNumCycConfigEntries = 0;
}

namespace {

// Allocations left until the one that fails; 0 means that none does.
unsigned S_nCountdown = 0;
EC_T_BOOL FailNth(size_t)
{
    // With a countdown of 3 the first two calls leave 2 and 1 and succeed, and the third reaches 0
    // and fails. After that the countdown rests at 0, so exactly one allocation fails, and those
    // made during the clean-up are not disturbed.
    return (S_nCountdown != 0) && (--S_nCountdown == 0) ? EC_TRUE : EC_FALSE;
}

} // namespace

TEST(MasterInitPools, EveryFailedAllocationWithAllPoolsReleasesEverything)
{
    unsigned nFailures = 0;
    // Round n lets the n-th allocation of InitInstance fail. The first round in which n is beyond
    // the last allocation succeeds and ends the loop; 2000 is only a stop against running on for
    // ever.
    for (unsigned n = 1; n < 2000; n++) {
        PoolRig r(16, true);
        r.oCfg.oParms.dwMaxQueuedS2SMbxTfer = 3;
        r.oCfg.oParms.dwMaxS2SMbxSize       = 64;
        /* one master sync unit, lent to the configuration for this round */
        EC_T_ENI_MASTER& oEni   = r.oCfg.oCfg.m_oEniMaster;
        EC_T_WORD wSavedNum     = oEni.wNumMasterSyncUnitInfos;
        EC_T_MSU_INFO** ppSaved = oEni.apMasterSyncUnitInfos;
        EC_T_MSU_INFO oMsu;
        EC_T_MSU_INFO* apMsu[1]      = {&oMsu};
        oEni.wNumMasterSyncUnitInfos = 1;
        oEni.apMasterSyncUnitInfos   = apMsu;
        // Built here and not through Init, so that the constructor runs before the fault is set
        // and only InitInstance's own allocations are counted.
        r.pMaster.reset(new CZentrel(&r.oDevice, &r.oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &r.oCfg.oParms, 0));
        S_nCountdown = n;
        EcCfgSetAllocFault(&FailNth);
        EC_T_DWORD dwRes = r.pMaster->InitInstance(r.pFeatures, &r.oCfg.oCfg);
        // The countdown is at 0 only if the fault struck, so it must be read before it is reset
        // below.
        bool bHit        = (S_nCountdown == 0);
        EcCfgSetAllocFault(nullptr);
        S_nCountdown = 0;
        if (bHit) {
            nFailures++;
            EXPECT_EQ(EC_E_NOMEMORY, dwRes) << "allocation " << n;
            // Checked while the master still exists: InitInstance itself has to release what it
            // had taken, without help from the destructor.
            EXPECT_EQ(0u, r.oLog.nCurrUsage) << "allocation " << n;
        } else {
            EXPECT_EQ(EC_E_NOERROR, dwRes);
            EXPECT_NE(nullptr, r.pMaster->m_aMsuMgmtDesc);
            EXPECT_NE(nullptr, r.pMaster->m_pFreeS2SMbxCmd);
        }
        // oMsu lives for this round only, so the master goes before the configuration's own list
        // is put back.
        r.pMaster.reset();
        oEni.wNumMasterSyncUnitInfos = wSavedNum;
        oEni.apMasterSyncUnitInfos   = ppSaved;
        if (!bHit) {
            break;
        }
    }
    // Shows that the fault really reached the pools: if the hook were not called, the first round
    // would succeed and the loop would end without testing anything.
    EXPECT_GT(nFailures, 15u);
}
