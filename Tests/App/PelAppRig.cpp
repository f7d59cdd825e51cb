/*
 * Runs the application's entry points on a kernel task against an emulated ICSS port and a
 * simulated segment, and returns their status and console text. The constructor connects the
 * segment, the timer and the console capture before the clock step begins to drive the firmware. A
 * run puts its inputs and results in a struct on the caller's stack, hands its address to the task
 * and waits for the flag that the task sets last.
 */
#include "PelAppRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <ti/sysbios/timers/dmtimer/Timer.h>
#include <xdc/runtime/Error.h>

#include "EcError.h"
#include "EcOs.h"
#include "LinkLayerCmdLine.h"
#include "PelMasterIni.h"
#include "QuorLogging.h"
#include "HostPlatform.h"
#include "PelMasterMain.h"
#include "SimNetworkBuilder.h"
#include "main.h"

namespace {

const uint32_t C_dwIcssPort = 4;

// Shared by the waiting caller and the task. The result is stored before bDone, so a caller that
// sees bDone set reads the final result.
struct MainRun
{
    const char*       szCmdLine;
    std::atomic<int>  nResult{0};
    std::atomic<bool> bDone{false};
};

EC_T_VOID MainRunEntry(EC_T_VOID* pvParams)
{
    MainRun* pRun = static_cast<MainRun*>(pvParams);
    PelMasterSetCommandLine(pRun->szCmdLine);
    pRun->nResult = PelMasterMain();
    // Drops the pointer to the caller's string before the run is reported as done.
    PelMasterSetCommandLine(nullptr);
    pRun->bDone = true;
}

} // namespace

// Stays outside the unnamed namespaces because the header's RunEntry names this struct at global
// scope; inside one it would be a different type.
struct IniRun
{
    const std::string*      pEni;
    bool                    bQuorDemo = false;
    // The same value that the built-in command line gives.
    EC_T_INT                nFlashAddress = -1;
    EC_T_DWORD              dwDurationMs = 10000;
    std::atomic<EC_T_DWORD> dwResult{0};
    std::atomic<bool>       bDone{false};
};

namespace {

EC_T_VOID IniRunEntry(EC_T_VOID* pvParams)
{
    IniRun*           pRun   = static_cast<IniRun*>(pvParams);
    EC_T_LINK_PARMS*  pLink  = nullptr;
    // A writable array, because strtok ends the word "-icss" by writing a terminator into it. The
    // 4 is the port that the constructor cables, C_dwIcssPort.
    EC_T_CHAR         szWords[] = "-icss 4 1 m am572x-idk";
    EC_T_CHAR*        szWord = strtok(szWords, " ");
    EC_T_CHAR*        szLine = szWords;
    EC_T_CHAR         szStorage[64];
    EC_T_BOOL         bGetNext = EC_TRUE;
    EXPECT_EQ(CreateLinkParmsFromCmdLine(&szWord, &szLine, szStorage, &bGetNext, &pLink), EC_E_NOERROR);
    EC_T_VOID* pvEvent = EcOsCreateEvent();
    EXPECT_EQ(OsAuxClkInit(0, 1000, pvEvent), EC_E_NOERROR);
    auto* pfnEntry = pRun->bQuorDemo ? QUORDemo : PelMasterIni;
    pRun->dwResult = pfnEntry(eCnfType_Data, (EC_T_BYTE*)pRun->pEni->data(), (EC_T_DWORD)pRun->pEni->size(), 1000,
                              2 /* verbosity: with the bus scan */, pRun->dwDurationMs, pLink, pvEvent, 0, EC_FALSE,
                              pRun->nFlashAddress, nullptr);
    // The clock was given the event, so it is shut down before the event is deleted.
    OsAuxClkDeinit();
    OsDeleteEvent(pvEvent);
    free(pLink);
    pRun->bDone = true;
}

} // namespace

PelAppRig::PelAppRig(std::unique_ptr<SimSegment> pSeg) : oEmu(eIcssEmuBoard_am572x), pSegment(std::move(pSeg))
{
    if (pSegment == nullptr) {
        pSegment = SimNetworkBuilder::DefaultNetwork();
    }
    EXPECT_NE(pSegment, nullptr);
    oEmu.Install();
    oEmu.Plug(C_dwIcssPort, &pSegment->MasterPort(0));
    Timer_setFunc(Timer_getHandle(1), TimerEmptyISR, 1);
    HostUartCapture(true);
    // Made last, as it drives an emulator that must already be installed and plugged in.
    m_pStep.reset(new CIcssEmuClockStep(oEmu));
}

PelAppRig::~PelAppRig()
{
    // Stopped first, so that no firmware step or stimulus runs while the capture ends and the
    // segment and emulator are destroyed.
    m_pStep.reset();
    HostUartCapture(false);
}

int PelAppRig::RunPelMasterMain(const char* szCmdLine)
{
    MainRun oRun;
    oRun.szCmdLine = szCmdLine;
    EXPECT_NE(EcOsCreateThread("MainTask", MainRunEntry, 1, 5120, &oRun), nullptr);
    HostWaitUntil([&oRun] { return oRun.bDone.load(); }, "PelMasterMain");
    // The task sets bDone before its entry function returns, so the flag alone does not show that
    // the task has finished.
    HostTasksWaitIdle();
    return oRun.nResult;
}

EC_T_DWORD PelAppRig::RunPelMasterIni(const std::string& oEni)
{
    IniRun oRun;
    oRun.pEni = &oEni;
    return RunEntry(oRun);
}

EC_T_DWORD PelAppRig::RunQuorDemo(const std::string& oEni, EC_T_INT nFlashAddress, EC_T_DWORD dwDurationMs)
{
    IniRun oRun;
    oRun.pEni          = &oEni;
    oRun.bQuorDemo     = true;
    oRun.nFlashAddress = nFlashAddress;
    oRun.dwDurationMs  = dwDurationMs;
    return RunEntry(oRun);
}

// Does the set-up that the two inner entries need before their task starts; RunPelMasterMain makes
// none of these calls itself.
EC_T_DWORD PelAppRig::RunEntry(IniRun& oRun)
{
    initFw();
    G_aLogParms[0] = {EC_LOG_LEVEL_INFO, CQuorLogging::LogMsgOsPrintf, nullptr};
    InitAuxClockTimer();
    bRun = EC_TRUE; /* as PelMasterMain sets it: the run lasts its duration */
    EXPECT_NE(EcOsCreateThread("MainTask", IniRunEntry, 1, 5120, &oRun), nullptr);
    HostWaitUntil([&oRun] { return oRun.bDone.load(); }, oRun.bQuorDemo ? "QUORDemo" : "PelMasterIni");
    HostTasksWaitIdle();
    return oRun.dwResult;
}

std::string PelAppRig::TakeConsole()
{
    std::string oText = HostUartTake();
    oText.erase(std::remove(oText.begin(), oText.end(), '\r'), oText.end());
    return oText;
}
