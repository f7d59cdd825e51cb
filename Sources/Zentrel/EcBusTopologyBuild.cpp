/*
 * Topology building: after the scan has read every bus slave's port states,
 * ESC information and receive times, the tree is rebuilt from scratch, one bus
 * slave at a time in bus-index order. Each slave learns its input port, its
 * parent and its neighbours; branching slaves, crossed lines, junction
 * redundancy and the slaves holding the main and the redundancy link are
 * found. Unsupported shapes are logged and leave a slave unlinked: building
 * never fails, and every walk is bounded by the slave count.
 */
#include "EcBusTopology.h"

#include "EcDevice.h"
#include "EcLog.h"
#include "EcMaster.h"

namespace {

/* every walk of the building is bounded by this many steps per slave at start */
const EC_T_DWORD C_dwWalkStepsPerSlave = 400;

/* an EBUS port with a loop time in this range (ns) behind it has no slave attached */
const EC_T_DWORD C_dwShortLoopMin = 1;
// Both limits are inclusive, so a port delay of 199 counts as a short loop and 200 does not. A
// delay of 0 lies outside the range, which keeps a port with no computed delay from being closed
// by mistake.
const EC_T_DWORD C_dwShortLoopMax = 199;

// PortPhysics yields 0 to 3, so this value cannot be mistaken for the physics of a real port.
const EC_T_BYTE C_byNoPhysics = 0xFF;

/* port bits that each build sets afresh (0x0040 is cleared with them) */
const EC_T_WORD C_wPortBuildBits = (EC_T_WORD)(EC_BSPORT_TAKEN | 0x0040 | EC_BSPORT_EBUS_SHORT_LOOP);

/* the four ports after wPort in awOrder, wrapping, wPort's own place last (a port not in the order
 * counts as the order's first entry) */
struct PortsAfter
{
    // Finds the place of wPort once, so that the index operator only has to add and wrap. With
    // wPort at index 2 of the order, steps 0, 1, 2 and 3 read indexes 3, 0, 1 and 2.
    PortsAfter(const EC_T_WORD* awOrder, EC_T_WORD wPort) : m_awOrder(awOrder), m_wStart(0)
    {
        for (EC_T_WORD wIdx = 0; wIdx < EC_BS_NUM_PORTS; wIdx++) {
            if (awOrder[wIdx] == wPort) {
                m_wStart = wIdx;
            }
        }
    }
    /* wStep 0 to 3 */
    EC_T_WORD operator[](EC_T_WORD wStep) const { return m_awOrder[(m_wStart + 1 + wStep) % EC_BS_NUM_PORTS]; }

    // Borrowed, not copied: the order array must outlive this object.
    const EC_T_WORD* m_awOrder;
    EC_T_WORD        m_wStart;
};

// A port number out of range counts as not connected, so callers may pass EC_BS_NO_PORT without
// testing it first.
EC_T_BOOL IsConnected(const CEcBusSlave* pBusSlave, EC_T_WORD wPort)
{
    return ((wPort < EC_BS_NUM_PORTS) && (pBusSlave->m_awLinkPort[wPort] & EC_BSPORT_CONNECTED)) ? EC_TRUE : EC_FALSE;
}

// A port number out of range counts as taken, the opposite default to IsConnected, so that a
// missing port is not offered as a free place for a slave.
EC_T_BOOL IsTaken(const CEcBusSlave* pBusSlave, EC_T_WORD wPort)
{
    return ((wPort >= EC_BS_NUM_PORTS) || (pBusSlave->m_awLinkPort[wPort] & EC_BSPORT_TAKEN)) ? EC_TRUE : EC_FALSE;
}

/* the 2-bit physics of a port from the port descriptor (2 EBUS, 3 MII) */
EC_T_BYTE PortPhysics(const CEcBusSlave* pBusSlave, EC_T_WORD wPort)
{
    // Two bits per port, port 0 lowest: a descriptor of 0x0B gives 3 for port 0, 2 for port 1 and
    // 0 for ports 2 and 3. There is no range check here, so wPort must be a real port number.
    return (EC_T_BYTE)((pBusSlave->m_byPortDescriptor >> (2 * wPort)) & 0x3);
}

// Despite its name the array holds the neighbour at each port, the parent included:
// LinkToParentBusSlave stores the parent at the slave's own parent port.
CEcBusSlave* NeighbourAt(const CEcBusSlave* pBusSlave, EC_T_WORD wPort)
{
    return (wPort < EC_BS_NUM_PORTS) ? pBusSlave->m_apBusSlaveChildren[wPort] : EC_NULL;
}

// Null both when no parent port is set and when one is chosen but no slave has been linked there
// yet. The walks towards the root end on that null.
CEcBusSlave* ParentOf(const CEcBusSlave* pBusSlave)
{
    return NeighbourAt(pBusSlave, pBusSlave->m_wParentPort);
}

/* the first connected port after wPort in the processing order (wPort itself when no other is) */
EC_T_WORD FirstConnectedPortAfter(const CEcBusSlave* pBusSlave, const EC_T_WORD* awOrder, EC_T_WORD wPort)
{
    PortsAfter oPorts(awOrder, wPort);
    for (EC_T_WORD wStep = 0; wStep < EC_BS_NUM_PORTS; wStep++) {
        if (IsConnected(pBusSlave, oPorts[wStep])) {
            return oPorts[wStep];
        }
    }
    // Reached only when the slave has no connected port at all, because the loop has tried wPort
    // itself as its last step.
    return EC_BS_NO_PORT;
}

/* the per-scan state that a duplicate record takes over from the record built in this scan: where the
 * slave sits, what its registers show now and the addresses it holds now */
EC_T_VOID TakeScanState(CEcBusSlave* pTo, const CEcBusSlave& oFrom)
{
    /* the history bits of the older record stay */
    const EC_T_WORD wKeep = EC_BSFLAG_NEW | EC_BSFLAG_LINE_CROSSED_NOTIFIED;

    pTo->m_dwBusIndex               = oFrom.m_dwBusIndex;
    pTo->m_wInputPort               = oFrom.m_wInputPort;
    pTo->m_wParentPort              = oFrom.m_wParentPort;
    pTo->m_wPortAtParent            = oFrom.m_wPortAtParent;
    pTo->m_pBusSlaveBranchingLast   = oFrom.m_pBusSlaveBranchingLast;
    pTo->m_wPortBranchingLast       = oFrom.m_wPortBranchingLast;
    pTo->m_byConnectedPortCnt       = oFrom.m_byConnectedPortCnt;
    pTo->m_dwDlControl              = oFrom.m_dwDlControl;
    pTo->m_wDlStatus                = oFrom.m_wDlStatus;
    pTo->m_wAlStatus                = oFrom.m_wAlStatus;
    pTo->m_wAlStatusCode            = oFrom.m_wAlStatusCode;
    pTo->m_qwRecvTimeProcessingUnit = oFrom.m_qwRecvTimeProcessingUnit;
    // The address is written in one piece for a reader working at the same time. Relaxed order
    // promises nothing about when the neighbouring fields become visible.
    __atomic_store_n(&pTo->m_wStationFixedAddress, oFrom.m_wStationFixedAddress, __ATOMIC_RELAXED);
    pTo->m_wSlaveTmpFixAddr         = oFrom.m_wSlaveTmpFixAddr;
    pTo->m_dwSlaveDelay             = oFrom.m_dwSlaveDelay;
    // Bits inside wKeep come from the older record and all others from this scan, so a crossed
    // line found now replaces the older finding while the mark that it was already notified
    // survives.
    pTo->m_wFlagField = (EC_T_WORD)((pTo->m_wFlagField & wKeep) | (oFrom.m_wFlagField & (EC_T_WORD)~wKeep));
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        // Only this record's side of the links is written; the neighbours go on pointing to oFrom.
        // MergeDuplicate relies on this, as oFrom is the record that stays in the tree.
        pTo->m_apBusSlaveChildren[wPort] = oFrom.m_apBusSlaveChildren[wPort];
        pTo->m_awLinkPort[wPort]         = oFrom.m_awLinkPort[wPort];
        pTo->m_adwRecvTime[wPort]        = oFrom.m_adwRecvTime[wPort];
        pTo->m_adwPortDelay[wPort]       = oFrom.m_adwPortDelay[wPort];
    }
    /* the slave delay this scan measured; the propagation delay the clocks measured stays */
    pTo->SettleDelays(EC_FALSE);
}

} // namespace

