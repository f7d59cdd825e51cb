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
#include "MasterENI.h"
#include "MismatchDesc.h"
#include "SimEniNetwork.h"
#include "SimSlaveCatalog.h"

namespace {

// The scan statuses that the expected bus tables use. The status stands apart from the pairing: a
// slave can be paired with its configured slave and still carry C_dwMis, as 1007 does when the
// slave in front of it is missing.
const EC_T_DWORD C_dwOk  = EC_E_NOERROR;
const EC_T_DWORD C_dwMis = EC_E_BUSCONFIG_MISMATCH;
const EC_T_DWORD C_dwDup = EC_E_DUPLICATE;

/* positions of the embedded ENI's slaves, their configured station addresses 1001 to 1008 */
enum : size_t { Ek1100, El2004a, El2004b, El1014a, El1014b, El4132, Ek1110, Pel };

// The revision the ENI configures for the EL4132. Its low word is 0, so adding 1 changes the low
// word alone and an equal comparison must refuse it.
const EC_T_DWORD C_dwEl4132Revision = 0x00100000;

using Vary = std::function<void(SimEniNetwork&)>;

/* the master on the mirror of the ENI (varied), configured with the ENI, with the feature field a new
 * instance gets */
std::unique_ptr<ScanRig> MirrorRig(const Vary& fnVary, const std::string* pEniDoc = nullptr)
{
    // A given pEniDoc is handed on as a pointer, so the callers keep the string in a local
    // declared before the rig, which therefore outlives it.
    ScanRigOptions oOptions;
    oOptions.bMirror = true;
    oOptions.fnVary  = fnVary;
    oOptions.pEniDoc       = pEniDoc;
    oOptions.bFeatureField = true;
    return std::unique_ptr<ScanRig>(new ScanRig(oOptions));
}

/* every configured slave's identity compared on vendor and product and on the revision by eRevision */
void CheckIdentity(ScanRig& r, EC_T_CHECKEEPROMENTRY eRevision)
{
    // Rewrites the rules in the loaded configuration in place, after the rig was built, so it has
    // to run before the scan that is to apply them. The other entries of aeCheckEEPROMEntry stay
    // as the ENI set them.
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

// Walks the bus slave list and gives null when no slave has that index. The enum positions work as
// an index only while no slave was inserted, removed or moved in front of them; a varied network
// shifts what stands at a given index.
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

/* what a bus slave turned out to be: the configured slave it stands for (0: none) and its scan status */
struct Found
{
    // 0 can stand for "none" because the configured addresses run from 1001 to 1008. {0, C_dwMis}
    // is a slave that matches nothing, {1007, C_dwMis} one that was recognised but follows the
    // wrong neighbour.
    EC_T_WORD  wCfg;
    EC_T_DWORD dwStatus;
};

/* the bus slaves in bus order are the ones expected */
void ExpectBus(ScanRig& r, const std::vector<Found>& aFound)
{
    // A failed assertion here leaves this helper only, the calling test goes on. The count is
    // compared first so that the loop covers the whole bus and an extra slave at the end can't go
    // unnoticed.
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
            // The address follows the pairing and not the position: with the first slave missing,
            // the slave at bus index 0 has to carry 1002.
            EXPECT_EQ(aFound[dwIdx].wCfg, p->m_wStationFixedAddress);
        }
    }
}

/* the payload describes the bus slave at wBusAutoInc (1: none) as the scan read it, the previous bus slave
 * by its configured (or found) address and port, and the configured slave at wCfg (0: none) as configured */
