/*
 * A running master extended by the slaves its bus has beyond its ENI: the bus
 * is mirrored from a configurator's ENI of eight slaves, the master runs an ENI
 * of the first six; the extension gives the last two (an EL1014 and an EL4132
 * with a mailbox) generated records up to PREOP and slave objects behind the
 * configured ones, without touching the running ones. A bus whose configured
 * slaves the scan put on other devices is not extended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EcApi.h"
#include "EcError.h"
#include "EcOs.h"
#include "LinkOsLayer.h"
#include "EcSlave.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InstanceCall.h"
#include "InterfaceOnBusRig.h"
#include "QueueRefusal.h"
#include "SimEniNetwork.h"
#include "SimSlaveCatalog.h"

namespace {

const EC_T_DWORD C_dwTimeoutMs   = 15000;
const unsigned   C_nConfigured   = 6;
const unsigned   C_nOnBus        = 8;

class ExtendRig
{
public:
    /* eCnfType_Data: the ENI of the first six slaves; a generated type: the configuration generated from them;
     * bDc: every slave with a clock, the configured ones synchronised by it; bAutoWkc: the expected working
     * counters follow the slaves' states; nConfigured of nOnBus: another bus than six of eight */
    explicit ExtendRig(EC_T_CNF_TYPE eCnfType = eCnfType_Data, bool bDc = false, bool bAutoWkc = false,
                       unsigned nCfg = C_nConfigured, unsigned nBus = C_nOnBus)
        : nConfigured(nCfg), nOnBus(nBus), m_oBusEni(GenerateEni(nBus, false, bDc)),
          m_oCfgEni(GenerateEni(nCfg, false, bDc)), oRig(0, true, &m_oBusEni)
    {
        if (oRig.dwInitResult != EC_E_NOERROR) {
            return;
        }
        /* the two slaves beyond the ENI come later: a configurator's ENI counts the slaves on the way to PREOP */
        oRig.pSegment->SetCable(nConfigured, 0, false);
        oRig.StartJobTask();
        const bool bEni = (eCnfType == eCnfType_Data);
        dwConfigResult  = oRig.oApi.Run([this, eCnfType, bEni, bAutoWkc] {
            EC_T_DWORD       dwOn  = 1;
            const EC_T_DWORD dwRes = bAutoWkc ? ztIoCtl(0, EC_IOCTL_SET_AUTO_ADJUST_CYCCMD_WKC_ENABLED, (EC_T_BYTE*)&dwOn,
                                                        sizeof(dwOn), nullptr, 0, nullptr)
                                              : EC_E_NOERROR;
            return (dwRes != EC_E_NOERROR) ? dwRes
                                           : ztConfigureMaster(0, eCnfType, bEni ? (EC_T_BYTE*)m_oCfgEni.data() : nullptr,
                                                               bEni ? (EC_T_DWORD)m_oCfgEni.size() : 0);
        });
    }

    /* the master at OP on its six slaves, then the two others plugged in behind them */
    EC_T_DWORD StartAndPlug()
    {
        const EC_T_DWORD dwRes = Request(eEcatState_OP);
        Cable(nConfigured, true, 1000);
        return dwRes;
    }
    /* the cable into port 0 of a slave plugged in or out, then dwMs of bus time */
    EC_T_VOID Cable(unsigned nSlave, bool bPlugged, EC_T_DWORD dwMs)
    {
        oRig.StopJobTask();
        oRig.pSegment->SetCable(nSlave, 0, bPlugged);
        oRig.StartJobTask();
        oRig.LetTimePass(dwMs);
    }
    EC_T_DWORD Extend(EC_T_BOOL bReset, EC_T_DWORD dwTimeout = C_dwTimeoutMs)
    {
        return oRig.oApi.Run([bReset, dwTimeout] { return ztConfigExtend(0, bReset, dwTimeout); });
    }
    EC_T_DWORD Request(EC_T_STATE eState)
    {
        return oRig.oApi.Run([eState] { return ztSetMasterState(0, C_dwTimeoutMs, eState); });
    }
    CZentrel& Master() { return *oRig.pIf->m_oVelEcatDesc.poMaster; }
    /* every checked cyclic command's working counter as expected after half a second */
    bool WkcValid()
    {
        std::atomic<bool> bValid{false};
        oRig.StopJobTask();
        oRig.fnAfterCycle = [&bValid](CQuorInterface& oIf) { bValid = CyclicWkcValid(*oIf.m_oVelEcatDesc.poMaster); };
        oRig.StartJobTask();
        oRig.LetTimePass(500);
        oRig.StopJobTask();
        oRig.fnAfterCycle = nullptr;
        oRig.StartJobTask();
        return bValid;
    }
    /* the broadcast AL-status read's last working counter and the expected one, read while no job runs */
    std::pair<EC_T_WORD, EC_T_WORD> AlStatusReadWkc()
    {
        std::pair<EC_T_WORD, EC_T_WORD> oWkc(0, 0);
        oRig.StopJobTask();
        const CEcHotConnect& oHc = Master().m_oHotConnect;
        for (EC_T_DWORD i = 0; i < oHc.m_dwCmdsInList; i++) {
            const EcCycCmdConfigDesc* pCmd = oHc.m_apCmdDescList[i];
            if ((EcCmdHdrGetCmd(&pCmd->EcCmdHeader) == EC_CMD_TYPE_BRD) && (EcCmdHdrGetAdo(&pCmd->EcCmdHeader) == 0x0130)) {
                oWkc = std::make_pair(pCmd->wLastWkc, pCmd->wExpectedWkc);
            }
        }
        oRig.StartJobTask();
        return oWkc;
    }
    /* the configured slaves' count and the extended ones' states, read while no job runs */
    EC_T_DWORD Count()
    {
        oRig.StopJobTask();
        const EC_T_DWORD dwCount = Master().m_nCfgSlaveCount;
        oRig.StartJobTask();
        return dwCount;
    }

    const unsigned nConfigured;
    const unsigned nOnBus;

