/*
 * Link device base: driver registration and opening, send buffers, sending,
 * polling receive with pre-processing, link state, io-controls.
 */
#include <string.h>

#include "EcDeviceBase.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOs.h"
#include "EcSdoServ.h"
#include "EcText.h"

// Puts one Ethernet link driver behind the master, calling the driver through the function table
// m_LinkDrvDesc with m_pvLinkInstance as its handle. A master must be attached first; opening then
// fills the table, either by registering a driver found by name or by taking over one that already
// runs, and publishes the port's properties to the master's object dictionary. Outgoing frames
// pass a loss and logging stage before the driver gets them. Incoming ones are polled or
// delivered, filtered by PreProcessFrame and handed to the master outside the receive lock. The
// enable flags, the frame loss objects and the stored link state steer both directions.
#define EC_DEVICE_PARMS_PATTERN_MASK ((EC_T_DWORD)0xFFF00000)
#define EC_DEVICE_PARMS_PATTERN      ((EC_T_DWORD)0xBA100000)
// Bits 16 to 19 of the signature carry the version, the bits above them the pattern, and the low
// 16 bits are ignored. 0xBA130007 passes both tests: masked with 0xFFF00000 it gives 0xBA100000,
// masked with 0x000F0000 it gives 0x00030000. 0xBA120000 passes the first and fails the second.
#define EC_DEVICE_PARMS_VERSION_MASK ((EC_T_DWORD)0x000F0000)
#define EC_DEVICE_PARMS_VERSION      ((EC_T_DWORD)0x00030000)

// Both directions start enabled, no link status is forced, and driver-owned send buffers are
// assumed to work until FrameAlloc learns otherwise. The counter pointers stay null until
// SetMaster.
CEcDeviceBase::CEcDeviceBase(EC_T_BOOL bIsRedDevice)
    : m_bOpened(EC_FALSE), m_bIsRedDevice(bIsRedDevice), m_pvLinkInstance(EC_NULL), m_pMaster(EC_NULL), m_wRes(0),
      m_bLinkLayerFrameAllocSupported(EC_TRUE), m_bIsFramesTypeRequired(EC_FALSE), m_bIsFlushFramesRequired(EC_FALSE),
      m_eLinkMode(EcLinkMode_UNDEFINED), m_ELinkStatus(eLinkStatus_UNDEFINED), m_ELinkStatusForced(eLinkStatus_UNDEFINED),
      m_bReceiveEnabled(EC_TRUE), m_bSendEnabled(EC_TRUE), m_pdwTxFrameCrt(EC_NULL), m_pdwRxFrameCrt(EC_NULL),
      m_pdwCycFrameCrt(EC_NULL), m_pdwCycDgramCrt(EC_NULL), m_pdwAcycFrameCrt(EC_NULL), m_pdwAcycDgramCrt(EC_NULL),
      m_pdwTxBytesSecondCrt(EC_NULL), m_pdwTxBytesCycleCrt(EC_NULL), m_pvRecvFrameLock(EC_NULL)
{
    memset(m_szDriverIdent, 0, sizeof(m_szDriverIdent));
    memset(&m_oLinkMacAddress, 0, sizeof(m_oLinkMacAddress));
    // A zeroed table means null function pointers, and the methods here test a pointer before they
    // call through it. That makes them usable before a driver is registered.
    memset(&m_LinkDrvDesc, 0, sizeof(m_LinkDrvDesc));
}

CEcDeviceBase::~CEcDeviceBase()
{
    // Only the lock is released here. The driver itself is closed through CloseDeviceBase, which a
    // derived class has to call while the object still exists.
    DeleteRecvFrameLock();
}

EC_T_LOG_PARMS* CEcDeviceBase::LogParms() const
{
    return (m_pMaster != EC_NULL) ? m_pMaster->GetLogParms() : EC_NULL;
}

EC_T_DWORD CEcDeviceBase::InstanceId() const
{
    return (m_pMaster != EC_NULL) ? m_pMaster->m_dwInstanceID : 0;
}

// Has to run before OpenDeviceBase, which refuses to open without a master. The pointers fetched
// here lead into the master's own data, so the master must outlive their use.
EC_T_VOID CEcDeviceBase::SetMaster(CZentrel* pMaster)
{
    m_pMaster = pMaster;
    if (pMaster == EC_NULL) {
        return;
    }
    m_pdwTxFrameCrt       = pMaster->SDOGetTXFrameCrtPtr();
    m_pdwRxFrameCrt       = pMaster->SDOGetRXFrameCrtPtr();
    m_pdwCycFrameCrt      = pMaster->SDOGetCycFrameCrtPtr();
    m_pdwCycDgramCrt      = pMaster->SDOGetCycDgramCrtPtr();
    m_pdwAcycFrameCrt     = pMaster->SDOGetAcycFrameCrtPtr();
    m_pdwAcycDgramCrt     = pMaster->SDOGetAcycDgramCrtPtr();
    m_pdwTxBytesSecondCrt = &pMaster->m_dwBytesPerSecondCnt;
    m_pdwTxBytesCycleCrt  = &pMaster->m_dwBytesPerCycleCnt;
}

// The caller may switch loss simulation on through the returned object, so the master is told
// beforehand that its cyclic path has to be evaluated again.
CEcFrameLoss* CEcDeviceBase::TxFrameLoss()
{
    if (m_pMaster != EC_NULL) {
        m_pMaster->MarkCycPathChanged();
    }
    return &m_oTxFrameLoss;
}

