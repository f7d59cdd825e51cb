/*
 * Reads a node's object lists, descriptions and values by CoE requests and prints them to the log.
 * CoeReadObjectDictionary() obtains the buffers and three mailbox transfers, runs Walk() and
 * releases them on a single path. Walk() fetches the lists and then visits the indexes kept from
 * the full one; WalkObject() loops over an object's sub-indexes, and WalkEntry() decides after
 * each whether to go on, leave the object or end the walk. One CWalk record carries the shared
 * state. Verbosity governs the listing, not which lists and descriptions are requested.
 */
#include "CoeObjectDictionary.h"

#include <stdarg.h>
#include <string.h>

#include <new>

#include <ti/sysbios/knl/Task.h>

#include "DiagMessage.h"
#include "DiagnosticPrint.h"
#include "EcApi.h"
#include "EcError.h"
#include "EcFrameTypes.h"
#include "EcLog.h"
#include "EcPrintf.h"
#include "EmNotification.h"

namespace {

constexpr EC_T_DWORD kListBufLen    = 4608;
constexpr EC_T_DWORD kDescBufLen    = 100;
constexpr EC_T_DWORD kLineBufLen    = 4096;
// Also the most that is asked for in one upload; LogValue() sizes its text copy from it.
constexpr EC_T_DWORD kValueBufLen   = 512;
constexpr EC_T_DWORD kMaxObjName    = 99;
constexpr EC_T_DWORD kMaxEntryName  = 48;
constexpr EC_T_DWORD kMasterPauseMs = 2;
constexpr EC_T_DWORD kIdsPerLine    = 10;
constexpr EC_T_BYTE  kValueInfoAll  = 0x7F;
constexpr EC_T_BYTE  kObjCodeVar    = 7;
constexpr EC_T_BYTE  kObjCodeArray  = 8;
constexpr EC_T_BYTE  kObjCodeRecord = 9;
constexpr EC_T_WORD  kDiagHistory   = 0x10F3;
constexpr EC_T_BYTE  kFirstDiagSub  = 6;

#define OD_LOG(pWalk, level, ...) EC_LOGMSG(&(pWalk)->pParm->LogParms, level, __VA_ARGS__)

/* bytes a result's data may take from pbyData on: what is left of the transfer's buffer */
EC_T_DWORD BytesInBuffer(const EC_T_BYTE* pbyBuf, EC_T_DWORD dwBufLen, const EC_T_VOID* pvData, EC_T_DWORD dwLen)
{
    const EC_T_BYTE* pbyData = (const EC_T_BYTE*)pvData;
    // A pointer outside the buffer, null included, yields 0, so callers then read nothing. With a
    // 100-byte buffer, data at offset 90 and a stated length of 40, the result is 10.
    if (pbyData < pbyBuf || pbyData >= pbyBuf + dwBufLen) {
        return 0;
    }
    const EC_T_DWORD dwLeft = (EC_T_DWORD)(pbyBuf + dwBufLen - pbyData);
    return (dwLen < dwLeft) ? dwLen : dwLeft;
}

/* up to dwMax characters of a text of dwLen bytes as a terminated string in szDst (dwMax + 1 characters) */
EC_T_VOID CopyText(EC_T_CHAR* szDst, EC_T_DWORD dwMax, const EC_T_BYTE* pbySrc, EC_T_DWORD dwLen)
{
    const EC_T_DWORD dwCopy = (dwLen < dwMax) ? dwLen : dwMax;
    memcpy(szDst, pbySrc, dwCopy);
    szDst[dwCopy] = '\0';
}

// State of one walk, passed by reference to each step. It has no destructor:
// CoeReadObjectDictionary() releases the buffers, the index array and the transfers. Lists, object
// descriptions and entry descriptions have a transfer and a buffer each, so reading entries does
// not overwrite the object's description.
struct CWalk
{
    T_DEMO_THREAD_PARAM* pParm;
    EC_T_DWORD           dwNode;
    EC_T_DWORD           dwTimeout;
    EC_T_DWORD           dwClientId;
    EC_T_DWORD           dwTferId;
    EC_T_BOOL            bVerbose;
    EC_T_BYTE*           pbyListBuf;
    EC_T_BYTE*           pbyDescBuf;
    EC_T_BYTE*           pbyEntryBuf;
    EC_T_CHAR*           szLine;
    EC_T_BYTE*           pbyValue;
    EC_T_WORD*           pwIndexes;
    EC_T_DWORD           dwNumIndexes;
    EC_T_MBXTFER*        pList;
    EC_T_MBXTFER*        pDesc;
    EC_T_MBXTFER*        pEntry;

