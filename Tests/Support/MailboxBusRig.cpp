/*
 * Sends mailbox transfers over a simulated bus and collects their completions. The rig puts its
 * static callback into the options before the base builds the master; the callback finds the rig
 * through a file-wide pointer and appends each result to aCompletions. MbxTransfer holds the
 * command, its descriptor and their shared buffer together, and JobsWithLoss runs the jobs with
 * random faults.
 */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "QueueRefusal.h"

#include <cstring>
#include <memory>
#include <random>

namespace {

// The callback is given no rig, so this names the one that receives completions; a second rig
// alive at the same time would take them over.
MailboxBusRig* S_pRig = nullptr;

MasterOnBusOptions WithCallback(MasterOnBusOptions oOptions)
{
    oOptions.pfMbCallback = &MailboxBusRig::MbxCallback;
    return oOptions;
}

} // namespace

MbxTransfer::MbxTransfer(EC_T_DWORD dwSlaveId, EC_T_MBXTFER_TYPE eType, EC_T_DWORD dwCmdId, EC_T_WORD wCmdType,
                         std::vector<EC_T_BYTE> aData, EC_T_DWORD dwBufSize)
    : aBuf(std::move(aData))
{
    // Sized before any pointer to it is taken, as resizing may move the buffer. Shorter data is
    // padded with zeros, longer data cut: 4 bytes in a buffer of 10 are followed by six zeros.
    aBuf.resize(dwBufSize);
    memset(&oTfer.MbxTfer, 0, sizeof(oTfer.MbxTfer));
    oTfer.MbxTfer.MbxTferDesc.dwMaxDataLen       = dwBufSize;
    oTfer.MbxTfer.MbxTferDesc.pbyMbxTferDescData = aBuf.data();
    oTfer.MbxTfer.pbyMbxTferData                 = aBuf.data();
    oTfer.MbxTfer.eMbxTferType                   = eType;
    oTfer.dwSlaveId                              = dwSlaveId;
    oTfer.bAbort                                 = EC_FALSE;
    EcMailboxCmd& c = oTfer.oEcMbxCmd;
    /* every field a protocol reads (drive number, AoE target, ...) starts at zero, not at what the heap held */
    memset((void*)&c, 0, sizeof(c));
    c.cmdId             = dwCmdId;
    c.wMbxCmdType       = wCmdType;
    c.length            = dwBufSize;
    c.pbyData           = aBuf.data();
    // The command points back into this object, which therefore must not move while the transfer
    // is under way.
    c.pvContext         = &oTfer;
    c.bInUseByInterface = EC_TRUE;
}

MailboxBusRig::MailboxBusRig(const MasterOnBusOptions& oOptions, bool bToPreop) : NetworkRig(WithCallback(oOptions))
{
    // Set only after the base is built, so completions during the scan are not recorded.
    S_pRig = this;
    if ((dwScanResult == EC_E_NOERROR) && bToPreop) {
        Request(eEcatState_PREOP);
        dwPreopJobs = Drive(1000);
    }
}

MailboxBusRig::~MailboxBusRig()
{
    S_pRig = nullptr;
    if (pMaster != nullptr) {
        // pEmergency goes before the base class does, so the master must not keep a pointer to its
        // command.
        pMaster->m_pEcMbxCoeEmergencyCmd = nullptr;
    }
}

EC_T_VOID MailboxBusRig::CatchEmergencies()
{
    pEmergency.reset(new MbxTransfer(0, eMbxTferType_COE_EMERGENCY, 0, EC_MAILBOX_CMD_UPLOAD, {},
                                     ETHERCAT_EMERGENCY_HEADER_LEN));
    pMaster->m_pEcMbxCoeEmergencyCmd = pEmergency->Cmd();
}

std::map<EC_T_WORD, SimSlave*> MailboxBusRig::SimsByStation() const
{
    std::map<EC_T_WORD, SimSlave*> aSims;
    for (size_t i = 0; i < pSegment->SlaveCount(); i++) {
        // Keyed by the address each slave has now; of slaves sharing one, the last in segment
        // order stays.
        aSims[pSegment->Slave(i).StationAddress()] = &pSegment->Slave(i);
    }
    return aSims;
}

CEcMbSlave* MailboxBusRig::MbSlave(EC_T_WORD wFixedAddr) const
{
    CEcSlave* pSlave = Slave(wFixedAddr);
    // The mailbox check is what permits the cast; an unknown address and a slave without a mailbox
    // both give null.
    return ((pSlave != nullptr) && pSlave->HasMailBox()) ? static_cast<CEcMbSlave*>(pSlave) : nullptr;
}

EC_T_VOID MailboxBusRig::JobsWithLoss(EC_T_DWORD dwJobs, std::mt19937& oRandom)
{
    for (EC_T_DWORD j = 0; j < dwJobs; j++) {
        // About one job in 20 adds a lost frame or a lost reply, and one in 50 a refused send. The
        // same seed gives the same sequence.
        if (oRandom() % 20 == 0) {
            SimFault oLoss;
            oLoss.kind = (oRandom() % 2) ? SimFault::Kind::DropFrame : SimFault::Kind::DropReply;
            pSegment->AddFault(oLoss);
        }
        // Lives to the end of this pass, so the refusal covers one Job only.
        std::unique_ptr<QueueRefusal> pRefusal;
        if (oRandom() % 50 == 0) {
            pRefusal.reset(new QueueRefusal(eMbxInvokeId_SEND_TO_SLAVE, eMbxInvokeId_SEND_TO_SLAVE, 0, 1));
        }
        Job();
    }
    // Faults not yet used up must not reach the jobs that follow.
    pSegment->ClearFaults();
}

EC_T_DWORD MailboxBusRig::SendSdoUploadRequest(CEcMbSlave* pSlave, EC_T_WORD wIndex, EC_T_BYTE bySubIndex)
{
    ETHERCAT_MBOX_HEADER oMbx;
    memset(&oMbx, 0, sizeof(oMbx));
    EcMbxHdrSetLength(&oMbx, ETHERCAT_SDO_MBX_MIN_LEN);
    EcMbxHdrSetType(&oMbx, ETHERCAT_MBOX_TYPE_CANOPEN);
    ETHERCAT_CANOPEN_HEADER oCoe;
    EcCoeHdrSet(&oCoe, 0, ETHERCAT_CANOPEN_TYPE_SDOREQ);
    EC_SDO_HDR oSdo;
    // The command specifier belongs in the top three bits of the SDO command byte, hence the shift
    // by 5.
    EcSdoHdrSet(&oSdo, (EC_T_BYTE)(SDO_CCS_INITIATE_UPLOAD << 5), wIndex, bySubIndex, 0);
    return pSlave->EcatMbxSendCmdReq(C_oNoRequest, nullptr, &oMbx, &oCoe, &oSdo, nullptr, nullptr, nullptr, nullptr,
                                     nullptr);
}

EC_T_DWORD MailboxBusRig::MbxCallback(EC_T_DWORD, PEcMailboxCmd pCmd, EC_T_BYTE* pbyData, EC_T_DWORD dwLength,
                                      EC_T_DWORD dwResult)
{
    if (S_pRig != nullptr) {
        MbxCompletion oDone{pCmd, {}, dwResult};
        if (pbyData != nullptr) {
            // Copied, so that the record does not depend on the caller's buffer; without data it
            // stays empty and only the result counts.
            oDone.aData.assign(pbyData, pbyData + dwLength);
        }
        S_pRig->aCompletions.push_back(std::move(oDone));
    }
    return EC_E_NOERROR;
}
