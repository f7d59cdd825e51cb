/* Whole networks taken from INIT to OP and back by the master itself, on the mirrored bus of an ENI after the
 * bus scan: random networks, every ENI the tests hold, identity checks the configuration reads from a busy
 * EEPROM, the configuration left as it was, a change that fails on the way up, and ENIs as configurators write
 * them (master commands before the slaves, CoE PDO assignment), up to 100 slaves and with frames lost */
#include "MasterSmRig.h"

#include "EcCycCmdConfig.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "EniScript.h"
#include "RandomEni.h"
#include "RequireNetwork.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const EC_T_WORD C_wInit = 1;
const EC_T_WORD C_wOp   = 8;

/* every configured slave's state machine and every slave on the segment stands in wState, nothing failed */
void ExpectNetworkIn(const MasterOnBusRig& r, EC_T_WORD wState)
{
    const CZentrel& m = *r.pMaster;
    EXPECT_TRUE(m.m_bStateMachIsStable);
    EXPECT_EQ(EC_E_NOERROR, m.m_dwMasterStateMachineResult);
    EXPECT_EQ(wState, m.m_wCurMasterDeviceState);
    ASSERT_EQ(m.m_nCfgSlaveCount, r.pSegment->SlaveCount());
    for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
        const CEcSlave* pSlave = m.m_ppEcSlave[i];
        SCOPED_TRACE(pSlave->GetName());
        EXPECT_EQ(wState, pSlave->m_wCurrStateMachDevState);
        EXPECT_TRUE(pSlave->m_bStateMachineStable);
        EXPECT_FALSE(pSlave->m_bInitCmdFailedError);
        EXPECT_EQ(wState, r.pSegment->Slave(i).AlStatus());
    }
    EXPECT_EQ(0u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);
}

/* the cyclic datagrams the master checks came back with the working counter it expects and are valid */
void ExpectCyclicWkcsValid(const CZentrel& m)
{
    size_t nChecked = 0;
    for (EC_T_DWORD e = 0; e < m.m_dwNumCycConfigEntries; e++) {
        const CYCLIC_ENTRY_MGMT_DESC& oEntry = m.m_aCyclicEntryMgmtDesc[e];
        for (EC_T_WORD i = 0; i < oEntry.wTotalNumCmds; i++) {
            const EcCycCmdConfigDesc* pCmd = oEntry.apEcAllCycCmdConfigDesc[i];
            if (!pCmd->bActive || !pCmd->bCheckWkc) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "entry " << e << " datagram " << i << " cmd "
                                              << (int)EcCmdHdrGetCmd(&pCmd->EcCmdHeader));
            EXPECT_EQ(pCmd->wExpectedWkc, pCmd->wLastWkc);
            EXPECT_EQ(0, (m.m_pbyDiagnosisImage[pCmd->wWkcStateDiagOffs / 8] >> (pCmd->wWkcStateDiagOffs % 8)) & 1)
                << "valid";
            nChecked++;
        }
    }
    EXPECT_NE(0u, nChecked) << "some datagram is checked";
}

/* some slave's init commands map process data (write an FMMU) */
bool MapsProcessData(const CEcConfigData& oCfg)
{
    for (EC_T_DWORD n = 0; n < oCfg.m_dwNumCfgDataSlaves; n++) {
        const EC_T_ENI_SLAVE* pEni = oCfg.m_apoCfgDataSlave[n]->pEniSlave;
        for (EC_T_WORD i = 0; (pEni != nullptr) && (i < pEni->wNumEcatInitCmds); i++) {
            if ((EcCmdHdrGetAdo(&pEni->apPkdEcatInitCmdDesc[i]->EcCmdHeader) & 0xFF00) == 0x0600) {
                return true;
            }
        }
    }
    return false;
}

/* the master of a document on its mirrored bus (varied by fnVary) */
struct DocOnBus : EniDoc, BusMaster
{
    explicit DocOnBus(const std::string& oText, const std::function<void(SimEniNetwork&)>& fnVary = nullptr)
        : EniDoc{oText}, BusMaster(Varied(Options(), fnVary))
    {
    }
    static MasterOnBusOptions Varied(MasterOnBusOptions o, const std::function<void(SimEniNetwork&)>& fnVary)
    {
        o.fnVary = fnVary;
        return o;
    }
};

