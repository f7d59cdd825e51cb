/*
 * Blocking mailbox calls of every protocol while the link refuses every send,
 * through the exported API on a generated bus whose mailbox slaves speak CoE,
 * FoE, SoE, AoE and VoE, in lockstep with manual time: a call whose link
 * comes back within its time-out ends with its data; one whose link stays
 * away ends with its time-out, not before, counted on simulated time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "EcApi.h"
#include "EcError.h"
#include "EcMbxHeaders.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"

namespace {

/* every send of the link driver refused while its link stays up */
EC_T_DWORD RefuseSend(EC_T_PVOID, EC_T_LINK_FRAMEDESC*)
{
    return EC_E_SENDFAILED;
}

const EC_T_DWORD     C_dwTimeoutMs      = 3000;
const EC_T_DWORD     C_dwStateTimeoutMs = 15000;
/* what a waiter may take past its time-out: the job task's own ending of what it works on, and a cycle */
const uint64_t       C_qwLateMs         = 150;
const EC_T_WORD      C_wStation         = 1004;
const EC_T_DWORD     C_dwMbx            = 128;
const EC_T_AOE_NETID C_oNetId           = {{5, 0, 0, 0, 0, 3}};
const EC_T_WORD      C_wPort            = 851;
const EC_T_WORD      C_wIdn             = 0x8064;
const EC_T_DWORD     C_dwLen            = 300; /* several messages for FoE and SoE */

std::vector<EC_T_BYTE> Pattern(size_t n, EC_T_BYTE bySeed)
{
    std::vector<EC_T_BYTE> a(n);
    for (size_t i = 0; i < n; i++) {
        a[i] = (EC_T_BYTE)(i * 7 + bySeed);
    }
    return a;
}

class IfMailboxOutageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EniMailboxOptions o;
        o.nMbxSize = C_dwMbx;
        o.bFoe     = true;
        o.bVoe     = true;
        o.bSoe     = true;
        o.bAoe     = true;
        m_oDoc     = GenerateEni(5, false, o);
        m_pRig.reset(new InterfaceOnBusRig(0, true, &m_oDoc));
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
        EC_T_REGISTERRESULTS oReg;
        ASSERT_EQ(Api([&] { return ztRegisterClient(0, &IfMailboxOutageTest::Notify, this, &oReg); }), EC_E_NOERROR);
        m_dwClntId = oReg.dwClntId;
        /* on the job task, at the end of a cycle: the link driver refuses every send while the test asks it to,
         * until the cycle count reaches the mark */
        m_pRig->fnAfterCycle = [this](CQuorInterface& oIf) {
            EC_T_LINK_DRV_DESC* pDrv = oIf.m_oVelEcatDesc.poEcDevice->GetLinkDrvDesc();
            if (m_bRefuse && (m_pRig->dwCycles >= m_dwRefuseUntil)) {
                m_bRefuse = false;
            }
            if (m_bRefuse && !m_bRefusing) {
                m_oDrv                         = *pDrv;
                pDrv->pfEcLinkSendFrame        = RefuseSend;
                pDrv->pfEcLinkSendAndFreeFrame = RefuseSend;
                m_bRefusing                    = true;
            } else if (!m_bRefuse && m_bRefusing) {
                *pDrv       = m_oDrv;
                m_bRefusing = false;
            }
        };
        m_pRig->StartJobTask();
        ASSERT_EQ(Api([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_PREOP); }), EC_E_NOERROR);
        m_dwSlave = ztGetSlaveId(0, C_wStation);
        ASSERT_NE(m_dwSlave, 0xFFFFFFFFu);
    }
    void TearDown() override
    {
        if (m_pRig->pIf != nullptr) {
            Api([this] { return ztUnregisterClient(0, m_dwClntId); });
        }
        m_pRig.reset();
    }

    static EC_T_DWORD Notify(EC_T_DWORD, EC_T_NOTIFYPARMS*) { return EC_E_NOERROR; }
    EC_T_DWORD Api(std::function<EC_T_DWORD()> fnCall) { return m_pRig->oApi.Run(std::move(fnCall)); }
    /* the call on the API task, the link refusing every send from its start for dwRefuseMs */
    EC_T_DWORD WithLinkRefusing(EC_T_DWORD dwRefuseMs, const std::function<EC_T_DWORD()>& fnCall)
    {
        m_dwRefuseUntil = 0xFFFFFFFFu;
        m_bRefuse       = true;
        HostWaitUntil([this] { return m_bRefusing.load(); }, "the link refusing");
        return Api([&] {
            m_dwRefuseUntil = m_pRig->dwCycles + dwRefuseMs;
            return fnCall();
        });
    }
    /* the link takes every send again, and the master is back at its mailboxes */
    void LinkBack()
    {
        m_bRefuse = false;
        HostWaitUntil([this] { return !m_bRefusing.load(); }, "the link taking sends");
        ASSERT_EQ(Api([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_PREOP); }), EC_E_NOERROR);
    }

    std::string                        m_oDoc;
    std::unique_ptr<InterfaceOnBusRig> m_pRig;
    EC_T_DWORD                         m_dwClntId = 0;
    EC_T_DWORD                         m_dwSlave  = 0;
    std::atomic<bool>                  m_bRefuse{false};
    std::atomic<EC_T_DWORD>            m_dwRefuseUntil{0};
    std::atomic<bool>                  m_bRefusing{false}; /* the job task's: the driver refuses */
    EC_T_LINK_DRV_DESC                 m_oDrv = {};         /* the job task's: the driver as it was */
};

} // namespace

