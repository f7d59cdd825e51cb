/*
 * CEcMbSlave: the EoE, VoE, raw and slave-to-slave clients,
 * as far as the transport and the master call them.
 *
 * Not built yet: they come with their clients. Until then a queued request
 * of these protocols is answered with 0x98110001 ("not supported"), a
 * received mailbox of theirs is dropped, counted and logged (never handed to
 * another protocol), nothing is ever in progress (a returned write or a stop
 * has nothing to end), and slave-to-slave commands stay where they are (none are forwarded yet).
 */
#include "EcMbSlave.h"

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

EC_T_VOID CEcMbSlave::DropMbxNoClient(const EC_T_CHAR* szProtocol, const ETHERCAT_MBOX_HEADER* pMBox)
{
    m_dwMbxRecvNoClient++;
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_WARNING,
              "CEcMbSlave::ProcessCmdResult() '%s' (%d): %s mailbox of %d bytes dropped, no client for it\n", GetName(),
              (int)m_wFixedAddr, szProtocol, (int)EcMbxHdrGetLength(pMBox));
}

/* ---- EoE (no endpoint is created before the EoE switch, so the transport never calls these) ---- */

EC_T_VOID CEcMbSlave::SendQueuedEoECmds() {}

EC_T_VOID CEcMbSlave::ProcessEoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(bIsInitCmd);
    DropMbxNoClient("EoE", pMBox);
}

EC_T_VOID CEcMbSlave::ProcessEoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                                 ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(bIsInitCmd);
    EC_UNREFPARM(wWkc);
    EC_UNREFPARM(pEcCmdHeader);
    EC_UNREFPARM(pMBox);
}

/* ---- VoE ---- */

EC_T_VOID CEcMbSlave::SendQueuedVoECmds()
{
    AnswerQueuedCmds(m_pVoEDesc->pPendMailboxCmdFifo, EC_E_NOTSUPPORTED);
}

EC_T_VOID CEcMbSlave::ProcessVoEResponse(ETHERCAT_MBOX_HEADER* pMBox)
{
    DropMbxNoClient("VoE", pMBox);
}

EC_T_VOID CEcMbSlave::ProcessVoEReturningRequest(EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                                 ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(wWkc);
    EC_UNREFPARM(pEcCmdHeader);
    EC_UNREFPARM(pMBox);
}

EC_T_VOID CEcMbSlave::StopCurrVoEMbxRequest(EC_T_DWORD result, EC_T_DWORD nData, EC_T_BYTE* pData)
{
    EC_UNREFPARM(result);
    EC_UNREFPARM(nData);
    EC_UNREFPARM(pData);
}

/* ---- raw mailbox ---- */

EC_T_VOID CEcMbSlave::SendQueuedRawMbxCmds()
{
    AnswerQueuedCmds(m_pRawMbxDesc->mbxDesc.pCmdFifo, EC_E_NOTSUPPORTED);
}

EC_T_VOID CEcMbSlave::ProcessRawMbxResponse(ETHERCAT_MBOX_HEADER* pMBox)
{
    DropMbxNoClient("raw", pMBox);
}

EC_T_VOID CEcMbSlave::ProcessRawMbxReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc,
                                                    ETYPE_EC_CMD_HEADER* pEcCmdHeader, ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(bIsInitCmd);
    EC_UNREFPARM(wWkc);
    EC_UNREFPARM(pEcCmdHeader);
    EC_UNREFPARM(pMBox);
}

EC_T_VOID CEcMbSlave::StopCurrRawMbxRequest(EC_T_BOOL bIsInitCmd, EC_T_DWORD dwResult, EC_T_DWORD dwData,
                                            EC_T_VOID* pvData)
{
    EC_UNREFPARM(bIsInitCmd);
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(dwData);
    EC_UNREFPARM(pvData);
}

/* ---- slave-to-slave mailbox ---- */

EC_T_VOID CEcMbSlave::SendQueuedS2SMbxCmds() {}

EC_T_VOID CEcMbSlave::ProcessS2SMbx(ETHERCAT_MBOX_HEADER* pMBox)
{
    DropMbxNoClient("slave-to-slave", pMBox);
}

EC_T_VOID CEcMbSlave::ProcessS2SMbxReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc)
{
    EC_UNREFPARM(bIsInitCmd);
    EC_UNREFPARM(wWkc);
}

EC_T_VOID CEcMbSlave::StopCurrS2SMbxRequest(EC_T_DWORD dwResult)
{
    EC_UNREFPARM(dwResult);
}