CEcFrameLoss* CEcDeviceBase::RxFrameLoss()
{
    if (m_pMaster != EC_NULL) {
        // On the plain path PreProcessFrame skips the receive loss test altogether. Without this
        // mark a newly set loss could go unnoticed there.
        m_pMaster->MarkCycPathChanged();
    }
    return &m_oRxFrameLoss;
}

/* ---- link state and driver answers ---------------------------------------- */

EC_T_LINKSTATUS CEcDeviceBase::LinkGetStatus()
{
    // With sending disabled the link counts as disconnected whatever the driver would say, so an
    // io-control that switches sending off looks like a pulled cable to the master.
    if (!m_bSendEnabled) {
        return eLinkStatus_DISCONNECTED;
    }
    if (m_LinkDrvDesc.pfEcLinkGetStatus == EC_NULL) {
        return eLinkStatus_UNDEFINED;
    }
    return m_LinkDrvDesc.pfEcLinkGetStatus(m_pvLinkInstance);
}

EC_T_DWORD CEcDeviceBase::LinkGetSpeed()
{
    return (m_LinkDrvDesc.pfEcLinkGetSpeed != EC_NULL) ? m_LinkDrvDesc.pfEcLinkGetSpeed(m_pvLinkInstance) : 0;
}

EC_T_LINKMODE CEcDeviceBase::LinkGetMode()
{
    return (m_LinkDrvDesc.pfEcLinkGetMode != EC_NULL) ? m_LinkDrvDesc.pfEcLinkGetMode(m_pvLinkInstance)
                                                       : EcLinkMode_UNDEFINED;
}

// Returns true only when the driver's status differs from the stored one, so a caller can react to
// edges rather than levels. The new status is stored before returning, and a second call with an
// unchanged link gives false.
EC_T_BOOL CEcDeviceBase::RefreshLinkStatus()
{
    // A forced status replaces the stored one without asking the driver and is not reported as a
    // change. Once the forcing is lifted, the next call compares the driver's answer with the
    // forced value and reports a difference then.
    if (m_ELinkStatusForced != eLinkStatus_UNDEFINED) {
        m_ELinkStatus = m_ELinkStatusForced;
        return EC_FALSE;
    }
    EC_T_LINKSTATUS eNew = LinkGetStatus();
    if (eNew == m_ELinkStatus) {
        return EC_FALSE;
    }
    m_ELinkStatus = eNew;
    EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "%d: CEcDeviceBase::RefreshLinkStatus(): bIsRedDevice %d, link status OK %d\n",
              (int)InstanceId(), (int)m_bIsRedDevice, (int)(eNew == eLinkStatus_OK));
    return EC_TRUE;
}

/* ---- opening and closing --------------------------------------------------- */

EC_T_VOID CEcDeviceBase::DeleteRecvFrameLock()
{
    // Clearing the pointer makes repeated calls harmless: closing, a failed open and the
    // destructor all come through here. A null pointer also tells HandleLinkPolling to work
    // without a lock.
    if (m_pvRecvFrameLock != EC_NULL) {
        OsDeleteLock(m_pvRecvFrameLock);
        m_pvRecvFrameLock = EC_NULL;
    }
}

// Adopts a driver that is already running: the table and the instance come from the restore block,
// and neither register nor open is called. The driver still holds the receive callback of its
// former user, so a new one is passed on by io-control when the caller gives one.
EC_T_DWORD CEcDeviceBase::TakeOverDriver(EC_T_LINK_DEV_RESTORE_PARAM* pRestore,
                                         EC_T_RECEIVEFRAMECALLBACK pfReceiveFrameCallback)
{
    m_LinkDrvDesc = pRestore->oLinkDrv;
    memcpy(m_szDriverIdent, pRestore->szDriverIdent, sizeof(m_szDriverIdent));
    // The identifier comes from the restore block without a check for its terminator, so the last
    // byte is forced to zero and the text may lose its final character.
    m_szDriverIdent[EC_DRIVER_IDENT_MAXLEN - 1] = '\0';
    m_pvLinkInstance = m_LinkDrvDesc.pvLinkInstance;
    if ((pfReceiveFrameCallback != EC_NULL) && (m_LinkDrvDesc.pfEcLinkIoctl != EC_NULL)) {
        /* the callback, then the master's 32-bit instance id (8 bytes on the target) */
        EC_T_BYTE abyIn[sizeof(pfReceiveFrameCallback) + sizeof(EC_T_DWORD)];
        // Copied bytewise because a byte array gives no alignment guarantee for a function
        // pointer. The instance id follows directly behind it without padding.
        memcpy(abyIn, &pfReceiveFrameCallback, sizeof(pfReceiveFrameCallback));
        EcSetDword(&abyIn[sizeof(pfReceiveFrameCallback)], InstanceId());
        EC_T_LINK_IOCTLPARMS oParms = {abyIn, sizeof(abyIn), EC_NULL, 0, EC_NULL};
        m_LinkDrvDesc.pfEcLinkIoctl(m_pvLinkInstance, EC_LINKIOCTL_REGISTER_FRAME_CLBK, &oParms);
    }
    return EC_E_NOERROR;
}

