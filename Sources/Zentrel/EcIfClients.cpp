/*
 * Clients of a master instance and the delivery of notifications to them.
 *
 * The list changes only under the client lock and only while no delivery
 * walks it (dwClntDescInUse 0); deliveries walk it without the lock, so that a
 * callback may call into the API. A client's mask is read and written under
 * the client lock: the io-controls change it while deliveries run.
 */
#include "EcIf.h"

#include "EcAtomicWord.h"
#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"
#include "LinkOsLayer.h"

namespace {

/* waits of 1 ms for running deliveries before a list change gives up */
const EC_T_DWORD C_dwMaxInUseWaits = 1000;

// Pairs a notification code with its bit in a client's mask.
typedef struct
{
    EC_T_DWORD dwCode;
    EC_T_DWORD dwBit;
} T_NOTIFY_MASK_BIT;

// Each entry has a bit of its own, and together they fill bits 0 to 28. A new code needs an unused
// bit, otherwise switching one notification off would silence another. A code left out of the
// table cannot be masked, because NotifyAllClients delivers codes without a bit regardless of the
// mask.
const T_NOTIFY_MASK_BIT C_aMaskBits[] = {
    {EC_NOTIFY_STATECHANGED, 0x00008000},
    {EC_NOTIFY_SB_STATUS, 0x00000800},
    {EC_NOTIFY_DC_STATUS, 0x00080000},
    {EC_NOTIFY_DC_SLV_SYNC, 0x00100000},
    {EC_NOTIFY_DCM_SYNC, 0x00200000},
    {EC_NOTIFY_DCX_SYNC, 0x01000000},
    {EC_NOTIFY_SLAVE_STATECHANGED, 0x00000001},
    {EC_NOTIFY_SLAVES_STATECHANGED, 0x00000002},
    {EC_NOTIFY_SLAVE_PRESENCE, 0x00000010},
    {EC_NOTIFY_SLAVES_PRESENCE, 0x00000020},
    {EC_NOTIFY_REFCLOCK_PRESENCE, 0x00800000},
    {EC_NOTIFY_CYCCMD_WKC_ERROR, 0x00000200},
    {EC_NOTIFY_FRAME_RESPONSE_ERROR, 0x00002000},
    {EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR, 0x00400000},
    {EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL, 0x00000100},
    {EC_NOTIFY_ETH_LINK_NOT_CONNECTED, 0x08000000},
    {EC_NOTIFY_STATUS_SLAVE_ERROR, 0x00001000},
    {EC_NOTIFY_SLAVE_ERROR_STATUS_INFO, 0x00000040},
    {EC_NOTIFY_SLAVE_UNEXPECTED_STATE, 0x00000004},
    {EC_NOTIFY_ALL_DEVICES_OPERATIONAL, 0x00040000},
    {EC_NOTIFY_JUNCTION_RED_CHANGE, 0x00020000},
    {EC_NOTIFY_SLAVES_UNEXPECTED_STATE, 0x00000008},
    {EC_NOTIFY_SLAVES_ERROR_STATUS, 0x00000080},
    {EC_NOTIFY_FRAMELOSS_AFTER_SLAVE, 0x04000000},
    {EC_NOTIFY_S2SMBX_ERROR, 0x10000000},
    {EC_NOTIFY_COE_INIT_CMD, 0x00010000},
    {EC_NOTIFY_SB_MISMATCH, 0x00000400},
    {EC_NOTIFY_HC_DETECTADDGROUPS, 0x02000000},
    {EC_NOTIFY_HC_TOPOCHGDONE, 0x00004000},
};

} // namespace

