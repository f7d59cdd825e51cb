/*
 * EEPROM operations of the master's accessor on generated configurator ENIs
 * of 100 and 500 slaves, with frames lost at random on the way out and back
 * and with the queueing of its datagrams refused for a while: every operation
 * ends, with its result or its code, within its time-out, and what it read or
 * wrote is right whenever it reports success.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "EcBusTopology.h"
#include "EcEEPRom.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "MasterOnBusRig.h"
#include "QueueRefusal.h"
#include "SimEniNetwork.h"
#include "SimSegment.h"
#include "SiiImage.h"

namespace
{

const EC_T_DWORD C_dwTimeoutMs = 3000;

/* one operation on the bus slave at wStation, the accessor polled in each master timer job; its result and the
 * cycles it took */
EC_T_DWORD RunOperation(MasterOnBusRig& r, EC_T_EEPROM_OPERATION_TYPE eType, EC_T_WORD wStation, EC_T_WORD wAddr,
                        std::vector<EC_T_WORD>& aWords, EC_T_DWORD* pdwJobs)
{
    CEcBusSlave* pBusSlave = nullptr;
    r.pMaster->m_pBusTopology->m_pBusSlavesByFixedAddress->Lookup(wStation, pBusSlave);
    if (pBusSlave == nullptr) {
        return EC_E_NOTFOUND;
    }
    EC_T_DWORD                 dwNum = 0;
    EC_T_EEPROM_OPERATION_DESC oDesc = {};
    oDesc.eReqOperation              = eType;
    oDesc.dwClientId                 = 0xFFFFFFFF;
    oDesc.poBusSlave                 = pBusSlave;
    oDesc.u.ReadWrite.wEEPromAddr    = wAddr;
    oDesc.u.ReadWrite.pwData         = aWords.data();
    oDesc.u.ReadWrite.dwLen          = (EC_T_DWORD)aWords.size();
    oDesc.u.ReadWrite.pdwNumReadData = &dwNum;
    CEcEEPRom* pEEPRom               = r.pMaster->m_pEEPRom;
    EC_T_DWORD dwRes                 = pEEPRom->PrepareOperation(&oDesc, C_dwTimeoutMs);
    if (dwRes == EC_E_NOERROR) {
        dwRes = pEEPRom->StartEEPROMOP();
    }
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    dwRes        = EC_E_BUSY;
    r.fnTimerJob = [&] { dwRes = pEEPRom->PollEEPROMOp(); };
    *pdwJobs     = 0;
    /* a little more than the time-out: the accessor must have ended by then */
    while (((dwRes == EC_E_BUSY) || (dwRes == EC_E_NOTREADY)) && (*pdwJobs < C_dwTimeoutMs + 100)) {
        r.Job();
        (*pdwJobs)++;
    }
    r.fnTimerJob = nullptr;
    if ((dwRes == EC_E_NOERROR) && (eType == eEEPRomOp_Read) && (dwNum != aWords.size())) {
        return EC_E_INVALIDSIZE;
    }
    return dwRes;
}

} // namespace

