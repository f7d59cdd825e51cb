/*
 * CZentrel: the statistics the master timer keeps: the slaves' error counters
 * collected one bus slave per call, and the bus-load second. The mailbox part
 * of the second comes with the mailbox statistics, and the object-dictionary
 * copy of the bus load with the master's object dictionary.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcBusSlave.h"
#include "EcBusTopology.h"

namespace {

/* the ESC error counters: receive, forwarded, processing-unit, PDI and lost-link counters */
const EC_T_WORD C_wErrorCountersAdo = 0x0300;
const EC_T_WORD C_wErrorCountersLen = 20;
const EC_T_DWORD C_dwMasterInfoPeriodMs = 1000;

} // namespace

EC_T_BOOL CZentrel::ReadSlaveStatisticsSliced()
{
    if ((m_pBusTopology == EC_NULL) || (m_pBusTopology->m_pBusSlavesByIndex == EC_NULL)) {
        return EC_TRUE;
    }
    CEcBusSlave* pBusSlave = EC_NULL;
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

EC_T_VOID CZentrel::MasterInfoSecondComplete()
{
    if (m_eCurMasterLogicalState <= EC_MASTER_STATE_INIT) {
        m_dwBytesPerSecondCnt = 0;
        return;
    }
    CloseBusLoadPeriod(&m_dwBytesPerSecondCnt, &m_dwBytesPerSecondAct, &m_dwBytesPerSecondMin, &m_dwBytesPerSecondMax);
}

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
    if (!m_MasterInfoTimer.IsStarted()) {
        m_MasterInfoTimer.Start(C_dwMasterInfoPeriodMs, &m_dwMsecCounter);
    }
    if (m_MasterInfoTimer.IsElapsed()) {
        m_MasterInfoTimer.Start(C_dwMasterInfoPeriodMs, &m_dwMsecCounter);
        MasterInfoSecondComplete();
    }
}
