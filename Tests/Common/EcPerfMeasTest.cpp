/*
 * Performance measurement on the manual-time timestamp counter (1 GHz on the
 * host: 10000 ticks per 10 us): statistics, averages of long sections,
 * index bounds and the display every 2000 ms.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "EcPerfMeas.h"
#include "HostPlatform.h"

namespace {

// CaptureLog makes no use of its context pointer, so the lines land in this global. SetUp empties
// it, otherwise the line counts of one test would include those of the test before.
std::vector<std::string> g_logLines;

// Stores each message as severity, colon and text, so a test can compare both in one string, such
// as "1:PerfMsmt ...". Text beyond 511 characters is cut by vsnprintf; the longest line expected
// here, the ruler of 76 signs and its line feed, is far below that.
EC_T_DWORD CaptureLog(struct _EC_T_LOG_CONTEXT*, EC_T_DWORD dwSeverity, const EC_T_CHAR* szFormat, ...)
{
    char    buf[512];
    va_list va;
    va_start(va, szFormat);
    vsnprintf(buf, sizeof(buf), szFormat, va);
    va_end(va);
    g_logLines.push_back(std::to_string(dwSeverity) + ":" + buf);
    return 0;
}

class EcPerfMeasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_logLines.clear();
        EC_T_LOG_PARMS parms = {};
        parms.dwLogLevel     = EC_LOG_LEVEL_INFO;
        parms.pfLogMsg       = CaptureLog;
        SetLogContextEcPerfMeas(&parms);
        HostTimeAdvanceMs(1); /* a counter value of 0 means "never started" */
        ecatPerfMeasInit(&m_desc, 0, 2, nullptr);
        ASSERT_EQ(m_desc.dwNumMeas, 2u);
        ecatPerfMeasEnable(&m_desc);
    }
    void TearDown() override
    {
        ecatPerfMeasDeinit(&m_desc);
        // A zeroed parameter set replaces CaptureLog, so nothing logged after the test still
        // reaches g_logLines.
        EC_T_LOG_PARMS silent = {};
        SetLogContextEcPerfMeas(&silent);
    }

    // Runs one section of us microseconds of manual time and hands on what ecatPerfMeasEnd
    // returns: the entry of the section, or nullptr for an index outside the set, a disabled set
    // or one already released. Results count in tenths of a microsecond, so 10 us give dwCurr 100.
    EC_T_TSC_TIME* Measure(EC_T_DWORD dwIndex, uint64_t us)
    {
        ecatPerfMeasStart(&m_desc, dwIndex);
        HostTimeAdvanceUs(us);
        return ecatPerfMeasEnd(&m_desc, dwIndex);
    }

    EC_T_TSC_MEAS_DESC m_desc = {};
};

const EC_T_CHAR* const C_aszCaptions[] = {"job", "idle"};

} // namespace

TEST_F(EcPerfMeasTest, TwoSectionsAfterAReset)
{
    Measure(0, 10);
    EC_T_TSC_TIME* pTime = Measure(0, 20);
    ASSERT_EQ(pTime, &m_desc.aTscTime[0]);
    EXPECT_EQ(pTime->dwCurr, 200u);
    EXPECT_EQ(pTime->dwMin, 100u);
    EXPECT_EQ(pTime->dwMax, 200u);
    // dwAvg is a running average scaled by 160 per tenth of a microsecond, in which a new value
    // weighs 1/128. The first section sets it to 100 * 160 = 16000, the second gives (16000 * 127
    // + 200 * 160 + 64) >> 7 = 16125, shown as 10.1 us.
    EXPECT_EQ(pTime->dwAvg, 16125u);

    HostTimeAdvanceMs(2); /* the first display comes 2 ms after set-up */
    ecatPerfMeasShow(&m_desc, EC_PERF_MEAS_ALL, C_aszCaptions);
    ASSERT_EQ(g_logLines.size(), 3u);
    EXPECT_EQ(g_logLines[0], "1:" + std::string(76, '=') + "\n");
    EXPECT_EQ(g_logLines[1], "1:PerfMsmt 'job' (min/avg/max) [usec]:   10.0/  10.1/  20.0\n");
    // A section that was never measured keeps its line, with blanks in place of the numbers.
    EXPECT_EQ(g_logLines[2], "1:PerfMsmt 'idle' (min/avg/max) [usec]:       /      /\n");
}

TEST_F(EcPerfMeasTest, ShowComesAtMostEvery2000Ms)
{
    ecatPerfMeasShow(&m_desc, 1, C_aszCaptions);
    EXPECT_TRUE(g_logLines.empty()) << "not before 2 ms";
    HostTimeAdvanceMs(2);
    ecatPerfMeasShow(&m_desc, 1, C_aszCaptions);
    EXPECT_EQ(g_logLines.size(), 2u);
    // The interval runs from the last display: 1999 ms after it nothing is added, at 2000 ms the
    // ruler and the section line come again, 2 + 2 = 4 lines.
    HostTimeAdvanceMs(1999);
    ecatPerfMeasShow(&m_desc, 1, C_aszCaptions);
    EXPECT_EQ(g_logLines.size(), 2u);
    HostTimeAdvanceMs(1);
    ecatPerfMeasShow(&m_desc, 1, C_aszCaptions);
    EXPECT_EQ(g_logLines.size(), 4u);
}