    // Has to run before each request on a transfer: it gives the request its own id within the
    // walk and sets the data length back to the full size of the buffer.
    EC_T_VOID Prepare(EC_T_MBXTFER* pTfer)
    {
        pTfer->dwClntId = dwClientId;
        pTfer->dwTferId = dwTferId++;
        pTfer->dwDataLen = pTfer->MbxTferDesc.dwMaxDataLen;
    }
    // Gives lower-priority tasks time when the master's own dictionary is read; for slaves it does
    // nothing. Task_sleep() counts system ticks, so 2 means 2 ms with a 1 ms tick.
    EC_T_VOID MasterPause() const
    {
        if (dwNode == COE_OD_MASTER_NODE) {
            Task_sleep(kMasterPauseMs);
        }
    }
    /* appends to the line buffer, whose last character stays 0 */
    EC_T_VOID Append(const EC_T_CHAR* szFormat, ...)
    {
        // The end of the text is found anew on each call, so no write position is kept; this
        // relies on the buffer starting out zeroed. With 5 characters present, the formatter gets
        // the remaining 4091 bytes.
        const EC_T_DWORD dwLen = (EC_T_DWORD)strlen(szLine);
        va_list vaArgs;
        va_start(vaArgs, szFormat);
        EcVsnprintf(&szLine[dwLen], (EC_T_INT)(kLineBufLen - dwLen), szFormat, vaArgs);
        va_end(vaArgs);
    }
    EC_T_VOID Flush() { FlushLogBuffer(pParm, szLine); }
};

/* one object list; the non-zero entries of the list of all objects become the objects to visit */
EC_T_DWORD ReadList(CWalk& oWalk, EC_T_COE_ODLIST_TYPE eType, const EC_T_CHAR* szErrText, const EC_T_CHAR* szTitle)
{
    EC_T_MBXTFER* pTfer = oWalk.pList;
    oWalk.Prepare(pTfer);
    const EC_T_DWORD dwRes = ztCoeGetODList(oWalk.pParm->dwMasterID, pTfer, oWalk.dwNode, eType, oWalk.dwTimeout);
    // An absent slave is returned before the error report, so it causes no message here; the other
    // results go through HandleMbxTferReqError().
    if (dwRes == EC_E_SLAVE_NOT_PRESENT) {
        return dwRes;
    }
    HandleMbxTferReqError(oWalk.pParm, szErrText, dwRes, pTfer);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    const EC_T_COE_ODLIST& oList = pTfer->MbxData.CoE_ODList;
    // The word count is turned into bytes for the limit and back again. A stated 3000 words are
    // 6000 bytes; from the start of the 4608-byte buffer they are cut to 2304 words.
    const EC_T_DWORD dwLen = BytesInBuffer(oWalk.pbyListBuf, kListBufLen, oList.pwOdList,
                                           (EC_T_DWORD)oList.wLen * sizeof(EC_T_WORD)) / sizeof(EC_T_WORD);
    if (eType == eODListType_ALL) {
        // Sized for the unfiltered list, as zero entries are skipped while copying; the extra
        // element keeps the size above zero for an empty list. The array is allocated for the full
        // list alone, which Walk() requests once.
        oWalk.pwIndexes = new (std::nothrow) EC_T_WORD[dwLen + 1];
        if (oWalk.pwIndexes == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        for (EC_T_DWORD i = 0; i < dwLen; i++) {
            if (oList.pwOdList[i] != 0) {
                oWalk.pwIndexes[oWalk.dwNumIndexes++] = oList.pwOdList[i];
            }
        }
    }
    if (oWalk.bVerbose) {
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%s", szTitle);
        for (EC_T_DWORD i = 0; i < dwLen; i++) {
            oWalk.Append("%04X ", (unsigned)oList.pwOdList[i]);
            // Ten ids make a line, and the flush after the loop writes the rest: 23 ids give lines
            // of 10, 10 and 3.
            if ((i + 1) % kIdsPerLine == 0) {
                oWalk.Flush();
            }
        }
        oWalk.Flush();
        if (eType == eODListType_ALL) {
            Task_sleep(kMasterPauseMs);
        }
    }
    // The next list uses this same transfer, so it is set back to idle first.
    pTfer->eTferStatus = eMbxTferStatus_Idle;
    return EC_E_NOERROR;
}

/* the entry line's access, PDO, unit and value-label texts and its name */
EC_T_VOID LogEntry(CWalk& oWalk, const EC_T_COE_ENTRYDESC& oEntry)
{
    static const EC_T_BYTE s_abyRead[3] = {0x01, 0x02, 0x04};
    static const EC_T_BYTE s_abyWrite[3] = {0x08, 0x10, 0x20};
    EC_T_CHAR szAccess[9];
    // Builds three read/write pairs with dots between them in eight characters: access bits 0x3F
    // give "RW.RW.RW", and 0x01 gives an R followed by blanks and the two dots.
    for (EC_T_DWORD i = 0; i < 3; i++) {
        szAccess[i * 3] = (oEntry.byObAccess & s_abyRead[i]) ? 'R' : ' ';
        szAccess[i * 3 + 1] = (oEntry.byObAccess & s_abyWrite[i]) ? 'W' : ' ';
        if (i < 2) {
            szAccess[i * 3 + 2] = '.';
        }
    }
    szAccess[8] = '\0';
    const EC_T_CHAR* szPdo = oEntry.bRxPdoMapping ? (oEntry.bTxPdoMapping ? "-RxPDO+TxPDO" : "-RxPDO") : "";

    /* the value information comes first in the entry's data, the name after it; a slave's
     * length is taken only as far as the transfer's buffer goes */
    const EC_T_DWORD dwDataLen = BytesInBuffer(oWalk.pbyEntryBuf, kDescBufLen, oEntry.pbyData, oEntry.wDataLen);
    // Bits are rounded up to whole bytes: 12 bits take (12 + 7) / 8 = 2.
    const EC_T_DWORD dwValueLen = ((EC_T_DWORD)oEntry.wBitLen + 7) / 8;
    EC_T_DWORD dwPos = 0;
    EC_T_CHAR szUnit[32] = "";
    if (oEntry.byValueInfo & 0x08) {
        if (dwPos + 4 <= dwDataLen) {
            EcSnprintf(szUnit, (EC_T_INT)sizeof(szUnit), ", UnitType 0x%08X", (unsigned)EcGetDword(oEntry.pbyData));
        }
        // The position advances even if the unit type was cut off, so later fields are not read
        // from the wrong place. For a 16-bit entry with unit type, default and minimum, the name
        // starts at 4 + 2 + 2 = 8.
        dwPos += 4;
    }
    const EC_T_CHAR* aszLabels[3] = {"", "", ""};
    static const EC_T_BYTE s_abyLabelBits[3] = {0x10, 0x20, 0x40};
    static const EC_T_CHAR* const s_aszLabels[3] = {", Default", ", Min", ", Max"};
    for (EC_T_DWORD i = 0; i < 3; i++) {
        if (oEntry.byValueInfo & s_abyLabelBits[i]) {
            aszLabels[i] = s_aszLabels[i];
            dwPos += dwValueLen;
        }
    }
    EC_T_CHAR szName[kMaxEntryName + 1] = "";
    // Without this test the unsigned difference below would wrap when the value information
    // reaches past the data received.
    if (dwPos < dwDataLen) {
        CopyText(szName, kMaxEntryName, &oEntry.pbyData[dwPos], dwDataLen - dwPos);
    }
    OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%04x:%d %s: data type=0x%04x, bit len=%02d, %s%s%s%s%s%s",
           (unsigned)oEntry.wObIndex, (int)oEntry.byObSubIndex, szName, (unsigned)oEntry.wDataType,
           (int)oEntry.wBitLen, szAccess, szPdo, szUnit, aszLabels[0], aszLabels[1], aszLabels[2]);
}

/* one uploaded value by its data type */
EC_T_VOID LogValue(CWalk& oWalk, EC_T_WORD wIndex, EC_T_BYTE bySub, EC_T_WORD wDataType, EC_T_DWORD dwSize)
{
    // WalkEntry() clears this buffer before each upload, so the fixed-width reads below find zeros
    // where a slave sent fewer bytes than its data type needs.
    const EC_T_BYTE* pbyVal = oWalk.pbyValue;
    const unsigned   uIndex = wIndex;
    const int        nSub = bySub;
    // One character longer than the value buffer, since a value may fill all 512 bytes without a
    // terminating zero.
    EC_T_CHAR        szText[kValueBufLen + 1];
    CopyText(szText, kValueBufLen, pbyVal, dwSize);
    switch (wDataType) {
    case 1: case 2: case 5: case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x36: case 0x37:
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%04x:%d BYTE: 0x%02X", uIndex, nSub, (unsigned)pbyVal[0]);
        break;
    case 3:
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%04x:%d SI16: %04d", uIndex, nSub, (int)EcGetWord(pbyVal));
        break;
    case 6:
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%04x:%d WORD: 0x%04X", uIndex, nSub, (unsigned)EcGetWord(pbyVal));
        break;
    case 4:
        // The cast to 32 bits comes first to keep the sign even where long is wider: 0xFFFFFFFF
        // prints as -1.
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%04x:%d SI32: %08ld", uIndex, nSub, (long)(int32_t)EcGetDword(pbyVal));
        break;
    case 7:
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%04x:%d DWRD: 0x%08lX", uIndex, nSub, (unsigned long)EcGetDword(pbyVal));
        break;
    case 9:
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%04x:%d STRG: %s", uIndex, nSub, szText);
        break;
    case 10:
        // Only the later sub-indexes of the diagnosis history hold messages; its earlier ones, and
        // octet strings of other objects, print as text.
        if (wIndex == kDiagHistory && bySub >= kFirstDiagSub) {
            static const EC_T_CHAR* const s_aszTypes[3] = {"INF", "WARN", "ERR"};
            // The low four bits select the severity; values from 3 up have no table entry and
            // print as UNK.
            const EC_T_DWORD dwType = EcGetWord(&pbyVal[4]) & 0x0F;
            OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%04x:%d DIAG # 0x%lx type <%s> Text 0x%x Time: 0x%x.%x", uIndex, nSub,
                   (unsigned long)EcGetDword(pbyVal), (dwType < 3) ? s_aszTypes[dwType] : "UNK",
                   (unsigned)EcGetWord(&pbyVal[6]), (unsigned)EcGetDword(&pbyVal[12]), (unsigned)EcGetDword(&pbyVal[8]));
            // Adds the composed text as a second log line; ParseDiagMsg() checks the length itself
            // and prints nothing for a message shorter than its header.
            ParseDiagMsg(oWalk.pParm, pbyVal, dwSize);
        } else {
            OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%04x:%d OCTS: %s", uIndex, nSub, szText);
        }
        break;
    case 0x19:
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%04x:%d US48: %02X:%02X:%02X:%02X:%02X:%02X", uIndex, nSub,
               (unsigned)pbyVal[0], (unsigned)pbyVal[1], (unsigned)pbyVal[2], (unsigned)pbyVal[3], (unsigned)pbyVal[4],
               (unsigned)pbyVal[5]);
        break;
    case 0x1B:
        // The value is little-endian, so the upper half at offset 4 is printed first.
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%04x:%d QWRD: 0x%08lX.%08lX\n", uIndex, nSub,
               (unsigned long)EcGetDword(&pbyVal[4]), (unsigned long)EcGetDword(pbyVal));
        break;
    default:
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%04x:%d DFLT: \n", uIndex, nSub);
        for (EC_T_DWORD i = 0; i < dwSize; i++) {
            // A wider gap follows every eighth byte and a line ends after 32, so 40 bytes print as
            // one line of 32 and one of 8.
            oWalk.Append(((i + 1) % 8 == 0) ? "%02x  " : "%02x ", (unsigned)pbyVal[i]);
            if ((i + 1) % 32 == 0) {
                oWalk.Flush();
            }
        }
        oWalk.Flush();
        break;
    }
}

