/*
 * The expected topology: which configured slaves may follow which port of
 * which configured slave, the slave expected directly behind the master and
 * the hot-connect group heads; the recording of every slave that answers
 * the scan as a bus slave; the two clean-ups around a scan that extends the
 * configuration; the topology print of the logs.
 */
#include "EcBusTopology.h"

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOs.h"
#include "EcPrintf.h"

namespace {

EC_T_VOID EmptyList(CEcSlaveList& oList)
{
    while (!oList.IsEmpty()) {
        oList.RemoveTail();
    }
}

/* station address inside the ESC information (register 0x0010) */
const EC_T_DWORD C_dwDlInfoStationAddr = 16;
const EC_T_DWORD C_dwNoBusIndex        = 0xFFFFFFFF;

/* puts the record into the list between pPrev (NULL: first) and pNext */
EC_T_VOID LinkBetween(CEcBusTopology& t, CEcBusSlave* pNew, CEcBusSlave* pPrev, CEcBusSlave* pNext)
{
    pNew->m_pPrev = pPrev;
    pNew->m_pNext = pNext;
    if (pNext != EC_NULL) {
        pNext->m_pPrev = pNew;
    }
    if (pPrev != EC_NULL) {
        pPrev->m_pNext = pNew;
    } else {
        t.m_pBusSlaveRoot = pNew;
    }
    t.m_dwBusSlaves++;
}

/* the record answered in this scan at the highest bus position below dwBusIndex, NULL when there is none.
 * Replies of the slave reads come back out of order when one of their frames was late or sent again, and a new
 * record is placed after this one, so that the list stays in bus order whatever the order of the replies */
CEcBusSlave* AnsweredBefore(CEcBusTopology& t, EC_T_DWORD dwBusIndex)
{
    CEcBusSlave* pPrev = EC_NULL;
    if ((dwBusIndex != 0) && t.m_pBusSlavesByIndex->LookupNoLock(dwBusIndex - 1, pPrev) &&
        (pPrev->m_dwScanStatus != EC_BS_SCANSTATUS_UNANSWERED)) {
        return pPrev;
    }
    pPrev = EC_NULL;
    for (CEcBusSlave* pBusSlave = t.m_pBusSlaveRoot; pBusSlave != EC_NULL; pBusSlave = pBusSlave->m_pNext) {
        if ((pBusSlave->m_dwScanStatus != EC_BS_SCANSTATUS_UNANSWERED) && (pBusSlave->m_dwBusIndex < dwBusIndex) &&
            ((pPrev == EC_NULL) || (pBusSlave->m_dwBusIndex > pPrev->m_dwBusIndex))) {
            pPrev = pBusSlave;
        }
    }
    return pPrev;
}

/* a new record goes right behind the one answered before its bus position, else first */
EC_T_VOID InsertBusSlave(CEcBusTopology& t, CEcBusSlave* pNew, EC_T_DWORD dwBusIndex)
{
    CEcBusSlave* pPrev = AnsweredBefore(t, dwBusIndex);
    LinkBetween(t, pNew, pPrev, (pPrev == EC_NULL) ? t.m_pBusSlaveRoot : pPrev->m_pNext);
}

/* takes the record out of the list; its links are cleared */
EC_T_VOID UnlinkBusSlave(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    if (pBusSlave->m_pPrev != EC_NULL) {
        pBusSlave->m_pPrev->m_pNext = pBusSlave->m_pNext;
    } else if (t.m_pBusSlaveRoot == pBusSlave) {
        t.m_pBusSlaveRoot = pBusSlave->m_pNext;
    }
    if (pBusSlave->m_pNext != EC_NULL) {
        pBusSlave->m_pNext->m_pPrev = pBusSlave->m_pPrev;
    }
    pBusSlave->m_pNext = EC_NULL;
    pBusSlave->m_pPrev = EC_NULL;
    if (t.m_dwBusSlaves != 0) {
        t.m_dwBusSlaves--;
    }
}

/* removes the key when it maps to this very record (the caller holds the list lock) */
template <class KEY>
EC_T_VOID RemoveOwnKeyNoLock(CHashTableDyn<KEY, CEcBusSlave*>* pTable, KEY key, const CEcBusSlave* pBusSlave)
{
    CEcBusSlave* pFound = EC_NULL;
    if (pTable->LookupNoLock(key, pFound) && (pFound == pBusSlave)) {
        pTable->RemoveNoLock(key);
    }
}

/* keys the record under dwBusIndex; a record still registered there loses its index */
EC_T_VOID KeyBusIndex(CEcBusTopology& t, CEcBusSlave* pBusSlave, EC_T_DWORD dwBusIndex)
{
    CEcBusSlave* pHolder = EC_NULL;
    if (t.m_pBusSlavesByIndex->LookupNoLock(dwBusIndex, pHolder) && (pHolder != pBusSlave)) {
        pHolder->m_dwBusIndex = C_dwNoBusIndex;
        t.m_pBusSlavesByIndex->RemoveNoLock(dwBusIndex);
    }
    RemoveOwnKeyNoLock(t.m_pBusSlavesByIndex, pBusSlave->m_dwBusIndex, pBusSlave);
    pBusSlave->m_dwBusIndex = dwBusIndex;
    t.m_pBusSlavesByIndex->AddNoLock(dwBusIndex, pBusSlave);
}

/* the first slave found twice at one station address leaves the list for the duplicate list; a fresh record takes
 * its place and index. FALSE when no record is free */
EC_T_BOOL MoveToDuplicates(CEcBusTopology& t, CEcBusSlave* pFound, const EC_T_BYTE* pbyData)
{
    CEcBusSlave* pFresh = t.NewBusSlave();
    if (pFresh == EC_NULL) {
        return EC_FALSE;
    }
    CEcBusSlave* pNext = pFound->m_pNext;
    CEcBusSlave* pPrev = pFound->m_pPrev;
    UnlinkBusSlave(t, pFound);
    pFound->m_pBusSlaveDuplicate = pFound;
    pFound->m_pNext              = t.m_pBusSlaveDuplicate;
    t.m_pBusSlaveDuplicate       = pFound;

    LinkBetween(t, pFresh, pPrev, pNext);
    if (t.m_pBusSlaveCur == pFound) {
        t.m_pBusSlaveCur = pFresh;
    }
    pFresh->SetDlInfo(pbyData);
    EC_T_DWORD dwIndex = pFound->m_dwBusIndex;
    RemoveOwnKeyNoLock(t.m_pBusSlavesByIndex, dwIndex, pFound);
    pFresh->m_dwBusIndex = C_dwNoBusIndex;
    KeyBusIndex(t, pFresh, dwIndex);
    pFresh->m_pBusSlaveDuplicate = pFound;
    pFresh->m_wSlaveTmpFixAddr   = t.TakeTmpFixedAddress();
    return EC_TRUE;
}

/* the bus slaves fnDrop picks leave the list and both tables (with bToFreeList back to the pool); the others are
 * keyed again by their place 0, 1, 2, ... (their own bus index is left as it is) */
template <class DROP>
EC_T_VOID DropBusSlaves(CEcBusTopology& t, DROP fnDrop, EC_T_BOOL bToFreeList)
{
    OsLock(t.m_poBusSlaveListLock);
    EC_T_DWORD   dwIndex   = 0;
    CEcBusSlave* pBusSlave = t.m_pBusSlaveRoot;
    while (pBusSlave != EC_NULL) {
        CEcBusSlave* pNext = pBusSlave->m_pNext;
        RemoveOwnKeyNoLock(t.m_pBusSlavesByIndex, pBusSlave->m_dwBusIndex, pBusSlave);
        if (fnDrop(pBusSlave)) {
            RemoveOwnKeyNoLock(t.m_pBusSlavesByFixedAddress, pBusSlave->m_wStationFixedAddress, pBusSlave);
            UnlinkBusSlave(t, pBusSlave);
            if (bToFreeList) {
                t.DeleteBusSlave(pBusSlave);
            }
        } else {
            t.m_pBusSlavesByIndex->AddNoLock(dwIndex++, pBusSlave);
        }
        pBusSlave = pNext;
    }
    OsUnlock(t.m_poBusSlaveListLock);
}

EC_T_VOID LogDlInfo(CEcBusTopology& t, const EC_T_BYTE* pbyData, EC_T_WORD wAutoIncAddress)
{
    if (!EC_LOG_ENABLED(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE)) {
        return;
    }
    EC_T_CHAR  szLine[6 * EC_BS_DLINFO_LEN + 48];
    EC_T_DWORD dwPos = (EC_T_DWORD)EcSnprintf(szLine, (EC_T_INT)sizeof(szLine), "{");
    for (EC_T_DWORD dwIdx = 0; dwIdx < EC_BS_DLINFO_LEN; dwIdx++) {
        dwPos += (EC_T_DWORD)EcSnprintf(&szLine[dwPos], (EC_T_INT)(sizeof(szLine) - dwPos), (dwIdx == 0) ? "0x%02X" : ", 0x%02X",
                                        (unsigned)pbyData[dwIdx]);
    }
    EcSnprintf(&szLine[dwPos], (EC_T_INT)(sizeof(szLine) - dwPos), "}, /* AutoInc 0x%04X ESC:0x0000 */\n", (unsigned)wAutoIncAddress);
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "%s", szLine);
}

