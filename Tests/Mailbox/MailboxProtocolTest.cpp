/* A slave whose ENI does not configure a protocol: its mailboxes of that protocol are dropped and counted, never
 * handed to a client the slave does not have, a CoE init command it carries anyway ends its transition at the
 * command's time-out, and a VoE the ENI declares has no receive object to read yet */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "MasterENI.h"

#include <string>

namespace {

const EC_T_WORD C_wEl4132 = 1006;
const size_t    C_nEl4132 = 5;

/* the embedded ENI with the EL4132's CoE protocol line replaced (its CoE init commands stay) */
std::string EniWithEl4132Protocols(const std::string& oProtocols)
{
    std::string       oDoc((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    const std::string oCoe = "<Protocol>CoE</Protocol>";
    const size_t      nAt  = oDoc.find(oCoe, oDoc.find("<PhysAddr>1006</PhysAddr>"));
    EXPECT_NE(std::string::npos, nAt);
    oDoc.replace(nAt, oCoe.size(), oProtocols);
    return oDoc;
}

MasterOnBusOptions WithEni(const std::string& oDoc)
{
    MasterOnBusOptions o;
    o.pEniDoc = &oDoc;
    return o;
}

/* the mailbox rig on that ENI, and its EL4132 */
struct El4132Rig
{
    explicit El4132Rig(const std::string& oProtocols)
        : oDoc(EniWithEl4132Protocols(oProtocols)), r(WithEni(oDoc)), pSlave(r.MbSlave(C_wEl4132))
    {
    }
    bool Up() const { return (r.dwScanResult == EC_E_NOERROR) && (pSlave != nullptr); }

    const std::string oDoc;
    MailboxBusRig     r;
    CEcMbSlave*       pSlave;
};

/* a mailbox message from the slave: header (length, address 0, type), then the body */
std::vector<uint8_t> Message(EC_T_BYTE byType, std::vector<uint8_t> aBody)
{
    std::vector<uint8_t> a = {(uint8_t)aBody.size(), 0, 0, 0, 0, byType};
    for (uint8_t by : aBody) {
        a.push_back(by);
    }
    return a;
}

} // namespace

TEST(MailboxProtocols, CoeMessagesOfASlaveWithoutCoeAreDroppedAndCounted)
{
    El4132Rig o("");
    ASSERT_TRUE(o.Up());
    MailboxBusRig& r      = o.r;
    CEcMbSlave*    pSlave = o.pSlave;
    ASSERT_EQ(nullptr, pSlave->m_pCoEDesc);
    r.CatchEmergencies();
    const std::vector<std::vector<uint8_t>> aMessages = {
        Message(ETHERCAT_MBOX_TYPE_CANOPEN, {0x00, 0x10, 0x10, 0x82, 0x11, 1, 2, 3, 4, 5}),      /* an emergency */
        Message(ETHERCAT_MBOX_TYPE_CANOPEN, {0x00, 0x30, 0x43, 0x18, 0x10, 1, 2, 0, 0, 0}),      /* an SDO answer */
        Message(ETHERCAT_MBOX_TYPE_CANOPEN, {0x00, 0x20, 0x80, 0x18, 0x10, 1, 0, 0, 4, 5}),      /* an SDO abort */
        Message(ETHERCAT_MBOX_TYPE_CANOPEN, {0x00, 0x80, 0x02, 0, 0, 0, 1, 0, 0x00, 0x10}),      /* SDO information */
        Message(ETHERCAT_MBOX_TYPE_VOE, {1, 2, 3, 4}),
    };
    for (const std::vector<uint8_t>& m : aMessages) {
        r.pSegment->Slave(C_nEl4132).PostMailbox(m);
    }
    r.Jobs(300);
    EXPECT_EQ(aMessages.size(), pSlave->m_dwMbxRecvNoClient);
    EXPECT_TRUE(r.aCompletions.empty());
    EXPECT_TRUE(r.Logged("CoE mailbox of 10 bytes dropped"));
    EXPECT_TRUE(r.Logged("VoE mailbox of 4 bytes dropped"));
}

TEST(MailboxProtocols, ACoeInitCommandOfASlaveWithoutCoeEndsItsTransitionAtItsTimeOut)
{
    El4132Rig o("");
    ASSERT_TRUE(o.Up());
    MailboxBusRig& r      = o.r;
    CEcMbSlave*    pSlave = o.pSlave;
    ASSERT_NE(0, pSlave->m_wMbxInitCmdsCount);
    /* its CoE command is written and comes back from the slave; the slave's answer has no client */
    r.Request(eEcatState_SAFEOP);
    r.Drive(5000);
    EXPECT_EQ(eEcatState_PREOP, pSlave->m_wCurrStateMachDevState);
    EXPECT_LE(1u, pSlave->m_dwMbxRecvNoClient);
    EXPECT_TRUE(r.Logged("Timeout"));
}

TEST(MailboxProtocols, AVoeTheEniDeclaresHasItsReceiveObjectToRead)
{
    El4132Rig o("<Protocol>CoE</Protocol><Protocol>VoE</Protocol>");
    ASSERT_TRUE(o.Up());
    CEcMbSlave* pSlave = o.pSlave;
    ASSERT_NE(nullptr, pSlave->m_pVoEDesc);
    ASSERT_EQ(ePRESENT, pSlave->m_ePresenceOnBus);
    EC_T_MBXTFERP* pObj = nullptr;
    EXPECT_EQ(EC_E_NOERROR, o.r.pMaster->GetVoeMbxTferObjBySlaveId(pSlave->m_dwSlaveId, &pObj));
    EXPECT_EQ(pSlave->m_pvVoeMbxTferObj, pObj);
    ASSERT_NE(nullptr, pObj);
    EXPECT_EQ(EC_MAILBOX_CMDID_VOE_READ, pObj->oEcMbxCmd.cmdId);
}
