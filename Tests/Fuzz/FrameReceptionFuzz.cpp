/* libFuzzer target: received frames. A master built from the embedded ENI
 * opens its main link device on a fake driver, sends a few acyclic frames
 * whose datagrams belong to different owners, and then receives the fuzz
 * input through the driver: the device's pre-processing (EtherCAT type,
 * foreign source, index check, frame store) and the master's reply matching
 * and routing. Time then runs on until every frame is answered or lost.
 *
 * A mailbox slave of the ENI takes part too: a mailbox write and a read of
 * its mailbox go out, so that replies with lying mailbox lengths reach the
 * mailbox transport and its dispatch.
 *
 * Input: one flag byte (bit 0: split frame processing, received frames are
 * stored instead of processed), then received frames, each a 16-bit
 * little-endian length and that many bytes; a last frame may be cut short.
 * Each frame lies in a buffer of exactly its size, so AddressSanitizer sees
 * every read beyond it.
 *
 * Afterwards nothing may stay booked in the memory logger, and each frame of
 * the pool must be back in the free queue.
 *
 * With EC_FUZZ_SEED_DIR set, the harness first writes the genuine replies to
 * its frames into that folder as seed inputs.
 */
#include "FakeLinkRestoreBlock.h"
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "EcCfgMem.h"
#include "EcConfigXpat.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcMbSlave.h"
#include "HostPlatform.h"
#include "MasterENI.h"

namespace {

const EC_T_DWORD kNumAcycFrames = 8;
/* owners the harness's datagrams name, so replies reach every router branch */
const EC_T_DWORD kaInvokeIds[] = {INVOKE_ID_CLIENT_RAW_CMD_FIRST, INVOKE_ID_SLV_REGISTER_READ, INVOKE_ID_TOPOLOGY_FIRST,
                                  INVOKE_ID_DC_FIRST,             INVOKE_ID_EEPROM_FIRST,       INVOKE_ID_BUS_SLAVE_FIRST,
                                  INVOKE_ID_MASTER_INITCMD_FIRST, INVOKE_ID_HOTCONNECT_FIRST};

/* ---- the fake driver: hands out the queued frames, keeps what is sent ---- */

struct FakeDriver
{
    std::deque<std::vector<EC_T_BYTE>> aRx;
    std::vector<EC_T_BYTE>              aHeld; /* the frame handed out, exactly its size */
    std::vector<std::vector<EC_T_BYTE>> aSent;

    static FakeDriver* Of(EC_T_PVOID pv) { return static_cast<FakeDriver*>(pv); }

    static EC_T_DWORD Recv(EC_T_PVOID pv, EC_T_LINK_FRAMEDESC* p)
    {
        FakeDriver* f = Of(pv);
        p->pbyFrame   = EC_NULL;
        p->dwSize     = 0;
        if (f->aRx.empty()) {
            return EC_E_NOERROR;
        }
        f->aHeld = f->aRx.front();
        f->aRx.pop_front();
        p->pbyFrame = f->aHeld.data();
        p->dwSize   = (EC_T_DWORD)f->aHeld.size();
        return EC_E_NOERROR;
    }
    static EC_T_VOID FreeRecv(EC_T_PVOID pv, EC_T_LINK_FRAMEDESC*) { Of(pv)->aHeld.clear(); }
    static EC_T_DWORD Alloc(EC_T_PVOID, EC_T_LINK_FRAMEDESC*, EC_T_DWORD) { return EC_E_NOTSUPPORTED; }
    static EC_T_VOID FreeSend(EC_T_PVOID, EC_T_LINK_FRAMEDESC*) {}
    static EC_T_DWORD Send(EC_T_PVOID pv, EC_T_LINK_FRAMEDESC* p)
    {
        Of(pv)->aSent.emplace_back(p->pbyFrame, p->pbyFrame + p->dwSize);
        return EC_E_NOERROR;
    }
    static EC_T_DWORD GetMac(EC_T_PVOID, EC_T_BYTE* pby)
    {
        static const EC_T_BYTE s_abyMac[6] = {0x00, 0x01, 0x05, 0x10, 0x20, 0x30};
        memcpy(pby, s_abyMac, sizeof(s_abyMac));
        return EC_E_NOERROR;
    }
    static EC_T_LINKSTATUS Status(EC_T_PVOID) { return eLinkStatus_OK; }
    static EC_T_DWORD Speed(EC_T_PVOID) { return 100; }
    static EC_T_LINKMODE Mode(EC_T_PVOID) { return EcLinkMode_POLLING; }
    static EC_T_DWORD Ioctl(EC_T_PVOID, EC_T_DWORD, EC_T_LINK_IOCTLPARMS*) { return EC_E_NOTSUPPORTED; }
    static EC_T_DWORD Close(EC_T_PVOID) { return EC_E_NOERROR; }

