/* Process image, memory provider, swap, slave-to-slave copy, forced data and diagnosis image */
#include <atomic>
#include <thread>

#include "CyclicRig.h"
#include "EcError.h"

TEST(IoImage, BuffersAreZeroedAndPointersBounded)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    // The output size is 0, so no output buffer exists and GetOutputPtr yields null even for an
    // empty range.
    CEcIoImage* p = CEcIoImage::CreateInstance(16, 0, &oLog);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_pOut, nullptr);
    EXPECT_EQ(p->GetOutputPtr(0, 0), nullptr);
    EXPECT_EQ(p->m_pIn[15], 0);
    EXPECT_EQ(p->GetInputPtr(12, 4), p->m_pIn + 12);
    EXPECT_EQ(p->GetInputPtr(12, 5), nullptr);
    // An empty range at the very end is valid: 16 + 0 does not exceed 16, just as 12 + 4 does not,
    // while 12 + 5 does.
    EXPECT_EQ(p->GetInputPtr(16, 0), p->m_pIn + 16);
    EXPECT_EQ(p->GetInputPtr(4, 0xFFFFFFFF), nullptr) << "offset + size must not wrap";
    // In 32-bit arithmetic the sum would wrap to 0x10, which equals the size of 16 and would pass
    // a plain comparison of offset plus size.
    EXPECT_EQ(p->GetInputPtr(0xFFFFFFF0, 0x20), nullptr);
    CEcIoImage::DestroyInstance(p, &oLog);
    CEcIoImage::DestroyInstance(nullptr, &oLog);
    EXPECT_EQ(oLog.nCurrUsage, 0u);
}

TEST(ProcessImageExtents, DatagramsSwapAndCopyEntriesMustFitTheImage)
{
    // Both images hold 32 bytes, or 256 bits. Datagram offsets count bytes, swap and copy offsets
    // count bits: a 4-byte datagram at 29 ends at 33, a 64-bit swap at bit 200 ends at bit 264,
    // and a copy of 2 bits from bit 255 ends at 257. Each failing case breaks a single limit, so
    // the returned code tells which check caught it.
    struct Case { EC_T_DWORD dwIn, dwOut; EC_T_CYC_SWAP_INFO oSwap; EC_T_CYC_COPY_INFO oCopy; EC_T_DWORD dwRes; const char* szWhat; };
    const Case aCases[] = {
        {28, 28, {EC_TRUE, 30 * 8, 16}, {0, 0, 8, 0, 0}, EC_E_NOERROR, "all inside"},
        {29, 28, {EC_TRUE, 0, 16}, {0, 0, 8, 0, 0}, EC_E_XML_INVALID_INP_OFF, "datagram past the inputs"},
        {28, 29, {EC_TRUE, 0, 16}, {0, 0, 8, 0, 0}, EC_E_XML_INVALID_OUT_OFF, "datagram past the outputs"},
        {0, 0, {EC_FALSE, 31 * 8, 16}, {0, 0, 8, 0, 0}, EC_E_XML_INVALID_OUT_OFF, "output swap past the end"},
        {0, 0, {EC_TRUE, 25 * 8, 64}, {0, 0, 8, 0, 0}, EC_E_XML_INVALID_INP_OFF, "64-bit input swap past the end"},
        {0, 0, {EC_TRUE, 31 * 8, 24}, {0, 0, 8, 0, 0}, EC_E_NOERROR, "24-bit swap is ignored"},
        {0, 0, {EC_TRUE, 0, 16}, {255, 0, 2, 0, 0}, EC_E_XML_INVALID_INP_OFF, "copy source past the inputs"},
        {0, 0, {EC_TRUE, 0, 16}, {0, 250, 7, 0, 0}, EC_E_XML_INVALID_OUT_OFF, "copy destination past the outputs"},
    };
    for (const Case& c : aCases) {
        PdRig oRig;
        oRig.AddCmd(EC_CMD_TYPE_LRW, 4, c.dwIn, c.dwOut);
        oRig.aSwap.push_back(c.oSwap);
        oRig.aCopy.push_back(c.oCopy);
        // Has to follow the additions, because it takes the addresses and sizes of the vectors,
        // and a later push_back could move their data.
        oRig.Configure();
        EXPECT_EQ(oRig.pMaster->IsAnyCmdExceedingImage(), c.dwRes) << c.szWhat;
    }
}

