/*
 * Bus-scan, port and hot-connect orders of a master instance on the embedded
 * ENI's simulated bus: scans waited for and queued with their notification,
 * and the argument checks of the port and hot-connect orders (the port
 * operations themselves: IfPortOperationTest.cpp).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "EcNotification.h"
#include "HostPlatform.h"
#include "IfOnBusTest.h"
#include "SimSegment.h"

namespace {

/* the scan results a client is told, from the job task */
struct ScanStatusClient
{
    // Runs in the job task, so it copies the result and returns. The registered client arrives
    // back through pCallerData, because a static function has no object of its own. Other
    // notification codes, and buffers too short for the descriptor, are ignored but still answered
    // with EC_E_NOERROR.
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        if ((dwCode == EC_NOTIFY_SB_STATUS) && (pParms->dwInBufSize >= sizeof(EC_T_SB_STATUS_NTFY_DESC))) {
            ScanStatusClient*        pThis = static_cast<ScanStatusClient*>(pParms->pCallerData);
            EC_T_SB_STATUS_NTFY_DESC oDesc;
            // Copied into a local descriptor, so nothing points into the notification buffer after
            // the callback returns.
            memcpy(&oDesc, pParms->pbyInBuf, sizeof(oDesc));
            std::lock_guard<std::mutex> oGuard(pThis->oLock);
            pThis->aStatus.push_back(oDesc);
        }
        return EC_E_NOERROR;
    }
    // Tests take this count before an order and compare it afterwards, which tells a new result
    // from those of earlier cases.
    size_t Count()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return aStatus.size();
    }
    // Needs at least one recorded status, since back() on an empty vector is undefined; callers
    // first make sure that Count() has grown. Returned by value so that the lock need not outlive
    // the call.
    EC_T_SB_STATUS_NTFY_DESC Last()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return aStatus.back();
    }

    // Guards aStatus, which the job task appends to while the test thread reads it.
    std::mutex                            oLock;
    std::vector<EC_T_SB_STATUS_NTFY_DESC> aStatus;
};

// The tests decide when orders are worked by starting and stopping the rig's job task: running, a
// waited order can complete; held, an order stays queued and the master's slave data can be
// altered by hand.
class IfBusScanTest : public IfOnBusTest
{
protected:
    CZentrel& Master() { return *If().m_oVelEcatDesc.poMaster; }
    // The client is handed over by pointer and written to on each scan status, so it must outlive
    // the job task's run. A failed ASSERT here leaves only this helper, not the calling test.
    EC_T_VOID Register(ScanStatusClient* pClient)
    {
        EC_T_REGISTERRESULTS oReg;
        ASSERT_EQ(Api([&] { return If().RegisterClient(&ScanStatusClient::Notify, pClient, &oReg); }),
                  EC_E_NOERROR);
    }
    /* the bus scanned by a state request to INIT, then the job task held: the machine takes no order */
    EC_T_VOID ScannedAndHeld()
    {
        // The state request needs the job task running, so it comes before the stop; it also gives
        // the slaves the bus data that the tests then alter.
        ConfigureTo(eEcatState_INIT);
        m_pRig->StopJobTask();
    }
    /* TRUE while an order is queued or worked */
    EC_T_BOOL OrderQueued() { return (Api([this] { return If().WaitForOrder(nullptr, 0); }) != EC_E_NOERROR); }
    // If the query itself fails, the expectation reports it and the initial EC_FALSE is returned.
    EC_T_BOOL BusScanScheduled()
    {
        EC_T_BOOL bScheduled = EC_FALSE;
        EXPECT_EQ(If().IsBusScanScheduled(&bScheduled), EC_E_NOERROR);
        return bScheduled;
    }
};

} // namespace

TEST_F(IfBusScanTest, AWaitedScanReturnsTheResultItNotifies)
{
    ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
    ScanStatusClient oClient;
    Register(&oClient);
    m_pRig->StartJobTask();
    const EC_T_DWORD dwSlaves = (EC_T_DWORD)m_pRig->pSegment->SlaveCount();
    // The powered case goes first, on the complete bus. Then the last slave, index dwSlaves - 1,
    // is switched off: a bus of 5 would report 4 found and a configuration mismatch.
    const struct
    {
        bool       bLastPowered;
        EC_T_DWORD dwResult;
        EC_T_DWORD dwFound;
    } aCases[] = {{true, EC_E_NOERROR, dwSlaves}, {false, EC_E_BUSCONFIG_MISMATCH, dwSlaves - 1}};
    for (const auto& c : aCases) {
        m_pRig->pSegment->SetPower(dwSlaves - 1, c.bLastPowered);
        const size_t nBefore = oClient.Count();
        EXPECT_EQ(Api([this] { return If().ScanBus(5000); }), c.dwResult) << "last slave powered " << c.bLastPowered;
        // Exactly one notification per scan; asserted rather than expected because Last() needs an
        // entry.
        ASSERT_EQ(oClient.Count(), nBefore + 1);
        EXPECT_EQ(oClient.Last().dwResultCode, c.dwResult);
        EXPECT_EQ(oClient.Last().dwSlaveCount, c.dwFound);
        if (c.bLastPowered) {
            /* (a slave powered off raises bus events of its own) */
            EXPECT_FALSE(BusScanScheduled()) << "the order was released";
        }
    }
    // The client is a local of this test, so the job task must stop notifying before it goes out
    // of scope.
    m_pRig->StopJobTask();
}

