/*
 * CEcMbSlave: the EoE endpoint of a slave. The slave's switch port queues
 * the Ethernet frames for the slave; they go out one at a time, cut into
 * fragments of the slave's mailbox size, each handed to the send path and
 * written again while the slave does not take it or the queue refuses it,
 * until its retries are used up; a frame given up is counted and logged.
 * The next fragment is due as soon as the slave took the one before and
 * goes at EoE's next turn of the timer, like every protocol's message. The
 * fragments the slave sends are reassembled in one switch buffer and handed
 * to the switch. EoE init commands (IP settings) go out the same way and
 * complete with the slave's answer.
 *
 * Everything that comes from the wire (fragment number, offset, length) is
 * checked against the frame being collected and the buffer before it is
 * used; a partial frame that cannot be completed goes back to the pool at
 * once, so a slave that sends half frames holds at most one buffer.
 */
#include <string.h>

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcMbSlave.h"
#include "EcNotifyCodes.h"

namespace {

const EC_T_BYTE  C_byEoeTypeFragment   = 0;
const EC_T_BYTE  C_byEoeTypeSetIpReq   = 2;
const EC_T_BYTE  C_byEoeTypeSetIpRes   = 3;
const EC_T_BYTE  C_byEoeLastFragment   = 0x01;
const EC_T_BYTE  C_byEoeTimeAppended   = 0x02;
const EC_T_WORD  C_wEoeBlock           = 32;
const EC_T_WORD  C_wEoeFrameBufLen     = 1518;
const EC_T_WORD  C_wDeviceStateBoot    = 3;
const EC_T_WORD  C_wSmMailboxesOn      = 0x0003;
const EC_T_WORD  C_wMaxRetryPeriodMs   = 25;
const EC_T_WORD  C_wNoInitCmd          = 0xFFFF;

/* header of a fragment: type, last flag, fragment number, size (fragment 0) or offset in 32-byte blocks, frame */
EC_T_VOID EoeHdrSet(ETHERCAT_ETHERNET_HEADER* p, EC_T_BOOL bLast, EC_T_WORD wFragNo, EC_T_WORD wBlocks,
                    EC_T_WORD wFrameNo)
{
    p->aby[0] = C_byEoeTypeFragment;
    p->aby[1] = bLast ? C_byEoeLastFragment : (EC_T_BYTE)0;
    EcSetWord(&p->aby[2], (EC_T_WORD)((wFragNo & 0x3F) | ((wBlocks & 0x3F) << 6) | ((wFrameNo & 0x0F) << 12)));
}

} // namespace

/* ---- set-up and teardown -------------------------------------------------------------------------------- */

EC_T_DWORD CEcMbSlave::SendFrameToSlaveWrap(EC_T_VOID* pContext, SWITCH_DATA_BUFFER* pData, EC_T_DWORD nData)
{
    EC_UNREFPARM(pContext);
    EC_UNREFPARM(pData);
    EC_UNREFPARM(nData);
    return EC_E_NOTREADY;
}

