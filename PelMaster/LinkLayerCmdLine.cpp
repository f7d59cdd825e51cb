/*
 * Turns the link layer options of the command line into parameter blocks for the CPSW or ICSS port
 * driver. CreateLinkParmsFromCmdLine offers the current word to one option parser after the other,
 * and the one that knows it reads its values through the word readers. These share the hidden
 * position of strtok, so the caller must have started the scan with a first strtok call, and no
 * other strtok scan may come in between. A finished block is handed out through ppLinkParms; on an
 * error that pointer is left as it was.
 */
#include "LinkLayerCmdLine.h"

#include <stdlib.h>
#include <string.h>

#include "EcError.h"
#include "EcLog.h"
#include "EcString.h"
#include "IcssCmdLine.h"
#include "QuorLogging.h"

namespace {

// The text goes through "%s", so a percent sign in it is printed and not taken as a format.
EC_T_VOID LogError(const EC_T_CHAR* szText)
{
    EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_ERROR, "%s", szText);
}

// A NULL word, as met at the end of the line, matches no option. The comparison is exact and
// case-sensitive.
EC_T_BOOL IsOption(const EC_T_CHAR* szWord, const EC_T_CHAR* szOption)
{
    return (szWord != EC_NULL && strcmp(szWord, szOption) == 0) ? EC_TRUE : EC_FALSE;
}

struct CpswTypeName { const EC_T_CHAR* szName; EC_T_CPSW_TYPE eType; };
// The words ParseCPSWType accepts for a custom board. Case counts: "am57X" is found, "AM57X" is
// refused.
const CpswTypeName s_aCpswTypes[] = {
    {"am33XX", eCPSW_AM33XX}, {"am437X", eCPSW_AM437X}, {"am57X", eCPSW_AM57X}, {"am387X", eCPSW_AM387X},
};

/* The reference boards a CPSW option may name, with their switch and PHY. */
struct CpswBoard { const EC_T_CHAR* szName; EC_T_CPSW_TYPE eType; EC_T_PHYINTERFACE ePhy; };
const CpswBoard s_aCpswBoards[] = {
    {"bone", eCPSW_AM33XX, ePHY_GMII},
    {"am437x-idk", eCPSW_AM437X, ePHY_GMII},
    {"am572x-idk", eCPSW_AM57X, ePHY_RGMII},
    {"387X_evm", eCPSW_AM387X, ePHY_GMII},
};

/* "custom CpswType PhyAddress PhyConnection NotUseDmaBuffers" */
EC_T_BOOL ParseCustomBoard(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage,
                           EC_T_LINK_PARMS_CPSW* pParms)
{
    // All four words are required. Values read before a failure stay in pParms, which the caller
    // frees in that case.
    EC_T_DWORD dwPhyConnection = 0;
    EC_T_DWORD dwNotUseDma = 0;
    if (!ParseCPSWType(ptcWord, lpCmdLine, tcStorage, &pParms->eCpswType)
        || !ParseDword(ptcWord, lpCmdLine, tcStorage, &pParms->dwPhyAddr)
        || !ParseDword(ptcWord, lpCmdLine, tcStorage, &dwPhyConnection)
        || !ParseDword(ptcWord, lpCmdLine, tcStorage, &dwNotUseDma)) {
        return EC_FALSE;
    }
    // Only 1 selects RGMII; any other number gives GMII.
    pParms->ePhyInterface = (dwPhyConnection == 1) ? ePHY_RGMII : ePHY_GMII;
    pParms->bNotUseDmaBuffers = (dwNotUseDma != 0) ? EC_TRUE : EC_FALSE;
    return EC_TRUE;
}

