/*
 * Writes lists of bus slaves and configured slaves to the log, finds the n-th slave of a vendor
 * and product, and reports mailbox transfer errors. The print functions walk positions from 0,
 * turn a position into an auto-increment address and hand the record read from the master to small
 * helpers that log a block of lines. Both lists share the identity and process-data helpers, and
 * both searches share one template that takes its limit and its read as callbacks. No state is
 * kept between calls: the run record passed in supplies the master id and the log parameters.
 */
#include "DiagnosticPrint.h"

#include <string.h>

#include <ti/sysbios/knl/Task.h>

#include "EcError.h"
#include "EcLog.h"
#include "SlaveNameTables.h"

namespace {

constexpr EC_T_DWORD kLevelInfo  = EC_LOG_LEVEL_INFO;
constexpr EC_T_DWORD kLevelError = EC_LOG_LEVEL_ERROR;
/* positions a walk visits: auto-increment addresses 0, 0xFFFF, ... down to 2 */
constexpr EC_T_DWORD kMaxPositions      = 0xFFFF;
// FlushLogBuffer takes this as the full size of the caller's buffer, terminator included; a
// smaller buffer could be read and written past its end.
constexpr EC_T_DWORD kLogBufferSize     = 4096;
// Rounds times the sleep of one round give the longest wait of HandleMbxTferReqError: 10 * 2000 =
// 20000.
constexpr EC_T_DWORD kMbxWaitRounds     = 10;
constexpr EC_T_DWORD kMbxWaitRoundMs    = 2000;
constexpr EC_T_DWORD kMbxProtocolVoEBit = 5;

const EC_T_CHAR* const kStarLine =
    "******************************************************************************\n";
const EC_T_CHAR* const kBannerLine = "==================================================\n";

// The variable part starts with the format, followed by its arguments; the lines go to the sink
// named in the run record that pParm points to.
#define DIAG_LOG(pParm, level, ...) EC_LOGMSG(&(pParm)->LogParms, level, __VA_ARGS__)

// Slaves are addressed by counting down from 0 in 16 bits: position 0 gives 0x10000, which the
// cast cuts to 0, position 1 gives 0xFFFF and position 3 gives 0xFFFD.
EC_T_WORD AutoIncAddress(EC_T_DWORD dwPosition)
{
    return (EC_T_WORD)(0x10000 - dwPosition);
}

const EC_T_CHAR* YesNo(EC_T_BOOL bValue)
{
    return bValue ? "Yes" : "No";
}

const EC_T_CHAR* LowerYesNo(EC_T_BOOL bValue)
{
    return bValue ? "yes" : "no";
}

/* the process-data areas in print order, each with its line in the bus-slave and in the configured-slave list */
struct PdArea
{
    // Pointers to members, so that one loop can read the offset and size of an area from whichever
    // record it is given; both values are in bits.
    EC_T_DWORD EC_T_CFG_SLAVE_INFO::*pdwOffs;
    EC_T_DWORD EC_T_CFG_SLAVE_INFO::*pdwSize;
    // Both formats take three ints in the same order, byte, bit and size. An edit has to keep
    // that, since PrintPdAreas passes the same arguments to either.
    const EC_T_CHAR*                 szBusFormat;
    const EC_T_CHAR*                 szCfgFormat;
};
const PdArea kPdAreas[] = {
    {&EC_T_CFG_SLAVE_INFO::dwPdOffsIn, &EC_T_CFG_SLAVE_INFO::dwPdSizeIn,
     "PD IN    Byte.Bit offset: %d.%d   Size: %d bits\n", "PD IN   Byte.Bit offset: %d.%d   Size: %d bits\n"},
    {&EC_T_CFG_SLAVE_INFO::dwPdOffsOut, &EC_T_CFG_SLAVE_INFO::dwPdSizeOut,
     "PD OUT   Byte.Bit offset: %d.%d   Size: %d bits\n", "PD OUT  Byte.Bit offset: %d.%d   Size: %d bits\n"},
    {&EC_T_CFG_SLAVE_INFO::dwPdOffsIn2, &EC_T_CFG_SLAVE_INFO::dwPdSizeIn2,
     "PD IN  2 Byte.Bit offset: %d.%d   Size: %d bits\n", "PD IN2  Byte.Bit offset: %d.%d   Size: %d bits\n"},
    {&EC_T_CFG_SLAVE_INFO::dwPdOffsOut2, &EC_T_CFG_SLAVE_INFO::dwPdSizeOut2,
     "PD OUT 2 Byte.Bit offset: %d.%d   Size: %d bits\n", "PD OUT2 Byte.Bit offset: %d.%d   Size: %d bits\n"},
    {&EC_T_CFG_SLAVE_INFO::dwPdOffsIn3, &EC_T_CFG_SLAVE_INFO::dwPdSizeIn3,
     "PD IN  3 Byte.Bit offset: %d.%d   Size: %d bits\n", "PD IN3  Byte.Bit offset: %d.%d   Size: %d bits\n"},
    {&EC_T_CFG_SLAVE_INFO::dwPdOffsOut3, &EC_T_CFG_SLAVE_INFO::dwPdSizeOut3,
     "PD OUT 3 Byte.Bit offset: %d.%d   Size: %d bits\n", "PD OUT3 Byte.Bit offset: %d.%d   Size: %d bits\n"},
    {&EC_T_CFG_SLAVE_INFO::dwPdOffsIn4, &EC_T_CFG_SLAVE_INFO::dwPdSizeIn4,
     "PD IN  4 Byte.Bit offset: %d.%d   Size: %d bits\n", "PD IN4  Byte.Bit offset: %d.%d   Size: %d bits\n"},
    {&EC_T_CFG_SLAVE_INFO::dwPdOffsOut4, &EC_T_CFG_SLAVE_INFO::dwPdSizeOut4,
     "PD OUT 4 Byte.Bit offset: %d.%d   Size: %d bits\n", "PD OUT4 Byte.Bit offset: %d.%d   Size: %d bits\n"},
};

// An area of size 0 is left out, so a slave without process data adds no line. The offset is split
// into byte and bit: a bit offset of 83 is shown as 10.3, from 83 / 8 and 83 % 8.
EC_T_VOID PrintPdAreas(T_DEMO_THREAD_PARAM* pParm, const EC_T_CFG_SLAVE_INFO& oCfg, EC_T_BOOL bBusList)
{
    for (const PdArea& oArea : kPdAreas) {
        const EC_T_DWORD dwSize = oCfg.*oArea.pdwSize;
        if (dwSize == 0) {
            continue;
        }
        const EC_T_DWORD dwOffs = oCfg.*oArea.pdwOffs;
        DIAG_LOG(pParm, kLevelInfo, bBusList ? oArea.szBusFormat : oArea.szCfgFormat, (int)(dwOffs / 8),
                 (int)(dwOffs % 8), (int)dwSize);
    }
}

// The product text is looked up with the vendor as well as the code, because vendors number their
// products independently. The raw numbers stand beside the names, so an identity can be read even
// if its text says little.
EC_T_VOID PrintIdentity(T_DEMO_THREAD_PARAM* pParm, EC_T_DWORD dwVendorId, EC_T_DWORD dwProductCode,
                        EC_T_DWORD dwRevisionNumber, EC_T_DWORD dwSerialNumber)
{
    const T_eEtherCAT_Vendor eVendor = (T_eEtherCAT_Vendor)dwVendorId;
    DIAG_LOG(pParm, kLevelInfo, "Vendor ID...........: 0x%08X = %s\n", (unsigned)dwVendorId, SlaveVendorText(eVendor));
    DIAG_LOG(pParm, kLevelInfo, "Product Code........: 0x%08X = %s\n", (unsigned)dwProductCode,
             SlaveProdCodeText(eVendor, (T_eEtherCAT_ProductCode)dwProductCode));
    DIAG_LOG(pParm, kLevelInfo, "Revision............: 0x%08X   Serial Number: %d\n", (unsigned)dwRevisionNumber,
             (int)dwSerialNumber);
}

/* lines 1 to 10 of a bus slave */
EC_T_VOID PrintBusSlaveHead(T_DEMO_THREAD_PARAM* pParm, EC_T_DWORD dwPosition, const EC_T_BUS_SLAVE_INFO& oBus)
{
    DIAG_LOG(pParm, kLevelInfo, kStarLine);
    DIAG_LOG(pParm, kLevelInfo, "Slave ID............: 0x%08X\n", (unsigned)oBus.dwSlaveId);
    DIAG_LOG(pParm, kLevelInfo, "Bus Index...........: %d\n", (int)dwPosition);
    DIAG_LOG(pParm, kLevelInfo, "Bus AutoInc Address.: 0x%04x\n", (unsigned)oBus.wAutoIncAddress);
    DIAG_LOG(pParm, kLevelInfo, "Bus Station Address.: 0x%04x (%4d)\n", (unsigned)oBus.wStationAddress,
             (int)oBus.wStationAddress);
    DIAG_LOG(pParm, kLevelInfo, "Bus Alias Address...: 0x%04x (%4d)\n", (unsigned)oBus.wAliasAddress,
             (int)oBus.wAliasAddress);
    PrintIdentity(pParm, oBus.dwVendorId, oBus.dwProductCode, oBus.dwRevisionNumber, oBus.dwSerialNumber);
    DIAG_LOG(pParm, kLevelInfo, "ESC Type............: %s (0x%x)  Revision: %d  Build: %d\n",
             ESCTypeText(oBus.byESCType), (unsigned)oBus.byESCType, (int)oBus.byESCRevision, (int)oBus.wESCBuild);
}

/* ports in the order the frame passes them: A, D, B, C */
EC_T_VOID PrintPorts(T_DEMO_THREAD_PARAM* pParm, const EC_T_BUS_SLAVE_INFO& oBus)
{
    // A port's index is both its bit in wPortState and its place in adwPortSlaveIds. With
    // wPortState 0x9, bits 0 and 3 are set, so A and D show yes while B and C show no.
    static const struct
    {
        EC_T_CHAR  cName;
        EC_T_DWORD dwIndex;
    } kPorts[] = {{'A', 0}, {'D', 3}, {'B', 1}, {'C', 2}};
    for (const auto& oPort : kPorts) {
        DIAG_LOG(pParm, kLevelInfo, "Connection at Port %c: %s (to 0x%08X)\n", oPort.cName,
                 LowerYesNo((oBus.wPortState & (1u << oPort.dwIndex)) ? EC_TRUE : EC_FALSE),
                 (unsigned)oBus.adwPortSlaveIds[oPort.dwIndex]);
    }
}

/* calls fnSlave(position, record) for each bus slave until a read fails */
template <typename F>
EC_T_VOID ForEachBusSlave(T_DEMO_THREAD_PARAM* pParm, F fnSlave)
{
    // The first failed read is taken as the end of the bus, so no slave count is needed, but a
    // read that fails halfway also ends the list there. The upper bound stops the walk if reads
    // keep succeeding: the last position, 0xFFFE, has address 2.
    for (EC_T_DWORD dwPos = 0; dwPos < kMaxPositions; dwPos++) {
        EC_T_BUS_SLAVE_INFO oBus;
        if (ztGetBusSlaveInfo(pParm->dwMasterID, EC_FALSE, AutoIncAddress(dwPos), &oBus) != EC_E_NOERROR) {
            return;
        }
        fnSlave(dwPos, oBus);
    }
}

EC_T_VOID PrintCfgSlave(T_DEMO_THREAD_PARAM* pParm, const EC_T_CFG_SLAVE_INFO& oCfg)
{
    DIAG_LOG(pParm, kLevelInfo, kStarLine);
    DIAG_LOG(pParm, kLevelInfo, "Slave ID............: 0x%08X\n", (unsigned)oCfg.dwSlaveId);
    DIAG_LOG(pParm, kLevelInfo, "Bus AutoInc Address.: 0x%04x\n", (unsigned)oCfg.wAutoIncAddress);
    DIAG_LOG(pParm, kLevelInfo, "Bus Station Address.: 0x%04x (%4d)\n", (unsigned)oCfg.wStationAddress,
             (int)oCfg.wStationAddress);
    PrintIdentity(pParm, oCfg.dwVendorId, oCfg.dwProductCode, oCfg.dwRevisionNumber, oCfg.dwSerialNumber);
    PrintPdAreas(pParm, oCfg, EC_FALSE);
    // One bit per protocol, from bit 0 in the order of the name table, with VoE at bit 5. A value
    // of 0x0C has bits 2 and 3 set and names CoE and FoE.
    const EC_T_DWORD dwProtocols = oCfg.dwMbxSupportedProtocols;
    if (dwProtocols != 0) {
        static const EC_T_CHAR* const kProtocolNames[] = {"AoE ", "EoE ", "CoE ", "FoE ", "SoE "};
        const EC_T_CHAR*              aszNames[5];
        for (EC_T_DWORD i = 0; i < 5; i++) {
            // An absent protocol becomes an empty string, because the format has a fixed number of
            // %s and needs an argument for each.
            aszNames[i] = (dwProtocols & (1u << i)) ? kProtocolNames[i] : "";
        }
        DIAG_LOG(pParm, kLevelInfo, "Protocol supported: %s%s%s%s%s%s\n", aszNames[0], aszNames[1], aszNames[2],
                 aszNames[3], aszNames[4], (dwProtocols & (1u << kMbxProtocolVoEBit)) ? "VoE " : "\n");
        DIAG_LOG(pParm, kLevelInfo, "Mailbox size   out: %06d / in: %06d\n", (int)oCfg.dwMbxOutSize,
                 (int)oCfg.dwMbxInSize);
        // One size other than 0 is enough for the boot mailbox line; it then shows both.
        if ((oCfg.dwMbxOutSize2 != 0) || (oCfg.dwMbxInSize2 != 0)) {
            DIAG_LOG(pParm, kLevelInfo, "BootMbx size   out: %06d / in: %06d\n", (int)oCfg.dwMbxOutSize2,
                     (int)oCfg.dwMbxInSize2);
        }
    } else {
        DIAG_LOG(pParm, kLevelInfo, "Mailbox supported  : No\n");
    }
    /* hot-connect group 0 collects the slaves of no group: they are mandatory */
    DIAG_LOG(pParm, kLevelInfo, "Slave is optional  : %s\n", YesNo((oCfg.dwHCGroupIdx != 0) ? EC_TRUE : EC_FALSE));
    DIAG_LOG(pParm, kLevelInfo, "Slave is present   : %s\n", YesNo(oCfg.bIsPresent));
    DIAG_LOG(pParm, kLevelInfo, "HC group is present: %s\n", YesNo(oCfg.bIsHCGroupPresent));
}

/* the search of both Find functions over positions 0 to dwLimit() - 1, the limit asked again before every step */
template <typename Limit, typename Read>
EC_T_BOOL FindFixedAddr(T_DEMO_THREAD_PARAM* pParm, EC_T_DWORD dwSlaveInstance, EC_T_DWORD dwVendorId,
                        EC_T_DWORD dwProductCode, EC_T_WORD* pwPhysAddr, Limit fnLimit, Read fnRead)
{
    // Counts the matches passed over so far. For instance 1 with matches at positions 2 and 5,
    // position 2 raises the count from 0 to 1, and position 5 finds it equal to the instance and
    // is returned.
    EC_T_DWORD dwMatches = 0;
    for (EC_T_DWORD dwPos = 0; dwPos < fnLimit(); dwPos++) {
        EC_T_DWORD dwFoundVendor  = 0;
        EC_T_DWORD dwFoundProduct = 0;
        EC_T_WORD  wFoundStation  = 0;
        const EC_T_DWORD dwRes    = fnRead(AutoIncAddress(dwPos), &dwFoundVendor, &dwFoundProduct, &wFoundStation);
        // A position that cannot be read is logged and skipped. It does not count as a match, so
        // the numbering of the instances runs over readable slaves.
        if (dwRes != EC_E_NOERROR) {
            DIAG_LOG(pParm, kLevelError, "PrintSlaveInfos() ztGetBusSlaveInfo return with error 0x%x\n",
                     (unsigned)dwRes);
            continue;
        }
        if ((dwFoundVendor != dwVendorId) || (dwFoundProduct != dwProductCode)) {
            continue;
        }
        if (dwMatches == dwSlaveInstance) {
            *pwPhysAddr = wFoundStation;
            return EC_TRUE;
        }
        dwMatches++;
    }
    // Either the limit was reached with fewer than dwSlaveInstance + 1 matches, or it was 0 from
    // the start.
    return EC_FALSE;
}

} // namespace

