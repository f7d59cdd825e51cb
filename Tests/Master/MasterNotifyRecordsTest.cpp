/*
 * The notifications about slaves, the bus, the clocks, mailbox transfers and
 * the interface's operations: the record each raises (code, size, client, the
 * bytes an application reads), its mask bit and suppression counter, and the
 * rules that decide whether a state change, an unexpected state or a slave
 * error is told, singly and collectively.
 */
#include "MasterRig.h"

#include <functional>

#include "EcBusSlave.h"
#include "EcCfgMem.h"
#include "EcSlave.h"

namespace {

/* a master with two configured slaves, each matched to a bus slave: a matched bus slave reports its
 * configured slave's properties, not its own station and auto-increment address */
struct NotifyRig
{
    // The initialisation of the master reads oCfg, which therefore has to be declared, and so
    // constructed, before it.
    NotifyRig() : oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, &NotificationSink::Callback, 0, &oCfg.oParms, 0)
    {
        EXPECT_EQ(EC_E_NOERROR, oMaster.InitInstance(nullptr, &oCfg.oCfg));
        for (EC_T_DWORD i = 0; i < 2; i++) {
            // The slaves come from the master's own allocator and are built in place, because they
            // are handed to its slave table and the rig never frees them.
            void* pvMem       = EcCfgAlloc(oMaster.GetMemLog(), sizeof(CEcSlave));
            apSlave[i]        = new (pvMem) CEcSlave(&oMaster, oCfg.oCfg.GetEniSlave(i), oMaster.m_poEcDevice);
            // The id equals the slot in m_ppEcSlave filled below, since the notifications are
            // given this id to find the slave.
            apSlave[i]->m_dwSlaveId    = i;
            // The link is set in both directions: from the configured slave to read the AL status,
            // and from the bus slave (m_pCfgSlave) to report the configured slave's properties.
            apSlave[i]->m_pBusSlave    = &aoBus[i];
            apSlave[i]->m_wFixedAddr   = (EC_T_WORD)(2000 + i); /* current address differs from the ENI's */
            // Auto-increment addresses count down from zero in 16 bits: slave 0 has 0 and slave 1
            // has 0xFFFF.
            apSlave[i]->m_wAutoIncAddr = (EC_T_WORD)(0 - i);
            aoBus[i].m_pCfgSlave            = apSlave[i];
            // Bus positions 3 and 4 differ on purpose from the configured positions 0 and 1, so a
            // record shows which of the two it was filled from.
            aoBus[i].m_dwBusIndex           = 3 + i;
            aoBus[i].m_wStationFixedAddress = (EC_T_WORD)(3000 + i);
            oMaster.m_ppEcSlave[oMaster.m_nCfgSlaveCount++] = apSlave[i];
        }
        // The master needs a known state: only then does a stable master send a collective entry
        // at once instead of gathering it.
        oMaster.m_wCurMasterDeviceState = eEcatState_PREOP;
    }

    // The address from the ENI, as opposed to the current address 2000 + i. Records differ in
    // which of the two they carry.
    EC_T_WORD CfgAddr(EC_T_DWORD i) const { return apSlave[i]->GetCfgFixedAddr(); }
    // Does not check n: a test has to assert the number of records before it reads one.
    const EC_T_BYTE* Payload(size_t n = 0) const { return oSink.m_aRecords[n].aPayload.data(); }
    /* every slot taken: the notifications that need one find none */
    void TakeAllSlots()
    {
        // The slots are kept in apTaken so that a test can give them back later through
        // NotifyAndFree.
        for (auto& p : apTaken) {
            p = oMaster.AllocNotification();
        }
    }

    // Members are destroyed in reverse order, so this array must stay ahead of oMaster.
    CEcBusSlave                aoBus[2]; /* outlive the master, which reads them until it is gone */
    MasterConfig               oCfg;
    NotificationSink           oSink;
    CZentrel                   oMaster;
    CEcSlave*                  apSlave[2];
    EC_T_NOTIFICATION_INTDESC* apTaken[EC_NUM_NOTIFICATION_SLOTS] = {};
};

// Puts a little-endian value together byte by byte, so the offset need not be aligned: 12 00 gives
// 0x0012.
EC_T_WORD Word(const EC_T_BYTE* pby, size_t nOffs)
{
    return (EC_T_WORD)(pby[nOffs] | (pby[nOffs + 1] << 8));
}

// The low word comes first: 02 00 01 00 gives 0x00010002.
EC_T_DWORD Dword(const EC_T_BYTE* pby, size_t nOffs)
{
    return (EC_T_DWORD)Word(pby, nOffs) | ((EC_T_DWORD)Word(pby, nOffs + 2) << 16);
}

/* the error-notification header in front of the payload of codes from 0x10000 */
const size_t HDR = EC_ERROR_NOTIFICATION_HDR_LEN;

// One notification as a table row. fnRaise prepares the slaves of a fresh rig and raises one
// record; fnCheck reads its bytes. pSuppress is a pointer to a member, because each run has its
// own master to apply it to.
struct RecordCase
{
    const char*                                     szName;
    EC_T_DWORD                                      dwMaskBit;  /* 0: raised whatever the mask */
    EC_T_DWORD CZentrel::*                          pSuppress;  /* suppression counter, or none */
    std::function<void(NotifyRig&)>                 fnRaise;
    EC_T_DWORD                                      dwCode;
    EC_T_DWORD                                      dwSize;
    EC_T_DWORD                                      dwClientId;
    std::function<void(NotifyRig&, const EC_T_BYTE*)> fnCheck;
};

// The station address distinguishes the sources: 2000 and 2001 come from the configured slave,
// 3000 and 3001 from the bus slave itself.
void ExpectSlaveProp(const EC_T_SLAVE_PROP& oProp, EC_T_WORD wStation, EC_T_WORD wAutoInc, const char* szName)
{
    EXPECT_EQ(wStation, oProp.wStationAddress);
    EXPECT_EQ(wAutoInc, oProp.wAutoIncAddr);
    EXPECT_STREQ(szName, oProp.achName);
}