void ExpectPayload(ScanRig& r, const EC_T_SB_MISMATCH_DESC& o, EC_T_WORD wBusAutoInc, EC_T_WORD wPrev, EC_T_WORD wPrevPort,
                   EC_T_WORD wCfg)
{
    // An auto-increment address is the negated position in 16 bits: position 0 gives 0, position 5
    // gives 0xFFFB. The value 1 would be position 65535, so it is free to mean "no bus slave". The
    // casts hand EXPECT_EQ, which takes its arguments by reference, a plain value instead of the
    // payload's member.
    EXPECT_EQ(wBusAutoInc, (EC_T_DWORD)o.wBusAIncAddress);
    // The negation is done in int, so the cast back to a word is needed: 0 - 0xFFFB is -65531,
    // which is 5 as a word but would be 0xFFFF0005 as the double word that BusSlave takes.
    const CEcBusSlave* pBus = (wBusAutoInc == 1) ? nullptr : BusSlave(r, (EC_T_WORD)(0 - wBusAutoInc));
    // The expected values are taken from the bus slave as the scan left it, so the payload is
    // checked for agreement with the scan's own data; the varied identities themselves are checked
    // by the tests.
    EXPECT_EQ((pBus == nullptr) ? 0 : pBus->m_wStationFixedAddress, (EC_T_DWORD)o.wBusFixedAddress);
    EXPECT_EQ((pBus == nullptr) ? 0 : pBus->m_dwVendorId, (EC_T_DWORD)o.dwBusVendorId);
    EXPECT_EQ((pBus == nullptr) ? 0 : pBus->m_dwProductCode, (EC_T_DWORD)o.dwBusProdCode);
    EXPECT_EQ((pBus == nullptr) ? 0 : pBus->m_dwRevisionNumber, (EC_T_DWORD)o.dwBusRevisionNo);
    // The previous slave is given by literal values from the caller. A slave at the front has
    // none, which shows as address 0 with port EC_BS_NO_PORT.
    EXPECT_EQ(wPrev, (EC_T_DWORD)o.wPrevFixedAddress);
    EXPECT_EQ(wPrevPort, (EC_T_DWORD)o.wPrevPort);
    EXPECT_EQ(wCfg, (EC_T_DWORD)o.wCfgFixedAddress);
    const CEcSlave* pCfg = (wCfg == 0) ? nullptr : CfgSlave(r, wCfg);
    // Without a configured slave the address has to be 1 here too, since 0 is the valid
    // auto-increment address of the first slave.
    EXPECT_EQ((pCfg == nullptr) ? 1 : pCfg->m_pEniSlave->wAutoIncAddr, (EC_T_DWORD)o.wCfgAIncAddress);
    EXPECT_EQ((pCfg == nullptr) ? 0 : pCfg->m_pEniSlave->dwProductCode, (EC_T_DWORD)o.dwCfgProdCode);
    EXPECT_EQ((pCfg == nullptr) ? 0 : pCfg->m_pEniSlave->dwRevisionNumber, (EC_T_DWORD)o.dwCfgRevisionNo);
}

/* the scan found the network as configured */
void ExpectAsConfigured(ScanRig& r, EC_T_DWORD dwRes)
{
    EXPECT_EQ(EC_E_NOERROR, dwRes);
    ExpectBus(r, {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {1006, C_dwOk}, {1007, C_dwOk}, {1008, C_dwOk}});
    // The sink counts over the life of the rig and not per scan, so this helper fits a rig that
    // has not reported a mismatch in an earlier scan.
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
}

/* the scan refused the EL4132 as the configured one: it stands unpaired where 1006 belongs, reported once
 * with 1006 as the slave expected there; the payload */
EC_T_SB_MISMATCH_DESC ExpectEl4132Refused(ScanRig& r, EC_T_DWORD dwRes)
{
    // Two slaves carry C_dwMis for one fault: the EL4132 itself, and 1007 because the slave in
    // front of it is not the configured one. 1008 is fine again, since its predecessor 1007 is
    // paired. Still only one notification is expected.
    EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, dwRes);
    ExpectBus(r, {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {0, C_dwMis}, {1007, C_dwMis}, {1008, C_dwOk}});
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
    EC_T_SB_MISMATCH_DESC o = Mismatch(r.oSink.Last(EC_NOTIFY_SB_MISMATCH));
    ExpectPayload(r, o, (EC_T_WORD)(0 - El4132), 1005, 1, 1006);
    // Handed back so that the caller can check the fields that tell why the slave was refused: the
    // configured revision, or the identification data.
    return o;
}

