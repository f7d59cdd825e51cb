/*
 * The sizes of the master's process images, as io-control 40 reports them.
 */
#ifndef PEL_DATA_INFO_H
#define PEL_DATA_INFO_H

#include "EcType.h"

class PelDataInfo
{
public:
    virtual ~PelDataInfo() {}

    EC_T_DWORD outDataSize = 0; /* bytes */
    EC_T_DWORD inDataSize  = 0;
};

#endif /* PEL_DATA_INFO_H */
