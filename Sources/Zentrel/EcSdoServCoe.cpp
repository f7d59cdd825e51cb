/*
 * CEcSdoServ: the CoE services of requests addressed to the master: SDO
 * upload and download, the object list and the object and entry
 * descriptions. Each service checks that its reply fits the command's
 * buffer before it writes anything.
 */
#include "EcSdoServ.h"

#include <string.h>

#include "EcError.h"
#include "EcPrintf.h"

namespace {

const EC_T_WORD  C_wListTypeMax    = 5;
const EC_T_DWORD C_dwListCountsLen = 12; /* list type and five counts */
// The fields take 6 bytes and the name starts at offset 6, so with 8 required at least two zero
// bytes follow the name.
const EC_T_DWORD C_dwObjDescHdrLen = 8;
const EC_T_DWORD C_dwEntryDescHdr  = 10;
// Ends a name block. It stands where the next name would begin, so it must be looked for before
// strlen is used on that place.
const EC_T_BYTE  C_byNameEnd       = 0xFF;
/* "Notification Message 049 - Count" and its zero */
const EC_T_INT   C_nGenNameMax     = 40;

EC_T_BOOL IsCompleteAccess(const EcMailboxCmd* pCmd)
{
    return (pCmd->dwMailboxFlags & EC_MAILBOX_FLAG_SDO_COMPLETE) ? EC_TRUE : EC_FALSE;
}

/* the name of sub-index n >= 1 in a name block, NULL when missing or empty */
const EC_T_CHAR* SubIndexName(const EC_T_BYTE* pName, EC_T_WORD n)
{
    // A block holds the object's name, then one zero-ended name for each sub-index from 1, then
    // 0xFF. With the names "A", "" and "C", n = 1 gives "A", 2 gives NULL for the empty name, 3
    // gives "C" and 4 meets the end.
    const EC_T_BYTE* p = pName + strlen((const EC_T_CHAR*)pName) + 1;
    for (EC_T_WORD i = 1; i < n; i++) {
        if (*p == C_byNameEnd) {
            return EC_NULL;
        }
        p += strlen((const EC_T_CHAR*)p) + 1;
    }
    return ((*p == C_byNameEnd) || (*p == 0)) ? EC_NULL : (const EC_T_CHAR*)p;
}

} // namespace

