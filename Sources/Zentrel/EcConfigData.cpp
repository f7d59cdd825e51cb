/*
 * Builds, holds and releases the network configuration of a master instance, and answers queries
 * about it by index or id. Slave records and process variables come from an arena and are listed
 * in growing pointer arrays, while cyclic entries, frames, groups and sync units are heap blocks
 * freed one by one. The builders share helpers that make room in a list before a new entry is
 * counted. A slave must be listed before it can join a hot-connect group, and a cyclic entry must
 * exist before it gets frames. Teardown walks the lists first and drops the arena last, because
 * the lists point into it.
 */
#include "EcConfigData.h"

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"

#include <string.h>

namespace {

// Growth steps of the lists, in entries. Where no capacity is stored (group members, master
// properties, sync units), ReleaseAll works the size out again from the count and the same step,
// so growth and release must use the same constant.
const EC_T_DWORD C_dwSlaveStep    = 10;
const EC_T_DWORD C_dwHCGroupStep  = 10;
const EC_T_DWORD C_dwHCMemberStep = 10;
const EC_T_DWORD C_dwCyclicStep   = 10;
const EC_T_DWORD C_dwFrameStep    = 5;
const EC_T_DWORD C_dwVarStep      = 40;
const EC_T_WORD  C_wPropStep      = 5;
const EC_T_WORD  C_wMsuStep       = 5;
const EC_T_WORD  C_wMsuExtra      = 10;
// The copy and swap capacities are kept in 16 bits, so with steps of 64 the last size that fits is
// 65472 entries; the next one, 65536, is refused.
const EC_T_WORD  C_wCopySwapStep  = 64;

/* entries the sync-unit array holds for a count (grown to count + 10 whenever the count is a multiple of 5) */
EC_T_DWORD MsuArraySize(EC_T_WORD wCount)
{
    // Counts 1 to 5 give 10 and counts 6 to 10 give 15. At count 5 the array still holds 10, and
    // it becomes 15 only when the sixth unit is added, which is why the count is lowered by one
    // before the division.
    return (wCount == 0) ? 0 : (((EC_T_DWORD)(wCount - 1) / C_wMsuStep) * C_wMsuStep + C_wMsuExtra);
}

// The distance between the bounds, one less than the number of addresses: 1..999 gives 998. A
// cleared entry 0..0 gives 0, so it sorts last and is the first to be replaced.
EC_T_DWORD RangeSize(const ECX_T_ADDRRANGE& r)
{
    return (EC_T_DWORD)(r.wEnd - r.wBegin);
}

/* the bytes a variable's type name takes behind its record, with the zero */
size_t TypeNameSize(const EC_T_PD_VAR_INFO_INTERN* pVar)
{
    return (pVar->szSpecificDataType != EC_NULL) ? strlen(pVar->szSpecificDataType) + 1 : 0;
}

} // namespace

// SetDefaults can run directly here since nothing is owned yet. The instance id, memory logger and
// log parameters are set only in this list, and a later Initialize keeps them.
CEcConfigData::CEcConfigData(EC_T_DWORD dwMasterInstanceID, EC_T_MEMORY_LOGGER* pMLog)
    : m_dwMasterInstanceID(dwMasterInstanceID), m_pMLog(pMLog), m_pLogParms(G_pLogParmsVelEthercat), m_oArena(pMLog)
{
    SetDefaults();
}

CEcConfigData::~CEcConfigData()
{
    ReleaseAll();
}

// The release must come first: SetDefaults overwrites the list pointers and counts without freeing
// what they refer to.
EC_T_VOID CEcConfigData::Initialize()
{
    ReleaseAll();
    SetDefaults();
}

// Puts every list into the empty state the builders start from: null pointer, count 0, capacity 0.
// With capacity 0 the first append goes through the growth path.
EC_T_VOID CEcConfigData::SetDefaults()
{
    m_dwConfigCheckSum = 0;
    memset(&m_oEniMaster, 0, sizeof(m_oEniMaster));
    m_oEniMaster.wRedPort = EC_CFG_NO_PORT;
    // All-ones is the Ethernet broadcast address, so both addresses read as broadcast until the
    // configuration sets them.
    memset(&m_oEniMaster.oMacDest, 0xFF, sizeof(m_oEniMaster.oMacDest));
    memset(&m_oEniMaster.oMacSrc, 0xFF, sizeof(m_oEniMaster.oMacSrc));
    // The EtherType registered for EtherCAT.
    m_oEniMaster.wEtherType = 0x88A4;
    m_apoCfgDataSlave = EC_NULL;
    m_dwCfgDataSlaveArraySize = 0;
    m_dwNumCfgDataSlaves = 0;
    m_apoHotConnectGroup = EC_NULL;
    m_dwHCGroupArraySize = 0;
    m_dwNumHCGroups = 0;
    m_apoCfgCyclic = EC_NULL;
    m_dwCfgCyclicArraySize = 0;
    m_dwNumCyclicEntries = 0;
    m_apoProcessInputVarInfo = EC_NULL;
    m_dwProcessInputVarInfoArraySize = 0;
    m_dwNumProcessInputVarInfoEntries = 0;
    m_apoProcessOutputVarInfo = EC_NULL;
    m_dwProcessOutputVarInfoArraySize = 0;
    m_dwNumProcessOutputVarInfoEntries = 0;
    m_pSwapInfo = EC_NULL;
    m_wNumSwapInfos = 0;
    m_wNumSwapInfosAllocated = 0;
    m_pCopyInfo = EC_NULL;
    m_wNumCopyInfos = 0;
    m_wNumCopyInfosAllocated = 0;
    // One free range, 1..65535, in the first entry; the others are empty as 0..0. This already has
    // the order that SortAddressRanges keeps, largest first.
    memset(m_abHugeRanges, 0, sizeof(m_abHugeRanges));
    m_abHugeRanges[0].wBegin = 1;
    m_abHugeRanges[0].wEnd = 0xFFFF;
    m_dwInputByteSize = 32;
    m_dwOutputByteSize = 32;
    // The lowest marks start at the greatest value and the highest marks at 0, so a pair that no
    // offset has touched reads as lowest above highest.
    m_dwLowestSlaveSend = 0xFFFFFFFF;
    m_dwHighestSlaveSend = 0;
    m_dwLowestSlaveRecv = 0xFFFFFFFF;
    m_dwHighestSlaveRecv = 0;
    m_dwLowestOutOffset = 0xFFFFFFFF;
    m_dwHighestOutByte = 0;
    m_dwLowestInOffset = 0xFFFFFFFF;
    m_dwHighestInByte = 0;
    m_bDcEnabled = EC_FALSE;
    m_wLogicalOutpWkc = 0;
    m_wLogicalInpWkc = 0;
}

