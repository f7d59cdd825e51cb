/*
 * Slaves built from real SII images behind the embedded ENI's bus, configured
 * from the bus: digital terminals whose controller runs in device emulation
 * and a measuring amplifier whose image declares CoE.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "EcApi.h"
#include "EcError.h"
#include "InstanceCall.h"
#include "InterfaceOnBusRig.h"
#include "SimSlaveCatalog.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 15000;
const uint32_t   C_dwEl2828         = 0x0B0C3052;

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

/* the output bit offsets the generated configuration gives the slaves of a product */
std::vector<EC_T_DWORD> OutputOffsets(InterfaceOnBusRig& oRig, uint32_t dwProduct)
{
    std::vector<EC_T_DWORD> aOffs;
    CEcConfigData&          oCfg = *oRig.pIf->m_poEcConfigData;
    for (EC_T_DWORD i = 0; i < oCfg.m_dwNumCfgDataSlaves; i++) {
        const EC_T_ENI_SLAVE* pSlave = oCfg.GetEniSlave(i);
        if ((pSlave->dwProductCode == dwProduct) && (pSlave->wPDOutEntries > 0)) {
            aOffs.push_back(pSlave->adwPDOutOffset[0]);
        }
    }
    return aOffs;
}

} // namespace

/* EL2828 terminals (their controller in device emulation: AL status follows AL control, no application behind
 * the PDI) reach OP from a generated configuration and hold it well past their outputs' watchdog time, while the
 * outputs the master writes count on in their sync manager; before, the watchdog dropped them to SAFEOP without
 * the error flag 100 ms after the OP request */
TEST(GenerateFromImages, DeviceEmulationTerminalsHoldOpWithTheirOutputsCounting)
{
    InterfaceOnBusRig oRig(0, true, nullptr, Behind({"el2828.bin", "el2828.bin"}));
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    const size_t nFirst = oRig.pSegment->SlaveCount() - 2;
    oRig.StartJobTask();
    ASSERT_EQ(Generate(oRig), EC_E_NOERROR);
    ASSERT_EQ(Request(oRig, eEcatState_OP), EC_E_NOERROR);
    oRig.StopJobTask();
    const std::vector<EC_T_DWORD> aOffs = OutputOffsets(oRig, C_dwEl2828);
    ASSERT_EQ(aOffs.size(), 2u);
    EC_T_BYTE* pbyOut = ztGetProcessImageOutputPtr(0);
    ASSERT_NE(pbyOut, nullptr);
    std::atomic<unsigned> nCount{0};
    oRig.fnAfterCycle = [&](CQuorInterface&) {
        const unsigned nValue = ++nCount;
        for (EC_T_DWORD dwOffs : aOffs) {
            for (unsigned b = 0; b < 8; b++) {
                EC_T_BYTE& byOut = pbyOut[(dwOffs + b) / 8];
                const EC_T_BYTE byMask = (EC_T_BYTE)(1u << ((dwOffs + b) % 8));
                byOut = (EC_T_BYTE)(((nValue >> b) & 1) ? (byOut | byMask) : (byOut & ~byMask));
            }
        }
    };
    for (int nRound = 0; nRound < 4; nRound++) {
        oRig.StartJobTask();
        oRig.LetTimePass(150); /* each round longer than the terminals' 100 ms watchdog */
        oRig.StopJobTask();
        /* the outputs hold one of the last counts written, however many cycles the round took (a count of 256
         * cycles would bring the same byte back) */
        const unsigned nWritten = nCount;
        for (size_t n = 0; n < 2; n++) {
            SCOPED_TRACE(n);
            SimSlave& oSlave = oRig.pSegment->Slave(nFirst + n);
            EXPECT_EQ(oSlave.AlStatus(), 0x08);
            const uint8_t byOut = oSlave.ReadMemory(0x0F00, 1)[0];
            EXPECT_LT((uint8_t)(nWritten - byOut), 3u) << "the outputs stopped counting at " << (unsigned)byOut
                                                       << ", " << nWritten << " written";
        }
    }
    EXPECT_EQ(ztGetMasterState(0), eEcatState_OP);
    oRig.fnAfterCycle = nullptr;
}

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
