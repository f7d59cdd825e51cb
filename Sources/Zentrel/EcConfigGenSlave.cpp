/*
 * CZentrel: the slave records of a configuration generated from a bus scan:
 * identity, addresses, mailbox, process-data areas, previous port and
 * distributed clocks of every scanned slave that is not configured yet, and
 * the register init commands that take it through each state transition up
 * to the highest state asked for.
 */
#include "EcConfigGen.h"

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

#include <string.h>

namespace {

const EC_T_WORD C_wVendorVoe  = 0x83;
// Bit 5 of the supported-protocols word, the one Mailbox() turns into bVoeSupport. It is added
// there for the vendor above even when the EEPROM does not name the protocol.
const EC_T_WORD C_wMbxVoE     = 0x0020;
// The FMMU usages as they stand in m_abyFmmu. Any other value falls to the default of
// IsConfiguredFmmu() and gets no command at all.
const EC_T_BYTE C_byUsageOut  = 1;
const EC_T_BYTE C_byUsageIn   = 2;
const EC_T_BYTE C_byUsageMbx  = 3;
// Register addresses in the slave. An FMMU takes 16 bytes and a sync manager 8, so the n-th one
// lies at C_wAdoFmmu + 16 * n or C_wAdoSm + 8 * n.
const EC_T_WORD C_wAdoAlCtrl  = 0x0120;
const EC_T_WORD C_wAdoAlStat  = 0x0130;
const EC_T_WORD C_wAdoEepCfg  = 0x0500;
const EC_T_WORD C_wAdoFmmu    = 0x0600;
const EC_T_WORD C_wAdoSm      = 0x0800;
const EC_T_WORD C_wAdoDcAct   = 0x0980;
const EC_T_WORD C_wAdoDcStart = 0x0990;
const EC_T_WORD C_wAdoDcCycle = 0x09A0;
const EC_T_WORD C_wAdoDcLatch = 0x09A8;
const EC_T_WORD C_wWkcAny     = ECAT_INITCMD_NOWKC;
/* AL states */
const EC_T_BYTE C_byInit = 0x01, C_byPreop = 0x02, C_byBoot = 0x03, C_bySafeop = 0x04, C_byOp = 0x08;

/* transitions */
const EC_T_WORD IP = ECAT_INITCMD_I_P, PS = ECAT_INITCMD_P_S, PI = ECAT_INITCMD_P_I, SP = ECAT_INITCMD_S_P,
                SO = ECAT_INITCMD_S_O, SI = ECAT_INITCMD_S_I, OS = ECAT_INITCMD_O_S, OP = ECAT_INITCMD_O_P,
                OI = ECAT_INITCMD_O_I, IB = ECAT_INITCMD_I_B, BI = ECAT_INITCMD_B_I, II = ECAT_INITCMD_I_I;

/* the cursors that run over all slaves of one generation (bit addresses) */
struct GenCursors
{
    // The image cursors move in ProcessDataAreas(), the logical ones in ProcessDataFmmu().
    // ProcessDataAreas() byte-aligns both kinds together, so it has to run before the slave's FMMU
    // commands are built.
    EC_T_DWORD dwOutImage;
    EC_T_DWORD dwInImage;
    EC_T_DWORD dwOutLog;
    EC_T_DWORD dwInLog;
    // Next free bit in the mailbox-state area. Mailbox() gets its value for the slave before
    // Fmmus() moves it on.
    EC_T_DWORD dwMbxBit;
    // TRUE until a slave with distributed clocks has taken the reference clock; FALSE from the
    // start when the configuration already holds slaves.
    EC_T_BOOL  bRefClockFree;
};

// Rounds up to the next multiple of 8: 13 gives 16, and 16 stays 16.
EC_T_DWORD AlignByte(EC_T_DWORD dwBits)
{
    return (dwBits + 7u) & ~7u;
}

/* TRUE when a process-data variable of the sync managers is wider than a bit: they start at a byte */
EC_T_BOOL NeedsByteAlign(const ECBT_T_SMENTRY* aEntries, EC_T_DWORD dwCount)
{
    // One wide variable in one sync manager is enough to align the whole direction. With no
    // entries the answer is FALSE.
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwCount; dwIdx++) {
        if (aEntries[dwIdx].wMaxVarSize >= 2) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

// Indexes the table without a check of its own, so dwCount must have come through EcGenSmCount().
EC_T_DWORD SumBits(const ECBT_T_SMENTRY* aEntries, EC_T_DWORD dwCount)
{
    EC_T_DWORD dwBits = 0;
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwCount; dwIdx++) {
        dwBits += aEntries[dwIdx].wBitLen;
    }
    return dwBits;
}

/* SYNC cycle time in ns from the slave's cycle factor and the bus cycle in µs */
EC_T_DWORD SyncCycleTimeNs(EC_T_SWORD swFactor, EC_T_DWORD dwBusCycleUs)
{
    // Worked out in 64 bits, as the product can pass 32. At a bus cycle of 1000 µs, factor 2 gives
    // 2000000 ns and factor -4 gives 250000 ns.
    const EC_T_UINT64 qwCycleNs = (EC_T_UINT64)dwBusCycleUs * 1000u;
    // Factor 0 belongs to the multiplying branch and gives 0, which keeps a zero divisor out of
    // the other one.
    const EC_T_UINT64 qwTime    = (swFactor >= 0) ? qwCycleNs * (EC_T_UINT64)swFactor
                                                  : qwCycleNs / (EC_T_UINT64)(-(EC_T_INT)swFactor);
    // Saturates instead of wrapping: 1000000 µs with factor 5 would be 5000000000 ns and becomes
    // 0xFFFFFFFF.
    return (qwTime > 0xFFFFFFFFu) ? 0xFFFFFFFFu : (EC_T_DWORD)qwTime;
}

// Fills the record of one slave and collects its init commands. The order of calls matters:
// Identity() sets the addresses each command is sent to, ProcessDataAreas() aligns the logical
// cursors, and Mailbox() sets the bootstrap flag. InitCmds() relies on all of these and on
// dwDcRegisterCycleTime0, which the caller fills in, so it comes last.
class CGenSlave
{
public:
    CGenSlave(CEcConfigData* poCfg, EC_T_ENI_SLAVE* pEni, CEcBusSlaveGenEni* pGen, EC_T_BOOL bOp)
        : m_poCfg(poCfg), m_pEni(pEni), m_pGen(pGen), m_bOp(bOp), m_dwRes(EC_E_NOERROR),
          m_bF(((pGen->m_wFlagField & EC_BSFLAG_DEVICE_EMULATION) != 0) ? EC_TRUE : EC_FALSE),
          m_bMbx(EcGenIsMailboxSlave(pGen)), m_bDc((bOp && (pGen->m_wDcActivation != 0)) ? EC_TRUE : EC_FALSE),
          m_dwOut(EcGenSmCount(pGen->m_bySmOutEntries)), m_dwIn(EcGenSmCount(pGen->m_bySmInpEntries)),
          m_dwOutBits(SumBits(pGen->m_aSmOutEntries, m_dwOut)), m_dwInBits(SumBits(pGen->m_aSmInpEntries, m_dwIn))
    {
        // Only the count is reset. The pointers in apCmds beyond wNum are undefined, and nothing
        // may read them.
        m_oCmds.wNum = 0;
    }

