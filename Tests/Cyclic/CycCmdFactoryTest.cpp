/* The device factory's cyclic step: placing the AL-status read, DC commands, limits, and the hand-over */
#include "CyclicRig.h"
#include "EcCfgMem.h"
#include "EcConfigData.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcSlave.h"

#include <functional>

namespace {

// Runs the device factory's cyclic step on small hand-made configurations and checks both the
// reordered frames and what reaches the master. A test adds frames and commands to the rig's
// single cyclic entry, adjusts master settings, and only then calls Run once. The process variable
// tables and slave count are lent to the inherited master, so the destructors must take them back
// before the rig's members vanish. Later tests pass in an outside memory logger to see that failed
// runs release everything, or extend the rig with slaves and a clock object.
struct FactoryRig : public PdRig
{
    // Declared before pCfg so that it is still alive when the configuration is destroyed.
    EC_T_MEMORY_LOGGER                    oOwnLog = {0, 0};
    std::unique_ptr<CEcConfigData>        pCfg;
    EC_T_CYCLIC_ENTRY_CFG_DESC*           pEntry = nullptr;
    // Storage lent to the master, eight slots each way. The master gets raw pointers into these
    // vectors, so they must not be resized afterwards.
    std::vector<EC_T_PD_VAR_INFO_INTERN*> apIn, apOut;
    EC_T_INT                              nDiagSize = 0;

    /* pLog: the configuration's memory logger, when the test looks at it after the rig is gone */
    explicit FactoryRig(EC_T_MEMORY_LOGGER* pLog = nullptr) : apIn(8), apOut(8)
    {
        pCfg.reset(new CEcConfigData(0, (pLog != nullptr) ? pLog : &oOwnLog));
        EXPECT_EQ(pCfg->CreateCyclicEntry(&pEntry), EC_E_NOERROR);
        pMaster->m_byMinAcycCmdIdx = 200;
        // The factory uses this count as the expected working counter of the AL-status read it
        // creates, since each slave adds 1 to a BRD.
        pMaster->m_nCfgSlaveCount  = 5;
        pMaster->m_apProcVarInfoEntriesInp  = apIn.data();
        pMaster->m_apProcVarInfoEntriesOutp = apOut.data();
        pMaster->m_dwNumAllocatedProcVarInfoEntriesInp  = (EC_T_DWORD)apIn.size();
        pMaster->m_dwNumAllocatedProcVarInfoEntriesOutp = (EC_T_DWORD)apOut.size();
    }
    // The master lives in the base class and outlasts the vectors and the configuration declared
    // here. The cyclic commands are therefore freed while the configuration still exists, and the
    // lent pointers and their counts are cleared so that the master's own clean-up never touches
    // them.
    ~FactoryRig()
    {
        pMaster->FreeCyclicCmds();
        pMaster->m_apProcVarInfoEntriesInp = pMaster->m_apProcVarInfoEntriesOutp = EC_NULL;
        pMaster->m_dwNumAllocatedProcVarInfoEntriesInp = pMaster->m_dwNumAllocatedProcVarInfoEntriesOutp = 0;
        pMaster->m_dwProcVarInfoNumEntriesInp = pMaster->m_dwProcVarInfoNumEntriesOutp = 0;
        pMaster->m_nCfgSlaveCount = 0;
    }
    // Appends a frame, as the current frame count is the index of the next free place. The entry
    // keeps the frame; callers only borrow the pointer.
    EcCycFrameDesc* Frame()
    {
        EcCycFrameDesc* p = nullptr;
        EXPECT_EQ(pCfg->CreateCyclicFrame(pEntry, &p, pEntry->dwNumCyclicFrames), EC_E_NOERROR);
        return p;
    }
    // The offset serves as input and output offset alike. It defaults to 4 and not 0 because
    // GenerateCyclicFrameCmd takes an output offset of 0 as missing and refuses a write command.
    void Cmd(EcCycFrameDesc* pFrame, EC_T_BYTE byCmd, EC_T_WORD wAdo, EC_T_DWORD dwLogAddr, EC_T_WORD wLen, EC_T_DWORD dwOffs = 4,
             EC_T_WORD wAdp = 0)
    {
        ASSERT_EQ(pCfg->GenerateCyclicFrameCmd(pFrame, 0x0C, byCmd, wAdp, wAdo, dwLogAddr, wLen, 1, dwOffs, dwOffs), EC_E_NOERROR);
    }
    EC_T_DWORD Run() { return DeviceFactoryCreateCyclicCmds(pCfg.get(), pMaster.get(), &nDiagSize); }
};

bool IsAlRead(const EcCycCmdConfigDesc* p)
{
    return (EcCmdHdrGetCmd(&p->EcCmdHeader) == EC_CMD_TYPE_BRD) && (EcCmdHdrGetAdo(&p->EcCmdHeader) == 0x0130);
}

} // namespace