// What WalkObject() does after an entry: take the next sub-index, go on to the next object, or
// stop the whole walk. EndObject is no failure and leaves the result as it was.
enum class EntryEnd { Next, EndObject, EndWalk };

/* one entry: description and, on request, its value; dwSubLimit may be changed by sub-index 0 */
EntryEnd WalkEntry(CWalk& oWalk, EC_T_WORD wIndex, EC_T_BYTE byObjCode, EC_T_DWORD dwSub, EC_T_DWORD* pdwSubLimit,
                   EC_T_BOOL bPerformUpload, EC_T_DWORD* pdwResult)
{
    EC_T_MBXTFER* pTfer = oWalk.pEntry;
    oWalk.Prepare(pTfer);
    EC_T_DWORD dwRes = ztCoeGetEntryDesc(oWalk.pParm->dwMasterID, pTfer, oWalk.dwNode, wIndex, (EC_T_BYTE)dwSub,
                                         kValueInfoAll, oWalk.dwTimeout);
    if (dwRes == EC_E_SLAVE_NOT_PRESENT) {
        *pdwResult = dwRes;
        return EntryEnd::EndWalk;
    }
    HandleMbxTferReqError(oWalk.pParm, "CoeReadObjectDictionary: Error in ztCoeGetEntryDesc", dwRes, pTfer);
    // These two results are taken as the end of the object's entries. Without uploads the limit of
    // an array or record stays at 256, so this is what cuts its loop short.
    if (dwRes == EC_E_INVALIDDATA || dwRes == EC_E_SDO_ABORTCODE_OFFSET) {
        return EntryEnd::EndObject;
    }
    if (dwRes != EC_E_NOERROR) {
        /* what the transfer holds is an earlier entry's: nothing of it is shown */
        return EntryEnd::Next;
    }
    // The copy is shallow: its data pointer still refers to the transfer's data, so LogEntry() has
    // to run before the transfer is used again.
    const EC_T_COE_ENTRYDESC oEntry = pTfer->MbxData.CoE_EntryDesc;
    if (oWalk.bVerbose) {
        LogEntry(oWalk, oEntry);
    }
    oWalk.MasterPause();
    if (oEntry.wDataType == 0 || !bPerformUpload) {
        return EntryEnd::Next;
    }
    // Rounded up to bytes and capped at the buffer: 4088 bits ask for 511 bytes, anything longer
    // for 512.
    const EC_T_DWORD dwAsk = (oEntry.wBitLen > 4088) ? kValueBufLen : ((EC_T_DWORD)oEntry.wBitLen + 7) / 8;
    // Removes the previous entry's bytes, which a shorter value would otherwise leave behind it
    // for the fixed-width reads.
    memset(oWalk.pbyValue, 0, kValueBufLen);
    EC_T_DWORD dwSize = 0;
    dwRes = ztCoeSdoUpload(oWalk.pParm->dwMasterID, oWalk.dwNode, wIndex, (EC_T_BYTE)dwSub, oWalk.pbyValue, dwAsk,
                           &dwSize, oWalk.dwTimeout, 0);
    if (dwRes == EC_E_SLAVE_NOT_PRESENT) {
        *pdwResult = dwRes;
        return EntryEnd::EndWalk;
    }
    // A failed upload does not stop the walk: its status is kept for the caller, a later failure
    // replaces it, and later successes leave it alone.
    if (dwRes != EC_E_NOERROR) {
        OD_LOG(&oWalk, EC_LOG_LEVEL_ERROR, "CoeReadObjectDictionary: Error in ecatCoeSdoUpload: %s (0x%lx)\n",
               ecatGetText(dwRes), (unsigned long)dwRes);
        *pdwResult = dwRes;
        return EntryEnd::Next;
    }
    dwSize = (dwSize < kValueBufLen) ? dwSize : kValueBufLen;
    // Sub-index 0 of an array or record holds its highest sub-index. A value of 5 sets the limit
    // to 6, so the loop runs from 0 to 5; 255 gives the full 256.
    if ((byObjCode == kObjCodeArray || byObjCode == kObjCodeRecord) && dwSub == 0) {
        *pdwSubLimit = (EC_T_DWORD)oWalk.pbyValue[0] + 1;
    }
    if (oWalk.bVerbose) {
        LogValue(oWalk, wIndex, (EC_T_BYTE)dwSub, oEntry.wDataType, dwSize);
        // In a verbose walk, a zero in sub-index 1 from index 0x3000 on ends the object after that
        // line. Values shorter than four bytes compare correctly because the buffer was cleared.
        if (wIndex >= 0x3000 && dwSub == 1 && EcGetDword(oWalk.pbyValue) == 0) {
            return EntryEnd::EndObject;
        }
    }
    oWalk.MasterPause();
    return EntryEnd::Next;
}