    EC_T_VOID  Identity();
    EC_T_VOID  ProcessDataAreas(CEcConfigData* poCfg, GenCursors* pCur);
    EC_T_VOID  Mailbox(const EC_T_INTFEATUREFIELD_DESC& oFeatures, EC_T_DWORD dwMbxBit);
    EC_T_DWORD InitCmds(EC_T_BOOL bEepromBack, GenCursors* pCur);

private:
    /* the AL control value of a state with error acknowledge, without when the slave emulates its device */
    EC_T_BYTE AlValue(EC_T_BYTE byState) const { return m_bF ? byState : (EC_T_BYTE)(byState | 0x10); }
    // Sync managers 0 and 1 belong to the mailbox when there is one, so process data then starts
    // at the third: index 0 gives 0x0810 and index 1 gives 0x0818. Without a mailbox index 0 is
    // 0x0800.
    EC_T_WORD SmRegister(EC_T_DWORD dwIdx) const
    {
        return (EC_T_WORD)((m_bMbx ? C_wAdoSm + 0x10 : C_wAdoSm) + 8 * dwIdx);
    }
    EC_T_VOID Cmd(const EC_T_GEN_TEXT& oComment, EC_T_BOOL bStation, EC_T_BOOL bRead, EC_T_WORD wAdo,
                  const EC_T_BYTE* pbyData, EC_T_WORD wLen, EC_T_WORD wTransition, EC_T_WORD wWkc,
                  EC_T_WORD wRetries = 3);
    EC_T_VOID SetState(const EC_T_GEN_TEXT& oComment, EC_T_BOOL bStation, EC_T_BYTE byAlValue, EC_T_WORD wTransition,
                       EC_T_WORD wWkc, EC_T_WORD wRetries = 3);
    EC_T_VOID Check(EC_T_BOOL bStation, EC_T_BYTE byState, EC_T_BYTE byMask, EC_T_WORD wTimeout,
                    EC_T_WORD wTransition, EC_T_WORD wWkc);
    EC_T_VOID SmCmd(const EC_T_GEN_TEXT& oComment, EC_T_WORD wAdo, EC_T_WORD wStart, EC_T_WORD wLen, EC_T_BYTE byControl,
                    EC_T_BYTE byActivate, EC_T_WORD wTransition);
    EC_T_VOID ProcessDataSms(EC_T_BOOL bOp);
    /* the FMMUs' commands and their clearing in index order: the process-data FMMUs, then the mailbox state */
    EC_T_VOID Fmmus(GenCursors* pCur);
    EC_T_VOID FmmuCmd(EC_T_DWORD dwFmmu, const EC_T_GEN_TEXT& oComment, EC_T_DWORD dwLogBit, EC_T_DWORD dwBits,
                      EC_T_WORD wPhys, EC_T_BYTE byType, EC_T_WORD wTransition);
    EC_T_VOID ProcessDataFmmu(EC_T_DWORD dwFmmu, EC_T_DWORD dwNth, EC_T_BOOL bInput, GenCursors* pCur);
    EC_T_VOID ClearFmmus(EC_T_BOOL bMbxState);
    EC_T_BOOL IsConfiguredFmmu(EC_T_DWORD dwFmmu) const;

