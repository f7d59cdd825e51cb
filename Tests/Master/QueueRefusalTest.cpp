/*
 * Flows of the master that queue acyclic datagrams, each with its queueings refused as a full queue refuses them
 * (the queue's fault knob), on the embedded ENI's network: the master's init commands (before the slaves and
 * after them), the slaves' register init commands and the bus scan. A flow refused once goes on with its retry;
 * one refused for good ends with its code within its time-out, or, for a master init command, at the cancel of
 * the change; and nothing is left that stops the next run.
 */
#include "NetworkRig.h"
#include "QueueRefusal.h"

#include "EcBusTopology.h"
#include "EcFrameLoss.h"
#include "EniGenerator.h"
#include "EcBusTopologyTypes.h"
#include "EcError.h"
#include "EcNotification.h"
#include "EcSlave.h"

#include <cstdlib>
#include <string>

namespace {

const EC_T_WORD C_wInit = eEcatState_INIT;
const EC_T_WORD C_wOp   = eEcatState_OP;
/* the ENI's master init commands: a slave count before the slaves of INIT to PREOP, a write after them */
const EC_T_DWORD C_dwMasterBeforeIp = INVOKE_ID_MASTER_INITCMD_FIRST | ECAT_INITCMD_BEFORE | ECAT_INITCMD_I_P;
const EC_T_DWORD C_dwMasterAfterIp  = INVOKE_ID_MASTER_INITCMD_FIRST | ECAT_INITCMD_I_P;
/* a slave's register init commands carry their transition code */
const EC_T_DWORD C_dwSlaveIp = ECAT_INITCMD_I_P;
/* the master's commands time out after 1000 ms (time-out 0 in the ENI); a change up to OP takes some 100 cycles */
const EC_T_DWORD C_dwCommandTimeoutMs = 1000;
/* a slave's INIT to PREOP ends with its check of the state: 3 tries of 5 s, and some cycles to get there */
const EC_T_DWORD C_dwCheckStateTimeoutMs = 17000;
const EC_T_DWORD C_dwChangeJobs       = 400;

const EC_T_INITCMD_ERR_DESC& InitCmdError(const NotificationRecord& oRec)
{
    return ((const EC_T_ERROR_NOTIFICATION_DESC*)oRec.aPayload.data())->desc.InitCmdErrDesc;
}

/* the master reached OP, then back to INIT: nothing of the refusal is left behind */
void ExpectOpAndBack(NetworkRig& r)
{
    r.Request(C_wOp);
    EXPECT_LT(r.Drive(C_dwChangeJobs), C_dwChangeJobs);
    EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
    EXPECT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
    r.Request(C_wInit);
    EXPECT_LT(r.Drive(C_dwChangeJobs), C_dwChangeJobs);
    EXPECT_EQ(C_wInit, r.pMaster->m_wCurMasterDeviceState);
}

} // namespace

TEST(QueueRefusal, AnInitCommandRefusedOnceIsQueuedAgainAndTheChangeGoesOn)
{
    struct Row
    {
        const char* szCase;
        EC_T_DWORD  dwId;
        uint32_t    dwAfter; /* matching queueings let through first */
    };
    const Row aRows[] = {
        {"master command before the slaves", C_dwMasterBeforeIp, 0},
        {"master command after the slaves", C_dwMasterAfterIp, 0},
        {"first command of a slave", C_dwSlaveIp, 0},
        {"a later command of a slave", C_dwSlaveIp, 7},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szCase);
        NetworkRig r;
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        QueueRefusal oKnob(row.dwId, row.dwId, row.dwAfter, 1);
        r.Request(C_wOp);
        EXPECT_LT(r.Drive(C_dwChangeJobs), C_dwChangeJobs);
        EXPECT_EQ(1u, oKnob.Refused());
        EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
        EXPECT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR));
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
    }
}

/* a refusal is no lost reply: the command's own time-out does not end the change, the cancel of the state
 * request (at the request's time-out) does */
