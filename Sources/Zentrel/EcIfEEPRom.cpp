/*
 * CQuorInterface: the EEPROM and slave-controller orders of the application
 * on a single slave (EEPROM read, write, assignment, PDI access, reload,
 * controller reset) and the read of an identification register. Each becomes
 * an order of the master control state machine; the blocking form waits for
 * it, the request form returns at once and is answered by a notification.
 */
#include "EcIf.h"

#include "EcBusSlave.h"
#include "EcCfgMem.h"
#include "EcEEPRom.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcText.h"

#include <cstring>

namespace {

const EC_T_WORD C_wAdoAlStatusCode = 0x0134;

/* an operation's context with its type and ids */
EC_T_EEPROM_OPERATION_DESC& OperationContext(EC_T_MCSM_ORDER_CONTEXT* pContext, EC_T_EEPROM_OPERATION_TYPE eType,
                                             EC_T_DWORD dwClientId, EC_T_DWORD dwTferId)
{
    memset(pContext, 0, sizeof(*pContext));
    EC_T_EEPROM_OPERATION_DESC& oDesc = pContext->EEPRomOperation;
    oDesc.eReqOperation               = eType;
    oDesc.dwClientId                  = dwClientId;
    oDesc.dwTferId                    = dwTferId;
    return oDesc;
}

/* what a blocking order writes for its caller, in memory the order owns: a count, a flag and a value, then the
 * data words */
struct SOrderOut {
    EC_T_DWORD dwNumData;
    EC_T_BOOL  bFlag;
    EC_T_WORD  wValue;
};

/* where the caller wants it; NULL where it wants nothing */
struct SCallerOut {
    EC_T_DWORD* pdwNumData;
    EC_T_BOOL*  pbFlag;
    EC_T_WORD*  pwValue;
    EC_T_WORD*  pwData;
    EC_T_DWORD  dwWords;
};

/* an EEPROM address is a 16-bit word offset: no transfer is longer */
const EC_T_DWORD C_dwMaxEEPRomWords = 0x10000;

SOrderOut* OrderOut(EC_T_BYTE* pbyOut)
{
    return (SOrderOut*)pbyOut;
}

EC_T_WORD* OrderOutWords(EC_T_BYTE* pbyOut)
{
    return (EC_T_WORD*)(pbyOut + sizeof(SOrderOut));
}

/* the count as the operation left it; the rest only from an operation that succeeded, as the caller's own memory
 * would have been written */
EC_T_VOID CopyOrderOut(const EC_T_BYTE* pbyOut, EC_T_VOID* pvTo, EC_T_DWORD dwResult)
{
    const SOrderOut*  pOut = (const SOrderOut*)pbyOut;
    const SCallerOut* pTo  = (const SCallerOut*)pvTo;
    if (pTo->pdwNumData != EC_NULL) {
        *pTo->pdwNumData = pOut->dwNumData;
    }
    if (dwResult != EC_E_NOERROR) {
        return;
    }
    if (pTo->pbFlag != EC_NULL) {
        *pTo->pbFlag = pOut->bFlag;
    }
    if (pTo->pwValue != EC_NULL) {
        *pTo->pwValue = pOut->wValue;
    }
    if (pTo->pwData != EC_NULL) {
        memcpy(pTo->pwData, pbyOut + sizeof(SOrderOut), pTo->dwWords * sizeof(EC_T_WORD));
    }
}

/* the order's memory for dwWords data words, seeded from the caller's (pwSeed, may be NULL); FALSE: no memory */
EC_T_BOOL NewOrderOut(EC_T_DWORD dwWords, const EC_T_WORD* pwSeed, SCallerOut* pTo, EC_T_MCSM_OWNED_OUT* pOut)
{
    pOut->dwSize     = (EC_T_DWORD)(sizeof(SOrderOut) + dwWords * sizeof(EC_T_WORD));
    pOut->pbyOut     = (EC_T_BYTE*)EcCfgAlloc(EC_NULL, pOut->dwSize);
    pOut->pfnCopyOut = CopyOrderOut;
    pOut->pvTo       = pTo;
    if ((pOut->pbyOut != EC_NULL) && (pwSeed != EC_NULL)) {
        memcpy(OrderOutWords(pOut->pbyOut), pwSeed, dwWords * sizeof(EC_T_WORD));
    }
    return (pOut->pbyOut != EC_NULL) ? EC_TRUE : EC_FALSE;
}

} // namespace

