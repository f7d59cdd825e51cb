/*
 * Mailbox transfers of a master instance as an application makes them: the
 * request builders' argument checks, SDO transfers through transfer objects
 * (blocking and notified) against the embedded ENI's CoE terminal on the
 * mirrored bus, and the completion path fed with replies of every length.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "EcAtomicWord.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcMbSlave.h"
#include "EcNotification.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "SimSegment.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 15000;
// The interface calls take a slave's index, not its station address, so SetUp searches the
// configured slaves for this address and keeps the index in m_dwCoeSlave.
const EC_T_WORD  C_wCoeStation      = 1006; /* the EL4132 */
// SetUp adds this object to the simulated dictionary; the tests write and read it as one 16-byte
// value at sub-index 0.
const EC_T_WORD  C_wDataObject      = 0x2100;

/* a transfer object around a buffer of its own */
struct Transfer
{
    // The buffer is sized in the initializer, so its address is already final when the descriptor
    // takes it. The 0xEE fill makes bytes that nobody wrote recognisable. dwClntId names the
    // client that is to be told the result.
    explicit Transfer(EC_T_DWORD dwSize, EC_T_DWORD dwClntId = 0) : aBuf(dwSize, 0xEE)
    {
        EC_T_MBXTFER_DESC oDesc = {dwSize, aBuf.data()};
        pTfer                   = CQuorInterface::MbxTferCreate(&oDesc, EC_NULL);
        pTfer->dwClntId         = dwClntId;
        // An arbitrary mark: NotifiedUploadTellsItsClientOnly expects the same 42 in the copy its
        // client gets.
        pTfer->dwTferId         = 42;
    }
    // The destructor's body runs before the members are destroyed, so the transfer object is gone
    // before the buffer it points into.
    ~Transfer() { CQuorInterface::MbxTferDelete(pTfer, EC_NULL); }
    // Reaches the master's private part of the transfer, such as oEcMbxCmd and bAbort. The cast
    // relies on pTfer having come from MbxTferCreate; a plain EC_T_MBXTFER, like the copies in
    // Told, must not be passed through it.
    EC_T_MBXTFERP* Priv() { return (EC_T_MBXTFERP*)pTfer; }

    std::vector<EC_T_BYTE> aBuf;
    EC_T_MBXTFER*          pTfer = nullptr;
};

/* what one client was told of its transfers */
struct Told
{
    // Static, so that it can be registered as a plain callback; the Told it belongs to comes back
    // through pCallerData, which is the pointer given to RegisterClient. Codes other than
    // EC_NOTIFY_MBOXRCV are dropped, so the size of aTfers counts mailbox notifications alone.
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        if (dwCode == EC_NOTIFY_MBOXRCV) {
            EC_T_MBXTFER oTfer;
            // The transfer is copied as it stands at the moment of the call, so a test can check
            // the status that was told and not a later one. The copy is shallow: its data pointers
            // still lead to the buffer of the original transfer.
            memcpy(&oTfer, pParms->pbyInBuf, sizeof(oTfer));
            static_cast<Told*>(pParms->pCallerData)->aTfers.push_back(oTfer);
        }
        return 0;
    }
    std::vector<EC_T_MBXTFER> aTfers;
};

// Each test gets a configured master whose job task is not yet running. Tests that need traffic on
// the bus call ToPreop and go through Api; tests of pure argument checks or of the completion path
// call the interface directly on the test thread.
class IfMbxTferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRig.reset(new InterfaceOnBusRig());
        // A fatal failure in SetUp makes gtest skip the test's body, so the tests can rely on a
        // configured master and on both slave indexes being found.
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
        CZentrel& oMaster = Master();
        // Finds one slave with CoE and one without a mailbox. When several slaves have no mailbox
        // the last one wins, which does not matter, since the tests need just one that refuses
        // transfers.
        for (EC_T_DWORD i = 0; i < oMaster.m_nCfgSlaveCount; i++) {
            if (oMaster.m_ppEcSlave[i]->GetCfgFixedAddr() == C_wCoeStation) {
                m_dwCoeSlave = i;
            } else if (!oMaster.m_ppEcSlave[i]->HasMailBox()) {
                m_dwPlainSlave = i;
            }
        }
        // 0xFFFFFFFF is the start value and means "not found"; this has to be ruled out before the
        // value is used as an index into the segment below.
        ASSERT_NE(m_dwCoeSlave, 0xFFFFFFFFu);
        ASSERT_NE(m_dwPlainSlave, 0xFFFFFFFFu);
        /* the segment mirrors the configuration slave by slave */
        m_pOd = m_pRig->pSegment->Slave(m_dwCoeSlave).Dictionary();
        ASSERT_NE(m_pOd, nullptr);
        SimCoeObject oData;
        oData.wIndex = C_wDataObject;
        oData.name   = "Data";
        SimCoeEntry e;
        e.wDataType  = SimCoe::DtOctetString;
        // The length is in bits: 16 * 8 = 128 bits are the 16 bytes the tests transfer.
        e.wBitLength = 16 * 8;
        e.wAccess    = SimCoe::AccRW;
        oData.aEntries.push_back(e);
        m_pOd->Add(oData);
    }
    void TearDown() override { m_pRig.reset(); }

    CQuorInterface& If() { return *m_pRig->pIf; }
    CZentrel&       Master() { return *m_pRig->pIf->m_oVelEcatDesc.poMaster; }
    // Runs the call on the rig's API task and hands back its result. Because the result is
    // awaited, the lambdas may capture the test's locals by reference.
    EC_T_DWORD      Api(std::function<EC_T_DWORD()> fn) { return m_pRig->oApi.Run(std::move(fn)); }
    // Starts the job task before asking for PREOP, so that cycles run while the call waits for the
    // state. It returns nothing because gtest's ASSERT macros need a void function; a failed
    // ASSERT here leaves this helper only, not the test that called it.
    EC_T_VOID       ToPreop()
    {
        m_pRig->StartJobTask();
        ASSERT_EQ(Api([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_PREOP); }), EC_E_NOERROR);
    }
    /* runs the job task until the transfer is no longer pending; the job task stores the status atomically */
    EC_T_VOID WaitDone(const EC_T_MBXTFER* pTfer)
    {
        const volatile EC_T_MBXTFER_STATUS* peStatus = &pTfer->eTferStatus;
        for (int i = 0; (i < 5000) && (EcWordLoad(peStatus) == eMbxTferStatus_Pend); i++) {
            InterfaceOnBusRig::LetTimePass(1);
        }
    }

    std::unique_ptr<InterfaceOnBusRig> m_pRig;
    SimObjectDictionary*               m_pOd          = nullptr;
    EC_T_DWORD                         m_dwCoeSlave   = 0xFFFFFFFF;
    EC_T_DWORD                         m_dwPlainSlave = 0xFFFFFFFF;
};

