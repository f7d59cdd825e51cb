/*
 * Texts of status codes, notification codes and io-control codes, and the
 * conversions between the stack's status codes and the error codes of the
 * mailbox protocols. Pure functions over constant tables: no state, no
 * allocation, no locks; callable from any thread, also in the cyclic path.
 * Returned texts are constant and owned by the tables.
 */
#ifndef EC_TEXT_H
#define EC_TEXT_H

#include "EcType.h"

/* Text ids of EcErrorText besides the status codes */
#define EC_TXT_BASE             ((EC_T_DWORD)0x200) /* "Unknown Text (Base)" */
#define EC_TXT_STATE_BASE       ((EC_T_DWORD)0x240) /* + EC_T_STATE: state name */
#define EC_TXT_STATE_ERROR_BASE ((EC_T_DWORD)0x270) /* + EC_T_STATE: "<state> ERROR" */
#define EC_TXT_AL_STATUS_BASE   ((EC_T_DWORD)0x300) /* + AL status code: its text */

/* Text of a status code or text id; never EC_NULL ("Unknown Text" when not listed) */
const EC_T_CHAR* EcErrorText(EC_T_DWORD dwCode);

/* EC_NOTIFY_ name of a notification code, "Unknown Text" when not listed */
const EC_T_CHAR* EcNotifyText(EC_T_DWORD dwCode);

/* EC_IOCTL_ name of a master io-control code, "Unknown Text" when not listed */
const EC_T_CHAR* EcIoControlText(EC_T_DWORD dwCode);

/* AoE error codes are the ADS error codes */
EC_T_DWORD EcConvertAdsErrorToEcError(EC_T_DWORD dwAdsError);
EC_T_DWORD EcConvertEcErrorToAdsError(EC_T_DWORD dwEcError);

EC_T_DWORD EcConvertFoeErrorToEcError(EC_T_DWORD dwFoeError);
EC_T_DWORD EcConvertEcErrorToFoeError(EC_T_DWORD dwEcError);

EC_T_DWORD EcConvertSoeErrorToEcError(EC_T_DWORD dwSoeError);
EC_T_WORD  EcConvertEcErrorToSoeError(EC_T_DWORD dwEcError);

/* CoE SDO abort codes */
EC_T_DWORD EcConvertCoeErrorToEcError(EC_T_DWORD dwSdoAbortCode);
EC_T_DWORD EcConvertEcErrorToCoeError(EC_T_DWORD dwEcError);

#endif /* EC_TEXT_H */
