/*
 * CZentrel: the slave information requests of the API: the scan's values of
 * a bus slave by auto-increment address, the combined record of a slave
 * (scan data and configuration), the configured-slave and bus-slave records
 * and the port state. They run on API threads while the job task rebuilds the
 * topology, so the bus slaves are read under the topology's list lock. A scan
 * finds the bus slaves again and rebuilds their links slice by slice over
 * several cycles: a request that reads the topology answers busy while a scan
 * runs or the links are not built, which the scan marks under that lock.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcAtomicWord.h"
#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcOsLockGuard.h"
#include "EcSlave.h"

namespace {

// This equals the value GetSlaveIdByFixedAddress returns for an address it cannot resolve, so in
// GetBusSlaveInfo an open port and a neighbour without an id read the same.
const EC_T_DWORD C_dwNoSlave = 0xFFFFFFFF;

/* neighbour ids of a bus slave's port that no slave answers on */
const EC_T_DWORD C_dwPortIdMasterMain    = 0x10000;
// Slave ids count up from 0, so a reader can tell these markers from real ids only while the ids
// stay below 0x10000.
const EC_T_DWORD C_dwPortIdMasterRed     = 0x20000;
const EC_T_DWORD C_dwPortIdShortLoop     = 0x30000;
const EC_T_DWORD C_dwPortIdFrameLoss     = 0x40000;
// Unlike the markers above, this value is added to a neighbour's id instead of replacing it: the
// neighbour with id 5 is reported as 0x100005.
const EC_T_DWORD C_dwPortIdJunctionRedLink = 0x100000;

/* supported-features bits of the ESC (register 0x0008) */
const EC_T_WORD C_wFeatureDc   = 0x0004;
const EC_T_WORD C_wFeatureDc64 = 0x0008;

/* (under the list lock) a scan runs, or the bus slaves were found again and their links are not built yet: the
 * requests that read the topology answer busy */
EC_T_BOOL TopologyUnsettled(const CZentrel& oMaster)
{
    // The caller must hold the list lock so that the scan result and the rebuild mark are seen as
    // one state. Without a topology only the scan result counts, and the bus look-up that follows
    // simply finds nothing.
    const CEcBusTopology* pTopology = oMaster.m_pBusTopology;
    return ((oMaster.m_dwScanBusResult == EC_E_BUSY) || ((pTopology != EC_NULL) && pTopology->m_bRebuilding)) ? EC_TRUE
                                                                                                                : EC_FALSE;
}

/* a mailbox's EEPROM value: offset in the low, size in the high 16 bits */
EC_T_DWORD MbxValue(EC_T_WORD wOffset, EC_T_WORD wSize)
{
    // The size is widened before the shift, because a 16-bit value would be promoted to signed int
    // and a size of 0x8000 or more would run into its sign bit. Offset 0x1000 with size 0x80 gives
    // 0x00801000.
    return ((EC_T_DWORD)wSize << 16) | wOffset;
}

// The masked bit is turned into a plain boolean because ScanInfoItem copies the result into the
// caller's buffer as a number; the mask alone would deliver 8 for the 64-bit feature.
EC_T_BOOL FeatureBit(const CEcBusSlave* pBusSlave, EC_T_WORD wBit)
{
    return (pBusSlave->m_wFeaturesSupported & wBit) ? EC_TRUE : EC_FALSE;
}

} // namespace

// Common frame of the three scan requests: it takes the lock, checks that the topology can be
// read, finds the slave and hands it to fnRequest. The guard lives until the return, so fnRequest
// runs with the lock held, and the pointer it receives must not be kept beyond the call.
template <class FN>
EC_T_DWORD CZentrel::WithScanBusSlave(EC_T_WORD wAutoIncAddr, FN fnRequest)
{
    CEcOsLockGuard oLock(BusSlaveListLock());
    // A scan result of "not ready" is passed on before the busy test, so the caller can tell it
    // from a scan in progress, where repeating the request later makes sense.
    if (m_dwScanBusResult == EC_E_NOTREADY) {
        return EC_E_NOTREADY;
    }
    if (TopologyUnsettled(*this)) {
        return EC_E_BUSY;
    }
    CEcBusSlave* pBusSlave = FindBusSlave(EC_FALSE, wAutoIncAddr);
    return (pBusSlave == EC_NULL) ? EC_E_NOTFOUND : fnRequest(pBusSlave);
}

