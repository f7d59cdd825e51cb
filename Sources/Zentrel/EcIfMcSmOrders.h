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
EC_T_VOID        McSmOrderSetResult(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder, EC_T_DWORD dwResult);
EC_T_VOID        McSmOrderSetState(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder, EC_T_MCSM_ORDER_STATE eState);

#endif /* EC_IF_MCSM_ORDERS_H */
