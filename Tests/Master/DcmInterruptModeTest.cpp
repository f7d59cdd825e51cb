/*
 * In interrupt mode the receive side of the clocks (the cyclic clock
 * datagram's reply, and with it the controller's cycle) runs on the link's
 * receive callback under the master's frame-processing lock, not on the job
 * task. A controller change the job task takes up between two cycles must not
 * be put in place, nor the replaced controller freed, while that callback is
 * inside it. The PRU-ICSS driver has no interrupt mode, so no bus rig runs one:
 * here a thread plays the receive callback on a master whose link parameters
 * ask for interrupt mode (the device stays closed), feeding the controller
 * the reply of the clock datagram as the cyclic frame processing does.
 */
#include <atomic>
#include <thread>

#include "MasterSmRig.h"

#include "EcCycCmdConfig.h"
#include "EcDistributedClocks.h"
#include "EcFrameTypes.h"
#include "EcOsLockGuard.h"

namespace {

class DcmInterruptMode : public ::testing::Test, public ClosedLinkMaster
{
protected:
    DcmInterruptMode() : ClosedLinkMaster(32, EcLinkMode_INTERRUPT)
    {
        /* as the application does at start: the controller reads the time-stamp counter */
        OsMeasCalibrate(0);
    }
    CEcDistributedClocks& Dc() { return *pMaster->m_pDistributedClks; }

    /* the receive callback's part for the clock datagram: its reply, bus time qwBusTime, processed */
    void ReceiveClockReply(EC_T_UINT64 qwBusTime)
    {
        EC_T_BYTE            abyDgram[ETYPE_EC_CMD_HEADER_LEN + 8 + 2] = {};
        ETYPE_EC_CMD_HEADER* pHdr = reinterpret_cast<ETYPE_EC_CMD_HEADER*>(abyDgram);
        EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_FRMW);
        EcCmdHdrSetLen(pHdr, 8);
        EcSetQword(EcDgramData(pHdr), qwBusTime);
        EcDgramSetWkc(pHdr, 1);
        EcCycCmdConfigDesc oCmd = {};
        oCmd.bDcDistributeSystemTime = EC_TRUE;
        CEcOsLockGuard oLock(pMaster->m_poProcessEcatFrameLock);
        Dc().DistributeSystemTimeProcess(&oCmd, pHdr);
    }
};

EC_T_DCM_CONFIG Config(EC_T_DCM_MODE eMode, EC_T_INT nSetVal)
{
    EC_T_DCM_CONFIG o           = {};
    o.eMode                     = eMode;
    o.u.MasterShift.bCtlOff     = EC_TRUE; /* the host's clock is not trimmed here */
    o.u.MasterShift.nCtlSetVal  = nSetVal;
    o.u.MasterShift.bLogEnabled = EC_TRUE;
    return o;
}

} // namespace

TEST_F(DcmInterruptMode, ChangesTakenUpByTheJobTaskWaitForTheReceiveCallbackToLeaveTheController)
{
    ASSERT_NE(nullptr, pMaster->m_poProcessEcatFrameLock);
    EC_T_DCM_CONFIG oFirst = Config(eDcmMode_BusShift, 0);
    ASSERT_EQ(EC_E_NOERROR, Dc().DcmConfigure(&oFirst));

    std::atomic<bool>     bStop{false};
    std::atomic<unsigned> nReplies{0};
    std::thread           oReceive([&] {
        for (EC_T_UINT64 qwBusTime = 0x100000000ull; !bStop.load(); qwBusTime += 1000000) {
            ReceiveClockReply(qwBusTime);
            nReplies++;
        }
    });

    /* each round as an API call and the job task do it: offered, taken up between two cycles, the replaced
     * controller freed; the mode alternates, and every other round only the set value of the mode in place
     * changes */
    const EC_T_DCM_MODE aeModes[] = {eDcmMode_BusShift, eDcmMode_BusShift, eDcmMode_MasterShift, eDcmMode_MasterShift};
    for (unsigned nRound = 0; (nRound < 400) && !HasFailure(); nRound++) {
        /* a few replies under the controller in place before the next change */
        const unsigned nUntil = nReplies.load() + 3;
        while (nReplies.load() < nUntil) {
            std::this_thread::yield();
        }
        EC_T_DCM_CONFIG oConfig = Config(aeModes[nRound % 4], (EC_T_INT)(nRound * 10));
        ASSERT_TRUE(Dc().m_oDcmHandOver.Reserve());
        EXPECT_EQ(EC_E_NOERROR, Dc().DcmConfigure(&oConfig)) << "round " << nRound;
        Dc().DcmTakeUp();
        ASSERT_TRUE(Dc().m_oDcmHandOver.IsTakenUp()) << "round " << nRound;
        EXPECT_EQ(EC_E_NOERROR, Dc().DcmOfferTakenUp()) << "round " << nRound;
        Dc().m_oDcmHandOver.Release();
        CEcOsLockGuard oLock(pMaster->m_poProcessEcatFrameLock);
        EXPECT_EQ(aeModes[nRound % 4], Dc().m_eDcmMode);
        EXPECT_EQ((EC_T_INT)(nRound * 10), Dc().m_poDcm->GetCtlSetVal()) << "round " << nRound;
    }
    bStop = true;
    oReceive.join();
}
