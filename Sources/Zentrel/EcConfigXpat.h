/*
 * ENI reader: pulls the document in chunks from a data source into expat's buffer and
 * follows the elements with the catalogue's state machine, filling a
 * CEcConfigData through its builders. Any fault in the document or any
 * failed allocation ends the read with a status; the configuration keeps what
 * was read so far and is released as a whole by its owner.
 */
#ifndef EC_CONFIGXPAT_H
#define EC_CONFIGXPAT_H

#include "EcConfigCatalogue.h"
#include "EcConfigData.h"
#include "EcDataStore.h"

#include <expat.h>

#define EC_CFG_XPAT_CHUNK_SIZE 6912
#define EC_CFG_NUM_SM          8
#define EC_CFG_NO_SM           ((EC_T_WORD)0xFFFF)

typedef struct _EC_T_SLAVE_PDO_ENTRY
{
    EC_T_WORD wIndex;
    EC_T_WORD wSubIndex;
    EC_T_WORD wPdoIndex;
    EC_T_WORD wMasterSyncUnit;
    EC_T_INT  nBitLen;
    EC_T_INT  nBitOffs;
    EC_T_BOOL bSwapData;
} EC_T_SLAVE_PDO_ENTRY;

typedef struct _EC_T_SLAVE_PDO_DESC
{
    EC_T_WORD              wSm;
    EC_T_DWORD             dwPdoArraySize;
    EC_T_DWORD             dwPdoCount;
    EC_T_SLAVE_PDO_ENTRY   oCurPdo;
    EC_T_SLAVE_PDO_ENTRY** apoPdo;
} EC_T_SLAVE_PDO_DESC;

typedef struct _EC_T_SLAVE_SM_DESC
{
    EC_T_BOOL  bInput;
    EC_T_BOOL  bEnabled;
    EC_T_DWORD dwPDOffset;
    EC_T_DWORD dwPDSize;
    EC_T_DWORD dwPDOffsetCur;
} EC_T_SLAVE_SM_DESC;

class CEcConfigXpat;

typedef struct _EC_T_XPAT_SLAVE
{
    CEcConfigXpat*      poEcConfigXpat;
    EC_T_ENI_SLAVE*     pEniSlave;
    EC_T_WORD           wPDOutCurEntry;
    EC_T_WORD           wPDInCurEntry;
    EC_T_SLAVE_PDO_DESC oCurRxPdoDesc;
    EC_T_SLAVE_PDO_DESC oCurTxPdoDesc;
    EC_T_SLAVE_SM_DESC  aSmSettings[EC_CFG_NUM_SM];
    /* pre-filter of the process-variable assignment, set for one direction at a time: a
     * variable of this slave starts in [dwVarBitLo, qwVarBitHi); a variable starting at or
     * above qwVarBitHiBefore (the highest end of the slaves before this one) is none of theirs */
    EC_T_DWORD          dwVarBitLo;
    EC_T_UINT64         qwVarBitHi;
    EC_T_UINT64         qwVarBitHiBefore;
} EC_T_XPAT_SLAVE;

class CEcConfigXpat
{
public:
    explicit CEcConfigXpat(CEcConfigData* poEcConfigData);
    virtual ~CEcConfigXpat();

    EC_T_DWORD InitInstance(CEcConfigData* poEcConfigData);
    EC_T_DWORD Init(EC_T_CONFIGPARM_DESC* pCfgParm);
    EC_T_BOOL  IsErrorHit() const { return m_bErrorHit; }
    EC_T_DWORD LastError() const { return m_dwLastError; }
    EC_T_MEMORY_LOGGER* GetMemLog() { return m_poEcConfigData->GetMemLog(); }
    const EC_T_LOG_PARMS* LogParms() const { return m_poEcConfigData->LogParms(); }

    /* expat callbacks */
    EC_T_VOID StartElementHandler(const XML_Char* szTag, const XML_Char** aszAttr);
    EC_T_VOID EndElementHandler(const XML_Char* szTag);
    EC_T_VOID CharacterDataHandler(const XML_Char* szText, int nLen);
    /* the parser got through markup that is not read (a comment, a declaration) */
    EC_T_VOID NoteParseProgress() { m_bParseProgress = EC_TRUE; }

