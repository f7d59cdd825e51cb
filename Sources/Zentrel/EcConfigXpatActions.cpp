/* CEcConfigXpat: what each element does at its start tag, with its value and at its end tag */
#include "EcConfigXpat.h"

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"

#include <string.h>

namespace {

// Number of slots added each time the list of slave records is full, so its capacity runs 10, 20,
// 30 and so on.
const EC_T_DWORD C_dwXSlaveStep = 10;
// The same growth step for the PDO entries of one direction of one slave.
const EC_T_DWORD C_dwPdoStep    = 10;
// Comment characters kept, without the terminator; a comment of 300 characters is stored as 255
// and its length field then also says 255.
const EC_T_DWORD C_dwMaxComment = 255;
/* bit sizes and offsets held in signed 32-bit fields */
const EC_T_DWORD C_dwMaxBits = 0x7FFFFFFF;

// Copies at most dwMax characters and cuts longer text silently. The terminator goes behind the
// last copied character, so szDst must have room for dwMax + 1 characters: with dwMax 7 and a text
// of 10, seven are copied and szDst[7] ends the string.
EC_T_VOID CopyText(EC_T_CHAR* szDst, EC_T_DWORD dwMax, const EC_T_CHAR* szText, EC_T_DWORD dwLen)
{
    EC_T_DWORD dwCopy = EC_MIN(dwLen, dwMax);
    memcpy(szDst, szText, dwCopy);
    szDst[dwCopy] = '\0';
}

/* a bit offset lies in [dwOffs, dwOffs + dwSize), or at dwOffs when the sizes are equal */
EC_T_BOOL InArea(EC_T_DWORD dwVarOffs, EC_T_DWORD dwVarSize, EC_T_DWORD dwOffs, EC_T_DWORD dwSize)
{
    // The subtraction comes after the >= test, so it cannot wrap, and no end offset has to be
    // computed that might pass 32 bits. With dwOffs 100 and dwSize 16, offsets 100 to 115 match
    // and 116 does not. The second half lets a variable of size 0 match an area of size 0 at the
    // same offset, which the first half would refuse.
    return ((dwVarOffs >= dwOffs) && (dwVarOffs - dwOffs < dwSize)) || ((dwVarOffs == dwOffs) && (dwVarSize == dwSize));
}

/* the bit range a slave's variables of one direction can start in: every area (no PDO entries)
 * or every entry, each [offset, offset + size) and at least its offset (see InArea) */
EC_T_VOID SetVarBitRange(EC_T_XPAT_SLAVE* pXSlave, EC_T_BOOL bInput)
{
    const EC_T_ENI_SLAVE* pSlave = pXSlave->pEniSlave;
    const EC_T_SLAVE_PDO_DESC* pDesc = bInput ? &pXSlave->oCurTxPdoDesc : &pXSlave->oCurRxPdoDesc;
    // The choice between PDO entries and areas has to stay the same as in AssignProcessVar, since
    // a range built from the other source would filter out variables that would have matched
    // there.
    EC_T_DWORD dwNum = (pDesc->dwPdoCount != 0) ? pDesc->dwPdoCount : (bInput ? pSlave->wPDInEntries : pSlave->wPDOutEntries);
    // Starts with an empty range, lowest start at the maximum and highest end at 0. A slave
    // without areas and entries in this direction keeps it, and the pre-filter then rejects every
    // variable for that slave.
    pXSlave->dwVarBitLo = 0xFFFFFFFF;
    pXSlave->qwVarBitHi = 0;
    for (EC_T_DWORD i = 0; i < dwNum; i++) {
        EC_T_DWORD dwOffs, dwSize;
        if (pDesc->dwPdoCount != 0) {
            dwOffs = (EC_T_DWORD)pDesc->apoPdo[i]->nBitOffs;
            dwSize = (EC_T_DWORD)pDesc->apoPdo[i]->nBitLen;
        } else {
            dwOffs = bInput ? pSlave->adwPDInOffset[i] : pSlave->adwPDOutOffset[i];
            dwSize = bInput ? pSlave->adwPDInSize[i] : pSlave->adwPDOutSize[i];
        }
        pXSlave->dwVarBitLo = EC_MIN(pXSlave->dwVarBitLo, dwOffs);
        // The end is exclusive and counted in 64 bits, so an area that reaches the top of the
        // 32-bit range does not wrap. A size of 0 counts as 1 to keep the equal-size match of
        // InArea reachable: offset 64 with size 0 gives the end 65, and a variable at 64 passes
        // the filter.
        pXSlave->qwVarBitHi = EC_MAX(pXSlave->qwVarBitHi, (EC_T_UINT64)dwOffs + EC_MAX(dwSize, 1u));
    }
}

// Expat hands over names and values alternating in one array that ends with a null pointer, hence
// the step of two. The returned text belongs to expat and is valid just during the start tag
// callback, so callers convert it at once. A null result means that the attribute is absent.
const XML_Char* FindAttribute(const XML_Char** aszAttr, const EC_T_CHAR* szName)
{
    for (EC_T_DWORD i = 0; (aszAttr != EC_NULL) && (aszAttr[i] != EC_NULL); i += 2) {
        if (strcmp(aszAttr[i], szName) == 0) {
            return aszAttr[i + 1];
        }
    }
    return EC_NULL;
}

// Appends a pointer to an array that grows by dwStep. On EC_FALSE the array, its size and its
// count are unchanged and pEntry still belongs to the caller, who has to release it; on success
// the array holds it.
template <typename T>
EC_T_BOOL AppendGrowing(EC_T_MEMORY_LOGGER* pMLog, T*** pppArray, EC_T_DWORD* pdwSize, EC_T_DWORD* pdwCount, EC_T_DWORD dwStep, T* pEntry)
{
    if (*pdwCount >= *pdwSize) {
        // The new block is allocated before the old one is touched, so a failed allocation loses
        // no entries.
        T** apNew = (T**)EcCfgAlloc(pMLog, ((size_t)*pdwSize + dwStep) * sizeof(T*));
        if (apNew == EC_NULL) {
            return EC_FALSE;
        }
        // While the size is 0 there is no old array to copy from.
        if (*pdwSize != 0) {
            memcpy(apNew, *pppArray, *pdwSize * sizeof(T*));
        }
        // The old block is released with its old size, so this has to come before the size is
        // raised.
        EcCfgFree(pMLog, *pppArray, *pdwSize * sizeof(T*));
        *pppArray = apNew;
        *pdwSize += dwStep;
    }
    (*pppArray)[(*pdwCount)++] = pEntry;
    return EC_TRUE;
}

} // namespace

// Clears the one descriptor that master, slave and identification commands share, so that a
// command does not inherit fields from the one before it. The expected count is preset to
// ECAT_INITCMD_NOWKC and stays so unless a value for it follows in the document.
EC_T_VOID CEcConfigXpat::StartEcatInitCmd()
{
    memset(&m_oCurEcatInitCmdDesc, 0, sizeof(m_oCurEcatInitCmdDesc));
    EcInitCmdSetCnt(&m_oCurEcatInitCmdDesc.EcInitCmdsDesc, ECAT_INITCMD_NOWKC);
}

