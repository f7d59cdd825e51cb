/*
 * Allocates the tables behind the object dictionary, finds objects and entry descriptions in them,
 * and works out entry lengths and positions. InitInstance runs InitObjectDir, which reserves the
 * memory and hands one cursor to the two builders; DeInitObjectDir undoes all of it, also after a
 * partial failure. Lookups go from index to object with GetObjectHandle, then from object to
 * description with GetEntryDesc, on which the length and offset methods rest. The slave maximum
 * ties it together: it sizes the allocations, bounds the per-slave lookups and gives the sizes for
 * freeing, so it may change only while no dictionary exists.
 */
#include "EcSdoServ.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EcOs.h"

namespace {

/* the history's and the counters' highest possible sub-indices; the address lists' */
const EC_T_BYTE C_byMax10F3     = 5 + EC_DIAG_MAX_MESSAGES;
const EC_T_BYTE C_byMax2004     = 3 + 2 * EC_NOTIFY_COUNTERS;
const EC_T_BYTE C_byMaxAddrList = EC_ADDRLIST_SLAVES;

/* bits of one entry in the record as offsets count them */
EC_T_DWORD OffsetBits(const EC_T_SDOINFOENTRYDESC* pDesc)
{
    switch (pDesc->wDataType) {
    // The plain types count with their fixed width whatever bit length the description gives;
    // other types, such as strings and bit fields, count with the described length.
    case DEFTYPE_INTEGER8:
    case DEFTYPE_UNSIGNED8: return 8;
    case DEFTYPE_INTEGER16:
    case DEFTYPE_UNSIGNED16: return 16;
    case DEFTYPE_INTEGER32:
    case DEFTYPE_UNSIGNED32:
    case DEFTYPE_REAL32: return 32;
    default: return pDesc->wBitLength;
    }
}

} // namespace

// Only the lock is created here. The null pointers matter: InitObjectDir takes a set one as a sign
// of an existing dictionary, and the destructor runs DeInitObjectDir even if none was ever built.
CEcSdoServ::CEcSdoServ(CZentrel* pMaster, CEcDevice* poEcDevice)
    : m_pMaster(pMaster), m_poEcDevice(poEcDevice), m_wMaxSlavesObjs(0), m_dwNumAllocObjectDict(0),
      m_pObjectDict(EC_NULL), m_pSdoCurInfoObjEntry(EC_NULL), m_pEntry0x1008(EC_NULL), m_pEntry0x1009(EC_NULL),
      m_pEntry0x100A(EC_NULL), m_pEntry0x10F3(EC_NULL), m_pEntry0x2004(EC_NULL), m_pObject3000(EC_NULL),
      m_pObject8000(EC_NULL), m_pObject9000(EC_NULL), m_pObjectA000(EC_NULL), m_pObjectF000(EC_NULL),
      m_apSlaveObjects(EC_NULL), m_apMasterSlave(EC_NULL), m_apCfgSlaveObjects(EC_NULL), m_apConSlaveObjects(EC_NULL),
      m_apDiagSlaveObjects(EC_NULL), m_apCfgAddressListObjects(EC_NULL), m_apConAddressListObjects(EC_NULL),
      m_apCfgSlave(EC_NULL), m_qwSystemTime(0), m_dwMasterStateChng(0), m_dwMasterStateSummary(0),
      m_bDCInSync(EC_FALSE), m_bDCMInSync(EC_FALSE), m_dwAlStatusBrd(0),
      m_qwMailboxStatisticsClearCounters(0), m_dwDCDeviationLimit(0), m_byLastDiagMsgRead(0),
      m_pbyDiagMessageMem(EC_NULL), m_poHistoryLock(OsCreateLock()), m_dwSystemTimeMsec(0), m_bSystemTimeValid(EC_FALSE)
{
    memset(m_aoStringDesc, 0, sizeof(m_aoStringDesc));
    // DeInitObjectDir frees each string that is not null, so these must start cleared.
    memset(m_aszStrings, 0, sizeof(m_aszStrings));
    memset(&m_oIdentity, 0, sizeof(m_oIdentity));
    memset(&m_oBusDiagnosis, 0, sizeof(m_oBusDiagnosis));
    // Sub-index 0 holds the highest sub-index of the record, so this number has to follow the
    // record's layout.
    m_oBusDiagnosis.wSubIndex0 = 14;
    memset(&m_oRedundancy, 0, sizeof(m_oRedundancy));
    memset(&m_oMacAddress, 0, sizeof(m_oMacAddress));
    m_oMacAddress.wSubIndex0 = 4;
    memset(&m_oInitParms, 0, sizeof(m_oInitParms));
    m_oInitParms.wSubIndex0 = 16;
    /* until the link device reports otherwise, the driver gives send buffers */
    m_oInitParms.bAllocSendFrameActive = 1;
    memset(&m_oDcmBusShiftObject, 0, sizeof(m_oDcmBusShiftObject));
    memset(&m_oBusLoad, 0, sizeof(m_oBusLoad));
    memset(&m_oDeviceProfile, 0, sizeof(m_oDeviceProfile));
    memset(&m_oObj10F3, 0, sizeof(m_oObj10F3));
    memset(m_aDiagMessages, 0, sizeof(m_aDiagMessages));
    memset(&m_oObj2004, 0, sizeof(m_oObj2004));
    memset(m_aNotifyMessages, 0, sizeof(m_aNotifyMessages));
}

