/*
 * Mailbox and mailbox-protocol headers as they lie in a mailbox datagram:
 * little-endian wire records, read and written byte by byte. The protocol
 * clients fill them; the acyclic queue copies them into the datagram.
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
#define EC_AOE_HDR_LEN_BYTES         32
#define EC_AOE_CMD_HDR_MAX           16 /* the largest request header (read-write) */

/* wLength (0-1), wAddress (2-3), byChnPri (4), byTypCntRsvd (5) */
typedef struct _ETHERCAT_MBOX_HEADER
{
    EC_T_BYTE aby[ETHERCAT_MBOX_HEADER_LEN];
} ETHERCAT_MBOX_HEADER;

static inline EC_T_WORD EcMbxHdrGetLength(const ETHERCAT_MBOX_HEADER* p) { return EcGetWord(&p->aby[0]); }
static inline EC_T_VOID EcMbxHdrSetLength(ETHERCAT_MBOX_HEADER* p, EC_T_WORD w) { EcSetWord(&p->aby[0], w); }

typedef struct _ETHERCAT_ETHERNET_HEADER { EC_T_BYTE aby[ETHERCAT_ETHERNET_HEADER_LEN]; } ETHERCAT_ETHERNET_HEADER;
typedef struct _ETHERCAT_CANOPEN_HEADER  { EC_T_BYTE aby[ETHERCAT_CANOPEN_HEADER_LEN]; } ETHERCAT_CANOPEN_HEADER;
typedef struct _EC_SDO_HDR               { EC_T_BYTE aby[EC_SDO_HDR_LEN]; } EC_SDO_HDR;
typedef struct _EC_FOE_HDR               { EC_T_BYTE aby[EC_FOE_HDR_LEN]; } EC_FOE_HDR;
typedef struct _EC_SOE_HDR               { EC_T_BYTE aby[EC_SOE_HDR_LEN]; } EC_SOE_HDR;
typedef struct _EC_AOE_HDR               { EC_T_BYTE aby[EC_AOE_HDR_LEN_BYTES]; } EC_AOE_HDR;

/* the AoE command header in memory: the request header and the bytes of it in use */
typedef struct _EC_AOE_CMD_HDR
{
    EC_T_BYTE  uCmd[EC_AOE_CMD_HDR_MAX];
    EC_T_DWORD dwUsedLength;
} EC_AOE_CMD_HDR;

#endif /* EC_MBXHEADERS_H */
