/*
 * The master's side of one link: finds and opens the link driver by name,
 * keeps its function table, the port's MAC address, mode and status, and
 * carries every frame between the master core and the driver. Received frames
 * are pre-processed here (loss simulation, logging, foreign and non-EtherCAT
 * frames, index check, frame store) before the master core sees them.
 * Abstract: the main link device and the cable-redundancy device derive from
 * it.
 */
#ifndef EC_DEVICEBASE_H
#define EC_DEVICEBASE_H

#include "EcType.h"
#include "EcAtomicWord.h"
#include "EcLink.h"
#include "EcFrameTypes.h"
#include "EcFrameLoss.h"

class CZentrel;

class CEcDeviceBase
{
public:
    explicit CEcDeviceBase(EC_T_BOOL bIsRedDevice);
    virtual ~CEcDeviceBase();

    CEcDeviceBase(const CEcDeviceBase&)            = delete;
    CEcDeviceBase& operator=(const CEcDeviceBase&) = delete;

    /* ---- virtual operations, in slot order ---- */
    virtual EC_T_DWORD      OpenDevice(EC_T_VOID* pvLinkParms)                   = 0;
    virtual EC_T_DWORD      CloseDevice(EC_T_BOOL bDeinitForConfiguration)      = 0;
    virtual EC_T_LINKSTATUS LinkGetStatus();
    virtual EC_T_DWORD      LinkGetSpeed();
    virtual EC_T_LINKMODE   LinkGetMode();
    /* pvLinkParms: a link parameter block or a restore block; pvContext: the
     * master's instance id handed back by the receive callback */
    virtual EC_T_DWORD      OpenDeviceBase(EC_T_VOID* pvLinkParms, EC_T_VOID* pvContext,
                                           EC_T_RECEIVEFRAMECALLBACK pfReceiveFrameCallback);
    virtual EC_T_BOOL       RefreshLinkStatus();
    virtual EC_T_DWORD      DeviceFlushRecvFrames();
    virtual EC_T_DWORD      RecvFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
    virtual EC_T_VOID       FreeRecvFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
    virtual EC_T_DWORD      SendFrameDrv(EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
    virtual EC_T_VOID       FrameFree(EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
    /* the frame to go on with, or NULL when the redundancy handling keeps it */
    virtual EC_T_LINK_FRAMEDESC* CableRedFrameHandler(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL bIsRedFrame) = 0;

    /* ---- non-virtual operations ---- */
    EC_T_DWORD CloseDeviceBase(EC_T_BOOL bDeinitForConfiguration);
    EC_T_VOID  SetMaster(CZentrel* pMaster);
    CZentrel*  GetMaster() const { return m_pMaster; }
    EC_T_VOID  SetMacAddress(ETHERNET_ADDRESS oMacAddress) { m_oLinkMacAddress = oMacAddress; }
    const ETHERNET_ADDRESS& GetMacAddress() const { return m_oLinkMacAddress; }
    EC_T_VOID  ForceLinkStatus(EC_T_LINKSTATUS eLinkStatus) { m_ELinkStatusForced = eLinkStatus; }
    EC_T_BOOL  IsLinkStatusForced() const { return (m_ELinkStatusForced != eLinkStatus_UNDEFINED) ? EC_TRUE : EC_FALSE; }

    EC_T_DWORD FrameAlloc(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_DWORD dwSize);
    EC_T_DWORD FrameSendAndFree(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_FRAME_TYPE eFrameType, EC_T_BOOL bIsDbgFrame);

    /* polls the driver for received frames; dwCycEntryIdxToProcess tells the
     * master's frame store which cyclic frames to process now (0xFFFFFFFF: all) */
    EC_T_DWORD HandleLinkPolling(EC_T_DWORD dwCycEntryIdxToProcess);
    /* an interrupt-mode delivery of a received frame: pre-processed under the redundancy lock, then processed */
    EC_T_VOID ProcessFrameOnDelivery(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL* pbFrameProcessed);
    EC_T_LINK_FRAMEDESC* PreProcessFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_DWORD dwCycEntryIdxToProcess);
    /* a frame taken from the driver, counted in the dictionary */
    EC_T_VOID CountReceivedFrame()
    {
        if (m_pdwRxFrameCrt != EC_NULL) {
            EcWordAddRelaxed(m_pdwRxFrameCrt, (EC_T_DWORD)1);
        }
    }
    EC_T_BOOL  IsEcatFrame(const EC_T_LINK_FRAMEDESC* pLinkFrameDesc) const;
    EC_T_VOID  LogFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL bIsRedFrame);
    EC_T_DWORD LinkIoctl(EC_T_DWORD dwCode, EC_T_LINK_IOCTLPARMS* pParms);

