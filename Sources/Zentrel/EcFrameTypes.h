/*
 * Wire format of the master's frames: the Ethernet and EtherCAT-over-UDP
 * encapsulation, the 2-byte EtherCAT frame header, the datagram header with
 * its data and working counter, the frame-index scheme that splits the index
 * values between cyclic and acyclic frames, the retry mark of acyclic frames
 * and the invoke-id ranges that name the owner of an acyclic result.
 * Records that go on the wire or into packed blocks are read and written byte
 * by byte (little-endian unless noted), so nothing here depends on the host's
 * alignment or byte order.
 */
#ifndef EC_FRAMETYPES_H
#define EC_FRAMETYPES_H

#include "EcType.h"

typedef struct _ETHERNET_ADDRESS
{
    EC_T_BYTE b[6];
} ETHERNET_ADDRESS;

/* datagram commands */
#define EC_CMD_TYPE_NOP  ((EC_T_BYTE)0)
#define EC_CMD_TYPE_APRD ((EC_T_BYTE)1)
#define EC_CMD_TYPE_APWR ((EC_T_BYTE)2)
#define EC_CMD_TYPE_APRW ((EC_T_BYTE)3)
#define EC_CMD_TYPE_FPRD ((EC_T_BYTE)4)
#define EC_CMD_TYPE_FPWR ((EC_T_BYTE)5)
#define EC_CMD_TYPE_FPRW ((EC_T_BYTE)6)
#define EC_CMD_TYPE_BRD  ((EC_T_BYTE)7)
#define EC_CMD_TYPE_BWR  ((EC_T_BYTE)8)
#define EC_CMD_TYPE_BRW  ((EC_T_BYTE)9)
#define EC_CMD_TYPE_LRD  ((EC_T_BYTE)10)
#define EC_CMD_TYPE_LWR  ((EC_T_BYTE)11)
#define EC_CMD_TYPE_LRW  ((EC_T_BYTE)12)
#define EC_CMD_TYPE_ARMW ((EC_T_BYTE)13)
#define EC_CMD_TYPE_FRMW ((EC_T_BYTE)14)
#define EC_CMD_TYPE_EXT  ((EC_T_BYTE)255)

/* the command's name in log lines ("APRD", ...); "INVALID ECAT CMD VALUE!!!" above FRMW */
const EC_T_CHAR* EcCmdName(EC_T_BYTE byCmd);

/* little-endian access to unaligned bytes */
static inline EC_T_WORD EcGetWord(const EC_T_BYTE* p)
{
    return (EC_T_WORD)(p[0] | (p[1] << 8));
}
static inline EC_T_DWORD EcGetDword(const EC_T_BYTE* p)
{
    return (EC_T_DWORD)p[0] | ((EC_T_DWORD)p[1] << 8) | ((EC_T_DWORD)p[2] << 16) | ((EC_T_DWORD)p[3] << 24);
}
static inline EC_T_VOID EcSetWord(EC_T_BYTE* p, EC_T_WORD w)
{
    p[0] = (EC_T_BYTE)w;
    p[1] = (EC_T_BYTE)(w >> 8);
}
static inline EC_T_VOID EcSetDword(EC_T_BYTE* p, EC_T_DWORD dw)
{
    p[0] = (EC_T_BYTE)dw;
    p[1] = (EC_T_BYTE)(dw >> 8);
    p[2] = (EC_T_BYTE)(dw >> 16);
    p[3] = (EC_T_BYTE)(dw >> 24);
}
static inline EC_T_UINT64 EcGetQword(const EC_T_BYTE* p)
{
    return (EC_T_UINT64)EcGetDword(p) | ((EC_T_UINT64)EcGetDword(p + 4) << 32);
}
static inline EC_T_VOID EcSetQword(EC_T_BYTE* p, EC_T_UINT64 qw)
{
    EcSetDword(p, (EC_T_DWORD)qw);
    EcSetDword(p + 4, (EC_T_DWORD)(qw >> 32));
}

/* Datagram header: byte 0 command, 1 index, 2-3 ADP, 4-5 ADO (or 2-5 logical
 * address), 6-7 length in bits 0-10 (bit 15: another datagram follows), 8-9 IRQ. */
