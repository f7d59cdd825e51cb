/*
 * Walks a CEcConfigData from DumpConfigData and turns it into indented text, with a label in front
 * of each value or list. The Dump helpers take the same CDump by reference, so the order of the
 * calls is the order of the text and the depth kept there is shared by them. A helper that raises
 * the depth lowers it again before it returns, which lets helpers be nested. Addresses are kept
 * out of the text: links between records appear as table indices and other pointers as 0 or 1, so
 * the dumps of two runs can be compared.
 */
#include "ConfigDump.h"

#include <stdarg.h>
#include <stdio.h>

namespace {

// Line is the one place that appends, so indentation and line ends are the same throughout and a
// caller's format carries no newline. In and Out must be paired, because the depth carries over to
// whatever is dumped next.
class CDump
{
public:
    /* one line, indented by the current depth */
    void Line(const char* szFormat, ...) __attribute__((format(printf, 2, 3)))
    {
        // vsnprintf stores at most 1023 characters and the terminator; a longer result is cut
        // there and still gets its newline.
        char ach[1024];
        va_list a;
        va_start(a, szFormat);
        vsnprintf(ach, sizeof(ach), szFormat, a);
        va_end(a);
        // Two spaces per level, so depth 3 gives six. The depth must not go below zero, since the
        // count is converted to an unsigned size.
        m_oText.append(2 * m_nDepth, ' ').append(ach).append("\n");
    }
    // Collects the digits first and passes them to Line as one string: the bytes 0x0a 0xff named
    // hdr become hdr=[0aff]. With nLen 0 the bytes are not read and the brackets stay empty.
    void Hex(const char* szName, const EC_T_BYTE* pby, size_t nLen)
    {
        std::string oHex;
        char ach[4];
        for (size_t i = 0; i < nLen; i++) {
            // The leading zero keeps each byte at two digits, so a position in the text can be
            // counted back to a byte. Digits and terminator take three of the four characters.
            snprintf(ach, sizeof(ach), "%02x", pby[i]);
            oHex += ach;
        }
        Line("%s=[%s]", szName, oHex.c_str());
    }
    void In() { m_nDepth++; }
    void Out() { m_nDepth--; }
    std::string Text() const { return m_oText; }

private:
    std::string m_oText;
    int         m_nDepth = 0;
};

// In EtherCAT the 32-bit address field is either a slave address with a register offset or one
// logical address, depending on the command. Both readings are printed for every command, so no
// case distinction is needed here.
void DumpCmdHeader(CDump& d, const ETYPE_EC_CMD_HEADER* p)
{
    d.Line("cmd=%u adp=%u ado=%u addr=0x%08x len=%u", EcCmdHdrGetCmd(p), EcCmdHdrGetAdp(p), EcCmdHdrGetAdo(p), EcCmdHdrGetAddr(p), EcCmdHdrGetLen(p));
    d.Hex("hdr", p->aby, ETYPE_EC_CMD_HEADER_LEN);
}

// Shared by the master, the slaves and the identify commands of hot-connect groups. The count
// comes first, so an empty list still leaves its count=0 line.
void DumpInitCmds(CDump& d, const char* szName, EcInitCmdDesc* const* ap, EC_T_WORD wCount)
{
    d.Line("%s count=%u", szName, wCount);
    for (EC_T_WORD i = 0; i < wCount; i++) {
        const EcInitCmdDesc* p = ap[i];
        d.Line("[%u]", i);
        d.In();
        DumpCmdHeader(d, &p->EcCmdHeader);
        // Byte 21 of the record is read by position and shown as reserved, so a change in it
        // alters the dump as well.
        d.Line("transition=0x%04x cnt=%u cmtLen=%u flags=0x%02x timeout=%u retries=%u reserved=%u", EcInitCmdGetTransition(p), EcInitCmdGetCnt(p),
               EcInitCmdGetCmtLen(p), EcInitCmdGetFlags(p), EcInitCmdGetTimeout(p), EcInitCmdGetRetries(p), EcInitCmdBytes(p)[21]);
        EC_T_WORD wLen = EcInitCmdGetDataLen(p);
        const char* aszPart[3] = {"data", "validate", "mask"};
        // The parts lie one behind the other, each wLen bytes long: with wLen 6, data starts at 0,
        // validate at 6 and mask at 12. The same index picks the label, so the number of parts
        // must not exceed the three names.
        for (EC_T_DWORD k = 0; k < EcInitCmdNumDataParts(p); k++) {
            d.Hex(aszPart[k], EcInitCmdData(p) + k * wLen, wLen);
        }
        d.Line("comment=\"%s\"", EcInitCmdComment(p));
        d.Line("blockSize=%u", EcInitCmdBlockSize(p));
        d.Out();
    }
}

// Follows the outline of DumpInitCmds, but a mailbox command has a single payload, whose printed
// dataLen is also the number of bytes dumped.
void DumpMbxCmds(CDump& d, const char* szName, EcMailboxCmdDesc* const* ap, EC_T_WORD wCount)
{
    d.Line("%s count=%u", szName, wCount);
    for (EC_T_WORD i = 0; i < wCount; i++) {
        const EcMailboxCmdDesc* p = ap[i];
        d.Line("[%u]", i);
        d.In();
        d.Line("transition=0x%04x protocol=%u dataLen=%u cmtLen=%u timeout=%u fixed=%u", EcMbxCmdGetTransition(p), EcMbxCmdGetProtocol(p),
               EcMbxCmdGetDataLen(p), EcMbxCmdGetCmtLen(p), EcMbxCmdGetTimeout(p), EcMbxCmdGetFixed(p));
        d.Hex("hdr", p->aby, EC_MBXINITCMD_HDR_LEN);
        d.Hex("payload", EcMbxCmdPayload(p), EcMbxCmdGetDataLen(p));
        d.Line("comment=\"%s\"", EcMbxCmdComment(p));
        d.Out();
    }
}

void DumpMaster(CDump& d, const CEcConfigData& oCfg)
{
    const EC_T_ENI_MASTER& m = oCfg.m_oEniMaster;
    d.Line("Master");
    d.In();
    d.Line("mboxStates addr=0x%08x size=%u", m.dwLogAddressMBoxStates, m.wSizeAddressMBoxStates);
    d.Line("eoe=%u maxPorts=%u maxFrames=%u maxMACs=%u", m.bEoE, m.dwMaxPorts, m.dwMaxFrames, m.dwMaxMACs);
    d.Hex("macDest", m.oMacDest.b, 6);
    d.Hex("macSrc", m.oMacSrc.b, 6);
    d.Line("etherType=0x%04x redFixedAddr=%u redPort=%u", m.wEtherType, m.wRedFixedAddr, m.wRedPort);
    DumpInitCmds(d, "initCmds", m.apPkdEcatInitCmdDesc, m.wNumEcatInitCmds);
    d.Line("properties count=%u", m.wNumMasterPropEntries);
    for (EC_T_WORD i = 0; i < m.wNumMasterPropEntries; i++) {
        const EC_T_MASTER_PROP_DESC& p = m.aMasterPropEntries[i];
        // Records that fit on one line get their extra indent from the two spaces in the format,
        // which looks the same as a deeper level without In and Out.
        d.Line("  [%u] name=\"%s\" value=\"%s\" res=%u,%u", i, p.szNameString, p.szValueString, p.dwRes1, p.dwRes2);
    }
    d.Line("syncUnits count=%u", m.wNumMasterSyncUnitInfos);
    for (EC_T_WORD i = 0; i < m.wNumMasterSyncUnitInfos; i++) {
        const EC_T_MSU_INFO* p = m.apMasterSyncUnitInfos[i];
        // Ranges are written as offset+size, so in=16+16 covers bits 16 to 31.
        d.Line("  [%u] id=%u in=%u+%u out=%u+%u wkcDiagIn=%u wkcDiagOut=%u", i, p->wMsuId, p->dwBitOffsIn, p->dwBitSizeIn, p->dwBitOffsOut, p->dwBitSizeOut,
               p->wWkcStateDiagOffsIn, p->wWkcStateDiagOffsOut);
    }
    d.Out();
}

// Joins the numbers with commas and puts none before the first, as in 0,16,32,48. A count of 0
// gives an empty string.
std::string List(const EC_T_DWORD* adw, EC_T_DWORD dwCount)
{
    std::string o;
    for (EC_T_DWORD i = 0; i < dwCount; i++) {
        o += (i == 0 ? "" : ",") + std::to_string(adw[i]);
    }
    return o;
}

// The 16-bit twin; the element type of the array picks the overload, so DumpSlave calls both by
// one name.
std::string List(const EC_T_WORD* aw, EC_T_DWORD dwCount)
{
    std::string o;
    for (EC_T_DWORD i = 0; i < dwCount; i++) {
        o += (i == 0 ? "" : ",") + std::to_string(aw[i]);
    }
    return o;
}

// Compares addresses, since a slave holds just a pointer to its group. The result for no match,
// 0xFFFFFFFF, cannot be an index because g stays below m_dwNumHCGroups.
EC_T_DWORD GroupIndex(const CEcConfigData& oCfg, const EC_T_VOID* pvGroup)
{
    for (EC_T_DWORD g = 0; g < oCfg.m_dwNumHCGroups; g++) {
        if (oCfg.m_apoHotConnectGroup[g] == pvGroup) {
            return g;
        }
    }
    return 0xFFFFFFFF;
}

// Compares the pEniSlave pointer inside each table entry, not the entry itself, because group
// members point to the EC_T_ENI_SLAVE. The index found is the one in the Slave[...] heading, so a
// member can be followed to its slave.
EC_T_DWORD SlaveIndex(const CEcConfigData& oCfg, const EC_T_ENI_SLAVE* pSlave)
{
    for (EC_T_DWORD s = 0; s < oCfg.m_dwNumCfgDataSlaves; s++) {
        if (oCfg.m_apoCfgDataSlave[s]->pEniSlave == pSlave) {
            return s;
        }
    }
    return 0xFFFFFFFF;
}

// Takes the exclusion and the group link from the table entry and the rest from the record behind
// pEniSlave, which must not be null.
void DumpSlave(CDump& d, const CEcConfigData& oCfg, EC_T_DWORD dwIdx)
{
    const EC_T_CONFIG_DATA_SLAVE* pCfg = oCfg.m_apoCfgDataSlave[dwIdx];
    const EC_T_ENI_SLAVE& s = *pCfg->pEniSlave;
    const EC_T_ENI_SLAVE_PARM& p = s.sParm;
    // A slave without a group prints hcGroup=-1. The no-match result of GroupIndex turns into the
    // same -1 through the cast to int.
    d.Line("Slave[%u] excluded=%u hcGroup=%d", dwIdx, pCfg->bExcluded,
           pCfg->pHotConnectGroupLink == EC_NULL ? -1 : (int)GroupIndex(oCfg, pCfg->pHotConnectGroupLink));
    d.In();
    d.Line("name=\"%s\" physics=\"%s\"", s.szName, s.szPhysics);
    d.Line("vendor=0x%08x product=0x%08x revision=0x%08x serial=%u", s.dwVendorId, s.dwProductCode, s.dwRevisionNumber, s.dwSerialNumber);
    d.Line("autoInc=0x%04x phys=%u identValue=0x%04x identAdo=0x%04x", s.wAutoIncAddr, s.wPhysAddr, s.wIdentificationValue, s.wIdentificationAdo);
    d.Line("parm mbx=%u shortSend=%u cycPoll=%u logPoll=%u eoe=%u coe=%u foe=%u soe=%u bootCycPoll=%u bootLogPoll=%u boot=%u voe=%u aoe=%u dc=%u",
           p.bMailbox, p.bMbxOutShortSend, p.bCyclicPhysicalMBoxPolling, p.bLogicalStateMBoxPolling, p.bEoeSupport, p.bCoeSupport, p.bFoeSupport,
           p.bSoeSupport, p.bCyclicPhysicalMBoxBootPolling, p.bLogicalStateMBoxBootPolling, p.bBootStrapSupport, p.bVoeSupport, p.bAoeSupport, p.bDc);
    d.Line("mbxOut=0x%04x+%u mbxIn=0x%04x+%u stateAddr=0x%04x pollTime=%u", s.wMboxOutStart, s.wMboxOutLen, s.wMboxInStart, s.wMboxInLen,
           s.wSlaveLogicalAddressMBoxState, s.wCyclePhysicalMBoxPollingTime);
    d.Line("bootOut=0x%04x+%u bootIn=0x%04x+%u bootStateAddr=0x%04x bootPollTime=%u", s.wMbxBootOutStart, s.wMbxBootOutLen, s.wMbxBootInStart,
           s.wMbxBootInLen, s.wSlaveLogicalAddressMBoxBootState, s.wCyclePhysicalMBoxBootPollingTime);
    // All EC_CFG_MAX_PD_AREAS slots are printed whatever the entry count says, so a value in an
    // unused slot shows up too. The strings from List are temporaries that live until the end of
    // the statement, long enough for Line to copy their text.
    d.Line("pdIn entries=%u offs=%s size=%s", s.wPDInEntries, List(s.adwPDInOffset, EC_CFG_MAX_PD_AREAS).c_str(), List(s.adwPDInSize, EC_CFG_MAX_PD_AREAS).c_str());
    d.Line("pdOut entries=%u offs=%s size=%s", s.wPDOutEntries, List(s.adwPDOutOffset, EC_CFG_MAX_PD_AREAS).c_str(), List(s.adwPDOutSize, EC_CFG_MAX_PD_AREAS).c_str());
    d.Line("txPdos=%u rxPdos=%u msuIn=%s msuOut=%s", s.wTxPdoEntries, s.wRxPdoEntries, List(s.awMasterSyncUnitIn, EC_CFG_MAX_PD_AREAS).c_str(),
           List(s.awMasterSyncUnitOut, EC_CFG_MAX_PD_AREAS).c_str());
    d.Line("dc refClock=%u potentialRefClock=%u cycleTime0=%u cycleTime1=%u", s.bDcReferenceClock, s.bDcPotentialRefClock, s.dwDcRegisterCycleTime0,
           s.dwDcRegisterCycleTime1);
    d.Line("previousPorts count=%u", s.wNumPreviousPorts);
    // Runs over every slot, not just the first wNumPreviousPorts, so each slave gives the same
    // number of port lines.
    for (EC_T_WORD i = 0; i < EC_CFG_MAX_PREV_PORTS; i++) {
        d.Line("  [%u] addr=%u port=%u", i, s.aoPreviousPort[i].wSlaveAddress, s.aoPreviousPort[i].wPortNumber);
    }
    d.Line("vars out=%u in=%u inIdx=%u..%u outIdx=%u..%u", s.wNumProcessVarsOutp, s.wNumProcessVarsInp, s.wProcessVarsInpIndexFirst,
           s.wProcessVarsInpIndexLast, s.wProcessVarsOutIndexFirst, s.wProcessVarsOutIndexLast);
    d.Hex("aoeNetId", s.abyAoeNetId, 6);
    d.Line("checkEeprom=%d,%d,%d,%d,%d", (int)s.aeCheckEEPROMEntry[0], (int)s.aeCheckEEPROMEntry[1], (int)s.aeCheckEEPROMEntry[2],
           (int)s.aeCheckEEPROMEntry[3], (int)s.aeCheckEEPROMEntry[4]);
    d.Line("hcIdentifyAddrPrev=%u junctionRedSlave=%u junctionRedPort=%u", s.wHCIdentifyAddrPrev, s.wJunctionRedSlave, s.wJunctionRedPort);
    DumpInitCmds(d, "initCmds", s.apPkdEcatInitCmdDesc, s.wNumEcatInitCmds);
    DumpMbxCmds(d, "coeInitCmds", s.apPkdCoeInitCmdDesc, s.wNumCoeInitCmds);
    DumpMbxCmds(d, "eoeInitCmds", s.apPkdEoeInitCmdDesc, s.wNumEoeInitCmds);
    DumpMbxCmds(d, "soeInitCmds", s.apPkdSoeInitCmdDesc, s.wNumSoeInitCmds);
    DumpMbxCmds(d, "aoeInitCmds", s.apPkdAoeInitCmdDesc, s.wNumAoeInitCmds);
    d.Out();
}

// Relies on the caller for the Cmd heading and the depth; it only adds the lines below them.
void DumpCyclicCmd(CDump& d, const EcCycCmdConfigDesc* p)
{
    DumpCmdHeader(d, &p->EcCmdHeader);
    d.Line("active=%u checkWkc=%u configuredWkc=%u expectedWkc=%u wkcDiagOffs=%u msuIdx=%u msuWkcDiagIn=%u msuWkcDiagOut=%u cmdSize=%u", p->bActive,
           p->bCheckWkc, p->wConfiguredWkc, p->wExpectedWkc, p->wWkcStateDiagOffs, p->wMsuIdx, p->wMsuWkcStateDiagOffsIn, p->wMsuWkcStateDiagOffsOut,
           p->cmdSize);
    d.Line("copyIn=%u copyOut=%u mbxStateCmd=%u states=0x%04x wkcOffset=%u typeOffset=%u dataLen=%u", p->bCopyInputs, p->bCopyOutputs,
           p->bIsLogicalMBoxStateCmd, p->wConfOpStatesMask, p->wEcCmdWkcOffset, p->wCmdTypeOffset, p->wDataLen);
    d.Line("readAlStatus=%u dcDistribute=%u dcReadDiff=%u dcShift=%u dcLatch=%u", p->bReadAlStatus, p->bDcDistributeSystemTime, p->bDcReadSystemTimeDiff,
           p->bDcShiftSystemTime, p->bDcLatchReceiveTimes);
    d.Line("out=%u+%u in=%u+%u timeStamp=%u,%u stamped=%u hcInfluence=%u lastWkc=%u alStatusAging=%u", p->dwOutOffset, p->dwOutImageSize, p->dwInOffset,
           p->dwInImageSize, p->dwTimeStampLo, p->dwTimeStampPostLo, p->bThisTimeStamped, p->bIsHcSlaveInfluence, p->wLastWkc, p->wALStatusAging);
}

// Entries, frames and commands each add a level. Called at depth 0, it puts Cyclic at column 0,
// Frame behind two spaces, the frame header and Cmd behind four, and the fields of a command
// behind six.
void DumpCyclic(CDump& d, const CEcConfigData& oCfg)
{
    d.Line("cyclicEntries count=%u", oCfg.m_dwNumCyclicEntries);
    for (EC_T_DWORD e = 0; e < oCfg.m_dwNumCyclicEntries; e++) {
        const EC_T_CYCLIC_ENTRY_CFG_DESC* p = oCfg.m_apoCfgCyclic[e];
        d.Line("Cyclic[%u] taskId=%u priority=%u cycleTime=%u frames=%u", e, p->dwTaskId, p->dwPriority, p->dwCycleTime, p->dwNumCyclicFrames);
        d.In();
        for (EC_T_DWORD f = 0; f < p->dwNumCyclicFrames; f++) {
            const EcCycFrameDesc* pFrame = p->apCyclicFrameDesc[f];
            // Context and frame are reduced to set or not set, because their addresses differ from
            // run to run.
            d.Line("Frame[%u] cmdHdrIdx=%u res=%u cmds=%u pending=%u context=%u frame=%u size=%u", f, pFrame->byCmdHdrIdx, pFrame->byRes, pFrame->wCmdCnt,
                   pFrame->bIsPending, pFrame->pvContext != EC_NULL, pFrame->pbyFrame != EC_NULL, pFrame->wSize);
            d.In();
            // sizeof counts the header bytes only as long as byFrameHdr is an array; for a pointer
            // it would give the pointer's size.
            d.Hex("frameHdr", pFrame->byFrameHdr, sizeof(pFrame->byFrameHdr));
            for (EC_T_WORD c = 0; c < pFrame->wCmdCnt; c++) {
                d.Line("Cmd[%u]", c);
                d.In();
                DumpCyclicCmd(d, pFrame->apCycCmd[c]);
                d.Out();
            }
            d.Out();
        }
        d.Out();
    }
}

// Serves inputs and outputs in turn, so the index in brackets counts within its own list.
void DumpVars(CDump& d, const char* szName, EC_T_PD_VAR_INFO_INTERN* const* ap, EC_T_DWORD dwCount)
{
    d.Line("%s count=%u", szName, dwCount);
    for (EC_T_DWORD i = 0; i < dwCount; i++) {
        const EC_T_PD_VAR_INFO_INTERN* p = ap[i];
        // A missing specific type is printed as an empty string, since a null pointer for %s is
        // undefined.
        d.Line("  [%u] name=\"%s\" type=0x%04x specificType=\"%s\" fixedAddr=%u bits=%d+%d input=%u index=0x%04x:%u pdo=0x%04x msu=%u", i, p->szName,
               p->wDataType, p->szSpecificDataType == EC_NULL ? "" : p->szSpecificDataType, p->wFixedAddr, p->nBitOffs, p->nBitSize, p->bIsInputData,
               p->wIndex, p->wSubIndex, p->wPdoIndex, p->wMasterSyncUnit);
    }
}

} // namespace