/* the Req forms refuse bad arguments before anything is queued and leave the transfer as it was */
TEST_F(IfMbxTferTest, SdoRequestArgumentsAreCheckedFirst)
{
    struct Case
    {
        const char* szWhat;
        bool        bNullTfer;
        EC_T_DWORD  dwDataLen;
        EC_T_DWORD  dwTimeout;
        EC_T_BYTE   bySubIndex;
        EC_T_DWORD  dwFlags;
    };
    // Each row breaks one argument and keeps the others valid, so a refusal can be put down to
    // that argument. With the 4-byte buffer below, a data length of 5 is the smallest that is too
    // long.
    const Case aCases[] = {
        {"no transfer", true, 4, 1000, 0, 0},
        {"data length above the buffer", false, 5, 1000, 0, 0},
        {"no timeout", false, 4, EC_NOWAIT, 0, 0},
        {"no data", false, 0, 1000, 0, 0},
        {"complete access from sub-index 2", false, 4, 1000, 2, EC_MAILBOX_FLAG_SDO_COMPLETE},
    };
    for (const Case& c : aCases) {
        for (bool bUpload : {false, true}) {
            Transfer t(4);
            t.pTfer->dwDataLen = c.dwDataLen;
            // The row without data clears the pointer as well as the length, so the request sees a
            // transfer that carries no data at all.
            if (c.dwDataLen == 0) {
                t.pTfer->pbyMbxTferData = EC_NULL;
            }
            // The transfer object is created even for the row that passes none, so the checks
            // after the call have something to look at.
            EC_T_MBXTFER* pTfer = c.bNullTfer ? EC_NULL : t.pTfer;
            const EC_T_DWORD dwRes =
                bUpload ? If().CoeSdoUploadReq(pTfer, m_dwCoeSlave, 0x1018, c.bySubIndex, c.dwTimeout, c.dwFlags)
                        : If().CoeSdoDownloadReq(pTfer, m_dwCoeSlave, 0x1018, c.bySubIndex, c.dwTimeout, c.dwFlags);
            EXPECT_EQ(dwRes, EC_E_INVALIDPARM) << c.szWhat << (bUpload ? " (upload)" : " (download)");
            // Idle is the status a newly created transfer has. A refused argument must not turn it
            // into an error status, unlike a transfer that fails to start in the next test.
            EXPECT_EQ(t.pTfer->eTferStatus, eMbxTferStatus_Idle) << c.szWhat;
            EXPECT_EQ(t.Priv()->oEcMbxCmd.cmdId, 0u) << c.szWhat << ": nothing prepared";
        }
    }
    // The blocking form has no transfer object from the caller, so its buffer, its length and the
    // place for the bytes read are checked as arguments: here all three are missing.
    EXPECT_EQ(If().CoeSdoUpload(m_dwCoeSlave, 0x1018, 2, nullptr, 0, nullptr, 1000, 0), EC_E_INVALIDPARM);
}

