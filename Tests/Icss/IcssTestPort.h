/*
 * Test fixture of the PRU-ICSS driver: an emulated board with a loopback
 * cable on the port under test, the driver reached through its registered
 * table, and the driver's log captured.
 */
#ifndef ICSS_TEST_PORT_H
#define ICSS_TEST_PORT_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EcError.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "IcssDriver.h"
#include "IcssEmu.h"
#include "IcssEmuLinkParms.h"
#include "IcssInternal.h"
#include "LoopbackPeer.h"

/* Sets up an emulated board with one driver port on it and gives tests short calls to open, send,
   receive and close. The constructor installs the emulation, plugs in the loopback peer, fetches
   the driver's function table and prepares the link parameters, but the port is usable only after
   Open. A sent frame reaches the peer, and its echo the receive queue, when the test steps the
   emulation. Driver messages are formatted by a static hook and kept as lines, which tests search
   for exact texts. */
struct IcssLogCapture
{
    std::vector<std::string> oLines;

    /* Compares whole messages, including the trailing newline, so a part of a message is not
       found. */
    bool Contains(const std::string& oText) const
    {
        for (const auto& oLine : oLines) {
            if (oLine == oText) {
                return true;
            }
        }
        return false;
    }

    static EC_T_DWORD Hook(struct _EC_T_LOG_CONTEXT* pContext, EC_T_DWORD dwSeverity, const EC_T_CHAR* szFormat, ...)
    {
        (void)dwSeverity;
        /* A message longer than 511 characters is cut here, and a search for its full text then
           fails. */
        char szText[512];
        va_list vaArgs;
        va_start(vaArgs, szFormat);
        std::vsnprintf(szText, sizeof(szText), szFormat, vaArgs);
        va_end(vaArgs);
        /* The driver only passes the context pointer through. It must be the address of an
           IcssLogCapture, as the constructor of the port sets it. */
        reinterpret_cast<IcssLogCapture*>(pContext)->oLines.emplace_back(szText);
        return 0;
    }
};

class CIcssTestPort
{
public:
    CIcssTestPort(uint32_t dwBoard, uint32_t dwInstance, bool bMaster = true)
        : m_oEmu(dwBoard), m_dwInstance(dwInstance)
    {
        m_oEmu.Install();
        if (dwInstance >= 1 && dwInstance <= m_oEmu.PortCount()) {
            m_oEmu.Plug(dwInstance, &m_oPeer);
        }
        m_oDrv.dwValidationPattern = EC_LINK_DRV_DESC_PATTERN;
        m_oDrv.dwInterfaceVersion = EC_LINK_DRV_DESC_VERSION;
        /* EXPECT rather than ASSERT, because googletest's fatal assertions return from the
           function and cannot be used in a constructor. */
        EXPECT_EQ(EC_E_NOERROR, OsGetLinkLayerRegFunc("ICSS")(&m_oDrv, sizeof(m_oDrv)));
        m_oParms = IcssEmuLinkParms(dwBoard, dwInstance, bMaster ? EC_TRUE : EC_FALSE);
        m_oParms.linkParms.LogParms.dwLogLevel = EC_LOG_LEVEL_VERBOSE;
        m_oParms.linkParms.LogParms.pfLogMsg = &IcssLogCapture::Hook;
        /* The driver keeps logging into this member through its address, so the object must stay
           in place while a port is open. */
        m_oParms.linkParms.LogParms.pLogContext = reinterpret_cast<struct _EC_T_LOG_CONTEXT*>(&m_oLog);
    }

    ~CIcssTestPort()
    {
        if (m_pvInstance != nullptr) {
            Close();
        }
        if (m_pvMasterPort != nullptr) {
            m_oDrv.pfEcLinkClose(m_pvMasterPort);
        }
    }

    /* A port that is not its PRU-ICSS's master port opens only after it: opens the other port of the PRU-ICSS as
     * master port (no cable, so its link wait gives up), closed after the port under test. */
    EC_T_DWORD OpenMasterPort()
    {
        /* Instances pair up as 1 and 2, 3 and 4: an odd one has its partner above, an even one
           below. */
        m_oMasterParms = IcssEmuLinkParms(m_oParms.eBoardType, m_dwInstance % 2 == 1 ? m_dwInstance + 1 : m_dwInstance - 1,
                                          EC_TRUE);
        return m_oDrv.pfEcLinkOpen(&m_oMasterParms, nullptr, nullptr, nullptr, &m_pvMasterPort);
    }

