#include "EcConfigXpat.h"

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcFileStore.h"
#include "EcLog.h"
#include "EcMemStore.h"
#include "EcOs.h"

#include <stddef.h>
#include <string.h>

#include <atomic>
#include <new>

namespace {

const EC_T_INT C_nCharBufSize = 256;

/* The longest value the reader uses is init-command data of 0xFF80 bytes, 130,816 hexadecimal
 * characters. Twice that leaves room for blanks around it; a longer value can only come from a
 * broken document, which must not make the reader hold megabytes (on the target: the heap). */
const EC_T_DWORD C_dwMaxValueLen = 256 * 1024;

/* the largest piece handed to the parser at once (the parser takes its length as an int) */
const EC_T_DWORD C_dwMaxChunk = 0x10000000;

/* expat's heap use, booked in the configuration's logger. The hooks carry no
 * context: every block remembers its logger and size in a prefix, and a new
 * block is booked in S_pParserMLog, the logger of the reader inside the expat
 * call. Readers of different instances may run on different threads, so each
 * call that can allocate runs under S_pvParserLock (CallParser). */
union UParserBlockHdr
{
    struct
    {
        EC_T_MEMORY_LOGGER* pMLog;
        size_t              nSize;
    } s;
    max_align_t oAlign;
};

std::atomic<EC_T_VOID*> S_pvParserLock(EC_NULL);
EC_T_MEMORY_LOGGER*     S_pParserMLog = EC_NULL; /* only under S_pvParserLock */

/* the lock is made by the first reader that needs it and kept for the life of the firmware */
EC_T_VOID* ParserLock()
{
    EC_T_VOID* pvLock = S_pvParserLock.load(std::memory_order_acquire);
    if (pvLock != EC_NULL) {
        return pvLock;
    }
    EC_T_VOID* pvNew = OsCreateLock();
    if (pvNew == EC_NULL) {
        return EC_NULL;
    }
    if (!S_pvParserLock.compare_exchange_strong(pvLock, pvNew, std::memory_order_acq_rel)) {
        OsDeleteLock(pvNew); /* another reader was first: pvLock is its lock */
        return pvLock;
    }
    return pvNew;
}

/* an expat call whose allocations are booked in pMLog; the lock is recursive, so a reader
 * started from inside a handler (same thread) books in its own logger and gives it back */
template <typename TResult, typename TCall>
TResult CallParser(EC_T_VOID* pvLock, EC_T_MEMORY_LOGGER* pMLog, TCall fnCall)
{
    OsLock(pvLock);
    EC_T_MEMORY_LOGGER* pOuter = S_pParserMLog;
    S_pParserMLog = pMLog;
    TResult oResult = fnCall();
    S_pParserMLog = pOuter;
    OsUnlock(pvLock);
    return oResult;
}

void* ParserMalloc(size_t nSize)
{
    UParserBlockHdr* pHdr = (UParserBlockHdr*)EcCfgAlloc(S_pParserMLog, sizeof(UParserBlockHdr) + nSize);
    if (pHdr == EC_NULL) {
        return EC_NULL;
    }
    pHdr->s.pMLog = S_pParserMLog;
    pHdr->s.nSize = nSize;
    return pHdr + 1;
}

void ParserFree(void* pv)
{
    if (pv != EC_NULL) {
        UParserBlockHdr* pHdr = (UParserBlockHdr*)pv - 1;
        EcCfgFree(pHdr->s.pMLog, pHdr, sizeof(UParserBlockHdr) + pHdr->s.nSize);
    }
}

void* ParserRealloc(void* pv, size_t nSize)
{
    void* pvNew = ParserMalloc(nSize);
    if ((pvNew != EC_NULL) && (pv != EC_NULL)) {
        UParserBlockHdr* pHdr = (UParserBlockHdr*)pv - 1;
        memcpy(pvNew, pv, EC_MIN(nSize, pHdr->s.nSize));
        ParserFree(pv);
    }
    return pvNew;
}

const XML_Memory_Handling_Suite C_oParserMemSuite = {ParserMalloc, ParserRealloc, ParserFree};

void XMLCALL OnStartElement(void* pvUser, const XML_Char* szTag, const XML_Char** aszAttr)
{
    ((CEcConfigXpat*)pvUser)->StartElementHandler(szTag, aszAttr);
}

void XMLCALL OnEndElement(void* pvUser, const XML_Char* szTag)
{
    ((CEcConfigXpat*)pvUser)->EndElementHandler(szTag);
}

void XMLCALL OnCharacterData(void* pvUser, const XML_Char* szText, int nLen)
{
    ((CEcConfigXpat*)pvUser)->CharacterDataHandler(szText, nLen);
}

/* comments, processing instructions, declarations: not read, but the parser got through them */
void XMLCALL OnOtherMarkup(void* pvUser, const XML_Char*, int)
{
    ((CEcConfigXpat*)pvUser)->NoteParseProgress();
}

/* Every child of these elements (and of their descendants) sets up what the master sends: one the reader does
 * not know is a construct of the configurator that this master does not take, and skipping it would run the
 * network otherwise than configured. */
const EC_T_WORD C_awBusSetupStates[] = {
    eCfgState_EcCfg_Cfg_Mas_MailboxStates, eCfgState_EcCfg_Cfg_Mas_ICmds, eCfgState_EcCfg_Cfg_Slv_ProcessData,
    eCfgState_EcCfg_Cfg_Slv_Mbx,           eCfgState_EcCfg_Cfg_Slv_BootMbx, eCfgState_EcCfg_Cfg_Slv_ICmds,
    eCfgState_EcCfg_Cfg_Slv_PreviousPort,  eCfgState_EcCfg_Cfg_Cyclic,     eCfgState_EcCfg_Cfg_ProcessImage,
};

EC_T_BOOL SetsUpTheBus(EC_T_DWORD dwState)
{
    for (const EC_T_CFG_ELEMENT_DESC* pRow = CfgElementOfState(dwState); pRow != EC_NULL; pRow = CfgElementOfState(pRow->wParent)) {
        for (EC_T_WORD wState : C_awBusSetupStates) {
            if (pRow->wState == wState) {
                return EC_TRUE;
            }
        }
    }
    return EC_FALSE;
}

} // namespace

