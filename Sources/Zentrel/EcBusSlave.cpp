/*
 * Keeps the master's record of one slave on the bus: what its ESC reports, the state of its ports,
 * its receive times and delays, and its error counters. The data build on each other through the
 * port words in m_awLinkPort: the port descriptor marks which ports exist, the DL status then
 * decides which are connected, and receive times are taken for connected ports. From these times
 * the delays are worked out and then published as one settled pair. Fields that other threads read
 * while the record changes are stored as whole words, and the error counters change under the
 * master's list lock.
 */
#include "EcBusSlave.h"

#include <string.h>

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOsLockGuard.h"
#include "EcSdoServ.h"
#include "EcSlave.h"

namespace {

/* ESC information, register 0x0000 on */
const EC_T_DWORD C_dwDlInfoType        = 0;
const EC_T_DWORD C_dwDlInfoRevision    = 1;
const EC_T_DWORD C_dwDlInfoBuild       = 2;
const EC_T_DWORD C_dwDlInfoFmmus       = 4;
const EC_T_DWORD C_dwDlInfoSyncMans    = 5;
const EC_T_DWORD C_dwDlInfoRamSize     = 6;
const EC_T_DWORD C_dwDlInfoPortDesc    = 7;
const EC_T_DWORD C_dwDlInfoFeatures    = 8;
const EC_T_DWORD C_dwDlInfoStationAddr = 16;
const EC_T_DWORD C_dwDlInfoAliasAddr   = 18;

/* ESC types without the ECAT event request register, and those whose auto close depends on the build */
const EC_T_BYTE C_abyTypesWithoutEventRegs[] = {1, 2, 5};
const EC_T_BYTE C_abyTypesAutoCloseByBuild[] = {0x80, 0x81, 0x82};
// Build 7 still counts as without auto close; build 8 is the first that can have it.
const EC_T_WORD C_wLastBuildWithoutAutoClose = 7;

/* DL status 0x0110: PDI watchdog, and per port link (4 + p), loop closed (8 + 2p), communication (9 + 2p) */
const EC_T_WORD C_wDlStatusPdiWatchdog = 0x0002;

/* receive times 0x0900: four port times, then the processing unit's at 0x0918 */
const EC_T_DWORD C_dwRecvTimeProcUnit = 24;
const EC_T_DWORD C_dwRecvTimeBoundNs  = 1000000; /* when the bus cycle is not known */

/* PDI control: device emulation */
const EC_T_WORD C_wPdiDeviceEmulation = 0x0100;

/* the statistics reply: RX errors 0-7, forwarded 8-11, processing unit 12, PDI 13, lost links 16-19 */
const EC_T_DWORD C_dwStatFwdRx    = 8;
const EC_T_DWORD C_dwStatProcUnit = 12;
const EC_T_DWORD C_dwStatPdi      = 13;
const EC_T_DWORD C_dwStatLostLink = 16;

// The list is taken as a reference to an array, so its length N is deduced from the table. Entries
// can be added to a table without touching a count.
template <size_t N>
EC_T_BOOL ByteIn(EC_T_BYTE byValue, const EC_T_BYTE (&abyList)[N])
{
    for (EC_T_BYTE byEntry : abyList) {
        if (byEntry == byValue) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

// A record may exist without a master, as after construction; its messages then go to the global
// log parameters.
EC_T_LOG_PARMS* MasterLog(const CZentrel* pMaster)
{
    return (pMaster == EC_NULL) ? G_pLogParmsVelEthercat : pMaster->GetLogParms();
}

} // namespace

CEcBusSlave::CEcBusSlave()
{
    // Construction runs the same reset as a later reuse, so no field is set in one and forgotten
    // in the other. The master stays null until InitInstance is called with one.
    CEcBusSlave::InitInstance(EC_NULL);
}

// Puts the whole record back to its starting values. The list links are cleared without telling
// the neighbours, so a record that is still linked must be taken out of its list before this call.
EC_T_VOID CEcBusSlave::InitInstance(CZentrel* pMaster)
{
    m_pNext   = EC_NULL;
    m_pPrev   = EC_NULL;
    m_pMaster = pMaster;
    m_dwBusIndex = 0xFFFFFFFF;
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        m_apBusSlaveChildren[wPort] = EC_NULL;
        m_awLinkPort[wPort]         = 0;
        m_awLinkPortBackup[wPort]   = 0;
        m_adwPortDelay[wPort]       = 0;
        m_adwLineDelay[wPort]       = 0;
    }
    m_wInputPort             = 0;
    m_wParentPort            = EC_BS_NO_PORT;
    m_wPortAtParent          = EC_BS_NO_PORT;
    m_pBusSlaveBranchingLast = EC_NULL;
    m_wPortBranchingLast     = EC_BS_NO_PORT;
    m_byConnectedPortCnt     = 0;
    m_pCfgSlave              = EC_NULL;

    m_byType                     = 0;
    m_byRevision                 = 0;
    m_wBuild                     = 0;
    m_bySupportedFmmuEntities    = 0;
    m_bySupportedSyncManchannels = 0;
    m_byRAMSize                  = 0;
    m_byPortDescriptor           = 0;
    m_wFeaturesSupported         = 0;
    m_wStationFixedAddress       = 0;
    m_wStationAliasAddress       = 0;
    m_dwDlControl                = 0;
    m_wDlStatus                  = 0;
    m_wAlStatus                  = 0;
    m_wAlStatusCode              = 0;
    m_byPDI                      = 0;
    m_wEcatEventMask             = 0;
    m_wFlagField                 = EC_BSFLAG_INITIAL;
    m_bEepIdentityRead           = EC_FALSE;
    // Has to follow the clearing of the port words and the setting of m_wFlagField, because it
    // removes single bits from both. It also supplies the zeros for m_adwRecvTime and
    // m_dwSlaveDelay, which are not set elsewhere in this method.
    ResetRecvTimes();

    m_qwSystemTimeOffset     = 0;
    m_dwPropagDelay          = 0;
    m_dwSystemTimeDifference = 0;
    m_bDcInitialized         = false;
    m_bDcOffsetToReadBack    = false;
    ClearStatisticCounters();

    m_dwVendorId       = 0xFFFFFFFF;
    m_dwProductCode    = 0xFFFFFFFF;
    m_dwRevisionNumber = 0xFFFFFFFF;
    m_dwSerialNumber   = 0xFFFFFFFF;
    m_wBootRcvMbxOffset      = 0;
    m_wBootRcvMbxSize        = 0;
    m_wBootSndMbxOffset      = 0;
    m_wBootSndMbxSize        = 0;
    m_wStdRcvMbxOffset       = 0;
    m_wStdRcvMbxSize         = 0;
    m_wStdSndMbxOffset       = 0;
    m_wStdSndMbxSize         = 0;
    m_wMbxSupportedProtocols = 0;

    m_wIdentificationAdo     = 0;
    m_wIdentificationValue   = 0;
    m_wIdentificationPrevAdo = 0;
    m_pCfgSlaveIdentMisMatch = EC_NULL;
    m_pBusSlaveDuplicate     = EC_NULL;
    m_dwProcessingUnitDelay  = EC_BS_PROC_UNIT_DELAY;
    m_dwScanStatus           = EC_BS_SCANSTATUS_UNDECIDED;
    m_wSlaveTmpFixAddr       = 0;
    // One 64-bit store clears both settled delays, so GetSettledDelays sees either the old pair or
    // two zeros, not half of each.
    __atomic_store_n(&m_qwSettledDelays, (EC_T_UINT64)0, __ATOMIC_RELAXED);
}

/* ---- ESC information, ports, PDI ------------------------------------------------------------ */

EC_T_VOID CEcBusSlave::SetDlInfo(const EC_T_BYTE* pbyData)
{
    // The caller must supply at least 20 bytes: the last field taken is the alias address, a word
    // at offset 18.
    m_byType                     = pbyData[C_dwDlInfoType];
    m_byRevision                 = pbyData[C_dwDlInfoRevision];
    m_wBuild                     = EcGetWord(&pbyData[C_dwDlInfoBuild]);
    m_bySupportedFmmuEntities    = pbyData[C_dwDlInfoFmmus];
    m_bySupportedSyncManchannels = pbyData[C_dwDlInfoSyncMans];
    m_byRAMSize                  = pbyData[C_dwDlInfoRamSize];
    /* a descriptor the configuration supplied is kept when the ESC reports none */
    if ((pbyData[C_dwDlInfoPortDesc] != 0) || (m_pCfgSlave == EC_NULL)) {
        SetPortDescriptor(pbyData[C_dwDlInfoPortDesc]);
    }
    m_wFeaturesSupported   = EcGetWord(&pbyData[C_dwDlInfoFeatures]);
    /* atomic: an API call may read the address while the job task's scan records the slave */
    __atomic_store_n(&m_wStationFixedAddress, EcGetWord(&pbyData[C_dwDlInfoStationAddr]), __ATOMIC_RELAXED);
    m_wStationAliasAddress = EcGetWord(&pbyData[C_dwDlInfoAliasAddr]);

    // ChangeFlagField takes the bits to set first and the bits to clear second. Both outcomes are
    // written out, so a record filled again from another ESC type does not keep the old type's
    // flag.
    if (ByteIn(m_byType, C_abyTypesWithoutEventRegs)) {
        ChangeFlagField(0, EC_BSFLAG_ECAT_EVENT_REGS);
    } else {
        ChangeFlagField(EC_BSFLAG_ECAT_EVENT_REGS, 0);
    }
    EC_T_BOOL bAutoClose = EC_TRUE;
    if (ByteIn(m_byType, C_abyTypesAutoCloseByBuild)) {
        // For the listed types both conditions must hold: revision 1 with build 8 gets auto close,
        // while revision 1 with build 7, or revision 0 with any build, does not. Types outside the
        // list keep the default of true.
        bAutoClose = ((m_byRevision != 0) && (m_wBuild > C_wLastBuildWithoutAutoClose)) ? EC_TRUE : EC_FALSE;
    }
    if (bAutoClose) {
        ChangeFlagField(EC_BSFLAG_AUTO_CLOSE, 0);
    } else {
        ChangeFlagField(0, EC_BSFLAG_AUTO_CLOSE);
    }
}

// Tells whether a fresh reading describes the ESC already recorded. The station address is left
// out, so a slave with a different fixed address still matches. A port descriptor of zero matches
// too, since SetDlInfo may have kept the configured one in that case.
EC_T_BOOL CEcBusSlave::AreDlInfoEqual(const EC_T_BYTE* pbyData) const
{
    EC_T_BYTE byPortDesc = pbyData[C_dwDlInfoPortDesc];
    return ((m_byType == pbyData[C_dwDlInfoType]) && (m_byRevision == pbyData[C_dwDlInfoRevision]) &&
            (m_wBuild == EcGetWord(&pbyData[C_dwDlInfoBuild])) &&
            (m_bySupportedFmmuEntities == pbyData[C_dwDlInfoFmmus]) &&
            (m_bySupportedSyncManchannels == pbyData[C_dwDlInfoSyncMans]) &&
            (m_byRAMSize == pbyData[C_dwDlInfoRamSize]) &&
            (m_wFeaturesSupported == EcGetWord(&pbyData[C_dwDlInfoFeatures])) &&
            (m_wStationAliasAddress == EcGetWord(&pbyData[C_dwDlInfoAliasAddr])) &&
            ((byPortDesc == 0) || (byPortDesc == m_byPortDescriptor)))
               ? EC_TRUE
               : EC_FALSE;
}

// Each port has a two-bit field, port 0 in the lowest bits. With 0x0F the fields of ports 0 and 1
// are 3, so both are marked implemented, and those of ports 2 and 3 are 0, so their mark is
// cleared. SetPortSetting relies on these marks and must come later.
EC_T_VOID CEcBusSlave::SetPortDescriptor(EC_T_BYTE byPortDescriptor)
{
    m_byPortDescriptor = byPortDescriptor;
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        /* EBUS (2) and MII (3) both have bit 1 of the port's field set */
        if ((byPortDescriptor >> (2 * wPort)) & 0x2) {
            ChangeLinkPort(wPort, EC_BSPORT_IMPLEMENTED, 0);
        } else {
            ChangeLinkPort(wPort, 0, EC_BSPORT_IMPLEMENTED);
        }
    }
}

