/*
 * Bringing an instance up (InitMasterEx: parameter copy, OS layer,
 * configuration data, device factory, link device and master, locks, order
 * pool, report transfers) and tearing it down (DeinitMasterEx), for the
 * instance's life and around a reconfiguration; the master information.
 */
#include "EcIf.h"
#include "EcIfInitParms.h"

#include "EcAtomicWord.h"
#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"
#include "EcPerfMeas.h"
#include "EcRedDevice.h"
#include "EcSdoServ.h"
#include "EcText.h"
#include "LinkOsLayer.h"

#include <cstddef>
#include <cstring>

namespace {

// Builds an instance step by step and takes it down again. InitMasterEx reads the caller's record
// into a full-size local one, checks it, and then creates configuration data, link device and
// master, locks, order pool and report transfers; each step runs only if the one before succeeded,
// and a failure ends in CleanUpFailedInit. The steps hand their results on through the descriptor
// m_oVelEcatDesc and book memory in m_oMemLog. DeinitMasterEx withdraws things from the master
// before deleting them; for a reconfiguration it leaves the parameter copy, configuration data and
// OS layer for the next InitMasterEx.
const EC_T_CHAR* const C_szVersion = "3.0.1.12";

// The limit itself is allowed: CheckRecordLimits accepts 4095 and refuses 4096.
const EC_T_DWORD C_dwMaxBusSlaves        = 4095;
// Milliseconds that a teardown waits for the state machine to settle; when they run out,
// DeinitMasterEx logs an error and goes on.
const EC_T_DWORD C_dwStableMcSmTimeout   = 30000;
const EC_T_DWORD C_dwRequestWaitTimeout  = 2000;
// Each successful opening of a redundancy device costs this extra second, on a reconfiguration as
// well as on the first start.
const EC_T_DWORD C_dwRedDeviceSettleMsec = 1000;

/* data lengths of the report transfers; a SoE notification's buffer holds its header, IDN and the five data
 * bytes that are unpacked from it */
const EC_T_DWORD C_dwCoeEmergencyLen    = 8;
const EC_T_DWORD C_dwSoeEmergencyLen    = 64;
// The five data bytes leave 4 of the 9 for header and IDN.
const EC_T_DWORD C_dwSoeNotificationLen = 9;

/* a total and last value of a statistic that the job task counts while an API caller reads it: word by word */
EC_T_VOID LoadStatistic(EC_T_STATISTIC* pDst, const EC_T_STATISTIC& oSrc)
{
    // Each word is read whole, but the two loads are independent: the total may already include an
    // event that the last value does not show yet, or the other way round. The result is no common
    // snapshot.
    pDst->dwTotal = EcWordLoadRelaxed(&oSrc.dwTotal);
    pDst->dwLast  = EcWordLoadRelaxed(&oSrc.dwLast);
}

EC_T_VOID LoadTransfer(EC_T_STATISTIC_TRANSFER* pDst, const EC_T_STATISTIC_TRANSFER& oSrc)
{
    LoadStatistic(&pDst->Cnt, oSrc.Cnt);
    LoadStatistic(&pDst->Bytes, oSrc.Bytes);
}

/* the descriptor zeroed but for its leading words that other tasks read at any time: those are FALSE whenever
 * it is cleared (an initialised instance is never cleared), and a plain write would race with their reads */
EC_T_VOID ClearDescriptor(EC_T_VELECATDESC* pDesc)
{
    // Ties ClearDescriptor to the field order. A field placed in front of dwInstanceID would
    // silently be left out of the clearing, so only words that must survive it belong there.
    static_assert((offsetof(EC_T_VELECATDESC, bInitialized) == 0) &&
                      (offsetof(EC_T_VELECATDESC, bInterruptEnabled) < offsetof(EC_T_VELECATDESC, dwInstanceID)),
                  "the words read without a lock lead the descriptor");
    const size_t nKept = offsetof(EC_T_VELECATDESC, dwInstanceID);
    // Clears from dwInstanceID to the end: with dwInstanceID at offset 8 of a 100-byte descriptor,
    // 92 bytes are zeroed. Pointers in that range are overwritten, not freed, so what they own has
    // to be released before.
    memset((EC_T_BYTE*)pDesc + nKept, 0, sizeof(*pDesc) - nKept);
}

/* the booked size of a stored link parameter block */
size_t LinkBlockBytes(const EC_T_LINK_PARMS* pLink)
{
    // Allocation and release both take the size from here, so the booked sizes match as long as
    // dwSize in the stored block is not changed. A block is never smaller than the common
    // structure: if that had 64 bytes, a dwSize of 40 would book 64 and a dwSize of 200 would book
    // 200.
    return EC_MAX((size_t)pLink->dwSize, sizeof(EC_T_LINK_PARMS));
}

// Copies dwSize bytes, not just the common structure, so that driver-specific fields behind it
// come along. pLink must not be NULL; StoreMasterParms checks that before each call. A NULL result
// means there was no memory.
EC_T_LINK_PARMS* StoreLinkParms(EC_T_MEMORY_LOGGER* pMLog, const EC_T_LINK_PARMS* pLink)
{
    EC_T_LINK_PARMS* pCopy = (EC_T_LINK_PARMS*)EcCfgAlloc(pMLog, LinkBlockBytes(pLink));
    if (pCopy != EC_NULL) {
        memcpy(pCopy, pLink, pLink->dwSize);
    }
    return pCopy;
}

// Releases the nested blocks before the record that points to them and sets the caller's pointer
// to NULL, so a second call does nothing. It also handles a copy that StoreMasterParms left half
// filled, because the link pointers there are NULL until their blocks exist.
EC_T_VOID FreeParmsCopy(EC_T_MEMORY_LOGGER* pMLog, EC_T_INIT_MASTER_PARMS** ppCopy)
{
    EC_T_INIT_MASTER_PARMS* pCopy = *ppCopy;
    if (pCopy == EC_NULL) {
        return;
    }
    if (pCopy->pLinkParms != EC_NULL) {
        EcCfgFree(pMLog, pCopy->pLinkParms, LinkBlockBytes(pCopy->pLinkParms));
    }
    if (pCopy->pLinkParmsRed != EC_NULL) {
        EcCfgFree(pMLog, pCopy->pLinkParmsRed, LinkBlockBytes(pCopy->pLinkParmsRed));
    }
    EcCfgFree(pMLog, pCopy->pOsParms, sizeof(EC_T_OS_PARMS));
    EcCfgFree(pMLog, pCopy, sizeof(EC_T_INIT_MASTER_PARMS));
    *ppCopy = EC_NULL;
}

EC_T_BOOL HasLinkSignature(const EC_T_LINK_PARMS* pLink)
{
    // Only the bits under the mask are compared; signatures that differ in the remaining bits are
    // accepted alike.
    return ((pLink->dwSignature & EC_LINK_PARMS_PATTERN_MASK) == EC_LINK_PARMS_PATTERN) ? EC_TRUE : EC_FALSE;
}

EC_T_VOID DeleteLock(EC_T_VOID** ppvLock)
{
    if (*ppvLock != EC_NULL) {
        OsDeleteLock(*ppvLock);
        *ppvLock = EC_NULL;
    }
}

/* waits up to C_dwRequestWaitTimeout ms for a request the master timer job still serves, then deletes its lock */
EC_T_VOID RetireRequest(volatile EC_T_BOOL* pbRequestStarted, EC_T_VOID** ppvLock)
{
    // The flag is volatile because another task clears it while this loop sleeps. Without a lock
    // or a started request the loop ends at once. DeinitMasterEx calls this for three requests in
    // turn, so the waits can add up to about 6 seconds.
    for (EC_T_DWORD dwWait = 0; (*ppvLock != EC_NULL) && *pbRequestStarted && (dwWait < C_dwRequestWaitTimeout); dwWait++) {
        NoOsSleep(1);
    }
    DeleteLock(ppvLock);
}

} // namespace

