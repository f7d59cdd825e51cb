/*
 * CEcMbSlave: mailbox init commands and the mailbox slave's versions of the
 * state-machine operations.
 *
 * Not built yet: they come with the mailbox init commands. Until then every
 * operation is the register-init-command one of CEcSlave, no mailbox init
 * command is ever sent (both mailbox indices stay 0xFFFF), run-time CoE init
 * commands are refused as by a slave without mailbox, and the time-out check
 * of OnTimer has nothing to check.
 */
#include "EcMbSlave.h"

EC_T_BOOL CEcMbSlave::StartInitCmds(EC_T_WORD wTransition, EC_T_BOOL bRetry)
{
    return CEcSlave::StartInitCmds(wTransition, bRetry);
}

EC_T_BOOL CEcMbSlave::AreInitCmdsActive()
{
    return CEcSlave::AreInitCmdsActive();
}

EC_T_BOOL CEcMbSlave::AreAllInitCmdsProcessed()
{
    return CEcSlave::AreAllInitCmdsProcessed();
}

EC_T_VOID CEcMbSlave::StopInitCmds(EC_T_WORD wTransition, EC_T_WORD wCurrTransition, EC_T_DWORD dwErrorCode)
{
    CEcSlave::StopInitCmds(wTransition, wCurrTransition, dwErrorCode);
}

EC_T_DWORD CEcMbSlave::AddCoeInitCmds(EC_T_ADD_COE_INITCMD_DESC_ENTRY* pbCoeInitCmds, EC_T_WORD wCount)
{
    return CEcSlave::AddCoeInitCmds(pbCoeInitCmds, wCount);
}

EC_T_STATEMACH_RES CEcMbSlave::SlaveStateMachine()
{
    return CEcSlave::SlaveStateMachine();
}

EC_T_VOID CEcMbSlave::ResetSlaveStateMachine()
{
    CEcSlave::ResetSlaveStateMachine();
}

EC_T_VOID CEcMbSlave::StabilizeSlaveStateMachine()
{
    CEcSlave::StabilizeSlaveStateMachine();
}

EC_T_VOID CEcMbSlave::CancelSlaveStateMachine()
{
    CEcSlave::CancelSlaveStateMachine();
}

EC_T_VOID CEcMbSlave::SetSlavePresence(EC_T_BOOL bPresent)
{
    CEcSlave::SetSlavePresence(bPresent);
}

EC_T_VOID CEcMbSlave::CheckMbxInitCmdTimeout() {}