TEST(CycCmdFactory, AlStatusReadIsCreatedInFrontOfTheFirstFrame)
{
    FactoryRig oRig;
    EcCycFrameDesc* pFrame = oRig.Frame();
    oRig.Cmd(pFrame, EC_CMD_TYPE_LRD, 0, 0x10000, 4);
    oRig.Cmd(pFrame, EC_CMD_TYPE_LWR, 0, 0x10004, 4);
    ASSERT_EQ(oRig.Run(), EC_E_NOERROR);
    ASSERT_EQ(pFrame->wCmdCnt, 3);
    const EcCycCmdConfigDesc* pAl = pFrame->apCycCmd[0];
    EXPECT_TRUE(IsAlRead(pAl));
    EXPECT_EQ(pAl->wExpectedWkc, 5);
    EXPECT_FALSE(pAl->bCheckWkc);
    // Unlike the rig's own commands, which use 0x0C, the created read is active in all four
    // states.
    EXPECT_EQ(pAl->wConfOpStatesMask, 0x0F);
    EXPECT_FALSE(pAl->bCopyInputs) << "its data stay out of the image";
    EC_T_PROCESS_VAR_INFO oVar;
    // The variable is registered by name although nothing is copied for it, which is why its bit
    // size is 0.
    ASSERT_EQ(oRig.pMaster->FindProcVarByName("Inputs.DevicesState", &oVar, nullptr, EC_TRUE), EC_E_NOERROR);
    EXPECT_EQ(oVar.nBitSize, 0);
    EXPECT_EQ(oVar.wDataType, 6);
    /* handed to the master core: three datagrams, diagnosis bits 1 to 3 */
    EXPECT_EQ(oRig.pMaster->m_aCyclicEntryMgmtDesc[0].wTotalNumCmds, 3);
    // Bits 1 to 3 fit into a single byte.
    EXPECT_EQ(oRig.nDiagSize, 1);
    EXPECT_TRUE(EcCmdHdrGetNext(&pFrame->apCycCmd[2]->EcCmdHeader)) << "the more-datagrams flag is set on all";
}

TEST(CycCmdFactory, AlStatusReadOfALaterFrameMovesToTheFrontAndIsSentInInit)
{
    FactoryRig oRig;
    EcCycFrameDesc* pFirst  = oRig.Frame();
    EcCycFrameDesc* pSecond = oRig.Frame();
    oRig.Cmd(pFirst, EC_CMD_TYPE_LRD, 0, 0x10000, 4);
    oRig.Cmd(pSecond, EC_CMD_TYPE_LWR, 0, 0x10004, 4);
    // Put last in the second frame, so it has to change both frame and position to pass.
    oRig.Cmd(pSecond, EC_CMD_TYPE_BRD, 0x0130, 0, 2, 0x100);
    ASSERT_EQ(oRig.Run(), EC_E_NOERROR);
    ASSERT_EQ(pFirst->wCmdCnt, 2);
    EXPECT_TRUE(IsAlRead(pFirst->apCycCmd[0]));
    // The command was generated with mask 0x0C, so the factory must have added the Init bit 0x01
    // while moving it.
    EXPECT_EQ(pFirst->apCycCmd[0]->wConfOpStatesMask & 0x01, 0x01);
    EXPECT_EQ(pSecond->wCmdCnt, 1);
}

