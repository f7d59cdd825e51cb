/*
 * Brings a simulated network up by bus cycles and turns the captured frames back into datagrams.
 * Scan and AL status refresh share one path: the master's run is started, then jobs and polls
 * alternate until the run stops being busy. Sent and SentTo walk the frames kept by the tap and
 * leave the decoding to FrameDatagrams, so a frame count noted before an action selects the
 * traffic that followed it.
 */
#include "NetworkRig.h"

#include "EcError.h"

NetworkRig::NetworkRig(const MasterOnBusOptions& oOptions) : MasterOnBusRig(oOptions)
{
    // After a failed configuration no scan is run, and dwScanResult keeps its initial EC_E_ERROR.
    if (dwApplyResult == EC_E_NOERROR) {
        dwScanResult = Scan();
    }
}

EC_T_DWORD NetworkRig::Scan(EC_T_DWORD dwMaxJobs)
{
    return FinishTopologyRun(pMaster->StartBTBusScan(5000), dwMaxJobs);
}

EC_T_DWORD NetworkRig::RefreshAlStatus(EC_T_DWORD dwMaxJobs)
{
    return FinishTopologyRun(pMaster->StartBTAlStatusRefresh(), dwMaxJobs);
}

EC_T_DWORD NetworkRig::FinishTopologyRun(EC_T_DWORD dwStart, EC_T_DWORD dwMaxJobs)
{
    if (dwStart != EC_E_NOERROR) {
        return dwStart;
    }
    // The job comes before the poll, as the run only advances with the bus cycles. The first
    // result other than EC_E_BUSY ends the loop and is handed to the release.
    for (EC_T_DWORD i = 0; i < dwMaxJobs; i++) {
        Job();
        EC_T_DWORD dwRes = pMaster->WaitForBTStateMachine();
        if (dwRes != EC_E_BUSY) {
            return pMaster->ReleaseBTStateMachine(dwRes);
        }
    }
    return EC_E_TIMEOUT;
}

EC_T_DWORD NetworkRig::Drive(EC_T_DWORD dwMaxJobs)
{
    EC_T_DWORD dwJobs = 0;
    // At least one cycle runs before the test, so a request made just before is not mistaken for a
    // settled master.
    do {
        Job();
        dwJobs++;
    } while ((!pMaster->m_bStateMachIsStable || (pMaster->m_pSlavesStateMachineFifo->GetCount() != 0)) &&
             (dwJobs < dwMaxJobs));
    return dwJobs;
}

std::vector<Dgram> NetworkRig::Sent(bool bAcyclic, size_t nFrom) const
{
    /* Ethernet header, EtherCAT header, then the first datagram's header whose second byte is the frame's index */
    const size_t       C_nIndex = 14 + 2 + 1;
    std::vector<Dgram> aOut;
    for (size_t f = nFrom; f < pTap->m_aSent.size(); f++) {
        const std::vector<uint8_t>& aFrame = pTap->m_aSent[f];
        // The index splits the traffic: from m_byMinAcycCmdIdx upward a frame is acyclic, below it
        // cyclic. Frames too short to hold an index are passed over.
        if ((aFrame.size() > C_nIndex) && ((aFrame[C_nIndex] >= pMaster->m_byMinAcycCmdIdx) == bAcyclic)) {
            std::vector<Dgram> aFrameDgrams = FrameDatagrams(aFrame, f);
            aOut.insert(aOut.end(), aFrameDgrams.begin(), aFrameDgrams.end());
        }
    }
    return aOut;
}

std::vector<Dgram> NetworkRig::SentTo(EC_T_WORD wAdp, size_t nFrom, bool bReceived) const
{
    const std::vector<std::vector<uint8_t>>& aFrames = bReceived ? pTap->m_aReceived : pTap->m_aSent;
    std::vector<Dgram>                       aOut;
    for (size_t f = nFrom; f < aFrames.size(); f++) {
        for (const Dgram& d : FrameDatagrams(aFrames[f], f)) {
            // Only in these two commands is the address a station address; elsewhere the same
            // number could be a position or part of a logical address.
            if ((d.wAdp == wAdp) && ((d.byCmd == EC_CMD_TYPE_FPRD) || (d.byCmd == EC_CMD_TYPE_FPWR))) {
                aOut.push_back(d);
            }
        }
    }
    return aOut;
}

std::vector<Dgram> FrameDatagrams(const std::vector<uint8_t>& aFrame, size_t nFrame)
{
    const size_t       C_nFirstDgram = 14 + 2;
    std::vector<Dgram> aOut;
    size_t             nPos  = C_nFirstDgram;
    bool               bMore = true;
    while (bMore && (nPos + ETYPE_EC_OVERHEAD <= aFrame.size())) {
        const ETYPE_EC_CMD_HEADER* pHdr = (const ETYPE_EC_CMD_HEADER*)&aFrame[nPos];
        EC_T_WORD                  wLen = EcCmdHdrGetLen(pHdr);
        // The header's length is checked against the frame before the data and working counter are
        // read, so a truncated datagram is dropped whole.
        if (nPos + ETYPE_EC_OVERHEAD + wLen > aFrame.size()) {
            break;
        }
        const uint8_t* pbyData = &aFrame[nPos + ETYPE_EC_CMD_HEADER_LEN];
        aOut.push_back(Dgram{EcCmdHdrGetCmd(pHdr), EcCmdHdrGetAdp(pHdr), EcCmdHdrGetAdo(pHdr),
                             std::vector<EC_T_BYTE>(pbyData, pbyData + wLen), EcGetWord(pbyData + wLen), nFrame});
        bMore = EcCmdHdrGetNext(pHdr) != EC_FALSE;
        // With 2 data bytes the first datagram takes 10 + 2 + 2 bytes, so the next starts at 16 +
        // 14 = 30.
        nPos += ETYPE_EC_OVERHEAD + wLen;
    }
    return aOut;
}

std::ostream& operator<<(std::ostream& os, const Dgram& d)
{
    const size_t C_nShown = 16;
    os << "{cmd " << (int)d.byCmd << ", adp " << d.wAdp << ", ado 0x" << std::hex << d.wAdo << ", data";
    for (size_t i = 0; (i < d.aData.size()) && (i < C_nShown); i++) {
        os << ' ' << (int)d.aData[i];
    }
    if (d.aData.size() > C_nShown) {
        os << std::dec << " ... (" << d.aData.size() << " bytes)";
    }
    return os << std::dec << '}';
}
