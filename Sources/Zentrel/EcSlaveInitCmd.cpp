/*
 * CEcSlave: the register init-command list, sending a transition's init
 * commands one at a time (the master's commands of the transition first,
 * while the master's own state machine rests, then the slave's) and ending
 * the transition.
 *
 * The list holds pointers into the configuration's records. A master command
 * is shared by every slave: it is addressed to this slave only for the time
 * it is queued, and put back at once.
 */
#include "EcSlave.h"
#include "EcAtomicWord.h"

#include <string.h>

#include "EcBusSlave.h"
#include "EcCfgMem.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOs.h"

namespace {

// ADO values that a command's register offset is compared with. BuildInitCmdList drops, flags or
// reorders commands by them, NextMasterInitCmd skips three of the clock registers, and
// StartInitCmds gives the start time and activation writes a path of their own.
const EC_T_WORD C_wAdoStationAddr    = 0x0010;
const EC_T_WORD C_wAdoAlControl      = 0x0120;
const EC_T_WORD C_wAdoEepControl     = 0x0502;
const EC_T_WORD C_wAdoEepData        = 0x0508;
const EC_T_WORD C_wAdoFmmuFirst      = 0x0600;
const EC_T_WORD C_wAdoFmmuLast       = 0x06FF;
const EC_T_WORD C_wAdoSmFirst        = 0x0800;
const EC_T_WORD C_wAdoSmMbxSlave     = 0x0810;
const EC_T_WORD C_wAdoSysTime        = 0x0910;
const EC_T_WORD C_wAdoSpeedCntStart  = 0x0930;
const EC_T_WORD C_wAdoFilterDepths   = 0x0934;
const EC_T_WORD C_wAdoDcActivation   = 0x0980;
const EC_T_WORD C_wAdoSync0Activate  = 0x0981;
const EC_T_WORD C_wAdoDcStartTime    = 0x0990;
const EC_T_WORD C_wAdoSync0Cycle     = 0x09A0;
const EC_T_WORD C_wAdoSync1Cycle     = 0x09A4;
const EC_T_WORD C_wAdoLatch0Control  = 0x09A8;
const EC_T_WORD C_wAdoLatch1Control  = 0x09A9;

/* EEPROM word addresses of the identity, as the pseudo commands of an identity check name them */
const EC_T_WORD C_wEepFirstChecked = 8;
// The revision fills two EEPROM words, so it can be checked by one read of four bytes at word 12
// or by separate reads at words 12 and 13. SetIdentityRule has to merge the second form into one
// rule.
const EC_T_WORD C_wEepVendorId     = 8;
const EC_T_WORD C_wEepProductCode  = 10;
const EC_T_WORD C_wEepRevision     = 12;
const EC_T_WORD C_wEepRevisionHigh = 13;
const EC_T_WORD C_wEepSerial       = 14;
// Zero can mean "no check pending" because IdentityCheckWord accepts word addresses from 8 to 14
// and nothing below.
const EC_T_WORD C_wEepNone         = 0;
/* the EEPROM word address follows the control word in the APWR to 0x0502 */
const EC_T_WORD C_wEepAddrOffset   = 2;
const EC_T_WORD C_wEepAddrEnd      = 4;
const EC_T_WORD C_wEepReadWhole    = 4;

const EC_T_WORD C_wAlRequestMask = 0x0F;
const EC_T_BYTE C_byAlErrorAck   = 0x10;

const EC_T_DWORD C_dwVendorSpecial        = 0x83;
const EC_T_WORD  C_wLongAlTotalTimeoutMs  = 30000;
const EC_T_WORD  C_wDeviceStateInit       = 1;
// Serves both as the upper limit of the list size and as the "none yet" value of the reorder
// marks. A list of at most 0xFFFF entries has 0xFFFE as its last index, so the mark value cannot
// be a real position.
const EC_T_WORD  C_wMaxSlots              = 0xFFFF;
// Drops the top bit of a command's transition word before it is used as a transition for names,
// logs and notifications.
const EC_T_WORD  C_wTransitionMask        = 0x7FFF;
const EC_T_WORD  C_wEscFeatureDc64        = 0x0008;
const EC_T_WORD  C_wDcStartTimeLen        = 8;

/* product codes of the special vendor whose AL control and status commands may take long */
EC_T_BOOL HasLongAlTimeout(EC_T_DWORD dwProduct)
{
    // The ranges include both ends: 13 and 86 match, 14 and 85 do not. Product codes are unique
    // per vendor at best, so BuildInitCmdList asks this after it has matched the vendor ID.
    return (((dwProduct >= 1) && (dwProduct <= 13)) || ((dwProduct >= 86) && (dwProduct <= 95)) ||
            ((dwProduct >= 102) && (dwProduct <= 123)))
               ? EC_TRUE
               : EC_FALSE;
}

// Pointer for writing to the command's data, which starts right behind the fixed header.
// WriteDcStartTime changes the record through it for the time of one send, and StartInitCmds puts
// the bytes back.
EC_T_BYTE* CmdData(EcInitCmdDesc* pCmd)
{
    return EcInitCmdBytes(pCmd) + ECAT_INITCMD_HDR_LEN;
}

/* the validation data of a command with flag 0x04, else NULL */
const EC_T_BYTE* ValidateData(const EcInitCmdDesc* pCmd)
{
    // The validation data follows the data directly and has the same length: with 2 data bytes it
    // starts at data offset 2. The flag has to be tested first, since without it those bytes are
    // not validation data.
    return (EcInitCmdGetFlags(pCmd) & ECAT_INITCMD_FLAG_VALIDATE) ? EcInitCmdData(pCmd) + EcInitCmdGetDataLen(pCmd)
                                                                   : EC_NULL;
}

/* the comment holds ">=" (a bounded search: the comment comes from the configuration) */
EC_T_BOOL CommentSaysAtLeast(const EcInitCmdDesc* pCmd)
{
    const EC_T_CHAR* szComment = EcInitCmdComment(pCmd);
    EC_T_WORD        wLen      = EcInitCmdGetCmtLen(pCmd);
    // Starts at 1 because each step looks at the pair i-1 and i. A comment of length 0 or 1
    // therefore gives EC_FALSE without a read.
    for (EC_T_WORD i = 1; i < wLen; i++) {
        if ((szComment[i - 1] == '>') && (szComment[i] == '=')) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

/* the identity rule of one EEPROM word read by an identity check */
EC_T_VOID SetIdentityRule(EC_T_ENI_SLAVE* pEniSlave, EC_T_WORD wEepAddr, const EcInitCmdDesc* pRead)
{
    EC_T_BOOL              bAtLeast = CommentSaysAtLeast(pRead);
    // Entries of the rule array by index: 0 vendor, 1 product code, 2 revision, 3 serial number.
    // Just the revision can be built from two reads, so it is the one whose earlier value is
    // looked at before it is replaced.
    EC_T_CHECKEEPROMENTRY& eRev     = pEniSlave->aeCheckEEPROMEntry[2];
    switch (wEepAddr) {
    case C_wEepVendorId:
        pEniSlave->aeCheckEEPROMEntry[0] = eCheckEEPROMEntry_EQUAL;
        break;
    case C_wEepProductCode:
        pEniSlave->aeCheckEEPROMEntry[1] = eCheckEEPROMEntry_EQUAL;
        break;
    case C_wEepRevision:
        // Four bytes cover both revision words and settle the rule alone. A shorter read covers
        // the low word and must not replace an "above" rule already set by the high word.
        if (EcInitCmdGetDataLen(pRead) == C_wEepReadWhole) {
            eRev = bAtLeast ? eCheckEEPROMEntry_ABOVE : eCheckEEPROMEntry_EQUAL;
        } else if (eRev != eCheckEEPROMEntry_HWABOVE) {
            eRev = bAtLeast ? eCheckEEPROMEntry_LWABOVE : eCheckEEPROMEntry_LWEQUAL;
        }
        break;
    case C_wEepRevisionHigh:
        // Mirror of the low word case. Example: a 2-byte read of word 12 commented ">=" gives
        // LWABOVE, and a later plain read of word 13 leaves it. If word 12 was plain (LWEQUAL),
        // the read of word 13 replaces it with its own rule.
        if (eRev != eCheckEEPROMEntry_LWABOVE) {
            eRev = bAtLeast ? eCheckEEPROMEntry_HWABOVE : eCheckEEPROMEntry_HWEQUAL;
        }
        break;
    case C_wEepSerial:
        pEniSlave->aeCheckEEPROMEntry[3] = eCheckEEPROMEntry_EQUAL;
        break;
    default:
        break;
    }
}

/* the EEPROM word address an identity check's APWR to 0x0502 sets, C_wEepNone for any other command */
EC_T_WORD IdentityCheckWord(const EcInitCmdDesc* pCmd)
{
    // The length test comes before the data is read: the control word takes bytes 0 and 1, the
    // word address bytes 2 and 3, so at least 4 bytes are needed.
    if ((EcCmdHdrGetCmd(&pCmd->EcCmdHeader) != EC_CMD_TYPE_APWR) || (EcCmdHdrGetAdo(&pCmd->EcCmdHeader) != C_wAdoEepControl) ||
        (EcInitCmdGetDataLen(pCmd) < C_wEepAddrEnd)) {
        return C_wEepNone;
    }
    EC_T_WORD wEepAddr = EcGetWord(EcInitCmdData(pCmd) + C_wEepAddrOffset);
    // Words 9 and 11 pass this range too. SetIdentityRule has no case for them, so such a pair is
    // taken out of the list without setting a rule.
    return ((wEepAddr >= C_wEepFirstChecked) && (wEepAddr <= C_wEepSerial)) ? wEepAddr : C_wEepNone;
}

/* the command writes its data to the slave */
EC_T_BOOL IsWriteCmd(EC_T_BYTE byCmd)
{
    // Covers the write and read-write forms by auto-increment, configured and broadcast address.
    // QueueEcatInitCmd needs it to tell a write to AL control from a read, whose data buffer
    // carries no request.
    return ((byCmd == EC_CMD_TYPE_APWR) || (byCmd == EC_CMD_TYPE_FPWR) || (byCmd == EC_CMD_TYPE_BWR) ||
            (byCmd == EC_CMD_TYPE_APRW) || (byCmd == EC_CMD_TYPE_FPRW) || (byCmd == EC_CMD_TYPE_BRW))
               ? EC_TRUE
               : EC_FALSE;
}

/* the auto-increment form's configured-address equivalent, or the command itself */
EC_T_BYTE FixedAddressedCmd(EC_T_BYTE byCmd)
{
    // Broadcasts come back unchanged. Callers compare the result with the input to learn whether
    // the address has to be replaced as well, so a new case here also changes the addressing in
    // QueueEcatInitCmd.
    switch (byCmd) {
    case EC_CMD_TYPE_APRD: return EC_CMD_TYPE_FPRD;
    case EC_CMD_TYPE_APWR: return EC_CMD_TYPE_FPWR;
    case EC_CMD_TYPE_APRW: return EC_CMD_TYPE_FPRW;
    case EC_CMD_TYPE_ARMW: return EC_CMD_TYPE_FRMW;
    default:               return byCmd;
    }
}

/* the special vendor's slaves going back to PREOP: the AL status check right after the PREOP request, and
 * the FMMU writes before the sync manager write, each in the order in which they came. The marks are list
 * positions (C_wMaxSlots: none yet). */
struct BackToPreopMarks
{
    // ADO of the sync manager write that FMMU writes must precede. It is fixed for the whole list,
    // while the two positions below follow the commands as they move.
    EC_T_WORD wSmAdo;
    // Slot right behind the PREOP request, where the status check belongs. It is the slot's index,
    // not that of the request.
    EC_T_WORD wStatusPos;
    // Current index of the sync manager write. An FMMU write is inserted here, which pushes the
    // sync manager write one slot back.
    EC_T_WORD wFmmuPos;
};

/* the last of wCount commands moves to wPos; the marks behind it move with their commands */
EC_T_VOID MoveLastTo(EcInitCmdDesc** ppList, EC_T_WORD wCount, EC_T_WORD wPos, BackToPreopMarks& oMarks)
{
    EcInitCmdDesc* pLast = ppList[wCount - 1];
    // memmove is needed because source and target overlap. With wCount 7 and wPos 5 one pointer
    // moves from slot 5 to slot 6, and the former last command then goes to slot 5.
    memmove(&ppList[wPos + 1], &ppList[wPos], (size_t)(wCount - 1 - wPos) * sizeof(EcInitCmdDesc*));
    ppList[wPos] = pLast;
    // Strictly greater: a status mark equal to wPos still names the slot right behind the PREOP
    // request after the insertion and must stay.
    if ((oMarks.wStatusPos != C_wMaxSlots) && (oMarks.wStatusPos > wPos)) {
        oMarks.wStatusPos++;
    }
    // Equal counts here, unlike above, because the sync manager write itself stood at wPos and has
    // moved. The next FMMU write then lands behind the one just inserted, which keeps their order.
    if ((oMarks.wFmmuPos != C_wMaxSlots) && (oMarks.wFmmuPos >= wPos)) {
        oMarks.wFmmuPos++;
    }
}

/* the command just appended as the last of wCount */
EC_T_VOID ReorderBackToPreop(EcInitCmdDesc** ppList, EC_T_WORD wCount, BackToPreopMarks& oMarks)
{
    EcInitCmdDesc* pCmd = ppList[wCount - 1];
    // Commands that belong to neither way back to PREOP keep their place and set no marks.
    if (!(EcInitCmdGetTransition(pCmd) & (ECAT_INITCMD_S_P | ECAT_INITCMD_O_P))) {
        return;
    }
    EC_T_BYTE        byCmd     = EcCmdHdrGetCmd(&pCmd->EcCmdHeader);
    EC_T_WORD        wAdo      = EcCmdHdrGetAdo(&pCmd->EcCmdHeader);
    EC_T_WORD        wLen      = EcInitCmdGetDataLen(pCmd);
    const EC_T_BYTE* pbyExpect = ValidateData(pCmd);
    // The first PREOP request sets the mark, later ones do not move it. wCount is the index behind
    // the request. Example: request at 4 gives status mark 5; a sync manager write at 5, an FMMU
    // write and then the status check end up as request 4, status 5, FMMU 6, sync manager 7.
    if ((byCmd == EC_CMD_TYPE_FPWR) && (wAdo == C_wAdoAlControl) && (wLen != 0) && (oMarks.wStatusPos == C_wMaxSlots) &&
        ((EcInitCmdData(pCmd)[0] & C_wAlRequestMask) == eEcatState_PREOP)) {
        oMarks.wStatusPos = wCount;
    } else if ((byCmd == EC_CMD_TYPE_FPRD) && (wAdo == C_wAdoAlStatus) && (oMarks.wStatusPos < wCount - 1) &&
               (pbyExpect != EC_NULL) && (wLen != 0) && ((pbyExpect[0] & C_wAlRequestMask) == eEcatState_PREOP)) {
        MoveLastTo(ppList, wCount, oMarks.wStatusPos, oMarks);
    } else if ((byCmd == EC_CMD_TYPE_FPWR) && (wAdo == oMarks.wSmAdo)) {
        oMarks.wFmmuPos = (EC_T_WORD)(wCount - 1);
    } else if ((byCmd == EC_CMD_TYPE_FPWR) && (wAdo >= C_wAdoFmmuFirst) && (wAdo <= C_wAdoFmmuLast) &&
               (oMarks.wFmmuPos < wCount - 1)) {
        MoveLastTo(ppList, wCount, oMarks.wFmmuPos, oMarks);
    }
}

} // namespace

/* ---- the list ----------------------------------------------------------------------------------------- */

EC_T_DWORD CEcSlave::BuildInitCmdList(EC_T_ENI_SLAVE* pEniSlave)
{
    // A slave without configuration is not an error; it gets no list here and the members stay as
    // they were.
    if (pEniSlave == EC_NULL) {
        return EC_E_NOERROR;
    }
    EC_T_WORD wNum    = pEniSlave->wNumEcatInitCmds;
    // One slot more than configured, so that a slave with no commands still asks for a non-empty
    // block. The limit keeps 0xFFFF + 1 from wrapping to 0 in the word.
    EC_T_WORD wSlots  = (wNum < C_wMaxSlots) ? (EC_T_WORD)(wNum + 1) : C_wMaxSlots;
    /* read only up to the count of those taken: not zeroed first */
    m_ppInitCmds = (EcInitCmdDesc**)EcCfgAllocUninit((m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->GetMemLog(),
                                                     (size_t)wSlots * sizeof(EcInitCmdDesc*));
    if (m_ppInitCmds == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    m_wMaxNumInitCmds = wSlots;
    m_wInitCmdsCount  = 0;

    EC_T_BOOL bSpecialVendor = (pEniSlave->dwVendorId == C_dwVendorSpecial) ? EC_TRUE : EC_FALSE;
    EC_T_BOOL bLongAlTimeout = (bSpecialVendor && HasLongAlTimeout(pEniSlave->dwProductCode)) ? EC_TRUE : EC_FALSE;
    // The sync manager write to watch depends on the mailbox: 0x0810 for a slave that has one,
    // 0x0800 for a slave without.
    BackToPreopMarks oMarks = {pEniSlave->sParm.bMailbox ? C_wAdoSmMbxSlave : C_wAdoSmFirst, C_wMaxSlots, C_wMaxSlots};
    EC_T_WORD wEepWord = C_wEepNone;
    for (EC_T_WORD wIdx = 0; (wIdx < wNum) && (m_wInitCmdsCount < m_wMaxNumInitCmds); wIdx++) {
        EcInitCmdDesc* pCmd = pEniSlave->apPkdEcatInitCmdDesc[wIdx];
        // Empty entries are skipped, so the count of the list can be lower than wNum and its
        // indices can differ from those of the configuration.
        if (pCmd == EC_NULL) {
            continue;
        }
        EC_T_BYTE byCmd  = EcCmdHdrGetCmd(&pCmd->EcCmdHeader);
        EC_T_WORD wAdo   = EcCmdHdrGetAdo(&pCmd->EcCmdHeader);
        EC_T_WORD wLen   = EcInitCmdGetDataLen(pCmd);
        EC_T_WORD wTrans = EcInitCmdGetTransition(pCmd);
        /* the bus topology gives the station addresses */
        if ((byCmd == EC_CMD_TYPE_APWR) && (wAdo == C_wAdoStationAddr)) {
            continue;
        }
        // Notes whether the configuration itself programs the sync or latch unit on the way up.
        // The flags are just raised here, and the test behind the loop depends on both.
        if (pEniSlave->sParm.bDc && (byCmd == EC_CMD_TYPE_FPWR) && (wTrans & (ECAT_INITCMD_P_S | ECAT_INITCMD_S_O))) {
            if ((wAdo == C_wAdoSync0Activate) || (((wAdo == C_wAdoSync0Cycle) || (wAdo == C_wAdoSync1Cycle)) && (wLen > 3))) {
                m_bDcSendSyncActivation = EC_TRUE;
            }
            // The latch 1 register is reached directly or by a write from 0x09A8 of at least 2
            // bytes; a single byte at 0x09A8 stops short of it.
            if ((wAdo == C_wAdoLatch1Control) || ((wAdo == C_wAdoLatch0Control) && (wLen > 1))) {
                m_bDclSendConfiguration = EC_TRUE;
            }
        }
        /* identity checks are a pair of pseudo commands: they set the rules the bus scan applies */
        EC_T_WORD wCheckWord = IdentityCheckWord(pCmd);
        // The word address stays pending until a read of the EEPROM data register uses it, also
        // across other commands in between. A further address write replaces it. Neither half of
        // the pair enters the list, so neither is sent.
        if (wCheckWord != C_wEepNone) {
            wEepWord = wCheckWord;
            continue;
        }
        if ((byCmd == EC_CMD_TYPE_APRD) && (wAdo == C_wAdoEepData) && (wEepWord != C_wEepNone)) {
            SetIdentityRule(pEniSlave, wEepWord, pCmd);
            wEepWord = C_wEepNone;
            continue;
        }
        // The total is shared out over the retries: 3 retries get 10000 ms each, 0 retries count
        // as one and get 30000 ms. The new time-out is set in the configuration record itself.
        if (bLongAlTimeout && ((wAdo == C_wAdoAlControl) || (wAdo == C_wAdoAlStatus))) {
            EC_T_WORD wRetries = EcInitCmdGetRetries(pCmd);
            EcInitCmdSetTimeout(pCmd, (EC_T_WORD)(C_wLongAlTotalTimeoutMs / ((wRetries == 0) ? 1 : wRetries)));
        }
        m_ppInitCmds[m_wInitCmdsCount++] = pCmd;
        // Runs after each append, because ReorderBackToPreop looks at the last command and moves
        // it within the part built so far.
        if (bSpecialVendor) {
            ReorderBackToPreop(m_ppInitCmds, m_wInitCmdsCount, oMarks);
        }
    }
    // Cycle times are configured but no listed command writes the sync or latch registers, so the
    // clock set-up is requested by this flag instead.
    if (!m_bDcSendSyncActivation && !m_bDclSendConfiguration &&
        ((pEniSlave->dwDcRegisterCycleTime0 != 0) || (pEniSlave->dwDcRegisterCycleTime1 != 0))) {
        m_bDcInitializationRequired = EC_TRUE;
    }
    return EC_E_NOERROR;
}

/* ---- where a transition stands ------------------------------------------------------------------------ */

EC_T_BOOL CEcSlave::AreInitCmdsActive()
{
    return ((m_wInitCmdsCurrent != EC_SLAVE_NO_INITCMD) || (m_wMasterInitCmdsCurrent != EC_SLAVE_NO_INITCMD)) ? EC_TRUE
                                                                                                               : EC_FALSE;
}

EC_T_BOOL CEcSlave::AreAllInitCmdsProcessed()
{
    // Without a master its list counts as empty, so the slave's own cursor decides alone.
    EC_T_WORD wMasterCount = (m_pMaster == EC_NULL) ? (EC_T_WORD)0 : m_pMaster->m_nInitCmdsCount;
    return ((m_wInitCmdsCurrent >= m_wInitCmdsCount) && (m_wMasterInitCmdsCurrent >= wMasterCount)) ? EC_TRUE : EC_FALSE;
}

// Follows the sending order: a master cursor inside its list wins over the slave's. The cursors do
// not move here, which is what lets a retry and ProcessCmdResult find the command that was sent.
EcInitCmdDesc* CEcSlave::CurrentInitCmd() const
{
    if ((m_pMaster != EC_NULL) && (m_wMasterInitCmdsCurrent < m_pMaster->m_nInitCmdsCount)) {
        return m_pMaster->m_ppInitCmds[m_wMasterInitCmdsCurrent];
    }
    return (m_wInitCmdsCurrent < m_wInitCmdsCount) ? m_ppInitCmds[m_wInitCmdsCurrent] : EC_NULL;
}

// Advances the master cursor to the next command of this transition. When none is left the cursor
// is set to the count, not back to EC_SLAVE_NO_INITCMD; StartInitCmds relies on that difference to
// recognise the first call of a transition.
EcInitCmdDesc* CEcSlave::NextMasterInitCmd(EC_T_WORD wTransition)
{
    EC_T_WORD wCount = (m_pMaster == EC_NULL) ? (EC_T_WORD)0 : m_pMaster->m_nInitCmdsCount;
    /* while the master runs its own transitions it sends its commands itself */
    if ((wCount == 0) || !m_pMaster->m_bStateMachIsStable) {
        m_wMasterInitCmdsCurrent = wCount;
        return EC_NULL;
    }
    /* the clocks' system time and filters are set once, when the master leaves INIT */
    EC_T_WORD wMasterState = m_pMaster->m_wCurMasterDeviceState;
    EC_T_BOOL bAboveInit   = ((wMasterState != DEVICE_STATE_UNKNOWN) && (wMasterState > C_wDeviceStateInit)) ? EC_TRUE
                                                                                                              : EC_FALSE;
    EC_T_WORD wIdx = (m_wMasterInitCmdsCurrent == EC_SLAVE_NO_INITCMD) ? (EC_T_WORD)0
                                                                        : (EC_T_WORD)(m_wMasterInitCmdsCurrent + 1);
    // A call after the end starts at wCount + 1, does not enter the loop and returns NULL again,
    // so StartInitCmds can ask here first before every slave command.
    for (; wIdx < wCount; wIdx++) {
        EcInitCmdDesc* pCmd = m_pMaster->m_ppInitCmds[wIdx];
        EC_T_WORD      wAdo = EcCmdHdrGetAdo(&pCmd->EcCmdHeader);
        if (!(EcInitCmdGetTransition(pCmd) & wTransition) ||
            (bAboveInit && ((wAdo == C_wAdoSysTime) || (wAdo == C_wAdoSpeedCntStart) || (wAdo == C_wAdoFilterDepths)))) {
            continue;
        }
        m_wMasterInitCmdsCurrent = wIdx;
        return pCmd;
    }
    m_wMasterInitCmdsCurrent = wCount;
    return EC_NULL;
}

// Same stepping for the slave's own list. StartInitCmds calls it once the master's list gives
// nothing more, and the cursor at the count marks the list as done.
EcInitCmdDesc* CEcSlave::NextSlaveInitCmd(EC_T_WORD wTransition)
{
    EC_T_WORD wIdx = (m_wInitCmdsCurrent == EC_SLAVE_NO_INITCMD) ? (EC_T_WORD)0 : (EC_T_WORD)(m_wInitCmdsCurrent + 1);
    for (; wIdx < m_wInitCmdsCount; wIdx++) {
        if (EcInitCmdGetTransition(m_ppInitCmds[wIdx]) & wTransition) {
            m_wInitCmdsCurrent = wIdx;
            return m_ppInitCmds[wIdx];
        }
    }
    m_wInitCmdsCurrent = m_wInitCmdsCount;
    return EC_NULL;
}

EC_T_VOID CEcSlave::StartInitCmdRetryTimer()
{
    // A timer still running is left alone, so several failures in a row do not keep pushing the
    // retry back. StartInitCmds stops it when a command has been queued.
    if ((m_pMaster != EC_NULL) && (!m_oInitCmdRetryTimeout.IsStarted() || m_oInitCmdRetryTimeout.IsElapsed())) {
        m_oInitCmdRetryTimeout.Start(m_pMaster->m_FeatureField.dwInitCmdRetryTimeout, &m_pMaster->m_dwMsecCounter);
    }
}

/* ---- distributed-clock start time --------------------------------------------------------------------- */

EC_T_BOOL CEcSlave::WriteDcStartTime(EcInitCmdDesc* pInitCmd, EC_T_BYTE* abySaved)
{
    // The caller has checked the master and its clocks for NULL. EC_TRUE means the record was
    // changed and abySaved holds its 8 original bytes, which the caller must put back. With an
    // offset of 1000 and a next start of 5000000 the slave gets 5001000; left in the record, that
    // sum would serve as the offset of the next attempt.
    CEcDistributedClocks* pClocks = m_pMaster->m_pDistributedClks;
    if ((pClocks->m_poDcm == EC_NULL) || (EcInitCmdGetDataLen(pInitCmd) < C_wDcStartTimeLen)) {
        return EC_FALSE;
    }
    EC_T_BYTE* pbyData = CmdData(pInitCmd);
    memcpy(abySaved, pbyData, C_wDcStartTimeLen);
    /* the configuration gives an offset to the controller's next start time */
    EC_T_UINT64 qwStart = pClocks->m_poDcm->GetDcStartTimeNext(this) + EcGetQword(pbyData);
    // A slave without the 64-bit clock feature gets the low 32 bits: 0x100000010 becomes 0x10.
    // Without a bus slave the full value is kept.
    if ((m_pBusSlave != EC_NULL) && !(m_pBusSlave->m_wFeaturesSupported & C_wEscFeatureDc64)) {
        qwStart &= 0xFFFFFFFFu;
    }
    m_qwDcStartTime          = qwStart;
    // Remembered so that the later activation write can return to this command if the start time
    // has run too close.
    m_wDcStartTimeInitCmdIdx = m_wInitCmdsCurrent;
    EcSetQword(pbyData, qwStart);
    LogDcStartTime();
    return EC_TRUE;
}

EC_T_BOOL CEcSlave::IsDcStartTimeLate()
{
    const CEcDistributedClocks* pClocks = m_pMaster->m_pDistributedClks;
    EC_T_UINT64 qwBusTime = pClocks->m_qwBusTime;
    // The first comparison protects the subtraction, which is unsigned and would turn a start time
    // in the past into a huge lead. With a safety time of 10 ms, a start 6 ms ahead is in time and
    // one 4 ms ahead is late.
    if ((m_qwDcStartTime >= qwBusTime) && ((m_qwDcStartTime - qwBusTime) >= pClocks->m_qwDcStartTimeSafetyNsec / 2)) {
        return EC_FALSE;
    }
    LogDcStartTime();
    return EC_TRUE;
}

EC_T_VOID CEcSlave::LogDcStartTime()
{
    EC_T_LOG_PARMS* pLog = LogParms();
    // Left early so that the host clock is not read when nothing will be printed.
    if (!EC_LOG_ENABLED(pLog, EC_LOG_LEVEL_VERBOSE)) {
        return;
    }
    EC_T_UINT64 qwBusTime  = m_pMaster->m_pDistributedClks->m_qwBusTime;
    EC_T_UINT64 qwHostTime = 0;
    OsSystemTimeGet(&qwHostTime);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "InitCmd Slave 0x%04X - DC start time\n", (unsigned)m_wFixedAddr);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "BusTime        = 0x%08X%08X\n", (unsigned)(qwBusTime >> 32), (unsigned)qwBusTime);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "HostTime       = 0x%08X%08X\n", (unsigned)(qwHostTime >> 32), (unsigned)qwHostTime);
    // The differences are printed as signed numbers: a negative one means that the host clock, or
    // the start time below, lies behind the bus time, as long as the gap fits EC_T_INT.
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, " Diff          = %18d\n", (EC_T_INT)(qwHostTime - qwBusTime));
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "DcStartTime    = 0x%08X%08X\n", (unsigned)(m_qwDcStartTime >> 32),
              (unsigned)m_qwDcStartTime);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, " Diff          = %18d\n", (EC_T_INT)(m_qwDcStartTime - qwBusTime));
}