/* ---- helpers of the walks --------------------------------------------------------------------- */

EC_T_BOOL CEcBusTopology::HasPortBit(const CEcBusSlave* pBusSlave, EC_T_WORD wBit)
{
    // With several bits in wBit, one of them set at one port is enough.
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        if (pBusSlave->m_awLinkPort[wPort] & wBit) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

// Bus indexes count the main side first. With a line break and 3 slaves on main out of 5, indexes
// 0 to 2 are on the main side and 3 and 4 on the redundancy side. Without a line break, or for a
// null slave, the answer is false.
EC_T_BOOL CEcBusTopology::IsRedSideBusSlave(const CEcBusSlave* pBusSlave) const
{
    return (m_bLineBreakAtStart && (pBusSlave != EC_NULL) && (pBusSlave->m_dwBusIndex >= m_wSlavesCntOnMainAtStart))
               ? EC_TRUE
               : EC_FALSE;
}

// True for the first slave of the redundancy side alone, index 3 when main holds 3 slaves. Unlike
// IsRedSideBusSlave this does not accept null.
EC_T_BOOL CEcBusTopology::IsBusSlaveAtLineBreak(const CEcBusSlave* pBusSlave) const
{
    return (m_bLineBreakAtStart && (pBusSlave->m_dwBusIndex == m_wSlavesCntOnMainAtStart)) ? EC_TRUE : EC_FALSE;
}

// Null is allowed and selects the frame processing order, since IsRedSideBusSlave answers false
// for it.
EC_T_VOID CEcBusTopology::SetExpectedOrderFor(const CEcBusSlave* pBusSlave)
{
    m_pawExpectedProcessingPortOrder =
        IsRedSideBusSlave(pBusSlave) ? c_awBackwardPortOrder : c_awFrameProcessingPortOrder;
}

// Grows with the bus: 10 slaves allow 4000 steps. The limit exists because wrongly joined links
// can form a ring that a walk would otherwise follow for ever.
EC_T_DWORD CEcBusTopology::MaxWalkSteps() const
{
    return m_dwSlavesAtStart * C_dwWalkStepsPerSlave;
}

EC_T_BOOL CEcBusTopology::IsRedPortOf(const CEcBusSlave* pBusSlave, EC_T_WORD wPort) const
{
    return ((pBusSlave == m_pBusSlaveRedPort) && (wPort == m_wRedPort)) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL CEcBusTopology::IsJunctionRedEnabled() const
{
    return ((m_pMaster != EC_NULL) && m_pMaster->m_FeatureField.bJunctionRedundancyEnabled) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL CEcBusTopology::IsEnhancedLineCrossedEnabled() const
{
    return ((m_pMaster != EC_NULL) && m_pMaster->m_FeatureField.bRedEnhancedLineCrossedDetectionEnabled) ? EC_TRUE
                                                                                                           : EC_FALSE;
}

EC_T_BOOL CEcBusTopology::IsRedConfigured() const
{
    return ((m_poEthDevice != EC_NULL) && m_poEthDevice->IsRedConfigured()) ? EC_TRUE : EC_FALSE;
}

/* ---- port searches -------------------------------------------------------------------------------- */

EC_T_VOID CEcBusTopology::GetNextBusSlaveByPropagation(CEcBusSlave* pBusSlave, EC_T_WORD wPortIn, EC_T_BOOL bBackward,
                                                       EC_T_WORD* pwPortOut, CEcBusSlave** ppBusSlaveNext,
                                                       EC_T_WORD* pwPortInNext)
{
    *pwPortOut      = wPortIn;
    *ppBusSlaveNext = EC_NULL;
    *pwPortInNext   = EC_BS_NO_PORT;
    // The wPortIn entry comes last in the search, so the way back is chosen only when no other
    // port is connected. In that case the out port equals wPortIn, which callers use to recognise
    // a dead end.
    EC_T_WORD wPort = FirstConnectedPortAfter(pBusSlave, bBackward ? c_awBackwardPortOrder : c_awFrameProcessingPortOrder,
                                              wPortIn);
    if (wPort == EC_BS_NO_PORT) {
        return;
    }
    // Null when the port is connected but no slave has been linked there so far; the out port is
    // reported all the same, so the caller can attach a slave to it.
    CEcBusSlave* pNext = pBusSlave->m_apBusSlaveChildren[wPort];
    *pwPortOut         = wPort;
    *ppBusSlaveNext    = pNext;
    // The entry port of the next slave is found by looking for the link that points back here. It
    // stays EC_BS_NO_PORT if the neighbour has no such link.
    for (EC_T_WORD wBack = 0; (pNext != EC_NULL) && (wBack < EC_BS_NUM_PORTS); wBack++) {
        if (pNext->m_apBusSlaveChildren[wBack] == pBusSlave) {
            *pwPortInNext = wBack;
            break;
        }
    }
}

EC_T_WORD CEcBusTopology::GetLastConnectedPortAfterPort(CEcBusSlave* pBusSlave, EC_T_WORD wAfterPort)
{
    // Each later match overwrites the earlier one, so the result is the furthest connected port in
    // processing order. wAfterPort is returned when nothing else qualifies, even if it is not
    // connected itself.
    EC_T_WORD  wLast = wAfterPort;
    PortsAfter oPorts(c_awFrameProcessingPortOrder, wAfterPort);
    /* wAfterPort first, then the three after it */
    for (EC_T_WORD wStep = 0; wStep < EC_BS_NUM_PORTS; wStep++) {
        // Step 0 is wAfterPort and steps 1 to 3 read entries 0 to 2 of oPorts. Entry 3 would be
        // wAfterPort again and is left out, as it would otherwise win over the ports after it.
        EC_T_WORD wPort = (wStep == 0) ? wAfterPort : oPorts[wStep - 1];
        if (IsConnected(pBusSlave, wPort) && !IsRedPortOf(pBusSlave, wPort)) {
            wLast = wPort;
        }
    }
    return wLast;
}

// Tells where the next slave would be attached without moving m_pBusSlaveTopoCur, so junction
// detection can look ahead before the insertion does the real step. The outputs are left untouched
// when the answer is false.
EC_T_BOOL CEcBusTopology::LookForNextTopoCur(CEcBusSlave** ppBusSlave, EC_T_WORD* pwPort)
{
    CEcBusSlave* pCur = m_pBusSlaveTopoCur;
    for (EC_T_DWORD dwStep = 0; (pCur != EC_NULL) && (dwStep < MaxWalkSteps()); dwStep++) {
        PortsAfter oPorts(c_awFrameProcessingPortOrder, pCur->m_wInputPort);
        for (EC_T_WORD wStep = 0; wStep < EC_BS_NUM_PORTS; wStep++) {
            if (!IsTaken(pCur, oPorts[wStep])) {
                *ppBusSlave = pCur;
                *pwPort     = oPorts[wStep];
                return EC_TRUE;
            }
        }
        // All ports here are taken, so the search goes on one level nearer to the root.
        pCur = ParentOf(pCur);
    }
    return EC_FALSE;
}

// Writes both ends of a link and marks both ports taken. A former link at either port is
// overwritten, but the slave at its far end is not told, so putting a slave between two others
// takes two calls, one for each side.
EC_T_VOID CEcBusTopology::LinkToParentBusSlave(CEcBusSlave* pBusSlave, EC_T_WORD wParentPort,
                                               CEcBusSlave* pBusSlaveParent, EC_T_WORD wPortAtParent)
{
    pBusSlave->m_wParentPort = wParentPort;
    if (wParentPort < EC_BS_NUM_PORTS) {
        pBusSlave->m_apBusSlaveChildren[wParentPort] = pBusSlaveParent;
        pBusSlave->m_awLinkPort[wParentPort] |= EC_BSPORT_TAKEN;
    }
    if ((wPortAtParent < EC_BS_NUM_PORTS) && (pBusSlaveParent != EC_NULL)) {
        pBusSlaveParent->m_apBusSlaveChildren[wPortAtParent] = pBusSlave;
        pBusSlaveParent->m_awLinkPort[wPortAtParent] |= EC_BSPORT_TAKEN;
    } else {
        // Without a parent or a usable port there, only the slave's own end has been written, and
        // the port at the parent is recorded as none.
        wPortAtParent = EC_BS_NO_PORT;
    }
    pBusSlave->m_wPortAtParent = wPortAtParent;
}

/* ---- preparation -------------------------------------------------------------------------------- */

EC_T_DWORD CEcBusTopology::BuildBusTopologyPrepare(EC_T_BOOL bResetRedPort)
{
    m_pBusSlaveCur          = m_pBusSlaveRoot;
    m_pBusSlaveTopoCur      = EC_NULL;
    m_pBusSlaveBranchingCur = EC_NULL;
    m_wPortBranchingCur     = EC_BS_NO_PORT;
    SetExpectedOrderFor(m_pBusSlaveRoot);
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE,
              "BuildBusTopologyPrepare() m_dwSlavesAtStart = %d, m_bLineBreakAtStart = %d, m_wSlavesCntOnMainAtStart = "
              "%d, m_wSlavesCntOnRedAtStart = %d, m_bIsSendEnabledOnMainAtStart = %d m_bIsSendEnabledOnRedAtStart = %d\n",
              (EC_T_INT)m_dwSlavesAtStart, (EC_T_INT)m_bLineBreakAtStart, (EC_T_INT)m_wSlavesCntOnMainAtStart,
              (EC_T_INT)m_wSlavesCntOnRedAtStart, (EC_T_INT)m_bIsSendEnabledOnMainAtStart,
              (EC_T_INT)m_bIsSendEnabledOnRedAtStart);

    if (!m_bLineBreakAtStart) {
        m_pBusSlaveTopoMainRoot = m_pBusSlaveRoot;
        m_pBusSlaveTopoRedRoot  = EC_NULL;
    } else {
        // The main root exists only if main reached a slave at all; with a count of 0 the whole
        // bus hangs on the redundancy side.
        m_pBusSlaveTopoMainRoot = (m_wSlavesCntOnMainAtStart != 0) ? m_pBusSlaveRoot : EC_NULL;
        m_pBusSlaveTopoRedRoot  = EC_NULL;
        // The first slave behind the break has the bus index equal to the main count: with 3 of 5
        // on main it is index 3. If main reached all the slaves there is no such index, and the
        // redundancy root stays null.
        if (((EC_T_DWORD)m_wSlavesCntOnMainAtStart != m_dwSlavesAtStart) && (m_pBusSlavesByIndex != EC_NULL)) {
            m_pBusSlavesByIndex->Lookup((EC_T_DWORD)m_wSlavesCntOnMainAtStart, m_pBusSlaveTopoRedRoot);
        }
    }
    // With enhanced line crossed detection and no line break, the port found earlier is kept.
    // FinishBusTopology tests the same condition and then does not search again, so the two must
    // stay in step.
    if (bResetRedPort && (!IsEnhancedLineCrossedEnabled() || m_bLineBreakAtStart)) {
        m_pBusSlaveRedPort = EC_NULL;
        m_wRedPort         = EC_BS_NO_PORT;
    }
    // A head or tail left from an earlier build would make DetectJunctionRed continue a segment
    // that no longer exists.
    m_pBusSlaveJunctionRedHeadCandidateCur = EC_NULL;
    m_pBusSlaveJunctionRedHeadCur          = EC_NULL;
    m_pBusSlaveJunctionRedTailCur          = EC_NULL;
    m_wPortJunctionRedTailCur              = EC_BS_NO_PORT;
    return EC_E_NOERROR;
}

EC_T_VOID CEcBusTopology::BuildBusTopologyPrepareSlave(CEcBusSlave* pBusSlave)
{
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        // Only the bits of the build go; what the scan read, such as connected and implemented,
        // stays and is the input of the steps below.
        pBusSlave->m_awLinkPort[wPort] &= (EC_T_WORD)~C_wPortBuildBits;
        pBusSlave->m_apBusSlaveChildren[wPort] = EC_NULL;
    }
    pBusSlave->m_wInputPort    = EC_BS_NO_PORT;
    pBusSlave->m_wParentPort   = EC_BS_NO_PORT;
    pBusSlave->m_wPortAtParent = EC_BS_NO_PORT;
    // Both flags are results of DetectLineCrossed, which only sets them, so they have to be
    // cleared before it runs.
    pBusSlave->ChangeFlagField(0, (EC_BSFLAG_LINE_CROSSED | EC_BSFLAG_FIRST_PORT_NOT_CONNECTED));

    if (pBusSlave == m_pBusSlaveTopoRedRoot) {
        m_pawExpectedProcessingPortOrder = c_awBackwardPortOrder;
        // Port 0 is open at the break, and more than one other port is connected, so the slave
        // splits the redundancy side into branches.
        if (!IsConnected(pBusSlave, 0) && (pBusSlave->m_byConnectedPortCnt > 1)) {
            pBusSlave->ChangeFlagField(EC_BSFLAG_BRANCHING, 0);
        }
    }
    // The redundancy link leads to the master and not to a slave. The port is marked after the
    // loop above has cleared the bits, otherwise the mark would be lost and a slave could be
    // attached there.
    if ((pBusSlave == m_pBusSlaveRedPort) && (m_wRedPort < EC_BS_NUM_PORTS)) {
        pBusSlave->m_awLinkPort[m_wRedPort] |= EC_BSPORT_TAKEN;
    }
    // The input port is the first connected port in the expected order. If that is the redundancy
    // port, the next connected one replaces it; it remains the input port only when nothing else
    // is connected.
    for (EC_T_WORD wIdx = 0; wIdx < EC_BS_NUM_PORTS; wIdx++) {
        EC_T_WORD wPort = m_pawExpectedProcessingPortOrder[wIdx];
        if (!IsConnected(pBusSlave, wPort)) {
            // Marking open ports as taken lets the later searches use IsTaken alone: a port that
            // is not taken is connected and still waits for its slave.
            pBusSlave->m_awLinkPort[wPort] |= EC_BSPORT_TAKEN;
        } else if ((pBusSlave->m_wInputPort == EC_BS_NO_PORT) || IsRedPortOf(pBusSlave, pBusSlave->m_wInputPort)) {
            pBusSlave->m_wInputPort = wPort;
        }
    }
    // The parent port is chosen by a different order than the input port, so the two can differ.
    // It stays EC_BS_NO_PORT if the redundancy port is the only connected one.
    for (EC_T_WORD wIdx = 0; wIdx < EC_BS_NUM_PORTS; wIdx++) {
        EC_T_WORD wPort = c_awCloseToProcessingUnitOrder[wIdx];
        if (IsConnected(pBusSlave, wPort) && !IsRedPortOf(pBusSlave, wPort)) {
            pBusSlave->m_wParentPort = wPort;
            break;
        }
    }
}

EC_T_VOID CEcBusTopology::DetectLineCrossed(CEcBusSlave* pBusSlave)
{
    const EC_T_WORD* awExpected = m_pawExpectedProcessingPortOrder;
    // Without readable receive times there are no delays to judge by, so neither a crossed line
    // nor a short loop is reported for this slave.
    if (pBusSlave->m_wFlagField & EC_BSFLAG_RECV_TIMES_READABLE) {
        /* the delays are computed afresh for every build (a second pass must not add them up) */
        pBusSlave->m_dwSlaveDelay = 0;
        for (EC_T_DWORD& rdwDelay : pBusSlave->m_adwPortDelay) {
            rdwDelay = 0;
        }
        pBusSlave->CalculatePortDelays(0);
        pBusSlave->SettleDelays(EC_FALSE);

        // Loop times shrink with the distance from the master, so a slave with 500 ns cannot lie
        // behind a branching slave with 300 ns. That branch is given up, and the expected order
        // returns to the backward one before the ports are checked.
        if (IsRedSideBusSlave(pBusSlave) && (m_pBusSlaveBranchingCur != EC_NULL) &&
            (m_pBusSlaveBranchingCur->m_dwSlaveDelay < pBusSlave->m_dwSlaveDelay)) {
            m_pBusSlaveBranchingCur = EC_NULL;
            m_wPortBranchingCur     = EC_BS_NO_PORT;
            SetExpectedOrderFor(pBusSlave);
            awExpected = m_pawExpectedProcessingPortOrder;
        }
        // With port 0 connected, the input port was picked from this same kind of order, so a
        // mismatch comes from the redundancy port having been passed over there or from the order
        // just changed above. With port 0 open, the order nearest the processing unit decides.
        const EC_T_WORD* awCheck = IsConnected(pBusSlave, 0) ? awExpected : c_awCloseToProcessingUnitOrder;
        for (EC_T_WORD wIdx = 0; wIdx < EC_BS_NUM_PORTS; wIdx++) {
            if (IsConnected(pBusSlave, awCheck[wIdx])) {
                if (awCheck[wIdx] != pBusSlave->m_wInputPort) {
                    pBusSlave->ChangeFlagField(EC_BSFLAG_LINE_CROSSED, 0);
                }
                // Only the first connected port counts; the ports after it say nothing about how
                // the slave was entered.
                break;
            }
        }
        // Index 0 is left out, so the first port of the expected order is not closed as a short
        // loop. An EBUS port with 120 ns behind it is marked taken although it is connected, and
        // no slave will be attached to it.
        for (EC_T_WORD wIdx = 1; wIdx < EC_BS_NUM_PORTS; wIdx++) {
            EC_T_WORD wPort = awExpected[wIdx];
            if (IsConnected(pBusSlave, wPort) && (PortPhysics(pBusSlave, wPort) == EC_BS_PORTDESC_EBUS) &&
                (pBusSlave->m_adwPortDelay[wPort] >= C_dwShortLoopMin) &&
                (pBusSlave->m_adwPortDelay[wPort] <= C_dwShortLoopMax)) {
                pBusSlave->m_awLinkPort[wPort] |= (EC_T_WORD)(EC_BSPORT_EBUS_SHORT_LOOP | EC_BSPORT_TAKEN);
            }
        }
    }
    /* port A, the first implemented port in processing order: a slave reached backward over the redundancy
     * line is processed as a frame comes back through it, so it is entered there too (the backward order's
     * first port can be a free port of its branch); the slave at a line break has that port open by the
     * break, which is reported as such */
    if (IsBusSlaveAtLineBreak(pBusSlave)) {
        return;
    }
    // Stands as the fallback when no port has the implemented bit.
    EC_T_WORD wFirst = c_awFrameProcessingPortOrder[0];
    for (EC_T_WORD wPort : c_awFrameProcessingPortOrder) {
        if (pBusSlave->m_awLinkPort[wPort] & EC_BSPORT_IMPLEMENTED) {
            wFirst = wPort;
            break;
        }
    }
    if (!IsConnected(pBusSlave, wFirst)) {
        pBusSlave->ChangeFlagField(EC_BSFLAG_FIRST_PORT_NOT_CONNECTED, 0);
    }
}

/* ---- insertion ------------------------------------------------------------------------------------ */

EC_T_VOID CEcBusTopology::BuildBusTopology(CEcBusSlave* pBusSlave)
{
    // Set by DetectJunctionRed when the slave looks crossed only because its segment was entered
    // from the far end.
    CEcBusSlave* pLineFix = EC_NULL;
    BuildBusTopologyPrepareSlave(pBusSlave);
    // Must follow the preparation, which chooses the ports it compares, and come before junction
    // detection, which reads the crossed flag.
    DetectLineCrossed(pBusSlave);
    if (IsJunctionRedEnabled()) {
        DetectJunctionRed(pBusSlave, &pLineFix);
    }

    // The new roots are kept aside until the slave is inserted. Stored at once, the slave would
    // equal the root in the test below, start a new topology and not be linked to the slaves
    // already placed; a crossed slave would also lose its anchor.
    CEcBusSlave* pNewMainRoot = m_pBusSlaveTopoMainRoot;
    CEcBusSlave* pNewRedRoot  = m_pBusSlaveTopoRedRoot;
    if (!IsRedConfigured() || IsEnhancedLineCrossedEnabled() || m_bLineBreakAtStart) {
        if (IsRedSideBusSlave(pBusSlave)) {
            // The main side takes the largest loop time as its root, the redundancy side the
            // smallest. With a root at 800 ns, a slave with 1000 ns becomes the main root, while
            // on the redundancy side a slave with 600 ns replaces it. Equal times change nothing.
            if ((pNewRedRoot != EC_NULL) && (pBusSlave->m_dwSlaveDelay < pNewRedRoot->m_dwSlaveDelay)) {
                pNewRedRoot = pBusSlave;
            }
        } else if ((pNewMainRoot != EC_NULL) && (pBusSlave->m_dwSlaveDelay > pNewMainRoot->m_dwSlaveDelay)) {
            pNewMainRoot = pBusSlave;
        }
    }
    if ((pBusSlave == m_pBusSlaveTopoMainRoot) || (pBusSlave == m_pBusSlaveTopoRedRoot)) {
        StartNewTopology(pBusSlave);
    } else if (pBusSlave->m_wFlagField & EC_BSFLAG_LINE_CROSSED) {
        InsertLineCrossedBusSlaveInTopology(pBusSlave);
    } else {
        InsertBusSlaveInTopology(pBusSlave);
    }
    m_pBusSlaveTopoMainRoot = pNewMainRoot;
    m_pBusSlaveTopoRedRoot  = pNewRedRoot;
    // The flag had to last through the insertion, so that the slave was sorted in by its loop
    // time. From here on the line no longer counts as crossed.
    if (pLineFix != EC_NULL) {
        pLineFix->ChangeFlagField(0, EC_BSFLAG_LINE_CROSSED);
    }

    // Comes after the insertion, because the two records are compared by parent and by port at the
    // parent.
    MergeDuplicate(pBusSlave);

    // The last bus index ends the build, so the slaves have to be passed in index order and the
    // last one must not be left out.
    if (pBusSlave->m_dwBusIndex + 1 == m_dwSlavesAtStart) {
        FinishBusTopology();
    }
}

EC_T_VOID CEcBusTopology::MergeDuplicate(CEcBusSlave* pBusSlave)
{
    CEcBusSlave* pDup = pBusSlave->m_pBusSlaveDuplicate;
    // The pairing is used up on this call whether or not the records are merged.
    pBusSlave->m_pBusSlaveDuplicate = EC_NULL;
    // The merge needs a distinct older record that is still marked as a duplicate and sits at the
    // same port of the same parent. Two records without a parent also match. Otherwise both are
    // left as they are.
    if ((pDup == EC_NULL) || (pDup == pBusSlave) || (pDup->m_pBusSlaveDuplicate == EC_NULL) ||
        (ParentOf(pDup) != ParentOf(pBusSlave)) || (pDup->m_wPortAtParent != pBusSlave->m_wPortAtParent)) {
        return;
    }
    /* the older record of the same slave keeps its history (configured slave, identity, counters) and takes
     * the state found now; this record becomes that, field by field, and stands for the slave from now on */
    OsLock(m_poBusSlaveListLock);
    // The keys are removed while the older record still holds its former index and addresses; the
    // next call overwrites both.
    RemoveBusSlaveKeys(pDup);
    TakeScanState(pDup, *pBusSlave);
    // The state goes to the older record and comes back with its history. This record keeps its
    // place in memory, so the neighbours' pointers to it remain valid.
    pBusSlave->CopyFrom(*pDup);
    // Cleared after the copy, since the older record's own pointer was not null at that moment.
    pBusSlave->m_pBusSlaveDuplicate = EC_NULL;
    pDup->m_pBusSlaveDuplicate      = EC_NULL;
    // The configured slave is redirected only if it still refers to the older record; a reference
    // to some other record is left alone.
    if ((pBusSlave->m_pCfgSlave != EC_NULL) && (pBusSlave->m_pCfgSlave->m_pBusSlave == pDup)) {
        EcWordStore(&pBusSlave->m_pCfgSlave->m_pBusSlave, pBusSlave);
    }
    OsUnlock(m_poBusSlaveListLock);
}

EC_T_VOID CEcBusTopology::FinishBusTopology()
{
    // The main port is searched first and marked taken when found, so that the redundancy search
    // cannot choose the same port.
    if (m_bIsSendEnabledOnMainAtStart) {
        LookForMainPortInTopology();
        if (m_pBusSlaveMainPort != EC_NULL) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BuildBusTopology() Main link detected at AutoInc 0x%04X Port %d\n",
                      (unsigned)m_pBusSlaveMainPort->GetAutoIncAddr(), (EC_T_INT)m_pBusSlaveMainPort->m_wInputPort);
        } else {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BuildBusTopology() No main link detected\n");
        }
    }
    if ((!IsEnhancedLineCrossedEnabled() || m_bLineBreakAtStart) && m_bIsSendEnabledOnRedAtStart &&
        (m_pBusSlaveRedPort == EC_NULL)) {
        LookForRedPortInTopology();
        if (m_pBusSlaveRedPort != EC_NULL) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BuildBusTopology() Red link detected at AutoInc 0x%04X Port %d\n",
                      (unsigned)m_pBusSlaveRedPort->GetAutoIncAddr(), (EC_T_INT)m_wRedPort);
        } else {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BuildBusTopology() No red link detected\n");
        }
    }
    /* the records that stood for a slave already recorded go back to the pool, and nothing keeps them */
    OsLock(m_poBusSlaveListLock);
    while (m_pBusSlaveDuplicate != EC_NULL) {
        CEcBusSlave* pDup    = m_pBusSlaveDuplicate;
        // The next entry is read before the record is deleted, because the list runs through
        // m_pNext of the records themselves.
        m_pBusSlaveDuplicate = pDup->m_pNext;
        RemoveBusSlaveKeys(pDup);
        // A configured slave that MergeDuplicate redirected no longer points to this record and
        // keeps its presence. One that still does is set absent before its pointer is cleared, so
        // it is not left pointing to a record in the pool.
        if ((pDup->m_pCfgSlave != EC_NULL) && (pDup->m_pCfgSlave->m_pBusSlave == pDup)) {
            pDup->m_pCfgSlave->SetSlavePresence(EC_FALSE);
            EcWordStore(&pDup->m_pCfgSlave->m_pBusSlave, (CEcBusSlave*)EC_NULL);
        }
        pDup->m_pPrev = EC_NULL;
        DeleteBusSlave(pDup);
    }
    OsUnlock(m_poBusSlaveListLock);
}

