/*
 * Test fixture of several ports of one emulated board: each port has its own
 * loopback cable, its own link parameters and its own log, and is opened and
 * closed through the registered driver table like a master instance would.
 */
#ifndef ICSS_BOARD_PORTS_H
#define ICSS_BOARD_PORTS_H

#include "IcssTestPort.h"

class CIcssBoardPorts
{
public:
    explicit CIcssBoardPorts(uint32_t dwBoard = eIcssEmuBoard_am572x) : m_oEmu(dwBoard), m_dwBoard(dwBoard)
    {
        m_oEmu.Install();
        for (uint32_t dwPort = 1; dwPort <= m_oEmu.PortCount(); dwPort++) {
            m_oEmu.Plug(dwPort, &m_aoPeer[dwPort - 1]);
        }
        m_oDrv.dwValidationPattern = EC_LINK_DRV_DESC_PATTERN;
        m_oDrv.dwInterfaceVersion = EC_LINK_DRV_DESC_VERSION;
        EXPECT_EQ(EC_E_NOERROR, OsGetLinkLayerRegFunc("ICSS")(&m_oDrv, sizeof(m_oDrv)));
    }

    ~CIcssBoardPorts()
    {
        for (uint32_t dwPort = 1; dwPort <= 4; dwPort++) {
            if (IsOpen(dwPort)) {
                Close(dwPort);
            }
        }
    }

    /* the log of the port's last open is kept until its next open; a port that is open already is opened
     * through a second instance, closed again at once should that open succeed */
    EC_T_DWORD Open(uint32_t dwPort, bool bMaster)
    {
        if (IsOpen(dwPort)) {
            EC_T_PVOID pvSecond = nullptr;
            const EC_T_DWORD dwRes = OpenInto(dwPort, bMaster, &pvSecond);
            if (pvSecond != nullptr) {
                m_oDrv.pfEcLinkClose(pvSecond);
            }
            return dwRes;
        }
        return OpenInto(dwPort, bMaster, &m_apvInstance[dwPort - 1]);
    }

    EC_T_DWORD Close(uint32_t dwPort)
    {
        const EC_T_DWORD dwRes = m_oDrv.pfEcLinkClose(m_apvInstance[dwPort - 1]);
        m_apvInstance[dwPort - 1] = nullptr;
        return dwRes;
    }

    bool IsOpen(uint32_t dwPort) const { return m_apvInstance[dwPort - 1] != nullptr; }
    const IcssLogCapture& Log(uint32_t dwPort) const { return m_aoLog[dwPort - 1]; }

    /* Every open port sends a frame of its own before the firmware takes a turn, then each takes its echo:
     * ports whose rings overlap receive each other's frames. The ports whose echo came back unchanged. */
    std::vector<uint32_t> PortsEchoing(uint8_t bySeed)
    {
        std::vector<uint32_t> oOpen;
        for (uint32_t dwPort = 1; dwPort <= 4; dwPort++) {
            if (IsOpen(dwPort)) {
                oOpen.push_back(dwPort);
                Send(dwPort, Frame(dwPort, bySeed));
            }
        }
        m_oEmu.Step();
        std::vector<uint32_t> oEchoing;
        for (uint32_t dwPort : oOpen) {
            EC_T_LINK_FRAMEDESC oDesc{};
            m_oDrv.pfEcLinkRecvFrame(m_apvInstance[dwPort - 1], &oDesc);
            const std::vector<uint8_t> oGot(oDesc.pbyFrame,
                                            oDesc.pbyFrame == nullptr ? nullptr : oDesc.pbyFrame + oDesc.dwSize);
            m_oDrv.pfEcLinkFreeRecvFrame(m_apvInstance[dwPort - 1], &oDesc);
            if (oGot == Frame(dwPort, bySeed)) {
                oEchoing.push_back(dwPort);
            }
        }
        return oEchoing;
    }

    std::vector<uint32_t> OpenPorts() const
    {
        std::vector<uint32_t> oOpen;
        for (uint32_t dwPort = 1; dwPort <= 4; dwPort++) {
            if (IsOpen(dwPort)) {
                oOpen.push_back(dwPort);
            }
        }
        return oOpen;
    }

    CIcssEmu m_oEmu;

private:
    EC_T_DWORD OpenInto(uint32_t dwPort, bool bMaster, EC_T_PVOID* ppvInstance)
    {
        EC_T_LINK_PARMS_ICSS& oParms = m_aoParms[dwPort - 1];
        oParms = IcssEmuLinkParms(m_dwBoard, dwPort, bMaster ? EC_TRUE : EC_FALSE);
        m_aoLog[dwPort - 1].oLines.clear();
        oParms.linkParms.LogParms.dwLogLevel = EC_LOG_LEVEL_ERROR;
        oParms.linkParms.LogParms.pfLogMsg = &IcssLogCapture::Hook;
        oParms.linkParms.LogParms.pLogContext = reinterpret_cast<struct _EC_T_LOG_CONTEXT*>(&m_aoLog[dwPort - 1]);
        return m_oDrv.pfEcLinkOpen(&oParms, nullptr, nullptr, nullptr, ppvInstance);
    }

    /* ten blocks, distinct per port and seed */
    static std::vector<uint8_t> Frame(uint32_t dwPort, uint8_t bySeed)
    {
        return TestFrame(300, uint8_t(bySeed + 40 * dwPort));
    }

    void Send(uint32_t dwPort, const std::vector<uint8_t>& oFrame)
    {
        EC_T_LINK_FRAMEDESC oDesc{};
        oDesc.pbyFrame = const_cast<EC_T_BYTE*>(oFrame.data());
        oDesc.dwSize = EC_T_DWORD(oFrame.size());
        EXPECT_EQ(EC_E_NOERROR, m_oDrv.pfEcLinkSendFrame(m_apvInstance[dwPort - 1], &oDesc)) << "port " << dwPort;
    }

    uint32_t m_dwBoard;
    CLoopbackPeer m_aoPeer[4];
    IcssLogCapture m_aoLog[4];
    EC_T_LINK_PARMS_ICSS m_aoParms[4] = {};
    EC_T_PVOID m_apvInstance[4] = {};
    EC_T_LINK_DRV_DESC m_oDrv{};
};

#endif /* ICSS_BOARD_PORTS_H */