    EC_T_BOOL  IsOpened() const { return m_bOpened; }
    EC_T_BOOL  IsRedDevice() const { return m_bIsRedDevice; }
    EC_T_BOOL  IsSendEnabled() const { return m_bSendEnabled; }
    EC_T_BOOL  IsReceiveEnabled() const { return m_bReceiveEnabled; }
    EC_T_BOOL  IsLinkLayerFrameAllocSupported() const { return m_bLinkLayerFrameAllocSupported; }
    EC_T_BOOL  IsFramesTypeRequired() const { return m_bIsFramesTypeRequired; }
    EC_T_BOOL  IsFlushFramesRequired() const { return m_bIsFlushFramesRequired; }
    /* the driver sends from the caller's buffer and no send loss is simulated */
    EC_T_BOOL  IsPlainSend() const { return (!m_bLinkLayerFrameAllocSupported && !m_oTxFrameLoss.IsOn()) ? EC_TRUE : EC_FALSE; }
    EC_T_LINKSTATUS GetLinkStatusStored() const { return m_ELinkStatus; }
    EC_T_LINKMODE   GetLinkModeStored() const { return m_eLinkMode; }
    const EC_T_CHAR* GetDriverIdent() const { return m_szDriverIdent; }
    EC_T_LINK_DRV_DESC* GetLinkDrvDesc() { return &m_LinkDrvDesc; }
    /* handed out for one setting: the master's cyclic path takes it up from its next cycle on */
    CEcFrameLoss* TxFrameLoss();
    CEcFrameLoss* RxFrameLoss();

protected:
    /* the master's device state bits of the frame logger's flags */
    EC_T_DWORD LogFrameStateFlags() const;
    EC_T_VOID  CallLogFrame(EC_T_DWORD dwFlags, EC_T_DWORD dwSize, EC_T_BYTE* pbyFrame);
    /* the frame's datagram chain lies within what was received; a malformed frame is counted and logged */
    EC_T_BOOL  IsWellFormedFrame(const EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
    EC_T_DWORD RegisterAndOpenDriver(EC_T_LINK_PARMS* pLinkParms, EC_T_VOID* pvContext,
                                     EC_T_RECEIVEFRAMECALLBACK pfReceiveFrameCallback);
    EC_T_DWORD TakeOverDriver(EC_T_LINK_DEV_RESTORE_PARAM* pRestore, EC_T_RECEIVEFRAMECALLBACK pfReceiveFrameCallback);
    EC_T_VOID  ReadDriverProperties();
    /* link parameters, polling, MAC addresses and link-up into the master's dictionary */
    EC_T_VOID  TellObjectDictionary();
    EC_T_VOID  DeleteRecvFrameLock();
    EC_T_LOG_PARMS* LogParms() const;
    EC_T_DWORD InstanceId() const;

    EC_T_CHAR           m_szDriverIdent[EC_DRIVER_IDENT_MAXLEN];
    EC_T_BOOL           m_bOpened;
    EC_T_BOOL           m_bIsRedDevice;
    EC_T_VOID*          m_pvLinkInstance;
    CZentrel*           m_pMaster;
    ETHERNET_ADDRESS    m_oLinkMacAddress;
    EC_T_WORD           m_wRes;
    EC_T_BOOL           m_bLinkLayerFrameAllocSupported;
    EC_T_BOOL           m_bIsFramesTypeRequired;
    EC_T_BOOL           m_bIsFlushFramesRequired;
    EC_T_LINKMODE       m_eLinkMode;
    EC_T_LINKSTATUS     m_ELinkStatus;
    EC_T_LINKSTATUS     m_ELinkStatusForced;
    EC_T_BOOL           m_bReceiveEnabled;
    EC_T_BOOL           m_bSendEnabled;
    EC_T_DWORD*         m_pdwTxFrameCrt;
    EC_T_DWORD*         m_pdwRxFrameCrt;
    EC_T_DWORD*         m_pdwCycFrameCrt;
    EC_T_DWORD*         m_pdwCycDgramCrt;
    EC_T_DWORD*         m_pdwAcycFrameCrt;
    EC_T_DWORD*         m_pdwAcycDgramCrt;
    EC_T_DWORD*         m_pdwTxBytesSecondCrt;
    EC_T_DWORD*         m_pdwTxBytesCycleCrt;
    CEcFrameLoss        m_oTxFrameLoss;
    CEcFrameLoss        m_oRxFrameLoss;
    EC_T_VOID*          m_pvRecvFrameLock;
    EC_T_LINK_DRV_DESC  m_LinkDrvDesc;
};

/* an acyclic frame whose send the driver refuses with a full queue is
 * offered this many more times */
#define EC_DEVICE_ACYC_SEND_RETRIES 2000

#endif /* EC_DEVICEBASE_H */
