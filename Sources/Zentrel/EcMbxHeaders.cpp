/*
 * A mailbox message laid out from its headers and data, bounded by the room
 * it goes into.
 */
#include "EcMbxHeaders.h"

#include <string.h>

namespace {

/* appends up to dwLen bytes (bounded by what is left of the room) */
EC_T_DWORD PutBytes(EC_T_BYTE* pbyDst, EC_T_DWORD dwPos, EC_T_DWORD dwDstLen, const EC_T_VOID* pvSrc, EC_T_DWORD dwLen)
{
    EC_T_DWORD dwCopy = EC_MIN(dwLen, dwDstLen - dwPos);
    memcpy(pbyDst + dwPos, pvSrc, dwCopy);
    return dwPos + dwCopy;
}

} // namespace

EC_T_VOID EcMbxFillMsg(EC_T_BYTE* pbyDst, EC_T_DWORD dwDstLen, const EC_T_MBX_MSG& oMsg)
{
    if (oMsg.pMbx == EC_NULL) {
        if (oMsg.pData != EC_NULL) {
            memcpy(pbyDst, oMsg.pData, dwDstLen);
        }
        return;
    }
    EC_T_DWORD dwPos        = PutBytes(pbyDst, 0, dwDstLen, oMsg.pMbx->aby, ETHERCAT_MBOX_HEADER_LEN);
    EC_T_DWORD dwProtoStart = dwPos;
    if (oMsg.pEoe != EC_NULL) {
        dwPos = PutBytes(pbyDst, dwPos, dwDstLen, oMsg.pEoe->aby, ETHERCAT_ETHERNET_HEADER_LEN);
    } else if (oMsg.pCoe != EC_NULL) {
        dwPos = PutBytes(pbyDst, dwPos, dwDstLen, oMsg.pCoe->aby, ETHERCAT_CANOPEN_HEADER_LEN);
        if (oMsg.pSdo != EC_NULL) {
            dwPos = PutBytes(pbyDst, dwPos, dwDstLen, oMsg.pSdo->aby, EC_SDO_HDR_LEN);
        }
    } else if (oMsg.pFoe != EC_NULL) {
        dwPos = PutBytes(pbyDst, dwPos, dwDstLen, oMsg.pFoe->aby, EC_FOE_HDR_LEN);
    } else if (oMsg.pSoe != EC_NULL) {
        dwPos = PutBytes(pbyDst, dwPos, dwDstLen, oMsg.pSoe->aby, EC_SOE_HDR_LEN);
    } else if (oMsg.pAoe != EC_NULL) {
        dwPos = PutBytes(pbyDst, dwPos, dwDstLen, oMsg.pAoe->aby, EC_AOE_HDR_LEN_BYTES);
        if (oMsg.pAoeCmd != EC_NULL) {
            /* the used length comes from the client: never more than the header holds */
            dwPos = PutBytes(pbyDst, dwPos, dwDstLen, oMsg.pAoeCmd->uCmd,
                             EC_MIN(oMsg.pAoeCmd->dwUsedLength, (EC_T_DWORD)EC_AOE_CMD_HDR_MAX));
        }
    }
    EC_T_DWORD dwProtoLen = dwPos - dwProtoStart;
    EC_T_DWORD dwMbxLen   = EcMbxHdrGetLength(oMsg.pMbx);
    if ((oMsg.pData != EC_NULL) && (dwMbxLen > dwProtoLen)) {
        PutBytes(pbyDst, dwPos, dwDstLen, oMsg.pData, dwMbxLen - dwProtoLen);
    }
}