// Frees the contents but leaves the stored capacities and some counts as they were, so the object
// can take new entries only after SetDefaults has run. The sizes handed to EcCfgFree are those of
// the whole allocation, not of the used part.
EC_T_VOID CEcConfigData::ReleaseAll()
{
    EcCfgFree(m_pMLog, m_pSwapInfo, (size_t)m_wNumSwapInfosAllocated * sizeof(EC_T_CYC_SWAP_INFO));
    m_pSwapInfo = EC_NULL;
    EcCfgFree(m_pMLog, m_pCopyInfo, (size_t)m_wNumCopyInfosAllocated * sizeof(EC_T_CYC_COPY_INFO));
    m_pCopyInfo = EC_NULL;

    // The slave records lie in the arena and are read by this loop, so it has to run before
    // m_oArena.Release().
    for (EC_T_DWORD i = 0; i < m_dwNumCfgDataSlaves; i++) {
        DeleteCfgDataSlave(m_apoCfgDataSlave[i]);
    }
    EcCfgFree(m_pMLog, m_apoCfgDataSlave, m_dwCfgDataSlaveArraySize * sizeof(EC_T_CONFIG_DATA_SLAVE*));
    m_apoCfgDataSlave = EC_NULL;
    m_dwNumCfgDataSlaves = 0;

    for (EC_T_DWORD i = 0; i < m_dwNumCyclicEntries; i++) {
        FreeCyclicEntry(m_apoCfgCyclic[i]);
    }
    EcCfgFree(m_pMLog, m_apoCfgCyclic, m_dwCfgCyclicArraySize * sizeof(EC_T_CYCLIC_ENTRY_CFG_DESC*));
    m_apoCfgCyclic = EC_NULL;
    m_dwNumCyclicEntries = 0;

    // Only the pointer lists are freed here. The variables made by NewProcessVar go with the
    // arena; a record passed straight to AddProcessVarInfoEntry is not freed by this list.
    EcCfgFree(m_pMLog, m_apoProcessInputVarInfo, m_dwProcessInputVarInfoArraySize * sizeof(EC_T_PD_VAR_INFO_INTERN*));
    m_apoProcessInputVarInfo = EC_NULL;
    m_dwNumProcessInputVarInfoEntries = 0;
    EcCfgFree(m_pMLog, m_apoProcessOutputVarInfo, m_dwProcessOutputVarInfoArraySize * sizeof(EC_T_PD_VAR_INFO_INTERN*));
    m_apoProcessOutputVarInfo = EC_NULL;
    m_dwNumProcessOutputVarInfoEntries = 0;

    DestroyEcatInitCmdsDesc(m_oEniMaster.apPkdEcatInitCmdDesc, m_oEniMaster.wNumEcatInitCmds);
    m_oEniMaster.apPkdEcatInitCmdDesc = EC_NULL;
    m_oEniMaster.wNumEcatInitCmds = 0;

    for (EC_T_DWORD i = 0; i < m_dwNumHCGroups; i++) {
        EC_T_HC_GROUP_CFG_DESC* pGroup = m_apoHotConnectGroup[i];
        DestroyEcatInitCmdsDesc(pGroup->apPkdEcatIdentifyCmdDesc, pGroup->wNumEcatIdentifyCmds);
        // The member array has no stored capacity, so it is rounded up from the count: 12 members
        // lie in an array of 20. The slaves it points to are not freed here, as the group only
        // refers to them.
        EcCfgFree(m_pMLog, pGroup->apGroupMember, EcCfgRoundUp(pGroup->dwNumGroupMembers, C_dwHCMemberStep) * sizeof(EC_T_ENI_SLAVE*));
        EcCfgFree(m_pMLog, pGroup, sizeof(EC_T_HC_GROUP_CFG_DESC));
    }
    EcCfgFree(m_pMLog, m_apoHotConnectGroup, m_dwHCGroupArraySize * sizeof(EC_T_HC_GROUP_CFG_DESC*));
    m_apoHotConnectGroup = EC_NULL;
    m_dwNumHCGroups = 0;

    // Same rule with a step of 5: 7 properties lie in an array of 10.
    EcCfgFree(m_pMLog, m_oEniMaster.aMasterPropEntries, EcCfgRoundUp(m_oEniMaster.wNumMasterPropEntries, C_wPropStep) * sizeof(EC_T_MASTER_PROP_DESC));
    m_oEniMaster.aMasterPropEntries = EC_NULL;
    m_oEniMaster.wNumMasterPropEntries = 0;

    for (EC_T_WORD i = 0; i < m_oEniMaster.wNumMasterSyncUnitInfos; i++) {
        EcCfgFree(m_pMLog, m_oEniMaster.apMasterSyncUnitInfos[i], sizeof(EC_T_MSU_INFO));
    }
    // The size depends on the number of units, so the count may be cleared only after this call.
    EcCfgFree(m_pMLog, m_oEniMaster.apMasterSyncUnitInfos, MsuArraySize(m_oEniMaster.wNumMasterSyncUnitInfos) * sizeof(EC_T_MSU_INFO*));
    m_oEniMaster.apMasterSyncUnitInfos = EC_NULL;
    m_oEniMaster.wNumMasterSyncUnitInfos = 0;

    // Has to stay last: the steps above still read records and commands that live in the arena.
    m_oArena.Release();
}

