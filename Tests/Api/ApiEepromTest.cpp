/*
 * EEPROM and slave-controller orders through the exported functions on the
 * simulated segment of the embedded ENI, whose EK1100 and EL2004 carry real
 * SII images: reads of every size at even and odd word addresses with 4- and
 * 8-byte EEPROM reads, writes read back (the checksum of the configuration
 * area kept right, a damaged one not repaired), ranges bounded by the
 * EEPROM's size, write protection, busy, command and acknowledge errors,
 * reload, assignment to the PDI, the controller reset and the identification
 * registers, in the blocking and the request forms.
 */
#include <gtest/gtest.h>

#include <ti/sysbios/BIOS.h>
#include <ti/sysbios/knl/Task.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "EcApi.h"
#include "EcAtomicWord.h"
#include "EcEEPRom.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "SimSegment.h"

namespace
{

const EC_T_DWORD C_dwTimeoutMs      = 2000;
const EC_T_DWORD C_dwStateTimeoutMs = 15000;
const EC_T_WORD  C_wEk1100          = 1001; /* bus position 0 */
const EC_T_WORD  C_wEl2004          = 1002; /* bus position 1 */
const EC_T_WORD  C_wGuard           = 0xA5A5;

/* what a client was told of EEPROM operations and identifications */
struct EepClient {
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        EepClient*                  p = static_cast<EepClient*>(pParms->pCallerData);
        std::lock_guard<std::mutex> oGuard(p->oLock);
        if ((dwCode == EC_NOTIFY_EEPROM_OPERATION) && (pParms->pbyInBuf != nullptr)) {
            EC_T_EEPROM_OPERATION_NTFY_DESC oDesc;
            memcpy(&oDesc, pParms->pbyInBuf, sizeof(oDesc));
            p->aEep.push_back(oDesc);
        } else if ((dwCode == EC_NOTIFY_SLAVE_IDENTIFICATION) && (pParms->pbyInBuf != nullptr)) {
            EC_T_SLAVE_IDENTIFICATION_NTFY_DESC oDesc;
            memcpy(&oDesc, pParms->pbyInBuf, sizeof(oDesc));
            p->aIdent.push_back(oDesc);
        }
        return 0;
    }
    std::mutex                                       oLock;
    std::vector<EC_T_EEPROM_OPERATION_NTFY_DESC>     aEep;
    std::vector<EC_T_SLAVE_IDENTIFICATION_NTFY_DESC> aIdent;
};

class ApiEepromTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRig.reset(new InterfaceOnBusRig());
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
        m_pRig->StartJobTask();
        ASSERT_EQ(Api([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_PREOP); }), EC_E_NOERROR);
    }
    void TearDown() override { m_pRig.reset(); }

    EC_T_DWORD Api(std::function<EC_T_DWORD()> fnCall) { return m_pRig->oApi.Run(std::move(fnCall)); }
    SimSlave&  Sim(EC_T_WORD wStation)
    {
        for (size_t i = 0; i < m_pRig->pSegment->SlaveCount(); i++) {
            if (m_pRig->pSegment->Slave(i).StationAddress() == wStation) {
                return m_pRig->pSegment->Slave(i);
            }
        }
        return m_pRig->pSegment->Slave(0);
    }
    /* fnChange on the slave's EEPROM behaviour, between two cycles */
    void SiiAccess(EC_T_WORD wStation, const std::function<void(SimSlaveConfig&)>& fnChange)
    {
        m_pRig->StopJobTask();
        SimSlaveConfig oConfig = Sim(wStation).Config();
        fnChange(oConfig);
        Sim(wStation).SetSiiAccess(oConfig);
        m_pRig->StartJobTask();
    }
    EC_T_DWORD Read(EC_T_WORD wStation, EC_T_WORD wAddr, std::vector<EC_T_WORD>& aWords, EC_T_DWORD dwLen,
                    EC_T_DWORD* pdwRead, EC_T_DWORD dwTimeout = C_dwTimeoutMs)
    {
        return Api([&] { return ztReadSlaveEEPRom(0, EC_TRUE, wStation, wAddr, aWords.data(), dwLen, pdwRead, dwTimeout); });
    }
    EC_T_DWORD Write(EC_T_WORD wStation, EC_T_WORD wAddr, std::vector<EC_T_WORD> aWords,
                     EC_T_DWORD dwTimeout = C_dwTimeoutMs)
    {
        return Api([&] {
            return ztWriteSlaveEEPRom(0, EC_TRUE, wStation, wAddr, aWords.data(), (EC_T_DWORD)aWords.size(), dwTimeout);
        });
    }
    EC_T_WORD Register(EC_T_WORD wStation, EC_T_WORD wReg)
    {
        EC_T_BYTE aby[2] = {};
        EXPECT_EQ(Api([&] { return ztReadSlaveRegister(0, EC_TRUE, wStation, wReg, aby, 2, C_dwTimeoutMs); }),
                  EC_E_NOERROR);
        return (EC_T_WORD)(aby[0] | (aby[1] << 8));
    }
    /* the orders queued so far, counted by their ids */
    EC_T_DWORD OrdersQueued()
    {
        EC_T_VELECATDESC& oDesc = m_pRig->pIf->m_oVelEcatDesc;
        EcWordLock(&oDesc.bMcSmOrderPoolLocked);
        const EC_T_DWORD dwId = oDesc.dwOrderId;
        EcWordUnlock(&oDesc.bMcSmOrderPoolLocked);
        return dwId;
    }
    std::vector<EC_T_WORD> SiiWords(EC_T_WORD wStation, EC_T_WORD wAddr, EC_T_DWORD dwLen)
    {
        std::vector<EC_T_WORD> a;
        for (EC_T_DWORD i = 0; i < dwLen; i++) {
            a.push_back(Sim(wStation).Sii().Word(wAddr + i));
        }
        return a;
    }

    struct ReadCase {
        EC_T_WORD  wAddr;
        EC_T_DWORD dwLen;
        EC_T_DWORD dwResult;
    };
    /* each read with 8- and 4-byte EEPROM reads and guard words behind the range: the result, the words as the SII
     * holds them when it is read, nothing written past it (nor anything at all when it is refused) */
    void ReadWithBothReadSizes(const std::vector<ReadCase>& aCases)
    {
        for (bool bRead4 : {false, true}) {
            SiiAccess(C_wEl2004, [bRead4](SimSlaveConfig& c) { c.bSiiRead4Bytes = bRead4; });
            for (const ReadCase& c : aCases) {
                SCOPED_TRACE(testing::Message() << "4-byte reads " << bRead4 << ", word " << c.wAddr << ", "
                                                << c.dwLen << " words");
                std::vector<EC_T_WORD> aWords(c.dwLen + 4, C_wGuard);
                EC_T_DWORD             dwRead = 0xFFFF;
                ASSERT_EQ(Read(C_wEl2004, c.wAddr, aWords, c.dwLen, &dwRead), c.dwResult);
                if (c.dwResult == EC_E_NOERROR) {
                    EXPECT_EQ(dwRead, c.dwLen);
                    EXPECT_EQ(std::vector<EC_T_WORD>(aWords.begin(), aWords.begin() + c.dwLen),
                              SiiWords(C_wEl2004, c.wAddr, c.dwLen));
                    aWords.erase(aWords.begin(), aWords.begin() + c.dwLen);
                } else {
                    EXPECT_EQ(dwRead, 0u);
                }
                EXPECT_EQ(aWords, std::vector<EC_T_WORD>(aWords.size(), C_wGuard));
            }
        }
    }

    EepClient                          m_oClient; /* outlives the instance, which tells it of its dropping */
    std::unique_ptr<InterfaceOnBusRig> m_pRig;
};

} // namespace