#define ETYPE_EC_CMD_HEADER_LEN 10
#define EC_CMDHDR_LEN_MASK      ((EC_T_WORD)0x07FF)
#define EC_CMDHDR_LEN_MAX       ((EC_T_WORD)0x07FF)

typedef struct _ETYPE_EC_CMD_HEADER
{
    EC_T_BYTE aby[ETYPE_EC_CMD_HEADER_LEN];
} ETYPE_EC_CMD_HEADER;
EC_TARGET_SIZE_ASSERT(ETYPE_EC_CMD_HEADER, 10);

static inline EC_T_BYTE  EcCmdHdrGetCmd(const ETYPE_EC_CMD_HEADER* p) { return p->aby[0]; }
static inline EC_T_WORD  EcCmdHdrGetAdp(const ETYPE_EC_CMD_HEADER* p) { return EcGetWord(&p->aby[2]); }
static inline EC_T_WORD  EcCmdHdrGetAdo(const ETYPE_EC_CMD_HEADER* p) { return EcGetWord(&p->aby[4]); }
static inline EC_T_DWORD EcCmdHdrGetAddr(const ETYPE_EC_CMD_HEADER* p) { return EcGetDword(&p->aby[2]); }
static inline EC_T_WORD  EcCmdHdrGetLen(const ETYPE_EC_CMD_HEADER* p) { return (EC_T_WORD)(EcGetWord(&p->aby[6]) & EC_CMDHDR_LEN_MASK); }
static inline EC_T_VOID  EcCmdHdrSetCmd(ETYPE_EC_CMD_HEADER* p, EC_T_BYTE by) { p->aby[0] = by; }
static inline EC_T_VOID  EcCmdHdrSetAdp(ETYPE_EC_CMD_HEADER* p, EC_T_WORD w) { EcSetWord(&p->aby[2], w); }
static inline EC_T_VOID  EcCmdHdrSetAdo(ETYPE_EC_CMD_HEADER* p, EC_T_WORD w) { EcSetWord(&p->aby[4], w); }
static inline EC_T_VOID  EcCmdHdrSetAddr(ETYPE_EC_CMD_HEADER* p, EC_T_DWORD dw) { EcSetDword(&p->aby[2], dw); }
/* keeps the upper five bits of the length word */
static inline EC_T_VOID EcCmdHdrSetLen(ETYPE_EC_CMD_HEADER* p, EC_T_WORD wLen)
{
    EC_T_WORD w = EcGetWord(&p->aby[6]);
    EcSetWord(&p->aby[6], (EC_T_WORD)((w & (EC_T_WORD)~EC_CMDHDR_LEN_MASK) | (wLen & EC_CMDHDR_LEN_MASK)));
}

/* big-endian (network order) 16-bit fields of the Ethernet, IP and UDP headers */
static inline EC_T_WORD EcGetWordBe(const EC_T_BYTE* p)
{
    return (EC_T_WORD)((p[0] << 8) | p[1]);
}
static inline EC_T_VOID EcSetWordBe(EC_T_BYTE* p, EC_T_WORD w)
{
    p[0] = (EC_T_BYTE)(w >> 8);
    p[1] = (EC_T_BYTE)w;
}

/* ---- frame geometry ------------------------------------------------------ */

#define ETHERNET_ADDRESS_LEN          6
#define ETHERNET_FRAME_TYPE_BKHF      ((EC_T_WORD)0x88A4) /* raw EtherCAT */
#define ETHERNET_FRAME_TYPE_IP        ((EC_T_WORD)0x0800) /* EtherCAT inside UDP */

#define EC_FRAME_MAX_LEN              1514 /* without FCS */
#define EC_FRAME_MIN_LEN              60   /* shorter frames go out padded to this */
#define EC_FRAME_DST_MAC_OFFSET       0
#define EC_FRAME_SRC_MAC_OFFSET       6
#define EC_FRAME_ETHERTYPE_OFFSET     12
#define EC_FRAME_ECATHDR_OFFSET_RAW   14
#define EC_FRAME_ECATHDR_OFFSET_UDP   42
#define EC_FRAME_IPHDR_OFFSET         14 /* behind the EtherType */
#define EC_FRAME_UDPHDR_OFFSET        34

