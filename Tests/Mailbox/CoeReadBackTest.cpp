/*
 * SDO downloads and uploads of a 32-bit value of one slave with a second client at once, in lockstep, where the
 * mailbox's read repeat is given up: the message the slave puts back on the master's toggle is the last one the
 * master already took, and it must not be taken again as the answer of a later request. Every value read back is
 * the one the slave holds, and the next call after the fault works.
 */
#include "MbxProtocolsBus.h"
#include "MbxReadBackFlows.h"

#include "EcError.h"
#include "EcText.h"
#include "SimObjectDictionary.h"

namespace {

const EC_T_WORD C_wValue = C_wMbxReadBackValue;

std::vector<EC_T_BYTE> Bytes(EC_T_DWORD dwValue)
{
    return {(EC_T_BYTE)dwValue, (EC_T_BYTE)(dwValue >> 8), (EC_T_BYTE)(dwValue >> 16), (EC_T_BYTE)(dwValue >> 24)};
}

class CoeReadBack
{
public:
    CoeReadBack() { b.Sim().Dictionary()->Add(MbxReadBackValueObject()); }
    /* a download of the value, or an upload of it */
    MbxRequest Make(bool bUpload, EC_T_DWORD dwValue = 0)
    {
        MbxRequest q;
        q.eKind               = bUpload ? MbxKind::CoeUpload : MbxKind::CoeDownload4;
        const EC_T_DWORD dwId = b.Slave()->m_dwSlaveId;
        q.pTfer.reset(new MbxTransfer(dwId, bUpload ? eMbxTferType_COE_SDO_UPLOAD : eMbxTferType_COE_SDO_DOWNLOAD,
                                      EC_MAILBOX_CMDID_COE_SDO, bUpload ? EC_MAILBOX_CMD_UPLOAD : EC_MAILBOX_CMD_DOWNLOAD,
                                      bUpload ? std::vector<EC_T_BYTE>() : Bytes(dwValue), 4));
        q.pTfer->Cmd()->wMbxSubType     = bUpload ? ETHERCAT_CANOPEN_TYPE_SDORES : ETHERCAT_CANOPEN_TYPE_SDOREQ;
        q.pTfer->Cmd()->sIndex.index    = C_wValue;
        q.pTfer->Cmd()->sIndex.subIndex = 0;
        return q;
    }
    std::vector<EC_T_BYTE> Held() { return b.Sim().Dictionary()->Value(C_wValue, 0); }
    /* a download and an upload after it, without faults: both succeed, the upload with the value written */
    void ExpectWriteAndReadBack(EC_T_DWORD dwValue)
    {
        MbxRequest qDown = Make(false, dwValue);
        MbxRequest qUp   = Make(true);
        ASSERT_EQ(EC_E_NOERROR, b.Queue(qDown));
        ASSERT_EQ(EC_E_NOERROR, b.Queue(qUp));
        b.RunUntilDone({&qDown, &qUp}, MbxProtocolsBus::C_dwTimeoutMs + 100);
        ASSERT_NE(nullptr, b.Done(qDown));
        ASSERT_NE(nullptr, b.Done(qUp));
        EXPECT_EQ(EC_E_NOERROR, b.Done(qDown)->dwResult) << EcErrorText(b.Done(qDown)->dwResult);
        EXPECT_EQ(EC_E_NOERROR, b.Done(qUp)->dwResult) << EcErrorText(b.Done(qUp)->dwResult);
        EXPECT_EQ(Bytes(dwValue), b.Done(qUp)->aData);
    }
    SimFault Fault(SimFault::Kind eKind, int nCommand, int nAdo, int nLength, uint32_t dwTimes)
    {
        SimFault f;
        f.kind     = eKind;
        f.nCommand = nCommand;
        f.nAdo     = nAdo;
        f.nLength  = nLength;
        f.dwTimes  = dwTimes;
        return f;
    }

    MbxProtocolsBus b;
};

} // namespace

