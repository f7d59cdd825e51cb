/*
 * EoE through the exported API on a generated bus whose analog terminals
 * speak EoE, run as an application runs it: the configuration with its EoE
 * switch reaches OP with the slaves' IP settings sent in the transition, and
 * an endpoint registered by the application resolves a slave's address with
 * ARP and pings it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "EcApi.h"
#include "EcEoeUplink.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "EcEthSwitch.h"
#include "InterfaceOnBusRig.h"
#include "MasterENI.h"
#include "SimEoeSlave.h"
#include "SimSegment.h"

namespace {

// The tests build raw Ethernet frames byte by byte and push them through the function pointers
// that a registered endpoint's descriptor receives, then check the replies at fixed byte offsets.
// A fixture owns the simulated bus and runs API calls through the rig's runner, while the
// endpoint's driver functions are called straight from the test. The order for an endpoint is
// register, open, send and receive, close, unregister. Two of the tests replace or remove the
// switch under open endpoints, and compare booked memory or free buffers to show that nothing is
// left behind.
const EC_T_DWORD       C_dwStateTimeoutMs = 15000;
// The first byte 0x02 marks a locally administered unicast address, so replies can be sent to this
// endpoint alone.
const SimEoeSlave::Mac C_oAppMac          = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x07};
const SimEoeSlave::Ip  C_oAppIp           = {10, 0, 0, 200};

// Gives the 14 bytes every frame here starts with: destination at 0, the application's address at
// 6 and the type at 12, high byte first. The offsets checked in replies count from this length.
std::vector<EC_T_BYTE> EthHeader(const SimEoeSlave::Mac& dst, EC_T_WORD wType)
{
    std::vector<EC_T_BYTE> a(dst.begin(), dst.end());
    a.insert(a.end(), C_oAppMac.begin(), C_oAppMac.end());
    a.push_back((EC_T_BYTE)(wType >> 8));
    a.push_back((EC_T_BYTE)wType);
    return a;
}

// Broadcasts the question, since the target's hardware address is what is sought. The header of 14
// bytes and the ARP part of 28 make 42, which zeros fill up to 60, the least length of an Ethernet
// frame without its check sequence.
std::vector<EC_T_BYTE> ArpRequest(const SimEoeSlave::Ip& target)
{
    std::vector<EC_T_BYTE> a = EthHeader({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x0806);
    // Ethernet and IPv4 with address lengths 6 and 4, then operation 1, a request. The operation's
    // low byte lands at offset 14 + 7 = 21, where a reply carries 2.
    const EC_T_BYTE        abyArp[] = {0, 1, 8, 0, 6, 4, 0, 1};
    a.insert(a.end(), abyArp, abyArp + sizeof(abyArp));
    a.insert(a.end(), C_oAppMac.begin(), C_oAppMac.end());
    a.insert(a.end(), C_oAppIp.begin(), C_oAppIp.end());
    // The target's hardware address is still unknown and goes out as zeros.
    a.insert(a.end(), 6, 0);
    a.insert(a.end(), target.begin(), target.end());
    a.resize(60, 0);
    return a;
}

// Builds an IPv4 packet with an ICMP echo request around a counting payload. The ICMP type is at
// offset 14 + 20 = 34 and the payload at 42. A payload of 1400 gives an IP length of 1428, written
// as 0x05 0x94, and a frame of 1442 bytes.
std::vector<EC_T_BYTE> EchoRequest(const SimEoeSlave::Mac& dst, const SimEoeSlave::Ip& target, size_t nPayload)
{
    std::vector<EC_T_BYTE> a = EthHeader(dst, 0x0800);
    const size_t           nTotal = 20 + 8 + nPayload;
    // These 12 bytes and the two addresses after them make the 20-byte IP header that 0x45
    // announces; protocol 1 is ICMP.
    const EC_T_BYTE abyIp[] = {0x45, 0, (EC_T_BYTE)(nTotal >> 8), (EC_T_BYTE)nTotal, 0, 1, 0, 0, 64, 1, 0, 0};
    a.insert(a.end(), abyIp, abyIp + sizeof(abyIp));
    a.insert(a.end(), C_oAppIp.begin(), C_oAppIp.end());
    a.insert(a.end(), target.begin(), target.end());
    const EC_T_BYTE abyIcmp[] = {8, 0, 0, 0, 0x12, 0x34, 0, 1};
    a.insert(a.end(), abyIcmp, abyIcmp + sizeof(abyIcmp));
    for (size_t i = 0; i < nPayload; i++) {
        // The cast wraps the pattern after 255, so a large payload repeats it every 256 bytes.
        a.push_back((EC_T_BYTE)i);
    }
    return a;
}

class EoeApiTest : public ::testing::Test
{
protected:
    // Brings up the rig, configures it and only then starts the cyclic job task. The gtest ASSERT
    // macros return from the function without a value, so it has to be void. A null document
    // serves the test that expects no EoE switch.
    void Start(const std::string* pDoc)
    {
        m_pRig.reset(new InterfaceOnBusRig(0, true, pDoc));
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
        m_pRig->StartJobTask();
    }
    void TearDown() override { m_pRig.reset(); }

    // Hands the call to the rig's runner and returns the call's own result. The lambdas passed
    // here capture locals by reference, so they must have run by the time this returns.
    EC_T_DWORD Api(std::function<EC_T_DWORD()> fnCall) { return m_pRig->oApi.Run(std::move(fnCall)); }
    /* the first frame for the application within ms milliseconds (empty when none came) */
    std::vector<EC_T_BYTE> Receive(EC_T_LINK_DRV_DESC& d, EC_T_PVOID pvUplink, unsigned ms)
    {
        for (unsigned i = 0; i < ms; i++) {
            EC_T_LINK_FRAMEDESC f;
            if (d.pfEcLinkRecvFrame(pvUplink, &f) == EC_E_NOERROR) {
                // The bytes are copied out before the frame is given back, because the
                // descriptor's buffer belongs to the driver again after that.
                std::vector<EC_T_BYTE> a(f.pbyFrame, f.pbyFrame + f.dwSize);
                d.pfEcLinkFreeRecvFrame(pvUplink, &f);
                return a;
            }
            InterfaceOnBusRig::LetTimePass(1);
        }
        return std::vector<EC_T_BYTE>();
    }
    /* an endpoint registered on the instance's switch and opened: its driver instance */
    EC_T_PVOID OpenEndpoint(EC_T_LINK_DRV_DESC& d)
    {
        memset(&d, 0, sizeof(d));
        // Registration checks what the caller fills in here, and a wrong version is refused. In
        // return it supplies the driver instance and the function pointers used below.
        d.dwValidationPattern = EC_LINK_DRV_DESC_PATTERN;
        d.dwInterfaceVersion  = EC_LINK_DRV_DESC_VERSION;
        // EXPECT is used because a function returning a value cannot use ASSERT; callers that go
        // on with the endpoint assert that the result is not null.
        EXPECT_EQ(EC_E_NOERROR, Api([&] { return ztEoeRegisterEndpoint(0, "eoe", &d); }));
        EC_T_LINK_PARMS_EOE oOpen;
        memset(&oOpen, 0, sizeof(oOpen));
        oOpen.pvUplink      = d.pvLinkInstance;
        // Without this flag the open is refused with EC_E_INVALIDPARM.
        oOpen.byConnect     = 1;
        EC_T_PVOID pvUplink = nullptr;
        EXPECT_EQ(EC_E_NOERROR, d.pfEcLinkOpen(&oOpen, nullptr, nullptr, nullptr, &pvUplink));
        return pvUplink;
    }
    // Tells the memory currently booked for the instance. The tests compare two readings for
    // equality, so an endpoint left behind or booked twice shows up.
    EC_T_DWORD Booked()
    {
        EC_T_DWORD dwBooked = 0;
        EXPECT_EQ(EC_E_NOERROR, Api([&] { return ztGetMemoryUsage(0, &dwBooked, nullptr); }));
        return dwBooked;
    }
    // Allocates a driver buffer, fills it and hands it over; the send call frees it too, so
    // nothing is left for the caller. When the allocation fails, its error is returned and there
    // is no buffer to give back.
    EC_T_DWORD Send(EC_T_LINK_DRV_DESC& d, EC_T_PVOID pvUplink, const std::vector<EC_T_BYTE>& a)
    {
        EC_T_LINK_FRAMEDESC f;
        EC_T_DWORD dwRes = d.pfEcLinkAllocSendFrame(pvUplink, &f, (EC_T_DWORD)a.size());
        if (dwRes == EC_E_NOERROR) {
            memcpy(f.pbyFrame, a.data(), a.size());
            dwRes = d.pfEcLinkSendAndFreeFrame(pvUplink, &f);
        }
        return dwRes;
    }

    std::unique_ptr<InterfaceOnBusRig> m_pRig;
};

} // namespace

