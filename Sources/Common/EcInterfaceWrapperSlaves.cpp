/*
 * The call frame of the exported functions on single slaves, transfers and
 * process data.
 */
#include "EcInterfaceWrapper.h"

#include "EcEoeUplink.h"
#include "EcError.h"
#include "EcMaster.h"

/* ---- slave identification and information ---------------------------------------- */

EC_T_DWORD CZentrelInterfaceWrapper::GetNumConfiguredSlaves(EC_T_DWORD dwInstanceID)
{
    // ValueOf is used where the result is the value itself and there is no status code beside it.
    // Its second argument is the answer when no instance can be asked, so a count of 0 can mean
    // either an empty configuration or an instance number that is not in use. The cast gives the
    // fallback the same type as the result of the lambda.
    return ValueOf(dwInstanceID, (EC_T_DWORD)0, [](CQuorInterface* pIf) { return pIf->GetNumConfiguredSlaves(); });
}

// Fills the caller's structure from the configuration, asking the master object directly and not a
// method of the instance interface. The flag decides how the 16-bit address is read: as a
// configured station address when true, as a position on the bus when false.
EC_T_DWORD CZentrelInterfaceWrapper::GetCfgSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bStationAddress,
                                                     EC_T_WORD wSlaveAddress, EC_T_CFG_SLAVE_INFO* pSlaveInfo)
{
    // The pointer is tested before the instance is looked up, so a null pointer gives
    // EC_E_INVALIDPARM even for an instance number that does not exist. A caller that uses the
    // code to tell the two mistakes apart depends on this order.
    if (pSlaveInfo == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // Shared finds the instance and runs the lambda on it; the lambda's code becomes the result.
    // The lambda captures the parameters by reference, which is correct as long as it runs inside
    // this call. If it were stored and run later, it would read parameters that are already gone.
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->m_oVelEcatDesc.poMaster->GetCfgSlaveInfo(bStationAddress, wSlaveAddress, pSlaveInfo);
    });
}

// Counts what is found on the bus, while GetNumConfiguredSlaves counts what the configuration
// expects. The two can differ, for example with 5 configured and 4 connected when one slave is
// unplugged, so neither can stand in for the other as a loop bound.
EC_T_DWORD CZentrelInterfaceWrapper::GetNumConnectedSlaves(EC_T_DWORD dwInstanceID)
{
    return ValueOf(dwInstanceID, (EC_T_DWORD)0, [](CQuorInterface* pIf) { return pIf->GetNumConnectedSlaves(); });
}

// With cable redundancy the slaves can be reached from two ends. This count covers the main line
// and GetNumConnectedSlavesRed the redundant one. Both fall back to 0, so a 0 here does not by
// itself prove that the line is broken.
EC_T_DWORD CZentrelInterfaceWrapper::GetNumConnectedSlavesMain(EC_T_DWORD dwInstanceID)
{
    return ValueOf(dwInstanceID, (EC_T_DWORD)0, [](CQuorInterface* pIf) { return pIf->GetNumConnectedSlavesMain(); });
}

EC_T_DWORD CZentrelInterfaceWrapper::GetNumConnectedSlavesRed(EC_T_DWORD dwInstanceID)
{
    return ValueOf(dwInstanceID, (EC_T_DWORD)0, [](CQuorInterface* pIf) { return pIf->GetNumConnectedSlavesRed(); });
}

// Turns a station address into the slave id that most of the mailbox and state methods below
// expect. The fallback is EC_INVALID_SLAVE_ID and not 0, so that a failed look-up cannot be
// mistaken for a number. Callers should compare with that constant before they use the id.
EC_T_DWORD CZentrelInterfaceWrapper::GetSlaveId(EC_T_DWORD dwInstanceID, EC_T_WORD wStationAddress)
{
    return ValueOf(dwInstanceID, CQuorInterface::EC_INVALID_SLAVE_ID,
                   [&](CQuorInterface* pIf) { return pIf->GetSlaveId(wStationAddress); });
}

// Finds the id by place on the bus instead of by station address. By EtherCAT convention the
// auto-increment address counts down from 0 in 16 bits: the first slave is 0, the second 0xFFFF
// and the third 0x10000 - 2 = 0xFFFE. Passing a plain index such as 2 would therefore name a
// different slave.
EC_T_DWORD CZentrelInterfaceWrapper::GetSlaveIdAtPosition(EC_T_DWORD dwInstanceID, EC_T_WORD wAutoIncAddress)
{
    return ValueOf(dwInstanceID, CQuorInterface::EC_INVALID_SLAVE_ID,
                   [&](CQuorInterface* pIf) { return pIf->GetSlaveIdAtPosition(wAutoIncAddress); });
}

// The way back from a slave id to its station address. The address comes through the pointer
// because the return value is taken by the error code, so the output is meaningful only after the
// code reports success.
EC_T_DWORD CZentrelInterfaceWrapper::GetSlaveFixedAddr(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                                       EC_T_WORD* pwFixedAddr)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->GetSlaveFixedAddr(dwSlaveId, pwFixedAddr); });
}

// Reads the port state as one 16-bit word for the whole slave. SetSlavePortState further down
// works differently: it takes one port number and a close flag, so a word read here cannot be
// handed back to it.
EC_T_DWORD CZentrelInterfaceWrapper::GetSlavePortState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                                       EC_T_WORD* pwPortState)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->GetSlavePortState(dwSlaveId, pwPortState); });
}

// Delivers two words from one call, the state the slave is in and the state that was requested. A
// slave still on its way shows two different values, so a caller that waits for a transition has
// to compare them and not look at the requested one alone.
EC_T_DWORD CZentrelInterfaceWrapper::GetSlaveState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                                   EC_T_WORD* pwCurrDevState, EC_T_WORD* pwReqDevState)
{
    return Shared(dwInstanceID,
                  [&](CQuorInterface* pIf) { return pIf->GetSlaveState(dwSlaveId, pwCurrDevState, pwReqDevState); });
}

// Requests a new state for one slave, with the timeout handed on unchanged. The slave is chosen by
// id here, whereas the disable, disconnect and EEPROM methods choose it by an addressing flag and
// an address.
EC_T_DWORD CZentrelInterfaceWrapper::SetSlaveState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                                   EC_T_WORD wNewReqDevState, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID,
                  [&](CQuorInterface* pIf) { return pIf->SetSlaveState(dwSlaveId, wNewReqDevState, dwTimeout); });
}

// The answer goes to pbPresence, and the return value says just whether the question could be
// answered. Testing the return value as if it were the answer would be misleading, because it is
// an error code and not a truth value.
EC_T_DWORD CZentrelInterfaceWrapper::IsSlavePresent(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                                    EC_T_BOOL* pbPresence)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->IsSlavePresent(dwSlaveId, pbPresence); });
}

// Copies nothing itself: the descriptor pointer goes on to the instance, which fills it.
// ClearSlaveStatistics resets the counters of the same slave id, so a caller that wants the final
// figures has to read them before clearing.
EC_T_DWORD CZentrelInterfaceWrapper::GetSlaveStatistics(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                                        EC_T_SLVSTATISTICS_DESC* pSlaveStatisticsDesc)
{
    return Shared(dwInstanceID,
                  [&](CQuorInterface* pIf) { return pIf->GetSlaveStatistics(dwSlaveId, pSlaveStatisticsDesc); });
}

EC_T_DWORD CZentrelInterfaceWrapper::ClearSlaveStatistics(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->ClearSlaveStatistics(dwSlaveId); });
}

// Acts on the one slave the address names; bDisabled chooses the direction, so the same method
// also enables the slave again. SetSlavesDisabled takes one more argument, the selection, which
// lets one address stand for a set of slaves.
EC_T_DWORD CZentrelInterfaceWrapper::SetSlaveDisabled(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                                      EC_T_WORD wSlaveAddress, EC_T_BOOL bDisabled)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->SetSlaveDisabled(bFixedAddressing, wSlaveAddress, bDisabled);
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::SetSlavesDisabled(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                                       EC_T_WORD wSlaveAddress, EC_T_SLAVE_SELECTION eSlaveSelection,
                                                       EC_T_BOOL bDisabled)
{
    // The addressed slave is the reference point and eSlaveSelection says which slaves, seen from
    // there, are meant. The selection sits between the address and the flag, and the order must
    // match the interface method, because some of these integer types convert into one another
    // without a compile error.
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->SetSlavesDisabled(bFixedAddressing, wSlaveAddress, eSlaveSelection, bDisabled);
    });
}

