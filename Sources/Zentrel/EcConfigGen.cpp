/*
 * CZentrel: a configuration built from the scanned bus instead of read from
 * an ENI: the master section with its init commands, the one cyclic frame
 * and the process variables (the slave records are EcConfigGenSlave.cpp's).
 * The result is the same configuration data a read ENI gives and is applied
 * the same way.
 */
#include "EcConfigGen.h"

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

#include <stddef.h>
#include <string.h>

namespace {

const EC_T_DWORD C_dwMaxFrameOffset    = 1514; /* the largest Ethernet frame without its checksum */
const EC_T_DWORD C_dwMaxFrameOffsetLog = 1536; /* what the "too big" message has always named as the limit */
// One bit per state: PREOP 0x02, SAFEOP 0x04 and OP 0x08 add up to 0x0E; without PREOP it is 0x0C.
const EC_T_WORD  C_wStatesPreopSafeopOp = 0x0E;
const EC_T_WORD  C_wStatesSafeopOp      = 0x0C;
const EC_T_WORD  C_wMbxEoE              = 0x0002;
const EC_T_WORD  C_wAdoGenAlStatus         = 0x0130;
const EC_T_WORD  C_wAdoDcSystemTime     = 0x0910;
const EC_T_WORD  C_wAdoDcReceiveTime    = 0x0900;

/* the bus slaves of a walk: each has its EEPROM-derived record; the first one without ends the walk */
CEcBusSlaveGenEni* GenEniOf(CEcBusSlave* pBusSlave)
{
    // Takes null, so the walks can pass m_pNext on directly and end at the last slave.
    return (pBusSlave == EC_NULL) ? EC_NULL : pBusSlave->GetBusSlaveGenEni();
}

// Creates the records into a local list first and appends them to the master in one call, so the
// master's list is untouched if a creation fails. The table order is the order in the list.
EC_T_DWORD AppendMasterInitCmds(CEcConfigData* poCfg)
{
    // Register values are little-endian: these bytes are 0x0004, the two below 0x1000 and 0x0C00.
    static const EC_T_BYTE C_abyEnableIrq[] = {0x04, 0x00};
    static const EC_T_BYTE C_abyDcSpeed[]   = {0x00, 0x10};
    static const EC_T_BYTE C_abyDcFilter[]  = {0x00, 0x0C};
    const EC_T_WORD        wTrans           = ECAT_INITCMD_BEFORE | ECAT_INITCMD_I_P;
    // Only the FMMU clearing uses this mask: it also runs on the ways back to INIT, the other
    // commands just from INIT to PREOP.
    const EC_T_WORD        wTransFmmu       = ECAT_INITCMD_BEFORE | ECAT_INITCMD_B_I | ECAT_INITCMD_O_I |
                                   ECAT_INITCMD_S_I | ECAT_INITCMD_P_I | ECAT_INITCMD_I_P;
    // The clearing rows pass no data pointer, so the zeros they write have to come from the arena
    // block.
    const EC_T_GEN_INIT_CMD aCmds[] = {
        {"read slave count", EC_CMD_TYPE_BRD, 0, 0x0130, EC_NULL, 2, wTrans, ECAT_INITCMD_NOWKC, 0, 0, 0, 0},
        {"read slave count", EC_CMD_TYPE_BRD, 0, 0x0130, EC_NULL, 2, wTrans, ECAT_INITCMD_NOWKC, 0, 0, 0, 0},
        {"enable ECAT IRQ", EC_CMD_TYPE_BWR, 0, 0x0200, C_abyEnableIrq, 2, wTrans, ECAT_INITCMD_NOWKC, 3, 0, 0, 0},
        {"clear configured addresses", EC_CMD_TYPE_BWR, 0, 0x0010, EC_NULL, 2, wTrans, ECAT_INITCMD_NOWKC, 3, 0, 0, 0},
        {"clear crc register", EC_CMD_TYPE_BWR, 0, 0x0300, EC_NULL, 8, wTrans, ECAT_INITCMD_NOWKC, 3, 0, 0, 0},
        {"clear fmmu", EC_CMD_TYPE_BWR, 0, 0x0600, EC_NULL, 256, wTransFmmu, ECAT_INITCMD_NOWKC, 3, 0, 0, 0},
        {"clear sm", EC_CMD_TYPE_BWR, 0, 0x0800, EC_NULL, 256, wTrans, ECAT_INITCMD_NOWKC, 3, 0, 0, 0},
        {"clear dc system time", EC_CMD_TYPE_BWR, 0, 0x0910, EC_NULL, 32, wTrans, ECAT_INITCMD_NOWKC, 3, 0, 0, 0},
        {"clear dc cycle cfg", EC_CMD_TYPE_BWR, 0, 0x0981, EC_NULL, 1, wTrans, ECAT_INITCMD_NOWKC, 3, 0, 0, 0},
        {"reset dc speed", EC_CMD_TYPE_BWR, 0, 0x0930, C_abyDcSpeed, 2, wTrans, ECAT_INITCMD_NOWKC, 3, 0, 0, 0},
        {"configure dc filter", EC_CMD_TYPE_BWR, 0, 0x0934, C_abyDcFilter, 2, wTrans, ECAT_INITCMD_NOWKC, 3, 0, 0, 0},
    };
    EC_T_GEN_CMD_LIST oList;
    oList.wNum = 0;
    for (const EC_T_GEN_INIT_CMD& oCmd : aCmds) {
        EC_T_DWORD dwRes = EcGenAddInitCmd(poCfg, &oList, oCmd, EC_TRUE);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    EC_T_ENI_MASTER* pMaster = &poCfg->m_oEniMaster;
    return poCfg->AppendECatCmds(&pMaster->apPkdEcatInitCmdDesc, &pMaster->wNumEcatInitCmds, oList.apCmds, oList.wNum);
}

/* the process-data read or write of one direction; dwLowest and dwHighest are slave bit offsets */
EC_T_DWORD GenerateProcessDataCmd(CEcConfigData* poCfg, EcCycFrameDesc* pFrame, EC_T_BOOL bInput,
                                  EC_T_DWORD* pdwOffset)
{
    const EC_T_DWORD dwLowest  = bInput ? poCfg->m_dwLowestSlaveRecv : poCfg->m_dwLowestSlaveSend;
    const EC_T_DWORD dwHighest = bInput ? poCfg->m_dwHighestSlaveRecv : poCfg->m_dwHighestSlaveSend;
    // No process data in this direction: no command is added and the offset stays where it is.
    if (dwLowest >= dwHighest) {
        return EC_E_NOERROR;
    }
    // Bits rounded up to an even number of bytes: 1 to 16 bits give 2, and 17 bits give (17 + 15)
    // / 8 = 4.
    const EC_T_WORD  wLen  = (EC_T_WORD)((((dwHighest - dwLowest + 15) / 8) / 2) * 2);
    // The same image offset is used for input and output, so both images mirror the layout of the
    // frame.
    const EC_T_DWORD dwImg = *pdwOffset + EC_GEN_IMAGE_DATA_OFFSET;
    EC_T_DWORD       dwRes =
        poCfg->GenerateCyclicFrameCmd(pFrame, C_wStatesSafeopOp, bInput ? EC_CMD_TYPE_LRD : EC_CMD_TYPE_LWR, 0, 0,
                                      bInput ? EC_GEN_LOG_ADDR_INPUTS : EC_GEN_LOG_ADDR_OUTPUTS, wLen,
                                      bInput ? poCfg->m_wLogicalInpWkc : poCfg->m_wLogicalOutpWkc, dwImg, dwImg);
    *pdwOffset += wLen + EC_GEN_CMD_OVERHEAD;
    return dwRes;
}

/* the decimal digits of a value, at least wMinDigits of them (zeros in front); the end of what was written */
EC_T_CHAR* PutDec(EC_T_CHAR* pszOut, EC_T_DWORD dwValue, EC_T_WORD wMinDigits)
{
    // Ten digits hold the largest 32-bit value; wMinDigits must not exceed that either.
    EC_T_CHAR  achRev[10];
    EC_T_DWORD dwLen = 0;
    // Digits are collected lowest first and written out reversed. Running at least once turns 0
    // into "0"; a value of 7 with three digits collects 7, 0, 0 and comes out as "007".
    do {
        achRev[dwLen++] = (EC_T_CHAR)('0' + (dwValue % 10));
        dwValue /= 10;
    } while ((dwValue != 0) || (dwLen < wMinDigits));
    while (dwLen > 0) {
        *pszOut++ = achRev[--dwLen];
    }
    return pszOut;
}

/* "0x" and four upper-case hex digits */
EC_T_CHAR* PutHex4(EC_T_CHAR* pszOut, EC_T_WORD wValue)
{
    static const EC_T_CHAR C_szHex[] = "0123456789ABCDEF";
    *pszOut++ = '0';
    *pszOut++ = 'x';
    // Highest digit first: shifts of 12, 8, 4 and 0 turn 0x1A00 into "0x1A00".
    for (EC_T_INT nShift = 12; nShift >= 0; nShift -= 4) {
        *pszOut++ = C_szHex[(wValue >> nShift) & 0xF];
    }
    return pszOut;
}

/* "Slave_<address>" (the address in three digits at least), unterminated; the end of what was written */
EC_T_CHAR* PutSlaveName(EC_T_CHAR* pszOut, EC_T_WORD wAddr)
{
    static const EC_T_CHAR C_szPrefix[] = "Slave_";
    memcpy(pszOut, C_szPrefix, sizeof(C_szPrefix) - 1);
    // Address 5 gives "Slave_005", address 1001 "Slave_1001". Three is a minimum, so longer
    // addresses are not cut.
    return PutDec(pszOut + sizeof(C_szPrefix) - 1, wAddr, 3);
}

/* "Slave_<address>.0x<PDO>.0x<entry>:<subindex>" written without the format parser: a large bus names thousands
 * of variables; at most 30 characters with the zero */
EC_T_VOID PutVarName(EC_T_CHAR* szName, EC_T_WORD wAddr, EC_T_WORD wPdo, EC_T_WORD wEntry, EC_T_BYTE bySubIndex)
{
    // Each helper returns the position behind its output, and only the end here writes the zero.
    // Address 1001, PDO 0x1A00, entry 0x6000, subindex 1 give "Slave_1001.0x1A00.0x6000:1". The
    // longest case is 6 + 5 + 1 + 6 + 1 + 6 + 1 + 3 characters and the zero, 30 in all.
    EC_T_CHAR* pszOut = PutSlaveName(szName, wAddr);
    *pszOut++         = '.';
    pszOut            = PutHex4(pszOut, wPdo);
    *pszOut++         = '.';
    pszOut            = PutHex4(pszOut, wEntry);
    *pszOut++         = ':';
    pszOut            = PutDec(pszOut, bySubIndex, 1);
    *pszOut           = '\0';
}

/* the variables of the assigned PDOs of one direction; their entries get consecutive bit offsets from the
 * slave's first area on (padding entries only move the offset) */
EC_T_DWORD GenerateVars(CEcConfigData* poCfg, const CEcBusSlaveGenEni* pGenEni, const EC_T_ENI_SLAVE* pEniSlave,
                        EC_T_BOOL bInput, EC_T_BOOL bOp)
{
    // Directions are named from the slave's side in the PDO lists: what it transmits is the
    // master's input.
    ECBT_T_PDOLIST*  pPdo      = bInput ? pGenEni->m_poTxPdoList : pGenEni->m_poRxPdoList;
    const EC_T_DWORD dwAreas   = bInput ? pEniSlave->wPDInEntries : pEniSlave->wPDOutEntries;
    const EC_T_DWORD dwAreaOff = bInput ? pEniSlave->adwPDInOffset[0] : pEniSlave->adwPDOutOffset[0];
    const EC_T_DWORD dwAreaLen = bInput ? pEniSlave->adwPDInSize[0] : pEniSlave->adwPDOutSize[0];
    EC_T_DWORD       dwBitOffs = dwAreaOff;
    for (; pPdo != EC_NULL; pPdo = pPdo->pNext) {
        // A PDO without a sync manager is not exchanged, so it must not move the bit offset.
        if (pPdo->bySmIdx == EC_BSGE_SM_UNUSED) {
            continue;
        }
        for (EC_T_DWORD dwIdx = 0; dwIdx < pPdo->byEntries; dwIdx++) {
            ECBT_T_PDOENTRY* pEntry = &pPdo->poEntries[dwIdx];
            pEntry->wBitOffs        = (EC_T_WORD)dwBitOffs;
            const EC_T_DWORD dwEntryOffs = dwBitOffs;
            // Advanced before the padding test, so padding still takes its room. From offset 100,
            // an entry of 1 bit, padding of 7 and an entry of 16 bits put the second variable at
            // 108.
            dwBitOffs += pEntry->byBitLen;
            if (pEntry->wIndex == 0) {
                continue;
            }
            /* written where it is kept */
            EC_T_PD_VAR_INFO_INTERN* pVar = poCfg->NewProcessVar(bInput, 0);
            if (pVar == EC_NULL) {
                return bInput ? EC_E_ERROR : EC_E_NOMEMORY;
            }
            static_assert(sizeof(pVar->szName) >= 30, "the longest variable name fits");
            PutVarName(pVar->szName, pGenEni->m_wStationFixedAddress, pPdo->wIndex, pEntry->wIndex, pEntry->bySubIndex);
            pVar->nBitSize = pEntry->byBitLen;
            // Below OP there is no process data in the cyclic frame, so a variable gets only its
            // name and size.
            if (bOp) {
                pVar->nBitOffs = (EC_T_INT)dwEntryOffs;
                // The object address is filled in only if the slave has a single area and the
                // entry ends within it. For an area at 100 with 16 bits, an 8-bit entry at 108
                // qualifies and one at 112 does not.
                if ((dwAreas == 1) && (dwEntryOffs + pEntry->byBitLen <= dwAreaOff + dwAreaLen)) {
                    pVar->wFixedAddr = pGenEni->m_wStationFixedAddress;
                    pVar->wIndex     = pEntry->wIndex;
                    pVar->wSubIndex  = pEntry->bySubIndex;
                    pVar->wPdoIndex  = pPdo->wIndex;
                }
            }
        }
    }
    return EC_E_NOERROR;
}

} // namespace

// Makes one init command record in the arena and adds it to the caller's fixed-size list; the
// caller later hands the whole list to the configuration. Length and list space are tested before
// the allocation, so a null record afterwards means that memory ran out and a full list costs no
// record.
EC_T_DWORD EcGenAddInitCmd(CEcConfigData* poCfg, EC_T_GEN_CMD_LIST* pList, const EC_T_GEN_INIT_CMD& oCmd,
                           EC_T_BOOL bMasterInitCmd)
{
    const EC_T_WORD wLen = oCmd.wLen;
    if (wLen > EC_CMDHDR_LEN_MAX) {
        return EC_E_INVALIDSIZE;
    }
    if (pList->wNum >= EC_GEN_MAX_LIST_CMDS) {
        return EC_E_NOMEMORY;
    }
    /* written straight into the record: the state check is the first byte read against the state under the mask */
    const EC_T_BOOL  bCheck   = ((oCmd.byMask != 0) && (wLen != 0)) ? EC_TRUE : EC_FALSE;
    const EC_T_DWORD dwCmtLen = (oCmd.oComment.szText == EC_NULL) ? 0 : EC_MIN((EC_T_DWORD)oCmd.oComment.wLen, 255u);
    EcInitCmdDesc*   pCmd     = poCfg->NewECatCmd(wLen, bCheck, bCheck, dwCmtLen);
    if (pCmd == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EcCmdHdrSetCmd(&pCmd->EcCmdHeader, oCmd.byCmd);
    EcCmdHdrSetAdp(&pCmd->EcCmdHeader, oCmd.wAdp);
    EcCmdHdrSetAdo(&pCmd->EcCmdHeader, oCmd.wAdo);
    EcInitCmdSetTransition(pCmd, oCmd.wTransition);
    EcInitCmdSetCnt(pCmd, oCmd.wWkc);
    EcInitCmdSetRetries(pCmd, oCmd.wRetries);
    if (bMasterInitCmd) {
        // Added to the flags already there, since NewECatCmd has recorded the validate and mask
        // parts in them.
        EcInitCmdSetFlags(pCmd, (EC_T_BYTE)(EcInitCmdGetFlags(pCmd) | ECAT_INITCMD_FLAG_MASTER));
    }
    EC_T_BYTE* pbyData = EcInitCmdBytes(pCmd) + ECAT_INITCMD_HDR_LEN;
    if (oCmd.pbyData != EC_NULL) {
        memcpy(pbyData, oCmd.pbyData, wLen);
    }
    EC_T_DWORD dwParts = 1;
    if (bCheck) {
        EcInitCmdSetTimeout(pCmd, oCmd.wTimeout);
        // Only the first byte of each part is written; the remaining bytes stay as allocated. With
        // wLen 2 the data is at 0, the expected state at 2, the mask at 4 and the comment at 6.
        pbyData[wLen]     = oCmd.byState;
        pbyData[2 * wLen] = oCmd.byMask;
        dwParts           = 3;
    }
    if (dwCmtLen != 0) {
        memcpy(pbyData + dwParts * wLen, oCmd.oComment.szText, dwCmtLen);
    }
    pList->apCmds[pList->wNum++] = pCmd;
    return EC_E_NOERROR;
}

EC_T_VOID EcGenSlaveName(EC_T_CHAR* szName, EC_T_WORD wAddr)
{
    *PutSlaveName(szName, wAddr) = '\0';
}

// Vendor id 0x83 counts as a mailbox slave even when no supported protocol is reported.
EC_T_BOOL EcGenIsMailboxSlave(const CEcBusSlave* pBusSlave)
{
    return ((pBusSlave->m_wMbxSupportedProtocols != 0) || (pBusSlave->m_dwVendorId == 0x83)) ? EC_TRUE : EC_FALSE;
}

// Limits the reported number to the size of the sync manager table, so it can bound a loop over
// that table.
EC_T_DWORD EcGenSmCount(EC_T_BYTE byEntries)
{
    return EC_MIN((EC_T_DWORD)byEntries, (EC_T_DWORD)EC_BSGE_NUM_SM_ENTRIES);
}

// One bit per mailbox state, rounded up to whole 16-bit words: 1 to 16 states take 2 bytes, 17
// take 4.
EC_T_WORD EcGenMbxStateLen(const CEcConfigData* poCfg)
{
    return (EC_T_WORD)(((poCfg->m_oEniMaster.wSizeAddressMBoxStates + 15u) / 16u) * 2u);
}

// Predicts where ConfigGenerateCyclic places the process data commands, so both must change
// together. The 48 bytes more with distributed clocks are three commands of 4 data bytes and 12
// bytes of datagram header and working counter each. The mailbox state command follows if there
// are any states.
EC_T_DWORD EcGenProcessDataOffset(const CEcConfigData* poCfg)
{
    EC_T_DWORD dwOffset = poCfg->m_bDcEnabled ? 78u : 30u;
    if (poCfg->m_oEniMaster.wSizeAddressMBoxStates != 0) {
        dwOffset += EcGenMbxStateLen(poCfg) + EC_GEN_CMD_OVERHEAD;
    }
    return dwOffset;
}

// Builds a fresh configuration in four steps, stopping at the first error. The master step comes
// first because it sets the clock flag and the mailbox state count that fix the frame layout. The
// cyclic step needs the slave count and the process data ranges, and the process image step looks
// up the slave records. Extending only adds slave records to the existing configuration, without
// Initialize, and is refused for OP.
EC_T_DWORD CZentrel::ConfigGenerate(CEcConfigData* poCfg, CEcBusSlave* pFirst, EC_T_STATE eHighest, EC_T_BOOL bExtend)
{
    if ((poCfg == EC_NULL) || (bExtend && (eHighest == eEcatState_OP))) {
        return EC_E_INVALIDPARM;
    }
    if (bExtend) {
        return ConfigGenerateEniSlave(poCfg, pFirst, eHighest);
    }
    poCfg->Initialize();
    EC_T_DWORD dwRes = ConfigGenerateMaster(poCfg, pFirst);
    if (dwRes == EC_E_NOERROR) {
        dwRes = ConfigGenerateEniSlave(poCfg, pFirst, eHighest);
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = ConfigGenerateCyclic(poCfg, eHighest);
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = ConfigGenerateProcessImage(poCfg, pFirst, eHighest);
    }
    return dwRes;
}

// Walks the bus once to count EoE slaves and mailbox states and to see if distributed clocks are
// used, then fills the master section from the totals.
EC_T_DWORD CZentrel::ConfigGenerateMaster(CEcConfigData* poCfg, CEcBusSlave* pFirst)
{
    EC_T_DWORD dwEoeSlaves = 0;
    EC_T_DWORD dwMbxStates = 0;
    for (CEcBusSlaveGenEni* pGenEni = GenEniOf(pFirst); pGenEni != EC_NULL; pGenEni = GenEniOf(pGenEni->m_pNext)) {
        if ((pGenEni->m_wMbxSupportedProtocols & C_wMbxEoE) != 0) {
            dwEoeSlaves++;
        }
        // Counted only if the slave has a mailbox and a state bit is asked for; the total sets the
        // length of the mailbox state read in the cyclic frame.
        if (EcGenIsMailboxSlave(pGenEni) && (pGenEni->m_byLogicalMBoxState != 0)) {
            dwMbxStates++;
        }
        // One slave with active clocks is enough to turn them on for the configuration.
        if (pGenEni->m_wDcActivation != 0) {
            poCfg->m_bDcEnabled = EC_TRUE;
        }
    }
    EC_T_ENI_MASTER* pMaster = &poCfg->m_oEniMaster;
    // Destination and source both become the broadcast address.
    memset(&pMaster->oMacDest, 0xFF, sizeof(pMaster->oMacDest));
    memset(&pMaster->oMacSrc, 0xFF, sizeof(pMaster->oMacSrc));
    // The EtherType registered for EtherCAT.
    pMaster->wEtherType             = 0x88A4;
    pMaster->wSizeAddressMBoxStates = (EC_T_WORD)dwMbxStates;
    if (dwMbxStates != 0) {
        pMaster->dwLogAddressMBoxStates = EC_GEN_LOG_ADDR_MBX_STATES;
    }
    if (dwEoeSlaves != 0) {
        pMaster->bEoE        = EC_TRUE;
        // Scaled by the number of EoE slaves: three of them give 4 ports and 160 frames.
        pMaster->dwMaxPorts  = dwEoeSlaves + 1;
        pMaster->dwMaxFrames = 20 * dwEoeSlaves + 100;
        pMaster->dwMaxMACs   = 100;
    }
    return AppendMasterInitCmds(poCfg);
}

// Creates one cyclic entry with one frame and appends its commands in a fixed order: state read,
// clock commands, mailbox states, inputs, outputs. dwOffset runs along as the frame position and
// ends as the frame's total size. EcGenProcessDataOffset computes the same positions separately,
// so a change of order or length here has to be made there too.
EC_T_DWORD CZentrel::ConfigGenerateCyclic(CEcConfigData* poCfg, EC_T_STATE eHighest)
{
    EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry = EC_NULL;
    EcCycFrameDesc*             pFrame = EC_NULL;
    EC_T_DWORD                  dwRes  = poCfg->CreateCyclicEntry(&pEntry);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    pEntry->dwCycleTime = m_pInitMasterParms->dwBusCycleTimeUsec;
    dwRes               = poCfg->CreateCyclicFrame(pEntry, &pFrame, 0);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    /* the command's frame offset; its data lies EC_GEN_IMAGE_DATA_OFFSET bytes further in the image */
    EC_T_DWORD dwOffset = EC_GEN_FIRST_CMD_OFFSET;
    struct
    {
        EC_T_BYTE byCmd;
        EC_T_WORD wAdo;
        EC_T_WORD wLen;
        EC_T_WORD wWkc;
        EC_T_WORD wStates;
    } aCmds[4] = {{EC_CMD_TYPE_BRD, C_wAdoGenAlStatus, 2, (EC_T_WORD)poCfg->m_dwNumCfgDataSlaves, C_wStatesPreopSafeopOp},
                  {EC_CMD_TYPE_NOP, C_wAdoDcReceiveTime, 4, 0, C_wStatesPreopSafeopOp},
                  {EC_CMD_TYPE_ARMW, C_wAdoDcSystemTime, 4, 0, C_wStatesPreopSafeopOp},
                  {EC_CMD_TYPE_APWR, C_wAdoDcSystemTime, 4, 0, C_wStatesPreopSafeopOp}};
    const EC_T_BOOL bOp   = (eHighest == eEcatState_OP) ? EC_TRUE : EC_FALSE;
    // The table's first row is used in any case; the three clock rows need both OP and distributed
    // clocks.
    const EC_T_DWORD dwCmds = (bOp && poCfg->m_bDcEnabled) ? 4u : 1u;
    for (EC_T_DWORD dwIdx = 0; (dwIdx < dwCmds) && (dwRes == EC_E_NOERROR); dwIdx++) {
        const EC_T_DWORD dwImg = dwOffset + EC_GEN_IMAGE_DATA_OFFSET;
        dwRes = poCfg->GenerateCyclicFrameCmd(pFrame, aCmds[dwIdx].wStates, aCmds[dwIdx].byCmd, 0, aCmds[dwIdx].wAdo, 0,
                                              aCmds[dwIdx].wLen, aCmds[dwIdx].wWkc, dwImg, dwImg);
        // Data plus datagram overhead, so the next command starts directly behind this one.
        dwOffset += aCmds[dwIdx].wLen + EC_GEN_CMD_OVERHEAD;
    }
    // Placed before the process data, as EcGenProcessDataOffset counts it.
    if (bOp && (dwRes == EC_E_NOERROR) && (poCfg->m_oEniMaster.wSizeAddressMBoxStates != 0)) {
        const EC_T_WORD  wLen  = EcGenMbxStateLen(poCfg);
        const EC_T_DWORD dwImg = dwOffset + EC_GEN_IMAGE_DATA_OFFSET;
        dwRes = poCfg->GenerateCyclicFrameCmd(pFrame, C_wStatesPreopSafeopOp, EC_CMD_TYPE_LRD, 0, 0,
                                              EC_GEN_LOG_ADDR_MBX_STATES, wLen, 0, dwImg, dwImg);
        dwOffset += wLen + EC_GEN_CMD_OVERHEAD;
    }
    if (bOp && (dwRes == EC_E_NOERROR)) {
        dwRes = GenerateProcessDataCmd(poCfg, pFrame, EC_TRUE, &dwOffset);
    }
    if (bOp && (dwRes == EC_E_NOERROR)) {
        dwRes = GenerateProcessDataCmd(poCfg, pFrame, EC_FALSE, &dwOffset);
    }
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // Tested only now because the size is known once the last command is in. The configuration
    // then already holds the frame, and the caller gets an error for it.
    if (dwOffset > C_dwMaxFrameOffset) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                  "CZentrel::ConfigGenerate() Process data size too big for one cyclic frame (Max/Required=%d/%d)!\n",
                  (EC_T_INT)C_dwMaxFrameOffsetLog, (EC_T_INT)dwOffset);
        return EC_E_ENI_NO_SAFEOP_OP_SUPPORT;
    }
    // Both images get the full frame size, since commands use one offset for input and output.
    poCfg->m_dwInputByteSize  = dwOffset;
    poCfg->m_dwOutputByteSize = dwOffset;
    return EC_E_NOERROR;
}

