/*
 * Records what a master puts out (notifications, log lines and frames) and builds one by hand on
 * the default simulated network. The static notification callback finds its sink through S_pSink,
 * while the log hook gets its collector as the context set in FillInitParms. MasterConfig reads
 * the ENI first; MasterOnBus then cables the port, creates device and master on that configuration
 * and opens the device. After that the test moves frames with Cycle and time with Tick,
 * independently of each other.
 */
#include "MasterRig.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "EcConfigXpat.h"
#include "IcssEmuLinkParms.h"
#include "MasterENI.h"
#include "SimFault.h"
#include "RequireNetwork.h"

/* ---- notifications ------------------------------------------------------------- */

static NotificationSink* S_pSink = nullptr;

// The sink constructed last receives the notifications, so only one rig with a sink should exist
// at a time.
NotificationSink::NotificationSink()
{
    S_pSink = this;
}

NotificationSink::~NotificationSink()
{
    S_pSink = nullptr;
}

EC_T_DWORD NotificationSink::Callback(EC_T_DWORD, EC_T_DWORD dwClientId, EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
{
    if (S_pSink == nullptr) {
        return 0;
    }
    NotificationRecord oRec;
    oRec.dwClientId = dwClientId;
    oRec.dwCode     = dwCode;
    oRec.dwSize     = pParms->dwInBufSize;
    // The payload is copied, and so is the data that three of the notification codes point to,
    // because a test looks at the record long after the callback has returned.
    oRec.aPayload.assign(pParms->pbyInBuf, pParms->pbyInBuf + pParms->dwInBufSize);
    if (dwCode == EC_NOTIFY_RAWCMD_DONE) {
        const auto* pDesc = (const EC_T_RAWCMDRESPONSE_NTFY_DESC*)pParms->pbyInBuf;
        if (pDesc->pbyData != nullptr) {
            oRec.aPointedData.assign(pDesc->pbyData, pDesc->pbyData + pDesc->dwLength);
        }
    } else if (dwCode == EC_NOTIFY_COE_INIT_CMD) {
        const EC_T_MBX_DATA_COE_INITCMD& oInit = ((const EC_T_MBXTFER*)pParms->pbyInBuf)->MbxData.CoE_InitCmd;
        const EC_T_BYTE*                 pbyData = oInit.pbyData;
        if (pbyData != nullptr) {
            oRec.aPointedData.assign(pbyData, pbyData + (EC_T_DWORD)oInit.dwDataLen);
        }
    } else if (dwCode == EC_NOTIFY_SLAVE_REGISTER_TRANSFER) {
        const auto* pDesc = (const EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC*)pParms->pbyInBuf;
        if (pDesc->pbyData != nullptr) {
            oRec.aPointedData.assign(pDesc->pbyData, pDesc->pbyData + pDesc->wLen);
        }
    }
    // The record is complete by now, so the lock is held just for the append.
    std::lock_guard<std::mutex> oGuard(S_pSink->m_oLock);
    S_pSink->m_aRecords.push_back(oRec);
    return 0;
}

size_t NotificationSink::Count(EC_T_DWORD dwCode) const
{
    size_t n = 0;
    for (const auto& oRec : m_aRecords) {
        n += (oRec.dwCode == dwCode) ? 1 : 0;
    }
    return n;
}

// Searches from the newest record back and returns NULL when the code never came. The pointer
// leads into m_aRecords, so it holds only until the next notification is recorded.
const NotificationRecord* NotificationSink::Last(EC_T_DWORD dwCode) const
{
    for (auto it = m_aRecords.rbegin(); it != m_aRecords.rend(); ++it) {
        if (it->dwCode == dwCode) {
            return &*it;
        }
    }
    return nullptr;
}

/* ---- configuration ------------------------------------------------------------------ */

MasterConfig::MasterConfig(const std::string* pEniDoc) : oCfgLog{0, 0}, oCfg(0, &oCfgLog)
{
    EC_T_CONFIGPARM_DESC oDoc = {eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data, (EC_T_DWORD)MasterENI_xml_data_size};
    if (pEniDoc != nullptr) {
        oDoc.pbyData = (EC_T_BYTE*)pEniDoc->data();
        oDoc.dwLen   = (EC_T_DWORD)pEniDoc->size();
    }
    // The reader lives only in this constructor; what it read stays in oCfg. A failed expectation
    // marks the test as failed but does not stop the construction.
    CEcConfigXpat oReader(&oCfg);
    EXPECT_EQ(EC_E_NOERROR, oReader.InitInstance(&oCfg));
    EXPECT_EQ(EC_E_NOERROR, oReader.Init(&oDoc));

    FillInitParms(oParms);
}

EC_T_VOID LogCollector::FillInitParms(EC_T_INIT_MASTER_PARMS& oParms)
{
    // Clears the whole structure, so a rig must set its own values, such as pLinkParms, after this
    // call.
    memset(&oParms, 0, sizeof(oParms));
    oParms.dwSignature           = EC_INIT_MASTER_PARMS_SIGNATURE;
    oParms.dwSize                = EC_INIT_MASTER_PARMS_SIZE;
    oParms.dwBusCycleTimeUsec    = 1000;
    oParms.dwMaxBusSlaves        = 256;
    oParms.dwMaxAcycFramesQueued = 32;
    oParms.LogParms.dwLogLevel   = EC_LOG_LEVEL_VERBOSE;
    oParms.LogParms.pfLogMsg     = &LogCollector::LogHook;
    // The master logs through this address, so the collector must neither move nor go away before
    // the master does.
    oParms.LogParms.pLogContext  = reinterpret_cast<struct _EC_T_LOG_CONTEXT*>(this);
}

EC_T_DWORD LogCollector::LogHook(struct _EC_T_LOG_CONTEXT* pContext, EC_T_DWORD, const EC_T_CHAR* szFormat, ...)
{
    char szText[512];
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    // A line longer than 511 characters is cut to fit the buffer, so a test cannot find text
    // beyond that.
    std::vsnprintf(szText, sizeof(szText), szFormat, vaArgs);
    va_end(vaArgs);
    LogCollector*               pCollector = reinterpret_cast<LogCollector*>(pContext);
    std::lock_guard<std::mutex> oGuard(pCollector->oLogLock);
    pCollector->aLog.emplace_back(szText);
    return 0;
}

bool LogCollector::Logged(const std::string& oText) const
{
    std::lock_guard<std::mutex> oGuard(oLogLock);
    for (const auto& oLine : aLog) {
        if (oLine.find(oText) != std::string::npos) {
            return true;
        }
    }
    return false;
}

/* ---- the tap ------------------------------------------------------------------------------ */

void WireTap::Send(const uint8_t* pbyFrame, size_t nSize)
{
    // Recorded before the link is looked at, so m_aSent also holds the frames that a pulled cable
    // swallowed.
    m_aSent.emplace_back(pbyFrame, pbyFrame + nSize);
    if (m_bLinkUp) {
        m_pInner->Send(pbyFrame, nSize);
    }
}

void WireTap::SetDeliver(Deliver fnDeliver)
{
    m_fnDeliver = fnDeliver;
    // The wrapper records a frame and passes it on. Inject calls m_fnDeliver directly, so injected
    // frames do not show up in m_aReceived. The wrapper holds this tap's address, so the tap must
    // stay in place while the inner peer can deliver.
    m_pInner->SetDeliver([this](const uint8_t* pbyFrame, size_t nSize) {
        m_aReceived.emplace_back(pbyFrame, pbyFrame + nSize);
        m_fnDeliver(pbyFrame, nSize);
    });
}

/* ---- master on the simulated segment ----------------------------------------------------- */

MasterOnBus::MasterOnBus(EC_T_DWORD dwMaxAcycFramesQueued, const char* szPcapPath, const std::string* pEniDoc)
    : MasterConfig(pEniDoc), oDevLog{0, 0}, pSegment(RequireDefaultNetwork()), oEmu(eIcssEmuBoard_am572x), dwOpenResult(0)
{
    oParms.dwMaxAcycFramesQueued = dwMaxAcycFramesQueued;
    oLinkParms        = IcssEmuLinkParms(eIcssEmuBoard_am572x);
    oParms.pLinkParms = &oLinkParms.linkParms;

    oEmu.Install();
    // The cable is built from the segment outwards: master port, capture if wanted, then the tap
    // at the emulated port. Frames the tap holds back while its link is down therefore never reach
    // the capture file.
    IWirePeer* pCable = &pSegment->MasterPort(0);
    if (szPcapPath != nullptr) {
        pPcap.reset(new CPcapTap(*pCable));
        EXPECT_TRUE(pPcap->Open(szPcapPath));
        pCable = pPcap.get();
    }
    pTap.reset(new WireTap(pCable));
    oEmu.Plug(1, pTap.get());

    EC_DEVICE_CTOR_PARMS oDevParms = {&oParms, &oDevLog};
    pDevice.reset(new CEcDevice(&oDevParms));
    EXPECT_EQ(EC_E_NOERROR, pDevice->InitInstance(&oDevParms));
    pMaster.reset(new CZentrel(pDevice.get(), &oCfg.m_oEniMaster, nullptr, &NotificationSink::Callback, 0, &oParms,
                               0x0300010C));
    EXPECT_EQ(EC_E_NOERROR, pMaster->InitInstance(nullptr, &oCfg));
    // The master is constructed on the device, and the device learns of its master only here,
    // which has to happen before the port is opened.
    pDevice->SetMaster(pMaster.get());
    dwOpenResult = pDevice->OpenDevice(&oLinkParms);
}

MasterOnBus::~MasterOnBus()
{
    /* the master books its releases in the device's memory logger */
    pMaster.reset();
    // Both are released here rather than by member order, so the sink and the cable still exist
    // while they shut down.
    pDevice.reset();
}

// The receive job comes after the PRU's turn, so replies are handled within the same call. The
// return value is either an error code or the number of frames sent, for example 2 after two
// frames.
EC_T_DWORD MasterOnBus::Cycle()
{
    EC_T_DWORD dwSent = 0;
    EC_T_DWORD dwRes  = pMaster->SendAcycFrames(&dwSent);
    oEmu.Step();
    pDevice->HandleLinkPolling(0xFFFFFFFF);
    return (dwRes != EC_E_NOERROR) ? dwRes : dwSent;
}

// The supervision runs once after the whole jump: Tick(50) is a single look 50 ms later, not fifty
// looks.
EC_T_VOID MasterOnBus::Tick(EC_T_DWORD dwMsec)
{
    pMaster->m_dwMsecCounter += dwMsec;
    pMaster->SuperviseAcycFrames();
}

EC_T_VOID MasterOnBus::DropReplies(uint32_t dwTimes)
{
    SimFault oDrop;
    oDrop.kind    = SimFault::Kind::DropReply;
    oDrop.dwTimes = dwTimes;
    pSegment->AddFault(oDrop);
}