    EC_T_LINK_DEV_RESTORE_PARAM RestoreBlock() { return FakeLinkRestoreBlock(this, "FUZZ"); }
};

EC_T_DWORD IgnoreNotification(EC_T_DWORD, EC_T_DWORD, EC_T_DWORD, EC_T_NOTIFYPARMS*)
{
    return 0;
}

/* the configuration, read once; the master rewrites its init commands in
 * place, which a second master built from it takes as they are */
EC_T_MEMORY_LOGGER G_oCfgLog = {0, 0};
CEcConfigData*     G_poCfg   = EC_NULL;

/* a master on the fake driver with frames of every owner sent and pending */
struct FuzzMaster
{
    EC_T_MEMORY_LOGGER          oLog = {0, 0};
    EC_T_INIT_MASTER_PARMS      oParms;
    EC_T_INTFEATUREFIELD_DESC   oFeatures;
    FakeDriver                  oDriver;
    EC_T_LINK_DEV_RESTORE_PARAM oRestore;
    CEcDevice*                  pDevice = EC_NULL;
    CZentrel*                   pMaster = EC_NULL;
    CEcMbSlave*                 pMbSlave = EC_NULL;
    EC_T_BYTE                   abyRawData[16];

    explicit FuzzMaster(bool bSplit)
    {
        memset(&oParms, 0, sizeof(oParms));
        oParms.dwSignature           = EC_INIT_MASTER_PARMS_SIGNATURE;
        oParms.dwSize                = EC_INIT_MASTER_PARMS_SIZE;
        oParms.dwBusCycleTimeUsec    = 1000;
        oParms.dwMaxBusSlaves        = 16;
        oParms.dwMaxAcycFramesQueued = kNumAcycFrames;
        EC_DEVICE_CTOR_PARMS oCtor   = {&oParms, &oLog};
        pDevice                      = new CEcDevice(&oCtor);
        Check(pDevice->InitInstance(&oCtor));
        pMaster = new CZentrel(pDevice, &G_poCfg->m_oEniMaster, EC_NULL, IgnoreNotification, 0, &oParms, 0);
        /* a booked copy, given back at once */
        EC_T_INTFEATUREFIELD_DESC* pCopy = pMaster->GetFeatureField();
        if (pCopy == EC_NULL) {
            Check(EC_E_NOMEMORY);
        }
        oFeatures = *pCopy;
        EcCfgFree(&oLog, pCopy, sizeof(*pCopy));
        oFeatures.bSplittedFrameProcessing = bSplit ? EC_TRUE : EC_FALSE;
        Check(pMaster->InitInstance(&oFeatures, G_poCfg));
        pDevice->SetMaster(pMaster);
        oRestore = oDriver.RestoreBlock();
        Check(pDevice->OpenDevice(&oRestore));

        /* one frame per owner, the first with a second datagram behind */
        for (EC_T_DWORD dwIdx = 0; dwIdx < sizeof(kaInvokeIds) / sizeof(kaInvokeIds[0]); dwIdx++) {
            Check(pMaster->QueueRegisterCmdReq(EC_NULL, kaInvokeIds[dwIdx], EC_CMD_TYPE_APRD, 0, 0x0130,
                                               (EC_T_WORD)(2 + dwIdx), EC_NULL));
            if (dwIdx == 0) {
                Check(pMaster->QueueRegisterCmdReq(EC_NULL, kaInvokeIds[dwIdx], EC_CMD_TYPE_LRW, 0, 0x1000, 5, EC_NULL));
            }
            if (dwIdx + 2 < kNumAcycFrames) {
                Check(pMaster->EcatFlushCurrPendingSlaveFrame());
            }
        }
        QueueMailboxDatagrams();
        memset(abyRawData, 0, sizeof(abyRawData));
        Check(pMaster->StartTransferRawCmd(EC_NULL, EC_CMD_TYPE_FPRD, 0x1001, 0x0130, sizeof(abyRawData), abyRawData));
        Check(pMaster->EcatFlushCurrPendingSlaveFrame());
        EC_T_DWORD dwSent = 0;
        Check(pMaster->SendAcycFrames(&dwSent));
    }