TEST_F(IfBusScanTest, QueuedScansReturnAtOnceAndTheResultIsNotifiedLater)
{
    ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
    ScanStatusClient oClient;
    Register(&oClient);
    const struct
    {
        const char*                 szWhat;
        std::function<EC_T_DWORD()> fnQueue;
    } aCases[] = {{"ScanBus(0)", [this] { return If().ScanBus(EC_NOWAIT); }},
                  {"RestartMasterForPts", [this] { return If().RestartMasterForPts(); }}};
    for (const auto& c : aCases) {
        const size_t nBefore = oClient.Count();
        /* no job task: nothing works the order yet */
        EXPECT_EQ(Api(c.fnQueue), EC_E_NOERROR) << c.szWhat;
        EXPECT_TRUE(BusScanScheduled()) << c.szWhat;
        EXPECT_EQ(oClient.Count(), nBefore) << c.szWhat;
        m_pRig->StartJobTask();
        HostWaitUntil([&oClient, nBefore] { return oClient.Count() > nBefore; }, "scan status notified");
        // Held again before the checks, so that the next case also starts with nothing working its
        // order.
        m_pRig->StopJobTask();
        EXPECT_EQ(oClient.Last().dwResultCode, EC_E_NOERROR) << c.szWhat;
        EXPECT_EQ(oClient.Last().dwSlaveCount, (EC_T_DWORD)m_pRig->pSegment->SlaveCount()) << c.szWhat;
        EXPECT_FALSE(BusScanScheduled()) << c.szWhat << ": the auto-release order went back to the pool";
    }
}

TEST_F(IfBusScanTest, PortRequestsCheckTheirArguments)
{
    ScannedAndHeld();
    // Index into the master's slave table as well as the slave ID passed in the last case.
    const EC_T_DWORD dwAbsent = 1;
    const struct
    {
        EC_T_DWORD  dwSlaveId;
        EC_T_WORD   wPort;
        EC_T_DWORD  dwResult;
        const char* szLogged;
    } aCases[] = {
        {0xFFFFFFFF, 0, EC_E_INVALIDPARM, "ecatSetSlavePortState: Invalid slave ID!"},
        {0, 4, EC_E_INVALIDPARM, "ecatSetSlavePortState: Invalid port!"},
        {0x10000, 0, EC_E_NOTFOUND, nullptr},
        {dwAbsent, 0, EC_E_SLAVE_NOT_PRESENT, nullptr},
    };
    // The slave is really on the bus; only its presence mark is changed, which is restored before
    // the test ends. The held job task keeps the master from working on it meanwhile.
    CEcSlave* pAbsent         = Master().m_ppEcSlave[dwAbsent];
    pAbsent->m_ePresenceOnBus = eABSENT;
    /* the blocking form and the one that notifies a client */
    const EC_T_DWORD aadwForms[][2] = {{EC_MCSM_CLIENT_WAITING, 5000}, {1, EC_NOWAIT}};
    for (const auto& adwForm : aadwForms) {
        for (const auto& c : aCases) {
            EXPECT_EQ(Api([&] {
                          return If().SetSlavePortState(adwForm[0], 7, c.dwSlaveId, c.wPort, EC_TRUE, EC_FALSE,
                                                        adwForm[1]);
                      }),
                      c.dwResult)
                << "slave " << c.dwSlaveId << " port " << c.wPort << " timeout " << adwForm[1];
            if (c.szLogged != nullptr) {
                EXPECT_TRUE(m_pRig->Logged(c.szLogged)) << c.szLogged;
            }
        }
    }
    pAbsent->m_ePresenceOnBus = ePRESENT;
    // None of the eight refused calls, four cases in two forms, may leave an order behind.
    EXPECT_FALSE(OrderQueued());
}

