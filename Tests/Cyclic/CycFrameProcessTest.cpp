/* Processing received cyclic frames: working-counter policy, AL status and lengths from the wire */
#include "CyclicRig.h"
#include "EcError.h"
#include "MasterRig.h"

namespace {

/* one configured frame: BRD of the AL status, an LRD of 4 bytes (configured and expected WKC 3) */
struct FrameRig : public PdRig
{
    EC_T_CYCLIC_CMD_CFG_DESC aDesc[2];
    EcCycCmdConfigDesc       aCmd[2];
    EcCycFrameDesc           oFrame;
    EcCycCmdConfig           oCfg;
    EC_T_WORD                wDiagBit = 1;

    // The descriptors are filled completely before CreateCyclicCmds gets oCfg, because the master
    // goes on working with these very objects: the tests read wLastWkc back from aCmd and change
    // aCmd after construction. A rig must therefore stay where it was built and not be copied.
    FrameRig()
    {
        memset(&oFrame, 0, sizeof(oFrame));
        memset(aCmd, 0, sizeof(aCmd));
        // A BRD carries the register in the upper word of its address, so 0x01300000 is the
        // AL-status register 0x0130 with position 0. bCheckWkc stays zero here, and one case below
        // turns it on.
        EcCmdHdrInit(&aCmd[0].EcCmdHeader, EC_CMD_TYPE_BRD, 0, 0x01300000, 2);
        aCmd[0].wConfOpStatesMask = 0x0F;
        aCmd[0].wExpectedWkc = aCmd[0].wConfiguredWkc = 2;
        EcCmdHdrInit(&aCmd[1].EcCmdHeader, EC_CMD_TYPE_LRD, 0, 0x10000, 4);
        // 0x0C has the bits of states 4 and 8, so the LRD belongs to SAFEOP and OP, while the 0x0F
        // of the BRD also takes in 1 and 2.
        aCmd[1].wConfOpStatesMask = 0x0C;
        aCmd[1].wExpectedWkc = aCmd[1].wConfiguredWkc = 3;
        aCmd[1].bCheckWkc   = EC_TRUE;
        aCmd[1].bCopyInputs = EC_TRUE;
        // The four LRD bytes land in input image bytes 8 to 11, which is where the tests look for
        // them.
        aCmd[1].dwInOffset  = 8;
        oFrame.wCmdCnt    = 2;
        oFrame.apCycCmd[0] = &aCmd[0];
        oFrame.apCycCmd[1] = &aCmd[1];
        memset(&oCfg, 0, sizeof(oCfg));
        oCfg.wNumFrames        = 1;
        oCfg.wTotalNumCmds     = 2;
        oCfg.apCycFrameDesc[0] = &oFrame;
        pMaster->m_byMinAcycCmdIdx = 200;
        EXPECT_EQ(pMaster->CreateCyclicCmds(1, 0, &oCfg, &wDiagBit), EC_E_NOERROR);
        EXPECT_EQ(pMaster->CreateCycEntryIdxByFrameIdxLookupTable(), EC_E_NOERROR);
        EXPECT_EQ(pMaster->CreateDiagnosisImage(1), EC_E_NOERROR);
        // The datagrams are switched to state 8 (OP), and the requested and current states are set
        // to match. The tests that need a transition change these values afterwards.
        pMaster->AdjustCycFramesToState(8);
        pMaster->m_wReqMasterDeviceState = pMaster->m_wCurMasterDeviceState = 8;
    }
    // Runs before the members and the base are destroyed, so the master lets go of its cyclic
    // commands while the descriptors still exist.
    ~FrameRig() { pMaster->FreeCyclicCmds(); }

