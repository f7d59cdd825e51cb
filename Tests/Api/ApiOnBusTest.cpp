/*
 * The exported functions end to end on the simulated segment of the embedded
 * ENI: slaves by station and auto-increment address, SDO transfers, register
 * and raw datagrams, a single slave's state, process data and process
 * variables by name. Blocking calls run on the rig's API task while its job
 * task runs the cycle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ApiOnBusFixture.h"
#include "EcApi.h"
#include "InterfaceOnBusRig.h"
#include "SimSegment.h"

namespace
{

// Drives the API against eight simulated slaves and checks the outcome from both sides: by what
// the calls return and by what the slaves' registers and memory hold. Most tests first bring the
// master to the state their calls need. RawClient collects notifications behind a lock; a test
// registers it, lets simulated time pass and then reads copies of what arrived. Slave power, the
// link flag and the process image are touched inside Paused(), which holds the job task so that no
// cycle runs meanwhile.
const EC_T_DWORD C_dwTimeoutMs      = 5000;
const EC_T_DWORD C_dwStateTimeoutMs = 15000;
const EC_T_WORD  C_wCoeStation      = 1006; /* the EL4132 */
// The SDO test adds this object to the slave's dictionary itself, before it transfers anything to
// or from it.
const EC_T_WORD  C_wDataObject      = 0x2100;

/* the ENI's slaves in bus order: station address and auto-increment address */
const struct {
    EC_T_WORD wStation;
    // The position counted down from 0 in 16 bits: the third slave is at position 2, and 0 - 2
    // gives 0xFFFE. Each slave adds 1 to the address as the datagram passes, and the one that
    // receives it as 0 is addressed.
    EC_T_WORD wAutoInc;
} C_aSlaves[] = {{1001, 0},      {1002, 0xFFFF}, {1003, 0xFFFE}, {1004, 0xFFFD},
                 {1005, 0xFFFC}, {1006, 0xFFFB}, {1007, 0xFFFA}, {1008, 0xFFF9}};

/* what a client was told of raw commands and register transfers */
struct RawClient {
    // Static, so that it can be registered as a plain function; pCallerData brings back the object
    // given at registration. The code is recorded even if no data comes with it, while a
    // description is stored only for the two codes handled here and only with an input buffer.
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        RawClient*                  p = static_cast<RawClient*>(pParms->pCallerData);
        std::lock_guard<std::mutex> oGuard(p->oLock);
        p->aCodes.push_back(dwCode);
        if ((dwCode == EC_NOTIFY_RAWCMD_DONE) && (pParms->pbyInBuf != nullptr)) {
            EC_T_RAWCMDRESPONSE_NTFY_DESC oDesc;
            // Copied out, so that the record does not depend on the notification's buffer once
            // this function has returned.
            memcpy(&oDesc, pParms->pbyInBuf, sizeof(oDesc));
            p->aDone.push_back(oDesc);
        } else if ((dwCode == EC_NOTIFY_SLAVE_REGISTER_TRANSFER) && (pParms->pbyInBuf != nullptr)) {
            EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC oDesc;
            memcpy(&oDesc, pParms->pbyInBuf, sizeof(oDesc));
            p->aRegisters.push_back(oDesc);
        }
        return 0;
    }
    // Returns a copy made under the lock, so a test can walk through it while Notify goes on
    // appending.
    std::vector<EC_T_RAWCMDRESPONSE_NTFY_DESC> Done()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return aDone;
    }
    std::vector<EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC> Registers()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return aRegisters;
    }
    // Counts since the object was created; nothing resets the list, so repeated events add up.
    size_t Count(EC_T_DWORD dwCode)
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return (size_t)std::count(aCodes.begin(), aCodes.end(), dwCode);
    }
    // Guards the three lists below, which Notify fills while a test may be reading them.
    std::mutex                                         oLock;
    std::vector<EC_T_DWORD>                            aCodes;
    std::vector<EC_T_RAWCMDRESPONSE_NTFY_DESC>         aDone;
    std::vector<EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC> aRegisters;
};