// Gathers one port's scattered DL status bits into a port word: link in bit 0, loop closed in bit
// 1, communication in bit 2. For port 0 a status of 0x0210 has link (bit 4) and communication (bit
// 9) with the loop open, which gives 5 plus the connected mark.
EC_T_WORD CEcBusSlave::CreateLinkPortStatusFromDlStatusX(EC_T_WORD wPort, EC_T_WORD wDlStatus) const
{
    // A port the ESC does not have reports no state, whatever its DL status bits say, so it cannot
    // count as connected.
    if (!IsPortImplemented(wPort)) {
        return 0;
    }
    EC_T_WORD wLink = (EC_T_WORD)((wDlStatus >> (4 + wPort)) & 1);
    EC_T_WORD wLoop = (EC_T_WORD)((wDlStatus >> (8 + 2 * wPort)) & 1);
    EC_T_WORD wComm = (EC_T_WORD)((wDlStatus >> (9 + 2 * wPort)) & 1);
    EC_T_WORD wStatus = (EC_T_WORD)(wLink | (wLoop << 1) | (wComm << 2));
    /* open loop with link or communication: the port leads somewhere */
    if ((wLoop == 0) && ((wLink != 0) || (wComm != 0))) {
        wStatus |= EC_BSPORT_CONNECTED;
    }
    return wStatus;
}

