/*
 * CZentrel: construction, the acyclic limits, initialisation and teardown.
 */
#include "EcMaster.h"

#include <new>
#include <string.h>

#include "EcBusTopology.h"
#include "EcCfgMem.h"
#include "EcDistributedClocks.h"
#include "EcEEPRom.h"
#include "EcFrameStore.h"
#include "EcLog.h"
#include "EcMbSlave.h"
#include "EcOs.h"
#include "EcSdoServ.h"

/* ---- booked objects --------------------------------------------------------- */

namespace {

// Builds a T in memory booked with the memory logger and returns EC_NULL when the allocation
// fails, without running a constructor. The arguments are passed by value, so a constructor that
// takes a reference would bind to a copy that ends with this call. Objects made here have to go
// back through EcMasterDelete, not through the delete operator.
template <class T, class... ARGS>
T* EcMasterNew(EC_T_MEMORY_LOGGER* pMLog, ARGS... args)
{
    EC_T_VOID* pvMem = EcCfgAlloc(pMLog, sizeof(T));
    return (pvMem == EC_NULL) ? EC_NULL : new (pvMem) T(args...);
}

// Runs the destructor, books exactly sizeof(T) bytes back and clears the caller's pointer, so a
// second call does nothing. The size comes from the static type: T must be the type that was
// allocated. Objects that may be larger than their pointer type need their own size, as the slaves
// in DeinitInstance do with GetThisSize.
template <class T>
EC_T_VOID EcMasterDelete(EC_T_MEMORY_LOGGER* pMLog, T*& p)
{
    if (p != EC_NULL) {
        p->~T();
        EcCfgFree(pMLog, p, sizeof(T));
        p = EC_NULL;
    }
}

// Releases only the storage and runs no destructors, so it suits pointer tables and plain records.
// dwCount must be the count used for the allocation, not the number of entries filled in, because
// the byte size handed to the logger is computed from it.
template <class T>
EC_T_VOID EcMasterFreeArray(EC_T_MEMORY_LOGGER* pMLog, T*& p, EC_T_DWORD dwCount)
{
    EcCfgFree(pMLog, p, (size_t)dwCount * sizeof(T));
    p = EC_NULL;
}

/* a descriptor FIFO of dwSize entries, optionally with its own lock */
EC_T_DWORD CreateDescFifo(EC_T_MEMORY_LOGGER* pMLog, CFiFoListDyn<ECAT_SLAVEFRAME_DESC*>** ppFifo, EC_T_VOID* poLock,
                          EC_T_DWORD dwSize)
{
    *ppFifo = EcMasterNew<CFiFoListDyn<ECAT_SLAVEFRAME_DESC*>>(pMLog, poLock);
    if (*ppFifo == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    // When this fails, the FIFO object stays in *ppFifo. The caller only passes the error on, and
    // DeinitInstance deletes the object later.
    return (*ppFifo)->InitInstance(dwSize);
}

// Takes the handle by reference and clears it, so locks that were never created, such as the one
// used only in interrupt mode, can be passed here too.
EC_T_VOID DeleteLock(EC_T_VOID*& pvLock)
{
    if (pvLock != EC_NULL) {
        OsDeleteLock(pvLock);
        pvLock = EC_NULL;
    }
}

// The longest Ethernet frame without its check sequence: 14 bytes of header and 1500 bytes of
// payload.
const EC_T_DWORD EC_ACYC_FRAME_MAX_LEN   = 1514;
// Serves both as the default byte limit per cycle and as the cap when the limit is derived from a
// frame count.
const EC_T_DWORD EC_ACYC_BYTES_DEFAULT   = 4096;
const EC_T_DWORD EC_ACYC_FRAMES_DEFAULT  = 32;
// Lower bound for a derived frame limit. It matches CheckSlaveResetFrames, which refuses a slave
// reset with fewer than three acyclic frames per cycle. A frame limit set explicitly by the
// application is not raised to it.
const EC_T_DWORD EC_ACYC_FRAMES_MIN      = 3;
const EC_T_DWORD EC_ACYC_CMDS_PER_CYCLE  = 3968;
const EC_T_DWORD EC_ACYC_RETRIES_DEFAULT = 3;
/* a transmission is told apart from the earlier ones by a 4-bit mark, so a
 * frame is sent at most 16 times */
const EC_T_DWORD EC_ACYC_RETRIES_MAX     = 15;
// Larger than EC_ACYC_FRAME_MAX_LEN, so one buffer holds any acyclic frame of full length.
// Allocation and release both use this constant and must stay in step.
const EC_T_DWORD EC_ALIGNED_BUF_LEN      = 1536;
/* variables the cyclic set-up adds to the tables: two inputs, one output for trace data */
const EC_T_DWORD EC_PROCVAR_EXTRA_INP    = 2;
const EC_T_DWORD EC_PROCVAR_EXTRA_OUTP   = 1;

} // namespace

/* ---- construction ------------------------------------------------------------ */

CZentrel::CZentrel(CEcDevice* poEcDevice, EC_T_ENI_MASTER* pEniMaster, MBX_CALLBACK pfMbCallBack,
                   NOTIFY_CALLBACK pfNotifyCallback, EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pInitMasterParms,
                   EC_T_DWORD dwVersion)
    : m_pSDOService(EC_NULL),
      m_dwCfgSlaveOnTimerIdx(0),
      m_dwMsecCounter(OsQueryMsecCount()),
      m_pBusTopology(EC_NULL),
      m_pDistributedClks(EC_NULL),
      m_poEcDevice(poEcDevice),
      m_pfMbCallBack(pfMbCallBack),
      m_pfNotifyCallback(pfNotifyCallback),
      m_dwInstanceID(dwInstanceID),
      m_pInitMasterParms(pInitMasterParms),
      m_pEniMaster(pEniMaster),
      m_bConfigLoaded(EC_FALSE),
      m_bConfigured(EC_FALSE),
      m_nCfgSlaveCount(0),
      m_nEcMbSlave(0),
      m_wNumAllocatedCfgSlaves(0),
      m_ppEcSlave(EC_NULL),
      m_ppEcMbSlave(EC_NULL),
      m_pSlavesStateMachineFifo(EC_NULL),
      m_bMasterTimerEnabled(EC_FALSE),
      m_wCurMasterDeviceState(DEVICE_STATE_UNKNOWN),
      m_wReqMasterDeviceState(DEVICE_STATE_UNKNOWN),
      m_wCycFramesDeviceState(DEVICE_STATE_UNKNOWN),
      m_eCurMasterLogicalState(EC_MASTER_STATE_UNKNOWN),
      m_dwMasterStateMachineResult(EC_E_NOTREADY),
      m_bStateMachIsStable(EC_TRUE),
      m_bCancelStateMachine(EC_FALSE),
      m_bSlaveStateMachineError(0),
      m_nInitCmdsCurrent(0xFFFF),
      m_nInitCmdsCount(0),
      m_ppInitCmds(EC_NULL),
      m_wNumAllocatedInitCmds(0),
      m_ppEcPortMBoxState(EC_NULL),
      m_dwNumPortMBoxState(0),
      m_dwMaxAcycFrameSize(0),
      m_dwMaxAcycCmdsPerFrame(0),
      m_dwMaxAcycBytesPerCycle(0),
      m_dwMaxAcycFramesPerCycle(0),
      m_dwMaxAcycCmdsPerCycle(0),
      m_dwMaxAcycCmdRetries(0),
      m_dwAcycCmdTimeout(0),
      m_wMaxBusSlaves(0),
      m_wMaxSlavesProcessedPerCycle(0),
      m_wMaxSlavesProcessedPerBusScanStep(0),
      m_pFreeSlaveFrameDescFifo(EC_NULL),
      m_pPendingSlaveFrameDescFifo(EC_NULL),
      m_pLostSlaveFrameDescFifo(EC_NULL),
      m_aSlaveFrameDesc(EC_NULL),
      m_aoEcSlaveFrame(EC_NULL),
      m_dwNumAcycFrames(0),
      m_pCurrPendingSlaveFrameDesc(EC_NULL),
      m_dwNumCycConfigEntries(0),
      m_byMaxCycleIdx(0),
      m_byCurCycleIdx(0),
      m_wAllCycEntriesNumFrames(0),
      m_pwAlignedAcycCmdBuffer(EC_NULL),
      m_apwAlignedCycCmdBuffers(EC_NULL),
      m_pPendingAcycRxFrames(EC_NULL),
      m_bProcessFramesOnReceive(EC_TRUE),
      m_dwFrameResponseNotifyMaskedCnt(0),
      m_dwCycCmdWkcErrorNotifyMaskedCnt(0),
      m_bCycCmdWkcErrorNotifyMasked(EC_FALSE),
      m_poRedProcessFrameLock(EC_NULL),
      m_bInterruptMode(EC_FALSE),
      m_poProcessEcatFrameLock(EC_NULL),
      m_bJobsActive(EC_FALSE),
      m_bNotAllDevOpNotified(EC_FALSE),
      m_bNotAllDevOpNotificationEnabled(EC_TRUE),
      m_eLinkStatusNotified((poEcDevice == EC_NULL) ? eLinkStatus_UNDEFINED : poEcDevice->GetLinkStatus()),
      m_bDcInSyncNotified(EC_FALSE),
      m_bDcLastInSyncNotified(EC_TRUE),
      m_wMaxDataLen(0),
      m_wEtherTypeOffset(EC_FRAME_ETHERTYPE_OFFSET),
      m_wEtherCAT_HeaderOffset(0),
      m_wEtherCAT_HeaderOffsetRecv(0),
      m_wFrameHdrLen(0),
      m_bIpUdp(EC_FALSE),
      m_poFreeSlaveFrameDescFifoLock(EC_NULL),
      m_poPendingSlaveFrameDescFifoLock(EC_NULL),
      m_poCurrPendingSlaveFrameLock(EC_NULL),
      m_poEcTransferRawCmdLock(EC_NULL),
      m_dwNotifySBMismatchMaskedCnt(0),
      m_dwNotifySBStatusMaskedCnt(0),
      m_dwNotifyTopoChangeDoneMaskedCnt(0),
      m_dwNotifyJunctionRedChangeMaskedCnt(0),
      m_bDCSupportEnabled(EC_FALSE),
      m_dwScanBusResult(EC_E_NOTREADY),
      m_pvNotificationStoreLock(EC_NULL),
      m_pNotificationStore(EC_NULL),
      m_dwAppVersion(dwVersion),
      m_pdwLostFrameCrt(EC_NULL),
      m_wStateChngReq(0xFFFF),
      m_bSlaveStatisticsRequested(EC_FALSE),
      m_dwSlaveStatisticsPeriod(0),
      m_dwSlaveStatisticsIdxCur(0),
      m_bRawTferPending(EC_FALSE),
      m_dwRawTferTag(0),
      m_dwRawTferStatus(0),
      m_wRawTferDataLen(0),
      m_pbyRawTferData(EC_NULL),
      m_bLatchReceiveTimesRequest(EC_FALSE),
      m_wALStatusWkc(0xFFFF),
      m_bALStatusWkcStale(EC_FALSE),
      m_dwALStatusAnsweredMs(0),
      m_bRedFrameSplitEnabled(EC_FALSE),
      m_bRedLineChanging(EC_FALSE),
      m_bRedNotifyActive(EC_TRUE),
      m_bRedLineBreak(EC_FALSE),
      m_bRedLineCrossed(EC_FALSE),
      m_wRedNumSlavesOnMain(0),
      m_wRedNumSlavesOnRed(0),
      m_bJunctionRedCheckConnection(EC_FALSE),
      m_pEEPRom(EC_NULL),
      m_dwDuplicateCheckCount(0),
      m_dwBytesPerSecondCnt(0),
      m_dwBytesPerSecondAct(0),
      m_dwBytesPerSecondMin(0xFFFFFFFF),
      m_dwBytesPerSecondMax(0),
      m_dwBytesPerCycleCnt(0),
      m_dwBytesPerCycleAct(0),
      m_dwBytesPerCycleMin(0xFFFFFFFF),
      m_dwBytesPerCycleMax(0),
      m_byMaxCycCmdIdx(0),
      m_byMinAcycCmdIdx(0),
      m_bDLStatusIRQMasked(EC_FALSE),
      m_bDLStatusIRQ(EC_FALSE),
      m_bALStatusIRQ(EC_FALSE),
      m_apPendingCycRxFrames(EC_NULL),
      m_pbyS2SMbxStorage(EC_NULL),
      m_pFreeS2SMbxCmd(EC_NULL),
      m_dwNumS2SMbxCmds(0),
      m_dwS2SMbxCmdStride(0),
      m_aMsuMgmtDesc(EC_NULL),
      m_wNumMsuMgmtDesc(0),
      m_dwMalformedFrames(0),
      m_pEcMbxCoeEmergencyCmd(EC_NULL),
      m_pEcMbxSoeEmergencyCmd(EC_NULL),
      m_pEcMbxSoeNotificationCmd(EC_NULL),
      m_pfnSlaveCoeInitCmdCallback(EC_NULL),
      m_pvSlaveCoeInitCmdCallbackParm(EC_NULL)
{
    // The hot connect member needs its way back to the master and the device. Only the addresses
    // are stored here, while the master is still under construction.
    m_oHotConnect.m_pMaster    = this;
    m_oHotConnect.m_poEcDevice = poEcDevice;

    // These members are plain records without a place in the initialiser list, so they are cleared
    // byte by byte. The feature field gets its defaults further down, which has to follow this
    // clearing or they would be wiped out.
    memset(&m_FeatureField, 0, sizeof(m_FeatureField));
    memset(&m_oNetId, 0, sizeof(m_oNetId));
    memset(&m_SlavesStateChangedNotifyDesc, 0, sizeof(m_SlavesStateChangedNotifyDesc));
    memset(&m_SlavesUnexpectedStateNotifyDesc, 0, sizeof(m_SlavesUnexpectedStateNotifyDesc));
    memset(&m_SlavesPresenceNotifyDesc, 0, sizeof(m_SlavesPresenceNotifyDesc));
    memset(&m_SlavesErrorNotifyDesc, 0, sizeof(m_SlavesErrorNotifyDesc));
    memset(&m_oNotificationSm, 0, sizeof(m_oNotificationSm));
    memset(m_adwDuplicateCheckAddress, 0, sizeof(m_adwDuplicateCheckAddress));
    memset(m_adwDuplicateCheckCmd, 0, sizeof(m_adwDuplicateCheckCmd));
    memset(&m_oMacSrc, 0, sizeof(m_oMacSrc));
    memset(m_MailboxStatistics, 0, sizeof(m_MailboxStatistics));
    memset(m_MailboxStatisticsCur, 0, sizeof(m_MailboxStatisticsCur));
    EcFeatureFieldSetCtorDefaults(&m_FeatureField);

    /* frame layout from the ENI EtherType: 0x0800 selects EtherCAT inside UDP */
    m_bIpUdp = ((pEniMaster != EC_NULL) && (pEniMaster->wEtherType == ETHERNET_FRAME_TYPE_IP)) ? EC_TRUE : EC_FALSE;
    // Header length and EtherCAT header offset must come from the same choice of raw or UDP
    // layout. They are set before the limits below, since CalculateMaxAcycCmdsPerFrame subtracts
    // the header length.
    m_wFrameHdrLen               = m_bIpUdp ? EC_FRAME_HDR_LEN_UDP : EC_FRAME_HDR_LEN_RAW;
    m_wEtherCAT_HeaderOffset     = m_bIpUdp ? EC_FRAME_ECATHDR_OFFSET_UDP : EC_FRAME_ECATHDR_OFFSET_RAW;
    m_wEtherCAT_HeaderOffsetRecv = m_wEtherCAT_HeaderOffset;
    m_wMaxDataLen                = EC_FRAME_MAX_DATA_LEN(m_wFrameHdrLen);

    // A zeroed record stands in when the application passes none. Zero means "use the default" in
    // each limit read below, so the calculations need no null checks. It lives on the stack and is
    // not kept; m_pInitMasterParms stays EC_NULL in that case.
    EC_T_INIT_MASTER_PARMS oNoParms;
    memset(&oNoParms, 0, sizeof(oNoParms));
    EC_T_INIT_MASTER_PARMS* pParms = (pInitMasterParms == EC_NULL) ? &oNoParms : pInitMasterParms;

    // The three slave limits fall back in a chain: the bus scan step takes the per-cycle value,
    // which takes the bus maximum, which is 256 by default. With dwMaxBusSlaves 100 and the other
    // two 0, all three become 100.
    m_wMaxBusSlaves = (pParms->dwMaxBusSlaves == 0) ? (EC_T_WORD)256 : (EC_T_WORD)pParms->dwMaxBusSlaves;
    m_wMaxSlavesProcessedPerCycle = (pParms->dwMaxSlavesProcessedPerCycle == 0)
                                        ? m_wMaxBusSlaves
                                        : (EC_T_WORD)pParms->dwMaxSlavesProcessedPerCycle;
    m_wMaxSlavesProcessedPerBusScanStep = (pParms->wMaxSlavesProcessedPerBusScanStep == 0)
                                              ? m_wMaxSlavesProcessedPerCycle
                                              : pParms->wMaxSlavesProcessedPerBusScanStep;

    // The derived limits are based on the application's record, not on each other, with one
    // exception: CalculateMaxAcycFramesPerCycle also sets the frame size from
    // m_dwMaxAcycBytesPerCycle, so the byte limit has to be computed before it.
    CalculateMaxAcycCmdsPerFrame(pParms);
    CalculateMaxAcycBytesPerCycle(pParms);
    CalculateMaxAcycFramesPerCycle(pParms);
    CalculateMaxAcycCmdsPerCycle(pParms);
    CalculateAcycCmdRetry(pParms);

    // Reads the caller's pointer rather than the zeroed substitute, and tolerates missing link
    // parameters; in both cases the master runs in polling mode. InitInstance uses the result to
    // decide whether a further lock is needed and whether frames are processed on receive.
    m_bInterruptMode = ((pInitMasterParms != EC_NULL) && (pInitMasterParms->pLinkParms != EC_NULL) &&
                        (pInitMasterParms->pLinkParms->eLinkMode == EcLinkMode_INTERRUPT))
                           ? EC_TRUE
                           : EC_FALSE;
    // Copied here because SetupSlaveFrame writes the source address from m_oMacSrc, while it takes
    // the destination address straight from the ENI data. Without ENI data the source stays all
    // zero.
    if (pEniMaster != EC_NULL) {
        m_oMacSrc = pEniMaster->oMacSrc;
    }
}

CZentrel::~CZentrel()
{
    // Also correct after a failed InitInstance, which has already torn everything down: the
    // release helpers work on cleared pointers and counts by then.
    DeinitInstance();
}

EC_T_LOG_PARMS* CZentrel::GetLogParms() const
{
    // The global log parameters are the fallback for a master that was created without a parameter
    // record. Otherwise the returned address lies inside the application's parameter copy and is
    // valid only as long as that record.
    return (m_pInitMasterParms != EC_NULL) ? &m_pInitMasterParms->LogParms : G_pLogParmsVelEthercat;
}

/* ---- limits -------------------------------------------------------------------- */

EC_T_VOID CZentrel::CalculateMaxAcycCmdsPerFrame(EC_T_INIT_MASTER_PARMS* pParms)
{
    EC_T_DWORD dwBytes = pParms->dwMaxAcycBytesPerCycle;
    EC_T_DWORD dwCmds  = pParms->dwMaxAcycCmdsPerCycle;
    // Only a byte limit below one full frame restricts the number of datagrams per frame. Zero (no
    // limit given) and values from 1514 upwards take the other branch, where the command limit
    // alone counts.
    if ((dwBytes >= 1) && (dwBytes < EC_ACYC_FRAME_MAX_LEN)) {
        /* unsigned on purpose: a byte limit below the header length gives the maximum */
        EC_T_DWORD dwFit = EC_MIN((EC_T_DWORD)(dwBytes - m_wFrameHdrLen) / ETYPE_EC_OVERHEAD,
                                  (EC_T_DWORD)EC_MAX_ACYC_CMDS_PER_FRAME);
        // The smaller of what fits and the application's command limit wins. With room for 20
        // datagrams and a limit of 8 the result is 8; with a limit of 50 it is 20.
        if ((dwCmds != 0) && (dwFit >= dwCmds)) {
            m_dwMaxAcycCmdsPerFrame = dwCmds;
        } else {
            // At least one datagram is kept even if none fits. InitInstance rejects such a
            // configuration afterwards by checking the frame size, so this value only keeps the
            // count from being zero.
            m_dwMaxAcycCmdsPerFrame = (dwFit != 0) ? dwFit : 1;
        }
    } else {
        // A command limit above the maximum per frame is not an error: it applies to the cycle,
        // and the frame simply takes its own maximum.
        m_dwMaxAcycCmdsPerFrame = ((dwCmds >= 1) && (dwCmds <= EC_MAX_ACYC_CMDS_PER_FRAME)) ? dwCmds
                                                                                           : EC_MAX_ACYC_CMDS_PER_FRAME;
    }
}

EC_T_VOID CZentrel::CalculateMaxAcycBytesPerCycle(EC_T_INIT_MASTER_PARMS* pParms)
{
    // An explicit byte limit has priority. Otherwise the limit follows from the frame count,
    // capped at 4096: two frames give 3028 bytes, three would give 4542 and are cut to 4096.
    if (pParms->dwMaxAcycBytesPerCycle != 0) {
        m_dwMaxAcycBytesPerCycle = pParms->dwMaxAcycBytesPerCycle;
    } else if (pParms->dwMaxAcycFramesPerCycle != 0) {
        // Multiplied in 64 bits, since a large frame count from the application would wrap in 32
        // bits and slip under the cap as a small number.
        EC_T_UINT64 qwBytes      = (EC_T_UINT64)EC_ACYC_FRAME_MAX_LEN * pParms->dwMaxAcycFramesPerCycle;
        m_dwMaxAcycBytesPerCycle = (EC_T_DWORD)EC_MIN(qwBytes, (EC_T_UINT64)EC_ACYC_BYTES_DEFAULT);
    } else {
        m_dwMaxAcycBytesPerCycle = EC_ACYC_BYTES_DEFAULT;
    }
}

EC_T_VOID CZentrel::CalculateMaxAcycFramesPerCycle(EC_T_INIT_MASTER_PARMS* pParms)
{
    // An explicit frame limit is taken unchanged, even below 3. A derived one is held between 3
    // and 32: 3000 bytes hold one full frame and give 3, 9084 bytes give 6, 100000 bytes would
    // give 66 and are cut to 32.
    if (pParms->dwMaxAcycFramesPerCycle != 0) {
        m_dwMaxAcycFramesPerCycle = pParms->dwMaxAcycFramesPerCycle;
    } else if (pParms->dwMaxAcycBytesPerCycle != 0) {
        EC_T_DWORD dwFrames       = pParms->dwMaxAcycBytesPerCycle / EC_ACYC_FRAME_MAX_LEN;
        m_dwMaxAcycFramesPerCycle = EC_MIN(EC_MAX(dwFrames, EC_ACYC_FRAMES_MIN), EC_ACYC_FRAMES_DEFAULT);
    } else {
        m_dwMaxAcycFramesPerCycle = EC_ACYC_FRAMES_DEFAULT;
    }
    // No single frame may exceed the byte budget of a whole cycle. A limit of 500 bytes therefore
    // gives frames of 500 bytes, while the default of 4096 leaves the full 1514.
    m_dwMaxAcycFrameSize = EC_MIN(m_dwMaxAcycBytesPerCycle, EC_ACYC_FRAME_MAX_LEN);
}

EC_T_VOID CZentrel::CalculateMaxAcycCmdsPerCycle(EC_T_INIT_MASTER_PARMS* pParms)
{
    EC_T_DWORD dwBytes  = pParms->dwMaxAcycBytesPerCycle;
    EC_T_DWORD dwFrames = pParms->dwMaxAcycFramesPerCycle;
    // Widened before the multiplication so that a large frame count cannot wrap. The value is used
    // only where dwFrames is not zero.
    EC_T_UINT64 qwByFrames = (EC_T_UINT64)EC_MAX_ACYC_CMDS_PER_FRAME * dwFrames;
    EC_T_UINT64 qwCmds;
    // The application's own command limit bypasses the derivation below, including its upper cap.
    if (pParms->dwMaxAcycCmdsPerCycle != 0) {
        m_dwMaxAcycCmdsPerCycle = pParms->dwMaxAcycCmdsPerCycle;
        return;
    }
    if (dwBytes != 0) {
        /* the whole number of full frames in the byte limit */
        qwCmds = EC_MIN((EC_T_UINT64)(dwBytes / EC_ACYC_FRAME_MAX_LEN), (EC_T_UINT64)EC_ACYC_CMDS_PER_CYCLE);
        if (dwFrames != 0) {
            qwCmds = EC_MIN(qwCmds, qwByFrames);
        }
    } else {
        qwCmds = (dwFrames == 0) ? EC_ACYC_CMDS_PER_CYCLE : EC_MIN(qwByFrames, (EC_T_UINT64)EC_ACYC_CMDS_PER_CYCLE);
    }
    // The division above yields 0 for byte limits under 1514. The floor of 1 keeps at least one
    // command per cycle possible.
    m_dwMaxAcycCmdsPerCycle = (EC_T_DWORD)EC_MAX(qwCmds, (EC_T_UINT64)1);
}

EC_T_VOID CZentrel::CalculateAcycCmdRetry(EC_T_INIT_MASTER_PARMS* pParms)
{
    // Zero selects three retries and larger requests are cut to 15, because the 4-bit mark can
    // tell only 16 transmissions apart: the first one and 15 repeats.
    EC_T_DWORD dwRetries  = (pParms->dwEcatCmdMaxRetries == 0) ? EC_ACYC_RETRIES_DEFAULT : pParms->dwEcatCmdMaxRetries;
    m_dwMaxAcycCmdRetries = EC_MIN(dwRetries, EC_ACYC_RETRIES_MAX);
    if (pParms->dwEcatCmdTimeout != 0) {
        m_dwAcycCmdTimeout = pParms->dwEcatCmdTimeout;
    } else {
        // Without an explicit time-out the value follows from three bus cycles, computed in 64
        // bits, and never drops below 2. A cycle of 1000 us gives 3000, which is under 2000000, so
        // the result is 2; a cycle of 1000000 us gives 3.
        EC_T_UINT64 qwThreeCycles = (EC_T_UINT64)3 * pParms->dwBusCycleTimeUsec;
        m_dwAcycCmdTimeout        = (qwThreeCycles < 2000000) ? 2 : (EC_T_DWORD)(qwThreeCycles / 1000000);
    }
}

/* ---- initialisation ----------------------------------------------------------- */

EC_T_DWORD CZentrel::InitInstance(EC_T_INTFEATUREFIELD_DESC* pFeatures, CEcConfigData* poConfigData,
                                  EC_T_KEPT_ACYC_FRAMES* pKeptFrames)
{
    // Builds the master's objects step by step; any failure after the parameter checks jumps to
    // Exit, where DeinitInstance releases what exists so far. These variables are initialised up
    // here because C++ does not allow a goto to jump forward over an initialised variable in the
    // same scope, which also applies to new ones added between the checks and the label.
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    EC_T_DWORD dwRes          = EC_E_NOERROR;
    EC_T_DWORD dwNumFrames    = (m_pInitMasterParms == EC_NULL) ? 0 : m_pInitMasterParms->dwMaxAcycFramesQueued;

    m_oDcmInSyncTimeout.Stop();
    m_oSlaveStatisticsTimer.Stop();
    m_MasterInfoTimer.Stop();
    m_oInitCmdTimeout.Stop();
    // Copied early so that the steps below already see the requested features, for instance
    // wTraceDataSize and bSplittedFrameProcessing. SetFeatureField runs later with the same
    // record, once the SDO service and the EEPROM object exist.
    if (pFeatures != EC_NULL) {
        m_FeatureField = *pFeatures;
    }

    /* The acyclic indices 255 - N .. 254 must stay clear of the cyclic ones,
     * and a frame must take at least one datagram. */
    if ((dwNumFrames == 0) || (dwNumFrames > EC_MAX_ACYC_FRAMES_QUEUED)) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                  "CZentrel::InitInstance(): dwMaxAcycFramesQueued must be 1 ... %d (requested: %d)!\n",
                  (EC_T_INT)EC_MAX_ACYC_FRAMES_QUEUED, (EC_T_INT)dwNumFrames);
        // Both parameter checks return directly instead of going to Exit, as this call has not
        // allocated anything yet.
        return EC_E_INVALIDPARM;
    }
    if (m_dwMaxAcycFrameSize < (EC_T_DWORD)m_wFrameHdrLen + ETYPE_EC_OVERHEAD) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                  "CZentrel::InitInstance(): dwMaxAcycBytesPerCycle %d leaves no room for a datagram!\n",
                  (EC_T_INT)m_dwMaxAcycBytesPerCycle);
        return EC_E_INVALIDPARM;
    }

    m_pDistributedClks = EcMasterNew<CEcDistributedClocks>(pMLog, this);
    dwRes = (m_pDistributedClks == EC_NULL) ? EC_E_NOMEMORY : m_pDistributedClks->InitInstance();
    if (dwRes != EC_E_NOERROR) {
        goto Exit;
    }
    m_pBusTopology = EcMasterNew<CEcBusTopology>(pMLog, this);
    dwRes = (m_pBusTopology == EC_NULL) ? EC_E_NOMEMORY : m_pBusTopology->InitInstance(this, m_poEcDevice, m_wMaxBusSlaves);
    if (dwRes != EC_E_NOERROR) {
        goto Exit;
    }

    // The slave tables get at least one entry, so that a master without a configuration still has
    // valid tables and no allocation of size zero is requested.
    m_wNumAllocatedCfgSlaves = 1;
    if ((poConfigData != EC_NULL) && ((EC_T_WORD)poConfigData->m_dwNumCfgDataSlaves != 0)) {
        m_wNumAllocatedCfgSlaves = (EC_T_WORD)poConfigData->m_dwNumCfgDataSlaves;
    }
    m_ppEcSlave   = (CEcSlave**)EcCfgAlloc(pMLog, m_wNumAllocatedCfgSlaves * sizeof(CEcSlave*));
    m_ppEcMbSlave = (CEcMbSlave**)EcCfgAlloc(pMLog, m_wNumAllocatedCfgSlaves * sizeof(CEcMbSlave*));
    m_pSlavesStateMachineFifo = EcMasterNew<CFiFoListDyn<CEcSlave*>>(pMLog, (EC_T_VOID*)EC_NULL);
    if ((m_ppEcSlave == EC_NULL) || (m_ppEcMbSlave == EC_NULL) || (m_pSlavesStateMachineFifo == EC_NULL)) {
        dwRes = EC_E_NOMEMORY;
        goto Exit;
    }
    // Sized by the number of slaves allowed on the bus, not by the number of configured ones used
    // for the two tables above.
    dwRes = m_pSlavesStateMachineFifo->InitInstance(m_wMaxBusSlaves);
    if (dwRes != EC_E_NOERROR) {
        goto Exit;
    }

    m_poRedProcessFrameLock = OsCreateLockTyped(eLockType_INTERFACE);
    // This lock exists only in interrupt mode. The check below repeats the condition, since a null
    // handle is expected in polling mode and must not count as a failure.
    if (m_bInterruptMode) {
        m_poProcessEcatFrameLock = OsCreateLockTyped(eLockType_INTERFACE);
    }
    m_poCurrPendingSlaveFrameLock = OsCreateLockTyped(eLockType_SPIN);
    m_poEcTransferRawCmdLock      = OsCreateLockTyped(eLockType_INTERFACE);
    /* API threads claim notification slots too, so the claim is always guarded */
    m_pvNotificationStoreLock = OsCreateLockTyped(eLockType_SPIN);
    if ((m_poRedProcessFrameLock == EC_NULL) || (m_bInterruptMode && (m_poProcessEcatFrameLock == EC_NULL)) ||
        (m_poCurrPendingSlaveFrameLock == EC_NULL) || (m_poEcTransferRawCmdLock == EC_NULL) ||
        (m_pvNotificationStoreLock == EC_NULL)) {
        dwRes = EC_E_LOCK_CREATE_FAILED;
        goto Exit;
    }

    m_pNotificationStore = (EC_T_NOTIFICATION_INTDESC*)EcCfgAlloc(
        pMLog, EC_NUM_NOTIFICATION_SLOTS * sizeof(EC_T_NOTIFICATION_INTDESC));
    if (m_pNotificationStore == EC_NULL) {
        dwRes = EC_E_NOMEMORY;
        goto Exit;
    }
    // Each slot carries its own index, so a slot can be identified from its record alone.
    for (EC_T_DWORD dwIdx = 0; dwIdx < EC_NUM_NOTIFICATION_SLOTS; dwIdx++) {
        m_pNotificationStore[dwIdx].dwIdx = dwIdx;
    }

    // Takes over or releases the kept frames. If one of the steps above fails, pKeptFrames has not
    // been touched and its slots still belong to the caller.
    dwRes = InitAcycFramePool(dwNumFrames, pKeptFrames);
    if (dwRes != EC_E_NOERROR) {
        goto Exit;
    }

    if ((m_pEniMaster != EC_NULL) && (m_pEniMaster->wSizeAddressMBoxStates != 0)) {
        // The ENI gives the size of the mailbox state area in bytes, and the table has eight
        // entries for each byte: 4 bytes give 32 entries.
        m_dwNumPortMBoxState = 8 * (EC_T_DWORD)m_pEniMaster->wSizeAddressMBoxStates;
        m_ppEcPortMBoxState  = (CEcMbSlave**)EcCfgAlloc(pMLog, m_dwNumPortMBoxState * sizeof(CEcMbSlave*));
        if (m_ppEcPortMBoxState == EC_NULL) {
            dwRes = EC_E_NOMEMORY;
            goto Exit;
        }
    }
    dwRes = InitMasterInitCmds();
    if (dwRes != EC_E_NOERROR) {
        goto Exit;
    }

    m_pSDOService = EcMasterNew<CEcSdoServ>(pMLog, this, m_poEcDevice);
    dwRes = (m_pSDOService == EC_NULL) ? EC_E_NOMEMORY : m_pSDOService->InitInstance(m_wMaxBusSlaves);
    if (dwRes != EC_E_NOERROR) {
        goto Exit;
    }
    // Points straight into the SDO service's diagnosis record, so it is valid only as long as that
    // object. DeinitInstance clears it just before deleting the service.
    m_pdwLostFrameCrt = &m_pSDOService->m_oBusDiagnosis.dwLostFrames;
    // SetDcSupportEnabled may have been called before the service existed, in which case it only
    // stored the flag. The stored value is passed on here.
    m_pSDOService->EntrySet_SetDCEnabled(m_bDCSupportEnabled);

    m_pEEPRom = EcMasterNew<CEcEEPRom>(pMLog, this, m_poEcDevice);
    if (m_pEEPRom == EC_NULL) {
        dwRes = EC_E_NOMEMORY;
        goto Exit;
    }
    if (pFeatures != EC_NULL) {
        dwRes = SetFeatureField(pFeatures);
        if (dwRes != EC_E_NOERROR) {
            goto Exit;
        }
    }

    // Has to run after the feature field is settled, because the trace data size decides whether
    // the output table gets an extra entry.
    dwRes = InitProcessDataTables(poConfigData);
    if (dwRes != EC_E_NOERROR) {
        goto Exit;
    }

    m_pwAlignedAcycCmdBuffer = (EC_T_WORD*)EcCfgAlloc(pMLog, EC_ALIGNED_BUF_LEN);
    if (m_pwAlignedAcycCmdBuffer == EC_NULL) {
        dwRes = EC_E_NOMEMORY;
        goto Exit;
    }
    // With split processing, received acyclic frames get a store with one place for each acyclic
    // frame slot. Whether frames are then handled on receive depends on the interrupt mode;
    // without split processing m_bProcessFramesOnReceive keeps the EC_TRUE from the constructor.
    if (m_FeatureField.bSplittedFrameProcessing) {
        m_pPendingAcycRxFrames = EcMasterNew<CEcFrameStore>(pMLog, pMLog);
        dwRes = (m_pPendingAcycRxFrames == EC_NULL) ? EC_E_NOMEMORY
                                                    : m_pPendingAcycRxFrames->InitInstance(EC_ALIGNED_BUF_LEN, dwNumFrames);
        if (dwRes != EC_E_NOERROR) {
            goto Exit;
        }
        m_bProcessFramesOnReceive = m_bInterruptMode ? EC_FALSE : EC_TRUE;
    } else {
        // Makes the single acyclic buffer look like a table of cyclic buffers. It is the address
        // of a member, so only index 0 is valid and the table must not be freed.
        // FreeCycEntryRxBuffers recognises this case by comparing the address.
        m_apwAlignedCycCmdBuffers = &m_pwAlignedAcycCmdBuffer;
    }
    dwRes = InitS2SMbxPool();
    if (dwRes != EC_E_NOERROR) {
        goto Exit;
    }
    dwRes = InitMsuMgmt();

