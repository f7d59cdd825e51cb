/*
 * Fixtures of the master state machine tests: a factory-built master on the
 * link-less stub stepped by hand, the factory-built master on the mirrored
 * bus of an ENI (the embedded one, or with other master init commands),
 * stepping either until its change has settled while the logical states it
 * passes are recorded, the datagrams of the frames the master sent, and
 * scripted slaves put into a master's slave list in place of its own.
 */
#ifndef MASTER_SM_RIG_H
#define MASTER_SM_RIG_H

#include "FactoryRig.h"
#include "MasterOnBusRig.h"

#include "EcSlave.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef std::vector<EC_MASTER_STATE> StatePath;

/* fnStep until the machine is stable again (at most nMaxSteps); the logical states it passed, each once */
StatePath StepUntilStable(CZentrel& m, const std::function<void()>& fnStep, int nMaxSteps = 400);

/* the embedded ENI's master on the stub device with its timer enabled, notifications into oSink */
struct StubMaster : FactoryRig
{
    /* fnParms may change the initialisation parameters, fnFeatures the feature field */
    explicit StubMaster(const std::function<void(EC_T_INIT_MASTER_PARMS&)>& fnParms = nullptr,
                        const std::function<void(EC_T_INTFEATUREFIELD_DESC&)>& fnFeatures = nullptr);
    /* the request, then master-state-machine steps until stable */
    StatePath Request(EC_T_WORD wState);
    EC_T_VOID Step() { pMaster->MasterStateMachine(); }

    NotificationSink oSink;
};

/* the embedded ENI with oInitCmds (InitCmd elements) as its master's init commands */
std::string EniWithMasterInitCmds(const std::string& oInitCmds);

/* a master without a bus: its link device stays closed; eLinkMode: link parameters in that mode, from which the
 * master takes its mode */
struct ClosedLinkMaster
{
    explicit ClosedLinkMaster(EC_T_DWORD dwFrames = 32, EC_T_LINKMODE eLinkMode = EcLinkMode_UNDEFINED);
    ~ClosedLinkMaster();

    MasterConfig               oCfg;
    EC_T_LINK_PARMS            oLinkParms{};
    EC_T_MEMORY_LOGGER         oLog;
    std::unique_ptr<CEcDevice> pDevice;
    std::unique_ptr<CZentrel>  pMaster;
};

/* the master on the mirrored bus, stepped by bus cycles */
struct BusMaster : MasterOnBusRig
{
    explicit BusMaster(const MasterOnBusOptions& oOptions = MasterOnBusOptions()) : MasterOnBusRig(oOptions) {}
    StatePath Request(EC_T_WORD wState, int nMaxJobs = 400);
};

/* one master init command as the ENI writes it, commented "checked command", ADP 0; oTransitions holds its
 * Transition elements, oData its Data or DataLength, oRest what follows (Cnt, Retries, Timeout, Validate) */
std::string MasterInitCmdXml(const std::string& oTransitions, int nCmd, int nAdo, const std::string& oData,
                             const std::string& oRest);

struct EniDoc
{
    std::string        oDoc;
    MasterOnBusOptions Options() const;
};

/* The firmware's DC network file (eni/MasterENI-DC.xml) as it stands, and the timing its mirrored network is
 * given: cable and processing delays on every slave, the reference clock (the last slave) 80 ppm off */
std::string FirmwaresDcEni();
/* its bus-shift twin (eni/MasterENI-DC-BusShift.xml): the same with the datagram a configurator writes for bus
 * shift, APWR of the master's time to the reference clock's system time after the system-time difference read */
std::string FirmwaresDcEniInBusShift();
void        FirmwaresDcTimings(SimEniNetwork& n);

/* the bus master of the embedded ENI with other master init commands, brought to INIT */
struct InitCmdBus : EniDoc, BusMaster
{
    explicit InitCmdBus(const std::string& oInitCmds);
};

struct SentDatagram
{
    uint8_t  byCmd;
    uint16_t wAdp;
    uint16_t wAdo;
    uint16_t wLen;
    size_t   nFrame; /* the frame's place in the tap's record */
};
/* the datagrams of the acyclic (bAcyclic) or the cyclic frames sent from frame nFirst on */
std::vector<SentDatagram> SentDatagrams(const MasterOnBusRig& r, bool bAcyclic, size_t nFirst = 0);
/* how many of them have that command and ADO */
size_t CountSent(const std::vector<SentDatagram>& aSent, uint8_t byCmd, uint16_t wAdo);

/* a slave whose state machine and timer are counted and scripted */
class ScriptedSlave : public CEcSlave
{
public:
    /* nPending steps Pending, then eEnd */
    ScriptedSlave(CZentrel* pMaster, int nPending = 0, EC_T_STATEMACH_RES eEnd = eStateMachRes_Done)
        : CEcSlave(pMaster, nullptr, nullptr), m_nPending(nPending), m_eEnd(eEnd)
    {
    }
    EC_T_STATEMACH_RES SlaveStateMachine() override
    {
        return (++m_nRuns <= m_nPending) ? eStateMachRes_Pending : m_eEnd;
    }
    EC_T_VOID OnTimer(EC_T_DWORD) override { m_nTimers++; }
    EC_T_BOOL HasPendingRequests() override { return m_bPendingRequests; }

    int                m_nPending;
    EC_T_STATEMACH_RES m_eEnd;
    int                m_nRuns   = 0;
    int                m_nTimers = 0;
    EC_T_BOOL          m_bPendingRequests = EC_FALSE;
};

/* puts scripted slaves in the place of the master's configured ones (as many as it has) and gives the
 * master its own back when it ends */
class ScriptedSlaves
{
public:
    explicit ScriptedSlaves(CZentrel& m);
    ~ScriptedSlaves();
    ScriptedSlave& operator[](size_t i) { return *m_apSlaves[i]; }
    size_t         Size() const { return m_apSlaves.size(); }

private:
    CZentrel&                                   m_oMaster;
    std::vector<CEcSlave*>                      m_apOwn;
    std::vector<std::unique_ptr<ScriptedSlave>> m_apSlaves;
};

#endif /* MASTER_SM_RIG_H */
