/*
 * Blocking mailbox calls whose answer the job task would bring, on a bus
 * whose mailbox slaves speak CoE, FoE, SoE, AoE and VoE: while the job task
 * does not run each returns with its time-out, counted on simulated time,
 * and what the master does for it later never reaches the caller's memory;
 * a call given up in the middle of a transfer leaves the rest of it to the
 * job task; a destruction of the instance ends the calls in flight and
 * returns. While the link refuses every send, a call of every protocol runs
 * to its time-out and ends with its data when the link comes back in time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "EcApi.h"
#include "EcError.h"
#include "EcMbxHeaders.h"
#include "EcMbSlave.h"
#include "EcOs.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "SimCoeDictionaryBuilder.h"
#include "SimFoeServer.h"
#include "SimObjectDictionary.h"
#include "SimSegment.h"
#include "SimSoeServer.h"

namespace {

const EC_T_DWORD     C_dwTimeoutMs      = 1000;
const EC_T_DWORD     C_dwStateTimeoutMs = 15000;
/* time enough past a caller's time-out for the job task to end what it works on */
const uint64_t       C_qwLateMs         = 150;
const EC_T_WORD      C_wStation         = 1004;
const EC_T_DWORD     C_dwMbx            = 128;
const EC_T_DWORD     C_dwFoePacket      = C_dwMbx - 12;
const EC_T_AOE_NETID C_oNetId           = {{5, 0, 0, 0, 0, 3}};
const EC_T_WORD      C_wPort            = 851;
const EC_T_WORD      C_wIdn             = 0x8064;
const EC_T_BYTE      C_byPattern        = 0xA5;
const EC_T_DWORD     C_dwBufLen         = 64;
/* a length far beyond any buffer of the tests, and the writable 32-bit value of the CoE slave */
const EC_T_DWORD     C_dwFar            = 0x100000;
const EC_T_WORD      C_wValueObject     = 0x2100;

/* a blocking call into (or from) the caller's buffer, with its time-out */
struct BlockingCall {
    const char*                                                 szName;
    std::function<EC_T_DWORD(EC_T_BYTE* pbyBuf, EC_T_DWORD dwTimeout)> fnCall;
};

/* the caller's memory of the calls: a buffer each, filled with the pattern, the SoE element flags, and the
 * outputs a call sets as it returns */
struct CallerMemory {
    std::vector<std::vector<EC_T_BYTE>> aBufs;
    EC_T_BYTE                           byFlags    = 0x40;
    EC_T_DWORD                          dwOut      = 0;
    EC_T_DWORD                          dwAoeError = 0;
    EC_T_DWORD                          dwAoeCmd   = 0;

    explicit CallerMemory(size_t nCalls) : aBufs(nCalls, std::vector<EC_T_BYTE>(C_dwBufLen, C_byPattern)) {}
    bool Untouched() const
    {
        for (const std::vector<EC_T_BYTE>& a : aBufs) {
            if (a != std::vector<EC_T_BYTE>(C_dwBufLen, C_byPattern)) {
                return false;
            }
        }
        return byFlags == 0x40;
    }
    std::vector<EC_T_DWORD> Outputs() const { return {dwOut, dwAoeError, dwAoeCmd}; }
};

/* every blocking mailbox call of the API on the slave, into m's memory; pTfer: the CoE information services'
 * transfer, around a buffer of m's */
