/*
 * Clients: registration and its ids, the refused client without a callback,
 * delivery by client id and mask in registration order, the masks changed
 * while deliveries run, and the reports of CoE emergencies and SoE
 * notifications.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "EcError.h"
#include "IfStubInstance.h"

namespace {

// Drives the client side of the interface through a fixture that holds one stub instance for the
// length of a test. Tests register callbacks, make the interface deliver with NotifyAllClients or
// the mailbox wrapper, and then compare what the callbacks saw with the returned status or count.
// The Record callbacks append to one shared list, so its order is the order of delivery. That list
// outlives a fixture and is emptied in SetUp, and again before each case where a test runs several
// deliveries.
struct Received
{
    // The template number of the callback, not the id that registration handed out: the client
    // recorded as 1 may be registered as 254.
    EC_T_DWORD dwClient;
    EC_T_DWORD dwCode;
};

std::vector<Received> S_aReceived;

// Each CLIENT value yields a function of its own that fits the plain callback pointer. The context
// given to Register must equal CLIENT, since the callback checks that the caller data comes back
// unchanged.
template <EC_T_DWORD CLIENT>
EC_T_DWORD Record(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
{
    EXPECT_EQ((EC_T_PVOID)(uintptr_t)CLIENT, pParms->pCallerData);
    S_aReceived.push_back({CLIENT, dwCode});
    return 0;
}

class IfClientsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        S_aReceived.clear();
        EC_T_INIT_MASTER_PARMS oParms = StubInitParms();
        m_pHeld.reset(new HeldInstance(&oParms, EC_FALSE));
        m_pIf = m_pHeld->pIf;
        ASSERT_NE(nullptr, m_pIf);
    }
    void TearDown() override { m_pHeld.reset(); }

    // Returns the id the interface assigned. The number in dwContext travels as a pointer value
    // and is never dereferenced.
    EC_T_DWORD Register(EC_PF_NOTIFY pfn, EC_T_DWORD dwContext)
    {
        EC_T_REGISTERRESULTS oResults;
        EXPECT_EQ(EC_E_NOERROR, m_pIf->RegisterClient(pfn, (EC_T_PVOID)(uintptr_t)dwContext, &oResults));
        return oResults.dwClntId;
    }

    std::unique_ptr<HeldInstance> m_pHeld;
    CQuorInterface*               m_pIf = nullptr;
};

} // namespace

// The counter goes on downwards and does not hand out a freed id at once: with 254 and 253 taken
// and 254 released, the next client gets 252. A second release of 254 finds nothing, which leaves
// 253 and 252 as the two counted clients.
TEST_F(IfClientsTest, IdsCountDownAndSkipThoseStillRegistered)
{
    EXPECT_EQ(254u, Register(&Record<1>, 1));
    EXPECT_EQ(253u, Register(&Record<2>, 2));
    EXPECT_EQ(EC_E_NOERROR, m_pIf->UnregisterClient(254));
    EXPECT_EQ(252u, Register(&Record<1>, 1));
    EXPECT_EQ(EC_E_NOTFOUND, m_pIf->UnregisterClient(254));
    EXPECT_EQ(2, m_pIf->m_oVelEcatDesc.byNumRegisteredClnts);
    // The callback is valid here, so the refusal comes from the missing result structure.
    EXPECT_EQ(EC_E_INVALIDPARM, m_pIf->RegisterClient(&Record<1>, nullptr, nullptr));
}

TEST_F(IfClientsTest, IdsWrapAfterOneAndSkipRegisteredOnes)
{
    EC_T_DWORD dwFirst = Register(&Record<1>, 1); /* 254 stays */
    // Each id is released before the next registration, yet the counter still moves on, so 253
    // down to 1 come up once each. The unsigned loop variable ends at 0 and does not wrap.
    for (EC_T_DWORD dwId = 253; dwId >= 1; dwId--) {
        EC_T_DWORD dwGot = Register(&Record<2>, 2);
        ASSERT_EQ(dwId, dwGot);
        ASSERT_EQ(EC_E_NOERROR, m_pIf->UnregisterClient(dwGot));
    }
    /* 254 is still registered: after 1 comes 253 */
    EXPECT_EQ(253u, Register(&Record<2>, 2));
    EXPECT_EQ(254u, dwFirst);
}

