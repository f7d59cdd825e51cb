/*
 * Slave identification and topology detection against hand-written
 * configurations, and the check machine that drives them. The replies of the
 * identification reads are given by hand (the scan's result handling stores
 * them): the read register is the one the slave's record says was asked for.
 */
#include "HandBusRig.h"

#include <map>
#include <vector>

#include "EcError.h"

namespace {

class DetectRig : public HandBusRig
{
public:
    DetectRig()
    {
        /* the link is up, as it was when the scan started */
        pDevice->ForceLinkStatus(eLinkStatus_OK);
        pDevice->RefreshLinkStatus();
        pTopo->m_bLinkConnectedAtStart       = EC_TRUE;
        pTopo->m_bIsSendEnabledOnMainAtStart = EC_TRUE;
        pMaster->m_wALStatusWkc              = 0xFFFF;
    }

    /* a line of bus slaves with these product codes, each at port 1 of the previous one */
    std::vector<CEcBusSlave*> Line(const std::vector<EC_T_DWORD>& aProducts)
    {
        std::vector<CEcBusSlave*> a;
        for (EC_T_DWORD dwProduct : aProducts) {
            a.push_back(Bus((EC_T_WORD)(0x2001 + a.size()), dwProduct));
            if (a.size() > 1) {
                Link(a[a.size() - 2], 1, a.back(), 0);
            }
        }
        pTopo->m_dwSlavesAtStart = (EC_T_DWORD)a.size();
        return a;
    }

    /* answers a pending identification read of pBusSlave from the register map; the registers read in turn */
    void Answer(CEcBusSlave* pBusSlave)
    {
        if (pTopo->m_dwEcatCmdPending == 0) {
            return;
        }
        aRead.push_back(pBusSlave->m_wIdentificationAdo);
        pBusSlave->m_wIdentificationValue = aValues[pBusSlave->m_wIdentificationAdo];
        pTopo->m_dwEcatCmdPending--;
        pTopo->m_dwEcatCmdProcessed++;
    }

    /* detection until it ends, answering reads of pBusSlave; its result */
    EC_T_DWORD Detect(CEcBusSlave* pBusSlave = nullptr, int nMaxCalls = 100)
    {
        pTopo->StartTopologyDetection();
        EC_T_DWORD dwRes = EC_E_BUSY;
        for (int i = 0; (i < nMaxCalls) && (dwRes == EC_E_BUSY); i++) {
            dwRes = pTopo->DoTopologyDetection();
            if (pBusSlave != nullptr) {
                Answer(pBusSlave);
            }
        }
        return dwRes;
    }

    /* a hot-connect group head identified by a register value */
    CEcSlave* Head(EC_T_WORD wPhysAddr, EC_T_WORD wAdo, EC_T_WORD wValue)
    {
        CEcSlave* p                       = AddCfg({wPhysAddr});
        p->m_bIsGHCGroupHead              = EC_TRUE;
        p->m_dwHCGroupId                  = (EC_T_DWORD)aEni.size();
        aEni.back().wIdentificationAdo    = wAdo;
        aEni.back().wIdentificationValue  = wValue;
        return p;
    }

    std::map<EC_T_WORD, EC_T_WORD> aValues;
    std::vector<EC_T_WORD>         aRead;
};

} // namespace

TEST(TopologyDetection, ALineIsPairedWithItsConfiguredSlaves)
{
    DetectRig r;
    CEcSlave* a[] = {r.AddCfg({0x1001}), r.AddCfg({0x1002, 0x1001, 1}), r.AddCfg({0x1003, 0x1002, 1})};
    ASSERT_EQ(EC_E_NOERROR, r.pTopo->CreateCfgTopology());
    std::vector<CEcBusSlave*> aBus = r.Line({0x07D43052, 0x07D43052, 0x07D43052});
    EXPECT_EQ(EC_E_NOERROR, r.Detect());
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i], aBus[i]->m_pCfgSlave);
        EXPECT_EQ(aBus[i], a[i]->m_pBusSlave);
        EXPECT_EQ(ePRESENT, a[i]->m_ePresenceOnBus);
        EXPECT_EQ(aBus[i]->GetAutoIncAddr(), a[i]->m_wAutoIncAddr);
    }
}

