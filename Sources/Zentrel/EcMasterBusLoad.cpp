/*
 * CZentrel: bus load per cycle. The main link device adds every frame it
 * sends to m_dwBytesPerCycleCnt; the cycle is closed after the first cyclic
 * entry's frames are sent. The object-dictionary copy of the three values
 * comes with the master's object dictionary.
 */
#include "EcMaster.h"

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
}
