/*
 * Whole scans of the embedded ENI's network, mirrored by the segment and
 * varied, against the ENI's configuration through the ICSS driver in
 * lockstep: each mismatch with its notification, payload and text, the scan
 * status of every bus slave and the scan's result; the identity check under
 * each revision rule, from the configuration and from the io-control;
 * identification by the alias register and by the explicit device id; the
 * configured slaves' presence as it is reported across scans.
 */
#include "ScanRig.h"

#include <string>
#include <vector>

#include "EcBusTopology.h"
#include "EcError.h"
#include "EcNotifyCodes.h"
#include "EcText.h"
#include "SimEniNetwork.h"
#include "SimSlaveCatalog.h"

namespace {

const EC_T_DWORD C_dwOk  = EC_E_NOERROR;
const EC_T_DWORD C_dwMis = EC_E_BUSCONFIG_MISMATCH;
const EC_T_DWORD C_dwDup = EC_E_DUPLICATE;

/* positions of the embedded ENI's slaves, their configured station addresses 1001 to 1007 */
enum : size_t { Ek1100, El2004a, El2004b, El1014a, El1014b, El4132, Ek1110 };

const EC_T_DWORD C_dwEl4132Revision = 0x00100000;

using Vary = std::function<void(SimEniNetwork&)>;

/* the master on the mirror of the ENI (varied), configured with the ENI, with the feature field a new
 * instance gets */
std::unique_ptr<ScanRig> MirrorRig(const Vary& fnVary, const std::string* pEniDoc = nullptr)
{
    ScanRigOptions oOptions;
    oOptions.bMirror = true;
    oOptions.fnVary  = fnVary;
    oOptions.pEniDoc = pEniDoc;
    std::unique_ptr<ScanRig>   pRig(new ScanRig(oOptions));
    EC_T_INTFEATUREFIELD_DESC* pFeatures = CZentrel::CreateFeatureField(0, nullptr);
    EXPECT_EQ(EC_E_NOERROR, pRig->pMaster->SetFeatureField(pFeatures));
    CZentrel::FreeFeatureField(pFeatures, nullptr);
    return pRig;
}

/* every configured slave's identity compared on vendor and product and on the revision by eRevision */
void CheckIdentity(ScanRig& r, EC_T_CHECKEEPROMENTRY eRevision)
{
    for (EC_T_DWORD dwIdx = 0; dwIdx < r.oCfg.m_dwNumCfgDataSlaves; dwIdx++) {
        EC_T_ENI_SLAVE* pEni                                 = r.oCfg.GetEniSlave(dwIdx);
        pEni->aeCheckEEPROMEntry[ECBT_EEP_IDX_VENDORID]    = eCheckEEPROMEntry_EQUAL;
        pEni->aeCheckEEPROMEntry[ECBT_EEP_IDX_PRODUCTCODE] = eCheckEEPROMEntry_EQUAL;
        pEni->aeCheckEEPROMEntry[ECBT_EEP_IDX_REVISION]    = eRevision;
    }
}

EC_T_DWORD Scan(ScanRig& r)
{
    return r.Scan(5000, 6000);
}

CEcBusSlave* BusSlave(ScanRig& r, EC_T_DWORD dwBusIndex)
{
    CEcBusSlave* p = r.pMaster->m_pBusTopology->m_pBusSlaveRoot;
    while ((p != nullptr) && (p->m_dwBusIndex != dwBusIndex)) {
        p = p->m_pNext;
    }
    return p;
}

CEcSlave* CfgSlave(ScanRig& r, EC_T_WORD wStation)
{
    return r.pMaster->GetSlaveByCfgFixedAddr(wStation);
}

EC_T_SB_MISMATCH_DESC Mismatch(const NotificationRecord* pRec)
{
    EC_T_SB_MISMATCH_DESC o;
    memset(&o, 0, sizeof(o));
    if (pRec != nullptr) {
        memcpy(&o, pRec->aPayload.data(), std::min(sizeof(o), pRec->aPayload.size()));
    }
    return o;
}

/* what a bus slave turned out to be: the configured slave it stands for (0: none) and its scan status */
struct Found
{
    EC_T_WORD  wCfg;
    EC_T_DWORD dwStatus;
};

/* the bus slaves in bus order are the ones expected */
void ExpectBus(ScanRig& r, const std::vector<Found>& aFound)
{
    ASSERT_EQ(aFound.size(), r.pMaster->m_pBusTopology->m_dwBusSlaves);
    for (EC_T_DWORD dwIdx = 0; dwIdx < aFound.size(); dwIdx++) {
        SCOPED_TRACE(testing::Message() << "bus slave " << dwIdx);
        const CEcBusSlave* p = BusSlave(r, dwIdx);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(aFound[dwIdx].wCfg, (p->m_pCfgSlave == nullptr) ? 0 : p->m_pCfgSlave->GetCfgFixedAddr());
        EXPECT_EQ(aFound[dwIdx].dwStatus, p->m_dwScanStatus);
        if (p->m_pCfgSlave != nullptr) {
            /* paired both ways, its station address the configured one */
            EXPECT_EQ(p, p->m_pCfgSlave->m_pBusSlave);
            EXPECT_EQ(aFound[dwIdx].wCfg, p->m_wStationFixedAddress);
        }
    }
}

/* the payload describes the bus slave at wBusAutoInc (1: none) as the scan read it, the previous bus slave
 * by its configured (or found) address and port, and the configured slave at wCfg (0: none) as configured */
void ExpectPayload(ScanRig& r, const EC_T_SB_MISMATCH_DESC& o, EC_T_WORD wBusAutoInc, EC_T_WORD wPrev, EC_T_WORD wPrevPort,
                   EC_T_WORD wCfg)
{
    EXPECT_EQ(wBusAutoInc, o.wBusAIncAddress);
    const CEcBusSlave* pBus = (wBusAutoInc == 1) ? nullptr : BusSlave(r, (EC_T_WORD)(0 - wBusAutoInc));
    EXPECT_EQ((pBus == nullptr) ? 0 : pBus->m_wStationFixedAddress, o.wBusFixedAddress);
    EXPECT_EQ((pBus == nullptr) ? 0 : pBus->m_dwVendorId, o.dwBusVendorId);
    EXPECT_EQ((pBus == nullptr) ? 0 : pBus->m_dwProductCode, o.dwBusProdCode);
    EXPECT_EQ((pBus == nullptr) ? 0 : pBus->m_dwRevisionNumber, o.dwBusRevisionNo);
    EXPECT_EQ(wPrev, o.wPrevFixedAddress);
    EXPECT_EQ(wPrevPort, o.wPrevPort);
    EXPECT_EQ(wCfg, o.wCfgFixedAddress);
    const CEcSlave* pCfg = (wCfg == 0) ? nullptr : CfgSlave(r, wCfg);
    EXPECT_EQ((pCfg == nullptr) ? 1 : pCfg->m_pEniSlave->wAutoIncAddr, o.wCfgAIncAddress);
    EXPECT_EQ((pCfg == nullptr) ? 0 : pCfg->m_pEniSlave->dwProductCode, o.dwCfgProdCode);
    EXPECT_EQ((pCfg == nullptr) ? 0 : pCfg->m_pEniSlave->dwRevisionNumber, o.dwCfgRevisionNo);
}

} // namespace

