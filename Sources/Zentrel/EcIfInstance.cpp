/*
 * The instance table: creation and destruction of master instances, the
 * lookups that hand an instance to an API call under its lock, and the link
 * driver's receive callback.
 *
 * The table lock is never held while an instance lock is waited for: a
 * lookup pins the instance (m_dwLookupsPending) under the table lock, waits
 * for the instance lock without it, and unpins; destruction clears the slot,
 * waits for the instance lock without the table lock, and deletes the
 * interface only once no lookup is pinned to it. The table lock, once
 * created, stays. Slots are read by the
 * lock-free lookup of the job task and the receive callback, so they are
 * written and read atomically.
 */
#include "EcIf.h"

#include "EcAtomicWord.h"
#include <new>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"
#include "EcRedDevice.h"
#include "LinkOsLayer.h"

EC_T_VELECATMULTIMASTER CZentrelInterfaceProvider::S_aMultiMaster[EC_MAX_NUMOF_MASTER_INSTANCES];
EC_T_VOID*              CZentrelInterfaceProvider::S_poMasterListLock    = EC_NULL;
EC_T_DWORD              CZentrelInterfaceProvider::S_dwMasterListLockCnt = 0;
EC_T_BOOL               CZentrelInterfaceProvider::S_bVersionShown       = EC_FALSE;

