/*
 * The buffered logger in manual time: writers fill the rings, the log task
 * drains them 20 lines per ring and millisecond, a full ring refuses the
 * message with "no memory", repetitions are counted, and shut-down prints
 * what is left.
 */
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "EcError.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "QuorLogging.h"

#include <ti/sysbios/knl/Task.h>

namespace {

/* The console lines as the logger hands them over, and each insert. */
class CCapturingLogging : public CQuorLogging
{
public:
    // The overrides below don't call the base class, so these lines stay out of the captured UART
    // output; what HostUartTake() returns with this logger is its own notices and direct prints.
    std::vector<std::string> m_oLines;
    // Atomic because OnLogMsg() can run in several writer tasks. It counts accepted inserts per
    // ring: an error at level 4 counts twice, for "Err" and "Log", and a refused message does not
    // count.
    std::atomic<unsigned>    m_nInserts{0};

protected:
    EC_T_VOID OnLogMsg(const EC_T_CHAR*) override { m_nInserts++; }
    EC_T_VOID PrintConsole(const EC_T_CHAR* szMsg) override { m_oLines.emplace_back(szMsg); }
};

// Slot counts handed to InitLogging(). One slot of a ring stays free, so 1000 slots hold 999
// messages and 3 slots hold two.
struct RingSizes
{
    EC_T_DWORD dwLog = 1000;
    EC_T_DWORD dwErr = 500;
    EC_T_DWORD dwDcm = 1000;
};

// Runs a logger in manual time: the log task drains the rings when a test advances the clock, so
// messages logged between two advances stay queued together. Tests that need other ring sizes or a
// plain CQuorLogging make a local logger and leave m_oLog unstarted.
class QuorLoggingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HostUartCapture(true);
        // Installed again for each test, because DeinitLogging() leaves pfLogMsg null. Until a
        // logger starts, messages for master 0 go straight to the console at any level.
        G_aLogParms[0] = {0xFFFFFFFF, CQuorLogging::LogMsgOsPrintf, nullptr};
    }
    void TearDown() override
    {
        // Shut-down prints what is left in the rings, so it has to come before the UART capture
        // ends. Tests that call Stop() themselves have cleared the flag.
        if (m_bStarted) {
            m_oLog.DeinitLogging();
        }
        HostUartCapture(false);
    }

    void Start(EC_T_DWORD dwLevel = EC_LOG_LEVEL_INFO, RingSizes oSizes = RingSizes())
    {
        m_oLog.InitLogging(0, dwLevel, 10000, 1, 0, "", 0x4000, oSizes.dwLog, oSizes.dwErr, oSizes.dwDcm);
        m_bStarted = true;
    }
    void Stop()
    {
        m_oLog.DeinitLogging();
        m_bStarted = false;
    }
    // The text goes in as an argument of "%s", so percent signs in it are not taken as formats.
    // The result tells whether the message was accepted.
    EC_T_DWORD Log(EC_T_DWORD dwSeverity, const char* szText)
    {
        return CQuorLogging::LogMsg((struct _EC_T_LOG_CONTEXT*)&m_oLog, dwSeverity, "%s", szText);
    }
    /* the printed lines without their time stamps */
    std::vector<std::string> Texts() const
    {
        // Cuts a fixed number of characters off any longer line, including count lines such as "2
        // identical messages skipped", which have no stamp. Tests that check those read them from
        // m_oLines instead.
        std::vector<std::string> oTexts;
        for (const std::string& oLine : m_oLog.m_oLines) {
            oTexts.push_back(oLine.size() > QUOR_LOG_TIMESTAMP_LEN ? oLine.substr(QUOR_LOG_TIMESTAMP_LEN) : oLine);
        }
        return oTexts;
    }
    static std::string Numbered(unsigned n) { return "message " + std::to_string(n) + "\n"; }

    // Declared before the logger, so it is constructed first and destroyed last: manual time is in
    // force for the logger's whole life.
    HostTimeDriverScope m_oDriver;
    CCapturingLogging   m_oLog;
    bool                m_bStarted = false;
};