// Prepares the target that the value actions of the nested elements write to: it clears a shared
// descriptor, creates an object or raises a counter. ValueAction then fills the target and
// EndAction hands descriptors to the configuration. Attributes are read here because expat passes
// them with the start tag.
EC_T_VOID CEcConfigXpat::StartAction(EC_T_DWORD dwAction, const XML_Char** aszAttr)
{
    EC_T_BOOL bValid = EC_FALSE;
    const XML_Char* szAttr = EC_NULL;
    switch (dwAction) {
    case eCfgAct_MasEoE:
        m_pEniMaster->bEoE = EC_TRUE;
        break;
    case eCfgAct_MasICmd:
    case eCfgAct_SlvICmd:
    case eCfgAct_HcIdCmd:
        StartEcatInitCmd();
        break;
    case eCfgAct_Prop:
        // The record is allocated at the first property and reused for the later ones. Clearing it
        // each time keeps the value of the previous property out of one that has none.
        if (m_pCurMasterProp == EC_NULL) {
            m_pCurMasterProp = (EC_T_MASTER_PROP_DESC*)EcCfgAlloc(GetMemLog(), sizeof(EC_T_MASTER_PROP_DESC));
            if (m_pCurMasterProp == EC_NULL) {
                SetError(EC_E_NOMEMORY);
                break;
            }
        }
        memset(m_pCurMasterProp, 0, sizeof(EC_T_MASTER_PROP_DESC));
        break;
    case eCfgAct_Slave:
        StartSlave();
        break;
    case eCfgAct_Identification:
        szAttr = FindAttribute(aszAttr, "Value");
        // The value comes from an attribute here and not from element text, and its absence ends
        // the read.
        if (szAttr == EC_NULL) {
            SetError(EC_E_WRONG_FORMAT);
        } else {
            m_poCurEniSlave->wIdentificationValue = (EC_T_WORD)CfgReadDword(szAttr);
        }
        break;
    case eCfgAct_PdSend:
    case eCfgAct_PdRecv: {
        // The counter goes up at the start tag, so while the element is open its area is at index
        // count - 1, which is where the value actions for bit start and bit length store their
        // numbers.
        EC_T_WORD* pwAreas = (dwAction == eCfgAct_PdSend) ? &m_poCurEniSlave->wPDOutEntries : &m_poCurEniSlave->wPDInEntries;
        if (*pwAreas < EC_CFG_MAX_PD_AREAS) {
            (*pwAreas)++;
        } else {
            /* an area beyond the fourth is not kept: its values must not overwrite the fourth */
            m_ECfgParserState = m_ELastCfgParserState;
            SkipSubtree();
        }
        break;
    }
    case eCfgAct_SmPdo:
        // The parent state gives the sync manager number, which needs the Sm states to follow each
        // other without gaps in the catalogue: a Pdo below the state Sm0 + 2 yields 2. The
        // direction of the sync manager is used in this call, so its type has to be read before
        // its first Pdo element.
        CfgAssignPDOffsetToSm(CfgElementOfState(m_ECfgParserState)->wParent - eCfgState_EcCfg_Cfg_Slv_ProcessData_Sm0);
        break;
    case eCfgAct_RxPdo:
        StartPdo(&m_poCurCfgSlave->oCurRxPdoDesc, &m_poCurEniSlave->wRxPdoEntries, aszAttr);
        break;
    case eCfgAct_TxPdo:
        StartPdo(&m_poCurCfgSlave->oCurTxPdoDesc, &m_poCurEniSlave->wTxPdoEntries, aszAttr);
        break;
    case eCfgAct_PdoEntryDataType:
        if (FindAttribute(aszAttr, "SwapData") != EC_NULL) {
            EC_T_BOOL bRx = (m_ECfgParserState == eCfgState_EcCfg_Cfg_Slv_ProcessData_RxEntry_Datatype);
            (bRx ? m_poCurCfgSlave->oCurRxPdoDesc : m_poCurCfgSlave->oCurTxPdoDesc).oCurPdo.bSwapData = EC_TRUE;
        }
        break;
    case eCfgAct_Mbx:
        m_poCurEniSlave->sParm.bMailbox = 1;
        break;
    case eCfgAct_CoeICmd:
    case eCfgAct_EoeICmd:
    case eCfgAct_SoeICmd:
    case eCfgAct_AoeICmd:
        // One descriptor serves the mailbox commands of all four protocols, so it is cleared
        // before the attributes and values of the next command are stored.
        memset(&m_oMbxInitCmdDesc, 0, sizeof(m_oMbxInitCmdDesc));
        szAttr = FindAttribute(aszAttr, "Fixed");
        if (szAttr != EC_NULL) {
            m_oMbxInitCmdDesc.bFixed = CfgReadBoolean(szAttr, &bValid);
        }
        szAttr = FindAttribute(aszAttr, "CompleteAccess");
        // The attribute is stored in the CoE part of the descriptor, therefore the other protocols
        // must not write it.
        if ((dwAction == eCfgAct_CoeICmd) && (szAttr != EC_NULL)) {
            m_oMbxInitCmdDesc.uMbx.coe.bCompleteAccess = CfgReadBoolean(szAttr, &bValid);
        }
        break;
    case eCfgAct_PreviousPort:
        // The limit is tested before the counter goes up, which keeps index count - 1 inside
        // aoPreviousPort for the two value actions that use it.
        if (m_poCurEniSlave->wNumPreviousPorts >= EC_CFG_MAX_PREV_PORTS) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::StartElementHandler() - no memory for PreviousPort entry\n");
            SetError(EC_E_WRONG_FORMAT);
        } else {
            m_poCurEniSlave->wNumPreviousPorts++;
        }
        break;
    case eCfgAct_Dc:
        m_poCurEniSlave->sParm.bDc = 1;
        break;
    case eCfgAct_HotConnect:
        /* a new group while the previous one still waits for members would take them away from it */
        if ((m_pCurHotConnectGroup != EC_NULL) && !m_pCurHotConnectGroup->bIsGroupComplete) {
            SetError(EC_E_WRONG_FORMAT);
            break;
        }
        if (m_poEcConfigData->CreateHCGroup(&m_pCurHotConnectGroup) != EC_E_NOERROR) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::StartElementHandler() - no memory for HC Group entry\n");
            // Later steps take a non-null pointer for a usable group, so it is reset after the
            // failure.
            m_pCurHotConnectGroup = EC_NULL;
            SetError(EC_E_NOMEMORY);
        }
        break;
    case eCfgAct_Cyclic:
        if (m_poEcConfigData->CreateCyclicEntry(&m_poCurCfgCyclic) != EC_E_NOERROR) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::StartElementHandler() - no memory for cyclic entry\n");
            SetError(EC_E_NOMEMORY);
        }
        break;
    case eCfgAct_CycFrame:
        // The current number of frames of the cyclic entry serves as the index of the new one, so
        // frames are numbered from 0 in document order.
        if (m_poEcConfigData->CreateCyclicFrame(m_poCurCfgCyclic, &m_pCurCyclicFrameDesc, m_poCurCfgCyclic->dwNumCyclicFrames) != EC_E_NOERROR) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::StartElementHandler() - no memory for cyclic frame\n");
            SetError(EC_E_NOMEMORY);
        }
        break;
    case eCfgAct_CycCmd:
        memset(&m_oCurCycCmdCfgDesc, 0, sizeof(m_oCurCycCmdCfgDesc));
        break;
    case eCfgAct_CopyInfo:
        m_poCurCopyInfoEntry = m_poEcConfigData->CreateCopyInfoEntry();
        if (m_poCurCopyInfoEntry == EC_NULL) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::StartElementHandler() - no memory for copy info entry\n");
            SetError(EC_E_NOMEMORY);
        }
        break;
    case eCfgAct_PiVar:
        // Clears the shared variable record; otherwise a variable without a data type or a bit
        // size would take over that of the variable before it.
        memset(&m_oCurProcessVarInfo, 0, sizeof(m_oCurProcessVarInfo));
        break;
    default:
        break;
    }
}

