/*
 * Test fixtures of the link devices: a master core with its main link device,
 * opened either on a scripted fake driver (taken over through a restore
 * block, so every driver answer is under the test's control) or on the
 * PRU-ICSS driver with the emulated board cabled to the simulated segment.
 */
#ifndef DEVICE_FIXTURE_H
#define DEVICE_FIXTURE_H

#include "FakeLinkRestoreBlock.h"
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "EcDevice.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcNotifyCodes.h"

/* ---- scripted link driver ------------------------------------------------- */

struct FakeLink
{
    std::deque<std::vector<EC_T_BYTE>> rx;            /* frames the driver will hand out */
    /* A list keeps its elements in place, so the address given out for one frame stays valid while
       others are added or freed. */
    std::list<std::vector<EC_T_BYTE>>  held;          /* handed out, not yet freed */
    std::vector<std::vector<EC_T_BYTE>> sent;         /* frames given to the driver */
    std::vector<EC_T_DWORD> sentRepeat;               /* dwRepeatCnt of each send */
    /* While false, Alloc answers EC_E_NOTSUPPORTED and dwAllocResult is not looked at. */
    bool       bGiveBuffers  = false;                 /* the driver owns send buffers */
    EC_T_DWORD dwAllocResult = EC_E_NOERROR;          /* answer when it does */
    int        nAllocCalls   = 0;
    int        nSendCalls    = 0;
    /* A positive count drops by one with each refused send; -1 is not counted down, so the
       refusals do not end. */
    int        nSendFailures = 0;                     /* answers EC_E_SENDFAILED this often, -1: always */
    EC_T_DWORD dwSendError   = EC_E_NOERROR;          /* answer after the failures */
    int        nFreeSend     = 0;
    int        nFreeRecv     = 0;
    int        nRecvCalls    = 0;
    /* With -1 the descriptor's bBuffersFollow keeps whatever the caller put there. */
    int        nFollowAnswer = -1;                    /* after a frame: -1 says nothing, 0 "none follows", 1 the truth */
    EC_T_LINKSTATUS eStatus  = eLinkStatus_OK;
    /* The first byte 0x03 has both the group bit and the locally administered bit set, so a test
       can see the device clear them. */
    EC_T_BYTE  abyMac[6]     = {0x03, 0xB4, 0xC3, 0xDD, 0xEE, 0xFF};
    std::list<std::vector<EC_T_BYTE>> sendBufs;       /* driver send buffers, with a guard behind */
    static constexpr size_t kGuard = 8;

    static FakeLink* Of(EC_T_PVOID pv) { return static_cast<FakeLink*>(pv); }

