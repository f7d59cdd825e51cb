/*
 * Diagnosis messages of a diagnosis history (object 0x10F3, sub-index 6 on)
 * as text lines: the message's text looked up by its text id, its
 * placeholders filled from the message's parameters, logged at level 4 with
 * the message's severity.
 */
#ifndef DIAG_MESSAGE_H
#define DIAG_MESSAGE_H

#include "DemoThreadParam.h"

/* A message as it arrives, little-endian: diagnosis number (32 bits), flags
 * (16 bits, severity in bits 0 to 3), text id (16 bits), time stamp (64 bits),
 * then the parameters, each a 16-bit flag word and its data. */
#define DIAG_MSG_HEADER_LEN   16
#define DIAG_MSG_TEXT_MAX     511 /* characters of a composed text */

/* Composes and logs one message of dwMsgLen bytes. Nothing is read beyond
 * them: a parameter that does not lie whole inside the message is missing, and
 * its placeholder stays as '%' and its letter; a message shorter than its
 * header logs nothing. A text id no table knows is shown as that id. */
EC_T_VOID ParseDiagMsg(T_DEMO_THREAD_PARAM* pDemoThreadParam, const EC_T_BYTE* pbyDiag, EC_T_DWORD dwMsgLen);

/* The text of szFormat with its placeholders filled from the message's
 * parameters, as ParseDiagMsg composes it, into szText (DIAG_MSG_TEXT_MAX + 1
 * characters). */
EC_T_VOID DiagMsgCompose(const EC_T_CHAR* szFormat, const EC_T_BYTE* pbyDiag, EC_T_DWORD dwMsgLen,
                         EC_T_CHAR* szText);

#endif /* DIAG_MESSAGE_H */