#define ETYPE_88A4_HEADER_LEN         2
#define ETYPE_EC_WKC_LEN              2
#define ETYPE_EC_OVERHEAD             (ETYPE_EC_CMD_HEADER_LEN + ETYPE_EC_WKC_LEN) /* 12 bytes around the data */

/* bytes in front of the first datagram */
#define EC_FRAME_HDR_LEN_RAW          (EC_FRAME_ECATHDR_OFFSET_RAW + ETYPE_88A4_HEADER_LEN) /* 16 */
#define EC_FRAME_HDR_LEN_UDP          (EC_FRAME_ECATHDR_OFFSET_UDP + ETYPE_88A4_HEADER_LEN) /* 44 */

/* largest datagram data length behind wFrameHdrLen bytes of headers:
 * 1486 raw, 1458 over UDP */
#define EC_FRAME_MAX_DATA_LEN(wFrameHdrLen) ((EC_T_WORD)(EC_FRAME_MAX_LEN - (wFrameHdrLen) - ETYPE_EC_OVERHEAD))

/* ---- EtherCAT frame header (ETYPE_88A4_HEADER, little-endian) -------------
 * bits 0-10 total length of the datagrams that follow, bit 11 reserved (0),
 * bits 12-15 type (1: EtherCAT datagrams) */
#define ETYPE_88A4_LEN_MASK           ((EC_T_WORD)0x07FF)
#define ETYPE_88A4_TYPE_ECAT          ((EC_T_BYTE)1)

typedef struct _ETYPE_88A4_HEADER
{
    EC_T_BYTE aby[ETYPE_88A4_HEADER_LEN];
} ETYPE_88A4_HEADER;
EC_TARGET_SIZE_ASSERT(ETYPE_88A4_HEADER, 2);

static inline EC_T_WORD EcFrameHdrGetLen(const EC_T_BYTE* pbyHdr) { return (EC_T_WORD)(EcGetWord(pbyHdr) & ETYPE_88A4_LEN_MASK); }
static inline EC_T_BYTE EcFrameHdrGetType(const EC_T_BYTE* pbyHdr) { return (EC_T_BYTE)(pbyHdr[1] >> 4); }
/* writes length and type 1, reserved bit 0 */
static inline EC_T_VOID EcFrameHdrSet(EC_T_BYTE* pbyHdr, EC_T_WORD wLen)
{
    EcSetWord(pbyHdr, (EC_T_WORD)((wLen & ETYPE_88A4_LEN_MASK) | ((EC_T_WORD)ETYPE_88A4_TYPE_ECAT << 12)));
}

/* ---- datagram fields beyond the configuration's accessors ---------------- */

#define EC_CMDHDR_NEXT_FLAG           ((EC_T_WORD)0x8000)
#define EC_DGRAM_IRQ_DL_STATUS        ((EC_T_WORD)0x0004) /* event bit 2: DL status event */
#define EC_DGRAM_IRQ_AL_STATUS        ((EC_T_WORD)0x0008) /* event bit 3: AL status event */

static inline EC_T_BYTE EcCmdHdrGetIdx(const ETYPE_EC_CMD_HEADER* p) { return p->aby[1]; }
static inline EC_T_VOID EcCmdHdrSetIdx(ETYPE_EC_CMD_HEADER* p, EC_T_BYTE by) { p->aby[1] = by; }
static inline EC_T_BOOL EcCmdHdrGetNext(const ETYPE_EC_CMD_HEADER* p) { return (EcGetWord(&p->aby[6]) & EC_CMDHDR_NEXT_FLAG) ? EC_TRUE : EC_FALSE; }
static inline EC_T_VOID EcCmdHdrSetNext(ETYPE_EC_CMD_HEADER* p, EC_T_BOOL bNext)
{
    EC_T_WORD w = EcGetWord(&p->aby[6]);
    EcSetWord(&p->aby[6], (EC_T_WORD)(bNext ? (w | EC_CMDHDR_NEXT_FLAG) : (w & (EC_T_WORD)~EC_CMDHDR_NEXT_FLAG)));
}
static inline EC_T_WORD EcCmdHdrGetIrq(const ETYPE_EC_CMD_HEADER* p) { return EcGetWord(&p->aby[8]); }

