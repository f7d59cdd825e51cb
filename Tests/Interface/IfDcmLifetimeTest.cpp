/*
 * The controller between API tasks: one task changes it (a new mode, or new
 * settings of the mode in place) while others read its status, log and
 * adjustment and the job task runs cycles. A reader is never inside a
 * controller that is freed, and new settings are taken up by the job task
 * between two cycles, not written under it. Run under the sanitizers, these
 * watch the frees and the writes.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "EcApi.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcMaster.h"
#include "IfDcmBus.h"
#include "InterfaceOnBusRig.h"
#include "LinkOsLayer.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 15000;

/* the rig on the DC bus, the job task running cycles in PREOP */
struct DcmBus
{
    const std::string oEni = BusShiftEni();
    InterfaceOnBusRig oRig{0, true, &oEni, FastClocks};

    /* brings the bus to PREOP; FALSE (with the failure recorded) when it does not get there */
    bool Start()
    {
        EXPECT_EQ(oRig.dwInitResult, EC_E_NOERROR);
        EXPECT_EQ(oRig.Configure(), EC_E_NOERROR);
        if (::testing::Test::HasFailure()) {
            return false;
        }
        oRig.StartJobTask();
        EXPECT_EQ(oRig.oApi.Run([] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_PREOP); }), EC_E_NOERROR);
        return !::testing::Test::HasFailure();
    }
};

/* what a reading task saw, counted on it and taken after it ended */
struct ControllerReads
{
    unsigned   nReads = 0;
    unsigned   nBad   = 0; /* an answer or an output no controller of these modes gives */
    EC_T_DWORD dwBad  = 0; /* the first such answer */
    const char* szBad = "";

    void Expect(bool bValid, EC_T_DWORD dwRes, const char* szWhat)
    {
        nReads++;
        if (!bValid && (nBad++ == 0)) {
            dwBad = dwRes;
            szBad = szWhat;
        }
    }

    /* the status functions: bus shift and master shift answer them, neither is the external-clock mode */
    void ReadStatus(unsigned nRound)
    {
        EC_T_DWORD dwError = 0;
        EC_T_INT   nCur = 0, nAvg = 0, nMax = 0;
        EC_T_DWORD dwRes   = ztDcmGetStatus(0, &dwError, &nCur, &nAvg, &nMax);
        Expect(dwRes == EC_E_NOERROR, dwRes, "ztDcmGetStatus");
        EC_T_INT64 nStampDiff = 0;
        dwRes                 = ztDcxGetStatus(0, &dwError, &nCur, &nAvg, &nMax, &nStampDiff);
        Expect(dwRes == EC_E_INVALIDSTATE, dwRes, "ztDcxGetStatus");
        if ((nRound % 16) == 0) {
            dwRes = ztDcmResetStatus(0);
            Expect(dwRes == EC_E_NOERROR, dwRes, "ztDcmResetStatus");
        }
        if ((nRound % 512) == 0) {
            dwRes = ztDcmShowStatus(0);
            Expect(dwRes == EC_E_NOERROR, dwRes, "ztDcmShowStatus");
        }
    }

    /* the log line, the log record and the adjustment */
    void ReadLog()
    {
        EC_T_CHAR* szLine = nullptr;
        EC_T_DWORD dwRes  = ztDcmGetLog(0, &szLine);
        /* a line, or none waiting */
        Expect(((dwRes == EC_E_NOERROR) && (szLine != nullptr) && (memchr(szLine, '\0', EC_DCM_LOG_LINE_LEN) != nullptr)) ||
                   (dwRes == EC_E_ERROR),
               dwRes, "ztDcmGetLog");
        EC_T_BYTE  abyLog[64] = {};
        EC_T_DWORD dwOut      = 0;
        dwRes = ztIoCtl(0, EC_IOCTL_DCM_GET_LOG, nullptr, 0, abyLog, sizeof(abyLog), &dwOut);
        Expect((dwRes == EC_E_NOERROR) && (dwOut == 48), dwRes, "EC_IOCTL_DCM_GET_LOG");
        EC_T_INT nAdjust = 0;
        dwRes            = ztDcmGetAdjust(0, &nAdjust);
        Expect((dwRes == EC_E_NOERROR) || (dwRes == EC_E_INVALIDSTATE), dwRes, "ztDcmGetAdjust");
    }
};