TEST_F(ApiEepromTest, ReadsEverySizeAtEvenAndOddAddressesWithBothReadSizes)
{
    ReadWithBothReadSizes({{0x10, 1, EC_E_NOERROR},
                           {0x11, 1, EC_E_NOERROR},
                           {0x10, 2, EC_E_NOERROR},
                           {0x11, 2, EC_E_NOERROR},
                           {0x10, 4, EC_E_NOERROR},
                           {0x11, 4, EC_E_NOERROR},
                           {0x3C, 5, EC_E_NOERROR},
                           {0x3F, 3, EC_E_NOERROR},
                           {0x41, 7, EC_E_NOERROR},
                           {0, 1024, EC_E_NOERROR},
                           {0x3FF, 1, EC_E_NOERROR}});
}

TEST_F(ApiEepromTest, RangesBeyondTheEepromAreRefusedWithoutTouchingTheBuffer)
{
    /* the EL2004's EEPROM holds 1024 words (16 kbit) */
    struct Case {
        EC_T_WORD  wAddr;
        EC_T_DWORD dwLen;
    };
    const Case aCases[] = {{0x3FF, 2}, {1, 1024}, {0, 1025}, {0xFFFF, 1}, {0x400, 1}, {0x10, 0xFFFFFFF8}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << "word " << c.wAddr << ", " << c.dwLen << " words");
        std::vector<EC_T_WORD> aWords(8, C_wGuard);
        EC_T_DWORD             dwRead = 0;
        EXPECT_EQ(Read(C_wEl2004, c.wAddr, aWords, c.dwLen, &dwRead), EC_E_INVALIDPARM);
        EXPECT_EQ(aWords, std::vector<EC_T_WORD>(8, C_wGuard));
    }
    const std::vector<EC_T_WORD> aLast = SiiWords(C_wEl2004, 0x3FF, 1);
    EXPECT_EQ(Write(C_wEl2004, 0x3FF, {1, 2}), EC_E_INVALIDPARM);
    EXPECT_EQ(SiiWords(C_wEl2004, 0x3FF, 1), aLast);
    std::vector<EC_T_WORD> aNone;
    EC_T_DWORD             dwRead = 0;
    EXPECT_EQ(Read(C_wEl2004, 0x10, aNone, 1, &dwRead), EC_E_INVALIDPARM) << "no buffer";
}