CQuorInterface::CQuorInterface()
    : m_oLock(), m_oVelEcatDesc(), m_oMemLog(), m_pMbxCoeEmergencyTferPriv(EC_NULL), m_pMbxSoeEmergencyTferPriv(EC_NULL),
      m_pMbxSoeNotificationTferPriv(EC_NULL), m_pFactory(EC_NULL), m_oKeptAcycFrames(), m_poEcConfigData(EC_NULL),
      m_poEcConfigDataExtended(EC_NULL), m_oCfgParm(), m_dwInternalIOControlCode(0), m_dwLookupsPending(0)
{
}

CQuorInterface::~CQuorInterface()
{
    // With bResetStates TRUE, an instance that was already taken down skips cancelling orders,
    // waiting for the state machine and notifying clients; only the release of what is left runs.
    DeinitMasterEx(EC_FALSE, EC_TRUE);
}

EC_T_DWORD CQuorInterface::InitMaster(EC_T_DWORD dwInstanceID, EC_T_BOOL bFirstInitialization,
                                      EC_T_INIT_MASTER_PARMS* pParms, EC_T_INTFEATUREFIELD_DESC* pFeatures,
                                      EC_T_LINK_DEV_RESTORE_PARAM* pRestoreParam,
                                      EC_T_LINK_DEV_RESTORE_PARAM* pRedRestoreParam, EC_T_CNF_TYPE eCnfType,
                                      EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen)
{
    EC_T_DWORD dwRes = InitMasterEx(dwInstanceID, bFirstInitialization, pParms, pFeatures, pRestoreParam,
                                    pRedRestoreParam, eCnfType, pbyCnfData, dwCnfDataLen);
    if (dwRes == EC_E_NOERROR) {
        // The jobs start only on a completely built instance. After a failure, or when the
        // instance was already running, their state is not touched here.
        EnableJobs();
    }
    return dwRes;
}

/* ---- the steps of InitMasterEx that can fail ------------------------------------------------------------- */

namespace {

/* checks of the record (read within its dwSize) before anything is built; 0 or the failing status */
EC_T_DWORD CheckRecordLimits(const EC_T_LOG_PARMS* pLog, const EC_T_INIT_MASTER_PARMS* pParms)
{
    // Missing main link parameters pass this check; the next one refuses them only in combination
    // with redundancy parameters.
    if ((pParms->pLinkParms != EC_NULL) && !HasLinkSignature(pParms->pLinkParms)) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "ecatInitMaster() Invalid link layer parameter (wrong signature)!\n");
        return EC_E_INVALIDPARM;
    }
    if ((pParms->pLinkParms == EC_NULL) && (pParms->pLinkParmsRed != EC_NULL)) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR,
                  "ecatInitMaster() Invalid link layer parameter (Null pointer at main, but red not null)!\n");
        return EC_E_INVALIDPARM;
    }
    if (pParms->MasterRedParms.bEnabled) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "ecatInitMaster() Master redundancy is not supported!\n");
        return EC_E_NOTSUPPORTED;
    }
    if (pParms->bVLANEnable) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "ecatInitMaster() VLAN is not supported!\n");
        return EC_E_NOTSUPPORTED;
    }
    if ((pParms->pLinkParmsRed != EC_NULL) && !HasLinkSignature(pParms->pLinkParmsRed)) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "ecatInitMaster() Invalid link layer parameter (wrong signature)!\n");
        return EC_E_INVALIDPARM;
    }
    if (pParms->dwMaxBusSlaves > C_dwMaxBusSlaves) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR,
                  "ecatInitMaster(): configuration error (dwMaxBusSlaves) - maximum is %d (requested: %d)!\n",
                  (EC_T_INT)C_dwMaxBusSlaves, (EC_T_INT)pParms->dwMaxBusSlaves);
        return EC_E_INVALIDPARM;
    }
    // Zero is refused too. As fields beyond the record's dwSize were read as 0, a record too short
    // to hold this field fails here at the latest.
    if ((pParms->dwMaxAcycFramesQueued < 1) || (pParms->dwMaxAcycFramesQueued > EC_MAX_ACYC_FRAMES_QUEUED)) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR,
                  "ecatInitMaster(): configuration error (dwMaxQueuedEthFrames) - maximum number of queued ethernet "
                  "(acyclic) frames must be 1 ... %d (requested: %d)!\n",
                  (EC_T_INT)EC_MAX_ACYC_FRAMES_QUEUED, (EC_T_INT)pParms->dwMaxAcycFramesQueued);
        return EC_E_INVALIDPARM;
    }
    return EC_E_NOERROR;
}

} // namespace

// Works on a local record, so the caller's OS parameters are not changed. m_oLogParms must already
// be set, because it serves both the error messages here and the OS layer when the caller names no
// log of its own.
EC_T_DWORD CQuorInterface::InitOsLayer(const EC_T_INIT_MASTER_PARMS* pParms, EC_T_DWORD* pdwSupportedFeatures)
{
    EC_T_OS_PARMS oOs;
    memset(&oOs, 0, sizeof(oOs));
    if (pParms->pOsParms != EC_NULL) {
        // The assignment below reads a whole EC_T_OS_PARMS, so a shorter record must be refused
        // before it.
        if (pParms->pOsParms->dwSize < EC_OS_PARMS_SIZE) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                      "ecatInitMaster() OS layer parameter size %d too small! Size of EC_T_OS_PARMS is %d bytes.\n",
                      (EC_T_INT)pParms->pOsParms->dwSize, (EC_T_INT)EC_OS_PARMS_SIZE);
            return EC_E_INVALIDPARM;
        }
        oOs = *pParms->pOsParms;
    } else {
        oOs.dwSignature = EC_OS_PARMS_SIGNATURE;
        oOs.dwSize      = EC_OS_PARMS_SIZE;
    }
    if (oOs.pLogParms == EC_NULL) {
        oOs.pLogParms = &m_oLogParms;
    }
    // Goes in with each bit set; the value found in the record after EcOsInit becomes the feature
    // mask for CreateFeatureField. If EcOsInit leaves the field alone, every feature counts as
    // supported.
    oOs.dwSupportedFeatures = 0xFFFFFFFF;
    EC_T_DWORD dwRes        = EcOsInit(&oOs);
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster() Cannot initialize OS layer!\n");
        return dwRes;
    }
    *pdwSupportedFeatures = oOs.dwSupportedFeatures;
    return EC_E_NOERROR;
}