// Takes over a new DL status for all ports and counts the connected ones again from zero.
// SetPortDescriptor must have run before, otherwise no port counts as implemented and each status
// comes out as zero.
EC_T_VOID CEcBusSlave::SetPortSetting(EC_T_WORD wDlStatus)
{
    m_wDlStatus = wDlStatus;
    if ((wDlStatus & C_wDlStatusPdiWatchdog) == 0) {
        // The status bit is 1 while the watchdog runs, so a 0 raises the flag. A later 1 does not
        // take it back here: the flag records that an expiry was seen.
        ChangeFlagField(EC_BSFLAG_PDI_WATCHDOG_EXPIRED, 0);
    }
    m_byConnectedPortCnt = 0;
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        EC_T_WORD wStatus = CreateLinkPortStatusFromDlStatusX(wPort, wDlStatus);
        // Only the bits inside the status mask are replaced. The others, such as the implemented
        // mark, carry over from the old word.
        EC_T_WORD wWord   = (EC_T_WORD)((m_awLinkPort[wPort] & (EC_T_WORD)~EC_BSPORT_STATUS_MASK) | wStatus);
        /* frame loss located at a port is forgotten once the port is connected again or silent */
        if ((wStatus & EC_BSPORT_CONNECTED) || !(wStatus & EC_BSPORT_COMMUNICATION)) {
            wWord &= (EC_T_WORD)~EC_BSPORT_FRAME_LOSS;
        }
        // The word is put together first and stored in one go, so a thread reading it meanwhile
        // does not find the port briefly without its status.
        EcWordStoreRelaxed(&m_awLinkPort[wPort], wWord);
        if (wStatus & EC_BSPORT_CONNECTED) {
            m_byConnectedPortCnt++;
        }
    }
    // One connected port leads back towards the master, so a third one means that the line splits
    // at this slave.
    if (m_byConnectedPortCnt > 2) {
        ChangeFlagField(EC_BSFLAG_BRANCHING, 0);
    }
}