/* the embedded ENI with sInfo written into the slave at wStation behind its station address and sTail
 * before the slave's end */
std::string EniWith(EC_T_WORD wStation, const std::string& sInfo, const std::string& sTail = std::string())
{
    // Built from pointer and size, so the data needs no terminating zero.
    std::string       s(reinterpret_cast<const char*>(MasterENI_xml_data), MasterENI_xml_data_size);
    const std::string sAddr = "<PhysAddr>" + std::to_string(wStation) + "</PhysAddr>";
    size_t            nAt   = s.find(sAddr);
    EXPECT_NE(std::string::npos, nAt);
    // Moves from the start of the address element to just behind it. The insertion leaves nAt at
    // the start of sInfo, so the search for the slave's end runs forward from there and finds the
    // end of this same slave, provided sInfo holds no </Slave> itself.
    nAt += sAddr.size();
    s.insert(nAt, sInfo);
    s.insert(s.find("</Slave>", nAt), sTail);
    return s;
}

std::string Identification(EC_T_WORD wAdo, EC_T_WORD wValue)
{
    // The numbers are written in decimal: register 0x0012 becomes 18 and 0x0134 becomes 308.
    return "<Identification Value=\"" + std::to_string(wValue) + "\"><Ado>" + std::to_string(wAdo) + "</Ado></Identification>";
}

/* a hot-connect group of the slave alone, which heads it */
const char C_szOwnGroup[] = "<HotConnect><GroupName>Tool</GroupName><GroupMemberCnt>1</GroupMemberCnt></HotConnect>";

} // namespace

