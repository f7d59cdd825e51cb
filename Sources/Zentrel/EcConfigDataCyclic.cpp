/* CEcConfigData: cyclic commands as the ENI reader hands them over */
#include "EcConfigData.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"

namespace {

// Only a NOP with ADP 0 and this ADO counts as a write in CmdDirection; a NOP with another address
// copies no process data.
const EC_T_WORD  C_wTraceDataAdo  = 0x564C;

// eDirNone and eDirUnknown differ for the caller: the first is a valid command that needs no image
// offset, the second makes CreateCyclicFrameCmd() return EC_FALSE.
enum ECmdDirection { eDirNone, eDirRead, eDirWrite, eDirReadWrite, eDirUnknown };

// The direction is seen from the master: a read brings datagram data into the input image, a write
// takes it from the output image. It decides which offsets a command must have, so LRW needs both
// and LRD only the input offset.
ECmdDirection CmdDirection(const ETYPE_EC_CMD_HEADER* pHdr)
{
    switch (EcCmdHdrGetCmd(pHdr)) {
    case EC_CMD_TYPE_APRD: case EC_CMD_TYPE_FPRD: case EC_CMD_TYPE_BRD:
    // ARMW and FRMW also write to slaves on the bus, but the master supplies no output data for
    // them, so they need only an input offset.
    case EC_CMD_TYPE_LRD:  case EC_CMD_TYPE_ARMW: case EC_CMD_TYPE_FRMW:
        return eDirRead;
    case EC_CMD_TYPE_APWR: case EC_CMD_TYPE_FPWR: case EC_CMD_TYPE_BWR: case EC_CMD_TYPE_LWR:
        return eDirWrite;
    case EC_CMD_TYPE_APRW: case EC_CMD_TYPE_FPRW: case EC_CMD_TYPE_BRW:
    case EC_CMD_TYPE_LRW:  case EC_CMD_TYPE_EXT:
        return eDirReadWrite;
    case EC_CMD_TYPE_NOP:
        /* the trace-data NOP carries output data */
        return ((EcCmdHdrGetAdp(pHdr) == 0) && (EcCmdHdrGetAdo(pHdr) == C_wTraceDataAdo)) ? eDirWrite : eDirNone;
    default:
        return eDirUnknown;
    }
}

EC_T_BOOL IsLogicalCmd(EC_T_BYTE byCmd)
{
    return (byCmd == EC_CMD_TYPE_LRD) || (byCmd == EC_CMD_TYPE_LWR) || (byCmd == EC_CMD_TYPE_LRW);
}

} // namespace

