#include "EcEthSwitch.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcEthSwitchPort.h"
#include "EcIf.h"
#include "EcLog.h"
#include "EcOs.h"

namespace {

const EC_T_BYTE C_abyBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

TETHERNET_ADDRESS MacOf(const EC_T_BYTE* pby)
{
    TETHERNET_ADDRESS oKey;
    memcpy(oKey.mac.b, pby, 6);
    return oKey;
}

/* a table and its lock; NULL members on failure */
template <class TABLE>
EC_T_DWORD CreateTable(EC_T_MEMORY_LOGGER* pMLog, EC_T_INT nEntries, EC_T_VOID** ppoLock, TABLE** ppTable)
{
    *ppoLock = OsCreateLockTyped(eLockType_SPIN);
    if (*ppoLock == EC_NULL) {
        return EC_E_LOCK_CREATE_FAILED;
    }
    *ppTable = EcCfgNew<TABLE>(pMLog, pMLog);
    if (*ppTable == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    return (*ppTable)->Initinstance(nEntries, *ppoLock);
}

template <class TABLE>
EC_T_VOID DeleteTable(EC_T_MEMORY_LOGGER* pMLog, EC_T_VOID** ppoLock, TABLE** ppTable)
{
    EcCfgDelete(pMLog, *ppTable);
    *ppTable = EC_NULL;
    if (*ppoLock != EC_NULL) {
        OsDeleteLock(*ppoLock);
        *ppoLock = EC_NULL;
    }
}

} // namespace

CEcEthSwitch::CEcEthSwitch(EC_T_INT maxPorts, EC_T_INT maxFrames, EC_T_INT maxMACs, EC_T_MEMORY_LOGGER* pMLog)
    : m_dwFreeLowWater(0), m_poMacMapLock(EC_NULL), m_pMacMap(EC_NULL), m_poPortMapLock(EC_NULL), m_pPortMap(EC_NULL),
      m_poFreeDataLock(EC_NULL), m_pDataBuffer(EC_NULL), m_dwMaxFrames(0), m_dwPortShare(0), m_pMLog(pMLog),
      m_pLogParms(G_pLogParmsVelEthercat), m_pDefferedSwitchingPortsFifo(EC_NULL), m_bDefferedSwitching(EC_FALSE)
{
    EC_UNREFPARM(maxPorts);
    EC_UNREFPARM(maxFrames);
    EC_UNREFPARM(maxMACs);
}

CEcEthSwitch::~CEcEthSwitch()
{
    HandOverPorts(EC_NULL);
    FreeAll();
}

EC_T_VOID CEcEthSwitch::HandOverPorts(CEcEthSwitch* pSuccessor)
{
    if (m_pPortMap == EC_NULL) {
        return;
    }
    /* ports that leave keep nothing of the switch: their queues link buffers of the pool, which go back before the
     * pool goes */
    OsLock(m_poPortMapLock);
    while (m_pPortMap->GetFirstEntry() != EC_NULL) {
        CEthernetPort* pPort = m_pPortMap->GetFirstEntry()->value;
        m_pPortMap->RemoveNoLock(PortKey(pPort));
        pPort->DetachFromSwitch(this);
        if ((pSuccessor == EC_NULL) || !pPort->AttachToSwitch(pSuccessor)) {
            pPort->DetachFromSwitch(pSuccessor);
            pPort->OnSwitchGone();
        }
    }
    OsUnlock(m_poPortMapLock);
}

EC_T_VOID CEcEthSwitch::FreeAll()
{
    if (m_pDefferedSwitchingPortsFifo != EC_NULL) {
        EcCfgDelete(m_pMLog, m_pDefferedSwitchingPortsFifo);
        m_pDefferedSwitchingPortsFifo = EC_NULL;
    }
    DeleteTable(m_pMLog, &m_poPortMapLock, &m_pPortMap);
    DeleteTable(m_pMLog, &m_poMacMapLock, &m_pMacMap);
    if (m_pDataBuffer != EC_NULL) {
        EcCfgFree(m_pMLog, m_pDataBuffer, (size_t)m_dwMaxFrames * sizeof(SWITCH_DATA_BUFFER));
        m_pDataBuffer = EC_NULL;
    }
    m_listFreeData = CEcEthFrameQueue();
    m_dwMaxFrames  = 0;
    m_dwPortShare  = 0;
    if (m_poFreeDataLock != EC_NULL) {
        OsDeleteLock(m_poFreeDataLock);
        m_poFreeDataLock = EC_NULL;
    }
}

EC_T_DWORD CEcEthSwitch::InitInstance(EC_T_INT maxPorts, EC_T_INT maxFrames, EC_T_INT maxMACs,
                                      EC_T_BOOL bDefferedSwitching)
{
    /* sizes in 64 bits: a port count from the configuration cannot wrap them */
    const EC_T_UINT64 qwPorts  = (maxPorts < 1) ? 1 : (EC_T_UINT64)maxPorts;
    const EC_T_UINT64 qwFrames = (maxFrames > 0) ? (EC_T_UINT64)maxFrames : (10 * qwPorts + 100);
    const EC_T_UINT64 qwMacs   = (maxMACs > 0) ? (EC_T_UINT64)maxMACs : (10 * qwPorts + 20);
    const EC_T_INT    nPorts   = (EC_T_INT)qwPorts;
    const EC_T_INT    nFrames  = (EC_T_INT)EC_MIN(qwFrames, (EC_T_UINT64)0x7FFFFFFF);
    const EC_T_INT    nMacs    = (EC_T_INT)EC_MIN(qwMacs, (EC_T_UINT64)0x7FFFFFFF);
    m_bDefferedSwitching       = bDefferedSwitching;

    EC_T_DWORD dwRes = EC_E_NOERROR;
    if (CMacMap::NextHigherPrime(nMacs) == 0) {
        dwRes = EC_E_INVALIDSTATE; /* no bucket count for so many addresses */
    } else if (qwFrames * sizeof(SWITCH_DATA_BUFFER) > (EC_T_UINT64)0x7FFFFFFF) {
        dwRes = EC_E_NOMEMORY;
    }
    if (dwRes == EC_E_NOERROR) {
        m_poFreeDataLock = OsCreateLockTyped(eLockType_SPIN);
        if (m_poFreeDataLock == EC_NULL) {
            dwRes = EC_E_LOCK_CREATE_FAILED;
        }
    }
    if (dwRes == EC_E_NOERROR) {
        m_pDataBuffer = (SWITCH_DATA_BUFFER*)EcCfgAlloc(m_pMLog, (size_t)nFrames * sizeof(SWITCH_DATA_BUFFER));
        if (m_pDataBuffer == EC_NULL) {
            dwRes = EC_E_NOMEMORY;
        } else {
            memset(m_pDataBuffer, 0, (size_t)nFrames * sizeof(SWITCH_DATA_BUFFER));
            m_dwMaxFrames = (EC_T_DWORD)nFrames;
            for (EC_T_INT i = 0; i < nFrames; i++) {
                m_listFreeData.PushTail(&m_pDataBuffer[i]);
            }
            m_dwFreeLowWater = m_dwMaxFrames;
            m_dwPortShare    = EC_MAX((EC_T_DWORD)1, m_dwMaxFrames / (EC_T_DWORD)nPorts);
        }
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = CreateTable(m_pMLog, nMacs, &m_poMacMapLock, &m_pMacMap);
    }
    if (dwRes == EC_E_NOERROR) {
        /* as many port entries as address entries, so a port always finds room once the ports fit */
        dwRes = CreateTable(m_pMLog, nMacs, &m_poPortMapLock, &m_pPortMap);
    }
    if ((dwRes == EC_E_NOERROR) && bDefferedSwitching) {
        m_pDefferedSwitchingPortsFifo = EcCfgNew<CFiFoListDyn<CEthernetPort*>>(m_pMLog, (EC_T_VOID*)EC_NULL);
        dwRes = (m_pDefferedSwitchingPortsFifo == EC_NULL) ? EC_E_NOMEMORY
                                                          : m_pDefferedSwitchingPortsFifo->InitInstance((EC_T_DWORD)nPorts);
    }
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcEthSwitch: cannot create virtual switch (0x%x)!\n",
                  (unsigned)dwRes);
        FreeAll();
    }
    return dwRes;
}

