/* The master's slave registry and slave state handling on a factory-built master */
#include "FactoryRig.h"
#include "MasterOnBusRig.h"

#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcMbSlave.h"
#include "EcSdoServ.h"
#include "SimEniNetwork.h"

namespace {

// Tears a slave down by hand: the destructor runs explicitly, then the memory goes back through
// EcCfgFree with the size it was allocated for. The slave must already be out of the master's
// lists, or they would keep a dangling pointer.
EC_T_VOID FreeSlave(CZentrel& m, CEcSlave* pSlave)
{
    // Asked while the object is still alive; after the destructor has run, no method of the slave
    // may be called.
    EC_T_DWORD dwSize = pSlave->GetThisSize();
    pSlave->~CEcSlave();
    EcCfgFree(m.GetMemLog(), pSlave, dwSize);
}

} // namespace

TEST(SlaveRegistry, MailboxSlavesAreListedTooAndARemovalRenumbersBothListsAndTheDictionary)
{
    FactoryRig r;
    for (EC_T_DWORD i = 0; i < r.oCfg.m_dwNumCfgDataSlaves; i++) {
        // Slaves 0 and 2 get a mailbox and slave 1 gets none, so the two lists number differently:
        // slave 2 sits at index 2 in the one and at index 1 in the other.
        r.Eni(i)->sParm.bMailbox = (i == 0) || (i == 2);
        /* a slave has a mailbox when both its areas have a length */
        r.Eni(i)->wMboxOutLen = r.Eni(i)->wMboxInLen = r.Eni(i)->sParm.bMailbox ? 128 : 0;
    }
    ASSERT_EQ(EC_E_NOERROR, r.CreateAndApply());
    CZentrel&  m = *r.pMaster;
    // The pointers are kept because the removal shifts the arrays; afterwards they still tell
    // which slave moved where.
    CEcSlave*  apSlave[3] = {m.m_ppEcSlave[0], m.m_ppEcSlave[1], m.m_ppEcSlave[2]};
    EC_T_DWORD dwCount    = m.m_nCfgSlaveCount;
    ASSERT_EQ(2u, m.m_nEcMbSlave);
    EXPECT_EQ(apSlave[0], m.m_ppEcMbSlave[0]);
    EXPECT_EQ(apSlave[2], m.m_ppEcMbSlave[1]);

    // Taking out index 0 moves the rest down by one: ids 1 and 2 become 0 and 1, and slave 2 goes
    // from index 1 to 0 in the mailbox list. The place left over at the end of each array has to
    // read null.
    m.RemoveSlaveFromList(apSlave[0]);
    EXPECT_EQ(dwCount - 1, m.m_nCfgSlaveCount);
    EXPECT_EQ(apSlave[1], m.m_ppEcSlave[0]);
    EXPECT_EQ(0u, apSlave[1]->m_dwSlaveId);
    EXPECT_EQ(1u, apSlave[2]->m_dwSlaveId);
    EXPECT_EQ(nullptr, m.m_ppEcSlave[dwCount - 1]);
    ASSERT_EQ(1u, m.m_nEcMbSlave);
    EXPECT_EQ(apSlave[2], m.m_ppEcMbSlave[0]);
    EXPECT_EQ(nullptr, m.m_ppEcMbSlave[1]);
    /* the dictionary's configured-slave objects follow the ids */
    for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
        EXPECT_EQ(m.m_ppEcSlave[i], m.m_pSDOService->GetConfiguredSlave(i)) << i;
    }
    EXPECT_EQ(nullptr, m.m_pSDOService->GetConfiguredSlave(m.m_nCfgSlaveCount));
    // The removal took the slave out of the lists but did not destroy it, so the test has to free
    // it.
    FreeSlave(m, apSlave[0]);

    /* the arrays hold the configuration's slaves, no more */
    CEcSlave* pExtra = m.CreateSlave(r.Eni(0));
    ASSERT_NE(nullptr, pExtra);
    // The removal left exactly one place. This add fills it and brings the count back to dwCount;
    // the next one finds no room and must leave the count as it is.
    EXPECT_EQ(EC_E_NOERROR, m.AddSlaveToList(pExtra));
    EXPECT_EQ(EC_E_NOMEMORY, m.AddSlaveToList(pExtra));
    EXPECT_EQ(dwCount, m.m_nCfgSlaveCount);
}