// Stores the text of one element in the object or descriptor that StartAction made current. Many
// cases use that target without a test and depend on the start action of the enclosing element
// having run. Text is needed both as a terminated string, for the comparisons, and with its
// length, for copies and hexadecimal data.
EC_T_VOID CEcConfigXpat::ValueAction(EC_T_DWORD dwAction, const EC_T_CHAR* szText, EC_T_DWORD dwLen)
{
    EC_T_ENI_SLAVE*           pSlave = m_poCurEniSlave;
    EC_T_ECAT_INIT_CMDS_DESC* pICmd = &m_oCurEcatInitCmdDesc;
    EcCycCmdConfigDesc*       pCyc = &m_oCurCycCmdCfgDesc.oEcCycCmdDesc;
    EC_T_BOOL                 bValid = EC_TRUE;
    EC_T_BYTE                 abyBytes[6];
    EC_T_SLAVE_PDO_DESC*      pPdoDesc = EC_NULL;
    // Tells apart elements that share one action: the sync manager a type belongs to, and whether
    // a byte size is meant for the inputs or the outputs.
    EC_T_DWORD                dwParent = CfgElementOfState(m_ECfgParserState)->wParent;
    if (m_poCurCfgSlave != EC_NULL) {
        // The range test relies on the catalogue keeping the Rx states contiguous from RxPdo_Index
        // to RxEntry_Datatype. Any other state selects the Tx descriptor, which does no harm
        // because just the PDO cases below use this pointer.
        EC_T_BOOL bRx = (m_ECfgParserState >= eCfgState_EcCfg_Cfg_Slv_ProcessData_RxPdo_Index)
                     && (m_ECfgParserState <= eCfgState_EcCfg_Cfg_Slv_ProcessData_RxEntry_Datatype);
        pPdoDesc = bRx ? &m_poCurCfgSlave->oCurRxPdoDesc : &m_poCurCfgSlave->oCurTxPdoDesc;
    }
    /* each case reads the number it needs: names, comments and hexadecimal data are never converted */
    switch (dwAction) {
    case eCfgAct_MacDest:
    case eCfgAct_MacSrc:
        // Decoding goes to a local buffer first, so a malformed address leaves the one in the
        // master untouched.
        if (!CfgReadFixedSizeBinData(LogParms(), szText, dwLen, 6, abyBytes)) {
            SetError(EC_E_WRONG_FORMAT);
        } else {
            memcpy((dwAction == eCfgAct_MacDest) ? m_pEniMaster->oMacDest.b : m_pEniMaster->oMacSrc.b, abyBytes, 6);
        }
        break;
    case eCfgAct_EtherType:
        if (!CfgReadFixedSizeBinData(LogParms(), szText, dwLen, 2, abyBytes)) {
            SetError(EC_E_WRONG_FORMAT);
        } else {
            m_pEniMaster->wEtherType = EcGetWord(abyBytes); /* field bytes in text order */
        }
        break;
    case eCfgAct_MbxStatesAddr:  m_pEniMaster->dwLogAddressMBoxStates = CfgReadDword(szText); break;
    case eCfgAct_MbxStatesCount: m_pEniMaster->wSizeAddressMBoxStates = CfgReadWord(szText); break;
    case eCfgAct_EoeMaxPorts:    m_pEniMaster->dwMaxPorts = CfgReadDword(szText); break;
    case eCfgAct_EoeMaxFrames:   m_pEniMaster->dwMaxFrames = CfgReadDword(szText); break;
    case eCfgAct_EoeMaxMACs:     m_pEniMaster->dwMaxMACs = CfgReadDword(szText); break;
    case eCfgAct_ICmdTransition: {
        EC_T_WORD wTrans = CfgReadTransition(szText);
        // A name that is not recognised gives 0. It is reported and adds no bit, but the read goes
        // on.
        if (wTrans == 0) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "CEcConfigXpat::CfgReadTransition(): invalid transition value (%s) at %s\n", szText, StatePath(m_ECfgParserState));
        }
        // Transitions are ORed into the word because a command may list several of them, one
        // element for each.
        EcInitCmdSetTransition(&pICmd->EcInitCmdsDesc, (EC_T_WORD)(EcInitCmdGetTransition(&pICmd->EcInitCmdsDesc) | wTrans));
        break;
    }
    case eCfgAct_ICmdBeforeSlave:
        if (CfgReadBoolean(szText, &bValid)) {
            EcInitCmdSetFlags(&pICmd->EcInitCmdsDesc, (EC_T_BYTE)(EcInitCmdGetFlags(&pICmd->EcInitCmdsDesc) | ECAT_INITCMD_FLAG_BEFORESLAVE));
        }
        break;
    case eCfgAct_ICmdComment:
        CopyText(pICmd->chCommentData, C_dwMaxComment, szText, dwLen);
        pICmd->dwCommentLen = EC_MIN(dwLen, C_dwMaxComment);
        break;
    case eCfgAct_ICmdCmd:     EcCmdHdrSetCmd(&pICmd->EcInitCmdsDesc.EcCmdHeader, (EC_T_BYTE)CfgReadDword(szText)); break;
    case eCfgAct_ICmdAdp:     EcCmdHdrSetAdp(&pICmd->EcInitCmdsDesc.EcCmdHeader, CfgReadWord(szText)); break;
    case eCfgAct_ICmdAdo:     EcCmdHdrSetAdo(&pICmd->EcInitCmdsDesc.EcCmdHeader, CfgReadWord(szText)); break;
    case eCfgAct_ICmdAddr:    EcCmdHdrSetAddr(&pICmd->EcInitCmdsDesc.EcCmdHeader, CfgReadDword(szText)); break;
    case eCfgAct_ICmdData:
        // The data buffer belongs to the reader and is used again by the next command, including
        // mailbox commands. It is passed by address and may be replaced during the call, so
        // pbyData is taken from it afterwards. The pointer is good until the next data element, by
        // which time EndAction has handed the command to the builder.
        if (!CfgReadVariableSizeBinData(szText, dwLen, &pICmd->wDataLen, &m_pbyBufferData, &m_wBufferDataLen)) {
            SetError(EC_E_INVALIDSIZE);
        }
        pICmd->pbyData = m_pbyBufferData;
        pICmd->bOnlyDataLen = EC_FALSE;
        break;
    case eCfgAct_ICmdDataLength:
        // Gives a length without any bytes, and bOnlyDataLen marks this. If a command has both a
        // data and a length element, the later one decides wDataLen and the mark.
        pICmd->wDataLen = CfgReadWord(szText);
        pICmd->bOnlyDataLen = EC_TRUE;
        break;
    case eCfgAct_ICmdCnt:     EcInitCmdSetCnt(&pICmd->EcInitCmdsDesc, CfgReadWord(szText)); break;
    case eCfgAct_ICmdRetries: EcInitCmdSetRetries(&pICmd->EcInitCmdsDesc, CfgReadWord(szText)); break;
    case eCfgAct_ICmdTimeout: EcInitCmdSetTimeout(&pICmd->EcInitCmdsDesc, CfgReadWord(szText)); break;
    case eCfgAct_ICmdValData:
        if (!CfgReadVariableSizeBinData(szText, dwLen, &pICmd->wValidateDataLen, &m_pbyBufferValidateData, &m_wBufferValidateDataLen)) {
            SetError(EC_E_INVALIDSIZE);
        }
        pICmd->pbyValidateData = m_pbyBufferValidateData;
        break;
    case eCfgAct_ICmdValMask:
        if (!CfgReadVariableSizeBinData(szText, dwLen, &pICmd->wValidateDataMaskLen, &m_pbyBufferValidateDataMask, &m_wBufferValidateDataMaskLen)) {
            SetError(EC_E_INVALIDSIZE);
        }
        pICmd->pbyValidateDataMask = m_pbyBufferValidateDataMask;
        break;
    case eCfgAct_ICmdValTimeout:
        pICmd->wValidateTimeout = CfgReadWord(szText);
        /* the identification command's validation timeout is its command timeout */
        if (m_ECfgParserState == eCfgState_EcCfg_Cfg_Slv_HotConnect_IdCmd_Validate_Timeout) {
            EcInitCmdSetTimeout(&pICmd->EcInitCmdsDesc, pICmd->wValidateTimeout);
        }
        break;
    case eCfgAct_PropName:  CopyText(m_pCurMasterProp->szNameString, 79, szText, dwLen); break;
    case eCfgAct_PropValue: CopyText(m_pCurMasterProp->szValueString, 79, szText, dwLen); break;
    case eCfgAct_SlvName:        CopyText(pSlave->szName, 79, szText, dwLen); break;
    case eCfgAct_SlvPhysAddr:    pSlave->wPhysAddr = CfgReadWord(szText); break;
    case eCfgAct_SlvAutoIncAddr: pSlave->wAutoIncAddr = CfgReadWord(szText); break;
    case eCfgAct_SlvPhysics:     CopyText(pSlave->szPhysics, 7, szText, dwLen); break;
    case eCfgAct_SlvVendorId:    pSlave->dwVendorId = CfgReadDword(szText); break;
    case eCfgAct_SlvProductCode: pSlave->dwProductCode = CfgReadDword(szText); break;
    case eCfgAct_SlvRevisionNo:  pSlave->dwRevisionNumber = CfgReadDword(szText); break;
    case eCfgAct_SlvSerialNo:    pSlave->dwSerialNumber = CfgReadDword(szText); break;
    case eCfgAct_IdentificationAdo: pSlave->wIdentificationAdo = CfgReadWord(szText); break;
    case eCfgAct_PdSendBitStart:
        // The start tag has counted the area already, so the guard just protects the index count -
        // 1 from going below 0.
        if (pSlave->wPDOutEntries > 0) {
            EC_T_DWORD dwOffs = CfgReadSize(szText, 0xFFFFFFFFu);
            pSlave->adwPDOutOffset[pSlave->wPDOutEntries - 1] = dwOffs;
            // Keeps the lowest start over the send areas of the slaves read so far.
            m_poEcConfigData->m_dwLowestSlaveSend = EC_MIN(m_poEcConfigData->m_dwLowestSlaveSend, dwOffs);
        }
        break;
    case eCfgAct_PdSendBitLength:
        if (pSlave->wPDOutEntries > 0) {
            EC_T_DWORD dwIdx = pSlave->wPDOutEntries - 1u;
            pSlave->adwPDOutSize[dwIdx] = CfgReadSize(szText, 0xFFFFFFFFu);
            // The end is formed from the start stored for the same area, so the bit start has to
            // come before the bit length in the document. A start of 128 and a length of 16 offer
            // 144 as the new highest end.
            m_poEcConfigData->m_dwHighestSlaveSend = EC_MAX(m_poEcConfigData->m_dwHighestSlaveSend, pSlave->adwPDOutOffset[dwIdx] + pSlave->adwPDOutSize[dwIdx]);
        }
        break;
    case eCfgAct_PdRecvBitStart:
        if (pSlave->wPDInEntries > 0) {
            EC_T_DWORD dwOffs = CfgReadSize(szText, 0xFFFFFFFFu);
            pSlave->adwPDInOffset[pSlave->wPDInEntries - 1] = dwOffs;
            m_poEcConfigData->m_dwLowestSlaveRecv = EC_MIN(m_poEcConfigData->m_dwLowestSlaveRecv, dwOffs);
        }
        break;
    case eCfgAct_PdRecvBitLength:
        if (pSlave->wPDInEntries > 0) {
            EC_T_DWORD dwIdx = pSlave->wPDInEntries - 1u;
            pSlave->adwPDInSize[dwIdx] = CfgReadSize(szText, 0xFFFFFFFFu);
            m_poEcConfigData->m_dwHighestSlaveRecv = EC_MAX(m_poEcConfigData->m_dwHighestSlaveRecv, pSlave->adwPDInOffset[dwIdx] + pSlave->adwPDInSize[dwIdx]);
        }
        break;
    case eCfgAct_SmType: {
        // The index is the distance of the parent state from Sm0, the same reckoning as in the
        // start action of the Pdo element below a sync manager.
        EC_T_SLAVE_SM_DESC* pSm = &m_poCurCfgSlave->aSmSettings[dwParent - eCfgState_EcCfg_Cfg_Slv_ProcessData_Sm0];
        if (strcmp(szText, "Inputs") == 0) {
            pSm->bInput = EC_TRUE;
        } else if (strcmp(szText, "Outputs") == 0) {
            pSm->bInput = EC_FALSE;
        } else {
            // An unknown type is reported but does not end the read, and bInput keeps the value it
            // had.
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::CfgReadSmType(): invalid sm type value (%s) at %s\n", szText, StatePath(m_ECfgParserState));
        }
        break;
    }
    case eCfgAct_PdoIndex:         pPdoDesc->oCurPdo.wPdoIndex = CfgReadWord(szText); break;
    case eCfgAct_PdoEntryIndex:    pPdoDesc->oCurPdo.wIndex = CfgReadWord(szText); break;
    case eCfgAct_PdoEntrySubIndex: pPdoDesc->oCurPdo.wSubIndex = CfgReadWord(szText); break;
    // The cap at C_dwMaxBits keeps the cast to the signed field from giving a negative length; a
    // larger number ends the read.
    case eCfgAct_PdoEntryBitLen:   pPdoDesc->oCurPdo.nBitLen = (EC_T_INT)CfgReadSize(szText, C_dwMaxBits); break;
    case eCfgAct_MbxProtocol:
        // Each name is searched for separately and the bits are just set, so one text may name
        // several protocols and repeated elements add up.
        if (strstr(szText, "CoE") != EC_NULL) pSlave->sParm.bCoeSupport = 1;
        if (strstr(szText, "EoE") != EC_NULL) pSlave->sParm.bEoeSupport = 1;
        if (strstr(szText, "FoE") != EC_NULL) pSlave->sParm.bFoeSupport = 1;
        if (strstr(szText, "SoE") != EC_NULL) pSlave->sParm.bSoeSupport = 1;
        if (strstr(szText, "VoE") != EC_NULL) pSlave->sParm.bVoeSupport = 1;
        if (strstr(szText, "AoE") != EC_NULL) pSlave->sParm.bAoeSupport = 1;
        break;
    case eCfgAct_MbxOutStart: pSlave->wMboxOutStart = CfgReadWord(szText); break;
    case eCfgAct_MbxOutLen:   pSlave->wMboxOutLen = CfgReadWord(szText); break;
    case eCfgAct_MbxInStart:  pSlave->wMboxInStart = CfgReadWord(szText); break;
    case eCfgAct_MbxInLen:    pSlave->wMboxInLen = CfgReadWord(szText); break;
    case eCfgAct_MbxPollTime:
        pSlave->wCyclePhysicalMBoxPollingTime = CfgReadWord(szText);
        // The presence of the element turns the polling on, whatever time it gives, including 0.
        pSlave->sParm.bCyclicPhysicalMBoxPolling = 1;
        break;
    case eCfgAct_MbxStatusBitAddr:
        pSlave->wSlaveLogicalAddressMBoxState = CfgReadWord(szText);
        pSlave->sParm.bLogicalStateMBoxPolling = 1;
        break;
    case eCfgAct_MbxTransition: {
        EC_T_WORD wTrans = CfgReadTransition(szText);
        if (wTrans == 0) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "CEcConfigXpat::CfgReadTransition(): invalid transition value (%s) at %s\n", szText, StatePath(m_ECfgParserState));
        }
        // Collects the transitions of the command as bits, so several elements add to each other.
        m_oMbxInitCmdDesc.dwTransition |= wTrans;
        break;
    }
    case eCfgAct_MbxComment:
        CopyText(m_oMbxInitCmdDesc.chCommentData, C_dwMaxComment, szText, dwLen);
        m_oMbxInitCmdDesc.dwCommentLen = EC_MIN(dwLen, C_dwMaxComment);
        break;
    case eCfgAct_MbxTimeout: m_oMbxInitCmdDesc.dwTimeout = CfgReadDword(szText); break;
    case eCfgAct_MbxData:
        // Uses the same reader-owned buffer as the init commands. That works because a command is
        // handed to its builder at its end tag, before the data of another one is read.
        if (!CfgReadVariableSizeBinData(szText, dwLen, &m_oMbxInitCmdDesc.wDataLen, &m_pbyBufferData, &m_wBufferDataLen)) {
            SetError(EC_E_INVALIDSIZE);
        }
        m_oMbxInitCmdDesc.pbyData = m_pbyBufferData;
        break;
    case eCfgAct_CoeCcs:       m_oMbxInitCmdDesc.uMbx.coe.dwCcs = CfgReadDword(szText); break;
    case eCfgAct_CoeIndex:     m_oMbxInitCmdDesc.uMbx.coe.dwIndex = CfgReadDword(szText); break;
    case eCfgAct_CoeSubIndex:  m_oMbxInitCmdDesc.uMbx.coe.dwSubIndex = CfgReadDword(szText); break;
    case eCfgAct_CoeDisabled:  m_oMbxInitCmdDesc.uMbx.coe.bDisabled = CfgReadBoolean(szText, &bValid); break;
    case eCfgAct_SoeOpCode:    m_oMbxInitCmdDesc.uMbx.soe.dwOpCode = CfgReadDword(szText); break;
    case eCfgAct_SoeDriveNo:   m_oMbxInitCmdDesc.uMbx.soe.dwDriveNo = CfgReadDword(szText); break;
    case eCfgAct_SoeIdn:       m_oMbxInitCmdDesc.uMbx.soe.dwIDN = CfgReadDword(szText); break;
    case eCfgAct_SoeElements:  m_oMbxInitCmdDesc.uMbx.soe.dwElements = CfgReadDword(szText); break;
    case eCfgAct_SoeAttribute: m_oMbxInitCmdDesc.uMbx.soe.dwAttribute = CfgReadDword(szText); break;
    case eCfgAct_SoeDisabled:  m_oMbxInitCmdDesc.uMbx.soe.bDisabled = CfgReadBoolean(szText, &bValid); break;
    case eCfgAct_AoeNetId:
        CheckResult(ParseAoeNetId(szText, dwLen, pSlave->abyAoeNetId));
        break;
    case eCfgAct_BootOutStartSupport:
        // The catalogue chooses between the plain boot actions and those ending in Support. Both
        // kinds store the number, but the latter also mark the slave as supporting bootstrap, and
        // EndSlave bases its polling default on that mark.
        pSlave->wMbxBootOutStart = CfgReadWord(szText);
        pSlave->sParm.bBootStrapSupport = 1;
        break;
    case eCfgAct_BootOutLen: pSlave->wMbxBootOutLen = CfgReadWord(szText); break;
    case eCfgAct_BootOutLenSupport:
        pSlave->wMbxBootOutLen = CfgReadWord(szText);
        pSlave->sParm.bBootStrapSupport = 1;
        break;
    case eCfgAct_BootInStartSupport:
        pSlave->wMbxBootInStart = CfgReadWord(szText);
        pSlave->sParm.bBootStrapSupport = 1;
        break;
    case eCfgAct_BootInLen: pSlave->wMbxBootInLen = CfgReadWord(szText); break;
    case eCfgAct_BootInLenSupport:
        pSlave->wMbxBootInLen = CfgReadWord(szText);
        pSlave->sParm.bBootStrapSupport = 1;
        break;
    case eCfgAct_BootPollTime:
        pSlave->wCyclePhysicalMBoxBootPollingTime = CfgReadWord(szText);
        pSlave->sParm.bCyclicPhysicalMBoxBootPolling = 1;
        break;
    case eCfgAct_BootStatusBitAddr:
        pSlave->wSlaveLogicalAddressMBoxBootState = CfgReadWord(szText);
        pSlave->sParm.bLogicalStateMBoxBootPolling = 1;
        break;
    case eCfgAct_PrevPortPort: {
        EC_T_SLAVE_PORT_DESC* pPort = &pSlave->aoPreviousPort[pSlave->wNumPreviousPorts - 1];
        // The first character alone decides, and letters become numbers from 0: A gives 0 and C
        // gives 2. Other text stores EC_CFG_NO_PORT and ends the read.
        if ((szText[0] >= 'A') && (szText[0] <= 'D')) {
            pPort->wPortNumber = (EC_T_WORD)(szText[0] - 'A');
        } else {
            pPort->wPortNumber = EC_CFG_NO_PORT;
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "CEcConfigXpat::CharacterDataHandler(): error processing %s: found %c, but must be A, B, C or D!\n",
                      StatePath(m_ECfgParserState), szText[0]);
            SetError(EC_E_WRONG_FORMAT);
        }
        break;
    }
    case eCfgAct_PrevPortPhysAddr: pSlave->aoPreviousPort[pSlave->wNumPreviousPorts - 1].wSlaveAddress = CfgReadWord(szText); break;
    case eCfgAct_DcRefClock:   pSlave->bDcReferenceClock = CfgReadBoolean(szText, &bValid); break;
    case eCfgAct_DcRefClockP:  pSlave->bDcPotentialRefClock = CfgReadBoolean(szText, &bValid); break;
    case eCfgAct_DcCycleTime0: pSlave->dwDcRegisterCycleTime0 = CfgReadDword(szText); break;
    case eCfgAct_DcCycleTime1: pSlave->dwDcRegisterCycleTime1 = CfgReadDword(szText); break;
    case eCfgAct_HcMemberCnt:
        // The count is accepted while the group is still empty. Once a member has joined, a
        // further count is ignored, so the number on which completeness depends cannot change
        // halfway through the group.
        if ((m_pCurHotConnectGroup != EC_NULL) && (m_pCurHotConnectGroup->dwNumGroupMembers == 0)) {
            m_pCurHotConnectGroup->dwNumGroupMembersListed = CfgReadDword(szText);
        }
        break;
    case eCfgAct_CycCycleTime: m_poCurCfgCyclic->dwCycleTime = CfgReadDword(szText); break;
    case eCfgAct_CycPriority:  m_poCurCfgCyclic->dwPriority = CfgReadDword(szText); break;
    case eCfgAct_CycTaskId: {
        /* not a reason to refuse the document: only sending by task id is lost, as said below */
        (EC_T_VOID) CfgParseDword(szText, &m_poCurCfgCyclic->dwTaskId);
        // Turns the parsed id back into decimal digits, filled in from the end of the buffer, and
        // compares them with the text. The text 7 gives 7 and passes; 0x10 is read as 16, differs
        // from its text and is reported. Ten digits are enough for the largest 32-bit value, and
        // with the terminator they fit into the twelve characters.
        EC_T_CHAR szPrinted[12];
        EC_T_DWORD dwPos = sizeof(szPrinted) - 1;
        szPrinted[dwPos] = '\0';
        EC_T_DWORD dwRest = m_poCurCfgCyclic->dwTaskId;
        // The loop tests at its end so that an id of 0 still yields the digit 0 and not an empty
        // string.
        do {
            szPrinted[--dwPos] = (EC_T_CHAR)('0' + dwRest % 10);
            dwRest /= 10;
        } while (dwRest != 0);
        if (strncmp(&szPrinted[dwPos], szText, 10) != 0) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::CharacterDataHandler() TaskId is not numeric! SendCycFramesByTaskId will NOT work!\n");
        }
        break;
    }
    case eCfgAct_CycCmdState: {
        EC_T_WORD wState = CfgReadState(szText);
        // An unknown state name adds no bit to the mask and is reported, without ending the read.
        if (wState == 0) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "CEcConfigXpat::CfgReadState(): invalid state value (%s) at %s\n", szText, StatePath(m_ECfgParserState));
        }
        pCyc->wConfOpStatesMask |= wState;
        break;
    }
    case eCfgAct_CycCmdCmd: EcCmdHdrSetCmd(&pCyc->EcCmdHeader, (EC_T_BYTE)CfgReadDword(szText)); break;
    case eCfgAct_CycCmdAdp:
        EcCmdHdrSetAdp(&pCyc->EcCmdHeader, CfgReadWord(szText));
        // The flag records that the element was present, because an address of 0 could not be told
        // from a missing one by the value. The other address and offset elements of the command
        // set their own flags for the same reason.
        m_oCurCycCmdCfgDesc.bAdpValid = EC_TRUE;
        break;
    case eCfgAct_CycCmdAdo:
        EcCmdHdrSetAdo(&pCyc->EcCmdHeader, CfgReadWord(szText));
        m_oCurCycCmdCfgDesc.bAdoValid = EC_TRUE;
        break;
    case eCfgAct_CycCmdAddr:
        EcCmdHdrSetAddr(&pCyc->EcCmdHeader, CfgReadDword(szText));
        m_oCurCycCmdCfgDesc.bAddrValid = EC_TRUE;
        break;
    case eCfgAct_CycCmdData:
        // The content is reported and dropped: nothing is stored, and the command goes on without
        // it.
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "CEcConfigXpat::CharacterDataHandler(): entry %s not handled\n", StatePath(m_ECfgParserState));
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "CEcConfigXpat::CharacterDataHandler(): sending pre-configured cyclic data is not supported!!!\n");
        break;
    case eCfgAct_CycCmdDataLength: EcCmdHdrSetLen(&pCyc->EcCmdHeader, CfgReadWord(szText)); break;
    case eCfgAct_CycCmdCnt:
        pCyc->wConfiguredWkc = CfgReadWord(szText);
        // The expected counter starts out equal to the configured one. Checking is switched on by
        // the presence of this element, so a command without it keeps bCheckWkc as cleared at its
        // start tag.
        pCyc->wExpectedWkc = pCyc->wConfiguredWkc;
        pCyc->bCheckWkc = EC_TRUE;
        break;
    case eCfgAct_CycCmdInputOffs:
        m_oCurCycCmdCfgDesc.dwInputOffs = CfgReadSize(szText, 0xFFFFFFFFu);
        m_oCurCycCmdCfgDesc.bInputOffsValid = EC_TRUE;
        m_poEcConfigData->SetInOutputOffset(pCyc, m_oCurCycCmdCfgDesc.dwInputOffs, EC_TRUE);
        break;
    case eCfgAct_CycCmdOutputOffs:
        m_oCurCycCmdCfgDesc.dwOutputOffs = CfgReadSize(szText, 0xFFFFFFFFu);
        m_oCurCycCmdCfgDesc.bOutputOffsValid = EC_TRUE;
        m_poEcConfigData->SetInOutputOffset(pCyc, m_oCurCycCmdCfgDesc.dwOutputOffs, EC_FALSE);
        break;
    case eCfgAct_CopySrc:
        m_poCurCopyInfoEntry->wSrcBitOffs = CfgReadWord(szText);
        // The id is taken from the enclosing cyclic entry at this moment, so the task id has to
        // come before the copy information in the document.
        m_poCurCopyInfoEntry->wTaskId = (EC_T_WORD)m_poCurCfgCyclic->dwTaskId;
        break;
    case eCfgAct_CopyDst:  m_poCurCopyInfoEntry->wDstBitOffs = CfgReadWord(szText); break;
    case eCfgAct_CopySize: m_poCurCopyInfoEntry->wBitSize = CfgReadWord(szText); break;
    case eCfgAct_PiByteSize:
        if (dwParent == eCfgState_EcCfg_Cfg_ProcessImage_Inputs) {
            m_poEcConfigData->m_dwInputByteSize = CfgReadSize(szText, EC_CFG_MAX_IMAGE_SIZE);
        } else {
            m_poEcConfigData->m_dwOutputByteSize = CfgReadSize(szText, EC_CFG_MAX_IMAGE_SIZE);
        }
        break;
    case eCfgAct_VarName: CopyText(m_oCurProcessVarInfo.szName, 127, szText, dwLen); break;
    case eCfgAct_VarDataType:
        m_oCurProcessVarInfo.wDataType = DataTypeName2DataTypeIdentifier(szText);
        // A type name without a known identifier is kept as text, cut to 71 characters. The record
        // points into a buffer of the reader that the next such variable overwrites, so the text
        // has to be used by the end tag of this one.
        if (m_oCurProcessVarInfo.wDataType == 0) {
            CopyText(m_szPDVarInfoSpecificDataType, sizeof(m_szPDVarInfoSpecificDataType) - 1, szText, dwLen);
            m_oCurProcessVarInfo.szSpecificDataType = m_szPDVarInfoSpecificDataType;
        }
        break;
    case eCfgAct_VarBitSize: m_oCurProcessVarInfo.nBitSize = (EC_T_INT)CfgReadSize(szText, C_dwMaxBits); break;
    case eCfgAct_VarBitOffs: m_oCurProcessVarInfo.nBitOffs = (EC_T_INT)CfgReadSize(szText, C_dwMaxBits); break;
    default:
        if (EC_LOG_ENABLED(LogParms(), EC_LOG_LEVEL_INFO)) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "CEcConfigXpat::CharacterDataHandler(): entry %s not handled\n", StatePath(m_ECfgParserState));
        }
        break;
    }
    // One report serves all boolean elements above. bValid starts as true and nothing but
    // CfgReadBoolean receives it, so other elements cannot trigger the message. An invalid boolean
    // is reported here without ending the read.
    if (!bValid) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "CEcConfigXpat::CfgReadBoolean(): invalid boolean value (%s) at %s\n", szText, StatePath(m_ECfgParserState));
    }
}

