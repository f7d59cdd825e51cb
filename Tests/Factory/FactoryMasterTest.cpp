/* A master built by the device factory from the embedded ENI, its configuration applied, on the mirrored bus */
#include "FactoryRig.h"
#include "MasterOnBusRig.h"

#include "EcCycCmdConfig.h"
#include "EcError.h"
#include "EcMbSlave.h"
#include "EcSdoServ.h"

#include <algorithm>

namespace {

/* the configuration's variables of one station address */
EC_T_WORD CfgVarsOf(CEcConfigData& oCfg, EC_T_WORD wAddr, EC_T_BOOL bInput)
{
    EC_T_WORD  n     = 0;
    EC_T_DWORD dwNum = bInput ? oCfg.m_dwNumProcessInputVarInfoEntries : oCfg.m_dwNumProcessOutputVarInfoEntries;
    for (EC_T_DWORD i = 0; i < dwNum; i++) {
        EC_T_PD_VAR_INFO_INTERN* pVar = nullptr;
        if ((oCfg.GetProcessVarInfoEntry(&pVar, i, bInput) == EC_E_NOERROR) && (pVar->wFixedAddr == wAddr)) {
            n++;
        }
    }
    return n;
}

/* a slave's variables of one direction as a walk over the master's table finds them: count, first and last index */
struct VarRun
{
    EC_T_DWORD dwNum = 0, dwFirst = 0, dwLast = 0;
};

VarRun MasterVarsOf(const CZentrel& m, EC_T_WORD wAddr, EC_T_BOOL bInput)
{
    VarRun o;
    EC_T_DWORD dwNum = bInput ? m.m_dwProcVarInfoNumEntriesInp : m.m_dwProcVarInfoNumEntriesOutp;
    for (EC_T_DWORD i = 0; i < dwNum; i++) {
        const EC_T_PD_VAR_INFO_INTERN* pVar = bInput ? m.m_apProcVarInfoEntriesInp[i] : m.m_apProcVarInfoEntriesOutp[i];
        if (pVar->wFixedAddr == wAddr) {
            o.dwFirst = (o.dwNum++ == 0) ? i : o.dwFirst;
            o.dwLast  = i;
        }
    }
    return o;
}

} // namespace

TEST(FactoryMaster, EachSlaveKnowsItsVariablesAlsoWhenTheSlavesAreNotListedInAddressOrder)
{
    FactoryRig r;
    ASSERT_GT(r.oCfg.m_dwNumCfgDataSlaves, 3u);
    /* the slaves listed backwards, their variables still in the image's order: every slave's run lies elsewhere */
    std::reverse(r.oCfg.m_apoCfgDataSlave, r.oCfg.m_apoCfgDataSlave + r.oCfg.m_dwNumCfgDataSlaves);
    ASSERT_EQ(EC_E_NOERROR, r.CreateAndApply());
    CZentrel& m = *r.pMaster;
    ASSERT_EQ(r.oCfg.m_dwNumCfgDataSlaves, m.m_nCfgSlaveCount);
    EC_T_DWORD dwWithVars = 0;
    for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
        const EC_T_ENI_SLAVE* pEni = m.m_ppEcSlave[i]->m_pEniSlave;
        SCOPED_TRACE(pEni->wPhysAddr);
        const VarRun oIn  = MasterVarsOf(m, pEni->wPhysAddr, EC_TRUE);
        const VarRun oOut = MasterVarsOf(m, pEni->wPhysAddr, EC_FALSE);
        EXPECT_EQ(oIn.dwNum, pEni->wNumProcessVarsInp);
        EXPECT_EQ(oIn.dwFirst, pEni->wProcessVarsInpIndexFirst);
        EXPECT_EQ(oIn.dwLast, pEni->wProcessVarsInpIndexLast);
        EXPECT_EQ(oOut.dwNum, pEni->wNumProcessVarsOutp);
        EXPECT_EQ(oOut.dwFirst, pEni->wProcessVarsOutIndexFirst);
        EXPECT_EQ(oOut.dwLast, pEni->wProcessVarsOutIndexLast);
        dwWithVars += ((oIn.dwNum + oOut.dwNum) != 0) ? 1 : 0;
    }
    EXPECT_GT(dwWithVars, 2u);
}