/* Writes a whole datagram header: command, index, address (ADP in the low,
 * ADO in the high half, or the logical address), data length, no successor,
 * event bits 0. */
static inline EC_T_VOID EcCmdHdrInit(ETYPE_EC_CMD_HEADER* p, EC_T_BYTE byCmd, EC_T_BYTE byIdx, EC_T_DWORD dwAddr, EC_T_WORD wLen)
{
    p->aby[0] = byCmd;
    p->aby[1] = byIdx;
    EcSetDword(&p->aby[2], dwAddr);
    EcSetWord(&p->aby[6], (EC_T_WORD)(wLen & EC_CMDHDR_LEN_MASK));
    EcSetWord(&p->aby[8], 0);
}

/* bytes one datagram takes in a frame: header, data and working counter */
static inline EC_T_DWORD EcDgramWireLen(EC_T_WORD wDataLen) { return (EC_T_DWORD)wDataLen + ETYPE_EC_OVERHEAD; }

/* data and working counter of a datagram whose header lies in a frame buffer
 * (they follow the header in that buffer, outside the header record) */
static inline EC_T_BYTE* EcDgramData(ETYPE_EC_CMD_HEADER* p) { return reinterpret_cast<EC_T_BYTE*>(p) + ETYPE_EC_CMD_HEADER_LEN; }
static inline EC_T_WORD  EcDgramGetWkc(const ETYPE_EC_CMD_HEADER* p)
{
    return EcGetWord(reinterpret_cast<const EC_T_BYTE*>(p) + ETYPE_EC_CMD_HEADER_LEN + EcCmdHdrGetLen(p));
}
static inline EC_T_VOID EcDgramSetWkc(ETYPE_EC_CMD_HEADER* p, EC_T_WORD w)
{
    EcSetWord(reinterpret_cast<EC_T_BYTE*>(p) + ETYPE_EC_CMD_HEADER_LEN + EcCmdHdrGetLen(p), w);
}

/* ---- checks of received frames ------------------------------------------- */

/* TRUE when the frame reaches its EtherCAT header and the header's type is 1 */
static inline EC_T_BOOL EcFrameIsEcat(const EC_T_BYTE* pbyFrame, EC_T_DWORD dwFrameSize, EC_T_WORD wEcatHdrOffset)
{
    if ((pbyFrame == EC_NULL) || (dwFrameSize < (EC_T_DWORD)wEcatHdrOffset + ETYPE_88A4_HEADER_LEN)) {
        return EC_FALSE;
    }
    return (EcFrameHdrGetType(&pbyFrame[wEcatHdrOffset]) == ETYPE_88A4_TYPE_ECAT) ? EC_TRUE : EC_FALSE;
}

/* Checks the datagram chain of a received frame against what was received:
 * the frame holds its EtherCAT header, the header's length fits into the
 * received bytes, and every datagram (10-byte header, data, working counter)
 * lies within that length, the last one without the follow flag and ending
 * exactly at it. Returns 0 with the number of datagrams, or EC_E_INVALIDSIZE.
 * Every later walk of the frame may then trust the lengths. */
EC_T_DWORD EcFrameCheckDatagrams(const EC_T_BYTE* pbyFrame, EC_T_DWORD dwFrameSize, EC_T_WORD wEcatHdrOffset,
                                 EC_T_DWORD* pdwNumDgrams);

/* ---- EtherCAT inside UDP ---------------------------------------------------
 * IPv4 header (20 bytes, big-endian fields): byHeaderLength/byVersion 0x45,
 * byTos, wTotalLength, wId, wFragmentOffset, byTtl, byProtocol, wCheckSum,
 * dwSrcAddr, dwDstAddr. UDP header (8 bytes): wSrcPort, wDstPort, wLength,
 * wCheckSum. */
