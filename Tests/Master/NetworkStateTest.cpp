/*
 * The embedded ENI's network taken through its states by the factory-built master on the mirrored bus: the init
 * commands of each transition as they go on the wire, the cyclic datagrams of each state, every pair of the
 * master's four states, BOOT on a slave with a bootstrap mailbox, and the customer's device's process data in OP
 * (there and on the default network).
 */
#include "NetworkRig.h"

#include "EcError.h"
#include "EcNotification.h"
#include "EcSlave.h"
#include "MasterENI.h"
#include "SimNetworkBuilder.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace {

const EC_T_WORD C_wInit   = eEcatState_INIT;
const EC_T_WORD C_wPreop  = eEcatState_PREOP;
const EC_T_WORD C_wBoot   = eEcatState_BOOTSTRAP;
const EC_T_WORD C_wSafeop = eEcatState_SAFEOP;
const EC_T_WORD C_wOp     = eEcatState_OP;

const EC_T_WORD C_wFirstStation = 1001; /* the embedded ENI's slaves have 1001 to 1008 in bus order */
const size_t    C_nEl4132       = 5;

std::vector<EC_T_BYTE> Hex(const std::string& oHex)
{
    std::vector<EC_T_BYTE> aOut;
    for (size_t i = 0; i + 1 < oHex.size(); i += 2) {
        aOut.push_back((EC_T_BYTE)std::stoul(oHex.substr(i, 2), nullptr, 16));
    }
    return aOut;
}

/* datagrams written compactly, separated by blanks: "W0120=0200" an FPWR and "R0130" an FPRD of two bytes to
 * station wAdp ("R1080*128" of that many); "B0600*256" a BWR and "b0130*2" a BRD of that many zero bytes (the
 * master's broadcasts) */
std::vector<Dgram> Parse(EC_T_WORD wAdp, const std::string& oText)
{
    std::vector<Dgram> aOut;
    std::istringstream oIn(oText);
    std::string        oTok;
    while (oIn >> oTok) {
        EC_T_WORD wAdo = (EC_T_WORD)std::stoul(oTok.substr(1, 4), nullptr, 16);
        switch (oTok[0]) {
        case 'W':
            aOut.push_back(Dgram{EC_CMD_TYPE_FPWR, wAdp, wAdo, Hex(oTok.substr(6))});
            break;
        case 'R':
            aOut.push_back(Dgram{EC_CMD_TYPE_FPRD, wAdp, wAdo,
                                 std::vector<EC_T_BYTE>((oTok.size() > 6) ? std::stoul(oTok.substr(6)) : 2, 0)});
            break;
        default:
            aOut.push_back(Dgram{(EC_T_BYTE)((oTok[0] == 'B') ? EC_CMD_TYPE_BWR : EC_CMD_TYPE_BRD), 0, wAdo,
                                 std::vector<EC_T_BYTE>(std::stoul(oTok.substr(6)), 0)});
            break;
        }
    }
    return aOut;
}

/* what one transition puts on the wire: the master's commands before the slaves, each slave's commands (in bus
 * order), the master's commands after them */
struct TransitionCapture
{
    const char*              szBefore;
    std::vector<std::string> aSlaves;
    const char*              szAfter;
};

bool IsBroadcast(const Dgram& d)
{
    return (d.byCmd == EC_CMD_TYPE_BRD) || (d.byCmd == EC_CMD_TYPE_BWR);
}

/* a mailbox slave's poll of its in mailbox (a short read of the EL4132's, whose mailbox starts at 0x1080): not an
 * init command, and as frequent as the poll interval makes it */
bool IsMailboxPoll(const Dgram& d)
{
    return (d.byCmd == EC_CMD_TYPE_FPRD) && (d.wAdo == 0x1080) && (d.aData.size() == 2);
}

