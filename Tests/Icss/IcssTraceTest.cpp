/*
 * Golden register-write traces of open and close on every board and port, as
 * master port and as other port. Each write must be followed by a barrier,
 * and a port that is not the master port leaves the PRU-ICSS configuration,
 * the interrupt controller set-up, the IEP and the MDIO block set-up alone.
 * ICSS_UPDATE_GOLDEN=1 rewrites the files after a deliberate change.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "EcTestPaths.h"
#include "IcssTestPort.h"

namespace {

struct TraceCase
{
    uint32_t dwBoard;
    uint32_t dwInstance;
    bool bMaster;
};

std::string GoldenDir()
{
    return std::string(EC_TESTS_SOURCE_DIR) + "/Icss/golden";
}

std::string Name(const TraceCase& oCase)
{
    static const char* aszBoard[] = {"", "am572x", "am571x", "am3359"};
    return std::string(aszBoard[oCase.dwBoard]) + "_port" + std::to_string(oCase.dwInstance) +
           (oCase.bMaster ? "_master" : "_other");
}

std::string Format(const std::vector<IcssEmuWrite>& oTrace)
{
    std::ostringstream oOut;
    for (const IcssEmuWrite& oWrite : oTrace) {
        char szLine[96];
        std::snprintf(szLine, sizeof(szLine), "%s+%04X <= %08X (%u)\n", oWrite.oBank.c_str(), oWrite.dwOffset,
                      oWrite.dwValue, oWrite.dwBytes);
        oOut << szLine;
    }
    return oOut.str();
}

bool AllowedForOtherPort(const IcssEmuWrite& oWrite, uint32_t dwPru)
{
    const std::string& oBank = oWrite.oBank;
    auto EndsWith = [&oBank](const char* szSuffix) {
        const std::string oSuffix(szSuffix);
        return oBank.size() >= oSuffix.size() && oBank.compare(oBank.size() - oSuffix.size(), oSuffix.size(), oSuffix) == 0;
    };
    if (EndsWith(".cfg") || EndsWith(".iep")) {
        return false;
    }
    if (EndsWith(".intc")) { /* only acknowledging its own link-change event */
        return oWrite.dwOffset == 0x284 && oWrite.dwValue == (dwPru == 0 ? (1u << 9) : (1u << 21));
    }
    if (EndsWith(".mdio")) { /* its own PHY select, its link-change acknowledge and PHY reads */
        return oWrite.dwOffset == 0x84 + 8 * dwPru || oWrite.dwOffset == 0x14 || oWrite.dwOffset == 0x80 + 8 * dwPru;
    }
    return true;
}

class IcssTrace : public ::testing::TestWithParam<TraceCase>
{
};

TEST_P(IcssTrace, OpenAndCloseMatchTheGoldenTrace)
{
    const TraceCase& oCase = GetParam();
    CIcssTestPort oPort(oCase.dwBoard, oCase.dwInstance, oCase.bMaster);
    if (!oCase.bMaster) {
        ASSERT_EQ(EC_E_NOERROR, oPort.OpenMasterPort());
    }
    oPort.m_oEmu.TraceStart();
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());
    const std::vector<IcssEmuWrite> oOpen = oPort.m_oEmu.TraceStop();
    oPort.m_oEmu.TraceStart();
    ASSERT_EQ(EC_E_NOERROR, oPort.Close());
    const std::vector<IcssEmuWrite> oClose = oPort.m_oEmu.TraceStop();

    for (const auto* pTrace : {&oOpen, &oClose}) {
        for (const IcssEmuWrite& oWrite : *pTrace) {
            EXPECT_TRUE(oWrite.bBarrier) << oWrite.oBank << "+" << oWrite.dwOffset;
            if (!oCase.bMaster) {
                EXPECT_TRUE(AllowedForOtherPort(oWrite, (oCase.dwInstance - 1) % 2))
                    << oWrite.oBank << "+" << std::hex << oWrite.dwOffset;
            }
        }
    }
    ASSERT_EQ(1u, oClose.size()); /* the PRU halt */

    const std::string oActual = "# open\n" + Format(oOpen) + "# close\n" + Format(oClose);
    const std::string oPath = GoldenDir() + "/" + Name(oCase) + ".txt";
    if (std::getenv("ICSS_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(oPath) << oActual;
    }
    std::ifstream oFile(oPath);
    ASSERT_TRUE(oFile.good()) << "missing " << oPath;
    std::stringstream oExpected;
    oExpected << oFile.rdbuf();
    EXPECT_EQ(oExpected.str(), oActual);
}

std::vector<TraceCase> AllCases()
{
    std::vector<TraceCase> oCases;
    for (uint32_t dwBoard = 1; dwBoard <= 3; ++dwBoard) {
        for (uint32_t dwInstance = 1; dwInstance <= (dwBoard == 3 ? 2u : 4u); ++dwInstance) {
            oCases.push_back({dwBoard, dwInstance, true});
            oCases.push_back({dwBoard, dwInstance, false});
        }
    }
    return oCases;
}

std::string CaseName(const ::testing::TestParamInfo<TraceCase>& oInfo) { return Name(oInfo.param); }

INSTANTIATE_TEST_SUITE_P(Boards, IcssTrace, ::testing::ValuesIn(AllCases()), CaseName);

} // namespace
