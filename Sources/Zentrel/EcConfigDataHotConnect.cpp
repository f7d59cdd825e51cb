/*
 * CEcConfigData: one hot-connect group of the configuration read into the
 * master's hot-connect manager: its members and head, the previous ports it
 * hangs on, each member's share of the cyclic working counters, the members'
 * WKC-state diagnosis bits and the identification the head must answer.
 */
#include "EcConfigData.h"

#include "EcError.h"
#include "EcHotConnect.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcSlave.h"

namespace {

const EC_T_WORD C_wAdoAlControl      = 0x0120;
const EC_T_WORD C_wAdoAlStatusReg    = 0x0130;
const EC_T_WORD C_wAdoAlStatusCode   = 0x0134;
const EC_T_WORD C_wAdoStationAddress = 0x0010;
/* a read (bit 0) or a station-addressed command (bit 2) can identify */
const EC_T_BYTE C_byIdentifyCmdBits  = 0x05;

/* members whose auto-increment address (or station address) is the command's ADP */
EC_T_DWORD ProbeMemberAInc(const EC_T_HOTCONNECT_GROUP* pGroup, EC_T_WORD wAddr)
{
    EC_T_DWORD dwCount = 0;
    for (EC_T_DWORD i = 0; i < pGroup->dwGrpMembers; i++) {
        dwCount += ((pGroup->ppGroupMembers[i] != EC_NULL) && (pGroup->ppGroupMembers[i]->m_wAutoIncAddr == wAddr)) ? 1 : 0;
    }
    return dwCount;
}

EC_T_DWORD ProbeMemberFAddr(const EC_T_HOTCONNECT_GROUP* pGroup, EC_T_WORD wAddr)
{
    EC_T_DWORD dwCount = 0;
    for (EC_T_DWORD i = 0; i < pGroup->dwGrpMembers; i++) {
        dwCount += ((pGroup->ppGroupMembers[i] != EC_NULL) && (pGroup->ppGroupMembers[i]->m_wFixedAddr == wAddr)) ? 1 : 0;
    }
    return dwCount;
}

/* a diagnosis bit of the command into one of a member's lists (at most four entries); a command that covers only
 * part of the FMMU writes its master-sync-unit bit and moves on only once a command reaches the FMMU's end */
EC_T_VOID RecordWkcStateDiag(EC_T_WORD* awOffs, EC_T_WORD* pwEntries, const EcCycCmdConfigDesc* pCmd, EC_T_WORD wMsuOffs,
                             EC_T_DWORD dwAddr, EC_T_DWORD dwLen, EC_T_DWORD dwFmmuStart, EC_T_WORD wFmmuLen)
{
    if (*pwEntries >= EC_SLAVE_NUM_WKCSTATE_DIAG) {
        return;
    }
    if (dwLen < wFmmuLen) {
        awOffs[*pwEntries] = wMsuOffs;
        if (dwAddr + dwLen >= dwFmmuStart + wFmmuLen) {
            (*pwEntries)++;
        }
    } else {
        awOffs[(*pwEntries)++] = pCmd->wWkcStateDiagOffs;
    }
}

/* members with an FMMU of the asked direction in the command's logical range; each also records the command's
 * diagnosis bit (the logical mailbox-state command has none) */
EC_T_DWORD ProbeMemberLAddr(const EC_T_HOTCONNECT_GROUP* pGroup, const EcCycCmdConfigDesc* pCmd, EC_T_DWORD dwAddr,
                            EC_T_DWORD dwLen, EC_T_BOOL bRead, EC_T_BOOL bWrite)
{
    EC_T_DWORD dwCount = 0;
    for (EC_T_DWORD i = 0; i < pGroup->dwGrpMembers; i++) {
        CEcSlave*  pSlave      = pGroup->ppGroupMembers[i];
        EC_T_DWORD dwFmmuStart = 0;
        EC_T_WORD  wFmmuLen    = 0;
        if ((pSlave == EC_NULL) || !FindCycCmdFmmu(pSlave, dwAddr, dwLen, bRead, bWrite, &dwFmmuStart, &wFmmuLen)) {
            continue;
        }
        dwCount++;
        if (pCmd->bIsLogicalMBoxStateCmd) {
            continue;
        }
        if (bRead) {
            RecordWkcStateDiag(pSlave->m_awWkcStateDiagOffsIn, &pSlave->m_wWkcStateInEntries, pCmd,
                               pCmd->wMsuWkcStateDiagOffsIn, dwAddr, dwLen, dwFmmuStart, wFmmuLen);
        } else {
            RecordWkcStateDiag(pSlave->m_awWkcStateDiagOffsOut, &pSlave->m_wWkcStateOutEntries, pCmd,
                               pCmd->wMsuWkcStateDiagOffsOut, dwAddr, dwLen, dwFmmuStart, wFmmuLen);
        }
    }
    return dwCount;
}

/* the group's share of one cyclic command's working counter */
EC_T_DWORD GroupWkcIncrement(const EC_T_HOTCONNECT_GROUP* pGroup, const EcCycCmdConfigDesc* pCmd)
{
    const ETYPE_EC_CMD_HEADER* pHdr  = &pCmd->EcCmdHeader;
    EC_T_WORD                  wAdp  = EcCmdHdrGetAdp(pHdr);
    EC_T_DWORD                 dwAddr = EcCmdHdrGetAddr(pHdr);
    EC_T_DWORD                 dwLen = EcCmdHdrGetLen(pHdr);
    switch (EcCmdHdrGetCmd(pHdr)) {
    case EC_CMD_TYPE_APRD:
    case EC_CMD_TYPE_APWR:
        return (ProbeMemberAInc(pGroup, wAdp) != 0) ? 1 : 0;
    case EC_CMD_TYPE_APRW:
        return (ProbeMemberAInc(pGroup, wAdp) != 0) ? 3 : 0;
    case EC_CMD_TYPE_FPRD:
    case EC_CMD_TYPE_FPWR:
        return (ProbeMemberFAddr(pGroup, wAdp) != 0) ? 1 : 0;
    case EC_CMD_TYPE_FPRW:
        return (ProbeMemberFAddr(pGroup, wAdp) != 0) ? 3 : 0;
    case EC_CMD_TYPE_BRD:
    case EC_CMD_TYPE_BWR:
        return pGroup->dwGrpMembers;
    case EC_CMD_TYPE_BRW:
        return 3 * pGroup->dwGrpMembers;
    case EC_CMD_TYPE_LRD:
        return ProbeMemberLAddr(pGroup, pCmd, dwAddr, dwLen, EC_TRUE, EC_FALSE);
    case EC_CMD_TYPE_LWR:
        return ProbeMemberLAddr(pGroup, pCmd, dwAddr, dwLen, EC_FALSE, EC_TRUE);
    case EC_CMD_TYPE_LRW:
        return ProbeMemberLAddr(pGroup, pCmd, dwAddr, dwLen, EC_TRUE, EC_FALSE) +
               2 * ProbeMemberLAddr(pGroup, pCmd, dwAddr, dwLen, EC_FALSE, EC_TRUE);
    default:
        return 0;
    }
}

} // namespace