    /* Moves the oldest frame from rx to held and lends out its address until FreeRecv. An empty
       queue is a success with a null frame and size 0, not an error. */
    static EC_T_DWORD Recv(EC_T_PVOID pv, EC_T_LINK_FRAMEDESC* p)
    {
        FakeLink* f = Of(pv);
        f->nRecvCalls++;
        p->pbyFrame = nullptr;
        p->dwSize   = 0;
        if (f->rx.empty()) {
            return EC_E_NOERROR;
        }
        /* The address must come from the copy in held, because pop_front destroys the element in
           rx. */
        f->held.push_back(f->rx.front());
        f->rx.pop_front();
        p->pbyFrame = f->held.back().data();
        p->dwSize   = (EC_T_DWORD)f->held.back().size();
        if (f->nFollowAnswer >= 0) {
            /* Judged after the pop, so it speaks of the frames still waiting: three queued frames
               give true, true, false. */
            p->bBuffersFollow = ((f->nFollowAnswer == 1) && !f->rx.empty()) ? EC_TRUE : EC_FALSE;
        }
        return EC_E_NOERROR;
    }
    /* Finds the frame by its address. The call is counted even when nothing matches, so tests
       check both nFreeRecv and an empty held. */
    static EC_T_VOID FreeRecv(EC_T_PVOID pv, EC_T_LINK_FRAMEDESC* p)
    {
        FakeLink* f = Of(pv);
        f->nFreeRecv++;
        for (auto it = f->held.begin(); it != f->held.end(); ++it) {
            if (it->data() == p->pbyFrame) {
                f->held.erase(it);
                break;
            }
        }
    }
    /* Counts the call before deciding on the answer, so refused requests show up in nAllocCalls
       too. */
    static EC_T_DWORD Alloc(EC_T_PVOID pv, EC_T_LINK_FRAMEDESC* p, EC_T_DWORD dwSize)
    {
        FakeLink* f = Of(pv);
        f->nAllocCalls++;
        if (!f->bGiveBuffers) {
            return EC_E_NOTSUPPORTED;
        }
        if (f->dwAllocResult != EC_E_NOERROR) {
            return f->dwAllocResult;
        }
        /* For 60 bytes the buffer has 68, and bytes 60 to 67 are the guard. Buffers stay here
           after FreeSend so that GuardsIntact can still look at them. */
        f->sendBufs.emplace_back(dwSize + kGuard, (EC_T_BYTE)0xCC);
        p->pbyFrame = f->sendBufs.back().data();
        return EC_E_NOERROR;
    }
    static EC_T_VOID FreeSend(EC_T_PVOID pv, EC_T_LINK_FRAMEDESC*) { Of(pv)->nFreeSend++; }
    /* The scripted answers come in a fixed order: first nSendFailures, then dwSendError, then
       success. A refused frame does not appear in sent. */
    static EC_T_DWORD Send(EC_T_PVOID pv, EC_T_LINK_FRAMEDESC* p)
    {
        FakeLink* f = Of(pv);
        f->nSendCalls++;
        if (f->nSendFailures != 0) {
            if (f->nSendFailures > 0) {
                f->nSendFailures--;
            }
            return EC_E_SENDFAILED;
        }
        if (f->dwSendError != EC_E_NOERROR) {
            return f->dwSendError;
        }
        /* Copies the bytes, so the record does not depend on what later happens to the caller's
           buffer. sentRepeat grows with it, so both share one index. */
        f->sent.emplace_back(p->pbyFrame, p->pbyFrame + p->dwSize);
        f->sentRepeat.push_back(p->dwRepeatCnt);
        return EC_E_NOERROR;
    }
    static EC_T_DWORD GetMac(EC_T_PVOID pv, EC_T_BYTE* pby)
    {
        memcpy(pby, Of(pv)->abyMac, 6);
        return EC_E_NOERROR;
    }
    static EC_T_LINKSTATUS Status(EC_T_PVOID pv) { return Of(pv)->eStatus; }
    static EC_T_DWORD Speed(EC_T_PVOID) { return 100; }
    static EC_T_LINKMODE Mode(EC_T_PVOID) { return EcLinkMode_POLLING; }
    static EC_T_DWORD Ioctl(EC_T_PVOID, EC_T_DWORD, EC_T_LINK_IOCTLPARMS*) { return EC_E_NOTSUPPORTED; }
    static EC_T_DWORD Close(EC_T_PVOID) { return EC_E_NOERROR; }

    /* every driver send buffer still has its guard bytes */
    bool GuardsIntact() const
    {
        for (const auto& b : sendBufs) {
            /* Cannot go below zero, since Alloc adds kGuard bytes to each buffer. */
            for (size_t i = b.size() - kGuard; i < b.size(); i++) {
                if (b[i] != 0xCC) {
                    return false;
                }
            }
        }
        return true;
    }

    /* Hands over this object's own address, which the callbacks cast back in Of, so the object
       must stay in place while the device is open. */
    EC_T_LINK_DEV_RESTORE_PARAM RestoreBlock() { return FakeLinkRestoreBlock(this, "FAKE"); }
};

/* ---- what the master reports ------------------------------------------------- */

struct MasterEvents
{
    struct RawDone
    {
        EC_T_DWORD dwResult;
        EC_T_DWORD dwWkc;
        std::vector<EC_T_BYTE> data;
    };
    std::vector<EC_T_DWORD> codes;
    std::vector<RawDone>    rawDone;
    std::vector<EC_T_FRAME_RSPERR_TYPE> rspErrors;
    std::vector<std::string> log;