/* a task that reads in a loop until told to stop */
template <class F> void ReadUntil(ApiTask& oTask, const std::atomic<bool>& bGoOn, F fnRead)
{
    oTask.Post([&bGoOn, fnRead]() mutable {
        for (unsigned nRound = 0; bGoOn.load(); nRound++) {
            fnRead(nRound);
            NoOsSleep(1);
        }
        return EC_E_NOERROR;
    });
}

} // namespace

TEST(IfDcmLifetimeTest, ReadersOnOtherApiTasksAreNeverInsideAControllerThatIsFreed)
{
    DcmBus oBus;
    ASSERT_TRUE(oBus.Start());

    std::atomic<bool> bChanging{true};
    ControllerReads   oStatus, oLog;
    ApiTask           oStatusReader, oLogReader;
    ReadUntil(oStatusReader, bChanging, [&oStatus](unsigned nRound) { oStatus.ReadStatus(nRound); });
    ReadUntil(oLogReader, bChanging, [&oLog](unsigned) { oLog.ReadLog(); });

    /* the mode alternates every few cycles: each change frees the controller the readers may just be in */
    const unsigned C_nChanges = 80;
    EC_T_DWORD     dwChanges  = oBus.oRig.oApi.Run([] {
        for (unsigned i = 0; i < C_nChanges; i++) {
            /* master shift leaves its output to the application: the host's clock is not trimmed here */
            const bool      bMasterShift = (i % 2) == 0;
            EC_T_DCM_CONFIG oConfig      = ModeConfig(bMasterShift ? eDcmMode_MasterShift : eDcmMode_BusShift,
                                                      bMasterShift ? EC_TRUE : EC_FALSE, EC_TRUE);
            const EC_T_DWORD dwRes  = ztDcmConfigure(0, &oConfig, 0);
            if (dwRes != EC_E_NOERROR) {
                return dwRes;
            }
            NoOsSleep(1 + (i % 3));
        }
        return (EC_T_DWORD)EC_E_NOERROR;
    });
    bChanging = false;
    EXPECT_EQ(oStatusReader.Wait(), EC_E_NOERROR);
    EXPECT_EQ(oLogReader.Wait(), EC_E_NOERROR);
    oBus.oRig.StopJobTask();

    EXPECT_EQ(dwChanges, EC_E_NOERROR);
    EXPECT_GT(oStatus.nReads, 200u);
    EXPECT_GT(oLog.nReads, 200u);
    EXPECT_EQ(oStatus.nBad, 0u) << oStatus.szBad << " answered 0x" << std::hex << oStatus.dwBad;
    EXPECT_EQ(oLog.nBad, 0u) << oLog.szBad << " answered 0x" << std::hex << oLog.dwBad;
}

