/*
 * What the master knows about its slaves, put into the application's log:
 * the bus slaves with identity, ports and process data, the configured
 * slaves with their mailboxes, the search for the n-th slave of an identity,
 * and the report of a failed mailbox transfer. Lines are level 4, error lines
 * level 2, written through the run record's log parameters.
 */
#ifndef DIAGNOSTIC_PRINT_H
#define DIAGNOSTIC_PRINT_H

#include "DemoThreadParam.h"
#include "EcApi.h"

/* every bus slave with its configured process data; always EC_TRUE */
EC_T_BOOL PrintSlaveInfos(T_DEMO_THREAD_PARAM* pDemoThreadParam);
EC_T_VOID PrintCfgSlavesInfo(T_DEMO_THREAD_PARAM* pDemoThreadParam);
EC_T_VOID PrintBusSlavesInfo(T_DEMO_THREAD_PARAM* pDemoThreadParam);

/* EC_TRUE and the station address of the dwSlaveInstance-th match (from 0) of
 * the identity; pwPhysAddr is untouched when there is none */
EC_T_BOOL FindSlaveGetFixedAddr(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_DWORD dwSlaveInstance,
                                EC_T_DWORD dwVendorId, EC_T_DWORD dwProductCode, EC_T_WORD* pwPhysAddr);
EC_T_BOOL FindCfgSlaveGetFixedAddr(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_DWORD dwSlaveInstance,
                                   EC_T_DWORD dwVendorId, EC_T_DWORD dwProductCode, EC_T_WORD* pwPhysAddr);

/* szLogBuffer holds up to 4096 characters; a text in it is logged and the buffer emptied */
EC_T_VOID FlushLogBuffer(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_CHAR* szLogBuffer);
EC_T_VOID LinkDbgMsg(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1,
                     EC_T_CHAR* szMsg);
/* waits up to 20 s for a pending transfer, then reports a time-out or dwErrorCode */
EC_T_VOID HandleMbxTferReqError(T_DEMO_THREAD_PARAM* pDemoThreadParam, const EC_T_CHAR* szErrMsg,
                                EC_T_DWORD dwErrorCode, EC_T_MBXTFER* pMbxTfer);

#endif /* DIAGNOSTIC_PRINT_H */