EC_T_BOOL PrintSlaveInfos(T_DEMO_THREAD_PARAM* pDemoThreadParam)
{
    T_DEMO_THREAD_PARAM* pParm = pDemoThreadParam;
    // The ports come before the crossed-line entry here, the other way round from
    // PrintBusSlavesInfo; the configured data follow last because they may be missing.
    ForEachBusSlave(pParm, [pParm](EC_T_DWORD dwPos, const EC_T_BUS_SLAVE_INFO& oBus) {
        PrintBusSlaveHead(pParm, dwPos, oBus);
        PrintPorts(pParm, oBus);
        DIAG_LOG(pParm, kLevelInfo, "Line Crossed........: %s\n", LowerYesNo(oBus.bLineCrossed));
        EC_T_CFG_SLAVE_INFO oCfg;
        // EC_TRUE goes with a station address, while the walks pass EC_FALSE with an
        // auto-increment address, so flag and address have to change together. If the lookup
        // fails, the return ends this slave's block and the walk goes on with the next slave.
        if (ztGetCfgSlaveInfo(pParm->dwMasterID, EC_TRUE, oBus.wStationAddress, &oCfg) != EC_E_NOERROR) {
            return;
        }
        DIAG_LOG(pParm, kLevelInfo, "Cfg Station Address.: 0x%04x (%4d)\n", (unsigned)oCfg.wStationAddress,
                 (int)oCfg.wStationAddress);
        PrintPdAreas(pParm, oCfg, EC_TRUE);
    });
    return EC_TRUE;
}

