/* The folded CRC-32 against a bit-by-bit reference: every length around the
 * 8-byte steps, every start alignment, and data added in pieces. */
#include "EcCrc32.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Works on the reflected polynomial, lowest bit first, and applies no final inversion, so the
// caller supplies the start value and compares the raw register.
EC_T_DWORD ReferenceCrc(EC_T_DWORD dwCrc, const EC_T_BYTE* pby, size_t nLen)
{
    for (size_t i = 0; i < nLen; i++) {
        dwCrc ^= pby[i];
        for (int bit = 0; bit < 8; bit++) {
            dwCrc = (dwCrc & 1) ? ((dwCrc >> 1) ^ 0xEDB88320u) : (dwCrc >> 1);
        }
    }
    return dwCrc;
}

TEST(ConfigCrc32, MatchesBitwiseReferenceForEveryLengthAlignmentAndSplit)
{
    std::vector<EC_T_BYTE> aby(300);
    for (size_t i = 0; i < aby.size(); i++) {
        // The factor 151 is odd, so the first 256 bytes are all different and a swapped or skipped
        // byte changes the input.
        aby[i] = (EC_T_BYTE)(i * 151 + 7);
    }
    for (size_t nOffs = 0; nOffs < 8; nOffs++) {
        for (size_t nLen = 0; nLen + nOffs <= 40; nLen++) {
            CEcCRC32 oCrc;
            oCrc.AddData(&aby[nOffs], (EC_T_DWORD)nLen);
            EXPECT_EQ(oCrc.GetSum(), ReferenceCrc(0xFFFFFFFF, &aby[nOffs], nLen)) << nOffs << " " << nLen;
        }
    }
    const EC_T_DWORD dwWhole = ReferenceCrc(0xFFFFFFFF, aby.data(), aby.size());
    for (size_t nPiece : {1, 3, 7, 8, 9, 64, 299}) {
        CEcCRC32 oCrc;
        for (size_t nPos = 0; nPos < aby.size(); nPos += nPiece) {
            // The last piece is clipped to what is left: pieces of 64 make four full ones and one
            // of 44, and 299 leaves a single byte.
            oCrc.AddData(&aby[nPos], (EC_T_DWORD)std::min(nPiece, aby.size() - nPos));
        }
        EXPECT_EQ(oCrc.GetSum(), dwWhole) << nPiece;
    }
}

} // namespace