EC_T_DWORD CEcMbSlave::CreateEoEDesc()
{
    CEcEthSwitch* pSwitch = CEcEthSwitch::GetInstance(m_pMaster->m_dwInstanceID);
    if (pSwitch == EC_NULL) {
        return EC_E_NOERROR; /* no switch: the slave has no endpoint */
    }
    EC_T_MEMORY_LOGGER*  pMLog = m_pMaster->GetMemLog();
    TECMBSLAVE_EOE_DESC* pDesc = EcCfgNew<TECMBSLAVE_EOE_DESC>(pMLog);
    if (pDesc == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    pDesc->pPort = EcCfgNew<CEthernetPort>(pMLog, m_pMaster->m_dwInstanceID, &SendFrameToSlaveWrap, (EC_T_VOID*)this,
                                           (const EC_T_CHAR*)GetName());
    const EC_T_DWORD dwRes = (pDesc->pPort == EC_NULL) ? EC_E_NOMEMORY : pDesc->pPort->InitInstance(pSwitch);
    if (dwRes != EC_E_NOERROR) {
        EcCfgDelete(pMLog, pDesc->pPort);
        EcCfgDelete(pMLog, pDesc);
        return dwRes;
    }
    m_pEoEDesc = pDesc;
    return EC_E_NOERROR;
}

EC_T_VOID CEcMbSlave::DeleteEoEDesc()
{
    if (m_pEoEDesc == EC_NULL) {
        return;
    }
    EC_T_MEMORY_LOGGER* pMLog = m_pMaster->GetMemLog();
    /* the frames in flight and in reassembly go back before the port goes */
    DropEoEFrames();
    EcCfgDelete(pMLog, m_pEoEDesc->pPort);
    EcCfgDelete(pMLog, m_pEoEDesc);
    m_pEoEDesc = EC_NULL;
}

/* ---- send side ------------------------------------------------------------------------------------------ */

EC_T_VOID CEcMbSlave::ClearEoESend()
{
    memset(&m_pEoEDesc->pendSend, 0, sizeof(m_pEoEDesc->pendSend));
    m_pEoEDesc->oRetryTimeout.Stop();
    m_pEoEDesc->bRetrySendMbx = EC_FALSE;
    m_pEoEDesc->bFragmentDue  = EC_FALSE;
}

EC_T_VOID CEcMbSlave::DropEoESend()
{
    TECMBSLAVE_EOE_DESC& d = *m_pEoEDesc;
    if (d.pendSend.pDataBuffer != EC_NULL) {
        d.pPort->SendFrameComplete(d.pendSend.pDataBuffer);
    }
    d.bIsInitCmd = EC_FALSE;
    ClearEoESend();
}

EC_T_VOID CEcMbSlave::GiveUpEoESend(const EC_T_CHAR* szWhy)
{
    TECMBSLAVE_EOE_DESC& d = *m_pEoEDesc;
    if (d.pendSend.pDataBuffer != EC_NULL) {
        d.dwFramesGivenUp++;
        if (szWhy != EC_NULL) {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                      "CEcMbSlave::SendQueuedEoECmds() '%s' (%d): EoE frame of %d bytes given up, %s (%u given up)\n",
                      GetName(), (int)m_wFixedAddr, (int)d.pendSend.nData, szWhy, (unsigned)d.dwFramesGivenUp);
        }
    }
    DropEoESend();
}

EC_T_VOID CEcMbSlave::DropEoEFrames()
{
    TECMBSLAVE_EOE_DESC& d = *m_pEoEDesc;
    if (d.pendRecv.pDataBuffer != EC_NULL) {
        d.pPort->FreeSendBuffer(d.pendRecv.pDataBuffer);
    }
    memset(&d.pendRecv, 0, sizeof(d.pendRecv));
    GiveUpEoESend("the slave's mailbox is gone");
}

