/*
 * The rescue scan: a slave or cable that swallows frames makes the whole bus
 * behind the master look empty. Starting with every port of the first slave
 * closed but port 0, it opens one connected port at a time in frame order,
 * closes the ports of the slave that has just become reachable and scans the
 * bus again; a port behind which the scan finds no slave at all is closed for
 * good and reported as frame loss after that slave. A first scan that reaches
 * slaves, with no closed port that has a link behind it, leaves nothing to
 * rescue: no port is opened or closed then. However it ends, every
 * slave whose ports it closed gets its DL control back as it was found, but
 * for the ports closed for good, and the bus is scanned again so that the
 * slaves behind those ports are known with their addresses; the search stops
 * early enough for both to end within the time-out. It runs on the caller's
 * thread while it holds the instance's bus (no other call that may work on the
 * bus runs, the reads do) and the job gate is closed: every scan and register
 * write is a blocking call of the interface, which drives the jobs itself
 * meanwhile.
 */
#ifndef EC_BUSTOPOLOGYRESCUESCAN_H
#define EC_BUSTOPOLOGYRESCUESCAN_H

#include "EcFiFo.h"
#include "EcTimer.h"
#include "EcType.h"

class CQuorInterface;
class CZentrel;
class CEcBusSlave;

/* one position behind which frames are lost */
typedef struct _EC_T_FRAMELOSS_AFTER_SLAVE_LOCATION
{
    EC_T_WORD wAutoIncAddr;
    EC_T_WORD wPort;
} EC_T_FRAMELOSS_AFTER_SLAVE_LOCATION;

/* one slave whose ports the rescue scan closed, and the DL control it gets back at the end */
typedef struct _EC_T_RESCUE_CLOSED_SLAVE
{
    EC_T_WORD  wAutoIncAddr;
    EC_T_DWORD dwDlControl;
} EC_T_RESCUE_CLOSED_SLAVE;

class CRescueScan
{
public:
    explicit CRescueScan(CQuorInterface* pInterface);

    /* 0, 0x9811017F (frame loss located), 0x98110010 (time-out), 0x98110025 (no slave answers on a usable
     * link), 0x9811002D (no link), or the failure of a scan or register write; 0xFFFFFFFF: no limit */
    EC_T_DWORD RescueScan(EC_T_DWORD dwTimeout);
    /* the next connected port to check in frame order after (*pwAutoIncAddr, *pwPort); FALSE when none */
    EC_T_BOOL  GetNextPortToCheck(EC_T_WORD* pwAutoIncAddr, EC_T_WORD* pwPort);
    /* 0 (slaves answer behind the port), 0x9811017F (no slave answers once it is open: closed again), or an
     * error */
    EC_T_DWORD CheckPortForFrameLoss(EC_T_WORD wAutoIncAddr, EC_T_WORD wPort);

private:
    /* TRUE when the first scan found slaves and nothing that hides more: no search is needed */
    EC_T_BOOL    NothingToRescue(EC_T_DWORD dwFirstScan);
    /* the search from the first slave on; its result, the frame-loss locations it found in *poLocations */
    EC_T_DWORD   Search(CFiFoListDyn<EC_T_FRAMELOSS_AFTER_SLAVE_LOCATION>* poLocations);
    /* a blocking scan within the search's limit (bFinal: the rescue scan's); the scan results that still give a
     * topology become 0, and so does a scan no slave answered (its frames lost), which leaves no slave connected */
    EC_T_DWORD   Scan(EC_T_BOOL bFinal = EC_FALSE);
    /* TRUE when a slave answers a broadcast read */
    EC_T_BOOL    SlavesAnswer();
    /* the slaves the last scan found */
    EC_T_DWORD   ConnectedSlaves();
    /* bCloses: a time-out counts as success */
    EC_T_DWORD   WriteDlControl(EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_DWORD dwDlControl, EC_T_BOOL bCloses = EC_TRUE);
    /* closes every port but port 0 of the slave at the auto-increment address, its DL control kept first */
    EC_T_DWORD   CloseAllButPort0(EC_T_WORD wAutoIncAddr);
    /* the port stays closed when the slave at the auto-increment address gets its DL control back */
    EC_T_VOID    KeepClosed(EC_T_WORD wAutoIncAddr, EC_T_WORD wPort);
    /* gives the closed slaves their DL control back in frame order, a write no slave took made again, and scans
     * the bus; the first failure */
    EC_T_DWORD   Reopen();
    /* the topology-change delay, with the jobs driven meanwhile */
    EC_T_VOID    Delay(EC_T_DWORD dwMs);
    CEcBusSlave* BusSlaveAt(EC_T_WORD wAutoIncAddr) const;
    /* the configured junction partner of a bus slave's port, NULL without one */
    CEcBusSlave* JunctionPartner(const CEcBusSlave* pBusSlave, EC_T_WORD wPort, EC_T_WORD* pwPartnerPort) const;
    EC_T_VOID    MaskNotifications(EC_T_BOOL bMask);
    /* the search's time is up: the rescue scan's limit less what Reopen needs (two writes each) */
    EC_T_BOOL    Elapsed() const;
    /* the time left to the search */
    EC_T_DWORD   SearchRemaining() const;
    /* what Reopen takes with dwTries writes per closed slave: those and twice the longest scan so far */
    EC_T_DWORD   ReopenMs(EC_T_DWORD dwTries) const;
    /* the wait of a register transfer: the acyclic command time-out, but not past the rescue scan's own */
    EC_T_DWORD   TransferMs() const;
    EC_T_DWORD   MsecNow() const;

    CQuorInterface* m_pInterface;
    CZentrel*       m_pMaster;
    CEcTimer        m_Timeout;
    /* how long the longest scan took */
    EC_T_DWORD      m_dwScanMs;
    EC_T_BOOL       m_bUnanswered;
    /* in the order they were closed, which is frame order */
    EC_T_RESCUE_CLOSED_SLAVE* m_aClosed;
    EC_T_DWORD                m_dwClosed;
    EC_T_DWORD                m_dwClosedMax;
};

#endif /* EC_BUSTOPOLOGYRESCUESCAN_H */
