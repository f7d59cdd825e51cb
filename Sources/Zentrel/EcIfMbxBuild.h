/*
 * What every mailbox request builder does to a transfer: its command
 * prepared for a protocol client, and the private transfer of a blocking
 * request around the caller's buffer.
 */
#ifndef EC_IF_MBX_BUILD_H
#define EC_IF_MBX_BUILD_H

#include <string.h>

#include "EcMailboxCmd.h"

/* the transfer's type set and its command zeroed and addressed to a protocol client */
inline EcMailboxCmd* PrepareCommand(EC_T_MBXTFERP* pTferP, EC_T_MBXTFER_TYPE eType, EC_T_DWORD dwCmdId,
                                    EC_T_WORD wMbxCmdType, EC_T_WORD wMbxType, EC_T_WORD wMbxSubType)
{
    pTferP->MbxTfer.eMbxTferType = eType;
    EcMailboxCmd* pCmd           = &pTferP->oEcMbxCmd;
    memset((EC_T_VOID*)pCmd, 0, sizeof(*pCmd));
    pCmd->cmdId       = dwCmdId;
    pCmd->wMbxCmdType = wMbxCmdType;
    pCmd->wMbxType    = wMbxType;
    pCmd->wMbxSubType = wMbxSubType;
    return pCmd;
}

/* a length that names bytes behind no buffer: the job task would copy to or from NULL */
inline EC_T_BOOL IsBufferMissing(const EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen)
{
    return ((pbyData == EC_NULL) && (dwDataLen != 0)) ? EC_TRUE : EC_FALSE;
}

/* a transfer on the caller's stack around the caller's buffer */
inline EC_T_VOID InitPrivateTransfer(EC_T_MBXTFERP* pTferP, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen)
{
    memset((EC_T_VOID*)pTferP, 0, sizeof(*pTferP));
    EC_T_BYTE* pbyBuf                          = (dwDataLen != 0) ? pbyData : EC_NULL;
    pTferP->MbxTfer.MbxTferDesc.dwMaxDataLen      = dwDataLen;
    pTferP->MbxTfer.MbxTferDesc.pbyMbxTferDescData = pbyBuf;
    pTferP->MbxTfer.dwDataLen                     = dwDataLen;
    pTferP->MbxTfer.pbyMbxTferData                = pbyBuf;
}

#endif /* EC_IF_MBX_BUILD_H */
