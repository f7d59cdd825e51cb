/*
 * Slaves built from real SII images behind the embedded ENI's bus, configured
 * from the bus: digital terminals whose controller runs in device emulation
 * and a measuring amplifier whose image declares CoE.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EcError.h"
#include "InstanceCall.h"
#include "InterfaceOnBusRig.h"
#include "SimSlaveCatalog.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 15000;

/* the slave of one image of the repository's SII folder */
SimSlaveConfig FromImage(const std::string& oFile)
{
    std::vector<SimSiiFile> aImages;
    std::string             oError;
    EXPECT_TRUE(SimSlaveCatalog::LoadFolder(SimSlaveCatalog::FixtureDir(), aImages, oError)) << oError;
    SimSlaveConfig oConfig;
    for (const SimSiiFile& oImage : aImages) {
        if (oImage.name == oFile) {
            SimSlaveCatalog::ByIdentity(aImages, oImage.image.VendorId(), oImage.image.ProductCode(), oImage.image.RevisionNo(),
                                        oConfig);
        }
    }
    EXPECT_EQ(oConfig.sii.Bytes().empty(), false) << oFile;
    return oConfig;
}

/* the embedded ENI's bus with the slaves of these images behind its last one */
std::function<void(SimEniNetwork&)> Behind(std::vector<std::string> aFiles)
{
    return [aFiles](SimEniNetwork& oNet) {
        for (const std::string& oFile : aFiles) {
            oNet.Insert(oNet.Count(), FromImage(oFile));
        }
    };
}

EC_T_DWORD Generate(InterfaceOnBusRig& oRig)
{
    return oRig.oApi.Run([] {
        return WithInstance(0, EC_TRUE, [](CQuorInterface* pIf) { return pIf->ConfigureMaster(eCnfType_GenOpENI, nullptr, 0); });
    });
}

EC_T_DWORD Request(InterfaceOnBusRig& oRig, EC_T_STATE eState)
{
    return oRig.oApi.Run([eState] {
        return WithInstance(0, EC_FALSE, [eState](CQuorInterface* pIf) { return pIf->SetMasterState(C_dwStateTimeoutMs, eState); });
    });
}

} // namespace

/* the measuring amplifier's image declares CoE: its slave serves the dictionary the image implies (identity, sync
 * manager types, PDO assignment), and a configuration generated from the bus takes it to OP */
TEST(GenerateFromImages, ASlaveWhoseImageDeclaresCoeServesItsDictionaryAndReachesOp)
{
    InterfaceOnBusRig oRig(0, true, nullptr, Behind({"clipx.bin"}));
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    oRig.StartJobTask();
    ASSERT_EQ(Generate(oRig), EC_E_NOERROR);
    ASSERT_EQ(Request(oRig, eEcatState_PREOP), EC_E_NOERROR);
    const EC_T_DWORD dwSlave = (EC_T_DWORD)oRig.pSegment->SlaveCount() - 1;
    struct
    {
        EC_T_WORD  wIndex;
        EC_T_BYTE  bySub;
        EC_T_DWORD dwLen;
        EC_T_DWORD dwValue;
    } aCases[] = {{0x1C00, 0, 1, 4},          /* four sync managers */
                  {0x1C00, 3, 1, 3},          /* the third for outputs */
                  {0x1C00, 4, 1, 4},          /* the fourth for inputs */
                  {0x1018, 1, 4, 0x0000011D}, /* vendor */
                  {0x1018, 2, 4, 0x00000F01}, /* product */
                  {0x1C12, 0, 1, 0},          /* the image lists no PDOs: none assigned */
                  {0x1C13, 0, 1, 0}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.wIndex << ":" << (int)c.bySub);
        EC_T_BYTE  abyValue[4] = {0};
        EC_T_DWORD dwRead      = 0;
        EXPECT_EQ(oRig.oApi.Run([&] {
            return WithInstance(0, EC_FALSE, [&](CQuorInterface* pIf) {
                return pIf->CoeSdoUpload(dwSlave, c.wIndex, c.bySub, abyValue, sizeof(abyValue), &dwRead, 3000, 0);
            });
        }),
                  EC_E_NOERROR);
        EXPECT_EQ(dwRead, c.dwLen);
        EXPECT_EQ((EC_T_DWORD)(abyValue[0] | (abyValue[1] << 8) | (abyValue[2] << 16) | ((EC_T_DWORD)abyValue[3] << 24)), c.dwValue);
    }
    EXPECT_EQ(Request(oRig, eEcatState_OP), EC_E_NOERROR);
    EXPECT_EQ(oRig.pSegment->Slave(dwSlave).AlStatus(), 0x08);
}
