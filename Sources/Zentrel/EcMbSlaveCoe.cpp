/*
 * CEcMbSlave: the CoE client (SDO transfers, SDO information, emergencies,
 * answers to CoE init commands).
 *
 * Not built yet: it comes with the CoE client. Until then a queued CoE
 * request is answered with 0x98110001 ("not supported"), a received CoE
 * mailbox is dropped, counted and logged, and nothing is ever in progress,
 * so a returned write or a stop has nothing to end.
 */
#include "EcMbSlave.h"

#include "EcError.h"

EC_T_VOID CEcMbSlave::SendQueuedCoECmds()
{
    AnswerQueuedCmds(m_pCoEDesc->pPendMailboxCmdFifo, EC_E_NOTSUPPORTED);
}

EC_T_VOID CEcMbSlave::ProcessCoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox)
{
    const ETHERCAT_CANOPEN_HEADER* pCoe = (const ETHERCAT_CANOPEN_HEADER*)(pMBox + 1);
    const EC_T_BYTE byService = (EcMbxHdrGetLength(pMBox) >= ETHERCAT_CANOPEN_HEADER_LEN) ? EcCoeHdrGetService(pCoe) : 0;
    if (bIsInitCmd && ((byService == ETHERCAT_CANOPEN_TYPE_SDOREQ) || (byService == ETHERCAT_CANOPEN_TYPE_SDORES))) {
        ProcessCoEInitCmdResponse(pMBox);
        return;
    }
    DropMbxNoClient("CoE", pMBox);
}

EC_T_VOID CEcMbSlave::ProcessCoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                                 ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(bIsInitCmd);
    EC_UNREFPARM(wWkc);
    EC_UNREFPARM(pEcCmdHeader);
    EC_UNREFPARM(pMBox);
}

EC_T_VOID CEcMbSlave::StopCurrCoEMbxRequest(EC_T_BOOL bIsInitCmd, EC_T_DWORD result, EC_T_DWORD abortCode,
                                            EC_T_DWORD nData, EC_T_BYTE* pData)
{
    EC_UNREFPARM(bIsInitCmd);
    EC_UNREFPARM(result);
    EC_UNREFPARM(abortCode);
    EC_UNREFPARM(nData);
    EC_UNREFPARM(pData);
}
