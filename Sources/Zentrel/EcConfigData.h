/*
 * The network configuration of one master instance: master section,
 * configured slaves with their init commands, cyclic entries with frames and
 * commands, process variables, copy and swap entries, master sync units,
 * hot-connect groups and the free station-address ranges. Every record is on
 * the heap, booked in the instance's memory logger and owned by this object.
 * The master built from a configuration keeps pointers into it, so the
 * configuration must outlive that master.
 */
#ifndef EC_CONFIGDATA_H
#define EC_CONFIGDATA_H

#include "EcConfigArena.h"
#include "EcCfgMem.h"
#include "EcConfigTypes.h"
#include "EcMemLog.h"

class CZentrel;
struct _EC_T_HOTCONNECT_GROUP;

class CEcConfigData
{
public:
    CEcConfigData(EC_T_DWORD dwMasterInstanceID, EC_T_MEMORY_LOGGER* pMLog);
    virtual ~CEcConfigData();

    /* releases everything and restores the defaults */
    EC_T_VOID Initialize();
    EC_T_VOID InitializeConfigData() { Initialize(); }

    /* builders: 0, or 0x9811000A with the list left as it was */
    EC_T_DWORD CreateEniSlave(EC_T_ENI_SLAVE** ppEniSlave);
    EC_T_DWORD AddEniSlave(EC_T_ENI_SLAVE* pEniSlave);
    EC_T_DWORD CreateHCGroup(EC_T_HC_GROUP_CFG_DESC** ppGroup);
    EC_T_DWORD AddHCGroupMember(EC_T_HC_GROUP_CFG_DESC* pGroup, EC_T_ENI_SLAVE* pEniSlave);
    EC_T_DWORD CreateCyclicEntry(EC_T_CYCLIC_ENTRY_CFG_DESC** ppEntry);
    EC_T_DWORD CreateCyclicFrame(EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry, EcCycFrameDesc** ppFrame, EC_T_DWORD dwPos);
    EC_T_DWORD CreateProcessVarInfoEntry(const EC_T_PD_VAR_INFO_INTERN* pVar, EC_T_BOOL bInput, EC_T_PD_VAR_INFO_INTERN** ppStored);
    EC_T_DWORD AddProcessVarInfoEntry(EC_T_PD_VAR_INFO_INTERN* pVar, EC_T_BOOL bInput);
    /* a zeroed variable with nExtra bytes behind it, appended to the list of its direction (NULL without memory) */
    EC_T_PD_VAR_INFO_INTERN* NewProcessVar(EC_T_BOOL bInput, size_t nExtra);
    EC_T_DWORD CreateMasterSyncUnitInfo(EC_T_WORD wMsuId, EC_T_MSU_INFO** ppMsu);
    EC_T_DWORD CreateMasterPropEntry(const EC_T_MASTER_PROP_DESC* pProp);
    EC_T_CYC_COPY_INFO* CreateCopyInfoEntry();
    EC_T_CYC_SWAP_INFO* CreateSwapInfoEntry();
    EC_T_VOID  RemoveAddressFromRange(EC_T_WORD wAddr);