#define EC_IP_HEADER_LEN              20
#define EC_UDP_HEADER_LEN             8
#define EC_IP_TTL                     ((EC_T_BYTE)0x80)
#define EC_IP_PROTOCOL_UDP            ((EC_T_BYTE)17)
#define EC_UDP_PORT_ECAT              ((EC_T_WORD)0x88A4)
#define EC_IP_CHECKSUM_OFFSET         10

typedef struct _TEC_IP_HEADER
{
    EC_T_BYTE aby[EC_IP_HEADER_LEN];
} TEC_IP_HEADER;
EC_TARGET_SIZE_ASSERT(TEC_IP_HEADER, 20);

typedef struct _TEC_UDP_HEADER
{
    EC_T_BYTE aby[EC_UDP_HEADER_LEN];
} TEC_UDP_HEADER;
EC_TARGET_SIZE_ASSERT(TEC_UDP_HEADER, 8);

/* ones' complement sum of the ten header words; 0xFFFF for a valid header */
EC_T_WORD EcIpHeaderSum(const EC_T_BYTE* pbyIpHdr);

/* ---- frame indices -----------------------------------------------------------
 * N acyclic frame slots carry the indices 255 - N .. 254 (255 is never used);
 * F cyclic frames are numbered 0 .. F - 1 and sent in C generations, frame g
 * of generation c with index g + c * F. */
#define EC_FRAME_IDX_UNUSED           ((EC_T_BYTE)255)
#define EC_FRAME_IDX_CYC_RESERVE      3 /* indices kept free between the cyclic and the acyclic range */

/* first acyclic index for N acyclic frames; N must be at most 252 */
static inline EC_T_BYTE EcFrameMinAcycIdx(EC_T_DWORD dwMaxAcycFramesQueued)
{
    return (EC_T_BYTE)(255 - dwMaxAcycFramesQueued);
}

/* number of cycle generations C = (minimum acyclic index - 3) / F; 0 without
 * cyclic frames or without room below the acyclic range */
static inline EC_T_BYTE EcFrameCycleGenerations(EC_T_BYTE byMinAcycCmdIdx, EC_T_DWORD dwNumCycFrames)
{
    if ((dwNumCycFrames == 0) || (byMinAcycCmdIdx <= EC_FRAME_IDX_CYC_RESERVE)) {
        return 0;
    }
    return (EC_T_BYTE)(((EC_T_DWORD)byMinAcycCmdIdx - EC_FRAME_IDX_CYC_RESERVE) / dwNumCycFrames);
}

/* TRUE when cyclic frame number g may be used below the acyclic range */
static inline EC_T_BOOL EcFrameCycNumFits(EC_T_DWORD dwFrameNum, EC_T_BYTE byMinAcycCmdIdx)
{
    return ((dwFrameNum + EC_FRAME_IDX_CYC_RESERVE) < byMinAcycCmdIdx) ? EC_TRUE : EC_FALSE;
}

/* Classification of a received frame by the index of its first datagram:
 * with F > 0 cyclic frames an index up to byMaxCycCmdIdx (= C * F) is cyclic
 * frame index mod F of generation index div F; every other index is taken as
 * acyclic. Returns TRUE for cyclic and fills the outputs (each may be NULL). */
static inline EC_T_BOOL EcFrameIdxIsCyclic(EC_T_BYTE byIdx, EC_T_DWORD dwNumCycFrames, EC_T_BYTE byMaxCycCmdIdx,
                                           EC_T_DWORD* pdwFrameNum, EC_T_DWORD* pdwGeneration)
{
    if ((dwNumCycFrames == 0) || (byIdx > byMaxCycCmdIdx)) {
        return EC_FALSE;
    }
    if (pdwFrameNum != EC_NULL) {
        *pdwFrameNum = byIdx % dwNumCycFrames;
    }
    if (pdwGeneration != EC_NULL) {
        *pdwGeneration = byIdx / dwNumCycFrames;
    }
    return EC_TRUE;
}

/* ---- retry generation of acyclic frames --------------------------------------
 * bits 4-7 of byte 6 (first byte of the source address) carry the
 * transmission's number mod 16; the low nibble keeps the address bits. */
#define EC_FRAME_RETRY_MARK_MASK      ((EC_T_BYTE)0xF0)

