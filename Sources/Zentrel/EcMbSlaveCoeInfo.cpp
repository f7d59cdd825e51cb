/*
 * CEcMbSlave: the CoE client's SDO information service (object dictionary
 * list, object description, entry description; fragmented answers gathered
 * in the caller's buffer) and the slave's CoE emergencies, which go to the
 * master's emergency command whether a request is pending or not. They share
 * the SDO transfers' queue service, current request and stop.
 *
 * The service data and the emergency are taken from the mailbox length the
 * transport bounded by the datagram: nothing beyond the received message is
 * copied, and a message shorter than its headers carries no data.
 */
#include "EcMbSlave.h"

#include <string.h>

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcText.h"

namespace {

/* mailbox length of an SDO information message in front of its service data: CoE and information header */
const EC_T_WORD C_wInfoMbxOverhead = ETHERCAT_CANOPEN_HEADER_LEN + ETHERCAT_SDO_INFO_HEADER_LEN;
/* mailbox lengths of the requests: the object list's type or the object's index, the entry's index,
 * subindex and value info */
const EC_T_WORD C_wInfoReqMbxLen   = C_wInfoMbxOverhead + 2;
const EC_T_WORD C_wEntryReqMbxLen  = C_wInfoMbxOverhead + 4;
const EC_T_WORD C_wEmcyMbxLen      = ETHERCAT_CANOPEN_HEADER_LEN + ETHERCAT_EMERGENCY_HEADER_LEN;

} // namespace

EC_T_DWORD CEcMbSlave::SendSdoInfoRequest(PEcMailboxCmd pCmd)
{
    if (pCmd->wMbxCmdType != EC_MAILBOX_CMD_UPLOAD) {
        return EC_E_INVALIDCMD;
    }
    ECMBSLAVE_COE_CMD_DESC& cur = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    EC_T_BYTE               abyMsg[ETHERCAT_SDO_INFO_HEADER_LEN + 4];
    EC_T_BYTE               byOpCode = ECAT_COE_INFO_OPCODE_LIST_Q;
    EC_T_WORD               wMbxLen  = C_wInfoReqMbxLen;
    memset(abyMsg, 0, sizeof(abyMsg));
    if (pCmd->cmdId == EC_MAILBOX_CMDID_COE_OBDESC) {
        byOpCode = ECAT_COE_INFO_OPCODE_OBJ_Q;
    } else if (pCmd->cmdId == EC_MAILBOX_CMDID_COE_ENTRYDESC) {
        byOpCode                                   = ECAT_COE_INFO_OPCODE_ENTRY_Q;
        wMbxLen                                    = C_wEntryReqMbxLen;
        abyMsg[ETHERCAT_SDO_INFO_HEADER_LEN + 2]   = pCmd->sIndex.subIndex;
        abyMsg[ETHERCAT_SDO_INFO_HEADER_LEN + 3]   = pCmd->sIndex.valueInfo;
    }
    EcSdoInfoHdrSet((ETHERCAT_SDO_INFO_HEADER*)abyMsg, byOpCode, EC_FALSE, 0);
    /* the list type or the index */
    EcSetWord(&abyMsg[ETHERCAT_SDO_INFO_HEADER_LEN], pCmd->sIndex.index);
    cur.nOffset = 0;
    return SendCoEMsg(wMbxLen, ETHERCAT_CANOPEN_TYPE_SDOINFO, EC_NULL, abyMsg);
}