// Turns a descriptor into a heap copy and appends it to pFrame. With a null pFrame the command is
// handed over through ppCmd alone. The descriptor is copied, so the caller may keep it on the
// stack.
EC_T_BOOL CEcConfigData::CreateCyclicFrameCmd(EcCycFrameDesc* pFrame, const EC_T_CYCLIC_CMD_CFG_DESC* pDesc, EcCycCmdConfigDesc** ppCmd)
{
    EC_T_WORD wLen = EcCmdHdrGetLen(&pDesc->oEcCycCmdDesc.EcCmdHeader);
    // An empty command counts as success, yet nothing is allocated and *ppCmd stays unwritten, so
    // a caller that uses the pointer has to initialise it first.
    if (wLen == 0) {
        return EC_TRUE;
    }
    EcCycCmdConfigDesc* pCmd = (EcCycCmdConfigDesc*)EcCfgAlloc(m_pMLog, sizeof(EcCycCmdConfigDesc));
    if (pCmd == EC_NULL) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcConfigData::CreateCyclicFrameCmd(): EC_E_NOMEMORY\n");
        return EC_FALSE;
    }
    *pCmd = pDesc->oEcCycCmdDesc;
    EC_T_BYTE byCmd = EcCmdHdrGetCmd(&pCmd->EcCmdHeader);
    if (IsLogicalCmd(byCmd)) {
        // A missing address is only logged, here and in the branch below; the command is still
        // built with whatever its header holds. Missing image offsets, in contrast, discard it.
        if (!pDesc->bAddrValid) {
            EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO, "CEcConfigData::CreateCyclicFrameCmd(): no logic address for LRD/LRW/LWR cyclic command\n");
        }
    } else {
        if (!pDesc->bAdpValid) {
            EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO, "CEcConfigData::CreateCyclicFrameCmd(): no ADP address for non-LRD/LRW/LWR cyclic command\n");
        }
        if (!pDesc->bAdoValid) {
            EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO, "CEcConfigData::CreateCyclicFrameCmd(): no ADO address for non-LRD/LRW/LWR cyclic command\n");
        }
    }
    // The structure copy brought along the descriptor's own flags; clearing them leaves the
    // direction checks below as the only place that enables copying.
    pCmd->bCopyInputs = EC_FALSE;
    pCmd->bCopyOutputs = EC_FALSE;
    pCmd->cmdSize = (EC_T_WORD)(wLen + 12);

    EC_T_BOOL bResult = EC_TRUE;
    EC_T_BOOL bDiscard = EC_FALSE;
    ECmdDirection eDir = CmdDirection(&pCmd->EcCmdHeader);
    if (eDir == eDirUnknown) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcConfigData::CreateCyclicFrameCmd(): Unknown cyclic cmd in Configuration: 0x%x\n", (unsigned)byCmd);
        bResult = EC_FALSE;
    }
    if ((eDir == eDirRead) || (eDir == eDirReadWrite)) {
        if (!pDesc->bInputOffsValid) {
            EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcConfigData::CreateCyclicFrameCmd(): missing input offset in cyclic cmd in Configuration\n");
            bDiscard = EC_TRUE;
        } else {
            pCmd->bCopyInputs = EC_TRUE;
            pCmd->dwInImageSize = wLen;
            pCmd->dwInOffset = pDesc->dwInputOffs;
        }
    }
    // Skipped once the input side has failed, so a read-write command lacking both offsets logs
    // just the first error.
    if (!bDiscard && ((eDir == eDirWrite) || (eDir == eDirReadWrite))) {
        if (!pDesc->bOutputOffsValid) {
            EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcConfigData::CreateCyclicFrameCmd(): missing output offset in cyclic cmd in Configuration\n");
            bDiscard = EC_TRUE;
        } else if (pDesc->dwOutputOffs > EC_CFG_MAX_IMAGE_OFFSET) {
            /* the output offset is kept in 16 bits downstream: refuse rather than wrap */
            EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcConfigData::CreateCyclicFrameCmd(): output offset 0x%lx of cyclic cmd beyond 64 KiB\n", (unsigned long)pDesc->dwOutputOffs);
            bDiscard = EC_TRUE;
        } else {
            pCmd->bCopyOutputs = EC_TRUE;
            pCmd->dwOutImageSize = wLen;
            pCmd->dwOutOffset = pDesc->dwOutputOffs;
        }
    }
    // Appending comes after the offset checks and is the last step that can discard, so the frame
    // never keeps a pointer to a command freed below.
    if (!bDiscard && (pFrame != EC_NULL)) {
        if (pFrame->wCmdCnt >= EC_CFG_MAX_CYC_CMDS) {
            EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcConfigData::CreateCyclicFrameCmd() - Too many cyclic commands in frame\n");
            bDiscard = EC_TRUE;
        } else {
            pFrame->apCycCmd[pFrame->wCmdCnt++] = pCmd;
        }
    }
    if (bDiscard) {
        EcCfgFree(m_pMLog, pCmd, sizeof(EcCycCmdConfigDesc));
        return EC_FALSE;
    }
    if (ppCmd != EC_NULL) {
        *ppCmd = pCmd;
    }
    return bResult;
}

// Widens the range of image bytes used by logical commands. The highest value is the first byte
// behind the data: inputs at offset 100 with length 8, then at 40 with length 4, give lowest 40
// and highest 108. Commands at the mailbox-state address are left out.
EC_T_VOID CEcConfigData::SetInOutputOffset(const EcCycCmdConfigDesc* pCmd, EC_T_DWORD dwOffset, EC_T_BOOL bInput)
{
    EC_T_WORD wLen = EcCmdHdrGetLen(&pCmd->EcCmdHeader);
    if ((wLen == 0) || (EcCmdHdrGetAddr(&pCmd->EcCmdHeader) == m_oEniMaster.dwLogAddressMBoxStates)) {
        return;
    }
    EC_T_BYTE byCmd = EcCmdHdrGetCmd(&pCmd->EcCmdHeader);
    if (bInput) {
        if ((byCmd == EC_CMD_TYPE_LRD) || (byCmd == EC_CMD_TYPE_LRW)) {
            m_dwLowestInOffset = EC_MIN(m_dwLowestInOffset, dwOffset);
            m_dwHighestInByte = EC_MAX(m_dwHighestInByte, dwOffset + wLen);
        }
    } else if ((byCmd == EC_CMD_TYPE_LWR) || (byCmd == EC_CMD_TYPE_LRW)) {
        m_dwLowestOutOffset = EC_MIN(m_dwLowestOutOffset, dwOffset);
        m_dwHighestOutByte = EC_MAX(m_dwHighestOutByte, dwOffset + wLen);
    }
}

