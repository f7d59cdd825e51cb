// Texts of status codes and text ids: every declared code has its text, the
// range rules hold at their edges, and texts match the system's wording.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "EcError.h"
#include "EcText.h"

namespace
{
// The tests below walk this hand-kept list, so a new status code belongs here as soon as it has a
// text: within the swept ranges, a text on a code that is not listed fails the sweep test. List
// each code once, because a second entry would find its own text already taken and be reported as
// a repeat. The order counts too: for codes that share a text, the one listed first becomes the
// first half of the pair that the repeat test expects.
const EC_T_DWORD s_aAllStatusCodes[] = {
    EC_E_ERROR, EC_E_NOTSUPPORTED, EC_E_INVALIDINDEX, EC_E_INVALIDOFFSET, EC_E_CANCEL, EC_E_INVALIDSIZE,
    EC_E_INVALIDDATA, EC_E_NOTREADY, EC_E_BUSY, EC_E_ACYC_FRM_FREEQ_EMPTY, EC_E_NOMEMORY, EC_E_INVALIDPARM,
    EC_E_NOTFOUND, EC_E_DUPLICATE, EC_E_INVALIDSTATE, EC_E_TIMER_LIST_FULL, EC_E_TIMEOUT, EC_E_OPENFAILED,
    EC_E_SENDFAILED, EC_E_INSERTMAILBOX, EC_E_INVALIDCMD, EC_E_UNKNOWN_MBX_PROTOCOL, EC_E_ACCESSDENIED,
    EC_E_IDENTIFICATIONFAILED, EC_E_LOCK_CREATE_FAILED, EC_E_WRONG_FORMAT, EC_E_FEATURE_DISABLED,
    EC_E_SHADOW_MEMORY_WRONG_MODE, EC_E_BUSCONFIG_MISMATCH, EC_E_CONFIGDATAREAD, EC_E_ENI_NO_SAFEOP_OP_SUPPORT,
    EC_E_CYC_CMDS_MISSING, EC_E_AL_STATUS_READ_MISSING, EC_E_MCSM_FATAL_ERROR, EC_E_SLAVE_ERROR, EC_E_FRAME_LOST,
    EC_E_CMD_MISSING, EC_E_CYCCMD_WKC_ERROR, EC_E_INVALID_DCL_MODE, EC_E_AI_ADDRESS, EC_E_INVALID_SLAVE_STATE,
    EC_E_SLAVE_NOT_ADDRESSABLE, EC_E_CYC_CMDS_OVERFLOW, EC_E_LINK_DISCONNECTED, EC_E_MASTERCORE_INACCESSIBLE,
    EC_E_COE_MBXSND_WKC_ERROR, EC_E_COE_MBXRCV_WKC_ERROR, EC_E_NO_MBX_SUPPORT, EC_E_NO_COE_SUPPORT,
    EC_E_NO_EOE_SUPPORT, EC_E_NO_FOE_SUPPORT, EC_E_NO_SOE_SUPPORT, EC_E_NO_VOE_SUPPORT, EC_E_SDO_ABORTCODE_TOGGLE,
    EC_E_SDO_ABORTCODE_TIMEOUT, EC_E_SDO_ABORTCODE_CCS_SCS, EC_E_SDO_ABORTCODE_BLK_SIZE, EC_E_SDO_ABORTCODE_SEQNO,
    EC_E_SDO_ABORTCODE_CRC, EC_E_SDO_ABORTCODE_MEMORY, EC_E_SDO_ABORTCODE_ACCESS, EC_E_SDO_ABORTCODE_WRITEONLY,
    EC_E_SDO_ABORTCODE_READONLY, EC_E_SDO_ABORTCODE_INDEX, EC_E_SDO_ABORTCODE_PDO_MAP, EC_E_SDO_ABORTCODE_PDO_LEN,
    EC_E_SDO_ABORTCODE_P_INCOMP, EC_E_SDO_ABORTCODE_I_INCOMP, EC_E_SDO_ABORTCODE_HARDWARE,
    EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH, EC_E_SDO_ABORTCODE_DATA_LENGTH_TOO_HIGH,
    EC_E_SDO_ABORTCODE_DATA_LENGTH_TOO_LOW, EC_E_SDO_ABORTCODE_OFFSET, EC_E_SDO_ABORTCODE_VALUE_RANGE,
    EC_E_SDO_ABORTCODE_VALUE_TOO_HIGH, EC_E_SDO_ABORTCODE_VALUE_TOO_LOW, EC_E_SDO_ABORTCODE_MINMAX,
    EC_E_SDO_ABORTCODE_GENERAL, EC_E_SDO_ABORTCODE_TRANSFER, EC_E_SDO_ABORTCODE_TRANSFER_LOCAL_CONTROL,
    EC_E_SDO_ABORTCODE_TRANSFER_DEVICE_STATE, EC_E_SDO_ABORTCODE_DICTIONARY, EC_E_SDO_ABORTCODE_UNKNOWN,
    EC_E_SDO_ABORTCODE_MODULE_ID_LIST_NOT_MATCH, EC_E_FOE_ERRCODE_NOTDEFINED, EC_E_FOE_ERRCODE_NOTFOUND,
    EC_E_FOE_ERRCODE_ACCESS, EC_E_FOE_ERRCODE_DISKFULL, EC_E_FOE_ERRCODE_ILLEGAL, EC_E_FOE_ERRCODE_PACKENO,
    EC_E_FOE_ERRCODE_EXISTS, EC_E_FOE_ERRCODE_NOUSER, EC_E_FOE_ERRCODE_BOOTSTRAPONLY,
    EC_E_FOE_ERRCODE_NOTINBOOTSTRAP, EC_E_FOE_ERRCODE_NORIGHTS, EC_E_FOE_ERRCODE_PROGERROR,
    EC_E_FOE_ERRCODE_INVALID_CHECKSUM, EC_E_FOE_ERRCODE_INVALID_FIRMWARE, EC_E_FOE_ERRCODE_NO_FILE,
    EC_E_CFGFILENOTFOUND, EC_E_EEPROMREADERROR, EC_E_EEPROMWRITEERROR, EC_E_XML_CYCCMDS_SIZEMISMATCH,
    EC_E_XML_INVALID_INP_OFF, EC_E_XML_INVALID_OUT_OFF, EC_E_PORTCLOSE, EC_E_PORTOPEN,
    EC_E_SOE_ERRORCODE_INVALID_ACCESS, EC_E_SOE_ERRORCODE_NOT_EXIST, EC_E_SOE_ERRORCODE_INVL_ACC_ELEM1,
    EC_E_SOE_ERRORCODE_NAME_NOT_EXIST, EC_E_SOE_ERRORCODE_NAME_UNDERSIZE, EC_E_SOE_ERRORCODE_NAME_OVERSIZE,
    EC_E_SOE_ERRORCODE_NAME_UNCHANGE, EC_E_SOE_ERRORCODE_NAME_WR_PROT, EC_E_SOE_ERRORCODE_ATTR_UNDERSIZE,
    EC_E_SOE_ERRORCODE_ATTR_OVERSIZE, EC_E_SOE_ERRORCODE_ATTR_UNCHANGE, EC_E_SOE_ERRORCODE_ATTR_WR_PROT,
    EC_E_SOE_ERRORCODE_UNIT_NOT_EXIST, EC_E_SOE_ERRORCODE_UNIT_UNDERSIZE, EC_E_SOE_ERRORCODE_UNIT_OVERSIZE,
    EC_E_SOE_ERRORCODE_UNIT_UNCHANGE, EC_E_SOE_ERRORCODE_UNIT_WR_PROT, EC_E_SOE_ERRORCODE_MIN_NOT_EXIST,
    EC_E_SOE_ERRORCODE_MIN_UNDERSIZE, EC_E_SOE_ERRORCODE_MIN_OVERSIZE, EC_E_SOE_ERRORCODE_MIN_UNCHANGE,
    EC_E_SOE_ERRORCODE_MIN_WR_PROT, EC_E_SOE_ERRORCODE_MAX_NOT_EXIST, EC_E_SOE_ERRORCODE_MAX_UNDERSIZE,
    EC_E_SOE_ERRORCODE_MAX_OVERSIZE, EC_E_SOE_ERRORCODE_MAX_UNCHANGE, EC_E_SOE_ERRORCODE_MAX_WR_PROT,
    EC_E_SOE_ERRORCODE_DATA_NOT_EXIST, EC_E_SOE_ERRORCODE_DATA_UNDERSIZE, EC_E_SOE_ERRORCODE_DATA_OVERSIZE,
    EC_E_SOE_ERRORCODE_DATA_UNCHANGE, EC_E_SOE_ERRORCODE_DATA_WR_PROT, EC_E_SOE_ERRORCODE_DATA_MIN_LIMIT,
    EC_E_SOE_ERRORCODE_DATA_MAX_LIMIT, EC_E_SOE_ERRORCODE_DATA_INCORRECT, EC_E_SOE_ERRORCODE_PASSWD_PROT,
    EC_E_SOE_ERRORCODE_TEMP_UNCHANGE, EC_E_SOE_ERRORCODE_INVL_INDIRECT, EC_E_SOE_ERRORCODE_TEMP_UNCHANGE_OPMODE,
    EC_E_SOE_ERRORCODE_ALREADY_ACTIVE, EC_E_SOE_ERRORCODE_NOT_INTERRUPT, EC_E_SOE_ERRORCODE_CMD_NOT_AVAIL,
    EC_E_SOE_ERRORCODE_CMD_NOT_AVAIL_PARM, EC_E_SOE_ERRORCODE_DRIVE_NO, EC_E_SOE_ERRORCODE_IDN,
    EC_E_SOE_ERRORCODE_FRAGMENT_LOST, EC_E_SOE_ERRORCODE_BUFFER_FULL, EC_E_SOE_ERRORCODE_NO_DATA,
    EC_E_SOE_ERRORCODE_NO_DEFAULT_VALUE, EC_E_SOE_ERRORCODE_DEFAULT_LONG, EC_E_SOE_ERRORCODE_DEFAULT_WP,
    EC_E_SOE_ERRORCODE_INVL_DRIVE_NO, EC_E_SOE_ERRORCODE_GENERAL_ERROR, EC_E_SOE_ERRORCODE_NO_ELEM_ADR,
    EC_E_SLAVE_NOT_PRESENT, EC_E_NO_FOE_SUPPORT_BS, EC_E_EEPROMRELOADERROR, EC_E_SLAVECTRLRESETERROR,
    EC_E_SYSDRIVERMISSING, EC_E_BUSCONFIG_TOPOCHANGE, EC_E_EOE_MBXRCV_WKC_ERROR, EC_E_FOE_MBXRCV_WKC_ERROR,
    EC_E_SOE_MBXRCV_WKC_ERROR, EC_E_AOE_MBXRCV_WKC_ERROR, EC_E_VOE_MBXRCV_WKC_ERROR, EC_E_MBX_ERROR_RECEIVED,
    EC_E_REDLINEBREAK, EC_E_XML_INVALID_CMD_WITH_RED, EC_E_XML_PREV_PORT_MISSING, EC_E_XML_DC_CYCCMDS_MISSING,
    EC_E_DLSTATUS_IRQ_TOPOCHANGED, EC_E_PTS_IS_NOT_RUNNING, EC_E_PTS_IS_RUNNING, EC_E_PTS_THREAD_CREATE_FAILED,
    EC_E_PTS_SOCK_BIND_FAILED, EC_E_PTS_NOT_ENABLED, EC_E_PTS_LL_MODE_NOT_SUPPORTED, EC_E_VOE_NO_MBX_RECEIVED,
    EC_E_DC_REF_CLOCK_SYNC_OUT_UNIT_DISABLED, EC_E_DC_REF_CLOCK_NOT_FOUND, EC_E_MBX_CMD_WKC_ERROR,
    EC_E_NO_AOE_SUPPORT, EC_E_AOE_INVALID_RESPONSE, EC_E_AOE_ERROR, EC_E_AOE_SRVNOTSUPP, EC_E_AOE_INVALIDGRP,
    EC_E_AOE_INVALIDOFFSET, EC_E_AOE_INVALIDACCESS, EC_E_AOE_INVALIDSIZE, EC_E_AOE_INVALIDDATA, EC_E_AOE_NOTREADY,
    EC_E_AOE_BUSY, EC_E_AOE_INVALIDCONTEXT, EC_E_AOE_NOMEMORY, EC_E_AOE_INVALIDPARM, EC_E_AOE_NOTFOUND,
    EC_E_AOE_SYNTAX, EC_E_AOE_INCOMPATIBLE, EC_E_AOE_EXISTS, EC_E_AOE_SYMBOLNOTFOUND, EC_E_AOE_SYMBOLVERSIONINVALID,
    EC_E_AOE_INVALIDSTATE, EC_E_AOE_TRANSMODENOTSUPP, EC_E_AOE_NOTIFYHNDINVALID, EC_E_AOE_CLIENTUNKNOWN,
    EC_E_AOE_NOMOREHDLS, EC_E_AOE_INVALIDWATCHSIZE, EC_E_AOE_NOTINIT, EC_E_AOE_TXTIMEOUT, EC_E_AOE_NOINTERFACE,
    EC_E_AOE_INVALIDINTERFACE, EC_E_AOE_INVALIDCLSID, EC_E_AOE_INVALIDOBJID, EC_E_AOE_PENDING, EC_E_AOE_ABORTED,
    EC_E_AOE_WARNING, EC_E_AOE_INVALIDARRAYIDX, EC_E_AOE_SYMBOLNOTACTIVE, EC_E_AOE_ACCESSDENIED, EC_E_AOE_INTERNAL,
    EC_E_AOE_TARGET_PORT_NOT_FOUND, EC_E_AOE_TARGET_MACHINE_NOT_FOUND, EC_E_AOE_UNKNOWN_CMD_ID,
    EC_E_AOE_PORT_NOT_CONNECTED, EC_E_AOE_INVALID_AMS_LENGTH, EC_E_AOE_INVALID_AMS_ID, EC_E_AOE_PORT_DISABLED,
    EC_E_AOE_PORT_CONNECTED, EC_E_AOE_INVALID_AMS_PORT, EC_E_AOE_NO_MEMORY, EC_E_AOE_VENDOR_SPECIFIC,
    EC_E_AOE_INVALID_NETID, EC_E_MAX_BUS_SLAVES_EXCEEDED, EC_E_MBXERR_SYNTAX, EC_E_MBXERR_UNSUPPORTEDPROTOCOL,
    EC_E_MBXERR_INVALIDCHANNEL, EC_E_MBXERR_SERVICENOTSUPPORTED, EC_E_MBXERR_INVALIDHEADER, EC_E_MBXERR_SIZETOOSHORT,
    EC_E_MBXERR_NOMOREMEMORY, EC_E_MBXERR_INVALIDSIZE, EC_E_DC_SLAVES_BEFORE_REF_CLOCK,
    EC_E_DATA_TYPE_CONVERSION_FAILED, EC_E_FOE_ERRCODE_MAX_FILE_SIZE, EC_E_LINE_CROSSED,
    EC_E_LINE_CROSSED_SLAVE_INFO, EC_E_SOCKET_DISCONNECTED, EC_E_ADO_NOT_SUPPORTED, EC_E_FRAMELOSS_AFTER_SLAVE,
    EC_E_RAS_ERROR, EC_E_RAS_INVALID_COOKIE, EC_E_RAS_MULTISERVER_DISABLED, EC_E_RAS_LOGON_CANCELLED,
    EC_E_RAS_INVALID_VERSION, EC_E_RAS_INVALID_ACCESS_CONFIG, EC_E_RAS_ACCESS_NOT_ALLOWED, EC_E_RAS_INVALID_DATA,
    EC_E_RAS_SERVER_STOPPED, EC_E_RAS_WATCHDOG_EXPIRED, EC_E_RAS_RECONNECT_EXPIRED, EC_E_RAS_CLIENT_LOGON,
    EC_E_RAS_CLIENT_RECONNECT_LOGON, EC_E_RAS_SOCKET_EXCHANGED, EC_E_RAS_CLIENT_DISCONNECTED,
    EC_E_RAS_ACCESS_NOT_CONFIGURED, EC_E_DCM_ERROR, EC_E_DCM_NOT_INITIALIZED, EC_E_DCM_SYNC_OUT_OF_LIMIT,
    EC_E_DCM_NOMEMORY, EC_E_DCM_INVALID_HWLAYER, EC_E_DCM_TIMER_MODIFY_ERROR, EC_E_DCM_TIMER_NOT_RUNNING,
    EC_E_DCM_WRONG_CPU, EC_E_DCM_INVALID_SYNC_PERIOD, EC_E_DCM_SETVAL_TOO_SMALL, EC_E_DCM_DRIFT_TOO_HIGH,
    EC_E_DCM_BUS_CYCLE_WRONG, EC_E_DCX_NO_EXT_CLOCK, EC_E_FOE_ERRCODE_FILE_HEAD_MISSING,
    EC_E_FOE_ERRCODE_FLASH_PROBLEM, EC_E_FOE_ERRCODE_FILE_INCOMPATIBLE, EC_E_SDO_ABORTCODE_SI_NOT_WRITTEN,
    EC_E_SDO_ABORTCODE_CA_TYPE_MISM, EC_E_SDO_ABORTCODE_OBJ_TOO_BIG, EC_E_SDO_ABORTCODE_PDO_MAPPED,
    EC_E_AOE_NO_RTIME, EC_E_AOE_ALLOC_LOCKED_MEM, EC_E_AOE_MAILBOX_FULL, EC_E_AOE_WRONG_HMSG, EC_E_AOE_BAD_TASK_ID,
    EC_E_AOE_NO_IO, EC_E_AOE_UNKNOWN_AMS_COMMAND, EC_E_AOE_WIN32_ERROR, EC_E_AOE_LOW_INSTALL_LEVEL, EC_E_AOE_NO_DEBUG,
    EC_E_AOE_AMS_SYNC_WIN32_ERROR, EC_E_AOE_AMS_SYNC_TIMEOUT, EC_E_AOE_AMS_SYNC_AMS_ERROR,
    EC_E_AOE_AMS_SYNC_NO_INDEX_MAP, EC_E_AOE_TCP_SEND, EC_E_AOE_HOST_UNREACHABLE, EC_E_AOE_INVALID_AMS_FRAGMENT,
    EC_E_AOE_ROUTER_NO_LOCKED_MEM, EC_E_AOE_ROUTER_MAILBOX_FULL, EC_E_MASTER_RED_STATE_INACTIVE,
    EC_E_MASTER_RED_STATE_ACTIVE, EC_E_JUNCTION_RED_LINE_BREAK, EC_E_VALIDATION_ERROR, EC_E_TIMEOUT_WAITING_FOR_DC,
    EC_E_TIMEOUT_WAITING_FOR_DCM, EC_E_SIGNATURE_MISMATCH
};

// The ADS conversion produces these, but they have no text of their own
bool IsAdsOnlyCode(EC_T_DWORD dwCode)
{
    // Both ends belong to the range, and the test is purely numeric. It relies on these codes
    // having consecutive values from EC_E_AOE_NO_RTIME to EC_E_AOE_ROUTER_MAILBOX_FULL. A code
    // with a text of its own that was given a number in between would be treated as textless here,
    // and the tests would then demand the fallback for it.
    return dwCode >= EC_E_AOE_NO_RTIME && dwCode <= EC_E_AOE_ROUTER_MAILBOX_FULL;
}

// Tells whether a lookup ended in the fallback text, which EcErrorText returns in place of a null
// pointer for a code it does not know. The pointer must not be null, since a std::string is built
// from it.
bool IsUnknown(const EC_T_CHAR* szText)
{
    // The whole text has to match, not just its beginning. Id 0x200 has the text "Unknown Text
    // (Base)", which starts the same way but counts as a real text.
    return std::string(szText) == "Unknown Text";
}

// A closed interval of codes or text ids, used both for the list of text ids and for the sweeps
// over status codes.
struct CodeRange
{
    // Both bounds are part of the range, so a single id is written with the same value twice, as
    // in {0x248, 0x248}, and {0x278, 0x279} covers two ids.
    EC_T_DWORD dwLo;
    EC_T_DWORD dwHi;
};

// Text ids that have a text
const CodeRange s_aListedTextIds[] = {
    {0x200, 0x244}, {0x248, 0x248}, {0x250, 0x26B}, {0x270, 0x274}, {0x278, 0x279}, {0x300, 0x303}, {0x306, 0x307},
    {0x30E, 0x30E}, {0x311, 0x32E}, {0x330, 0x337}, {0x341, 0x345}, {0x34F, 0x352}, {0x360, 0x361}, {0x370, 0x370},
    {0x3F0, 0x3F0},
};

// Says whether a text is expected for the id, independently of EcErrorText, so that the two can be
// compared. For 0x245 the first range has ended at 0x244 and the next begins at 0x248, so the
// answer is false; 0x279 is the upper end of {0x278, 0x279} and gives true.
bool IsListedTextId(EC_T_DWORD dwId)
{
    // The ranges do not overlap, so at most one can match and their order has no effect on the
    // result. A plain scan is enough for so short a table.
    for (const CodeRange& oRange : s_aListedTextIds)
    {
        if (dwId >= oRange.dwLo && dwId <= oRange.dwHi)
        {
            return true;
        }
    }
    return false;
}
} // namespace