    CEcConfigData*     m_poCfg;
    EC_T_ENI_SLAVE*    m_pEni;
    CEcBusSlaveGenEni* m_pGen;
    EC_T_BOOL          m_bOp;
    // The first failure sticks: Cmd() and Check() do nothing once it is set. That is why
    // InitCmds() can queue its whole sequence and test the result a single time at the end.
    EC_T_DWORD         m_dwRes;
    // Set for a slave that emulates its device. State requests then go out without the acknowledge
    // bit 0x10, output sync managers are set on the way to OP instead of SAFEOP, and "clear sms"
    // covers one sync manager instead of two.
    EC_T_BOOL          m_bF;
    EC_T_BOOL          m_bMbx;
    // Needs OP as the highest state as well as an activation word in the EEPROM, so a
    // configuration for a lower state has no DC commands.
    EC_T_BOOL          m_bDc;
    // Members are initialised in the order of their declaration. The two counts must stay ahead of
    // the bit sums below, which the constructor computes from them.
    EC_T_DWORD         m_dwOut;
    EC_T_DWORD         m_dwIn;
    // May be 0 although sync managers exist. The direction then gets no process-data area and no
    // FMMU, but its sync managers are still written.
    EC_T_DWORD         m_dwOutBits;
    EC_T_DWORD         m_dwInBits;
    EC_T_GEN_CMD_LIST  m_oCmds;
};

// Has to run before any command is built, since Cmd() and Check() take the slave's address from
// the record filled here.
EC_T_VOID CGenSlave::Identity()
{
    // "Slave_" plus the five digits of 65535 plus the terminator make 12.
    static_assert(sizeof(m_pEni->szName) >= 12, "the longest slave name fits");
    EcGenSlaveName(m_pEni->szName, m_pGen->m_wStationFixedAddress);
    m_pEni->wAutoIncAddr     = m_pGen->GetAutoIncAddr();
    m_pEni->wPhysAddr        = m_pGen->m_wStationFixedAddress;
    m_pEni->dwVendorId       = m_pGen->m_dwVendorId;
    m_pEni->dwProductCode    = m_pGen->m_dwProductCode;
    m_pEni->dwRevisionNumber = m_pGen->m_dwRevisionNumber;
    m_pEni->dwSerialNumber   = m_pGen->m_dwSerialNumber;
    EC_T_DWORD dwLen         = 0;
    // Two bits per port, port 0 lowest. 0x2B gives the codes 3, 2, 2, 0 and so "YKK". Ports with
    // code 0 or 1 are left out, so a letter's place in the string is not its port number.
    for (EC_T_DWORD dwPort = 0; dwPort < 4; dwPort++) {
        const EC_T_BYTE byCode = (EC_T_BYTE)((m_pGen->m_byPortDescriptor >> (2 * dwPort)) & 0x3);
        if (byCode == 2) {
            m_pEni->szPhysics[dwLen++] = 'K';
        } else if (byCode == 3) {
            m_pEni->szPhysics[dwLen++] = 'Y';
        }
    }
    // Up to four letters come before this, so szPhysics needs room for five characters.
    m_pEni->szPhysics[dwLen] = '\0';
}

// Gives the slave one area per direction in the process image, however many sync managers it has.
// The logical cursors are only aligned here; they advance when the FMMUs are built.
EC_T_VOID CGenSlave::ProcessDataAreas(CEcConfigData* poCfg, GenCursors* pCur)
{
    if (m_dwOut > 0) {
        // Image and logical cursor must be aligned together, or the bits of a slave would shift
        // between frame and image. If the slave before left 3 bits in the last byte, the remaining
        // 5 stay unused.
        if (NeedsByteAlign(m_pGen->m_aSmOutEntries, m_dwOut)) {
            pCur->dwOutImage = AlignByte(pCur->dwOutImage);
            pCur->dwOutLog   = AlignByte(pCur->dwOutLog);
        }
        if (m_dwOutBits != 0) {
            m_pEni->adwPDOutOffset[m_pEni->wPDOutEntries] = pCur->dwOutImage;
            m_pEni->adwPDOutSize[m_pEni->wPDOutEntries]   = m_dwOutBits;
            m_pEni->wPDOutEntries++;
            // The range over all slaves is kept in bits, and its upper bound is one past the last
            // bit used.
            poCfg->m_dwLowestSlaveSend  = EC_MIN(poCfg->m_dwLowestSlaveSend, pCur->dwOutImage);
            poCfg->m_dwHighestSlaveSend = EC_MAX(poCfg->m_dwHighestSlaveSend, pCur->dwOutImage + m_dwOutBits);
            pCur->dwOutImage += m_dwOutBits;
        }
    }
    if (m_dwIn > 0) {
        // The same rounding as in the first pass of ConfigGenerateEniSlave(), which derives the
        // length of the inputs' command from it. Change one only together with the other.
        if (NeedsByteAlign(m_pGen->m_aSmInpEntries, m_dwIn)) {
            pCur->dwInImage = AlignByte(pCur->dwInImage);
            pCur->dwInLog   = AlignByte(pCur->dwInLog);
        }
        if (m_dwInBits != 0) {
            m_pEni->adwPDInOffset[m_pEni->wPDInEntries] = pCur->dwInImage;
            m_pEni->adwPDInSize[m_pEni->wPDInEntries]   = m_dwInBits;
            m_pEni->wPDInEntries++;
            poCfg->m_dwLowestSlaveRecv  = EC_MIN(poCfg->m_dwLowestSlaveRecv, pCur->dwInImage);
            poCfg->m_dwHighestSlaveRecv = EC_MAX(poCfg->m_dwHighestSlaveRecv, pCur->dwInImage + m_dwInBits);
            pCur->dwInImage += m_dwInBits;
        }
    }
}

// Leaves the record untouched for a slave without a mailbox. The bootstrap flag set here decides
// later whether InitCmds() adds the bootstrap sync managers.
EC_T_VOID CGenSlave::Mailbox(const EC_T_INTFEATUREFIELD_DESC& oFeatures, EC_T_DWORD dwMbxBit)
{
    if (!m_bMbx) {
        return;
    }
    const CEcBusSlaveGenEni* g = m_pGen;
    // The EEPROM names the mailboxes from the slave's side, the record from the master's: what the
    // slave receives is the master's output.
    m_pEni->wMboxOutStart                      = g->m_wStdRcvMbxOffset;
    m_pEni->wMboxOutLen                        = g->m_wStdRcvMbxSize;
    m_pEni->wMboxInStart                       = g->m_wStdSndMbxOffset;
    m_pEni->wMboxInLen                         = g->m_wStdSndMbxSize;
    m_pEni->sParm.bMailbox                     = 1;
    m_pEni->sParm.bCyclicPhysicalMBoxPolling   = 1;
    m_pEni->wCyclePhysicalMBoxPollingTime      = (EC_T_WORD)oFeatures.dwDefaultMbxPolling;
    // The bit number must be the cursor's value before Fmmus() advances it for this slave, so that
    // the record and the FMMU point at the same bit. Cyclic physical polling stays enabled
    // alongside.
    if (m_bOp && (g->m_byLogicalMBoxState != 0)) {
        m_pEni->sParm.bLogicalStateMBoxPolling = 1;
        m_pEni->wSlaveLogicalAddressMBoxState  = (EC_T_WORD)dwMbxBit;
    }
    // A single non-zero value among the four is enough to declare bootstrap support; the other
    // three are then taken as they are.
    if ((g->m_wBootRcvMbxOffset | g->m_wBootRcvMbxSize | g->m_wBootSndMbxOffset | g->m_wBootSndMbxSize) != 0) {
        m_pEni->wMbxBootOutStart                     = g->m_wBootRcvMbxOffset;
        m_pEni->wMbxBootOutLen                       = g->m_wBootRcvMbxSize;
        m_pEni->wMbxBootInStart                      = g->m_wBootSndMbxOffset;
        m_pEni->wMbxBootInLen                        = g->m_wBootSndMbxSize;
        m_pEni->sParm.bCyclicPhysicalMBoxBootPolling = 1;
        m_pEni->sParm.bBootStrapSupport              = 1;
    }
    // One bit per protocol, from AoE in bit 0 to VoE in bit 5. 0x000C gives CoE and FoE; vendor
    // 0x83 with an empty word gives 0x0020 and so VoE alone.
    const EC_T_WORD wProt = (EC_T_WORD)(g->m_wMbxSupportedProtocols | ((g->m_dwVendorId == C_wVendorVoe) ? C_wMbxVoE : 0));
    m_pEni->sParm.bAoeSupport = (wProt >> 0) & 1;
    m_pEni->sParm.bEoeSupport = (wProt >> 1) & 1;
    m_pEni->sParm.bCoeSupport = (wProt >> 2) & 1;
    m_pEni->sParm.bFoeSupport = (wProt >> 3) & 1;
    m_pEni->sParm.bSoeSupport = (wProt >> 4) & 1;
    m_pEni->sParm.bVoeSupport = (wProt >> 5) & 1;
}

// Common way in for all commands without a state check. bStation selects the station address with
// FPRD or FPWR, otherwise the slave is reached by its position with APRD or APWR. NULL as pbyData
// writes wLen zero bytes, which is how registers are cleared.
EC_T_VOID CGenSlave::Cmd(const EC_T_GEN_TEXT& oComment, EC_T_BOOL bStation, EC_T_BOOL bRead, EC_T_WORD wAdo,
                         const EC_T_BYTE* pbyData, EC_T_WORD wLen, EC_T_WORD wTransition, EC_T_WORD wWkc,
                         EC_T_WORD wRetries)
{
    if (m_dwRes != EC_E_NOERROR) {
        return;
    }
    const EC_T_BYTE byCmd =
        bStation ? (bRead ? EC_CMD_TYPE_FPRD : EC_CMD_TYPE_FPWR) : (bRead ? EC_CMD_TYPE_APRD : EC_CMD_TYPE_APWR);
    // The closing zeros are state, mask and timeout; mask 0 turns the state check off.
    const EC_T_GEN_INIT_CMD oCmd = {oComment, byCmd,  bStation ? m_pEni->wPhysAddr : m_pEni->wAutoIncAddr,
                                    wAdo,     pbyData, wLen, wTransition, wWkc, wRetries, 0, 0, 0};
    m_dwRes = EcGenAddInitCmd(m_poCfg, &m_oCmds, oCmd, EC_FALSE);
}

EC_T_VOID CGenSlave::SetState(const EC_T_GEN_TEXT& oComment, EC_T_BOOL bStation, EC_T_BYTE byAlValue,
                              EC_T_WORD wTransition, EC_T_WORD wWkc, EC_T_WORD wRetries)
{
    // The state goes into the low byte of the 16-bit AL control register. The buffer lives only
    // for this call, so the command must hold its own copy when Cmd() returns.
    const EC_T_BYTE abyData[2] = {byAlValue, 0};
    Cmd(oComment, bStation, EC_FALSE, C_wAdoAlCtrl, abyData, 2, wTransition, wWkc, wRetries);
}

// Reads the AL status until it shows byState. The mask decides whether the error bit 0x10 counts:
// a status of 0x12 fails a PREOP check with mask 0x1F but passes with 0x0F.
EC_T_VOID CGenSlave::Check(EC_T_BOOL bStation, EC_T_BYTE byState, EC_T_BYTE byMask, EC_T_WORD wTimeout,
                           EC_T_WORD wTransition, EC_T_WORD wWkc)
{
    if (m_dwRes != EC_E_NOERROR) {
        return;
    }
    // The text for INIT also serves any state not listed below; the choice affects the comment
    // only, not the check.
    EC_T_GEN_TEXT oComment = "check device state for INIT";
    if (byState == C_byPreop) {
        oComment = "check device state for PREOP";
    } else if (byState == C_byBoot) {
        oComment = "check device state for BOOT";
    } else if (byState == C_bySafeop) {
        oComment = "check device state for SAFEOP";
    } else if (byState == C_byOp) {
        oComment = "check device state for OP";
    }
    // For INIT only the two status bytes are read. For the other states six bytes are read from
    // 0x0130, which takes in the AL status code at 0x0134.
    const EC_T_GEN_INIT_CMD oCmd = {oComment,
                                    (EC_T_BYTE)(bStation ? EC_CMD_TYPE_FPRD : EC_CMD_TYPE_APRD),
                                    bStation ? m_pEni->wPhysAddr : m_pEni->wAutoIncAddr,
                                    C_wAdoAlStat,
                                    EC_NULL,
                                    (EC_T_WORD)((byState == C_byInit) ? 2 : 6),
                                    wTransition,
                                    wWkc,
                                    3,
                                    byState,
                                    byMask,
                                    wTimeout};
    m_dwRes = EcGenAddInitCmd(m_poCfg, &m_oCmds, oCmd, EC_FALSE);
}

// Builds the 8-byte register block of a sync manager: start address, length, control byte and, at
// offset 6, the activation. The status byte at offset 5 and the last byte are written as zero. The
// slave has to answer, as a working counter of 1 is expected.
EC_T_VOID CGenSlave::SmCmd(const EC_T_GEN_TEXT& oComment, EC_T_WORD wAdo, EC_T_WORD wStart, EC_T_WORD wLen,
                           EC_T_BYTE byControl, EC_T_BYTE byActivate, EC_T_WORD wTransition)
{
    EC_T_BYTE abySm[8] = {0};
    EcSetWord(&abySm[0], wStart);
    EcSetWord(&abySm[2], wLen);
    abySm[4] = byControl;
    abySm[6] = byActivate;
    Cmd(oComment, EC_TRUE, EC_FALSE, wAdo, abySm, sizeof(abySm), wTransition, 1);
}

/* the process-data sync managers numbered on behind the mailbox ones: outputs first, then inputs */
EC_T_VOID CGenSlave::ProcessDataSms(EC_T_BOOL bOp)
{
    if (!bOp) {
        return;
    }
    // Counterpart of the SO commands below: these output sync managers are set on the way to OP,
    // so they are cleared on the way back to SAFEOP.
    for (EC_T_DWORD dwIdx = 0; m_bF && (dwIdx < m_dwOut); dwIdx++) {
        Cmd("clear output sms", EC_TRUE, EC_FALSE, SmRegister(dwIdx), EC_NULL, 8, OS, C_wWkcAny);
    }
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_dwOut + m_dwIn; dwIdx++) {
        // The index runs through both tables. With one output and one input on a mailbox slave,
        // index 0 is the output at 0x0810 and index 1 the input at 0x0818.
        const EC_T_BOOL       bInput = (dwIdx >= m_dwOut) ? EC_TRUE : EC_FALSE;
        const ECBT_T_SMENTRY& oSm    = bInput ? m_pGen->m_aSmInpEntries[dwIdx - m_dwOut] : m_pGen->m_aSmOutEntries[dwIdx];
        // Such an entry gets no command but keeps its number, so the registers of those behind it
        // do not move.
        if ((oSm.byEnable & 0x04) != 0) {
            continue;
        }
        // An empty or disabled sync manager is still written, but inactive.
        const EC_T_BYTE byActivate = ((oSm.wBitLen != 0) && ((oSm.byEnable & 0x01) != 0)) ? 1 : 0;
        static const EC_T_GEN_TEXT C_oInputs  = "set sm (inputs)";
        static const EC_T_GEN_TEXT C_oOutputs = "set sm (outputs)";
        // The length is in whole bytes, rounded up: 12 bits take 2 bytes.
        SmCmd(bInput ? C_oInputs : C_oOutputs, SmRegister(dwIdx), oSm.wAddr,
              (EC_T_WORD)((oSm.wBitLen + 7) / 8), oSm.byControl, byActivate, (!bInput && m_bF) ? SO : PS);
    }
}

