/*
 * Simulated frame loss of one direction.
 */
#include <stdlib.h>

#include "EcFrameLoss.h"

CEcFrameLoss::CEcFrameLoss()
    : m_EFrameLossSimulationMode(eFrameLossSim_OFF), m_dwNumGoodFramesAfterStart(0), m_dwFrameLossLikelihoodPpm(0),
      m_dwFixedLossNumGoodFrames(0), m_dwFixedLossNumLostFrames(0), m_dwFrameCounter(0), m_dwLostFrameCounter(0)
{
}

// Restarts the simulation, counters included. The fixed pattern needs both of its counts: 10 good
// and 0 lost with a likelihood of 0 switches the simulation off.
EC_T_VOID CEcFrameLoss::SetFrameLossSimulation(EC_T_DWORD dwNumGoodFramesAfterStart, EC_T_DWORD dwFrameLossLikelihoodPpm,
                                               EC_T_DWORD dwFixedLossNumGoodFrames, EC_T_DWORD dwFixedLossNumLostFrames)
{
    m_dwNumGoodFramesAfterStart = dwNumGoodFramesAfterStart;
    m_dwFrameLossLikelihoodPpm  = dwFrameLossLikelihoodPpm;
    m_dwFixedLossNumGoodFrames  = dwFixedLossNumGoodFrames;
    m_dwFixedLossNumLostFrames  = dwFixedLossNumLostFrames;
    m_dwFrameCounter            = 0;
    m_dwLostFrameCounter        = 0;

    EC_T_BOOL bFixed = ((dwFixedLossNumGoodFrames != 0) && (dwFixedLossNumLostFrames != 0)) ? EC_TRUE : EC_FALSE;
    if (dwFrameLossLikelihoodPpm != 0) {
        m_EFrameLossSimulationMode = bFixed ? eFrameLossSim_MIXED : eFrameLossSim_RANDOM;
    } else {
        m_EFrameLossSimulationMode = bFixed ? eFrameLossSim_FIXED : eFrameLossSim_OFF;
    }
}

EC_T_BOOL CEcFrameLoss::IsThisFrameLost()
{
    if (m_EFrameLossSimulationMode == eFrameLossSim_OFF) {
        return EC_FALSE;
    }
    m_dwFrameCounter++;
    // With 5 good frames after start, frames 1 to 5 pass and the sixth is the first that can be
    // lost.
    if (m_dwFrameCounter <= m_dwNumGoodFramesAfterStart) {
        return EC_FALSE;
    }
    EC_T_BOOL bLost = EC_FALSE;
    if ((m_EFrameLossSimulationMode == eFrameLossSim_RANDOM) || (m_EFrameLossSimulationMode == eFrameLossSim_MIXED)) {
        EC_T_UINT64 qwRand = (EC_T_UINT64)(EC_T_DWORD)rand() & 0x7FFFFFFFu;
        // Scales the 31-bit number to 0..1000000, in 64 bits because the product exceeds 32. A
        // draw of 0x40000000 gives 500000, which loses the frame at a likelihood of 500001 but not
        // at 500000.
        if ((qwRand * 1000000u / 0x7FFFFFFFu) < m_dwFrameLossLikelihoodPpm) {
            bLost = EC_TRUE;
        }
    }
    if (!bLost && ((m_EFrameLossSimulationMode == eFrameLossSim_FIXED) || (m_EFrameLossSimulationMode == eFrameLossSim_MIXED))) {
        /* good and lost are both non-zero in these modes; the sum is taken in
         * 64 bits so that it cannot wrap */
        EC_T_UINT64 qwPeriod = (EC_T_UINT64)m_dwFixedLossNumGoodFrames + m_dwFixedLossNumLostFrames;
        // The remainder is the place within one period: with 3 good and 2 lost, remainders 0 to 2
        // pass, 3 and 4 are lost. It follows the frame counter alone, so random losses in mixed
        // mode do not shift the pattern.
        if (((EC_T_UINT64)(m_dwFrameCounter - m_dwNumGoodFramesAfterStart) % qwPeriod) >= m_dwFixedLossNumGoodFrames) {
            bLost = EC_TRUE;
        }
    }
    if (bLost) {
        m_dwLostFrameCounter++;
    }
    return bLost;
}
