/*
 * Cyclic command configuration: the record one cyclic entry is handed to the
 * master core with, and how much each configured slave adds to the working
 * counter of a cyclic command.
 */
#ifndef EC_CYCCMDCONFIG_H
#define EC_CYCCMDCONFIG_H

#include "EcConfigTypes.h"
#include "EcProcessImage.h"

class CEcConfigData;
class CEcSlave;
class CZentrel;

#define EC_CYC_MAX_FRAMES_PER_ENTRY 64

/* one cyclic entry as handed to CZentrel::CreateCyclicCmds */
typedef struct TEcCycCmdConfig
{
    ETHERNET_ADDRESS    macTarget;
    EC_T_WORD           reserved1;
    EC_T_BYTE           vlanHeader[4];
    EC_T_WORD           wTotalNumCmds;
    EC_T_WORD           wNumFrames;
    EcCycFrameDesc*     apCycFrameDesc[EC_CYC_MAX_FRAMES_PER_ENTRY];
    EC_T_DWORD          dwCycleTime;
    EC_T_DWORD          dwPriority;
    EC_T_DWORD          dwTaskId;
    EC_T_WORD           wNumOfSwapInfosAllocated;
    EC_T_WORD           wNumOfSwapInfos;
    EC_T_CYC_SWAP_INFO* pSwapInfo;
    EC_T_WORD           wNumOfCopyInfosAllocated;
    EC_T_WORD           wNumOfCopyInfos;
    EC_T_CYC_COPY_INFO* pCopyInfo;
} EcCycCmdConfig;

/* a slave's contribution to one cyclic command */
typedef struct _EC_T_CYC_CMD_WKC_DESC_ENTRY
{
    EcCycCmdConfigDesc* pCycCmdCfgDesc;
    EC_T_WORD           wWkcIncrement;
    EC_T_BOOL           bOptional;
    EC_T_BOOL           bActive;
} EC_T_CYC_CMD_WKC_DESC_ENTRY;

/* the master core's run-time view of one cyclic entry */
typedef struct _CYCLIC_ENTRY_MGMT_DESC
{
    EC_T_DWORD           dwTaskId;
    EC_T_DWORD           dwPriority;
    EC_T_DWORD           dwCycleTime;
    EC_T_WORD            wTotalNumCmds;
    EC_T_WORD            wNumFrames;
    EcCycFrameDesc**     apEcCycFrameDesc;
    EcCycCmdConfigDesc** apEcAllCycCmdConfigDesc;
    EC_T_BYTE            byFrameIdxFirst;
    EC_T_BYTE            byFrameIdxLast;
    EC_T_BYTE            byFramesMonitoringCycleIdx;
    EC_T_WORD            wFramesMonitoringSndCnt;
    EC_T_WORD            wFramesMonitoringRcvCnt;
    EC_T_WORD            wFramesMonitoringProcCnt;
    /* the entry's own swap and copy entries (those of its datagrams), not shared with other entries */
    EC_T_WORD            wNumOfSwapInfos;
    EC_T_CYC_SWAP_INFO*  pSwapInfo;
    EC_T_WORD            wNumOfCopyInfos;
    EC_T_CYC_COPY_INFO*  pCopyInfo;
    /* sizes of the pointer and record arrays as allocated */
    EC_T_WORD            wNumFramesAllocated;
    EC_T_WORD            wNumCmdsAllocated;
    EC_T_WORD            wNumSwapInfosAllocated;
    EC_T_WORD            wNumCopyInfosAllocated;
    /* the provider as this entry's image bases were last lent with: inputs [0], outputs [1] */
    EC_T_PD_LEND_VIEW    aoPdLend[2];
} CYCLIC_ENTRY_MGMT_DESC;

/* the cyclic configuration of one entry as the application reads it */
typedef struct _EC_T_CYC_CONFIG_DESC
{
    EC_T_DWORD dwNumCycEntries;
    EC_T_DWORD dwTaskId;
    EC_T_DWORD dwPriority;
    EC_T_DWORD dwCycleTime;
} EC_T_CYC_CONFIG_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_CYC_CONFIG_DESC, 16);

/* the slave's working-counter increment for the command */
EC_T_WORD GetCycCmdWkcIncrement(const CEcSlave* pSlave, const EcCycCmdConfigDesc* pCmd);
/* the increment of a slave that joins the running configuration: as above, and a read-multiple-write counts
 * every slave as a configurator counts it; a controller without a clock unit answers none of its registers, and
 * the system-time difference read (sent to one slave) counts none */
EC_T_WORD GetCycCmdWkcIncrementJoining(const CEcSlave* pSlave, const EcCycCmdConfigDesc* pCmd);
/* a joining slave's controller without a clock unit does not answer a datagram to the clock registers at wAdo */
EC_T_BOOL IsClockRegisterOfSlaveWithoutClock(const CEcSlave* pSlave, EC_T_WORD wAdo);
/* the command's expected working counter is a sum of per-slave increments (not for the read-multiple-writes
 * and the system-time difference read, whose configured count stands) */
EC_T_BOOL IsCycCmdWkcCountedPerSlave(const EcCycCmdConfigDesc* pCmd);
/* the first FMMU the slave's configuration writes that maps into the logical range in an asked direction:
 * TRUE with its logical start and length (either pointer may be NULL) */