static inline EC_T_BYTE EcFrameGetRetryMark(const EC_T_BYTE* pbyFrame)
{
    return (EC_T_BYTE)(pbyFrame[EC_FRAME_SRC_MAC_OFFSET] >> 4);
}
static inline EC_T_VOID EcFrameSetRetryMark(EC_T_BYTE* pbyFrame, EC_T_DWORD dwMark)
{
    EC_T_BYTE* pby = &pbyFrame[EC_FRAME_SRC_MAC_OFFSET];
    *pby = (EC_T_BYTE)((*pby & (EC_T_BYTE)~EC_FRAME_RETRY_MARK_MASK) | (EC_T_BYTE)((dwMark & 0x0F) << 4));
}

/* EC_T_FRAME_RSPERR_TYPE, the kinds of irregular received frames, is in
 * EcNotification.h next to the notification that reports them. */

/* ---- owner context of an acyclic datagram --------------------------------------- */

typedef struct _EC_T_SLAVEREGISTER_TFER_DESC
{
    EC_T_DWORD dwClientId;
    EC_T_DWORD dwTferId;
    EC_T_BYTE* pbyData;
} EC_T_SLAVEREGISTER_TFER_DESC;

/* 12 bytes on the target */
typedef union _ECAT_SLAVECMD_CONTEXT
{
    EC_T_PVOID                   pvContext;
    EC_T_WORD                    wFixedAddr;
    EC_T_DWORD                   dwClientId;
    EC_T_SLAVEREGISTER_TFER_DESC oSlaveRegisterTferDesc;
} ECAT_SLAVECMD_CONTEXT;
EC_TARGET_SIZE_ASSERT(ECAT_SLAVECMD_CONTEXT, 12);

/* ---- invoke ids: the owner of an acyclic datagram's result -------------------- */

#define INVOKE_ID_CFG_SLAVE_FIRST        ((EC_T_DWORD)0x00000000) /* configured slave by wFixedAddr */
#define INVOKE_ID_CFG_SLAVE_LAST         ((EC_T_DWORD)0x00010FFF)
#define INVOKE_ID_AL_EVENT_MASK_WRITE    ((EC_T_DWORD)0x0001000F) /* a configured slave's AL event-mask write */
#define INVOKE_ID_BUS_SLAVE_FIRST        ((EC_T_DWORD)0x00011000) /* bus slave by station address */
#define INVOKE_ID_BUS_SLAVE_LAST         ((EC_T_DWORD)0x0001FFFE)
#define INVOKE_ID_SLV_STATISTICS_READ    ((EC_T_DWORD)0x00011000) /* error counters of one slave */
#define INVOKE_ID_SLV_STATISTICS_CLEAR   ((EC_T_DWORD)0x00011001) /* clear one slave's */
#define INVOKE_ID_SLV_STATISTICS_CLR_ALL ((EC_T_DWORD)0x00011002) /* clear all (broadcast) */
#define INVOKE_ID_TOPOLOGY_FIRST         ((EC_T_DWORD)0x00020000)
#define INVOKE_ID_TOPOLOGY_LAST          ((EC_T_DWORD)0x000200FF)
#define INVOKE_ID_DC_FIRST               ((EC_T_DWORD)0x00020100)
#define INVOKE_ID_DC_LAST                ((EC_T_DWORD)0x000201FF)
#define INVOKE_ID_DC_SYSTIME_FILLER      ((EC_T_DWORD)0x00020117)
#define INVOKE_ID_EEPROM_FIRST           ((EC_T_DWORD)0x00020300)
#define INVOKE_ID_EEPROM_LAST            ((EC_T_DWORD)0x000203FF)
#define INVOKE_ID_HOTCONNECT_FIRST       ((EC_T_DWORD)0x00030000)
#define INVOKE_ID_HOTCONNECT_LAST        ((EC_T_DWORD)0x000300FF)
#define INVOKE_ID_SLV_REGISTER_READ      ((EC_T_DWORD)0x00030100)
#define INVOKE_ID_SLV_REGISTER_WRITE     ((EC_T_DWORD)0x00030101)
#define INVOKE_ID_MASTER_INITCMD_FIRST   ((EC_T_DWORD)0x00040000) /* + transition code */
#define INVOKE_ID_MASTER_INITCMD_LAST    ((EC_T_DWORD)0x0004FFFF)
#define INVOKE_ID_MASTER_RAW_CMD         ((EC_T_DWORD)0xFFFE0000) /* the master's blocking raw transfer */
#define INVOKE_ID_CLIENT_RAW_CMD_FIRST   ((EC_T_DWORD)0xFFFF0000)
#define INVOKE_ID_CLIENT_RAW_CMD_LAST    ((EC_T_DWORD)0xFFFFFFFF)

