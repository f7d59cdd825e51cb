/*
 * A configured slave with a mailbox. The mailbox queues and transport come
 * with the mailbox slave itself; so far it is only a kind of CEcSlave the
 * master keeps in its own list.
 */
#ifndef EC_MBSLAVE_H
#define EC_MBSLAVE_H

#include "EcSlave.h"

class CEcMbSlave : public CEcSlave
{
public:
    CEcMbSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave);

    EC_T_DWORD GetThisSize() const override { return (EC_T_DWORD)sizeof(*this); }
    EC_T_BOOL  HasMailBox() const override { return EC_TRUE; }
};

#endif /* EC_MBSLAVE_H */
