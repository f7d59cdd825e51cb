/*
 * Builds the masters the state machine tests run on and drives them by hand. A state request is
 * handed to the master, which is then stepped until it reports itself stable, either by direct
 * calls of its state machine or by jobs on the simulated bus; the logical states seen on the way
 * are the result. Network documents are changed as text before a rig is built from them, and sent
 * frames are read back from the tap as datagrams. Scripted slaves borrow the master's slave list,
 * so they must end before the master does.
 */
#include "MasterSmRig.h"

#include "EcError.h"
#include "EcTestPaths.h"
#include "MasterENI.h"
#include "SimEniNetwork.h"

#include <fstream>
#include <iterator>

// The stable flag is looked at after a step, so at least one step runs. Running out of steps is
// not reported; the caller sees it from the path. A state entered again later is recorded again:
// A, A, B, A gives A, B, A.
StatePath StepUntilStable(CZentrel& m, const std::function<void()>& fnStep, int nMaxSteps)
{
    StatePath aPath;
    for (int i = 0; i < nMaxSteps; i++) {
        fnStep();
        if (aPath.empty() || (aPath.back() != m.m_eCurMasterLogicalState)) {
            aPath.push_back(m.m_eCurMasterLogicalState);
        }
        if (m.m_bStateMachIsStable) {
            break;
        }
    }
    return aPath;
}

StubMaster::StubMaster(const std::function<void(EC_T_INIT_MASTER_PARMS&)>& fnParms,
                       const std::function<void(EC_T_INTFEATUREFIELD_DESC&)>& fnFeatures)
{
    // Parameters and callback must be in place before CreateAndApply builds the master from them.
    if (fnParms) {
        fnParms(oParms);
    }
    oFactoryParms.pfNotifyCallback = &NotificationSink::Callback;
    EXPECT_EQ(EC_E_NOERROR, CreateAndApply(fnFeatures));
    // A failed EXPECT does not leave the constructor, hence the check.
    if (pMaster != nullptr) {
        pMaster->m_bMasterTimerEnabled = EC_TRUE;
    }
}

StatePath StubMaster::Request(EC_T_WORD wState)
{
    pMaster->RequestMasterSmState(wState);
    return StepUntilStable(*pMaster, [this]() { Step(); });
}