CEcSdoServ::~CEcSdoServ()
{
    // Freeing asks the device for its memory logger, so a device given to the constructor must
    // still exist at this point.
    DeInitObjectDir();
    OsDeleteLock(m_poHistoryLock);
}

EC_T_MEMORY_LOGGER* CEcSdoServ::MemLog() const
{
    return (m_poEcDevice == EC_NULL) ? EC_NULL : m_poEcDevice->GetMemLog();
}

EC_T_DWORD CEcSdoServ::InitInstance(EC_T_WORD wMaxSlaveObjs)
{
    EC_T_DWORD dwRes = InitObjectDir(wMaxSlaveObjs);
    // The time is read even when the build failed; the caller still gets the build's result.
    OsSystemTimeGet(&m_qwSystemTime);
    return dwRes;
}

EC_T_DWORD CEcSdoServ::InitObjectDir(EC_T_WORD wMaxSlaveObjs)
{
    // A second build would lose the first one's memory. After a failed build the pointers are null
    // again, so a retry gets past this check.
    if ((m_pObjectDict != EC_NULL) || (m_apSlaveObjects != EC_NULL) || (m_apCfgSlave != EC_NULL)) {
        return EC_E_INVALIDSTATE;
    }
    EC_T_MEMORY_LOGGER* pMLog = MemLog();
    // Must be set before AddressListCount, which reads it, and before any failure path, since
    // DeInitObjectDir computes the freed sizes from it.
    m_wMaxSlavesObjs          = wMaxSlaveObjs;
    const size_t        N     = wMaxSlaveObjs;
    const size_t        K     = AddressListCount();
    m_apSlaveObjects          = (EC_T_BYTE*)EcCfgAlloc(pMLog, N * EC_OBJ3XXX_SLOT);
    m_apMasterSlave           = (CEcSlave**)EcCfgAlloc(pMLog, N * sizeof(CEcSlave*));
    m_apCfgSlave              = (CEcSlave**)EcCfgAlloc(pMLog, N * sizeof(CEcSlave*));
    m_apCfgSlaveObjects       = (EC_T_OBJ8XXX*)EcCfgAlloc(pMLog, N * sizeof(EC_T_OBJ8XXX));
    m_apConSlaveObjects       = (EC_T_BYTE*)EcCfgAlloc(pMLog, N * EC_OBJ9XXX_SLOT);
    m_apDiagSlaveObjects      = (EC_T_OBJAXXX*)EcCfgAlloc(pMLog, N * sizeof(EC_T_OBJAXXX));
    m_apCfgAddressListObjects = (EC_T_OBJF02X*)EcCfgAlloc(pMLog, K * sizeof(EC_T_OBJF02X));
    m_apConAddressListObjects = (EC_T_OBJF04X*)EcCfgAlloc(pMLog, K * sizeof(EC_T_OBJF04X));
    // Four objects per slave, two kinds of address list and 22 further entries, which must also
    // leave room for the 0xFFFF end entry that GetObjectHandle stops at. With 255 addresses per
    // list, 256 slaves need K = 2 and so 4 * 256 + 2 * 2 + 22 = 1050 entries. A new object in the
    // catalogue needs this sum raised.
    const size_t nElements    = 4 * N + 2 * K + 22;
    m_pObjectDict             = (EC_T_OBJECTDICT*)EcCfgAlloc(pMLog, nElements * sizeof(EC_T_OBJECTDICT));
    m_dwNumAllocObjectDict    = (m_pObjectDict == EC_NULL) ? 0 : (EC_T_DWORD)nElements;
    // The results are checked together, once every pointer has been assigned, so that the cleanup
    // sees no stale value.
    if ((m_apSlaveObjects == EC_NULL) || (m_apMasterSlave == EC_NULL) || (m_apCfgSlave == EC_NULL) ||
        (m_apCfgSlaveObjects == EC_NULL) || (m_apConSlaveObjects == EC_NULL) || (m_apDiagSlaveObjects == EC_NULL) ||
        (m_apCfgAddressListObjects == EC_NULL) || (m_apConAddressListObjects == EC_NULL) || (m_pObjectDict == EC_NULL)) {
        DeInitObjectDir();
        return EC_E_NOMEMORY;
    }
    // The builders share this cursor: the slave objects continue where the master objects ended.
    EC_T_OBJECTDICT* pEntry = m_pObjectDict;
    if (BuildMasterObjects(&pEntry) != EC_E_NOERROR) {
        DeInitObjectDir();
        return EC_E_NOMEMORY;
    }
    BuildSlaveObjects(&pEntry);
    return EC_E_NOERROR;
}

