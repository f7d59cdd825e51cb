/*
 * Raw datagrams, register transfers and single-slave state requests of a
 * master instance on the embedded ENI's bus, checked on the wire and in the
 * replies.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EcError.h"
#include "HostPlatform.h"
#include "IfOnBusTest.h"
#include "SimSegment.h"

namespace {

// Drives the interface of one master instance against a simulated bus and checks each call from up
// to three sides: its return code, the data or log text it leaves, and the datagrams that the
// rig's tap recorded. A test first shows what is refused before configuration or brings the bus to
// PREOP, then makes its calls. Blocking calls go through Api or Post, so that the job task can
// exchange frames while the caller waits. Where a test touches the master's or the segment's state
// directly, it holds the job task meanwhile. Bytes from the wire are put together low byte first.
const EC_T_DWORD C_dwTimeoutMs = 5000;

/* a datagram as the master sent it */
struct SentDatagram
{
    EC_T_BYTE byCmd;
    // For station and position addressing this is the slave's address and wAdo the register. A
    // logical command has one 32-bit address instead: its low word is here and its high word in
    // wAdo.
    EC_T_WORD wAdp;
    EC_T_WORD wAdo;
    EC_T_BYTE byData0; /* first data byte */
};

// Both larger helpers stop the job task and start it again before they return, so a test that
// needs it held afterwards has to stop it once more.
class IfRegisterTest : public IfOnBusTest
{
protected:
    void ConfigureToPreop() { ConfigureTo(eEcatState_PREOP); }
    /* the configured slave with an error as the master last read it, from a controller that does not emulate its
     * device (the simulated ones report device emulation, which needs no acknowledge): nothing reads the status
     * again to find it gone; the job task held meanwhile */
    CEcSlave* WithErrorToAcknowledge(EC_T_DWORD dwSlave)
    {
        m_pRig->StopJobTask();
        CEcSlave* pSlave                 = If().m_oVelEcatDesc.poMaster->m_ppEcSlave[dwSlave];
        // Only the master's record changes, to 0x10 | 0x02 = 0x12; the simulated slave's own
        // status register stays as it was. That is why a test has to take the error out of this
        // record by hand.
        pSlave->m_pBusSlave->m_wAlStatus = (EC_T_WORD)(DEVICE_STATE_ERROR | eEcatState_PREOP);
        // With the emulation flag left set, the state request would see no need for an
        // acknowledge, and the tests of it would have nothing to observe.
        pSlave->m_pBusSlave->m_wFlagField &= (EC_T_WORD)~EC_BSFLAG_DEVICE_EMULATION;
        m_pRig->StartJobTask();
        return pSlave;
    }
    /* every datagram of the frames sent so far with that command, the job task held while reading */
    std::vector<SentDatagram> Sent(EC_T_BYTE byCmd)
    {
        m_pRig->StopJobTask();
        std::vector<SentDatagram> aFound;
        for (const std::vector<uint8_t>& aFrame : m_pRig->pTap->m_aSent) {
            // The first datagram starts behind the 14-byte Ethernet header and the 2-byte EtherCAT
            // header.
            size_t nOff = 16;
            // 12 bytes are the smallest datagram, a 10-byte header and a 2-byte working counter,
            // so the header reads below stay inside the frame.
            while (nOff + 12 <= aFrame.size()) {
                const EC_T_WORD wLenField = (EC_T_WORD)(aFrame[nOff + 6] | (aFrame[nOff + 7] << 8));
                if (aFrame[nOff] == byCmd) {
                    aFound.push_back({aFrame[nOff], (EC_T_WORD)(aFrame[nOff + 2] | (aFrame[nOff + 3] << 8)),
                                      (EC_T_WORD)(aFrame[nOff + 4] | (aFrame[nOff + 5] << 8)),
                                      (nOff + 10 < aFrame.size()) ? aFrame[nOff + 10] : (EC_T_BYTE)0});
                }
                // Bit 15 of the length field says that another datagram follows; without it the
                // rest of the frame is padding at most.
                if ((wLenField & 0x8000) == 0) {
                    break;
                }
                // The low 11 bits are the data length. A datagram with 2 data bytes at offset 16
                // takes 10 + 2 + 2 = 14 bytes, so the next one starts at 30.
                nOff += 10 + (wLenField & 0x7FF) + 2;
            }
        }
        m_pRig->StartJobTask();
        return aFound;
    }
};

} // namespace