TEST_F(IfBusScanTest, BlockNodeChecksTheMismatchItIsGiven)
{
    ScannedAndHeld();
    CEcSlave*    pPrev    = Master().m_ppEcSlave[0];
    CEcBusSlave* pPrevBus = pPrev->m_pBusSlave;
    ASSERT_NE(pPrevBus, nullptr);
    EC_T_SB_MISMATCH_DESC oMisMatch;
    // Zeroed first, so that the fields not set below have a defined value.
    memset(&oMisMatch, 0, sizeof(oMisMatch));
    oMisMatch.wPrevFixedAddress = pPrev->GetCfgFixedAddr();
    oMisMatch.wPrevPort         = 1;
    const auto fnBlock = [this](const EC_T_SB_MISMATCH_DESC* p, EC_T_DWORD dwTimeout) {
        return Api([this, p, dwTimeout] { return If().BlockNode(p, dwTimeout); });
    };
    EXPECT_EQ(fnBlock(nullptr, 5000), EC_E_INVALIDPARM);
    const struct
    {
        const char*                                 szWhat;
        std::function<void(EC_T_SB_MISMATCH_DESC&)> fnChange;
        EC_T_DWORD                                  dwResult;
    } aCases[] = {
        {"no previous port", [](EC_T_SB_MISMATCH_DESC& m) { m.wPrevPort = 255; }, EC_E_NOTSUPPORTED},
        {"no previous slave", [](EC_T_SB_MISMATCH_DESC& m) { m.wPrevFixedAddress = 0; }, EC_E_NOTSUPPORTED},
        {"unknown previous slave", [](EC_T_SB_MISMATCH_DESC& m) { m.wPrevFixedAddress = 0x7777; }, EC_E_INVALIDPARM},
    };
    for (const auto& c : aCases) {
        // Each case spoils one field of a fresh copy, so its result can be put down to that field
        // alone.
        EC_T_SB_MISMATCH_DESC oCase = oMisMatch;
        c.fnChange(oCase);
        for (EC_T_DWORD dwTimeout : {(EC_T_DWORD)5000, (EC_T_DWORD)EC_NOWAIT}) {
            EXPECT_EQ(fnBlock(&oCase, dwTimeout), c.dwResult) << c.szWhat << ", timeout " << dwTimeout;
        }
    }
    /* the previous slave's group, and its bus slave on a crossed line */
    const EC_T_DWORD dwGroup = pPrev->m_dwHCGroupId;
    pPrev->m_dwHCGroupId     = 99;
    EXPECT_EQ(fnBlock(&oMisMatch, 5000), EC_E_INVALIDSTATE) << "no such group";
    // Restored before the next check, which would otherwise meet the unknown group as well as the
    // crossed line.
    pPrev->m_dwHCGroupId = dwGroup;
    pPrevBus->m_wFlagField |= EC_BSFLAG_LINE_CROSSED;
    EXPECT_EQ(fnBlock(&oMisMatch, 5000), EC_E_NOTSUPPORTED) << "line crossed";
    // The complement is computed as int, hence the cast back to the width of the flag field.
    pPrevBus->m_wFlagField &= (EC_T_WORD)~EC_BSFLAG_LINE_CROSSED;
    EXPECT_FALSE(OrderQueued());
}

TEST_F(IfBusScanTest, ReopeningAndAcceptingATopologyChange)
{
    ScannedAndHeld();
    // The job task is held, so success with the 5000 timeout too shows that the call does not
    // depend on an order being worked.
    for (EC_T_DWORD dwTimeout : {(EC_T_DWORD)5000, (EC_T_DWORD)EC_NOWAIT}) {
        EXPECT_EQ(Api([this, dwTimeout] { return If().OpenBlockedPorts(dwTimeout); }), EC_E_NOERROR)
            << "no port closed by node blocking, timeout " << dwTimeout;
    }
    // The refused modes come first: an accepted order stays queued while the job task is held, so
    // a refusal tested after it would still find OrderQueued() true. Adding echm_borderclose
    // changes neither outcome.
    const struct
    {
        EC_T_EHOTCONNECTMODE eMode;
        EC_T_DWORD           dwResult;
        bool                 bQueued;
    } aCases[] = {{echm_automatic, EC_E_INVALIDSTATE, false},
                  {(EC_T_EHOTCONNECTMODE)(echm_automatic | echm_borderclose), EC_E_INVALIDSTATE, false},
                  {echm_manual, EC_E_NOERROR, true},
                  {(EC_T_EHOTCONNECTMODE)(echm_fullmanual | echm_borderclose), EC_E_NOERROR, true}};
    for (const auto& c : aCases) {
        Master().SetHCMode(c.eMode);
        EXPECT_EQ(Api([this] { return If().HCAcceptTopoChange(); }), c.dwResult) << "mode " << (int)c.eMode;
        EXPECT_EQ(OrderQueued() != EC_FALSE, c.bQueued) << "mode " << (int)c.eMode;
    }
    EXPECT_TRUE(m_pRig->Logged("ecatHCAcceptTopoChange: HC mode is not echm_manual / echm_fullmanual!"));
}