/* The acyclic datagrams sent are the capture's: the master's in order, each slave's in order, and per transition
 * every command of the master before the slaves' first, after their last, and all of it after the transition
 * before. How the slaves' commands interleave is the slice's business and not compared. */
void ExpectCaptured(const std::vector<Dgram>& aSent, const std::vector<TransitionCapture>& aWay)
{
    const size_t nSlaves = aWay.front().aSlaves.size();
    std::vector<size_t>              aMasterPos;
    std::vector<std::vector<size_t>> aSlavePos(nSlaves);
    std::vector<Dgram>               aMaster;
    std::vector<std::vector<Dgram>>  aToSlave(nSlaves);
    for (size_t n = 0; n < aSent.size(); n++) {
        const Dgram& d      = aSent[n];
        size_t       nSlave = (size_t)(EC_T_WORD)(d.wAdp - C_wFirstStation);
        if (IsMailboxPoll(d)) {
            continue;
        }
        if (IsBroadcast(d)) {
            aMaster.push_back(d);
            aMasterPos.push_back(n);
        } else if (nSlave < nSlaves) {
            aToSlave[nSlave].push_back(d);
            aSlavePos[nSlave].push_back(n);
        } else {
            ADD_FAILURE() << "not the master's, nor to a slave: " << d;
        }
    }
    std::vector<Dgram>              aMasterExp;
    std::vector<std::vector<Dgram>> aSlaveExp(nSlaves);
    for (const TransitionCapture& t : aWay) {
        for (const char* sz : {t.szBefore, t.szAfter}) {
            std::vector<Dgram> a = Parse(0, sz);
            aMasterExp.insert(aMasterExp.end(), a.begin(), a.end());
        }
        for (size_t s = 0; s < nSlaves; s++) {
            std::vector<Dgram> a = Parse((EC_T_WORD)(C_wFirstStation + s), t.aSlaves[s]);
            aSlaveExp[s].insert(aSlaveExp[s].end(), a.begin(), a.end());
        }
    }
    ASSERT_EQ(aMasterExp, aMaster);
    for (size_t s = 0; s < nSlaves; s++) {
        ASSERT_EQ(aSlaveExp[s], aToSlave[s]) << "slave " << s;
    }
    /* the fences: where each transition's datagrams lie on the wire */
    size_t              nMaster = 0;
    std::vector<size_t> aNext(nSlaves, 0);
    long long           llLast = -1;
    for (size_t k = 0; k < aWay.size(); k++) {
        SCOPED_TRACE("transition " + std::to_string(k));
        const size_t        nBefore = Parse(0, aWay[k].szBefore).size(), nAfter = Parse(0, aWay[k].szAfter).size();
        std::vector<size_t> aBefore(aMasterPos.begin() + nMaster, aMasterPos.begin() + nMaster + nBefore);
        std::vector<size_t> aAfter(aMasterPos.begin() + nMaster + nBefore, aMasterPos.begin() + nMaster + nBefore + nAfter);
        std::vector<size_t> aOfSlaves;
        for (size_t s = 0; s < nSlaves; s++) {
            size_t nCount = Parse(0, aWay[k].aSlaves[s]).size();
            aOfSlaves.insert(aOfSlaves.end(), aSlavePos[s].begin() + aNext[s], aSlavePos[s].begin() + aNext[s] + nCount);
            aNext[s] += nCount;
        }
        nMaster += nBefore + nAfter;
        for (const std::vector<size_t>* pPart : {&aBefore, &aOfSlaves, &aAfter}) {
            for (size_t nPos : *pPart) {
                EXPECT_GT((long long)nPos, llLast) << aSent[nPos];
            }
        }
        auto fnMax = [](const std::vector<size_t>& a) { return *std::max_element(a.begin(), a.end()); };
        auto fnMin = [](const std::vector<size_t>& a) { return *std::min_element(a.begin(), a.end()); };
        if (!aBefore.empty() && !aOfSlaves.empty()) {
            EXPECT_LT(fnMax(aBefore), fnMin(aOfSlaves)) << "the master's commands before the slaves";
        }
        if (!aOfSlaves.empty() && !aAfter.empty()) {
            EXPECT_LT(fnMax(aOfSlaves), fnMin(aAfter)) << "the master's commands after the slaves";
        }
        for (const std::vector<size_t>* pPart : {&aBefore, &aOfSlaves, &aAfter}) {
            if (!pPart->empty()) {
                llLast = std::max(llLast, (long long)fnMax(*pPart));
            }
        }
    }
}

} // namespace