namespace {

struct ProviderLog
{
    std::vector<EC_T_DWORD> aReq, aRel;
    EC_T_BYTE*              pbyLend = nullptr;
    // Static, so that it fits the provider's callback type; the log object comes back through
    // pvContext. A null pbyLend means that nothing is lent.
    static EC_T_VOID Req(EC_T_PVOID pv, EC_T_DWORD dwTaskId, EC_T_PBYTE* ppby)
    {
        auto* p = (ProviderLog*)pv;
        p->aReq.push_back(dwTaskId);
        *ppby = p->pbyLend;
    }
    static EC_T_VOID Rel(EC_T_PVOID pv, EC_T_DWORD dwTaskId) { ((ProviderLog*)pv)->aRel.push_back(dwTaskId); }
};

} // namespace

TEST(MemoryProvider, TooSmallProviderIsRefusedAndTheOldOneKept)
{
    PdRig oRig;
    oRig.AddCmd(EC_CMD_TYPE_LRW, 8, 8, 8);
    oRig.Configure();
    EXPECT_EQ(oRig.pMaster->SetPDMemProvider(nullptr), EC_E_INVALIDPARM);
    // The datagram covers bytes 8 to 15 in both images, so 16 bytes are the least that fits and 15
    // is one short.
    std::vector<EC_T_BYTE> aSmall(15);
    EC_T_MEMPROV_DESC oProv = {};
    oProv.pbyPDInData = oProv.pbyPDOutData = aSmall.data();
    oProv.dwPDInDataLength = oProv.dwPDOutDataLength = 15;
    EXPECT_EQ(oRig.pMaster->SetPDMemProvider(&oProv), EC_E_XML_INVALID_INP_OFF);
    EC_T_MEMPROV_DESC oNow;
    oRig.pMaster->GetPDMemProvider(&oNow);
    EXPECT_EQ(oNow.pbyPDInData, oRig.aIn.data()) << "the refused provider is not used";
    EXPECT_EQ(oRig.pMaster->RequestPDBasePointer(EC_TRUE, 0), oRig.aOut.data());
    oRig.pMaster->ReleasePDBasePointer(EC_TRUE, 0);
    oProv.dwPDInDataLength = oProv.dwPDOutDataLength = 16;
    std::vector<EC_T_BYTE> aFit(16);
    oProv.pbyPDInData = oProv.pbyPDOutData = aFit.data();
    EXPECT_EQ(oRig.pMaster->SetPDMemProvider(&oProv), EC_E_NOERROR);
    EXPECT_EQ(oRig.pMaster->RequestPDBasePointer(EC_FALSE, 0), aFit.data());
}

