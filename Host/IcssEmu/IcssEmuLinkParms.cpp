/*
 * Builds a complete parameter block by value, so the caller owns its copy and may change it before
 * opening the port.
 */
#include "IcssEmuLinkParms.h"

#include <cstdio>
#include <cstring>

EC_T_LINK_PARMS_ICSS IcssEmuLinkParms(EC_T_DWORD dwBoard, EC_T_DWORD dwInstance, EC_T_BOOL bMaster)
{
    EC_T_LINK_PARMS_ICSS oParms;
    // Zeroed first, so that fields not set below read as 0 instead of stack contents.
    std::memset(&oParms, 0, sizeof(oParms));
    oParms.linkParms.dwSignature = EC_LINK_PARMS_SIGNATURE_ICSS;
    oParms.linkParms.dwSize      = EC_LINK_PARMS_ICSS_SIZE;
    std::snprintf(oParms.linkParms.szDriverIdent, sizeof(oParms.linkParms.szDriverIdent), "%s", EC_LINK_PARMS_IDENT_ICSS);
    oParms.linkParms.dwInstance = dwInstance;
    oParms.linkParms.eLinkMode  = EcLinkMode_POLLING;
    const EC_T_BYTE abyMac[6]   = {0x01, 0xB4, 0xC3, 0xDD, 0xEE, 0xFF};
    std::memcpy(oParms.abyMac, abyMac, sizeof(abyMac));
    // Narrowed to one byte: a board number above 255 would lose its upper bits.
    oParms.eBoardType = (EC_T_BYTE)dwBoard;
    oParms.bMaster    = bMaster;
    return oParms;
}