TEST_F(QuorLoggingTest, RingsFillDrainAndCountWhatTheyRefuse)
{
    struct Case
    {
        EC_T_DWORD dwSlots;
        unsigned   nWritten;
    };
    /* the built-in "Log" ring holds 999; a small one shows the wrap */
    const Case aCases[] = {{1000, 999}, {1000, 1010}, {10, 9}, {10, 25}};
    // The clock stands still while a batch is written, so nothing drains in between and the number
    // of refusals is exact.
    for (const Case& oCase : aCases) {
        CCapturingLogging oLog;
        RingSizes oSizes;
        oSizes.dwLog = oCase.dwSlots;
        oLog.InitLogging(0, EC_LOG_LEVEL_INFO, 10000, 1, 0, "", 0x4000, oSizes.dwLog, oSizes.dwErr, oSizes.dwDcm);
        std::vector<std::string> oAccepted;
        unsigned nRefused = 0;
        for (unsigned i = 0; i < oCase.nWritten; i++) {
            const EC_T_DWORD dwRes = CQuorLogging::LogMsg((struct _EC_T_LOG_CONTEXT*)&oLog, EC_LOG_LEVEL_INFO,
                                                          "message %d\n", (int)i);
            if (dwRes == EC_E_NOERROR) {
                oAccepted.push_back(Numbered(i));
            } else {
                EXPECT_EQ(EC_E_NOMEMORY, dwRes);
                nRefused++;
            }
        }
        // With 10 slots nine messages fit: of 25 written 16 are refused, of 9 none. With 1000
        // slots, 1010 written give 11 refusals.
        const unsigned nFit = oCase.dwSlots - 1;
        EXPECT_EQ(oCase.nWritten > nFit ? oCase.nWritten - nFit : 0u, nRefused) << oCase.dwSlots;
        // One millisecond gives the log task one pass. It prints 20 lines of the large ring but
        // all 9 of the small one, hence the minimum.
        HostTimeAdvanceMs(1);
        EXPECT_EQ(std::min<size_t>(20, oAccepted.size()), oLog.m_oLines.size()) << "20 lines per pass";
        HostTimeAdvanceMs(60);
        /* drained: the ring takes a full load again, across its wrap */
        for (unsigned i = 0; i < nFit; i++) {
            ASSERT_EQ(EC_E_NOERROR, CQuorLogging::LogMsg((struct _EC_T_LOG_CONTEXT*)&oLog, EC_LOG_LEVEL_INFO,
                                                         "again %d\n", (int)i));
            oAccepted.push_back("again " + std::to_string(i) + "\n");
        }
        // The ring is full again, so this message is refused. It is not added to oAccepted, and
        // the comparison below would fail if it were printed.
        EXPECT_EQ(EC_E_NOMEMORY, CQuorLogging::LogMsg((struct _EC_T_LOG_CONTEXT*)&oLog, EC_LOG_LEVEL_INFO, "lost\n"));
        HostTimeAdvanceMs(60);
        std::vector<std::string> oPrinted;
        for (const std::string& oLine : oLog.m_oLines) {
            // Each line here has a stamp: all messages differ, so no count line, which would lack
            // one, can appear.
            oPrinted.push_back(oLine.substr(QUOR_LOG_TIMESTAMP_LEN));
        }
        EXPECT_EQ(oAccepted, oPrinted) << oCase.dwSlots << " slots, " << oCase.nWritten << " written";
        // Needed before oLog goes out of scope: InitLogging() put its address into G_aLogParms[0],
        // and shut-down takes the logger out as the sink.
        oLog.DeinitLogging();
    }
}

TEST_F(QuorLoggingTest, ConsoleLinesCarryTheirTimeStampAndOneLineFeed)
{
    Start();
    // The clock is set after the start and before the messages. Stamps are taken when a message is
    // logged, so all three show 12345 although they are printed during the next advance.
    HostTimeSetTicks(12345);
    Log(EC_LOG_LEVEL_INFO, "no line feed");
    Log(EC_LOG_LEVEL_INFO, "one line feed\n");
    // Of the 600 characters 497 are printed: 12 for the stamp, 497 of text and one line feed make
    // the 510 of the whole line.
    Log(EC_LOG_LEVEL_INFO, std::string(600, 'x').c_str());
    HostTimeAdvanceMs(1);
    ASSERT_EQ(3u, m_oLog.m_oLines.size());
    EXPECT_EQ("0000012345: no line feed\n", m_oLog.m_oLines[0]);
    EXPECT_EQ("0000012345: one line feed\n", m_oLog.m_oLines[1]);
    /* a long text is cut by the slot, the line at 510 characters */
    EXPECT_EQ(std::string("0000012345: ") + std::string(510 - 13, 'x') + "\n", m_oLog.m_oLines[2]);
}

TEST_F(QuorLoggingTest, TimeStampsStayUnsignedPastTwoToTheThirtyOneMilliseconds)
{
    Start();
    // Above 2147483648, the first value a signed 32-bit number cannot hold; printed as signed,
    // this stamp would read -1294967296.
    HostTimeSetTicks(3000000000u);
    Log(EC_LOG_LEVEL_INFO, "late\n");
    HostTimeAdvanceMs(1);
    ASSERT_EQ(1u, m_oLog.m_oLines.size());
    EXPECT_EQ("3000000000: late\n", m_oLog.m_oLines[0]);
}

