#include "EcMbSlave.h"

CEcMbSlave::CEcMbSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave) : CEcSlave(pMaster, pEniSlave) {}