// Has the same shape as SetSlaveDisabled but reaches a different interface method, so disabled and
// disconnected are separate settings. Undoing one of them takes a call to the same method with the
// flag false; a call to the other method does not do it.
EC_T_DWORD CZentrelInterfaceWrapper::SetSlaveDisconnected(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                                          EC_T_WORD wSlaveAddress, EC_T_BOOL bDisconnected)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->SetSlaveDisconnected(bFixedAddressing, wSlaveAddress, bDisconnected);
    });
}

// The group form of SetSlaveDisconnected, built like SetSlavesDisabled. A change to the argument
// list of one of these two group methods usually has to be made in the other as well, to keep the
// pair alike for callers.
EC_T_DWORD CZentrelInterfaceWrapper::SetSlavesDisconnected(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                                           EC_T_WORD            wSlaveAddress,
                                                           EC_T_SLAVE_SELECTION eSlaveSelection,
                                                           EC_T_BOOL            bDisconnected)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->SetSlavesDisconnected(bFixedAddressing, wSlaveAddress, eSlaveSelection, bDisconnected);
    });
}

// Like IsTopologyKnown below, this puts the yes or no into the caller's variable and returns an
// error code. When no instance is found the lambda does not run and the variable keeps its old
// content, so the code has to be tested first.
EC_T_DWORD CZentrelInterfaceWrapper::IsTopologyChangeDetected(EC_T_DWORD dwInstanceID,
                                                              EC_T_BOOL* pbTopologyChangeDetected)
{
    return Shared(dwInstanceID,
                  [&](CQuorInterface* pIf) { return pIf->IsTopologyChangeDetected(pbTopologyChangeDetected); });
}

EC_T_DWORD CZentrelInterfaceWrapper::IsTopologyKnown(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbTopologyKnown)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->IsTopologyKnown(pbTopologyKnown); });
}

// Takes no slave, because the request concerns the bus of the whole instance. The returned code
// tells whether the request was accepted; what the bus looks like afterwards has to be asked
// through the topology and slave count methods.
EC_T_DWORD CZentrelInterfaceWrapper::ForceTopologyChange(EC_T_DWORD dwInstanceID)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->ForceTopologyChange(); });
}

EC_T_DWORD CZentrelInterfaceWrapper::ReadSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                                     EC_T_WORD wSlaveAddress, EC_T_WORD wEEPRomStartOffset,
                                                     EC_T_WORD* pwReadData, EC_T_DWORD dwReadLen,
                                                     EC_T_DWORD* pdwNumOutData, EC_T_DWORD dwTimeout)
{
    // The waiting form is the request form with fixed identifiers: EC_MCSM_CLIENT_WAITING stands
    // in the place of a client id and the transfer id is 0. All the work is in ReadSlaveEEPRomReq,
    // so a change made there affects both forms.
    return ReadSlaveEEPRomReq(dwInstanceID, EC_MCSM_CLIENT_WAITING, 0, bFixedAddressing, wSlaveAddress,
                              wEEPRomStartOffset, pwReadData, dwReadLen, pdwNumOutData, dwTimeout);
}

// For callers that give their own client and transfer id, so that a completion can be matched to
// the request that caused it. The EEPROM content is handled in 16-bit words, as the type of
// pwReadData shows, and not in bytes.
EC_T_DWORD CZentrelInterfaceWrapper::ReadSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId,
                                                        EC_T_DWORD dwTferId, EC_T_BOOL bFixedAddressing,
                                                        EC_T_WORD wSlaveAddress, EC_T_WORD wEEPRomStartOffset,
                                                        EC_T_WORD* pwReadData, EC_T_DWORD dwReadLen,
                                                        EC_T_DWORD* pdwNumOutData, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // Reading and writing share TransferSlaveEEPRom, and the third argument is the direction:
        // EC_TRUE reads into the buffer. Swapping it with the value used in WriteSlaveEEPRomReq
        // would still compile, since both methods pass a word pointer that is not const, and would
        // overwrite the slave's EEPROM.
        return pIf->TransferSlaveEEPRom(dwClientId, dwTferId, EC_TRUE, bFixedAddressing, wSlaveAddress,
                                        wEEPRomStartOffset, pwReadData, dwReadLen, pdwNumOutData, dwTimeout);
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::WriteSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                                      EC_T_WORD wSlaveAddress, EC_T_WORD wEEPRomStartOffset,
                                                      EC_T_WORD* pwWriteData, EC_T_DWORD dwWriteLen,
                                                      EC_T_DWORD dwTimeout)
{
    // Waits in the same way as ReadSlaveEEPRom, by passing EC_MCSM_CLIENT_WAITING and transfer id
    // 0 to the request form. There is no output length here, so the success of the write shows in
    // the returned code alone.
    return WriteSlaveEEPRomReq(dwInstanceID, EC_MCSM_CLIENT_WAITING, 0, bFixedAddressing, wSlaveAddress,
                               wEEPRomStartOffset, pwWriteData, dwWriteLen, dwTimeout);
}

EC_T_DWORD CZentrelInterfaceWrapper::WriteSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId,
                                                         EC_T_DWORD dwTferId, EC_T_BOOL bFixedAddressing,
                                                         EC_T_WORD wSlaveAddress, EC_T_WORD wEEPRomStartOffset,
                                                         EC_T_WORD* pwWriteData, EC_T_DWORD dwWriteLen,
                                                         EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // EC_FALSE selects writing. The EC_NULL stands where the read passes its pointer for the
        // number of words delivered; a write delivers none, so the shared transfer method has to
        // accept a null pointer in this direction.
        return pIf->TransferSlaveEEPRom(dwClientId, dwTferId, EC_FALSE, bFixedAddressing, wSlaveAddress,
                                        wEEPRomStartOffset, pwWriteData, dwWriteLen, EC_NULL, dwTimeout);
    });
}

// Makes the slave controller load its EEPROM content again. A write to the EEPROM changes the
// stored content, and the values the controller took over at its last load stay in use until it
// loads them anew, so this call typically follows WriteSlaveEEPRom.
EC_T_DWORD CZentrelInterfaceWrapper::ReloadSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                                       EC_T_WORD wSlaveAddress, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID,
                  [&](CQuorInterface* pIf) { return pIf->ReloadSlaveEEPRom(bFixedAddressing, wSlaveAddress, dwTimeout); });
}

// Resets the slave controller of one slave and goes straight to the instance, without client or
// transfer id. The slave is named by address and not by id, as with ReloadSlaveEEPRom.
EC_T_DWORD CZentrelInterfaceWrapper::ResetSlaveController(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                                          EC_T_WORD wSlaveAddress, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->ResetSlaveController(bFixedAddressing, wSlaveAddress, dwTimeout);
    });
}

// Aborts a transfer that was started by one of the request methods below, identified by the same
// transfer object. The object itself is not released here: that remains a separate step through
// MbxTferDelete.
EC_T_DWORD CZentrelInterfaceWrapper::MbxTferAbort(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->MbxTferAbort(pMbxTfer); });
}

// Switches the mailbox transfers of one slave to run one after another; SlaveParallelMbxTfers is
// the opposite switch. The setting belongs to the slave id, so it affects later transfers by other
// users of the same slave as well.
EC_T_DWORD CZentrelInterfaceWrapper::SlaveSerializeMbxTfers(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveID)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->SlaveSerializeMbxTfers(dwSlaveID); });
}

EC_T_DWORD CZentrelInterfaceWrapper::SlaveParallelMbxTfers(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveID)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->SlaveParallelMbxTfers(dwSlaveID); });
}