TEST_F(QuorLoggingTest, TheRealConsoleGetsTheLinesWithCarriageReturns)
{
    // A plain CQuorLogging, because the capturing class replaces PrintConsole() and would keep the
    // line from the UART. The logger adds the missing line feed, and the carriage return follows
    // it.
    CQuorLogging oLog;
    oLog.InitLogging(0, EC_LOG_LEVEL_INFO, 10000, 1, 0, "", 0x4000, 1000, 500, 1000);
    HostTimeSetTicks(7);
    // Discards whatever the start printed, so the comparison at the end covers just the message
    // and the shut-down.
    HostUartTake();
    EXPECT_EQ(EC_E_NOERROR, CQuorLogging::LogMsg((struct _EC_T_LOG_CONTEXT*)&oLog, EC_LOG_LEVEL_INFO, "%s %d", "x", 7));
    HostTimeAdvanceMs(1);
    oLog.DeinitLogging();
    EXPECT_EQ("0000000007: x 7\n\r", HostUartTake());
}

TEST_F(QuorLoggingTest, RepeatedLinesAreCountedNotPrinted)
{
    Start();
    // A count is printed when a different message ends the run: "other" releases the count of 2
    // for "same", and the last "same" releases the count of 1 for "other".
    for (const char* szText : {"same\n", "same\n", "same\n", "other\n", "other\n", "same\n"}) {
        Log(EC_LOG_LEVEL_INFO, szText);
    }
    HostTimeAdvanceMs(1);
    const std::vector<std::string> oExpected = {"same\n", "2 identical messages skipped\n", "other\n",
                                                "1 identical messages skipped\n", "same\n"};
    std::vector<std::string> oTexts = Texts();
    oTexts[1] = m_oLog.m_oLines[1]; /* the count line has no time stamp */
    oTexts[3] = m_oLog.m_oLines[3];
    EXPECT_EQ(oExpected, oTexts);
}

/* Two messages that take turns every cycle (a lost frame and the overload it causes) fold like one repeated
 * message once the turns have shown (A B A); a return to an earlier message alone is printed, and a repeated
 * message with another one between its runs folds the same way. */
TEST_F(QuorLoggingTest, TwoMessagesTakingTurnsFoldLikeARepeat)
{
    const std::string A = "missing\n", B = "overload\n", C = "other\n", D = "every 5 s\n";
    struct Case
    {
        const char*              szWhat;
        std::vector<std::string> aIn;
        std::vector<std::string> aOut; /* without time stamps */
    };
    // The count is of single lines, not of pairs. In the first case A B A are printed, the next
    // five messages B A B A B are folded, and C ends the turns. In the last case A D A shows the
    // turns, and the six messages A D A A D A after it are folded although A also repeats within
    // them.
    const Case aCases[] = {
        {"a pair taking turns", {A, B, A, B, A, B, A, B, C}, {A, B, A, "5 repeats of the last two lines skipped\n", C}},
        {"a return to an earlier message", {A, B, A, C, A}, {A, B, A, C, A}},
        {"turns broken by a third message", {A, B, A, B, C, B, C, A},
         {A, B, A, "1 repeats of the last two lines skipped\n", C, B, C, A}},
        {"a repeat with another message between its runs", {A, A, A, D, A, A, D, A, A, D, A, C},
         {A, "2 identical messages skipped\n", D, A, "6 repeats of the last two lines skipped\n", C}},
    };
    for (const Case& c : aCases) {
        CCapturingLogging oLog;
        oLog.InitLogging(0, EC_LOG_LEVEL_INFO, 10000, 1, 0, "", 0x4000, 1000, 500, 1000);
        for (const std::string& oText : c.aIn) {
            CQuorLogging::LogMsg((struct _EC_T_LOG_CONTEXT*)&oLog, EC_LOG_LEVEL_INFO, "%s", oText.c_str());
        }
        HostTimeAdvanceMs(1);
        oLog.DeinitLogging();
        std::vector<std::string> oTexts;
        // A stamp is ten digits and ": ", so its first ": " is at index 10, two before the stamp's
        // end. Count lines contain no ": ", find() gives npos, and they are kept whole.
        for (const std::string& oLine : oLog.m_oLines) {
            /* a count line has no time stamp */
            oTexts.push_back(oLine.find(": ") == QUOR_LOG_TIMESTAMP_LEN - 2 ? oLine.substr(QUOR_LOG_TIMESTAMP_LEN)
                                                                           : oLine);
        }
        EXPECT_EQ(c.aOut, oTexts) << c.szWhat;
    }
}