// Frees from the inside out, as each level holds the pointers to the next. Only commands counted
// in wCmdCnt are reached, so a command taken out of its frame is no longer freed here.
EC_T_VOID CEcConfigData::FreeCyclicEntry(EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry)
{
    for (EC_T_DWORD f = 0; f < pEntry->dwNumCyclicFrames; f++) {
        EcCycFrameDesc* pFrame = pEntry->apCyclicFrameDesc[f];
        for (EC_T_WORD c = 0; c < pFrame->wCmdCnt; c++) {
            EcCfgFree(m_pMLog, pFrame->apCycCmd[c], sizeof(EcCycCmdConfigDesc));
        }
        EcCfgFree(m_pMLog, pFrame, sizeof(EcCycFrameDesc));
    }
    EcCfgFree(m_pMLog, pEntry->apCyclicFrameDesc, pEntry->dwCyclicFrameArraySize * sizeof(EcCycFrameDesc*));
    EcCfgFree(m_pMLog, pEntry, sizeof(EC_T_CYCLIC_ENTRY_CFG_DESC));
}

// Replaces the array by one that is dwStep entries larger. Array and size change only once the new
// block exists, so after a failure the old list is still complete and usable.
EC_T_BOOL CEcConfigData::ExpandPointerArray(EC_T_VOID*** pppArray, EC_T_DWORD* pdwSize, EC_T_DWORD dwStep)
{
    EC_T_DWORD dwSize = *pdwSize;
    // Keeps the byte size of the new array within 32 bits. The step is subtracted on the right
    // side rather than added on the left, so the check itself cannot wrap.
    if (dwSize > (0xFFFFFFFFu / sizeof(EC_T_VOID*)) - dwStep) {
        return EC_FALSE;
    }
    EC_T_VOID** apNew = (EC_T_VOID**)EcCfgAlloc(m_pMLog, ((size_t)dwSize + dwStep) * sizeof(EC_T_VOID*));
    if (apNew == EC_NULL) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcConfigData::ExpandPointerArray() - no memory while expanding pointer array\n");
        return EC_FALSE;
    }
    // An empty list has a null array, and memcpy must not be given a null source.
    if (dwSize != 0) {
        memcpy(apNew, *pppArray, dwSize * sizeof(EC_T_VOID*));
    }
    EcCfgFree(m_pMLog, *pppArray, dwSize * sizeof(EC_T_VOID*));
    *pppArray = apNew;
    *pdwSize = dwSize + dwStep;
    return EC_TRUE;
}

// Grows the list only when count has reached capacity: with a step of 10, entries 1, 11 and 21
// cause an allocation. On failure the count is unchanged and the caller still holds pvEntry.
EC_T_DWORD CEcConfigData::AppendPointer(EC_T_VOID*** pppArray, EC_T_DWORD* pdwSize, EC_T_DWORD* pdwCount, EC_T_DWORD dwStep, EC_T_VOID* pvEntry)
{
    if ((*pdwCount >= *pdwSize) && !ExpandPointerArray(pppArray, pdwSize, dwStep)) {
        return EC_E_NOMEMORY;
    }
    (*pppArray)[*pdwCount] = pvEntry;
    (*pdwCount)++;
    return EC_E_NOERROR;
}

/* The typed pointer lists are handed to the generic helpers as arrays of void pointers. */
#define EC_PPV(ppArray) ((EC_T_VOID***)(EC_T_VOID*)(ppArray))

