/*
 * The cable-redundancy device drives the second master port of a ring. Every
 * frame leaves on both ports: it marks and numbers the two copies, splits
 * auto-increment addressing between the two sides of a break, pairs the
 * returning copies by number, merges their data and working counters, counts
 * the slaves on each side and reports line breaks and repairs. To the master
 * core both cases look like one intact line.
 */
#ifndef EC_REDDEVICE_H
#define EC_REDDEVICE_H

#include "EcDeviceBase.h"
#include "EcMemLog.h"
#include "EcTimer.h"

class CEcDevice;
struct _EC_T_DEVICE_FRAMEDESC;

#define EC_RED_FRAME_BUFFER_LEN 1518
#define EC_RED_UNPROC_SLOTS     64
#define EC_RED_UNPROC_FRAME_LEN 1520
/* redundancy-port frames kept in the driver's receive buffers until the polling round ends */
#define EC_RED_LENT_MAX         8
/* byte 6 of a frame (first byte of the source address): the redundancy copy */
#define EC_RED_MARK_BIT         ((EC_T_BYTE)0x08)

/* one received frame waiting for its partner */
typedef struct _EC_RED_UNPROC_SLOT
{
    EC_T_LINK_FRAMEDESC oDesc; /* points at abyFrame; while the frame is lent, the driver's descriptor of it */
    EC_T_BYTE           abyFrame[EC_RED_UNPROC_FRAME_LEN];
} EC_RED_UNPROC_SLOT;

/* frames of one port waiting for their partner, oldest at the tail */
typedef struct _EC_RED_UNPROC_T
{
    EC_T_DWORD          dwNum;
    EC_T_DWORD          dwHeadIdx;
    EC_T_DWORD          dwTailIdx;
    EC_RED_UNPROC_SLOT* pbyFrames;
} EC_RED_UNPROC_T;

class CEcRedDevice : public CEcDeviceBase
{
public:
    explicit CEcRedDevice(CEcDevice* poEcDevice);
    ~CEcRedDevice() override;

    EC_T_DWORD OpenDevice(EC_T_VOID* pvLinkParms) override;
    EC_T_DWORD CloseDevice(EC_T_BOOL bDeinitForConfiguration) override;
    EC_T_DWORD DeviceFlushRecvFrames() override;
    EC_T_LINK_FRAMEDESC* CableRedFrameHandler(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL bIsRedFrame) override;
    virtual EC_T_DWORD InitInstance(EC_T_VOID* pvUnused);

    /* prepares both copies of a frame before the main device sends them */
    EC_T_VOID GenerateRedFrame(struct _EC_T_DEVICE_FRAMEDESC* pDevFrameDesc);
    /* the same with the lines' send states given; bAddressing FALSE: the frame holds no auto-increment or
     * system-time datagram, whose addressing the two copies split. A redundancy copy in the main copy's own
     * buffer is left for the caller to mark when the main copy has gone out. */
    EC_T_VOID PrepareRedCopy(struct _EC_T_DEVICE_FRAMEDESC* pDevFrameDesc, EC_T_BOOL bOnMain, EC_T_BOOL bOnRed,
                             EC_T_BOOL bAddressing);

    /* interrupt-mode delivery of a frame of the redundancy port */
    EC_T_DWORD ReceiveFrameCallback(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL* pbFrameProcessed);
    static EC_T_DWORD ReceiveFrameCallbackStatic(EC_T_VOID* pvContext, EC_T_LINK_FRAMEDESC* pLinkFrameDesc,
                                                 EC_T_BOOL* pbFrameProcessed);

    EC_T_BYTE* RedFrameBuffer() const { return m_pbyRedFrame; }
    /* marks a frame as the redundancy copy, or as the main copy; inline, as both copies of every cyclic frame are */
    static EC_T_VOID SetRedMark(EC_T_BYTE* pbyFrame, EC_T_BOOL bRedCopy)
    {
        if (bRedCopy) {
            pbyFrame[EC_FRAME_SRC_MAC_OFFSET] |= EC_RED_MARK_BIT;
        } else {
            pbyFrame[EC_FRAME_SRC_MAC_OFFSET] &= (EC_T_BYTE)~EC_RED_MARK_BIT;
        }
    }
    /* a datagram whose addressing differs between the two copies: auto-increment, or the system time's FRMW */
    static EC_T_BOOL SplitsAddressing(const ETYPE_EC_CMD_HEADER* pHdr);
    EC_T_VOID  ClearLinkWasConnected() { m_bLinkWasConnected = EC_FALSE; }
    /* partner time-outs charged to the main / redundancy line, and whether it is taken as losing frames */
    EC_T_DWORD MainFrameLossCnt() const { return m_dwMainFrameLossCnt; }
    EC_T_DWORD RedFrameLossCnt() const { return m_dwRedFrameLossCnt; }
    EC_T_BOOL  IsMainFrameLoss() const { return m_bMainFrameLoss; }
    EC_T_BOOL  IsRedFrameLoss() const { return m_bRedFrameLoss; }
    /* redundancy-port frames queued in the driver's buffers during this polling round */
    EC_T_BOOL  HasLentFrames() const { return (m_dwLentFrames != 0) ? EC_TRUE : EC_FALSE; }
    /* at the round's end: the lent frames still queued are copied into their slots, and every lent buffer goes
     * back to the driver */
    EC_T_VOID  GiveBackLentFrames();
    EC_T_DWORD QueuedFrames(EC_T_BOOL bIsRedFrame) const { return (bIsRedFrame ? m_scRedLineUnproc : m_scMainLineUnproc).dwNum; }