/* scanned, to OP and back to INIT; with bProcessData the cyclic working counters are valid in OP and never
 * reported */
void ExpectOpAndBack(BusMaster& r, bool bProcessData = true, int nMaxJobs = 400)
{
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());

    r.Request(C_wOp, nMaxJobs);
    ExpectNetworkIn(r, C_wOp);
    r.Jobs(2); /* the frames of OP sent and back */
    if (bProcessData) {
        ExpectCyclicWkcsValid(*r.pMaster);
    }

    r.Request(C_wInit, nMaxJobs);
    ExpectNetworkIn(r, C_wInit);
    if (bProcessData) {
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR));
    }
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR));
}

/* the embedded ENI with an identity check in front of each slave's commands, as configuration tools write it:
 * a write starting the EEPROM read of the vendor id, then the validated read of its data, the same for the
 * product code */
std::string EniWithIdentityChecks(const CEcConfigData& oCfg)
{
    std::string oDoc((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    size_t      nAt = 0;
    for (EC_T_DWORD n = 0; n < oCfg.m_dwNumCfgDataSlaves; n++) {
        const EC_T_ENI_SLAVE* pEni = oCfg.m_apoCfgDataSlave[n]->pEniSlave;
        /* the slave's own commands, not those of its CoE mailbox */
        const std::string oList = "\n      <InitCmds>";
        nAt = oDoc.find(oList, oDoc.find("<Slave>", nAt + 1)) + oList.size();
        std::string oChecks;
        const struct
        {
            EC_T_WORD   wWord;
            EC_T_DWORD  dwValue;
            const char* szWhat;
        } aWords[] = {{8, pEni->dwVendorId, "check vendor id"}, {10, pEni->dwProductCode, "check product code"}};
        for (const auto& w : aWords) {
            char szCmds[600];
            snprintf(szCmds, sizeof(szCmds),
                     "<InitCmd><Transition>IP</Transition><Comment>%s</Comment><Cmd>2</Cmd><Adp>%u</Adp>"
                     "<Ado>1282</Ado><Data>0001%02x%02x0000</Data><Cnt>1</Cnt></InitCmd>"
                     "<InitCmd><Transition>IP</Transition><Comment>%s</Comment><Cmd>1</Cmd><Adp>%u</Adp>"
                     "<Ado>1288</Ado><DataLength>4</DataLength><Cnt>1</Cnt><Validate><Data>%02x%02x%02x%02x</Data>"
                     "<Timeout>100</Timeout></Validate></InitCmd>",
                     w.szWhat, (unsigned)pEni->wAutoIncAddr, (unsigned)(w.wWord & 0xFF), (unsigned)(w.wWord >> 8),
                     w.szWhat, (unsigned)pEni->wAutoIncAddr, (unsigned)(w.dwValue & 0xFF),
                     (unsigned)((w.dwValue >> 8) & 0xFF), (unsigned)((w.dwValue >> 16) & 0xFF),
                     (unsigned)(w.dwValue >> 24));
            oChecks += szCmds;
        }
        oDoc.insert(nAt, oChecks);
    }
    return oDoc;
}

} // namespace

TEST(MasterToOp, RandomNetworksReachOpWithValidWorkingCountersAndReturnToInit)
{
    for (uint32_t dwSeed = 1; dwSeed <= 24; dwSeed++) {
        RandomEni oEni(dwSeed);
        SCOPED_TRACE(oEni.Describe());
        DocOnBus r(oEni.Document());
        ExpectOpAndBack(r);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(MasterToOp, EveryEniTheTestsHoldReachesOpOrIsRefusedForLackingCyclicFrames)
{
    size_t nToOp = 0;
    for (const EniDocument& oDoc : EniDocuments()) {
        SCOPED_TRACE(oDoc.name);
        /* the EoE switch a master section may ask for comes with the EoE endpoints */
        std::string oText = oDoc.text;
        size_t      nEoe  = oText.find("<EoE>");
        if (nEoe != std::string::npos) {
            oText.erase(nEoe, oText.find("</EoE>") + std::string("</EoE>").size() - nEoe);
        }
        FactoryRig oCfgOnly(&oText);
        if (oCfgOnly.oCfg.m_dwNumCyclicEntries == 0) {
            /* a network without process data has nothing to run: refused when applied */
            EXPECT_EQ(EC_E_CYC_CMDS_MISSING, oCfgOnly.CreateAndApply());
            continue;
        }
        /* a reader's fixture may leave its process data unmapped: its slaves still go to OP and back */
        DocOnBus r(oText);
        ExpectOpAndBack(r, MapsProcessData(oCfgOnly.oCfg));
        nToOp++;
    }
    EXPECT_GE(nToOp, 2u);
}

TEST(MasterToOp, IdentityChecksReadFromABusyEepromAreLeftToTheScanAndTheNetworkReachesOp)
{
    MasterConfig      oEmbedded;
    const std::string oDoc = EniWithIdentityChecks(oEmbedded.oCfg);
    FactoryRig        oPlain;
    ASSERT_EQ(EC_E_NOERROR, oPlain.CreateAndApply());
    /* EEPROM reads busy for one frame (as every slave's EEPROM), or for 3 after a load of 5 frames at power-on */
    for (uint32_t dwBusyFrames : {1u, 3u}) {
        SCOPED_TRACE(dwBusyFrames);
        auto fnBusyEeprom = [dwBusyFrames](SimEniNetwork& n) {
            for (size_t i = 0; i < n.Count(); i++) {
                n.Config(i).dwSiiBusyFrames = dwBusyFrames;
                n.Config(i).dwSiiLoadFrames = (dwBusyFrames == 1) ? 0 : 5;
            }
        };

        /* played as raw datagrams, the validated read meets the EEPROM still busy with the read the write started */
        MasterConfig  oChecked(&oDoc);
        SimEniNetwork oNet(oChecked.oCfg);
        fnBusyEeprom(oNet);
        std::unique_ptr<SimSegment> pSegment = RequireMirror(oNet, &SimSegment::HostClockNs);
        EniScript                   oScript(*pSegment, oChecked.oCfg);
        EXPECT_FALSE(oScript.Run(ECAT_INITCMD_I_P));
        ASSERT_FALSE(oScript.Failures().empty());
        EXPECT_NE(std::string::npos, oScript.Failures()[0].find("check vendor id"));

        /* the master sends neither command: it checks vendor and product while it scans, waiting out the EEPROM */
        {
            DocOnBus r(oDoc, fnBusyEeprom);
            ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
            for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
                const CEcSlave* pSlave = r.pMaster->m_ppEcSlave[i];
                EXPECT_EQ(eCheckEEPROMEntry_EQUAL, pSlave->m_pEniSlave->aeCheckEEPROMEntry[0]) << i;
                EXPECT_EQ(eCheckEEPROMEntry_EQUAL, pSlave->m_pEniSlave->aeCheckEEPROMEntry[1]) << i;
                EXPECT_EQ(oPlain.pMaster->m_ppEcSlave[i]->m_wInitCmdsCount, pSlave->m_wInitCmdsCount) << i;
            }
            ExpectOpAndBack(r);
        }

        /* and the check is made: a slave of another product fails the scan (one emulated board at a time) */
        DocOnBus oOther(oDoc, [&](SimEniNetwork& n) {
            fnBusyEeprom(n);
            n.SetProduct(2, 0x1234);
        });
        EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, oOther.ScanBus());
    }
}

TEST(MasterToOp, TheConfigurationsInitCommandsAreTheSameAfterTheWayToOpAndBack)
{
    /* replies are checked against the commands, never written into them: the reads of the AL status and the
     * master's shared commands stay as configured */
    DocOnBus r(std::string((const char*)MasterENI_xml_data, MasterENI_xml_data_size));
    auto     fnSnapshot = [&r]() {
        std::vector<std::vector<EC_T_BYTE>> aCmds;
        auto fnAdd = [&aCmds](const EcInitCmdDesc* pCmd) {
            const EC_T_BYTE* pby = EcInitCmdBytes(pCmd);
            aCmds.emplace_back(pby, pby + EcInitCmdBlockSize(pCmd));
        };
        for (EC_T_WORD i = 0; i < r.pMaster->m_nInitCmdsCount; i++) {
            fnAdd(r.pMaster->m_ppInitCmds[i]);
        }
        for (EC_T_DWORD n = 0; n < r.pMaster->m_nCfgSlaveCount; n++) {
            const EC_T_ENI_SLAVE* pEni = r.pMaster->m_ppEcSlave[n]->m_pEniSlave;
            for (EC_T_WORD i = 0; i < pEni->wNumEcatInitCmds; i++) {
                fnAdd(pEni->apPkdEcatInitCmdDesc[i]);
            }
        }
        return aCmds;
    };
    const std::vector<std::vector<EC_T_BYTE>> aBefore = fnSnapshot();
    ExpectOpAndBack(r);
    EXPECT_TRUE(aBefore == fnSnapshot());
}

TEST(MasterToOp, AChangeFailingOnTheWayUpSettlesBelowTheFailedTransitionAndLeavesNothingStuck)
{
    /* The master's current state changes only when a change completes: a change that fails reports the lower
     * state of the transition that failed, which every slave has reached; the others have gone on to its upper
     * state, the refusing slave stays below with its error. */
    struct Case
    {
        EC_T_WORD wRefused, wAlCode, wSettled;
    };
    const Case   aCases[] = {{2, 0x0016, C_wInit}, {4, 0x001E, 2}, {C_wOp, 0x001D, 4}};
    const size_t C_nRefusing = 5; /* the EL4132, a slave with its own controller */
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.wRefused);
        DocOnBus r(std::string((const char*)MasterENI_xml_data, MasterENI_xml_data_size),
                   [&](SimEniNetwork& n) { n.RefuseState(C_nRefusing, c.wRefused, c.wAlCode); });
        CZentrel& m = *r.pMaster;
        ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
        /* twice: a failed change leaves nothing that keeps the next one from running the same way */
        for (int nTry = 0; nTry < 2; nTry++) {
            r.Request(C_wOp, 2000);
            EXPECT_TRUE(m.m_bStateMachIsStable);
            EXPECT_EQ(EC_E_SLAVE_ERROR, m.m_dwMasterStateMachineResult);
            EXPECT_EQ(c.wSettled, m.m_wCurMasterDeviceState);
            for (size_t i = 0; i < r.pSegment->SlaveCount(); i++) {
                EXPECT_EQ((i == C_nRefusing) ? (c.wSettled | 0x10) : c.wRefused, r.pSegment->Slave(i).AlStatus()) << i;
            }
            EXPECT_EQ(0u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);

            /* INIT takes every slave back (a refusing slave already there keeps its error until asked again) */
            r.Request(C_wInit, 2000);
            EXPECT_EQ(EC_E_NOERROR, m.m_dwMasterStateMachineResult);
            EXPECT_EQ(C_wInit, m.m_wCurMasterDeviceState);
            for (size_t i = 0; i < r.pSegment->SlaveCount(); i++) {
                EXPECT_EQ(C_wInit, r.pSegment->Slave(i).AlStatus() & 0x0F) << i;
            }
        }
    }
}

