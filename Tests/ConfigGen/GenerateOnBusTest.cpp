/*
 * A master configured from its bus instead of an ENI: the scan reads every
 * slave's EEPROM, the configuration is generated from it and applied, and
 * the bus reaches PREOP, or OP with process data where asked for.
 */
#include <gtest/gtest.h>
#include "LargestBus.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "EcError.h"
#include "EcTestPaths.h"
#include "HostPlatform.h"
#include "EniGenerator.h"
#include "InstanceCall.h"
#include "InterfaceOnBusRig.h"
#include "MasterENI.h"
#include "QueueRefusal.h"
#include "SiiImageBuilder.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 15000;

EC_T_DWORD Generate(InterfaceOnBusRig& oRig, EC_T_CNF_TYPE eType)
{
    return oRig.oApi.Run([eType] {
        return WithInstance(0, EC_TRUE, [eType](CQuorInterface* pIf) { return pIf->ConfigureMaster(eType, nullptr, 0); });
    });
}

EC_T_DWORD Request(InterfaceOnBusRig& oRig, EC_T_STATE eState)
{
    return oRig.oApi.Run([eState] {
        return WithInstance(0, EC_FALSE, [eState](CQuorInterface* pIf) { return pIf->SetMasterState(C_dwStateTimeoutMs, eState); });
    });
}

} // namespace

TEST(GenerateOnBus, EachGeneratedTypeBringsTheDefaultBusToItsHighestState)
{
    struct
    {
        EC_T_CNF_TYPE eType;
        EC_T_STATE    eHighest;
    } aCases[] = {{eCnfType_GenPreopENI, eEcatState_PREOP},
                  {eCnfType_GenPreopENIWithCRC, eEcatState_PREOP},
                  {eCnfType_GenOpENI, eEcatState_OP}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.eType);
        InterfaceOnBusRig oRig;
        ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
        oRig.StartJobTask();
        ASSERT_EQ(Generate(oRig, c.eType), EC_E_NOERROR);
        EXPECT_EQ(Request(oRig, c.eHighest), EC_E_NOERROR);
        EXPECT_EQ(oRig.pIf->m_oVelEcatDesc.poMaster->m_nCfgSlaveCount, 8u);
        /* only the CRC variant carries the checksum the interface sets */
        EXPECT_EQ(oRig.pIf->m_poEcConfigData->m_dwConfigCheckSum == 0xFFFFFFFF, c.eType == eCnfType_GenPreopENIWithCRC);
        EXPECT_EQ(Request(oRig, eEcatState_INIT), EC_E_NOERROR);
    }
}

namespace {

/* the sync-manager and FMMU settings a slave's init commands write on the way to SAFEOP, by register; an
 * FMMU's logical start address and bits are left out (the image layouts place the slaves differently) */
std::map<EC_T_WORD, std::vector<EC_T_BYTE>> SmAndFmmuSettings(const EC_T_ENI_SLAVE* pSlave)
{
    std::map<EC_T_WORD, std::vector<EC_T_BYTE>> aSettings;
    for (EC_T_WORD w = 0; w < pSlave->wNumEcatInitCmds; w++) {
        const EcInitCmdDesc* pCmd = pSlave->apPkdEcatInitCmdDesc[w];
        const EC_T_WORD      wAdo = EcCmdHdrGetAdo(&pCmd->EcCmdHeader);
        const EC_T_WORD      wLen = EcInitCmdGetDataLen(pCmd);
        if ((EcCmdHdrGetCmd(&pCmd->EcCmdHeader) != EC_CMD_TYPE_FPWR) || (wAdo < 0x0600) || (wAdo >= 0x0900) ||
            ((EcInitCmdGetTransition(pCmd) & (ECAT_INITCMD_I_P | ECAT_INITCMD_P_S | ECAT_INITCMD_S_O)) == 0)) {
            continue;
        }
        std::vector<EC_T_BYTE> aData(EcInitCmdData(pCmd), EcInitCmdData(pCmd) + wLen);
        if (std::all_of(aData.begin(), aData.end(), [](EC_T_BYTE b) { return b == 0; })) {
            continue; /* a clearing */
        }
        if ((wAdo < 0x0800) && (aData.size() == 16)) {
            std::fill(aData.begin(), aData.begin() + 4, 0);
            aData[6] = aData[7] = 0;
        }
        aSettings[wAdo] = aData;
    }
    return aSettings;
}

/* the logical reads and writes of process data: command, length, expected working counter */
std::vector<std::tuple<int, int, int>> ProcessDataCmds(CEcConfigData& oCfg, EC_T_DWORD dwMbxStateAddr)
{
    std::vector<std::tuple<int, int, int>> aCmds;
    for (EC_T_DWORD dwCmd = 0; dwCmd < (EC_T_DWORD)oCfg.GetNumCyclicCmds(0, 0); dwCmd++) {
        EcCycCmdConfigDesc* pCmd = nullptr;
        EXPECT_EQ(oCfg.ReadCyclicCmd(&pCmd, 0, 0, dwCmd), EC_E_NOERROR);
        const EC_T_BYTE byCmd = EcCmdHdrGetCmd(&pCmd->EcCmdHeader);
        if (((byCmd == EC_CMD_TYPE_LRD) || (byCmd == EC_CMD_TYPE_LWR) || (byCmd == EC_CMD_TYPE_LRW)) &&
            (EcCmdHdrGetAddr(&pCmd->EcCmdHeader) != dwMbxStateAddr)) {
            aCmds.emplace_back(byCmd, EcCmdHdrGetLen(&pCmd->EcCmdHeader), pCmd->wExpectedWkc);
        }
    }
    std::sort(aCmds.begin(), aCmds.end());
    return aCmds;
}

} // namespace

