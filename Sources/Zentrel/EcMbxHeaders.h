/*
 * Mailbox and mailbox-protocol headers as they lie in a mailbox datagram:
 * little-endian wire records, read and written byte by byte. The protocol
 * clients fill them; a message is laid out from them once, for the acyclic
 * queue.
 */
#ifndef EC_MBXHEADERS_H
#define EC_MBXHEADERS_H

#include "EcFrameTypes.h"

#define ETHERCAT_MBOX_HEADER_LEN     6
#define ETHERCAT_ETHERNET_HEADER_LEN 4
#define ETHERCAT_CANOPEN_HEADER_LEN  2
#define EC_SDO_HDR_LEN               8
#define EC_FOE_HDR_LEN               6
#define EC_SOE_HDR_LEN               4
#define EC_VOE_HDR_LEN               6 /* vendor id, vendor type */
#define EC_AOE_HDR_LEN_BYTES         32
#define EC_AOE_CMD_HDR_MAX           16 /* the largest request header (read-write) */

/* mailbox types (low nibble of byTypCntRsvd) */
#define ETHERCAT_MBOX_TYPE_ERROR 0
#define ETHERCAT_MBOX_TYPE_ADS   1 /* AoE */
#define ETHERCAT_MBOX_TYPE_ETHERNET 2
#define ETHERCAT_MBOX_TYPE_CANOPEN  3
#define ETHERCAT_MBOX_TYPE_FILEACCESS 4
#define ETHERCAT_MBOX_TYPE_SOE   5
#define ETHERCAT_MBOX_TYPE_VOE   15
/* wAddress of a raw mailbox transfer; any other non-zero address is a slave-to-slave partner */
#define ETHERCAT_MBOX_ADDRESS_RAW ((EC_T_WORD)0xF7E3)
/* the mailbox counter runs 1..7; 0 is never sent */
#define ETHERCAT_MBOX_COUNTER_MAX 7

/* wLength (0-1), wAddress (2-3), byChnPri (4), byTypCntRsvd (5) */
typedef struct _ETHERCAT_MBOX_HEADER
{
    EC_T_BYTE aby[ETHERCAT_MBOX_HEADER_LEN];
} ETHERCAT_MBOX_HEADER;

static inline EC_T_WORD EcMbxHdrGetLength(const ETHERCAT_MBOX_HEADER* p) { return EcGetWord(&p->aby[0]); }
static inline EC_T_VOID EcMbxHdrSetLength(ETHERCAT_MBOX_HEADER* p, EC_T_WORD w) { EcSetWord(&p->aby[0], w); }
static inline EC_T_WORD EcMbxHdrGetAddress(const ETHERCAT_MBOX_HEADER* p) { return EcGetWord(&p->aby[2]); }
static inline EC_T_VOID EcMbxHdrSetAddress(ETHERCAT_MBOX_HEADER* p, EC_T_WORD w) { EcSetWord(&p->aby[2], w); }
static inline EC_T_BYTE EcMbxHdrGetChnPri(const ETHERCAT_MBOX_HEADER* p) { return p->aby[4]; }
static inline EC_T_VOID EcMbxHdrSetChnPri(ETHERCAT_MBOX_HEADER* p, EC_T_BYTE by) { p->aby[4] = by; }
static inline EC_T_BYTE EcMbxHdrGetType(const ETHERCAT_MBOX_HEADER* p) { return (EC_T_BYTE)(p->aby[5] & 0x0F); }
static inline EC_T_VOID EcMbxHdrSetType(ETHERCAT_MBOX_HEADER* p, EC_T_BYTE by)
{
    p->aby[5] = (EC_T_BYTE)((p->aby[5] & 0xF0) | (by & 0x0F));
}
static inline EC_T_BYTE EcMbxHdrGetCounter(const ETHERCAT_MBOX_HEADER* p) { return (EC_T_BYTE)((p->aby[5] >> 4) & 0x07); }
static inline EC_T_VOID EcMbxHdrSetCounter(ETHERCAT_MBOX_HEADER* p, EC_T_BYTE by)
{
    p->aby[5] = (EC_T_BYTE)((p->aby[5] & 0x8F) | ((by & 0x07) << 4));
}
/* a mailbox header over received bytes (read byte by byte, any alignment) */
static inline const ETHERCAT_MBOX_HEADER* EcMbxHdrAt(const EC_T_BYTE* pby) { return (const ETHERCAT_MBOX_HEADER*)pby; }