// Download means towards the slave, so pbyData is the source and dwDataLen its length. The object
// is addressed by a 16-bit index and an 8-bit sub index. This form takes a data buffer and a
// timeout, and no transfer object is needed.
EC_T_DWORD CZentrelInterfaceWrapper::CoeSdoDownload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                                                    EC_T_BYTE byObSubIndex, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                                                    EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->CoeSdoDownload(dwSlaveId, wObIndex, byObSubIndex, pbyData, dwDataLen, dwTimeout, dwFlags);
    });
}

// The request form has neither a data pointer nor a length among its parameters, so the data to
// send has to be in the transfer object before the call. That makes a null object unusable, and it
// is refused before the instance is looked up.
EC_T_DWORD CZentrelInterfaceWrapper::CoeSdoDownloadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer,
                                                       EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex,
                                                       EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->CoeSdoDownloadReq(pMbxTfer, dwSlaveId, wObIndex, byObSubIndex, dwTimeout, dwFlags);
    });
}

// Upload means from the slave to the caller. dwDataLen is the size of the buffer and pdwOutDataLen
// receives what really arrived: with a 64-byte buffer and a 4-byte object the first stays 64 and
// the second becomes 4, and only those 4 bytes are valid.
EC_T_DWORD CZentrelInterfaceWrapper::CoeSdoUpload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                                                  EC_T_BYTE byObSubIndex, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                                                  EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->CoeSdoUpload(dwSlaveId, wObIndex, byObSubIndex, pbyData, dwDataLen, pdwOutDataLen, dwTimeout,
                                 dwFlags);
    });
}

// Starts an upload whose result is delivered through the transfer object and not through
// parameters. A returned success therefore means that the request was taken, not that the data is
// there; the object must stay alive until the transfer has ended.
EC_T_DWORD CZentrelInterfaceWrapper::CoeSdoUploadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer,
                                                     EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex,
                                                     EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->CoeSdoUploadReq(pMbxTfer, dwSlaveId, wObIndex, byObSubIndex, dwTimeout, dwFlags);
    });
}

// First step of reading a slave's object dictionary: this lists the objects of the chosen type,
// CoeGetObjectDesc describes one index, and CoeGetEntryDesc describes one sub index of it. Each of
// the three needs a transfer object, which receives the answer.
EC_T_DWORD CZentrelInterfaceWrapper::CoeGetODList(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                                  EC_T_COE_ODLIST_TYPE eListType, EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID,
                  [&](CQuorInterface* pIf) { return pIf->CoeGetODList(pMbxTfer, dwSlaveId, eListType, dwTimeout); });
}

// Takes an index but no sub index, because the description is that of the object as a whole.
// Details of a single entry, such as sub index 3 of the same index, come from CoeGetEntryDesc.
EC_T_DWORD CZentrelInterfaceWrapper::CoeGetObjectDesc(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer,
                                                      EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex, EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID,
                  [&](CQuorInterface* pIf) { return pIf->CoeGetObjectDesc(pMbxTfer, dwSlaveId, wObIndex, dwTimeout); });
}

// Narrows the query to one entry, and byValueInfo tells the slave which optional details to
// include. It stands right after the sub index and has the same byte type, so exchanging the two
// compiles without a warning and asks for the wrong entry.
EC_T_DWORD CZentrelInterfaceWrapper::CoeGetEntryDesc(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer,
                                                     EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex,
                                                     EC_T_BYTE byValueInfo, EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->CoeGetEntryDesc(pMbxTfer, dwSlaveId, wObIndex, byObSubIndex, byValueInfo, dwTimeout);
    });
}

// Reads a file from the slave into the caller's buffer. The name is passed with its own length,
// and dwDataLen is the room in the buffer, while pdwOutDataLen returns the length of the file
// content that was received.
EC_T_DWORD CZentrelInterfaceWrapper::FoeFileUpload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                                   const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen,
                                                   EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD* pdwOutDataLen,
                                                   EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->FoeFileUpload(dwSlaveId, achFileName, dwFileNameLen, pbyData, dwDataLen, pdwOutDataLen, dwPassword,
                                  dwTimeout);
    });
}

// Sends a file to the slave; compared with FoeFileUpload there is no output length, since the
// caller knows how much it hands over. The password comes directly before the timeout and both are
// plain 32-bit numbers, so their order deserves care.
EC_T_DWORD CZentrelInterfaceWrapper::FoeFileDownload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                                     const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen,
                                                     EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwPassword,
                                                     EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->FoeFileDownload(dwSlaveId, achFileName, dwFileNameLen, pbyData, dwDataLen, dwPassword, dwTimeout);
    });
}

// Counterpart of FoeFileUpload that uses a transfer object in place of buffer, buffer size and
// output length. The file name and password are still parameters, because they describe the
// request and not the data being moved.
EC_T_DWORD CZentrelInterfaceWrapper::FoeUploadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                                  const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen,
                                                  EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->FoeUploadReq(pMbxTfer, dwSlaveId, achFileName, dwFileNameLen, dwPassword, dwTimeout);
    });
}

// The file content has to be in the transfer object when this is called, as no other parameter
// could carry it. Apart from the interface method it calls, it is the same as FoeUploadReq,
// including the null test that comes first.
EC_T_DWORD CZentrelInterfaceWrapper::FoeDownloadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer,
                                                    EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName,
                                                    EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword,
                                                    EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->FoeDownloadReq(pMbxTfer, dwSlaveId, achFileName, dwFileNameLen, dwPassword, dwTimeout);
    });
}

// Differs from FoeUploadReq by dwFileSize, the size of the whole file. A file handled in segments
// can be larger than the buffer of the transfer object: 10000 bytes through a 4096-byte buffer
// take 4096 + 4096 + 1808, so the total cannot be taken from the buffer size.
EC_T_DWORD CZentrelInterfaceWrapper::FoeSegmentedUploadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer,
                                                           EC_T_DWORD dwSlaveId, const EC_T_CHAR* szFileName,
                                                           EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize,
                                                           EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->FoeSegmentedUploadReq(pMbxTfer, dwSlaveId, szFileName, dwFileNameLen, dwFileSize, dwPassword,
                                          dwTimeout);
    });
}

// In the download direction the caller supplies the segments, and dwFileSize announces how much
// will come altogether. File name length, file size, password and timeout are four 32-bit values
// in a row, so an exchanged pair is not caught by the compiler.
EC_T_DWORD CZentrelInterfaceWrapper::FoeSegmentedDownloadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer,
                                                             EC_T_DWORD dwSlaveId, const EC_T_CHAR* szFileName,
                                                             EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize,
                                                             EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->FoeSegmentedDownloadReq(pMbxTfer, dwSlaveId, szFileName, dwFileNameLen, dwFileSize, dwPassword,
                                            dwTimeout);
    });
}

// Reads one element set of a drive, addressed by the drive number within the slave and the 16-bit
// IDN. The element flags go by pointer, unlike the drive number, so the callee is able to change
// the caller's byte and it should be set again before a second call.
EC_T_DWORD CZentrelInterfaceWrapper::SoeRead(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                                             EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_BYTE* pbyData,
                                             EC_T_DWORD dwDataLen, EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->SoeRead(dwSlaveId, byDriveNo, pbyElementFlags, wIDN, pbyData, dwDataLen, pdwOutDataLen, dwTimeout);
    });
}

// The data buffer and its two lengths are gone from the parameter list and belong to the transfer
// object. The element flags are still a separate pointer, so this request refers to two things
// owned by the caller and not just to one.
EC_T_DWORD CZentrelInterfaceWrapper::SoeReadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                                EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN,
                                                EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->SoeReadReq(pMbxTfer, dwSlaveId, byDriveNo, pbyElementFlags, wIDN, dwTimeout);
    });
}

// Mirrors SoeRead with the data going to the drive, hence no output length. Drive number, flags
// and IDN keep the same order in the read, write and abort methods, which lets a caller use one
// set of variables for them.
EC_T_DWORD CZentrelInterfaceWrapper::SoeWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                                              EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_BYTE* pbyData,
                                              EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->SoeWrite(dwSlaveId, byDriveNo, pbyElementFlags, wIDN, pbyData, dwDataLen, dwTimeout);
    });
}