// Makes the instance independent of the caller's record: the record and the OS and link parameter
// blocks behind it are copied into memory of the instance. A failure returns at once without
// cleaning up; the partial copy hangs in the descriptor, and CleanUpFailedInit releases it from
// there.
EC_T_DWORD CQuorInterface::StoreMasterParms(const EC_T_INIT_MASTER_PARMS* pParms)
{
    EC_T_INIT_MASTER_PARMS* pCopy = (EC_T_INIT_MASTER_PARMS*)EcCfgAlloc(&m_oMemLog, sizeof(EC_T_INIT_MASTER_PARMS));
    if (pCopy == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster() Cannot store master init parameters!\n");
        return EC_E_NOMEMORY;
    }
    *pCopy                       = *pParms;
    // The assignment above also copied the caller's pointers. They are reset before the first
    // nested allocation can fail, otherwise FreeParmsCopy would release memory that belongs to the
    // caller.
    pCopy->pOsParms              = EC_NULL;
    pCopy->pLinkParms            = EC_NULL;
    pCopy->pLinkParmsRed         = EC_NULL;
    m_oVelEcatDesc.pInitMasterParms = pCopy;
    if (pParms->pOsParms != EC_NULL) {
        pCopy->pOsParms = (EC_T_OS_PARMS*)EcCfgAlloc(&m_oMemLog, sizeof(EC_T_OS_PARMS));
        if (pCopy->pOsParms == EC_NULL) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster() Cannot store OS parameters!\n");
            return EC_E_NOMEMORY;
        }
        *pCopy->pOsParms = *pParms->pOsParms;
    }
    if (pParms->pLinkParms != EC_NULL) {
        pCopy->pLinkParms = StoreLinkParms(&m_oMemLog, pParms->pLinkParms);
        if (pCopy->pLinkParms == EC_NULL) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster() Cannot store link layer parameters!\n");
            return EC_E_NOMEMORY;
        }
    }
    if (pParms->pLinkParmsRed != EC_NULL) {
        pCopy->pLinkParmsRed = StoreLinkParms(&m_oMemLog, pParms->pLinkParmsRed);
        if (pCopy->pLinkParmsRed == EC_NULL) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster() Cannot store redundancy link layer parameters!\n");
            return EC_E_NOMEMORY;
        }
    }
    return EC_E_NOERROR;
}

// Leaves m_poEcConfigData valid for the device factory. For the first group of types pbyCnfData is
// not raw data but a finished CEcConfigData object, which the instance owns from here on and
// deletes later. For the second group the instance uses an object of its own.
EC_T_DWORD CQuorInterface::SelectConfigData(EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData)
{
    switch (eCnfType) {
    case eCnfType_GenPreopENI:
    case eCnfType_GenPreopENIWithCRC:
    case eCnfType_GenOpENI:
    case eCnfType_ConfigData:
        // The caller may pass the object the instance already holds, for instance when it is
        // loaded again. Without this comparison it would be deleted and then used.
        if ((CEcConfigData*)pbyCnfData != m_poEcConfigData) {
            EcCfgDelete(&m_oMemLog, m_poEcConfigData);
            m_poEcConfigData = (CEcConfigData*)pbyCnfData;
        }
        break;
    case eCnfType_Filename:
    case eCnfType_Data:
    case eCnfType_Datadiag:
    case eCnfType_None:
        // An object left from an earlier configuration is used again; Initialize below resets it
        // just as it prepares a new one.
        if (m_poEcConfigData == EC_NULL) {
            m_poEcConfigData = EcCfgNew<CEcConfigData>(&m_oMemLog, m_oVelEcatDesc.dwInstanceID, &m_oMemLog);
            if (m_poEcConfigData == EC_NULL) {
                EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster() Cannot create config data!\n");
                return EC_E_NOMEMORY;
            }
        }
        m_poEcConfigData->Initialize();
        break;
    default:
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster() Unknown config type\n");
        return EC_E_NOTSUPPORTED;
    }
    /* the configuration reports to this instance's log, also while another instance is initialised */
    m_poEcConfigData->SetLogParms(&m_oLogParms);
    return EC_E_NOERROR;
}

