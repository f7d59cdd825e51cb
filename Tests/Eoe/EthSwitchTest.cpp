/*
 * The EoE switch and its ports on their own: pool and table sizes, frame
 * lengths, learning, flooding, deferred switching and ports that go while
 * frames wait for them. Every buffer a test takes comes back to the pool.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "EcError.h"
#include "EcEthSwitchPort.h"
#include "EcMemLog.h"
#include "EoeEndpoint.h"

namespace {

const EC_T_DWORD C_dwInstance = 11;

EC_T_DWORD NotReady(EC_T_VOID*, SWITCH_DATA_BUFFER*, EC_T_DWORD)
{
    return EC_E_NOTREADY;
}

class SwitchRig
{
public:
    explicit SwitchRig(int nPorts, bool bDeferred = false, int nMacs = 0, int nFrames = 0)
        : oSwitch(nPorts, nFrames, nMacs, &oLog)
    {
        dwInit = oSwitch.InitInstance(nPorts, nFrames, nMacs, bDeferred ? EC_TRUE : EC_FALSE);
        CEcEthSwitch::SetInstance(C_dwInstance, &oSwitch);
        for (int i = 0; i < nPorts; i++) {
            apPorts.emplace_back(new CEthernetPort(C_dwInstance, &NotReady, nullptr, "port"));
            apPorts.back()->InitInstance(&oSwitch);
        }
    }
    ~SwitchRig()
    {
        apPorts.clear();
        CEcEthSwitch::SetInstance(C_dwInstance, nullptr);
    }

    /* a frame from src to dst (last address byte), entered through port nPort */
    EC_T_DWORD Send(size_t nPort, EC_T_BYTE byDst, EC_T_BYTE bySrc, EC_T_DWORD nLen = 60)
    {
        SWITCH_DATA_BUFFER* p = nullptr;
        EC_T_DWORD dwRes = apPorts[nPort]->AllocSendBuffer(nLen, &p);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        for (int i = 0; i < 6; i++) {
            p->abyFrame[i]     = (byDst == 0xFF) ? 0xFF : (i == 5 ? byDst : 0x02);
            p->abyFrame[6 + i] = (i == 5) ? bySrc : 0x02;
        }
        return apPorts[nPort]->SwitchFrame(p, 0, 0, 0);
    }
    /* frames waiting at a port, taken and handed back; their source address bytes */
    std::vector<EC_T_BYTE> Drain(size_t nPort)
    {
        std::vector<EC_T_BYTE> a;
        for (SWITCH_DATA_BUFFER* p = apPorts[nPort]->GetQueuedSendFrame(nullptr); p != nullptr;
             p                     = apPorts[nPort]->GetQueuedSendFrame(nullptr)) {
            a.push_back(p->abyFrame[11]);
            apPorts[nPort]->SendFrameComplete(p);
        }
        return a;
    }

    EC_T_MEMORY_LOGGER                          oLog{};
    CEcEthSwitch                                oSwitch;
    EC_T_DWORD                                  dwInit = EC_E_ERROR;
    std::vector<std::unique_ptr<CEthernetPort>> apPorts;
};

/* a broadcast from the address ending in bySrc */
std::vector<EC_T_BYTE> Broadcast(EC_T_BYTE bySrc)
{
    std::vector<EC_T_BYTE> a(60, 0);
    memset(a.data(), 0xFF, 6);
    memset(a.data() + 6, 0x02, 5);
    a[11] = bySrc;
    return a;
}

/* the source address bytes of the frames waiting at an endpoint */
std::vector<EC_T_BYTE> Drain(EoeEndpoint& oEndpoint)
{
    std::vector<EC_T_BYTE> a;
    for (const std::vector<EC_T_BYTE>& f : oEndpoint.Receive()) {
        a.push_back(f[11]);
    }
    return a;
}

} // namespace