TEST_F(EcPerfMeasTest, AverageRoundsUpIntoTheNextWholeMicrosecond)
{
    Measure(0, 10);
    // Written straight into the entry, which is why the average may exceed the maximum of 10.0.
    // The tenths round up to ten here and have to carry into the whole part: 11.0, not 10.10.
    m_desc.aTscTime[0].dwAvg = 1600 * 10 + 16 * 96; /* 10.96 us */
    HostTimeAdvanceMs(2);
    ecatPerfMeasShow(&m_desc, 0, C_aszCaptions);
    ASSERT_EQ(g_logLines.size(), 2u);
    EXPECT_EQ(g_logLines[1], "1:PerfMsmt 'job' (min/avg/max) [usec]:   10.0/  11.0/  10.0\n");
}

TEST_F(EcPerfMeasTest, LongSectionsKeepAnExactAverage)
{
    /* 100 ms: dwAvg * 127 needs more than 32 bits */
    Measure(0, 100000);
    EC_T_TSC_TIME* pTime = Measure(0, 100000);
    EXPECT_EQ(pTime->dwCurr, 1000000u);
    EXPECT_EQ(pTime->dwAvg, 160000000u);

    /* 30 s: even the scaled value exceeds 32 bits and saturates */
    pTime = Measure(1, 30000000);
    EXPECT_EQ(pTime->dwCurr, 300000000u);
    // 300000000 * 160 is 48000000000, far above 4294967295. The average has to stop at the limit,
    // as a wrapped value would look like a short section.
    EXPECT_EQ(pTime->dwAvg, 0xFFFFFFFFu);
    pTime = Measure(1, 10);
    EXPECT_EQ(pTime->dwMin, 100u);
    EXPECT_EQ(pTime->dwMax, 300000000u);
    EXPECT_EQ(pTime->dwAvg, (EC_T_DWORD)((0xFFFFFFFFull * 127 + 100 * 160 + 64) >> 7));
}

TEST_F(EcPerfMeasTest, IndexOutsideTheSetIsIgnored)
{
    for (EC_T_DWORD dwIndex : {2u, 1000u, 0xFFFFFFFFu}) {
        ecatPerfMeasStart(&m_desc, dwIndex);
        HostTimeAdvanceUs(5);
        EXPECT_EQ(ecatPerfMeasEnd(&m_desc, dwIndex), nullptr) << dwIndex;
        // EC_PERF_MEAS_ALL addresses the whole set and is no index outside it, so 7 takes its
        // place for the reset.
        ecatPerfMeasReset(&m_desc, dwIndex == EC_PERF_MEAS_ALL ? 7u : dwIndex);
    }
    for (EC_T_DWORD i = 0; i < 2; i++) {
        EXPECT_EQ(m_desc.aTscTime[i].qwStart, 0u);
        EXPECT_TRUE(m_desc.aTscTime[i].bMeasReset);
    }
}

TEST_F(EcPerfMeasTest, DisabledSetMeasuresNothingAndResetsOnDisable)
{
    Measure(0, 10);
    EXPECT_FALSE(m_desc.aTscTime[0].bMeasReset);
    ecatPerfMeasDisable(&m_desc);
    EXPECT_TRUE(m_desc.aTscTime[0].bMeasReset);
    // Disabling marks the statistics for a restart but the start stamp stays readable, so an
    // unchanged qwStart proves that ecatPerfMeasStart did nothing on the disabled set.
    EC_T_UINT64 qwStart = m_desc.aTscTime[0].qwStart;
    EXPECT_EQ(Measure(0, 10), nullptr);
    EXPECT_EQ(m_desc.aTscTime[0].qwStart, qwStart);
    // 3000 ms is beyond the display interval, so the silence comes from the disabled state and not
    // from the waiting time.
    HostTimeAdvanceMs(3000);
    ecatPerfMeasShow(&m_desc, EC_PERF_MEAS_ALL, C_aszCaptions);
    EXPECT_TRUE(g_logLines.empty());

    ecatPerfMeasEnable(&m_desc);
    ecatPerfMeasReset(&m_desc, 0);
    EC_T_TSC_TIME* pTime = Measure(0, 30);
    EXPECT_EQ(pTime->dwMin, 300u) << "statistics restarted";
    EXPECT_EQ(pTime->dwAvg, 300u * 160);

    // TearDown releases the same descriptor again, so ecatPerfMeasDeinit has to accept one that is
    // already empty.
    ecatPerfMeasDeinit(&m_desc);
    EXPECT_EQ(m_desc.aTscTime, nullptr);
    EXPECT_EQ(m_desc.pPrivateData, nullptr);
    EXPECT_EQ(m_desc.dwNumMeas, 0u);
    EXPECT_EQ(Measure(0, 10), nullptr);
}