class ApiOnBusTest : public ApiOnBusFixture
{
protected:
    // Returns void because ASSERT_EQ can be used only in such a function; AlStatus returns a value
    // and therefore uses EXPECT_EQ.
    void       ToState(EC_T_STATE eState)
    {
        ASSERT_EQ(Api([eState] { return ecatSetMasterState(C_dwStateTimeoutMs, eState); }), EC_E_NOERROR);
    }
    // Reads the AL status from the slave itself rather than the master's record of it. The low
    // byte comes first, so 0x02, 0x00 gives 2. Callers mask with 0x0F because the state is in the
    // low four bits and the error flag in the bit above. A failed read is reported, and the buffer
    // starts as zero.
    EC_T_WORD AlStatus(EC_T_WORD wStation)
    {
        EC_T_BYTE aby[2] = {};
        EXPECT_EQ(Api([&] { return ztReadSlaveRegister(0, EC_TRUE, wStation, 0x0130, aby, 2, C_dwTimeoutMs); }),
                  EC_E_NOERROR);
        return (EC_T_WORD)(aby[0] | (aby[1] << 8));
    }

    /* fnCall between two cycles, with the job task held */
    void Paused(const std::function<void()>& fnCall)
    {
        // fnCall must not issue a call that waits for the bus, since no cycle runs until the job
        // task is started again.
        m_pRig->StopJobTask();
        fnCall();
        m_pRig->StartJobTask();
    }

    RawClient m_oClient; /* outlives the instance (gone at TearDown), which tells it of its dropping */
};

} // namespace

TEST_F(ApiOnBusTest, SlavesByStationAndByAutoIncrementAddress)
{
    ToState(eEcatState_PREOP);
    ASSERT_EQ(Api([] { return ecatScanBus(C_dwTimeoutMs); }), EC_E_NOERROR);
    size_t nMailboxSlaves = 0;
    EXPECT_EQ(ztGetNumConfiguredSlaves(0), 8u);
    EXPECT_EQ(ztGetNumConnectedSlaves(0), 8u);
    // Each slave is looked up by station address and by position, and every way has to lead to the
    // same slave id.
    for (const auto& s : C_aSlaves) {
        EC_T_CFG_SLAVE_INFO oByStation;
        EC_T_CFG_SLAVE_INFO oByPosition;
        ASSERT_EQ(Api([&] { return ecatGetCfgSlaveInfo(EC_TRUE, s.wStation, &oByStation); }), EC_E_NOERROR)
            << s.wStation;
        ASSERT_EQ(Api([&] { return ecatGetCfgSlaveInfo(EC_FALSE, s.wAutoInc, &oByPosition); }), EC_E_NOERROR)
            << s.wStation;
        EXPECT_EQ(oByStation.dwSlaveId, oByPosition.dwSlaveId) << s.wStation;
        EXPECT_EQ(oByStation.wStationAddress, s.wStation);
        EXPECT_EQ(oByPosition.wAutoIncAddress, s.wAutoInc);
        EXPECT_TRUE(oByStation.bIsPresent) << s.wStation;
        EXPECT_EQ(ztGetSlaveId(0, s.wStation), oByStation.dwSlaveId);
        // Takes the auto-increment address and not an index: the second slave is asked for as
        // 0xFFFF, not as 1.
        EXPECT_EQ(ztGetSlaveIdAtPosition(0, s.wAutoInc), oByStation.dwSlaveId);
        EC_T_BUS_SLAVE_INFO oBus;
        ASSERT_EQ(Api([&] { return ztGetBusSlaveInfo(0, EC_TRUE, s.wStation, &oBus); }), EC_E_NOERROR);
        EXPECT_EQ(oBus.dwSlaveId, oByStation.dwSlaveId);
        /* the scan of a configured bus reads no protocols: they are the configured ones */
        EXPECT_EQ(oBus.wMbxSupportedProtocols, (EC_T_WORD)oByStation.dwMbxSupportedProtocols) << s.wStation;
        nMailboxSlaves += (oBus.wMbxSupportedProtocols != 0) ? 1 : 0;
    }
    EXPECT_EQ(nMailboxSlaves, 2u) << "the EL4132 and the PEL";
    EC_T_CFG_SLAVE_INFO oNone;
    // No slave of the table has the station 0x7777. The info call can say so in its result,
    // whereas ztGetSlaveId returns the id itself and so uses 0xFFFFFFFF for no slave.
    EXPECT_EQ(Api([&] { return ecatGetCfgSlaveInfo(EC_TRUE, 0x7777, &oNone); }), EC_E_NOTFOUND);
    EXPECT_EQ(ztGetSlaveId(0, 0x7777), 0xFFFFFFFFu);
}

