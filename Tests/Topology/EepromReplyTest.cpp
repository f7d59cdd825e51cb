/*
 * Replies of the scan's EEPROM reading, crafted: each is taken only in the
 * step that sent it, the status polls count a slave only when it is idle (or
 * reports a checksum error), the per-slave checksum read raises its
 * notification, and the data register read of each entry is stored where the
 * entry belongs; replies that do not carry what was asked are not used.
 */
#include "EepromRig.h"

#include <cstring>

#include "EcError.h"

namespace {

const EC_T_WORD C_wStation = 0x1001;

// Hands crafted replies to the topology's EEPROM handler without a bus or a running machine. Each
// test sets the step through Processed and reads the outcome from the processed counter, from the
// fields of pBus or from the notification sink.
class EepromReply : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pBus                 = r.AppendBusSlave(C_wStation);
        t.m_eCurSubState     = ecbtsms_readbusconfig_wait;
        t.m_dwCurEEPEntryIdx = ECBT_EEP_IDX_VENDORID;
    }
    /* the replies counted as processed when it arrives in eState */
    EC_T_DWORD Processed(EC_T_DWORD dwInvokeId, ECBTSM_T_EEEPSTATES eState, std::vector<EC_T_BYTE> aReply,
                         EC_T_DWORD dwResult = EC_E_NOERROR)
    {
        t.m_eCurEEPState       = eState;
        // Cleared before each delivery, so the result is what this one reply added: 1 when taken,
        // 0 when not. A count left by an earlier reply would hide a refusal.
        t.m_dwEcatCmdProcessed = 0;
        EepromReplyAccess::Deliver(t, dwInvokeId, aReply, dwResult);
        return t.m_dwEcatCmdProcessed;
    }
    static std::vector<EC_T_BYTE> Status(EC_T_BYTE byCmd, EC_T_BYTE byHigh, EC_T_WORD wWkc = 1)
    {
        // Only the high byte varies between the cases. It carries the flags, as the low byte
        // arrives first: {0x40, 0x80} is the word 0x8040. FPRD replies carry the station address,
        // broadcasts carry 0.
        return Datagram(byCmd, (byCmd == EC_CMD_TYPE_FPRD) ? C_wStation : 0, 0x0502, {0x40, byHigh}, wWkc);
    }
    static std::vector<EC_T_BYTE> Value(std::vector<EC_T_BYTE> aData, EC_T_WORD wWkc = 1, EC_T_WORD wAdp = C_wStation)
    {
        return Datagram(EC_CMD_TYPE_FPRD, wAdp, 0x0508, aData, wWkc);
    }

    // r must stay declared before t: members are initialised in this order, and t binds to the
    // topology reached through r.
    TopologyRig     r{false};
    CEcBusTopology& t    = *r.pTopo;
    CEcBusSlave*    pBus = nullptr;
};

} // namespace

