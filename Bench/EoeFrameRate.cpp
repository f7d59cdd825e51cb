/*
 * EoE frames per second to one slave, alone and beside FoE downloads or SDO
 * uploads of the same slave: a line of an EK1100 and three terminals whose
 * analog output terminal speaks CoE, FoE and EoE with mailboxes of 128 or
 * 1024 bytes (its mailbox state read through the logical mailbox-state
 * area), the segment mirrored from the ENI, the factory-built master on the
 * ICSS driver in OP, in lockstep at a bus cycle of 1000 or 250 µs, the slave
 * answering at once. For one second of bus time the application keeps four
 * 1514-byte frames queued for the slave, and beside them one transfer at a
 * time goes on: 20,000-byte FoE downloads, or SDO uploads of 0x1018:1.
 * Rows name the cycle, the mailbox size, what runs beside (0 nothing,
 * 1 FoE, 2 SDO) and whether the frames go (1) or the transfer runs alone
 * (0), its rate to be set against the rate beside the frames.
 * frames_per_second counts the frames the slave got whole,
 * frames_dropped the frames handed over that never arrived (the bus drains
 * after the second), eoe_writes_per_frame the EoE mailbox writes the
 * master's statistics count per frame, beside_per_second the FoE bytes the
 * slave acknowledged or the SDO uploads that succeeded in that second and
 * beside_failed the transfers that did not.
 */
#include "MailboxBusRig.h"

#include <benchmark/benchmark.h>

#include "BusRunCounters.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "EoeEndpoint.h"
#include "HostPlatform.h"
#include "ManualTimeBenchmarks.h"
#include "SimEoeSlave.h"
#include "SimFoeServer.h"