TEST(ScanMismatch, EachDifferenceFromTheConfigurationIsReportedOnceWithWhatWasFound)
{
    struct Case
    {
        const char*        szName;
        Vary               fnVary;
        std::vector<Found> aBus;
        /* the one mismatch notification, if any */
        bool      bMismatch;
        EC_T_WORD wBusAutoInc;
        EC_T_WORD wPrev;
        EC_T_WORD wPrevPort;
        EC_T_WORD wCfg;
    };
    const Case aCases[] = {
        {"as configured", [](SimEniNetwork&) {},
         {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {1006, C_dwOk}, {1007, C_dwOk}},
         false, 0, 0, 0, 0},
        {"slave missing", [](SimEniNetwork& n) { n.Remove(El4132); },
         {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {1007, C_dwMis}},
         true, 1, 1005, 1, 1006},
        {"first slave missing", [](SimEniNetwork& n) { n.Remove(Ek1100); },
         {{1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {1006, C_dwOk}, {1007, C_dwOk}},
         true, 1, 0, EC_BS_NO_PORT, 1001},
        {"unexpected slave at the end", [](SimEniNetwork& n) { n.Insert(Ek1110 + 1, SimSlaveCatalog::El1014()); },
         {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {1006, C_dwOk}, {1007, C_dwOk}, {0, C_dwMis}},
         true, (EC_T_WORD)-7, 1007, 1, 0},
        {"unexpected slave in front", [](SimEniNetwork& n) { n.Insert(Ek1100, SimSlaveCatalog::El4132()); },
         {{0, C_dwMis}, {1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {1006, C_dwOk}, {1007, C_dwOk}},
         true, 0, 0, EC_BS_NO_PORT, 0},
        {"unexpected slave in the middle", [](SimEniNetwork& n) { n.Insert(El1014a, SimSlaveCatalog::El4132()); },
         {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {0, C_dwMis}, {1004, C_dwMis}, {1005, C_dwOk}, {1006, C_dwOk}, {1007, C_dwOk}},
         true, (EC_T_WORD)-3, 1003, 1, 0},
        {"wrong product code", [](SimEniNetwork& n) { n.SetProduct(El4132, 0x12345678); },
         {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {0, C_dwMis}, {1007, C_dwMis}},
         true, (EC_T_WORD)-5, 1005, 1, 1006},
        {"wrong revision", [](SimEniNetwork& n) { n.SetRevision(El4132, C_dwEl4132Revision + 1); },
         {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {0, C_dwMis}, {1007, C_dwMis}},
         true, (EC_T_WORD)-5, 1005, 1, 1006},
        {"swapped order", [](SimEniNetwork& n) { n.Swap(El2004b); },
         {{1001, C_dwOk}, {1002, C_dwOk}, {0, C_dwMis}, {0, C_dwMis}, {1005, C_dwMis}, {1006, C_dwOk}, {1007, C_dwOk}},
         true, (EC_T_WORD)-2, 1002, 1, 1003},
        {"wrong port", [](SimEniNetwork& n) { n.MoveToPort(El2004a, 1); },
         {{1001, C_dwOk}, {1002, C_dwMis}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {1006, C_dwOk}, {1007, C_dwOk}},
         true, (EC_T_WORD)-1, 1001, 1, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        std::unique_ptr<ScanRig> pRig = MirrorRig(c.fnVary);
        ScanRig&                 r    = *pRig;
        CheckIdentity(r, eCheckEEPROMEntry_EQUAL);
        EC_T_DWORD dwRes = Scan(r);
        ExpectBus(r, c.aBus);
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_LINE_CROSSED));
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SB_DUPLICATE_HC_NODE));
        if (!c.bMismatch) {
            EXPECT_EQ(EC_E_NOERROR, dwRes);
            EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
            continue;
        }
        EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, dwRes);
        EXPECT_STREQ("Bus configuration mismatch", EcErrorText(dwRes));
        ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
        const NotificationRecord* pRec = r.oSink.Last(EC_NOTIFY_SB_MISMATCH);
        EXPECT_STREQ("EC_NOTIFY_SB_MISMATCH", EcNotifyText(pRec->dwCode));
        EXPECT_EQ(0u, pRec->dwClientId);
        EXPECT_EQ(sizeof(EC_T_SB_MISMATCH_DESC), pRec->dwSize);
        EC_T_SB_MISMATCH_DESC o = Mismatch(pRec);
        ExpectPayload(r, o, c.wBusAutoInc, c.wPrev, c.wPrevPort, c.wCfg);
        EXPECT_FALSE(o.bIdentValidationError);
        /* every configured slave without bus slave is absent */
        for (EC_T_DWORD dwIdx = 0; dwIdx < r.pMaster->m_nCfgSlaveCount; dwIdx++) {
            const CEcSlave* pCfg = r.pMaster->m_ppEcSlave[dwIdx];
            EXPECT_EQ((pCfg->m_pBusSlave == nullptr) ? eABSENT : ePRESENT, pCfg->m_ePresenceOnBus) << pCfg->GetCfgFixedAddr();
        }
    }
}

