/*
 * Link parameters of the PRU-ICSS port from the application's command line:
 * "-icss Instance Mode MasterFlag RefBoard".
 */
#ifndef ICSS_CMD_LINE_H
#define ICSS_CMD_LINE_H

#include "EcLink.h"

/* Parses the words from aszArgs[0] (which must be "-icss") on. On success
 * *ppParms is a heap block (free with free()) and *pdwUsed the number of words
 * consumed (5). Mode: 0 interrupt, 1 polling. MasterFlag: "m" master port,
 * "s" other port. RefBoard: "am572x-idk", "am571x-idk" or "am3359-icev2".
 * Errors return EC_E_INVALIDPARM (or EC_E_NOMEMORY) and print the reason
 * through pfPrint when it is set. */
typedef EC_T_VOID (*EC_PF_CMDLINE_PRINT)(const EC_T_CHAR* szText);
EC_T_DWORD CreateLinkParmsFromCmdLineICSS(EC_T_DWORD dwArgs, const EC_T_CHAR* const* aszArgs, EC_PF_CMDLINE_PRINT pfPrint,
                                          EC_T_DWORD* pdwUsed, EC_T_LINK_PARMS_ICSS** ppParms);

#endif /* ICSS_CMD_LINE_H */