// Takes no lock itself: the caller must hold the list lock for the look-up and for as long as it
// uses the returned pointer. For auto-increment addresses the negation is cut to 16 bits before it
// is widened, otherwise the result would carry set high bits and match no index: 0 gives index 0,
// 0xFFFF gives 1 and 0xFFFE gives 2.
CEcBusSlave* CZentrel::FindBusSlave(EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress) const
{
    CEcBusSlave* pBusSlave = EC_NULL;
    if (m_pBusTopology == EC_NULL) {
        return EC_NULL;
    }
    // The two address kinds use separate maps. Either map may be absent, which counts as not found
    // just like a failed look-up.
    if (bStationAddress) {
        if ((m_pBusTopology->m_pBusSlavesByFixedAddress == EC_NULL) ||
            !m_pBusTopology->m_pBusSlavesByFixedAddress->Lookup(wSlaveAddress, pBusSlave)) {
            return EC_NULL;
        }
        return pBusSlave;
    }
    /* the auto-increment address is the negated bus index */
    EC_T_DWORD dwBusIndex = (EC_T_WORD)(0 - wSlaveAddress);
    if ((m_pBusTopology->m_pBusSlavesByIndex == EC_NULL) ||
        !m_pBusTopology->m_pBusSlavesByIndex->Lookup(dwBusIndex, pBusSlave)) {
        return EC_NULL;
    }
    return pBusSlave;
}

// Searches by the addresses of the configuration, not by those found on the bus, so it also finds
// a slave that is not connected.
CEcSlave* CZentrel::FindCfgSlave(EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress) const
{
    return bStationAddress ? GetSlaveByCfgFixedAddr(wSlaveAddress) : GetSlaveByCfgAutoIncAddr(wSlaveAddress);
}

EC_T_DWORD CZentrel::SbGetSlaveInfo(EC_T_WORD wAutoIncAddr, EC_T_SB_SLAVEINFO_DESC* pInfo)
{
    // The record is filled inside the lambda, while the list lock is still held, and pInfo stays
    // untouched when the frame returns an error.
    return WithScanBusSlave(wAutoIncAddr, [pInfo](CEcBusSlave* pBusSlave) {
        pBusSlave->GetSlaveInfo(pInfo);
        return EC_E_NOERROR;
    });
}

EC_T_DWORD CZentrel::SbGetSlaveInfoEep(const EC_T_SB_SLAVEINFO_EEP_REQ_DESC* pReq, EC_T_SB_SLAVEINFO_EEP_RES_DESC* pRes)
{
    // ScanEepromValue is static in its use here: all it needs comes in through the two descriptors
    // and the slave, which stays locked during the call.
    return WithScanBusSlave(pReq->wAutoIncAddress,
                            [pReq, pRes](CEcBusSlave* pBusSlave) { return ScanEepromValue(pBusSlave, pReq, pRes); });
}