// Here the transfer object has to hold the data for the drive before the call. Only that object is
// tested for null; the flags pointer goes on to the instance as it is.
EC_T_DWORD CZentrelInterfaceWrapper::SoeWriteReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                                 EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN,
                                                 EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->SoeWriteReq(pMbxTfer, dwSlaveId, byDriveNo, pbyElementFlags, wIDN, dwTimeout);
    });
}

// Stops a procedure command of a drive. The command is identified by the same drive number, flags
// and IDN that were used to start it through a write, so those values have to be kept for as long
// as the command runs.
EC_T_DWORD CZentrelInterfaceWrapper::SoeAbortProcCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                                                     EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->SoeAbortProcCmd(dwSlaveId, byDriveNo, pbyElementFlags, wIDN, dwTimeout);
    });
}

// Gets the AoE network id of a slave. The methods below expect such an id as their target,
// together with a port number, so this call usually comes before them.
EC_T_DWORD CZentrelInterfaceWrapper::AoeGetSlaveNetId(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                                      EC_T_AOE_NETID* poAoeNetId)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->AoeGetSlaveNetId(dwSlaveId, poAoeNetId); });
}

// Slave id and target are both needed: the slave id names the mailbox the message goes through,
// the net id and port the receiver behind it. Note the order of the length and the data pointer,
// which is the reverse of that in CoeSdoUpload and FoeFileUpload.
EC_T_DWORD CZentrelInterfaceWrapper::AoeRead(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                             const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                                             EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwDataLen,
                                             EC_T_BYTE* pbyData, EC_T_DWORD* pdwDataOutLen, EC_T_DWORD* pdwErrorCode,
                                             EC_T_DWORD* pdwCmdResult, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // Three results can report a failure: the returned code for the call as such, and the
        // error code and command result delivered through the pointers. A caller that looks at the
        // returned code alone can miss an error the target has reported.
        return pIf->AoeRead(dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset, dwDataLen, pbyData,
                            pdwDataOutLen, pdwErrorCode, pdwCmdResult, dwTimeout);
    });
}

// Has no pointers for length, error code or command result, unlike AoeRead, so the outcome has to
// be taken from the transfer object. The index group and offset still select what is read on the
// target.
EC_T_DWORD CZentrelInterfaceWrapper::AoeReadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                                const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                                                EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->AoeReadReq(pMbxTfer, dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset, dwTimeout);
    });
}

// The same addressing as AoeRead, but the data flows to the target, so the output length is absent
// while error code and command result remain. A written length is thus not confirmed separately.
EC_T_DWORD CZentrelInterfaceWrapper::AoeWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                              const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                                              EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwDataLen,
                                              EC_T_BYTE* pbyData, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                                              EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->AoeWrite(dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset, dwDataLen, pbyData,
                             pdwErrorCode, pdwCmdResult, dwTimeout);
    });
}

// Data and length are supplied by the transfer object. Because the argument list is identical to
// that of AoeReadReq, calling the wrong one of the two compiles and turns a read into a write.
EC_T_DWORD CZentrelInterfaceWrapper::AoeWriteReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                                 const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                                                 EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset,
                                                 EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->AoeWriteReq(pMbxTfer, dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset,
                                dwTimeout);
    });
}

// Joins a write and a read in one exchange. There are two lengths but one data pointer, so both
// directions use the same buffer and the data sent does not survive the answer. When 4 bytes are
// written and 16 read, the buffer has to offer the 16 bytes, the larger of the two.
EC_T_DWORD CZentrelInterfaceWrapper::AoeReadWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                                  const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                                                  EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset,
                                                  EC_T_DWORD dwReadDataLen, EC_T_DWORD dwWriteDataLen,
                                                  EC_T_BYTE* pbyData, EC_T_DWORD* pdwDataOutLen,
                                                  EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                                                  EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // The read length goes before the write length, here and in the interface method. Both
        // have the same type, so an exchange would go unnoticed by the compiler and show only at
        // run time as wrong amounts of data.
        return pIf->AoeReadWrite(dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset, dwReadDataLen,
                                 dwWriteDataLen, pbyData, pdwDataOutLen, pdwErrorCode, pdwCmdResult, dwTimeout);
    });
}

// Takes an AoE state and a device state where AoeWrite has index group and offset, since this
// addresses the state of the target and not a piece of its data. The two states are neighbouring
// 16-bit values and must keep their order; the data block goes along with them.
EC_T_DWORD CZentrelInterfaceWrapper::AoeWriteControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                                     const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                                                     EC_T_WORD wAoEState, EC_T_WORD wDeviceState, EC_T_DWORD dwDataLen,
                                                     EC_T_BYTE* pbyData, EC_T_DWORD* pdwErrorCode,
                                                     EC_T_DWORD* pdwCmdResult, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->AoeWriteControl(dwSlaveId, poTargetNetId, wTargetPort, wAoEState, wDeviceState, dwDataLen, pbyData,
                                    pdwErrorCode, pdwCmdResult, dwTimeout);
    });
}

// Vendor-specific mailbox data has no index or name, so the slave id is the whole address. The
// buffer size goes in by value and the received length comes back by pointer, as in the other
// reads.
EC_T_DWORD CZentrelInterfaceWrapper::VoeRead(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE* pbyData,
                                             EC_T_DWORD dwDataLen, EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->VoeRead(dwSlaveId, pbyData, dwDataLen, pdwOutDataLen, dwTimeout);
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::VoeWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE* pbyData,
                                              EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID,
                  [&](CQuorInterface* pIf) { return pIf->VoeWrite(dwSlaveId, pbyData, dwDataLen, dwTimeout); });
}

// The payload is in the transfer object, which leaves just the slave and the timeout as
// parameters. VoeWrite does the same job with a plain buffer and length and needs no object.
EC_T_DWORD CZentrelInterfaceWrapper::VoeWriteReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                                 EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->VoeWriteReq(pMbxTfer, dwSlaveId, dwTimeout); });
}

// Works on the process image in whole bytes; bOutputData picks the output image when true and the
// input image when false. The offset counts from the start of that image and not from the start of
// a slave's part.
EC_T_DWORD CZentrelInterfaceWrapper::GetProcessData(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwOffset,
                                                    EC_T_BYTE* pbyData, EC_T_DWORD dwLength, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->GetProcessData(bOutputData, dwOffset, pbyData, dwLength, dwTimeout);
    });
}

// pbyData is the source here although its type is not const. The flag can also select the input
// image, so the direction of the copy and the image it concerns are two independent choices.
EC_T_DWORD CZentrelInterfaceWrapper::SetProcessData(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwOffset,
                                                    EC_T_BYTE* pbyData, EC_T_DWORD dwLength, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->SetProcessData(bOutputData, dwOffset, pbyData, dwLength, dwTimeout);
    });
}

// The same access at bit level. An offset of 12 means byte 1, bit 4, because 12 = 1 * 8 + 4, so a
// byte offset from GetProcessData has to be multiplied by 8 before it is used here.
EC_T_DWORD CZentrelInterfaceWrapper::GetProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData,
                                                        EC_T_DWORD dwBitOffsetPd, EC_T_BYTE* pbyDataDst,
                                                        EC_T_DWORD dwBitLengthDst, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->GetProcessDataBits(bOutputData, dwBitOffsetPd, pbyDataDst, dwBitLengthDst, dwTimeout);
    });
}

// Offset and length count bits, so a field that shares its byte with others can be written by
// itself. Writing the byte through SetProcessData would need a read first, and would replace the
// neighbouring bits with the values read.
EC_T_DWORD CZentrelInterfaceWrapper::SetProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData,
                                                        EC_T_DWORD dwBitOffsetPd, EC_T_BYTE* pbyDataSrc,
                                                        EC_T_DWORD dwBitLengthSrc, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->SetProcessDataBits(bOutputData, dwBitOffsetPd, pbyDataSrc, dwBitLengthSrc, dwTimeout);
    });
}