TEST(NetworkState, EmbeddedEniToOpAndBackSendsEachTransitionsCommandsAsCaptured)
{
    NetworkRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    CZentrel& m = *r.pMaster;

    /* from the unknown state every slave is asked for INIT: nothing to send but the AL status event switched on */
    const std::string oOn = "W0200=0c00";
    size_t nFrom = r.pTap->m_aSent.size();
    r.Request(C_wInit);
    EXPECT_LT(r.Drive(100), 100u);
    ExpectCaptured(r.Sent(true, nFrom), {{"", std::vector<std::string>(8, oOn), ""}});

    /* Up: clear the FMMUs before the slaves; count them, clear the DL user RAM and the CRC counters after. Each
     * slave switches its AL status event off around its own commands. */
    const std::string oOff = "W0200=0400 ";
    const std::string oIp  = oOff + "R0130 W0981=00 R0134 W0120=0200 R0130 " + oOn;
    const std::string oIpMailbox =
        oOff + "R0130 W0800=0010800026000100 W0808=8010800022000100 W0981=00 R0134 W0120=0200 R0130 " + oOn;
    const std::string oWatchdog = "W0400=c209 W0410=e803 W0420=e803 ";
    const std::string oToSafeop = oWatchdog + "W0120=0400 R0130 " + oOn;
    const std::string oPs       = oOff + oToSafeop;
    auto fnPsIo = [&](const char* szSm, const char* szFmmu) {
        return oOff + "W" + szSm + " W0600=" + szFmmu + " " + oToSafeop;
    };
    const std::string oSo = oOff + oWatchdog + "W0120=0800 R0130 " + oOn;
    /* the CoE slaves (the EL4132 and the customer's device) go to SAFEOP with their CoE init commands first (PDO
     * assignment, settings), before their AL status event is switched off: each an expedited download in a
     * mailbox write with the mailbox counter, the write of the mailbox's last two bytes, and the read of the
     * answer */
    auto fnCoe = [](std::initializer_list<const char*> aCntSdo) {
        std::string oOut;
        for (const char* szCntSdo : aCntSdo) {
            const std::string oCntSdo(szCntSdo);
            oOut += "W1000=0a00000000" + oCntSdo.substr(0, 2) + "0020" + oCntSdo.substr(3) + " W107e=0000 R1080*128 ";
        }
        return oOut;
    };
    const std::string oEl4132Coe = fnCoe({"13 2f121c0000000000", "23 2b121c0100160000", "33 2b121c0201160000",
                                          "43 2f121c0002000000", "53 2f131c0000000000", "63 2f00800100000000",
                                          "73 2f10800100000000"});
    const std::string oPelCoe = fnCoe({"13 2f121c0000000000", "23 2b121c0100160000", "33 2f121c0001000000",
                                       "43 2f131c0000000000", "53 2b131c01001a0000", "63 2f131c0001000000"});
    const std::vector<TransitionCapture> aUp = {
        {"b0130*2 B0600*256", {oIp, oIp, oIp, oIp, oIp, oIpMailbox, oIp, oIpMailbox}, "B0110*2 B0300*8"},
        {"",
         {oPs, fnPsIo("0800=000f010044000100", "0000010001000003000f000201000000"),
          fnPsIo("0800=000f010044000100", "0100010001000003000f000201000000"),
          fnPsIo("0800=0010010000000100", "08000100010000030010000101000000"),
          fnPsIo("0800=0010010000000100", "09000100010000030010000101000000"),
          oEl4132Coe + fnPsIo("0810=0011040024000100", "02000100040000070011000201000000"), oPs,
          oPelCoe + oOff + "W0810=0011020024000100 W0818=8011020020000100 W0600=06000100020000070011000201000000 " +
              "W0610=0a000100020000078011000101000000 " + oToSafeop},
         ""},
        {"", std::vector<std::string>(8, oSo), ""},
    };
    nFrom = r.pTap->m_aSent.size();
    r.Request(C_wOp);
    EXPECT_LT(r.Drive(500), 500u);
    EXPECT_EQ(EC_E_NOERROR, m.m_dwMasterStateMachineResult);
    EXPECT_EQ(C_wOp, m.m_wCurMasterDeviceState);
    ExpectCaptured(r.Sent(true, nFrom), aUp);

    /* Down: the ENI's "clear sm" is marked to run before the slaves and goes first; the CRC clear after them. */
    nFrom = r.pTap->m_aSent.size();
    r.Request(C_wInit);
    EXPECT_LT(r.Drive(500), 500u);
    EXPECT_EQ(EC_E_NOERROR, m.m_dwMasterStateMachineResult);
    EXPECT_EQ(C_wInit, m.m_wCurMasterDeviceState);
    ExpectCaptured(r.Sent(true, nFrom),
                   {{"B0800*256", std::vector<std::string>(8, oOff + "W0120=0100 R0130 " + oOn), "B0300*8"}});

    for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
        EXPECT_EQ(C_wInit, r.pSegment->Slave(i).AlStatus()) << i;
    }
    EXPECT_EQ(0u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR));
}