// Pairs each newly generated bus slave with its record and creates the input variables, then the
// output ones.
EC_T_DWORD CZentrel::ConfigGenerateProcessImage(CEcConfigData* poCfg, CEcBusSlave* pFirst, EC_T_STATE eHighest)
{
    const EC_T_BOOL bOp   = (eHighest == eEcatState_OP) ? EC_TRUE : EC_FALSE;
    EC_T_DWORD      dwIdx = 0;
    for (CEcBusSlaveGenEni* pGenEni = GenEniOf(pFirst); pGenEni != EC_NULL; pGenEni = GenEniOf(pGenEni->m_pNext)) {
        // A slave that already has a configuration record is passed over without using up an
        // index. If the second of three slaves is one, the third takes record 1, so the records
        // must be in bus order.
        if (pGenEni->m_pCfgSlave != EC_NULL) {
            continue;
        }
        const EC_T_ENI_SLAVE* pEniSlave = poCfg->GetEniSlave(dwIdx++);
        if (pEniSlave == EC_NULL) {
            return EC_E_ERROR;
        }
        EC_T_DWORD dwRes = GenerateVars(poCfg, pGenEni, pEniSlave, EC_TRUE, bOp);
        if (dwRes == EC_E_NOERROR) {
            dwRes = GenerateVars(poCfg, pGenEni, pEniSlave, EC_FALSE, bOp);
        }
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    return EC_E_NOERROR;
}

// Exchanges the master's slave tables with the caller's; afterwards the caller's variables hold
// the old arrays and counts. The new table must keep the existing slaves in front at their old
// positions, because entries from the old count on are treated as new. The exchange comes before
// the loop, which reads the members.
EC_T_VOID CZentrel::ConfigExtendApply(CEcSlave*** pppSlaves, EC_T_WORD* pwSlaveCnt, CEcMbSlave*** pppMbSlaves,
                                      EC_T_WORD* pwMbSlaveCnt, EC_T_WORD* pwMaxSlaves)
{
    const EC_T_DWORD dwOldCount = m_nCfgSlaveCount;
    const EC_T_DWORD dwOldMb    = m_nEcMbSlave;
    CEcSlave**       ppSlaves   = m_ppEcSlave;
    CEcMbSlave**     ppMbSlaves = m_ppEcMbSlave;
    const EC_T_WORD  wMax       = m_wNumAllocatedCfgSlaves;
    m_ppEcSlave                 = *pppSlaves;
    m_nCfgSlaveCount            = *pwSlaveCnt;
    m_ppEcMbSlave               = *pppMbSlaves;
    m_nEcMbSlave                = *pwMbSlaveCnt;
    m_wNumAllocatedCfgSlaves    = *pwMaxSlaves;
    *pppSlaves                  = ppSlaves;
    *pwSlaveCnt                 = (EC_T_WORD)dwOldCount;
    *pppMbSlaves                = ppMbSlaves;
    *pwMbSlaveCnt               = (EC_T_WORD)dwOldMb;
    *pwMaxSlaves                = wMax;
    /* the dictionary removes a slave's entry when the master timer takes it out: it must have had one */
    for (EC_T_DWORD dwId = dwOldCount; dwId < m_nCfgSlaveCount; dwId++) {
        // With 5 slaves before and 7 now, ids 5 and 6 are registered.
        SDOAddConfiguredSlave(dwId, m_ppEcSlave[dwId]);
        /* the cyclic datagrams count the new slaves too from now on (the broadcast AL-status read, the clock's) */
        AdjustCycCmdWkcForSlave(m_ppEcSlave[dwId], EC_TRUE);
    }
}
