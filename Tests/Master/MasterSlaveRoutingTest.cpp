/*
 * Results of configured slaves' datagrams on the simulated segment: routed by
 * the context's station address, mailbox reads never repeated by a
 * retransmission, and every frame kind on the cable readable by tshark.
 */
#include "MasterRig.h"

#include <cstdio>
#include <sstream>
#include <unistd.h>

#include "EcCfgMem.h"
#include "EcSlave.h"

namespace {

struct SlaveResult
{
    EC_T_DWORD dwResult;
    EC_T_DWORD dwInvokeId;
    EC_T_WORD  wWkc;
    // Tells a result that came without a datagram from one whose working counter really was 0,
    // since wWkc is 0 in both cases.
    bool       bHeader;
};

/* a configured slave that records its results */
class RecordingSlave : public CEcSlave
{
public:
    RecordingSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave) : CEcSlave(pMaster, pEniSlave, pMaster->m_poEcDevice) {}
    EC_T_VOID ProcessCmdResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pHdr) override
    {
        // The counter is read out during the call, so no pointer to the header is kept beyond it.
        m_aResults.push_back({dwResult, dwInvokeId, pHdr == nullptr ? (EC_T_WORD)0 : EcDgramGetWkc(pHdr), pHdr != nullptr});
    }
    // Must match the size AddSlave allocates; the base class's size would leave out the recorded
    // results.
    EC_T_DWORD GetThisSize() const override { return (EC_T_DWORD)sizeof(*this); }

    std::vector<SlaveResult> m_aResults;
};

/* enters a present configured slave the way the slave registry does: booked, freed by the master */
RecordingSlave* AddSlave(CZentrel& oMaster, EC_T_ENI_SLAVE* pEniSlave)
{
    void* pvMem = EcCfgAlloc(oMaster.GetMemLog(), sizeof(RecordingSlave));
    // Built in place in the booked memory. Tests only borrow the returned pointer and must not
    // delete it.
    RecordingSlave* pSlave = new (pvMem) RecordingSlave(&oMaster, pEniSlave);
    pSlave->m_ePresenceOnBus = ePRESENT;
    // Taken before the count goes up, so id and list index agree: the first slave gets id 0 in
    // entry 0, and the count becomes 1.
    pSlave->m_dwSlaveId      = oMaster.m_nCfgSlaveCount;
    oMaster.m_ppEcSlave[oMaster.m_nCfgSlaveCount++] = pSlave;
    return pSlave;
}

// Everything but the station address stays zero, as that address is what the master finds the
// slave by.
ECAT_SLAVECMD_CONTEXT FixedAddrContext(EC_T_WORD wFixedAddr)
{
    ECAT_SLAVECMD_CONTEXT oCtx;
    memset(&oCtx, 0, sizeof(oCtx));
    oCtx.wFixedAddr = wFixedAddr;
    return oCtx;
}

/* gives the first slave on the bus the station address of the ENI's first slave */
EC_T_WORD AssignFirstStationAddress(MasterOnBus& oRig)
{
    EC_T_WORD wAddr        = oRig.oCfg.GetEniSlave(0)->wPhysAddr;
    // Registers are little-endian, so the low byte goes first.
    EC_T_BYTE abyAddr[2]   = {(EC_T_BYTE)wAddr, (EC_T_BYTE)(wAddr >> 8)};
    // APWR with address 0 reaches the first slave by position, before it has a station address;
    // 0x0010 is the station address register. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->QueueRegisterCmdReq(nullptr, 0xFFFF0001, EC_CMD_TYPE_APWR, 0, 0x0010, 2, abyAddr));
    oRig.Cycle();
    return wAddr;
}

TEST(MasterSlaveRouting, ResultsReachTheSlaveOfTheirStationAddress)
{
    MasterOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    // Comes first because the FPRD below is answered only by a slave that already holds this
    // address.
    EC_T_WORD wAddr        = AssignFirstStationAddress(oRig);
    RecordingSlave* pFirst = AddSlave(*oRig.pMaster, oRig.oCfg.GetEniSlave(0));
    RecordingSlave* pOther = AddSlave(*oRig.pMaster, oRig.oCfg.GetEniSlave(1));

    ECAT_SLAVECMD_CONTEXT oCtx = FixedAddrContext(wAddr);
    ASSERT_EQ(EC_E_NOERROR, oRig.pMaster->QueueRegisterCmdReq(&oCtx, ECAT_INITCMD_I_P, EC_CMD_TYPE_FPRD, wAddr, 0x0130, 2, nullptr));
    /* an absent slave's datagrams are refused */
    pOther->m_ePresenceOnBus = eABSENT;
    ECAT_SLAVECMD_CONTEXT oOtherCtx = FixedAddrContext(oRig.oCfg.GetEniSlave(1)->wPhysAddr);
    // The refusal is the return value of the queueing call itself. Nothing is queued, so the other
    // slave's result list must stay empty after the cycle.
    EXPECT_EQ(EC_E_SLAVE_NOT_PRESENT, oRig.pMaster->QueueRegisterCmdReq(&oOtherCtx, ECAT_INITCMD_I_P, EC_CMD_TYPE_FPRD,
                                                                         oOtherCtx.wFixedAddr, 0x0130, 2, nullptr));
    oRig.Cycle();
    ASSERT_EQ(1u, pFirst->m_aResults.size());
    EXPECT_EQ(EC_E_NOERROR, pFirst->m_aResults[0].dwResult);
    EXPECT_EQ((EC_T_DWORD)ECAT_INITCMD_I_P, pFirst->m_aResults[0].dwInvokeId);
    // Exactly one slave carries the address and took part in the read.
    EXPECT_EQ(1, pFirst->m_aResults[0].wWkc);
    EXPECT_TRUE(pOther->m_aResults.empty());
}