TEST(MemoryProvider, CallbacksLendPerEntryAndFallBackToTheRegisteredBuffer)
{
    PdRig oRig;
    oRig.AddCmd(EC_CMD_TYPE_LRW, 8, 8, 8);
    oRig.Configure(7);
    ProviderLog oLog;
    std::vector<EC_T_BYTE> aLent(64);
    EC_T_MEMPROV_DESC oProv = {};
    oProv.pvContext              = &oLog;
    oProv.pfPDInDataWriteRequest = &ProviderLog::Req;
    oProv.pfPDInDataWriteRelease = &ProviderLog::Rel;
    ASSERT_EQ(oRig.pMaster->SetPDMemProvider(&oProv), EC_E_NOERROR) << "no buffers registered: nothing to check";
    EXPECT_TRUE(oRig.pMaster->m_bRequestPDMemory);

    oLog.pbyLend = aLent.data();
    EXPECT_EQ(oRig.pMaster->RequestPDBasePointer(EC_FALSE, 0), aLent.data());
    EXPECT_EQ(oRig.pMaster->RequestPDBasePointer(EC_FALSE, 0), aLent.data()) << "held: no second request";
    oRig.pMaster->ReleasePDBasePointer(EC_FALSE, 0);
    // The first release emptied the slot, so this one finds nothing held and does not reach the
    // callback.
    oRig.pMaster->ReleasePDBasePointer(EC_FALSE, 0);
    EXPECT_EQ(oLog.aReq, (std::vector<EC_T_DWORD>{7}));
    EXPECT_EQ(oLog.aRel, (std::vector<EC_T_DWORD>{7})) << "released once";

    /* all entries held in slot 0: an entry request returns it without asking */
    EXPECT_EQ(oRig.pMaster->RequestPDBasePointer(EC_FALSE, EC_PD_BASE_ALL_ENTRIES), aLent.data());
    EXPECT_EQ(oRig.pMaster->RequestPDBasePointer(EC_FALSE, 0), aLent.data());
    oRig.pMaster->ReleasePDBasePointer(EC_FALSE, EC_PD_BASE_ALL_ENTRIES);
    // A request for all entries belongs to no single task, and the callbacks see 0xFFFFFFFF as the
    // task id.
    EXPECT_EQ(oLog.aReq, (std::vector<EC_T_DWORD>{7, 0xFFFFFFFF}));
    EXPECT_EQ(oLog.aRel, (std::vector<EC_T_DWORD>{7, 0xFFFFFFFF}));

    /* a callback that lends nothing: the registered buffer, released all the same */
    oLog.pbyLend = nullptr;
    oProv.pbyPDInData      = oRig.aIn.data();
    oProv.dwPDInDataLength = 32;
    oProv.pbyPDOutData      = oRig.aOut.data();
    oProv.dwPDOutDataLength = 32;
    ASSERT_EQ(oRig.pMaster->SetPDMemProvider(&oProv), EC_E_NOERROR);
    // The request callback runs but leaves a null pointer, so the buffer from the descriptor is
    // returned. The release callback still has to run as the counterpart of the request, which
    // makes the third entry in aRel.
    EXPECT_EQ(oRig.pMaster->RequestPDBasePointer(EC_FALSE, 0), oRig.aIn.data());
    oRig.pMaster->ReleasePDBasePointer(EC_FALSE, 0);
    EXPECT_EQ(oLog.aRel.size(), 3u);

    /* single uses are neither held nor released */
    EXPECT_EQ(oRig.pMaster->RequestPDBasePointer(EC_FALSE, EC_PD_BASE_SINGLE_USE1), oRig.aIn.data());
    oRig.pMaster->ReleasePDBasePointer(EC_FALSE, EC_PD_BASE_SINGLE_USE1);
    // The slot of the entry stays empty, so a single use cannot be mistaken for a pointer held by
    // the cycle.
    EXPECT_EQ(oRig.apIn[0], nullptr);
    EXPECT_EQ(oLog.aRel.size(), 3u);
}

