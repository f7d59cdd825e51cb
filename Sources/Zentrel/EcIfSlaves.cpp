/*
 * CQuorInterface: questions about single slaves and the topology, and the
 * switches that disable or disconnect slaves. Ids below the number of
 * configured slaves name configured slaves; higher ids name bus slaves that
 * the configuration lacks.
 */
#include "EcIf.h"

#include "EcAtomicWord.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"
#include "EcOsLockGuard.h"
#include "EcTimer.h"
#include "LinkOsLayer.h"

#include <cstring>

namespace {

// GetSlaveIdAtPosition returns this value when there is no slave, and CheckSlaveId refuses it, so
// a failed lookup passed on to another call is caught there.
const EC_T_DWORD C_dwInvalidSlaveId = 0xFFFFFFFF;

} // namespace

// The id is the index into the array of configured slaves: with three of them 0 to 2 are valid,
// and 3 gives null. Null also comes back while the array does not exist, so callers must check
// before use.
CEcSlave* CQuorInterface::CfgSlaveById(EC_T_DWORD dwSlaveId) const
{
    const CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    if ((poMaster->m_ppEcSlave == EC_NULL) || (dwSlaveId >= poMaster->m_nCfgSlaveCount)) {
        return EC_NULL;
    }
    return poMaster->m_ppEcSlave[dwSlaveId];
}

// Configured slaves take precedence. With three configured, id 1 yields that slave and the bus
// slave linked to it, while id 3 is looked up among the bus slaves. A configured slave with no
// link is still a success, so *ppBusSlave may be null on EC_E_NOERROR. The list lock is not taken
// here; callers that go on to use the bus slave hold it around this call.
EC_T_DWORD CQuorInterface::SlaveOfId(EC_T_DWORD dwSlaveId, CEcSlave** ppCfgSlave, CEcBusSlave** ppBusSlave) const
{
    *ppCfgSlave = CfgSlaveById(dwSlaveId);
    *ppBusSlave = (*ppCfgSlave != EC_NULL) ? __atomic_load_n(&(*ppCfgSlave)->m_pBusSlave, __ATOMIC_ACQUIRE)
                                           : m_oVelEcatDesc.poMaster->GetBusSlaveBySlaveId(dwSlaveId);
    return ((*ppCfgSlave == EC_NULL) && (*ppBusSlave == EC_NULL)) ? EC_E_NOTFOUND : EC_E_NOERROR;
}

// Refuses just the one invalid value; an id that is merely too high gets through and ends as
// EC_E_NOTFOUND in the lookup. szCall puts the name of the refusing call into the log.
EC_T_BOOL CQuorInterface::CheckSlaveId(EC_T_DWORD dwSlaveId, const EC_T_CHAR* szCall)
{
    if (dwSlaveId != C_dwInvalidSlaveId) {
        return EC_TRUE;
    }
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "%s: Invalid slave ID!\n", szCall);
    return EC_FALSE;
}

EC_T_DWORD CQuorInterface::GetNumConfiguredSlaves()
{
    return m_oVelEcatDesc.poMaster->m_nCfgSlaveCount;
}

EC_T_DWORD CQuorInterface::GetSlaveId(EC_T_WORD wStationAddress)
{
    return m_oVelEcatDesc.poMaster->GetSlaveIdByFixedAddress(wStationAddress);
}