// Finishes an element once its nested values are known: filled descriptors go to the
// configuration's builders and current pointers are dropped. Builder failures are passed on as an
// error status. The actions on the process image also combine what was read from the slaves
// earlier in the document.
EC_T_VOID CEcConfigXpat::EndAction(EC_T_DWORD dwAction)
{
    switch (dwAction) {
    case eCfgAct_Config:
        /* a group whose listed members never came is not a usable group */
        if ((m_pCurHotConnectGroup != EC_NULL) && !m_pCurHotConnectGroup->bIsGroupComplete) {
            SetError(EC_E_WRONG_FORMAT);
        }
        break;
    case eCfgAct_MasICmd:
        m_oCurEcatInitCmdDesc.bMasterInitCmd = EC_TRUE;
        /* the master picks the commands it runs before the slaves by the transition word, not by the flag */
        if (EcInitCmdGetFlags(&m_oCurEcatInitCmdDesc.EcInitCmdsDesc) & ECAT_INITCMD_FLAG_BEFORESLAVE) {
            EcInitCmdSetTransition(&m_oCurEcatInitCmdDesc.EcInitCmdsDesc,
                                   (EC_T_WORD)(EcInitCmdGetTransition(&m_oCurEcatInitCmdDesc.EcInitCmdsDesc) | ECAT_INITCMD_BEFORE));
        }
        CheckResult(m_poEcConfigData->CreateECatInitCmd(&m_pEniMaster->apPkdEcatInitCmdDesc, &m_pEniMaster->wNumEcatInitCmds, &m_oCurEcatInitCmdDesc));
        break;
    case eCfgAct_SlvICmd:
        CheckResult(m_poEcConfigData->CreateECatInitCmd(&m_poCurEniSlave->apPkdEcatInitCmdDesc, &m_poCurEniSlave->wNumEcatInitCmds, &m_oCurEcatInitCmdDesc));
        break;
    case eCfgAct_HcIdCmd:
        // Without a hot-connect group the identification command has no list to go to and is
        // dropped without an error.
        if (m_pCurHotConnectGroup != EC_NULL) {
            CheckResult(m_poEcConfigData->CreateECatInitCmd(&m_pCurHotConnectGroup->apPkdEcatIdentifyCmdDesc, &m_pCurHotConnectGroup->wNumEcatIdentifyCmds,
                                                            &m_oCurEcatInitCmdDesc));
        }
        break;
    case eCfgAct_Prop:
        CheckResult(m_poEcConfigData->CreateMasterPropEntry(m_pCurMasterProp));
        break;
    case eCfgAct_Slave:
        EndSlave();
        break;
    case eCfgAct_PdoEntry:
        // Rx and Tx entries share this action, so the state at the end tag tells which direction
        // was closed.
        EndPdoEntry(m_ECfgParserState == eCfgState_EcCfg_Cfg_Slv_ProcessData_RxEntry);
        break;
    case eCfgAct_CoeICmd:
        // A disabled command is read to its end like any other but does not get into the slave's
        // list.
        if (!m_oMbxInitCmdDesc.uMbx.coe.bDisabled) {
            CheckResult(m_poEcConfigData->CreateECatMbxCoeCmd(m_poCurEniSlave, &m_oMbxInitCmdDesc));
        }
        break;
    case eCfgAct_EoeICmd:
        CheckResult(m_poEcConfigData->CreateECatMbxEoeCmd(m_poCurEniSlave, &m_oMbxInitCmdDesc));
        break;
    case eCfgAct_SoeICmd:
        if (!m_oMbxInitCmdDesc.uMbx.soe.bDisabled) {
            CheckResult(m_poEcConfigData->CreateECatMbxSoeCmd(m_poCurEniSlave, &m_oMbxInitCmdDesc));
        }
        break;
    case eCfgAct_AoeICmd:
        CheckResult(m_poEcConfigData->CreateECatMbxAoeCmd(m_poCurEniSlave, &m_oMbxInitCmdDesc));
        break;
    case eCfgAct_Cyclic:
        // Drops the current entry so that it is not taken for an open one after its end tag; the
        // configuration created it and is not asked to release it.
        m_poCurCfgCyclic = EC_NULL;
        break;
    case eCfgAct_CycFrame:
        m_pCurCyclicFrameDesc = EC_NULL;
        break;
    case eCfgAct_CycCmd:
        // Unlike the builders that return a status, this one is judged by a true or false result,
        // so a fixed error code is set for a refusal.
        if (!m_poEcConfigData->CreateCyclicFrameCmd(m_pCurCyclicFrameDesc, &m_oCurCycCmdCfgDesc, EC_NULL)) {
            SetError(EC_E_INVALIDDATA);
        }
        break;
    case eCfgAct_PiVar:
        CheckResult(m_poEcConfigData->CreateProcessVarInfoEntry(&m_oCurProcessVarInfo, m_ECfgParserState == eCfgState_EcCfg_Cfg_ProcessImage_Inputs_Variable, EC_NULL));
        break;
    case eCfgAct_PiInputs:
        // Runs when the section closes, because the variables of this direction and the layout of
        // the slaves must be complete by then. Slaves that came later in the document would not be
        // considered.
        AssignProcessVars(EC_TRUE);
        break;
    case eCfgAct_PiOutputs:
        AssignProcessVars(EC_FALSE);
        break;
    case eCfgAct_ProcessImage:
        // AssignProcessVar uses an offset of 0xFFFFFFFF to mean that a unit has no entry yet. A
        // unit with size 0 in one direction gets plain zeros for it here. This has to wait until
        // inputs and outputs are both assigned, since an earlier reset would make the first entry
        // of a unit look like an extension of a range starting at 0.
        for (EC_T_WORD i = 0; i < m_pEniMaster->wNumMasterSyncUnitInfos; i++) {
            EC_T_MSU_INFO* pMsu = m_pEniMaster->apMasterSyncUnitInfos[i];
            if (pMsu->dwBitSizeIn == 0) {
                pMsu->dwBitOffsIn = 0;
                pMsu->wWkcStateDiagOffsIn = 0;
            }
            if (pMsu->dwBitSizeOut == 0) {
                pMsu->dwBitOffsOut = 0;
                pMsu->wWkcStateDiagOffsOut = 0;
            }
        }
        break;
    default:
        break;
    }
}