// The refused registration sits between two good ones, so anything it left in the client list
// would show in the count or the order of the delivery that follows.
TEST_F(IfClientsTest, AClientWithoutCallbackIsRefusedAndSilencesNobody)
{
    Register(&Record<1>, 1);
    EC_T_REGISTERRESULTS oResults;
    EXPECT_EQ(EC_E_INVALIDPARM, m_pIf->RegisterClient(nullptr, nullptr, &oResults));
    Register(&Record<2>, 2);
    // The result is the number of callbacks called, here one for each of the two accepted clients.
    EXPECT_EQ(2u, m_pIf->NotifyAllClients(EC_NOTIFY_STATECHANGED, 0, nullptr));
    ASSERT_EQ(2u, S_aReceived.size());
    EXPECT_EQ(2u, S_aReceived[1].dwClient);
}

TEST_F(IfClientsTest, DeliveryByClientIdAndMaskInRegistrationOrder)
{
    EC_T_DWORD dwA = Register(&Record<1>, 1);
    EC_T_DWORD dwB = Register(&Record<2>, 2);
    Register(&Record<3>, 3);
    /* B lets nothing maskable through */
    EXPECT_EQ(EC_E_NOERROR, m_pIf->ChangeClientNotificationMask(dwB, EC_NOTIFICATION_MASK_ALL, 0));

    // A client id of 0 addresses all clients, any other value a single one. aExpected lists the
    // template numbers in registration order, so the ids dwA and dwB appear there as 1 and 2.
    const struct
    {
        EC_T_DWORD              dwCode;
        EC_T_DWORD              dwClientId;
        std::vector<EC_T_DWORD> aExpected;
    } aCases[] = {
        {EC_NOTIFY_STATECHANGED, 0, {1, 3}},
        {EC_NOTIFY_MBOXRCV, 0, {1, 2, 3}},            /* not maskable */
        {EC_NOTIFY_ETH_LINK_CONNECTED, 0, {1, 2, 3}}, /* not maskable */
        {EC_NOTIFY_ETH_LINK_NOT_CONNECTED, 0, {1, 3}},
        {EC_NOTIFY_SLAVE_STATECHANGED, 0, {}}, /* off by default */
        {EC_NOTIFY_STATECHANGED, dwA, {1}},
        {EC_NOTIFY_STATECHANGED, dwA | 0x80000000, {1}}, /* bit 31 is a marker */
        {EC_NOTIFY_STATECHANGED, dwB, {}},
        {EC_NOTIFY_MBOXRCV, dwB, {2}},
    };
    for (const auto& c : aCases) {
        S_aReceived.clear();
        EC_T_DWORD dwCalled = m_pIf->NotifyAllClients(c.dwCode, c.dwClientId, nullptr);
        std::vector<EC_T_DWORD> aGot;
        for (const Received& r : S_aReceived) {
            EXPECT_EQ(c.dwCode, r.dwCode);
            aGot.push_back(r.dwClient);
        }
        EXPECT_EQ(c.aExpected, aGot) << std::hex << c.dwCode << " to " << c.dwClientId;
        // A client whose mask holds the code back is not counted: a state change to all gives 2
        // with three clients registered, and one sent to B alone gives 0.
        EXPECT_EQ(c.aExpected.size(), dwCalled);
    }
}

TEST_F(IfClientsTest, MaskChangesAndTheirDefaults)
{
    EC_T_DWORD dwA = Register(&Record<1>, 1);
    EC_T_DWORD dwMask = 0;
    EXPECT_EQ(EC_E_NOERROR, m_pIf->GetClientNotificationMask(dwA, &dwMask));
    EXPECT_EQ(0x1F7EFF54u, dwMask);
    // The steps build on each other, so their order matters. dwEnabled 0 clears the bit, 1 sets
    // it, 2 restores its default, and 3 is refused with the mask left as it was. The state change
    // has bit 15: clearing it turns 0x1F7EFF54 into 0x1F7E7F54. The slave state change has bit 0,
    // which turns the final 54 into 55.
    const struct
    {
        EC_T_DWORD dwCode;
        EC_T_DWORD dwEnabled;
        EC_T_DWORD dwStatus;
        EC_T_DWORD dwMask;
    } aSteps[] = {
        {EC_NOTIFY_STATECHANGED, 0, EC_E_NOERROR, 0x1F7E7F54},
        {EC_NOTIFY_STATECHANGED, 2, EC_E_NOERROR, 0x1F7EFF54},
        {EC_NOTIFY_SLAVE_STATECHANGED, 2, EC_E_NOERROR, 0x1F7EFF54}, /* off by default: unchanged */
        {EC_NOTIFY_SLAVE_STATECHANGED, 1, EC_E_NOERROR, 0x1F7EFF55},
        {EC_NOTIFY_SLAVE_STATECHANGED, 3, EC_E_ERROR, 0x1F7EFF55},
        {EC_NOTIFICATION_MASK_ALL, 1, EC_E_NOERROR, 0xFFFFFFFF},
        {EC_NOTIFICATION_MASK_ALL, 2, EC_E_NOERROR, 0x1F7EFF54},
        {EC_NOTIFICATION_MASK_ALL, 0, EC_E_NOERROR, 0},
    };
    for (const auto& s : aSteps) {
        EXPECT_EQ(s.dwStatus, m_pIf->ChangeClientNotificationMask(dwA, EcNotificationMaskBit(s.dwCode), s.dwEnabled));
        EXPECT_EQ(EC_E_NOERROR, m_pIf->GetClientNotificationMask(dwA, &dwMask));
        EXPECT_EQ(s.dwMask, dwMask) << std::hex << s.dwCode << " " << s.dwEnabled;
    }
    // Only the first id, 254, is registered here, so 7 names no client.
    EXPECT_EQ(EC_E_NOTFOUND, m_pIf->ChangeClientNotificationMask(7, 1, 1));
    // A code that cannot be masked has no bit, which is why it still reaches a client whose mask
    // is 0.
    EXPECT_EQ(0u, EcNotificationMaskBit(EC_NOTIFY_MBOXRCV));
}