// Makes a root the place where the next slave is attached, without linking it to anything. It runs
// for the main root and again for the redundancy root, so the two sides become separate trees.
EC_T_VOID CEcBusTopology::StartNewTopology(CEcBusSlave* pBusSlave)
{
    m_pBusSlaveTopoCur = pBusSlave;
    if (pBusSlave->m_wFlagField & EC_BSFLAG_BRANCHING) {
        SetBusSlaveBranchingCur(EC_FALSE, pBusSlave,
                                FirstConnectedPortAfter(pBusSlave, c_awFrameProcessingPortOrder, pBusSlave->m_wInputPort),
                                EC_NULL);
    } else {
        // A branch of the side built before must not serve as anchor for slaves of this one.
        m_pBusSlaveBranchingCur = EC_NULL;
        m_wPortBranchingCur     = EC_BS_NO_PORT;
        SetExpectedOrderFor(pBusSlave);
    }
}

// Attaches the slave to the first free port found from the last placed slave upwards, trying the
// ports of each slave in processing order. Bus-index order makes this work: the next slave belongs
// to the deepest place still open.
EC_T_VOID CEcBusTopology::InsertBusSlaveInTopology(CEcBusSlave* pBusSlave)
{
    EC_T_BYTE byPhysics = C_byNoPhysics;
    // When the receive times cannot be relied on, the physics of the parent port is used as an
    // extra test for a matching port.
    if ((!(pBusSlave->m_wFlagField & EC_BSFLAG_RECV_TIMES_PLAUSIBLE) || HasPortBit(pBusSlave, EC_BSPORT_RECV_TIME_UNUSABLE)) &&
        (pBusSlave->m_wParentPort < EC_BS_NUM_PORTS)) {
        byPhysics = PortPhysics(pBusSlave, pBusSlave->m_wParentPort);
    }
    EC_T_BOOL bLinked = EC_FALSE;
    for (EC_T_DWORD dwTry = 0; !bLinked; dwTry++) {
        CEcBusSlave* pCur = m_pBusSlaveTopoCur;
        // Null means that the climb has passed the root without finding a free port. The slave
        // then stays unlinked.
        if ((pCur == EC_NULL) || (dwTry >= MaxWalkSteps())) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "InsertBusSlaveInTopology() Unsupported topology!\n");
            return;
        }
        // Climbing has come back to a branching slave with none current, so it becomes current
        // again; its port is settled below when a free one is found.
        if ((m_pBusSlaveBranchingCur == EC_NULL) && (pCur->m_wFlagField & EC_BSFLAG_BRANCHING)) {
            m_pBusSlaveBranchingCur = pCur;
            m_wPortBranchingCur     = EC_BS_NO_PORT;
        }
        // The input port comes last, so a slave is attached on the side towards the master only
        // when the other ports are used up.
        PortsAfter oPorts(c_awFrameProcessingPortOrder, pCur->m_wInputPort);
        for (EC_T_WORD wStep = 0; (wStep < EC_BS_NUM_PORTS) && !bLinked; wStep++) {
            EC_T_WORD wPort     = oPorts[wStep];
            EC_T_BYTE byPortPhy = PortPhysics(pCur, wPort);
            // The physics test excludes a port only if both values are known and differ: a slave
            // with an MII parent port (3) skips an EBUS port (2) but accepts a port whose
            // descriptor bits are 0.
            if (IsTaken(pCur, wPort) || ((byPhysics != C_byNoPhysics) && (byPortPhy >= EC_BS_PORTDESC_EBUS) &&
                                         (byPortPhy != byPhysics))) {
                continue;
            }
            if (pCur == m_pBusSlaveBranchingCur) {
                // Using the input port means leaving the branch on the master's side, so there is
                // no current branch any more. Using another port starts its next branch.
                if (wPort == pCur->m_wInputPort) {
                    m_pBusSlaveBranchingCur = EC_NULL;
                    m_wPortBranchingCur     = EC_BS_NO_PORT;
                } else {
                    SetBusSlaveBranchingCur(EC_FALSE, pCur, wPort, EC_NULL);
                }
            }
            LinkToParentBusSlave(pBusSlave, pBusSlave->m_wParentPort, pCur, wPort);
            // The new slave becomes the place to attach the next one, so the tree grows in depth
            // before it grows in breadth.
            m_pBusSlaveTopoCur = pBusSlave;
            bLinked            = EC_TRUE;
        }
        if (!bLinked) {
            // Its ports are all taken, so the branching slave is finished before the climb leaves
            // it.
            if (pCur == m_pBusSlaveBranchingCur) {
                m_pBusSlaveBranchingCur = EC_NULL;
                m_wPortBranchingCur     = EC_BS_NO_PORT;
            }
            m_pBusSlaveTopoCur = ParentOf(pCur);
        }
    }
    CEcBusSlave* pCur = m_pBusSlaveTopoCur;
    if (pCur->m_wFlagField & EC_BSFLAG_BRANCHING) {
        SetBusSlaveBranchingCur(EC_FALSE, pCur, FirstConnectedPortAfter(pCur, c_awFrameProcessingPortOrder, pCur->m_wInputPort),
                                EC_NULL);
    }
}

