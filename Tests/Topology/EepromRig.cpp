/*
 * Builds EtherCAT datagrams and SII images in memory and drives the EEPROM reading with them, one
 * reply at a time or over a simulated segment. For single replies, Datagram lays out the bytes and
 * Deliver passes them straight to ProcessEEPResult; ReadCategories repeats this until the slave's
 * read address becomes 0. EepromOnBus instead lets the state machine send its own frames: its
 * constructor puts the topology where the scan would have brought it, Read then runs Job after
 * Job, and PerFrame counts datagrams in the frames the wire tap kept.
 */
#include "EepromRig.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "EcError.h"
#include "HostPlatform.h"

namespace {

const size_t    C_nEthHeaderLen  = 14;
const size_t    C_nEcatHeaderLen = 2;
const EC_T_WORD C_wFirstStation  = 0x1001;

/* every datagram of a frame as sent or received */
void ForEachDatagram(const std::vector<uint8_t>& aFrame, const std::function<void(const EC_T_BYTE*, size_t)>& fnDgram)
{
    if ((aFrame.size() < C_nEthHeaderLen + C_nEcatHeaderLen) || (EcGetWordBe(&aFrame[12]) != ETHERNET_FRAME_TYPE_BKHF)) {
        return;
    }
    size_t nPos = C_nEthHeaderLen + C_nEcatHeaderLen;
    bool   bMore = true;
    while (bMore && (nPos + ETYPE_EC_OVERHEAD <= aFrame.size())) {
        const ETYPE_EC_CMD_HEADER* pHdr = reinterpret_cast<const ETYPE_EC_CMD_HEADER*>(&aFrame[nPos]);
        size_t nLen = ETYPE_EC_OVERHEAD + EcCmdHdrGetLen(pHdr);
        if (nPos + nLen > aFrame.size()) {
            return;
        }
        fnDgram(&aFrame[nPos], nLen);
        // The flag ends the walk, not the frame size: a short Ethernet frame is padded, and the
        // padding must not be read as further datagrams.
        bMore = EcCmdHdrGetNext(pHdr) != EC_FALSE;
        nPos += nLen;
    }
}

} // namespace

// The command descriptor is derived from the reply's own header, so the two always agree on
// command, register and length. A reply of a wrong length must therefore be caught by what the
// handler expects. aReply must hold at least a full header.
void EepromReplyAccess::Deliver(CEcBusTopology& oTopo, EC_T_DWORD dwInvokeId, std::vector<EC_T_BYTE>& aReply,
                                EC_T_DWORD dwResult)
{
    ETYPE_EC_CMD_HEADER* pHdr = reinterpret_cast<ETYPE_EC_CMD_HEADER*>(aReply.data());
    ECAT_SLAVECMD_DESC   oCmd;
    memset(&oCmd, 0, sizeof(oCmd));
    oCmd.invokeId = dwInvokeId;
    oCmd.cmd      = EcCmdHdrGetCmd(pHdr);
    oCmd.ado      = EcCmdHdrGetAdo(pHdr);
    oCmd.len      = EcCmdHdrGetLen(pHdr);
    oTopo.ProcessEEPResult(dwResult, &oCmd, pHdr);
}

std::vector<EC_T_BYTE> Datagram(EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wAdo, const std::vector<EC_T_BYTE>& aData,
                                EC_T_WORD wWkc)
{
    std::vector<EC_T_BYTE> aDgram(ETYPE_EC_OVERHEAD + aData.size());
    ETYPE_EC_CMD_HEADER*   pHdr = reinterpret_cast<ETYPE_EC_CMD_HEADER*>(aDgram.data());
    // Register offset in the high word, station address in the low word: 0x0508 at 0x1001 gives
    // 0x05081001.
    EcCmdHdrInit(pHdr, byCmd, 0, ((EC_T_DWORD)wAdo << 16) | wAdp, (EC_T_WORD)aData.size());
    std::copy(aData.begin(), aData.end(), aDgram.begin() + ETYPE_EC_CMD_HEADER_LEN);
    EcSetWord(&aDgram[ETYPE_EC_CMD_HEADER_LEN + aData.size()], wWkc);
    return aDgram;
}

/* ---- SII images word by word -------------------------------------------------------------------- */

SiiWords::SiiWords(EC_T_WORD wSizeWord) : m_aWords(0x40, 0)
{
    m_aWords[0x3E] = wSizeWord;
    m_aWords[0x3F] = 1;
}

SiiWords& SiiWords::Category(EC_T_WORD wType, const std::vector<EC_T_WORD>& aData)
{
    Header(wType, (EC_T_WORD)aData.size());
    m_aWords.insert(m_aWords.end(), aData.begin(), aData.end());
    return *this;
}

