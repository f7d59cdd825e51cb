/*
 * The configuration extension: the slaves a scan finds beyond the configuration
 * get generated slave records (up to PREOP) in a second configuration object of
 * the instance and slave objects, which the master control state machine swaps
 * into the master's slave arrays; a final scan links them to the bus. A reset
 * takes the extended slaves out again first. It runs on the caller's thread
 * while the instance is held exclusively, so that no API call reads the slave
 * arrays meanwhile; the job task keeps running the bus (or, while the jobs are
 * inactive, the waits drive them), and what this thread changes in the master
 * it changes while no job runs in it.
 */
#ifndef EC_IFCONFIGEXTEND_H
#define EC_IFCONFIGEXTEND_H

#include "EcIf.h"

class CEcBusSlaveGenEni;

class CConfigExtend
{
public:
    explicit CConfigExtend(CQuorInterface* pInterface);

    EC_T_DWORD ConfigExtend(EC_T_BOOL bResetConfig, EC_T_DWORD dwTimeout);

private:
    /* steps 3 to 12 of a call whose notifications are masked */
    EC_T_DWORD Extend(EC_T_BOOL bResetConfig);
    /* the time left, or 0x98110010 when none is */
    EC_T_DWORD Remaining(EC_T_DWORD* pdwMs) const;
    /* an order of the context's request waited for, with the jobs driven and the state machine's requests
     * served meanwhile (bScan: the scan's order, which hands nothing back and may find a mismatch); szFailMsg
     * logs a failure. The order is released */
    EC_T_DWORD RunOrder(const EC_T_CHAR* szFailMsg, EC_T_BOOL bScan);
    /* FALSE: left before it started (the call's time is up) */
    EC_T_BOOL  AwaitOrder(EC_T_MCSM_ORDER* poOrder, EC_T_DWORD* pdwRes);
    EC_T_VOID  ServeRequests();
    /* the extended slaves taken out and deleted, the extension dropped and the ENI's topology back */
    EC_T_VOID  RemoveExtendedSlaves();
    /* the configured topology rebuilt, its free address ranges those of poCfg */
    EC_T_VOID  RecreateCfgTopology(CEcConfigData* poCfg);
    /* 0x9811011E when the last scan left slaves cut off behind a port that closed itself, at a slave of the
     * topology or of pRecords (chained, NULL: none) */
    EC_T_DWORD CheckNothingCutOff(const CEcBusSlave* pRecords);
    /* 0x9811001E when the scan linked a configured slave to a device of another identity */
    EC_T_DWORD CheckConfiguredIdentities();
    /* the unexpected slaves scanned into the records of the context */
    EC_T_DWORD ScanIntoPool();
    /* the records the scan used, chained in order; the first of them, NULL when none; their number in *pdwUsed */
    CEcBusSlave* UsedRecords(EC_T_DWORD* pdwUsed);
    EC_T_DWORD Allocate();
    EC_T_DWORD CreateSlaves(EC_T_DWORD dwFirstEntry, CEcBusSlave* pFirstRecord);
    EC_T_DWORD Apply();
    EC_T_VOID  CleanUp(EC_T_BOOL bMasked);
    EC_T_VOID  MaskNotifications(EC_T_BOOL bMask);
    EC_T_VOID  DeleteSlave(CEcSlave* pSlave);
    /* fn run while no job runs in the master: the job gate held closed for it when it is open */
    template <class FN>
    EC_T_VOID WithJobsHeld(FN fn);

    CQuorInterface*              m_pIf;
    CZentrel*                    m_pMaster;
    EC_T_MEMORY_LOGGER*          m_pMLog;
    CEcTimer                     m_oTimeout;
    EC_T_MCSM_ORDER_CTXT_CFG_EXT m_oCtx;
    EC_T_DWORD                   m_dwUnexpected; /* U */
    CEcSlave**                   m_apoCreated;
    CEcBusSlaveGenEni*           m_aoPool;
    EC_T_DWORD                   m_dwPoolSize;
    EC_T_BYTE*                   m_pbyScanMem;
    EC_T_DWORD                   m_dwScanMemSize;
    /* the arrays to free (the new ones until the master takes them, then the ones it gave back) */
    CEcSlave**                   m_apoSlaves;
    CEcMbSlave**                 m_apoMbSlaves;
    EC_T_WORD                    m_wArraySize;

    CConfigExtend(const CConfigExtend&)            = delete;
    CConfigExtend& operator=(const CConfigExtend&) = delete;
};

#endif /* EC_IFCONFIGEXTEND_H */
