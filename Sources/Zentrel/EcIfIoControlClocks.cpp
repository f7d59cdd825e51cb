/*
 * Io-control dispatcher: the clocks and their synchronisation controller,
 * and the test codes (frame-loss simulation, the fast-path context). The
 * controller of mode Off controls nothing: its codes change nothing and
 * answer 0, as without a controller.
 */
#include "EcIfIoControl.h"

#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcIoctlCodes.h"
#include "EcMaster.h"

namespace {

// Serves the clock codes and the test codes. EcIoctlClocks works on the master's clocks object:
// settings and queries go straight to it, while changes to the controller's callbacks run as
// lambdas through ReplaceDcm and the log query through WithDcm. EcIoctlTest passes frame-loss
// settings to the receive side, the send side or both, and leads the fast-context code to
// FastContext, which hands out the master's process data addresses, first cyclic entry, link
// driver descriptor and header offsets.
EC_T_DWORD FastContext(CQuorInterface& oIf, CEcIoctlCall& oCall)
{
    EC_T_VELECATDESC* pDesc    = &oIf.m_oVelEcatDesc;
    CZentrel*         poMaster = pDesc->poMaster;
    // All four conditions have to hold together: a configured master with active jobs and a
    // polling link is still refused if its layout is eCycFrameLayout_FIXED.
    if (!pDesc->bJobsActive || !poMaster->m_bConfigured || (pDesc->eLinkMode != EcLinkMode_POLLING) ||
        (poMaster->m_FeatureField.eCycFrameLayout != eCycFrameLayout_IN_DMA)) {
        return EC_E_INVALIDSTATE;
    }
    EC_T_MEMPROV_DESC oProvider;
    poMaster->GetPDMemProvider(&oProvider);
    EC_T_FAST_MASTER_DESC oFast;
    memset(&oFast, 0, sizeof(oFast));
    oFast.pPDOut                 = oProvider.pbyPDOutData;
    oFast.pPDIn                  = oProvider.pbyPDInData;
    oFast.pCyclicEntryMgmtDesc   = poMaster->GetCycEntryDesc(0);
    oFast.poLinkDrvDesc          = pDesc->poEcDevice->GetLinkDrvDesc();
    oFast.wEtherTypeOffset       = poMaster->m_wEtherTypeOffset;
    oFast.wEtherCAT_HeaderOffset = poMaster->m_wEtherCAT_HeaderOffset;
    // The record carries addresses of the master's own data, not copies of it, so they are of use
    // only as long as those objects stay in place.
    oCall.Out(oFast);
    return EC_E_NOERROR;
}

} // namespace

