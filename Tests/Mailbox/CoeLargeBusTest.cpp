/* SDO uploads of every CoE slave of generated networks of 100 and 500 slaves at once, in lockstep, with frames
 * lost at random on the way out and back and a share of the slaves answering what their transfer cannot take:
 * every transfer ends once, within its time-out, with its data or a code, and never with success without it */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "EniGenerator.h"
#include "SimSdoServer.h"

#include <map>
#include <random>
#include <string>

namespace {

const EC_T_DWORD C_dwTimeoutMs  = 1000;
const EC_T_DWORD C_dwAbortWait  = 500;
const EC_T_WORD  C_wIdentity    = 0x1018;

struct Upload
{
    CEcMbSlave*                  pSlave;
    SimSlave*                    pSim;
    bool                         bWrongAnswer;
    std::unique_ptr<MbxTransfer> pTfer;
};

size_t CompletionsOf(const MailboxBusRig& r, const MbxTransfer& t, const MbxCompletion** ppLast)
{
    size_t n = 0;
    for (const MbxCompletion& c : r.aCompletions) {
        if (c.pCmd == &t.oTfer.oEcMbxCmd) {
            n++;
            *ppLast = &c;
        }
    }
    return n;
}

void RunAllAtOnce(unsigned nSlaves)
{
    SCOPED_TRACE(nSlaves);
    const std::string  oDoc = GenerateEni(nSlaves);
    MasterOnBusOptions oOptions;
    oOptions.pEniDoc     = &oDoc;
    oOptions.fnParms = [nSlaves](EC_T_INIT_MASTER_PARMS& o) { o.dwMaxBusSlaves = nSlaves; };
    MailboxBusRig r(oOptions);
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    r.pMaster->m_FeatureField.dwMbxCmdTimeout = C_dwAbortWait;
    std::map<EC_T_WORD, SimSlave*> aSims;
    for (size_t i = 0; i < r.pSegment->SlaveCount(); i++) {
        aSims[r.pSegment->Slave(i).StationAddress()] = &r.pSegment->Slave(i);
    }
    std::vector<Upload> aUploads;
    for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
        CEcMbSlave* pSlave = r.MbSlave(r.pMaster->m_ppEcSlave[i]->m_wFixedAddr);
        if ((pSlave == nullptr) || (pSlave->m_pCoEDesc == nullptr)) {
            continue;
        }
        SimSlave* pSim = aSims[pSlave->m_wFixedAddr];
        ASSERT_NE(nullptr, pSim);
        ASSERT_NE(nullptr, pSim->SdoServer());
        ASSERT_EQ(eEcatState_PREOP, pSlave->m_wCurrStateMachDevState);
        /* every third slave answers its upload as if it were a download */
        const bool bWrong = (aUploads.size() % 3) == 1;
        if (bWrong) {
            pSim->SdoServer()->Knobs().aReplies = {{0x20, 0, 0, 0, 1, 2, 3, 4}};
        }
        Upload u{pSlave, pSim, bWrong, std::unique_ptr<MbxTransfer>(new MbxTransfer(
                                             pSlave->m_dwSlaveId, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO,
                                             EC_MAILBOX_CMD_UPLOAD, {}, 4))};
        EcMailboxCmd* c    = u.pTfer->Cmd();
        c->wMbxSubType     = ETHERCAT_CANOPEN_TYPE_SDORES;
        c->sIndex.index    = C_wIdentity;
        c->sIndex.subIndex = 1;
        aUploads.push_back(std::move(u));
    }
    ASSERT_LE(nSlaves / 4, aUploads.size());
    for (Upload& u : aUploads) {
        u.pTfer->Cmd()->oTimeout.Start(C_dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
        ASSERT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(u.pSlave->m_dwSlaveId, u.pTfer->Cmd()));
    }
    std::mt19937 oRandom(nSlaves);
    for (EC_T_DWORD j = 0; j < C_dwTimeoutMs + C_dwAbortWait + 50; j++) {
        /* about one frame in twenty lost, on its way out or back */
        if (oRandom() % 20 == 0) {
            SimFault oLoss;
            oLoss.kind = (oRandom() % 2) ? SimFault::Kind::DropFrame : SimFault::Kind::DropReply;
            r.pSegment->AddFault(oLoss);
        }
        r.Job();
    }
    r.pSegment->ClearFaults();
    size_t nSucceeded = 0, nRight = 0;
    for (const Upload& u : aUploads) {
        nRight += u.bWrongAnswer ? 0 : 1;
        SCOPED_TRACE(u.pSlave->m_wFixedAddr);
        const MbxCompletion* pDone = nullptr;
        ASSERT_EQ(1u, CompletionsOf(r, *u.pTfer, &pDone)) << "ended once, within its time-out";
        if (pDone->dwResult == EC_E_NOERROR) {
            EXPECT_FALSE(u.bWrongAnswer);
            EXPECT_EQ(u.pSim->Dictionary()->Value(C_wIdentity, 1), pDone->aData);
            nSucceeded++;
        } else {
            EXPECT_TRUE(pDone->aData.empty());
        }
    }
    EXPECT_LT(nRight / 2, nSucceeded) << "loss is no reason for most to fail";
}

} // namespace

TEST(CoeLargeBus, EveryUploadOfEverySlaveEndsOnceWithItsDataOrItsCodeUnderFrameLoss)
{
    RunAllAtOnce(100);
    RunAllAtOnce(500);
}