TEST(EthSwitch, SizesFollowThePortCountAndEverythingIsBookedOffAgain)
{
    EC_T_MEMORY_LOGGER oLog{};
    {
        SwitchRig r(4);
        ASSERT_EQ(EC_E_NOERROR, r.dwInit);
        EXPECT_EQ(140u, r.oSwitch.MaxFrames());
        EXPECT_EQ(140u, r.oSwitch.FreeFrames());
        EXPECT_GT(r.oLog.nCurrUsage, (size_t)0);
    }
    CEcEthSwitch* pSwitch = new CEcEthSwitch(4, 0, 0, &oLog);
    ASSERT_EQ(EC_E_NOERROR, pSwitch->InitInstance(4, 0, 0, EC_TRUE));
    delete pSwitch;
    EXPECT_EQ((size_t)0, oLog.nCurrUsage);
    /* more addresses than any bucket count serves: refused, nothing kept */
    CEcEthSwitch oBig(1, 0, 200000, &oLog);
    EXPECT_EQ(EC_E_INVALIDSTATE, oBig.InitInstance(1, 0, 200000, EC_FALSE));
    EXPECT_EQ((size_t)0, oLog.nCurrUsage);
}

TEST(EthSwitch, TheInstanceTableHoldsTwelveSwitches)
{
    EC_T_MEMORY_LOGGER oLog{};
    CEcEthSwitch       oSwitch(1, 0, 0, &oLog);
    EXPECT_EQ(EC_E_INVALIDPARM, CEcEthSwitch::SetInstance(12, &oSwitch));
    EXPECT_EQ(nullptr, CEcEthSwitch::GetInstance(12));
    EXPECT_EQ(EC_E_NOERROR, CEcEthSwitch::SetInstance(11, &oSwitch));
    EXPECT_EQ(&oSwitch, CEcEthSwitch::GetInstance(11));
    EXPECT_EQ(EC_E_NOERROR, CEcEthSwitch::SetInstance(11, nullptr));
}

TEST(EthSwitch, FrameLengthsOutside14To1518AreRefusedAndNoBufferIsLost)
{
    SwitchRig r(2);
    ASSERT_EQ(EC_E_NOERROR, r.dwInit);
    const EC_T_DWORD dwFree = r.oSwitch.FreeFrames();
    SWITCH_DATA_BUFFER* p = nullptr;
    EXPECT_EQ(EC_E_INVALIDSIZE, r.apPorts[0]->AllocSendBuffer(13, &p));
    EXPECT_EQ(EC_E_INVALIDSIZE, r.apPorts[0]->AllocSendBuffer(1519, &p));
    EXPECT_EQ(EC_E_NOERROR, r.Send(0, 2, 1, 14));
    EXPECT_EQ(EC_E_NOERROR, r.Send(0, 2, 1, 1518));
    EXPECT_EQ(2u, r.Drain(1).size());
    /* a buffer whose length was spoilt after the allocation is refused and still comes back */
    ASSERT_EQ(EC_E_NOERROR, r.apPorts[0]->AllocSendBuffer(60, &p));
    p->nData = 1600;
    EXPECT_EQ(EC_E_INVALIDSIZE, r.apPorts[0]->SwitchFrame(p, 0, 0, 0));
    /* a buffer taken and not sent goes back */
    ASSERT_EQ(EC_E_NOERROR, r.apPorts[0]->AllocSendBuffer(60, &p));
    EXPECT_EQ(EC_E_NOERROR, r.apPorts[0]->FreeSendBuffer(p));
    EXPECT_EQ(dwFree, r.oSwitch.FreeFrames());
}

TEST(EthSwitch, UnknownAndBroadcastFramesFloodEveryOtherPortAndLearnedOnesGoToTheirPort)
{
    SwitchRig r(3);
    ASSERT_EQ(EC_E_NOERROR, r.dwInit);
    const EC_T_DWORD dwFree = r.oSwitch.FreeFrames();
    ASSERT_EQ(EC_E_NOERROR, r.Send(0, 0xFF, 1)); /* broadcast from A (address 1) */
    EXPECT_TRUE(r.Drain(0).empty()) << "never back to its own port";
    EXPECT_EQ(std::vector<EC_T_BYTE>{1}, r.Drain(1));
    EXPECT_EQ(std::vector<EC_T_BYTE>{1}, r.Drain(2));
    ASSERT_EQ(EC_E_NOERROR, r.Send(1, 9, 2)); /* unknown destination from B (address 2) */
    EXPECT_EQ(std::vector<EC_T_BYTE>{2}, r.Drain(0));
    EXPECT_TRUE(r.Drain(1).empty()) << "never back to its own port";
    EXPECT_EQ(std::vector<EC_T_BYTE>{2}, r.Drain(2));
    ASSERT_EQ(EC_E_NOERROR, r.Send(2, 1, 3)); /* to A, learned */
    EXPECT_EQ(std::vector<EC_T_BYTE>{3}, r.Drain(0));
    EXPECT_TRUE(r.Drain(1).empty());
    EXPECT_TRUE(r.Drain(2).empty()) << "never back to its own port";
    ASSERT_EQ(EC_E_NOERROR, r.Send(0, 1, 4)); /* to an address learned on its own port: dropped */
    EXPECT_TRUE(r.Drain(0).empty()) << "not sent back where it came from";
    EXPECT_TRUE(r.Drain(1).empty() && r.Drain(2).empty());
    ASSERT_EQ(EC_E_NOERROR, r.Send(1, 0xFF, 1)); /* address 1 moves from A to B */
    r.Drain(0);
    r.Drain(2);
    ASSERT_EQ(EC_E_NOERROR, r.Send(2, 1, 3));
    EXPECT_EQ(std::vector<EC_T_BYTE>{3}, r.Drain(1));
    EXPECT_EQ(dwFree, r.oSwitch.FreeFrames());
}

