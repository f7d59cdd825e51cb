/*
 * A ring broken while a CoE upload is under way, at points spread over the
 * transfer, of a slave in front of the break and of one behind it: the
 * transfer ends within its time-out, with the object's value or with a code,
 * and the next transfer over the broken ring brings the value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "EcError.h"
#include "EcMaster.h"
#include "HostPlatform.h"
#include "QueueRefusal.h"
#include "RedRingRig.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 5000;
const EC_T_DWORD C_dwSdoTimeoutMs   = 3000;
const EC_T_DWORD C_dwLineCycles     = 3000; /* a line-state change seen within */

struct Upload {
    EC_T_DWORD dwRes;
    EC_T_DWORD dwRead;
    EC_T_DWORD dwValue;
    uint64_t   qwMs;
};

/* the first and the last slave with a mailbox */
void MailboxSlaves(RedRingRig& oRing, EC_T_DWORD* pdwFirst, EC_T_DWORD* pdwLast)
{
    const CZentrel& oMaster = *oRing.oRig.pIf->m_oVelEcatDesc.poMaster;
    *pdwFirst               = oMaster.m_nCfgSlaveCount;
    *pdwLast                = 0;
    for (EC_T_DWORD s = 0; s < oMaster.m_nCfgSlaveCount; s++) {
        if (oMaster.m_ppEcSlave[s]->HasMailBox()) {
            *pdwFirst = EC_MIN(*pdwFirst, s);
            *pdwLast  = s;
        }
    }
}

/* the vendor ID of the slave, and the manual time the upload took */
Upload UploadVendorId(RedRingRig& oRing, EC_T_DWORD dwSlave)
{
    Upload oUp{};
    oUp.dwRes = oRing.oRig.oApi.Run([&] {
        EC_T_BYTE        abyValue[4] = {0};
        const uint64_t   qwStart     = HostTimeNowUs();
        const EC_T_DWORD dwRet       = oRing.oRig.pIf->CoeSdoUpload(dwSlave, 0x1018, 1, abyValue, sizeof(abyValue),
                                                                    &oUp.dwRead, C_dwSdoTimeoutMs, 0);
        oUp.qwMs                     = (HostTimeNowUs() - qwStart) / 1000;
        memcpy(&oUp.dwValue, abyValue, sizeof(oUp.dwValue));
        return dwRet;
    });
    return oUp;
}

/* an upload that may have met a fault: ended within its time-out, with the value when it succeeded */
void ExpectInTimeWithValueOrCode(const Upload& oUp, const Upload& oRef)
{
    EXPECT_LE(oUp.qwMs, (uint64_t)C_dwSdoTimeoutMs + 1);
    if (oUp.dwRes == EC_E_NOERROR) {
        EXPECT_EQ(oUp.dwRead, 4u);
        EXPECT_EQ(oUp.dwValue, oRef.dwValue);
    }
}

/* the ring in OP; it breaks in front of the last slave with a mailbox */
class IfRedMailboxBreak : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(oRing.ToOp(C_dwStateTimeoutMs), EC_E_NOERROR);
        MailboxSlaves(oRing, &dwFirst, &dwLast);
        ASSERT_LT(dwFirst, dwLast);
    }
    RedRingRig oRing;
    EC_T_DWORD dwFirst = 0, dwLast = 0;
};

} // namespace

TEST_F(IfRedMailboxBreak, AnUploadCutByABreakEndsInTimeAndTheNextOneBringsTheValue)
{
    for (const EC_T_DWORD dwSlave : {dwFirst, dwLast}) {
        const Upload oRef = UploadVendorId(oRing, dwSlave);
        ASSERT_EQ(oRef.dwRes, EC_E_NOERROR);
        ASSERT_GT(oRef.qwMs, 0u);
        /* the break at every cycle of the time an upload takes on the intact ring */
        for (uint64_t qwAt = 0; qwAt <= oRef.qwMs; qwAt++) {
            SCOPED_TRACE(::testing::Message() << "slave " << dwSlave << ", break after " << qwAt << " cycles");
            oRing.ScheduleCable(dwLast, 0, false, (EC_T_DWORD)qwAt);
            ExpectInTimeWithValueOrCode(UploadVendorId(oRing, dwSlave), oRef);
            EXPECT_LE(oRing.CyclesUntil([&] { return oRing.LineBreak(); }, C_dwLineCycles), C_dwLineCycles);
            const Upload oNext = UploadVendorId(oRing, dwSlave);
            EXPECT_EQ(oNext.dwRes, EC_E_NOERROR);
            EXPECT_EQ(oNext.dwValue, oRef.dwValue);

            oRing.SetCable(dwLast, 0, true);
            EXPECT_LE(oRing.CyclesUntil([&] { return !oRing.LineBreak(); }, C_dwLineCycles), C_dwLineCycles);
            EXPECT_EQ(UploadVendorId(oRing, dwSlave).dwRes, EC_E_NOERROR) << "on the repaired ring";
        }
    }
    EXPECT_EQ(oRing.MasterState(), (EC_T_WORD)eEcatState_OP);
}

/* on the broken ring, the mailbox write of an upload cannot be queued: once, the upload still ends in time;
 * for good, it ends with a code in time; either way the next upload brings the value */
TEST_F(IfRedMailboxBreak, AnUploadWhoseMailboxWriteIsRefusedOnABrokenRingEndsInTime)
{
    oRing.SetCable(dwLast, 0, false);
    ASSERT_LE(oRing.CyclesUntil([&] { return oRing.LineBreak(); }, C_dwLineCycles), C_dwLineCycles);
    for (const EC_T_DWORD dwSlave : {dwFirst, dwLast}) {
        const Upload oRef = UploadVendorId(oRing, dwSlave);
        ASSERT_EQ(oRef.dwRes, EC_E_NOERROR);
        for (const uint32_t dwTimes : {1u, 0u}) {
            SCOPED_TRACE(::testing::Message() << "slave " << dwSlave << ", refused " << dwTimes << " times (0: for good)");
            std::unique_ptr<QueueRefusal> pKnob;
            oRing.Held([&] { pKnob.reset(new QueueRefusal(eMbxInvokeId_SEND_TO_SLAVE, eMbxInvokeId_SEND_TO_SLAVE, 0, dwTimes)); });
            const Upload oRefused = UploadVendorId(oRing, dwSlave);
            ExpectInTimeWithValueOrCode(oRefused, oRef);
            if (dwTimes == 0) {
                EXPECT_NE(oRefused.dwRes, EC_E_NOERROR);
            }
            oRing.Held([&] {
                EXPECT_GE(pKnob->Refused(), 1u);
                pKnob.reset();
            });
            const Upload oNext = UploadVendorId(oRing, dwSlave);
            EXPECT_EQ(oNext.dwRes, EC_E_NOERROR);
            EXPECT_EQ(oNext.dwValue, oRef.dwValue);
        }
    }
    EXPECT_EQ(oRing.MasterState(), (EC_T_WORD)eEcatState_OP);
}
