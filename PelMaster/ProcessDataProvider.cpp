/*
 * Connects the master to the application's double buffers. SetUpProcessData reads the image sizes,
 * allocates the buffers, registers the four callbacks and queues a zeroed output set. From then on
 * the callbacks reach the ProcessDataBuffer through memHandlParam: a request stores there the
 * buffer it hands out, and the matching release, which is given no pointer, returns that stored
 * buffer. A request must therefore be released before the next one in the same direction.
 */
#include "ProcessDataProvider.h"

#include <string.h>

#include <ti/drv/uart/UART_stdio.h>

#include "EcApi.h"
#include "EcError.h"
#include "EcIoctlCodes.h"
#include "EcLog.h"
#include "QuorLogging.h"

EC_T_BYTE           inputProcessData[PD_APP_ARRAY_SIZE];
EC_T_BYTE           outputProcessData[PD_APP_ARRAY_SIZE];
ST_PRO_RX_TASK_PRAM processRxTaskParam;
ST_PRO_TX_TASK_PRAM processTxTaskParam;

// Has static storage because the callbacks use it through pvContext after registMemoryProvider has
// returned. There is one record, so registering again points the callbacks at the new buffer
// object.
static MEMORY_HANDL_PARAM memHandlParam;

EC_T_VOID getProcessDataSize(PelDataInfo* pInfo)
{
    EC_T_MEMREQ_DESC oSizes;
    memset(&oSizes, 0, sizeof(oSizes));
    if (ecatIoCtl(EC_IOCTL_GET_PDMEMORYSIZE, EC_NULL, 0, (EC_T_BYTE*)&oSizes, sizeof(oSizes), EC_NULL) !=
        EC_E_NOERROR) {
        UART_printf("\x83\x54\x83\x43\x83\x59\x8e\xe6\x93\xbe\x83\x47\x83\x89\x81\x5b\x81\x40"); /* "size read error" */
        return;
    }
    /* a diagnostic: at the application's log level, as the others */
    EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_INFO, "no error Out Size = %d, IN = %d\n", (int)oSizes.dwPDOutSize,
              (int)oSizes.dwPDInSize);
    pInfo->outDataSize = oSizes.dwPDOutSize;
    pInfo->inDataSize  = oSizes.dwPDInSize;
}

EC_T_DWORD registMemoryProvider(ProcessDataBuffer* pBuffer)
{
    // With NULL here, a release without a request before it is reported as a foreign buffer and
    // changes no state.
    memHandlParam.inDataAddr  = EC_NULL;
    memHandlParam.outDataAddr = EC_NULL;
    memHandlParam.processData = pBuffer;
    EC_T_MEMPROV_DESC oProv;
    memset(&oProv, 0, sizeof(oProv));
    oProv.pvContext = &memHandlParam;
    /* the master writes and reads whole images in the buffers handed out: it
     * must know how large they really are */
    oProv.dwPDOutDataLength      = pBuffer->txBufferByteSize;
    oProv.dwPDInDataLength       = pBuffer->rxBufferByteSize;
    oProv.pfPDOutDataReadRequest = pfPDOutReadRequest;
    oProv.pfPDOutDataReadRelease = pfPDOutReadRelease;
    oProv.pfPDInDataWriteRequest = pfPDInWriteRequest;
    oProv.pfPDInDataWriteRelease = pfPDInWriteRelease;
    return ecatIoCtl(EC_IOCTL_REGISTER_PDMEMORYPROVIDER, (EC_T_BYTE*)&oProv, sizeof(oProv), EC_NULL, 0, EC_NULL);
}

EC_T_VOID setInitTxData(ProcessDataBuffer* pBuffer)
{
    // Without this set the master's first getTxDataBuffer would find both Tx buffers FREE, print
    // error 2 and return NULL.
    EC_T_BYTE* pbyTx = pBuffer->getOutDataWriteBuffer();
    if (pbyTx != EC_NULL) {
        memset(pbyTx, 0, pBuffer->txBufferByteSize);
        pBuffer->indMoveEnd(pbyTx);
    }
}

static EC_T_DWORD BufferSize(EC_T_DWORD dwImageSize)
{
    return (dwImageSize < PD_MIN_BUFFER_SIZE) ? PD_MIN_BUFFER_SIZE : dwImageSize;
}

EC_T_VOID initProcessDataBuffer(const PelDataInfo* pInfo, ProcessDataBuffer* pBuffer)
{
    pBuffer->init(BufferSize(pInfo->inDataSize), BufferSize(pInfo->outDataSize));
}

EC_T_VOID SetUpProcessData(PelDataInfo* pInfo, ProcessDataBuffer* pBuffer)
{
    // The order matters: init needs the sizes read here, the provider is registered with the sizes
    // init stored, and the zeroed outputs must follow init, which sets every state to free.
    getProcessDataSize(pInfo);
    initProcessDataBuffer(pInfo, pBuffer);
    registMemoryProvider(pBuffer);
    setInitTxData(pBuffer);
}

EC_T_VOID pfPDInWriteRequest(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId, EC_T_PBYTE* ppbyPDData)
{
    EC_UNREFPARM(dwTaskId);
    MEMORY_HANDL_PARAM* pParam = (MEMORY_HANDL_PARAM*)pvContext;
    // A second request before the release gets NULL and stores it here, so the release would then
    // be refused as well.
    pParam->inDataAddr = pParam->processData->getRxFreeBuffer();
    *ppbyPDData        = pParam->inDataAddr;
}

EC_T_VOID pfPDInWriteRelease(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId)
{
    EC_UNREFPARM(dwTaskId);
    MEMORY_HANDL_PARAM* pParam = (MEMORY_HANDL_PARAM*)pvContext;
    pParam->processData->indRxEnd(pParam->inDataAddr);
}

EC_T_VOID pfPDOutReadRequest(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId, EC_T_PBYTE* ppbyPDData)
{
    /* whole-image and per-entry requests alike: the master has no output
     * buffer of its own registered, so a slot left empty would send nothing */
    EC_UNREFPARM(dwTaskId);
    MEMORY_HANDL_PARAM* pParam = (MEMORY_HANDL_PARAM*)pvContext;
    pParam->outDataAddr = pParam->processData->getTxDataBuffer();
    *ppbyPDData         = pParam->outDataAddr;
    pParam->processData->checkTxAddr(pParam->outDataAddr);
}

EC_T_VOID pfPDOutReadRelease(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId)
{
    EC_UNREFPARM(dwTaskId);
    MEMORY_HANDL_PARAM* pParam = (MEMORY_HANDL_PARAM*)pvContext;
    // The buffer becomes SENT, not FREE, so the next request can hand out the same outputs again.
    pParam->processData->indTxEnd(pParam->outDataAddr);
}