private:
    std::string m_oBusEni;
    std::string m_oCfgEni;

public:
    InterfaceOnBusRig oRig;
    EC_T_DWORD        dwConfigResult = EC_E_ERROR;
};

/* the two ways the expected working counters are kept */
const struct WkcWay
{
    const char* szCase;
    bool        bAutoWkc;
} C_aWkcWays[] = {{"set by hand", false}, {"adjusted automatically", true}};

/* the eight slaves by id, the last two extended, each linked to the bus slave at its place; the configured
 * ones in eConfigured, the extended ones in PREOP */
void ExpectSlavesInPlace(CZentrel& oMaster, EC_T_STATE eConfigured)
{
    for (EC_T_DWORD dwId = 0; dwId < C_nOnBus; dwId++) {
        SCOPED_TRACE(dwId);
        CEcSlave* pSlave = oMaster.m_ppEcSlave[dwId];
        ASSERT_NE(pSlave, nullptr);
        EXPECT_EQ(pSlave->m_dwSlaveId, dwId);
        EXPECT_EQ(pSlave->m_bIsExtended, (EC_T_BOOL)(dwId >= C_nConfigured));
        ASSERT_NE(pSlave->m_pBusSlave, nullptr) << "linked to the bus";
        EXPECT_EQ(pSlave->m_pBusSlave->m_dwBusIndex, dwId);
        const EC_T_WORD wState = pSlave->m_pBusSlave->m_wAlStatus & 0x0F;
        EXPECT_EQ(wState, (dwId >= C_nConfigured) ? (EC_T_WORD)eEcatState_PREOP : (EC_T_WORD)eConfigured);
    }
}

/* the master's state and every slave's (current, requested) as the application reads them: the configured
 * slaves in eState, the extended ones no further than PREOP, which their records end at */
void ExpectStates(ExtendRig& o, EC_T_STATE eState)
{
    std::vector<std::pair<EC_T_WORD, EC_T_WORD>> aStates(o.nOnBus);
    EC_T_STATE                                   eMaster = eEcatState_UNKNOWN;
    ASSERT_EQ(o.oRig.oApi.Run([&aStates, &eMaster] {
        eMaster = ztGetMasterState(0);
        for (EC_T_DWORD dwId = 0; dwId < (EC_T_DWORD)aStates.size(); dwId++) {
            const EC_T_DWORD dwRes = ztGetSlaveState(0, dwId, &aStates[dwId].first, &aStates[dwId].second);
            if (dwRes != EC_E_NOERROR) {
                return dwRes;
            }
        }
        return (EC_T_DWORD)EC_E_NOERROR;
    }),
              EC_E_NOERROR);
    EXPECT_EQ(eMaster, eState);
    const EC_T_WORD wExtended = (eState == eEcatState_INIT) ? (EC_T_WORD)eEcatState_INIT : (EC_T_WORD)eEcatState_PREOP;
    for (EC_T_DWORD dwId = 0; dwId < o.nOnBus; dwId++) {
        const EC_T_WORD wExpected = (dwId >= o.nConfigured) ? wExtended : (EC_T_WORD)eState;
        EXPECT_EQ(aStates[dwId], std::make_pair(wExpected, wExpected)) << "slave " << dwId;
    }
}

} // namespace

/* at OP, the two slaves the ENI lacks are added behind the six configured ones, with ids 6 and 7, as slaves
 * of the extension that reach PREOP; the configured slaves keep their state and the process image its size */
TEST(ExtendOnBus, TheSlavesBeyondTheEniAreAddedBehindTheConfiguredOnes)
{
    ExtendRig o;
    ASSERT_EQ(o.oRig.dwInitResult, EC_E_NOERROR);
    ASSERT_EQ(o.dwConfigResult, EC_E_NOERROR);
    ASSERT_EQ(o.StartAndPlug(), EC_E_NOERROR);
    ASSERT_EQ(o.Count(), C_nConfigured);
    EC_T_DWORD dwIn = 0, dwOut = 0;
    o.oRig.pIf->m_poEcConfigData->GetProcessImageParams(&dwIn, &dwOut);

    EXPECT_EQ(o.Extend(EC_FALSE), EC_E_NOERROR);
    EXPECT_TRUE(o.oRig.Logged("2 unexpected Slave(s) added to configuration"));
    ASSERT_EQ(o.Count(), C_nOnBus);
    ASSERT_NE(o.oRig.pIf->m_poEcConfigDataExtended, nullptr);
    EXPECT_EQ(o.oRig.pIf->m_poEcConfigDataExtended->m_dwNumCfgDataSlaves, 2u);
    EXPECT_EQ(o.Request(eEcatState_OP), EC_E_NOERROR);
    o.oRig.LetTimePass(500);
    o.oRig.StopJobTask();
    CZentrel& oMaster = o.Master();
    EXPECT_EQ(oMaster.m_nEcMbSlave, 3u) << "the EL4132 and EL3102 of the ENI and the extended EL4132";
    ExpectSlavesInPlace(oMaster, eEcatState_OP);
    EC_T_DWORD dwInNow = 0, dwOutNow = 0;
    o.oRig.pIf->m_poEcConfigData->GetProcessImageParams(&dwInNow, &dwOutNow);
    EXPECT_EQ(dwInNow, dwIn);
    EXPECT_EQ(dwOutNow, dwOut);
    o.oRig.StartJobTask();
    EXPECT_EQ(o.Request(eEcatState_INIT), EC_E_NOERROR);
}