TEST(MasterToOp, MasterCommandsMarkedBeforeTheSlavesRunFirstAndLeaveTheMailboxesTheirSyncManagers)
{
    /* Configurators clear every slave's sync managers and FMMUs in INIT to PREOP before the slaves are switched;
     * the slaves then set up their mailboxes, and the CoE init commands of PREOP to SAFEOP need them. Run after
     * the slaves, the same clear would leave every mailbox on plain RAM. */
    struct Case
    {
        const char* szBefore;
        bool        bToOp;
    };
    for (const Case& c : {Case{"1", true}, Case{"0", false}}) {
        SCOPED_TRACE(c.szBefore);
        const std::string oAll = "<Transition>IP</Transition><Transition>PI</Transition><Transition>SI</Transition>"
                                 "<Transition>OI</Transition><BeforeSlave>" +
                                 std::string(c.szBefore) + "</BeforeSlave>";
        const std::string oCmds = MasterInitCmdXml(oAll, EC_CMD_TYPE_BWR, 0x0800, "<DataLength>256</DataLength>", "<Cnt>0</Cnt>") +
                                  MasterInitCmdXml(oAll, EC_CMD_TYPE_BWR, 0x0600, "<DataLength>256</DataLength>", "<Cnt>0</Cnt>");
        DocOnBus r(EniWithMasterInitCmds(oCmds));
        ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
        ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
        const size_t nFrom = r.pTap->m_aSent.size();
        r.Request(C_wOp, 20000);
        if (!c.bToOp) {
            /* the mailboxes' CoE init commands fail: the change ends with the slaves' error, it does not hang */
            EXPECT_TRUE(r.pMaster->m_bStateMachIsStable);
            EXPECT_EQ(EC_E_SLAVE_ERROR, r.pMaster->m_dwMasterStateMachineResult);
            EXPECT_EQ(2, r.pMaster->m_wCurMasterDeviceState) << "stopped at PREOP to SAFEOP";
            continue;
        }
        ExpectNetworkIn(r, C_wOp);
        /* the broadcast clear went out before the first slave's sync manager was written */
        const std::vector<SentDatagram> aSent = SentDatagrams(r, true, nFrom);
        auto fnFirst = [&aSent](uint8_t byCmd, uint16_t wAdo) {
            return std::find_if(aSent.begin(), aSent.end(),
                                [&](const SentDatagram& d) { return (d.byCmd == byCmd) && (d.wAdo == wAdo); });
        };
        ASSERT_NE(aSent.end(), fnFirst(EC_CMD_TYPE_BWR, 0x0800));
        ASSERT_NE(aSent.end(), fnFirst(EC_CMD_TYPE_FPWR, 0x0800));
        EXPECT_LT(fnFirst(EC_CMD_TYPE_BWR, 0x0800)->nFrame, fnFirst(EC_CMD_TYPE_FPWR, 0x0800)->nFrame);
        EXPECT_EQ(1u, CountSent(aSent, EC_CMD_TYPE_BWR, 0x0800)) << "once, in INIT to PREOP";
        r.Request(C_wInit);
        ExpectNetworkIn(r, C_wInit);
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR));
    }
}

