/*
 * Builds a master whose configured slaves are entered by hand, then steps its bus scan one job at
 * a time. The constructor first swaps the segment if the options ask for another, then sets the
 * features, and last enters slaves, groups, topology and address ranges, each step resting on the
 * ones before. Scan starts the master's state machine and calls Job until the machine answers or
 * the job limit is reached. Time moves only in Job, so a scan's time limit is measured in jobs of
 * one millisecond.
 */
#include "ScanRig.h"

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcMbSlave.h"
#include "HostPlatform.h"
#include "RequireNetwork.h"
#include "SimNetworkBuilder.h"

#include <algorithm>
#include <vector>

namespace {

const EC_T_DWORD C_dwCycleMs = 1;

/* a configured slave of the ENI entry, booked and freed by the master as the configuration's are */
CEcSlave* NewCfgSlave(CZentrel& oMaster, EC_T_ENI_SLAVE* pEniSlave)
{
    // Mailbox slaves need the derived class, which also takes the master's millisecond counter.
    // Both kinds are built in place in memory booked under the master's log.
    if (pEniSlave->sParm.bMailbox) {
        void* pvMem = EcCfgAlloc(oMaster.GetMemLog(), sizeof(CEcMbSlave));
        return new (pvMem) CEcMbSlave(&oMaster, pEniSlave, oMaster.m_poEcDevice, oMaster.m_dwMsecCounter);
    }
    void* pvMem = EcCfgAlloc(oMaster.GetMemLog(), sizeof(CEcSlave));
    return new (pvMem) CEcSlave(&oMaster, pEniSlave, oMaster.m_poEcDevice);
}

/* the configured slave of an ENI record */
CEcSlave* CfgSlaveOf(CZentrel& oMaster, const EC_T_ENI_SLAVE* pEniSlave)
{
    for (EC_T_DWORD dwIdx = 0; dwIdx < oMaster.m_nCfgSlaveCount; dwIdx++) {
        // Compares addresses, not contents, so the record has to come from the same configuration
        // the slaves were built from.
        if (oMaster.m_ppEcSlave[dwIdx]->m_pEniSlave == pEniSlave) {
            return oMaster.m_ppEcSlave[dwIdx];
        }
    }
    return nullptr;
}

/* the hot-connect groups as applying the configuration fills them: group 0 holds every slave of no optional
 * group and is complete, present and active; optional group g holds the ENI's group g - 1, headed by its first */
void EnterHotConnectGroups(CZentrel& oMaster, CEcConfigData& oCfg)
{
    CEcHotConnect& oHc = oMaster.m_oHotConnect;
    ASSERT_EQ(EC_E_NOERROR, oHc.CreateHCGroups(oCfg.m_dwNumHCGroups));
    // One list more than the ENI has groups, for group 0: two optional groups give lists 0 to 2,
    // and list 2 is filled from entry 1 of the configuration.
    std::vector<std::vector<CEcSlave*>> aMembers(oCfg.m_dwNumHCGroups + 1);
    for (EC_T_DWORD dwGroup = 1; dwGroup <= oCfg.m_dwNumHCGroups; dwGroup++) {
        const EC_T_HC_GROUP_CFG_DESC* pCfgGroup = oCfg.m_apoHotConnectGroup[dwGroup - 1];
        for (EC_T_DWORD dwMember = 0; dwMember < pCfgGroup->dwNumGroupMembers; dwMember++) {
            CEcSlave* pSlave = CfgSlaveOf(oMaster, pCfgGroup->apGroupMember[dwMember]);
            ASSERT_NE(nullptr, pSlave);
            pSlave->m_dwHCGroupId     = dwGroup;
            pSlave->m_bIsGHCGroupHead = (dwMember == 0) ? EC_TRUE : EC_FALSE;
            aMembers[dwGroup].push_back(pSlave);
        }
    }
    // Has to follow the loop above, which sets the group ids: whatever still has id 0 belongs to
    // no optional group.
    for (EC_T_DWORD dwIdx = 0; dwIdx < oMaster.m_nCfgSlaveCount; dwIdx++) {
        if (oMaster.m_ppEcSlave[dwIdx]->m_dwHCGroupId == 0) {
            aMembers[0].push_back(oMaster.m_ppEcSlave[dwIdx]);
        }
    }
    for (EC_T_DWORD dwGroup = 0; dwGroup < aMembers.size(); dwGroup++) {
        EC_T_HOTCONNECT_GROUP* pGroup = oHc.GetGroup(dwGroup);
        pGroup->oHCGroupType          = (dwGroup == 0) ? hcgrouptype_mandatory : hcgrouptype_optional;
        pGroup->dwGrpMembers          = (EC_T_DWORD)aMembers[dwGroup].size();
        // The group keeps a plain array, so the members are copied out of the vectors, which end
        // with this function.
        pGroup->ppGroupMembers =
            (CEcSlave**)EcCfgAlloc(oMaster.GetMemLog(), aMembers[dwGroup].size() * sizeof(CEcSlave*));
        std::copy(aMembers[dwGroup].begin(), aMembers[dwGroup].end(), pGroup->ppGroupMembers);
        pGroup->bGroupComplete        = (dwGroup == 0) ? EC_TRUE : EC_FALSE;
        pGroup->bGroupPresent         = pGroup->bGroupComplete;
        pGroup->bGroupActive          = pGroup->bGroupComplete;
        pGroup->bGroupPresentNotified = EC_TRUE;
        pGroup->bGroupTargStateSet    = EC_TRUE;
    }
}

} // namespace