    EC_T_DWORD Open()
    {
        return m_oDrv.pfEcLinkOpen(&m_oParms, nullptr, nullptr, nullptr, &m_pvInstance);
    }

    EC_T_DWORD Close()
    {
        const EC_T_DWORD dwRes = m_oDrv.pfEcLinkClose(m_pvInstance);
        /* Tells the destructor that the port is already closed, so it is not closed twice. */
        m_pvInstance = nullptr;
        return dwRes;
    }

    EC_T_DWORD Send(const std::vector<uint8_t>& oFrame)
    {
        EC_T_LINK_FRAMEDESC oDesc{};
        oDesc.pbyFrame = const_cast<EC_T_BYTE*>(oFrame.data());
        oDesc.dwSize = EC_T_DWORD(oFrame.size());
        return m_oDrv.pfEcLinkSendFrame(m_pvInstance, &oDesc);
    }

    /* Receives one frame; the buffer stays held unless bFree. */
    EC_T_DWORD Recv(std::vector<uint8_t>* pFrame, bool bFree = true, EC_T_LINK_FRAMEDESC* pDescOut = nullptr)
    {
        EC_T_LINK_FRAMEDESC oDesc{};
        const EC_T_DWORD dwRes = m_oDrv.pfEcLinkRecvFrame(m_pvInstance, &oDesc);
        /* Without a frame both pointers are null, which gives an empty vector. Otherwise the bytes
           are copied out before the buffer can be released. */
        pFrame->assign(oDesc.pbyFrame, oDesc.pbyFrame == nullptr ? oDesc.pbyFrame : oDesc.pbyFrame + oDesc.dwSize);
        /* The copy is made before the release below. With bFree set, its frame pointer refers to a
           buffer already given back, so only the other fields may be used. */
        if (pDescOut != nullptr) {
            *pDescOut = oDesc;
        }
        if (bFree) {
            m_oDrv.pfEcLinkFreeRecvFrame(m_pvInstance, &oDesc);
        }
        return dwRes;
    }

    ICSS_ADAPTER_INTERNAL* Adapter() { return static_cast<ICSS_ADAPTER_INTERNAL*>(m_pvInstance); }
    /* Instances count from 1, two per PRU-ICSS: instance 4 gives PRU-ICSS index 1 and PRU 1. */
    uint32_t Pruss() const { return (m_dwInstance - 1) / 2; }
    uint32_t Pru() const { return (m_dwInstance - 1) % 2; }
    uint32_t Dram() { return m_oEmu.BankBase(Pruss(), Pru() == 0 ? "dram0" : "dram1"); }
    uint32_t Shrd() { return m_oEmu.BankBase(Pruss(), "shrdram2"); }
    uint32_t Intc() { return m_oEmu.BankBase(Pruss(), "intc"); }

    CIcssEmu m_oEmu;
    CLoopbackPeer m_oPeer;
    IcssLogCapture m_oLog;
    EC_T_LINK_DRV_DESC m_oDrv{};
    EC_T_LINK_PARMS_ICSS m_oParms{};
    EC_T_PVOID m_pvInstance = nullptr;
    uint32_t m_dwInstance;
    EC_T_LINK_PARMS_ICSS m_oMasterParms{};
    EC_T_PVOID m_pvMasterPort = nullptr;
};

/* Builds a repeatable pattern in which different seeds give different frames. Seed 1 yields 1, 8,
   15 and so on, modulo 256. From 14 bytes up, the EtherType field is set to EtherCAT (0x88A4),
   while shorter frames keep the bare pattern. */
inline std::vector<uint8_t> TestFrame(size_t nSize, uint8_t bySeed = 1)
{
    std::vector<uint8_t> oFrame(nSize);
    for (size_t i = 0; i < nSize; ++i) {
        oFrame[i] = uint8_t(bySeed + i * 7);
    }
    if (nSize >= 14) {
        oFrame[12] = 0x88;
        oFrame[13] = 0xA4;
    }
    return oFrame;
}

#endif /* ICSS_TEST_PORT_H */