TEST(IfDcmLifetimeTest, NewSettingsOfTheModeInPlaceAreTakenUpBetweenTwoCyclesBeforeTheCallReturns)
{
    /* the job task checks, each cycle no call is under way, that it ran the set value the last call returned with
     * and the controller it ran first; the settings change from an API task while a reader goes on. Declared before
     * the rig, whose job task's hook uses them until it ends. The check is made in the cycle itself, so however many
     * cycles a busy machine lets pass between two calls, every one is checked. */
    const EC_T_INT                 C_nNoneYet = INT32_MIN;
    std::atomic<bool>              bCalling{false};
    std::atomic<EC_T_INT>          nReturnedWith{C_nNoneYet};
    std::atomic<unsigned>          nCyclesChecked{0};
    std::atomic<unsigned>          nCyclesWrong{0};
    std::atomic<EC_T_INT>          nFirstWrong{0};
    std::atomic<EC_T_INT>          nFirstWrongExpected{0};
    std::atomic<const CEcDcmBase*> poFirst{nullptr};
    std::atomic<unsigned>          nOtherController{0};
    std::atomic<unsigned>          nJobsRefused{0};
    DcmBus                         oBus;
    EC_T_DCM_CONFIG oBusShift = ModeConfig(eDcmMode_BusShift, EC_FALSE);
    ASSERT_EQ(oBus.oRig.oApi.Run([&] { return ztDcmConfigure(0, &oBusShift, 0); }), EC_E_NOERROR);
    oBus.oRig.fnAfterCycle = [&](CQuorInterface& oIf) {
        const CEcDcmBase* poDcm     = oIf.m_oVelEcatDesc.poMaster->m_pDistributedClks->m_poDcm;
        const CEcDcmBase* poNoneYet = nullptr;
        if (!poFirst.compare_exchange_strong(poNoneYet, poDcm) && (poNoneYet != poDcm)) {
            nOtherController++;
        }
        if (oBus.oRig.dwLastTimerJobResult.load() == EC_E_INVALIDSTATE) {
            nJobsRefused++;
        }
        /* a call that begins after this look cannot change the set value before this cycle ends: the job task takes
         * new settings up between two cycles */
        const EC_T_INT nExpected = nReturnedWith.load();
        if (bCalling.load() || (nExpected == C_nNoneYet)) {
            return;
        }
        nCyclesChecked++;
        const EC_T_INT nSetVal = const_cast<CEcDcmBase*>(poDcm)->GetCtlSetVal();
        if ((nSetVal != nExpected) && (nCyclesWrong++ == 0)) {
            nFirstWrong         = nSetVal;
            nFirstWrongExpected = nExpected;
        }
    };
    ASSERT_TRUE(oBus.Start());

    std::atomic<bool> bChanging{true};
    ControllerReads   oStatus;
    ApiTask           oReader;
    ReadUntil(oReader, bChanging, [&oStatus](unsigned nRound) { oStatus.ReadStatus(nRound); });

    std::array<EC_T_DWORD, 40> adwRes{};
    ASSERT_EQ(oBus.oRig.oApi.Run([&] {
                  for (size_t i = 0; i < adwRes.size(); i++) {
                      const EC_T_INT  nSetVal = (EC_T_INT)((i % 2 == 0) ? 1000 + 37 * i : -(EC_T_INT)(500 + 11 * i));
                      EC_T_DCM_CONFIG oConfig = ModeConfig(eDcmMode_BusShift, EC_FALSE, EC_FALSE, nSetVal);
                      bCalling  = true;
                      adwRes[i] = ztDcmConfigure(0, &oConfig, 0);
                      nReturnedWith = nSetVal;
                      bCalling  = false;
                      NoOsSleep(3 + (EC_T_DWORD)(i % 4));
                  }
                  return (EC_T_DWORD)EC_E_NOERROR;
              }),
              EC_E_NOERROR);
    bChanging = false;
    EXPECT_EQ(oReader.Wait(), EC_E_NOERROR);
    oBus.oRig.StopJobTask();

    EXPECT_EQ(nOtherController.load(), 0u) << "the controller in place took the settings: its state goes on";
    EXPECT_EQ(nJobsRefused.load(), 0u) << "the job task took every change up itself";
    EXPECT_EQ(oStatus.nBad, 0u) << oStatus.szBad << " answered 0x" << std::hex << oStatus.dwBad;
    for (size_t i = 0; i < adwRes.size(); i++) {
        EXPECT_EQ(adwRes[i], EC_E_NOERROR) << "change " << i;
    }
    /* every cycle after a call returned ran with its settings */
    EXPECT_GT(nCyclesChecked.load(), 0u);
    EXPECT_EQ(nCyclesWrong.load(), 0u) << "the first ran set value " << nFirstWrong.load() << " after a call returned with "
                                       << nFirstWrongExpected.load();
}

namespace {
EC_T_DWORD StampNone(EC_T_PVOID, EC_T_DWORD* pdwTimeStamp)
{
    *pdwTimeStamp = 0;
    return EC_E_NOERROR;
}
EC_T_DWORD StartTimeNone(EC_T_DC_SYNCSO_CB_PARM*)
{
    return EC_E_NOERROR;
}
EC_T_DWORD Ioctl(EC_T_DWORD dwCode, void* pvIn, size_t nIn, void* pvOut = nullptr, size_t nOut = 0)
{
    return ztIoCtl(0, dwCode, (EC_T_BYTE*)pvIn, (EC_T_DWORD)nIn, (EC_T_BYTE*)pvOut, (EC_T_DWORD)nOut, nullptr);
}
} // namespace

