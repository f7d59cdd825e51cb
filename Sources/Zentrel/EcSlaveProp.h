/*
 * EC_T_SLAVE_PROP: the properties of a slave that notifications carry and the
 * API hands out (station address, auto-increment address, name), filled by a
 * configured slave or a bus slave.
 */
#ifndef EC_SLAVEPROP_H
#define EC_SLAVEPROP_H

#include <string.h>

#include "EcType.h"

#define EC_MAX_SLAVE_NAME_LEN 80

typedef struct _EC_T_SLAVE_PROP
{
    EC_T_WORD wStationAddress;
    EC_T_WORD wAutoIncAddr;
    EC_T_CHAR achName[EC_MAX_SLAVE_NAME_LEN]; /* at most 79 characters, zero-padded */
} EC_T_SLAVE_PROP;
EC_TARGET_SIZE_ASSERT(EC_T_SLAVE_PROP, 84);

/* the name is cut to 79 characters */
static inline EC_T_VOID EcSlavePropSet(EC_T_SLAVE_PROP* pSlaveProp, EC_T_WORD wStationAddress, EC_T_WORD wAutoIncAddr,
                                       const EC_T_CHAR* szName)
{
    memset(pSlaveProp, 0, sizeof(*pSlaveProp));
    pSlaveProp->wStationAddress = wStationAddress;
    pSlaveProp->wAutoIncAddr    = wAutoIncAddr;
    for (size_t i = 0; (i < EC_MAX_SLAVE_NAME_LEN - 1) && (szName[i] != '\0'); i++) {
        pSlaveProp->achName[i] = szName[i];
    }
}

#endif /* EC_SLAVEPROP_H */