// Delivers one value either from the matched configured slave or from what the scan read, as the
// request's info type selects. The early returns leave the whole response untouched.
EC_T_DWORD CZentrel::ScanEepromValue(const CEcBusSlave* pBusSlave, const EC_T_SB_SLAVEINFO_EEP_REQ_DESC* pReq,
                                     EC_T_SB_SLAVEINFO_EEP_RES_DESC* pRes)
{
    EC_T_DWORD dwRes = EC_E_NOERROR;
    // The configuration can only be asked through the bus slave's match, so a slave on the bus
    // that has no configured counterpart answers "not found" here, although its scan values are
    // available.
    if (pReq->eSbSlaveInfoType == sbsit_configuration) {
        if (pBusSlave->m_pCfgSlave == EC_NULL) {
            return EC_E_NOTFOUND;
        }
        // An error from the configured slave does not return at once: the scan status and the
        // entry below are still filled in, and the error is returned with them.
        dwRes = pBusSlave->m_pCfgSlave->GetConfigValue((EC_T_WORD)pReq->eEEPROMEntry, pRes->dwEEPROMValue);
    } else if (pReq->eSbSlaveInfoType != sbsit_bustopology) {
        return EC_E_INVALIDPARM;
    } else {
        const CEcBusSlave* b = pBusSlave;
        switch (pReq->eEEPROMEntry) {
        case eEEP_AliasAddress:   pRes->dwEEPROMValue = b->m_wStationAliasAddress; break;
        case eEEP_VendorId:       pRes->dwEEPROMValue = b->m_dwVendorId; break;
        case eEEP_ProductCode:    pRes->dwEEPROMValue = b->m_dwProductCode; break;
        case eEEP_RevisionNumber: pRes->dwEEPROMValue = b->m_dwRevisionNumber; break;
        case eEEP_SerialNumber:   pRes->dwEEPROMValue = b->m_dwSerialNumber; break;
        // Mailbox entries pack two scan values into one result through MbxValue, so the caller has
        // to split offset and size again.
        case eEEP_BootRcvMbx:     pRes->dwEEPROMValue = MbxValue(b->m_wBootRcvMbxOffset, b->m_wBootRcvMbxSize); break;
        case eEEP_BootSndMbx:     pRes->dwEEPROMValue = MbxValue(b->m_wBootSndMbxOffset, b->m_wBootSndMbxSize); break;
        case eEEP_StdRcvMbx:      pRes->dwEEPROMValue = MbxValue(b->m_wStdRcvMbxOffset, b->m_wStdRcvMbxSize); break;
        case eEEP_StdSndMbx:      pRes->dwEEPROMValue = MbxValue(b->m_wStdSndMbxOffset, b->m_wStdSndMbxSize); break;
        case eEEP_MbxProtocol:    pRes->dwEEPROMValue = b->m_wMbxSupportedProtocols; break;
        default: break;
        }
    }
    // The scan status is reported for both info types, since it belongs to the bus slave and not
    // to the source of the value.
    pRes->dwScanBusStatus = EcWordLoadRelaxed(&pBusSlave->m_dwScanStatus);
    pRes->eEEPROMEntry    = pReq->eEEPROMEntry;
    return dwRes;
}

EC_T_DWORD CZentrel::SbGetSlaveInfoEx(const EC_T_SB_SLAVEINFO_REQ_DESC* pReq, EC_T_SB_SLAVEINFO_RES_DESC* pRes)
{
    return WithScanBusSlave(pReq->wAutoIncAddress,
                            [pReq, pRes](CEcBusSlave* pBusSlave) { return ScanInfoItem(pBusSlave, pReq, pRes); });
}