SiiWords& SiiWords::Header(EC_T_WORD wType, EC_T_WORD wSize)
{
    m_aWords.push_back(wType);
    m_aWords.push_back(wSize);
    return *this;
}

// Words go out low byte first. The 0xFF fill is at least two bytes, so an end marker follows even
// when the categories exceed the declared size. Size word 15 gives (15 + 1) * 128 = 2048 bytes;
// size word 0 without categories gives 130, not 128.
SiiImage SiiWords::Image() const
{
    std::vector<uint8_t> aBytes;
    for (EC_T_WORD w : m_aWords) {
        aBytes.push_back((uint8_t)w);
        aBytes.push_back((uint8_t)(w >> 8));
    }
    /* the end marker and the erased rest, up to the size the size word declares */
    aBytes.resize(std::max(aBytes.size() + 2, ((size_t)m_aWords[0x3E] + 1) * 128), 0xFF);
    return SiiImage(aBytes);
}

std::vector<EC_T_WORD> SmWords(EC_T_WORD wAddr, EC_T_BYTE byControl, EC_T_BYTE byEnable, EC_T_BYTE byType)
{
    // Enable is the low byte and type the high byte of the last word: enable 1 with type 3 gives
    // 0x0301.
    return {wAddr, 1, byControl, (EC_T_WORD)(byEnable | (byType << 8))};
}

std::vector<EC_T_WORD> PdoWords(EC_T_WORD wIndex, EC_T_BYTE byEntries, EC_T_BYTE bySm)
{
    return {wIndex, (EC_T_WORD)(byEntries | (bySm << 8)), 0, 0};
}

std::vector<EC_T_WORD> PdoEntryWords(EC_T_WORD wIndex, EC_T_BYTE bySubIndex, EC_T_BYTE byBitLen)
{
    return {wIndex, bySubIndex, (EC_T_WORD)(byBitLen << 8), 0};
}

// Handling a reply moves the slave's read address on, and 0 ends the reading. A result equal to
// dwMaxReads may mean the limit was hit, so the address tells whether it finished.
EC_T_DWORD ReadCategories(CEcBusTopology& oTopo, CEcBusSlaveGenEni* pGenEni, const SiiImage& oImage, EC_T_DWORD dwMaxReads)
{
    oTopo.m_eCurSubState     = ecbtsms_readbusconfig_wait;
    oTopo.m_eCurEEPState     = ecbtsme_readvalue_wait;
    oTopo.m_dwCurEEPEntryIdx = ECBT_EEP_IDX_CATEGORIES;
    pGenEni->m_wEEPROMAddrCur         = 0x3E;
    pGenEni->m_wEEPROMCategoryBaseCur = 0x40;
    EC_T_DWORD dwReads = 0;
    while ((pGenEni->m_wEEPROMAddrCur != 0) && (dwReads < dwMaxReads)) {
        EC_T_DWORD dwData = oImage.DWord(pGenEni->m_wEEPROMAddrCur);
        std::vector<EC_T_BYTE> aReply =
            Datagram(EC_CMD_TYPE_FPRD, pGenEni->m_wStationFixedAddress, 0x0508,
                     {(EC_T_BYTE)dwData, (EC_T_BYTE)(dwData >> 8), (EC_T_BYTE)(dwData >> 16), (EC_T_BYTE)(dwData >> 24)}, 1);
        EepromReplyAccess::Deliver(oTopo, INVOKE_ID_SB_EEP_READVALUE, aReply);
        dwReads++;
    }
    return dwReads;
}

void ExpectSyncManagersOf(const SiiImage& oImage, const CEcBusSlaveGenEni* pGenEni, const std::string& oWhat)
{
    std::vector<SiiSyncManager> aSms        = oImage.SyncManagers();
    EC_T_BYTE                   abyCount[2] = {0, 0}; /* outputs, inputs */
    for (size_t n = 0; n < aSms.size(); n++) {
        bool bOut = aSms[n].byType == SiiImage::SmOutputs;
        if ((!bOut && (aSms[n].byType != SiiImage::SmInputs)) || (abyCount[bOut ? 0 : 1] >= EC_BSGE_NUM_SM_ENTRIES)) {
            continue;
        }
        const ECBT_T_SMENTRY& oEntry =
            bOut ? pGenEni->m_aSmOutEntries[abyCount[0]++] : pGenEni->m_aSmInpEntries[abyCount[1]++];
        EXPECT_EQ(aSms[n].wStart, oEntry.wAddr) << oWhat << " SM " << n;
        EXPECT_EQ(aSms[n].byControl, oEntry.byControl) << oWhat << " SM " << n;
        EXPECT_EQ(aSms[n].byEnable, oEntry.byEnable) << oWhat << " SM " << n;
        // The index counts every sync manager of the image, skipped ones too: with two mailbox
        // ones in front, the first output is entry 0 with index 2.
        EXPECT_EQ(n, oEntry.byIdx) << oWhat << " SM " << n;
        EXPECT_EQ(oImage.PdoBitsForSm((uint8_t)n), oEntry.wBitLen) << oWhat << " SM " << n;
    }
    EXPECT_EQ(abyCount[0], pGenEni->m_bySmOutEntries) << oWhat;
    EXPECT_EQ(abyCount[1], pGenEni->m_bySmInpEntries) << oWhat;
}

