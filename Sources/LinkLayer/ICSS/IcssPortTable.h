/*
 * The ports of the board that are open, shared by every driver instance: an
 * open takes its port here before it touches the hardware, and is refused
 * where it would disturb a running port or could not work.
 *
 * - A master port's PRU-ICSS start-up wakes every PRU-ICSS of the board again
 *   and clears the on-chip RAM that holds the frames of every port, and its
 *   PRU-ICSS's receive tables: it opens only while no other port runs.
 * - Ports with the same PRU on both PRU-ICSS have their rings at the same
 *   place of the same on-chip RAM: the second is refused while the first runs.
 * - Any other port needs its PRU-ICSS started: it opens only while the master
 *   port of its PRU-ICSS runs, its start-up done.
 */
#ifndef ICSS_PORT_TABLE_H
#define ICSS_PORT_TABLE_H

#include "IcssInternal.h"

/* EC_E_NOERROR: the port is the adapter's until ICSS_ReleasePort. EC_E_BUSY: the port is open already, or the
 * open would disturb a running port; EC_E_INVALIDSTATE: no master port of its PRU-ICSS runs with its start-up
 * done. A refusal is logged with its reason. */
EC_T_DWORD ICSS_ClaimPort(ICSS_ADAPTER_INTERNAL* pAdapter);
/* the port's PRU-ICSS is started: when the port is its master port, the other port may open now */
EC_T_VOID  ICSS_PrussStarted(ICSS_ADAPTER_INTERNAL* pAdapter);
/* gives the port back, when the adapter holds it */
EC_T_VOID  ICSS_ReleasePort(ICSS_ADAPTER_INTERNAL* pAdapter);

#endif /* ICSS_PORT_TABLE_H */