EC_T_VOID PrintBusSlavesInfo(T_DEMO_THREAD_PARAM* pDemoThreadParam)
{
    T_DEMO_THREAD_PARAM* pParm = pDemoThreadParam;
    DIAG_LOG(pParm, kLevelInfo, kBannerLine);
    DIAG_LOG(pParm, kLevelInfo, "=== Bus slaves ===================================\n");
    DIAG_LOG(pParm, kLevelInfo, kBannerLine);
    ForEachBusSlave(pParm, [pParm](EC_T_DWORD dwPos, const EC_T_BUS_SLAVE_INFO& oBus) {
        PrintBusSlaveHead(pParm, dwPos, oBus);
        DIAG_LOG(pParm, kLevelInfo, "Line Crossed........: %s\n", oBus.bLineCrossed ? "yes" : "no \n");
        PrintPorts(pParm, oBus);
    });
    DIAG_LOG(pParm, kLevelInfo, kBannerLine);
}

EC_T_VOID PrintCfgSlavesInfo(T_DEMO_THREAD_PARAM* pDemoThreadParam)
{
    T_DEMO_THREAD_PARAM* pParm = pDemoThreadParam;
    DIAG_LOG(pParm, kLevelInfo, kBannerLine);
    DIAG_LOG(pParm, kLevelInfo, "=== Config slaves ================================\n");
    DIAG_LOG(pParm, kLevelInfo, kBannerLine);
    // Configured slaves are addressed by position just as bus slaves are, and the first failure
    // ends the list. The closing banner is outside the loop, so an empty list still gets its
    // frame.
    for (EC_T_DWORD dwPos = 0; dwPos < kMaxPositions; dwPos++) {
        EC_T_CFG_SLAVE_INFO oCfg;
        if (ztGetCfgSlaveInfo(pParm->dwMasterID, EC_FALSE, AutoIncAddress(dwPos), &oCfg) != EC_E_NOERROR) {
            break;
        }
        PrintCfgSlave(pParm, oCfg);
    }
    DIAG_LOG(pParm, kLevelInfo, kBannerLine);
}