TEST_F(ApiEepromTest, TheSiiSizeWordBoundsARangeBeforeAnyOfItsWordsReachesTheBuffer)
{
    /* the SII says 2 kbit (128 words) on a controller that addresses 16 kbit; ranges that hold the size word get it
     * with their own words, the others read it first */
    m_pRig->StopJobTask();
    Sim(C_wEl2004).Sii().WriteWord(0x3E, 1);
    m_pRig->StartJobTask();
    ReadWithBothReadSizes({{0, 129, EC_E_INVALIDPARM},
                           {0x3E, 0x43, EC_E_INVALIDPARM},
                           {0x3F, 0x42, EC_E_INVALIDPARM},
                           {0, 128, EC_E_NOERROR},
                           {0x3E, 0x42, EC_E_NOERROR},
                           {0x3D, 0x43, EC_E_NOERROR},
                           {0x3F, 0x41, EC_E_NOERROR}});
}

TEST_F(ApiEepromTest, WritesAreReadBackAndKeepTheConfigurationChecksumRight)
{
    const std::vector<EC_T_WORD> aData = {0x1111, 0x2222, 0x3333, 0x4444};
    ASSERT_EQ(Write(C_wEl2004, 0x80, aData), EC_E_NOERROR);
    std::vector<EC_T_WORD> aBack(aData.size());
    EC_T_DWORD             dwRead = 0;
    ASSERT_EQ(Read(C_wEl2004, 0x80, aBack, (EC_T_DWORD)aBack.size(), &dwRead), EC_E_NOERROR);
    EXPECT_EQ(aBack, aData);
    EXPECT_EQ(SiiWords(C_wEl2004, 0x80, 4), aData);

    /* words of the configuration area without the checksum: it is brought up to date */
    ASSERT_EQ(Write(C_wEl2004, 2, {0x0102, 0x0304}), EC_E_NOERROR);
    EXPECT_EQ(SiiWords(C_wEl2004, 2, 2), (std::vector<EC_T_WORD>{0x0102, 0x0304}));
    EXPECT_TRUE(Sim(C_wEl2004).Sii().ConfigCrcValid());
    EXPECT_EQ(CEcEEPRom::CalcCRC(Sim(C_wEl2004).Sii().Bytes().data(), 14), Sim(C_wEl2004).Sii().Bytes()[14]);

    /* the area with its checksum word: written as given */
    std::vector<EC_T_WORD> aHead = SiiWords(C_wEl2004, 0, 8);
    aHead[7]                     = (EC_T_WORD)((aHead[7] + 1) & 0xFF);
    ASSERT_EQ(Write(C_wEl2004, 0, aHead), EC_E_NOERROR);
    EXPECT_EQ(SiiWords(C_wEl2004, 0, 8), aHead);
    EXPECT_FALSE(Sim(C_wEl2004).Sii().ConfigCrcValid());

    /* a damaged area is not made valid behind the caller's back: the write is refused */
    EXPECT_EQ(Write(C_wEl2004, 4, {0x0777}), EC_E_INVALIDDATA);
    EXPECT_EQ(Sim(C_wEl2004).Sii().Word(4), aHead[4]);
    EXPECT_FALSE(Sim(C_wEl2004).Sii().ConfigCrcValid());
}

TEST_F(ApiEepromTest, ChecksumOfTheConfigurationArea)
{
    const EC_T_BYTE abyZero[14] = {};
    EC_T_BYTE       abyOnes[14];
    memset(abyOnes, 0xFF, sizeof(abyOnes));
    EXPECT_EQ(CEcEEPRom::CalcCRC(abyZero, 14), 0x30);
    EXPECT_EQ(CEcEEPRom::CalcCRC(abyOnes, 14), 0xA3);
}

TEST_F(ApiEepromTest, FaultsOfTheEepromEndWithinTheTimeout)
{
    struct Case {
        const char*                          szName;
        std::function<void(SimSlaveConfig&)> fnFault;
        bool                                 bRead;
        EC_T_DWORD                           dwResult;
    };
    const Case aCases[] = {
        {"slow chip", [](SimSlaveConfig& c) { c.dwSiiReadUs = 2500; c.dwSiiWriteUs = 5000; c.dwSiiBusyFrames = 3; },
         true, EC_E_NOERROR},
        {"slow chip write", [](SimSlaveConfig& c) { c.dwSiiWriteUs = 5000; }, false, EC_E_NOERROR},
        {"busy for ever", [](SimSlaveConfig& c) { c.dwSiiBusyFrames = SimSlaveConfig::kSiiBusyForever; }, true,
         EC_E_TIMEOUT},
        {"no acknowledge", [](SimSlaveConfig& c) { c.bSiiNoAck = true; }, true, EC_E_TIMEOUT},
        {"write protected", [](SimSlaveConfig& c) { c.bSiiWriteProtected = true; }, false, EC_E_TIMEOUT},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        const std::vector<EC_T_WORD> aBefore = SiiWords(C_wEl2004, 0x90, 2);
        SiiAccess(C_wEl2004, c.fnFault);
        std::vector<EC_T_WORD> aWords(2, 0);
        EC_T_DWORD             dwRead = 0;
        const EC_T_DWORD       dwRes  = c.bRead ? Read(C_wEl2004, 0x90, aWords, 2, &dwRead, 500)
                                                : Write(C_wEl2004, 0x90, {(EC_T_WORD)(aBefore[0] + 1), 0x5252}, 500);
        EXPECT_EQ(dwRes, c.dwResult);
        if (!c.bRead) {
            const std::vector<EC_T_WORD> aWritten = {(EC_T_WORD)(aBefore[0] + 1), 0x5252};
            EXPECT_EQ(SiiWords(C_wEl2004, 0x90, 2), (dwRes == EC_E_NOERROR) ? aWritten : aBefore);
        }
        SiiAccess(C_wEl2004, [](SimSlaveConfig& o) { o = SimSlaveConfig(); });
    }
    /* an error the controller still shows is cleared before the next operation */
    std::vector<EC_T_WORD> aWords(2, 0);
    EC_T_DWORD             dwRead = 0;
    EXPECT_EQ(Read(C_wEl2004, 0x90, aWords, 2, &dwRead), EC_E_NOERROR);
    EXPECT_EQ(dwRead, 2u);
}