// Creates three lists of free orders, one for each kind of user, and the queue of new orders, then
// deals the fixed array of orders out to the free lists. On a failure it returns with the queues
// made so far, which CleanUpFailedInit removes through DeleteOrderPool.
EC_T_DWORD CQuorInterface::CreateOrderPool()
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    struct
    {
        CEcMcSmOrderFifo** ppFifo;
        EC_T_DWORD         dwSize;
    } aFifos[] = {
        {&pDesc->pFreeMcSmOrderFifoApi, EC_MCSM_NUM_API_ORDERS},
        {&pDesc->pFreeMcSmOrderFifoInternal, EC_MCSM_NUM_INTERNAL_ORDERS},
        {&pDesc->pFreeMcSmOrderFifoAutoRelease, EC_MCSM_NUM_AUTORELEASE_ORDERS},
        {&pDesc->pNewPendingMcSmOrderFifo, EC_MCSM_NUM_ORDERS},
    };
    // The queue of new orders is sized for the entire array, so it can take every order even if
    // the three free lists are empty.
    for (auto& oFifo : aFifos) {
        *oFifo.ppFifo = EcCfgNew<CEcMcSmOrderFifo>(&m_oMemLog, (EC_T_VOID*)EC_NULL);
        if (*oFifo.ppFifo == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        EC_T_DWORD dwRes = (*oFifo.ppFifo)->InitInstance(oFifo.dwSize);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    // An empty circular list is a head that points to itself in both directions; the zeros from
    // ClearDescriptor would not be a valid empty list.
    pDesc->oPendingMcSmOrderList.Flink = &pDesc->oPendingMcSmOrderList;
    pDesc->oPendingMcSmOrderList.Blink = &pDesc->oPendingMcSmOrderList;
    for (EC_T_DWORD dwIdx = 0; dwIdx < EC_MCSM_NUM_ORDERS; dwIdx++) {
        EC_T_MCSM_ORDER* pOrder = &pDesc->aMcSmOrders[dwIdx];
        memset((EC_T_VOID*)pOrder, 0, sizeof(*pOrder));
        // The record was just zeroed as raw memory, so the timer in it has to be constructed in
        // place afterwards; the other way round the memset would wipe it.
        new (&pOrder->oTimeout) CEcTimer();
        // The index decides the owner for the life of the pool. With 4 API and 2 internal orders,
        // indexes 0 to 3 would go to the API list, 4 and 5 to the internal list and the rest to
        // the auto-release list. Each order records its list, so it can be returned to the right
        // one.
        if (dwIdx < EC_MCSM_NUM_API_ORDERS) {
            pOrder->pFreeMcSmOrderFifo = pDesc->pFreeMcSmOrderFifoApi;
        } else if (dwIdx < (EC_MCSM_NUM_API_ORDERS + EC_MCSM_NUM_INTERNAL_ORDERS)) {
            pOrder->pFreeMcSmOrderFifo = pDesc->pFreeMcSmOrderFifoInternal;
        } else {
            pOrder->pFreeMcSmOrderFifo = pDesc->pFreeMcSmOrderFifoAutoRelease;
        }
        // The variant without a lock is enough here, because bInitialized is still FALSE while the
        // pool is being filled.
        pOrder->pFreeMcSmOrderFifo->AddNoLock(pOrder);
    }
    return EC_E_NOERROR;
}

// Serves both a failed start and a teardown, so it can meet a pool that is complete, partial or
// already gone. Resetting each pointer keeps a later call from releasing the same thing twice.
EC_T_VOID CQuorInterface::DeleteOrderPool()
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    /* an order its caller gave up on may still hold the caller's results */
    for (EC_T_DWORD dwIdx = 0; dwIdx < EC_MCSM_NUM_ORDERS; dwIdx++) {
        EC_T_MCSM_ORDER* pOrder = &pDesc->aMcSmOrders[dwIdx];
        // These result buffers were allocated without a memory log, so they are released without
        // one; the queues below are booked in m_oMemLog.
        EcCfgFree(EC_NULL, pOrder->pbyOwnedOut, pOrder->dwOwnedOutSize);
        pOrder->pbyOwnedOut    = EC_NULL;
        pOrder->dwOwnedOutSize = 0;
    }
    EcCfgDelete(&m_oMemLog, pDesc->pFreeMcSmOrderFifoApi);
    EcCfgDelete(&m_oMemLog, pDesc->pFreeMcSmOrderFifoInternal);
    EcCfgDelete(&m_oMemLog, pDesc->pFreeMcSmOrderFifoAutoRelease);
    EcCfgDelete(&m_oMemLog, pDesc->pNewPendingMcSmOrderFifo);
    pDesc->pFreeMcSmOrderFifoApi         = EC_NULL;
    pDesc->pFreeMcSmOrderFifoInternal    = EC_NULL;
    pDesc->pFreeMcSmOrderFifoAutoRelease = EC_NULL;
    pDesc->pNewPendingMcSmOrderFifo      = EC_NULL;
}

