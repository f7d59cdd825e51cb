/*
 * The scan's notifications, each with its code, size and payload: PDI
 * watchdog, crossed line and unexpectedly connected port, junction-redundancy
 * change, a slave at a place the configuration does not allow, and the
 * once-per-scan mismatch with its duplicate form.
 */
#include "HandBusRig.h"

#include "EcError.h"
#include "EcNotifyCodes.h"
#include "MismatchDesc.h"

namespace {

// Copies a T out of the payload at a byte offset, with memcpy because the bytes there need not be
// aligned for T. A null record, or a payload that ends before nOffset + sizeof(T), gives an
// all-zero T instead of a read past the end. A field expected to be 0 cannot tell such a zeroed T
// from a real one, so assert the notification count first.
template <class T>
T PayloadAt(const NotificationRecord* pRec, size_t nOffset)
{
    T o;
    memset(&o, 0, sizeof(o));
    if ((pRec != nullptr) && (pRec->aPayload.size() >= nOffset + sizeof(o))) {
        memcpy(&o, pRec->aPayload.data() + nOffset, sizeof(o));
    }
    return o;
}

} // namespace

TEST(ScanNotify, PdiWatchdogIsReportedOnceExceptForAnEmulatedDevice)
{
    // Both passes start from the same expired watchdog and differ only in the device-emulation
    // flag, so the missing notification in the second pass can come from nothing else.
    for (bool bEmulated : {false, true}) {
        SCOPED_TRACE(bEmulated);
        HandBusRig   r;
        CEcBusSlave* p = r.Bus(0x1001);
        p->SetPortSetting(0); /* watchdog bit clear: expired */
        if (bEmulated) {
            p->m_wFlagField |= EC_BSFLAG_DEVICE_EMULATION;
        }
        r.pTopo->NotifyPdiWatchdog(p);
        // The repeated call must add nothing: the count below stays at 1, or at 0 for the emulated
        // device.
        r.pTopo->NotifyPdiWatchdog(p);
        // The expired flag is down after the calls in both passes, also for the emulated device
        // that reported nothing.
        EXPECT_EQ(0, p->m_wFlagField & EC_BSFLAG_PDI_WATCHDOG_EXPIRED);
        ASSERT_EQ(bEmulated ? 0u : 1u, r.oSink.Count(EC_NOTIFY_PDIWATCHDOG));
        if (!bEmulated) {
            const NotificationRecord* pRec = r.oSink.Last(EC_NOTIFY_PDIWATCHDOG);
            // The size is written as a plain number, so a change in the layout of the record shows
            // up here rather than moving along with sizeof.
            EXPECT_EQ(96u, pRec->dwSize);
            EXPECT_EQ(0u, pRec->dwClientId);
            EXPECT_EQ(EC_NOTIFY_PDIWATCHDOG, PayloadAt<EC_T_DWORD>(pRec, 0));
            EXPECT_EQ(0x1001, PayloadAt<EC_T_SLAVE_PROP>(pRec, EC_ERROR_NOTIFICATION_HDR_LEN).wStationAddress);
        }
    }
}

