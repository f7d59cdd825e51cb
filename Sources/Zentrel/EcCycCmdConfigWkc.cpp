/* Working-counter increments of a configured slave for the cyclic commands, and its list of them */
#include "EcCycCmdConfig.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcSlave.h"

namespace {

// Works out how much one slave adds to the working counter of a cyclic command and keeps the
// result as a list on the slave. The command type decides the way: an address comparison, a fixed
// value for broadcasts, or for logical commands a search through the FMMU settings in the slave's
// init commands. The list builder walks the master's entries, gathers the non-zero increments in a
// scratch array and copies them into an array of exact size. A slave that joins later uses the
// same builder with different counting rules.
const EC_T_WORD C_wFmmuAdoMask   = 0x060F;
// The mask drops the bits that number the entry and keeps the offset within its 16 bytes: 0x0610
// gives 0x0600 and matches, 0x0618 gives 0x0608 and does not.
const EC_T_WORD C_wFmmuAdoStart  = 0x0600;
// Twelve bytes are needed to reach the direction byte at index 11.
const EC_T_WORD C_wFmmuDataBytes = 12;
const EC_T_BYTE C_byFmmuTypeRead  = 0x01;
const EC_T_BYTE C_byFmmuTypeWrite = 0x02;

const EC_T_WORD C_wClockRegsStart = 0x0900;
// First address past the range: 0x09FF still counts as a clock register, 0x0A00 does not.
const EC_T_WORD C_wClockRegsEnd   = 0x0A00;

EC_T_WORD IncIfAddressed(EC_T_WORD wOwnAddr, const EcCycCmdConfigDesc* pCmd, EC_T_WORD wInc)
{
    return (wOwnAddr == EcCmdHdrGetAdp(&pCmd->EcCmdHeader)) ? wInc : (EC_T_WORD)0;
}

} // namespace

EC_T_WORD GetCycCmdWkcIncrement(const CEcSlave* pSlave, const EcCycCmdConfigDesc* pCmd)
{
    // A plain read or write counts 1. A combined read and write counts 3, which is 1 for the read
    // and 2 for the write.
    switch (EcCmdHdrGetCmd(&pCmd->EcCmdHeader)) {
    case EC_CMD_TYPE_APRD: case EC_CMD_TYPE_APWR: return IncIfAddressed(pSlave->m_wAutoIncAddr, pCmd, 1);
    case EC_CMD_TYPE_APRW:                        return IncIfAddressed(pSlave->m_wAutoIncAddr, pCmd, 3);
    case EC_CMD_TYPE_FPRD: case EC_CMD_TYPE_FPWR: return IncIfAddressed(pSlave->GetCfgFixedAddr(), pCmd, 1);
    case EC_CMD_TYPE_FPRW:                        return IncIfAddressed(pSlave->GetCfgFixedAddr(), pCmd, 3);
    case EC_CMD_TYPE_BRD:  case EC_CMD_TYPE_BWR:  return 1;
    case EC_CMD_TYPE_BRW:                         return 3;
    case EC_CMD_TYPE_LRD:  return GetCycCmdWkcIncrementLAddr(pSlave, pCmd, EC_TRUE, EC_FALSE);
    case EC_CMD_TYPE_LWR:  return GetCycCmdWkcIncrementLAddr(pSlave, pCmd, EC_FALSE, EC_TRUE);
    case EC_CMD_TYPE_LRW:
        // The two directions are looked up separately because different FMMUs may serve them: only
        // read gives 1, only write 2, both 3.
        return (EC_T_WORD)(GetCycCmdWkcIncrementLAddr(pSlave, pCmd, EC_TRUE, EC_FALSE) +
                           2 * GetCycCmdWkcIncrementLAddr(pSlave, pCmd, EC_FALSE, EC_TRUE));
    // Includes NOP and the read-multiple-writes; the latter count only under the joining rules.
    default:               return 0;
    }
}