EC_T_VOID CEcMbSlave::SendEoEFragment()
{
    TECMBSLAVE_EOE_DESC& d     = *m_pEoEDesc;
    const EC_T_WORD      wRest = (EC_T_WORD)(d.pendSend.nData - d.pendSend.nOffs);
    ETHERCAT_ETHERNET_HEADER oEoe;
    if (d.bIsInitCmd) {
        /* the init command's own header, which stands before its data */
        memcpy(oEoe.aby, d.pendSend.pData - ETHERCAT_ETHERNET_HEADER_LEN, ETHERCAT_ETHERNET_HEADER_LEN);
    } else {
        const EC_T_WORD wBlocks = (d.pendSend.nFragmentNo == 0) ? (EC_T_WORD)((d.pendSend.nData + C_wEoeBlock - 1) / C_wEoeBlock)
                                                              : (EC_T_WORD)(d.pendSend.nOffs / C_wEoeBlock);
        EoeHdrSet(&oEoe, (wRest <= d.nMaxFragmentSize) ? EC_TRUE : EC_FALSE, d.pendSend.nFragmentNo, wBlocks,
                  d.nSendFrameNo);
    }
    d.pendSend.nSend = EC_MIN(wRest, d.nMaxFragmentSize);
    ETHERCAT_MBOX_HEADER oMbx;
    memset(&oMbx, 0, sizeof(oMbx));
    EcMbxHdrSetLength(&oMbx, (EC_T_WORD)(d.pendSend.nSend + ETHERCAT_ETHERNET_HEADER_LEN));
    EcMbxHdrSetType(&oMbx, ETHERCAT_MBOX_TYPE_ETHERNET);
    const EC_T_DWORD dwRes = EcatMbxSendCmdReq(MbxSender(eMbxProt_EoE, d.bIsInitCmd), d.pendSend.pData + d.pendSend.nOffs,
                                               &oMbx, EC_NULL, EC_NULL, &oEoe, EC_NULL, EC_NULL, EC_NULL, EC_NULL);
    if (dwRes == EC_E_NOERROR) {
        d.bFragmentDue = EC_FALSE;
        m_pMaster->CountMbxTransfer(eMbxStatistics_EoE, EC_FALSE, d.pendSend.nSend);
        return;
    }
    /* while the mailbox is another write's the fragment waits for the next turn; one the queue refused waits for its
     * retry */
    d.bFragmentDue = EC_TRUE;
    if ((dwRes != EC_E_BUSY) && !ArmEoERetry()) {
        GiveUpEoESend("the acyclic queue does not take it");
    }
}

EC_T_DWORD CEcMbSlave::SendEoECmd(EC_T_BOOL bIsInitCmd, EC_T_BYTE* pbyData, EC_T_WORD wData)
{
    TECMBSLAVE_EOE_DESC* pDesc = m_pEoEDesc;
    if ((pDesc == EC_NULL) || (MbxOutLen() == 0) || (m_wCurrStateMachDevState == C_wDeviceStateBoot) ||
        (m_wReqStateMachDevState == C_wDeviceStateBoot) || (pDesc->pendSend.pData != EC_NULL)) {
        return EC_E_ERROR;
    }
    if (pDesc->nMaxFragmentSize == 0) {
        /* at least 32: a mailbox too small for that is refused with the configuration */
        pDesc->nMaxFragmentSize =
            (EC_T_WORD)(((MbxOutLen() - ETHERCAT_MBOX_HEADER_LEN - ETHERCAT_ETHERNET_HEADER_LEN) / C_wEoeBlock) * C_wEoeBlock);
    }
    if (bIsInitCmd) {
        /* an init command goes out in one fragment, behind its own header of type 2 */
        if ((wData < ETHERCAT_ETHERNET_HEADER_LEN) || ((pbyData[0] & 0x0F) != C_byEoeTypeSetIpReq) ||
            ((wData - ETHERCAT_ETHERNET_HEADER_LEN) > pDesc->nMaxFragmentSize)) {
            return EC_E_NOTREADY;
        }
        pbyData += ETHERCAT_ETHERNET_HEADER_LEN;
        wData    = (EC_T_WORD)(wData - ETHERCAT_ETHERNET_HEADER_LEN);
    }
    if (!bIsInitCmd) {
        NumberMbxRequest(eMbxProt_EoE);
    }
    pDesc->pendSend.nFragmentNo = 0;
    pDesc->nSendFrameNo++;
    pDesc->retry            = m_wRetryAccessCount;
    m_wEoeRetryAccessPeriod = (EC_T_WORD)EC_MAX(m_pMaster->m_pInitMasterParms->dwBusCycleTimeUsec / 1000, 1u);
    pDesc->bIsInitCmd       = bIsInitCmd;
    pDesc->pendSend.pData   = pbyData;
    pDesc->pendSend.nData   = wData;
    pDesc->pendSend.nOffs   = 0;
    SendEoEFragment();
    return EC_E_NOERROR;
}