EC_T_DWORD CEcConfigData::ReadHCGroupMembers(EC_T_HOTCONNECT_GROUP* pGroup, CZentrel* pMaster, EC_T_DWORD dwGroup)
{
    const EC_T_HC_GROUP_CFG_DESC* pCfgGroup = (dwGroup == 0) ? EC_NULL : m_apoHotConnectGroup[dwGroup - 1];
    EC_T_DWORD dwListed = (pCfgGroup == EC_NULL) ? m_dwNumCfgDataSlaves : pCfgGroup->dwNumGroupMembers;
    /* the slaves the master holds: with a station address and not excluded; group 0 takes those of no group */
    auto fnCounted = [&](EC_T_DWORD i) -> const EC_T_ENI_SLAVE* {
        const EC_T_CONFIG_DATA_SLAVE* pEntry = (pCfgGroup == EC_NULL) ? m_apoCfgDataSlave[i]
                                                                      : FindCfgDataSlave(pCfgGroup->apGroupMember[i]);
        if ((pEntry == EC_NULL) || (pEntry->pEniSlave == EC_NULL) || (pEntry->pEniSlave->wPhysAddr == 0) ||
            pEntry->bExcluded || ((pCfgGroup == EC_NULL) && (pEntry->pHotConnectGroupLink != EC_NULL))) {
            return EC_NULL;
        }
        return pEntry->pEniSlave;
    };
    EC_T_DWORD dwCount = 0;
    for (EC_T_DWORD i = 0; i < dwListed; i++) {
        dwCount += (fnCounted(i) != EC_NULL) ? 1 : 0;
    }
    pGroup->oHCGroupType = (dwGroup == 0) ? hcgrouptype_mandatory : hcgrouptype_optional;
    if (dwCount == 0) {
        return EC_E_NOERROR;
    }
    pGroup->ppGroupMembers = (CEcSlave**)EcCfgAlloc(m_pMLog, (size_t)dwCount * sizeof(CEcSlave*));
    if (pGroup->ppGroupMembers == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    pGroup->dwGrpMembers = dwCount;
    EC_T_DWORD dwMember  = 0;
    EC_T_DWORD dwNext    = 0; /* the master's slave behind the last member found */
    for (EC_T_DWORD i = 0; i < dwListed; i++) {
        const EC_T_ENI_SLAVE* pEni = fnCounted(i);
        if (pEni == EC_NULL) {
            continue;
        }
        /* the slaves were created in the records' order: the one behind the last member is the usual match, a
         * search over all of them per member would make a large bus's groups quadratic */
        CEcSlave* pSlave = EC_NULL;
        if ((dwNext < pMaster->m_nCfgSlaveCount) && (pMaster->m_ppEcSlave[dwNext]->m_wFixedAddr == pEni->wPhysAddr)) {
            pSlave = pMaster->m_ppEcSlave[dwNext++];
        } else {
            pSlave = pMaster->GetSlaveByAddr(pEni->wPhysAddr);
            dwNext = (pSlave == EC_NULL) ? dwNext : pSlave->m_dwSlaveId + 1;
        }
        pGroup->ppGroupMembers[dwMember++] = pSlave;
        if (pSlave != EC_NULL) {
            pSlave->m_bIsGHCGroupHead = ((dwGroup != 0) && (dwMember == 1)) ? EC_TRUE : EC_FALSE;
            pSlave->m_dwHCGroupId     = dwGroup;
        }
    }
    if ((pCfgGroup != EC_NULL) && (pCfgGroup->apGroupMember[0]->wNumPreviousPorts != 0)) {
        EC_T_ENI_SLAVE* pFirstListed = pCfgGroup->apGroupMember[0];
        pGroup->dwNumPreviousPorts   = EC_MIN((EC_T_DWORD)pFirstListed->wNumPreviousPorts, (EC_T_DWORD)EC_CFG_MAX_PREV_PORTS);
        pGroup->apoPreviousPort      = pFirstListed->aoPreviousPort;
    }
    return EC_E_NOERROR;
}

const EC_T_CONFIG_DATA_SLAVE* CEcConfigData::FindCfgDataSlave(const EC_T_ENI_SLAVE* pEniSlave) const
{
    for (EC_T_DWORD i = 0; (pEniSlave != EC_NULL) && (i < m_dwNumCfgDataSlaves); i++) {
        if ((m_apoCfgDataSlave[i]->pEniSlave != EC_NULL) && (m_apoCfgDataSlave[i]->pEniSlave->wPhysAddr == pEniSlave->wPhysAddr)) {
            return m_apoCfgDataSlave[i];
        }
    }
    return EC_NULL;
}

EC_T_DWORD CEcConfigData::ReadHCGroup(EC_T_HOTCONNECT_GROUP* pGroup, CZentrel* pMaster, EC_T_DWORD dwGroup)
{
    if ((pGroup == EC_NULL) || (pMaster == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    if (dwGroup > m_dwNumHCGroups) {
        return EC_E_INVALIDINDEX;
    }
    EC_T_DWORD dwRes = ReadHCGroupMembers(pGroup, pMaster, dwGroup);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_DWORD dwNumCmds = pMaster->GetNumCycCmds();
    if (dwGroup == 0) {
        pMaster->CreateCycCmdHC(dwNumCmds);
        /* without the list the groups' expected working counters would silently never be recalculated */
        if (pMaster->m_oHotConnect.m_dwCmdDescListLen != dwNumCmds) {
            return EC_E_NOMEMORY;
        }
    }
    /* one entry more than commands: the list always ends with an entry without command */
    pGroup->aCycCmdWkcList = (EC_T_CYC_CMD_WKC_DESC_ENTRY*)EcCfgAlloc(m_pMLog, (size_t)(dwNumCmds + 1) * sizeof(EC_T_CYC_CMD_WKC_DESC_ENTRY));
    if (pGroup->aCycCmdWkcList == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    pGroup->dwMaxNumCycCmdWkcList = dwNumCmds + 1;
    EC_T_DWORD dwShares           = 0;
    for (EC_T_DWORD dwEntry = 0; dwEntry < pMaster->m_dwNumCycConfigEntries; dwEntry++) {
        const CYCLIC_ENTRY_MGMT_DESC* pEntry = &pMaster->m_aCyclicEntryMgmtDesc[dwEntry];
        for (EC_T_WORD i = 0; (i < pEntry->wTotalNumCmds) && (dwShares < dwNumCmds); i++) {
            EcCycCmdConfigDesc* pCmd = pEntry->apEcAllCycCmdConfigDesc[i];
            if (dwGroup == 0) {
                pMaster->AddCycCmdHC(pCmd);
            }
            EC_T_DWORD dwInc = GroupWkcIncrement(pGroup, pCmd);
            if (dwInc == 0) {
                continue;
            }
            pGroup->aCycCmdWkcList[dwShares++] = {pCmd, (EC_T_WORD)dwInc, (dwGroup == 0) ? EC_FALSE : EC_TRUE,
                                                  (dwGroup == 0) ? EC_TRUE : EC_FALSE};
            if (dwGroup != 0) {
                pCmd->bIsHcSlaveInfluence = EC_TRUE;
            }
        }
    }
    return (dwGroup == 0) ? EC_E_NOERROR : ReadHCGroupIdentification(pGroup, dwGroup);
}

EC_T_DWORD CEcConfigData::ReadHCGroupIdentification(EC_T_HOTCONNECT_GROUP* pGroup, EC_T_DWORD dwGroup)
{
    const EC_T_HC_GROUP_CFG_DESC* pCfgGroup = m_apoHotConnectGroup[dwGroup - 1];
    EC_T_DWORD                    dwCount   = pCfgGroup->wNumEcatIdentifyCmds;
    if (dwCount == 0) {
        return EC_E_NOERROR;
    }
    pGroup->paIdentCmds = (EcInitCmdDesc**)EcCfgAlloc(m_pMLog, (size_t)dwCount * sizeof(EcInitCmdDesc*));
    if (pGroup->paIdentCmds == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    pGroup->dwIdentCmdsCount = dwCount;
    for (EC_T_DWORD i = 0; i < dwCount; i++) {
        EcInitCmdDesc* pCmd = pCfgGroup->apPkdEcatIdentifyCmdDesc[i];
        pGroup->paIdentCmds[i] = pCmd;
        if (pCmd == EC_NULL) {
            continue;
        }
        /* the head is identified by its station address */
        EC_T_BYTE byCmd = EcCmdHdrGetCmd(&pCmd->EcCmdHeader);
        if ((byCmd == EC_CMD_TYPE_APRD) || (byCmd == EC_CMD_TYPE_FPRD)) {
            EcCmdHdrSetCmd(&pCmd->EcCmdHeader, EC_CMD_TYPE_FPRD);
        } else if ((byCmd == EC_CMD_TYPE_APWR) || (byCmd == EC_CMD_TYPE_FPWR)) {
            EcCmdHdrSetCmd(&pCmd->EcCmdHeader, EC_CMD_TYPE_FPWR);
        }
    }
    CEcSlave* pHead = ((pGroup->dwGrpMembers == 0) || (pGroup->ppGroupMembers == EC_NULL)) ? EC_NULL : pGroup->ppGroupMembers[0];
    if ((pHead == EC_NULL) || (pHead->m_pEniSlave == EC_NULL)) {
        return EC_E_NOERROR;
    }
    EC_T_ENI_SLAVE* pEni     = pHead->m_pEniSlave;
    EC_T_BOOL       bRequest = EC_FALSE;
    for (EC_T_DWORD i = 0; i < dwCount; i++) {
        const EcInitCmdDesc* pCmd = pGroup->paIdentCmds[i];
        if (pCmd == EC_NULL) {
            continue;
        }
        EC_T_WORD wAdo = EcCmdHdrGetAdo(&pCmd->EcCmdHeader);
        if (wAdo == C_wAdoAlControl) {
            bRequest = EC_TRUE;
            continue;
        }
        if ((wAdo == C_wAdoAlStatusReg) && !bRequest) {
            EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR,
                      "CEcDeviceFactory: hot connect request device identify command missing\n");
            return EC_E_INVALIDCMD;
        }
        if ((wAdo != C_wAdoAlStatusReg) && (wAdo != C_wAdoStationAddress) &&
            ((EcCmdHdrGetCmd(&pCmd->EcCmdHeader) & C_byIdentifyCmdBits) == 0)) {
            EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcDeviceFactory: Unknown hot connect identify command\n");
            return EC_E_NOTSUPPORTED;
        }
        /* the expected value follows the data; a command without it, or too short for it, cannot identify */
        EC_T_WORD        wLen        = EcInitCmdGetDataLen(pCmd);
        const EC_T_BYTE* pbyValidate = EcInitCmdData(pCmd) + wLen;
        EC_T_WORD        wValueAt    = (wAdo == C_wAdoAlStatusReg) ? 4 : 0;
        if (!(EcInitCmdGetFlags(pCmd) & ECAT_INITCMD_FLAG_VALIDATE) || (wLen < wValueAt + 2)) {
            EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR,
                      "CEcDeviceFactory: hot connect identify command at 0x%x without expected value\n", (unsigned)wAdo);
            return EC_E_WRONG_FORMAT;
        }
        EC_T_WORD wValue = EcGetWord(pbyValidate + wValueAt);
        if (wAdo == C_wAdoStationAddress) {
            pEni->wHCIdentifyAddrPrev = wValue;
        } else {
            pEni->wIdentificationAdo   = (wAdo == C_wAdoAlStatusReg) ? C_wAdoAlStatusCode : wAdo;
            pEni->wIdentificationValue = wValue;
        }
    }
    return EC_E_NOERROR;
}
