/*
 * Bus cycles of EEPROM operations on one slave: the embedded ENI's segment
 * (an EK1100 and terminals with real SII images), the factory-built master on
 * the ICSS driver at a 1 ms cycle in lockstep, the master's EEPROM accessor
 * polled once per cycle as the master control state machine does. The EL2004
 * reads 8 bytes per command in 270 us (an I2C EEPROM at 400 kHz) and writes a
 * word in 5 ms (the chip's write cycle). Rows: the whole 2 KiB image read,
 * 64 bytes written. A run that does not end in success names its result in
 * the label.
 */
#include "MasterOnBusRig.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "BusRunCounters.h"
#include "EcBusTopology.h"
#include "EcEEPRom.h"
#include "EcError.h"
#include "HostPlatform.h"
#include "SimSegment.h"
#include "ManualTimeBenchmarks.h"

namespace {

const EC_T_WORD  C_wEl2004   = 1002;
const EC_T_DWORD C_dwMaxJobs = 20000;

/* one operation on the EL2004 after the bus scan; the cycles from its start to its result */
EC_T_DWORD RunOperation(benchmark::State& state, EC_T_EEPROM_OPERATION_TYPE eType, EC_T_WORD wAddr,
                        std::vector<EC_T_WORD>& aWords, EC_T_DWORD* pdwJobs, size_t* pnFrames)
{
    HostPlatformStart(HostTimeMode::Manual);
    MasterOnBusRig   oRig;
    const EC_T_DWORD dwScan = oRig.ScanBus();
    if (dwScan != EC_E_NOERROR) {
        return dwScan;
    }
    SimSlave* pSim = nullptr;
    for (size_t i = 0; i < oRig.pSegment->SlaveCount(); i++) {
        pSim = (oRig.pSegment->Slave(i).StationAddress() == C_wEl2004) ? &oRig.pSegment->Slave(i) : pSim;
    }
    CEcBusSlave* pBusSlave = nullptr;
    oRig.pMaster->m_pBusTopology->m_pBusSlavesByFixedAddress->Lookup(C_wEl2004, pBusSlave);
    if ((pSim == nullptr) || (pBusSlave == nullptr)) {
        state.SkipWithError("no EL2004 on the bus");
        return EC_E_NOTFOUND;
    }
    SimSlaveConfig oConfig  = pSim->Config();
    oConfig.dwSiiBusyFrames = 0;
    oConfig.dwSiiReadUs     = 270;
    oConfig.dwSiiWriteUs    = 5000;
    pSim->SetSiiAccess(oConfig);

    EC_T_DWORD                 dwNum = 0;
    EC_T_EEPROM_OPERATION_DESC oDesc = {};
    oDesc.eReqOperation              = eType;
    oDesc.dwClientId                 = 0xFFFFFFFF;
    oDesc.poBusSlave                 = pBusSlave;
    oDesc.u.ReadWrite.wEEPromAddr    = wAddr;
    oDesc.u.ReadWrite.pwData         = aWords.data();
    oDesc.u.ReadWrite.dwLen          = (EC_T_DWORD)aWords.size();
    oDesc.u.ReadWrite.pdwNumReadData = &dwNum;
    CEcEEPRom*   pEEPRom = oRig.pMaster->m_pEEPRom;
    const size_t nSent   = oRig.pTap->m_aSent.size();
    EC_T_DWORD   dwRes   = pEEPRom->PrepareOperation(&oDesc, 60000);
    if (dwRes == EC_E_NOERROR) {
        dwRes = pEEPRom->StartEEPROMOP();
    }
    EC_T_DWORD dwJobs = 0;
    if (dwRes == EC_E_NOERROR) {
        dwRes           = EC_E_BUSY;
        oRig.fnTimerJob = [&] { dwRes = pEEPRom->PollEEPROMOp(); };
    }
    while (((dwRes == EC_E_BUSY) || (dwRes == EC_E_NOTREADY)) && (dwJobs < C_dwMaxJobs)) {
        oRig.Job();
        dwJobs++;
    }
    oRig.fnTimerJob = nullptr;
    *pdwJobs  = dwJobs;
    *pnFrames = oRig.pTap->m_aSent.size() - nSent;
    return dwRes;
}

/* bus_cycles: the cycles from the start of the operation to the one whose poll gives its result */
void EepromRead2KiB(benchmark::State& state)
{
    EC_T_DWORD             dwJobs = 0, dwRes = EC_E_NOERROR;
    size_t                 nFrames = 0;
    std::vector<EC_T_WORD> aWords(1024);
    for (auto _ : state) {
        dwRes = RunOperation(state, eEEPRomOp_Read, 0, aWords, &dwJobs, &nFrames);
    }
    ReportBusRun(state, dwJobs, nFrames, dwRes);
    state.counters["bytes_per_cycle"] = (dwJobs == 0) ? 0.0 : 2048.0 / dwJobs;
}

void EepromWrite64(benchmark::State& state)
{
    EC_T_DWORD             dwJobs = 0, dwRes = EC_E_NOERROR;
    size_t                 nFrames = 0;
    std::vector<EC_T_WORD> aWords(32, 0x5AA5);
    for (auto _ : state) {
        dwRes = RunOperation(state, eEEPRomOp_Write, 0x100, aWords, &dwJobs, &nFrames);
    }
    ReportBusRun(state, dwJobs, nFrames, dwRes);
    state.counters["bytes_per_cycle"] = (dwJobs == 0) ? 0.0 : 64.0 / dwJobs;
}

} // namespace

BENCHMARK(EepromRead2KiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(EepromWrite64)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
