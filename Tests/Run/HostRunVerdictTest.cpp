/*
 * The host program's last line after a run: a bus that was lost is named
 * before what followed from it (slaves out of OP); a bus with some slaves
 * gone says how many; a quiet firmware (-v 0) gets a line of the host's.
 */
#include <gtest/gtest.h>

#include "HostRunVerdict.h"

TEST(HostRunVerdict, TheLastLineNamesTheLostBusFirst)
{
    struct Case
    {
        const char* szWhat;
        HostRunEnd  oEnd;
        const char* szLine;
    };
    auto End = [](bool bFailed, int nVerbose, unsigned long ulMandatory, unsigned long ulMissing,
                  unsigned long ulOutOfOp) {
        HostRunEnd o;
        o.bFailed     = bFailed;
        o.nVerbose    = nVerbose;
        o.ulMandatory = ulMandatory;
        o.ulMissing   = ulMissing;
        o.ulOutOfOp   = ulOutOfOp;
        return o;
    };
    const Case aCases[] = {
        {"a healthy run", End(false, 1, 8, 0, 0), ""},
        {"the bus lost", End(true, 1, 8, 8, 8),
         "pelmaster: the run failed: the bus does not answer: none of its 8 configured slaves is on it\n"},
        {"the bus lost, the firmware quiet", End(true, 0, 8, 8, 8),
         "pelmaster: the run failed: the bus does not answer: none of its 8 configured slaves is on it\n"},
        {"part of the bus gone", End(true, 1, 8, 3, 3), "pelmaster: the run failed: 3 configured slaves are not on the bus\n"},
        {"slaves back but not in OP", End(true, 1, 8, 0, 8),
         "pelmaster: the run failed: 8 configured slaves were not in OP when it ended, and nothing asks for OP again "
         "once they leave it\n"},
        {"another failure, the firmware quiet", End(true, 0, 8, 0, 0),
         "pelmaster: the run failed; -v 0 keeps the firmware's messages back, -v 1 shows why\n"},
        {"another failure, the firmware told it", End(true, 1, 8, 0, 0), ""},
        {"a run that never reached the bus", End(true, 1, 0, 0, 0), ""},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(c.szLine, HostRunLastLine(c.oEnd)) << c.szWhat;
    }
}