ScanRig::ScanRig(const ScanRigOptions& oOptions) : MasterOnBus(32, nullptr, oOptions.pEniDoc)
{
    std::unique_ptr<SimSegment> pOther;
    // The first option set wins: mirror, then fnNetwork, then line. With none of them, pOther
    // stays null and the base class's segment is kept.
    if (oOptions.bMirror) {
        SimEniNetwork oNet(oCfg);
        if (oOptions.fnVary) {
            oOptions.fnVary(oNet);
        }
        pOther = RequireMirror(oNet, &SimSegment::HostClockNs);
    } else if (oOptions.fnNetwork) {
        pOther = RequireNetwork(oOptions.fnNetwork());
    } else if (oOptions.nLineSlaves != 0) {
        pOther = RequireNetwork(SimNetworkBuilder::LineNetwork(oOptions.nLineSlaves));
    }
    if (pOther != nullptr) {
        std::unique_ptr<WireTap> pNewTap(new WireTap(&pOther->MasterPort(0)));
        // The order matters: the emulator is moved to the new tap before the old one is destroyed,
        // and the old tap goes before the segment whose port it was given.
        oEmu.Plug(1, pNewTap.get());
        pTap     = std::move(pNewTap);
        pSegment = std::move(pOther);
    }
    if (oOptions.bFeatureField) {
        EC_T_MEMORY_LOGGER         oFfLog    = {0, 0};
        EC_T_INTFEATUREFIELD_DESC* pFeatures = CZentrel::CreateFeatureField(0, &oFfLog);
        EXPECT_EQ(EC_E_NOERROR, pMaster->SetFeatureField(pFeatures));
        CZentrel::FreeFeatureField(pFeatures, &oFfLog);
    }
    if (!oOptions.bConfigured) {
        return;
    }
    // Slaves are entered in ENI order, so a slave's id is its index. They must be in the master's
    // table before the groups are entered, because CfgSlaveOf searches that table.
    for (EC_T_DWORD dwIdx = 0; dwIdx < oCfg.m_dwNumCfgDataSlaves; dwIdx++) {
        CEcSlave* pSlave    = NewCfgSlave(*pMaster, oCfg.GetEniSlave(dwIdx));
        pSlave->m_dwSlaveId = dwIdx;
        pMaster->m_ppEcSlave[pMaster->m_nCfgSlaveCount++] = pSlave;
    }
    EnterHotConnectGroups(*pMaster, oCfg);
    EXPECT_EQ(EC_E_NOERROR, pMaster->SBCreateCfgTopology());
    for (EC_T_DWORD dwIdx = 0; dwIdx < pMaster->SBFreeRanges(); dwIdx++) {
        const ECX_T_ADDRRANGE* pRange = oCfg.GetAddressRange(dwIdx);
        // A range the configuration does not have is set to 0 to 0, so that each of the master's
        // ranges gets a value.
        pMaster->SBSetFreeRange(dwIdx, (pRange == nullptr) ? 0 : pRange->wBegin, (pRange == nullptr) ? 0 : pRange->wEnd);
    }
    pMaster->m_bConfigLoaded = EC_TRUE;
    pMaster->m_bConfigured   = EC_TRUE;
}

EC_T_VOID ScanRig::Job()
{
    // Host time and the master's own counter advance by the same step before the timer work, so
    // both clocks agree while it runs.
    HostTimeAdvanceMs(C_dwCycleMs);
    pMaster->m_dwMsecCounter += C_dwCycleMs;
    pMaster->SuperviseAcycFrames();
    pMaster->OnMasterTimer();
    /* the acyclic send job follows the link when no cyclic send came before it */
    pMaster->RefreshLinkStatus();
    Cycle();
}

EC_T_DWORD ScanRig::Scan(EC_T_DWORD dwTimeout, EC_T_DWORD dwMaxJobs, EC_T_DWORD* pdwJobs)
{
    // If the start fails, nothing is released and *pdwJobs is left as it was.
    EC_T_DWORD dwRes = pMaster->StartBTBusScan(dwTimeout);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_DWORD dwJobs = 0;
    dwRes             = EC_E_BUSY;
    while ((dwRes == EC_E_BUSY) && (dwJobs < dwMaxJobs)) {
        Job();
        dwJobs++;
        dwRes = pMaster->WaitForBTStateMachine();
    }
    if (pdwJobs != nullptr) {
        *pdwJobs = dwJobs;
    }
    // Also reached when the job limit ran out; the release is then given EC_E_BUSY as the result.
    return pMaster->ReleaseBTStateMachine(dwRes);
}