// Goes from the list to the texts: a listed code must have a text unless it is one of the ADS-only
// codes. The opposite direction, texts on codes that are not listed, is covered by the sweep test
// that follows.
TEST(EcErrorText, EveryDeclaredStatusCodeHasItsText)
{
    for (EC_T_DWORD dwCode : s_aAllStatusCodes)
    {
        const EC_T_CHAR* szText = EcErrorText(dwCode);
        // This has to be an ASSERT and has to come first, because IsUnknown would build a string
        // from the null pointer and crash the run instead of failing the test.
        ASSERT_NE(szText, nullptr);
        // Comparing the two answers checks both directions at once. An ordinary code that falls
        // back to "Unknown Text" fails, and so does an ADS-only code that has gained a text. The
        // failing code is printed in hex, as the tables here write it.
        EXPECT_EQ(IsUnknown(szText), IsAdsOnlyCode(dwCode)) << std::hex << dwCode;
    }
}

// Goes from the numbers to the texts: every value of the swept ranges is looked up, 1362 in all,
// and only declared codes may give something other than the fallback. This finds a table row that
// sits on a number no status code uses, which a walk over the declared codes alone would miss.
TEST(EcErrorText, OnlyDeclaredCodesOfTheErrorRangesHaveTexts)
{
    // A set makes the lookup cheap for each swept number.
    std::set<EC_T_DWORD> oDeclared(std::begin(s_aAllStatusCodes), std::end(s_aAllStatusCodes));
    // The sweeps include stretches without texts on purpose, so that a range check that is one too
    // wide is noticed. The last one runs across the step from 0x9813FFFF to 0x98140000. A code
    // declared outside these ranges is not seen by this test, so a new block of codes needs a
    // sweep of its own.
    const CodeRange aSweeps[] = {{0x98110000, 0x981102FF}, {0x98120000, 0x98120000}, {0x981201B0, 0x981201DF},
                                 {0x98130000, 0x981301FF}, {0x9813FFF0, 0x98140010}};
    for (const CodeRange& oSweep : aSweeps)
    {
        // The upper bound is included, so a sweep must not end at 0xFFFFFFFF: the unsigned counter
        // would wrap to 0 and the loop would never finish.
        for (EC_T_DWORD dwCode = oSweep.dwLo; dwCode <= oSweep.dwHi; dwCode++)
        {
            // Being declared is not enough, as the ADS-only codes are in the list too but must
            // still give the fallback.
            bool bHasText = oDeclared.count(dwCode) != 0 && !IsAdsOnlyCode(dwCode);
            // A missing text and a surplus one both make the two values differ, so either fails
            // with the number that caused it.
            EXPECT_EQ(!IsUnknown(EcErrorText(dwCode)), bHasText) << std::hex << dwCode;
        }
    }
}

