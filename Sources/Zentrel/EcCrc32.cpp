#include "EcCrc32.h"

namespace {

/* Table 0 is the standard byte table; table k gives the effect of a byte
 * followed by k zero bytes, so eight bytes are folded in one step
 * ("slicing by 8"). The result is the same as byte by byte. */
struct SCrcTables
{
    EC_T_DWORD adw[8][256];
    constexpr SCrcTables() : adw()
    {
        for (EC_T_DWORD i = 0; i < 256; i++) {
            EC_T_DWORD dw = i;
            for (int bit = 0; bit < 8; bit++) {
                dw = (dw & 1) ? ((dw >> 1) ^ 0xEDB88320u) : (dw >> 1);
            }
            adw[0][i] = dw;
        }
        for (int k = 1; k < 8; k++) {
            for (EC_T_DWORD i = 0; i < 256; i++) {
                adw[k][i] = (adw[k - 1][i] >> 8) ^ adw[0][adw[k - 1][i] & 0xFF];
            }
        }
    }
};

constexpr SCrcTables SC_adwCrcTab;

/* little-endian 32-bit value of four bytes, whatever the host's byte order and alignment */
inline EC_T_DWORD Le32(const EC_T_BYTE* p)
{
    return (EC_T_DWORD)p[0] | ((EC_T_DWORD)p[1] << 8) | ((EC_T_DWORD)p[2] << 16) | ((EC_T_DWORD)p[3] << 24);
}

} // namespace

EC_T_VOID CEcCRC32::AddData(const EC_T_BYTE* pbyData, EC_T_DWORD dwLen)
{
    const EC_T_DWORD(&T)[8][256] = SC_adwCrcTab.adw;
    EC_T_DWORD dwCrc = m_dwCrcSum;
    for (; dwLen >= 8; dwLen -= 8, pbyData += 8) {
        EC_T_DWORD dwLo = dwCrc ^ Le32(pbyData);
        EC_T_DWORD dwHi = Le32(pbyData + 4);
        dwCrc = T[7][dwLo & 0xFF] ^ T[6][(dwLo >> 8) & 0xFF] ^ T[5][(dwLo >> 16) & 0xFF] ^ T[4][dwLo >> 24]
              ^ T[3][dwHi & 0xFF] ^ T[2][(dwHi >> 8) & 0xFF] ^ T[1][(dwHi >> 16) & 0xFF] ^ T[0][dwHi >> 24];
    }
    for (; dwLen > 0; dwLen--, pbyData++) {
        dwCrc = T[0][(*pbyData ^ dwCrc) & 0xFF] ^ (dwCrc >> 8);
    }
    m_dwCrcSum = dwCrc;
}