/* the neighbour a port shows in the topology print */
EC_T_INT PortNeighbour(const CEcBusTopology& t, const CEcBusSlave* pBusSlave, EC_T_WORD wPort)
{
    const CEcBusSlave* pChild = pBusSlave->m_apBusSlaveChildren[wPort];
    if (pChild != EC_NULL) {
        return (pChild->m_pCfgSlave != EC_NULL) ? (EC_T_INT)pChild->m_pCfgSlave->GetCfgFixedAddr()
                                                : (EC_T_INT)pChild->m_wStationFixedAddress;
    }
    if ((wPort == 0) && (pBusSlave == t.m_pBusSlaveMainPort)) {
        return -1;
    }
    if ((pBusSlave == t.m_pBusSlaveRedPort) && (wPort == t.m_wRedPort)) {
        return -2;
    }
    return (pBusSlave->m_awLinkPort[wPort] & EC_BSPORT_EBUS_SHORT_LOOP) ? -3 : 0;
}

EC_T_DWORD TopologyTestFlags(const CEcBusSlave* pBusSlave)
{
    EC_T_DWORD dwFlags = 0;
    if (pBusSlave->m_wFlagField & EC_BSFLAG_LINE_CROSSED) {
        dwFlags |= 0x1;
    }
    if (pBusSlave->m_wFlagField & EC_BSFLAG_FIRST_PORT_NOT_CONNECTED) {
        dwFlags |= 0x2;
    }
    for (EC_T_DWORD dwPort = 0; dwPort < EC_BS_NUM_PORTS; dwPort++) {
        if (pBusSlave->m_awLinkPort[dwPort] & EC_BSPORT_JUNCTION_RED_LINK) {
            dwFlags |= (EC_T_DWORD)0x4 << (8 * dwPort);
        }
        if (pBusSlave->m_awLinkPort[dwPort] & EC_BSPORT_JUNCTION_RED_LINE_BREAK) {
            dwFlags |= (EC_T_DWORD)0x2 << (8 * dwPort);
        }
    }
    return dwFlags;
}