/* ---- sending ------------------------------------------------------------------------------------------ */

EC_T_BOOL CEcSlave::StartInitCmds(EC_T_WORD wTransition, EC_T_BOOL bRetry)
{
    // Cancel and absence are handled before a command is picked, so nothing is queued for this
    // slave in either case. EC_TRUE tells the caller that no command was sent, EC_FALSE that one
    // was tried.
    if (m_bCancelStateMachine) {
        m_bCancelStateMachine = EC_FALSE;
        StopInitCmds(wTransition, wTransition, (m_ePresenceOnBus == ePRESENT) ? EC_E_CANCEL : EC_E_SLAVE_NOT_PRESENT);
        return EC_TRUE;
    }
    if (m_ePresenceOnBus != ePRESENT) {
        StopInitCmds(wTransition, wTransition, EC_E_SLAVE_NOT_PRESENT);
        return EC_TRUE;
    }
    EcInitCmdDesc* pCmd = EC_NULL;
    if (bRetry) {
        // A retry sends the command under the cursor again. Going through the Next methods would
        // skip the one that failed.
        pCmd = CurrentInitCmd();
    } else {
        // True for the first command of a transition alone, since NextMasterInitCmd moves this
        // cursor even when the master has nothing to send. On the way down the cyclic working
        // counters are recalculated now, before the slave leaves its state; on the way up
        // StopInitCmds does it at the end.
        if (m_wMasterInitCmdsCurrent == EC_SLAVE_NO_INITCMD) {
            if ((m_wReqStateMachDevState < m_wCurrStateMachDevState) && (m_pMaster != EC_NULL)) {
                m_pMaster->RecalculateCycCmdWkc(this, m_wReqStateMachDevState);
            }
            /* the slave's own AL status changes are expected now */
            ALStatusInterruptEnable(EC_FALSE);
        }
        pCmd = NextMasterInitCmd(wTransition);
        if (pCmd == EC_NULL) {
            pCmd = NextSlaveInitCmd(wTransition);
        }
    }
    if (pCmd == EC_NULL) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_VERBOSE, "CEcSlave::StartInitCmds(): %s - all Standard InitCmds for state %s processed\n",
                  GetName(), GetDeviceStateText(m_wReqStateMachDevState));
        // With m_bStandardInitCmdsFirst set the transition stays open here, although EC_TRUE is
        // returned.
        if (!m_bStandardInitCmdsFirst) {
            StopInitCmds(wTransition, wTransition, EC_E_NOERROR);
        }
        return EC_TRUE;
    }

    EC_T_BOOL bMasterCmd = (EcInitCmdGetFlags(pCmd) & ECAT_INITCMD_FLAG_MASTER) ? EC_TRUE : EC_FALSE;
    EC_T_BYTE abySavedHdr[ECAT_INITCMD_HDR_LEN];
    if (bMasterCmd) {
        // The whole fixed header is saved because the conversion changes both command type and
        // address in the shared record.
        memcpy(abySavedHdr, pCmd, sizeof(abySavedHdr));
        ConvertMasterInitCmdToSlaveInitCmd(pCmd);
    }
    EC_T_BYTE abySavedStartTime[C_wDcStartTimeLen];
    EC_T_BOOL bStartTimeWritten = EC_FALSE;
    // The clock handling is limited to the slave's own configured-address writes from PREOP to
    // SAFEOP. It tests the master and its clocks here because WriteDcStartTime and
    // IsDcStartTimeLate use both unchecked.
    if (!bMasterCmd && (wTransition == EC_TRANSITION_P_S) && (EcCmdHdrGetCmd(&pCmd->EcCmdHeader) == EC_CMD_TYPE_FPWR) &&
        (m_pMaster != EC_NULL) && (m_pMaster->m_pDistributedClks != EC_NULL) && m_pMaster->m_pDistributedClks->m_bDCInitialized) {
        EC_T_WORD wAdo = EcCmdHdrGetAdo(&pCmd->EcCmdHeader);
        if (wAdo == C_wAdoDcStartTime) {
            bStartTimeWritten = WriteDcStartTime(pCmd, abySavedStartTime);
        } else if ((wAdo == C_wAdoDcActivation) && (m_wDcStartTimeInitCmdIdx != EC_SLAVE_NO_INITCMD) && IsDcStartTimeLate()) {
            /* the activation follows in order after the new start time's reply; the start time command's
             * time-out keeps running, so a start time that is always late ends the transition */
            m_wInitCmdsCurrent = m_wDcStartTimeInitCmdIdx;
            return StartInitCmds(EC_TRANSITION_P_S, EC_TRUE);
        }
    }

    // The transition goes along as the invoke ID. ProcessCmdResult gets it back with the reply and
    // uses it to pick the next command.
    EC_T_DWORD dwRes = QueueEcatInitCmd(wTransition, EcCmdHdrGetCmd(&pCmd->EcCmdHeader), EcCmdHdrGetAdp(&pCmd->EcCmdHeader),
                                        EcCmdHdrGetAdo(&pCmd->EcCmdHeader), EcInitCmdGetDataLen(pCmd), CmdData(pCmd),
                                        (EC_T_WORD)(EcInitCmdGetTransition(pCmd) & C_wTransitionMask));
    /* the command's time-out runs from its first attempt, queued or not: it bounds the retries of a refused one */
    if (!bRetry && AreInitCmdsActive()) {
        m_oInitCmdTimeout.Start(EcInitCmdTotalTimeout(pCmd), &m_pMaster->m_dwMsecCounter);
    }
    if (dwRes == EC_E_NOERROR) {
        // Logged before the record is put back, so the log gets the command as addressed to this
        // slave.
        m_pMaster->LogInitCmd(pCmd, wTransition);
        m_oInitCmdRetryTimeout.Stop();
    }
    if (bStartTimeWritten) {
        memcpy(CmdData(pCmd), abySavedStartTime, sizeof(abySavedStartTime));
    }
    if (bMasterCmd) {
        memcpy(pCmd, abySavedHdr, sizeof(abySavedHdr));
    }
    // Comes after both restores, so ProcessCmdResult works on the configured command. Inactive
    // cursors mean that QueueEcatInitCmd has already reported and ended the transition.
    if ((dwRes != EC_E_NOERROR) && AreInitCmdsActive()) {
        /* a refused command is one without reply: sent again after the retry time, failed once it is overdue */
        ProcessCmdResult(dwRes, wTransition, EC_NULL);
    }
    return EC_FALSE;
}

