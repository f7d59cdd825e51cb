#include "IcssCmdLine.h"

#include <stdlib.h>
#include <string.h>

#include "EcError.h"

namespace {

const EC_T_BYTE s_abyMacMaster[6] = {0x01, 0xB4, 0xC3, 0xDD, 0xEE, 0xFF};
const EC_T_BYTE s_abyMacOther[6] = {0x02, 0xB4, 0xC3, 0xDD, 0xEE, 0xFF};

struct BoardName { const EC_T_CHAR* szName; EC_T_LINK_ICSS_BOARD eBoard; };
const BoardName s_aBoards[] = {
    {"am572x-idk", EcLinkIcssBoard_am572x},
    {"am571x-idk", EcLinkIcssBoard_am571x},
    {"am3359-icev2", EcLinkIcssBoard_am3359},
};

EC_T_DWORD Refuse(EC_PF_CMDLINE_PRINT pfPrint, const EC_T_CHAR* szText)
{
    if (pfPrint != EC_NULL) {
        pfPrint(szText);
    }
    return EC_E_INVALIDPARM;
}

/* A decimal number made of digits only; FALSE otherwise. */
EC_T_BOOL ParseNumber(const EC_T_CHAR* szWord, EC_T_DWORD* pdwValue)
{
    if (szWord == EC_NULL || *szWord == '\0' || strlen(szWord) > 9) {
        return EC_FALSE;
    }
    EC_T_DWORD dwValue = 0;
    for (const EC_T_CHAR* p = szWord; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return EC_FALSE;
        }
        dwValue = dwValue * 10 + (EC_T_DWORD)(*p - '0');
    }
    *pdwValue = dwValue;
    return EC_TRUE;
}

} // namespace

EC_T_DWORD CreateLinkParmsFromCmdLineICSS(EC_T_DWORD dwArgs, const EC_T_CHAR* const* aszArgs, EC_PF_CMDLINE_PRINT pfPrint,
                                          EC_T_DWORD* pdwUsed, EC_T_LINK_PARMS_ICSS** ppParms)
{
    if (aszArgs == EC_NULL || ppParms == EC_NULL || pdwUsed == EC_NULL || dwArgs < 5 || aszArgs[0] == EC_NULL
        || strcmp(aszArgs[0], "-icss") != 0) {
        return EC_E_INVALIDPARM;
    }
    *ppParms = EC_NULL;
    *pdwUsed = 0;

    EC_T_DWORD dwInstance = 0;
    if (!ParseNumber(aszArgs[1], &dwInstance) || dwInstance < 1 || dwInstance > 4) {
        return Refuse(pfPrint, "Port number must be between 1 and 4\n");
    }
    EC_T_DWORD dwMode = 0;
    if (!ParseNumber(aszArgs[2], &dwMode) || dwMode > 1) {
        return Refuse(pfPrint, "Unknown link mode specified\n");
    }
    EC_T_BOOL bMaster;
    if (aszArgs[3] != EC_NULL && strcmp(aszArgs[3], "m") == 0) {
        bMaster = EC_TRUE;
    } else if (aszArgs[3] != EC_NULL && strcmp(aszArgs[3], "s") == 0) {
        bMaster = EC_FALSE;
    } else {
        return Refuse(pfPrint, "Unknown master/slave flag specified\n");
    }
    EC_T_LINK_ICSS_BOARD eBoard = EcLinkIcssBoard_Unsupported;
    for (const BoardName& oBoard : s_aBoards) {
        if (aszArgs[4] != EC_NULL && strcmp(aszArgs[4], oBoard.szName) == 0) {
            eBoard = oBoard.eBoard;
        }
    }
    if (eBoard == EcLinkIcssBoard_Unsupported) {
        return Refuse(pfPrint, "Unknown board name specified\n");
    }

    EC_T_LINK_PARMS_ICSS* pParms = (EC_T_LINK_PARMS_ICSS*)calloc(1, sizeof(EC_T_LINK_PARMS_ICSS));
    if (pParms == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    pParms->linkParms.dwSignature = EC_LINK_PARMS_SIGNATURE_ICSS;
    pParms->linkParms.dwSize = EC_LINK_PARMS_ICSS_SIZE;
    memcpy(pParms->linkParms.szDriverIdent, EC_LINK_PARMS_IDENT_ICSS, sizeof(EC_LINK_PARMS_IDENT_ICSS));
    pParms->linkParms.dwInstance = dwInstance;
    pParms->linkParms.eLinkMode = dwMode == 0 ? EcLinkMode_INTERRUPT : EcLinkMode_POLLING;
    pParms->linkParms.dwIstPriority = 0;
    memcpy(pParms->abyMac, bMaster ? s_abyMacMaster : s_abyMacOther, sizeof(pParms->abyMac));
    pParms->eBoardType = (EC_T_BYTE)eBoard;
    pParms->bMaster = bMaster;
    pParms->bTts = EC_FALSE;
    *ppParms = pParms;
    *pdwUsed = 5;
    return EC_E_NOERROR;
}
