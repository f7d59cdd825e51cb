#include "InSyncWatch.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "EcDistributedClocks.h"
#include "EcMaster.h"
#include "SimSegment.h"

namespace {
const uint16_t C_wAlStateMask = 0x0F, C_wSafeop = 4, C_wOp = 8;
/* a slave that no frame has reached for this long before the frames' last pass is off the bus (unplugged, behind a
 * closed port) */
const int64_t C_llOffTheBusNs = 10000000;
}

InSyncWatch::InSyncWatch(const SimSegment& oSeg, size_t nRefAt, std::function<bool(size_t)> fnWatched)
    : nRef(nRefAt), m_oSeg(oSeg), m_fnWatched(std::move(fnWatched))
{
}

void InSyncWatch::Sample(const CZentrel& oMaster)
{
    const size_t    nRefNow = nRef;
    const SimSlave& oRef    = m_oSeg.Slave(nRefNow);
    bInSync              = (oMaster.m_pDistributedClks->m_bInSync != EC_FALSE);
    if (!bOn) {
        return;
    }
    m_nCycles++;
    if (!bInSync || !oRef.Powered()) {
        return;
    }
    nCyclesInSync++;
    const int64_t  llNow = m_oSeg.Now();
    const uint64_t qwRef = oRef.SystemTimeAt(llNow);
    uint64_t       qwMax = 0;
    size_t         nMax  = 0;
    /* the frames' last pass: a silent bus is still the bus, its clocks run on unmeasured */
    int64_t llLastFrame = 0;
    for (size_t i = 0; i < m_oSeg.SlaveCount(); i++) {
        llLastFrame = std::max(llLastFrame, m_oSeg.LastProcessingNs(i));
    }
    for (size_t i = 0; i < m_oSeg.SlaveCount(); i++) {
        const SimSlave& oSlave = m_oSeg.Slave(i);
        const uint16_t  wState = (uint16_t)(oSlave.AlStatus() & C_wAlStateMask);
        if ((i == nRefNow) || !oSlave.Powered() || ((wState != C_wSafeop) && (wState != C_wOp)) ||
            (m_oSeg.LastProcessingNs(i) < llLastFrame - C_llOffTheBusNs) ||
            (m_fnWatched && !m_fnWatched(i))) {
            continue;
        }
        /* 32-bit clocks: the difference in their width */
        const int64_t llDiff = (int64_t)(int32_t)(uint32_t)(oSlave.SystemTimeAt(llNow) - qwRef);
        if ((uint64_t)std::llabs(llDiff) > qwMax) {
            qwMax = (uint64_t)std::llabs(llDiff);
            nMax  = i;
        }
    }
    if (qwMax > C_qwSyncWindowNs) {
        if (nCyclesOff++ == 0) {
            nFirstOffSlave = nMax;
            nFirstOffCycle = m_nCycles;
        }
        qwWorstOffNs = std::max<uint64_t>(qwWorstOffNs, qwMax);
    }
}
