/*
 * CEcMbSlave: the slave's answers to its current CoE init command (an ENI
 * command or one the application added at run time).
 *
 * An upload command verifies: the slave's data must equal the leading bytes
 * of the command's data (a command without data accepts any answer). A
 * download command larger than the mailbox continues with its download
 * segments here, at once, one per answer. An SDO abort, a failed
 * verification or data longer than expected end the transition. Every length
 * comes from the received mailbox, whose length the transport has bounded by
 * the datagram.
 */
#include "EcMbSlave.h"

#include <string.h>

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcText.h"

namespace {

/* the command byte and the data field of a received SDO header, and the data that follows it */
const EC_T_DWORD C_dwSdoDataFieldOffset = 4;
const EC_T_DWORD C_dwExpeditedMax       = 4;
/* the status a failed verification reports in its log line */
const EC_T_DWORD C_dwValidationLogCode = 65547;
/* a download segment: the command byte, 7 bytes of data in the SDO header's place, the rest behind it */
const EC_T_DWORD C_dwSegmentOverhead = ETHERCAT_MBOX_HEADER_LEN + ETHERCAT_CANOPEN_HEADER_LEN + 1;

} // namespace

EC_T_VOID CEcMbSlave::ProcessCoEInitCmdResponse(ETHERCAT_MBOX_HEADER* pMBox)
{
    EcMailboxCmdDesc* pCmd = CurrentMbxInitCmd();
    /* only a CoE command has an SDO header to check the answer against */
    if ((pCmd == EC_NULL) || (EcMbxCmdGetProtocol(pCmd) != ETHERCAT_MBOX_TYPE_CANOPEN)) {
        return;
    }
    const EC_T_WORD  wMbxLen = EcMbxHdrGetLength(pMBox);
    const EC_T_BYTE* pbyCoe  = (const EC_T_BYTE*)(pMBox + 1);
    if (wMbxLen < ETHERCAT_SDO_MBX_MIN_LEN) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::ProcessCoEResponse()  '%s' (%d) '%s': SDO message of %d bytes without its SDO header\n",
                  GetName(), (int)m_wFixedAddr, GetStateChangeNameShort(m_wActTransition), (int)wMbxLen);
        return;
    }
    const EC_SDO_HDR* pSdo     = (const EC_SDO_HDR*)(pbyCoe + ETHERCAT_CANOPEN_HEADER_LEN);
    const EC_T_BYTE   byCs     = EcSdoHdrGetCs(pSdo);
    const EC_T_BYTE   byService = EcCoeHdrGetService((const ETHERCAT_CANOPEN_HEADER*)pbyCoe);
    if (byService == ETHERCAT_CANOPEN_TYPE_SDORES) {
        switch (byCs) {
        case SDO_SCS_INITIATE_UPLOAD:
            VerifyCoeInitCmdUpload(pCmd, pSdo, wMbxLen);
            break;
        case SDO_SCS_DOWNLOAD_SEGMENT:
        case SDO_SCS_INITIATE_DOWNLOAD:
            ContinueCoeInitCmdDownload(pCmd, EcSdoHdrGetCmd(pSdo));
            break;
        default:
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                      "CEcMbSlave::ProcessCoEResponse()  '%s' (%d) '%s':  wrong slave response pSdo->uHdr.Ids.Scs = 0x%x\n",
                      GetName(), (int)m_wFixedAddr, GetStateChangeNameShort(m_wActTransition), (unsigned)byCs);
            break;
        }
        return;
    }
    /* an SDO request of the slave */
    if (byCs < SDO_CCS_ABORT_TRANSFER) {
        AcceptCoeInitCmd(pCmd, EC_NULL, 0);
    } else if (byCs == SDO_CCS_ABORT_TRANSFER) {
        const EC_T_DWORD dwAbort = EcSdoHdrGetData(pSdo);
        const EC_T_DWORD dwRes   = EcConvertCoeErrorToEcError(dwAbort);
        const EC_T_BYTE* pbyHdr  = EcMbxCmdPayload(pCmd);
        const EC_T_WORD  wIndex  = EcGetWord(pbyHdr + 1);
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
                  "CEcMbSlave::ProcessCoEResponse() '%s' (%d) '%s': CoE ('%s' 0x%04x:%d) - SDO Abort Code=0x%04x: '%s'.\n",
                  GetName(), (int)m_wFixedAddr, GetStateChangeNameShort(m_wActTransition), SdoCsName((EC_T_BYTE)(pbyHdr[0] >> 5)),
                  (unsigned)wIndex, (int)pbyHdr[3], (unsigned)dwAbort, CurrentMbxInitCmdComment());
        m_pMaster->NotifySlaveCoeSdoAbort(this, dwRes, wIndex, pbyHdr[3]);
        m_pMaster->NotifySlaveCoEInitCmd(this, m_wActTransition, pCmd, dwRes, EC_NULL, 0);
        StopInitCmds(EC_TRANSITION_FAILED, m_wActTransition, dwRes);
    }
}

