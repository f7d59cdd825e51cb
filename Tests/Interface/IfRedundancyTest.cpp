/*
 * Cable redundancy on the simulated segment of the embedded ENI closed to a
 * ring over the board's second PRU-ICSS port: an instance initialised with
 * redundancy link parameters sends every frame on both ports and merges the
 * two returning copies into one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "EcApi.h"
#include "EcMaster.h"
#include "EcRedDevice.h"
#include "InterfaceOnBusRig.h"
#include "MasterENI.h"
#include "SimSegment.h"

namespace
{

const EC_T_DWORD C_dwTimeoutMs      = 5000;

struct RedClient {
    struct Change {
        EC_T_DWORD dwCode;
        EC_T_WORD  wMain;
        EC_T_WORD  wRed;
    };
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        if ((dwCode != EC_NOTIFY_RED_LINEBRK) && (dwCode != EC_NOTIFY_RED_LINEFIXED)) {
            return 0;
        }
        RedClient*                    p = static_cast<RedClient*>(pParms->pCallerData);
        EC_T_ERROR_NOTIFICATION_DESC oDesc;
        memcpy(&oDesc, pParms->pbyInBuf, sizeof(oDesc));
        std::lock_guard<std::mutex> oGuard(p->oLock);
        p->aChanges.push_back({dwCode, oDesc.desc.RedChangeDesc.wNumOfSlavesMain, oDesc.desc.RedChangeDesc.wNumOfSlavesRed});
        return 0;
    }
    std::vector<Change> Changes()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return aChanges;
    }
    std::mutex          oLock;
    std::vector<Change> aChanges;
};

class IfRedundancyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRig.reset(new InterfaceOnBusRig(0, true, nullptr, true));
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_NE(m_pRig->pIf->m_oVelEcatDesc.poEcRedDevice, nullptr);
        ASSERT_EQ(Api([] {
                      return ztConfigureMaster(0, eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data,
                                               (EC_T_DWORD)MasterENI_xml_data_size);
                  }),
                  EC_E_NOERROR);
        ASSERT_EQ(Api([&] { return m_pRig->pIf->RegisterClient(&RedClient::Notify, &m_oClient, &m_oResults); }),
                  EC_E_NOERROR);
        m_pRig->StartJobTask();
    }
    void TearDown() override { m_pRig.reset(); }

    EC_T_DWORD Api(std::function<EC_T_DWORD()> fnCall) { return m_pRig->oApi.Run(std::move(fnCall)); }
    CZentrel& Master() { return *m_pRig->pIf->m_oVelEcatDesc.poMaster; }
    size_t Slaves() const { return m_pRig->pSegment->SlaveCount(); }

    RedClient                          m_oClient; /* outlives the instance */
    EC_T_REGISTERRESULTS               m_oResults{};
    std::unique_ptr<InterfaceOnBusRig> m_pRig;
};

} // namespace

TEST_F(IfRedundancyTest, BothPortsOfAnIntactRingCarryEveryFrameAndThePairsMergeIntoOne)
{
    /* the bus scan's frames: each leaves on both ports and its two copies come back as one */
    Api([] { return ecatScanBus(C_dwTimeoutMs); });
    m_pRig->StopJobTask();
    EXPECT_FALSE(Master().m_bRedLineBreak);
    EXPECT_EQ(Master().m_wRedNumSlavesOnMain, (EC_T_WORD)Slaves());
    EXPECT_EQ(Master().m_wRedNumSlavesOnRed, 0);
    ASSERT_GT(m_pRig->pRedTap->m_aSent.size(), 10u);
    /* numbered alike and marked apart; a frame kept off the redundancy line (the receive-time latch) carries 255 */
    std::set<uint8_t> oRedNums;
    for (const std::vector<uint8_t>& aRed : m_pRig->pRedTap->m_aSent) {
        EXPECT_EQ(aRed[6] & 0x08, 0x08);
        EXPECT_NE(aRed[7], 255);
        oRedNums.insert(aRed[7]);
    }
    size_t nMainOnly = 0;
    for (const std::vector<uint8_t>& aMain : m_pRig->pTap->m_aSent) {
        EXPECT_EQ(aMain[6] & 0x08, 0);
        EXPECT_TRUE((aMain[7] == 255) || (oRedNums.count(aMain[7]) != 0)) << (int)aMain[7];
        nMainOnly += (aMain[7] == 255) ? 1 : 0;
    }
    EXPECT_EQ(m_pRig->pTap->m_aSent.size(), m_pRig->pRedTap->m_aSent.size() + nMainOnly);
    /* the processed main copy came back on the redundancy port, the redundancy copy unprocessed on the main port */
    ASSERT_FALSE(m_pRig->pRedTap->m_aReceived.empty());
    EXPECT_EQ(m_pRig->pRedTap->m_aReceived.back()[6] & 0x0A, 0x02);
    EXPECT_EQ(m_pRig->pTap->m_aReceived.back()[6] & 0x0A, 0x08);
    const CEcRedDevice* pRed = m_pRig->pIf->m_oVelEcatDesc.poEcRedDevice;
    EXPECT_EQ(pRed->QueuedFrames(EC_TRUE), 0u);
    EXPECT_FALSE(pRed->IsMainFrameLoss());
    EXPECT_FALSE(pRed->IsRedFrameLoss());
    EXPECT_TRUE(m_oClient.Changes().empty());
    m_pRig->StartJobTask();
}
