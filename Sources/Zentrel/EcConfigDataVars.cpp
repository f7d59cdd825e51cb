/*
 * CEcConfigData: the implicit bit variables of safety and fieldbus data types
 * that the ENI names only by a type name.
 */
#include "EcConfigData.h"

#include <string.h>

#include "EcError.h"
#include "EcPrintf.h"

namespace {

/* CoE data types */
const EC_T_WORD C_wTypeBoolean = 1;
const EC_T_WORD C_wTypeUnsigned8 = 5;
const EC_T_WORD C_wTypeUnsigned16 = 6;
const EC_T_WORD C_wTypeBit3 = 50;

/* the name with "[..]" behind it is cut to this length */
const EC_T_INT C_nPrefixMax = 101;

/* one implicit variable: its name format (with the variable's name or the prefix), bit offset from the
 * variable's, size and type */
struct SpecificVar
{
    // Formatted with a string and then the channel number; formats without %d leave the channel
    // unused.
    const EC_T_CHAR* szFormat;
    // EC_TRUE passes the shortened name with "[..]" appended, EC_FALSE the variable's plain name.
    EC_T_BOOL        bPrefix;
    EC_T_INT         nChannel; /* the %d of the name, 0 for none */
    EC_T_INT         nBitDelta;
    EC_T_INT         nBitSize;
    EC_T_WORD        wDataType;
};

// Ties a type name and a direction to the variables it implies. The same name in the other
// direction does not match.
struct SpecificType
{
    const EC_T_CHAR*   szType;
    EC_T_BOOL          bInput;
    const SpecificVar* aVars;
    EC_T_DWORD         dwNumVars;
};

/* channel k (1 to 4) at bit 7 + k */
#define EC_SAFE_CHANNELS(fmt)                                                                                   \
    {fmt, EC_TRUE, 1, 8, 1, C_wTypeBoolean}, {fmt, EC_TRUE, 2, 9, 1, C_wTypeBoolean},                          \
        {fmt, EC_TRUE, 3, 10, 1, C_wTypeBoolean}, {fmt, EC_TRUE, 4, 11, 1, C_wTypeBoolean}
// For a variable at bit offset 100 the four channels land on bits 108 to 111.
const SpecificVar C_aFsoe4098[] = {EC_SAFE_CHANNELS("*%s[..].InputChannel%d")};
const SpecificVar C_aFsoe4099[] = {EC_SAFE_CHANNELS("*%s[..].OutputChannel%d")};
#undef EC_SAFE_CHANNELS
const SpecificVar C_aFbInfo1[] = {
    {"*%s.Map State", EC_FALSE, 0, 0, 8, C_wTypeUnsigned8},
};
const SpecificVar C_aFbInfo3[] = {
    {"*%s.Map State", EC_FALSE, 0, 0, 8, C_wTypeUnsigned8},
    {"*%s.Diag State", EC_FALSE, 0, 8, 16, C_wTypeUnsigned16},
};
// Bits 3 to 6 and 10 to 13 get no variable.
const SpecificVar C_aFsoe4096[] = {
    {"*%s[..].Safety Project State", EC_TRUE, 0, 0, 3, C_wTypeBit3},
    {"*%s[..].Login State", EC_TRUE, 0, 7, 1, C_wTypeBoolean},
    {"*%s[..].Input Size Mismatch", EC_TRUE, 0, 8, 1, C_wTypeBoolean},
    {"*%s[..].Output Size Mismatch", EC_TRUE, 0, 9, 1, C_wTypeBoolean},
    {"*%s[..].TxPDO Toggle", EC_TRUE, 0, 14, 1, C_wTypeBoolean},
    {"*%s[..].TxPDO State", EC_TRUE, 0, 15, 1, C_wTypeBoolean},
};

// The count comes from sizeof, so vars must be a real array; a pointer would give a wrong number.
#define EC_SPECIFIC_TYPE(name, input, vars) {name, input, vars, sizeof(vars) / sizeof(vars[0])}
const SpecificType C_aSpecificTypes[] = {
    EC_SPECIFIC_TYPE("FSOE_4098", EC_TRUE, C_aFsoe4098),  EC_SPECIFIC_TYPE("FB Info 1", EC_TRUE, C_aFbInfo1),
    EC_SPECIFIC_TYPE("FB Info 3", EC_TRUE, C_aFbInfo3),   EC_SPECIFIC_TYPE("FSOE_4096", EC_TRUE, C_aFsoe4096),
    EC_SPECIFIC_TYPE("FSOE_4099", EC_FALSE, C_aFsoe4099),
};
#undef EC_SPECIFIC_TYPE

// Only a variable without a data type but with a type name qualifies. This is also what stops
// AddVarsForSpecificDataTypes from expanding its own additions, which carry a non-zero type.
const SpecificType* FindSpecificType(const EC_T_PD_VAR_INFO_INTERN* pVar, EC_T_BOOL bInput)
{
    if ((pVar->wDataType != 0) || (pVar->szSpecificDataType == EC_NULL)) {
        return EC_NULL;
    }
    for (const SpecificType& oType : C_aSpecificTypes) {
        if ((oType.bInput == bInput) && (strcmp(oType.szType, pVar->szSpecificDataType) == 0)) {
            return &oType;
        }
    }
    return EC_NULL;
}

} // namespace

