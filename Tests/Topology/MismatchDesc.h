/*
 * The mismatch record a scan notification carries, read from what the
 * notification sink recorded (all zero when nothing was recorded).
 */
#ifndef MISMATCH_DESC_H
#define MISMATCH_DESC_H

#include <algorithm>
#include <cstring>

#include "MasterRig.h"

inline EC_T_SB_MISMATCH_DESC Mismatch(const NotificationRecord* pRec)
{
    EC_T_SB_MISMATCH_DESC o;
    memset(&o, 0, sizeof(o));
    if (pRec != nullptr) {
        memcpy(&o, pRec->aPayload.data(), std::min(sizeof(o), pRec->aPayload.size()));
    }
    return o;
}

#endif /* MISMATCH_DESC_H */
