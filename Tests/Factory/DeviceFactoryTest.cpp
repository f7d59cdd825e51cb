/* The device factory: the device and the master, and the configuration edits */
#include "FactoryRig.h"

#include "EcMbSlave.h"

#include <string>

// The stub lets a master be built and opened without a network adapter: it reports no link, but
// its calls still succeed.
TEST(DeviceFactory, WithoutLinkParametersTheDeviceIsALinklessStub)
{
    FactoryRig r;
    ASSERT_EQ(EC_E_NOERROR, r.Create());
    CEcDevice* pDevice = r.pDevice;
    EXPECT_EQ(eLinkStatus_DISCONNECTED, pDevice->LinkGetStatus());
    EXPECT_EQ(100u, pDevice->LinkGetSpeed());
    EXPECT_FALSE(pDevice->IsReceiveEnabled());
    EXPECT_FALSE(pDevice->IsSendEnabled());
    /* the ENI master's source address */
    EXPECT_EQ(0, memcmp(r.oCfg.m_oEniMaster.oMacSrc.b, pDevice->GetMacAddress().b, 6));
    EC_T_LINK_FRAMEDESC oFrame;
    memset(&oFrame, 0, sizeof(oFrame));
    // A size other than 0 is preset, so the 0 read back proves that the stub itself reports an
    // empty receive. The call returns no error, since having no frame is not a failure.
    oFrame.dwSize = 1500;
    EXPECT_EQ(EC_E_NOERROR, pDevice->RecvFrame(&oFrame));
    EXPECT_EQ(0u, oFrame.dwSize);
    EXPECT_EQ(EC_E_NOERROR, pDevice->OpenDevice(nullptr));
    EXPECT_TRUE(pDevice->IsOpened());
    EXPECT_EQ(r.pMaster, pDevice->GetMaster());
    /* the refreshed state is the stub's: no link */
    EXPECT_EQ(EC_E_LINK_DISCONNECTED, r.pMaster->RefreshLinkStatus());
}

// Each call lacks exactly one thing, and whatever was missing or wrong is put right before the
// next call, so every result has a single cause.
TEST(DeviceFactory, CreateRefusesMissingParametersAndLeavesNothingBehindAFailure)
{
    FactoryRig r;
    CEcDevice* pDevice = nullptr;
    CZentrel*  pMaster = nullptr;
    EXPECT_EQ(EC_E_INVALIDPARM, r.oFactory.CreateDevice(nullptr, &pDevice, &pMaster));
    EXPECT_EQ(EC_E_INVALIDPARM, r.oFactory.CreateDevice(&r.oFactoryParms, nullptr, &pMaster));
    EXPECT_EQ(EC_E_INVALIDPARM, r.oFactory.CreateDevice(&r.oFactoryParms, &pDevice, nullptr));
    r.oFactoryParms.pInitMasterParms = nullptr;
    EXPECT_EQ(EC_E_INVALIDPARM, r.oFactory.CreateDevice(&r.oFactoryParms, &pDevice, &pMaster));
    // A factory without configuration data is refused by its state and not by the parameters,
    // which is why the master parameters are restored before the call.
    CEcDeviceFactory oNoConfig(nullptr);
    r.oFactoryParms.pInitMasterParms = &r.oParms;
    EXPECT_EQ(EC_E_INVALIDSTATE, oNoConfig.CreateDevice(&r.oFactoryParms, &pDevice, &pMaster));

    /* a failing master (no acyclic frame allowed) and a failing switch: the device goes again */
    r.oParms.dwMaxAcycFramesQueued = 0;
    // The device already exists when the master refuses its parameters, so this path has to undo a
    // finished device.
    EXPECT_EQ(EC_E_INVALIDPARM, r.oFactory.CreateDevice(&r.oFactoryParms, &pDevice, &pMaster));
    // Back to a valid number, so that only the count of EoE endpoints can make the next call fail.
    r.oParms.dwMaxAcycFramesQueued    = 32;
    r.oParms.dwAdditionalEoEEndpoints = 20000; /* more addresses than any bucket count serves */
    EXPECT_EQ(EC_E_NOMEMORY, r.oFactory.CreateDevice(&r.oFactoryParms, &pDevice, &pMaster));
    // After a failure the caller gets no pointer to an object that is already gone.
    EXPECT_EQ(nullptr, pDevice);
    EXPECT_EQ(nullptr, pMaster);
    // The log counts the bytes in use, so 0 shows that the memory of every failed attempt above
    // was given back.
    EXPECT_EQ(0u, r.oDevLog.nCurrUsage);
}

