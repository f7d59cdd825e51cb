/* SoE and AoE requests of every drive terminal of a generated network of 100 slaves at once, in lockstep, with
 * frames lost at random on the way out and back and mailbox writes refused by the acyclic queue now and then:
 * every request ends once, within its time-out, with its data byte for byte or a code */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "EniGenerator.h"
#include "SimAoeServer.h"
#include "SimSoeServer.h"

#include <map>

namespace {

const EC_T_DWORD C_dwTimeoutMs = 3000;
// 241 bytes, so the last fragment carries only 5.
const size_t     C_nSoeLen     = 2 * 118 + 5; /* three fragments of a 128-byte mailbox */
const size_t     C_nAoeLen     = 64;
const EC_T_WORD  C_wIdnBlock   = 0x8064;
const EC_T_DWORD C_dwGroup     = 0x4020;

// The test casts a flow's number modulo 4 to this type; a new kind needs that divisor changed too.
enum class Kind { SoeWrite, SoeRead, AoeWrite, AoeRead };

struct Flow
{
    CEcMbSlave*                  pSlave;
    SimSlave*                    pSim;
    Kind                         eKind;
    std::vector<EC_T_BYTE>       aData;
    // The command of a SoE request points at this byte, so a flow must not move once its transfer
    // is made.
    EC_T_BYTE                    byFlags = 0x40;
    std::unique_ptr<MbxTransfer> pTfer;
};

// Needs f at its final address, for the sake of byFlags. A read passes no data and uses the size
// of aData only as its buffer length, 241 bytes for SoE and 64 for AoE; aData itself stays behind
// as the expected answer.
std::unique_ptr<MbxTransfer> Transfer(Flow& f)
{
    const bool bRead = (f.eKind == Kind::SoeRead) || (f.eKind == Kind::AoeRead);
    const bool bSoe  = (f.eKind == Kind::SoeRead) || (f.eKind == Kind::SoeWrite);
    const EC_T_MBXTFER_TYPE eType = bSoe ? (bRead ? eMbxTferType_SOE_READREQUEST : eMbxTferType_SOE_WRITEREQUEST)
                                         : (bRead ? eMbxTferType_AOE_READ : eMbxTferType_AOE_WRITE);
    const EC_T_DWORD dwCmdId = bSoe ? (bRead ? 0xF501 : 0xF503) : (bRead ? 0xF101 : 0xF102);
    std::unique_ptr<MbxTransfer> p(new MbxTransfer(f.pSlave->m_dwSlaveId, eType, dwCmdId,
                                                   bRead ? EC_MAILBOX_CMD_UPLOAD : EC_MAILBOX_CMD_DOWNLOAD,
                                                   bRead ? std::vector<EC_T_BYTE>() : f.aData,
                                                   (EC_T_DWORD)f.aData.size()));
    EcMailboxCmd* c = p->Cmd();
    c->wMbxType     = bSoe ? ETHERCAT_MBOX_TYPE_SOE : ETHERCAT_MBOX_TYPE_ADS;
    c->pvContext    = &p->oTfer;
    if (bSoe) {
        c->pbyElementFlags = &f.byFlags;
        c->wIDN            = C_wIdnBlock;
    } else {
        c->wAoeCmdId    = bRead ? 2 : 3;
        c->wTargetPort  = 851;
        c->dwIndexGroup = C_dwGroup;
    }
    return p;
}

} // namespace