/* where a transfer cannot start, it ends at once with the status stored in it */
TEST_F(IfMbxTferTest, TransfersToSlavesThatCannotServeThemFailAtOnce)
{
    struct Case
    {
        const char* szWhat;
        EC_T_DWORD  dwSlaveId;
        EC_T_DWORD  dwClntId;
        EC_T_DWORD  dwExpected;
    };
    ToPreop();
    EC_T_REGISTERRESULTS oReg;
    Told                 oTold;
    // A real registration is needed to derive ids that are close to a valid one but not equal to
    // it.
    ASSERT_EQ(Api([&] { return If().RegisterClient(&Told::Notify, &oTold, &oReg); }), EC_E_NOERROR);
    // The two wrong slave ids differ: 0xFFFFFFFF is refused as no id at all, while 0xFFFF is a
    // possible id that no configured slave has. In the last row, an id of 1 would become 0x101,
    // equal to it in the low byte only.
    const Case aCases[] = {
        {"invalid slave id", 0xFFFFFFFF, 0, EC_E_INVALIDPARM},
        {"no configured slave", 0xFFFF, 0, EC_E_NOTFOUND},
        {"slave without mailbox", m_dwPlainSlave, 0, EC_E_NO_MBX_SUPPORT},
        {"unknown client", m_dwCoeSlave, oReg.dwClntId + 1, EC_E_INVALIDPARM},
        /* the client's id is compared whole: one that only agrees in its low byte is no client */
        {"client id beyond 8 bits", m_dwCoeSlave, oReg.dwClntId + 0x100, EC_E_INVALIDPARM},
    };
    for (const Case& c : aCases) {
        Transfer t(4, c.dwClntId);
        EXPECT_EQ(Api([&] { return If().CoeSdoUploadReq(t.pTfer, c.dwSlaveId, 0x1018, 1, 1000, 0); }),
                  c.dwExpected)
            << c.szWhat;
        EXPECT_EQ(t.pTfer->eTferStatus, eMbxTferStatus_TferReqError) << c.szWhat;
        EXPECT_EQ(t.pTfer->dwErrorCode, c.dwExpected) << c.szWhat;
        // The command must be given back when the start fails, or the transfer would still count
        // as in use by the interface.
        EXPECT_FALSE(t.Priv()->oEcMbxCmd.bInUseByInterface) << c.szWhat;
    }
    // A transfer that never started is reported by the return value alone; its client gets no
    // notification on top.
    EXPECT_TRUE(oTold.aTfers.empty());
}

TEST_F(IfMbxTferTest, BlockingSdoTransfersReadAndWriteTheSlave)
{
    ToPreop();
    EC_T_BYTE  abyVendor[8] = {0};
    EC_T_DWORD dwRead       = 0;
    // The buffer offers 8 bytes but the entry has 4, so dwRead has to come down to 4. CoE sends
    // the low byte first, which is why the first byte holds the id's value 2.
    ASSERT_EQ(Api([&] { return If().CoeSdoUpload(m_dwCoeSlave, 0x1018, 1, abyVendor, 8, &dwRead, 5000, 0); }),
              EC_E_NOERROR);
    EXPECT_EQ(dwRead, 4u);
    EXPECT_EQ(abyVendor[0], 2) << "the terminal's vendor id";

    std::vector<EC_T_BYTE> aData = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(Api([&] { return If().CoeSdoDownload(m_dwCoeSlave, C_wDataObject, 0, aData.data(), 16, 5000, 0); }),
              EC_E_NOERROR);
    // Compared with the simulated slave's dictionary directly, not by reading back, so a fault in
    // the upload could not hide one in the download.
    EXPECT_EQ(m_pOd->Value(C_wDataObject, 0), aData);

    /* a buffer shorter than the object: the CoE client refuses the upload, nothing is written past the buffer */
    std::vector<EC_T_BYTE> aShort(6 + 4, 0xEE);
    EXPECT_EQ(Api([&] {
                  return If().CoeSdoUpload(m_dwCoeSlave, C_wDataObject, 0, aShort.data(), 6, &dwRead, 5000, 0);
              }),
              EC_E_INVALIDSIZE);
    /* bytes read are the lesser of the buffer and the transfer's length, which a failed transfer keeps as given */
    EXPECT_EQ(dwRead, 6u);
    EXPECT_EQ(std::vector<EC_T_BYTE>(aShort.begin() + 6, aShort.end()), std::vector<EC_T_BYTE>(4, 0xEE));

    EXPECT_EQ(Api([&] { return If().CoeSdoUpload(m_dwCoeSlave, 0x6FFF, 0, abyVendor, 8, &dwRead, 5000, 0); }),
              EC_E_SDO_ABORTCODE_INDEX)
        << "an object the slave does not have";
    // The same rule as above: the lesser of 8 and 8. A caller must therefore look at the result
    // before using dwRead, as a failed upload can leave the full buffer size in it.
    EXPECT_EQ(dwRead, 8u);
}