namespace {

CQuorInterface* SlotGet(EC_T_DWORD dwInstanceId)
{
    return __atomic_load_n(&CZentrelInterfaceProvider::S_aMultiMaster[dwInstanceId].pInst, __ATOMIC_ACQUIRE);
}

EC_T_VOID SlotSet(EC_T_DWORD dwInstanceId, CQuorInterface* pInst)
{
    __atomic_store_n(&CZentrelInterfaceProvider::S_aMultiMaster[dwInstanceId].pInst, pInst, __ATOMIC_RELEASE);
}

EC_T_VOID* TableLock()
{
    return __atomic_load_n(&CZentrelInterfaceProvider::S_poMasterListLock, __ATOMIC_ACQUIRE);
}

EC_T_BOOL IsUsable(const CQuorInterface* pInst)
{
    /* an initialised instance always has its master: set before the word is raised, deleted after it is
     * lowered; the pointer itself is not read here, the job task may run while the descriptor is rebuilt */
    return ((pInst != EC_NULL) && EcWordLoad(&pInst->m_oVelEcatDesc.bInitialized)) ? EC_TRUE : EC_FALSE;
}

/* the instance lock held and given back as a lookup of the kind needs */
EC_T_DWORD HoldLock(CEcSharedLock& oLock, EC_T_IF_HOLD eHold, EC_T_DWORD dwTimeout)
{
    switch (eHold) {
    case eIfHold_Call:
        return oLock.LockCall(dwTimeout, EC_FALSE);
    case eIfHold_CallExclusive:
        return oLock.LockCall(dwTimeout, EC_TRUE);
    case eIfHold_Bus:
        return oLock.LockBus(dwTimeout);
    default:
        return oLock.Lock(dwTimeout, (eHold == eIfHold_Exclusive) ? EC_TRUE : EC_FALSE);
    }
}

EC_T_VOID ReleaseLock(CEcSharedLock& oLock, EC_T_IF_HOLD eHold)
{
    switch (eHold) {
    case eIfHold_Call:
    case eIfHold_CallExclusive:
        oLock.UnLockCall();
        break;
    case eIfHold_Bus:
        oLock.UnLockBus();
        break;
    default:
        oLock.UnLock();
        break;
    }
}

/* the interface is booked in its own memory logger, which lives inside it: booked once it exists */
CQuorInterface* NewInterface()
{
    EC_T_VOID*      pvMem = EcCfgAlloc(EC_NULL, sizeof(CQuorInterface));
    CQuorInterface* pInst = (pvMem == EC_NULL) ? EC_NULL : new (pvMem) CQuorInterface();
    if (pInst != EC_NULL) {
        EcMemLogAddMem(&pInst->m_oMemLog, sizeof(CQuorInterface));
    }
    return pInst;
}

EC_T_VOID DeleteInterface(CQuorInterface* pInst)
{
    pInst->~CQuorInterface();
    EcCfgFree(EC_NULL, pInst, sizeof(CQuorInterface));
}

/* the table lock, created by the first caller that needs it and kept for good: a lock that came and went with
 * the instances could be created twice by two first creations, or deleted under a lookup that still holds it */
EC_T_VOID* TableLockCreated()
{
    EC_T_VOID* pvLock = TableLock();
    if (pvLock != EC_NULL) {
        return pvLock;
    }
    EC_T_VOID* pvNew = OsCreateLockTyped(eLockType_INTERFACE);
    if (pvNew == EC_NULL) {
        return EC_NULL;
    }
    if (!__atomic_compare_exchange_n(&CZentrelInterfaceProvider::S_poMasterListLock, &pvLock, pvNew, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        /* another first creation was quicker: its lock is the one */
        OsDeleteLock(pvNew);
        return pvLock;
    }
    return pvNew;
}

/* the table locked with the slot's interface; FALSE (nothing locked) without a table or an instance */
EC_T_BOOL LockTableAt(EC_T_DWORD dwInstanceId, EC_T_VOID** ppvTableLock, CQuorInterface** ppInst)
{
    EC_T_VOID* pvTableLock = TableLock();
    if (pvTableLock == EC_NULL) {
        return EC_FALSE;
    }
    OsLock(pvTableLock);
    CQuorInterface* pInst = SlotGet(dwInstanceId);
    if (pInst == EC_NULL) {
        OsUnlock(pvTableLock);
        return EC_FALSE;
    }
    *ppvTableLock = pvTableLock;
    *ppInst       = pInst;
    return EC_TRUE;
}

} // namespace

EC_T_DWORD CZentrelInterfaceProvider::InitMaster(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms)
{
    EC_T_VOID* pvTableLock = TableLockCreated();
    if (pvTableLock == EC_NULL) {
        EC_MODULE_LOGMSG(EC_LOG_LEVEL_ERROR, "ecatInitMaster(): Create lock failed!\n");
        return EC_E_LOCK_CREATE_FAILED;
    }
    OsLock(pvTableLock);
    if (dwInstanceID >= EC_MAX_NUMOF_MASTER_INSTANCES) {
        EC_MODULE_LOGMSG(EC_LOG_LEVEL_ERROR, "ztInitMaster: invalid Master Instance ID %d (max: %d)!\n",
                  (EC_T_INT)dwInstanceID, EC_MAX_NUMOF_MASTER_INSTANCES);
        OsUnlock(pvTableLock);
        return EC_E_INVALIDPARM;
    }
    if (SlotGet(dwInstanceID) != EC_NULL) {
        EC_MODULE_LOGMSG(EC_LOG_LEVEL_ERROR, "ecatInitMaster() Stack already initialized!\n");
        OsUnlock(pvTableLock);
        return EC_E_INVALIDSTATE;
    }
    CQuorInterface* pInst = NewInterface();
    if (pInst == EC_NULL) {
        OsUnlock(pvTableLock);
        return EC_E_NOMEMORY;
    }
    EC_T_DWORD dwRes = (pInst->m_oLock.InitInstance() == EC_E_NOERROR) ? EC_E_NOERROR : EC_E_NOMEMORY;
    if (dwRes == EC_E_NOERROR) {
        dwRes = pInst->InitMaster(dwInstanceID, EC_TRUE, pParms, EC_NULL, EC_NULL, EC_NULL, eCnfType_None, EC_NULL, 0);
    }
    if (dwRes != EC_E_NOERROR) {
        EcMemLogSubMem(&pInst->m_oMemLog, sizeof(CQuorInterface));
        DeleteInterface(pInst);
        OsUnlock(pvTableLock);
        return dwRes;
    }
    S_aMultiMaster[dwInstanceID].bExtClkShutdownReq = EC_FALSE;
    S_aMultiMaster[dwInstanceID].bExtClkShutdownAck = EC_FALSE;
    SlotSet(dwInstanceID, pInst);
    S_dwMasterListLockCnt++;
    OsUnlock(pvTableLock);
    return EC_E_NOERROR;
}

EC_T_DWORD CZentrelInterfaceProvider::DeinitMaster(EC_T_DWORD dwInstanceId)
{
    if (dwInstanceId >= EC_MAX_NUMOF_MASTER_INSTANCES) {
        EC_MODULE_LOGMSG(EC_LOG_LEVEL_ERROR, "ecatDeinitMaster: invalid Master Instance ID %d (max: %d)!\n",
                  (EC_T_INT)dwInstanceId, EC_MAX_NUMOF_MASTER_INSTANCES);
        return EC_E_INVALIDPARM;
    }
    EC_T_VOID*      pvTableLock = EC_NULL;
    CQuorInterface* pInst       = EC_NULL;
    if (!LockTableAt(dwInstanceId, &pvTableLock, &pInst)) {
        return EC_E_INVALIDSTATE;
    }
    /* no new call reaches the instance; those inside finish before the exclusive lock is ours, and those that
     * wait for the bus end now: the jobs that would end them may never run again */
    SlotSet(dwInstanceId, EC_NULL);
    EcWordStore(&pInst->m_bDeinitRequested, (EC_T_BOOL)EC_TRUE);
    OsUnlock(pvTableLock);

    pInst->m_oLock.Lock(EC_WAITINFINITE, EC_TRUE);
    EcMemLogSubMem(&pInst->m_oMemLog, sizeof(CQuorInterface));
    EC_T_DWORD dwRes = pInst->DeinitMaster();
    S_aMultiMaster[dwInstanceId].pEthSwitch = EC_NULL;
    pInst->m_oLock.UnLock();

    /* lookups that found the instance before the slot was cleared now see it uninitialised and leave */
    OsLock(pvTableLock);
    while (EcWordLoad(&pInst->m_dwLookupsPending) != 0) {
        OsUnlock(pvTableLock);
        NoOsSleep(1);
        OsLock(pvTableLock);
    }
    DeleteInterface(pInst);
    S_dwMasterListLockCnt--;
    OsUnlock(pvTableLock);
    return dwRes;
}

EC_T_DWORD CZentrelInterfaceProvider::GetMasterInterface(EC_T_DWORD dwInstanceId, CQuorInterface** ppInterface,
                                                         EC_T_IF_HOLD eHold, EC_T_DWORD dwLockTimeout)
{
    if (dwInstanceId >= EC_MAX_NUMOF_MASTER_INSTANCES) {
        return EC_E_INVALIDPARM;
    }
    EC_T_VOID*      pvTableLock = EC_NULL;
    CQuorInterface* pInst       = EC_NULL;
    if (!LockTableAt(dwInstanceId, &pvTableLock, &pInst)) {
        return EC_E_INVALIDSTATE;
    }
    EcWordAdd(&pInst->m_dwLookupsPending, (EC_T_DWORD)1);
    OsUnlock(pvTableLock);

    const EC_T_DWORD dwLock  = HoldLock(pInst->m_oLock, eHold, dwLockTimeout);
    const EC_T_BOOL  bUsable = IsUsable(pInst);
    if ((dwLock == EC_E_NOERROR) && !bUsable) {
        ReleaseLock(pInst->m_oLock, eHold);
    }
    /* the last touch of an instance that may be torn down: unpinned, it may be deleted at once (a usable one is
     * held by its lock); the pinned instance kept the table and its lock alive until here */
    OsLock(pvTableLock);
    EcWordAdd(&pInst->m_dwLookupsPending, (EC_T_DWORD)-1);
    OsUnlock(pvTableLock);
    if (dwLock != EC_E_NOERROR) {
        return dwLock;
    }
    if (!bUsable) {
        return EC_E_INVALIDSTATE;
    }
    *ppInterface = pInst;
    return EC_E_NOERROR;
}

EC_T_DWORD CZentrelInterfaceProvider::GetMasterInterfaceNoLock(EC_T_DWORD dwInstanceId, CQuorInterface** ppInterface)
{
    if (dwInstanceId >= EC_MAX_NUMOF_MASTER_INSTANCES) {
        return EC_E_INVALIDPARM;
    }
    CQuorInterface* pInst = SlotGet(dwInstanceId);
    if (!IsUsable(pInst)) {
        return EC_E_INVALIDSTATE;
    }
    *ppInterface = pInst;
    return EC_E_NOERROR;
}

EC_T_VOID CZentrelInterfaceProvider::ReleaseMasterInterface(CQuorInterface* pInterface, EC_T_IF_HOLD eHold)
{
    ReleaseLock(pInterface->m_oLock, eHold);
}

/* ---- the link driver's receive callback ------------------------------------------------------------ */

namespace {

/* a frame of the main or the redundancy port to the instance the driver was opened for */
EC_T_DWORD ReceiveOnInstance(EC_T_VOID* pvContext, EC_T_BOOL bRedPort, EC_T_LINK_FRAMEDESC* pLinkFrameDesc,
                             EC_T_BOOL* pbFrameProcessed)
{
    CQuorInterface* pInst = EC_NULL;
    if (CZentrelInterfaceProvider::GetMasterInterfaceNoLock((EC_T_DWORD)(uintptr_t)pvContext, &pInst) != EC_E_NOERROR) {
        return EC_E_INVALIDSTATE;
    }
    EC_T_DWORD dwRes = EC_E_INVALIDSTATE;
    if (EcWordLoad(&pInst->m_oVelEcatDesc.bInterruptEnabled)) {
        CEcDevice*    poDevice = pInst->m_oVelEcatDesc.poEcDevice;
        CEcRedDevice* poRed    = pInst->m_oVelEcatDesc.poEcRedDevice;
        if (bRedPort) {
            dwRes = (poRed == EC_NULL) ? EC_E_NOERROR : poRed->ReceiveFrameCallback(pLinkFrameDesc, pbFrameProcessed);
        } else {
            dwRes = (poDevice == EC_NULL) ? EC_E_NOERROR : poDevice->ReceiveFrameCallback(pLinkFrameDesc, pbFrameProcessed);
        }
    }
    /* the link driver never keeps a frame it handed to the stack */
    if (pbFrameProcessed != EC_NULL) {
        *pbFrameProcessed = EC_TRUE;
    }
    return dwRes;
}

} // namespace

EC_T_DWORD CEcDevice::ReceiveFrameCallbackStatic(EC_T_VOID* pvContext, EC_T_LINK_FRAMEDESC* pLinkFrameDesc,
                                                 EC_T_BOOL* pbFrameProcessed)
{
    return ReceiveOnInstance(pvContext, EC_FALSE, pLinkFrameDesc, pbFrameProcessed);
}

EC_T_DWORD CEcRedDevice::ReceiveFrameCallbackStatic(EC_T_VOID* pvContext, EC_T_LINK_FRAMEDESC* pLinkFrameDesc,
                                                    EC_T_BOOL* pbFrameProcessed)
{
    return ReceiveOnInstance(pvContext, EC_TRUE, pLinkFrameDesc, pbFrameProcessed);
}