// The master must exist before a call gets here, and its clocks object too for every code with a
// case of its own, since those go through pClocks without a test.
EC_T_DWORD EcIoctlClocks(CQuorInterface& oIf, CEcIoctlCall& oCall)
{
    CEcDistributedClocks* pClocks = oIf.m_oVelEcatDesc.poMaster->m_pDistributedClks;
    switch (oCall.Code()) {
    case EC_IOCTL_DC_SLV_SYNC_STATUS_GET:
        oCall.Out(pClocks->m_oSlaveSyncNotification);
        return EC_E_NOERROR;
    case EC_IOCTL_DC_SLV_SYNC_DEVLIMIT_SET:
        pClocks->SetDeviationLimit(oCall.InWord());
        return EC_E_NOERROR;
    case EC_IOCTL_DC_SLV_SYNC_DEVLIMIT_GET:
        // The size of the answer follows the return type of GetDeviationLimit, so changing that
        // type would change what callers receive.
        oCall.Out(pClocks->GetDeviationLimit());
        return EC_E_NOERROR;
    case EC_IOCTL_DC_SHIFT_SYSTIME:
        // The whole configuration is replaced; no field of the earlier one survives.
        pClocks->m_oDcShiftConfig = oCall.In<EC_T_DC_SHIFTSYSTIME_DESC>();
        return EC_E_NOERROR;
    case EC_IOCTL_DC_SETSYNCSTARTOFFSET: {
        const EC_T_DC_STARTCYCSAFETY_DESC oSafety = oCall.In<EC_T_DC_STARTCYCSAFETY_DESC>();
        // The high word is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined. High 1 and low 5 give 4294967296 + 5 = 4294967301 ns.
        pClocks->m_qwDcStartTimeSafetyNsec = ((EC_T_UINT64)oSafety.dwStartCycSafetyHi << 32) | oSafety.dwStartCycSafetyLo;
        return EC_E_NOERROR;
    }
    case EC_IOCTL_DCM_REGISTER_TIMESTAMP: {
        const EC_T_REGISTER_TSPARMS oParms = oCall.In<EC_T_REGISTER_TSPARMS>();
        /* the caller's record: what the registration does not write stays as handed in */
        EC_T_REGISTER_TSRESULTS oRes = oCall.OutRecord<EC_T_REGISTER_TSRESULTS>();
        // The lambda holds oParms and oRes by reference, so it must run before this call returns.
        // OutOnSuccess also sees oRes by reference and so copies what the registration wrote into
        // it.
        return oCall.OutOnSuccess(oIf.ReplaceDcm([&] { return pClocks->DcmRegisterTimeStampCallback(&oParms, &oRes); }),
                                  oRes);
    }
    case EC_IOCTL_DCM_REGISTER_STARTSO_CALLBACK: {
        const EC_T_DC_SYNCSO_REGDESC oRegDesc = oCall.In<EC_T_DC_SYNCSO_REGDESC>();
        return oIf.ReplaceDcm([&] { return pClocks->DcmRegisterDcStartTimeCallback(&oRegDesc); });
    }
    case EC_IOCTL_DCM_UNREGISTER_TIMESTAMP:
        return oIf.ReplaceDcm([pClocks] { return pClocks->DcmUnregisterTimeStampCallback(); });
    case EC_IOCTL_DCM_GET_LOG:
        // The log reaches the output only if the lambda is run; otherwise the reported output size
        // stays 0 and WithDcm alone decides the status.
        return pClocks->WithDcm([&oCall](CEcDcmBase* poDcm) {
            EC_T_DCM_LOG oLog;
            poDcm->GetLog(&oLog);
            oCall.Out(oLog);
            return EC_E_NOERROR;
        });
    default: /* EC_IOCTL_REG_DC_SLV_SYNC_NTFY, EC_IOCTL_UNREG_DC_SLV_SYNC_NTFY: no effect */
        return EC_E_NOERROR;
    }
}

EC_T_DWORD EcIoctlTest(CQuorInterface& oIf, CEcIoctlCall& oCall)
{
    // This code has to leave first, because everything below reads four words of input, which the
    // fast-context query does not use.
    if (oCall.Code() == EC_IOCTL_GET_FAST_CONTEXT) {
        return FastContext(oIf, oCall);
    }
    // The words sit at byte offsets 0, 4, 8 and 12, so the table of codes must demand at least 16
    // bytes of input for the loss codes.
    const EC_T_DWORD dwNumGoodFramesAfterStart = oCall.In<EC_T_DWORD>(0);
    const EC_T_DWORD dwFrameLossLikelihoodPpm  = oCall.In<EC_T_DWORD>(4);
    const EC_T_DWORD dwFixedLossNumGoodFrames  = oCall.In<EC_T_DWORD>(8);
    const EC_T_DWORD dwFixedLossNumLostFrames  = oCall.In<EC_T_DWORD>(12);
    CEcDevice*       poDevice                  = oIf.m_oVelEcatDesc.poEcDevice;
    // Each test excludes the opposite direction's code. The RX code passes this one and fails the
    // next, the TX code does the reverse, and the remaining code passes both and so sets both
    // directions alike.
    if (oCall.Code() != EC_IOCTL_SET_TXFRAME_LOSS_SIMULATION) {
        poDevice->RxFrameLoss()->SetFrameLossSimulation(dwNumGoodFramesAfterStart, dwFrameLossLikelihoodPpm,
                                                        dwFixedLossNumGoodFrames, dwFixedLossNumLostFrames);
    }
    if (oCall.Code() != EC_IOCTL_SET_RXFRAME_LOSS_SIMULATION) {
        poDevice->TxFrameLoss()->SetFrameLossSimulation(dwNumGoodFramesAfterStart, dwFrameLossLikelihoodPpm,
                                                        dwFixedLossNumGoodFrames, dwFixedLossNumLostFrames);
    }
    return EC_E_NOERROR;
}
