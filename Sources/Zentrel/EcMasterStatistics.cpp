/*
 * CZentrel: the statistics the master timer keeps: the slaves' error counters
 * collected one bus slave per call (periodically or once on request), and the
 * second of the mailbox statistics and of the bus load, whose values go to the
 * object dictionary (0x2200).
 */
#include "EcMaster.h"

#include <string.h>

#include "EcAtomicWord.h"
#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcError.h"
#include "EcOsLockGuard.h"
#include "EcSdoServ.h"

namespace {

/* the ESC error counters: receive, forwarded, processing-unit, PDI and lost-link counters */
const EC_T_WORD C_wErrorCountersAdo = 0x0300;
// Together with the start address this covers 0x0300 to 0x0313, so one datagram reads or clears
// the whole counter block of a slave.
const EC_T_WORD C_wErrorCountersLen = 20;
const EC_T_DWORD C_dwMasterInfoPeriodMs = 1000;
// As a slave id this value turns ClearSlaveStatistics into a broadcast clear instead of a lookup
// of one slave.
const EC_T_DWORD C_dwAllSlaves          = 0xFFFFFFFF;

/* the running second's count becomes the value of the last second */
EC_T_VOID CloseMailboxSecond(EC_T_STATISTIC_TRANSFER* pTotal, EC_T_STATISTIC_TRANSFER_CUR* pCur)
{
    // Just the last-second values and the running counts change here; the totals of the same
    // record are left as they are.
    EcWordStoreRelaxed(&pTotal->Cnt.dwLast, pCur->dwCnt);
    EcWordStoreRelaxed(&pTotal->Bytes.dwLast, pCur->dwBytes);
    pCur->dwCnt          = 0;
    pCur->dwBytes        = 0;
}

} // namespace

// The mask holds eight bits per entry, and bit 8 * entry + value clears one counter. Bit 13, for
// example, is entry 1, value 5, the last-second count of the write direction. A 64-bit mask has
// room for eight entries, so the shift is defined as long as eMbxStatistics_Count does not exceed
// 8.
EC_T_VOID CZentrel::ClearMailboxStatisticsCounters(EC_T_UINT64 qwClear)
{
    for (EC_T_DWORD dwEntry = 0; dwEntry < eMbxStatistics_Count; dwEntry++) {
        EC_T_STATISTIC_TRANSFER_DUPLEX* p = &m_MailboxStatistics[dwEntry];
        /* the eight values of an entry in the order of their clear bits */
        EC_T_DWORD* apdwValue[8] = {&p->Read.Cnt.dwTotal,    &p->Read.Cnt.dwLast,    &p->Read.Bytes.dwTotal,
                                    &p->Read.Bytes.dwLast,   &p->Write.Cnt.dwTotal,  &p->Write.Cnt.dwLast,
                                    &p->Write.Bytes.dwTotal, &p->Write.Bytes.dwLast};
        for (EC_T_DWORD dwValue = 0; dwValue < 8; dwValue++) {
            if ((qwClear >> (8 * dwEntry + dwValue)) & 1) {
                EcWordStoreRelaxed(apdwValue[dwValue], (EC_T_DWORD)0);
            }
        }
    }
}

// The request flag is set for a period of 0 as well: RunSlaveStatistics then collects one full
// round and leaves the timer stopped. With another period the first round starts at once instead
// of after the first period.
EC_T_DWORD CZentrel::SetSlaveStatisticsPeriod(EC_T_DWORD dwPeriod)
{
    m_dwSlaveStatisticsPeriod = dwPeriod;
    if (dwPeriod != 0) {
        m_oSlaveStatisticsTimer.Start(dwPeriod, &m_dwMsecCounter);
    } else {
        m_oSlaveStatisticsTimer.Stop();
    }
    m_bSlaveStatisticsRequested = EC_TRUE;
    return EC_E_NOERROR;
}

// Clears the counters kept in the master first, then queues a register write that clears those in
// the slaves. An unknown slave id returns before anything is queued.
EC_T_DWORD CZentrel::ClearSlaveStatistics(EC_T_DWORD dwSlaveId)
{
    ECAT_SLAVECMD_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    {
        /* an API thread's call: the job task releases bus slaves and stores their counters under the list lock */
        CEcOsLockGuard oLock(BusSlaveListLock());
        if (dwSlaveId == C_dwAllSlaves) {
            for (CEcBusSlave* p = (m_pBusTopology == EC_NULL) ? EC_NULL : m_pBusTopology->m_pBusSlaveRoot; p != EC_NULL;
                 p = p->m_pNext) {
                p->ClearStatisticCounters();
            }
        } else {
            CEcBusSlave* pBusSlave = GetBusSlaveBySlaveId(dwSlaveId);
            if (pBusSlave == EC_NULL) {
                return EC_E_NOTFOUND;
            }
            pBusSlave->ClearStatisticCounters();
            oContext.wFixedAddr = pBusSlave->m_wStationFixedAddress;
        }
    }
    // The queueing happens after the list lock is released. The station address was copied into
    // the context under the lock, so the bus slave is not touched any more.
    if (dwSlaveId == C_dwAllSlaves) {
        return QueueRegisterCmdReq(EC_NULL, INVOKE_ID_SLV_STATISTICS_CLR_ALL, EC_CMD_TYPE_BWR, 0, C_wErrorCountersAdo,
                                   C_wErrorCountersLen, EC_NULL);
    }
    return QueueRegisterCmdReq(&oContext, INVOKE_ID_SLV_STATISTICS_CLEAR, EC_CMD_TYPE_FPWR, oContext.wFixedAddr,
                               C_wErrorCountersAdo, C_wErrorCountersLen, EC_NULL);
}