TEST(MasterSlaveRouting, RetransmissionNeverReadsAMailboxAgain)
{
    MasterOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    EC_T_WORD wAddr        = AssignFirstStationAddress(oRig);
    RecordingSlave* pSlave = AddSlave(*oRig.pMaster, oRig.oCfg.GetEniSlave(0));
    // Set after the address write has had its reply, so only the frame under test is left
    // unanswered.
    oRig.DropReplies(0);

    ECAT_SLAVECMD_CONTEXT oCtx = FixedAddrContext(wAddr);
    // Queued first to make it the frame's first datagram, whose command byte is checked below. The
    // register read shares the frame and shows what happens to a datagram that may be repeated.
    ASSERT_EQ(EC_E_NOERROR, oRig.pMaster->QueueMbxCmdReq(&oCtx, eMbxInvokeId_RECV_FROM_SLAVE, EC_CMD_TYPE_FPRD, wAddr,
                                                          0x1080, 32, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                                          nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(EC_E_NOERROR, oRig.pMaster->QueueRegisterCmdReq(&oCtx, ECAT_INITCMD_I_P, EC_CMD_TYPE_FPRD, wAddr, 0x0130, 2, nullptr));
    // Leaves the frame of the address write out of the count.
    size_t nSentBefore = oRig.pTap->m_aSent.size();
    oRig.Cycle();
    oRig.Tick(oRig.pMaster->m_dwAcycCmdTimeout);
    /* the mailbox read is answered at the first retransmission ... */
    ASSERT_EQ(1u, pSlave->m_aResults.size());
    // Reading a mailbox empties it even when the reply is lost, so a repeated read could take a
    // different message. The slave is told at once instead of waiting for the retries to run out.
    EXPECT_EQ(EC_E_FRAME_LOST, pSlave->m_aResults[0].dwResult);
    EXPECT_EQ((EC_T_DWORD)eMbxInvokeId_RECV_FROM_SLAVE, pSlave->m_aResults[0].dwInvokeId);
    // With the round above this makes four transmissions, the first and three retransmissions,
    // after which the register read is given up.
    for (int i = 0; i < 3; i++) {
        oRig.Cycle();
        oRig.Tick(oRig.pMaster->m_dwAcycCmdTimeout);
    }
    /* ... goes out as NOP from then on, and only the register read gets the time-out */
    ASSERT_EQ(nSentBefore + 4, oRig.pTap->m_aSent.size());
    // Byte 16 is the first datagram's command, behind 14 bytes of Ethernet header and 2 of
    // EtherCAT header.
    EXPECT_EQ(EC_CMD_TYPE_FPRD, oRig.pTap->m_aSent[nSentBefore][16]);
    for (size_t n = nSentBefore + 1; n < nSentBefore + 4; n++) {
        EXPECT_EQ(EC_CMD_TYPE_NOP, oRig.pTap->m_aSent[n][16]) << n;
    }
    ASSERT_EQ(2u, pSlave->m_aResults.size());
    EXPECT_EQ(EC_E_TIMEOUT, pSlave->m_aResults[1].dwResult);
    EXPECT_EQ((EC_T_DWORD)ECAT_INITCMD_I_P, pSlave->m_aResults[1].dwInvokeId);
}

// Returns the command's standard output. A command that cannot be started gives an empty string,
// and the exit status is not looked at. Lines longer than the buffer come in pieces and are joined
// again.
std::string RunCommand(const std::string& oCmd)
{
    std::string oOut;
    if (FILE* p = popen(oCmd.c_str(), "r")) {
        char szBuf[512];
        while (fgets(szBuf, sizeof szBuf, p)) {
            oOut += szBuf;
        }
        pclose(p);
    }
    return oOut;
}

TEST(MasterWire, EveryFrameKindDecodesInTshark)
{
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tshark not installed";
    }
    // The process id keeps test runs going on side by side from sharing one capture file.
    const std::string oPath = "/tmp/master_frames_" + std::to_string(getpid()) + ".pcap";
    std::string oOut, oText;
    {
        MasterOnBus oRig(32, oPath.c_str());
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        CZentrel& oMaster = *oRig.pMaster;
        /* a register frame of several datagrams */
        EC_T_BYTE abyAddr[2] = {0xE9, 0x03};
        ASSERT_EQ(EC_E_NOERROR, oMaster.QueueRegisterCmdReq(nullptr, 0xFFFF0001, EC_CMD_TYPE_BRD, 0, 0x0000, 2, nullptr));
        // The bytes are 1001 low byte first, 0x03E9, the station address used by the FPRD and the
        // mailbox write below.
        ASSERT_EQ(EC_E_NOERROR, oMaster.QueueRegisterCmdReq(nullptr, 0xFFFF0002, EC_CMD_TYPE_APWR, 0, 0x0010, 2, abyAddr));
        ASSERT_EQ(EC_E_NOERROR, oMaster.QueueRegisterCmdReq(nullptr, 0xFFFF0003, EC_CMD_TYPE_FPRD, 1001, 0x0130, 2, nullptr));
        ASSERT_EQ(EC_E_NOERROR, oMaster.QueueRegisterCmdReq(nullptr, 0xFFFF0004, EC_CMD_TYPE_BWR, 0, 0x0300, 8, nullptr));
        oRig.Cycle();
        /* a mailbox frame */
        ETHERCAT_MBOX_HEADER oMbx;
        memset(&oMbx, 0, sizeof(oMbx));
        // Counts what follows the mailbox header: 2 bytes of CoE header and 8 of SDO.
        EcMbxHdrSetLength(&oMbx, 10);
        oMbx.aby[5] = 0x13; /* CoE, counter 1 */
        // The upper four bits of the little-endian word 0x2000 are the CoE service, 2 for an SDO
        // request.
        ETHERCAT_CANOPEN_HEADER oCoe = {{0x00, 0x20}};
        // An SDO upload request (0x40) for index 0x1000, low byte first, subindex 0.
        EC_SDO_HDR oSdo = {{0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}};
        ASSERT_EQ(EC_E_NOERROR, oMaster.QueueMbxCmdReq(nullptr, 0xFFFF0005, EC_CMD_TYPE_FPWR, 1001, 0x1000, 128, nullptr,
                                                        0, &oMbx, nullptr, &oCoe, &oSdo, nullptr, nullptr, nullptr, nullptr));
        oRig.Cycle();
        /* a retransmission */
        oRig.DropReplies(1);
        ASSERT_EQ(EC_E_NOERROR, oMaster.QueueRegisterCmdReq(nullptr, 0xFFFF0006, EC_CMD_TYPE_APRD, 0, 0x0130, 2, nullptr));
        oRig.Cycle();
        oRig.Tick(oMaster.m_dwAcycCmdTimeout);
        oRig.Cycle();
        // Four register requests, the mailbox write and the repeated read make six; the
        // retransmission must not report a second time.
        EXPECT_EQ(6u, oRig.oSink.Count(EC_NOTIFY_RAWCMD_DONE));
        // Closed before tshark opens the file, so the capture is complete on disk.
        oRig.pPcap->Close();
    }
    // Prints one line per frame. A field that occurs several times is listed together, so four
    // datagrams give four commands, then four indices, and so on.
    oOut  = RunCommand("tshark -r " + oPath + " -T fields -E separator=, -e ecat.cmd -e ecat.idx -e ecat.adp -e ecat.ado "
                       "-e ecat.subframe.length 2>/dev/null");
    oText = RunCommand("tshark -r " + oPath + " -V 2>/dev/null");
    // Removed before the first ASSERT on the output, so a failing check leaves no file behind.
    std::remove(oPath.c_str());

    std::istringstream oLines(oOut);
    std::vector<std::string> aGot;
    for (std::string oLine; std::getline(oLines, oLine);) {
        aGot.push_back(oLine);
    }
    // Three requests, three replies and one retransmission.
    ASSERT_EQ(7u, aGot.size()) << oOut;
    /* each request as sent, then its reply; the first datagram carries its slot's index, the others 0 */
    EXPECT_EQ("0x07,0x02,0x04,0x08,0xdf,0x00,0x00,0x00,0x0000,0x0000,0x03e9,0x0000,0x0000,0x0010,0x0130,0x0300,2,2,2,8",
              aGot[0]);
    EXPECT_EQ("0x05,0xe0,0x03e9,0x1000,128", aGot[2]);
    EXPECT_EQ("0x01,0xe1,0x0000,0x0130,2", aGot[4]); /* its reply is lost */
    EXPECT_EQ(aGot[4], aGot[5]);                     /* the retransmission */
    EXPECT_EQ("0x01,0xe1,0x0008,0x0130,2", aGot[6]); /* and its reply, ADP counted up by the eight slaves */
    EXPECT_EQ(std::string::npos, oText.find("Malformed")) << oText;
}

} // namespace
