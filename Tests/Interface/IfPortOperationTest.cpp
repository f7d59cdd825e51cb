/*
 * Port operations on the embedded ENI's simulated bus in OP (a line: the
 * coupler's E-bus port 3, then port 1 of each terminal to the next): ports
 * closed and opened by the application, a node blocked and the blocked ports
 * opened again, the source that closed a port keeping it, and runs that meet
 * a lost reply, a slave that does not take its setting and a queue that
 * refuses: each ends with its result within its time-out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "EcNotification.h"
#include "HostPlatform.h"
#include "IfOnBusTest.h"
#include "QueueRefusal.h"
#include "SimSegment.h"

namespace {

// Closes and opens slave ports through the master's API and checks the outcome from the call's or
// notification's result, from the loop bits read back out of the simulated slave, and in places
// from the master's own record of closed ports. The fixture brings the bus to OP and wraps the
// calls; its register reads pause the job task, which otherwise works on the same segment.
// PortOpClient gathers notifications under a lock for the tests that only queue an operation and
// then wait for its end. The loops over cases share one bus, so a port closed in one pass is
// opened again before the next relies on it.
const EC_T_WORD  C_wLoopMask = 3;
const EC_T_DWORD C_dwOpMs    = 3000;

/* the port-operation notifications a client is told */
struct PortOpClient
{
    // Static, so the object comes in through pCallerData: the client must be registered with its
    // own address as caller data. The lock is needed because a test polls Count() while
    // notifications may still be appended.
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        // The size is checked before the copy below, so a buffer too short for the descriptor is
        // passed over and not counted.
        if ((dwCode == EC_NOTIFY_PORT_OPERATION) && (pParms->dwInBufSize >= sizeof(EC_T_PORT_OPERATION_NTFY_DESC))) {
            PortOpClient*                 pThis = static_cast<PortOpClient*>(pParms->pCallerData);
            EC_T_PORT_OPERATION_NTFY_DESC oDesc;
            memcpy(&oDesc, pParms->pbyInBuf, sizeof(oDesc));
            std::lock_guard<std::mutex> oGuard(pThis->oLock);
            pThis->aDesc.push_back(oDesc);
        }
        return EC_E_NOERROR;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return aDesc.size();
    }
    // Needs at least one notification, since back() on an empty vector is undefined; the tests
    // wait for Count() to grow first. The descriptor is returned by value, so it can be read after
    // the lock is released.
    EC_T_PORT_OPERATION_NTFY_DESC Last()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return aDesc.back();
    }

    std::mutex                                 oLock;
    std::vector<EC_T_PORT_OPERATION_NTFY_DESC> aDesc;
};

class IfPortOperationTest : public IfOnBusTest
{
protected:
    void SetUp() override
    {
        IfOnBusTest::SetUp();
        ConfigureTo(eEcatState_OP);
    }
    CZentrel& Master() { return *If().m_oVelEcatDesc.poMaster; }
    // With EC_MCSM_CLIENT_WAITING the call returns the result of the run itself, so registers and
    // slave counts can be checked right after it. A registered client's ID gets only the result of
    // the queueing here and the rest by notification.
    EC_T_DWORD SetPort(EC_T_DWORD dwSlaveId, EC_T_WORD wPort, EC_T_BOOL bClose, EC_T_DWORD dwTimeout = C_dwOpMs)
    {
        return Api([=] { return If().SetSlavePortState(EC_MCSM_CLIENT_WAITING, 0, dwSlaveId, wPort, bClose, EC_TRUE, dwTimeout); });
    }
    /* a register of the slave on the segment (the job task held meanwhile: it writes them) */
    EC_T_WORD Reg16(size_t nSlave, EC_T_WORD wAddr)
    {
        // The task is started again at the end whatever its state was before, so a call made while
        // a test holds the job task would end that hold.
        m_pRig->StopJobTask();
        const EC_T_WORD wValue = m_pRig->pSegment->Slave(nSlave).Reg16(wAddr);
        m_pRig->StartJobTask();
        return wValue;
    }
    /* the loop setting the slave on the segment holds for the port */
    EC_T_WORD Loop(size_t nSlave, EC_T_WORD wPort)
    {
        // Each port has two bits in the upper byte of register 0x0100, port 0 lowest. Port 1 is
        // shifted by 10 and port 3 by 14: a register value of 0x0C01 gives 3 for port 1, and
        // 0x0401 gives 1.
        return (EC_T_WORD)((Reg16(nSlave, 0x0100) >> (8 + 2 * wPort)) & C_wLoopMask);
    }
    EC_T_DWORD Connected() { return Api([this] { return If().GetNumConnectedSlaves(); }); }
    /* the mismatch a scan reports for the slave behind the port */
    EC_T_SB_MISMATCH_DESC MisMatchBehind(EC_T_WORD wPrevAddr, EC_T_WORD wPrevPort)
    {
        EC_T_SB_MISMATCH_DESC oMisMatch;
        // Only the previous slave's address and port are filled in, so the other fields must be
        // zero and not leftover stack content.
        memset(&oMisMatch, 0, sizeof(oMisMatch));
        oMisMatch.wPrevFixedAddress = wPrevAddr;
        oMisMatch.wPrevPort         = wPrevPort;
        return oMisMatch;
    }
    EC_T_DWORD Slaves() const { return (EC_T_DWORD)m_pRig->pSegment->SlaveCount(); }
};

} // namespace

