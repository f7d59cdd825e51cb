/*
 * A cable-redundancy ring on the master interface: the interface rig closed
 * to a ring over the board's second port, of the embedded ENI or a document
 * given. The job task, after each cycle, samples what tests and benchmarks
 * read of the master (the cyclic working counters, the line state) and makes
 * the cable changes asked of it, so that the segment is only touched between
 * two cycles, whatever the API task is doing meanwhile.
 */
#ifndef RED_RING_RIG_H
#define RED_RING_RIG_H

#include "InterfaceOnBusRig.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class CEcFrameLoss;

class RedRingRig
{
public:
    /* dwMaxBusSlaves 0: the interface's default */
    explicit RedRingRig(const std::string* pEniDoc = nullptr, EC_T_DWORD dwMaxBusSlaves = 0);
    ~RedRingRig();

    /* configures the instance (which makes its devices anew), sets their frame loss (SetFrameLoss), starts the
     * job task and requests OP; the request's result */
    EC_T_DWORD ToOp(EC_T_DWORD dwTimeoutMs, EC_T_DWORD dwLossPpm = 0);
    /* random loss of dwPpm parts per million of the frames on both lines, each way (0: none), from now until the
     * instance is configured again */
    EC_T_VOID SetFrameLoss(EC_T_DWORD dwPpm);
    /* the frames lost so far on the line and way that lost the fewest */
    EC_T_DWORD FewestFramesLost();
    /* the cable at a slave port pulled or plugged after dwCycles more cycles of the job task */
    EC_T_VOID ScheduleCable(size_t nSlave, uint8_t byPort, bool bPlugged, EC_T_DWORD dwCycles);
    /* ScheduleCable at the next cycle, returning when it is done */
    EC_T_VOID SetCable(size_t nSlave, uint8_t byPort, bool bPlugged);
    bool CableChangePending() const { return m_dwCableAt.load() != C_dwNone; }
    /* job-task cycles until fnDone holds (checked after each), dwMaxCycles + 1 when it does not */
    EC_T_DWORD CyclesUntil(const std::function<bool()>& fnDone, EC_T_DWORD dwMaxCycles);
    /* runs dwCycles job-task cycles */
    EC_T_VOID Cycles(EC_T_DWORD dwCycles);

    /* as sampled after the last cycle: cycles so far with an invalid cyclic working counter, the master's line
     * state and the slaves it counts on each line */
    EC_T_DWORD InvalidCycles() const { return m_dwInvalidCycles; }
    bool       LineBreak() const { return m_bLineBreak; }
    EC_T_WORD  SlavesOnMain() const { return m_wOnMain; }
    EC_T_WORD  SlavesOnRed() const { return m_wOnRed; }
    EC_T_WORD  MasterState() const { return m_wMasterState; }
    /* job-task cycles: done so far, when the last cable change was made and when the sampled line state last
     * changed (the API task polls: the cycles it sees pass are no count of them) */
    EC_T_DWORD CyclesDone() const { return m_dwCycles; }
    EC_T_DWORD CableChangedAt() const { return m_dwCableChangedAt; }
    EC_T_DWORD LineChangedAt() const { return m_dwLineChangedAt; }
    /* every slave of the segment in that AL state (checked with the job task held) */
    bool EverySlaveIn(EC_T_WORD wState);

    /* fnChange done (a knob set or read, a segment changed) with the job task held (restarted after it when it ran) */
    EC_T_VOID Held(const std::function<void()>& fnChange);

    std::string       oEni; /* the document given, kept for the rig */
    InterfaceOnBusRig oRig;

private:
    static const EC_T_DWORD C_dwNone = 0xFFFFFFFF;
    EC_T_VOID AfterCycle(CQuorInterface& oIf);
    /* fnLoss on the loss simulation of both lines, each way, with the job task held */
    EC_T_VOID ForEachLoss(const std::function<void(CEcFrameLoss&)>& fnLoss);

    std::atomic<EC_T_DWORD> m_dwCycles{0};
    std::atomic<EC_T_DWORD> m_dwInvalidCycles{0};
    std::atomic<bool>       m_bLineBreak{false};
    std::atomic<EC_T_WORD>  m_wOnMain{0};
    std::atomic<EC_T_WORD>  m_wOnRed{0};
    std::atomic<EC_T_WORD>  m_wMasterState{0};
    std::atomic<EC_T_DWORD> m_dwCableChangedAt{0};
    std::atomic<EC_T_DWORD> m_dwLineChangedAt{0};
    /* the cable change asked: its fields are written before the cycle it is due at is published */
    size_t                  m_nCableSlave   = 0;
    uint8_t                 m_byCablePort   = 0;
    bool                    m_bCablePlugged = true;
    std::atomic<EC_T_DWORD> m_dwCableAt{C_dwNone};
};

#endif /* RED_RING_RIG_H */