// Builds the 16-byte register block of an FMMU. For logical bit 0x80000003 and 12 bits the logical
// address is 0x10000000, the start bit 3, the length (12 + 3 - 1) / 8 + 1 = 2 bytes and the end
// bit 6. byType is 1 where the master reads and 2 where it writes.
EC_T_VOID CGenSlave::FmmuCmd(EC_T_DWORD dwFmmu, const EC_T_GEN_TEXT& oComment, EC_T_DWORD dwLogBit, EC_T_DWORD dwBits,
                             EC_T_WORD wPhys, EC_T_BYTE byType, EC_T_WORD wTransition)
{
    const EC_T_DWORD dwStartBit = dwLogBit % 8;
    EC_T_BYTE        abyFmmu[16] = {0};
    EcSetDword(&abyFmmu[0], dwLogBit / 8);
    // With no bits the length, end bit and activation stay zero, so the FMMU is written but
    // inactive. It also keeps the subtractions from running below zero.
    if (dwBits != 0) {
        EcSetWord(&abyFmmu[4], (EC_T_WORD)(((dwBits + dwStartBit - 1) / 8) + 1));
        abyFmmu[7]  = (EC_T_BYTE)((dwLogBit + dwBits - 1) % 8);
        abyFmmu[12] = 1;
    }
    abyFmmu[6] = (EC_T_BYTE)dwStartBit;
    EcSetWord(&abyFmmu[8], wPhys);
    abyFmmu[11] = byType;
    Cmd(oComment, EC_TRUE, EC_FALSE, (EC_T_WORD)(C_wAdoFmmu + 16 * dwFmmu), abyFmmu, sizeof(abyFmmu), wTransition, 1);
}