EC_T_VOID CEcSdoServ::DeInitObjectDir()
{
    // The sizes have to match those of InitObjectDir, so N and K are taken before the maximum is
    // reset at the end.
    EC_T_MEMORY_LOGGER* pMLog = MemLog();
    const size_t        N     = m_wMaxSlavesObjs;
    const size_t        K     = AddressListCount();
    EcCfgFree(pMLog, m_apSlaveObjects, N * EC_OBJ3XXX_SLOT);
    EcCfgFree(pMLog, m_apMasterSlave, N * sizeof(CEcSlave*));
    EcCfgFree(pMLog, m_apCfgSlave, N * sizeof(CEcSlave*));
    EcCfgFree(pMLog, m_apCfgSlaveObjects, N * sizeof(EC_T_OBJ8XXX));
    EcCfgFree(pMLog, m_apConSlaveObjects, N * EC_OBJ9XXX_SLOT);
    EcCfgFree(pMLog, m_apDiagSlaveObjects, N * sizeof(EC_T_OBJAXXX));
    EcCfgFree(pMLog, m_apCfgAddressListObjects, K * sizeof(EC_T_OBJF02X));
    EcCfgFree(pMLog, m_apConAddressListObjects, K * sizeof(EC_T_OBJF04X));
    EcCfgFree(pMLog, m_pObjectDict, (size_t)m_dwNumAllocObjectDict * sizeof(EC_T_OBJECTDICT));
    for (EC_T_DWORD i = 0; i < 3; i++) {
        if (m_aszStrings[i] != EC_NULL) {
            // The allocated size is not stored but derived from the description: 80 bits mean 10
            // characters plus the terminator, 11 bytes. Whoever replaces a string must therefore
            // update its bit length with it.
            EcCfgFree(pMLog, m_aszStrings[i], (size_t)m_aoStringDesc[i].wBitLength / 8 + 1);
        }
        m_aszStrings[i] = EC_NULL;
    }
    EcCfgFree(pMLog, m_pbyDiagMessageMem, (size_t)EC_DIAG_MAX_MESSAGES * EC_DIAG_MESSAGE_BUF_SIZE);
    m_pbyDiagMessageMem = EC_NULL;
    // The message handles point into the block just freed.
    for (EC_T_DWORD i = 0; i < EC_DIAG_MAX_MESSAGES; i++) {
        m_aDiagMessages[i].pMessage       = EC_NULL;
        m_aDiagMessages[i].wMessageLength = 0;
    }
    m_apSlaveObjects          = EC_NULL;
    m_apMasterSlave           = EC_NULL;
    m_apCfgSlave              = EC_NULL;
    m_apCfgSlaveObjects       = EC_NULL;
    m_apConSlaveObjects       = EC_NULL;
    m_apDiagSlaveObjects      = EC_NULL;
    m_apCfgAddressListObjects = EC_NULL;
    m_apConAddressListObjects = EC_NULL;
    m_pObjectDict             = EC_NULL;
    // This and the entry pointers after it point into the freed table.
    m_pSdoCurInfoObjEntry     = EC_NULL;
    m_pEntry0x1008            = EC_NULL;
    m_pEntry0x1009            = EC_NULL;
    m_pEntry0x100A            = EC_NULL;
    m_pEntry0x10F3            = EC_NULL;
    m_pEntry0x2004            = EC_NULL;
    m_pObject3000 = m_pObject8000 = m_pObject9000 = m_pObjectA000 = m_pObjectF000 = EC_NULL;
    m_dwNumAllocObjectDict     = 0;
    // With a maximum of 0 the range checks of the per-slave lookups reject every index.
    m_wMaxSlavesObjs          = 0;
}

