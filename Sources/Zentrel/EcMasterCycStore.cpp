/*
 * CZentrel: split frame processing of the cyclic frames. Each cyclic entry
 * has its own frame store, filled by the receive path (EcMasterRecv.cpp) and
 * emptied by the user job of that entry, and its own aligned buffer, so that
 * jobs of different entries may process their frames on different tasks.
 */
#include "EcMaster.h"

#include <new>
#include <string.h>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcFrameStore.h"
#include "EcOs.h"

namespace {

// Gives each cyclic entry a frame store and an aligned buffer, and later drains those stores into
// the frame processing. CreateCycEntryRxStore runs once per entry, and entry 0 has to come first
// because it allocates the arrays the other entries index. ProcessStoredCycFrames and
// ProcessStoredAcycFrames check the feature flag and hand their stores to ProcessStoredFrames,
// which takes frames oldest first. While split processing is off, no stores are created here and
// both drain calls are refused.
const EC_T_DWORD EC_CYC_ENTRY_ALL = 0xFFFFFFFF;

} // namespace

EC_T_DWORD CZentrel::CreateCycEntryRxStore(EC_T_DWORD dwEntry)
{
    if (!m_FeatureField.bSplittedFrameProcessing) {
        /* the entries share the acyclic buffer */
        m_apwAlignedCycCmdBuffers = &m_pwAlignedAcycCmdBuffer;
        return EC_E_NOERROR;
    }
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    if (dwEntry == 0) {
        m_apPendingCycRxFrames    = (CEcFrameStore**)EcCfgAlloc(pMLog, m_dwNumCycConfigEntries * sizeof(CEcFrameStore*));
        m_apwAlignedCycCmdBuffers = (EC_T_WORD**)EcCfgAlloc(pMLog, m_dwNumCycConfigEntries * sizeof(EC_T_WORD*));
        if ((m_apPendingCycRxFrames == EC_NULL) || (m_apwAlignedCycCmdBuffers == EC_NULL)) {
            return EC_E_NOMEMORY;
        }
        for (EC_T_DWORD dwIdx = 0; dwIdx < m_dwNumCycConfigEntries; dwIdx++) {
            m_apwAlignedCycCmdBuffers[dwIdx] = (EC_T_WORD*)EcCfgAlloc(pMLog, C_dwCycFrameBufLen);
            if (m_apwAlignedCycCmdBuffers[dwIdx] == EC_NULL) {
                return EC_E_NOMEMORY;
            }
        }
    }
    // A later entry gets here without the arrays only if entry 0 was not set up before it.
    if (m_apPendingCycRxFrames == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    EC_T_VOID* pvStore = EcCfgAlloc(pMLog, sizeof(CEcFrameStore));
    if (pvStore == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    // Placed into configuration memory, so the store must not go through a plain delete. It enters
    // the array before InitInstance, so it can still be reached there if that call fails.
    m_apPendingCycRxFrames[dwEntry] = new (pvStore) CEcFrameStore(pMLog);
    return m_apPendingCycRxFrames[dwEntry]->InitInstance(C_dwCycFrameBufLen, m_aCyclicEntryMgmtDesc[dwEntry].wNumFrames);
}

ETYPE_EC_CMD_HEADER* CZentrel::AlignedCycCmdHeader(EC_T_BYTE* pbyHdr, EC_T_DWORD dwWireLen, EC_T_DWORD dwEntry)
{
    // Only an odd address needs the copy: 0x1001 & 1 is 1, while 0x1002 is used in place.
    if ((((uintptr_t)pbyHdr) & 1) == 0) {
        return (ETYPE_EC_CMD_HEADER*)pbyHdr;
    }
    /* this datagram only (header, data, working counter), not the rest of the frame */
    EC_T_WORD* pwBuffer = (m_apPendingCycRxFrames != EC_NULL) ? m_apwAlignedCycCmdBuffers[dwEntry] : m_pwAlignedAcycCmdBuffer;
    return AlignedCmdHeader(pbyHdr, dwWireLen, pwBuffer);
}

EC_T_VOID CZentrel::ProcessStoredFrames(CEcFrameStore* pStore, EC_T_BOOL bCyclic)
{
    EC_STORED_FRAME_DESC oStored;
    while ((pStore != EC_NULL) && pStore->TakeOldest(&oStored)) {
        // The lock is taken anew for each frame, so other users of it get a turn between two
        // frames of a long backlog.
        if (m_poProcessEcatFrameLock != EC_NULL) {
            OsLock(m_poProcessEcatFrameLock);
        }
        if (bCyclic) {
            ProcessCycFrame(oStored.pbyFrame, oStored.dwSize);
        } else {
            ProcessAcycFrame(oStored.pbyFrame, oStored.dwSize);
        }
        if (m_poProcessEcatFrameLock != EC_NULL) {
            OsUnlock(m_poProcessEcatFrameLock);
        }
        // Release comes last because processing reads oStored.pbyFrame, which belongs to the store
        // until then.
        pStore->Release(&oStored);
    }
}

EC_T_DWORD CZentrel::ProcessStoredCycFrames(EC_T_DWORD dwEntry)
{
    if (!m_FeatureField.bSplittedFrameProcessing) {
        return EC_E_FEATURE_DISABLED;
    }
    // Without stores, draining all entries has nothing to do and succeeds, but a single entry
    // cannot be named.
    if (m_apPendingCycRxFrames == EC_NULL) {
        return (dwEntry == EC_CYC_ENTRY_ALL) ? EC_E_NOERROR : EC_E_INVALIDPARM;
    }
    if (dwEntry == EC_CYC_ENTRY_ALL) {
        for (EC_T_DWORD dwIdx = 0; dwIdx < m_dwNumCycConfigEntries; dwIdx++) {
            ProcessStoredFrames(m_apPendingCycRxFrames[dwIdx], EC_TRUE);
        }
        return EC_E_NOERROR;
    }
    if (dwEntry >= m_dwNumCycConfigEntries) {
        return EC_E_INVALIDPARM;
    }
    ProcessStoredFrames(m_apPendingCycRxFrames[dwEntry], EC_TRUE);
    return EC_E_NOERROR;
}

EC_T_DWORD CZentrel::ProcessStoredAcycFrames()
{
    if (!m_FeatureField.bSplittedFrameProcessing) {
        return EC_E_FEATURE_DISABLED;
    }
    ProcessStoredFrames(m_pPendingAcycRxFrames, EC_FALSE);
    return EC_E_NOERROR;
}