TEST(QueueRefusal, AMasterInitCommandThatCannotBeQueuedIsQueuedAgainUntilTheChangeIsCancelled)
{
    struct Row
    {
        const char* szCase;
        EC_T_DWORD  dwId;
        EC_T_DWORD  dwRefusedJobs; /* jobs with every queueing of the command refused before the cancel */
    };
    const Row aRows[] = {
        {"before the slaves", C_dwMasterBeforeIp, 10},
        {"before the slaves, past the command's time-out", C_dwMasterBeforeIp, 5 * C_dwCommandTimeoutMs},
        {"after the slaves, past the command's time-out", C_dwMasterAfterIp, C_dwChangeJobs + 5 * C_dwCommandTimeoutMs},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szCase);
        NetworkRig r;
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        {
            QueueRefusal oKnob(row.dwId, row.dwId, 0, 0);
            r.Request(C_wOp);
            ASSERT_EQ(row.dwRefusedJobs, r.Drive(row.dwRefusedJobs));
            ASSERT_FALSE(r.pMaster->m_bStateMachIsStable);
            const uint32_t dwRefused = oKnob.Refused();
            r.Jobs(10);
            EXPECT_GT(oKnob.Refused(), dwRefused) << "queued again in every cycle";
            EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR));
            r.pMaster->CancelMasterStateMachine();
            EXPECT_LT(r.Drive(20), 20u);
            EXPECT_TRUE(r.pMaster->m_bStateMachIsStable);
        }
        EXPECT_EQ(EC_E_CANCEL, r.pMaster->m_dwMasterStateMachineResult);
        EXPECT_EQ(0xFFFF, r.pMaster->m_nInitCmdsCurrent);
        ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR));
        EXPECT_EQ(eInitCmdErr_NO_RESPONSE, InitCmdError(*r.oSink.Last(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR)).EErrorType);
        EXPECT_TRUE(r.Logged("Communication Error '0x98110009'"));
        ExpectOpAndBack(r);
    }
}

TEST(QueueRefusal, ASlaveInitCommandThatCannotBeQueuedFailsItsTransitionWithinItsTimeOut)
{
    NetworkRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    {
        /* every INIT to PREOP command of every slave, the first attempts included */
        QueueRefusal oKnob(C_dwSlaveIp, C_dwSlaveIp, 0, 0);
        r.Request(C_wOp);
        EXPECT_LT(r.Drive(C_dwChangeJobs + C_dwCheckStateTimeoutMs), C_dwChangeJobs + C_dwCheckStateTimeoutMs);
        EXPECT_GT(oKnob.Refused(), r.pMaster->m_nCfgSlaveCount);
    }
    EXPECT_EQ(EC_E_SLAVE_ERROR, r.pMaster->m_dwMasterStateMachineResult);
    EXPECT_EQ(C_wInit, r.pMaster->m_wCurMasterDeviceState);
    for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
        const CEcSlave* pSlave = r.pMaster->m_ppEcSlave[i];
        EXPECT_TRUE(pSlave->m_bInitCmdFailedError) << i;
        EXPECT_FALSE(pSlave->m_oInitCmdRetryTimeout.IsStarted()) << i;
        EXPECT_EQ(C_wInit, pSlave->m_wCurrStateMachDevState) << i;
    }
    /* each slave's command: no reply, then the failed transition */
    EXPECT_EQ(2 * r.pMaster->m_nCfgSlaveCount, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
    EXPECT_TRUE(r.Logged("Communication Error '0x98110009'"));
    ExpectOpAndBack(r);
}