EC_T_OBJECTDICT* CEcSdoServ::GetObjectHandle(EC_T_WORD wIndex) const
{
    // A table whose 0xF000 object is not yet known counts as empty.
    if ((m_pObjectDict == EC_NULL) || (m_pObjectF000 == EC_NULL)) {
        return EC_NULL;
    }
    EC_T_OBJECTDICT* pFrom = m_pObjectDict;
    // Starting at 0xF000 spares the walk over the master and per-slave objects.
    if (wIndex >= 0xF000) {
        pFrom = m_pObjectF000;
    } else if (wIndex >= 0x3000) {
        /* the per-slave ranges are contiguous: index arithmetic */
        const EC_T_WORD        awBase[] = {0x3000, 0x8000, 0x9000, 0xA000};
        EC_T_OBJECTDICT* const apObj[]  = {m_pObject3000, m_pObject8000, m_pObject9000, m_pObjectA000};
        for (EC_T_DWORD i = 0; i < 4; i++) {
            // With 16 slaves, 0x8005 is 0x5005 above the first base and fails there, but is 5
            // above 0x8000 and gives the sixth object of that range. The lower bound is tested
            // first because the difference would otherwise be negative and turn huge in the cast.
            if ((wIndex >= awBase[i]) && ((EC_T_DWORD)(wIndex - awBase[i]) < m_wMaxSlavesObjs)) {
                return apObj[i] + (wIndex - awBase[i]);
            }
        }
        // An index from 0x3000 to 0xEFFF outside these ranges has no object, so no search follows.
        return EC_NULL;
    }
    for (EC_T_OBJECTDICT* p = pFrom; p->wIndex != 0xFFFF; p++) {
        if (p->wIndex == wIndex) {
            return p;
        }
        // The search relies on the objects below 0x3000 standing first: a miss ends at the first
        // per-slave object instead of passing all of them.
        if ((wIndex < 0x3000) && (p->wIndex >= 0x3000)) {
            break;
        }
    }
    return EC_NULL;
}

