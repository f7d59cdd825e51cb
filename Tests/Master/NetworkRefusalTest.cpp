/*
 * A network that does not follow the master (the embedded ENI's, mirrored): a slave refusing a state with an AL
 * status code, one that never answers, an init command whose reply differs, a slave that drops out in OP and
 * comes back. In each case what the master reports, that its states are where the slaves really are, that no
 * working-counter mask is left behind, and that the next request works.
 */
#include "NetworkRig.h"

#include "EcError.h"
#include "EcNotification.h"
#include "EcSlave.h"
#include "EcText.h"
#include "SimEniNetwork.h"

#include <functional>
#include <string>

namespace {

const EC_T_WORD C_wInit   = eEcatState_INIT;
const EC_T_WORD C_wPreop  = eEcatState_PREOP;
const EC_T_WORD C_wSafeop = eEcatState_SAFEOP;
const EC_T_WORD C_wOp     = eEcatState_OP;

const size_t    C_nEl4132   = 5; /* a slave with its own controller: the terminals in device emulation take any state */
const size_t    C_nLast     = 7; /* the last slave, the customer's device */
const EC_T_WORD C_wAlErrorFlag = 0x0010;

/* each configured slave's state is its slave's on the segment, and the master's the lowest of them */
void ExpectReportedAsOnTheBus(const NetworkRig& r)
{
    EC_T_WORD wLowest = C_wOp;
    for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
        const CEcSlave* pSlave = r.pMaster->m_ppEcSlave[i];
        if (pSlave->m_ePresenceOnBus != ePRESENT) {
            continue;
        }
        EC_T_WORD wOnBus = (EC_T_WORD)(r.pSegment->Slave(i).AlStatus() & DEVICE_STATE_MASK);
        EXPECT_EQ(wOnBus, pSlave->m_wCurrStateMachDevState) << i;
        wLowest = EC_MIN(wLowest, wOnBus);
    }
    EXPECT_TRUE(r.pMaster->m_bStateMachIsStable);
    EXPECT_EQ(wLowest, r.pMaster->m_wCurMasterDeviceState);
    EXPECT_EQ(0u, r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt);
}

const EC_T_INITCMD_ERR_DESC& InitCmdError(const NotificationRecord& oRec)
{
    return ((const EC_T_ERROR_NOTIFICATION_DESC*)oRec.aPayload.data())->desc.InitCmdErrDesc;
}

} // namespace