/* generated from the embedded ENI's bus, the configuration sets up the same sync managers and FMMUs, gives each
 * slave the same amount of process data and reads and writes it with commands of the same length and working
 * counter as the configurator's ENI */
TEST(GenerateOnBus, TheEmbeddedEnisBusGivesTheConfiguratorsProcessData)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    oRig.StartJobTask();
    ASSERT_EQ(Generate(oRig, eCnfType_GenOpENI), EC_E_NOERROR);
    oRig.StopJobTask(); /* the configuration is read while nothing changes it */
    CEcConfigData& oGen = *oRig.pIf->m_poEcConfigData;
    CEcConfigData& oEni = oRig.oCfg;
    ASSERT_EQ(oGen.m_dwNumCfgDataSlaves, oEni.m_dwNumCfgDataSlaves);
    for (EC_T_DWORD dwIdx = 0; dwIdx < oEni.m_dwNumCfgDataSlaves; dwIdx++) {
        const EC_T_ENI_SLAVE* pGen = oGen.GetEniSlave(dwIdx);
        const EC_T_ENI_SLAVE* pEni = oEni.GetEniSlave(dwIdx);
        SCOPED_TRACE(pEni->szName);
        EXPECT_EQ(pGen->wAutoIncAddr, pEni->wAutoIncAddr);
        EXPECT_EQ(pGen->dwProductCode, pEni->dwProductCode);
        ASSERT_EQ(pGen->wPDOutEntries, pEni->wPDOutEntries);
        ASSERT_EQ(pGen->wPDInEntries, pEni->wPDInEntries);
        for (EC_T_WORD w = 0; w < pEni->wPDOutEntries; w++) {
            EXPECT_EQ(pGen->adwPDOutSize[w], pEni->adwPDOutSize[w]);
        }
        for (EC_T_WORD w = 0; w < pEni->wPDInEntries; w++) {
            EXPECT_EQ(pGen->adwPDInSize[w], pEni->adwPDInSize[w]);
        }
        EXPECT_EQ(SmAndFmmuSettings(pGen), SmAndFmmuSettings(pEni));
        EXPECT_EQ(pGen->sParm.bMailbox, pEni->sParm.bMailbox);
        EXPECT_EQ(pGen->wMboxOutStart, pEni->wMboxOutStart);
        EXPECT_EQ(pGen->wMboxInLen, pEni->wMboxInLen);
    }
    EXPECT_EQ(ProcessDataCmds(oGen, oGen.m_oEniMaster.dwLogAddressMBoxStates),
              ProcessDataCmds(oEni, oEni.m_oEniMaster.dwLogAddressMBoxStates));
    oRig.StartJobTask();
    EXPECT_EQ(Request(oRig, eEcatState_OP), EC_E_NOERROR);
}

