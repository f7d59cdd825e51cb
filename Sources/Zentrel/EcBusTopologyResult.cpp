/*
 * Results of the scan's datagrams (invoke ids 0x20000 to 0x200FF). A reply
 * counts only for the step that waits for it: it is stored in its bus slave,
 * counted processed, and problems go to the step as its error; a reply that
 * comes late only lowers the count of datagrams in flight. The step machines
 * compare counts; every register content is read here.
 */
#include "EcBusTopology.h"

#include "EcBusTopologyScanHelpers.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcPrintf.h"
#include "EcSlave.h"

namespace {

using namespace EcScan;

// These registers and bits are compared with r.Ado() and with AL status words further down; the
// identification reply treats a read of the alias register differently from other identification
// sources.
const EC_T_WORD C_wAdoStationAlias   = 0x0012;
// The same bit position has two meanings: in a status read it reports an error, in a written AL
// control it is the acknowledge bit that the write reply strips before keeping the state.
const EC_T_WORD C_wAlStatusError     = 0x0010;
const EC_T_WORD C_wAlStatusIdent     = 0x0020; /* the identification value follows in the AL status code */
const EC_T_WORD C_wAlCodeNoBootstrap = 0x0013;

/* a received reply as the decoders read it */
struct Reply
{
    EC_T_DWORD           dwInvokeId;
    ECAT_SLAVECMD_DESC*  pSlaveCmd;
    // Word() and Adp() may be used once this is set. Among the replies that reach Dispatch, a
    // slave count may come without it, so that case reads neither.
    ETYPE_EC_CMD_HEADER* pHdr;    /* NULL: nothing usable came back */
    // Stays 0 when no usable header came back, so by itself it cannot tell a lost frame from a
    // frame that no slave took; NotAnswered() makes that distinction.
    EC_T_WORD            wWkc;
    EC_T_BYTE*           pbyData; /* the data as sent in length */
    EC_T_DWORD           dwResult;

