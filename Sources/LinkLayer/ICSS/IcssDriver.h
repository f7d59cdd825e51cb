/*
 * The PRU-ICSS link driver: one Ethernet port of the PRU-ICSS behind the link
 * driver table, registered under the name "ICSS"; polling mode only.
 */
#ifndef ICSS_DRIVER_H
#define ICSS_DRIVER_H

#include "EcLink.h"

EC_T_DWORD ztllRegisterICSS(EC_T_LINK_DRV_DESC* pLinkDrvDesc, EC_T_DWORD dwLinkDrvDescSize);

#endif /* ICSS_DRIVER_H */
