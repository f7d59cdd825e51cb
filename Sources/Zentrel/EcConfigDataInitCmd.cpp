/* CEcConfigData: packing and owning init command records */
#include "EcConfigData.h"

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"

#include <string.h>

namespace {

// Passed both when a list grows and when it is freed, so append and destroy have to use the same
// constant for the same list.
const EC_T_WORD  C_wEcatCmdStep   = 40;
const EC_T_WORD  C_wMbxCmdStep    = 10;
// Longer comments are cut to 255 bytes, not rejected.
const EC_T_DWORD C_dwMaxCommentLen = 255;

// Bytes of protocol header that CreateMbxCmd puts between the command header and the data. CoE
// takes 1 + 2 + 1 + 4 = 8, SoE 1 + 1 + 2 = 4. EoE falls into the default and has none.
// MbxCmdBlockSize subtracts the same number, so a change here affects allocation sizes as well as
// the layout.
EC_T_DWORD MbxProtocolHdrLen(EC_T_WORD wProtocol)
{
    switch (wProtocol) {
    case ETHERCAT_MBOX_TYPE_CAN: return 8;
    case ETHERCAT_MBOX_TYPE_SOE: return 4;
    case ETHERCAT_MBOX_TYPE_ADS: return EC_AOE_HDR_LEN;
    default:                     return 0;
    }
}

/* size a mailbox init command block is allocated with: 66 + L + comment length */
size_t MbxCmdBlockSize(const EcMailboxCmdDesc* p)
{
    // The stored data length includes the protocol header, which is taken off again to get back
    // the caller's length. A CoE command with 4 data bytes and a comment of 10 stores 12, giving
    // 66 + (12 - 8) + 10 = 80, the size CreateMbxCmd asked for.
    return 66 + (EcMbxCmdGetDataLen(p) - MbxProtocolHdrLen(EcMbxCmdGetProtocol(p))) + EcMbxCmdGetCmtLen(p);
}

} // namespace

// Collects pointers into pDesc without copying; PackECatCmd does the copying before this returns.
// Validate data or a mask of the wrong length is logged and dropped, and the command is still
// created without it.
EcInitCmdDesc* CEcConfigData::CreateECatCmd(const EC_T_ECAT_INIT_CMDS_DESC* pDesc)
{
    EC_T_INIT_CMD_PARTS o;
    o.pHeader  = &pDesc->EcInitCmdsDesc;
    // With only a length given, the data area is reserved but PackECatCmd copies nothing into it.
    o.pbyData  = pDesc->bOnlyDataLen ? EC_NULL : pDesc->pbyData;
    o.wLen     = pDesc->wDataLen;
    o.pbyValidate = EC_NULL;
    o.pbyMask     = EC_NULL;
    o.wTimeout    = pDesc->wValidateTimeout;
    if (pDesc->wValidateDataLen != 0) {
        // The record holds one length for data, validate data and mask, so a differing length
        // could not be expressed.
        if (pDesc->wValidateDataLen == o.wLen) {
            o.pbyValidate = pDesc->pbyValidateData;
        } else {
            EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcConfigData::CreateECatCmd() - init command data len != validate data len\n");
        }
    }
    // A mask is considered only once validate data has been accepted, because it has no meaning
    // alone.
    if ((o.pbyValidate != EC_NULL) && (pDesc->wValidateDataMaskLen != 0)) {
        if (pDesc->wValidateDataMaskLen == o.wLen) {
            o.pbyMask = pDesc->pbyValidateDataMask;
        } else {
            EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcConfigData::CreateECatCmd() - init command data len != validate data mask len\n");
        }
    }
    o.pchComment = pDesc->chCommentData;
    o.dwCmtLen   = pDesc->dwCommentLen;
    o.bMaster    = pDesc->bMasterInitCmd;
    return PackECatCmd(o);
}