/* one object: its description, then its entries; EC_FALSE ends the walk with *pdwResult */
EC_T_BOOL WalkObject(CWalk& oWalk, EC_T_WORD wIndex, EC_T_BOOL bPerformUpload, EC_T_DWORD* pdwResult)
{
    EC_T_MBXTFER* pTfer = oWalk.pDesc;
    oWalk.Prepare(pTfer);
    const EC_T_DWORD dwRes = ztCoeGetObjectDesc(oWalk.pParm->dwMasterID, pTfer, oWalk.dwNode, wIndex, oWalk.dwTimeout);
    if (dwRes == EC_E_SLAVE_NOT_PRESENT) {
        *pdwResult = dwRes;
        return EC_FALSE;
    }
    HandleMbxTferReqError(oWalk.pParm, "CoeReadObjectDictionary: Error in ztCoeGetObjectDesc", dwRes, pTfer);
    // Unlike a failed entry, a failed object description ends the whole walk, and its status
    // becomes the result.
    if (dwRes != EC_E_NOERROR) {
        *pdwResult = dwRes;
        return EC_FALSE;
    }
    const EC_T_COE_OBDESC oDesc = pTfer->MbxData.CoE_ObDesc;
    if (oWalk.bVerbose) {
        EC_T_CHAR szName[kMaxObjName + 1];
        // The name comes with a length rather than a terminator, so it is limited to the buffer
        // and copied before printing.
        CopyText(szName, kMaxObjName, (const EC_T_BYTE*)oDesc.pchObName,
                 BytesInBuffer(oWalk.pbyDescBuf, kDescBufLen, oDesc.pchObName, oDesc.wObNameLen));
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "%04x %s: type 0x%04x, code=0x%02x, %s, SubIds=%d", (unsigned)wIndex, szName,
               (unsigned)oDesc.wDataType, (unsigned)oDesc.byObjCode,
               (oDesc.byObjCategory != 0) ? "mandatory" : "optional", (int)oDesc.byMaxNumSubIndex);
        oWalk.MasterPause();
    }
    // A variable has just sub-index 0; other objects start with the whole range until WalkEntry()
    // learns the real end. The counter is wider than a byte because a byte would wrap after 255
    // and never reach 256.
    EC_T_DWORD dwSubLimit = (oDesc.byObjCode == kObjCodeVar) ? 1 : 256;
    for (EC_T_DWORD dwSub = 0; dwSub < dwSubLimit; dwSub++) {
        const EntryEnd eEnd = WalkEntry(oWalk, wIndex, oDesc.byObjCode, dwSub, &dwSubLimit, bPerformUpload, pdwResult);
        if (eEnd == EntryEnd::EndWalk) {
            return EC_FALSE;
        }
        pTfer->eTferStatus = eMbxTferStatus_Idle;
        if (eEnd == EntryEnd::EndObject) {
            break;
        }
    }
    return EC_TRUE;
}