TEST(CycCmdFactory, AlStatusReadIsPlacedEvenWhenTheFirstFrameIsFull)
{
    FactoryRig oRig;
    EcCycFrameDesc* pFirst = oRig.Frame();
    // 100 commands is the most a frame holds, so there is no room to insert the read at the front.
    for (int i = 0; i < 100; i++) {
        oRig.Cmd(pFirst, EC_CMD_TYPE_LRD, 0, 0x10000 + i, 1, 4 + i);
    }
    ASSERT_EQ(oRig.Run(), EC_E_NOERROR);
    ASSERT_EQ(oRig.pEntry->dwNumCyclicFrames, 2u) << "a frame of its own in front";
    EcCycFrameDesc* pNew = oRig.pEntry->apCyclicFrameDesc[0];
    ASSERT_EQ(pNew->wCmdCnt, 1);
    EXPECT_TRUE(IsAlRead(pNew->apCycCmd[0]));
    EXPECT_EQ(pNew->apCycCmd[0]->wConfOpStatesMask, 0x0F);
    // The full frame is not split; it only moves from index 0 to index 1.
    EXPECT_EQ(oRig.pEntry->apCyclicFrameDesc[1]->wCmdCnt, 100);
}

TEST(CycCmdFactory, RefusalsByLayoutClocksAndLimits)
{
    {
        FactoryRig oRig;
        // With this layout the factory does not create the missing AL-status read, it reports it.
        oRig.pMaster->m_FeatureField.eCycFrameLayout = eCycFrameLayout_IN_DMA;
        oRig.Cmd(oRig.Frame(), EC_CMD_TYPE_LRD, 0, 0x10000, 4);
        EXPECT_EQ(oRig.Run(), EC_E_AL_STATUS_READ_MISSING);
    }
    {
        FactoryRig oRig;
        // A system-time distribution without the NOP on 0x0900 is refused; the tests that expect
        // clock commands to succeed add that NOP first.
        oRig.Cmd(oRig.Frame(), EC_CMD_TYPE_ARMW, 0x0910, 0, 8);
        EXPECT_EQ(oRig.Run(), EC_E_XML_DC_CYCCMDS_MISSING);
    }
    {
        FactoryRig oRig;
        EXPECT_EQ(oRig.Run(), EC_E_CYC_CMDS_MISSING) << "an entry without frames";
    }
    {
        FactoryRig oRig;
        // One more than the limit of 64 frames per entry.
        for (int i = 0; i < 65; i++) {
            oRig.Cmd(oRig.Frame(), EC_CMD_TYPE_LRD, 0, 0x10000, 1);
        }
        EXPECT_EQ(oRig.Run(), EC_E_CYC_CMDS_OVERFLOW) << "more frames than the master core takes";
    }
    {
        FactoryRig oRig;
        // Subtracting this header length from the frame length in unsigned arithmetic would give a
        // huge budget and let any frame pass.
        oRig.pMaster->m_wFrameHdrLen = EC_FRAME_MAX_LEN + 1;
        oRig.Cmd(oRig.Frame(), EC_CMD_TYPE_LRD, 0, 0x10000, 4);
        EXPECT_EQ(oRig.Run(), EC_E_XML_CYCCMDS_SIZEMISMATCH) << "a header longer than a frame leaves no budget to wrap";
    }
    {
        /* 1514 - 16 = 1498 bytes for the datagrams: the AL-status read (14) and an LRD of up to 1472 data bytes */
        FactoryRig oRig;
        EcCycFrameDesc* pFrame = oRig.Frame();
        oRig.Cmd(pFrame, EC_CMD_TYPE_BRD, 0x0130, 0, 2, 0x100);
        // 1486 is the 1498 byte budget less the 12 bytes of header and working counter of this
        // LRD. Less 14 for the AL-status read that leaves 1472 data bytes, and 14 + 12 + 1472
        // fills the budget exactly.
        oRig.Cmd(pFrame, EC_CMD_TYPE_LRD, 0, 0x10000, 1486 - 14);
        EXPECT_EQ(oRig.Run(), EC_E_NOERROR);
        FactoryRig oBig;
        pFrame = oBig.Frame();
        oBig.Cmd(pFrame, EC_CMD_TYPE_BRD, 0x0130, 0, 2, 0x100);
        // One data byte more gives 1499 and must fail.
        oBig.Cmd(pFrame, EC_CMD_TYPE_LRD, 0, 0x10000, 1486 - 13);
        EXPECT_EQ(oBig.Run(), EC_E_XML_CYCCMDS_SIZEMISMATCH);
    }
}