// Each reply is delivered four times with one condition changed at a time, so an unexpected count
// points to that condition: the step, the result or the sub state.
TEST_F(EepromReply, EachReplyIsTakenOnlyInTheStepThatSentIt)
{
    struct Case
    {
        EC_T_DWORD             dwInvokeId;
        ECBTSM_T_EEEPSTATES    eWait;
        std::vector<EC_T_BYTE> aReply;
    };
    // The broadcast writes come back with a working counter of 3 although one slave is recorded,
    // and still count, so acceptance does not ask for a match with the list.
    const Case aCases[] = {
        {INVOKE_ID_SB_EEP_ACQACCESS, ecbtsme_acq_eep_access_wait, Datagram(EC_CMD_TYPE_BWR, 0, 0x0500, {0}, 3)},
        {INVOKE_ID_SB_EEP_CHKPREBUSY, ecbtsme_chkprebusy_wait, Status(EC_CMD_TYPE_BRD, 0)},
        {INVOKE_ID_SB_EEP_CHKSUMERROR, ecbtsme_checksumerror_wait, Status(EC_CMD_TYPE_FPRD, 0)},
        {INVOKE_ID_SB_EEP_WRITEADDR, ecbtsme_writeaddr_wait, Datagram(EC_CMD_TYPE_BWR, 0, 0x0502, {0, 1, 8, 0, 0, 0}, 3)},
        {INVOKE_ID_SB_EEP_CHKBUSY, ecbtsme_chkbusy_wait, Status(EC_CMD_TYPE_BRD, 0)},
        {INVOKE_ID_SB_EEP_READVALUE, ecbtsme_readvalue_wait, Value({1, 2, 3, 4})},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(1u, Processed(c.dwInvokeId, c.eWait, c.aReply)) << std::hex << c.dwInvokeId;
        /* a late reply, in the next step */
        EXPECT_EQ(0u, Processed(c.dwInvokeId, (ECBTSM_T_EEEPSTATES)(c.eWait + 1), c.aReply)) << std::hex << c.dwInvokeId;
        /* a datagram that did not come back */
        EXPECT_EQ(0u, Processed(c.dwInvokeId, c.eWait, c.aReply, EC_E_TIMEOUT)) << std::hex << c.dwInvokeId;
        /* while the scan is not reading the EEPROM */
        t.m_eCurSubState = ecbtsms_readbusconfig_done;
        EXPECT_EQ(0u, Processed(c.dwInvokeId, c.eWait, c.aReply)) << std::hex << c.dwInvokeId;
        // Restored for the next case and for the two checks after the loop. With the sub state
        // left at done, those would give 0 whatever their working counter.
        t.m_eCurSubState = ecbtsms_readbusconfig_wait;
    }
    /* no slave answered a broadcast */
    EXPECT_EQ(0u, Processed(INVOKE_ID_SB_EEP_ACQACCESS, ecbtsme_acq_eep_access_wait,
                            Datagram(EC_CMD_TYPE_BWR, 0, 0x0500, {0}, 0)));
    EXPECT_EQ(0u, Processed(INVOKE_ID_SB_EEP_WRITEADDR, ecbtsme_writeaddr_wait,
                            Datagram(EC_CMD_TYPE_BWR, 0, 0x0502, {0, 1, 8, 0, 0, 0}, 0)));
}

TEST_F(EepromReply, StatusPollsCountOnlyIdleEepromsAndNoteChecksumErrors)
{
    struct Case
    {
        EC_T_DWORD             dwInvokeId;
        std::vector<EC_T_BYTE> aReply;
        EC_T_DWORD             dwProcessed;
        bool                   bChecksumError;
    };
    // Flags combine: 0x18 is 0x10 and 0x08 together. In the first poll 0x10 alone holds the reply
    // back, but with 0x08 added it counts and the error is noted. In the busy poll the same 0x18
    // counts and notes nothing.
    const Case aCases[] = {
        {INVOKE_ID_SB_EEP_CHKPREBUSY, Status(EC_CMD_TYPE_BRD, 0x00), 1, false},
        {INVOKE_ID_SB_EEP_CHKPREBUSY, Status(EC_CMD_TYPE_BRD, 0x10), 0, false}, /* still loading */
        {INVOKE_ID_SB_EEP_CHKPREBUSY, Status(EC_CMD_TYPE_BRD, 0x80), 0, false}, /* busy */
        {INVOKE_ID_SB_EEP_CHKPREBUSY, Status(EC_CMD_TYPE_BRD, 0x08), 1, true},
        {INVOKE_ID_SB_EEP_CHKPREBUSY, Status(EC_CMD_TYPE_BRD, 0x18), 1, true}, /* a failed load says both */
        {INVOKE_ID_SB_EEP_CHKPREBUSY, Status(EC_CMD_TYPE_BRD, 0x00, 0), 0, false},
        {INVOKE_ID_SB_EEP_CHKPREBUSY, Datagram(EC_CMD_TYPE_BRD, 0, 0x0502, {0x40}, 1), 0, false}, /* not the 2 bytes */
        {INVOKE_ID_SB_EEP_CHKBUSY, Status(EC_CMD_TYPE_BRD, 0x00), 1, false},
        {INVOKE_ID_SB_EEP_CHKBUSY, Status(EC_CMD_TYPE_BRD, 0x80), 0, false},
        {INVOKE_ID_SB_EEP_CHKBUSY, Status(EC_CMD_TYPE_BRD, 0x18), 1, false}, /* only busy holds the read back */
        {INVOKE_ID_SB_EEP_CHKBUSY, Status(EC_CMD_TYPE_BRD, 0x00, 0), 0, false},
    };
    for (const Case& c : aCases) {
        // Cleared for each row, so that what a row with 0x08 sets cannot show up in the later rows
        // that expect false.
        t.m_bEEPChkSumErrorDetected = EC_FALSE;
        ECBTSM_T_EEEPSTATES eWait =
            (c.dwInvokeId == INVOKE_ID_SB_EEP_CHKPREBUSY) ? ecbtsme_chkprebusy_wait : ecbtsme_chkbusy_wait;
        EXPECT_EQ(c.dwProcessed, Processed(c.dwInvokeId, eWait, c.aReply)) << std::hex << c.dwInvokeId << " " << &c - aCases;
        EXPECT_EQ(c.bChecksumError, t.m_bEEPChkSumErrorDetected != EC_FALSE) << &c - aCases;
    }
}