std::vector<BlockingCall> MailboxCalls(EC_T_DWORD dwSlave, CallerMemory& m, EC_T_MBXTFER* pTfer)
{
    return {
        {"ztCoeSdoUpload", [=, &m](EC_T_BYTE* pby, EC_T_DWORD t) {
             return ztCoeSdoUpload(0, dwSlave, 0x1018, 1, pby, C_dwBufLen, &m.dwOut, t, 0);
         }},
        {"ztCoeSdoDownload", [=](EC_T_BYTE* pby, EC_T_DWORD t) {
             return ztCoeSdoDownload(0, dwSlave, 0x2000, 1, pby, 4, t, 0);
         }},
        {"ztCoeGetODList", [=](EC_T_BYTE*, EC_T_DWORD t) { return ztCoeGetODList(0, pTfer, dwSlave, eODListType_ALL, t); }},
        {"ztCoeGetEntryDesc", [=](EC_T_BYTE*, EC_T_DWORD t) {
             return ztCoeGetEntryDesc(0, pTfer, dwSlave, 0x1018, 1, 0x7F, t);
         }},
        {"ztFoeFileUpload", [=, &m](EC_T_BYTE* pby, EC_T_DWORD t) {
             return ztFoeFileUpload(0, dwSlave, "fw.bin", 6, pby, C_dwBufLen, &m.dwOut, 0, t);
         }},
        {"ztFoeFileDownload", [=](EC_T_BYTE* pby, EC_T_DWORD t) {
             return ztFoeFileDownload(0, dwSlave, "fw.bin", 6, pby, C_dwBufLen, 0, t);
         }},
        {"ztSoeRead", [=, &m](EC_T_BYTE* pby, EC_T_DWORD t) {
             return ztSoeRead(0, dwSlave, 0, &m.byFlags, C_wIdn, pby, C_dwBufLen, &m.dwOut, t);
         }},
        {"ztSoeWrite", [=, &m](EC_T_BYTE* pby, EC_T_DWORD t) {
             return ztSoeWrite(0, dwSlave, 0, &m.byFlags, C_wIdn, pby, C_dwBufLen, t);
         }},
        {"ztSoeAbortProcCmd", [=, &m](EC_T_BYTE*, EC_T_DWORD t) {
             return ztSoeAbortProcCmd(0, dwSlave, 0, &m.byFlags, C_wIdn, t);
         }},
        {"ztAoeRead", [=, &m](EC_T_BYTE* pby, EC_T_DWORD t) {
             return ztAoeRead(0, dwSlave, &C_oNetId, C_wPort, 0x4020, 0, C_dwBufLen, pby, &m.dwOut, &m.dwAoeError,
                              &m.dwAoeCmd, t);
         }},
        {"ztAoeWrite", [=, &m](EC_T_BYTE* pby, EC_T_DWORD t) {
             return ztAoeWrite(0, dwSlave, &C_oNetId, C_wPort, 0x4020, 0, C_dwBufLen, pby, &m.dwAoeError, &m.dwAoeCmd,
                               t);
         }},
        {"ztAoeReadWrite", [=, &m](EC_T_BYTE* pby, EC_T_DWORD t) {
             return ztAoeReadWrite(0, dwSlave, &C_oNetId, C_wPort, 0x4020, 0, C_dwBufLen, 8, pby, &m.dwOut,
                                   &m.dwAoeError, &m.dwAoeCmd, t);
         }},
        {"ztAoeWriteControl", [=, &m](EC_T_BYTE* pby, EC_T_DWORD t) {
             return ztAoeWriteControl(0, dwSlave, &C_oNetId, C_wPort, 5, 0, 8, pby, &m.dwAoeError, &m.dwAoeCmd, t);
         }},
        {"ztVoeWrite", [=](EC_T_BYTE* pby, EC_T_DWORD t) { return ztVoeWrite(0, dwSlave, pby, C_dwBufLen, t); }},
        {"ztVoeRead", [=, &m](EC_T_BYTE* pby, EC_T_DWORD t) {
             return ztVoeRead(0, dwSlave, pby, C_dwBufLen, &m.dwOut, t);
         }},
        {"ztClntSendRawMbx", [](EC_T_BYTE* pby, EC_T_DWORD t) {
             /* a CoE message of 10 bytes to the station; the header is set back to the pattern once sent */
             const EC_T_BYTE abyHdr[6] = {10, 0, (EC_T_BYTE)(C_wStation & 0xFF), (EC_T_BYTE)(C_wStation >> 8), 0, 3};
             memcpy(pby, abyHdr, sizeof(abyHdr));
             const EC_T_DWORD dwRes = ztClntSendRawMbx(0, 0, pby, 16, t);
             memset(pby, C_byPattern, sizeof(abyHdr));
             return dwRes;
         }},
    };
}

