/* ADS requests of the AoE client against the simulated ADS device of a generated terminal through the ICSS
 * driver, in lockstep: read, write, read-write and write control with their data byte for byte; requests too
 * large for one mailbox refused before anything is sent; answers of another invoke id, net id or port dropped;
 * the device's errors and malformed answers; an unusable mailbox; the net id; and the AoE init command of the
 * transition to SAFEOP */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "EcText.h"
#include "EniGenerator.h"
#include "SimAoeServer.h"

#include <functional>

namespace {

const EC_T_WORD  C_wAoeSlave   = 1004; /* the first analog terminal of the generated bus, the fourth slave */
const EC_T_DWORD C_dwTimeoutMs = 1000;
const EC_T_WORD  C_wPort       = 851;
const EC_T_DWORD C_dwGroup     = 0x4020;
// The net id that the requests name as their target and that the slave is expected to report as
// its own.
const EC_T_BYTE  C_abyNetId[6] = {5, 0, 0, 0, 0, 3};

// The options keep the address of oDoc, so the string has to stay alive for as long as they are in
// use; a temporary would leave pEniDoc dangling.
MasterOnBusOptions Options(const std::string& oDoc)
{
    MasterOnBusOptions o;
    o.pEniDoc = &oDoc;
    return o;
}

EniMailboxOptions AoeMbx(unsigned nSize)
{
    EniMailboxOptions o;
    o.nMbxSize = nSize;
    o.bAoe     = true;
    return o;
}

// Searches the simulated slaves by configured station address and returns nullptr when none has
// it, so callers assert the result before using it.
SimAoeServer* AoeServerOf(MailboxBusRig& r, EC_T_WORD wStation)
{
    for (size_t i = 0; i < r.pSegment->SlaveCount(); i++) {
        if (r.pSegment->Slave(i).StationAddress() == wStation) {
            return r.pSegment->Slave(i).AoeServer();
        }
    }
    return nullptr;
}

} // namespace

class AoeBus : public ::testing::Test
{
protected:
    // Members are initialised in the order they are declared, and r is built from options that
    // point to oDoc. oDoc therefore has to stay declared before r. The mailbox size of 128 bytes
    // is what the length limits in the size test are worked out from.
    AoeBus() : oDoc(GenerateEni(5, false, AoeMbx(128))), r(Options(oDoc)) {}

    // Each assertion guards the pointers the next lines and the tests go through; when one fails,
    // gtest does not run the test body.
    void SetUp() override
    {
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        pSlave = r.MbSlave(C_wAoeSlave);
        ASSERT_NE(nullptr, pSlave);
        ASSERT_NE(nullptr, pSlave->m_pAoEDesc);
        pAoe = AoeServerOf(r, C_wAoeSlave);
        ASSERT_NE(nullptr, pAoe);
    }