/* the configured slaves with a configuration record, ordered by configured station address (insertion: a
 * configuration lists them mostly in that order; equal addresses keep the order of the slave array); the number */
EC_T_DWORD SortByCfgAddr(const CZentrel& oMaster, CEcSlave** apByAddr)
{
    EC_T_DWORD dwNum = 0;
    for (EC_T_DWORD dwIdx = 0; dwIdx < oMaster.m_nCfgSlaveCount; dwIdx++) {
        CEcSlave* pSlave = oMaster.m_ppEcSlave[dwIdx];
        if ((pSlave == EC_NULL) || (pSlave->m_pEniSlave == EC_NULL)) {
            continue;
        }
        EC_T_DWORD dwPos = dwNum++;
        while ((dwPos > 0) && (apByAddr[dwPos - 1]->m_pEniSlave->wPhysAddr > pSlave->m_pEniSlave->wPhysAddr)) {
            apByAddr[dwPos] = apByAddr[dwPos - 1];
            dwPos--;
        }
        apByAddr[dwPos] = pSlave;
    }
    return dwNum;
}

/* the first slave of the slave array configured at wAddr, as the master's own look-up finds it */
CEcSlave* FindByCfgAddr(CEcSlave* const* apByAddr, EC_T_DWORD dwNum, EC_T_WORD wAddr)
{
    EC_T_DWORD dwLo = 0;
    EC_T_DWORD dwHi = dwNum;
    while (dwLo < dwHi) {
        const EC_T_DWORD dwMid = (dwLo + dwHi) / 2;
        if (apByAddr[dwMid]->m_pEniSlave->wPhysAddr < wAddr) {
            dwLo = dwMid + 1;
        } else {
            dwHi = dwMid;
        }
    }
    return ((dwLo < dwNum) && (apByAddr[dwLo]->m_pEniSlave->wPhysAddr == wAddr)) ? apByAddr[dwLo] : EC_NULL;
}

} // namespace