class IfBlockingMailboxTest : public ::testing::Test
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
        m_pRig->StartJobTask();
        ASSERT_EQ(Api([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_PREOP); }), EC_E_NOERROR);
        for (size_t i = 0; i < m_pRig->pSegment->SlaveCount(); i++) {
            if (m_pRig->pSegment->Slave(i).StationAddress() == C_wStation) {
                m_pFoe = m_pRig->pSegment->Slave(i).FoeServer();
            }
        }
        ASSERT_NE(m_pFoe, nullptr);
        m_pSim = &m_pRig->pSegment->Slave(0);
        for (size_t i = 0; i < m_pRig->pSegment->SlaveCount(); i++) {
            if (m_pRig->pSegment->Slave(i).StationAddress() == C_wStation) {
                m_pSim = &m_pRig->pSegment->Slave(i);
            }
        }
        m_dwSlave = ztGetSlaveId(0, C_wStation);
        m_oInfoDesc = {C_dwBufLen, m_oMem.aBufs.back().data()};
        m_pInfoTfer = ztMbxTferCreate(0, &m_oInfoDesc);
        ASSERT_NE(m_pInfoTfer, nullptr);
        m_aCalls = MailboxCalls(m_dwSlave, m_oMem, m_pInfoTfer);
        ASSERT_LT(m_aCalls.size(), m_oMem.aBufs.size());
    }
    void TearDown() override
    {
        if (m_pRig->pIf != nullptr) {
            ztMbxTferDelete(0, m_pInfoTfer);
        } else {
            CQuorInterface::MbxTferDelete(m_pInfoTfer, nullptr);
        }
        m_pRig.reset();
    }

    EC_T_DWORD Api(std::function<EC_T_DWORD()> fnCall) { return m_pRig->oApi.Run(std::move(fnCall)); }
    /* the copies of calls given up on that the job task has not ended yet (read while it does not run) */
    bool AnyAbandoned() const { return m_pRig->pIf->m_pAbandonedTfers != nullptr; }

    std::string                        m_oDoc;
    std::unique_ptr<InterfaceOnBusRig> m_pRig;
    SimFoeServer*                      m_pFoe    = nullptr;
    SimSlave*                          m_pSim    = nullptr;
    EC_T_DWORD                         m_dwSlave = 0;
    /* the callers' memory, the CoE information services' transfer around its last buffer, and the calls */
    CallerMemory                       m_oMem{17};
    EC_T_MBXTFER_DESC                  m_oInfoDesc = {0, nullptr};
    EC_T_MBXTFER*                      m_pInfoTfer = nullptr;
    std::vector<BlockingCall>          m_aCalls;
};

} // namespace

TEST_F(IfBlockingMailboxTest, EachReturnsWithItsTimeoutWhileTheJobTaskIsStoppedAndLeavesTheCallersMemoryAlone)
{
    CallerMemory&                    m      = m_oMem;
    EC_T_MBXTFER*                    pTfer  = m_pInfoTfer;
    const std::vector<BlockingCall>& aCalls = m_aCalls;
    m_pRig->StopJobTask();
    for (size_t i = 0; i < aCalls.size(); i++) {
        EC_T_BYTE* pbyBuf = m.aBufs[i].data();
        EXPECT_EQ(Api([&] { return aCalls[i].fnCall(pbyBuf, C_dwTimeoutMs); }), EC_E_TIMEOUT) << aCalls[i].szName;
        /* measured on the API task itself: by its time-out, as the transfer's own would end it */
        const uint64_t qwTookMs = m_pRig->oApi.LastCallUs() / 1000;
        EXPECT_EQ(qwTookMs, C_dwTimeoutMs) << aCalls[i].szName;
    }
    EXPECT_TRUE(m.Untouched());
    EXPECT_TRUE(AnyAbandoned());
    const std::vector<EC_T_DWORD> aOutputs = m.Outputs();

    /* the job task ends what the callers left, without a word into their memory, and releases it */
    m_pRig->StartJobTask();
    InterfaceOnBusRig::LetTimePass(2 * C_dwTimeoutMs);
    m_pRig->StopJobTask();
    EXPECT_TRUE(m.Untouched());
    EXPECT_EQ(m.Outputs(), aOutputs);
    EXPECT_FALSE(AnyAbandoned());
    EXPECT_EQ(__atomic_load_n(&pTfer->eTferStatus, __ATOMIC_SEQ_CST), eMbxTferStatus_TferReqError);

    /* the master works on: the same calls get their answers */
    m_pRig->StartJobTask();
    std::vector<EC_T_BYTE> aVendor(C_dwBufLen, 0);
    EXPECT_EQ(Api([&] { return aCalls[0].fnCall(aVendor.data(), 5000); }), EC_E_NOERROR);
    EXPECT_EQ(m.dwOut, 4u);
    EXPECT_EQ(Api([&] { return ztCoeGetODList(0, pTfer, m_dwSlave, eODListType_ALL, 5000); }), EC_E_NOERROR);
    EXPECT_NE(pTfer->MbxData.CoE_ODList.wLen, 0);
    EXPECT_TRUE((EC_T_BYTE*)pTfer->MbxData.CoE_ODList.pwOdList == m_oInfoDesc.pbyMbxTferDescData + 2)
        << "the list lies in the application's buffer";
}

