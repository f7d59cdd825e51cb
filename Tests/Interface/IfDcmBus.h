/*
 * The DC bus the controller tests of this folder run on: ten DC slaves whose
 * configuration holds the bus-shift datagram, their clocks 50 ppm ahead of the
 * master's, and the controller choices they make.
 */
#ifndef IF_DCM_BUS_H
#define IF_DCM_BUS_H

#include <string>

#include "EcFeatureField.h"
#include "EniGenerator.h"
#include "SimEniNetwork.h"

/* the bus's clocks 50 ppm ahead of the master's: its controller asks for adjustments all along */
inline void FastClocks(SimEniNetwork& n)
{
    for (size_t i = 0; i < n.Count(); i++) {
        n.Config(i).dwForwardDelayNs    = 100;
        n.Config(i).dwProcessingDelayNs = 110;
        n.Config(i).dDriftPpm           = 50.0;
    }
}

inline std::string BusShiftEni()
{
    EniLayout oLayout;
    oLayout.nSlaves   = 10;
    oLayout.bDc       = true;
    oLayout.bBusShift = true;
    return GenerateEni(oLayout);
}

/* bus shift or master shift (the first words of both modes' records are alike) */
inline EC_T_DCM_CONFIG ModeConfig(EC_T_DCM_MODE eMode, EC_T_BOOL bCtlOff, EC_T_BOOL bLogEnabled = EC_FALSE,
                                  EC_T_INT nCtlSetVal = 0)
{
    EC_T_DCM_CONFIG oConfig          = {};
    oConfig.eMode                    = eMode;
    oConfig.u.MasterShift.bCtlOff     = bCtlOff;
    oConfig.u.MasterShift.bLogEnabled = bLogEnabled;
    oConfig.u.MasterShift.nCtlSetVal  = nCtlSetVal;
    return oConfig;
}

#endif /* IF_DCM_BUS_H */
