/*
 * The slave, transfer and process-data functions through the API header, in
 * tables: a valid call on an instance without a link, configured from the
 * embedded ENI, instance 12, an instance never created and NULL pointers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ApiArgumentFixture.h"

// Each row names a function, wraps it in a lambda that takes the instance id, and lists three
// expected results: for the configured instance, for instance 12 and for an instance never
// created. As the configured instance has no link and no scan has run, the first result also tells
// whether a function answers from the configuration or needs the bus.
TEST_F(ApiArgumentTest, SlaveQueriesAndSwitches)
{
    // The lambdas capture these variables by reference and every row writes into the same ones.
    // Only the returned code is compared for them, so it does not matter which row wrote last, or
    // that the slave state row passes w for both of its outputs.
    EC_T_WORD               w = 0;
    EC_T_BOOL               b = EC_FALSE;
    EC_T_SLAVE_PROP         oProp;
    EC_T_SLVSTATISTICS_DESC oStat;
    EC_T_GET_SLAVE_INFO     oInfo;
    EC_T_BUS_SLAVE_INFO     oBus;
    // Room for four of the eight members of group 0. The array is read after the whole table has
    // run, so the ids from the valid call must still stand in it then.
    EC_T_DWORD              adwIds[4];
    EC_T_SB_MISMATCH_DESC   oMisMatch;
    // The descriptors above only receive results and may start undefined. This one is handed to
    // ztBlockNode as a description, so it gets defined contents and the result of that row cannot
    // depend on what was on the stack.
    memset(&oMisMatch, 0, sizeof(oMisMatch));
    // The two refusals are kept apart: instance 12 is a wrong argument, while an instance that was
    // never created is a wrong state. A function that mixes them up fails its row even though it
    // refuses the call.
    const EC_T_DWORD B  = EC_E_INVALIDPARM;
    const EC_T_DWORD E  = EC_E_INVALIDSTATE;
    // The id lookups return the id itself and not a result code. Since 0 is the valid id of the
    // first slave, failure needs a value outside the range of ids; the same value marks unused
    // entries in the id arrays below.
    const EC_T_DWORD NO = 0xFFFFFFFF;
    // Functions that return a count or a BOOL have no way to report an error, so their refusals
    // are plain 0. Position 0xFFFF is the auto-increment address -1, the second slave, hence id 1,
    // the same as station 1002. ztGetSlaveInfo succeeds from the configuration where
    // ztGetBusSlaveInfo finds nothing, because the latter needs a scanned bus. The disable and
    // disconnect rows pass EC_FALSE, so no slave is taken out before the group rows count eight
    // members.
    CheckFrame({
        {"ztGetNumConnectedSlaves", [](EC_T_DWORD i) { return ztGetNumConnectedSlaves(i); }, 0, 0, 0},
        {"ztGetNumConnectedSlavesMain", [](EC_T_DWORD i) { return ztGetNumConnectedSlavesMain(i); }, 0, 0, 0},
        {"ztGetNumConnectedSlavesRed", [](EC_T_DWORD i) { return ztGetNumConnectedSlavesRed(i); }, 0, 0, 0},
        {"ztGetSlaveId", [](EC_T_DWORD i) { return ztGetSlaveId(i, 1002); }, 1, NO, NO},
        {"ztGetSlaveIdAtPosition", [](EC_T_DWORD i) { return ztGetSlaveIdAtPosition(i, 0xFFFF); }, 1, NO, NO},
        {"ztGetSlaveFixedAddr", [&](EC_T_DWORD i) { return ztGetSlaveFixedAddr(i, 1, &w); }, EC_E_NOERROR, B, E},
        {"ztGetSlaveProp", [&](EC_T_DWORD i) { return (EC_T_DWORD)ztGetSlaveProp(i, 1, &oProp); }, EC_TRUE, 0, 0},
        {"ztGetSlavePortState", [&](EC_T_DWORD i) { return ztGetSlavePortState(i, 1, &w); }, EC_E_SLAVE_NOT_PRESENT, B,
         E},
        {"ztGetSlaveState", [&](EC_T_DWORD i) { return ztGetSlaveState(i, 1, &w, &w); }, EC_E_LINK_DISCONNECTED, B, E},
        {"ztSetSlaveState", [](EC_T_DWORD i) { return ztSetSlaveState(i, 1, 2, 0); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztIsSlavePresent", [&](EC_T_DWORD i) { return ztIsSlavePresent(i, 1, &b); }, EC_E_NOERROR, B, E},
        {"ztGetSlaveStatistics", [&](EC_T_DWORD i) { return ztGetSlaveStatistics(i, 1, &oStat); }, EC_E_NOTFOUND, B, E},
        {"ztClearSlaveStatistics", [](EC_T_DWORD i) { return ztClearSlaveStatistics(i, 1); }, EC_E_NOTFOUND, B, E},
        {"ztGetSlaveInfo", [&](EC_T_DWORD i) { return ztGetSlaveInfo(i, EC_TRUE, 1002, &oInfo); }, EC_E_NOERROR, B, E},
        {"ztGetBusSlaveInfo", [&](EC_T_DWORD i) { return ztGetBusSlaveInfo(i, EC_TRUE, 1002, &oBus); }, EC_E_NOTFOUND,
         B, E},
        {"ztSetSlaveDisabled", [](EC_T_DWORD i) { return ztSetSlaveDisabled(i, EC_TRUE, 1002, EC_FALSE); },
         EC_E_NOERROR, B, E},
        {"ztSetSlavesDisabled",
         [](EC_T_DWORD i) { return ztSetSlavesDisabled(i, EC_TRUE, 1002, eSlaveSelectionSingle, EC_FALSE); },
         EC_E_NOERROR, B, E},
        {"ztSetSlaveDisconnected", [](EC_T_DWORD i) { return ztSetSlaveDisconnected(i, EC_TRUE, 1002, EC_FALSE); },
         EC_E_NOERROR, B, E},
        {"ztSetSlavesDisconnected",
         [](EC_T_DWORD i) { return ztSetSlavesDisconnected(i, EC_TRUE, 1002, eSlaveSelectionSingle, EC_FALSE); },
         EC_E_NOERROR, B, E},
        {"ztIsTopologyChangeDetected", [&](EC_T_DWORD i) { return ztIsTopologyChangeDetected(i, &b); }, EC_E_NOERROR, B,
         E},
        {"ztIsTopologyKnown", [&](EC_T_DWORD i) { return ztIsTopologyKnown(i, &b); }, EC_E_NOERROR, B, E},
        {"ztForceTopologyChange", [](EC_T_DWORD i) { return ztForceTopologyChange(i); }, EC_E_NOERROR, B, E},
        {"ztBlockNode", [&](EC_T_DWORD i) { return ztBlockNode(i, &oMisMatch, 100); }, EC_E_NOTSUPPORTED, B, E},
        {"ztOpenBlockedPorts", [](EC_T_DWORD i) { return ztOpenBlockedPorts(i, 100); }, EC_E_NOERROR, B, E},
        {"ztHCAcceptTopoChange", [](EC_T_DWORD i) { return ztHCAcceptTopoChange(i); }, E, B, E}, /* automatic mode */
        {"ztSetSlavePortState", [](EC_T_DWORD i) { return ztSetSlavePortState(i, 1, 1, EC_TRUE, EC_FALSE, 100); },
         EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztSetSlavePortStateReq",
         [](EC_T_DWORD i) { return ztSetSlavePortStateReq(i, 1, 2, 1, 1, EC_TRUE, EC_FALSE, 100); },
         EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztHCGetNumGroupMembers", [](EC_T_DWORD i) { return ztHCGetNumGroupMembers(i, 0); }, 8, 0, 0},
        {"ztHCGetSlaveIdsOfGroup", [&](EC_T_DWORD i) { return ztHCGetSlaveIdsOfGroup(i, 0, adwIds, 4); }, EC_E_NOERROR,
         B, E},
    });
    /* group 0 holds every mandatory slave; the array is filled up with the invalid id */
    EXPECT_EQ(adwIds[0], 0u);
    // The last entry that fits. The group has eight members and the array four entries, yet the
    // call above ended with success: a short array is filled as far as it goes and the cut is not
    // reported as an error.
    EXPECT_EQ(adwIds[3], 3u);
    // Two entries more than the group has members, so ids 0 to 7 land in entries 0 to 7, and
    // entries 8 and 9 show what happens to the rest.
    EC_T_DWORD adwMore[10];
    EXPECT_EQ(Api([&] { return ztHCGetSlaveIdsOfGroup(0, 0, adwMore, 10); }), EC_E_NOERROR);
    EXPECT_EQ(adwMore[7], 7u);
    EXPECT_EQ(adwMore[8], NO);
    EXPECT_EQ(adwMore[9], NO);
    // The array still holds the ids of the previous call, with 0 in its first entry. Finding the
    // invalid id there afterwards shows that the refused call overwrote it, so a caller who
    // ignores the error does not go on with old ids.
    EXPECT_EQ(Api([&] { return ztHCGetSlaveIdsOfGroup(0, 1, adwMore, 10); }), EC_E_INVALIDPARM) << "no group 1";
    EXPECT_EQ(adwMore[0], NO);
    // The counting form returns the number itself, so an unknown group looks the same as an empty
    // one. Only the form that fetches the ids tells the two apart.
    EXPECT_EQ(Api([] { return ztHCGetNumGroupMembers(0, 1); }), 0u);
    // The group row passes a length of 4 together with the NULL array, so the refusal has to come
    // from the pointer and not from an empty length.
    CheckNull({
        {"ztGetSlaveInfo", [](EC_T_DWORD i) { return ztGetSlaveInfo(i, EC_TRUE, 1002, nullptr); }, EC_TRUE},
        {"ztGetBusSlaveInfo", [](EC_T_DWORD i) { return ztGetBusSlaveInfo(i, EC_TRUE, 1002, nullptr); }, EC_TRUE},
        {"ztBlockNode", [](EC_T_DWORD i) { return ztBlockNode(i, nullptr, 100); }, EC_TRUE},
        {"ztHCGetSlaveIdsOfGroup", [](EC_T_DWORD i) { return ztHCGetSlaveIdsOfGroup(i, 0, nullptr, 4); }, EC_TRUE},
    });
}