    // The offset is not checked here. It must lie within the length that was sent, which
    // ProcessResult has compared with the received length before it sets pbyData.
    EC_T_WORD Word(EC_T_DWORD dwOffset) const { return EcGetWord(&pbyData[dwOffset]); }
    // Taken from the received header: slaves increment it in auto-increment commands, while a
    // station address comes back unchanged. The address as sent is in pSlaveCmd->pEcCmdHeader.
    EC_T_WORD Adp() const { return EcCmdHdrGetAdp(pHdr); }
    EC_T_WORD Ado() const { return pSlaveCmd->ado; }
    EC_T_WORD Len() const { return pSlaveCmd->len; }
};

/* no send of the datagram's frame was answered in time: its working counter is none, not a count of 0 */
EC_T_BOOL NotAnswered(const Reply& r)
{
    return (r.dwResult == EC_E_TIMEOUT) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL SubStateIs(const CEcBusTopology& t, ECBTSM_T_ESUBSTATES eState)
{
    return (t.m_eCurSubState == eState) ? EC_TRUE : EC_FALSE;
}

/* the bus slave a station-addressed reply belongs to, NULL when none holds that address */
CEcBusSlave* ByStation(CEcBusTopology& t, EC_T_WORD wStation)
{
    CEcBusSlave* pBusSlave = EC_NULL;
    // The map may not exist yet; that counts as an unknown address, and most callers then leave
    // the reply uncounted.
    if ((t.m_pBusSlavesByFixedAddress == EC_NULL) || !t.m_pBusSlavesByFixedAddress->Lookup(wStation, pBusSlave)) {
        return EC_NULL;
    }
    return pBusSlave;
}

/* an auto-increment read that passed every counted slave: the position addressed, else 0xFFFFFFFF */
EC_T_DWORD PassedAllSlaves(const CEcBusTopology& t, const Reply& r)
{
    // Each slave the datagram passes adds 1 to the address. With 5 slaves, position 2 is sent as
    // 0xFFFE and returns as 0x0003: the difference is 5 in 16 bits, so the result is 0 - 0xFFFE =
    // 2.
    EC_T_WORD wSentAdp = EcCmdHdrGetAdp(r.pSlaveCmd->pEcCmdHeader);
    // Both sides are cut to 16 bits because the subtraction is done in int and goes negative when
    // the address wraps: 0x0003 - 0xFFFE is -65531, which becomes 5 as a word. m_dwSlavesAtStart
    // must come from the slave count made before.
    if ((EC_T_WORD)(r.Adp() - wSentAdp) != (EC_T_WORD)t.m_dwSlavesAtStart) {
        return 0xFFFFFFFF;
    }
    return (EC_T_WORD)(0 - wSentAdp);
}

/* the bus slave is found under wAddr from now on */
EC_T_VOID RekeyStation(CEcBusTopology& t, CEcBusSlave* pBusSlave, EC_T_WORD wAddr)
{
    CEcBusSlave* pOwner = EC_NULL;
    // The old key is removed only while it still leads to this slave. If A moves from 1001 to 1002
    // and B then from 1002 to 1001, key 1002 already belongs to A when B is moved, and removing it
    // would lose A.
    if (t.m_pBusSlavesByFixedAddress->Lookup(pBusSlave->m_wStationFixedAddress, pOwner) && (pOwner == pBusSlave)) {
        t.m_pBusSlavesByFixedAddress->Remove(pBusSlave->m_wStationFixedAddress);
    }
    // Whatever slave was entered under the new address gives way, so the key leads to one slave;
    // the displaced one gets its entry back when its own address is confirmed.
    t.m_pBusSlavesByFixedAddress->Remove(wAddr);
    /* an API call may read the address while the job task moves it (a port operation naming its target) */
    __atomic_store_n(&pBusSlave->m_wStationFixedAddress, wAddr, __ATOMIC_RELAXED);
    t.m_pBusSlavesByFixedAddress->Add(wAddr, pBusSlave);
}

EC_T_VOID SetBootstrapByState(CEcBusSlave* pBusSlave)
{
    // This only sets the flag. Leaving the bootstrap state does not clear it, since the flag
    // stands for the ability; AlStatusReply clears it when a slave refuses with code 0x0013.
    if ((pBusSlave->m_wAlStatus & C_wAlStateMask) == C_wAlStateBootstrap) {
        pBusSlave->ChangeFlagField(EC_BSFLAG_BOOTSTRAP, 0);
    }
}

EC_T_VOID LogBytes(CEcBusTopology& t, const EC_T_BYTE* pbyData, EC_T_DWORD dwLen, EC_T_DWORD dwPerLine,
                   EC_T_WORD wAutoInc, EC_T_WORD wAdo)
{
    // Checked before any formatting, so the text is not built when it would not be logged.
    if (!EC_LOG_ENABLED(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE)) {
        return;
    }
    /* "0xNN, " per byte, a line feed per line, the trailer */
    EC_T_CHAR  szLine[6 * EC_BS_RECVTIMES_LEN + 8 + 48];
    // dwPos is the running write position, advanced by what each call returns. dwLen must not
    // exceed EC_BS_RECVTIMES_LEN, for which szLine is sized.
    EC_T_DWORD dwPos = (EC_T_DWORD)EcSnprintf(szLine, (EC_T_INT)sizeof(szLine), "{");
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwLen; dwIdx++) {
        // The last byte gets no separator even at the end of a line. With 16 per line, index 15 is
        // followed by a line feed if more bytes come; both separators are two characters, so the 6
        // per byte hold either way.
        const EC_T_CHAR* szSep = (dwIdx + 1 == dwLen) ? "" : (((dwIdx + 1) % dwPerLine) == 0) ? ",\n" : ", ";
        dwPos += (EC_T_DWORD)EcSnprintf(&szLine[dwPos], (EC_T_INT)(sizeof(szLine) - dwPos), "0x%02X%s", (unsigned)pbyData[dwIdx],
                                        szSep);
    }
    EcSnprintf(&szLine[dwPos], (EC_T_INT)(sizeof(szLine) - dwPos), "}, /* AutoInc 0x%04X ESC:0x%04X */\n", (unsigned)wAutoInc,
               (unsigned)wAdo);
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "%s", szLine);
}

EC_T_VOID LogDlControl(CEcBusTopology& t, const CEcBusSlave* pBusSlave, const EC_T_BYTE* pbyData)
{
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "{0x%02X, 0x%02X, 0x%02X, 0x%02X}, /* AutoInc 0x%04X ESC:0x0100 */\n",
              (unsigned)pbyData[0], (unsigned)pbyData[1], (unsigned)pbyData[2], (unsigned)pbyData[3],
              (unsigned)pBusSlave->GetAutoIncAddr());
}

/* ---- replies with their own rules ---------------------------------------------------------------------------- */