TEST_F(EoeApiTest, ABusWithAnEoeSwitchReachesOpAndAnApplicationEndpointResolvesAndPingsASlave)
{
    const std::string oDoc = GenerateEni(5, false, EniMailboxOptions{128, false, false, true});
    Start(&oDoc);
    ASSERT_EQ(EC_E_NOERROR, Api([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }));
    std::vector<SimEoeSlave*> aSims;
    for (size_t i = 0; i < m_pRig->pSegment->SlaveCount(); i++) {
        // Terminals without EoE give null here and are passed over.
        SimEoeSlave* p = m_pRig->pSegment->Slave(i).EoeSlave();
        if (p != nullptr) {
            /* the init command of the PS transition gave it 10.0.0.<position> */
            EXPECT_EQ((SimEoeSlave::Ip{10, 0, 0, (EC_T_BYTE)(i + 1)}), p->IpAddress());
            // Exactly one request: the transition must not send the settings twice.
            EXPECT_EQ(1u, p->Count().nIpParamRequests);
            aSims.push_back(p);
        }
    }
    // At least one EoE slave is required before the last one is taken from the list.
    ASSERT_LE(1u, aSims.size());
    SimEoeSlave* pSim = aSims.back();

    EC_T_LINK_DRV_DESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    oDesc.dwValidationPattern = EC_LINK_DRV_DESC_PATTERN;
    // One version off is enough to be refused. The same descriptor is then corrected and accepted,
    // so the refusal must not spoil it.
    oDesc.dwInterfaceVersion  = EC_LINK_DRV_DESC_VERSION - 1;
    EXPECT_EQ(EC_E_INVALIDPARM, Api([&] { return ztEoeRegisterEndpoint(0, "eoe", &oDesc); }));
    oDesc.dwInterfaceVersion = EC_LINK_DRV_DESC_VERSION;
    ASSERT_EQ(EC_E_NOERROR, Api([&] { return ztEoeRegisterEndpoint(0, "eoe", &oDesc); }));
    EC_T_LINK_PARMS_EOE oOpen;
    memset(&oOpen, 0, sizeof(oOpen));
    oOpen.pvUplink        = oDesc.pvLinkInstance;
    EC_T_PVOID pvUplink   = nullptr;
    // byConnect is still 0 from the memset, which the open rejects.
    EXPECT_EQ(EC_E_INVALIDPARM, oDesc.pfEcLinkOpen(&oOpen, nullptr, nullptr, nullptr, &pvUplink));
    oOpen.byConnect = 1;
    ASSERT_EQ(EC_E_NOERROR, oDesc.pfEcLinkOpen(&oOpen, nullptr, nullptr, nullptr, &pvUplink));
    // An endpoint can be opened once at a time. The calls below go on with the same pvUplink, so
    // the refused open must leave it usable.
    EXPECT_EQ(EC_E_ACCESSDENIED, oDesc.pfEcLinkOpen(&oOpen, nullptr, nullptr, nullptr, &pvUplink));
    EXPECT_EQ(eLinkStatus_OK, oDesc.pfEcLinkGetStatus(pvUplink));

    /* ARP: who has the slave's address */
    ASSERT_EQ(EC_E_NOERROR, Send(oDesc, pvUplink, ArpRequest(pSim->IpAddress())));
    std::vector<EC_T_BYTE> aReply = Receive(oDesc, pvUplink, 500);
    // This also guards the fixed offsets read below, since a timeout yields an empty vector.
    ASSERT_EQ(60u, aReply.size());
    const SimEoeSlave::Mac oMac = pSim->MacAddress();
    EXPECT_TRUE(std::equal(C_oAppMac.begin(), C_oAppMac.end(), aReply.begin()));
    EXPECT_EQ(2, aReply[21]) << "an ARP reply";
    // Offset 22 is the sender's hardware address in the ARP part, right after the operation.
    EXPECT_TRUE(std::equal(oMac.begin(), oMac.end(), aReply.begin() + 22)) << "with the slave's address";

    /* ping, small and large (fragmented both ways) */
    for (size_t nPayload : {(size_t)32, (size_t)1400}) {
        SCOPED_TRACE(nPayload);
        // At 128-byte mailboxes a fragment carries 96 bytes: the frame of 74 bytes fits into one,
        // while that of 1442 takes 15 full fragments and a last one of 2 bytes.
        const std::vector<EC_T_BYTE> aEcho = EchoRequest(oMac, pSim->IpAddress(), nPayload);
        ASSERT_EQ(EC_E_NOERROR, Send(oDesc, pvUplink, aEcho));
        aReply = Receive(oDesc, pvUplink, 1000);
        ASSERT_EQ(aEcho.size(), aReply.size());
        // Type 0 is an echo reply; the request had 8 at this place.
        EXPECT_EQ(0, aReply[34]) << "an echo reply";
        EXPECT_TRUE(std::equal(aEcho.begin() + 42, aEcho.end(), aReply.begin() + 42)) << "with the payload";
    }
    EXPECT_EQ(2u, pSim->Count().nEchoAnswered);

    EC_T_USER_JOB_PARMS oJob;
    memset(&oJob, 0, sizeof(oJob));
    // With a switch present the job is known but turned off, unlike the EC_E_INVALIDSTATE given
    // when there is no switch.
    EXPECT_EQ(EC_E_FEATURE_DISABLED, ztExecJob(0, eUsrJob_SwitchEoeFrames, &oJob)) << "switching is not deferred";
    EXPECT_EQ(EC_E_INVALIDPARM, ztExecJob(0, eUsrJob_SwitchEoeFrames, nullptr));

    EXPECT_EQ(EC_E_NOERROR, oDesc.pfEcLinkClose(pvUplink));
    EXPECT_EQ(EC_E_NOERROR, Api([&] { return ztEoeUnregisterEndpoint(0, &oDesc); }));
    // Unregistering clears the instance in the caller's descriptor, so a stale one is not kept.
    EXPECT_EQ(nullptr, oDesc.pvLinkInstance);
}

