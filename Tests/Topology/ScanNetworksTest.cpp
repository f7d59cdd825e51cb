/*
 * Whole scans of the ready-made networks by the master timer job through the
 * ICSS driver, in lockstep, with a master that runs the feature field's
 * defaults: each network comes out as the segment holds it (count,
 * positions, station addresses, identities, cables, receive times), a
 * crossed cable is reported and ends the scan with the line-crossed error,
 * the default network scanned against the embedded ENI gets the configured
 * station addresses while its seven-slave and mismatched variants do not
 * match it, and a network mirrored from each ENI the tests hold
 * (the embedded one, the configuration fixtures, random ones) scanned
 * against that ENI finds every configured slave and no mismatch.
 */
#include "BusAsSegment.h"
#include "ScanRig.h"
#include "TestSlaves.h"

#include <cstring>
#include <functional>

#include "EcError.h"
#include "EniScript.h"
#include "RandomEni.h"
#include "SimNetworkBuilder.h"
#include "SimSlaveCatalog.h"

namespace {

const EC_T_DWORD C_dwScanTimeoutMs = 5000;
const EC_T_DWORD C_dwMaxJobs       = C_dwScanTimeoutMs + 100;

/* one slave of every kind the segment models, the real EK1100 and EL2004 images among them: a coupler, the
 * terminals (one on a controller without DC unit), a junction with a coupler on X1 and an extension on its E-bus */
std::unique_ptr<SimSegment> EveryKindNetwork()
{
    SimSlaveConfig oNoDc = SimSlaveCatalog::El1014();
    oNoDc.name           = "EL1014 without DC unit";
    oNoDc.bDc            = false;
    SimNetworkBuilder oNet;
    oNet.Add(FixtureSlave(&SimSlaveCatalog::Ek1100), 50);
    oNet.Add(FixtureSlave(&SimSlaveCatalog::El2004));
    oNet.Add(SimSlaveCatalog::El1014());
    oNet.Add(oNoDc);
    oNet.Add(SimSlaveCatalog::El4132());
    size_t nJunction = oNet.Add(SimSlaveCatalog::Ek1122());
    oNet.AddAt(oNet.AddAt(nJunction, 3, FixtureSlave(&SimSlaveCatalog::Ek1100), 100), 3, FixtureSlave(&SimSlaveCatalog::El2004));
    oNet.AddAt(nJunction, 1, SimSlaveCatalog::Ek1110());
    return oNet.Build();
}

ScanRigOptions Unconfigured(std::function<std::unique_ptr<SimSegment>()> fnNetwork)
{
    ScanRigOptions oOptions;
    oOptions.fnNetwork     = fnNetwork;
    oOptions.bConfigured   = false;
    oOptions.bFeatureField = true;
    return oOptions;
}

} // namespace

TEST(ScanNetworks, EachNetworkComesOutAsTheSegmentHoldsIt)
{
    struct Case
    {
        const char*                                  szName;
        std::function<std::unique_ptr<SimSegment>()> fnNetwork;
        size_t                                       nSlaves;
    };
    const Case aCases[] = {
        {"default", [] { return SimNetworkBuilder::DefaultNetwork(); }, 8},
        {"line", [] { return SimNetworkBuilder::LineNetwork(12); }, 12},
        {"branch", [] { return SimNetworkBuilder::BranchNetwork(); }, 9},
        {"star", [] { return SimNetworkBuilder::StarNetwork(); }, 11},
        {"every kind", &EveryKindNetwork, 9},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        ScanRig oRig(Unconfigured(c.fnNetwork));
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        ASSERT_EQ(c.nSlaves, oRig.pSegment->SlaveCount());
        CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
        EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
        ExpectBusAsSegment(t, *oRig.pSegment);
        for (size_t n = 0; n < c.nSlaves; n++) {
            /* without configuration every slave keeps its temporary address, the first range handed out in bus order */
            EXPECT_EQ(oRig.pSegment->Position(n) + 1, oRig.pSegment->Slave(n).StationAddress()) << n;
            CEcBusSlave* pBus = BusSlaveAt(t, *oRig.pSegment, n);
            ASSERT_NE(nullptr, pBus);
            EXPECT_EQ(EC_E_NOERROR, pBus->m_dwScanStatus) << n;
            EXPECT_FALSE(pBus->m_wFlagField & (EC_BSFLAG_LINE_CROSSED | EC_BSFLAG_FIRST_PORT_NOT_CONNECTED)) << n;
        }
        EXPECT_TRUE(oRig.oSink.m_aRecords.empty()) << "first record 0x" << std::hex << oRig.oSink.m_aRecords[0].dwCode;
        EXPECT_TRUE(t.m_bTopologyKnown);
    }
}