// Builds a transfer together with its data buffer and links the mailbox command in it to both. On
// success the transfer owns the buffer and DeleteReportTransfer releases the two together; on
// failure nothing is left behind and *ppTferP is unchanged.
EC_T_DWORD CQuorInterface::CreateReportTransfer(EC_T_MBXTFERP** ppTferP, EC_T_MBXTFER_TYPE eType, EC_T_DWORD dwDataLen)
{
    EC_T_MBXTFER_DESC oDesc = {dwDataLen, (EC_T_BYTE*)EcCfgAlloc(&m_oMemLog, dwDataLen)};
    if (oDesc.pbyMbxTferDescData == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EC_T_MBXTFERP* pTferP = (EC_T_MBXTFERP*)MbxTferCreate(&oDesc, &m_oMemLog);
    if (pTferP == EC_NULL) {
        // No transfer exists yet that could own the buffer, so it is released here.
        EcCfgFree(&m_oMemLog, oDesc.pbyMbxTferDescData, dwDataLen);
        return EC_E_NOMEMORY;
    }
    pTferP->MbxTfer.eMbxTferType        = eType;
    pTferP->oEcMbxCmd.dwInvokeId        = pTferP->MbxTfer.dwTferId;
    pTferP->oEcMbxCmd.length            = dwDataLen;
    pTferP->oEcMbxCmd.pbyData           = oDesc.pbyMbxTferDescData;
    // Leads from the command, which is what the master gets, back to the transfer around it.
    pTferP->oEcMbxCmd.pvContext         = pTferP;
    pTferP->oEcMbxCmd.bInUseByInterface = EC_FALSE;
    *ppTferP                            = pTferP;
    return EC_E_NOERROR;
}

EC_T_VOID CQuorInterface::DeleteReportTransfer(EC_T_MBXTFERP** ppTferP)
{
    EC_T_MBXTFERP* pTferP = *ppTferP;
    if (pTferP != EC_NULL) {
        // The buffer goes first, since its address and size are read from the transfer that the
        // next line deletes.
        EcCfgFree(&m_oMemLog, pTferP->MbxTfer.MbxTferDesc.pbyMbxTferDescData, pTferP->MbxTfer.MbxTferDesc.dwMaxDataLen);
        MbxTferDelete(&pTferP->MbxTfer, &m_oMemLog);
        *ppTferP = EC_NULL;
    }
}

EC_T_DWORD CQuorInterface::CreateReportTransfers()
{
    EC_T_DWORD dwRes = CreateReportTransfer(&m_pMbxCoeEmergencyTferPriv, eMbxTferType_COE_EMERGENCY, C_dwCoeEmergencyLen);
    if (dwRes == EC_E_NOERROR) {
        dwRes = CreateReportTransfer(&m_pMbxSoeEmergencyTferPriv, eMbxTferType_SOE_EMERGENCY, C_dwSoeEmergencyLen);
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = CreateReportTransfer(&m_pMbxSoeNotificationTferPriv, eMbxTferType_SOE_NOTIFICATION, C_dwSoeNotificationLen);
    }
    if (dwRes != EC_E_NOERROR) {
        /* the instance needs all three */
        DeleteReportTransfer(&m_pMbxCoeEmergencyTferPriv);
        DeleteReportTransfer(&m_pMbxSoeEmergencyTferPriv);
        DeleteReportTransfer(&m_pMbxSoeNotificationTferPriv);
        return dwRes;
    }
    CZentrel* pMaster = m_oVelEcatDesc.poMaster;
    // The master gets the commands only after the three transfers exist. That way the failure
    // branch above can delete transfers without the master holding a pointer into one of them.
    // DeinitMasterEx goes the opposite way: it withdraws the command, waits, then deletes.
    pMaster->SetCoeEmergencyMbxCmd(&m_pMbxCoeEmergencyTferPriv->oEcMbxCmd);
    pMaster->SetSoeEmergencyMbxCmd(&m_pMbxSoeEmergencyTferPriv->oEcMbxCmd);
    pMaster->SetSoeNotificationMbxCmd(&m_pMbxSoeNotificationTferPriv->oEcMbxCmd);
    return EC_E_NOERROR;
}

// With bFirstInitialization TRUE it sets up the OS layer, copies the parameters and makes its own
// feature field, ignoring pFeatures; otherwise it relies on what the earlier teardown kept and
// uses pFeatures and the restore parameters. Up to ClearDescriptor an error returns directly.
// After that, errors are carried in dwRes so that the cleanup and the release of temporary objects
// at the end are always reached.
EC_T_DWORD CQuorInterface::InitMasterEx(EC_T_DWORD dwInstanceID, EC_T_BOOL bFirstInitialization,
                                        EC_T_INIT_MASTER_PARMS* pParms, EC_T_INTFEATUREFIELD_DESC* pFeatures,
                                        EC_T_LINK_DEV_RESTORE_PARAM* pRestoreParam,
                                        EC_T_LINK_DEV_RESTORE_PARAM* pRedRestoreParam, EC_T_CNF_TYPE eCnfType,
                                        EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen)
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    /* a running instance is left as it is: nothing of it is cleaned up */
    if (pDesc->bInitialized) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster() Stack already initialized!\n");
        return EC_E_INVALIDSTATE;
    }
    EC_T_DWORD dwRes = CheckMasterParms(pParms);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    /* fields beyond the record's dwSize count as 0 */
    EC_T_INIT_MASTER_PARMS oParms;
    EcInitMasterParmsRead(pParms, &oParms);

    // Set before the first step that can log, because InitOsLayer and the checks below report
    // through it.
    m_oLogParms = oParms.LogParms;
    EcModuleLogParmsSet(&oParms.LogParms);
    SetLogContextEcPerfMeas(&m_oLogParms);
    SetLogContextEcTimer(&m_oLogParms);

    EC_T_DWORD dwSupportedFeatures = 0;
    if (bFirstInitialization) {
        dwRes = InitOsLayer(&oParms, &dwSupportedFeatures);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    // The flag is shared by the instances, so the banner appears once and not per instance. A
    // silent instance does not set it, which leaves the banner to the next one that logs.
    if (!CZentrelInterfaceProvider::S_bVersionShown && (m_oLogParms.dwLogLevel != EC_LOG_LEVEL_SILENT)) {
        CZentrelInterfaceProvider::S_bVersionShown = EC_TRUE;
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ANY, "Zentrel V%s for %s %s\n", C_szVersion, "SYSBIOS",
                  "EtherCAT master stack");
    }
    dwRes = CheckRecordLimits(&m_oLogParms, &oParms);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }

    // Comes after the checks on purpose: a refused record leaves the descriptor as it was.
    ClearDescriptor(pDesc);
    pDesc->dwInstanceID                   = dwInstanceID;
    EC_T_INTFEATUREFIELD_DESC* pOwnFeatures = EC_NULL;
    if (bFirstInitialization) {
        dwRes = StoreMasterParms(&oParms);
        if (dwRes == EC_E_NOERROR) {
            pOwnFeatures = CZentrel::CreateFeatureField(dwSupportedFeatures, &m_oMemLog);
            pFeatures    = pOwnFeatures;
            dwRes        = (pOwnFeatures == EC_NULL) ? EC_E_NOMEMORY : EC_E_NOERROR;
        }
    } else {
        // Only the pointer is taken, and a full teardown later releases it with FreeParmsCopy. It
        // therefore has to be the copy that StoreMasterParms made at the first start, not a record
        // on a caller's stack.
        pDesc->pInitMasterParms = pParms;
    }
    if (dwRes == EC_E_NOERROR) {
        pDesc->poMcSlaveErrAckRetryTimeout = EcCfgNew<CEcTimer>(&m_oMemLog);
        dwRes = (pDesc->poMcSlaveErrAckRetryTimeout == EC_NULL) ? EC_E_NOMEMORY : EC_E_NOERROR;
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = SelectConfigData(eCnfType, pbyCnfData);
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = CreateDeviceAndMaster(bFirstInitialization, pFeatures, pRestoreParam, pRedRestoreParam, eCnfType,
                                      pbyCnfData, dwCnfDataLen);
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = CreateRuntimeObjects();
    }
    if (dwRes == EC_E_NOERROR) {
        // Reached only when every step succeeded. bInitialized is written last, after the timer
        // and interrupt flags, and both descriptor words go through EcWordStore because other
        // tasks read them without a lock.
        pDesc->poMaster->m_bMasterTimerEnabled = EC_TRUE;
        EcWordStore(&pDesc->bInterruptEnabled, EC_TRUE);
        EcWordStore(&pDesc->bInitialized, EC_TRUE);
    } else {
        CleanUpFailedInit(bFirstInitialization);
    }
    // The factory and the feature field made above are needed only while a first start runs, so
    // they go on success and on failure. On a reconfiguration the factory stays in m_pFactory and
    // the feature field belongs to the caller.
    if (bFirstInitialization) {
        EcCfgDelete(&m_oMemLog, m_pFactory);
        m_pFactory = EC_NULL;
        CZentrel::FreeFeatureField(pOwnFeatures, &m_oMemLog);
    }
    return dwRes;
}