EC_T_DWORD CEcBusTopology::CreateCfgTopology()
{
    if (m_pMaster == EC_NULL) {
        return EC_E_NOERROR;
    }
    /* every previous port names its slave by address: looked up in an ordered copy instead of a walk of all
     * slaves per port */
    EC_T_MEMORY_LOGGER* pMLog    = GetMemLog();
    const size_t        nIndex   = (size_t)m_pMaster->m_nCfgSlaveCount * sizeof(CEcSlave*);
    CEcSlave**          apByAddr = (nIndex == 0) ? EC_NULL : (CEcSlave**)EcCfgAlloc(pMLog, nIndex);
    if ((apByAddr == EC_NULL) && (nIndex != 0)) {
        return EC_E_NOMEMORY;
    }
    const EC_T_DWORD dwIndexed  = SortByCfgAddr(*m_pMaster, apByAddr);
    EC_T_BOOL        bAllocated = EC_TRUE;
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_pMaster->m_nCfgSlaveCount; dwIdx++) {
        CEcSlave* pSlave = m_pMaster->m_ppEcSlave[dwIdx];
        if ((pSlave == EC_NULL) || (pSlave->m_pEniSlave == EC_NULL)) {
            continue;
        }
        const EC_T_ENI_SLAVE* pEni = pSlave->m_pEniSlave;
        if ((dwIdx == 0) || (!pSlave->m_bIsGHCGroupHead && (pEni->wNumPreviousPorts == 0))) {
            EmptyList(m_oFirstSlaveList);
            bAllocated = bAllocated && (m_oFirstSlaveList.AddTail(pSlave) != EC_NULL);
        }
        /* the count and the port numbers come from the ENI: only what the arrays hold is used */
        EC_T_DWORD dwNumPrev = EC_MIN((EC_T_DWORD)pEni->wNumPreviousPorts, (EC_T_DWORD)EC_CFG_MAX_PREV_PORTS);
        for (EC_T_DWORD dwPrev = 0; dwPrev < dwNumPrev; dwPrev++) {
            const EC_T_SLAVE_PORT_DESC& oPrev = pEni->aoPreviousPort[dwPrev];
            CEcSlaveList* pChildren = EC_NULL;
            if (oPrev.wPortNumber & EC_CFG_PORT_EXCLUDED_FLAG) {
                CEcSlave* pPrevSlave = (dwIdx == 0) ? EC_NULL : m_pMaster->m_ppEcSlave[dwIdx - 1];
                pChildren = (pPrevSlave == EC_NULL) ? EC_NULL : &pPrevSlave->m_oPossibleBusChildrenList;
            } else if (oPrev.wPortNumber < EC_SLAVE_NUM_PORTS) {
                CEcSlave* pParent = FindByCfgAddr(apByAddr, dwIndexed, oPrev.wSlaveAddress);
                pChildren = (pParent == EC_NULL) ? EC_NULL : &pParent->m_aoPossiblePortChildrenList[oPrev.wPortNumber];
            }
            if (pChildren != EC_NULL) {
                bAllocated = bAllocated && (pChildren->AddTail(pSlave) != EC_NULL);
            }
        }
        if (pSlave->m_bIsGHCGroupHead) {
            bAllocated = bAllocated && (m_oHCSlavesList.AddTail(pSlave) != EC_NULL);
        }
    }
    EcCfgFree(pMLog, apByAddr, nIndex);
    return bAllocated ? EC_E_NOERROR : EC_E_NOMEMORY;
}