TEST_F(ApiEepromTest, ReloadTakesTheNewIdentityOrReportsTheChecksumError)
{
    ASSERT_EQ(Write(C_wEl2004, 4, {0x0BEE}), EC_E_NOERROR);
    EXPECT_NE(Register(C_wEl2004, 0x0012), 0x0BEE) << "not before the reload";
    EXPECT_EQ(Api([] { return ztReloadSlaveEEPRom(0, EC_TRUE, C_wEl2004, C_dwTimeoutMs); }), EC_E_NOERROR);
    EXPECT_EQ(Register(C_wEl2004, 0x0012), 0x0BEE);
    /* by the SII: the alias the reload put into its register */
    EC_T_WORD wValue = 0;
    EXPECT_EQ(Api([&] { return ztReadSlaveIdentification(0, EC_TRUE, C_wEl2004, 0x0012, &wValue, C_dwTimeoutMs); }),
              EC_E_NOERROR);
    EXPECT_EQ(wValue, 0x0BEE);

    /* a damaged configuration area: the controller refuses it and keeps its registers */
    m_pRig->StopJobTask();
    Sim(C_wEl2004).Sii().WriteWord(4, 0x0CAF);
    m_pRig->StartJobTask();
    EXPECT_EQ(Api([] { return ztReloadSlaveEEPRom(0, EC_TRUE, C_wEl2004, C_dwTimeoutMs); }), EC_E_EEPROMRELOADERROR);
    EXPECT_EQ(Register(C_wEl2004, 0x0012), 0x0BEE);
}

TEST_F(ApiEepromTest, AReloadOrResetThatTimesOutWhileQueuedLeavesNothingForTheNextRead)
{
    for (bool bReset : {false, true}) {
        SCOPED_TRACE(bReset);
        /* queued while the job task is held, and timed out before the machine takes it */
        m_pRig->StopJobTask();
        m_pRig->oApi.Post([bReset] {
            return bReset ? ztResetSlaveController(0, EC_TRUE, C_wEl2004, 5) : ztReloadSlaveEEPRom(0, EC_TRUE, C_wEl2004, 5);
        });
        /* the call ends by its own time-out whatever the job task does; its order is left queued */
        EXPECT_EQ(EC_E_TIMEOUT, m_pRig->oApi.Wait());
        m_pRig->StartJobTask();
        std::vector<EC_T_WORD> aWords(8, C_wGuard);
        EC_T_DWORD             dwRead = 0;
        EXPECT_EQ(Read(C_wEl2004, 0, aWords, 8, &dwRead), EC_E_NOERROR) << "the read runs its own request";
        EXPECT_EQ(dwRead, 8u);
        EXPECT_EQ(aWords, SiiWords(C_wEl2004, 0, 8));
    }
}

/* two API tasks order controller resets and reloads of different slaves, round after round: both calls queued
 * before the job task takes either, the second 5 ms after the first while the job task is held, or while it runs.
 * Every call succeeds, within its time-out, and reaches its own slave, and only it. A reset clears the
 * controller's memory (a mark left in it) and loads its SII; a reload only loads the SII (a new alias in each).
 * Only the test moves time: "5 ms later" is 5 ms of the bus's time, whatever the threads do meanwhile */