TEST_F(EepromReply, TheSlaveThatReportsAChecksumErrorIsNotified)
{
    EXPECT_EQ(1u, Processed(INVOKE_ID_SB_EEP_CHKSUMERROR, ecbtsme_checksumerror_wait, Status(EC_CMD_TYPE_FPRD, 0x00)));
    // The reply without the error bit is counted as well but raises nothing, so the single
    // notification asserted below comes from the second reply.
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_EEPROM_CHECKSUM_ERROR));
    EXPECT_EQ(1u, Processed(INVOKE_ID_SB_EEP_CHKSUMERROR, ecbtsme_checksumerror_wait, Status(EC_CMD_TYPE_FPRD, 0x08)));
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_EEPROM_CHECKSUM_ERROR));
    const NotificationRecord* pRec = r.oSink.Last(EC_NOTIFY_EEPROM_CHECKSUM_ERROR);
    ASSERT_EQ(EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_EEPROM_CHECKSUM_ERROR_DESC), pRec->dwSize);
    EC_T_ERROR_NOTIFICATION_DESC oErr;
    memcpy(&oErr, pRec->aPayload.data(), pRec->aPayload.size());
    EXPECT_EQ(EC_NOTIFY_EEPROM_CHECKSUM_ERROR, oErr.dwNotifyErrorCode);
    EXPECT_EQ(C_wStation, oErr.desc.EEPROMChecksumErrorDesc.SlaveProp.wStationAddress);
    EXPECT_EQ(pBus->GetAutoIncAddr(), oErr.desc.EEPROMChecksumErrorDesc.SlaveProp.wAutoIncAddr);
    // pBus is not paired with a configured slave in this test, and the name expected for it is
    // this fixed text.
    EXPECT_STREQ("Unknown", oErr.desc.EEPROMChecksumErrorDesc.SlaveProp.achName);
}