CEcConfigXpat::CEcConfigXpat(CEcConfigData* poEcConfigData)
{
    m_oXmlParser = EC_NULL;
    m_bXmlParserCreated = EC_FALSE;
    m_bParseProgress = EC_FALSE;
    m_nDepth = 0;
    m_hCfgFile = EC_NULL;
    m_bErrorHit = EC_FALSE;
    m_dwLastError = EC_E_NOERROR;
    m_bNewDataElement = EC_FALSE;
    m_ECfgParserState = eCfgState_INIT;
    m_ELastCfgParserState = eCfgState_INIT;
    m_bGoingDown = EC_FALSE;
    m_bExecuteDataHandler = EC_FALSE;
    m_bDataHandlerExecuted = EC_FALSE;
    m_pXmlCharDataBuf = EC_NULL;
    m_nXmlCharDataBufSize = C_nCharBufSize;
    m_nXmlCharLen = 0;
    m_bXmlCharUnread = EC_FALSE;
    m_bSmartParseSkipNodes = EC_FALSE;
    m_nSmartParseParentSkipNodeDepth = 0;
    m_dwCurFirstStateChangeEntryIndex = 0xFFFFFFFF;
    m_pCurMasterProp = EC_NULL;
    m_poCurCfgSlave = EC_NULL;
    m_apoCfgSlave = EC_NULL;
    m_dwCfgSlaveArraySize = 0;
    m_dwNumCfgSlaves = 0;
    m_poCurEniSlave = EC_NULL;
    memset(&m_oMbxInitCmdDesc, 0, sizeof(m_oMbxInitCmdDesc));
    m_pCurHotConnectGroup = EC_NULL;
    memset(&m_oCurProcessVarInfo, 0, sizeof(m_oCurProcessVarInfo));
    memset(m_szPDVarInfoSpecificDataType, 0, sizeof(m_szPDVarInfoSpecificDataType));
    m_poCurCfgCyclic = EC_NULL;
    m_pCurCyclicFrameDesc = EC_NULL;
    memset(&m_oCurCycCmdCfgDesc, 0, sizeof(m_oCurCycCmdCfgDesc));
    m_poCurCopyInfoEntry = EC_NULL;
    memset(&m_oCurEcatInitCmdDesc, 0, sizeof(m_oCurEcatInitCmdDesc));
    m_pbyBufferData = EC_NULL;
    m_wBufferDataLen = 0;
    m_pbyBufferValidateData = EC_NULL;
    m_wBufferValidateDataLen = 0;
    m_pbyBufferValidateDataMask = EC_NULL;
    m_wBufferValidateDataMaskLen = 0;
    m_poEcConfigData = poEcConfigData;
    m_pEniMaster = EC_NULL;
    m_bCurSlaveIsGroupHead = EC_FALSE;
    m_szPathBuf[0] = '\0';
}