TEST_F(IfRegisterTest, AddressFieldsOfEachCommandClass)
{
    ConfigureToPreop();
    struct Case
    {
        EC_T_BYTE  byCmd;
        EC_T_DWORD dwMemoryAddress;
        EC_T_WORD  wAdp;
        EC_T_WORD  wAdo;
    };
    // The high word of the memory address becomes the ADP and the low word the ADO, except for the
    // logical read, where 0x00012000 goes out as 0x2000 and then 0x0001. The broadcast case passes
    // 0x1234 as its high word to show that it is not sent: the ADP goes out as 0.
    const Case aCases[] = {
        {EC_CMD_TYPE_LRD, 0x00012000, 0x2000, 0x0001},
        {EC_CMD_TYPE_BRD, 0x12340130, 0x0000, 0x0130},
        {EC_CMD_TYPE_FPRD, 0x03E90130, 0x03E9, 0x0130},
        {EC_CMD_TYPE_APRD, 0x00000130, 0x0000, 0x0130},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE((int)c.byCmd);
        EC_T_BYTE abyData[2] = {};
        // The return code is left unchecked here; this test looks only at the address fields on
        // the wire.
        Api([&] { return If().TferSingleRawCmd(c.byCmd, c.dwMemoryAddress, abyData, sizeof(abyData), C_dwTimeoutMs); });
        bool bFound = false;
        for (const SentDatagram& d : Sent(c.byCmd)) {
            bFound = bFound || ((d.wAdp == c.wAdp) && (d.wAdo == c.wAdo));
        }
        EXPECT_TRUE(bFound);
    }
}

TEST_F(IfRegisterTest, BlockingReadsReturnTheSlavesRegisters)
{
    ConfigureToPreop();
    EC_T_BYTE abyAl[2] = {}; /* a broadcast read ORs into what it carries */
    EXPECT_EQ(Api([&] { return If().TferSingleRawCmd(EC_CMD_TYPE_BRD, 0x12340130, abyAl, 2, C_dwTimeoutMs); }),
              EC_E_NOERROR);
    // The low four bits are the state. As the slaves' answers are ORed, one slave in INIT (1)
    // among others in PREOP (2) would give 3, and one in SAFEOP (4) would give 6.
    EXPECT_EQ(abyAl[0] & 0x0F, eEcatState_PREOP) << "every slave in PREOP";

    m_pRig->StopJobTask();
    EC_T_WORD wAddr = 0;
    ASSERT_EQ(If().GetSlaveFixedAddr(0, &wAddr), EC_E_NOERROR);
    m_pRig->StartJobTask();
    EC_T_BYTE abyStation[2] = {};
    // The first flag selects reading, the second addressing by station address; with the second
    // one false, the address is a position on the bus, as in the next transfer.
    EXPECT_EQ(Api([&] {
                  return If().TransferSlaveRegister(EC_TRUE, EC_TRUE, wAddr, 0x0010, abyStation, 2, C_dwTimeoutMs,
                                                    EC_MCSM_CLIENT_WAITING, 0);
              }),
              EC_E_NOERROR);
    EXPECT_EQ(abyStation[0] | (abyStation[1] << 8), wAddr) << "the station address register of that slave";
    EC_T_BYTE abyFirst[2] = {};
    EXPECT_EQ(Api([&] {
                  return If().TransferSlaveRegister(EC_TRUE, EC_FALSE, 0, 0x0010, abyFirst, 2, C_dwTimeoutMs,
                                                    EC_MCSM_CLIENT_WAITING, 0);
              }),
              EC_E_NOERROR);
    EXPECT_EQ(abyFirst[0] | (abyFirst[1] << 8), wAddr) << "auto-increment 0 is the first slave";
    // The value alone would be the same had the master used the station address, so the tap has to
    // show that a position-addressed read went out.
    bool bAprd = false;
    for (const SentDatagram& d : Sent(EC_CMD_TYPE_APRD)) {
        bAprd = bAprd || ((d.wAdp == 0) && (d.wAdo == 0x0010));
    }
    EXPECT_TRUE(bAprd);
}