EC_T_DWORD CEcSlave::QueueEcatInitCmd(EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wAdo, EC_T_WORD wLen,
                                      EC_T_BYTE* abyData, EC_T_WORD wCurrTransition)
{
    if ((m_ePresenceOnBus != ePRESENT) || (m_pBusSlave == EC_NULL) || (m_pMaster == EC_NULL)) {
        StopInitCmds(EC_TRANSITION_FAILED, wCurrTransition, EC_E_SLAVE_NOT_PRESENT);
        return EC_E_SLAVE_NOT_PRESENT;
    }
    EC_T_BYTE byFixedCmd = FixedAddressedCmd(byCmd);
    // An auto-increment command was turned into its configured-address form, so the position in
    // wAdp has to give way to the station address. Other commands keep the address they came with.
    if (byFixedCmd != byCmd) {
        byCmd = byFixedCmd;
        wAdp  = m_pBusSlave->m_wStationFixedAddress;
    }
    /* an emulated device acknowledges errors itself */
    if ((wAdo == C_wAdoAlControl) && IsWriteCmd(byCmd) && (wLen != 0) && (m_pBusSlave->m_wFlagField & EC_BSFLAG_DEVICE_EMULATION) &&
        (abyData[0] & C_byAlErrorAck)) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_WARNING,
                  "WARNING: InitCmd for Slave with Adp %d with Device Emulation contains Error Indication Acknowledge bit, removing!",
                  (EC_T_INT)wAdp);
        abyData[0] = (EC_T_BYTE)(abyData[0] & ~C_byAlErrorAck);
    }
    ECAT_SLAVECMD_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    oContext.wFixedAddr = m_wFixedAddr;
    return m_pMaster->QueueRegisterCmdReq(&oContext, dwInvokeId, byCmd, wAdp, wAdo, wLen, abyData);
}

