/*
 * The host run of the firmware: the board start-up on the host platform in
 * real time, the auxiliary cycle clock, and the PRU-ICSS port (the firmware's
 * own link driver on the emulated PRU-ICSS) cabled to the simulated default
 * network, with one broadcast read of the AL status per bus cycle. The master
 * application replaces this once it is built.
 */
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "EcError.h"
#include "EcLink.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "IcssCmdLine.h"
#include "IcssEmu.h"
#include "SimNetworkBuilder.h"
#include "SimSegment.h"
#include "SimSlaveCatalog.h"

#include <ti/board/board.h>
#include <ti/drv/uart/UART_stdio.h>
#include <ti/sysbios/timers/dmtimer/Timer.h>

namespace {
constexpr EC_T_DWORD kCycleHz  = 1000;
constexpr int        kCycles   = 100;
constexpr EC_T_DWORD kFwStepUs = 50;

/* BRD of the AL status register (2 bytes at 0x0130), broadcast, index idx */
void BuildAlStatusBrd(EC_T_BYTE* pbyFrame, EC_T_BYTE byIdx)
{
    static const EC_T_BYTE s_abyTemplate[30] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xB4, 0xC3, 0xDD,
                                                0xEE, 0xFF, 0x88, 0xA4, 0x0E, 0x10, 0x07, 0x00, 0x00, 0x00,
                                                0x30, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (size_t i = 0; i < sizeof(s_abyTemplate); i++) {
        pbyFrame[i] = s_abyTemplate[i];
    }
    pbyFrame[17] = byIdx;
}

void PrintText(const EC_T_CHAR* szText) { SysBiosPrintf("%s", szText); }

/* Opens the port with the firmware's own command-line words and driver table. */
EC_T_DWORD OpenPort(EC_T_LINK_DRV_DESC* pDrv, EC_T_VOID** ppvInstance)
{
    const EC_T_CHAR* aszArgs[] = {"-icss", "1", "1", "m", "am572x-idk"};
    EC_T_DWORD dwUsed = 0;
    EC_T_LINK_PARMS_ICSS* pParms = EC_NULL;
    EC_T_DWORD dwRes = CreateLinkParmsFromCmdLineICSS(5, aszArgs, PrintText, &dwUsed, &pParms);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    pDrv->dwValidationPattern = EC_LINK_DRV_DESC_PATTERN;
    pDrv->dwInterfaceVersion  = EC_LINK_DRV_DESC_VERSION;
    EC_PF_LLREGISTER pfRegister = OsGetLinkLayerRegFunc(pParms->linkParms.szDriverIdent);
    dwRes = (pfRegister == EC_NULL) ? EC_E_NOTFOUND : pfRegister(pDrv, sizeof(*pDrv));
    if (dwRes == EC_E_NOERROR) {
        dwRes = pDrv->pfEcLinkOpen(pParms, EC_NULL, EC_NULL, EC_NULL, ppvInstance);
    }
    free(pParms);
    return dwRes;
}

/* Takes every waiting frame; returns the working counter of the last reply. */
EC_T_WORD DrainReplies(EC_T_LINK_DRV_DESC* pDrv, EC_T_VOID* pvInstance, EC_T_DWORD* pdwReplies)
{
    EC_T_WORD wWkc = 0;
    for (;;) {
        EC_T_LINK_FRAMEDESC oDesc = {};
        if (pDrv->pfEcLinkRecvFrame(pvInstance, &oDesc) != EC_E_NOERROR || oDesc.pbyFrame == EC_NULL) {
            return wWkc;
        }
        if (oDesc.dwSize >= 30) {
            wWkc = (EC_T_WORD)(oDesc.pbyFrame[28] | (oDesc.pbyFrame[29] << 8));
            (*pdwReplies)++;
        }
        pDrv->pfEcLinkFreeRecvFrame(pvInstance, &oDesc);
    }
}
} // namespace

int main()
{
    HostPlatformStart(HostTimeMode::Real);
    Board_init(BOARD_INIT_UNLOCK_MMR | BOARD_INIT_MODULE_CLOCK | BOARD_INIT_PINMUX_CONFIG | BOARD_INIT_UART_STDIO);
    Board_IDInfo oInfo = {};
    Board_getIDInfo(&oInfo);
    UART_printf("boardName: %s\n", oInfo.boardName);

    if (EcOsInit(EC_NULL) != EC_E_NOERROR) {
        return 1;
    }
    g_auxClocksTimerHandle = Timer_getHandle(1);
    EC_T_VOID* pvCycleEvent = EcOsCreateEvent();
    if (pvCycleEvent == EC_NULL || OsAuxClkInit(0, kCycleHz, pvCycleEvent) != EC_E_NOERROR) {
        SysBiosPrintf("cycle clock could not be started\n");
        return 1;
    }

    std::unique_ptr<SimSegment> pSegment = SimNetworkBuilder::DefaultNetwork();
    if (pSegment == nullptr) {
        SysBiosPrintf("the simulated network could not be built: %s\n",
                      SimSlaveCatalog::FixtureProblem(SimSlaveCatalog::FixtureDir()).c_str());
        return 1;
    }
    CIcssEmu oEmu(eIcssEmuBoard_am572x);
    oEmu.Install();
    oEmu.Plug(1, &pSegment->MasterPort(0));
    oEmu.StartRun(kFwStepUs);

    EC_T_LINK_DRV_DESC oDrv = {};
    EC_T_VOID* pvInstance = EC_NULL;
    EC_T_DWORD dwRes = OpenPort(&oDrv, &pvInstance);
    if (dwRes != EC_E_NOERROR) {
        SysBiosPrintf("link open failed: %s (0x%08x)\n", "ICSS", (unsigned)dwRes);
        oEmu.StopRun();
        return 1;
    }
    SysBiosPrintf("ICSS port 1 open, link %s, %u Mbit/s\n",
                  oDrv.pfEcLinkGetStatus(pvInstance) == eLinkStatus_OK ? "up" : "down",
                  (unsigned)oDrv.pfEcLinkGetSpeed(pvInstance));

    EC_T_BYTE abyFrame[30];
    EC_T_DWORD dwReplies = 0;
    EC_T_WORD wWkc = 0;
    const EC_T_DWORD dwStart = OsQueryMsecCount();
    for (int i = 0; i < kCycles; i++) {
        EcOsWaitForEvent(pvCycleEvent, EC_WAITINFINITE);
        EC_T_WORD wLast = DrainReplies(&oDrv, pvInstance, &dwReplies);
        wWkc = (dwReplies > 0) ? wLast : wWkc;
        BuildAlStatusBrd(abyFrame, (EC_T_BYTE)i);
        EC_T_LINK_FRAMEDESC oDesc = {};
        oDesc.pbyFrame = abyFrame;
        oDesc.dwSize   = sizeof(abyFrame);
        oDrv.pfEcLinkSendFrame(pvInstance, &oDesc);
    }
    SysBiosPrintf("%d bus cycles at %u Hz in %u ms: %u replies, last working counter %u (slaves on the segment: %u)\n",
                  kCycles, (unsigned)kCycleHz, (unsigned)(OsQueryMsecCount() - dwStart), (unsigned)dwReplies,
                  (unsigned)wWkc, (unsigned)pSegment->SlaveCount());
    std::printf("%s\n", pSegment->Table().c_str());

    oDrv.pfEcLinkClose(pvInstance);
    oEmu.StopRun();
    OsAuxClkDeinit();
    OsDeleteEvent(pvCycleEvent);

    SysBiosPrintf("The master application is not built yet: nothing more to run.\n");
    std::fflush(stdout);
    return 0;
}
