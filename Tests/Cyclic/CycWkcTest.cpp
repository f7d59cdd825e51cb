/*
 * Working-counter bookkeeping at set-up and per cycle: datagrams joining the
 * master sync units, the units' diagnosis bits, the datagrams refused with
 * cable redundancy, and the sync-window flag. The master has a link device
 * that is never opened; the datagrams' bookkeeping is driven directly.
 */
#include "MasterRig.h"

#include "EcBusSlave.h"
#include "EcCfgMem.h"
#include "EcCycCmdConfig.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcSlave.h"

#include <algorithm>
#include <array>
#include <map>

namespace {

/* a master sync unit by bit ranges (size 0: no such direction, as the ENI reader leaves it) */
struct Unit
{
    // Offsets and sizes count bits of the process image, whereas Add takes bytes. {64, 8, 0, 16}
    // is therefore input byte 8 together with output bytes 0 and 1.
    EC_T_DWORD dwInBit, dwInBits, dwOutBit, dwOutBits;
};

// A separate marker is needed because byte offset 0 is a real place in the image.
const EC_T_DWORD C_dwNone = 0xFFFFFFFF;

// Sets up a device, a master and one cyclic frame for a test to fill. The order is fixed: Add for
// the datagrams, then Configure, which hands them to the master and creates the diagnosis image
// that Bit reads. After that a cycle is one Send followed by a WkcStateProcess call for a
// datagram's reply, with the returned counter passed in by the test.
class WkcRig
{
public:
    explicit WkcRig(const std::vector<Unit>& aUnits = {}, bool bRedundancy = false) : oLog{0, 0}, aIn(64), aOut(64)
    {
        for (size_t i = 0; i < aUnits.size(); i++) {
            EC_T_MSU_INFO o;
            memset(&o, 0, sizeof(o));
            o.wMsuId               = (EC_T_WORD)i;
            o.dwBitOffsIn          = aUnits[i].dwInBit;
            o.dwBitSizeIn          = aUnits[i].dwInBits;
            o.dwBitOffsOut         = aUnits[i].dwOutBit;
            o.dwBitSizeOut         = aUnits[i].dwOutBits;
            // 0xFFFF marks a direction that exists but has no diagnosis bit yet; set-up replaces
            // it by the bit number on first use. 0 marks a missing direction and has to stay 0,
            // which the first test checks for the outputs of unit 0.
            o.wWkcStateDiagOffsIn  = (aUnits[i].dwInBits != 0) ? 0xFFFF : 0;
            o.wWkcStateDiagOffsOut = (aUnits[i].dwOutBits != 0) ? 0xFFFF : 0;
            aMsu.push_back(o);
        }
        // The addresses are taken in a second loop, once aMsu has its final size. A push_back may
        // move the elements, and pointers taken earlier would then dangle.
        for (auto& o : aMsu) {
            apMsu.push_back(&o);
        }
        EC_T_ENI_MASTER& oEni = oCfg.oCfg.m_oEniMaster;
        // The configuration's own unit table is kept aside and put back by the destructor. oCfg
        // outlives apMsu, so without that it would end up pointing into a vector already gone.
        wSavedMsus            = oEni.wNumMasterSyncUnitInfos;
        ppSavedMsus           = oEni.apMasterSyncUnitInfos;
        oEni.wNumMasterSyncUnitInfos = (EC_T_WORD)apMsu.size();
        oEni.apMasterSyncUnitInfos   = apMsu.data();

        EC_DEVICE_CTOR_PARMS oDevParms = {&oCfg.oParms, &oLog};
        pDevice.reset(new CEcDevice(&oDevParms));
        EXPECT_EQ(EC_E_NOERROR, pDevice->InitInstance(&oDevParms));
        // Has to be set before Configure, because CreateCyclicCmds accepts or refuses datagrams
        // depending on it.
        pDevice->SetRedConfigured(bRedundancy ? EC_TRUE : EC_FALSE);
        pMaster.reset(new CZentrel(pDevice.get(), &oEni, nullptr, nullptr, 0, &oCfg.oParms, 0));
        EXPECT_EQ(EC_E_NOERROR, pMaster->InitInstance(nullptr, &oCfg.oCfg));
        // Device and master refer to each other: the master got the device in its constructor, the
        // device learns of the master here.
        pDevice->SetMaster(pMaster.get());
        // Both images are 64 bytes long, so the byte offset plus length given to Add should stay
        // within 64. The highest use in these tests is input bytes 32 and 33.
        pMaster->SetPDInPointer(aIn.data(), (EC_T_DWORD)aIn.size());
        pMaster->SetPDOutPointer(aOut.data(), (EC_T_DWORD)aOut.size());
        // std::array holds its elements in place, so sizeof covers all 16 descriptors; with a
        // vector it would clear just the vector object itself.
        memset(aCmd.data(), 0, sizeof(aCmd));
        memset(&oFrame, 0, sizeof(oFrame));
    }
    ~WkcRig()
    {
        // The master holds the device's pointer and goes first. The unit table is restored after
        // that, so the master never sees it change during its lifetime.
        pMaster.reset();
        pDevice.reset();
        oCfg.oCfg.m_oEniMaster.wNumMasterSyncUnitInfos = wSavedMsus;
        oCfg.oCfg.m_oEniMaster.apMasterSyncUnitInfos   = ppSavedMsus;
    }