/* The values after "-cpsw": Instance Mode PortPriority MasterFlag [RefBoard ...] */
EC_T_DWORD ParseCpswValues(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage,
                           EC_T_BOOL* pbGetNextWord, EC_T_LINK_PARMS_CPSW* pParms)
{
    EC_T_DWORD dwInstance = 0;
    // The order of the calls is the order of the words, and the first one that fails ends the
    // reading. "-cpsw 2 1 0 m" gives instance 2, polling, low priority, master.
    if (!ParseDword(ptcWord, lpCmdLine, tcStorage, &dwInstance)
        || !ParseLinkMode(ptcWord, lpCmdLine, tcStorage, &pParms->linkParms.eLinkMode)
        || !ParseDword(ptcWord, lpCmdLine, tcStorage, &pParms->dwPortPrio)
        || !ParseString(ptcWord, lpCmdLine, tcStorage)) {
        return EC_E_INVALIDPARM;
    }
    pParms->linkParms.dwInstance = dwInstance;
    // Only the first letter counts: "m" and "master" both mean master, any other word slave.
    pParms->bMaster = ((*ptcWord)[0] == 'm') ? EC_TRUE : EC_FALSE;
    // Defaults for a line without a board. They must be set before the board is read: a custom
    // board overwrites the last four, while a named one replaces just the switch type and the PHY
    // interface.
    pParms->bNotUseDmaBuffers = EC_TRUE;
    pParms->ePhyInterface = ePHY_GMII;
    pParms->eCpswType = eCPSW_AM33XX;
    // Port 1 gets PHY address 0 and port 2 address 1. Instance 0 would wrap around here, but the
    // range check below refuses it.
    pParms->dwPhyAddr = dwInstance - 1;

    if (!ParseString(ptcWord, lpCmdLine, tcStorage)) {
        /* no board: the word already fetched (the next option, or none) is the caller's */
        *pbGetNextWord = EC_FALSE;
    } else if (IsOption(*ptcWord, "custom")) {
        if (!ParseCustomBoard(ptcWord, lpCmdLine, tcStorage, pParms)) {
            LogError("error parsing CPSW parameters for custom board\n");
            return EC_E_INVALIDPARM;
        }
    } else {
        const CpswBoard* pBoard = EC_NULL;
        // Taken by reference so that pBoard points into the static table and stays valid after the
        // loop; the address of a copy would not.
        for (const CpswBoard& oBoard : s_aCpswBoards) {
            if (IsOption(*ptcWord, oBoard.szName)) {
                pBoard = &oBoard;
            }
        }
        if (pBoard == EC_NULL) {
            LogError("Invalid RefBoard value\n");
            return EC_E_INVALIDPARM;
        }
        pParms->eCpswType = pBoard->eType;
        pParms->ePhyInterface = pBoard->ePhy;
    }
    // Checked after the board words, so a bad board is reported before a bad port number.
    if (dwInstance < 1 || dwInstance > 2) {
        LogError("Port number must be 1 or 2\n");
        return EC_E_INVALIDPARM;
    }
    if (pParms->dwPortPrio > 1) {
        LogError("Port priority must be 0 or 1\n");
        return EC_E_INVALIDPARM;
    }
    pParms->bPhyRestartAutoNegotiation = EC_TRUE;
    return EC_E_NOERROR;
}

} // namespace

/* ---- word readers ------------------------------------------------------------------ */

EC_T_CHAR* GetNextWord(EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage)
{
    EC_UNREFPARM(lpCmdLine);
    EC_UNREFPARM(tcStorage);
    // Continues the scan of the line begun earlier. Words are parted by blanks only, a run of
    // blanks counts as one, and the result points into the line itself, which strtok cuts up. NULL
    // means the end of the line.
    return strtok(EC_NULL, " ");
}

// Fetches the next word and reports whether it is a value. On EC_FALSE the word is already
// consumed and left in *ptcWord, either NULL or the next option, so a caller with an optional
// value must pass it on and not fetch again.
EC_T_BOOL ParseString(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage)
{
    *ptcWord = GetNextWord(lpCmdLine, tcStorage);
    // A leading '-' marks an option, so a negative number is not accepted as a value either.
    return (*ptcWord != EC_NULL && (*ptcWord)[0] != '-') ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL ParseDword(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage, EC_T_DWORD* pdwValue)
{
    // The conversion runs only on a word that exists and is not an option.
    return (ParseString(ptcWord, lpCmdLine, tcStorage) && EcStrToDword(*ptcWord, pdwValue)) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL ParseLinkMode(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage, EC_T_LINKMODE* peLinkMode)
{
    // Reads 0 for interrupt or 1 for polling; *peLinkMode is written only for these two.
    EC_T_DWORD dwMode = 0;
    if (!ParseDword(ptcWord, lpCmdLine, tcStorage, &dwMode)) {
        return EC_FALSE;
    }
    if (dwMode > 1) {
        EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_ERROR, "Invalid Link Layer Mode (mode == %d)\n", (EC_T_INT)dwMode);
        return EC_FALSE;
    }
    *peLinkMode = (dwMode == 0) ? EcLinkMode_INTERRUPT : EcLinkMode_POLLING;
    return EC_TRUE;
}

EC_T_BOOL ParseCPSWType(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage, EC_T_CPSW_TYPE* peType)
{
    if (!ParseString(ptcWord, lpCmdLine, tcStorage)) {
        return EC_FALSE;
    }
    for (const CpswTypeName& oType : s_aCpswTypes) {
        if (IsOption(*ptcWord, oType.szName)) {
            *peType = oType.eType;
            return EC_TRUE;
        }
    }
    EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_ERROR, "Invalid CPSW type (type == %s)\n", *ptcWord);
    return EC_FALSE;
}