TEST_F(EepromReply, TheDataOfEachEntryIsStoredWhereItBelongs)
{
    // Four different bytes show both the byte order and the half a word came from: low byte first
    // they give 0x44332211, with 0x2211 as low word and 0x4433 as high word.
    const std::vector<EC_T_BYTE> aData = {0x11, 0x22, 0x33, 0x44};
    struct Case
    {
        EC_T_DWORD  dwIdx;
        EC_T_DWORD* pdwValue; /* the whole 32 bits */
        EC_T_WORD*  pwLow;
        EC_T_WORD*  pwHigh;
    };
    // A null pointer means that part is not checked for the entry: the protocol entry compares its
    // low word only. The pointers lead into pBus itself, which the loop resets in place, so they
    // stay valid.
    const Case aCases[] = {
        {ECBT_EEP_IDX_VENDORID, &pBus->m_dwVendorId, nullptr, nullptr},
        {ECBT_EEP_IDX_PRODUCTCODE, &pBus->m_dwProductCode, nullptr, nullptr},
        {ECBT_EEP_IDX_REVISION, &pBus->m_dwRevisionNumber, nullptr, nullptr},
        {ECBT_EEP_IDX_SERIAL, &pBus->m_dwSerialNumber, nullptr, nullptr},
        {ECBT_EEP_IDX_BOOTRCVMBX, nullptr, &pBus->m_wBootRcvMbxOffset, &pBus->m_wBootRcvMbxSize},
        {ECBT_EEP_IDX_BOOTSNDMBX, nullptr, &pBus->m_wBootSndMbxOffset, &pBus->m_wBootSndMbxSize},
        {ECBT_EEP_IDX_STDRCVMBX, nullptr, &pBus->m_wStdRcvMbxOffset, &pBus->m_wStdRcvMbxSize},
        {ECBT_EEP_IDX_STDSNDMBX, nullptr, &pBus->m_wStdSndMbxOffset, &pBus->m_wStdSndMbxSize},
        {ECBT_EEP_IDX_MBXPROTOCOL, nullptr, &pBus->m_wMbxSupportedProtocols, nullptr},
    };
    for (const Case& c : aCases) {
        // Resets the record before every entry. All entries get the same data, so a value left by
        // an earlier one could otherwise satisfy a later check.
        pBus->InitInstance(r.pMaster.get());
        t.m_dwCurEEPEntryIdx = c.dwIdx;
        EXPECT_EQ(1u, Processed(INVOKE_ID_SB_EEP_READVALUE, ecbtsme_readvalue_wait, Value(aData))) << c.dwIdx;
        if (c.pdwValue != nullptr) {
            EXPECT_EQ(0x44332211u, *c.pdwValue) << c.dwIdx;
        }
        if (c.pwLow != nullptr) {
            EXPECT_EQ(0x2211, *c.pwLow) << c.dwIdx;
        }
        if (c.pwHigh != nullptr) {
            EXPECT_EQ(0x4433, *c.pwHigh) << c.dwIdx;
        }
    }

    /* the alias entry stores nothing (the alias is the ESC's register), nor do the categories of a plain slave */
    for (EC_T_DWORD dwIdx : {(EC_T_DWORD)ECBT_EEP_IDX_ALIAS, (EC_T_DWORD)ECBT_EEP_IDX_CATEGORIES}) {
        pBus->InitInstance(r.pMaster.get());
        pBus->m_wStationFixedAddress = C_wStation;
        t.m_dwCurEEPEntryIdx         = dwIdx;
        // The reply still counts as processed although nothing is stored, and the fields below
        // keep the values InitInstance gave them.
        EXPECT_EQ(1u, Processed(INVOKE_ID_SB_EEP_READVALUE, ecbtsme_readvalue_wait, Value(aData))) << dwIdx;
        EXPECT_EQ(0xFFFFFFFFu, pBus->m_dwVendorId);
        EXPECT_EQ(0, pBus->m_wStationAliasAddress);
        EXPECT_EQ(0, pBus->m_wMbxSupportedProtocols);
    }
}

TEST_F(EepromReply, AValueNotReadFromExactlyOneKnownSlaveIsNotUsed)
{
    const std::vector<EC_T_BYTE> aData = {0x11, 0x22, 0x33, 0x44};
    /* two slaves at one station address, none, an unknown address, a reply of another length */
    EXPECT_EQ(0u, Processed(INVOKE_ID_SB_EEP_READVALUE, ecbtsme_readvalue_wait, Value(aData, 2)));
    EXPECT_EQ(0u, Processed(INVOKE_ID_SB_EEP_READVALUE, ecbtsme_readvalue_wait, Value(aData, 0)));
    EXPECT_EQ(0u, Processed(INVOKE_ID_SB_EEP_READVALUE, ecbtsme_readvalue_wait, Value(aData, 1, 0x2222)));
    EXPECT_EQ(0u, Processed(INVOKE_ID_SB_EEP_READVALUE, ecbtsme_readvalue_wait, Value({0x11, 0x22})));
    EXPECT_EQ(0u, Processed(INVOKE_ID_SB_EEP_READVALUE, ecbtsme_readvalue_wait, Value({1, 2, 3, 4, 5, 6, 7, 8})));
    // The vendor ID was the current entry throughout, so any of the five values, had it been used,
    // would have replaced the initial 0xFFFFFFFF.
    EXPECT_EQ(0xFFFFFFFFu, pBus->m_dwVendorId);
}
