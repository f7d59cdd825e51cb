/*
 * Reception against random damage: mutations of a genuine reply (bytes,
 * lengths, sizes) go into the acyclic reply processing, each in a buffer of
 * exactly its size, so the sanitizer build sees any read beyond it. Seeded,
 * so every run is the same. Afterwards every frame slot is still accounted
 * for exactly once.
 */
#include "MasterRig.h"

#include <random>
#include <set>


namespace {

/* every slot is in exactly one of the free, pending and lost queues */
void ExpectSlotsAccountedFor(CZentrel& oMaster)
{
    std::set<ECAT_SLAVEFRAME_DESC*> oSeen;
    size_t nTotal = 0;
    for (CFiFoListDyn<ECAT_SLAVEFRAME_DESC*>* pFifo :
         {oMaster.m_pFreeSlaveFrameDescFifo, oMaster.m_pPendingSlaveFrameDescFifo, oMaster.m_pLostSlaveFrameDescFifo}) {
        EC_T_DWORD dwCount = pFifo->GetCount();
        for (EC_T_DWORD i = 0; i < dwCount; i++) {
            ECAT_SLAVEFRAME_DESC* pDesc = nullptr;
            pFifo->RemoveNoLock(pDesc);
            pFifo->AddNoLock(pDesc);
            oSeen.insert(pDesc);
            nTotal++;
        }
    }
    EXPECT_EQ(oMaster.GetMaxAcycFramesQueued(), nTotal);
    EXPECT_EQ(nTotal, oSeen.size());
}

TEST(MasterRecvRandom, DamagedRepliesAreDroppedWithoutHarm)
{
    MasterOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CZentrel& oMaster = *oRig.pMaster;
    oRig.DropReplies(0);

    std::mt19937 oRand(20261214);
    for (int nRound = 0; nRound < 40; nRound++) {
        /* a pending frame of a few datagrams, its genuine reply lost */
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(EC_E_NOERROR, oMaster.QueueRegisterCmdReq(nullptr, 0xFFFF0001, EC_CMD_TYPE_BRD, 0, 0x0130,
                                                                 (EC_T_WORD)(oRand() % 9), nullptr));
        }
        oRig.Cycle();
        std::vector<uint8_t> aGood = oRig.pTap->m_aSent.back();
        for (int nMutation = 0; nMutation < 200; nMutation++) {
            std::vector<uint8_t> aBad = aGood;
            switch (oRand() % 4) {
            case 0: /* random bytes anywhere behind the addresses */
                for (int n = 1 + oRand() % 4; n > 0; n--) {
                    aBad[12 + oRand() % (aBad.size() - 12)] = (uint8_t)oRand();
                }
                break;
            case 1: /* a length field of the frame or of a datagram */
                aBad[14 + (oRand() % 2) * 8 + (oRand() % 2)] = (uint8_t)oRand();
                break;
            case 2: /* cut short */
                aBad.resize(oRand() % aBad.size());
                break;
            default: /* random content of a random size */
                aBad.resize(oRand() % 100);
                for (auto& by : aBad) {
                    by = (uint8_t)oRand();
                }
                break;
            }
            oMaster.ProcessAcycFrame(aBad.empty() ? nullptr : aBad.data(), (EC_T_DWORD)aBad.size());
        }
        oRig.Tick(oMaster.m_dwAcycCmdTimeout);
    }
    /* every frame still ends: retried and finally reported, the slots back in the pool */
    for (int i = 0; i < 6; i++) {
        oRig.Cycle();
        oRig.Tick(oMaster.m_dwAcycCmdTimeout);
    }
    ExpectSlotsAccountedFor(oMaster);
    EXPECT_EQ(oMaster.GetMaxAcycFramesQueued(), oMaster.m_pFreeSlaveFrameDescFifo->GetCount());
}

} // namespace