// Places a crossed slave by its loop time instead of its bus index: starting at an anchor, it
// walks along slaves of falling loop time until the new one fits. If the walk meets a shape it
// cannot follow, the slave stays unlinked.
EC_T_VOID CEcBusTopology::InsertLineCrossedBusSlaveInTopology(CEcBusSlave* pBusSlave)
{
    // The second test is needed because IsTaken also answers true for a missing port, and that
    // case must not be replaced by the input port.
    if (IsTaken(pBusSlave, pBusSlave->m_wParentPort) && (pBusSlave->m_wParentPort < EC_BS_NUM_PORTS)) {
        pBusSlave->m_wParentPort = pBusSlave->m_wInputPort;
    }
    CEcBusSlave* pAnchor = m_pBusSlaveBranchingCur;
    EC_T_WORD    wAnchor = m_wPortBranchingCur;
    // With no branch open, the walk starts at the root of the slave's own side and leaves it by
    // the first connected port in backward order.
    if (pAnchor == EC_NULL) {
        pAnchor = IsRedSideBusSlave(pBusSlave) ? m_pBusSlaveTopoRedRoot : m_pBusSlaveTopoMainRoot;
        wAnchor = (pAnchor == EC_NULL) ? EC_BS_NO_PORT
                                       : FirstConnectedPortAfter(pAnchor, c_awBackwardPortOrder, pAnchor->m_wInputPort);
    }
    if (pAnchor == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "InsertLineCrossedBusSlaveInTopology() Unsupported topology!\n");
        return;
    }
    CEcBusSlave* pNext     = NeighbourAt(pAnchor, wAnchor);
    EC_T_WORD    wNextIn   = (pNext == EC_NULL) ? EC_BS_NO_PORT : pNext->m_wInputPort;
    CEcBusSlave* pPrev     = pAnchor;
    EC_T_WORD    wPrevPort = wAnchor;
    EC_T_BOOL    bWalk     = EC_TRUE;
    EC_T_BOOL    bBelowBranching = EC_FALSE;

    if (pAnchor->m_dwSlaveDelay < pBusSlave->m_dwSlaveDelay) {
        /* a slave with a larger loop time lies nearer the master: it goes before the anchor */
        wAnchor = pAnchor->m_wInputPort;
        pNext   = NeighbourAt(pAnchor, wAnchor);
        wNextIn = (pNext == EC_NULL) ? EC_BS_NO_PORT : pNext->m_wInputPort;
        // Nothing lies before the anchor, so the new slave takes its input port and no walk is
        // needed. BuildBusTopology may then make it the new root.
        if (pNext == EC_NULL) {
            LinkToParentBusSlave(pBusSlave, pBusSlave->m_wParentPort, pAnchor, wAnchor);
            bWalk = EC_FALSE;
        } else if (pBusSlave->m_wFlagField & EC_BSFLAG_BRANCHING) {
            // The branching slave goes directly between the two: the former neighbour is linked to
            // its parent port, and its first connected port after the input port leads on to the
            // anchor. The second call also makes that port the new parent port.
            LinkToParentBusSlave(pNext, wNextIn, pBusSlave, pBusSlave->m_wParentPort);
            LinkToParentBusSlave(pBusSlave,
                                 FirstConnectedPortAfter(pBusSlave, c_awFrameProcessingPortOrder, pBusSlave->m_wInputPort),
                                 pAnchor, wAnchor);
            bWalk = EC_FALSE;
        } else {
            // The walk starts before the anchor, where no previous slave is known yet.
            pPrev     = EC_NULL;
            wPrevPort = EC_BS_NO_PORT;
        }
    }
    for (EC_T_DWORD dwStep = 0; bWalk; dwStep++) {
        // The chain ended before a smaller loop time was met, so the slave is added behind the
        // last one visited.
        if (pNext == EC_NULL) {
            if (pPrev != EC_NULL) {
                LinkToParentBusSlave(pBusSlave, pBusSlave->m_wParentPort, pPrev, wPrevPort);
                bBelowBranching = (pPrev == m_pBusSlaveBranchingCur) ? EC_TRUE : EC_FALSE;
            }
            break;
        }
        // With 900, 700 and 300 ns in the chain and a new slave of 500 ns, the walk passes 700,
        // stops at 300 and inserts between them. Equal times are walked past.
        if (pNext->m_dwSlaveDelay < pBusSlave->m_dwSlaveDelay) {
            /* between the previous slave and this one */
            EC_T_WORD wFormerParent = pBusSlave->m_wParentPort;
            // The former parent port now leads to the slave with the smaller loop time, and the
            // furthest connected port after it takes over as parent port towards the previous
            // slave.
            LinkToParentBusSlave(pNext, wNextIn, pBusSlave, wFormerParent);
            EC_T_WORD wNewParent = GetLastConnectedPortAfterPort(pBusSlave, wFormerParent);
            if (pPrev != EC_NULL) {
                LinkToParentBusSlave(pBusSlave, wNewParent, pPrev, wPrevPort);
            } else {
                // With no previous slave only the port is recorded; nothing is linked to it.
                pBusSlave->m_wParentPort = wNewParent;
            }
            break;
        }
        EC_T_WORD    wOut     = EC_BS_NO_PORT;
        CEcBusSlave* pAfter   = EC_NULL;
        EC_T_WORD    wAfterIn = EC_BS_NO_PORT;
        GetNextBusSlaveByPropagation(pNext, wNextIn, EC_TRUE, &wOut, &pAfter, &wAfterIn);
        // The slave reached has a connected port with nothing attached, so the new slave belongs
        // there.
        if ((pAfter == EC_NULL) && (wOut != wNextIn)) {
            LinkToParentBusSlave(pBusSlave, pBusSlave->m_wParentPort, pNext, wOut);
            break;
        }
        // The walk needs loop times that do not rise and a way that does not lead back. A dead
        // end, a rising time, a return to the anchor or to the previous slave, or too many steps
        // end it without linking.
        if ((pAfter == EC_NULL) || (pAfter->m_dwSlaveDelay > pNext->m_dwSlaveDelay) || (pAfter == pAnchor) ||
            (pAfter == pPrev) || (dwStep >= MaxWalkSteps())) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "InsertLineCrossedBusSlaveInTopology() Unsupported topology!\n");
            break;
        }
        pPrev     = pNext;
        wPrevPort = wOut;
        pNext     = pAfter;
        wNextIn   = wAfterIn;
    }

    if (m_pBusSlaveBranchingCur != EC_NULL) {
        EC_T_BOOL bNothingBelow = EC_TRUE;
        for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
            if ((wPort != pBusSlave->m_wParentPort) && (pBusSlave->m_apBusSlaveChildren[wPort] != EC_NULL)) {
                bNothingBelow = EC_FALSE;
            }
        }
        // Building goes on below the new slave only if it was hung directly on the branching slave
        // and has nothing linked behind it. Otherwise the next slave is again attached from the
        // branching slave.
        m_pBusSlaveTopoCur = (bBelowBranching && bNothingBelow) ? pBusSlave : m_pBusSlaveBranchingCur;
    } else {
        m_pBusSlaveTopoCur = pBusSlave;
        if (IsRedSideBusSlave(pBusSlave)) {
            m_pawExpectedProcessingPortOrder =
                (pBusSlave->m_wFlagField & EC_BSFLAG_BRANCHING) ? c_awFrameProcessingPortOrder : c_awBackwardPortOrder;
        }
    }
}

