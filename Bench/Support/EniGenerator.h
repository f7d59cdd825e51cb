/* Generates an ENI document of N slaves as a configurator would write it: an
 * EK1100 coupler followed by a repeating mix of EL2004 digital outputs,
 * EL1014 digital inputs, EL4132 analog outputs and EL3102 analog inputs
 * (the analog terminals with a mailbox whose CoE init commands assign their
 * PDOs: both assignment objects cleared, the PDOs written, the count set),
 * each with its init commands (sync managers and FMMUs mapping its own part
 * of the logical image), process data and previous port; the master's
 * commands that clear every slave's FMMUs and sync managers before the
 * slaves are switched; one cyclic frame and the process image with every
 * variable. For benchmarks and tests that need a large, valid
 * configuration. The mailboxes are polled by their status register every
 * 20 ms, or, with bLogicalMbxState, through the logical mailbox-state area:
 * each mailbox slave maps its in-mailbox's full bit there with an FMMU, and
 * the cyclic frame reads the area. With bDc every slave uses distributed
 * clocks (SYNC0 every 1 ms: cycle, start time and activation written on the
 * way to SAFEOP) and the first is the reference clock: the cyclic frame
 * reads the AL status, latches the receive times (NOP 0x0900), distributes
 * the reference time (ARMW 0x0910) and reads the system-time difference
 * (BRD 0x092C). */
#ifndef ENI_GENERATOR_H
#define ENI_GENERATOR_H

#include <string>

std::string GenerateEni(unsigned nSlaves, bool bLogicalMbxState = false, bool bDc = false);

#endif
