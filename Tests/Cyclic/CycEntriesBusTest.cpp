/*
 * Two cyclic entries against the simulated segment, through the ICSS driver
 * on the emulated PRU-ICSS, in lockstep: the embedded ENI with its LRD in a
 * second entry (task 2) that also copies the first input terminal's inputs
 * to the second output terminal, the first analog output byte-swapped and a
 * swap of the AL-status word the first entry reads. Each entry must apply
 * only its own swaps and copies, once per cycle.
 */
#include "CyclicMasterOnBus.h"

#include "EcCycCmdConfig.h"
#include "EcError.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

/* the embedded ENI split in two entries, the LRD copying its first 4 input bits to output bit wDstBit */
std::string TwoEntryEniWithSwapAndCopy(EC_T_WORD wDstBit)
{
    std::string oDoc = EmbeddedEniWithLrdInSecondEntry();
    const std::string oOffs = "<InputOffs>0</InputOffs>";
    size_t nAt = oDoc.find(oOffs, oDoc.find("<Comment><![CDATA[cyclic inputs]]>"));
    EXPECT_NE(std::string::npos, nAt);
    oDoc.insert(nAt + oOffs.size(), "<CopyInfos><CopyInfo><SrcBitOffs>0</SrcBitOffs><DstBitOffs>" + std::to_string(wDstBit) +
                                        "</DstBitOffs><BitSize>4</BitSize></CopyInfo></CopyInfos>");
    /* the first INT entry is the analog output terminal's channel 1 */
    const std::string oInt = "<DataType>INT</DataType>";
    nAt = oDoc.find(oInt);
    EXPECT_NE(std::string::npos, nAt);
    oDoc.replace(nAt, oInt.size(), "<DataType SwapData=\"1\">INT</DataType>");
    return oDoc;
}

struct EntryOptions
{
    bool       bCopyInSend      = false; /* the copy runs in the send path */
    EC_T_DWORD dwCompOutBytes   = 0;     /* offset compensation of the copy destinations */
};

/* the document outlives the rig's reading of it: a base constructed first */
struct EniText
{
    std::string      oDoc;
    CyclicBusOptions oOptions;
    explicit EniText(const std::string& oEni) : oDoc(oEni) { oOptions.pEniDoc = &oDoc; }
};

struct TwoEntriesOnBus : private EniText, public CyclicMasterOnBus
{
    TwoEntriesOnBus(const std::string& oEni, const EntryOptions& oOpts) : EniText(oEni), CyclicMasterOnBus(EniText::oOptions)
    {
        pMaster->m_FeatureField.bCopyInfoInSendCycFrames = oOpts.bCopyInSend ? EC_TRUE : EC_FALSE;
        if (oOpts.dwCompOutBytes != 0) {
            pMaster->m_FeatureField.bPdOffsetCompMode = EC_TRUE;
            pMaster->m_dwMinCycOutOffset              = oOpts.dwCompOutBytes;
        }
        /* the AL-status word the first entry reads into input bytes 4 and 5, as a swapped variable gives it */
        EC_T_CYC_SWAP_INFO* pSwap = oCfg.CreateSwapInfoEntry();
        EXPECT_NE(pSwap, nullptr);
        *pSwap = {EC_TRUE, 32, 16};
        EXPECT_EQ(EC_E_NOERROR, SetUpCyclic());
        EXPECT_EQ(2u, pMaster->m_dwNumCycConfigEntries);
        Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S, ECAT_INITCMD_S_O}, 8);
    }
    /* the datagram with that command in any entry */
    const EcCycCmdConfigDesc* AnyCmd(EC_T_BYTE byCmd) const
    {
        for (EC_T_DWORD e = 0; e < pMaster->m_dwNumCycConfigEntries; e++) {
            const CYCLIC_ENTRY_MGMT_DESC& oEntry = pMaster->m_aCyclicEntryMgmtDesc[e];
            for (EC_T_WORD i = 0; i < oEntry.wTotalNumCmds; i++) {
                if (EcCmdHdrGetCmd(&oEntry.apEcAllCycCmdConfigDesc[i]->EcCmdHeader) == byCmd) {
                    return oEntry.apEcAllCycCmdConfigDesc[i];
                }
            }
        }
        return nullptr;
    }
    /* the slave and its memory address behind an image byte, through the logical datagram and the FMMUs */
    std::pair<size_t, EC_T_WORD> SlaveByte(bool bOutput, EC_T_DWORD dwImageByte) const
    {
        const EcCycCmdConfigDesc* pCmd = AnyCmd(bOutput ? EC_CMD_TYPE_LWR : EC_CMD_TYPE_LRD);
        EXPECT_NE(pCmd, nullptr);
        EC_T_DWORD dwLog = EcCmdHdrGetAddr(&pCmd->EcCmdHeader) + dwImageByte - (bOutput ? pCmd->dwOutOffset : pCmd->dwInOffset);
        for (const SlaveFmmu& f : aFmmus) {
            if ((f.byType & (bOutput ? 2 : 1)) && (dwLog >= f.dwLogStart) && (dwLog < f.dwLogStart + f.wLen)) {
                return {f.nSlave, (EC_T_WORD)(f.wPhysStart + dwLog - f.dwLogStart)};
            }
        }
        ADD_FAILURE() << "no FMMU for image byte " << dwImageByte;
        return {0, 0};
    }
    EC_T_BYTE SlaveMemory(bool bOutput, EC_T_DWORD dwImageByte) const
    {
        std::pair<size_t, EC_T_WORD> o = SlaveByte(bOutput, dwImageByte);
        return pSegment->Slave(o.first).ReadMemory(o.second, 1)[0];
    }
};

} // namespace