TEST(SlaveRegistry, LookupsByAddressIdentificationAndId)
{
    FactoryRig r;
    ASSERT_EQ(EC_E_NOERROR, r.CreateAndApply());
    CZentrel& m      = *r.pMaster;
    CEcSlave* pThird = m.m_ppEcSlave[2];
    pThird->m_wFixedAddr = 2000; /* a current address other than the configured one */
    EXPECT_EQ(pThird, m.GetSlaveByAddr(2000));
    EXPECT_EQ(nullptr, m.GetSlaveByAddr(r.Eni(2)->wPhysAddr));
    EXPECT_EQ(pThird, m.GetSlaveByCfgFixedAddr(r.Eni(2)->wPhysAddr));
    // Auto-increment addresses count down from 0 by position: index 0 has 0, index 1 has 0xFFFF
    // and index 2 has 0xFFFE.
    EXPECT_EQ(pThird, m.GetSlaveByCfgAutoIncAddr(0xFFFE));
    /* the current auto-increment address counts only for a present slave */
    EXPECT_EQ(nullptr, m.GetSlaveByAutoIncAddr(0xFFFE));
    pThird->m_ePresenceOnBus = ePRESENT;
    EXPECT_EQ(pThird, m.GetSlaveByAutoIncAddr(0xFFFE));
    r.Eni(2)->wIdentificationAdo   = 0x0012;
    r.Eni(2)->wIdentificationValue = 77;
    EXPECT_EQ(pThird, m.GetSlaveByIdentification(77));
    EXPECT_EQ(nullptr, m.GetSlaveByIdentification(0));

    // Address 0 has its own answer, distinct from the 0xFFFFFFFF for an address that no slave has.
    // The id lookup goes by the configured address: it finds id 2 although the slave's current
    // address is 2000.
    EXPECT_EQ(0x10000u, m.GetSlaveIdByFixedAddress(0));
    EXPECT_EQ(2u, m.GetSlaveIdByFixedAddress(r.Eni(2)->wPhysAddr));
    EXPECT_EQ(0xFFFFFFFFu, m.GetSlaveIdByFixedAddress(4711));
    // No bus scan has run here, so even the valid id 2 has no bus slave behind it. An id past the
    // configured range must give null as well.
    EXPECT_EQ(nullptr, m.GetBusSlaveBySlaveId(2));
    EXPECT_EQ(nullptr, m.GetBusSlaveBySlaveId(m.m_nCfgSlaveCount + 3));
}