/* the mailbox error reply (type 0): a 16-bit type word and the 16-bit error detail after the header */
#define ETHERCAT_MBOX_ERROR_DETAIL_OFFSET 8
#define ETHERCAT_MBOX_ERROR_DETAIL_MAX    8 /* details 1..8 map to 0x98110170..0x98110177 */

typedef struct _ETHERCAT_ETHERNET_HEADER { EC_T_BYTE aby[ETHERCAT_ETHERNET_HEADER_LEN]; } ETHERCAT_ETHERNET_HEADER;

/* ---- CoE ---- */

/* CoE header: bits 0-8 number (0 from the master), 12-15 service */
typedef struct _ETHERCAT_CANOPEN_HEADER  { EC_T_BYTE aby[ETHERCAT_CANOPEN_HEADER_LEN]; } ETHERCAT_CANOPEN_HEADER;

#define ETHERCAT_CANOPEN_TYPE_EMERGENCY 1
#define ETHERCAT_CANOPEN_TYPE_SDOREQ    2
#define ETHERCAT_CANOPEN_TYPE_SDORES    3
#define ETHERCAT_CANOPEN_TYPE_SDOINFO   8

static inline EC_T_BYTE EcCoeHdrGetService(const ETHERCAT_CANOPEN_HEADER* p) { return (EC_T_BYTE)(p->aby[1] >> 4); }
static inline EC_T_WORD EcCoeHdrGetNumber(const ETHERCAT_CANOPEN_HEADER* p) { return (EC_T_WORD)(EcGetWord(p->aby) & 0x01FF); }
static inline EC_T_VOID EcCoeHdrSet(ETHERCAT_CANOPEN_HEADER* p, EC_T_WORD wNumber, EC_T_BYTE byService)
{
    EcSetWord(p->aby, (EC_T_WORD)((wNumber & 0x01FF) | ((EC_T_WORD)(byService & 0x0F) << 12)));
}

/* SDO header: command specifier byte, index, subindex, 32-bit data field (expedited data, complete size or abort
 * code). In segment messages the 7 bytes after the command byte carry segment data. */
typedef struct _EC_SDO_HDR               { EC_T_BYTE aby[EC_SDO_HDR_LEN]; } EC_SDO_HDR;

/* command specifiers (bits 5-7 of the command byte) */
#define SDO_CCS_DOWNLOAD_SEGMENT   0
#define SDO_CCS_INITIATE_DOWNLOAD  1
#define SDO_CCS_INITIATE_UPLOAD    2
#define SDO_CCS_UPLOAD_SEGMENT     3
#define SDO_CCS_ABORT_TRANSFER     4
#define SDO_SCS_UPLOAD_SEGMENT     0
#define SDO_SCS_DOWNLOAD_SEGMENT   1
#define SDO_SCS_INITIATE_UPLOAD    2
#define SDO_SCS_INITIATE_DOWNLOAD  3
#define SDO_SCS_ABORT_TRANSFER     4
/* bits of the command byte */
#define SDO_HDR_SIZE_INDICATOR     0x01 /* s; in segments: c, last segment */
#define SDO_HDR_EXPEDITED          0x02 /* e */
#define SDO_HDR_SIZE_MASK          0x0C /* n: unused bytes, bits 2-3 (initiate) */
#define SDO_HDR_SEG_SIZE_MASK      0x0E /* n: unused bytes, bits 1-3 (segment) */
#define SDO_HDR_TOGGLE             0x10 /* segments; complete access in initiate requests */
#define SDO_HDR_COMPLETE_ACCESS    0x10
/* data bytes of a segment message in the SDO header's place */
#define SDO_SEGMENT_HDR_DATA_LEN   7
/* the shortest SDO message: CoE header and SDO header */
#define ETHERCAT_SDO_MBX_MIN_LEN   (ETHERCAT_CANOPEN_HEADER_LEN + EC_SDO_HDR_LEN)