EC_T_VOID CEcBusSlave::SetPdiControl(EC_T_WORD wPdiControl)
{
    // Just the low byte is kept as the PDI type: 0x0105 stores 0x05, and bit 8 raises the device
    // emulation flag.
    m_byPDI = (EC_T_BYTE)wPdiControl;
    if (wPdiControl & C_wPdiDeviceEmulation) {
        ChangeFlagField(EC_BSFLAG_DEVICE_EMULATION, 0);
    }
}

/* ---- receive times and delays ------------------------------------------------------------- */

EC_T_VOID CEcBusSlave::SetRecvTimes(const EC_T_BYTE* pbyData, EC_T_BOOL bAfterHeldLatch)
{
    EC_T_DWORD dwCycleUsec = ((m_pMaster == EC_NULL) || (m_pMaster->m_pInitMasterParms == EC_NULL))
                                 ? 0
                                 : m_pMaster->m_pInitMasterParms->dwBusCycleTimeUsec;
    // The bus cycle in nanoseconds limits how far a port time may lie from the processing unit's
    // time: a cycle of 250 µs allows 250000 ns.
    EC_T_UINT64 qwBound = (EC_T_UINT64)dwCycleUsec * 1000;
    if (qwBound == 0) {
        qwBound = C_dwRecvTimeBoundNs;
    }
    EC_T_UINT64 qwProcUnit = (EC_T_UINT64)EcGetDword(&pbyData[C_dwRecvTimeProcUnit]) |
                             ((EC_T_UINT64)EcGetDword(&pbyData[C_dwRecvTimeProcUnit + 4]) << 32);
    EC_T_BOOL bPlausible = EC_TRUE;
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        if (!(m_awLinkPort[wPort] & EC_BSPORT_CONNECTED)) {
            // A port that is not connected keeps its former time and mark, and has no say in
            // whether the set is plausible.
            continue;
        }
        /* a port the latch frame did not come in at keeps an older latch's time, which no bound tells from this
         * latch's once the clock nears its wrap; only a latch just before, whose time it still holds, tells */
        const EC_T_DWORD dwTime      = EcGetDword(&pbyData[4 * wPort]);
        const EC_T_BOOL  bNotReached = (bAfterHeldLatch && (dwTime == m_adwRecvTime[wPort])) ? EC_TRUE : EC_FALSE;
        // The old value must be compared before this store, because it is the time of the
        // preceding latch that tells whether the port was reached.
        m_adwRecvTime[wPort]         = dwTime;
        if (bAfterHeldLatch) {
            // An earlier unusable mark is lifted only when the caller holds the preceding latch.
            // After any other latch it stays, even if the new time is within the bound.
            ChangeLinkPort(wPort, 0, EC_BSPORT_RECV_TIME_UNUSABLE);
        }
        /* the 32-bit port times wrap: compare as a signed difference */
        EC_T_SDWORD nDiff = (EC_T_SDWORD)((EC_T_DWORD)qwProcUnit - m_adwRecvTime[wPort]);
        // The difference is widened before its sign is turned, since -2^31 has no positive
        // counterpart in 32 bits. Across a wrap, a processing unit time of 0x10 and a port time of
        // 0xFFFFFFF0 are 32 ns apart.
        EC_T_UINT64 qwDiff = (nDiff < 0) ? (EC_T_UINT64)(-(EC_T_INT64)nDiff) : (EC_T_UINT64)nDiff;
        // A processing unit time of zero gives nothing to compare with, so the bound is not
        // applied then. One unusable port is enough to make the whole set implausible, which keeps
        // SettleDelays from publishing a slave delay on its own.
        if (bNotReached || ((qwProcUnit != 0) && (qwDiff > qwBound))) {
            ChangeLinkPort(wPort, EC_BSPORT_RECV_TIME_UNUSABLE, 0);
            bPlausible = EC_FALSE;
        }
    }
    m_qwRecvTimeProcessingUnit = qwProcUnit;
    if (bPlausible) {
        ChangeFlagField(EC_BSFLAG_RECV_TIMES_PLAUSIBLE, 0);
    } else {
        ChangeFlagField(0, EC_BSFLAG_RECV_TIMES_PLAUSIBLE);
    }
}