EC_T_VOID DlStatusReply(CEcBusTopology& t, const Reply& r)
{
    // A broadcast read belongs to no single slave, so it is counted without being stored anywhere.
    if (r.pSlaveCmd->cmd == EC_CMD_TYPE_BRD) {
        t.m_dwEcatCmdProcessed++;
        return;
    }
    // A working counter other than 1 or an unknown address returns without counting, so the
    // waiting step still misses this reply.
    CEcBusSlave* pBusSlave = (r.wWkc == 1) ? ByStation(t, r.Adp()) : EC_NULL;
    if (pBusSlave == EC_NULL) {
        return;
    }
    EC_T_WORD wDlStatus = r.Word(0);
    // The search compares the new DL status with the communication bits still held in
    // m_awLinkPort, so it has to run before SetPortSetting takes over the new status.
    if (SubStateIs(t, ecbtsms_readrecvtimes_wait)) {
        /* the redundancy port is closed: the port that lost its communication is where the redundancy line arrives */
        for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
            // Skips ports that do not exist, that still communicate, or that had no communication
            // before; what remains is a port that has just lost it.
            if (!pBusSlave->IsPortImplemented(wPort) ||
                (pBusSlave->CreateLinkPortStatusFromDlStatusX(wPort, wDlStatus) & EC_BSPORT_COMMUNICATION) ||
                !(pBusSlave->m_awLinkPort[wPort] & EC_BSPORT_COMMUNICATION)) {
                continue;
            }
            // The redundancy line can arrive at one port only. m_pBusSlaveRedPort is shared by the
            // replies of all slaves, so a second lost port, on this slave or another, means the
            // topology changed; the first one found is kept.
            if (t.m_pBusSlaveRedPort != EC_NULL) {
                t.m_dwErrorCur = EC_E_BUSCONFIG_TOPOCHANGE;
                continue;
            }
            t.m_pBusSlaveRedPort = pBusSlave;
            t.m_wRedPort         = wPort;
            pBusSlave->ChangeLinkPort(wPort, EC_BSPORT_RECV_TIME_UNUSABLE, 0);
            EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "INVOKE_ID_SB_PORTSTATUS Red link detected at AutoInc 0x%04X Port %d\n",
                      (unsigned)pBusSlave->GetAutoIncAddr(), (EC_T_INT)wPort);
        }
    }
    pBusSlave->SetPortSetting(wDlStatus);
    // The status has just been read, so the pending DL status event is settled.
    pBusSlave->ChangeFlagField(0, EC_BSFLAG_DLSTATUS_EVENT);
    // The saved bit of port 0 stands for the whole slave. Once it is set, later status replies
    // leave the backup alone, so it keeps the ports as first recorded.
    if (!(pBusSlave->m_awLinkPortBackup[0] & EC_BSPORT_BACKUP_SAVED)) {
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "INVOKE_ID_SB_PORTSTATUS BackupPortInfos() AutoInc 0x%04X DlStatus 0x%04X\n",
                  (unsigned)pBusSlave->GetAutoIncAddr(), (unsigned)wDlStatus);
        pBusSlave->BackupPortInfos();
    }
    // A new connection matters in the refresh step, where the known topology is being confirmed.
    // The reply is still counted below; the error is what tells the step.
    if (SubStateIs(t, ecbtsms_refreshportstatus_wait) && pBusSlave->DetectNewPortConnection()) {
        t.m_dwErrorCur = EC_E_BUSCONFIG_TOPOCHANGE;
    }
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "{0x%02X, 0x%02X}, /* AutoInc 0x%04X ESC:0x0110 */\n",
              (unsigned)r.pbyData[0], (unsigned)r.pbyData[1], (unsigned)pBusSlave->GetAutoIncAddr());
    t.m_dwEcatCmdProcessed++;
}

EC_T_VOID AlStatusReply(CEcBusTopology& t, CEcBusSlave* pBusSlave, const Reply& r)
{
    CZentrel& oMaster    = *t.m_pMaster;
    __atomic_store_n(&pBusSlave->m_wAlStatus, r.Word(0), __ATOMIC_RELAXED); /* API calls check it */
    SetBootstrapByState(pBusSlave);
    EC_T_BOOL bError = (pBusSlave->m_wAlStatus & C_wAlStatusError) ? EC_TRUE : EC_FALSE;
    if (bError) {
        // The status code lies 4 bytes behind the AL status, so the read must cover 6 bytes.
        // Without the error bit the code from an earlier error stays stored.
        EcWordStoreRelaxed(&pBusSlave->m_wAlStatusCode, r.Word(4));
        if (pBusSlave->m_wAlStatusCode == C_wAlCodeNoBootstrap) {
            pBusSlave->ChangeFlagField(0, EC_BSFLAG_BOOTSTRAP);
        }
    }
    CEcSlave* pCfgSlave = pBusSlave->m_pCfgSlave;
    // A slave without a configuration has no requested state to compare with; its status is stored
    // and nothing is notified.
    if (pCfgSlave == EC_NULL) {
        return;
    }
    pCfgSlave->SetSlavePresence(EC_TRUE);
    EC_T_WORD wReqState = pCfgSlave->m_wReqStateMachDevState;
    EC_T_WORD wAlState  = (EC_T_WORD)(pBusSlave->m_wAlStatus & C_wAlStateMask);
    // No state has been requested yet, so no state can be unexpected.
    if (wReqState == C_wDevStateUnknown) {
        return;
    }
    // An error takes precedence over a state mismatch, so one reply gives at most one of the two
    // notifications.
    if (bError) {
        oMaster.NotifySlaveError(pCfgSlave, pBusSlave->m_wAlStatus, pBusSlave->m_wAlStatusCode);
    } else if (wAlState != (wReqState & C_wAlStateMask)) {
        oMaster.NotifySlaveUnexpectedState(pCfgSlave->m_dwSlaveId, (EC_T_WORD)(wReqState & C_wAlStateMask));
    }
    // When the states agree the requested value is passed whole, with any bits outside the state
    // mask; otherwise the state the slave really has decides the expected working counters.
    oMaster.RecalculateCycCmdWkc(pCfgSlave, (wAlState == (wReqState & C_wAlStateMask)) ? wReqState : wAlState);
}