static inline EC_T_BYTE  EcSdoHdrGetCmd(const EC_SDO_HDR* p) { return p->aby[0]; }
static inline EC_T_BYTE  EcSdoHdrGetCs(const EC_SDO_HDR* p) { return (EC_T_BYTE)(p->aby[0] >> 5); }
static inline EC_T_WORD  EcSdoHdrGetIndex(const EC_SDO_HDR* p) { return EcGetWord(&p->aby[1]); }
static inline EC_T_BYTE  EcSdoHdrGetSubIndex(const EC_SDO_HDR* p) { return p->aby[3]; }
static inline EC_T_DWORD EcSdoHdrGetData(const EC_SDO_HDR* p) { return EcGetDword(&p->aby[4]); }
static inline EC_T_VOID  EcSdoHdrSet(EC_SDO_HDR* p, EC_T_BYTE byCmd, EC_T_WORD wIndex, EC_T_BYTE bySubIndex, EC_T_DWORD dwData)
{
    p->aby[0] = byCmd;
    EcSetWord(&p->aby[1], wIndex);
    p->aby[3] = bySubIndex;
    EcSetDword(&p->aby[4], dwData);
}

/* abort codes the CoE client sends to the slave */
#define SDO_ABORT_TOGGLE           ((EC_T_DWORD)0x05030000) /* toggle bit not alternated */
#define SDO_ABORT_TIMEOUT          ((EC_T_DWORD)0x05040000) /* protocol timed out */
#define SDO_ABORT_INVALID_COMMAND  ((EC_T_DWORD)0x05040001) /* command specifier not valid */
#define SDO_ABORT_BLOCK_SIZE       ((EC_T_DWORD)0x05040002) /* invalid size */
#define SDO_ABORT_OUT_OF_MEMORY    ((EC_T_DWORD)0x05040005)
#define SDO_ABORT_LENGTH_NOT_MATCH ((EC_T_DWORD)0x06070010) /* data type length does not match */
#define SDO_ABORT_LENGTH_TOO_HIGH  ((EC_T_DWORD)0x06070012)
#define SDO_ABORT_GENERAL          ((EC_T_DWORD)0x08000000)

/* SDO information header (4 bytes after a service 8 CoE header): bits 0-6 op code, bit 7 incomplete; reserved;
 * 16-bit fragments left; the service data follows */
#define ETHERCAT_SDO_INFO_HEADER_LEN 4
typedef struct _ETHERCAT_SDO_INFO_HEADER { EC_T_BYTE aby[ETHERCAT_SDO_INFO_HEADER_LEN]; } ETHERCAT_SDO_INFO_HEADER;

#define ECAT_COE_INFO_OPCODE_LIST_Q   1
#define ECAT_COE_INFO_OPCODE_LIST_S   2
#define ECAT_COE_INFO_OPCODE_OBJ_Q    3
#define ECAT_COE_INFO_OPCODE_OBJ_S    4
#define ECAT_COE_INFO_OPCODE_ENTRY_Q  5
#define ECAT_COE_INFO_OPCODE_ENTRY_S  6
#define ECAT_COE_INFO_OPCODE_SDO_INFO_ERROR 7

static inline EC_T_BYTE EcSdoInfoHdrGetOpCode(const ETHERCAT_SDO_INFO_HEADER* p) { return (EC_T_BYTE)(p->aby[0] & 0x7F); }
static inline EC_T_BOOL EcSdoInfoHdrGetInComplete(const ETHERCAT_SDO_INFO_HEADER* p)
{
    return ((p->aby[0] & 0x80) != 0) ? EC_TRUE : EC_FALSE;
}
static inline EC_T_WORD EcSdoInfoHdrGetFragmentsLeft(const ETHERCAT_SDO_INFO_HEADER* p) { return EcGetWord(&p->aby[2]); }
static inline EC_T_VOID EcSdoInfoHdrSet(ETHERCAT_SDO_INFO_HEADER* p, EC_T_BYTE byOpCode, EC_T_BOOL bInComplete,
                                        EC_T_WORD wFragmentsLeft)
{
    p->aby[0] = (EC_T_BYTE)((byOpCode & 0x7F) | (bInComplete ? 0x80 : 0));
    p->aby[1] = 0;
    EcSetWord(&p->aby[2], wFragmentsLeft);
}