TEST(SlaveRegistry, SlavesFoundOnTheBusWithoutConfigurationHaveIdsBehindTheConfiguredOnes)
{
    MasterOnBusOptions o;
    // Puts one more slave, made from configuration 1, into the simulated network, so the bus holds
    // a slave that the master's configuration does not know.
    o.fnVary = [](SimEniNetwork& oNet) { oNet.Insert(3, oNet.Config(1)); };
    MasterOnBusRig r(o);
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    CZentrel& m = *r.pMaster;
    ASSERT_EQ(EC_E_NOERROR, m.StartBTBusScan(5000));
    EC_T_DWORD dwRes = EC_E_BUSY;
    // The scan advances with the cyclic jobs, so each round runs one job and then asks for the
    // state. The bound of 2000 rounds makes a scan that hangs fail the test instead of blocking
    // it.
    for (int i = 0; (i < 2000) && (dwRes == EC_E_BUSY); i++) {
        r.Job();
        dwRes = m.WaitForBTStateMachine();
    }
    /* the scan finds the slave the configuration lacks */
    EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, m.ReleaseBTStateMachine(dwRes));
    ASSERT_EQ(m.m_nCfgSlaveCount + 1, m.GetScanBusSlaveCount());

    CEcBusSlave* pUnexpected = nullptr;
    CEcBusSlave* pMatched    = nullptr;
    // Keeps the last bus slave of each kind. Which of the matched ones it is does not matter,
    // since the id rules below hold for each of them.
    for (CEcBusSlave* p = m.m_pBusTopology->m_pBusSlaveRoot; p != nullptr; p = p->m_pNext) {
        (p->m_pCfgSlave == nullptr ? pUnexpected : pMatched) = p;
    }
    ASSERT_NE(nullptr, pUnexpected);
    ASSERT_NE(nullptr, pMatched);
    // Ids of unconfigured slaves start behind the configured range and are offset by bus index,
    // not by a count of their own: with 8 configured slaves, bus index 3 gives id 11.
    EC_T_DWORD dwId = m.m_nCfgSlaveCount + pUnexpected->m_dwBusIndex;
    EXPECT_EQ(dwId, m.GetSlaveIdByFixedAddress(pUnexpected->m_wStationFixedAddress));
    EXPECT_EQ(pUnexpected, m.GetBusSlaveBySlaveId(dwId));
    EXPECT_EQ(pMatched, m.GetBusSlaveBySlaveId(pMatched->m_pCfgSlave->m_dwSlaveId));
    /* a bus slave matched to a configured slave is reached by that slave's id only */
    EXPECT_EQ(nullptr, m.GetBusSlaveBySlaveId(m.m_nCfgSlaveCount + pMatched->m_dwBusIndex));
}

