/*
 * Default link parameters of the application's master (member of the
 * application's master information).
 */
#ifndef LINK_LAYER_PARAM_H
#define LINK_LAYER_PARAM_H

#include "EcLink.h"

class LinkLayerParam
{
public:
    static constexpr EC_T_DWORD    CpswInstance = 1;
    static constexpr EC_T_DWORD    PortPriority = 1;
    static constexpr EC_T_DWORD    IcssInstance = 4;
    static constexpr EC_T_LINKMODE IcssLinkMode = EcLinkMode_POLLING;

    virtual ~LinkLayerParam() {}

    /* A whole record of defaults: the CPSW master port of an AM57x with an
     * RGMII PHY; the PRU-ICSS port 1 in IcssLinkMode. */
    EC_T_VOID getParamCPSW(EC_T_LINK_PARMS_CPSW* pParms) const;
    EC_T_VOID getParamICSS(EC_T_LINK_PARMS_ICSS* pParms) const;
};

#endif /* LINK_LAYER_PARAM_H */