TEST(ScanNetworks, ACableInTheWrongPortIsReportedAndEndsTheScanWithLineCrossed)
{
    ScanRig oRig(Unconfigured([] { return SimNetworkBuilder::CrossedLineNetwork(); }));
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
    EXPECT_EQ(EC_E_LINE_CROSSED, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
    EXPECT_EQ(EC_E_LINE_CROSSED, oRig.pMaster->m_dwScanBusResult);
    ExpectBusAsSegment(t, *oRig.pSegment);

    /* the second coupler's frames come in at X2: its X1 (port 0) is the first port and has no cable */
    CEcBusSlave* pCrossed = BusSlaveAt(t, *oRig.pSegment, 3);
    ASSERT_NE(nullptr, pCrossed);
    EXPECT_EQ(1, pCrossed->m_wInputPort);
    EXPECT_TRUE(pCrossed->m_wFlagField & EC_BSFLAG_FIRST_PORT_NOT_CONNECTED);
    ASSERT_EQ(1u, oRig.oSink.Count(EC_NOTIFY_LINE_CROSSED));
    EC_T_LINE_CROSSED_DESC oDesc;
    const NotificationRecord* pRec = oRig.oSink.Last(EC_NOTIFY_LINE_CROSSED);
    ASSERT_EQ(EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(oDesc), pRec->aPayload.size());
    memcpy(&oDesc, pRec->aPayload.data() + EC_ERROR_NOTIFICATION_HDR_LEN, sizeof(oDesc));
    EXPECT_EQ(0, oDesc.wInputPort);
    EXPECT_EQ(oRig.pSegment->Slave(3).StationAddress(), oDesc.SlaveProp.wStationAddress);
    EXPECT_EQ((EC_T_WORD)-3, oDesc.SlaveProp.wAutoIncAddr);

    /* the error is the feature field's choice */
    oRig.pMaster->m_FeatureField.bErrorOnLineCrossed = EC_FALSE;
    EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));

    /* the cable put into X1: the next scans find nothing crossed and end without the error */
    oRig.pMaster->m_FeatureField.bErrorOnLineCrossed = EC_TRUE;
    EXPECT_EQ(EC_E_LINE_CROSSED, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
    oRig.pSegment->SetCable(3, 1, false);
    oRig.pSegment->Connect(2, 1, 3, 0);
    oRig.oSink.m_aRecords.clear();
    for (int nScan = 0; nScan < 2; nScan++) {
        SCOPED_TRACE(nScan);
        EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
        EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_LINE_CROSSED));
        EXPECT_FALSE(t.m_bLineCrossedNotified);
    }
}

TEST(ScanNetworks, TheDefaultNetworkScannedAgainstTheEmbeddedEniGetsItsConfiguredAddresses)
{
    ScanRigOptions oOptions;
    oOptions.bFeatureField = true;
    ScanRig oRig(oOptions);
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CZentrel&       m = *oRig.pMaster;
    CEcBusTopology& t = *m.m_pBusTopology;
    /* twice: the second scan finds every slave already at its address */
    for (int nScan = 0; nScan < 2; nScan++) {
        SCOPED_TRACE(nScan);
        oRig.oSink.m_aRecords.clear();
        EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
        ExpectBusAsSegment(t, *oRig.pSegment);
        ASSERT_EQ(m.m_nCfgSlaveCount, oRig.pSegment->SlaveCount());
        for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
            CEcSlave* pCfg = m.m_ppEcSlave[i];
            ASSERT_NE(nullptr, pCfg->m_pBusSlave) << i;
            EXPECT_EQ(pCfg, pCfg->m_pBusSlave->m_pCfgSlave) << i;
            EXPECT_EQ(pCfg->m_pEniSlave->wPhysAddr, oRig.pSegment->Slave(i).StationAddress()) << i;
            EXPECT_EQ(ePRESENT, pCfg->m_ePresenceOnBus) << i;
        }
        EXPECT_EQ(0u, t.m_dwBusSlavesUnexpected);
        EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_SB_MISMATCH));
        EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_LINE_CROSSED));
    }
}

/* The ready-made variants of the default network that the application's runs stand on, scanned against the
 * embedded ENI: the default network matches it with the customer's device at 1008; without that device the
 * configured slave is absent and the scan a mismatch; with an extra terminal it is a mismatch although the
 * device is on the bus. */