TEST(TopologyDetection, ASlaveOfAnotherProductStaysUnpairedAndSoDoesWhatFollowsIt)
{
    DetectRig r;
    CEcSlave* a[] = {r.AddCfg({0x1001}), r.AddCfg({0x1002, 0x1001, 1}), r.AddCfg({0x1003, 0x1002, 1})};
    ASSERT_EQ(EC_E_NOERROR, r.pTopo->CreateCfgTopology());
    std::vector<CEcBusSlave*> aBus = r.Line({0x07D43052, 0x0FFF0000, 0x07D43052});
    EXPECT_EQ(EC_E_NOERROR, r.Detect());
    EXPECT_EQ(a[0], aBus[0]->m_pCfgSlave);
    EXPECT_EQ(nullptr, aBus[1]->m_pCfgSlave);
    EXPECT_EQ(nullptr, a[1]->m_pBusSlave);
    EXPECT_EQ(nullptr, aBus[2]->m_pCfgSlave);
}

TEST(TopologyDetection, WithTheMainLinkDisconnectedDetectionResynchronisesAtTheFirstSlave)
{
    DetectRig r;
    r.AddCfg({0x1001});
    ASSERT_EQ(EC_E_NOERROR, r.pTopo->CreateCfgTopology());
    std::vector<CEcBusSlave*> aBus = r.Line({0x07D43052});
    r.pTopo->m_bIsSendEnabledOnMainAtStart = EC_FALSE;
    r.pTopo->StartTopologyDetection();
    EXPECT_EQ(EC_E_BUSY, r.pTopo->DoTopologyDetection());
    EXPECT_EQ(aBus[0], r.pTopo->m_pResyncBusSlave);
    EXPECT_NE(0, r.pTopo->m_eResyncState);
    EC_T_DWORD dwRes = EC_E_BUSY;
    for (int i = 0; (i < 10) && (dwRes == EC_E_BUSY); i++) {
        dwRes = r.pTopo->DoTopologyDetection();
    }
    EXPECT_EQ(EC_E_NOERROR, dwRes);
}

TEST(TopologyDetection, AConditionOnThePreviousSlaveMustHold)
{
    for (EC_T_WORD wPrevCfg : {(EC_T_WORD)0x1002, (EC_T_WORD)0x1001}) {
        SCOPED_TRACE(wPrevCfg);
        DetectRig r;
        CEcSlave* pPrevCfg = r.AddCfg({wPrevCfg});
        CEcSlave* pCfg     = r.AddCfg({0x1005});
        r.aEni[1].wHCIdentifyAddrPrev = 0x1001;
        std::vector<CEcBusSlave*> aBus = r.Line({0x07D43052, 0x07D43052});
        TopologyRig::Pair(aBus[0], pPrevCfg);
        r.pTopo->m_oSingleSlaveListCur.GetFirstNode()->data = pCfg;
        CEcSlave*  pFound = nullptr;
        EC_T_DWORD dwRes  = r.pTopo->IdentifyBusSlave(aBus[1], &r.pTopo->m_oSingleSlaveListCur, &pFound);
        EXPECT_EQ((wPrevCfg == 0x1001) ? EC_E_NOERROR : EC_E_NOTFOUND, dwRes);
    }
    DetectRig r;
    CEcSlave* pFound = nullptr;
    EXPECT_EQ(EC_E_INVALIDPARM, r.pTopo->IdentifyBusSlave(nullptr, &r.pTopo->m_oHCSlavesList, &pFound));
    EXPECT_EQ(EC_E_NOTFOUND, r.pTopo->IdentifyBusSlave(r.Bus(0x2001), &r.pTopo->m_oHCSlavesList, &pFound));
}