const EC_T_SDOINFOENTRYDESC* CEcSdoServ::GetEntryDesc(const EC_T_OBJECTDICT* pObjEntry, EC_T_BYTE bySubindex) const
{
    if ((pObjEntry == EC_NULL) || (pObjEntry->pEntryDesc == EC_NULL)) {
        return EC_NULL;
    }
    if (pObjEntry->oObjDesc.byObjCode == OBJCODE_ARR) {
        // An array has just two descriptions, so sub-indices above its element count also get one;
        // the caller has to check the count.
        return &pObjEntry->pEntryDesc[(bySubindex == 0) ? 0 : 1];
    }
    /* the tables of the objects that grow are as long as they may grow, the others as their description */
    EC_T_BYTE byTableMax = pObjEntry->oObjDesc.byMaxSubIndex;
    if (pObjEntry == m_pEntry0x10F3) {
        byTableMax = C_byMax10F3;
    } else if (pObjEntry == m_pEntry0x2004) {
        byTableMax = C_byMax2004;
    } else if (pObjEntry->oObjDesc.byObjCode == OBJCODE_NONE) {
        // Here the object code NONE stands for an address list, so any object given that code
        // needs a description table of this full length.
        byTableMax = C_byMaxAddrList;
    }
    return (bySubindex <= byTableMax) ? &pObjEntry->pEntryDesc[bySubindex] : EC_NULL;
}