// Writes one item into the caller's buffer. dwInfoLength is the room in bytes on entry and the
// written length on success. Items the bus slave knows itself are collected in dwValue and written
// at the end; the others are passed to the configured slave.
EC_T_DWORD CZentrel::ScanInfoItem(const CEcBusSlave* pBusSlave, const EC_T_SB_SLAVEINFO_REQ_DESC* pReq,
                                  EC_T_SB_SLAVEINFO_RES_DESC* pRes)
{
    EC_T_DWORD dwValue = 0;
    EC_T_DWORD dwLen   = 0;
    switch (pReq->eInfoEntry) {
    case eie_phys_address:  dwValue = pBusSlave->m_wStationFixedAddress; dwLen = 2; break;
    case eie_portstate:     dwValue = pBusSlave->GetPortState(); dwLen = 2; break;
    // Both feature items are delivered as 4 bytes holding 0 or 1, not as the raw feature word.
    case eie_dcsupport:     dwValue = FeatureBit(pBusSlave, C_wFeatureDc); dwLen = 4; break;
    case eie_dc64support:   dwValue = FeatureBit(pBusSlave, C_wFeatureDc64); dwLen = 4; break;
    case eie_alias_address: dwValue = pBusSlave->m_wStationAliasAddress; dwLen = 2; break;
    case eie_esctype:       dwValue = pBusSlave->m_byType; dwLen = 1; break;
    default: {
        // The remaining items exist only in the configuration, so without a match there is nothing
        // to ask.
        if (pBusSlave->m_pCfgSlave == EC_NULL) {
            return EC_E_INVALIDSTATE;
        }
        /* the configured slave reports what it wrote; nothing beyond it is claimed */
        EC_T_DWORD dwRoom = pRes->dwInfoLength;
        // dwRoom goes in as the buffer size and comes back as the length used. Working on a copy
        // keeps the caller's dwInfoLength unchanged when the request fails.
        EC_T_DWORD dwRes  = pBusSlave->m_pCfgSlave->GetSlaveInfo(pReq->eInfoEntry, pRes->pbyInfo, &dwRoom);
        if (dwRes == EC_E_NOERROR) {
            pRes->eInfoEntry   = pReq->eInfoEntry;
            pRes->dwInfoLength = dwRoom;
        }
        return dwRes;
    }
    }
    // Checked before the first byte is written, so a missing or short buffer is left alone. A
    // 2-byte item with room for 1 is refused, not truncated.
    if ((pRes->pbyInfo == EC_NULL) || (pRes->dwInfoLength < dwLen)) {
        return EC_E_INVALIDSIZE;
    }
    // Written byte by byte, low byte first, which makes the result independent of the processor's
    // byte order and of the buffer's alignment: station address 0x03E9 becomes E9 03.
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwLen; dwIdx++) {
        pRes->pbyInfo[dwIdx] = (EC_T_BYTE)(dwValue >> (8 * dwIdx));
    }
    pRes->eInfoEntry   = pReq->eInfoEntry;
    pRes->dwInfoLength = dwLen;
    return EC_E_NOERROR;
}

EC_T_DWORD CZentrel::GetAllSlaveInfo(EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress, EC_T_GET_SLAVE_INFO* pInfo)
{
    CEcOsLockGuard oLock(BusSlaveListLock());
    if (TopologyUnsettled(*this)) {
        return EC_E_BUSY;
    }
    CEcBusSlave*  pBusSlave = FindBusSlave(bFixedAddress, wSlaveAddress);
    // A bus slave that was found decides alone which configured slave belongs to it, even if that
    // is none. The configuration is searched by address only when nothing on the bus answers, so
    // that absent slaves can still be reported.
    CEcSlave*     pCfgSlave = (pBusSlave != EC_NULL) ? pBusSlave->m_pCfgSlave : FindCfgSlave(bFixedAddress, wSlaveAddress);
    // Cleared before the "not found" return, so the caller gets a zeroed record in that case too;
    // a busy answer leaves the record as it was.
    memset(pInfo, 0, sizeof(*pInfo));
    if ((pBusSlave == EC_NULL) && (pCfgSlave == EC_NULL)) {
        return EC_E_NOTFOUND;
    }
    if (pBusSlave != EC_NULL) {
        pInfo->dwScanBusStatus        = EcWordLoadRelaxed(&pBusSlave->m_dwScanStatus);
        pInfo->dwVendorId             = pBusSlave->m_dwVendorId;
        pInfo->dwProductCode          = pBusSlave->m_dwProductCode;
        pInfo->dwRevisionNumber       = pBusSlave->m_dwRevisionNumber;
        pInfo->dwSerialNumber         = pBusSlave->m_dwSerialNumber;
        pInfo->byESCType              = pBusSlave->m_byType;
        pInfo->wAliasAddress          = pBusSlave->m_wStationAliasAddress;
        pInfo->wPhysAddress           = pBusSlave->m_wStationFixedAddress;
        pInfo->byPortDescriptor       = pBusSlave->m_byPortDescriptor;
        pInfo->dwSystemTimeDifference = EcWordLoadRelaxed(&pBusSlave->m_dwSystemTimeDifference);
        pInfo->bDcSupport             = FeatureBit(pBusSlave, C_wFeatureDc);
        pInfo->bDc64Support           = FeatureBit(pBusSlave, C_wFeatureDc64);
        pInfo->wPortState             = pBusSlave->GetPortState();
        // Only neighbours with a configured slave get an id here. GetBusSlaveInfo goes further and
        // also gives ids to unconfigured neighbours and markers to the master's ports.
        for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
            const CEcBusSlave* pNeighbour = pBusSlave->m_apBusSlaveChildren[wPort];
            pInfo->aPortSlaveIds[wPort] = ((pNeighbour == EC_NULL) || (pNeighbour->m_pCfgSlave == EC_NULL))
                                              ? C_dwNoSlave
                                              : pNeighbour->m_pCfgSlave->m_dwSlaveId;
        }
    }
    // Runs after the scan part on the same record, so a field that both write ends up with the
    // configured slave's value. An error from it ends the request before the scan result is
    // stored.
    if (pCfgSlave != EC_NULL) {
        EC_T_DWORD dwRes = pCfgSlave->GetSlaveInfoAll(pInfo);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    pInfo->dwSBErrorCode = m_dwScanBusResult;
    return EC_E_NOERROR;
}

