/*
 * What a scan found, held against the simulated segment it scanned: every
 * slave the segment reaches must be a bus slave at its position with the
 * station address the slave holds, its identity from its EEPROM, its DC unit
 * as the scan's probe found it,
 * its cables as links of the topology (parent, port at the parent, neighbour
 * per port, taken from SimSegment::PeerOf) and the receive times the slave
 * latched, with the delays computed from them.
 */
#ifndef BUS_AS_SEGMENT_H
#define BUS_AS_SEGMENT_H

#include "EcBusTopology.h"
#include "SimSegment.h"

/* the bus slave the scan found at the position of the segment's slave nSlave, or NULL */
CEcBusSlave* BusSlaveAt(const CEcBusTopology& oTopo, const SimSegment& oSegment, size_t nSlave);

/* every reachable slave of the segment as the scan must have found it, and nothing else */
void ExpectBusAsSegment(const CEcBusTopology& oTopo, SimSegment& oSegment);

#endif /* BUS_AS_SEGMENT_H */