Exit:
    // Success and failure both arrive here. After a failure the object is back in its released
    // state and only the error code is left for the caller.
    if (dwRes != EC_E_NOERROR) {
        DeinitInstance();
    }
    return dwRes;
}

// Moves the acyclic frame slots out of this master so that a later one can reuse them through
// InitInstance. Slots already held in pKept are released first, or they would be lost. pKept must
// not be null here, although FreeKeptAcycFrames accepts that.
EC_T_VOID CZentrel::KeepAcycFrames(EC_T_KEPT_ACYC_FRAMES* pKept)
{
    FreeKeptAcycFrames(pKept);
    pKept->aoFrames       = m_aoEcSlaveFrame;
    pKept->dwNumFrames    = m_dwNumAcycFrames;
    // Command count and logger are recorded because slots can be reused only by a master with the
    // same values; the logger is also needed to book the memory back if they are not.
    pKept->dwCmdsPerFrame = m_dwMaxAcycCmdsPerFrame;
    pKept->pMLog          = GetMemLog();
    // Ends this master's ownership, so that teardown does not release the slots. m_dwNumAcycFrames
    // stays as it is, because DeinitInstance still needs it for the size of the descriptor array.
    m_aoEcSlaveFrame      = EC_NULL;
}

EC_T_VOID CZentrel::FreeKeptAcycFrames(EC_T_KEPT_ACYC_FRAMES* pKept)
{
    if (pKept != EC_NULL) {
        CEcSlaveFrame::FreeSlots(pKept->aoFrames, pKept->dwNumFrames, pKept->pMLog);
        pKept->dwNumFrames = 0;
    }
}