    ~FuzzMaster()
    {
        pDevice->CloseDevice(EC_FALSE);
        delete pMaster;
        delete pDevice;
        if (oLog.nCurrUsage != 0) {
            fprintf(stderr, "memory still booked: %ld\n", (long)oLog.nCurrUsage);
            abort();
        }
    }

    /* the ENI's first mailbox slave, present, with an SDO upload request and a read of its mailbox queued */
    void QueueMailboxDatagrams()
    {
        CEcMbSlave* pSlave = EC_NULL;
        for (EC_T_DWORD dwIdx = 0; (pSlave == EC_NULL) && (dwIdx < G_poCfg->m_dwNumCfgDataSlaves); dwIdx++) {
            EC_T_ENI_SLAVE* pEni = G_poCfg->m_apoCfgDataSlave[dwIdx]->pEniSlave;
            if (pEni->sParm.bMailbox) {
                CEcSlave* pNew = pMaster->CreateSlave(pEni);
                Check(pMaster->AddSlaveToList(pNew));
                pSlave = static_cast<CEcMbSlave*>(pNew);
            }
        }
        if (pSlave == EC_NULL) {
            Check(EC_E_NOTFOUND);
        }
        pMbSlave = pSlave;
        pSlave->m_ePresenceOnBus = ePRESENT;
        ETHERCAT_MBOX_HEADER oMbx;
        memset(&oMbx, 0, sizeof(oMbx));
        EcMbxHdrSetLength(&oMbx, ETHERCAT_SDO_MBX_MIN_LEN);
        EcMbxHdrSetType(&oMbx, ETHERCAT_MBOX_TYPE_CANOPEN);
        ETHERCAT_CANOPEN_HEADER oCoe;
        EcCoeHdrSet(&oCoe, 0, ETHERCAT_CANOPEN_TYPE_SDOREQ);
        EC_SDO_HDR oSdo;
        EcSdoHdrSet(&oSdo, (EC_T_BYTE)(SDO_CCS_INITIATE_UPLOAD << 5), 0x1018, 1, 0);
        const EC_T_MBX_SENDER oNoRequest = {eMbxProt_CoE, EC_FALSE, 0};
        Check(pSlave->EcatMbxSendCmdReq(oNoRequest, EC_NULL, &oMbx, &oCoe, &oSdo, EC_NULL, EC_NULL, EC_NULL, EC_NULL,
                                        EC_NULL));
        ECAT_SLAVECMD_CONTEXT oContext;
        memset(&oContext, 0, sizeof(oContext));
        oContext.wFixedAddr = pSlave->m_wFixedAddr;
        Check(pMaster->QueueRegisterCmdReq(&oContext, eMbxInvokeId_RECV_FROM_SLAVE, EC_CMD_TYPE_FPRD, pSlave->m_wFixedAddr,
                                           pSlave->MbxInStart(), pSlave->MbxInLen(), EC_NULL));
    }

    static void Check(EC_T_DWORD dwRes)
    {
        if (dwRes != EC_E_NOERROR) {
            fprintf(stderr, "harness set-up failed: 0x%08x\n", (unsigned)dwRes);
            abort();
        }
    }

