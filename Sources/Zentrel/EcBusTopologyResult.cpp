/*
 * Results of the scan's datagrams. The result handling comes with the scan;
 * until then the replies are not used.
 */
#include "EcBusTopology.h"

#include "EcError.h"

EC_T_DWORD CEcBusTopology::ProcessResult(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd,
                                         ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(pSlaveCmd);
    EC_UNREFPARM(pEcCmdHeader);
    return EC_E_NOTSUPPORTED;
}
