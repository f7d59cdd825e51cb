/*
 * A slave controller (ESC) found on the wire by the bus scan, independent of
 * the configuration and linked to at most one configured slave. The records
 * live in the bus topology's pool (CEcBusTopology): InitInstance makes one
 * ready for reuse, the scan fills it from its register reads, topology
 * building links the records into a tree through their ports.
 *
 * Fields are public: the topology, hot connect, the clocks and the slave
 * queries read and write them directly. The slave queries of API threads read
 * under the topology's list lock; what the job task changes outside it while
 * no scan runs (port words, AL status and its code, system-time difference,
 * scan status) is stored and read as whole words, the error counters of one
 * reply are stored under the list lock.
 */
#ifndef EC_BUSSLAVE_H
#define EC_BUSSLAVE_H

#include "EcAtomicWord.h"
#include "EcFrameTypes.h"
#include "EcSlaveProp.h"

class CZentrel;
class CEcSlave;
class CEcBusSlaveGenEni;

#define EC_BS_NUM_PORTS        4
#define EC_BS_NO_PORT          ((EC_T_WORD)255)
/* the 20 bytes of ESC information (0x0000-0x0013) and the 32 of the receive times (0x0900-0x091F) */
#define EC_BS_DLINFO_LEN       20
#define EC_BS_RECVTIMES_LEN    32
#define EC_BS_STATISTICS_LEN   20
#define EC_BS_PROC_UNIT_DELAY  ((EC_T_DWORD)10) /* ns, until a measurement says otherwise */

/* port word m_awLinkPort[p] */
#define EC_BSPORT_LINK                    ((EC_T_WORD)0x0001)
#define EC_BSPORT_LOOP_CLOSED             ((EC_T_WORD)0x0002)
#define EC_BSPORT_COMMUNICATION           ((EC_T_WORD)0x0004)
#define EC_BSPORT_CONNECTED               ((EC_T_WORD)0x0008)
#define EC_BSPORT_STATUS_MASK             ((EC_T_WORD)0x000F) /* the four bits derived from the DL status */
#define EC_BSPORT_IMPLEMENTED             ((EC_T_WORD)0x0010)
#define EC_BSPORT_TAKEN                   ((EC_T_WORD)0x0020) /* linked, not connected or not to follow */
#define EC_BSPORT_EBUS_SHORT_LOOP         ((EC_T_WORD)0x0080) /* EBUS port with 1-199 ns behind it */
#define EC_BSPORT_JUNCTION_RED_LINK       ((EC_T_WORD)0x0100)
#define EC_BSPORT_JUNCTION_RED_NOTIFIED   ((EC_T_WORD)0x0200)
#define EC_BSPORT_JUNCTION_RED_LINE_BREAK ((EC_T_WORD)0x0400)
#define EC_BSPORT_IN_JUNCTION_RED_SEGMENT ((EC_T_WORD)0x0800) /* port 0 word only */
#define EC_BSPORT_RECV_TIME_UNUSABLE      ((EC_T_WORD)0x1000)
#define EC_BSPORT_FRAME_LOSS              ((EC_T_WORD)0x2000)
#define EC_BSPORT_BACKUP_SAVED            ((EC_T_WORD)0x8000) /* m_awLinkPortBackup only */

/* slave flags m_wFlagField */
#define EC_BSFLAG_NEW                      ((EC_T_WORD)0x0001) /* not yet through a completed scan */
#define EC_BSFLAG_BRANCHING                ((EC_T_WORD)0x0004) /* more than two connected ports */
#define EC_BSFLAG_LINE_CROSSED             ((EC_T_WORD)0x0008)
#define EC_BSFLAG_FIRST_PORT_NOT_CONNECTED ((EC_T_WORD)0x0010)
#define EC_BSFLAG_RECV_TIMES_PLAUSIBLE     ((EC_T_WORD)0x0020)
#define EC_BSFLAG_DLSTATUS_EVENT           ((EC_T_WORD)0x0040)
#define EC_BSFLAG_PDI_WATCHDOG_EXPIRED     ((EC_T_WORD)0x0100)
#define EC_BSFLAG_LINE_CROSSED_NOTIFIED    ((EC_T_WORD)0x0200)
#define EC_BSFLAG_ECAT_EVENT_REGS          ((EC_T_WORD)0x0400)
#define EC_BSFLAG_AUTO_CLOSE               ((EC_T_WORD)0x0800)
#define EC_BSFLAG_DEVICE_EMULATION         ((EC_T_WORD)0x1000)
#define EC_BSFLAG_DC_UNIT                  ((EC_T_WORD)0x2000)
#define EC_BSFLAG_RECV_TIMES_READABLE      ((EC_T_WORD)0x4000)
#define EC_BSFLAG_BOOTSTRAP                ((EC_T_WORD)0x8000)
#define EC_BSFLAG_INITIAL                  ((EC_T_WORD)0xC001)

