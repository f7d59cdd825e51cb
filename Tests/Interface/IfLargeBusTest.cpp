/*
 * Flows that must end within their time-outs on a large bus as configurators
 * write them (a coupler, digital and analog terminals, CoE init commands),
 * with random frame loss in both directions: state requests after a link
 * drop and a blocking SDO upload from a terminal that never answers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EcDevice.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 30000;
const EC_T_DWORD C_dwLossPpm        = 20000; /* 2 % of the frames, each way */

class IfLargeBusTest : public ::testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override
    {
        /* a hundred slaves under a sanitizer on a busy machine take longer than the default real-time guard */
        HostWatchdogSetLimitMs(120000);
        m_oEni = GenerateEni(GetParam());
        m_pRig.reset(new InterfaceOnBusRig(0, false, &m_oEni));
        m_pRig->oParms.dwMaxBusSlaves = GetParam() + 16;
        ASSERT_EQ(m_pRig->CreateInstance(), EC_E_NOERROR);
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
        CEcDevice* poDevice = m_pRig->pIf->m_oVelEcatDesc.poEcDevice;
        poDevice->RxFrameLoss()->SetFrameLossSimulation(0, C_dwLossPpm, 0, 0);
        poDevice->TxFrameLoss()->SetFrameLossSimulation(0, C_dwLossPpm, 0, 0);
        m_pRig->StartJobTask();
    }
    void TearDown() override { m_pRig.reset(); }

    CQuorInterface& If() { return *m_pRig->pIf; }
    /* the call's result, and the manual time it took on the calling task in *pqwMs */
    EC_T_DWORD Timed(std::function<EC_T_DWORD()> fnCall, uint64_t* pqwMs)
    {
        return m_pRig->oApi.Run([&] {
            const uint64_t   qwStart = HostTimeNowUs();
            const EC_T_DWORD dwRes   = fnCall();
            *pqwMs                   = (HostTimeNowUs() - qwStart) / 1000;
            return dwRes;
        });
    }
    EC_T_DWORD RequestState(EC_T_STATE eState)
    {
        uint64_t         qwMs  = 0;
        const EC_T_DWORD dwRes = Timed([&] { return If().SetMasterState(C_dwStateTimeoutMs, eState); }, &qwMs);
        EXPECT_LE(qwMs, (uint64_t)C_dwStateTimeoutMs + 1) << "state " << (int)eState;
        return dwRes;
    }

    std::string                        m_oEni;
    std::unique_ptr<InterfaceOnBusRig> m_pRig;
};

} // namespace

TEST_P(IfLargeBusTest, StateRequestsAfterALinkDropEndInTime)
{
    EXPECT_EQ(RequestState(eEcatState_OP), EC_E_NOERROR);
    m_pRig->pTap->m_bLinkUp = false;
    InterfaceOnBusRig::LetTimePass(2000);
    m_pRig->pTap->m_bLinkUp = true;
    InterfaceOnBusRig::LetTimePass(100);
    EXPECT_EQ(RequestState(eEcatState_INIT), EC_E_NOERROR);
    EXPECT_EQ(RequestState(eEcatState_OP), EC_E_NOERROR);
}

TEST_P(IfLargeBusTest, ABlockingUploadFromATerminalThatNeverAnswersEndsWithItsTimeOut)
{
    EXPECT_EQ(RequestState(eEcatState_PREOP), EC_E_NOERROR);
    /* the last slave with a mailbox */
    CZentrel&  oMaster = *If().m_oVelEcatDesc.poMaster;
    EC_T_DWORD dwSlave = oMaster.m_nCfgSlaveCount;
    while ((dwSlave > 0) && !oMaster.m_ppEcSlave[dwSlave - 1]->HasMailBox()) {
        dwSlave--;
    }
    ASSERT_GT(dwSlave, 0u);
    dwSlave--;
    m_pRig->pSegment->Slave(dwSlave).SetMailboxAnswer(SimSlaveConfig::kMbxNeverAnswers);
    EC_T_BYTE  abyValue[4] = {0};
    EC_T_DWORD dwRead      = 0;
    uint64_t   qwMs        = 0;
    EXPECT_EQ(Timed([&] { return If().CoeSdoUpload(dwSlave, 0x1018, 1, abyValue, 4, &dwRead, 3000, 0); }, &qwMs),
              EC_E_TIMEOUT);
    EXPECT_LE(qwMs, 3001u);
}

/* 500 slaves take longer than the host's real-time watchdog allows one API call through this rig */
INSTANTIATE_TEST_SUITE_P(Slaves, IfLargeBusTest, ::testing::Values(100u));

/* A bus with more slaves than the master was created for: the scan ends with maximum exceeded and the slaves
 * behind the last bus-slave element stay absent, so a request up to OP, which needs every slave, fails with the
 * scan's code instead of reporting OP */
TEST(IfLargeBus, AStateRequestUpOnABusLargerThanTheMasterFailsWithMaximumExceeded)
{
    const unsigned    nSlaves = 20;
    const std::string oEni    = GenerateEni(nSlaves);
    InterfaceOnBusRig oRig(0, false, &oEni);
    oRig.oParms.dwMaxBusSlaves = nSlaves - 4;
    oRig.dwInitResult          = oRig.oApi.Run([&] { return CZentrelInterfaceProvider::InitMaster(0, &oRig.oParms); });
    ASSERT_EQ(EC_E_NOERROR, oRig.dwInitResult);
    CZentrelInterfaceProvider::GetMasterInterfaceNoLock(0, &oRig.pIf);
    ASSERT_EQ(EC_E_NOERROR, oRig.Configure());
    oRig.StartJobTask();
    CQuorInterface& oIf = *oRig.pIf;
    EXPECT_EQ(EC_E_MAX_BUS_SLAVES_EXCEEDED,
              oRig.oApi.Run([&] { return oIf.SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }));
    oRig.StopJobTask();
    EXPECT_NE(eEcatState_OP, oIf.GetMasterState());
    for (unsigned i = 0; i < nSlaves; i++) {
        EXPECT_NE(eEcatState_OP, oRig.pSegment->Slave(i).AlStatus() & 0x0F) << "slave " << i;
    }
}
