/*
 * The PRU-ICSS link parameters built from the command line, and that a block
 * built this way opens the port.
 */
#include <cstdlib>

#include "IcssCmdLine.h"
#include "IcssTestPort.h"

namespace {

// Print takes no context argument, so the text it receives collects in this list shared by the
// whole file. A test that compares the list has to clear it before each call.
std::vector<std::string> g_oPrinted;
EC_T_VOID Print(const EC_T_CHAR* szText) { g_oPrinted.emplace_back(szText); }

TEST(IcssCmdLine, BuildsTheParameterBlock)
{
    struct Case
    {
        std::vector<const char*> oWords;
        EC_T_DWORD dwInstance;
        EC_T_LINKMODE eMode;
        EC_T_BOOL bMaster;
        EC_T_BYTE byBoard;
        EC_T_BYTE byMac0;
    };
    // The words after -icss are port, link mode (1 polls, 0 uses interrupts), m or s, and board.
    // The second row expects interrupt mode to be built without complaint, although the driver's
    // open refuses that mode.
    const Case aCases[] = {
        {{"-icss", "1", "1", "m", "am572x-idk"}, 1, EcLinkMode_POLLING, EC_TRUE, EcLinkIcssBoard_am572x, 0x01},
        {{"-icss", "4", "0", "s", "am571x-idk"}, 4, EcLinkMode_INTERRUPT, EC_FALSE, EcLinkIcssBoard_am571x, 0x02},
        {{"-icss", "2", "1", "m", "am3359-icev2", "-v"}, 2, EcLinkMode_POLLING, EC_TRUE, EcLinkIcssBoard_am3359, 0x01},
    };
    for (const Case& oCase : aCases) {
        EC_T_LINK_PARMS_ICSS* pParms = nullptr;
        EC_T_DWORD dwUsed = 0;
        // An assertion rather than an expectation, because the checks below dereference pParms,
        // which stays null if nothing was built.
        ASSERT_EQ(EC_E_NOERROR, CreateLinkParmsFromCmdLineICSS(EC_T_DWORD(oCase.oWords.size()), oCase.oWords.data(), Print,
                                                               &dwUsed, &pParms));
        // The third case passes six words and still expects 5, so the trailing -v is left for the
        // caller to parse.
        EXPECT_EQ(5u, dwUsed);
        EXPECT_EQ(EC_LINK_PARMS_SIGNATURE_ICSS, pParms->linkParms.dwSignature);
        EXPECT_EQ(EC_LINK_PARMS_ICSS_SIZE, pParms->linkParms.dwSize);
        EXPECT_STREQ("ICSS", pParms->linkParms.szDriverIdent);
        EXPECT_EQ(oCase.dwInstance, pParms->linkParms.dwInstance);
        EXPECT_EQ(oCase.eMode, pParms->linkParms.eLinkMode);
        EXPECT_EQ(0u, pParms->linkParms.dwIstPriority);
        EXPECT_EQ(oCase.bMaster, pParms->bMaster);
        EXPECT_EQ(oCase.byBoard, pParms->eBoardType);
        // Only the first byte varies: 0x01 in the two m rows, 0x02 in the s row.
        const EC_T_BYTE abyMac[6] = {oCase.byMac0, 0xB4, 0xC3, 0xDD, 0xEE, 0xFF};
        EXPECT_EQ(0, std::memcmp(abyMac, pParms->abyMac, 6));
        EXPECT_EQ(EC_FALSE, pParms->bTts);
        EXPECT_EQ(nullptr, pParms->pfnTtsStartCycle);
        // The caller owns the block and releases it with free, so it has to come from the malloc
        // family.
        std::free(pParms);
    }
}

TEST(IcssCmdLine, RefusesBadWords)
{
    struct Case { std::vector<const char*> oWords; const char* szMessage; };
    const Case aCases[] = {
        {{"-icss", "0", "1", "m", "am572x-idk"}, "Port number must be between 1 and 4\n"},
        {{"-icss", "5", "1", "m", "am572x-idk"}, "Port number must be between 1 and 4\n"},
        {{"-icss", "1x", "1", "m", "am572x-idk"}, nullptr}, /* no number: refused without a reason */
        {{"-icss", "1", "2", "m", "am572x-idk"}, "Invalid Link Layer Mode (mode == 2)\n"},
        {{"-icss", "5", "1", "m", "am3359"}, "Unknown board name specified\n"}, /* the port is checked last */
        {{"-icss", "1", "1", "x", "am572x-idk"}, "Unknown master/slave flag specified\n"},
        {{"-icss", "1", "1", "m", "am572x"}, "Unknown board name specified\n"},
    };
    for (const Case& oCase : aCases) {
        g_oPrinted.clear();
        EC_T_LINK_PARMS_ICSS* pParms = nullptr;
        // Starts at 9 so that the 0 expected below shows a refusal writes the count.
        EC_T_DWORD dwUsed = 9;
        EXPECT_EQ(EC_E_INVALIDPARM, CreateLinkParmsFromCmdLineICSS(EC_T_DWORD(oCase.oWords.size()), oCase.oWords.data(),
                                                                   Print, &dwUsed, &pParms));
        EXPECT_EQ(nullptr, pParms);
        EXPECT_EQ(0u, dwUsed);
        // A null message turns into an empty list, so that case demands that nothing was printed;
        // the others demand exactly one message.
        const std::vector<std::string> oExpected =
            oCase.szMessage != nullptr ? std::vector<std::string>{oCase.szMessage} : std::vector<std::string>{};
        EXPECT_EQ(oExpected, g_oPrinted);
    }
    // Without the board word the count is 4, one short of the five needed.
    const char* aszShort[] = {"-icss", "1", "1", "m"};
    EC_T_LINK_PARMS_ICSS* pParms = nullptr;
    EC_T_DWORD dwUsed = 0;
    EXPECT_EQ(EC_E_INVALIDPARM, CreateLinkParmsFromCmdLineICSS(4, aszShort, Print, &dwUsed, &pParms));
}

TEST(IcssCmdLine, TheBlockOpensThePort)
{
    // Mode 1 matters here, since the open accepts no interrupt mode. Port 2 is the highest the
    // am3359 board has.
    const char* aszWords[] = {"-icss", "2", "1", "m", "am3359-icev2"};
    EC_T_LINK_PARMS_ICSS* pParms = nullptr;
    EC_T_DWORD dwUsed = 0;
    ASSERT_EQ(EC_E_NOERROR, CreateLinkParmsFromCmdLineICSS(5, aszWords, nullptr, &dwUsed, &pParms));
    CIcssTestPort oPort(eIcssEmuBoard_am3359, 2);
    // The copy overwrites the fixture's whole parameter block, port and board included, so the
    // fixture is built for the same am3359 port 2. The original can then be freed before the open.
    std::memcpy(&oPort.m_oParms, pParms, sizeof(*pParms));
    std::free(pParms);
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());
    EXPECT_EQ(eLinkStatus_OK, oPort.m_oDrv.pfEcLinkGetStatus(oPort.m_pvInstance));
}

} // namespace