    /* The callbacks find their recorder through this one pointer, so one MasterWithDevice may live
       at a time; a second would take over the reports of the first. */
    static MasterEvents* s_pCurrent;

    static EC_T_DWORD OnNotify(EC_T_DWORD, EC_T_DWORD, EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        MasterEvents* e = s_pCurrent;
        if (e == nullptr) {
            return 0;
        }
        e->codes.push_back(dwCode);
        /* Which descriptor inside is valid depends on dwCode, so nothing is read through this
           pointer before the code is checked. */
        const EC_T_NOTIFICATION_DATA* pData = (const EC_T_NOTIFICATION_DATA*)pParms->pbyInBuf;
        if (dwCode == EC_NOTIFY_RAWCMD_DONE) {
            const EC_T_RAWCMDRESPONSE_NTFY_DESC& d = pData->Notification.desc.RawCmdRespNtfyDesc;
            RawDone r{d.dwResult, d.dwWkc, {}};
            if (d.pbyData != nullptr) {
                /* The bytes are copied because the tests look at them long after the callback has
                   returned. */
                r.data.assign(d.pbyData, d.pbyData + d.dwLength);
            }
            e->rawDone.push_back(r);
        } else if (dwCode == EC_NOTIFY_FRAME_RESPONSE_ERROR) {
            e->rspErrors.push_back(pData->ErrorNotification.desc.FrameRspErrDesc.EErrorType);
        }
        return 0;
    }

    static EC_T_DWORD OnLog(struct _EC_T_LOG_CONTEXT*, EC_T_DWORD, const EC_T_CHAR* szFormat, ...)
    {
        /* Longer messages are cut to 511 characters, so a search with LogContains cannot find text
           behind that. */
        char sz[512];
        va_list va;
        va_start(va, szFormat);
        vsnprintf(sz, sizeof(sz), szFormat, va);
        va_end(va);
        if (s_pCurrent != nullptr) {
            s_pCurrent->log.emplace_back(sz);
        }
        return 0;
    }

