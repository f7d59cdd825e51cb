/*
 * The scan's EEPROM machine with its datagrams refused as a full queue refuses them (the queue's fault knob): a
 * reading whose steps cannot be queued ends with the time-out the scan asks for, and a machine a run left in its
 * time-out reads again when the next scan asks it to.
 */
#include "EepromRig.h"
#include "QueueRefusal.h"

#include "EcError.h"

TEST(EepromRefusal, AReadingThatCannotBeQueuedEndsWithTheTimeOutAndTheNextReadingStartsOver)
{
    EepromOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    {
        /* every datagram of the reading */
        QueueRefusal oKnob(INVOKE_ID_SB_EEP_WRITEADDR, INVOKE_ID_SB_EEP_CHKSUMERROR, 0, 0);
        EXPECT_EQ(50u, oRig.Read(50));
        EXPECT_GT(oKnob.Refused(), 0u);
        /* the scan's time limit ran out */
        oRig.oTopo.m_eReqEEPState = ecbtsme_timeout;
        oRig.Job();
        EXPECT_EQ(ecbtsme_timeout, oRig.oTopo.m_eCurEEPState);
        EXPECT_EQ(EC_E_TIMEOUT, oRig.oTopo.m_dwEEPResult);
        EXPECT_TRUE(oRig.Logged("BTEEPStateMachine: Timeout in "));
    }
    /* The run ended without resetting the machine: the next scan's reading asks for its end again. */
    EXPECT_LT(oRig.Read(), 100u);
    EXPECT_EQ(ecbtsme_done, oRig.oTopo.m_eCurEEPState);
    EXPECT_EQ(EC_E_NOERROR, oRig.oTopo.m_dwEEPResult);
    for (size_t n = 0; n < oRig.aBus.size(); n++) {
        EXPECT_EQ(oRig.pSegment->Slave(n).Sii().ProductCode(), oRig.aBus[n]->m_dwProductCode) << n;
    }
}