// Creates two objects for each slave: the reader's working record and the slave in the
// configuration that the record points to. Both lists grow in the same order, and
// AssignProcessVars relies on that when it uses one index for both.
EC_T_VOID CEcConfigXpat::StartSlave()
{
    EC_T_XPAT_SLAVE* pXSlave = (EC_T_XPAT_SLAVE*)EcCfgAlloc(GetMemLog(), sizeof(EC_T_XPAT_SLAVE));
    // A record that could not be appended is in no list, so it has to be released here.
    if ((pXSlave == EC_NULL) || !AppendGrowing(GetMemLog(), &m_apoCfgSlave, &m_dwCfgSlaveArraySize, &m_dwNumCfgSlaves, C_dwXSlaveStep, pXSlave)) {
        EcCfgFree(GetMemLog(), pXSlave, sizeof(EC_T_XPAT_SLAVE));
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::StartElementHandler() - no memory for xpat slave entry\n");
        SetError(EC_E_NOMEMORY);
        return;
    }
    pXSlave->poEcConfigXpat = this;
    // The other fields are used as EcCfgAlloc delivered them; counters, array sizes and the
    // enabled marks have to start at 0. The sync manager needs an explicit value because 0 is a
    // valid number for it.
    pXSlave->oCurRxPdoDesc.wSm = EC_CFG_NO_SM;
    pXSlave->oCurTxPdoDesc.wSm = EC_CFG_NO_SM;
    if (m_poEcConfigData->CreateEniSlave(&pXSlave->pEniSlave) != EC_E_NOERROR) {
        /* the record stays in the reader's list and is released with it */
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::StartElementHandler() - no memory for xpat slave entry\n");
        SetError(EC_E_NOMEMORY);
        return;
    }
    // The current pointers change after both objects exist, so they do not refer to a slave that
    // was only half created.
    m_poCurCfgSlave = pXSlave;
    m_poCurEniSlave = pXSlave->pEniSlave;
    m_bCurSlaveIsGroupHead = EC_FALSE;
}