EC_T_VOID CEcMbSlave::AcceptCoeInitCmd(const EcMailboxCmdDesc* pCmd, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen)
{
    m_pMaster->NotifySlaveCoEInitCmd(this, m_wActTransition, pCmd, EC_E_NOERROR, pbyData, dwDataLen);
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::ProcessCoEResponse() %s: start next init command\n",
              GetName());
    StartInitCmds(m_wActTransition, EC_FALSE);
}

EC_T_VOID CEcMbSlave::VerifyCoeInitCmdUpload(const EcMailboxCmdDesc* pCmd, const EC_SDO_HDR* pSdo, EC_T_WORD wMbxLen)
{
    const EC_T_BYTE byCmd     = EcSdoHdrGetCmd(pSdo);
    EC_T_BYTE*      pbyRecv   = (EC_T_BYTE*)&pSdo->aby[C_dwSdoDataFieldOffset];
    EC_T_DWORD      dwRecvLen = 0;
    if (byCmd & SDO_HDR_EXPEDITED) {
        dwRecvLen = (byCmd & SDO_HDR_SIZE_INDICATOR) ? C_dwExpeditedMax - ((byCmd & SDO_HDR_SIZE_MASK) >> 2)
                                                     : C_dwExpeditedMax;
    } else if (byCmd & SDO_HDR_SIZE_INDICATOR) {
        /* no segmented upload for init commands: what this mailbox holds */
        pbyRecv   = (EC_T_BYTE*)(pSdo + 1);
        dwRecvLen = EC_MIN(EcSdoHdrGetData(pSdo), (EC_T_DWORD)(wMbxLen - ETHERCAT_SDO_MBX_MIN_LEN));
    }
    const EC_T_BYTE* pbyHdr = EcMbxCmdPayload(pCmd);
    const EC_T_DWORD dwCmdLen = EcGetDword(pbyHdr + C_dwSdoDataFieldOffset);
    if (dwCmdLen == 0) {
        AcceptCoeInitCmd(pCmd, pbyRecv, dwRecvLen);
        return;
    }
    if (dwCmdLen < dwRecvLen) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::ProcessCoEResponse()  '%s' (%d) '%s':slave returned more data than Mailbox client has expected! \n",
                  GetName(), (int)m_wFixedAddr, GetStateChangeNameShort(m_wActTransition));
    } else if (memcmp(pbyHdr + EC_SDO_HDR_LEN, pbyRecv, dwRecvLen) == 0) {
        AcceptCoeInitCmd(pCmd, pbyRecv, dwRecvLen);
        return;
    } else {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "CEcMbSlave::ProcessCoEResponse()  '%s' (%d) '%s':verify INIT Command fails! \n",
                  GetName(), (int)m_wFixedAddr, GetStateChangeNameShort(m_wActTransition));
    }
    m_pMaster->NotifySlaveCoEInitCmd(this, m_wActTransition, pCmd, EC_E_INVALIDDATA, pbyRecv, dwRecvLen);
    m_pMaster->NotifySlaveInitCmdResponseError(this, m_wActTransition, eInitCmdErr_VALIDATION_ERR, EcMbxCmdComment(pCmd),
                                               EcMbxCmdGetCmtLen(pCmd), EC_E_VALIDATION_ERROR);
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "CEcSlave::ProcessCmdResult() '%s' (%d): '%s' failed! Error: '%d'. \n",
              GetName(), (int)m_wFixedAddr, GetStateChangeNameShort(m_wActTransition), (int)C_dwValidationLogCode);
    StopInitCmds(EC_TRANSITION_FAILED, m_wActTransition, EC_E_VALIDATION_ERROR);
}