/* a second call finds nothing more to add; a reset takes the extended slaves out and builds the extension
 * again from a fresh scan; a time-out of 0 is refused */
TEST(ExtendOnBus, ASecondCallAddsNothingAndAResetRebuildsTheExtension)
{
    ExtendRig o;
    ASSERT_EQ(o.dwConfigResult, EC_E_NOERROR);
    ASSERT_EQ(o.StartAndPlug(), EC_E_NOERROR);
    EXPECT_EQ(o.Extend(EC_FALSE, 0), EC_E_INVALIDPARM);
    EXPECT_EQ(o.Count(), C_nConfigured);
    ASSERT_EQ(o.Extend(EC_FALSE), EC_E_NOERROR);
    ASSERT_EQ(o.Count(), C_nOnBus);
    EXPECT_EQ(o.Extend(EC_FALSE), EC_E_NOERROR);
    EXPECT_EQ(o.Count(), C_nOnBus);
    EXPECT_EQ(o.oRig.pIf->m_poEcConfigDataExtended->m_dwNumCfgDataSlaves, 2u) << "nothing added twice";

    EXPECT_EQ(o.Extend(EC_TRUE), EC_E_NOERROR);
    EXPECT_TRUE(o.oRig.Logged("2 Slave(s) removed from extended configuration"));
    ASSERT_EQ(o.Count(), C_nOnBus);
    ASSERT_NE(o.oRig.pIf->m_poEcConfigDataExtended, nullptr);
    EXPECT_EQ(o.oRig.pIf->m_poEcConfigDataExtended->m_dwNumCfgDataSlaves, 2u) << "rebuilt, not appended";
    EXPECT_EQ(o.Request(eEcatState_PREOP), EC_E_NOERROR);
    o.oRig.StopJobTask();
    for (EC_T_DWORD dwId = C_nConfigured; dwId < C_nOnBus; dwId++) {
        CEcSlave* pSlave = o.Master().m_ppEcSlave[dwId];
        ASSERT_NE(pSlave, nullptr);
        EXPECT_TRUE(pSlave->m_bIsExtended);
        ASSERT_NE(pSlave->m_pBusSlave, nullptr);
        EXPECT_EQ(pSlave->m_pBusSlave->m_wAlStatus & 0x0F, (EC_T_WORD)eEcatState_PREOP);
    }
    o.oRig.StartJobTask();
}

/* while the extension swaps the slave arrays, an application thread keeps reading every configured slave's
 * information: it sees the six slaves or the eight, never a half-swapped array */
TEST(ExtendOnBus, SlaveQueriesDuringTheExtensionSeeWholeArrays)
{
    ExtendRig o;
    ASSERT_EQ(o.dwConfigResult, EC_E_NOERROR);
    ASSERT_EQ(o.StartAndPlug(), EC_E_NOERROR);
    std::atomic<bool>     bStop{false};
    std::atomic<unsigned> nReads{0};
    std::atomic<unsigned> nBad{0};
    ApiTask               oReader;
    oReader.Post([&] {
        while (!bStop) {
            const EC_T_DWORD dwCount = ztGetNumConfiguredSlaves(0);
            if ((dwCount != C_nConfigured) && (dwCount != C_nOnBus)) {
                nBad++;
            }
            for (EC_T_DWORD dwIdx = 0; dwIdx < dwCount; dwIdx++) {
                EC_T_CFG_SLAVE_INFO oInfo;
                const EC_T_DWORD    dwRes = ztGetCfgSlaveInfo(0, EC_FALSE, (EC_T_WORD)(0 - dwIdx), &oInfo);
                if ((dwRes == EC_E_NOERROR) && (oInfo.dwSlaveId >= C_nOnBus)) {
                    nBad++;
                }
                nReads++;
            }
            NoOsSleep(1);
        }
        return EC_E_NOERROR;
    });
    EXPECT_EQ(o.Extend(EC_FALSE), EC_E_NOERROR);
    bStop = true;
    oReader.Wait();
    EXPECT_GT(nReads.load(), 0u);
    EXPECT_EQ(nBad.load(), 0u);
    EXPECT_EQ(o.Count(), C_nOnBus);
}

/* the scans' EEPROM reads refused as a full queue refuses them, in the scan that counts the slaves (a reset
 * scans first) or in the one that reads them for their records (after a scan of the application has counted
 * them): the extension ends with the scan's failure within its time-out, adds nothing, and the running bus stays
 * at OP; with the queue back it goes through */
