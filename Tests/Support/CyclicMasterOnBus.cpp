/*
 * Joins the master's emulated port to a mirrored segment through a wire tap, and lets tests run
 * cyclic exchanges over it. Construction plugs in the segment, SetUpCyclic() builds the images,
 * commands and slave objects, Transition() brings the simulated slaves to a state, and CycFrames()
 * then runs a cycle. The slave objects refer to the master, so they are released before its cyclic
 * commands and image data.
 */
#include "CyclicMasterOnBus.h"

#include "EcCycCmdConfig.h"
#include "EcError.h"
#include "EniScript.h"
#include "MasterENI.h"
#include "RequireNetwork.h"

std::string EmbeddedEniWithLrdInSecondEntry()
{
    std::string oDoc((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    // The search runs backwards from the comment to the opening of the command that holds it. The
    // inserted text closes the first entry there and opens a second, which the document's own
    // closing tags then end.
    size_t nAt = oDoc.rfind("<Cmd>", oDoc.find("<Comment><![CDATA[cyclic inputs]]>"));
    EXPECT_NE(std::string::npos, nAt);
    oDoc.insert(nAt, "</Frame></Cyclic><Cyclic><CycleTime>1000</CycleTime><TaskId>2</TaskId><Frame>");
    return oDoc;
}

CyclicMasterOnBus::CyclicMasterOnBus(const CyclicBusOptions& oOpts)
    : MasterOnBus(32, nullptr, oOpts.pEniDoc), oOptions(oOpts)
{
    SimEniNetwork oNet(oCfg);
    std::unique_ptr<SimSegment> pMirror = RequireMirror(oNet, [] { return (int64_t)1000000; });
    std::unique_ptr<WireTap>    pNewTap(new WireTap(&pMirror->MasterPort(0)));
    oEmu.Plug(1, pNewTap.get());
    // The emulator and the tap hold plain pointers; moving the owners into the members leaves the
    // objects where they are, so those pointers stay valid.
    pTap     = std::move(pNewTap);
    pSegment = std::move(pMirror);
    pMaster->m_FeatureField.eCycFrameLayout = oOptions.eLayout;
}

CyclicMasterOnBus::~CyclicMasterOnBus()
{
    /* the slaves book their releases with the master */
    apSlaves.clear();
    pMaster->FreeCyclicCmds();
    pMaster->FreeProcessImageData();
}

EC_T_DWORD CyclicMasterOnBus::SetUpCyclic()
{
    EC_T_DWORD dwIn = 0, dwOut = 0;
    oCfg.GetProcessImageParams(&dwIn, &dwOut);
    EXPECT_EQ(EC_E_NOERROR, pDevice->CreateImage(dwIn, dwOut));
    if (oOptions.pOutBuffer != nullptr) {
        pMaster->SetPDOutPointer(oOptions.pOutBuffer->data(), (EC_T_DWORD)oOptions.pOutBuffer->size() - 16);
    }
    if (oOptions.bAlReadExpectsAllSlaves) {
        pMaster->m_nCfgSlaveCount = oCfg.m_dwNumCfgDataSlaves;
    }
    EC_T_INT nDiagSize = 0;
    dwSetUpResult = DeviceFactoryCreateCyclicCmds(&oCfg, pMaster.get(), &nDiagSize);
    if (oOptions.bAlReadExpectsAllSlaves) {
        pMaster->m_nCfgSlaveCount = 0; /* the master owns no slave objects here */
    }
    if (dwSetUpResult != EC_E_NOERROR) {
        // After a refused command set-up there is no diagnosis image, and the slave and FMMU lists
        // stay empty.
        return dwSetUpResult;
    }
    EXPECT_EQ(EC_E_NOERROR, pMaster->CreateDiagnosisImage((EC_T_DWORD)nDiagSize));
    EXPECT_EQ(EC_E_NOERROR, pMaster->IsAnyCmdExceedingImage());
    pMaster->m_bConfigured = EC_TRUE;
    for (EC_T_DWORD s = 0; s < oCfg.m_dwNumCfgDataSlaves; s++) {
        EC_T_ENI_SLAVE* pEni = oCfg.GetEniSlave(s);
        apSlaves.emplace_back(new CEcSlave(pMaster.get(), pEni, pDevice.get()));
        for (EC_T_WORD i = 0; i < pEni->wNumEcatInitCmds; i++) {
            const EcInitCmdDesc* p = pEni->apPkdEcatInitCmdDesc[i];
            // The mask accepts starts such as 0x0600, 0x0610 and 0x0620 but not 0x0608, which lies
            // inside an FMMU. Twelve bytes are needed because the fields read reach offset 11. A
            // command gives one entry, however much data it carries.
            if ((EcCmdHdrGetCmd(&p->EcCmdHeader) == EC_CMD_TYPE_FPWR) && ((EcCmdHdrGetAdo(&p->EcCmdHeader) & 0x060F) == 0x0600) &&
                (EcInitCmdGetDataLen(p) >= 12)) {
                const EC_T_BYTE* d = EcInitCmdData(p);
                aFmmus.push_back({s, EcGetDword(d), EcGetWord(d + 4), d[6], d[7], EcGetWord(d + 8), d[10], d[11]});
            }
        }
    }
    return dwSetUpResult;
}

void CyclicMasterOnBus::Transition(std::initializer_list<uint16_t> aTransitions, EC_T_WORD wState)
{
    EniScript oScript(*pSegment, oCfg);
    for (uint16_t t : aTransitions) {
        oScript.Run(t);
        for (const auto& f : oScript.Failures()) ADD_FAILURE() << f;
    }
    oEmu.Plug(1, pTap.get()); /* the script borrowed the master port */
    pMaster->m_wReqMasterDeviceState = wState;
    pMaster->m_wCurMasterDeviceState = wState;
}

EC_T_DWORD CyclicMasterOnBus::CycFrames(EC_T_DWORD dwPollEntry)
{
    EC_T_DWORD dwSent = 0;
    // The emulator steps and the link is polled even when sending failed. An error and a frame
    // count come back through the same value, so dwSendResult is what tells them apart.
    dwSendResult = (oOptions.eLayout == eCycFrameLayout_IN_DMA) ? pMaster->SendCycFramesInDma(&dwSent)
                                                                : pMaster->SendCycFramesByTaskId(0xFFFFFFFF, EC_FALSE, &dwSent);
    oEmu.Step();
    pDevice->HandleLinkPolling(dwPollEntry);
    return (dwSendResult != EC_E_NOERROR) ? dwSendResult : dwSent;
}

const EcCycCmdConfigDesc* CyclicMasterOnBus::Cmd(EC_T_BYTE byCmd) const
{
    for (EC_T_WORD i = 0; i < Entry().wTotalNumCmds; i++) {
        if (EcCmdHdrGetCmd(&Entry().apEcAllCycCmdConfigDesc[i]->EcCmdHeader) == byCmd) {
            return Entry().apEcAllCycCmdConfigDesc[i];
        }
    }
    return nullptr;
}

EC_T_WORD CyclicMasterOnBus::IncrementSum(const EcCycCmdConfigDesc* pCmd) const
{
    EC_T_WORD wSum = 0;
    for (const auto& pSlave : apSlaves) {
        wSum = (EC_T_WORD)(wSum + GetCycCmdWkcIncrement(pSlave.get(), pCmd));
    }
    return wSum;
}
