/*
 * Test fixture: one simulated device's object dictionary and SDO server,
 * driven with raw mailbox messages; replies are collected as the slave's
 * send queue would get them.
 */
#ifndef SIM_COE_FIXTURE_H
#define SIM_COE_FIXTURE_H

#include "SimCoeDictionaryBuilder.h"
#include "SimSdoServer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

struct SimCoeReply
{
    std::vector<uint8_t> aMsg;
    bool bRepeatCounter = false;

    uint16_t MbxLength() const { return SimCoe::Get16(aMsg.data()); }
    uint8_t MbxType() const { return aMsg[5] & 0x0F; }
    uint8_t Service() const { return aMsg[7] >> 4; }
    uint8_t Cmd() const { return aMsg[8]; }
    uint16_t Index() const { return SimCoe::Get16(&aMsg[9]); }
    uint8_t SubIndex() const { return aMsg[11]; }
    uint32_t DataField() const { return SimCoe::Get32(&aMsg[12]); }
    bool IsAbort() const { return Service() == SimCoe::SrvSdoRequest && Cmd() == 0x80; }
};

class SimCoeTest : public ::testing::Test
{
protected:
    static constexpr uint16_t kMbx = 128; /* both mailboxes */
    static constexpr uint8_t kPreop = 2, kSafeop = 4, kOp = 8;

    SimCoeTest();

    /* Sends one CoE message (CoE header and what follows) as the master would. */
    void Send(uint8_t byService, const std::vector<uint8_t>& aBody, uint8_t byAlState = kPreop);
    void SendSdo(uint8_t byCmd, uint16_t wIndex, uint8_t bySub, uint32_t dwField, const std::vector<uint8_t>& aData = {},
                 uint8_t byAlState = kPreop);
    SimCoeReply Take();

    /* Whole transfers the way a client runs them; abort code or 0. */
    uint32_t Download(uint16_t wIndex, uint8_t bySub, const std::vector<uint8_t>& aData, bool bComplete = false,
                      uint8_t byAlState = kPreop);
    uint32_t Upload(uint16_t wIndex, uint8_t bySub, std::vector<uint8_t>& aData, bool bComplete = false,
                    uint8_t byAlState = kPreop);
    /* An SDO information request; the fragments' service data, joined. */
    std::vector<uint8_t> Info(uint8_t byOpCode, const std::vector<uint8_t>& aData, size_t* pnFragments = nullptr);

    SimObjectDictionary m_od;
    SimSdoServer m_server{m_od, kMbx};
    std::deque<SimCoeReply> m_replies;
    std::vector<uint16_t> m_pdoChanges;
    uint8_t m_byInfoOpCode = 0; /* op code of the last SDO information reply */
};

#endif /* SIM_COE_FIXTURE_H */
