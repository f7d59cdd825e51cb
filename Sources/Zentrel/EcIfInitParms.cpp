/*
 * The master initialisation parameters: the check every incoming record
 * passes, the stored copy's read-back and the settings that may change while
 * the instance runs.
 *
 * A record is versioned by dwSize (its length on the target): a field whose
 * target extent lies beyond dwSize is never read and counts as 0. The field
 * table below knows each field's target extent and where it lives in this
 * build's layout, so the same rule holds on the 64-bit host.
 */
#include "EcIf.h"
#include "EcIfInitParms.h"

#include <stddef.h>
#include <string.h>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"

namespace {

// The kind steers two things: how LogFields prints a field, and whether FieldValue reads it as a
// number or only tests it for null. A pointer needs its own kind because its width here may differ
// from the 4 bytes it takes on the target.
enum EFieldKind
{
    eField_Hex,     /* printed in hexadecimal */
    eField_Dec,     /* printed in decimal */
    eField_Pointer, /* printed as 1 when set */
    eField_Silent   /* copied, never printed */
};

// Each entry holds two sets of coordinates that must not be mixed. The target offset and size are
// only ever compared with a record's dwSize, while nOffset and nSize are the ones used to touch
// memory in this build.
typedef struct
{
    const EC_T_CHAR* szName;
    EC_T_DWORD       dwTargetOffset;
    EC_T_DWORD       dwTargetSize;
    size_t           nOffset; /* in this build */
    size_t           nSize;   /* in this build */
    EFieldKind       eKind;
} T_PARM_FIELD;

// Takes the build's offset and size from the structure itself, so only the target numbers are kept
// by hand. The null pointer inside sizeof is never dereferenced, and nested members such as
// LogParms.dwLogLevel work as well.
#define EC_PARM_FIELD(name, member, tgtOffset, tgtSize, kind)                                                      \
    {                                                                                                              \
        name, tgtOffset, tgtSize, offsetof(EC_T_INIT_MASTER_PARMS, member),                                        \
            sizeof(((EC_T_INIT_MASTER_PARMS*)0)->member), kind                                                     \
    }

// A member without an entry here is neither copied by EcInitMasterParmsRead, nor counted by
// EcInitMasterParmsBytes, nor logged. The order of entries is the order of the log lines. Target
// offsets may leave gaps, as between byVLANPrio, which ends at 67, and dwLogLevel at 72.
const T_PARM_FIELD C_aFields[] = {
    EC_PARM_FIELD("dwSignature", dwSignature, 0, 4, eField_Hex),
    EC_PARM_FIELD("dwSize", dwSize, 4, 4, eField_Dec),
    EC_PARM_FIELD("pOsParms", pOsParms, 8, 4, eField_Pointer),
    EC_PARM_FIELD("pLinkParms", pLinkParms, 12, 4, eField_Pointer),
    EC_PARM_FIELD("pLinkParmsRed", pLinkParmsRed, 16, 4, eField_Pointer),
    EC_PARM_FIELD("dwBusCycleTimeUsec", dwBusCycleTimeUsec, 20, 4, eField_Dec),
    EC_PARM_FIELD("dwMaxBusSlaves", dwMaxBusSlaves, 24, 4, eField_Dec),
    EC_PARM_FIELD("dwMaxAcycFramesQueued", dwMaxAcycFramesQueued, 28, 4, eField_Dec),
    EC_PARM_FIELD("dwAdditionalEoEEndpoints", dwAdditionalEoEEndpoints, 32, 4, eField_Dec),
    EC_PARM_FIELD("dwMaxAcycBytesPerCycle", dwMaxAcycBytesPerCycle, 36, 4, eField_Dec),
    EC_PARM_FIELD("dwMaxAcycFramesPerCycle", dwMaxAcycFramesPerCycle, 40, 4, eField_Dec),
    EC_PARM_FIELD("dwMaxAcycCmdsPerCycle", dwMaxAcycCmdsPerCycle, 44, 4, eField_Dec),
    EC_PARM_FIELD("dwMaxSlavesProcessedPerCycle", dwMaxSlavesProcessedPerCycle, 48, 4, eField_Dec),
    EC_PARM_FIELD("dwEcatCmdMaxRetries", dwEcatCmdMaxRetries, 52, 4, eField_Dec),
    EC_PARM_FIELD("dwEcatCmdTimeout", dwEcatCmdTimeout, 56, 4, eField_Dec),
    EC_PARM_FIELD("bVLANEnable", bVLANEnable, 60, 4, eField_Dec),
    EC_PARM_FIELD("wVLANId", wVLANId, 64, 2, eField_Dec),
    EC_PARM_FIELD("byVLANPrio", byVLANPrio, 66, 1, eField_Dec),
    EC_PARM_FIELD("LogParms.dwLogLevel", LogParms.dwLogLevel, 72, 4, eField_Dec),
    EC_PARM_FIELD("LogParms.pfLogMsg", LogParms.pfLogMsg, 76, 4, eField_Pointer),
    EC_PARM_FIELD("LogParms.pLogContext", LogParms.pLogContext, 80, 4, eField_Pointer),
    EC_PARM_FIELD("MasterRedParms.bEnabled", MasterRedParms.bEnabled, 88, 4, eField_Dec),
    EC_PARM_FIELD("MasterRedParms.wMasterPdOutSize", MasterRedParms.wMasterPdOutSize, 92, 2, eField_Dec),
    EC_PARM_FIELD("MasterRedParms.wMasterPdInSize", MasterRedParms.wMasterPdInSize, 94, 2, eField_Dec),
    EC_PARM_FIELD("MasterRedParms.dwMaxAcycFramesPerCycle", MasterRedParms.dwMaxAcycFramesPerCycle, 96, 4, eField_Dec),
    EC_PARM_FIELD("MasterRedParms.bUpdateSlavePdOut", MasterRedParms.bUpdateSlavePdOut, 100, 4, eField_Dec),
    EC_PARM_FIELD("MasterRedParms.bUpdateSlavePdIn", MasterRedParms.bUpdateSlavePdIn, 104, 4, eField_Dec),
    EC_PARM_FIELD("MasterRedParms.dwReserved", MasterRedParms.dwReserved, 108, 4, eField_Silent),
    EC_PARM_FIELD("dwMaxS2SMbxSize", dwMaxS2SMbxSize, 112, 4, eField_Dec),
    EC_PARM_FIELD("dwMaxQueuedS2SMbxTfer", dwMaxQueuedS2SMbxTfer, 116, 4, eField_Dec),
    EC_PARM_FIELD("wMaxSlavesProcessedPerBusScanStep", wMaxSlavesProcessedPerBusScanStep, 120, 2, eField_Silent),
    EC_PARM_FIELD("wReserved", wReserved, 122, 2, eField_Silent),
    EC_PARM_FIELD("dwReserved", dwReserved, 124, 4, eField_Silent),
};

// A field counts only when its last target byte lies inside dwSize; one that is cut in half is
// treated as absent. LogParms.pLogContext, for example, covers target bytes 80 to 83, so dwSize 84
// includes it (80 + 4 <= 84) and dwSize 82 does not.
EC_T_BOOL FieldWithin(const T_PARM_FIELD& oField, EC_T_DWORD dwSize)
{
    return ((oField.dwTargetOffset + oField.dwTargetSize) <= dwSize) ? EC_TRUE : EC_FALSE;
}

/* the value of a field of at most 4 bytes, or 1/0 for a pointer */
EC_T_DWORD FieldValue(const EC_T_INIT_MASTER_PARMS* pParms, const T_PARM_FIELD& oField)
{
    const EC_T_BYTE* pbyField = (const EC_T_BYTE*)pParms + oField.nOffset;
    // The whole pointer is fetched at this build's width before the null test. Reading just 4
    // bytes on a 64-bit host could miss a pointer whose set bits are all in the other half.
    if (oField.eKind == eField_Pointer) {
        EC_T_VOID* pv = EC_NULL;
        memcpy(&pv, pbyField, sizeof(pv));
        return (pv != EC_NULL) ? 1 : 0;
    }
    EC_T_DWORD dwValue = 0;
    if (oField.nSize == 1) {
        dwValue = *pbyField;
    } else if (oField.nSize == 2) {
        EC_T_WORD w = 0;
        memcpy(&w, pbyField, sizeof(w));
        dwValue = w;
    } else {
        // Reached for any size other than 1 or 2, and always takes 4 bytes, so a wider numeric
        // field added to the table would need a branch of its own.
        memcpy(&dwValue, pbyField, sizeof(dwValue));
    }
    return dwValue;
}

// CheckMasterParms calls this ahead of its signature test, so a record that is then rejected still
// shows up in the verbose log. pParms must not be null.
EC_T_VOID LogFields(const EC_T_LOG_PARMS* pLog, const EC_T_INIT_MASTER_PARMS* pParms)
{
    if (!EC_LOG_ENABLED(pLog, EC_LOG_LEVEL_VERBOSE)) {
        return;
    }
    for (const T_PARM_FIELD& oField : C_aFields) {
        // The size test comes before FieldValue is called, so fields past the record's dwSize are
        // skipped and not printed as 0.
        if ((oField.eKind == eField_Silent) || !FieldWithin(oField, pParms->dwSize)) {
            continue;
        }
        // The column width fits the longest printed name in each group: 38 characters for
        // MasterRedParms.dwMaxAcycFramesPerCycle against 39, and 28 for
        // dwMaxSlavesProcessedPerCycle against 30. A longer name would run into its value. The 15
        // is the length of the prefix including its dot.
        EC_T_INT nWidth = (strncmp(oField.szName, "MasterRedParms.", 15) == 0) ? 39 : 30;
        if (oField.eKind == eField_Hex) {
            EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "EC_T_INIT_MASTER_PARMS::%-*s0x%x\n", nWidth, oField.szName,
                      FieldValue(pParms, oField));
        } else {
            // The value is printed as signed, so anything above 0x7FFFFFFF appears as a negative
            // number.
            EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "EC_T_INIT_MASTER_PARMS::%-*s%d\n", nWidth, oField.szName,
                      (EC_T_INT)FieldValue(pParms, oField));
        }
    }
}

} // namespace