    /* a checked datagram of the one frame; dwIn, dwOut: image byte offsets or C_dwNone */
    EcCycCmdConfigDesc* Add(EC_T_BYTE byCmd, EC_T_DWORD dwAddr, EC_T_WORD wLen, EC_T_DWORD dwIn, EC_T_DWORD dwOut,
                            EC_T_WORD wWkc = 1)
    {
        // wCmdCnt is both the number of datagrams and the next free slot; there is room for 16.
        // The array never moves, so the returned pointer and the one stored in oFrame stay valid
        // as further datagrams are added.
        EcCycCmdConfigDesc* p = &aCmd[oFrame.wCmdCnt];
        EcCmdHdrInit(&p->EcCmdHeader, byCmd, 0, dwAddr, wLen);
        // The mask has the bits 1, 2, 4 and 8, so switching to state 8 in Configure turns the
        // datagram on.
        p->wConfOpStatesMask = 0x0F;
        p->bCheckWkc         = EC_TRUE;
        // Both counters start out equal. A test that needs a different starting point overwrites
        // wExpectedWkc afterwards and leaves the configured value as the upper bound.
        p->wConfiguredWkc = p->wExpectedWkc = wWkc;
        p->bCopyInputs    = (dwIn != C_dwNone) ? EC_TRUE : EC_FALSE;
        // A direction that is not used gets offset 0, which is also a valid offset. The copy flag
        // and the size tell the two apart.
        p->dwInOffset     = p->bCopyInputs ? dwIn : 0;
        p->dwInImageSize  = p->bCopyInputs ? wLen : 0;
        p->bCopyOutputs   = (dwOut != C_dwNone) ? EC_TRUE : EC_FALSE;
        p->dwOutOffset    = p->bCopyOutputs ? dwOut : 0;
        p->dwOutImageSize = p->bCopyOutputs ? wLen : 0;
        oFrame.apCycCmd[oFrame.wCmdCnt++] = p;
        return p;
    }
    /* hands the frame to the master, the diagnosis image sized by the bits given out, all datagrams on */
    EC_T_DWORD Configure()
    {
        memset(&oEntryCfg, 0, sizeof(oEntryCfg));
        oEntryCfg.wNumFrames        = 1;
        oEntryCfg.wTotalNumCmds     = oFrame.wCmdCnt;
        oEntryCfg.apCycFrameDesc[0] = &oFrame;
        // Numbering starts at 1 because offset 0 means that no bit was given out, as for the
        // mailbox datagram in the first test. CreateCyclicCmds advances the variable to the next
        // free bit.
        wDiagBit                    = 1;
        EC_T_DWORD dwRes            = pMaster->CreateCyclicCmds(1, 0, &oEntryCfg, &wDiagBit);
        if (dwRes == EC_E_NOERROR) {
            // Rounds up to whole bytes. With 10 as the next free bit, (10 + 7) / 8 gives 2 bytes,
            // enough for bits 0 to 15; with 8 it gives 1 byte, and bit 7 is the last one used.
            EXPECT_EQ(EC_E_NOERROR, pMaster->CreateDiagnosisImage((wDiagBit + 7u) / 8u));
            pMaster->AdjustCycFramesToState(8);
        }
        return dwRes;
    }
    // Bits count from the lowest one of a byte, so bit 9 is mask 0x02 of byte 1. A set bit means
    // invalid. The image exists only after Configure has succeeded.
    bool Bit(EC_T_WORD wBit) const { return (pMaster->m_pbyDiagnosisImage[wBit / 8] >> (wBit % 8)) & 1; }
    void Send()
    {
        // Starts a cycle for the counters: the units' pending and invalid counts are set up here
        // and worked off by WkcStateProcess.
        for (EC_T_WORD i = 0; i < oFrame.wCmdCnt; i++) {
            pMaster->WkcStateSend(&aCmd[i]);
        }
    }
    EC_T_MSU_MGMT_DESC& Msu(EC_T_WORD i) { return pMaster->m_aMsuMgmtDesc[i]; }

    // Members are destroyed in reverse order, so oCfg and oLog stand first: the device and the
    // master are given pointers to them and must be gone before they are.
    MasterConfig                         oCfg;
    EC_T_MEMORY_LOGGER                   oLog;
    std::vector<EC_T_MSU_INFO>           aMsu;
    std::vector<EC_T_MSU_INFO*>          apMsu;
    EC_T_WORD                            wSavedMsus  = 0;
    EC_T_MSU_INFO**                      ppSavedMsus = nullptr;
    std::vector<EC_T_BYTE>               aIn, aOut;
    std::unique_ptr<CEcDevice>           pDevice;
    std::unique_ptr<CZentrel>            pMaster;
    std::array<EcCycCmdConfigDesc, 16>   aCmd;
    EcCycFrameDesc                       oFrame;
    EcCycCmdConfig                       oEntryCfg;
    EC_T_WORD                            wDiagBit = 1;
};

} // namespace

