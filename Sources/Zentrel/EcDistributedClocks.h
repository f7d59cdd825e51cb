/*
 * Distributed clocks. So far the master core only creates the object, routes
 * the replies of the invoke ids 0x20100 to 0x201FF to it and reads whether
 * acyclic system-time distribution runs; the clock machine and the
 * synchronisation controllers come with the clocks themselves.
 */
#ifndef EC_DISTRIBUTEDCLOCKS_H
#define EC_DISTRIBUTEDCLOCKS_H

#include "EcSlaveFrame.h"

class CZentrel;
class CEcBusSlave;

/* synchronisation controller: only the operation the acyclic queue calls */
class CEcDcmBase
{
public:
    virtual ~CEcDcmBase() {}
    /* writes the controller's time-stamp function, the controller as context
     * and the address of its last time-stamp result into the outputs given
     * (each may be NULL) */
    virtual EC_T_DWORD GetTimeStampCallback(EC_PF_TIMESTAMP* ppfnTimeStamp, EC_T_PVOID* ppvContext,
                                            EC_T_DWORD** ppdwLastTSResult) = 0;
};

class CEcDistributedClocks
{
public:
    explicit CEcDistributedClocks(CZentrel* pMaster);
    virtual ~CEcDistributedClocks() {}

    /* 0 or a status; the base synchronisation controller comes with the clocks */
    EC_T_DWORD InitInstance();

    /* results of the invoke ids 0x20100 to 0x201FF */
    EC_T_VOID ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    CZentrel*    m_pMaster;
    CEcBusSlave* m_pBusSlaveRefClock;
    EC_T_BOOL    m_bAcycDistributionActive;
    CEcDcmBase*  m_poDcm;

private:
    CEcDistributedClocks(const CEcDistributedClocks&)            = delete;
    CEcDistributedClocks& operator=(const CEcDistributedClocks&) = delete;
};

#endif /* EC_DISTRIBUTEDCLOCKS_H */
