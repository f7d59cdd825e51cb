/*
 * Several ports of one board at once: a port opens only where it disturbs no
 * running port and its PRU-ICSS has been started by its master port; any other
 * open is refused with a code and a message that say why, and leaves nothing
 * behind. Every port that runs keeps its frames intact whatever the others do.
 */
#include <set>

#include "IcssBoardPorts.h"
#include "InterfaceOnBusRig.h"

namespace {

struct OpenStep
{
    uint32_t dwPort;
    bool bMaster;
    EC_T_DWORD dwExpected;
    const char* szSays; /* a refusal's message, after "EcLinkOpen(): " */
};

struct OrderCase
{
    const char* szWhat;
    std::vector<OpenStep> oSteps;
};

bool LogHas(const IcssLogCapture& oLog, const char* szPart)
{
    for (const std::string& oLine : oLog.oLines) {
        if (oLine.find(szPart) != std::string::npos) {
            return true;
        }
    }
    return false;
}

/* after any refusal, the two ports of one PRU-ICSS open and run again */
void ExpectAValidPairRuns(CIcssBoardPorts& oBoard)
{
    for (uint32_t dwPort : oBoard.OpenPorts()) {
        EXPECT_EQ(EC_E_NOERROR, oBoard.Close(dwPort));
    }
    EXPECT_EQ(EC_E_NOERROR, oBoard.Open(3, true));
    EXPECT_EQ(EC_E_NOERROR, oBoard.Open(4, false));
    EXPECT_EQ((std::vector<uint32_t>{3, 4}), oBoard.PortsEchoing(90));
}

TEST(IcssPortSharing, PortsOpenedOneAfterAnotherRunOrAreRefusedWithTheReason)
{
    const EC_T_DWORD OK = EC_E_NOERROR;
    const EC_T_DWORD NOMASTER = EC_E_INVALIDSTATE;
    const EC_T_DWORD INUSE = EC_E_BUSY;
    const OrderCase aCases[] = {
        {"master port, then the other port", {{1, true, OK, ""}, {2, false, OK, ""}}},
        {"other port first",
         {{2, false, NOMASTER, "port 2 refused: open the master port of its PRU-ICSS first (port 1)!"},
          {1, true, OK, ""},
          {2, false, OK, ""}}},
        {"port 2 as master port", {{2, true, OK, ""}, {1, false, OK, ""}}},
        {"second PRU-ICSS, other port first",
         {{4, false, NOMASTER, "port 4 refused: open the master port of its PRU-ICSS first (port 3)!"},
          {3, true, OK, ""},
          {4, false, OK, ""}}},
        {"same PRU on both PRU-ICSS",
         {{1, true, OK, ""},
          {3, true, INUSE, "port 3 refused: its PRU-ICSS start-up clears memory in use by running port 1!"},
          {3, false, INUSE, "port 3 refused: its frame memory is in use by running port 1!"}}},
        {"other PRU on the other PRU-ICSS",
         {{1, true, OK, ""},
          {4, true, INUSE, "port 4 refused: its PRU-ICSS start-up clears memory in use by running port 1!"},
          {4, false, NOMASTER, "port 4 refused: open the master port of its PRU-ICSS first (port 3)!"}}},
        {"four ports",
         {{1, true, OK, ""},
          {2, false, OK, ""},
          {3, true, INUSE, "port 3 refused: its PRU-ICSS start-up clears memory in use by running port 1!"},
          {4, false, INUSE, "port 4 refused: its frame memory is in use by running port 2!"}}},
        {"four ports from the second PRU-ICSS",
         {{4, true, OK, ""},
          {3, false, OK, ""},
          {2, true, INUSE, "port 2 refused: its PRU-ICSS start-up clears memory in use by running port 3!"},
          {1, false, INUSE, "port 1 refused: its frame memory is in use by running port 3!"}}},
        {"two master ports on one PRU-ICSS",
         {{1, true, OK, ""},
          {2, true, INUSE, "port 2 refused: its PRU-ICSS start-up clears memory in use by running port 1!"}}},
        {"a running port opened again",
         {{1, true, OK, ""},
          {2, false, OK, ""},
          {2, false, INUSE, "port 2 refused: it is open already!"},
          {1, true, INUSE, "port 1 refused: it is open already!"}}},
    };
    for (const OrderCase& oCase : aCases) {
        SCOPED_TRACE(oCase.szWhat);
        CIcssBoardPorts oBoard;
        std::set<uint32_t> oRunning;
        for (const OpenStep& oStep : oCase.oSteps) {
            const EC_T_DWORD dwRes = oBoard.Open(oStep.dwPort, oStep.bMaster);
            EXPECT_EQ(oStep.dwExpected, dwRes) << "port " << oStep.dwPort;
            if (dwRes == EC_E_NOERROR) {
                oRunning.insert(oStep.dwPort);
            } else {
                EXPECT_TRUE(LogHas(oBoard.Log(oStep.dwPort), oStep.szSays)) << "port " << oStep.dwPort;
            }
            /* every running port keeps its own frames, whatever was opened or refused next to it */
            EXPECT_EQ(std::vector<uint32_t>(oRunning.begin(), oRunning.end()),
                      oBoard.PortsEchoing(uint8_t(oRunning.size())));
        }
        ExpectAValidPairRuns(oBoard);
    }
}

/* Re-opening a port while its neighbour runs: the other port reopens and the master port runs on; the master
 * port is refused while the other port runs, as a master port and as a second port (its PRU-ICSS has no master
 * port then), and the other port runs on; it opens again once it is alone. */
TEST(IcssPortSharing, ReopeningAPortLeavesItsNeighbourRunning)
{
    for (const uint32_t dwMaster : {1u, 4u}) {
        const uint32_t dwOther = dwMaster % 2 == 1 ? dwMaster + 1 : dwMaster - 1;
        SCOPED_TRACE("master port " + std::to_string(dwMaster));
        CIcssBoardPorts oBoard;
        const std::vector<uint32_t> oBoth = dwMaster < dwOther ? std::vector<uint32_t>{dwMaster, dwOther}
                                                                : std::vector<uint32_t>{dwOther, dwMaster};
        ASSERT_EQ(EC_E_NOERROR, oBoard.Open(dwMaster, true));
        ASSERT_EQ(EC_E_NOERROR, oBoard.Open(dwOther, false));
        EXPECT_EQ(oBoth, oBoard.PortsEchoing(1));

        EXPECT_EQ(EC_E_NOERROR, oBoard.Close(dwOther));
        EXPECT_EQ(EC_E_NOERROR, oBoard.Open(dwOther, false));
        EXPECT_EQ(oBoth, oBoard.PortsEchoing(2));

        const std::string oPorts = "port " + std::to_string(dwMaster) + " refused: ";
        EXPECT_EQ(EC_E_NOERROR, oBoard.Close(dwMaster));
        EXPECT_EQ(EC_E_BUSY, oBoard.Open(dwMaster, true));
        EXPECT_TRUE(LogHas(oBoard.Log(dwMaster), (oPorts + "its PRU-ICSS start-up clears memory in use by running port " +
                                                  std::to_string(dwOther) + "!").c_str()));
        EXPECT_EQ(std::vector<uint32_t>{dwOther}, oBoard.PortsEchoing(3));
        EXPECT_EQ(EC_E_INVALIDSTATE, oBoard.Open(dwMaster, false));
        EXPECT_TRUE(LogHas(oBoard.Log(dwMaster), (oPorts + "its PRU-ICSS has no master port, port " +
                                                  std::to_string(dwOther) + " runs as a second port!").c_str()));
        EXPECT_EQ(std::vector<uint32_t>{dwOther}, oBoard.PortsEchoing(4));

        EXPECT_EQ(EC_E_NOERROR, oBoard.Close(dwOther));
        EXPECT_EQ(EC_E_NOERROR, oBoard.Open(dwMaster, true));
        EXPECT_EQ(EC_E_NOERROR, oBoard.Open(dwOther, false));
        EXPECT_EQ(oBoth, oBoard.PortsEchoing(5));
    }
}

/* A second port opened while the master port of its PRU-ICSS is in its start-up is refused with that reason, and
 * opens once the start-up is done. Only the test moves time, so the master port's start-up waits for it. */
TEST(IcssPortSharing, ASecondPortIsRefusedWhileItsMasterPortStarts)
{
    CIcssBoardPorts oBoard;
    ApiTask oMaster;
    {
        HostTimeDriverScope oDriver;
        oMaster.Post([&oBoard] { return oBoard.Open(1, true); });
        /* the master port claimed and in its start-up's waits before time moves */
        HostTasksWaitIdle();
        HostTimeAdvanceMs(10);
        ASSERT_TRUE(oMaster.Busy());
        EXPECT_EQ(EC_E_INVALIDSTATE, oBoard.Open(2, false));
        EXPECT_TRUE(LogHas(oBoard.Log(2), "port 2 refused: master port 1 is still starting its PRU-ICSS!"));
        /* the link's start-up waits at most 12 s for a stable link */
        for (int ms = 0; (ms < 20000) && oMaster.Busy(); ms++) {
            HostTimeAdvanceMs(1);
        }
    }
    EXPECT_EQ(EC_E_NOERROR, oMaster.Wait());
    EXPECT_EQ(EC_E_NOERROR, oBoard.Open(2, false));
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), oBoard.PortsEchoing(5));
}