    /* a request as the interface makes one: read and read-write into a buffer of dwBuf bytes, write and write
     * control of aData */
    std::unique_ptr<MbxTransfer> Request(EC_T_DWORD dwCmdId, std::vector<EC_T_BYTE> aData, EC_T_DWORD dwBuf,
                                         EC_T_DWORD dwOffset = 0, EC_T_DWORD dwReadLen = 0) const
    {
        struct Kind
        {
            EC_T_MBXTFER_TYPE eType;
            EC_T_WORD         wCmdType;
            EC_T_WORD         wAoeCmd;
        };
        // Every command id other than the first three ends up as write control. It is an upload
        // command although it carries data, so only the plain write is a download.
        const Kind k = (dwCmdId == 0xF101)   ? Kind{eMbxTferType_AOE_READ, EC_MAILBOX_CMD_UPLOAD, 2}
                       : (dwCmdId == 0xF102) ? Kind{eMbxTferType_AOE_WRITE, EC_MAILBOX_CMD_DOWNLOAD, 3}
                       : (dwCmdId == 0xF103) ? Kind{eMbxTferType_AOE_READWRITE, EC_MAILBOX_CMD_UPLOAD, 9}
                                             : Kind{eMbxTferType_AOE_WRITECONTROL, EC_MAILBOX_CMD_UPLOAD, 5};
        // The length is that of the data to be sent, or of the read buffer when there is no data.
        // It has to be taken before aData is moved into the transfer below. A read-write of 4
        // bytes with dwBuf 8 gets length 4 and a buffer of max(8, 4) = 8 bytes, enough for the
        // longer answer.
        const EC_T_DWORD dwLen = aData.empty() ? dwBuf : (EC_T_DWORD)aData.size();
        std::unique_ptr<MbxTransfer> p(
            new MbxTransfer(pSlave->m_dwSlaveId, k.eType, dwCmdId, k.wCmdType, std::move(aData), EC_MAX(dwBuf, dwLen)));
        EcMailboxCmd* c = p->Cmd();
        c->wMbxType     = ETHERCAT_MBOX_TYPE_ADS;
        c->wAoeCmdId    = k.wAoeCmd;
        memcpy(c->oTargetNetId, C_abyNetId, 6);
        c->wTargetPort     = C_wPort;
        c->dwIndexGroup    = C_dwGroup;
        c->dwIndexOffset   = dwOffset;
        c->dwAoeReadLength = dwReadLen;
        c->length          = dwLen;
        // The two states matter to write control, whose test finds 5 and 7 again in the simulated
        // device.
        c->wAoEState       = 5;
        c->wDeviceState    = 7;
        // Both error fields start at 0 so that a value found after the run comes from this
        // request's answer.
        c->dwAoeErrorCode  = 0;
        c->dwAoeCmdResult  = 0;
        p->oTfer.MbxTfer.dwDataLen = dwLen;
        return p;
    }

    // Sends the request and cycles the bus until a completion carries this very command, or
    // returns nullptr after 1100 jobs. The result points into r.aCompletions, so it should be read
    // before more jobs add completions.
    const MbxCompletion* Run(MbxTransfer& t)
    {
        // Taken before sending, because a refused request may complete without any job, and older
        // completions must not be searched.
        const size_t nStart = r.aCompletions.size();
        t.Cmd()->oTimeout.Start(C_dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
        // Sending is expected to succeed even for requests the client refuses; the refusal arrives
        // as the result of the completion.
        EXPECT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(t.oTfer.dwSlaveId, t.Cmd()));
        // The limit lies 100 jobs above the time-out value, which leaves room for a request that
        // ends by its time-out.
        for (EC_T_DWORD i = 0; i < C_dwTimeoutMs + 100; i++) {
            for (size_t j = nStart; j < r.aCompletions.size(); j++) {
                if (r.aCompletions[j].pCmd == t.Cmd()) {
                    return &r.aCompletions[j];
                }
            }
            r.Job();
        }
        return nullptr;
    }

    // Reduces a run to its result code; 0xFFFFFFFF stands for a request that never completed, so a
    // comparison fails instead of a null pointer being read.
    EC_T_DWORD Result(MbxTransfer& t)
    {
        const MbxCompletion* p = Run(t);
        return (p == nullptr) ? 0xFFFFFFFF : p->dwResult;
    }

    std::string   oDoc;
    MailboxBusRig r;
    CEcMbSlave*   pSlave = nullptr;
    SimAoeServer* pAoe   = nullptr;
};

