/*
 * Several master instances on the ports of one emulated board, each port
 * cabled to a simulated segment of its own, in manual time: initialised one
 * after another in any order or at once from several tasks, each instance
 * reaches OP on its own segment or is refused at initialisation with a code
 * that says why; re-initialising one leaves the others' register reads and
 * outputs working.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>

#include "EcApi.h"
#include "EcError.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "IcssEmuLinkParms.h"
#include "InterfaceOnBusRig.h"
#include "LinkOsLayer.h"
#include "MasterENI.h"
#include "RequireNetwork.h"

namespace {

const EC_T_DWORD C_dwTimeoutMs = 15000;
/* the first digital output terminal of the embedded ENI and where its outputs land in the slave */
const EC_T_WORD C_wOutputSlave = 1002;
const uint16_t  C_wOutputPhys  = 0x0F00;

/* One board, each of its four ports cabled to a segment mirrored from the embedded ENI; instance id = port - 1.
 * One job task runs the jobs of every initialised instance each 1 ms cycle, then the PRU's turn; as in the
 * application, an instance's jobs stop before it is de-initialised and start after it is initialised. */
class BoardInstances
{
public:
    BoardInstances() : m_oEmu(eIcssEmuBoard_am572x)
    {
        m_oEmu.Install();
        for (EC_T_DWORD dwPort = 1; dwPort <= 4; dwPort++) {
            Port& oPort = m_aoPort[dwPort - 1];
            oPort.pCfg.reset(new MasterConfig());
            SimEniNetwork oNet(oPort.pCfg->oCfg);
            oPort.pSegment = RequireMirror(oNet, &SimSegment::HostClockNs);
            m_oEmu.Plug(dwPort, &oPort.pSegment->MasterPort(0));
        }
        m_bJobEnded = false;
        EXPECT_NE(EcOsCreateThread("tEcJobTask", JobTaskEntry, 12, 0x4000, this), nullptr);
    }

    ~BoardInstances()
    {
        for (EC_T_DWORD dwPort = 1; dwPort <= 4; dwPort++) {
            if (m_aoPort[dwPort - 1].bInitialised) {
                EXPECT_EQ(EC_E_NOERROR, Deinit(dwPort));
            }
        }
        m_bJobStop = true;
        HostWaitUntil([this] { return m_bJobEnded.load(); }, "job task end");
        *G_pLogParmsVelEthercat = {0, nullptr, nullptr};
    }

    /* posts the initialisation of the port's instance to its API task; WaitInit gives its result */
    void PostInit(EC_T_DWORD dwPort, bool bMaster)
    {
        Port& oPort = m_aoPort[dwPort - 1];
        oPort.oLinkParms = IcssEmuLinkParms(eIcssEmuBoard_am572x, dwPort, bMaster ? EC_TRUE : EC_FALSE);
        oPort.pCfg->oParms.pLinkParms = &oPort.oLinkParms.linkParms;
        oPort.oApi.Post([this, dwPort] { return ztInitMaster(dwPort - 1, &m_aoPort[dwPort - 1].pCfg->oParms); });
    }
    EC_T_DWORD WaitInit(EC_T_DWORD dwPort)
    {
        const EC_T_DWORD dwRes = m_aoPort[dwPort - 1].oApi.Wait();
        std::lock_guard<std::mutex> oCycle(m_oCycleLock);
        m_aoPort[dwPort - 1].bInitialised = dwRes == EC_E_NOERROR;
        return dwRes;
    }
    EC_T_DWORD Init(EC_T_DWORD dwPort, bool bMaster)
    {
        PostInit(dwPort, bMaster);
        return WaitInit(dwPort);
    }
    EC_T_DWORD Deinit(EC_T_DWORD dwPort)
    {
        {
            std::lock_guard<std::mutex> oCycle(m_oCycleLock);
            m_aoPort[dwPort - 1].bInitialised = false;
        }
        return Api(dwPort, [dwPort] { return ztDeinitMaster(dwPort - 1); });
    }