// There is no busy test, because the look-up goes through the configured slaves only and does not
// depend on the links a scan rebuilds.
EC_T_DWORD CZentrel::GetCfgSlaveInfo(EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress, EC_T_CFG_SLAVE_INFO* pInfo)
{
    CEcOsLockGuard oLock(BusSlaveListLock());
    CEcSlave*     pCfgSlave = FindCfgSlave(bStationAddress, wSlaveAddress);
    if (pCfgSlave == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    pCfgSlave->GetCfgSlaveInfo(pInfo);
    return EC_E_NOERROR;
}

EC_T_DWORD CZentrel::GetBusSlaveInfo(EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress, EC_T_BUS_SLAVE_INFO* pInfo)
{
    CEcOsLockGuard oLock(BusSlaveListLock());
    if (TopologyUnsettled(*this)) {
        return EC_E_BUSY;
    }
    const CEcBusSlave* b = FindBusSlave(bStationAddress, wSlaveAddress);
    if (b == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    memset(pInfo, 0, sizeof(*pInfo));
    // A bus slave without a configured counterpart gets an id behind the configured ones: with 4
    // configured slaves, bus index 2 is reported as id 6.
    pInfo->dwSlaveId = GetSlaveIdByFixedAddress(b->m_wStationFixedAddress);
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        // The port's flags are read once, so all the tests below judge the same link state.
        EC_T_WORD          wFlags     = b->LinkPort(wPort);
        const CEcBusSlave* pNeighbour = b->m_apBusSlaveChildren[wPort];
        EC_T_DWORD         dwId       = C_dwNoSlave;
        // Cases run from the most to the least specific: a connected port with a neighbour, a
        // connected port without one, then a port that loses frames. A port that fits none keeps
        // C_dwNoSlave.
        if ((wFlags & EC_BSPORT_CONNECTED) && (pNeighbour != EC_NULL)) {
            dwId = GetSlaveIdByFixedAddress(pNeighbour->m_wStationFixedAddress);
            if (wFlags & EC_BSPORT_JUNCTION_RED_LINK) {
                dwId += C_dwPortIdJunctionRedLink;
            }
        } else if (wFlags & EC_BSPORT_CONNECTED) {
            // The topology pointer needs no test of its own, since b was found through it. The
            // slave alone is not enough for a match: the port must also be the one the master's
            // line enters, as the slave's other ports may lead elsewhere.
            if ((b == m_pBusTopology->m_pBusSlaveMainPort) && (wPort == EcWordLoadRelaxed(&b->m_wInputPort))) {
                dwId = C_dwPortIdMasterMain;
            } else if ((b == m_pBusTopology->m_pBusSlaveRedPort) && (wPort == m_pBusTopology->m_wRedPort)) {
                dwId = C_dwPortIdMasterRed;
            } else if (wFlags & EC_BSPORT_EBUS_SHORT_LOOP) {
                dwId = C_dwPortIdShortLoop;
            }
        } else if (wFlags & EC_BSPORT_FRAME_LOSS) {
            dwId = C_dwPortIdFrameLoss;
        }
        pInfo->adwPortSlaveIds[wPort] = dwId;
    }
    pInfo->wPortState             = b->GetPortState();
    pInfo->wAutoIncAddress        = b->GetAutoIncAddr();
    // Taken once, so the DC, line-crossed and device-emulation flags in the record stem from the
    // same value.
    const EC_T_WORD wFlagField    = b->FlagField();
    pInfo->bDcSupport             = (wFlagField & EC_BSFLAG_DC_UNIT) ? EC_TRUE : EC_FALSE;
    // The 64-bit feature counts only together with the DC flag, whereas GetAllSlaveInfo reports
    // the two feature bits independently of each other.
    pInfo->bDc64Support           = (pInfo->bDcSupport && FeatureBit(b, C_wFeatureDc64)) ? EC_TRUE : EC_FALSE;
    pInfo->dwVendorId             = b->m_dwVendorId;
    pInfo->dwProductCode          = b->m_dwProductCode;
    pInfo->dwRevisionNumber       = b->m_dwRevisionNumber;
    pInfo->dwSerialNumber         = b->m_dwSerialNumber;
    pInfo->wMbxSupportedProtocols = EcWordLoadRelaxed(&b->m_wMbxSupportedProtocols);
    pInfo->byESCType              = b->m_byType;
    pInfo->byESCRevision          = b->m_byRevision;
    pInfo->wESCBuild              = b->m_wBuild;
    pInfo->byPortDescriptor       = b->m_byPortDescriptor;
    pInfo->wFeaturesSupported     = b->m_wFeaturesSupported;
    pInfo->wStationAddress        = b->m_wStationFixedAddress;
    pInfo->wAliasAddress          = b->m_wStationAliasAddress;
    pInfo->wAlStatus              = EcWordLoadRelaxed(&b->m_wAlStatus);
    pInfo->wAlStatusCode          = EcWordLoadRelaxed(&b->m_wAlStatusCode);
    pInfo->dwSystemTimeDifference = EcWordLoadRelaxed(&b->m_dwSystemTimeDifference);
    pInfo->wDlStatus              = b->m_wDlStatus;
    pInfo->wPrevPort              = b->m_wPortAtParent;
    pInfo->wIdentifyData          = b->m_wIdentificationValue;
    pInfo->bLineCrossed           = (wFlagField & EC_BSFLAG_LINE_CROSSED) ? EC_TRUE : EC_FALSE;
    // One call delivers both delays, so they are obtained together and not by two separate reads.
    b->GetSettledDelays(&pInfo->dwSlaveDelay, &pInfo->dwPropagDelay);
    // The reference clock is recognised by identity, so at most one bus slave carries this mark,
    // and none does without distributed clocks.
    pInfo->bIsRefClock =
        ((m_pDistributedClks != EC_NULL) && (m_pDistributedClks->m_pBusSlaveRefClock == b)) ? EC_TRUE : EC_FALSE;
    pInfo->bIsDeviceEmulation = (wFlagField & EC_BSFLAG_DEVICE_EMULATION) ? EC_TRUE : EC_FALSE;
    return EC_E_NOERROR;
}

EC_T_DWORD CZentrel::GetPortState(EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress, EC_T_WORD* pwPortState)
{
    CEcOsLockGuard oLock(BusSlaveListLock());
    if (TopologyUnsettled(*this)) {
        return EC_E_BUSY;
    }
    const CEcBusSlave* pBusSlave = FindBusSlave(bFixedAddress, wSlaveAddress);
    if (pBusSlave != EC_NULL) {
        *pwPortState = pBusSlave->GetPortState();
        return EC_E_NOERROR;
    }
    // A slave that is configured but missing on the bus is no error: it has no port in use and
    // answers 0. Only an address unknown to both sides is "not found".
    if (FindCfgSlave(bFixedAddress, wSlaveAddress) == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    *pwPortState = 0;
    return EC_E_NOERROR;
}