/* a CoE init command block: SDO download (ccs 1) of 0x1C12:1, complete access, 2 data bytes */
std::vector<EC_T_BYTE> CoeInitCmd()
{
    const char szComment[] = "assign RxPDO";
    // Zero-filled, so every field not set below reads as 0. The ten bytes are 8 of SDO header and
    // 2 of data; the comment follows them with its terminator, 13 bytes in all.
    std::vector<EC_T_BYTE> a(EC_MBXINITCMD_HDR_LEN + 10 + sizeof(szComment), 0);
    a[4]  = 10;                    /* SDO header and data */
    a[8]  = sizeof(szComment);     /* comment with its zero */
    a[15] = 1;                     /* fixed */
    a[16] = 0x78;                  /* handle 0x12345678 */
    a[17] = 0x56;
    a[18] = 0x34;
    a[19] = 0x12;
    // The SDO command byte, 0x33: command specifier 1 in the top three bits, 0x10 for complete
    // access, and 0x03 for expedited with the size indicated. The index follows low byte first,
    // then the subindex.
    a[32] = (1 << 5) | 0x10 | 0x03;
    a[33] = 0x12;
    a[34] = 0x1C;
    a[35] = 1;
    memcpy(&a[EC_MBXINITCMD_HDR_LEN + 10], szComment, sizeof(szComment));
    return a;
}

/* a segmented FoE transfer of a 5000-byte file, 100 bytes in this segment */
EC_T_MBXTFER SegmentedFoeTransfer(EC_T_DWORD dwClntId, EC_T_MBXTFER_TYPE eType)
{
    EC_T_MBXTFER oTfer;
    memset(&oTfer, 0, sizeof(oTfer));
    oTfer.dwClntId               = dwClntId;
    oTfer.eMbxTferType           = eType;
    // Segment length and file size differ, so that a test can tell which of them a notification
    // reported as the data length.
    oTfer.dwDataLen              = 100;
    oTfer.eTferStatus            = eMbxTferStatus_TferWaitingForContinue;
    oTfer.dwTferId               = 44;
    oTfer.MbxData.FoE.dwFileSize = 5000;
    return oTfer;
}