EC_T_BOOL FindSlaveGetFixedAddr(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_DWORD dwSlaveInstance,
                                EC_T_DWORD dwVendorId, EC_T_DWORD dwProductCode, EC_T_WORD* pwPhysAddr)
{
    // Copied out so that both callbacks capture a plain number instead of the run record.
    const EC_T_DWORD dwMaster = pDemoThreadParam->dwMasterID;
    // The limit here is the number of connected slaves, asked from the master, so a failed read
    // below it is logged as an error and not taken as the end of the bus.
    return FindFixedAddr(
        pDemoThreadParam, dwSlaveInstance, dwVendorId, dwProductCode, pwPhysAddr,
        [dwMaster] { return ztGetNumConnectedSlaves(dwMaster); },
        [dwMaster](EC_T_WORD wAutoInc, EC_T_DWORD* pdwVendor, EC_T_DWORD* pdwProduct, EC_T_WORD* pwStation) {
            EC_T_BUS_SLAVE_INFO oBus;
            const EC_T_DWORD    dwRes = ztGetBusSlaveInfo(dwMaster, EC_FALSE, wAutoInc, &oBus);
            *pdwVendor                = oBus.dwVendorId;
            *pdwProduct               = oBus.dwProductCode;
            *pwStation                = oBus.wStationAddress;
            return dwRes;
        });
}

