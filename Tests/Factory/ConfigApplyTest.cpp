/* Applying the configuration: slaves and their positions, previous ports, reference clock, copy offset,
 * the temporary form, a slave that cannot be created, and what the cyclic datagrams get */
#include "FactoryRig.h"

#include "EcDistributedClocks.h"
#include "EcMbSlave.h"

namespace {

// Size in bytes of the one allocation FailSlaveAlloc refuses. The test sets it before it arms the
// hook.
EC_T_WORD S_wFailSize = 0;

// Fault hook for the allocator: EC_TRUE makes the allocation fail. Matching the exact size singles
// out one slave class without counting allocations, but it also hits anything else of that size.
EC_T_BOOL FailSlaveAlloc(size_t nSize)
{
    return (nSize == S_wFailSize) ? EC_TRUE : EC_FALSE;
}

} // namespace

TEST(ConfigApply, SlavesWithoutStationAddressAreSkippedWithoutTakingAPosition)
{
    FactoryRig r;
    EC_T_WORD  wFirst = r.Eni(0)->wPhysAddr, wThird = r.Eni(2)->wPhysAddr;
    r.Eni(1)->wPhysAddr = 0;
    // Without this the third slave would still name the second, which has no address any more, and
    // the apply would end in EC_E_WRONG_FORMAT as in the next test.
    r.Eni(2)->aoPreviousPort[0].wSlaveAddress = wFirst; /* the third hangs on the first now */
    ASSERT_EQ(EC_E_NOERROR, r.CreateAndApply());
    CZentrel& m = *r.pMaster;
    ASSERT_EQ(r.oCfg.m_dwNumCfgDataSlaves - 1, m.m_nCfgSlaveCount);
    EXPECT_EQ(wFirst, m.m_ppEcSlave[0]->m_wFixedAddr);
    EXPECT_EQ(0, m.m_ppEcSlave[0]->m_wAutoIncAddr);
    EXPECT_EQ(wThird, m.m_ppEcSlave[1]->m_wFixedAddr);
    // The auto-increment address is 0 minus the position in 16 bits, so position 1 gives 0xFFFF.
    // Had the skipped slave taken a position, this would be 0xFFFE.
    EXPECT_EQ(0xFFFF, m.m_ppEcSlave[1]->m_wAutoIncAddr);
    // The position is also written back to the ENI record, and both copies have to agree.
    EXPECT_EQ(0xFFFF, r.Eni(2)->wAutoIncAddr);
    EXPECT_EQ(1u, m.m_ppEcSlave[1]->m_dwSlaveId);
}

TEST(ConfigApply, APreviousPortNamingNoConfiguredSlaveFailsTheConfiguration)
{
    FactoryRig r;
    // The test relies on no slave of the embedded ENI having this address.
    r.Eni(3)->aoPreviousPort[0].wSlaveAddress = 4711;
    EXPECT_EQ(EC_E_WRONG_FORMAT, r.CreateAndApply());
    EXPECT_FALSE(r.pMaster->m_bConfigured);

    /* an excluded previous slave is no such port */
    FactoryRig oExcluded;
    // Excluding keeps the address in the port of a slave behind and only sets a flag in its port
    // number, so the check can tell this case from an unknown address.
    EXPECT_EQ(EC_E_NOERROR, oExcluded.oFactory.ConfigExcludeSlave(oExcluded.Eni(2)->wPhysAddr));
    EXPECT_EQ(EC_E_NOERROR, oExcluded.CreateAndApply());
}

TEST(ConfigApply, TheFirstSlaveMarkedAsReferenceClockStaysIt)
{
    FactoryRig r;
    r.Eni(2)->bDcReferenceClock = EC_TRUE;
    // With two slaves marked, a rule by which the last one wins would show up as the address of
    // index 4.
    r.Eni(4)->bDcReferenceClock = EC_TRUE;
    ASSERT_EQ(EC_E_NOERROR, r.CreateAndApply());
    ASSERT_NE(nullptr, r.pMaster->m_pDistributedClks->m_pCfgSlaveRefClock);
    EXPECT_EQ(r.Eni(2)->wPhysAddr, r.pMaster->m_pDistributedClks->m_pCfgSlaveRefClock->m_wFixedAddr);
}

