/*
 * Bounded formatter: conversions, widths, cuts at the buffer end and the
 * guarantee that nothing is written at or past nMaxSize.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EcPrintf.h"

namespace {

// No expected output contains this value and it is not 0, so an overwritten byte and a terminator
// set by the formatter both stand out.
constexpr EC_T_CHAR kGuard   = (EC_T_CHAR)0xA5;
// Has to stay above the largest nMaxSize in use, 200, or no guard bytes would be left to check.
constexpr int       kBufSize = 256;

using FormatCall = std::function<EC_T_INT(EC_T_CHAR* szDest, EC_T_INT nMaxSize)>;

struct FormatCase
{
    const char* szName;
    // Takes buffer and size as parameters, so the same conversion can be repeated with every size
    // from 0 upwards.
    FormatCall  call;
    const char* szExpected; /* full output with ample room */
};

// %S keeps the low byte of each word: 0x141 gives 0x41 'A' and 0x2043 gives 0x43 'C', hence "ABC".
// The word 0 ends the string.
const EC_T_WORD C_awWide[] = {0x141, 'B', 0x2043, 0};

// Both table-driven tests walk this list, so a new entry is checked with ample room and at every
// cut. szExpected is measured with strlen and must not contain a zero byte.
const std::vector<FormatCase>& Cases()
{
    // Some entries fix behaviour that differs from the C library: an unknown conversion such as %f
    // prints one blank and consumes no argument, so the %d after it still reads 5; a percent sign
    // before a blank is copied as it stands; a format that ends inside a conversion prints nothing
    // for it.
    static const std::vector<FormatCase> s_cases = {
        {"plain", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "line\nfeed"); }, "line\nfeed"},
        {"string", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%s", "ABCDEFGHIJ"); }, "ABCDEFGHIJ"},
        {"zero fill negative", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%05d", -42); }, "-0042"},
        {"blank fill negative", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%5d", -42); }, "  -42"},
        {"width below length", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%2d", -42); }, "-42"},
        {"width one", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%1d", 123); }, "123"},
        {"upper hex fill", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%04X", 0xAB); }, "00AB"},
        {"lower hex", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%x", 0xDEADBEEFu); }, "deadbeef"},
        {"long modifier", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%lu", 7u); }, "7"},
        {"unsigned max", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%u", 0xFFFFFFFFu); }, "4294967295"},
        {"int min", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%d", INT_MIN); }, "-2147483648"},
        {"unknown takes no argument", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%f|%d", 5); }, " |5"},
        {"percent blank", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "100% sure"); }, "100% sure"},
        {"percent percent", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%%%d", 1); }, "%1"},
        {"char", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "<%c>", 'Z'); }, "<Z>"},
        {"wide string low bytes", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%S", C_awWide); }, "ABC"},
        {"padded string", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "[%6s]", "ab"); }, "[    ab]"},
        {"two digit width", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%12u", 9u); }, "           9"},
        {"lone percent at end", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "abc%"); }, "abc"},
        {"format ends after width", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "abc%05"); }, "abc"},
        {"format ends after l", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "abc%l"); }, "abc"},
        {"null string", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%s|", (const char*)nullptr); }, "(null)|"},
        {"null wide string", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%S", (const EC_T_WORD*)nullptr); }, "(null)"},
        {"mixed", [](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "Slave %d (0x%04x): %s", 3, 0x3E9, "OP"); },
         "Slave 3 (0x03e9): OP"},
    };
    return s_cases;
}

/* Formats into a guarded buffer; fails when a byte at or past nMaxSize changed. */
std::string FormatGuarded(const FormatCall& call, EC_T_INT nMaxSize, EC_T_INT* pnRet)
{
    std::vector<EC_T_CHAR> buf(kBufSize, kGuard);
    *pnRet = call(buf.data(), nMaxSize);
    // Starts at nMaxSize itself, the first byte the formatter must leave alone. With size 0 that
    // is the whole buffer.
    for (int i = nMaxSize; i < kBufSize; i++) {
        EXPECT_EQ(buf[i], kGuard) << "byte " << i << " written with nMaxSize " << nMaxSize;
    }
    // Size 0 leaves no room even for the terminator, so there is no string to read back.
    if (nMaxSize == 0) {
        return std::string();
    }
    // The buffer was filled with a value other than 0, so a zero byte found within nMaxSize can
    // only come from the formatter.
    const void* pEnd = memchr(buf.data(), '\0', nMaxSize);
    EXPECT_NE(pEnd, nullptr) << "no terminator within nMaxSize " << nMaxSize;
    return std::string(buf.data());
}

} // namespace