/* ---- the record's fields by dwSize ----------------------------------------------------------- */

EC_T_VOID EcInitMasterParmsRead(const EC_T_INIT_MASTER_PARMS* pParms, EC_T_INIT_MASTER_PARMS* pCopy)
{
    // Clearing first is what gives the fields beyond dwSize their 0 or null value. The two records
    // must not overlap, because this would wipe the source before it is read.
    memset(pCopy, 0, sizeof(*pCopy));
    for (const T_PARM_FIELD& oField : C_aFields) {
        if (FieldWithin(oField, pParms->dwSize)) {
            // Both records have this build's layout, so one offset serves both sides. dwSize is
            // copied unchanged and remains a length on the target, not the size of the copy.
            memcpy((EC_T_BYTE*)pCopy + oField.nOffset, (const EC_T_BYTE*)pParms + oField.nOffset, oField.nSize);
        }
    }
}

// Translates a target length into the number of bytes the same fields span in this build. With
// dwSize 20 the record ends after the three pointers; where pointers take 8 bytes the result is at
// least 32. A dwSize too small for any field gives 0.
size_t EcInitMasterParmsBytes(EC_T_DWORD dwSize)
{
    size_t nEnd = 0;
    for (const T_PARM_FIELD& oField : C_aFields) {
        if (FieldWithin(oField, dwSize)) {
            // Taking the maximum keeps the result independent of the order of the table.
            nEnd = EC_MAX(nEnd, oField.nOffset + oField.nSize);
        }
    }
    return nEnd;
}

