/*
 * The PRU-ICSS link parameters a host master opens the emulated port with:
 * polling mode, a fixed test MAC address, the given board, port and role.
 */
#ifndef ICSS_EMU_LINK_PARMS_H
#define ICSS_EMU_LINK_PARMS_H

#include "EcLink.h"

EC_T_LINK_PARMS_ICSS IcssEmuLinkParms(EC_T_DWORD dwBoard, EC_T_DWORD dwInstance = 1, EC_T_BOOL bMaster = EC_TRUE);

#endif /* ICSS_EMU_LINK_PARMS_H */