/* Turns that stop on the older of the two messages leave the console's last line on the other one: the older
 * one is printed, with its own time stamp, once it has stood for a second, and the turns that follow fold on. */
TEST_F(QuorLoggingTest, TurnsThatStopOnTheOlderMessagePrintItOnceItHasStood)
{
    Start();
    HostTimeSetTicks(100);
    for (const char* szText : {"lost\n", "back\n", "lost\n", "back\n"}) {
        Log(EC_LOG_LEVEL_INFO, szText);
    }
    // Three lines are printed and the fourth message, "back", is folded. At 999 ms it has not yet
    // stood for a second, so the console still ends with "lost".
    HostTimeAdvanceMs(999);
    EXPECT_EQ((std::vector<std::string>{"lost\n", "back\n", "lost\n"}), Texts());
    // Now 1001 ms have passed. The count comes out first, then "back" with stamp 100, the time it
    // was logged and not the time it is printed.
    HostTimeAdvanceMs(2);
    ASSERT_EQ(5u, m_oLog.m_oLines.size());
    EXPECT_EQ("1 repeats of the last two lines skipped\n", m_oLog.m_oLines[3]);
    EXPECT_EQ("0000000100: back\n", m_oLog.m_oLines[4]);
    // Both are folded, and the turns stop on "back", which is also the last line on the console.
    // Nothing is outstanding, so even 2000 ms print no more.
    for (const char* szText : {"lost\n", "back\n"}) {
        Log(EC_LOG_LEVEL_INFO, szText);
    }
    HostTimeAdvanceMs(2000);
    EXPECT_EQ(5u, m_oLog.m_oLines.size()) << "the turns fold on while the last line printed is the latest message";
    // A third message ends the turns: the count of the two folded lines and the message itself
    // bring the total from 5 to 7.
    Log(EC_LOG_LEVEL_INFO, "other\n");
    HostTimeAdvanceMs(1);
    ASSERT_EQ(7u, m_oLog.m_oLines.size());
    EXPECT_EQ("2 repeats of the last two lines skipped\n", m_oLog.m_oLines[5]);
}

TEST_F(QuorLoggingTest, RepetitionsCostNoBudget)
{
    Start();
    // 31 messages against 20 lines per pass: 29 are folded without using up the pass, so "same",
    // the count and "other" all come out within one millisecond.
    for (int i = 0; i < 30; i++) {
        Log(EC_LOG_LEVEL_INFO, "same\n");
    }
    Log(EC_LOG_LEVEL_INFO, "other\n");
    HostTimeAdvanceMs(1);
    ASSERT_EQ(3u, m_oLog.m_oLines.size());
    EXPECT_EQ("29 identical messages skipped\n", m_oLog.m_oLines[1]);
}

TEST_F(QuorLoggingTest, SeverityAndLevelChooseTheRings)
{
    struct Case
    {
        EC_T_DWORD dwLevel;
        EC_T_DWORD dwSeverity;
        unsigned   nInserts; /* "Err" and "Log" */
        unsigned   nPrinted;
    };
    // Severities 1 and 2 go into both rings but are printed once, as the "Err" ring does not print
    // to the console; 3 and 4 go into "Log" alone. A severity above the level is dropped, yet
    // LogMsg() still returns EC_E_NOERROR. Level 0 drops even severity 1.
    const Case aCases[] = {
        {4, 1, 2, 1}, {4, 2, 2, 1}, {4, 3, 1, 1}, {4, 4, 1, 1}, {4, 5, 0, 0}, {6, 5, 1, 1}, {0, 1, 0, 0}, {0, 4, 0, 0},
    };
    for (const Case& oCase : aCases) {
        CCapturingLogging oLog;
        oLog.InitLogging(0, oCase.dwLevel, 10000, 1, 0, "", 0x4000, 1000, 500, 1000);
        EXPECT_EQ(EC_E_NOERROR, CQuorLogging::LogMsg((struct _EC_T_LOG_CONTEXT*)&oLog, oCase.dwSeverity, "text\n"));
        HostTimeAdvanceMs(1);
        EXPECT_EQ(oCase.nInserts, oLog.m_nInserts.load()) << oCase.dwLevel << "/" << oCase.dwSeverity;
        EXPECT_EQ(oCase.nPrinted, oLog.m_oLines.size()) << oCase.dwLevel << "/" << oCase.dwSeverity;
        oLog.DeinitLogging();
    }
}