EC_T_BOOL FindCycCmdFmmu(const CEcSlave* pSlave, EC_T_DWORD dwCmdStart, EC_T_DWORD dwCmdLen, EC_T_BOOL bRead,
                         EC_T_BOOL bWrite, EC_T_DWORD* pdwFmmuStart, EC_T_WORD* pwFmmuLen);
/* 1 when one of the slave's FMMUs maps the command's logical range in an asked direction */
EC_T_WORD GetCycCmdWkcIncrementLAddr(const CEcSlave* pSlave, const EcCycCmdConfigDesc* pCmd, EC_T_BOOL bRead,
                                     EC_T_BOOL bWrite);

/* The device factory's cyclic step: completes the configured frames with the AL-status read, the
 * sync-window monitoring and the trace data, registers the implicit process variables, tells the
 * distributed clocks which clock datagrams the configuration holds and hands every cyclic entry to
 * the master core; *pnWkcStateDiagImageSize receives the diagnosis image size. */
EC_T_DWORD DeviceFactoryCreateCyclicCmds(CEcConfigData* pCfg, CZentrel* pMaster, EC_T_INT* pnWkcStateDiagImageSize);

/* input variables the cyclic set-up adds besides the configured ones ("Inputs.DevicesState" and one
 * "Inputs.BusTime" per system-time distribution command): the input table must have room for them */
EC_T_DWORD CycCmdConfigNumImplicitInputVars(CEcConfigData* pCfg);

/* bytes of a frame left for its datagrams after a header of wFrameHdrLen bytes (0 when the header alone is too long) */
inline EC_T_DWORD EcCycFrameRoom(EC_T_WORD wFrameHdrLen)
{
    return (wFrameHdrLen < EC_FRAME_MAX_LEN) ? (EC_T_DWORD)EC_FRAME_MAX_LEN - wFrameHdrLen : 0;
}

/* Registers addressed by the master's own cyclic commands */
const EC_T_WORD C_wAdoAlStatus    = 0x0130;
const EC_T_WORD C_wAdoRecvTimes   = 0x0900;
const EC_T_WORD C_wAdoSysTimeDiff = 0x092C;
const EC_T_WORD C_wAdoSystemTime  = 0x0910;

/* buffer of one cyclic frame */
const EC_T_DWORD C_dwCycFrameBufLen = 1536;
/* the AL status register's error bit, and the bit the cyclic read leaves out */
const EC_T_WORD C_wAlStatusErrorBit = 0x0010;
const EC_T_WORD C_wAlStatusMaskOut  = 0x0020;
/* sends without a reply after which the AL status counts as stale */
const EC_T_WORD C_wAlStatusAging = 10;
/* a datagram of no master sync unit */
const EC_T_WORD C_wNoMsu = 0xFFFF;
/* expected working counter of a datagram no present slave answers */
const EC_T_WORD C_wWkcUnchecked = 0xFFFF;

/* bit wBit of a diagnosis image of nSize bytes set or cleared; a bit past its end is left alone */
inline EC_T_VOID EcDiagBitSet(EC_T_BYTE* pbyImage, EC_T_INT nSize, EC_T_WORD wBit, EC_T_BOOL bSet)
{
    if ((pbyImage == EC_NULL) || ((EC_T_INT)(wBit / 8u) >= nSize)) {
        return;
    }
    EC_T_BYTE byMask = (EC_T_BYTE)(1u << (wBit & 7));
    pbyImage[wBit / 8u] = bSet ? (EC_T_BYTE)(pbyImage[wBit / 8u] | byMask) : (EC_T_BYTE)(pbyImage[wBit / 8u] & ~byMask);
}

/* Is pCmd a byCmd datagram to register wAdo */
inline EC_T_BOOL EcCycCmdIs(const EcCycCmdConfigDesc* pCmd, EC_T_BYTE byCmd, EC_T_WORD wAdo)
{
    return (EcCmdHdrGetCmd(&pCmd->EcCmdHeader) == byCmd) && (EcCmdHdrGetAdo(&pCmd->EcCmdHeader) == wAdo);
}

/* The slave's list of the cyclic commands it adds to, in entry and command order, each with its
 * increment, not optional and active; the previous list is released first. aScratch has room for
 * dwScratchEntries entries (one per cyclic command) and is only used while the list is built. */
EC_T_DWORD DeviceFactoryCreateCycCmdWkcList(CZentrel* pMaster, CEcSlave* pSlave, EC_T_CYC_CMD_WKC_DESC_ENTRY* aScratch,
                                            EC_T_DWORD dwScratchEntries);
/* The list of a slave that joins the running configuration: the commands counted per slave it adds to, with its
 * joining increments, active (they are added when it joins). */
EC_T_DWORD CreateJoiningCycCmdWkcList(CZentrel* pMaster, CEcSlave* pSlave);
/* FALSE when the slave's list holds the command with its increment taken out (the slave left or is below the
 * command's states); TRUE otherwise, also for a command the list does not hold */
EC_T_BOOL IsCycCmdWkcShareAdded(const CEcSlave* pSlave, const EcCycCmdConfigDesc* pCmd);

#endif /* EC_CYCCMDCONFIG_H */