// Checks and completes a slave at its end tag, when its address, mailbox settings and previous
// ports are known. The steps are the station address, the default for boot polling, the
// hot-connect membership and the rule on previous ports. Membership comes before the last one
// because it decides whether the slave is the head of a group. An error returns at once and leaves
// the current pointers set.
EC_T_VOID CEcConfigXpat::EndSlave()
{
    EC_T_ENI_SLAVE* pSlave = m_poCurEniSlave;
    // The slave being closed is the one created last, so its index is the count minus one.
    EC_T_DWORD dwIndex = m_poEcConfigData->m_dwNumCfgDataSlaves - 1;
    // Address 0 stands for no station address: such slaves are not compared with each other, and
    // nothing is taken out of the address range.
    if (pSlave->wPhysAddr != 0) {
        if (!UseStationAddress(pSlave, dwIndex)) {
            return;
        }
        m_poEcConfigData->RemoveAddressFromRange(pSlave->wPhysAddr);
    }
    // A slave with bootstrap support but neither kind of boot polling configured falls back to
    // cyclic polling, so one method is set in any case.
    if (pSlave->sParm.bBootStrapSupport && !pSlave->sParm.bCyclicPhysicalMBoxBootPolling && !pSlave->sParm.bLogicalStateMBoxBootPolling) {
        pSlave->sParm.bCyclicPhysicalMBoxBootPolling = 1;
    }
    // While a group is incomplete, the slaves that end are added to it in document order. Once it
    // is complete, following slaves stay outside until a new group is started.
    if ((m_pCurHotConnectGroup != EC_NULL) && !m_pCurHotConnectGroup->bIsGroupComplete) {
        EC_T_DWORD dwRes = m_poEcConfigData->AddHCGroupMember(m_pCurHotConnectGroup, pSlave);
        if (dwRes != EC_E_NOERROR) {
            // The failure ends the read in any case. This only adds an explanation when the group
            // has no member count.
            if (m_pCurHotConnectGroup->dwNumGroupMembersListed == 0) {
                EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR,
                          "CEcConfigXpat::EndElementHandler() - hot-connect group of slave %u (%s) has no GroupMemberCnt: the slaves that belong to it are unknown\n",
                          (unsigned)dwIndex, pSlave->szName);
            }
            SetError(dwRes);
            return;
        }
        // The first member is the head of the group.
        m_bCurSlaveIsGroupHead = (m_pCurHotConnectGroup->dwNumGroupMembers == 1);
    }
    // A slave has to name its previous port, with two exceptions: the one with auto-increment
    // address 0 and the head of a hot-connect group.
    if ((pSlave->wNumPreviousPorts == 0) && (pSlave->wAutoIncAddr != 0) && !m_bCurSlaveIsGroupHead) {
        SetError(EC_E_XML_PREV_PORT_MISSING);
        return;
    }
    m_poCurCfgSlave = EC_NULL;
    m_poCurEniSlave = EC_NULL;
    m_bCurSlaveIsGroupHead = EC_FALSE;
}

