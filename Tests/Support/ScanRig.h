/*
 * Test rig of the bus scan: the master on the ICSS driver of the emulated
 * PRU-ICSS, cabled to the simulated default network, to a line of slaves or to
 * a network mirrored from the ENI read (and varied), with the ENI's configured slaves entered as
 * applying a configuration enters them (the slaves, the expected topology, the
 * hot-connect groups, the temporary address ranges), and the master timer job run in lockstep with
 * manual time: each job moves time by one bus cycle (1 ms), runs the master
 * timer (frame supervision, then the topology, clock and hot-connect steps),
 * follows the link state, sends the acyclic frames, lets the emulated PRU
 * turn and takes the replies.
 */
#ifndef SCAN_RIG_H
#define SCAN_RIG_H

#include "MasterRig.h"

#include <functional>
#include <string>

class SimEniNetwork;

struct ScanRigOptions
{
    const std::string* pEniDoc     = nullptr; /* read instead of the embedded ENI */
    bool               bMirror     = false;   /* the segment mirrors the ENI instead of the default network */
    bool               bConfigured = true;    /* the ENI's slaves are entered as configured slaves */
    size_t             nLineSlaves = 0;       /* not 0: the segment is a line of that many slaves */
    std::function<void(SimEniNetwork&)> fnVary; /* changes the mirror before it is built */
    /* the master runs with a new feature field's defaults, as the interface gives it one, instead of its
     * constructor's (which leave off, e.g., the error on a crossed line and the unexpected-slave notification) */
    bool               bFeatureField = false;
    /* set: the segment it builds (e.g. a ready-made network of SimNetworkBuilder) */
    std::function<std::unique_ptr<SimSegment>()> fnNetwork;
};

class ScanRig : public MasterOnBus
{
public:
    explicit ScanRig(const ScanRigOptions& oOptions = ScanRigOptions());

    /* one master timer job */
    EC_T_VOID Job();
    /* the master's scan with the time limit given, jobs until its wait answers or dwMaxJobs ran, then released:
     * its result (0x98110008 when it did not end); *pdwJobs, when given, the jobs it took */
    EC_T_DWORD Scan(EC_T_DWORD dwTimeout, EC_T_DWORD dwMaxJobs, EC_T_DWORD* pdwJobs = nullptr);
};

#endif /* SCAN_RIG_H */