EC_T_BOOL ParseIpAddress(const EC_T_CHAR* ptcWord, EC_T_BYTE* pbyIpAddress)
{
    if (ptcWord == EC_NULL || pbyIpAddress == EC_NULL) {
        return EC_FALSE;
    }
    EC_T_BYTE abyIp[4] = {0, 0, 0, 0};
    const EC_T_CHAR* pchPos = ptcWord;
    for (EC_T_DWORD dwOctet = 0; dwOctet < 4; dwOctet++) {
        /* octets 1 to 3 end at a '.', the last one at the end of the word */
        const EC_T_CHAR chEnd = (dwOctet < 3) ? '.' : '\0';
        EC_T_DWORD dwValue = 0;
        EC_T_DWORD dwDigits = 0;
        // Stopping once the value exceeds 255 keeps it from overflowing: it can reach 2559 at
        // most. For "256" it goes 2, 25, 256 and is refused below.
        for (; *pchPos >= '0' && *pchPos <= '9' && dwValue <= 255; pchPos++, dwDigits++) {
            dwValue = dwValue * 10 + (EC_T_DWORD)(*pchPos - '0');
        }
        // Refuses an empty octet as in "1..2.3", a value above 255, and a wrong end such as a
        // fifth octet or trailing letters.
        if (dwDigits == 0 || dwValue > 255 || *pchPos != chEnd) {
            return EC_FALSE;
        }
        abyIp[dwOctet] = (EC_T_BYTE)dwValue;
        // Steps over the '.'; after the last octet it passes the terminator, but nothing is read
        // from there.
        pchPos++;
    }
    // Copied only when all four octets are good, so a refused word leaves the caller's address
    // unchanged.
    memcpy(pbyIpAddress, abyIp, sizeof(abyIp));
    return EC_TRUE;
}

/* ---- options ----------------------------------------------------------------------- */

EC_T_DWORD CreateLinkParmsFromCmdLine(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage,
                                      EC_T_BOOL* pbGetNextWord, EC_T_LINK_PARMS** ppLinkParms)
{
    EC_T_DWORD dwRes = CreateLinkParmsFromCmdLineCPSW(ptcWord, lpCmdLine, tcStorage, pbGetNextWord, ppLinkParms);
    // EC_E_NOTFOUND means that the word is not this parser's option and that nothing was consumed,
    // so the next parser can try the same word. Any other result is final.
    if (dwRes == EC_E_NOTFOUND) {
        dwRes = CreateLinkParmsFromCmdLineICSS(ptcWord, lpCmdLine, tcStorage, pbGetNextWord, ppLinkParms);
    }
    return dwRes;
}

