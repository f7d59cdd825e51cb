/*
 * Status codes of the master: 0 is success, errors are 0x9811xxxx, a second
 * group 0x9813xxxx and the synchronisation-controller group 0x981201Cx.
 * Texts come from EcErrorText.
 */
#ifndef EC_ERROR_H
#define EC_ERROR_H

#include "EcType.h"

/* Every code is cast to EC_T_DWORD, so functions, and lambdas with a deduced return type, agree on
   one unsigned type. A method answers EC_E_NOERROR or one of the error codes, and its caller
   compares with EC_E_NOERROR before it uses any output. A function that returns a count, a state
   or a pointer cannot carry these codes, since an error would read as a huge number; it needs a
   neutral value instead. */
#define EC_E_NOERROR              ((EC_T_DWORD)0x00000000)
#define EC_E_ERROR                ((EC_T_DWORD)0x98110000)
#define EC_E_NOTSUPPORTED         ((EC_T_DWORD)0x98110001)
#define EC_E_INVALIDINDEX         ((EC_T_DWORD)0x98110002)
#define EC_E_INVALIDOFFSET        ((EC_T_DWORD)0x98110003)
#define EC_E_CANCEL               ((EC_T_DWORD)0x98110004)
#define EC_E_INVALIDSIZE          ((EC_T_DWORD)0x98110005)
#define EC_E_INVALIDDATA          ((EC_T_DWORD)0x98110006)
#define EC_E_NOTREADY             ((EC_T_DWORD)0x98110007)
#define EC_E_BUSY                 ((EC_T_DWORD)0x98110008)
#define EC_E_ACYC_FRM_FREEQ_EMPTY ((EC_T_DWORD)0x98110009)
#define EC_E_NOMEMORY             ((EC_T_DWORD)0x9811000A)
#define EC_E_INVALIDPARM          ((EC_T_DWORD)0x9811000B)
#define EC_E_NOTFOUND             ((EC_T_DWORD)0x9811000C)
#define EC_E_DUPLICATE            ((EC_T_DWORD)0x9811000D)
#define EC_E_INVALIDSTATE         ((EC_T_DWORD)0x9811000E)
#define EC_E_TIMER_LIST_FULL      ((EC_T_DWORD)0x9811000F)
#define EC_E_TIMEOUT              ((EC_T_DWORD)0x98110010)
#define EC_E_OPENFAILED           ((EC_T_DWORD)0x98110011)
#define EC_E_SENDFAILED           ((EC_T_DWORD)0x98110012)
#define EC_E_INSERTMAILBOX        ((EC_T_DWORD)0x98110013)
#define EC_E_INVALIDCMD           ((EC_T_DWORD)0x98110014)
#define EC_E_UNKNOWN_MBX_PROTOCOL ((EC_T_DWORD)0x98110015)
#define EC_E_ACCESSDENIED         ((EC_T_DWORD)0x98110016)
#define EC_E_IDENTIFICATIONFAILED ((EC_T_DWORD)0x98110017)
#define EC_E_LOCK_CREATE_FAILED   ((EC_T_DWORD)0x98110018)
/* The value leaves the run 0x98110000 to 0x98110018 used above, so a text lookup cannot index a
   dense array by the low word alone. */
#define EC_E_SLAVE_NOT_PRESENT    ((EC_T_DWORD)0x9811010E)

#endif /* EC_ERROR_H */