/* port state word of GetPortState: bit p connected, 4+p link, 8+p loop closed, 12+p communication */
#define EC_BS_PORTSTATE_LINK_SHIFT   4
#define EC_BS_PORTSTATE_LOOP_SHIFT   8
#define EC_BS_PORTSTATE_COMM_SHIFT   12

/* 2-bit port descriptor values (register 0x0007) and loop settings (DL control 0x0100) */
#define EC_BS_PORTDESC_EBUS      ((EC_T_BYTE)2)
#define EC_BS_PORTDESC_MII       ((EC_T_BYTE)3)
#define EC_BS_LOOP_AUTO          ((EC_T_BYTE)0)
#define EC_BS_LOOP_AUTO_CLOSE    ((EC_T_BYTE)1)
#define EC_BS_LOOP_OPEN          ((EC_T_BYTE)2)
#define EC_BS_LOOP_CLOSED        ((EC_T_BYTE)3)

/* scan status m_dwScanStatus before the scan decided */
#define EC_BS_SCANSTATUS_UNDECIDED  ((EC_T_DWORD)0x98110007)
#define EC_BS_SCANSTATUS_UNANSWERED ((EC_T_DWORD)0x98110006)

/* scan result of one bus slave, handed out by the slave queries */
typedef struct _EC_T_SB_SLAVEINFO_DESC
{
    EC_T_DWORD dwScanBusStatus;
    EC_T_DWORD dwVendorId;
    EC_T_DWORD dwProductCode;
    EC_T_DWORD dwRevisionNumber;
    EC_T_DWORD dwSerialNumber;
} EC_T_SB_SLAVEINFO_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_SB_SLAVEINFO_DESC, 20);

/* the ESC error counters as the slave queries hand them out, in register order */
typedef struct _EC_T_SLVSTATISTICS_DESC
{
    EC_T_WORD wRxErrorCounter[EC_BS_NUM_PORTS];    /* 0x0300: invalid frames (low byte), RX errors (high byte) */
    EC_T_BYTE byFwdRxErrorCounter[EC_BS_NUM_PORTS]; /* 0x0308 */
    EC_T_BYTE byEcatProcUnitErrorCounter;           /* 0x030C */
    EC_T_BYTE byPDIErrorCounter;                    /* 0x030D */
    EC_T_WORD wAlStatusCode;                        /* 0x0134 */
    EC_T_BYTE byLostLinkCounter[EC_BS_NUM_PORTS];   /* 0x0310 */
} EC_T_SLVSTATISTICS_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_SLVSTATISTICS_DESC, 20);

class CEcBusSlave
{
public:
    /* a record ready for use without a master (InitInstance with NULL) */
    CEcBusSlave();
    /* pool records are destroyed in place; nothing to release */
    virtual ~CEcBusSlave() {}

    /* NULL: this record keeps no configuration-generation data */
    virtual CEcBusSlaveGenEni* GetBusSlaveGenEni() { return EC_NULL; }
    /* resets every field for reuse and binds the record to its master */
    virtual EC_T_VOID InitInstance(CZentrel* pMaster);
    /* results of the invoke ids 0x11000 to 0x1FFFE for this slave (pEcCmdHeader NULL: none came back) */
    virtual EC_T_VOID ProcessCmdResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    /* ESC information registers 0x0000-0x0013 (EC_BS_DLINFO_LEN bytes) */
    EC_T_VOID SetDlInfo(const EC_T_BYTE* pbyData);
    /* TRUE when the ESC information equals the stored one (station address not compared) */
    EC_T_BOOL AreDlInfoEqual(const EC_T_BYTE* pbyData) const;
    /* stores the port descriptor and marks the implemented ports */
    EC_T_VOID SetPortDescriptor(EC_T_BYTE byPortDescriptor);
    /* DL status 0x0110 into the port words, connected-port count and PDI-watchdog flag */
    EC_T_VOID SetPortSetting(EC_T_WORD wDlStatus);
    /* the 4-bit port status (EC_BSPORT_STATUS_MASK) of one port from a DL status */
    EC_T_WORD CreateLinkPortStatusFromDlStatusX(EC_T_WORD wPort, EC_T_WORD wDlStatus) const;
    /* PDI control 0x0140: low byte stored, bit 8 is device emulation */
    EC_T_VOID SetPdiControl(EC_T_WORD wPdiControl);