TEST_F(ApiEepromTest, ConcurrentControllerOrdersEachReachTheirOwnSlave)
{
    ASSERT_EQ(Api([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_INIT); }), EC_E_NOERROR);
    const EC_T_WORD C_wMarkAdr  = 0x0F80;
    const EC_T_BYTE C_byMark    = 0x55;
    const EC_T_WORD C_wAliasAdr = 0x0012;
    struct Timing {
        bool        bHeld;   /* the job task is held until the second call has queued its order */
        uint64_t    qwGapUs; /* from the first call to the second */
        const char* szWhat;
    };
    const Timing aTimings[] = {{true, 0, "held, at once"},
                               {true, 5000, "held, 5 ms apart"},
                               {false, 5000, "running, 5 ms apart"},
                               {false, 500, "running, 0.5 ms apart"}};
    SimSegment&  oSeg    = *m_pRig->pSegment;
    const size_t nSlaves = oSeg.SlaveCount();
    ASSERT_GE(nSlaves, 4u);
    auto Alias = [&](size_t nSlave) {
        const std::vector<uint8_t> a = oSeg.Slave(nSlave).ReadMemory(C_wAliasAdr, 2);
        return (EC_T_WORD)(a[0] | (a[1] << 8));
    };
    ApiTask aTasks[2];
    for (size_t i = 0; i < 4 * nSlaves; i++) {
        /* every pairing of reset and reload, on two different slaves, in every timing */
        const Timing& oTiming    = aTimings[(i / 4) % 4];
        const bool    abReset[2] = {(i & 1) != 0, (i & 2) != 0};
        const size_t  anSlave[2] = {i % nSlaves, (i + 1 + i / nSlaves) % nSlaves};
        SCOPED_TRACE(testing::Message() << "round " << i << ", " << oTiming.szWhat << ": "
                                        << (abReset[0] ? "reset " : "reload ") << anSlave[0] << ", "
                                        << (abReset[1] ? "reset " : "reload ") << anSlave[1]);
        m_pRig->StopJobTask();
        std::vector<EC_T_WORD> awAliasBefore;
        std::vector<EC_T_WORD> awStation;
        for (size_t s = 0; s < nSlaves; s++) {
            SimSlave& oSim = oSeg.Slave(s);
            oSim.WriteMemory(C_wMarkAdr, {C_byMark});
            ASSERT_TRUE(oSim.Sii().WriteConfigWord(4, (EC_T_WORD)(0x4000 + 0x10 * i + s)));
            awAliasBefore.push_back(Alias(s));
            awStation.push_back(oSim.StationAddress());
        }
        {
            HostTimeDriverScope oDriver;
            if (!oTiming.bHeld) {
                m_pRig->StartJobTask();
            }
            for (int t = 0; t < 2; t++) {
                const EC_T_WORD wStation = awStation[anSlave[t]];
                const bool      bReset   = abReset[t];
                const EC_T_DWORD dwOrders = OrdersQueued();
                aTasks[t].Post([wStation, bReset] {
                    return bReset ? ztResetSlaveController(0, EC_TRUE, wStation, C_dwTimeoutMs)
                                  : ztReloadSlaveEEPRom(0, EC_TRUE, wStation, C_dwTimeoutMs);
                });
                /* the call has queued its order before time moves on */
                HostWaitUntil([&] { return OrdersQueued() != dwOrders; }, "order queued");
                HostTimeAdvanceUs((t == 0) ? oTiming.qwGapUs : 1);
            }
            if (oTiming.bHeld) {
                m_pRig->StartJobTask();
            }
            /* each call ends by its time-out at the latest */
            for (EC_T_DWORD ms = 0; (ms < 2 * C_dwTimeoutMs) && (aTasks[0].Busy() || aTasks[1].Busy()); ms++) {
                HostTimeAdvanceMs(1);
            }
        }
        EXPECT_EQ(aTasks[0].Wait(), EC_E_NOERROR);
        EXPECT_EQ(aTasks[1].Wait(), EC_E_NOERROR);
        m_pRig->StopJobTask();
        for (size_t s = 0; s < nSlaves; s++) {
            SimSlave&  oSim     = oSeg.Slave(s);
            const bool bReset   = ((s == anSlave[0]) && abReset[0]) || ((s == anSlave[1]) && abReset[1]);
            const bool bReached = (s == anSlave[0]) || (s == anSlave[1]);
            EXPECT_EQ(oSim.ReadMemory(C_wMarkAdr, 1)[0], bReset ? 0 : C_byMark) << "slave " << s;
            EXPECT_EQ(Alias(s), bReached ? oSim.Sii().ConfiguredAlias() : awAliasBefore[s]) << "slave " << s;
            if (bReset) {
                /* the address the reset took, given back as the master gave it */
                oSim.WriteMemory(0x0010, {(EC_T_BYTE)awStation[s], (EC_T_BYTE)(awStation[s] >> 8)});
            }
        }
        m_pRig->StartJobTask();
    }
}

