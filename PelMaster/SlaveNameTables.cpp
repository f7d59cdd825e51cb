/*
 * Turns numeric slave identities into constant display names by searching static tables. Vendor
 * ids are found by binary search, while product codes and controller types are found by scanning
 * their tables from the top. The vendor and product lookups share a fallback: an id of 0xE0000000
 * or above is looked up again with its top three bits cleared. The functions keep no changing
 * state and return pointers into constant data, so callers neither free nor modify the texts.
 */
#include "SlaveNameTables.h"

#include <algorithm>

namespace {

// Shared by the vendor and the product lookup, so the text does not tell which of the two found
// nothing.
const EC_T_CHAR* const kUnknown = "Unknown";

/* ids with the top three bits set name the vendor of the id without them */
constexpr EC_T_DWORD kVendorAliasBase = 0xE0000000;
// The exact complement of kVendorAliasBase. Masking 0xE00001B5 gives 0x000001B5, which is
// ecvendor_robox. A masked id is always below the base, and this is what ends the recursion in
// both lookups.
constexpr EC_T_DWORD kVendorAliasMask = 0x1FFFFFFF;

// The member order has to match the rows of the included table, because they are plain aggregate
// initialisers.
struct VendorRow
{
    // Search key of SlaveVendorText; it must ascend through the table or the binary search misses
    // rows.
    EC_T_DWORD       dwId;
    const EC_T_CHAR* szName;
};

/* The EtherCAT Technology Group's vendor-id register, sorted by id. */
const VendorRow kVendors[] = {
#include "EtgVendorTable.inc"
};

// The key is the pair of vendor and product code. The code alone is ambiguous: 0x1 is "IEM" for
// ecvendor_ixxat and "Analogue In" for ecvendor_moog.
struct ProductRow
{
    // A plain number rather than the enum, so a row can hold an id without an enumerator, such as
    // 0xE00001B5, without a cast.
    EC_T_DWORD       dwVendor;
    EC_T_DWORD       dwProductCode;
    const EC_T_CHAR* szName;
};

/* Beckhoff's EL terminals and EK couplers carry their number in the top half */
#define BECKHOFF_EL(num) {ecvendor_beckhoff, ((EC_T_DWORD)(num) << 16) | 0x3052u, "EL" #num}
// The number must be written as a bare decimal literal, since # turns it into the name exactly as
// typed. For 1100, which is 0x044C, the code becomes 0x044C2C52, equal to ecprodcode_beck_EK1100,
// and the name "EK1100".
#define BECKHOFF_EK(num) {ecvendor_beckhoff, ((EC_T_DWORD)(num) << 16) | 0x2C52u, "EK" #num}

// Row order does not matter for finding a product, but if a pair occurred twice the first row
// would win. Adding a row under an id with the top bits set also switches off the fallback for
// that id.
const ProductRow kProducts[] = {
    BECKHOFF_EL(1002), BECKHOFF_EL(1004), BECKHOFF_EL(1008), BECKHOFF_EL(1012), BECKHOFF_EL(1014),
    BECKHOFF_EL(1018), BECKHOFF_EL(1034), BECKHOFF_EL(1094), BECKHOFF_EL(1252), BECKHOFF_EL(1259),
    BECKHOFF_EL(1262), BECKHOFF_EL(1889), BECKHOFF_EL(1904), BECKHOFF_EL(2002), BECKHOFF_EL(2004),
    BECKHOFF_EL(2008), BECKHOFF_EL(2032), BECKHOFF_EL(2252), BECKHOFF_EL(2262), BECKHOFF_EL(2502),
    BECKHOFF_EL(2521), BECKHOFF_EL(2889), BECKHOFF_EL(2904), BECKHOFF_EL(3102), BECKHOFF_EL(3112),
    BECKHOFF_EL(3122), BECKHOFF_EL(3142), BECKHOFF_EL(3152), BECKHOFF_EL(3162), BECKHOFF_EL(3202),
    BECKHOFF_EL(3312), BECKHOFF_EL(3356), BECKHOFF_EL(3702), BECKHOFF_EL(4002), BECKHOFF_EL(4102),
    BECKHOFF_EL(4112), BECKHOFF_EL(4122), BECKHOFF_EL(4132), BECKHOFF_EL(5001), BECKHOFF_EL(5101),
    BECKHOFF_EL(5151), BECKHOFF_EL(5152), BECKHOFF_EL(6001), BECKHOFF_EL(6021), BECKHOFF_EL(6601),
    BECKHOFF_EL(6614), BECKHOFF_EL(6690), BECKHOFF_EL(6731), BECKHOFF_EL(6751), BECKHOFF_EL(6752),
    BECKHOFF_EL(6900), BECKHOFF_EL(6910), BECKHOFF_EL(6930), BECKHOFF_EL(9505), BECKHOFF_EL(9510),
    BECKHOFF_EL(9512), BECKHOFF_EL(9800),
    BECKHOFF_EK(1100), BECKHOFF_EK(1101), BECKHOFF_EK(1110), BECKHOFF_EK(1122), BECKHOFF_EK(1814),
    BECKHOFF_EK(1818), BECKHOFF_EK(1828), BECKHOFF_EK(1914),
    {ecvendor_beckhoff, 0x044C6032, "CX1100 0004"},
    {ecvendor_beckhoff, 0x04570862, "EL9820"},
    {ecvendor_beckhoff, 0x04602C22, "BK1120"},
    {ecvendor_beckhoff, 0x04685432, "CU1128"},
    {ecvendor_beckhoff, 0x07D06014, "AX2000"},
    {ecvendor_beckhoff, 0x13893462, "FM5001"},
    {ecvendor_jumo, 0x01010101, "Basismodul"},
    {ecvendor_jumo, 0x01234567, "Router"},
    {ecvendor_jumo, 0x02020202, "Busskoppler"},
    {ecvendor_jumo, 0x02345678, "Relais"},
    {ecvendor_jumo, 0x03030303, "HMI"},
    {ecvendor_jumo, 0x11111111, "4 x Analog Eingang"},
    {ecvendor_jumo, 0x17214990, "Basic I/O"},
    {ecvendor_jumo, 0x22222222, "8 x Analog Eingang"},
    {ecvendor_jumo, 0x26483053, "Regler"},
    {ecvendor_jumo, 0x33333333, "4 x Analog Ausgang"},
    {ecvendor_jumo, 0x44444444, "8 x Analog Ausgang"},
    {ecvendor_ixxat, 0x1, "IEM"},
    {ecvendor_ixxat, 0x6, "ETCio 100"},
    {ecvendor_esr_pollmeier, 0x1A59, "MidiDrive"},
    {ecvendor_esr_pollmeier, 0x1A63, "TrioDrive"},
    {ecvendor_esr_pollmeier, 0x67550000, "TrioDrive"},
    {ecvendor_kuebler, 0x5868B111, "Multiturn 5868"},
    {ecvendor_keb, 0x6C8, "KEB1736F5 3.d"},
    {ecvendor_keb, 0x2201, "KEB ECAT Gateway"},
    {ecvendor_festo, 0x26, "CPX"},
    {ecvendor_moog, 0x1, "Analogue In"},
    {ecvendor_moog, 0xD5, "Servo Valve D671"},
    {ecvendor_lenze, 0x1, "EL9400 L-Force Servo Drive"},
    {ecvendor_lenze, 0x2, "E94AYCET L-Force Servo Drive"},
    {ecvendor_lenze, 0x52, "2 Axis Servo Gun"},
    {ecvendor_lenze, 0x53, "3 Axis Servo Gun"},
    {ecvendor_lenze, 0x514, "EPM-S130"},
    {ecvendor_lenze, 0xCD156, "EL8400 L-Force Servo Drive"},
    {ecvendor_lenze, 0x02010000, "Stateline L-Force Servo Drive"},
    {ecvendor_hilscher, 0x5, "NX SB100"},
    {ecvendor_hilscher, 0x7874656E, "NX SB100 DC"},
    {ecvendor_komax, 0xE0, "ACSE"},
    {ecvendor_sew, 0x1, "Movi Drive"},
    {ecvendor_sew, 0x3, "Movi Axis"},
    {ecvendor_danaher, 0x0, "ServoStar 300"},
    {ecvendor_omron, 0x17, "GX-ID1621"},
    {ecvendor_omron, 0x29, "GX-OD1621"},
    {ecvendor_omron, 0x64, "GX-JC06(IN,X2,X3) Main"},
    {ecvendor_omron, 0x65, "GX-JC06(X4,X5,X6) Sub"},
    {ecvendor_omron, 0x81, "GX-JC06-H(IN,X2,X3) Main"},
    {ecvendor_omron, 0x82, "GX-JC06-H(X4,X5,X6) Sub"},
    {ecvendor_copley, 0x380, "Accelnet Servo Drive"},
    {ecvendor_controltechniques, 0x1A5, "Emerson Drive"},
    {ecvendor_controltechniques, 0x30003, "Emerson Drive SP"},
    {ecvendor_smc, 0x22C53452, "Serif C Unit"},
    {ecvendor_baumueller, 0x2775, "BM4000"},
    {ecvendor_baumueller, 0x03010001, "BM3000"},
    {ecvendor_deutschmann, 0x26483052, "RS232 Gateway"},
    {ecvendor_robox, 0x34, "CoE Drive Gateway"},
    {ecvendor_ni, 0xA, "Digital I/O"},
    {ecvendor_ni, 0x23B8, "Analog I/O"},
    {ecvendor_ina, 0x2, "DSMRW"},
    {ecvendor_trelectronic, 0x04D2AB01, "Line Encoder 2"},
    {ecvendor_bce, 0x10, "AMAT Handbox"},
    {ecvendor_bce, 0x20, "AMAT Handbox Digital Out"},
    {ecvendor_bce, 0x30, "AMAT Handbox Digital In"},
    {ecvendor_dresdenelektronik, 0x287, "de axis controller 3100"},
    {ecvendor_yaskawa, 0x02200001, "SGDV-E1 CoE Drive"},
    {ecvendor_renesas, 0x501, "EC-1"},
    {ecvendor_koenigpa, 0x02628175, "PC104"},
    {ecvendor_quarnel, ecprodcode_vel_quor, "EtherCAT Master"},
    {ecvendor_quarnel, ecprodcode_vel_quorTestSlave, "EtherCAT TestSlave"},
    {ecvendor_kuka, 0x1, "CIB"},
    {ecvendor_kuka, 0x30, "RDC 3 angle resolver"},
    {ecvendor_kuka, 0x101, "CIB-SION"},
    {ecvendor_kuka, 0x110, "SION-KPP"},
    {ecvendor_kuka, 0x111, "SION-KSP"},
    {ecvendor_kuhnke, 0x248EC, "BK"},
    {ecvendor_kuhnke, 0x248ED, "Digital I/O"},
    {ecvendor_jat, 0x1, "Drive"},
    /* listed under the id with the top bits set */
    {0xE00001B5, 0x2E3BF1, "Drive"},
};

#undef BECKHOFF_EL
#undef BECKHOFF_EK

struct EscTypeRow
{
    EC_T_BYTE        byType;
    const EC_T_CHAR* szName;
};

// Scanned linearly, so a new row may go anywhere and needs no count to be updated.
const EscTypeRow kEscTypes[] = {
    {0x01, "Beckhoff ELs (Old)"},
    {0x02, "Beckhoff FPGA ESC 10/20"},
    {0x04, "IPCORE"},
    {0x11, "Beckhoff ET1100"},
    {0x12, "Beckhoff ET1200"},
    {0x80, "Hilscher NetX 100/500"},
    {0x81, "Hilscher NetX 50"},
    {0x82, "Hilscher NetX 5"},
    {0x83, "Hilscher NetX 51/52"},
    {0x90, "Texas Instruments"},
    {0x98, "Infineon"},
    {0xA0, "Renesas"},
    {0xA8, "Innovasic"},
    {0xB0, "HMS"},
    {0xC0, "Microchip"},
    {0xD0, "Trinamic"},
};

} // namespace