/* a Req transfer returns at once; its client alone is told the result */
TEST_F(IfMbxTferTest, NotifiedUploadTellsItsClientOnly)
{
    ToPreop();
    Told                 oMine, oOther;
    EC_T_REGISTERRESULTS oRegMine, oRegOther;
    ASSERT_EQ(Api([&] { return If().RegisterClient(&Told::Notify, &oMine, &oRegMine); }), EC_E_NOERROR);
    ASSERT_EQ(Api([&] { return If().RegisterClient(&Told::Notify, &oOther, &oRegOther); }), EC_E_NOERROR);
    Transfer t(8, oRegMine.dwClntId);
    // Success here means only that the transfer was accepted. Its result arrives later through
    // Told::Notify, and t has to stay alive until then.
    ASSERT_EQ(Api([&] { return If().CoeSdoUploadReq(t.pTfer, m_dwCoeSlave, 0x1018, 1, 5000, 0); }), EC_E_NOERROR);
    WaitDone(t.pTfer);
    // The job task is stopped after the transfer has ended and before the lists are read, so no
    // cycle runs while the test looks at them.
    m_pRig->StopJobTask();
    ASSERT_EQ(oMine.aTfers.size(), 1u);
    const EC_T_MBXTFER& r = oMine.aTfers[0];
    EXPECT_EQ(r.eTferStatus, eMbxTferStatus_TferDone);
    EXPECT_EQ(r.dwErrorCode, EC_E_NOERROR);
    EXPECT_EQ(r.dwTferId, 42u);
    // The length told is that of the reply, 4, and no longer the 8 bytes the transfer offered.
    EXPECT_EQ(r.dwDataLen, 4u);
    EXPECT_EQ(r.MbxData.CoE.wStationAddress, C_wCoeStation);
    EXPECT_EQ(r.MbxData.CoE.wIndex, 0x1018);
    EXPECT_EQ(r.MbxData.CoE.bySubIndex, 1);
    // The data itself is in the transfer's own buffer; the notification's copy of the structure
    // only points there.
    EXPECT_EQ(t.aBuf[0], 2);
    EXPECT_TRUE(oOther.aTfers.empty());
}

/* only a download to the master's own dictionary acts on its pending state change */
TEST_F(IfMbxTferTest, OnlyADownloadToTheMasterRunsItsStateChange)
{
    ToPreop();
    std::vector<EC_T_BYTE> aData(16, 0);
    // The request field is written by hand, so the job task is stopped around each write and each
    // check, and no cycle can touch the field at the same time.
    m_pRig->StopJobTask();
    Master().m_wStateChngReq = eEcatState_INIT;
    m_pRig->StartJobTask();
    ASSERT_EQ(Api([&] { return If().CoeSdoDownload(m_dwCoeSlave, C_wDataObject, 0, aData.data(), 16, 5000, 0); }),
              EC_E_NOERROR);
    m_pRig->StopJobTask();
    EXPECT_EQ(Master().m_wStateChngReq, eEcatState_INIT) << "a slave's download leaves the master's request alone";
    // 0xFFFF is the value for "no request pending"; the check at the end expects the master to
    // have put it back by itself.
    Master().m_wStateChngReq = 0xFFFF;
    m_pRig->StartJobTask();

    // The value goes out as four bytes, low byte first, so the state stands in byte 0.
    EC_T_BYTE abyInit[4] = {eEcatState_INIT, 0, 0, 0};
    ASSERT_EQ(Api([&] { return If().CoeSdoDownload(EC_MASTER_SLAVE_ID, 0x2000, 0, abyInit, 4, 5000, 0); }),
              EC_E_NOERROR);
    // The download returns before the state change it starts has to be complete, so the test waits
    // for the order before it looks at the state.
    ASSERT_EQ(Api([this] { return If().WaitForOrder(nullptr, C_dwStateTimeoutMs); }), EC_E_NOERROR);
    m_pRig->StopJobTask();
    EXPECT_EQ(Master().m_wStateChngReq, 0xFFFF);
    EXPECT_EQ(If().GetMasterState(), eEcatState_INIT);
}

/* replies of every length: a reply shorter than its type's minimum is an error, one longer than the buffer is
 * cut to it and every length told describes copied bytes only */