    /* the frame as it comes back: AL status word, LRD data 11 22 33 44 with the given WKC */
    std::vector<EC_T_BYTE> Reply(EC_T_WORD wLrdWkc, EC_T_WORD wAlStatus = 0x0008)
    {
        // The first 16 bytes are the 14-byte Ethernet header, with EtherType 0x88A4 at bytes 12
        // and 13, and the 2-byte EtherCAT frame header, which is filled in last.
        std::vector<EC_T_BYTE> a(16, 0);
        a[12] = 0x88;
        a[13] = 0xA4;
        // Appends one datagram: 10 header bytes, the data and a 2-byte working counter. The header
        // is copied from the configured command, including its length field, so aData must have
        // the configured length.
        auto Dgram = [&a](const ETYPE_EC_CMD_HEADER& oHdr, bool bMore, std::vector<EC_T_BYTE> aData, EC_T_WORD wWkc) {
            size_t n = a.size();
            a.resize(n + 12 + aData.size());
            memcpy(&a[n], &oHdr, 10);
            EcCmdHdrSetNext((ETYPE_EC_CMD_HEADER*)&a[n], bMore ? EC_TRUE : EC_FALSE);
            memcpy(&a[n + 10], aData.data(), aData.size());
            EcSetWord(&a[n + 10 + aData.size()], wWkc);
        };
        Dgram(aCmd[0].EcCmdHeader, true, {(EC_T_BYTE)wAlStatus, (EC_T_BYTE)(wAlStatus >> 8)}, 2);
        Dgram(aCmd[1].EcCmdHeader, false, {0x11, 0x22, 0x33, 0x44}, wLrdWkc);
        // The length is known only once both datagrams are in: 14 bytes for the BRD and 16 for the
        // LRD give a 46-byte frame and a header value of 30.
        EcFrameHdrSet(&a[14], (EC_T_WORD)(a.size() - 16));
        return a;
    }
    EC_T_DWORD Receive(std::vector<EC_T_BYTE>& a)
    {
        oEntry = pMaster->m_aCyclicEntryMgmtDesc[0];
        // One frame sent and none processed is set anew on each call, so the same rig can receive
        // several replies in a row.
        pMaster->m_aCyclicEntryMgmtDesc[0].wFramesMonitoringSndCnt  = 1;
        pMaster->m_aCyclicEntryMgmtDesc[0].wFramesMonitoringProcCnt = 0;
        return pMaster->ProcessCycFrame(a.data(), (EC_T_DWORD)a.size());
    }
    // Looks at byte 0 of the diagnosis image only, so the LRD's bit offset has to stay below 8.
    bool LrdInvalid() const { return (pMaster->m_pbyDiagnosisImage[0] >> aCmd[1].wWkcStateDiagOffs) & 1; }
};

} // namespace

TEST(CycFrameProcess, WorkingCounterPolicy)
{
    enum { eNew, eOld, eZero };
    struct Case { EC_T_WORD wWkc; EC_T_BOOL bIgnore, bZero; int eInputs; bool bInvalid; };
    // The LRD expects 3. By default a count of 2 still delivers the new inputs but flags them
    // invalid, while 4 or 0 keeps the old ones. bIgnore also keeps the old inputs at 2. bZero
    // clears them at 0 and changes nothing at 2.
    const Case aCases[] = {
        {3, EC_FALSE, EC_FALSE, eNew, false}, {2, EC_FALSE, EC_FALSE, eNew, true},
        {4, EC_FALSE, EC_FALSE, eOld, true},  {0, EC_FALSE, EC_FALSE, eOld, true},
        {3, EC_TRUE, EC_FALSE, eNew, false},  {2, EC_TRUE, EC_FALSE, eOld, true},
        {0, EC_FALSE, EC_TRUE, eZero, true},  {2, EC_FALSE, EC_TRUE, eNew, true},
    };
    for (const Case& c : aCases) {
        FrameRig oRig;
        oRig.pMaster->m_FeatureField.bIgnoreInputsOnWkcError = c.bIgnore;
        oRig.pMaster->m_FeatureField.bZeroInputsOnWkcZero    = c.bZero;
        // The 0xEE filling tells kept inputs apart from cleared ones, which an image of zeros
        // could not do.
        memset(oRig.aIn.data() + 8, 0xEE, 4);
        std::vector<EC_T_BYTE> a = oRig.Reply(c.wWkc);
        ASSERT_EQ(oRig.Receive(a), EC_E_NOERROR);
        const EC_T_BYTE abyExp[3][4] = {{0x11, 0x22, 0x33, 0x44}, {0xEE, 0xEE, 0xEE, 0xEE}, {0, 0, 0, 0}};
        EXPECT_EQ(memcmp(oRig.aIn.data() + 8, abyExp[c.eInputs], 4), 0)
            << "WKC " << c.wWkc << " ignore " << c.bIgnore << " zero " << c.bZero;
        EXPECT_EQ(oRig.LrdInvalid(), c.bInvalid) << "WKC " << c.wWkc;
        // The received counter is recorded even when the inputs were not taken over.
        EXPECT_EQ(oRig.aCmd[1].wLastWkc, c.wWkc);
    }
}