namespace {

/* the datagrams of the cyclic frame that came back last */
std::vector<Dgram> LastCyclicReply(const NetworkRig& r)
{
    for (size_t f = r.pTap->m_aReceived.size(); f-- > 0;) {
        const std::vector<uint8_t>& aFrame = r.pTap->m_aReceived[f];
        if ((aFrame.size() > 17) && (aFrame[17] < r.pMaster->m_byMinAcycCmdIdx)) {
            return FrameDatagrams(aFrame);
        }
    }
    return {};
}

} // namespace

TEST(NetworkState, CyclicFramesCarryTheDatagramsOfEachStateWithTheirWorkingCounters)
{
    struct Row
    {
        EC_T_WORD          wState;
        std::vector<Dgram> aCyclic; /* command, address and working counter as they come back */
    };
    /* the AL status read in every state (each slave counts its position field up); the outputs (EL2004 x2,
     * EL4132, the customer's device) and inputs (EL1014 x2, the customer's device) from SAFEOP, where the
     * controllers of the EL4132 and the customer's device do not take their outputs yet */
    const Dgram oAlStatus = {EC_CMD_TYPE_BRD, 8, 0x0130, {}, 8};
    auto fnOutputs = [](EC_T_WORD wWkc) { return Dgram{EC_CMD_TYPE_LWR, 0, 1, {}, wWkc}; };
    const Dgram oInputs = {EC_CMD_TYPE_LRD, 8, 1, {}, 3};
    const Row aRows[] = {
        {C_wInit, {oAlStatus}},
        {C_wPreop, {oAlStatus}},
        {C_wSafeop, {oAlStatus, fnOutputs(2), oInputs}},
        {C_wOp, {oAlStatus, fnOutputs(4), oInputs}},
        {C_wInit, {oAlStatus}},
    };
    NetworkRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.wState);
        r.Request(row.wState);
        EXPECT_LT(r.Drive(500), 500u);
        ASSERT_EQ(row.wState, r.pMaster->m_wCurMasterDeviceState);
        size_t nErrors = r.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR);
        r.Jobs(3);
        std::vector<Dgram> aReply = LastCyclicReply(r);
        ASSERT_EQ(row.aCyclic.size(), aReply.size());
        for (size_t i = 0; i < aReply.size(); i++) {
            EXPECT_EQ(row.aCyclic[i].byCmd, aReply[i].byCmd) << i;
            EXPECT_EQ(row.aCyclic[i].wAdp, aReply[i].wAdp) << i;
            EXPECT_EQ(row.aCyclic[i].wAdo, aReply[i].wAdo) << i;
            EXPECT_EQ(row.aCyclic[i].wWkc, aReply[i].wWkc) << i;
        }
        /* the expected working counters followed the slaves */
        EXPECT_EQ(nErrors, r.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR));
        EXPECT_EQ(0u, r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt);
    }
}