EC_T_VOID CEcMbSlave::ContinueCoeInitCmdDownload(const EcMailboxCmdDesc* pCmd, EC_T_BYTE byRespCmd)
{
    const EC_T_BYTE* pbyHdr   = EcMbxCmdPayload(pCmd);
    const EC_T_DWORD dwCmdLen = EcGetDword(pbyHdr + C_dwSdoDataFieldOffset);
    EC_T_BYTE*       pbyData  = (EC_T_BYTE*)pbyHdr + EC_SDO_HDR_LEN;
    if (m_wMbxInitCmdsDataOffset >= dwCmdLen) {
        AcceptCoeInitCmd(pCmd, pbyData, dwCmdLen);
        return;
    }
    StartMbxInitCmdTimeout(pCmd);
    m_oInitCmdRetryTimeout.Stop();
    const EC_T_DWORD dwRest    = dwCmdLen - m_wMbxInitCmdsDataOffset;
    const EC_T_DWORD dwMaxSeg  = MbxOutLen() - C_dwSegmentOverhead;
    const EC_T_DWORD dwSeg     = EC_MIN(dwRest, dwMaxSeg);
    /* the first segment carries toggle 0, each next one the other toggle than the slave's last answer */
    const EC_T_BOOL  bToggle   = (((byRespCmd >> 5) == SDO_SCS_DOWNLOAD_SEGMENT) &&
                                !(byRespCmd & SDO_HDR_TOGGLE))
                                     ? EC_TRUE
                                     : EC_FALSE;
    const EC_T_DWORD dwInHdr   = EC_MIN(dwSeg, (EC_T_DWORD)SDO_SEGMENT_HDR_DATA_LEN);
    EC_SDO_HDR       oSeg;
    memset(&oSeg, 0, sizeof(oSeg));
    oSeg.aby[0] = (EC_T_BYTE)((SDO_CCS_DOWNLOAD_SEGMENT << 5) | (bToggle ? SDO_HDR_TOGGLE : 0) |
                              ((SDO_SEGMENT_HDR_DATA_LEN - dwInHdr) << 1) | ((dwRest <= dwMaxSeg) ? SDO_HDR_SIZE_INDICATOR : 0));
    memcpy(&oSeg.aby[1], pbyData + m_wMbxInitCmdsDataOffset, dwInHdr);
    ETHERCAT_MBOX_HEADER oMbx;
    memset(&oMbx, 0, sizeof(oMbx));
    EcMbxHdrSetLength(&oMbx, (EC_T_WORD)(ETHERCAT_SDO_MBX_MIN_LEN + dwSeg - dwInHdr));
    EcMbxHdrSetType(&oMbx, ETHERCAT_MBOX_TYPE_CANOPEN);
    ETHERCAT_CANOPEN_HEADER oCoe;
    EcCoeHdrSet(&oCoe, 0, ETHERCAT_CANOPEN_TYPE_SDOREQ);
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
              "CEcMbSlave::ProcessCoEResponse() Send next slave mailbox InitCmd[%d-%d]: %s: %s - id=0x%x, subid=%d\n",
              (int)BusPosition(), (int)m_wMbxInitCmdsCurrent,
              GetStateChangeNameShort((EC_T_WORD)(EcMbxCmdGetTransition(pCmd) & EC_TRANSITION_FAILED)),
              MbxProtocolText(EcMbxCmdGetProtocol(pCmd)), (unsigned)EcGetWord(pbyHdr + 1), (int)pbyHdr[3]);
    EC_T_BYTE* pbyBehind = pbyData + m_wMbxInitCmdsDataOffset + dwInHdr;
    if (EcatMbxSendCmdReq(MbxSender(eMbxProt_CoE, EC_TRUE), (dwSeg > dwInHdr) ? pbyBehind : EC_NULL, &oMbx, &oCoe, &oSeg,
                          EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL) != EC_E_NOERROR) {
        /* not queued (the mailbox was taken): the retry sends the command again from its start */
        StartInitCmdRetryTimer();
        return;
    }
    m_wMbxInitCmdsDataOffset = (EC_T_WORD)(m_wMbxInitCmdsDataOffset + dwSeg);
}