/* A record being read stays as it is while writers publish: they fill the other records. */
TEST(MemoryProviderHandOver, PublishingDuringAReadLeavesTheRecordReadAlone)
{
    CEcMemProviderHandOver oHandOver;
    EC_T_MEMPROV_DESC aProv[4];
    memset(aProv, 0, sizeof(aProv));
    for (EC_T_DWORD i = 0; i < 4; i++) {
        aProv[i].dwPDInDataLength = aProv[i].dwPDOutDataLength = i + 1;
    }
    oHandOver.Publish(&aProv[0]);
    oHandOver.Read([&](const EC_T_MEMPROV_DESC& oRead) {
        for (EC_T_DWORD i = 1; i < 4; i++) {
            // Publishing from inside the read callback, on the same thread, would never return if
            // Publish waited for readers to finish. Three in a row also check that a writer short
            // of records does not fall back on the one being read.
            oHandOver.Publish(&aProv[i]);
            EXPECT_EQ(0, memcmp(&oRead, &aProv[0], sizeof(oRead))) << "after publish " << i;
            /* a second reader meanwhile sees the newest record whole */
            EXPECT_EQ(0, oHandOver.Read([&](const EC_T_MEMPROV_DESC& oNow) { return memcmp(&oNow, &aProv[i], sizeof(oNow)); }));
        }
        return 0;
    });
}

namespace {

/* Providers whose callbacks, context and buffers all tell which one they are:
 * what one request or release sees must come from one provider. */
struct TaggedProviders
{
    static const int C_nCount = 2;
    struct Context
    {
        TaggedProviders* pOwner;
        int              nTag;
    };
    std::vector<EC_T_BYTE> aBuf[C_nCount] = {std::vector<EC_T_BYTE>(64), std::vector<EC_T_BYTE>(64)};
    Context                aCtx[C_nCount];
    EC_T_MEMPROV_DESC      aProv[C_nCount];
    int                    nLastTag = -1; /* the provider of the last request */
    int                    nTorn    = 0;

    // N is fixed in the function pointer, while the tag arrives through the context: Req<1> called
    // with aCtx[0] shows that the two came from different descriptors. The third argument is left
    // untouched, so nothing is lent.
    template <int N>
    static EC_T_VOID Req(EC_T_PVOID pv, EC_T_DWORD, EC_T_PBYTE*)
    {
        Seen(pv, N)->nLastTag = N;
    }
    template <int N>
    static EC_T_VOID Rel(EC_T_PVOID pv, EC_T_DWORD)
    {
        Seen(pv, N);
    }
    static TaggedProviders* Seen(EC_T_PVOID pv, int nTag)
    {
        const Context* pCtx = (const Context*)pv;
        pCtx->pOwner->nTorn += (pCtx->nTag != nTag) ? 1 : 0;
        return pCtx->pOwner;
    }

    TaggedProviders()
    {
        memset(aProv, 0, sizeof(aProv));
        aProv[0].pfPDInDataWriteRequest = &Req<0>;
        aProv[0].pfPDInDataWriteRelease = &Rel<0>;
        aProv[1].pfPDInDataWriteRequest = &Req<1>;
        aProv[1].pfPDInDataWriteRelease = &Rel<1>;
        for (int i = 0; i < C_nCount; i++) {
            // The contexts and descriptors point into this object, so it must not be copied or
            // moved.
            aCtx[i]              = Context{this, i};
            aProv[i].pvContext   = &aCtx[i];
            aProv[i].pbyPDInData = aProv[i].pbyPDOutData = aBuf[i].data();
            aProv[i].dwPDInDataLength = aProv[i].dwPDOutDataLength = (EC_T_DWORD)aBuf[i].size();
        }
    }
};

} // namespace

/* An API thread replaces the provider over and over while the job requests
 * and releases the input image as every cycle does: each request and release
 * sees one whole provider, never parts of two. */
