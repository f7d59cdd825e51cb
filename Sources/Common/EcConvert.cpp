/*
 * Conversions between the stack's status codes and the error codes of the
 * mailbox protocols. Each protocol has one table of code ranges that serves
 * both directions; codes a table does not list take the protocol's default.
 */
#include "EcError.h"
#include "EcText.h"
#include "EcTextTable.h"

namespace
{
/* AoE error codes are the ADS error codes. Unknown ADS codes count as the
 * common device error 0x700; unknown stack codes as the ADS internal error 1. */
constexpr EC_T_DWORD s_dwAdsInternalError = 0x1;
constexpr EC_T_CODE_RANGE s_aAdsRanges[] = {
    {0x000, 0x000, EC_E_NOERROR},
    {0x001, 0x001, EC_E_AOE_INTERNAL},
    {0x002, 0x005, EC_E_AOE_NO_RTIME},
    {0x006, 0x008, EC_E_AOE_TARGET_PORT_NOT_FOUND},
    {0x009, 0x00C, EC_E_AOE_BAD_TASK_ID},
    {0x00D, 0x00F, EC_E_AOE_PORT_NOT_CONNECTED},
    {0x010, 0x011, EC_E_AOE_LOW_INSTALL_LEVEL},
    {0x012, 0x013, EC_E_AOE_PORT_DISABLED},
    {0x014, 0x017, EC_E_AOE_AMS_SYNC_WIN32_ERROR},
    {0x018, 0x019, EC_E_AOE_INVALID_AMS_PORT},
    {0x01A, 0x01C, EC_E_AOE_TCP_SEND},
    {0x500, 0x500, EC_E_AOE_ROUTER_NO_LOCKED_MEM},
    {0x502, 0x502, EC_E_AOE_ROUTER_MAILBOX_FULL},
    {0x700, 0x723, EC_E_AOE_ERROR},
};
static_assert(EcCodeRangesDisjoint(s_aAdsRanges), "ADS ranges must not overlap");

/* FoE 0x800E has no code of its own: it converts like any unknown FoE code to
 * the vendor specific error, which converts back to the undefined error 0x8000. */
constexpr EC_T_DWORD s_dwFoeNotDefined = 0x8000;
constexpr EC_T_CODE_RANGE s_aFoeRanges[] = {
    {0x8001, 0x800D, EC_E_FOE_ERRCODE_NOTFOUND},
    {0x800F, 0x800F, EC_E_FOE_ERRCODE_NO_FILE},
    {0x8010, 0x8012, EC_E_FOE_ERRCODE_FILE_HEAD_MISSING},
};
static_assert(EcCodeRangesDisjoint(s_aFoeRanges), "FoE ranges must not overlap");

/* SoE 0x1001 ("does not exist") is also what every unknown SoE code becomes;
 * unknown stack codes become 0x2001. */
constexpr EC_T_DWORD s_dwSoeDefault = 0x2001;
constexpr EC_T_CODE_RANGE s_aSoeRanges[] = {
    {0x0009, 0x0009, EC_E_SOE_ERRORCODE_INVALID_ACCESS},
    {0x1001, 0x1001, EC_E_SOE_ERRORCODE_NOT_EXIST},
    {0x1009, 0x1009, EC_E_SOE_ERRORCODE_INVL_ACC_ELEM1},
    {0x2001, 0x2005, EC_E_SOE_ERRORCODE_NAME_NOT_EXIST},
    {0x3002, 0x3005, EC_E_SOE_ERRORCODE_ATTR_UNDERSIZE},
    {0x4001, 0x4005, EC_E_SOE_ERRORCODE_UNIT_NOT_EXIST},
    {0x5001, 0x5005, EC_E_SOE_ERRORCODE_MIN_NOT_EXIST},
    {0x6001, 0x6005, EC_E_SOE_ERRORCODE_MAX_NOT_EXIST},
    {0x7001, 0x700C, EC_E_SOE_ERRORCODE_DATA_NOT_EXIST},
    {0x7010, 0x7010, EC_E_SOE_ERRORCODE_ALREADY_ACTIVE},
    {0x7011, 0x7013, EC_E_SOE_ERRORCODE_NOT_INTERRUPT},
    {0x7014, 0x7014, EC_E_SOE_ERRORCODE_NO_DATA},
    {0x8001, 0x8002, EC_E_SOE_ERRORCODE_NO_DEFAULT_VALUE},
    {0x8004, 0x8004, EC_E_SOE_ERRORCODE_DEFAULT_WP},
    {0x800A, 0x800C, EC_E_SOE_ERRORCODE_INVL_DRIVE_NO},
};
static_assert(EcCodeRangesDisjoint(s_aSoeRanges), "SoE ranges must not overlap");

/* CoE SDO abort codes; unknown stack codes become the general error */
constexpr EC_T_DWORD s_dwSdoAbortGeneral = 0x08000000;
constexpr EC_T_CODE_RANGE s_aCoeRanges[] = {
    {0x05030000, 0x05030000, EC_E_SDO_ABORTCODE_TOGGLE},
    {0x05040000, 0x05040005, EC_E_SDO_ABORTCODE_TIMEOUT},
    {0x06010000, 0x06010002, EC_E_SDO_ABORTCODE_ACCESS},
    {0x06010003, 0x06010006, EC_E_SDO_ABORTCODE_SI_NOT_WRITTEN},
    {0x06020000, 0x06020000, EC_E_SDO_ABORTCODE_INDEX},
    {0x06040041, 0x06040043, EC_E_SDO_ABORTCODE_PDO_MAP},
    {0x06040047, 0x06040047, EC_E_SDO_ABORTCODE_I_INCOMP},
    {0x06060000, 0x06060000, EC_E_SDO_ABORTCODE_HARDWARE},
    {0x06070010, 0x06070010, EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH},
    {0x06070012, 0x06070013, EC_E_SDO_ABORTCODE_DATA_LENGTH_TOO_HIGH},
    {0x06090011, 0x06090011, EC_E_SDO_ABORTCODE_OFFSET},
    {0x06090030, 0x06090032, EC_E_SDO_ABORTCODE_VALUE_RANGE},
    {0x06090033, 0x06090033, EC_E_SDO_ABORTCODE_MODULE_ID_LIST_NOT_MATCH},
    {0x06090036, 0x06090036, EC_E_SDO_ABORTCODE_MINMAX},
    {s_dwSdoAbortGeneral, s_dwSdoAbortGeneral, EC_E_SDO_ABORTCODE_GENERAL},
    {0x08000020, 0x08000023, EC_E_SDO_ABORTCODE_TRANSFER},
};
static_assert(EcCodeRangesDisjoint(s_aCoeRanges), "CoE ranges must not overlap");

} // namespace

