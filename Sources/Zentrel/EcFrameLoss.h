/*
 * Simulated frame loss of one direction of a link device: a number of good
 * frames after configuration, then random loss (parts per million), a fixed
 * good/lost pattern, or both.
 */
#ifndef EC_FRAMELOSS_H
#define EC_FRAMELOSS_H

#include "EcType.h"

typedef enum _EC_T_FRAME_LOSS_SIMULATION_MODE
{
    eFrameLossSim_OFF       = 0,
    eFrameLossSim_RANDOM    = 1,
    eFrameLossSim_FIXED     = 2,
    eFrameLossSim_MIXED     = 3,
    eFrameLossSim_BCppDummy = 0x7FFFFFFF
} EC_T_FRAME_LOSS_SIMULATION_MODE;

class CEcFrameLoss
{
public:
    CEcFrameLoss();

    /* stores the settings, clears both counters and picks the mode */
    EC_T_VOID SetFrameLossSimulation(EC_T_DWORD dwNumGoodFramesAfterStart, EC_T_DWORD dwFrameLossLikelihoodPpm,
                                     EC_T_DWORD dwFixedLossNumGoodFrames, EC_T_DWORD dwFixedLossNumLostFrames);

    /* counts one frame and tells whether it is to be dropped */
    EC_T_BOOL IsThisFrameLost();

    EC_T_BOOL  IsOn() const { return (m_EFrameLossSimulationMode != eFrameLossSim_OFF) ? EC_TRUE : EC_FALSE; }
    EC_T_FRAME_LOSS_SIMULATION_MODE GetMode() const { return m_EFrameLossSimulationMode; }
    EC_T_DWORD GetFrameCounter() const { return m_dwFrameCounter; }
    EC_T_DWORD GetLostFrameCounter() const { return m_dwLostFrameCounter; }

private:
    EC_T_FRAME_LOSS_SIMULATION_MODE m_EFrameLossSimulationMode;
    EC_T_DWORD                      m_dwNumGoodFramesAfterStart;
    EC_T_DWORD                      m_dwFrameLossLikelihoodPpm;
    EC_T_DWORD                      m_dwFixedLossNumGoodFrames;
    EC_T_DWORD                      m_dwFixedLossNumLostFrames;
    EC_T_DWORD                      m_dwFrameCounter;
    EC_T_DWORD                      m_dwLostFrameCounter;
};

#endif /* EC_FRAMELOSS_H */