CEcConfigXpat::~CEcConfigXpat()
{
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    if (m_hCfgFile != EC_NULL) {
        m_hCfgFile->Close();
        EC_T_DWORD dwSize = m_hCfgFile->GetThisSize();
        delete m_hCfgFile;
        EcMemLogSubMem(pMLog, dwSize);
    }
    if (m_bXmlParserCreated) {
        XML_ParserFree(m_oXmlParser);
    }
    for (EC_T_DWORD i = 0; i < m_dwNumCfgSlaves; i++) {
        FreeXpatSlave(m_apoCfgSlave[i]);
    }
    EcCfgFree(pMLog, m_apoCfgSlave, m_dwCfgSlaveArraySize * sizeof(EC_T_XPAT_SLAVE*));
    EcCfgFree(pMLog, m_pbyBufferData, m_wBufferDataLen);
    EcCfgFree(pMLog, m_pbyBufferValidateData, m_wBufferValidateDataLen);
    EcCfgFree(pMLog, m_pbyBufferValidateDataMask, m_wBufferValidateDataMaskLen);
    EcCfgFree(pMLog, m_pXmlCharDataBuf, (size_t)m_nXmlCharDataBufSize);
    EcCfgFree(pMLog, m_pCurMasterProp, sizeof(EC_T_MASTER_PROP_DESC));
}

EC_T_VOID CEcConfigXpat::FreeXpatSlave(EC_T_XPAT_SLAVE* pXSlave)
{
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    EC_T_SLAVE_PDO_DESC* apDesc[2] = {&pXSlave->oCurRxPdoDesc, &pXSlave->oCurTxPdoDesc};
    for (EC_T_SLAVE_PDO_DESC* pDesc : apDesc) {
        for (EC_T_DWORD i = 0; i < pDesc->dwPdoCount; i++) {
            EcCfgFree(pMLog, pDesc->apoPdo[i], sizeof(EC_T_SLAVE_PDO_ENTRY));
        }
        EcCfgFree(pMLog, pDesc->apoPdo, pDesc->dwPdoArraySize * sizeof(EC_T_SLAVE_PDO_ENTRY*));
    }
    EcCfgFree(pMLog, pXSlave, sizeof(EC_T_XPAT_SLAVE));
}

EC_T_DWORD CEcConfigXpat::InitInstance(CEcConfigData* poEcConfigData)
{
    m_poEcConfigData = poEcConfigData;
    m_pXmlCharDataBuf = (EC_T_CHAR*)EcCfgAlloc(GetMemLog(), (size_t)m_nXmlCharDataBufSize);
    if (m_pXmlCharDataBuf == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    m_pEniMaster = &poEcConfigData->m_oEniMaster;
    return EC_E_NOERROR;
}

EC_T_VOID CEcConfigXpat::SetError(EC_T_DWORD dwError)
{
    if (!m_bErrorHit) {
        m_bErrorHit = EC_TRUE;
        m_dwLastError = dwError;
    }
    m_ECfgParserState = eCfgState_ERROR;
}

EC_T_VOID CEcConfigXpat::CheckResult(EC_T_DWORD dwRes)
{
    if (dwRes != EC_E_NOERROR) {
        SetError(dwRes);
    }
}

const EC_T_CHAR* CEcConfigXpat::StatePath(EC_T_DWORD dwState)
{
    return CfgStateDescription(dwState, m_szPathBuf, sizeof(m_szPathBuf));
}

EC_T_DWORD CEcConfigXpat::Init(EC_T_CONFIGPARM_DESC* pCfgParm)
{
    m_nDepth = 0;
    switch (pCfgParm->eCnfType) {
    case eCnfType_Filename:
        m_hCfgFile = new (std::nothrow) CEcFileStore(pCfgParm);
        break;
    case eCnfType_Data:
    case eCnfType_Datadiag:
        m_hCfgFile = new (std::nothrow) CEcMemStore(pCfgParm);
        break;
    case eCnfType_None:
        return EC_E_NOERROR;
    default:
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::Init() Unhandled paramter type!\n");
        return EC_E_INVALIDPARM;
    }
    if (m_hCfgFile == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EcMemLogAddMem(GetMemLog(), m_hCfgFile->GetThisSize());
    if (!m_hCfgFile->Open()) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::Init() Error reading file %s (e.g. not found)!\n",
                  (pCfgParm->eCnfType == eCnfType_Filename && pCfgParm->pbyData != EC_NULL) ? (const EC_T_CHAR*)pCfgParm->pbyData : "");
        return EC_E_CFGFILENOTFOUND;
    }
    return ReadAndParse(pCfgParm->dwLen);
}