TEST(CycFrameProcess, AlStatusFromTheCyclicRead)
{
    FrameRig oRig;
    // 0x0024 is state 4 plus bit 5. Bit 5 must neither reach the stored status nor count as a
    // slave error.
    std::vector<EC_T_BYTE> a = oRig.Reply(3, 0x0024);
    ASSERT_EQ(oRig.Receive(a), EC_E_NOERROR);
    EXPECT_EQ(oRig.pMaster->m_wAlStatusReg, 0x0004) << "bit 5 masked off";
    EXPECT_EQ(oRig.pMaster->m_wALStatusWkc, 2);
    EXPECT_EQ(oRig.aCmd[0].wALStatusAging, 10);
    EXPECT_FALSE(oRig.pMaster->m_bSlaveErrorDetected);
    // 0x0014 is state 4 plus the error bit 0x10. The flag was still clear after the first reply,
    // so it is this frame that sets it.
    a = oRig.Reply(3, 0x0014);
    ASSERT_EQ(oRig.Receive(a), EC_E_NOERROR);
    EXPECT_TRUE(oRig.pMaster->m_bSlaveErrorDetected);
    /* going down to INIT an error bit is expected */
    FrameRig oDown;
    // Only the requested state changes and the current one stays 8, so the request alone decides
    // that the error bit is expected.
    oDown.pMaster->m_wReqMasterDeviceState = 1;
    a = oDown.Reply(3, 0x0014);
    ASSERT_EQ(oDown.Receive(a), EC_E_NOERROR);
    EXPECT_FALSE(oDown.pMaster->m_bSlaveErrorDetected);
}

TEST(CycFrameProcess, LengthsFromTheWireAreBoundedByTheReceivedSize)
{
    /* a frame cut short after the AL-status datagram although its header announces both */
    {
        FrameRig oRig;
        std::vector<EC_T_BYTE> a = oRig.Reply(3);
        // 16 header bytes and the 14-byte BRD remain, while the frame header still announces 30
        // bytes of datagrams. The complete first datagram is processed and the call still
        // succeeds.
        std::vector<EC_T_BYTE> aCut(a.begin(), a.begin() + 16 + 14);
        ASSERT_EQ(oRig.Receive(aCut), EC_E_NOERROR);
        EXPECT_EQ(oRig.aIn[8], 0) << "no input copied from bytes that were not received";
        EXPECT_EQ(oRig.pMaster->m_wAlStatusReg, 8);
    }
    /* an AL-status datagram that came back without its status word */
    {
        FrameRig oRig;
        std::vector<EC_T_BYTE> a(16 + 11, 0);
        a[12] = 0x88;
        a[13] = 0xA4;
        ETYPE_EC_CMD_HEADER oHdr = oRig.aCmd[0].EcCmdHeader;
        // The datagram announces a single data byte, half of the status word.
        EcCmdHdrSetLen(&oHdr, 1);
        memcpy(&a[16], &oHdr, 10);
        // As the low byte of a status word, 0x14 would raise the slave error, so the flag staying
        // clear shows that the short data was not evaluated.
        a[26] = 0x14;
        EcFrameHdrSet(&a[14], 11);
        // The working counter 2 follows the single data byte, which makes the datagram 10 + 1 + 2
        // = 13 bytes, the length then written to the frame header.
        a.push_back(2);
        a.push_back(0);
        EcFrameHdrSet(&a[14], 13);
        EC_T_WORD wWkcBefore = oRig.pMaster->m_wALStatusWkc;
        ASSERT_EQ(oRig.Receive(a), EC_E_NOERROR);
        EXPECT_FALSE(oRig.pMaster->m_bSlaveErrorDetected);
        EXPECT_EQ(oRig.pMaster->m_wALStatusWkc, wWkcBefore);
    }
}

