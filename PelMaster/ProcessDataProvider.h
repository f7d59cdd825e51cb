/*
 * The application's process-data memory provider: the master asks it, on the
 * job task, for the buffer to write received inputs into and the buffer to
 * take outputs from, and the provider hands out the buffers of a
 * ProcessDataBuffer. Also the application arrays the process-data tasks fill
 * and read, and their task parameter records.
 */
#ifndef PROCESS_DATA_PROVIDER_H
#define PROCESS_DATA_PROVIDER_H

#include "EcType.h"
#include "InProcessRxTaskClass.h"
#include "OutProcessTxTaskClass.h"
#include "PelDataInfo.h"
#include "ProcessDataBuffer.h"

/* the smallest buffer: the application arrays exchange this much */
#define PD_MIN_BUFFER_SIZE PD_APP_EXCHANGE_SIZE

typedef struct _MEMORY_HANDL_PARAM
{
    EC_T_BYTE*         inDataAddr;  /* the Rx buffer last handed to the master */
    EC_T_BYTE*         outDataAddr; /* the Tx buffer last handed to the master */
    ProcessDataBuffer* processData;
} MEMORY_HANDL_PARAM;

extern EC_T_BYTE           inputProcessData[PD_APP_ARRAY_SIZE];
extern EC_T_BYTE           outputProcessData[PD_APP_ARRAY_SIZE];
extern ST_PRO_RX_TASK_PRAM processRxTaskParam;
extern ST_PRO_TX_TASK_PRAM processTxTaskParam;

/* io-control 40: the image sizes into pInfo (left unchanged on failure) */
EC_T_VOID  getProcessDataSize(PelDataInfo* pInfo);
/* the buffers for the image sizes in pInfo, each at least PD_MIN_BUFFER_SIZE */
EC_T_VOID  initProcessDataBuffer(const PelDataInfo* pInfo, ProcessDataBuffer* pBuffer);
/* io-control 41 with the provider over pBuffer's buffers, registered with the
 * sizes they were allocated with; the io-control's status */
EC_T_DWORD registMemoryProvider(ProcessDataBuffer* pBuffer);
/* a zeroed output set, written, ready for the first cycle */
EC_T_VOID  setInitTxData(ProcessDataBuffer* pBuffer);
/* the whole step of the bring-up: sizes, buffers (at least PD_MIN_BUFFER_SIZE
 * each), provider, first outputs */
EC_T_VOID  SetUpProcessData(PelDataInfo* pInfo, ProcessDataBuffer* pBuffer);

/* the provider's callbacks (the context is the MEMORY_HANDL_PARAM) */
EC_T_VOID pfPDInWriteRequest(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId, EC_T_PBYTE* ppbyPDData);
EC_T_VOID pfPDInWriteRelease(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId);
EC_T_VOID pfPDOutReadRequest(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId, EC_T_PBYTE* ppbyPDData);
EC_T_VOID pfPDOutReadRelease(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId);

#endif /* PROCESS_DATA_PROVIDER_H */