TEST(ScanNetworks, TheDefaultNetworkMatchesTheEmbeddedEniAndItsVariantsDoNot)
{
    struct Case
    {
        const char*                                  szName;
        std::function<std::unique_ptr<SimSegment>()> fnNetwork;
        size_t                                       nSlaves;
        EC_T_DWORD                                   dwResult;
        bool                                         bDeviceOnBus;
    };
    const Case aCases[] = {
        {"default", [] { return SimNetworkBuilder::DefaultNetwork(); }, 8, EC_E_NOERROR, true},
        {"seven slaves", [] { return SimNetworkBuilder::SevenSlaveNetwork(); }, 7, EC_E_BUSCONFIG_MISMATCH, false},
        {"mismatched", [] { return SimNetworkBuilder::MismatchedNetwork(); }, 9, EC_E_BUSCONFIG_MISMATCH, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        ScanRigOptions oOptions;
        oOptions.fnNetwork     = c.fnNetwork;
        oOptions.bFeatureField = true;
        ScanRig oRig(oOptions);
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        ASSERT_EQ(c.nSlaves, oRig.pSegment->SlaveCount());
        CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
        EXPECT_EQ(c.dwResult, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
        ExpectBusAsSegment(t, *oRig.pSegment);
        EXPECT_EQ((c.dwResult == EC_E_NOERROR) ? 0u : 1u, oRig.oSink.Count(EC_NOTIFY_SB_MISMATCH));
        /* the customer's device: a bus slave of vendor 0x0B7D, product 3, the last on the bus */
        const CEcBusSlave* pLast = BusSlaveAt(t, *oRig.pSegment, c.nSlaves - 1);
        ASSERT_NE(nullptr, pLast);
        EXPECT_EQ(c.bDeviceOnBus, (pLast->m_dwVendorId == 0x0B7D) && (pLast->m_dwProductCode == 3));
        const CEcSlave* pDevice = oRig.pMaster->GetSlaveByCfgFixedAddr(1008);
        ASSERT_NE(nullptr, pDevice);
        EXPECT_EQ(c.bDeviceOnBus ? ePRESENT : eABSENT, pDevice->m_ePresenceOnBus);
    }
}

TEST(ScanNetworks, ANetworkMirroredFromEachEniIsScannedAgainstThatEniWithoutMismatch)
{
    std::vector<EniDocument> aDocs = EniDocuments();
    for (uint32_t dwSeed = 1; dwSeed <= 20; dwSeed++) {
        RandomEni oRandom(dwSeed);
        aDocs.push_back(EniDocument{oRandom.Describe(), oRandom.Document()});
    }
    for (const EniDocument& oDoc : aDocs) {
        SCOPED_TRACE(oDoc.name);
        ScanRigOptions oOptions;
        oOptions.pEniDoc       = &oDoc.text;
        oOptions.bMirror       = true;
        oOptions.bFeatureField = true;
        ScanRig oRig(oOptions);
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        CZentrel&       m = *oRig.pMaster;
        CEcBusTopology& t = *m.m_pBusTopology;
        ASSERT_EQ(m.m_nCfgSlaveCount, oRig.pSegment->SlaveCount());
        EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
        ExpectBusAsSegment(t, *oRig.pSegment);
        EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_SB_MISMATCH));
        EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_SB_DUPLICATE_HC_NODE));
        EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_LINE_CROSSED));
        EXPECT_EQ(0u, t.m_dwBusSlavesUnexpected);
        EC_T_DWORD dwUsingDc = 0;
        for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
            CEcSlave* pCfg = m.m_ppEcSlave[i];
            SCOPED_TRACE(pCfg->m_pEniSlave->szName);
            dwUsingDc += pCfg->UsesDc() ? 1 : 0;
            EXPECT_EQ(ePRESENT, pCfg->m_ePresenceOnBus);
            ASSERT_NE(nullptr, pCfg->m_pBusSlave);
            EXPECT_EQ(EC_E_NOERROR, pCfg->m_pBusSlave->m_dwScanStatus);
            EXPECT_EQ(pCfg->m_pEniSlave->wPhysAddr, pCfg->m_pBusSlave->m_wStationFixedAddress);
        }
        /* slaves configured for DC are mirrored with a DC unit, and the probe found it */
        EXPECT_EQ(dwUsingDc, t.m_dwBusSlavesDC);
    }
}