    /* value readers */
    /* the blanks of XML text */
    static EC_T_BOOL  CfgIsBlank(EC_T_CHAR c);
    /* a number (decimal, 0x or #x hexadecimal, 0 octal, negative ones wrapped to 32 bits), blanks
     * around it; EC_FALSE (and 0) for text that is no number or one whose magnitude needs more than 32 bits */
    static EC_T_BOOL  CfgParseDword(const EC_T_CHAR* szText, EC_T_DWORD* pdwValue);
    /* the same, a refused number ends the read with 0x9811001B; the word form keeps the low 16 bits */
    EC_T_DWORD        CfgReadDword(const EC_T_CHAR* szText);
    /* a size or offset: a number without sign, at most dwMax, else the read ends with 0x9811001B */
    EC_T_DWORD        CfgReadSize(const EC_T_CHAR* szText, EC_T_DWORD dwMax);
    EC_T_WORD         CfgReadWord(const EC_T_CHAR* szText) { return (EC_T_WORD)CfgReadDword(szText); }
    static EC_T_BOOL  CfgReadBoolean(const EC_T_CHAR* szText, EC_T_BOOL* pbValid);
    static EC_T_WORD  CfgReadState(const EC_T_CHAR* szText);
    static EC_T_WORD  CfgReadTransition(const EC_T_CHAR* szText);
    /* dwSize bytes from 2 * dwSize hexadecimal digits; a malformed text is reported through pLogParms */
    static EC_T_BOOL  CfgReadFixedSizeBinData(const EC_T_LOG_PARMS* pLogParms, const EC_T_CHAR* szText, EC_T_DWORD dwLen,
                                              EC_T_DWORD dwSize, EC_T_BYTE* pbyTarget);
    static EC_T_DWORD ParseAoeNetId(const EC_T_CHAR* szText, EC_T_DWORD dwLen, EC_T_BYTE* pbyNetId);
    static EC_T_WORD  DataTypeName2DataTypeIdentifier(const EC_T_CHAR* szName);

private:
    CEcConfigXpat(const CEcConfigXpat&) = delete;
    CEcConfigXpat& operator=(const CEcConfigXpat&) = delete;

    static EC_T_BOOL CfgParseNumber(const EC_T_CHAR* szText, EC_T_DWORD* pdwValue, EC_T_BOOL* pbNegative);
    EC_T_VOID  SetError(EC_T_DWORD dwError);
    EC_T_VOID  SkipSubtree();
    const EC_T_CHAR* StatePath(EC_T_DWORD dwState);
    EC_T_VOID  StartAction(EC_T_DWORD dwAction, const XML_Char** aszAttr);
    EC_T_VOID  ValueAction(EC_T_DWORD dwAction, const EC_T_CHAR* szText, EC_T_DWORD dwLen);
    EC_T_VOID  EndAction(EC_T_DWORD dwAction);
    EC_T_BOOL  CfgReadVariableSizeBinData(const EC_T_CHAR* szText, EC_T_DWORD dwLen, EC_T_WORD* pwDataLen, EC_T_BYTE** ppbyBuf, EC_T_WORD* pwBufSize);
    EC_T_DWORD AppendCharData(const EC_T_CHAR* szText, EC_T_DWORD dwLen);
    EC_T_VOID  StartSlave();
    EC_T_VOID  EndSlave();
    /* marks the slave's station address used; EC_FALSE (error state) when an earlier slave has it */
    EC_T_BOOL  UseStationAddress(const EC_T_ENI_SLAVE* pSlave, EC_T_DWORD dwIndex);
    EC_T_VOID  StartPdo(EC_T_SLAVE_PDO_DESC* pDesc, EC_T_WORD* pwPdoEntries, const XML_Char** aszAttr);
    EC_T_VOID  EndPdoEntry(EC_T_BOOL bRx);
    EC_T_VOID  CfgAssignPDOffsetToSm(EC_T_DWORD dwSm);
    EC_T_VOID  CfgCreateECatPdoCmd(EC_T_SLAVE_PDO_DESC* pDesc);
    EC_T_VOID  AssignProcessVars(EC_T_BOOL bInput);
    EC_T_BOOL  AssignProcessVar(EC_T_PD_VAR_INFO_INTERN* pVar, EC_T_XPAT_SLAVE* pXSlave, EC_T_BOOL bInput);
    EC_T_VOID  StartEcatInitCmd();
    EC_T_VOID  CheckResult(EC_T_DWORD dwRes);
    EC_T_VOID  FreeXpatSlave(EC_T_XPAT_SLAVE* pXSlave);
    EC_T_DWORD ReadAndParse(EC_T_DWORD dwDataLen);