// Prepares a new measurement. CalculatePortDelays adds to the port and slave delays it finds, so
// without this reset the old sums would flow into the new ones. The settled pair is left alone,
// and readers keep the last published delays meanwhile.
EC_T_VOID CEcBusSlave::ResetRecvTimes()
{
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        ChangeLinkPort(wPort, 0, EC_BSPORT_RECV_TIME_UNUSABLE);
        m_adwRecvTime[wPort]  = 0;
        m_adwPortDelay[wPort] = 0;
    }
    ChangeFlagField(0, EC_BSFLAG_RECV_TIMES_PLAUSIBLE);
    m_qwRecvTimeProcessingUnit = 0;
    EcWordStoreRelaxed(&m_dwSlaveDelay, (EC_T_DWORD)0);
}

// Walks the ports in the order a frame passes them, starting at the input port, and books the time
// between two usable ports as the delay of the later one. Calls with 0 add up passes; the last
// call passes their number and divides. Differences of 300, 310 and 290 ns, the last with
// nMeasCycles 3, give 900 / 3 = 300.
EC_T_VOID CEcBusSlave::CalculatePortDelays(EC_T_INT nMeasCycles)
{
    const EC_T_WORD* awOrder = CEcBusTopology::c_awFrameProcessingPortOrder;
    if (!(m_wFlagField & EC_BSFLAG_RECV_TIMES_READABLE)) {
        return;
    }
    // Place of the input port in the frame order. It is fixed before the walk, so an input port
    // corrected below takes effect as the start in the next call.
    EC_T_WORD wStart = 0;
    for (EC_T_WORD wIdx = 0; wIdx < EC_BS_NUM_PORTS; wIdx++) {
        if (awOrder[wIdx] == m_wInputPort) {
            wStart = wIdx;
        }
    }
    EC_T_WORD wPrev = EC_BS_NO_PORT;
    /* five places: the input port is visited first and last */
    for (EC_T_WORD wStep = 0; wStep <= EC_BS_NUM_PORTS; wStep++) {
        EC_T_WORD wPort = awOrder[(wStart + wStep) % EC_BS_NUM_PORTS];
        if (!(m_awLinkPort[wPort] & EC_BSPORT_CONNECTED) || (m_awLinkPort[wPort] & EC_BSPORT_RECV_TIME_UNUSABLE)) {
            // wPrev is not moved on for a skipped port, so the next difference spans the gap from
            // the last usable port.
            continue;
        }
        if ((wPrev != EC_BS_NO_PORT) && (wPrev != wPort)) {
            /* the 32-bit clock may wrap between two ports of one latch: their order is the sign of the
             * difference, which one pass of a frame keeps far below 2^31 ns */
            const EC_T_DWORD dwAfterPrev = m_adwRecvTime[wPort] - m_adwRecvTime[wPrev];
            // A step back in time means that the frame came in at this port. With port 0 at 1000
            // and port 1 at 1700, the return to port 0 gives -700: port 0 is the input port and
            // 700 ns is the time spent beyond it.
            if ((EC_T_SDWORD)dwAfterPrev < 0) {
                /* API threads read both beside the clock start-up: stored as whole words */
                EcWordStoreRelaxed(&m_wInputPort, wPort);
                EC_T_DWORD dwDelay = m_dwSlaveDelay + (0u - dwAfterPrev);
                // The division is done on the local value, so that API threads do not see the
                // undivided sum of the passes.
                if (nMeasCycles != 0) {
                    dwDelay /= (EC_T_DWORD)nMeasCycles;
                }
                EcWordStoreRelaxed(&m_dwSlaveDelay, dwDelay);
            } else if (dwAfterPrev != 0) {
                EC_T_DWORD dwDelay = dwAfterPrev;
                // Behind port 0 the frame runs through the processing unit, so that share is taken
                // off the difference.
                if (wPrev == 0) {
                    dwDelay -= m_dwProcessingUnitDelay;
                }
                m_adwPortDelay[wPort] = m_adwPortDelay[wPort] + dwDelay;
                if (nMeasCycles != 0) {
                    m_adwPortDelay[wPort] /= (EC_T_DWORD)nMeasCycles;
                }
            }
        }
        wPrev = wPort;
    }
}