EC_T_BOOL IsCycCmdWkcCountedPerSlave(const EcCycCmdConfigDesc* pCmd)
{
    const EC_T_BYTE byCmd = EcCmdHdrGetCmd(&pCmd->EcCmdHeader);
    /* the system-time difference is read from one slave, however many the bus holds */
    return ((byCmd != EC_CMD_TYPE_ARMW) && (byCmd != EC_CMD_TYPE_FRMW) && !pCmd->bDcReadSystemTimeDiff)
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_BOOL IsClockRegisterOfSlaveWithoutClock(const CEcSlave* pSlave, EC_T_WORD wAdo)
{
    return (!pSlave->m_bExtendedDcUnit && (wAdo >= C_wClockRegsStart) && (wAdo < C_wClockRegsEnd)) ? EC_TRUE : EC_FALSE;
}

EC_T_WORD GetCycCmdWkcIncrementJoining(const CEcSlave* pSlave, const EcCycCmdConfigDesc* pCmd)
{
    const EC_T_BYTE byCmd = EcCmdHdrGetCmd(&pCmd->EcCmdHeader);
    if (pCmd->bDcReadSystemTimeDiff) {
        return 0;
    }
    // Tested before the register check, since a logical address has no register half: a read at
    // 0x09100000 would otherwise look like one to clock register 0x0910.
    if ((byCmd == EC_CMD_TYPE_LRD) || (byCmd == EC_CMD_TYPE_LWR) || (byCmd == EC_CMD_TYPE_LRW)) {
        return GetCycCmdWkcIncrement(pSlave, pCmd);
    }
    if (IsClockRegisterOfSlaveWithoutClock(pSlave, EcCmdHdrGetAdo(&pCmd->EcCmdHeader))) {
        return 0;
    }
    /* the addressed slave reads, every other one writes: each counts once */
    return ((byCmd == EC_CMD_TYPE_ARMW) || (byCmd == EC_CMD_TYPE_FRMW)) ? (EC_T_WORD)1 : GetCycCmdWkcIncrement(pSlave, pCmd);
}

// Searches in init command order and returns at the first hit, so later FMMUs covering the same
// range are not seen. Without a hit the output values are left untouched.
EC_T_BOOL FindCycCmdFmmu(const CEcSlave* pSlave, EC_T_DWORD dwCmdStart, EC_T_DWORD dwCmdLen, EC_T_BOOL bRead,
                         EC_T_BOOL bWrite, EC_T_DWORD* pdwFmmuStart, EC_T_WORD* pwFmmuLen)
{
    const EC_T_ENI_SLAVE* pEni = pSlave->m_pEniSlave;
    // A slave without configuration data has no FMMU to find and so adds nothing to logical
    // commands.
    if (pEni == EC_NULL) {
        return EC_FALSE;
    }
    EC_T_DWORD dwCmdEnd = dwCmdStart + dwCmdLen;
    for (EC_T_WORD i = 0; i < pEni->wNumEcatInitCmds; i++) {
        const EcInitCmdDesc* pInit = pEni->apPkdEcatInitCmdDesc[i];
        const ETYPE_EC_CMD_HEADER* pHdr = &pInit->EcCmdHeader;
        /* only a full FMMU entry written at its start tells range and direction */
        if ((EcCmdHdrGetCmd(pHdr) != EC_CMD_TYPE_FPWR) || ((EcCmdHdrGetAdo(pHdr) & C_wFmmuAdoMask) != C_wFmmuAdoStart) ||
            (EcInitCmdGetDataLen(pInit) < C_wFmmuDataBytes)) {
            continue;
        }
        const EC_T_BYTE* pbyData = EcInitCmdData(pInit);
        // Layout of the FMMU entry as read here: logical start in bytes 0 to 3, length in bytes 4
        // and 5, direction bits in byte 11.
        EC_T_DWORD dwStart = EcGetDword(&pbyData[0]);
        EC_T_WORD  wLen    = EcGetWord(&pbyData[4]);
        EC_T_BYTE  byType  = pbyData[11];
        // One shared byte is enough. For a command at 0x1000 with 16 bytes the end is 0x1010: an
        // FMMU starting at 0x100F overlaps, one starting at 0x1010 does not.
        if ((wLen == 0) || (dwStart >= dwCmdEnd) || (dwCmdStart >= dwStart + wLen)) {
            continue;
        }
        // An FMMU in range but with the wrong direction does not end the search, as another one
        // may map the same range the other way.
        if ((bRead && (byType & C_byFmmuTypeRead)) || (bWrite && (byType & C_byFmmuTypeWrite))) {
            if (pdwFmmuStart != EC_NULL) {
                *pdwFmmuStart = dwStart;
            }
            if (pwFmmuLen != EC_NULL) {
                *pwFmmuLen = wLen;
            }
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

// Yields at most 1, however many FMMUs match, because the working counter rises once per slave and
// direction.
EC_T_WORD GetCycCmdWkcIncrementLAddr(const CEcSlave* pSlave, const EcCycCmdConfigDesc* pCmd, EC_T_BOOL bRead,
                                     EC_T_BOOL bWrite)
{
    return FindCycCmdFmmu(pSlave, EcCmdHdrGetAddr(&pCmd->EcCmdHeader), EcCmdHdrGetLen(&pCmd->EcCmdHeader), bRead, bWrite,
                          EC_NULL, EC_NULL)
               ? (EC_T_WORD)1
               : (EC_T_WORD)0;
}

namespace {

/* the slave's list of the commands it adds to, with the increments of a configured slave or of one that joins */
EC_T_DWORD CreateCycCmdWkcList(CZentrel* pMaster, CEcSlave* pSlave, EC_T_CYC_CMD_WKC_DESC_ENTRY* aScratch,
                               EC_T_DWORD dwScratchEntries, EC_T_BOOL bJoining)
{
    // The old list goes first, so a failure further down does not leave outdated increments in
    // use.
    pSlave->FreeCycCmdWkcList();
    EC_T_DWORD dwNum = 0;
    for (EC_T_DWORD e = 0; e < pMaster->m_dwNumCycConfigEntries; e++) {
        const CYCLIC_ENTRY_MGMT_DESC* pEntry = &pMaster->m_aCyclicEntryMgmtDesc[e];
        for (EC_T_WORD i = 0; i < pEntry->wTotalNumCmds; i++) {
            EcCycCmdConfigDesc* pCmd = pEntry->apEcAllCycCmdConfigDesc[i];
            EC_T_WORD           wInc = 0;
            // When joining, commands whose configured count stands keep an increment of 0 and
            // therefore never enter the list.
            if (!bJoining) {
                wInc = GetCycCmdWkcIncrement(pSlave, pCmd);
            } else if (IsCycCmdWkcCountedPerSlave(pCmd)) {
                wInc = GetCycCmdWkcIncrementJoining(pSlave, pCmd);
            }
            if (wInc == 0) {
                continue;
            }
            /* the caller sizes the scratch by the configuration's command count: never write past it */
            if (dwNum >= dwScratchEntries) {
                return EC_E_INVALIDSIZE;
            }
            aScratch[dwNum].pCycCmdCfgDesc = pCmd;
            aScratch[dwNum].wWkcIncrement  = wInc;
            aScratch[dwNum].bOptional      = EC_FALSE;
            aScratch[dwNum].bActive        = EC_TRUE;
            dwNum++;
        }
    }
    // A slave that adds to no command is a normal case and gets no array.
    if (dwNum == 0) {
        return EC_E_NOERROR;
    }
    /* copied over whole: not zeroed first */
    pSlave->m_aCycCmdWkcList =
        (EC_T_CYC_CMD_WKC_DESC_ENTRY*)EcCfgAllocUninit(pMaster->GetMemLog(), dwNum * sizeof(EC_T_CYC_CMD_WKC_DESC_ENTRY));
    if (pSlave->m_aCycCmdWkcList == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    memcpy(pSlave->m_aCycCmdWkcList, aScratch, dwNum * sizeof(EC_T_CYC_CMD_WKC_DESC_ENTRY));
    // Set only after the array is allocated and filled, so the count never announces entries that
    // are not there.
    pSlave->m_dwNumCycCmdWkc = dwNum;
    return EC_E_NOERROR;
}

} // namespace

EC_T_DWORD DeviceFactoryCreateCycCmdWkcList(CZentrel* pMaster, CEcSlave* pSlave, EC_T_CYC_CMD_WKC_DESC_ENTRY* aScratch,
                                            EC_T_DWORD dwScratchEntries)
{
    return CreateCycCmdWkcList(pMaster, pSlave, aScratch, dwScratchEntries, EC_FALSE);
}

// Brings its own scratch array with one slot per cyclic command of all entries. As a command
// yields at most one list entry, the size check in the builder cannot fail here.
EC_T_DWORD CreateJoiningCycCmdWkcList(CZentrel* pMaster, CEcSlave* pSlave)
{
    EC_T_DWORD dwCmds = 0;
    for (EC_T_DWORD e = 0; e < pMaster->m_dwNumCycConfigEntries; e++) {
        dwCmds += pMaster->m_aCyclicEntryMgmtDesc[e].wTotalNumCmds;
    }
    const size_t                 nSize    = (size_t)dwCmds * sizeof(EC_T_CYC_CMD_WKC_DESC_ENTRY);
    EC_T_CYC_CMD_WKC_DESC_ENTRY* aScratch = (EC_T_CYC_CMD_WKC_DESC_ENTRY*)EcCfgAlloc(pMaster->GetMemLog(), nSize);
    if (aScratch == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    const EC_T_DWORD dwRes = CreateCycCmdWkcList(pMaster, pSlave, aScratch, dwCmds, EC_TRUE);
    // Released on success and failure alike; the slave's list is a separate copy.
    EcCfgFree(pMaster->GetMemLog(), aScratch, nSize);
    return dwRes;
}

EC_T_BOOL IsCycCmdWkcShareAdded(const CEcSlave* pSlave, const EcCycCmdConfigDesc* pCmd)
{
    for (EC_T_DWORD i = 0; i < pSlave->m_dwNumCycCmdWkc; i++) {
        // Compares the descriptor's address, not its contents, so the answer holds only for the
        // very descriptors the list was built from.
        if (pSlave->m_aCycCmdWkcList[i].pCycCmdCfgDesc == pCmd) {
            return pSlave->m_aCycCmdWkcList[i].bActive;
        }
    }
    return EC_TRUE;
}
