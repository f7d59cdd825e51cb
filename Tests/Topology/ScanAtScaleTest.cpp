/*
 * Scans and state changes of large buses while frames are lost or late: lines
 * of 100 and 500 slaves, a star of junctions and configured buses of 100 and
 * 500 slaves written as a configurator writes its ENI, scanned and taken to OP
 * and back, with 1 % of the frames lost at random or single replies held back
 * behind the next frame, at several seeds. The slave reads of such buses span
 * several frames, so replies come back out of order. Every run must end as it
 * ends without loss: the same bus slaves in bus order, the same station
 * addresses, nothing crossed, every slave in the state asked for.
 */
#include "BusAsSegment.h"
#include "NetworkRig.h"
#include "ScanRig.h"
#include "SimNetworkBuilder.h"

#include <algorithm>
#include <random>
#include <set>

#include "EcError.h"
#include "EniGenerator.h"

namespace {

const EC_T_DWORD C_dwScanTimeoutMs = 10000;
const EC_T_DWORD C_dwMaxJobs       = C_dwScanTimeoutMs + 100;
const EC_T_DWORD C_dwMaxStateJobs  = 20000;

/* how the frames of a run go wrong */
struct Loss
{
    uint32_t dwSeed;      /* 0: no random loss */
    uint32_t dwDelayedAt; /* not 0: the reply of that frame is held back behind the next */
};

std::ostream& operator<<(std::ostream& os, const Loss& l)
{
    return os << "seed " << l.dwSeed << ", delayed at " << l.dwDelayedAt;
}

/* 1 % of the frames from the second on (the first is the count's NOP) lost, on the way out or back, picked by
 * the seed; and the reply held back, as given. Each fault counts the frames from now on */
void AddFaults(SimSegment& oSegment, const Loss& l, uint32_t dwFrames)
{
    if (l.dwDelayedAt != 0) {
        SimFault oDelay;
        oDelay.kind    = SimFault::Kind::DelayReply;
        oDelay.dwAfter = l.dwDelayedAt;
        oDelay.dwValue = 1;
        oSegment.AddFault(oDelay);
    }
    if (l.dwSeed == 0) {
        return;
    }
    std::mt19937 oRandom(l.dwSeed);
    for (uint32_t dwFrame = 1; dwFrame < dwFrames; dwFrame++) {
        if ((oRandom() % 100) == 0) {
            SimFault oDrop;
            oDrop.kind    = (oRandom() % 2) ? SimFault::Kind::DropFrame : SimFault::Kind::DropReply;
            oDrop.dwAfter = dwFrame;
            oSegment.AddFault(oDrop);
        }
    }
}

/* the bus slaves are listed in bus order, each at its own position */
void ExpectBusOrder(const CEcBusTopology& t, size_t nSlaves)
{
    EXPECT_EQ(nSlaves, t.m_dwBusSlaves);
    EC_T_DWORD dwIndex = 0;
    for (const CEcBusSlave* p = t.m_pBusSlaveRoot; p != nullptr; p = p->m_pNext, dwIndex++) {
        ASSERT_EQ(dwIndex, p->m_dwBusIndex) << "list place " << dwIndex;
    }
    EXPECT_EQ(nSlaves, dwIndex);
}

/* no two slaves of the segment hold one station address */
void ExpectUniqueAddresses(SimSegment& oSegment, size_t nSlaves)
{
    std::set<EC_T_WORD> oSeen;
    for (size_t i = 0; i < nSlaves; i++) {
        EXPECT_TRUE(oSeen.insert(oSegment.Slave(i).StationAddress()).second)
            << "slave " << i << " at 0x" << std::hex << oSegment.Slave(i).StationAddress();
    }
}

ScanRigOptions Unconfigured(size_t nLineSlaves)
{
    ScanRigOptions oOptions;
    oOptions.bConfigured   = false;
    oOptions.bFeatureField = true;
    oOptions.nLineSlaves   = nLineSlaves;
    return oOptions;
}

/* the scan of an unconfigured segment as it ends without loss */
void ExpectScanAsWithoutLoss(const ScanRigOptions& oOptions, size_t nSlaves, const std::vector<Loss>& aLosses)
{
    for (const Loss& l : aLosses) {
        SCOPED_TRACE(testing::Message() << l);
        ScanRig oRig(oOptions);
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
        /* the rig's master holds 256 bus slaves */
        if (nSlaves > t.m_dwBusSlavesPoolSize) {
            ASSERT_EQ(EC_E_NOERROR, t.RecreateBusSlavesPool((EC_T_DWORD)nSlaves, EC_FALSE));
        }
        AddFaults(*oRig.pSegment, l, 2000);
        EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
        ExpectBusOrder(t, nSlaves);
        ExpectBusAsSegment(t, *oRig.pSegment);
        EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_LINE_CROSSED));
        EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_SB_MISMATCH));
        /* and the scan after it, without loss, finds the same */
        oRig.pSegment->ClearFaults();
        EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
        ExpectBusOrder(t, nSlaves);
        ExpectBusAsSegment(t, *oRig.pSegment);
    }
}

} // namespace