// Unlike SetProcessDataBits this names a client, and the release methods further down name one
// too, so a force belongs to the client that set it. The length is a 16-bit value, which limits
// one call to 65535 bits; a longer range has to be split.
EC_T_DWORD CZentrelInterfaceWrapper::ForceProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId,
                                                          EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd,
                                                          EC_T_WORD wBitLength, EC_T_BYTE* pbyData,
                                                          EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->ForceProcessDataBits(dwClientId, bOutputData, dwBitOffsetPd, wBitLength, pbyData, dwTimeout);
    });
}

// Returns a truth value where the neighbouring methods return an error code, hence ValueOf with
// EC_FALSE as the fallback. The caller cannot tell a wrong instance number from an unknown slave,
// and a comparison with EC_E_NOERROR would have the wrong meaning.
EC_T_BOOL CZentrelInterfaceWrapper::GetSlaveProp(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                                 EC_T_SLAVE_PROP* pSlaveProp)
{
    return ValueOf(dwInstanceID, (EC_T_BOOL)EC_FALSE,
                   [&](CQuorInterface* pIf) { return pIf->GetSlaveProp(dwSlaveId, pSlaveProp); });
}

EC_T_DWORD CZentrelInterfaceWrapper::GetSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress,
                                                  EC_T_WORD wSlaveAddress, EC_T_GET_SLAVE_INFO* pGetSlaveInfo)
{
    if (pGetSlaveInfo == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // The name changes on the way down: GetSlaveInfo here is GetAllSlaveInfo on the master.
        // Like the other information queries that fill a structure, it goes past the instance
        // interface to the master object.
        return pIf->m_oVelEcatDesc.poMaster->GetAllSlaveInfo(bFixedAddress, wSlaveAddress, pGetSlaveInfo);
    });
}

// Describes the slave as found on the bus, while GetCfgSlaveInfo describes the one the
// configuration expects, with the same addressing flag and address. Comparing the two structures
// shows where the real bus departs from the configuration.
EC_T_DWORD CZentrelInterfaceWrapper::GetBusSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bStationAddress,
                                                     EC_T_WORD wSlaveAddress, EC_T_BUS_SLAVE_INFO* pSlaveInfo)
{
    if (pSlaveInfo == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->m_oVelEcatDesc.poMaster->GetBusSlaveInfo(bStationAddress, wSlaveAddress, pSlaveInfo);
    });
}

/* ---- topology and hot connect ---------------------------------------------------------- */

EC_T_DWORD CZentrelInterfaceWrapper::BlockNode(EC_T_DWORD dwInstanceID, EC_T_SB_MISMATCH_DESC* pMisMatch,
                                               EC_T_DWORD dwTimeout)
{
    // The descriptor says where the bus does not match, so without it there is no place to block,
    // and the call is refused before the instance is involved.
    if (pMisMatch == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->BlockNode(pMisMatch, dwTimeout); });
}

// Needs no descriptor, because it is not aimed at one place as BlockNode is: it opens the blocked
// ports of the instance. After the cause of a mismatch is removed, this is the step that gives the
// cut-off part its connection back.
EC_T_DWORD CZentrelInterfaceWrapper::OpenBlockedPorts(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->OpenBlockedPorts(dwTimeout); });
}

// Tells the instance to accept a changed topology. It takes no slave or group, so the acceptance
// applies to the state of the bus as a whole.
EC_T_DWORD CZentrelInterfaceWrapper::HCAcceptTopoChange(EC_T_DWORD dwInstanceID)
{
    return Shared(dwInstanceID, [](CQuorInterface* pIf) { return pIf->HCAcceptTopoChange(); });
}

// The waiting form of the request below, using EC_MCSM_CLIENT_WAITING and transfer id 0. bClose
// and bForce are adjacent flags of the same type: the first chooses between closing and opening,
// the second goes with either.
EC_T_DWORD CZentrelInterfaceWrapper::SetSlavePortState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveID, EC_T_WORD wPort,
                                                       EC_T_BOOL bClose, EC_T_BOOL bForce, EC_T_DWORD dwTimeout)
{
    return SetSlavePortStateReq(dwInstanceID, EC_MCSM_CLIENT_WAITING, 0, dwSlaveID, wPort, bClose, bForce, dwTimeout);
}

EC_T_DWORD CZentrelInterfaceWrapper::SetSlavePortStateReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientID,
                                                          EC_T_DWORD dwTferId, EC_T_DWORD dwSlaveID, EC_T_WORD wPort,
                                                          EC_T_BOOL bClose, EC_T_BOOL bForce, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // The interface method is called SetSlavePortState although it takes the client and
        // transfer id that this class has in its Req form alone. The waiting form gets here too,
        // so the interface sees one entry point for both.
        return pIf->SetSlavePortState(dwClientID, dwTferId, dwSlaveID, wPort, bClose, bForce, dwTimeout);
    });
}

// The fallback of 0 reads as an empty group, so a loop over the members simply does nothing when
// the instance is missing. The count is also what a caller needs to size the array for
// HCGetSlaveIdsOfGroup.
EC_T_DWORD CZentrelInterfaceWrapper::HCGetNumGroupMembers(EC_T_DWORD dwInstanceID, EC_T_DWORD dwGroupIndex)
{
    return ValueOf(dwInstanceID, (EC_T_DWORD)0, [&](CQuorInterface* pIf) {
        return pIf->m_oVelEcatDesc.poMaster->m_oHotConnect.GetNumGroupMembers(dwGroupIndex);
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::HCGetSlaveIdsOfGroup(EC_T_DWORD dwInstanceID, EC_T_DWORD dwGroupIndex,
                                                          EC_T_DWORD* adwSlaveId, EC_T_DWORD dwMaxNumSlaveIds)
{
    /* the ids are written into every entry of the caller's array */
    if ((adwSlaveId == EC_NULL) && (dwMaxNumSlaveIds != 0)) {
        // Null is refused only together with a non-zero room: null with 4 fails, null with 0 goes
        // on to the master, and so does a real array with 0. A group of unknown size is best
        // measured with HCGetNumGroupMembers first.
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->m_oVelEcatDesc.poMaster->m_oHotConnect.GetSlaveIdsOfGroup(dwGroupIndex, adwSlaveId,
                                                                              dwMaxNumSlaveIds);
    });
}

/* ---- raw commands and slave registers ---------------------------------------------------- */

/* the datagram is addressed by its command and memory address alone: the slave id is not used */
EC_T_DWORD CZentrelInterfaceWrapper::TferSingleRawCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD, EC_T_BYTE byCmd,
                                                      EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData, EC_T_WORD wLen,
                                                      EC_T_DWORD dwTimeout)
{
    // Pointer and length are judged together, and before the instance is looked up. The length is
    // a 16-bit value, so one command carries at most 65535 bytes by its type; the EtherCAT frame
    // sets a far lower limit.
    if (DataMissing(pbyData, wLen)) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->TferSingleRawCmd(byCmd, dwMemoryAddress, pbyData, wLen, dwTimeout);
    });
}

// Queues for callers without a client id of their own: it passes client 0 and leaves the data test
// to ClntQueueRawCmd. The slave id goes along because the parameter list asks for it, but it has
// no effect on where the datagram goes.
EC_T_DWORD CZentrelInterfaceWrapper::QueueRawCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wInvokeId,
                                                 EC_T_BYTE byCmd, EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData,
                                                 EC_T_WORD wLen)
{
    return ClntQueueRawCmd(dwInstanceID, 0, dwSlaveId, wInvokeId, byCmd, dwMemoryAddress, pbyData, wLen);
}

// The third parameter has no name because it is not used; it keeps the signature in line with
// QueueRawCmd. The invoke id is the caller's own mark, by which a queued command can be recognised
// later, since this call returns without the answer.
EC_T_DWORD CZentrelInterfaceWrapper::ClntQueueRawCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId, EC_T_DWORD,
                                                     EC_T_WORD wInvokeId, EC_T_BYTE byCmd, EC_T_DWORD dwMemoryAddress,
                                                     EC_T_BYTE* pbyData, EC_T_WORD wLen)
{
    if (DataMissing(pbyData, wLen)) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->QueueRawCmd(dwClntId, wInvokeId, byCmd, dwMemoryAddress, pbyData, wLen);
    });
}