EC_T_DWORD CQuorInterface::EEPRomOrderSlave(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                            CEcBusSlave** ppBusSlave, EC_T_WORD* pwStation) const
{
    if (!IsAnyLinkUsable()) {
        return EC_E_LINK_DISCONNECTED;
    }
    *ppBusSlave = BusSlaveAt(bFixedAddressing, wSlaveAddress, pwStation);
    return (*ppBusSlave == EC_NULL) ? EC_E_SLAVE_NOT_PRESENT : EC_E_NOERROR;
}

EC_T_DWORD CQuorInterface::EEPRomOrder(const EC_T_MCSM_ORDER_CONTEXT* pContext, EC_T_BOOL bAutoRelease,
                                       EC_T_DWORD dwTimeout, const EC_T_CHAR* szCall, const EC_T_MCSM_OWNED_OUT* pOut)
{
    if (bAutoRelease) {
        return McSmOrderAdd(eMcSmOrderType_EEP_OPERATION, EC_NULL, EC_TRUE,
                            (dwTimeout == 0) ? m_oVelEcatDesc.dwOrderTimeout : dwTimeout, eEcatState_UNKNOWN,
                            eEcatMcSmState_EEPROMOP_DONE, pContext);
    }
    return RunOrder(eMcSmOrderType_EEP_OPERATION, dwTimeout, eEcatState_UNKNOWN, eEcatMcSmState_EEPROMOP_DONE, pContext,
                    szCall, pOut);
}

EC_T_DWORD CQuorInterface::EEPRomOperationOrder(EC_T_MCSM_ORDER_CONTEXT* pContext, EC_T_BOOL bFixedAddressing,
                                                EC_T_WORD wSlaveAddress, EC_T_BOOL bAutoRelease, EC_T_DWORD dwTimeout,
                                                const EC_T_CHAR* szCall, const EC_T_MCSM_OWNED_OUT* pOut)
{
    const EC_T_DWORD dwRes =
        EEPRomOrderSlave(bFixedAddressing, wSlaveAddress, &pContext->EEPRomOperation.poBusSlave);
    if (dwRes != EC_E_NOERROR) {
        if (pOut != EC_NULL) {
            EcCfgFree(EC_NULL, pOut->pbyOut, pOut->dwSize);
        }
        return dwRes;
    }
    /* a blocking call waits for its own order, the instance's order time-out when it gives none: an order left
     * behind would write into the caller's memory after the call returned */
    return EEPRomOrder(pContext, bAutoRelease, (dwTimeout == 0) ? m_oVelEcatDesc.dwOrderTimeout : dwTimeout, szCall,
                       pOut);
}

EC_T_DWORD CQuorInterface::TransferSlaveEEPRom(EC_T_DWORD dwClientId, EC_T_DWORD dwTferId, EC_T_BOOL bRead,
                                               EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                               EC_T_WORD wEEPRomStartOffset, EC_T_WORD* pwData, EC_T_DWORD dwLen,
                                               EC_T_DWORD* pdwNumOutData, EC_T_DWORD dwTimeout)
{
    EC_T_MCSM_ORDER_CONTEXT     oContext;
    EC_T_EEPROM_OPERATION_DESC& oDesc =
        OperationContext(&oContext, bRead ? eEEPRomOp_Read : eEEPRomOp_Write, dwClientId, dwTferId);
    oDesc.u.ReadWrite.wEEPromAddr    = wEEPRomStartOffset;
    oDesc.u.ReadWrite.pwData         = pwData;
    oDesc.u.ReadWrite.dwLen          = dwLen;
    oDesc.u.ReadWrite.pdwNumReadData = pdwNumOutData;
    const EC_T_BOOL  bAutoRelease = (dwClientId != EC_MCSM_CLIENT_WAITING) ? EC_TRUE : EC_FALSE;
    const EC_T_CHAR* szCall       = bRead ? "ecatReadSlaveEEPRom" : "ecatWriteSlaveEEPRom";
    if (bAutoRelease || (pwData == EC_NULL) || (dwLen == 0)) {
        return EEPRomOperationOrder(&oContext, bFixedAddressing, wSlaveAddress, bAutoRelease, dwTimeout, szCall);
    }
    /* a waiting caller's words go through the order's own memory: it may give up before the order ends */
    if (dwLen > C_dwMaxEEPRomWords) {
        return EC_E_INVALIDPARM;
    }
    SCallerOut          oTo = {pdwNumOutData, EC_NULL, EC_NULL, bRead ? pwData : EC_NULL, dwLen};
    EC_T_MCSM_OWNED_OUT oOut;
    if (!NewOrderOut(dwLen, bRead ? EC_NULL : pwData, &oTo, &oOut)) {
        return EC_E_NOMEMORY;
    }
    oDesc.u.ReadWrite.pwData         = OrderOutWords(oOut.pbyOut);
    oDesc.u.ReadWrite.pdwNumReadData = &OrderOut(oOut.pbyOut)->dwNumData;
    return EEPRomOperationOrder(&oContext, bFixedAddressing, wSlaveAddress, EC_FALSE, dwTimeout, szCall, &oOut);
}