const EC_T_CHAR* SlaveVendorText(T_eEtherCAT_Vendor EV)
{
    // Works on the raw number because most registered ids have no enumerator.
    const EC_T_DWORD dwId = (EC_T_DWORD)EV;
    const VendorRow* pEnd = kVendors + sizeof(kVendors) / sizeof(kVendors[0]);
    // Gives the first row whose id is not below dwId, or pEnd if there is none.
    const VendorRow* pRow =
        std::lower_bound(kVendors, pEnd, dwId, [](const VendorRow& oRow, EC_T_DWORD dwKey) { return oRow.dwId < dwKey; });
    // The end test has to come first, since pEnd must not be dereferenced. The id test is needed
    // because for an absent id lower_bound stops at the next larger one.
    if (pRow != pEnd && pRow->dwId == dwId) {
        return pRow->szName;
    }
    // Reached only when the full id has no row of its own, so a direct entry takes precedence.
    // 0xE0000002 is searched again as 0x2, at most once.
    if (dwId >= kVendorAliasBase) {
        return SlaveVendorText((T_eEtherCAT_Vendor)(dwId & kVendorAliasMask));
    }
    return kUnknown;
}

const EC_T_CHAR* SlaveProdCodeText(T_eEtherCAT_Vendor EV, T_eEtherCAT_ProductCode EPC)
{
    // Remembers whether the vendor id as given owns at least one row, whatever the product code.
    EC_T_BOOL bVendorListed = EC_FALSE;
    for (const ProductRow& oRow : kProducts) {
        if (oRow.dwVendor == (EC_T_DWORD)EV) {
            if (oRow.dwProductCode == (EC_T_DWORD)EPC) {
                return oRow.szName;
            }
            bVendorListed = EC_TRUE;
        }
    }
    // An id with rows of its own is answered from those alone. 0xE0000002 has none, so with code
    // 0x044C2C52 it is retried as vendor 0x2 and gives "EK1100". 0xE00001B5 has one, so a code
    // other than 0x2E3BF1 ends at kUnknown.
    if (!bVendorListed && (EC_T_DWORD)EV >= kVendorAliasBase) {
        return SlaveProdCodeText((T_eEtherCAT_Vendor)((EC_T_DWORD)EV & kVendorAliasMask), EPC);
    }
    return kUnknown;
}

// Exact match on the type byte, with no fallback; a value between rows, such as 0x03, gets its own
// fixed text instead of kUnknown.
const EC_T_CHAR* ESCTypeText(EC_T_BYTE byESCType)
{
    for (const EscTypeRow& oRow : kEscTypes) {
        if (oRow.byType == byESCType) {
            return oRow.szName;
        }
    }
    return "Unknown Slave Controller";
}