TEST_F(IfBlockingMailboxTest, AnUploadGivenUpMidwayLeavesTheRestToTheJobTask)
{
    std::vector<EC_T_BYTE> aFile(20 * C_dwFoePacket);
    for (size_t i = 0; i < aFile.size(); i++) {
        aFile[i] = (EC_T_BYTE)(i * 7 + 3);
    }
    m_pFoe->Files()["fw.bin"].aData = aFile;
    /* the job task stops, waiting in its cycle until the test lets it go on, once the upload is under way */
    EC_T_VOID*       pvGoOn = EcOsCreateEvent();
    std::atomic<int> nHeld{0};
    m_pRig->StopJobTask();
    const EC_T_DWORD dwSlave = m_dwSlave;
    m_pRig->fnAfterCycle     = [&, dwSlave](CQuorInterface& oIf) {
        const CEcMbSlave*   pSlave = (const CEcMbSlave*)oIf.m_oVelEcatDesc.poMaster->m_ppEcSlave[dwSlave];
        const PEcMailboxCmd pCmd   = pSlave->m_pFoEDesc->CurrPendFoeMbxCmdDesc.pCurrPendQueuedMbxCmd;
        if ((nHeld == 0) && (pCmd != nullptr) &&
            (pCmd->pvContext->MbxTfer.MbxData.FoE.dwTransferredBytes >= 2 * C_dwFoePacket)) {
            nHeld++;
            EcOsWaitForEvent(pvGoOn, EC_WAITINFINITE);
        }
    };
    m_pRig->StartJobTask();
    std::vector<EC_T_BYTE> aBuf(aFile.size(), 0);
    EC_T_DWORD             dwRead = 0;
    {
        /* only the test moves time here, so that the caller's time-out passes while the job task is held */
        HostTimeDriverScope oDriver;
        m_pRig->oApi.Post([&] {
            return ztFoeFileUpload(0, dwSlave, "fw.bin", 6, aBuf.data(), (EC_T_DWORD)aBuf.size(), &dwRead, 0,
                                   C_dwTimeoutMs);
        });
        for (int i = 0; (i < 500) && (nHeld == 0); i++) {
            HostTimeAdvanceMs(1);
        }
        ASSERT_EQ(nHeld, 1) << "the upload was under way";
        HostTimeAdvanceMs(C_dwTimeoutMs + C_qwLateMs);
    }
    EXPECT_EQ(m_pRig->oApi.Wait(), EC_E_TIMEOUT);

    /* the caller's buffer is its own again: what the job task receives from now on goes elsewhere */
    std::fill(aBuf.begin(), aBuf.end(), C_byPattern);
    dwRead = 0x4711;
    EcOsSetEvent(pvGoOn);
    InterfaceOnBusRig::LetTimePass(2 * C_dwTimeoutMs);
    m_pRig->StopJobTask();
    m_pRig->fnAfterCycle = nullptr;
    OsDeleteEvent(pvGoOn);
    EXPECT_EQ(aBuf, std::vector<EC_T_BYTE>(aFile.size(), C_byPattern));
    EXPECT_EQ(dwRead, 0x4711u);
    EXPECT_FALSE(AnyAbandoned());

    /* the slave and the master go on: the whole file comes */
    m_pRig->StartJobTask();
    EXPECT_EQ(Api([&] {
                  return ztFoeFileUpload(0, dwSlave, "fw.bin", 6, aBuf.data(), (EC_T_DWORD)aBuf.size(), &dwRead, 0,
                                         5000);
              }),
              EC_E_NOERROR);
    EXPECT_EQ(aBuf, aFile);
}