/* ---- CQuorInterface ---------------------------------------------------------------------------- */

EC_T_DWORD CQuorInterface::CheckMasterParms(const EC_T_INIT_MASTER_PARMS* pParms)
{
    if (pParms == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "CQuorInterface::CheckMasterParms(): no parameters provided!\n");
        return EC_E_INVALIDPARM;
    }
    LogFields(&m_oLogParms, pParms);
    // Pattern and version are compared separately so that the log tells them apart; the return
    // code is the same for both.
    if ((pParms->dwSignature & EC_INIT_MASTER_PARMS_PATTERN_MASK) !=
        (EC_INIT_MASTER_PARMS_SIGNATURE & EC_INIT_MASTER_PARMS_PATTERN_MASK)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "CQuorInterface::CheckMasterParms() Invalid validation pattern!\n");
        return EC_E_SIGNATURE_MISMATCH;
    }
    if ((pParms->dwSignature & EC_INIT_MASTER_PARMS_VERSION_MASK) !=
        (EC_INIT_MASTER_PARMS_SIGNATURE & EC_INIT_MASTER_PARMS_VERSION_MASK)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "CQuorInterface::CheckMasterParms() Invalid version (incompatible)!\n");
        return EC_E_SIGNATURE_MISMATCH;
    }
    // Must stay ahead of the direct read of dwBusCycleTimeUsec below, which does not go through
    // FieldWithin and relies on the minimum size reaching past target byte 23.
    if (pParms->dwSize < EC_INIT_MASTER_PARMS_MIN_SIZE) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "CQuorInterface::CheckMasterParms() parameter set too small!\n");
        return EC_E_INVALIDPARM;
    }
    if (pParms->dwBusCycleTimeUsec == 0) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "CQuorInterface::CheckMasterParms() dwBusCycleTimeUsec missing!\n");
        return EC_E_INVALIDPARM;
    }
    return EC_E_NOERROR;
}

