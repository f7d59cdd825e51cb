/*
 * Manages the life of one frame slot and of the datagram table it owns. InitInstance allocates the
 * table, Renew resets everything else around it, and FreeInstance gives it back. Table pointer and
 * capacity must change together, because the capacity decides whether a table is reused and is
 * also the size booked off.
 */
#include "EcSlaveFrame.h"

#include <new>
#include <string.h>

#include "EcCfgMem.h"

CEcSlaveFrame::CEcSlaveFrame()
    : m_pSlaveFrameDesc(EC_NULL),
      m_p88A4Header(EC_NULL),
      m_pLastEcCmdHeader(EC_NULL),
      m_aEcCmdDesc(EC_NULL),
      m_nNumCmdsInFrame(0),
      m_nSpace(0),
      m_retry(0),
      m_wRetryStart(0),
      m_byEcCmdHeaderIDX(0),
      m_dwCmdDescCapacity(0)
{
    memset(m_EthernetFrame, 0, sizeof(m_EthernetFrame));
}

EC_T_DWORD CEcSlaveFrame::InitInstance(EC_T_DWORD dwMaxCmdsPerFrame, EC_T_MEMORY_LOGGER* pMLog)
{
    m_timeout.Stop();
    if ((m_aEcCmdDesc != EC_NULL) && (m_dwCmdDescCapacity == dwMaxCmdsPerFrame)) {
        return EC_E_NOERROR;
    }
    // Leaves a null table and capacity 0, so if the allocation below fails, a later call starts
    // from a consistent slot.
    FreeInstance(m_dwCmdDescCapacity, pMLog);
    m_aEcCmdDesc = (ECAT_SLAVECMD_DESC*)EcCfgAlloc(pMLog, dwMaxCmdsPerFrame * sizeof(ECAT_SLAVECMD_DESC));
    if (m_aEcCmdDesc == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    m_dwCmdDescCapacity = dwMaxCmdsPerFrame;
    return EC_E_NOERROR;
}

EC_T_VOID CEcSlaveFrame::FreeInstance(EC_T_DWORD dwMaxCmdsPerFrame, EC_T_MEMORY_LOGGER* pMLog)
{
    EC_UNREFPARM(dwMaxCmdsPerFrame);
    EcCfgFree(pMLog, m_aEcCmdDesc, m_dwCmdDescCapacity * sizeof(ECAT_SLAVECMD_DESC));
    m_aEcCmdDesc        = EC_NULL;
    m_dwCmdDescCapacity = 0;
}

EC_T_VOID CEcSlaveFrame::Renew()
{
    // The constructor nulls both members; without these copies the table would be lost.
    ECAT_SLAVECMD_DESC* aCmds    = m_aEcCmdDesc;
    const EC_T_DWORD    dwCmds   = m_dwCmdDescCapacity;
    this->~CEcSlaveFrame();
    new (this) CEcSlaveFrame();
    m_aEcCmdDesc        = aCmds;
    m_dwCmdDescCapacity = dwCmds;
}

EC_T_VOID CEcSlaveFrame::FreeSlots(CEcSlaveFrame*& aoFrames, EC_T_DWORD dwNum, EC_T_MEMORY_LOGGER* pMLog)
{
    if (aoFrames == EC_NULL) {
        return;
    }
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwNum; dwIdx++) {
        aoFrames[dwIdx].FreeInstance(aoFrames[dwIdx].m_dwCmdDescCapacity, pMLog);
        // Destroyed by hand, since the array is released as one block of bytes.
        aoFrames[dwIdx].~CEcSlaveFrame();
    }
    EcCfgFree(pMLog, aoFrames, (size_t)dwNum * sizeof(CEcSlaveFrame));
    aoFrames = EC_NULL;
}