// Creates the frame slots, one descriptor for each and the three descriptor FIFOs, then puts every
// descriptor into the free FIFO. On an error it returns with the parts built so far still in the
// members, and InitInstance cleans them up.
EC_T_DWORD CZentrel::InitAcycFramePool(EC_T_DWORD dwNumFrames, EC_T_KEPT_ACYC_FRAMES* pKept)
{
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();

    /* slots of the master before are taken when they fit, as they are: their state is built anew below */
    CEcSlaveFrame* aoKept = EC_NULL;
    // Slots are reused only if frame count, datagrams per frame and memory logger all match. A
    // different logger would make the later release book the memory back in the wrong place.
    if ((pKept != EC_NULL) && (pKept->aoFrames != EC_NULL) && (pKept->dwNumFrames == dwNumFrames) &&
        (pKept->dwCmdsPerFrame == m_dwMaxAcycCmdsPerFrame) && (pKept->pMLog == pMLog)) {
        aoKept          = pKept->aoFrames;
        // Cleared before the call below, which would otherwise release the very slots just taken
        // over. When nothing was taken, that call frees the unsuitable set.
        pKept->aoFrames = EC_NULL;
    }
    FreeKeptAcycFrames(pKept);
    m_aoEcSlaveFrame = (aoKept != EC_NULL) ? aoKept : (CEcSlaveFrame*)EcCfgAlloc(pMLog, dwNumFrames * sizeof(CEcSlaveFrame));
    if (m_aoEcSlaveFrame == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwNumFrames; dwIdx++) {
        // Kept slots already hold constructed objects and are only renewed, whereas fresh memory
        // needs the constructor. Both kinds go through InitInstance and SetupSlaveFrame below.
        if (aoKept != EC_NULL) {
            aoKept[dwIdx].Renew();
        } else {
            new (&m_aoEcSlaveFrame[dwIdx]) CEcSlaveFrame();
        }
    }
    // Set only after every slot is constructed, since teardown passes this count to FreeSlots
    // together with the array.
    m_dwNumAcycFrames = dwNumFrames;
    m_aSlaveFrameDesc = (ECAT_SLAVEFRAME_DESC*)EcCfgAlloc(pMLog, dwNumFrames * sizeof(ECAT_SLAVEFRAME_DESC));
    if (m_aSlaveFrameDesc == EC_NULL) {
        return EC_E_NOMEMORY;
    }

    // The free and the pending FIFO each get their own lock, which is handed to the FIFO object.
    // The master stays the owner, so the locks are deleted in DeinitInstance after the FIFOs. The
    // lost FIFO is created without a lock.
    m_poFreeSlaveFrameDescFifoLock    = OsCreateLockTyped(eLockType_SPIN);
    m_poPendingSlaveFrameDescFifoLock = OsCreateLockTyped(eLockType_SPIN);
    if ((m_poFreeSlaveFrameDescFifoLock == EC_NULL) || (m_poPendingSlaveFrameDescFifoLock == EC_NULL)) {
        return EC_E_LOCK_CREATE_FAILED;
    }
    EC_T_DWORD dwRes = CreateDescFifo(pMLog, &m_pFreeSlaveFrameDescFifo, m_poFreeSlaveFrameDescFifoLock, dwNumFrames);
    if (dwRes == EC_E_NOERROR) {
        dwRes = CreateDescFifo(pMLog, &m_pPendingSlaveFrameDescFifo, m_poPendingSlaveFrameDescFifoLock, dwNumFrames);
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = CreateDescFifo(pMLog, &m_pLostSlaveFrameDescFifo, EC_NULL, dwNumFrames);
    }
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }

    // Must be known before SetupSlaveFrame, which adds the slot number to it. With 10 frames the
    // slots use the indices 245 to 254.
    m_byMinAcycCmdIdx = EcFrameMinAcycIdx(dwNumFrames);
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwNumFrames; dwIdx++) {
        dwRes = m_aoEcSlaveFrame[dwIdx].InitInstance(m_dwMaxAcycCmdsPerFrame, pMLog);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        SetupSlaveFrame(dwIdx);
        // The FIFO was sized for dwNumFrames entries, so every descriptor has a place; a refusal
        // is reported as a general error. A frame enters the FIFO only when its buffers, header
        // and index are complete.
        if (!m_pFreeSlaveFrameDescFifo->Add(&m_aSlaveFrameDesc[dwIdx])) {
            return EC_E_ERROR;
        }
    }
    return EC_E_NOERROR;
}