// Without a link and without a scan, each result shows which condition a function meets first. Raw
// commands name no configured slave and are accepted into the queue, the register requests are not
// ready, the identification calls miss the slave, and the EEPROM and reset calls stop at the link.
// Changing the order of the checks in the master changes the codes in this table.
TEST_F(ApiArgumentTest, RawRegisterAndEepromFunctions)
{
    // Shared by the raw command and register rows, which use two of the eight bytes.
    EC_T_BYTE        aby[8] = {0};
    EC_T_WORD        w      = 0;
    // Four words, the length that the EEPROM read and write rows pass along with it.
    EC_T_WORD        aw[4]  = {0};
    EC_T_DWORD       dw     = 0;
    EC_T_BOOL        b      = EC_FALSE;
    const EC_T_DWORD B      = EC_E_INVALIDPARM;
    const EC_T_DWORD E      = EC_E_INVALIDSTATE;
    const EC_T_DWORD NP     = EC_E_SLAVE_NOT_PRESENT; /* no scan has run */
    const EC_T_DWORD LD     = EC_E_LINK_DISCONNECTED; /* checked before the slave is looked for */
    // The blocking register calls are given a time-out of 0 and are refused as invalid even on the
    // configured instance. Their request forms take the same arguments but no time-out and get as
    // far as EC_E_NOTREADY, so it is the zero time that makes the difference.
    CheckFrame({
        {"ztTferSingleRawCmd", [&](EC_T_DWORD i) { return ztTferSingleRawCmd(i, 0, 7, 0x0130, aby, 2, 0); },
         EC_E_NOERROR, B, E},
        {"ztQueueRawCmd", [&](EC_T_DWORD i) { return ztQueueRawCmd(i, 0, 1, 7, 0x0130, aby, 2); }, EC_E_NOERROR, B, E},
        {"ztClntQueueRawCmd", [&](EC_T_DWORD i) { return ztClntQueueRawCmd(i, 0, 0, 1, 7, 0x0130, aby, 2); },
         EC_E_NOERROR, B, E},
        {"ztReadSlaveRegister", [&](EC_T_DWORD i) { return ztReadSlaveRegister(i, EC_TRUE, 1002, 0x130, aby, 2, 0); },
         B, B, E},
        {"ztReadSlaveRegisterReq",
         [&](EC_T_DWORD i) { return ztReadSlaveRegisterReq(i, 1, 2, EC_TRUE, 1002, 0x130, aby, 2); }, EC_E_NOTREADY, B,
         E}, /* no scan has run */
        {"ztWriteSlaveRegister", [&](EC_T_DWORD i) { return ztWriteSlaveRegister(i, EC_TRUE, 1002, 0x10, aby, 2, 0); },
         B, B, E},
        {"ztWriteSlaveRegisterReq",
         [&](EC_T_DWORD i) { return ztWriteSlaveRegisterReq(i, 1, 2, EC_TRUE, 1002, 0x10, aby, 2); }, EC_E_NOTREADY, B,
         E},
        {"ztReadSlaveIdentification",
         [&](EC_T_DWORD i) { return ztReadSlaveIdentification(i, EC_TRUE, 1002, 0x134, &w, 100); }, NP, B, E},
        {"ztReadSlaveIdentificationReq",
         [&](EC_T_DWORD i) { return ztReadSlaveIdentificationReq(i, 1, 2, EC_TRUE, 1002, 0x134, &w, 100); }, NP, B, E},
        {"ztReadSlaveEEPRom", [&](EC_T_DWORD i) { return ztReadSlaveEEPRom(i, EC_TRUE, 1002, 0, aw, 4, &dw, 100); }, LD,
         B, E},
        {"ztReadSlaveEEPRomReq",
         [&](EC_T_DWORD i) { return ztReadSlaveEEPRomReq(i, 1, 2, EC_TRUE, 1002, 0, aw, 4, &dw, 100); }, LD, B, E},
        {"ztWriteSlaveEEPRom", [&](EC_T_DWORD i) { return ztWriteSlaveEEPRom(i, EC_TRUE, 1002, 0, aw, 4, 100); }, LD, B,
         E},
        {"ztWriteSlaveEEPRomReq",
         [&](EC_T_DWORD i) { return ztWriteSlaveEEPRomReq(i, 1, 2, EC_TRUE, 1002, 0, aw, 4, 100); }, LD, B, E},
        {"ztReloadSlaveEEPRom", [](EC_T_DWORD i) { return ztReloadSlaveEEPRom(i, EC_TRUE, 1002, 100); }, LD, B, E},
        {"ztResetSlaveController", [](EC_T_DWORD i) { return ztResetSlaveController(i, EC_TRUE, 1002, 100); }, LD, B,
         E},
        {"ztAssignSlaveEEPRom",
         [](EC_T_DWORD i) { return ztAssignSlaveEEPRom(i, EC_TRUE, 1002, EC_FALSE, EC_FALSE, 100); }, LD, B, E},
        {"ztAssignSlaveEEPRomReq",
         [](EC_T_DWORD i) { return ztAssignSlaveEEPRomReq(i, 1, 2, EC_TRUE, 1002, EC_FALSE, EC_FALSE, 100); }, LD, B,
         E},
        {"ztActiveSlaveEEPRom", [&](EC_T_DWORD i) { return ztActiveSlaveEEPRom(i, EC_TRUE, 1002, &b, 100); }, LD, B, E},
        {"ztActiveSlaveEEPRomReq",
         [&](EC_T_DWORD i) { return ztActiveSlaveEEPRomReq(i, 1, 2, EC_TRUE, 1002, &b, 100); }, LD, B, E},
    });
    /* a datagram's data buffer is required for any length: no zeros written, no reply written through NULL */
    CheckNull({
        {"ztTferSingleRawCmd data", [](EC_T_DWORD i) { return ztTferSingleRawCmd(i, 0, 8, 0x0200, nullptr, 2, 100); },
         EC_TRUE},
        {"ztReadSlaveRegister data",
         [](EC_T_DWORD i) { return ztReadSlaveRegister(i, EC_TRUE, 1002, 0x130, nullptr, 2, 100); }, EC_TRUE},
        {"ztReadSlaveRegisterReq data",
         [](EC_T_DWORD i) { return ztReadSlaveRegisterReq(i, 1, 2, EC_TRUE, 1002, 0x130, nullptr, 2); }, EC_TRUE},
        {"ztWriteSlaveRegister data",
         [](EC_T_DWORD i) { return ztWriteSlaveRegister(i, EC_TRUE, 1002, 0x0200, nullptr, 2, 100); }, EC_TRUE},
        {"ztWriteSlaveRegisterReq data",
         [](EC_T_DWORD i) { return ztWriteSlaveRegisterReq(i, 1, 2, EC_TRUE, 1002, 0x0200, nullptr, 2); }, EC_TRUE},
    });
    /* what the orders refuse before they are queued */
    CheckNull({
        {"ztReadSlaveIdentification value",
         [](EC_T_DWORD i) { return ztReadSlaveIdentification(i, EC_TRUE, 1002, 0x134, nullptr, 100); }, EC_FALSE},
        {"ztReadSlaveIdentificationReq without time",
         [&](EC_T_DWORD i) { return ztReadSlaveIdentificationReq(i, 1, 2, EC_TRUE, 1002, 0x134, &w, 0); }, EC_FALSE},
        {"ztAssignSlaveEEPRom without time",
         [](EC_T_DWORD i) { return ztAssignSlaveEEPRom(i, EC_TRUE, 1002, EC_FALSE, EC_FALSE, 0); }, EC_FALSE},
    });
    // The counterpart of the request row in the table above: there a time of 0 is refused as an
    // argument, here the same 0 passes the argument check and the call fails only because the
    // slave is not present.
    EXPECT_EQ(Api([&] { return ztReadSlaveIdentification(0, EC_TRUE, 1002, 0x134, &w, 0); }), NP)
        << "the blocking form may wait without a time-out of its own";
}

