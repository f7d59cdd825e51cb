#include "FrameSpy.h"

#include "EcFrameTypes.h"

namespace {

constexpr EC_T_DWORD kEthHeaderLen     = 14;
constexpr EC_T_DWORD kEcatFrameHdrLen  = 2;
constexpr EC_T_DWORD kDatagramHdrLen   = 10;
constexpr EC_T_DWORD kWkcLen           = 2;
constexpr EC_T_DWORD kMinFrameLen      = kEthHeaderLen + 12;
constexpr EC_T_WORD  kEtherTypeEcat    = 0x88A4;
constexpr EC_T_WORD  kDatagramLenMask  = 0x07FF;
constexpr EC_T_BYTE  kMoreDatagramsBit = 0x80;

} // namespace

CFrameSpy::~CFrameSpy()
{
    Uninstall();
}

EC_T_VOID CFrameSpy::Reset(EC_T_DWORD dwMasterId)
{
    /* no instance leaves the list it was in: kept there, it would be called after the spy's end */
    if (dwMasterId == FRAME_LOG_NO_MASTER) {
        Uninstall();
    } else {
        Install(dwMasterId);
    }
}

EC_T_DWORD CFrameSpy::Install(EC_T_DWORD dwMasterId)
{
    if (dwMasterId >= FRAME_LOG_MAX_MASTERS) {
        return EC_E_INVALIDPARM;
    }
    CFrameLogMultiplexer& oMux = G_aLogMultiplexer[dwMasterId];
    const EC_T_DWORD dwRes = oMux.LogFrameEnable(dwMasterId);
    if (m_dwMasterId != dwMasterId) {
        /* a spy sits in one list only: left in another, that list would call it after its end */
        Uninstall();
        if (oMux.AddFrameLogger(this, StaticFrameHandler) != EC_E_NOERROR) {
            return EC_E_NOMEMORY;
        }
        m_dwMasterId = dwMasterId;
    }
    return dwRes;
}

EC_T_VOID CFrameSpy::Uninstall()
{
    if (m_dwMasterId < FRAME_LOG_MAX_MASTERS) {
        G_aLogMultiplexer[m_dwMasterId].RemoveFrameLogger(this, StaticFrameHandler);
    }
    m_dwMasterId = FRAME_LOG_NO_MASTER;
}

EC_T_VOID CFrameSpy::StaticFrameHandler(EC_T_VOID* pvContext, EC_T_DWORD dwLogFlags, EC_T_DWORD dwFrameSize,
                                        EC_T_BYTE* pbyFrame)
{
    ((CFrameSpy*)pvContext)->FrameHandler(dwLogFlags, dwFrameSize, pbyFrame);
}

EC_T_VOID CFrameSpy::FrameHandler(EC_T_DWORD dwLogFlags, EC_T_DWORD dwFrameSize, EC_T_BYTE* pbyFrame)
{
    if (pbyFrame == EC_NULL || dwFrameSize < kMinFrameLen
        || (EC_T_WORD)((pbyFrame[12] << 8) | pbyFrame[13]) != kEtherTypeEcat) {
        return;
    }
    EC_T_DWORD dwOffset = kEthHeaderLen + kEcatFrameHdrLen;
    /* every datagram, header to working counter, must lie inside the frame: the
     * walk ends at the first one that would run past its end */
    while (dwOffset + kDatagramHdrLen + kWkcLen <= dwFrameSize) {
        EC_T_BYTE* pbyDatagram = &pbyFrame[dwOffset];
        const EC_T_DWORD dwDataLen = EcGetWord(&pbyDatagram[6]) & kDatagramLenMask;
        const EC_T_DWORD dwDatagramLen = dwDataLen + kDatagramHdrLen + kWkcLen;
        if (dwDatagramLen > dwFrameSize - dwOffset) {
            return;
        }
        DatagramHandler(dwLogFlags, dwFrameSize, pbyFrame, pbyDatagram, dwDatagramLen);
        if ((pbyDatagram[7] & kMoreDatagramsBit) == 0) {
            return;
        }
        dwOffset += dwDatagramLen;
    }
}

EC_T_VOID CFrameSpy::DatagramHandler(EC_T_DWORD dwLogFlags, EC_T_DWORD dwFrameSize, EC_T_BYTE* pbyFrame,
                                     EC_T_BYTE* pbyDatagram, EC_T_DWORD dwDatagramLen)
{
    EC_UNREFPARM(dwLogFlags);
    EC_UNREFPARM(dwFrameSize);
    EC_UNREFPARM(pbyFrame);
    EC_UNREFPARM(pbyDatagram);
    EC_UNREFPARM(dwDatagramLen);
}