// Publishes the delays for other threads. With bPropagDelay both halves are renewed, whether or
// not the receive times are plausible. Without it just the slave delay is renewed, and an
// implausible set leaves the pair as it was. The kept half is read and written back in two steps,
// so calls must not overlap.
EC_T_VOID CEcBusSlave::SettleDelays(EC_T_BOOL bPropagDelay)
{
    if (!bPropagDelay && !(m_wFlagField & EC_BSFLAG_RECV_TIMES_PLAUSIBLE)) {
        return;
    }
    const EC_T_DWORD dwPropagDelay =
        bPropagDelay ? m_dwPropagDelay : (EC_T_DWORD)(__atomic_load_n(&m_qwSettledDelays, __ATOMIC_RELAXED) >> 32);
    // Propagation delay in the upper half, slave delay in the lower: 0x120 and 0x2BC become
    // 0x00000120000002BC.
    __atomic_store_n(&m_qwSettledDelays, ((EC_T_UINT64)dwPropagDelay << 32) | m_dwSlaveDelay, __ATOMIC_RELAXED);
}

EC_T_VOID CEcBusSlave::GetSettledDelays(EC_T_DWORD* pdwSlaveDelay, EC_T_DWORD* pdwPropagDelay) const
{
    // Both results come from a single load, so they belong to the same settling.
    const EC_T_UINT64 qwDelays = __atomic_load_n(&m_qwSettledDelays, __ATOMIC_RELAXED);
    *pdwSlaveDelay             = (EC_T_DWORD)qwDelays;
    *pdwPropagDelay            = (EC_T_DWORD)(qwDelays >> 32);
}

/* ---- port changes --------------------------------------------------------------------------- */

EC_T_VOID CEcBusSlave::BackupPortInfos()
{
    EC_T_BOOL bAny = EC_FALSE;
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        bAny = bAny || (m_awLinkPort[wPort] != 0);
    }
    // Port words that are all zero hold no state worth keeping; the earlier backup then stays in
    // place.
    if (!bAny) {
        return;
    }
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        // The extra mark makes a saved word differ from zero even for a port without any state.
        // DetectPortChanges compares just link, loop and communication, so the mark does not count
        // as a change.
        m_awLinkPortBackup[wPort] = (EC_T_WORD)(m_awLinkPort[wPort] | EC_BSPORT_BACKUP_SAVED);
    }
}

// Reports whether a port differs from the last backup. A new slave has no backup that could be
// compared, so there a closed loop with communication behind it counts as the change.
EC_T_BOOL CEcBusSlave::DetectPortChanges() const
{
    const EC_T_WORD wCompared = (EC_T_WORD)(EC_BSPORT_LINK | EC_BSPORT_LOOP_CLOSED | EC_BSPORT_COMMUNICATION);
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        if (!(m_awLinkPort[wPort] & EC_BSPORT_IMPLEMENTED)) {
            continue;
        }
        if (m_wFlagField & EC_BSFLAG_NEW) {
            if ((m_awLinkPort[wPort] & (EC_BSPORT_LOOP_CLOSED | EC_BSPORT_COMMUNICATION)) ==
                (EC_BSPORT_LOOP_CLOSED | EC_BSPORT_COMMUNICATION)) {
                return EC_TRUE;
            }
        } else if ((m_awLinkPort[wPort] & wCompared) != (m_awLinkPortBackup[wPort] & wCompared)) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

// Looks for ports where something communicates although the loop is still closed, which means that
// a device waits to be let in. Ports with located frame loss, and those the hot connect part holds
// closed, are passed over.
EC_T_BOOL CEcBusSlave::DetectNewPortConnection(EC_T_BOOL* pbOnlyFastHcPorts) const
{
    EC_T_DWORD dwNew     = 0;
    EC_T_BOOL  bOnlyFast = EC_TRUE;
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        EC_T_WORD wWord = m_awLinkPort[wPort];
        if (!(wWord & EC_BSPORT_IMPLEMENTED) || !(wWord & EC_BSPORT_LOOP_CLOSED) ||
            !(wWord & EC_BSPORT_COMMUNICATION) || (wWord & EC_BSPORT_FRAME_LOSS)) {
            continue;
        }
        if ((m_pMaster != EC_NULL) && m_pMaster->m_oHotConnect.IsPortClosed(m_wStationFixedAddress, wPort)) {
            continue;
        }
        dwNew++;
        bOnlyFast = bOnlyFast && IsFastHcPortX(wPort);
    }
    // With no new port the answer is false rather than an empty true. If one of two new ports is
    // not a fast one, the method returns true and this output is false.
    if (pbOnlyFastHcPorts != EC_NULL) {
        *pbOnlyFastHcPorts = (dwNew != 0) ? bOnlyFast : EC_FALSE;
    }
    return (dwNew != 0) ? EC_TRUE : EC_FALSE;
}