// Runs each row on up to three fresh rigs: with only its own mask bit set, with every bit but its
// own, and with its suppression counter raised. Rows without a mask bit skip the second run, rows
// without a counter the third.
TEST(MasterNotifyRecords, EachNotificationRaisesItsRecordUnlessMaskedOrSuppressed)
{
    // Static, because the lambdas below capture nothing and could not name ordinary local
    // variables. Some records also carry the address of these buffers, which must be the same in
    // fnRaise and fnCheck.
    static std::vector<EC_T_BYTE> s_aCoeCmd = CoeInitCmd();
    static EC_T_BYTE s_abyCoeData[2]        = {0x01, 0x16};
    static EC_T_WORD s_awEeprom[4]          = {};
    static EC_T_DWORD s_dwWordsRead         = 3;

    const RecordCase aCases[] = {
        {"slave state changed", 0x1, nullptr,
         [](NotifyRig& r) {
             // The state machine's state must be known, or the change is not told at all.
             r.apSlave[0]->m_wCurrStateMachDevState = eEcatState_PREOP;
             r.aoBus[0].m_wAlStatus                  = 0x0012; /* PREOP with the error flag */
             r.oMaster.NotifySlaveStateChanged(0);
         },
         EC_NOTIFY_SLAVE_STATECHANGED, 88, 0,
         [](NotifyRig& r, const EC_T_BYTE* p) {
             const auto* pDesc = (const EC_T_SLAVE_STATECHANGED_NTFY_DESC*)p;
             ExpectSlaveProp(pDesc->SlaveProp, 2000, 0, r.apSlave[0]->GetName());
             EXPECT_EQ(2u, Dword(p, 84)); /* the state without the error flag */
         }},
        {"slaves state changed", 0x2, nullptr,
         [](NotifyRig& r) {
             // Sets the slave's two states alike; the collective record then holds a count,
             // followed by entries of 4 bytes: address, then state. One entry makes 2 + 4 = 6
             // bytes.
             r.apSlave[1]->m_wCurrStateMachDevState = eEcatState_SAFEOP;
             r.aoBus[1].m_wAlStatus                  = eEcatState_SAFEOP;
             r.oMaster.NotifySlaveStateChanged(1);
         },
         EC_NOTIFY_SLAVES_STATECHANGED, 6, 0,
         [](NotifyRig& r, const EC_T_BYTE* p) {
             EXPECT_EQ(1, Word(p, 0));
             EXPECT_EQ(r.CfgAddr(1), Word(p, 2)); /* the configured address */
             EXPECT_EQ(4, p[4]);
         }},
        {"slave unexpected state", 0x4, nullptr,
         [](NotifyRig& r) {
             r.aoBus[0].m_wAlStatus = 0x0014; /* SAFEOP, error */
             // The expected state is passed in, the current one is read from the bus slave: 0x0014
             // is told as 4, without its error flag, next to the expected 8.
             r.oMaster.NotifySlaveUnexpectedState(0, eEcatState_OP);
         },
         EC_NOTIFY_SLAVE_UNEXPECTED_STATE, 104, 0,
         [](NotifyRig& r, const EC_T_BYTE* p) {
             EXPECT_EQ(EC_NOTIFY_SLAVE_UNEXPECTED_STATE, Dword(p, 0));
             ExpectSlaveProp(*(const EC_T_SLAVE_PROP*)(p + HDR), 2000, 0, r.apSlave[0]->GetName());
             EXPECT_EQ(4u, Dword(p, HDR + 84));
             EXPECT_EQ(8u, Dword(p, HDR + 88));
         }},
        {"slaves unexpected state", 0x8, nullptr,
         [](NotifyRig& r) {
             r.aoBus[1].m_wAlStatus                 = eEcatState_PREOP;
             // The collective entry takes its second state from here, not from the argument: it
             // reports 4 (SAFEOP) although OP is passed as the expected state.
             r.apSlave[1]->m_wReqStateMachDevState = eEcatState_SAFEOP;
             r.oMaster.NotifySlaveUnexpectedState(1, eEcatState_OP);
         },
         EC_NOTIFY_SLAVES_UNEXPECTED_STATE, 16 + 12, 0,
         [](NotifyRig& r, const EC_T_BYTE* p) {
             EXPECT_EQ(EC_NOTIFY_SLAVES_UNEXPECTED_STATE, Dword(p, 0));
             EXPECT_EQ(1, Word(p, HDR));
             /* packed entry: address at 0, current state at 2, the requested state at 6 */
             EXPECT_EQ(r.CfgAddr(1), Word(p, HDR + 4));
             EXPECT_EQ(2u, Dword(p, HDR + 4 + 2));
             EXPECT_EQ(4u, Dword(p, HDR + 4 + 6));
         }},
        {"slave error", 0x40, nullptr,
         [](NotifyRig& r) { r.oMaster.NotifySlaveError(r.apSlave[1], 0x0012, 0x001D); },
         EC_NOTIFY_SLAVE_ERROR_STATUS_INFO, 100, 0,
         [](NotifyRig& r, const EC_T_BYTE* p) {
             EXPECT_EQ(EC_NOTIFY_SLAVE_ERROR_STATUS_INFO, Dword(p, 0));
             ExpectSlaveProp(*(const EC_T_SLAVE_PROP*)(p + HDR), 2001, 0xFFFF, r.apSlave[1]->GetName());
             // The status is passed on as given, so the error flag 0x10 stays in, unlike in the
             // state change records.
             EXPECT_EQ(0x0012, Word(p, HDR + 84));
             EXPECT_EQ(0x001D, Word(p, HDR + 86));
         }},
        {"slaves error", 0x80, nullptr,
         [](NotifyRig& r) { r.oMaster.NotifySlaveError(r.apSlave[1], 0x0012, 0x001D); },
         EC_NOTIFY_SLAVES_ERROR_STATUS, 16 + 8, 0,
         [](NotifyRig&, const EC_T_BYTE* p) {
             EXPECT_EQ(EC_NOTIFY_SLAVES_ERROR_STATUS, Dword(p, 0));
             EXPECT_EQ(1, Word(p, HDR));
             // Sixteen bytes precede the entries and each entry has 8, which gives the size of 24.
             // The address is the current one here, while the collective state records use the
             // configured one.
             EXPECT_EQ(2001, Word(p, HDR + 4)); /* the current address */
             EXPECT_EQ(0x0012, Word(p, HDR + 6));
             EXPECT_EQ(0x001D, Word(p, HDR + 8));
         }},
        {"frame loss after slave", 0x4000000, nullptr,
         [](NotifyRig& r) { r.oMaster.NotifyFramelossAfterSlave(&r.aoBus[1], 2); },
         EC_NOTIFY_FRAMELOSS_AFTER_SLAVE, 100, 0,
         [](NotifyRig& r, const EC_T_BYTE* p) {
             ExpectSlaveProp(*(const EC_T_SLAVE_PROP*)(p + HDR), 2001, (EC_T_WORD)-1, r.apSlave[1]->GetName());
             EXPECT_EQ(2, Word(p, HDR + 84));
         }},
        {"junction redundancy change", 0x20000, &CZentrel::m_dwNotifyJunctionRedChangeMaskedCnt,
         [](NotifyRig& r) { r.oMaster.NotifyJunctionRedChange(&r.aoBus[0], 3, EC_TRUE); },
         EC_NOTIFY_JUNCTION_RED_CHANGE, 104, 0,
         [](NotifyRig&, const EC_T_BYTE* p) {
             EXPECT_EQ(EC_NOTIFY_JUNCTION_RED_CHANGE, Dword(p, 0));
             EXPECT_EQ(2000, Word(p, HDR));
             // The flag comes before the port, although the call takes the port first.
             EXPECT_EQ(1u, Dword(p, HDR + 84));
             EXPECT_EQ(3, Word(p, HDR + 88));
         }},
        {"scan bus mismatch", 0x400, &CZentrel::m_dwNotifySBMismatchMaskedCnt,
         [](NotifyRig& r) {
             // Makes the bus slave disagree with its configuration: the identification read from
             // it is 77, the configured one 78. The ENI record can be changed directly, as the
             // configuration belongs to this rig alone.
             r.aoBus[1].m_dwVendorId             = 2;
             r.aoBus[1].m_wIdentificationAdo     = 0x0012;
             r.aoBus[1].m_wIdentificationValue   = 77;
             r.aoBus[1].m_pCfgSlaveIdentMisMatch = r.apSlave[1];
             r.apSlave[1]->m_pEniSlave->wIdentificationValue = 78;
             r.oMaster.NotifyScanBusMismatch(&r.aoBus[1], &r.aoBus[0], 1, r.apSlave[1]);
         },
         EC_NOTIFY_SB_MISMATCH, 76, 0,
         [](NotifyRig& r, const EC_T_BYTE* p) {
             EXPECT_EQ(r.CfgAddr(0), Word(p, 0)); /* the previous slave by its configured address */
             EXPECT_EQ(1, Word(p, 2));
             // Addresses derived from the bus positions: the previous slave at 3 gives -3, the
             // mismatching one at 4 gives -4.
             EXPECT_EQ((EC_T_WORD)-3, Word(p, 4));
             EXPECT_EQ((EC_T_WORD)-4, Word(p, 6));
             EXPECT_EQ(2u, Dword(p, 8));
             // The station address here is the bus slave's own, 3001. The configured slave's
             // current address, 2001, stands separately at offset 28.
             EXPECT_EQ(3001, Word(p, 24));
             EXPECT_EQ(77, Word(p, 26));
             EXPECT_EQ(2001, Word(p, 28));
             EXPECT_EQ(r.apSlave[1]->m_pEniSlave->wAutoIncAddr, Word(p, 30));
             EXPECT_EQ(r.apSlave[1]->m_pEniSlave->dwProductCode, Dword(p, 36));
             // Tells that the identification is what differs; it depends on
             // m_pCfgSlaveIdentMisMatch, and is 0 in the next case, where that pointer is not set.
             EXPECT_EQ(1u, Dword(p, 48));
             EXPECT_EQ(3001, Word(p, 52 + 2)); /* identification read: ADP and ADO */
             EXPECT_EQ(0x0012, Word(p, 52 + 4));
             EXPECT_EQ(77u, Dword(p, 62));
             // Read value, mask and expected value follow each other: 77 and 78 are compared under
             // 0xFFFF.
             EXPECT_EQ(0xFFFFu, Dword(p, 66));
             EXPECT_EQ(78u, Dword(p, 70));
         }},
        {"scan bus duplicate hot-connect node", 0, &CZentrel::m_dwNotifySBMismatchMaskedCnt,
         [](NotifyRig& r) { r.oMaster.NotifyScanBusDuplicateHcNode(&r.aoBus[1], nullptr, 1, nullptr); },
         EC_NOTIFY_SB_DUPLICATE_HC_NODE, 76, 0,
         [](NotifyRig&, const EC_T_BYTE* p) {
             EXPECT_EQ(0, Word(p, 0)); /* no previous slave, no configured slave */
             // Without a previous slave the port passed in (1) is not used and 255 is reported.
             // The auto-increment address of a slave that is not there is told as 1, here and at
             // offset 30.
             EXPECT_EQ(255, Word(p, 2));
             EXPECT_EQ(1, Word(p, 4));
             EXPECT_EQ(3001, Word(p, 24));
             EXPECT_EQ(0, Word(p, 28));
             EXPECT_EQ(1, Word(p, 30));
             EXPECT_EQ(0u, Dword(p, 48));
         }},
        {"reference clock presence", 0x800000, nullptr,
         [](NotifyRig& r) { r.oMaster.NotifyRefClockPresence(&r.aoBus[0]); },
         EC_NOTIFY_REFCLOCK_PRESENCE, 88, 0,
         [](NotifyRig& r, const EC_T_BYTE* p) {
             EXPECT_EQ(1u, Dword(p, 0));
             ExpectSlaveProp(*(const EC_T_SLAVE_PROP*)(p + 4), 2000, (EC_T_WORD)0, r.apSlave[0]->GetName());
         }},
        {"DC slave sync", 0x100000, nullptr,
         [](NotifyRig& r) { r.oMaster.NotifyDcSlvStatus(EC_FALSE, EC_TRUE, 1234, &r.aoBus[1]); },
         EC_NOTIFY_DC_SLV_SYNC, 96, 0,
         [](NotifyRig&, const EC_T_BYTE* p) {
             EXPECT_EQ(0u, Dword(p, 0));
             EXPECT_EQ(1u, Dword(p, 4));
             EXPECT_EQ(1234u, Dword(p, 8));
             EXPECT_EQ(2001, Word(p, 12));
         }},
        {"DCM sync", 0x200000, nullptr,
         [](NotifyRig& r) { r.oMaster.NotifyDcmSync(EC_TRUE, -5, 7, 900); },
         EC_NOTIFY_DCM_SYNC, 16, 0,
         [](NotifyRig&, const EC_T_BYTE* p) {
             EXPECT_EQ(1u, Dword(p, 0));
             EXPECT_EQ((EC_T_DWORD)-5, Dword(p, 4));
             EXPECT_EQ(7u, Dword(p, 8));
             EXPECT_EQ(900u, Dword(p, 12));
         }},
        {"DCX sync", 0x1000000, nullptr,
         [](NotifyRig& r) {
             // The 64-bit member has different halves, so the check can see its position and byte
             // order: the low half, 2, at offset 16 and the high half, 1, at 20. The total is 16 +
             // 8 + 4 = 28 bytes, without padding to a multiple of 8.
             EC_T_DCX_SYNC_NTFY_DESC oDesc = {EC_TRUE, 1, 2, 3, 0x0000000100000002LL, 0x98110010};
             r.oMaster.NotifyDcxSync(&oDesc);
         },
         EC_NOTIFY_DCX_SYNC, 28, 0,
         [](NotifyRig&, const EC_T_BYTE* p) {
             EXPECT_EQ(3u, Dword(p, 12));
             EXPECT_EQ(2u, Dword(p, 16)); /* the 64-bit difference follows at once */
             EXPECT_EQ(1u, Dword(p, 20));
             EXPECT_EQ(0x98110010u, Dword(p, 24));
         }},
        {"slave init command response error", 0x400000, nullptr,
         [](NotifyRig& r) {
             // The comment's length is passed separately: 5 cuts "check vendor id" to "check".
             // Transition 0x0125 has a name too long for its field, which takes 20 bytes, from
             // offset 84 to 104.
             r.oMaster.NotifySlaveInitCmdResponseError(r.apSlave[0], 0x0125, eInitCmdErr_VALIDATION_ERR,
                                                       "check vendor id", 5, 0x98130027);
         },
         EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR, 200, 0,
         [](NotifyRig&, const EC_T_BYTE* p) {
             EXPECT_EQ(2000, Word(p, HDR));
             /* the long transition name, cut to 18 characters */
             EXPECT_STREQ("OSP to INIT, INIT ", (const char*)p + HDR + 84);
             EXPECT_EQ(2u, Dword(p, HDR + 104));
             EXPECT_STREQ("check", (const char*)p + HDR + 108); /* the comment within its length */
         }},
        {"CoE init command", 0x10000, nullptr,
         [](NotifyRig& r) {
             r.oMaster.NotifySlaveCoEInitCmd(r.apSlave[1], ECAT_INITCMD_P_S, (const EcMailboxCmdDesc*)s_aCoeCmd.data(),
                                             0x98110006, s_abyCoeData, 2);
         },
         EC_NOTIFY_COE_INIT_CMD, sizeof(EC_T_MBXTFER), 0,
         [](NotifyRig&, const EC_T_BYTE* p) {
             /* packed: each member is read by value */
             const EC_T_MBX_DATA_COE_INITCMD& o = ((const EC_T_MBXTFER*)p)->MbxData.CoE_InitCmd;
             // The casts make temporaries: EXPECT_EQ takes its arguments by reference, and a
             // reference cannot be bound to a member of a packed structure.
             EXPECT_EQ(2001, (EC_T_WORD)o.SlaveProp.wStationAddress);
             EXPECT_EQ(0x12345678u, (EC_T_DWORD)o.dwHandle);
             EXPECT_EQ(ECAT_INITCMD_P_S, (EC_T_WORD)o.wTransition);
             EXPECT_STREQ("assign RxPDO", o.szComment);
             EXPECT_EQ(0x98110006u, (EC_T_DWORD)o.dwErrorCode);
             EXPECT_EQ(EC_TRUE, (EC_T_BOOL)o.bFixed);
             EXPECT_EQ(1, (EC_T_BYTE)o.byCcs);
             EXPECT_EQ(EC_TRUE, (EC_T_BOOL)o.bCompleteAccess);
             EXPECT_EQ(0x1C12, (EC_T_WORD)o.wIndex);
             EXPECT_EQ(1, (EC_T_BYTE)o.bySubIndex);
             EXPECT_EQ(2u, (EC_T_DWORD)o.dwDataLen);
             // The record carries the caller's pointer and not a copy of the data, so the buffer
             // has to live until the application has read the record.
             EXPECT_EQ(s_abyCoeData, (EC_T_BYTE*)o.pbyData);
         }},
        {"slave-to-slave mailbox error", 0x10000000, nullptr,
         [](NotifyRig& r) { r.oMaster.NotifyProcessS2SMbxError(r.apSlave[0], 0x98110035, 1005); },
         EC_NOTIFY_S2SMBX_ERROR, 104, 0,
         [](NotifyRig&, const EC_T_BYTE* p) {
             EXPECT_EQ(2000, Word(p, HDR));
             EXPECT_EQ(1005, Word(p, HDR + 84));
             EXPECT_EQ(0x98110035u, Dword(p, HDR + 88));
         }},
        {"mailbox transfer progress", 0, nullptr,
         [](NotifyRig& r) {
             EC_T_MBXTFER oTfer = SegmentedFoeTransfer(7, eMbxTferType_FOE_SEG_DOWNLOAD);
             r.oMaster.NotifyMbxTferProgress(&oTfer);
         },
         EC_NOTIFY_MBOXRCV, sizeof(EC_T_MBXTFER), 7,
         [](NotifyRig&, const EC_T_BYTE* p) {
             const EC_T_MBXTFER* pTfer = (const EC_T_MBXTFER*)p;
             // Progress is told for the whole file: the segment type turns into the file type and
             // the length into the file size, 5000 instead of 100.
             EXPECT_EQ(eMbxTferType_FOE_FILE_DOWNLOAD, pTfer->eMbxTferType);
             EXPECT_EQ(5000u, pTfer->dwDataLen);
             EXPECT_EQ(44u, pTfer->dwTferId);
         }},
        {"mailbox transfer received", 0, nullptr,
         [](NotifyRig& r) {
             EC_T_MBXTFER oTfer = SegmentedFoeTransfer(8, eMbxTferType_FOE_SEG_UPLOAD);
             r.oMaster.NotifyMbxRcv(&oTfer);
         },
         EC_NOTIFY_MBOXRCV, sizeof(EC_T_MBXTFER), 8,
         [](NotifyRig&, const EC_T_BYTE* p) {
             const EC_T_MBXTFER* pTfer = (const EC_T_MBXTFER*)p;
             EXPECT_EQ(eMbxTferType_FOE_SEG_UPLOAD, pTfer->eMbxTferType); /* copied as it is */
             EXPECT_EQ(100u, pTfer->dwDataLen);
             EXPECT_EQ(eMbxTferStatus_TferWaitingForContinue, pTfer->eTferStatus);
             EXPECT_EQ(44u, pTfer->dwTferId);
         }},
        {"EEPROM operation", 0, nullptr,
         [](NotifyRig& r) {
             EC_T_EEPROM_OPERATION_DESC oOp;
             memset(&oOp, 0, sizeof(oOp));
             oOp.eReqOperation              = eEEPRomOp_Read;
             oOp.dwClientId                 = 5;
             oOp.dwTferId                   = 61;
             oOp.poBusSlave                 = &r.aoBus[0];
             oOp.u.ReadWrite.wEEPromAddr    = 0x0008;
             oOp.u.ReadWrite.pwData         = s_awEeprom;
             oOp.u.ReadWrite.dwLen          = 4;
             // Passed as a pointer, but the record carries the number behind it: 4 words were
             // requested and 3 are reported as read.
             oOp.u.ReadWrite.pdwNumReadData = &s_dwWordsRead;
             r.oMaster.NotifyEEPRomOperation(0x98110010, &oOp);
         },
         EC_NOTIFY_EEPROM_OPERATION, sizeof(EC_T_EEPROM_OPERATION_NTFY_DESC), 5,
         [](NotifyRig&, const EC_T_BYTE* p) {
             const auto* pDesc = (const EC_T_EEPROM_OPERATION_NTFY_DESC*)p;
             EXPECT_EQ(61u, pDesc->dwTferId);
             EXPECT_EQ(eEEPRomOp_Read, pDesc->eType);
             EXPECT_EQ(0x98110010u, pDesc->dwResult);
             EXPECT_EQ(2000, pDesc->SlaveProp.wStationAddress);
             EXPECT_EQ(0x0008, pDesc->u.Read.wEEPRomStartOffset);
             EXPECT_EQ(s_awEeprom, pDesc->u.Read.pwData);
             EXPECT_EQ(4u, pDesc->u.Read.dwReadLen);
             EXPECT_EQ(3u, pDesc->u.Read.dwNumOfWordsRead);
         }},
        {"port operation", 0, nullptr,
         [](NotifyRig& r) {
             /* ports 0 and 1 with link, connected: port state 0x0033 */
             r.aoBus[1].m_awLinkPort[0] = EC_BSPORT_LINK | EC_BSPORT_CONNECTED;
             r.aoBus[1].m_awLinkPort[1] = EC_BSPORT_LINK | EC_BSPORT_CONNECTED;
             EC_T_PORT_OPERATION_DESC oOp;
             memset(&oOp, 0, sizeof(oOp));
             oOp.eType         = ePortOp_SetSlavePort;
             oOp.dwClientId    = 6;
             oOp.dwTferId      = 62;
             oOp.poBusSlave    = &r.aoBus[1];
             // The old port state comes from the descriptor, the new one is built from the slave's
             // ports when the notification is raised. The record thus shows 0x0011 turning into
             // 0x0033, port 1 having joined port 0.
             oOp.wPortStateOld = 0x0011;
             r.oMaster.NotifyPortOperation(0, &oOp);
         },
         EC_NOTIFY_PORT_OPERATION, 96, 6,
         [](NotifyRig&, const EC_T_BYTE* p) {
             EXPECT_EQ(62u, Dword(p, 0));
             EXPECT_EQ(0u, Dword(p, 4));
             EXPECT_EQ(2001, Word(p, 8));
             EXPECT_EQ(0x0011, Word(p, 92));
             EXPECT_EQ(0x0033, Word(p, 94));
         }},
        {"slave identification", 0, nullptr,
         [](NotifyRig& r) {
             // Register and value are taken from the bus slave, while the client (9) and the
             // transfer id (63) are arguments; the client ends up in the record's header data and
             // not in the payload.
             r.aoBus[0].m_wIdentificationAdo   = 0x0134;
             r.aoBus[0].m_wIdentificationValue = 42;
             r.oMaster.NotifySlaveIdentification(9, 63, 0, &r.aoBus[0]);
         },
         EC_NOTIFY_SLAVE_IDENTIFICATION, 96, 9,
         [](NotifyRig&, const EC_T_BYTE* p) {
             EXPECT_EQ(63u, Dword(p, 0));
             EXPECT_EQ(2000, Word(p, 8));
             EXPECT_EQ(0x0134, Word(p, 92));
             EXPECT_EQ(42, Word(p, 94));
         }},
    };

    for (const RecordCase& c : aCases) {
        SCOPED_TRACE(c.szName);
        {
            NotifyRig r;
            // With only this bit set, the single and the collective notification of one event
            // cannot both appear, so exactly one record is expected.
            r.oMaster.m_FeatureField.dwNotificationMask = c.dwMaskBit;
            c.fnRaise(r);
            // Stops the test here if there is no record, since the next line reads the first one.
            ASSERT_EQ(1u, r.oSink.m_aRecords.size());
            const NotificationRecord& oRec = r.oSink.m_aRecords[0];
            EXPECT_EQ(c.dwCode, oRec.dwCode);
            EXPECT_EQ(c.dwSize, oRec.dwSize);
            EXPECT_EQ(c.dwClientId, oRec.dwClientId);
            c.fnCheck(r, oRec.aPayload.data());
            /* a slot's record goes back with it */
            for (EC_T_DWORD i = 0; i < EC_NUM_NOTIFICATION_SLOTS; i++) {
                EXPECT_FALSE(r.oMaster.m_pNotificationStore[i].bUsed);
            }
        }
        if (c.dwMaskBit != 0) {
            NotifyRig r;
            // All other bits are set, so a missing record can only be due to this one. The count
            // goes by code, because the same event may still raise its sibling notification.
            r.oMaster.m_FeatureField.dwNotificationMask = ~c.dwMaskBit;
            c.fnRaise(r);
            EXPECT_EQ(0u, r.oSink.Count(c.dwCode)) << "mask bit clear";
        }
        if (c.pSuppress != nullptr) {
            NotifyRig r;
            r.oMaster.m_FeatureField.dwNotificationMask = c.dwMaskBit;
            r.oMaster.*c.pSuppress                      = 1;
            c.fnRaise(r);
            // A row with a counter but no mask bit is the duplicate hot-connect node: it names the
            // mismatch counter, yet the record must be raised in spite of it.
            EXPECT_EQ((c.dwMaskBit == 0) ? 1u : 0u, r.oSink.Count(c.dwCode)) << "suppression counter";
        }
    }
}