// Allocates one arena block laid out as header, data, optional validate data, optional mask,
// comment and one spare byte. With wLen 4, both options and a comment of 10 that is the header
// plus 4 * 3 + 10 + 1 = 23 bytes. Only the lengths and the two layout flags are set here; the
// caller fills in the rest. Gives EC_NULL for a length over the limit or when memory runs out.
EcInitCmdDesc* CEcConfigData::NewECatCmd(EC_T_WORD wLen, EC_T_BOOL bValidate, EC_T_BOOL bMask, EC_T_DWORD dwCmtLen)
{
    /* the header keeps the length in 11 bits */
    if (wLen > EC_CMDHDR_LEN_MAX) {
        return EC_NULL;
    }
    // A mask is placed behind the validate data, so it is dropped if there is none.
    const EC_T_BOOL  bWithMask = (bValidate && bMask) ? EC_TRUE : EC_FALSE;
    const EC_T_DWORD dwParts   = 1 + (bValidate ? 1 : 0) + (bWithMask ? 1 : 0);
    EcInitCmdDesc*   pCmd = (EcInitCmdDesc*)m_oArena.Alloc(ECAT_INITCMD_HDR_LEN + (size_t)wLen * dwParts + dwCmtLen + 1);
    if (pCmd == EC_NULL) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcConfigData::CreateECatCmd() - no memory for EcInitCmdDesc* entry\n");
        return EC_NULL;
    }
    EcCmdHdrSetLen(&pCmd->EcCmdHeader, wLen);
    EcInitCmdSetFlags(pCmd, (EC_T_BYTE)((bValidate ? ECAT_INITCMD_FLAG_VALIDATE : 0) | (bWithMask ? ECAT_INITCMD_FLAG_VALIDATEMASK : 0)));
    EcInitCmdSetCmtLen(pCmd, (EC_T_WORD)dwCmtLen);
    return pCmd;
}

// Lets NewECatCmd settle size and layout, then lays the source header over the new record and
// restores the fields that describe the layout. The parts are then written in the order NewECatCmd
// reserved them, with pbyCur moving on by wLen for each one.
EcInitCmdDesc* CEcConfigData::PackECatCmd(const EC_T_INIT_CMD_PARTS& o)
{
    const EC_T_WORD  wLen      = o.wLen;
    const EC_T_BOOL  bValidate = (o.pbyValidate != EC_NULL) ? EC_TRUE : EC_FALSE;
    const EC_T_BOOL  bMask     = (bValidate && (o.pbyMask != EC_NULL)) ? EC_TRUE : EC_FALSE;
    const EC_T_DWORD dwCmtLen  = EC_MIN(o.dwCmtLen, C_dwMaxCommentLen);
    /* without a comment as many zeros as the header's comment length tells */
    EcInitCmdDesc* pCmd = NewECatCmd(wLen, bValidate, bMask, (dwCmtLen != 0) ? dwCmtLen : EcInitCmdGetCmtLen(o.pHeader));
    if (pCmd == EC_NULL) {
        return EC_NULL;
    }
    /* the header taken over, but for what the record's layout gives */
    const EC_T_BYTE byLayout = EcInitCmdGetFlags(pCmd);
    // Read before the memcpy below overwrites it with the source header's value.
    const EC_T_WORD wCmtLen  = EcInitCmdGetCmtLen(pCmd);
    memcpy(pCmd, o.pHeader, ECAT_INITCMD_HDR_LEN);
    EcCmdHdrSetLen(&pCmd->EcCmdHeader, wLen);
    EcInitCmdSetCmtLen(pCmd, wCmtLen);
    // Validate and mask bits of the source header are cleared, since they could announce parts
    // this record does not have. The master bit follows o.bMaster alone.
    EC_T_BYTE byFlags = (EC_T_BYTE)(EcInitCmdGetFlags(pCmd) & ~(ECAT_INITCMD_FLAG_VALIDATE | ECAT_INITCMD_FLAG_VALIDATEMASK | ECAT_INITCMD_FLAG_MASTER));
    byFlags |= byLayout;
    if (o.bMaster) {
        byFlags |= ECAT_INITCMD_FLAG_MASTER;
    }
    EcInitCmdSetFlags(pCmd, byFlags);
    EC_T_BYTE* pbyCur = EcInitCmdBytes(pCmd) + ECAT_INITCMD_HDR_LEN;
    if ((o.pbyData != EC_NULL) && (wLen != 0)) {
        memcpy(pbyCur, o.pbyData, wLen);
    }
    pbyCur += wLen;
    if (bValidate) {
        EcInitCmdSetTimeout(pCmd, o.wTimeout);
        memcpy(pbyCur, o.pbyValidate, wLen);
        pbyCur += wLen;
        if (bMask) {
            memcpy(pbyCur, o.pbyMask, wLen);
            pbyCur += wLen;
        }
    }
    // Nothing is written behind the comment, so its closing zero has to come from the arena block
    // itself.
    if (dwCmtLen != 0) {
        memcpy(pbyCur, o.pchComment, dwCmtLen);
    }
    return pCmd;
}