// Builds one contiguous copy in the caller's buffer: the record first, then the OS, main link and
// redundant link blocks, with the record's three block pointers redirected into that same buffer.
// A block that does not fit leaves its pointer null and the call still succeeds, so callers have
// to test the pointers.
EC_T_DWORD CQuorInterface::GetMasterParms(EC_T_INIT_MASTER_PARMS* pParms, EC_T_DWORD dwParmsBufSize)
{
    const EC_T_INIT_MASTER_PARMS* pStored = m_oVelEcatDesc.pInitMasterParms;
    if (pStored == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "CQuorInterface::GetMasterParms(): parameters missing!\n");
        return EC_E_INVALIDSTATE;
    }
    size_t nRecord = EcInitMasterParmsBytes(pStored->dwSize);
    // Two lengths have to fit: the one the record states for the target and the one it really
    // occupies here, which can be larger because of wider pointers.
    if ((pParms == EC_NULL) || (dwParmsBufSize < pStored->dwSize) || (dwParmsBufSize < nRecord)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "CQuorInterface::GetMasterParms(): buffer too small!\n");
        return EC_E_INVALIDPARM;
    }
    memcpy(pParms, pStored, nRecord);
    // The copy has just brought over the addresses of the stored blocks. They are cleared so that
    // a pointer is set again only once its block has been copied into the buffer.
    pParms->pOsParms      = EC_NULL;
    pParms->pLinkParms    = EC_NULL;
    pParms->pLinkParmsRed = EC_NULL;

    /* the blocks behind the record, each where it fits */
    EC_T_BYTE* pbyBuf  = (EC_T_BYTE*)pParms;
    // Blocks start at a multiple of the pointer size, counted from the start of the buffer, so the
    // buffer itself has to be suitably aligned. With 8-byte pointers, a record ending at 150 puts
    // the first block at 152.
    size_t     nUsed   = EcCfgRoundUp((EC_T_DWORD)nRecord, sizeof(EC_T_VOID*));
    struct
    {
        const EC_T_VOID* pvBlock;
        size_t           nBytes;
        EC_T_VOID**      ppvCopy;
        const EC_T_CHAR* szMsg;
    } aBlocks[] = {
        {pStored->pOsParms,
         sizeof(EC_T_OS_PARMS),
         (EC_T_VOID**)&pParms->pOsParms, "CQuorInterface::GetMasterParms(): buffer too small to store OS parms\n"},
        {pStored->pLinkParms,
         (pStored->pLinkParms == EC_NULL) ? 0 : (size_t)pStored->pLinkParms->dwSize,
         (EC_T_VOID**)&pParms->pLinkParms, "CQuorInterface::GetMasterParms(): buffer too small to store Main Link parms\n"},
        {pStored->pLinkParmsRed,
         (pStored->pLinkParmsRed == EC_NULL) ? 0 : (size_t)pStored->pLinkParmsRed->dwSize,
         (EC_T_VOID**)&pParms->pLinkParmsRed, "CQuorInterface::GetMasterParms(): buffer too small to store Red Link parms\n"},
    };
    // Array order decides who gets the space first, and a skipped block does not end the loop.
    // With 100 bytes left and blocks of 40, 80 and 48 bytes, the first is stored, the second is
    // skipped (40 + 80 > 100) and the third still fits (40 + 48 = 88).
    for (auto& oBlock : aBlocks) {
        if (oBlock.pvBlock == EC_NULL) {
            continue;
        }
        if ((nUsed + oBlock.nBytes) > dwParmsBufSize) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_INFO, "%s", oBlock.szMsg);
            continue;
        }
        // The copy is flat: pointers held inside a block keep their stored values.
        memcpy(pbyBuf + nUsed, oBlock.pvBlock, oBlock.nBytes);
        *oBlock.ppvCopy = pbyBuf + nUsed;
        nUsed           = EcCfgRoundUp((EC_T_DWORD)(nUsed + oBlock.nBytes), sizeof(EC_T_VOID*));
    }
    return EC_E_NOERROR;
}