TEST(DeviceFactory, CreateReadsTheEniOnlyWhenAskedAndReportsTheReadersError)
{
    // Built with an explicit length, as the embedded data is a byte array with its size beside it.
    std::string oDoc((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    struct Case
    {
        EC_T_CNF_TYPE eType;
        EC_T_BOOL     bTemporary;
        const char*   szDoc;
        EC_T_DWORD    dwResult;
        bool          bSlavesRead;
    };
    // Slaves are read only for a data configuration that is not temporary. The last row cuts the
    // XML off after two opening tags, and the reader's own error has to come through CreateDevice
    // unchanged.
    const Case aCases[] = {
        {eCnfType_Data, EC_FALSE, nullptr, EC_E_NOERROR, true},
        {eCnfType_Data, EC_TRUE, nullptr, EC_E_NOERROR, false},
        {eCnfType_Filename, EC_TRUE, nullptr, EC_E_NOERROR, false},
        {eCnfType_None, EC_FALSE, nullptr, EC_E_NOERROR, false},
        {eCnfType_Data, EC_FALSE, "<EtherCATConfig><Config>", EC_E_WRONG_FORMAT, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE((int)c.eType);
        SCOPED_TRACE((int)c.bTemporary);
        // Two logs keep the memory apart: the configuration may still hold its entries when the
        // device log is checked for 0.
        EC_T_MEMORY_LOGGER oCfgLog = {0, 0}, oDevLog = {0, 0};
        CEcConfigData      oCfg(0, &oCfgLog);
        CEcDeviceFactory   oFactory(&oCfg);
        FactoryRig         r; /* for its parameters */
        // The parameter block below points into this string, so it must live until CreateDevice
        // has returned.
        std::string        oText = (c.szDoc != nullptr) ? std::string(c.szDoc) : oDoc;
        EC_T_CONFIGPARM_DESC oParm = {c.eType, (EC_T_BYTE*)oText.data(), (EC_T_DWORD)oText.size()};
        r.oFactoryParms.pConfigParms     = &oParm;
        r.oFactoryParms.bCreateTemporary = c.bTemporary;
        r.oFactoryParms.pMLog            = &oDevLog;
        CEcDevice* pDevice               = nullptr;
        CZentrel*  pMaster               = nullptr;
        EXPECT_EQ(c.dwResult, oFactory.CreateDevice(&r.oFactoryParms, &pDevice, &pMaster));
        EXPECT_EQ(c.bSlavesRead, oCfg.m_dwNumCfgDataSlaves != 0);
        EXPECT_EQ(c.dwResult == EC_E_NOERROR, pMaster != nullptr);
        if (pMaster != nullptr) {
            // The objects lie in memory booked on the log, so the destructor is called by hand and
            // the memory then returned with its exact size. The master goes before the device it
            // was built with.
            pMaster->~CZentrel();
            EcCfgFree(&oDevLog, pMaster, sizeof(CZentrel));
            // The cast names the type really created without link parameters. Size and destructor
            // must be the stub's, or the log would not come back to 0.
            static_cast<CEcDeviceStub*>(pDevice)->~CEcDeviceStub();
            EcCfgFree(&oDevLog, pDevice, sizeof(CEcDeviceStub));
        }
        EXPECT_EQ(0u, oDevLog.nCurrUsage);
    }
}

TEST(DeviceFactory, ImplicitVariablesOfSpecificDataTypes)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    CEcConfigData      oCfg(0, &oLog);
    struct Var
    {
        const char* szName;
        const char* szType;
        EC_T_BOOL   bInput;
        EC_T_INT    nBitOffs;
    };
    char       szFbInfo3[] = "FB Info 3", szFsoe4099[] = "FSOE_4099", szFsoe4096[] = "FSOE_4096", szFbInfoIn[] = "FB Info 1";
    // The differing bit offsets let each added variable be traced to its source below. Two entries
    // go into each direction.
    const Var  aVars[]     = {{"Bus.Info", szFbInfo3, EC_TRUE, 100},
                              {"Safe.Out", szFsoe4099, EC_FALSE, 16},
                              {"Safe.In", szFsoe4096, EC_TRUE, 200},
                              {"Wrong.List", szFbInfoIn, EC_FALSE, 8}}; /* an input type in the output list: nothing */
    for (const Var& v : aVars) {
        EC_T_PD_VAR_INFO_INTERN oVar;
        memset(&oVar, 0, sizeof(oVar));
        strcpy(oVar.szName, v.szName);
        oVar.szSpecificDataType = (EC_T_CHAR*)v.szType;
        oVar.nBitOffs           = v.nBitOffs;
        // A station address other than 0, so that the 0 expected in the added variables is seen to
        // be set and not copied.
        oVar.wFixedAddr         = 1001;
        ASSERT_EQ(EC_E_NOERROR, oCfg.CreateProcessVarInfoEntry(&oVar, v.bInput, nullptr));
    }
    ASSERT_EQ(EC_E_NOERROR, oCfg.AddVarsForSpecificDataTypes());

    struct Expected
    {
        EC_T_BOOL   bInput;
        const char* szName;
        EC_T_INT    nBitOffs, nBitSize;
        EC_T_WORD   wDataType;
    };
    // Each offset is that of the source variable plus a fixed distance for the member: 100 + 8 =
    // 108 for the diagnosis state, 200 + 7 = 207 for the login state, 16 + 8 = 24 for the first
    // output channel.
    const Expected aExpected[] = {
        {EC_TRUE, "*Bus.Info.Map State", 100, 8, 5},
        {EC_TRUE, "*Bus.Info.Diag State", 108, 16, 6},
        {EC_TRUE, "*Safe.In[..][..].Safety Project State", 200, 3, 50},
        {EC_TRUE, "*Safe.In[..][..].Login State", 207, 1, 1},
        {EC_TRUE, "*Safe.In[..][..].Input Size Mismatch", 208, 1, 1},
        {EC_TRUE, "*Safe.In[..][..].Output Size Mismatch", 209, 1, 1},
        {EC_TRUE, "*Safe.In[..][..].TxPDO Toggle", 214, 1, 1},
        {EC_TRUE, "*Safe.In[..][..].TxPDO State", 215, 1, 1},
        {EC_FALSE, "*Safe.Out[..][..].OutputChannel1", 24, 1, 1},
        {EC_FALSE, "*Safe.Out[..][..].OutputChannel2", 25, 1, 1},
        {EC_FALSE, "*Safe.Out[..][..].OutputChannel3", 26, 1, 1},
        {EC_FALSE, "*Safe.Out[..][..].OutputChannel4", 27, 1, 1},
    };
    // Two configured inputs plus 2 members from the one type and 6 from the other. The outputs
    // gain 4, all from Safe.Out, as Wrong.List adds none.
    EXPECT_EQ(2u + 8u, oCfg.m_dwNumProcessInputVarInfoEntries);
    EXPECT_EQ(2u + 4u, oCfg.m_dwNumProcessOutputVarInfoEntries);
    EC_T_DWORD adwNext[2] = {2, 2}; /* the added ones follow the configured ones, in order */
    for (const Expected& e : aExpected) {
        SCOPED_TRACE(e.szName);
        EC_T_PD_VAR_INFO_INTERN* pVar = nullptr;
        // Each direction has its own running index, so the expected rows of one direction must
        // stand in the order the variables are added.
        ASSERT_EQ(EC_E_NOERROR, oCfg.GetProcessVarInfoEntry(&pVar, adwNext[e.bInput ? 0 : 1]++, e.bInput));
        EXPECT_STREQ(e.szName, pVar->szName);
        EXPECT_EQ(e.nBitOffs, pVar->nBitOffs);
        EXPECT_EQ(e.nBitSize, pVar->nBitSize);
        EXPECT_EQ(e.wDataType, pVar->wDataType);
        // The added entries belong to no slave, so they do not count among the variables of a
        // station address.
        EXPECT_EQ(0, pVar->wFixedAddr);
        EXPECT_EQ(nullptr, pVar->szSpecificDataType);
    }

    /* the factory adds them only when the feature field asks */
    for (EC_T_BOOL bAdd : {EC_FALSE, EC_TRUE}) {
        FactoryRig r;
        EC_T_PD_VAR_INFO_INTERN oVar;
        memset(&oVar, 0, sizeof(oVar));
        strcpy(oVar.szName, "Bus.Info");
        oVar.szSpecificDataType = szFbInfoIn;
        ASSERT_EQ(EC_E_NOERROR, r.oCfg.CreateProcessVarInfoEntry(&oVar, EC_TRUE, nullptr));
        // Taken after the test's own variable is entered, so the difference below holds just what
        // the factory adds: one entry for this type.
        EC_T_DWORD dwBefore = r.oCfg.m_dwNumProcessInputVarInfoEntries;
        ASSERT_EQ(EC_E_NOERROR, r.Create([bAdd](EC_T_INTFEATUREFIELD_DESC& f) { f.bAddVarsForSpecificDataTypes = bAdd; }));
        EXPECT_EQ(dwBefore + (bAdd ? 1u : 0u), r.oCfg.m_dwNumProcessInputVarInfoEntries);
    }
}

TEST(DeviceFactory, ExcludeAndIncludeSlavesByStationAddressOrAll)
{
    FactoryRig r;
    EC_T_WORD  wSecond = r.Eni(1)->wPhysAddr;
    EC_T_WORD  wThird  = r.Eni(2)->wPhysAddr;
    // An address no slave has is reported and not silently ignored.
    EXPECT_EQ(EC_E_NOTFOUND, r.oFactory.ConfigExcludeSlave(4711));
    EXPECT_EQ(EC_E_NOERROR, r.oFactory.ConfigExcludeSlave(wSecond));
    EXPECT_TRUE(r.oCfg.m_apoCfgDataSlave[1]->bExcluded);
    EXPECT_FALSE(r.oCfg.m_apoCfgDataSlave[0]->bExcluded);
    /* the slave behind it is marked as hanging on an excluded slave */
    EXPECT_EQ(wSecond, r.Eni(2)->aoPreviousPort[0].wSlaveAddress);
    // The mark is a bit in the port number; the address beside it stays as it was, so the
    // connection is not lost.
    EXPECT_TRUE(r.Eni(2)->aoPreviousPort[0].wPortNumber & EC_CFG_PORT_EXCLUDED_FLAG);
    EXPECT_TRUE(r.oFactory.m_bConfigModified);

    // Address 0 stands for all slaves, here and when including.
    EXPECT_EQ(EC_E_NOERROR, r.oFactory.ConfigExcludeSlave(0));
    for (EC_T_DWORD i = 0; i < r.oCfg.m_dwNumCfgDataSlaves; i++) {
        EXPECT_TRUE(r.oCfg.m_apoCfgDataSlave[i]->bExcluded) << i;
    }
    // Undoes every exclusion so far, so that the third slave is the only one missing when the
    // configuration is applied.
    EXPECT_EQ(EC_E_NOERROR, r.oFactory.ConfigIncludeSlave(0));
    EXPECT_EQ(EC_E_NOERROR, r.oFactory.ConfigExcludeSlave(wThird));

    /* an excluded slave is not created and takes no position; the slaves behind it still pass the check of
     * their previous ports */
    ASSERT_EQ(EC_E_NOERROR, r.CreateAndApply());
    EXPECT_EQ(r.oCfg.m_dwNumCfgDataSlaves - 1, r.pMaster->m_nCfgSlaveCount);
    EXPECT_EQ(nullptr, r.pMaster->GetSlaveByCfgFixedAddr(wThird));
    // The slaves at 0, 1 and 3 are created, so the one configured at index 3 moves up to position
    // 2 and gets 0 - 2 = 0xFFFE.
    EXPECT_EQ((EC_T_WORD)0xFFFE, r.pMaster->m_ppEcSlave[2]->m_wAutoIncAddr);
}

TEST(DeviceFactory, PreviousPortAndRedundancyConnectionsStoreOnlyPortsTheTopologyCanIndex)
{
    FactoryRig r;
    EC_T_WORD  wFirst = r.Eni(0)->wPhysAddr, wSecond = r.Eni(1)->wPhysAddr, wLast = r.Eni(3)->wPhysAddr;

    EXPECT_EQ(EC_E_NOTFOUND, r.oFactory.ConfigSetPreviousPort(4711, wFirst, 1));
    EXPECT_EQ(EC_E_NOERROR, r.oFactory.ConfigSetPreviousPort(wLast, wFirst, 3));
    EXPECT_EQ(1, r.Eni(3)->wNumPreviousPorts);
    EXPECT_EQ(wFirst, r.Eni(3)->aoPreviousPort[0].wSlaveAddress);
    EXPECT_EQ(3, r.Eni(3)->aoPreviousPort[0].wPortNumber);
    // 255 is accepted besides the ports 0 to 3. It is stored, but the count of previous ports
    // drops to 0, so the slave then has none.
    EXPECT_EQ(EC_E_NOERROR, r.oFactory.ConfigSetPreviousPort(wLast, wFirst, 255));
    EXPECT_EQ(255, r.Eni(3)->aoPreviousPort[0].wPortNumber);
    EXPECT_EQ(0, r.Eni(3)->wNumPreviousPorts);
    // 4 is the first value past the last port, which pins the upper limit.
    EXPECT_EQ(EC_E_INVALIDPARM, r.oFactory.ConfigSetPreviousPort(wLast, wFirst, 4));

    /* cable redundancy on the master, junction redundancy on both slaves */
    EXPECT_EQ(EC_E_NOERROR, r.oFactory.ConfigAddRedConnection(wLast, 1, EC_FALSE, 0, 0));
    EXPECT_EQ(wLast, r.oCfg.m_oEniMaster.wRedFixedAddr);
    EXPECT_EQ(1, r.oCfg.m_oEniMaster.wRedPort);
    // The link is stored crosswise: each slave keeps the address of the other one together with
    // its own port, 2 at the tail and 3 at the head.
    EXPECT_EQ(EC_E_NOERROR, r.oFactory.ConfigAddRedConnection(wLast, 2, EC_TRUE, wSecond, 3));
    EXPECT_EQ(wSecond, r.Eni(3)->wJunctionRedSlave);
    EXPECT_EQ(2, r.Eni(3)->wJunctionRedPort);
    EXPECT_EQ(wLast, r.Eni(1)->wJunctionRedSlave);
    EXPECT_EQ(3, r.Eni(1)->wJunctionRedPort);

    struct Refused
    {
        EC_T_WORD  wTail, wTailPort;
        EC_T_BOOL  bJunction;
        EC_T_WORD  wHead, wHeadPort;
        EC_T_DWORD dwResult;
    };
    // Unknown tail, unknown head, two tail ports out of range and a head port out of range. The
    // head counts only for a junction, so the rows without one pass 0.
    const Refused aRefused[] = {
        {4711, 1, EC_FALSE, 0, 0, EC_E_NOTFOUND},         {wLast, 1, EC_TRUE, 4711, 1, EC_E_NOTFOUND},
        {wLast, 4, EC_FALSE, 0, 0, EC_E_INVALIDPARM},     {wLast, 0xFFFF, EC_FALSE, 0, 0, EC_E_INVALIDPARM},
        {wLast, 1, EC_TRUE, wSecond, 9, EC_E_INVALIDPARM},
    };
    for (const Refused& c : aRefused) {
        EXPECT_EQ(c.dwResult, r.oFactory.ConfigAddRedConnection(c.wTail, c.wTailPort, c.bJunction, c.wHead, c.wHeadPort));
    }
    /* nothing refused was stored */
    EXPECT_EQ(1, r.oCfg.m_oEniMaster.wRedPort);
    EXPECT_EQ(3, r.Eni(1)->wJunctionRedPort);
    // The last refused row had a valid tail port 1. Still finding 2 here shows that both ends are
    // checked before either is stored.
    EXPECT_EQ(2, r.Eni(3)->wJunctionRedPort);
}