TEST_F(IfMbxTferTest, CompletionBoundsEveryLengthByTheBuffer)
{
    struct Case
    {
        const char*       szWhat;
        EC_T_MBXTFER_TYPE eType;
        EC_T_DWORD        dwBufSize;
        EC_T_DWORD        dwReplyLen;
        EC_T_DWORD        dwExpected;
        EC_T_DWORD        dwDataLen; /* told in dwDataLen */
        // The unit depends on the type: entries for the object list, bytes for the name and the
        // data. The upload row has no such length, and its 0 is not checked.
        EC_T_DWORD        dwInnerLen; /* the list, name or data length told */
    };
    // The inner length is what remains of the cut reply after the fixed part. The list has 2 bytes
    // of type, so 40 bytes cut to 8 leave (8 - 2) / 2 = 3 entries. The object description has 6
    // fixed bytes: 10 - 6 = 4 and 8 - 6 = 2 bytes of name. The entry description has 10: 12 - 10 =
    // 2 bytes of data. Refused replies keep the length given at creation, 32.
    const Case aCases[] = {
        {"OD list of its type alone", eMbxTferType_COE_GETODLIST, 32, 2, EC_E_NOERROR, 2, 0},
        {"OD list, odd length", eMbxTferType_COE_GETODLIST, 32, 7, EC_E_INVALIDSIZE, 32, 0},
        {"OD list longer than the buffer", eMbxTferType_COE_GETODLIST, 8, 40, EC_E_NOERROR, 8, 3},
        {"object description, short", eMbxTferType_COE_GETOBDESC, 32, 5, EC_E_INVALIDSIZE, 32, 0},
        {"object description with name", eMbxTferType_COE_GETOBDESC, 32, 10, EC_E_NOERROR, 10, 4},
        {"object description past the buffer", eMbxTferType_COE_GETOBDESC, 8, 30, EC_E_NOERROR, 8, 2},
        {"entry description, short", eMbxTferType_COE_GETENTRYDESC, 32, 9, EC_E_INVALIDSIZE, 32, 0},
        {"entry description past the buffer", eMbxTferType_COE_GETENTRYDESC, 12, 40, EC_E_NOERROR, 12, 2},
        {"upload past the buffer", eMbxTferType_COE_SDO_UPLOAD, 4, 40, EC_E_NOERROR, 4, 0},
    };
    std::vector<EC_T_BYTE> aReply(64);
    // Byte i holds i + 1, so a field's value tells the offset it was read from, and no reply byte
    // equals the guard value 0xEE, since the highest is 64.
    for (size_t i = 0; i < aReply.size(); i++) {
        aReply[i] = (EC_T_BYTE)(i + 1);
    }
    for (const Case& c : aCases) {
        Transfer t(c.dwBufSize);
        t.aBuf.resize(c.dwBufSize + 8, 0xEE); /* guard bytes behind the buffer; the vector's capacity stays */
        t.pTfer->eMbxTferType              = c.eType;
        // MboxNotify is handed the command only, and this context leads it back to the transfer.
        t.Priv()->oEcMbxCmd.pvContext      = t.Priv();
        // Growing the vector can move its storage, so both pointers are set again after the
        // resize. The buffer size in the descriptor stays at dwBufSize, so the completion does not
        // know of the guard bytes.
        t.pTfer->MbxTferDesc.pbyMbxTferDescData = t.aBuf.data();
        t.pTfer->pbyMbxTferData            = t.aBuf.data();
        // Stands for a request that has been queued and waits for its reply.
        t.pTfer->eTferStatus               = eMbxTferStatus_Pend;
        // The call itself succeeds even for a reply that is too short; the verdict on the reply is
        // stored in the transfer.
        EXPECT_EQ(If().MboxNotify(&t.Priv()->oEcMbxCmd, aReply.data(), c.dwReplyLen, EC_E_NOERROR), EC_E_NOERROR)
            << c.szWhat;
        EXPECT_EQ(t.pTfer->dwErrorCode, c.dwExpected) << c.szWhat;
        EXPECT_EQ(t.pTfer->eTferStatus,
                  (c.dwExpected == EC_E_NOERROR) ? eMbxTferStatus_TferDone : eMbxTferStatus_TferReqError)
            << c.szWhat;
        EXPECT_EQ(t.pTfer->dwDataLen, c.dwDataLen) << c.szWhat;
        for (EC_T_DWORD b = c.dwBufSize; b < c.dwBufSize + 8; b++) {
            EXPECT_EQ(t.aBuf[b], 0xEE) << c.szWhat << ": written past the buffer";
        }
        // After an error the typed result in MbxData has no meaning, so it is not examined.
        if (c.dwExpected != EC_E_NOERROR) {
            continue;
        }
        const EC_T_MBX_DATA& d = t.pTfer->MbxData;
        switch (c.eType) {
        case eMbxTferType_COE_GETODLIST:
            EXPECT_EQ(d.CoE_ODList.wLen, c.dwInnerLen) << c.szWhat;
            // The list pointer is null exactly when the list has no entries; a reader may test
            // either of the two.
            EXPECT_EQ(d.CoE_ODList.pwOdList == EC_NULL, c.dwInnerLen == 0) << c.szWhat;
            break;
        case eMbxTferType_COE_GETOBDESC:
            EXPECT_EQ(d.CoE_ObDesc.wObNameLen, c.dwInnerLen) << c.szWhat;
            // Bytes 0 and 1 of the reply are 1 and 2, read low byte first as 0x0201.
            EXPECT_EQ(d.CoE_ObDesc.wObIndex, 0x0201) << c.szWhat;
            break;
        case eMbxTferType_COE_GETENTRYDESC:
            EXPECT_EQ(d.CoE_EntryDesc.wDataLen, c.dwInnerLen) << c.szWhat;
            // The access field begins at offset 8, where the reply holds 9; only the low six bits
            // are access rights.
            EXPECT_EQ(d.CoE_EntryDesc.byObAccess, 9 & 0x3F) << c.szWhat;
            break;
        default:
            break;
        }
    }
}

// An accepted abort sets bAbort in the private part and nothing more is expected here: the
// transfers were never started, so this also shows that an abort does not depend on a pending
// status.
TEST_F(IfMbxTferTest, OnlySdoAndFoeTransfersCanBeAborted)
{
    EXPECT_EQ(If().MbxTferAbort(nullptr), EC_E_INVALIDPARM);
    for (EC_T_MBXTFER_TYPE eType : {eMbxTferType_COE_SDO_DOWNLOAD, eMbxTferType_COE_SDO_UPLOAD,
                                    eMbxTferType_FOE_FILE_UPLOAD, eMbxTferType_FOE_SEG_DOWNLOAD}) {
        Transfer t(4);
        t.pTfer->eMbxTferType = eType;
        EXPECT_EQ(If().MbxTferAbort(t.pTfer), EC_E_NOERROR) << (int)eType;
        EXPECT_TRUE(t.Priv()->bAbort);
    }
    Transfer t(4);
    t.pTfer->eMbxTferType = eMbxTferType_SOE_WRITEREQUEST;
    EXPECT_EQ(If().MbxTferAbort(t.pTfer), EC_E_NOTSUPPORTED);
    EXPECT_FALSE(t.Priv()->bAbort);
}

} // namespace