EC_T_DWORD CEcBusTopology::DeleteCfgTopology()
{
    for (EC_T_DWORD dwIdx = 0; (m_pMaster != EC_NULL) && (dwIdx < m_pMaster->m_nCfgSlaveCount); dwIdx++) {
        CEcSlave* pSlave = m_pMaster->m_ppEcSlave[dwIdx];
        if (pSlave == EC_NULL) {
            continue;
        }
        for (CEcSlaveList& oList : pSlave->m_aoPossiblePortChildrenList) {
            EmptyList(oList);
        }
        EmptyList(pSlave->m_oPossibleBusChildrenList);
    }
    EmptyList(m_oHCSlavesList);
    EmptyList(m_oFirstSlaveList);
    return EC_E_NOERROR;
}

EC_T_DWORD CEcBusTopology::RecordBusSlave(EC_T_WORD wAutoIncAddress, EC_T_BYTE* pbyData)
{
    OsLock(m_poBusSlaveListLock);
    EC_T_WORD    wStation   = EcGetWord(&pbyData[C_dwDlInfoStationAddr]);
    EC_T_DWORD   dwBusIndex = (EC_T_WORD)(0 - wAutoIncAddress);
    CEcBusSlave* pFound     = EC_NULL;
    CEcBusSlave* pBusSlave  = EC_NULL;
    LogDlInfo(*this, pbyData, wAutoIncAddress);
    if (!m_pBusSlavesByFixedAddress->LookupNoLock(wStation, pFound) || !pFound->AreDlInfoEqual(pbyData)) {
        pFound = EC_NULL;
    }
    if ((pFound != EC_NULL) &&
        ((pFound->m_pCfgSlave == EC_NULL) || (pFound->m_dwScanStatus == EC_BS_SCANSTATUS_UNANSWERED))) {
        pBusSlave = pFound;
        if (pBusSlave->m_dwScanStatus == EC_BS_SCANSTATUS_UNANSWERED) {
            /* a known slave is placed again as it answers: a new slave behind it whose reply came first went
             * to the front, and the known slaves ahead of it must end up before it */
            UnlinkBusSlave(*this, pBusSlave);
            InsertBusSlave(*this, pBusSlave, dwBusIndex);
        }
    } else {
        if ((pFound != EC_NULL) && (pFound->m_pBusSlaveDuplicate != pFound) && !MoveToDuplicates(*this, pFound, pbyData)) {
            OsUnlock(m_poBusSlaveListLock);
            return EC_E_MAX_BUS_SLAVES_EXCEEDED;
        }
        pBusSlave = NewBusSlave();
        if (pBusSlave == EC_NULL) {
            OsUnlock(m_poBusSlaveListLock);
            return EC_E_MAX_BUS_SLAVES_EXCEEDED;
        }
        pBusSlave->m_pBusSlaveDuplicate = pFound;
        pBusSlave->m_dwBusIndex         = C_dwNoBusIndex;
        InsertBusSlave(*this, pBusSlave, dwBusIndex);
    }
    m_pBusSlaveCur = pBusSlave;
    KeyBusIndex(*this, pBusSlave, dwBusIndex);

    CEcSlave* pCfgSlave = pBusSlave->m_pCfgSlave;
    if (pCfgSlave == EC_NULL) {
        pBusSlave->m_wSlaveTmpFixAddr = TakeTmpFixedAddress();
    } else {
        pCfgSlave->SetSlavePresence(EC_TRUE);
        /* a slave that already holds its configured address keeps it as its temporary one: the address it had
         * from an earlier scan may have been handed to another slave by now */
        pBusSlave->m_wSlaveTmpFixAddr =
            (pCfgSlave->GetCfgFixedAddr() != wStation) ? TakeTmpFixedAddress() : wStation;
    }
    pBusSlave->SetDlInfo(pbyData);
    pBusSlave->m_dwScanStatus = EC_BS_SCANSTATUS_UNDECIDED;
    m_pBusSlaveCur            = pBusSlave->m_pNext;
    OsUnlock(m_poBusSlaveListLock);
    return EC_E_NOERROR;
}