// Reserves the pointer tables for the process variables and the list for forced process data. Only
// capacity is set up here: the entry counts start at 0. Each capacity is stored after its
// allocation has succeeded, and DeinitInstance frees by these numbers.
EC_T_DWORD CZentrel::InitProcessDataTables(CEcConfigData* poConfigData)
{
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    EC_T_DWORD dwInp  = EC_PROCVAR_EXTRA_INP;
    EC_T_DWORD dwOutp = (m_FeatureField.wTraceDataSize != 0) ? EC_PROCVAR_EXTRA_OUTP : 0;
    if (poConfigData != EC_NULL) {
        /* every system-time command adds an "Inputs.BusTime": room for all of them */
        dwInp = EC_MAX(dwInp, CycCmdConfigNumImplicitInputVars(poConfigData));
        // Added after the maximum has been taken, so the implicit variables and the two extra
        // inputs share their places. With 5 implicit and 100 configured inputs the table has 105
        // entries; with 1 implicit input it has 102.
        dwInp += poConfigData->m_dwNumProcessInputVarInfoEntries;
        dwOutp += poConfigData->m_dwNumProcessOutputVarInfoEntries;
    }
    m_dwProcVarInfoNumEntriesInp  = 0;
    m_dwProcVarInfoNumEntriesOutp = 0;
    /* a capacity of 0 allocates no table */
    if (dwInp != 0) {
        m_apProcVarInfoEntriesInp =
            (EC_T_PD_VAR_INFO_INTERN**)EcCfgAlloc(pMLog, (size_t)dwInp * sizeof(EC_T_PD_VAR_INFO_INTERN*));
        if (m_apProcVarInfoEntriesInp == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        m_dwNumAllocatedProcVarInfoEntriesInp = dwInp;
    }
    if (dwOutp != 0) {
        m_apProcVarInfoEntriesOutp =
            (EC_T_PD_VAR_INFO_INTERN**)EcCfgAlloc(pMLog, (size_t)dwOutp * sizeof(EC_T_PD_VAR_INFO_INTERN*));
        if (m_apProcVarInfoEntriesOutp == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        m_dwNumAllocatedProcVarInfoEntriesOutp = dwOutp;
    }
    m_pForceProcessDataList = (EC_T_FORCE_RELEASE_PROCESS_DATA_INFO*)EcCfgAlloc(
        pMLog, EC_FORCE_MAX_ENTRIES * sizeof(EC_T_FORCE_RELEASE_PROCESS_DATA_INFO));
    if (m_pForceProcessDataList == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    m_wForceProcessDataMaxEntries = EC_FORCE_MAX_ENTRIES;
    m_wForceProcessDataEntries    = 0;
    return EC_E_NOERROR;
}

// Builds an optional pool of slave-to-slave mailbox commands in one block, each record followed
// directly by its data area. The pool is left out, without an error, when either the number of
// commands or the data size is 0.
EC_T_DWORD CZentrel::InitS2SMbxPool()
{
    EC_T_DWORD dwNumCmds = (m_pInitMasterParms == EC_NULL) ? 0 : m_pInitMasterParms->dwMaxQueuedS2SMbxTfer;
    EC_T_DWORD dwMaxSize = (m_pInitMasterParms == EC_NULL) ? 0 : m_pInitMasterParms->dwMaxS2SMbxSize;
    if ((dwNumCmds == 0) || (dwMaxSize == 0)) {
        return EC_E_NOERROR;
    }
    /* every command record starts aligned, whatever the data size; sizes that
     * do not fit the address space cannot be allocated */
    const EC_T_UINT64 qwAlign  = alignof(EcMailboxCmd);
    EC_T_UINT64       qwStride = (EC_T_UINT64)sizeof(EcMailboxCmd) + dwMaxSize;
    // Rounds the distance between records up to the next multiple of the alignment. With a record
    // of 200 bytes, 30 data bytes and an alignment of 4, the 230 bytes become 232.
    qwStride                   = ((qwStride + qwAlign - 1) / qwAlign) * qwAlign;
    // Divides instead of multiplying, so the check itself cannot overflow. Total sizes above half
    // of the address range are refused before the product is formed.
    if ((EC_T_UINT64)dwNumCmds > (EC_T_UINT64)((size_t)-1 / 2) / qwStride) {
        return EC_E_NOMEMORY;
    }
    m_pbyS2SMbxStorage = (EC_T_BYTE*)EcCfgAlloc(GetMemLog(), (size_t)(qwStride * dwNumCmds));
    if (m_pbyS2SMbxStorage == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    m_dwS2SMbxCmdStride = (EC_T_DWORD)qwStride;
    // Stride and count have to be set before the loop: S2SMbxCmdAt locates a record with them, and
    // FreeS2SMbxPool destroys this many records and computes the size of the block from both.
    m_dwNumS2SMbxCmds   = dwNumCmds;
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwNumCmds; dwIdx++) {
        // The record holds timer objects, so it is constructed in place rather than just cleared.
        // For the same reason FreeS2SMbxPool calls the destructors by hand.
        EcMailboxCmd* pCmd = new (S2SMbxCmdAt(dwIdx)) EcMailboxCmd();
        pCmd->length       = dwMaxSize;
        pCmd->cmdId        = EC_MAILBOX_CMDID_S2S;
        // The data area starts right behind the record inside the same block. It is therefore not
        // freed on its own.
        pCmd->pbyData      = (EC_T_BYTE*)pCmd + sizeof(EcMailboxCmd);
    }
    m_pFreeS2SMbxCmd = EcMasterNew<CFiFoListDyn<TEcMailboxCmd*>>(GetMemLog(), (EC_T_VOID*)EC_NULL);
    if (m_pFreeS2SMbxCmd == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EC_T_DWORD dwRes = m_pFreeS2SMbxCmd->InitInstance(dwNumCmds);
    // Runs only when the FIFO was set up and stops at the first command it refuses. The storage
    // remains in place in that case and is released through DeinitInstance.
    for (EC_T_DWORD dwIdx = 0; (dwRes == EC_E_NOERROR) && (dwIdx < dwNumCmds); dwIdx++) {
        if (!m_pFreeS2SMbxCmd->Add(S2SMbxCmdAt(dwIdx))) {
            dwRes = EC_E_ERROR;
        }
    }
    return dwRes;
}

// Creates one management record for each master sync unit of the ENI data; having none is not an
// error. The records only point to the unit descriptions, so the ENI data must stay in memory as
// long as this table is used.
EC_T_DWORD CZentrel::InitMsuMgmt()
{
    if ((m_pEniMaster == EC_NULL) || (m_pEniMaster->wNumMasterSyncUnitInfos == 0)) {
        return EC_E_NOERROR;
    }
    m_aMsuMgmtDesc = (EC_T_MSU_MGMT_DESC*)EcCfgAlloc(
        GetMemLog(), (size_t)m_pEniMaster->wNumMasterSyncUnitInfos * sizeof(EC_T_MSU_MGMT_DESC));
    if (m_aMsuMgmtDesc == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    m_wNumMsuMgmtDesc = m_pEniMaster->wNumMasterSyncUnitInfos;
    for (EC_T_WORD i = 0; i < m_wNumMsuMgmtDesc; i++) {
        m_aMsuMgmtDesc[i].pMsuInfo = m_pEniMaster->apMasterSyncUnitInfos[i];
    }
    return EC_E_NOERROR;
}

// Deletes the FIFO first, as it holds pointers into the storage block. Count and stride are reset
// at the end because the destructor loop and the size of the block depend on them.
EC_T_VOID CZentrel::FreeS2SMbxPool()
{
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    EcMasterDelete(pMLog, m_pFreeS2SMbxCmd);
    if (m_pbyS2SMbxStorage != EC_NULL) {
        for (EC_T_DWORD dwIdx = 0; dwIdx < m_dwNumS2SMbxCmds; dwIdx++) {
            S2SMbxCmdAt(dwIdx)->~EcMailboxCmd();
        }
        EcCfgFree(pMLog, m_pbyS2SMbxStorage, (size_t)m_dwNumS2SMbxCmds * m_dwS2SMbxCmdStride);
        m_pbyS2SMbxStorage = EC_NULL;
    }
    m_dwNumS2SMbxCmds   = 0;
    m_dwS2SMbxCmdStride = 0;
}

// Releases the receive buffers and frame stores of the cyclic entries. Both tables are walked with
// m_dwNumCycConfigEntries, so that count must still be the one they were allocated with.
EC_T_VOID CZentrel::FreeCycEntryRxBuffers()
{
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    /* without split processing the entries share the acyclic buffer */
    if ((m_apwAlignedCycCmdBuffers != EC_NULL) && (m_apwAlignedCycCmdBuffers != &m_pwAlignedAcycCmdBuffer)) {
        for (EC_T_DWORD dwIdx = 0; dwIdx < m_dwNumCycConfigEntries; dwIdx++) {
            EcCfgFree(pMLog, m_apwAlignedCycCmdBuffers[dwIdx], EC_ALIGNED_BUF_LEN);
        }
        EcMasterFreeArray(pMLog, m_apwAlignedCycCmdBuffers, m_dwNumCycConfigEntries);
    }
    // Needed for the shared case as well, where nothing was freed above: the pointer must not go
    // on leading to the acyclic buffer, which teardown releases later.
    m_apwAlignedCycCmdBuffers = EC_NULL;
    if (m_apPendingCycRxFrames != EC_NULL) {
        for (EC_T_DWORD dwIdx = 0; dwIdx < m_dwNumCycConfigEntries; dwIdx++) {
            EcMasterDelete(pMLog, m_apPendingCycRxFrames[dwIdx]);
        }
        EcMasterFreeArray(pMLog, m_apPendingCycRxFrames, m_dwNumCycConfigEntries);
    }
}

// Connects a frame slot with its descriptor in both directions and writes the fixed part of the
// Ethernet frame. Everything is set again for reused slots, since the addresses or the header
// layout may differ from those of the previous master.
EC_T_VOID CZentrel::SetupSlaveFrame(EC_T_DWORD dwIdx)
{
    ECAT_SLAVEFRAME_DESC* pDesc = &m_aSlaveFrameDesc[dwIdx];
    CEcSlaveFrame* poFrame      = &m_aoEcSlaveFrame[dwIdx];
    EC_T_BYTE* pbyFrame         = poFrame->m_EthernetFrame;

    pDesc->poEcSlaveFrame      = poFrame;
    poFrame->m_pSlaveFrameDesc = pDesc;
    // Every slot keeps one datagram index for its lifetime. The sum fits into a byte because
    // InitInstance limits the number of frames to 127, which makes 254 the highest index.
    poFrame->m_byEcCmdHeaderIDX = (EC_T_BYTE)(m_byMinAcycCmdIdx + dwIdx);
    // Without ENI data the destination address and the EtherType are left as they are in the frame
    // buffer; only the source address is written.
    if (m_pEniMaster != EC_NULL) {
        memcpy(&pbyFrame[EC_FRAME_DST_MAC_OFFSET], m_pEniMaster->oMacDest.b, ETHERNET_ADDRESS_LEN);
        EcSetWordBe(&pbyFrame[m_wEtherTypeOffset], m_pEniMaster->wEtherType);
    }
    memcpy(&pbyFrame[EC_FRAME_SRC_MAC_OFFSET], m_oMacSrc.b, ETHERNET_ADDRESS_LEN);
    poFrame->m_p88A4Header = &pbyFrame[m_wEtherCAT_HeaderOffset];
    EcFrameHdrSet(poFrame->m_p88A4Header, 0);
}

// Collects the master init commands that are to be run and adjusts some broadcast writes on the
// way. The table holds pointers to records inside the configuration and does not own them. Running
// it again on the same configuration gives the same list, because a rewritten record matches no
// rule that would change it further.
EC_T_DWORD CZentrel::InitMasterInitCmds()
{
    if ((m_pEniMaster == EC_NULL) || (m_pEniMaster->wNumEcatInitCmds == 0)) {
        return EC_E_NOERROR;
    }
    m_wNumAllocatedInitCmds = m_pEniMaster->wNumEcatInitCmds;
    m_ppInitCmds = (EcInitCmdDesc**)EcCfgAlloc(GetMemLog(), m_wNumAllocatedInitCmds * sizeof(EcInitCmdDesc*));
    if (m_ppInitCmds == EC_NULL) {
        m_wNumAllocatedInitCmds = 0;
        return EC_E_NOMEMORY;
    }
    /* the records are rewritten inside the configuration */
    for (EC_T_WORD wIdx = 0; wIdx < m_pEniMaster->wNumEcatInitCmds; wIdx++) {
        EcInitCmdDesc* pInitCmd = m_pEniMaster->apPkdEcatInitCmdDesc[wIdx];
        // Empty places in the configuration are skipped, as are some commands below. The number
        // collected can thus be smaller than the table, which is why the allocated count is kept
        // separately.
        if (pInitCmd == EC_NULL) {
            continue;
        }
        if (EcCmdHdrGetCmd(&pInitCmd->EcCmdHeader) == EC_CMD_TYPE_BWR) {
            EC_T_WORD wAdo = EcCmdHdrGetAdo(&pInitCmd->EcCmdHeader);
            if (wAdo == 0x0010) {
                // The broadcast write to 0x0010 is redirected to 0x0410, and its transitions are
                // replaced by the four that lead into Init plus the BEFORE bit: 0x8000, 0x0004,
                // 0x0020, 0x0100 and 0x0400 make 0x8524.
                EcCmdHdrSetAdo(&pInitCmd->EcCmdHeader, 0x0410);
                EcInitCmdSetTransition(pInitCmd, (EC_T_WORD)(ECAT_INITCMD_BEFORE | ECAT_INITCMD_P_I | ECAT_INITCMD_S_I |
                                                             ECAT_INITCMD_O_I | ECAT_INITCMD_B_I));
            } else if (wAdo == 0x0200) {
                // A broadcast write to 0x0200 does not enter the list, so the master never runs it
                // from here.
                continue;
            } else if (wAdo == 0x0600) {
                // Replaces the configured transitions by Init to Pre-Operational with the BEFORE
                // bit, 0x8001, so the command runs before the slaves are switched.
                EcInitCmdSetTransition(pInitCmd, (EC_T_WORD)(ECAT_INITCMD_BEFORE | ECAT_INITCMD_I_P));
            }
        }
        m_ppInitCmds[m_nInitCmdsCount++] = pInitCmd;
    }
    return EC_E_NOERROR;
}

/* ---- teardown --------------------------------------------------------------------- */

EC_T_VOID CZentrel::DeinitInstance()
{
    // Releases everything InitInstance may have built, in any state of completion. It runs after a
    // failed initialisation and again from the destructor, so the pointers and counts are reset as
    // their memory is returned. Each array is freed with the size it was allocated with, which is
    // why a count may be cleared only after its last use.
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();

    EcMasterDelete(pMLog, m_pEEPRom);
    m_pdwLostFrameCrt = EC_NULL;
    EcMasterDelete(pMLog, m_pSDOService);
    // Frees only the table of pointers, using the allocated count rather than the collected one.
    // The records themselves are part of the configuration.
    EcMasterFreeArray(pMLog, m_ppInitCmds, m_wNumAllocatedInitCmds);
    m_wNumAllocatedInitCmds = 0;
    m_nInitCmdsCount        = 0;
    // The descriptors and the frame slots share m_dwNumAcycFrames, so it is reset only after both
    // have been released.
    EcMasterFreeArray(pMLog, m_aSlaveFrameDesc, m_dwNumAcycFrames);
    CEcSlaveFrame::FreeSlots(m_aoEcSlaveFrame, m_dwNumAcycFrames, pMLog);
    m_pCurrPendingSlaveFrameDesc = EC_NULL;
    m_dwNumAcycFrames            = 0;
    EcMasterDelete(pMLog, m_pFreeSlaveFrameDescFifo);
    EcMasterDelete(pMLog, m_pPendingSlaveFrameDescFifo);
    EcMasterDelete(pMLog, m_pLostSlaveFrameDescFifo);
    EcMasterDelete(pMLog, m_pDistributedClks);
    EcMasterDelete(pMLog, m_pBusTopology);
    EcMasterDelete(pMLog, m_pSlavesStateMachineFifo);
    if (m_ppEcSlave != EC_NULL) {
        for (EC_T_DWORD dwIdx = 0; dwIdx < m_nCfgSlaveCount; dwIdx++) {
            CEcSlave* pSlave = m_ppEcSlave[dwIdx];
            if (pSlave != EC_NULL) {
                // The size has to be asked for while the object is alive; after the destructor the
                // call would be invalid. It is needed because the object may be larger than a
                // plain CEcSlave.
                EC_T_DWORD dwSize = pSlave->GetThisSize();
                pSlave->~CEcSlave();
                EcCfgFree(pMLog, pSlave, dwSize);
            }
        }
    }
    m_nCfgSlaveCount = 0;
    m_nEcMbSlave     = 0;
    // Only the table goes here, and none of its entries is destroyed through it. The slaves were
    // destroyed above by way of m_ppEcSlave.
    EcMasterFreeArray(pMLog, m_ppEcMbSlave, m_wNumAllocatedCfgSlaves);
    EcMasterFreeArray(pMLog, m_ppEcSlave, m_wNumAllocatedCfgSlaves);
    m_wNumAllocatedCfgSlaves = 0;
    EcMasterFreeArray(pMLog, m_ppEcPortMBoxState, m_dwNumPortMBoxState);
    m_dwNumPortMBoxState = 0;
    EcMasterFreeArray(pMLog, m_pNotificationStore, EC_NUM_NOTIFICATION_SLOTS);
    DeleteLock(m_pvNotificationStoreLock);
    EcMasterFreeArray(pMLog, m_apProcVarInfoEntriesInp, m_dwNumAllocatedProcVarInfoEntriesInp);
    EcMasterFreeArray(pMLog, m_apProcVarInfoEntriesOutp, m_dwNumAllocatedProcVarInfoEntriesOutp);
    m_dwNumAllocatedProcVarInfoEntriesInp  = 0;
    m_dwNumAllocatedProcVarInfoEntriesOutp = 0;
    m_dwProcVarInfoNumEntriesInp           = 0;
    m_dwProcVarInfoNumEntriesOutp          = 0;
    FreeProcessImageData();
    EcMasterFreeArray(pMLog, m_pForceProcessDataList, m_wForceProcessDataMaxEntries);
    m_wForceProcessDataMaxEntries = 0;
    m_wForceProcessDataEntries    = 0;
    // The locks go after the objects that were given them: the descriptor FIFOs were deleted
    // above, and the notification store guarded by its own lock was freed before that lock.
    DeleteLock(m_poRedProcessFrameLock);
    DeleteLock(m_poProcessEcatFrameLock);
    DeleteLock(m_poFreeSlaveFrameDescFifoLock);
    DeleteLock(m_poPendingSlaveFrameDescFifoLock);
    DeleteLock(m_poCurrPendingSlaveFrameLock);
    DeleteLock(m_poEcTransferRawCmdLock);
    FreeCycEntryRxBuffers(); /* sized by the entry count, which FreeCyclicCmds clears */
    FreeCyclicCmds();
    if (m_pwAlignedAcycCmdBuffer != EC_NULL) {
        EcCfgFree(pMLog, m_pwAlignedAcycCmdBuffer, EC_ALIGNED_BUF_LEN);
        m_pwAlignedAcycCmdBuffer = EC_NULL;
    }
    EcMasterDelete(pMLog, m_pPendingAcycRxFrames);
    FreeS2SMbxPool();
    EcMasterFreeArray(pMLog, m_aMsuMgmtDesc, m_wNumMsuMgmtDesc);
    m_wNumMsuMgmtDesc = 0;
}

/* ---- facade pieces used by the link device and the queue ------------------------ */

EC_T_DWORD* CZentrel::SDOGetTXFrameCrtPtr()
{
    // The counter lives inside the SDO service. The address is null before InitInstance and no
    // longer valid after DeinitInstance, so users of this and the following getters must fetch it
    // again after a new initialisation.
    return (m_pSDOService == EC_NULL) ? EC_NULL : &m_pSDOService->m_oBusDiagnosis.dwTXFrames;
}
EC_T_DWORD* CZentrel::SDOGetRXFrameCrtPtr()
{
    return (m_pSDOService == EC_NULL) ? EC_NULL : &m_pSDOService->m_oBusDiagnosis.dwRXFrames;
}
EC_T_DWORD* CZentrel::SDOGetCycFrameCrtPtr()
{
    return (m_pSDOService == EC_NULL) ? EC_NULL : &m_pSDOService->m_oBusDiagnosis.dwCyclicFrames;
}
EC_T_DWORD* CZentrel::SDOGetCycDgramCrtPtr()
{
    return (m_pSDOService == EC_NULL) ? EC_NULL : &m_pSDOService->m_oBusDiagnosis.dwCyclicDatagrams;
}
EC_T_DWORD* CZentrel::SDOGetAcycFrameCrtPtr()
{
    return (m_pSDOService == EC_NULL) ? EC_NULL : &m_pSDOService->m_oBusDiagnosis.dwAcyclicFrames;
}
EC_T_DWORD* CZentrel::SDOGetAcycDgramCrtPtr()
{
    return (m_pSDOService == EC_NULL) ? EC_NULL : &m_pSDOService->m_oBusDiagnosis.dwAcyclicDatagrams;
}

EC_T_DWORD CZentrel::SDOSetLinkLayerParms(EC_T_LINK_PARMS* pLinkParms)
{
    // The one link layer setter that reports a missing service as an error. The setters below drop
    // their value silently if they are called before InitInstance has created the service.
    return (m_pSDOService == EC_NULL) ? EC_E_INVALIDSTATE : m_pSDOService->SetLinkLayerParms(pLinkParms);
}
EC_T_VOID CZentrel::SDOSetLinkLayerPolling(EC_T_BOOL bPolling)
{
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->SetLinkLayerPolling(bPolling);
    }
}
EC_T_VOID CZentrel::SDOSetLinkLayerAllocSupport(EC_T_BOOL bAllocSupport)
{
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->SetLinkLayerAllocSupport(bAllocSupport);
    }
}
EC_T_VOID CZentrel::SDOSetMacAddress(EC_T_BOOL bRedIf, const EC_T_BYTE* pbyMac)
{
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->SetMacAddress(bRedIf, pbyMac);
    }
}
EC_T_VOID CZentrel::SDOSetCfgMacAddress()
{
    if ((m_pSDOService != EC_NULL) && (m_pEniMaster != EC_NULL)) {
        // EC_TRUE stores the configured source address, EC_FALSE the destination address.
        m_pSDOService->SetCfgMacAddress(EC_TRUE, m_pEniMaster->oMacSrc.b);
        m_pSDOService->SetCfgMacAddress(EC_FALSE, m_pEniMaster->oMacDest.b);
    }
}

EC_T_DWORD CZentrel::SetDcSupportEnabled(EC_T_BOOL bEnabled)
{
    // The flag is remembered even while there is no service; InitInstance passes it on when the
    // service has been created.
    m_bDCSupportEnabled = bEnabled;
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->EntrySet_SetDCEnabled(bEnabled);
    }
    return EC_E_NOERROR;
}

EC_T_VOID CZentrel::SDOSetConfigCRC32ChkSum(EC_T_DWORD dwCheckSum)
{
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->SetConfigCRC32ChkSum(dwCheckSum);
    }
}

