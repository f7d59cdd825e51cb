/*
 * Slave information requests on the mirrored bus with the last configured
 * slave missing, or with an unexpected slave (an EK1122) behind the last one:
 * the combined, configured and bus-slave records and the port state of a
 * configured-and-present, a configured-absent and an unexpected slave, and
 * the scan's single values.
 */
#include "NetworkRig.h"

#include "EcBusSlave.h"
#include "EcError.h"
#include "EcSlave.h"
#include "SimEniNetwork.h"
#include "SimSlaveCatalog.h"

#include <functional>

namespace {

const size_t     C_nLast       = 7;    /* bus position of the last slave, taken away */
const EC_T_WORD  C_wPresent    = 1002; /* the first EL2004, slave id 1 */
const EC_T_WORD  C_wAbsent     = 1008; /* the customer's device, slave id 7 */
const EC_T_WORD  C_wEl4132     = 1006;
const EC_T_DWORD C_dwCfgSlaves = 8;
// An auto-increment address is zero minus the bus position in 16 bits: 0 is the first slave,
// 0xFFFF the second, and position 5 gives 0x10000 - 5 = 0xFFFB.
const EC_T_WORD  C_wEl4132AutoInc     = 0xFFFB; /* sixth on the bus */
const EC_T_WORD  C_wUnexpectedAutoInc = 0xFFF8; /* ninth on the bus */

// Packs a change of the network into rig options within one expression, so the fixture can build
// its rig in the member initialiser list.
MasterOnBusOptions Vary(std::function<void(SimEniNetwork&)> fnVary)
{
    MasterOnBusOptions o;
    o.fnVary = std::move(fnVary);
    return o;
}

/* one item into a buffer of dwRoom bytes followed by four guard bytes */
EC_T_DWORD InfoEx(NetworkRig& oRig, EC_T_eINFOENTRY eEntry, EC_T_WORD wAutoInc, std::vector<EC_T_BYTE>* pData,
                  EC_T_DWORD dwRoom, EC_T_SB_SLAVEINFO_RES_DESC* pRes)
{
    EC_T_SB_SLAVEINFO_REQ_DESC oReq = {eEntry, wAutoInc};
    // The guard bytes belong to the vector, so a write just past the room shows as a changed 0xAA
    // instead of damaging the heap. The pointer for the result descriptor is taken after this line
    // because assign may move the storage.
    pData->assign(dwRoom + 4, 0xAA);
    *pRes = {eie_unknown, dwRoom, pData->data()};
    return oRig.pMaster->SbGetSlaveInfoEx(&oReq, pRes);
}

// Each test gets a rig of its own with bus position 7 removed, so eight slaves are configured and
// seven answer. Tests may therefore change the master's fields without disturbing one another.
class SlaveInfo : public ::testing::Test
{
protected:
    SlaveInfo() : r(Vary([](SimEniNetwork& n) { n.Remove(C_nLast); })) {}

    EC_T_DWORD InfoEx(EC_T_eINFOENTRY eEntry, EC_T_WORD wAutoInc, std::vector<EC_T_BYTE>* pData, EC_T_DWORD dwRoom)
    {
        // The qualification is needed: inside the class the member of the same name hides the free
        // function.
        return ::InfoEx(r, eEntry, wAutoInc, pData, dwRoom, &oRes);
    }

    NetworkRig                 r;
    EC_T_SB_SLAVEINFO_RES_DESC oRes = {};
};

} // namespace