EC_T_VOID CEcMbSlave::SendQueuedEoECmds()
{
    TECMBSLAVE_EOE_DESC& d = *m_pEoEDesc;
    if (((m_wSyncManagerEnabled & C_wSmMailboxesOn) != C_wSmMailboxesOn) || (m_ePresenceOnBus != ePRESENT)) {
        DropEoEFrames();
        return;
    }
    if (d.bFragmentDue) {
        if (d.bRetrySendMbx) {
            if (!d.oRetryTimeout.IsElapsed()) {
                return;
            }
            if (d.retry == 0) {
                GiveUpEoESend("its write retries are used up");
                return;
            }
            d.oRetryTimeout.Stop();
            d.bRetrySendMbx = EC_FALSE;
            d.retry--;
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
                      "CEcMbSlave::ProcessEoEReturningRequest() EoE: Fragment %d/%d sent but returned with WKC = 0 -> Retry\n",
                      (int)(d.nSendFrameNo & 0x0F), (int)d.pendSend.nFragmentNo);
        }
        SendEoEFragment();
        return;
    }
    if (d.pendSend.pData != EC_NULL) {
        return;
    }
    if (d.bSendInitCmdReq) {
        d.bSendInitCmdReq = EC_FALSE;
        EcMailboxCmdDesc* pCmd = (m_wMbxInitCmdsCurrent < m_wMbxInitCmdsCount) ? m_ppMbxInitCmds[m_wMbxInitCmdsCurrent]
                                                                               : EC_NULL;
        if ((pCmd != EC_NULL) && (EcMbxCmdGetProtocol(pCmd) == ETHERCAT_MBOX_TYPE_ETHERNET)) {
            SendEoECmd(EC_TRUE, const_cast<EC_T_BYTE*>(EcMbxCmdPayload(pCmd)), (EC_T_WORD)EC_MIN(EcMbxCmdGetDataLen(pCmd), 0xFFFFu));
        }
        return;
    }
    if (!m_bStateMachineStable) {
        return;
    }
    SWITCH_DATA_BUFFER* pFrame = d.pPort->GetQueuedSendFrame(EC_NULL);
    if (pFrame == EC_NULL) {
        return;
    }
    d.pendSend.pDataBuffer = pFrame;
    if (SendEoECmd(EC_FALSE, pFrame->abyFrame, pFrame->nData) != EC_E_NOERROR) {
        /* e.g. the slave is in BOOTSTRAP: the frame is dropped */
        DropEoESend();
    }
}