// Each case breaks a single condition for a notification, and nothing at all may reach the sink.
TEST(MasterNotifyRecords, SituationsThatRaiseNothing)
{
    const struct
    {
        const char*                     szName;
        std::function<void(NotifyRig&)> fnRaise;
    } aCases[] = {
        {"state change of an unknown slave id", [](NotifyRig& r) { r.oMaster.NotifySlaveStateChanged(2); }},
        {"state change while the state machine's state is unknown",
         [](NotifyRig& r) {
             // Only the AL status is set. The state machine's state keeps its initial value, which
             // counts as unknown.
             r.aoBus[0].m_wAlStatus = eEcatState_PREOP;
             r.oMaster.NotifySlaveStateChanged(0);
         }},
        {"state change to the AL status told last",
         [](NotifyRig& r) {
             r.apSlave[0]->m_wCurrStateMachDevState = eEcatState_PREOP;
             // The status was already told, so the same status again is no change.
             r.apSlave[0]->m_wAlStatusNotified      = eEcatState_PREOP;
             r.aoBus[0].m_wAlStatus                 = eEcatState_PREOP;
             r.oMaster.NotifySlaveStateChanged(0);
         }},
        {"state change without bus slave, nothing told yet",
         [](NotifyRig& r) {
             r.apSlave[0]->m_wCurrStateMachDevState = eEcatState_PREOP;
             // A missing bus slave is told only as the loss of a state told earlier; here none
             // was.
             r.apSlave[0]->m_pBusSlave              = nullptr;
             r.oMaster.NotifySlaveStateChanged(0);
         }},
        {"unexpected state of an unknown slave id", [](NotifyRig& r) { r.oMaster.NotifySlaveUnexpectedState(7, 2); }},
        {"unexpected state without an expected state", [](NotifyRig& r) { r.oMaster.NotifySlaveUnexpectedState(0, 0); }},
        {"unexpected state that is the expected one",
         [](NotifyRig& r) {
             r.aoBus[0].m_wAlStatus = eEcatState_SAFEOP;
             r.oMaster.NotifySlaveUnexpectedState(0, eEcatState_SAFEOP);
         }},
        {"slave error with the single one enabled and no slot free",
         [](NotifyRig& r) {
             // With both bits set, a missing slot drops the collective entry along with the single
             // one. An unexpected state behaves differently and still makes its collective entry.
             r.TakeAllSlots();
             r.oMaster.NotifySlaveError(r.apSlave[0], 0x0011, 0x0011);
         }},
        {"frame loss without bus slave", [](NotifyRig& r) { r.oMaster.NotifyFramelossAfterSlave(nullptr, 1); }},
        {"progress of a transfer no client owns",
         [](NotifyRig& r) {
             // Client id 0 stands for no owner; the same transfer with client 7 is told in the
             // record table.
             EC_T_MBXTFER oTfer = SegmentedFoeTransfer(0, eMbxTferType_FOE_SEG_DOWNLOAD);
             r.oMaster.NotifyMbxTferProgress(&oTfer);
         }},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szName);
        NotifyRig r;
        // Every bit is set, so the silence comes from the rule under test and not from the mask.
        r.oMaster.m_FeatureField.dwNotificationMask = 0xFFFFFFFF;
        c.fnRaise(r);
        EXPECT_TRUE(r.oSink.m_aRecords.empty());
    }
}