/* ---- buffer pool ---------------------------------------------------------------------------------------- */

EC_T_DWORD CEcEthSwitch::AllocDataDesc(SWITCH_DATA_BUFFER** ppData)
{
    OsLock(m_poFreeDataLock);
    SWITCH_DATA_BUFFER* pData = m_listFreeData.PopHead();
    if (m_listFreeData.Count() < m_dwFreeLowWater) {
        m_dwFreeLowWater = m_listFreeData.Count();
    }
    OsUnlock(m_poFreeDataLock);
    *ppData = pData;
    return (pData == EC_NULL) ? EC_E_NOMEMORY : EC_E_NOERROR;
}

EC_T_VOID CEcEthSwitch::ReturnDataDesc(SWITCH_DATA_BUFFER* pData)
{
    if (!OwnsBuffer(pData)) {
        return; /* none, or one of a pool that went */
    }
    pData->nData = 0;
    OsLock(m_poFreeDataLock);
    m_listFreeData.PushTail(pData);
    OsUnlock(m_poFreeDataLock);
}

EC_T_DWORD CEcEthSwitch::FreeFrames() const
{
    OsLock(m_poFreeDataLock);
    const EC_T_DWORD dwFree = m_listFreeData.Count();
    OsUnlock(m_poFreeDataLock);
    return dwFree;
}

