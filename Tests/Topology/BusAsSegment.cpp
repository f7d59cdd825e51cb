#include "BusAsSegment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/* ports in the order a frame leaves them after entering at port 0 */
const EC_T_WORD C_awFrameOrder[EC_BS_NUM_PORTS] = {0, 3, 1, 2};

/* the port of slave nSlave whose cable leads towards the master: to the master itself or to a slave nearer it */
EC_T_WORD PortTowardsMaster(const SimSegment& oSegment, size_t nSlave)
{
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        int nPeer = oSegment.PeerOf(nSlave, (uint8_t)wPort);
        if ((nPeer != SimSegment::kNoPeer) &&
            ((nPeer < 0) || (oSegment.Position((size_t)nPeer) < oSegment.Position(nSlave)))) {
            return wPort;
        }
    }
    return EC_BS_NO_PORT;
}

/* a latched receive time of the segment's slave */
EC_T_DWORD RecvTime(const SimSlave& oSim, EC_T_WORD wPort)
{
    return oSim.Reg32((uint16_t)(0x0900 + 4 * wPort));
}

void ExpectPorts(const CEcBusTopology& oTopo, const SimSegment& oSegment, size_t nSlave, const CEcBusSlave& oBus)
{
    const EC_T_WORD wParentPort = PortTowardsMaster(oSegment, nSlave);
    EXPECT_EQ(wParentPort, oBus.m_wParentPort);
    EXPECT_EQ(wParentPort, oBus.m_wInputPort) << "frames come in from the master's side";
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        SCOPED_TRACE("port " + std::to_string(wPort));
        uint8_t byPeerPort = 0;
        int     nPeer      = oSegment.PeerOf(nSlave, (uint8_t)wPort, &byPeerPort);
        EXPECT_EQ(nPeer != SimSegment::kNoPeer, (oBus.m_awLinkPort[wPort] & EC_BSPORT_CONNECTED) != 0);
        const CEcBusSlave* pPeer = (nPeer >= 0) ? BusSlaveAt(oTopo, oSegment, (size_t)nPeer) : nullptr;
        EXPECT_EQ(pPeer, oBus.m_apBusSlaveChildren[wPort]);
        if (wPort == wParentPort) {
            EXPECT_EQ((pPeer == nullptr) ? EC_BS_NO_PORT : (EC_T_WORD)byPeerPort, oBus.m_wPortAtParent);
        }
    }
}

/* receive times as the slave latched them (none without a DC unit); the slave delay is the loop behind its input
 * port, each port delay the time between the frame's return at the port before it and at it (less the processing unit
 * after port 0) */
void ExpectReceiveTimes(const SimSlave& oSim, const CEcBusSlave& oBus)
{
    ASSERT_NE(EC_BS_NO_PORT, oBus.m_wInputPort);
    EC_T_DWORD dwIn    = RecvTime(oSim, oBus.m_wInputPort);
    EC_T_DWORD dwLast  = dwIn;
    EC_T_WORD  wPrev   = oBus.m_wInputPort;
    size_t     nOffset = 0;
    while (C_awFrameOrder[nOffset] != oBus.m_wInputPort) {
        nOffset++;
    }
    for (size_t i = 1; i < EC_BS_NUM_PORTS; i++) {
        EC_T_WORD wPort = C_awFrameOrder[(nOffset + i) % EC_BS_NUM_PORTS];
        if (!(oBus.m_awLinkPort[wPort] & EC_BSPORT_CONNECTED)) {
            EXPECT_EQ(0u, oBus.m_adwPortDelay[wPort]) << "port " << wPort;
            continue;
        }
        EC_T_DWORD dwAt = RecvTime(oSim, wPort);
        EXPECT_EQ(dwAt, oBus.m_adwRecvTime[wPort]) << "port " << wPort;
        EXPECT_NEAR((double)(dwAt - RecvTime(oSim, wPrev)), (double)oBus.m_adwPortDelay[wPort], (double)EC_BS_PROC_UNIT_DELAY)
            << "port " << wPort;
        dwLast = dwAt;
        wPrev  = wPort;
    }
    EXPECT_EQ(dwIn, oBus.m_adwRecvTime[oBus.m_wInputPort]);
    EXPECT_EQ(dwLast - dwIn, oBus.m_dwSlaveDelay);
}

} // namespace

CEcBusSlave* BusSlaveAt(const CEcBusTopology& oTopo, const SimSegment& oSegment, size_t nSlave)
{
    int nPosition = oSegment.Position(nSlave);
    for (CEcBusSlave* pBus = oTopo.m_pBusSlaveRoot; (pBus != nullptr) && (nPosition >= 0); pBus = pBus->m_pNext) {
        if (pBus->m_dwBusIndex == (EC_T_DWORD)nPosition) {
            return pBus;
        }
    }
    return nullptr;
}

void ExpectBusAsSegment(const CEcBusTopology& oTopo, SimSegment& oSegment)
{
    EC_T_DWORD dwReachable = 0;
    for (size_t n = 0; n < oSegment.SlaveCount(); n++) {
        int nPosition = oSegment.Position(n);
        if (nPosition < 0) {
            continue;
        }
        dwReachable++;
        SimSlave& oSim = oSegment.Slave(n);
        SCOPED_TRACE("slave " + std::to_string(n) + " " + oSim.Name());
        const CEcBusSlave* pBus = BusSlaveAt(oTopo, oSegment, n);
        ASSERT_NE(nullptr, pBus);
        EXPECT_EQ((EC_T_WORD)(0 - nPosition), pBus->GetAutoIncAddr());
        EXPECT_EQ(oSim.StationAddress(), pBus->m_wStationFixedAddress);
        CEcBusSlave* pByAddress = nullptr;
        EXPECT_TRUE(oTopo.m_pBusSlavesByFixedAddress->Lookup(oSim.StationAddress(), pByAddress));
        EXPECT_EQ(pBus, pByAddress);
        EXPECT_EQ(oSim.Sii().VendorId(), pBus->m_dwVendorId);
        EXPECT_EQ(oSim.Sii().ProductCode(), pBus->m_dwProductCode);
        EXPECT_EQ(oSim.Sii().RevisionNo(), pBus->m_dwRevisionNumber);
        EXPECT_EQ(oSim.Sii().SerialNo(), pBus->m_dwSerialNumber);
        ExpectPorts(oTopo, oSegment, n, *pBus);
        /* the DC probe and the receive times answer only where the controller has a DC unit */
        EXPECT_EQ(oSim.Config().bDc, (pBus->m_wFlagField & EC_BSFLAG_DC_UNIT) != 0);
        EXPECT_EQ(oSim.Config().bDc, (pBus->m_wFlagField & EC_BSFLAG_RECV_TIMES_READABLE) != 0);
        ExpectReceiveTimes(oSim, *pBus);
    }
    EXPECT_EQ(dwReachable, oTopo.m_dwBusSlaves);
}