// The memory of what was told is updated before the mask decides. Otherwise, setting the bit later
// would bring out a change that is long past.
TEST(MasterNotifyRecords, StateChangeIsRememberedAlsoWhenMaskedAndClearsTheUnexpectedPair)
{
    NotifyRig r;
    CEcSlave* pSlave = r.apSlave[0];
    pSlave->m_wCurrStateMachDevState = eEcatState_INIT;
    // A pair told earlier, current INIT and expected PREOP, which the state change has to forget.
    pSlave->m_wUnexpStateCurAlStatusNotified = eEcatState_INIT;
    pSlave->m_wUnexpStateExpAlStatusNotified = eEcatState_PREOP;
    r.aoBus[0].m_wAlStatus = eEcatState_PREOP;
    r.oMaster.m_FeatureField.dwNotificationMask = 0;
    r.oMaster.NotifySlaveStateChanged(0);
    EXPECT_EQ(eEcatState_PREOP, pSlave->m_wAlStatusNotified);
    EXPECT_EQ(DEVICE_STATE_UNKNOWN, pSlave->m_wUnexpStateCurAlStatusNotified);
    EXPECT_EQ(DEVICE_STATE_UNKNOWN, pSlave->m_wUnexpStateExpAlStatusNotified);
    /* nothing new to tell once the bit is set */
    r.oMaster.m_FeatureField.dwNotificationMask = EC_NOTIFYMASK_SLAVE_STATECHANGED;
    // The status is still PREOP, which was remembered while the mask was clear, so the call stays
    // silent.
    r.oMaster.NotifySlaveStateChanged(0);
    EXPECT_TRUE(r.oSink.m_aRecords.empty());
    /* the bus slave gone: told with no state */
    pSlave->m_pBusSlave = nullptr;
    // The last status told was PREOP, so losing the bus slave is a change. The payload says 0,
    // while the slave remembers DEVICE_STATE_UNKNOWN.
    r.oMaster.NotifySlaveStateChanged(0);
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SLAVE_STATECHANGED));
    EXPECT_EQ(0u, Dword(r.Payload(), 84));
    EXPECT_EQ(DEVICE_STATE_UNKNOWN, pSlave->m_wAlStatusNotified);
    EXPECT_TRUE(r.oCfg.Logged("Notify EC_NOTIFY_SLAVE_STATECHANGED (2000, UNKNOWN)"));
}

