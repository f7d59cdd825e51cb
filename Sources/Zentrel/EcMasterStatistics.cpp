/*
 * CZentrel: the slave error-counter collection and the bus-load second that
 * the master timer drives.
 *
 * Not built yet: both come with the statistics; until then a collection reads
 * nothing and reports itself complete, and a second closes nothing.
 */
#include "EcMaster.h"

EC_T_BOOL CZentrel::ReadSlaveStatisticsSliced()
{
    return EC_TRUE;
}

EC_T_VOID CZentrel::MasterInfoSecondComplete() {}