EC_T_VOID CZentrel::SDOAddConfiguredSlave(EC_T_DWORD dwSlaveId, CEcSlave* pSlave)
{
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->AddConfiguredSlave(dwSlaveId, pSlave);
    }
}

// Stores the lowest image offsets of the cyclic data and the amounts by which they are shifted.
// For receive 100 and send 60, both amounts become 60 if outputs and inputs start at the same
// offset; otherwise 100 and 60 are kept separately.
EC_T_VOID CZentrel::SetConfiguratorOffsets(EC_T_DWORD dwMinRecv, EC_T_DWORD dwMinCycOut, EC_T_DWORD dwMinSend,
                                           EC_T_DWORD dwMinCycIn)
{
    m_dwMinCycOutOffset = dwMinCycOut;
    m_dwMinCycInOffset  = dwMinCycIn;
    /* inputs and outputs that start at one image offset are shifted by one amount */
    const EC_T_BOOL bSameStart = (dwMinCycOut == dwMinCycIn) ? EC_TRUE : EC_FALSE;
    m_dwMinRecv                = bSameStart ? EC_MIN(dwMinRecv, dwMinSend) : dwMinRecv;
    m_dwMinSend                = bSameStart ? EC_MIN(dwMinRecv, dwMinSend) : dwMinSend;
}

