/*
 * CEcMbSlave: the SoE and AoE clients, as far as the transport and the
 * master call them.
 *
 * Not built yet: they come with their clients. Until then a queued request
 * of these protocols is answered with 0x98110001 ("not supported"), a
 * received mailbox of theirs is dropped, counted and logged (never handed to
 * another protocol), nothing is ever in progress (a returned write or a stop
 * has nothing to end), and the AoE net id is refused with 0x98110001.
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

/* ---- SoE ---- */

EC_T_VOID CEcMbSlave::SendQueuedSoECmds()
{
    AnswerQueuedCmds(m_pSoEDesc->pPendMailboxCmdFifo, EC_E_NOTSUPPORTED);
}

EC_T_VOID CEcMbSlave::ProcessSoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(bIsInitCmd);
    DropMbxNoClient("SoE", pMBox);
}

EC_T_VOID CEcMbSlave::ProcessSoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                                 ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(bIsInitCmd);
    EC_UNREFPARM(wWkc);
    EC_UNREFPARM(pEcCmdHeader);
    EC_UNREFPARM(pMBox);
}

EC_T_VOID CEcMbSlave::StopCurrSoEMbxRequest(EC_T_DWORD result, EC_T_DWORD nData, EC_T_BYTE* pData)
{
    EC_UNREFPARM(result);
    EC_UNREFPARM(nData);
    EC_UNREFPARM(pData);
}

/* ---- AoE ---- */

EC_T_VOID CEcMbSlave::SendQueuedAoECmds()
{
    AnswerQueuedCmds(m_pAoEDesc->pPendMailboxCmdFifo, EC_E_NOTSUPPORTED);
}

EC_T_VOID CEcMbSlave::ProcessAoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(bIsInitCmd);
    DropMbxNoClient("AoE", pMBox);
}

EC_T_VOID CEcMbSlave::ProcessAoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                                 ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(bIsInitCmd);
    EC_UNREFPARM(wWkc);
    EC_UNREFPARM(pEcCmdHeader);
    EC_UNREFPARM(pMBox);
}

EC_T_DWORD CEcMbSlave::GetNetId(EC_T_AOE_NETID* poAoeNetId)
{
    EC_UNREFPARM(poAoeNetId);
    return EC_E_NOTSUPPORTED;
}