EC_T_DWORD CEcConfigXpat::ReadAndParse(EC_T_DWORD dwDataLen)
{
    EC_T_VOID* pvParserLock = ParserLock();
    if (pvParserLock != EC_NULL) {
        m_oXmlParser = CallParser<XML_Parser>(pvParserLock, GetMemLog(), [] { return XML_ParserCreate_MM(EC_NULL, &C_oParserMemSuite, EC_NULL); });
    }
    if (m_oXmlParser == EC_NULL) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::Init() Memory allocation failed!\n");
        return EC_E_NOMEMORY;
    }
    m_bXmlParserCreated = EC_TRUE;
    XML_SetUserData(m_oXmlParser, this);
    XML_SetElementHandler(m_oXmlParser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(m_oXmlParser, OnCharacterData);
    XML_SetDefaultHandlerExpand(m_oXmlParser, OnOtherMarkup);

    EC_T_DWORD dwChunk = EC_CFG_XPAT_CHUNK_SIZE;
    for (EC_T_BOOL bFirst = EC_TRUE;; bFirst = EC_FALSE) {
        /* the store writes straight into the parser's buffer */
        EC_T_VOID* pvBuf = CallParser<EC_T_VOID*>(pvParserLock, GetMemLog(), [&] { return XML_GetBuffer(m_oXmlParser, (int)dwChunk); });
        if (pvBuf == EC_NULL) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::Init() Memory allocation failed!\n");
            return EC_E_NOMEMORY;
        }
        EC_T_DWORD dwRead = m_hCfgFile->ReadData(pvBuf, dwChunk);
        if (m_hCfgFile->Error() != 0) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, bFirst ? "CEcConfigXpat::Init() Configuration file read error!\n" : "CEcConfigXpat::Init() Read error!\n");
            return EC_E_CONFIGDATAREAD;
        }
        EC_T_BOOL bFinal = m_hCfgFile->EndOfData();
        if (dwRead == 0) {
            if (bFirst && bFinal) {
                EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::Init() Empty configuration file!\n");
                return EC_E_WRONG_FORMAT;
            }
            if (!bFinal) {
                /* a source that delivers nothing without being at its end would never finish */
                EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::Init() Read error!\n");
                return EC_E_CONFIGDATAREAD;
            }
        }
        m_bParseProgress = EC_FALSE;
        XML_Status eStatus = CallParser<XML_Status>(pvParserLock, GetMemLog(), [&] { return XML_ParseBuffer(m_oXmlParser, (int)dwRead, bFinal ? 1 : 0); });
        if (eStatus == XML_STATUS_ERROR) {
            if (m_bErrorHit) {
                break; /* an allocation failed inside the parser after an error of ours */
            }
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::Init() Parse error at line %d col %d\n%s\n",
                      (int)XML_GetCurrentLineNumber(m_oXmlParser), (int)XML_GetCurrentColumnNumber(m_oXmlParser),
                      XML_ErrorString(XML_GetErrorCode(m_oXmlParser)));
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "Data Length %d CurrentLength %d\n", (int)dwDataLen, (int)dwRead);
            return EC_E_WRONG_FORMAT;
        }
        if (m_bErrorHit) {
            break;
        }
        if (bFinal) {
            m_poEcConfigData->m_dwConfigCheckSum = m_hCfgFile->ChkSum();
            return EC_E_NOERROR;
        }
        /* The parser scans a token that is not complete yet (a long comment or start tag) again
         * from its start with every chunk. While nothing came out of a chunk, the next one is
         * twice as long, so that the scans of such a token add up to a few times its length
         * instead of growing with its square. */
        dwChunk = m_bParseProgress ? (EC_T_DWORD)EC_CFG_XPAT_CHUNK_SIZE : EC_MIN(2 * dwChunk, C_dwMaxChunk);
    }
    EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::Init() Parser error : 0x%lx\n", (unsigned long)m_dwLastError);
    return m_dwLastError;
}