TEST(CoeReadBack, AMessageTheSlavePutsBackAfterTheRepeatWasGivenUpIsNotTakenForALaterRequestsAnswer)
{
    /* a download whose writes' replies are all lost (the slave took it) and whose answer's read is lost on its way
     * out: the master asks the slave to repeat, the slave puts back the last message the master read and the
     * acknowledge never comes back; the download ends at its time-out, and the upload of a second client queued
     * behind it must read the value the slave holds, not the last message again: the answer of an upload of the
     * value before, or the last segment of a longer upload; then the next pair without faults */
    for (bool bSegmented : {false, true}) {
        SCOPED_TRACE(bSegmented ? "the last message read: an upload's last segment" : "the last message read: an "
                                                                                      "upload's answer");
        CoeReadBack t;
        ASSERT_EQ(EC_E_NOERROR, t.b.r.dwScanResult);
        t.ExpectWriteAndReadBack(0x11111111);
        if (bSegmented) {
            MbxRequest qLong = t.b.Make(MbxKind::CoeDownload300, 1);
            ASSERT_EQ(EC_E_NOERROR, t.b.Queue(qLong));
            t.b.RunUntilDone({&qLong}, MbxProtocolsBus::C_dwTimeoutMs + 100);
            MbxRequest qLongUp = t.b.Make(MbxKind::CoeDownload300, 1);
            qLongUp.pTfer->Cmd()->wMbxCmdType = EC_MAILBOX_CMD_UPLOAD;
            qLongUp.pTfer->Cmd()->wMbxSubType = ETHERCAT_CANOPEN_TYPE_SDORES;
            ASSERT_EQ(EC_E_NOERROR, t.b.Queue(qLongUp));
            t.b.RunUntilDone({&qLongUp}, MbxProtocolsBus::C_dwTimeoutMs + 100);
            ASSERT_NE(nullptr, t.b.Done(qLongUp));
            ASSERT_EQ(EC_E_NOERROR, t.b.Done(qLongUp)->dwResult) << EcErrorText(t.b.Done(qLongUp)->dwResult);
        }
        CEcMbSlave*      pSlave  = t.b.Slave();
        const uint32_t   dwTries = t.b.r.pMaster->m_dwMaxAcycCmdRetries + 1;
        const EC_T_DWORD dwTmo   = 300;
        t.b.r.aCompletions.clear();
        MbxRequest qDown = t.Make(false, 0x22222222);
        MbxRequest qUp   = t.Make(true);
        t.b.r.pSegment->AddFault(t.Fault(SimFault::Kind::DropReply, EC_CMD_TYPE_FPWR, pSlave->MbxOutStart(), -1, 0));
        t.b.r.pSegment->AddFault(
            t.Fault(SimFault::Kind::DropFrame, EC_CMD_TYPE_FPRD, pSlave->MbxInStart(), pSlave->MbxInLen(), dwTries));
        t.b.r.pSegment->AddFault(t.Fault(SimFault::Kind::DropReply, EC_CMD_TYPE_FPRD, 0x080F, 1, 0));
        ASSERT_EQ(EC_E_NOERROR, t.b.Queue(qDown, dwTmo));
        ASSERT_EQ(EC_E_NOERROR, t.b.Queue(qUp, MbxProtocolsBus::C_dwTimeoutMs));
        bool bRepeat = false;
        for (EC_T_DWORD i = 0; (i < dwTmo + 50) && (t.b.Done(qDown) == nullptr); i++) {
            t.b.r.Job();
            bRepeat = bRepeat || (pSlave->m_mbxLayer.eState == eMbxLayerState_Repeat);
        }
        t.b.r.pSegment->ClearFaults();
        EXPECT_TRUE(bRepeat) << "the answer's read was asked for again";
        ASSERT_NE(nullptr, t.b.Done(qDown));
        EXPECT_EQ(EC_E_TIMEOUT, t.b.Done(qDown)->dwResult) << EcErrorText(t.b.Done(qDown)->dwResult);
        ASSERT_EQ(Bytes(0x22222222), t.Held()) << "the slave took the download";
        t.b.RunUntilDone({&qUp}, MbxProtocolsBus::C_dwTimeoutMs + 100);
        ASSERT_NE(nullptr, t.b.Done(qUp));
        EXPECT_EQ(EC_E_NOERROR, t.b.Done(qUp)->dwResult) << EcErrorText(t.b.Done(qUp)->dwResult);
        EXPECT_EQ(t.Held(), t.b.Done(qUp)->aData) << "the upload read the value the slave holds";
        t.b.r.aCompletions.clear();
        t.ExpectWriteAndReadBack(0x33333333);
    }
}

TEST(CoeReadBack, AfterARepeatGivenUpOnAnAnswerWhoseReplyWasLostTheNextCallsSucceed)
{
    /* the other side of the rule above: the upload's answer was read out of the slave but its reply lost, the
     * master's toggles are lost on their way out, and the upload ends at its time-out; the slave's next messages
     * are answers again, and the next download and upload succeed */
    CoeReadBack t;
    ASSERT_EQ(EC_E_NOERROR, t.b.r.dwScanResult);
    t.ExpectWriteAndReadBack(0x11111111);
    CEcMbSlave*      pSlave  = t.b.Slave();
    const uint32_t   dwTries = t.b.r.pMaster->m_dwMaxAcycCmdRetries + 1;
    const EC_T_DWORD dwTmo   = 300;
    t.b.r.aCompletions.clear();
    MbxRequest qLost = t.Make(true);
    t.b.r.pSegment->AddFault(
        t.Fault(SimFault::Kind::DropReply, EC_CMD_TYPE_FPRD, pSlave->MbxInStart(), pSlave->MbxInLen(), dwTries));
    t.b.r.pSegment->AddFault(t.Fault(SimFault::Kind::DropFrame, EC_CMD_TYPE_FPWR, 0x080E, 1, 0));
    ASSERT_EQ(EC_E_NOERROR, t.b.Queue(qLost, dwTmo));
    bool bRepeat = false;
    for (EC_T_DWORD i = 0; (i < dwTmo + 50) && (t.b.Done(qLost) == nullptr); i++) {
        t.b.r.Job();
        bRepeat = bRepeat || (pSlave->m_mbxLayer.eState == eMbxLayerState_Repeat);
    }
    t.b.r.pSegment->ClearFaults();
    EXPECT_TRUE(bRepeat) << "the answer's read was asked for again";
    ASSERT_NE(nullptr, t.b.Done(qLost));
    EXPECT_EQ(EC_E_TIMEOUT, t.b.Done(qLost)->dwResult) << EcErrorText(t.b.Done(qLost)->dwResult);
    t.b.r.aCompletions.clear();
    t.ExpectWriteAndReadBack(0x22222222);
}