namespace {

std::string ReplacedAll(std::string oDoc, const std::string& oFrom, const std::string& oTo)
{
    size_t nCount = 0;
    for (size_t n = oDoc.find(oFrom); n != std::string::npos; n = oDoc.find(oFrom, n + oTo.size())) {
        oDoc.replace(n, oFrom.size(), oTo);
        nCount++;
    }
    EXPECT_NE(0u, nCount) << oFrom;
    return oDoc;
}

std::string EmbeddedEni()
{
    return std::string((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
}

/* The embedded ENI has no AL control for SAFEOP to PREOP, OP to PREOP and OP to SAFEOP (the firmware never asks
 * for them): its slaves would stay where they are. Here they get them as a configurator writes them. */
std::string EniWithEveryTransition()
{
    std::string oDoc = EmbeddedEni();
    for (const char* szPreop : {"set device state to PREOP]]>", "check device state for PREOP]]>"}) {
        oDoc = ReplacedAll(oDoc, std::string("<Comment><![CDATA[") + szPreop,
                           std::string("<Transition>SP</Transition><Transition>OP</Transition><Comment><![CDATA[") + szPreop);
    }
    for (const char* szSafeop : {"set device state to SAFEOP]]>", "check device state for SAFEOP]]>"}) {
        oDoc = ReplacedAll(oDoc, std::string("<Comment><![CDATA[") + szSafeop,
                           std::string("<Transition>OS</Transition><Comment><![CDATA[") + szSafeop);
    }
    return oDoc;
}

/* the states each slave was asked for by AL control (FPWR 0x0120) since frame nFrom, by slave */
std::vector<std::vector<EC_T_BYTE>> AlControls(const NetworkRig& r, size_t nFrom)
{
    std::vector<std::vector<EC_T_BYTE>> aOut(r.pMaster->m_nCfgSlaveCount);
    for (const Dgram& d : r.Sent(true, nFrom)) {
        size_t nSlave = (size_t)(EC_T_WORD)(d.wAdp - C_wFirstStation);
        if ((d.byCmd == EC_CMD_TYPE_FPWR) && (d.wAdo == 0x0120) && (nSlave < aOut.size())) {
            aOut[nSlave].push_back(d.aData[0]);
        }
    }
    return aOut;
}

/* every slave and the master stand where the segment's slaves are */
void ExpectNetworkIn(const NetworkRig& r, EC_T_WORD wState)
{
    EXPECT_EQ(wState, r.pMaster->m_wCurMasterDeviceState);
    for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
        EXPECT_EQ(wState, r.pMaster->m_ppEcSlave[i]->m_wCurrStateMachDevState) << i;
        EXPECT_EQ(wState, r.pSegment->Slave(i).AlStatus()) << i;
    }
    EXPECT_EQ(0u, r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt);
}

} // namespace

TEST(NetworkState, EveryPairOfStatesIsReachedThroughTheStatesBetween)
{
    struct Row
    {
        EC_T_WORD              wFrom, wTo;
        std::vector<EC_T_BYTE> aPath; /* the states each slave is asked for on the way */
    };
    const Row aRows[] = {
        {C_wInit, C_wPreop, {2}},       {C_wInit, C_wSafeop, {2, 4}}, {C_wInit, C_wOp, {2, 4, 8}},
        {C_wPreop, C_wInit, {1}},       {C_wPreop, C_wSafeop, {4}},   {C_wPreop, C_wOp, {4, 8}},
        {C_wSafeop, C_wInit, {1}},      {C_wSafeop, C_wPreop, {2}},   {C_wSafeop, C_wOp, {8}},
        {C_wOp, C_wInit, {1}},          {C_wOp, C_wPreop, {2}},       {C_wOp, C_wSafeop, {4}},
    };
    const std::string oEni = EniWithEveryTransition();
    for (const Row& row : aRows) {
        SCOPED_TRACE(std::to_string(row.wFrom) + " to " + std::to_string(row.wTo));
        MasterOnBusOptions o;
        o.pEniDoc = &oEni;
        NetworkRig r(o);
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        r.Request(row.wFrom);
        EXPECT_LT(r.Drive(500), 500u);
        ExpectNetworkIn(r, row.wFrom);

        size_t nFrom = r.pTap->m_aSent.size();
        r.Request(row.wTo);
        EXPECT_LT(r.Drive(500), 500u);
        EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
        ExpectNetworkIn(r, row.wTo);
        EXPECT_EQ(std::vector<std::vector<EC_T_BYTE>>(8, row.aPath), AlControls(r, nFrom));
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR));
    }
}