EC_T_VOID CEcBusTopology::SetBusSlaveBranchingCur(EC_T_BOOL bBack, CEcBusSlave* pBusSlaveBranching, EC_T_WORD wPort,
                                                  CEcBusSlave* pBusSlaveCur)
{
    if (pBusSlaveBranching == EC_NULL) {
        if (!bBack && (m_pBusSlaveBranchingCur != EC_NULL)) {
            m_pBusSlaveBranchingCur = EC_NULL;
            m_wPortBranchingCur     = wPort;
        }
        SetExpectedOrderFor(pBusSlaveCur);
        return;
    }
    // Nested branches form a chain: the inner slave remembers the outer one and its port. Choosing
    // another port of the same slave skips this, so the slave is not recorded as its own
    // predecessor.
    if (!bBack && (m_pBusSlaveBranchingCur != EC_NULL) && (m_pBusSlaveBranchingCur != pBusSlaveBranching)) {
        pBusSlaveBranching->m_pBusSlaveBranchingLast = m_pBusSlaveBranchingCur;
        pBusSlaveBranching->m_wPortBranchingLast     = m_wPortBranchingCur;
    }
    m_pBusSlaveBranchingCur = pBusSlaveBranching;
    m_wPortBranchingCur     = wPort;
    if (wPort == EC_BS_NO_PORT) {
        SetExpectedOrderFor(pBusSlaveCur);
        return;
    }
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "SetBusSlaveBranchingCur() Branching slave at AutoInc 0x%04X (Alias %d) Port %d\n",
              (unsigned)pBusSlaveBranching->GetAutoIncAddr(), (EC_T_INT)pBusSlaveBranching->m_wStationAliasAddress,
              (EC_T_INT)wPort);
    // Below a known branch port the frame processing order holds on both sides, also where
    // SetExpectedOrderFor would give the backward order.
    m_pawExpectedProcessingPortOrder = c_awFrameProcessingPortOrder;
}

