/*
 * Works the EEPROM behind an EtherCAT slave controller through the controller's registers: reading
 * and writing words, reloading the configuration area, handing access to the PDI or taking it
 * back, and resetting the controller. A caller prepares a request, starts it and polls it until a
 * final result comes; the polling itself runs the state machine, so nothing moves without it. The
 * machine queues register datagrams and rests in a wait state, while ProcessResult counts the
 * replies and keeps the registers they brought. When no reply is outstanding, the done state
 * judges sent against processed and goes on, repeats the command or finishes. Reads and writes
 * share a pipeline whose progress lives in the m_dwXfer and m_bXfer members.
 */
#include "EcEEPRom.h"

#include "EcBusSlave.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcRedDevice.h"

#include <cstring>

namespace {

/* invoke ids of the accessor's datagrams */
const EC_T_DWORD C_dwIdCommand      = 0x20301; /* read or write command with its address (and data) */
const EC_T_DWORD C_dwIdRdAssignment = 0x20306;
const EC_T_DWORD C_dwIdWrAssignment = 0x20307;
const EC_T_DWORD C_dwIdReload       = 0x20309;
const EC_T_DWORD C_dwIdResetR       = 0x2030B;
const EC_T_DWORD C_dwIdResetE       = 0x2030C;
const EC_T_DWORD C_dwIdResetS       = 0x2030D;
const EC_T_DWORD C_dwIdRdStatus     = 0x2030F;
const EC_T_DWORD C_dwIdRdConfig     = 0x20310;
const EC_T_DWORD C_dwIdClearErrors  = 0x20311;

/* controller registers */
const EC_T_WORD C_wRegReset   = 0x0040;
const EC_T_WORD C_wRegConfig  = 0x0500; /* EEPROM configuration, then the PDI access state */
// Reading this register gives the status, writing it gives a command. Address and data registers
// follow it directly, so one datagram can carry a command with its address and data, or fetch a
// result together with the address it belongs to.
const EC_T_WORD C_wRegControl = 0x0502;
const EC_T_WORD C_wRegAddress = 0x0504;
const EC_T_WORD C_wRegData    = 0x0508;

/* EEPROM control/status bits */
const EC_T_WORD C_wWriteEnable   = 0x0001;
// Set in the status when a read command fills four data words, clear when it fills two.
const EC_T_WORD C_wRead8Bytes    = 0x0040;
const EC_T_WORD C_wAddress2Bytes = 0x0080; /* more than 16 kbit */
const EC_T_WORD C_wCmdRead       = 0x0100;
const EC_T_WORD C_wCmdWrite      = 0x0200;
const EC_T_WORD C_wCmdReload     = 0x0400;
// Read, write and reload together (0x0100 + 0x0200 + 0x0400). A status that still shows one of
// them counts as a command at work, even with the busy bit clear.
const EC_T_WORD C_wCmdBits       = 0x0700;
const EC_T_WORD C_wChecksumError = 0x0800;
const EC_T_WORD C_wNotLoaded     = 0x1000;
const EC_T_WORD C_wAckError      = 0x2000;
// Acknowledge error (0x2000) and 0x4000. The checksum and not-loaded bits are left out on purpose
// of this mask, so a damaged configuration area does not stop a read or a write.
const EC_T_WORD C_wErrorBits     = 0x6000;
const EC_T_WORD C_wBusy          = 0x8000;

/* PDI access state (register 0x0501 bit 0) in the configuration word */
const EC_T_WORD C_wPdiHasEEPRom = 0x0100;

/* every EEPROM holds at least 1 kbit; the SII's size word gives kbit - 1 */
const EC_T_DWORD C_dwMinWords    = 64;
// Word 62 lies within the first 64 words, so it can be read before the real size is known.
const EC_T_DWORD C_dwSizeWordAdr = 0x3E;
const EC_T_DWORD C_dwWords16kbit = 1024;
// 0x40000 words of 16 bits are 262144 * 16 bits, which is 4 Mbit.
const EC_T_DWORD C_dwWords4Mbit  = 0x40000;
/* words 0 to 6 are the controller's configuration area, word 7 its checksum */
const EC_T_DWORD C_dwChecksumAdr = 7;

/* a status read of the transfer: status, address and data registers */
const EC_T_WORD C_wStatusReadLen = 14;
// Control word (2), address (4) and one data word (2); a read command leaves out the data word and
// is 6 bytes long.
const EC_T_WORD C_wWriteCmdLen   = 8;
const EC_T_WORD C_wReadCmdLen    = 6;

// Indexed by the numeric state, so the order must follow the enumeration exactly. The assertion
// below the table catches a wrong count but not two swapped entries.
const EC_T_CHAR* const C_aszStateTexts[] = {"eepsm_unknown",
                                             "eepsm_idle",
                                             "eepsm_start",
                                             "eepsm_initial_eep_check",
                                             "eepsm_initial_eep_check_wait",
                                             "eepsm_initial_eep_check_done",
                                             "eepsm_initial_eep_clear_err",
                                             "eepsm_initial_eep_clear_err_wait",
                                             "eepsm_initial_eep_clear_err_done",
                                             "eepsm_assign_rdassignment",
                                             "eepsm_assign_rdassignment_wait",
                                             "eepsm_assign_rdassignment_done",
                                             "eepsm_assign_wrassignment",
                                             "eepsm_assign_wrassignment_wait",
                                             "eepsm_assign_wrassignment_done",
                                             "eepsm_active_rdactive",
                                             "eepsm_active_rdactive_wait",
                                             "eepsm_active_rdactive_done",
                                             "eepsm_checkassignment",
                                             "eepsm_checkassignment_wait",
                                             "eepsm_checkassignment_done",
                                             "eepsm_upload_start",
                                             "eepsm_upload_cmd",
                                             "eepsm_upload_cmd_wait",
                                             "eepsm_upload_cmd_done",
                                             "eepsm_upload_data",
                                             "eepsm_upload_data_wait",
                                             "eepsm_upload_data_done",
                                             "eepsm_download_start",
                                             "eepsm_download_cmd",
                                             "eepsm_download_cmd_wait",
                                             "eepsm_download_cmd_done",
                                             "eepsm_read_eep_status_reg",
                                             "eepsm_read_eep_status_reg_wait",
                                             "eepsm_read_eep_status_reg_done",
                                             "eepsm_correct_crc_checksum",
                                             "eepsm_download_rdeepromcmd",
                                             "eepsm_download_rdeepromcmd_wait",
                                             "eepsm_download_rdeepromcmd_done",
                                             "eepsm_read_crc_area_status",
                                             "eepsm_read_crc_area_status_wait",
                                             "eepsm_read_crc_area_status_done",
                                             "eepsm_read_crc_area_data",
                                             "eepsm_read_crc_area_data_wait",
                                             "eepsm_read_crc_area_data_done",
                                             "eepsm_crc_area_eval_checksum",
                                             "eepsm_write_checksum_cmd",
                                             "eepsm_write_checksum_cmd_wait",
                                             "eepsm_write_checksum_cmd_done",
                                             "epsm_write_checksum_status",
                                             "epsm_write_checksum_status_wait",
                                             "epsm_write_checksum_status_done",
                                             "eepsm_reload_cmd",
                                             "eepsm_reload_cmd_wait",
                                             "eepsm_reload_cmd_done",
                                             "eepsm_reset_send",
                                             "eepsm_reset_send_wait",
                                             "eepsm_reset_send_done",
                                             "eepsm_AssignEEPROM",
                                             "eepsm_CheckEEPROMActive",
                                             "eepsm_UploadEEPROM",
                                             "eepsm_DownloadEEPROM",
                                             "eepsm_ReloadEEPROM",
                                             "eepsm_ResetSlaveController",
                                             "eepsm_reqto",
                                             "ecbtsm_link_disconnected",
                                             "eepsm_stuck"};
static_assert(sizeof(C_aszStateTexts) / sizeof(C_aszStateTexts[0]) == eepsm_stuck + 1, "EEPROM state texts");

// Depends on the operation states standing together in the enumeration, from eepsm_AssignEEPROM to
// eepsm_ResetSlaveController. An operation added outside that range would be refused by
// RequestEEPROMOpReq.
EC_T_BOOL IsOperation(ECEEP_T_EEPROMOPSTATE eState)
{
    return ((eState >= eepsm_AssignEEPROM) && (eState <= eepsm_ResetSlaveController)) ? EC_TRUE : EC_FALSE;
}

// Accepts a null device and answers EC_FALSE for it, so IsLinkUp can pass on a redundancy device
// that does not exist.
EC_T_BOOL LinkUsable(const CEcDeviceBase* pDevice)
{
    return ((pDevice != EC_NULL) && (pDevice->GetLinkStatusStored() == eLinkStatus_OK) && pDevice->IsSendEnabled())
               ? EC_TRUE
               : EC_FALSE;
}

} // namespace