TEST_F(EoeApiTest, WithoutAnEoeSwitchNoEndpointIsRegisteredAndTheSwitchingJobHasNothingToRun)
{
    Start(nullptr);
    EC_T_LINK_DRV_DESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    oDesc.dwValidationPattern = EC_LINK_DRV_DESC_PATTERN;
    oDesc.dwInterfaceVersion  = EC_LINK_DRV_DESC_VERSION;
    EXPECT_EQ(EC_E_NOTSUPPORTED, Api([&] { return ztEoeRegisterEndpoint(0, "eoe", &oDesc); }));
    // The refused registration leaves the descriptor as zeroed: no instance and no function that
    // could be called.
    EXPECT_EQ(nullptr, oDesc.pvLinkInstance);
    EXPECT_EQ(nullptr, oDesc.pfEcLinkOpen);
    EC_T_USER_JOB_PARMS oJob;
    memset(&oJob, 0, sizeof(oJob));
    EXPECT_EQ(EC_E_INVALIDSTATE, ztExecJob(0, eUsrJob_SwitchEoeFrames, &oJob));
}

TEST_F(EoeApiTest, EndpointsWithFramesWaitingOutliveTheirSwitchCutOffAndAreUnregisteredCleanly)
{
    const std::string oDoc = GenerateEni(5, false, EniMailboxOptions{128, false, false, true});
    Start(&oDoc);
    // Taken before any endpoint exists, as the measure for the state after both have been cut off
    // and unregistered.
    const EC_T_DWORD dwBooked = Booked();
    /* the switch goes with a configuration anew that has none, and with the instance */
    for (bool bDeinit : {false, true}) {
        SCOPED_TRACE(bDeinit);
        EC_T_LINK_DRV_DESC aDesc[2];
        EC_T_PVOID         apvUplink[2] = {OpenEndpoint(aDesc[0]), OpenEndpoint(aDesc[1])};
        ASSERT_NE(nullptr, apvUplink[0]);
        ASSERT_NE(nullptr, apvUplink[1]);
        /* broadcasts of the first endpoint wait at the second, which does not read */
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(EC_E_NOERROR, Send(aDesc[0], apvUplink[0], ArpRequest({10, 0, 0, 99})));
        }
        if (bDeinit) {
            // The cyclic task is stopped first, so that it does not run on an instance being taken
            // down.
            m_pRig->StopJobTask();
            ASSERT_EQ(EC_E_NOERROR, Api([] { return ztDeinitMaster(0); }));
        } else {
            ASSERT_EQ(EC_E_NOERROR, Api([] {
                          return ztConfigureMaster(0, eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data,
                                                   (EC_T_DWORD)MasterENI_xml_data_size);
                      }));
            // The descriptor still belongs to the endpoint that was cut off. Its functions are
            // called again below, so this refusal must not overwrite them.
            EXPECT_EQ(EC_E_NOTSUPPORTED, Api([&] { return ztEoeRegisterEndpoint(0, "eoe", &aDesc[0]); }))
                << "no switch";
        }
        for (int i = 0; i < 2; i++) {
            EC_T_LINK_FRAMEDESC f;
            // The old pointers stay callable although the switch is gone, even after the instance
            // is; they have to answer with errors.
            EXPECT_NE(EC_E_NOERROR, aDesc[i].pfEcLinkRecvFrame(apvUplink[i], &f)) << "nothing of the switch is kept";
            EXPECT_NE(EC_E_NOERROR, aDesc[i].pfEcLinkAllocSendFrame(apvUplink[i], &f, 60));
            EXPECT_NE(eLinkStatus_OK, aDesc[i].pfEcLinkGetStatus(apvUplink[i])) << "the cut is told";
            // The endpoints were never closed, and unregistering still has to succeed, in the
            // second pass without a configured instance.
            EXPECT_EQ(EC_E_NOERROR, Api([&] { return ztEoeUnregisterEndpoint(0, &aDesc[i]); }));
            EXPECT_EQ(nullptr, aDesc[i].pvLinkInstance);
        }
        if (!bDeinit) {
            /* the EoE configuration again: a new switch, which takes endpoints as the old one did */
            ASSERT_EQ(EC_E_NOERROR, m_pRig->Configure());
            EXPECT_EQ(dwBooked, Booked()) << "the endpoints cut off are booked nowhere";
            // The descriptor is used again without refilling it, as its pattern and version
            // survive the unregistering.
            ASSERT_EQ(EC_E_NOERROR, Api([&] { return ztEoeRegisterEndpoint(0, "eoe", &aDesc[0]); }));
            EXPECT_EQ(EC_E_NOERROR, Api([&] { return ztEoeUnregisterEndpoint(0, &aDesc[0]); }));
        }
    }
}