// Validates the parameter block, looks up the registration function by driver name, lets it fill
// the table and then opens the link. Each step depends on the one before, and the first failure
// ends the sequence with its own error code.
EC_T_DWORD CEcDeviceBase::RegisterAndOpenDriver(EC_T_LINK_PARMS* pLinkParms, EC_T_VOID* pvContext,
                                                EC_T_RECEIVEFRAMECALLBACK pfReceiveFrameCallback)
{
    EC_T_DWORD dwSignature = pLinkParms->dwSignature;
    // The pattern is tested before any other field is used, since a block of another kind would
    // have different contents at those places.
    if ((dwSignature & EC_DEVICE_PARMS_PATTERN_MASK) != EC_DEVICE_PARMS_PATTERN) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ANY,
                  "CEcDeviceBase::OpenDeviceBase: invalid device parameter pattern 0x%x instead of 0x%x\n",
                  (unsigned)(dwSignature & EC_DEVICE_PARMS_PATTERN_MASK), (unsigned)EC_DEVICE_PARMS_PATTERN);
        return EC_E_INVALIDPARM;
    }
    if ((dwSignature & EC_DEVICE_PARMS_VERSION_MASK) != EC_DEVICE_PARMS_VERSION) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ANY,
                  "CEcDeviceBase::OpenDeviceBase: invalid device parameter version 0x%x instead of 0x%x\n",
                  (unsigned)(dwSignature & EC_DEVICE_PARMS_VERSION_MASK), (unsigned)EC_DEVICE_PARMS_VERSION);
        return EC_E_INVALIDPARM;
    }
    /* the name must be terminated within its field before it is used */
    if (memchr(pLinkParms->szDriverIdent, '\0', EC_DRIVER_IDENT_MAXLEN) == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    EC_PF_LLREGISTER pfRegister = OsGetLinkLayerRegFunc(pLinkParms->szDriverIdent);
    if (pfRegister == EC_NULL) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ANY,
                  "CEcDeviceBase::OpenDeviceBase: cannot find registration function for link layer '%s'\n",
                  pLinkParms->szDriverIdent);
        return EC_E_OPENFAILED;
    }
    // Copying the whole field is fine here because the terminator was found within it. The name is
    // stored before registration so that the error message below can print it.
    memcpy(m_szDriverIdent, pLinkParms->szDriverIdent, sizeof(m_szDriverIdent));

    EC_T_LOG_PARMS* pLog = LogParms();
    if (pLog != EC_NULL) {
        // The master's log settings go both into the caller's parameter block, which is changed by
        // this, and into the table, so the driver has them during registration as well as opening.
        pLinkParms->LogParms = *pLog;
        m_LinkDrvDesc.LogParms = *pLog;
    }
    // Pattern, version and size are set before the call so that the registration function can
    // check which table layout it is asked to fill.
    m_LinkDrvDesc.dwValidationPattern = EC_LINK_DRV_DESC_PATTERN;
    m_LinkDrvDesc.dwInterfaceVersion  = EC_LINK_DRV_DESC_VERSION;
    EC_T_DWORD dwRes = pfRegister(&m_LinkDrvDesc, (EC_T_DWORD)sizeof(EC_T_LINK_DRV_DESC));
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "CEcDeviceBase::Open() Failed to register link layer driver '%s'!\n",
                  m_szDriverIdent);
        return dwRes;
    }
    if (m_LinkDrvDesc.pfEcLinkOpen == EC_NULL) {
        return EC_E_OPENFAILED;
    }
    dwRes = m_LinkDrvDesc.pfEcLinkOpen(pLinkParms, pfReceiveFrameCallback, EC_NULL, pvContext, &m_pvLinkInstance);
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "CEcDeviceBase::Open() Failed to open link layer!\n");
        return dwRes;
    }
    // Keeps the instance in the table too, because TakeOverDriver reads it from there when a saved
    // copy of the table is handed over later.
    m_LinkDrvDesc.pvLinkInstance = m_pvLinkInstance;
    return EC_E_NOERROR;
}

// Asks the driver a yes or no question. A driver without io-controls, a refused code and an answer
// of zero all give false, so a requirement exists only when the driver states it.
static EC_T_BOOL QueryBoolIoctl(EC_T_LINK_DRV_DESC* pDrv, EC_T_VOID* pvInstance, EC_T_DWORD dwCode)
{
    if (pDrv->pfEcLinkIoctl == EC_NULL) {
        return EC_FALSE;
    }
    // Zeroed in advance, so a driver that reports success without writing anything is read as
    // "no".
    EC_T_BYTE            abyOut[4] = {0, 0, 0, 0};
    EC_T_LINK_IOCTLPARMS oParms    = {EC_NULL, 0, abyOut, sizeof(abyOut), EC_NULL};
    if (pDrv->pfEcLinkIoctl(pvInstance, dwCode, &oParms) != EC_E_NOERROR) {
        return EC_FALSE;
    }
    return (EcGetDword(abyOut) != 0) ? EC_TRUE : EC_FALSE;
}

// Runs after the table and instance are set and before TellObjectDictionary, which publishes the
// mode, status and address gathered here.
EC_T_VOID CEcDeviceBase::ReadDriverProperties()
{
    if (m_LinkDrvDesc.pfEcLinkGetEthernetAddress != EC_NULL) {
        // The address goes through a local buffer so that a failed or partial query leaves the
        // stored MAC address as it was.
        EC_T_BYTE abyMac[ETHERNET_ADDRESS_LEN];
        if (m_LinkDrvDesc.pfEcLinkGetEthernetAddress(m_pvLinkInstance, abyMac) == EC_E_NOERROR) {
            memcpy(m_oLinkMacAddress.b, abyMac, sizeof(abyMac));
        }
    }
    m_eLinkMode   = LinkGetMode();
    m_ELinkStatus = LinkGetStatus();
    m_bIsFramesTypeRequired  = QueryBoolIoctl(&m_LinkDrvDesc, m_pvLinkInstance, EC_LINKIOCTL_IS_FRAMETYPE_REQUIRED);
    m_bIsFlushFramesRequired = QueryBoolIoctl(&m_LinkDrvDesc, m_pvLinkInstance, EC_LINKIOCTL_IS_FLUSHFRAMES_REQUIRED);
    if (m_pMaster != EC_NULL) {
        // The properties just read can alter how the cyclic path has to treat this link, so the
        // master must not go on with what it derived before the open.
        m_pMaster->MarkCycPathChanged();
    }
}