    /* init command records; a register command belongs to the configuration until it is released */
    EcInitCmdDesc* CreateECatCmd(const EC_T_ECAT_INIT_CMDS_DESC* pDesc);
    /* a zeroed record for wLen data bytes, the validation data and mask when asked for and dwCmtLen characters of
     * comment with their zero; its data length, validation flags and comment length are set, the rest is the
     * caller's (NULL when it does not fit the header's length field or the heap) */
    EcInitCmdDesc* NewECatCmd(EC_T_WORD wLen, EC_T_BOOL bValidate, EC_T_BOOL bMask, EC_T_DWORD dwCmtLen);
    /* the record packed from its parts (NULL when it does not fit the header's length field or the heap) */
    EcInitCmdDesc* PackECatCmd(const EC_T_INIT_CMD_PARTS& oParts);
    EC_T_DWORD CreateECatInitCmd(EcInitCmdDesc*** pppList, EC_T_WORD* pwCount, const EC_T_ECAT_INIT_CMDS_DESC* pDesc);
    /* a packed record appended to a list (pCmd NULL: 0x9811000A) */
    EC_T_DWORD AppendECatCmd(EcInitCmdDesc*** pppList, EC_T_WORD* pwCount, EcInitCmdDesc* pCmd);
    /* packed records appended to a list at once: one allocation at most (0 or 0x9811000A, the list as it was) */
    EC_T_DWORD AppendECatCmds(EcInitCmdDesc*** pppList, EC_T_WORD* pwCount, EcInitCmdDesc* const* apCmds, EC_T_WORD wNum);
    EC_T_DWORD CreateECatMbxCoeCmd(EC_T_ENI_SLAVE* pEniSlave, const EC_T_SLAVE_MBX_INIT_CMD_DESC* pDesc);
    EC_T_DWORD CreateECatMbxSoeCmd(EC_T_ENI_SLAVE* pEniSlave, const EC_T_SLAVE_MBX_INIT_CMD_DESC* pDesc);
    EC_T_DWORD CreateECatMbxEoeCmd(EC_T_ENI_SLAVE* pEniSlave, const EC_T_SLAVE_MBX_INIT_CMD_DESC* pDesc);
    EC_T_DWORD CreateECatMbxAoeCmd(EC_T_ENI_SLAVE* pEniSlave, const EC_T_SLAVE_MBX_INIT_CMD_DESC* pDesc);
    EC_T_VOID  DestroyEcatInitCmdsDesc(EcInitCmdDesc** apList, EC_T_WORD wCount);
    EC_T_VOID  DestroyCoeEcatInitCmdsDesc(EC_T_ENI_SLAVE* pEniSlave);
    EC_T_VOID  DestroySoeEcatInitCmdsDesc(EC_T_ENI_SLAVE* pEniSlave);
    EC_T_VOID  DestroyEoeEcatInitCmdsDesc(EC_T_ENI_SLAVE* pEniSlave);
    EC_T_VOID  DestroyAoeEcatInitCmdsDesc(EC_T_ENI_SLAVE* pEniSlave);
    EC_T_VOID  DeleteCfgDataSlave(EC_T_CONFIG_DATA_SLAVE* pCfgSlave);

    /* cyclic commands (reader path) */
    EC_T_BOOL  CreateCyclicFrameCmd(EcCycFrameDesc* pFrame, const EC_T_CYCLIC_CMD_CFG_DESC* pDesc, EcCycCmdConfigDesc** ppCmd);
    EC_T_VOID  SetInOutputOffset(const EcCycCmdConfigDesc* pCmd, EC_T_DWORD dwOffset, EC_T_BOOL bInput);
    /* generation path: 0, or 0x98110000 when the command cannot be created */
    EC_T_DWORD GenerateCyclicFrameCmd(EcCycFrameDesc* pFrame, EC_T_WORD wStateMask, EC_T_BYTE byCmd, EC_T_WORD wAdp,
                                      EC_T_WORD wAdo, EC_T_DWORD dwLogAddr, EC_T_WORD wLen, EC_T_WORD wExpectedWkc,
                                      EC_T_DWORD dwInputOffs, EC_T_DWORD dwOutputOffs);
    /* TRUE when inserted; FALSE for a full frame or a position past the last command */
    static EC_T_BOOL InsertCycCmdEntry(EcCycFrameDesc* pFrame, EcCycCmdConfigDesc* pCmd, EC_T_DWORD dwPos);
    /* the removed command (later ones move down), NULL for an index past the last command */
    static EcCycCmdConfigDesc* RemoveCycCmdEntry(EcCycFrameDesc* pFrame, EC_T_DWORD dwIdx);