/* the n-th FMMU of a direction: the whole area with one FMMU, else the n-th sync manager's part */
EC_T_VOID CGenSlave::ProcessDataFmmu(EC_T_DWORD dwFmmu, EC_T_DWORD dwNth, EC_T_BOOL bInput, GenCursors* pCur)
{
    const ECBT_T_SMENTRY* aSm     = bInput ? m_pGen->m_aSmInpEntries : m_pGen->m_aSmOutEntries;
    const EC_T_DWORD      dwCount = bInput ? m_dwIn : m_dwOut;
    const EC_T_BYTE       byUsage = bInput ? C_byUsageIn : C_byUsageOut;
    EC_T_DWORD            dwFmmus = 0;
    // All entries are counted, not just those up to dwFmmu, as the first FMMU must already know
    // whether it is the only one of its direction.
    for (EC_T_DWORD dwIdx = 0; dwIdx < EC_BSGE_NUM_FMMU; dwIdx++) {
        dwFmmus += (m_pGen->m_abyFmmu[dwIdx] == byUsage) ? 1u : 0u;
    }
    // These values stand when there are more FMMUs than sync managers: the surplus one gets 0 bits
    // and is written inactive.
    EC_T_DWORD dwBits = 0;
    EC_T_WORD  wPhys  = (dwCount > 0) ? aSm[0].wAddr : 0;
    // A single FMMU maps the sum of all bits from the first sync manager's address on, which
    // presumes that the direction's sync managers adjoin in the slave's memory.
    if (dwFmmus == 1) {
        dwBits = bInput ? m_dwInBits : m_dwOutBits;
    } else if (dwNth < dwCount) {
        dwBits = aSm[dwNth].wBitLen;
        wPhys  = aSm[dwNth].wAddr;
    }
    // Logical addresses are handed out in the order of slaves and FMMUs, so a later slave starts
    // where this one ends, or at the next byte if it needs alignment.
    EC_T_DWORD* pdwLog = bInput ? &pCur->dwInLog : &pCur->dwOutLog;
    static const EC_T_GEN_TEXT C_oInputs  = "set fmmu (inputs)";
    static const EC_T_GEN_TEXT C_oOutputs = "set fmmu (outputs)";
    FmmuCmd(dwFmmu, bInput ? C_oInputs : C_oOutputs, *pdwLog, dwBits, wPhys, bInput ? 1 : 2, PS);
    *pdwLog += dwBits;
    // A slave raises the working counter once for a logical read or write, however many of its
    // FMMUs take part, so only the first FMMU of a direction counts.
    if (dwNth == 0) {
        EC_T_WORD* pwWkc = bInput ? &m_poCfg->m_wLogicalInpWkc : &m_poCfg->m_wLogicalOutpWkc;
        (*pwWkc)++;
    }
}

// Fmmus() and ClearFmmus() both ask this, so exactly the FMMUs that are set get cleared. A
// process-data FMMU without bits in its direction is dropped.
EC_T_BOOL CGenSlave::IsConfiguredFmmu(EC_T_DWORD dwFmmu) const
{
    switch (m_pGen->m_abyFmmu[dwFmmu]) {
    case C_byUsageIn: return (m_dwInBits != 0) ? EC_TRUE : EC_FALSE;
    case C_byUsageOut: return (m_dwOutBits != 0) ? EC_TRUE : EC_FALSE;
    case C_byUsageMbx: return m_bMbx;
    default: return EC_FALSE;
    }
}

