/*
 * Builds default link records in place: each getter zeroes the caller's record, lets LinkParmsInit
 * fill the common header and then sets what is specific to its link type.
 */
#include "LinkLayerParam.h"

#include <string.h>

EC_T_VOID LinkLayerParam::getParamCPSW(EC_T_LINK_PARMS_CPSW* pParms) const
{
    memset(pParms, 0, sizeof(*pParms));
    LinkParmsInit(&pParms->linkParms, EC_LINK_PARMS_SIGNATURE_CPSW, EC_LINK_PARMS_CPSW_SIZE, EC_LINK_PARMS_IDENT_CPSW,
                  CpswInstance, EcLinkMode_POLLING, 0);
    pParms->eCpswType = eCPSW_AM57X;
    // PHY addresses count from 0 and instances from 1, so instance 1 gives address 0.
    pParms->dwPhyAddr = CpswInstance - 1;
    pParms->dwPortPrio = PortPriority;
    pParms->bMaster = EC_TRUE;
    pParms->bPhyRestartAutoNegotiation = EC_TRUE;
    pParms->ePhyInterface = ePHY_RGMII;
}

EC_T_VOID LinkLayerParam::getParamICSS(EC_T_LINK_PARMS_ICSS* pParms) const
{
    memset(pParms, 0, sizeof(*pParms));
    LinkParmsInit(&pParms->linkParms, EC_LINK_PARMS_SIGNATURE_ICSS, EC_LINK_PARMS_ICSS_SIZE, EC_LINK_PARMS_IDENT_ICSS, 1,
                  IcssLinkMode, 0);
}
