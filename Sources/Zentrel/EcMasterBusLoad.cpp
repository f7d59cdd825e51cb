/*
 * CZentrel: bus load per cycle. The main link device adds every frame it
 * sends to m_dwBytesPerCycleCnt; the cycle is closed after the first cyclic
 * entry's frames are sent, and its three values go to the object dictionary
 * (0x2200).
 */
#include "EcMaster.h"

#include "EcSdoServ.h"

EC_T_VOID CZentrel::CloseBusLoadPeriod(EC_T_DWORD* pdwCnt, EC_T_DWORD* pdwAct, EC_T_DWORD* pdwMin, EC_T_DWORD* pdwMax)
{
    *pdwAct = *pdwCnt;
    *pdwCnt = 0;
    *pdwMin = EC_MIN(*pdwMin, *pdwAct);
    *pdwMax = EC_MAX(*pdwMax, *pdwAct);
}

EC_T_VOID CZentrel::BusLoadMeaCycleComplete()
{
    /* no statistics before the master has left INIT: start-up traffic would only skew the minimum */
    if (m_eCurMasterLogicalState <= EC_MASTER_STATE_INIT) {
        m_dwBytesPerCycleCnt = 0;
        return;
    }
    CloseBusLoadPeriod(&m_dwBytesPerCycleCnt, &m_dwBytesPerCycleAct, &m_dwBytesPerCycleMin, &m_dwBytesPerCycleMax);
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->EntrySet_BusLoadCycle(m_dwBytesPerCycleAct, m_dwBytesPerCycleMin, m_dwBytesPerCycleMax);
    }
}