// With no client registered the result is not a count of calls: it is 0 while the jobs are enabled
// and 1 once they are disabled.
TEST_F(IfClientsTest, WithoutClientsTheResultTellsWhetherTheJobsRun)
{
    EXPECT_EQ(0u, m_pIf->NotifyAllClients(EC_NOTIFY_STATECHANGED, 0, nullptr));
    m_pIf->DisableJobs(0);
    EXPECT_EQ(1u, m_pIf->NotifyAllClients(EC_NOTIFY_STATECHANGED, 0, nullptr));
    m_pIf->EnableJobs();
}

/* deliveries on one thread while another changes a client's mask: the mask is never read half-changed
 * (under ThreadSanitizer an unguarded mask shows as a race) */
TEST_F(IfClientsTest, MasksChangeWhileDeliveriesRun)
{
    // Static, because a lambda converts to the plain callback pointer only if it captures nothing.
    // It therefore keeps its value when the test is repeated in one process and is set to 0 below.
    static std::atomic<EC_T_DWORD> s_dwCalls{0};
    EC_PF_NOTIFY pfCount = [](EC_T_DWORD, EC_T_NOTIFYPARMS*) -> EC_T_DWORD {
        s_dwCalls++;
        return 0;
    };
    s_dwCalls        = 0;
    EC_T_DWORD dwA   = Register(pfCount, 1);
    std::atomic<bool> bRun{true};
    std::thread       oApi([&] {
        for (EC_T_DWORD i = 0; bRun; i++) {
            // i & 1 clears the bit on even rounds and sets it on odd ones, so deliveries meet both
            // states.
            m_pIf->ChangeClientNotificationMask(dwA, EcNotificationMaskBit(EC_NOTIFY_STATECHANGED), i & 1);
        }
    });
    // How many of the 2000 deliveries get through depends on timing, so no fixed number is
    // expected. The sum of the returned counts must equal the calls the callback counted itself.
    // One client stays registered throughout, so the special result for an empty list cannot enter
    // the sum.
    EC_T_DWORD dwCalled = 0;
    for (int i = 0; i < 2000; i++) {
        dwCalled += m_pIf->NotifyAllClients(EC_NOTIFY_STATECHANGED, 0, nullptr);
    }
    // The flag must fall before the join, or the loop in the other thread would never end. The
    // join must come before the locals captured by reference go out of scope.
    bRun = false;
    oApi.join();
    EXPECT_EQ(dwCalled, s_dwCalls.load());
}

/* the master core's reports reach every client; a SoE notification is unpacked whole into its buffer, and a
 * short one is not read beyond its end */
