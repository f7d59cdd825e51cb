/*
 * Turns the counts a run left behind into one closing line, testing the causes in order so that
 * the first that applies hides the later ones.
 */
#include "HostRunVerdict.h"

std::string HostRunLastLine(const HostRunEnd& oEnd)
{
    const std::string oFailed = "pelmaster: the run failed: ";
    // The test for 0 is needed: with no mandatory slaves both counts are 0 and equal, which is no
    // lost bus.
    if (oEnd.ulMissing != 0 && oEnd.ulMissing == oEnd.ulMandatory) {
        return oFailed + "the bus does not answer: none of its " + std::to_string(oEnd.ulMandatory) +
               " configured slaves is on it\n";
    }
    if (oEnd.ulMissing != 0) {
        return oFailed + std::to_string(oEnd.ulMissing) + " configured slaves are not on the bus\n";
    }
    if (oEnd.ulOutOfOp != 0) {
        return oFailed + std::to_string(oEnd.ulOutOfOp) +
               " configured slaves were not in OP when it ended, and nothing asks for OP again once they leave it\n";
    }
    if (oEnd.bFailed && oEnd.nVerbose == 0) {
        return "pelmaster: the run failed; -v 0 keeps the firmware's messages back, -v 1 shows why\n";
    }
    return std::string();
}