TEST(MasterEepromLargeBus, OperationsOnTheLastSlaveEndWithinTheirTimeoutWithFramesLostAndQueueingRefused)
{
    for (unsigned nSlaves : {100u, 500u}) {
        SCOPED_TRACE(nSlaves);
        const std::string  oEni = GenerateEni(nSlaves);
        MasterOnBusOptions oOptions;
        oOptions.pEniDoc = &oEni;
        oOptions.fnParms = [](EC_T_INIT_MASTER_PARMS& p) {
            p.dwMaxBusSlaves      = 512;
            p.LogParms.dwLogLevel = EC_LOG_LEVEL_ERROR;
        };
        MasterOnBusRig r(oOptions);
        ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
        ASSERT_EQ(EC_E_NOERROR, r.ScanBus(20000));
        SimSlave&       oSim     = r.pSegment->Slave(nSlaves - 1);
        const EC_T_WORD wStation = oSim.StationAddress();
        const EC_T_WORD wWords   = (EC_T_WORD)((oSim.Sii().SizeWords() < 256) ? oSim.Sii().SizeWords() : 256);

        srand(nSlaves);
        r.pDevice->TxFrameLoss()->SetFrameLossSimulation(0, 50000, 0, 0);
        r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 50000, 0, 0);
        EC_T_DWORD             dwJobs = 0;
        std::vector<EC_T_WORD> aRead(wWords, 0);
        ASSERT_EQ(EC_E_NOERROR, RunOperation(r, eEEPRomOp_Read, wStation, 0, aRead, &dwJobs));
        for (EC_T_WORD i = 0; i < wWords; i++) {
            ASSERT_EQ(aRead[i], oSim.Sii().Word(i)) << "word " << i;
        }
        std::vector<EC_T_WORD> aWrite = {0x1357, 0x2468, 0x369C, 0x48C0};
        ASSERT_EQ(EC_E_NOERROR, RunOperation(r, eEEPRomOp_Write, wStation, 0x20, aWrite, &dwJobs));
        for (EC_T_WORD i = 0; i < aWrite.size(); i++) {
            EXPECT_EQ(oSim.Sii().Word(0x20 + i), aWrite[i]);
        }
        EXPECT_NE(0u, r.pDevice->TxFrameLoss()->GetLostFrameCounter());
        r.pDevice->TxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0);
        r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0);

        /* no datagram of the accessor can be queued: the operation ends at its time-out */
        {
            QueueRefusal oRefusal(INVOKE_ID_EEPROM_FIRST, INVOKE_ID_EEPROM_LAST, 0, 0);
            std::vector<EC_T_WORD> aNone(4, 0);
            EXPECT_EQ(EC_E_TIMEOUT, RunOperation(r, eEEPRomOp_Read, wStation, 0, aNone, &dwJobs));
            EXPECT_LE(dwJobs, C_dwTimeoutMs + 2);
        }
        std::vector<EC_T_WORD> aAgain(4, 0);
        EXPECT_EQ(EC_E_NOERROR, RunOperation(r, eEEPRomOp_Read, wStation, 0x20, aAgain, &dwJobs));
        EXPECT_EQ(aAgain, aWrite);
    }
}

TEST(MasterEepromLargeBus, LateFramesCostTheReadOfFourKibibytesAFewCyclesEach)
{
    /* 4 KiB behind two-byte addresses: 1024 reads of 8 bytes, one per cycle */
    const EC_T_DWORD   C_dwWords = 2048;
    const std::string  oEni      = GenerateEni(2);
    MasterOnBusOptions oOptions;
    oOptions.pEniDoc = &oEni;
    oOptions.fnVary  = [&](SimEniNetwork& n) {
        SiiImage& oSii = n.Config(1).sii;
        oSii.Bytes().resize(2 * C_dwWords, 0);
        for (EC_T_DWORD i = 0x40; i < C_dwWords; i++) {
            oSii.WriteWord(i, (uint16_t)(i * 7 + 3));
        }
        oSii.WriteWord(0x3E, (uint16_t)(C_dwWords / 64 - 1)); /* the size word: 32 kbit */
    };
    MasterOnBusRig r(oOptions);
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    SimSlave& oSim = r.pSegment->Slave(1);
    ASSERT_EQ(C_dwWords, oSim.Sii().SizeWords());
    struct Case {
        EC_T_DWORD dwLate;    /* frames whose reply comes a frame late */
        EC_T_DWORD dwMaxJobs; /* a few cycles more for each */
    };
    for (const Case& c : {Case{0, 1030}, Case{10, 1030 + 10 * 4}}) {
        SCOPED_TRACE(c.dwLate);
        for (EC_T_DWORD i = 0; i < c.dwLate; i++) {
            SimFault oLate;
            oLate.kind    = SimFault::Kind::DelayReply;
            oLate.dwValue = 1;
            oLate.dwAfter = 50 + i * 97;
            r.pSegment->AddFault(oLate);
        }
        EC_T_DWORD             dwJobs = 0;
        std::vector<EC_T_WORD> aRead(C_dwWords, 0);
        ASSERT_EQ(EC_E_NOERROR, RunOperation(r, eEEPRomOp_Read, oSim.StationAddress(), 0, aRead, &dwJobs));
        r.pSegment->ClearFaults();
        for (EC_T_DWORD i = 0; i < C_dwWords; i++) {
            ASSERT_EQ(aRead[i], oSim.Sii().Word(i)) << "word " << i;
        }
        EXPECT_LE(dwJobs, c.dwMaxJobs);
    }
}