TEST(IfDcmLifetimeTest, TheApplicationsCallbacksChangeBetweenTwoCyclesBeforeTheCallReturns)
{
    /* the job task checks, each cycle no call is under way, that the controller it ran has a time-stamp function
     * exactly when the last call returned with one registered, and counts the controllers it ran. Declared before
     * the rig, whose job task's hook uses them until it ends. The check is made in the cycle itself, so however many
     * cycles a busy machine lets pass between two calls, every one is checked. */
    const int                      C_nNoneYet = -1;
    std::atomic<bool>              bCalling{false};
    std::atomic<int>               nReturnedWith{C_nNoneYet}; /* 1: registered, 0: not */
    std::atomic<int>               nChange{-1};
    std::atomic<unsigned>          nCyclesChecked{0};
    std::atomic<unsigned>          nCyclesWrong{0};
    std::atomic<int>               nFirstWrongChange{0};
    std::atomic<const CEcDcmBase*> poLast{nullptr};
    std::atomic<unsigned>          nControllers{0};
    DcmBus                         oBus;
    oBus.oRig.fnAfterCycle = [&](CQuorInterface& oIf) {
        CEcDcmBase* poDcm = oIf.m_oVelEcatDesc.poMaster->m_pDistributedClks->m_poDcm;
        if (poLast.exchange(poDcm) != poDcm) {
            nControllers++;
        }
        /* a call that begins after this look cannot change the callbacks before this cycle ends */
        const int nExpected = nReturnedWith.load();
        if (bCalling.load() || (nExpected == C_nNoneYet)) {
            return;
        }
        nCyclesChecked++;
        EC_PF_TIMESTAMP pfnStamp = nullptr;
        poDcm->GetTimeStampCallback(&pfnStamp, nullptr, nullptr);
        if ((((pfnStamp != nullptr) ? 1 : 0) != nExpected) && (nCyclesWrong++ == 0)) {
            nFirstWrongChange = nChange.load();
        }
    };
    ASSERT_TRUE(oBus.Start());
    CEcDistributedClocks& oClocks = *oBus.oRig.pIf->m_oVelEcatDesc.poMaster->m_pDistributedClks;

    EC_T_REGISTER_TSPARMS oParms = {};
    oParms.pfTimeStamp           = StampNone;
    oParms.dwUpdateMultiplier    = 1;
    EC_T_DC_SYNCSO_CB_PARM oStartParm = {};
    EC_T_DC_SYNCSO_REGDESC oStartReg  = {&oStartParm, StartTimeNone};
    /* the first registration brings the controller the application runs, the others change that one */
    EC_T_REGISTER_TSRESULTS oRes = {};
    ASSERT_EQ(oBus.oRig.oApi.Run([&] { return Ioctl(EC_IOCTL_DCM_REGISTER_TIMESTAMP, &oParms, sizeof(oParms), &oRes, sizeof(oRes)); }),
              EC_E_NOERROR);
    const unsigned nControllersBefore = nControllers.load();

    std::array<EC_T_DWORD, 40> adwRes{};
    ASSERT_EQ(oBus.oRig.oApi.Run([&] {
                  for (size_t i = 0; i < adwRes.size(); i++) {
                      const bool bStamped = (i % 2) != 0; /* registered after it */
                      bCalling            = true;
                      if (bStamped) {
                          oRes      = {};
                          adwRes[i] = Ioctl(EC_IOCTL_DCM_REGISTER_TIMESTAMP, &oParms, sizeof(oParms), &oRes, sizeof(oRes));
                          if (oRes.pActualValues != &oClocks.m_oDcmActualValues) {
                              adwRes[i] = EC_E_ERROR;
                          }
                      } else {
                          adwRes[i] = Ioctl(EC_IOCTL_DCM_UNREGISTER_TIMESTAMP, nullptr, 0);
                      }
                      const EC_T_DWORD dwStart = Ioctl(EC_IOCTL_DCM_REGISTER_STARTSO_CALLBACK, &oStartReg, sizeof(oStartReg));
                      adwRes[i]     = (adwRes[i] == EC_E_NOERROR) ? dwStart : adwRes[i];
                      nChange       = (int)i;
                      nReturnedWith = bStamped ? 1 : 0;
                      bCalling      = false;
                      NoOsSleep(3 + (EC_T_DWORD)(i % 4));
                  }
                  return (EC_T_DWORD)EC_E_NOERROR;
              }),
              EC_E_NOERROR);
    oBus.oRig.StopJobTask();

    EXPECT_EQ(oClocks.m_eDcmMode, eDcmMode_MasterShiftByApp);
    EXPECT_EQ(nControllers.load(), nControllersBefore) << "the controller in place took the callbacks: no other replaced it";
    for (size_t i = 0; i < adwRes.size(); i++) {
        EXPECT_EQ(adwRes[i], EC_E_NOERROR) << "change " << i;
    }
    /* the cycle running when a call returned already ran with it, and every one after */
    EXPECT_GT(nCyclesChecked.load(), 0u);
    EXPECT_EQ(nCyclesWrong.load(), 0u) << "first after change " << nFirstWrongChange.load();
}