TEST(FactoryMaster, EmbeddedEniGivesItsSlavesVariablesCyclicCommandsAndWkcLists)
{
    MasterOnBusRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwCreateResult);
    ASSERT_EQ(EC_E_NOERROR, r.dwOpenResult);
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    CZentrel& m = *r.pMaster;
    ASSERT_EQ(r.oCfg.m_dwNumCfgDataSlaves, m.m_nCfgSlaveCount);
    ASSERT_GT(m.m_nCfgSlaveCount, 2u);

    EC_T_DWORD dwMbx = 0;
    for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
        SCOPED_TRACE(i);
        CEcSlave*             pSlave = m.m_ppEcSlave[i];
        const EC_T_ENI_SLAVE* pEni   = r.oCfg.GetEniSlave(i);
        EXPECT_EQ(pEni, pSlave->m_pEniSlave);
        EXPECT_EQ(i, pSlave->m_dwSlaveId);
        EXPECT_EQ(pEni->wPhysAddr, pSlave->m_wFixedAddr);
        EXPECT_EQ((EC_T_WORD)(0 - i), pSlave->m_wAutoIncAddr);
        EXPECT_EQ(r.pDevice, pSlave->m_poEcDevice);
        EXPECT_EQ(pSlave, m.m_pSDOService->GetConfiguredSlave(i));
        EXPECT_EQ(pEni->sParm.bMailbox != 0, pSlave->HasMailBox() != EC_FALSE);
        if (pSlave->HasMailBox()) {
            EXPECT_EQ(pSlave, m.m_ppEcMbSlave[dwMbx++]);
        }
        EXPECT_EQ(0u, pSlave->m_dwHCGroupId);

        /* the process variables of the slave, as the master lists them */
        EXPECT_EQ(CfgVarsOf(r.oCfg, pEni->wPhysAddr, EC_TRUE), pEni->wNumProcessVarsInp);
        EXPECT_EQ(CfgVarsOf(r.oCfg, pEni->wPhysAddr, EC_FALSE), pEni->wNumProcessVarsOutp);
        if (pEni->wNumProcessVarsInp != 0) {
            EXPECT_EQ(pEni->wPhysAddr, m.m_apProcVarInfoEntriesInp[pEni->wProcessVarsInpIndexFirst]->wFixedAddr);
            EXPECT_EQ(pEni->wPhysAddr, m.m_apProcVarInfoEntriesInp[pEni->wProcessVarsInpIndexLast]->wFixedAddr);
        }
        if (pEni->wNumProcessVarsOutp != 0) {
            EXPECT_EQ(pEni->wPhysAddr, m.m_apProcVarInfoEntriesOutp[pEni->wProcessVarsOutIndexFirst]->wFixedAddr);
            EXPECT_EQ(pEni->wPhysAddr, m.m_apProcVarInfoEntriesOutp[pEni->wProcessVarsOutIndexLast]->wFixedAddr);
        }

        /* the working-counter list: every cyclic command the slave adds to, with its increment */
        EC_T_DWORD dwExpected = 0;
        for (EC_T_WORD c = 0; c < m.m_aCyclicEntryMgmtDesc[0].wTotalNumCmds; c++) {
            const EcCycCmdConfigDesc* pCmd = m.m_aCyclicEntryMgmtDesc[0].apEcAllCycCmdConfigDesc[c];
            EC_T_WORD                 wInc = GetCycCmdWkcIncrement(pSlave, pCmd);
            if (wInc == 0) {
                continue;
            }
            ASSERT_LT(dwExpected, pSlave->m_dwNumCycCmdWkc);
            EXPECT_EQ(pCmd, pSlave->m_aCycCmdWkcList[dwExpected].pCycCmdCfgDesc);
            EXPECT_EQ(wInc, pSlave->m_aCycCmdWkcList[dwExpected].wWkcIncrement);
            dwExpected++;
        }
        EXPECT_EQ(dwExpected, pSlave->m_dwNumCycCmdWkc);
        EXPECT_GT(pSlave->m_dwNumCycCmdWkc, 0u); /* the AL-status read at least */
    }
    EXPECT_EQ(dwMbx, m.m_nEcMbSlave);
    EXPECT_EQ(r.oCfg.m_dwNumProcessInputVarInfoEntries, m.m_dwProcVarInfoNumEntriesInp);
    EXPECT_EQ(r.oCfg.m_dwNumProcessOutputVarInfoEntries, m.m_dwProcVarInfoNumEntriesOutp);
    EXPECT_EQ(r.oCfg.GetNumCyclicCmds(), m.GetNumCycCmds());
    EXPECT_EQ(r.oCfg.m_dwConfigCheckSum, m.m_pSDOService->m_oBusDiagnosis.dwCRC32ConfigCheckSum);

    /* group 0 holds every slave and adds up to the configured working counters */
    const EC_T_HOTCONNECT_GROUP* pGroup0 = m.m_oHotConnect.GetGroup(0);
    ASSERT_NE(nullptr, pGroup0);
    EXPECT_EQ(m.m_nCfgSlaveCount, pGroup0->dwGrpMembers);
    EXPECT_EQ(nullptr, m.m_oHotConnect.GetGroup(1));
    EXPECT_TRUE(pGroup0->bGroupPresent && pGroup0->bGroupActive && pGroup0->bGroupComplete);
    EXPECT_EQ(m.GetNumCycCmds(), m.m_oHotConnect.m_dwCmdsInList);
    for (const EC_T_CYC_CMD_WKC_DESC_ENTRY* pShare = pGroup0->aCycCmdWkcList; pShare->pCycCmdCfgDesc != nullptr; pShare++) {
        EXPECT_EQ(pShare->pCycCmdCfgDesc->wConfiguredWkc, pShare->wWkcIncrement);
    }
    /* a port may be closed at any slave on the bus, configured or not */
    EXPECT_EQ((EC_T_DWORD)m.m_wMaxBusSlaves, m.m_oHotConnect.m_oClosedPorts.m_dwMaxPortEntries);

    /* on the bus, in INIT, every slave answers the cyclic AL-status read */
    m.m_wCurMasterDeviceState = eEcatState_INIT;
    m.m_wReqMasterDeviceState = eEcatState_INIT;
    r.Jobs(5);
    EXPECT_EQ(m.m_nCfgSlaveCount, m.m_wALStatusWkc);
    EXPECT_EQ(EC_E_NOERROR, m.RefreshLinkStatus());
}