// Each case puts flags or an open port on the second slave and names the one port that must be
// reported, or 255 for silence. The slave hangs with its port 1 on port 1 of the first slave, so a
// crossed line reports 1, an unconnected port A reports 0 and a connected port without neighbour
// reports its own number, 3.
TEST(ScanNotify, LineCrossedReportsThePortThatIsWrong)
{
    struct Case
    {
        const char* szName;
        EC_T_WORD   wFlags;        /* bus-slave flags */
        EC_T_WORD   wOpenPort;     /* a connected port without neighbour (255: none) */
        EC_T_WORD   wOpenPortBits; /* further bits of that port */
        // Switches the report of an unconnected port A; with it off, the third case stays silent
        // although the slave carries the flag.
        bool        bNotConnectedPortA;
        // Switches the report of a connected port without neighbour; it decides between 3 and
        // silence in the two free-port cases.
        bool        bUnexpectedPort;
        EC_T_WORD   wReported;     /* 255: no notification */
    };
    // The short-loop case is the free-connected-port case with one more bit on port 3, and that
    // bit alone turns the expected report into silence.
    const Case aCases[] = {
        {"crossed", EC_BSFLAG_LINE_CROSSED, 255, 0, true, true, 1},
        {"port A not connected", EC_BSFLAG_FIRST_PORT_NOT_CONNECTED, 255, 0, true, true, 0},
        {"port A, feature off", EC_BSFLAG_FIRST_PORT_NOT_CONNECTED, 255, 0, false, true, 255},
        {"free connected port", 0, 3, 0, true, true, 3},
        {"free port, feature off", 0, 3, 0, true, false, 255},
        {"short loop", 0, 3, EC_BSPORT_EBUS_SHORT_LOOP, true, true, 255},
        {"nothing", 0, 255, 0, true, true, 255},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        // A fresh rig for each case, because the notified flags of the slave and the topology
        // would otherwise carry over into the next one.
        HandBusRig r;
        r.pMaster->m_FeatureField.bNotifyNotConnectedPortA       = c.bNotConnectedPortA ? EC_TRUE : EC_FALSE;
        r.pMaster->m_FeatureField.bNotifyUnexpectedConnectedPort = c.bUnexpectedPort ? EC_TRUE : EC_FALSE;
        CEcBusSlave* pFirst = r.Bus(0x1001);
        CEcBusSlave* p      = r.Bus(0x1002);
        HandBusRig::Link(pFirst, 1, p, 1);
        /* the main link at the first slave's input port is expected, not reported */
        pFirst->m_awLinkPort[0] |= EC_BSPORT_CONNECTED;
        r.pTopo->m_pBusSlaveMainPort = pFirst;
        // The notified flag is set beforehand as if left from an earlier run. It must not hold
        // back a report that is due, and the silent cases expect the call to take it down.
        p->m_wFlagField |= c.wFlags | EC_BSFLAG_LINE_CROSSED_NOTIFIED;
        if (c.wOpenPort != 255) {
            p->m_awLinkPort[c.wOpenPort] |= (EC_T_WORD)(EC_BSPORT_CONNECTED | c.wOpenPortBits);
        }
        // The first slave is checked too, so the counts below also prove that its connected port 0
        // raised nothing.
        r.pTopo->NotifyLineCrossed(pFirst);
        r.pTopo->NotifyLineCrossed(p);
        if (c.wReported == 255) {
            EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_LINE_CROSSED));
            EXPECT_EQ(0, p->m_wFlagField & EC_BSFLAG_LINE_CROSSED_NOTIFIED);
            EXPECT_FALSE(r.pTopo->m_bLineCrossedNotified);
            continue;
        }
        ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_LINE_CROSSED));
        const NotificationRecord* pRec = r.oSink.Last(EC_NOTIFY_LINE_CROSSED);
        /* the error form the application reads: the code, then the record */
        EXPECT_EQ(12u + 88u, pRec->dwSize);
        EXPECT_EQ((EC_T_DWORD)EC_NOTIFY_LINE_CROSSED, PayloadAt<EC_T_DWORD>(pRec, 0));
        EC_T_LINE_CROSSED_DESC oDesc = PayloadAt<EC_T_LINE_CROSSED_DESC>(pRec, EC_ERROR_NOTIFICATION_HDR_LEN);
        EXPECT_EQ(0x1002, oDesc.SlaveProp.wStationAddress);
        // The auto-increment address counts down from 0 along the bus: the second slave, at
        // position 1, has -1, which is 0xFFFF as a word.
        EXPECT_EQ((EC_T_WORD)0xFFFF, oDesc.SlaveProp.wAutoIncAddr);
        EXPECT_EQ(c.wReported, oDesc.wInputPort);
        EXPECT_TRUE(r.pTopo->m_bLineCrossedNotified);
        EXPECT_NE(0, p->m_wFlagField & EC_BSFLAG_LINE_CROSSED_NOTIFIED);
    }
}

