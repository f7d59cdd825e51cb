/*
 * Turns the catalogue macro into the row table and answers lookups on it by state and by tag. The
 * rows are expanded in the same order as the state enumeration, so a state minus the first row
 * state is its row index. The child ranges and the list of text-reading actions are computed at
 * compile time from the same macros, so the lookups share constant data only. Path descriptions
 * climb from parent to parent and use the caller's buffer.
 */
#include "EcConfigCatalogue.h"

#include <string.h>

#define EC_CFG_ROW(name, parent, tag, kind, action) \
    {(EC_T_WORD)eCfgState_##name, (EC_T_WORD)eCfgState_##parent, (EC_T_BYTE)eCfgKind_##kind, (EC_T_BYTE)eCfgAct_##action, tag},
const EC_T_CFG_ELEMENT_DESC C_aCfgElementDesc[] = {EC_CFG_CATALOGUE(EC_CFG_ROW)};
#undef EC_CFG_ROW
const EC_T_DWORD C_dwNumCfgElementDesc = sizeof(C_aCfgElementDesc) / sizeof(C_aCfgElementDesc[0]);

namespace {

const EC_T_DWORD C_dwFirstRowState = eCfgState_Root + 1;
// Row 0 is a real first child, that of Root, so 0 cannot stand for "no children".
const EC_T_WORD  C_wNoRow = 0xFFFF;

#define EC_CFG_PARENT(name, parent, tag, kind, action) (EC_T_WORD)eCfgState_##parent,
// The parents are listed a second time as constexpr, because the const row table cannot be read
// while the index is computed at compile time.
constexpr EC_T_WORD C_awParentOfRow[] = {EC_CFG_CATALOGUE(EC_CFG_PARENT)};
#undef EC_CFG_PARENT
constexpr EC_T_DWORD C_dwNumRows = sizeof(C_awParentOfRow) / sizeof(C_awParentOfRow[0]);

/* first child row and number of child rows of every state */
struct SChildIndex
{
    EC_T_WORD awFirst[eCfgState_COUNT];
    EC_T_WORD awCount[eCfgState_COUNT];
    constexpr SChildIndex() : awFirst(), awCount()
    {
        for (EC_T_DWORD s = 0; s < eCfgState_COUNT; s++) {
            awFirst[s] = C_wNoRow;
        }
        for (EC_T_DWORD r = 0; r < C_dwNumRows; r++) {
            EC_T_WORD wParent = C_awParentOfRow[r];
            // The first row seen fixes the start, the count covers all rows of the parent:
            // EcCfg_Cfg (state 6) gets first row 2 and count 4. The range is right only while
            // these rows are adjacent.
            if (awFirst[wParent] == C_wNoRow) {
                awFirst[wParent] = (EC_T_WORD)r;
            }
            awCount[wParent]++;
        }
    }
};

constexpr SChildIndex C_oChildIndex;

#define EC_CFG_VALUE_ACTION_ID(name) (EC_T_BYTE)eCfgAct_##name,
constexpr EC_T_BYTE C_abyValueActions[] = {EC_CFG_VALUE_ACTIONS(EC_CFG_VALUE_ACTION_ID)};
#undef EC_CFG_VALUE_ACTION_ID

struct SValueActions
{
    bool abReads[eCfgAct_COUNT];
    constexpr SValueActions() : abReads()
    {
        for (EC_T_BYTE byAction : C_abyValueActions) {
            abReads[byAction] = true;
        }
    }
};

constexpr SValueActions C_oValueActions;

} // namespace

// Stops the build when a fixed state is put between Root and the first row, which would shift
// states against rows.
static_assert(C_dwNumRows + C_dwFirstRowState == eCfgState_COUNT, "one row per element state");

const EC_T_CFG_ELEMENT_DESC* CfgElementOfState(EC_T_DWORD dwState)
{
    if ((dwState < C_dwFirstRowState) || (dwState >= eCfgState_COUNT)) {
        return EC_NULL;
    }
    return &C_aCfgElementDesc[dwState - C_dwFirstRowState];
}

const EC_T_CFG_ELEMENT_DESC* CfgFindChild(EC_T_DWORD dwState, const EC_T_CHAR* szTag)
{
    if (dwState >= eCfgState_COUNT) {
        return EC_NULL;
    }
    EC_T_WORD wFirst = C_oChildIndex.awFirst[dwState];
    if (wFirst == C_wNoRow) {
        return EC_NULL;
    }
    /* the rows of one parent stand together; the first character rules out most of them cheaply */
    for (EC_T_DWORD r = wFirst; r < (EC_T_DWORD)wFirst + C_oChildIndex.awCount[dwState]; r++) {
        const EC_T_CHAR* szRowTag = C_aCfgElementDesc[r].szTag;
        if ((szRowTag[0] == szTag[0]) && (strcmp(szRowTag, szTag) == 0)) {
            return &C_aCfgElementDesc[r];
        }
    }
    return EC_NULL;
}

EC_T_BOOL CfgActionReadsValue(EC_T_DWORD dwAction)
{
    return ((dwAction < eCfgAct_COUNT) && C_oValueActions.abReads[dwAction]) ? EC_TRUE : EC_FALSE;
}

const EC_T_CHAR* CfgStateDescription(EC_T_DWORD dwState, EC_T_CHAR* szBuf, EC_T_DWORD dwBufSize)
{
    if (dwState == eCfgState_Root) {
        return "/";
    }
    if (CfgElementOfState(dwState) == EC_NULL) {
        return "Unknown Tag";
    }
    /* collect the path from the state up to the root, then write it top-down */
    const EC_T_CFG_ELEMENT_DESC* apPath[32];
    EC_T_DWORD dwDepth = 0;
    // Ends at Root, which has no row.
    for (const EC_T_CFG_ELEMENT_DESC* p = CfgElementOfState(dwState); (p != EC_NULL) && (dwDepth < 32); p = CfgElementOfState(p->wParent)) {
        apPath[dwDepth++] = p;
    }
    EC_T_DWORD dwPos = 0;
    szBuf[0] = '\0';
    while (dwDepth > 0) {
        const EC_T_CHAR* szTag = apPath[--dwDepth]->szTag;
        EC_T_DWORD dwTagLen = (EC_T_DWORD)strlen(szTag);
        // Room for the slash, the tag and the terminator: "/EtherCATConfig" needs 16 bytes. A tag
        // that does not fit ends the path at the last whole one.
        if (dwPos + 1 + dwTagLen + 1 > dwBufSize) {
            break;
        }
        szBuf[dwPos++] = '/';
        memcpy(&szBuf[dwPos], szTag, dwTagLen + 1);
        dwPos += dwTagLen;
    }
    return szBuf;
}