TEST(ScanMismatch, EachDifferenceFromTheConfigurationIsReportedOnceWithWhatWasFound)
{
    struct Case
    {
        const char*        szName;
        Vary               fnVary;
        // In bus order, one entry for each slave on the varied network, so its length is also the
        // expected slave count.
        std::vector<Found> aBus;
        /* the one mismatch notification, if any */
        bool      bMismatch;
        // These four values go to ExpectPayload as they are, with its markers: 1 for no bus slave,
        // 0 for no configured slave. They are not looked at when bMismatch is false.
        EC_T_WORD wBusAutoInc;
        EC_T_WORD wPrev;
        EC_T_WORD wPrevPort;
        EC_T_WORD wCfg;
    };
    // The configured slave in the payload depends on whether the expected one turns up elsewhere.
    // With a wrong product code 1006 is nowhere on the bus, so the payload names it. With a slave
    // inserted in the middle, 1004 is found right behind it, so the payload names the extra slave
    // at position 3 (0xFFFD) and no configured one. The wrong port case names none either,
    // although 1002 is paired.
    const Case aCases[] = {
        {"as configured", [](SimEniNetwork&) {},
         {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {1006, C_dwOk}, {1007, C_dwOk}, {1008, C_dwOk}},
         false, 0, 0, 0, 0},
        {"slave missing", [](SimEniNetwork& n) { n.Remove(El4132); },
         {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {1007, C_dwMis}, {1008, C_dwOk}},
         true, 1, 1005, 1, 1006},
        {"first slave missing", [](SimEniNetwork& n) { n.Remove(Ek1100); },
         {{1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {1006, C_dwOk}, {1007, C_dwOk}, {1008, C_dwOk}},
         true, 1, 0, EC_BS_NO_PORT, 1001},
        {"unexpected slave at the end", [](SimEniNetwork& n) { n.Insert(Pel + 1, SimSlaveCatalog::El1014()); },
         {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {1006, C_dwOk}, {1007, C_dwOk}, {1008, C_dwOk}, {0, C_dwMis}},
         true, (EC_T_WORD)-8, 1008, 1, 0},
        {"unexpected slave in front", [](SimEniNetwork& n) { n.Insert(Ek1100, SimSlaveCatalog::El4132()); },
         {{0, C_dwMis}, {1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {1006, C_dwOk}, {1007, C_dwOk}, {1008, C_dwOk}},
         true, 0, 0, EC_BS_NO_PORT, 0},
        {"unexpected slave in the middle", [](SimEniNetwork& n) { n.Insert(El1014a, SimSlaveCatalog::El4132()); },
         {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {0, C_dwMis}, {1004, C_dwMis}, {1005, C_dwOk}, {1006, C_dwOk}, {1007, C_dwOk}, {1008, C_dwOk}},
         true, (EC_T_WORD)-3, 1003, 1, 0},
        {"wrong product code", [](SimEniNetwork& n) { n.SetProduct(El4132, 0x12345678); },
         {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {0, C_dwMis}, {1007, C_dwMis}, {1008, C_dwOk}},
         true, (EC_T_WORD)-5, 1005, 1, 1006},
        {"wrong revision", [](SimEniNetwork& n) { n.SetRevision(El4132, C_dwEl4132Revision + 1); },
         {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {0, C_dwMis}, {1007, C_dwMis}, {1008, C_dwOk}},
         true, (EC_T_WORD)-5, 1005, 1, 1006},
        {"swapped order", [](SimEniNetwork& n) { n.Swap(El2004b); },
         {{1001, C_dwOk}, {1002, C_dwOk}, {0, C_dwMis}, {0, C_dwMis}, {1005, C_dwMis}, {1006, C_dwOk}, {1007, C_dwOk}, {1008, C_dwOk}},
         true, (EC_T_WORD)-2, 1002, 1, 1003},
        {"wrong port", [](SimEniNetwork& n) { n.MoveToPort(El2004a, 1); },
         {{1001, C_dwOk}, {1002, C_dwMis}, {1003, C_dwOk}, {1004, C_dwOk}, {1005, C_dwOk}, {1006, C_dwOk}, {1007, C_dwOk}, {1008, C_dwOk}},
         true, (EC_T_WORD)-1, 1001, 1, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        std::unique_ptr<ScanRig> pRig = MirrorRig(c.fnVary);
        ScanRig&                 r    = *pRig;
        // The revision must be equal, otherwise the wrong revision case, one above the configured
        // value, could be accepted.
        CheckIdentity(r, eCheckEEPROMEntry_EQUAL);
        EC_T_DWORD dwRes = Scan(r);
        ExpectBus(r, c.aBus);
        // A missing, moved or swapped slave must not be taken for crossed lines or for a duplicate
        // node.
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_LINE_CROSSED));
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SB_DUPLICATE_HC_NODE));
        if (!c.bMismatch) {
            EXPECT_EQ(EC_E_NOERROR, dwRes);
            EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
            continue;
        }
        EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, dwRes);
        EXPECT_STREQ("Bus configuration mismatch", EcErrorText(dwRes));
        // One notification even where several slaves carry C_dwMis, such as the three of the
        // swapped order. The assertion also guards the record, which is dereferenced below.
        ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
        const NotificationRecord* pRec = r.oSink.Last(EC_NOTIFY_SB_MISMATCH);
        EXPECT_STREQ("EC_NOTIFY_SB_MISMATCH", EcNotifyText(pRec->dwCode));
        EXPECT_EQ(0u, pRec->dwClientId);
        EXPECT_EQ(sizeof(EC_T_SB_MISMATCH_DESC), pRec->dwSize);
        EC_T_SB_MISMATCH_DESC o = Mismatch(pRec);
        ExpectPayload(r, o, c.wBusAutoInc, c.wPrev, c.wPrevPort, c.wCfg);
        // The flag is for a failed check of the alias or device id. The differences here lie in
        // the identity or in the position.
        EXPECT_FALSE((EC_T_DWORD)o.bIdentValidationError);
        /* every configured slave without bus slave is absent */
        for (EC_T_DWORD dwIdx = 0; dwIdx < r.pMaster->m_nCfgSlaveCount; dwIdx++) {
            // Presence follows the pairing and not the scan status: with a wrong product code 1006
            // is absent although a slave stands in its place, while 1007 behind it is present
            // despite its C_dwMis.
            const CEcSlave* pCfg = r.pMaster->m_ppEcSlave[dwIdx];
            EXPECT_EQ((pCfg->m_pBusSlave == nullptr) ? eABSENT : ePRESENT, pCfg->m_ePresenceOnBus) << pCfg->GetCfgFixedAddr();
        }
    }
}