TEST(NetworkState, ASlaveAskedAloneWhileTheMasterRestsRunsTheMastersCommandsForItself)
{
    /* The master's commands of a transition go to the one slave first, in their order, addressed to it. Their
     * configured working counters count the whole bus (the embedded ENI's broadcasts expect 0, its slave count
     * read 8), which the slave alone cannot answer: it used to retry each until its time-out and fail its
     * transition. */
    NetworkRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    r.Request(C_wPreop);
    EXPECT_LT(r.Drive(500), 500u);
    const size_t C_nSlave = 1;
    CEcSlave*    pSlave   = r.pMaster->m_ppEcSlave[C_nSlave];
    auto fnCapture = [](const std::string& oSlave) {
        std::vector<std::string> aSlaves(8);
        aSlaves[C_nSlave] = oSlave;
        return std::vector<TransitionCapture>{{"", aSlaves, ""}};
    };
    const std::string oZeros256(512, '0'), oZeros8(16, '0');

    size_t nFrom = r.pTap->m_aSent.size();
    ASSERT_EQ(EC_E_NOERROR, pSlave->SetDeviceState(C_wInit));
    EXPECT_LT(r.Drive(100), 100u);
    ExpectCaptured(r.Sent(true, nFrom),
                   fnCapture("W0200=0400 W0800=" + oZeros256 + " W0300=" + oZeros8 + " W0120=0100 R0130 R0134 W0200=0c00"));
    EXPECT_EQ(C_wInit, pSlave->m_wCurrStateMachDevState);
    EXPECT_EQ(C_wInit, r.pSegment->Slave(C_nSlave).AlStatus());

    nFrom = r.pTap->m_aSent.size();
    ASSERT_EQ(EC_E_NOERROR, pSlave->SetDeviceState(C_wPreop));
    EXPECT_LT(r.Drive(100), 100u);
    ExpectCaptured(r.Sent(true, nFrom), fnCapture("W0200=0400 R0130 W0600=" + oZeros256 + " W0110=0000 W0300=" + oZeros8 +
                                                  " R0130 W0981=00 R0134 W0120=0200 R0130 W0200=0c00"));
    ExpectNetworkIn(r, C_wPreop);
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_WKC_ERROR));
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
}

