/*
 * CEcSdoServ: reading and writing entries. Every entry is copied by its
 * data type's width, and only when it fits what is left of the caller's
 * buffer (or data), so a short buffer is refused instead of overrun.
 */
#include "EcSdoServ.h"

#include <string.h>

#include "EcError.h"
#include "EcMaster.h"

namespace {

/* the enumeration 0x0800: value 0 "Signed presentation", value 1 "Unsigned presentation" */
const EC_T_BYTE C_aby0800[] = {0, 0, 0, 0, 'S', 'i', 'g', 'n', 'e', 'd', ' ', 'p', 'r', 'e', 's', 'e', 'n',
                               't', 'a', 't', 'i', 'o', 'n', 0, 1, 0, 0, 0, 'U', 'n', 's', 'i', 'g', 'n',
                               'e', 'd', ' ', 'p', 'r', 'e', 's', 'e', 'n', 't', 'a', 't', 'i', 'o', 'n', 0};
// Byte offset of the second value in C_aby0800: 4 bytes of value, the 19 characters of "Signed
// presentation" and its closing zero make 24. A change of the first text has to be followed here.
const EC_T_DWORD C_dw0800Value2 = 24;

/* bytes of one entry by its data type: 0, or 0x98110058 for a type the dictionary does not handle */
EC_T_DWORD EntryWidth(const EC_T_SDOINFOENTRYDESC* pDesc, EC_T_DWORD* pdwWidth)
{
    const EC_T_WORD wType = pDesc->wDataType;
    EC_T_DWORD      dwW   = 0;
    // A bit type takes a whole byte of the caller's data, so an entry of 3 bits moves the position
    // by 1.
    if ((wType >= DEFTYPE_BIT1) && (wType <= DEFTYPE_BIT8)) {
        dwW = 1;
    } else if (wType >= 0x0700) {
        // Types from 0x0700 on are sized by their bit length: 3 bits give 1 byte, 16 give 2 and 32
        // give 4, while 12 or 64 bits give 0 and are refused below.
        dwW = (pDesc->wBitLength <= 8) ? 1 : ((pDesc->wBitLength == 16) ? 2 : ((pDesc->wBitLength == 32) ? 4 : 0));
        if (dwW == 0) {
            return EC_E_SDO_ABORTCODE_GENERAL;
        }
    } else {
        switch (wType) {
        // Type 0 is accepted with width 0: the entry moves no bytes and does not shift those after
        // it.
        case 0: dwW = 0; break;
        case DEFTYPE_BOOLEAN:
        case DEFTYPE_INTEGER8:
        case DEFTYPE_UNSIGNED8: dwW = 1; break;
        case DEFTYPE_INTEGER16:
        case DEFTYPE_UNSIGNED16: dwW = 2; break;
        case DEFTYPE_UNSIGNED24: dwW = 3; break;
        case DEFTYPE_INTEGER32:
        case DEFTYPE_UNSIGNED32:
        case DEFTYPE_REAL32: dwW = 4; break;
        case DEFTYPE_UNSIGNED48: dwW = 6; break;
        case DEFTYPE_UNSIGNED56: dwW = 7; break;
        case DEFTYPE_REAL64:
        case DEFTYPE_UNSIGNED64: dwW = 8; break;
        case DEFTYPE_VISIBLESTRING:
        // String lengths are kept in bits and rounded up to whole bytes, so 20 bits take (20 + 7)
        // / 8 = 3.
        case DEFTYPE_OCTETSTRING: dwW = ((EC_T_DWORD)pDesc->wBitLength + 7) / 8; break;
        default: return EC_E_SDO_ABORTCODE_GENERAL;
        }
    }
    *pdwWidth = dwW;
    return EC_E_NOERROR;
}

// Tells Write which entries may be given fewer bytes than their width; the other types must come
// complete.
EC_T_BOOL IsString(const EC_T_SDOINFOENTRYDESC* pDesc)
{
    return ((pDesc->wDataType == DEFTYPE_VISIBLESTRING) || (pDesc->wDataType == DEFTYPE_OCTETSTRING)) ? EC_TRUE
                                                                                                      : EC_FALSE;
}

} // namespace