TEST_F(IfBlockingMailboxTest, DestroyingTheInstanceEndsTheCallsInFlight)
{
    CallerMemory&                    m    = m_oMem;
    const std::vector<BlockingCall>& aAll = m_aCalls;
    /* an upload of each kind and the VoE read, far longer than the test lets time pass */
    const std::vector<size_t> aPicked = {0, 2, 4, 6, 9, 14};
    const EC_T_DWORD          dwLong  = 600000;
    m_pRig->StopJobTask();
    /* the calls run at once: each writes its lengths and flags into memory of its own */
    std::vector<std::unique_ptr<CallerMemory>> apOwn;
    std::vector<BlockingCall>                  aOwnCalls;
    for (size_t i : aPicked) {
        apOwn.push_back(std::make_unique<CallerMemory>(1));
        aOwnCalls.push_back(MailboxCalls(m_dwSlave, *apOwn.back(), m_pInfoTfer)[i]);
    }
    std::vector<std::unique_ptr<ApiTask>> apTasks;
    for (size_t k = 0; k < aPicked.size(); k++) {
        apTasks.push_back(std::make_unique<ApiTask>());
        EC_T_BYTE*          pbyBuf = m.aBufs[aPicked[k]].data();
        const BlockingCall& c      = aOwnCalls[k];
        apTasks.back()->Post([&c, pbyBuf, dwLong] { return c.fnCall(pbyBuf, dwLong); });
    }
    InterfaceOnBusRig::LetTimePass(50);
    for (size_t k = 0; k < aPicked.size(); k++) {
        EXPECT_TRUE(apTasks[k]->Busy()) << aAll[aPicked[k]].szName << " waits";
    }
    EXPECT_EQ(Api([] { return ztDeinitMaster(0); }), EC_E_NOERROR);
    m_pRig->pIf = nullptr;
    /* ended by the destruction, not by their time-outs */
    for (size_t k = 0; k < aPicked.size(); k++) {
        EXPECT_EQ(apTasks[k]->Wait(), EC_E_CANCEL) << aAll[aPicked[k]].szName;
    }
    EXPECT_TRUE(m.Untouched());
    for (const std::unique_ptr<CallerMemory>& pOwn : apOwn) {
        EXPECT_TRUE(pOwn->Untouched());
    }
}