EC_T_VOID CZentrel::SDOSetSlaveError(EC_T_DWORD dwSlaveIdx, EC_T_DWORD dwALStatus, EC_T_DWORD dwStatusCode)
{
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->SetSlaveError(dwSlaveIdx, dwALStatus, dwStatusCode);
    }
}

EC_T_VOID CZentrel::SDOEntrySet_SetDCBusy(EC_T_BOOL bBusy)
{
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->EntrySet_SetDCBusy(bBusy);
    }
}

EC_T_DWORD CZentrel::CheckSlaveResetFrames()
{
    // The limit checked is the one in effect, whether set by the application or derived. A derived
    // value is at least 3, so only an explicit setting of 1 or 2 is refused here.
    if (m_dwMaxAcycFramesPerCycle <= 2) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                  "ecatResetSlaveController() needs at least 3 consecutively sent acyclic frames, only %d configured!'\n",
                  (EC_T_INT)m_dwMaxAcycFramesPerCycle);
        return EC_E_NOTSUPPORTED;
    }
    return EC_E_NOERROR;
}

// The frame limit is checked first, so its error is reported even when the EEPROM object does not
// exist yet. The reset itself is prepared by that object.
EC_T_DWORD CZentrel::PrepareSlaveReset(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_DWORD dwTimeout)
{
    const EC_T_DWORD dwRes = CheckSlaveResetFrames();
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    return (m_pEEPRom == EC_NULL) ? EC_E_NOTSUPPORTED
                                  : m_pEEPRom->PrepareReset(bFixedAddressing, wSlaveAddress, dwTimeout);
}