TEST_F(EoeApiTest, AnEndpointIsCarriedOverToTheSwitchOfAConfigurationAnewAndKeepsNothingOfTheOldOne)
{
    const std::string oDoc = GenerateEni(5, false, EniMailboxOptions{128, false, false, true});
    Start(&oDoc);
    ASSERT_EQ(EC_E_NOERROR, Api([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }));
    SimEoeSlave* pSim = nullptr;
    for (size_t i = 0; i < m_pRig->pSegment->SlaveCount(); i++) {
        if (m_pRig->pSegment->Slave(i).EoeSlave() != nullptr) {
            pSim = m_pRig->pSegment->Slave(i).EoeSlave();
        }
    }
    ASSERT_NE(nullptr, pSim);
    // Two readings are kept: this one without the endpoint, for the end of the test, and a later
    // one with it, for the check after the switch is replaced.
    const EC_T_DWORD   dwBookedBefore = Booked();
    EC_T_LINK_DRV_DESC oDesc;
    EC_T_PVOID         pvUplink = OpenEndpoint(oDesc);
    ASSERT_NE(nullptr, pvUplink);
    const EC_T_DWORD dwBooked = Booked();

    /* the application holds a frame it received and a buffer it has not sent yet when the switch is replaced */
    ASSERT_EQ(EC_E_NOERROR, Send(oDesc, pvUplink, ArpRequest(pSim->IpAddress())));
    EC_T_LINK_FRAMEDESC oHeldRecv;
    // Polls like Receive for up to 500 steps, but does not free the frame, so its buffer stays
    // with the application across the new configuration.
    for (int i = 0; (i < 500) && (oDesc.pfEcLinkRecvFrame(pvUplink, &oHeldRecv) != EC_E_NOERROR); i++) {
        InterfaceOnBusRig::LetTimePass(1);
    }
    ASSERT_NE(nullptr, oHeldRecv.pvContext) << "the slave's ARP reply";
    EC_T_LINK_FRAMEDESC oHeldSend;
    ASSERT_EQ(EC_E_NOERROR, oDesc.pfEcLinkAllocSendFrame(pvUplink, &oHeldSend, 60));
    // The endpoint stays open here, and the same pvUplink is used afterwards without registering
    // or opening again.
    ASSERT_EQ(EC_E_NOERROR, m_pRig->Configure());
    ASSERT_EQ(EC_E_NOERROR, Api([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }));
    EXPECT_EQ(dwBooked, Booked()) << "the endpoint is booked once, as before";
    EXPECT_EQ(eLinkStatus_OK, oDesc.pfEcLinkGetStatus(pvUplink));
    /* what it held is of the pool that went: refused, and never put into the new one */
    EXPECT_EQ(EC_E_INVALIDPARM, oDesc.pfEcLinkSendAndFreeFrame(pvUplink, &oHeldSend));
    // This call's result is not checked; a buffer wrongly taken into the new pool would show in
    // the count of free frames at the end.
    oDesc.pfEcLinkFreeRecvFrame(pvUplink, &oHeldRecv);

    /* frames go to the slave through the new switch and its answers come back */
    const EC_T_DWORD dwEchoes = pSim->Count().nEchoAnswered;
    ASSERT_EQ(EC_E_NOERROR, Send(oDesc, pvUplink, ArpRequest(pSim->IpAddress())));
    std::vector<EC_T_BYTE> aReply = Receive(oDesc, pvUplink, 500);
    ASSERT_EQ(60u, aReply.size());
    const SimEoeSlave::Mac oMac = pSim->MacAddress();
    EXPECT_EQ(2, aReply[21]) << "an ARP reply";
    EXPECT_TRUE(std::equal(oMac.begin(), oMac.end(), aReply.begin() + 22)) << "with the slave's address";
    const std::vector<EC_T_BYTE> aEcho = EchoRequest(oMac, pSim->IpAddress(), 1400);
    ASSERT_EQ(EC_E_NOERROR, Send(oDesc, pvUplink, aEcho));
    aReply = Receive(oDesc, pvUplink, 1000);
    ASSERT_EQ(aEcho.size(), aReply.size());
    EXPECT_TRUE(std::equal(aEcho.begin() + 42, aEcho.end(), aReply.begin() + 42)) << "the echo's payload";
    EXPECT_EQ(dwEchoes + 1, pSim->Count().nEchoAnswered);
    // Gives frames still on their way time to end, so that their buffers are back before the pool
    // is counted.
    InterfaceOnBusRig::LetTimePass(100);
    const CEcEthSwitch* pSwitch = m_pRig->pIf->m_oVelEcatDesc.poEcDevice->EthernetSwitch();
    EXPECT_EQ(pSwitch->MaxFrames(), pSwitch->FreeFrames()) << "every buffer of the new pool is back, and only those";

    EXPECT_EQ(EC_E_NOERROR, oDesc.pfEcLinkClose(pvUplink));
    EXPECT_EQ(EC_E_NOERROR, Api([&] { return ztEoeUnregisterEndpoint(0, &oDesc); }));
    EXPECT_EQ(dwBookedBefore, Booked());
}