EC_T_DWORD CQuorInterface::AssignSlaveEEPRom(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                             EC_T_BOOL bSlavePDIAccessEnable, EC_T_BOOL bForceAssign,
                                             EC_T_DWORD dwTimeout, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId)
{
    if (dwTimeout == 0) {
        return EC_E_INVALIDPARM;
    }
    EC_T_MCSM_ORDER_CONTEXT     oContext;
    EC_T_EEPROM_OPERATION_DESC& oDesc       = OperationContext(&oContext, eEEPRomOp_Assign, dwClientId, dwTferId);
    oDesc.u.PDIAccess.bSlavePDIAccessEnable = bSlavePDIAccessEnable;
    oDesc.u.PDIAccess.bForceAssign          = bForceAssign;
    return EEPRomOperationOrder(&oContext, bFixedAddressing, wSlaveAddress,
                                (dwClientId != EC_MCSM_CLIENT_WAITING) ? EC_TRUE : EC_FALSE, dwTimeout,
                                "ecatAssignSlaveEEPRom");
}

EC_T_DWORD CQuorInterface::ActiveSlaveEEProm(EC_T_DWORD dwClientId, EC_T_DWORD dwTferId, EC_T_BOOL bFixedAddressing,
                                             EC_T_WORD wSlaveAddress, EC_T_BOOL* pbSlavePDIAccessActive,
                                             EC_T_DWORD dwTimeout)
{
    if (!IsAnyLinkUsable()) {
        return EC_E_LINK_DISCONNECTED;
    }
    if (pbSlavePDIAccessActive == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    EC_T_MCSM_ORDER_CONTEXT     oContext;
    EC_T_EEPROM_OPERATION_DESC& oDesc        = OperationContext(&oContext, eEEPRomOp_Active, dwClientId, dwTferId);
    oDesc.u.PDIAccess.pbSlavePDIAccessActive = pbSlavePDIAccessActive;
    const EC_T_BOOL bAutoRelease = (dwClientId != EC_MCSM_CLIENT_WAITING) ? EC_TRUE : EC_FALSE;
    if (bAutoRelease) {
        return EEPRomOperationOrder(&oContext, bFixedAddressing, wSlaveAddress, EC_TRUE, dwTimeout,
                                    "ecatActiveSlaveEEProm");
    }
    SCallerOut          oTo = {EC_NULL, pbSlavePDIAccessActive, EC_NULL, EC_NULL, 0};
    EC_T_MCSM_OWNED_OUT oOut;
    if (!NewOrderOut(0, EC_NULL, &oTo, &oOut)) {
        return EC_E_NOMEMORY;
    }
    oDesc.u.PDIAccess.pbSlavePDIAccessActive = &OrderOut(oOut.pbyOut)->bFlag;
    return EEPRomOperationOrder(&oContext, bFixedAddressing, wSlaveAddress, EC_FALSE, dwTimeout,
                                "ecatActiveSlaveEEProm", &oOut);
}

EC_T_DWORD CQuorInterface::ControllerOrder(EC_T_BOOL bReset, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                           EC_T_DWORD dwTimeout)
{
    CEcBusSlave* pBusSlave = EC_NULL;
    EC_T_WORD    wStation  = 0;
    EC_T_DWORD   dwRes     = EEPRomOrderSlave(bFixedAddressing, wSlaveAddress, &pBusSlave, &wStation);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (bReset) {
        dwRes = m_oVelEcatDesc.poMaster->CheckSlaveResetFrames();
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    /* the order carries its slave and has the accessor's request prepared when it runs: prepared here, orders of
     * several callers at once would share it */
    EC_T_MCSM_ORDER_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    oContext.EEPRomOperation.u.Controller.wStationAddress = wStation;
    oContext.EEPRomOperation.u.Controller.bReset          = bReset;
    return EEPRomOrder(&oContext, (dwTimeout == 0) ? EC_TRUE : EC_FALSE, dwTimeout,
                       bReset ? "ecatResetSlaveController" : "ecatReloadSlaveEEPRom");
}

EC_T_DWORD CQuorInterface::ReloadSlaveEEPRom(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_DWORD dwTimeout)
{
    return ControllerOrder(EC_FALSE, bFixedAddressing, wSlaveAddress, dwTimeout);
}

EC_T_DWORD CQuorInterface::ResetSlaveController(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                                EC_T_DWORD dwTimeout)
{
    return ControllerOrder(EC_TRUE, bFixedAddressing, wSlaveAddress, dwTimeout);
}

EC_T_DWORD CQuorInterface::ReadSlaveIdentification(EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                                   EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD wAdo,
                                                   EC_T_WORD* pwValue, EC_T_DWORD dwTimeout, EC_T_BOOL bWait)
{
    if ((pwValue == EC_NULL) || ((dwTimeout == 0) && !bWait)) {
        return EC_E_INVALIDPARM;
    }
    CEcBusSlave* pBusSlave = BusSlaveAt(bFixedAddressing, wSlaveAddress);
    if (pBusSlave == EC_NULL) {
        return EC_E_SLAVE_NOT_PRESENT;
    }
    if ((wAdo == C_wAdoAlStatusCode) && (pBusSlave->m_wFlagField & EC_BSFLAG_DEVICE_EMULATION)) {
        return EC_E_ADO_NOT_SUPPORTED;
    }
    *pwValue = 0;
    EC_T_MCSM_ORDER_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    oContext.SlaveIdentification.dwClientId = dwClientId;
    oContext.SlaveIdentification.dwTferId   = dwTferId;
    oContext.SlaveIdentification.poBusSlave = pBusSlave;
    oContext.SlaveIdentification.wAdo       = wAdo;
    oContext.SlaveIdentification.pwValue    = pwValue;
    /* an order that is waited for is never one that releases itself (its record could be reused meanwhile),
     * and one that is not waited for always is. Without a time-out of its own it gets the bus-scan time-out */
    const EC_T_DWORD dwOrderTimeout = (dwTimeout == 0) ? m_oVelEcatDesc.poMaster->m_FeatureField.dwSBTimeout : dwTimeout;
    if (!bWait) {
        return McSmOrderAdd(eMcSmOrderType_REQ_SLAVE_IDENTIFICATION, EC_NULL, EC_TRUE, dwOrderTimeout,
                            eEcatState_UNKNOWN, eEcatMcSmState_SLAVE_IDENTIFICATION_DONE, &oContext);
    }
    SCallerOut          oTo = {EC_NULL, EC_NULL, pwValue, EC_NULL, 0};
    EC_T_MCSM_OWNED_OUT oOut;
    if (!NewOrderOut(0, EC_NULL, &oTo, &oOut)) {
        return EC_E_NOMEMORY;
    }
    oContext.SlaveIdentification.pwValue = &OrderOut(oOut.pbyOut)->wValue;
    return RunOrder(eMcSmOrderType_REQ_SLAVE_IDENTIFICATION, dwOrderTimeout, eEcatState_UNKNOWN,
                    eEcatMcSmState_SLAVE_IDENTIFICATION_DONE, &oContext, "ecatReadSlaveIdentification", &oOut);
}