// Checks all 512 ids from 0x200 to 0x3FF against s_aListedTextIds, gaps included. Adding or
// removing a text id therefore means changing that table as well, or this test fails at exactly
// that id.
TEST(EcErrorText, TextIdsHaveTextsExactlyWhereListed)
{
    for (EC_T_DWORD dwId = 0x200; dwId <= 0x3FF; dwId++)
    {
        EXPECT_EQ(!IsUnknown(EcErrorText(dwId)), IsListedTextId(dwId)) << std::hex << dwId;
    }
}

// Pins the first and last numbers of the ranges together with their neighbours. The codes are
// written as plain numbers, so a constant that changed its value in the headers could not move the
// expectation along with it. For example, 0x981201BF has no text, 0x981201C0 is the first DCM
// text, 0x981201CC still has one and 0x981201CD has none again.
TEST(EcErrorText, RangeBoundaries)
{
    // Code 0 gives "No Error" and text id 0x300 gives "No error". The two differ only in one
    // capital letter, so they must not be merged into one string.
    const struct
    {
        EC_T_DWORD       dwCode;
        const EC_T_CHAR* szText;
    } aCases[] = {
        {0x00000000, "No Error"},
        {0x00000001, "Unknown Text"},
        {0x000001FF, "Unknown Text"},
        {0x00000200, "Unknown Text (Base)"},
        {0x00000201, "Master state changed from <%s> to <%s>"},
        {0x00000245, "Unknown Text"},
        {0x0000027A, "Unknown Text"},
        {0x000002FF, "Unknown Text"},
        {0x00000300, "No error"},
        {0x000003FF, "Unknown Text"},
        {0x00000400, "Unknown Text"},
        {0x0000FFFF, "Unknown Text"},
        {0x9810FFFF, "Unknown Text"},
        {0x98110000, "Unspecific Error"},
        {0x98110198, "Access level to this call not configured"},
        {0x981101FF, "Unknown Text"},
        {0x98110200, "Unknown Text"},
        {0x981201BF, "Unknown Text"},
        {0x981201C0, "Unspecific DCM Error"},
        {0x981201CC, "ERROR: Error DCX Controller - No external synchronization clock found"},
        {0x981201CD, "Unknown Text"},
        {0x98130000, "Unknown Text"},
        {0x98130001, "ERROR FoE: File header does not exist"},
        {0x9813000D, "Unknown Text"},
        {0x98130030, "ERROR: Signature mismatch"},
        {0x9813FFFF, "Unknown Text"},
        {0x98140000, "Unknown Text"},
        {0xFFFFFFFF, "Unknown Text"},
    };
    for (const auto& oCase : aCases)
    {
        // EXPECT_STREQ compares the characters, case included. EXPECT_EQ on two char pointers
        // would compare addresses and say nothing about the wording.
        EXPECT_STREQ(EcErrorText(oCase.dwCode), oCase.szText) << std::hex << oCase.dwCode;
    }
}