// Copies the description of one master sync unit, or of all units when wMsuId is 0xFFFF.
// EC_E_NOTFOUND covers an unknown id as well as missing ENI data or an ENI without units, and
// nothing is written on an error.
EC_T_DWORD CZentrel::GetMasterSyncUnitInfo(EC_T_WORD wMsuId, EC_T_MSU_INFO* pMsuInfo, EC_T_DWORD dwMaxInfos)
{
    const EC_T_WORD wAllUnits = 0xFFFF;
    EC_T_WORD       wUnits    = (m_pEniMaster == EC_NULL) ? (EC_T_WORD)0 : m_pEniMaster->wNumMasterSyncUnitInfos;
    if (wUnits == 0) {
        return EC_E_NOTFOUND;
    }
    EC_T_MSU_INFO** apUnits = m_pEniMaster->apMasterSyncUnitInfos;
    if (wMsuId == wAllUnits) {
        /* the caller's array holds dwMaxInfos records: every unit must fit */
        if (dwMaxInfos < wUnits) {
            return EC_E_INVALIDSIZE;
        }
        // The size was checked before the first copy, so the caller gets either all units in ENI
        // order or none.
        for (EC_T_WORD wIdx = 0; wIdx < wUnits; wIdx++) {
            pMsuInfo[wIdx] = *apUnits[wIdx];
        }
        return EC_E_NOERROR;
    }
    for (EC_T_WORD wIdx = 0; wIdx < wUnits; wIdx++) {
        if (apUnits[wIdx]->wMsuId == wMsuId) {
            // Checked only after the id was found: an unknown id gives EC_E_NOTFOUND even when the
            // caller's array has no room.
            if (dwMaxInfos == 0) {
                return EC_E_INVALIDSIZE;
            }
            *pMsuInfo = *apUnits[wIdx];
            return EC_E_NOERROR;
        }
    }
    return EC_E_NOTFOUND;
}