TEST(ScanAtScale, ALineOf100IsFoundInBusOrderWhateverFramesAreLostOrLate)
{
    ExpectScanAsWithoutLoss(Unconfigured(100), 100,
                            {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 2}});
}

TEST(ScanAtScale, ALineOf500IsFoundInBusOrderWhateverFramesAreLostOrLate)
{
    ExpectScanAsWithoutLoss(Unconfigured(500), 500, {{0, 2}, {7, 0}, {8, 5}});
}

TEST(ScanAtScale, AStarOfJunctionsIsFoundWhateverFramesAreLostOrLate)
{
    ScanRigOptions oOptions;
    oOptions.bConfigured   = false;
    oOptions.bFeatureField = true;
    oOptions.fnNetwork     = [] { return SimNetworkBuilder::StarNetwork(); };
    ExpectScanAsWithoutLoss(oOptions, 11, {{0, 1}, {0, 2}, {0, 4}, {1, 0}, {2, 0}, {3, 0}, {6, 3}});
}

TEST(ScanAtScale, AConfiguredBusOf100GetsItsConfiguredAddressesWhateverFramesAreLostOrLate)
{
    const std::string oEni = GenerateEni(100);
    for (const Loss& l : std::vector<Loss>{{0, 0}, {0, 2}, {0, 3}, {11, 0}, {12, 0}, {13, 4}}) {
        SCOPED_TRACE(testing::Message() << l);
        ScanRigOptions oOptions;
        oOptions.pEniDoc       = &oEni;
        oOptions.bMirror       = true;
        oOptions.bFeatureField = true;
        ScanRig oRig(oOptions);
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        AddFaults(*oRig.pSegment, l, 3000);
        EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
        CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
        ExpectBusOrder(t, 100);
        ExpectBusAsSegment(t, *oRig.pSegment);
        ExpectUniqueAddresses(*oRig.pSegment, 100);
        CZentrel& m = *oRig.pMaster;
        for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
            CEcSlave* pCfg = m.m_ppEcSlave[i];
            EXPECT_EQ(ePRESENT, pCfg->m_ePresenceOnBus) << i;
            ASSERT_NE(nullptr, pCfg->m_pBusSlave) << i;
            EXPECT_EQ(i, pCfg->m_pBusSlave->m_dwBusIndex) << i;
            EXPECT_EQ(pCfg->m_pEniSlave->wPhysAddr, oRig.pSegment->Slave(i).StationAddress()) << i;
        }
        EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_LINE_CROSSED));
        EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_SB_MISMATCH));
    }
}

/* the master's bus scanned and taken to OP and back to INIT, the frames after the scan lost or late as given:
 * every slave reaches each state. The master is created for the whole bus */
void ExpectOpAndBack(unsigned nSlaves, const std::vector<Loss>& aLosses)
{
    const std::string oEni = GenerateEni(nSlaves);
    for (const Loss& l : aLosses) {
        SCOPED_TRACE(testing::Message() << l);
        MasterOnBusOptions oOptions;
        oOptions.pEniDoc = &oEni;
        oOptions.fnParms = [nSlaves](EC_T_INIT_MASTER_PARMS& p) {
            p.dwMaxBusSlaves = std::max<EC_T_DWORD>(p.dwMaxBusSlaves, nSlaves);
        };
        NetworkRig oRig(oOptions);
        ASSERT_EQ(EC_E_NOERROR, oRig.dwScanResult);
        AddFaults(*oRig.pSegment, l, 20000);
        for (EC_T_WORD wState : {(EC_T_WORD)eEcatState_OP, (EC_T_WORD)eEcatState_INIT}) {
            SCOPED_TRACE(wState);
            oRig.Request(wState);
            oRig.Drive(C_dwMaxStateJobs);
            EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->m_dwMasterStateMachineResult);
            ASSERT_EQ(nSlaves, oRig.pMaster->m_nCfgSlaveCount);
            for (EC_T_DWORD i = 0; i < oRig.pMaster->m_nCfgSlaveCount; i++) {
                ASSERT_EQ(wState, oRig.pSegment->Slave(i).AlStatus() & 0x0F) << "slave " << i;
            }
        }
    }
}

TEST(ScanAtScale, AConfiguredBusOf100GoesToOpAndBackToInitWhateverFramesAreLostOrLate)
{
    ExpectOpAndBack(100, {{0, 0}, {21, 0}, {22, 7}, {23, 40}});
}

TEST(ScanAtScale, AConfiguredBusOf500GoesToOpAndBackToInitWhateverFramesAreLostOrLate)
{
    ExpectOpAndBack(500, {{0, 0}, {31, 0}, {32, 9}});
}
