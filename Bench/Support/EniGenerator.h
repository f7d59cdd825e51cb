/* Generates an ENI document of N slaves as a configurator would write it: an
 * EK1100 coupler followed by a repeating mix of EL2004 digital outputs,
 * EL1014 digital inputs and EL4132 analog outputs (mailbox with CoE init
 * commands), each with its init commands, process data and previous port, one
 * cyclic frame and the process image with every variable. For benchmarks and
 * tests that need a large, valid configuration. The mailboxes are polled by
 * their status register every 20 ms, or, with bLogicalMbxState, through the
 * logical mailbox-state area: each mailbox slave maps its in-mailbox's full
 * bit there with an FMMU, and the cyclic frame reads the area. */
#ifndef ENI_GENERATOR_H
#define ENI_GENERATOR_H

#include <string>

std::string GenerateEni(unsigned nSlaves, bool bLogicalMbxState = false);

#endif
