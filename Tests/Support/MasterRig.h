/*
 * Test rigs of the master core. MasterConfig reads the embedded ENI into
 * configuration data and fills initialisation parameters. MasterOnBus adds the
 * main link device opened on the PRU-ICSS driver of an emulated board whose
 * port is cabled, through a recording tap, to the simulated segment; time is
 * the master's millisecond counter, moved by hand.
 */
#ifndef MASTER_RIG_H
#define MASTER_RIG_H

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EcMaster.h"
#include "IcssEmu.h"
#include "PcapTap.h"
#include "SimSegment.h"
#include "WirePeer.h"

/* what the master handed to the notification callback */
struct NotificationRecord
{
    EC_T_DWORD             dwClientId;
    EC_T_DWORD             dwCode;
    EC_T_DWORD             dwSize;
    std::vector<EC_T_BYTE> aPayload;
    std::vector<EC_T_BYTE> aPointedData; /* a payload's data pointer, read during the callback */
};

class NotificationSink
{
public:
    NotificationSink();
    ~NotificationSink();
    static EC_T_DWORD Callback(EC_T_DWORD dwInstanceId, EC_T_DWORD dwClientId, EC_T_DWORD dwCode,
                               EC_T_NOTIFYPARMS* pParms);
    size_t Count(EC_T_DWORD dwCode) const;
    const NotificationRecord* Last(EC_T_DWORD dwCode) const;

    std::vector<NotificationRecord> m_aRecords;
    std::mutex                      m_oLock; /* notifications may come from several threads */
};

/* the log lines the master writes, kept for the test */
struct LogCollector
{
    std::vector<std::string> aLog;
    mutable std::mutex       oLogLock; /* the job task and API tasks log at the same time */

    /* a log hook whose context is the collector */
    static EC_T_DWORD LogHook(struct _EC_T_LOG_CONTEXT* pContext, EC_T_DWORD dwSeverity, const EC_T_CHAR* szFormat, ...);
    bool Logged(const std::string& oText) const;
    /* initialisation parameters of a 1 ms bus with 32 acyclic frames, logging verbosely into this collector */
    EC_T_VOID FillInitParms(EC_T_INIT_MASTER_PARMS& oParms);
};

/* configuration data of the embedded ENI (or of the document given) and parameters for it */
struct MasterConfig : LogCollector
{
    explicit MasterConfig(const std::string* pEniDoc = nullptr);

    EC_T_MEMORY_LOGGER     oCfgLog;
    CEcConfigData          oCfg;
    EC_T_INIT_MASTER_PARMS oParms;
};

/* a lockstep cable end that records what the port sends and can inject frames */
class WireTap : public IWirePeer
{
public:
    explicit WireTap(IWirePeer* pInner) : m_pInner(pInner) {}
    void Send(const uint8_t* pbyFrame, size_t nSize) override;
    void SetDeliver(Deliver fnDeliver) override;
    bool IsLinkUp() const override { return m_bLinkUp && m_pInner->IsLinkUp(); }

    /* a frame arriving at the port as if from the wire */
    void Inject(const std::vector<uint8_t>& aFrame) { m_fnDeliver(aFrame.data(), aFrame.size()); }

    std::vector<std::vector<uint8_t>> m_aSent;
    std::vector<std::vector<uint8_t>> m_aReceived;
    std::atomic<bool>                 m_bLinkUp{true}; /* a test task pulls the cable while the job task runs */

private:
    IWirePeer* m_pInner;
    Deliver    m_fnDeliver;
};

class MasterOnBus : public MasterConfig
{
public:
    /* szPcapPath: every frame on the cable is also written to that capture file; pEniDoc: the
     * configuration read instead of the embedded ENI (the segment stays the default network) */
    explicit MasterOnBus(EC_T_DWORD dwMaxAcycFramesQueued = 32, const char* szPcapPath = nullptr,
                         const std::string* pEniDoc = nullptr);
    ~MasterOnBus();

    /* one acyclic send job, the emulated PRU's turn and one receive job */
    EC_T_DWORD Cycle();
    /* time passes for the master timer's frame supervision */
    EC_T_VOID Tick(EC_T_DWORD dwMsec);
    /* the segment swallows the next dwTimes replies (0: all of them) */
    EC_T_VOID DropReplies(uint32_t dwTimes);

    EC_T_MEMORY_LOGGER           oDevLog;
    EC_T_LINK_PARMS_ICSS         oLinkParms;
    std::unique_ptr<SimSegment>  pSegment;
    CIcssEmu                     oEmu;
    std::unique_ptr<CPcapTap>    pPcap;
    std::unique_ptr<WireTap>     pTap;
    std::unique_ptr<CEcDevice>   pDevice;
    std::unique_ptr<CZentrel>    pMaster;
    NotificationSink             oSink;
    EC_T_DWORD                   dwOpenResult;
};

#endif /* MASTER_RIG_H */