namespace {

/* the embedded ENI with a bootstrap mailbox for the EL4132 and its commands of INIT to BOOT (BOOT to INIT it has) */
std::string EniWithBootableEl4132()
{
    std::string oDoc = EmbeddedEni();
    size_t      nMbx = oDoc.find("</Mailbox>", oDoc.find("Term 6 (EL4132)"));
    oDoc.insert(nMbx, "<Bootstrap><Send><Start>4096</Start><Length>128</Length></Send>"
                      "<Recv><Start>4608</Start><Length>128</Length></Recv></Bootstrap>");
    const std::string oCmds = "<InitCmds>";
    size_t            nCmds = oDoc.find(oCmds, oDoc.find("</Mailbox>", nMbx)) + oCmds.size();
    auto fnCmd = [](const char* szComment, int nCmd, int nAdo, const char* szData, const char* szValidate) {
        return std::string("<InitCmd><Transition>IB</Transition><Comment><![CDATA[") + szComment + "]]></Comment><Cmd>" +
               std::to_string(nCmd) + "</Cmd><Adp>1006</Adp><Ado>" + std::to_string(nAdo) + "</Ado><Data>" + szData +
               "</Data><Cnt>1</Cnt><Retries>3</Retries>" + szValidate + "</InitCmd>";
    };
    oDoc.insert(nCmds, fnCmd("set sm 0 (bootstrap out)", 5, 0x800, "0010800026000100", "") +
                           fnCmd("set sm 1 (bootstrap in)", 5, 0x808, "0012800022000100", "") +
                           fnCmd("set device state to BOOT", 5, 0x120, "0300", "") +
                           fnCmd("check device state for BOOT", 4, 0x130, "0000",
                                 "<Validate><Data>0300</Data><DataMask>1f00</DataMask><Timeout>5000</Timeout></Validate>"));
    return oDoc;
}

} // namespace

TEST(NetworkState, ASlaveWithABootstrapMailboxGoesToBootFromEachStateAndBackThroughInit)
{
    struct Row
    {
        EC_T_WORD              wMaster;
        std::vector<EC_T_BYTE> aToBoot, aBack; /* the states the slave is asked for on each way */
    };
    const Row aRows[] = {
        {C_wInit, {3}, {1}},
        {C_wPreop, {1, 3}, {1, 2}},
        {C_wSafeop, {1, 3}, {1, 2, 4}},
        {C_wOp, {1, 3}, {1, 2, 4, 8}},
    };
    const std::string oEni = EniWithBootableEl4132();
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.wMaster);
        MasterOnBusOptions o;
        o.pEniDoc = &oEni;
        NetworkRig r(o);
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        r.Request(row.wMaster);
        EXPECT_LT(r.Drive(500), 500u);
        ExpectNetworkIn(r, row.wMaster);
        CEcSlave* pSlave = r.pMaster->m_ppEcSlave[C_nEl4132];

        std::vector<std::vector<EC_T_BYTE>> aPaths(8);
        size_t                              nFrom = r.pTap->m_aSent.size();
        ASSERT_EQ(EC_E_NOERROR, pSlave->SetDeviceState(C_wBoot));
        EXPECT_LT(r.Drive(500), 500u);
        EXPECT_EQ(C_wBoot, pSlave->m_wCurrStateMachDevState);
        EXPECT_EQ(C_wBoot, r.pSegment->Slave(C_nEl4132).AlStatus());
        aPaths[C_nEl4132] = row.aToBoot;
        EXPECT_EQ(aPaths, AlControls(r, nFrom));
        /* in BOOT the application may ask only for INIT; the master's own request goes on from there */
        EXPECT_EQ(EC_E_INVALIDSTATE, pSlave->SetDeviceState(C_wPreop));
        nFrom = r.pTap->m_aSent.size();
        if (row.wMaster == C_wInit) {
            EXPECT_EQ(EC_E_NOERROR, pSlave->SetDeviceState(C_wInit));
        } else {
            r.pMaster->RequestSlaveSmState(pSlave, row.wMaster);
        }
        EXPECT_LT(r.Drive(500), 500u);
        aPaths[C_nEl4132] = row.aBack;
        EXPECT_EQ(aPaths, AlControls(r, nFrom));
        ExpectNetworkIn(r, row.wMaster);
        EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
    }
}