// State texts are found by adding the state's own value to a base id, once for the plain name and
// once for the error form. The state values therefore act as offsets into the text ids, and
// changing one would select another text.
TEST(EcErrorText, StateNamesAndTheirErrorForms)
{
    const struct
    {
        EC_T_STATE       eState;
        const EC_T_CHAR* szName;
    } aCases[] = {
        {eEcatState_UNKNOWN, "UNKNOWN"}, {eEcatState_INIT, "INIT"},     {eEcatState_PREOP, "PREOP"},
        {eEcatState_BOOTSTRAP, "BOOTSTRAP"}, {eEcatState_SAFEOP, "SAFEOP"}, {eEcatState_OP, "OP"},
    };
    for (const auto& oCase : aCases)
    {
        EXPECT_STREQ(EcErrorText(EC_TXT_STATE_BASE + oCase.eState), oCase.szName);
        // The error form must be the plain name followed by " ERROR", for instance "PREOP" and
        // "PREOP ERROR". Both sides are turned into strings so that the contents are compared and
        // not the addresses.
        EXPECT_EQ(std::string(EcErrorText(EC_TXT_STATE_ERROR_BASE + oCase.eState)), std::string(oCase.szName) + " ERROR");
    }
    // EtherCAT numbers SAFEOP as 4 and OP as 8, so the offsets 5, 6 and 7 belong to no state. They
    // must give the fallback under both bases and not the text of a neighbouring state.
    for (EC_T_DWORD dwGap : {5u, 6u, 7u})
    {
        EXPECT_STREQ(EcErrorText(EC_TXT_STATE_BASE + dwGap), "Unknown Text");
        EXPECT_STREQ(EcErrorText(EC_TXT_STATE_ERROR_BASE + dwGap), "Unknown Text");
    }
}