EC_T_DWORD CEcEthSwitch::FreeFramesLowWater() const
{
    OsLock(m_poFreeDataLock);
    const EC_T_DWORD dwLow = m_dwFreeLowWater;
    OsUnlock(m_poFreeDataLock);
    return dwLow;
}

/* ---- ports ---------------------------------------------------------------------------------------------- */

EC_T_DWORD CEcEthSwitch::PortConnect(CEthernetPort* pPort)
{
    EC_T_DWORD dwRes = EC_E_NOERROR;
    OsLock(m_poPortMapLock);
    if ((m_pDefferedSwitchingPortsFifo != EC_NULL) && !m_pDefferedSwitchingPortsFifo->AddNoLock(pPort)) {
        dwRes = EC_E_NOMEMORY;
    } else if (!m_pPortMap->AddNoLock(PortKey(pPort), pPort)) {
        RemoveFromRound(pPort);
        dwRes = EC_E_NOMEMORY;
    }
    OsUnlock(m_poPortMapLock);
    return dwRes;
}

EC_T_DWORD CEcEthSwitch::PortDisconnect(CEthernetPort* pPort)
{
    OsLock(m_poPortMapLock);
    m_pMacMap->RemoveAll();
    const EC_T_BOOL bRemoved = m_pPortMap->RemoveNoLock(PortKey(pPort));
    RemoveFromRound(pPort);
    OsUnlock(m_poPortMapLock);
    return bRemoved ? EC_E_NOERROR : EC_E_ERROR;
}

EC_T_VOID CEcEthSwitch::RemoveFromRound(CEthernetPort* pPort)
{
    /* a port that goes leaves the round at once, so that the round never fills with ports long gone */
    if (m_pDefferedSwitchingPortsFifo == EC_NULL) {
        return;
    }
    for (EC_T_DWORD dwLeft = m_pDefferedSwitchingPortsFifo->GetCount(); dwLeft != 0; dwLeft--) {
        CEthernetPort* pEntry = EC_NULL;
        m_pDefferedSwitchingPortsFifo->RemoveNoLock(pEntry);
        if (pEntry != pPort) {
            m_pDefferedSwitchingPortsFifo->AddNoLock(pEntry);
        }
    }
}

