/* FoE reads and writes of every FoE terminal of generated networks of 100 slaves and of the largest bus at once,
 * in lockstep, with frames lost at random on the way out and back and mailbox writes refused by the acyclic
 * queue now and then: every transfer ends once, within its time-out, with its data byte for byte or a code */
#include "MailboxBusRig.h"
#include "LargestBus.h"

#include "EcError.h"
#include "EniGenerator.h"
#include "SimFoeServer.h"

#include <map>
#include <string>

namespace {

const EC_T_DWORD C_dwTimeoutMs = 3000;
const size_t     C_nFileLen    = 3 * 116 + 21; /* three full packets of a 128-byte mailbox and a short one */

struct Flow
{
    CEcMbSlave*                  pSlave;
    SimFoeServer*                pFoe;
    bool                         bUpload;
    std::vector<EC_T_BYTE>       aFile;
    std::unique_ptr<MbxTransfer> pTfer;
};

void RunAllAtOnce(unsigned nSlaves)
{
    SCOPED_TRACE(nSlaves);
    const std::string  oDoc = GenerateEni(nSlaves, (nSlaves % 200) != 0, EniMailboxOptions{128, true});
    MasterOnBusOptions oOptions;
    oOptions.pEniDoc = &oDoc;
    oOptions.fnParms = [nSlaves](EC_T_INIT_MASTER_PARMS& o) { o.dwMaxBusSlaves = nSlaves; };
    MailboxBusRig r(oOptions);
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    std::map<EC_T_WORD, SimSlave*> aSims = r.SimsByStation();
    std::vector<Flow> aFlows;
    for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
        CEcMbSlave* pSlave = r.MbSlave(r.pMaster->m_ppEcSlave[i]->m_wFixedAddr);
        if ((pSlave == nullptr) || (pSlave->m_pFoEDesc == nullptr)) {
            continue;
        }
        Flow f;
        f.pSlave  = pSlave;
        f.pFoe    = aSims[pSlave->m_wFixedAddr]->FoeServer();
        f.bUpload = (i % 2) != 0;
        f.aFile.resize(C_nFileLen);
        for (size_t j = 0; j < C_nFileLen; j++) {
            f.aFile[j] = (EC_T_BYTE)(j * 3 + i);
        }
        ASSERT_NE(nullptr, f.pFoe);
        if (f.bUpload) {
            f.pFoe->Files()["f"].aData = f.aFile;
        }
        f.pTfer.reset(new MbxTransfer(
            pSlave->m_dwSlaveId, f.bUpload ? eMbxTferType_FOE_FILE_UPLOAD : eMbxTferType_FOE_FILE_DOWNLOAD,
            f.bUpload ? EC_MAILBOX_CMDID_FOE_UPLOAD : EC_MAILBOX_CMDID_FOE_DOWNLOAD,
            f.bUpload ? EC_MAILBOX_CMD_UPLOAD : EC_MAILBOX_CMD_DOWNLOAD,
            f.bUpload ? std::vector<EC_T_BYTE>() : f.aFile, (EC_T_DWORD)C_nFileLen));
        EcMailboxCmd* c             = f.pTfer->Cmd();
        c->wMbxType                 = ETHERCAT_MBOX_TYPE_FILEACCESS;
        c->wMbxSubType              = f.bUpload ? 1 : 2;
        c->FoE.achFileName[0]       = 'f';
        c->FoE.dwFileNameLength     = 1;
        c->FoE.dwPassword           = 0;
        aFlows.push_back(std::move(f));
    }
    ASSERT_LE(nSlaves / 4, aFlows.size());
    for (Flow& f : aFlows) {
        f.pTfer->Cmd()->oTimeout.Start(C_dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
        ASSERT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(f.pSlave->m_dwSlaveId, f.pTfer->Cmd()));
    }
    std::mt19937 oRandom(nSlaves);
    r.JobsWithLoss(C_dwTimeoutMs + 100, oRandom);
    size_t nSucceeded = 0;
    for (const Flow& f : aFlows) {
        SCOPED_TRACE(f.pSlave->m_wFixedAddr);
        size_t               nEnds = 0;
        const MbxCompletion* pDone = nullptr;
        for (const MbxCompletion& c : r.aCompletions) {
            if ((c.pCmd == f.pTfer->Cmd()) && (c.dwResult != EC_E_BUSY)) {
                nEnds++;
                pDone = &c;
            }
        }
        ASSERT_EQ(1u, nEnds) << "ended once, within its time-out";
        if (pDone->dwResult == EC_E_NOERROR) {
            nSucceeded++;
            EXPECT_EQ(f.aFile, f.bUpload ? f.pTfer->aBuf : f.pFoe->Files()["f"].aData);
        }
    }
    EXPECT_LT(aFlows.size() / 2, nSucceeded) << "loss is no reason for most to fail";
}

} // namespace

TEST(FoeLargeBus, EveryTransferOfEveryTerminalEndsOnceWithItsFileOrItsCode)
{
    RunAllAtOnce(100);
    RunAllAtOnce(C_nLargestBus);
}