namespace {

/* FrameRig whose master hands its notifications to a sink */
struct NotifyingFrameRig : public FrameRig
{
    NotificationSink                       oSink;
    std::vector<EC_T_NOTIFICATION_INTDESC> aSlots;

    // The master gets a bare pointer into aSlots, so the vector has its full size from the start
    // and must not be resized later. Each slot is cleared and carries its own index.
    NotifyingFrameRig() : aSlots(EC_NUM_NOTIFICATION_SLOTS)
    {
        for (EC_T_DWORD i = 0; i < EC_NUM_NOTIFICATION_SLOTS; i++) {
            memset(&aSlots[i], 0, sizeof(aSlots[i]));
            aSlots[i].dwIdx = i;
        }
        pMaster->m_pNotificationStore = aSlots.data();
        pMaster->m_pfNotifyCallback   = &NotificationSink::Callback;
    }
    // The master belongs to a base and outlives aSlots, so its pointer is cleared before the slots
    // are freed.
    ~NotifyingFrameRig() { pMaster->m_pNotificationStore = EC_NULL; }
};

} // namespace

/* Which wrong working counters are reported: by command, by the master's
 * requested and current state and the state the datagrams were switched for. */
TEST(CycFrameProcess, WkcErrorNotificationByCommandStateAndWkc)
{
    const EC_T_WORD U = DEVICE_STATE_UNKNOWN;
    struct Case
    {
        const char* szWhat;
        EC_T_BYTE   byCmd;
        EC_T_WORD   wReq, wCur, wFrames, wWkc;
        bool        bUnstable, bMaskedCnt, bMaskBitOff, bUnchecked, bAlReadWrong;
        size_t      nExpected;
    };
    // An LRD or LRW is reported in SAFEOP too, but an LWR only when both the requested and the
    // current state are OP: 4/8 and 8/4 stay silent. Each of the last six cases differs from the
    // first one in a single condition that silences the report, except the AL-status case, where
    // the LRD counter is right.
    const Case aCases[] = {
        {"LRD short in OP", EC_CMD_TYPE_LRD, 8, 8, 8, 2, false, false, false, false, false, 1},
        {"LRD exact in OP", EC_CMD_TYPE_LRD, 8, 8, 8, 3, false, false, false, false, false, 0},
        {"LRD above in OP", EC_CMD_TYPE_LRD, 8, 8, 8, 4, false, false, false, false, false, 1},
        {"LRD zero in OP", EC_CMD_TYPE_LRD, 8, 8, 8, 0, false, false, false, false, false, 1},
        {"LRD short in SAFEOP", EC_CMD_TYPE_LRD, 4, 4, 4, 2, false, false, false, false, false, 1},
        {"LRW short in SAFEOP", EC_CMD_TYPE_LRW, 4, 4, 4, 2, false, false, false, false, false, 1},
        {"LWR short in SAFEOP", EC_CMD_TYPE_LWR, 4, 4, 4, 2, false, false, false, false, false, 0},
        {"LWR short in OP", EC_CMD_TYPE_LWR, 8, 8, 8, 2, false, false, false, false, false, 1},
        {"LWR going down from OP", EC_CMD_TYPE_LWR, 4, 8, 8, 2, false, false, false, false, false, 0},
        {"LWR going up to OP", EC_CMD_TYPE_LWR, 8, 4, 4, 2, false, false, false, false, false, 0},
        {"LWR requested OP, current unknown", EC_CMD_TYPE_LWR, 8, U, U, 2, false, false, false, false, false, 0},
        {"datagrams not yet switched", EC_CMD_TYPE_LRD, 8, 8, 4, 2, false, false, false, false, false, 0},
        {"state machine busy", EC_CMD_TYPE_LRD, 8, 8, 8, 2, true, false, false, false, false, 0},
        {"reports suppressed", EC_CMD_TYPE_LRD, 8, 8, 8, 2, false, true, false, false, false, 0},
        {"mask bit cleared", EC_CMD_TYPE_LRD, 8, 8, 8, 2, false, false, true, false, false, 0},
        {"expected WKC 0xFFFF", EC_CMD_TYPE_LRD, 8, 8, 8, 2, false, false, false, true, false, 0},
        {"AL-status read wrong", EC_CMD_TYPE_LRD, 8, 8, 8, 3, false, false, false, false, true, 0},
    };
    for (const Case& c : aCases) {
        NotifyingFrameRig oRig;
        CZentrel* pM = oRig.pMaster.get();
        // Changed before Reply copies the header, so that the configured command and the one
        // coming back agree.
        EcCmdHdrSetCmd(&oRig.aCmd[1].EcCmdHeader, c.byCmd);
        pM->m_wReqMasterDeviceState         = c.wReq;
        pM->m_wCurMasterDeviceState         = c.wCur;
        pM->m_wCycFramesDeviceState         = c.wFrames;
        pM->m_bStateMachIsStable            = c.bUnstable ? EC_FALSE : EC_TRUE;
        pM->m_dwCycCmdWkcErrorNotifyMaskedCnt = c.bMaskedCnt ? 1 : 0;
        if (c.bMaskBitOff) {
            pM->m_FeatureField.dwNotificationMask &= ~(EC_T_DWORD)0x200;
        }
        if (c.bUnchecked) {
            oRig.aCmd[1].wExpectedWkc = 0xFFFF;
        }
        // Reply always gives the BRD a counter of 2, so expecting 5 makes the AL-status read
        // wrong. The LRD matches with 3, and no cyclic command error may be reported for either
        // datagram.
        if (c.bAlReadWrong) {
            oRig.aCmd[0].bCheckWkc    = EC_TRUE;
            oRig.aCmd[0].wExpectedWkc = 5;
        }
        std::vector<EC_T_BYTE> a = oRig.Reply(c.wWkc);
        ASSERT_EQ(oRig.Receive(a), EC_E_NOERROR) << c.szWhat;
        EXPECT_EQ(oRig.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR), c.nExpected) << c.szWhat;
        EXPECT_EQ(oRig.oSink.Count(EC_NOTIFY_FRAME_RESPONSE_ERROR), 0u) << c.szWhat;
        const NotificationRecord* pRec = oRig.oSink.Last(EC_NOTIFY_CYCCMD_WKC_ERROR);
        // Cases that expect no report end here, since there is no payload to examine.
        if (pRec == nullptr) {
            continue;
        }
        ASSERT_EQ(pRec->dwSize, 108u) << c.szWhat;
        ASSERT_GE(pRec->aPayload.size(), 108u) << c.szWhat;
        EC_T_WKCERR_DESC oDesc;
        // The descriptor follows the error notification header in the payload. It is copied out
        // because a byte buffer gives no guarantee of alignment.
        memcpy(&oDesc, &pRec->aPayload[EC_ERROR_NOTIFICATION_HDR_LEN], sizeof(oDesc));
        EXPECT_EQ(EcGetDword(&pRec->aPayload[0]), EC_NOTIFY_CYCCMD_WKC_ERROR) << c.szWhat;
        EXPECT_EQ(oDesc.byCmd, c.byCmd) << c.szWhat;
        EXPECT_EQ(oDesc.dwAddr, 0x10000u) << c.szWhat;
        EXPECT_EQ(oDesc.wWkcSet, 3) << c.szWhat;
        EXPECT_EQ(oDesc.wWkcAct, c.wWkc) << c.szWhat;
        // A logical datagram addresses no single slave, so the report carries no station address.
        EXPECT_EQ(oDesc.SlaveProp.wStationAddress, 0) << c.szWhat;
    }
}