TEST(IfDcmLifetimeTest, ASecondThreadTakingALogLineMeanwhileGetsNone)
{
    DcmBus oBus;
    ASSERT_TRUE(oBus.Start());
    CEcDistributedClocks& oClocks = *oBus.oRig.pIf->m_oVelEcatDesc.poMaster->m_pDistributedClks;
    oBus.oRig.StopJobTask();

    /* a line waits; another thread is inside taking one */
    EC_T_CHAR* szGot = nullptr;
    while (oClocks.DcmGetLog(&szGot) == EC_E_NOERROR) {
    }
    EC_T_CHAR* szLine = oClocks.m_poDcm->LogLineToWrite();
    ASSERT_NE(szLine, nullptr);
    strcpy(szLine, "1; 2; 3");
    oClocks.m_poDcm->LogLineWritten();
    oClocks.m_bDcmLogReading = EC_TRUE;
    szGot                    = nullptr;
    EXPECT_EQ(oClocks.DcmGetLog(&szGot), EC_E_ERROR);
    EXPECT_EQ(szGot, nullptr);
    /* that thread done, the line is there for the next */
    oClocks.m_bDcmLogReading = EC_FALSE;
    ASSERT_EQ(oClocks.DcmGetLog(&szGot), EC_E_NOERROR);
    EXPECT_STREQ(szGot, "1; 2; 3");
    EXPECT_EQ(oClocks.DcmGetLog(&szGot), EC_E_ERROR) << "taken: none waits";

    /* two threads at once, many times: each line is whole, and it reaches one of them */
    oBus.oRig.StartJobTask();
    std::atomic<bool> bReading{true};
    ControllerReads   oFirst, oSecond;
    ApiTask           oOther;
    ReadUntil(oOther, bReading, [&oSecond](unsigned) { oSecond.ReadLog(); });
    EXPECT_EQ(oBus.oRig.oApi.Run([&] {
                  for (unsigned i = 0; i < 300; i++) {
                      oFirst.ReadLog();
                      NoOsSleep(1);
                  }
                  return (EC_T_DWORD)EC_E_NOERROR;
              }),
              EC_E_NOERROR);
    bReading = false;
    EXPECT_EQ(oOther.Wait(), EC_E_NOERROR);
    oBus.oRig.StopJobTask();
    EXPECT_EQ(oFirst.nBad, 0u) << oFirst.szBad << " answered 0x" << std::hex << oFirst.dwBad;
    EXPECT_EQ(oSecond.nBad, 0u) << oSecond.szBad << " answered 0x" << std::hex << oSecond.dwBad;
}

