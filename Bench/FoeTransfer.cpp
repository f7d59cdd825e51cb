/*
 * Bus cycles of 1 MiB FoE transfers in OP, from the request to the
 * completion: a line of an EK1100 and three terminals written as an ENI
 * whose analog output terminal speaks FoE with mailboxes of 128 or 1024
 * bytes, polled either through the logical mailbox-state area (the cyclic
 * frame reads its in-mailbox's full bit) or by its status register (the
 * ENI's 20 ms poll, and the poll a returned write asks for at once); the
 * segment mirrored from it, the factory-built master on the ICSS driver at a
 * 1 ms cycle in lockstep, the slave answering at once. Rows name the
 * direction, the polling and the mailbox size; bytes_per_cycle is the file
 * over the cycles, packets_per_cycle the full data packets (mailbox less 12
 * bytes) that makes. A run that does not end in success names its result in
 * the label.
 */
#include "MailboxBusRig.h"

#include <benchmark/benchmark.h>

#include "BusRunCounters.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "SimFoeServer.h"
#include "ManualTimeBenchmarks.h"

namespace {

const unsigned   C_nSlaves   = 4; /* the analog output terminal is the fourth */
const EC_T_WORD  C_wFoeSlave = 1004;
const EC_T_DWORD C_dwFileLen = 1u << 20;
const EC_T_DWORD C_dwMaxJobs = 200000;

/* one file transfer of C_dwFileLen bytes in OP; the cycles from the request to the completion and the result */
EC_T_DWORD TransferInOp(benchmark::State& state, bool bUpload, bool bLogicalState, EC_T_DWORD dwMbx,
                        EC_T_DWORD* pdwJobs, size_t* pnFrames)
{
    const std::string oEni = GenerateEni(C_nSlaves, bLogicalState, EniMailboxOptions{dwMbx, true});
    HostPlatformStart(HostTimeMode::Manual);
    MasterOnBusOptions oOptions;
    oOptions.pEniDoc = &oEni;
    MailboxBusRig oRig(oOptions);
    if (oRig.dwScanResult != EC_E_NOERROR) {
        return oRig.dwScanResult;
    }
    oRig.Request(eEcatState_OP);
    oRig.Drive(20000);
    if (oRig.pMaster->m_dwMasterStateMachineResult != EC_E_NOERROR) {
        return oRig.pMaster->m_dwMasterStateMachineResult;
    }
    CEcMbSlave*   pSlave = oRig.MbSlave(C_wFoeSlave);
    SimFoeServer* pFoe   = nullptr;
    for (size_t i = 0; i < oRig.pSegment->SlaveCount(); i++) {
        if (oRig.pSegment->Slave(i).StationAddress() == C_wFoeSlave) {
            pFoe = oRig.pSegment->Slave(i).FoeServer();
        }
    }
    const bool bLogical = (pSlave != nullptr) && (pSlave->m_sMboxFlags & EC_MBOXFLAG_LOGICAL_STATE_POLLING);
    if ((pSlave == nullptr) || (pFoe == nullptr) || (bLogical != bLogicalState)) {
        state.SkipWithError("no FoE slave polled as asked");
        return EC_E_NOTFOUND;
    }
    std::vector<EC_T_BYTE> aFile(C_dwFileLen);
    for (size_t i = 0; i < aFile.size(); i++) {
        aFile[i] = (EC_T_BYTE)(i * 7);
    }
    if (bUpload) {
        pFoe->Files()["fw.bin"].aData = aFile;
    }
    MbxTransfer t(pSlave->m_dwSlaveId, bUpload ? eMbxTferType_FOE_FILE_UPLOAD : eMbxTferType_FOE_FILE_DOWNLOAD,
                  bUpload ? EC_MAILBOX_CMDID_FOE_UPLOAD : EC_MAILBOX_CMDID_FOE_DOWNLOAD,
                  bUpload ? EC_MAILBOX_CMD_UPLOAD : EC_MAILBOX_CMD_DOWNLOAD, bUpload ? std::vector<EC_T_BYTE>() : aFile,
                  C_dwFileLen);
    EcMailboxCmd* c = t.Cmd();
    c->wMbxType     = ETHERCAT_MBOX_TYPE_FILEACCESS;
    c->wMbxSubType  = bUpload ? 1 : 2;
    memcpy(c->FoE.achFileName, "fw.bin", 6);
    c->FoE.dwFileNameLength = 6;
    c->FoE.dwPassword       = 0;
    c->oTimeout.Start(C_dwMaxJobs, &oRig.pMaster->m_dwMsecCounter);
    const size_t nSent = oRig.pTap->m_aSent.size();
    EC_T_DWORD   dwRes = oRig.pMaster->SendMailboxCmd(pSlave->m_dwSlaveId, c);
    EC_T_DWORD   dwJobs = 0;
    bool       bDone    = false;
    EC_T_DWORD dwResult = EC_E_TIMEOUT;
    while ((dwRes == EC_E_NOERROR) && !bDone && (dwJobs < C_dwMaxJobs)) {
        oRig.Job();
        dwJobs++;
        /* the progress reports of every packet are let go as they come */
        for (const MbxCompletion& d : oRig.aCompletions) {
            if (d.dwResult != EC_E_BUSY) {
                bDone    = true;
                dwResult = d.dwResult;
            }
        }
        oRig.aCompletions.clear();
    }
    *pdwJobs  = dwJobs;
    *pnFrames = oRig.pTap->m_aSent.size() - nSent;
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (dwResult != EC_E_NOERROR) {
        return dwResult;
    }
    const bool bSame = bUpload ? (t.aBuf == aFile) : (pFoe->Files()["fw.bin"].aData == aFile);
    return bSame ? EC_E_NOERROR : EC_E_INVALIDDATA;
}

void Run(benchmark::State& state, bool bUpload, bool bLogicalState)
{
    const EC_T_DWORD dwMbx  = (EC_T_DWORD)state.range(0);
    EC_T_DWORD       dwJobs = 0, dwRes = EC_E_NOERROR;
    size_t           nFrames = 0;
    for (auto _ : state) {
        dwRes = TransferInOp(state, bUpload, bLogicalState, dwMbx, &dwJobs, &nFrames);
    }
    ReportBusRun(state, dwJobs, nFrames, dwRes);
    state.counters["bytes"]             = C_dwFileLen;
    state.counters["mailbox_bytes"]     = dwMbx;
    state.counters["bytes_per_cycle"]   = (dwJobs == 0) ? 0.0 : (double)C_dwFileLen / dwJobs;
    state.counters["packets_per_cycle"] = (dwJobs == 0) ? 0.0 : (double)C_dwFileLen / dwJobs / (dwMbx - 12);
}

void FoeDownloadLogicalState(benchmark::State& state) { Run(state, false, true); }
void FoeUploadLogicalState(benchmark::State& state) { Run(state, true, true); }
void FoeDownloadStatusRegister(benchmark::State& state) { Run(state, false, false); }
void FoeUploadStatusRegister(benchmark::State& state) { Run(state, true, false); }

} // namespace

BENCHMARK(FoeDownloadLogicalState)->Arg(128)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FoeUploadLogicalState)->Arg(128)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FoeDownloadStatusRegister)->Arg(128)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FoeUploadStatusRegister)->Arg(128)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