TEST_F(IfRegisterTest, RefusedTransfers)
{
    EC_T_BYTE abyData[2] = {};
    EXPECT_EQ(If().TransferSlaveRegister(EC_TRUE, EC_TRUE, 1001, 0x0130, abyData, 2, C_dwTimeoutMs,
                                         EC_MCSM_CLIENT_WAITING, 0),
              EC_E_NOTREADY)
        << "no bus scan completed yet";
    // Writing the scan result by hand stands for a scan in progress without running one. It is set
    // to not ready again before the bus is configured.
    If().m_oVelEcatDesc.poMaster->m_dwScanBusResult = EC_E_BUSY;
    EXPECT_EQ(If().TransferSlaveRegister(EC_TRUE, EC_TRUE, 1001, 0x0130, abyData, 2, EC_NOWAIT, 1, 0), EC_E_TIMEOUT)
        << "a running scan, and no time to wait for it";
    If().m_oVelEcatDesc.poMaster->m_dwScanBusResult = EC_E_NOTREADY;
    ConfigureToPreop();
    // EtherCAT commands that transfer data are numbered 1 to 14, so 0 and 15 are the nearest
    // values on either side of the range.
    EXPECT_EQ(If().TferSingleRawCmd(0, 0, abyData, 2, C_dwTimeoutMs), EC_E_INVALIDPARM);
    EXPECT_EQ(If().TferSingleRawCmd(15, 0, abyData, 2, C_dwTimeoutMs), EC_E_INVALIDPARM);
    EXPECT_EQ(If().TransferSlaveRegister(EC_FALSE, EC_TRUE, 1001, 0x0120, abyData, 2, 0, EC_MCSM_CLIENT_WAITING, 0),
              EC_E_INVALIDPARM);
    EXPECT_TRUE(m_pRig->Logged("ecatWriteSlaveRegister: Invalid parameter!\n"));
    // No slave has station address 0x7777. The datagram would find nobody to answer it, and the
    // caller gets that as a missing slave, not as a time-out.
    EXPECT_EQ(Api([&] {
                  return If().TransferSlaveRegister(EC_TRUE, EC_TRUE, 0x7777, 0x0130, abyData, 2, C_dwTimeoutMs,
                                                    EC_MCSM_CLIENT_WAITING, 0);
              }),
              EC_E_SLAVE_NOT_PRESENT);
    EXPECT_EQ(If().QueueRawCmd(200, 5, EC_CMD_TYPE_BRD, 0x0130, abyData, 2), EC_E_ERROR) << "no such client";
}

TEST_F(IfRegisterTest, QueuedRawCommandCarriesTheCallersInvokeId)
{
    ConfigureToPreop();
    EC_T_BYTE abyData[2] = {};
    EXPECT_EQ(Api([&] { return If().QueueRawCmd(0, 5, EC_CMD_TYPE_BRD, 0x0130, abyData, 2); }), EC_E_NOERROR);
    // The queued call returns before the answer is in; the job task needs this time to send the
    // datagram, receive it and notify.
    InterfaceOnBusRig::LetTimePass(20);
    EXPECT_TRUE(m_pRig->Logged("Notify EC_NOTIFY_RAWCMD_DONE(5, ")) << "answered as client raw command 5";
    // The same round again for a registered client, whose id comes from the registration result,
    // with a new invoke id so that the first notification in the log cannot satisfy the check.
    EC_T_REGISTERRESULTS oResults = {};
    ASSERT_EQ(If().RegisterClient([](EC_T_DWORD, EC_T_NOTIFYPARMS*) -> EC_T_DWORD { return 0; }, nullptr, &oResults),
              EC_E_NOERROR);
    EXPECT_EQ(Api([&] { return If().QueueRawCmd(oResults.dwClntId, 6, EC_CMD_TYPE_BRD, 0x0130, abyData, 2); }),
              EC_E_NOERROR);
    InterfaceOnBusRig::LetTimePass(20);
    EXPECT_TRUE(m_pRig->Logged("Notify EC_NOTIFY_RAWCMD_DONE(6, "));
}