TEST(IfDcmLifetimeTest, ASecondTimeStampFunctionsControllerTakesTheApplicationsRecordOverOnlyOnceInPlace)
{
    /* The application reads the record in its cycle, after the job task's jobs: there it checks what it gets.
     * Each registration below builds a fresh controller on the API task while the one in place writes the record
     * from the job task. Declared before the rig, whose job task's hook uses them until it ends. */
    std::atomic<unsigned> nUpdates{0};   /* cycles that found a newer record */
    std::atomic<unsigned> nRestarts{0};  /* cycles that found it cleared for a new controller */
    std::atomic<unsigned> nUnequal{0};   /* a record between its two counters */
    std::atomic<unsigned> nBadPeriod{0}; /* a record neither cleared nor written whole: period, bus time */
    std::atomic<unsigned> nBackwards{0}; /* an update whose bus time is not past the last */
    EC_T_DWORD            dwLastEnd = 0;
    EC_T_UINT64           qwLastBus = 0;
    DcmBus                oBus;
    oBus.oRig.fnAfterCycle = [&](CQuorInterface& oIf) {
        CZentrel*             poMaster = oIf.m_oVelEcatDesc.poMaster;
        const EC_T_ACTUALVAL& r        = poMaster->m_pDistributedClks->m_oDcmActualValues;
        if (r.dwBeginUpdateCnt != r.dwEndUpdateCnt) {
            nUnequal++;
        }
        if (r.dwEndUpdateCnt == dwLastEnd) {
            return;
        }
        const EC_T_UINT64 qwBus = ((EC_T_UINT64)r.dwBusTimeHi << 32) | r.dwBusTimeLo;
        if (r.dwEndUpdateCnt < dwLastEnd) {
            nRestarts++;
        } else {
            nUpdates++;
            if (qwBus <= qwLastBus) {
                nBackwards++;
            }
        }
        /* cleared whole, or written whole */
        const EC_T_DWORD dwPeriod = (r.dwEndUpdateCnt == 0) ? 0 : poMaster->m_pInitMasterParms->dwBusCycleTimeUsec * 1000;
        if ((r.dwSyncPeriodLength != dwPeriod) || ((r.dwEndUpdateCnt == 0) != (qwBus == 0))) {
            nBadPeriod++;
        }
        dwLastEnd = r.dwEndUpdateCnt;
        qwLastBus = qwBus;
    };
    ASSERT_TRUE(oBus.Start());
    CEcDistributedClocks& oClocks = *oBus.oRig.pIf->m_oVelEcatDesc.poMaster->m_pDistributedClks;

    EC_T_REGISTER_TSPARMS oParms = {};
    oParms.pfTimeStamp           = StampNone;
    oParms.dwUpdateMultiplier    = 1;
    const unsigned C_nRegistrations = 30;
    unsigned       nOtherRecord     = 0;
    EXPECT_EQ(oBus.oRig.oApi.Run([&] {
                  for (unsigned i = 0; i < C_nRegistrations; i++) {
                      /* the controller in place has a time-stamp function: a fresh one takes the second */
                      EC_T_REGISTER_TSRESULTS oRes  = {};
                      const EC_T_DWORD        dwRes = Ioctl(EC_IOCTL_DCM_REGISTER_TIMESTAMP, &oParms, sizeof(oParms), &oRes, sizeof(oRes));
                      if (dwRes != EC_E_NOERROR) {
                          return dwRes;
                      }
                      nOtherRecord += (oRes.pActualValues != &oClocks.m_oDcmActualValues) ? 1 : 0;
                      NoOsSleep(3 + (EC_T_DWORD)(i % 4));
                  }
                  return (EC_T_DWORD)EC_E_NOERROR;
              }),
              EC_E_NOERROR);
    oBus.oRig.StopJobTask();

    EXPECT_EQ(oClocks.m_eDcmMode, eDcmMode_MasterShiftByApp);
    EXPECT_EQ(nOtherRecord, 0u) << "the application's pointer stays the one record";
    EXPECT_GT(nUpdates.load(), C_nRegistrations) << "the record was written while the controllers were built";
    EXPECT_GE(nRestarts.load(), C_nRegistrations - 1) << "each controller put in place starts the record afresh";
    EXPECT_EQ(nUnequal.load(), 0u) << "between two cycles the counters are equal";
    EXPECT_EQ(nBadPeriod.load(), 0u);
    EXPECT_EQ(nBackwards.load(), 0u) << "one controller's updates go on with the bus";
}
