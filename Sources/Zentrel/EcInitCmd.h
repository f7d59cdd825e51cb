/*
 * Init command records. A register init command (EcInitCmdDesc) and a mailbox
 * init command (EcMailboxCmdDesc) are each stored as one self-contained,
 * byte-packed little-endian block: a fixed header followed by the data, the
 * optional validation data and mask (register commands) and the comment with
 * its terminating zero. The unpacked descriptors describe one command while it
 * is read or generated.
 */
#ifndef EC_INITCMD_H
#define EC_INITCMD_H

#include "EcFrameTypes.h"

/* transition bits */
#define ECAT_INITCMD_I_P     0x0001
#define ECAT_INITCMD_P_S     0x0002
#define ECAT_INITCMD_P_I     0x0004
#define ECAT_INITCMD_S_P     0x0008
#define ECAT_INITCMD_S_O     0x0010
#define ECAT_INITCMD_S_I     0x0020
#define ECAT_INITCMD_O_S     0x0040
#define ECAT_INITCMD_O_P     0x0080
#define ECAT_INITCMD_O_I     0x0100
#define ECAT_INITCMD_I_B     0x0200
#define ECAT_INITCMD_B_I     0x0400
#define ECAT_INITCMD_I_I     0x0800
#define ECAT_INITCMD_P_P     0x1000
#define ECAT_INITCMD_BEFORE  0x8000 /* master init command run before the slaves are switched */

/* byFlags */
#define ECAT_INITCMD_FLAG_BEFORESLAVE   0x80
#define ECAT_INITCMD_FLAG_VALIDATE      0x04
#define ECAT_INITCMD_FLAG_VALIDATEMASK  0x08
#define ECAT_INITCMD_FLAG_MASTER        0x10

#define ECAT_INITCMD_HDR_LEN 22
#define ECAT_INITCMD_NOWKC   ((EC_T_WORD)0xFFFF)

/* Register init command: bytes 0-9 datagram header, 10-11 transition,
 * 12-13 expected WKC, 14-15 comment length, 16 flags, 17-18 timeout,
 * 19-20 retries, 21 reserved; data from 22. */
typedef struct _EcInitCmdDesc
{
    ETYPE_EC_CMD_HEADER EcCmdHeader;
    EC_T_BYTE           abyRest[ECAT_INITCMD_HDR_LEN - ETYPE_EC_CMD_HEADER_LEN];
} EcInitCmdDesc;
EC_TARGET_SIZE_ASSERT(EcInitCmdDesc, 22);

static inline EC_T_BYTE* EcInitCmdBytes(EcInitCmdDesc* p) { return (EC_T_BYTE*)p; }
static inline const EC_T_BYTE* EcInitCmdBytes(const EcInitCmdDesc* p) { return (const EC_T_BYTE*)p; }
static inline EC_T_WORD EcInitCmdGetTransition(const EcInitCmdDesc* p) { return EcGetWord(EcInitCmdBytes(p) + 10); }
static inline EC_T_WORD EcInitCmdGetCnt(const EcInitCmdDesc* p) { return EcGetWord(EcInitCmdBytes(p) + 12); }
static inline EC_T_WORD EcInitCmdGetCmtLen(const EcInitCmdDesc* p) { return EcGetWord(EcInitCmdBytes(p) + 14); }
static inline EC_T_BYTE EcInitCmdGetFlags(const EcInitCmdDesc* p) { return EcInitCmdBytes(p)[16]; }
static inline EC_T_WORD EcInitCmdGetTimeout(const EcInitCmdDesc* p) { return EcGetWord(EcInitCmdBytes(p) + 17); }
static inline EC_T_WORD EcInitCmdGetRetries(const EcInitCmdDesc* p) { return EcGetWord(EcInitCmdBytes(p) + 19); }
static inline EC_T_VOID EcInitCmdSetTransition(EcInitCmdDesc* p, EC_T_WORD w) { EcSetWord(EcInitCmdBytes(p) + 10, w); }
static inline EC_T_VOID EcInitCmdSetCnt(EcInitCmdDesc* p, EC_T_WORD w) { EcSetWord(EcInitCmdBytes(p) + 12, w); }
static inline EC_T_VOID EcInitCmdSetCmtLen(EcInitCmdDesc* p, EC_T_WORD w) { EcSetWord(EcInitCmdBytes(p) + 14, w); }
static inline EC_T_VOID EcInitCmdSetFlags(EcInitCmdDesc* p, EC_T_BYTE by) { EcInitCmdBytes(p)[16] = by; }
static inline EC_T_VOID EcInitCmdSetTimeout(EcInitCmdDesc* p, EC_T_WORD w) { EcSetWord(EcInitCmdBytes(p) + 17, w); }
static inline EC_T_VOID EcInitCmdSetRetries(EcInitCmdDesc* p, EC_T_WORD w) { EcSetWord(EcInitCmdBytes(p) + 19, w); }