EC_T_DWORD CEcBusTopology::RecordBusSlavePrepare()
{
    m_pBusSlaveCur = m_pBusSlaveRoot;
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE,
              "/* m_dwSlavesAtStart = %d, m_bLineBreakAtStart = %d, m_wSlavesCntOnMainAtStart = %d, "
              "m_wSlavesCntOnRedAtStart = %d */\n",
              (EC_T_INT)m_dwSlavesAtStart, (EC_T_INT)m_bLineBreakAtStart, (EC_T_INT)m_wSlavesCntOnMainAtStart,
              (EC_T_INT)m_wSlavesCntOnRedAtStart);
    return EC_E_NOERROR;
}

EC_T_VOID CEcBusTopology::DeleteUnexpectedBusSlaves()
{
    DropBusSlaves(*this, [](CEcBusSlave* pBusSlave) { return (pBusSlave->m_pCfgSlave == EC_NULL) ? EC_TRUE : EC_FALSE; },
                  EC_TRUE);
}

EC_T_VOID CEcBusTopology::RemoveBusSlaveGenEniFromList()
{
    /* the pool of the configuration-generating records goes to the caller: they are not put on the free list */
    DropBusSlaves(*this, [](CEcBusSlave* pBusSlave) { return (pBusSlave->GetBusSlaveGenEni() != EC_NULL) ? EC_TRUE : EC_FALSE; },
                  EC_FALSE);
}

EC_T_VOID CEcBusTopology::PrintTopologyTest(CEcBusSlave* pBusSlave)
{
    if (!EC_LOG_ENABLED(&m_oLogParms, EC_LOG_LEVEL_VERBOSE)) {
        return;
    }
    for (; pBusSlave != EC_NULL; pBusSlave = pBusSlave->m_pNext) {
        const CEcSlave* pCfgSlave = pBusSlave->m_pCfgSlave;
        EC_T_INT nCfgAddr = (pCfgSlave != EC_NULL) ? (EC_T_INT)pCfgSlave->GetCfgFixedAddr()
                                                   : -(EC_T_INT)pBusSlave->m_wStationFixedAddress;
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE,
                  "{{0x%02X, 0x%02X, 0x%04X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%04X, 0x%04X, 0x%04X}, 0x%04X,"
                  "{0x%08X, 0x%08X, 0x%08X, 0x%08X}, 0x%08X%08X,%5d, %d,{%4d, %4d, %4d, %4d}, 0x%08X}, /* %s */\n",
                  (unsigned)pBusSlave->m_byType, (unsigned)pBusSlave->m_byRevision, (unsigned)pBusSlave->m_wBuild,
                  (unsigned)pBusSlave->m_bySupportedFmmuEntities, (unsigned)pBusSlave->m_bySupportedSyncManchannels,
                  (unsigned)pBusSlave->m_byRAMSize, (unsigned)pBusSlave->m_byPortDescriptor,
                  (unsigned)pBusSlave->m_wFeaturesSupported, (unsigned)pBusSlave->m_wStationFixedAddress,
                  (unsigned)pBusSlave->m_wStationAliasAddress, (unsigned)pBusSlave->m_wDlStatus,
                  (unsigned)pBusSlave->m_adwRecvTime[0], (unsigned)pBusSlave->m_adwRecvTime[1],
                  (unsigned)pBusSlave->m_adwRecvTime[2], (unsigned)pBusSlave->m_adwRecvTime[3],
                  (unsigned)(pBusSlave->m_qwRecvTimeProcessingUnit >> 32),
                  (unsigned)(pBusSlave->m_qwRecvTimeProcessingUnit & 0xFFFFFFFF), nCfgAddr,
                  (EC_T_INT)((pCfgSlave != EC_NULL) ? pCfgSlave->m_dwHCGroupId : 0), PortNeighbour(*this, pBusSlave, 0),
                  PortNeighbour(*this, pBusSlave, 1), PortNeighbour(*this, pBusSlave, 2),
                  PortNeighbour(*this, pBusSlave, 3), (unsigned)TopologyTestFlags(pBusSlave),
                  (pCfgSlave != EC_NULL) ? pCfgSlave->GetName() : "unknown slave");
    }
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "**************************************************\n");
}