TEST(NetworkRefusal, ASlaveThatDoesNotFollowEndsTheChangeWhereTheNetworkStands)
{
    struct Row
    {
        const char*                         szCase;
        std::function<void(SimEniNetwork&)> fnVary;
        EC_T_WORD                           wStaysIn;  /* where the slave, and so the master, stays */
        EC_T_WORD                           wOthersIn; /* where the others are: the end of the failed transition */
        EC_T_WORD                           wAlCode;   /* its AL status code (with the error flag), 0: none */
        const char*                         szCodeText;
        const char*                         szFailed;  /* the transition and command in the failure report */
        const char*                         szComment;
        bool                                bValidation; /* a validation report comes before the failure */
        std::function<void(SimSlave&)>      fnFault;     /* the slave changed once the bus is scanned, or none */
        std::function<void(SimSlave&)>      fnMend;      /* the slave made to follow again, or none */
    };
    const Row aRows[] = {
        {"refuses PREOP", [](SimEniNetwork& n) { n.RefuseState(C_nEl4132, C_wPreop, 0x0016); }, C_wInit, C_wPreop, 0x0016,
         "Invalid mailbox configuration in PREOP", "INIT to PREOP", "check device state for PREOP", false, nullptr, nullptr},
        {"refuses SAFEOP", [](SimEniNetwork& n) { n.RefuseState(C_nEl4132, C_wSafeop, 0x001E); }, C_wPreop, C_wSafeop,
         0x001E, "Invalid Input Configuration", "PREOP to SAFEOP", "check device state for SAFEOP", false, nullptr, nullptr},
        {"refuses OP", [](SimEniNetwork& n) { n.RefuseState(C_nEl4132, C_wOp, 0x001D); }, C_wSafeop, C_wOp, 0x001D,
         "Invalid Output Configuration", "SAFEOP to OP", "check device state for OP", false, nullptr, nullptr},
        /* the check of PREOP gives up after 3 tries of 5 s; the request stays with the slave */
        {"never answers PREOP",
         [](SimEniNetwork& n) { n.AnswerLate(C_nEl4132, C_wPreop, SimSlaveConfig::kAlNeverAnswers); }, C_wInit, C_wPreop,
         0, nullptr, "INIT to PREOP", "check device state for PREOP", true, nullptr, nullptr},
        /* Its AL status reads OP whatever it is in: the first check, of INIT, never matches. The command serves
         * several transitions and the report names them all. */
        {"reads another AL status", nullptr, C_wInit, C_wPreop, 0, nullptr, "IP+PI+BI+SI+OI", "check device state for INIT",
         true, [](SimSlave& s) { s.SetRegisterFaults({SimRegisterFault{0x0130, 2, {C_wOp, 0}}}); },
         [](SimSlave& s) { s.SetRegisterFaults({}); }},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szCase);
        MasterOnBusOptions o;
        o.fnVary = row.fnVary;
        NetworkRig r(o);
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        if (row.fnFault) {
            row.fnFault(r.pSegment->Slave(C_nEl4132));
        }
        r.Request(C_wOp);
        EXPECT_LT(r.Drive(16000), 16000u);

        /* all slaves must reach the state: the change ends where the slave stayed */
        EXPECT_EQ(EC_E_SLAVE_ERROR, r.pMaster->m_dwMasterStateMachineResult);
        ExpectReportedAsOnTheBus(r);
        EXPECT_EQ(row.wStaysIn, r.pMaster->m_wCurMasterDeviceState);
        CEcSlave* pSlave = r.pMaster->m_ppEcSlave[C_nEl4132];
        EXPECT_TRUE(pSlave->m_bInitCmdFailedError);
        for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
            EXPECT_EQ((i == C_nEl4132) ? row.wStaysIn : row.wOthersIn, r.pMaster->m_ppEcSlave[i]->m_wCurrStateMachDevState)
                << i;
        }

        /* the init-command reports: a validation that ran out of time, then the failure of the transition */
        ASSERT_EQ(row.bValidation ? 2u : 1u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
        const NotificationRecord& oFirst = *std::find_if(r.oSink.m_aRecords.begin(), r.oSink.m_aRecords.end(),
                                                         [](const NotificationRecord& n) {
                                                             return n.dwCode == EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR;
                                                         });
        EXPECT_EQ(row.bValidation ? eInitCmdErr_VALIDATION_ERR : eInitCmdErr_FAILED, InitCmdError(oFirst).EErrorType);
        const EC_T_INITCMD_ERR_DESC& oFailed = InitCmdError(*r.oSink.Last(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
        EXPECT_EQ(eInitCmdErr_FAILED, oFailed.EErrorType);
        EXPECT_STREQ(row.szFailed, oFailed.achStateChangeName);
        EXPECT_STREQ(row.szComment, oFailed.szComment);
        EXPECT_EQ(1006, oFailed.SlaveProp.wStationAddress);

        /* The ENI reads the AL status alone, without its code: the slave error is flagged, and the interface's AL
         * status refresh reads the code and reports it. */
        EXPECT_EQ(row.wAlCode != 0, r.pMaster->m_bSlaveErrorDetected != EC_FALSE);
        if (row.wAlCode != 0) {
            ASSERT_EQ(EC_E_NOERROR, r.RefreshAlStatus());
            const NotificationRecord* pRec = r.oSink.Last(EC_NOTIFY_SLAVE_ERROR_STATUS_INFO);
            ASSERT_NE(nullptr, pRec);
            const EC_T_SLAVE_ERROR_INFO_DESC& oErr =
                ((const EC_T_ERROR_NOTIFICATION_DESC*)pRec->aPayload.data())->desc.SlaveErrInfoDesc;
            EXPECT_EQ(1006, oErr.SlaveProp.wStationAddress);
            EXPECT_EQ(row.wStaysIn | C_wAlErrorFlag, oErr.wStatus);
            EXPECT_EQ(row.wAlCode, oErr.wStatusCode);
            EXPECT_STREQ(row.szCodeText, EcErrorText(EC_TXT_AL_STATUS_BASE + oErr.wStatusCode));
        }

        /* nothing stuck: back to INIT, and, where the slave follows again, up to OP */
        if (row.fnMend) {
            row.fnMend(r.pSegment->Slave(C_nEl4132));
        }
        r.Request(C_wInit);
        EXPECT_LT(r.Drive(500), 500u);
        EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
        ExpectReportedAsOnTheBus(r);
        EXPECT_EQ(C_wInit, r.pMaster->m_wCurMasterDeviceState);
        if (row.fnMend) {
            r.Request(C_wOp);
            EXPECT_LT(r.Drive(500), 500u);
            EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
            ExpectReportedAsOnTheBus(r);
            EXPECT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
        }
    }
}

TEST(NetworkRefusal, ASlaveRemovedInOpIsReportedAbsentAndBackInInitUntilTheStateIsAskedForAgain)
{
    NetworkRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    r.Request(C_wOp);
    EXPECT_LT(r.Drive(500), 500u);
    ExpectReportedAsOnTheBus(r);
    CEcSlave* pSlave = r.pMaster->m_ppEcSlave[C_nLast];

    /* power off: the AL status read misses a slave, and so do the process data; the interface scans the bus on
     * the topology change */
    r.pSegment->SetPower(C_nLast, false);
    r.Jobs(3);
    EXPECT_EQ(7, r.pMaster->m_wALStatusWkc);
    EXPECT_TRUE(r.pMaster->m_pBusTopology->IsTopologyChanging());
    EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, r.Scan());
    EXPECT_EQ(eABSENT, pSlave->m_ePresenceOnBus);
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));
    EXPECT_EQ(1008, EcGetWord(r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE)->aPayload.data()));
    EXPECT_EQ(0, r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE)->aPayload[2]);
    /* the master stays where the slaves that are there are */
    EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
    ExpectReportedAsOnTheBus(r);

    /* power on: back in INIT, reported present and in a state other than the one expected */
    r.pSegment->SetPower(C_nLast, true);
    r.Jobs(3);
    EXPECT_EQ(EC_E_NOERROR, r.Scan());
    EXPECT_EQ(ePRESENT, pSlave->m_ePresenceOnBus);
    ASSERT_EQ(2u, r.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));
    EXPECT_EQ(1, r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE)->aPayload[2]);
    const NotificationRecord* pUnexpected = r.oSink.Last(EC_NOTIFY_SLAVE_UNEXPECTED_STATE);
    ASSERT_NE(nullptr, pUnexpected);
    const EC_T_SLAVE_UNEXPECTED_STATE_DESC& oUnexp =
        ((const EC_T_ERROR_NOTIFICATION_DESC*)pUnexpected->aPayload.data())->desc.SlaveUnexpectedStateDesc;
    EXPECT_EQ(1008, oUnexp.SlaveProp.wStationAddress);
    EXPECT_EQ(eEcatState_INIT, oUnexp.curState);
    EXPECT_EQ(eEcatState_OP, oUnexp.expState);
    EXPECT_EQ(C_wInit, pSlave->m_wCurrStateMachDevState);
    EXPECT_EQ(C_wInit, r.pSegment->Slave(C_nLast).AlStatus());
    EXPECT_EQ(0u, r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt);

    /* Nothing brings it back by itself (hot connect and the interface's orders do that); the next request of the
     * state the master stands in asks it for it again */
    r.Jobs(100);
    EXPECT_EQ(C_wInit, r.pSegment->Slave(C_nLast).AlStatus());
    r.Request(C_wOp);
    EXPECT_EQ(EC_MASTER_STATE_WAIT_SLAVE, r.pMaster->m_eCurMasterLogicalState);
    EXPECT_LT(r.Drive(500), 500u);
    EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
    ExpectReportedAsOnTheBus(r);
    EXPECT_EQ(C_wOp, r.pSegment->Slave(C_nLast).AlStatus());
}