EC_T_VOID CEcConfigXpat::SkipSubtree()
{
    m_bSmartParseSkipNodes = EC_TRUE;
    m_nSmartParseParentSkipNodeDepth = m_nDepth;
}

EC_T_VOID CEcConfigXpat::StartElementHandler(const XML_Char* szTag, const XML_Char** aszAttr)
{
    m_bParseProgress = EC_TRUE;
    m_bNewDataElement = EC_TRUE;
    m_nXmlCharLen = 0;
    m_bXmlCharUnread = EC_FALSE;
    if (!m_bSmartParseSkipNodes && !m_bErrorHit) {
        m_ELastCfgParserState = m_ECfgParserState;
        if (m_ECfgParserState == eCfgState_INIT) {
            if (strcmp(szTag, "EtherCATConfig") == 0) {
                m_ECfgParserState = eCfgState_EcCfg;
            } else {
                EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::StartElementHandler() - invalid first tag, expected %s\n", "EtherCATConfig");
                SetError(EC_E_WRONG_FORMAT);
            }
        } else {
            const EC_T_CFG_ELEMENT_DESC* pCur = CfgElementOfState(m_ECfgParserState);
            if (pCur == EC_NULL) {
                EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::StartElementHandler() - FATAL ERROR: state %d not in list (tag=\"%s\")\n",
                          (int)m_ECfgParserState, szTag);
                SkipSubtree();
            } else if (pCur->byKind == eCfgKind_CONT) {
                const EC_T_CFG_ELEMENT_DESC* pChild = CfgFindChild(m_ECfgParserState, szTag);
                if (pChild != EC_NULL) {
                    m_ECfgParserState = pChild->wState;
                    StartAction(pChild->byAction, aszAttr);
                } else if (SetsUpTheBus(m_ECfgParserState)) {
                    EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR,
                              "CEcConfigXpat::StartElementHandler() - element %s below %s (line %d) is not supported: configuration refused\n",
                              szTag, StatePath(m_ECfgParserState), (int)XML_GetCurrentLineNumber(m_oXmlParser));
                    SetError(EC_E_WRONG_FORMAT);
                } else {
                    if (EC_LOG_ENABLED(LogParms(), EC_LOG_LEVEL_ERROR)) {
                        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::StartElementHandler() - unknown tag below %s: %s\n",
                                  StatePath(m_ECfgParserState), szTag);
                    }
                    SkipSubtree();
                }
            } else {
                if ((pCur->byKind == eCfgKind_VAL) && EC_LOG_ENABLED(LogParms(), EC_LOG_LEVEL_ERROR)) {
                    EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::StartElementHandler() - unexpected unsupported tags below %s: first tag = %s\n",
                              StatePath(m_ECfgParserState), szTag);
                }
                SkipSubtree();
            }
        }
    }
    m_bGoingDown = EC_TRUE;
    m_nDepth++;
}