TEST(EthSwitch, AFullAddressTableForgetsTheAddressLearnedEarliest)
{
    SwitchRig r(3, false, 2);
    ASSERT_EQ(EC_E_NOERROR, r.dwInit);
    ASSERT_EQ(EC_E_NOERROR, r.Send(0, 0xFF, 1)); /* learned first */
    ASSERT_EQ(EC_E_NOERROR, r.Send(1, 0xFF, 2));
    ASSERT_EQ(EC_E_NOERROR, r.Send(2, 1, 3)); /* 1 was used last, still 3 pushes it out */
    for (size_t i = 0; i < 3; i++) {
        r.Drain(i);
    }
    ASSERT_EQ(EC_E_NOERROR, r.Send(2, 1, 3)); /* 1 forgotten: flooded */
    EXPECT_EQ(std::vector<EC_T_BYTE>{3}, r.Drain(0));
    EXPECT_EQ(std::vector<EC_T_BYTE>{3}, r.Drain(1));
    ASSERT_EQ(EC_E_NOERROR, r.Send(0, 2, 1)); /* 2 still known */
    EXPECT_EQ(std::vector<EC_T_BYTE>{1}, r.Drain(1));
    EXPECT_TRUE(r.Drain(2).empty());
}

TEST(EthSwitch, AnEmptyPoolLeavesTheRemainingPortsWithoutACopy)
{
    SwitchRig r(4, false, 0, 3);
    ASSERT_EQ(EC_E_NOERROR, r.dwInit);
    ASSERT_EQ(EC_E_NOERROR, r.Send(0, 0xFF, 1)); /* one buffer taken, two copies possible */
    size_t nCopies = 0;
    for (size_t i = 1; i < 4; i++) {
        nCopies += r.Drain(i).size();
    }
    EXPECT_EQ(2u, nCopies);
    EXPECT_EQ(3u, r.oSwitch.FreeFrames());
    EXPECT_EQ(0u, r.oSwitch.FreeFramesLowWater());
}

TEST(EthSwitch, DeferredSwitchingServesAsManyPortsAsTheLimitSays)
{
    SwitchRig r(3, true);
    ASSERT_EQ(EC_E_NOERROR, r.dwInit);
    for (size_t i = 0; i < 3; i++) {
        ASSERT_EQ(EC_E_NOERROR, r.Send(i, 0xFF, (EC_T_BYTE)(i + 1)));
        EXPECT_TRUE(r.Drain((i + 1) % 3).empty()) << "nothing switched before the job";
    }
    struct Case
    {
        EC_T_DWORD dwLimit;
        EC_T_DWORD dwFrames;
    };
    /* limit 1 serves one port (not none); 0 serves every port once; a port served has nothing left */
    for (const Case& c : {Case{1, 1}, Case{0, 2}, Case{0, 0}}) {
        EC_T_DWORD dwFrames = 99;
        EXPECT_EQ(EC_E_NOERROR, r.oSwitch.SwitchFrames(c.dwLimit, &dwFrames));
        EXPECT_EQ(c.dwFrames, dwFrames) << c.dwLimit;
    }
    size_t nDelivered = 0;
    for (size_t i = 0; i < 3; i++) {
        nDelivered += r.Drain(i).size();
    }
    EXPECT_EQ(6u, nDelivered);
    EXPECT_EQ(r.oSwitch.MaxFrames(), r.oSwitch.FreeFrames());

    SwitchRig oDirect(1);
    EXPECT_EQ(EC_E_FEATURE_DISABLED, oDirect.oSwitch.SwitchFrames(0, nullptr));
}