/* data length: the low 11 bits of the header's length field */
static inline EC_T_WORD EcInitCmdGetDataLen(const EcInitCmdDesc* p) { return EcCmdHdrGetLen(&p->EcCmdHeader); }
static inline const EC_T_BYTE* EcInitCmdData(const EcInitCmdDesc* p) { return EcInitCmdBytes(p) + ECAT_INITCMD_HDR_LEN; }
/* time-out of the command with its retries in ms: timeout x max(retries, 1), 1000 when that is 0 */
static inline EC_T_DWORD EcInitCmdTotalTimeout(const EcInitCmdDesc* p)
{
    EC_T_DWORD dwRetries = EcInitCmdGetRetries(p);
    EC_T_DWORD dwTimeout = (EC_T_DWORD)EcInitCmdGetTimeout(p) * ((dwRetries == 0) ? 1u : dwRetries);
    return (dwTimeout == 0) ? 1000u : dwTimeout;
}
/* number of data parts (data, validation data, mask) before the comment */
EC_T_DWORD       EcInitCmdNumDataParts(const EcInitCmdDesc* p);
const EC_T_CHAR* EcInitCmdComment(const EcInitCmdDesc* p);
EC_T_DWORD       EcInitCmdBlockSize(const EcInitCmdDesc* p);

/* Unpacked register init command given to CEcConfigData::CreateECatInitCmd */
typedef struct _EC_T_ECAT_INIT_CMDS_DESC
{
    EcInitCmdDesc EcInitCmdsDesc;
    EC_T_BYTE*    pbyData;
    EC_T_WORD     wDataLen;
    EC_T_BOOL     bOnlyDataLen;
    EC_T_BYTE*    pbyValidateData;
    EC_T_WORD     wValidateDataLen;
    EC_T_BYTE*    pbyValidateDataMask;
    EC_T_WORD     wValidateDataMaskLen;
    EC_T_WORD     wValidateTimeout;
    EC_T_DWORD    dwCommentLen;
    EC_T_CHAR     chCommentData[256];
    EC_T_BOOL     bMasterInitCmd;
} EC_T_ECAT_INIT_CMDS_DESC;

/* what a register init command record is packed from, each part where it already lies */
typedef struct _EC_T_INIT_CMD_PARTS
{
    const EcInitCmdDesc* pHeader;     /* the record's header as it is taken over; its length is set */
    const EC_T_BYTE*     pbyData;     /* NULL: wLen zero bytes */
    EC_T_WORD            wLen;
    const EC_T_BYTE*     pbyValidate; /* wLen bytes the reply is checked against, or NULL */
    const EC_T_BYTE*     pbyMask;     /* wLen bytes of mask for the check, or NULL */
    EC_T_WORD            wTimeout;    /* of the check */
    const EC_T_CHAR*     pchComment;
    EC_T_DWORD           dwCmtLen;    /* at most 255 taken; 0: as many zeros as the header's comment length */
    EC_T_BOOL            bMaster;
} EC_T_INIT_CMD_PARTS;