// Uses the port number as an index into the physics text. With "YYH" port 2 is a fast hot connect
// port; port 3 lies past the end, where the search meets the terminator and the answer is false. A
// slave without configuration has no such port.
EC_T_BOOL CEcBusSlave::IsFastHcPortX(EC_T_WORD wPort) const
{
    if ((m_pCfgSlave == EC_NULL) || (m_pCfgSlave->m_pEniSlave == EC_NULL) || (wPort >= EC_BS_NUM_PORTS)) {
        return EC_FALSE;
    }
    const EC_T_CHAR* szPhysics = m_pCfgSlave->m_pEniSlave->szPhysics;
    /* a physics text that ends before the port names no port there */
    if (memchr(szPhysics, '\0', (size_t)wPort + 1) != EC_NULL) {
        return EC_FALSE;
    }
    return (szPhysics[wPort] == 'H') ? EC_TRUE : EC_FALSE;
}

EC_T_BYTE CEcBusSlave::PortLoopControlX(EC_T_WORD wPort) const
{
    // Two bits per port from bit 8 on: for port 1 the shift is 10, so a DL control of 0x0C00
    // yields 3.
    return (EC_T_BYTE)((m_dwDlControl >> (8 + 2 * wPort)) & 0x3);
}

EC_T_BOOL CEcBusSlave::IsDcEnabled() const
{
    return ((m_wFlagField & EC_BSFLAG_DC_UNIT) && (m_pCfgSlave != EC_NULL) && m_pCfgSlave->UsesDc()) ? EC_TRUE
                                                                                                      : EC_FALSE;
}

EC_T_BOOL CEcBusSlave::IsDcClockInUse() const
{
    // The state is loaded once, so both comparisons judge the same value even if the job task
    // changes it in between. The mask leaves just the state itself.
    const EC_T_WORD wState = (EC_T_WORD)(__atomic_load_n(&m_wAlStatus, __ATOMIC_RELAXED) & DEVICE_STATE_MASK);
    return (IsDcEnabled() && ((wState == (EC_T_WORD)eEcatState_SAFEOP) || (wState == (EC_T_WORD)eEcatState_OP))) ? EC_TRUE
                                                                                                               : EC_FALSE;
}

// Packs all ports into one word of four groups with one bit per port, the connected ports lowest:
// ports 0 and 1 connected give 3 there. Ports not implemented leave their bits at zero.
EC_T_WORD CEcBusSlave::GetPortState() const
{
    EC_T_WORD wState = 0;
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        if (!IsPortImplemented(wPort)) {
            continue;
        }
        // Read once per port, so the four bits taken from it fit together.
        EC_T_WORD wWord = LinkPort(wPort);
        if (wWord & EC_BSPORT_CONNECTED) {
            wState |= (EC_T_WORD)(1 << wPort);
        }
        if (wWord & EC_BSPORT_LINK) {
            wState |= (EC_T_WORD)(1 << (EC_BS_PORTSTATE_LINK_SHIFT + wPort));
        }
        if (wWord & EC_BSPORT_LOOP_CLOSED) {
            wState |= (EC_T_WORD)(1 << (EC_BS_PORTSTATE_LOOP_SHIFT + wPort));
        }
        if (wWord & EC_BSPORT_COMMUNICATION) {
            wState |= (EC_T_WORD)(1 << (EC_BS_PORTSTATE_COMM_SHIFT + wPort));
        }
    }
    return wState;
}

/* ---- queries -------------------------------------------------------------------------------- */

EC_T_VOID CEcBusSlave::GetSlaveProp(EC_T_SLAVE_PROP* pSlaveProp) const
{
    // A configured slave answers with its own properties; the bus data with the name "Unknown"
    // serve a slave that has no configuration.
    if (m_pCfgSlave != EC_NULL) {
        m_pCfgSlave->GetSlaveProp(pSlaveProp);
        return;
    }
    EcSlavePropSet(pSlaveProp, m_wStationFixedAddress, GetAutoIncAddr(), "Unknown");
}

EC_T_VOID CEcBusSlave::GetSlaveInfo(EC_T_SB_SLAVEINFO_DESC* pSlaveInfo) const
{
    if (pSlaveInfo == EC_NULL) {
        return;
    }
    pSlaveInfo->dwScanBusStatus  = EcWordLoadRelaxed(&m_dwScanStatus);
    pSlaveInfo->dwVendorId       = m_dwVendorId;
    pSlaveInfo->dwProductCode    = m_dwProductCode;
    pSlaveInfo->dwRevisionNumber = m_dwRevisionNumber;
    pSlaveInfo->dwSerialNumber   = m_dwSerialNumber;
}

