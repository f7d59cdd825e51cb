/*
 * Vendor, product and slave-controller names: the generated vendor table
 * answers every row of the register copy it is made from, unknown and
 * top-bit ids, and the product and ESC-type tables at their edges.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "EcTestPaths.h"
#include "SlaveNameTables.h"

namespace {

T_eEtherCAT_Vendor Vendor(EC_T_DWORD dwId) { return (T_eEtherCAT_Vendor)dwId; }
T_eEtherCAT_ProductCode Product(EC_T_DWORD dwCode) { return (T_eEtherCAT_ProductCode)dwCode; }

TEST(SlaveNameTables, EveryRegisterRowFindsItsName)
{
    std::ifstream oTsv(EC_TEST_VENDOR_TSV);
    ASSERT_TRUE(oTsv.good());
    std::string oLine;
    unsigned nRows = 0;
    while (std::getline(oTsv, oLine)) {
        if (oLine.empty() || oLine[0] == '#') {
            continue;
        }
        const size_t nTab = oLine.find('\t');
        ASSERT_NE(std::string::npos, nTab) << oLine;
        const EC_T_DWORD dwId = (EC_T_DWORD)std::stoul(oLine.substr(0, nTab), nullptr, 16);
        EXPECT_EQ(oLine.substr(nTab + 1), SlaveVendorText(Vendor(dwId))) << oLine;
        nRows++;
    }
    EXPECT_GT(nRows, 3000u);
}

TEST(SlaveNameTables, VendorLookups)
{
    struct Case { EC_T_DWORD dwId; const char* szName; };
    const Case aCases[] = {
        {0x00000001, "EtherCAT Technology Group"},           /* first row */
        {0x00000002, "Beckhoff Automation GmbH & Co. KG"},   /* the register's text */
        {0xDEBE50F7, "Dewesoft d.o.o."},                      /* last row */
        {0x00000008, "Unknown"},                              /* between two rows */
        {0x00000000, "Unknown"},                              /* below the first */
        {0xDEBE50F8, "Unknown"},                              /* above the last, below the alias range */
        {0x0000564C, "Quarnel technologies GmbH"},            /* the master's own id */
        {ecvendor_tarvo, "Tarvo Instruments Co.,Ltd."},       /* the customer's id */
        {0xE0000002, "Beckhoff Automation GmbH & Co. KG"},   /* top bits: the id without them */
        {0xE000006A, "KOLLMORGEN Corporation"},
        {0xE0000008, "Unknown"},
        {0xFFFFFFFF, "Unknown"},
    };
    for (const Case& oCase : aCases) {
        EXPECT_STREQ(oCase.szName, SlaveVendorText(Vendor(oCase.dwId))) << std::hex << oCase.dwId;
    }
}

TEST(SlaveNameTables, ProductLookups)
{
    struct Case { EC_T_DWORD dwVendor; EC_T_DWORD dwCode; const char* szName; };
    const Case aCases[] = {
        {ecvendor_beckhoff, ecprodcode_beck_EK1100, "EK1100"},
        {ecvendor_beckhoff, 0x03EA3052, "EL1002"},   /* first row */
        {ecvendor_beckhoff, 0x26483052, "EL9800"},
        {ecvendor_beckhoff, 0x07763052, "Unknown"},  /* an EL number not listed */
        {ecvendor_beckhoff, 0x13893462, "FM5001"},
        {ecvendor_jumo, 0x17214990, "Basic I/O"},
        {ecvendor_esr_pollmeier, 0x67550000, "TrioDrive"},
        {ecvendor_danaher, 0, "ServoStar 300"},      /* code 0 is a product */
        {0x0000564C, 0x726F7571, "EtherCAT Master"},
        {0x0000564C, 0xE0000001, "EtherCAT TestSlave"},
        {ecvendor_tarvo, ecprodcode_tarvo_pel, "Unknown"}, /* a vendor without rows */
        {0xE0000002, ecprodcode_beck_EK1100, "EK1100"},    /* top bits: the vendor without them */
        {0xE00001B5, 0x2E3BF1, "Drive"},                   /* last row, under its own value */
        {0xE00001B5, 0x34, "Unknown"},                     /* own rows: no second lookup */
        {ecvendor_robox, 0x34, "CoE Drive Gateway"},
        {0xE0000008, 0x1, "Unknown"},
    };
    for (const Case& oCase : aCases) {
        EXPECT_STREQ(oCase.szName, SlaveProdCodeText(Vendor(oCase.dwVendor), Product(oCase.dwCode)))
            << std::hex << oCase.dwVendor << "/" << oCase.dwCode;
    }
}

TEST(SlaveNameTables, EscTypeLookups)
{
    struct Case { EC_T_BYTE byType; const char* szName; };
    const Case aCases[] = {
        {0x01, "Beckhoff ELs (Old)"}, {0x11, "Beckhoff ET1100"}, {0x90, "Texas Instruments"},
        {0xD0, "Trinamic"},           {0x03, "Unknown Slave Controller"},
        {0x00, "Unknown Slave Controller"}, {0xFF, "Unknown Slave Controller"},
    };
    for (const Case& oCase : aCases) {
        EXPECT_STREQ(oCase.szName, ESCTypeText(oCase.byType)) << (int)oCase.byType;
    }
}

} // namespace