// The pair of current and expected state is remembered for each slave, and only a different pair
// is told again.
TEST(MasterNotifyRecords, UnexpectedStateIsToldOncePerPairAndCollectedWithoutASlot)
{
    NotifyRig r;
    r.oMaster.m_FeatureField.dwNotificationMask = EC_NOTIFYMASK_SLAVE_UNEXPECTED_STATE;
    r.aoBus[0].m_wAlStatus = eEcatState_PREOP;
    r.oMaster.NotifySlaveUnexpectedState(0, eEcatState_OP);
    r.oMaster.NotifySlaveUnexpectedState(0, eEcatState_OP);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_SLAVE_UNEXPECTED_STATE));
    EXPECT_TRUE(r.oCfg.Logged("Notify EC_NOTIFY_SLAVE_UNEXPECTED_STATE (2000, PRE OPERATIONAL, OPERATIONAL)"));
    /* another expected state is another pair */
    r.oMaster.NotifySlaveUnexpectedState(0, eEcatState_SAFEOP);
    EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_SLAVE_UNEXPECTED_STATE));
    /* a state change forgets the pair */
    r.apSlave[0]->m_wCurrStateMachDevState = eEcatState_PREOP;
    // The mask leaves this state change untold, but it still clears the pair, so the same
    // unexpected state is told for the third time.
    r.oMaster.NotifySlaveStateChanged(0);
    r.oMaster.NotifySlaveUnexpectedState(0, eEcatState_SAFEOP);
    EXPECT_EQ(3u, r.oSink.Count(EC_NOTIFY_SLAVE_UNEXPECTED_STATE));

    /* an AL status of 0 is no state: the record says 0, the log UNKNOWN */
    r.aoBus[1].m_wAlStatus = 0;
    r.oMaster.NotifySlaveUnexpectedState(1, eEcatState_PREOP);
    ASSERT_EQ(4u, r.oSink.Count(EC_NOTIFY_SLAVE_UNEXPECTED_STATE));
    EXPECT_EQ(0u, Dword(r.oSink.Last(EC_NOTIFY_SLAVE_UNEXPECTED_STATE)->aPayload.data(), HDR + 84));
    EXPECT_TRUE(r.oCfg.Logged("Notify EC_NOTIFY_SLAVE_UNEXPECTED_STATE (2001, UNKNOWN, PRE OPERATIONAL)"));

    /* no slot free: the single one is skipped, the collective entry is still made */
    NotifyRig r2;
    r2.oMaster.m_FeatureField.dwNotificationMask =
        EC_NOTIFYMASK_SLAVE_UNEXPECTED_STATE | EC_NOTIFYMASK_SLAVES_UNEXPECTED_STATE;
    r2.TakeAllSlots();
    r2.aoBus[0].m_wAlStatus = eEcatState_INIT;
    // The collective entry needs no slot, and it is sent at once because this master is stable and
    // in a known state.
    r2.oMaster.NotifySlaveUnexpectedState(0, eEcatState_PREOP);
    EXPECT_EQ(0u, r2.oSink.Count(EC_NOTIFY_SLAVE_UNEXPECTED_STATE));
    EXPECT_EQ(1u, r2.oSink.Count(EC_NOTIFY_SLAVES_UNEXPECTED_STATE));
}