TEST(ConfigApply, CopyOffsetIsTheSmallerDefinedDistanceAndNeverNegative)
{
    // Marks a distance as undefined. Such a direction must stay out of the minimum, and with both
    // undefined the offset is 0.
    const EC_T_DWORD C_dwNone = 0xFFFFFFFF;
    struct Case
    {
        EC_T_DWORD dwSlaveSend, dwOutOffset, dwSlaveRecv, dwInOffset;
        EC_T_BOOL  bCompMode;
        EC_T_DWORD dwCopyOffset;
    };
    // Slave values are in bits, command offsets in bytes. The first row gives 80 / 8 - 4 = 6, the
    // second 2 - 4, which is held at 0. In the third, outputs give 20 - 5 = 15 and inputs 30 - 26
    // = 4, so 4 wins; in the fourth the outputs win with 20 - 18 = 2.
    const Case aCases[] = {
        {C_dwNone, C_dwNone, 8 * 10, 4, EC_FALSE, 6},   /* inputs only */
        {C_dwNone, C_dwNone, 8 * 2, 4, EC_FALSE, 0},    /* the slave offset lies below the command's */
        {8 * 20, 5, 8 * 30, 26, EC_FALSE, 4},           /* the smaller of both */
        {8 * 20, 18, 8 * 30, 26, EC_FALSE, 2},
        {C_dwNone, C_dwNone, C_dwNone, C_dwNone, EC_FALSE, 0},
        {C_dwNone, C_dwNone, 8 * 10, 4, EC_TRUE, 0},    /* compensation: the master copies without offset */
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.dwCopyOffset);
        FactoryRig r;
        // These replace the values of the rig's configuration and must be in place before
        // ConfigApply derives the copy offset from them.
        r.oCfg.m_dwLowestSlaveSend = c.dwSlaveSend;
        r.oCfg.m_dwLowestOutOffset = c.dwOutOffset;
        r.oCfg.m_dwLowestSlaveRecv = c.dwSlaveRecv;
        r.oCfg.m_dwLowestInOffset  = c.dwInOffset;
        ASSERT_EQ(EC_E_NOERROR, r.Create([&c](EC_T_INTFEATUREFIELD_DESC& f) { f.bPdOffsetCompMode = c.bCompMode; }));
        ASSERT_EQ(EC_E_NOERROR, r.oFactory.ConfigApply(r.pDevice, EC_FALSE));
        EXPECT_EQ(c.dwCopyOffset, r.pMaster->m_dwCopyOffset);
        /* the configurator offsets are kept either way */
        EXPECT_EQ(c.dwSlaveRecv, r.pMaster->m_dwMinRecv);
        EXPECT_EQ(c.dwOutOffset, r.pMaster->m_dwMinCycOutOffset);
        EXPECT_EQ(c.dwSlaveSend, r.pMaster->m_dwMinSend);
        EXPECT_EQ(c.dwInOffset, r.pMaster->m_dwMinCycInOffset);
    }
}

TEST(ConfigApply, TheTemporaryFormSetsUpOnlyTheImageAndTheFreeRanges)
{
    FactoryRig r;
    r.oCfg.Initialize(); /* an instance without configuration */
    ASSERT_EQ(EC_E_NOERROR, r.Create());
    ASSERT_EQ(EC_E_NOERROR, r.oFactory.ConfigApply(r.pDevice, EC_TRUE));
    // Index 0 is the input and 1 the output image. Both get 32 bytes although no slave asks for
    // any.
    EXPECT_EQ(32, r.pDevice->ProcessDataSize(0));
    EXPECT_EQ(32, r.pDevice->ProcessDataSize(1));
    EXPECT_EQ(0u, r.pMaster->m_nCfgSlaveCount);
    EXPECT_EQ(0u, r.pMaster->GetNumCycCmds());
    const ECBT_T_ADDRRANGE* aRanges = r.pMaster->m_pBusTopology->m_abFreeAddresses;
    // With no slave configured, a single range covers every 16-bit address but 0, and the
    // remaining entries stay 0/0.
    EXPECT_EQ(1, aRanges[0].wStartAddr);
    EXPECT_EQ(0xFFFF, aRanges[0].wEndAddr);
    for (EC_T_DWORD i = 1; i < ECBT_NUM_ADDR_RANGES; i++) {
        EXPECT_EQ(0, aRanges[i].wStartAddr) << i;
        EXPECT_EQ(0, aRanges[i].wEndAddr) << i;
    }

    /* with only process data in the image its sizes are the highest bytes used */
    FactoryRig oOnly;
    ASSERT_EQ(EC_E_NOERROR, oOnly.CreateAndApply([](EC_T_INTFEATUREFIELD_DESC& f) { f.bOnlyProcDataInImage = EC_TRUE; }));
    EXPECT_EQ((EC_T_INT)oOnly.oCfg.m_dwHighestInByte, oOnly.pDevice->ProcessDataSize(0));
    EXPECT_EQ((EC_T_INT)oOnly.oCfg.m_dwHighestOutByte, oOnly.pDevice->ProcessDataSize(1));
}