    /* accessors and editors */
    EC_T_ENI_SLAVE*  GetEniSlave(EC_T_DWORD dwIdx);
    EC_T_BYTE*       GetAoeSlaveNetId(EC_T_DWORD dwIdx);
    EC_T_DWORD       GetMacAddrDestination(ETHERNET_ADDRESS* pMac);
    EC_T_DWORD       GetMacAddrSource(ETHERNET_ADDRESS* pMac);
    EC_T_VOID        GetProcessImageParams(EC_T_DWORD* pdwInSize, EC_T_DWORD* pdwOutSize);
    EC_T_MSU_INFO*   GetMasterSyncUnitInfo(EC_T_WORD wMsuId);
    EC_T_DWORD       GetNumCyclicFrames(EC_T_DWORD dwEntryIdx);
    EC_T_INT         GetNumCyclicCmds(EC_T_DWORD dwEntryIdx, EC_T_DWORD dwFrameIdx);
    EC_T_DWORD       GetNumCyclicCmds();
    EC_T_DWORD       ReadCyclicCmd(EcCycCmdConfigDesc** ppCmd, EC_T_DWORD dwEntryIdx, EC_T_DWORD dwFrameIdx, EC_T_DWORD dwCmdIdx);
    EC_T_VOID        GetCyclicEntryParameters(EC_T_DWORD dwEntryIdx, EC_T_DWORD* pdwCycleTime, EC_T_DWORD* pdwPriority, EC_T_DWORD* pdwTaskId);
    EC_T_DWORD       GetProcessVarInfoEntry(EC_T_PD_VAR_INFO_INTERN** ppVar, EC_T_DWORD dwIdx, EC_T_BOOL bInput);
    ECX_T_ADDRRANGE* GetAddressRange(EC_T_DWORD dwIdx);
    EC_T_DWORD       SetSlaveExcludedFlag(EC_T_DWORD dwIdx, EC_T_BOOL bExcluded);
    EC_T_DWORD       SetSlavePreviousPort(EC_T_DWORD dwIdx, EC_T_WORD wAddr, EC_T_WORD wPort);
    EC_T_MEMORY_LOGGER* GetMemLog() { return m_pMLog; }
    /* what the configuration, its reader and the device factory report through: the instance's log parameters,
     * the module's until an instance gives its own */
    const EC_T_LOG_PARMS* LogParms() const { return m_pLogParms; }
    EC_T_VOID             SetLogParms(const EC_T_LOG_PARMS* pLogParms) { m_pLogParms = pLogParms; }

    /* the implicit bit variables of the variables that name a safety or fieldbus data type only by its name;
     * 0 or 0x9811000A */
    EC_T_DWORD AddVarsForSpecificDataTypes();
    /* hot-connect group dwGroup (0: the slaves of no group) into a runtime group of the master's hot-connect
     * manager; 0, 0x9811000B, 0x98110002, 0x9811000A, or the identification's 0x98110014, 0x98110001, 0x9811001B */
    EC_T_DWORD ReadHCGroup(struct _EC_T_HOTCONNECT_GROUP* pGroup, CZentrel* pMaster, EC_T_DWORD dwGroup);

    EC_T_DWORD                   m_dwMasterInstanceID;
    EC_T_MEMORY_LOGGER*          m_pMLog;
    const EC_T_LOG_PARMS*        m_pLogParms;
    EC_T_DWORD                   m_dwConfigCheckSum;
    EC_T_ENI_MASTER              m_oEniMaster;
    EC_T_CONFIG_DATA_SLAVE**     m_apoCfgDataSlave;
    EC_T_DWORD                   m_dwCfgDataSlaveArraySize;
    EC_T_DWORD                   m_dwNumCfgDataSlaves;
    EC_T_HC_GROUP_CFG_DESC**     m_apoHotConnectGroup;
    EC_T_DWORD                   m_dwHCGroupArraySize;
    EC_T_DWORD                   m_dwNumHCGroups;
    EC_T_CYCLIC_ENTRY_CFG_DESC** m_apoCfgCyclic;
    EC_T_DWORD                   m_dwCfgCyclicArraySize;
    EC_T_DWORD                   m_dwNumCyclicEntries;
    EC_T_PD_VAR_INFO_INTERN**    m_apoProcessInputVarInfo;
    EC_T_DWORD                   m_dwProcessInputVarInfoArraySize;
    EC_T_DWORD                   m_dwNumProcessInputVarInfoEntries;
    EC_T_PD_VAR_INFO_INTERN**    m_apoProcessOutputVarInfo;
    EC_T_DWORD                   m_dwProcessOutputVarInfoArraySize;
    EC_T_DWORD                   m_dwNumProcessOutputVarInfoEntries;
    EC_T_CYC_SWAP_INFO*          m_pSwapInfo;
    EC_T_WORD                    m_wNumSwapInfos;
    EC_T_WORD                    m_wNumSwapInfosAllocated;
    EC_T_CYC_COPY_INFO*          m_pCopyInfo;
    EC_T_WORD                    m_wNumCopyInfos;
    EC_T_WORD                    m_wNumCopyInfosAllocated;
    ECX_T_ADDRRANGE              m_abHugeRanges[EC_CFG_NUM_ADDR_RANGES];
    EC_T_DWORD                   m_dwInputByteSize;
    EC_T_DWORD                   m_dwOutputByteSize;
    EC_T_DWORD                   m_dwLowestSlaveSend;
    EC_T_DWORD                   m_dwHighestSlaveSend;
    EC_T_DWORD                   m_dwLowestSlaveRecv;
    EC_T_DWORD                   m_dwHighestSlaveRecv;
    EC_T_DWORD                   m_dwLowestOutOffset;
    EC_T_DWORD                   m_dwHighestOutByte;
    EC_T_DWORD                   m_dwLowestInOffset;
    EC_T_DWORD                   m_dwHighestInByte;
    EC_T_BOOL                    m_bDcEnabled;
    EC_T_WORD                    m_wLogicalOutpWkc;
    EC_T_WORD                    m_wLogicalInpWkc;

private:
    /* the register init commands of master, slaves and groups, the slave records and the process variables:
     * released with everything else */
    CEcConfigArena m_oArena;

