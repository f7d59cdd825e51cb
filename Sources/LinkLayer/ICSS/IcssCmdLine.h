/*
 * Link parameters of the PRU-ICSS port from the application's command line:
 * "-icss Instance Mode MasterFlag RefBoard".
 */
#ifndef ICSS_CMD_LINE_H
#define ICSS_CMD_LINE_H

#include "EcLink.h"

/* Parses the words from aszArgs[0] on; words at or beyond dwArgs count as
 * missing. EC_E_NOTFOUND when the first word is not "-icss". Instance and
 * Mode are numbers with automatic base (0x hexadecimal, 0 octal); Mode 0 is
 * interrupt, 1 polling. MasterFlag: "m" master port, "s" other port.
 * RefBoard: "am572x-idk", "am571x-idk" or "am3359-icev2". The instance
 * (1 to 4) is checked last. On success *ppParms is a heap block (free with
 * free()) and *pdwUsed the number of words consumed (5). A bad or missing
 * value returns EC_E_INVALIDPARM and, except for an instance or mode that is
 * no number, prints the reason through pfPrint when it is set; EC_E_NOMEMORY
 * when the block cannot be allocated. */
typedef EC_T_VOID (*EC_PF_CMDLINE_PRINT)(const EC_T_CHAR* szText);
EC_T_DWORD CreateLinkParmsFromCmdLineICSS(EC_T_DWORD dwArgs, const EC_T_CHAR* const* aszArgs, EC_PF_CMDLINE_PRINT pfPrint,
                                          EC_T_DWORD* pdwUsed, EC_T_LINK_PARMS_ICSS** ppParms);

#endif /* ICSS_CMD_LINE_H */