TEST_F(ApiOnBusTest, ScanBusMatchesTheConfigurationUntilASlaveIsMissing)
{
    // The last slave in bus order is the one switched off, so the expected count is simply 8 - 1 =
    // 7.
    const size_t nLast = m_pRig->pSegment->SlaveCount() - 1;
    EXPECT_EQ(Api([] { return ecatScanBus(C_dwTimeoutMs); }), EC_E_NOERROR);
    EXPECT_EQ(ztGetNumConnectedSlaves(0), 8u);
    Paused([&] { m_pRig->pSegment->SetPower(nLast, false); });
    // The mismatch is a result of the scan and not a scan that broke off: the number of connected
    // slaves is brought up to date as well.
    EXPECT_EQ(Api([] { return ecatScanBus(C_dwTimeoutMs); }), EC_E_BUSCONFIG_MISMATCH);
    EXPECT_EQ(ztGetNumConnectedSlaves(0), 7u);
    Paused([&] { m_pRig->pSegment->SetPower(nLast, true); });
    // The same scan succeeds again once the slave is back, so a mismatch does not outlast its
    // cause.
    EXPECT_EQ(Api([] { return ecatScanBus(C_dwTimeoutMs); }), EC_E_NOERROR);
    EXPECT_EQ(ztGetNumConnectedSlaves(0), 8u);
}