TEST_F(IfMailboxOutageTest, EveryProtocolRunsToItsTimeOutWhileTheLinkRefusesAndEndsWithItsDataWhenItComesBack)
{
    const EC_T_DWORD dwSlave = m_dwSlave;
    /* each call writes or reads; a read checks what the row before it wrote */
    struct Row
    {
        const char*                                       szName;
        std::function<EC_T_DWORD(EC_T_DWORD dwTimeout)> fnCall;
    };
    const std::vector<EC_T_BYTE> aFile = Pattern(C_dwLen, 1), aIdn = Pattern(C_dwLen, 2), aAds = Pattern(16, 3);
    const std::vector<EC_T_BYTE> aVoe  = Pattern(40, 4);
    std::vector<EC_T_BYTE>       aRead(C_dwLen);
    EC_T_DWORD                   dwRead = 0, dwAoeErr = 0, dwAoeCmd = 0;
    EC_T_BYTE                    byFlags = 0x40;
    std::vector<EC_T_WORD>       awEep(4);
    const std::vector<Row> aRows = {
        {"ztCoeSdoUpload", [&](EC_T_DWORD t) {
             dwRead = 0;
             const EC_T_DWORD dwRes = ztCoeSdoUpload(0, dwSlave, 0x1018, 1, aRead.data(), 4, &dwRead, t, 0);
             return ((dwRes == EC_E_NOERROR) && (dwRead != 4)) ? EC_E_ERROR : dwRes;
         }},
        {"ztFoeFileDownload", [&](EC_T_DWORD t) {
             return ztFoeFileDownload(0, dwSlave, "fw.bin", 6, (EC_T_BYTE*)aFile.data(), C_dwLen, 0, t);
         }},
        {"ztFoeFileUpload", [&](EC_T_DWORD t) {
             std::fill(aRead.begin(), aRead.end(), 0);
             const EC_T_DWORD dwRes = ztFoeFileUpload(0, dwSlave, "fw.bin", 6, aRead.data(), C_dwLen, &dwRead, 0, t);
             return ((dwRes == EC_E_NOERROR) && (aRead != aFile)) ? EC_E_ERROR : dwRes;
         }},
        {"ztSoeWrite", [&](EC_T_DWORD t) {
             return ztSoeWrite(0, dwSlave, 0, &byFlags, C_wIdn, (EC_T_BYTE*)aIdn.data(), C_dwLen, t);
         }},
        {"ztSoeRead", [&](EC_T_DWORD t) {
             std::fill(aRead.begin(), aRead.end(), 0);
             const EC_T_DWORD dwRes = ztSoeRead(0, dwSlave, 0, &byFlags, C_wIdn, aRead.data(), C_dwLen, &dwRead, t);
             return ((dwRes == EC_E_NOERROR) && (aRead != aIdn)) ? EC_E_ERROR : dwRes;
         }},
        {"ztAoeWrite", [&](EC_T_DWORD t) {
             return ztAoeWrite(0, dwSlave, &C_oNetId, C_wPort, 0x4020, 0, (EC_T_DWORD)aAds.size(),
                               (EC_T_BYTE*)aAds.data(), &dwAoeErr, &dwAoeCmd, t);
         }},
        {"ztAoeRead", [&](EC_T_DWORD t) {
             std::vector<EC_T_BYTE> a(aAds.size(), 0);
             const EC_T_DWORD       dwRes = ztAoeRead(0, dwSlave, &C_oNetId, C_wPort, 0x4020, 0, (EC_T_DWORD)a.size(),
                                                      a.data(), &dwRead, &dwAoeErr, &dwAoeCmd, t);
             return ((dwRes == EC_E_NOERROR) && (a != aAds)) ? EC_E_ERROR : dwRes;
         }},
        {"ztVoeWrite", [&](EC_T_DWORD t) {
             return ztVoeWrite(0, dwSlave, (EC_T_BYTE*)aVoe.data(), (EC_T_DWORD)aVoe.size(), t);
         }},
        {"ztVoeRead", [&](EC_T_DWORD t) {
             /* the slave's echo of the write */
             std::vector<EC_T_BYTE> a(C_dwMbx, 0);
             const EC_T_DWORD       dwRes = ztVoeRead(0, dwSlave, a.data(), (EC_T_DWORD)a.size(), &dwRead, t);
             a.resize(dwRead);
             return ((dwRes == EC_E_NOERROR) && (a != aVoe)) ? EC_E_ERROR : dwRes;
         }},
        {"ztClntSendRawMbx", [&](EC_T_DWORD t) {
             /* a CoE upload of the device type as a raw mailbox to the station */
             std::vector<EC_T_BYTE> aRaw = {10,   0,    (EC_T_BYTE)C_wStation, (EC_T_BYTE)(C_wStation >> 8), 0,
                                            ETHERCAT_MBOX_TYPE_CANOPEN,        0x00, 0x20, 0x40, 0x00, 0x10, 0x00,
                                            0,    0,    0,    0};
             return ztClntSendRawMbx(0, m_dwClntId, aRaw.data(), (EC_T_DWORD)aRaw.size(), t);
         }},
        {"ztReadSlaveEEPRom", [&](EC_T_DWORD t) {
             return ztReadSlaveEEPRom(0, EC_TRUE, C_wStation, 0, awEep.data(), (EC_T_DWORD)awEep.size(), &dwRead, t);
         }},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szName);
        /* the link back after 2.5 s: the call goes on and ends with its data */
        EXPECT_EQ(EC_E_NOERROR, WithLinkRefusing(2500, [&] { return row.fnCall(C_dwTimeoutMs); }));
        EXPECT_LE(m_pRig->oApi.LastCallUs() / 1000, C_dwTimeoutMs);
        LinkBack();
        /* the link away for a minute: the call ends with its time-out, not earlier */
        EXPECT_EQ(EC_E_TIMEOUT, WithLinkRefusing(60000, [&] { return row.fnCall(C_dwTimeoutMs); }));
        const uint64_t qwTookMs = m_pRig->oApi.LastCallUs() / 1000;
        EXPECT_GE(qwTookMs, C_dwTimeoutMs);
        EXPECT_LE(qwTookMs, C_dwTimeoutMs + C_qwLateMs);
        LinkBack();
    }
}
