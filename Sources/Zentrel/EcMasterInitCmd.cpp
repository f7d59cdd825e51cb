/*
 * CZentrel: the replies of the master's own init commands and the trace line
 * of a slave's init command.
 *
 * Not built yet: both come with the master state machine; until then a reply
 * is taken and nothing follows from it, and no trace line is written.
 */
#include "EcMaster.h"

EC_T_VOID CZentrel::ProcessMasterInitCmd(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(dwInvokeId);
    EC_UNREFPARM(pEcCmdHeader);
}

EC_T_VOID CZentrel::LogInitCmd(const EcInitCmdDesc* pInitCmd, EC_T_WORD wTransition)
{
    EC_UNREFPARM(pInitCmd);
    EC_UNREFPARM(wTransition);
}