// Returns 0 for a code that has no mask bit. NotifyAllClients takes that as deliver regardless of
// the mask, so 0 is not an error here.
EC_T_DWORD EcNotificationMaskBit(EC_T_DWORD dwCode)
{
    if (dwCode == EC_NOTIFICATION_MASK_ALL) {
        return EC_NOTIFICATION_MASK_ALL;
    }
    for (const T_NOTIFY_MASK_BIT& oEntry : C_aMaskBits) {
        if (oEntry.dwCode == dwCode) {
            return oEntry.dwBit;
        }
    }
    return 0;
}

// Computes a new mask without touching any client. The old mask comes in by value, so pdwNewMask
// may point to the very field it was read from, as ChangeClientNotificationMask does. With mask
// 0x8800 and bits 0x0800, dwEnabled 0 gives 0x8000 and 1 leaves 0x8800.
EC_T_DWORD EcNotificationMaskChange(EC_T_DWORD dwMask, EC_T_DWORD dwMaskBits, EC_T_DWORD dwEnabled, EC_T_DWORD* pdwNewMask)
{
    switch (dwEnabled) {
    case 0:
        *pdwNewMask = dwMask & ~dwMaskBits;
        return EC_E_NOERROR;
    case 1:
        *pdwNewMask = dwMask | dwMaskBits;
        return EC_E_NOERROR;
    // Only the request for all bits replaces the whole mask and can so switch bits off. For single
    // bits the default can only add.
    case 2:
        /* back to the default: bits that are on by default come on, the others stay as they are */
        *pdwNewMask = (dwMaskBits == EC_NOTIFICATION_MASK_ALL) ? EC_NOTIFICATION_MASK_DEFAULT
                                                               : (dwMask | (EC_NOTIFICATION_MASK_DEFAULT & dwMaskBits));
        return EC_E_NOERROR;
    // The output is left unwritten, so a client keeps its mask after an invalid dwEnabled.
    default:
        return EC_E_ERROR;
    }
}

namespace {

/* the client lock taken with no delivery running; EC_E_TIMEOUT (lock released) after 1000 waits of 1 ms */
EC_T_DWORD LockClientListIdle(EC_T_VELECATDESC* pDesc)
{
    OsLock(pDesc->poClntDescLock);
    // The counter is tested only with the lock held, so no delivery can start between the test
    // that finds 0 and the caller's list change. The lock is dropped for the sleep because a
    // delivery needs it to count itself out.
    for (EC_T_DWORD dwWaits = 0; pDesc->dwClntDescInUse != 0; dwWaits++) {
        OsUnlock(pDesc->poClntDescLock);
        if (dwWaits >= C_dwMaxInUseWaits) {
            return EC_E_TIMEOUT;
        }
        NoOsSleep(1);
        OsLock(pDesc->poClntDescLock);
    }
    return EC_E_NOERROR;
}

/* the client with the id, NULL when none is registered; called under the client lock */
EC_T_CLNTDESC* FindClient(const EC_T_VELECATDESC* pDesc, EC_T_DWORD dwClntId)
{
    for (EC_T_CLNTDESC* pClnt = pDesc->pClntDescHead; pClnt != EC_NULL; pClnt = pClnt->pNext) {
        if (pClnt->dwId == dwClntId) {
            return pClnt;
        }
    }
    return EC_NULL;
}

} // namespace