// ProcessCmdResult replaces the counters under the master's list lock, and no lock is taken here.
// A caller that needs the counters of a single reply must hold that lock around the call.
EC_T_DWORD CEcBusSlave::GetStatisticCounters(EC_T_SLVSTATISTICS_DESC* pStatistics) const
{
    if (pStatistics == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        pStatistics->wRxErrorCounter[wPort]     = m_wRxErrCounter[wPort];
        pStatistics->byFwdRxErrorCounter[wPort] = m_byFwdRxErrCounter[wPort];
        pStatistics->byLostLinkCounter[wPort]   = m_byLostLinkCounter[wPort];
    }
    pStatistics->byEcatProcUnitErrorCounter = m_byProcUnitErrCounter;
    pStatistics->byPDIErrorCounter          = m_byPDIErrCounter;
    pStatistics->wAlStatusCode              = EcWordLoadRelaxed(&m_wAlStatusCode);
    return EC_E_NOERROR;
}

EC_T_VOID CEcBusSlave::ClearStatisticCounters()
{
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        m_wRxErrCounter[wPort]     = 0;
        m_byFwdRxErrCounter[wPort] = 0;
        m_byLostLinkCounter[wPort] = 0;
    }
    m_byProcUnitErrCounter = 0;
    m_byPDIErrCounter      = 0;
}

// Takes over the contents of another record but stays at its own place in the list. Without saving
// the two links, the assignment would give this record the source's neighbours and break the
// chain.
EC_T_VOID CEcBusSlave::CopyFrom(const CEcBusSlave& oSrc)
{
    CEcBusSlave* pNext = m_pNext;
    CEcBusSlave* pPrev = m_pPrev;
    operator=(oSrc);
    m_pNext = pNext;
    m_pPrev = pPrev;
}

/* ---- statistics replies --------------------------------------------------------------------- */

EC_T_VOID CEcBusSlave::ProcessCmdResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    // Replies to the clearing commands carry no counters to store.
    if ((dwInvokeId == INVOKE_ID_SLV_STATISTICS_CLEAR) || (dwInvokeId == INVOKE_ID_SLV_STATISTICS_CLR_ALL)) {
        return;
    }
    if (dwInvokeId != INVOKE_ID_SLV_STATISTICS_READ) {
        EC_LOGMSG(MasterLog(m_pMaster), EC_LOG_LEVEL_ERROR,
                  "CEcBusSlave::ProcessCmdResult() Slave %d: invalid dwInvokeId = 0x%x\n", (EC_T_INT)m_wStationFixedAddress,
                  (unsigned)dwInvokeId);
        return;
    }
    if ((pEcCmdHeader == EC_NULL) || (dwResult == EC_E_TIMEOUT)) {
        return;
    }
    EC_T_WORD wWkc = EcDgramGetWkc(pEcCmdHeader);
    EC_T_WORD wLen = EcCmdHdrGetLen(pEcCmdHeader);
    // No slave worked on the command. That is passed over without a message, and the counters keep
    // their last values.
    if (wWkc == 0) {
        return;
    }
    // One addressed slave must have answered, with the full length: the offsets below reach up to
    // byte 19 of the data.
    if ((wWkc != 1) || (wLen != EC_BS_STATISTICS_LEN)) {
        EC_LOGMSG(MasterLog(m_pMaster), EC_LOG_LEVEL_ERROR,
                  "CEcBusSlave::ProcessCmdResult(): Malformed response to Slave statistic collect command WKC = 0x%x Len: 0x%lx \n",
                  (unsigned)wWkc, (unsigned long)wLen);
        return;
    }
    const EC_T_BYTE* pbyData = EcDgramData(pEcCmdHeader);
    if ((m_pMaster != EC_NULL) && (m_pMaster->m_pSDOService != EC_NULL)) {
        // Done before the list lock is taken, so that lock is not held during the call into the
        // SDO service.
        m_pMaster->m_pSDOService->UpdateErrorCounter(m_dwBusIndex, pbyData);
    }
    /* API threads read the counters of one reply, under the list lock */
    CEcOsLockGuard oLock((m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->BusSlaveListLock());
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        // RX errors are words and the rest are bytes: port 3 reads its RX errors at offset 6, the
        // forwarded ones at 11 and the lost links at 19.
        m_wRxErrCounter[wPort]     = EcGetWord(&pbyData[2 * wPort]);
        m_byFwdRxErrCounter[wPort] = pbyData[C_dwStatFwdRx + wPort];
        m_byLostLinkCounter[wPort] = pbyData[C_dwStatLostLink + wPort];
    }
    m_byProcUnitErrCounter = pbyData[C_dwStatProcUnit];
    m_byPDIErrCounter      = pbyData[C_dwStatPdi];
}