TEST_F(QuorLoggingTest, TheDcmRingTakesItsOwnLinesAndPrintsNone)
{
    // Three slots hold two lines, so the third is refused until a pass has drained the ring.
    Start(EC_LOG_LEVEL_INFO, RingSizes{1000, 500, 3});
    EXPECT_EQ(EC_E_NOERROR, m_oLog.LogDcm("%d;%d\n", 1, 2));
    EXPECT_EQ(EC_E_NOERROR, m_oLog.LogDcm("%d;%d\n", 3, 4));
    EXPECT_EQ(EC_E_NOMEMORY, m_oLog.LogDcm("%d;%d\n", 5, 6));
    HostTimeAdvanceMs(1);
    EXPECT_EQ(EC_E_NOERROR, m_oLog.LogDcm("%d;%d\n", 5, 6)) << "drained";
    // Four calls but three inserts: the refused one does not reach OnLogMsg().
    EXPECT_EQ(3u, m_oLog.m_nInserts.load());
    EXPECT_TRUE(m_oLog.m_oLines.empty());
}

TEST_F(QuorLoggingTest, ARingThatCannotBeMadeRefusesItsMessages)
{
    HostUartTake();
    /* a ring needs its free slot and one for a message */
    Start(EC_LOG_LEVEL_INFO, RingSizes{1000, 0, 1});
    EXPECT_EQ("CQuorLogging::InitMsgBuffer: cannot get memory for logging buffer 'Err'\n\r"
              "InitLogging: not enough memory for m_pErrorMsgBufferDesc\n\r"
              "CQuorLogging::InitMsgBuffer: cannot get memory for logging buffer 'DCM'\n\r"
              "InitLogging: not enough memory for m_pDcmMsgBufferDesc\n\r",
              HostUartTake());
    // Without its ring LogDcm() has nowhere to put the line and says so. An error message still
    // has the general ring, so the next call succeeds.
    EXPECT_EQ(EC_E_INVALIDSTATE, m_oLog.LogDcm("x\n"));
    EXPECT_EQ(EC_E_NOERROR, Log(EC_LOG_LEVEL_ERROR, "error\n"));
    HostTimeAdvanceMs(1);
    EXPECT_EQ(1u, m_oLog.m_nInserts.load()) << "only into the general ring";
    EXPECT_EQ(std::vector<std::string>{"error\n"}, Texts());
}

TEST_F(QuorLoggingTest, WithoutALoggerMessagesGoStraightToTheConsole)
{
    HostUartTake();
    // A null context means no logger: the text is printed at once, without a stamp and without
    // advancing the clock.
    EXPECT_EQ(EC_E_NOERROR, CQuorLogging::LogMsg(nullptr, EC_LOG_LEVEL_VERBOSE, "now %d\n", 1));
    EXPECT_EQ("now 1\n\r", HostUartTake());
    EXPECT_EQ(EC_E_NOERROR, CQuorLogging::LogMsgOsPrintf(nullptr, 9, "also %s\n", "this"));
    EXPECT_EQ("also this\n\r", HostUartTake());
    // The stub reports success and discards the message.
    EXPECT_EQ(EC_E_NOERROR, CQuorLogging::LogMsgStub(nullptr, 1, "never\n"));
    EXPECT_EQ("", HostUartTake());
}

TEST_F(QuorLoggingTest, InitLoggingMakesTheLoggerTheSinkOfItsMaster)
{
    // The level ends up both in the logger and in master 0's entry of G_aLogParms, along with
    // LogMsg() and the logger as its context.
    Start(5);
    EXPECT_EQ(5u, m_oLog.GetLogLevel());
    EXPECT_EQ(5u, G_aLogParms[0].dwLogLevel);
    EXPECT_EQ(&CQuorLogging::LogMsg, G_aLogParms[0].pfLogMsg);
    EXPECT_EQ((struct _EC_T_LOG_CONTEXT*)&m_oLog, G_aLogParms[0].pLogContext);
    EXPECT_TRUE(m_oLog.SetLogThreadAffinity(0));
    Stop();
    // The entry no longer leads to the stopped logger, and the log task has ended.
    EXPECT_EQ(nullptr, G_aLogParms[0].pfLogMsg);
    EXPECT_EQ(0u, HostTasksAlive());
}

TEST_F(QuorLoggingTest, ShutDownRefusesNewMessagesAndPrintsWhatIsLeft)
{
    Start();
    HostUartTake();
    // More than two passes of 20 lines, and the clock is not advanced, so all 45 are still queued
    // when Stop() prints them. With this many left over, shut-down also puts a notice on the
    // console.
    for (unsigned i = 0; i < 45; i++) {
        Log(EC_LOG_LEVEL_INFO, Numbered(i).c_str());
    }
    Stop();
    ASSERT_EQ(45u, m_oLog.m_oLines.size());
    EXPECT_EQ(Numbered(44), Texts().back());
    EXPECT_EQ("Store unsaved messages in 'Log' message/logging buffer... done!\n\r", HostUartTake());
    // The logger object still exists after shut-down and answers with an invalid state instead of
    // queueing the message.
    EXPECT_EQ(EC_E_INVALIDSTATE, Log(EC_LOG_LEVEL_INFO, "late\n"));
}