TEST(ScanMismatch, TheRevisionIsComparedByTheRuleInForce)
{
    // Outside the verify values used in the table, where 0 switches the comparison off and 1
    // demands equality.
    const int C_nNoIoctl = -1;
    struct Case
    {
        // ABOVE accepts equal or higher on the whole value. The LW and HW rules apply the named
        // relation to one word: LWEQUAL leaves the high word free and so takes 0x00200000, HWEQUAL
        // leaves the low word free and takes 0x0010FFFF. HWABOVE and LWABOVE also demand that the
        // other word is equal, so HWABOVE takes 0x00110000 but refuses 0x00110001.
        EC_T_CHECKEEPROMENTRY eEni;
        int                   nIoctlVerify; /* the io-control's dwVerify for the revision, or none */
        EC_T_DWORD            dwBusRevision;
        bool                  bAccepted;
    };
    /* the configured revision is 0x00100000: low word 0, high word 0x0010 */
    const Case aCases[] = {
        {eCheckEEPROMEntry_EQUAL, C_nNoIoctl, 0x00100000, true},   {eCheckEEPROMEntry_EQUAL, C_nNoIoctl, 0x00100001, false},
        {eCheckEEPROMEntry_ABOVE, C_nNoIoctl, 0x00100000, true},   {eCheckEEPROMEntry_ABOVE, C_nNoIoctl, 0x00110000, true},
        {eCheckEEPROMEntry_ABOVE, C_nNoIoctl, 0x000FFFFF, false},  {eCheckEEPROMEntry_LWEQUAL, C_nNoIoctl, 0x00200000, true},
        {eCheckEEPROMEntry_LWEQUAL, C_nNoIoctl, 0x00100001, false}, {eCheckEEPROMEntry_HWABOVE, C_nNoIoctl, 0x00110000, true},
        {eCheckEEPROMEntry_HWABOVE, C_nNoIoctl, 0x00110001, false}, {eCheckEEPROMEntry_HWABOVE, C_nNoIoctl, 0x000F0000, false},
        {eCheckEEPROMEntry_HWEQUAL, C_nNoIoctl, 0x0010FFFF, true},  {eCheckEEPROMEntry_HWEQUAL, C_nNoIoctl, 0x00110000, false},
        {eCheckEEPROMEntry_LWABOVE, C_nNoIoctl, 0x00100003, true},  {eCheckEEPROMEntry_LWABOVE, C_nNoIoctl, 0x00110000, false},
        {eCheckEEPROMEntry_ANY, C_nNoIoctl, 0xDEAD0000, true},
        /* the io-control's rule holds for every slave, whatever the configuration says */
        {eCheckEEPROMEntry_ABOVE, 1, 0x00110000, false},            {eCheckEEPROMEntry_EQUAL, 0, 0x00110000, true},
        {eCheckEEPROMEntry_ANY, 1, 0x00100001, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << "rule " << (int)c.eEni << " io-control " << c.nIoctlVerify << " revision 0x"
                                        << std::hex << c.dwBusRevision);
        std::unique_ptr<ScanRig> pRig = MirrorRig([&c](SimEniNetwork& n) { n.SetRevision(El4132, c.dwBusRevision); });
        ScanRig&                 r    = *pRig;
        // The rule is set for every slave, but only the EL4132's revision is varied. The others
        // show the configured revision, which satisfies each rule, so a refusal can only come from
        // the EL4132.
        CheckIdentity(r, c.eEni);
        if (c.nIoctlVerify != C_nNoIoctl) {
            // Set after the ENI rules and before the scan, to show that it overrides them both
            // ways: 1 refuses 0x00110000 under ABOVE, 0 accepts it under EQUAL.
            EC_T_SCANBUS_PROP_DESC oProp = {eEEP_RevisionNumber, (EC_T_DWORD)c.nIoctlVerify};
            ASSERT_EQ(EC_E_NOERROR, r.pMaster->m_pBusTopology->SetCheckEEPROMEntryByIoctl(&oProp));
        }
        EC_T_DWORD dwRes = Scan(r);
        // Makes sure the scan read the varied revision, also from a slave it refused; otherwise
        // the verdict below would say nothing about the rule.
        ASSERT_EQ(c.dwBusRevision, BusSlave(r, El4132)->m_dwRevisionNumber);
        if (c.bAccepted) {
            ExpectAsConfigured(r, dwRes);
        } else {
            // The helper compares this field with the loaded configuration; the constant also pins
            // the value the table was worked out for.
            EXPECT_EQ(C_dwEl4132Revision, ExpectEl4132Refused(r, dwRes).dwCfgRevisionNo);
        }
    }
}