    XML_Parser                   m_oXmlParser;
    EC_T_BOOL                    m_bXmlParserCreated;
    EC_T_BOOL                    m_bParseProgress; /* a handler was called in the last parser call */
    EC_T_INT                     m_nDepth;
    IECDataStore*                m_hCfgFile;
    EC_T_BOOL                    m_bErrorHit;
    EC_T_DWORD                   m_dwLastError;
    EC_T_BOOL                    m_bNewDataElement;
    EC_T_DWORD                   m_ECfgParserState;
    EC_T_DWORD                   m_ELastCfgParserState;
    EC_T_BOOL                    m_bGoingDown;
    EC_T_BOOL                    m_bExecuteDataHandler;
    EC_T_BOOL                    m_bDataHandlerExecuted;
    EC_T_CHAR*                   m_pXmlCharDataBuf;
    EC_T_INT                     m_nXmlCharDataBufSize;
    EC_T_INT                     m_nXmlCharLen;
    EC_T_BOOL                    m_bXmlCharUnread; /* the element has text that was not collected */
    EC_T_BOOL                    m_bSmartParseSkipNodes;
    EC_T_INT                     m_nSmartParseParentSkipNodeDepth;
    EC_T_DWORD                   m_dwCurFirstStateChangeEntryIndex;
    EC_T_MASTER_PROP_DESC*       m_pCurMasterProp;
    EC_T_XPAT_SLAVE*             m_poCurCfgSlave;
    EC_T_XPAT_SLAVE**            m_apoCfgSlave;
    EC_T_DWORD                   m_dwCfgSlaveArraySize;
    EC_T_DWORD                   m_dwNumCfgSlaves;
    EC_T_ENI_SLAVE*              m_poCurEniSlave;
    EC_T_SLAVE_MBX_INIT_CMD_DESC m_oMbxInitCmdDesc;
    EC_T_HC_GROUP_CFG_DESC*      m_pCurHotConnectGroup;
    EC_T_PD_VAR_INFO_INTERN      m_oCurProcessVarInfo;
    EC_T_CHAR                    m_szPDVarInfoSpecificDataType[72];
    EC_T_CYCLIC_ENTRY_CFG_DESC*  m_poCurCfgCyclic;
    EcCycFrameDesc*              m_pCurCyclicFrameDesc;
    EC_T_CYCLIC_CMD_CFG_DESC     m_oCurCycCmdCfgDesc;
    EC_T_CYC_COPY_INFO*          m_poCurCopyInfoEntry;
    EC_T_ECAT_INIT_CMDS_DESC     m_oCurEcatInitCmdDesc;
    EC_T_BYTE*                   m_pbyBufferData;
    EC_T_WORD                    m_wBufferDataLen;
    EC_T_BYTE*                   m_pbyBufferValidateData;
    EC_T_WORD                    m_wBufferValidateDataLen;
    EC_T_BYTE*                   m_pbyBufferValidateDataMask;
    EC_T_WORD                    m_wBufferValidateDataMaskLen;
    CEcConfigData*               m_poEcConfigData;
    EC_T_ENI_MASTER*             m_pEniMaster;
    EC_T_BOOL                    m_bCurSlaveIsGroupHead;
    EC_T_CHAR                    m_szPathBuf[256];
};

#endif /* EC_CONFIGXPAT_H */
