// Conversions between the stack's status codes and the mailbox protocols'
// error codes: each listed range maps in order and back, unlisted codes take
// the protocol's default, and the one-way cases stay one way.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "EcError.h"
#include "EcText.h"

namespace
{
// Both ends of a protocol range are included, and its codes map to consecutive stack codes from
// dwEcLo on. {0x002, 0x005, 0x9813000D} thus sends 0x004 to 0x9813000F.
struct RangeMap
{
    EC_T_DWORD dwProtoLo;
    EC_T_DWORD dwProtoHi;
    EC_T_DWORD dwEcLo;
};

// Every protocol code of the tables with the stack code it stands for
std::map<EC_T_DWORD, EC_T_DWORD> Expand(std::initializer_list<RangeMap> aRanges)
{
    std::map<EC_T_DWORD, EC_T_DWORD> oMap;
    for (const RangeMap& oRange : aRanges)
    {
        // Because the upper end is included, a range must not end at 0xFFFFFFFF: the counter would
        // wrap to 0 and the loop would not finish.
        for (EC_T_DWORD dwProto = oRange.dwProtoLo; dwProto <= oRange.dwProtoHi; dwProto++)
        {
            oMap[dwProto] = oRange.dwEcLo + (dwProto - oRange.dwProtoLo);
        }
    }
    return oMap;
}

// The last range ends at 0x98110161, right before the stack code of 0x001. Protocol order and
// stack order differ, so a single offset cannot describe the conversion.
const std::map<EC_T_DWORD, EC_T_DWORD> s_oAds = Expand({
    {0x000, 0x000, 0x00000000}, {0x001, 0x001, 0x98110162}, {0x002, 0x005, 0x9813000D}, {0x006, 0x008, 0x98110163},
    {0x009, 0x00C, 0x98130011}, {0x00D, 0x00F, 0x98110166}, {0x010, 0x011, 0x98130015}, {0x012, 0x013, 0x98110169},
    {0x014, 0x017, 0x98130017}, {0x018, 0x019, 0x9811016B}, {0x01A, 0x01C, 0x9813001B}, {0x500, 0x500, 0x9813001E},
    {0x502, 0x502, 0x9813001F}, {0x700, 0x723, 0x9811013E},
});

const std::map<EC_T_DWORD, EC_T_DWORD> s_oFoe = Expand({
    {0x8001, 0x800D, 0x98110061}, {0x800F, 0x800F, 0x9811006F}, {0x8010, 0x8012, 0x98130001},
});

const std::map<EC_T_DWORD, EC_T_DWORD> s_oSoe = Expand({
    {0x0009, 0x0009, 0x98110078}, {0x1009, 0x1009, 0x9811007A}, {0x2001, 0x2005, 0x9811007B},
    {0x3002, 0x3005, 0x98110080}, {0x4001, 0x4005, 0x98110084}, {0x5001, 0x5005, 0x98110089},
    {0x6001, 0x6005, 0x9811008E}, {0x7001, 0x700C, 0x98110093}, {0x7010, 0x7010, 0x9811009F},
    {0x7011, 0x7013, 0x98110100}, {0x7014, 0x7014, 0x98110107}, {0x8001, 0x8002, 0x98110108},
    {0x8004, 0x8004, 0x9811010A}, {0x800A, 0x800C, 0x9811010B},
});

const std::map<EC_T_DWORD, EC_T_DWORD> s_oCoe = Expand({
    {0x05030000, 0x05030000, 0x98110040}, {0x05040000, 0x05040005, 0x98110041}, {0x06010000, 0x06010002, 0x98110047},
    {0x06010003, 0x06010006, 0x98130004}, {0x06020000, 0x06020000, 0x9811004A}, {0x06040041, 0x06040043, 0x9811004B},
    {0x06040047, 0x06040047, 0x9811004E}, {0x06060000, 0x06060000, 0x9811004F}, {0x06070010, 0x06070010, 0x98110050},
    {0x06070012, 0x06070013, 0x98110051}, {0x06090011, 0x06090011, 0x98110053}, {0x06090030, 0x06090032, 0x98110054},
    {0x06090033, 0x06090033, 0x9811005E}, {0x06090036, 0x06090036, 0x98110057}, {0x08000000, 0x08000000, 0x98110058},
    {0x08000020, 0x08000023, 0x98110059},
});

// Stack codes that stand for a protocol code, by stack code
std::map<EC_T_DWORD, EC_T_DWORD> Inverse(const std::map<EC_T_DWORD, EC_T_DWORD>& oMap)
{
    // Works only while no two protocol codes of a table share a stack code; otherwise the higher
    // protocol code would silently win. A new row has to keep that.
    std::map<EC_T_DWORD, EC_T_DWORD> oInverse;
    for (const auto& oEntry : oMap)
    {
        oInverse[oEntry.second] = oEntry.first;
    }
    return oInverse;
}

// Stack codes the reverse conversions are swept over: all error ranges
template <typename F>
void ForEachStackCode(F fnCheck)
{
    // Sweeping whole blocks also meets the codes belonging to the other protocols, which must fall
    // back to the default of the one under test. 0 and 0xFFFFFFFF are added as values outside the
    // blocks.
    for (EC_T_DWORD dwCode = 0x98110000; dwCode <= 0x981101FF; dwCode++)
    {
        fnCheck(dwCode);
    }
    for (EC_T_DWORD dwCode = 0x981201C0; dwCode <= 0x981201CC; dwCode++)
    {
        fnCheck(dwCode);
    }
    for (EC_T_DWORD dwCode = 0x98130000; dwCode <= 0x981300FF; dwCode++)
    {
        fnCheck(dwCode);
    }
    fnCheck(0);
    fnCheck(0xFFFFFFFF);
}

bool IsUnknown(const EC_T_CHAR* szText)
{
    return std::string(szText) == "Unknown Text";
}
} // namespace