    CEcConfigData(const CEcConfigData&) = delete;
    CEcConfigData& operator=(const CEcConfigData&) = delete;

    EC_T_VOID  SetDefaults();
    EC_T_VOID  ReleaseAll();
    EC_T_BOOL  ExpandPointerArray(EC_T_VOID*** pppArray, EC_T_DWORD* pdwSize, EC_T_DWORD dwStep);
    EC_T_DWORD AppendPointer(EC_T_VOID*** pppArray, EC_T_DWORD* pdwSize, EC_T_DWORD* pdwCount, EC_T_DWORD dwStep, EC_T_VOID* pvEntry);
    /* A zeroed record appended to a growing pointer list; on failure nothing is left booked */
    template <class T>
    EC_T_DWORD CreateAppended(T*** pppArray, EC_T_DWORD* pdwSize, EC_T_DWORD* pdwCount, EC_T_DWORD dwStep, T** ppNew)
    {
        T* pNew = (T*)EcCfgAlloc(m_pMLog, sizeof(T));
        if (pNew == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        EC_T_DWORD dwRes = AppendPointer((EC_T_VOID***)pppArray, pdwSize, pdwCount, dwStep, pNew);
        if (dwRes != EC_E_NOERROR) {
            EcCfgFree(m_pMLog, pNew, sizeof(T));
            return dwRes;
        }
        *ppNew = pNew;
        return EC_E_NOERROR;
    }
    EC_T_DWORD CreateMbxCmd(EcMailboxCmdDesc*** pppList, EC_T_WORD* pwCount, EC_T_WORD wProtocol, const EC_T_SLAVE_MBX_INIT_CMD_DESC* pDesc);
    EC_T_VOID  DestroyMbxCmds(EcMailboxCmdDesc*** pppList, EC_T_WORD* pwCount);
    EC_T_VOID  FreeCyclicEntry(EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry);
    EC_T_VOID  SortAddressRanges();
    /* EcConfigDataHotConnect.cpp: the group's members and previous ports, its identification commands */
    EC_T_DWORD ReadHCGroupMembers(struct _EC_T_HOTCONNECT_GROUP* pGroup, CZentrel* pMaster, EC_T_DWORD dwGroup);
    EC_T_DWORD ReadHCGroupIdentification(struct _EC_T_HOTCONNECT_GROUP* pGroup, EC_T_DWORD dwGroup);
    /* the configured entry of a slave, found by its station address */
    const EC_T_CONFIG_DATA_SLAVE* FindCfgDataSlave(const EC_T_ENI_SLAVE* pEniSlave) const;
    /* EcConfigDataVars.cpp: one implicit variable appended to its list */
    EC_T_DWORD AddSpecificVar(const EC_T_PD_VAR_INFO_INTERN* pBase, const EC_T_CHAR* szName, EC_T_INT nBitOffs,
                              EC_T_INT nBitSize, EC_T_WORD wDataType);
};

#endif /* EC_CONFIGDATA_H */
