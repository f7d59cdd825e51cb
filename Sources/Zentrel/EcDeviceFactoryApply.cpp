/*
 * CEcDeviceFactory: applying a loaded configuration to the master, in a fixed
 * order: process variables, slaves, configurator offsets, process image,
 * cyclic commands, diagnosis image, working-counter lists, hot-connect groups,
 * port list, configured topology and free station-address ranges.
 */
#include "EcDeviceFactory.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcCycCmdConfig.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcSlave.h"

namespace {

// Carries a loaded configuration over into the master attached to a device. ConfigApply drives the
// steps and returns at the first checked status that is not EC_E_NOERROR, without undoing the
// steps before it. The process variables have to be in the master before the slaves are made,
// because CountProcVarsPerSlave reads them from there. The slave methods share one array of
// records sorted by station address, which DeviceFactoryCreateSlaves allocates, fills and frees.
const EC_T_DWORD C_dwNoOffset = 0xFFFFFFFF;

} // namespace

EC_T_DWORD CEcDeviceFactory::ConfigApply(CEcDevice* poDevice, EC_T_BOOL bTemporary)
{
    CZentrel* pMaster = (poDevice == EC_NULL) ? EC_NULL : poDevice->GetMaster();
    if (pMaster == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    CEcConfigData* pCfg  = m_poEcConfigData;
    EC_T_DWORD     dwRes = EC_E_NOERROR;
    if (!bTemporary) {
        pMaster->SDOSetConfigCRC32ChkSum(pCfg->m_dwConfigCheckSum);
        DeviceFactoryCreateProcessVarInfoEntries(pMaster);
        dwRes = DeviceFactoryCreateSlaves(pMaster);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        pMaster->SetConfiguratorOffsets(pCfg->m_dwLowestSlaveRecv, pCfg->m_dwLowestOutOffset, pCfg->m_dwLowestSlaveSend,
                                        pCfg->m_dwLowestInOffset);
        if (!pMaster->m_FeatureField.bPdOffsetCompMode) {
            SetCopyOffset(pMaster);
        }
    }
    // One flag switches both sizes together, so inputs and outputs follow the same rule. The image
    // is created for a temporary run too.
    EC_T_BOOL bOnlyProcData = pMaster->m_FeatureField.bOnlyProcDataInImage;
    dwRes = poDevice->CreateImage(bOnlyProcData ? pCfg->m_dwHighestInByte : pCfg->m_dwInputByteSize,
                                  bOnlyProcData ? pCfg->m_dwHighestOutByte : pCfg->m_dwOutputByteSize);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (!bTemporary) {
        // The size of the diagnosis image is a result of creating the cyclic commands, so that
        // image cannot be made earlier. The member takes the size over only when the step
        // succeeded.
        EC_T_INT nDiagSize = 0;
        dwRes = DeviceFactoryCreateCyclicCmds(pCfg, pMaster, &nDiagSize);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        m_nWkcStateDiagImageSize = nDiagSize;
        dwRes = pMaster->CreateDiagnosisImage((EC_T_DWORD)m_nWkcStateDiagImageSize);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        // This question can only be put once the image and the cyclic commands both exist.
        dwRes = pMaster->IsAnyCmdExceedingImage();
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        dwRes = CreateCycCmdWkcLists(pMaster);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        dwRes = DeviceFactoryInitHotConnect(pMaster);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        /* a master without its port lists could not close or open ports later: refuse it now */
        dwRes = pMaster->CreatePortList();
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        /* a master missing part of the expected topology would match the bus against the wrong neighbours */
        dwRes = pMaster->SBCreateCfgTopology();
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    // The master decides how many ranges there are. Where the configuration has none for an index,
    // the master's range is left as it is.
    for (EC_T_DWORD dwIdx = 0; dwIdx < pMaster->SBFreeRanges(); dwIdx++) {
        const ECX_T_ADDRRANGE* pRange = pCfg->GetAddressRange(dwIdx);
        if (pRange != EC_NULL) {
            pMaster->SBSetFreeRange(dwIdx, pRange->wBegin, pRange->wEnd);
        }
    }
    return EC_E_NOERROR;
}

EC_T_VOID CEcDeviceFactory::SetCopyOffset(CZentrel* pMaster) const
{
    const CEcConfigData* pCfg = m_poEcConfigData;
    EC_T_BOOL  bDefined = EC_FALSE;
    // Signed and 64 bits wide, so that an image offset above the command offset shows up as a
    // negative value instead of wrapping to a huge unsigned one. If neither direction has a
    // command offset, the result stays 0.
    EC_T_INT64 nOffset  = 0;
    // The command offset is divided by 8 to compare it with the image offset: 1024 / 8 - 100 gives
    // 28. The marker for no offset has to be left out, as it would otherwise enter the calculation
    // as 536870911.
    if (pCfg->m_dwLowestSlaveSend != C_dwNoOffset) {
        nOffset  = (EC_T_INT64)(pCfg->m_dwLowestSlaveSend / 8) - (EC_T_INT64)pCfg->m_dwLowestOutOffset;
        bDefined = EC_TRUE;
    }
    if (pCfg->m_dwLowestSlaveRecv != C_dwNoOffset) {
        EC_T_INT64 nIn = (EC_T_INT64)(pCfg->m_dwLowestSlaveRecv / 8) - (EC_T_INT64)pCfg->m_dwLowestInOffset;
        // The smaller difference serves both directions. With 28 from above and 640 / 8 - 60 = 20
        // here, 20 is kept; a direction that stands alone is used as it is.
        nOffset        = bDefined ? EC_MIN(nOffset, nIn) : nIn;
    }
    /* an image offset below the command's would make the master copy in front of the image */
    pMaster->m_dwCopyOffset = (nOffset < 0) ? 0 : (EC_T_DWORD)nOffset;
}

EC_T_DWORD CEcDeviceFactory::CreateCycCmdWkcLists(CZentrel* pMaster)
{
    // Read once, so that the allocation, the calls for each slave and the release all work with
    // the same number.
    EC_T_DWORD dwNumCmds = m_poEcConfigData->GetNumCyclicCmds();
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    /* each slave's entries are written before they are copied: the scratch needs no zeroing */
    EC_T_CYC_CMD_WKC_DESC_ENTRY* aScratch =
        (EC_T_CYC_CMD_WKC_DESC_ENTRY*)EcCfgAllocUninit(pMLog, (size_t)dwNumCmds * sizeof(EC_T_CYC_CMD_WKC_DESC_ENTRY));
    if (aScratch == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EC_T_DWORD dwRes = EC_E_NOERROR;
    // A failure ends the loop through its condition and not by a return, so the scratch array is
    // freed on that path as well.
    for (EC_T_DWORD dwIdx = 0; (dwRes == EC_E_NOERROR) && (dwIdx < pMaster->m_nCfgSlaveCount); dwIdx++) {
        dwRes = DeviceFactoryCreateCycCmdWkcList(pMaster, pMaster->m_ppEcSlave[dwIdx], aScratch, dwNumCmds);
    }
    EcCfgFree(pMLog, aScratch, (size_t)dwNumCmds * sizeof(EC_T_CYC_CMD_WKC_DESC_ENTRY));
    return dwRes;
}

EC_T_DWORD CEcDeviceFactory::DeviceFactoryCreateProcessVarInfoEntries(CZentrel* pMaster)
{
    EC_T_DWORD dwRes = EC_E_NOERROR;
    for (EC_T_DWORD dwDir = 0; dwDir < 2; dwDir++) {
        EC_T_BOOL bInput = (dwDir == 0) ? EC_TRUE : EC_FALSE;
        EC_T_DWORD dwNum = bInput ? m_poEcConfigData->m_dwNumProcessInputVarInfoEntries
                                  : m_poEcConfigData->m_dwNumProcessOutputVarInfoEntries;
        for (EC_T_DWORD dwIdx = 0; dwIdx < dwNum; dwIdx++) {
            EC_T_PD_VAR_INFO_INTERN* pVar = EC_NULL;
            if (m_poEcConfigData->GetProcessVarInfoEntry(&pVar, dwIdx, bInput) == EC_E_NOERROR) {
                dwRes = pMaster->AddProcessVarInfoEntry(pVar, bInput);
            }
        }
    }
    return dwRes;
}

namespace {

/* the slave of a configuration record that gets created: not excluded and with a station address */
EC_T_ENI_SLAVE* CreatedEniSlave(const EC_T_CONFIG_DATA_SLAVE* pCfgSlave)
{
    // SortCreatedSlaves and CreateSlaves must both select through this function. If they differed,
    // the sorted array would name slaves the master does not have, and CheckPreviousPorts would
    // accept references to them.
    EC_T_ENI_SLAVE* pEniSlave = (pCfgSlave == EC_NULL) ? EC_NULL : pCfgSlave->pEniSlave;
    return ((pEniSlave == EC_NULL) || pCfgSlave->bExcluded || (pEniSlave->wPhysAddr == 0)) ? EC_NULL : pEniSlave;
}

/* the first index of apByAddr (ordered by station address) at wAddr or above */
EC_T_DWORD LowerBound(EC_T_ENI_SLAVE* const* apByAddr, EC_T_DWORD dwNum, EC_T_WORD wAddr)
{
    // Halves the range until dwLo meets dwHi. For 1001, 1002, 1002, 1005 and address 1002 it gives
    // index 1, the first of the equal ones; for 1003 it gives 3. An address above all others gives
    // dwNum, so callers must test the index before they read the entry.
    EC_T_DWORD dwLo = 0, dwHi = dwNum;
    while (dwLo < dwHi) {
        const EC_T_DWORD dwMid = (dwLo + dwHi) / 2;
        if (apByAddr[dwMid]->wPhysAddr < wAddr) {
            dwLo = dwMid + 1;
        } else {
            dwHi = dwMid;
        }
    }
    return dwLo;
}

} // namespace

EC_T_DWORD CEcDeviceFactory::DeviceFactoryCreateSlaves(CZentrel* pMaster)
{
    /* the slaves that get created, ordered by station address: the walks that find a slave by its address search
     * there instead of walking every slave for each one */
    const EC_T_DWORD    dwMax    = m_poEcConfigData->m_dwNumCfgDataSlaves;
    EC_T_MEMORY_LOGGER* pMLog    = GetMemLog();
    EC_T_ENI_SLAVE**    apByAddr = (EC_T_ENI_SLAVE**)EcCfgAlloc(pMLog, (size_t)dwMax * sizeof(EC_T_ENI_SLAVE*));
    // With no configured slaves the request is for 0 bytes, and EC_NULL is then no lack of memory:
    // the count stays 0 and the array is never read.
    if ((apByAddr == EC_NULL) && (dwMax != 0)) {
        return EC_E_NOMEMORY;
    }
    const EC_T_DWORD dwNum = SortCreatedSlaves(apByAddr);
    // The array points at the configuration's own records, so the counts written here are already
    // in place when CreateSlaves passes those records to the master, and freeing the array leaves
    // the records alone.
    CountProcVarsPerSlave(pMaster, apByAddr, dwNum);
    EC_T_DWORD dwRes = CreateSlaves(pMaster);
    if (dwRes == EC_E_NOERROR) {
        dwRes = CheckPreviousPorts(pMaster, apByAddr, dwNum);
    }
    EcCfgFree(pMLog, apByAddr, (size_t)dwMax * sizeof(EC_T_ENI_SLAVE*));
    return dwRes;
}

EC_T_DWORD CEcDeviceFactory::CreateSlaves(CZentrel* pMaster)
{
    EC_T_WORD wAutoIncAddr = 0;
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_poEcConfigData->m_dwNumCfgDataSlaves; dwIdx++) {
        EC_T_ENI_SLAVE* pEniSlave = CreatedEniSlave(m_poEcConfigData->m_apoCfgDataSlave[dwIdx]);
        if (pEniSlave == EC_NULL) {
            continue;
        }
        pEniSlave->wAutoIncAddr = wAutoIncAddr;
        CEcSlave* pSlave = pMaster->CreateSlave(pEniSlave);
        if (pSlave == EC_NULL) {
            /* a configuration the master cannot hold whole is not applied */
            EC_LOGMSG(m_poEcConfigData->LogParms(), EC_LOG_LEVEL_ERROR,
                      "CEcDeviceFactory::DeviceFactoryCreateSlaves(): slave %d cannot be created\n", (EC_T_INT)pEniSlave->wPhysAddr);
            return EC_E_NOMEMORY;
        }
        EC_T_DWORD dwRes = pMaster->AddSlaveToList(pSlave);
        if (dwRes != EC_E_NOERROR) {
            // The size has to be asked while the object still exists. The list did not take this
            // slave, so it is released here with the master's logger; slaves added earlier stay
            // with the master.
            EC_T_DWORD dwSize = pSlave->GetThisSize();
            pSlave->~CEcSlave();
            EcCfgFree(pMaster->GetMemLog(), pSlave, dwSize);
            return dwRes;
        }
        CEcDistributedClocks* pDc = pMaster->m_pDistributedClks;
        // The address is passed on only while the clock object has no configured reference slave,
        // so one that is already set is not replaced.
        if (pEniSlave->bDcReferenceClock && (pDc != EC_NULL) && (pDc->m_pCfgSlaveRefClock == EC_NULL)) {
            pDc->SetRefClockFixedAddr(pEniSlave->wPhysAddr);
        }
        // The position counts down in 16 bits, so the created slaves get 0, 65535, 65534 and so on
        // in configuration order. Skipped slaves never reach this line and leave no gap.
        wAutoIncAddr = (EC_T_WORD)(wAutoIncAddr - 1);
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDeviceFactory::SortCreatedSlaves(EC_T_ENI_SLAVE** apByAddr) const
{
    EC_T_DWORD dwNum = 0;
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_poEcConfigData->m_dwNumCfgDataSlaves; dwIdx++) {
        EC_T_ENI_SLAVE* pEniSlave = CreatedEniSlave(m_poEcConfigData->m_apoCfgDataSlave[dwIdx]);
        if (pEniSlave == EC_NULL) {
            continue;
        }
        /* insertion: a configuration lists its slaves mostly in address order already */
        EC_T_DWORD dwPos = dwNum++;
        // Only larger addresses move up, so slaves with equal addresses keep their configuration
        // order. For 1001, 1003, 1002 the last one shifts 1003 from position 1 to 2 and takes
        // position 1.
        while ((dwPos > 0) && (apByAddr[dwPos - 1]->wPhysAddr > pEniSlave->wPhysAddr)) {
            apByAddr[dwPos] = apByAddr[dwPos - 1];
            dwPos--;
        }
        apByAddr[dwPos] = pEniSlave;
    }
    return dwNum;
}

EC_T_VOID CEcDeviceFactory::CountProcVarsPerSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* const* apByAddr, EC_T_DWORD dwNum) const
{
    // The counts live in the configuration's records and are added to below, so applying the
    // configuration again without this reset would count on from the old values. A slave without
    // variables keeps 0 everywhere; its first and last index mean nothing while the count is 0.
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwNum; dwIdx++) {
        EC_T_ENI_SLAVE* pEniSlave = apByAddr[dwIdx];
        pEniSlave->wNumProcessVarsInp = pEniSlave->wProcessVarsInpIndexFirst = pEniSlave->wProcessVarsInpIndexLast = 0;
        pEniSlave->wNumProcessVarsOutp = pEniSlave->wProcessVarsOutIndexFirst = pEniSlave->wProcessVarsOutIndexLast = 0;
    }
    // Inputs and outputs are numbered separately, so a stored index is valid only in the master's
    // list of its own direction.
    for (EC_T_DWORD dwDir = 0; dwDir < 2; dwDir++) {
        const EC_T_BOOL                bInput  = (dwDir == 0) ? EC_TRUE : EC_FALSE;
        EC_T_PD_VAR_INFO_INTERN* const* apVars = bInput ? pMaster->m_apProcVarInfoEntriesInp : pMaster->m_apProcVarInfoEntriesOutp;
        const EC_T_DWORD dwNumVars = bInput ? pMaster->m_dwProcVarInfoNumEntriesInp : pMaster->m_dwProcVarInfoNumEntriesOutp;
        for (EC_T_DWORD dwVar = 0; dwVar < dwNumVars; dwVar++) {
            // Equal addresses lie side by side in the sorted array, so the walk can end at the
            // first different one. A variable whose address no created slave has is counted
            // nowhere.
            const EC_T_WORD wAddr = apVars[dwVar]->wFixedAddr;
            /* every slave at that address counts it, as a look-up by address would */
            for (EC_T_DWORD dwAt = LowerBound(apByAddr, dwNum, wAddr); (dwAt < dwNum) && (apByAddr[dwAt]->wPhysAddr == wAddr);
                 dwAt++) {
                EC_T_ENI_SLAVE* pEniSlave = apByAddr[dwAt];
                EC_T_WORD*      pwCount   = bInput ? &pEniSlave->wNumProcessVarsInp : &pEniSlave->wNumProcessVarsOutp;
                // The first index is set once and the last one at every hit: variables 4, 5 and 9
                // of a slave give count 3, first 4, last 9. The range may hold variables of other
                // slaves, here 6 to 8.
                if (*pwCount == 0) {
                    *(bInput ? &pEniSlave->wProcessVarsInpIndexFirst : &pEniSlave->wProcessVarsOutIndexFirst) = (EC_T_WORD)dwVar;
                }
                *(bInput ? &pEniSlave->wProcessVarsInpIndexLast : &pEniSlave->wProcessVarsOutIndexLast) = (EC_T_WORD)dwVar;
                (*pwCount)++;
            }
        }
    }
}

EC_T_DWORD CEcDeviceFactory::CheckPreviousPorts(CZentrel* pMaster, EC_T_ENI_SLAVE* const* apByAddr, EC_T_DWORD dwNum) const
{
    /* every slave of the index has been created */
    for (EC_T_DWORD dwIdx = 0; dwIdx < pMaster->m_nCfgSlaveCount; dwIdx++) {
        const EC_T_ENI_SLAVE* pEniSlave = pMaster->m_ppEcSlave[dwIdx]->m_pEniSlave;
        // The count comes from the configuration record and is capped before it serves as an index
        // into aoPreviousPort.
        EC_T_DWORD dwNumPorts = EC_MIN((EC_T_DWORD)pEniSlave->wNumPreviousPorts, (EC_T_DWORD)EC_CFG_MAX_PREV_PORTS);
        for (EC_T_DWORD dwPort = 0; dwPort < dwNumPorts; dwPort++) {
            const EC_T_SLAVE_PORT_DESC& oPrev = pEniSlave->aoPreviousPort[dwPort];
            const EC_T_DWORD            dwAt  = LowerBound(apByAddr, dwNum, oPrev.wSlaveAddress);
            // A reference passes if it names no slave, carries the excluded flag, or names a
            // created slave. Excluded slaves are not in the sorted array, so a reference to one is
            // an error unless the flag is set.
            if ((oPrev.wSlaveAddress == 0) || (oPrev.wPortNumber & EC_CFG_PORT_EXCLUDED_FLAG) ||
                ((dwAt < dwNum) && (apByAddr[dwAt]->wPhysAddr == oPrev.wSlaveAddress))) {
                continue;
            }
            EC_LOGMSG(m_poEcConfigData->LogParms(), EC_LOG_LEVEL_ERROR,
                      "Slave with EtherCAT address=%d referenced at slave with EtherCAT address=%d missing!\n",
                      (EC_T_INT)oPrev.wSlaveAddress, (EC_T_INT)pEniSlave->wPhysAddr);
            return EC_E_WRONG_FORMAT;
        }
    }
    return EC_E_NOERROR;
}