/* Which unit a datagram joins and which diagnosis bits are given out, in datagram order:
 * the datagram's own bit first, then the bits of the units it joins as they are first used. */
TEST(CycWkc, DatagramsJoinTheSyncUnitsTheyOverlapTheLastOneWinning)
{
    // In bytes: unit 0 has inputs 0 to 7, unit 1 has input 8 and outputs 0 to 1, unit 2 has
    // outputs 2 to 3.
    WkcRig r({{0, 64, 0, 0}, {64, 8, 0, 16}, {0, 0, 16, 16}});
    ASSERT_EQ(3, r.pMaster->m_wNumMsuMgmtDesc);
    for (EC_T_WORD i = 0; i < 3; i++) {
        EXPECT_EQ(&r.aMsu[i], r.pMaster->m_aMsuMgmtDesc[i].pMsuInfo) << "unit " << i;
    }
    EcCycCmdConfigDesc* pAl   = r.Add(EC_CMD_TYPE_BRD, 0x01300000, 2, C_dwNone, C_dwNone);
    EcCycCmdConfigDesc* pLrd  = r.Add(EC_CMD_TYPE_LRD, 0x10000, 4, 0, C_dwNone);
    EcCycCmdConfigDesc* pTwo  = r.Add(EC_CMD_TYPE_LRD, 0x10010, 4, 6, C_dwNone); /* bytes 6..9: units 0 and 1 */
    EcCycCmdConfigDesc* pLwr  = r.Add(EC_CMD_TYPE_LWR, 0x10020, 2, C_dwNone, 1); /* bytes 1..2: units 1 and 2 */
    // Input bytes 12 to 13 and output bytes 20 to 21 lie beyond all three units, so this datagram
    // gets its own bit but no unit.
    EcCycCmdConfigDesc* pFree = r.Add(EC_CMD_TYPE_LRW, 0x10030, 2, 12, 20);
    EcCycCmdConfigDesc* pMbx  = r.Add(EC_CMD_TYPE_LRD, 0x09000000, 1, 0, C_dwNone);
    // Has to be set before Configure. The datagram reads into input byte 0, which belongs to unit
    // 0, yet because of this flag it joins no unit and gets no bit.
    pMbx->bIsLogicalMBoxStateCmd = EC_TRUE;
    ASSERT_EQ(EC_E_NOERROR, r.Configure());

    struct Expect { const EcCycCmdConfigDesc* p; EC_T_WORD wBit, wMsu, wIn, wOut; };
    // Traced in order: pAl takes bit 1. pLrd takes 2 and opens unit 0's input bit 3. pTwo takes 4,
    // finds unit 0's bit already there and opens unit 1's input bit 5. pLwr takes 6, then 7 for
    // unit 1's outputs and 8 for unit 2's. pFree takes 9.
    const Expect aExp[] = {
        {pAl, 1, 0xFFFF, 0, 0},
        {pLrd, 2, 0, 3, 0},
        {pTwo, 4, 1, 5, 0},
        {pLwr, 6, 2, 0, 8},
        {pFree, 9, 0xFFFF, 0, 0},
        {pMbx, 0, 0xFFFF, 0, 0},
    };
    for (const Expect& e : aExp) {
        SCOPED_TRACE(::testing::Message() << "datagram at bit " << e.wBit);
        EXPECT_EQ(e.p->wWkcStateDiagOffs, e.wBit);
        EXPECT_EQ(e.p->wMsuIdx, e.wMsu);
        // Without a unit the two offsets have no meaning, so the zeros in those rows are not
        // compared.
        if (e.wMsu != 0xFFFF) {
            EXPECT_EQ(e.p->wMsuWkcStateDiagOffsIn, e.wIn);
            EXPECT_EQ(e.p->wMsuWkcStateDiagOffsOut, e.wOut);
        }
    }
    EXPECT_EQ(r.wDiagBit, 10) << "bits 1 to 9 given out";
    EXPECT_EQ((EC_T_WORD)r.aMsu[0].wWkcStateDiagOffsIn, 3);
    EXPECT_EQ((EC_T_WORD)r.aMsu[1].wWkcStateDiagOffsIn, 5);
    EXPECT_EQ((EC_T_WORD)r.aMsu[1].wWkcStateDiagOffsOut, 7) << "taken by the LWR, then the next unit won";
    EXPECT_EQ((EC_T_WORD)r.aMsu[2].wWkcStateDiagOffsOut, 8);
    EXPECT_EQ((EC_T_WORD)r.aMsu[0].wWkcStateDiagOffsOut, 0) << "a unit without outputs gets no output bit";
}