// The length is tested up front because AppendECatCmd reports any null command as out of memory.
EC_T_DWORD CEcConfigData::CreateECatInitCmd(EcInitCmdDesc*** pppList, EC_T_WORD* pwCount, const EC_T_ECAT_INIT_CMDS_DESC* pDesc)
{
    if (pDesc->wDataLen > EC_CMDHDR_LEN_MAX) {
        return EC_E_INVALIDSIZE;
    }
    return AppendECatCmd(pppList, pwCount, CreateECatCmd(pDesc));
}

// Accepts the result of CreateECatCmd directly, so a failed creation needs no separate test by the
// caller.
EC_T_DWORD CEcConfigData::AppendECatCmd(EcInitCmdDesc*** pppList, EC_T_WORD* pwCount, EcInitCmdDesc* pCmd)
{
    if (pCmd == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    return AppendECatCmds(pppList, pwCount, &pCmd, 1);
}

EC_T_DWORD CEcConfigData::AppendECatCmds(EcInitCmdDesc*** pppList, EC_T_WORD* pwCount, EcInitCmdDesc* const* apCmds,
                                         EC_T_WORD wNum)
{
    /* a command left out stays in the arena until the configuration is released */
    const EC_T_DWORD dwRes = EcCfgAppendManyToWordList(m_pMLog, pppList, pwCount, C_wEcatCmdStep, apCmds, wNum);
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcConfigData::CreateECatInitCmd - no memory for init command entry\n");
    }
    return dwRes;
}