TEST(TopologyDetection, GroupHeadsOfOneIdentityAreToldApartByTheValueRead)
{
    for (EC_T_WORD wValue : {(EC_T_WORD)1, (EC_T_WORD)2, (EC_T_WORD)3}) {
        SCOPED_TRACE(wValue);
        DetectRig r;
        CEcSlave* pA = r.Head(0x1001, 0x0012, 1);
        CEcSlave* pB = r.Head(0x1002, 0x0012, 2);
        ASSERT_EQ(EC_E_NOERROR, r.pTopo->CreateCfgTopology());
        std::vector<CEcBusSlave*> aBus = r.Line({0x07D43052});
        r.aValues[0x0012]              = wValue;
        r.Detect(aBus[0]);
        CEcSlave* pExpected = (wValue == 1) ? pA : (wValue == 2) ? pB : nullptr;
        EXPECT_EQ(pExpected, aBus[0]->m_pCfgSlave);
        /* one register, read once; without a match the resynchronisation tries the heads once more */
        EXPECT_EQ((wValue == 3) ? 2u : 1u, r.aRead.size());
    }
}

TEST(TopologyDetection, OtherHeadsRegistersAreTriedInAscendingOrder)
{
    DetectRig r;
    r.Head(0x1001, 0x0012, 1);
    CEcSlave* pB = r.Head(0x1002, 0x0400, 9);
    r.Head(0x1003, 0x0200, 7);
    ASSERT_EQ(EC_E_NOERROR, r.pTopo->CreateCfgTopology());
    std::vector<CEcBusSlave*> aBus = r.Line({0x07D43052});
    r.aValues                      = {{0x0012, 4}, {0x0200, 3}, {0x0400, 9}};
    EXPECT_EQ(EC_E_NOERROR, r.Detect(aBus[0]));
    EXPECT_EQ(pB, aBus[0]->m_pCfgSlave);
    /* the last candidate's register first, then every register above the last one tried */
    EXPECT_EQ((std::vector<EC_T_WORD>{0x0200, 0x0012, 0x0200, 0x0400}), r.aRead);

    /* no value fits: the heads run out */
    DetectRig r2;
    r2.Head(0x1001, 0x0012, 1);
    r2.Head(0x1002, 0x0200, 2);
    ASSERT_EQ(EC_E_NOERROR, r2.pTopo->CreateCfgTopology());
    std::vector<CEcBusSlave*> aBus2 = r2.Line({0x07D43052});
    r2.aValues                      = {{0x0012, 5}, {0x0200, 5}};
    EXPECT_EQ(EC_E_NOERROR, r2.Detect(aBus2[0]));
    EXPECT_EQ(nullptr, aBus2[0]->m_pCfgSlave);
    EXPECT_NE(nullptr, aBus2[0]->m_pCfgSlaveIdentMisMatch);
}

TEST(TopologyDetection, TheIdRequestIsSwitchedOffBeforeTheValueCounts)
{
    DetectRig    r;
    CEcSlave*    pCfg = r.AddCfg({0x1001});
    CEcBusSlave* p    = r.Bus(0x2001);
    r.aEni[0].wIdentificationAdo   = 0x0134;
    r.aEni[0].wIdentificationValue = 0x55;
    p->m_wAlStatus                 = 0x0002;
    r.pTopo->m_oSingleSlaveListCur.GetFirstNode()->data = pCfg;
    CEcSlave* pFound = nullptr;
    auto      Step   = [&]() { return r.pTopo->IdentifyBusSlave(p, &r.pTopo->m_oSingleSlaveListCur, &pFound); };
    auto      Reply  = [&]() {
        r.pTopo->m_dwEcatCmdPending--;
        r.pTopo->m_dwEcatCmdProcessed++;
    };

    EXPECT_EQ(EC_E_BUSY, Step()); /* FPWR AL control with the ID request */
    EXPECT_EQ(1u, r.pTopo->m_dwEcatCmdPending);
    EXPECT_EQ(EC_E_BUSY, Step()); /* still pending: nothing else is sent */
    EXPECT_EQ(1u, r.pTopo->m_dwEcatCmdSent);
    Reply();
    EXPECT_EQ(EC_E_BUSY, Step()); /* FPRD AL status and code */
    p->m_wAlStatus            = 0x0022;
    p->m_wIdentificationValue = 0x55;
    Reply();
    EXPECT_EQ(EC_E_BUSY, Step()); /* the value is there, but the ID request is still set: switched off */
    Reply();
    EXPECT_EQ(EC_E_BUSY, Step()); /* AL status read until the ID bit is gone */
    p->m_wAlStatus = 0x0002;
    Reply();
    EXPECT_EQ(EC_E_NOERROR, Step());
    EXPECT_EQ(pCfg, pFound);
    EXPECT_EQ(4u, r.pTopo->m_dwEcatCmdSent);
}