// The sequence of sections is fixed here and the depth is back at 0 between them. A new field, a
// renamed label or a moved call changes the text for every configuration, so stored dumps have to
// be renewed along with it.
std::string DumpConfigData(const CEcConfigData& oCfg)
{
    CDump d;
    d.Line("instance=%u checksum=0x%08x", oCfg.m_dwMasterInstanceID, oCfg.m_dwConfigCheckSum);
    DumpMaster(d, oCfg);
    d.Line("slaves count=%u", oCfg.m_dwNumCfgDataSlaves);
    for (EC_T_DWORD s = 0; s < oCfg.m_dwNumCfgDataSlaves; s++) {
        DumpSlave(d, oCfg, s);
    }
    d.Line("hcGroups count=%u", oCfg.m_dwNumHCGroups);
    for (EC_T_DWORD g = 0; g < oCfg.m_dwNumHCGroups; g++) {
        const EC_T_HC_GROUP_CFG_DESC* p = oCfg.m_apoHotConnectGroup[g];
        d.Line("HcGroup[%u] members=%u listed=%u complete=%u", g, p->dwNumGroupMembers, p->dwNumGroupMembersListed, p->bIsGroupComplete);
        d.In();
        // The loop is bound by dwNumGroupMembers; the listed count is printed for comparison only.
        // A member that is not in the slave table would appear as 4294967295.
        for (EC_T_DWORD m = 0; m < p->dwNumGroupMembers; m++) {
            d.Line("member slave=%u", SlaveIndex(oCfg, p->apGroupMember[m]));
        }
        DumpInitCmds(d, "identifyCmds", p->apPkdEcatIdentifyCmdDesc, p->wNumEcatIdentifyCmds);
        d.Out();
    }
    DumpCyclic(d, oCfg);
    DumpVars(d, "inputVars", oCfg.m_apoProcessInputVarInfo, oCfg.m_dwNumProcessInputVarInfoEntries);
    DumpVars(d, "outputVars", oCfg.m_apoProcessOutputVarInfo, oCfg.m_dwNumProcessOutputVarInfoEntries);
    d.Line("swapInfos count=%u", oCfg.m_wNumSwapInfos);
    for (EC_T_WORD i = 0; i < oCfg.m_wNumSwapInfos; i++) {
        d.Line("  [%u] input=%u bits=%u+%u", i, oCfg.m_pSwapInfo[i].bIsInputData, oCfg.m_pSwapInfo[i].wBitOffs, oCfg.m_pSwapInfo[i].wBitSize);
    }
    d.Line("copyInfos count=%u", oCfg.m_wNumCopyInfos);
    for (EC_T_WORD i = 0; i < oCfg.m_wNumCopyInfos; i++) {
        const EC_T_CYC_COPY_INFO& c = oCfg.m_pCopyInfo[i];
        d.Line("  [%u] src=%u dst=%u bits=%u task=%u flags=0x%04x", i, c.wSrcBitOffs, c.wDstBitOffs, c.wBitSize, c.wTaskId, c.wFlags);
    }
    d.Line("addressRanges");
    // The number of ranges is a constant, so the heading above carries no count.
    for (EC_T_DWORD i = 0; i < EC_CFG_NUM_ADDR_RANGES; i++) {
        d.Line("  [%u] %u..%u", i, oCfg.m_abHugeRanges[i].wBegin, oCfg.m_abHugeRanges[i].wEnd);
    }
    d.Line("image inBytes=%u outBytes=%u", oCfg.m_dwInputByteSize, oCfg.m_dwOutputByteSize);
    d.Line("slaveSend=%u..%u slaveRecv=%u..%u", oCfg.m_dwLowestSlaveSend, oCfg.m_dwHighestSlaveSend, oCfg.m_dwLowestSlaveRecv, oCfg.m_dwHighestSlaveRecv);
    d.Line("outOffset=%u highestOutByte=%u inOffset=%u highestInByte=%u", oCfg.m_dwLowestOutOffset, oCfg.m_dwHighestOutByte, oCfg.m_dwLowestInOffset,
           oCfg.m_dwHighestInByte);
    d.Line("dcEnabled=%u logicalOutWkc=%u logicalInWkc=%u", oCfg.m_bDcEnabled, oCfg.m_wLogicalOutpWkc, oCfg.m_wLogicalInpWkc);
    // Text returns a copy, so the result outlives d.
    return d.Text();
}
