/*
 * The master timer job on the simulated segment: the rig enters the ENI's
 * configured slaves and expected topology, an idle topology sends nothing,
 * and a scan requested through the master is taken up and ends in the job,
 * its request released.
 */
#include "ScanRig.h"

#include "EcBusTopology.h"
#include "EcError.h"

TEST(ScanRig, EntersTheConfigurationAsApplyingItDoes)
{
    ScanRig oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CZentrel&       m = *oRig.pMaster;
    CEcBusTopology& t = *m.m_pBusTopology;
    ASSERT_EQ(oRig.oCfg.m_dwNumCfgDataSlaves, m.m_nCfgSlaveCount);
    ASSERT_FALSE(t.m_oFirstSlaveList.IsEmpty());
    EXPECT_EQ(m.m_ppEcSlave[0], t.m_oFirstSlaveList.GetFirstNode()->data);
    for (EC_T_DWORD i = 0; i < ECBT_NUM_ADDR_RANGES; i++) {
        EXPECT_EQ(oRig.oCfg.GetAddressRange(i)->wBegin, t.m_abFreeAddresses[i].wStartAddr) << i;
        EXPECT_EQ(oRig.oCfg.GetAddressRange(i)->wEnd, t.m_abFreeAddresses[i].wEndAddr) << i;
    }
    EXPECT_EQ(m.m_ppEcSlave[0]->m_pEniSlave->sParm.bMailbox != 0, m.m_ppEcSlave[0]->HasMailBox() != EC_FALSE);
}

TEST(ScanRig, MirrorsTheEniOnRequest)
{
    ScanRigOptions oMirror;
    oMirror.bMirror     = true;
    oMirror.bConfigured = false;
    ScanRig oMirrored(oMirror);
    EXPECT_EQ(oMirrored.oCfg.m_dwNumCfgDataSlaves, oMirrored.pSegment->SlaveCount());
    EXPECT_EQ(0u, oMirrored.pMaster->m_nCfgSlaveCount);
}

TEST(ScanRig, MasterTimerJobTakesARequestedScanAndEndsIt)
{
    ScanRig oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    for (int i = 0; i < 10; i++) {
        oRig.Job();
    }
    EXPECT_TRUE(oRig.pTap->m_aSent.empty()); /* nothing asked, nothing sent */

    EC_T_DWORD dwJobs = 0;
    EC_T_DWORD dwRes  = oRig.Scan(5000, 6000, &dwJobs);
    EXPECT_NE(EC_E_BUSY, dwRes);
    EXPECT_LE(dwJobs, 5010u); /* at most its time limit, and a few jobs to wind down */
    EXPECT_EQ(dwRes, oRig.pMaster->m_dwScanBusResult);
    EXPECT_EQ(nullptr, oRig.pMaster->m_pBusTopology->m_pBSStartReq);
    /* released: the next scan is taken */
    EXPECT_NE(EC_E_BUSY, oRig.Scan(5000, 6000));
}