TEST_F(SlaveInfo, ConfiguredAndPresent)
{
    // The missing last slave makes the scan end in a mismatch, yet the records of the slaves that
    // were found must still be served.
    ASSERT_EQ(EC_E_BUSCONFIG_MISMATCH, r.dwScanResult);
    EC_T_GET_SLAVE_INFO oAll;
    // EC_TRUE makes the second argument a station address, EC_FALSE an auto-increment address. The
    // same slave is asked for both ways below.
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->GetAllSlaveInfo(EC_TRUE, C_wPresent, &oAll));
    EXPECT_EQ(1u, oAll.dwSlaveId);
    EXPECT_EQ(C_wPresent, oAll.wPhysAddress);
    EXPECT_EQ(C_wPresent, oAll.wCfgPhyAddress);
    EXPECT_EQ(2u, oAll.dwVendorId);
    EXPECT_EQ(131346514u, oAll.dwProductCode);
    EXPECT_STREQ("Term 2 (EL2004)", oAll.abyDeviceName);
    EXPECT_TRUE(oAll.bIsPresent);
    // The slave's own status stays without error while the second code repeats the result of the
    // whole scan.
    EXPECT_EQ(EC_E_NOERROR, oAll.dwScanBusStatus);
    EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, oAll.dwSBErrorCode);
    EXPECT_NE(0u, oAll.wPortState);
    /* the EK1100 before it, the second EL2004 behind it */
    EXPECT_EQ(0u, oAll.aPortSlaveIds[0]);
    EXPECT_EQ(2u, oAll.aPortSlaveIds[1]);
    // 0xFFFFFFFF marks a port without a neighbour. Zero could not serve for that, being the id of
    // the first slave.
    EXPECT_EQ(0xFFFFFFFFu, oAll.aPortSlaveIds[2]);

    EC_T_BUS_SLAVE_INFO oBus;
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->GetBusSlaveInfo(EC_TRUE, C_wPresent, &oBus));
    EXPECT_EQ(1u, oBus.dwSlaveId);
    EXPECT_EQ(0xFFFFu, oBus.wAutoIncAddress);
    EXPECT_EQ(oAll.wPortState, oBus.wPortState);
    EXPECT_EQ((std::vector<EC_T_DWORD>{0, 2, 0xFFFFFFFF, 0xFFFFFFFF}),
              std::vector<EC_T_DWORD>(oBus.adwPortSlaveIds, oBus.adwPortSlaveIds + 4));
    /* auto-increment address 0xFFFE is bus index 2 */
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->GetBusSlaveInfo(EC_FALSE, 0xFFFE, &oBus));
    // 0x10000 - 0xFFFE = 2, the third slave, and the station addresses count up from 1001, which
    // gives 1003.
    EXPECT_EQ(1003u, oBus.wStationAddress);
    EXPECT_EQ(0xFFFEu, oBus.wAutoIncAddress);
    /* the first slave's input port is the master's */
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->GetBusSlaveInfo(EC_FALSE, 0, &oBus));
    EXPECT_EQ(0u, oBus.dwSlaveId);
    EXPECT_EQ(0x10000u, oBus.adwPortSlaveIds[0]);

    EC_T_WORD wPortState = 0;
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->GetPortState(EC_FALSE, 0xFFFF, &wPortState));
    EXPECT_EQ(oAll.wPortState, wPortState);
    EC_T_CFG_SLAVE_INFO oCfg;
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->GetCfgSlaveInfo(EC_TRUE, C_wPresent, &oCfg));
    EXPECT_EQ(1u, oCfg.dwSlaveId);
    EXPECT_TRUE(oCfg.bIsPresent);
}

TEST_F(SlaveInfo, ConfiguredButAbsent)
{
    EC_T_GET_SLAVE_INFO oAll;
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->GetAllSlaveInfo(EC_TRUE, C_wAbsent, &oAll));
    EXPECT_EQ(7u, oAll.dwSlaveId);
    EXPECT_FALSE(oAll.bIsPresent);
    EXPECT_STREQ("Term 8 (Tarvo PEL)", oAll.abyDeviceName);
    EXPECT_EQ(0u, oAll.wPhysAddress);
    EXPECT_EQ(0u, oAll.wPortState);
    // In an absent slave's record zero means blank, not a link to slave id 0, so bIsPresent has to
    // be looked at before the port ids are used.
    EXPECT_EQ(0u, oAll.aPortSlaveIds[0]);
    EXPECT_EQ(0u, oAll.aPortSlaveIds[1]);
    /* the configuration's identity stands in */
    EXPECT_EQ(r.Slave(C_wAbsent)->m_pEniSlave->dwProductCode, oAll.dwProductCode);

    // Preset to a value other than the expected one, so the zero checked below must have been
    // written by the call.
    EC_T_WORD wPortState = 0xFFFF;
    EXPECT_EQ(EC_E_NOERROR, r.pMaster->GetPortState(EC_TRUE, C_wAbsent, &wPortState));
    EXPECT_EQ(0u, wPortState);
    EC_T_BUS_SLAVE_INFO oBus;
    // The bus record exists only for slaves the scan found, so this request fails where the port
    // state of the same slave is answered with zero.
    EXPECT_EQ(EC_E_NOTFOUND, r.pMaster->GetBusSlaveInfo(EC_TRUE, C_wAbsent, &oBus));
    EC_T_CFG_SLAVE_INFO oCfg;
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->GetCfgSlaveInfo(EC_TRUE, C_wAbsent, &oCfg));
    EXPECT_FALSE(oCfg.bIsPresent);
    // 4711 is neither configured nor on the bus. An unknown address is an error, unlike a
    // configured slave that is merely absent.
    EXPECT_EQ(EC_E_NOTFOUND, r.pMaster->GetAllSlaveInfo(EC_TRUE, 4711, &oAll));
    EXPECT_EQ(EC_E_NOTFOUND, r.pMaster->GetPortState(EC_TRUE, 4711, &wPortState));
    EXPECT_EQ(EC_E_NOTFOUND, r.pMaster->GetCfgSlaveInfo(EC_TRUE, 4711, &oCfg));
}