// Starts from a zeroed entry, so the new variable has no specific type name of its own. The
// direction is taken from pBase, which puts it in the same list as the variable it was derived
// from.
EC_T_DWORD CEcConfigData::AddSpecificVar(const EC_T_PD_VAR_INFO_INTERN* pBase, const EC_T_CHAR* szName,
                                         EC_T_INT nBitOffs, EC_T_INT nBitSize, EC_T_WORD wDataType)
{
    EC_T_PD_VAR_INFO_INTERN oVar;
    memset(&oVar, 0, sizeof(oVar));
    EcSnprintf(oVar.szName, (EC_T_INT)sizeof(oVar.szName), "%s", szName);
    oVar.nBitOffs  = nBitOffs;
    oVar.nBitSize  = nBitSize;
    oVar.wDataType = wDataType;
    return CreateProcessVarInfoEntry(&oVar, pBase->bIsInputData, EC_NULL);
}

// Goes through the inputs, then the outputs, and adds the implied variables of each match through
// AddSpecificVar. The loop bound is read anew each round because the list grows meanwhile. The
// first failure ends the run, and variables added before it stay.
EC_T_DWORD CEcConfigData::AddVarsForSpecificDataTypes()
{
    for (EC_T_DWORD dwDir = 0; dwDir < 2; dwDir++) {
        EC_T_BOOL bInput = (dwDir == 0) ? EC_TRUE : EC_FALSE;
        /* variables appended here are scanned too, but carry a data type */
        for (EC_T_DWORD dwIdx = 0; dwIdx < (bInput ? m_dwNumProcessInputVarInfoEntries : m_dwNumProcessOutputVarInfoEntries);
             dwIdx++) {
            const EC_T_PD_VAR_INFO_INTERN* pVar  = bInput ? m_apoProcessInputVarInfo[dwIdx] : m_apoProcessOutputVarInfo[dwIdx];
            const SpecificType*            pType = (pVar == EC_NULL) ? EC_NULL : FindSpecificType(pVar, bInput);
            if (pType == EC_NULL) {
                continue;
            }
            EC_T_CHAR szPrefix[C_nPrefixMax + 1];
            // The formats bring their own "[..]" too: a variable "Term" becomes "Term[..]" here
            // and "*Term[..][..].InputChannel1" below. When a long name is cut, the appended
            // "[..]" is the first part to go.
            EcSnprintf(szPrefix, (EC_T_INT)sizeof(szPrefix), "%s[..]", pVar->szName);
            for (EC_T_DWORD dwVar = 0; dwVar < pType->dwNumVars; dwVar++) {
                const SpecificVar& oSpec = pType->aVars[dwVar];
                EC_T_CHAR          szName[sizeof(pVar->szName)];
                EcSnprintf(szName, (EC_T_INT)sizeof(szName), oSpec.szFormat, oSpec.bPrefix ? szPrefix : pVar->szName,
                           oSpec.nChannel);
                // Table offsets are relative: a "Diag State" of a variable at bit 40 starts at bit
                // 48.
                EC_T_DWORD dwRes = AddSpecificVar(pVar, szName, pVar->nBitOffs + oSpec.nBitDelta, oSpec.nBitSize, oSpec.wDataType);
                if (dwRes != EC_E_NOERROR) {
                    return dwRes;
                }
            }
        }
    }
    return EC_E_NOERROR;
}