namespace {

const unsigned   C_nSlaves     = 4;
const EC_T_DWORD C_dwFrameLen  = 1514;
const EC_T_DWORD C_dwInFlight  = 4;
const EC_T_DWORD C_dwFoeLen    = 20000;
const EC_T_DWORD C_dwTimeoutMs = 10000;
const EC_T_DWORD C_dwDrainUs   = 2000000;

enum Beside
{
    eBeside_None = 0,
    eBeside_Foe  = 1,
    eBeside_Sdo  = 2
};

struct Result
{
    EC_T_DWORD dwRes          = EC_E_ERROR;
    EC_T_DWORD dwJobs         = 0;
    size_t     nFrames        = 0;
    EC_T_DWORD dwDelivered    = 0;
    EC_T_DWORD dwDropped      = 0;
    double     dWritesPerFrame = 0;
    double     dBeside        = 0;
    EC_T_DWORD dwBesideFailed = 0;
};

/* the transfer that runs beside the frames, made as the interface makes it */
std::unique_ptr<MbxTransfer> BesideTransfer(Beside eBeside, CEcMbSlave* pSlave, const std::vector<EC_T_BYTE>& aFile)
{
    std::unique_ptr<MbxTransfer> t;
    if (eBeside == eBeside_Foe) {
        t.reset(new MbxTransfer(pSlave->m_dwSlaveId, eMbxTferType_FOE_FILE_DOWNLOAD, EC_MAILBOX_CMDID_FOE_DOWNLOAD,
                                EC_MAILBOX_CMD_DOWNLOAD, aFile, C_dwFoeLen));
        EcMailboxCmd* c = t->Cmd();
        c->wMbxType     = ETHERCAT_MBOX_TYPE_FILEACCESS;
        c->wMbxSubType  = 2;
        memcpy(c->FoE.achFileName, "fw.bin", 6);
        c->FoE.dwFileNameLength = 6;
    } else {
        t.reset(new MbxTransfer(pSlave->m_dwSlaveId, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO,
                                EC_MAILBOX_CMD_UPLOAD, {}, 4));
        t->Cmd()->wMbxSubType     = ETHERCAT_CANOPEN_TYPE_SDORES;
        t->Cmd()->sIndex.index    = 0x1018;
        t->Cmd()->sIndex.subIndex = 1;
    }
    return t;
}

Result Measure(EC_T_DWORD dwCycleUs, EC_T_DWORD dwMbx, Beside eBeside, bool bFrames)
{
    Result            r;
    const std::string oEni = GenerateEni(C_nSlaves, true, EniMailboxOptions{dwMbx, true, false, true});
    HostPlatformStart(HostTimeMode::Manual);
    MasterOnBusOptions oOptions;
    oOptions.pEniDoc = &oEni;
    oOptions.fnParms = [dwCycleUs](EC_T_INIT_MASTER_PARMS& p) { p.dwBusCycleTimeUsec = dwCycleUs; };
    MailboxBusRig oRig(oOptions);
    if (oRig.dwScanResult != EC_E_NOERROR) {
        r.dwRes = oRig.dwScanResult;
        return r;
    }
    oRig.Request(eEcatState_OP);
    oRig.Drive(20000);
    SimSlave* pSimSlave = nullptr;
    for (size_t i = 0; (i < oRig.pSegment->SlaveCount()) && (pSimSlave == nullptr); i++) {
        if (oRig.pSegment->Slave(i).EoeSlave() != nullptr) {
            pSimSlave = &oRig.pSegment->Slave(i);
        }
    }
    CEcEthSwitch* pSwitch = CEcEthSwitch::GetInstance(0);
    CEcMbSlave*   pSlave  = (pSimSlave == nullptr) ? nullptr : oRig.MbSlave(pSimSlave->StationAddress());
    if ((oRig.pMaster->m_dwMasterStateMachineResult != EC_E_NOERROR) || (pSlave == nullptr) || (pSwitch == nullptr) ||
        (pSimSlave->FoeServer() == nullptr)) {
        r.dwRes = EC_E_NOTFOUND;
        return r;
    }
    SimEoeSlave* pSim = pSimSlave->EoeSlave();
    EoeEndpoint oEndpoint(0);
    r.dwRes = oEndpoint.dwOpen;
    if (r.dwRes != EC_E_NOERROR) {
        return r;
    }
    const SimEoeSlave::Mac oApp = {0x02, 0xAA, 0, 0, 0, 1};
    EC_T_DWORD dwHanded = 0, dwRefused = 0;
    /* both sides learned before the run: nothing is flooded */
    oEndpoint.Send(EthernetFrame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, oApp, 60));
    pSim->SendFrame(EthernetFrame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, pSim->MacAddress(), 60));
    oRig.Jobs(100);
    oEndpoint.Receive();
    pSim->TakeFrames();

    std::vector<EC_T_BYTE> aFile(C_dwFoeLen);
    for (size_t i = 0; i < aFile.size(); i++) {
        aFile[i] = (EC_T_BYTE)(i * 7);
    }
    std::unique_ptr<MbxTransfer> pBeside;
    const EC_T_DWORD dwWrites = oRig.pMaster->m_MailboxStatistics[eMbxStatistics_EoE].Write.Cnt.dwTotal;
    const size_t     nSent    = oRig.pTap->m_aSent.size();
    EC_T_DWORD       dwBesideDone = 0;
    auto Cycle = [&](bool bSend) {
        if (bSend) {
            while (bFrames && (dwHanded - r.dwDelivered < C_dwInFlight)) {
                if (oEndpoint.Send(EthernetFrame(pSim->MacAddress(), oApp, C_dwFrameLen)) == EC_E_NOERROR) {
                    dwHanded++;
                } else {
                    dwRefused++;
                    break;
                }
            }
            if ((eBeside != eBeside_None) && (pBeside == nullptr)) {
                pBeside = BesideTransfer(eBeside, pSlave, aFile);
                pBeside->Cmd()->oTimeout.Start(C_dwTimeoutMs, &oRig.pMaster->m_dwMsecCounter);
                if (oRig.pMaster->SendMailboxCmd(pSlave->m_dwSlaveId, pBeside->Cmd()) != EC_E_NOERROR) {
                    r.dwBesideFailed++;
                    pBeside.reset();
                }
            }
        }
        HostTimeAdvanceUs(dwCycleUs);
        oRig.Cycle();
        r.dwJobs++;
        r.dwDelivered += (EC_T_DWORD)pSim->TakeFrames().size();
        for (const MbxCompletion& c : oRig.aCompletions) {
            if ((pBeside != nullptr) && (c.pCmd == pBeside->Cmd()) && (c.dwResult != EC_E_BUSY)) {
                if (c.dwResult != EC_E_NOERROR) {
                    r.dwBesideFailed++;
                } else if (bSend) {
                    dwBesideDone += (eBeside == eBeside_Foe) ? C_dwFoeLen : 1;
                }
                pBeside.reset();
            }
        }
        oRig.aCompletions.clear();
    };
    const EC_T_DWORD dwCycles = 1000000 / dwCycleUs;
    for (EC_T_DWORD i = 0; i < dwCycles; i++) {
        Cycle(true);
    }
    const ECMBSLAVE_FOE_CMD_DESC& oFoe = pSlave->m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    if ((eBeside == eBeside_Foe) && (pBeside != nullptr) && oFoe.bIsValid) {
        dwBesideDone += oFoe.nOffset; /* the bytes of the download in progress the slave acknowledged */
    }
    const EC_T_DWORD dwInSecond = r.dwDelivered;
    const EC_T_DWORD dwWritten  = oRig.pMaster->m_MailboxStatistics[eMbxStatistics_EoE].Write.Cnt.dwTotal - dwWrites;
    for (EC_T_DWORD i = 0; (i < C_dwDrainUs / dwCycleUs) && ((r.dwDelivered < dwHanded) || (pBeside != nullptr)); i++) {
        Cycle(false);
    }
    r.nFrames         = oRig.pTap->m_aSent.size() - nSent;
    r.dwDropped       = dwHanded - r.dwDelivered + dwRefused;
    r.dWritesPerFrame = (dwInSecond == 0) ? 0.0 : (double)dwWritten / dwInSecond;
    r.dBeside         = dwBesideDone;
    r.dwDelivered     = dwInSecond;
    r.dwRes           = EC_E_NOERROR;
    return r;
}