EC_T_DWORD CreateLinkParmsFromCmdLineCPSW(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage,
                                          EC_T_BOOL* pbGetNextWord, EC_T_LINK_PARMS** ppLinkParms)
{
    if (!IsOption(*ptcWord, "-cpsw")) {
        return EC_E_NOTFOUND;
    }
    EC_T_LINK_PARMS_CPSW* pParms = (EC_T_LINK_PARMS_CPSW*)calloc(1, sizeof(EC_T_LINK_PARMS_CPSW));
    if (pParms == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    // Done before the parsing, which then puts the instance and mode from the command line into
    // the same linkParms.
    LinkParmsInit(&pParms->linkParms, EC_LINK_PARMS_SIGNATURE_CPSW, EC_LINK_PARMS_CPSW_SIZE, EC_LINK_PARMS_IDENT_CPSW,
                  1, EcLinkMode_POLLING, 0);
    const EC_T_DWORD dwRes = ParseCpswValues(ptcWord, lpCmdLine, tcStorage, pbGetNextWord, pParms);
    if (dwRes != EC_E_NOERROR) {
        // The block is still owned here on failure. On success it passes to the caller, as nothing
        // here keeps it.
        free(pParms);
        return dwRes;
    }
    *ppLinkParms = &pParms->linkParms;
    return EC_E_NOERROR;
}

EC_T_DWORD CreateLinkParmsFromCmdLineICSS(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage,
                                          EC_T_BOOL* pbGetNextWord, EC_T_LINK_PARMS** ppLinkParms)
{
    EC_UNREFPARM(pbGetNextWord);
    if (!IsOption(*ptcWord, "-icss")) {
        return EC_E_NOTFOUND;
    }
    /* "-icss Instance Mode MasterFlag RefBoard": the port driver's own parser
     * checks the words; a word missing at the end of the line is NULL */
    const EC_T_CHAR* aszWords[5] = {*ptcWord};
    // Takes four words whatever they begin with, since GetNextWord, unlike ParseString, does not
    // stop at an option.
    for (EC_T_DWORD i = 1; i < 5; i++) {
        aszWords[i] = GetNextWord(lpCmdLine, tcStorage);
        // At the end of the line *ptcWord stays on the last real word and does not become NULL.
        if (aszWords[i] != EC_NULL) {
            *ptcWord = (EC_T_CHAR*)aszWords[i];
        }
    }
    EC_T_DWORD dwUsed = 0;
    EC_T_LINK_PARMS_ICSS* pParms = EC_NULL;
    // Not a recursion: the different argument list selects the driver parser's overload, which
    // gets LogError for its messages.
    const EC_T_DWORD dwRes = CreateLinkParmsFromCmdLineICSS(5, aszWords, LogError, &dwUsed, &pParms);
    if (dwRes == EC_E_NOERROR) {
        *ppLinkParms = &pParms->linkParms;
    }
    return dwRes;
}

/* ---- usage ------------------------------------------------------------------------- */

EC_T_VOID ShowLinkLayerSyntax1(EC_T_VOID)
{
    LogError(" [-cpsw Instance Mode PortPriority MasterFlag [RefBoard CpswType PhyAddress PhyConnectionMode "
             "NotUseDmaBuffers]] [-icss Instance Mode MasterFlag RefBoard [tts tts_config_time]]\n");
}

EC_T_VOID ShowLinkLayerSyntax2(EC_T_VOID)
{
    // The board and type names are typed out here, so a change to s_aCpswBoards or s_aCpswTypes
    // must be repeated in this text.
    static const EC_T_CHAR* const s_aszLines[] = {
        "   -cpsw             Link layer = Texas Instruments Common Platform Switch (CPSW)\n",
        "     Instance        Device instance (port) 1 P1, 2 P2\n",
        "     Mode            Interrupt (0) or Polling (1)\n",
        "     PortPriority    Low priority (0) or high priority (1)\n",
        "     MasterFlag      (m) Master (Initialize Switch), (s) Slave\n",
        "     RefBoard:       custom | bone | am437x-idk | am572x-idk | 387X_evm (optional)\n",
        "      if custom       CpswType: am33XX | am437X | am57X | am387X\n",
        "      if custom       PhyAddress 0 .. 31\n",
        "      if custom       PhyConnection GMII (0) or RGMII (1)\n",
        "      if custom       NotUseDmaBuffers FALSE (0) or TRUE (1)\n",
        "   -icss             Link layer = Texas Instruments PRUICSS\n",
        "     Instance        ICSS Port (100 Mbit) 1 .. 4\n",
        "     Mode            Interrupt (0) or Polling (1) mode\n",
        "     MasterFlag      (m) Master (Initialize whole PRUSS), (s) Slave\n",
        /* the board names the parser takes */
        "     RefBoard        am572x-idk | am571x-idk | am3359-icev2\n",
        "     tts             OPTIONAL - activate TTS mode\n",
        "     if tts tts_conf_time: 50 .. 1000 EtherCAT Master config time (usec)\n",
    };
    for (const EC_T_CHAR* szLine : s_aszLines) {
        LogError(szLine);
    }
}