TEST(MemoryProvider, ReplacementIsSeenWholeByTheJob)
{
    PdRig oRig;
    oRig.AddCmd(EC_CMD_TYPE_LRW, 8, 8, 8);
    oRig.Configure();
    TaggedProviders oTagged;
    // Installed before the loop starts, so that the first request already sets nLastTag; at -1 it
    // would index in front of aBuf.
    ASSERT_EQ(EC_E_NOERROR, oRig.pMaster->SetPDMemProvider(&oTagged.aProv[0]));
    std::atomic<bool> bStop{false};
    std::thread oWriter([&] {
        for (int n = 1; !bStop.load(); n++) {
            oRig.pMaster->SetPDMemProvider(&oTagged.aProv[n % TaggedProviders::C_nCount]);
        }
    });
    int nWrongBuffer = 0;
    // Mismatches are counted rather than asserted: an early return would destroy a joinable
    // thread, which ends the program.
    for (int n = 0; n < 20000; n++) {
        EC_T_BYTE* pbyIn = oRig.pMaster->RequestPDBasePointer(EC_FALSE, 0);
        /* the callback lent nothing: the buffer is the one registered with it */
        nWrongBuffer += (pbyIn != oTagged.aBuf[oTagged.nLastTag].data()) ? 1 : 0;
        oRig.pMaster->ReleasePDBasePointer(EC_FALSE, 0);
    }
    bStop = true;
    oWriter.join();
    EXPECT_EQ(0, oTagged.nTorn);
    EXPECT_EQ(0, nWrongBuffer);
}