TEST(TopologyDetection, AnUnansweredIdentificationReadTimesOut)
{
    DetectRig    r;
    CEcSlave*    pCfg = r.AddCfg({0x1001});
    CEcBusSlave* p    = r.Bus(0x2001);
    r.aEni[0].wIdentificationAdo   = 0x0012;
    r.aEni[0].wIdentificationValue = 1;
    r.pTopo->m_oSingleSlaveListCur.GetFirstNode()->data = pCfg;
    CEcSlave* pFound = nullptr;
    EXPECT_EQ(EC_E_BUSY, r.pTopo->IdentifyBusSlave(p, &r.pTopo->m_oSingleSlaveListCur, &pFound));
    r.pMaster->m_dwMsecCounter += 4999;
    EXPECT_EQ(EC_E_BUSY, r.pTopo->IdentifyBusSlave(p, &r.pTopo->m_oSingleSlaveListCur, &pFound));
    r.pMaster->m_dwMsecCounter += 1;
    EXPECT_EQ(EC_E_TIMEOUT, r.pTopo->IdentifyBusSlave(p, &r.pTopo->m_oSingleSlaveListCur, &pFound));
    EXPECT_EQ(0, p->m_wIdentificationAdo);
    EXPECT_EQ(0, p->m_wIdentificationValue);
    EXPECT_FALSE(r.pTopo->m_oIdentifyBusSlaveTimeout.IsStarted());
}

TEST(TopologyDetection, APairedSlaveWithoutDescriptorTakesTheConfiguredPhysics)
{
    DetectRig    r;
    CEcSlave*    pCfg = r.AddCfg({0x1001});
    CEcBusSlave* p    = r.Bus(0x2001);
    memcpy(r.aEni[0].szPhysics, "YYK", 4);
    p->m_wFlagField |= EC_BSFLAG_DEVICE_EMULATION;
    p->SetPortSetting((EC_T_WORD)((1 << 4) | (1 << 9) | (1 << 7) | (1 << 15))); /* ports 0 and 3 connected */
    r.pTopo->LinkSlaveDescriptors(p, pCfg);
    EXPECT_EQ(pCfg->GetPhysicsDesc(), p->m_byPortDescriptor);
    /* port 3 is not implemented by that physics: it is not connected any more */
    EXPECT_EQ(0, p->m_awLinkPort[3]);
    EXPECT_NE(0, p->m_awLinkPort[0] & EC_BSPORT_CONNECTED);
    EXPECT_TRUE(pCfg->m_bDeviceEmulation);
    EXPECT_EQ(p, pCfg->m_pBusSlave);
}

/* ---- the check machine ---------------------------------------------------------------------- */

namespace {

/* one call of the check machine asked to finish */
void Check(CEcBusTopology& t)
{
    t.m_eReqChkState = ecbtsmchk_done;
    t.BTChkStateMachine();
}

/* calls (one per cycle) until the machine waits in eState */
void CheckUntil(CEcBusTopology& t, ECBTSMCHK_T_STATES eState)
{
    for (int i = 0; (i < 20) && (t.m_eCurChkState != eState); i++) {
        Check(t);
    }
}

} // namespace

TEST(TopologyCheck, ABusWithoutIdRequestsEndsWithoutADatagram)
{
    DetectRig r;
    r.AddCfg({0x1001});
    r.AddCfg({0x1002, 0x1001, 1});
    ASSERT_EQ(EC_E_NOERROR, r.pTopo->CreateCfgTopology());
    r.Line({0x07D43052, 0x07D43052});
    Check(*r.pTopo);
    EXPECT_EQ(ecbtsmchk_done, r.pTopo->m_eCurChkState);
    EXPECT_EQ(EC_E_NOERROR, r.pTopo->m_dwChkResult);
    EXPECT_EQ(0u, r.pTopo->m_dwEcatCmdSent);
    EXPECT_EQ(r.Cfg(0), r.pTopo->m_pBusSlaveRoot->m_pCfgSlave);
}

