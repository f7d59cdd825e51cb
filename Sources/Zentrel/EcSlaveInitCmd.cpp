/*
 * CEcSlave: the register init-command list, sending a transition's init
 * commands one at a time and ending the transition.
 *
 * Not built yet: the list and the sending come with the slave's init
 * commands; until then the list stays empty, no command is sent and a
 * transition ends at once as failed (the requested state is not reached).
 */
#include "EcSlave.h"

#include "EcError.h"
#include "EcMaster.h"

EC_T_BOOL CEcSlave::AreInitCmdsActive()
{
    return ((m_wInitCmdsCurrent != EC_SLAVE_NO_INITCMD) || (m_wMasterInitCmdsCurrent != EC_SLAVE_NO_INITCMD)) ? EC_TRUE
                                                                                                               : EC_FALSE;
}

EC_T_BOOL CEcSlave::AreAllInitCmdsProcessed()
{
    EC_T_WORD wMasterCount = (m_pMaster == EC_NULL) ? (EC_T_WORD)0 : m_pMaster->m_nInitCmdsCount;
    return ((m_wInitCmdsCurrent >= m_wInitCmdsCount) && (m_wMasterInitCmdsCurrent >= wMasterCount)) ? EC_TRUE : EC_FALSE;
}

/* ---- not built yet: the init commands ------------------------------------------------------------- */

EC_T_DWORD CEcSlave::BuildInitCmdList(EC_T_ENI_SLAVE* pEniSlave)
{
    EC_UNREFPARM(pEniSlave);
    return EC_E_NOERROR;
}

EC_T_BOOL CEcSlave::StartInitCmds(EC_T_WORD wTransition, EC_T_BOOL bRetry)
{
    EC_UNREFPARM(bRetry);
    StopInitCmds(EC_TRANSITION_FAILED, wTransition, EC_E_NOTSUPPORTED);
    return EC_TRUE;
}

EC_T_VOID CEcSlave::StopInitCmds(EC_T_WORD wTransition, EC_T_WORD wCurrTransition, EC_T_DWORD dwErrorCode)
{
    EC_UNREFPARM(wTransition);
    EC_UNREFPARM(wCurrTransition);
    EC_UNREFPARM(dwErrorCode);
    m_bInitCmdFailedError = EC_TRUE;
}