EC_T_DWORD CEcConfigXpat::AppendCharData(const EC_T_CHAR* szText, EC_T_DWORD dwLen)
{
    EC_T_DWORD dwNewLen = (EC_T_DWORD)m_nXmlCharLen + dwLen;
    if (dwNewLen > C_dwMaxValueLen) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::CharacterDataHandler() - value of %s longer than %u characters\n",
                  StatePath(m_ECfgParserState), (unsigned)C_dwMaxValueLen);
        return EC_E_INVALIDSIZE;
    }
    if ((m_pXmlCharDataBuf == EC_NULL) || (dwNewLen + 1 > (EC_T_DWORD)m_nXmlCharDataBufSize)) {
        /* doubled, so that a long value is copied a bounded number of times */
        EC_T_DWORD dwNewSize = EC_MIN(EC_MAX(dwNewLen + 1, 2 * (EC_T_DWORD)m_nXmlCharDataBufSize), C_dwMaxValueLen + 1);
        EC_T_CHAR* pNew = (EC_T_CHAR*)EcCfgAlloc(GetMemLog(), dwNewSize);
        if (pNew == EC_NULL) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::CharacterDataHandler() - no memory for XML char buffer\n");
            return EC_E_NOMEMORY;
        }
        if (m_pXmlCharDataBuf != EC_NULL) {
            memcpy(pNew, m_pXmlCharDataBuf, (size_t)m_nXmlCharLen);
            EcCfgFree(GetMemLog(), m_pXmlCharDataBuf, (size_t)m_nXmlCharDataBufSize);
        }
        m_pXmlCharDataBuf = pNew;
        m_nXmlCharDataBufSize = (EC_T_INT)dwNewSize;
    }
    memcpy(m_pXmlCharDataBuf + m_nXmlCharLen, szText, dwLen);
    m_nXmlCharLen = (EC_T_INT)dwNewLen;
    m_pXmlCharDataBuf[m_nXmlCharLen] = '\0';
    return EC_E_NOERROR;
}

EC_T_VOID CEcConfigXpat::CharacterDataHandler(const XML_Char* szText, int nLen)
{
    m_bParseProgress = EC_TRUE;
    const EC_T_CFG_ELEMENT_DESC* pCur = CfgElementOfState(m_ECfgParserState);
    if (m_bExecuteDataHandler) {
        /* evaluation of the collected value, run from the end tag */
        if ((pCur != EC_NULL) && !m_bDataHandlerExecuted) {
            m_bDataHandlerExecuted = EC_TRUE;
            ValueAction(pCur->byAction, szText, (EC_T_DWORD)nLen);
        }
        return;
    }
    EC_T_DWORD dwLen = (EC_T_DWORD)nLen;
    if (m_bNewDataElement) {
        /* the parser may hand over a line feed and the indentation as pieces of their own:
         * leading blanks are dropped up to the first other character */
        while ((dwLen > 0) && CfgIsBlank(*szText)) {
            szText++;
            dwLen--;
        }
        m_bNewDataElement = (dwLen == 0) ? EC_TRUE : EC_FALSE;
    }
    if ((dwLen == 0) || m_bSmartParseSkipNodes || m_bErrorHit || !m_bGoingDown) {
        return;
    }
    if ((pCur == EC_NULL) || !CfgActionReadsValue(pCur->byAction)) {
        /* text nobody reads is not kept; its end tag only learns that there was some */
        m_bXmlCharUnread = EC_TRUE;
        return;
    }
    CheckResult(AppendCharData(szText, dwLen));
}

EC_T_VOID CEcConfigXpat::EndElementHandler(const XML_Char* szTag)
{
    m_bParseProgress = EC_TRUE;
    if (!m_bSmartParseSkipNodes && !m_bErrorHit) {
        if ((m_nXmlCharLen > 0) || m_bXmlCharUnread) {
            m_bExecuteDataHandler = EC_TRUE;
            CharacterDataHandler((m_nXmlCharLen > 0) ? m_pXmlCharDataBuf : "", m_nXmlCharLen);
            m_bExecuteDataHandler = EC_FALSE;
        }
        m_nXmlCharLen = 0;
        m_bXmlCharUnread = EC_FALSE;
        const EC_T_CFG_ELEMENT_DESC* pCur = CfgElementOfState(m_ECfgParserState);
        if (!m_bErrorHit) {
            if (pCur == EC_NULL) {
                EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::EndElementHandler() - FATAL ERROR: state %d not in list (tag=\"%s\")\n",
                          (int)m_ECfgParserState, szTag);
                SetError(EC_E_WRONG_FORMAT);
            } else {
                EndAction(pCur->byAction);
                if (!m_bErrorHit) {
                    m_ECfgParserState = pCur->wParent;
                }
            }
        }
    }
    m_nXmlCharLen = 0;
    m_bXmlCharUnread = EC_FALSE;
    m_bGoingDown = EC_FALSE;
    m_bDataHandlerExecuted = EC_FALSE;
    m_nDepth--;
    if (m_bSmartParseSkipNodes && (m_nDepth == m_nSmartParseParentSkipNodeDepth) && (m_nDepth > 0)) {
        m_bSmartParseSkipNodes = EC_FALSE;
    }
}