// Builds the client record first, then waits for an idle list, checks the limit, assigns the id
// and appends the record. The allocation happens outside the lock, so a failure after it has to
// free the record.
EC_T_DWORD CQuorInterface::RegisterClient(EC_PF_NOTIFY pfnNotify, EC_T_PVOID pCallerData, EC_T_REGISTERRESULTS* pResults)
{
    if (pResults == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    /* a client without a callback could never be told anything */
    if (pfnNotify == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatRegisterClient: notification callback missing!\n");
        return EC_E_INVALIDPARM;
    }
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    EC_T_CLNTDESC*    pNew  = (EC_T_CLNTDESC*)EcCfgAlloc(&m_oMemLog, sizeof(EC_T_CLNTDESC));
    if (pNew == EC_NULL) {
        return EC_E_ERROR;
    }
    // The record is filled before it is linked, since a delivery may use it as soon as the lock is
    // released.
    pNew->dwNotificationMask = EC_NOTIFICATION_MASK_DEFAULT;
    pNew->pCallerData        = pCallerData;
    pNew->S_pfnNotify        = pfnNotify;

    // The process data pointers and sizes are written even if the registration fails afterwards,
    // while dwClntId is written only on success.
    EC_T_MEMPROV_DESC oProv;
    pDesc->poMaster->GetPDMemProvider(&oProv);
    pResults->pbyPDIn     = oProv.pbyPDInData;
    pResults->dwPDInSize  = oProv.dwPDInDataLength;
    pResults->pbyPDOut    = oProv.pbyPDOutData;
    pResults->dwPDOutSize = oProv.dwPDOutDataLength;

    EC_T_DWORD dwRes = LockClientListIdle(pDesc);
    if (dwRes == EC_E_NOERROR) {
        if (pDesc->byNumRegisteredClnts >= EC_CLNT_MAX_REGISTERED) {
            OsUnlock(pDesc->poClntDescLock);
            dwRes = EC_E_NOMEMORY;
        }
    }
    // The lock is not held here on either path: the time-out returned without it and the limit
    // check released it.
    if (dwRes != EC_E_NOERROR) {
        EcCfgFree(&m_oMemLog, pNew, sizeof(EC_T_CLNTDESC));
        return dwRes;
    }
    // The id to hand out was chosen by the previous registration. The search below prepares the
    // one for the next.
    EC_T_BYTE byId = pDesc->byNextUniqueClntId;
    pDesc->byNumRegisteredClnts++;
    pNew->dwId         = byId;
    pNew->byUniqueClntId = byId;
    pResults->dwClntId = byId;

    /* ids count down from 254 and wrap, skipping those still registered */
    EC_T_BYTE byNext = byId;
    // After 254 comes 253, and after 1 the count starts again at the top, so 0 never follows;
    // NotifyAllClients uses 0 to address all clients. The new client is not linked yet, so the
    // test against byId ends the search after one full round.
    do {
        byNext = (byNext <= 1) ? (EC_T_BYTE)EC_CLNT_FIRST_UNIQUE_ID : (EC_T_BYTE)(byNext - 1);
    } while ((FindClient(pDesc, byNext) != EC_NULL) && (byNext != byId));
    pDesc->byNextUniqueClntId = byNext;

    // Walks the links and not the records, so an empty list needs no special case. Appending at
    // the tail makes NotifyAllClients call clients in the order they registered.
    EC_T_CLNTDESC** ppTail = &pDesc->pClntDescHead;
    while (*ppTail != EC_NULL) {
        ppTail = &(*ppTail)->pNext;
    }
    *ppTail = pNew;
    OsUnlock(pDesc->poClntDescLock);
    return EC_E_NOERROR;
}

// Waits until no delivery runs, so after EC_E_NOERROR the callback is not called any more and its
// caller data may go away. After EC_E_TIMEOUT the client is still registered.
EC_T_DWORD CQuorInterface::UnregisterClient(EC_T_DWORD dwClntId)
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    EC_T_DWORD        dwRes = LockClientListIdle(pDesc);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // ppClnt points to the link that leads to the record, so the first client is removed in the
    // same way as a later one.
    for (EC_T_CLNTDESC** ppClnt = &pDesc->pClntDescHead; *ppClnt != EC_NULL; ppClnt = &(*ppClnt)->pNext) {
        EC_T_CLNTDESC* pClnt = *ppClnt;
        if (pClnt->byUniqueClntId == dwClntId) {
            *ppClnt = pClnt->pNext;
            pDesc->byNumRegisteredClnts--;
            OsUnlock(pDesc->poClntDescLock);
            // Freeing outside the lock is possible because the record is already unlinked and no
            // delivery was running when that happened.
            EcCfgFree(&m_oMemLog, pClnt, sizeof(EC_T_CLNTDESC));
            return EC_E_NOERROR;
        }
    }
    OsUnlock(pDesc->poClntDescLock);
    return EC_E_NOTFOUND;
}