namespace {

/* every acyclic frame slot of the master scribbled over, as a long run leaves them */
EC_T_VOID ScribbleFrameSlots(CZentrel& m)
{
    for (EC_T_DWORD i = 0; i < m.m_dwNumAcycFrames; i++) {
        CEcSlaveFrame& o = m.m_aoEcSlaveFrame[i];
        o.m_nNumCmdsInFrame  = 3;
        o.m_retry            = 7;
        o.m_nSpace           = 5;
        o.m_byEcCmdHeaderIDX = 0;
        memset(o.m_EthernetFrame, 0xEE, sizeof(o.m_EthernetFrame));
        memset(o.m_aEcCmdDesc, 0xEE, o.m_dwCmdDescCapacity * sizeof(ECAT_SLAVECMD_DESC));
    }
}

} // namespace

/* the frame slots a master hands over are taken by the next one of as many slots and datagrams, their tables as
 * they are, the rest of each slot as a new one's; a master of another size frees them and books them off */
TEST(FactoryMaster, TheNextMasterTakesTheFrameSlotsWhenTheyFitAndStartsThemAsNew)
{
    FactoryRig r;
    ASSERT_EQ(EC_E_NOERROR, r.Create());
    const size_t nUsage32 = r.oDevLog.nCurrUsage;
    ScribbleFrameSlots(*r.pMaster);
    EC_T_KEPT_ACYC_FRAMES oKept = {};
    r.pMaster->KeepAcycFrames(&oKept);
    ASSERT_NE(nullptr, oKept.aoFrames);
    CEcSlaveFrame* const aoSlots = oKept.aoFrames;
    r.Delete();
    r.oFactoryParms.pKeptAcycFrames = &oKept;
    ASSERT_EQ(EC_E_NOERROR, r.Create());
    CZentrel& m = *r.pMaster;
    EXPECT_EQ(nullptr, oKept.aoFrames);
    ASSERT_EQ(aoSlots, m.m_aoEcSlaveFrame);
    EXPECT_EQ(nUsage32, r.oDevLog.nCurrUsage);
    EXPECT_EQ(m.m_dwNumAcycFrames, m.m_pFreeSlaveFrameDescFifo->GetCount());
    for (EC_T_DWORD i = 0; i < m.m_dwNumAcycFrames; i++) {
        SCOPED_TRACE(i);
        const CEcSlaveFrame& o = m.m_aoEcSlaveFrame[i];
        EXPECT_EQ(0xEE, ((const EC_T_BYTE*)o.m_aEcCmdDesc)[0]); /* the table taken, not cleared */
        EXPECT_EQ(m.m_dwMaxAcycCmdsPerFrame, o.m_dwCmdDescCapacity);
        EXPECT_EQ(0u, o.m_nNumCmdsInFrame);
        EXPECT_EQ(0u, o.m_retry);
        EXPECT_EQ(0u, o.m_nSpace);
        EXPECT_EQ((EC_T_BYTE)(m.m_byMinAcycCmdIdx + i), o.m_byEcCmdHeaderIDX);
        EXPECT_EQ(&m.m_aSlaveFrameDesc[i], o.m_pSlaveFrameDesc);
        EXPECT_EQ(0, memcmp(&o.m_EthernetFrame[0], m.m_pEniMaster->oMacDest.b, 6));
        EXPECT_EQ(0, memcmp(&o.m_EthernetFrame[6], m.m_oMacSrc.b, 6));
        EXPECT_EQ(0, o.m_EthernetFrame[100]); /* nothing of the frames before */
    }

    /* fewer slots: nothing is taken, the old ones are booked off */
    m.KeepAcycFrames(&oKept);
    r.Delete();
    r.oParms.dwMaxAcycFramesQueued = 16;
    ASSERT_EQ(EC_E_NOERROR, r.Create());
    EXPECT_EQ(nullptr, oKept.aoFrames);
    EXPECT_EQ(16u, r.pMaster->m_dwNumAcycFrames);
    EXPECT_EQ(16u, r.pMaster->m_pFreeSlaveFrameDescFifo->GetCount());
    FactoryRig oFresh;
    oFresh.oParms.dwMaxAcycFramesQueued = 16;
    ASSERT_EQ(EC_E_NOERROR, oFresh.Create());
    EXPECT_EQ(oFresh.oDevLog.nCurrUsage, r.oDevLog.nCurrUsage);
}