// Expects a master to be attached, which OpenDeviceBase checks before calling, and the values of
// ReadDriverProperties to be in place.
EC_T_VOID CEcDeviceBase::TellObjectDictionary()
{
    CEcSdoServ* pSdoServ = m_pMaster->m_pSDOService;
    EC_T_INIT_MASTER_PARMS* pParms = m_pMaster->m_pInitMasterParms;
    /* a restore block comes without link parameters: the dictionary refuses
     * them and keeps what it had, which does not hinder the open */
    m_pMaster->SDOSetLinkLayerParms((pParms == EC_NULL) ? EC_NULL : pParms->pLinkParms);
    m_pMaster->SDOSetLinkLayerPolling((m_eLinkMode == EcLinkMode_POLLING) ? EC_TRUE : EC_FALSE);
    m_pMaster->SDOSetMacAddress(m_bIsRedDevice, m_oLinkMacAddress.b);
    m_pMaster->SDOSetCfgMacAddress();
    if (pSdoServ != EC_NULL) {
        pSdoServ->EntrySet_SetLinkUp(((m_ELinkStatus == eLinkStatus_OK) && m_bSendEnabled) ? EC_TRUE : EC_FALSE);
    }
}

// Opens the link once: a second call without a close in between gives EC_E_INVALIDSTATE and
// touches nothing. The object counts as open only after the driver has answered and the dictionary
// has been filled.
EC_T_DWORD CEcDeviceBase::OpenDeviceBase(EC_T_VOID* pvLinkParms, EC_T_VOID* pvContext,
                                         EC_T_RECEIVEFRAMECALLBACK pfReceiveFrameCallback)
{
    if (m_bOpened) {
        return EC_E_INVALIDSTATE;
    }
    if (m_pMaster == EC_NULL) {
        return EC_E_OPENFAILED;
    }
    if (pvLinkParms == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // A receive lock is created only for split frame processing, where more than one caller may
    // poll. In the other case the pointer stays null and polling skips locking.
    if (m_pMaster->m_FeatureField.bSplittedFrameProcessing) {
        m_pvRecvFrameLock = OsCreateLockTyped(eLockType_SPIN);
        if (m_pvRecvFrameLock == EC_NULL) {
            return EC_E_LOCK_CREATE_FAILED;
        }
    }
    EC_T_DWORD dwRes;
    // One untyped pointer serves two kinds of block. The classification decides which cast is
    // valid, so it has to come before any field is read.
    if (EcLinkClassifyOpenParm(pvLinkParms) == eLinkOpenParm_RESTORE) {
        dwRes = TakeOverDriver((EC_T_LINK_DEV_RESTORE_PARAM*)pvLinkParms, pfReceiveFrameCallback);
    } else {
        dwRes = RegisterAndOpenDriver((EC_T_LINK_PARMS*)pvLinkParms, pvContext, pfReceiveFrameCallback);
    }
    if (dwRes != EC_E_NOERROR) {
        // Without this a failed open would leave its lock behind, and the next attempt would
        // overwrite the pointer to it.
        DeleteRecvFrameLock();
        return dwRes;
    }
    ReadDriverProperties();
    TellObjectDictionary();
    m_bOpened = EC_TRUE;
    return EC_E_NOERROR;
}

// A full close shuts the driver down. A close for reconfiguration leaves it running and merely
// informs it, so that it can be adopted again through a restore block. The function table is kept
// in both cases.
EC_T_DWORD CEcDeviceBase::CloseDeviceBase(EC_T_BOOL bDeinitForConfiguration)
{
    if (!m_bOpened) {
        return EC_E_INVALIDSTATE;
    }
    if (!bDeinitForConfiguration) {
        // A close that fails is logged but does not stop the sequence: the lock is still deleted
        // and the device still counts as closed.
        if ((m_LinkDrvDesc.pfEcLinkClose != EC_NULL) &&
            (m_LinkDrvDesc.pfEcLinkClose(m_pvLinkInstance) != EC_E_NOERROR)) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "EcLinkCloseCEcDevice::Close() Failed to close link layer!\n");
        }
    } else if (m_LinkDrvDesc.pfEcLinkIoctl != EC_NULL) {
        m_LinkDrvDesc.pfEcLinkIoctl(m_pvLinkInstance, EC_LINKIOCTL_CLOSED_FOR_RECONFIG, EC_NULL);
    }
    DeleteRecvFrameLock();
    m_bOpened = EC_FALSE;
    return EC_E_NOERROR;
}

/* ---- sending ---------------------------------------------------------------- */