/* ---- the machine on the segment -------------------------------------------------------------------- */

EepromOnBus::EepromOnBus(std::unique_ptr<SimSegment> pNetwork, EC_T_DWORD dwGenEniPool) : oTopo(*pMaster->m_pBusTopology)
{
    if (pNetwork != nullptr) {
        std::unique_ptr<WireTap> pNewTap(new WireTap(&pNetwork->MasterPort(0)));
        // Plugged in before pTap is overwritten, because that assignment destroys the former tap.
        // The former segment goes last, after the tap that wrapped its port.
        oEmu.Plug(1, pNewTap.get());
        pTap     = std::move(pNewTap);
        pSegment = std::move(pNetwork);
    }
    if (dwGenEniPool != 0) {
        // Has to come before the loop below, which appends the bus slaves to the topology whose
        // pool is replaced here.
        EXPECT_EQ(EC_E_NOERROR, oTopo.RecreateBusSlavesPool(dwGenEniPool, EC_TRUE));
    }
    /* what the scan has done before it reads the EEPROM: station addresses given, bus slaves recorded */
    for (size_t n = 0; n < pSegment->SlaveCount(); n++) {
        EC_T_WORD wAddr = (EC_T_WORD)(C_wFirstStation + n);
        pSegment->Slave(n).WriteMemory(0x0010, {(uint8_t)wAddr, (uint8_t)(wAddr >> 8)});
        aBus.push_back(AppendBusSlave(oTopo, wAddr));
    }
    oTopo.m_eCurSubState = ecbtsms_readbusconfig_wait;
    oTopo.m_eReqSubState = ecbtsms_readbusconfig_wait;
    /* the snapshot of a run's start: the change test sees the bus as it was then */
    oTopo.m_dwSlavesAtStart             = (EC_T_DWORD)pSegment->SlaveCount();
    oTopo.m_bLinkConnectedAtStart       = (pDevice->GetLinkStatusStored() == eLinkStatus_OK) && pDevice->IsSendEnabled();
    oTopo.m_bIsSendEnabledOnMainAtStart = pDevice->IsSendEnabledOnMain();
    oTopo.m_bIsSendEnabledOnRedAtStart  = pDevice->IsSendEnabledOnRed();
    oTopo.m_bLineBreakAtStart           = pMaster->m_bRedLineBreak;
    oTopo.m_wSlavesCntOnMainAtStart     = pMaster->m_wRedNumSlavesOnMain;
    oTopo.m_wSlavesCntOnRedAtStart      = pMaster->m_wRedNumSlavesOnRed;
}

// The machine steps before Cycle, so frames it queues leave in the same job and their replies are
// there for its next step. Host clock and master counter advance together by 1 ms.
void EepromOnBus::Job()
{
    HostTimeAdvanceMs(1);
    pMaster->m_dwMsecCounter += 1;
    pMaster->SuperviseAcycFrames();
    oTopo.BTEEPStateMachine();
    Cycle();
}

// The current state is not reset: once the machine is done, another call runs no job and returns
// 0.
EC_T_DWORD EepromOnBus::Read(EC_T_DWORD dwMaxJobs)
{
    oTopo.m_eReqEEPState = ecbtsme_done;
    EC_T_DWORD dwJobs    = 0;
    while ((oTopo.m_eCurEEPState != oTopo.m_eReqEEPState) && (dwJobs < dwMaxJobs)) {
        Job();
        dwJobs++;
    }
    return dwJobs;
}

// Frames without a match are left out: three frames with 2, 0 and 1 matching datagrams give {2,
// 1}.
std::vector<size_t> EepromOnBus::PerFrame(EC_T_BYTE byCmd, EC_T_WORD wAdo) const
{
    std::vector<size_t> aCounts;
    for (const std::vector<uint8_t>& aFrame : pTap->m_aSent) {
        size_t n = 0;
        ForEachDatagram(aFrame, [&](const EC_T_BYTE* pbyDgram, size_t) {
            const ETYPE_EC_CMD_HEADER* pHdr = reinterpret_cast<const ETYPE_EC_CMD_HEADER*>(pbyDgram);
            n += ((EcCmdHdrGetCmd(pHdr) == byCmd) && (EcCmdHdrGetAdo(pHdr) == wAdo)) ? 1 : 0;
        });
        if (n != 0) {
            aCounts.push_back(n);
        }
    }
    return aCounts;
}