EC_T_VOID IdentificationReply(CEcBusTopology& t, const Reply& r)
{
    CEcBusSlave* pBusSlave = ((r.wWkc == 1) && (r.pSlaveCmd->cmd == EC_CMD_TYPE_FPRD)) ? ByStation(t, r.Adp()) : EC_NULL;
    if (pBusSlave != EC_NULL) {
        if (r.Ado() == C_wAdoAlStatus) {
            __atomic_store_n(&pBusSlave->m_wAlStatus, r.Word(0), __ATOMIC_RELAXED);
            SetBootstrapByState(pBusSlave);
            // The value counts only if the read was long enough to include the status code and the
            // slave has set the identification bit; otherwise the previous value stays.
            if ((r.Len() == C_wAlStatusReadLen) && (pBusSlave->m_wAlStatus & C_wAlStatusIdent)) {
                pBusSlave->m_wIdentificationValue = r.Word(4);
            }
        } else {
            pBusSlave->m_wIdentificationValue = r.Word(0);
            if (r.Ado() == C_wAdoStationAlias) {
                pBusSlave->m_wStationAliasAddress = pBusSlave->m_wIdentificationValue;
            }
        }
    }
    // Counted even if no slave took the read or its address is unknown: a missing identification
    // must not hold up the step, and the stored value is simply left as it was.
    t.m_dwEcatCmdProcessed++;
}

/* the station address read at a slave's position (check of the temporary or of the final address) */
EC_T_VOID PositionAddressReply(CEcBusTopology& t, const Reply& r, EC_T_BOOL bFinal)
{
    // The step gets an error at once for a working counter of 0 or above 1; these replies are not
    // counted processed.
    if (r.wWkc == 0) {
        t.m_dwErrorCur = EC_E_SLAVE_NOT_ADDRESSABLE;
        return;
    }
    if (r.wWkc > 1) {
        t.m_dwErrorCur = EC_E_DUPLICATE;
        return;
    }
    // A reply whose address shows that it did not pass all counted slaves is dropped without error
    // or count, so the step sees it as missing.
    EC_T_DWORD dwBusIndex = PassedAllSlaves(t, r);
    if (dwBusIndex == 0xFFFFFFFF) {
        return;
    }
    CEcBusSlave* pBusSlave = EC_NULL;
    if (!t.m_pBusSlavesByIndex->Lookup(dwBusIndex, pBusSlave)) {
        t.m_dwErrorCur = EC_E_NOTFOUND;
        return;
    }
    t.m_dwEcatCmdProcessed++;
    EC_T_WORD wRead     = r.Word(0);
    // The temporary address is expected, except in the final check of a configured slave, which
    // must hold its configured address. A slave without configuration keeps the temporary one in
    // both checks.
    EC_T_WORD wExpected = pBusSlave->m_wSlaveTmpFixAddr;
    if (bFinal && (pBusSlave->m_pCfgSlave != EC_NULL)) {
        wExpected = pBusSlave->m_pCfgSlave->GetCfgFixedAddr();
    }
    if (wRead != wExpected) {
        t.m_dwErrorCur = EC_E_BUSCONFIG_TOPOCHANGE;
        return;
    }
    // Done after the comparison, so the map changes only for an address the slave was seen to
    // hold.
    RekeyStation(t, pBusSlave, wRead);
    if (bFinal) {
        // The confirmed address becomes the temporary one too, so a later comparison with
        // m_wSlaveTmpFixAddr matches what the slave holds.
        pBusSlave->m_wSlaveTmpFixAddr = wRead;
    }
}