/* ---- main and redundancy link ---------------------------------------------------------------------- */

EC_T_VOID CEcBusTopology::LookForMainPortInTopology()
{
    // Climbs from the main root to the first slave whose input port is connected but has no slave
    // linked. That port is where the master's main link enters; the pointer stays null if none is
    // found.
    m_pBusSlaveMainPort = EC_NULL;
    CEcBusSlave* pCur   = m_pBusSlaveTopoMainRoot;
    for (EC_T_DWORD dwStep = 0; pCur != EC_NULL; dwStep++) {
        if (dwStep + 1 >= MaxWalkSteps()) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "LookForMainPortInTopology() Unsupported topology!\n");
            return;
        }
        if (!IsTaken(pCur, pCur->m_wInputPort)) {
            pCur->m_awLinkPort[pCur->m_wInputPort] |= EC_BSPORT_TAKEN;
            m_pBusSlaveMainPort = pCur;
            return;
        }
        pCur = ParentOf(pCur);
    }
}

// Climbs from the last attach point to the first free port, which must be the redundancy link
// because all slaves are placed by then. It moves m_pBusSlaveTopoCur itself, so it may run only
// after the last insertion.
EC_T_VOID CEcBusTopology::LookForRedPortInTopology()
{
    for (EC_T_DWORD dwStep = 0; m_pBusSlaveTopoCur != EC_NULL; dwStep++) {
        if (dwStep >= MaxWalkSteps()) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "LookForRedPortInTopology() Unsupported topology!\n");
            return;
        }
        CEcBusSlave* pCur = m_pBusSlaveTopoCur;
        PortsAfter   oPorts(c_awFrameProcessingPortOrder, pCur->m_wInputPort);
        for (EC_T_WORD wStep = 0; wStep < EC_BS_NUM_PORTS; wStep++) {
            if (!IsTaken(pCur, oPorts[wStep])) {
                m_pBusSlaveRedPort = pCur;
                m_wRedPort         = oPorts[wStep];
                return;
            }
        }
        m_pBusSlaveTopoCur = ParentOf(pCur);
    }
}