namespace
{

/* what the real-time pairs came to, written by the main task */
struct RealTimePairs {
    std::atomic<int>  nPairs{0};
    std::atomic<int>  nCallsFailed{0};
    std::atomic<int>  nSlavesMissed{0};
    std::atomic<bool> bDone{false};
};

/* the reproduction as the board runs it, in real time: the job task held, a reset or reload of 1004 from
 * one task, 5 ms later one of 1007 from another, 5 ms later the job task runs again */
EC_T_VOID RealTimePairsMain(EC_T_VOID* pvParams)
{
    RealTimePairs&  oOut      = *static_cast<RealTimePairs*>(pvParams);
    const EC_T_WORD C_wMarkAdr = 0x0F80;
    {
        InterfaceOnBusRig oRig;
        if ((oRig.dwInitResult == EC_E_NOERROR) && (oRig.Configure() == EC_E_NOERROR)) {
            oRig.StartJobTask();
            oRig.oApi.Run([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_INIT); });
            SimSegment&     oSeg      = *oRig.pSegment;
            const size_t    anSlave[2]   = {3, 6}; /* stations 1004 and 1007 */
            const EC_T_WORD awStation[2] = {oSeg.Slave(anSlave[0]).StationAddress(),
                                            oSeg.Slave(anSlave[1]).StationAddress()};
            ApiTask         aTasks[2];
            for (int i = 0; i < 12; i++) {
                const bool abReset[2] = {(i & 1) != 0, (i & 2) != 0};
                oRig.StopJobTask();
                for (size_t s : anSlave) {
                    oSeg.Slave(s).WriteMemory(C_wMarkAdr, {0x55});
                    oOut.nSlavesMissed += oSeg.Slave(s).Sii().WriteConfigWord(4, (EC_T_WORD)(0x4000 + 0x10 * i + s)) ? 0 : 1;
                }
                for (int t = 0; t < 2; t++) {
                    const EC_T_WORD wStation = awStation[t];
                    const bool      bReset   = abReset[t];
                    aTasks[t].Post([wStation, bReset] {
                        return bReset ? ztResetSlaveController(0, EC_TRUE, wStation, 5000)
                                      : ztReloadSlaveEEPRom(0, EC_TRUE, wStation, 5000);
                    });
                    Task_sleep(5);
                }
                oRig.StartJobTask();
                for (int t = 0; t < 2; t++) {
                    oOut.nCallsFailed += (aTasks[t].Wait() != EC_E_NOERROR) ? 1 : 0;
                }
                oRig.StopJobTask();
                for (int t = 0; t < 2; t++) {
                    SimSlave&                  oSim   = oSeg.Slave(anSlave[t]);
                    const std::vector<uint8_t> aAlias = oSim.ReadMemory(0x0012, 2);
                    const bool bReached = ((aAlias[0] | (aAlias[1] << 8)) == oSim.Sii().ConfiguredAlias()) &&
                                          (oSim.ReadMemory(C_wMarkAdr, 1)[0] == (abReset[t] ? 0 : 0x55));
                    oOut.nSlavesMissed += bReached ? 0 : 1;
                    /* the address the reset took, given back as the master gave it */
                    oSim.WriteMemory(0x0010, {(EC_T_BYTE)awStation[t], (EC_T_BYTE)(awStation[t] >> 8)});
                }
                oRig.StartJobTask();
                oOut.nPairs++;
            }
            oRig.StopJobTask();
        }
    }
    oOut.bDone = true;
}

} // namespace

TEST(ApiEepromRealTimeTest, TwoControllerOrdersQueuedWhileTheJobTaskIsHeldBothSucceed)
{
    HostPlatformStart(HostTimeMode::Real);
    RealTimePairs oOut;
    ASSERT_NE(EcOsCreateThread("MainTask", RealTimePairsMain, 1, 0x4000, &oOut), nullptr);
    BIOS_start(); /* host: returns once every task has ended */
    EXPECT_TRUE(oOut.bDone.load());
    EXPECT_EQ(oOut.nPairs.load(), 12);
    EXPECT_EQ(oOut.nCallsFailed.load(), 0);
    EXPECT_EQ(oOut.nSlavesMissed.load(), 0);
}

/* controller orders that time out while queued, from two API tasks at once, leave no request behind: every later
 * order and read gets one */
TEST_F(ApiEepromTest, ConcurrentControllerOrdersThatTimeOutWhileQueuedLeaveNoRequestTaken)
{
    ApiTask aTasks[2];
    for (int nCase = 0; nCase < 3; nCase++) {
        const bool abReset[2] = {nCase == 1, nCase >= 1};
        SCOPED_TRACE(testing::Message() << (abReset[0] ? "reset" : "reload") << ", "
                                        << (abReset[1] ? "reset" : "reload"));
        m_pRig->StopJobTask();
        for (int t = 0; t < 2; t++) {
            const EC_T_WORD wStation = (t == 0) ? C_wEk1100 : C_wEl2004;
            const bool      bReset   = abReset[t];
            aTasks[t].Post([wStation, bReset] {
                return bReset ? ztResetSlaveController(0, EC_TRUE, wStation, 5)
                              : ztReloadSlaveEEPRom(0, EC_TRUE, wStation, 5);
            });
        }
        EXPECT_EQ(aTasks[0].Wait(), EC_E_TIMEOUT);
        EXPECT_EQ(aTasks[1].Wait(), EC_E_TIMEOUT);
        m_pRig->StartJobTask();
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(Api([] { return ztReloadSlaveEEPRom(0, EC_TRUE, C_wEl2004, C_dwTimeoutMs); }), EC_E_NOERROR) << i;
            std::vector<EC_T_WORD> aWords(8, C_wGuard);
            EC_T_DWORD             dwRead = 0;
            EXPECT_EQ(Read(C_wEl2004, 0, aWords, 8, &dwRead), EC_E_NOERROR) << i;
            EXPECT_EQ(aWords, SiiWords(C_wEl2004, 0, 8)) << i;
        }
    }
}

