/*
 * Ready-made slaves of the default network. The EK1100 and EL2004 use the
 * real SII images of the fixture folder unchanged; the others are described
 * and their images built.
 */
#ifndef SIM_SLAVE_CATALOG_H
#define SIM_SLAVE_CATALOG_H

#include "SimSlave.h"

#include <string>

class SimSlaveCatalog
{
public:
    /* The repository's folder with ek1100.bin and el2004.bin. */
    static std::string FixtureDir();
    /* Empty when both images of siiDir load, else what is wrong, naming the file. */
    static std::string FixtureProblem(const std::string& siiDir);

    static bool Ek1100(const std::string& siiDir, SimSlaveConfig& config);
    static bool El2004(const std::string& siiDir, SimSlaveConfig& config);
    static SimSlaveConfig El1014();
    static SimSlaveConfig El4132();
    static SimSlaveConfig Ek1110();

    /* The fixture image slave whose vendor and product match, and whose
     * revision does too unless dwRevision is 0; false if none does. */
    static bool ByIdentity(const std::string& siiDir, uint32_t dwVendor, uint32_t dwProduct, uint32_t dwRevision,
                           SimSlaveConfig& config);
};

#endif /* SIM_SLAVE_CATALOG_H */