// Three pairs of codes use one text each, and beyond these no text may occur twice. The first half
// checks the known pairs directly; the second collects every repeat in the list and compares the
// result with those same pairs.
TEST(EcErrorText, RepeatedTextsAreSharedAndNoOtherTextRepeats)
{
    EXPECT_STREQ(EcErrorText(EC_E_AOE_INVALIDPARM), "ERROR AoE: Invalid parameter value(s)");
    // These are char pointers, so EXPECT_EQ compares addresses: both codes must return the very
    // same string, not two equal copies. The EXPECT_STREQ before it fixes what that string says.
    // The next two pairs are checked in the same way.
    EXPECT_EQ(EcErrorText(EC_E_AOE_INVALIDPARM), EcErrorText(EC_E_AOE_INVALIDDATA));
    EXPECT_STREQ(EcErrorText(EC_E_AOE_INVALIDARRAYIDX), "ERROR: DL Status Interrupt because of changed Topology");
    EXPECT_EQ(EcErrorText(EC_E_AOE_INVALIDARRAYIDX), EcErrorText(EC_E_DLSTATUS_IRQ_TOPOCHANGED));
    EXPECT_STREQ(EcErrorText(EC_E_RAS_CLIENT_RECONNECT_LOGON), "Client logged on");
    EXPECT_EQ(EcErrorText(EC_E_RAS_CLIENT_RECONNECT_LOGON), EcErrorText(EC_E_RAS_CLIENT_LOGON));

    // A row copied onto the wrong code shows up as a text that appears twice
    std::map<std::string, EC_T_DWORD> oFirstCodeOfText;
    // Each entry holds the code that had the text first and then the code that repeated it. A
    // third code with the same text would be paired with the first one again, not with the second.
    std::set<std::pair<EC_T_DWORD, EC_T_DWORD>> oRepeats;
    for (EC_T_DWORD dwCode : s_aAllStatusCodes)
    {
        // All ADS-only codes return the fallback, so without this skip each of them after the
        // first would be reported as a repeat.
        if (IsAdsOnlyCode(dwCode))
        {
            continue;
        }
        // emplace leaves an existing entry alone and then returns false together with a pointer to
        // that entry. The map thus keeps the first code seen for a text, and that code is still at
        // hand when the repeat is recorded.
        auto oInserted = oFirstCodeOfText.emplace(EcErrorText(dwCode), dwCode);
        if (!oInserted.second)
        {
            oRepeats.emplace(oInserted.first->second, dwCode);
        }
    }
    // Within each pair the code that comes earlier in s_aAllStatusCodes stands first. Swapping two
    // such codes in the list would turn the pair round and fail the comparison, although no text
    // had changed.
    const std::set<std::pair<EC_T_DWORD, EC_T_DWORD>> oExpected = {
        {EC_E_DLSTATUS_IRQ_TOPOCHANGED, EC_E_AOE_INVALIDARRAYIDX},
        {EC_E_AOE_INVALIDDATA, EC_E_AOE_INVALIDPARM},
        {EC_E_RAS_CLIENT_LOGON, EC_E_RAS_CLIENT_RECONNECT_LOGON},
    };
    // Comparing whole sets catches a new repeat as well as an expected one that has disappeared.
    EXPECT_EQ(oRepeats, oExpected);
}