TEST(MasterToOp, GeneratedConfiguratorEnisReachOpOnTheirMirroredBus)
{
    /* master commands before the slaves, CoE PDO assignment, the mailboxes polled by their status register or
     * through the logical mailbox-state area */
    for (unsigned nSlaves : {10u, 100u}) {
        for (bool bLogicalMbxState : {false, true}) {
            SCOPED_TRACE(::testing::Message() << nSlaves << " slaves, logical mailbox state " << bLogicalMbxState);
            DocOnBus r(GenerateEni(nSlaves, bLogicalMbxState));
            ExpectOpAndBack(r, true, 20000);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(MasterToOp, AGeneratedConfiguratorEniOf100SlavesReachesOpWithFramesLost)
{
    /* one frame in twenty lost on the way out and one on the way back, at random (the scan before is loss free):
     * every init command, mailbox transfer and state request gets through by its retries */
    for (unsigned nSeed = 1; nSeed <= 4; nSeed++) {
        SCOPED_TRACE(nSeed);
        DocOnBus r(GenerateEni(100, (nSeed % 2) == 0));
        ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
        ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
        srand(nSeed);
        r.pDevice->TxFrameLoss()->SetFrameLossSimulation(0, 50000, 0, 0);
        r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 50000, 0, 0);
        r.Request(C_wOp, 20000);
        EXPECT_NE(0u, r.pDevice->TxFrameLoss()->GetLostFrameCounter());
        EXPECT_NE(0u, r.pDevice->RxFrameLoss()->GetLostFrameCounter());
        r.pDevice->TxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0);
        r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0);
        ExpectNetworkIn(r, C_wOp);
        r.Jobs(2);
        ExpectCyclicWkcsValid(*r.pMaster);
    }
}