TEST(EthSwitch, APortThatGoesWhileFramesWaitGivesThemBackAndIsForgotten)
{
    SwitchRig r(3, true);
    ASSERT_EQ(EC_E_NOERROR, r.dwInit);
    ASSERT_EQ(EC_E_NOERROR, r.Send(0, 0xFF, 1));
    ASSERT_EQ(EC_E_NOERROR, r.Send(1, 0xFF, 2));
    EC_T_DWORD dwFrames = 0;
    ASSERT_EQ(EC_E_NOERROR, r.oSwitch.SwitchFrames(0, &dwFrames));
    ASSERT_EQ(EC_E_NOERROR, r.Send(0, 0xFF, 1)); /* waits in port 0's deferred queue */
    r.apPorts[2].reset(); /* with frames waiting for it */
    r.apPorts[0].reset(); /* with a frame waiting to be switched */
    ASSERT_EQ(EC_E_NOERROR, r.oSwitch.SwitchFrames(0, &dwFrames));
    EXPECT_EQ(0u, dwFrames);
    EXPECT_EQ(std::vector<EC_T_BYTE>{1}, r.Drain(1));
    EXPECT_EQ(r.oSwitch.MaxFrames(), r.oSwitch.FreeFrames());
    /* learned addresses went with the port: a frame to 1 floods the one port left, which is its source */
    ASSERT_EQ(EC_E_NOERROR, r.Send(1, 1, 2));
    ASSERT_EQ(EC_E_NOERROR, r.oSwitch.SwitchFrames(0, &dwFrames));
    EXPECT_EQ(1u, dwFrames);
    EXPECT_EQ(r.oSwitch.MaxFrames(), r.oSwitch.FreeFrames());
}

TEST(EthSwitch, ASwitchThatGoesBeforeItsPortsTakesBackWhatWaitsAtThem)
{
    std::vector<std::unique_ptr<CEthernetPort>> apPorts; /* outlive the switch */
    {
        SwitchRig r(3);
        ASSERT_EQ(EC_E_NOERROR, r.dwInit);
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(EC_E_NOERROR, r.Send(0, 0xFF, 1));
        }
        ASSERT_EQ(3u, r.apPorts[1]->QueuedSendFrames());
        apPorts = std::move(r.apPorts);
    }
    for (size_t i = 0; i < apPorts.size(); i++) {
        EXPECT_EQ(nullptr, apPorts[i]->GetQueuedSendFrame(nullptr)) << i;
        EXPECT_EQ(0u, apPorts[i]->QueuedSendFrames()) << i;
        EXPECT_FALSE(apPorts[i]->IsConnected()) << i;
        SWITCH_DATA_BUFFER* p = nullptr;
        EXPECT_EQ(EC_E_INVALIDSTATE, apPorts[i]->AllocSendBuffer(60, &p)) << i;
    }
    apPorts.clear(); /* nothing of the switch is touched on the way */
}

TEST(EthSwitch, APortThatNeverReadsHoldsNoMoreThanItsShareOfThePool)
{
    SwitchRig r(4); /* 140 buffers: 35 for each port */
    ASSERT_EQ(EC_E_NOERROR, r.dwInit);
    size_t anDelivered[3] = {};
    for (int i = 0; i < 400; i++) {
        ASSERT_EQ(EC_E_NOERROR, r.Send(0, 0xFF, 1));
        /* ports 1 and 2 read what comes, port 3 never does */
        anDelivered[1] += r.Drain(1).size();
        anDelivered[2] += r.Drain(2).size();
    }
    EXPECT_EQ(400u, anDelivered[1]);
    EXPECT_EQ(400u, anDelivered[2]);
    EXPECT_EQ(35u, r.oSwitch.PortShare());
    EXPECT_EQ(35u, r.apPorts[3]->QueuedSendFrames());
    EXPECT_EQ(r.oSwitch.MaxFrames() - 35, r.oSwitch.FreeFrames());
    EXPECT_EQ(35u, r.Drain(3).size()) << "the oldest frames waited";
    EXPECT_EQ(r.oSwitch.MaxFrames(), r.oSwitch.FreeFrames());
}