/* A unit is valid only when every one of its datagrams of the cycle came back with the expected
 * working counter; a datagram of no unit touches no unit. */
TEST(CycWkc, SyncUnitBitFollowsAllItsDatagramsOfTheCycle)
{
    // The unit covers input bytes 0 to 7. A fills the first half and B the second, while pFree at
    // byte 32 lies outside.
    WkcRig r({{0, 64, 0, 0}});
    EcCycCmdConfigDesc* pA    = r.Add(EC_CMD_TYPE_LRD, 0x10000, 4, 0, C_dwNone);
    EcCycCmdConfigDesc* pB    = r.Add(EC_CMD_TYPE_LRD, 0x10004, 4, 4, C_dwNone);
    EcCycCmdConfigDesc* pFree = r.Add(EC_CMD_TYPE_LRD, 0x10008, 2, 32, C_dwNone);
    ASSERT_EQ(EC_E_NOERROR, r.Configure());
    const EC_T_WORD wUnitBit = pA->wMsuWkcStateDiagOffsIn;
    ASSERT_EQ(pB->wMsuWkcStateDiagOffsIn, wUnitBit);
    ASSERT_EQ(pFree->wMsuIdx, 0xFFFF);
    EXPECT_TRUE(r.Bit(wUnitBit)) << "invalid until data came";

    /* cycle 1: A valid, B short */
    r.Send();
    // Sending counts both datagrams as pending and as invalid. A reply lowers the pending count,
    // and a valid one lowers the invalid count too, so A valid and B short leave 0 pending and 1
    // invalid.
    EXPECT_EQ(r.Msu(0).wPendingCmdsIn, 2);
    EXPECT_EQ(r.Msu(0).wInvalidCmdsIn, 2);
    // The return value is true for an invalid datagram, not for a good one.
    EXPECT_FALSE(r.pMaster->WkcStateProcess(pA, 1));
    EXPECT_TRUE(r.pMaster->WkcStateProcess(pB, 0));
    EXPECT_FALSE(r.pMaster->WkcStateProcess(pFree, 1));
    EXPECT_FALSE(r.Bit(pA->wWkcStateDiagOffs));
    EXPECT_TRUE(r.Bit(pB->wWkcStateDiagOffs));
    EXPECT_TRUE(r.Bit(wUnitBit));
    EXPECT_EQ(r.Msu(0).wPendingCmdsIn, 0);
    EXPECT_EQ(r.Msu(0).wInvalidCmdsIn, 1);

    /* cycle 2: both valid */
    r.Send();
    // The invalid count must start afresh with the send: if the 1 left from cycle 1 were carried
    // over, 1 + 2 - 2 would keep the unit invalid despite two good replies.
    EXPECT_FALSE(r.pMaster->WkcStateProcess(pB, 1));
    EXPECT_TRUE(r.Bit(wUnitBit)) << "A is still to come";
    EXPECT_FALSE(r.pMaster->WkcStateProcess(pA, 1));
    EXPECT_FALSE(r.Bit(wUnitBit));
    EXPECT_FALSE(r.Bit(pB->wWkcStateDiagOffs));

    /* cycle 3: the invalid one comes back first and stays decisive */
    r.Send();
    // A counter above the expected 1 is as invalid as one below it; the comparison is for
    // equality.
    EXPECT_TRUE(r.pMaster->WkcStateProcess(pB, 2));
    EXPECT_FALSE(r.pMaster->WkcStateProcess(pA, 1));
    EXPECT_TRUE(r.Bit(wUnitBit));

    /* cycle 4: while reports are masked every datagram counts as valid */
    r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt = 1;
    r.Send();
    // A counter of 0 against an expected 1 would normally set the bits. With the mask count above
    // zero, both the datagrams' own bits and the unit's bit come out clear.
    EXPECT_FALSE(r.pMaster->WkcStateProcess(pA, 0));
    EXPECT_FALSE(r.pMaster->WkcStateProcess(pB, 0));
    EXPECT_FALSE(r.Bit(wUnitBit));
    EXPECT_FALSE(r.Bit(pA->wWkcStateDiagOffs));
    r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt = 0;

    /* an inactive datagram is not counted */
    pB->bActive = EC_FALSE;
    r.Send();
    // If B were still counted, its missing reply would leave the unit with one pending and one
    // invalid datagram, and A alone could not make it valid.
    EXPECT_EQ(r.Msu(0).wPendingCmdsIn, 1);
    EXPECT_FALSE(r.pMaster->WkcStateProcess(pA, 1));
    EXPECT_FALSE(r.Bit(wUnitBit));
    pB->bActive = EC_TRUE;
}

