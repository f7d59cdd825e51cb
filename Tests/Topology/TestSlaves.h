/*
 * Slaves and small networks the scan tests stand on: catalog slaves on the
 * repository's real SII images, a digital input terminal of our own making
 * whose image can carry a defect, and a line of a coupler, the slaves given
 * and an output terminal.
 */
#ifndef TEST_SLAVES_H
#define TEST_SLAVES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SiiImageBuilder.h"
#include "SimSegment.h"

/* a catalog slave on its real SII image (SimSlaveCatalog::Ek1100 or El2004) */
SimSlaveConfig FixtureSlave(bool (*pfnLoad)(const std::string&, SimSlaveConfig&));
/* a digital input terminal of our own making, with an identity of its own */
SiiDescription OwnTerminal(uint32_t dwSerial);
/* that terminal with the image given, on a controller without DC unit */
SimSlaveConfig OwnTerminalConfig(const SiiImage& oImage);
/* EK1100, the slaves given, EL2004 */
std::unique_ptr<SimSegment> CouplerLine(const std::vector<SimSlaveConfig>& aMiddle);

#endif /* TEST_SLAVES_H */
