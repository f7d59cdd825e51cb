/*
 * Brings up a factory-built master on a simulated segment and then drives it one cycle at a time.
 * The constructor creates, opens and applies, and leaves the result of each stage in a field of
 * its own; a failed create or open ends it early, so the later results stay EC_E_ERROR and a test
 * must check them before it runs jobs. Job moves the time and hands over to Cycle, and Jobs and
 * ScanBus are loops around Job.
 */
#include "MasterOnBusRig.h"

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "IcssEmuLinkParms.h"
#include "MasterENI.h"
#include "RequireNetwork.h"

#include <cstring>

namespace {

const EC_T_DWORD C_dwCycleMs = 1;

// Runs the destructor by hand and gives the memory back with the size of T, so p must point to an
// object created as exactly that type; null is skipped.
template <class T>
void DeleteBooked(EC_T_MEMORY_LOGGER* pMLog, T* p)
{
    if (p != nullptr) {
        p->~T();
        EcCfgFree(pMLog, p, sizeof(T));
    }
}

} // namespace

MasterOnBusRig::MasterOnBusRig(const MasterOnBusOptions& oOptions)
    : oLog{0, 0}, oCfg(0, &oLog), oFactory(&oCfg), oEmu(eIcssEmuBoard_am572x)
{
    FillInitParms(oParms);
    oLinkParms        = IcssEmuLinkParms(eIcssEmuBoard_am572x);
    oParms.pLinkParms = &oLinkParms.linkParms;
    if (oOptions.fnParms) {
        oOptions.fnParms(oParms);
    }
    oEmu.Install();

    EC_T_CONFIGPARM_DESC oDoc = {eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data, (EC_T_DWORD)MasterENI_xml_data_size};
    if (oOptions.pEniDoc != nullptr) {
        oDoc.pbyData = (EC_T_BYTE*)oOptions.pEniDoc->data();
        oDoc.dwLen   = (EC_T_DWORD)oOptions.pEniDoc->size();
    }
    // The feature field is booked in a logger of its own and freed right after CreateDevice, even
    // when that failed, so fnFeatures must not keep its address.
    EC_T_MEMORY_LOGGER         oFfLog    = {0, 0};
    EC_T_INTFEATUREFIELD_DESC* pFeatures = CZentrel::CreateFeatureField(0, &oFfLog);
    if (oOptions.fnFeatures) {
        oOptions.fnFeatures(*pFeatures);
    }
    EC_T_DEVICE_FACTORY_PARMS oFactoryParms;
    memset(&oFactoryParms, 0, sizeof(oFactoryParms));
    oFactoryParms.pConfigParms     = &oDoc;
    oFactoryParms.pfNotifyCallback = &NotificationSink::Callback;
    oFactoryParms.pfMbCallback     = oOptions.pfMbCallback;
    oFactoryParms.dwVersion        = 0x0300010C;
    oFactoryParms.pFeatures        = pFeatures;
    oFactoryParms.pInitMasterParms = &oParms;
    oFactoryParms.pMLog            = &oLog;
    dwCreateResult = oFactory.CreateDevice(&oFactoryParms, &pDevice, &pMaster);
    CZentrel::FreeFeatureField(pFeatures, &oFfLog);
    if (dwCreateResult != EC_E_NOERROR) {
        return;
    }

    if (oOptions.fnNetwork) {
        pSegment = RequireNetwork(oOptions.fnNetwork());
    } else {
        // The mirror is made from oCfg, which is filled when the factory reads the ENI, so this
        // cannot come before CreateDevice.
        SimEniNetwork oNet(oCfg);
        if (oOptions.fnVary) {
            oOptions.fnVary(oNet);
        }
        pSegment = RequireMirror(oNet, &SimSegment::HostClockNs);
    }
    pTap.reset(new WireTap(&pSegment->MasterPort(0)));
    oEmu.Plug(1, pTap.get());
    dwOpenResult = pDevice->OpenDevice(&oLinkParms);
    if (dwOpenResult != EC_E_NOERROR) {
        return;
    }
    dwApplyResult = oFactory.ConfigApply(pDevice, EC_FALSE);
    if (dwApplyResult == EC_E_NOERROR) {
        pMaster->m_bConfigLoaded       = EC_TRUE;
        pMaster->m_bConfigured         = EC_TRUE;
        pMaster->m_bMasterTimerEnabled = EC_TRUE;
    }
    /* opening waited for the link: the master's count is where the interface's jobs would have left it */
    pMaster->m_dwMsecCounter = OsQueryMsecCount();
}

MasterOnBusRig::~MasterOnBusRig()
{
    /* the master books its releases in the device's memory logger */
    DeleteBooked(&oLog, pMaster);
    DeleteBooked(&oLog, pDevice);
}

EC_T_VOID MasterOnBusRig::Job()
{
    HostTimeAdvanceMs(C_dwCycleMs);
    Cycle();
}

EC_T_VOID MasterOnBusRig::Cycle()
{
    EC_T_DWORD dwFrames = 0;
    pDevice->HandleLinkPolling(0xFFFFFFFF);
    pMaster->RefreshLinkStatus();
    pMaster->SendCycFramesByTaskId(0xFFFFFFFF, EC_FALSE, &dwFrames);
    // The counter is renewed before OnMasterTimer, so that the timer work and fnTimerJob see the
    // time of this cycle.
    pMaster->m_dwMsecCounter = OsQueryMsecCount();
    pMaster->OnMasterTimer();
    if (fnTimerJob) {
        fnTimerJob();
    }
    pMaster->SendAcycFrames(&dwFrames);
    oEmu.Step();
}

EC_T_VOID MasterOnBusRig::Jobs(EC_T_DWORD dwJobs)
{
    for (EC_T_DWORD i = 0; i < dwJobs; i++) {
        Job();
    }
}

EC_T_DWORD MasterOnBusRig::ScanBus(EC_T_DWORD dwMaxJobs)
{
    EC_T_DWORD dwRes = pMaster->StartBTBusScan(5000);
    for (EC_T_DWORD i = 0; (i < dwMaxJobs) && (dwRes == EC_E_NOERROR); i++) {
        Job();
        EC_T_DWORD dwScan = pMaster->WaitForBTStateMachine();
        if (dwScan != EC_E_BUSY) {
            return pMaster->ReleaseBTStateMachine(dwScan);
        }
    }
    // Reached when the scan could not start, which returns that error, or when it was still busy
    // after dwMaxJobs cycles, which gives EC_E_TIMEOUT.
    return (dwRes == EC_E_NOERROR) ? EC_E_TIMEOUT : dwRes;
}