typedef enum _EC_T_MBXINVOKEID
{
    eMbxInvokeId_UNKNOWN                      = 0,
    eMbxInvokeId_FIRST                        = 0x10000,
    eMbxInvokeId_RECV_FROM_SLAVE              = 0x10000,
    eMbxInvokeId_POLL_RECV_FROM_SLAVE         = 0x10001,
    eMbxInvokeId_SEND_TO_SLAVE                = 0x10002,
    eMbxInvokeId_INITCMD_RECV_FROM_SLAVE      = 0x10003,
    eMbxInvokeId_INITCMD_POLL_RECV_FROM_SLAVE = 0x10004,
    eMbxInvokeId_INITCMD_SEND_TO_SLAVE        = 0x10005,
    eMbxInvokeId_INVALIDATED_RECV_FROM_SLAVE  = 0x10006,
    eMbxInvokeId_SEND_FILL_TO_SLAVE           = 0x10007,
    eMbxInvokeId_TOGGLE_REPEAT_REQ            = 0x10008,
    eMbxInvokeId_TOGGLE_REPEAT_RES            = 0x10009,
    eMbxInvokeId_INITCMD_TOGGLE_REPEAT_REQ    = 0x1000A,
    eMbxInvokeId_INITCMD_TOGGLE_REPEAT_RES    = 0x1000B,
    eMbxInvokeId_INVALIDATED_SEND_TO_SLAVE    = 0x1000C,
    eMbxInvokeId_LAST                         = 0x1000C,
    eMbxInvokeId_BCppDummy                    = 0x7FFFFFFF
} EC_T_MBXINVOKEID;

/* owner named by an invoke id's range */
typedef enum _EC_T_INVOKEID_OWNER
{
    eInvokeIdOwner_NONE             = 0, /* not owned: the result is dropped */
    eInvokeIdOwner_CFG_SLAVE        = 1, /* configured slave (register init commands) */
    eInvokeIdOwner_MBX_SLAVE        = 2, /* configured slave's mailbox transport */
    eInvokeIdOwner_BUS_SLAVE        = 3,
    eInvokeIdOwner_BUS_TOPOLOGY     = 4,
    eInvokeIdOwner_DIST_CLOCKS      = 5,
    eInvokeIdOwner_EEPROM           = 6,
    eInvokeIdOwner_HOT_CONNECT      = 7,
    eInvokeIdOwner_SLV_REGISTER     = 8, /* slave register transfer notification */
    eInvokeIdOwner_MASTER_INITCMD   = 9,
    eInvokeIdOwner_MASTER_RAW_CMD   = 10,
    eInvokeIdOwner_CLIENT_RAW_CMD   = 11,
    eInvokeIdOwner_BCppDummy        = 0x7FFFFFFF
} EC_T_INVOKEID_OWNER;

/* TRUE for the four mailbox reads that must not be repeated */
static inline EC_T_BOOL EcInvokeIdIsMbxRead(EC_T_DWORD dwInvokeId)
{
    return ((dwInvokeId == eMbxInvokeId_RECV_FROM_SLAVE) || (dwInvokeId == eMbxInvokeId_INITCMD_RECV_FROM_SLAVE) ||
            (dwInvokeId == eMbxInvokeId_TOGGLE_REPEAT_RES) || (dwInvokeId == eMbxInvokeId_INITCMD_TOGGLE_REPEAT_RES))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_INVOKEID_OWNER EcInvokeIdOwner(EC_T_DWORD dwInvokeId);

#endif /* EC_FRAMETYPES_H */