EC_T_DWORD CEcDeviceBase::FrameAlloc(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_DWORD dwSize)
{
    // Clears pbyFrame as well, which is what lets a caller distinguish a driver buffer from the
    // need for its own.
    memset(pLinkFrameDesc, 0, sizeof(*pLinkFrameDesc));
    if (!m_bLinkLayerFrameAllocSupported || (m_LinkDrvDesc.pfEcLinkAllocSendFrame == EC_NULL)) {
        pLinkFrameDesc->dwSize = dwSize;
        return EC_E_NOERROR;
    }
    EC_T_DWORD dwRes = m_LinkDrvDesc.pfEcLinkAllocSendFrame(m_pvLinkInstance, pLinkFrameDesc, dwSize);
    if (dwRes == EC_E_NOERROR) {
        pLinkFrameDesc->dwSize = dwSize;
    } else if (dwRes == EC_E_NOTSUPPORTED) {
        /* the driver gives no buffers: callers use their own from now on */
        m_bLinkLayerFrameAllocSupported = EC_FALSE;
        pLinkFrameDesc->pbyFrame        = EC_NULL;
        if (m_pMaster != EC_NULL) {
            m_pMaster->SDOSetLinkLayerAllocSupport(EC_FALSE);
            m_pMaster->MarkCycPathChanged();
        }
    } else if (dwRes == EC_E_NOMEMORY) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "FrameAlloc::EcLinkAllocSendFrame() supported but reports no memory!!\n");
    }
    return dwRes;
}

EC_T_VOID CEcDeviceBase::FrameFree(EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    if (m_bLinkLayerFrameAllocSupported && (m_LinkDrvDesc.pfEcLinkFreeSendFrame != EC_NULL)) {
        m_LinkDrvDesc.pfEcLinkFreeSendFrame(m_pvLinkInstance, pLinkFrameDesc);
    }
}

EC_T_DWORD CEcDeviceBase::SendFrameDrv(EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    if (m_LinkDrvDesc.pfEcLinkSendFrame == EC_NULL) {
        return EC_E_NOTSUPPORTED;
    }
    return m_LinkDrvDesc.pfEcLinkSendFrame(m_pvLinkInstance, pLinkFrameDesc);
}

EC_T_DWORD CEcDeviceBase::LogFrameStateFlags() const
{
    if (m_pMaster == EC_NULL) {
        return DEVICE_STATE_UNKNOWN;
    }
    EC_T_WORD wCur = m_pMaster->m_wCurMasterDeviceState;
    EC_T_WORD wReq = m_pMaster->m_wReqMasterDeviceState;
    // Uses the lower of current and requested state, so a step down shows at once and a step up
    // only when reached: current 8 with request 2 logs 2, and current 2 with request 8 logs 2 as
    // well. An unknown current state is passed on unchanged.
    return (wCur == DEVICE_STATE_UNKNOWN) ? wCur : EC_MIN(wCur, wReq);
}

EC_T_VOID CEcDeviceBase::CallLogFrame(EC_T_DWORD dwFlags, EC_T_DWORD dwSize, EC_T_BYTE* pbyFrame)
{
    // The callback is not tested here. Callers check it, and the master, beforehand.
    EC_T_PFLOGFRAME_CB pfLog = m_pMaster->m_FeatureField.pvLogFrameCallBack;
    pfLog(m_pMaster->m_FeatureField.pvLogFrameCallBackContext, dwFlags, dwSize, pbyFrame);
}

// Decides on simulated loss, logs, then sends. A lost frame is logged like a sent one and reported
// as EC_E_NOERROR, so the sender notices the loss only by the missing answer, as on a real line.
EC_T_DWORD CEcDeviceBase::FrameSendAndFree(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_FRAME_TYPE eFrameType,
                                           EC_T_BOOL bIsDbgFrame)
{
    EC_T_BOOL bLost = EC_FALSE;
    if (!bIsDbgFrame) {
        // Debug frames skip this test and go out even with sending disabled. The loss object is
        // asked about a frame only when sending is enabled and the simulation is on.
        bLost = (!m_bSendEnabled || (m_oTxFrameLoss.IsOn() && m_oTxFrameLoss.IsThisFrameLost())) ? EC_TRUE : EC_FALSE;
    }
    if ((m_pMaster != EC_NULL) && (m_pMaster->m_FeatureField.pvLogFrameCallBack != EC_NULL)) {
        EC_T_DWORD dwFlags;
        if (eFrameType == eFrameType_DEBUG) {
            dwFlags = EC_LOG_FRAME_FLAG_DBG_FRAME;
        } else {
            dwFlags = LogFrameStateFlags();
            if (m_bIsRedDevice) {
                dwFlags |= EC_LOG_FRAME_FLAG_RED_FRAME;
            }
            if (eFrameType == eFrameType_ACYCLIC) {
                dwFlags |= EC_LOG_FRAME_FLAG_ACYC_FRAME;
            }
        }
        CallLogFrame(dwFlags, pLinkFrameDesc->dwSize, pLinkFrameDesc->pbyFrame);
    }

    if (m_bLinkLayerFrameAllocSupported && (m_LinkDrvDesc.pfEcLinkSendAndFreeFrame != EC_NULL)) {
        if (bLost) {
            // The driver's buffer must go back even though nothing is sent, or each simulated loss
            // would use one up.
            FrameFree(pLinkFrameDesc);
            return EC_E_NOERROR;
        }
        EC_T_DWORD dwRes = m_LinkDrvDesc.pfEcLinkSendAndFreeFrame(m_pvLinkInstance, pLinkFrameDesc);
        // Only acyclic frames are offered again, at most 2000 further times, so 2001 attempts in
        // all. Any result other than EC_E_SENDFAILED ends the loop at once. A cyclic frame gets a
        // single attempt, which keeps the cycle time bounded.
        if (eFrameType == eFrameType_ACYCLIC) {
            /* a full transmit queue drains quickly: retry without waiting */
            for (EC_T_DWORD i = 0; (i < EC_DEVICE_ACYC_SEND_RETRIES) && (dwRes == EC_E_SENDFAILED); i++) {
                dwRes = m_LinkDrvDesc.pfEcLinkSendAndFreeFrame(m_pvLinkInstance, pLinkFrameDesc);
            }
        }
        return dwRes;
    }
    if (bLost) {
        return EC_E_NOERROR;
    }
    return SendFrameDrv(pLinkFrameDesc);
}

