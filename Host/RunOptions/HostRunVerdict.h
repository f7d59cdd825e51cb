/*
 * The host program's last line after a run: what failed, in the words a user
 * acts on. A bus that was lost is named first: with none of its configured
 * slaves found, the run failed because the bus does not answer, whatever else
 * the run also saw (slaves out of OP follow from it).
 */
#ifndef HOST_RUN_VERDICT_H
#define HOST_RUN_VERDICT_H

#include <string>

/* What the firmware's run left for its verdict (PelMasterIni.h). */
struct HostRunEnd
{
    bool          bFailed = false;     /* the exit status is not 0 */
    int           nVerbose = 1;        /* the firmware's -v; 0 keeps its messages back */
    unsigned long ulMandatory = 0;     /* configured slaves of no hot-connect group */
    unsigned long ulMissing = 0;       /* of them, not on the bus at the shut-down */
    unsigned long ulOutOfOp = 0;       /* of them, not in OP when the run's time ended */
};

/* the last line (with its line feed), empty when the run has nothing to add */
std::string HostRunLastLine(const HostRunEnd& oEnd);

#endif /* HOST_RUN_VERDICT_H */