TEST(ExtendOnBus, ARefusedQueueingEndsTheExtensionInItsTimeAndTheBusStaysInItsState)
{
    const struct
    {
        const char* szCase;
        EC_T_BOOL   bReset;
    } aCases[] = {{"the counting scan", EC_TRUE}, {"the reading scan", EC_FALSE}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szCase);
        ExtendRig o;
        ASSERT_EQ(o.dwConfigResult, EC_E_NOERROR);
        ASSERT_EQ(o.StartAndPlug(), EC_E_NOERROR);
        if (!c.bReset) {
            EXPECT_EQ(o.oRig.oApi.Run([] { return ztScanBus(0, C_dwTimeoutMs); }), EC_E_BUSCONFIG_MISMATCH);
        }
        const EC_T_DWORD C_dwExtendMs = 3000;
        o.oRig.StopJobTask();
        std::unique_ptr<QueueRefusal> pRefusal(
            new QueueRefusal(INVOKE_ID_SB_EEP_WRITEADDR, INVOKE_ID_SB_EEP_CHKSUMERROR, 0, 0));
        o.oRig.StartJobTask();
        const EC_T_DWORD dwRes = o.Extend(c.bReset, C_dwExtendMs);
        /* timed on the API task itself: time runs on while a test thread held up by the machine looks late */
        const uint64_t qwTookUs = o.oRig.oApi.LastCallUs();
        EXPECT_NE(dwRes, EC_E_NOERROR);
        EXPECT_NE(dwRes, EC_E_BUSCONFIG_MISMATCH);
        /* the scan that runs when the time is up stops at its next step */
        EXPECT_LE(qwTookUs, (uint64_t)(C_dwExtendMs + 1000) * 1000u);
        o.oRig.StopJobTask();
        EXPECT_GT(pRefusal->Refused(), 0u);
        pRefusal.reset();
        EXPECT_EQ(o.Master().m_nCfgSlaveCount, C_nConfigured);
        EXPECT_EQ(o.oRig.pIf->m_poEcConfigDataExtended, nullptr) << "an extension without slaves is not kept";
        EXPECT_EQ(o.oRig.pIf->GetMasterState(), eEcatState_OP);
        o.oRig.StartJobTask();
        EXPECT_EQ(o.Extend(EC_FALSE), EC_E_NOERROR);
        EXPECT_EQ(o.Count(), C_nOnBus);
    }
}

/* with the job task stopped, the extension returns with its time-out, counted on the API task, whether its
 * order is the scan that reads the new slaves or the reset of an extension; the order is not started once the
 * job task is back, nothing changed, and the same call then goes through */
TEST(ExtendOnBus, WithTheJobTaskStoppedTheExtensionReturnsWithItsTimeout)
{
    ExtendRig o;
    ASSERT_EQ(o.dwConfigResult, EC_E_NOERROR);
    ASSERT_EQ(o.StartAndPlug(), EC_E_NOERROR);
    /* counted by a scan, so that the extension's first order is the one that reads them */
    ASSERT_EQ(o.oRig.oApi.Run([] { return ztScanBus(0, C_dwTimeoutMs); }), EC_E_BUSCONFIG_MISMATCH);
    const EC_T_DWORD dwFree       = o.oRig.pIf->m_oVelEcatDesc.pFreeMcSmOrderFifoApi->GetCount();
    const EC_T_DWORD C_dwExtendMs = 1000;
    const struct
    {
        const char* szCase;
        EC_T_BOOL   bReset;
        unsigned    nBefore;
    } aCases[] = {{"the reading scan", EC_FALSE, C_nConfigured}, {"the reset", EC_TRUE, C_nOnBus}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szCase);
        o.oRig.StopJobTask();
        EXPECT_EQ(o.Extend(c.bReset, C_dwExtendMs), EC_E_TIMEOUT);
        const uint64_t qwTookUs = o.oRig.oApi.LastCallUs();
        EXPECT_GE(qwTookUs, (uint64_t)C_dwExtendMs * 1000u);
        EXPECT_LE(qwTookUs, (uint64_t)(C_dwExtendMs + 50) * 1000u);
        o.oRig.StartJobTask();
        o.oRig.LetTimePass(100);
        EXPECT_EQ(o.oRig.pIf->m_oVelEcatDesc.pFreeMcSmOrderFifoApi->GetCount(), dwFree);
        EXPECT_EQ(o.Count(), c.nBefore);
        EXPECT_EQ(o.oRig.pIf->GetMasterState(), eEcatState_OP);
        EXPECT_EQ(o.Extend(c.bReset), EC_E_NOERROR);
        EXPECT_EQ(o.Count(), C_nOnBus);
    }
}

/* the job task stops while the scan that reads the new slaves runs (held in its cycle until the test lets it go
 * on): the extension ends that scan itself at its time-out and returns; once the job task is back nothing was
 * added, the order has been given back, and the extension goes through */