TEST(TopologyCheck, IdRequestsAreWithdrawnAlsoWhenTheTopologyChanges)
{
    for (bool bChange : {false, true}) {
        SCOPED_TRACE(bChange);
        DetectRig r;
        CEcSlave* pHead = r.Head(0x1001, 0x0012, 1);
        ASSERT_EQ(EC_E_NOERROR, r.pTopo->CreateCfgTopology());
        std::vector<CEcBusSlave*> aBus = r.Line({0x07D43052, 0x07D43052});
        aBus[1]->m_wAlStatus           = 0x0022; /* an identification value still loaded */
        r.aValues[0x0012]              = 1;

        Check(*r.pTopo);
        EXPECT_EQ(ecbtsmchk_process_wait, r.pTopo->m_eCurChkState); /* the head's value is being read */
        r.Answer(aBus[0]);
        if (bChange) {
            r.pMaster->m_wALStatusWkc = 3;
        }
        CheckUntil(*r.pTopo, ecbtsmchk_clean_wait);
        /* the ID request of the second slave is withdrawn either way */
        EXPECT_EQ(ecbtsmchk_clean_wait, r.pTopo->m_eCurChkState);
        EXPECT_EQ(1u, r.pTopo->m_dwEcatCmdPending);
        r.pTopo->m_dwEcatCmdPending--;
        r.pTopo->m_dwEcatCmdProcessed++;
        Check(*r.pTopo);
        /* the head's read ended with its value or was given up: no time-out runs into the next check */
        EXPECT_FALSE(r.pTopo->m_oIdentifyBusSlaveTimeout.IsStarted());
        if (bChange) {
            EXPECT_EQ(ecbtsmchk_error, r.pTopo->m_eCurChkState);
            EXPECT_EQ(EC_E_BUSCONFIG_TOPOCHANGE, r.pTopo->m_dwChkResult);
        } else {
            EXPECT_EQ(ecbtsmchk_done, r.pTopo->m_eCurChkState);
            EXPECT_EQ(EC_E_NOERROR, r.pTopo->m_dwChkResult);
            EXPECT_EQ(pHead, aBus[0]->m_pCfgSlave);
        }
    }
}

TEST(TopologyCheck, ALostWithdrawalIsSentAgain)
{
    DetectRig r;
    r.AddCfg({0x1001});
    ASSERT_EQ(EC_E_NOERROR, r.pTopo->CreateCfgTopology());
    std::vector<CEcBusSlave*> aBus = r.Line({0x07D43052});
    aBus[0]->m_wAlStatus           = 0x0022;
    Check(*r.pTopo);
    EXPECT_EQ(ecbtsmchk_clean_wait, r.pTopo->m_eCurChkState);
    /* the frame is lost: counted back without being processed */
    r.pTopo->m_dwEcatCmdPending--;
    Check(*r.pTopo);
    EXPECT_EQ(ecbtsmchk_clean_wait, r.pTopo->m_eCurChkState);
    EXPECT_EQ(1u, r.pTopo->m_dwEcatCmdSent);
    r.pTopo->m_dwEcatCmdPending--;
    r.pTopo->m_dwEcatCmdProcessed++;
    Check(*r.pTopo);
    EXPECT_EQ(ecbtsmchk_done, r.pTopo->m_eCurChkState);
    /* a topology change at the start ends the check at once */
    DetectRig r2;
    r2.pMaster->m_wALStatusWkc = 7;
    Check(*r2.pTopo);
    EXPECT_EQ(ecbtsmchk_error, r2.pTopo->m_eCurChkState);
    EXPECT_EQ(EC_E_BUSCONFIG_TOPOCHANGE, r2.pTopo->m_dwChkResult);
}
