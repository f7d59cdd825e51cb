/*
 * Builds CoE transfers for one simulated slave, runs them over the bus and reads back what the
 * master sent. SetUp has to succeed first, as the builders take the slave id from pSlave. Sdo and
 * Info merely fill in a command; Run starts its time-out, hands it to the master and cycles until
 * its completion shows up. Run also records nRunStart, from which Completions counts, so a count
 * refers to the latest run. CoeWrites turns recorded datagrams back into CoE messages, and
 * AbortsSent picks the abort codes out of them.
 */
#include "CoeBusFixture.h"

#include "EcError.h"

namespace {

SimCoeEntry Entry(uint16_t wDataType, uint16_t wBits)
{
    SimCoeEntry e;
    e.wDataType  = wDataType;
    e.wBitLength = wBits;
    e.wAccess    = SimCoe::AccRW;
    return e;
}

} // namespace

void CoeBus::SetUp()
{
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    pSlave = r.MbSlave(C_wCoeSlave);
    ASSERT_NE(nullptr, pSlave);
    for (size_t i = 0; i < r.pSegment->SlaveCount(); i++) {
        if (r.pSegment->Slave(i).StationAddress() == C_wCoeSlave) {
            pSim = &r.pSegment->Slave(i);
        }
    }
    ASSERT_NE(nullptr, pSim);
    pOd     = pSim->Dictionary();
    pServer = pSim->SdoServer();
    ASSERT_NE(nullptr, pOd);
    ASSERT_NE(nullptr, pServer);

    SimCoeObject oBlob;
    oBlob.wIndex = C_wBlob;
    oBlob.name   = "Blob";
    // Entry lengths are in bits, so 2000 bytes are given as 16000.
    oBlob.aEntries.push_back(Entry(SimCoe::DtOctetString, 2000 * 8));
    pOd->Add(oBlob);
    SimCoeObject oArray;
    oArray.wIndex       = C_wArray;
    oArray.byObjectCode = SimCoe::ObjArray;
    oArray.name         = "Array";
    oArray.aEntries.push_back(Entry(SimCoe::DtUint8, 8));
    // The position in aEntries is the subindex: entry 0 holds the number of elements, 3, and the
    // values follow at 1 to 3.
    oArray.aEntries[0].aValue = {3};
    for (int i = 0; i < 3; i++) {
        oArray.aEntries.push_back(Entry(SimCoe::DtUint32, 32));
        oArray.aEntries.back().aValue = {0, 0, 0, 0};
    }
    pOd->Add(oArray);
    r.CatchEmergencies();
    nSentAtStart = r.pTap->m_aSent.size();
}

std::unique_ptr<MbxTransfer> CoeBus::Sdo(bool bUpload, EC_T_WORD wIndex, EC_T_BYTE bySub, std::vector<EC_T_BYTE> aData,
                                         EC_T_DWORD dwBuf, bool bComplete) const
{
    // For a download the size is that of the data and dwBuf is ignored. It is read here because
    // aData is moved away in the next statement.
    const EC_T_DWORD dwSize = bUpload ? dwBuf : (EC_T_DWORD)aData.size();
    std::unique_ptr<MbxTransfer> p(new MbxTransfer(
        pSlave->m_dwSlaveId, bUpload ? eMbxTferType_COE_SDO_UPLOAD : eMbxTferType_COE_SDO_DOWNLOAD,
        EC_MAILBOX_CMDID_COE_SDO, bUpload ? EC_MAILBOX_CMD_UPLOAD : EC_MAILBOX_CMD_DOWNLOAD, std::move(aData), dwSize));
    EcMailboxCmd* c    = p->Cmd();
    c->wMbxSubType     = ETHERCAT_CANOPEN_TYPE_SDORES;
    c->sIndex.index    = wIndex;
    c->sIndex.subIndex = bySub;
    c->dwMailboxFlags  = bComplete ? EC_MAILBOX_FLAG_SDO_COMPLETE : 0;
    return p;
}

