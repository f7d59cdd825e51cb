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
 * the cyclic frame reads the area. */
#ifndef ENI_GENERATOR_H
#define ENI_GENERATOR_H

#include <string>

std::string GenerateEni(unsigned nSlaves, bool bLogicalMbxState = false);

/* The same with mailboxes of another size (both directions, process data behind them) and FoE, SoE or AoE beside
 * CoE: the analog terminals then get a product code of their own, so that a mirror builds their SII from the ENI. */
struct EniMailboxOptions
{
    unsigned nMbxSize = 128;
    bool     bFoe     = false;
    /* SoE beside CoE, with init commands writing the drive's cycle time and a configuration block of
     * nSoeBlockLen bytes in PS (fragmented when it does not fit one message) */
    bool     bSoe         = false;
    unsigned nSoeBlockLen = 300;
    /* AoE beside CoE, with a net id and an ADS write init command in PS */
    bool     bAoe = false;
};
std::string GenerateEni(unsigned nSlaves, bool bLogicalMbxState, const EniMailboxOptions& oMbx);

#endif