TEST_F(IfRegisterTest, SlaveStateRequestsBlockingAndQueued)
{
    EXPECT_EQ(If().SetSlaveState(0, eEcatState_INIT, C_dwTimeoutMs), EC_E_INVALIDSTATE);
    EXPECT_TRUE(m_pRig->Logged("ecatSetSlaveState: Stack not configured!\n"));
    ConfigureToPreop();
    // The refusals differ: 0xFFFFFFFF is no slave id at all, while 1000 could be one but belongs
    // to no configured slave.
    EXPECT_EQ(If().SetSlaveState(0xFFFFFFFF, eEcatState_INIT, C_dwTimeoutMs), EC_E_INVALIDPARM);
    EXPECT_TRUE(m_pRig->Logged("ecatSetSlaveState: Invalid slave ID!\n"));
    EXPECT_EQ(If().SetSlaveState(1000, eEcatState_INIT, C_dwTimeoutMs), EC_E_NOTFOUND);

    EXPECT_EQ(Api([&] { return If().SetSlaveState(0, eEcatState_INIT, C_dwTimeoutMs); }), EC_E_NOERROR);
    // The 5000 in the text is C_dwTimeoutMs, so a change of that constant has to be made here too.
    EXPECT_TRUE(m_pRig->Logged("SetSlaveState(0, INIT, 5000) = "));
    EC_T_BYTE abyAl[2] = {};
    // The state is read from the slave's AL status register (0x0130), so the check does not rest
    // on what the master recorded.
    EXPECT_EQ(Api([&] {
                  return If().TransferSlaveRegister(EC_TRUE, EC_FALSE, 0, 0x0130, abyAl, 2, C_dwTimeoutMs,
                                                    EC_MCSM_CLIENT_WAITING, 0);
              }),
              EC_E_NOERROR);
    EXPECT_EQ(abyAl[0] & 0x0F, eEcatState_INIT);

    // Without waiting, success means only that the request was accepted. The order is then waited
    // for and more time passes before the register is read.
    EXPECT_EQ(Api([&] { return If().SetSlaveState(0, eEcatState_PREOP, EC_NOWAIT); }), EC_E_NOERROR);
    EXPECT_EQ(Api([&] { return If().WaitForOrder(nullptr, C_dwTimeoutMs); }), EC_E_NOERROR);
    InterfaceOnBusRig::LetTimePass(200);
    EXPECT_EQ(Api([&] {
                  return If().TransferSlaveRegister(EC_TRUE, EC_FALSE, 0, 0x0130, abyAl, 2, C_dwTimeoutMs,
                                                    EC_MCSM_CLIENT_WAITING, 0);
              }),
              EC_E_NOERROR);
    EXPECT_EQ(abyAl[0] & 0x0F, eEcatState_PREOP);
}

TEST_F(IfRegisterTest, MasterSyncUnitsOfTheConfiguration)
{
    EC_T_MSU_INFO oInfo = {};
    EXPECT_EQ(If().GetMasterSyncUnitInfoNumOf(), 0u);
    EXPECT_TRUE(m_pRig->Logged("ecatGetMasterSyncUnitInfoNumOf: No configuration loaded!\n"));
    EXPECT_EQ(If().GetMasterSyncUnitInfo(0, &oInfo), EC_E_INVALIDSTATE);
    EXPECT_TRUE(m_pRig->Logged("ecatGetMasterSyncUnitInfo: No configuration loaded!\n"));
    ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
    EXPECT_EQ(If().GetMasterSyncUnitInfo(0, nullptr), EC_E_INVALIDPARM);
    const EC_T_DWORD dwCount = If().GetMasterSyncUnitInfoNumOf();
    EXPECT_EQ(dwCount, If().m_oVelEcatDesc.poMaster->m_pEniMaster->wNumMasterSyncUnitInfos);
    // The lookup goes by the unit's own id, not by its index, and is tried only if the
    // configuration has a unit.
    if (dwCount > 0) {
        const EC_T_WORD wId = If().m_oVelEcatDesc.poMaster->m_pEniMaster->apMasterSyncUnitInfos[0]->wMsuId;
        EXPECT_EQ(If().GetMasterSyncUnitInfo(wId, &oInfo), EC_E_NOERROR);
        EXPECT_EQ(oInfo.wMsuId, wId);
    }
}

TEST_F(IfRegisterTest, ASlaveReportingAnErrorIsAcknowledgedBeforeItsStateIsRequested)
{
    ConfigureToPreop();
    CEcSlave* pSlave = WithErrorToAcknowledge(0);
    m_pRig->StopJobTask();
    const EC_T_WORD wAddr = pSlave->GetCfgFixedAddr();
    /* queued, so that the job task cannot refresh the status first */
    EXPECT_EQ(If().SetSlaveState(0, eEcatState_INIT, EC_NOWAIT), EC_E_NOERROR);
    m_pRig->StartJobTask();
    InterfaceOnBusRig::LetTimePass(50);
    bool bAck = false;
    for (const SentDatagram& d : Sent(EC_CMD_TYPE_FPWR)) {
        // 0x0120 is the AL control register. A plain request for INIT would carry 0x01 as its
        // first byte, so 0x12 can be told apart from the state request itself.
        bAck = bAck || ((d.wAdp == wAddr) && (d.wAdo == 0x0120) && (d.byData0 == 0x12));
    }
    EXPECT_TRUE(bAck) << "the AL status, error bit and all, written to the AL control";
}

/* a slave that leaves the bus while the call waits for its error to be acknowledged: the topology change drops
 * the slave's bus slave, and the call ends as "slave not present", before its time-out. A second client's state
 * request runs meanwhile, and the calls after it work */