namespace {

/* the builders of protocols without a client yet: every argument check, then "not supported"; VoE and raw
 * requests check theirs before anything is queued */
TEST_F(IfMbxTferTest, ProtocolsWithoutClientCheckTheirArgumentsThenAnswerNotSupported)
{
    Transfer        t(8);
    EC_T_DWORD      dwOut = 0, dwErr = 0, dwRes = 0;
    EC_T_BYTE       abyData[8] = {0};
    EC_T_BYTE       byFlags = 1, byNoFlags = 0;
    EC_T_AOE_NETID  oNetId = {{1, 2, 3, 4, 5, 6}};
    const EC_T_DWORD S = m_dwCoeSlave;
    /* a raw mailbox whose header tells 10 bytes of body */
    EC_T_BYTE abyRaw[16] = {10, 0, 0, 0, 0, 3};
    struct Case
    {
        const char*                 szWhat;
        std::function<EC_T_DWORD()> fn;
        EC_T_DWORD                  dwExpected;
    };
    // Drive 8 is one above the highest number, as SoE has three bits for the drive. Missing
    // element flags and flags of zero are different errors: the first is a bad argument, the
    // second a request that selects no element.
    const Case aCases[] = {
        {"SoE read req, drive 8", [&] { return If().SoeReadReq(t.pTfer, S, 8, &byFlags, 1, 1000); },
         EC_E_SOE_ERRORCODE_INVL_DRIVE_NO},
        {"SoE write req, no flags", [&] { return If().SoeWriteReq(t.pTfer, S, 0, nullptr, 1, 1000); },
         EC_E_INVALIDPARM},
        {"SoE write req, flags 0", [&] { return If().SoeWriteReq(t.pTfer, S, 0, &byNoFlags, 1, 1000); },
         EC_E_SOE_ERRORCODE_NO_ELEM_ADR},
        {"SoE read req, no wait", [&] { return If().SoeReadReq(t.pTfer, S, 0, &byFlags, 1, 0); }, EC_E_INVALIDPARM},
        {"SoE read, no length out", [&] { return If().SoeRead(S, 0, &byFlags, 1, abyData, 8, nullptr, 1000); },
         EC_E_INVALIDPARM},
        {"SoE write, no data", [&] { return If().SoeWrite(S, 0, &byFlags, 1, nullptr, 0, 1000); }, EC_E_INVALIDPARM},
        {"SoE abort, no wait", [&] { return If().SoeAbortProcCmd(S, 0, &byFlags, 1, 0); }, EC_E_INVALIDPARM},
        /* the arguments pass: the slave, off the bus, is what refuses */
        {"SoE abort", [&] { return If().SoeAbortProcCmd(S, 0, &byFlags, 1, 1000); }, EC_E_SLAVE_NOT_PRESENT},
        {"VoE write req, no transfer", [&] { return If().VoeWriteReq(nullptr, S, 1000); }, EC_E_INVALIDPARM},
        {"VoE write, no wait", [&] { return If().VoeWrite(S, abyData, 8, 0); }, EC_E_INVALIDPARM},
        {"AoE read req, no net id", [&] { return If().AoeReadReq(t.pTfer, S, nullptr, 1, 2, 3, 1000); },
         EC_E_INVALIDPARM},
        {"AoE read, length 0",
         [&] { return If().AoeRead(S, &oNetId, 1, 2, 3, 0, abyData, &dwOut, &dwErr, &dwRes, 1000); },
         EC_E_INVALIDPARM},
        {"AoE write, no result out",
         [&] { return If().AoeWrite(S, &oNetId, 1, 2, 3, 8, abyData, &dwErr, nullptr, 1000); }, EC_E_INVALIDPARM},
        {"AoE read-write",
         [&] { return If().AoeReadWrite(S, &oNetId, 1, 2, 3, 8, 4, abyData, &dwOut, &dwErr, &dwRes, 1000); },
         EC_E_SLAVE_NOT_PRESENT},
        {"AoE write control, no wait",
         [&] { return If().AoeWriteControl(S, &oNetId, 1, 2, 3, 0, nullptr, &dwErr, &dwRes, 0); }, EC_E_INVALIDPARM},
        /* addressed to station 0: the master's own dictionary answers, here that object 0 does not exist */
        {"raw mailbox", [&] { return If().SendRawMbx(0, abyRaw, 16, 1000); }, EC_E_SDO_ABORTCODE_INDEX},
        {"raw mailbox, no wait", [&] { return If().SendRawMbx(0, abyRaw, 16, 0); }, EC_E_INVALIDPARM},
        {"raw mailbox, no header", [&] { return If().SendRawMbx(0, abyRaw, 5, 1000); }, EC_E_INVALIDSIZE},
        /* the header's length reaches past the bytes given */
        {"raw mailbox, header longer than given", [&] { return If().SendRawMbx(0, abyRaw, 15, 1000); },
         EC_E_INVALIDSIZE},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(c.fn(), c.dwExpected) << c.szWhat;
    }
    // Looked at once after all the rows: a single row that had prepared the shared transfer would
    // show up here.
    EXPECT_EQ(t.pTfer->eTferStatus, eMbxTferStatus_Idle) << "no transfer was started";
    EXPECT_EQ(t.Priv()->oEcMbxCmd.cmdId, 0u);
}

/* the FoE builders: every argument check before a transfer starts; here the slave is off the bus */
TEST_F(IfMbxTferTest, FoeBuildersCheckTheirArgumentsBeforeTheTransferStarts)
{
    Transfer        t(8);
    EC_T_DWORD      dwOut = 0;
    EC_T_BYTE       abyData[8] = {0};
    // Only the length passed along counts for the limit: 64 bytes of this name are accepted and
    // get as far as the absent slave, 65 are refused.
    const EC_T_CHAR achName65[65] = {'n'};
    const EC_T_DWORD S = m_dwCoeSlave;
    struct Case
    {
        const char*                 szWhat;
        std::function<EC_T_DWORD()> fn;
        EC_T_DWORD                  dwExpected;
    };
    const Case aCases[] = {
        {"FoE upload req", [&] { return If().FoeUploadReq(t.pTfer, S, "f", 1, 0, 1000); }, EC_E_SLAVE_NOT_PRESENT},
        {"FoE upload req, 65-byte name", [&] { return If().FoeUploadReq(t.pTfer, S, achName65, 65, 0, 1000); },
         EC_E_INVALIDPARM},
        {"FoE upload req, no transfer", [&] { return If().FoeUploadReq(nullptr, S, "f", 1, 0, 1000); },
         EC_E_INVALIDPARM},
        {"FoE download req, 64-byte name", [&] { return If().FoeDownloadReq(t.pTfer, S, achName65, 64, 0, 1000); },
         EC_E_SLAVE_NOT_PRESENT},
        {"FoE file upload", [&] { return If().FoeFileUpload(S, "f", 1, abyData, 8, &dwOut, 0, 1000); },
         EC_E_SLAVE_NOT_PRESENT},
        {"FoE file upload, no wait", [&] { return If().FoeFileUpload(S, "f", 1, abyData, 8, &dwOut, 0, 0); },
         EC_E_INVALIDPARM},
        {"FoE file upload, no length out", [&] { return If().FoeFileUpload(S, "f", 1, abyData, 8, nullptr, 0, 1000); },
         EC_E_INVALIDPARM},
        {"FoE file download, 65-byte name",
         [&] { return If().FoeFileDownload(S, achName65, 65, abyData, 8, 0, 1000); }, EC_E_INVALIDPARM},
        {"FoE segmented upload", [&] { return If().FoeSegmentedUploadReq(t.pTfer, S, "f", 1, 8, 0, 1000); },
         EC_E_SLAVE_NOT_PRESENT},
        {"FoE segmented download, no transfer",
         [&] { return If().FoeSegmentedDownloadReq(nullptr, S, "f", 1, 8, 0, 1000); }, EC_E_INVALIDPARM},
        {"FoE segmented download, long name",
         [&] { return If().FoeSegmentedDownloadReq(t.pTfer, S, achName65, 65, 8, 0, 1000); }, EC_E_INVALIDPARM},
        {"FoE upload req, data longer than its buffer",
         [&] {
             // One byte more than the 8-byte buffer. The length is put back afterwards because the
             // transfer is shared by the whole table.
             t.pTfer->dwDataLen = 9;
             const EC_T_DWORD dwRes = If().FoeUploadReq(t.pTfer, S, "f", 1, 0, 1000);
             t.pTfer->dwDataLen = 8;
             return dwRes;
         },
         EC_E_INVALIDPARM},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(c.fn(), c.dwExpected) << c.szWhat;
    }
    // A pending transfer belongs to the master until it ends, so a second request on it must be
    // refused even though its arguments are good. This comes after the table, whose rows need a
    // transfer that is not pending.
    t.pTfer->eTferStatus = eMbxTferStatus_Pend;
    EXPECT_EQ(If().FoeSegmentedUploadReq(t.pTfer, S, "f", 1, 8, 0, 1000), EC_E_INVALIDSTATE) << "owned by the master";
}

TEST_F(IfMbxTferTest, SerializedOrParallelProtocolsPerSlave)
{
    // The cast to the mailbox slave class fits the CoE slave only; a slave without a mailbox must
    // not be cast this way.
    CEcMbSlave* pSlave = (CEcMbSlave*)Master().m_ppEcSlave[m_dwCoeSlave];
    EXPECT_EQ(If().SlaveSerializeMbxTfers(m_dwCoeSlave), EC_E_NOERROR);
    EXPECT_TRUE(pSlave->m_bSerializeMbxProtocols);
    EXPECT_EQ(If().SlaveParallelMbxTfers(m_dwCoeSlave), EC_E_NOERROR);
    EXPECT_FALSE(pSlave->m_bSerializeMbxProtocols);
    // The refusals use the same codes as a transfer to these slaves would: invalid id, no such
    // slave, no mailbox.
    EXPECT_EQ(If().SlaveSerializeMbxTfers(0xFFFFFFFF), EC_E_INVALIDPARM);
    EXPECT_EQ(If().SlaveParallelMbxTfers(0xFFFF), EC_E_NOTFOUND);
    EXPECT_EQ(If().SlaveSerializeMbxTfers(m_dwPlainSlave), EC_E_NO_MBX_SUPPORT);
}

} // namespace