namespace {

/* large buses as a configurator writes them (mailbox slaves whose PDOs CoE assigns, the mailbox states read
 * through the logical area, distributed clocks), frames lost each way: the scan, the generation and the state
 * requests end in their time, and the generated configuration takes the whole bus to OP */
void LargeBusWithFrameLossReachesOp(unsigned nSlaves, EC_T_DWORD dwLossPpm, bool bLogicalMbxState, bool bDc)
{
    HostWatchdogSetLimitMs(120000);
    const EC_T_DWORD  C_dwLossPpm = dwLossPpm;
    const std::string oEni        = GenerateEni(nSlaves, bLogicalMbxState, bDc);
    InterfaceOnBusRig oRig(0, false, &oEni);
    oRig.oParms.dwMaxBusSlaves = nSlaves + 16;
    oRig.dwInitResult          = oRig.oApi.Run([&oRig] { return CZentrelInterfaceProvider::InitMaster(0, &oRig.oParms); });
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    CZentrelInterfaceProvider::GetMasterInterfaceNoLock(0, &oRig.pIf);
    auto Lossy = [&oRig, C_dwLossPpm] {
        CEcDevice* poDevice = oRig.pIf->m_oVelEcatDesc.poEcDevice;
        poDevice->RxFrameLoss()->SetFrameLossSimulation(0, C_dwLossPpm, 0, 0);
        poDevice->TxFrameLoss()->SetFrameLossSimulation(0, C_dwLossPpm, 0, 0);
    };
    Lossy();
    oRig.StartJobTask();
    ASSERT_EQ(Generate(oRig, eCnfType_GenOpENI), EC_E_NOERROR);
    EXPECT_LE(oRig.oApi.LastCallUs(), 4 * 30000u * 1000u) << "each wait of the call ends within its 30 s";
    EXPECT_EQ(oRig.pIf->m_oVelEcatDesc.poMaster->m_nCfgSlaveCount, nSlaves);
    oRig.StopJobTask(); /* the new device's loss simulation is set while no job runs in it */
    Lossy();
    oRig.StartJobTask();
    EXPECT_EQ(Request(oRig, eEcatState_OP), EC_E_NOERROR);
    EXPECT_EQ(Request(oRig, eEcatState_INIT), EC_E_NOERROR);
}

} // namespace

TEST(GenerateOnBus, AHundredSlavesWithFrameLossReachOp)
{
    LargeBusWithFrameLossReachesOp(100, 20000, false, false);
}

TEST(GenerateOnBus, AHundredSlavesWithMailboxStatesAndDcAndFrameLossReachOp)
{
    LargeBusWithFrameLossReachesOp(100, 10000, true, true);
}


/* on the largest bus the first scan after the generation writes every slave's configured station address; with
 * this loss pattern a reply to one of those writes is lost although the write took effect, and its retry must
 * still reach the slave (the scan used to retry at the old address until the state request timed out) */
TEST(GenerateOnBus, TheLargestBusWithFrameLossReachesOpAfterTheGeneration)
{
    srand(1); /* the loss pattern that lost such a reply */
    LargeBusWithFrameLossReachesOp(C_nLargestBus, 10000, true, true);
}

/* the EEPROM reads of the generating scan refused as a full queue refuses them: the configuration call ends with
 * the scan's failure, not a configuration of what it could not read, within the 30 s it waits for the scan */
TEST(GenerateOnBus, ARefusedQueueingDuringTheEepromReadsEndsTheGenerationInItsTime)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    std::unique_ptr<QueueRefusal> pRefusal(new QueueRefusal(INVOKE_ID_SB_EEP_WRITEADDR, INVOKE_ID_SB_EEP_CHKSUMERROR, 0, 0));
    oRig.StartJobTask();
    const EC_T_DWORD dwRes = Generate(oRig, eCnfType_GenPreopENI);
    EXPECT_NE(dwRes, EC_E_NOERROR);
    EXPECT_NE(dwRes, EC_E_BUSY) << "the scan ended, not just the wait for it";
    EXPECT_LE(oRig.oApi.LastCallUs(), 30000u * 1000u);
    oRig.StopJobTask();
    EXPECT_GT(pRefusal->Refused(), 0u);
    EXPECT_FALSE(oRig.pIf->m_oVelEcatDesc.poMaster->m_bConfigured);
    pRefusal.reset();
}

/* a terminal whose EEPROM lists ten input sync managers, ten FMMUs and a PDO category that claims to run past
 * the EEPROM's end: the scan names the broken category and reads nothing past the image, the record keeps the
 * four sync managers it holds, and the bus still reaches PREOP */