EC_T_BOOL CEcEthSwitch::IsConnectedNoLock(CEthernetPort* pPort) const
{
    return m_pPortMap->KeyInUseNoLock(PortKey(pPort));
}

/* ---- switching ------------------------------------------------------------------------------------------ */

EC_T_VOID CEcEthSwitch::Learn(const EC_T_BYTE* pbySrc, CEthernetPort* ipSrcPort)
{
    const TETHERNET_ADDRESS oKey = MacOf(pbySrc);
    SWITCH_MAC_ENTRY        oEntry;
    OsLock(m_poMacMapLock);
    if (m_pMacMap->LookupNoLock(oKey, oEntry)) {
        if (oEntry.ipPort != ipSrcPort) {
            /* the entry keeps its place in the age list */
            oEntry.ipPort = ipSrcPort;
            m_pMacMap->AddNoLock(oKey, oEntry);
        }
        OsUnlock(m_poMacMapLock);
        return;
    }
    EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO,
              "virtual switch port %s: add mac address %02x:%02x:%02x:%02x:%02x:%02x\n", ipSrcPort->GetName(),
              pbySrc[0], pbySrc[1], pbySrc[2], pbySrc[3], pbySrc[4], pbySrc[5]);
    oEntry.ipPort = ipSrcPort;
    oEntry.ttl    = 0;
    if (!m_pMacMap->AddNoLock(oKey, oEntry)) {
        /* the table is full: the address learned earliest (the last of the newest-first list) goes */
        const CMacMap::HashEntry* pOldest = m_pMacMap->GetFirstEntry();
        while (m_pMacMap->GetNextEntry(pOldest) != EC_NULL) {
            pOldest = m_pMacMap->GetNextEntry(pOldest);
        }
        const TETHERNET_ADDRESS oOld = pOldest->key;
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO,
                  "virtual switch port %s: remove mac address %02x:%02x:%02x:%02x:%02x:%02x\n", ipSrcPort->GetName(),
                  oOld.mac.b[0], oOld.mac.b[1], oOld.mac.b[2], oOld.mac.b[3], oOld.mac.b[4], oOld.mac.b[5]);
        m_pMacMap->RemoveNoLock(oOld);
        m_pMacMap->AddNoLock(oKey, oEntry);
    }
    EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO, "virtual switch add port %s\n", ipSrcPort->GetName());
    OsUnlock(m_poMacMapLock);
}

EC_T_DWORD CEcEthSwitch::SwitchFrame(SWITCH_DATA_BUFFER* pData, CEthernetPort* ipSrcPort, EC_T_DWORD prio)
{
    const EC_T_BYTE* pbyDst = &pData->abyFrame[0];
    const EC_T_BOOL  bBroadcast = (memcmp(pbyDst, C_abyBroadcast, 6) == 0) ? EC_TRUE : EC_FALSE;

    /* the port table stays locked until the frame is delivered: no port goes away in between */
    OsLock(m_poPortMapLock);
    SWITCH_MAC_ENTRY oDst   = {EC_NULL, 0};
    EC_T_BOOL        bKnown = EC_FALSE;
    if (!bBroadcast) {
        OsLock(m_poMacMapLock);
        bKnown = m_pMacMap->LookupNoLock(MacOf(pbyDst), oDst);
        OsUnlock(m_poMacMapLock);
    }
    Learn(&pData->abyFrame[6], ipSrcPort);
    if (bKnown && (oDst.ipPort != ipSrcPort) && IsConnectedNoLock(oDst.ipPort)) {
        oDst.ipPort->SendFrame(pData, prio);
    } else if (bKnown && (oDst.ipPort == ipSrcPort)) {
        ReturnDataDesc(pData);
    } else {
        Flood(pData, ipSrcPort, prio);
    }
    OsUnlock(m_poPortMapLock);
    return EC_E_NOERROR;
}