// While the state machine is not stable, entries gather until 128 are reached or
// NotifySlavesStateChanged flushes them; a stable master sends each one alone.
TEST(MasterNotifyRecords, CollectiveStateChangesGatherDuringAStateChange)
{
    /* with the default mask nothing of a slave's state change is told */
    NotifyRig rDefault;
    rDefault.oMaster.m_bStateMachIsStable       = EC_FALSE;
    rDefault.apSlave[0]->m_wCurrStateMachDevState = eEcatState_INIT;
    rDefault.aoBus[0].m_wAlStatus               = eEcatState_PREOP;
    rDefault.oMaster.NotifySlaveStateChanged(0);
    rDefault.oMaster.NotifySlavesStateChanged();
    EXPECT_TRUE(rDefault.oSink.m_aRecords.empty());

    NotifyRig r;
    r.oMaster.m_FeatureField.dwNotificationMask = EC_NOTIFYMASK_SLAVE_STATECHANGED | EC_NOTIFYMASK_SLAVES_STATECHANGED;
    r.oMaster.m_bStateMachIsStable               = EC_FALSE;
    r.apSlave[0]->m_wCurrStateMachDevState       = eEcatState_INIT;
    // The status alternates, PREOP for even i and INIT for odd i, so each of the 200 calls is a
    // change against the status told last.
    for (int i = 0; i < 200; i++) {
        r.aoBus[0].m_wAlStatus = (i % 2) ? eEcatState_INIT : eEcatState_PREOP;
        r.oMaster.NotifySlaveStateChanged(0);
    }
    EXPECT_EQ(200u, r.oSink.Count(EC_NOTIFY_SLAVE_STATECHANGED));
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SLAVES_STATECHANGED));
    const NotificationRecord* pFull = r.oSink.Last(EC_NOTIFY_SLAVES_STATECHANGED);
    // The full record went out by itself at the 128th change: 2 bytes of count and 128 entries of
    // 4 make 514. Entry 127 belongs to i = 127, which is odd and therefore INIT.
    EXPECT_EQ(4u * 128 + 2, pFull->dwSize);
    EXPECT_EQ(128, Word(pFull->aPayload.data(), 0));
    EXPECT_EQ(1, pFull->aPayload[2 + 127 * 4 + 2]); /* the 128th change went to INIT */
    /* the master's state changed: the interface flushes the rest */
    r.oMaster.NotifySlavesStateChanged();
    ASSERT_EQ(2u, r.oSink.Count(EC_NOTIFY_SLAVES_STATECHANGED));
    // The 72 entries left over from 200 - 128. The flush empties the collection, so the next one
    // has nothing to send and raises no record.
    EXPECT_EQ(4u * 72 + 2, r.oSink.Last(EC_NOTIFY_SLAVES_STATECHANGED)->dwSize);
    r.oMaster.NotifySlavesStateChanged();
    EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_SLAVES_STATECHANGED));

    /* a stable master in a known state sends each entry at once */
    r.oMaster.m_bStateMachIsStable = EC_TRUE;
    // The loop above ended with INIT at i = 199, so starting with PREOP is again a change, and all
    // three calls send one 6-byte record each.
    for (int i = 0; i < 3; i++) {
        r.aoBus[0].m_wAlStatus = (i % 2) ? eEcatState_INIT : eEcatState_PREOP;
        r.oMaster.NotifySlaveStateChanged(0);
    }
    ASSERT_EQ(5u, r.oSink.Count(EC_NOTIFY_SLAVES_STATECHANGED));
    EXPECT_EQ(6u, r.oSink.Last(EC_NOTIFY_SLAVES_STATECHANGED)->dwSize);
}