TEST_F(IfMbxTferTest, ABlockingUploadFromASlaveThatNeverAnswersEndsWithinItsTimeOut)
{
    ToPreop();
    // Switched on only after PREOP is reached, so the silence affects the upload and not the way
    // there.
    m_pRig->pSegment->Slave(m_dwCoeSlave).SetMailboxAnswer(SimSlaveConfig::kMbxNeverAnswers);
    EC_T_BYTE  abyValue[4] = {0};
    EC_T_DWORD dwRead      = 0;
    uint64_t   qwMs        = 0;
    /* timed on the calling task: the test thread sees the end only later, while the job task goes on */
    EXPECT_EQ(Api([&] {
                  const uint64_t   qwStart = HostTimeNowUs();
                  const EC_T_DWORD dwRes = If().CoeSdoUpload(m_dwCoeSlave, 0x1018, 1, abyValue, 4, &dwRead, 3000, 0);
                  // Microseconds are cut down to whole milliseconds, so 3001.9 ms still counts as
                  // 3001 and passes the upper bound.
                  qwMs                   = (HostTimeNowUs() - qwStart) / 1000;
                  return dwRes;
              }),
              EC_E_TIMEOUT);
    EXPECT_GE(qwMs, 3000u);
    EXPECT_LE(qwMs, 3001u) << "its time-out and one cycle";
}

