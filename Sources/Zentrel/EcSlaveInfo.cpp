/*
 * CEcSlave: the configuration answers of the API. Everything comes from the
 * ENI record, the slave's own state and, for a slave with mailbox, its
 * mailbox configuration; the master adds what only the bus scan knows.
 */
#include "EcSlave.h"

#include <string.h>

#include "EcBusSlave.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcMbSlave.h"

namespace {

// An area with this offset is unused; the value must reach the caller unshifted, or it would look
// like a real offset.
const EC_T_DWORD C_dwPdUnused = 0xFFFFFFFF;

/* the four process-data areas of a record, by reference */
struct PdAreaRefs
{
    EC_T_DWORD* apdwOffsIn[EC_SLAVE_INFO_NUM_AREAS];
    EC_T_DWORD* apdwSizeIn[EC_SLAVE_INFO_NUM_AREAS];
    EC_T_DWORD* apdwOffsOut[EC_SLAVE_INFO_NUM_AREAS];
    EC_T_DWORD* apdwSizeOut[EC_SLAVE_INFO_NUM_AREAS];
};

// Both API records name these sixteen members alike but not as arrays, so this template lets one
// loop fill either. The pointers lead into *p and are valid only as long as that record.
template <class T>
PdAreaRefs AreasOf(T* p)
{
    return {{&p->dwPdOffsIn, &p->dwPdOffsIn2, &p->dwPdOffsIn3, &p->dwPdOffsIn4},
            {&p->dwPdSizeIn, &p->dwPdSizeIn2, &p->dwPdSizeIn3, &p->dwPdSizeIn4},
            {&p->dwPdOffsOut, &p->dwPdOffsOut2, &p->dwPdOffsOut3, &p->dwPdOffsOut4},
            {&p->dwPdSizeOut, &p->dwPdSizeOut2, &p->dwPdSizeOut3, &p->dwPdSizeOut4}};
}

/* the process-data item of a code: area 0 to 3 and which of the four values; FALSE for another code */
EC_T_BOOL PdItemOf(EC_T_eINFOENTRY eEntry, EC_T_DWORD* pdwArea, EC_T_DWORD* pdwItem)
{
    // The units digit picks the value and the tens digit the area. Code 33 gives base 30 and item
    // 3, so area 2 and its output offset; code 3 has base 0 and means the output offset of area 0.
    EC_T_DWORD dwCode = (EC_T_DWORD)eEntry;
    EC_T_DWORD dwBase = (dwCode < 10) ? 0 : (dwCode / 10) * 10;
    EC_T_DWORD dwItem = dwCode - dwBase;
    // Bases 10 and 50 carry other items, such as the device name (11), and are refused. Code 45
    // has base 40 but item 5, so it is left for the mailbox sizes.
    if ((dwItem < 1) || (dwItem > 4) || ((dwBase != 0) && ((dwBase < 20) || (dwBase > 40)))) {
        return EC_FALSE;
    }
    *pdwArea = (dwBase == 0) ? 0 : dwBase / 10 - 1;
    *pdwItem = dwItem;
    return EC_TRUE;
}

EC_T_VOID PutDword(EC_T_BYTE* pbyAnswer, EC_T_DWORD* pdwLen, EC_T_DWORD dwValue)
{
    EcSetDword(pbyAnswer, dwValue);
    *pdwLen = sizeof(EC_T_DWORD);
}

} // namespace

// Moves a configured bit offset so that the lowest one of its direction lands on the lowest cyclic
// offset, which is multiplied by 8 to get bits. With m_dwMinRecv 16 and m_dwMinCycInOffset 4,
// input offset 20 becomes 20 + 32 - 16 = 36.
EC_T_DWORD CEcSlave::ReportedPdOffset(EC_T_DWORD dwOffset, EC_T_BOOL bInput) const
{
    if ((dwOffset == C_dwPdUnused) || (m_pMaster == EC_NULL) || !m_pMaster->m_FeatureField.bPdOffsetCompMode) {
        return dwOffset;
    }
    /* the same pairing as the process-data copies: inputs by the lowest slave input offset, outputs by the
     * lowest slave output offset */
    return bInput ? dwOffset + 8 * m_pMaster->m_dwMinCycInOffset - m_pMaster->m_dwMinRecv
                  : dwOffset + 8 * m_pMaster->m_dwMinCycOutOffset - m_pMaster->m_dwMinSend;
}

