/*
 * Test rig of a master instance as an application runs it: the instance is
 * created through the instance table on the PRU-ICSS driver of an emulated
 * board, cabled to a simulated segment mirrored from the embedded ENI. A job
 * task runs the four user jobs every cycle (1 ms unless set), then the emulated PRU's turn,
 * like the application's job task; API calls that block run on an API task,
 * so that manual time moves by itself whenever every task waits.
 */
#ifndef INTERFACE_ON_BUS_RIG_H
#define INTERFACE_ON_BUS_RIG_H

#include "MasterRig.h"

#include "EcIf.h"
#include "SimEniNetwork.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

/* a kernel task that runs one call at a time */
class ApiTask
{
public:
    ApiTask();
    ~ApiTask();
    EC_T_VOID  Post(std::function<EC_T_DWORD()> fnCall);
    EC_T_DWORD Wait();
    EC_T_DWORD Run(std::function<EC_T_DWORD()> fnCall)
    {
        Post(std::move(fnCall));
        return Wait();
    }
    bool Busy() const { return m_bBusy; }
    /* the manual time the last call took, measured on this task: while the caller waits, the job task moves time
     * on, so what the caller sees when it is scheduled again says nothing of the call */
    uint64_t LastCallUs() const { return m_qwCallUs; }

private:
    static EC_T_VOID Entry(EC_T_VOID* pvParams);

    EC_T_VOID*                  m_pvEvent = nullptr;
    std::function<EC_T_DWORD()> m_fnCall;
    std::atomic<EC_T_DWORD>     m_dwResult{0};
    std::atomic<uint64_t>       m_qwCallUs{0};
    std::atomic<bool>           m_bBusy{false};
    std::atomic<bool>           m_bStop{false};
    std::atomic<bool>           m_bEnded{false};
};

/* every checked cyclic command's working counter as expected in the last cycle (its diagnosis bit clear); on
 * the job task (InterfaceOnBusRig::fnAfterCycle) */
bool CyclicWkcValid(CZentrel& oMaster);

class InterfaceOnBusRig : public MasterConfig
{
public:
    /* bCreateInstance false: the board and the segment only, for a test that creates the instance itself;
     * pEniDoc: the configuration (and the segment mirrored from it) instead of the embedded ENI; fnVary may
     * change the mirrored slaves (delays, clocks) before the segment is built; bRing: the segment is closed to a
     * ring on the board's second port, which the instance opens as its redundancy line */
    explicit InterfaceOnBusRig(EC_T_DWORD dwInstance = 0, bool bCreateInstance = true,
                               const std::string* pEniDoc = nullptr,
                               const std::function<void(SimEniNetwork&)>& fnVary = nullptr, bool bRing = false);
    ~InterfaceOnBusRig();

    /* creates the instance with oParms (as the constructor does unless told not to); dwInitResult */
    EC_T_DWORD CreateInstance();
    /* starts and stops the job task; with bTimeDriven, stopping moves time on to the task's next cycle, its last */
    EC_T_VOID StartJobTask();
    EC_T_VOID StopJobTask();
    bool      JobTaskRunning() const { return !m_bJobEnded; }
    /* ConfigureMaster from the ENI under the exclusive instance lock, on the API task */
    EC_T_DWORD Configure();
    /* lets the tasks run through ms milliseconds of manual time */
    static EC_T_VOID LetTimePass(uint64_t ms);

    EC_T_DWORD                  dwInstance;
    EC_T_LINK_PARMS_ICSS        oLinkParms;
    EC_T_LINK_PARMS_ICSS        oRedLinkParms;
    CIcssEmu                    oEmu;
    std::unique_ptr<SimSegment> pSegment;
    std::unique_ptr<WireTap>    pTap;
    std::unique_ptr<WireTap>    pRedTap; /* with a ring only */
    EC_T_DWORD                  dwInitResult = EC_E_ERROR;
    CQuorInterface*             pIf          = nullptr;
    ApiTask                     oApi;
    /* results of the job task's last cycle, and its cycle count */
    std::atomic<EC_T_DWORD>     dwLastTimerJobResult{0};
    std::atomic<EC_T_DWORD>     dwCycles{0};
    /* run by the job task after each cycle's jobs, with the instance: where a test samples the master's own
     * state (set while the job task is stopped; what it samples goes to the test through atomics) */
    std::function<void(CQuorInterface&)> fnAfterCycle;
    /* the test thread drives time (HostTimeDriverScope), so that each cycle comes when it says */
    bool bTimeDriven = false;
    /* the job task's cycle; a test that changes it sets oParms.dwBusCycleTimeUsec to match before CreateInstance */
    unsigned nCycleMs = 1;

private:
    static EC_T_VOID JobTaskEntry(EC_T_VOID* pvParams);

    std::string m_oEniDoc; /* empty: the embedded ENI */

    std::atomic<bool> m_bJobStop{false};
    std::atomic<bool> m_bJobEnded{true};
};

#endif /* INTERFACE_ON_BUS_RIG_H */