TEST(GenerateOnBus, AnEepromWithAbsurdCountsIsReadWithinItsImage)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    SimSlave&      oTerm = oRig.pSegment->Slave(3); /* the first EL1014 */
    SiiDescription oDesc;
    oDesc.dwVendorId    = oTerm.Sii().VendorId();
    oDesc.dwProductCode = oTerm.Sii().ProductCode();
    oDesc.dwRevisionNo  = oTerm.Sii().RevisionNo();
    oDesc.name = oDesc.orderCode = "EL1014";
    for (uint16_t w = 0; w < 10; w++) {
        oDesc.aSyncManagers.push_back(SiiSyncManager{(uint16_t)(0x1000 + w), 1, 0x00, 1, SiiImage::SmInputs});
        oDesc.aFmmuUsage.push_back(2);
    }
    SiiPdo oPdo{0x1A00, 0, "Inputs", {}};
    oPdo.entries.assign(200, SiiPdoEntry{0x6000, 1, 1, "Input"});
    oDesc.aTxPdos.push_back(oPdo);
    oTerm.Sii() = SiiImageBuilder::Build(oDesc, SiiDefect::CategoryPastEnd, SiiImageBuilder::CatTxPdo);
    oRig.StartJobTask();
    ASSERT_EQ(Generate(oRig, eCnfType_GenPreopENI), EC_E_NOERROR);
    EXPECT_TRUE(oRig.Logged("EEPROM category 50"));
    EXPECT_EQ(Request(oRig, eEcatState_PREOP), EC_E_NOERROR);
    oRig.StopJobTask();
    const EC_T_ENI_SLAVE* pTerm = oRig.pIf->m_poEcConfigData->GetEniSlave(3);
    ASSERT_NE(pTerm, nullptr);
    EXPECT_EQ(pTerm->wPDInEntries, 0);
}

/* a generation whose scan failed (its EEPROM reads refused until it timed out) fails, and leaves nothing behind
 * that the next one trips over: retried on a sound bus, it finds every slave again and the bus reaches PREOP */
TEST(GenerateOnBus, AGenerationRetriedAfterAFailedScanFindsTheSlaves)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    std::unique_ptr<QueueRefusal> pRefusal(new QueueRefusal(INVOKE_ID_SB_EEP_WRITEADDR, INVOKE_ID_SB_EEP_CHKSUMERROR, 0, 0));
    oRig.StartJobTask();
    EXPECT_NE(Generate(oRig, eCnfType_GenPreopENI), EC_E_NOERROR);
    oRig.StopJobTask(); /* the fault is taken off while no job runs */
    pRefusal.reset();
    oRig.StartJobTask();
    ASSERT_EQ(Generate(oRig, eCnfType_GenPreopENI), EC_E_NOERROR);
    EXPECT_EQ(oRig.pIf->m_oVelEcatDesc.poMaster->m_nCfgSlaveCount, 8u);
    EXPECT_EQ(oRig.pIf->m_poEcConfigData->m_dwNumCfgDataSlaves, 8u);
    EXPECT_EQ(Request(oRig, eEcatState_PREOP), EC_E_NOERROR);
}

/* a generation that finds no slave, on a bus without one or with every frame lost, has nothing to configure:
 * it fails with the scan's code (an empty bus, or no reply at all) instead of applying an empty configuration as a
 * success, and leaves the master unconfigured */
TEST(GenerateOnBus, ABusWhereNoSlaveAnswersEndsTheGenerationWithTheScansCode)
{
    struct
    {
        const char* szCase;
        bool        bNoSlave;
    } aCases[] = {{"no slave on the bus", true}, {"every frame lost", false}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szCase);
        auto fnEmpty = [&c](SimEniNetwork& oNet) {
            for (size_t n = oNet.Count(); c.bNoSlave && (n > 0); n--) {
                oNet.Remove(n - 1);
            }
        };
        InterfaceOnBusRig oRig(0, true, nullptr, fnEmpty);
        ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
        if (!c.bNoSlave) {
            CEcDevice* poDevice = oRig.pIf->m_oVelEcatDesc.poEcDevice;
            poDevice->RxFrameLoss()->SetFrameLossSimulation(0, 1000000, 0, 0);
        }
        oRig.StartJobTask();
        for (EC_T_CNF_TYPE eType : {eCnfType_GenPreopENI, eCnfType_GenOpENI}) {
            EXPECT_EQ(Generate(oRig, eType), c.bNoSlave ? EC_E_LINK_DISCONNECTED : EC_E_FRAME_LOST);
            EXPECT_LE(oRig.oApi.LastCallUs(), 30000u * 1000u);
            EXPECT_FALSE(oRig.pIf->m_oVelEcatDesc.poMaster->m_bConfigured);
        }
        oRig.StopJobTask();
    }
}

/* a new configuration, read or generated, from OP (frames in flight) starts the master's acyclic frame slots as
 * new ones: each free, empty, with its own index and the link's source address; the bus reaches OP on it, also
 * generated again after a read one, and the instance then holds what it held after the first generation */