// A configured slave answers with its configured address, even if it is not on the bus. A slave
// that the configuration lacks answers with the address held in its bus slave.
EC_T_DWORD CQuorInterface::GetSlaveFixedAddr(EC_T_DWORD dwSlaveId, EC_T_WORD* pwFixedAddr)
{
    if (!CheckSlaveId(dwSlaveId, "ecatGetSlaveFixedAddr") || (pwFixedAddr == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    CEcSlave*        pCfgSlave = EC_NULL;
    CEcBusSlave*     pBusSlave = EC_NULL;
    const EC_T_DWORD dwRes     = SlaveOfId(dwSlaveId, &pCfgSlave, &pBusSlave);
    if (dwRes == EC_E_NOERROR) {
        *pwFixedAddr = (pCfgSlave != EC_NULL) ? pCfgSlave->GetCfgFixedAddr() : pBusSlave->m_wStationFixedAddress;
    }
    return dwRes;
}

// The result is a plain yes or no, so an unknown id, a null pointer and an invalid id look the
// same to the caller. The last two can be told apart in the log.
EC_T_BOOL CQuorInterface::GetSlaveProp(EC_T_DWORD dwSlaveId, EC_T_SLAVE_PROP* pSlaveProp)
{
    if (!CheckSlaveId(dwSlaveId, "GetSlaveProp")) {
        return EC_FALSE;
    }
    if (pSlaveProp == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatGetSlaveProp: NULL pointer passed!\n");
        return EC_FALSE;
    }
    /* the job task relinks and releases bus slaves under the list lock */
    CEcOsLockGuard oLock(m_oVelEcatDesc.poMaster->BusSlaveListLock());
    CEcSlave*      pCfgSlave = EC_NULL;
    CEcBusSlave*   pBusSlave = EC_NULL;
    // Both the lookup and the copying of the properties run under the guard above, which lasts
    // until the function returns.
    if (SlaveOfId(dwSlaveId, &pCfgSlave, &pBusSlave) != EC_E_NOERROR) {
        return EC_FALSE;
    }
    // Presence is not asked for, so a configured slave that is missing on the bus still delivers
    // its properties.
    if (pCfgSlave != EC_NULL) {
        pCfgSlave->GetSlaveProp(pSlaveProp);
    } else {
        pBusSlave->GetSlaveProp(pSlaveProp);
    }
    return EC_TRUE;
}

// Adds the presence check to SlaveOfId. It applies to configured slaves alone, since a slave
// outside the configuration was found among the bus slaves in the first place. Both outputs are
// already filled when EC_E_SLAVE_NOT_PRESENT is returned.
EC_T_DWORD CQuorInterface::PresentSlaveOfId(EC_T_DWORD dwSlaveId, CEcSlave** ppCfgSlave, CEcBusSlave** ppBusSlave) const
{
    const EC_T_DWORD dwRes = SlaveOfId(dwSlaveId, ppCfgSlave, ppBusSlave);
    if ((dwRes == EC_E_NOERROR) && (*ppCfgSlave != EC_NULL) &&
        (EcWordLoad(&(*ppCfgSlave)->m_ePresenceOnBus) != ePRESENT)) {
        return EC_E_SLAVE_NOT_PRESENT;
    }
    return dwRes;
}

// Once configured, the position is looked up among the configured slaves, whether or not one is on
// the bus there. Before that the bus is asked, and the slave's index on it serves as the id.
EC_T_DWORD CQuorInterface::GetSlaveIdAtPosition(EC_T_WORD wAutoIncAddress)
{
    CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    if (poMaster->m_bConfigured) {
        const CEcSlave* pCfgSlave = poMaster->GetSlaveByCfgAutoIncAddr(wAutoIncAddress);
        return (pCfgSlave == EC_NULL) ? C_dwInvalidSlaveId : pCfgSlave->m_dwSlaveId;
    }
    // The address counts down from zero, so 0 is index 0, 0xFFFF is index 1 and 0xFFFE is index 2.
    // The cast to 16 bits is needed because the subtraction is done in int and would otherwise
    // give a negative number.
    return (BusSlaveAt(EC_FALSE, wAutoIncAddress) == EC_NULL) ? C_dwInvalidSlaveId
                                                              : (EC_T_DWORD)(EC_T_WORD)(0 - wAutoIncAddress);
}

// Finds a bus slave by its fixed address or by its position. The lock covers the lookup but not
// the use of the returned pointer: a caller that follows the pointer needs protection of its own,
// and one that wants just the station address passes pwStation.
CEcBusSlave* CQuorInterface::BusSlaveAt(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD* pwStation) const
{
    CEcBusTopology* pTopology = m_oVelEcatDesc.poMaster->m_pBusTopology;
    CEcBusSlave*    pBusSlave = EC_NULL;
    if (pTopology == EC_NULL) {
        return EC_NULL;
    }
    // The guard must stand before the maps are touched, because the job task changes the list of
    // bus slaves meanwhile.
    CEcOsLockGuard oLock(pTopology->m_poBusSlaveListLock);
    if (bFixedAddressing) {
        if (pTopology->m_pBusSlavesByFixedAddress != EC_NULL) {
            pTopology->m_pBusSlavesByFixedAddress->Lookup(wSlaveAddress, pBusSlave);
        }
    } else if (pTopology->m_pBusSlavesByIndex != EC_NULL) {
        /* the auto-increment address is the negated bus index */
        pTopology->m_pBusSlavesByIndex->Lookup((EC_T_DWORD)(EC_T_WORD)(0 - wSlaveAddress), pBusSlave);
    }
    // Read while the lock is still held, since the slave may be gone once the guard ends. Without
    // a slave *pwStation is left unwritten.
    if ((pBusSlave != EC_NULL) && (pwStation != EC_NULL)) {
        *pwStation = EcWordLoadRelaxed(&pBusSlave->m_wStationFixedAddress);
    }
    return pBusSlave;
}

// Narrows PresentSlaveOfId to the bus slave. A configured slave can be marked present and yet have
// no link, which becomes EC_E_NOTFOUND here. On EC_E_NOERROR the pointer is therefore not null,
// and GetSlavePortState relies on that.
EC_T_DWORD CQuorInterface::PresentBusSlaveOfId(EC_T_DWORD dwSlaveId, CEcBusSlave** ppBusSlave) const
{
    CEcSlave*  pCfgSlave = EC_NULL;
    EC_T_DWORD dwRes     = PresentSlaveOfId(dwSlaveId, &pCfgSlave, ppBusSlave);
    if ((dwRes == EC_E_NOERROR) && (*ppBusSlave == EC_NULL)) {
        dwRes = EC_E_NOTFOUND;
    }
    return dwRes;
}

EC_T_DWORD CQuorInterface::GetSlavePortState(EC_T_DWORD dwSlaveId, EC_T_WORD* pwPortState)
{
    if (!CheckSlaveId(dwSlaveId, "ecatGetSlavePortState") || (pwPortState == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    // Taken before the lookup and held until the port state has been read, so the bus slave cannot
    // be released in between.
    CEcOsLockGuard   oLock(m_oVelEcatDesc.poMaster->BusSlaveListLock());
    CEcBusSlave*     pBusSlave = EC_NULL;
    const EC_T_DWORD dwRes     = PresentBusSlaveOfId(dwSlaveId, &pBusSlave);
    if (dwRes == EC_E_NOERROR) {
        *pwPortState = pBusSlave->GetPortState();
    }
    return dwRes;
}

// Reads the current state from the bus slave and the requested one from the configured slave. Both
// outputs are written on success and left alone on an error.
EC_T_DWORD CQuorInterface::GetSlaveState(EC_T_DWORD dwSlaveId, EC_T_WORD* pwCurrDevState, EC_T_WORD* pwReqDevState)
{
    if (!CheckSlaveId(dwSlaveId, "GetSlaveState") || (pwCurrDevState == EC_NULL) || (pwReqDevState == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    // With no usable link, the states last read from the slaves say nothing about them now, so
    // they are not handed out.
    if (!IsAnyLinkUsable()) {
        return EC_E_LINK_DISCONNECTED;
    }
    /* the job task relinks and releases bus slaves under the list lock and changes the states meanwhile */
    CEcOsLockGuard   oLock(m_oVelEcatDesc.poMaster->BusSlaveListLock());
    CEcSlave*        pCfgSlave = EC_NULL;
    CEcBusSlave*     pBusSlave = EC_NULL;
    const EC_T_DWORD dwRes     = PresentSlaveOfId(dwSlaveId, &pCfgSlave, &pBusSlave);
    // Either side may be missing: a configured slave without a link has no known current state,
    // and a slave outside the configuration has no requested one. The missing half is reported as
    // DEVICE_STATE_UNKNOWN and the call still succeeds.
    if (dwRes == EC_E_NOERROR) {
        *pwCurrDevState = (pBusSlave == EC_NULL)
                              ? DEVICE_STATE_UNKNOWN
                              : (EC_T_WORD)(EcWordLoadRelaxed(&pBusSlave->m_wAlStatus) & DEVICE_STATE_MASK);
        *pwReqDevState =
            (pCfgSlave != EC_NULL) ? EcWordLoadRelaxed(&pCfgSlave->m_wReqStateMachDevState) : DEVICE_STATE_UNKNOWN;
    }
    return dwRes;
}

EC_T_DWORD CQuorInterface::GetSlaveStatistics(EC_T_DWORD dwSlaveId, EC_T_SLVSTATISTICS_DESC* pStatistics)
{
    if (!CheckSlaveId(dwSlaveId, "ecatGetSlaveStatistics") || (pStatistics == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    /* the counters of one reply, of a bus slave the job task may release: under the list lock */
    CEcOsLockGuard     oLock(m_oVelEcatDesc.poMaster->BusSlaveListLock());
    // The counters belong to the bus slave, so the id is resolved straight to it and the presence
    // mark of a configured slave plays no part.
    const CEcBusSlave* pBusSlave = m_oVelEcatDesc.poMaster->GetBusSlaveBySlaveId(dwSlaveId);
    if (pBusSlave == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    return pBusSlave->GetStatisticCounters(pStatistics);
}

EC_T_DWORD CQuorInterface::ClearSlaveStatistics(EC_T_DWORD dwSlaveId)
{
    return m_oVelEcatDesc.poMaster->ClearSlaveStatistics(dwSlaveId);
}

// An absent configured slave is an answer and not an error: the call returns EC_E_NOERROR with
// EC_FALSE. A slave outside the configuration is present by the fact that it was found. An id that
// fits neither gives EC_E_NOTFOUND and leaves *pbPresence unwritten.
EC_T_DWORD CQuorInterface::IsSlavePresent(EC_T_DWORD dwSlaveId, EC_T_BOOL* pbPresence)
{
    if (!CheckSlaveId(dwSlaveId, "IsSlavePresent") || (pbPresence == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    CEcSlave*        pCfgSlave = EC_NULL;
    CEcBusSlave*     pBusSlave = EC_NULL;
    const EC_T_DWORD dwRes     = SlaveOfId(dwSlaveId, &pCfgSlave, &pBusSlave);
    if (dwRes == EC_E_NOERROR) {
        *pbPresence = ((pCfgSlave == EC_NULL) || (pCfgSlave->m_ePresenceOnBus == ePRESENT)) ? EC_TRUE : EC_FALSE;
    }
    return dwRes;
}

EC_T_DWORD CQuorInterface::IsTopologyChangeDetected(EC_T_BOOL* pbTopologyChangeDetected)
{
    if (pbTopologyChangeDetected == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    /* the job task runs the detection every cycle and publishes its outcome: the caller reads that, and does
     * not step the detection's counters from its own task */
    *pbTopologyChangeDetected = m_oVelEcatDesc.poMaster->m_pBusTopology->m_bTopologyChanged.load();
    return EC_E_NOERROR;
}

EC_T_DWORD CQuorInterface::IsTopologyKnown(EC_T_BOOL* pbTopologyKnown)
{
    if (pbTopologyKnown == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    *pbTopologyKnown = m_oVelEcatDesc.poMaster->m_pBusTopology->m_bTopologyKnown.load();
    return EC_E_NOERROR;
}

EC_T_DWORD CQuorInterface::ForceTopologyChange()
{
    m_oVelEcatDesc.poMaster->m_pBusTopology->SetTopologyChanged();
    return EC_E_NOERROR;
}

EC_T_DWORD CQuorInterface::GetNumConnectedSlaves()
{
    return m_oVelEcatDesc.poMaster->GetScanBusSlaveCount();
}

// Without redundancy there is one line, so all connected slaves count as being on it. With
// redundancy the master keeps a separate count for each side.
EC_T_DWORD CQuorInterface::GetNumConnectedSlavesMain()
{
    if (m_oVelEcatDesc.poEcDevice->IsRedConfigured()) {
        return m_oVelEcatDesc.poMaster->m_wRedNumSlavesOnMain;
    }
    return GetNumConnectedSlaves();
}

// Zero without redundancy, so that the main and the redundant count together still give
// GetNumConnectedSlaves.
EC_T_DWORD CQuorInterface::GetNumConnectedSlavesRed()
{
    if (m_oVelEcatDesc.poEcDevice->IsRedConfigured()) {
        return m_oVelEcatDesc.poMaster->m_wRedNumSlavesOnRed;
    }
    return 0;
}

EC_T_DWORD CQuorInterface::AoeGetSlaveNetId(EC_T_DWORD dwSlaveId, EC_T_AOE_NETID* poAoeNetId)
{
    return m_oVelEcatDesc.poMaster->GetSlaveNetId(dwSlaveId, poAoeNetId);
}

// Takes one received message out of the slave's mailbox object and hands the object back. The
// status field decides who may touch the object: the job task until it stores done, this call from
// then until it stores idle.
EC_T_DWORD CQuorInterface::VoeRead(EC_T_DWORD dwSlaveId, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                                   EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout)
{
    if ((pbyData == EC_NULL) || (dwDataLen == 0) || (pdwOutDataLen == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    if (!poMaster->m_bConfigured) {
        return EC_E_INVALIDSTATE;
    }
    const CEcSlave* pCfgSlave = CfgSlaveById(dwSlaveId);
    if (pCfgSlave == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    if (pCfgSlave->m_ePresenceOnBus != ePRESENT) {
        return EC_E_SLAVE_NOT_PRESENT;
    }
    EC_T_MBXTFERP* pTferP = EC_NULL;
    EC_T_DWORD     dwRes  = poMaster->GetVoeMbxTferObjBySlaveId(dwSlaveId, &pTferP);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_MBXTFER&                       oTfer   = pTferP->MbxTfer;
    volatile EC_T_MBXTFER_STATUS* const pStatus = (volatile EC_T_MBXTFER_STATUS*)&oTfer.eTferStatus;
    CEcTimer                            oTimeout;
    /* the job task fills the object while it is not idle and stores done last */
    if (dwTimeout == EC_NOWAIT) {
        // Without a wait the status is looked at once. A message that is not there yet is an
        // ordinary outcome with its own code, not a time-out.
        if (EcWordLoad(pStatus) != eMbxTferStatus_TferDone) {
            return EC_E_VOE_NO_MBX_RECEIVED;
        }
    } else {
        oTimeout.Start(dwTimeout);
        // Leaving this loop early changes nothing in the object, so a message that arrives later
        // is still there for the next call.
        while (EcWordLoad(pStatus) != eMbxTferStatus_TferDone) {
            if (BlockingWaitEnds(oTimeout)) {
                return EcWordLoad(&m_bDeinitRequested) ? EC_E_CANCEL : EC_E_TIMEOUT;
            }
            NoOsSleep(1);
        }
    }
    /* the received length is bounded by the object's buffer as well as by the caller's */
    EC_T_DWORD dwCopyLen = EC_MIN(dwDataLen, oTfer.dwDataLen);
    // Room for 64 bytes, a message of 100 and an object buffer of 128 give a copy of 64.
    // *pdwOutDataLen then reports 64, and the rest is not kept, as the buffer is cleared below.
    dwCopyLen            = EC_MIN(dwCopyLen, oTfer.MbxTferDesc.dwMaxDataLen);
    memcpy(pbyData, oTfer.pbyMbxTferData, dwCopyLen);
    *pdwOutDataLen = dwCopyLen;
    // Has to be fetched before the object's error code is reset a few lines further down.
    dwRes          = oTfer.dwErrorCode;
    // Clears the whole buffer and not just the copied part, so no bytes of this message remain
    // behind a shorter one later. It must come before the idle status is stored, because from then
    // on the job task may fill the object again.
    memset(oTfer.pbyMbxTferData, 0, oTfer.MbxTferDesc.dwMaxDataLen);
    oTfer.dwClntId    = 0;
    oTfer.dwErrorCode = EC_E_NOERROR;
    /* the object back to the job task for the next message */
    EcWordStore(pStatus, eMbxTferStatus_Idle);
    // By now the data and its length are with the caller and the object has been handed back; the
    // late arrival shows in the status alone.
    if ((dwTimeout != EC_NOWAIT) && oTimeout.IsElapsed()) {
        return EC_E_TIMEOUT;
    }
    return dwRes;
}

// A disabled slave is sent to PREOP, and enabling it asks for OP again.
EC_T_DWORD CQuorInterface::SetSlaveDisabled(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_BOOL bDisabled)
{
    return m_oVelEcatDesc.poMaster->SetSlavesHandling(bFixedAddressing, wSlaveAddress, eSlaveSelectionSingle, bDisabled,
                                                      bDisabled ? eEcatState_PREOP : eEcatState_OP);
}

EC_T_DWORD CQuorInterface::SetSlavesDisabled(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                             EC_T_SLAVE_SELECTION eSlaveSelection, EC_T_BOOL bDisabled)
{
    if (!IsConfiguredFor("ecatSetSlaveDisabled")) {
        return EC_E_INVALIDSTATE;
    }
    // Has the same target states as the call for a single slave; eSlaveSelection decides how far
    // the change reaches from the addressed slave.
    return m_oVelEcatDesc.poMaster->SetSlavesHandling(bFixedAddressing, wSlaveAddress, eSlaveSelection, bDisabled,
                                                      bDisabled ? eEcatState_PREOP : eEcatState_OP);
}

EC_T_DWORD CQuorInterface::SetSlaveDisconnected(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                                EC_T_BOOL bDisconnected)
{
    // Goes through the call for several slaves, so the check for a configured master holds here as
    // well.
    return SetSlavesDisconnected(bFixedAddressing, wSlaveAddress, eSlaveSelectionSingle, bDisconnected);
}

EC_T_DWORD CQuorInterface::SetSlavesDisconnected(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                                 EC_T_SLAVE_SELECTION eSlaveSelection, EC_T_BOOL bDisconnected)
{
    if (!IsConfiguredFor("ecatSetSlaveDisconnected")) {
        return EC_E_INVALIDSTATE;
    }
    // Uses the same master call as disabling, but the target is INIT instead of PREOP.
    // Reconnecting asks for OP.
    return m_oVelEcatDesc.poMaster->SetSlavesHandling(bFixedAddressing, wSlaveAddress, eSlaveSelection, bDisconnected,
                                                      bDisconnected ? eEcatState_INIT : eEcatState_OP);
}

// Writes the log line for the caller and leaves the error code to it; both users return
// EC_E_INVALIDSTATE.
EC_T_BOOL CQuorInterface::IsConfiguredFor(const EC_T_CHAR* szCall)
{
    if (m_oVelEcatDesc.poMaster->m_bConfigured) {
        return EC_TRUE;
    }
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "%s: Stack not initialized!\n", szCall);
    return EC_FALSE;
}