TEST(SlaveRegistry, HandlingLimitsReachTheSelectedSlavesOnly)
{
    FactoryRig r;
    ASSERT_EQ(EC_E_NOERROR, r.CreateAndApply());
    CZentrel& m = *r.pMaster;
    // Draws one character per slave, 'x' where both limits are set, so a single string comparison
    // shows the slaves that were hit as well as those that had to stay untouched.
    auto fnLimited = [&m]() {
        std::string oSel;
        for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
            oSel += (m.m_ppEcSlave[i]->m_bIgnoreAbsence && (m.m_ppEcSlave[i]->m_eMaxState == eEcatState_PREOP)) ? 'x' : '.';
        }
        return oSel;
    };
    // Puts both fields back, so that marks from one call cannot pass for the result of the next.
    auto fnReset = [&m]() {
        for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
            m.m_ppEcSlave[i]->m_bIgnoreAbsence = EC_FALSE;
            m.m_ppEcSlave[i]->m_eMaxState      = eEcatState_OP;
        }
    };
    EC_T_WORD w4 = r.Eni(3)->wPhysAddr;

    EXPECT_EQ(EC_E_NOTFOUND, m.SetSlavesHandling(EC_TRUE, 4711, eSlaveSelectionSingle, EC_TRUE, eEcatState_PREOP));
    EXPECT_EQ(EC_E_NOERROR, m.SetSlavesHandling(EC_TRUE, w4, eSlaveSelectionSingle, EC_TRUE, eEcatState_PREOP));
    EXPECT_EQ("...x....", fnLimited());
    fnReset();
    // With EC_FALSE the address is an auto-increment address: 0xFFFD is 0 minus 3, the same slave
    // as w4.
    EXPECT_EQ(EC_E_NOERROR, m.SetSlavesHandling(EC_FALSE, 0xFFFD, eSlaveSelectionSingle, EC_TRUE, eEcatState_PREOP));
    EXPECT_EQ("...x....", fnLimited());
    fnReset();
    /* an unknown selection is refused before anything changes */
    EXPECT_EQ(EC_E_INVALIDPARM, m.SetSlavesHandling(EC_TRUE, w4, (EC_T_SLAVE_SELECTION)7, EC_TRUE, eEcatState_PREOP));
    EXPECT_EQ("........", fnLimited());

    /* the slaves behind it in the configured line */
    EXPECT_EQ(EC_E_NOERROR, m.SetSlavesHandling(EC_TRUE, w4, eSlaveSelectionTopoFollowers, EC_TRUE, eEcatState_PREOP));
    // The selected slave counts as part of its own selection, hence the mark at index 3 and not
    // just behind it.
    EXPECT_EQ("...xxxxx", fnLimited());
    fnReset();
    /* a configured topology that leads back to a visited slave ends the walk all the same */
    m.m_ppEcSlave[6]->m_aoPossiblePortChildrenList[1].AddTail(m.m_ppEcSlave[3]);
    m.m_ppEcSlave[5]->m_oPossibleBusChildrenList.AddTail(m.m_ppEcSlave[4]);
    // The walk starts at index 4 and gets back to index 3 through the child added to slave 6, so
    // slave 3 is marked too, although it lies before the start. The child added to slave 5 is the
    // start itself and must not be walked again.
    EXPECT_EQ(EC_E_NOERROR, m.SetSlavesHandling(EC_TRUE, r.Eni(4)->wPhysAddr, eSlaveSelectionTopoFollowers, EC_TRUE,
                                                eEcatState_PREOP));
    EXPECT_EQ("...xxxxx", fnLimited());
    fnReset();

    /* the slaves that share a master sync unit with it: inputs first, outputs when no input matched, the first
     * four of each only */
    for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
        EC_T_ENI_SLAVE* e = r.Eni(i);
        // The fillers differ between inputs and outputs, so unused entries of one kind cannot
        // match the other. The entry counts of the other slaves stay 0, yet slaves 2 and 4 are
        // expected to match: the counts that matter are those of the selected slave.
        e->wTxPdoEntries = e->wRxPdoEntries = 0;
        memset(e->awMasterSyncUnitIn, 0xEE, sizeof(e->awMasterSyncUnitIn));
        memset(e->awMasterSyncUnitOut, 0xDD, sizeof(e->awMasterSyncUnitOut));
    }
    // Slave 1 gets an input filler of its own, otherwise its unused entries would match every
    // other slave. Its outputs keep the common filler, so the count of 1 below matters: comparing
    // a second output would select all slaves.
    memset(r.Eni(1)->awMasterSyncUnitIn, 0xAA, sizeof(r.Eni(1)->awMasterSyncUnitIn));
    r.Eni(1)->wTxPdoEntries          = 6;
    r.Eni(1)->wRxPdoEntries          = 1;
    r.Eni(1)->awMasterSyncUnitIn[3]  = 5;
    r.Eni(1)->awMasterSyncUnitOut[0] = 9;
    r.Eni(2)->awMasterSyncUnitIn[0]  = 5; /* shares the input unit */
    r.Eni(4)->awMasterSyncUnitOut[3] = 9; /* shares the output unit */
    r.Eni(5)->awMasterSyncUnitIn[1]  = 9; /* an input of the output unit's number: no */
    EXPECT_EQ(EC_E_NOERROR, m.SetSlavesHandling(EC_TRUE, r.Eni(1)->wPhysAddr, eSlaveSelectionMasterSyncUnit, EC_TRUE,
                                                eEcatState_PREOP));
    EXPECT_EQ(".xx.x...", fnLimited());
}

TEST(SlaveRegistry, ResetByIdNeedsAnAppliedConfigurationAndAKnownId)
{
    FactoryRig r;
    ASSERT_EQ(EC_E_NOERROR, r.Create());
    // The configuration exists but has not been applied, so even id 0 is refused, and with the
    // state error rather than as unknown.
    EXPECT_EQ(EC_E_INVALIDSTATE, r.pMaster->ResetSlaveById(0));
    ASSERT_EQ(EC_E_NOERROR, r.oFactory.ConfigApply(r.pDevice, EC_FALSE));
    r.pMaster->m_bConfigured = EC_TRUE;
    EXPECT_EQ(EC_E_NOERROR, r.pMaster->ResetSlaveById(0));
    // Ids run from 0 to the count minus one, which makes the count itself the first unknown id.
    EXPECT_EQ(EC_E_NOTFOUND, r.pMaster->ResetSlaveById(r.pMaster->m_nCfgSlaveCount));
}