/* Two ports opened at the same moment from two tasks: whichever comes first, each either runs with its frames
 * intact or is refused with one of the two codes, and the refusal leaves nothing behind. */
TEST(IcssPortSharing, PortsOpenedAtOnceFromTwoTasksRunOrAreRefused)
{
    struct PairCase
    {
        OpenStep aoOpen[2];
        bool bBothMayRun;
    };
    const PairCase aCases[] = {
        {{{1, true, EC_E_NOERROR, ""}, {2, false, EC_E_INVALIDSTATE, ""}}, true},
        {{{2, false, EC_E_INVALIDSTATE, ""}, {1, true, EC_E_NOERROR, ""}}, true},
        {{{3, true, EC_E_NOERROR, ""}, {4, false, EC_E_INVALIDSTATE, ""}}, true},
        {{{1, true, EC_E_BUSY, ""}, {3, true, EC_E_BUSY, ""}}, false},
        {{{1, true, EC_E_BUSY, ""}, {4, true, EC_E_BUSY, ""}}, false},
        {{{1, true, EC_E_BUSY, ""}, {2, true, EC_E_BUSY, ""}}, false},
    };
    for (int iRound = 0; iRound < 3; iRound++) {
        for (const PairCase& oCase : aCases) {
            SCOPED_TRACE("ports " + std::to_string(oCase.aoOpen[0].dwPort) + " and " +
                         std::to_string(oCase.aoOpen[1].dwPort));
            CIcssBoardPorts oBoard;
            ApiTask aoTask[2];
            for (int i = 0; i < 2; i++) {
                const OpenStep oStep = oCase.aoOpen[i];
                aoTask[i].Post([&oBoard, oStep] { return oBoard.Open(oStep.dwPort, oStep.bMaster); });
            }
            EC_T_DWORD adwRes[2];
            for (int i = 0; i < 2; i++) {
                adwRes[i] = aoTask[i].Wait();
                /* the code a refusal of this port gives (its master port opens or it is in use), or success */
                EXPECT_TRUE(adwRes[i] == EC_E_NOERROR || adwRes[i] == oCase.aoOpen[i].dwExpected)
                    << "port " << oCase.aoOpen[i].dwPort << std::hex << ": 0x" << adwRes[i];
            }
            const int iRunning = (adwRes[0] == EC_E_NOERROR) + (adwRes[1] == EC_E_NOERROR);
            EXPECT_GE(iRunning, 1);
            EXPECT_LE(iRunning, oCase.bBothMayRun ? 2 : 1);
            EXPECT_EQ(oBoard.OpenPorts(), oBoard.PortsEchoing(7));
            ExpectAValidPairRuns(oBoard);
        }
    }
}

} // namespace