TEST(CycWkc, LostFrameMarksItsDatagramsAndTheirUnitsInvalid)
{
    WkcRig r({{0, 32, 0, 32}});
    EcCycCmdConfigDesc* pLrw = r.Add(EC_CMD_TYPE_LRW, 0x10000, 4, 0, 0, 3);
    ASSERT_EQ(EC_E_NOERROR, r.Configure());
    ASSERT_EQ(pLrw->wMsuIdx, 0);
    const EC_T_WORD wIn = pLrw->wMsuWkcStateDiagOffsIn, wOut = pLrw->wMsuWkcStateDiagOffsOut;
    ASSERT_NE(wIn, wOut);
    // A good cycle comes first because the bits start out set. Without it, the later check for set
    // bits would pass even if the lost frame had no effect.
    r.Send();
    r.pMaster->WkcStateProcess(pLrw, 3);
    EXPECT_FALSE(r.Bit(wIn));
    EXPECT_FALSE(r.Bit(wOut));

    /* the next cycle's frame never comes back */
    r.Send();
    // No frame really leaves, so the monitoring state is made by hand: one frame sent, none
    // processed, and the frame still pending. AreCycFramesProcessed then has to settle the frame's
    // datagrams as invalid.
    CYCLIC_ENTRY_MGMT_DESC& e = r.pMaster->m_aCyclicEntryMgmtDesc[0];
    e.wFramesMonitoringSndCnt  = 1;
    e.wFramesMonitoringProcCnt = 0;
    e.apEcCycFrameDesc[0]->bIsPending = EC_TRUE;
    EXPECT_FALSE(r.pMaster->AreCycFramesProcessed(0xFFFFFFFF));
    EXPECT_TRUE(r.Bit(pLrw->wWkcStateDiagOffs));
    EXPECT_TRUE(r.Bit(wIn));
    EXPECT_TRUE(r.Bit(wOut));
    // The lost datagram must also be taken off the pending counts, or the following cycle would
    // start with a leftover that no reply can work off.
    EXPECT_EQ(r.Msu(0).wPendingCmdsIn, 0);
    EXPECT_EQ(r.Msu(0).wPendingCmdsOut, 0);

    /* one good cycle makes the unit valid again */
    r.Send();
    r.pMaster->WkcStateProcess(pLrw, 3);
    EXPECT_FALSE(r.Bit(wIn));
    EXPECT_FALSE(r.Bit(wOut));
}

/* With cable redundancy the two ring halves' working counters are added up: a BRW, and an LRW
 * that more than one slave answers, are refused at set-up. */
TEST(CycWkc, CableRedundancyRefusesAmbiguousReadWriteDatagrams)
{
    struct Case { bool bRed; EC_T_BYTE byCmd; EC_T_DWORD dwAddr; EC_T_WORD wWkc; EC_T_DWORD dwRes; const char* szLog; };
    // One slave adds at most 3 to an LRW, 1 for reading and 2 for writing, so 3 passes and 4 must
    // involve a second slave. The APWR with 7 and the LRD with 9 show that a high counter alone is
    // no reason to refuse.
    const Case aCases[] = {
        {true, EC_CMD_TYPE_BRW, 0x01200000, 3, EC_E_XML_INVALID_CMD_WITH_RED,
         "CZentrel::CreateCyclicCmds(): CMD_TYPE_BRW cannot be used if applying cable redundancy!\n"},
        {true, EC_CMD_TYPE_LRW, 0x10000, 4, EC_E_XML_INVALID_CMD_WITH_RED,
         "CZentrel::CreateCyclicCmds(): CMD_TYPE_LRW cannot be used if applying cable redundancy!\n"},
        {true, EC_CMD_TYPE_LRW, 0x10000, 3, EC_E_NOERROR, nullptr},
        {true, EC_CMD_TYPE_APWR, 0x09100000, 7, EC_E_NOERROR, nullptr},
        {true, EC_CMD_TYPE_LRD, 0x10000, 9, EC_E_NOERROR, nullptr},
        {false, EC_CMD_TYPE_BRW, 0x01200000, 3, EC_E_NOERROR, nullptr},
        {false, EC_CMD_TYPE_LRW, 0x10000, 6, EC_E_NOERROR, nullptr},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(::testing::Message() << "cmd " << (int)c.byCmd << " wkc " << c.wWkc << " red " << c.bRed);
        WkcRig r({}, c.bRed);
        r.Add(EC_CMD_TYPE_BRD, 0x01300000, 2, C_dwNone, C_dwNone);
        r.Add(c.byCmd, c.dwAddr, 4, 0, 0, c.wWkc);
        EXPECT_EQ(c.dwRes, r.Configure());
        // Counting by the common part of the text catches a second refusal of either kind; the
        // search below then checks the full wording.
        size_t nRefusals = 0;
        for (const auto& s : r.oCfg.aLog) {
            nRefusals += (s.find("cannot be used if applying cable redundancy") != std::string::npos) ? 1 : 0;
        }
        EXPECT_EQ(nRefusals, (c.szLog != nullptr) ? 1u : 0u);
        if (c.szLog != nullptr) {
            EXPECT_TRUE(std::find(r.oCfg.aLog.begin(), r.oCfg.aLog.end(), std::string(c.szLog)) != r.oCfg.aLog.end());
        }
    }
}

