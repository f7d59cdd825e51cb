/*
 * Scans the bus in the constructor, then lets a test move the slaves through their states and read
 * back what was sent. RequestAll puts the request to each configured slave, and Drive then runs
 * cycles and steps the queued slaves until the queue is empty. SentTo reads the frames recorded by
 * the tap, so a frame count taken before Drive picks out its traffic.
 */
#include "ScannedBusRig.h"

#include "EcError.h"
#include "EcSlave.h"

#include <gtest/gtest.h>

ScannedBusRig::ScannedBusRig(const MasterOnBusOptions& oOptions) : MasterOnBusRig(oOptions)
{
    // Without an applied configuration there is no scan, and dwScanResult keeps its initial
    // EC_E_ERROR.
    if (dwApplyResult != EC_E_NOERROR) {
        return;
    }
    dwScanResult = pMaster->StartBTBusScan(5000);
    for (EC_T_DWORD i = 0; (i < 2000) && (dwScanResult == EC_E_NOERROR); i++) {
        Job();
        EC_T_DWORD dwRes = pMaster->WaitForBTStateMachine();
        if (dwRes != EC_E_BUSY) {
            dwScanResult = pMaster->ReleaseBTStateMachine(dwRes);
            return;
        }
    }
    dwScanResult = EC_E_TIMEOUT;
}

EC_T_VOID ScannedBusRig::RequestAll(EC_T_WORD wState)
{
    pMaster->m_wReqMasterDeviceState = wState;
    for (EC_T_DWORD i = 0; i < pMaster->m_nCfgSlaveCount; i++) {
        EXPECT_EQ(EC_E_NOERROR, At(i)->RequestSmState(wState));
    }
}

EC_T_DWORD ScannedBusRig::Drive(EC_T_DWORD dwMaxJobs)
{
    CFiFoListDyn<CEcSlave*>* pQueue = pMaster->m_pSlavesStateMachineFifo;
    /* the master's own transition runs: it sends its init commands itself */
    pMaster->m_bStateMachIsStable = EC_FALSE;
    EC_T_DWORD dwJobs = 0;
    while ((pQueue->GetCount() != 0) && (dwJobs < dwMaxJobs)) {
        Job();
        dwJobs++;
        // The count is taken once, so a slave put back as pending is not stepped again until the
        // next cycle. With three queued and one finishing, two are left for the next job.
        for (EC_T_DWORD n = pQueue->GetCount(); n != 0; n--) {
            CEcSlave* pSlave = nullptr;
            pQueue->Remove(pSlave);
            if (pSlave->SlaveStateMachine() == eStateMachRes_Pending) {
                pQueue->Add(pSlave);
            }
        }
    }
    pMaster->m_bStateMachIsStable    = EC_TRUE;
    pMaster->m_wCurMasterDeviceState = pMaster->m_wReqMasterDeviceState;
    return dwJobs;
}

std::vector<Dgram> ScannedBusRig::SentTo(EC_T_WORD wAdp, size_t nFrom, bool bReceived) const
{
    const std::vector<std::vector<uint8_t>>& aFrames = bReceived ? pTap->m_aReceived : pTap->m_aSent;
    // Skips the 14-byte Ethernet header and the 2-byte EtherCAT header.
    const size_t       C_nFirstDgram = 14 + 2;
    std::vector<Dgram> aOut;
    for (size_t f = nFrom; f < aFrames.size(); f++) {
        const std::vector<uint8_t>& aFrame = aFrames[f];
        size_t                      nPos   = C_nFirstDgram;
        bool                        bMore  = true;
        while (bMore && (nPos + ETYPE_EC_OVERHEAD <= aFrame.size())) {
            const ETYPE_EC_CMD_HEADER* pHdr = (const ETYPE_EC_CMD_HEADER*)&aFrame[nPos];
            EC_T_WORD                  wLen = EcCmdHdrGetLen(pHdr);
            // The length comes from the frame itself, so it is checked before the data is copied;
            // a datagram running past the end stops this frame only.
            if (nPos + ETYPE_EC_OVERHEAD + wLen > aFrame.size()) {
                break;
            }
            EC_T_BYTE byCmd = EcCmdHdrGetCmd(pHdr);
            if ((EcCmdHdrGetAdp(pHdr) == wAdp) && ((byCmd == EC_CMD_TYPE_FPRD) || (byCmd == EC_CMD_TYPE_FPWR))) {
                const uint8_t* pbyData = &aFrame[nPos + ETYPE_EC_CMD_HEADER_LEN];
                aOut.push_back(Dgram{byCmd, wAdp, EcCmdHdrGetAdo(pHdr), std::vector<EC_T_BYTE>(pbyData, pbyData + wLen), f});
            }
            bMore = EcCmdHdrGetNext(pHdr) != EC_FALSE;
            // The overhead covers the datagram header and the working counter: 2 data bytes at
            // position 16 put the next datagram at 16 + 12 + 2 = 30.
            nPos += ETYPE_EC_OVERHEAD + wLen;
        }
    }
    return aOut;
}