/* ---- junction redundancy -------------------------------------------------------------------------- */

EC_T_VOID CEcBusTopology::DetectJunctionRed(CEcBusSlave* pBusSlave, CEcBusSlave** ppBusSlaveLineFixRequired)
{
    // Brings the junction bits of the earlier build in line with the ports as they are now: a
    // junction link whose port is no longer connected becomes a line break, and a port that is
    // connected again loses that mark.
    for (EC_T_WORD wIdx = 0; wIdx < EC_BS_NUM_PORTS; wIdx++) {
        EC_T_WORD& rwPort = pBusSlave->m_awLinkPort[c_awBackwardPortOrder[wIdx]];
        if (rwPort & EC_BSPORT_CONNECTED) {
            rwPort &= (EC_T_WORD)~EC_BSPORT_JUNCTION_RED_LINE_BREAK;
        } else if (rwPort & EC_BSPORT_JUNCTION_RED_LINK) {
            rwPort = (EC_T_WORD)((rwPort & ~EC_BSPORT_JUNCTION_RED_LINK) | EC_BSPORT_JUNCTION_RED_LINE_BREAK);
        }
    }
    if (m_pBusSlaveJunctionRedHeadCur == EC_NULL) {
        if (m_pBusSlaveJunctionRedHeadCandidateCur != EC_NULL) {
            // Behind a possible head, an open port 0 means that this slave was not reached through
            // its usual entry, which points to a break in the junction line.
            if (!IsConnected(pBusSlave, 0)) {
                pBusSlave->m_awLinkPort[0] |= EC_BSPORT_JUNCTION_RED_LINE_BREAK;
            }
            if (HasPortBit(pBusSlave, EC_BSPORT_JUNCTION_RED_LINE_BREAK)) {
                // The break confirms the candidate as head. The mark on its port 0 selects the
                // broken-line branch below for the slaves that follow and is handed on to each
                // slave in the segment.
                m_pBusSlaveJunctionRedHeadCur = m_pBusSlaveJunctionRedHeadCandidateCur;
                m_pBusSlaveJunctionRedHeadCur->m_awLinkPort[0] |= EC_BSPORT_IN_JUNCTION_RED_SEGMENT;
                m_pBusSlaveJunctionRedHeadCandidateCur = EC_NULL;
                TakeJunctionRedSegmentMark(pBusSlave);
                return;
            }
        }
        DetectJunctionRedCandidate(pBusSlave);
        return;
    }

    CEcBusSlave* pAttach = EC_NULL;
    EC_T_WORD    wAttach = EC_BS_NO_PORT;
    // Runs before this slave is inserted, so the result is the slave and port it would be attached
    // to.
    if (!LookForNextTopoCur(&pAttach, &wAttach)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "DetectJunctionRed() Unsupported topology!\n");
        TakeJunctionRedSegmentMark(pBusSlave);
        return;
    }
    const EC_T_BOOL bLast  = (pBusSlave->m_dwBusIndex + 1 == m_dwSlavesAtStart) ? EC_TRUE : EC_FALSE;
    EC_T_BOOL       bClose = EC_FALSE;
    EC_T_BOOL       bClear = EC_FALSE;
    // The mark at the head tells the two cases apart: set, the segment has a break and its end is
    // found by crossed lines; clear, the ring is closed and its end is found by comparing receive
    // times.
    if (m_pBusSlaveJunctionRedHeadCur->m_awLinkPort[0] & EC_BSPORT_IN_JUNCTION_RED_SEGMENT) {
        // A crossed slave was reached from the tail end. It becomes the tail so far, and
        // BuildBusTopology clears its flag after inserting it.
        if (pBusSlave->m_wFlagField & EC_BSFLAG_LINE_CROSSED) {
            m_pBusSlaveJunctionRedTailCur = pBusSlave;
            *ppBusSlaveLineFixRequired    = pBusSlave;
        } else if (HasPortBit(pBusSlave, EC_BSPORT_JUNCTION_RED_LINE_BREAK)) {
            m_pBusSlaveJunctionRedTailCur = pBusSlave;
        } else if (pAttach->m_wFlagField & EC_BSFLAG_LINE_CROSSED) {
            EC_T_BOOL bAttachClean = !HasPortBit(pAttach, EC_BSPORT_JUNCTION_RED_LINE_BREAK);
            // A crossed attach point without a break, or the end of the bus, completes the segment
            // if a tail is known. Without a tail the head was a wrong guess and is dropped.
            if ((m_pBusSlaveJunctionRedTailCur != EC_NULL) && (bLast || bAttachClean)) {
                bClose = EC_TRUE;
            } else if ((m_pBusSlaveJunctionRedTailCur == EC_NULL) && bAttachClean) {
                bClear = EC_TRUE;
            }
        }
    } else {
        for (EC_T_WORD wIdx = 0; wIdx < EC_BS_NUM_PORTS; wIdx++) {
            EC_T_WORD wPort = c_awBackwardPortOrder[wIdx];
            if (!IsConnected(pBusSlave, wPort) || IsTaken(pBusSlave, wPort) || (wAttach >= EC_BS_NUM_PORTS)) {
                continue;
            }
            // Port and attach point are compared by whether their receive times are usable. A
            // difference marks the end of the ring: it is closed if a tail was found and dropped
            // if not. If both are usable, the next port is tried.
            EC_T_WORD wOwn   = (EC_T_WORD)(pBusSlave->m_awLinkPort[wPort] & EC_BSPORT_RECV_TIME_UNUSABLE);
            EC_T_WORD wOther = (EC_T_WORD)(pAttach->m_awLinkPort[wAttach] & EC_BSPORT_RECV_TIME_UNUSABLE);
            if (wOwn != wOther) {
                bClose = (m_pBusSlaveJunctionRedTailCur != EC_NULL) ? EC_TRUE : EC_FALSE;
                bClear = !bClose;
                break;
            }
            // Both times are unusable, so this slave may be the tail, provided the physics match
            // or the descriptor is 0 and tells nothing. A later match replaces an earlier one.
            if ((wOwn != 0) && ((pBusSlave->m_byPortDescriptor == 0) ||
                                (PortPhysics(pAttach, wAttach) == PortPhysics(pBusSlave, 0)))) {
                m_pBusSlaveJunctionRedTailCur = pBusSlave;
                m_wPortJunctionRedTailCur     = wPort;
                break;
            }
        }
    }
    if (bClear) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE,
                  "BuildBusTopology() Unexpected connection detected at AutoInc 0x%04X (Alias %d) Port %d\n",
                  (unsigned)m_pBusSlaveJunctionRedHeadCur->GetAutoIncAddr(),
                  (EC_T_INT)m_pBusSlaveJunctionRedHeadCur->m_wStationAliasAddress, 1);
        ClearJunctionRed();
        // This slave is outside the segment just dropped, but it may itself begin another.
        DetectJunctionRedCandidate(pBusSlave);
        return;
    }
    if (bClose || ((m_pBusSlaveJunctionRedTailCur != EC_NULL) && bLast)) {
        CloseJunctionRed(pBusSlave);
        DetectJunctionRedCandidate(pBusSlave);
        return;
    }
    TakeJunctionRedSegmentMark(pBusSlave);
}