TEST_F(IfClientsTest, ReportsReachEveryClientUnpacked)
{
    // The callback copies the whole transfer while it is being delivered, because the interface's
    // own transfer is back to idle by the time the wrapper returns.
    static EC_T_MBXTFER s_oLast;
    EC_PF_NOTIFY pfKeep = [](EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms) -> EC_T_DWORD {
        if (dwCode == EC_NOTIFY_MBOXRCV) {
            EXPECT_EQ(sizeof(EC_T_MBXTFER), pParms->dwInBufSize);
            memcpy(&s_oLast, pParms->pbyInBuf, sizeof(s_oLast));
        }
        return 0;
    };
    Register(pfKeep, 1);
    CZentrel* pMaster = m_pIf->m_oVelEcatDesc.poMaster;

    PEcMailboxCmd pSoe = pMaster->m_pEcMbxSoeNotificationCmd;
    ASSERT_NE(nullptr, pSoe);
    pSoe->dwInvokeId             = 0x1003;
    // Two little-endian words followed by five data bytes: 01 02 reads as header 0x0201, 34 12 as
    // IDN 0x1234, and A5 is the fifth data byte. The invoke id set above comes out as the station
    // address.
    const EC_T_BYTE abySoe[9]    = {0x01, 0x02, 0x34, 0x12, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    EXPECT_EQ(EC_E_NOERROR, CQuorInterface::WrapperToMboxNotify(0, pSoe, (EC_T_BYTE*)abySoe, sizeof(abySoe), 0));
    EXPECT_EQ((unsigned)eMbxTferType_SOE_NOTIFICATION, (unsigned)s_oLast.eMbxTferType);
    EXPECT_EQ((unsigned)eMbxTferStatus_TferDone, (unsigned)s_oLast.eTferStatus);
    EXPECT_EQ(0x0201u, (unsigned)s_oLast.MbxData.SoE_Notification.wHeader);
    EXPECT_EQ(0x1234u, (unsigned)s_oLast.MbxData.SoE_Notification.wIdn);
    EXPECT_EQ(0xA5u, (unsigned)s_oLast.MbxData.SoE_Notification.abyData[4]);
    EXPECT_EQ(0x1003u, (unsigned)s_oLast.MbxData.SoE_Notification.wStationAddress);
    // The length covers the raw notification, its four leading bytes included: 9, not 5.
    EXPECT_EQ(sizeof(abySoe), (unsigned)s_oLast.dwDataLen);
    EXPECT_EQ(0, memcmp(abySoe, m_pIf->m_pMbxSoeNotificationTferPriv->MbxTfer.pbyMbxTferData, sizeof(abySoe)));
    EXPECT_EQ((unsigned)eMbxTferStatus_Idle, (unsigned)m_pIf->m_pMbxSoeNotificationTferPriv->MbxTfer.eTferStatus);

    /* two bytes of a notification: only they are read (AddressSanitizer watches the heap copy) */
    EC_T_BYTE* pbyShort = new EC_T_BYTE[2]{0x05, 0x06};
    EXPECT_EQ(EC_E_NOERROR, CQuorInterface::WrapperToMboxNotify(0, pSoe, pbyShort, 2, 0));
    EXPECT_EQ(0x0605u, (unsigned)s_oLast.MbxData.SoE_Notification.wHeader);
    // The notification before this one carried 0x1234, so a 0 shows that a field the short data
    // does not reach is cleared and not left over.
    EXPECT_EQ(0u, (unsigned)s_oLast.MbxData.SoE_Notification.wIdn);
    delete[] pbyShort;

    PEcMailboxCmd pCoe          = pMaster->m_pEcMbxCoeEmergencyCmd;
    pCoe->dwInvokeId            = 0x1001;
    // 10 82 reads as error code 0x8210, 0x11 is the error register, and 1 to 5 are the data bytes.
    const EC_T_BYTE abyEmcy[8]  = {0x10, 0x82, 0x11, 1, 2, 3, 4, 5};
    EXPECT_EQ(EC_E_NOERROR, CQuorInterface::WrapperToMboxNotify(0, pCoe, (EC_T_BYTE*)abyEmcy, sizeof(abyEmcy), 0));
    EXPECT_EQ((unsigned)eMbxTferType_COE_EMERGENCY, (unsigned)s_oLast.eMbxTferType);
    EXPECT_EQ(0x8210u, (unsigned)s_oLast.MbxData.CoE_Emergency.wErrorCode);
    EXPECT_EQ(0x11u, (unsigned)s_oLast.MbxData.CoE_Emergency.byErrorRegister);
    EXPECT_EQ(5u, (unsigned)s_oLast.MbxData.CoE_Emergency.abyData[4]);
    EXPECT_EQ(0x1001u, (unsigned)s_oLast.MbxData.CoE_Emergency.wStationAddress);

    /* a too short emergency is reported as an error */
    EXPECT_EQ(EC_E_NOERROR, CQuorInterface::WrapperToMboxNotify(0, pCoe, (EC_T_BYTE*)abyEmcy, 3, 0));
    // The wrapper itself still returns success: the failure travels to the client in the
    // transfer's status and error code.
    EXPECT_EQ((unsigned)eMbxTferStatus_TferReqError, (unsigned)s_oLast.eTferStatus);
    EXPECT_EQ(EC_E_INVALIDSIZE, (unsigned)s_oLast.dwErrorCode);
    // The command and the eight bytes are those accepted above, so the refusal is due to the first
    // argument alone.
    EXPECT_EQ(EC_E_INVALIDSTATE, CQuorInterface::WrapperToMboxNotify(5, pCoe, (EC_T_BYTE*)abyEmcy, 8, 0));
}