/* service data of the SDO information responses, handed to the caller as they come: a list (list type, then
 * 16-bit indexes), an object description (index, data type, max. subindex, object code, name), an entry
 * description (index, subindex, value info, data type, bit length, access, data) and an error (abort code) */
#define ETHERCAT_SDO_INFO_LIST_HDR_LEN  2
#define ETHERCAT_SDO_INFO_OBJ_HDR_LEN   6
#define ETHERCAT_SDO_INFO_ENTRY_HDR_LEN 10
#define ETHERCAT_SDO_INFO_ERROR_LEN     4

/* list types of the object dictionary list */
typedef enum _EC_T_COE_ODLIST_TYPE
{
    eODListType_Lengths     = 0,
    eODListType_ALL         = 1,
    eODListType_RxPdoMap    = 2,
    eODListType_TxPdoMap    = 3,
    eODListType_StoredFRepl = 4,
    eODListType_StartupParm = 5,
    eODListType_BCppDummy   = 0x7FFFFFFF
} EC_T_COE_ODLIST_TYPE;

/* CoE emergency (8 bytes after a service 1 CoE header): error code, error register, 5 data bytes */
#define ETHERCAT_EMERGENCY_HEADER_LEN 8
#define ETHERCAT_EMERGENCY_DATA_LEN   5
typedef struct _ETHERCAT_EMERGENCY_HEADER { EC_T_BYTE aby[ETHERCAT_EMERGENCY_HEADER_LEN]; } ETHERCAT_EMERGENCY_HEADER;

static inline EC_T_WORD EcEmcyHdrGetErrorCode(const ETHERCAT_EMERGENCY_HEADER* p) { return EcGetWord(&p->aby[0]); }
static inline EC_T_BYTE EcEmcyHdrGetErrorRegister(const ETHERCAT_EMERGENCY_HEADER* p) { return p->aby[2]; }
static inline const EC_T_BYTE* EcEmcyHdrData(const ETHERCAT_EMERGENCY_HEADER* p) { return &p->aby[3]; }

/* ---- other protocols ---- */

typedef struct _EC_FOE_HDR               { EC_T_BYTE aby[EC_FOE_HDR_LEN]; } EC_FOE_HDR;
typedef struct _EC_SOE_HDR               { EC_T_BYTE aby[EC_SOE_HDR_LEN]; } EC_SOE_HDR;
typedef struct _EC_AOE_HDR               { EC_T_BYTE aby[EC_AOE_HDR_LEN_BYTES]; } EC_AOE_HDR;

/* the AoE command header in memory: the request header and the bytes of it in use */
typedef struct _EC_AOE_CMD_HDR
{
    EC_T_BYTE  uCmd[EC_AOE_CMD_HDR_MAX];
    EC_T_DWORD dwUsedLength;
} EC_AOE_CMD_HDR;

/* ---- a whole message ---- */

/* a message as its sender built it: the mailbox header (its length covers the rest), the protocol's headers that
 * apply (the others NULL) and the data behind them; without a mailbox header the data is the whole message */
typedef struct _EC_T_MBX_MSG
{
    const ETHERCAT_MBOX_HEADER*     pMbx;
    const ETHERCAT_ETHERNET_HEADER* pEoe;
    const ETHERCAT_CANOPEN_HEADER*  pCoe;
    const EC_SDO_HDR*               pSdo;
    const EC_FOE_HDR*               pFoe;
    const EC_SOE_HDR*               pSoe;
    const EC_AOE_HDR*               pAoe;
    const EC_AOE_CMD_HDR*           pAoeCmd;
    const EC_T_VOID*                pData;
} EC_T_MBX_MSG;

/* the message laid out in pbyDst (zeroed before); nothing is written beyond dwDstLen */
EC_T_VOID EcMbxFillMsg(EC_T_BYTE* pbyDst, EC_T_DWORD dwDstLen, const EC_T_MBX_MSG& oMsg);

#endif /* EC_MBXHEADERS_H */