EC_T_VOID CEcMbSlave::ProcessSdoInfoResponse(EC_T_BOOL bIsInitCmd, const EC_T_BYTE* pbyCoe, EC_T_WORD wMbxLen)
{
    LogShortCoEMbx(wMbxLen, C_wInfoReqMbxLen);
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::ProcessCoEResponse() ETHERCAT_CANOPEN_TYPE_SDOINFO\n");
    ECMBSLAVE_COE_CMD_DESC& cur = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    if (!cur.bIsValid || !CoECmdExpects(ETHERCAT_CANOPEN_TYPE_SDOINFO)) {
        return;
    }
    /* the information header as far as it came, the rest 0 */
    ETHERCAT_SDO_INFO_HEADER oHdr;
    memset(&oHdr, 0, sizeof(oHdr));
    memcpy(oHdr.aby, pbyCoe + ETHERCAT_CANOPEN_HEADER_LEN,
           (wMbxLen > ETHERCAT_CANOPEN_HEADER_LEN) ? EC_MIN((EC_T_DWORD)(wMbxLen - ETHERCAT_CANOPEN_HEADER_LEN),
                                                            (EC_T_DWORD)ETHERCAT_SDO_INFO_HEADER_LEN)
                                                   : 0);
    PEcMailboxCmd    pCmd   = cur.pCurrPendQueuedMbxCmd;
    const EC_T_BYTE* pbyP   = pbyCoe + C_wInfoMbxOverhead;
    const EC_T_DWORD P      = (wMbxLen > C_wInfoMbxOverhead) ? (EC_T_DWORD)(wMbxLen - C_wInfoMbxOverhead) : 0;
    const EC_T_DWORD B      = pCmd->length;
    const EC_T_BYTE  byOp   = EcSdoInfoHdrGetOpCode(&oHdr);
    if (EcSdoInfoHdrGetInComplete(&oHdr)) {
        if (pCmd->pbyData == EC_NULL) {
            StopCurrCoEMbxRequest(bIsInitCmd, EC_E_NOMEMORY, SDO_ABORT_BLOCK_SIZE, 0, EC_NULL);
        } else if (cur.nOffset + P > B) {
            StopCurrCoEMbxRequest(bIsInitCmd, EC_E_INVALIDSIZE, SDO_ABORT_BLOCK_SIZE, 0, EC_NULL);
        } else {
            memcpy(pCmd->pbyData + cur.nOffset, pbyP, P);
            cur.nOffset += P;
            RequestMbxReadNow();
        }
        return;
    }
    switch (byOp) {
    case ECAT_COE_INFO_OPCODE_LIST_S:
    case ECAT_COE_INFO_OPCODE_OBJ_S:
    case ECAT_COE_INFO_OPCODE_ENTRY_S:
        if (pCmd->pbyData == EC_NULL) {
            if (P <= B) {
                StopCurrCoEMbxRequest(bIsInitCmd, EC_E_NOERROR, 0, P, (EC_T_BYTE*)pbyP);
            } else {
                EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                          "ProcessCoEResponse() OpCode=%d EC_E_INVALIDSIZE: nData=%d > length=%d\n", (int)byOp, (int)P,
                          (int)B);
                StopCurrCoEMbxRequest(bIsInitCmd, EC_E_INVALIDSIZE, SDO_ABORT_BLOCK_SIZE, 0, EC_NULL);
            }
        } else if (cur.nOffset + P > B) {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                      "ProcessCoEResponse() OpCode=%d EC_E_INVALIDSIZE: nOffset=%d > length=%d\n", (int)byOp,
                      (int)cur.nOffset, (int)B);
            StopCurrCoEMbxRequest(bIsInitCmd, EC_E_INVALIDSIZE, SDO_ABORT_BLOCK_SIZE, 0, EC_NULL);
        } else {
            memcpy(pCmd->pbyData + cur.nOffset, pbyP, P);
            cur.nOffset += P;
            StopCurrCoEMbxRequest(bIsInitCmd, EC_E_NOERROR, 0, cur.nOffset, pCmd->pbyData);
        }
        break;
    case ECAT_COE_INFO_OPCODE_SDO_INFO_ERROR: {
        EC_T_BYTE abyCode[ETHERCAT_SDO_INFO_ERROR_LEN] = {0, 0, 0, 0};
        memcpy(abyCode, pbyP, EC_MIN(P, (EC_T_DWORD)ETHERCAT_SDO_INFO_ERROR_LEN));
        StopCurrCoEMbxRequest(bIsInitCmd, EcConvertCoeErrorToEcError(EcGetDword(abyCode)), 0, 0, EC_NULL);
        break;
    }
    default:
        StopCurrCoEMbxRequest(bIsInitCmd, EC_E_INVALIDPARM, SDO_ABORT_INVALID_COMMAND, 0, EC_NULL);
        break;
    }
}

EC_T_VOID CEcMbSlave::ProcessCoEEmergency(const EC_T_BYTE* pbyCoe, EC_T_WORD wMbxLen)
{
    /* the emergency as far as it came, the rest 0 */
    ETHERCAT_EMERGENCY_HEADER oEmcy;
    memset(&oEmcy, 0, sizeof(oEmcy));
    const EC_T_DWORD dwLen = (wMbxLen > ETHERCAT_CANOPEN_HEADER_LEN) ? (EC_T_DWORD)(wMbxLen - ETHERCAT_CANOPEN_HEADER_LEN) : 0;
    memcpy(oEmcy.aby, pbyCoe + ETHERCAT_CANOPEN_HEADER_LEN, EC_MIN(dwLen, (EC_T_DWORD)ETHERCAT_EMERGENCY_HEADER_LEN));
    const EC_T_BYTE* pbyEmcyData = EcEmcyHdrData(&oEmcy);
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
              "CEcMbSlave::ProcessCoEResponse() '%s' (%d): CoE - Emergency (Hex: %04x, %02x, '%02x %02x %02x %02x "
              "%02x').\n",
              GetName(), (int)m_wFixedAddr, (unsigned)EcEmcyHdrGetErrorCode(&oEmcy),
              (unsigned)EcEmcyHdrGetErrorRegister(&oEmcy), (unsigned)pbyEmcyData[0], (unsigned)pbyEmcyData[1],
              (unsigned)pbyEmcyData[2], (unsigned)pbyEmcyData[3], (unsigned)pbyEmcyData[4]);
    PEcMailboxCmd pCmd = m_pMaster->m_pEcMbxCoeEmergencyCmd;
    if (pCmd == EC_NULL) {
        return;
    }
    pCmd->dwMailboxFlags = 0;
    pCmd->cmdId          = 0;
    pCmd->wMbxCmdType    = EC_MAILBOX_CMD_UPLOAD;
    pCmd->dwInvokeId     = m_wFixedAddr;
    if (pCmd->pbyData != EC_NULL) {
        memcpy(pCmd->pbyData, oEmcy.aby, ETHERCAT_EMERGENCY_HEADER_LEN);
    }
    /* a whole emergency is reported with what follows it as it came; a shorter one with its 8 bytes, the
     * missing ones 0, never with bytes beyond the message */
    if (wMbxLen >= C_wEmcyMbxLen) {
        m_pMaster->MailboxResponse(pCmd, (EC_T_BYTE*)(pbyCoe + ETHERCAT_CANOPEN_HEADER_LEN), dwLen, EC_E_NOERROR);
    } else {
        m_pMaster->MailboxResponse(pCmd, oEmcy.aby, ETHERCAT_EMERGENCY_HEADER_LEN, EC_E_NOERROR);
    }
}