EC_T_DWORD Walk(CWalk& oWalk, EC_T_BOOL* pbStopReading, EC_T_BOOL bPerformUpload)
{
    // The full list supplies the indexes to visit. The two mapping lists are only printed, yet a
    // failure in either still ends the walk before the first object.
    EC_T_DWORD dwRes = ReadList(oWalk, eODListType_ALL, "CoeReadObjectDictionary: Error in ztCoeGetODList(ALL)",
                                "Complete OD list:\n");
    if (dwRes == EC_E_NOERROR) {
        dwRes = ReadList(oWalk, eODListType_RxPdoMap, "CoeReadObjectDictionary: Error in ztCoeGetODList(RxPdoMap)",
                         "RX PDO Mappable Objects:\n");
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = ReadList(oWalk, eODListType_TxPdoMap, "CoeReadObjectDictionary: Error in ztCoeGetODList(TxPdoMap)",
                         "TX PDO Mappable Objects:\n");
    }
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (oWalk.bVerbose) {
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "\n");
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "*************************************************************\n");
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "****                  OBJECT DESCRIPTION                 ****\n");
        OD_LOG(&oWalk, EC_LOG_LEVEL_INFO, "*************************************************************\n");
    }
    EC_T_DWORD dwResult = EC_E_NOERROR;
    // The stop flag is looked at between objects, so the current one is finished first. A stopped
    // walk returns the result gathered so far, which may be 0.
    for (EC_T_DWORD i = 0; i < oWalk.dwNumIndexes && !*pbStopReading; i++) {
        if (!WalkObject(oWalk, oWalk.pwIndexes[i], bPerformUpload, &dwResult)) {
            break;
        }
    }
    return dwResult;
}

} // namespace