// Follows one junction port through link, break and repair. Two memories work together: bits in
// the port word keep a standing break from being reported again, while the topology's line-break
// flag tells whether the current run met a break. The steps build on each other's port bits and on
// a running notification count, so their order matters.
TEST(ScanNotify, AJunctionLinkIsMarkedAndItsBreakAndRepairReported)
{
    HandBusRig r;
    r.pMaster->m_bJunctionRedCheckConnection = EC_TRUE;
    CEcSlave* pCfg      = r.AddCfg({0x1001});
    CEcSlave* pJunction = r.AddCfg({0x1005});
    // The first configured slave names its junction peer by station address and its own port, here
    // port 3, which is the port linked to the peer below.
    r.aEni[0].wJunctionRedSlave = 0x1005;
    r.aEni[0].wJunctionRedPort  = 3;
    CEcBusSlave* p     = r.Bus(0x1001);
    CEcBusSlave* pPeer = r.Bus(0x1005);
    TopologyRig::Pair(p, pCfg);
    TopologyRig::Pair(pPeer, pJunction);
    HandBusRig::Link(p, 3, pPeer, 1);

    /* the configured junction peer at the configured port: a junction link, and nothing to report */
    r.pTopo->NotifyJunctionRedChange(p);
    EXPECT_NE(0, p->m_awLinkPort[3] & EC_BSPORT_JUNCTION_RED_LINK);
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_JUNCTION_RED_CHANGE));
    /* and no unexpected connection there */
    r.pTopo->NotifyLineCrossed(p);
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_LINE_CROSSED));

    /* the cable goes: a line break, reported once */
    p->m_awLinkPort[3] &= (EC_T_WORD)~EC_BSPORT_CONNECTED;
    r.pTopo->NotifyJunctionRedChange(p);
    // The second call sees the same broken port and must stay silent, so the count is still 1.
    r.pTopo->NotifyJunctionRedChange(p);
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_JUNCTION_RED_CHANGE));
    EC_T_JUNCTION_RED_CHANGE_DESC oDesc =
        PayloadAt<EC_T_JUNCTION_RED_CHANGE_DESC>(r.oSink.Last(EC_NOTIFY_JUNCTION_RED_CHANGE), EC_ERROR_NOTIFICATION_HDR_LEN);
    EXPECT_TRUE(oDesc.bLineBreak);
    EXPECT_EQ(3, oDesc.wPort);
    // The break also marks the slave's port 0 as lying inside the junction segment, not only the
    // broken port 3.
    EXPECT_NE(0, p->m_awLinkPort[0] & EC_BSPORT_IN_JUNCTION_RED_SEGMENT);
    EXPECT_TRUE(r.pTopo->m_bJunctionRedLineBreakNotified);
    /* the next run starts with the flag clear: the break still standing sets it again, without a notification */
    r.pTopo->m_bJunctionRedLineBreakNotified = EC_FALSE;
    r.pTopo->NotifyJunctionRedChange(p);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_JUNCTION_RED_CHANGE));
    EXPECT_TRUE(r.pTopo->m_bJunctionRedLineBreakNotified);

    /* back again: the repair is reported */
    p->m_awLinkPort[3] = (EC_T_WORD)((p->m_awLinkPort[3] | EC_BSPORT_CONNECTED) & ~EC_BSPORT_JUNCTION_RED_LINE_BREAK);
    // The port word got its connected bit back and lost the line-break bit, with its other bits
    // kept. This call has to report the change, which takes the count from 1 to 2.
    r.pTopo->NotifyJunctionRedChange(p);
    ASSERT_EQ(2u, r.oSink.Count(EC_NOTIFY_JUNCTION_RED_CHANGE));
    oDesc = PayloadAt<EC_T_JUNCTION_RED_CHANGE_DESC>(r.oSink.Last(EC_NOTIFY_JUNCTION_RED_CHANGE), EC_ERROR_NOTIFICATION_HDR_LEN);
    EXPECT_FALSE(oDesc.bLineBreak);
    // The repair clears the notified bit of the port.
    EXPECT_EQ(0, p->m_awLinkPort[3] & EC_BSPORT_JUNCTION_RED_NOTIFIED);
    /* and a run after the repair no longer ends with the break */
    r.pTopo->m_bJunctionRedLineBreakNotified = EC_FALSE;
    r.pTopo->NotifyJunctionRedChange(p);
    EXPECT_FALSE(r.pTopo->m_bJunctionRedLineBreakNotified);
}