EC_T_VOID CGenSlave::Fmmus(GenCursors* pCur)
{
    // Counted per direction, apart from the FMMU number: with the usages 1, 1, 2, 3 FMMU 1 is the
    // second output and FMMU 2 the first input.
    EC_T_DWORD dwNthIn  = 0;
    EC_T_DWORD dwNthOut = 0;
    for (EC_T_DWORD dwFmmu = 0; dwFmmu < EC_BSGE_NUM_FMMU; dwFmmu++) {
        if (!IsConfiguredFmmu(dwFmmu)) {
            continue;
        }
        switch (m_pGen->m_abyFmmu[dwFmmu]) {
        case C_byUsageIn:
            ProcessDataFmmu(dwFmmu, dwNthIn++, EC_TRUE, pCur);
            break;
        case C_byUsageOut:
            ProcessDataFmmu(dwFmmu, dwNthOut++, EC_FALSE, pCur);
            break;
        default:
            // Only the mailbox usage gets this far, as IsConfiguredFmmu() has dropped the rest.
            // 0x080D is the status byte of sync manager 1 (0x0800 + 8 + 5), the mailbox the master
            // reads; one bit of it is mapped. It is set on leaving INIT, before any process data,
            // because the mailbox already works in PREOP and BOOT.
            FmmuCmd(dwFmmu, "set fmmu 2 (mailbox state)", EC_GEN_LOG_ADDR_MBX_STATES * 8u + pCur->dwMbxBit, 1, 0x080D, 1,
                    IP | IB);
            pCur->dwMbxBit++;
            break;
        }
    }
}

EC_T_VOID CGenSlave::ClearFmmus(EC_T_BOOL bMbxState)
{
    for (EC_T_DWORD dwFmmu = 0; dwFmmu < EC_BSGE_NUM_FMMU; dwFmmu++) {
        // Handles one kind per call: the mailbox-state FMMU with bMbxState set, the process-data
        // ones without.
        if (!IsConfiguredFmmu(dwFmmu) || ((m_pGen->m_abyFmmu[dwFmmu] == C_byUsageMbx) != (bMbxState != EC_FALSE))) {
            continue;
        }
        static const EC_T_GEN_TEXT C_aoComment[EC_BSGE_NUM_FMMU] = {"clear fmmu 0", "clear fmmu 1", "clear fmmu 2",
                                                                    "clear fmmu 3"};
        // The mailbox-state mapping lives until the slave returns to INIT, while process data is
        // unmapped as soon as it drops below SAFEOP. OS clears neither.
        Cmd(C_aoComment[dwFmmu], EC_TRUE, EC_FALSE, (EC_T_WORD)(C_wAdoFmmu + 16 * dwFmmu), EC_NULL, 16,
            bMbxState ? (PI | SI | OI | BI) : (SP | SI | OP | OI), C_wWkcAny);
    }
}