TEST(ScanMismatch, ASlaveIsIdentifiedByItsAliasOrItsDeviceId)
{
    struct Case
    {
        const char* szName;
        // The register the value is read from: 0x0012 holds the station alias, 0x0134 is the AL
        // status code register, where a slave shows its device id on request.
        EC_T_WORD   wAdo;
        Vary        fnVary;
        EC_T_WORD   wRead; /* the value the slave shows; the configured one is 85 */
    };
    // Without variation the slave already shows 85, because the segment mirrors the ENI document
    // given to the rig, identification included. The "other" cases change it on the slave alone.
    const Case aCases[] = {
        {"alias", 0x0012, [](SimEniNetwork&) {}, 85},
        {"other alias", 0x0012, [](SimEniNetwork& n) { n.SetAlias(El4132, 86); }, 86},
        {"device id", 0x0134, [](SimEniNetwork&) {}, 85},
        {"other device id", 0x0134, [](SimEniNetwork& n) { n.SetDeviceId(El4132, 86); }, 86},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        const std::string        sEni = EniWith(1006, Identification(c.wAdo, 85));
        std::unique_ptr<ScanRig> pRig = MirrorRig(c.fnVary, &sEni);
        ScanRig&                 r    = *pRig;
        CheckIdentity(r, eCheckEEPROMEntry_EQUAL);
        EC_T_DWORD   dwRes = Scan(r);
        CEcBusSlave* pBus  = BusSlave(r, El4132);
        ASSERT_NE(nullptr, pBus);
        // The value read is kept on the bus slave even when it leads to a refusal.
        EXPECT_EQ(c.wRead, pBus->m_wIdentificationValue);
        if (c.wAdo == 0x0012) {
            EXPECT_EQ(c.wRead, pBus->m_wStationAliasAddress);
        }
        /* an identification request is withdrawn before the scan ends */
        EXPECT_EQ(0, r.pSegment->Slave(El4132).AlStatus() & 0x0020);
        if (c.wRead == 85) {
            ExpectAsConfigured(r, dwRes);
            continue;
        }
        EC_T_SB_MISMATCH_DESC o = ExpectEl4132Refused(r, dwRes);
        /* the identification read that failed and the value expected */
        EXPECT_TRUE((EC_T_DWORD)o.bIdentValidationError);
        EXPECT_EQ(c.wRead, (EC_T_DWORD)o.wIdentificationVal);
        // The header describes the failed read by its address parts: the refused slave's own
        // station address and the register. The command byte is 0.
        EXPECT_EQ(pBus->m_wStationFixedAddress, EcCmdHdrGetAdp(&o.oIdentCmdHdr));
        EXPECT_EQ(c.wAdo, EcCmdHdrGetAdo(&o.oIdentCmdHdr));
        EXPECT_EQ(0, EcCmdHdrGetCmd(&o.oIdentCmdHdr));
        EXPECT_EQ(c.wRead, (EC_T_DWORD)o.dwCmdData);
        // The identification is one word, so the mask covers the low 16 bits of the double word.
        EXPECT_EQ(0x0000FFFFu, (EC_T_DWORD)o.dwCmdVMask);
        EXPECT_EQ(85u, (EC_T_DWORD)o.dwCmdVData);
    }
}