TEST_F(QuorLoggingTest, AFewLeftOverLinesNeedNoNotice)
{
    Start();
    HostUartTake();
    // 20 lines, as many as one pass prints, come out at shut-down without the notice that 45 lines
    // cause.
    for (unsigned i = 0; i < 20; i++) {
        Log(EC_LOG_LEVEL_INFO, Numbered(i).c_str());
    }
    Stop();
    EXPECT_EQ(20u, m_oLog.m_oLines.size());
    EXPECT_EQ("", HostUartTake());
}

TEST_F(QuorLoggingTest, NoLogTaskNoHang)
{
    HostUartTake();
    // Has to be set before Start(), since InitLogging() creates the task. Start() still marks the
    // logger as started, so TearDown() shuts down a logger whose log task does not exist, and that
    // must return.
    HostFailNextCreate(HostObject::Task);
    Start();
    EXPECT_EQ("InitLogging: cannot create the log task\n\r", HostUartTake());
    EXPECT_TRUE(m_oLog.SetLogThreadAffinity(0));
}

/* Writer tasks of the job task's priority log 10 lines per millisecond each
 * while the log task drains 20: every line arrives, each writer's in order. */
struct WriterParams
{
    // Not owned. The logger and the parameter records have to outlive the tasks that use them.
    CQuorLogging* pLog;
    int           nId;
};

EC_T_VOID WriterTask(EC_T_VOID* pvParams)
{
    // The result of LogMsg() is not checked here; a refused message would show up in the test as a
    // gap in this writer's numbering.
    const WriterParams* pParams = (const WriterParams*)pvParams;
    for (int i = 0; i < 100; i++) {
        CQuorLogging::LogMsg((struct _EC_T_LOG_CONTEXT*)pParams->pLog, EC_LOG_LEVEL_INFO, "writer %d line %d\n",
                             pParams->nId, i);
        if (i % 10 == 9) {
            Task_sleep(1);
        }
    }
}

TEST_F(QuorLoggingTest, ConcurrentWritersLoseNothingBelowTheRingSize)
{
    // Three writers add 30 lines per millisecond and 20 are drained, so a backlog builds up. All
    // 300 lines together are still fewer than the 999 the ring holds, so none may be refused.
    Start();
    WriterParams aParams[3] = {{&m_oLog, 0}, {&m_oLog, 1}, {&m_oLog, 2}};
    EC_T_VOID* apvTasks[3];
    for (int i = 0; i < 3; i++) {
        apvTasks[i] = EcOsCreateThread("tWriter", WriterTask, 12, 0x4000, &aParams[i]);
        ASSERT_NE(nullptr, apvTasks[i]);
    }
    // The log task stays alive, so a count of 1 means the writers are done. The limit of 20 ms
    // keeps a stuck writer from looping forever.
    for (int nMs = 0; nMs < 20 && HostTasksAlive() > 1; nMs++) {
        HostTimeAdvanceMs(1);
    }
    ASSERT_EQ(1u, HostTasksAlive()) << "the writers have ended";
    // 20 passes of 20 lines cover all 300, whatever is still queued.
    HostTimeAdvanceMs(20);
    std::vector<int> aNext(3, 0);
    for (const std::string& oText : Texts()) {
        int nId = -1;
        int nLine = -1;
        ASSERT_EQ(2, std::sscanf(oText.c_str(), "writer %d line %d", &nId, &nLine)) << oText;
        ASSERT_TRUE(nId >= 0 && nId < 3);
        // aNext holds the line number expected next from each writer. A lost, repeated or swapped
        // line fails here, while the writers may interleave freely.
        EXPECT_EQ(aNext[nId]++, nLine);
    }
    EXPECT_EQ(std::vector<int>(3, 100), aNext);
    for (EC_T_VOID* pvTask : apvTasks) {
        OsDeleteThreadHandle(pvTask);
    }
}

} // namespace

namespace {

/* the in-memory log's entries, one per line */
std::vector<std::string> MemoryLines(const std::vector<EC_T_BYTE>& aArea)
{
    // Reads up to the first zero byte or the end of the area. Text after the last line feed is not
    // returned.
    std::vector<std::string> oLines;
    std::string oLine;
    for (EC_T_BYTE by : aArea) {
        if (by == 0) {
            break;
        }
        oLine += (char)by;
        if (by == '\n') {
            oLines.push_back(oLine);
            oLine.clear();
        }
    }
    return oLines;
}

} // namespace