// Common path of the four register methods below, which differ in direction, timeout and
// identifiers. Having the range test here means that a new variant gets it too, provided that it
// comes through this method and does not call the interface directly.
EC_T_DWORD CZentrelInterfaceWrapper::SlaveRegister(EC_T_DWORD dwInstanceID, EC_T_BOOL bRead, EC_T_BOOL bFixedAddressing,
                                                   EC_T_WORD wSlaveAddress, EC_T_WORD wRegisterOffset,
                                                   EC_T_BYTE* pbyData, EC_T_WORD wLen, EC_T_DWORD dwTimeout,
                                                   EC_T_DWORD dwClientId, EC_T_DWORD dwTferId)
{
    /* the register space ends at 0xFFFF: a transfer past it would wrap to the start */
    if (DataMissing(pbyData, wLen) || (((EC_T_DWORD)wRegisterOffset + wLen) > 0x10000)) {
        // The sum is formed in 32 bits, so it cannot wrap before the comparison. Offset 0xFFFE
        // with length 2 gives 0x10000 and passes, as the last byte is at 0xFFFF; length 3 gives
        // 0x10001 and is refused.
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // The client and transfer id stand at the end here, while in TransferSlaveEEPRom they come
        // first. The direction flag is the first argument, and it is the one thing that separates
        // a read from a write.
        return pIf->TransferSlaveRegister(bRead, bFixedAddressing, wSlaveAddress, wRegisterOffset, pbyData, wLen,
                                          dwTimeout, dwClientId, dwTferId);
    });
}

// Waits up to dwTimeout and uses the identifiers of the waiting client, so the data is in pbyData
// when success is returned. The buffer has to provide wLen bytes.
EC_T_DWORD CZentrelInterfaceWrapper::ReadSlaveRegister(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                                       EC_T_WORD wSlaveAddress, EC_T_WORD wRegisterOffset,
                                                       EC_T_BYTE* pbyData, EC_T_WORD wLen, EC_T_DWORD dwTimeout)
{
    return SlaveRegister(dwInstanceID, EC_TRUE, bFixedAddressing, wSlaveAddress, wRegisterOffset, pbyData, wLen,
                         dwTimeout, EC_MCSM_CLIENT_WAITING, 0);
}

/* a request never waits */
EC_T_DWORD CZentrelInterfaceWrapper::ReadSlaveRegisterReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId,
                                                          EC_T_DWORD dwTferId, EC_T_BOOL bFixedAddressing,
                                                          EC_T_WORD wSlaveAddress, EC_T_WORD wRegisterOffset,
                                                          EC_T_BYTE* pbyData, EC_T_WORD wLen)
{
    return SlaveRegister(dwInstanceID, EC_TRUE, bFixedAddressing, wSlaveAddress, wRegisterOffset, pbyData, wLen, 0,
                         dwClientId, dwTferId);
}

// Same path as ReadSlaveRegister with EC_FALSE as the direction, so pbyData is now the source. A
// register write acts on the slave controller directly, which is why the right addressing flag
// matters more here than in a read.
EC_T_DWORD CZentrelInterfaceWrapper::WriteSlaveRegister(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                                        EC_T_WORD wSlaveAddress, EC_T_WORD wRegisterOffset,
                                                        EC_T_BYTE* pbyData, EC_T_WORD wLen, EC_T_DWORD dwTimeout)
{
    return SlaveRegister(dwInstanceID, EC_FALSE, bFixedAddressing, wSlaveAddress, wRegisterOffset, pbyData, wLen,
                         dwTimeout, EC_MCSM_CLIENT_WAITING, 0);
}

EC_T_DWORD CZentrelInterfaceWrapper::WriteSlaveRegisterReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId,
                                                           EC_T_DWORD dwTferId, EC_T_BOOL bFixedAddressing,
                                                           EC_T_WORD wSlaveAddress, EC_T_WORD wRegisterOffset,
                                                           EC_T_BYTE* pbyData, EC_T_WORD wLen)
{
    // The 0 in the place of the timeout is what makes this a request. The caller's client and
    // transfer id take the place of the fixed pair used by WriteSlaveRegister, so that the
    // completion can be assigned.
    return SlaveRegister(dwInstanceID, EC_FALSE, bFixedAddressing, wSlaveAddress, wRegisterOffset, pbyData, wLen, 0,
                         dwClientId, dwTferId);
}

/* ---- EEPROM and slave controller ------------------------------------------------------------ */

EC_T_DWORD CZentrelInterfaceWrapper::ReadSlaveIdentification(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                                             EC_T_WORD wSlaveAddress, EC_T_WORD wAdo,
                                                             EC_T_WORD* pwValue, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // This pair does not follow the pattern of the others, where the waiting form calls the
        // request form. Both call the interface, and the last argument is EC_TRUE here and
        // EC_FALSE in the request. Routing this one through ReadSlaveIdentificationReq would lose
        // that difference.
        return pIf->ReadSlaveIdentification(EC_MCSM_CLIENT_WAITING, 0, bFixedAddressing, wSlaveAddress, wAdo, pwValue,
                                            dwTimeout, EC_TRUE);
    });
}

// wAdo is the register offset from which the identification is read, and pwValue receives one
// 16-bit word. Unlike ReadSlaveRegisterReq this request keeps a timeout, so it is not the argument
// 0 but the final EC_FALSE that marks it as a request.
EC_T_DWORD CZentrelInterfaceWrapper::ReadSlaveIdentificationReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientID,
                                                                EC_T_DWORD dwTferId, EC_T_BOOL bFixedAddressing,
                                                                EC_T_WORD wSlaveAddress, EC_T_WORD wAdo,
                                                                EC_T_WORD* pwValue, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->ReadSlaveIdentification(dwClientID, dwTferId, bFixedAddressing, wSlaveAddress, wAdo, pwValue,
                                            dwTimeout, EC_FALSE);
    });
}

// Decides who may access the EEPROM: the slave's own controller behind the PDI when
// bSlavePDIAccessEnable is true, the EtherCAT master when it is false. As long as the PDI side has
// it, EEPROM transfers from the master cannot be expected to work.
EC_T_DWORD CZentrelInterfaceWrapper::AssignSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                                       EC_T_WORD wSlaveAddress, EC_T_BOOL bSlavePDIAccessEnable,
                                                       EC_T_BOOL bForceAssign, EC_T_DWORD dwTimeout)
{
    return AssignSlaveEEPRomReq(dwInstanceID, EC_MCSM_CLIENT_WAITING, 0, bFixedAddressing, wSlaveAddress,
                                bSlavePDIAccessEnable, bForceAssign, dwTimeout);
}

EC_T_DWORD CZentrelInterfaceWrapper::AssignSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId,
                                                          EC_T_DWORD dwTferId, EC_T_BOOL bFixedAddressing,
                                                          EC_T_WORD wSlaveAddress, EC_T_BOOL bSlavePDIAccessEnable,
                                                          EC_T_BOOL bForceAssign, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // The order changes on the way: client and transfer id lead the parameter list of this
        // class but close that of the interface method. They are 32-bit values like the timeout
        // before them, so a wrong order would pass the compiler.
        return pIf->AssignSlaveEEPRom(bFixedAddressing, wSlaveAddress, bSlavePDIAccessEnable, bForceAssign, dwTimeout,
                                      dwClientId, dwTferId);
    });
}

// Asks whether the PDI side is accessing the EEPROM right now, whereas AssignSlaveEEPRom sets who
// is allowed to. The answer goes to the flag behind the pointer; the returned code covers the
// query alone.
EC_T_DWORD CZentrelInterfaceWrapper::ActiveSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing,
                                                       EC_T_WORD wSlaveAddress, EC_T_BOOL* pbSlavePDIAccessActive,
                                                       EC_T_DWORD dwTimeout)
{
    return ActiveSlaveEEPRomReq(dwInstanceID, EC_MCSM_CLIENT_WAITING, 0, bFixedAddressing, wSlaveAddress,
                                pbSlavePDIAccessActive, dwTimeout);
}