/* mailbox types */
#define ETHERCAT_MBOX_TYPE_ADS 1
#define ETHERCAT_MBOX_TYPE_EOE 2
#define ETHERCAT_MBOX_TYPE_CAN 3
#define ETHERCAT_MBOX_TYPE_SOE 5

#define EC_MBXINITCMD_HDR_LEN 32
#define EC_AOE_HDR_LEN        32

/* Mailbox init command: bytes 0-1 transition, 2-3 protocol, 4-7 data length
 * (protocol header + data), 8-9 comment length, 10-11 timeout, 12-13 retries,
 * 14 ignore failure, 15 fixed, 16-19 handle, 20 toggle, 21-31 reserved;
 * protocol header and data from 32. */
typedef struct _EcMailboxCmdDesc
{
    EC_T_BYTE aby[EC_MBXINITCMD_HDR_LEN];
} EcMailboxCmdDesc;
EC_TARGET_SIZE_ASSERT(EcMailboxCmdDesc, 32);

static inline EC_T_WORD  EcMbxCmdGetTransition(const EcMailboxCmdDesc* p) { return EcGetWord(&p->aby[0]); }
static inline EC_T_WORD  EcMbxCmdGetProtocol(const EcMailboxCmdDesc* p) { return EcGetWord(&p->aby[2]); }
static inline EC_T_DWORD EcMbxCmdGetDataLen(const EcMailboxCmdDesc* p) { return EcGetDword(&p->aby[4]); }
static inline EC_T_WORD  EcMbxCmdGetCmtLen(const EcMailboxCmdDesc* p) { return EcGetWord(&p->aby[8]); }
static inline EC_T_WORD  EcMbxCmdGetTimeout(const EcMailboxCmdDesc* p) { return EcGetWord(&p->aby[10]); }
static inline EC_T_WORD  EcMbxCmdGetRetries(const EcMailboxCmdDesc* p) { return EcGetWord(&p->aby[12]); }
static inline EC_T_BOOL  EcMbxCmdGetIgnoreFailure(const EcMailboxCmdDesc* p) { return (p->aby[14] != 0) ? EC_TRUE : EC_FALSE; }
static inline EC_T_BYTE  EcMbxCmdGetFixed(const EcMailboxCmdDesc* p) { return p->aby[15]; }
static inline EC_T_DWORD EcMbxCmdGetHandle(const EcMailboxCmdDesc* p) { return EcGetDword(&p->aby[16]); }
/* protocol header and data */
static inline const EC_T_BYTE* EcMbxCmdPayload(const EcMailboxCmdDesc* p) { return (const EC_T_BYTE*)p + EC_MBXINITCMD_HDR_LEN; }
static inline const EC_T_CHAR* EcMbxCmdComment(const EcMailboxCmdDesc* p)
{
    return (const EC_T_CHAR*)(EcMbxCmdPayload(p) + EcMbxCmdGetDataLen(p));
}

/* Unpacked mailbox init command given to the CreateECatMbx*Cmd builders */
typedef struct _EC_T_SLAVE_MBX_INIT_CMD_DESC
{
    EC_T_BYTE* pbyData;
    EC_T_WORD  wDataLen;
    EC_T_DWORD dwCommentLen;
    EC_T_CHAR  chCommentData[256];
    EC_T_BOOL  bFixed;
    EC_T_DWORD dwTransition;
    EC_T_DWORD dwTimeout;
    union
    {
        struct
        {
            EC_T_BOOL  bCompleteAccess;
            EC_T_DWORD dwCcs;
            EC_T_DWORD dwIndex;
            EC_T_DWORD dwSubIndex;
            EC_T_BOOL  bDisabled;
        } coe;
        struct
        {
            EC_T_DWORD dwOpCode;
            EC_T_DWORD dwDriveNo;
            EC_T_DWORD dwIDN;
            EC_T_DWORD dwElements;
            EC_T_DWORD dwAttribute;
            EC_T_BOOL  bDisabled;
        } soe;
    } uMbx;
} EC_T_SLAVE_MBX_INIT_CMD_DESC;

#endif /* EC_INITCMD_H */
