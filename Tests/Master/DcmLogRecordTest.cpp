/*
 * The controller's log record between the job task, which writes it every
 * cycle, and an API thread reading it: a reader gets one whole record, never
 * words of two. The writer writes records whose every word carries the same
 * count, so a record mixed from two shows as unequal words.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "EcDcmLogRecord.h"
#include "EcError.h"

namespace {

const unsigned C_nWords = sizeof(EC_T_DCM_LOG) / sizeof(EC_T_DWORD);

EC_T_DCM_LOG RecordOf(EC_T_DWORD dwCount)
{
    EC_T_DWORD adwWord[C_nWords];
    for (EC_T_DWORD& dwWord : adwWord) {
        dwWord = dwCount;
    }
    EC_T_DCM_LOG oLog;
    memcpy(&oLog, adwWord, sizeof(oLog));
    return oLog;
}

} // namespace

TEST(DcmLogRecordTest, ReadGivesWhatWasPublishedFieldByField)
{
    CEcDcmLogRecord oRecord;
    EC_T_DCM_LOG    oRead;
    memset(&oRead, 0xA5, sizeof(oRead));
    ASSERT_EQ(oRecord.Read(&oRead), EC_E_NOERROR);
    EXPECT_EQ(oRead.qwBusTime, 0u) << "an unwritten record reads as zeros";

    EC_T_DCM_LOG oLog          = {};
    oLog.dwMsecCounter         = 17;
    oLog.nCtlSetVal            = -250;
    oLog.qwBusTime             = 0x0123456789ABCDEFull;
    oLog.nCtlErrorNsec         = -31;
    oLog.nDrift                = 5;
    oLog.dwErrorCode           = EC_E_BUSY;
    oLog.bDcmInSync            = EC_TRUE;
    oLog.bDcInSync             = EC_FALSE;
    oLog.qwDcStartTime         = 0xFEDCBA9876543210ull;
    oLog.nSystemTimeDifference = -7;
    oRecord.Publish(&oLog);
    ASSERT_EQ(oRecord.Read(&oRead), EC_E_NOERROR);
    EXPECT_EQ(memcmp(&oRead, &oLog, sizeof(oLog)), 0);
}

TEST(DcmLogRecordTest, AReaderNeverSeesARecordTornByTheWriter)
{
    CEcDcmLogRecord   oRecord;
    std::atomic<bool> bWriting{true};
    std::atomic<bool> bPublished{false};
    std::thread       oWriter([&] {
        for (EC_T_DWORD dwCount = 1; bWriting.load(std::memory_order_relaxed); dwCount++) {
            const EC_T_DCM_LOG oLog = RecordOf(dwCount);
            oRecord.Publish(&oLog);
            bPublished.store(true, std::memory_order_release);
            std::this_thread::yield();
        }
    });
    /* on a loaded machine the writer may start only after the reader's whole loop */
    while (!bPublished.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }

    unsigned   nTorn = 0, nRead = 0, nBusy = 0, nBackwards = 0;
    EC_T_DWORD dwLast = 0;
    for (unsigned i = 0; i < 200000; i++) {
        EC_T_DCM_LOG oLog;
        if (oRecord.Read(&oLog) != EC_E_NOERROR) {
            nBusy++;
            continue;
        }
        nRead++;
        EC_T_DWORD adwWord[C_nWords];
        memcpy(adwWord, &oLog, sizeof(adwWord));
        for (EC_T_DWORD dwWord : adwWord) {
            if (dwWord != adwWord[0]) {
                nTorn++;
                break;
            }
        }
        if (adwWord[0] < dwLast) {
            nBackwards++;
        }
        dwLast = adwWord[0];
    }
    bWriting = false;
    oWriter.join();

    EXPECT_EQ(nTorn, 0u);
    EXPECT_EQ(nBackwards, 0u) << "a reader never gets a record older than one it already got";
    /* a writer far faster than any job task may overtake a reader now and then, never mostly */
    EXPECT_GT(nRead, nBusy);
    EXPECT_GT(dwLast, 0u);
}