std::unique_ptr<MbxTransfer> CoeBus::Info(EC_T_DWORD dwCmdId, EC_T_WORD wIndex, EC_T_BYTE bySub, EC_T_DWORD dwBuf) const
{
    // Any id other than the list and object description becomes an entry description.
    const EC_T_MBXTFER_TYPE eType = (dwCmdId == EC_MAILBOX_CMDID_COE_ODLIST)   ? eMbxTferType_COE_GETODLIST
                                    : (dwCmdId == EC_MAILBOX_CMDID_COE_OBDESC) ? eMbxTferType_COE_GETOBDESC
                                                                               : eMbxTferType_COE_GETENTRYDESC;
    std::unique_ptr<MbxTransfer> p(
        new MbxTransfer(pSlave->m_dwSlaveId, eType, dwCmdId, EC_MAILBOX_CMD_UPLOAD, {}, dwBuf));
    EcMailboxCmd* c     = p->Cmd();
    c->wMbxSubType      = ETHERCAT_CANOPEN_TYPE_SDOINFO;
    c->sIndex.index     = wIndex;
    c->sIndex.subIndex  = bySub;
    c->sIndex.valueInfo = 0;
    return p;
}

size_t CoeBus::Completions(const MbxTransfer& t) const
{
    size_t n = 0;
    for (size_t i = nRunStart; i < r.aCompletions.size(); i++) {
        // Commands are told apart by address, so the transfer must stay alive while it is counted.
        n += (r.aCompletions[i].pCmd == &t.oTfer.oEcMbxCmd) ? 1 : 0;
    }
    return n;
}

const MbxCompletion* CoeBus::Run(MbxTransfer& t, EC_T_DWORD dwMaxJobs)
{
    nRunStart = r.aCompletions.size();
    t.Cmd()->oTimeout.Start(C_dwTransferTimeoutMs, &r.pMaster->m_dwMsecCounter);
    EXPECT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(t.oTfer.dwSlaveId, t.Cmd()));
    // The completion count is checked before each job, so a command refused at once costs no
    // cycle.
    for (EC_T_DWORD i = 0; (i < dwMaxJobs) && (Completions(t) == 0); i++) {
        r.Job();
    }
    for (size_t i = nRunStart; i < r.aCompletions.size(); i++) {
        if (r.aCompletions[i].pCmd == t.Cmd()) {
            return &r.aCompletions[i];
        }
    }
    return nullptr;
}

std::vector<CoeMsg> CoeBus::CoeWrites(size_t nFrom) const
{
    std::vector<CoeMsg> aOut;
    for (const Dgram& d : r.SentTo(C_wCoeSlave, nFrom)) {
        // The master's mailbox output is a configured-address write to 0x1000; polls and other
        // datagrams are skipped. The size check comes before the header is read.
        if ((d.byCmd != EC_CMD_TYPE_FPWR) || (d.wAdo != 0x1000) || (d.aData.size() < ETHERCAT_MBOX_HEADER_LEN) ||
            (EcMbxHdrGetType(EcMbxHdrAt(d.aData.data())) != ETHERCAT_MBOX_TYPE_CANOPEN)) {
            continue;
        }
        const EC_T_WORD wLen  = EcMbxHdrGetLength(EcMbxHdrAt(d.aData.data()));
        // Cuts off the padding of the mailbox and never reaches past the datagram: a 128-byte
        // write with length 8 yields 8 bytes.
        const size_t    nBody = std::min<size_t>(wLen, d.aData.size() - ETHERCAT_MBOX_HEADER_LEN);
        aOut.push_back(CoeMsg{wLen, std::vector<EC_T_BYTE>(d.aData.begin() + ETHERCAT_MBOX_HEADER_LEN,
                                                           d.aData.begin() + ETHERCAT_MBOX_HEADER_LEN + nBody)});
    }
    return aOut;
}

std::vector<EC_T_DWORD> CoeBus::AbortsSent(size_t nFrom) const
{
    std::vector<EC_T_DWORD> aOut;
    for (const CoeMsg& m : CoeWrites(nFrom)) {
        // The length test must come first, as it covers bytes 1, 2 and 6 to 9. The type is in the
        // upper half of byte 1, the command in byte 2 and the abort code starts at byte 6.
        if ((m.aBody.size() >= ETHERCAT_SDO_MBX_MIN_LEN) && ((m.aBody[1] >> 4) == ETHERCAT_CANOPEN_TYPE_SDOREQ) &&
            (m.Cmd() == (SDO_CCS_ABORT_TRANSFER << 5))) {
            aOut.push_back(EcGetDword(&m.aBody[6]));
        }
    }
    return aOut;
}