namespace {

const size_t C_nDevice = 7; /* the customer's device, last on the bus behind the EK1110 */

/* the image byte of a process variable of the ENI, by name */
EC_T_DWORD VarByte(NetworkRig& r, const std::string& oName, bool bInput)
{
    const EC_T_DWORD dwNum = bInput ? r.oCfg.m_dwNumProcessInputVarInfoEntries : r.oCfg.m_dwNumProcessOutputVarInfoEntries;
    for (EC_T_DWORD v = 0; v < dwNum; v++) {
        EC_T_PD_VAR_INFO_INTERN* pVar = nullptr;
        EXPECT_EQ(EC_E_NOERROR, r.oCfg.GetProcessVarInfoEntry(&pVar, v, bInput ? EC_TRUE : EC_FALSE));
        if ((pVar != nullptr) && (oName == pVar->szName)) {
            EXPECT_EQ(0, pVar->nBitOffs % 8) << oName;
            return (EC_T_DWORD)pVar->nBitOffs / 8;
        }
    }
    ADD_FAILURE() << oName << " is no process variable of the ENI";
    return 0;
}

} // namespace

/* The customer's device reaches OP with the rest and exchanges its process data, on the mirror of the ENI and on
 * the default network the host run uses: what it puts into its inputs shows in the input image where the ENI's
 * variables say, and what the application writes into the output image at its variables reaches the device's
 * output sync manager. */
TEST(NetworkState, TheCustomersDeviceReachesOpAndExchangesItsProcessData)
{
    struct Case
    {
        const char*                                  szName;
        std::function<std::unique_ptr<SimSegment>()> fnNetwork;
    };
    const Case aCases[] = {
        {"mirror of the ENI", nullptr},
        {"default network", [] { return SimNetworkBuilder::DefaultNetwork(); }},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        MasterOnBusOptions o;
        o.fnNetwork = c.fnNetwork;
        NetworkRig r(o);
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        SimSlave& oDevice = r.pSegment->Slave(C_nDevice);
        ASSERT_EQ(0x0B7Du, oDevice.Sii().VendorId());
        ASSERT_EQ(3u, oDevice.Sii().ProductCode());
        r.Request(C_wOp);
        EXPECT_LT(r.Drive(500), 500u);
        ExpectNetworkIn(r, C_wOp);

        const EC_T_DWORD dwIn = VarByte(r, "Term 8 (Tarvo PEL).Inputs.Input 1", true);
        const EC_T_DWORD dwOut = VarByte(r, "Term 8 (Tarvo PEL).Outputs.Output 1", false);
        EXPECT_EQ(dwIn + 1, VarByte(r, "Term 8 (Tarvo PEL).Inputs.Input 2", true));
        EXPECT_EQ(dwOut + 1, VarByte(r, "Term 8 (Tarvo PEL).Outputs.Output 2", false));
        oDevice.WriteMemory(0x1180, {0x5A, 0xC3});
        EC_T_BYTE* pbyOut = r.pDevice->ProcessDataPtr(1, 0, 0);
        ASSERT_NE(nullptr, pbyOut);
        pbyOut[dwOut]     = 0x81;
        pbyOut[dwOut + 1] = 0x7E;
        r.Jobs(3);
        const EC_T_BYTE* pbyIn = r.pDevice->ProcessDataPtr(0, 0, 0);
        ASSERT_NE(nullptr, pbyIn);
        EXPECT_EQ(0x5A, pbyIn[dwIn]);
        EXPECT_EQ(0xC3, pbyIn[dwIn + 1]);
        EXPECT_EQ((std::vector<uint8_t>{0x81, 0x7E}), oDevice.ReadMemory(0x1100, 2));
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR));
    }
}