// Answers one item. On entry *pdwLen is the room at pbyData, on success the bytes written. Except
// for the mailbox sizes handed to CEcMbSlave, the answer is built in a local buffer first, so an
// error leaves the caller's buffer and length untouched.
EC_T_DWORD CEcSlave::GetSlaveInfo(EC_T_eINFOENTRY eEntry, EC_T_BYTE* pbyData, EC_T_DWORD* pdwLen)
{
    if ((pbyData == EC_NULL) || (pdwLen == EC_NULL) || (m_pEniSlave == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    // Sized for the longest answer, the device name; the other answers take two or four bytes.
    EC_T_BYTE  abyAnswer[EC_SLAVE_INFO_NAME_LEN];
    EC_T_DWORD dwLen  = 0;
    EC_T_DWORD dwArea = 0;
    EC_T_DWORD dwItem = 0;
    if (PdItemOf(eEntry, &dwArea, &dwItem)) {
        const EC_T_ENI_SLAVE* e = m_pEniSlave;
        switch (dwItem) {
        case 1:
            PutDword(abyAnswer, &dwLen, ReportedPdOffset(e->adwPDInOffset[dwArea], EC_TRUE));
            break;
        case 2:
            PutDword(abyAnswer, &dwLen, e->adwPDInSize[dwArea]);
            break;
        case 3:
            PutDword(abyAnswer, &dwLen, ReportedPdOffset(e->adwPDOutOffset[dwArea], EC_FALSE));
            break;
        // Item 4, since PdItemOf accepts only 1 to 4.
        default:
            PutDword(abyAnswer, &dwLen, e->adwPDOutSize[dwArea]);
            break;
        }
    } else {
        switch (eEntry) {
        case eie_cfgphy_address:
            EcSetWord(abyAnswer, m_pEniSlave->wPhysAddr);
            dwLen = sizeof(EC_T_WORD);
            break;
        case eie_device_name:
            // The whole fixed field is answered, not just the text, so a caller needs 80 bytes of
            // room even for a short name.
            memcpy(abyAnswer, m_pEniSlave->szName, EC_SLAVE_INFO_NAME_LEN);
            dwLen = EC_SLAVE_INFO_NAME_LEN;
            break;
        case eie_ismailbox_slave:
            PutDword(abyAnswer, &dwLen, HasMailBox() ? 1 : 0);
            break;
        case eie_mbx_outsize:
        case eie_mbx_insize:
        case eie_mbx_outsize2:
        case eie_mbx_insize2:
            // The cast relies on HasMailBox being true only for CEcMbSlave objects. That call gets
            // the caller's buffer and length directly and so bypasses the size check below; a
            // slave without mailbox answers 0.
            if (HasMailBox()) {
                return static_cast<CEcMbSlave*>(this)->GetMbSlaveInfo(eEntry, pbyData, pdwLen);
            }
            PutDword(abyAnswer, &dwLen, 0);
            break;
        case eie_isoptional:
            // Group 0 stands for a slave outside any hot-connect group, which makes it mandatory.
            PutDword(abyAnswer, &dwLen, (m_dwHCGroupId != 0) ? 1 : 0);
            break;
        case eie_ispresent:
            PutDword(abyAnswer, &dwLen, (m_ePresenceOnBus == ePRESENT) ? 1 : 0);
            break;
        // Also reached by valid codes that the configuration cannot answer, such as eie_portstate.
        default:
            return EC_E_INVALIDPARM;
        }
    }
    if (*pdwLen < dwLen) {
        return EC_E_INVALIDSIZE;
    }
    memcpy(pbyData, abyAnswer, dwLen);
    *pdwLen = dwLen;
    return EC_E_NOERROR;
}

// Fills the record over what the caller has put there and does not clear it. Without an ENI record
// the process-data areas, the name and the ids keep their earlier content, so the caller has to
// initialise them.
EC_T_DWORD CEcSlave::GetSlaveInfoAll(EC_T_GET_SLAVE_INFO* pInfo)
{
    const EC_T_ENI_SLAVE* e = m_pEniSlave;
    pInfo->dwSlaveId        = m_dwSlaveId;
    PdAreaRefs oAreas       = AreasOf(pInfo);
    for (EC_T_DWORD k = 0; (e != EC_NULL) && (k < EC_SLAVE_INFO_NUM_AREAS); k++) {
        *oAreas.apdwOffsIn[k]  = ReportedPdOffset(e->adwPDInOffset[k], EC_TRUE);
        *oAreas.apdwSizeIn[k]  = e->adwPDInSize[k];
        *oAreas.apdwOffsOut[k] = ReportedPdOffset(e->adwPDOutOffset[k], EC_FALSE);
        *oAreas.apdwSizeOut[k] = e->adwPDOutSize[k];
    }
    pInfo->wCfgPhyAddress = GetCfgFixedAddr();
    if (e != EC_NULL) {
        memcpy(pInfo->abyDeviceName, e->szName, EC_SLAVE_INFO_NAME_LEN);
    }
    pInfo->bIsMailboxSlave = HasMailBox();
    pInfo->bIsOptional     = (m_dwHCGroupId != 0) ? EC_TRUE : EC_FALSE;
    pInfo->bIsPresent      = (EcWordLoad(&m_ePresenceOnBus) == ePRESENT) ? EC_TRUE : EC_FALSE;
    // Without an attached bus slave the state reads as unknown and the status code as 0.
    pInfo->wAlStatusValue  = (m_pBusSlave == EC_NULL) ? DEVICE_STATE_UNKNOWN : EcWordLoadRelaxed(&m_pBusSlave->m_wAlStatus);
    pInfo->wAlStatusCode   = (m_pBusSlave == EC_NULL) ? (EC_T_WORD)0 : EcWordLoadRelaxed(&m_pBusSlave->m_wAlStatusCode);
    // Vendor id 0 means no ids were entered before. All four are then taken from the configuration
    // together, so that ids already present are not mixed with configured ones.
    if ((e != EC_NULL) && (pInfo->dwVendorId == 0)) {
        pInfo->dwVendorId       = e->dwVendorId;
        pInfo->dwProductCode    = e->dwProductCode;
        pInfo->dwRevisionNumber = e->dwRevisionNumber;
        pInfo->dwSerialNumber   = e->dwSerialNumber;
    }
    pInfo->wNumProcessVarsInp  = (e == EC_NULL) ? (EC_T_WORD)0 : e->wNumProcessVarsInp;
    pInfo->wNumProcessVarsOutp = (e == EC_NULL) ? (EC_T_WORD)0 : e->wNumProcessVarsOutp;
    if (HasMailBox()) {
        static_cast<CEcMbSlave*>(this)->GetMbSlaveInfoAll(pInfo);
    } else {
        pInfo->dwMbxOutSize  = 0;
        pInfo->dwMbxInSize   = 0;
        pInfo->dwMbxOutSize2 = 0;
        pInfo->dwMbxInSize2  = 0;
    }
    return EC_E_NOERROR;
}

// Starts from a zeroed record, so whatever is not set below reads as 0, unlike in GetSlaveInfoAll.
// Values that need no ENI record are set first, the others after the null check.
EC_T_VOID CEcSlave::GetCfgSlaveInfo(EC_T_CFG_SLAVE_INFO* pInfo)
{
    memset(pInfo, 0, sizeof(*pInfo));
    const EC_T_ENI_SLAVE* e = m_pEniSlave;
    pInfo->dwSlaveId        = m_dwSlaveId;
    pInfo->dwHCGroupIdx     = m_dwHCGroupId;
    pInfo->bIsPresent       = (EcWordLoad(&m_ePresenceOnBus) == ePRESENT) ? EC_TRUE : EC_FALSE;
    // Without a master, or when no group is found for the id, the group counts as not present.
    const EC_T_HOTCONNECT_GROUP* pGroup = (m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->m_oHotConnect.GetGroup(m_dwHCGroupId);
    pInfo->bIsHCGroupPresent = (pGroup == EC_NULL) ? EC_FALSE : EcWordLoad(&pGroup->bGroupPresent);
    pInfo->bDcSupport        = (m_bDcSendSyncActivation || m_bDclSendConfiguration) ? EC_TRUE : EC_FALSE;
    for (EC_T_DWORD k = 0; k < EC_SLAVE_INFO_NUM_AREAS; k++) {
        pInfo->wWkcStateDiagOffsIn[k]  = m_awWkcStateDiagOffsIn[k];
        pInfo->wWkcStateDiagOffsOut[k] = m_awWkcStateDiagOffsOut[k];
    }
    // Disabled and disconnected are both read from the maximum state, PREOP for the one and INIT
    // for the other, so at most one is set. Without m_bIgnoreAbsence neither is, whatever the
    // state.
    pInfo->bDisabled     = (m_bIgnoreAbsence && (m_eMaxState == eEcatState_PREOP)) ? EC_TRUE : EC_FALSE;
    pInfo->bDisconnected = (m_bIgnoreAbsence && (m_eMaxState == eEcatState_INIT)) ? EC_TRUE : EC_FALSE;
    pInfo->bExtended     = m_bIsExtended;
    pInfo->byPortDescriptor = GetPhysicsDesc();
    // Set before the early return, because a 0 left by the memset could be taken for port 0.
    pInfo->wPrevPort        = EC_BS_NO_PORT;
    // From here on a slave without ENI record keeps zeros: its areas read as offset 0 and size 0,
    // not as unused.
    if (e == EC_NULL) {
        return;
    }
    memcpy(pInfo->abyDeviceName, e->szName, EC_SLAVE_INFO_NAME_LEN);
    pInfo->dwVendorId       = e->dwVendorId;
    pInfo->dwProductCode    = e->dwProductCode;
    pInfo->dwRevisionNumber = e->dwRevisionNumber;
    pInfo->dwSerialNumber   = e->dwSerialNumber;
    pInfo->wStationAddress  = e->wPhysAddr;
    pInfo->wAutoIncAddress  = e->wAutoIncAddr;
    PdAreaRefs oAreas       = AreasOf(pInfo);
    for (EC_T_DWORD k = 0; k < EC_SLAVE_INFO_NUM_AREAS; k++) {
        *oAreas.apdwOffsIn[k]          = ReportedPdOffset(e->adwPDInOffset[k], EC_TRUE);
        *oAreas.apdwSizeIn[k]          = e->adwPDInSize[k];
        *oAreas.apdwOffsOut[k]         = ReportedPdOffset(e->adwPDOutOffset[k], EC_FALSE);
        *oAreas.apdwSizeOut[k]         = e->adwPDOutSize[k];
        pInfo->awMasterSyncUnitIn[k]   = e->awMasterSyncUnitIn[k];
        pInfo->awMasterSyncUnitOut[k]  = e->awMasterSyncUnitOut[k];
    }
    if (HasMailBox()) {
        static_cast<CEcMbSlave*>(this)->GetMbCfgSlaveInfo(pInfo);
    }
    pInfo->wNumProcessVarsInp  = e->wNumProcessVarsInp;
    pInfo->wNumProcessVarsOutp = e->wNumProcessVarsOutp;
    // Only the first configured predecessor is reported, even if there are several.
    if (e->wNumPreviousPorts != 0) {
        pInfo->wPrevStationAddress = e->aoPreviousPort[0].wSlaveAddress;
        pInfo->wPrevPort           = e->aoPreviousPort[0].wPortNumber;
    }
    pInfo->wIdentifyAdo  = e->wIdentificationAdo;
    pInfo->wIdentifyData = e->wIdentificationValue;
}