TEST(SlaveInfoUnexpected, BusRecordsWithoutConfiguration)
{
    // Inserting at Count() appends: behind the eight slaves at positions 0 to 7 the new one gets
    // position 8, hence 0x10000 - 8 = 0xFFF8.
    NetworkRig u(Vary([](SimEniNetwork& n) { n.Insert(n.Count(), SimSlaveCatalog::Ek1122()); }));
    EC_T_BUS_SLAVE_INFO oBus;
    ASSERT_EQ(EC_E_NOERROR, u.pMaster->GetBusSlaveInfo(EC_FALSE, C_wUnexpectedAutoInc, &oBus));
    // The id is the number of configured slaves plus the bus index, 8 + 8 = 16, which keeps it
    // clear of the configured ids 0 to 7.
    EXPECT_EQ(C_dwCfgSlaves + 8, oBus.dwSlaveId);
    EXPECT_EQ(C_wUnexpectedAutoInc, oBus.wAutoIncAddress);
    EXPECT_EQ(2u, oBus.dwVendorId);
    EXPECT_NE(0u, oBus.wStationAddress);

    EC_T_GET_SLAVE_INFO oAll;
    // The configuration holds no station address for this slave, so the one in its bus record is
    // used for the lookups from here on.
    ASSERT_EQ(EC_E_NOERROR, u.pMaster->GetAllSlaveInfo(EC_TRUE, oBus.wStationAddress, &oAll));
    // The combined record gives 0 where the bus record gave 16. As 0 is also the first configured
    // slave's id, the zero configured address and the empty name are what tell the two apart.
    EXPECT_EQ(0u, oAll.dwSlaveId);
    EXPECT_EQ(oBus.dwProductCode, oAll.dwProductCode);
    EXPECT_EQ(oBus.wStationAddress, oAll.wPhysAddress);
    EXPECT_EQ(0u, oAll.wCfgPhyAddress);
    EXPECT_STREQ("", oAll.abyDeviceName);
    EC_T_CFG_SLAVE_INFO oCfg;
    EXPECT_EQ(EC_E_NOTFOUND, u.pMaster->GetCfgSlaveInfo(EC_TRUE, oBus.wStationAddress, &oCfg));

    /* items only a configured slave knows */
    std::vector<EC_T_BYTE> aData;
    EC_T_SB_SLAVEINFO_RES_DESC oRes;
    // 80 bytes are enough for a device name, so the refusal comes from the missing configuration
    // and not from the size.
    EXPECT_EQ(EC_E_INVALIDSTATE, InfoEx(u, eie_device_name, C_wUnexpectedAutoInc, &aData, 80, &oRes));
    EC_T_SB_SLAVEINFO_EEP_REQ_DESC oReq = {sbsit_configuration, C_wUnexpectedAutoInc, eEEP_ProductCode};
    EC_T_SB_SLAVEINFO_EEP_RES_DESC oEep = {};
    EXPECT_EQ(EC_E_NOTFOUND, u.pMaster->SbGetSlaveInfoEep(&oReq, &oEep));
}