TEST(ExtendOnBus, AJobTaskThatStopsInTheMiddleOfTheExtensionDoesNotHoldItPastItsTimeout)
{
    ExtendRig o;
    ASSERT_EQ(o.dwConfigResult, EC_E_NOERROR);
    ASSERT_EQ(o.StartAndPlug(), EC_E_NOERROR);
    ASSERT_EQ(o.oRig.oApi.Run([] { return ztScanBus(0, C_dwTimeoutMs); }), EC_E_BUSCONFIG_MISMATCH);
    const EC_T_DWORD dwFree       = o.oRig.pIf->m_oVelEcatDesc.pFreeMcSmOrderFifoApi->GetCount();
    const EC_T_DWORD C_dwExtendMs = 1000;
    EC_T_VOID*       pvGoOn       = EcOsCreateEvent();
    std::atomic<int> nHeld{0};
    o.oRig.StopJobTask();
    o.oRig.fnAfterCycle = [&](CQuorInterface& oIf) {
        if ((nHeld == 0) && (oIf.m_oVelEcatDesc.EMcSmCurrState == eEcatMcSmState_WAIT_EXTENDED_CONFIG)) {
            nHeld++;
            EcOsWaitForEvent(pvGoOn, EC_WAITINFINITE);
        }
    };
    o.oRig.StartJobTask();
    EXPECT_EQ(o.Extend(EC_FALSE, C_dwExtendMs), EC_E_TIMEOUT);
    const uint64_t qwTookUs = o.oRig.oApi.LastCallUs();
    EXPECT_EQ(nHeld, 1) << "the scan was under way";
    EXPECT_GE(qwTookUs, (uint64_t)C_dwExtendMs * 1000u);
    EXPECT_LE(qwTookUs, (uint64_t)(C_dwExtendMs + 50) * 1000u);

    EcOsSetEvent(pvGoOn);
    o.oRig.LetTimePass(100);
    o.oRig.StopJobTask();
    o.oRig.fnAfterCycle = nullptr;
    OsDeleteEvent(pvGoOn);
    EXPECT_EQ(o.oRig.pIf->m_oVelEcatDesc.pFreeMcSmOrderFifoApi->GetCount(), dwFree);
    EXPECT_EQ(o.Master().m_nCfgSlaveCount, C_nConfigured);
    EXPECT_EQ(o.oRig.pIf->GetMasterState(), eEcatState_OP);
    o.oRig.StartJobTask();
    EXPECT_EQ(o.Extend(EC_FALSE), EC_E_NOERROR);
    EXPECT_EQ(o.Count(), C_nOnBus);
}

/* a master whose configuration was generated from its six slaves (up to OP, and up to PREOP) is extended like
 * one that read their ENI: the two slaves plugged in later get records and slave objects behind the configured
 * ones and reach PREOP while the configured ones keep their state and their process data, and every cyclic
 * command keeps its working counter (the generated broadcast AL-status read counts the slaves the extension
 * adds, and stops counting those a reset takes out); a reset rebuilds the extension */
TEST(ExtendOnBus, AMasterConfiguredFromItsBusIsExtended)
{
    const struct
    {
        EC_T_CNF_TYPE eType;
        EC_T_STATE    eHighest;
    } aCases[] = {{eCnfType_Data, eEcatState_OP}, {eCnfType_GenOpENI, eEcatState_OP}, {eCnfType_GenPreopENI, eEcatState_PREOP}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.eType);
        ExtendRig o(c.eType);
        ASSERT_EQ(o.oRig.dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(o.dwConfigResult, EC_E_NOERROR);
        ASSERT_EQ(o.Count(), C_nConfigured);
        ASSERT_EQ(o.Request(c.eHighest), EC_E_NOERROR);
        EXPECT_TRUE(o.WkcValid());
        o.Cable(C_nConfigured, true, 1000);

        ASSERT_EQ(o.Extend(EC_FALSE), EC_E_NOERROR);
        EXPECT_TRUE(o.oRig.Logged("2 unexpected Slave(s) added to configuration"));
        ASSERT_EQ(o.Count(), C_nOnBus);
        EXPECT_EQ(o.Request(c.eHighest), EC_E_NOERROR);
        ASSERT_EQ(o.Extend(EC_TRUE), EC_E_NOERROR);
        ASSERT_EQ(o.Count(), C_nOnBus);
        ASSERT_NE(o.oRig.pIf->m_poEcConfigDataExtended, nullptr);
        EXPECT_EQ(o.oRig.pIf->m_poEcConfigDataExtended->m_dwNumCfgDataSlaves, 2u);
        EXPECT_EQ(o.Request(c.eHighest), EC_E_NOERROR);
        EXPECT_TRUE(o.WkcValid()) << "the generated slaves' process data is still exchanged";
        o.oRig.StopJobTask();
        CZentrel& oMaster = o.Master();
        ExpectSlavesInPlace(oMaster, c.eHighest);
        o.oRig.StartJobTask();
        EXPECT_EQ(o.Request(eEcatState_INIT), EC_E_NOERROR);
    }
}

/* on a bus with distributed clocks the two slaves the extension adds answer the clock's datagrams as well: the
 * distribution of the system time (a read-multiple-write, counted over every slave with a clock) and the read
 * of the system-time difference expect them from then on, also once a hot-connect recalculation has added the
 * expected working counters up again from the groups' shares, and after a reset rebuilt the extension; with the
 * working counters set by hand (the configured ones plus the extended slaves') and with the master adjusting them
 * to the states its slaves ask for, where the extended slaves take their part like the configured ones */