    bool LogContains(const std::string& s) const
    {
        for (const auto& l : log) {
            if (l.find(s) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

/* ---- a master with its main device ---------------------------------------------- */

class MasterWithDevice
{
public:
    /* Builds the pair in the order its links need: device first, then the master that receives the
       device's pointer, and last the way back through SetMaster. */
    explicit MasterWithDevice(EC_T_DWORD dwMaxAcycFramesQueued = 32, EC_T_WORD wEtherType = 0x88A4)
    {
        /* Set before anything is built, so messages from the construction are recorded too. */
        MasterEvents::s_pCurrent = &m_oEvents;
        memset(&m_oParms, 0, sizeof(m_oParms));
        m_oParms.dwSignature             = EC_INIT_MASTER_PARMS_SIGNATURE;
        m_oParms.dwSize                  = sizeof(m_oParms);
        m_oParms.dwMaxAcycFramesQueued   = dwMaxAcycFramesQueued;
        m_oParms.dwBusCycleTimeUsec      = 1000;
        m_oParms.LogParms.dwLogLevel     = EC_LOG_LEVEL_VERBOSE;
        m_oParms.LogParms.pfLogMsg       = MasterEvents::OnLog;
        memset(&m_oEni, 0, sizeof(m_oEni));
        memset(m_oEni.oMacDest.b, 0xFF, 6);
        const EC_T_BYTE abySrc[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        memcpy(m_oEni.oMacSrc.b, abySrc, 6);
        m_oEni.wEtherType = wEtherType;

        m_oCtor.pInitMasterParms = &m_oParms;
        m_oCtor.pMLog            = &m_oMLog;
        m_pDevice.reset(new CEcDevice(&m_oCtor));
        EXPECT_EQ(EC_E_NOERROR, m_pDevice->InitInstance(&m_oCtor));
        m_pMaster.reset(new CZentrel(m_pDevice.get(), &m_oEni, nullptr, MasterEvents::OnNotify, 0, &m_oParms, 0));
        EXPECT_EQ(EC_E_NOERROR, m_pMaster->InitInstance(nullptr, nullptr));
        /* Must come before any open: a device that has no master answers OpenDevice with
           EC_E_OPENFAILED. */
        m_pDevice->SetMaster(m_pMaster.get());
    }

    /* Takes down in reverse order: the device is closed while its master still exists, and the
       master goes before the device it was built on. */
    ~MasterWithDevice()
    {
        /* A test may have closed the device itself, and a second close would answer
           EC_E_INVALIDSTATE. */
        if (m_pDevice->IsOpened()) {
            m_pDevice->CloseDevice(EC_FALSE);
        }
        m_pMaster->DeinitInstance();
        m_pMaster.reset();
        m_pDevice.reset();
        /* Both objects must be gone by now, since memory they still held would count as a leak
           here. */
        EXPECT_EQ(0u, m_oMLog.nCurrUsage);
        MasterEvents::s_pCurrent = nullptr;
    }

    EC_T_DWORD OpenFake()
    {
        /* Kept as a member so that a test can offer the same block to OpenDevice again. */
        m_oRestore = m_oFake.RestoreBlock();
        EC_T_DWORD dwRes = m_pDevice->OpenDevice(&m_oRestore);
        /* Fetches the driver's link state at once, so tests start with the scripted status. The
           returned value is that of the open alone. */
        m_pDevice->RefreshLinkStatus();
        return dwRes;
    }

    /* one register datagram of a client raw command, closed into its own frame */
    EC_T_DWORD QueueRaw(EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wAdo, EC_T_WORD wLen, const void* pData = nullptr)
    {
        EC_T_DWORD dwRes = m_pMaster->QueueRegisterCmdReq(nullptr, INVOKE_ID_CLIENT_RAW_CMD_FIRST, byCmd, wAdp, wAdo,
                                                          wLen, pData);
        if (dwRes == EC_E_NOERROR) {
            /* Closing the frame here makes the next call start a new one, so two calls give two
               frames and not one with two datagrams. */
            dwRes = m_pMaster->EcatFlushCurrPendingSlaveFrame();
        }
        return dwRes;
    }

    CEcDevice* Dev() { return m_pDevice.get(); }
    CZentrel*  Master() { return m_pMaster.get(); }

    /* Members are destroyed in reverse order, so the logger, parameters, events and driver
       declared here outlive the device and master that point to them. */
    EC_T_MEMORY_LOGGER          m_oMLog = {0, 0};
    EC_T_INIT_MASTER_PARMS      m_oParms;
    EC_T_ENI_MASTER             m_oEni;
    EC_DEVICE_CTOR_PARMS        m_oCtor;
    MasterEvents                m_oEvents;
    FakeLink                    m_oFake;
    EC_T_LINK_DEV_RESTORE_PARAM m_oRestore;
    std::unique_ptr<CEcDevice>  m_pDevice;
    std::unique_ptr<CZentrel>   m_pMaster;
};

/* a received reply frame: Ethernet header from a slave's point of view and
 * the given EtherCAT payload (frame header and datagrams) */
inline std::vector<EC_T_BYTE> EthFrame(const std::vector<EC_T_BYTE>& payload, const EC_T_BYTE* pbySrc)
{
    /* Filling with 0xFF leaves a broadcast destination in bytes 0 to 5; the source and the type
       are written over the rest. */
    std::vector<EC_T_BYTE> f(14, 0xFF);
    memcpy(&f[6], pbySrc, 6);
    f[12] = 0x88;
    f[13] = 0xA4;
    f.insert(f.end(), payload.begin(), payload.end());
    /* 60 bytes is the smallest Ethernet frame without its checksum: a 16-byte payload gives 30
       bytes and is padded with 30 zeros. */
    if (f.size() < 60) {
        f.resize(60, 0);
    }
    return f;
}

#endif /* DEVICE_FIXTURE_H */
