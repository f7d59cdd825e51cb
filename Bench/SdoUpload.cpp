/*
 * Bus cycles of CoE SDO uploads in OP, from the request to its completion: a
 * line of an EK1100 and three terminals written as an ENI whose EL4132 is
 * polled through the logical mailbox-state area (the cyclic frame reads its
 * in-mailbox's full bit), the segment mirrored from it, the factory-built
 * master on the ICSS driver at a 1 ms cycle in lockstep, the slave answering
 * at once. An expedited upload (4 bytes), and a 64 KiB segmented upload with
 * its bytes per cycle against the 128-byte mailbox. A run that does not end
 * in success names its result in the label.
 */
#include "MailboxBusRig.h"

#include <benchmark/benchmark.h>

#include "BusRunCounters.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "ManualTimeBenchmarks.h"

namespace {

const unsigned   C_nSlaves      = 4; /* the EL4132 is the fourth */
const EC_T_WORD  C_wEl4132      = 1004;
const EC_T_DWORD C_dwMaxJobs    = 20000;
const EC_T_WORD  C_wBlob        = 0x2001;
const EC_T_DWORD C_dwMbxLen     = 128;

/* one upload of dwLen bytes (1 to 4: of the identity's vendor id) in OP; the cycles from the request to the
 * completion and the result */
EC_T_DWORD UploadInOp(benchmark::State& state, EC_T_DWORD dwLen, EC_T_DWORD* pdwJobs, size_t* pnFrames)
{
    const std::string oEni = GenerateEni(C_nSlaves, true);
    HostPlatformStart(HostTimeMode::Manual);
    MasterOnBusOptions oOptions;
    oOptions.pEniDoc = &oEni;
    MailboxBusRig oRig(oOptions);
    if (oRig.dwScanResult != EC_E_NOERROR) {
        return oRig.dwScanResult;
    }
    oRig.Request(eEcatState_OP);
    oRig.Drive(C_dwMaxJobs);
    if (oRig.pMaster->m_dwMasterStateMachineResult != EC_E_NOERROR) {
        return oRig.pMaster->m_dwMasterStateMachineResult;
    }
    CEcMbSlave* pSlave = oRig.MbSlave(C_wEl4132);
    SimSlave*   pSim   = nullptr;
    for (size_t i = 0; i < oRig.pSegment->SlaveCount(); i++) {
        pSim = (oRig.pSegment->Slave(i).StationAddress() == C_wEl4132) ? &oRig.pSegment->Slave(i) : pSim;
    }
    if ((pSlave == nullptr) || (pSim == nullptr) || (pSim->Dictionary() == nullptr) ||
        !(pSlave->m_sMboxFlags & EC_MBOXFLAG_LOGICAL_STATE_POLLING)) {
        state.SkipWithError("no CoE slave polled through the logical mailbox-state area");
        return EC_E_NOTFOUND;
    }
    EC_T_WORD wIndex = 0x1018;
    EC_T_BYTE bySub  = 1;
    if (dwLen > 4) {
        SimCoeObject oBlob;
        oBlob.wIndex = C_wBlob;
        oBlob.aEntries.resize(1);
        oBlob.aEntries[0].wDataType  = SimCoe::DtOctetString;
        oBlob.aEntries[0].wBitLength = 0xFFFF;
        oBlob.aEntries[0].aValue.assign(dwLen, 0x5A);
        pSim->Dictionary()->Add(oBlob);
        wIndex = C_wBlob;
        bySub  = 0;
    }
    MbxTransfer t(pSlave->m_dwSlaveId, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_UPLOAD, {},
                  dwLen);
    t.Cmd()->wMbxSubType     = ETHERCAT_CANOPEN_TYPE_SDORES;
    t.Cmd()->sIndex.index    = wIndex;
    t.Cmd()->sIndex.subIndex = bySub;
    t.Cmd()->oTimeout.Start(60000, &oRig.pMaster->m_dwMsecCounter);
    const size_t nSent = oRig.pTap->m_aSent.size();
    EC_T_DWORD   dwRes = oRig.pMaster->SendMailboxCmd(pSlave->m_dwSlaveId, t.Cmd());
    EC_T_DWORD   dwJobs = 0;
    while ((dwRes == EC_E_NOERROR) && oRig.aCompletions.empty() && (dwJobs < C_dwMaxJobs)) {
        oRig.Job();
        dwJobs++;
    }
    *pdwJobs  = dwJobs;
    *pnFrames = oRig.pTap->m_aSent.size() - nSent;
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (oRig.aCompletions.empty()) {
        return EC_E_TIMEOUT;
    }
    const MbxCompletion& d = oRig.aCompletions.front();
    return ((d.dwResult == EC_E_NOERROR) && (d.aData.size() != dwLen)) ? EC_E_INVALIDSIZE : d.dwResult;
}

/* bus_cycles: the cycles run until the completion, the completing one included. The request is made between
 * two cycles and completes in the receive job at the start of the last one, so elapsed_cycles, the bus time
 * from the request to the completion, is one less. */
void ExpeditedUploadInOp(benchmark::State& state)
{
    EC_T_DWORD dwJobs = 0, dwRes = EC_E_NOERROR;
    size_t     nFrames = 0;
    for (auto _ : state) {
        dwRes = UploadInOp(state, 4, &dwJobs, &nFrames);
    }
    ReportBusRun(state, dwJobs, nFrames, dwRes);
    state.counters["elapsed_cycles"] = (dwJobs == 0) ? 0.0 : (double)(dwJobs - 1);
}

void SegmentedUpload64KiBInOp(benchmark::State& state)
{
    const EC_T_DWORD dwLen  = 64 * 1024;
    EC_T_DWORD       dwJobs = 0, dwRes = EC_E_NOERROR;
    size_t           nFrames = 0;
    for (auto _ : state) {
        dwRes = UploadInOp(state, dwLen, &dwJobs, &nFrames);
    }
    ReportBusRun(state, dwJobs, nFrames, dwRes);
    state.counters["bytes"]           = dwLen;
    state.counters["mailbox_bytes"]   = C_dwMbxLen;
    state.counters["bytes_per_cycle"] = (dwJobs == 0) ? 0.0 : (double)dwLen / dwJobs;
    /* what one cycle would move if each carried a full mailbox of segment data (119 bytes) */
    state.counters["bytes_per_cycle_of_mailbox"] = (dwJobs == 0) ? 0.0 : (double)dwLen / dwJobs / (C_dwMbxLen - 9);
}

} // namespace

BENCHMARK(ExpeditedUploadInOp)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SegmentedUpload64KiBInOp)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