TEST(QueueRefusal, AScanWhoseTimeLimitRunsOutAfterItsEepromReadingLeavesNothingForTheNextScan)
{
    NetworkRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    struct Row
    {
        const char* szCase;
        EC_T_DWORD  dwId;
    };
    /* steps after the EEPROM reading, refused until the scan's 5 s run out */
    const Row aRows[] = {
        {"AL status", INVOKE_ID_SB_READALSTATUS},
        {"port status", INVOKE_ID_SB_PORTSTATUS},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szCase);
        {
            QueueRefusal oKnob(row.dwId, row.dwId, 0, 0);
            /* the scan ends, with its result or its time-out */
            EXPECT_NE(EC_E_BUSY, r.Scan(6000));
            EXPECT_GT(oKnob.Refused(), 0u);
        }
        /* a run that timed out winds down in the next cycles */
        r.Jobs(20);
        const EC_T_DWORD dwStart = r.pMaster->m_dwMsecCounter;
        EXPECT_EQ(EC_E_NOERROR, r.Scan(6000));
        EXPECT_LT(r.pMaster->m_dwMsecCounter - dwStart, 1000u);
        EXPECT_EQ(r.pMaster->m_pBusTopology->m_eReqEEPState, r.pMaster->m_pBusTopology->m_eCurEEPState);
    }
    ExpectOpAndBack(r);
}

TEST(QueueRefusal, OnLargeBusesWithFrameLossEveryFlowEndsThoughAStretchOfQueueingsIsRefused)
{
    struct Row
    {
        unsigned   nSlaves;
        uint32_t   dwAfter, dwTimes; /* the stretch of queueings refused, counted over all of them */
        EC_T_DWORD dwLossPpm;        /* received frames lost at random */
    };
    const Row aRows[] = {{100, 300, 400, 20000}, {500, 2000, 1500, 10000}};
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.nSlaves);
        const std::string  oEni = GenerateEni(row.nSlaves);
        MasterOnBusOptions o;
        o.pEniDoc = &oEni;
        o.fnParms = [](EC_T_INIT_MASTER_PARMS& p) {
            p.dwMaxBusSlaves          = 512;
            p.LogParms.dwLogLevel     = EC_LOG_LEVEL_ERROR;
        };
        NetworkRig r(o);
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        srand(row.nSlaves);
        r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, row.dwLossPpm, 0, 0);
        {
            QueueRefusal oKnob(0, 0xFFFFFFFF, row.dwAfter, row.dwTimes);
            /* the scan and the change each end, with their result or their code */
            EXPECT_NE(EC_E_BUSY, r.Scan(10000));
            r.Request(C_wOp);
            EXPECT_LT(r.Drive(30000), 30000u);
            EXPECT_NE(EC_E_BUSY, r.pMaster->m_dwMasterStateMachineResult);
            EXPECT_EQ(row.dwTimes, oKnob.Refused());
        }
        /* nothing is left stuck: without loss the network comes up */
        r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0);
        r.Request(C_wInit);
        EXPECT_LT(r.Drive(5000), 5000u);
        ASSERT_EQ(EC_E_NOERROR, r.Scan(10000));
        r.Request(C_wOp);
        EXPECT_LT(r.Drive(5000), 5000u);
        EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
        EXPECT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
    }
}

TEST(QueueRefusal, ARawTransferThatCannotBeQueuedEndsAtOnceWithTheRefusal)
{
    NetworkRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    EC_T_BYTE abyStatus[2] = {0, 0};
    {
        QueueRefusal oKnob(INVOKE_ID_MASTER_RAW_CMD, INVOKE_ID_MASTER_RAW_CMD, 0, 1);
        EXPECT_EQ(EC_E_ACYC_FRM_FREEQ_EMPTY,
                  r.pMaster->StartTransferRawCmd(nullptr, EC_CMD_TYPE_BRD, 0, 0x0130, sizeof(abyStatus), abyStatus));
    }
    /* the transfer slot is free again */
    ASSERT_EQ(EC_E_NOERROR,
              r.pMaster->StartTransferRawCmd(nullptr, EC_CMD_TYPE_BRD, 0, 0x0130, sizeof(abyStatus), abyStatus));
    for (int i = 0; (i < 20) && (r.pMaster->m_dwRawTferStatus == EC_E_BUSY); i++) {
        r.Job();
    }
    EXPECT_EQ(EC_E_NOERROR, r.pMaster->FinishTransferRawCmd());
    EXPECT_EQ(C_wInit, EcGetWord(abyStatus) & 0x0F);
}