EC_T_BOOL CEcConfigXpat::UseStationAddress(const EC_T_ENI_SLAVE* pSlave, EC_T_DWORD dwIndex)
{
    /* two slaves answering at one address would make every addressed command ambiguous; a
     * search of the slaves read so far keeps the reader small (it may live on a task stack) */
    EC_T_WORD wAddr = pSlave->wPhysAddr;
    // The search stops before dwIndex, so the slave is not compared with itself. The total cost
    // grows with the square of the number of slaves: 100 slaves with different addresses take at
    // most 4950 comparisons.
    for (EC_T_DWORD i = 0; i < dwIndex; i++) {
        const EC_T_ENI_SLAVE* pOther = m_poEcConfigData->m_apoCfgDataSlave[i]->pEniSlave;
        if (pOther->wPhysAddr == wAddr) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::EndElementHandler() - station address %u of slave %u (%s) is already used by slave %u (%s)\n",
                      (unsigned)wAddr, (unsigned)dwIndex, pSlave->szName, (unsigned)i, pOther->szName);
            SetError(EC_E_DUPLICATE);
            return EC_FALSE;
        }
    }
    return EC_TRUE;
}

// Opens a PDO of one direction. The sync manager, the PDO index and the sync unit kept in the
// descriptor apply to the entries that follow, up to the next PDO.
EC_T_VOID CEcConfigXpat::StartPdo(EC_T_SLAVE_PDO_DESC* pDesc, EC_T_WORD* pwPdoEntries, const XML_Char** aszAttr)
{
    // The count stops at 0xFFFF instead of wrapping to 0, because EndPdoEntry would take a wrapped
    // count for one of the first PDOs again.
    if (*pwPdoEntries < 0xFFFF) {
        (*pwPdoEntries)++;
    }
    // Without this reset, a PDO lacking the Sm attribute would be placed in the sync manager of
    // the PDO before it. With it, CfgCreateECatPdoCmd leaves the entries of such a PDO out.
    pDesc->wSm = EC_CFG_NO_SM;
    memset(&pDesc->oCurPdo, 0, sizeof(pDesc->oCurPdo));
    const XML_Char* szSm = FindAttribute(aszAttr, "Sm");
    if (szSm != EC_NULL) {
        EC_T_DWORD dwSm = CfgReadDword(szSm);
        /* only eight sync managers are kept */
        if (dwSm >= EC_CFG_NUM_SM) {
            SetError(EC_E_WRONG_FORMAT);
            return;
        }
        pDesc->wSm = (EC_T_WORD)dwSm;
    }
    const XML_Char* szSu = FindAttribute(aszAttr, "Su");
    if (szSu != EC_NULL) {
        pDesc->oCurPdo.wMasterSyncUnit = (EC_T_WORD)CfgReadDword(szSu);
    }
}

// Records the sync unit of the PDO and places the entry in the process data.
EC_T_VOID CEcConfigXpat::EndPdoEntry(EC_T_BOOL bRx)
{
    EC_T_SLAVE_PDO_DESC* pDesc = bRx ? &m_poCurCfgSlave->oCurRxPdoDesc : &m_poCurCfgSlave->oCurTxPdoDesc;
    EC_T_WORD wPdos = bRx ? m_poCurEniSlave->wRxPdoEntries : m_poCurEniSlave->wTxPdoEntries;
    // The unit is stored by PDO number while the arrays have a slot for it. Entries of later PDOs
    // are still placed below and carry their unit themselves.
    if ((wPdos > 0) && (wPdos <= EC_CFG_MAX_PD_AREAS)) {
        (bRx ? m_poCurEniSlave->awMasterSyncUnitOut : m_poCurEniSlave->awMasterSyncUnitIn)[wPdos - 1] = pDesc->oCurPdo.wMasterSyncUnit;
    }
    CfgCreateECatPdoCmd(pDesc);
}

// Gives a sync manager its piece of the process data at the first Pdo element below it; further
// ones find it enabled and change nothing. The areas are handed out separately for each direction
// in the order in which sync managers get enabled, so an output sync manager 2 and an input sync
// manager 3 both receive the first area of their own direction.
EC_T_VOID CEcConfigXpat::CfgAssignPDOffsetToSm(EC_T_DWORD dwSm)
{
    EC_T_SLAVE_SM_DESC* pSm = &m_poCurCfgSlave->aSmSettings[dwSm];
    if (pSm->bEnabled) {
        return;
    }
    EC_T_ENI_SLAVE* pSlave = m_poCurEniSlave;
    EC_T_WORD* pwCur = pSm->bInput ? &m_poCurCfgSlave->wPDInCurEntry : &m_poCurCfgSlave->wPDOutCurEntry;
    // The index is held at the last slot, so when the counter has reached the limit, a further
    // sync manager reads the last area and not beyond the arrays.
    EC_T_WORD  wIdx = EC_MIN(*pwCur, (EC_T_WORD)(EC_CFG_MAX_PD_AREAS - 1));
    pSm->dwPDOffset = pSm->bInput ? pSlave->adwPDInOffset[wIdx] : pSlave->adwPDOutOffset[wIdx];
    pSm->dwPDSize = pSm->bInput ? pSlave->adwPDInSize[wIdx] : pSlave->adwPDOutSize[wIdx];
    // This position marks where the next entry goes, and CfgCreateECatPdoCmd moves it forward
    // entry by entry.
    pSm->dwPDOffsetCur = pSm->dwPDOffset;
    pSm->bEnabled = EC_TRUE;
    if (*pwCur < EC_CFG_MAX_PD_AREAS) {
        (*pwCur)++;
    }
    if (pSm->dwPDSize == 0) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "CEcConfigXpat::CfgAssignPDOffsetToSm(): Enabled sync manager %d with PD size = 0 at slave %d\n",
                  (int)dwSm, (int)pSlave->wPhysAddr);
    }
}

// Places one entry behind the entries already in its sync manager and keeps a copy with the
// resulting bit offset, which AssignProcessVar later compares with the variables. Entries without
// a sync manager, or with one that is not enabled, are left out without an error.
EC_T_VOID CEcConfigXpat::CfgCreateECatPdoCmd(EC_T_SLAVE_PDO_DESC* pDesc)
{
    if ((pDesc->wSm == EC_CFG_NO_SM) || !m_poCurCfgSlave->aSmSettings[pDesc->wSm].bEnabled) {
        return;
    }
    EC_T_SLAVE_SM_DESC* aSm = m_poCurCfgSlave->aSmSettings;
    EC_T_SLAVE_SM_DESC* pSm = &aSm[pDesc->wSm];
    const EC_T_SLAVE_PDO_ENTRY& oCur = pDesc->oCurPdo;
    // A sync manager without space of its own takes what is unused in the nearest lower one of the
    // same direction. If sync manager 2 starts at 0 with 64 bits and has used 48, sync manager 3
    // gets offset 48 and size 16, and sync manager 2 shrinks to 48. The shrinking keeps the two
    // from claiming the same bits.
    if (pSm->dwPDSize == 0) {
        for (EC_T_DWORD i = pDesc->wSm; i > 0; i--) {
            EC_T_SLAVE_SM_DESC* pOther = &aSm[i - 1];
            if (pOther->bEnabled && (pOther->bInput == pSm->bInput) && (pOther->dwPDOffsetCur < pOther->dwPDOffset + pOther->dwPDSize)) {
                pSm->dwPDOffset = pOther->dwPDOffsetCur;
                pSm->dwPDOffsetCur = pOther->dwPDOffsetCur;
                pSm->dwPDSize = pOther->dwPDOffset + pOther->dwPDSize - pOther->dwPDOffsetCur;
                pOther->dwPDSize = pOther->dwPDOffsetCur - pOther->dwPDOffset;
                EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "CEcConfigXpat::CfgCreateECatPdoCmd() assign left PD space from SM %d to SM %d\n",
                          (int)(i - 1), (int)pDesc->wSm);
                break;
            }
        }
    }
    // The sums use 64 bits because offset plus size can pass the 32-bit range. At position 48 in a
    // space ending at 64, an entry of 16 bits fits and one of 17 does not. An entry that does not
    // fit is reported and left out; the position stays, so a shorter one may still fit.
    if ((EC_T_UINT64)pSm->dwPDOffsetCur + (EC_T_DWORD)oCur.nBitLen > (EC_T_UINT64)pSm->dwPDOffset + pSm->dwPDSize) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::CfgCreateECatPdoCmd(): PDO(Idx: 0x%x) entry Idx: 0x%x, SubIdx: 0x%x outside sync manager\n",
                  (unsigned)oCur.wPdoIndex, (unsigned)oCur.wIndex, (unsigned)oCur.wSubIndex);
        return;
    }
    EC_T_SLAVE_PDO_ENTRY* pEntry = (EC_T_SLAVE_PDO_ENTRY*)EcCfgAlloc(GetMemLog(), sizeof(EC_T_SLAVE_PDO_ENTRY));
    if ((pEntry == EC_NULL) || !AppendGrowing(GetMemLog(), &pDesc->apoPdo, &pDesc->dwPdoArraySize, &pDesc->dwPdoCount, C_dwPdoStep, pEntry)) {
        // If the append failed, the list does not own the entry and it has to be released here.
        EcCfgFree(GetMemLog(), pEntry, sizeof(EC_T_SLAVE_PDO_ENTRY));
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::CfgCreateECatPdoCmd() - no memory for RxPDO entry\n");
        SetError(EC_E_NOMEMORY);
        return;
    }
    *pEntry = oCur;
    pEntry->nBitOffs = (EC_T_INT)pSm->dwPDOffsetCur;
    // Advancing after the offset was stored puts the next entry directly behind this one, without
    // any alignment.
    pSm->dwPDOffsetCur += (EC_T_DWORD)oCur.nBitLen;
}

