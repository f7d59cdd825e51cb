/*
 * Splits the work between two threads: the API side calls the public methods, while the job task
 * calls AfterCycle after each cycle. Samples come back through atomics that callers poll by cycle
 * number. Cable changes go the other way, stored by ScheduleCable and carried out in AfterCycle,
 * so they complete only while the job task runs. Loss settings and slave states are reached
 * through Held, which stops the task around the access.
 */
#include "RedRingRig.h"

#include "EcDevice.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcRedDevice.h"
#include "HostPlatform.h"
#include "SimSegment.h"

// oEni is declared before oRig and so is already built when its address is passed on; swapping the
// two members would break this.
RedRingRig::RedRingRig(const std::string* pEniDoc, EC_T_DWORD dwMaxBusSlaves)
    : oEni((pEniDoc != nullptr) ? *pEniDoc : std::string()),
      oRig(0, false, (pEniDoc != nullptr) ? &oEni : nullptr, nullptr, true)
{
    if (dwMaxBusSlaves != 0) {
        oRig.oParms.dwMaxBusSlaves = dwMaxBusSlaves;
    }
    oRig.CreateInstance();
    oRig.fnAfterCycle = [this](CQuorInterface& oIf) { AfterCycle(oIf); };
}

RedRingRig::~RedRingRig()
{
    // The task calls back into this object, and the atomics it writes are destroyed before oRig,
    // so it must end here.
    oRig.StopJobTask();
}

EC_T_VOID RedRingRig::AfterCycle(CQuorInterface& oIf)
{
    CZentrel& oMaster = *oIf.m_oVelEcatDesc.poMaster;
    const EC_T_DWORD dwCycle = ++m_dwCycles;
    m_dwInvalidCycles += CyclicWkcValid(oMaster) ? 0 : 1;
    const bool bLineBreak = oMaster.m_bRedLineBreak != EC_FALSE;
    // Compared before the new sample is stored, so only a flip is stamped with its cycle, not each
    // cycle of a lasting break.
    if (bLineBreak != m_bLineBreak.load()) {
        m_dwLineChangedAt = dwCycle;
    }
    m_bLineBreak   = bLineBreak;
    m_wOnMain      = oMaster.m_wRedNumSlavesOnMain;
    m_wOnRed       = oMaster.m_wRedNumSlavesOnRed;
    m_wMasterState = oMaster.m_wCurMasterDeviceState.load();
    // Comes after the sampling, so a change made in cycle 40 can show in the samples of cycle 41
    // at the earliest.
    if (dwCycle >= m_dwCableAt.load()) {
        oRig.pSegment->SetCable(m_nCableSlave, m_byCablePort, m_bCablePlugged);
        m_dwCableChangedAt = dwCycle;
        m_dwCableAt        = C_dwNone;
    }
}

EC_T_DWORD RedRingRig::ToOp(EC_T_DWORD dwTimeoutMs, EC_T_DWORD dwLossPpm)
{
    if (oRig.dwInitResult != EC_E_NOERROR) {
        return oRig.dwInitResult;
    }
    const EC_T_DWORD dwRes = oRig.Configure();
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // After Configure, which makes the devices anew, and before the task starts, so that the loss
    // applies from its first cycle.
    SetFrameLoss(dwLossPpm);
    oRig.StartJobTask();
    return oRig.oApi.Run([this, dwTimeoutMs] { return oRig.pIf->SetMasterState(dwTimeoutMs, eEcatState_OP); });
}

EC_T_VOID RedRingRig::Held(const std::function<void()>& fnChange)
{
    const bool bRunning = oRig.JobTaskRunning();
    oRig.StopJobTask();
    fnChange();
    if (bRunning) {
        oRig.StartJobTask();
    }
}

EC_T_VOID RedRingRig::ForEachLoss(const std::function<void(CEcFrameLoss&)>& fnLoss)
{
    Held([&] {
        for (CEcDeviceBase* pDevice : {static_cast<CEcDeviceBase*>(oRig.pIf->m_oVelEcatDesc.poEcDevice),
                                       static_cast<CEcDeviceBase*>(oRig.pIf->m_oVelEcatDesc.poEcRedDevice)}) {
            fnLoss(*pDevice->TxFrameLoss());
            fnLoss(*pDevice->RxFrameLoss());
        }
    });
}

EC_T_VOID RedRingRig::SetFrameLoss(EC_T_DWORD dwPpm)
{
    ForEachLoss([dwPpm](CEcFrameLoss& oLoss) { oLoss.SetFrameLossSimulation(0, dwPpm, 0, 0); });
}

EC_T_DWORD RedRingRig::FewestFramesLost()
{
    EC_T_DWORD dwFewest = 0xFFFFFFFF;
    ForEachLoss([&](CEcFrameLoss& oLoss) { dwFewest = EC_MIN(dwFewest, oLoss.GetLostFrameCounter()); });
    return dwFewest;
}

EC_T_VOID RedRingRig::ScheduleCable(size_t nSlave, uint8_t byPort, bool bPlugged, EC_T_DWORD dwCycles)
{
    HostWaitUntil([this] { return !CableChangePending(); }, "the cable change before");
    m_nCableSlave   = nSlave;
    m_byCablePort   = byPort;
    m_bCablePlugged = bPlugged;
    // Written last: this store makes the three fields above visible to the job task as one
    // complete request.
    m_dwCableAt     = m_dwCycles.load() + dwCycles;
}

EC_T_VOID RedRingRig::SetCable(size_t nSlave, uint8_t byPort, bool bPlugged)
{
    ScheduleCable(nSlave, byPort, bPlugged, 1);
    HostWaitUntil([this] { return !CableChangePending(); }, "the cable change");
}

EC_T_DWORD RedRingRig::CyclesUntil(const std::function<bool()>& fnDone, EC_T_DWORD dwMaxCycles)
{
    // Counts the waits, not the cycles themselves. With dwMaxCycles 3 and fnDone never true, the
    // result is 4.
    for (EC_T_DWORD n = 1; n <= dwMaxCycles; n++) {
        const EC_T_DWORD dwNext = m_dwCycles.load() + 1;
        HostWaitUntil([this, dwNext] { return m_dwCycles.load() >= dwNext; }, "a cycle");
        if (fnDone()) {
            return n;
        }
    }
    return dwMaxCycles + 1;
}

EC_T_VOID RedRingRig::Cycles(EC_T_DWORD dwCycles)
{
    CyclesUntil([] { return false; }, dwCycles);
}

bool RedRingRig::EverySlaveIn(EC_T_WORD wState)
{
    bool bAll = true;
    Held([&] {
        for (size_t s = 0; s < oRig.pSegment->SlaveCount(); s++) {
            // The mask drops the error flag: a status of 0x14 still counts as state 4.
            bAll = bAll && ((oRig.pSegment->Slave(s).AlStatus() & 0x0F) == wState);
        }
    });
    return bAll;
}