const EC_T_CHAR* EEPSMSTATESText(ECEEP_T_EEPROMOPSTATE eState)
{
    // The unsigned comparison also sends negative values to the fallback text, so the table is not
    // indexed below zero.
    return ((EC_T_DWORD)eState <= (EC_T_DWORD)eepsm_stuck) ? C_aszStateTexts[eState] : "Unknown state";
}

// Starts at rest with both request slots free. Two words per read command is the smaller step and
// holds until a status read shows what the controller delivers.
CEcEEPRom::CEcEEPRom(CZentrel* pMaster, CEcDevice* poEcDevice)
    : m_pMaster(pMaster),
      m_poEthDevice(poEcDevice),
      m_bFixedAddrUsr(EC_TRUE),
      m_wSlaveAddr(0),
      m_pwDataBase(EC_NULL),
      m_dwDataBaseLength(0),
      m_wEEPRomBaseAddr(0),
      m_pdwDataProcessed(EC_NULL),
      m_bAssignEEPToPDI(EC_FALSE),
      m_bForceAssign(EC_FALSE),
      m_pbActiveBuffer(EC_NULL),
      m_dwEcatCmdPending(0),
      m_dwEcatCmdSent(0),
      m_dwEcatCmdProcessed(0),
      m_wEEPStatusReg(0),
      m_wEEPConfigReg(0),
      m_dwEEPAddrReg(0),
      m_bStatusRead(EC_FALSE),
      m_bCommandTaken(EC_FALSE),
      m_ePhase(ePhaseData),
      m_bWrite(EC_FALSE),
      m_pwXfer(EC_NULL),
      m_dwXferFirst(0),
      m_dwXferEnd(0),
      m_dwXferDone(0),
      m_dwXferNext(0),
      m_bXferPending(EC_FALSE),
      m_bXferUnknown(EC_FALSE),
      m_bXferStatusSent(EC_FALSE),
      m_bXferCmdSent(EC_FALSE),
      m_bXferCheck(EC_FALSE),
      m_bSizeInData(EC_FALSE),
      m_bRangeRefused(EC_FALSE),
      m_wReadWords(2),
      m_wSizeWord(0),
      m_wChecksumWord(0),
      m_pRequest(EC_NULL),
      m_pCurRequest(EC_NULL),
      m_pCurrentEEPOpReq(EC_NULL),
      m_eCurState(eepsm_idle),
      m_eReqState(eepsm_idle)
{
    memset(m_awEEPDataReg, 0, sizeof(m_awEEPDataReg));
    memset(m_awHeader, 0, sizeof(m_awHeader));
    // A read may begin at word 0, and the words before the size word (0 to 0x3D, 62 of them) are
    // held back until the size is known. The buffer must have room for exactly these.
    static_assert(sizeof(m_awHeld) / sizeof(m_awHeld[0]) == C_dwSizeWordAdr, "held words end at the size word");
    memset(m_awHeld, 0, sizeof(m_awHeld));
    for (EC_T_DWORD i = 0; i < 2; ++i) {
        m_oRequest[i].eState   = eepsm_unknown;
        m_oRequest[i].dwResult = EC_E_NOERROR;
        m_oRequest[i].bUsed    = EC_FALSE;
        m_oRequest[i].oTimeout.Stop();
    }
}

/* ---- requests ------------------------------------------------------------------------------------------ */