/* ---- receiving ---------------------------------------------------------------- */

EC_T_DWORD CEcDeviceBase::RecvFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    // Disabled reception is presented as an empty queue: no error and size 0. HandleLinkPolling
    // ends its loop on that, so frames stay in the driver meanwhile.
    if (!m_bReceiveEnabled || (m_LinkDrvDesc.pfEcLinkRecvFrame == EC_NULL)) {
        pLinkFrameDesc->dwSize = 0;
        return EC_E_NOERROR;
    }
    return m_LinkDrvDesc.pfEcLinkRecvFrame(m_pvLinkInstance, pLinkFrameDesc);
}

EC_T_VOID CEcDeviceBase::FreeRecvFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    if (m_LinkDrvDesc.pfEcLinkFreeRecvFrame != EC_NULL) {
        m_LinkDrvDesc.pfEcLinkFreeRecvFrame(m_pvLinkInstance, pLinkFrameDesc);
    }
}

// Discards waiting frames until the driver reports an error or hands out nothing. It calls the
// driver directly instead of RecvFrame, so the queue is drained even while reception is disabled.
EC_T_DWORD CEcDeviceBase::DeviceFlushRecvFrames()
{
    if (m_LinkDrvDesc.pfEcLinkRecvFrame == EC_NULL) {
        return EC_E_NOERROR;
    }
    for (;;) {
        EC_T_LINK_FRAMEDESC oDesc;
        memset(&oDesc, 0, sizeof(oDesc));
        if ((m_LinkDrvDesc.pfEcLinkRecvFrame(m_pvLinkInstance, &oDesc) != EC_E_NOERROR) || (oDesc.dwSize == 0) ||
            (oDesc.pbyFrame == EC_NULL)) {
            return EC_E_NOERROR;
        }
        FreeRecvFrame(&oDesc);
    }
}

// Takes frames from the driver until the queue is empty, the driver signals its last frame, or
// processing says no more are expected. That last condition is ignored when the index is
// 0xFFFFFFFF. Does nothing for a link that is not in polling mode.
EC_T_DWORD CEcDeviceBase::HandleLinkPolling(EC_T_DWORD dwCycEntryIdxToProcess)
{
    if ((m_eLinkMode != EcLinkMode_POLLING) || (m_pMaster == EC_NULL)) {
        return EC_E_NOERROR;
    }
    EC_T_BOOL bMoreFramesExpected = EC_TRUE;
    /* zeroed once: the driver hands each frame out in pbyFrame and dwSize and takes it back */
    EC_T_LINK_FRAMEDESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    while (bMoreFramesExpected || (dwCycEntryIdxToProcess == 0xFFFFFFFF)) { /* no one entry ends "all" */
        oDesc.pbyFrame = EC_NULL;
        oDesc.dwSize   = 0;
        /* a driver that knows its queue clears it with the last waiting frame */
        oDesc.bBuffersFollow = EC_TRUE;
        // The lock covers taking a frame and pre-processing it, so concurrent pollers cannot
        // interleave there. It is released before the master processes the frame, and each path
        // out of the locked part has to unlock.
        if (m_pvRecvFrameLock != EC_NULL) {
            OsLock(m_pvRecvFrameLock);
        }
        EC_T_DWORD dwRes = RecvFrame(&oDesc);
        if ((dwRes != EC_E_NOERROR) || (oDesc.dwSize == 0) || (oDesc.pbyFrame == EC_NULL)) {
            if (m_pvRecvFrameLock != EC_NULL) {
                OsUnlock(m_pvRecvFrameLock);
            }
            return EC_E_NOERROR;
        }
        /* the common case on the plain path: a cyclic frame of the last cycle, every check of
         * PreProcessFrame() in one, goes straight to its entry */
        EC_T_DWORD dwEntry = 0;
        EC_T_BYTE byFrame  = 0;
        const EC_T_BOOL bPlainCyc =
            m_pMaster->IsCycPathPlain() && m_pMaster->AcceptPlainCycFrame(&oDesc, &dwEntry, &byFrame);
        EC_T_LINK_FRAMEDESC* pFrame = EC_NULL;
        if (bPlainCyc) {
            // The shortcut bypasses PreProcessFrame, which otherwise does the counting, so the
            // frame is counted here to keep the dictionary's receive counter complete.
            CountReceivedFrame();
        } else {
            pFrame = PreProcessFrame(&oDesc, dwCycEntryIdxToProcess);
        }
        if (m_pvRecvFrameLock != EC_NULL) {
            OsUnlock(m_pvRecvFrameLock);
        }
        if (bPlainCyc) {
            m_pMaster->ProcessReceivedCycFrame(oDesc.pbyFrame, oDesc.dwSize, dwEntry, byFrame, &bMoreFramesExpected);
        } else if (pFrame != EC_NULL) {
            m_pMaster->ProcessEcatFrame(pFrame, &bMoreFramesExpected);
        }
        // Read before the descriptor goes back to the driver, which may change it. The buffer
        // itself is returned only after processing, because the frame being processed can lie in
        // it.
        const EC_T_BOOL bFollow = oDesc.bBuffersFollow;
        if (oDesc.pbyFrame != EC_NULL) { /* else the redundancy queue keeps it for a round */
            FreeRecvFrame(&oDesc);
        }
        if (!bFollow) {
            return EC_E_NOERROR;
        }
    }
    return EC_E_NOERROR;
}

