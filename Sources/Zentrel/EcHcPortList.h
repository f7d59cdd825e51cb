/*
 * A list of slaves with per-port change requests or closed ports, kept by
 * the hot-connect manager: the ports it has closed (and by whom) and the
 * changes queued for its next port operation. Entries are kept packed from
 * the start; entries beyond the count are all zero.
 */
#ifndef EC_HCPORTLIST_H
#define EC_HCPORTLIST_H

#include "EcMemLog.h"
#include "EcType.h"

#define EC_HC_NUM_PORTS 4
#define EC_HC_ALL_PORTS ((EC_T_WORD)0xFFFF)
#define EC_HC_NO_PORT_BEHIND ((EC_T_WORD)255)

/* port flags of a request: loop setting in bits 0-1, open and close request, source in bits 8-15 */
#define EC_HC_PORTFLAG_LOOP_MASK   ((EC_T_WORD)0x0003)
#define EC_HC_PORTFLAG_OPEN        ((EC_T_WORD)0x0040)
#define EC_HC_PORTFLAG_CLOSE       ((EC_T_WORD)0x0080)
#define EC_HC_PORTFLAG_SOURCE(w)   ((EC_T_BYTE)((w) >> 8))
#define EC_HC_SOURCE_NEIGHBOUR     ((EC_T_BYTE)0) /* the facing port of a port closed along with it */
#define EC_HC_SOURCE_APPLICATION   ((EC_T_BYTE)1)
#define EC_HC_SOURCE_BUSSCAN       ((EC_T_BYTE)2)
#define EC_HC_SOURCE_NODEBLOCKING  ((EC_T_BYTE)3)

/* DL control (register 0x0100) with the port's two loop bits (at 8 + 2 * port) replaced by dwLoop */
static inline EC_T_DWORD EcDlControlSetPortLoop(EC_T_DWORD dwDlControl, EC_T_WORD wPort, EC_T_DWORD dwLoop)
{
    const EC_T_DWORD dwShift = 8u + 2u * wPort;
    return (dwDlControl & ~((EC_T_DWORD)3 << dwShift)) | ((dwLoop & 3) << dwShift);
}

/* one slave of a port list */
typedef struct _EC_T_SLAVE_PORT_DESC_EX
{
    EC_T_DWORD m_dwDLControlValue;                   /* DL control as read, then as to be written */
    EC_T_WORD  m_wSlaveAddress;                      /* station address: the key */
    EC_T_WORD  m_wFlags[EC_HC_NUM_PORTS];            /* 0: no request, not closed */
    EC_T_WORD  m_wReserved;
    EC_T_WORD  m_wFixedAddrBehind[EC_HC_NUM_PORTS];  /* neighbour whose facing port was closed along, 0: none */
    EC_T_WORD  m_wPortBehind[EC_HC_NUM_PORTS];       /* that neighbour's port, 255: none */
} EC_T_SLAVE_PORT_DESC_EX;

typedef struct _EC_T_HCPORTLISTPORTOP
{
    EC_T_DWORD               m_dwPortEntries;    /* in use */
    EC_T_DWORD               m_dwMaxPortEntries; /* capacity */
    EC_T_SLAVE_PORT_DESC_EX* m_poPorts;

    /* frees an old array, then dwMaxPortEntries zeroed entries (none for 0); 0 or 0x9811000A */
    EC_T_DWORD CreatePortList(EC_T_DWORD dwMaxPortEntries, EC_T_MEMORY_LOGGER* pMLog);
    /* frees the array; count and capacity 0 */
    EC_T_VOID  DeletePortList(EC_T_MEMORY_LOGGER* pMLog);
    /* every entry zeroed, count 0 */
    EC_T_VOID  ResetPortList();
    /* the port's flags set in the slave's entry (appended when it has none); 0x9811000E without array,
     * 0x9811000A when full, 0x9811000B for a port above 3 */
    EC_T_DWORD AddPort(EC_T_WORD wSlaveAddr, EC_T_WORD wPort, EC_T_WORD wFlags);
    /* as above keyed by the source entry's address, taking its flags and neighbour behind the port */
    EC_T_DWORD AddPort(const EC_T_SLAVE_PORT_DESC_EX* pEntrySrc, EC_T_WORD wPort);
    /* the port's flags cleared, the entry removed once no port has flags (EC_HC_ALL_PORTS: at once); 0, also
     * for a slave without entry; 0x9811000E without array */
    EC_T_DWORD RemovePort(EC_T_WORD wSlaveAddr, EC_T_WORD wPort);

    /* TRUE when the slave has an entry and, for a port other than EC_HC_ALL_PORTS, that port's flags are set */
    EC_T_BOOL                IsPortInList(EC_T_WORD wSlaveAddr, EC_T_WORD wPort) const;
    /* the next entry of the address after pEntry (from the first when NULL), NULL when none */
    EC_T_SLAVE_PORT_DESC_EX* FindEntry(EC_T_SLAVE_PORT_DESC_EX* pEntry, EC_T_WORD wSlaveAddr) const;

private:
    /* the slave's entry, appended zeroed (no neighbour behind any port) when it has none; NULL when full */
    EC_T_SLAVE_PORT_DESC_EX* TakeEntry(EC_T_WORD wSlaveAddr);
} EC_T_HCPORTLISTPORTOP;

#endif /* EC_HCPORTLIST_H */