EC_T_DWORD CGenSlave::InitCmds(EC_T_BOOL bEepromBack, GenCursors* pCur)
{
    const CEcBusSlaveGenEni* g = m_pGen;
    const EC_T_BYTE abyZero2[2] = {0, 0};
    const EC_T_BYTE abyPdi[1]   = {0x01};
    const EC_T_BYTE abyEcat[1]  = {0x00};
    // On the way down no working counter is demanded. The way up requests INIT again further below
    // and then expects the slave to answer.
    SetState("set device state to INIT", EC_FALSE, AlValue(C_byInit), PI | SI | OI | BI, C_wWkcAny);
    if (m_bDc) {
        Cmd("clear DC activation", EC_FALSE, EC_FALSE, C_wAdoDcAct, abyZero2, 2, SI | OI, C_wWkcAny);
    }
    Check(EC_FALSE, C_byInit, 0x0F, 10000, PI | SI | OI, C_wWkcAny);
    Check(EC_FALSE, C_byInit, 0x0F, 10000, BI, C_wWkcAny);
    SetState("set device state to INIT", EC_FALSE, AlValue(C_byInit), IP | IB, 1);
    Check(EC_FALSE, C_byInit, 0x0F, 10000, IP | IB, 1);
    if (m_bMbx) {
        // The 16 zero bytes cover both mailbox sync managers. For IP and IB this has to stay ahead
        // of the commands below, which would otherwise be wiped again.
        Cmd("clear sm 0/1 (mailbox out/in)", EC_TRUE, EC_FALSE, C_wAdoSm, EC_NULL, 16, IP | PI | SI | OI | IB, C_wWkcAny);
        Cmd("clear sm 0 / 1 (mailbox out / in)", EC_FALSE, EC_FALSE, C_wAdoSm, EC_NULL, 16, BI, C_wWkcAny);
        // The control bytes 0x26 and 0x22 differ in bit 0x04, the direction: set for the mailbox
        // the master writes, clear for the one it reads.
        SmCmd("set sm 0 (mailbox out)", C_wAdoSm, g->m_wStdRcvMbxOffset, g->m_wStdRcvMbxSize, 0x26, 1, IP);
        SmCmd("set sm 1 (mailbox in)", C_wAdoSm + 8, g->m_wStdSndMbxOffset, g->m_wStdSndMbxSize, 0x22, 1, IP);
        // Set by Mailbox(), which therefore must have run before.
        if (m_pEni->sParm.bBootStrapSupport) {
            SmCmd("set sm 0 (bootstrap out)", C_wAdoSm, g->m_wBootRcvMbxOffset, g->m_wBootRcvMbxSize, 0x26, 1, IB);
            SmCmd("set sm 1 (bootstrap in)", C_wAdoSm + 8, g->m_wBootSndMbxOffset, g->m_wBootSndMbxSize, 0x22, 1, IB);
        }
    }
    if (m_bDc) {
        EC_T_BYTE abyCycle[8] = {0};
        EC_T_BYTE abyStart[8] = {0};
        EC_T_BYTE abyAct[2]   = {0};
        EcSetDword(&abyCycle[0], m_pEni->dwDcRegisterCycleTime0);
        /* the start time register is 64 bits wide: the shift is its low half */
        EcSetDword(&abyStart[0], g->m_aDcSync[0].dwShiftTime);
        EcSetWord(&abyAct[0], g->m_wDcActivation);
        // Cycle and start time come before the activation, so that the sync unit does not start
        // with old values.
        Cmd("set DC cycle time", EC_TRUE, EC_FALSE, C_wAdoDcCycle, abyCycle, 8, PS, 1);
        Cmd("set DC start time", EC_TRUE, EC_FALSE, C_wAdoDcStart, abyStart, 8, PS, 1);
        Cmd("set DC activation", EC_TRUE, EC_FALSE, C_wAdoDcAct, abyAct, 2, PS, 1);
        Cmd("set DC latch cfg", EC_TRUE, EC_FALSE, C_wAdoDcLatch, abyZero2, 2, PS, C_wWkcAny);
        Cmd("clear DC activation", EC_TRUE, EC_FALSE, C_wAdoDcAct, abyZero2, 2, IP, C_wWkcAny);
    }
    // Retried up to 300 times instead of the usual 3, as is the PREOP request on the way up.
    SetState("set device state to PREOP", EC_TRUE, C_byPreop, SP | OP, C_wWkcAny, 300);
    // Clears the first process-data sync managers, 8 bytes each. On SP and OP it comes after the
    // PREOP request above, on IP before the one below.
    Cmd("clear sms", EC_TRUE, EC_FALSE, m_bMbx ? (EC_T_WORD)(C_wAdoSm + 0x10) : C_wAdoSm, EC_NULL, m_bF ? 8 : 16,
        IP | SP | SI | OP | OI, C_wWkcAny);
    ProcessDataSms(m_bOp);
    if (m_bOp) {
        Fmmus(pCur);
        SetState("set device state to SAFEOP", EC_TRUE, C_bySafeop, OS, C_wWkcAny);
        ClearFmmus(EC_FALSE);
        ClearFmmus(EC_TRUE);
        if (m_bDc) {
            Cmd("clear DC activation", EC_TRUE, EC_FALSE, C_wAdoDcAct, abyZero2, 2, SP | OP, C_wWkcAny);
        }
        // Mask 0x0F accepts PREOP even with the error bit raised; the check on the way up uses
        // 0x1F and does not.
        Check(EC_TRUE, C_byPreop, 0x0F, 5000, SP | OP, C_wWkcAny);
    }
    // Has to come before the PREOP and BOOT requests, so that the slave's own side has access to
    // the EEPROM when it changes state.
    Cmd("assign EEPROM to PDI", EC_TRUE, EC_FALSE, C_wAdoEepCfg, abyPdi, 1, IP | IB, 1);
    SetState("set device state to PREOP", EC_TRUE, AlValue(C_byPreop), IP, 1, 300);
    Check(EC_TRUE, C_byPreop, 0x1F, 10000, IP, 1);
    // On IP the EEPROM is taken back only after PREOP has been confirmed.
    if (bEepromBack) {
        Cmd("assign EEPROM back to ECAT", EC_FALSE, EC_FALSE, C_wAdoEepCfg, abyEcat, 1, IP | BI | II, C_wWkcAny);
    }
    SetState("set device state to BOOT", EC_TRUE, AlValue(C_byBoot), IB, 1);
    Check(EC_TRUE, C_byBoot, 0x1F, 30000, IB, 1);
    if (m_bOp) {
        // Comes behind the sync managers, FMMUs and DC registers of PS, so the slave is asked for
        // SAFEOP with its process data fully set up. The OP request likewise follows the output
        // sync managers that are set in SO.
        SetState("set device state to SAFEOP", EC_TRUE, C_bySafeop, PS, 1);
        Check(EC_TRUE, C_bySafeop, 0x1F, 10000, PS, 1);
        Check(EC_TRUE, C_bySafeop, 0x0F, 200, OS, C_wWkcAny);
        SetState("set device state to OP", EC_TRUE, C_byOp, SO, 1);
        Check(EC_TRUE, C_byOp, 0x1F, 10000, SO, 1);
    }
    // The record gets the whole list at once or, after a failure, nothing; the first error is
    // returned.
    if (m_dwRes == EC_E_NOERROR) {
        m_dwRes = m_poCfg->AppendECatCmds(&m_pEni->apPkdEcatInitCmdDesc, &m_pEni->wNumEcatInitCmds, m_oCmds.apCmds,
                                          m_oCmds.wNum);
    }
    return m_dwRes;
}

/* the neighbour the slave hangs at; with a broken redundant line the first slave behind the break hangs at port
 * 1 of the slave before it in the bus list */
EC_T_VOID SetGenPreviousPort(const CZentrel& oMaster, EC_T_ENI_SLAVE* pEni, const CEcBusSlave* pBusSlave)
{
    const CEcBusSlave* pPrev = EC_NULL;
    EC_T_WORD          wPort = 1;
    // Bus indices count from 0: with 3 slaves on the main line, indices 0 to 2 lie before the
    // break and index 3 is the first behind it.
    if (oMaster.m_bRedLineBreak && (pBusSlave->m_dwBusIndex == oMaster.m_wRedNumSlavesOnMain)) {
        pPrev = pBusSlave->m_pPrev;
    } else {
        // The neighbour is whatever hangs at the slave's own parent port; a port number out of
        // range leaves it NULL.
        if (pBusSlave->m_wParentPort < EC_BS_NUM_PORTS) {
            pPrev = pBusSlave->m_apBusSlaveChildren[pBusSlave->m_wParentPort];
        }
        wPort = pBusSlave->m_wPortAtParent;
        if ((pPrev == EC_NULL) || (wPort == EC_CFG_NO_PORT)) {
            // Not fatal: with a known neighbour the record falls back to port 1, without one it is
            // left with no previous port.
            EC_LOGMSG(oMaster.GetLogParms(), EC_LOG_LEVEL_ERROR, "Unsupported topology!\n");
            wPort = 1;
        }
    }
    if (pPrev == EC_NULL) {
        return;
    }
    pEni->wNumPreviousPorts                = 1;
    pEni->aoPreviousPort[0].wSlaveAddress = pPrev->m_wStationFixedAddress;
    pEni->aoPreviousPort[0].wPortNumber   = wPort;
}

} // namespace