TEST(EthSwitch, PortsHandedOverToASuccessorWorkOnItAndOneItHasNoRoomForIsCutOff)
{
    SwitchRig r(3);
    ASSERT_EQ(EC_E_NOERROR, r.dwInit);
    ASSERT_EQ(EC_E_NOERROR, r.Send(0, 0xFF, 1));
    EC_T_MEMORY_LOGGER oLog{};
    CEcEthSwitch       oNext(3, 0, 2, &oLog); /* room for two ports */
    ASSERT_EQ(EC_E_NOERROR, oNext.InitInstance(3, 0, 2, EC_FALSE));
    r.oSwitch.HandOverPorts(&oNext);
    CEcEthSwitch::SetInstance(C_dwInstance, &oNext);
    EXPECT_EQ(r.oSwitch.MaxFrames(), r.oSwitch.FreeFrames()) << "the frames waiting went back to their own pool";
    std::vector<size_t> aOn;
    for (size_t i = 0; i < r.apPorts.size(); i++) {
        EXPECT_EQ(0u, r.apPorts[i]->QueuedSendFrames()) << i;
        if (r.apPorts[i]->IsConnected()) {
            aOn.push_back(i);
        } else {
            SWITCH_DATA_BUFFER* p = nullptr;
            EXPECT_EQ(EC_E_INVALIDSTATE, r.apPorts[i]->AllocSendBuffer(60, &p)) << "port " << i << " is cut off";
        }
    }
    ASSERT_EQ(2u, aOn.size());
    ASSERT_EQ(EC_E_NOERROR, r.Send(aOn[0], 0xFF, 7));
    EXPECT_EQ(std::vector<EC_T_BYTE>{7}, r.Drain(aOn[1])) << "switched by the successor";
    EXPECT_EQ(oNext.MaxFrames(), oNext.FreeFrames());
    r.apPorts.clear();
    CEcEthSwitch::SetInstance(C_dwInstance, nullptr);
}

/* an endpoint unregistered while frames flood the switch: built with ThreadSanitizer, no flood reaches a port
 * whose destruction has begun, and the endpoint that stays passes frames both ways */
TEST(EthSwitch, AnEndpointUnregisteredWhileFramesFloodLeavesTheSwitchFirst)
{
    SwitchRig r(2);
    ASSERT_EQ(EC_E_NOERROR, r.dwInit);
    EoeEndpoint oStays(C_dwInstance);
    ASSERT_EQ(EC_E_NOERROR, oStays.dwOpen);
    std::atomic<bool> bFlooding{true};
    std::atomic<int>  nChurnFailures{0};
    std::thread       oChurn([&] {
        while (bFlooding) {
            EoeEndpoint oGoes(C_dwInstance);
            nChurnFailures += (oGoes.dwOpen == EC_E_NOERROR) ? 0 : 1;
        }
    });
    size_t anDelivered[2] = {};
    for (int i = 0; i < 2000; i++) {
        if (r.Send(0, 0xFF, 1) != EC_E_NOERROR) {
            ADD_FAILURE() << "frame " << i << " refused";
            break; /* the churning thread is joined below */
        }
        anDelivered[0] += r.Drain(1).size();
        anDelivered[1] += oStays.Receive().size();
    }
    bFlooding = false;
    oChurn.join();
    EXPECT_EQ(0, nChurnFailures.load());
    EXPECT_EQ(2000u, anDelivered[0]);
    EXPECT_EQ(2000u, anDelivered[1]);
    /* the next frames, both ways */
    ASSERT_EQ(EC_E_NOERROR, r.Send(0, 0xFF, 1));
    EXPECT_EQ(std::vector<EC_T_BYTE>{1}, Drain(oStays));
    EXPECT_EQ(std::vector<EC_T_BYTE>{1}, r.Drain(1));
    ASSERT_EQ(EC_E_NOERROR, oStays.Send(Broadcast(5)));
    EXPECT_EQ(std::vector<EC_T_BYTE>{5}, r.Drain(0));
    EXPECT_EQ(std::vector<EC_T_BYTE>{5}, r.Drain(1));
    EXPECT_EQ(r.oSwitch.MaxFrames(), r.oSwitch.FreeFrames());
}