std::string EniWithMasterInitCmds(const std::string& oInitCmds)
{
    std::string oDoc((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    size_t nMaster = oDoc.find("<Master>");
    // Searching from the Master element on skips any InitCmds that stand before it.
    size_t nBegin  = oDoc.find("<InitCmds>", nMaster);
    size_t nEnd    = oDoc.find("</InitCmds>", nBegin);
    EXPECT_TRUE((nMaster != std::string::npos) && (nBegin != std::string::npos) && (nEnd != std::string::npos));
    // Moves behind the opening tag, so both tags stay and only the text between them is replaced.
    nBegin += std::string("<InitCmds>").size();
    return oDoc.substr(0, nBegin) + oInitCmds + oDoc.substr(nEnd);
}

// The parts are inserted unescaped and must be well-formed XML themselves.
std::string MasterInitCmdXml(const std::string& oTransitions, int nCmd, int nAdo, const std::string& oData,
                             const std::string& oRest)
{
    return "<InitCmd>" + oTransitions + "<Comment><![CDATA[checked command]]></Comment><Cmd>" + std::to_string(nCmd) +
           "</Cmd><Adp>0</Adp><Ado>" + std::to_string(nAdo) + "</Ado>" + oData + oRest + "</InitCmd>";
}

namespace {
/* a network file of the repository's eni folder as it stands */
std::string RepositoryEni(const char* szName)
{
    // A file that cannot be opened yields an empty string.
    std::ifstream oFile(std::string(EC_TESTS_SOURCE_DIR) + "/../eni/" + szName, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(oFile)), std::istreambuf_iterator<char>());
}
} // namespace

std::string FirmwaresDcEni()
{
    return RepositoryEni("MasterENI-DC.xml");
}

std::string FirmwaresDcEniInBusShift()
{
    return RepositoryEni("MasterENI-DC-BusShift.xml");
}

void FirmwaresDcTimings(SimEniNetwork& n)
{
    for (size_t i = 0; i < n.Count(); i++) {
        n.Config(i).dwForwardDelayNs    = 100;
        n.Config(i).dwProcessingDelayNs = 110;
    }
    // Needs at least one slave in the network.
    n.Config(n.Count() - 1).dDriftPpm = 80;
}

MasterOnBusOptions EniDoc::Options() const
{
    MasterOnBusOptions o;
    // Only a pointer is handed out, so this object must outlive the use of the options.
    o.pEniDoc = &oDoc;
    return o;
}

// EniDoc has to stay the first base: Options() points at its document while BusMaster is being
// built.
InitCmdBus::InitCmdBus(const std::string& oInitCmds) : EniDoc{EniWithMasterInitCmds(oInitCmds)}, BusMaster(Options())
{
    EXPECT_EQ(EC_E_NOERROR, dwApplyResult);
    Request(1);
}

StatePath BusMaster::Request(EC_T_WORD wState, int nMaxJobs)
{
    pMaster->RequestMasterSmState(wState);
    return StepUntilStable(*pMaster, [this]() { Job(); }, nMaxJobs);
}

std::vector<SentDatagram> SentDatagrams(const MasterOnBusRig& r, bool bAcyclic, size_t nFirst)
{
    /* Ethernet header, EtherCAT header, then datagrams of a 10-byte header, data and working counter */
    const size_t              nFirstDatagram = 16;
    std::vector<SentDatagram> aDatagrams;
    for (size_t f = nFirst; f < r.pTap->m_aSent.size(); f++) {
        const std::vector<uint8_t>& aFrame = r.pTap->m_aSent[f];
        // The first datagram's index decides for the whole frame, since later datagrams may carry
        // 0. Frames too short for one datagram, 16 + 12 bytes, are skipped.
        if ((aFrame.size() < nFirstDatagram + 12) ||
            ((aFrame[nFirstDatagram + 1] >= r.pMaster->m_byMinAcycCmdIdx) != bAcyclic)) {
            continue;
        }
        for (size_t n = nFirstDatagram; n + 12 <= aFrame.size();) {
            uint16_t wLenField = EcGetWord(&aFrame[n + 6]);
            SentDatagram oDg   = {aFrame[n], EcGetWord(&aFrame[n + 2]), EcGetWord(&aFrame[n + 4]),
                                  (uint16_t)(wLenField & 0x7FF), f};
            aDatagrams.push_back(oDg);
            // Bit 15 says that another datagram follows. A length field of 0x8002 means 2 data
            // bytes and a next datagram 14 bytes further on.
            if (!(wLenField & 0x8000)) {
                break;
            }
            n += 12 + oDg.wLen;
        }
    }
    return aDatagrams;
}

size_t CountSent(const std::vector<SentDatagram>& aSent, uint8_t byCmd, uint16_t wAdo)
{
    size_t n = 0;
    for (const SentDatagram& d : aSent) {
        n += ((d.byCmd == byCmd) && (d.wAdo == wAdo)) ? 1 : 0;
    }
    return n;
}

ScriptedSlaves::ScriptedSlaves(CZentrel& m) : m_oMaster(m)
{
    for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
        m_apOwn.push_back(m.m_ppEcSlave[i]);
        m_apSlaves.emplace_back(new ScriptedSlave(&m));
        m_apSlaves.back()->m_dwSlaveId = i;
        // The list gets a plain pointer; m_apSlaves keeps ownership.
        m.m_ppEcSlave[i]               = m_apSlaves.back().get();
    }
}

ScriptedSlaves::~ScriptedSlaves()
{
    for (size_t i = 0; i < m_apOwn.size(); i++) {
        // Runs before the scripted slaves are destroyed with the members, so the list never points
        // at freed ones.
        m_oMaster.m_ppEcSlave[i] = m_apOwn[i];
    }
    m_oMaster.m_nCfgSlaveCount = (EC_T_DWORD)m_apOwn.size();
    /* none of them may stay queued */
    m_oMaster.m_pSlavesStateMachineFifo->ClearNoLock();
}

ClosedLinkMaster::ClosedLinkMaster(EC_T_DWORD dwFrames, EC_T_LINKMODE eLinkMode) : oLog{0, 0}
{
    oCfg.oParms.dwMaxAcycFramesQueued = dwFrames;
    if (eLinkMode != EcLinkMode_UNDEFINED) {
        // A member holds the link parameters because only their address is passed on.
        oLinkParms.eLinkMode   = eLinkMode;
        oCfg.oParms.pLinkParms = &oLinkParms;
    }
    EC_DEVICE_CTOR_PARMS oDevParms = {&oCfg.oParms, &oLog};
    pDevice.reset(new CEcDevice(&oDevParms));
    EXPECT_EQ(EC_E_NOERROR, pDevice->InitInstance(&oDevParms));
    pMaster.reset(new CZentrel(pDevice.get(), &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0));
    EXPECT_EQ(EC_E_NOERROR, pMaster->InitInstance(nullptr, &oCfg.oCfg));
    pDevice->SetMaster(pMaster.get());
}

ClosedLinkMaster::~ClosedLinkMaster()
{
    // The master goes first, as it was built with a pointer to the device.
    pMaster.reset();
    pDevice.reset();
}