// Works in two passes over the bus list, both ending at the first slave without generator data.
// The first sums the input bits to place the outputs in the frame, the second creates the records.
// An error ends the second pass at once, and the records created up to then are not removed here.
EC_T_DWORD CZentrel::ConfigGenerateEniSlave(CEcConfigData* poCfg, CEcBusSlave* pFirst, EC_T_STATE eHighest)
{
    const EC_T_BOOL bOp = (eHighest == eEcatState_OP) ? EC_TRUE : EC_FALSE;
    GenCursors      oCur;
    memset(&oCur, 0, sizeof(oCur));
    oCur.bRefClockFree = (poCfg->m_dwNumCfgDataSlaves == 0) ? EC_TRUE : EC_FALSE;
    if (bOp) {
        /* the outputs' command follows the inputs' one, whose length the bits of all slaves give */
        const EC_T_DWORD dwInCmd = EcGenProcessDataOffset(poCfg);
        EC_T_DWORD       dwBits  = 0;
        // Runs before the sync manager counts are checked below, hence the bounded count.
        for (CEcBusSlave* p = pFirst; (p != EC_NULL) && (p->GetBusSlaveGenEni() != EC_NULL); p = p->m_pNext) {
            const CEcBusSlaveGenEni* pGen    = p->GetBusSlaveGenEni();
            const EC_T_DWORD         dwCount = EcGenSmCount(pGen->m_bySmInpEntries);
            const EC_T_DWORD         dwSum   = SumBits(pGen->m_aSmInpEntries, dwCount);
            if (NeedsByteAlign(pGen->m_aSmInpEntries, dwCount)) {
                dwBits = AlignByte(dwBits);
            }
            dwBits += dwSum;
        }
        // The data length is rounded up to 16 bits: 20 bits take 2 * (35 / 16) = 4 bytes, so the
        // outputs' command starts 4 + 12 = 16 bytes after the inputs' one. Without input bits
        // there is no such command and the outputs take its place.
        const EC_T_DWORD dwOutCmd =
            (dwBits > 0) ? dwInCmd + 2 * ((dwBits + 15) / 16) + EC_GEN_CMD_OVERHEAD : dwInCmd;
        // Continuing with dwInCmd 30 and 20 input bits: inputs start at bit (30 + 10) * 8 = 320,
        // outputs at (46 + 10) * 8 = 448.
        oCur.dwOutImage = (dwOutCmd + EC_GEN_IMAGE_DATA_OFFSET) * 8;
        oCur.dwInImage  = (dwInCmd + EC_GEN_IMAGE_DATA_OFFSET) * 8;
        // Kept as a bit address, which still fits 32 bits: 0x10000000 * 8 is 0x80000000.
        oCur.dwOutLog   = EC_GEN_LOG_ADDR_OUTPUTS * 8u;
        oCur.dwInLog    = EC_GEN_LOG_ADDR_INPUTS * 8u;
    }
    CEcBusTopology* pTopo = m_pBusTopology;
    for (CEcBusSlave* p = pFirst; (p != EC_NULL) && (p->GetBusSlaveGenEni() != EC_NULL); p = p->m_pNext) {
        CEcBusSlaveGenEni* pGen = p->GetBusSlaveGenEni();
        if (pGen->m_pCfgSlave != EC_NULL) {
            continue;
        }
        // Refused before CreateEniSlave(), so a slave whose EEPROM claims too many sync managers
        // leaves no record behind.
        if ((pGen->m_bySmOutEntries > EC_BSGE_NUM_SM_ENTRIES) || (pGen->m_bySmInpEntries > EC_BSGE_NUM_SM_ENTRIES)) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                      "CZentrel::ConfigGenerate() Slave %d: %d output and %d input sync managers in its EEPROM, at most "
                      "%d each are supported\n",
                      (EC_T_INT)pGen->m_wStationFixedAddress, (EC_T_INT)pGen->m_bySmOutEntries,
                      (EC_T_INT)pGen->m_bySmInpEntries, (EC_T_INT)EC_BSGE_NUM_SM_ENTRIES);
            return EC_E_INVALIDDATA;
        }
        EC_T_ENI_SLAVE* pEni  = EC_NULL;
        EC_T_DWORD      dwRes = poCfg->CreateEniSlave(&pEni);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        CGenSlave oSlave(poCfg, pEni, pGen, bOp);
        oSlave.Identity();
        if (bOp) {
            oSlave.ProcessDataAreas(poCfg, &oCur);
        }
        oSlave.Mailbox(m_FeatureField, oCur.dwMbxBit);
        // Has to come before InitCmds(), which writes dwDcRegisterCycleTime0 to the slave. The
        // first DC slave of a configuration that was empty becomes the reference clock.
        if (bOp && (pGen->m_wDcActivation != 0)) {
            pEni->bDcReferenceClock      = oCur.bRefClockFree;
            oCur.bRefClockFree           = EC_FALSE;
            // A cycle time given in the EEPROM wins over the factor. SYNC1 below is always derived
            // from its factor.
            pEni->dwDcRegisterCycleTime0 = (pGen->m_dwDcSync0CycleTime != 0)
                                               ? pGen->m_dwDcSync0CycleTime
                                               : SyncCycleTimeNs(pGen->m_aDcSync[0].swCycleFactor,
                                                                 m_pInitMasterParms->dwBusCycleTimeUsec);
            pEni->dwDcRegisterCycleTime1 =
                SyncCycleTimeNs(pGen->m_aDcSync[1].swCycleFactor, m_pInitMasterParms->dwBusCycleTimeUsec);
            pEni->sParm.bDc = 1;
        }
        dwRes = oSlave.InitCmds(m_FeatureField.bGenEniAssignEepromBackToEcat, &oCur);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        // The root slave has no neighbour before it. Without a topology object each slave is
        // looked up.
        if ((pTopo == EC_NULL) || (p != pTopo->m_pBusSlaveRoot)) {
            SetGenPreviousPort(*this, pEni, p);
        }
        if (pEni->wPhysAddr != 0) {
            poCfg->RemoveAddressFromRange(pEni->wPhysAddr);
        }
    }
    return EC_E_NOERROR;
}