EC_T_VOID CEcMbSlave::ProcessEoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                                 ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(pMBox);
    if (m_pEoEDesc == EC_NULL) {
        return;
    }
    TECMBSLAVE_EOE_DESC& d = *m_pEoEDesc;
    if (wWkc == 1) {
        if (d.pendSend.pData == EC_NULL) {
            return;
        }
        d.pendSend.nOffs = (EC_T_WORD)(d.pendSend.nOffs + d.pendSend.nSend);
        if (d.pendSend.nOffs < d.pendSend.nData) {
            d.pendSend.nFragmentNo++;
            d.retry = m_wRetryAccessCount;
            /* not written from here: the mailbox is read only while no write is on its way, and a stream written
             * from each write's result would leave no cycle to read the answer another protocol waits for */
            d.bFragmentDue = EC_TRUE;
            return;
        }
        if (d.pendSend.pDataBuffer != EC_NULL) {
            d.pPort->SendFrameComplete(d.pendSend.pDataBuffer);
        }
        ClearEoESend();
        return;
    }
    if (bIsInitCmd) {
        if (GetMbxInitCmdsCurrent() == EC_NULL) {
            return;
        }
        /* the fragment is no longer in flight, so that the repeated command can start */
        ClearEoESend();
        d.bIsInitCmd = EC_FALSE;
        if ((m_wInitCmdsRetries > 0) && !m_bCancelStateMachine) {
            if (!m_oInitCmdRetryTimeout.IsStarted() || m_oInitCmdRetryTimeout.IsElapsed()) {
                StartInitCmdRetryTimer();
                m_wInitCmdsRetries--;
            }
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
                      "CEcMbSlave::ProcessEoEReturningRequest() retry send slave mailbox InitCmd[%d-%d] fragment: %s: %s\n",
                      (int)BusPosition(), (int)m_wMbxInitCmdsCurrent,
                      GetStateChangeName(m_wActTransition), MbxProtocolText(ETHERCAT_MBOX_TYPE_ETHERNET));
            return;
        }
        StopInitCmds(EC_TRANSITION_FAILED, m_wActTransition, EC_E_MBX_CMD_WKC_ERROR);
    } else if ((d.pendSend.pData != EC_NULL) && (d.retry != 0)) {
        if (d.retry < m_wRetryAccessCount) {
            /* the slave keeps not taking it: the retries slow down */
            m_wEoeRetryAccessPeriod = EC_MIN((EC_T_WORD)(m_wEoeRetryAccessPeriod * 2), C_wMaxRetryPeriodMs);
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
                      "CEcMbSlave::ProcessEoEReturningRequest() adjust EoE retry access period to %d ms\n",
                      (int)m_wEoeRetryAccessPeriod);
        }
        ArmEoERetry();
        return;
    } else {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::ProcessEoEReturningRequest() EoE: Fragment %d/%d sent but returned with WKC = 0 -> No "
                  "more retries!\n",
                  (int)(d.nSendFrameNo & 0x0F), (int)d.pendSend.nFragmentNo);
    }
    NotifyMbxSndWkcError(EC_NOTIFY_EOE_MBXSND_WKC_ERROR, pEcCmdHeader, wWkc);
    GiveUpEoESend(EC_NULL);
}

EC_T_BOOL CEcMbSlave::ArmEoERetry()
{
    TECMBSLAVE_EOE_DESC& d = *m_pEoEDesc;
    if ((d.pendSend.pData == EC_NULL) || (d.retry == 0)) {
        return EC_FALSE;
    }
    d.oRetryTimeout.Start(m_wEoeRetryAccessPeriod, &m_pMaster->m_dwMsecCounter);
    d.bRetrySendMbx = EC_TRUE;
    d.bFragmentDue  = EC_TRUE;
    return EC_TRUE;
}

/* ---- receive side --------------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::ReadNextEoEFragmentNow()
{
    /* a slave sending frames has the next fragment (or the next frame) in its mailbox already: it is read at
     * once, not when a poll or the mailbox-state bit finds it, which halves the cycles of a frame; an empty
     * mailbox reads nothing */
    if ((m_ePresenceOnBus == ePRESENT) && !(m_wMailboxActionState & EC_MBX_ACTION_READ)) {
        m_wMailboxActionRequest |= EC_MBX_ACTION_READ;
    }
}