// Compares selected texts character by character. Placeholders such as <%s> and 0x%x are expected
// as they stand, because EcErrorText gets only a code and returns the unfilled format; the number
// and order of the placeholders are thus part of what callers depend on.
TEST(EcErrorText, SamplesMatchTheExactWording)
{
    // The first rows use the named constants and tie a name to its text, the later ones use
    // numbers and tie a value to its text. "Command not executed (slave not present on bus)" is
    // checked both ways, as EC_E_SLAVE_NOT_PRESENT and as 0x9811010E. Some rows differ very
    // little: 0x9811005E and 0x370 describe the same mismatch, but with another prefix and another
    // capital letter.
    const struct
    {
        EC_T_DWORD       dwCode;
        const EC_T_CHAR* szText;
    } aCases[] = {
        {EC_E_INVALIDSIZE, "ERROR: Invalid size"},
        {EC_E_NOTREADY, "ERROR: Not ready"},
        {EC_E_NOMEMORY, "ERROR: No memory left"},
        {EC_E_SLAVE_NOT_PRESENT, "Command not executed (slave not present on bus)"},
        {EC_E_INVALIDPARM, "ERROR: Invalid parameter"},
        {EC_E_TIMEOUT, "ERROR: Time-out"},
        {EC_E_MCSM_FATAL_ERROR, "ERROR: Fatal internal McSm"},
        {EC_E_TIMEOUT_WAITING_FOR_DC, "ERROR: Timeout waiting for DC"},
        {EC_E_TIMEOUT_WAITING_FOR_DCM, "ERROR: Timeout waiting for DCM"},
    {0x98110000, "Unspecific Error"},
    {0x98110009, "ERROR: Cannot queue acyclic EtherCAT command (MasterConfig.dwMaxQueuedEthFrames)"},
    {0x9811001E, "Bus configuration mismatch"},
    {0x98110020, "ERROR: Configuration doesn't support SAFEOP and OP requested state"},
    {0x98110028, "ERROR: IOCTL EC_IOCTL_DC_LATCH_REQ_LTIMVALS not possible in DC Latching auto read mode"},
    {0x9811002C, "ERROR: Too many cyclic commands in XML configuration file. (Check EC_T_INIT_MASTER_PARMS.dwMaxQueuedEthFrames)"},
    {0x9811005E, "ERROR SDO: Detected Module Ident List (0xF030) and Configured Module Ident list (0xF050) does not match"},
    {0x98110069, "ERROR FoE: Downloaded file name is not valid in Bootstrap state"},
    {0x98110106, "ERROR SoE: RX buffer full (ecat call with to small data-buffer)"},
    {0x9811010E, "Command not executed (slave not present on bus)"},
    {0x98110128, "ERROR: <PreviousPort>-tag missing"},
    {0x98110135, "Pass Through Server running but not enabled"},
    {0x98110160, "ERROR AoE: Symbol not active -> release handle and try again"},
    {0x98110168, "ERROR AoE: invalid AMS Net ID"},
    {0x9811017C, "ERROR: Line crossed at slave %s, EtherCAT auto-increment address=%d, station address=%d. Error at port %d."},
    {0x98110180, "RAS Error"},
    {0x98110198, "Access level to this call not configured"},
    {0x981201C0, "Unspecific DCM Error"},
    {0x981201CB, "ERROR: Error DCM Controller - Bus cycle time (dwBusCycleTimeUsec) doesn't match real cycle"},
    {0x981201CC, "ERROR: Error DCX Controller - No external synchronization clock found"},
    {0x98130001, "ERROR FoE: File header does not exist"},
    {0x98130005, "ERROR SDO: Complete access not supported for objects of variable length such as ENUM object types"},
    {0x98130030, "ERROR: Signature mismatch"},
    {0x201, "Master state changed from <%s> to <%s>"},
    {0x206, "CoE - SDO download failure, EtherCAT address=%d - Index=0x%x SubIndex=0x%x CompleteAccess=%d, statVal=%d, errCode=0x%x (%s)"},
    {0x20C, "CoE - emergency request, id =0x%x, len=%d ==> slave address=%d, ErrCode=0x%x, ErrReg=0x%x, data: '%02x %02x %02x %02x %02x'"},
    {0x21D, "Slave init command response error - Slave %s: - EtherCAT address=%d - Current State change of slave=\"%s\" No Response"},
    {0x223, "\"Mailbox init command\" time-out - Slave %s: - EtherCAT address=%d - Current State change of slave=\"%s\""},
    {0x22D, "DC slaves \"in-sync\" - Deviation: 0x%x"},
    {0x235, "DCM in sync Cur=\"%7d\", Avg=\"%7d\", Max=\"%7d\""},
    {0x23F, "Retry failed. No"},
    {0x250, "Hot Connect detect all groups successful - %d groups found, %d groups present, Mask: 0x%x"},
    {0x26B, "Foreign communication detected"},
    {0x279, "Frameloss after slave %s, EtherCAT auto-increment address=%d, station address=%d, port %d."},
    {0x300, "No error"},
    {0x306, "Firmware and EEPROM do not match. Slave needs BOOT-INIT transition"},
    {0x30E, "License error (HW/SW license invalid or evaluation period expired)"},
    {0x32E, "EtherCAT cycle time smaller Minimum Cycle Time supported by slave"},
    {0x341, "MBX AOE"},
    {0x34F, "MBX VOE"},
    {0x370, "Detected Module Ident List (0xF030) and Configured Module Ident List (0xF050) does not match"},
    {0x3F0, "Application controller available"},
    };
    for (const auto& oCase : aCases)
    {
        EXPECT_STREQ(EcErrorText(oCase.dwCode), oCase.szText) << std::hex << oCase.dwCode;
    }
}