TEST(GenerateOnBus, AReconfigurationFromOpStartsTheFrameSlotsAfresh)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    oRig.StartJobTask();
    ASSERT_EQ(Generate(oRig, eCnfType_GenOpENI), EC_E_NOERROR);
    ASSERT_EQ(Request(oRig, eEcatState_OP), EC_E_NOERROR);
    const size_t nUsageGenerated = oRig.pIf->m_oMemLog.nCurrUsage;
    const std::function<EC_T_DWORD()> aReconfigure[] = {
        [&oRig] {
            return oRig.oApi.Run([] {
                return WithInstance(0, EC_TRUE, [](CQuorInterface* pIf) {
                    return pIf->ConfigureMaster(eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data, (EC_T_DWORD)MasterENI_xml_data_size);
                });
            });
        },
        [&oRig] { return Generate(oRig, eCnfType_GenOpENI); },
    };
    for (const auto& fnReconfigure : aReconfigure) {
        ASSERT_EQ(fnReconfigure(), EC_E_NOERROR);
        oRig.StopJobTask(); /* no cycle has run on the new master yet */
        CZentrel& m = *oRig.pIf->m_oVelEcatDesc.poMaster;
        ASSERT_EQ(m.m_dwNumAcycFrames, oRig.oParms.dwMaxAcycFramesQueued);
        EXPECT_EQ(m.m_pFreeSlaveFrameDescFifo->GetCount(), m.m_dwNumAcycFrames);
        EXPECT_EQ(m.m_pPendingSlaveFrameDescFifo->GetCount(), 0u);
        EXPECT_EQ(m.m_pCurrPendingSlaveFrameDesc, nullptr);
        for (EC_T_DWORD i = 0; i < m.m_dwNumAcycFrames; i++) {
            SCOPED_TRACE(i);
            const CEcSlaveFrame& o = m.m_aoEcSlaveFrame[i];
            EXPECT_EQ(o.m_nNumCmdsInFrame, 0u);
            EXPECT_EQ(o.m_retry, 0u);
            EXPECT_EQ(o.m_byEcCmdHeaderIDX, (EC_T_BYTE)(m.m_byMinAcycCmdIdx + i));
            EXPECT_EQ(o.m_pSlaveFrameDesc, &m.m_aSlaveFrameDesc[i]);
            EXPECT_EQ(m.m_aSlaveFrameDesc[i].poEcSlaveFrame, &o);
            EXPECT_EQ(memcmp(&o.m_EthernetFrame[6], m.m_oMacSrc.b, 6), 0);
            EXPECT_EQ(o.m_dwCmdDescCapacity, m.m_dwMaxAcycCmdsPerFrame);
        }
        oRig.StartJobTask();
        EXPECT_EQ(Request(oRig, eEcatState_OP), EC_E_NOERROR);
    }
    EXPECT_EQ(oRig.pIf->m_oMemLog.nCurrUsage, nUsageGenerated);
    EXPECT_EQ(Request(oRig, eEcatState_INIT), EC_E_NOERROR);
}

namespace {

std::string FixtureEni(const char* szName)
{
    std::ifstream oFile(std::string(EC_TESTS_SOURCE_DIR) + "/ConfigGen/eni/" + szName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(oFile), std::istreambuf_iterator<char>());
}

} // namespace

/* a drive mirrored from a configurator's ENI whose PDOs end in padding: its EEPROM lists the padding too, so the
 * configuration generated from the bus sizes its sync managers as the drive expects and it reaches OP (without
 * the trailing padding the generated 6-byte sync manager was refused in SAFEOP) */
TEST(GenerateOnBus, ABusMirroredFromPdosEndingInPaddingReachesOp)
{
    const std::string oEni = FixtureEni("DriveWithPadding.xml");
    ASSERT_FALSE(oEni.empty());
    InterfaceOnBusRig oRig(0, true, &oEni);
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    EXPECT_EQ(oRig.pSegment->Slave(0).Sii().PdoBitsForSm(0), 64u);
    EXPECT_EQ(oRig.pSegment->Slave(0).Sii().PdoBitsForSm(1), 64u);
    oRig.StartJobTask();
    ASSERT_EQ(Generate(oRig, eCnfType_GenOpENI), EC_E_NOERROR);
    EXPECT_EQ(Request(oRig, eEcatState_OP), EC_E_NOERROR);
    EXPECT_EQ(oRig.pSegment->Slave(0).AlStatus() & 0x1F, 0x08);
}