TEST_F(QuorLoggingTest, TheInMemoryLogFillsUpAndSaysSo)
{
    Start();
    HostTimeSetTicks(42);
    /* an area with a guard behind it: 4000 bytes take entries until 1536 are left */
    std::vector<EC_T_BYTE> aArea(4000 + 64, 0xA5);
    // The logger is told 4000 bytes; the 64 behind them keep 0xA5, so that a write past the end
    // can be seen.
    EXPECT_EQ(EC_E_NOERROR, m_oLog.SetLogMsgBuf(aArea.data(), 4000));
    std::vector<EC_T_BYTE> aErrArea(3000, 0xA5);
    EXPECT_EQ(EC_E_NOERROR, m_oLog.SetLogErrBuf(aErrArea.data(), (EC_T_DWORD)aErrArea.size()));
    EXPECT_EQ(0, aErrArea[0]); /* zeroed when attached */
    // The in-memory log folds repetitions like the console does, but its count line carries a
    // stamp, as the second entry below shows.
    for (const char* szText : {"same\n", "same\n", "same\n", "other\n"}) {
        Log(EC_LOG_LEVEL_INFO, szText);
    }
    Log(EC_LOG_LEVEL_ERROR, "broken\n");
    const std::string oLong(200, 'x');
    for (int i = 0; i < 30; i++) {
        Log(EC_LOG_LEVEL_INFO, (std::to_string(i) + oLong + "\n").c_str());
    }
    // 35 messages need two passes; five are plenty.
    HostTimeAdvanceMs(5);

    const std::vector<std::string> oLines = MemoryLines(aArea);
    ASSERT_GE(oLines.size(), 5u);
    EXPECT_EQ("000042 : same\n", oLines[0]);
    EXPECT_EQ("000042 : 2 identical messages skipped\n", oLines[1]);
    EXPECT_EQ("000042 : other\n", oLines[2]);
    EXPECT_EQ("000042 : broken\n", oLines[3]);
    /* entries stop once fewer than 1536 bytes are left; nothing is written behind the area */
    size_t nUsed = 0;
    // A long entry is 9 characters of stamp, one or two digits, 200 letters and a line feed, 211
    // or 212 bytes. The total can therefore miss 4000 - 1536 = 2464 by up to one entry, which the
    // margin of 220 covers on both sides.
    for (const std::string& oLine : oLines) {
        nUsed += oLine.size();
    }
    EXPECT_GT(nUsed, 4000u - 1536u - 220u);
    EXPECT_LE(nUsed, 4000u - 1536u + 220u);
    EXPECT_LT(oLines.size(), 4u + 30u);
    for (size_t i = 4000; i < aArea.size(); i++) {
        ASSERT_EQ(0xA5, aArea[i]) << i;
    }
    /* the notice is printed once; the console got every line */
    size_t nFull = 0;
    for (const std::string& oText : Texts()) {
        nFull += (oText == "logging buffer Log is full, logging stopped!\n") ? 1 : 0;
    }
    EXPECT_EQ(1u, nFull);
    /* the error ring's own log: only the error */
    EXPECT_EQ(std::vector<std::string>{"000042 : broken\n"}, MemoryLines(aErrArea));

    /* a ring that does not exist takes no area; the directory fits 255 characters */
    CQuorLogging oUnstarted;
    // This logger was not initialised, so it has no DCM ring to attach the area to.
    EXPECT_EQ(EC_E_INVALIDSTATE, oUnstarted.SetLogDcmBuf(aErrArea.data(), 10));
    EXPECT_EQ(EC_E_NOERROR, oUnstarted.SetLogDir(std::string(255, 'd').c_str()));
    EXPECT_EQ(EC_E_NOMEMORY, oUnstarted.SetLogDir(std::string(256, 'd').c_str()));
}