TEST(CycCmdFactory, BusTimeVariablesByLength)
{
    FactoryRig oRig;
    EcCycFrameDesc* pFrame = oRig.Frame();
    oRig.Cmd(pFrame, EC_CMD_TYPE_NOP, 0x0900, 0, 4);
    // Byte offset 8 in the image is the bit offset 64 expected below.
    oRig.Cmd(pFrame, EC_CMD_TYPE_ARMW, 0x0910, 0, 8, 8);
    oRig.Cmd(pFrame, EC_CMD_TYPE_FRMW, 0x0910, 0, 4, 16);
    ASSERT_EQ(oRig.Run(), EC_E_NOERROR);
    EXPECT_TRUE(oRig.pMaster->m_bDCSupportEnabled);
    ASSERT_EQ(oRig.pMaster->m_dwProcVarInfoNumEntriesInp, 3u) << "DevicesState and two BusTime";
    // The variable type follows the datagram length: 27 for the 8 byte ARMW, 7 for the 4 byte
    // FRMW. The NOP gets no variable.
    EXPECT_EQ(oRig.pMaster->m_apProcVarInfoEntriesInp[1]->wDataType, 27);
    EXPECT_EQ(oRig.pMaster->m_apProcVarInfoEntriesInp[1]->nBitOffs, 64);
    EXPECT_EQ(oRig.pMaster->m_apProcVarInfoEntriesInp[2]->wDataType, 7);
    // Worked out from the configuration alone, so it must agree with the number of entries the run
    // has really added.
    EXPECT_EQ(CycCmdConfigNumImplicitInputVars(oRig.pCfg.get()), 3u) << "room for what the step adds";
}

namespace {

/* a frame of nCount one-byte LRDs */
EcCycFrameDesc* LrdFrame(FactoryRig& oRig, int nCount)
{
    EcCycFrameDesc* pFrame = oRig.Frame();
    for (int i = 0; i < nCount; i++) {
        oRig.Cmd(pFrame, EC_CMD_TYPE_LRD, 0, 0x10000 + i, 1, 4 + i);
    }
    return pFrame;
}

/* nFrames frames, the first one holding 100 commands, the others one */
void FullFirstFrame(FactoryRig& oRig, int nFrames)
{
    // A full first frame forces the AL-status read into a frame of its own, which takes one more
    // place in the entry.
    LrdFrame(oRig, 100);
    for (int f = 1; f < nFrames; f++) {
        LrdFrame(oRig, 1);
    }
}

// How many frame allocations are still to fail; zero lets all of them through.
size_t s_nFailFrameAllocs = 0;
EC_T_BOOL FailFrameAlloc(size_t nSize)
{
    // A frame allocation is recognised by its size alone, so all other requests succeed and the
    // failure hits just the step under test.
    if ((nSize != sizeof(EcCycFrameDesc)) || (s_nFailFrameAllocs == 0)) {
        return EC_FALSE;
    }
    s_nFailFrameAllocs--;
    return EC_TRUE;
}

} // namespace

/* A set-up that fails on the way leaves no command outside every frame: once the configuration
 * is released, everything it booked is given back. */