EC_T_DWORD CEcSdoServ::GetEntryBitLength(EC_T_WORD wIndex, EC_T_BYTE bySubindex, EC_T_WORD* pwBitLength) const
{
    if (pwBitLength == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // An unknown object and a sub-index beyond the table end in the same error, because
    // GetEntryDesc passes a null object on as null. The output is then left untouched.
    const EC_T_SDOINFOENTRYDESC* pDesc = GetEntryDesc(GetObjectHandle(wIndex), bySubindex);
    if (pDesc == EC_NULL) {
        return EC_E_INVALIDINDEX;
    }
    *pwBitLength = pDesc->wBitLength;
    return EC_E_NOERROR;
}

EC_T_BYTE CEcSdoServ::LiveMaxSubIndex(const EC_T_OBJECTDICT* pObjEntry) const
{
    // A plain variable has no count in front of its value, and an object without a record has no
    // byte to read.
    if ((pObjEntry->oObjDesc.byObjCode == OBJCODE_VAR) || (pObjEntry->pVarPtr == EC_NULL)) {
        return pObjEntry->oObjDesc.byMaxSubIndex;
    }
    return *(const EC_T_BYTE*)pObjEntry->pVarPtr;
}

EC_T_DWORD CEcSdoServ::GetObjectLength(EC_T_WORD wIndex, EC_T_BYTE bySubindex, const EC_T_OBJECTDICT* pObjEntry,
                                       EC_T_BOOL bCompleteAccess) const
{
    if (pObjEntry == EC_NULL) {
        return 0;
    }
    const EC_T_BYTE byCode = pObjEntry->oObjDesc.byObjCode;
    if (bCompleteAccess) {
        if (byCode == OBJCODE_VAR) {
            return 0;
        }
        // In complete access sub-index 0 is padded to 16 bits; starting at sub-index 1 leaves it
        // out.
        const EC_T_DWORD dwHdr = (bySubindex == 0) ? 2 : 0;
        if (byCode == OBJCODE_ARR) {
            const EC_T_SDOINFOENTRYDESC* pElem = GetEntryDesc(pObjEntry, 1);
            const EC_T_BYTE byCount = (pObjEntry->pVarPtr == EC_NULL) ? 0 : *(const EC_T_BYTE*)pObjEntry->pVarPtr;
            // Each element is rounded up to bytes and multiplied by the live count: five 32-bit
            // elements give 20 bytes, or 22 with sub-index 0.
            return ((EC_T_DWORD)pElem->wBitLength + 7) / 8 * byCount + dwHdr;
        }
        EC_T_DWORD dwBits = 0;
        // Bits are added up first and rounded once, so small entries share bytes: eight 1-bit
        // entries and one of 16 bits take 3 bytes. The counter is wider than a byte because a byte
        // could never pass a highest sub-index of 255.
        for (EC_T_DWORD s = (bySubindex == 0) ? 1 : bySubindex; s <= pObjEntry->oObjDesc.byMaxSubIndex; s++) {
            const EC_T_SDOINFOENTRYDESC* pDesc = GetEntryDesc(pObjEntry, (EC_T_BYTE)s);
            dwBits += (pDesc == EC_NULL) ? 0 : pDesc->wBitLength;
        }
        return (dwBits + 7) / 8 + dwHdr;
    }
    if (byCode != OBJCODE_VAR) {
        if (bySubindex == 0) {
            // Read alone, sub-index 0 is one byte, although it fills two in the record.
            return 1;
        }
        if ((wIndex == 0x10F3) && (bySubindex >= EC_DIAG_FIRST_MSG_SUBINDEX)) {
            // Messages vary in length, so the stored length counts here and not the description;
            // an empty slot gives 0.
            return GetDiagMessageLength(bySubindex);
        }
        if ((wIndex == 0x2004) && (bySubindex >= 4)) {
            return 4;
        }
    }
    // A variable ignores the sub-index. Part bytes round up, so a 1-bit entry takes one byte.
    const EC_T_SDOINFOENTRYDESC* pDesc = GetEntryDesc(pObjEntry, (byCode == OBJCODE_VAR) ? 0 : bySubindex);
    return (pDesc == EC_NULL) ? 0 : ((EC_T_DWORD)pDesc->wBitLength + 7) / 8;
}

EC_T_DWORD CEcSdoServ::GetEntryOffset(EC_T_BYTE bySubindex, const EC_T_OBJECTDICT* pObjEntry) const
{
    if (pObjEntry->oObjDesc.byObjCode == OBJCODE_VAR) {
        return 0;
    }
    // Sub-index 0 fills the first 16 bits. If sub-indices 1 and 2 are UNSIGNED8 and UNSIGNED32,
    // sub-index 3 starts at bit 16 + 8 + 32 = 56. Unlike GetObjectLength, this method needs an
    // object that is not null.
    EC_T_DWORD dwBits = 16;
    for (EC_T_DWORD s = 1; s < bySubindex; s++) {
        const EC_T_SDOINFOENTRYDESC* pDesc = GetEntryDesc(pObjEntry, (EC_T_BYTE)s);
        dwBits += (pDesc == EC_NULL) ? 0 : OffsetBits(pDesc);
    }
    return dwBits;
}

EC_T_OBJ3XXX* CEcSdoServ::SlaveInfo(EC_T_DWORD dwSlaveIdx) const
{
    // The records lie a slot size apart, which need not be the size of the structure, so the
    // address is computed in bytes and cast afterwards.
    return ((m_apSlaveObjects == EC_NULL) || (dwSlaveIdx >= m_wMaxSlavesObjs))
               ? EC_NULL
               : (EC_T_OBJ3XXX*)(m_apSlaveObjects + (size_t)dwSlaveIdx * EC_OBJ3XXX_SLOT);
}

EC_T_OBJ9XXX* CEcSdoServ::ConSlave(EC_T_DWORD dwSlaveIdx) const
{
    // Same scheme with the slot size of the connected slaves; callers must expect null for an
    // index out of range.
    return ((m_apConSlaveObjects == EC_NULL) || (dwSlaveIdx >= m_wMaxSlavesObjs))
               ? EC_NULL
               : (EC_T_OBJ9XXX*)(m_apConSlaveObjects + (size_t)dwSlaveIdx * EC_OBJ9XXX_SLOT);
}