// Links the process variables of one direction to the slaves whose data contain them. First it
// computes the bit range of each slave, then it searches the slaves for each variable. A variable
// that fits nowhere stays unassigned, which is not an error.
EC_T_VOID CEcConfigXpat::AssignProcessVars(EC_T_BOOL bInput)
{
    EC_T_DWORD dwNumSlaves = m_poEcConfigData->m_dwNumCfgDataSlaves;
    EC_T_UINT64 qwHiBefore = 0;
    for (EC_T_DWORD s = 0; s < EC_MIN(dwNumSlaves, m_dwNumCfgSlaves); s++) {
        EC_T_XPAT_SLAVE* pXSlave = m_apoCfgSlave[s];
        SetVarBitRange(pXSlave, bInput);
        // Stores the highest end among the slaves before this one, so it cannot fall along the
        // list. If the first two slaves end at 64 and 128, the third gets 128, and a variable at
        // 130 cannot belong to either of them.
        pXSlave->qwVarBitHiBefore = qwHiBefore;
        qwHiBefore = EC_MAX(qwHiBefore, pXSlave->qwVarBitHi);
    }
    EC_T_DWORD dwNumVars = bInput ? m_poEcConfigData->m_dwNumProcessInputVarInfoEntries : m_poEcConfigData->m_dwNumProcessOutputVarInfoEntries;
    // Index of the previous match, used as a starting point. It changes which slaves are looked at
    // but not the result, as slaves are skipped just when their range cannot hold the variable.
    EC_T_DWORD dwLastMatch = 0;
    for (EC_T_DWORD v = 0; (v < dwNumVars) && !m_bErrorHit; v++) {
        EC_T_PD_VAR_INFO_INTERN* pVar = bInput ? m_poEcConfigData->m_apoProcessInputVarInfo[v] : m_poEcConfigData->m_apoProcessOutputVarInfo[v];
        EC_T_DWORD dwVarOffs = (EC_T_DWORD)pVar->nBitOffs;
        /* the first matching slave takes the variable; variables mostly come in the slaves' order,
         * so the search starts at the previous match when no slave before it can hold this one */
        EC_T_DWORD s = ((dwLastMatch > 0) && (dwVarOffs >= m_apoCfgSlave[dwLastMatch]->qwVarBitHiBefore)) ? dwLastMatch : 0;
        for (; s < dwNumSlaves; s++) {
            // There must be a reader record for each slave of the configuration; running out of
            // them while searching ends the read.
            if (s >= m_dwNumCfgSlaves) {
                SetError(EC_E_ERROR);
                return;
            }
            EC_T_XPAT_SLAVE* pXSlave = m_apoCfgSlave[s];
            // A cheap rejection before the areas or entries are walked. Passing it does not mean a
            // match, because the range may contain gaps between the slave's areas.
            if ((dwVarOffs < pXSlave->dwVarBitLo) || (dwVarOffs >= pXSlave->qwVarBitHi)) {
                continue;
            }
            if (AssignProcessVar(pVar, pXSlave, bInput)) {
                dwLastMatch = s;
                break;
            }
            if (m_bErrorHit) {
                break;
            }
        }
    }
}

// Tries to place a variable in one slave and copies the slave's address and the entry's indices
// into it. EC_TRUE means that the search is over, which includes a failed allocation; the caller
// sees that case by the error state. EC_FALSE lets it go on to the next slave.
EC_T_BOOL CEcConfigXpat::AssignProcessVar(EC_T_PD_VAR_INFO_INTERN* pVar, EC_T_XPAT_SLAVE* pXSlave, EC_T_BOOL bInput)
{
    EC_T_ENI_SLAVE* pSlave = pXSlave->pEniSlave;
    EC_T_SLAVE_PDO_DESC* pDesc = bInput ? &pXSlave->oCurTxPdoDesc : &pXSlave->oCurRxPdoDesc;
    EC_T_DWORD dwVarOffs = (EC_T_DWORD)pVar->nBitOffs;
    EC_T_DWORD dwVarSize = (EC_T_DWORD)pVar->nBitSize;
    // Without PDO entries, the areas of the slave are all there is to compare with. The variable
    // then gets the station address, while its object and PDO indices are set to 0.
    if (pDesc->dwPdoCount == 0) {
        EC_T_WORD wAreas = bInput ? pSlave->wPDInEntries : pSlave->wPDOutEntries;
        for (EC_T_WORD a = 0; a < wAreas; a++) {
            EC_T_DWORD dwOffs = bInput ? pSlave->adwPDInOffset[a] : pSlave->adwPDOutOffset[a];
            EC_T_DWORD dwSize = bInput ? pSlave->adwPDInSize[a] : pSlave->adwPDOutSize[a];
            if (InArea(dwVarOffs, dwVarSize, dwOffs, dwSize)) {
                pVar->wFixedAddr = pSlave->wPhysAddr;
                pVar->wIndex = 0;
                pVar->wSubIndex = 0;
                pVar->wPdoIndex = 0;
                return EC_TRUE;
            }
        }
        return EC_FALSE;
    }
    for (EC_T_DWORD e = 0; e < pDesc->dwPdoCount; e++) {
        const EC_T_SLAVE_PDO_ENTRY* pEntry = pDesc->apoPdo[e];
        EC_T_DWORD dwOffs = (EC_T_DWORD)pEntry->nBitOffs;
        EC_T_DWORD dwLen = (EC_T_DWORD)pEntry->nBitLen;
        // The first entry containing the start of the variable wins, and later ones are not looked
        // at.
        if (!InArea(dwVarOffs, dwVarSize, dwOffs, dwLen)) {
            continue;
        }
        // Sync units are created when an entry first needs them, so units named by entries without
        // a variable get no record here.
        EC_T_MSU_INFO* pMsu = m_poEcConfigData->GetMasterSyncUnitInfo(pEntry->wMasterSyncUnit);
        if ((pMsu == EC_NULL) && (m_poEcConfigData->CreateMasterSyncUnitInfo(pEntry->wMasterSyncUnit, &pMsu) != EC_E_NOERROR)) {
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::EndElementHandler() - no memory for MSU info entry\n");
            SetError(EC_E_NOMEMORY);
            return EC_TRUE;
        }
        /* the unit is byte-packed: its members are read and written by name, never through pointers */
        EC_T_DWORD dwMsuOffs = bInput ? pMsu->dwBitOffsIn : pMsu->dwBitOffsOut;
        EC_T_DWORD dwMsuSize = bInput ? pMsu->dwBitSizeIn : pMsu->dwBitSizeOut;
        // The value 0xFFFFFFFF marks a unit without an entry in this direction. It must not go
        // into the minimum and maximum below, so the first entry sets the range directly.
        if (dwMsuOffs == 0xFFFFFFFF) {
            dwMsuOffs = dwOffs;
            dwMsuSize = dwLen;
        } else {
            // Widens the range to cover the old one and the entry, including any gap. A unit at 16
            // with size 16 and an entry at 40 with 8 bits give the end 48, the offset 16 and the
            // size 32. The end has to be computed before the offset is lowered, as it needs the
            // old offset.
            EC_T_DWORD dwEnd = EC_MAX(dwMsuOffs + dwMsuSize, dwOffs + dwLen);
            dwMsuOffs = EC_MIN(dwMsuOffs, dwOffs);
            dwMsuSize = dwEnd - dwMsuOffs;
        }
        if (bInput) {
            pMsu->dwBitOffsIn = dwMsuOffs;
            pMsu->dwBitSizeIn = dwMsuSize;
        } else {
            pMsu->dwBitOffsOut = dwMsuOffs;
            pMsu->dwBitSizeOut = dwMsuSize;
        }
        pVar->wFixedAddr = pSlave->wPhysAddr;
        pVar->wIndex = pEntry->wIndex;
        pVar->wSubIndex = pEntry->wSubIndex;
        pVar->wPdoIndex = pEntry->wPdoIndex;
        pVar->wMasterSyncUnit = pEntry->wMasterSyncUnit;
        if (pEntry->bSwapData) {
            // The swap record takes its position and size from the variable and not from the
            // entry, so it covers the variable's own bits when that is smaller than the entry.
            EC_T_CYC_SWAP_INFO* pSwap = m_poEcConfigData->CreateSwapInfoEntry();
            if (pSwap == EC_NULL) {
                EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::EndElementHandler() - no memory for swap info entry\n");
                SetError(EC_E_NOMEMORY);
                return EC_TRUE;
            }
            pSwap->bIsInputData = bInput;
            pSwap->wBitOffs = (EC_T_WORD)pVar->nBitOffs;
            pSwap->wBitSize = (EC_T_WORD)pVar->nBitSize;
        }
        return EC_TRUE;
    }
    return EC_FALSE;
}