TEST(CycWkc, SystemTimeDifferenceReadTellsTheClocksSyncWindowMonitoringIsConfigured)
{
    for (bool bWithRead : {false, true}) {
        WkcRig r;
        r.Add(EC_CMD_TYPE_BRD, 0x01300000, 2, C_dwNone, C_dwNone);
        // Both runs contain a BRD of the AL status, so it is the register address 0x092C that must
        // set the flag, not the command type.
        if (bWithRead) {
            r.Add(EC_CMD_TYPE_BRD, 0x092C0000, 4, C_dwNone, C_dwNone);
        }
        ASSERT_EQ(EC_E_NOERROR, r.Configure());
        EXPECT_EQ(bWithRead ? EC_TRUE : EC_FALSE, r.pMaster->m_pDistributedClks->m_bSyncWindowMonitoringConfigured);
    }
}

/* ---- the slaves' working-counter lists ---------------------------------------------------------- */

namespace {

/* the embedded ENI's cyclic commands and one configured slave per ENI slave */
struct ListRig : public WkcRig
{
    std::vector<std::unique_ptr<CEcSlave>> apSlaves; /* released before the master (their lists are booked there) */
    std::vector<EC_T_CYC_CMD_WKC_DESC_ENTRY> aScratch;

    ListRig()
    {
        EC_T_INT nDiag = 0;
        // The datagrams come from the ENI here, not from Add and Configure, so aCmd and oFrame
        // stay empty.
        EXPECT_EQ(EC_E_NOERROR, DeviceFactoryCreateCyclicCmds(&oCfg.oCfg, pMaster.get(), &nDiag));
        for (EC_T_DWORD s = 0; s < oCfg.oCfg.m_dwNumCfgDataSlaves; s++) {
            apSlaves.emplace_back(new CEcSlave(pMaster.get(), oCfg.oCfg.GetEniSlave(s), pMaster->m_poEcDevice));
        }
        // Sized for one entry per cyclic command, the most a slave can need. The commands must
        // exist by now, or the count would be too small.
        aScratch.resize(pMaster->GetNumCycCmds());
    }
    ~ListRig() { apSlaves.clear(); }
    // The scratch array is shared by all slaves and just holds entries during the call; the result
    // is the slave's own list and its count.
    EC_T_DWORD Build(CEcSlave* pSlave)
    {
        return DeviceFactoryCreateCycCmdWkcList(pMaster.get(), pSlave, aScratch.data(), (EC_T_DWORD)aScratch.size());
    }
};

EC_T_BOOL FailEveryAllocation(size_t)
{
    return EC_TRUE;
}

} // namespace

TEST(CycWkcList, SlavesListsAddUpToEveryConfiguredWorkingCounter)
{
    ListRig r;
    ASSERT_EQ(r.apSlaves.size(), 8u);
    // Adds up, per datagram, what the slaves contribute, to be compared with the configured
    // counter.
    std::map<const EcCycCmdConfigDesc*, int> aSum;
    std::vector<EC_T_DWORD> aCount;
    for (auto& pSlave : r.apSlaves) {
        ASSERT_EQ(EC_E_NOERROR, r.Build(pSlave.get()));
        aCount.push_back(pSlave->m_dwNumCycCmdWkc);
        for (EC_T_DWORD i = 0; i < pSlave->m_dwNumCycCmdWkc; i++) {
            const EC_T_CYC_CMD_WKC_DESC_ENTRY& e = pSlave->m_aCycCmdWkcList[i];
            EXPECT_EQ(e.wWkcIncrement, GetCycCmdWkcIncrement(pSlave.get(), e.pCycCmdCfgDesc));
            // A datagram the slave does not answer must be left out of its list, not entered with
            // an increment of 0.
            EXPECT_NE(e.wWkcIncrement, 0);
            EXPECT_TRUE(e.bActive);
            EXPECT_FALSE(e.bOptional);
            aSum[e.pCycCmdCfgDesc] += e.wWkcIncrement;
        }
    }
    /* couplers answer the AL-status read only; the terminals also their logical datagram, the
     * customer's device both logical datagrams */
    EXPECT_EQ(aCount, (std::vector<EC_T_DWORD>{1, 2, 2, 2, 2, 2, 1, 3}));
    const CYCLIC_ENTRY_MGMT_DESC& oEntry = r.pMaster->m_aCyclicEntryMgmtDesc[0];
    // Equal sizes mean that no cyclic datagram is without an answering slave.
    ASSERT_EQ(aSum.size(), oEntry.wTotalNumCmds);
    for (EC_T_WORD i = 0; i < oEntry.wTotalNumCmds; i++) {
        const EcCycCmdConfigDesc* pCmd = oEntry.apEcAllCycCmdConfigDesc[i];
        EXPECT_EQ(aSum[pCmd], pCmd->wConfiguredWkc) << "datagram " << i;
    }

    /* building again releases the previous lists */
    size_t nUsage = r.oLog.nCurrUsage;
    for (auto& pSlave : r.apSlaves) {
        ASSERT_EQ(EC_E_NOERROR, r.Build(pSlave.get()));
    }
    EXPECT_EQ(nUsage, r.oLog.nCurrUsage);
    r.apSlaves.clear();
    // 15 is the sum of the list lengths checked above: 1 + 2 + 2 + 2 + 2 + 2 + 1 + 3.
    EXPECT_EQ(nUsage - 15 * sizeof(EC_T_CYC_CMD_WKC_DESC_ENTRY), r.oLog.nCurrUsage) << "the slaves give their lists back";
}