EC_T_VOID CEcMbSlave::ProcessEoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox)
{
    if (m_pEoEDesc == EC_NULL) {
        /* no endpoint without the instance's EoE switch */
        DropMbxNoClient("EoE", pMBox);
        return;
    }
    const EC_T_WORD wMbxLen = EcMbxHdrGetLength(pMBox);
    if ((MbxInLen() == 0) || (wMbxLen < ETHERCAT_ETHERNET_HEADER_LEN) ||
        (wMbxLen > MbxInLen() - ETHERCAT_MBOX_HEADER_LEN)) {
        return;
    }
    TECMBSLAVE_EOE_DESC& d     = *m_pEoEDesc;
    const EC_T_BYTE*     pbyEoe = pMBox->aby + ETHERCAT_MBOX_HEADER_LEN;
    const EC_T_BYTE*     pbyP   = pbyEoe + ETHERCAT_ETHERNET_HEADER_LEN;
    EC_T_WORD            wP     = (EC_T_WORD)(wMbxLen - ETHERCAT_ETHERNET_HEADER_LEN);
    if ((pbyEoe[1] & C_byEoeTimeAppended) && (wP > 3)) {
        wP                   = (EC_T_WORD)(wP - 4);
        d.pendRecv.dwTimeStamp = EcGetDword(pbyP + wP);
    }
    m_pMaster->CountMbxTransfer(eMbxStatistics_EoE, EC_TRUE, wP);

    const EC_T_BYTE byType = (EC_T_BYTE)(pbyEoe[0] & 0x0F);
    if (byType == C_byEoeTypeSetIpRes) {
        if (bIsInitCmd && !((m_wMbxInitCmdsCurrent == C_wNoInitCmd) && (m_wCoeInitCmdsCurrent == C_wNoInitCmd))) {
            StartInitCmds(m_wActTransition, EC_FALSE);
        }
        return;
    }
    if (byType != C_byEoeTypeFragment) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "CEcMbSlave::ProcessEoEResponse: frame type %d not supported!\n",
                  (int)byType);
        return;
    }
    ReadNextEoEFragmentNow();
    const EC_T_WORD wHdr   = EcGetWord(&pbyEoe[2]);
    const EC_T_WORD wFrag  = (EC_T_WORD)(wHdr & 0x3F);
    const EC_T_WORD wBlock = (EC_T_WORD)((wHdr >> 6) & 0x3F);
    const EC_T_BOOL bLast  = (pbyEoe[1] & C_byEoeLastFragment) ? EC_TRUE : EC_FALSE;
    if (d.pendRecv.pDataBuffer != EC_NULL) {
        SWITCH_DATA_BUFFER* pBuf = d.pendRecv.pDataBuffer;
        if ((d.pendRecv.nData == wBlock * C_wEoeBlock) && (wFrag == d.pendRecv.nLastFragNo + 1) &&
            (wP <= d.pendRecv.nFrameSize - d.pendRecv.nData)) {
            memcpy(&pBuf->abyFrame[d.pendRecv.nData], pbyP, wP);
            d.pendRecv.nData       = (EC_T_WORD)(d.pendRecv.nData + wP);
            d.pendRecv.nLastFragNo = wFrag;
            if (bLast) {
                pBuf->nData = d.pendRecv.nData;
                d.pPort->SwitchFrame(pBuf, 0, d.pendRecv.dwTimeStamp, 0);
                memset(&d.pendRecv, 0, sizeof(d.pendRecv));
            }
            return;
        }
        /* out of sequence, at the wrong offset or longer than announced: the partial frame goes back to the pool */
        d.pPort->FreeSendBuffer(pBuf);
        memset(&d.pendRecv, 0, sizeof(d.pendRecv));
    }
    /* a frame starts with fragment 0, which announces its length; the frame fits that and the buffer */
    const EC_T_WORD wFrameSize = (EC_T_WORD)EC_MIN(wBlock * C_wEoeBlock, C_wEoeFrameBufLen);
    if ((wFrag != 0) || (wP > wFrameSize)) {
        return;
    }
    SWITCH_DATA_BUFFER* pBuf = EC_NULL;
    if (d.pPort->AllocSendBuffer(C_wEoeFrameBufLen, &pBuf) != EC_E_NOERROR) {
        return;
    }
    memcpy(pBuf->abyFrame, pbyP, wP);
    if (bLast) {
        pBuf->nData = wP;
        d.pPort->SwitchFrame(pBuf, 0, d.pendRecv.dwTimeStamp, 0);
        memset(&d.pendRecv, 0, sizeof(d.pendRecv));
        return;
    }
    d.pendRecv.pDataBuffer = pBuf;
    d.pendRecv.nData       = wP;
    d.pendRecv.nFrameSize  = wFrameSize;
    d.pendRecv.nLastFragNo = 0;
}