TEST_F(IfBlockingMailboxTest, ALengthFarBeyondTheBufferIsRefusedOrReadsOnlyWhatIsSentAndWritesOnlyWhatCame)
{
    const EC_T_DWORD dwSlave = m_dwSlave;
    /* a writable CoE value and an SoE value on the slave */
    m_pRig->StopJobTask();
    SimCoeObject oValue;
    oValue.wIndex = C_wValueObject;
    oValue.aEntries.push_back(SimCoeDictionaryBuilder::Entry("Value", SimCoe::DtUint32, SimCoe::AccRW, {0, 0, 0, 0}));
    m_pSim->Dictionary()->Add(oValue);
    m_pSim->SoeServer()->At(0, C_wIdn).aValue = std::vector<uint8_t>(8, 0);
    m_pRig->StartJobTask();

    /* the values, written with their own lengths */
    std::vector<EC_T_BYTE> aCoe = {0x11, 0x22, 0x33, 0x44};
    std::vector<EC_T_BYTE> aSoe = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<EC_T_BYTE> aFile(3 * C_dwFoePacket + 5);
    for (size_t i = 0; i < aFile.size(); i++) {
        aFile[i] = (EC_T_BYTE)(i * 7 + 3);
    }
    EC_T_BYTE byFlags = 0x40;
    ASSERT_EQ(Api([&] { return ztCoeSdoDownload(0, dwSlave, C_wValueObject, 0, aCoe.data(), 4, 5000, 0); }),
              EC_E_NOERROR);
    ASSERT_EQ(Api([&] { return ztSoeWrite(0, dwSlave, 0, &byFlags, C_wIdn, aSoe.data(), 8, 5000); }), EC_E_NOERROR);
    ASSERT_EQ(Api([&] {
                  return ztFoeFileDownload(0, dwSlave, "fw.bin", 6, aFile.data(), (EC_T_DWORD)aFile.size(), 0, 5000);
              }),
              EC_E_NOERROR);
    /* the object list as a buffer of its own length gets it */
    std::vector<EC_T_BYTE> aOd(4096);
    EC_T_MBXTFER_DESC      oOdDesc = {(EC_T_DWORD)aOd.size(), aOd.data()};
    EC_T_MBXTFER*          pOd     = ztMbxTferCreate(0, &oOdDesc);
    ASSERT_NE(pOd, nullptr);
    ASSERT_EQ(Api([&] { return ztCoeGetODList(0, pOd, dwSlave, eODListType_ALL, 5000); }), EC_E_NOERROR);
    aOd.resize(pOd->dwDataLen);
    ztMbxTferDelete(0, pOd);
    ASSERT_GT(aOd.size(), 2u);

    /* each call with a buffer of its own and C_dwFar as its length: its result, what it reports as read, and what
     * its buffer holds then: what came, and the rest as it was. The buffers are on the heap, just long enough, so
     * that a byte taken or written beyond them is caught (under the address sanitizer) */
    EC_T_DWORD dwOut = 0;
    EC_T_DWORD dwAoe = 0;
    struct Case {
        const char*                            szName;
        std::vector<EC_T_BYTE>                 aBuf;
        std::function<EC_T_DWORD(EC_T_BYTE*)> fnCall;
        EC_T_DWORD                             dwResult;
        std::vector<EC_T_BYTE>                 aCame;
        size_t                                 nHeader; /* a raw message's header, as it was sent */
    };
    const std::vector<EC_T_BYTE> aPattern(16, C_byPattern);
    /* a raw CoE message of 10 bytes to the station in a buffer with room behind it, and one whose header claims
     * 64 kB */
    std::vector<EC_T_BYTE> aRaw = {10, 0, (EC_T_BYTE)(C_wStation & 0xFF), (EC_T_BYTE)(C_wStation >> 8), 0, 3};
    aRaw.resize(20, C_byPattern);
    std::vector<EC_T_BYTE> aRawHuge = aRaw;
    aRawHuge[0] = aRawHuge[1] = 0xFF;
    const std::vector<Case> aCases = {
        {"ztCoeSdoUpload", std::vector<EC_T_BYTE>(aCoe.size() + 4, C_byPattern),
         [&](EC_T_BYTE* pby) { return ztCoeSdoUpload(0, dwSlave, C_wValueObject, 0, pby, C_dwFar, &dwOut, 5000, 0); },
         EC_E_NOERROR, aCoe, 0},
        {"ztCoeGetODList", std::vector<EC_T_BYTE>(aOd.size() + 4, C_byPattern),
         [&](EC_T_BYTE* pby) {
             EC_T_MBXTFER_DESC oDesc = {C_dwFar, pby};
             EC_T_MBXTFER*     pTfer = ztMbxTferCreate(0, &oDesc);
             const EC_T_DWORD  dwRes = ztCoeGetODList(0, pTfer, dwSlave, eODListType_ALL, 5000);
             dwOut                   = pTfer->dwDataLen;
             ztMbxTferDelete(0, pTfer);
             return dwRes;
         },
         EC_E_NOERROR, aOd, 0},
        {"ztFoeFileUpload", std::vector<EC_T_BYTE>(aFile.size() + 4, C_byPattern),
         [&](EC_T_BYTE* pby) { return ztFoeFileUpload(0, dwSlave, "fw.bin", 6, pby, C_dwFar, &dwOut, 0, 5000); },
         EC_E_NOERROR, aFile, 0},
        {"ztSoeRead", std::vector<EC_T_BYTE>(aSoe.size() + 4, C_byPattern),
         [&](EC_T_BYTE* pby) { return ztSoeRead(0, dwSlave, 0, &byFlags, C_wIdn, pby, C_dwFar, &dwOut, 5000); },
         EC_E_NOERROR, aSoe, 0},
        {"ztAoeRead", aPattern,
         [&](EC_T_BYTE* pby) {
             return ztAoeRead(0, dwSlave, &C_oNetId, C_wPort, 0x4020, 0, C_dwFar, pby, &dwOut, &dwAoe, &dwAoe, 5000);
         },
         EC_E_NOTSUPPORTED, {}, 0},
        {"ztAoeWrite", aPattern,
         [&](EC_T_BYTE* pby) {
             return ztAoeWrite(0, dwSlave, &C_oNetId, C_wPort, 0x4020, 0, C_dwFar, pby, &dwAoe, &dwAoe, 5000);
         },
         EC_E_NOTSUPPORTED, {}, 0},
        {"ztAoeReadWrite (read)", aPattern,
         [&](EC_T_BYTE* pby) {
             return ztAoeReadWrite(0, dwSlave, &C_oNetId, C_wPort, 0x4020, 0, C_dwFar, 8, pby, &dwOut, &dwAoe, &dwAoe,
                                   5000);
         },
         EC_E_NOTSUPPORTED, {}, 0},
        {"ztAoeReadWrite (write)", aPattern,
         [&](EC_T_BYTE* pby) {
             return ztAoeReadWrite(0, dwSlave, &C_oNetId, C_wPort, 0x4020, 0, 8, C_dwFar, pby, &dwOut, &dwAoe, &dwAoe,
                                   5000);
         },
         EC_E_NOTSUPPORTED, {}, 0},
        {"ztAoeWriteControl", aPattern,
         [&](EC_T_BYTE* pby) {
             return ztAoeWriteControl(0, dwSlave, &C_oNetId, C_wPort, 5, 0, C_dwFar, pby, &dwAoe, &dwAoe, 5000);
         },
         EC_E_NOTSUPPORTED, {}, 0},
        {"ztVoeWrite", aPattern, [&](EC_T_BYTE* pby) { return ztVoeWrite(0, dwSlave, pby, C_dwFar, 5000); },
         EC_E_INVALIDSIZE, {}, 0},
        {"ztClntSendRawMbx", aRaw, [&](EC_T_BYTE* pby) { return ztClntSendRawMbx(0, 0, pby, C_dwFar, 5000); },
         EC_E_NOERROR, {}, 6},
        {"ztClntSendRawMbx (64 kB header)", aRawHuge,
         [&](EC_T_BYTE* pby) { return ztClntSendRawMbx(0, 0, pby, C_dwFar, 5000); }, EC_E_INVALIDSIZE, {}, 0},
        {"ztReadSlaveEEPRom", aPattern,
         [&](EC_T_BYTE* pby) {
             return ztReadSlaveEEPRom(0, EC_TRUE, C_wStation, 0, (EC_T_WORD*)pby, C_dwFar, &dwOut, 5000);
         },
         EC_E_INVALIDPARM, {}, 0},
        {"ztWriteSlaveEEPRom", aPattern,
         [&](EC_T_BYTE* pby) { return ztWriteSlaveEEPRom(0, EC_TRUE, C_wStation, 0, (EC_T_WORD*)pby, C_dwFar, 5000); },
         EC_E_INVALIDPARM, {}, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        std::unique_ptr<EC_T_BYTE[]> pBuf(new EC_T_BYTE[c.aBuf.size()]);
        memcpy(pBuf.get(), c.aBuf.data(), c.aBuf.size());
        dwOut = 0x4711;
        EXPECT_EQ(Api([&] { return c.fnCall(pBuf.get()); }), c.dwResult);
        std::vector<EC_T_BYTE> aExpected = c.aBuf;
        std::copy(c.aCame.begin(), c.aCame.end(), aExpected.begin());
        std::copy(pBuf.get(), pBuf.get() + c.nHeader, aExpected.begin());
        EXPECT_EQ(std::vector<EC_T_BYTE>(pBuf.get(), pBuf.get() + c.aBuf.size()), aExpected);
        if (!c.aCame.empty()) {
            EXPECT_EQ(dwOut, c.aCame.size());
        }
    }
    EXPECT_EQ(m_pSim->Dictionary()->Value(C_wValueObject, 0), std::vector<uint8_t>(aCoe.begin(), aCoe.end()));
    EXPECT_EQ(m_pSim->SoeServer()->At(0, C_wIdn).aValue, std::vector<uint8_t>(aSoe.begin(), aSoe.end()));
}

namespace {

/* every send of the link driver refused while its link stays up */
EC_T_DWORD RefuseSend(EC_T_PVOID, EC_T_LINK_FRAMEDESC*)
{
    return EC_E_SENDFAILED;
}

const EC_T_DWORD C_dwCallTimeoutMs = 3000;
const EC_T_DWORD C_dwValueLen      = 300; /* several messages for FoE and SoE */

std::vector<EC_T_BYTE> Pattern(size_t n, EC_T_BYTE bySeed)
{
    std::vector<EC_T_BYTE> a(n);
    for (size_t i = 0; i < n; i++) {
        a[i] = (EC_T_BYTE)(i * 7 + bySeed);
    }
    return a;
}

/* the bus above with a client for raw mailbox answers and a link whose driver refuses every send while the test
 * asks it to */
class IfRefusingLinkMailboxTest : public IfBlockingMailboxTest
{
protected:
    void SetUp() override
    {
        IfBlockingMailboxTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        EC_T_REGISTERRESULTS oReg;
        ASSERT_EQ(Api([&] { return ztRegisterClient(0, &IfRefusingLinkMailboxTest::Notify, this, &oReg); }),
                  EC_E_NOERROR);
        m_dwClntId = oReg.dwClntId;
        /* on the job task, at the end of a cycle, until the cycle count reaches the mark */
        m_pRig->StopJobTask();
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
    }
    void TearDown() override
    {
        if (m_pRig->pIf != nullptr) {
            Api([this] { return ztUnregisterClient(0, m_dwClntId); });
        }
        IfBlockingMailboxTest::TearDown();
    }

    static EC_T_DWORD Notify(EC_T_DWORD, EC_T_NOTIFYPARMS*) { return EC_E_NOERROR; }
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

    EC_T_DWORD              m_dwClntId = 0;
    std::atomic<bool>       m_bRefuse{false};
    std::atomic<EC_T_DWORD> m_dwRefuseUntil{0};
    std::atomic<bool>       m_bRefusing{false}; /* the job task's: the driver refuses */
    EC_T_LINK_DRV_DESC      m_oDrv = {};         /* the job task's: the driver as it was */
};

} // namespace

TEST_F(IfRefusingLinkMailboxTest, EveryProtocolRunsToItsTimeOutWhileTheLinkRefusesAndEndsWithItsDataWhenItComesBack)
{
    const EC_T_DWORD dwSlave = m_dwSlave;
    /* each call writes or reads; a read checks what the row before it wrote */
    struct Row
    {
        const char*                                       szName;
        std::function<EC_T_DWORD(EC_T_DWORD dwTimeout)> fnCall;
    };
    const std::vector<EC_T_BYTE> aFile = Pattern(C_dwValueLen, 1), aIdn = Pattern(C_dwValueLen, 2), aAds = Pattern(16, 3);
    const std::vector<EC_T_BYTE> aVoe  = Pattern(40, 4);
    std::vector<EC_T_BYTE>       aRead(C_dwValueLen);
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
             return ztFoeFileDownload(0, dwSlave, "fw.bin", 6, (EC_T_BYTE*)aFile.data(), C_dwValueLen, 0, t);
         }},
        {"ztFoeFileUpload", [&](EC_T_DWORD t) {
             std::fill(aRead.begin(), aRead.end(), 0);
             const EC_T_DWORD dwRes = ztFoeFileUpload(0, dwSlave, "fw.bin", 6, aRead.data(), C_dwValueLen, &dwRead, 0, t);
             return ((dwRes == EC_E_NOERROR) && (aRead != aFile)) ? EC_E_ERROR : dwRes;
         }},
        {"ztSoeWrite", [&](EC_T_DWORD t) {
             return ztSoeWrite(0, dwSlave, 0, &byFlags, C_wIdn, (EC_T_BYTE*)aIdn.data(), C_dwValueLen, t);
         }},
        {"ztSoeRead", [&](EC_T_DWORD t) {
             std::fill(aRead.begin(), aRead.end(), 0);
             const EC_T_DWORD dwRes = ztSoeRead(0, dwSlave, 0, &byFlags, C_wIdn, aRead.data(), C_dwValueLen, &dwRead, t);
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
        EXPECT_EQ(EC_E_NOERROR, WithLinkRefusing(2500, [&] { return row.fnCall(C_dwCallTimeoutMs); }));
        EXPECT_LE(m_pRig->oApi.LastCallUs() / 1000, C_dwCallTimeoutMs);
        LinkBack();
        /* the link away for a minute: the call ends with its time-out, not earlier */
        EXPECT_EQ(EC_E_TIMEOUT, WithLinkRefusing(60000, [&] { return row.fnCall(C_dwCallTimeoutMs); }));
        const uint64_t qwTookMs = m_pRig->oApi.LastCallUs() / 1000;
        EXPECT_GE(qwTookMs, C_dwCallTimeoutMs);
        EXPECT_LE(qwTookMs, C_dwCallTimeoutMs + C_qwLateMs);
        LinkBack();
    }
}
