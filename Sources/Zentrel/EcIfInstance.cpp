/*
 * The instance table: creation and destruction of master instances, the
 * lookups that hand an instance to an API call under its lock, and the link
 * drivers' receive callbacks.
 */
#include "EcIf.h"

EC_T_VELECATMULTIMASTER CZentrelInterfaceProvider::S_aMultiMaster[EC_MAX_NUMOF_MASTER_INSTANCES];
EC_T_VOID*              CZentrelInterfaceProvider::S_poMasterListLock    = EC_NULL;
EC_T_DWORD              CZentrelInterfaceProvider::S_dwMasterListLockCnt = 0;
EC_T_BOOL               CZentrelInterfaceProvider::S_bVersionShown       = EC_FALSE;
