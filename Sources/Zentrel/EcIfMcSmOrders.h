/*
 * What the order code (EcIfOrders.cpp) lends the master control state
 * machine (EcIfControl.cpp): the pending list, kept newest first and worked
 * oldest first, and the writes of an order's state and result, which a waiting
 * API thread reads under the pool lock.
 */
#ifndef EC_IF_MCSM_ORDERS_H
#define EC_IF_MCSM_ORDERS_H

#include "EcIf.h"

EC_T_VOID        McSmPendingInsertNewest(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder);
EC_T_VOID        McSmPendingInsertOldest(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder);
/* NULL when the list is empty, or after the newest */
EC_T_MCSM_ORDER* McSmPendingOldest(EC_T_VELECATDESC* pDesc);
EC_T_MCSM_ORDER* McSmPendingNewer(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder);
/* a taken order made Pending: the next id, no retries, not cancelled, result busy; the caller holds the pool
 * lock */
EC_T_VOID        McSmOrderFill(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder, EC_T_MCSM_ORDER_TYPE eType,
                               EC_T_BOOL bAutoRelease, EC_T_STATE eReqState, EC_T_MCSM_STATE eMcSmReqState);
/* the pool's count of queued orders of the bus-scan types, for an order taken (nDelta 1) or released (-1) */
EC_T_VOID        McSmOrderCountBusScan(EC_T_VELECATDESC* pDesc, const EC_T_MCSM_ORDER* poOrder, EC_T_INT nDelta);
EC_T_VOID        McSmOrderSetResult(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder, EC_T_DWORD dwResult);
EC_T_VOID        McSmOrderSetState(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder, EC_T_MCSM_ORDER_STATE eState);

#endif /* EC_IF_MCSM_ORDERS_H */