EC_T_DWORD EcConvertAdsErrorToEcError(EC_T_DWORD dwAdsError)
{
    return EcCodeRangeForward(s_aAdsRanges, dwAdsError, EC_E_AOE_ERROR);
}

EC_T_DWORD EcConvertEcErrorToAdsError(EC_T_DWORD dwEcError)
{
    return EcCodeRangeReverse(s_aAdsRanges, dwEcError, s_dwAdsInternalError);
}

EC_T_DWORD EcConvertFoeErrorToEcError(EC_T_DWORD dwFoeError)
{
    return EcCodeRangeForward(s_aFoeRanges, dwFoeError, EC_E_FOE_ERRCODE_NOTDEFINED);
}

EC_T_DWORD EcConvertEcErrorToFoeError(EC_T_DWORD dwEcError)
{
    return EcCodeRangeReverse(s_aFoeRanges, dwEcError, s_dwFoeNotDefined);
}

EC_T_DWORD EcConvertSoeErrorToEcError(EC_T_DWORD dwSoeError)
{
    return EcCodeRangeForward(s_aSoeRanges, dwSoeError, EC_E_SOE_ERRORCODE_NOT_EXIST);
}

EC_T_WORD EcConvertEcErrorToSoeError(EC_T_DWORD dwEcError)
{
    /* every SoE code in the table fits 16 bits */
    return static_cast<EC_T_WORD>(EcCodeRangeReverse(s_aSoeRanges, dwEcError, s_dwSoeDefault));
}

EC_T_DWORD EcConvertCoeErrorToEcError(EC_T_DWORD dwSdoAbortCode)
{
    return EcCodeRangeForward(s_aCoeRanges, dwSdoAbortCode, EC_E_SDO_ABORTCODE_UNKNOWN);
}

EC_T_DWORD EcConvertEcErrorToCoeError(EC_T_DWORD dwEcError)
{
    return EcCodeRangeReverse(s_aCoeRanges, dwEcError, s_dwSdoAbortGeneral);
}