// All checks come before the first write, so a rejected record leaves the stored one untouched.
// Fields in neither list below, apart from the two log pointers, keep their stored values without
// any message; so does the stored dwSize, which goes on governing GetMasterParms.
EC_T_DWORD CQuorInterface::SetMasterParms(const EC_T_INIT_MASTER_PARMS* pParms)
{
    EC_T_DWORD dwRes = CheckMasterParms(pParms);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_INIT_MASTER_PARMS* pStored = m_oVelEcatDesc.pInitMasterParms;
    CZentrel*               pMaster = m_oVelEcatDesc.poMaster;
    if ((pStored == EC_NULL) || (pMaster == EC_NULL)) {
        return EC_E_INVALIDSTATE;
    }
    /* the caller's record read only within its dwSize */
    EC_T_INIT_MASTER_PARMS oNew;
    // A field missing from a short record takes part as 0, not as "unchanged". With dwSize 60,
    // bVLANEnable (target bytes 60 to 63) reads as 0, so the call is refused if the stored flag is
    // set.
    EcInitMasterParmsRead(pParms, &oNew);

    if (!SizedStructureEquals(oNew.pOsParms, pStored->pOsParms)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "CQuorInterface::ChangeMasterParms(): changing OS parms is not supported!\n");
        return EC_E_NOTSUPPORTED;
    }
    if (!SizedStructureEquals(oNew.pLinkParms, pStored->pLinkParms)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "CQuorInterface::ChangeMasterParms(), Main Link parms: changing Link parms is not supported!\n");
        return EC_E_NOTSUPPORTED;
    }
    if (!SizedStructureEquals(oNew.pLinkParmsRed, pStored->pLinkParmsRed)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "CQuorInterface::ChangeMasterParms(), Red Link parms: changing Link parms is not supported!\n");
        return EC_E_NOTSUPPORTED;
    }
    // Values of different widths are widened to EC_T_DWORD so that one loop can compare them. The
    // first difference ends the call, so only that name is logged.
    const struct
    {
        EC_T_DWORD       dwNew;
        EC_T_DWORD       dwOld;
        const EC_T_CHAR* szName;
    } aFixed[] = {
        {oNew.dwMaxBusSlaves, pStored->dwMaxBusSlaves, "dwMaxBusSlaves"},
        {oNew.dwMaxAcycFramesQueued, pStored->dwMaxAcycFramesQueued, "dwMaxAcycFramesQueued"},
        {oNew.dwAdditionalEoEEndpoints, pStored->dwAdditionalEoEEndpoints, "dwAdditionalEoEEndpoints"},
        {(EC_T_DWORD)oNew.bVLANEnable, (EC_T_DWORD)pStored->bVLANEnable, "bVLANEnable"},
        {oNew.wVLANId, pStored->wVLANId, "wVLANId"},
        {oNew.byVLANPrio, pStored->byVLANPrio, "byVLANPrio"},
        {(EC_T_DWORD)oNew.MasterRedParms.bEnabled, (EC_T_DWORD)pStored->MasterRedParms.bEnabled, "MasterRedParms.bEnabled"},
    };
    for (const auto& oFixed : aFixed) {
        if (oFixed.dwNew != oFixed.dwOld) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "CQuorInterface::ChangeMasterParms(), changing %s is not supported!\n",
                      oFixed.szName);
            return EC_E_NOTSUPPORTED;
        }
    }

    // Each entry points into the stored record, so the loop below can compare, log and write in
    // place.
    struct
    {
        EC_T_DWORD       dwNew;
        EC_T_DWORD*      pdwStored;
        const EC_T_CHAR* szName;
    } aChangeable[] = {
        {oNew.dwBusCycleTimeUsec, &pStored->dwBusCycleTimeUsec, "dwBusCycleTimeUsec"},
        {oNew.dwMaxAcycBytesPerCycle, &pStored->dwMaxAcycBytesPerCycle, "dwMaxAcycBytesPerCycle"},
        {oNew.dwMaxAcycFramesPerCycle, &pStored->dwMaxAcycFramesPerCycle, "dwMaxAcycFramesPerCycle"},
        {oNew.dwMaxAcycCmdsPerCycle, &pStored->dwMaxAcycCmdsPerCycle, "dwMaxAcycCmdsPerCycle"},
        {oNew.dwMaxSlavesProcessedPerCycle, &pStored->dwMaxSlavesProcessedPerCycle, "dwMaxSlavesProcessedPerCycle"},
        {oNew.dwEcatCmdMaxRetries, &pStored->dwEcatCmdMaxRetries, "dwEcatCmdMaxRetries"},
        {oNew.dwEcatCmdTimeout, &pStored->dwEcatCmdTimeout, "dwEcatCmdTimeout"},
        {oNew.LogParms.dwLogLevel, &pStored->LogParms.dwLogLevel, "dwLogLevel"},
    };
    for (auto& oChange : aChangeable) {
        // Equal values are skipped, so repeating the same settings logs nothing and does not
        // recompute the order timeout.
        if (oChange.dwNew == *oChange.pdwStored) {
            continue;
        }
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_INFO, "CQuorInterface::ChangeMasterParms(): changing %s from %d to %d\n",
                  oChange.szName, (EC_T_INT)*oChange.pdwStored, (EC_T_INT)oChange.dwNew);
        *oChange.pdwStored = oChange.dwNew;
        // The address identifies the entry. The bus cycle time comes first in the list, so this
        // retry calculation still sees the old retry and timeout settings; the call after the loop
        // repeats it with the final ones.
        if (oChange.pdwStored == &pStored->dwBusCycleTimeUsec) {
            CalculateDefaultMcSmOrderTimeout(oNew.dwBusCycleTimeUsec);
            pMaster->CalculateAcycCmdRetry(pStored);
        }
    }
    // The log pointers are replaced without comparison or message. A record too short to hold them
    // sets both to null.
    pStored->LogParms.pLogContext = oNew.LogParms.pLogContext;
    pStored->LogParms.pfLogMsg    = oNew.LogParms.pfLogMsg;

    // These calculations take their input from the stored record, so they have to follow the loop
    // above. They run even when no value has changed.
    pMaster->CalculateMaxAcycCmdsPerFrame(pStored);
    pMaster->CalculateMaxAcycBytesPerCycle(pStored);
    pMaster->CalculateMaxAcycFramesPerCycle(pStored);
    pMaster->CalculateMaxAcycCmdsPerCycle(pStored);
    pMaster->CalculateAcycCmdRetry(pStored);

    EC_T_WORD wPerCycle = (EC_T_WORD)(pStored->dwMaxSlavesProcessedPerCycle & 0xFFFF);
    // A stored 0 means no separate limit, and the bus slave maximum is used: 0 with 256 bus slaves
    // gives 256, while 20 gives 20.
    pMaster->m_wMaxSlavesProcessedPerCycle = (pStored->dwMaxSlavesProcessedPerCycle == 0)
                                                 ? (EC_T_WORD)pStored->dwMaxBusSlaves
                                                 : wPerCycle;
    // Falls back to the per-cycle limit, so it must come after the assignment above. The value
    // tested is the stored one, not the caller's.
    pMaster->m_wMaxSlavesProcessedPerBusScanStep = (pStored->wMaxSlavesProcessedPerBusScanStep == 0)
                                                       ? pMaster->m_wMaxSlavesProcessedPerCycle
                                                       : pStored->wMaxSlavesProcessedPerBusScanStep;
    return EC_E_NOERROR;
}