TEST(CycWkcList, FailuresLeaveTheSlaveWithoutList)
{
    ListRig r;
    CEcSlave* pTerm = r.apSlaves[1].get();
    // A list is built first so that the failing rebuild has an old one to release; otherwise the
    // null pointer below would prove nothing.
    ASSERT_EQ(EC_E_NOERROR, r.Build(pTerm));
    ASSERT_EQ(pTerm->m_dwNumCycCmdWkc, 2u);

    EcCfgSetAllocFault(&FailEveryAllocation);
    EXPECT_EQ(EC_E_NOMEMORY, r.Build(pTerm));
    // Removed right after the call, because the hook makes allocations of whatever size fail and
    // the next Build must fail for its size alone.
    EcCfgSetAllocFault(nullptr);
    EXPECT_EQ(pTerm->m_aCycCmdWkcList, nullptr);
    EXPECT_EQ(pTerm->m_dwNumCycCmdWkc, 0u);

    /* a scratch array too small for the slave's commands is not written past */
    std::vector<EC_T_CYC_CMD_WKC_DESC_ENTRY> aSmall(2);
    // The array has two entries but the call is told of one. The slave needs two, so the second
    // entry serves as a guard whose 0x5A pattern must survive.
    memset(aSmall.data(), 0x5A, aSmall.size() * sizeof(aSmall[0]));
    EXPECT_EQ(EC_E_INVALIDSIZE, DeviceFactoryCreateCycCmdWkcList(r.pMaster.get(), pTerm, aSmall.data(), 1));
    EXPECT_EQ(aSmall[1].wWkcIncrement, 0x5A5A);
    EXPECT_EQ(pTerm->m_aCycCmdWkcList, nullptr);
}

/* ---- automatic expected working counters ----------------------------------------------------- */