// The upload blocks one API task while a second one asks for INIT. The state change has to finish
// on its own time, and the upload has to end with an error instead of running to its 60 s
// time-out.
TEST_F(IfMbxTferTest, AnInitRequestDuringASegmentedUploadIsNotHeldBackByIt)
{
    const EC_T_WORD C_wBigObject = 0x2101;
    const EC_T_DWORD C_dwBig     = 4000;
    SimCoeObject     oBig;
    oBig.wIndex = C_wBigObject;
    oBig.name   = "Big";
    SimCoeEntry e;
    e.wDataType  = SimCoe::DtOctetString;
    // The bit length has to fit in 16 bits: 4000 * 8 = 32000 does, while anything above 8191 bytes
    // would be cut by the cast.
    e.wBitLength = (EC_T_WORD)(C_dwBig * 8);
    e.wAccess    = SimCoe::AccRW;
    oBig.aEntries.push_back(e);
    m_pOd->Add(oBig);
    ASSERT_TRUE(m_pOd->SetValue(C_wBigObject, 0, std::vector<uint8_t>(C_dwBig, 0x5A)));
    ToPreop();
    /* every segment takes 20 ms: the whole upload several seconds */
    m_pRig->pSegment->Slave(m_dwCoeSlave).SetMailboxAnswer(20000);
    std::vector<EC_T_BYTE> aBuf(C_dwBig);
    EC_T_DWORD             dwRead = 0;
    // Post returns while the upload is still running, and the lambda writes to aBuf and dwRead.
    // Both must outlive it, which the Wait at the end of the test takes care of.
    m_pRig->oApi.Post([&] {
        return If().CoeSdoUpload(m_dwCoeSlave, C_wBigObject, 0, aBuf.data(), C_dwBig, &dwRead, 60000, 0);
    });
    // At 20 ms an answer, 200 ms are enough for about ten of them, so the upload is well under way
    // but far from done.
    InterfaceOnBusRig::LetTimePass(200);
    // gtest evaluates the message only when the check fails. The Wait in it therefore does not
    // block a passing run; on a failure the upload is already over and Wait yields its result.
    ASSERT_TRUE(m_pRig->oApi.Busy()) << "the upload still runs: " << std::hex << m_pRig->oApi.Wait() << " " << dwRead;
    // The rig's own API task is occupied by the upload, so the second call needs a task of its
    // own.
    ApiTask  oSecond;
    uint64_t qwMs = 0;
    EXPECT_EQ(oSecond.Run([&] {
                  const uint64_t   qwStart = HostTimeNowUs();
                  const EC_T_DWORD dwRes   = If().SetMasterState(C_dwStateTimeoutMs, eEcatState_INIT);
                  qwMs                     = (HostTimeNowUs() - qwStart) / 1000;
                  return dwRes;
              }),
              EC_E_NOERROR);
    EXPECT_LT(qwMs, 1000u);
    // Waits for the upload's end as well as checking it, so the posted lambda has let go of the
    // local buffer before the test returns.
    EXPECT_NE(m_pRig->oApi.Wait(), EC_E_NOERROR) << "the slave's mailbox is gone in INIT";
}
