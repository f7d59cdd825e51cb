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
#include <vector>

/* Mailboxes of another size (both directions, process data behind them) and FoE, VoE, EoE, SoE or AoE beside
 * CoE: the analog terminals then get a product code of their own, so that a mirror builds their SII from the ENI. */
struct EniMailboxOptions
{
    unsigned nMbxSize = 128;
    bool     bFoe     = false;
    bool     bVoe     = false;
    /* EoE beside CoE: the master declares an EoE switch, each mailbox slave sets its IP address (10.0.x.y after
     * its position, counted from 1) with an EoE init command */
    bool     bEoe     = false;
    /* SoE beside CoE, with init commands writing the drive's cycle time and a configuration block of
     * nSoeBlockLen bytes in PS (fragmented when it does not fit one message) */
    bool     bSoe         = false;
    unsigned nSoeBlockLen = 300;
    /* AoE beside CoE, with a net id and an ADS write init command in PS */
    bool     bAoe = false;
};

/* A hot-connect group: an EK1100 coupler as its head, identified by the explicit device ID nId it answers,
 * and nMembers - 1 terminals behind it (EL4132 and EL3102 with their CoE init commands when bMailbox, else
 * EL2004 and EL1014), hanging at port cPort ('B', 'C' or 'D') of the mandatory slave nParent. */
struct EniHcGroup
{
    unsigned nParent;
    char     cPort;
    unsigned nMembers;
    unsigned nId;
    bool     bMailbox;
};

/* The bus as above of nSlaves mandatory slaves; the one at nJunction (0: none) is an EK1122 junction with
 * ports C and D free for groups. Slaves are written in the order a frame passes them (ports D, B, C), each
 * group's members one after the other. */
struct EniLayout
{
    unsigned                nSlaves          = 0;
    bool                    bLogicalMbxState = false;
    bool                    bDc              = false;
    /* with bDc: the bus-shift datagram (APWR of the system time), which has the master choose bus shift */
    bool                    bBusShift        = false;
    /* with bDc: one more slave at the end of the line, an external-clock bridge (product 0x1A273052) whose inputs
     * carry its status object 0x10F4 (update toggle :15, no external device :16, internal and external time
     * stamps :17 and :18), and the cyclic NOP to 0x0950 that names it; not with groups */
    bool                    bDcxBridge       = false;
    unsigned                nJunction        = 0;
    std::vector<EniHcGroup> aGroups;
    EniMailboxOptions       oMbx;
};

std::string GenerateEni(unsigned nSlaves, bool bLogicalMbxState = false, bool bDc = false);
std::string GenerateEni(unsigned nSlaves, bool bLogicalMbxState, const EniMailboxOptions& oMbx);
std::string GenerateEni(const EniLayout& oLayout);

#endif