TEST_F(IfRegisterTest, ASlaveThatLeavesTheBusDuringItsAcknowledgeIsNotPresent)
{
    ConfigureToPreop();
    m_pRig->bTimeDriven = true;
    SimSegment&      oSeg    = *m_pRig->pSegment;
    const size_t     nLast   = oSeg.SlaveCount() - 1;
    const EC_T_DWORD dwGoing = (EC_T_DWORD)nLast;
    const EC_T_DWORD dwStays = 1;
    // Declared outside the inner block, so that its result can still be collected after the time
    // driver is gone.
    ApiTask          oSecond;
    {
        HostTimeDriverScope oDriver;
        // The assertion also plants the error, so it cannot be dropped as a mere check. It proves
        // that the segment's index and the master's index mean the same slave before that slave is
        // switched off.
        ASSERT_EQ(oSeg.Slave(nLast).StationAddress(), WithErrorToAcknowledge(dwGoing)->GetCfgFixedAddr());
        const uint64_t qwCallUs = HostTimeNowUs();
        // Post does not wait for the call, which leaves this thread free to advance the time both
        // calls depend on.
        m_pRig->oApi.Post([this, dwGoing] { return If().SetSlaveState(dwGoing, eEcatState_INIT, C_dwTimeoutMs); });
        /* the state it is in: a change of its state would have the master read every slave's status again */
        oSecond.Post([this, dwStays] { return If().SetSlaveState(dwStays, eEcatState_PREOP, C_dwTimeoutMs); });
        HostTimeAdvanceMs(20);
        ASSERT_TRUE(m_pRig->oApi.Busy()) << "waiting for the error to go";
        const EC_T_WORD wGoing = oSeg.Slave(nLast).StationAddress();
        bool            bAck   = false;
        for (const SentDatagram& o : Sent(EC_CMD_TYPE_FPWR)) {
            bAck = bAck || ((o.wAdp == wGoing) && (o.wAdo == 0x0120));
        }
        ASSERT_TRUE(bAck) << "the acknowledge written: the call waits in it";
        m_pRig->StopJobTask();
        oSeg.SetPower(nLast, false);
        m_pRig->StartJobTask();
        // Time moves in 1 ms steps, for 10000 ms at most, so a call that never returns cannot keep
        // the loop going. The first call must be done before 5000 ms have passed since qwCallUs,
        // which tells the topology change from a time-out as the cause of its end.
        for (EC_T_DWORD ms = 0; (ms < 2 * C_dwTimeoutMs) && (m_pRig->oApi.Busy() || oSecond.Busy()); ms++) {
            HostTimeAdvanceMs(1);
            if (m_pRig->oApi.Busy()) {
                ASSERT_LT(HostTimeNowUs() - qwCallUs, C_dwTimeoutMs * 1000ull) << "still waiting at its time-out";
            }
        }
    }
    EXPECT_EQ(m_pRig->oApi.Wait(), EC_E_SLAVE_NOT_PRESENT);
    EXPECT_EQ(oSecond.Wait(), EC_E_NOERROR);
    EXPECT_EQ(Api([&] { return If().SetSlaveState(dwStays, eEcatState_INIT, C_dwTimeoutMs); }), EC_E_NOERROR);
    EXPECT_EQ(Api([&] { return If().SetSlaveState(dwGoing, eEcatState_INIT, C_dwTimeoutMs); }),
              EC_E_SLAVE_NOT_PRESENT);
}

/* a slave whose error stays on the bus: the call ends at its time-out as timed out, and the slave's next request
 * works once the error is gone */
TEST_F(IfRegisterTest, ASlaveWhoseErrorStaysEndsTheCallAtItsTimeOut)
{
    ConfigureToPreop();
    const EC_T_DWORD dwSlave = 7;
    CEcSlave*        pSlave  = WithErrorToAcknowledge(dwSlave);
    EXPECT_EQ(Api([&] { return If().SetSlaveState(dwSlave, eEcatState_INIT, C_dwTimeoutMs); }), EC_E_TIMEOUT);
    // The rig's time is simulated, so the duration can be compared for equality, in whole
    // milliseconds.
    EXPECT_EQ(m_pRig->oApi.LastCallUs() / 1000, C_dwTimeoutMs);
    m_pRig->StopJobTask();
    // Clears the error in the master's record, where it was planted; the next request then has
    // nothing to acknowledge.
    pSlave->m_pBusSlave->m_wAlStatus = eEcatState_PREOP;
    m_pRig->StartJobTask();
    EXPECT_EQ(Api([&] { return If().SetSlaveState(dwSlave, eEcatState_INIT, C_dwTimeoutMs); }), EC_E_NOERROR);
}