// The data comes from the object's read function, from the fixed enumeration texts or from the
// memory behind pVarPtr. A caller without an entry pointer may pass NULL and have it looked up by
// index. After an error the buffer may already hold the entries copied before it.
EC_T_DWORD CEcSdoServ::Read(EC_T_WORD wIndex, EC_T_BYTE bySubindex, EC_T_DWORD dwObjSize, EC_T_OBJECTDICT* pObjEntry,
                            EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess)
{
    if (pObjEntry == EC_NULL) {
        pObjEntry = GetObjectHandle(wIndex);
    }
    if ((pObjEntry == EC_NULL) || (pwData == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    EC_T_BYTE*      pbyDst  = (EC_T_BYTE*)pwData;
    const EC_T_BOOL bVar    = (pObjEntry->oObjDesc.byObjCode == OBJCODE_VAR) ? EC_TRUE : EC_FALSE;
    EC_T_BYTE       byMax   = pObjEntry->oObjDesc.byMaxSubIndex;
    // Arrays and records from 0x1000 on can be read by complete access; variables and objects
    // below 0x1000 take the else branch, which refuses it.
    if (!bVar && (wIndex >= 0x1000)) {
        if (pObjEntry->pfRead != EC_NULL) {
            /* sub-index 0 through the read function gives the live highest sub-index */
            EC_T_BYTE  abySub0[2] = {0, 0};
            EC_T_DWORD dwRes      = pObjEntry->pfRead(this, wIndex, 0, sizeof(abySub0), (EC_T_WORD*)abySub0, EC_FALSE);
            if (dwRes != EC_E_NOERROR) {
                return dwRes;
            }
            // A single access past the live end stops here. A complete access is passed on, as the
            // read function decides from which sub-index it may start; ReadMailboxStatistics, for
            // one, takes 0 or 1.
            if (!bCompleteAccess && (bySubindex > abySub0[0])) {
                return EC_E_SDO_ABORTCODE_OFFSET;
            }
            return pObjEntry->pfRead(this, wIndex, bySubindex, dwObjSize, pwData, bCompleteAccess);
        }
        byMax = LiveMaxSubIndex(pObjEntry);
        if (bySubindex > byMax) {
            // A complete access that starts past the last entry has nothing to copy and succeeds
            // with the buffer untouched, while a single one asks for an entry that does not exist.
            return bCompleteAccess ? EC_E_NOERROR : EC_E_SDO_ABORTCODE_OFFSET;
        }
    } else {
        if (bCompleteAccess) {
            return EC_E_SDO_ABORTCODE_ACCESS;
        }
        if (bySubindex > byMax) {
            return EC_E_SDO_ABORTCODE_OFFSET;
        }
        if (pObjEntry->pfRead != EC_NULL) {
            return pObjEntry->pfRead(this, wIndex, bySubindex, dwObjSize, pwData, bCompleteAccess);
        }
        // Sub-index 0 of such an object is not handled here but falls through to the loop below,
        // which answers with byMax.
        if (!bVar && (bySubindex >= 1)) {
            /* the enumeration: the n-th value and its text */
            const EC_T_DWORD dwLen = GetObjectLength(wIndex, bySubindex, pObjEntry, EC_FALSE);
            if (dwLen > dwObjSize) {
                return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
            }
            memcpy(pbyDst, &C_aby0800[(bySubindex == 1) ? 0 : C_dw0800Value2], dwLen);
            return EC_E_NOERROR;
        }
    }
    const EC_T_BYTE* pbySrc = (const EC_T_BYTE*)pObjEntry->pVarPtr;
    const EC_T_BYTE  byLast = bCompleteAccess ? byMax : bySubindex;
    EC_T_DWORD       dwPos  = 0;
    // The counter must be wider than a byte: with a last sub-index of 255 a byte would wrap to 0
    // and the loop would not end.
    for (EC_T_DWORD s = bySubindex; s <= byLast; s++) {
        // This cannot wrap below zero, because dwPos grows only by widths already checked against
        // the free space.
        const EC_T_DWORD dwFree = dwObjSize - dwPos;
        EC_T_DWORD       dwW    = 0;
        if (!bVar && (s == 0)) {
            if (dwFree == 0) {
                return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
            }
            pbyDst[dwPos] = byMax;
            dwW           = 1;
            // The highest sub-index is one byte, followed by a zero byte when there is room. In a
            // complete access from sub-index 0 this puts the data of sub-index 1 at offset 2.
            if (dwFree >= 2) {
                pbyDst[dwPos + 1] = 0;
                dwW               = 2;
            }
        } else {
            const EC_T_SDOINFOENTRYDESC* pDesc = GetEntryDesc(pObjEntry, bVar ? 0 : (EC_T_BYTE)s);
            if (pDesc == EC_NULL) {
                return EC_E_SDO_ABORTCODE_OFFSET;
            }
            EC_T_DWORD dwRes = EntryWidth(pDesc, &dwW);
            if (dwRes != EC_E_NOERROR) {
                return dwRes;
            }
            if (dwW > dwFree) {
                return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
            }
            // For an object without memory the position still advances but the bytes stay as the
            // caller left them. SDOUpload clears its buffer beforehand, so they are sent as zeros.
            if ((dwW != 0) && (pbySrc != EC_NULL)) {
                // Entry offsets are in bits and rounded up to a byte: 16 gives 2, 17 gives 3.
                memcpy(&pbyDst[dwPos], &pbySrc[(GetEntryOffset((EC_T_BYTE)s, pObjEntry) + 7) / 8], dwW);
            }
        }
        dwPos += dwW;
    }
    return EC_E_NOERROR;
}

// A write is granted by the entry's right for the master's current state or by force. While the
// master timer is off wNeeded stays 0, which leaves force as the only way.
EC_T_DWORD CEcSdoServ::CheckWriteAccess(const EC_T_SDOINFOENTRYDESC* pDesc, EC_T_BOOL bForce) const
{
    EC_T_WORD wNeeded = 0;
    if (m_pMaster->m_bMasterTimerEnabled) {
        switch (m_pMaster->m_eCurMasterLogicalState) {
        case EC_MASTER_STATE_INIT:
        // INIT shares the right of PREOP, so an entry writable in PREOP can be set before the
        // master has left INIT.
        case EC_MASTER_STATE_PREOP: wNeeded = ACCESS_WRITE_PREOP; break;
        case EC_MASTER_STATE_SAFEOP: wNeeded = ACCESS_WRITE_SAFEOP; break;
        case EC_MASTER_STATE_OP: wNeeded = ACCESS_WRITE_OP; break;
        default: break;
        }
    }
    if ((wNeeded != 0) && (pDesc->wObjAccess & wNeeded)) {
        return EC_E_NOERROR;
    }
    // Force needs both sides: the caller's bForce and ACCESS_FORCE on the entry.
    return (bForce && (pDesc->wObjAccess & ACCESS_FORCE)) ? EC_E_NOERROR : EC_E_SDO_ABORTCODE_READONLY;
}

EC_T_DWORD CEcSdoServ::Write(EC_T_WORD wIndex, EC_T_BYTE bySubindex, EC_T_DWORD dwDataSize, EC_T_OBJECTDICT* pObjEntry,
                             EC_T_WORD* pwData, EC_T_BOOL bCompleteAccess, EC_T_BOOL bForce)
{
    // Refusing empty data here also guarantees that pbySrc[0] can be read below, where it gives
    // the last sub-index of a complete access.
    if ((dwDataSize == 0) || (pwData == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    if (pObjEntry == EC_NULL) {
        // The lookup by index is left to forced writes; other callers have to bring the entry, as
        // SDODownload does.
        pObjEntry = bForce ? GetObjectHandle(wIndex) : EC_NULL;
        if (pObjEntry == EC_NULL) {
            return EC_E_INVALIDINDEX;
        }
    }
    const EC_T_BYTE* pbySrc = (const EC_T_BYTE*)pwData;
    const EC_T_BOOL  bVar   = (pObjEntry->oObjDesc.byObjCode == OBJCODE_VAR) ? EC_TRUE : EC_FALSE;
    EC_T_BYTE        byLast = bySubindex;
    if (bVar) {
        if (bCompleteAccess) {
            return EC_E_SDO_ABORTCODE_ACCESS;
        }
        if (bySubindex > pObjEntry->oObjDesc.byMaxSubIndex) {
            return EC_E_SDO_ABORTCODE_OFFSET;
        }
    } else {
        EC_T_BYTE byMax = LiveMaxSubIndex(pObjEntry);
        // An object without memory but with a read function is asked for its live highest
        // sub-index, as in Read.
        if ((pObjEntry->pVarPtr == EC_NULL) && (pObjEntry->pfRead != EC_NULL)) {
            EC_T_BYTE  abySub0[2] = {0, 0};
            EC_T_DWORD dwRes      = pObjEntry->pfRead(this, wIndex, 0, sizeof(abySub0), (EC_T_WORD*)abySub0, EC_FALSE);
            if (dwRes != EC_E_NOERROR) {
                return dwRes;
            }
            byMax = abySub0[0];
        }
        if (bCompleteAccess) {
            // The write function gets the complete image at once, before the loop and so before
            // CheckWriteAccess runs for the entries.
            if (pObjEntry->pfWrite != EC_NULL) {
                return pObjEntry->pfWrite(this, wIndex, bySubindex, dwDataSize, pwData, EC_TRUE);
            }
            if ((bySubindex != 0) && (bySubindex > byMax)) {
                return EC_E_ERROR;
            }
            // Starting at sub-index 0, the image itself names the last entry: a first byte of 3
            // stores sub-indexes 0 to 3. Starting later, it runs to the object's live end.
            byLast = (bySubindex == 0) ? pbySrc[0] : byMax;
        } else if (bySubindex > byMax) {
            return EC_E_SDO_ABORTCODE_OFFSET;
        }
    }
    EC_T_BYTE* pbyRec  = (EC_T_BYTE*)pObjEntry->pVarPtr;
    EC_T_DWORD dwPos   = 0;
    EC_T_DWORD nStored = 0;
    for (EC_T_DWORD s = bySubindex; s <= byLast; s++) {
        /* a complete-access image may not name more entries than the object has */
        const EC_T_SDOINFOENTRYDESC* pDesc = GetEntryDesc(pObjEntry, bVar ? 0 : (EC_T_BYTE)s);
        if (pDesc == EC_NULL) {
            return EC_E_SDO_ABORTCODE_OFFSET;
        }
        EC_T_DWORD dwRes = CheckWriteAccess(pDesc, bForce);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        // Reached by single accesses alone, since a complete one has returned above. The call
        // stands after CheckWriteAccess so that the handler runs only for an entry that may be
        // written now.
        if (pObjEntry->pfWrite != EC_NULL) {
            return pObjEntry->pfWrite(this, wIndex, bySubindex, dwDataSize, pwData, bCompleteAccess);
        }
        if (pbyRec == EC_NULL) {
            return EC_E_SDO_ABORTCODE_READONLY;
        }
        const EC_T_DWORD dwFree = dwDataSize - dwPos;
        EC_T_DWORD       dwW    = 0;
        if (!bVar && (s == 0)) {
            if (dwFree == 0) {
                return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
            }
            /* stored as its 16-bit word; a complete-access image carries it in two bytes */
            EcSetWord(pbyRec, pbySrc[dwPos]);
            dwW = (bCompleteAccess && (dwFree >= 2)) ? 2 : 1;
        } else {
            dwRes = EntryWidth(pDesc, &dwW);
            if (dwRes != EC_E_NOERROR) {
                return dwRes;
            }
            EC_T_BYTE* pbyEntry = &pbyRec[(GetEntryOffset((EC_T_BYTE)s, pObjEntry) + 7) / 8];
            if (IsString(pDesc)) {
                const EC_T_DWORD dwEntry = dwW;
                dwW                      = EC_MIN(dwEntry, dwFree);
                // Cleared to its full width before the copy, so a shorter text leaves nothing of
                // the old one: 5 bytes written to a 16-byte entry are followed by 11 zeros.
                memset(pbyEntry, 0, dwEntry);
            } else if (dwW > dwFree) {
                return EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH;
            }
            memcpy(pbyEntry, &pbySrc[dwPos], dwW);
        }
        dwPos += dwW;
        nStored++;
    }
    return (nStored != 0) ? EC_E_NOERROR : EC_E_ERROR;
}