EC_T_VOID WritePortCtrlReply(CEcBusTopology& t, CEcBusSlave* pBusSlave, const Reply& r)
{
    // A write datagram brings its data back, so this keeps the port control the slave has just
    // accepted without another read.
    pBusSlave->m_dwDlControl = EcGetDword(r.pbyData);
    UnmaskLinesAt(t, pBusSlave);
    LogDlControl(t, pBusSlave, r.pbyData);
}

/* the identification reads and the AL control of the check are taken while the check runs them */
EC_T_BOOL CheckReadsAccepted(const CEcBusTopology& t, EC_T_BOOL bWithClean)
{
    // Both the main state and the check state must match, since m_eCurChkState alone does not show
    // that the topology machine is waiting for the check.
    if (t.m_eCurState != ecbtsm_checktopo_wait) {
        return EC_FALSE;
    }
    return ((t.m_eCurChkState == ecbtsmchk_process_wait) || (bWithClean && (t.m_eCurChkState == ecbtsmchk_clean_wait)))
               ? EC_TRUE
               : EC_FALSE;
}

/* the replies of the steps; an id whose step does not wait for it changes nothing */
EC_T_VOID Dispatch(CEcBusTopology& t, const Reply& r)
{
    /* station-addressed replies of one slave that answered once */
    CEcBusSlave* pOne = ((r.pHdr != EC_NULL) && (r.wWkc == 1)) ? ByStation(t, r.Adp()) : EC_NULL;
    // Most cases count a reply only if it is usable. An uncounted one leaves the processed count
    // short, which is how the step notices it and can send again while m_dwEcatCmdRetry allows.
    switch (r.dwInvokeId) {
    case INVOKE_ID_SB_COUNTSLAVES:
        // A count of 0 is believed only when no retry is left; before that it is ignored and the
        // step can ask again.
        if (SubStateIs(t, ecbtsms_countslaves_wait) && ((r.wWkc != 0) || (t.m_dwEcatCmdRetry == 0))) {
            t.m_bCountUnanswered = NotAnswered(r);
            // After a time-out the previous count stays in m_dwSlavesAtStart and
            // m_bCountUnanswered tells the step that it is not a fresh one. A real answer of 0 is
            // stored.
            if (!t.m_bCountUnanswered) {
                t.m_dwSlavesAtStart = r.wWkc;
            }
            t.m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_GETBUSSLAVES:
        if (SubStateIs(t, ecbtsms_getbusslaves_wait) && (r.wWkc == 1) && (PassedAllSlaves(t, r) != 0xFFFFFFFF)) {
            // The address as sent is passed, because the received one has been incremented by
            // every slave on the way.
            EC_T_DWORD dwRes = t.RecordBusSlave(EcCmdHdrGetAdp(r.pSlaveCmd->pEcCmdHeader), r.pbyData);
            if (dwRes != EC_E_NOERROR) {
                t.m_dwErrorCur = dwRes;
            }
            t.m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_PORTSTATUS:
        if (SubStateIs(t, ecbtsms_getportstatus_wait) || SubStateIs(t, ecbtsms_refreshportstatus_wait) ||
            SubStateIs(t, ecbtsms_readrecvtimes_wait) || SubStateIs(t, ecbtsms_redopenportrefreshportstatus_wait) ||
            SubStateIs(t, ecbtsms_ackinterrupt_wait)) {
            DlStatusReply(t, r);
        }
        break;
    case INVOKE_ID_SB_ACTIVATEALIAS:
        // Any non-zero working counter will do here; the reply is not tied to one slave.
        if (SubStateIs(t, ecbtsms_activatealias_wait) && (r.wWkc != 0)) {
            t.m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_READPDICONTROL:
        if (SubStateIs(t, ecbtsms_readpdicontrol_wait) && (pOne != EC_NULL)) {
            pOne->SetPdiControl(r.Word(0));
            t.m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_WRITETMPADDR:
    case INVOKE_ID_SB_WRITEFIXADDR:
        // The two address writes share this code but each waits in its own step, so a late
        // temporary-address reply cannot count for the final-address step.
        if (SubStateIs(t, (r.dwInvokeId == INVOKE_ID_SB_WRITETMPADDR) ? ecbtsms_writetmpaddr_wait : ecbtsms_writefixaddr_wait) &&
            (r.wWkc == 1)) {
            t.m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_CHKWRTTMPADDR:
        if (SubStateIs(t, ecbtsms_chkwrttmpaddr_wait)) {
            PositionAddressReply(t, r, EC_FALSE);
        }
        break;
    case INVOKE_ID_SB_CHECKFIXEDADDR:
        if (SubStateIs(t, ecbtsms_checkfixedaddress_wait)) {
            PositionAddressReply(t, r, EC_TRUE);
        }
        break;
    case INVOKE_ID_SB_READPORTCTRL:
        if (SubStateIs(t, ecbtsms_readportctrl_wait) && (pOne != EC_NULL)) {
            pOne->m_dwDlControl = EcGetDword(r.pbyData);
            LogDlControl(t, pOne, r.pbyData);
            t.m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_WRITEPORTCTRL:
        if (SubStateIs(t, ecbtsms_writeportctrl_wait) && (pOne != EC_NULL)) {
            WritePortCtrlReply(t, pOne, r);
            t.m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_PROBEDCUNIT:
        if (SubStateIs(t, ecbtsms_probedcunit_wait)) {
            // Looked up directly and not through pOne, because a working counter of 0 is a valid
            // answer here and pOne would be NULL for it.
            CEcBusSlave* pBusSlave = ByStation(t, r.Adp());
            if (pBusSlave != EC_NULL) {
                /* a slave that answers the system-time read has a DC unit */
                if (r.wWkc != 0) {
                    pBusSlave->ChangeFlagField(EC_BSFLAG_DC_UNIT, 0);
                } else {
                    pBusSlave->ChangeFlagField(0, EC_BSFLAG_DC_UNIT);
                }
                t.m_dwEcatCmdProcessed++;
            }
        }
        break;
    case INVOKE_ID_SB_IDENTIFICATION:
        // Besides the topology check, a single identification started on its own also waits for
        // these replies; its running timer shows that.
        if (CheckReadsAccepted(t, EC_FALSE) || t.m_oIdentifyBusSlaveTimeout.IsStarted()) {
            IdentificationReply(t, r);
        }
        break;
    case INVOKE_ID_SB_FINDINTSOURCE:
        if (SubStateIs(t, ecbtsms_findintsource_wait)) {
            CEcBusSlave* pBusSlave = ByStation(t, r.Adp());
            if (pBusSlave == EC_NULL) {
                break;
            }
            if (r.wWkc == 1) {
                // The clear mask is given every time and the set mask only with the event bit, so
                // the flag follows the register bit; this needs ChangeFlagField to let the set
                // mask win.
                if (r.Ado() == C_wAdoEventReq) {
                    pBusSlave->ChangeFlagField((r.Word(0) & C_wEventDlStatus) ? EC_BSFLAG_DLSTATUS_EVENT : 0,
                                               EC_BSFLAG_DLSTATUS_EVENT);
                }
                if (pBusSlave->m_pCfgSlave != EC_NULL) {
                    pBusSlave->m_pCfgSlave->SetSlavePresence(EC_TRUE);
                }
            } else {
                if (r.wWkc == 0) {
                    pBusSlave->ChangeFlagField(0, EC_BSFLAG_DLSTATUS_EVENT);
                }
                // No answer, or more than one at a station address, means the bus is not as the
                // last scan left it. The reply is still counted so that the step can finish.
                t.SetTopologyChanged();
            }
            t.m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_READINTERRUPT:
        if (SubStateIs(t, ecbtsms_readinterrupt_wait)) {
            CEcBusSlave* pBusSlave = ByStation(t, r.Adp());
            if ((pBusSlave != EC_NULL) && (r.wWkc == 1)) {
                pBusSlave->m_wEcatEventMask = r.Word(0);
                // A working counter of 0 is not counted until the last retry, so one missed read
                // does not mark the slave as lacking the registers.
                t.m_dwEcatCmdProcessed++;
            } else if ((pBusSlave != EC_NULL) && (r.wWkc == 0) && (t.m_dwEcatCmdRetry == 0)) {
                /* a slave without event registers */
                pBusSlave->ChangeFlagField(0, EC_BSFLAG_ECAT_EVENT_REGS);
                t.m_dwEcatCmdProcessed++;
            }
        }
        break;
    case INVOKE_ID_SB_CFGINTERRUPT:
        if (SubStateIs(t, ecbtsms_cfginterrupt_wait) && (pOne != EC_NULL)) {
            // Other registers written in this step are only counted; the mask is kept because
            // m_wEcatEventMask mirrors it.
            if (r.Ado() == C_wAdoEventMask) {
                pOne->m_wEcatEventMask = r.Word(0);
            }
            t.m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_READALSTATUS:
        if (SubStateIs(t, ecbtsms_readalstatus_wait) && (r.wWkc == 1)) {
            if (pOne != EC_NULL) {
                AlStatusReply(t, pOne, r);
            }
            // Counted even when the address is unknown, so such a reply cannot hold up the step.
            t.m_dwEcatCmdProcessed++;
        } else if (SubStateIs(t, ecbtsms_readalstatus_wait) && (r.wWkc == 0) &&
                   (t.m_eReqSubState != ecbtsms_collectbusscan)) {
            /* a refresh: the slave no longer answers at the address the last scan gave it (a power cycle behind a
             * link that stayed up, as many slaves as before): asking again would not bring it back, the bus is
             * scanned anew */
            t.SetTopologyChanged();
            t.m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_FPRDSTATIONADDR:
        if (SubStateIs(t, ecbtsms_chkwrttmpaddr_wait) || SubStateIs(t, ecbtsms_checkfixedaddress_wait)) {
            // This read is addressed by station address and so complements the read by position:
            // two slaves holding the same address both answer, the working counter becomes 2, and
            // the duplicate shows.
            if (r.wWkc == 0) {
                t.m_dwErrorCur = EC_E_SLAVE_NOT_ADDRESSABLE;
            } else if (r.wWkc == 1) {
                t.m_dwEcatCmdProcessed++;
            } else {
                /* the address is held twice */
                t.m_dwErrorCur = EC_E_DUPLICATE;
            }
        }
        break;
    case INVOKE_ID_SB_READRECVTIMES:
        if (SubStateIs(t, ecbtsms_readrecvtimes_wait)) {
            CEcBusSlave* pBusSlave = ByStation(t, r.Adp());
            if ((pBusSlave != EC_NULL) && (r.wWkc == 1)) {
                pBusSlave->ChangeFlagField(EC_BSFLAG_RECV_TIMES_READABLE, 0);
                // The latch flag tells SetRecvTimes which of the two measurements these times
                // belong to.
                pBusSlave->SetRecvTimes(r.pbyData, t.m_bSecondRecvTimesLatch);
                LogBytes(t, r.pbyData, EC_BS_RECVTIMES_LEN, 16, pBusSlave->GetAutoIncAddr(), r.Ado());
                t.m_dwEcatCmdProcessed++;
            } else if ((pBusSlave != EC_NULL) && (r.wWkc == 0) && (t.m_dwEcatCmdRetry == 0)) {
                // Reached on the last retry only, after which the slave is marked as having no
                // readable receive times and the step goes on without them.
                pBusSlave->ChangeFlagField(0, EC_BSFLAG_RECV_TIMES_READABLE);
                t.m_dwEcatCmdProcessed++;
            }
        }
        break;
    case INVOKE_ID_SB_CLEANIDENT:
        if (CheckReadsAccepted(t, EC_TRUE) && (pOne != EC_NULL)) {
            /* the identification value is withdrawn from the AL status */
            __atomic_store_n(&pOne->m_wAlStatus, (EC_T_WORD)(pOne->m_wAlStatus & ~C_wAlStatusIdent), __ATOMIC_RELAXED);
            SetBootstrapByState(pOne);
            t.m_dwEcatCmdProcessed++;
        }
        break;
    case INVOKE_ID_SB_WRITEALCONTROL:
        // The states are written while the AL status is read and while the bus slaves are cleared;
        // replies in other steps change no slave.
        if ((!SubStateIs(t, ecbtsms_readalstatus_wait) && !SubStateIs(t, ecbtsms_clearbusslaves_wait)) || (r.wWkc != 1)) {
            break;
        }
        if (r.Ado() != C_wAdoAlControl) {
            t.m_dwEcatCmdProcessed++;
        } else if (pOne != EC_NULL) {
            /* the state written is the state to be; its acknowledge bit is not part of it */
            __atomic_store_n(&pOne->m_wAlStatus, (EC_T_WORD)(r.Word(0) & ~C_wAlStatusError), __ATOMIC_RELAXED);
            SetBootstrapByState(pOne);
            t.m_dwEcatCmdProcessed++;
        }
        break;
    default:
        break;
    }
}

EC_T_BOOL IsEEPId(EC_T_DWORD dwInvokeId)
{
    // The range test relies on the EEPROM ids being numbered without a gap from WRITEADDR to
    // ACQACCESS; the checksum id lies outside and is tested by itself.
    return (((dwInvokeId >= INVOKE_ID_SB_EEP_WRITEADDR) && (dwInvokeId <= INVOKE_ID_SB_EEP_ACQACCESS)) ||
            (dwInvokeId == INVOKE_ID_SB_EEP_CHKSUMERROR))
               ? EC_TRUE
               : EC_FALSE;
}

/* ids whose datagrams were never counted in flight */
EC_T_BOOL IsUncounted(EC_T_DWORD dwInvokeId)
{
    // This list must agree with the senders: an id missing here would lower the count for a
    // datagram that never raised it, and the count could reach 0 with others still in flight.
    return ((dwInvokeId == INVOKE_ID_SB_NOP) || (dwInvokeId == INVOKE_ID_SB_LATCHRECVTIMES) ||
            (dwInvokeId == INVOKE_ID_SB_ALSTATUS))
               ? EC_TRUE
               : EC_FALSE;
}

/* ids taken also without a reply, with working counter 0 */
EC_T_BOOL TakenWithoutReply(EC_T_DWORD dwInvokeId)
{
    // A lost slave count must still reach its step, which has to learn that nobody answered. Ids
    // not listed are dropped without a reply and show up as a missing count.
    return ((dwInvokeId == INVOKE_ID_SB_COUNTSLAVES) || (dwInvokeId == INVOKE_ID_SB_NOP) ||
            (dwInvokeId == INVOKE_ID_SB_ALSTATUS))
               ? EC_TRUE
               : EC_FALSE;
}

} // namespace

// Turns one finished datagram into a Reply, hands it to the AL status, EEPROM or step decoder by
// its id, and then lowers the in-flight count whatever the decoder did with it.
EC_T_DWORD CEcBusTopology::ProcessResult(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd,
                                         ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    if (pSlaveCmd == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // Starts out as no reply, with no header and working counter 0; the fields are filled in below
    // only if the header is usable.
    Reply r = {pSlaveCmd->invokeId, pSlaveCmd, EC_NULL, 0, EC_NULL, dwResult};
    /* a reply of another length than was sent carries nothing the decoders may read at their offsets: it is taken
     * as no reply, so its step sees it missing and sends again */
    if ((pEcCmdHeader != EC_NULL) && (EcCmdHdrGetLen(pEcCmdHeader) == pSlaveCmd->len) &&
        ((dwResult == EC_E_NOERROR) || (r.dwInvokeId == INVOKE_ID_SB_COUNTSLAVES) || (r.dwInvokeId == INVOKE_ID_SB_ALSTATUS))) {
        r.pHdr    = pEcCmdHeader;
        r.wWkc    = EcDgramGetWkc(pEcCmdHeader);
        r.pbyData = EcDgramData(pEcCmdHeader);
    }

    // Without the pool no bus slave can take a result, so all three machines (scan, EEPROM, check)
    // are stopped. Current and requested state are both set, so none moves on towards an earlier
    // request.
    if (!m_bBusSlavesPoolReady) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "CEcBusTopology::ProcessResult: Bus slaves pool not ready in %s\n",
                  ESTATESText(m_eCurState));
        m_eCurSubState = ecbtsms_error;
        m_eReqSubState = ecbtsms_error;
        m_dwSubResult  = EC_E_NOMEMORY;
        m_eCurEEPState = ecbtsme_error;
        m_eReqEEPState = ecbtsme_error;
        m_dwEEPResult  = EC_E_NOMEMORY;
        m_eCurChkState = ecbtsmchk_error;
        m_eReqChkState = ecbtsmchk_error;
        m_dwChkResult  = EC_E_NOMEMORY;
    } else if (r.dwInvokeId == INVOKE_ID_SB_ALSTATUS) {
        // After a time-out the master keeps its last working counter, since a lost frame says
        // nothing about how many slaves answered.
        if ((m_pMaster != EC_NULL) && !NotAnswered(r)) {
            m_pMaster->SetAlStatusWkc(r.wWkc);
        }
    } else if (IsEEPId(r.dwInvokeId)) {
        // EEPROM replies count while the bus configuration is read; later ones are dropped here
        // but still lower the in-flight count.
        if ((r.pHdr != EC_NULL) && SubStateIs(*this, ecbtsms_readbusconfig_wait)) {
            ProcessEEPResult(dwResult, pSlaveCmd, pEcCmdHeader);
        }
    } else if ((r.pHdr != EC_NULL) || TakenWithoutReply(r.dwInvokeId)) {
        Dispatch(*this, r);
    }

    // Late, rejected and unanswered datagrams are lowered here too, since each has left the bus.
    // The test for 0 keeps the unsigned count from wrapping to 0xFFFFFFFF.
    if (!IsUncounted(r.dwInvokeId) && (m_dwEcatCmdPending != 0)) {
        m_dwEcatCmdPending--;
    }
    // Success here means that the datagram was taken in; what went wrong on the bus is passed on
    // through m_dwErrorCur and the machines' result fields.
    return EC_E_NOERROR;
}