// Calls each matching client on the caller's own thread and returns how many callbacks ran. The
// in-use counter, not the lock, keeps the list stable during the walk.
EC_T_DWORD CQuorInterface::NotifyAllClients(EC_T_DWORD dwCode, EC_T_DWORD dwClientID, EC_T_NOTIFYPARMS* pParms)
{
    EC_T_VELECATDESC* pDesc   = &m_oVelEcatDesc;
    EC_T_DWORD        dwBit   = EcNotificationMaskBit(dwCode);
    // An id of 0x800000FE addresses client 254. The test for all clients below uses the unmasked
    // value, so 0x80000000 does not mean everyone.
    EC_T_DWORD        dwMatch = dwClientID & 0x7FFFFFFF; /* bit 31 is a marker callers may set */
    EC_T_NOTIFYPARMS  oNoParms;
    if (pParms == EC_NULL) {
        memset(&oNoParms, 0, sizeof(oNoParms));
        pParms = &oNoParms;
    }
    OsLock(pDesc->poClntDescLock);
    // A counter and not a flag, because several deliveries may run at once and a callback may
    // itself start another one.
    pDesc->dwClntDescInUse++;
    OsUnlock(pDesc->poClntDescLock);

    EC_T_DWORD dwCalled = 0;
    for (EC_T_CLNTDESC* pClnt = pDesc->pClntDescHead; pClnt != EC_NULL; pClnt = pClnt->pNext) {
        if ((dwClientID != 0) && (pClnt->byUniqueClntId != dwMatch)) {
            continue;
        }
        if (dwBit != 0) {
            // The lock covers only the read of the mask and is released before the callback, which
            // may take it again through the API.
            OsLock(pDesc->poClntDescLock);
            EC_T_DWORD dwMask = pClnt->dwNotificationMask;
            OsUnlock(pDesc->poClntDescLock);
            if ((dwMask & dwBit) == 0) {
                continue;
            }
        }
        // The same parameter block serves all clients, so the caller data is set anew before each
        // call. Anything else a callback changes in the block is seen by the next client.
        pParms->pCallerData = pClnt->pCallerData;
        pClnt->S_pfnNotify(dwCode, pParms);
        dwCalled++;
    }

    OsLock(pDesc->poClntDescLock);
    pDesc->dwClntDescInUse--;
    OsUnlock(pDesc->poClntDescLock);
    // While no jobs are active, a notification that reached nobody is reported as 1, so 0 is
    // returned only when jobs are active.
    return ((dwCalled == 0) && !EcWordLoad(&pDesc->bJobsActive)) ? 1 : dwCalled;
}

// Static entry that finds the instance by its id. An unknown instance gives 0, which callers
// cannot tell from a notification that reached no client.
EC_T_DWORD CQuorInterface::WrapperToNotifyAllClients(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientID, EC_T_DWORD dwCode,
                                                     EC_T_NOTIFYPARMS* pParms)
{
    /* called on the job task too: a lookup that waited for the instance lock would deadlock against an API
     * call that holds it and waits for the job */
    CQuorInterface* pInst = EC_NULL;
    if (CZentrelInterfaceProvider::GetMasterInterfaceNoLock(dwInstanceID, &pInst) != EC_E_NOERROR) {
        return 0;
    }
    return pInst->NotifyAllClients(dwCode, dwClientID, pParms);
}

