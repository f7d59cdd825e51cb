/*
 * CEcMbSlave: the answers of the slave to its CoE init commands.
 *
 * Not built yet: they come with the mailbox init commands. Until then no
 * mailbox init command is ever sent, so an answer to one is dropped, counted
 * and logged.
 */
#include "EcMbSlave.h"

EC_T_VOID CEcMbSlave::ProcessCoEInitCmdResponse(ETHERCAT_MBOX_HEADER* pMBox)
{
    DropMbxNoClient("CoE", pMBox);
}