TEST_F(IfPortOperationTest, ClosingAPortCutsTheLineBehindItAndOpeningItBringsItBack)
{
    const struct
    {
        EC_T_DWORD dwSlaveId;
        // The cases cut the line right behind the coupler, in the middle, and in front of the last
        // slave. Slaves() - 2 is the last index that still has a slave behind its port 1.
        EC_T_WORD  wPort;
    } aCases[] = {{0, 3}, {3, 1}, {Slaves() - 2, 1}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.dwSlaveId);
        ASSERT_EQ(SetPort(c.dwSlaveId, c.wPort, EC_TRUE), EC_E_NOERROR);
        EXPECT_EQ(Loop(c.dwSlaveId, c.wPort), 3) << "closed";
        EXPECT_EQ(m_pRig->pSegment->Position(c.dwSlaveId + 1), -1) << "the slave behind is cut off";
        // Slave indexes start at 0 and the slave with the closed port stays reachable: closing
        // port 1 of slave 3 leaves slaves 0 to 3, so 4 are connected.
        EXPECT_EQ(Connected(), c.dwSlaveId + 1) << "the run ends with a scan of what is left";
        // The record is looked up by configured station address and port, not by position on the
        // bus.
        EXPECT_TRUE(Master().m_oHotConnect.IsPortClosed(Master().m_ppEcSlave[c.dwSlaveId]->GetCfgFixedAddr(), c.wPort));

        ASSERT_EQ(SetPort(c.dwSlaveId, c.wPort, EC_FALSE), EC_E_NOERROR);
        EXPECT_NE(Loop(c.dwSlaveId, c.wPort), 3) << "open (the scan that ends the run sets it to auto close)";
        EXPECT_EQ(m_pRig->pSegment->Position(c.dwSlaveId + 1), (int)c.dwSlaveId + 1);
        EXPECT_EQ(Connected(), Slaves());
        EXPECT_FALSE(Master().m_oHotConnect.IsPortClosed(Master().m_ppEcSlave[c.dwSlaveId]->GetCfgFixedAddr(), c.wPort));
    }
    // Cutting the line took slaves away from a running bus, so this checks that the whole bus can
    // still be brought to OP afterwards.
    EXPECT_EQ(Api([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
}

TEST_F(IfPortOperationTest, TheRequestFormTellsItsClient)
{
    PortOpClient         oClient;
    EC_T_REGISTERRESULTS oReg;
    ASSERT_EQ(Api([&] { return If().RegisterClient(&PortOpClient::Notify, &oClient, &oReg); }), EC_E_NOERROR);
    const EC_T_DWORD dwLast = Slaves() - 2;
    // The time-out does not change when the call returns: for a registered client both values give
    // EC_E_NOERROR at queueing, and the operation's result comes in the notification.
    for (EC_T_DWORD dwTimeout : {(EC_T_DWORD)EC_NOWAIT, C_dwOpMs}) {
        // Taken before the request, so that a notification arriving before the wait starts is
        // still seen as new.
        const size_t nBefore = oClient.Count();
        ASSERT_EQ(Api([&] { return If().SetSlavePortState(oReg.dwClntId, 42, dwLast, 1, EC_TRUE, EC_TRUE, dwTimeout); }),
                  EC_E_NOERROR)
            << "returns once queued";
        HostWaitUntil([&] { return oClient.Count() > nBefore; }, "port operation notified");
        EXPECT_EQ(oClient.Last().dwTferId, 42u);
        EXPECT_EQ(oClient.Last().dwResult, EC_E_NOERROR);
        EXPECT_EQ(oClient.Last().SlaveProp.wStationAddress, Master().m_ppEcSlave[dwLast]->GetCfgFixedAddr());
        EXPECT_EQ(Loop(dwLast, 1), 3);
        // The port must be open again before the second pass, or a loop value of 3 would not show
        // that the second request closed it.
        ASSERT_EQ(SetPort(dwLast, 1, EC_FALSE), EC_E_NOERROR);
    }
}

/* a scan ordered before the port operation rebuilds the bus slaves before the operation is taken: the operation
 * finds its target by station address when it runs, for a slave still there and for one gone meanwhile */
TEST_F(IfPortOperationTest, AScanBeforeTheOperationIsTakenLeavesItsTargetFound)
{
    PortOpClient         oClient;
    EC_T_REGISTERRESULTS oReg;
    ASSERT_EQ(Api([&] { return If().RegisterClient(&PortOpClient::Notify, &oClient, &oReg); }), EC_E_NOERROR);
    const EC_T_DWORD dwTarget = Slaves() - 2;
    // Read before any scan or cable change, to be compared later with the address in the
    // notification.
    const EC_T_WORD  wAddr    = Master().m_ppEcSlave[dwTarget]->GetCfgFixedAddr();
    const struct
    {
        const char* szWhat;
        bool        bGone;
        EC_T_DWORD  dwResult;
    } aCases[] = {{"still there", false, EC_E_NOERROR}, {"gone", true, EC_E_NOTFOUND}};
    // The order of the cases matters: the cable pulled for "gone" is not put back, so that case
    // has to be the last.
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        const size_t nBefore = oClient.Count();
        /* both orders queued while the job task is held: the scan runs first */
        m_pRig->StopJobTask();
        if (c.bGone) {
            // Unplugs the target at its port 0, the side towards the master, so the target and the
            // slaves behind it vanish before the queued scan runs.
            m_pRig->pSegment->SetCable(dwTarget, 0, false);
        }
        // Both requests use EC_NOWAIT because nothing can complete while the job task is held.
        // Their results are kept and asserted only after the restart, so a failed assertion does
        // not leave the task stopped.
        const EC_T_DWORD dwScan = Api([this] { return If().ScanBus(EC_NOWAIT); });
        const EC_T_DWORD dwOp =
            Api([&] { return If().SetSlavePortState(oReg.dwClntId, 7, dwTarget, 1, EC_TRUE, EC_TRUE, EC_NOWAIT); });
        m_pRig->StartJobTask();
        ASSERT_EQ(dwScan, EC_E_NOERROR);
        ASSERT_EQ(dwOp, EC_E_NOERROR);
        HostWaitUntil([&] { return oClient.Count() > nBefore; }, "port operation notified");
        EXPECT_EQ(oClient.Last().dwResult, c.dwResult);
        // An operation that finds no target reports station address 0, since there is no slave to
        // describe.
        EXPECT_EQ(oClient.Last().SlaveProp.wStationAddress, c.bGone ? 0 : wAddr);
        if (!c.bGone) {
            EXPECT_EQ(Loop(dwTarget, 1), 3);
            ASSERT_EQ(SetPort(dwTarget, 1, EC_FALSE), EC_E_NOERROR);
        }
    }
}

TEST_F(IfPortOperationTest, ABlockedNodeIsOpenedOnlyByOpeningTheBlockedPorts)
{
    EXPECT_EQ(Api([this] { return If().OpenBlockedPorts(C_dwOpMs); }), EC_E_NOERROR) << "nothing blocked";
    const EC_T_DWORD      dwPrev    = Slaves() - 2;
    const EC_T_WORD       wPrevAddr = Master().m_ppEcSlave[dwPrev]->GetCfgFixedAddr();
    // The node to block is the last slave, named through its neighbour: the address of the slave
    // in front and the port leading to it.
    EC_T_SB_MISMATCH_DESC oMisMatch = MisMatchBehind(wPrevAddr, 1);
    ASSERT_EQ(Api([&] { return If().BlockNode(&oMisMatch, C_dwOpMs); }), EC_E_NOERROR);
    EXPECT_EQ(Loop(dwPrev, 1), 3);
    EXPECT_EQ(Connected(), dwPrev + 1);
    // Source 3 is the one BlockNode records for its ports: the count is 1 here and back to 0 after
    // OpenBlockedPorts.
    EXPECT_EQ(Master().m_oHotConnect.CountClosedPortsBySource(3), 1u);

    /* only the source that closed a port may open it */
    EXPECT_EQ(SetPort(dwPrev, 1, EC_FALSE), EC_E_INVALIDSTATE);
    // The refused call must also leave the hardware alone, so the loop setting is read again.
    EXPECT_EQ(Loop(dwPrev, 1), 3);

    ASSERT_EQ(Api([this] { return If().OpenBlockedPorts(C_dwOpMs); }), EC_E_NOERROR);
    EXPECT_EQ(Loop(dwPrev, 1), 1) << "auto close: open on link";
    EXPECT_EQ(Connected(), Slaves());
    EXPECT_EQ(Master().m_oHotConnect.CountClosedPortsBySource(3), 0u);
    EXPECT_EQ(Api([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
}

TEST_F(IfPortOperationTest, LostRepliesAndRefusedQueueingsAreAskedAgain)
{
    const EC_T_DWORD dwLast = Slaves() - 2;
    const struct
    {
        const char*                                  szWhat;
        // Arms the disturbance. A queue refusal lasts as long as the returned object lives; a
        // fault placed on the segment returns null and is removed by ClearFaults.
        std::function<std::unique_ptr<QueueRefusal>()> fnArm;
    } aCases[] = {
        {"read replies lost",
         [this] {
             SimFault oFault;
             oFault.kind     = SimFault::Kind::DropReply;
             oFault.nCommand = EC_CMD_TYPE_FPRD;
             oFault.dwTimes  = 3;
             m_pRig->pSegment->AddFault(oFault);
             return std::unique_ptr<QueueRefusal>();
         }},
        {"reads refused", [] { return std::unique_ptr<QueueRefusal>(new QueueRefusal(0x30001, 0x30002, 0, 3)); }},
        {"writes refused", [] { return std::unique_ptr<QueueRefusal>(new QueueRefusal(0x30000, 0x30000, 0, 2)); }},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        std::unique_ptr<QueueRefusal> pRefusal = c.fnArm();
        EXPECT_EQ(SetPort(dwLast, 1, EC_TRUE), EC_E_NOERROR);
        EXPECT_EQ(Loop(dwLast, 1), 3);
        if (pRefusal) {
            // Shows that the refusal was really met; otherwise the case would pass without testing
            // a repeat.
            EXPECT_GT(pRefusal->Refused(), 0u);
        }
        // The job task may be queueing through the refusal object, so it is held while the object
        // is destroyed.
        m_pRig->StopJobTask();
        pRefusal.reset();
        m_pRig->StartJobTask();
        m_pRig->pSegment->ClearFaults();
        EXPECT_EQ(SetPort(dwLast, 1, EC_FALSE), EC_E_NOERROR);
        EXPECT_NE(Loop(dwLast, 1), 3) << "opened again";
        // The low byte shares the register with the loop bits, so closing and opening a port must
        // leave it at 0x01.
        EXPECT_EQ(Reg16(dwLast, 0x0100) & 0x00FF, 0x01) << "forwarding rule kept";
    }
}

TEST_F(IfPortOperationTest, ARunThatCannotCompleteEndsWithItsTimeOut)
{
    const EC_T_DWORD dwLast = Slaves() - 2;
    const struct
    {
        const char*                                  szWhat;
        std::function<std::unique_ptr<QueueRefusal>()> fnArm;
    } aCases[] = {
        {"the slave refuses the setting",
         [this, dwLast] {
             // 0x0101 is the upper byte of register 0x0100, which holds the loop bits: the setting
             // is sent but does not take effect in the slave.
             m_pRig->pSegment->RefuseWrites(dwLast, 0x0101, 1);
             return std::unique_ptr<QueueRefusal>();
         }},
        {"every read refused", [] { return std::unique_ptr<QueueRefusal>(new QueueRefusal(0x30001, 0x30002, 0, 0)); }},
    };
    const EC_T_DWORD dwTimeout = 500;
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        std::unique_ptr<QueueRefusal> pRefusal = c.fnArm();
        uint64_t                      qwMs     = 0;
        // The time is taken inside the call passed to Api, so handing it over is not counted. The
        // division cuts to whole milliseconds: 550900 us counts as 550 and still meets the limit
        // of 500 + 50.
        EXPECT_EQ(Api([&] {
                      const uint64_t   qwStart = HostTimeNowUs();
                      const EC_T_DWORD dwRes   = If().SetSlavePortState(EC_MCSM_CLIENT_WAITING, 0, dwLast, 1, EC_TRUE,
                                                                        EC_TRUE, dwTimeout);
                      qwMs                     = (HostTimeNowUs() - qwStart) / 1000;
                      return dwRes;
                  }),
                  EC_E_TIMEOUT);
        EXPECT_LE(qwMs, (uint64_t)dwTimeout + 50);
        /* the job task may still be queueing through the refusal: held while it goes */
        m_pRig->StopJobTask();
        pRefusal.reset();
        m_pRig->StartJobTask();
        // A run that timed out must not have closed the port after all.
        EXPECT_NE(Loop(dwLast, 1), 3);
    }
    /* the machine rests again: a later run on another slave goes through */
    EXPECT_EQ(SetPort(2, 1, EC_TRUE), EC_E_NOERROR);
    EXPECT_EQ(Loop(2, 1), 3);
    EXPECT_EQ(SetPort(2, 1, EC_FALSE), EC_E_NOERROR);
}