// Presets a new slave record and lists it through AddEniSlave. The caller fills in the rest
// through the returned pointer, which stays valid when the list grows because only the pointer
// array moves.
EC_T_DWORD CEcConfigData::CreateEniSlave(EC_T_ENI_SLAVE** ppEniSlave)
{
    EC_T_ENI_SLAVE* pSlave = (EC_T_ENI_SLAVE*)m_oArena.Alloc(sizeof(EC_T_ENI_SLAVE), alignof(EC_T_ENI_SLAVE));
    if (pSlave == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    pSlave->dwVendorId = 0xFFFFFFFF;
    pSlave->dwProductCode = 0xFFFFFFFF;
    pSlave->dwRevisionNumber = 0xFFFFFFFF;
    pSlave->dwSerialNumber = 0xFFFFFFFF;
    for (EC_T_DWORD i = 0; i < EC_CFG_MAX_PD_AREAS; i++) {
        // Zero is a usable offset, so all-ones tells an unset area apart from one that starts at
        // 0.
        pSlave->adwPDInOffset[i] = 0xFFFFFFFF;
        pSlave->adwPDOutOffset[i] = 0xFFFFFFFF;
    }
    pSlave->wJunctionRedPort = EC_CFG_NO_PORT;
    /* a record left out stays in the arena until the configuration is released */
    EC_T_DWORD dwRes = AddEniSlave(pSlave);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (ppEniSlave != EC_NULL) {
        *ppEniSlave = pSlave;
    }
    return EC_E_NOERROR;
}

// Wraps the slave in a list record that also carries its excluded flag and hot-connect link. The
// slave itself is not copied, so it must live as long as the configuration lists it.
EC_T_DWORD CEcConfigData::AddEniSlave(EC_T_ENI_SLAVE* pEniSlave)
{
    EC_T_CONFIG_DATA_SLAVE* pCfgSlave =
        (EC_T_CONFIG_DATA_SLAVE*)m_oArena.Alloc(sizeof(EC_T_CONFIG_DATA_SLAVE), alignof(EC_T_CONFIG_DATA_SLAVE));
    if (pCfgSlave == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    pCfgSlave->pEniSlave = pEniSlave;
    return AppendPointer(EC_PPV(&m_apoCfgDataSlave), &m_dwCfgDataSlaveArraySize, &m_dwNumCfgDataSlaves, C_dwSlaveStep, pCfgSlave);
}

// The new group has no listed member count yet; the caller must set dwNumGroupMembersListed before
// AddHCGroupMember accepts a slave.
EC_T_DWORD CEcConfigData::CreateHCGroup(EC_T_HC_GROUP_CFG_DESC** ppGroup)
{
    return CreateAppended(&m_apoHotConnectGroup, &m_dwHCGroupArraySize, &m_dwNumHCGroups, C_dwHCGroupStep, ppGroup);
}

// Links a slave and a group in both directions. With a listed count of 2, the first call leaves
// the group incomplete, the second sets bIsGroupComplete, and a third returns EC_E_INVALIDPARM.
EC_T_DWORD CEcConfigData::AddHCGroupMember(EC_T_HC_GROUP_CFG_DESC* pGroup, EC_T_ENI_SLAVE* pEniSlave)
{
    /* a group without a listed count, or one that is already full, takes no member */
    if ((pGroup->dwNumGroupMembersListed == 0) || (pGroup->dwNumGroupMembers >= pGroup->dwNumGroupMembersListed)) {
        return EC_E_INVALIDPARM;
    }
    EC_T_CONFIG_DATA_SLAVE* pCfgSlave = EC_NULL;
    // The match is by pointer, not by station address. Searching from the end finds a slave that
    // was just added at the first step.
    for (EC_T_DWORD i = m_dwNumCfgDataSlaves; i > 0; i--) {
        if (m_apoCfgDataSlave[i - 1]->pEniSlave == pEniSlave) {
            pCfgSlave = m_apoCfgDataSlave[i - 1];
            break;
        }
    }
    if (pCfgSlave == EC_NULL) {
        return EC_E_ERROR;
    }
    /* grown as members come, not sized by the listed count: the count is the document's word */
    EC_T_DWORD dwCount = pGroup->dwNumGroupMembers;
    // A count that is a multiple of 10 means the array is full, or not there yet at 0. Nothing in
    // the group or slave has changed at this point, so a failure leaves both as they were.
    if (((dwCount % C_dwHCMemberStep) == 0) && !EcCfgGrowRecordArray(m_pMLog, &pGroup->apGroupMember, dwCount, dwCount + C_dwHCMemberStep)) {
        return EC_E_NOMEMORY;
    }
    pGroup->apGroupMember[pGroup->dwNumGroupMembers++] = pEniSlave;
    if (pGroup->dwNumGroupMembers == pGroup->dwNumGroupMembersListed) {
        pGroup->bIsGroupComplete = EC_TRUE;
    }
    pCfgSlave->pHotConnectGroupLink = pGroup;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcConfigData::CreateCyclicEntry(EC_T_CYCLIC_ENTRY_CFG_DESC** ppEntry)
{
    return CreateAppended(&m_apoCfgCyclic, &m_dwCfgCyclicArraySize, &m_dwNumCyclicEntries, C_dwCyclicStep, ppEntry);
}

// Inserts a frame at dwPos; a position at or past the current count leaves it at the end.
EC_T_DWORD CEcConfigData::CreateCyclicFrame(EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry, EcCycFrameDesc** ppFrame, EC_T_DWORD dwPos)
{
    EcCycFrameDesc* pFrame  = EC_NULL;
    EC_T_DWORD      dwCount = pEntry->dwNumCyclicFrames;
    // Appending first does the growing and the failure handling in one place, so the shift below
    // always has a free slot to move into.
    EC_T_DWORD      dwRes   = CreateAppended(&pEntry->apCyclicFrameDesc, &pEntry->dwCyclicFrameArraySize, &pEntry->dwNumCyclicFrames,
                                             C_dwFrameStep, &pFrame);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (dwPos < dwCount) {
        // With 3 frames and dwPos 1, the new frame sits at index 3. Frames 1 and 2 move to 2 and
        // 3, which overwrites that pointer, and it is written again at index 1.
        memmove(&pEntry->apCyclicFrameDesc[dwPos + 1], &pEntry->apCyclicFrameDesc[dwPos], (dwCount - dwPos) * sizeof(EcCycFrameDesc*));
        pEntry->apCyclicFrameDesc[dwPos] = pFrame;
    }
    *ppFrame = pFrame;
    return EC_E_NOERROR;
}

// The record is listed before the caller has filled it, which works because the list holds only
// its address. The nExtra bytes directly behind it share its lifetime.
EC_T_PD_VAR_INFO_INTERN* CEcConfigData::NewProcessVar(EC_T_BOOL bInput, size_t nExtra)
{
    EC_T_PD_VAR_INFO_INTERN* pNew =
        (EC_T_PD_VAR_INFO_INTERN*)m_oArena.Alloc(sizeof(EC_T_PD_VAR_INFO_INTERN) + nExtra, alignof(EC_T_PD_VAR_INFO_INTERN));
    if (pNew == EC_NULL) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_ERROR, "CEcConfigData::CreateProcessVarInfo() - no memory for process var. entry\n");
        return EC_NULL;
    }
    /* a record left out stays in the arena until the configuration is released */
    return (AddProcessVarInfoEntry(pNew, bInput) == EC_E_NOERROR) ? pNew : EC_NULL;
}

// Stores a copy of the variable in one block with its type name, so the caller's type name may go
// away afterwards.
EC_T_DWORD CEcConfigData::CreateProcessVarInfoEntry(const EC_T_PD_VAR_INFO_INTERN* pVar, EC_T_BOOL bInput, EC_T_PD_VAR_INFO_INTERN** ppStored)
{
    const size_t nType = TypeNameSize(pVar);
    EC_T_PD_VAR_INFO_INTERN* pNew = NewProcessVar(bInput, nType);
    if (pNew == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    *pNew = *pVar;
    // The structure copy has just overwritten the direction set by NewProcessVar, so it is set
    // again; bInput decides, not the value in pVar.
    pNew->bIsInputData = bInput;
    if (pVar->szSpecificDataType != EC_NULL) {
        // The copied pointer still refers to the caller's text. It is turned to the bytes behind
        // the record, where the name is copied with its closing zero.
        pNew->szSpecificDataType = (EC_T_CHAR*)(pNew + 1);
        memcpy(pNew->szSpecificDataType, pVar->szSpecificDataType, nType);
    }
    if (ppStored != EC_NULL) {
        *ppStored = pNew;
    }
    return EC_E_NOERROR;
}

// Lists the caller's record itself, without a copy. The direction flag is written before the
// append and stays written even if the append fails.
EC_T_DWORD CEcConfigData::AddProcessVarInfoEntry(EC_T_PD_VAR_INFO_INTERN* pVar, EC_T_BOOL bInput)
{
    pVar->bIsInputData = bInput;
    if (bInput) {
        return AppendPointer(EC_PPV(&m_apoProcessInputVarInfo), &m_dwProcessInputVarInfoArraySize, &m_dwNumProcessInputVarInfoEntries, C_dwVarStep, pVar);
    }
    return AppendPointer(EC_PPV(&m_apoProcessOutputVarInfo), &m_dwProcessOutputVarInfoArraySize, &m_dwNumProcessOutputVarInfoEntries, C_dwVarStep, pVar);
}

EC_T_DWORD CEcConfigData::CreateMasterSyncUnitInfo(EC_T_WORD wMsuId, EC_T_MSU_INFO** ppMsu)
{
    EC_T_WORD wCount = m_oEniMaster.wNumMasterSyncUnitInfos;
    // The count is 16 bits wide and would wrap to 0 with one more unit.
    if (wCount == 0xFFFF) {
        return EC_E_NOMEMORY;
    }
    EC_T_MSU_INFO* pMsu = (EC_T_MSU_INFO*)EcCfgAlloc(m_pMLog, sizeof(EC_T_MSU_INFO));
    if (pMsu == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    // Growth comes at counts 0, 5, 10 and so on, with room for 10 more than the count. It is done
    // before the list is touched, so on failure only the new record has to be given back.
    if ((wCount % C_wMsuStep) == 0) {
        EC_T_DWORD dwOld = MsuArraySize(wCount);
        if (!EcCfgGrowRecordArray(m_pMLog, &m_oEniMaster.apMasterSyncUnitInfos, dwOld, (EC_T_DWORD)wCount + C_wMsuExtra)) {
            EcCfgFree(m_pMLog, pMsu, sizeof(EC_T_MSU_INFO));
            return EC_E_NOMEMORY;
        }
    }
    pMsu->wMsuId = wMsuId;
    pMsu->dwBitOffsIn = 0xFFFFFFFF;
    pMsu->dwBitOffsOut = 0xFFFFFFFF;
    pMsu->wWkcStateDiagOffsIn = 0xFFFF;
    pMsu->wWkcStateDiagOffsOut = 0xFFFF;
    /* sorted by id, after the units with the same id */
    EC_T_WORD wPos = 0;
    // With ids 1, 3, 3 in the list, a new 3 goes to index 3 and a new 2 to index 1.
    while ((wPos < wCount) && (m_oEniMaster.apMasterSyncUnitInfos[wPos]->wMsuId <= wMsuId)) {
        wPos++;
    }
    memmove(&m_oEniMaster.apMasterSyncUnitInfos[wPos + 1], &m_oEniMaster.apMasterSyncUnitInfos[wPos], (size_t)(wCount - wPos) * sizeof(EC_T_MSU_INFO*));
    m_oEniMaster.apMasterSyncUnitInfos[wPos] = pMsu;
    m_oEniMaster.wNumMasterSyncUnitInfos = (EC_T_WORD)(wCount + 1);
    if (ppMsu != EC_NULL) {
        *ppMsu = pMsu;
    }
    return EC_E_NOERROR;
}

// Appends a copy of the property structure. The array may move when it grows, so pointers to its
// entries do not last across calls.
EC_T_DWORD CEcConfigData::CreateMasterPropEntry(const EC_T_MASTER_PROP_DESC* pProp)
{
    EC_T_WORD wCount = m_oEniMaster.wNumMasterPropEntries;
    if ((wCount % C_wPropStep) == 0) {
        // 65535 is a multiple of 5, so the 16-bit limit is sure to be met inside this branch and
        // needs no check elsewhere.
        if ((wCount == 0xFFFF) || !EcCfgGrowRecordArray(m_pMLog, &m_oEniMaster.aMasterPropEntries, wCount, (EC_T_DWORD)wCount + C_wPropStep)) {
            /* a property list that cannot be completed is dropped whole */
            EcCfgFree(m_pMLog, m_oEniMaster.aMasterPropEntries, (size_t)wCount * sizeof(EC_T_MASTER_PROP_DESC));
            m_oEniMaster.aMasterPropEntries = EC_NULL;
            m_oEniMaster.wNumMasterPropEntries = 0;
            return EC_E_NOMEMORY;
        }
    }
    m_oEniMaster.aMasterPropEntries[wCount] = *pProp;
    m_oEniMaster.wNumMasterPropEntries = (EC_T_WORD)(wCount + 1);
    return EC_E_NOERROR;
}

// Returns the next entry for the caller to fill; it is counted at once. These are records in one
// block, not pointers, so a later call that grows the array can make earlier results stale. Keep
// the index rather than the pointer.
EC_T_CYC_COPY_INFO* CEcConfigData::CreateCopyInfoEntry()
{
    if (m_wNumCopyInfos == m_wNumCopyInfosAllocated) {
        EC_T_DWORD dwNew = (EC_T_DWORD)m_wNumCopyInfosAllocated + C_wCopySwapStep;
        if ((dwNew > 0xFFFF) || !EcCfgGrowRecordArray(m_pMLog, &m_pCopyInfo, m_wNumCopyInfosAllocated, dwNew)) {
            return EC_NULL;
        }
        m_wNumCopyInfosAllocated = (EC_T_WORD)dwNew;
    }
    return &m_pCopyInfo[m_wNumCopyInfos++];
}

// Works as CreateCopyInfoEntry does, on the swap list, with the same limit and the same short life
// of the returned pointer.
EC_T_CYC_SWAP_INFO* CEcConfigData::CreateSwapInfoEntry()
{
    if (m_wNumSwapInfos == m_wNumSwapInfosAllocated) {
        EC_T_DWORD dwNew = (EC_T_DWORD)m_wNumSwapInfosAllocated + C_wCopySwapStep;
        if ((dwNew > 0xFFFF) || !EcCfgGrowRecordArray(m_pMLog, &m_pSwapInfo, m_wNumSwapInfosAllocated, dwNew)) {
            return EC_NULL;
        }
        m_wNumSwapInfosAllocated = (EC_T_WORD)dwNew;
    }
    return &m_pSwapInfo[m_wNumSwapInfos++];
}

// Takes one station address out of the free ranges. An address at an edge shortens its range, one
// in the middle splits it, and one that no range contains changes nothing.
EC_T_VOID CEcConfigData::RemoveAddressFromRange(EC_T_WORD wAddr)
{
    EC_T_DWORD a = wAddr;
    for (EC_T_DWORD i = 0; i < EC_CFG_NUM_ADDR_RANGES; i++) {
        ECX_T_ADDRRANGE& r = m_abHugeRanges[i];
        if ((r.wBegin > a) || (a > r.wEnd)) {
            continue;
        }
        if (a == r.wBegin) {
            // The range held only this address, so it becomes the empty entry 0..0.
            if (a + 1 > r.wEnd) {
                r.wBegin = 0;
                r.wEnd = 0;
            } else {
                r.wBegin = (EC_T_WORD)(a + 1);
            }
        } else if (a == r.wEnd) {
            if (a - 1 < r.wBegin) {
                r.wBegin = 0;
                r.wEnd = 0;
            } else {
                r.wEnd = (EC_T_WORD)(a - 1);
            }
        } else {
            // Taking 1000 from 1..65535 gives 1..999 and 1001..65535. The upper piece is the
            // larger and goes to an empty entry, the lower one to the entry just cleared, and the
            // sort then puts the upper one first.
            ECX_T_ADDRRANGE oLower = {r.wBegin, (EC_T_WORD)(a - 1)};
            ECX_T_ADDRRANGE oUpper = {(EC_T_WORD)(a + 1), r.wEnd};
            EC_T_BOOL bLowerLarger = RangeSize(oLower) >= RangeSize(oUpper);
            ECX_T_ADDRRANGE oLarger = bLowerLarger ? oLower : oUpper;
            ECX_T_ADDRRANGE oSmaller = bLowerLarger ? oUpper : oLower;
            /* each piece replaces the smallest smaller entry, so no larger free range is lost: the
             * greatest smaller one would throw a large range away while a small or empty one is left */
            EC_T_DWORD dwChosen = i;
            EC_T_BOOL bFound = EC_FALSE;
            for (EC_T_DWORD j = 0; j < EC_CFG_NUM_ADDR_RANGES; j++) {
                if ((j != i) && (RangeSize(m_abHugeRanges[j]) < RangeSize(oLarger))
                    && (!bFound || (RangeSize(m_abHugeRanges[j]) < RangeSize(m_abHugeRanges[dwChosen])))) {
                    dwChosen = j;
                    bFound = EC_TRUE;
                }
            }
            // Cleared only after both pieces are copied, since r refers to the table itself, and
            // before the larger one is stored, since dwChosen may still be this same entry.
            // Clearing also frees the entry for the smaller piece.
            r.wBegin = 0;
            r.wEnd = 0;
            m_abHugeRanges[dwChosen] = oLarger;
            bFound = EC_FALSE;
            for (EC_T_DWORD j = 0; j < EC_CFG_NUM_ADDR_RANGES; j++) {
                if ((RangeSize(m_abHugeRanges[j]) < RangeSize(oSmaller))
                    && (!bFound || (RangeSize(m_abHugeRanges[j]) < RangeSize(m_abHugeRanges[dwChosen])))) {
                    dwChosen = j;
                    bFound = EC_TRUE;
                }
            }
            // When no entry is smaller than this piece, the table is full of ranges at least as
            // large and the piece is dropped.
            if (bFound) {
                m_abHugeRanges[dwChosen] = oSmaller;
            }
        }
        // One range at most is changed per call; the loop must not go on, because the pieces may
        // now lie in entries further down.
        break;
    }
    SortAddressRanges();
}

// Insertion sort by falling size, so entry 0 is the largest free range. Entries of equal size keep
// their order.
EC_T_VOID CEcConfigData::SortAddressRanges()
{
    for (EC_T_DWORD i = 1; i < EC_CFG_NUM_ADDR_RANGES; i++) {
        ECX_T_ADDRRANGE oCur = m_abHugeRanges[i];
        EC_T_DWORD j = i;
        while ((j > 0) && (RangeSize(m_abHugeRanges[j - 1]) < RangeSize(oCur))) {
            m_abHugeRanges[j] = m_abHugeRanges[j - 1];
            j--;
        }
        m_abHugeRanges[j] = oCur;
    }
}

// An excluded slave keeps its index but is answered with null, so null does not mean the end of
// the list; loop up to m_dwNumCfgDataSlaves instead.
EC_T_ENI_SLAVE* CEcConfigData::GetEniSlave(EC_T_DWORD dwIdx)
{
    if ((dwIdx >= m_dwNumCfgDataSlaves) || m_apoCfgDataSlave[dwIdx]->bExcluded) {
        return EC_NULL;
    }
    return m_apoCfgDataSlave[dwIdx]->pEniSlave;
}

// Answers for excluded slaves too, unlike GetEniSlave. The index must be below
// m_dwNumCfgDataSlaves, and the result points into the slave's record, so writing through it
// changes the configuration.
EC_T_BYTE* CEcConfigData::GetAoeSlaveNetId(EC_T_DWORD dwIdx)
{
    return m_apoCfgDataSlave[dwIdx]->pEniSlave->abyAoeNetId;
}

EC_T_DWORD CEcConfigData::GetMacAddrDestination(ETHERNET_ADDRESS* pMac)
{
    *pMac = m_oEniMaster.oMacDest;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcConfigData::GetMacAddrSource(ETHERNET_ADDRESS* pMac)
{
    *pMac = m_oEniMaster.oMacSrc;
    return EC_E_NOERROR;
}

EC_T_VOID CEcConfigData::GetProcessImageParams(EC_T_DWORD* pdwInSize, EC_T_DWORD* pdwOutSize)
{
    *pdwInSize = m_dwInputByteSize;
    *pdwOutSize = m_dwOutputByteSize;
}

// If several units share an id, the one created first is returned, because
// CreateMasterSyncUnitInfo places later ones behind it.
EC_T_MSU_INFO* CEcConfigData::GetMasterSyncUnitInfo(EC_T_WORD wMsuId)
{
    for (EC_T_WORD i = 0; i < m_oEniMaster.wNumMasterSyncUnitInfos; i++) {
        if (m_oEniMaster.apMasterSyncUnitInfos[i]->wMsuId == wMsuId) {
            return m_oEniMaster.apMasterSyncUnitInfos[i];
        }
    }
    return EC_NULL;
}

// A missing entry gives 0, the same as an entry without frames; only the log message tells them
// apart.
EC_T_DWORD CEcConfigData::GetNumCyclicFrames(EC_T_DWORD dwEntryIdx)
{
    if (dwEntryIdx >= m_dwNumCyclicEntries) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO, "CEcConfigData::GetNumCyclicFrames() - missing cyclic entry index %d\n", (int)dwEntryIdx);
        return 0;
    }
    return m_apoCfgCyclic[dwEntryIdx]->dwNumCyclicFrames;
}

// Returns -1 for a missing entry or frame, because 0 is a valid count for a frame without
// commands.
EC_T_INT CEcConfigData::GetNumCyclicCmds(EC_T_DWORD dwEntryIdx, EC_T_DWORD dwFrameIdx)
{
    if (dwEntryIdx >= m_dwNumCyclicEntries) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO, "CEcConfigData::GetNumCyclicCmds() - missing cyclic entry index %d\n", (int)dwEntryIdx);
        return -1;
    }
    if (dwFrameIdx >= m_apoCfgCyclic[dwEntryIdx]->dwNumCyclicFrames) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO, "CEcConfigData::GetNumCyclicCmds() - missing frame index %d in cyclic entry index %d\n", (int)dwFrameIdx, (int)dwEntryIdx);
        return -1;
    }
    return m_apoCfgCyclic[dwEntryIdx]->apCyclicFrameDesc[dwFrameIdx]->wCmdCnt;
}

