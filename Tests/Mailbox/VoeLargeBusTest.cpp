/* VoE writes, raw mailbox requests and slave-to-slave messages of every VoE terminal of a generated network of 100
 * slaves at once, in lockstep, with frames lost at random on the way out and back and mailbox writes refused by the
 * acyclic queue now and then: every request ends once, within its time-out, with its result or a code; a raw
 * request that succeeded had its answer, and no pooled slave-to-slave command is lost */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "EniGenerator.h"
#include "SimVoeServer.h"

#include <map>
#include <set>
#include <random>

namespace {

const EC_T_DWORD C_dwTimeoutMs = 3000;
const EC_T_DWORD C_dwS2SCmds   = 64;

struct Flow
{
    CEcMbSlave*                  pSlave;
    bool                         bRaw;
    std::unique_ptr<MbxTransfer> pTfer;
};

std::vector<EC_T_BYTE> VoeBody(size_t n, EC_T_DWORD dwSeed)
{
    std::vector<EC_T_BYTE> a(n);
    for (size_t i = 0; i < n; i++) {
        a[i] = (EC_T_BYTE)(i * 5 + dwSeed);
    }
    return a;
}

} // namespace

TEST(VoeLargeBus, EveryVoeRawAndSlaveToSlaveFlowEndsOnceWithinItsTimeOut)
{
    const unsigned    nSlaves = 100;
    EniMailboxOptions oMbx;
    oMbx.bVoe               = true;
    const std::string  oDoc = GenerateEni(nSlaves, true, oMbx);
    MasterOnBusOptions oOptions;
    oOptions.pEniDoc = &oDoc;
    oOptions.fnParms = [](EC_T_INIT_MASTER_PARMS& o) {
        o.dwMaxS2SMbxSize       = 256;
        o.dwMaxQueuedS2SMbxTfer = C_dwS2SCmds;
    };
    MailboxBusRig r(oOptions);
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    std::map<EC_T_WORD, SimSlave*> aSims = r.SimsByStation();
    std::vector<Flow>      aFlows;
    std::vector<EC_T_WORD> aVoeStations;
    for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
        CEcMbSlave* pSlave = r.MbSlave(r.pMaster->m_ppEcSlave[i]->m_wFixedAddr);
        if ((pSlave == nullptr) || (pSlave->m_pVoEDesc == nullptr)) {
            continue;
        }
        aVoeStations.push_back(pSlave->m_wFixedAddr);
        Flow f;
        f.pSlave = pSlave;
        f.bRaw   = (aFlows.size() % 2) != 0;
        std::vector<EC_T_BYTE> aData = VoeBody(40, i);
        if (f.bRaw) {
            std::vector<EC_T_BYTE> aMsg = {(EC_T_BYTE)aData.size(), 0, 0, 0, 0, ETHERCAT_MBOX_TYPE_VOE};
            aMsg.insert(aMsg.end(), aData.begin(), aData.end());
            f.pTfer.reset(new MbxTransfer(pSlave->m_dwSlaveId, eMbxTferType_RAWMBX, EC_MAILBOX_CMDID_RAW,
                                          EC_MAILBOX_CMD_UPLOAD, aMsg, (EC_T_DWORD)aMsg.size()));
        } else {
            f.pTfer.reset(new MbxTransfer(pSlave->m_dwSlaveId, eMbxTferType_VOE_MBX_WRITE, EC_MAILBOX_CMDID_VOE_WRITE,
                                          EC_MAILBOX_CMD_DOWNLOAD, aData, (EC_T_DWORD)aData.size()));
        }
        f.pTfer->Cmd()->dwInvokeId = 0x100 + i;
        f.pTfer->Cmd()->wMbxType   = f.bRaw ? 0 : ETHERCAT_MBOX_TYPE_VOE;
        aFlows.push_back(std::move(f));
    }
    ASSERT_LE(nSlaves / 4, aFlows.size());
    for (Flow& f : aFlows) {
        f.pTfer->Cmd()->oTimeout.Start(C_dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
        ASSERT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(f.pSlave->m_dwSlaveId, f.pTfer->Cmd()));
    }
    /* every VoE terminal sends a message of its own to the next one */
    for (size_t i = 0; i < aVoeStations.size(); i++) {
        aSims[aVoeStations[i]]->VoeServer()->Send(VoeBody(30, (EC_T_DWORD)i),
                                                  aVoeStations[(i + 1) % aVoeStations.size()]);
    }
    std::mt19937 oRandom(nSlaves);
    r.JobsWithLoss(C_dwTimeoutMs + 100, oRandom);
    /* the raw answers are the completions of transfers the master made for them: neither a flow's nor a VoE
     * receive object's command (their own lived on the job's stack, only their data is looked at) */
    std::set<PEcMailboxCmd> aKnown;
    for (const Flow& f : aFlows) {
        aKnown.insert(f.pTfer->Cmd());
        aKnown.insert(&f.pSlave->m_pvVoeMbxTferObj->oEcMbxCmd);
    }
    std::map<EC_T_WORD, size_t> aAnswers;
    for (const MbxCompletion& c : r.aCompletions) {
        if (aKnown.count(c.pCmd) == 0) {
            ASSERT_LE((size_t)ETHERCAT_MBOX_HEADER_LEN, c.aData.size());
            aAnswers[EcGetWord(&c.aData[2])]++;
        }
    }
    size_t nSucceeded = 0;
    for (const Flow& f : aFlows) {
        SCOPED_TRACE(f.pSlave->m_wFixedAddr);
        size_t     nEnds    = 0;
        EC_T_DWORD dwResult = EC_E_ERROR;
        for (const MbxCompletion& c : r.aCompletions) {
            if (c.pCmd == f.pTfer->Cmd()) {
                nEnds++;
                dwResult = c.dwResult;
            }
        }
        ASSERT_EQ(1u, nEnds) << "ended once, within its time-out";
        const size_t nAnswers = aAnswers[f.pSlave->m_wFixedAddr];
        if (dwResult == EC_E_NOERROR) {
            nSucceeded++;
            EXPECT_EQ(f.bRaw ? 1u : 0u, nAnswers) << "a raw request's answer, once, under its station";
        } else {
            EXPECT_GE(f.bRaw ? 1u : 0u, nAnswers);
        }
    }
    EXPECT_LT(aFlows.size() / 2, nSucceeded) << "loss is no reason for most to fail";
    size_t nForwarded = 0;
    for (EC_T_WORD w : aVoeStations) {
        for (const SimVoeServer::Received& m : aSims[w]->VoeServer()->ReceivedMessages()) {
            nForwarded += (m.wAddress != 0 && m.wAddress != ETHERCAT_MBOX_ADDRESS_RAW) ? 1 : 0;
        }
    }
    EXPECT_LT(aVoeStations.size() / 2, nForwarded);
    EXPECT_EQ(C_dwS2SCmds, r.pMaster->m_pFreeS2SMbxCmd->GetCount()) << "every forwarded command back in the pool";
}