// Does not wait for running deliveries, since the list itself stays unchanged. A delivery already
// under way uses the new mask for this client if it has not read the old one yet.
EC_T_DWORD CQuorInterface::ChangeClientNotificationMask(EC_T_DWORD dwClntId, EC_T_DWORD dwMaskBits, EC_T_DWORD dwEnabled)
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    OsLock(pDesc->poClntDescLock);
    EC_T_CLNTDESC* pClnt = FindClient(pDesc, dwClntId);
    EC_T_DWORD     dwRes = EC_E_NOTFOUND;
    if (pClnt != EC_NULL) {
        dwRes = EcNotificationMaskChange(pClnt->dwNotificationMask, dwMaskBits, dwEnabled, &pClnt->dwNotificationMask);
    }
    OsUnlock(pDesc->poClntDescLock);
    return dwRes;
}

// The output is written only when the client exists; with EC_E_NOTFOUND it keeps its former value.
EC_T_DWORD CQuorInterface::GetClientNotificationMask(EC_T_DWORD dwClntId, EC_T_DWORD* pdwMask)
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    OsLock(pDesc->poClntDescLock);
    EC_T_CLNTDESC* pClnt = FindClient(pDesc, dwClntId);
    if (pClnt != EC_NULL) {
        *pdwMask = pClnt->dwNotificationMask;
    }
    OsUnlock(pDesc->poClntDescLock);
    return (pClnt != EC_NULL) ? EC_E_NOERROR : EC_E_NOTFOUND;
}

// Waits for running deliveries like a list change does, so it can take about a second and fail
// with EC_E_TIMEOUT. An unknown client gives EC_E_ERROR here, not EC_E_NOTFOUND.
EC_T_DWORD CQuorInterface::CheckClientRegistered(EC_T_DWORD dwClntId)
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    if (LockClientListIdle(pDesc) != EC_E_NOERROR) {
        return EC_E_TIMEOUT;
    }
    const EC_T_BOOL bFound = (FindClient(pDesc, dwClntId) != EC_NULL) ? EC_TRUE : EC_FALSE;
    OsUnlock(pDesc->poClntDescLock);
    return bFound ? EC_E_NOERROR : EC_E_ERROR;
}

// A null pointer is ignored and leaves the present log parameters in force.
EC_T_VOID CQuorInterface::SetLogContext(const EC_T_LOG_PARMS* pLogParms)
{
    if (pLogParms != EC_NULL) {
        EcModuleLogParmsSet(pLogParms);
    }
}

// Takes only the lock and does not wait for deliveries, so unlike CheckClientRegistered it can
// also be answered from inside a callback. The result may be outdated once the lock is released.
EC_T_BOOL CQuorInterface::IsClientRegistered(EC_T_DWORD dwClntId)
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    OsLock(pDesc->poClntDescLock);
    const EC_T_BOOL bFound = (FindClient(pDesc, dwClntId) != EC_NULL) ? EC_TRUE : EC_FALSE;
    OsUnlock(pDesc->poClntDescLock);
    return bFound;
}

// Delivers to a single client without looking at its mask. An unknown id is skipped silently.
// Unlike NotifyAllClients it puts no empty block in place of a null pParms, so the caller has to
// pass one.
EC_T_VOID CQuorInterface::NotifyClient(EC_T_DWORD dwClntId, EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
{
    EC_T_VELECATDESC* pDesc = &m_oVelEcatDesc;
    OsLock(pDesc->poClntDescLock);
    EC_T_CLNTDESC* pClnt = FindClient(pDesc, dwClntId);
    // Raised under the same lock as the search, so the client found cannot be unregistered and
    // freed before its callback returns. It is raised for an unknown id too, which keeps the
    // decrement below unconditional.
    pDesc->dwClntDescInUse++;
    OsUnlock(pDesc->poClntDescLock);
    if (pClnt != EC_NULL) {
        pParms->pCallerData = pClnt->pCallerData;
        pClnt->S_pfnNotify(dwCode, pParms);
    }
    OsLock(pDesc->poClntDescLock);
    pDesc->dwClntDescInUse--;
    OsUnlock(pDesc->poClntDescLock);
}
