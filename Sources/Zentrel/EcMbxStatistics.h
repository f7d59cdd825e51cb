/*
 * The master's mailbox statistics: per protocol entry the transfers and bytes
 * read and written, as totals (with the value of the last statistics period)
 * and as counts of the running period.
 */
#ifndef EC_MBXSTATISTICS_H
#define EC_MBXSTATISTICS_H

#include "EcType.h"

typedef struct _EC_T_STATISTIC
{
    EC_T_DWORD dwTotal;
    EC_T_DWORD dwLast;
} EC_T_STATISTIC;

typedef struct _EC_T_STATISTIC_TRANSFER
{
    EC_T_STATISTIC Cnt;
    EC_T_STATISTIC Bytes;
} EC_T_STATISTIC_TRANSFER;

typedef struct _EC_T_STATISTIC_TRANSFER_DUPLEX
{
    EC_T_STATISTIC_TRANSFER Read;
    EC_T_STATISTIC_TRANSFER Write;
} EC_T_STATISTIC_TRANSFER_DUPLEX;

typedef struct _EC_T_STATISTIC_TRANSFER_CUR
{
    EC_T_DWORD dwCnt;
    EC_T_DWORD dwBytes;
} EC_T_STATISTIC_TRANSFER_CUR;

typedef struct _EC_T_STATISTIC_TRANSFER_DUPLEX_CUR
{
    EC_T_STATISTIC_TRANSFER_CUR Read;
    EC_T_STATISTIC_TRANSFER_CUR Write;
} EC_T_STATISTIC_TRANSFER_DUPLEX_CUR;

/* protocol entries, in the order of the mailbox statistics record; the last one counts slave-to-slave transfers */
typedef enum _EC_T_MBX_STATISTICS_ENTRY
{
    eMbxStatistics_AoE       = 0,
    eMbxStatistics_CoE       = 1,
    eMbxStatistics_EoE       = 2,
    eMbxStatistics_FoE       = 3,
    eMbxStatistics_SoE       = 4,
    eMbxStatistics_VoE       = 5,
    eMbxStatistics_RawMbx    = 6,
    eMbxStatistics_S2S       = 7,
    eMbxStatistics_Count     = 8,
    eMbxStatistics_BCppDummy = 0x7FFFFFFF
} EC_T_MBX_STATISTICS_ENTRY;

#endif /* EC_MBXSTATISTICS_H */
