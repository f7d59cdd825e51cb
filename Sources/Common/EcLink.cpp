/*
 * Checks shared by the link device and the link drivers: the registration
 * contract of the function table and the tag of a device open argument; the
 * head of a link parameter block.
 */
#include "EcLink.h"

#include <stddef.h>
#include <string.h>

#include "EcError.h"

// Validates what passes between link device and drivers, and fills parameter block heads. A
// driver's registration function runs the table check before touching the table. LinkParmsInit
// writes the head whose signature and terminated name EcLinkClassifyOpenParm later tests to tell a
// parameter block from a restore block. The functions share no state.
EC_T_DWORD EcLinkCheckDrvDesc(const EC_T_LINK_DRV_DESC* pLinkDrvDesc, EC_T_DWORD dwSize)
{
    // The order matters: NULL and a wrong size are rejected before any field is read.
    if ((pLinkDrvDesc == EC_NULL) || (dwSize != (EC_T_DWORD)sizeof(EC_T_LINK_DRV_DESC))
        || (pLinkDrvDesc->dwValidationPattern != EC_LINK_DRV_DESC_PATTERN)
        || (pLinkDrvDesc->dwInterfaceVersion != EC_LINK_DRV_DESC_VERSION))
    {
        return EC_E_INVALIDPARM;
    }
    return EC_E_NOERROR;
}

EC_T_BOOL EcLinkIsParmsSignature(EC_T_DWORD dwSignature)
{
    // The low 16 bits are ignored: 0xBA13CB31 masks to 0xBA130000 and passes, 0xBA14CB31 does not.
    return ((dwSignature & EC_LINK_PARMS_SIGNATURE_MASK) == EC_LINK_PARMS_SIGNATURE_BASE) ? EC_TRUE : EC_FALSE;
}

EC_T_VOID LinkParmsInit(EC_T_LINK_PARMS* pLinkParms, EC_T_DWORD dwSignature, EC_T_DWORD dwSize,
                        const EC_T_CHAR* szDriverIdent, EC_T_DWORD dwInstance, EC_T_LINKMODE eLinkMode,
                        EC_T_DWORD dwIstPriority)
{
    // Also supplies the name's terminator, as strncpy adds none when it copies a full 39
    // characters. Fields behind the common head stay untouched.
    memset(pLinkParms, 0, sizeof(*pLinkParms));
    pLinkParms->dwSignature = dwSignature;
    pLinkParms->dwSize = dwSize;
    strncpy(pLinkParms->szDriverIdent, szDriverIdent, EC_DRIVER_IDENT_MAXLEN - 1);
    pLinkParms->dwInstance = dwInstance;
    pLinkParms->eLinkMode = eLinkMode;
    pLinkParms->dwIstPriority = dwIstPriority;
}

/* The caller's block may be either record, so it is read by offset, never
 * through a typed pointer of the wrong record. */
static EC_T_DWORD ReadDword(const EC_T_BYTE* pbyBlock, size_t nOffset)
{
    EC_T_DWORD dwValue;
    memcpy(&dwValue, pbyBlock + nOffset, sizeof(dwValue));
    return dwValue;
}

static EC_T_BOOL IsIdentTerminated(const EC_T_BYTE* pbyIdent)
{
    // A 39-character name passes; 40 non-zero bytes fail.
    return (memchr(pbyIdent, 0, EC_DRIVER_IDENT_MAXLEN) != EC_NULL) ? EC_TRUE : EC_FALSE;
}

EC_T_LINK_OPEN_PARM_KIND EcLinkClassifyOpenParm(const EC_T_VOID* pvParms)
{
    // Both words are read before the kind is known. On the target the pattern occupies bytes 40 to
    // 43 of at least 80.
    static_assert(offsetof(EC_T_LINK_DEV_RESTORE_PARAM, oLinkDrv) + sizeof(EC_T_DWORD) <= sizeof(EC_T_LINK_PARMS),
                  "the pattern word must lie inside any link parameter block");
    if (pvParms == EC_NULL)
    {
        return eLinkOpenParm_INVALID;
    }
    const EC_T_BYTE* pbyBlock = static_cast<const EC_T_BYTE*>(pvParms);
    const EC_T_BOOL bSignature = EcLinkIsParmsSignature(ReadDword(pbyBlock, offsetof(EC_T_LINK_PARMS, dwSignature)));
    const EC_T_BOOL bPattern =
        (ReadDword(pbyBlock, offsetof(EC_T_LINK_DEV_RESTORE_PARAM, oLinkDrv) +
                                 offsetof(EC_T_LINK_DRV_DESC, dwValidationPattern)) == EC_LINK_DRV_DESC_PATTERN)
            ? EC_TRUE
            : EC_FALSE;

    if (bSignature && !bPattern && IsIdentTerminated(pbyBlock + offsetof(EC_T_LINK_PARMS, szDriverIdent)))
    {
        return eLinkOpenParm_LINKPARMS;
    }
    // Here the name starts at offset 0, so its first four characters were tested as the signature.
    if (bPattern && !bSignature && IsIdentTerminated(pbyBlock + offsetof(EC_T_LINK_DEV_RESTORE_PARAM, szDriverIdent)))
    {
        return eLinkOpenParm_RESTORE;
    }
    return eLinkOpenParm_INVALID;
}