void EoeFrameRate(benchmark::State& state)
{
    const EC_T_DWORD dwCycleUs = (EC_T_DWORD)state.range(0);
    const EC_T_DWORD dwMbx     = (EC_T_DWORD)state.range(1);
    Result           r;
    for (auto _ : state) {
        r = Measure(dwCycleUs, dwMbx, (Beside)state.range(2), state.range(3) != 0);
    }
    ReportBusRun(state, r.dwJobs, r.nFrames, r.dwRes);
    state.counters["cycle_us"]             = dwCycleUs;
    state.counters["mailbox_bytes"]        = dwMbx;
    state.counters["frames_per_second"]    = r.dwDelivered;
    state.counters["frames_dropped"]       = r.dwDropped;
    state.counters["eoe_writes_per_frame"] = r.dWritesPerFrame;
    state.counters["beside_per_second"]    = r.dBeside;
    state.counters["beside_failed"]        = r.dwBesideFailed;
}

void FrameRateRows(benchmark::internal::Benchmark* b)
{
    for (int nBeside : {eBeside_None, eBeside_Foe, eBeside_Sdo}) {
        for (int nFrames : {1, 0}) {
            for (int nMbx : {128, 1024}) {
                for (int nCycleUs : {1000, 250}) {
                    if ((nFrames != 0) || (nBeside != eBeside_None)) {
                        b->Args({nCycleUs, nMbx, nBeside, nFrames});
                    }
                }
            }
        }
    }
}

} // namespace

BENCHMARK(EoeFrameRate)
    ->Apply(FrameRateRows)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