// Needs the configuration data and pInitMasterParms in place. It creates device and master through
// the factory, opens the device and adds the redundancy device if parameters for one were stored.
// Whatever exists when a step fails stays in the descriptor for CleanUpFailedInit to remove.
EC_T_DWORD CQuorInterface::CreateDeviceAndMaster(EC_T_BOOL bFirstInitialization, EC_T_INTFEATUREFIELD_DESC* pFeatures,
                                                 EC_T_LINK_DEV_RESTORE_PARAM* pRestoreParam,
                                                 EC_T_LINK_DEV_RESTORE_PARAM* pRedRestoreParam, EC_T_CNF_TYPE eCnfType,
                                                 EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen)
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    m_pFactory              = EcCfgNew<CEcDeviceFactory>(&m_oMemLog, m_poEcConfigData);
    if (m_pFactory == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster() Cannot create device factory!\n");
        return EC_E_NOMEMORY;
    }
    m_oCfgParm.eCnfType = eCnfType;
    m_oCfgParm.pbyData  = pbyCnfData;
    m_oCfgParm.dwLen    = dwCnfDataLen;
    EC_T_DEVICE_FACTORY_PARMS oFactoryParms;
    memset(&oFactoryParms, 0, sizeof(oFactoryParms));
    oFactoryParms.pConfigParms     = &m_oCfgParm;
    oFactoryParms.pfMbCallback     = &CQuorInterface::WrapperToMboxNotify;
    oFactoryParms.pfNotifyCallback = &CQuorInterface::WrapperToNotifyAllClients;
    oFactoryParms.dwVersion        = EC_MASTER_VERSION;
    oFactoryParms.bCreateTemporary = bFirstInitialization;
    oFactoryParms.pFeatures        = pFeatures;
    oFactoryParms.dwInstanceID     = pDesc->dwInstanceID;
    oFactoryParms.pInitMasterParms = pDesc->pInitMasterParms;
    oFactoryParms.pMLog            = &m_oMemLog;
    // Frame slots that the previous master left in DeleteDeviceAndMaster are offered to the new
    // one here.
    oFactoryParms.pKeptAcycFrames  = &m_oKeptAcycFrames;
    EC_T_DWORD dwRes = m_pFactory->CreateDevice(&oFactoryParms, &pDesc->poEcDevice, &pDesc->poMaster);
    /* what the new master did not take is not kept for later */
    CZentrel::FreeKeptAcycFrames(&m_oKeptAcycFrames);
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster() Cannot create EtherCAT device!\n");
        return dwRes;
    }
    if (bFirstInitialization) {
        dwRes = m_pFactory->ConfigApply(pDesc->poEcDevice, EC_TRUE);
        if (dwRes != EC_E_NOERROR) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                      "ecatInitMaster() Cannot apply the configuration to the EtherCAT device!\n");
            return dwRes;
        }
    }
    // A first start opens the link from the stored link parameters; a reconfiguration passes the
    // restore data of the link instead. OpenDevice gets both as an untyped pointer, so the flag
    // given with bFirstInitialization has to match the argument.
    dwRes = pDesc->poEcDevice->OpenDevice(bFirstInitialization ? (EC_T_VOID*)pDesc->pInitMasterParms->pLinkParms
                                                              : (EC_T_VOID*)pRestoreParam);
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster(): Error opening EtherCAT device!\n");
        return dwRes;
    }
    // Kept for CreateRedDevice, which refuses a second link that runs in another mode.
    pDesc->eLinkMode = pDesc->poEcDevice->LinkGetMode();
    if (pDesc->pInitMasterParms->pLinkParmsRed != EC_NULL) {
        return CreateRedDevice(bFirstInitialization, pRedRestoreParam);
    }
    return EC_E_NOERROR;
}

// Opens the second link and attaches it to the main device, which must already be open with its
// mode in eLinkMode. The main device is told early that redundancy is configured, but gets the
// device itself only once that is open and has settled.
EC_T_DWORD CQuorInterface::CreateRedDevice(EC_T_BOOL bFirstInitialization, EC_T_LINK_DEV_RESTORE_PARAM* pRedRestoreParam)
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    pDesc->poEcDevice->SetRedConfigured(EC_TRUE);
    pDesc->poEcRedDevice = EcCfgNew<CEcRedDevice>(&m_oMemLog, pDesc->poEcDevice);
    if (pDesc->poEcRedDevice == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster(): Cannot create redundant EtherCAT device!\n");
        return EC_E_NOMEMORY;
    }
    EC_T_DWORD dwRes = pDesc->poEcRedDevice->InitInstance(EC_NULL);
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster(): Cannot initialize redundant EtherCAT device!\n");
        return dwRes;
    }
    dwRes = pDesc->poEcRedDevice->OpenDevice(bFirstInitialization ? (EC_T_VOID*)pDesc->pInitMasterParms->pLinkParmsRed
                                                                  : (EC_T_VOID*)pRedRestoreParam);
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster(): Cannot open redundant EtherCAT device!\n");
        return dwRes;
    }
    /* the second port's link comes up before the first frames go out on it */
    NoOsSleep(C_dwRedDeviceSettleMsec);
    pDesc->poEcDevice->SetRedDevice(pDesc->poEcRedDevice);
    // The mode is known only after opening, so this test comes last. The device is already
    // attached by then; CleanUpFailedInit detaches it again before deleting it.
    if (pDesc->poEcRedDevice->LinkGetMode() != pDesc->eLinkMode) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "ecatInitMaster(): Main device and redundant device with different modes (POLLING<->INTERRUPT) is "
                  "not supported!\n");
        return EC_E_NOTSUPPORTED;
    }
    return EC_E_NOERROR;
}

// Creates what callers and jobs need around the finished master. The master must exist, because
// CreateReportTransfers registers its commands there, and pInitMasterParms must be set for the bus
// cycle time.
EC_T_DWORD CQuorInterface::CreateRuntimeObjects()
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    pDesc->poSetProcessDataDescLock      = OsCreateLockTyped(eLockType_INTERFACE);
    pDesc->poGetProcessDataDescLock      = OsCreateLockTyped(eLockType_INTERFACE);
    pDesc->poForceRelProcessDataDescLock = OsCreateLockTyped(eLockType_INTERFACE);
    pDesc->poClntDescLock                = OsCreateLockTyped(eLockType_SPIN);
    if ((pDesc->poSetProcessDataDescLock == EC_NULL) || (pDesc->poGetProcessDataDescLock == EC_NULL) ||
        (pDesc->poForceRelProcessDataDescLock == EC_NULL) || (pDesc->poClntDescLock == EC_NULL)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatInitMaster(): Create lock failed!\n");
        return EC_E_LOCK_CREATE_FAILED;
    }
    pDesc->byNextUniqueClntId = EC_CLNT_FIRST_UNIQUE_ID;
    CalculateDefaultMcSmOrderTimeout(pDesc->pInitMasterParms->dwBusCycleTimeUsec);
    EC_T_DWORD dwRes = CreateOrderPool();
    if (dwRes == EC_E_NOERROR) {
        dwRes = CreateReportTransfers();
    }
    return dwRes;
}

