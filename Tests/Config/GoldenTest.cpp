/* The configuration read from the embedded ENI, field by field, against the
 * checked-in dump Tests/Config/golden/MasterENI.dump.
 *
 * After an intended change of the ENI or of the configuration records,
 * regenerate the dump and review the difference before committing it:
 *   EC_UPDATE_GOLDEN=1 ./Tests/test_Config --gtest_filter='ConfigGolden.*'
 */
#include "ConfigDump.h"
#include "ConfigTestUtil.h"
#include "EcError.h"
#include "EcTestPaths.h"
#include "MasterENI.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <fstream>
#include <sstream>

namespace {

/* the first line in which two texts differ, for a readable failure */
std::string FirstDifference(const std::string& oExpected, const std::string& oActual)
{
    std::istringstream oExp(oExpected), oAct(oActual);
    std::string oLineExp, oLineAct;
    for (int nLine = 1;; nLine++) {
        bool bExp = (bool)std::getline(oExp, oLineExp);
        bool bAct = (bool)std::getline(oAct, oLineAct);
        if (!bExp && !bAct) {
            return "";
        }
        if (!bExp || !bAct || (oLineExp != oLineAct)) {
            return "line " + std::to_string(nLine) + "\n  golden: " + (bExp ? oLineExp : "<end>") + "\n  actual: " + (bAct ? oLineAct : "<end>");
        }
    }
}

TEST(ConfigGolden, EmbeddedEniDumpMatchesGolden)
{
    const std::string oPath = std::string(EC_TEST_GOLDEN_DIR) + "/MasterENI.dump";
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    CEcConfigData oCfg(0, &oLog);
    ASSERT_EQ(ReadEni(oCfg, std::string((const char*)MasterENI_xml_data, MasterENI_xml_data_size)).dwStatus, EC_E_NOERROR);
    std::string oDump = DumpConfigData(oCfg);
    const char* szUpdate = getenv("EC_UPDATE_GOLDEN");
    if ((szUpdate != nullptr) && (strcmp(szUpdate, "1") == 0)) {
        std::ofstream(oPath, std::ios::binary) << oDump;
    }
    std::string oGolden = LoadFile(oPath);
    ASSERT_FALSE(oGolden.empty()) << oPath << " missing: run with EC_UPDATE_GOLDEN=1";
    EXPECT_EQ(FirstDifference(oGolden, oDump), "");
}

} // namespace