// Builds a command from plain values instead of ENI data and passes it through the same checks.
// Zero means "not given" for dwLogAddr and both offsets, so a read command called with input
// offset 0 ends in EC_E_ERROR.
EC_T_DWORD CEcConfigData::GenerateCyclicFrameCmd(EcCycFrameDesc* pFrame, EC_T_WORD wStateMask, EC_T_BYTE byCmd, EC_T_WORD wAdp,
                                             EC_T_WORD wAdo, EC_T_DWORD dwLogAddr, EC_T_WORD wLen, EC_T_WORD wExpectedWkc,
                                             EC_T_DWORD dwInputOffs, EC_T_DWORD dwOutputOffs)
{
    EC_T_CYCLIC_CMD_CFG_DESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    EcCycCmdConfigDesc* pCmd = &oDesc.oEcCycCmdDesc;
    EcCmdHdrSetCmd(&pCmd->EcCmdHeader, byCmd);
    pCmd->wConfOpStatesMask = wStateMask;
    // The logical address occupies the same header bytes as ADP and ADO, so only one form can be
    // set; a nonzero dwLogAddr wins and wAdp and wAdo are ignored.
    if (dwLogAddr != 0) {
        EcCmdHdrSetAddr(&pCmd->EcCmdHeader, dwLogAddr);
        oDesc.bAddrValid = EC_TRUE;
    } else {
        EcCmdHdrSetAdp(&pCmd->EcCmdHeader, wAdp);
        EcCmdHdrSetAdo(&pCmd->EcCmdHeader, wAdo);
        oDesc.bAdpValid = EC_TRUE;
        oDesc.bAdoValid = EC_TRUE;
    }
    pCmd->wConfiguredWkc = wExpectedWkc;
    pCmd->wExpectedWkc   = wExpectedWkc;
    // An expected working counter of 0 switches the check off for this command.
    pCmd->bCheckWkc      = (wExpectedWkc != 0) ? EC_TRUE : EC_FALSE;
    EcCmdHdrSetLen(&pCmd->EcCmdHeader, wLen);
    if (dwInputOffs != 0) {
        oDesc.bInputOffsValid = EC_TRUE;
        oDesc.dwInputOffs     = dwInputOffs;
        SetInOutputOffset(pCmd, dwInputOffs, EC_TRUE);
    }
    if (dwOutputOffs != 0) {
        oDesc.bOutputOffsValid = EC_TRUE;
        oDesc.dwOutputOffs     = dwOutputOffs;
        SetInOutputOffset(pCmd, dwOutputOffs, EC_FALSE);
    }
    if ((EcCmdHdrGetLen(&pCmd->EcCmdHeader) != 0) && !CreateCyclicFrameCmd(pFrame, &oDesc, EC_NULL)) {
        return EC_E_ERROR;
    }
    return EC_E_NOERROR;
}

// Inserts before dwPos; a position equal to wCmdCnt appends. With 3 commands and position 1, two
// pointers move up to slots 2 and 3. On EC_FALSE the frame is unchanged and pCmd still belongs to
// the caller.
EC_T_BOOL CEcConfigData::InsertCycCmdEntry(EcCycFrameDesc* pFrame, EcCycCmdConfigDesc* pCmd, EC_T_DWORD dwPos)
{
    /* a position past the last command would leave an empty slot in the frame */
    if ((dwPos > pFrame->wCmdCnt) || (pFrame->wCmdCnt >= EC_CFG_MAX_CYC_CMDS)) {
        return EC_FALSE;
    }
    memmove(&pFrame->apCycCmd[dwPos + 1], &pFrame->apCycCmd[dwPos],
            (pFrame->wCmdCnt - dwPos) * sizeof(pFrame->apCycCmd[0]));
    pFrame->apCycCmd[dwPos] = pCmd;
    pFrame->wCmdCnt++;
    return EC_TRUE;
}

// Takes the command out without freeing it, so the caller becomes responsible for the returned
// pointer. An index outside the list gives EC_NULL.
EcCycCmdConfigDesc* CEcConfigData::RemoveCycCmdEntry(EcCycFrameDesc* pFrame, EC_T_DWORD dwIdx)
{
    if (dwIdx >= pFrame->wCmdCnt) {
        return EC_NULL;
    }
    EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[dwIdx];
    // Lowered before the move so that wCmdCnt - dwIdx is the number of commands behind the removed
    // one: with 4 commands and index 1, two pointers move down and slot 3 is cleared.
    pFrame->wCmdCnt--;
    memmove(&pFrame->apCycCmd[dwIdx], &pFrame->apCycCmd[dwIdx + 1],
            (pFrame->wCmdCnt - dwIdx) * sizeof(pFrame->apCycCmd[0]));
    pFrame->apCycCmd[pFrame->wCmdCnt] = EC_NULL;
    return pCmd;
}