    /* configured from the embedded ENI and brought to OP */
    EC_T_DWORD ToOp(EC_T_DWORD dwPort)
    {
        const EC_T_DWORD dwRes = Api(dwPort, [dwPort] {
            return ztConfigureMaster(dwPort - 1, eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data,
                                     (EC_T_DWORD)MasterENI_xml_data_size);
        });
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        return Api(dwPort, [dwPort] { return ztSetMasterState(dwPort - 1, C_dwTimeoutMs, eEcatState_OP); });
    }

    /* the instance reads the output slave's AL status (OP) and its outputs reach that slave on its own segment */
    void ExpectWorking(EC_T_DWORD dwPort, EC_T_BYTE byPattern)
    {
        SCOPED_TRACE("port " + std::to_string(dwPort));
        EC_T_BYTE abyAlStatus[2] = {};
        ASSERT_EQ(EC_E_NOERROR, Api(dwPort, [dwPort, &abyAlStatus] {
                      return ztReadSlaveRegister(dwPort - 1, EC_TRUE, C_wOutputSlave, 0x0130, abyAlStatus,
                                                 sizeof(abyAlStatus), C_dwTimeoutMs);
                  }));
        EXPECT_EQ(eEcatState_OP, abyAlStatus[0] & 0x0F);
        EC_T_PROCESS_VAR_INFO oVar{};
        EC_T_WORD             wRead = 0;
        ASSERT_EQ(EC_E_NOERROR, Api(dwPort, [dwPort, &oVar, &wRead] {
                      return ztGetSlaveOutpVarInfo(dwPort - 1, EC_TRUE, C_wOutputSlave, 1, &oVar, &wRead);
                  }));
        const EC_T_DWORD dwSlave = Api(dwPort, [dwPort] { return ztGetSlaveId(dwPort - 1, C_wOutputSlave); });
        EC_T_BYTE* pbyOut = ztGetProcessImageOutputPtr(dwPort - 1);
        ASSERT_NE(nullptr, pbyOut);
        {
            std::lock_guard<std::mutex> oCycle(m_oCycleLock);
            EC_T_BYTE& byOut = pbyOut[oVar.nBitOffs / 8];
            byOut = (EC_T_BYTE)((byOut & ~(0x0F << (oVar.nBitOffs % 8))) | ((byPattern & 0x0F) << (oVar.nBitOffs % 8)));
        }
        InterfaceOnBusRig::LetTimePass(5);
        std::lock_guard<std::mutex> oCycle(m_oCycleLock);
        EXPECT_EQ(byPattern & 0x0F, m_aoPort[dwPort - 1].pSegment->Slave(dwSlave).ReadMemory(C_wOutputPhys, 1)[0] & 0x0F);
    }