// The four requests build on each other: the write leaves 1 to 16 at offset 100, the read fetches
// them, and the read-write changes the first four. Their order must be kept.
TEST_F(AoeBus, ReadWriteReadWriteAndWriteControlCarryTheirDataAndAddresses)
{
    const std::vector<EC_T_BYTE> aData = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    auto                         w     = Request(0xF102, aData, 0, 100);
    ASSERT_EQ(EC_E_NOERROR, Result(*w));
    EXPECT_TRUE(std::equal(aData.begin(), aData.end(), pAoe->Group(C_dwGroup).begin() + 100));
    auto rd = Request(0xF101, {}, 16, 100);
    const MbxCompletion* p = Run(*rd);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(EC_E_NOERROR, p->dwResult);
    EXPECT_EQ(aData, p->aData);
    /* the read-write writes 4 bytes and reads 8 from the same place */
    auto rw = Request(0xF103, {0xA1, 0xA2, 0xA3, 0xA4}, 8, 100, 8);
    p       = Run(*rw);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(EC_E_NOERROR, p->dwResult);
    // New bytes first and 5 to 8 from the earlier write show that the device writes before it
    // reads.
    EXPECT_EQ((std::vector<EC_T_BYTE>{0xA1, 0xA2, 0xA3, 0xA4, 5, 6, 7, 8}), p->aData);
    // Request set the length to 4, the size of the data written, so 8 can only have come from the
    // answer.
    EXPECT_EQ(8u, rw->Cmd()->length) << "the returned read length";
    auto wc = Request(0xF104, {}, 0);
    ASSERT_EQ(EC_E_NOERROR, Result(*wc));
    // These are the state values Request puts into every command.
    EXPECT_EQ(5, pAoe->AoeState());
    EXPECT_EQ(7, pAoe->DeviceState());
    /* addressed to the device, from the master's port, each with an invoke id of its own */
    const std::vector<SimAoeServer::Request>& aReq = pAoe->Requests();
    ASSERT_LE(4u, aReq.size());
    // Only the last four requests are looked at, so earlier ones do not disturb the check. When
    // there are exactly four, the first has no predecessor, hence the test for i > 0.
    for (size_t i = aReq.size() - 4; i < aReq.size(); i++) {
        EXPECT_TRUE(std::equal(aReq[i].oTarget.begin(), aReq[i].oTarget.end(), C_abyNetId));
        EXPECT_EQ(C_wPort, aReq[i].wTargetPort);
        EXPECT_EQ(0xFFFF, aReq[i].wSenderPort);
        if (i > 0) {
            EXPECT_EQ(aReq[i - 1].dwInvokeId + 1, aReq[i].dwInvokeId);
        }
    }
}

TEST_F(AoeBus, RequestsWhoseMessageOrAnswerWouldNotFitOneMailboxAreRefusedBeforeAnythingIsSent)
{
    /* 128-byte mailboxes: a read answer carries 128 - 46 bytes, a write request 128 - 50, a read-write 128 - 54 */
    struct Case
    {
        EC_T_DWORD dwCmdId;
        EC_T_DWORD dwLen;
        EC_T_DWORD dwReadLen;
        EC_T_DWORD dwResult;
    };
    // The cases come in pairs around each limit. A read answer takes 6 + 32 + 8 = 46 bytes besides
    // its data, so 82 bytes fill the mailbox and 83 would need 129. For the read-write both
    // directions are tried: 75 bytes written need 75 + 54 = 129, and 83 bytes read need 83 + 46 =
    // 129. Write control has the same limit of 82 as the read.
    const Case aCases[] = {
        {0xF101, 82, 0, EC_E_NOERROR},  {0xF101, 83, 0, EC_E_NOTSUPPORTED}, {0xF102, 78, 0, EC_E_NOERROR},
        {0xF102, 79, 0, EC_E_NOTSUPPORTED}, {0xF103, 74, 82, EC_E_NOERROR}, {0xF103, 75, 4, EC_E_NOTSUPPORTED},
        {0xF103, 4, 83, EC_E_NOTSUPPORTED}, {0xF104, 82, 0, EC_E_NOERROR}, {0xF104, 83, 0, EC_E_NOTSUPPORTED},
    };
    for (const Case& k : aCases) {
        SCOPED_TRACE(k.dwCmdId);
        SCOPED_TRACE(k.dwLen);
        const size_t nRequests = pAoe->Requests().size();
        const bool   bRead     = (k.dwCmdId == 0xF101);
        // A read gives its length as the buffer size and has no data; the others send dwLen filler
        // bytes, and dwReadLen sizes the answer buffer.
        auto         t = Request(k.dwCmdId, bRead ? std::vector<EC_T_BYTE>() : std::vector<EC_T_BYTE>(k.dwLen, 0x5A),
                                 bRead ? k.dwLen : k.dwReadLen, 0, k.dwReadLen);
        EXPECT_EQ(k.dwResult, Result(*t));
        // The device's own count shows whether anything was sent: one request more for an accepted
        // case, none for a refused one.
        EXPECT_EQ(nRequests + ((k.dwResult == EC_E_NOERROR) ? 1 : 0), pAoe->Requests().size());
    }
}