// Queues the read for one slave per call and returns EC_TRUE when the round is over or there is
// nothing to read. With three slaves the calls queue index 0, 1 and 2 and return EC_FALSE,
// EC_FALSE and EC_TRUE, and the index is back at 0.
EC_T_BOOL CZentrel::ReadSlaveStatisticsSliced()
{
    if ((m_pBusTopology == EC_NULL) || (m_pBusTopology->m_pBusSlavesByIndex == EC_NULL)) {
        return EC_TRUE;
    }
    CEcBusSlave* pBusSlave = EC_NULL;
    // The index outlives the call, while the topology may have changed since. An index that finds
    // no slave restarts the round at 0.
    if (!m_pBusTopology->m_pBusSlavesByIndex->Lookup(m_dwSlaveStatisticsIdxCur, pBusSlave) || (pBusSlave == EC_NULL)) {
        m_dwSlaveStatisticsIdxCur = 0;
        if (!m_pBusTopology->m_pBusSlavesByIndex->Lookup(0, pBusSlave) || (pBusSlave == EC_NULL)) {
            return EC_TRUE;
        }
    }
    ECAT_SLAVECMD_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    oContext.wFixedAddr = pBusSlave->m_wStationFixedAddress;
    if (QueueRegisterCmdReq(&oContext, INVOKE_ID_SLV_STATISTICS_READ, EC_CMD_TYPE_FPRD, pBusSlave->m_wStationFixedAddress,
                            C_wErrorCountersAdo, C_wErrorCountersLen, EC_NULL) != EC_E_NOERROR) {
        /* the same slave at the next call */
        return EC_FALSE;
    }
    m_dwSlaveStatisticsIdxCur++;
    if (m_dwSlaveStatisticsIdxCur >= GetScanBusSlaveCount()) {
        m_dwSlaveStatisticsIdxCur = 0;
        return EC_TRUE;
    }
    return EC_FALSE;
}

// In INIT and below the byte count is dropped, so the first second closed later does not contain
// bytes from that time.
EC_T_VOID CZentrel::MasterInfoSecondComplete()
{
    if (m_eCurMasterLogicalState <= EC_MASTER_STATE_INIT) {
        m_dwBytesPerSecondCnt = 0;
        return;
    }
    for (EC_T_DWORD dwEntry = 0; dwEntry < eMbxStatistics_Count; dwEntry++) {
        CloseMailboxSecond(&m_MailboxStatistics[dwEntry].Read, &m_MailboxStatisticsCur[dwEntry].Read);
        CloseMailboxSecond(&m_MailboxStatistics[dwEntry].Write, &m_MailboxStatisticsCur[dwEntry].Write);
    }
    CloseBusLoadPeriod(&m_dwBytesPerSecondCnt, &m_dwBytesPerSecondAct, &m_dwBytesPerSecondMin, &m_dwBytesPerSecondMax);
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->EntrySet_BusLoadSecond(m_dwBytesPerSecondAct, m_dwBytesPerSecondMin, m_dwBytesPerSecondMax);
    }
}

// While a round is unfinished neither the flag nor the timer is touched, so the next call goes on
// with the next slave. The timer restarts after the last slave, which makes the period run from
// the end of one round to the start of the next.
EC_T_VOID CZentrel::RunSlaveStatistics()
{
    if (!m_bSlaveStatisticsRequested && !m_oSlaveStatisticsTimer.IsElapsed()) {
        return;
    }
    if (!ReadSlaveStatisticsSliced()) {
        return;
    }
    m_bSlaveStatisticsRequested = EC_FALSE;
    if (m_dwSlaveStatisticsPeriod == 0) {
        m_oSlaveStatisticsTimer.Stop();
    } else {
        m_oSlaveStatisticsTimer.Start(m_dwSlaveStatisticsPeriod, &m_dwMsecCounter);
    }
}

EC_T_VOID CZentrel::RunMasterInfoTick()
{
    // The first call just starts the timer, so the first second is closed 1000 ms later at the
    // earliest.
    if (!m_MasterInfoTimer.IsStarted()) {
        m_MasterInfoTimer.Start(C_dwMasterInfoPeriodMs, &m_dwMsecCounter);
    }
    if (m_MasterInfoTimer.IsElapsed()) {
        m_MasterInfoTimer.Start(C_dwMasterInfoPeriodMs, &m_dwMsecCounter);
        MasterInfoSecondComplete();
    }
}
