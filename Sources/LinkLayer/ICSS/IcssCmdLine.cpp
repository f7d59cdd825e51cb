/*
 * Turns the five words of an "-icss" option into a heap block of link parameters. The words are
 * first copied into a fixed array in which missing ones stay EC_NULL, so each later check treats a
 * missing word like a wrong one. Checks run before the allocation, and the outputs are filled only
 * once the block is complete, which leaves nothing to free on an error return.
 */
#include "IcssCmdLine.h"

#include <stdlib.h>
#include <string.h>

#include "EcError.h"
#include "EcPrintf.h"
#include "EcString.h"

namespace {

// Both addresses differ only in their first byte; the master flag chooses between them.
const EC_T_BYTE s_abyMacMaster[6] = {0x01, 0xB4, 0xC3, 0xDD, 0xEE, 0xFF};
const EC_T_BYTE s_abyMacOther[6] = {0x02, 0xB4, 0xC3, 0xDD, 0xEE, 0xFF};

struct BoardName { const EC_T_CHAR* szName; EC_T_LINK_ICSS_BOARD eBoard; };
const BoardName s_aBoards[] = {
    {"am572x-idk", EcLinkIcssBoard_am572x},
    {"am571x-idk", EcLinkIcssBoard_am571x},
    {"am3359-icev2", EcLinkIcssBoard_am3359},
};

// Prints the reason if a print function is set and supplies the error code, so a caller can refuse
// in one return statement.
EC_T_DWORD Refuse(EC_PF_CMDLINE_PRINT pfPrint, const EC_T_CHAR* szText)
{
    if (pfPrint != EC_NULL) {
        pfPrint(szText);
    }
    return EC_E_INVALIDPARM;
}

EC_T_BOOL IsWord(const EC_T_CHAR* szWord, const EC_T_CHAR* szExpected)
{
    return (szWord != EC_NULL && strcmp(szWord, szExpected) == 0) ? EC_TRUE : EC_FALSE;
}

} // namespace

EC_T_DWORD CreateLinkParmsFromCmdLineICSS(EC_T_DWORD dwArgs, const EC_T_CHAR* const* aszArgs, EC_PF_CMDLINE_PRINT pfPrint,
                                          EC_T_DWORD* pdwUsed, EC_T_LINK_PARMS_ICSS** ppParms)
{
    if (aszArgs == EC_NULL || ppParms == EC_NULL || pdwUsed == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    *ppParms = EC_NULL;
    *pdwUsed = 0;
    const EC_T_CHAR* aszWords[5] = {};
    for (EC_T_DWORD i = 0; i < 5 && i < dwArgs; i++) {
        aszWords[i] = aszArgs[i];
    }
    if (!IsWord(aszWords[0], "-icss")) {
        return EC_E_NOTFOUND;
    }

    EC_T_DWORD dwInstance = 0;
    EC_T_DWORD dwMode = 0;
    if (!EcStrToDword(aszWords[1], &dwInstance) || !EcStrToDword(aszWords[2], &dwMode)) {
        return EC_E_INVALIDPARM;
    }
    if (dwMode > 1) {
        EC_T_CHAR szText[48];
        // The longest text fits: 33 characters before the number, up to 11 for the number, 2 after
        // it and the terminator make 47 of 48 bytes.
        EcSnprintf(szText, (EC_T_INT)sizeof(szText), "Invalid Link Layer Mode (mode == %d)\n", (EC_T_INT)dwMode);
        return Refuse(pfPrint, szText);
    }
    EC_T_BOOL bMaster;
    if (IsWord(aszWords[3], "m")) {
        bMaster = EC_TRUE;
    } else if (IsWord(aszWords[3], "s")) {
        bMaster = EC_FALSE;
    } else {
        return Refuse(pfPrint, "Unknown master/slave flag specified\n");
    }
    EC_T_LINK_ICSS_BOARD eBoard = EcLinkIcssBoard_Unsupported;
    for (const BoardName& oBoard : s_aBoards) {
        if (IsWord(aszWords[4], oBoard.szName)) {
            eBoard = oBoard.eBoard;
        }
    }
    if (eBoard == EcLinkIcssBoard_Unsupported) {
        return Refuse(pfPrint, "Unknown board name specified\n");
    }
    // This range is the same for all boards. EcLinkOpen narrows it to 1 and 2 for the AM3359.
    if (dwInstance < 1 || dwInstance > 4) {
        return Refuse(pfPrint, "Port number must be between 1 and 4\n");
    }

    EC_T_LINK_PARMS_ICSS* pParms = (EC_T_LINK_PARMS_ICSS*)calloc(1, sizeof(EC_T_LINK_PARMS_ICSS));
    if (pParms == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    // Mode 0 is accepted here and becomes interrupt mode, which EcLinkOpen of this driver refuses;
    // only mode 1 leads to an open port.
    LinkParmsInit(&pParms->linkParms, EC_LINK_PARMS_SIGNATURE_ICSS, EC_LINK_PARMS_ICSS_SIZE, EC_LINK_PARMS_IDENT_ICSS,
                  dwInstance, dwMode == 0 ? EcLinkMode_INTERRUPT : EcLinkMode_POLLING, 0);
    memcpy(pParms->abyMac, bMaster ? s_abyMacMaster : s_abyMacOther, sizeof(pParms->abyMac));
    pParms->eBoardType = (EC_T_BYTE)eBoard;
    pParms->bMaster = bMaster;
    pParms->bTts = EC_FALSE;
    *ppParms = pParms;
    *pdwUsed = 5;
    return EC_E_NOERROR;
}