EC_T_DWORD CEcEEPRom::PrepareOperation(EC_T_EEPROM_OPERATION_DESC* pDesc, EC_T_DWORD dwTimeout)
{
    // The operation's parameters are stored in members that a running operation works from, so
    // they may be replaced only while the machine is at rest.
    if (!AtRest()) {
        return EC_E_BUSY;
    }
    if ((pDesc == EC_NULL) || (pDesc->poBusSlave == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    ECEEP_T_EEPROMOPSTATE eOperation;
    switch (pDesc->eReqOperation) {
    case eEEPRomOp_Assign:
        m_bAssignEEPToPDI = pDesc->u.PDIAccess.bSlavePDIAccessEnable;
        m_bForceAssign    = pDesc->u.PDIAccess.bForceAssign;
        eOperation        = eepsm_AssignEEPROM;
        break;
    case eEEPRomOp_Active:
        if (pDesc->u.PDIAccess.pbSlavePDIAccessActive == EC_NULL) {
            return EC_E_INVALIDPARM;
        }
        m_pbActiveBuffer = pDesc->u.PDIAccess.pbSlavePDIAccessActive;
        eOperation       = eepsm_CheckEEPROMActive;
        break;
    case eEEPRomOp_Read:
    case eEEPRomOp_Write:
        /* the machine writes into (or reads out of) the caller's buffer: there must be one */
        if ((pDesc->u.ReadWrite.pwData == EC_NULL) || (pDesc->u.ReadWrite.dwLen == 0)) {
            return EC_E_INVALIDPARM;
        }
        m_wEEPRomBaseAddr  = pDesc->u.ReadWrite.wEEPromAddr;
        m_pwDataBase       = pDesc->u.ReadWrite.pwData;
        m_dwDataBaseLength = pDesc->u.ReadWrite.dwLen;
        m_pdwDataProcessed = pDesc->u.ReadWrite.pdwNumReadData;
        eOperation = (pDesc->eReqOperation == eEEPRomOp_Read) ? eepsm_UploadEEPROM : eepsm_DownloadEEPROM;
        break;
    default:
        return EC_E_INVALIDPARM;
    }
    // Operations on a bus slave object address it by its fixed station address; reload and reset
    // leave the choice of addressing to the caller.
    SetAddressing(EC_TRUE, pDesc->poBusSlave->m_wStationFixedAddress);
    return Request(eOperation, dwTimeout);
}

EC_T_DWORD CEcEEPRom::PrepareReload(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_DWORD dwTimeout)
{
    if (!AtRest()) {
        return EC_E_BUSY;
    }
    SetAddressing(bFixedAddressing, wSlaveAddress);
    return Request(eepsm_ReloadEEPROM, dwTimeout);
}

EC_T_DWORD CEcEEPRom::PrepareReset(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_DWORD dwTimeout)
{
    if (!AtRest()) {
        return EC_E_BUSY;
    }
    SetAddressing(bFixedAddressing, wSlaveAddress);
    return Request(eepsm_ResetSlaveController, dwTimeout);
}

EC_T_VOID CEcEEPRom::SetAddressing(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress)
{
    m_bFixedAddrUsr = bFixedAddressing;
    m_wSlaveAddr    = wSlaveAddress;
}

// Makes the new request the current one, which StartEEPROMOP, PollEEPROMOp and CancelEEPROMOp then
// work on. The machine does not see it until StartEEPROMOP hands it over.
EC_T_DWORD CEcEEPRom::Request(ECEEP_T_EEPROMOPSTATE eState, EC_T_DWORD dwTimeout)
{
    ECEEPSM_REQ*     pReq  = EC_NULL;
    const EC_T_DWORD dwRes = RequestEEPROMOpReq(eState, dwTimeout, &pReq);
    if (dwRes == EC_E_NOERROR) {
        m_pCurrentEEPOpReq = pReq;
    }
    return dwRes;
}

EC_T_DWORD CEcEEPRom::RequestEEPROMOpReq(ECEEP_T_EEPROMOPSTATE eState, EC_T_DWORD dwTimeout, ECEEPSM_REQ** pHandle)
{
    if ((pHandle == EC_NULL) || !IsOperation(eState)) {
        return EC_E_INVALIDPARM;
    }
    if (m_pRequest != EC_NULL) {
        return EC_E_BUSY;
    }
    // A slot stays in use after its operation has ended, until the result is polled or the request
    // is released. With both slots taken the caller gets EC_E_BUSY.
    ECEEPSM_REQ* pReq = !m_oRequest[0].bUsed ? &m_oRequest[0] : (!m_oRequest[1].bUsed ? &m_oRequest[1] : EC_NULL);
    if (pReq == EC_NULL) {
        return EC_E_BUSY;
    }
    pReq->eState   = eState;
    // EC_E_BUSY stands for "no final result yet". StartEEPROMOP and PollEEPROMOp both rely on it
    // to tell a request that has not ended from one that has.
    pReq->dwResult = EC_E_BUSY;
    pReq->bUsed    = EC_TRUE;
    // The time-out runs from here and is not started again by StartEEPROMOP, so time spent between
    // preparing and starting counts against the operation.
    pReq->oTimeout.Start(dwTimeout, &m_pMaster->m_dwMsecCounter);
    *pHandle = pReq;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcEEPRom::StartEEPROMOP()
{
    if (m_pCurrentEEPOpReq == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    /* only a request that never ran: one in work or with its result is not run again */
    if ((m_pCurrentEEPOpReq->dwResult == EC_E_BUSY) && (m_pCurrentEEPOpReq != m_pCurRequest)) {
        m_pRequest = m_pCurrentEEPOpReq;
    }
    return EC_E_NOERROR;
}

EC_T_BOOL CEcEEPRom::CancelEEPROMOp()
{
    // Polling first runs the machine once, which may take up a started request or bring its
    // result. Any answer other than busy or not ready means there is nothing left to cancel.
    const EC_T_DWORD dwRes = PollEEPROMOp();
    if ((dwRes != EC_E_BUSY) && (dwRes != EC_E_NOTREADY)) {
        return EC_TRUE;
    }
    // An operation in work cannot be dropped, because replies to its datagrams may still come in.
    // EC_FALSE tells the caller to keep polling until it ends by itself, at the latest through its
    // time-out or a lost link.
    if (m_pCurrentEEPOpReq == m_pCurRequest) {
        return EC_FALSE;
    }
    ReleaseEEPROMOpReq(m_pCurrentEEPOpReq);
    return EC_TRUE;
}

EC_T_VOID CEcEEPRom::ReleasePreparedOp()
{
    if (m_pCurrentEEPOpReq != EC_NULL) {
        ReleaseEEPROMOpReq(m_pCurrentEEPOpReq);
    }
}

EC_T_DWORD CEcEEPRom::PollEEPROMOp()
{
    // Polling is what drives the operation, so a caller that stops polling also stops the
    // transfer.
    EEPStateMachine();
    ECEEPSM_REQ* pReq = m_pCurrentEEPOpReq;
    if (pReq == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    if (pReq == m_pRequest) {
        return EC_E_NOTREADY;
    }
    const EC_T_DWORD dwRes = pReq->dwResult;
    // A final result is handed out once: the slot is freed and the current request forgotten, so a
    // further poll returns EC_E_INVALIDSTATE.
    if ((dwRes != EC_E_NOTREADY) && (dwRes != EC_E_BUSY)) {
        if (pReq != m_pCurRequest) {
            pReq->bUsed = EC_FALSE;
        }
        m_pCurrentEEPOpReq = EC_NULL;
    }
    return dwRes;
}

// Looks at a request without running the machine and without freeing its slot, unlike
// PollEEPROMOp.
EC_T_DWORD CEcEEPRom::PollEEPROMOpReq(ECEEPSM_REQ* pReq) const
{
    if (pReq == m_pRequest) {
        return EC_E_NOTREADY;
    }
    return (pReq == m_pCurrentEEPOpReq) ? pReq->dwResult : EC_E_NOERROR;
}

EC_T_DWORD CEcEEPRom::ReleaseEEPROMOpReq(ECEEPSM_REQ* pReq)
{
    // Comparing with the two slots before any access turns away null and foreign pointers.
    if ((pReq != &m_oRequest[0]) && (pReq != &m_oRequest[1])) {
        return EC_E_INVALIDPARM;
    }
    // The machine still writes the result into a request in work, so its slot must not be given to
    // another one.
    if (pReq == m_pCurRequest) {
        return EC_E_BUSY;
    }
    // Both references are cleared before the slot is freed; otherwise the machine could take up a
    // released request, or a poll could read a slot that has been given out again.
    if (pReq == m_pRequest) {
        m_pRequest = EC_NULL;
    }
    if (pReq == m_pCurrentEEPOpReq) {
        m_pCurrentEEPOpReq = EC_NULL;
    }
    pReq->oTimeout.Stop();
    pReq->bUsed = EC_FALSE;
    return EC_E_NOERROR;
}

/* ---- replies ------------------------------------------------------------------------------------------- */

EC_T_VOID CEcEEPRom::ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    // Counted down for failed replies as well. The wait states go on only at zero, and even a
    // time-out waits for that, so a reply left uncounted would hold the operation for good.
    if (m_dwEcatCmdPending > 0) {
        m_dwEcatCmdPending--;
    }
    // A lost or failed datagram simply stays out of the processed count. The done state then finds
    // fewer processed than sent and repeats the command.
    if ((dwResult != EC_E_NOERROR) || (pEcCmdHeader == EC_NULL)) {
        return;
    }
    const EC_T_WORD  wWkc   = EcDgramGetWkc(pEcCmdHeader);
    const EC_T_BYTE* pbyData = EcDgramData(pEcCmdHeader);
    switch (dwInvokeId) {
    case C_dwIdResetE:
    case C_dwIdResetS: {
        /* the controller answers each step of the sequence with the steps it has taken before: a reply
         * without them means the sequence did not reach the controller whole */
        const EC_T_BYTE byExpected = (dwInvokeId == C_dwIdResetE) ? 0x01 : 0x02;
        // A read-write datagram adds 1 to the working counter for the read and 2 for the write, so
        // one slave that did both gives 3. Plain reads and plain writes are checked against 1.
        if (wWkc != 3) {
            return;
        }
        if (pbyData[0] != byExpected) {
            EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_INFO,
                      "Invalid Response from slave when Writing Slave Reset '%c' Expected: 0x%02X Received: 0x%02X\n",
                      (dwInvokeId == C_dwIdResetE) ? 'E' : 'S', (unsigned)byExpected, (unsigned)pbyData[0]);
            return;
        }
        break;
    }
    case C_dwIdRdStatus:
    case C_dwIdRdConfig:
    case C_dwIdRdAssignment:
        if (wWkc != 1) {
            return;
        }
        StoreRead(EcCmdHdrGetAdo(pEcCmdHeader), pbyData, EcCmdHdrGetLen(pEcCmdHeader));
        break;
    case C_dwIdCommand:
    case C_dwIdWrAssignment:
    case C_dwIdReload:
    case C_dwIdResetR:
    case C_dwIdClearErrors:
        if (wWkc != 1) {
            return;
        }
        // This says only that the register write reached the slave. Whether the controller acted
        // on the command shows in a later status read, which EvalTransfer judges.
        if (dwInvokeId == C_dwIdCommand) {
            m_bCommandTaken = EC_TRUE;
        }
        break;
    default:
        return;
    }
    m_dwEcatCmdProcessed++;
}

/* the registers a read brought: configuration word, status, address and data, as far as the read reached */
EC_T_VOID CEcEEPRom::StoreRead(EC_T_WORD wAdo, const EC_T_BYTE* pbyData, EC_T_WORD wLen)
{
    // A register is stored only when the read covers all its bytes. A read of 2 bytes at 0x0502
    // ends at 0x0504 and updates the status alone; 16 bytes from 0x0500 end at 0x0510 and bring
    // everything up to the fourth data word.
    const EC_T_DWORD dwEnd = (EC_T_DWORD)wAdo + wLen;
    if ((wAdo <= C_wRegConfig) && (dwEnd >= (EC_T_DWORD)C_wRegConfig + 2)) {
        m_wEEPConfigReg = EcGetWord(pbyData + (C_wRegConfig - wAdo));
    }
    if ((wAdo <= C_wRegControl) && (dwEnd >= (EC_T_DWORD)C_wRegControl + 2)) {
        m_wEEPStatusReg = EcGetWord(pbyData + (C_wRegControl - wAdo));
        // Marks the status as fresh. SendTransfer and QueueCommand clear the flag, so an old
        // status is not taken for the answer to a new command.
        m_bStatusRead   = EC_TRUE;
    }
    if ((wAdo <= C_wRegAddress) && (dwEnd >= (EC_T_DWORD)C_wRegAddress + 4)) {
        m_dwEEPAddrReg = EcGetDword(pbyData + (C_wRegAddress - wAdo));
    }
    for (EC_T_DWORD i = 0; i < 4; ++i) {
        const EC_T_DWORD dwReg = C_wRegData + 2 * i;
        if ((wAdo <= dwReg) && (dwEnd >= dwReg + 2)) {
            m_awEEPDataReg[i] = EcGetWord(pbyData + (dwReg - wAdo));
        }
    }
}

/* ---- the machine --------------------------------------------------------------------------------------- */

EC_T_BOOL CEcEEPRom::IsLinkUp() const
{
    // One usable line is enough, be it the main device or its redundancy device.
    return (LinkUsable(m_poEthDevice) || ((m_poEthDevice != EC_NULL) && LinkUsable(m_poEthDevice->GetRedDevice())))
               ? EC_TRUE
               : EC_FALSE;
}

// Takes up a waiting request when at rest, checks link and time-out, then works through states
// until one of them has to wait. It must be called again and again for an operation to advance.
EC_T_VOID CEcEEPRom::EEPStateMachine()
{
    if (AtRest()) {
        if (m_pRequest == EC_NULL) {
            return;
        }
        TakeRequest();
    }
    if (m_pCurRequest != EC_NULL) {
        // The reason for ending replaces the wanted operation instead of finishing at once, since
        // replies may be outstanding. WorkState finishes when they are in, and Finish reads the
        // original operation from the request, which keeps it.
        if (!IsLinkUp()) {
            m_pCurRequest->oTimeout.Stop();
            m_eReqState = ecbtsm_link_disconnected;
        } else if (m_pCurRequest->oTimeout.IsElapsed()) {
            m_pCurRequest->oTimeout.Stop();
            m_eReqState = eepsm_reqto;
        }
    }
    // EC_TRUE means the next state can be worked right away. EC_FALSE ends this call: a reply is
    // awaited, a datagram found no place in the queue, or the operation is over.
    while (WorkState()) {
    }
}

EC_T_VOID CEcEEPRom::TakeRequest()
{
    m_pCurRequest = m_pRequest;
    // Clearing the hand-over pointer lets another request be queued while this one is in work;
    // PollEEPROMOp answers EC_E_NOTREADY for that one meanwhile.
    m_pRequest    = EC_NULL;
    m_eReqState   = m_pCurRequest->eState;
    Goto(eepsm_start);
}

EC_T_VOID CEcEEPRom::Goto(ECEEP_T_EEPROMOPSTATE eNext)
{
    EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE, "EEPStateMachine %s->%s (%s)\n",
              EEPSMSTATESText(m_eCurState), EEPSMSTATESText(eNext), EEPSMSTATESText(m_eReqState));
    m_eCurState = eNext;
}

// The states of a command come in threes with consecutive values: send, wait, done. The code
// counts on that when it adds 1 to reach the wait or done state and subtracts 2 to get from done
// back to send, so the enumeration must keep this order.
EC_T_BOOL CEcEEPRom::WorkState()
{
    /* a time-out or a lost link ends the operation wherever it stands, once no reply is outstanding: a
     * datagram that cannot be queued must not keep it running */
    if (((m_eReqState == eepsm_reqto) || (m_eReqState == ecbtsm_link_disconnected)) && (m_dwEcatCmdPending == 0)) {
        return Finish((m_eReqState == eepsm_reqto) ? EC_E_TIMEOUT : EC_E_LINK_DISCONNECTED);
    }
    static const EC_T_BYTE C_abyZero[2]   = {0, 0};
    // Registers are little-endian, so command 0x0400 goes out as the bytes 0x00, 0x04.
    static const EC_T_BYTE C_abyReload[2] = {0, (EC_T_BYTE)(C_wCmdReload >> 8)};
    switch (m_eCurState) {
    case eepsm_start:
        switch (m_eReqState) {
        case eepsm_AssignEEPROM:
            Goto(eepsm_assign_rdassignment);
            break;
        case eepsm_CheckEEPROMActive:
            Goto(eepsm_active_rdactive);
            break;
        case eepsm_UploadEEPROM:
            // The count is zeroed at the start and set to the full length at the end, so a read
            // that fails reports no words, even if some have already reached the buffer.
            if (m_pdwDataProcessed != EC_NULL) {
                *m_pdwDataProcessed = 0;
            }
            return StartRead();
        case eepsm_DownloadEEPROM:
        case eepsm_ReloadEEPROM:
            Goto(eepsm_initial_eep_check);
            break;
        case eepsm_ResetSlaveController:
            Goto(eepsm_reset_send);
            break;
        default:
            Goto(eepsm_stuck);
            break;
        }
        return EC_TRUE;
    case eepsm_initial_eep_check:
        /* configuration, PDI access state and status in one read */
        return QueueCommand(C_dwIdRdConfig, EC_CMD_TYPE_APRD, C_wRegConfig, 4, EC_NULL, eepsm_initial_eep_check_wait);
    case eepsm_initial_eep_check_done:
        return InitialCheckDone();
    case eepsm_initial_eep_clear_err:
        // Writing a zero command word clears the error bits that the last command left behind.
        return QueueCommand(C_dwIdClearErrors, EC_CMD_TYPE_APWR, C_wRegControl, 2, C_abyZero,
                            eepsm_initial_eep_clear_err_wait);
    case eepsm_initial_eep_clear_err_done:
        return DoneFailed(eepsm_initial_eep_clear_err) ? EC_TRUE : AfterInitialCheck();
    case eepsm_assign_rdassignment:
        return QueueCommand(C_dwIdRdAssignment, EC_CMD_TYPE_APRD, C_wRegConfig, 2, EC_NULL,
                            eepsm_assign_rdassignment_wait);
    case eepsm_assign_rdassignment_done:
        if (!DoneFailed(eepsm_assign_rdassignment)) {
            Goto(eepsm_assign_wrassignment);
        }
        return EC_TRUE;
    case eepsm_assign_wrassignment: {
        // Bit 0 offers the EEPROM to the PDI, bit 1 forces it away from the PDI, and 0 takes the
        // offer back. The force flag has no effect when assigning to the PDI. One byte is written,
        // so the access state at 0x0501 is not touched.
        const EC_T_BYTE byConfig = m_bAssignEEPToPDI ? 1 : (m_bForceAssign ? 2 : 0);
        return QueueCommand(C_dwIdWrAssignment, EC_CMD_TYPE_APWR, C_wRegConfig, 1, &byConfig,
                            eepsm_assign_wrassignment_wait);
    }
    case eepsm_assign_wrassignment_done:
        if (!DoneFailed(eepsm_assign_wrassignment)) {
            Goto(eepsm_checkassignment);
        }
        return EC_TRUE;
    case eepsm_active_rdactive:
    case eepsm_checkassignment:
        return QueueCommand(C_dwIdRdConfig, EC_CMD_TYPE_APRD, C_wRegConfig, 2, EC_NULL,
                            (ECEEP_T_EEPROMOPSTATE)(m_eCurState + 1));
    case eepsm_active_rdactive_done:
        if (DoneFailed(eepsm_active_rdactive)) {
            return EC_TRUE;
        }
        *m_pbActiveBuffer = (m_wEEPConfigReg & C_wPdiHasEEPRom) ? EC_TRUE : EC_FALSE;
        return Finish(EC_E_NOERROR);
    case eepsm_checkassignment_done: {
        if (DoneFailed(eepsm_checkassignment)) {
            return EC_TRUE;
        }
        /* the offer alone does not hand the EEPROM over: the PDI must hold it (or have let go of it) too */
        const EC_T_BOOL bOffered = (m_wEEPConfigReg & 0x0001) ? EC_TRUE : EC_FALSE;
        const EC_T_BOOL bPdiHas  = (m_wEEPConfigReg & C_wPdiHasEEPRom) ? EC_TRUE : EC_FALSE;
        const EC_T_BOOL bWanted  = m_bAssignEEPToPDI ? EC_TRUE : EC_FALSE;
        // With the PDI wanted, 0x0101 passes, while 0x0001 fails because the PDI has been offered
        // the EEPROM but does not hold it yet. With the master wanted, both bits must be clear.
        // The state is judged once and not awaited.
        return Finish(((bOffered == bWanted) && (bPdiHas == bWanted)) ? EC_E_NOERROR : (EC_T_DWORD)0x98110124);
    }
    case eepsm_upload_cmd:
    case eepsm_download_cmd:
    case eepsm_read_crc_area_cmd:
        return SendTransfer();
    case eepsm_upload_cmd_done:
        // Set for the first status read of a read operation. The size read of a write also uses
        // these states, but after its own initial check, so it goes straight to the normal
        // evaluation.
        if (m_bXferCheck) {
            return TransferCheckDone();
        }
        EvalTransfer();
        return TransferDone();
    case eepsm_download_cmd_done:
    case eepsm_read_crc_area_cmd_done:
        EvalTransfer();
        return TransferDone();
    case eepsm_reload_cmd:
        return QueueCommand(C_dwIdReload, EC_CMD_TYPE_APWR, C_wRegControl, 2, C_abyReload, eepsm_reload_cmd_wait);
    case eepsm_reload_cmd_done:
        if (!DoneFailed(eepsm_reload_cmd)) {
            Goto(eepsm_read_eep_status_reg);
        }
        return EC_TRUE;
    case eepsm_read_eep_status_reg:
        return QueueCommand(C_dwIdRdStatus, EC_CMD_TYPE_APRD, C_wRegControl, 2, EC_NULL,
                            eepsm_read_eep_status_reg_wait);
    case eepsm_read_eep_status_reg_done:
        if (DoneFailed(eepsm_read_eep_status_reg)) {
            return EC_TRUE;
        }
        // Reads the status again for as long as the reload is at work; each round waits for its
        // reply, and the time-out limits the whole.
        if (m_wEEPStatusReg & (C_wBusy | C_wCmdBits)) {
            Goto(eepsm_read_eep_status_reg);
            return EC_TRUE;
        }
        // The EEPROM did not acknowledge the reload command, so the command itself goes again
        // rather than just the status read.
        if (m_wEEPStatusReg & C_wAckError) {
            Goto(eepsm_reload_cmd);
            return EC_TRUE;
        }
        /* a reload the controller refused (checksum of the configuration area) left its registers unchanged */
        return Finish((m_wEEPStatusReg & (C_wChecksumError | C_wNotLoaded)) ? EC_E_EEPROMRELOADERROR : EC_E_NOERROR);
    case eepsm_reset_send:
        return SendReset();
    case eepsm_reset_send_done:
        return ResetDone();
    case eepsm_initial_eep_check_wait:
    case eepsm_initial_eep_clear_err_wait:
    case eepsm_assign_rdassignment_wait:
    case eepsm_assign_wrassignment_wait:
    case eepsm_active_rdactive_wait:
    case eepsm_checkassignment_wait:
    case eepsm_upload_cmd_wait:
    case eepsm_download_cmd_wait:
    case eepsm_read_crc_area_cmd_wait:
    case eepsm_reload_cmd_wait:
    case eepsm_read_eep_status_reg_wait:
    case eepsm_reset_send_wait:
        return Waiting((ECEEP_T_EEPROMOPSTATE)(m_eCurState + 1));
    default:
        /* a state this machine never enters: the request still gets a final result once the replies are in */
        if (m_eCurState != eepsm_stuck) {
            Goto(eepsm_stuck);
        }
        return (m_dwEcatCmdPending == 0) ? Finish(EC_E_ERROR) : EC_FALSE;
    }
}

EC_T_BOOL CEcEEPRom::Queue(EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd, EC_T_WORD wAdo, EC_T_WORD wLen,
                           const EC_T_BYTE* pbyData)
{
    /* the auto-increment commands become their fixed-address forms (3 further in the command list) */
    const EC_T_BYTE  byWire = (EC_T_BYTE)(m_bFixedAddrUsr ? (byCmd + (EC_CMD_TYPE_FPRD - EC_CMD_TYPE_APRD)) : byCmd);
    const EC_T_DWORD dwRes  = m_pMaster->QueueRegisterCmdReq(EC_NULL, dwInvokeId, byWire, m_wSlaveAddr, wAdo, wLen, pbyData);
    if (dwRes != EC_E_NOERROR) {
        return EC_FALSE;
    }
    // Counted only once the datagram is really queued. Otherwise the wait state would expect a
    // reply that cannot come.
    m_dwEcatCmdSent++;
    m_dwEcatCmdPending++;
    return EC_TRUE;
}

EC_T_BOOL CEcEEPRom::QueueCommand(EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd, EC_T_WORD wAdo, EC_T_WORD wLen,
                                  const EC_T_BYTE* pbyData, ECEEP_T_EEPROMOPSTATE eWait)
{
    // The counters start afresh for each command, so the done state compares just this attempt. If
    // the datagram cannot be queued the state stays as it is, and the next run of the machine
    // tries again.
    m_dwEcatCmdSent      = 0;
    m_dwEcatCmdProcessed = 0;
    m_bStatusRead        = EC_FALSE;
    if (Queue(dwInvokeId, byCmd, wAdo, wLen, pbyData)) {
        Goto(eWait);
    }
    return EC_FALSE;
}

EC_T_BOOL CEcEEPRom::Waiting(ECEEP_T_EEPROMOPSTATE eDone)
{
    // Says nothing about success, since failed replies bring the count down too; the done state
    // has to judge that.
    if (m_dwEcatCmdPending > 0) {
        return EC_FALSE;
    }
    Goto(eDone);
    return EC_TRUE;
}

/* TRUE: a reply was missing or wrong, so the command goes again */
EC_T_BOOL CEcEEPRom::DoneFailed(ECEEP_T_EEPROMOPSTATE eRepeat)
{
    // There is no limit on repeats here. A slave that does not answer is given up only through the
    // time-out or a lost link.
    if (m_dwEcatCmdProcessed == m_dwEcatCmdSent) {
        return EC_FALSE;
    }
    Goto(eRepeat);
    return EC_TRUE;
}

EC_T_BOOL CEcEEPRom::InitialCheckDone()
{
    if (DoneFailed(eepsm_initial_eep_check)) {
        return EC_TRUE;
    }
    /* while the PDI holds the EEPROM the controller ignores the master's commands: nothing would be read,
     * written or reloaded */
    if (m_wEEPConfigReg & C_wPdiHasEEPRom) {
        return Finish(EC_E_ACCESSDENIED);
    }
    // Error bits mean nothing while the controller is at work, so the check is repeated until it
    // is free.
    if (m_wEEPStatusReg & C_wBusy) {
        Goto(eepsm_initial_eep_check);
        return EC_TRUE;
    }
    // EvalTransfer takes a set error bit as the failure of its own command, so bits left from
    // earlier must be cleared before a transfer begins.
    if (m_wEEPStatusReg & C_wErrorBits) {
        Goto(eepsm_initial_eep_clear_err);
        return EC_TRUE;
    }
    return AfterInitialCheck();
}

EC_T_BOOL CEcEEPRom::AfterInitialCheck()
{
    if (m_eReqState == eepsm_ReloadEEPROM) {
        Goto(eepsm_reload_cmd);
        return EC_TRUE;
    }
    // A read comes here only after its check found errors and they were cleared. It begins again
    // from the start, initial check included.
    if (m_eReqState == eepsm_UploadEEPROM) {
        return StartRead();
    }
    m_wReadWords = (m_wEEPStatusReg & C_wRead8Bytes) ? 4 : 2;
    // Testing the length first keeps the subtraction from wrapping below zero. Base 60 with 4
    // words ends exactly at 64 and needs no size read; with 5 words, 60 > 59 and the size word is
    // read first.
    if ((m_dwDataBaseLength > C_dwMinWords) || (m_wEEPRomBaseAddr > C_dwMinWords - m_dwDataBaseLength)) {
        /* beyond the smallest EEPROM the range is checked against the SII's own size first */
        StartTransfer(ePhaseSize, C_dwSizeWordAdr, 1, &m_wSizeWord, EC_FALSE);
        Goto(eepsm_upload_cmd);
        return EC_TRUE;
    }
    return StartDataTransfer();
}

/* a read needs no cycle of its own for the initial check nor for the size word: the check is the status read of
 * the frame that carries the first read command (a controller that is busy or held by the PDI ignores that
 * command), and a range that holds the size word gets it with its own words */
EC_T_BOOL CEcEEPRom::StartRead()
{
    // Decides where the size word comes from. Base 0 with 64 words needs none; base 0 with 128
    // words reaches beyond the minimum but passes word 62 and picks it up on the way; base 0x40
    // with 16 words does not contain it and needs a size read of its own first.
    const EC_T_BOOL bBeyondMin =
        ((m_dwDataBaseLength > C_dwMinWords) || (m_wEEPRomBaseAddr > C_dwMinWords - m_dwDataBaseLength)) ? EC_TRUE
                                                                                                          : EC_FALSE;
    /* a range no controller can address (its end would not even be a word address) is refused by the size read */
    m_bSizeInData = (bBeyondMin && (m_wEEPRomBaseAddr <= C_dwSizeWordAdr) &&
                     (C_dwSizeWordAdr - m_wEEPRomBaseAddr < m_dwDataBaseLength) &&
                     (m_dwDataBaseLength <= C_dwWords4Mbit - m_wEEPRomBaseAddr))
                        ? EC_TRUE
                        : EC_FALSE;
    m_bRangeRefused = EC_FALSE;
    if (bBeyondMin && !m_bSizeInData) {
        StartTransfer(ePhaseSize, C_dwSizeWordAdr, 1, &m_wSizeWord, EC_FALSE);
    } else {
        StartTransfer(ePhaseData, m_wEEPRomBaseAddr, m_dwDataBaseLength, m_pwDataBase, EC_FALSE);
    }
    // Set after StartTransfer for the first frame: SendTransfer then lets its status read begin at
    // 0x0500, and the done state goes through TransferCheckDone.
    m_bXferCheck = EC_TRUE;
    Goto(eepsm_upload_cmd);
    return EC_TRUE;
}

EC_T_BOOL CEcEEPRom::DownloadChangesHeader() const
{
    // True only for a write that lies wholly within words 0 to 6. Base 5 with 2 words qualifies;
    // base 6 with 2 words covers the checksum word itself, so the caller's own value is written
    // there and none is calculated.
    return ((m_eReqState == eepsm_DownloadEEPROM) && (m_dwDataBaseLength <= C_dwChecksumAdr) &&
            (m_wEEPRomBaseAddr < C_dwChecksumAdr) && (m_wEEPRomBaseAddr <= C_dwChecksumAdr - m_dwDataBaseLength))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_BOOL CEcEEPRom::StartDataTransfer()
{
    // Called twice for such a write: first to read the configuration area, then from TransferDone
    // with the header phase set, which lets the data go out. Finish puts the phase back so that
    // the next write reads the area again.
    if (DownloadChangesHeader() && (m_ePhase != ePhaseHeader)) {
        /* the checksum is brought up to date after the write only when it was right before it: a configuration
         * area that is already damaged is not made valid behind the caller's back */
        StartTransfer(ePhaseHeader, 0, C_dwChecksumAdr + 1, m_awHeader, EC_FALSE);
        Goto(eepsm_read_crc_area_cmd);
        return EC_TRUE;
    }
    const EC_T_BOOL bWrite = (m_eReqState == eepsm_DownloadEEPROM) ? EC_TRUE : EC_FALSE;
    StartTransfer(ePhaseData, m_wEEPRomBaseAddr, m_dwDataBaseLength, m_pwDataBase, bWrite);
    Goto(bWrite ? eepsm_download_cmd : eepsm_upload_cmd);
    return EC_TRUE;
}

/* ---- the transfer pipeline ------------------------------------------------------------------------------
 * Each cycle one frame carries the status read that shows the result of the command sent before (status,
 * address and data registers) and the next command. The controller ignores a command while it is busy, so a
 * busy status means the command sent with it is sent again; a result for another address than expected (a
 * lost reply, a command error) starts the pipeline again at the first word not yet transferred. A command whose
 * fate is unknown (its frame came back late or not at all) or whose result is not used may still be at work:
 * until a status read finds the controller free, no command goes, or each would find it busy and be ignored. */

EC_T_VOID CEcEEPRom::StartTransfer(EPhase ePhase, EC_T_DWORD dwFirst, EC_T_DWORD dwWords, EC_T_WORD* pwData,
                                   EC_T_BOOL bWrite)
{
    // Words from m_dwXferFirst up to but not including m_dwXferEnd are moved. m_dwXferDone is the
    // first word without a confirmed result and m_dwXferNext the first without a command, so done
    // <= next <= end holds throughout. pwData[0] belongs to dwFirst, and the buffer must live
    // until the transfer ends.
    m_ePhase       = ePhase;
    m_bWrite       = bWrite;
    m_pwXfer       = pwData;
    m_dwXferFirst  = dwFirst;
    m_dwXferEnd    = dwFirst + dwWords;
    m_dwXferDone   = dwFirst;
    m_dwXferNext   = dwFirst;
    m_bXferPending = EC_FALSE;
    m_bXferUnknown = EC_FALSE;
}

EC_T_BOOL CEcEEPRom::SendTransfer()
{
    m_dwEcatCmdSent      = 0;
    m_dwEcatCmdProcessed = 0;
    m_bStatusRead        = EC_FALSE;
    m_bCommandTaken      = EC_FALSE;
    m_bXferStatusSent    = EC_FALSE;
    m_bXferCmdSent       = EC_FALSE;
    // The first command after an initial check made separately has no earlier result to fetch, so
    // it travels without a status read.
    if (m_bXferPending || m_bXferCheck || m_bXferUnknown) {
        // A write needs just status and address to confirm a word (0x0508 - 0x0502 = 6 bytes). A
        // read also fetches the four data words: 2 + 4 + 8 = 14 bytes. An initial check adds the 2
        // bytes at 0x0500.
        const EC_T_WORD wLen = m_bWrite ? (EC_T_WORD)(C_wRegData - C_wRegControl) : C_wStatusReadLen;
        m_bXferStatusSent =
            m_bXferCheck ? Queue(C_dwIdRdStatus, EC_CMD_TYPE_APRD, C_wRegConfig,
                                 (EC_T_WORD)(wLen + C_wRegControl - C_wRegConfig), EC_NULL)
                         : Queue(C_dwIdRdStatus, EC_CMD_TYPE_APRD, C_wRegControl, wLen, EC_NULL);
        // The status read must come before the command in the frame, because it has to show the
        // result of the previous command. If it cannot be queued, the command is held back too and
        // the state is tried again.
        if (!m_bXferStatusSent) {
            return EC_FALSE;
        }
    }
    // Also false once every word has its command; the last frame then carries the status read
    // alone.
    if (!m_bXferUnknown && (m_dwXferNext < m_dwXferEnd)) {
        EC_T_BYTE abyCmd[C_wWriteCmdLen];
        // Laid out as the registers are: control word, 32-bit word address, data word. The write
        // enable bit has to arrive together with the write command.
        EcSetWord(&abyCmd[0], m_bWrite ? (EC_T_WORD)(C_wCmdWrite | C_wWriteEnable) : C_wCmdRead);
        EcSetDword(&abyCmd[2], m_dwXferNext);
        EcSetWord(&abyCmd[6], m_bWrite ? m_pwXfer[m_dwXferNext - m_dwXferFirst] : (EC_T_WORD)0);
        m_bXferCmdSent =
            Queue(C_dwIdCommand, EC_CMD_TYPE_APWR, C_wRegControl, m_bWrite ? C_wWriteCmdLen : C_wReadCmdLen, abyCmd);
    }
    if (m_bXferStatusSent || m_bXferCmdSent) {
        Goto((ECEEP_T_EEPROMOPSTATE)(m_eCurState + 1));
    }
    return EC_FALSE;
}

EC_T_VOID CEcEEPRom::EvalTransfer()
{
    const EC_T_BOOL bStatusOk = (m_bXferStatusSent && m_bStatusRead) ? EC_TRUE : EC_FALSE;
    // If either datagram went unanswered, it is open whether a command is running. Going back to
    // the first unconfirmed word may write a word twice, but with the same value.
    if ((m_bXferStatusSent && !bStatusOk) || (m_bXferCmdSent && !m_bCommandTaken)) {
        m_bXferPending = EC_FALSE;
        m_bXferUnknown = EC_TRUE;
        m_dwXferNext   = m_dwXferDone;
        return;
    }
    const EC_T_BOOL bFree = (bStatusOk && !(m_wEEPStatusReg & (C_wBusy | C_wCmdBits))) ? EC_TRUE : EC_FALSE;
    if (bFree) {
        m_bXferUnknown = EC_FALSE;
    }
    if (bStatusOk && !m_bXferCheck) {
        // Leaving here keeps m_dwXferNext and m_bXferPending as they were, so the next frame
        // repeats the ignored command and asks again for the result still due.
        if (!bFree) {
            return; /* still at work: the command sent with the read was ignored */
        }
        if ((m_wEEPStatusReg & C_wErrorBits) || (m_dwEEPAddrReg != m_dwXferDone)) {
            /* a command sent with this read found the controller free: it is at work now, for nothing */
            m_bXferPending = EC_FALSE;
            m_bXferUnknown = m_bXferCmdSent;
            m_dwXferNext   = m_dwXferDone;
            return;
        }
        // The last read may deliver more than is wanted: with 4 words per command and 6 words
        // asked for, the second result has dwLeft = 2 and only 2 words are taken.
        const EC_T_DWORD dwStep = m_bWrite ? 1 : m_wReadWords;
        const EC_T_DWORD dwLeft = m_dwXferEnd - m_dwXferDone;
        const EC_T_DWORD dwNum  = (dwLeft < dwStep) ? dwLeft : dwStep;
        // While m_bSizeInData is set the size word is still ahead, so the difference cannot wrap.
        // Starting at 0 with 4 words per read, it comes with the result for word 60, as 62 - 60 =
        // 2 is below 4.
        if (m_bSizeInData && (C_dwSizeWordAdr - m_dwXferDone < dwNum)) {
            TakeSizeWord();
        }
        // The range was found too long just now: nothing is copied, and TransferDone ends the
        // operation.
        if (m_bRangeRefused) {
            return;
        }
        if (!m_bWrite) {
            /* only the words asked for: the caller's buffer ends with the range */
            EC_T_WORD* pwTo = m_bSizeInData ? m_awHeld : m_pwXfer;
            memcpy(&pwTo[m_dwXferDone - m_dwXferFirst], m_awEEPDataReg, dwNum * sizeof(EC_T_WORD));
        }
        m_dwXferDone += dwNum;
    }
    m_bXferPending = m_bXferCmdSent;
    if (m_bXferCmdSent) {
        // Reading 6 words from address 0, four at a time, on a controller that is never busy:
        // frame 1 commands word 0 and next becomes 4; frame 2 brings that result and commands word
        // 4, done becomes 4 and next 8, cut to 6; frame 3 only fetches, and done reaches 6.
        m_dwXferNext += m_bWrite ? 1 : m_wReadWords;
        if (m_dwXferNext > m_dwXferEnd) {
            m_dwXferNext = m_dwXferEnd;
        }
    } else {
        /* nothing at work: the next command goes on from the first word not yet transferred */
        m_dwXferNext = m_dwXferDone;
    }
}

/* the first status read of a read was its initial check; the command sent with it counts only when the
 * controller was free to take it */
EC_T_BOOL CEcEEPRom::TransferCheckDone()
{
    if (m_bStatusRead) {
        if (m_wEEPConfigReg & C_wPdiHasEEPRom) {
            return Finish(EC_E_ACCESSDENIED);
        }
        // The command that travelled with this check is given up; after the errors are cleared,
        // StartRead sets up the whole read anew.
        if (!(m_wEEPStatusReg & C_wBusy) && (m_wEEPStatusReg & C_wErrorBits)) {
            Goto(eepsm_initial_eep_clear_err);
            return EC_TRUE;
        }
        m_wReadWords = (m_wEEPStatusReg & C_wRead8Bytes) ? 4 : 2;
    }
    const EC_T_BOOL bChecked = (m_bStatusRead && !(m_wEEPStatusReg & C_wBusy)) ? EC_TRUE : EC_FALSE;
    // A busy controller ignored the command, so it is treated as not sent. Otherwise EvalTransfer
    // would move on past a word that was not requested.
    if (!bChecked) {
        m_bXferCmdSent = EC_FALSE;
    }
    EvalTransfer();
    // Cleared only after EvalTransfer, which needs the flag to see that this status precedes the
    // first command and is no result. Until a status read finds the controller not busy, the check
    // is repeated with each frame.
    m_bXferCheck = bChecked ? EC_FALSE : EC_TRUE;
    return TransferDone();
}

EC_T_BOOL CEcEEPRom::RangeFits() const
{
    /* the smaller of what the controller can address and what the SII says it holds */
    const EC_T_DWORD dwCtrlWords = (m_wEEPStatusReg & C_wAddress2Bytes) ? C_dwWords4Mbit : C_dwWords16kbit;
    // The size word counts kbit less one, and 1 kbit is 64 words: 0x0003 gives 4 * 64 = 256 words,
    // where base 250 with 6 words fits and with 7 does not. 0xFFFF gives 0x400000 words, and then
    // the controller's own limit decides.
    const EC_T_DWORD dwSiiWords  = ((EC_T_DWORD)m_wSizeWord + 1) * C_dwMinWords;
    const EC_T_DWORD dwWords     = (dwSiiWords < dwCtrlWords) ? dwSiiWords : dwCtrlWords;
    return ((m_dwDataBaseLength <= dwWords) && ((EC_T_DWORD)m_wEEPRomBaseAddr <= dwWords - m_dwDataBaseLength))
               ? EC_TRUE
               : EC_FALSE;
}

/* the size word from the data registers of the read that holds it: the caller's buffer gets no word before the
 * range is found to fit (a refused range leaves it as it was) */
EC_T_VOID CEcEEPRom::TakeSizeWord()
{
    // The index is the distance from the first word of this result: with m_dwXferDone at 60, word
    // 62 is in data register 2.
    m_wSizeWord     = m_awEEPDataReg[C_dwSizeWordAdr - m_dwXferDone];
    // Must be cleared here, because from now on EvalTransfer copies straight into the caller's
    // buffer, beginning with the words of this very result.
    m_bSizeInData   = EC_FALSE;
    m_bRangeRefused = RangeFits() ? EC_FALSE : EC_TRUE;
    if (!m_bRangeRefused) {
        memcpy(m_pwXfer, m_awHeld, (m_dwXferDone - m_dwXferFirst) * sizeof(EC_T_WORD));
    }
}

EC_T_BOOL CEcEEPRom::TransferDone()
{
    if (m_bRangeRefused) {
        return Finish(EC_E_INVALIDPARM);
    }
    // Words are still due, so the pipeline goes from the done state back to its send state.
    if (m_dwXferDone < m_dwXferEnd) {
        Goto((ECEEP_T_EEPROMOPSTATE)(m_eCurState - 2));
        return EC_TRUE;
    }
    // The phases follow one another from here: a size read leads to the data, a header read leads
    // to the data, and data written to the configuration area leads to the checksum. A write that
    // needs the header lies within the first 64 words, so it has no size read before it.
    switch (m_ePhase) {
    case ePhaseSize:
        if (!RangeFits()) {
            return Finish(EC_E_INVALIDPARM);
        }
        return StartDataTransfer();
    case ePhaseHeader: {
        EC_T_BYTE abyHeader[2 * C_dwChecksumAdr];
        for (EC_T_DWORD i = 0; i < C_dwChecksumAdr; ++i) {
            EcSetWord(&abyHeader[2 * i], m_awHeader[i]);
        }
        // The checksum is the low byte of word 7; the high byte is not compared. On a mismatch the
        // operation ends before a single word has been written.
        if (CalcCRC(abyHeader, sizeof(abyHeader)) != (EC_T_BYTE)m_awHeader[C_dwChecksumAdr]) {
            return Finish(EC_E_INVALIDDATA);
        }
        return StartDataTransfer();
    }
    case ePhaseData:
        // For a write to the configuration area the count is given before the checksum goes out,
        // so it can show the full length although the operation still fails afterwards.
        if (m_pdwDataProcessed != EC_NULL) {
            *m_pdwDataProcessed = m_dwDataBaseLength;
        }
        if (DownloadChangesHeader()) {
            /* the checksum over the configuration area as it is now: what was read before with the words written */
            EC_T_BYTE abyHeader[2 * C_dwChecksumAdr];
            for (EC_T_DWORD i = 0; i < C_dwChecksumAdr; ++i) {
                const EC_T_BOOL bWritten = ((i >= m_wEEPRomBaseAddr) && (i - m_wEEPRomBaseAddr < m_dwDataBaseLength))
                                               ? EC_TRUE
                                               : EC_FALSE;
                // Writing 2 words at base 2 takes words 2 and 3 from the caller and words 0, 1, 4,
                // 5 and 6 from the header read earlier. No second read is needed.
                EcSetWord(&abyHeader[2 * i], bWritten ? m_pwDataBase[i - m_wEEPRomBaseAddr] : m_awHeader[i]);
            }
            // Kept in a member because the pipeline reads it in a later state, when a local
            // variable would be gone. The high byte of the word becomes zero.
            m_wChecksumWord = CalcCRC(abyHeader, sizeof(abyHeader));
            // The phase of its own makes TransferDone finish after this word instead of
            // calculating the checksum once more.
            StartTransfer(ePhaseChecksum, C_dwChecksumAdr, 1, &m_wChecksumWord, EC_TRUE);
            Goto(eepsm_download_cmd);
            return EC_TRUE;
        }
        return Finish(EC_E_NOERROR);
    default:
        return Finish(EC_E_NOERROR);
    }
}

/* ---- controller reset ---------------------------------------------------------------------------------- */

EC_T_BOOL CEcEEPRom::SendReset()
{
    static const EC_T_BYTE C_abySeq[3] = {0x52, 0x45, 0x53}; /* "R", "E", "S" */
    static const EC_T_DWORD C_adwId[3] = {C_dwIdResetR, C_dwIdResetE, C_dwIdResetS};
    m_dwEcatCmdSent      = 0;
    m_dwEcatCmdProcessed = 0;
    /* the controller takes the sequence only in three frames one right after the other */
    for (EC_T_DWORD i = 0; i < 3; ++i) {
        // Flushing before each step puts it into a frame of its own, apart from datagrams already
        // waiting; the flush after the loop sends off the last one.
        m_pMaster->EcatFlushCurrPendingSlaveFrame();
        // The first step has nothing to confirm and is a plain write. The other two read the
        // register while writing it, so the reply shows how many steps the controller had taken.
        // If one cannot be queued, the rest would be pointless and the loop ends.
        if (!Queue(C_adwId[i], (i == 0) ? EC_CMD_TYPE_APWR : EC_CMD_TYPE_APRW, C_wRegReset, 1, &C_abySeq[i])) {
            break;
        }
    }
    m_pMaster->EcatFlushCurrPendingSlaveFrame();
    if (m_dwEcatCmdSent > 0) {
        Goto(eepsm_reset_send_wait);
    }
    return EC_FALSE;
}

EC_T_BOOL CEcEEPRom::ResetDone()
{
    /* done only when every step was answered as the controller answers a sequence it takes */
    if ((m_dwEcatCmdSent == 3) && (m_dwEcatCmdProcessed == 3)) {
        return Finish(EC_E_NOERROR);
    }
    // Begins again with the first step, since the controller takes only a whole sequence.
    // Comparing sent with processed would not do here: a sequence cut off after one step would
    // count 1 of 1 as complete.
    Goto(eepsm_reset_send);
    return EC_TRUE;
}

/* ---- end of an operation ------------------------------------------------------------------------------- */

EC_T_BOOL CEcEEPRom::Finish(EC_T_DWORD dwResult)
{
    // The request still names the real operation, while m_eReqState may have been replaced by the
    // time-out or the lost link.
    const ECEEP_T_EEPROMOPSTATE eOperation = (m_pCurRequest != EC_NULL) ? m_pCurRequest->eState : m_eReqState;
    if (m_pCurRequest != EC_NULL) {
        m_pCurRequest->dwResult = dwResult;
        m_pCurRequest->oTimeout.Stop();
    }
    m_pCurRequest = EC_NULL;
    // The caller may give up its buffers once it has the result, so the pointers to them are
    // dropped here.
    if ((eOperation == eepsm_UploadEEPROM) || (eOperation == eepsm_DownloadEEPROM)) {
        m_pwDataBase       = EC_NULL;
        m_dwDataBaseLength = 0;
        m_pdwDataProcessed = EC_NULL;
        m_pwXfer           = EC_NULL;
    }
    m_ePhase        = ePhaseData;
    m_bXferCheck    = EC_FALSE;
    m_bSizeInData   = EC_FALSE;
    m_bRangeRefused = EC_FALSE;
    m_eReqState     = eepsm_idle;
    Goto(eepsm_idle);
    // EC_FALSE ends the machine's loop, so a request already waiting is taken up with the next
    // run.
    return EC_FALSE;
}

EC_T_BYTE CEcEEPRom::CalcCRC(const EC_T_BYTE* pbyData, EC_T_DWORD dwLength)
{
    // An 8-bit CRC with polynomial 0x07, highest bit first, starting at 0xFF. No bytes give 0xFF,
    // the single byte 0xFF gives 0x00 and the single byte 0x00 gives 0xF3. Words must be laid out
    // low byte first, as the callers do with EcSetWord.
    EC_T_BYTE byCrc = 0xFF;
    for (EC_T_DWORD i = 0; i < dwLength; ++i) {
        byCrc ^= pbyData[i];
        for (EC_T_DWORD b = 0; b < 8; ++b) {
            byCrc = (EC_T_BYTE)((byCrc & 0x80) ? ((byCrc << 1) ^ 0x07) : (byCrc << 1));
        }
    }
    return byCrc;
}