/* inline: every received frame off the plain path is asked */
inline EC_T_BOOL CEcDeviceBase::IsEcatFrame(const EC_T_LINK_FRAMEDESC* pLinkFrameDesc) const
{
    return EcFrameIsEcat(pLinkFrameDesc->pbyFrame, pLinkFrameDesc->dwSize, m_pMaster->m_wEtherCAT_HeaderOffsetRecv);
}

// Logs a received frame with flags that describe it. A frame that is not EtherCAT is logged too,
// with flags of 0.
EC_T_VOID CEcDeviceBase::LogFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL bIsRedFrame)
{
    if (m_pMaster->m_FeatureField.pvLogFrameCallBack == EC_NULL) {
        return;
    }
    EC_T_DWORD dwFlags = 0;
    if (IsEcatFrame(pLinkFrameDesc)) {
        dwFlags = LogFrameStateFlags() | EC_LOG_FRAME_FLAG_ECAT_FRAME;
        if (bIsRedFrame) {
            dwFlags |= EC_LOG_FRAME_FLAG_RED_FRAME;
        }
        /* index byte of the first datagram, when the frame reaches it */
        EC_T_DWORD dwIdxPos = (EC_T_DWORD)m_pMaster->m_wEtherCAT_HeaderOffsetRecv + ETYPE_88A4_HEADER_LEN + 1;
        // With a header offset of 14 and a 2-byte EtherCAT header the position is 14 + 2 + 1 = 17,
        // as the index is the second byte of a datagram. The frame then needs at least 18 bytes,
        // otherwise the acyclic flag stays off.
        if (pLinkFrameDesc->dwSize > dwIdxPos) {
            EC_T_DWORD dwIdx = pLinkFrameDesc->pbyFrame[dwIdxPos];
            EC_T_DWORD dwMin = m_pMaster->m_byMinAcycCmdIdx;
            // Acyclic frames use a window of indices starting at the minimum. With a minimum of
            // 128 and 32 queued frames, 128 to 159 match and 160 does not. The sum is formed in 32
            // bits, so it does not wrap at 256.
            if ((dwIdx >= dwMin) && (dwIdx < dwMin + m_pMaster->GetMaxAcycFramesQueued())) {
                dwFlags |= EC_LOG_FRAME_FLAG_ACYC_FRAME;
            }
        }
    }
    CallLogFrame(dwFlags, pLinkFrameDesc->dwSize, pLinkFrameDesc->pbyFrame);
}

EC_T_BOOL CEcDeviceBase::IsWellFormedFrame(const EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    /* every later walk follows the lengths in the frame: they must lie
     * within what was received */
    if (EcFrameCheckDatagrams(pLinkFrameDesc->pbyFrame, pLinkFrameDesc->dwSize, m_pMaster->m_wEtherCAT_HeaderOffsetRecv,
                              EC_NULL) == EC_E_NOERROR) {
        return EC_TRUE;
    }
    // Raised before the message is written, so the count in the log includes the frame being
    // dropped.
    m_pMaster->m_dwMalformedFrames++;
    EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR,
              "CEcDeviceBase::PreProcessFrame(): malformed frame of %u bytes dropped (%u so far)\n",
              (unsigned)pLinkFrameDesc->dwSize, (unsigned)m_pMaster->m_dwMalformedFrames);
    return EC_FALSE;
}

// Counterpart of HandleLinkPolling for frames the driver pushes. It takes the master's redundancy
// lock instead of the receive lock, holds it during pre-processing only, and needs an attached
// master. The index 0xFFFFFFFF asks for immediate processing of every entry.
EC_T_VOID CEcDeviceBase::ProcessFrameOnDelivery(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL* pbFrameProcessed)
{
    EC_T_VOID* pvLock = m_pMaster->m_poRedProcessFrameLock;
    if (pvLock != EC_NULL) {
        OsLock(pvLock);
    }
    EC_T_LINK_FRAMEDESC* pFrame = PreProcessFrame(pLinkFrameDesc, 0xFFFFFFFF);
    if (pvLock != EC_NULL) {
        OsUnlock(pvLock);
    }
    if (pFrame != EC_NULL) {
        m_pMaster->ProcessEcatFrame(pFrame, pbFrameProcessed);
    }
}

