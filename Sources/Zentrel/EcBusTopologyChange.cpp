/*
 * Topology change and link status.
 *
 * Built so far: raising the change, which the per-tick entry needs. The
 * working-counter detector, the link-status reactions and the test for a
 * change during a scan come with topology building.
 */
#include "EcBusTopology.h"

#include "EcLog.h"
#include "EcMaster.h"

EC_T_VOID CEcBusTopology::SetTopologyChanged()
{
    if (m_bTopologyChangedMasked) {
        m_oTopologyChangeDelayTimer.Stop();
        return;
    }
    if (m_bTopologyChanged) {
        return;
    }
    m_oTopologyChangeDelayTimer.Stop();
    m_bTopologyKnown   = EC_FALSE;
    m_bTopologyChanged = EC_TRUE;
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_INFO, "SetTopologyChanged() Slave count = %d, BusSlave count = %d, Expected WKC = %d\n",
              (EC_T_INT)((m_pMaster == EC_NULL) ? 0xFFFF : m_pMaster->m_wALStatusWkc), (EC_T_INT)m_dwBusSlaves,
              (EC_T_INT)((m_pMaster == EC_NULL) ? 0xFFFF : m_pMaster->m_wALStatusExpectedWkc));
}
