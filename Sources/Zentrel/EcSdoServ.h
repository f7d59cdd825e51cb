/*
 * The master's own object dictionary. So far it holds only the bus
 * diagnosis object's counters, which the link device and the master core
 * count through pointers; building the dictionary, its CoE access and the
 * diagnosis history come with the dictionary itself.
 */
#ifndef EC_SDOSERV_H
#define EC_SDOSERV_H

#include "EcNotification.h"

class CZentrel;
class CEcDevice;

/* bus diagnosis object 0x2002 */
typedef struct _EC_T_OBJ2002
{
    EC_T_WORD  wSubIndex0;
    EC_T_WORD  wReserved;
    EC_T_DWORD dwCRC32ConfigCheckSum;
    EC_T_DWORD dwNumSlavesFound;
    EC_T_DWORD dwNumDCSlavesFound;
    EC_T_DWORD dwNumCfgSlaves;
    EC_T_DWORD dwNumMbxSlaves;
    EC_T_DWORD dwTXFrames;
    EC_T_DWORD dwRXFrames;
    EC_T_DWORD dwLostFrames;
    EC_T_DWORD dwCyclicFrames;
    EC_T_DWORD dwCyclicDatagrams;
    EC_T_DWORD dwAcyclicFrames;
    EC_T_DWORD dwAcyclicDatagrams;
    EC_T_DWORD dwClearCounters;
} EC_T_OBJ2002;

class CEcSdoServ
{
public:
    CEcSdoServ(CZentrel* pMaster, CEcDevice* poEcDevice);
    virtual ~CEcSdoServ() {}

    /* 0 or a status; the objects are built with the dictionary */
    EC_T_DWORD InitInstance(EC_T_WORD wMaxSlaveObjs);

    /* counts the notification and records it in the diagnosis history */
    EC_T_VOID AddHistoryNotification(EC_T_DWORD dwCode, EC_T_NOTIFICATION_DATA* pNotificationData);

    EC_T_VOID EntrySet_SetDCEnabled(EC_T_BOOL bEnabled);

    CZentrel*    m_pMaster;
    CEcDevice*   m_poEcDevice;
    EC_T_WORD    m_wMaxSlaveObjs;
    EC_T_OBJ2002 m_oBusDiagnosis;

private:
    CEcSdoServ(const CEcSdoServ&)            = delete;
    CEcSdoServ& operator=(const CEcSdoServ&) = delete;
};

#endif /* EC_SDOSERV_H */