TEST(EcConvert, AdsCodesMapInOrderAndBack)
{
    for (EC_T_DWORD dwAds = 0; dwAds <= 0x800; dwAds++)
    {
        auto it = s_oAds.find(dwAds);
        // The default is also the proper code of 0x700. An unlisted code such as 0x501 therefore
        // comes back as 0x700, not as itself.
        EC_T_DWORD dwExpected = (it != s_oAds.end()) ? it->second : 0x9811013E;
        EXPECT_EQ(EcConvertAdsErrorToEcError(dwAds), dwExpected) << std::hex << dwAds;
    }
    EXPECT_EQ(EcConvertAdsErrorToEcError(0x501), 0x9811013Eu);
    EXPECT_EQ(EcConvertAdsErrorToEcError(0xFFFFFFFF), 0x9811013Eu);

    const auto oBack = Inverse(s_oAds);
    ForEachStackCode([&](EC_T_DWORD dwCode) {
        auto it = oBack.find(dwCode);
        // The fallback 1 is at the same time the listed partner of 0x98110162. 0x9811016D below is
        // the first code past the block that ends at 0x9811016C.
        EC_T_DWORD dwExpected = (it != oBack.end()) ? it->second : 1;
        EXPECT_EQ(EcConvertEcErrorToAdsError(dwCode), dwExpected) << std::hex << dwCode;
    });
    EXPECT_EQ(EcConvertEcErrorToAdsError(0x9811016D), 1u);
    EXPECT_EQ(EcConvertEcErrorToAdsError(0x9811013E), 0x700u);
}

TEST(EcConvert, FoeCodesMapInOrderAndVendorSpecificIsOneWay)
{
    for (EC_T_DWORD dwFoe = 0x7FF0; dwFoe <= 0x8020; dwFoe++)
    {
        auto it = s_oFoe.find(dwFoe);
        EC_T_DWORD dwExpected = (it != s_oFoe.end()) ? it->second : 0x98110060;
        EXPECT_EQ(EcConvertFoeErrorToEcError(dwFoe), dwExpected) << std::hex << dwFoe;
    }
    // 0x800E is a hole between two listed ranges. It has to take the default and not 0x9811006E,
    // which plain counting from 0x8001 would give.
    EXPECT_EQ(EcConvertFoeErrorToEcError(0x800E), 0x98110060u);
    // 0x8000 is not in the table: it reaches 0x98110060 as an unlisted code, and the way back
    // yields it as the default.
    EXPECT_EQ(EcConvertEcErrorToFoeError(0x98110060), 0x8000u);

    const auto oBack = Inverse(s_oFoe);
    ForEachStackCode([&](EC_T_DWORD dwCode) {
        auto it = oBack.find(dwCode);
        EC_T_DWORD dwExpected = (it != oBack.end()) ? it->second : 0x8000;
        EXPECT_EQ(EcConvertEcErrorToFoeError(dwCode), dwExpected) << std::hex << dwCode;
    });
}