TEST_F(ApiEepromTest, ABlockingCallWithoutTimeOutReturnsWithItsResultInTheBuffer)
{
    /* nothing is written into the caller's memory after the call returned: the call waits for the default */
    std::vector<EC_T_WORD> aWords(8, C_wGuard);
    EC_T_DWORD             dwRead = 0;
    EXPECT_EQ(Read(C_wEl2004, 0, aWords, 8, &dwRead, 0), EC_E_NOERROR);
    EXPECT_EQ(dwRead, 8u);
    EXPECT_EQ(aWords, SiiWords(C_wEl2004, 0, 8));
    EC_T_BOOL bActive = 7;
    EXPECT_EQ(Api([&] { return ztActiveSlaveEEPRom(0, EC_TRUE, C_wEl2004, &bActive, 0); }), EC_E_NOERROR);
    EXPECT_EQ(bActive, EC_FALSE);
    const std::vector<EC_T_WORD> aNew = {(EC_T_WORD)(SiiWords(C_wEl2004, 0x90, 1)[0] + 1)};
    EXPECT_EQ(Write(C_wEl2004, 0x90, aNew, 0), EC_E_NOERROR);
    EXPECT_EQ(SiiWords(C_wEl2004, 0x90, 1), aNew) << "written when the call returns";
}

TEST_F(ApiEepromTest, AssignedToThePdiTheMasterHasNoAccess)
{
    EC_T_BOOL bActive = EC_TRUE;
    EXPECT_EQ(Api([&] { return ztActiveSlaveEEPRom(0, EC_TRUE, C_wEl2004, &bActive, C_dwTimeoutMs); }), EC_E_NOERROR);
    EXPECT_FALSE(bActive);
    /* a PDI that does not take the EEPROM */
    EXPECT_EQ(Api([] { return ztAssignSlaveEEPRom(0, EC_TRUE, C_wEl2004, EC_TRUE, EC_FALSE, C_dwTimeoutMs); }),
              (EC_T_DWORD)0x98110124);
    EXPECT_EQ(Api([] { return ztAssignSlaveEEPRom(0, EC_TRUE, C_wEl2004, EC_FALSE, EC_FALSE, C_dwTimeoutMs); }),
              EC_E_NOERROR);

    SiiAccess(C_wEl2004, [](SimSlaveConfig& c) { c.bPdiTakesSii = true; });
    EXPECT_EQ(Api([] { return ztAssignSlaveEEPRom(0, EC_TRUE, C_wEl2004, EC_TRUE, EC_FALSE, C_dwTimeoutMs); }),
              EC_E_NOERROR);
    EXPECT_EQ(Api([&] { return ztActiveSlaveEEPRom(0, EC_TRUE, C_wEl2004, &bActive, C_dwTimeoutMs); }), EC_E_NOERROR);
    EXPECT_TRUE(bActive);
    std::vector<EC_T_WORD> aWords(2, C_wGuard);
    EC_T_DWORD             dwRead = 0;
    EXPECT_EQ(Read(C_wEl2004, 0x90, aWords, 2, &dwRead), EC_E_ACCESSDENIED);
    EXPECT_EQ(Write(C_wEl2004, 0x90, {1, 2}), EC_E_ACCESSDENIED);
    EXPECT_EQ(Api([] { return ztReloadSlaveEEPRom(0, EC_TRUE, C_wEl2004, C_dwTimeoutMs); }), EC_E_ACCESSDENIED);
    /* the application's own access meanwhile */
    m_pRig->StopJobTask();
    EXPECT_TRUE(Sim(C_wEl2004).PdiWriteSii(0x90, 0x7E57));
    m_pRig->StartJobTask();

    EXPECT_EQ(Api([] { return ztAssignSlaveEEPRom(0, EC_TRUE, C_wEl2004, EC_FALSE, EC_FALSE, C_dwTimeoutMs); }),
              EC_E_NOERROR);
    EXPECT_EQ(Read(C_wEl2004, 0x90, aWords, 1, &dwRead), EC_E_NOERROR);
    EXPECT_EQ(aWords[0], 0x7E57);
    m_pRig->StopJobTask();
    EXPECT_FALSE(Sim(C_wEl2004).PdiWriteSii(0x90, 0)) << "the PDI let go of it";
    m_pRig->StartJobTask();
    EXPECT_EQ(Api([] { return ztAssignSlaveEEPRom(0, EC_TRUE, C_wEl2004, EC_FALSE, EC_FALSE, 0); }), EC_E_INVALIDPARM);
    EXPECT_EQ(Api([] { return ztActiveSlaveEEPRom(0, EC_TRUE, C_wEl2004, nullptr, C_dwTimeoutMs); }), EC_E_INVALIDPARM);
}