/* The second entry's copy puts the first input terminal's inputs on the second output terminal,
 * through the first entry's LWR; the analog output leaves swapped and stays unswapped in the
 * image; the AL-status word is swapped once per cycle, not once per entry. The copy runs after
 * the inputs came back or before the frames leave, with its destination offset compensated or
 * not: the compensation is applied once. */
TEST(CycEntriesBus, EachEntryAppliesItsOwnSwapsAndCopiesOnce)
{
    struct Case { const char* szName; EntryOptions oOpts; EC_T_WORD wEniDstBit; };
    const Case aCases[] = {
        {"copy on receive", {false, 0}, 8},
        {"copy on send", {true, 0}, 8},
        {"copy on receive, destination compensated by one byte", {false, 1}, 0},
        {"copy on send, destination compensated by one byte", {true, 1}, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        TwoEntriesOnBus oBus(TwoEntryEniWithSwapAndCopy(c.wEniDstBit), c.oOpts);
        ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
        ASSERT_EQ(oBus.pMaster->m_aCyclicEntryMgmtDesc[0].wNumOfSwapInfos, 2) << "the output swap and the AL-status swap";
        ASSERT_EQ(oBus.pMaster->m_aCyclicEntryMgmtDesc[1].wNumOfSwapInfos, 0);
        ASSERT_EQ(oBus.pMaster->m_aCyclicEntryMgmtDesc[0].wNumOfCopyInfos, 0);
        ASSERT_EQ(oBus.pMaster->m_aCyclicEntryMgmtDesc[1].wNumOfCopyInfos, 1);

        std::pair<size_t, EC_T_WORD> oInput = oBus.SlaveByte(false, 0);
        oBus.pSegment->Slave(oInput.first).WriteMemory(oInput.second, {0x05});
        EC_T_BYTE* pbyOut = oBus.Image(1);
        pbyOut[2]         = 0x12;
        pbyOut[3]         = 0x34;
        for (int n = 0; n < 4; n++) {
            EXPECT_EQ(oBus.CycFrames(), 2u) << "cycle " << n;
        }
        EXPECT_EQ(oBus.SlaveMemory(true, 1) & 0x0F, 0x05) << "the copied inputs reached the second output terminal";
        EXPECT_EQ(oBus.SlaveMemory(true, 2), 0x34) << "analog output swapped on the wire";
        EXPECT_EQ(oBus.SlaveMemory(true, 3), 0x12);
        EXPECT_EQ(pbyOut[2], 0x12) << "and as the application wrote it in the image";
        EXPECT_EQ(pbyOut[3], 0x34);
        EXPECT_EQ(oBus.SlaveMemory(true, 4), 0x00) << "nothing copied into the second channel";
        const EC_T_BYTE* pbyIn = oBus.Image(0);
        EXPECT_EQ(pbyIn[4], 0x00) << "OP, swapped once";
        EXPECT_EQ(pbyIn[5], 0x08);
    }
}

namespace {

/* a provider lending the device's own image, recording every call */
struct RecordingProvider
{
    EC_T_BYTE*               pbyIn  = nullptr;
    EC_T_BYTE*               pbyOut = nullptr;
    std::vector<std::string> aCalls;

    void Add(const char* szWhat, EC_T_DWORD dwTaskId) { aCalls.push_back(std::string(szWhat) + " " + std::to_string(dwTaskId)); }
    static EC_T_VOID InReq(EC_T_PVOID pv, EC_T_DWORD dwTaskId, EC_T_PBYTE* ppby)
    {
        ((RecordingProvider*)pv)->Add("in+", dwTaskId);
        *ppby = ((RecordingProvider*)pv)->pbyIn;
    }
    static EC_T_VOID InRel(EC_T_PVOID pv, EC_T_DWORD dwTaskId) { ((RecordingProvider*)pv)->Add("in-", dwTaskId); }
    static EC_T_VOID OutReq(EC_T_PVOID pv, EC_T_DWORD dwTaskId, EC_T_PBYTE* ppby)
    {
        ((RecordingProvider*)pv)->Add("out+", dwTaskId);
        *ppby = ((RecordingProvider*)pv)->pbyOut;
    }
    static EC_T_VOID OutRel(EC_T_PVOID pv, EC_T_DWORD dwTaskId) { ((RecordingProvider*)pv)->Add("out-", dwTaskId); }
};

} // namespace

/* With the copy in the send path, the send of the copying entry borrows its inputs under its own
 * task id and gives them back before the next entry is sent; every lend is given back. */
TEST(CycEntriesBus, SendSideCopyLendsAndTakesBackTheInputsOfItsEntry)
{
    EntryOptions oOpts;
    oOpts.bCopyInSend = true;
    TwoEntriesOnBus oBus(TwoEntryEniWithSwapAndCopy(8), oOpts);
    ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
    RecordingProvider oRec;
    oRec.pbyIn  = oBus.Image(0);
    oRec.pbyOut = oBus.Image(1);
    EC_T_MEMPROV_DESC oProv;
    oBus.pMaster->GetPDMemProvider(&oProv);
    oProv.pvContext               = &oRec;
    oProv.pfPDInDataWriteRequest  = &RecordingProvider::InReq;
    oProv.pfPDInDataWriteRelease  = &RecordingProvider::InRel;
    oProv.pfPDOutDataReadRequest  = &RecordingProvider::OutReq;
    oProv.pfPDOutDataReadRelease  = &RecordingProvider::OutRel;
    ASSERT_EQ(EC_E_NOERROR, oBus.pMaster->SetPDMemProvider(&oProv));

    EC_T_DWORD dwSent = 0;
    ASSERT_EQ(EC_E_NOERROR, oBus.pMaster->SendCycFramesByTaskId(0xFFFFFFFF, EC_FALSE, &dwSent));
    EXPECT_EQ(oRec.aCalls, (std::vector<std::string>{"out+ 0", "out- 0", "out+ 2", "in+ 2", "in- 2", "out- 2"}));

    for (int n = 0; n < 3; n++) {
        oBus.oEmu.Step();
        oBus.pDevice->HandleLinkPolling(0xFFFFFFFF);
        oBus.pMaster->SendCycFramesByTaskId(0xFFFFFFFF, EC_FALSE, &dwSent);
    }
    oBus.oEmu.Step();
    oBus.pDevice->HandleLinkPolling(0xFFFFFFFF);
    std::map<std::string, int> oOpen;
    for (const std::string& s : oRec.aCalls) {
        EXPECT_EQ(s.find("4294967295"), std::string::npos) << s << ": a lend outside the entries";
        std::string oKey = s.substr(0, s.find_first_of("+-")) + s.substr(s.find(' '));
        oOpen[oKey] += (s.find('+') != std::string::npos) ? 1 : -1;
        EXPECT_GE(oOpen[oKey], 0) << s << " given back without a lend";
        EXPECT_LE(oOpen[oKey], 1) << s << " lent twice";
    }
    for (const auto& o : oOpen) {
        EXPECT_EQ(o.second, 0) << o.first << " still lent after the last cycle";
    }
}

/* A count left unanswered by the bus stays stale when the link refuses the send of an entry that does not read the
 * AL status: the read went out and no reply came, whatever became of another entry's frame. The entry with the
 * read refused makes it no longer stale. (Both entries of this document carry a BRD of the AL status; the second
 * one is made a plain datagram.) */
TEST(CycEntriesBus, ARefusedEntryWithoutTheAlStatusReadLeavesTheStaleCountStale)
{
    TwoEntriesOnBus oBus(EmbeddedEniWithLrdInSecondEntry(), EntryOptions());
    ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
    oBus.CycFrames();
    ASSERT_EQ(oBus.pMaster->m_wALStatusWkc, oBus.pSegment->SlaveCount());
    const EC_T_DWORD dwReadingTask = oBus.pMaster->m_aCyclicEntryMgmtDesc[0].dwTaskId;
    const EC_T_DWORD dwOtherTask   = oBus.pMaster->m_aCyclicEntryMgmtDesc[1].dwTaskId;
    ASSERT_NE(dwReadingTask, dwOtherTask);
    /* the second entry's AL-status datagram read as a plain one: an entry without the read */
    const CYCLIC_ENTRY_MGMT_DESC& oOther = oBus.pMaster->m_aCyclicEntryMgmtDesc[1];
    for (EC_T_WORD i = 0; i < oOther.wTotalNumCmds; i++) {
        oOther.apEcAllCycCmdConfigDesc[i]->bReadAlStatus = EC_FALSE;
    }
    EC_T_DWORD dwSent = 0;

    oBus.DropReplies(0);
    for (int n = 0; n < 20; n++) {
        oBus.CycFrames();
    }
    ASSERT_TRUE(oBus.pMaster->m_bALStatusWkcStale) << "sent and left unanswered";
    oBus.pTap->m_bLinkUp = false;
    EXPECT_EQ(EC_E_SENDFAILED, oBus.pMaster->SendCycFramesByTaskId(dwOtherTask, EC_FALSE, &dwSent));
    EXPECT_TRUE(oBus.pMaster->m_bALStatusWkcStale) << "a refused frame without the read";
    EXPECT_NE(EC_E_NOERROR, oBus.pMaster->SendCycFramesByTaskId(dwReadingTask, EC_FALSE, &dwSent));
    EXPECT_FALSE(oBus.pMaster->m_bALStatusWkcStale) << "the read refused";
}
