/*
 * Base of a frame logger that looks into EtherCAT frames: installed on a
 * master instance's frame-log multiplexer, it walks each frame datagram by
 * datagram and hands every datagram that lies whole inside the frame to
 * DatagramHandler, which a derived spy overrides.
 */
#ifndef FRAME_SPY_H
#define FRAME_SPY_H

#include "FrameLogMultiplexer.h"

class CFrameSpy
{
public:
    virtual EC_T_VOID Reset(EC_T_DWORD dwMasterId);
    virtual ~CFrameSpy();

    /* enables the instance's multiplexer and joins it once; returns the enable status
     * (EC_E_INVALIDPARM for an id outside 0 to 11, which installs nothing) */
    EC_T_DWORD Install(EC_T_DWORD dwMasterId);
    EC_T_VOID  Uninstall();
    EC_T_DWORD GetMasterId() const { return m_dwMasterId; }

    static EC_T_VOID StaticFrameHandler(EC_T_VOID* pvContext, EC_T_DWORD dwLogFlags, EC_T_DWORD dwFrameSize,
                                        EC_T_BYTE* pbyFrame);
    /* the datagram walk of one Ethernet frame (EtherType 0x88A4, untagged) */
    virtual EC_T_VOID FrameHandler(EC_T_DWORD dwLogFlags, EC_T_DWORD dwFrameSize, EC_T_BYTE* pbyFrame);
    /* one datagram: its 10-byte header at pbyDatagram, dwDatagramLen bytes with data and working counter */
    virtual EC_T_VOID DatagramHandler(EC_T_DWORD dwLogFlags, EC_T_DWORD dwFrameSize, EC_T_BYTE* pbyFrame,
                                      EC_T_BYTE* pbyDatagram, EC_T_DWORD dwDatagramLen);

protected:
    CFrameSpy() = default;
    CFrameSpy(const CFrameSpy&) = delete;
    CFrameSpy& operator=(const CFrameSpy&) = delete;

private:
    EC_T_DWORD m_dwMasterId = FRAME_LOG_NO_MASTER;
};

#endif /* FRAME_SPY_H */