TEST(ProcessDataSwap, SizesAndDirections)
{
    // Offsets and sizes are in bits, and the bytes are reversed as one unit: bit 24 with 16 bits
    // exchanges bytes 3 and 4, bit 16 with 64 bits mirrors bytes 2 to 9. A size of 24 changes
    // nothing. The array starts as 0 to 11, so each expected value shows where its byte came from.
    struct Case { EC_T_BOOL bInput; EC_T_WORD wBitOffs, wBitSize; std::vector<EC_T_BYTE> aExp; };
    const Case aCases[] = {
        {EC_FALSE, 24, 16, {0, 1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 11}},
        {EC_FALSE, 24, 24, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {EC_FALSE, 8, 32, {0, 4, 3, 2, 1, 5, 6, 7, 8, 9, 10, 11}},
        {EC_FALSE, 16, 64, {0, 1, 9, 8, 7, 6, 5, 4, 3, 2, 10, 11}},
        {EC_TRUE, 0, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}, /* an input entry leaves the outputs alone */
    };
    for (const Case& c : aCases) {
        PdRig oRig;
        oRig.aSwap.push_back({c.bInput, c.wBitOffs, c.wBitSize});
        oRig.Configure();
        EC_T_BYTE aby[12];
        for (int i = 0; i < 12; i++) aby[i] = (EC_T_BYTE)i;
        oRig.pMaster->SwapData(0, EC_FALSE, aby);
        EXPECT_EQ(std::vector<EC_T_BYTE>(aby, aby + 12), c.aExp) << c.wBitSize << " at " << c.wBitOffs;
    }
}

TEST(SlaveToSlaveCopy, BitExactAndByteCopiesAfterOptimising)
{
    PdRig oRig;
    oRig.aCopy = {
        {5, 14, 3, 1, 0},   /* 3 bits, input bit 5 -> output bit 14 */
        {16, 32, 16, 1, 0}, /* whole bytes */
        {5, 14, 3, 1, 0},   /* duplicate */
        {5, 14, 3, 2, 0},   /* another task: kept */
        {0, 0, 0, 1, 0},    /* size 0 does nothing */
    };
    oRig.Configure();
    // Rewrites the entry's own array, here aCopy: the duplicate goes, later entries move up and
    // the count falls from 5 to 4, while the vector keeps its size. Bit 0 of wFlags then marks
    // entries whose offsets and size are multiples of 8, such as 16, 32, 16.
    ASSERT_EQ(oRig.pMaster->S2SOptimizeCopyInfos(0), EC_E_NOERROR);
    ASSERT_EQ(oRig.oEntry.wNumOfCopyInfos, 4);
    EXPECT_EQ(oRig.aCopy[0].wFlags & 1, 0);
    EXPECT_EQ(oRig.aCopy[1].wFlags & 1, 1);
    EXPECT_EQ(oRig.aCopy[2].wTaskId, 2);
    EXPECT_EQ(oRig.aCopy[3].wFlags & 1, 1) << "size 0 is byte-aligned too";

    EC_T_BYTE abyIn[8]  = {0xA0 /* bits 5..7 = 1,0,1 */, 0, 0x34, 0x12};
    EC_T_BYTE abyOut[8] = {0x11, 0xFF, 0x00, 0xEE, 0, 0, 0x77};
    ASSERT_EQ(oRig.pMaster->S2SCopyData(0, abyIn, abyOut), EC_E_NOERROR);
    /* output bit 14 = 1, 15 = 0, 16 = 1; all other bits as before */
    EXPECT_EQ(abyOut[0], 0x11);
    // Source bits 1, 0, 1 land in bits 6 and 7 of byte 1 and bit 0 of byte 2: 0xFF loses bit 7 and
    // becomes 0x7F, 0x00 gains bit 0 and becomes 0x01.
    EXPECT_EQ(abyOut[1], 0x7F);
    EXPECT_EQ(abyOut[2], 0x01);
    EXPECT_EQ(abyOut[3], 0xEE);
    EXPECT_EQ(abyOut[4], 0x34);
    EXPECT_EQ(abyOut[5], 0x12);
    EXPECT_EQ(abyOut[6], 0x77);
    EXPECT_EQ(oRig.pMaster->S2SCopyData(0, nullptr, abyOut), EC_E_NOERROR);
}

namespace {

// Builds a force request; the zeroed release flags stay off until a test sets one. The value is
// stored low byte first whatever the host order: 0xABC becomes 0xBC, 0x0A.
EC_T_FORCE_RELEASE_PROCESS_DATA_REQ Force(EC_T_DWORD dwClient, EC_T_BOOL bOut, EC_T_DWORD dwBit, EC_T_WORD wLen, EC_T_UINT64 qwValue)
{
    EC_T_FORCE_RELEASE_PROCESS_DATA_REQ o;
    memset(&o, 0, sizeof(o));
    o.dwClientId  = dwClient;
    o.bOutput     = bOut;
    o.dwBitOffset = dwBit;
    o.wBitLength  = wLen;
    for (int i = 0; i < 8; i++) o.abyData[i] = (EC_T_BYTE)(qwValue >> (8 * i));
    return o;
}

} // namespace

TEST(ForcedProcessData, ReplaceAddReleaseAndApply)
{
    PdRig oRig;
    CZentrel& m = *oRig.pMaster;
    EC_T_FORCE_RELEASE_PROCESS_DATA_REQ o = Force(1, EC_TRUE, 4, 12, 0xABC);
    ASSERT_EQ(m.ManageForceData(&o), EC_E_NOERROR);
    o = Force(1, EC_TRUE, 4, 12, 0x5A5);
    ASSERT_EQ(m.ManageForceData(&o), EC_E_NOERROR);
    EXPECT_EQ(m.m_wForceProcessDataEntries, 1) << "same client and range: replaced";
    o = Force(2, EC_TRUE, 4, 12, 0x123);
    ASSERT_EQ(m.ManageForceData(&o), EC_E_NOERROR);
    o = Force(1, EC_FALSE, 0, 8, 0x99);
    ASSERT_EQ(m.ManageForceData(&o), EC_E_NOERROR);
    EXPECT_EQ(m.m_wForceProcessDataEntries, 3);

    EC_T_BYTE abyOut[4] = {0x0F, 0xF0, 0xFF, 0};
    m.ForceProcessDataOutputs(abyOut);
    /* client 2's value was written last over the same bits */
    EXPECT_EQ(abyOut[0], 0x3F);
    EXPECT_EQ(abyOut[1], 0x12);
    EXPECT_EQ(abyOut[2], 0xFF);
    EC_T_BYTE abyIn[2] = {0, 0};
    m.ForceProcessDataInputs(abyIn);
    EXPECT_EQ(abyIn[0], 0x99);

    o = Force(2, EC_TRUE, 4, 12, 0);
    o.bRelease = EC_TRUE;
    ASSERT_EQ(m.ManageForceData(&o), EC_E_NOERROR);
    // The two entries left, one output and one input, both belong to client 1. The length of 0,
    // for which a force request would be refused, does not matter here.
    o = Force(1, EC_TRUE, 0, 0, 0);
    o.bReleaseAll = EC_TRUE;
    ASSERT_EQ(m.ManageForceData(&o), EC_E_NOERROR);
    for (const auto& f : oRig.aForce) {
        EXPECT_EQ(f.wStatus, 0) << "released entries are free again";
    }
    o = Force(3, EC_FALSE, 8, 4, 0);
    o.bRelease = EC_TRUE;
    EXPECT_EQ(m.ManageForceData(&o), EC_E_NOERROR) << "releasing what is not forced";
}

TEST(ForcedProcessData, LimitsOfListLengthAndImage)
{
    PdRig oRig;
    CZentrel& m = *oRig.pMaster;
    // One-bit entries at different offsets, so none replaces another and the list really fills up.
    for (EC_T_DWORD i = 0; i < EC_FORCE_MAX_ENTRIES; i++) {
        EC_T_FORCE_RELEASE_PROCESS_DATA_REQ o = Force(1, EC_TRUE, i, 1, 1);
        ASSERT_EQ(m.ManageForceData(&o), EC_E_NOERROR);
    }
    // Bit 200 lies inside the 256-bit image, so only the full list can be the reason for the
    // refusal.
    EC_T_FORCE_RELEASE_PROCESS_DATA_REQ o = Force(1, EC_TRUE, 200, 1, 1);
    EXPECT_EQ(m.ManageForceData(&o), EC_E_NOMEMORY) << "the 101st";
    /* values that would be written outside the value buffer or the image every cycle */
    PdRig oRig2;
    struct Case { EC_T_DWORD dwBit; EC_T_WORD wLen; EC_T_DWORD dwRes; };
    // The value buffer holds 8 bytes, which caps the length at 64 bits. In the 256-bit image 248 +
    // 8 just fits and 249 + 8 does not; 0xFFFFFFF0 + 32 would wrap to 16 in 32 bits and look
    // valid.
    const Case aCases[] = {{0, 0, EC_E_INVALIDPARM}, {0, 65, EC_E_INVALIDPARM}, {0, 64, EC_E_NOERROR},
                           {32 * 8 - 8, 8, EC_E_NOERROR}, {32 * 8 - 7, 8, EC_E_INVALIDPARM}, {0xFFFFFFF0, 32, EC_E_INVALIDPARM}};
    for (const Case& c : aCases) {
        o = Force(5, EC_FALSE, c.dwBit, c.wLen, 0);
        EXPECT_EQ(oRig2.pMaster->ManageForceData(&o), c.dwRes) << c.dwBit << "/" << c.wLen;
    }
}

TEST(DiagnosisImage, FreshImageIsAllInvalidButBitZero)
{
    PdRig oRig;
    // A set bit means invalid. Only bit 0 of the first byte is clear, hence 0xFE and then 0xFF
    // throughout.
    ASSERT_EQ(oRig.pMaster->CreateDiagnosisImage(4), EC_E_NOERROR);
    EXPECT_EQ(std::vector<EC_T_BYTE>(oRig.pMaster->m_pbyDiagnosisImage, oRig.pMaster->m_pbyDiagnosisImage + 4),
              (std::vector<EC_T_BYTE>{0xFE, 0xFF, 0xFF, 0xFF}));
    // Size 0 succeeds as well and leaves a null pointer in place of the image made before.
    EXPECT_EQ(oRig.pMaster->CreateDiagnosisImage(0), EC_E_NOERROR);
    EXPECT_EQ(oRig.pMaster->m_pbyDiagnosisImage, nullptr);
}
