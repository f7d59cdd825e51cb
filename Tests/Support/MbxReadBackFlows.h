/*
 * Mailbox flows on every CoE slave of a bus at once, in lockstep: each slave gets rounds of an SDO download of a
 * 32-bit value and, from a second client at once, an upload of it, with short and long time-outs; every tenth
 * slave that speaks FoE an FoE download beside. Faults are brought in between: frames lost at random on the way
 * out and back with now and then a mailbox write the acyclic queue refuses, the link out, a silence of the bus.
 * Every completion is checked as it comes, and what went wrong is kept as a line of text: a request ended twice
 * or after its time-out, a download confirmed whose value the slave does not hold, an upload that read other
 * than the slave holds or than the download before it confirmed, an FoE download confirmed whose file differs, a
 * request that never ended, a CoE message the slave took more than once.
 */
#ifndef MBX_READ_BACK_FLOWS_H
#define MBX_READ_BACK_FLOWS_H

#include "MailboxBusRig.h"
#include "SimObjectDictionary.h"

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

/* the index of a writable 32-bit value the flows add to a CoE slave's dictionary, and that object */
constexpr EC_T_WORD C_wMbxReadBackValue = 0x2010;
SimCoeObject MbxReadBackValueObject();

class MbxReadBackFlows
{
public:
    /* the bus of that ENI; dwSeed draws the faults */
    MbxReadBackFlows(const std::string& oEni, unsigned nMaxSlaves, uint32_t dwSeed);

    /* the flows of every CoE slave; EC_FALSE when the bus did not come up or has too few of them */
    bool Start();
    /* dwMs milliseconds; bFaults: with loss and refusals; bNewRounds: a slave's next round starts as its last ends */
    void Run(EC_T_DWORD dwMs, bool bFaults, bool bNewRounds);
    /* the link out for dwMs, loss and refusals meanwhile */
    void Outage(EC_T_DWORD dwMs);
    /* nothing comes back for dwMs: the frames of a cycle are lost on their way out, or after the slaves acted */
    void Silence(EC_T_DWORD dwMs);
    /* the last rounds end (no new ones, at most the longest time-out), then every request must have ended and no
     * message been taken twice */
    void Finish();
    /* a round without faults on every slave: each request must succeed, and the checks of Finish hold */
    void NextRoundsSucceed();

    size_t   Flows() const { return m_aFlows.size(); }
    uint64_t Rounds() const;
    uint64_t UploadsOk() const;
    uint64_t FoeOk() const;

    const std::string        oEni; /* before the rig, which reads it */
    std::vector<std::string> aFaults;
    MailboxBusRig            r;

private:
    struct Request
    {
        std::unique_ptr<MbxTransfer> pTfer;
        EC_T_DWORD                   dwQueuedAt = 0;
        EC_T_DWORD                   dwTimeout  = 0;
        size_t                       nEnded     = 0;
        EC_T_DWORD                   dwResult   = 0;
        bool Open() const { return pTfer && (nEnded == 0); }
    };
    struct Flow
    {
        CEcMbSlave* pSlave  = nullptr;
        SimSlave*   pSim    = nullptr;
        bool        bFoe    = false;
        EC_T_DWORD  dwRound = 0;
        Request     oDown, oUp, oFoe;
        uint64_t    nTakenAtStart = 0;
        uint64_t    nCoeRequests  = 0;
        uint64_t    nCoeOk        = 0;
        uint64_t    nUploadsOk    = 0;
        uint64_t    nFoeOk        = 0;
    };

    void RunUntilEnded(bool bFaults);
    void CheckEnded();
    void Queue(Flow& f, Request& q, std::unique_ptr<MbxTransfer> pTfer, EC_T_DWORD dwTimeout);
    void StartRound(Flow& f);
    void Collect();
    void Check(const Flow& f, const Request& q, bool bOk, const char* szWhat);
    void Fault(const Flow& f, const std::string& oWhat);

    std::mt19937                             m_oRandom;
    std::vector<Flow>                        m_aFlows;
    std::unordered_map<PEcMailboxCmd, Flow*> m_aByCmd;
    size_t                                   m_nSeen = 0;
};

#endif /* MBX_READ_BACK_FLOWS_H */