// Changes the cycle time alone, without CheckMasterParms, which is why 0 is refused here too.
// Unlike SetMasterParms it works without a master: the stored value and the order timeout are
// updated, and only the retry calculation is left out.
EC_T_DWORD CQuorInterface::SetMasterInitParmBusCycleTimeUsec(EC_T_DWORD dwBusCycleTimeUsec)
{
    if ((dwBusCycleTimeUsec == 0) || (m_oVelEcatDesc.pInitMasterParms == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    m_oVelEcatDesc.pInitMasterParms->dwBusCycleTimeUsec = dwBusCycleTimeUsec;
    CalculateDefaultMcSmOrderTimeout(dwBusCycleTimeUsec);
    if (m_oVelEcatDesc.poMaster != EC_NULL) {
        m_oVelEcatDesc.poMaster->CalculateAcycCmdRetry(m_oVelEcatDesc.pInitMasterParms);
    }
    return EC_E_NOERROR;
}

// Must be called whenever the bus cycle time changes, since the timeout is a stored result and
// does not follow by itself. A cycle of 500 us gives 7500 ms.
EC_T_VOID CQuorInterface::CalculateDefaultMcSmOrderTimeout(EC_T_DWORD dwBusCycleTimeUsec)
{
    /* 15000 cycles in ms: 15000 ms at 1000 us; 64-bit so that long cycles do not wrap */
    EC_T_UINT64 qwMs             = (EC_T_UINT64)dwBusCycleTimeUsec * 15000 / 1000;
    // The cap keeps the result within 32 bits and means 0xFFFFFFFF is never stored. It takes
    // effect from 286331153 us, where the product is 4294967295 ms and 4294967294 is kept.
    m_oVelEcatDesc.dwOrderTimeout = (EC_T_DWORD)EC_MIN(qwMs, (EC_T_UINT64)0xFFFFFFFEu);
}
