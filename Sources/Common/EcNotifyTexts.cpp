/*
 * Names of the notification and master io-control codes, generated from the
 * code lists so that every code has exactly the name it is declared with.
 */
#include "EcIoctlCodes.h"
#include "EcNotifyCodes.h"
#include "EcText.h"
#include "EcTextTable.h"

namespace
{
#define EC_CODE_NAME_ROW(name, value) {(value), #name},

constexpr EC_T_CODE_TEXT s_aNotifyNames[] = {EC_NOTIFY_CODE_LIST(EC_CODE_NAME_ROW)};
static_assert(EcCodeTextIsSorted(s_aNotifyNames), "notification codes must be listed in ascending order");

constexpr EC_T_CODE_TEXT s_aIoctlNames[] = {EC_IOCTL_CODE_LIST(EC_CODE_NAME_ROW)};
static_assert(EcCodeTextIsSorted(s_aIoctlNames), "io-control codes must be listed in ascending order");

#undef EC_CODE_NAME_ROW

bool IsLinkIoctl(EC_T_DWORD dwCode, EC_T_DWORD dwBase)
{
    return (dwCode & ~EC_IOCTL_LINKLAYER_CODE_MASK) == dwBase && (dwCode & EC_IOCTL_LINKLAYER_CODE_MASK) != 0;
}

} // namespace

const EC_T_CHAR* EcNotifyText(EC_T_DWORD dwCode)
{
    return EcTextOrUnknown(EcCodeTextFind(s_aNotifyNames, dwCode));
}

const EC_T_CHAR* EcIoControlText(EC_T_DWORD dwCode)
{
    if (IsLinkIoctl(dwCode, EC_IOCTL_LINKLAYER_MAIN))
    {
        return "EC_IOCTL_LINKLAYER_MAIN";
    }
    if (IsLinkIoctl(dwCode, EC_IOCTL_LINKLAYER_RED))
    {
        return "EC_IOCTL_LINKLAYER_RED";
    }
    return EcTextOrUnknown(EcCodeTextFind(s_aIoctlNames, dwCode));
}