EC_T_DWORD CZentrelInterfaceWrapper::ActiveSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId,
                                                          EC_T_DWORD dwTferId, EC_T_BOOL bFixedAddressing,
                                                          EC_T_WORD wSlaveAddress, EC_T_BOOL* pbSlavePDIAccessActive,
                                                          EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // The interface spells this name with a small "rom", ActiveSlaveEEProm, while this class
        // writes EEPRom. Searching for one spelling with case taken into account does not find the
        // other.
        return pIf->ActiveSlaveEEProm(dwClientId, dwTferId, bFixedAddressing, wSlaveAddress, pbSlavePDIAccessActive,
                                      dwTimeout);
    });
}

/* ---- mailbox transfer objects and raw mailbox ------------------------------------------------ */

/* the transfer is booked in the instance's memory logger */
EC_T_MBXTFER* CZentrelInterfaceWrapper::MbxTferCreate(EC_T_DWORD dwInstanceID, EC_T_MBXTFER_DESC* pMbxTferDesc)
{
    // The method returns a pointer and so has no way to report a reason. A missing descriptor and
    // a missing instance both give EC_NULL, and the caller must test for it before it hands the
    // object to a request method.
    if (pMbxTferDesc == EC_NULL) {
        return EC_NULL;
    }
    // The creating function is static and gets the instance's memory logger as an argument. The
    // instance number used here must be used again in MbxTferDelete, or the release is booked in a
    // different logger from the allocation. The cast on EC_NULL gives the fallback the pointer
    // type of the lambda's result.
    return ValueOf(dwInstanceID, (EC_T_MBXTFER*)EC_NULL,
                   [&](CQuorInterface* pIf) { return CQuorInterface::MbxTferCreate(pMbxTferDesc, &pIf->m_oMemLog); });
}

/* without an instance the transfer stays allocated: its memory is booked there */
EC_T_VOID CZentrelInterfaceWrapper::MbxTferDelete(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer)
{
    // Deleting null does nothing, so clean-up code can pass the result of a failed MbxTferCreate
    // without testing it.
    if (pMbxTfer == EC_NULL) {
        return;
    }
    Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        CQuorInterface::MbxTferDelete(pMbxTfer, &pIf->m_oMemLog);
        // Shared expects a code from the lambda, while the static delete function is used here
        // without a result, so a fixed success is returned. The method is void, and the code that
        // Shared returns is dropped.
        return EC_E_NOERROR;
    });
}

// Sends a mailbox command that the caller has built completely, with its header included in the
// length. dwClntId ties it to a client, as in ClntQueueRawCmd, and there is no slave id, so the
// addressing has to be inside the command itself.
EC_T_DWORD CZentrelInterfaceWrapper::ClntSendRawMbx(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId, EC_T_BYTE* pbyMbxCmd,
                                                    EC_T_DWORD dwMbxCmdLen, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID,
                  [&](CQuorInterface* pIf) { return pIf->SendRawMbx(dwClntId, pbyMbxCmd, dwMbxCmdLen, dwTimeout); });
}

/* ---- EoE endpoints ---- */

EC_T_DWORD CZentrelInterfaceWrapper::EoeRegisterEndpoint(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szEoEDrvIdent,
                                                         EC_T_LINK_DRV_DESC* pLinkDrvDesc)
{
    // The link driver descriptor given here is what later identifies the endpoint:
    // EoeUnregisterEndpoint receives the descriptor and not the identification string, so the
    // caller has to keep it.
    return Shared(dwInstanceID,
                  [&](CQuorInterface* pIf) { return pIf->EoeRegisterEndpoint(szEoEDrvIdent, pLinkDrvDesc); });
}

EC_T_DWORD CZentrelInterfaceWrapper::EoeUnregisterEndpoint(EC_T_DWORD dwInstanceID, EC_T_LINK_DRV_DESC* pLinkDrvDesc)
{
    // The normal way goes first and its code is kept, because it decides whether the second way is
    // tried. As long as the instance exists, its own unregister method does the work and the
    // result is returned unchanged.
    const EC_T_DWORD dwRes =
        Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->EoeUnregisterEndpoint(pLinkDrvDesc); });
    /* an endpoint that outlived its instance was cut off its switch when the instance ended: it goes without it */
    if ((dwRes == EC_E_INVALIDSTATE) && CEcEoEUplink::IsCutOff(pLinkDrvDesc)) {
        // Both conditions have to hold. EC_E_INVALIDSTATE alone could also be the answer of a
        // living instance, and the test for the cut-off endpoint keeps such an endpoint from being
        // removed behind its back. The function is static, so no instance is needed for it.
        return CEcEoEUplink::EoELinkUnregister(pLinkDrvDesc);
    }
    // Reached after success, after other errors, and after EC_E_INVALIDSTATE for an endpoint that
    // is not cut off. In these cases the caller sees the code of the first attempt.
    return dwRes;
}

/* ---- process data ---------------------------------------------------------------------------- */

EC_T_DWORD CZentrelInterfaceWrapper::ReleaseProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId,
                                                            EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd,
                                                            EC_T_WORD wBitLength, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // The last argument separates the two release methods that share this interface call:
        // EC_FALSE releases just the given range. Client, image, offset and length should be those
        // used in ForceProcessDataBits, since they identify what was forced.
        return pIf->ReleaseProcessDataBits(dwClientId, bOutputData, dwBitOffsetPd, wBitLength, dwTimeout, EC_FALSE);
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::ReleaseAllProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId,
                                                               EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // With EC_TRUE at the end the range no longer counts, so the image flag and the two zeros
        // are only placeholders. A length of 0 by itself does not mean everything; the final flag
        // does.
        return pIf->ReleaseProcessDataBits(dwClientId, EC_TRUE, 0, 0, dwTimeout, EC_TRUE);
    });
}

/* ---- process variables ------------------------------------------------------------------------ */

EC_T_DWORD CZentrelInterfaceWrapper::VarInfoNumOf(EC_T_DWORD dwInstanceID, EC_T_BOOL bInput, EC_T_BOOL bFixedAddress,
                                                  EC_T_WORD wSlaveAddress, EC_T_WORD* pwNumOf)
{
    // The pointer is needed inside the lambda, where it is written without another test, so it has
    // to be checked before that.
    if (pwNumOf == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // The master delivers a 32-bit count, whereas the caller's variable has 16 bits. Passing
        // the caller's pointer down would write four bytes into two, hence this local variable.
        // Starting at 0 means that a failure that leaves it alone reports no variables instead of
        // chance content.
        EC_T_DWORD dwNumOf = 0;
        // The direction comes after the count pointer on the master, not first as in this class.
        // The caller's variable is assigned whatever the code is, but only if the lambda runs:
        // without an instance it keeps its old value.
        EC_T_DWORD dwRes   = pIf->m_oVelEcatDesc.poMaster->GetSlaveProcVarInfoNumOf(bFixedAddress, wSlaveAddress,
                                                                                    &dwNumOf, bInput, EC_NULL, EC_NULL);
        *pwNumOf           = (EC_T_WORD)dwNumOf;
        // The code is held back until the count has been passed on, so that a caller gets both. A
        // direct return of the master's result would leave the caller's variable unset.
        return dwRes;
    });
}

