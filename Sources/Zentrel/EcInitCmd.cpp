/*
 * Computes where the comment of a packed register init command starts and how long its block is;
 * the flags decide whether one, two or three equally long parts come first.
 */
#include "EcInitCmd.h"

EC_T_DWORD EcInitCmdNumDataParts(const EcInitCmdDesc* p)
{
    EC_T_BYTE byFlags = EcInitCmdGetFlags(p);
    return 1 + ((byFlags & ECAT_INITCMD_FLAG_VALIDATE) ? 1 : 0) + ((byFlags & ECAT_INITCMD_FLAG_VALIDATEMASK) ? 1 : 0);
}

const EC_T_CHAR* EcInitCmdComment(const EcInitCmdDesc* p)
{
    return (const EC_T_CHAR*)(EcInitCmdData(p) + EcInitCmdGetDataLen(p) * EcInitCmdNumDataParts(p));
}

EC_T_DWORD EcInitCmdBlockSize(const EcInitCmdDesc* p)
{
    return ECAT_INITCMD_HDR_LEN + EcInitCmdGetDataLen(p) * EcInitCmdNumDataParts(p) + EcInitCmdGetCmtLen(p) + 1;
}