    /* receive times 0x0900-0x091F (EC_BS_RECVTIMES_LEN bytes) of the connected ports, with their plausibility;
     * bAfterHeldLatch: the record holds the times of the latch just before this one, whose verdicts these
     * replace, and a port whose time has not moved since was reached by neither latch frame */
    EC_T_VOID SetRecvTimes(const EC_T_BYTE* pbyData, EC_T_BOOL bAfterHeldLatch);
    EC_T_VOID ResetRecvTimes();
    /* slave delay and port delays from the receive times; nMeasCycles 0: no averaging */
    EC_T_VOID CalculatePortDelays(EC_T_INT nMeasCycles);
    /* the delays as a measurement ended them, for readers beside the job task, which never see a sum in progress
     * nor the 0 of a measurement starting again. bPropagDelay FALSE, a scan's latch: the slave delay alone, and
     * only when every port's time was usable (else it measured no loop) */
    EC_T_VOID SettleDelays(EC_T_BOOL bPropagDelay);
    /* both delays of one settlement */
    EC_T_VOID GetSettledDelays(EC_T_DWORD* pdwSlaveDelay, EC_T_DWORD* pdwPropagDelay) const;

    /* saves the port words (bit 15 set) when any is not 0 */
    EC_T_VOID BackupPortInfos();
    /* TRUE when an implemented port changed against the saved words (new slave: a port with loop closed and communication) */
    EC_T_BOOL DetectPortChanges() const;
    /* TRUE when an implemented port has loop closed with communication and is neither a frame-loss port nor
     * closed by hot connect; *pbOnlyFastHcPorts (optional): every such port is a fast hot-connect port */
    EC_T_BOOL DetectNewPortConnection(EC_T_BOOL* pbOnlyFastHcPorts = EC_NULL) const;
    /* TRUE when the configured slave's physics has 'H' at the port */
    EC_T_BOOL IsFastHcPortX(EC_T_WORD wPort) const;
    /* the port's 2-bit loop setting in m_dwDlControl */
    EC_T_BYTE PortLoopControlX(EC_T_WORD wPort) const;
    /* DC unit found and the configured slave uses DC */
    EC_T_BOOL IsDcEnabled() const;
    /* a clock slave in SAFEOP or OP: its outputs follow its system time */
    EC_T_BOOL IsDcClockInUse() const;
    EC_T_WORD GetPortState() const;

    /* the configured slave's properties, else own station address, auto-increment address and "Unknown" */
    EC_T_VOID  GetSlaveProp(EC_T_SLAVE_PROP* pSlaveProp) const;
    EC_T_VOID  GetSlaveInfo(EC_T_SB_SLAVEINFO_DESC* pSlaveInfo) const;
    /* 0x9811000B for NULL */
    EC_T_DWORD GetStatisticCounters(EC_T_SLVSTATISTICS_DESC* pStatistics) const;
    EC_T_VOID  ClearStatisticCounters();

    /* takes every field of oSrc except the list links m_pNext and m_pPrev (the duplicate merge of topology building) */
    EC_T_VOID CopyFrom(const CEcBusSlave& oSrc);

    /* auto-increment address: the negated bus index */
    EC_T_WORD GetAutoIncAddr() const { return (EC_T_WORD)(0 - m_dwBusIndex); }
    EC_T_BOOL IsPortImplemented(EC_T_WORD wPort) const
    {
        return ((m_byPortDescriptor == 0) || (LinkPort(wPort) & EC_BSPORT_IMPLEMENTED)) ? EC_TRUE : EC_FALSE;
    }
    /* A port word as API threads read it, and its bits changed by the job task outside the topology building
     * (which writes them under the list lock): a word is stored whole, so readers under the list lock or not
     * take one value. */
    EC_T_WORD LinkPort(EC_T_WORD wPort) const { return EcWordLoadRelaxed(&m_awLinkPort[wPort]); }
    EC_T_VOID ChangeLinkPort(EC_T_WORD wPort, EC_T_WORD wSet, EC_T_WORD wClear)
    {
        EcWordStoreRelaxed(&m_awLinkPort[wPort], (EC_T_WORD)((m_awLinkPort[wPort] & (EC_T_WORD)~wClear) | wSet));
    }
    /* the flag word's bits, changed by the job task alone, stored whole for the API threads' reads (FlagField) */
    EC_T_VOID ChangeFlagField(EC_T_WORD wSet, EC_T_WORD wClear)
    {
        EcWordStoreRelaxed(&m_wFlagField, (EC_T_WORD)((m_wFlagField & (EC_T_WORD)~wClear) | wSet));
    }
    EC_T_WORD FlagField() const { return EcWordLoadRelaxed(&m_wFlagField); }