EC_T_DWORD CEcSdoServ::SDOUpload(EcMailboxCmd* pCmd)
{
    EC_T_OBJECTDICT* pObj = GetObjectHandle(pCmd->sIndex.index);
    if (pObj == EC_NULL) {
        return EC_E_SDO_ABORTCODE_INDEX;
    }
    if (pCmd->pbyData == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // Cleared before Read, which leaves the bytes of entries without memory untouched; old buffer
    // contents would otherwise go out in the reply.
    memset(pCmd->pbyData, 0, pCmd->length);
    const EC_T_BOOL  bCA   = IsCompleteAccess(pCmd);
    const EC_T_DWORD dwLen = GetObjectLength(pCmd->sIndex.index, pCmd->sIndex.subIndex, pObj, bCA);
    if (pCmd->length < dwLen) {
        return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
    }
    EC_T_DWORD dwRes =
        Read(pCmd->sIndex.index, pCmd->sIndex.subIndex, pCmd->length, pObj, (EC_T_WORD*)pCmd->pbyData, bCA);
    if (dwRes == EC_E_NOERROR) {
        // The command comes in with its buffer size and leaves with the length of the data. After
        // an error the size stays as it was.
        pCmd->length = dwLen;
    }
    return dwRes;
}

EC_T_DWORD CEcSdoServ::SDODownload(EcMailboxCmd* pCmd)
{
    EC_T_OBJECTDICT* pObj = GetObjectHandle(pCmd->sIndex.index);
    if (pObj == EC_NULL) {
        return EC_E_SDO_ABORTCODE_INDEX;
    }
    const EC_T_BOOL bCA = IsCompleteAccess(pCmd);
    // The length must match exactly, as Write would ignore surplus bytes after the last entry.
    if (pCmd->length != GetObjectLength(pCmd->sIndex.index, pCmd->sIndex.subIndex, pObj, bCA)) {
        return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
    }
    // An entry of length 0 passes the comparison above with empty data and is turned away here.
    if ((pCmd->length == 0) || (pCmd->pbyData == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    // Without force, so the entry must be writable in the master's current state.
    return Write(pCmd->sIndex.index, pCmd->sIndex.subIndex, pCmd->length, pObj, (EC_T_WORD*)pCmd->pbyData, bCA,
                 EC_FALSE);
}

EC_T_WORD CEcSdoServ::GetNoOfObjects(EC_T_BYTE byListType) const
{
    EC_T_WORD wCount = 0;
    // The dictionary is an array closed by an entry with index 0xFFFF.
    for (const EC_T_OBJECTDICT* p = m_pObjectDict; (p != EC_NULL) && (p->wIndex != 0xFFFF); p++) {
        if (p->wIndex < 0x1000) {
            continue;
        }
        // Type 0 counts every object from 0x1000 on; types 1 to 4 pick one access bit, starting at
        // ACCESS_RXPDO and moving up one bit per type.
        const EC_T_BOOL bListed = (byListType == 0) || HasEntryWithAccess(p, (EC_T_WORD)(ACCESS_RXPDO << (byListType - 1)));
        wCount = (EC_T_WORD)(wCount + (bListed ? 1 : 0));
    }
    return wCount;
}

EC_T_BOOL CEcSdoServ::HasEntryWithAccess(const EC_T_OBJECTDICT* pObjEntry, EC_T_WORD wAccess) const
{
    // Goes up to the live highest sub-index, so entries that the object does not use at the moment
    // do not count. One matching entry is enough.
    for (EC_T_DWORD s = 0; s <= LiveMaxSubIndex(pObjEntry); s++) {
        const EC_T_SDOINFOENTRYDESC* pDesc = GetEntryDesc(pObjEntry, (EC_T_BYTE)s);
        if ((pDesc != EC_NULL) && (pDesc->wObjAccess & wAccess)) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

EC_T_BOOL CEcSdoServ::IsSlaveObjectInUse(const EC_T_OBJECTDICT* pObjEntry) const
{
    /* by the counts of 0x2002: slave info objects for the slaves found and configured, configuration objects
     * for the configured slaves, the others for the slaves found */
    const EC_T_DWORD              dwFound = m_oBusDiagnosis.dwNumSlavesFound;
    const EC_T_DWORD              dwCfg   = m_oBusDiagnosis.dwNumCfgSlaves;
    const EC_T_OBJECTDICT* const  apFirst[] = {m_pObject3000, m_pObject8000, m_pObject9000, m_pObjectA000};
    // With 3 slaves found and 2 configured, the first 5 objects of 0x3000, 2 of 0x8000 and 3 each
    // of 0x9000 and 0xA000 are in use. The sum is capped at the size of the array.
    const EC_T_DWORD              adwUsed[] = {EC_MIN(dwFound + dwCfg, (EC_T_DWORD)m_wMaxSlavesObjs), dwCfg, dwFound, dwFound};
    for (EC_T_DWORD i = 0; i < 4; i++) {
        // The object is recognised by its address within one of the four arrays, and its position
        // there is its number.
        if ((pObjEntry >= apFirst[i]) && (pObjEntry < apFirst[i] + m_wMaxSlavesObjs)) {
            return ((EC_T_DWORD)(pObjEntry - apFirst[i]) < adwUsed[i]) ? EC_TRUE : EC_FALSE;
        }
    }
    // Objects outside the slave arrays are not tied to a number of slaves.
    return EC_TRUE;
}

// Writes the indexes of the matching objects and returns the bytes left unused. The type is one
// less than in the request, so 0 lists all objects in use.
EC_T_DWORD CEcSdoServ::GetObjectList(EC_T_WORD wListType, EC_T_WORD* pwIndex, EC_T_DWORD dwSize, EC_T_BYTE* pbyData)
{
    // Index 0x1000 starts from the beginning; another value goes on at the entry where the
    // previous call stopped.
    EC_T_OBJECTDICT* p = ((*pwIndex == 0x1000) || (m_pSdoCurInfoObjEntry == EC_NULL)) ? m_pObjectDict
                                                                                      : m_pSdoCurInfoObjEntry;
    // These two types yield an empty list, reported as finished with the whole space unused.
    if ((wListType == 1) || (wListType == 2) || (p == EC_NULL)) {
        *pwIndex = 0xFFFF;
        return dwSize;
    }
    EC_T_DWORD dwPos = 0;
    for (; p->wIndex != 0xFFFF; p++) {
        if ((p->wIndex < 0x1000) || !IsSlaveObjectInUse(p) ||
            ((wListType >= 3) && !HasEntryWithAccess(p, (EC_T_WORD)(ACCESS_RXPDO << (wListType - 1))))) {
            continue;
        }
        // Stopping before p moves on keeps the first object that did not fit as the next start.
        // With 5 bytes of space two indexes are written and 1 byte is returned as unused.
        if (dwSize - dwPos < 2) {
            break;
        }
        EcSetWord(&pbyData[dwPos], p->wIndex);
        dwPos += 2;
    }
    // At the end of the dictionary p is the closing entry, so *pwIndex becomes 0xFFFF and tells
    // the caller that the list is complete.
    m_pSdoCurInfoObjEntry = p;
    *pwIndex              = p->wIndex;
    return dwSize - dwPos;
}

EC_T_DWORD CEcSdoServ::GetObjDictList(EcMailboxCmd* pCmd)
{
    // For this service the index field carries the list type.
    const EC_T_WORD wListType = pCmd->sIndex.index;
    if ((wListType > C_wListTypeMax) || (pCmd->pbyData == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    if (pCmd->length < ((wListType == 0) ? C_dwListCountsLen : 2)) {
        return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
    }
    EC_T_BYTE* pby = pCmd->pbyData;
    memset(pby, 0, pCmd->length);
    EcSetWord(pby, wListType);
    if (wListType == 0) {
        for (EC_T_BYTE t = 0; t < 5; t++) {
            // The counts follow the type as 16-bit words at offsets 2 to 10, which fills the 12
            // bytes exactly.
            EcSetWord(&pby[2 + 2 * t], GetNoOfObjects(t));
        }
        pCmd->length = C_dwListCountsLen;
        return EC_E_NOERROR;
    }
    // Makes GetObjectList start over, so a position left by an earlier request has no effect.
    EC_T_WORD        wIndex   = 0x1000;
    const EC_T_DWORD dwSpace  = pCmd->length - 2;
    const EC_T_DWORD dwUnused = GetObjectList((EC_T_WORD)(wListType - 1), &wIndex, dwSpace, &pby[2]);
    // The type word plus the bytes used: with 100 bytes of space and 60 unused the reply is 42
    // long.
    pCmd->length              = 2 + dwSpace - dwUnused;
    return EC_E_NOERROR;
}

// Called twice by the descriptions: with a NULL destination to learn the length, then to copy. The
// copy is not bounded here, so the caller has to check its buffer between the two calls.
EC_T_DWORD CEcSdoServ::GetDesc(EC_T_WORD wIndex, EC_T_WORD wSubindex, const EC_T_OBJECTDICT* pObjEntry,
                               EC_T_BYTE* pDest) const
{
    const EC_T_BYTE byCode = pObjEntry->oObjDesc.byObjCode;
    EC_T_CHAR       szGen[C_nGenNameMax];
    const EC_T_CHAR* pszName = EC_NULL;
    EC_T_DWORD       dwLen   = 0;
    // 0xFFFF asks for the object's own name and lies outside the byte range of real sub-indexes. A
    // variable answers with that name for its sub-indexes too.
    if ((wSubindex == 0xFFFF) || (byCode == OBJCODE_VAR)) {
        pszName = (const EC_T_CHAR*)pObjEntry->pName;
        dwLen   = (EC_T_DWORD)strlen(pszName);
    } else if (wSubindex == 0) {
        pszName = "Subindex 000";
        // This name and the notification names are counted with their closing zero, the others
        // without it.
        dwLen   = (EC_T_DWORD)strlen(pszName) + 1;
    } else if ((wIndex == 0x2004) && (wSubindex >= 4)) {
        // From sub-index 4 on each message has two entries, even for the code and odd for the
        // count: 7 gives (7 - 4) / 2 = 1 and "Notification Message 001 - Count".
        dwLen = (EC_T_DWORD)EcSnprintf(szGen, C_nGenNameMax, "Notification Message %03d - %s", (int)((wSubindex - 4) / 2),
                                       (wSubindex % 2) ? "Count" : "Code") + 1;
        pszName = szGen;
    } else {
        if (byCode != OBJCODE_ARR) {
            // For 0x10F3 the sub-indexes from 6 on share the name of 6.
            pszName = SubIndexName(pObjEntry->pName, (wIndex == 0x10F3) ? EC_MIN(wSubindex, (EC_T_WORD)6) : wSubindex);
        }
        // Arrays, and entries whose name is missing or empty, get a numbered name such as
        // "Subindex 007".
        if (pszName == EC_NULL) {
            EcSnprintf(szGen, C_nGenNameMax, "Subindex %03d", (int)wSubindex);
            pszName = szGen;
        }
        dwLen = (EC_T_DWORD)strlen(pszName);
    }
    if (pDest != EC_NULL) {
        memcpy(pDest, pszName, dwLen);
    }
    return dwLen;
}

EC_T_DWORD CEcSdoServ::GetObjDescription(EcMailboxCmd* pCmd)
{
    const EC_T_WORD  wIndex = pCmd->sIndex.index;
    EC_T_OBJECTDICT* pObj   = GetObjectHandle(wIndex);
    if (pObj == EC_NULL) {
        return EC_E_SDO_ABORTCODE_INDEX;
    }
    if (pCmd->pbyData == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // The first pass of GetDesc gives the length of the name, so a buffer that is too short is
    // refused while still untouched.
    if (GetDesc(wIndex, 0xFFFF, pObj, EC_NULL) + C_dwObjDescHdrLen > pCmd->length) {
        return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
    }
    EC_T_BYTE* pby = pCmd->pbyData;
    memset(pby, 0, pCmd->length);
    EcSetWord(&pby[0], wIndex);
    EcSetWord(&pby[2], pObj->oObjDesc.wDataType);
    // The live value, not byMaxSubIndex of the description, so a client sees how many entries
    // there are now.
    pby[4] = LiveMaxSubIndex(pObj);
    pby[5] = pObj->oObjDesc.byObjCode;
    GetDesc(wIndex, 0xFFFF, pObj, &pby[6]);
    return EC_E_NOERROR;
}

EC_T_DWORD CEcSdoServ::GetEntryDescription(EcMailboxCmd* pCmd)
{
    const EC_T_WORD  wIndex = pCmd->sIndex.index;
    const EC_T_BYTE  bySub  = pCmd->sIndex.subIndex;
    EC_T_OBJECTDICT* pObj   = GetObjectHandle(wIndex);
    if (pObj == EC_NULL) {
        return EC_E_SDO_ABORTCODE_INDEX;
    }
    if (pCmd->pbyData == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    const EC_T_SDOINFOENTRYDESC* pDesc = GetEntryDesc(pObj, bySub);
    // A description alone is not enough: the sub-index must also lie within the object's live
    // range.
    if ((bySub > LiveMaxSubIndex(pObj)) || (pDesc == EC_NULL)) {
        return EC_E_SDO_ABORTCODE_OFFSET;
    }
    if (GetDesc(wIndex, bySub, pObj, EC_NULL) + C_dwEntryDescHdr > pCmd->length) {
        return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
    }
    EC_T_WORD wBits = pDesc->wBitLength;
    // Diagnosis messages differ in length, so their size is taken from the message itself and
    // turned into bits: 20 bytes give 160.
    if ((wIndex == 0x10F3) && (bySub >= EC_DIAG_FIRST_MSG_SUBINDEX)) {
        wBits = (EC_T_WORD)(8 * GetDiagMessageLength(bySub));
    }
    EC_T_BYTE* pby = pCmd->pbyData;
    memset(pby, 0, pCmd->length);
    EcSetWord(&pby[0], wIndex);
    pby[2] = bySub;
    pby[3] = 0;
    EcSetWord(&pby[4], pDesc->wDataType);
    EcSetWord(&pby[6], wBits);
    EcSetWord(&pby[8], pDesc->wObjAccess);
    // The name starts right after the 10 bytes of fields, so in a buffer that just fits it ends
    // with the last byte.
    GetDesc(wIndex, bySub, pObj, &pby[10]);
    return EC_E_NOERROR;
}
