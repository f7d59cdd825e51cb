/*
 * Ready-made slaves of the ready-made networks, and the slaves of a folder of
 * real SII images. The EK1100 and EL2004 use
 * the real SII images of the fixture folder unchanged; the others are
 * described and their images built. Ports as on the devices: EK1100 X1 IN
 * (port 0, MII), X2 OUT (1, MII), E-bus (3); EK1122 E-bus in (0) and on (1),
 * X1 (3, MII) and X2 (2, MII); EK1110 E-bus in (0), X1 OUT (1, MII);
 * terminals E-bus in (0) and on (1); the customer's device Ethernet in (0)
 * and out (1). Every one has a controller with a DC
 * unit (whether the slave synchronises to it or not), as their ENIs expect
 * when they clear its activation.
 */
#ifndef SIM_SLAVE_CATALOG_H
#define SIM_SLAVE_CATALOG_H

#include "SimSlave.h"

#include <string>
#include <vector>

struct SimSiiFile
{
    std::string name; /* the file name within its folder */
    SiiImage image;
};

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
    static SimSlaveConfig Ek1122();
    /* The customer's device (Tarvo Instruments, product 3): CoE, two bytes of
     * outputs (0x7000:01-02) and two of inputs (0x6000:01-02). */
    static SimSlaveConfig TarvoPel();

    /* The SII images (*.bin) of a folder, by file name; false with the folder or the file that
     * cannot be read in error. */
    static bool LoadFolder(const std::string& siiDir, std::vector<SimSiiFile>& aImages, std::string& error);
    /* The slave of the first image whose vendor and product match, and whose revision does too
     * unless dwRevision is 0 (its file, or NULL when none does). */
    static const SimSiiFile* ByIdentity(const std::vector<SimSiiFile>& aImages, uint32_t dwVendor, uint32_t dwProduct,
                                        uint32_t dwRevision, SimSlaveConfig& config);
};

#endif /* SIM_SLAVE_CATALOG_H */