TEST(MasterNotifyRecords, SlaveErrorsCollectWithoutASlot)
{
    NotifyRig r;
    // Only the collective bit is set, so no slot is needed for a single notification and the
    // errors are still gathered.
    r.oMaster.m_FeatureField.dwNotificationMask = EC_NOTIFYMASK_SLAVES_ERROR;
    r.oMaster.m_bStateMachIsStable               = EC_FALSE;
    r.TakeAllSlots();
    r.oMaster.NotifySlaveError(r.apSlave[0], 0x0012, 0x0011);
    r.oMaster.NotifySlaveError(r.apSlave[1], 0x0014, 0x001B);
    EXPECT_TRUE(r.oSink.m_aRecords.empty());
    // The master is not stable, so both errors wait for this flush and leave in one record: 16
    // bytes in front and 2 entries of 8. The second entry starts 8 bytes after the first.
    r.oMaster.NotifySlavesError();
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SLAVES_ERROR_STATUS));
    EXPECT_EQ(8u * 2 + 16, r.oSink.m_aRecords[0].dwSize);
    EXPECT_EQ(2001, Word(r.Payload(), HDR + 4 + 8));
    EXPECT_EQ(0x001B, Word(r.Payload(), HDR + 4 + 8 + 4));
}

// Without a bus slave, the call reports on the whole bus, and only a change of its in-sync flag is
// told. With a slave it is told each time.
TEST(MasterNotifyRecords, DcStatusOfTheWholeBusIsToldOnlyWhenItChanges)
{
    NotifyRig r;
    r.oMaster.m_FeatureField.dwNotificationMask = EC_NOTIFYMASK_DC_SLV_SYNC;
    r.oMaster.NotifyDcSlvStatus(EC_TRUE, EC_FALSE, 0, nullptr);
    // Only the deviation differs from the first call, which is no change of status.
    r.oMaster.NotifyDcSlvStatus(EC_TRUE, EC_FALSE, 5, nullptr);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DC_SLV_SYNC));
    EXPECT_EQ(0, Word(r.Payload(), 12)); /* no slave */
    /* a change is told once; a slot missing leaves it to be told later */
    r.TakeAllSlots();
    // No slot is free, so nothing is told and the new status must not be remembered as told; the
    // call after the slots are returned then raises it.
    r.oMaster.NotifyDcSlvStatus(EC_FALSE, EC_FALSE, 900, nullptr);
    for (auto p : r.apTaken) {
        // Giving a slot back needs a notification of some code. A code other than the one counted
        // here leaves the counts below untouched.
        r.oMaster.NotifyAndFree(EC_NOTIFY_DC_STATUS, p, 4);
    }
    r.oMaster.NotifyDcSlvStatus(EC_FALSE, EC_FALSE, 900, nullptr);
    r.oMaster.NotifyDcSlvStatus(EC_FALSE, EC_FALSE, 950, nullptr);
    EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_DC_SLV_SYNC));
    /* single slaves are told every time */
    r.oMaster.NotifyDcSlvStatus(EC_FALSE, EC_TRUE, 900, &r.aoBus[0]);
    r.oMaster.NotifyDcSlvStatus(EC_FALSE, EC_TRUE, 900, &r.aoBus[0]);
    EXPECT_EQ(4u, r.oSink.Count(EC_NOTIFY_DC_SLV_SYNC));
    // The reports on single slaves in between did not alter the remembered status of the bus,
    // which is still out of sync.
    r.oMaster.NotifyDcSlvStatus(EC_FALSE, EC_FALSE, 900, nullptr);
    EXPECT_EQ(4u, r.oSink.Count(EC_NOTIFY_DC_SLV_SYNC));
}

// The mask governs only the record to the application; the log line is written either way.
TEST(MasterNotifyRecords, InitCommandErrorIsLoggedWhateverTheMask)
{
    NotifyRig r;
    r.oMaster.m_FeatureField.dwNotificationMask = 0;
    // The length given below is 3, so "d" must not show up in the log.
    const char achComment[4] = {'a', 'b', 'c', 'd'}; /* not terminated: its length bounds it */
    r.oMaster.NotifySlaveInitCmdResponseError(r.apSlave[0], ECAT_INITCMD_I_P, eInitCmdErr_NO_RESPONSE, achComment, 3,
                                              0x98110010);
    EXPECT_TRUE(r.oSink.m_aRecords.empty());
    // The log line puts the parts in order: short transition name, slave name, current address,
    // comment, and the text for the error type, where no response reads as a time-out.
    EXPECT_TRUE(r.oCfg.Logged(std::string("EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR: IP '") + r.apSlave[0]->GetName() +
                              "' (2000): abc canceled. ERROR: Time-out (0x98110010)"));
}

} // namespace