TEST(ConfigApply, ASlaveThatCannotBeCreatedFailsTheConfiguration)
{
    // One run for each slave class, so that both creation paths meet the failure. The embedded ENI
    // has to hold slaves of both kinds, or a run would succeed.
    for (EC_T_WORD wSize : {(EC_T_WORD)sizeof(CEcSlave), (EC_T_WORD)sizeof(CEcMbSlave)}) {
        SCOPED_TRACE(wSize);
        FactoryRig r;
        // The master is built before the hook is armed, so only ConfigApply can run into the
        // fault.
        ASSERT_EQ(EC_E_NOERROR, r.Create());
        S_wFailSize = wSize;
        EcCfgSetAllocFault(&FailSlaveAlloc);
        EC_T_DWORD dwRes = r.oFactory.ConfigApply(r.pDevice, EC_FALSE);
        // The hook is global. It goes before the first expectation, so that neither a failed check
        // nor the rig's teardown leaves it armed for later tests.
        EcCfgSetAllocFault(nullptr);
        EXPECT_EQ(EC_E_NOMEMORY, dwRes);
        /* what was created is entered, nothing else */
        for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
            EXPECT_NE(nullptr, r.pMaster->m_ppEcSlave[i]);
        }
        EXPECT_LT(r.pMaster->m_nCfgSlaveCount, r.oCfg.m_dwNumCfgDataSlaves);
    }
}

TEST(ConfigApply, CyclicDatagramsGetTheirDiagnosisImageAndSlaveSharesAndMustFitTheProcessImage)
{
    FactoryRig r;
    ASSERT_EQ(EC_E_NOERROR, r.CreateAndApply());
    CZentrel&                     m      = *r.pMaster;
    const CYCLIC_ENTRY_MGMT_DESC& oEntry = m.m_aCyclicEntryMgmtDesc[0];
    // Without a command the loop below would pass without checking anything.
    ASSERT_NE(0, oEntry.wTotalNumCmds);
    ASSERT_NE(nullptr, m.m_pbyDiagnosisImage);
    // The state offsets handed to the commands are bit positions in this image, so the factory's
    // size and the master's must agree. Bit 17, for example, lies in byte 2 and needs at least
    // three bytes.
    EXPECT_EQ(r.oFactory.m_nWkcStateDiagImageSize, m.m_nDiagnosisImageSize);
    for (EC_T_WORD i = 0; i < oEntry.wTotalNumCmds; i++) {
        const EcCycCmdConfigDesc* pCmd = oEntry.apEcAllCycCmdConfigDesc[i];
        SCOPED_TRACE(i);
        /* its state bit lies in the diagnosis image */
        EXPECT_LT(pCmd->wWkcStateDiagOffs / 8, m.m_nDiagnosisImageSize);
        /* the slaves' shares add up to the working counter the datagram is configured with */
        EC_T_DWORD dwShares = 0;
        for (EC_T_DWORD s = 0; s < m.m_nCfgSlaveCount; s++) {
            const CEcSlave* pSlave = m.m_ppEcSlave[s];
            for (EC_T_DWORD n = 0; n < pSlave->m_dwNumCycCmdWkc; n++) {
                const EC_T_CYC_CMD_WKC_DESC_ENTRY& oShare = pSlave->m_aCycCmdWkcList[n];
                // Entries are matched by the command's descriptor pointer. Slaves adding 1 and 2
                // to the same command, for example, must meet a configured counter of 3.
                dwShares += (oShare.pCycCmdCfgDesc == pCmd) ? oShare.wWkcIncrement : 0;
            }
        }
        EXPECT_EQ(pCmd->wConfiguredWkc, dwShares);
    }

    /* an image too small for the datagrams' data refuses the configuration */
    struct Case
    {
        bool       bInputs;
        EC_T_DWORD dwResult;
    };
    for (const Case& c : {Case{true, EC_E_XML_INVALID_INP_OFF}, Case{false, EC_E_XML_INVALID_OUT_OFF}}) {
        FactoryRig oSmall;
        (c.bInputs ? oSmall.oCfg.m_dwInputByteSize : oSmall.oCfg.m_dwOutputByteSize) = 1;
        // Only one direction is cut to a single byte, so the error code also tells which image was
        // found too small.
        EXPECT_EQ(c.dwResult, oSmall.CreateAndApply()) << (c.bInputs ? "inputs" : "outputs");
    }
}