    /* time runs on until every frame is answered, retried and given up; a lost mailbox read makes the transport
     * ask again (a repeat, a new read) until its own time-out of a second, so the rounds go on while frames are
     * pending, for a time only a transport asking for ever would need */
    void RunOutTime()
    {
        const EC_T_DWORD dwMinRounds = pMaster->m_dwMaxAcycCmdRetries + 2;
        const EC_T_DWORD dwStartMs   = pMaster->m_dwMsecCounter;
        for (EC_T_DWORD dwRound = 0;
             (dwRound < dwMinRounds) ||
             (((pMaster->m_dwMsecCounter - dwStartMs) < 5000) && (pMaster->m_pPendingSlaveFrameDescFifo->GetCount() != 0));
             dwRound++) {
            pMaster->m_dwMsecCounter += pMaster->m_dwAcycCmdTimeout + 1;
            pMbSlave->OnTimer(pMaster->m_dwMsecCounter);
            pMaster->SuperviseAcycFrames();
            pMaster->SendAcycFrames(EC_NULL);
        }
        pMaster->FinishTransferRawCmd();
        if ((pMaster->m_pFreeSlaveFrameDescFifo->GetCount() != kNumAcycFrames) ||
            (pMaster->m_pPendingSlaveFrameDescFifo->GetCount() != 0)) {
            fprintf(stderr, "frames not back: free %u pending %u\n",
                    (unsigned)pMaster->m_pFreeSlaveFrameDescFifo->GetCount(),
                    (unsigned)pMaster->m_pPendingSlaveFrameDescFifo->GetCount());
            ECAT_SLAVEFRAME_DESC* pDesc = EC_NULL;
            while (pMaster->m_pPendingSlaveFrameDescFifo->Remove(pDesc)) {
                for (EC_T_DWORD i = 0; i < pDesc->poEcSlaveFrame->m_nNumCmdsInFrame; i++) {
                    const ECAT_SLAVECMD_DESC& c = pDesc->poEcSlaveFrame->m_aEcCmdDesc[i];
                    fprintf(stderr, "  invoke 0x%x cmd %u ado 0x%x len %u\n", (unsigned)c.invokeId, (unsigned)c.cmd,
                            (unsigned)c.ado, (unsigned)c.len);
                }
            }
            abort();
        }
    }
};

/* the reply a segment of slaves would give: every datagram touched once,
 * the source address with the bit the first slave sets */
std::vector<EC_T_BYTE> GenuineReply(const std::vector<EC_T_BYTE>& aSent)
{
    std::vector<EC_T_BYTE> aReply = aSent;
    aReply[EC_FRAME_SRC_MAC_OFFSET] |= 0x02;
    EC_T_DWORD dwNum = 0;
    EC_T_DWORD dwPos = EC_FRAME_ECATHDR_OFFSET_RAW + ETYPE_88A4_HEADER_LEN;
    if (EcFrameCheckDatagrams(aReply.data(), (EC_T_DWORD)aReply.size(), EC_FRAME_ECATHDR_OFFSET_RAW, &dwNum) !=
        EC_E_NOERROR) {
        return aReply;
    }
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwNum; dwIdx++) {
        ETYPE_EC_CMD_HEADER* pHdr = (ETYPE_EC_CMD_HEADER*)&aReply[dwPos];
        EC_T_DWORD dwDgram        = ETYPE_EC_OVERHEAD + EcCmdHdrGetLen(pHdr);
        EcSetWord(&aReply[dwPos + dwDgram - 2], 1);
        dwPos += dwDgram;
    }
    return aReply;
}

/* a CoE mailbox of the given length into the reply's mailbox read (the one read of more than 100 bytes) */
void PutMailboxInRead(std::vector<EC_T_BYTE>* pReply, EC_T_WORD wMbxLen)
{
    EC_T_DWORD dwNum = 0;
    EC_T_DWORD dwPos = EC_FRAME_ECATHDR_OFFSET_RAW + ETYPE_88A4_HEADER_LEN;
    if (EcFrameCheckDatagrams(pReply->data(), (EC_T_DWORD)pReply->size(), EC_FRAME_ECATHDR_OFFSET_RAW, &dwNum) !=
        EC_E_NOERROR) {
        return;
    }
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwNum; dwIdx++) {
        ETYPE_EC_CMD_HEADER* pHdr = (ETYPE_EC_CMD_HEADER*)&(*pReply)[dwPos];
        if ((EcCmdHdrGetCmd(pHdr) == EC_CMD_TYPE_FPRD) && (EcCmdHdrGetLen(pHdr) > 100)) {
            ETHERCAT_MBOX_HEADER* pMbx = (ETHERCAT_MBOX_HEADER*)EcDgramData(pHdr);
            EcMbxHdrSetLength(pMbx, wMbxLen);
            EcMbxHdrSetType(pMbx, ETHERCAT_MBOX_TYPE_CANOPEN);
            EcMbxHdrSetCounter(pMbx, 1);
        }
        dwPos += ETYPE_EC_OVERHEAD + EcCmdHdrGetLen(pHdr);
    }
}