TEST(EcPrintf, ConversionsWithAmpleRoom)
{
    for (const FormatCase& c : Cases()) {
        EC_T_INT    nRet = -1;
        std::string out  = FormatGuarded(c.call, 200, &nRet);
        EXPECT_EQ(out, c.szExpected) << c.szName;
        // The return value is the text length without the terminator.
        EXPECT_EQ(nRet, (EC_T_INT)strlen(c.szExpected)) << c.szName;
    }
}

TEST(EcPrintf, EverySizeCutsThePrefixAndNeverWritesPastTheEnd)
{
    for (const FormatCase& c : Cases()) {
        const std::string full(c.szExpected);
        // full.size() + 1 is the first size that holds text and terminator. One size more shows
        // that spare room changes nothing.
        for (EC_T_INT nMaxSize = 0; nMaxSize <= (EC_T_INT)full.size() + 2; nMaxSize++) {
            EC_T_INT    nRet = -1;
            std::string out  = FormatGuarded(c.call, nMaxSize, &nRet);
            SCOPED_TRACE(std::string(c.szName) + " size " + std::to_string(nMaxSize));
            // Size 0 needs its own branch: (size_t)0 - 1 wraps to the largest value, and the
            // minimum below would then ask for the full length.
            if (nMaxSize == 0) {
                EXPECT_EQ(nRet, 0);
                continue;
            }
            /* a padded field is clipped to the room, so only its length is fixed */
            EXPECT_EQ(nRet, (EC_T_INT)out.size());
            // The result counts the characters really stored, unlike C99 snprintf, which reports
            // the length the full text would have had. Ten characters into 8 bytes give 7, not 10.
            EXPECT_EQ(out.size(), std::min(full.size(), (size_t)nMaxSize - 1));
        }
    }
}

TEST(EcPrintf, PlainStringCutAtEightBytes)
{
    EC_T_INT    nRet = 0;
    std::string out  = FormatGuarded([](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%s", "ABCDEFGHIJ"); },
                                     8, &nRet);
    EXPECT_EQ(out, "ABCDEFG");
    EXPECT_EQ(nRet, 7);
}

TEST(EcPrintf, WidthIsClippedToTheRoomLeft)
{
    EC_T_INT    nRet = 0;
    // Six bytes leave five characters, so the width of 20 shrinks to 5 and the digit survives
    // behind four blanks. Cutting the fully padded field instead would leave blanks only.
    std::string out  = FormatGuarded([](EC_T_CHAR* d, EC_T_INT n) { return EcSnprintf(d, n, "%20d", 5); }, 6, &nRet);
    EXPECT_EQ(out, "    5");
    EXPECT_EQ(nRet, 5);
}

TEST(EcPrintf, NullDestinationOrNegativeSizeWritesNothing)
{
    EXPECT_EQ(EcSnprintf(nullptr, 10, "abc"), 0);
    // A single guarded byte is enough here: with a negative size not even a terminator may be
    // stored.
    EC_T_CHAR c = kGuard;
    EXPECT_EQ(EcSnprintf(&c, -1, "abc"), 0);
    EXPECT_EQ(c, kGuard);
}

// EcSprintVal keeps the leading digits when room is short: 12345 with size 3 becomes "123". A base
// it does not support, 7 here, falls back to decimal, so 255 stays "255" instead of becoming 513.
TEST(EcPrintf, SprintValDropsTrailingDigitsWhenShort)
{
    struct
    {
        EC_T_DWORD  dwVal;
        EC_T_INT    nBase;
        EC_T_BOOL   bUpper;
        // Counts digits only. As no terminator is stored, all nMaxSize characters can be used, one
        // more than EcSnprintf could fill.
        EC_T_INT    nMaxSize;
        const char* szExpected;
    } const cases[] = {
        {12345, 10, EC_FALSE, 10, "12345"}, {12345, 10, EC_FALSE, 3, "123"}, {0, 10, EC_FALSE, 5, "0"},
        {0xBEEF, 16, EC_TRUE, 8, "BEEF"},   {0xBEEF, 16, EC_FALSE, 2, "be"}, {255, 7, EC_FALSE, 8, "255"},
        {99, 10, EC_FALSE, 0, ""},
    };
    for (const auto& c : cases) {
        EC_T_CHAR buf[16];
        memset(buf, kGuard, sizeof(buf));
        EC_T_INT n = EcSprintVal(buf, c.nMaxSize, c.dwVal, c.nBase, c.bUpper);
        // The string is built from the returned count, since the buffer holds no zero byte to stop
        // at.
        EXPECT_EQ(std::string(buf, n), c.szExpected);
        EXPECT_EQ(buf[n], kGuard) << "no terminator is written";
    }
}
