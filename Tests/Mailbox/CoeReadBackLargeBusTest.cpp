/*
 * Mailbox flows on every CoE slave of generated lines of 100 and 500 slaves (200 under the sanitizers) at once, in lockstep (see
 * MbxReadBackFlows): downloads of a 32-bit value with an upload of a second client beside, an FoE download beside on
 * some, under random loss and queue refusals, a link outage and a silence of a second. Every request ends once
 * within its time-out with its result or its code, values read back are the ones the slave holds and the ones
 * confirmed, nothing is taken twice, and after the faults every slave's next round succeeds.
 */
#include "MbxReadBackFlows.h"

#include "EniGenerator.h"
#include "LargestBus.h"

namespace {

void RunFlows(unsigned nSlaves)
{
    SCOPED_TRACE(std::to_string(nSlaves) + " slaves");
    EniMailboxOptions oMbx;
    oMbx.bFoe = true;
    MbxReadBackFlows b(GenerateEni(nSlaves, false, oMbx), nSlaves, nSlaves);
    ASSERT_TRUE(b.Start());
    b.Run(400, true, true);
    b.Outage(300);
    b.Run(400, true, true);
    b.Silence(1000);
    b.Run(400, true, true);
    b.Finish();
    EXPECT_LT(b.Flows() * 10, b.UploadsOk()) << "loss is no reason for most rounds to fail";
    EXPECT_LT(0u, b.FoeOk());
    b.NextRoundsSucceed();
    for (size_t i = 0; i < std::min<size_t>(b.aFaults.size(), 20); i++) {
        ADD_FAILURE() << b.aFaults[i];
    }
    EXPECT_EQ(0u, b.aFaults.size());
}

} // namespace

TEST(CoeReadBackLargeBus, EveryFlowOfEverySlaveEndsInItsTimeAndReadsBackWhatWasWrittenUnderLossOutageAndSilence)
{
    RunFlows(100);
    RunFlows(C_nLargestBus);
}