    bool Logged(EC_T_DWORD dwPort, const std::string& oPart)
    {
        std::lock_guard<std::mutex> oGuard(m_aoPort[dwPort - 1].pCfg->oLogLock);
        for (const std::string& oLine : m_aoPort[dwPort - 1].pCfg->aLog) {
            if (oLine.find(oPart) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    struct Port
    {
        std::unique_ptr<MasterConfig> pCfg;
        EC_T_LINK_PARMS_ICSS          oLinkParms{};
        std::unique_ptr<SimSegment>   pSegment;
        ApiTask                       oApi;
        bool                          bInitialised = false;
    };

    EC_T_DWORD Api(EC_T_DWORD dwPort, std::function<EC_T_DWORD()> fnCall)
    {
        return m_aoPort[dwPort - 1].oApi.Run(std::move(fnCall));
    }

    static EC_T_VOID JobTaskEntry(EC_T_VOID* pvParams)
    {
        BoardInstances* pBoard = static_cast<BoardInstances*>(pvParams);
        while (!pBoard->m_bJobStop) {
            NoOsSleep(1);
            std::lock_guard<std::mutex> oCycle(pBoard->m_oCycleLock);
            for (EC_T_DWORD dwId = 0; dwId < 4; dwId++) {
                if (!pBoard->m_aoPort[dwId].bInitialised) {
                    continue;
                }
                EC_T_USER_JOB_PARMS oParms;
                ztExecJob(dwId, eUsrJob_ProcessAllRxFrames, &oParms);
                ztExecJob(dwId, eUsrJob_SendAllCycFrames, &oParms);
                ztExecJob(dwId, eUsrJob_MasterTimer, EC_NULL);
                ztExecJob(dwId, eUsrJob_SendAcycFrames, &oParms);
            }
            pBoard->m_oEmu.Step();
        }
        pBoard->m_bJobEnded = true;
    }

    CIcssEmu          m_oEmu;
    Port              m_aoPort[4];
    std::mutex        m_oCycleLock; /* held by the job task for a cycle: what the test reads or writes of it */
    std::atomic<bool> m_bJobStop{false};
    std::atomic<bool> m_bJobEnded{true};
};

struct InitStep
{
    EC_T_DWORD dwPort;
    bool       bMaster;
    EC_T_DWORD dwExpected;
};

const char* RefusalText(EC_T_DWORD dwCode)
{
    return dwCode == EC_E_INVALIDSTATE ? "open the master port of its PRU-ICSS first" : "in use by running port";
}

/* with every instance gone, the two instances of one PRU-ICSS initialise and work again */
void ExpectAValidPairWorks(BoardInstances& oBoard, const std::set<EC_T_DWORD>& oInitialised)
{
    for (EC_T_DWORD dwPort : oInitialised) {
        EXPECT_EQ(EC_E_NOERROR, oBoard.Deinit(dwPort));
    }
    ASSERT_EQ(EC_E_NOERROR, oBoard.Init(1, true));
    ASSERT_EQ(EC_E_NOERROR, oBoard.Init(2, false));
    for (EC_T_DWORD dwPort : {1u, 2u}) {
        ASSERT_EQ(EC_E_NOERROR, oBoard.ToOp(dwPort));
    }
    oBoard.ExpectWorking(1, 0x0A);
    oBoard.ExpectWorking(2, 0x05);
}

} // namespace

TEST(IfBoardPorts, InstancesInitialisedInAnyOrderReachOpOrAreRefused)
{
    const EC_T_DWORD OK       = EC_E_NOERROR;
    const EC_T_DWORD NOMASTER = EC_E_INVALIDSTATE;
    const EC_T_DWORD INUSE    = EC_E_BUSY;
    const std::vector<InitStep> aOrders[] = {
        {{2, false, NOMASTER}, {1, true, OK}, {2, false, OK}},
        {{1, true, OK}, {3, true, INUSE}, {3, false, INUSE}, {2, false, OK}},
        {{4, true, OK}, {3, false, OK}, {1, true, INUSE}, {2, false, INUSE}},
        {{3, true, OK}, {1, true, INUSE}, {2, false, NOMASTER}, {4, false, OK}},
    };
    for (const std::vector<InitStep>& oOrder : aOrders) {
        SCOPED_TRACE("order starting with port " + std::to_string(oOrder[0].dwPort));
        BoardInstances         oBoard;
        std::set<EC_T_DWORD>   oInitialised;
        for (const InitStep& oStep : oOrder) {
            const EC_T_DWORD dwRes = oBoard.Init(oStep.dwPort, oStep.bMaster);
            EXPECT_EQ(oStep.dwExpected, dwRes) << "port " << oStep.dwPort;
            if (dwRes == EC_E_NOERROR) {
                oInitialised.insert(oStep.dwPort);
            } else {
                EXPECT_TRUE(oBoard.Logged(oStep.dwPort, RefusalText(oStep.dwExpected))) << "port " << oStep.dwPort;
            }
        }
        for (EC_T_DWORD dwPort : oInitialised) {
            EXPECT_EQ(EC_E_NOERROR, oBoard.ToOp(dwPort)) << "port " << dwPort;
        }
        for (EC_T_DWORD dwPort : oInitialised) {
            oBoard.ExpectWorking(dwPort, (EC_T_BYTE)(dwPort * 3));
        }
        ExpectAValidPairWorks(oBoard, oInitialised);
    }
}

TEST(IfBoardPorts, ReinitialisingOneInstanceLeavesItsNeighbourWorking)
{
    BoardInstances oBoard;
    ASSERT_EQ(EC_E_NOERROR, oBoard.Init(1, true));
    ASSERT_EQ(EC_E_NOERROR, oBoard.Init(2, false));
    ASSERT_EQ(EC_E_NOERROR, oBoard.ToOp(1));
    ASSERT_EQ(EC_E_NOERROR, oBoard.ToOp(2));

    /* the other port's instance comes back while the master port's runs on */
    ASSERT_EQ(EC_E_NOERROR, oBoard.Deinit(2));
    ASSERT_EQ(EC_E_NOERROR, oBoard.Init(2, false));
    ASSERT_EQ(EC_E_NOERROR, oBoard.ToOp(2));
    oBoard.ExpectWorking(1, 0x03);
    oBoard.ExpectWorking(2, 0x0C);

    /* the master port's instance is refused while the other runs, which works on */
    ASSERT_EQ(EC_E_NOERROR, oBoard.Deinit(1));
    EXPECT_EQ(EC_E_BUSY, oBoard.Init(1, true));
    EXPECT_TRUE(oBoard.Logged(1, RefusalText(EC_E_BUSY)));
    oBoard.ExpectWorking(2, 0x09);

    ExpectAValidPairWorks(oBoard, {2});
}

TEST(IfBoardPorts, InstancesInitialisedAtOnceReachOpOrAreRefused)
{
    /* whichever takes the hardware first runs; the others may be refused, with one of the two codes */
    struct AtOnce
    {
        std::vector<InitStep> aoInit;
        size_t                nMaxRunning;
    };
    const AtOnce aCases[] = {
        {{{1, true, 0}, {2, false, 0}}, 2},
        {{{1, true, 0}, {3, true, 0}}, 1},
        {{{1, true, 0}, {2, false, 0}, {3, true, 0}, {4, false, 0}}, 2},
    };
    for (const AtOnce& oCase : aCases) {
        SCOPED_TRACE(std::to_string(oCase.aoInit.size()) + " instances, max " + std::to_string(oCase.nMaxRunning));
        BoardInstances       oBoard;
        std::set<EC_T_DWORD> oInitialised;
        for (const InitStep& oStep : oCase.aoInit) {
            oBoard.PostInit(oStep.dwPort, oStep.bMaster);
        }
        for (const InitStep& oStep : oCase.aoInit) {
            const EC_T_DWORD dwRes = oBoard.WaitInit(oStep.dwPort);
            EXPECT_TRUE(dwRes == EC_E_NOERROR || dwRes == EC_E_BUSY || dwRes == EC_E_INVALIDSTATE)
                << "port " << oStep.dwPort << std::hex << ": 0x" << dwRes;
            if (dwRes == EC_E_NOERROR) {
                oInitialised.insert(oStep.dwPort);
            }
        }
        EXPECT_GE(oInitialised.size(), 1u);
        EXPECT_LE(oInitialised.size(), oCase.nMaxRunning);
        for (EC_T_DWORD dwPort : oInitialised) {
            EXPECT_EQ(EC_E_NOERROR, oBoard.ToOp(dwPort)) << "port " << dwPort;
        }
        for (EC_T_DWORD dwPort : oInitialised) {
            oBoard.ExpectWorking(dwPort, (EC_T_BYTE)(dwPort * 5));
        }
        ExpectAValidPairWorks(oBoard, oInitialised);
    }
}

/* a redundancy port that is the main port: the instance is refused, its log says why, and it initialises with its
 * main port alone right after */
TEST(IfBoardPorts, ARedundancyPortThatIsTheMainPortIsRefusedAsOpenAlready)
{
    InterfaceOnBusRig oRig(0, false);
    oRig.oRedLinkParms        = IcssEmuLinkParms(eIcssEmuBoard_am572x, 1, EC_FALSE);
    oRig.oParms.pLinkParmsRed = &oRig.oRedLinkParms.linkParms;
    EXPECT_EQ(EC_E_BUSY, oRig.CreateInstance());
    EXPECT_TRUE(oRig.Logged("EcLinkOpen(): port 1 refused: it is open already!\n"));
    oRig.oParms.pLinkParmsRed = nullptr;
    EXPECT_EQ(EC_E_NOERROR, oRig.CreateInstance());
}
