/*
 * A configured slave with a mailbox. The mailbox queues, transport and
 * protocol clients come with the mailbox slave itself; so far it is created
 * as a kind of CEcSlave that the master keeps in its mailbox list, runs the
 * register init commands of a CEcSlave and answers its mailbox configuration
 * from the ENI.
 */
#ifndef EC_MBSLAVE_H
#define EC_MBSLAVE_H

#include "EcSlave.h"

class CEcMbSlave : public CEcSlave
{
public:
    CEcMbSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave, CEcDevice* poEcDevice, EC_T_DWORD dwMsecCounter);

    /* the slave's own initialisation (CEcSlave::InitInstance); 0 or a status */
    EC_T_DWORD InitInstance(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave);

    EC_T_DWORD GetThisSize() const override { return (EC_T_DWORD)sizeof(*this); }
    EC_T_BOOL  HasMailBox() const override { return EC_TRUE; }

    /* the mailbox items 45 to 48 with CEcSlave::GetSlaveInfo's rules */
    EC_T_DWORD GetMbSlaveInfo(EC_T_eINFOENTRY eEntry, EC_T_BYTE* pbyData, EC_T_DWORD* pdwLen);
    /* the mailbox part of the slave-information record */
    EC_T_VOID  GetMbSlaveInfoAll(EC_T_GET_SLAVE_INFO* pInfo);
    /* the mailbox part of the configured-slave record */
    EC_T_VOID  GetMbCfgSlaveInfo(EC_T_CFG_SLAVE_INFO* pInfo);
    /* supported protocols from the ENI: bit 0 AoE, 1 EoE, 2 CoE, 3 FoE, 4 SoE, 5 VoE */
    EC_T_WORD  GetSupportedMbxProtocols() const;

    /* the master timer call that last served the mailbox (set at creation) */
    EC_T_DWORD m_dwLastOnTimerCall;
};

#endif /* EC_MBSLAVE_H */