EC_T_BOOL FindCfgSlaveGetFixedAddr(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_DWORD dwSlaveInstance,
                                   EC_T_DWORD dwVendorId, EC_T_DWORD dwProductCode, EC_T_WORD* pwPhysAddr)
{
    const EC_T_DWORD dwMaster = pDemoThreadParam->dwMasterID;
    // The same search over the configuration, limited by the number of configured slaves. The
    // match is therefore made on the configured identity, not on what was read from the bus.
    return FindFixedAddr(
        pDemoThreadParam, dwSlaveInstance, dwVendorId, dwProductCode, pwPhysAddr,
        [dwMaster] { return ztGetNumConfiguredSlaves(dwMaster); },
        [dwMaster](EC_T_WORD wAutoInc, EC_T_DWORD* pdwVendor, EC_T_DWORD* pdwProduct, EC_T_WORD* pwStation) {
            EC_T_CFG_SLAVE_INFO oCfg;
            const EC_T_DWORD    dwRes = ztGetCfgSlaveInfo(dwMaster, EC_FALSE, wAutoInc, &oCfg);
            *pdwVendor                = oCfg.dwVendorId;
            *pdwProduct               = oCfg.dwProductCode;
            *pwStation                = oCfg.wStationAddress;
            return dwRes;
        });
}