EC_T_VOID CEcEthSwitch::Flood(SWITCH_DATA_BUFFER* pData, CEthernetPort* ipSrcPort, EC_T_DWORD prio)
{
    for (const CPortMap::HashEntry* pEntry = m_pPortMap->GetFirstEntry(); pEntry != EC_NULL;
         pEntry                            = m_pPortMap->GetNextEntry(pEntry)) {
        CEthernetPort* pPort = pEntry->value;
        if (pPort == ipSrcPort) {
            continue;
        }
        SWITCH_DATA_BUFFER* pCopy = EC_NULL;
        if (AllocDataDesc(&pCopy) != EC_E_NOERROR) {
            break; /* the pool is empty: the remaining ports get nothing */
        }
        pCopy->nData      = pData->nData;
        pCopy->nTimeStamp = pData->nTimeStamp;
        pCopy->nPort      = pData->nPort;
        memcpy(pCopy->abyFrame, pData->abyFrame, pData->nData);
        pPort->SendFrame(pCopy, prio);
    }
    ReturnDataDesc(pData);
}

EC_T_DWORD CEcEthSwitch::SwitchFrames(EC_T_DWORD dwMaxPortsToProcess, EC_T_DWORD* pdwNumFramesProcessed)
{
    if (!m_bDefferedSwitching || (m_pDefferedSwitchingPortsFifo == EC_NULL)) {
        return EC_E_FEATURE_DISABLED;
    }
    EC_T_DWORD dwFrames = 0;
    EC_T_DWORD dwServed = 0;
    OsLock(m_poPortMapLock);
    /* one round at most: every port that is in the round now is served once, up to the limit */
    for (EC_T_DWORD dwLeft = m_pDefferedSwitchingPortsFifo->GetCount(); dwLeft != 0; dwLeft--) {
        if ((dwMaxPortsToProcess != 0) && (dwServed == dwMaxPortsToProcess)) {
            break;
        }
        CEthernetPort* pPort = EC_NULL;
        if (!m_pDefferedSwitchingPortsFifo->RemoveNoLock(pPort)) {
            break;
        }
        if (!IsConnectedNoLock(pPort)) {
            continue;
        }
        for (SWITCH_DATA_BUFFER* pData = pPort->GetQueuedSwitchFrame(); pData != EC_NULL;
             pData                     = pPort->GetQueuedSwitchFrame()) {
            const EC_T_DWORD dwRes = SwitchFrame(pData, pPort, 0);
            if (dwRes != EC_E_NOERROR) {
                EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO, "CEcEthSwitch::SwitchFrame() returns 0x%08X\n",
                          (unsigned)dwRes);
            }
            dwFrames++;
        }
        m_pDefferedSwitchingPortsFifo->AddNoLock(pPort);
        dwServed++;
    }
    OsUnlock(m_poPortMapLock);
    if (pdwNumFramesProcessed != EC_NULL) {
        *pdwNumFramesProcessed = dwFrames;
    }
    return EC_E_NOERROR;
}

/* ---- instance table ------------------------------------------------------------------------------------- */

EC_T_DWORD CEcEthSwitch::SetInstance(EC_T_DWORD dwInstanceID, CEcEthSwitch* pEthSwitch)
{
    if (dwInstanceID >= EC_MAX_NUMOF_MASTER_INSTANCES) {
        return EC_E_INVALIDPARM;
    }
    __atomic_store_n(&CZentrelInterfaceProvider::S_aMultiMaster[dwInstanceID].pEthSwitch, pEthSwitch,
                     __ATOMIC_RELEASE);
    return EC_E_NOERROR;
}

CEcEthSwitch* CEcEthSwitch::GetInstance(EC_T_DWORD dwInstanceID)
{
    if (dwInstanceID >= EC_MAX_NUMOF_MASTER_INSTANCES) {
        return EC_NULL;
    }
    return __atomic_load_n(&CZentrelInterfaceProvider::S_aMultiMaster[dwInstanceID].pEthSwitch, __ATOMIC_ACQUIRE);
}
