/*
 * The link-layer part of the application's command line: "-icss" (the
 * PRU-ICSS Ethernet ports) and "-cpsw" (the SoC's common platform switch),
 * read word by word from the command-line tokenizer, and their usage text.
 *
 * The tokenizer is the standard string tokenizer with the delimiter " ": the
 * caller cuts the first word with strtok(line, " "), every later word comes
 * from strtok(NULL, " "). The command-line and storage arguments are kept for
 * the callers' signature; the tokenizer keeps its own position.
 *
 * Messages go through G_aLogParms[0] with severity 2.
 */
#ifndef LINK_LAYER_CMD_LINE_H
#define LINK_LAYER_CMD_LINE_H

#include "EcLink.h"

/* Word readers. GetNextWord: the next word or NULL. ParseString: the next
 * word into *ptcWord; EC_FALSE when there is none or it begins with '-'.
 * ParseDword: ParseString, then the word as a number with automatic base.
 * ParseLinkMode: ParseDword, 0 interrupt and 1 polling. ParseCPSWType:
 * ParseString, "am33XX", "am437X", "am57X" or "am387X". */
EC_T_CHAR* GetNextWord(EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage);
EC_T_BOOL  ParseString(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage);
EC_T_BOOL  ParseDword(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage, EC_T_DWORD* pdwValue);
EC_T_BOOL  ParseLinkMode(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage, EC_T_LINKMODE* peLinkMode);
EC_T_BOOL  ParseCPSWType(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage, EC_T_CPSW_TYPE* peType);
/* The current word as an IPv4 address "a.b.c.d" of four decimal octets into
 * pbyIpAddress[0..3]; EC_FALSE for a null word or array, a missing octet,
 * anything but digits in one or a value above 255. The tokenizer's position
 * is not touched. */
EC_T_BOOL  ParseIpAddress(const EC_T_CHAR* ptcWord, EC_T_BYTE* pbyIpAddress);

/* The option at *ptcWord with its values. 0 and a new heap record (free with
 * free()) in *ppLinkParms; EC_E_NOTFOUND when the word is not the parser's
 * option; EC_E_INVALIDPARM for a bad or missing value; EC_E_NOMEMORY. The
 * CPSW parser clears *pbGetNextWord when it has already fetched the word after
 * its option (its board description is optional). */
EC_T_DWORD CreateLinkParmsFromCmdLine(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage,
                                      EC_T_BOOL* pbGetNextWord, EC_T_LINK_PARMS** ppLinkParms);
EC_T_DWORD CreateLinkParmsFromCmdLineCPSW(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage,
                                          EC_T_BOOL* pbGetNextWord, EC_T_LINK_PARMS** ppLinkParms);
EC_T_DWORD CreateLinkParmsFromCmdLineICSS(EC_T_CHAR** ptcWord, EC_T_CHAR** lpCmdLine, EC_T_CHAR* tcStorage,
                                          EC_T_BOOL* pbGetNextWord, EC_T_LINK_PARMS** ppLinkParms);

/* The link-layer synopsis (completes the usage line) and option descriptions. */
EC_T_VOID ShowLinkLayerSyntax1(EC_T_VOID);
EC_T_VOID ShowLinkLayerSyntax2(EC_T_VOID);

#endif /* LINK_LAYER_CMD_LINE_H */