TEST_F(AoeBus, AnswersOfTheDeviceAreTakenOnlyWhenTheyMatchAndEndWithTheirCode)
{
    struct Case
    {
        const char*                                     szName;
        EC_T_DWORD                                      dwCmdId;
        std::function<void(SimAoeServer::Misbehaviour&)> fnKnob;
        EC_T_DWORD                                      dwResult;
        EC_T_DWORD                                      dwErrorCode; /* as the command keeps them */
        EC_T_DWORD                                      dwCmdResult;
    };
    // A foreign or lost answer leaves the request waiting until its time-out, while a matching but
    // malformed one ends it with an error. An error in the header and one in the command's result
    // are converted by the same function but kept in separate fields: 0x706 in dwAoeErrorCode,
    // 0x710 in dwAoeCmdResult.
    const Case aCases[] = {
        {"other invoke id", 0xF101, [](SimAoeServer::Misbehaviour& k) { k.bWrongInvokeId = true; }, EC_E_TIMEOUT, 0, 0},
        {"other net id", 0xF101, [](SimAoeServer::Misbehaviour& k) { k.bWrongNetId = true; }, EC_E_TIMEOUT, 0, 0},
        {"other port", 0xF102, [](SimAoeServer::Misbehaviour& k) { k.bWrongPort = true; }, EC_E_TIMEOUT, 0, 0},
        {"reply lost", 0xF102, [](SimAoeServer::Misbehaviour& k) { k.nSilent = 1; }, EC_E_TIMEOUT, 0, 0},
        {"header error", 0xF101, [](SimAoeServer::Misbehaviour& k) { k.dwErrorCode = 0x706; },
         EcConvertAdsErrorToEcError(0x706), 0x706, 0},
        {"command result", 0xF102, [](SimAoeServer::Misbehaviour& k) { k.dwResult = 0x710; },
         EcConvertAdsErrorToEcError(0x710), 0, 0x710},
        {"read length lies", 0xF101, [](SimAoeServer::Misbehaviour& k) { k.iReadLengthLie = 1; },
         EC_E_AOE_INVALID_RESPONSE, 0, 0},
        {"fragment", 0xF103, [](SimAoeServer::Misbehaviour& k) { k.bFragment = true; }, EC_E_NOTSUPPORTED, 0, 0},
        /* the message carries 4 bytes less than its answer says it read */
        {"mailbox length lies short", 0xF101, [](SimAoeServer::Misbehaviour& k) { k.iLengthLie = -4; },
         EC_E_AOE_INVALID_RESPONSE, 0, 0},
    };
    for (const Case& k : aCases) {
        SCOPED_TRACE(k.szName);
        pAoe->Knobs() = SimAoeServer::Misbehaviour();
        k.fnKnob(pAoe->Knobs());
        auto t = Request(k.dwCmdId, (k.dwCmdId == 0xF101) ? std::vector<EC_T_BYTE>() : std::vector<EC_T_BYTE>{1, 2, 3, 4},
                         8, 0, 8);
        const MbxCompletion* p = Run(*t);
        ASSERT_NE(nullptr, p) << "ends within its time-out";
        EXPECT_EQ(k.dwResult, p->dwResult);
        EXPECT_EQ(k.dwErrorCode, t->Cmd()->dwAoeErrorCode);
        EXPECT_EQ(k.dwCmdResult, t->Cmd()->dwAoeCmdResult);
        // The fault is switched off before the follow-up read, which shows that the failed request
        // leaves nothing behind that blocks the client.
        pAoe->Knobs() = SimAoeServer::Misbehaviour();
        auto next     = Request(0xF101, {}, 4);
        EXPECT_EQ(EC_E_NOERROR, Result(*next)) << "the next request is served as before";
    }
    /* a group or port the device does not have */
    auto t                  = Request(0xF101, {}, 4);
    // Changed after Request has filled in the valid group; the device's error code then comes back
    // converted.
    t->Cmd()->dwIndexGroup  = 0x1234;
    EXPECT_EQ(EcConvertAdsErrorToEcError(SimAoeServer::ErrInvalidGroup), Result(*t));
    t                       = Request(0xF101, {}, 4);
    t->Cmd()->wTargetPort   = 852;
    EXPECT_EQ(EcConvertAdsErrorToEcError(SimAoeServer::ErrTargetPortNotFound), Result(*t));
}

