/*
 * The firmware's start-up on the host: it waits for the debugger's word,
 * reports the board, and its main task prints the banner and runs the
 * application (here with a command line that ends at once).
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <ti/sysbios/timers/dmtimer/Timer.h>

#include "EcOs.h"
#include "HostFirmwareEntry.h"
#include "HostPlatform.h"
#include "PelAppRig.h"
#include "PelMasterMain.h"
#include "main.h"

namespace {

const char* const C_szBanner = "\nSYS/BIOS ZentrelDemo ICSS Sample application\n";

/* a line that ends the application at once, with the usage text */
const char* const C_szQuickLine = "-v";

} // namespace

TEST(PelBoardStartTest, StartUpWaitsForTheDebuggerThenReportsTheBoardAndRunsTheApplication)
{
    PelAppRig oRig;
    PelMasterSetCommandLine(C_szQuickLine);
    g_auxClocksTimerHandle = nullptr;
    dbg_flg = 1;
    std::atomic<bool> bReturned{false};
    std::thread oBoard([&bReturned] {
        PelFirmwareMain();
        bReturned = true;
    });
    /* while the flag stays 1 the board waits in its first step */
    for (int i = 0; i < 1000; i++) {
        std::this_thread::yield();
    }
    EXPECT_EQ(oRig.TakeConsole(), "");
    EXPECT_FALSE(bReturned);
    EXPECT_EQ(HostBoardInitConfig(), 0u);
    /* the debugger lets it go; the kernel start returns on the host once every task has ended */
    dbg_flg = 0;
    oBoard.join();
    PelMasterSetCommandLine(nullptr);
    const std::string oLog = oRig.TakeConsole();
    EXPECT_EQ(oLog.rfind(std::string("boardName: AM572IDK\nboard type is AM572IDK\n") + C_szBanner, 0), 0u) << oLog;
    EXPECT_NE(oLog.find("Syntax:\n"), std::string::npos);
    EXPECT_EQ(HostBoardInitConfig(), 0xCAu);
    EXPECT_EQ(g_auxClocksTimerHandle, (EC_T_VOID*)Timer_getHandle(1));
    EXPECT_EQ(HostTasksAlive(), 0u);
}

TEST(PelBoardStartTest, TheBoardNameSelectsTheReportedBoardType)
{
    const struct
    {
        const char* szName;
        const char* szType;
    } aCases[] = {{"AM571IDK", "AM571IDK"}, {"AM572IDK", "AM572IDK"}, {"", "AM572IDK"}, {"AM571IDKX", "AM572IDK"}};
    for (const auto& c : aCases) {
        PelAppRig oRig;
        HostBoardSetName(c.szName);
        PelMasterSetCommandLine(C_szQuickLine);
        dbg_flg = 0;
        PelFirmwareMain();
        PelMasterSetCommandLine(nullptr);
        const std::string oLog = oRig.TakeConsole();
        EXPECT_EQ(oLog.rfind(std::string("boardName: ") + c.szName + "\nboard type is " + c.szType + "\n", 0), 0u)
            << oLog;
    }
}