TEST_F(SlaveInfo, SingleItemsReportWhatTheyWrote)
{
    std::vector<EC_T_BYTE> aData;
    struct Case
    {
        EC_T_eINFOENTRY eEntry;
        EC_T_DWORD      dwRoom;
        EC_T_DWORD      dwResult;
        // Expected length after the call: the bytes written on success, the offered room unchanged
        // on a size error. A device name with room 100 reports 80, an address with room 1 still
        // reports 1.
        EC_T_DWORD      dwLength;
    } aCases[] = {
        {eie_phys_address, 2, EC_E_NOERROR, 2},
        {eie_phys_address, 1, EC_E_INVALIDSIZE, 1},
        {eie_dcsupport, 4, EC_E_NOERROR, 4},
        {eie_dcsupport, 3, EC_E_INVALIDSIZE, 3},
        {eie_esctype, 1, EC_E_NOERROR, 1},
        /* the configured slave's items: only what it wrote is reported, never more than the room */
        {eie_cfgphy_address, 2, EC_E_NOERROR, 2},
        {eie_ismailbox_slave, 4, EC_E_NOERROR, 4},
        {eie_device_name, 100, EC_E_NOERROR, 80},
        {eie_cfgphy_address, 1, EC_E_INVALIDSIZE, 1},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << "entry " << (int)c.eEntry << " room " << c.dwRoom);
        EXPECT_EQ(c.dwResult, InfoEx(c.eEntry, 0xFFFF, &aData, c.dwRoom));
        EXPECT_EQ(c.dwLength, oRes.dwInfoLength);
        /* nothing past the room is touched */
        EXPECT_EQ(0xAA, aData[c.dwRoom]);
    }
    ASSERT_EQ(EC_E_NOERROR, InfoEx(eie_phys_address, 0xFFFF, &aData, 2));
    // The address arrives low byte first: 0xEA | (0x03 << 8) = 1002.
    EXPECT_EQ(C_wPresent, aData[0] | (aData[1] << 8));
    EXPECT_EQ(eie_phys_address, oRes.eInfoEntry);
    // 0xFF00 would be position 256, far behind the seven slaves present.
    EXPECT_EQ(EC_E_NOTFOUND, InfoEx(eie_phys_address, 0xFF00, &aData, 2));

    EC_T_SB_SLAVEINFO_DESC oScan;
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->SbGetSlaveInfo(0xFFFF, &oScan));
    EXPECT_EQ(131346514u, oScan.dwProductCode);
    // Set by hand in place of a running scan. The same requests succeeded just before, so the
    // stored scan result alone must turn them away, and it is handed back as it is.
    r.pMaster->m_dwScanBusResult = EC_E_BUSY;
    EXPECT_EQ(EC_E_BUSY, r.pMaster->SbGetSlaveInfo(0xFFFF, &oScan));
    EXPECT_EQ(EC_E_BUSY, InfoEx(eie_phys_address, 0xFFFF, &aData, 2));
    EC_T_GET_SLAVE_INFO oAll;
    EXPECT_EQ(EC_E_BUSY, r.pMaster->GetAllSlaveInfo(EC_TRUE, C_wPresent, &oAll));
    r.pMaster->m_dwScanBusResult = EC_E_NOTREADY;
    EXPECT_EQ(EC_E_NOTREADY, r.pMaster->SbGetSlaveInfo(0xFFFF, &oScan));
}

TEST(SlaveInfoEeprom, ValuesFromTheScanOrTheConfiguration)
{
    /* the EL4132 on the bus with a serial number and an alias of its own */
    NetworkRig r(Vary([](SimEniNetwork& n) {
        n.SetSerial(5, 0x5E51A1);
        n.SetAlias(5, 0x0123);
    }));
    const EC_T_ENI_SLAVE* pEni = r.Slave(C_wEl4132)->m_pEniSlave;
    struct Case
    {
        EC_T_eSBSlaveInfoType eType;
        EC_T_eEEPENTRY        eEntry;
        EC_T_DWORD            dwValue;
    } aCases[] = {
        {sbsit_bustopology, eEEP_SerialNumber, 0x5E51A1},
        {sbsit_bustopology, eEEP_AliasAddress, 0x0123},
        {sbsit_bustopology, eEEP_ProductCode, pEni->dwProductCode},
        {sbsit_configuration, eEEP_SerialNumber, pEni->dwSerialNumber},
        {sbsit_configuration, eEEP_ProductCode, pEni->dwProductCode},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << "type " << (int)c.eType << " entry " << (int)c.eEntry);
        EC_T_SB_SLAVEINFO_EEP_REQ_DESC oReq = {c.eType, C_wEl4132AutoInc, c.eEntry};
        EC_T_SB_SLAVEINFO_EEP_RES_DESC oRes = {};
        ASSERT_EQ(EC_E_NOERROR, r.pMaster->SbGetSlaveInfoEep(&oReq, &oRes));
        EXPECT_EQ(c.dwValue, oRes.dwEEPROMValue);
        EXPECT_EQ(c.eEntry, oRes.eEEPROMEntry);
    }
    // A type that names neither source is refused as a parameter error, although slave and entry
    // are valid.
    EC_T_SB_SLAVEINFO_EEP_REQ_DESC oReq = {sbsit_unknown, C_wEl4132AutoInc, eEEP_ProductCode};
    EC_T_SB_SLAVEINFO_EEP_RES_DESC oRes = {};
    EXPECT_EQ(EC_E_INVALIDPARM, r.pMaster->SbGetSlaveInfoEep(&oReq, &oRes));
}