    EC_T_LINK_FRAMEDESC* RedFrameMerge(EC_T_LINK_FRAMEDESC* pMain, EC_T_LINK_FRAMEDESC* pRed);
    EC_T_VOID            RedBreakFrameMerge(EC_T_LINK_FRAMEDESC* pMain, EC_T_LINK_FRAMEDESC* pRed);
    EC_T_VOID            RedProcessQueuedFrames(EC_T_BOOL bIsRedFrame);
    EC_T_VOID            RedGetNumSlaves(const EC_T_LINK_FRAMEDESC* pFrame);

private:
    CEcRedDevice() = delete;

    EC_T_VOID FreeInstance();
    /* a frame on a port whose sending is off: that line's mask is lifted and its state read again */
    EC_T_VOID ReceivedOnDisabledLine(EC_T_BOOL bIsRedFrame);
    /* sending enabled on the redundancy line, or on the main line */
    EC_T_BOOL LineCanSend(EC_T_BOOL bRedLine) const;
    /* the line can send and a frame came back on it lately: a frame of the other line that goes on alone holds one
     * half of the bus, the count of its AL-status read is no count of the bus */
    EC_T_BOOL LineMayAnswer(EC_T_BOOL bRedLine) const;
    /* partner not come in time on the other line: charged once per time-out */
    EC_T_VOID ChargePartnerTimeout(EC_T_BOOL bIsRedFrame);
    /* bLend: a polled redundancy-port frame, kept in the driver's buffer (its descriptor's frame is taken) */
    EC_T_VOID QueueFrame(EC_RED_UNPROC_T* pQueue, EC_T_LINK_FRAMEDESC* pFrame, EC_T_BOOL bLend);

    /* the queued frame of that number, with every older one removed; NULL when none */
    EC_RED_UNPROC_SLOT* TakePartner(EC_RED_UNPROC_T* pQueue, EC_T_BYTE byFrameNum);
    EC_T_VOID ApplyDgramAddressing(EC_T_BYTE* pbyMain, EC_T_BYTE* pbyRed, EC_T_DWORD dwSize);
    EC_T_VOID RedirectSystemTime(EC_T_BYTE* pbyRedDgram);
    EC_T_VOID MergeDgrams(EC_T_BYTE* pbyMain, EC_T_DWORD dwMainSize, const EC_T_BYTE* pbyRed, EC_T_DWORD dwRedSize,
                          EC_T_BOOL bBreak, EC_T_BOOL* pbNotify);
    /* the line-state step at the AL-status read: w on main, w on red as they came back */
    EC_T_VOID LineStateAtAlStatus(EC_T_WORD wMainWkc, EC_T_WORD wRedWkc, EC_T_BOOL* pbNotify);
    EC_T_VOID SingleLineStateAtAlStatus(EC_T_WORD wMain, EC_T_WORD wRed, EC_T_BOOL* pbNotify);
    EC_T_VOID NotifyLineState();
    EC_T_WORD FirstDgramOffset() const;

    EC_T_BOOL           m_bLinkWasConnected;
    CEcDevice*          m_poEcDevice;
    EC_RED_UNPROC_T     m_scMainLineUnproc;
    EC_T_DWORD          m_dwMainFrameLossCnt;
    EC_T_BOOL           m_bMainFrameLoss;
    EC_T_DWORD          m_dwMainHeardMs; /* the master's millisecond count when a frame last came back on the line */
    EC_RED_UNPROC_T     m_scRedLineUnproc;
    EC_T_DWORD          m_dwRedFrameLossCnt;
    EC_T_BOOL           m_bRedFrameLoss;
    EC_T_DWORD          m_dwRedHeardMs;
    CEcTimer            m_oUnprocTimeout;
    EC_T_BYTE*          m_pbyRedFrame;
    EC_T_BYTE           m_byRedFrameId;
    EC_T_MEMORY_LOGGER* m_pMLog;
    /* polling without split frame processing: a polled frame stays the master's until it frees it, and one
     * thread polls both ports */
    EC_T_BOOL           m_bLendFrames;
    EC_T_DWORD          m_dwLentFrames;
    EC_RED_UNPROC_SLOT* m_apLentSlots[EC_RED_LENT_MAX]; /* slots of the redundancy line's queue */
};

#endif /* EC_REDDEVICE_H */