TEST(SoeAoeLargeBus, EveryRequestOfEveryDriveEndsOnceWithItsDataOrItsCode)
{
    const unsigned    nSlaves = 100;
    EniMailboxOptions oMbx;
    oMbx.bSoe = true;
    oMbx.bAoe = true;
    const std::string  oDoc = GenerateEni(nSlaves, true, oMbx);
    MasterOnBusOptions oOptions;
    oOptions.pEniDoc = &oDoc;
    // nSlaves is a constant with a constant initialiser, so the lambda may read it without
    // capturing it.
    oOptions.fnParms = [](EC_T_INIT_MASTER_PARMS& o) { o.dwMaxBusSlaves = nSlaves; };
    MailboxBusRig r(oOptions);
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    std::map<EC_T_WORD, SimSlave*> aSims;
    for (size_t i = 0; i < r.pSegment->SlaveCount(); i++) {
        aSims[r.pSegment->Slave(i).StationAddress()] = &r.pSegment->Slave(i);
    }
    std::vector<Flow> aFlows;
    for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
        CEcMbSlave* pSlave = r.MbSlave(r.pMaster->m_ppEcSlave[i]->m_wFixedAddr);
        if ((pSlave == nullptr) || (pSlave->m_pSoEDesc == nullptr)) {
            continue;
        }
        Flow f;
        f.pSlave = pSlave;
        f.pSim   = aSims[pSlave->m_wFixedAddr];
        // Counted by flows, not by i, so the four kinds stay evenly spread whatever slaves are
        // skipped in between.
        f.eKind  = (Kind)(aFlows.size() % 4);
        const bool bSoe = (f.eKind == Kind::SoeRead) || (f.eKind == Kind::SoeWrite);
        f.aData.resize(bSoe ? C_nSoeLen : C_nAoeLen);
        for (size_t j = 0; j < f.aData.size(); j++) {
            // The slave's number i shifts the pattern, so data delivered to or from the wrong
            // slave differ: slave 3 has 3, 8, 13 and so on.
            f.aData[j] = (EC_T_BYTE)(j * 5 + i);
        }
        ASSERT_NE(nullptr, f.pSim->SoeServer());
        ASSERT_NE(nullptr, f.pSim->AoeServer());
        // What a read is to bring must lie in the simulated slave before the request is queued.
        // The AoE group keeps its size; just its first 64 bytes are overwritten.
        if (f.eKind == Kind::SoeRead) {
            f.pSim->SoeServer()->At(0, C_wIdnBlock).aValue = f.aData;
        } else if (f.eKind == Kind::AoeRead) {
            std::copy(f.aData.begin(), f.aData.end(), f.pSim->AoeServer()->Group(C_dwGroup).begin());
        }
        aFlows.push_back(std::move(f));
    }
    // At least 25 flows, so that the test cannot pass on a network with hardly any drives.
    ASSERT_LE(nSlaves / 4, aFlows.size());
    // A second pass, because push_back may move the flows as the vector grows, which would leave
    // the commands pointing at old flag bytes. No job runs in this loop, so all requests start at
    // the same millisecond count and are pending together.
    for (Flow& f : aFlows) {
        f.pTfer = Transfer(f);
        f.pTfer->Cmd()->oTimeout.Start(C_dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
        ASSERT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(f.pSlave->m_dwSlaveId, f.pTfer->Cmd()));
    }
    // A fixed seed draws the same random numbers in each run, so a failure can be repeated.
    std::mt19937 oRandom(nSlaves);
    // Runs past the time-out, so that requests which got no answer have ended too.
    r.JobsWithLoss(C_dwTimeoutMs + 100, oRandom);
    size_t nSucceeded = 0;
    for (const Flow& f : aFlows) {
        SCOPED_TRACE(f.pSlave->m_wFixedAddr);
        size_t               nEnds = 0;
        const MbxCompletion* pDone = nullptr;
        for (const MbxCompletion& c : r.aCompletions) {
            // Counts completions whatever their code: a success followed by a late time-out would
            // make two and fail.
            if (c.pCmd == f.pTfer->Cmd()) {
                nEnds++;
                pDone = &c;
            }
        }
        ASSERT_EQ(1u, nEnds) << "ended once, within its time-out";
        // With frames lost, an error code is a valid end; the data are compared only after a
        // success.
        if (pDone->dwResult != EC_E_NOERROR) {
            continue;
        }
        nSucceeded++;
        // A write is checked in the simulated slave, a read in its completion. For AoE only the 64
        // bytes written are compared, not the rest of the group.
        switch (f.eKind) {
        case Kind::SoeWrite: EXPECT_EQ(f.aData, f.pSim->SoeServer()->At(0, C_wIdnBlock).aValue); break;
        case Kind::AoeWrite:
            EXPECT_TRUE(std::equal(f.aData.begin(), f.aData.end(), f.pSim->AoeServer()->Group(C_dwGroup).begin()));
            break;
        default: EXPECT_EQ(f.aData, pDone->aData); break;
        }
    }
    // With 25 flows at least 13 must succeed; otherwise a run in which every request failed would
    // pass.
    EXPECT_LT(aFlows.size() / 2, nSucceeded) << "loss is no reason for most to fail";
}