TEST_F(ApiOnBusTest, SdoUploadAndDownloadThroughTheApi)
{
    const EC_T_DWORD dwCoeSlave = ztGetSlaveId(0, C_wCoeStation);
    ASSERT_NE(dwCoeSlave, 0xFFFFFFFFu);
    SimCoeObject oData;
    oData.wIndex = C_wDataObject;
    oData.name   = "Data";
    SimCoeEntry e;
    e.wDataType  = SimCoe::DtOctetString;
    // In bits: 8 * 8 = 64, which is the 8 bytes of abyOut and abyIn below.
    e.wBitLength = 8 * 8;
    e.wAccess    = SimCoe::AccRW;
    oData.aEntries.push_back(e);
    m_pRig->pSegment->Slave(dwCoeSlave).Dictionary()->Add(oData);
    // SDO transfers use the mailbox, which an EtherCAT slave serves from PREOP on, so this has to
    // come before the first upload.
    ToState(eEcatState_PREOP);

    EC_T_BYTE  abyVendor[4] = {};
    EC_T_DWORD dwRead       = 0;
    // Subindex 1 of the identity object 0x1018 is a 32-bit value, hence the 4 bytes expected in
    // dwRead.
    ASSERT_EQ(Api([&] { return ztCoeSdoUpload(0, dwCoeSlave, 0x1018, 1, abyVendor, 4, &dwRead, C_dwTimeoutMs, 0); }),
              EC_E_NOERROR);
    EXPECT_EQ(dwRead, 4u);
    EXPECT_EQ(abyVendor[0] | (abyVendor[1] << 8), 2) << "the vendor id";

    EC_T_BYTE abyOut[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EC_T_BYTE abyIn[8]  = {};
    ASSERT_EQ(Api([&] { return ztCoeSdoDownload(0, dwCoeSlave, C_wDataObject, 0, abyOut, 8, C_dwTimeoutMs, 0); }),
              EC_E_NOERROR);
    // abyIn starts as zeros and abyOut holds eight different values, so a match shows that the
    // data made the round trip complete and in order.
    ASSERT_EQ(Api([&] { return ztCoeSdoUpload(0, dwCoeSlave, C_wDataObject, 0, abyIn, 8, &dwRead, C_dwTimeoutMs, 0); }),
              EC_E_NOERROR);
    EXPECT_EQ(memcmp(abyIn, abyOut, 8), 0);
    // The dictionary has no object 0x6FFF; the slave's abort has to come back as its own error
    // code, distinct from a timeout.
    EXPECT_EQ(Api([&] { return ztCoeSdoUpload(0, dwCoeSlave, 0x6FFF, 0, abyIn, 8, &dwRead, C_dwTimeoutMs, 0); }),
              EC_E_SDO_ABORTCODE_INDEX);

    /* a buffer shorter than the object: nothing is written beyond it */
    EC_T_BYTE abyShort[6] = {0, 0, 0, 0, 0xA5, 0xA5};
    // The call is told of 4 bytes although abyShort has 6, so the two 0xA5 behind them show any
    // write past the stated length. The object holds 8 bytes and cannot fit.
    EXPECT_EQ(
        Api([&] { return ztCoeSdoUpload(0, dwCoeSlave, C_wDataObject, 0, abyShort, 4, &dwRead, C_dwTimeoutMs, 0); }),
        EC_E_INVALIDSIZE);
    EXPECT_EQ(abyShort[4], 0xA5);
    EXPECT_EQ(dwRead, 4u) << "the buffer's length";

    /* no buffer for the data that comes: refused before anything is sent */
    EXPECT_EQ(Api([&] { return ztCoeSdoUpload(0, dwCoeSlave, 0x1018, 1, nullptr, 4, &dwRead, C_dwTimeoutMs, 0); }),
              EC_E_INVALIDPARM);
}

TEST_F(ApiOnBusTest, RegistersOfOneSlaveAndRawDatagrams)
{
    ToState(eEcatState_PREOP);
    EC_T_BYTE aby[2] = {};
    // 0xFFFF is the auto-increment address of position 1, and register 0x0010 holds the slave's
    // station address: the bytes 0xEA, 0x03 make 0x03EA, which is 1002.
    ASSERT_EQ(Api([&] { return ztReadSlaveRegister(0, EC_FALSE, 0xFFFF, 0x0010, aby, 2, C_dwTimeoutMs); }),
              EC_E_NOERROR);
    EXPECT_EQ(aby[0] | (aby[1] << 8), 1002) << "position 1 is the second slave";
    /* the event mask of one slave, written and read back; its neighbour keeps its own */
    EC_T_BYTE abyOther[2] = {};
    // Read before the write to 1003, so that the later comparison works whatever the neighbour's
    // mask happens to be.
    ASSERT_EQ(Api([&] { return ztReadSlaveRegister(0, EC_TRUE, 1004, 0x0200, abyOther, 2, C_dwTimeoutMs); }),
              EC_E_NOERROR);
    // Low byte first: 0x34, 0x12 is the value 0x1234.
    EC_T_BYTE abyMask[2] = {0x34, 0x12};
    ASSERT_EQ(Api([&] { return ztWriteSlaveRegister(0, EC_TRUE, 1003, 0x0200, abyMask, 2, C_dwTimeoutMs); }),
              EC_E_NOERROR);
    ASSERT_EQ(Api([&] { return ztReadSlaveRegister(0, EC_TRUE, 1003, 0x0200, aby, 2, C_dwTimeoutMs); }), EC_E_NOERROR);
    EXPECT_EQ(aby[0] | (aby[1] << 8), 0x1234) << "written to that slave";
    ASSERT_EQ(Api([&] { return ztReadSlaveRegister(0, EC_TRUE, 1004, 0x0200, aby, 2, C_dwTimeoutMs); }), EC_E_NOERROR);
    EXPECT_EQ(memcmp(aby, abyOther, 2), 0) << "and to no other";

    /* a broadcast read: every slave in PREOP, counted in the working counter */
    EC_T_BYTE abyAl[2] = {};
    EXPECT_EQ(Api([&] { return ztTferSingleRawCmd(0, 1234, EC_CMD_TYPE_BRD, 0x0130, abyAl, 2, C_dwTimeoutMs); }),
              EC_E_NOERROR);
    // In a broadcast read the slaves OR their data together, so a single one in another state
    // would show: PREOP (2) with one slave in SAFEOP (4) would give 6.
    EXPECT_EQ(abyAl[0] & 0x0F, eEcatState_PREOP);

    /* queued for a client: the slave id does not address the datagram, the reply comes by notification */
    RawClient&           oClient = m_oClient;
    EC_T_REGISTERRESULTS oReg;
    ASSERT_EQ(Api([&] { return ztRegisterClient(0, &RawClient::Notify, &oClient, &oReg); }), EC_E_NOERROR);
    EXPECT_EQ(Api([&] { return ztClntQueueRawCmd(0, oReg.dwClntId, 1, 7, EC_CMD_TYPE_BRD, 0x0130, abyAl, 2); }),
              EC_E_NOERROR);
    // Differs from the request above only in the slave id, 5 instead of 1. Both carry the invoke
    // id 7 and must bring the same reply from all slaves.
    EXPECT_EQ(Api([&] { return ztClntQueueRawCmd(0, oReg.dwClntId, 5, 7, EC_CMD_TYPE_BRD, 0x0130, abyAl, 2); }),
              EC_E_NOERROR);
    // Queueing returns before the reply is there; the job task needs cycles to send the datagrams
    // and notify the client.
    InterfaceOnBusRig::LetTimePass(20);
    const std::vector<EC_T_RAWCMDRESPONSE_NTFY_DESC> aDone = oClient.Done();
    // Stops the test if replies are absent, since the loop below would pass over an empty list
    // without checking anything.
    ASSERT_EQ(aDone.size(), 2u);
    for (const EC_T_RAWCMDRESPONSE_NTFY_DESC& d : aDone) {
        EXPECT_EQ(d.dwInvokeId, 7u);
        EXPECT_EQ(d.dwResult, EC_E_NOERROR);
        // Each slave that serves a broadcast read adds 1 to the working counter.
        EXPECT_EQ(d.dwWkc, 8u) << "eight slaves answered";
    }

    /* a register request returns at once; its result comes to the client */
    EC_T_BYTE abyStation[2] = {};
    // The data is written into abyStation after this call has returned, so the buffer must stay in
    // scope until the result has arrived. The 9 comes back as dwTferId and ties the result to its
    // request.
    EXPECT_EQ(Api([&] { return ztReadSlaveRegisterReq(0, oReg.dwClntId, 9, EC_TRUE, 1003, 0x0010, abyStation, 2); }),
              EC_E_NOERROR);
    InterfaceOnBusRig::LetTimePass(20);
    const std::vector<EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC> aRegs = oClient.Registers();
    ASSERT_EQ(aRegs.size(), 1u);
    EXPECT_EQ(aRegs[0].dwTferId, 9u);
    EXPECT_EQ(aRegs[0].dwResult, EC_E_NOERROR);
    EXPECT_TRUE(aRegs[0].bRead);
    EXPECT_EQ(aRegs[0].wFixedAddr, 1003);
    EXPECT_EQ(abyStation[0] | (abyStation[1] << 8), 1003) << "into the caller's buffer";
}

TEST_F(ApiOnBusTest, EveryLinkLossAfterTheConfigurationIsNotifiedTheFirstOneToo)
{
    EC_T_REGISTERRESULTS oReg;
    ASSERT_EQ(Api([&] { return ztRegisterClient(0, &RawClient::Notify, &m_oClient, &oReg); }), EC_E_NOERROR);
    // Time passes before the check for zero, so that a late notification of the initial link would
    // still be caught.
    InterfaceOnBusRig::LetTimePass(20);
    EXPECT_EQ(m_oClient.Count(EC_NOTIFY_ETH_LINK_CONNECTED), 0u) << "the link was up from the start";
    // The client's counts are never reset, so pass n expects n of each kind. One pass more than
    // the first shows that a loss is told again after the link has returned.
    for (size_t n = 1; n <= 2; n++) {
        Paused([this] { m_pRig->pTap->m_bLinkUp = false; });
        // The flag alone tells the client nothing; the restarted job task has to run before the
        // change is noticed.
        InterfaceOnBusRig::LetTimePass(20);
        EXPECT_EQ(m_oClient.Count(EC_NOTIFY_ETH_LINK_NOT_CONNECTED), n) << "loss " << n;
        Paused([this] { m_pRig->pTap->m_bLinkUp = true; });
        InterfaceOnBusRig::LetTimePass(20);
        EXPECT_EQ(m_oClient.Count(EC_NOTIFY_ETH_LINK_CONNECTED), n) << "return " << n;
    }
}

TEST_F(ApiOnBusTest, SingleSlaveStateRequest)
{
    ToState(eEcatState_PREOP);
    const EC_T_DWORD dwSlave = ztGetSlaveId(0, 1003);
    EXPECT_EQ(Api([&] { return ztSetSlaveState(0, dwSlave, eEcatState_INIT, C_dwTimeoutMs); }), EC_E_NOERROR);
    // Read from the slave's own register, so the check does not rest on the master's view, which
    // is compared separately below.
    EXPECT_EQ(AlStatus(1003) & 0x0F, eEcatState_INIT);
    EXPECT_EQ(AlStatus(1004) & 0x0F, eEcatState_PREOP) << "the others stay";
    EC_T_WORD wCurr = 0;
    EC_T_WORD wReq  = 0;
    EXPECT_EQ(Api([&] { return ztGetSlaveState(0, dwSlave, &wCurr, &wReq); }), EC_E_NOERROR);
    EXPECT_EQ(wCurr, eEcatState_INIT);
    // The way back up is requested for this slave alone as well, without a change of the master
    // state.
    EXPECT_EQ(Api([&] { return ztSetSlaveState(0, dwSlave, eEcatState_PREOP, C_dwTimeoutMs); }), EC_E_NOERROR);
    EXPECT_EQ(AlStatus(1003) & 0x0F, eEcatState_PREOP);
}

TEST_F(ApiOnBusTest, ProcessDataThroughImagePointersAndVariablesFoundByName)
{
    // Outputs take effect on an EtherCAT slave only in OP, and the test checks one at the
    // terminal.
    ToState(eEcatState_OP);
    EC_T_PROCESS_VAR_INFO oOut;
    ASSERT_EQ(Api([&] { return ztFindOutpVarByName(0, "Term 2 (EL2004).Channel 2.Output", &oOut); }), EC_E_NOERROR);
    EXPECT_EQ(oOut.nBitSize, 1);
    EXPECT_EQ(oOut.wFixedAddr, 1002);
    EXPECT_FALSE(oOut.bIsInputData);
    EC_T_PROCESS_VAR_INFO_EX oIn;
    ASSERT_EQ(Api([&] { return ztFindInpVarByNameEx(0, "Term 4 (EL1014).Channel 3.Input", &oIn); }), EC_E_NOERROR);
    EXPECT_TRUE(oIn.bIsInputData);
    EC_T_PROCESS_VAR_INFO oNone;
    // The name exists, but on the output side: the input search must not find it there.
    EXPECT_EQ(Api([&] { return ztFindInpVarByName(0, "Term 2 (EL2004).Channel 2.Output", &oNone); }), EC_E_NOTFOUND)
        << "an output is no input";

    /* the variables of one slave */
    EC_T_WORD wNum = 0;
    ASSERT_EQ(Api([&] { return ztGetSlaveOutpVarInfoNumOf(0, EC_TRUE, 1002, &wNum); }), EC_E_NOERROR);
    EXPECT_EQ(wNum, 4);
    // Has room for 8 although 4 are expected, so wRead has to report how many entries were filled
    // rather than the size of the array.
    EC_T_PROCESS_VAR_INFO aVars[8];
    EC_T_WORD             wRead = 0;
    ASSERT_EQ(Api([&] { return ztGetSlaveOutpVarInfo(0, EC_TRUE, 1002, 8, aVars, &wRead); }), EC_E_NOERROR);
    // An ASSERT, because entry 1 is read next and is filled only if the variables were returned.
    ASSERT_EQ(wRead, 4);
    // The list counts from 0, so entry 1 is channel 2, the variable that was found by name above.
    EXPECT_STREQ(aVars[1].szName, oOut.szName);
    EXPECT_EQ(aVars[1].nBitOffs, oOut.nBitOffs);

    /* an output bit written into the image between cycles reaches the terminal; an input of the terminal
     * arrives in the image (the job task held while the test touches the image or the segment) */
    EC_T_BYTE*       pbyOut   = ecatGetProcessImageOutputPtr();
    // Offsets of the variables count in bits from the start of the image they belong to, so
    // outputs are applied to pbyOut and inputs to pbyIn.
    const EC_T_BYTE* pbyIn    = ecatGetProcessImageInputPtr();
    SimSlave&        oOutTerm = m_pRig->pSegment->Slave(ztGetSlaveId(0, 1002));
    SimSlave&        oInTerm  = m_pRig->pSegment->Slave(ztGetSlaveId(0, 1004));
    ASSERT_NE(pbyOut, nullptr);
    ASSERT_NE(pbyIn, nullptr);
    Paused([&] {
        // Splits the bit offset into byte and bit: an offset of 13 would be byte 1, bit 5, mask
        // 0x20. The OR leaves the other outputs in that byte as they are.
        pbyOut[oOut.nBitOffs / 8] |= (EC_T_BYTE)(1u << (oOut.nBitOffs % 8));
        // 0x04 is bit 2, which is channel 3 as the channels count from 1.
        oInTerm.WriteMemory(0x1000, {0x04});
    });
    // A cycle has to carry the output to the terminal and the input back before either side is
    // checked.
    InterfaceOnBusRig::LetTimePass(10);
    Paused([&] {
        // Channel 2 is bit 1, so 0x02. Comparing the whole byte also shows that the terminal's
        // other channels stayed off.
        EXPECT_EQ(oOutTerm.ReadMemory(0x0F00, 1)[0], 0x02) << "channel 2 of the first EL2004";
        EXPECT_NE(pbyIn[oIn.nBitOffs / 8] & (1u << (oIn.nBitOffs % 8)), 0u) << "channel 3 of the first EL1014";
    });
    /* the same input through the timer job */
    EC_T_BYTE byBit = 0;
    // Takes the offset in bits and copies a single bit, which arrives in bit 0 of byBit: the
    // result is 1 wherever the input lies in the image.
    EXPECT_EQ(
        Api([&] { return ztGetProcessDataBits(0, EC_FALSE, (EC_T_DWORD)oIn.nBitOffs, &byBit, 1, C_dwTimeoutMs); }),
        EC_E_NOERROR);
    EXPECT_EQ(byBit, 1);
}