TEST(ScanMismatch, AMissingSlaveIsReportedAbsentAndPresentAgainOnceReplugged)
{
    for (bool bAllMustReach : {true, false}) {
        SCOPED_TRACE(bAllMustReach);
        std::unique_ptr<ScanRig> pRig = MirrorRig([](SimEniNetwork&) {});
        ScanRig&                 r    = *pRig;
        CheckIdentity(r, eCheckEEPROMEntry_EQUAL);
        r.pMaster->m_FeatureField.bAllSlavesMustReachState = bAllMustReach ? EC_TRUE : EC_FALSE;
        CEcSlave* pLast = CfgSlave(r, 1007);

        /* the configured slaves' first appearance is not news */
        ASSERT_EQ(EC_E_NOERROR, Scan(r));
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));

        r.pSegment->SetPower(Ek1110, false);
        for (size_t nScan = 1; nScan <= 2; nScan++) {
            EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, Scan(r));
            EXPECT_EQ(6u, r.pMaster->m_pBusTopology->m_dwBusSlaves);
            EXPECT_EQ(eABSENT, pLast->m_ePresenceOnBus);
            /* the mismatch once per scan, the absence once */
            ASSERT_EQ(nScan, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
            ExpectPayload(r, Mismatch(r.oSink.Last(EC_NOTIFY_SB_MISMATCH)), 1, 1006, 1, 1007);
            ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));
            const NotificationRecord* pRec = r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE);
            EXPECT_STREQ("EC_NOTIFY_SLAVE_PRESENCE", EcNotifyText(pRec->dwCode));
            EXPECT_EQ(1007, EcGetWord(pRec->aPayload.data()));
            EXPECT_EQ(0, pRec->aPayload[2]);
        }

        r.pSegment->SetPower(Ek1110, true);
        EXPECT_EQ(EC_E_NOERROR, Scan(r));
        EXPECT_EQ(ePRESENT, pLast->m_ePresenceOnBus);
        EXPECT_EQ(BusSlave(r, Ek1110), pLast->m_pBusSlave);
        EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
        ASSERT_EQ(2u, r.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));
        EXPECT_EQ(1007, EcGetWord(r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE)->aPayload.data()));
        EXPECT_EQ(1, r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE)->aPayload[2]);
    }
}

TEST(ScanMismatch, AMandatorySlaveMissingFromTheFirstScanIsReportedAbsentUnlessAllMustReachTheState)
{
    for (bool bAllMustReach : {true, false}) {
        SCOPED_TRACE(bAllMustReach);
        std::unique_ptr<ScanRig> pRig = MirrorRig([](SimEniNetwork& n) { n.Remove(Ek1110); });
        ScanRig&                 r    = *pRig;
        CheckIdentity(r, eCheckEEPROMEntry_EQUAL);
        r.pMaster->m_FeatureField.bAllSlavesMustReachState = bAllMustReach ? EC_TRUE : EC_FALSE;
        EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, Scan(r));
        EXPECT_EQ(eABSENT, CfgSlave(r, 1007)->m_ePresenceOnBus);
        ASSERT_EQ(bAllMustReach ? 0u : 1u, r.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));
        if (!bAllMustReach) {
            EXPECT_EQ(1007, EcGetWord(r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE)->aPayload.data()));
            EXPECT_EQ(0, r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE)->aPayload[2]);
        }
    }
}