// A slave has ports 0 to 3, so a configured junction port beyond that must be dropped before it is
// used as an index.
TEST(ScanNotify, AJunctionPortTheSlaveCannotHaveIsIgnored)
{
    HandBusRig r;
    r.pMaster->m_bJunctionRedCheckConnection = EC_TRUE;
    CEcSlave* pCfg = r.AddCfg({0x1001});
    r.AddCfg({0x1005});
    r.aEni[0].wJunctionRedSlave = 0x1005;
    CEcBusSlave* p = r.Bus(0x1001);
    TopologyRig::Pair(p, pCfg);
    // A connected port without neighbour gives the unexpected-port check at the end of the loop
    // something to report, namely port 1.
    p->m_awLinkPort[1] |= EC_BSPORT_CONNECTED;
    // 4 is the first index past the last port, the others lie further out. Cutting the value down
    // to two bits would be wrong too: 4 would become port 0, and 7 and 0x7FFF would become port 3,
    // which the loop over the port words would catch.
    for (EC_T_WORD wPort : {(EC_T_WORD)4, (EC_T_WORD)7, (EC_T_WORD)0x7FFF}) {
        SCOPED_TRACE(wPort);
        r.aEni[0].wJunctionRedPort = wPort;
        r.pTopo->NotifyJunctionRedChange(p);
        /* nothing written beside the port words, nothing reported */
        EXPECT_EQ(nullptr, p->m_pBusSlaveBranchingLast);
        EXPECT_EQ(EC_BS_NO_PORT, p->m_wPortBranchingLast);
        for (EC_T_WORD wWord : p->m_awLinkPort) {
            EXPECT_EQ(0, wWord & (EC_BSPORT_JUNCTION_RED_LINK | EC_BSPORT_JUNCTION_RED_LINE_BREAK));
        }
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_JUNCTION_RED_CHANGE));
        /* the unexpected-port check does not take a port it cannot index either */
        r.pTopo->NotifyLineCrossed(p);
        EXPECT_EQ(1u, PayloadAt<EC_T_LINE_CROSSED_DESC>(r.oSink.Last(EC_NOTIFY_LINE_CROSSED), EC_ERROR_NOTIFICATION_HDR_LEN)
                          .wInputPort);
    }
}

