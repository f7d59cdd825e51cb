/*
 * Every mailbox entry point with a buffer it cannot use: NULL with a length,
 * a length of 0 where data is required, a length beyond its buffer. Each is
 * refused before anything is queued, so that the job task never copies to
 * or from NULL and nothing empty is reported as sent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ApiArgumentFixture.h"

namespace
{

// Builds a table of named calls, each with the result it has to return, and then runs the whole
// table through Api() in one loop. An unusable buffer reaches a call in one of two ways: as a
// direct argument, or inside a transfer object that was created properly and altered afterwards.
// The rows work on the test's local variables, so the table has to run while these are in scope.
// The status of the two altered transfers is compared after the last row, and only then are the
// transfers deleted.
struct RefusalRow {
    const char*                 szName;
    std::function<EC_T_DWORD()> fnCall;
    // Kept per row because the results differ: the raw mailbox send reports EC_E_INVALIDSIZE where
    // the other rows expect EC_E_INVALIDPARM.
    EC_T_DWORD                  dwExpected;
};

} // namespace

TEST_F(ApiArgumentTest, MailboxEntryPointsRefuseBuffersTheyCannotUse)
{
    // The memory in use is read before and after the refused creation, with no other API call
    // between, so a difference could only come from that creation.
    EC_T_DWORD dwBefore = 0;
    ASSERT_EQ(Api([&] { return ztGetMemoryUsage(0, &dwBefore, nullptr); }), EC_E_NOERROR);
    EC_T_MBXTFER_DESC oNoBuffer = {300, nullptr};
    EXPECT_EQ(ztMbxTferCreate(0, &oNoBuffer), nullptr) << "300 bytes without a buffer";
    EC_T_DWORD dwAfter = 0;
    ASSERT_EQ(Api([&] { return ztGetMemoryUsage(0, &dwAfter, nullptr); }), EC_E_NOERROR);
    EXPECT_EQ(dwAfter, dwBefore) << "a refused creation books nothing";

    EC_T_BYTE         abyBuf[64] = {0};
    EC_T_MBXTFER_DESC oDesc      = {sizeof(abyBuf), abyBuf};
    // The transfers share abyBuf but are separate objects, because each is given a different
    // defect below and must show only that one.
    EC_T_MBXTFER*     pNoBuffer  = ztMbxTferCreate(0, &oDesc);
    EC_T_MBXTFER*     pOversized = ztMbxTferCreate(0, &oDesc);
    ASSERT_NE(pNoBuffer, nullptr);
    ASSERT_NE(pOversized, nullptr);
    EC_T_MBXTFER* pEmpty = ztMbxTferCreate(0, &oDesc);
    ASSERT_NE(pEmpty, nullptr);
    // The buffer stays valid here, so the ztVoeWriteReq row that uses this transfer can be refused
    // only for its length of 0.
    pEmpty->dwDataLen = 0;
    /* the application's own view of the transfer is writable: a buffer taken away, a length beyond it */
    pNoBuffer->MbxTferDesc.pbyMbxTferDescData = nullptr;
    // The descriptor and the transfer each hold a pointer to the data; both are cleared so that
    // neither still leads to the buffer.
    pNoBuffer->pbyMbxTferData                 = nullptr;
    // One byte too many: 64 + 1 = 65 for a buffer of 64, the smallest length that passes its end.
    pOversized->dwDataLen                     = sizeof(abyBuf) + 1;

    EC_T_AOE_NETID   oNetId;
    EC_T_BYTE        byFlags = 0x40; /* the value element */
    EC_T_DWORD       dw      = 0;
    EC_T_BYTE*       pby     = abyBuf;
    const char*      szFile  = "f";
    // Passed with a name length of 65 and a valid buffer of 16 bytes, so that row is refused for
    // its name and not for its data.
    const char       szLong[] = "0123456789012345678901234567890123456789012345678901234567890123x";
    const EC_T_DWORD B       = EC_E_INVALIDPARM;
    memset(&oNetId, 0, sizeof(oNetId));
    std::vector<RefusalRow> aRows = {
        {"ztCoeSdoDownload NULL", [&] { return ztCoeSdoDownload(0, 5, 0x2000, 0, nullptr, 300, 100, 0); }, B},
        {"ztCoeSdoDownload NULL 0", [&] { return ztCoeSdoDownload(0, 5, 0x2000, 0, nullptr, 0, 100, 0); }, B},
        {"ztCoeSdoUpload NULL", [&] { return ztCoeSdoUpload(0, 5, 0x2000, 0, nullptr, 300, &dw, 100, 0); }, B},
        {"ztFoeFileUpload NULL", [&] { return ztFoeFileUpload(0, 5, szFile, 1, nullptr, 300, &dw, 0, 100); }, B},
        {"ztFoeFileUpload name", [&] { return ztFoeFileUpload(0, 5, szLong, 65, pby, 16, &dw, 0, 100); }, B},
        {"ztFoeFileDownload NULL", [&] { return ztFoeFileDownload(0, 5, szFile, 1, nullptr, 300, 0, 100); }, B},
        {"ztSoeRead NULL", [&] { return ztSoeRead(0, 5, 0, &byFlags, 1, nullptr, 10, &dw, 100); }, B},
        {"ztSoeRead NULL 0", [&] { return ztSoeRead(0, 5, 0, &byFlags, 1, nullptr, 0, &dw, 100); }, B},
        {"ztSoeWrite NULL", [&] { return ztSoeWrite(0, 5, 0, &byFlags, 1, nullptr, 10, 100); }, B},
        {"ztAoeRead NULL", [&] { return ztAoeRead(0, 5, &oNetId, 851, 1, 2, 16, nullptr, &dw, &dw, &dw, 100); }, B},
        {"ztAoeRead 0", [&] { return ztAoeRead(0, 5, &oNetId, 851, 1, 2, 0, pby, &dw, &dw, &dw, 100); }, B},
        {"ztAoeWrite NULL", [&] { return ztAoeWrite(0, 5, &oNetId, 851, 1, 2, 16, nullptr, &dw, &dw, 100); }, B},
        {"ztAoeReadWrite NULL",
         [&] { return ztAoeReadWrite(0, 5, &oNetId, 851, 1, 2, 8, 8, nullptr, &dw, &dw, &dw, 100); }, B},
        {"ztAoeWriteControl NULL",
         [&] { return ztAoeWriteControl(0, 5, &oNetId, 851, 1, 2, 16, nullptr, &dw, &dw, 100); }, B},
        {"ztVoeRead NULL", [&] { return ztVoeRead(0, 5, nullptr, 16, &dw, 0); }, B},
        {"ztVoeWrite NULL", [&] { return ztVoeWrite(0, 5, nullptr, 16, 100); }, B},
        {"ztVoeWrite 0", [&] { return ztVoeWrite(0, 5, pby, 0, 100); }, B},
        {"ztVoeWriteReq 0", [&] { return ztVoeWriteReq(0, pEmpty, 5, 100); }, B},
        {"ztClntSendRawMbx NULL", [&] { return ztClntSendRawMbx(0, 0, nullptr, 16, 100); }, EC_E_INVALIDSIZE},
    };
    /* the request forms, on the transfer without a buffer and on the one whose length passes its buffer */
    for (EC_T_MBXTFER* pTfer : {pNoBuffer, pOversized}) {
        // The rows run after this loop has ended, so pTfer is captured by copy. byFlags and oNetId
        // are captured by reference: a copy inside a lambda that is not mutable would be const,
        // and the calls are given plain pointers to them.
        const std::vector<RefusalRow> aReq = {
            {"ztCoeSdoDownloadReq", [=] { return ztCoeSdoDownloadReq(0, pTfer, 5, 0x2000, 0, 100, 0); }, B},
            {"ztCoeSdoUploadReq", [=] { return ztCoeSdoUploadReq(0, pTfer, 5, 0x2000, 0, 100, 0); }, B},
            {"ztFoeUploadReq", [=] { return ztFoeUploadReq(0, pTfer, 5, szFile, 1, 0, 100); }, B},
            {"ztFoeDownloadReq", [=] { return ztFoeDownloadReq(0, pTfer, 5, szFile, 1, 0, 100); }, B},
            {"ztFoeSegmentedUploadReq", [=] { return ztFoeSegmentedUploadReq(0, pTfer, 5, szFile, 1, 16, 0, 100); },
             B},
            {"ztFoeSegmentedDownloadReq",
             [=] { return ztFoeSegmentedDownloadReq(0, pTfer, 5, szFile, 1, 16, 0, 100); }, B},
            {"ztSoeReadReq", [=, &byFlags] { return ztSoeReadReq(0, pTfer, 5, 0, &byFlags, 1, 100); }, B},
            {"ztSoeWriteReq", [=, &byFlags] { return ztSoeWriteReq(0, pTfer, 5, 0, &byFlags, 1, 100); }, B},
            {"ztAoeReadReq", [=, &oNetId] { return ztAoeReadReq(0, pTfer, 5, &oNetId, 851, 1, 2, 100); }, B},
            {"ztAoeWriteReq", [=, &oNetId] { return ztAoeWriteReq(0, pTfer, 5, &oNetId, 851, 1, 2, 100); }, B},
            {"ztVoeWriteReq", [=] { return ztVoeWriteReq(0, pTfer, 5, 100); }, B},
        };
        // aReq ends with each pass, so its rows are copied into the table that outlives the loop.
        aRows.insert(aRows.end(), aReq.begin(), aReq.end());
    }
    // Both passes add rows with the same names, and the index tells them apart: 19 direct rows
    // come first (0 to 18), then 11 for the transfer without a buffer (19 to 29), then 11 for the
    // oversized one (30 to 40).
    for (size_t i = 0; i < aRows.size(); i++) {
        EXPECT_EQ(Api(aRows[i].fnCall), aRows[i].dwExpected) << aRows[i].szName << " (row " << i << ")";
    }
    EXPECT_EQ(pNoBuffer->eTferStatus, eMbxTferStatus_Idle) << "a refused request leaves its transfer as it was";
    EXPECT_EQ(pOversized->eTferStatus, eMbxTferStatus_Idle);
    ztMbxTferDelete(0, pNoBuffer);
    ztMbxTferDelete(0, pOversized);
    ztMbxTferDelete(0, pEmpty);
}