EC_T_VOID FlushLogBuffer(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_CHAR* szLogBuffer)
{
    if (szLogBuffer[0] == '\0') {
        return;
    }
    // The search stops one short of the buffer's size. A text of 4094 characters still gets its
    // newline at index 4094 and its terminator at 4095; if the first 4095 characters hold no
    // terminator, the last byte becomes one and no newline is put in.
    const EC_T_CHAR* pEnd = (const EC_T_CHAR*)memchr(szLogBuffer, '\0', kLogBufferSize - 1);
    const size_t     nLen = (pEnd == EC_NULL) ? (kLogBufferSize - 1) : (size_t)(pEnd - szLogBuffer);
    if (nLen < kLogBufferSize - 1) {
        szLogBuffer[nLen]     = '\n';
        szLogBuffer[nLen + 1] = '\0';
    } else {
        szLogBuffer[kLogBufferSize - 1] = '\0';
    }
    // The buffer is an argument and not the format, so percent signs in the text are logged as
    // they are.
    DIAG_LOG(pDemoThreadParam, kLevelInfo, "%s\n", szLogBuffer);
    szLogBuffer[0] = '\0';
}

// The stack's result is dropped, so the caller does not learn of a failed call.
EC_T_VOID LinkDbgMsg(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1,
                     EC_T_CHAR* szMsg)
{
    (EC_T_VOID) ztEthDbgMsg(pDemoThreadParam->dwMasterID, byEthTypeByte0, byEthTypeByte1, szMsg);
}

// Blocks its caller while it polls the status, which has to be changed from elsewhere during the
// sleep. It must run in a task, as Task_sleep requires. A transfer that is not pending goes
// straight to the report.
EC_T_VOID HandleMbxTferReqError(T_DEMO_THREAD_PARAM* pDemoThreadParam, const EC_T_CHAR* szErrMsg,
                                EC_T_DWORD dwErrorCode, EC_T_MBXTFER* pMbxTfer)
{
    T_DEMO_THREAD_PARAM* pParm = pDemoThreadParam;
    for (EC_T_DWORD i = 0; (i < kMbxWaitRounds) && (pMbxTfer->eTferStatus == eMbxTferStatus_Pend); i++) {
        DIAG_LOG(pParm, kLevelError, "%s: waiting for mailbox transfer response\n", szErrMsg);
        // Task_sleep counts system clock ticks, so 2000 means two seconds with a tick of 1 ms.
        Task_sleep(kMbxWaitRoundMs);
    }
    // Asked again because the loop ends either with an answer or with the last round. After a
    // time-out dwErrorCode is not reported.
    if (pMbxTfer->eTferStatus == eMbxTferStatus_Pend) {
        DIAG_LOG(pParm, kLevelError, "%s: timeout waiting for mailbox transfer response\n", szErrMsg);
        return;
    }
    // The code is the one the caller passed in before the wait; the transfer's own dwErrorCode is
    // not looked at here.
    if (dwErrorCode != EC_E_NOERROR) {
        DIAG_LOG(pParm, kLevelError, "%s: MbxTferReqError: %s (0x%lx)\n", szErrMsg, ecatGetText(dwErrorCode),
                 (unsigned long)dwErrorCode);
    }
}