TEST(CycCmdFactory, FailingSetUpsLeaveNothingBooked)
{
    struct Case
    {
        const char*                      szName;
        std::function<void(FactoryRig&)> fnBuild;
        EC_T_DWORD                       dwRes;
    };
    const Case aCases[] = {
        {"AL-status read placed", [](FactoryRig& r) { LrdFrame(r, 100); }, EC_E_NOERROR},
        {"sync-window read for a full last frame",
         [](FactoryRig& r) {
             EcCycFrameDesc* pFrame = r.Frame();
             r.Cmd(pFrame, EC_CMD_TYPE_NOP, 0x0900, 0, 4);
             r.Cmd(pFrame, EC_CMD_TYPE_ARMW, 0x0910, 0, 8);
             // 98 reads plus the two clock commands make 100. The AL-status read goes to a new
             // frame in front, so this one stays the last and has no room for the sync-window
             // read.
             for (int i = 0; i < 98; i++) {
                 r.Cmd(pFrame, EC_CMD_TYPE_LRD, 0, 0x10000 + i, 1, 16 + i);
             }
             r.pMaster->m_FeatureField.bAddBrdSyncWindowMonitoring = EC_TRUE;
         },
         EC_E_NOMEMORY},
        {"trace data for a full last frame",
         [](FactoryRig& r) {
             LrdFrame(r, 100);
             r.pMaster->m_FeatureField.wTraceDataSize = 4;
         },
         EC_E_NOMEMORY},
        {"created AL-status read without a frame to take it", [](FactoryRig& r) { FullFirstFrame(r, 64); },
         EC_E_CYC_CMDS_OVERFLOW},
        {"AL-status read of a later frame without a frame to take it",
         [](FactoryRig& r) {
             // 63 frames plus the one with the read reach the limit of 64. The read would need a
             // 65th in front, and the command must not get lost between its old frame and the new
             // one.
             FullFirstFrame(r, 63);
             r.Cmd(r.Frame(), EC_CMD_TYPE_BRD, 0x0130, 0, 2, 0x100);
         },
         EC_E_CYC_CMDS_OVERFLOW},
        {"no memory for the AL-status read's frame",
         [](FactoryRig& r) {
             LrdFrame(r, 100);
             // Only arms the counter. The hook is installed after fnBuild, so the frames built
             // here are not affected.
             s_nFailFrameAllocs = 1;
         },
         EC_E_NOMEMORY},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        // Lives outside the inner block because usage can only be judged once the rig and its
        // configuration are gone.
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        {
            FactoryRig oRig(&oLog);
            c.fnBuild(oRig);
            EcCfgSetAllocFault(&FailFrameAlloc);
            EXPECT_EQ(oRig.Run(), c.dwRes);
            // Removed before the rig is torn down, and the counter is cleared so that a case which
            // did not use it up cannot disturb the next.
            EcCfgSetAllocFault(nullptr);
            s_nFailFrameAllocs = 0;
        }
        EXPECT_EQ(oLog.nCurrUsage, 0u);
    }
}

namespace {

/* three configured slaves (station addresses 1001 to 1003, auto-increment addresses 0, -1, -2)
 * and the distributed clocks */
struct ClockRig : public FactoryRig
{
    // The slaves hold pointers into this vector. It gets its final size in the constructor and is
    // declared before the slaves, so it outlives them.
    std::vector<EC_T_ENI_SLAVE>            aEni;
    std::vector<std::unique_ptr<CEcSlave>> apOwned;
    std::vector<CEcSlave*>                 apSlaves;
    CEcDistributedClocks                   oClocks;

    ClockRig() : aEni(3), oClocks(pMaster.get())
    {
        for (size_t i = 0; i < aEni.size(); i++) {
            aEni[i].wPhysAddr    = (EC_T_WORD)(1001 + i);
            // Wraps to 16 bits: 0, 0xFFFF and 0xFFFE for the three slaves.
            aEni[i].wAutoIncAddr = (EC_T_WORD)(0 - i);
            apOwned.emplace_back(new CEcSlave(pMaster.get(), &aEni[i], pMaster->m_poEcDevice));
            apSlaves.push_back(apOwned.back().get());
        }
        pMaster->m_ppEcSlave        = apSlaves.data();
        // Replaces the count of 5 from the base rig, because there are now real slave objects
        // behind the table.
        pMaster->m_nCfgSlaveCount   = (EC_T_INT)apSlaves.size();
        pMaster->m_pDistributedClks = &oClocks;
    }
    // Runs before the base destructor, which still frees the master's cyclic commands. The slaves
    // and the clock object are gone by then, so the master must no longer point to them.
    ~ClockRig()
    {
        pMaster->m_pDistributedClks = EC_NULL;
        pMaster->m_ppEcSlave        = EC_NULL;
    }
    /* index of the configured reference clock, -1 for none */
    int RefClock() const
    {
        for (size_t i = 0; i < apSlaves.size(); i++) {
            if (oClocks.m_pCfgSlaveRefClock == apSlaves[i]) return (int)i;
        }
        return -1;
    }
};

} // namespace