// The test follows one transfer object through its life: a memory reading as baseline, creations
// that are refused, one that succeeds, its use in every request function, and its deletion. The
// last reading must equal the first, so anything booked in between and not given back makes the
// test fail.
TEST_F(ApiArgumentTest, MailboxTransferObjectsAndRequests)
{
    // The buffer has two uses: it is described to the transfer through oDesc, and through pby it
    // is the data of the blocking calls, which use at most 16 of its 64 bytes.
    EC_T_BYTE         abyBuf[64] = {0};
    EC_T_MBXTFER_DESC oDesc      = {sizeof(abyBuf), abyBuf};
    // The baseline has to be read before the first creation, because every later memory check is a
    // comparison with it.
    EC_T_DWORD        dwBefore   = 0;
    ASSERT_EQ(Api([&] { return ztGetMemoryUsage(0, &dwBefore, nullptr); }), EC_E_NOERROR);
    // Creation returns a pointer and no code, so a wrong instance, an absent one and a missing
    // descriptor all look alike to the caller: nullptr.
    EXPECT_EQ(ztMbxTferCreate(C_dwBadId, &oDesc), nullptr);
    EXPECT_EQ(ztMbxTferCreate(C_dwAbsent, &oDesc), nullptr);
    EXPECT_EQ(ztMbxTferCreate(0, nullptr), nullptr);
    // Read again after the three refusals, so that an object allocated before the arguments were
    // checked, and then left behind, would show up as a difference.
    EC_T_DWORD dwAfter = 0;
    ASSERT_EQ(Api([&] { return ztGetMemoryUsage(0, &dwAfter, nullptr); }), EC_E_NOERROR);
    EXPECT_EQ(dwAfter, dwBefore) << "a refused creation books nothing";
    // This object is used by the rows below and has to stay allocated until the deletion at the
    // end. The test stops here if there is none, since the request functions would then be checked
    // with NULL instead of a transfer.
    EC_T_MBXTFER* pTfer = ztMbxTferCreate(0, &oDesc);
    ASSERT_NE(pTfer, nullptr);
    ASSERT_EQ(Api([&] { return ztGetMemoryUsage(0, &dwAfter, nullptr); }), EC_E_NOERROR);
    EXPECT_GT(dwAfter, dwBefore) << "the transfer is booked in the instance";

    // Filled with zeros further down, before any row passes it on. It is both an output, for
    // ztAoeGetSlaveNetId, and the target address of the other AoE calls.
    EC_T_AOE_NETID   oNetId;
    EC_T_BYTE        abyFlags = 0x40; /* the value element */
    // Takes every length and error value the blocking calls return. The AoE rows pass it for
    // several outputs at once, which is enough as none of these values is checked.
    EC_T_DWORD       dw       = 0;
    EC_T_BYTE*       pby      = abyBuf;
    const char*      szFile   = "f";
    // These stand for the same two refusals as in the tests above. NS is what this master answers
    // for functions it does not offer, such as registering an EoE endpoint.
    const EC_T_DWORD B        = EC_E_INVALIDPARM;
    const EC_T_DWORD E        = EC_E_INVALIDSTATE;
    const EC_T_DWORD NS       = EC_E_NOTSUPPORTED;
    memset(&oNetId, 0, sizeof(oNetId));
    // Slave 5 is configured, but no scan has found it, so the transfers end with
    // EC_E_SLAVE_NOT_PRESENT before they start and the one transfer object can be handed from row
    // to row. Three kinds of row differ: aborting a transfer that is not running is a success,
    // choosing serial or parallel transfers does not need the slave on the bus, and the AoE net id
    // is refused for lack of AoE support, not for the absent slave.
    CheckFrame({
        {"ztMbxTferAbort", [&](EC_T_DWORD i) { return ztMbxTferAbort(i, pTfer); }, EC_E_NOERROR, B, E},
        {"ztSlaveSerializeMbxTfers", [](EC_T_DWORD i) { return ztSlaveSerializeMbxTfers(i, 5); }, EC_E_NOERROR, B, E},
        {"ztSlaveParallelMbxTfers", [](EC_T_DWORD i) { return ztSlaveParallelMbxTfers(i, 5); }, EC_E_NOERROR, B, E},
        /* client 1 is not registered */
        {"ztClntSendRawMbx", [&](EC_T_DWORD i) { return ztClntSendRawMbx(i, 1, pby, 16, 100); }, B, B, E},
        {"ztCoeSdoDownloadReq", [&](EC_T_DWORD i) { return ztCoeSdoDownloadReq(i, pTfer, 5, 0x1018, 1, 100, 0); },
         EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztCoeSdoUploadReq", [&](EC_T_DWORD i) { return ztCoeSdoUploadReq(i, pTfer, 5, 0x1018, 1, 100, 0); },
         EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztCoeGetODList", [&](EC_T_DWORD i) { return ztCoeGetODList(i, pTfer, 5, eODListType_ALL, 100); },
         EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztCoeGetObjectDesc", [&](EC_T_DWORD i) { return ztCoeGetObjectDesc(i, pTfer, 5, 0x1018, 100); },
         EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztCoeGetEntryDesc", [&](EC_T_DWORD i) { return ztCoeGetEntryDesc(i, pTfer, 5, 0x1018, 1, 0, 100); },
         EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztFoeUploadReq", [&](EC_T_DWORD i) { return ztFoeUploadReq(i, pTfer, 5, szFile, 1, 0, 100); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztFoeDownloadReq", [&](EC_T_DWORD i) { return ztFoeDownloadReq(i, pTfer, 5, szFile, 1, 0, 100); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztFoeSegmentedUploadReq",
         [&](EC_T_DWORD i) { return ztFoeSegmentedUploadReq(i, pTfer, 5, szFile, 1, 16, 0, 100); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztFoeSegmentedDownloadReq",
         [&](EC_T_DWORD i) { return ztFoeSegmentedDownloadReq(i, pTfer, 5, szFile, 1, 16, 0, 100); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztFoeFileUpload", [&](EC_T_DWORD i) { return ztFoeFileUpload(i, 5, szFile, 1, pby, 16, &dw, 0, 100); }, EC_E_SLAVE_NOT_PRESENT, B,
         E},
        {"ztFoeFileDownload", [&](EC_T_DWORD i) { return ztFoeFileDownload(i, 5, szFile, 1, pby, 16, 0, 100); }, EC_E_SLAVE_NOT_PRESENT, B,
         E},
        {"ztSoeRead", [&](EC_T_DWORD i) { return ztSoeRead(i, 5, 0, &abyFlags, 1, pby, 16, &dw, 100); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztSoeReadReq", [&](EC_T_DWORD i) { return ztSoeReadReq(i, pTfer, 5, 0, &abyFlags, 1, 100); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztSoeWrite", [&](EC_T_DWORD i) { return ztSoeWrite(i, 5, 0, &abyFlags, 1, pby, 16, 100); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztSoeWriteReq", [&](EC_T_DWORD i) { return ztSoeWriteReq(i, pTfer, 5, 0, &abyFlags, 1, 100); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztSoeAbortProcCmd", [&](EC_T_DWORD i) { return ztSoeAbortProcCmd(i, 5, 0, &abyFlags, 1, 100); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztAoeGetSlaveNetId", [&](EC_T_DWORD i) { return ztAoeGetSlaveNetId(i, 5, &oNetId); }, EC_E_NO_AOE_SUPPORT, B, E},
        {"ztAoeRead", [&](EC_T_DWORD i) { return ztAoeRead(i, 5, &oNetId, 851, 1, 2, 16, pby, &dw, &dw, &dw, 100); },
         EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztAoeReadReq", [&](EC_T_DWORD i) { return ztAoeReadReq(i, pTfer, 5, &oNetId, 851, 1, 2, 100); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztAoeWrite", [&](EC_T_DWORD i) { return ztAoeWrite(i, 5, &oNetId, 851, 1, 2, 16, pby, &dw, &dw, 100); },
         EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztAoeWriteReq", [&](EC_T_DWORD i) { return ztAoeWriteReq(i, pTfer, 5, &oNetId, 851, 1, 2, 100); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztAoeReadWrite",
         [&](EC_T_DWORD i) { return ztAoeReadWrite(i, 5, &oNetId, 851, 1, 2, 8, 8, pby, &dw, &dw, &dw, 100); },
         EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztAoeWriteControl",
         [&](EC_T_DWORD i) { return ztAoeWriteControl(i, 5, &oNetId, 851, 1, 2, 16, pby, &dw, &dw, 100); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztVoeRead", [&](EC_T_DWORD i) { return ztVoeRead(i, 5, pby, 16, &dw, 0); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztVoeWrite", [&](EC_T_DWORD i) { return ztVoeWrite(i, 5, pby, 16, 100); }, EC_E_SLAVE_NOT_PRESENT, B, E},
        {"ztVoeWriteReq", [&](EC_T_DWORD i) { return ztVoeWriteReq(i, pTfer, 5, 100); }, EC_E_SLAVE_NOT_PRESENT, B,
         E},
        {"ztEoeRegisterEndpoint", [&](EC_T_DWORD i) { return ztEoeRegisterEndpoint(i, "eoe", &m_oDrvDesc); }, NS, B, E},
        /* a descriptor without its header is refused */
        {"ztEoeUnregisterEndpoint", [&](EC_T_DWORD i) { return ztEoeUnregisterEndpoint(i, &m_oDrvDesc); },
         EC_E_INVALIDPARM, B, E},
    });
    /* the request forms need their transfer before anything else */
    CheckNull({
        {"ztMbxTferAbort", [](EC_T_DWORD i) { return ztMbxTferAbort(i, nullptr); }, EC_TRUE},
        {"ztCoeSdoDownloadReq", [](EC_T_DWORD i) { return ztCoeSdoDownloadReq(i, nullptr, 5, 0x1018, 1, 100, 0); },
         EC_TRUE},
        {"ztCoeSdoUploadReq", [](EC_T_DWORD i) { return ztCoeSdoUploadReq(i, nullptr, 5, 0x1018, 1, 100, 0); },
         EC_TRUE},
        {"ztCoeGetODList", [](EC_T_DWORD i) { return ztCoeGetODList(i, nullptr, 5, eODListType_ALL, 100); }, EC_TRUE},
        {"ztCoeGetObjectDesc", [](EC_T_DWORD i) { return ztCoeGetObjectDesc(i, nullptr, 5, 0x1018, 100); }, EC_TRUE},
        {"ztCoeGetEntryDesc", [](EC_T_DWORD i) { return ztCoeGetEntryDesc(i, nullptr, 5, 0x1018, 1, 0, 100); },
         EC_TRUE},
        {"ztFoeUploadReq", [](EC_T_DWORD i) { return ztFoeUploadReq(i, nullptr, 5, "f", 1, 0, 100); }, EC_TRUE},
        {"ztFoeDownloadReq", [](EC_T_DWORD i) { return ztFoeDownloadReq(i, nullptr, 5, "f", 1, 0, 100); }, EC_TRUE},
        {"ztFoeSegmentedUploadReq",
         [](EC_T_DWORD i) { return ztFoeSegmentedUploadReq(i, nullptr, 5, "f", 1, 16, 0, 100); }, EC_TRUE},
        {"ztFoeSegmentedDownloadReq",
         [](EC_T_DWORD i) { return ztFoeSegmentedDownloadReq(i, nullptr, 5, "f", 1, 16, 0, 100); }, EC_TRUE},
        {"ztSoeReadReq", [&](EC_T_DWORD i) { return ztSoeReadReq(i, nullptr, 5, 0, &abyFlags, 1, 100); }, EC_TRUE},
        {"ztSoeWriteReq", [&](EC_T_DWORD i) { return ztSoeWriteReq(i, nullptr, 5, 0, &abyFlags, 1, 100); }, EC_TRUE},
        {"ztAoeReadReq", [&](EC_T_DWORD i) { return ztAoeReadReq(i, nullptr, 5, &oNetId, 851, 1, 2, 100); }, EC_TRUE},
        {"ztAoeWriteReq", [&](EC_T_DWORD i) { return ztAoeWriteReq(i, nullptr, 5, &oNetId, 851, 1, 2, 100); }, EC_TRUE},
        {"ztVoeWriteReq", [](EC_T_DWORD i) { return ztVoeWriteReq(i, nullptr, 5, 100); }, EC_TRUE},
        {"ztEoeRegisterEndpoint", [](EC_T_DWORD i) { return ztEoeRegisterEndpoint(i, "eoe", nullptr); }, EC_FALSE},
        {"ztEoeUnregisterEndpoint", [](EC_T_DWORD i) { return ztEoeUnregisterEndpoint(i, nullptr); }, EC_FALSE},
    });
    // Kept out of the table because its answer depends on nothing: a valid, an absent and an
    // invalid instance all give the same code, with a transfer or without one. In the table, the
    // last two would be expected to give the two usual refusals.
    for (EC_T_DWORD dwId : {(EC_T_DWORD)0, C_dwAbsent, C_dwBadId}) {
        EXPECT_EQ(ztCoeRxPdoTfer(dwId, pTfer, 5, 1, 100), NS);
        EXPECT_EQ(ztCoeRxPdoTfer(dwId, nullptr, 0, 0, 0), NS);
    }

    /* a transfer handed to an absent instance stays allocated; its own instance frees it */
    ztMbxTferDelete(C_dwAbsent, pTfer);
    // Deleting NULL on a valid instance has to be harmless; the memory reading below would show it
    // if it changed what is booked.
    ztMbxTferDelete(0, nullptr);
    // The one deletion that counts. It has to come before the last memory reading, and pTfer must
    // not be used after it.
    ztMbxTferDelete(0, pTfer);
    ASSERT_EQ(Api([&] { return ztGetMemoryUsage(0, &dwAfter, nullptr); }), EC_E_NOERROR);
    // Equality with the baseline shows that the whole booking was returned, and also that the many
    // refused requests in between left nothing behind.
    EXPECT_EQ(dwAfter, dwBefore);
}

// Two groups of functions with different needs: access to the process image is a request that has
// to be carried out by the master's timer job, while the variable lookups are answered from the
// configuration in the call itself. Hence the first group times out here and the second gives its
// result.
TEST_F(ApiArgumentTest, ProcessDataAndProcessVariables)
{
    // The bit rows take 5 bits from bit offset 3, which are bits 3 to 7 and end exactly at a byte
    // border; the byte rows take 2 bytes.
    EC_T_BYTE                aby[8] = {0};
    EC_T_WORD                w      = 0;
    // Two entries, as many as the rows announce. The lookups by name need only one and get the
    // first.
    EC_T_PROCESS_VAR_INFO    aInfo[2];
    EC_T_PROCESS_VAR_INFO_EX aInfoEx[2];
    // The expected refusals for instance 12 and for the instance never created, as in the tests
    // above.
    const EC_T_DWORD         B = EC_E_INVALIDPARM;
    const EC_T_DWORD         E = EC_E_INVALIDSTATE;
    /* bits are forced under a registered client's id */
    EC_T_REGISTERRESULTS oReg;
    // The callback ignores every notification and returns 0, since only the id is wanted. If
    // registration failed, oReg would hold no id and the rows that force and release bits would be
    // checked with an undefined one, so the test stops here.
    ASSERT_EQ(Api([&] { return ztRegisterClient(0, [](EC_T_DWORD, EC_T_NOTIFYPARMS*) { return (EC_T_DWORD)0; },
                                                nullptr, &oReg); }),
              EC_E_NOERROR);
    // Registered with instance 0 only. The rows pass the same id to the other two instances as
    // well, where the instance has to be refused whatever the client id is.
    const EC_T_DWORD dwClnt = oReg.dwClntId;
    /* the requests wait for a master timer job, which no task runs here */
    CheckFrame({
        {"ztGetProcessData", [&](EC_T_DWORD i) { return ztGetProcessData(i, EC_FALSE, 0, aby, 2, 100); }, EC_E_TIMEOUT,
         B, E},
        {"ztSetProcessData", [&](EC_T_DWORD i) { return ztSetProcessData(i, EC_TRUE, 0, aby, 2, 100); }, EC_E_TIMEOUT,
         B, E},
        {"ztGetProcessDataBits", [&](EC_T_DWORD i) { return ztGetProcessDataBits(i, EC_FALSE, 3, aby, 5, 100); },
         EC_E_TIMEOUT, B, E},
        {"ztSetProcessDataBits", [&](EC_T_DWORD i) { return ztSetProcessDataBits(i, EC_TRUE, 3, aby, 5, 100); },
         EC_E_TIMEOUT, B, E},
        {"ztForceProcessDataBits",
         [&](EC_T_DWORD i) { return ztForceProcessDataBits(i, dwClnt, EC_TRUE, 3, 5, aby, 100); },
         EC_E_TIMEOUT, B, E},
        {"ztReleaseProcessDataBits",
         [&](EC_T_DWORD i) { return ztReleaseProcessDataBits(i, dwClnt, EC_TRUE, 3, 5, 100); },
         EC_E_TIMEOUT, B, E},
        {"ztReleaseAllProcessDataBits", [&](EC_T_DWORD i) { return ztReleaseAllProcessDataBits(i, dwClnt, 100); },
         EC_E_TIMEOUT, B, E},
        {"ztGetSlaveInpVarInfoNumOf", [&](EC_T_DWORD i) { return ztGetSlaveInpVarInfoNumOf(i, EC_TRUE, 1003, &w); },
         EC_E_NOERROR, B, E},
        {"ztGetSlaveOutpVarInfoNumOf", [&](EC_T_DWORD i) { return ztGetSlaveOutpVarInfoNumOf(i, EC_TRUE, 1002, &w); },
         EC_E_NOERROR, B, E},
        {"ztGetSlaveInpVarInfo", [&](EC_T_DWORD i) { return ztGetSlaveInpVarInfo(i, EC_TRUE, 1003, 2, aInfo, &w); },
         EC_E_NOERROR, B, E},
        {"ztGetSlaveInpVarInfoEx",
         [&](EC_T_DWORD i) { return ztGetSlaveInpVarInfoEx(i, EC_TRUE, 1003, 2, aInfoEx, &w); }, EC_E_NOERROR, B, E},
        {"ztGetSlaveOutpVarInfo", [&](EC_T_DWORD i) { return ztGetSlaveOutpVarInfo(i, EC_TRUE, 1002, 2, aInfo, &w); },
         EC_E_NOERROR, B, E},
        {"ztGetSlaveOutpVarInfoEx",
         [&](EC_T_DWORD i) { return ztGetSlaveOutpVarInfoEx(i, EC_TRUE, 1002, 2, aInfoEx, &w); }, EC_E_NOERROR, B, E},
        {"ztFindInpVarByName", [&](EC_T_DWORD i) { return ztFindInpVarByName(i, "no such variable", aInfo); },
         EC_E_NOTFOUND, B, E},
        {"ztFindInpVarByNameEx", [&](EC_T_DWORD i) { return ztFindInpVarByNameEx(i, "no such variable", aInfoEx); },
         EC_E_NOTFOUND, B, E},
        {"ztFindOutpVarByName", [&](EC_T_DWORD i) { return ztFindOutpVarByName(i, "no such variable", aInfo); },
         EC_E_NOTFOUND, B, E},
        {"ztFindOutpVarByNameEx", [&](EC_T_DWORD i) { return ztFindOutpVarByNameEx(i, "no such variable", aInfoEx); },
         EC_E_NOTFOUND, B, E},
    });
    // Every row sets exactly one pointer to NULL and keeps the others valid, so a refusal can only
    // come from that one. Which pointer it is alternates between the input and output functions
    // and between the plain and the extended forms.
    CheckNull({
        {"ztGetSlaveInpVarInfoNumOf", [](EC_T_DWORD i) { return ztGetSlaveInpVarInfoNumOf(i, EC_TRUE, 1003, nullptr); },
         EC_TRUE},
        {"ztGetSlaveOutpVarInfoNumOf",
         [](EC_T_DWORD i) { return ztGetSlaveOutpVarInfoNumOf(i, EC_TRUE, 1002, nullptr); }, EC_TRUE},
        {"ztGetSlaveInpVarInfo entries",
         [&](EC_T_DWORD i) { return ztGetSlaveInpVarInfo(i, EC_TRUE, 1003, 2, nullptr, &w); }, EC_TRUE},
        {"ztGetSlaveInpVarInfo count",
         [&](EC_T_DWORD i) { return ztGetSlaveInpVarInfo(i, EC_TRUE, 1003, 2, aInfo, nullptr); }, EC_TRUE},
        {"ztGetSlaveInpVarInfoEx",
         [&](EC_T_DWORD i) { return ztGetSlaveInpVarInfoEx(i, EC_TRUE, 1003, 2, nullptr, &w); }, EC_TRUE},
        {"ztGetSlaveOutpVarInfo", [&](EC_T_DWORD i) { return ztGetSlaveOutpVarInfo(i, EC_TRUE, 1002, 2, nullptr, &w); },
         EC_TRUE},
        {"ztGetSlaveOutpVarInfoEx",
         [&](EC_T_DWORD i) { return ztGetSlaveOutpVarInfoEx(i, EC_TRUE, 1002, 2, aInfoEx, nullptr); }, EC_TRUE},
        {"ztFindInpVarByName name", [&](EC_T_DWORD i) { return ztFindInpVarByName(i, nullptr, aInfo); }, EC_TRUE},
        {"ztFindInpVarByName entry", [](EC_T_DWORD i) { return ztFindInpVarByName(i, "x", nullptr); }, EC_TRUE},
        {"ztFindInpVarByNameEx", [](EC_T_DWORD i) { return ztFindInpVarByNameEx(i, "x", nullptr); }, EC_TRUE},
        {"ztFindOutpVarByName", [&](EC_T_DWORD i) { return ztFindOutpVarByName(i, nullptr, aInfo); }, EC_TRUE},
        {"ztFindOutpVarByNameEx", [&](EC_T_DWORD i) { return ztFindOutpVarByNameEx(i, nullptr, aInfoEx); }, EC_TRUE},
    });
}

// Checks both sides of a length argument: arrays shorter than the data are filled up to their
// length and no further, while lengths that can hold nothing useful, or that reach outside the
// process image, are refused.
TEST_F(ApiArgumentTest, ShortBuffersAreFilledNoFurtherThanTheirLength)
{
    // Four times the byte 0xA5, so that a 32-bit field can be compared with it whether it was
    // assigned directly or filled bytewise by memset.
    const EC_T_DWORD C_dwGuard = 0xA5A5A5A5;

    EC_T_INIT_MASTER_PARMS oParms;
    // One byte short is refused outright. Unlike the arrays below, the parameter structure is not
    // filled in part.
    EXPECT_EQ(Api([&] { return ztGetMasterParms(0, &oParms, sizeof(oParms) - 1); }), EC_E_INVALIDPARM);

    // The call is told of two entries only. The group has more members, so a write past the
    // announced length would put the next id over the guard in the third.
    EC_T_DWORD adwIds[3] = {0, 0, C_dwGuard};
    EXPECT_EQ(Api([&] { return ztHCGetSlaveIdsOfGroup(0, 0, adwIds, 2); }), EC_E_NOERROR);
    EXPECT_EQ(adwIds[1], 1u);
    EXPECT_EQ(adwIds[2], C_dwGuard);

    EC_T_PROCESS_VAR_INFO aVars[3];
    // Fills all three entries with the guard pattern, so the untouched third one can be recognised
    // by any of its fields.
    memset(aVars, 0xA5, sizeof(aVars));
    EC_T_WORD wRead = 0;
    EXPECT_EQ(Api([&] { return ztGetSlaveOutpVarInfo(0, EC_TRUE, 1002, 2, aVars, &wRead); }), EC_E_NOERROR);
    // The count is the number of entries written, not the number the slave has, so a caller cannot
    // tell from it that two variables were left out.
    EXPECT_EQ(wRead, 2) << "of four";
    // The field is signed, hence the cast of the guard. Had the third variable been written, its
    // bit size would stand here instead.
    EXPECT_EQ(aVars[2].nBitSize, (EC_T_INT)C_dwGuard);

    EC_T_BYTE  aby[4] = {};
    EC_T_DWORD dwRead = 0;
    // Slave 5 is not present either, but with 16 bytes of room the same function reports that in
    // the mailbox test. Here the zero length is found first, so arguments are checked before the
    // slave.
    EXPECT_EQ(Api([&] { return ztVoeRead(0, 5, aby, 0, &dwRead, 0); }), EC_E_INVALIDPARM) << "no room at all";
    /* byte offsets and lengths whose bit counts need more than 32 bits: none of them may wrap into the image
     * (0x20000000 bytes are 2^32 bits, bit 0 in 32 bits) */
    const struct {
        // In bytes. In 32 bits, 0x20000001 * 8 leaves 8, which would pass for an offset just
        // inside the image.
        EC_T_DWORD dwOffset;
        // In bytes as well. Length 0x20000001 would shrink to 8 bits in the same way. In the last
        // row offset and length each fit as bit counts, 8 and 0xFFFFFFF8, and only their sum is
        // 2^32 and becomes 0.
        EC_T_DWORD dwLength;
        // Tells which argument is at fault: an offset that lies outside the image by itself gives
        // the offset error, an offset inside it with a length running over the end gives the size
        // error.
        EC_T_DWORD dwExpected;
    } aRanges[] = {
        {0x20000000, 2, EC_E_INVALIDOFFSET},
        {0x20000001, 2, EC_E_INVALIDOFFSET},
        {0xFFFFFFF0, 4, EC_E_INVALIDOFFSET},
        {0, 0x20000001, EC_E_INVALIDSIZE},
        {1, 0x1FFFFFFF, EC_E_INVALIDSIZE},
    };
    // The ranges must be refused before a request is made. A request that got through would end
    // with EC_E_TIMEOUT, as in the process data test, and the last two lengths are far larger than
    // the four bytes of aby.
    for (const auto& r : aRanges) {
        EXPECT_EQ(Api([&] { return ztGetProcessData(0, EC_TRUE, r.dwOffset, aby, r.dwLength, 100); }), r.dwExpected)
            << "read " << r.dwOffset << " " << r.dwLength;
        EXPECT_EQ(Api([&] { return ztSetProcessData(0, EC_TRUE, r.dwOffset, aby, r.dwLength, 100); }), r.dwExpected)
            << "write " << r.dwOffset << " " << r.dwLength;
    }
}

TEST_F(ApiArgumentTest, AnUnknownStationHasNoVariablesToRead)
{
    /* the count and the entries agree: a station no configured slave has is not found by either */
    EC_T_WORD                wNum = 77;
    // Starts with a value the calls are not expected to deliver, so that a 0 found after the first
    // call must have been written by it.
    EC_T_WORD                wRead = 77;
    EC_T_PROCESS_VAR_INFO    aInfo[2];
    EC_T_PROCESS_VAR_INFO_EX aInfoEx[2];
    // Outside the station addresses used for configured slaves in these tests, such as 1002 and
    // 1003.
    const EC_T_WORD          wUnknown = 4711;
    const EC_T_BOOL          abInput[] = {EC_TRUE, EC_FALSE};
    // Runs the same checks once for the input and once for the output functions; the flag is
    // printed with each failure to tell the passes apart.
    for (EC_T_BOOL bInput : abInput) {
        // The three lambdas hide the choice of direction, so the checks below are written once.
        // This one reports into wNum, the other two share wRead.
        auto NumOf = [&](EC_T_DWORD i) {
            return bInput ? ztGetSlaveInpVarInfoNumOf(i, EC_TRUE, wUnknown, &wNum)
                          : ztGetSlaveOutpVarInfoNumOf(i, EC_TRUE, wUnknown, &wNum);
        };
        auto Entries = [&](EC_T_DWORD i) {
            return bInput ? ztGetSlaveInpVarInfo(i, EC_TRUE, wUnknown, 2, aInfo, &wRead)
                          : ztGetSlaveOutpVarInfo(i, EC_TRUE, wUnknown, 2, aInfo, &wRead);
        };
        auto EntriesEx = [&](EC_T_DWORD i) {
            return bInput ? ztGetSlaveInpVarInfoEx(i, EC_TRUE, wUnknown, 2, aInfoEx, &wRead)
                          : ztGetSlaveOutpVarInfoEx(i, EC_TRUE, wUnknown, 2, aInfoEx, &wRead);
        };
        EXPECT_EQ(Api([&] { return NumOf(0); }), EC_E_NOTFOUND) << bInput;
        EXPECT_EQ(wNum, 0) << bInput;
        EXPECT_EQ(Api([&] { return Entries(0); }), EC_E_NOTFOUND) << bInput;
        EXPECT_EQ(wRead, 0) << bInput;
        // The plain form has just set the count to 0. Without this line the check of the extended
        // form would pass even if that form left the count alone.
        wRead = 77;
        EXPECT_EQ(Api([&] { return EntriesEx(0); }), EC_E_NOTFOUND) << bInput;
        EXPECT_EQ(wRead, 0) << bInput;
    }
}
