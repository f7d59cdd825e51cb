/*
 * Test rig of a master as the firmware builds it: the device factory reads an
 * ENI (the embedded one or a document given), creates the main device on the
 * PRU-ICSS driver of an emulated board and the master with a new feature
 * field's defaults; the device is opened on the port, which is cabled through
 * a recording tap to a simulated segment mirrored from that ENI (or another
 * segment the options build); then the
 * configuration is applied and the master is marked configured with its
 * timer enabled, as the master interface does. Job() runs one bus cycle the
 * way the firmware's job task does, in lockstep with manual time.
 */
#ifndef MASTER_ON_BUS_RIG_H
#define MASTER_ON_BUS_RIG_H

#include "MasterRig.h"

#include "EcDeviceFactory.h"

#include <functional>
#include <memory>
#include <string>

class SimEniNetwork;

struct MasterOnBusOptions
{
    const std::string* pEniDoc = nullptr; /* read instead of the embedded ENI */
    /* changes the initialisation parameters before the master is created (e.g. more bus slaves than the 256 given) */
    std::function<void(EC_T_INIT_MASTER_PARMS&)> fnParms;
    /* changes the feature field before the master is created */
    std::function<void(EC_T_INTFEATUREFIELD_DESC&)> fnFeatures;
    /* changes the mirror before it is built */
    std::function<void(SimEniNetwork&)> fnVary;
    /* set: the segment it builds instead of the mirror (e.g. a ready-made network of SimNetworkBuilder) */
    std::function<std::unique_ptr<SimSegment>()> fnNetwork;
    /* the interface's mailbox completion */
    MBX_CALLBACK pfMbCallback = nullptr;
};

class MasterOnBusRig : public LogCollector
{
public:
    explicit MasterOnBusRig(const MasterOnBusOptions& oOptions = MasterOnBusOptions());
    ~MasterOnBusRig();

    /* one bus cycle (1 ms): the receive job, the cyclic send job, the master timer job, the acyclic send job,
     * then the emulated PRU's turn; the frames sent come back in the next cycle's receive job */
    EC_T_VOID Job();
    /* the jobs of one bus cycle at the time it is now (Job without moving time; e.g. on a cycle clock's task) */
    EC_T_VOID Cycle();
    /* dwJobs cycles */
    EC_T_VOID Jobs(EC_T_DWORD dwJobs);
    /* the bus scan the master interface runs before it requests a state, cycle by cycle (at most dwMaxJobs);
     * its result */
    EC_T_DWORD ScanBus(EC_T_DWORD dwMaxJobs = 2000);
    /* the configured slave with that station address (NULL when none) */
    CEcSlave* Slave(EC_T_WORD wFixedAddr) const { return pMaster->GetSlaveByCfgFixedAddr(wFixedAddr); }

    EC_T_MEMORY_LOGGER          oLog;
    CEcConfigData               oCfg;
    EC_T_INIT_MASTER_PARMS      oParms;
    EC_T_LINK_PARMS_ICSS        oLinkParms;
    CEcDeviceFactory            oFactory;
    CIcssEmu                    oEmu;
    std::unique_ptr<SimSegment> pSegment;
    std::unique_ptr<WireTap>    pTap;
    NotificationSink            oSink;
    CEcDevice*                  pDevice = nullptr;
    CZentrel*                   pMaster = nullptr;
    EC_T_DWORD                  dwCreateResult = EC_E_ERROR;
    EC_T_DWORD                  dwOpenResult   = EC_E_ERROR;
    EC_T_DWORD                  dwApplyResult  = EC_E_ERROR;
    /* run in each cycle's master timer job after the master's own work, where the master interface's control
     * state machine runs (e.g. an operation polled as that machine polls it) */
    std::function<void()>       fnTimerJob;
};

#endif /* MASTER_ON_BUS_RIG_H */
