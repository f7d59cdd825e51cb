/*
 * CEcSlave: the replies of the register init commands and of the ECAT
 * event-mask write.
 *
 * Not built yet: the reply checks come with the slave's init commands; until
 * then a reply is taken and nothing follows from it.
 */
#include "EcSlave.h"

EC_T_VOID CEcSlave::ProcessCmdResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(dwInvokeId);
    EC_UNREFPARM(pEcCmdHeader);
}