EC_T_DWORD CEcConfigData::GetNumCyclicCmds()
{
    EC_T_DWORD dwSum = 0;
    for (EC_T_DWORD e = 0; e < m_dwNumCyclicEntries; e++) {
        for (EC_T_DWORD f = 0; f < m_apoCfgCyclic[e]->dwNumCyclicFrames; f++) {
            dwSum += m_apoCfgCyclic[e]->apCyclicFrameDesc[f]->wCmdCnt;
        }
    }
    return dwSum;
}

// The indexes are checked from the outside in, as each level is needed to reach the count of the
// next. On failure *ppCmd is left untouched.
EC_T_DWORD CEcConfigData::ReadCyclicCmd(EcCycCmdConfigDesc** ppCmd, EC_T_DWORD dwEntryIdx, EC_T_DWORD dwFrameIdx, EC_T_DWORD dwCmdIdx)
{
    if (dwEntryIdx >= m_dwNumCyclicEntries) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO, "CEcConfigData::ReadCyclicCmd() - missing cyclic entry index %d\n", (int)dwEntryIdx);
        return EC_E_ERROR;
    }
    EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry = m_apoCfgCyclic[dwEntryIdx];
    if (dwFrameIdx >= pEntry->dwNumCyclicFrames) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO, "CEcConfigData::ReadCyclicCmd() - missing frame index %d in cyclic entry index %d\n", (int)dwFrameIdx, (int)dwEntryIdx);
        return EC_E_ERROR;
    }
    EcCycFrameDesc* pFrame = pEntry->apCyclicFrameDesc[dwFrameIdx];
    if (dwCmdIdx >= pFrame->wCmdCnt) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO, "CEcConfigData::ReadCyclicCmd() - missing cmd index %d in frame index %d in cyclic entry index %d\n",
                  (int)dwCmdIdx, (int)dwFrameIdx, (int)dwEntryIdx);
        return EC_E_ERROR;
    }
    *ppCmd = pFrame->apCycCmd[dwCmdIdx];
    return EC_E_NOERROR;
}