void AppendRecord(std::string* pInput, const std::vector<EC_T_BYTE>& aFrame)
{
    pInput->push_back((char)(aFrame.size() & 0xFF));
    pInput->push_back((char)(aFrame.size() >> 8));
    pInput->append(aFrame.begin(), aFrame.end());
}

void WriteSeed(const char* szDir, const char* szName, const std::string& oInput)
{
    std::string oPath = std::string(szDir) + "/" + szName;
    FILE* pFile       = fopen(oPath.c_str(), "wb");
    if (pFile != EC_NULL) {
        fwrite(oInput.data(), 1, oInput.size(), pFile);
        fclose(pFile);
    }
}

/* one seed per reply, all replies in order, and one reply twice */
void WriteSeeds(const char* szDir)
{
    std::vector<std::vector<EC_T_BYTE>> aSent;
    {
        FuzzMaster oRig(false);
        aSent = oRig.oDriver.aSent;
    }
    std::string oAll(1, '\0');
    for (size_t nIdx = 0; nIdx < aSent.size(); nIdx++) {
        std::string oOne(1, '\0');
        AppendRecord(&oOne, GenuineReply(aSent[nIdx]));
        AppendRecord(&oAll, GenuineReply(aSent[nIdx]));
        WriteSeed(szDir, ("reply" + std::to_string(nIdx)).c_str(), oOne);
    }
    WriteSeed(szDir, "all", oAll);
    std::string oTwice(1, '\0');
    AppendRecord(&oTwice, GenuineReply(aSent[0]));
    AppendRecord(&oTwice, GenuineReply(aSent[0]));
    WriteSeed(szDir, "twice", oTwice);
    oAll[0] = 1;
    WriteSeed(szDir, "all-split", oAll);
    /* the mailbox read's reply holding a CoE mailbox whose length says more than came back */
    const EC_T_WORD awLies[] = {0xFFFF, 200, 130};
    for (EC_T_WORD wLie : awLies) {
        std::vector<EC_T_BYTE> aReply = GenuineReply(aSent.back());
        PutMailboxInRead(&aReply, wLie);
        std::string oLie(1, '\0');
        AppendRecord(&oLie, aReply);
        WriteSeed(szDir, ("mbx-length-" + std::to_string(wLie)).c_str(), oLie);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    HostPlatformStart(HostTimeMode::Manual);
    /* the master's messages would drown the fuzzer's output */
    G_pLogParmsVelEthercat->dwLogLevel = 0;
    G_poCfg = new CEcConfigData(0, &G_oCfgLog);
    CEcConfigXpat oReader(G_poCfg);
    EC_T_CONFIGPARM_DESC oDoc = {eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data, (EC_T_DWORD)MasterENI_xml_data_size};
    if ((oReader.InitInstance(G_poCfg) != EC_E_NOERROR) || (oReader.Init(&oDoc) != EC_E_NOERROR)) {
        fprintf(stderr, "the embedded ENI cannot be read\n");
        abort();
    }
    const char* szSeedDir = getenv("EC_FUZZ_SEED_DIR");
    if (szSeedDir != EC_NULL) {
        WriteSeeds(szSeedDir);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize)
{
    if (nSize == 0) {
        return 0;
    }
    bool bSplit = (pbyData[0] & 1) != 0;
    FuzzMaster oRig(bSplit);
    size_t nPos = 1;
    while (nPos < nSize) {
        size_t nLen = pbyData[nPos];
        if (nPos + 1 < nSize) {
            nLen |= (size_t)pbyData[nPos + 1] << 8;
        }
        nPos += 2;
        size_t nTake = (nPos < nSize) ? EC_MIN(nLen, nSize - nPos) : 0;
        /* a driver reports no frame with size 0, so empty records are left out */
        if (nTake != 0) {
            oRig.oDriver.aRx.emplace_back(pbyData + nPos, pbyData + nPos + nTake);
        }
        nPos += nTake;
    }
    /* split processing: frames are stored while a cyclic entry is being processed */
    oRig.pDevice->HandleLinkPolling(bSplit ? 0 : 0xFFFFFFFF);
    oRig.RunOutTime();
    return 0;
}
