/*
 * Frame checks, the IP header sum, the invoke-id ranges and the command names.
 */
#include "EcFrameTypes.h"
#include "EcError.h"

// Walks the chain with dwPos up to dwEnd, the end given by the frame header. A raw frame with one
// datagram of 4 data bytes has header length 16, so dwPos runs from 16 to 32, and a received size
// of 60 passes with 28 bytes of padding. The count is written on success only.
EC_T_DWORD EcFrameCheckDatagrams(const EC_T_BYTE* pbyFrame, EC_T_DWORD dwFrameSize, EC_T_WORD wEcatHdrOffset,
                                 EC_T_DWORD* pdwNumDgrams)
{
    EC_T_DWORD dwNumDgrams = 0;
    if ((pbyFrame == EC_NULL) || (dwFrameSize < (EC_T_DWORD)wEcatHdrOffset + ETYPE_88A4_HEADER_LEN)) {
        return EC_E_INVALIDSIZE;
    }
    EC_T_DWORD dwPos = (EC_T_DWORD)wEcatHdrOffset + ETYPE_88A4_HEADER_LEN;
    EC_T_DWORD dwEnd = dwPos + EcFrameHdrGetLen(&pbyFrame[wEcatHdrOffset]);
    /* the received size may carry padding behind the datagrams, never less */
    if (dwEnd > dwFrameSize) {
        return EC_E_INVALIDSIZE;
    }
    EC_T_BOOL bNext = EC_TRUE;
    while (bNext) {
        // Room for header and working counter is checked before the header is read; this also
        // catches a follow flag on the last datagram.
        if (dwPos + ETYPE_EC_OVERHEAD > dwEnd) {
            return EC_E_INVALIDSIZE;
        }
        const ETYPE_EC_CMD_HEADER* pHdr = (const ETYPE_EC_CMD_HEADER*)&pbyFrame[dwPos];
        dwPos += EcDgramWireLen(EcCmdHdrGetLen(pHdr));
        if (dwPos > dwEnd) {
            return EC_E_INVALIDSIZE;
        }
        bNext = EcCmdHdrGetNext(pHdr);
        dwNumDgrams++;
    }
    // Bytes left between the last datagram and the announced end are an error too, unlike padding
    // behind that end.
    if (dwPos != dwEnd) {
        return EC_E_INVALIDSIZE;
    }
    if (pdwNumDgrams != EC_NULL) {
        *pdwNumDgrams = dwNumDgrams;
    }
    return EC_E_NOERROR;
}

EC_T_WORD EcIpHeaderSum(const EC_T_BYTE* pbyIpHdr)
{
    EC_T_DWORD dwSum = 0;
    for (EC_T_DWORD i = 0; i < EC_IP_HEADER_LEN; i += 2) {
        dwSum += EcGetWordBe(&pbyIpHdr[i]);
    }
    // Folding can carry again, so it repeats: 0x1FFFF becomes 0x10000, then 1.
    while ((dwSum >> 16) != 0) {
        dwSum = (dwSum & 0xFFFF) + (dwSum >> 16);
    }
    return (EC_T_WORD)dwSum;
}

EC_T_INVOKEID_OWNER EcInvokeIdOwner(EC_T_DWORD dwInvokeId)
{
    // Tested first because the mailbox ids lie inside the configured slave range: 0x10002 belongs
    // to the mailbox, while 0x1000F falls through to the configured slave.
    if ((dwInvokeId >= (EC_T_DWORD)eMbxInvokeId_FIRST) && (dwInvokeId <= (EC_T_DWORD)eMbxInvokeId_LAST)) {
        return eInvokeIdOwner_MBX_SLAVE;
    }
    if (dwInvokeId <= INVOKE_ID_CFG_SLAVE_LAST) {
        return eInvokeIdOwner_CFG_SLAVE;
    }
    if ((dwInvokeId >= INVOKE_ID_BUS_SLAVE_FIRST) && (dwInvokeId <= INVOKE_ID_BUS_SLAVE_LAST)) {
        return eInvokeIdOwner_BUS_SLAVE;
    }
    if ((dwInvokeId >= INVOKE_ID_TOPOLOGY_FIRST) && (dwInvokeId <= INVOKE_ID_TOPOLOGY_LAST)) {
        return eInvokeIdOwner_BUS_TOPOLOGY;
    }
    if ((dwInvokeId >= INVOKE_ID_DC_FIRST) && (dwInvokeId <= INVOKE_ID_DC_LAST)) {
        return eInvokeIdOwner_DIST_CLOCKS;
    }
    if ((dwInvokeId >= INVOKE_ID_EEPROM_FIRST) && (dwInvokeId <= INVOKE_ID_EEPROM_LAST)) {
        return eInvokeIdOwner_EEPROM;
    }
    if ((dwInvokeId >= INVOKE_ID_HOTCONNECT_FIRST) && (dwInvokeId <= INVOKE_ID_HOTCONNECT_LAST)) {
        return eInvokeIdOwner_HOT_CONNECT;
    }
    if ((dwInvokeId == INVOKE_ID_SLV_REGISTER_READ) || (dwInvokeId == INVOKE_ID_SLV_REGISTER_WRITE)) {
        return eInvokeIdOwner_SLV_REGISTER;
    }
    if ((dwInvokeId >= INVOKE_ID_MASTER_INITCMD_FIRST) && (dwInvokeId <= INVOKE_ID_MASTER_INITCMD_LAST)) {
        return eInvokeIdOwner_MASTER_INITCMD;
    }
    if (dwInvokeId == INVOKE_ID_MASTER_RAW_CMD) {
        return eInvokeIdOwner_MASTER_RAW_CMD;
    }
    // No upper limit is needed, as the range ends at the largest 32-bit value.
    if (dwInvokeId >= INVOKE_ID_CLIENT_RAW_CMD_FIRST) {
        return eInvokeIdOwner_CLIENT_RAW_CMD;
    }
    // Ids in the gaps between ranges end here, such as 0x1FFFF or 0x20200.
    return eInvokeIdOwner_NONE;
}

const EC_T_CHAR* EcCmdName(EC_T_BYTE byCmd)
{
    static const EC_T_CHAR* const C_aszCmdNames[] = {"NOP", "APRD", "APWR", "APRW", "FPRD", "FPWR", "FPRW", "BRD",
                                                     "BWR", "BRW",  "LRD",  "LWR",  "LRW",  "ARMW", "FRMW"};
    // The table is indexed by command value, so its order must follow the EC_CMD_TYPE values 0 to
    // 14; EC_CMD_TYPE_EXT (255) gets the fallback text.
    return (byCmd < sizeof(C_aszCmdNames) / sizeof(C_aszCmdNames[0])) ? C_aszCmdNames[byCmd] : "INVALID ECAT CMD VALUE!!!";
}