    CEcBusSlave* m_pNext;
    CEcBusSlave* m_pPrev;
    CZentrel*    m_pMaster;
    EC_T_DWORD   m_dwBusIndex;
    CEcBusSlave* m_apBusSlaveChildren[EC_BS_NUM_PORTS];
    EC_T_WORD    m_wInputPort;
    EC_T_WORD    m_wParentPort;
    EC_T_WORD    m_wPortAtParent;
    EC_T_WORD    m_awLinkPort[EC_BS_NUM_PORTS];
    EC_T_WORD    m_wSlaveTmpFixAddr; /* this and m_wIdentificationPrevAdo fill padding: the target's record stays 272 bytes */
    CEcBusSlave* m_pBusSlaveBranchingLast;
    EC_T_WORD    m_wPortBranchingLast;
    EC_T_BYTE    m_byConnectedPortCnt;
    CEcSlave*    m_pCfgSlave;
    EC_T_BYTE    m_byType;
    EC_T_BYTE    m_byRevision;
    EC_T_WORD    m_wBuild;
    EC_T_BYTE    m_bySupportedFmmuEntities;
    EC_T_BYTE    m_bySupportedSyncManchannels;
    EC_T_BYTE    m_byRAMSize;
    EC_T_BYTE    m_byPortDescriptor;
    EC_T_WORD    m_wFeaturesSupported;
    EC_T_WORD    m_wStationFixedAddress;
    EC_T_WORD    m_wStationAliasAddress;
    EC_T_WORD    m_wIdentificationPrevAdo;
    EC_T_DWORD   m_dwDlControl;
    EC_T_WORD    m_wDlStatus;
    EC_T_WORD    m_wAlStatus;
    EC_T_WORD    m_wAlStatusCode;
    EC_T_BYTE    m_byPDI;
    EC_T_WORD    m_wEcatEventMask;
    EC_T_DWORD   m_adwRecvTime[EC_BS_NUM_PORTS];
    EC_T_UINT64  m_qwRecvTimeProcessingUnit;
    EC_T_UINT64  m_qwSystemTimeOffset;
    EC_T_DWORD   m_dwPropagDelay;
    EC_T_DWORD   m_dwSystemTimeDifference;
    EC_T_WORD    m_wRxErrCounter[EC_BS_NUM_PORTS];
    EC_T_BYTE    m_byFwdRxErrCounter[EC_BS_NUM_PORTS];
    EC_T_BYTE    m_byProcUnitErrCounter;
    EC_T_BYTE    m_byPDIErrCounter;
    EC_T_BYTE    m_byLostLinkCounter[EC_BS_NUM_PORTS];
    /* identity from the EEPROM; 0xFFFFFFFF: not read */
    EC_T_DWORD   m_dwVendorId;
    EC_T_DWORD   m_dwProductCode;
    EC_T_DWORD   m_dwRevisionNumber;
    EC_T_DWORD   m_dwSerialNumber;
    EC_T_WORD    m_wBootRcvMbxOffset;
    EC_T_WORD    m_wBootRcvMbxSize;
    EC_T_WORD    m_wBootSndMbxOffset;
    EC_T_WORD    m_wBootSndMbxSize;
    EC_T_WORD    m_wStdRcvMbxOffset;
    EC_T_WORD    m_wStdRcvMbxSize;
    EC_T_WORD    m_wStdSndMbxOffset;
    EC_T_WORD    m_wStdSndMbxSize;
    EC_T_WORD    m_wMbxSupportedProtocols;
    EC_T_WORD    m_wFlagField;
    /* the EEPROM identity was read: a slave first met by a status scan, which reads no EEPROM, is not new any
     * more at the next full scan and must still be read there */
    EC_T_BOOL    m_bEepIdentityRead;
    EC_T_WORD    m_wIdentificationAdo;
    EC_T_WORD    m_wIdentificationValue;
    CEcSlave*    m_pCfgSlaveIdentMisMatch;
    CEcBusSlave* m_pBusSlaveDuplicate;
    EC_T_DWORD   m_dwSlaveDelay;
    EC_T_DWORD   m_dwProcessingUnitDelay;
    EC_T_DWORD   m_adwPortDelay[EC_BS_NUM_PORTS];
    bool         m_bDcInitialized;
    /* the clock runs on offsets an earlier run wrote (the slave is in SAFEOP or OP): they are read back, not cleared */
    bool         m_bDcOffsetToReadBack;
    EC_T_DWORD   m_adwLineDelay[EC_BS_NUM_PORTS];
    EC_T_DWORD   m_dwScanStatus;
    EC_T_WORD    m_awLinkPortBackup[EC_BS_NUM_PORTS];
    /* the slave delay (low word) and propagation delay (high word) as last settled, one word for readers
     * beside the job task (atomic; SettleDelays, GetSettledDelays) */
    EC_T_UINT64  m_qwSettledDelays;

private:
    CEcBusSlave(const CEcBusSlave&) = delete;
    /* member by member (the record's type stays); only CopyFrom uses it */
    CEcBusSlave& operator=(const CEcBusSlave&) = default;
};
EC_TARGET_SIZE_ASSERT(CEcBusSlave, 272);

#endif /* EC_BUSSLAVE_H */