// The bus is the same in each case, with 0x1002 on port 1 of 0x1001, and only the configured place
// varies. The check compares the two and leaves the scan status undecided when they agree.
TEST(ScanNotify, ASlaveWhereTheConfigurationDoesNotExpectItIsAMismatch)
{
    struct Case
    {
        EC_T_WORD wPrevAddr;
        EC_T_WORD wPrevPort;
        bool      bMismatch;
    };
    const Case aCases[] = {
        {0x1001, 1, false},                         /* where configured */
        {0x1001, 2, true},                          /* another port of the right slave */
        {0x1003, 1, true},                          /* another slave */
        {0x1001, EC_CFG_PORT_EXCLUDED_FLAG, false}, /* no port given */
        {0x1001, 0x0009, true},                     /* a port no slave has */
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.wPrevAddr);
        SCOPED_TRACE(c.wPrevPort);
        HandBusRig   r;
        CEcSlave*    pCfg   = r.AddCfg({0x1002, c.wPrevAddr, c.wPrevPort});
        CEcBusSlave* pFirst = r.Bus(0x1001);
        CEcBusSlave* p      = r.Bus(0x1002);
        CEcBusSlave* pOther = r.Bus(0x1004);
        TopologyRig::Pair(p, pCfg);
        HandBusRig::Link(pFirst, 1, p, 0);
        // The first slave is not paired with a configured one, so this call must add nothing to
        // the count.
        r.pTopo->NotifyUnexpectedLocation(pFirst);
        r.pTopo->NotifyUnexpectedLocation(p);
        // Checking the same slave again must not send a second mismatch.
        r.pTopo->NotifyUnexpectedLocation(p);
        EXPECT_EQ(c.bMismatch ? EC_E_BUSCONFIG_MISMATCH : EC_BS_SCANSTATUS_UNDECIDED, p->m_dwScanStatus);
        ASSERT_EQ(c.bMismatch ? 1u : 0u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
        if (c.bMismatch) {
            EC_T_SB_MISMATCH_DESC o = Mismatch(r.oSink.Last(EC_NOTIFY_SB_MISMATCH));
            EXPECT_EQ(0x1002, o.wBusFixedAddress);
            // The previous slave and port in the record are those found on the bus, not the
            // configured ones: with 0x1003 configured the record still says 0x1001, and with port
            // 2 or 9 configured it still says port 1.
            EXPECT_EQ(0x1001, o.wPrevFixedAddress);
            EXPECT_EQ(1, o.wPrevPort);
        }
        /* an unconfigured slave has no place to check */
        r.pTopo->NotifyUnexpectedLocation(pOther);
        EXPECT_EQ(EC_BS_SCANSTATUS_UNDECIDED, pOther->m_dwScanStatus);
    }
}

// One notification stands for the whole scan, held back by m_bBusMismatchNotified, while the scan
// status is written for each unexpected slave. The parts share one rig, so the counts run on from
// 1 to 2.
TEST(ScanNotify, MismatchesAreReportedOncePerScanWithWhatWasExpected)
{
    HandBusRig   r;
    CEcSlave*    pCfg0  = r.AddCfg({0x1001});
    CEcSlave*    pCfg1  = r.AddCfg({0x1002, 0x1001, 1});
    CEcBusSlave* pFirst = r.Bus(0x1001);
    CEcBusSlave* pU1    = r.Bus(0x2001, 0x11);
    CEcBusSlave* pU2    = r.Bus(0x2002, 0x12);
    TopologyRig::Pair(pFirst, pCfg0);
    HandBusRig::Link(pFirst, 1, pU1, 0);
    HandBusRig::Link(pU1, 1, pU2, 0);
    // The configured topology is built after the slaves are added and before the first report,
    // which has to name 0x1002 as the slave configured behind port 1 of 0x1001.
    ASSERT_EQ(EC_E_NOERROR, r.pTopo->CreateCfgTopology());

    r.pTopo->NotifyBusMismatch(pU1, nullptr);
    r.pTopo->NotifyBusMismatch(pU2, nullptr);
    // Three mismatches in one scan, the last given only by its configured slave; just the first is
    // sent.
    r.pTopo->NotifyBusMismatch(nullptr, pCfg1);
    EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, pU1->m_dwScanStatus);
    EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, pU2->m_dwScanStatus);
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
    /* the first one, with the configured slave expected at its place */
    EC_T_SB_MISMATCH_DESC o = Mismatch(r.oSink.Last(EC_NOTIFY_SB_MISMATCH));
    EXPECT_EQ(0x2001, o.wBusFixedAddress);
    EXPECT_EQ(0x11u, o.dwBusProdCode);
    EXPECT_EQ(0x1001, o.wPrevFixedAddress);
    EXPECT_EQ(1, o.wPrevPort);
    EXPECT_EQ(0x1002, o.wCfgFixedAddress);

    /* the next scan: the missing slave alone finds the unexpected one at its place */
    r.pTopo->m_bBusMismatchNotified = EC_FALSE;
    // Without a bus slave the search runs the other way: from the configured place, port 1 of
    // 0x1001, to the slave that sits there, 0x2001.
    r.pTopo->NotifyBusMismatch(nullptr, pCfg1);
    ASSERT_EQ(2u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
    o = Mismatch(r.oSink.Last(EC_NOTIFY_SB_MISMATCH));
    EXPECT_EQ(0x2001, o.wBusFixedAddress);
    EXPECT_EQ(0x1002, o.wCfgFixedAddress);

    /* switched off: the status is still written, nothing is sent */
    r.pTopo->m_bBusMismatchNotified                      = EC_FALSE;
    r.pMaster->m_FeatureField.bNotifyUnexpectedBusSlaves = EC_FALSE;
    // The status is put back to undecided, since the mismatch left from the first scan would make
    // the check below pass without any write.
    pU2->m_dwScanStatus                                  = EC_BS_SCANSTATUS_UNDECIDED;
    r.pTopo->NotifyBusMismatch(pU2, nullptr);
    EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, pU2->m_dwScanStatus);
    // The count is the total over the whole test, so an unchanged 2 means that nothing was sent
    // this time.
    EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
}