// One path for four public methods: two directions times two entry types. The caller gives either
// pInfo or pInfoEx and the other is null, which tells the master which type to fill.
EC_T_DWORD CZentrelInterfaceWrapper::VarInfoEntries(EC_T_DWORD dwInstanceID, EC_T_BOOL bInput, EC_T_BOOL bFixedAddress,
                                                    EC_T_WORD wSlaveAddress, EC_T_WORD wNumOfVarsToRead,
                                                    EC_T_PROCESS_VAR_INFO* pInfo, EC_T_PROCESS_VAR_INFO_EX* pInfoEx,
                                                    EC_T_WORD* pwReadEntries)
{
    // At least one of the two arrays must be there, and the count of entries read must have
    // somewhere to go. The test accepts both arrays at once, although the methods below pass just
    // one.
    if (((pInfo == EC_NULL) && (pInfoEx == EC_NULL)) || (pwReadEntries == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // Plays the same part as the local count in VarInfoNumOf: the master writes 32 bits and
        // the caller has 16. The number requested is itself a 16-bit value, so a count that stays
        // within the request fits after the cast.
        EC_T_DWORD dwRead = 0;
        EC_T_DWORD dwRes  = pIf->m_oVelEcatDesc.poMaster->GetSlaveProcVarInfoEntries(
             bFixedAddress, wSlaveAddress, pInfo, pInfoEx, wNumOfVarsToRead, &dwRead, bInput);
        *pwReadEntries = (EC_T_WORD)dwRead;
        // Fewer entries than requested can be delivered, for example 5 of 8 when the slave has 5
        // variables. The number read and the code both have to be looked at before the array is
        // used.
        return dwRes;
    });
}

// Looks in one direction at a time, so an output is not found by a search among the inputs. A
// caller that does not know the direction has to try both. The name and one destination are
// compulsory, and which destination is set selects the entry type.
EC_T_DWORD CZentrelInterfaceWrapper::VarByName(EC_T_DWORD dwInstanceID, EC_T_BOOL bInput,
                                               const EC_T_CHAR* szVariableName, EC_T_PROCESS_VAR_INFO* pInfo,
                                               EC_T_PROCESS_VAR_INFO_EX* pInfoEx)
{
    if ((szVariableName == EC_NULL) || ((pInfo == EC_NULL) && (pInfoEx == EC_NULL))) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // Neither a slave nor an address is given, so the name has to identify the variable by
        // itself within the instance. The direction flag moves from the front to the end of the
        // argument list.
        return pIf->m_oVelEcatDesc.poMaster->FindProcVarByName(szVariableName, pInfo, pInfoEx, bInput);
    });
}

// Meant to be called before GetSlaveInpVarInfo or its Ex form: with a result of 5 the caller
// provides 5 entries and passes 5 as wNumOfVarsToRead. The count is the same for both entry types.
EC_T_DWORD CZentrelInterfaceWrapper::GetSlaveInpVarInfoNumOf(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress,
                                                             EC_T_WORD wSlaveAddress, EC_T_WORD* pwSlaveInpVarInfoNumOf)
{
    return VarInfoNumOf(dwInstanceID, EC_TRUE, bFixedAddress, wSlaveAddress, pwSlaveInpVarInfoNumOf);
}

// The output counterpart; EC_FALSE stands for outputs in this section. That is the reverse of the
// process data methods, where the flag is named for the outputs and true selects them.
EC_T_DWORD CZentrelInterfaceWrapper::GetSlaveOutpVarInfoNumOf(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress,
                                                              EC_T_WORD  wSlaveAddress,
                                                              EC_T_WORD* pwSlaveOutpVarInfoNumOf)
{
    return VarInfoNumOf(dwInstanceID, EC_FALSE, bFixedAddress, wSlaveAddress, pwSlaveOutpVarInfoNumOf);
}

// Fills the basic entry type, so the extended pointer is EC_NULL. wNumOfVarsToRead has to match
// the size of the array, since that number is the one limit the master gets.
EC_T_DWORD CZentrelInterfaceWrapper::GetSlaveInpVarInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress,
                                                        EC_T_WORD wSlaveAddress, EC_T_WORD wNumOfVarsToRead,
                                                        EC_T_PROCESS_VAR_INFO* pSlaveProcVarInfoEntries,
                                                        EC_T_WORD*             pwReadEntries)
{
    return VarInfoEntries(dwInstanceID, EC_TRUE, bFixedAddress, wSlaveAddress, wNumOfVarsToRead,
                          pSlaveProcVarInfoEntries, EC_NULL, pwReadEntries);
}

// The same query with the null in the other place, which selects the extended type. The two entry
// types are different structures, so an array made for one cannot be used for the other, and the
// typed parameters let the compiler catch a mix-up.
EC_T_DWORD CZentrelInterfaceWrapper::GetSlaveInpVarInfoEx(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress,
                                                          EC_T_WORD wSlaveAddress, EC_T_WORD wNumOfVarsToRead,
                                                          EC_T_PROCESS_VAR_INFO_EX* pSlaveProcVarInfoEntries,
                                                          EC_T_WORD*                pwReadEntries)
{
    return VarInfoEntries(dwInstanceID, EC_TRUE, bFixedAddress, wSlaveAddress, wNumOfVarsToRead, EC_NULL,
                          pSlaveProcVarInfoEntries, pwReadEntries);
}

// Outputs in the basic type. The addressing flag and address must be those used for
// GetSlaveOutpVarInfoNumOf, or the array is sized for a different slave.
EC_T_DWORD CZentrelInterfaceWrapper::GetSlaveOutpVarInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress,
                                                         EC_T_WORD wSlaveAddress, EC_T_WORD wNumOfVarsToRead,
                                                         EC_T_PROCESS_VAR_INFO* pSlaveProcVarInfoEntries,
                                                         EC_T_WORD*             pwReadEntries)
{
    return VarInfoEntries(dwInstanceID, EC_FALSE, bFixedAddress, wSlaveAddress, wNumOfVarsToRead,
                          pSlaveProcVarInfoEntries, EC_NULL, pwReadEntries);
}

// Outputs in the extended type, the last of the four combinations. A null array ends in
// EC_E_INVALIDPARM, because the other pointer is already null and VarInfoEntries needs one of
// them.
EC_T_DWORD CZentrelInterfaceWrapper::GetSlaveOutpVarInfoEx(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress,
                                                           EC_T_WORD wSlaveAddress, EC_T_WORD wNumOfVarsToRead,
                                                           EC_T_PROCESS_VAR_INFO_EX* pSlaveProcVarInfoEntries,
                                                           EC_T_WORD*                pwReadEntries)
{
    return VarInfoEntries(dwInstanceID, EC_FALSE, bFixedAddress, wSlaveAddress, wNumOfVarsToRead, EC_NULL,
                          pSlaveProcVarInfoEntries, pwReadEntries);
}

// Searches the inputs and fills one basic entry. A null name or a null entry is refused in
// VarByName, so no test is needed here.
EC_T_DWORD CZentrelInterfaceWrapper::FindInpVarByName(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                                                      EC_T_PROCESS_VAR_INFO* pProcessVarInfoEntry)
{
    return VarByName(dwInstanceID, EC_TRUE, szVariableName, pProcessVarInfoEntry, EC_NULL);
}

// Gives the extended entry for an input. It differs from FindInpVarByName in the place of the null
// alone, so the two find the same variable and differ in how much they tell about it.
EC_T_DWORD CZentrelInterfaceWrapper::FindInpVarByNameEx(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                                                        EC_T_PROCESS_VAR_INFO_EX* pProcessVarInfoEntry)
{
    return VarByName(dwInstanceID, EC_TRUE, szVariableName, EC_NULL, pProcessVarInfoEntry);
}

// The same name search among the outputs. The flag is the sole difference from the input method,
// and it should be checked first when a known variable is not found.
EC_T_DWORD CZentrelInterfaceWrapper::FindOutpVarByName(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                                                       EC_T_PROCESS_VAR_INFO* pProcessVarInfoEntry)
{
    return VarByName(dwInstanceID, EC_FALSE, szVariableName, pProcessVarInfoEntry, EC_NULL);
}

// Output search with the extended entry. Like the other three it holds no logic of its own, so a
// change to the search or to its tests belongs in VarByName, where the four stay consistent.
EC_T_DWORD CZentrelInterfaceWrapper::FindOutpVarByNameEx(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                                                         EC_T_PROCESS_VAR_INFO_EX* pProcessVarInfoEntry)
{
    return VarByName(dwInstanceID, EC_FALSE, szVariableName, EC_NULL, pProcessVarInfoEntry);
}
