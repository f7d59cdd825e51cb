/*
 * Counted strings with their memory bookings, and the memory logger itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "EcError.h"
#include "EcMemLog.h"
#include "EcString.h"

TEST(EcMemLog, ReleaseNeverGoesBelowZero)
{
    EC_T_MEMORY_LOGGER log = {0, 0};
    EcMemLogAddMem(&log, 100);
    // 100 - 150 must stop at 0. Unsigned arithmetic would wrap to a huge usage, and the next
    // booking could carry that into the maximum.
    EcMemLogSubMem(&log, 150);
    EXPECT_EQ(log.nCurrUsage, 0u);
    EXPECT_EQ(log.nMaxUsage, 100u);

    EcMemLogAddMem(&log, 40);
    EcMemLogAddMem(&log, 70);
    // The peak is 40 + 70 = 110, and a release leaves it untouched while the usage falls to 80.
    EcMemLogSubMem(&log, 30);
    EXPECT_EQ(log.nCurrUsage, 80u);
    EXPECT_EQ(log.nMaxUsage, 110u);

    EcMemLogAddMem(nullptr, 5);
    EcMemLogSubMem(nullptr, 5);
    EcMemLogFree(nullptr);
    // The logger is a local variable, so EcMemLogFree clears the two counters and leaves the
    // memory of the record to its owner.
    EcMemLogFree(&log);
    EXPECT_EQ(log.nCurrUsage, 0u);
    EXPECT_EQ(log.nMaxUsage, 0u);
}

TEST(EcMemLog, ConcurrentBookingsLoseNothing)
{
    EC_T_MEMORY_LOGGER       log = {0, 0};
    constexpr int            kThreads = 4, kRounds = 50000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&log] {
            for (int i = 0; i < kRounds; i++) {
                EcMemLogAddMem(&log, 16);
                EcMemLogSubMem(&log, 16);
            }
            // The pairs above cancel out, so these 3 bytes per thread are all that may remain: 3 *
            // 4 = 12. A lost update would shift that sum.
            EcMemLogAddMem(&log, 3);
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(log.nCurrUsage, 3u * kThreads);
    EXPECT_GE(log.nMaxUsage, 16u);
    // A thread never has more than 16 bytes booked at a time, so 19 per thread is a generous upper
    // limit.
    EXPECT_LE(log.nMaxUsage, (16u + 3u) * kThreads);
}

TEST(EcMemLog, TraceMasks)
{
    // The masks are shared by the whole process. This check relies on the start values, which is
    // why the test puts them back at its end.
    EXPECT_EQ(ecatGetTraceMask(), 0u);
    EXPECT_EQ(ecatGetMemTraceMask(), 0xFFFFFFFFu);
    ecatSetTraceMask(0x12);
    ecatSetMemTraceMask(0x34);
    EXPECT_EQ(ecatGetTraceMask(), 0x12u);
    EXPECT_EQ(ecatGetMemTraceMask(), 0x34u);
    ecatSetTraceMask(0);
    ecatSetMemTraceMask(0xFFFFFFFFu);
}

TEST(EcString, CreateCopiesAndBooksRecordAndData)
{
    EC_T_MEMORY_LOGGER log  = {0, 0};
    EC_T_STRING*       pStr = CreateString("ABCDEF", 3, &log);
    ASSERT_NE(pStr, nullptr);
    // dwLen counts the terminator and GetStringLen does not. Three characters give 4, and the
    // booking is the record plus these 4 bytes.
    EXPECT_EQ(pStr->dwLen, 4u);
    EXPECT_STREQ(GetString(pStr), "ABC");
    EXPECT_EQ(GetStringLen(pStr), 3u);
    EXPECT_EQ(log.nCurrUsage, sizeof(EC_T_STRING) + 4);

    // Releases the text and its booking only. The record came from CreateString and stays booked
    // until it is freed and booked off by hand below.
    DeleteStatString(*pStr, &log);
    EXPECT_EQ(pStr->dwLen, 0u);
    EXPECT_EQ(GetString(pStr), nullptr);
    EXPECT_EQ(GetStringLen(pStr), 0u);
    EXPECT_EQ(log.nCurrUsage, sizeof(EC_T_STRING));
    free(pStr);
    EcMemLogSubMem(&log, sizeof(EC_T_STRING));
    EXPECT_EQ(log.nCurrUsage, 0u);
}

TEST(EcString, ShortSourceIsZeroFilled)
{
    EC_T_STRING str;
    ASSERT_EQ(InitString(str, "AB", 5, nullptr), EC_E_NOERROR);
    EXPECT_EQ(str.dwLen, 6u);
    // Five characters and the terminator make 6 bytes; 'A' and 'B' fill two, and bytes 2 to 5 must
    // all be 0.
    for (int i = 2; i < 6; i++) {
        EXPECT_EQ(str.pData[i], '\0');
    }
    DeleteStatString(str, nullptr);
}

TEST(EcString, LengthThatWouldWrapFailsAndLeavesTheStringEmpty)
{
    EC_T_MEMORY_LOGGER log = {0, 0};
    // Starts with length 7, so the check for 0 shows that the failing call really resets the
    // record. 0xFFFFFFFF + 1 for the terminator would wrap to 0 in 32 bits.
    EC_T_STRING        str = {7, nullptr};
    EXPECT_EQ(InitString(str, "x", 0xFFFFFFFFu, &log), EC_E_NOMEMORY);
    EXPECT_EQ(str.dwLen, 0u);
    EXPECT_EQ(str.pData, nullptr);
    EXPECT_EQ(CreateString("x", 0xFFFFFFFFu, &log), nullptr);
    EXPECT_EQ(log.nCurrUsage, 0u) << "nothing stays booked";
}

TEST(EcString, IsEqualString)
{
    EC_T_STRING abc;
    ASSERT_EQ(InitString(abc, "ABC", 3, nullptr), EC_E_NOERROR);
    EC_T_STRING empty;
    CreateUninitializedString(empty);

    // Length and content both have to match: "AB" with 2 is no prefix hit, and "AB" with 3 fails
    // at the third character. A null record equals only a null text, while an uninitialised string
    // does not equal "" of length 0.
    struct
    {
        const EC_T_STRING* pStr;
        const char*        szComp;
        EC_T_DWORD         dwLen;
        bool               bEqual;
    } const cases[] = {
        {&abc, "ABC", 3, true},    {&abc, "ABCD", 4, false}, {&abc, "AB", 2, false},  {&abc, "ABD", 3, false},
        {&abc, nullptr, 3, false}, {&empty, "", 0, false},   {nullptr, nullptr, 0, true}, {nullptr, "A", 1, false},
        {&abc, "AB", 3, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsEqualString(c.pStr, c.szComp, c.dwLen) != EC_FALSE, c.bEqual)
            << (c.szComp ? c.szComp : "NULL") << " len " << c.dwLen;
    }
    EXPECT_EQ(GetString(nullptr), nullptr);
    EXPECT_EQ(GetStringLen(nullptr), 0u);
    DeleteStatString(abc, nullptr);
}

TEST(EcString, BoundedLengthStopsAtTheTerminatorOrTheBound)
{
    // Without a terminator only the bound ends the search, so 4 characters must give 4 without a
    // read beyond the array.
    const char acNoTerminator[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(4u, EcStrLenBounded(acNoTerminator, sizeof(acNoTerminator)));
    EXPECT_EQ(2u, EcStrLenBounded(acNoTerminator, 2));
    EXPECT_EQ(3u, EcStrLenBounded("abc", 10));
    EXPECT_EQ(0u, EcStrLenBounded("", 10));
    EXPECT_EQ(0u, EcStrLenBounded("abc", 0));
}