TEST(EcConvert, SoeCodesMapInOrderAndBack)
{
    // The sweep ends one past the 16-bit range, so a conversion that cut its argument to a word
    // would be noticed only if 0 were listed; the listed codes are all met on the way.
    for (EC_T_DWORD dwSoe = 0; dwSoe <= 0x10000; dwSoe++)
    {
        auto it = s_oSoe.find(dwSoe);
        EC_T_DWORD dwExpected = (it != s_oSoe.end()) ? it->second : 0x98110079;
        EXPECT_EQ(EcConvertSoeErrorToEcError(dwSoe), dwExpected) << std::hex << dwSoe;
    }
    EXPECT_EQ(EcConvertSoeErrorToEcError(0x1001), 0x98110079u);
    EXPECT_EQ(EcConvertEcErrorToSoeError(0x98110079), 0x1001);
    EXPECT_EQ(EcConvertEcErrorToSoeError(0x98110105), 0x2001);

    auto oBack = Inverse(s_oSoe);
    // Added to the reverse map alone. 0x98110079 is the default for unlisted codes and turns back
    // into 0x1001, while 0x1001 itself is not a listed row.
    oBack[0x98110079] = 0x1001;
    ForEachStackCode([&](EC_T_DWORD dwCode) {
        auto it = oBack.find(dwCode);
        EC_T_WORD wExpected = static_cast<EC_T_WORD>((it != oBack.end()) ? it->second : 0x2001);
        EXPECT_EQ(EcConvertEcErrorToSoeError(dwCode), wExpected) << std::hex << dwCode;
    });
    // The reverse covers 0x98110078..0x9811010D; only the codes without an SoE
    // code of their own fall back inside that span
    for (EC_T_DWORD dwCode = 0x98110078; dwCode <= 0x9811010D; dwCode++)
    {
        // The stack codes jump from 0x9811009F to 0x98110100 and again from 0x98110102 to
        // 0x98110107. This checks the expected table itself, so a row dropped from it cannot go
        // unnoticed.
        bool bUnmapped = (dwCode >= 0x981100A0 && dwCode <= 0x981100FF) || (dwCode >= 0x98110103 && dwCode <= 0x98110106);
        EXPECT_EQ(oBack.count(dwCode) == 0, bUnmapped) << std::hex << dwCode;
    }
}

TEST(EcConvert, CoeAbortCodesMapInOrderAndBack)
{
    for (const auto& oEntry : s_oCoe)
    {
        EXPECT_EQ(EcConvertCoeErrorToEcError(oEntry.first), oEntry.second) << std::hex << oEntry.first;
    }
    // CoE abort codes are spread too widely for a sweep, so unlisted values close to the listed
    // ranges stand in for it, such as 0x06090034 and 0x06090035 between 0x06090033 and 0x06090036.
    const EC_T_DWORD aUnknown[] = {0, 0x05030001, 0x05040006, 0x06010007, 0x06040044, 0x06040046, 0x06070011,
                                   0x06090034, 0x06090035, 0x08000001, 0x08000024, 0xFFFFFFFF};
    for (EC_T_DWORD dwAbort : aUnknown)
    {
        EXPECT_EQ(EcConvertCoeErrorToEcError(dwAbort), 0x9811005Du) << std::hex << dwAbort;
    }
    EXPECT_EQ(EcConvertCoeErrorToEcError(0x06090033), 0x9811005Eu);

    const auto oBack = Inverse(s_oCoe);
    ForEachStackCode([&](EC_T_DWORD dwCode) {
        auto it = oBack.find(dwCode);
        // 0x08000000 is both the fallback and the listed partner of 0x98110058, so that code and
        // the default 0x9811005D end in the same abort code.
        EC_T_DWORD dwExpected = (it != oBack.end()) ? it->second : 0x08000000;
        EXPECT_EQ(EcConvertEcErrorToCoeError(dwCode), dwExpected) << std::hex << dwCode;
    });
    EXPECT_EQ(EcConvertEcErrorToCoeError(0x9811005D), 0x08000000u);
}

TEST(EcConvert, ConvertedCodesHaveTextsExceptTheAdsOnlyOnes)
{
    for (const auto* pMap : {&s_oFoe, &s_oSoe, &s_oCoe})
    {
        for (const auto& oEntry : *pMap)
        {
            EXPECT_FALSE(IsUnknown(EcErrorText(oEntry.second))) << std::hex << oEntry.second;
        }
    }
    for (const auto& oEntry : s_oAds)
    {
        // The stack codes 0x9813000D to 0x9813001F occur in the ADS table but in none of the other
        // three, and they have no text. The comparison works both ways: giving one of them a text
        // fails here just as losing another's does.
        bool bAdsOnly = oEntry.second >= 0x9813000D && oEntry.second <= 0x9813001F;
        EXPECT_EQ(IsUnknown(EcErrorText(oEntry.second)), bAdsOnly) << std::hex << oEntry.second;
    }
}