TEST_F(ApiEepromTest, ResetPutsTheControllerBackToInitOrFailsWhenTheSequenceIsNotTaken)
{
    ASSERT_EQ(Api([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_INIT); }), EC_E_NOERROR);
    m_pRig->StopJobTask();
    Sim(C_wEl2004).WriteMemory(0x0F80, {0x55});
    /* a controller that does not take the sequence (its writes answered but without effect) is not reset, and
     * the reset is not reported done */
    SimRegisterFault oFault;
    oFault.wAddr          = 0x0040;
    oFault.bIgnoresWrites = true;
    Sim(C_wEl2004).SetRegisterFaults({oFault});
    m_pRig->StartJobTask();
    EXPECT_EQ(Api([] { return ztResetSlaveController(0, EC_TRUE, C_wEl2004, 300); }), EC_E_TIMEOUT);
    EXPECT_EQ(Sim(C_wEl2004).ReadMemory(0x0F80, 1)[0], 0x55);

    m_pRig->StopJobTask();
    Sim(C_wEl2004).SetRegisterFaults({});
    m_pRig->StartJobTask();
    EXPECT_EQ(Api([] { return ztResetSlaveController(0, EC_TRUE, C_wEl2004, C_dwTimeoutMs); }), EC_E_NOERROR);
    m_pRig->StopJobTask();
    EXPECT_EQ(Sim(C_wEl2004).AlStatus() & 0x0F, 1);
    EXPECT_EQ(Sim(C_wEl2004).ReadMemory(0x0F80, 1)[0], 0) << "registers back to their reset values";
    m_pRig->StartJobTask();
    /* the accessor is free for the next order */
    std::vector<EC_T_WORD> aWords(1, 0);
    EC_T_DWORD             dwRead = 0;
    EXPECT_EQ(Read(C_wEk1100, 0x08, aWords, 1, &dwRead), EC_E_NOERROR);
}

TEST_F(ApiEepromTest, IdentificationByRegisterAndRequestForms)
{
    m_pRig->StopJobTask();
    Sim(C_wEk1100).WriteMemory(0x0F80, {0x34, 0x12});
    m_pRig->StartJobTask();
    EC_T_WORD wValue = 0;
    /* without a time-out of its own the blocking form takes the bus-scan time-out and returns */
    EXPECT_EQ(Api([&] { return ztReadSlaveIdentification(0, EC_FALSE, 0, 0x0F80, &wValue, 0); }), EC_E_NOERROR);
    EXPECT_EQ(wValue, 0x1234);
    EXPECT_EQ(Api([&] { return ztReadSlaveIdentificationReq(0, 1, 2, EC_TRUE, C_wEk1100, 0x0F80, &wValue, 0); }),
              EC_E_INVALIDPARM);
    EXPECT_EQ(Api([&] { return ztReadSlaveIdentification(0, EC_TRUE, 999, 0x0F80, &wValue, 100); }),
              EC_E_SLAVE_NOT_PRESENT);

    EC_T_REGISTERRESULTS oReg;
    memset(&oReg, 0, sizeof(oReg));
    ASSERT_EQ(Api([&] { return ztRegisterClient(0, &EepClient::Notify, &m_oClient, &oReg); }), EC_E_NOERROR);
    const EC_T_DWORD dwClient = oReg.dwClntId;
    EC_T_WORD        wReqValue = 0;
    std::vector<EC_T_WORD> aWords(4, C_wGuard);
    EC_T_DWORD             dwRead = 0;
    EC_T_BOOL              bActive = EC_TRUE;
    EXPECT_EQ(Api([&] {
                  return ztReadSlaveIdentificationReq(0, dwClient, 11, EC_TRUE, C_wEk1100, 0x0F80, &wReqValue,
                                                      C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    /* auto-increment address 0xFFFF: the second slave */
    EXPECT_EQ(Api([&] {
                  return ztReadSlaveEEPRomReq(0, dwClient, 12, EC_FALSE, 0xFFFF, 0x08, aWords.data(), 4, &dwRead,
                                              C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    InterfaceOnBusRig::LetTimePass(200);
    EXPECT_EQ(Api([&] {
                  return ztActiveSlaveEEPRomReq(0, dwClient, 13, EC_TRUE, C_wEk1100, &bActive, C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    InterfaceOnBusRig::LetTimePass(200);
    std::lock_guard<std::mutex> oGuard(m_oClient.oLock);
    ASSERT_EQ(m_oClient.aIdent.size(), 1u);
    EXPECT_EQ(m_oClient.aIdent[0].dwTferId, 11u);
    EXPECT_EQ(m_oClient.aIdent[0].dwResult, EC_E_NOERROR);
    EXPECT_EQ(m_oClient.aIdent[0].wValue, 0x1234);
    EXPECT_EQ(wReqValue, 0x1234);
    ASSERT_EQ(m_oClient.aEep.size(), 2u);
    EXPECT_EQ(m_oClient.aEep[0].dwTferId, 12u);
    EXPECT_EQ(m_oClient.aEep[0].dwResult, EC_E_NOERROR);
    EXPECT_EQ(m_oClient.aEep[0].u.Read.dwNumOfWordsRead, 4u);
    EXPECT_EQ(m_oClient.aEep[0].SlaveProp.wStationAddress, C_wEl2004);
    EXPECT_EQ(aWords, SiiWords(C_wEl2004, 0x08, 4));
    EXPECT_EQ(m_oClient.aEep[1].dwTferId, 13u);
    EXPECT_EQ(m_oClient.aEep[1].eType, eEEPRomOp_Active);
    EXPECT_FALSE(m_oClient.aEep[1].u.Active.bSlavePDIAccessActive);
}