// Builds one block: command header, protocol header, data, comment, closing zero. Unlike the
// cyclic-side records it comes from EcCfgAlloc, not the arena, and belongs to the list until
// DestroyMbxCmds frees it.
EC_T_DWORD CEcConfigData::CreateMbxCmd(EcMailboxCmdDesc*** pppList, EC_T_WORD* pwCount, EC_T_WORD wProtocol, const EC_T_SLAVE_MBX_INIT_CMD_DESC* pDesc)
{
    EC_T_DWORD dwLen = pDesc->wDataLen;
    EC_T_DWORD dwAoeDataSize = 0;
    if (wProtocol == ETHERCAT_MBOX_TYPE_ADS) {
        /* the data starts with the AoE header, whose data size must lie within the data */
        if (dwLen < EC_AOE_HDR_LEN) {
            return EC_E_INVALIDSIZE;
        }
        dwAoeDataSize = EcGetDword(pDesc->pbyData + 20);
        // Written as a subtraction so that a huge size cannot wrap round in an addition; the
        // length test above keeps the subtraction from going negative. With 8 bytes behind the
        // header, sizes 0 to 8 pass.
        if (dwAoeDataSize > dwLen - EC_AOE_HDR_LEN) {
            return EC_E_INVALIDSIZE;
        }
    }
    EC_T_DWORD dwCmtLen = EC_MIN(pDesc->dwCommentLen, C_dwMaxCommentLen);
    // Must stay the same formula as MbxCmdBlockSize, which recomputes it for the free. The 66 has
    // to cover command header, protocol header and closing zero.
    size_t nSize = 66 + (size_t)dwLen + dwCmtLen;
    EC_T_BYTE* pbyBlock = (EC_T_BYTE*)EcCfgAlloc(m_pMLog, nSize);
    if (pbyBlock == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EC_T_BYTE* pbyPayload = pbyBlock + EC_MBXINITCMD_HDR_LEN;
    EC_T_BYTE* pbyData = pbyPayload + MbxProtocolHdrLen(wProtocol);
    switch (wProtocol) {
    case ETHERCAT_MBOX_TYPE_CAN:
        // Command specifier in bits 5 to 7, complete access in bit 4: specifier 1 with complete
        // access gives 0x30.
        pbyPayload[0] = (EC_T_BYTE)(((pDesc->uMbx.coe.dwCcs & 0x7) << 5) | (pDesc->uMbx.coe.bCompleteAccess ? 0x10 : 0));
        EcSetWord(pbyPayload + 1, (EC_T_WORD)pDesc->uMbx.coe.dwIndex);
        pbyPayload[3] = (EC_T_BYTE)pDesc->uMbx.coe.dwSubIndex;
        EcSetDword(pbyPayload + 4, dwLen);
        break;
    case ETHERCAT_MBOX_TYPE_SOE:
        // Drive number in bits 5 to 7, operation code in bits 0 to 2: drive 2 with code 3 gives
        // 0x43.
        pbyPayload[0] = (EC_T_BYTE)(((pDesc->uMbx.soe.dwDriveNo & 0x7) << 5) | (pDesc->uMbx.soe.dwOpCode & 0x7));
        pbyPayload[1] = (EC_T_BYTE)pDesc->uMbx.soe.dwElements;
        EcSetWord(pbyPayload + 2, (EC_T_WORD)pDesc->uMbx.soe.dwIDN);
        break;
    case ETHERCAT_MBOX_TYPE_ADS:
        memcpy(pbyPayload, pDesc->pbyData, EC_AOE_HDR_LEN);
        break;
    default:
        break;
    }
    if (wProtocol == ETHERCAT_MBOX_TYPE_ADS) {
        memcpy(pbyData, pDesc->pbyData + EC_AOE_HDR_LEN, dwAoeDataSize);
    } else if (dwLen != 0) {
        memcpy(pbyData, pDesc->pbyData, dwLen);
    }
    EC_T_DWORD dwDataLen = dwLen + MbxProtocolHdrLen(wProtocol);
    EcSetWord(pbyBlock + 0, (EC_T_WORD)pDesc->dwTransition);
    EcSetWord(pbyBlock + 2, wProtocol);
    EcSetDword(pbyBlock + 4, dwDataLen);
    EcSetWord(pbyBlock + 8, (EC_T_WORD)dwCmtLen);
    EcSetWord(pbyBlock + 10, (EC_T_WORD)pDesc->dwTimeout);
    pbyBlock[15] = pDesc->bFixed ? 1 : 0;
    memcpy(pbyPayload + dwDataLen, pDesc->chCommentData, dwCmtLen);
    pbyPayload[dwDataLen + dwCmtLen] = 0;

    EcMailboxCmdDesc* pCmd = (EcMailboxCmdDesc*)pbyBlock;
    EC_T_DWORD dwRes = EcCfgAppendToWordList(m_pMLog, pppList, pwCount, C_wMbxCmdStep, pCmd);
    // The list did not take the block, so it is still owned here.
    if (dwRes != EC_E_NOERROR) {
        EcCfgFree(m_pMLog, pCmd, nSize);
    }
    return dwRes;
}

EC_T_DWORD CEcConfigData::CreateECatMbxCoeCmd(EC_T_ENI_SLAVE* pEniSlave, const EC_T_SLAVE_MBX_INIT_CMD_DESC* pDesc)
{
    return CreateMbxCmd(&pEniSlave->apPkdCoeInitCmdDesc, &pEniSlave->wNumCoeInitCmds, ETHERCAT_MBOX_TYPE_CAN, pDesc);
}

EC_T_DWORD CEcConfigData::CreateECatMbxSoeCmd(EC_T_ENI_SLAVE* pEniSlave, const EC_T_SLAVE_MBX_INIT_CMD_DESC* pDesc)
{
    return CreateMbxCmd(&pEniSlave->apPkdSoeInitCmdDesc, &pEniSlave->wNumSoeInitCmds, ETHERCAT_MBOX_TYPE_SOE, pDesc);
}

// EoE has no protocol header in the block, so the data begins directly behind the command header.
EC_T_DWORD CEcConfigData::CreateECatMbxEoeCmd(EC_T_ENI_SLAVE* pEniSlave, const EC_T_SLAVE_MBX_INIT_CMD_DESC* pDesc)
{
    return CreateMbxCmd(&pEniSlave->apPkdEoeInitCmdDesc, &pEniSlave->wNumEoeInitCmds, ETHERCAT_MBOX_TYPE_EOE, pDesc);
}

EC_T_DWORD CEcConfigData::CreateECatMbxAoeCmd(EC_T_ENI_SLAVE* pEniSlave, const EC_T_SLAVE_MBX_INIT_CMD_DESC* pDesc)
{
    return CreateMbxCmd(&pEniSlave->apPkdAoeInitCmdDesc, &pEniSlave->wNumAoeInitCmds, ETHERCAT_MBOX_TYPE_ADS, pDesc);
}

// Works on copies of pointer and count, so the caller has to clear its own fields.
EC_T_VOID CEcConfigData::DestroyEcatInitCmdsDesc(EcInitCmdDesc** apList, EC_T_WORD wCount)
{
    /* the commands themselves go with the arena */
    EcCfgFreeWordList(m_pMLog, &apList, &wCount, C_wEcatCmdStep);
}

// Block sizes are recomputed from the records, so their protocol, data length and comment length
// must not change after creation. The blocks go before the pointer array that leads to them.
EC_T_VOID CEcConfigData::DestroyMbxCmds(EcMailboxCmdDesc*** pppList, EC_T_WORD* pwCount)
{
    for (EC_T_WORD i = 0; i < *pwCount; i++) {
        EcCfgFree(m_pMLog, (*pppList)[i], MbxCmdBlockSize((*pppList)[i]));
    }
    EcCfgFreeWordList(m_pMLog, pppList, pwCount, C_wMbxCmdStep);
}

EC_T_VOID CEcConfigData::DestroyCoeEcatInitCmdsDesc(EC_T_ENI_SLAVE* pEniSlave)
{
    DestroyMbxCmds(&pEniSlave->apPkdCoeInitCmdDesc, &pEniSlave->wNumCoeInitCmds);
}

EC_T_VOID CEcConfigData::DestroySoeEcatInitCmdsDesc(EC_T_ENI_SLAVE* pEniSlave)
{
    DestroyMbxCmds(&pEniSlave->apPkdSoeInitCmdDesc, &pEniSlave->wNumSoeInitCmds);
}

EC_T_VOID CEcConfigData::DestroyEoeEcatInitCmdsDesc(EC_T_ENI_SLAVE* pEniSlave)
{
    DestroyMbxCmds(&pEniSlave->apPkdEoeInitCmdDesc, &pEniSlave->wNumEoeInitCmds);
}

EC_T_VOID CEcConfigData::DestroyAoeEcatInitCmdsDesc(EC_T_ENI_SLAVE* pEniSlave)
{
    DestroyMbxCmds(&pEniSlave->apPkdAoeInitCmdDesc, &pEniSlave->wNumAoeInitCmds);
}

// Clearing pEniSlave at the end makes a second call return at the null test.
EC_T_VOID CEcConfigData::DeleteCfgDataSlave(EC_T_CONFIG_DATA_SLAVE* pCfgSlave)
{
    EC_T_ENI_SLAVE* pSlave = pCfgSlave->pEniSlave;
    if (pSlave == EC_NULL) {
        return;
    }
    DestroyCoeEcatInitCmdsDesc(pSlave);
    DestroyEoeEcatInitCmdsDesc(pSlave);
    DestroySoeEcatInitCmdsDesc(pSlave);
    DestroyAoeEcatInitCmdsDesc(pSlave);
    DestroyEcatInitCmdsDesc(pSlave->apPkdEcatInitCmdDesc, pSlave->wNumEcatInitCmds);
    pSlave->apPkdEcatInitCmdDesc = EC_NULL;
    pSlave->wNumEcatInitCmds = 0;
    /* the record itself goes with the arena */
    pCfgSlave->pEniSlave = EC_NULL;
}