/* The clock datagrams of the configuration reach the clock object: the system-time distribution
 * (ARMW by auto-increment, FRMW by station address) names the reference clock unless one is
 * configured already, the external-clock NOP the external-clock slave, the APWR the bus shift. */
TEST(CycCmdFactory, ClockDatagramsNameTheClockSlaves)
{
    struct Case
    {
        const char* szName;
        EC_T_BYTE   byCmd;
        // The ADP is an auto-increment address or a station address depending on the command:
        // 0xFFFF in an ARMW means slave 1, 1003 in a FRMW means slave 2.
        EC_T_WORD   wAdo, wAdp;
        int         nPresetRef; /* -1: none */
        int         nRef;
        // Expected as a station address although the NOP names the slave by position: 0xFFFE is
        // the third slave, 1003.
        EC_T_WORD   wExtClock;
        bool        bBusShift, bDc;
    };
    const Case aCases[] = {
        {"ARMW", EC_CMD_TYPE_ARMW, 0x0910, 0xFFFF, -1, 1, 0, false, true},
        {"FRMW", EC_CMD_TYPE_FRMW, 0x0910, 1003, -1, 2, 0, false, true},
        {"ARMW with a reference clock configured", EC_CMD_TYPE_ARMW, 0x0910, 0xFFFF, 0, 0, 0, false, true},
        {"ARMW naming no slave", EC_CMD_TYPE_ARMW, 0x0910, 0xFFF0, -1, -1, 0, false, true},
        {"external clock", EC_CMD_TYPE_NOP, 0x0950, 0xFFFE, -1, -1, 1003, false, false},
        {"external clock naming no slave", EC_CMD_TYPE_NOP, 0x0950, 0xFFF0, -1, -1, 0, false, false},
        {"bus shift", EC_CMD_TYPE_APWR, 0x0910, 0, -1, -1, 0, true, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        ClockRig oRig;
        if (c.nPresetRef >= 0) {
            oRig.oClocks.m_pCfgSlaveRefClock = oRig.apSlaves[(size_t)c.nPresetRef];
        }
        EcCycFrameDesc* pFrame = oRig.Frame();
        // Present in each case because the distribution commands are refused without it. By itself
        // it does not switch on clock support, as the cases with bDc false show.
        oRig.Cmd(pFrame, EC_CMD_TYPE_NOP, 0x0900, 0, 4);
        oRig.Cmd(pFrame, c.byCmd, c.wAdo, 0, 8, 8, c.wAdp);
        ASSERT_EQ(oRig.Run(), EC_E_NOERROR);
        EXPECT_EQ(oRig.RefClock(), c.nRef);
        for (size_t i = 0; i < oRig.apSlaves.size(); i++) {
            // Only a reference clock chosen by this run is marked for initialisation. With slave 0
            // preset, the ARMW naming slave 1 changes nothing and no slave is marked; an nRef of
            // -1 matches no index either.
            EXPECT_EQ(oRig.apSlaves[i]->m_bDcInitializationRequired, ((int)i == c.nRef) && (c.nPresetRef < 0)) << "slave " << i;
        }
        EXPECT_EQ(oRig.oClocks.m_wDcxExtClockFixedAddr, c.wExtClock);
        EXPECT_EQ(oRig.oClocks.m_bBusShiftConfiguredInEni, c.bBusShift ? EC_TRUE : EC_FALSE);
        // ARMW and FRMW switch clock support on even when their address matches no slave; the
        // external clock and the bus shift do not.
        EXPECT_EQ(oRig.pMaster->m_bDCSupportEnabled, c.bDc ? EC_TRUE : EC_FALSE);
    }
}