TEST(ScanMismatch, ASecondSlaveWithTheIdentificationOfAnIdentifiedHeadIsADuplicateNode)
{
    /* the two EL1014 head hot-connect groups of their own, told apart by their alias */
    std::string sEni = EniWith(1004, Identification(0x0012, 0x55), C_szOwnGroup);
    const std::string sOther = Identification(0x0012, 0x66);
    // The second slave is edited by hand because EniWith starts from the embedded document again
    // and would lose the first slave's group. The order is the same: identification behind the
    // address, then the group before the next slave end.
    size_t nAt = sEni.find("<PhysAddr>1005</PhysAddr>") + strlen("<PhysAddr>1005</PhysAddr>");
    sEni.insert(nAt, sOther);
    sEni.insert(sEni.find("</Slave>", nAt), C_szOwnGroup);

    for (bool bDuplicate : {false, true}) {
        SCOPED_TRACE(bDuplicate);
        std::unique_ptr<ScanRig> pRig = MirrorRig(
            [bDuplicate](SimEniNetwork& n) {
                if (bDuplicate) {
                    // Both EL1014 now show 0x55, and 0x66, which 1005 is configured with, is on no
                    // slave.
                    n.SetAlias(El1014b, 0x55);
                }
            },
            &sEni);
        ScanRig& r = *pRig;
        CheckIdentity(r, eCheckEEPROMEntry_EQUAL);
        // The two groups written above plus group 0. Checked before the scan, so that a group the
        // configuration did not take up is not mistaken for a scan result.
        ASSERT_EQ(3u, r.pMaster->m_oHotConnect.m_dwHotConGroupListLen);
        EC_T_DWORD dwRes = Scan(r);
        if (!bDuplicate) {
            ExpectAsConfigured(r, dwRes);
            EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SB_DUPLICATE_HC_NODE));
            continue;
        }
        EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, dwRes);
        // The first slave in bus order keeps the pairing with 1004. The second stays unpaired with
        // its own status, and 1006 behind it gets C_dwMis just as it would behind any other slave
        // that is not the configured one.
        ExpectBus(r, {{1001, C_dwOk}, {1002, C_dwOk}, {1003, C_dwOk}, {1004, C_dwOk}, {0, C_dwDup}, {1006, C_dwMis}, {1007, C_dwOk}, {1008, C_dwOk}});
        EXPECT_EQ(BusSlave(r, El1014a), BusSlave(r, El1014b)->m_pBusSlaveDuplicate);
        // The duplicate notification takes the place of the mismatch one, although the scan's
        // result is the mismatch error.
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
        ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SB_DUPLICATE_HC_NODE));
        const NotificationRecord* pRec = r.oSink.Last(EC_NOTIFY_SB_DUPLICATE_HC_NODE);
        EXPECT_STREQ("EC_NOTIFY_SB_DUPLICATE_HC_NODE", EcNotifyText(pRec->dwCode));
        EXPECT_EQ(sizeof(EC_T_SB_MISMATCH_DESC), pRec->dwSize);
        // The payload draws on two configured slaves: the configured address is that of 1004,
        // whose value 0x55 was found, while the expected value 0x66 is that of 1005, which belongs
        // at this position.
        EC_T_SB_MISMATCH_DESC o = Mismatch(pRec);
        /* the second one, with the configured slave whose identification it carries */
        ExpectPayload(r, o, (EC_T_WORD)(0 - El1014b), 1004, 1, 1004);
        EXPECT_EQ(0x55, (EC_T_DWORD)o.wIdentificationVal);
        EXPECT_TRUE((EC_T_DWORD)o.bIdentValidationError);
        EXPECT_EQ(0x66u, (EC_T_DWORD)o.dwCmdVData);
    }
}