// Has no return value, and with a missing index the three outputs are not written, so the caller
// has to preset them.
EC_T_VOID CEcConfigData::GetCyclicEntryParameters(EC_T_DWORD dwEntryIdx, EC_T_DWORD* pdwCycleTime, EC_T_DWORD* pdwPriority, EC_T_DWORD* pdwTaskId)
{
    if (dwEntryIdx >= m_dwNumCyclicEntries) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO, "CEcConfigData::GetCyclicEntryParameters() - missing cyclic entry index %d\n", (int)dwEntryIdx);
        return;
    }
    *pdwCycleTime = m_apoCfgCyclic[dwEntryIdx]->dwCycleTime;
    *pdwPriority = m_apoCfgCyclic[dwEntryIdx]->dwPriority;
    *pdwTaskId = m_apoCfgCyclic[dwEntryIdx]->dwTaskId;
}

// Inputs and outputs are counted separately, each from 0, so the same index names a different
// variable in each direction.
EC_T_DWORD CEcConfigData::GetProcessVarInfoEntry(EC_T_PD_VAR_INFO_INTERN** ppVar, EC_T_DWORD dwIdx, EC_T_BOOL bInput)
{
    EC_T_DWORD dwCount = bInput ? m_dwNumProcessInputVarInfoEntries : m_dwNumProcessOutputVarInfoEntries;
    EC_T_PD_VAR_INFO_INTERN* pVar = (dwIdx < dwCount) ? (bInput ? m_apoProcessInputVarInfo[dwIdx] : m_apoProcessOutputVarInfo[dwIdx]) : EC_NULL;
    if (pVar == EC_NULL) {
        EC_LOGMSG(m_pLogParms, EC_LOG_LEVEL_INFO, "CEcConfigData::GetProcessVarInfoEntry() - missing entry index %d\n", (int)dwIdx);
        return EC_E_INVALIDINDEX;
    }
    *ppVar = pVar;
    return EC_E_NOERROR;
}