TEST_F(AoeBus, AnUnusableMailboxRefusesWithInvalidSlaveStateAndTheNetIdComesFromTheEni)
{
    const EC_T_WORD wEnabled      = pSlave->m_wSyncManagerEnabled;
    // With no sync manager enabled the mailbox counts as unusable. The request is still accepted
    // for sending and ends with the error in its completion.
    pSlave->m_wSyncManagerEnabled = 0;
    auto t                        = Request(0xF101, {}, 4);
    EXPECT_EQ(EC_E_INVALID_SLAVE_STATE, Result(*t));
    // Put back so that the slave is left as it was found.
    pSlave->m_wSyncManagerEnabled = wEnabled;

    EC_T_AOE_NETID oId;
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->GetSlaveNetId(pSlave->m_dwSlaveId, &oId));
    EXPECT_TRUE(std::equal(oId.aby, oId.aby + 6, C_abyNetId));
    EXPECT_EQ(EC_E_INVALIDPARM, pSlave->GetNetId(nullptr));
}

TEST(AoeNetId, AMailboxSlaveWithoutAoeHasNone)
{
    // Default mailbox options leave AoE out of the generated document, in contrast to the AoeMbx
    // documents used elsewhere.
    const std::string oDoc = GenerateEni(5, false, EniMailboxOptions());
    MailboxBusRig     r(Options(oDoc));
    CEcMbSlave*       pSlave = r.MbSlave(C_wAoeSlave);
    ASSERT_NE(nullptr, pSlave);
    EC_T_AOE_NETID oId;
    EXPECT_EQ(EC_E_NO_AOE_SUPPORT, pSlave->GetNetId(&oId));
}

TEST(AoeInitCmd, TheAdsWriteOfTheTransitionCompletesOrItsErrorStopsTheTransition)
{
    // Each pass builds its own document and rig, so the refused transition starts from a fresh bus
    // and a device whose memory was not written by the pass before.
    for (bool bRefuse : {false, true}) {
        SCOPED_TRACE(bRefuse);
        const std::string oDoc = GenerateEni(5, false, AoeMbx(128));
        MailboxBusRig     r(Options(oDoc));
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        SimAoeServer* pAoe = AoeServerOf(r, C_wAoeSlave);
        ASSERT_NE(nullptr, pAoe);
        // Set before SAFEOP is requested, because the init command runs during that transition; 0
        // means an answer without error.
        pAoe->Knobs().dwErrorCode = bRefuse ? 0x710 : 0;
        r.Request(eEcatState_SAFEOP);
        r.Drive(20000);
        CEcMbSlave* pSlave = r.MbSlave(C_wAoeSlave);
        // A refused init command leaves the slave in PREOP, and the device's group still holds
        // four zero bytes, so the refused data was not stored.
        EXPECT_EQ(bRefuse ? eEcatState_PREOP : eEcatState_SAFEOP, pSlave->m_wCurrStateMachDevState);
        EXPECT_EQ(bRefuse ? std::vector<EC_T_BYTE>(4, 0) : (std::vector<EC_T_BYTE>{1, 2, 3, 4}), pAoe->Group(0xF020));
        ASSERT_FALSE(pAoe->Requests().empty());
        EXPECT_EQ(SimAoeServer::CmdWrite, pAoe->Requests().back().wCmdId);
    }
}

/* a mailbox too small for the shortest ADS request (a read: 6 + 32 + 12 bytes) is refused with the configuration */
TEST(AoeMailboxSize, AMailboxTooSmallForAnAdsReadIsRefusedWithTheConfiguration)
{
    // The sizes lie on both sides of the limit: 50 is just enough, 49 is one byte short.
    for (unsigned nSize : {49u, 50u}) {
        SCOPED_TRACE(nSize);
        const std::string  oDoc = GenerateEni(5, false, AoeMbx(nSize));
        MasterOnBusOptions o;
        o.pEniDoc = &oDoc;
        // The rig without the mailbox part is sufficient here, since the outcome is already known
        // when the configuration is applied.
        MasterOnBusRig r(o);
        if (nSize == 50) {
            EXPECT_EQ(EC_E_NOERROR, r.dwApplyResult);
        } else {
            EXPECT_NE(EC_E_NOERROR, r.dwApplyResult);
            EXPECT_TRUE(r.Logged("mailbox of 49 bytes too small for AoE (at least 50)"));
        }
    }
}