// Runs a received frame through its filters and returns the frame to process, or null when it was
// dropped, kept or stored. The result may be a different descriptor from the one passed in, so
// callers must process the returned one and still release their own.
EC_T_LINK_FRAMEDESC* CEcDeviceBase::PreProcessFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc,
                                                    EC_T_DWORD dwCycEntryIdxToProcess)
{
    if ((pLinkFrameDesc == EC_NULL) || (pLinkFrameDesc->pbyFrame == EC_NULL) || (m_pMaster == EC_NULL)) {
        return EC_NULL;
    }
    /* on the master's plain path no loss simulation, frame logger, second line or frame store is on */
    const EC_T_BOOL bPlain = m_pMaster->IsCycPathPlain();
    // A simulated loss comes before counting and logging, so such a frame leaves no trace, as if
    // it had never arrived.
    if (!bPlain && m_oRxFrameLoss.IsOn() && m_oRxFrameLoss.IsThisFrameLost()) {
        return EC_NULL;
    }
    // Counting precedes the EtherCAT test, so frames of other protocols and malformed ones are
    // included in the receive counter.
    CountReceivedFrame();
    if (!bPlain && (m_pMaster->m_FeatureField.pvLogFrameCallBack != EC_NULL)) {
        LogFrame(pLinkFrameDesc, m_bIsRedDevice);
    }
    if (!IsEcatFrame(pLinkFrameDesc)) {
        m_pMaster->NotifyFrameResponseError(0, 0, EC_FALSE, eRspErr_NON_ECAT_FRAME, 0, 0);
        return EC_NULL;
    }
    /* a cyclic frame's processing bounds its own walk: its datagrams are walked there only */
    const EC_T_BOOL bWalkedOnce = m_pMaster->IsSelfBoundedCycFrame(pLinkFrameDesc);
    // The length check comes first, and a malformed frame never reaches the foreign communication
    // filter, which may then rely on lengths that fit the received size.
    if ((!bWalkedOnce && !IsWellFormedFrame(pLinkFrameDesc)) || m_pMaster->FilterForeignCommunication(pLinkFrameDesc)) {
        return EC_NULL;
    }
    /* a frame the redundancy handling puts in place of this one goes by its own index: cyclic (its processing
     * bounds the walk) or acyclic (checked here when it came in, and by its processing); the handling's own
     * walks and its merge check each datagram against both frames and change no length or index */
    EC_T_LINK_FRAMEDESC* pFrame = bPlain ? pLinkFrameDesc : CableRedFrameHandler(pLinkFrameDesc, m_bIsRedDevice);
    if (pFrame == EC_NULL) {
        return EC_NULL;
    }
    // Validation follows the redundancy handling because that may have exchanged the frame, and it
    // is the exchanged one that will be processed.
    pFrame = m_pMaster->ValidateEcatFrame(pFrame);
    if (pFrame == EC_NULL) {
        return EC_NULL;
    }
    // With split processing a frame belonging to another entry than the one being processed is put
    // aside. Returning null keeps the caller from processing it now.
    if (!bPlain && m_pMaster->m_FeatureField.bSplittedFrameProcessing &&
        m_pMaster->ShallStoreEcatFrame(pFrame, dwCycEntryIdxToProcess)) {
        m_pMaster->StoreEcatFrame(pFrame->pbyFrame, pFrame->dwSize);
        return EC_NULL;
    }
    return pFrame;
}

/* ---- io-controls ---------------------------------------------------------------- */

EC_T_DWORD CEcDeviceBase::LinkIoctl(EC_T_DWORD dwCode, EC_T_LINK_IOCTLPARMS* pParms)
{
    EC_T_DWORD dwRes;
    switch (dwCode) {
    case EC_LINKIOCTL_SET_LINKENABLED:
        dwRes = EC_E_INVALIDPARM;
        if ((pParms != EC_NULL) && (pParms->pbyInBuf != EC_NULL) && (pParms->dwInBufSize >= 1)) {
            /* (receive, send) for 0 .. 3 */
            static const EC_T_BOOL C_abRecv[] = {EC_FALSE, EC_TRUE, EC_FALSE, EC_TRUE};
            // Read column by column: 0 switches both directions off, 1 switches both on, 2 leaves
            // only sending and 3 only receiving.
            static const EC_T_BOOL C_abSend[] = {EC_FALSE, EC_TRUE, EC_TRUE, EC_FALSE};
            EC_T_BYTE by = pParms->pbyInBuf[0];
            // Limits the index to the four table entries. A larger value leaves both flags as they
            // were.
            if (by <= 3) {
                m_bReceiveEnabled = C_abRecv[by];
                m_bSendEnabled    = C_abSend[by];
                dwRes             = EC_E_NOERROR;
            }
        }
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_VERBOSE, "EC_LINKIOCTL_SET_LINKENABLED: %s (0x%08X)\n", EcErrorText(dwRes),
                  (unsigned)dwRes);
        return dwRes;
    case EC_LINKIOCTL_GET_SPEED:
        dwRes = EC_E_INVALIDPARM;
        // The speed is written as a 4-byte value, so a smaller output buffer is refused. The
        // pointer for the number of bytes written is optional.
        if ((pParms != EC_NULL) && (pParms->pbyOutBuf != EC_NULL) && (pParms->dwOutBufSize >= 4)) {
            EcSetDword(pParms->pbyOutBuf, LinkGetSpeed());
            if (pParms->pdwNumOutData != EC_NULL) {
                *pParms->pdwNumOutData = 4;
            }
            dwRes = EC_E_NOERROR;
        }
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_VERBOSE, "EC_LINKIOCTL_GET_SPEED: %s (0x%08X)\n", EcErrorText(dwRes),
                  (unsigned)dwRes);
        return dwRes;
    default:
        if (m_LinkDrvDesc.pfEcLinkIoctl == EC_NULL) {
            return EC_E_NOTFOUND;
        }
        return m_LinkDrvDesc.pfEcLinkIoctl(m_pvLinkInstance, dwCode, pParms);
    }
}