EC_T_DWORD CoeReadObjectDictionary(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_BOOL* pbStopReading,
                                   EC_T_DWORD dwNodeId, EC_T_BOOL bPerformUpload, EC_T_DWORD dwTimeout)
{
    if (pDemoThreadParam == EC_NULL || pbStopReading == EC_NULL || dwTimeout == 0) {
        return EC_E_INVALIDPARM;
    }
    // Zeroing the record lets the cleanup below run after any failed allocation: deleting a null
    // array does nothing, null transfers are skipped, and the index count starts at 0.
    CWalk oWalk = {};
    oWalk.pParm = pDemoThreadParam;
    oWalk.dwNode = dwNodeId;
    oWalk.dwTimeout = dwTimeout;
    oWalk.bVerbose = (pDemoThreadParam->nVerbose > 1) ? EC_TRUE : EC_FALSE;
    oWalk.dwClientId = (pDemoThreadParam->pNotInst != EC_NULL) ? pDemoThreadParam->pNotInst->GetClientID() : 0;
    oWalk.pbyListBuf = new (std::nothrow) EC_T_BYTE[kListBufLen]();
    oWalk.pbyDescBuf = new (std::nothrow) EC_T_BYTE[kDescBufLen]();
    oWalk.pbyEntryBuf = new (std::nothrow) EC_T_BYTE[kDescBufLen]();
    oWalk.szLine = new (std::nothrow) EC_T_CHAR[kLineBufLen]();
    oWalk.pbyValue = new (std::nothrow) EC_T_BYTE[kValueBufLen]();
    // Stays the result unless every buffer and transfer was obtained and Walk() ran.
    EC_T_DWORD dwRes = EC_E_NOMEMORY;
    if (oWalk.pbyListBuf != EC_NULL && oWalk.pbyDescBuf != EC_NULL && oWalk.pbyEntryBuf != EC_NULL
        && oWalk.szLine != EC_NULL && oWalk.pbyValue != EC_NULL) {
        // Each descriptor pairs a buffer with its size, the same size that Prepare() restores and
        // BytesInBuffer() checks against.
        EC_T_MBXTFER_DESC oListDesc = {kListBufLen, oWalk.pbyListBuf};
        EC_T_MBXTFER_DESC oObjDesc = {kDescBufLen, oWalk.pbyDescBuf};
        EC_T_MBXTFER_DESC oEntryDesc = {kDescBufLen, oWalk.pbyEntryBuf};
        const EC_T_DWORD dwMaster = pDemoThreadParam->dwMasterID;
        oWalk.pList = ztMbxTferCreate(dwMaster, &oListDesc);
        oWalk.pDesc = ztMbxTferCreate(dwMaster, &oObjDesc);
        oWalk.pEntry = ztMbxTferCreate(dwMaster, &oEntryDesc);
        if (oWalk.pList != EC_NULL && oWalk.pDesc != EC_NULL && oWalk.pEntry != EC_NULL) {
            dwRes = Walk(oWalk, pbStopReading, bPerformUpload);
        }
    }
    // Transfers go before the buffers they were created with, so none is left pointing to freed
    // memory.
    for (EC_T_MBXTFER* pTfer : {oWalk.pList, oWalk.pDesc, oWalk.pEntry}) {
        if (pTfer != EC_NULL) {
            ztMbxTferDelete(pDemoThreadParam->dwMasterID, pTfer);
        }
    }
    delete[] oWalk.pwIndexes;
    delete[] oWalk.pbyListBuf;
    delete[] oWalk.pbyDescBuf;
    delete[] oWalk.pbyEntryBuf;
    delete[] oWalk.szLine;
    delete[] oWalk.pbyValue;
    return dwRes;
}
