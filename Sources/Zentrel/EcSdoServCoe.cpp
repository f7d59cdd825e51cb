/*
 * CEcSdoServ: the CoE services of requests addressed to the master.
 *
 * Not built yet: they come with the dictionary's objects. Until then the
 * dictionary holds no object, so every service answers 0x9811004A ("object
 * does not exist") and leaves the command's buffer as it is.
 */
#include "EcSdoServ.h"

#include "EcError.h"

EC_T_DWORD CEcSdoServ::SDOUpload(EcMailboxCmd* pCmd)
{
    EC_UNREFPARM(pCmd);
    return EC_E_SDO_ABORTCODE_INDEX;
}

EC_T_DWORD CEcSdoServ::SDODownload(EcMailboxCmd* pCmd)
{
    return SDOUpload(pCmd);
}

EC_T_DWORD CEcSdoServ::GetObjDictList(EcMailboxCmd* pCmd)
{
    return SDOUpload(pCmd);
}

EC_T_DWORD CEcSdoServ::GetObjDescription(EcMailboxCmd* pCmd)
{
    return SDOUpload(pCmd);
}

EC_T_DWORD CEcSdoServ::GetEntryDescription(EcMailboxCmd* pCmd)
{
    return SDOUpload(pCmd);
}