TEST(ExtendOnBus, ADcBusExtendedByTwoSlavesKeepsEveryWorkingCounter)
{
    for (const WkcWay& c : C_aWkcWays) {
        SCOPED_TRACE(c.szCase);
        ExtendRig o(eCnfType_Data, true, c.bAutoWkc);
        ASSERT_EQ(o.oRig.dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(o.dwConfigResult, EC_E_NOERROR);
        ASSERT_EQ(o.Master().m_FeatureField.bAutoAdjustCycCmdWkc, (EC_T_BOOL)c.bAutoWkc);
        ASSERT_EQ(o.Request(eEcatState_OP), EC_E_NOERROR);
        EXPECT_TRUE(o.WkcValid()) << "before the two are plugged in";
        ASSERT_EQ(o.StartAndPlug(), EC_E_NOERROR);
        /* extended, then reset and rebuilt: a recalculation after the reset finds the first extension's shares
         * taken out */
        for (EC_T_BOOL bReset : {EC_FALSE, EC_TRUE}) {
            SCOPED_TRACE(bReset ? "after a reset rebuilt the extension" : "after the extension");
            ASSERT_EQ(o.Extend(bReset), EC_E_NOERROR);
            ASSERT_EQ(o.Count(), C_nOnBus);
            EXPECT_EQ(o.Request(eEcatState_OP), EC_E_NOERROR);
            EXPECT_TRUE(o.WkcValid());
            o.oRig.StopJobTask();
            EXPECT_EQ(o.Master().RecalculateHCWKC(EC_FALSE), EC_E_NOERROR);
            o.oRig.StartJobTask();
            EXPECT_TRUE(o.WkcValid()) << "after a hot-connect recalculation";
        }
        EXPECT_EQ(o.Request(eEcatState_INIT), EC_E_NOERROR);
    }
}

/* on a bus with distributed clocks (where the AL-status read is checked) the slaves from the fourth on, three
 * configured and the two extended ones, leave the bus and come back, twice, while the bus runs at OP: with the
 * working counters adjusted automatically the expected one of the AL-status read follows the extended slaves as
 * it follows the configured ones, down while they are gone and up again, as far as the extended configuration
 * counts, once they are back; set by hand it stays where the extension put it; a reset while they are gone
 * takes out no share twice */
TEST(ExtendOnBus, TheExtendedSlavesCountAsTheyComeAndGoWhenTheWorkingCountersAreAdjusted)
{
    const unsigned C_nLeaveFrom = 3;
    for (const WkcWay& c : C_aWkcWays) {
        SCOPED_TRACE(c.szCase);
        ExtendRig o(eCnfType_Data, true, c.bAutoWkc);
        ASSERT_EQ(o.dwConfigResult, EC_E_NOERROR);
        ASSERT_EQ(o.StartAndPlug(), EC_E_NOERROR);
        ASSERT_EQ(o.Extend(EC_FALSE), EC_E_NOERROR);
        ASSERT_EQ(o.Count(), C_nOnBus);
        o.oRig.LetTimePass(100);
        const auto oAll = std::make_pair((EC_T_WORD)C_nOnBus, (EC_T_WORD)C_nOnBus);
        EXPECT_EQ(o.AlStatusReadWkc(), oAll) << "after the extension";
        for (int nRound = 0; nRound < 2; nRound++) {
            SCOPED_TRACE(nRound);
            o.Cable(C_nLeaveFrom, false, 1000);
            const auto oGone = std::make_pair((EC_T_WORD)C_nLeaveFrom, (EC_T_WORD)(c.bAutoWkc ? C_nLeaveFrom : C_nOnBus));
            EXPECT_EQ(o.AlStatusReadWkc(), oGone) << "while the five are gone";
            o.Cable(C_nLeaveFrom, true, 2000);
            EXPECT_EQ(o.AlStatusReadWkc(), oAll) << "with the five back";
        }
        /* a reset while they are gone takes out the extended slaves' shares only where they are still added */
        o.Cable(C_nLeaveFrom, false, 1000);
        ASSERT_EQ(o.Extend(EC_TRUE), EC_E_NOERROR);
        EXPECT_EQ(o.Count(), C_nConfigured);
        const auto oReset = std::make_pair((EC_T_WORD)C_nLeaveFrom, (EC_T_WORD)(c.bAutoWkc ? C_nLeaveFrom : C_nConfigured));
        EXPECT_EQ(o.AlStatusReadWkc(), oReset) << "after a reset while the five are gone";
        o.Cable(C_nLeaveFrom, true, 2000);
        ASSERT_EQ(o.Extend(EC_FALSE), EC_E_NOERROR);
        EXPECT_EQ(o.Count(), C_nOnBus);
        o.oRig.LetTimePass(100);
        EXPECT_EQ(o.AlStatusReadWkc(), oAll) << "extended again";
        EXPECT_EQ(o.Request(eEcatState_INIT), EC_E_NOERROR);
    }
}

/* an extended master goes through its states as before: the ENI's master init command that reads the AL status
 * by broadcast expects its six slaves, and once two are added eight answer it (it used to retry until its time
 * ran out); a request for SAFEOP or OP takes the configured slaves there with valid working counters and leaves
 * the extended ones, whose generated records end at PREOP, in PREOP (they used to be reported as requested in OP,
 * or to hold the request up); the application cannot ask them for more. A reset with the two still on the bus
 * rebuilds the extension without counting them twice; a reset once they are gone takes the count back to the
 * ENI's six. With and without distributed clocks. */
TEST(ExtendOnBus, AnExtendedMasterGoesThroughItsStatesWithTheExtendedSlavesInPreop)
{
    const EC_T_STATE aPath[] = {eEcatState_INIT, eEcatState_PREOP, eEcatState_OP, eEcatState_INIT,
                                eEcatState_OP,   eEcatState_PREOP, eEcatState_SAFEOP, eEcatState_OP};
    for (bool bDc : {false, true}) {
        SCOPED_TRACE(bDc ? "with distributed clocks" : "without distributed clocks");
        ExtendRig o(eCnfType_Data, bDc);
        ASSERT_EQ(o.dwConfigResult, EC_E_NOERROR);
        ASSERT_EQ(o.StartAndPlug(), EC_E_NOERROR);
        for (EC_T_BOOL bReset : {EC_FALSE, EC_TRUE}) {
            SCOPED_TRACE(bReset ? "after a reset rebuilt the extension" : "after the extension");
            ASSERT_EQ(o.Extend(bReset), EC_E_NOERROR);
            ASSERT_EQ(o.Count(), C_nOnBus);
            for (EC_T_STATE eState : aPath) {
                SCOPED_TRACE(eState);
                ASSERT_EQ(o.Request(eState), EC_E_NOERROR);
                ExpectStates(o, eState);
            }
            EXPECT_TRUE(o.WkcValid());
            const EC_T_DWORD dwSlave = C_nConfigured;
            EXPECT_EQ(o.oRig.oApi.Run([dwSlave] { return ztSetSlaveState(0, dwSlave, eEcatState_OP, C_dwTimeoutMs); }),
                      EC_E_INVALIDSTATE);
            ExpectStates(o, eEcatState_OP);
        }
        o.Cable(C_nConfigured, false, 1000);
        ASSERT_EQ(o.Extend(EC_TRUE), EC_E_NOERROR);
        ASSERT_EQ(o.Count(), C_nConfigured);
        EXPECT_EQ(o.Request(eEcatState_INIT), EC_E_NOERROR);
        EXPECT_EQ(o.Request(eEcatState_OP), EC_E_NOERROR) << "the broadcast counts the ENI's six again";
        EXPECT_TRUE(o.WkcValid());
        EXPECT_EQ(o.Request(eEcatState_INIT), EC_E_NOERROR);
    }
}

/* a bus of a hundred slaves, two of them beyond the ENI, with frames lost each way: the extension and the state
 * requests that follow (from INIT and from PREOP to OP) end with success in their time, the configured slaves in
 * OP and the extended ones in PREOP */
TEST(ExtendOnBus, AHundredSlaveBusWithFrameLossIsExtendedAndGoesToOp)
{
    HostWatchdogSetLimitMs(60000); /* a hundred slaves under the sanitizers */
    const unsigned C_nBus = 100;
    ExtendRig      o(eCnfType_Data, true, false, C_nBus - 2, C_nBus);
    ASSERT_EQ(o.dwConfigResult, EC_E_NOERROR);
    ASSERT_EQ(o.StartAndPlug(), EC_E_NOERROR);
    o.oRig.StopJobTask();
    CEcDevice* poDevice = o.oRig.pIf->m_oVelEcatDesc.poEcDevice;
    poDevice->RxFrameLoss()->SetFrameLossSimulation(0, 10000, 0, 0);
    poDevice->TxFrameLoss()->SetFrameLossSimulation(0, 10000, 0, 0);
    o.oRig.StartJobTask();
    ASSERT_EQ(o.Extend(EC_FALSE), EC_E_NOERROR);
    ASSERT_EQ(o.Count(), C_nBus);
    for (EC_T_STATE eState : {eEcatState_INIT, eEcatState_OP, eEcatState_PREOP, eEcatState_OP}) {
        SCOPED_TRACE(eState);
        ASSERT_EQ(o.Request(eState), EC_E_NOERROR);
        ExpectStates(o, eState);
    }
    EXPECT_EQ(o.Request(eEcatState_INIT), EC_E_NOERROR);
}

/* the embedded ENI checks no identity, so its scan links the configured slaves by position: with a slave inserted
 * in the middle of the line, or one replaced by another kind, they sit on other devices and the slave left over
 * at the end is a configured one's device. The extension refuses with the mismatch and makes nothing of it. */
TEST(ExtendOnBus, ASlaveInsertedOrReplacedMidLineIsRefusedWithTheMismatch)
{
    const size_t C_nEl1014a = 3;
    const struct
    {
        const char*                         szCase;
        std::function<void(SimEniNetwork&)> fnVary;
    } aCases[] = {
        {"an EL2004 inserted in front of the first EL1014", [](SimEniNetwork& n) { n.Insert(C_nEl1014a, n.Config(1)); }},
        {"the first EL1014 replaced by an EL4132, an EL1014 more at the end",
         [](SimEniNetwork& n) {
             n.Remove(C_nEl1014a);
             n.Insert(C_nEl1014a, SimSlaveCatalog::El4132());
             n.Insert(n.Count(), SimSlaveCatalog::El1014());
         }},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szCase);
        InterfaceOnBusRig oRig(0, true, nullptr, c.fnVary);
        ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(oRig.Configure(), EC_E_NOERROR);
        oRig.StartJobTask();
        const EC_T_DWORD dwConfigured = oRig.pIf->m_oVelEcatDesc.poMaster->m_nCfgSlaveCount;
        EXPECT_EQ(oRig.oApi.Run([] { return ztConfigExtend(0, EC_FALSE, C_dwTimeoutMs); }), EC_E_BUSCONFIG_MISMATCH);
        oRig.StopJobTask();
        EXPECT_TRUE(oRig.Logged("ecatConfigExtend(): slave 1004 (")) << "the first slave on another device is named";
        EXPECT_EQ(oRig.pIf->m_oVelEcatDesc.poMaster->m_nCfgSlaveCount, dwConfigured) << "no slave added";
        EXPECT_EQ(oRig.pIf->m_poEcConfigDataExtended, nullptr);
    }
}