/* One LRD sent in SAFEOP and OP, configured for 3, to which the slave adds wInc. */
TEST(CycWkc, ExpectedWorkingCounterFollowsPresenceAndRequestedState)
{
    struct Case
    {
        bool        bPresent;
        EC_T_WORD   wReq;
        EC_T_WORD   wInc;
        bool        bAddedBefore;
        // 0xFFFF means that there is no expected value. Adding to it counts from 0, so 0xFFFF plus
        // 1 gives 1; when an absent slave's share brings the counter to 0, it turns into 0xFFFF.
        EC_T_WORD   wExpBefore;
        EC_T_WORD   wExpAfter;
        bool        bAddedAfter;
        const char* szLog; /* nullptr: nothing logged */
    };
    // The slave's share belongs in the counter when the requested state is in the datagram's mask
    // 0x0C. 0x14 still counts as state 4, its error bit 0x10 being ignored. 0xFFEF overlaps the
    // mask but is no valid state, so the share comes off: 3 - 2 = 1.
    const Case aCases[] = {
        {true, 8, 1, false, 2, 3, true, "Term: Inc WKC 1, Device state SAFE OPERATIONAL -> OPERATIONAL"},
        {true, 4, 1, true, 3, 3, true, nullptr},
        {true, 0x14, 1, false, 2, 3, true, "Term: Inc WKC 1, Device state SAFE OPERATIONAL -> SAFE OPERATIONAL"},
        {true, 8, 1, false, 0xFFFF, 1, true, "Inc WKC 1"},
        {true, 8, 1, false, 3, 3, true, "Inc WKC 1"}, /* already complete: nothing added */
        {true, 2, 1, true, 3, 2, false, "Term: Dec WKC 1, Device state SAFE OPERATIONAL -> PRE OPERATIONAL"},
        {true, 2, 1, false, 2, 2, false, nullptr},
        {true, 0xFFEF, 2, true, 3, 1, false, "Term: Dec WKC 2, Device state SAFE OPERATIONAL -> UNKNOWN"},
        {true, 0x10, 1, true, 3, 2, false, "-> ERROR"},
        {true, 0, 1, true, 3, 2, false, "-> INVALID STATE VALUE!!!"},
        {false, 8, 1, true, 1, 0xFFFF, false, "Dec WKC 1"},
        {false, 8, 1, false, 0, 0xFFFF, false, nullptr},
        {false, 8, 3, true, 2, 0xFFFF, false, "Dec WKC 3"}, /* never below zero */
        {false, 8, 1, true, 0xFFFF, 0xFFFF, false, "Dec WKC 1"},
        {false, 2, 1, true, 3, 2, false, "Dec WKC 1"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(::testing::Message() << "present " << c.bPresent << " req 0x" << std::hex << c.wReq << " exp 0x"
                                          << c.wExpBefore << " added " << c.bAddedBefore);
        WkcRig r;
        r.pMaster->m_FeatureField.bAutoAdjustCycCmdWkc = EC_TRUE;
        // Configure is not called: the recalculation reaches the datagram through the slave's list
        // entry. The configured 3 is the bound that keeps the already complete case at 3.
        EcCycCmdConfigDesc* pLrd = r.Add(EC_CMD_TYPE_LRD, 0x10000, 2, 0, C_dwNone, 3);
        pLrd->wConfOpStatesMask = 0x0C;
        pLrd->wExpectedWkc      = c.wExpBefore;
        EC_T_ENI_SLAVE oEni;
        memset(&oEni, 0, sizeof(oEni));
        strcpy(oEni.szName, "Term");
        CEcBusSlave oBus;
        // The slave's current state, which gives the left side of the logged transition, SAFE
        // OPERATIONAL.
        oBus.m_wAlStatus = 4;
        CEcSlave oSlave(r.pMaster.get(), &oEni, r.pMaster->m_poEcDevice);
        oSlave.m_pBusSlave      = &oBus;
        oSlave.m_ePresenceOnBus = c.bPresent ? ePRESENT : eABSENT;
        // The last value is bActive, which records whether the share is already in the expected
        // counter. It keeps a repeated call from adding or subtracting the same share twice.
        EC_T_CYC_CMD_WKC_DESC_ENTRY oEntry = {pLrd, c.wInc, EC_FALSE, c.bAddedBefore ? EC_TRUE : EC_FALSE};
        oSlave.m_aCycCmdWkcList = &oEntry;
        oSlave.m_dwNumCycCmdWkc = 1;
        // Drops what set-up may have logged, so that the single entry expected below comes from
        // the recalculation.
        r.oCfg.aLog.clear();

        r.pMaster->RecalculateCycCmdWkc(&oSlave, c.wReq);
        EXPECT_EQ(pLrd->wExpectedWkc, c.wExpAfter);
        EXPECT_EQ(oEntry.bActive != EC_FALSE, c.bAddedAfter);
        if (c.szLog == nullptr) {
            EXPECT_TRUE(r.oCfg.aLog.empty());
        } else {
            ASSERT_EQ(r.oCfg.aLog.size(), 1u);
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(r.oCfg.aLog[0].rfind("CZentrel::RecalculateCycCmdWkc() Term: ", 0), 0u) << r.oCfg.aLog[0];
            EXPECT_NE(r.oCfg.aLog[0].find(c.szLog), std::string::npos) << r.oCfg.aLog[0];
        }
        oSlave.m_aCycCmdWkcList = nullptr; /* not the slave's to free */
        oSlave.m_dwNumCycCmdWkc = 0;
    }
}

TEST(CycWkc, ExpectedWorkingCounterStaysWithoutAutomaticAdjustment)
{
    WkcRig r;
    EcCycCmdConfigDesc* pLrd = r.Add(EC_CMD_TYPE_LRD, 0x10000, 2, 0, C_dwNone, 3);
    CEcSlave oSlave(r.pMaster.get(), nullptr, r.pMaster->m_poEcDevice);
    // An absent slave would lose its share if the adjustment were on, so an unchanged counter
    // shows that the feature flag alone holds it back.
    oSlave.m_ePresenceOnBus = eABSENT;
    EC_T_CYC_CMD_WKC_DESC_ENTRY oEntry = {pLrd, 1, EC_FALSE, EC_TRUE};
    oSlave.m_aCycCmdWkcList = &oEntry;
    oSlave.m_dwNumCycCmdWkc = 1;
    r.pMaster->RecalculateCycCmdWkc(&oSlave, 8);
    EXPECT_EQ(pLrd->wExpectedWkc, 3);
    EXPECT_TRUE(oEntry.bActive);

    /* without bus slave the current state is unknown */
    r.pMaster->m_FeatureField.bAutoAdjustCycCmdWkc = EC_TRUE;
    r.oCfg.aLog.clear();
    // The same call now gives 3 - 1 = 2.
    r.pMaster->RecalculateCycCmdWkc(&oSlave, 8);
    EXPECT_EQ(pLrd->wExpectedWkc, 2);
    ASSERT_EQ(r.oCfg.aLog.size(), 1u);
    // The slave was made without an ENI entry, so the name before the colon is empty.
    EXPECT_EQ(r.oCfg.aLog[0], "CZentrel::RecalculateCycCmdWkc() : Dec WKC 1, Device state UNKNOWN -> OPERATIONAL");
    oSlave.m_aCycCmdWkcList = nullptr;
    oSlave.m_dwNumCycCmdWkc = 0;
}