EC_T_BOOL CEcSlave::ConvertMasterInitCmdToSlaveInitCmd(EcInitCmdDesc* pInitCmd)
{
    EC_T_BYTE byCmd = EcCmdHdrGetCmd(&pInitCmd->EcCmdHeader);
    // Auto-increment forms come from the shared helper, broadcasts from the switch below. A
    // command that already uses a configured address gives byNew equal to byCmd and is left
    // untouched.
    EC_T_BYTE byNew = FixedAddressedCmd(byCmd);
    switch (byCmd) {
    case EC_CMD_TYPE_BRD: byNew = EC_CMD_TYPE_FPRD; break;
    case EC_CMD_TYPE_BWR: byNew = EC_CMD_TYPE_FPWR; break;
    case EC_CMD_TYPE_BRW: byNew = EC_CMD_TYPE_FPRW; break;
    default:              break;
    }
    if (byNew == byCmd) {
        return EC_FALSE;
    }
    EcCmdHdrSetCmd(&pInitCmd->EcCmdHeader, byNew);
    EcCmdHdrSetAdp(&pInitCmd->EcCmdHeader, m_wFixedAddr);
    return EC_TRUE;
}

/* ---- ending a transition ------------------------------------------------------------------------------ */

EC_T_VOID CEcSlave::StopInitCmds(EC_T_WORD wTransition, EC_T_WORD wCurrTransition, EC_T_DWORD dwErrorCode)
{
    EC_T_LOG_PARMS* pLog    = LogParms();
    EC_T_BOOL       bFailed = (wTransition == EC_TRANSITION_FAILED) ? EC_TRUE : EC_FALSE;
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "++CEcSlave::StopInitCmds() %s: wCurrStateMachDevState = %s\n", GetName(),
              GetDeviceStateText(m_wCurrStateMachDevState));
    // wTransition decides between success and failure; wCurrTransition just names the command's
    // transition in the failure log and notification. dwErrorCode is used on failure alone.
    if (!bFailed) {
        // Has to stand before SetSmDeviceState, which changes the current state that is compared
        // here.
        if ((m_wCurrStateMachDevState < m_wReqStateMachDevState) && (m_pMaster != EC_NULL)) {
            m_pMaster->RecalculateCycCmdWkc(this, m_wReqStateMachDevState);
        }
        SetSmDeviceState(GetTargetState(wTransition));
        EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "New CurrStateMachDevState '%s' = %s\n", GetName(),
                  GetDeviceStateText(m_wCurrStateMachDevState));
    } else {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "InitCmd failure '%s', transition %s: requested state = %s\n", GetName(),
                  GetStateChangeName(wCurrTransition), GetDeviceStateText(m_wReqStateMachDevState));
        // The request falls back to the state reached, so a failed transition does not leave an
        // open request behind.
        EcWordStore(&m_wReqStateMachDevState, (EC_T_WORD)m_wCurrStateMachDevState);
        EcWordStore(&m_bInitCmdFailedError, (EC_T_BOOL)EC_TRUE);
        EcInitCmdDesc* pCmd = CurrentInitCmd();
        // The notification needs the cursors to find the failed command, so it stands before they
        // are cleared below. A second call for the same failure finds them cleared and does not
        // notify again.
        if (AreInitCmdsActive() && !AreAllInitCmdsProcessed() && (pCmd != EC_NULL) && (m_pMaster != EC_NULL)) {
            m_pMaster->NotifySlaveInitCmdResponseError(this, wCurrTransition, eInitCmdErr_FAILED, EcInitCmdComment(pCmd),
                                                       EcInitCmdGetCmtLen(pCmd), dwErrorCode);
        }
    }
    // Counterpart of the disable at the first command of the transition in StartInitCmds.
    ALStatusInterruptEnable(EC_TRUE);
    m_wInitCmdsCurrent       = EC_SLAVE_NO_INITCMD;
    m_wMasterInitCmdsCurrent = EC_SLAVE_NO_INITCMD;
    // A step that ends short of the requested state does not make the state machine stable: on the
    // way to OP, reaching PREOP leaves it running. A failure does, whatever state was reached.
    if ((m_wCurrStateMachDevState == m_wReqStateMachDevState) || bFailed) {
        EcWordStore(&m_bStateMachineStable, (EC_T_BOOL)EC_TRUE);
        UnmaskCycCmdWkcErrorNotify();
    }
    // Both timers belong to the command that was current. Left running, they could make the first
    // command of the next transition look overdue.
    m_oInitCmdTimeout.Stop();
    m_oInitCmdRetryTimeout.Stop();
    m_bCancelStateMachine = EC_FALSE;
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "--CEcSlave::StopInitCmds() %s: wCurrStateMachDevState = %s\n", GetName(),
              GetDeviceStateText(m_wCurrStateMachDevState));
}