/* one of the two slaves beyond the ENI is power-cycled while the extension's scan starts (the first, and the second
 * behind it with it, or only the second), for a second or for a moment: the call ends with the bus changed, not
 * with a shortage of memory, adds nothing and leaves no record behind, while a second client reads the master still
 * in OP at the same time. Off for a moment, the slave is back before the call's scans end, behind the port in front
 * of it, which closed itself (auto close) while its link was down and which these scans leave alone: the calls
 * that follow at once end with the bus changed as long as it is closed, never with 0 and the slaves left out. The
 * master opens the port by itself once no call masks it; the next call adds both slaves, and the master goes to
 * OP */
TEST(ExtendOnBus, AnExtensionThatMeetsAPowerCycleEndsWithItsCauseAndTheNextOneAddsTheSlaves)
{
    const struct
    {
        unsigned nCycled;
        unsigned nOffMs;
    } aCases[] = {{C_nConfigured, 1000}, {C_nConfigured + 1, 1000}, {C_nConfigured, 5}, {C_nConfigured, 50},
                  {C_nConfigured + 1, 5}, {C_nConfigured + 1, 50}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(testing::Message() << "slave " << c.nCycled << " off for " << c.nOffMs << " ms");
        ExtendRig o;
        ASSERT_EQ(o.dwConfigResult, EC_E_NOERROR);
        ASSERT_EQ(o.StartAndPlug(), EC_E_NOERROR);
        /* counted by a scan, so that the extension reads them with its own scan at once */
        ASSERT_EQ(o.oRig.oApi.Run([] { return ztScanBus(0, C_dwTimeoutMs); }), EC_E_BUSCONFIG_MISMATCH);
        /* off as the extension's scan starts, on again nOffMs later */
        std::atomic<unsigned> nCycles{0};
        std::atomic<bool>     bWhole{false};
        o.oRig.StopJobTask();
        o.oRig.fnAfterCycle = [&o, &nCycles, &bWhole, c](CQuorInterface& oIf) {
            if ((nCycles != 0) || (oIf.m_oVelEcatDesc.EMcSmCurrState == eEcatMcSmState_WAIT_EXTENDED_CONFIG)) {
                const unsigned n = ++nCycles;
                if ((n == 1) || (n == 1 + c.nOffMs)) {
                    o.oRig.pSegment->SetPower(c.nCycled, n != 1);
                }
            }
            /* every slave answers and the master's own scan has found them all */
            const CZentrel&       oMaster = *oIf.m_oVelEcatDesc.poMaster;
            const CEcBusTopology& oTopo   = *oMaster.m_pBusTopology;
            bWhole = (oMaster.m_wALStatusWkc == C_nOnBus) && (oTopo.m_dwBusSlaves == C_nOnBus) && !oTopo.m_bTopologyChanged &&
                     (oMaster.m_oHotConnect.m_eCurState == oMaster.m_oHotConnect.m_eReqState);
        };
        o.oRig.StartJobTask();
        ApiTask oSecond;
        oSecond.Post([] { return (EC_T_DWORD)ztGetMasterState(0); });
        EXPECT_EQ(o.Extend(EC_FALSE), EC_E_BUSCONFIG_TOPOCHANGE) << "the slaves counted were not found again";
        EXPECT_EQ(oSecond.Wait(), (EC_T_DWORD)eEcatState_OP);
        EXPECT_EQ(o.Count(), C_nConfigured);
        EXPECT_EQ(o.oRig.pIf->m_poEcConfigDataExtended, nullptr) << "no record left of slaves that were not added";
        /* the slaves there: all, or those in front of the one switched off */
        auto fnThere = [&nCycles, c] { return (nCycles >= 1 + c.nOffMs) ? C_nOnBus : c.nCycled; };
        for (int nCall = 0; nCall < 3; nCall++) {
            const unsigned   nBefore = fnThere();
            const EC_T_DWORD dwRes   = o.Extend(EC_FALSE);
            const unsigned   nCount  = o.Count();
            EXPECT_TRUE((dwRes == EC_E_BUSCONFIG_TOPOCHANGE) ||
                        ((dwRes == EC_E_NOERROR) && ((nCount == nBefore) || (nCount == fnThere()))))
                << "call " << nCall << ": 0x" << std::hex << dwRes << ", " << std::dec << nCount << " configured";
        }
        /* both back on the bus, found by the master itself */
        for (unsigned nMs = 0; (nMs < 10000) && ((nCycles < 1 + c.nOffMs) || !bWhole); nMs += 100) {
            o.oRig.LetTimePass(100);
        }
        EXPECT_TRUE(bWhole);
        EXPECT_EQ(o.Extend(EC_FALSE), EC_E_NOERROR);
        EXPECT_EQ(o.Count(), C_nOnBus);
        EXPECT_EQ(o.Request(eEcatState_OP), EC_E_NOERROR);
        ExpectStates(o, eEcatState_OP);
        o.oRig.StopJobTask();
        o.oRig.fnAfterCycle = nullptr;
        o.oRig.StartJobTask();
    }
}