TEST(ScanMismatch, AMissingSlaveIsReportedAbsentAndPresentAgainOnceReplugged)
{
    // Both settings must give the same reports here, because the slave was present once before it
    // went missing. The flag makes a difference only for a slave absent from the first scan, as
    // the next test shows.
    for (bool bAllMustReach : {true, false}) {
        SCOPED_TRACE(bAllMustReach);
        std::unique_ptr<ScanRig> pRig = MirrorRig([](SimEniNetwork&) {});
        ScanRig&                 r    = *pRig;
        CheckIdentity(r, eCheckEEPROMEntry_EQUAL);
        r.pMaster->m_FeatureField.bAllSlavesMustReachState = bAllMustReach ? EC_TRUE : EC_FALSE;
        CEcSlave* pLast = CfgSlave(r, 1008);

        /* the configured slaves' first appearance is not news */
        ASSERT_EQ(EC_E_NOERROR, Scan(r));
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));

        // The last slave of the line is switched off, so the seven before it stay reachable and
        // the only difference is one absent slave.
        r.pSegment->SetPower(Pel, false);
        // The second scan finds the same bus. It shows that the mismatch is reported again while
        // the absence, being a change of state, is not.
        for (size_t nScan = 1; nScan <= 2; nScan++) {
            EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, Scan(r));
            EXPECT_EQ(7u, r.pMaster->m_pBusTopology->m_dwBusSlaves);
            EXPECT_EQ(eABSENT, pLast->m_ePresenceOnBus);
            /* the mismatch once per scan, the absence once */
            ASSERT_EQ(nScan, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
            ExpectPayload(r, Mismatch(r.oSink.Last(EC_NOTIFY_SB_MISMATCH)), 1, 1007, 1, 1008);
            ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));
            const NotificationRecord* pRec = r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE);
            EXPECT_STREQ("EC_NOTIFY_SLAVE_PRESENCE", EcNotifyText(pRec->dwCode));
            // The payload starts with the configured address as a word, followed by a byte that is
            // 0 for absent and 1 for present.
            EXPECT_EQ(1008, EcGetWord(pRec->aPayload.data()));
            EXPECT_EQ(0, pRec->aPayload[2]);
        }

        r.pSegment->SetPower(Pel, true);
        EXPECT_EQ(EC_E_NOERROR, Scan(r));
        EXPECT_EQ(ePRESENT, pLast->m_ePresenceOnBus);
        EXPECT_EQ(BusSlave(r, Pel), pLast->m_pBusSlave);
        // Still the two from the scans without the slave: the scan after replugging adds a
        // presence notification but no mismatch.
        EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_SB_MISMATCH));
        ASSERT_EQ(2u, r.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));
        EXPECT_EQ(1008, EcGetWord(r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE)->aPayload.data()));
        EXPECT_EQ(1, r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE)->aPayload[2]);
    }
}

TEST(ScanMismatch, AMandatorySlaveMissingFromTheFirstScanIsReportedAbsentUnlessAllMustReachTheState)
{
    for (bool bAllMustReach : {true, false}) {
        SCOPED_TRACE(bAllMustReach);
        // Removed before the first scan, so unlike in the test above the slave was never seen
        // present.
        std::unique_ptr<ScanRig> pRig = MirrorRig([](SimEniNetwork& n) { n.Remove(Ek1110); });
        ScanRig&                 r    = *pRig;
        CheckIdentity(r, eCheckEEPROMEntry_EQUAL);
        r.pMaster->m_FeatureField.bAllSlavesMustReachState = bAllMustReach ? EC_TRUE : EC_FALSE;
        EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, Scan(r));
        EXPECT_EQ(eABSENT, CfgSlave(r, 1007)->m_ePresenceOnBus);
        // The absence is recorded on the configured slave under both settings; only the
        // notification depends on the flag. The assertion also guards the record read below.
        ASSERT_EQ(bAllMustReach ? 0u : 1u, r.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));
        if (!bAllMustReach) {
            EXPECT_EQ(1007, EcGetWord(r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE)->aPayload.data()));
            EXPECT_EQ(0, r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE)->aPayload[2]);
        }
    }
}