// Needs both a head and a tail. It records the finished segment and resets the search, so the
// caller can test the current slave as a new head.
EC_T_VOID CEcBusTopology::CloseJunctionRed(CEcBusSlave* pBusSlave)
{
    CEcBusSlave* pHead = m_pBusSlaveJunctionRedHeadCur;
    CEcBusSlave* pTail = m_pBusSlaveJunctionRedTailCur;
    // If more slaves follow both the tail and the current slave, they are attached from the head
    // again, not behind the tail.
    if ((pTail->m_pNext != EC_NULL) && (pBusSlave->m_pNext != EC_NULL)) {
        m_pBusSlaveTopoCur = pHead;
    }
    if (!(pHead->m_awLinkPort[0] & EC_BSPORT_IN_JUNCTION_RED_SEGMENT)) {
        const EC_T_WORD wLinkBits = (EC_T_WORD)(EC_BSPORT_JUNCTION_RED_LINK | EC_BSPORT_TAKEN);
        EC_T_WORD       wTail     = m_wPortJunctionRedTailCur;
        // Links port 1 of the head and the tail's port to each other directly, leaving the parent
        // ports unchanged. Marking both as taken stops the insertion from placing a slave on the
        // redundant line.
        if (wTail < EC_BS_NUM_PORTS) {
            pHead->m_apBusSlaveChildren[1] = pTail;
            pHead->m_awLinkPort[1] |= wLinkBits;
            pTail->m_apBusSlaveChildren[wTail] = pHead;
            pTail->m_awLinkPort[wTail] |= wLinkBits;
        }
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE,
                  "BuildBusTopology() JunctionRed connection detected between 0x%04X|%d - 0x%04X|%d (AutoInc|Port)\n",
                  (unsigned)pHead->GetAutoIncAddr(), 1, (unsigned)pTail->GetAutoIncAddr(), (EC_T_INT)wTail);
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BuildBusTopology() JunctionRed tail slave port descriptor: 0x%02X\n",
                  (unsigned)pTail->m_byPortDescriptor);
    } else {
        // The ring is open, so there is no port to link; the tail is only marked as part of the
        // segment.
        pTail->m_awLinkPort[0] |= EC_BSPORT_IN_JUNCTION_RED_SEGMENT;
    }
    ClearJunctionRed();
}

// The four values describe one segment and are reset together, since DetectJunctionRed tests head,
// candidate and tail separately.
EC_T_VOID CEcBusTopology::ClearJunctionRed()
{
    m_pBusSlaveJunctionRedHeadCandidateCur = EC_NULL;
    m_pBusSlaveJunctionRedHeadCur          = EC_NULL;
    m_pBusSlaveJunctionRedTailCur          = EC_NULL;
    m_wPortJunctionRedTailCur              = EC_BS_NO_PORT;
}

// Passes the mark on only while the head has it, so slaves of a closed ring are left unmarked.
EC_T_VOID CEcBusTopology::TakeJunctionRedSegmentMark(CEcBusSlave* pBusSlave)
{
    if ((m_pBusSlaveJunctionRedHeadCur != EC_NULL) &&
        (m_pBusSlaveJunctionRedHeadCur->m_awLinkPort[0] & EC_BSPORT_IN_JUNCTION_RED_SEGMENT)) {
        pBusSlave->m_awLinkPort[0] |= EC_BSPORT_IN_JUNCTION_RED_SEGMENT;
    }
}

// Port 1 must be connected for a head. An unusable receive time at port 3 makes the slave the head
// at once; a port 3 that is merely implemented makes it a candidate, which the next slave must
// confirm by a line break.
EC_T_VOID CEcBusTopology::DetectJunctionRedCandidate(CEcBusSlave* pBusSlave)
{
    const EC_T_WORD wPort3 = pBusSlave->m_awLinkPort[3];
    if (!IsConnected(pBusSlave, 1)) {
        return;
    }
    if (wPort3 & EC_BSPORT_RECV_TIME_UNUSABLE) {
        m_pBusSlaveJunctionRedHeadCur = pBusSlave;
        // Clearing an old mark puts DetectJunctionRed into its closed-ring branch for the slaves
        // that follow.
        pBusSlave->m_awLinkPort[0] &= (EC_T_WORD)~EC_BSPORT_IN_JUNCTION_RED_SEGMENT;
        if (wPort3 & EC_BSPORT_IMPLEMENTED) {
            m_pBusSlaveJunctionRedHeadCandidateCur = pBusSlave;
        }
    } else if (wPort3 & EC_BSPORT_IMPLEMENTED) {
        m_pBusSlaveJunctionRedHeadCandidateCur = pBusSlave;
    }
}

// Sets a configured slave absent only if its presence has not been determined yet; a valid
// presence and a null pointer are left alone.
EC_T_VOID CEcBusTopology::RefreshCfgSlavePresence(CEcSlave* pCfgSlave)
{
    if ((pCfgSlave != EC_NULL) && !pCfgSlave->m_bIsPresenceValid) {
        pCfgSlave->SetSlavePresence(EC_FALSE);
    }
}