// Takes things apart against the direction of their references: redundancy device detached, master
// deleted, both devices told that it is gone, then main and redundancy device closed and deleted.
// Without a main device it returns early, so it can be called again after a failed start.
// pInitMasterParms must still be valid.
EC_T_VOID CQuorInterface::DeleteDeviceAndMaster(EC_T_BOOL bDeinitForConfiguration)
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    if (!bDeinitForConfiguration) {
        /* no master follows: frame slots kept from a failed load go too */
        CZentrel::FreeKeptAcycFrames(&m_oKeptAcycFrames);
    }
    if (pDesc->poEcDevice == EC_NULL) {
        return;
    }
    /* the redundancy device leaves the main device before either goes */
    pDesc->poEcDevice->SetRedDevice(EC_NULL);
    if (pDesc->poMaster != EC_NULL) {
        pDesc->poMaster->ReturnLentPdBases();
        // The master is released against the device's memory log, fetched here while the device
        // still exists.
        EC_T_MEMORY_LOGGER* pMLog = pDesc->poEcDevice->GetMemLog();
        if (bDeinitForConfiguration) {
            /* the next configuration's master takes the acyclic frame slots when it has as many */
            pDesc->poMaster->KeepAcycFrames(&m_oKeptAcycFrames);
        }
        EcCfgDelete(pMLog, pDesc->poMaster);
        pDesc->poMaster = EC_NULL;
        // The device outlives its master for a few lines and is still closed below, so it must not
        // keep a pointer to it.
        pDesc->poEcDevice->SetMaster(EC_NULL);
    }
    if (pDesc->poEcRedDevice != EC_NULL) {
        pDesc->poEcRedDevice->SetMaster(EC_NULL);
    }
    pDesc->poEcDevice->CloseDevice(bDeinitForConfiguration);
    // Uses the stored parameters, which is why both CleanUpFailedInit and DeinitMasterEx call
    // FreeParmsCopy only after this method.
    CEcDeviceFactory::DeleteDevice(pDesc->poEcDevice, pDesc->pInitMasterParms);
    pDesc->poEcDevice = EC_NULL;
    if (pDesc->poEcRedDevice != EC_NULL) {
        pDesc->poEcRedDevice->CloseDevice(bDeinitForConfiguration);
        EcCfgDelete(&m_oMemLog, pDesc->poEcRedDevice);
        pDesc->poEcRedDevice = EC_NULL;
    }
}

// Passing EC_FALSE also drops kept frame slots, so a failed reconfiguration does not save them.
// The parameter copy is released only after a failed first start; after a failed reconfiguration
// it stays in the descriptor. The configuration data stays in either case, and SelectConfigData
// can pick it up again.
EC_T_VOID CQuorInterface::CleanUpFailedInit(EC_T_BOOL bFirstInitialization)
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    DeleteOrderPool();
    DeleteDeviceAndMaster(EC_FALSE);
    if (!bFirstInitialization) {
        EcCfgDelete(&m_oMemLog, m_pFactory);
        m_pFactory = EC_NULL;
    } else {
        FreeParmsCopy(&m_oMemLog, &pDesc->pInitMasterParms);
    }
}

EC_T_DWORD CQuorInterface::DeinitMaster()
{
    // The counterpart of EnableJobs in InitMaster: jobs are disabled before the objects they work
    // on are deleted.
    DisableJobs(250);
    return DeinitMasterEx(EC_FALSE, EC_TRUE);
}

EC_T_DWORD CQuorInterface::WaitUntilStableMcSm()
{
    return WaitForOrder(EC_NULL, C_dwStableMcSmTimeout);
}

// Looks once per millisecond, without a time limit, whether the transfer is idle, since deleting
// it also frees the buffer the master may still be filling. The caller has to withdraw the command
// from the master first, so that no new report starts in it. A transfer that does not exist
// returns at once.
EC_T_VOID CQuorInterface::ReturnReportTransfer(EC_T_MBXTFERP** ppTferP, const EC_T_CHAR* szWaitMsg)
{
    while ((*ppTferP != EC_NULL) && ((*ppTferP)->MbxTfer.eTferStatus != eMbxTferStatus_Idle)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "%s", szWaitMsg);
        NoOsSleep(1);
    }
    DeleteReportTransfer(ppTferP);
}

// Tells each client that its registration is gone and releases its record. The input buffer
// carries 1 when a reconfiguration follows and 0 otherwise; it points to a local variable, so a
// client may read it only during the callback.
EC_T_VOID CQuorInterface::DropClients(EC_T_BOOL bDeinitForConfiguration)
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    EC_T_DWORD        dwForConfiguration = bDeinitForConfiguration ? 1 : 0;
    while (pDesc->pClntDescHead != EC_NULL) {
        EC_T_CLNTDESC*   pClnt = pDesc->pClntDescHead;
        EC_T_NOTIFYPARMS oParms;
        memset(&oParms, 0, sizeof(oParms));
        oParms.pCallerData = pClnt->pCallerData;
        oParms.pbyInBuf    = (EC_T_BYTE*)&dwForConfiguration;
        oParms.dwInBufSize = sizeof(dwForConfiguration);
        pClnt->S_pfnNotify(EC_NOTIFY_CLIENTREGISTRATION_DROPPED, &oParms);
        // The record is read once more after the callback, so it must still exist then. The head
        // moves on before the record is freed.
        pDesc->pClntDescHead = pClnt->pNext;
        EcCfgFree(&m_oMemLog, pClnt, sizeof(EC_T_CLNTDESC));
    }
    pDesc->byNumRegisteredClnts = 0;
}