// The previous slave is on the bus, but the configured port 9 cannot be looked up on it. The
// record keeps the address 0x1001, gives the port as none and leaves the bus slave's address at 0.
TEST(ScanNotify, AMissingSlaveBehindAPortNoSlaveHasFindsNoNeighbour)
{
    HandBusRig   r;
    CEcSlave*    pCfg0    = r.AddCfg({0x1001});
    CEcSlave*    pMissing = r.AddCfg({0x1002, 0x1001, 0x0009});
    CEcBusSlave* pFirst   = r.Bus(0x1001);
    TopologyRig::Pair(pFirst, pCfg0);
    r.pTopo->NotifyBusMismatch(nullptr, pMissing);
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
    EC_T_SB_MISMATCH_DESC o = Mismatch(r.oSink.Last(EC_NOTIFY_SB_MISMATCH));
    EXPECT_EQ(0, o.wBusFixedAddress);
    EXPECT_EQ(0x1001, o.wPrevFixedAddress);
    EXPECT_EQ(EC_BS_NO_PORT, o.wPrevPort);
    EXPECT_EQ(0x1002, o.wCfgFixedAddress);
}

// An unexpected slave is compared by identification value with those already matched. The
// configured slave expects 7 and is paired with 0x1001, so 0x2001, which also shows 7, is its
// duplicate and not a plain mismatch.
TEST(ScanNotify, ASlaveWithTheIdentificationOfAnIdentifiedOneIsADuplicateNode)
{
    HandBusRig r;
    CEcSlave*  pHead = r.AddCfg({0x1001});
    r.aEni[0].wIdentificationAdo   = 0x0012;
    r.aEni[0].wIdentificationValue = 7;
    CEcBusSlave* pKnown = r.Bus(0x1001);
    CEcBusSlave* pTwin  = r.Bus(0x2001);
    // The pairing makes 0x1001 the identified holder of the value; the twin is left unpaired.
    TopologyRig::Pair(pKnown, pHead);
    HandBusRig::Link(pKnown, 1, pTwin, 0);
    pTwin->m_wIdentificationValue = 7;

    r.pTopo->NotifyBusMismatch(pTwin, nullptr);
    EXPECT_EQ(EC_E_DUPLICATE, pTwin->m_dwScanStatus);
    EXPECT_EQ(pKnown, pTwin->m_pBusSlaveDuplicate);
    // The duplicate form replaces the ordinary mismatch, so only one of the two codes is sent.
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SB_DUPLICATE_HC_NODE));
    EC_T_SB_MISMATCH_DESC o = Mismatch(r.oSink.Last(EC_NOTIFY_SB_DUPLICATE_HC_NODE));
    EXPECT_EQ(0x2001, o.wBusFixedAddress);
    EXPECT_EQ(7, o.wIdentificationVal);
    // The configured address is that of the slave already holding the identification, not of one
    // expected at the twin's place.
    EXPECT_EQ(0x1001, o.wCfgFixedAddress);
    // Both forms share this flag, so a duplicate also uses up the one report of the scan.
    EXPECT_TRUE(r.pTopo->m_bBusMismatchNotified);
}