// Index 0 gives the largest free range. The pointer leads into the live table, so the next
// RemoveAddressFromRange may put another range there, and an unused entry comes back as 0..0, not
// as null.
ECX_T_ADDRRANGE* CEcConfigData::GetAddressRange(EC_T_DWORD dwIdx)
{
    return (dwIdx < EC_CFG_NUM_ADDR_RANGES) ? &m_abHugeRanges[dwIdx] : EC_NULL;
}

// Sets or clears the flag on the slave and marks the links that lead to it. The slave stays in the
// list, so the indexes of the others do not shift.
EC_T_DWORD CEcConfigData::SetSlaveExcludedFlag(EC_T_DWORD dwIdx, EC_T_BOOL bExcluded)
{
    if (dwIdx >= m_dwNumCfgDataSlaves) {
        return EC_E_INVALIDINDEX;
    }
    m_apoCfgDataSlave[dwIdx]->bExcluded = bExcluded;
    EC_T_WORD wAddr = m_apoCfgDataSlave[dwIdx]->pEniSlave->wPhysAddr;
    for (EC_T_DWORD i = 0; i < m_dwNumCfgDataSlaves; i++) {
        EC_T_ENI_SLAVE* pSlave = m_apoCfgDataSlave[i]->pEniSlave;
        // Finds the slaves connected directly behind this one by its station address, looking at
        // their first previous port only; slaves further down are not marked.
        if ((pSlave->wNumPreviousPorts > 0) && (pSlave->aoPreviousPort[0].wSlaveAddress == wAddr)) {
            if (bExcluded) {
                pSlave->aoPreviousPort[0].wPortNumber |= EC_CFG_PORT_EXCLUDED_FLAG;
            } else {
                // Clears only the flag bit, so the port number stored beneath it comes back as it
                // was before the exclusion.
                pSlave->aoPreviousPort[0].wPortNumber &= (EC_T_WORD)~EC_CFG_PORT_EXCLUDED_FLAG;
            }
        }
    }
    return EC_E_NOERROR;
}

// Replaces the slave's first previous port. Both checks come before any write, so a refused call
// leaves the old link in place.
EC_T_DWORD CEcConfigData::SetSlavePreviousPort(EC_T_DWORD dwIdx, EC_T_WORD wAddr, EC_T_WORD wPort)
{
    if (dwIdx >= m_dwNumCfgDataSlaves) {
        return EC_E_INVALIDINDEX;
    }
    /* the topology indexes its per-port arrays with the port: only A to D, or none */
    if ((wPort >= EC_CFG_NUM_PORTS) && (wPort != EC_CFG_NO_PORT)) {
        return EC_E_INVALIDPARM;
    }
    EC_T_ENI_SLAVE* pSlave = m_apoCfgDataSlave[dwIdx]->pEniSlave;
    pSlave->aoPreviousPort[0].wSlaveAddress = wAddr;
    pSlave->aoPreviousPort[0].wPortNumber = wPort;
    // The count says whether a link exists: address 1001 with port 1 gives 1, while address 0 or
    // EC_CFG_NO_PORT gives 0 and so removes the link.
    pSlave->wNumPreviousPorts = ((wAddr != 0) && (wPort != EC_CFG_NO_PORT)) ? 1 : 0;
    return EC_E_NOERROR;
}