TEST_F(QuorLoggingTest, LogFilesAreNamedAndRolledOverOnTheHost)
{
    // A writable array, because mkdtemp() replaces the X characters in place.
    char szDir[] = "/tmp/quorlogXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(szDir));
    // The switch is static and so shared by all loggers. It is on before InitLogging(), which
    // opens the files, and is turned off again below so that later tests create none.
    CQuorLogging::SetLogFileEnable(EC_TRUE);
    // The file name is appended directly to the directory, so the slash at the end is needed.
    EXPECT_EQ(EC_E_NOERROR, m_oLog.SetLogDir((std::string(szDir) + "/").c_str()));
    // The 3 is the number of entries per file, "run" the start of the file names.
    m_oLog.InitLogging(0, EC_LOG_LEVEL_INFO, 3, 1, 0, "run", 0x4000, 1000, 500, 1000);
    m_bStarted = true;
    HostTimeSetTicks(7);
    for (int i = 0; i < 7; i++) {
        Log(EC_LOG_LEVEL_INFO, Numbered((unsigned)i).c_str());
    }
    Log(EC_LOG_LEVEL_ERROR, "broken\n");
    m_oLog.LogDcm("a;b;c\n");
    // The clock was not advanced, so the entries reach the files during shut-down; reading has to
    // wait for it.
    Stop();
    CQuorLogging::SetLogFileEnable(EC_FALSE);

    // A file that cannot be opened reads as empty text, so a missing file fails its comparison.
    auto Read = [&](const char* szName) {
        std::string oText;
        if (FILE* pFile = std::fopen((std::string(szDir) + "/" + szName).c_str(), "r")) {
            char achBuf[4096];
            oText.assign(achBuf, std::fread(achBuf, 1, sizeof(achBuf), pFile));
            std::fclose(pFile);
        }
        return oText;
    };
    /* three entries per file, the index in hex after the master id */
    EXPECT_EQ("000007 : message 0\n000007 : message 1\n000007 : message 2\n", Read("run0_0.log"));
    // Eight entries go into the general log, split 3, 3 and 2. "broken" is the eighth and also
    // goes into the error ring's file.
    EXPECT_EQ("000007 : message 3\n000007 : message 4\n000007 : message 5\n", Read("run0_1.log"));
    EXPECT_EQ("000007 : message 6\n000007 : broken\n", Read("run0_2.log"));
    EXPECT_EQ("000007 : broken\n", Read("run_err0_0.log"));
    // The DCM entry shows 000000 although the clock stood at 7.
    EXPECT_EQ("000000 : a;b;c\n", Read("run_dcm0_0.csv"));
    for (const char* szName : {"run0_0.log", "run0_1.log", "run0_2.log", "run0_3.log", "run_err0_0.log",
                               "run_dcm0_0.csv"}) {
        std::remove((std::string(szDir) + "/" + szName).c_str());
    }
    // rmdir() succeeds only on an empty directory, so a file with a name not in the list above
    // makes this fail.
    EXPECT_EQ(0, rmdir(szDir)) << "no other file was written";
}

TEST_F(QuorLoggingTest, ALogFileThatCannotBeCreatedIsReportedAndLoggingGoesOn)
{
    /* the switch on but no file can be opened, as on the board without file system */
    CQuorLogging::SetLogFileEnable(EC_TRUE);
    // Accepted although the directory does not exist; the failure appears when InitLogging() tries
    // to create a file.
    ASSERT_EQ(EC_E_NOERROR, m_oLog.SetLogDir("/nonexistent-quorlog-dir/"));
    HostUartTake();
    Start();
    // Can be turned off at once, because the attempt to create the files was made during Start().
    CQuorLogging::SetLogFileEnable(EC_FALSE);
    // With an empty name given to InitLogging() the file names start with "ma".
    EXPECT_NE(std::string::npos,
              HostUartTake().find("ERROR: cannot create EtherCAT log file /nonexistent-quorlog-dir/ma0_0.log\n"));
    Log(EC_LOG_LEVEL_INFO, "still here\n");
    HostTimeAdvanceMs(1);
    EXPECT_EQ(std::vector<std::string>{"still here\n"}, Texts());
}

namespace {

// Plays the OS layer's part: packs its arguments into a va_list, the form the static hook takes.
EC_T_VOID OsDbgMsg(const EC_T_CHAR* szFormat, ...)
{
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    CQuorLogging::OsDbgMsgHookWrapper(szFormat, vaArgs);
    va_end(vaArgs);
}

} // namespace

TEST_F(QuorLoggingTest, OsLayerMessagesGoThroughTheLoggerOfMasterZero)
{
    HostUartTake();
    // No logger has been started yet, so the message is printed directly.
    OsDbgMsg("early %d\n", 1);
    EXPECT_EQ("early 1\n\r", HostUartTake());
    Start(EC_LOG_LEVEL_ERROR);
    OsDbgMsg("os %s\n", "layer"); /* no level test */
    HostTimeAdvanceMs(1);
    EXPECT_EQ(std::vector<std::string>{"os layer\n"}, Texts());
    // With the hook disabled, messages bypass the rings again although the logger is still
    // running: "direct" is on the UART at once, and the logger's line count stays at 1.
    m_oLog.OsDbgMsgHookEnable(EC_FALSE);
    OsDbgMsg("direct\n");
    EXPECT_EQ("direct\n\r", HostUartTake());
    HostTimeAdvanceMs(1);
    EXPECT_EQ(1u, Texts().size());
}
