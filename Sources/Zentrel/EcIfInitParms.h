/*
 * Reading an initialisation parameter record by its dwSize and the stored
 * copy's parameter blocks (EcIfInitParms.cpp).
 */
#ifndef EC_IFINITPARMS_H
#define EC_IFINITPARMS_H

#include <string.h>

#include "EcInitMasterParms.h"

#define EC_INIT_MASTER_PARMS_PATTERN_MASK ((EC_T_DWORD)0xFFF00000)
#define EC_INIT_MASTER_PARMS_VERSION_MASK ((EC_T_DWORD)0x000FF000)
#define EC_LINK_PARMS_PATTERN_MASK        ((EC_T_DWORD)0xFFF00000)
#define EC_LINK_PARMS_PATTERN             ((EC_T_DWORD)0xBA100000)

/* pCopy := the fields of pParms that lie within its dwSize, every other field 0 */
EC_T_VOID EcInitMasterParmsRead(const EC_T_INIT_MASTER_PARMS* pParms, EC_T_INIT_MASTER_PARMS* pCopy);
/* bytes of this build's record that hold the fields within dwSize */
size_t EcInitMasterParmsBytes(EC_T_DWORD dwSize);

/* equal when both pointers are equal, or both are set with the same dwSize and the same first dwSize bytes */
template <class T>
EC_T_BOOL SizedStructureEquals(const T* pSet, const T* pAct)
{
    if (pSet == pAct) {
        return EC_TRUE;
    }
    if ((pSet == EC_NULL) || (pAct == EC_NULL) || (pSet->dwSize != pAct->dwSize)) {
        return EC_FALSE;
    }
    return (memcmp(pSet, pAct, pSet->dwSize) == 0) ? EC_TRUE : EC_FALSE;
}

#endif /* EC_IFINITPARMS_H */