// Also removes what a failed start left behind, so most steps cope with missing objects. The
// returned status is that of OsDeinit on a full teardown and EC_E_NOERROR for a reconfiguration; a
// state machine that did not settle appears only in the log.
EC_T_DWORD CQuorInterface::DeinitMasterEx(EC_T_BOOL bDeinitForConfiguration, EC_T_BOOL bResetStates)
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "+DeinitMasterEx(%d, %d)\n", (EC_T_INT)bDeinitForConfiguration,
              (EC_T_INT)bResetStates);
    // With bResetStates TRUE the shutdown part runs only on an initialised instance; with FALSE it
    // runs in any case, but without cancelling orders and waiting.
    EC_T_BOOL bTearDown = (!bResetStates || pDesc->bInitialized) ? EC_TRUE : EC_FALSE;
    if (bTearDown) {
        if (bResetStates) {
            // Cancelled before the wait, so that the state machine has only to finish what it has
            // begun.
            pDesc->McSmCancelAllOrders();
            if (WaitUntilStableMcSm() != EC_E_NOERROR) {
                EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                          "DeinitMasterEx(): Master control state machine doesn't become stable\n");
            }
        }
        EcWordStore(&pDesc->bInterruptEnabled, EC_FALSE);
        CZentrel* pMaster        = pDesc->poMaster;
        // With bResetStates FALSE this point can be reached without a master, so it is tested.
        // Each report transfer is first withdrawn and then awaited, while the master still exists
        // to hand it back.
        if (pMaster != EC_NULL) {
            pMaster->m_bMasterTimerEnabled = EC_FALSE;
            pMaster->SetCoeEmergencyMbxCmd(EC_NULL);
            ReturnReportTransfer(&m_pMbxCoeEmergencyTferPriv,
                                 "DeinitMasterEx(): Waiting for master to return the emergency mailbox transfer object...\n");
            pMaster->SetSoeEmergencyMbxCmd(EC_NULL);
            ReturnReportTransfer(&m_pMbxSoeEmergencyTferPriv,
                                 "DeinitMasterEx(): Waiting for master to return the Soe emergency mailbox transfer object...\n");
            pMaster->SetSoeNotificationMbxCmd(EC_NULL);
            ReturnReportTransfer(&m_pMbxSoeNotificationTferPriv,
                                 "DeinitMasterEx(): Waiting for master to return the Soe notification mailbox transfer object...\n");
            pMaster->m_bConfigLoaded = EC_FALSE;
            pMaster->m_bConfigured   = EC_FALSE;
        }
        // Cleared only after the transfers are back, but before clients are dropped and the device
        // goes, so whoever tests it no longer enters an instance that is being dismantled.
        EcWordStore(&pDesc->bInitialized, EC_FALSE);
        DropClients(bDeinitForConfiguration);
    }
    DeleteDeviceAndMaster(bDeinitForConfiguration);
    // The master can survive the call above when there was no device; abandoned transfers are
    // freed only once it is gone.
    if (pDesc->poMaster == EC_NULL) {
        FreeAbandonedTfers();
    }

    RetireRequest(&pDesc->oGetProcessDataDesc.bRequestStarted, &pDesc->poGetProcessDataDescLock);
    RetireRequest(&pDesc->oSetProcessDataDesc.bRequestStarted, &pDesc->poSetProcessDataDescLock);
    RetireRequest(&pDesc->oForceProcessDataDesc.bRequestStarted, &pDesc->poForceRelProcessDataDescLock);
    DeleteLock(&pDesc->poClntDescLock);

    pDesc->EMcSmCurrState        = eEcatMcSmState_UNKNOWN;
    pDesc->EMcSmReqState         = eEcatMcSmState_UNKNOWN;
    pDesc->EMcSmReqMasterOpState = eEcatState_UNKNOWN;
    EcCfgDelete(&m_oMemLog, pDesc->poMcSlaveErrAckRetryTimeout);
    pDesc->poMcSlaveErrAckRetryTimeout = EC_NULL;
    DeleteOrderPool();
    EcCfgDelete(&m_oMemLog, m_poEcConfigDataExtended);
    m_poEcConfigDataExtended = EC_NULL;

    EC_T_DWORD dwRes = EC_E_NOERROR;
    // A reconfiguration keeps the parameter copy, configuration data, memory log and OS layer,
    // because the next InitMasterEx with bFirstInitialization FALSE does not create the copy or
    // the OS layer again.
    if (!bDeinitForConfiguration) {
        FreeParmsCopy(&m_oMemLog, &pDesc->pInitMasterParms);
        EcCfgDelete(&m_oMemLog, m_pFactory);
        m_pFactory = EC_NULL;
        EcCfgDelete(&m_oMemLog, m_poEcConfigData);
        m_poEcConfigData = EC_NULL;
        // Follows the last deletion that is booked in this log; OsDeinit comes after it, when the
        // instance's locks are deleted as well.
        EcMemLogFree(&m_oMemLog);
        dwRes = OsDeinit();
    }
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "-DeinitMasterEx(%d, %d) = %s\n", (EC_T_INT)bDeinitForConfiguration,
              (EC_T_INT)bResetStates, EcErrorText(dwRes));
    return dwRes;
}

// Needs an instance whose master exists, as poMaster is used directly. The fields are collected
// one after another while the jobs go on, so counters may stem from slightly different moments.
EC_T_DWORD CQuorInterface::GetMasterInfo(EC_T_MASTER_INFO* pMasterInfo)
{
    if (pMasterInfo == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    CZentrel*                pMaster = m_oVelEcatDesc.poMaster;
    EC_T_BUS_DIAGNOSIS_INFO* pDiag   = &pMasterInfo->BusDiagnosisInfo;
    pMasterInfo->dwMasterVersion     = EC_MASTER_VERSION;
    pDiag->dwCRC32ConfigCheckSum     = (m_poEcConfigData == EC_NULL) ? 0 : m_poEcConfigData->m_dwConfigCheckSum;
    pDiag->dwNumSlavesFound          = pMaster->GetScanBusSlaveCount();
    pDiag->dwNumDCSlavesFound =
        (pMaster->m_pBusTopology == EC_NULL) ? 0 : pMaster->m_pBusTopology->m_dwBusSlavesDC.load();
    pDiag->dwNumCfgSlaves            = pMaster->m_nCfgSlaveCount;
    pDiag->dwNumMbxSlaves            = pMaster->m_nEcMbSlave;
    /* the frame counters live in the object dictionary (without one they read 0); the job task counts them
     * meanwhile, so each is read on its own */
    EC_T_OBJ2002 oDiag;
    memset(&oDiag, 0, sizeof(oDiag));
    // Without an object dictionary the zeroed local record stands in, so the loads below need no
    // case of their own.
    const EC_T_OBJ2002* pSrc =
        (pMaster->m_pSDOService == EC_NULL) ? &oDiag : &pMaster->m_pSDOService->GetBusDiagnosis();
    pDiag->dwTXFrames         = EcWordLoadRelaxed(&pSrc->dwTXFrames);
    pDiag->dwRXFrames         = EcWordLoadRelaxed(&pSrc->dwRXFrames);
    pDiag->dwLostFrames       = EcWordLoadRelaxed(&pSrc->dwLostFrames);
    pDiag->dwCyclicFrames     = EcWordLoadRelaxed(&pSrc->dwCyclicFrames);
    pDiag->dwCyclicDatagrams  = EcWordLoadRelaxed(&pSrc->dwCyclicDatagrams);
    pDiag->dwAcyclicFrames    = EcWordLoadRelaxed(&pSrc->dwAcyclicFrames);
    pDiag->dwAcyclicDatagrams = EcWordLoadRelaxed(&pSrc->dwAcyclicDatagrams);
    pDiag->dwClearCounters    = EcWordLoadRelaxed(&pSrc->dwClearCounters);
    // The position is the index into the master's m_MailboxStatistics: entry 1 goes to Coe, entry
    // 4 to Soe. The order must follow that array's, and eMbxStatistics_Count must not exceed the
    // eight entries here.
    EC_T_STATISTIC_TRANSFER_DUPLEX* aDst[] = {
        &pMasterInfo->MailboxStatistics.Aoe, &pMasterInfo->MailboxStatistics.Coe,    &pMasterInfo->MailboxStatistics.Eoe,
        &pMasterInfo->MailboxStatistics.Foe, &pMasterInfo->MailboxStatistics.Soe,    &pMasterInfo->MailboxStatistics.Voe,
        &pMasterInfo->MailboxStatistics.RawMbx, &pMasterInfo->MailboxStatistics.Reserved};
    for (EC_T_DWORD i = 0; i < eMbxStatistics_Count; i++) {
        LoadTransfer(&aDst[i]->Read, pMaster->m_MailboxStatistics[i].Read);
        LoadTransfer(&aDst[i]->Write, pMaster->m_MailboxStatistics[i].Write);
    }
    return EC_E_NOERROR;
}
