/*
 * The main link device: every frame of the master core leaves through it as
 * an EC_T_DEVICE_FRAMEDESC (main copy and redundancy copy). It queues the
 * master core's acyclic frames and sends them within the per-cycle budgets,
 * sends debug text frames, owns the process-data image and the EoE switch,
 * and combines its link state with the redundancy device's.
 */
#ifndef EC_DEVICE_H
#define EC_DEVICE_H

#include <stdarg.h>

#include "EcDeviceBase.h"
#include "EcFiFo.h"
#include "EcMemLog.h"
#include "EcInitMasterParms.h"
#include "EcRedDevice.h"

struct _ECAT_SLAVEFRAME_DESC;
class CEcIoImage;
class CEcEthSwitch;
class CEcRedDevice;

/* one frame on its way out */
typedef struct _EC_T_DEVICE_FRAMEDESC
{
    EC_T_LINK_FRAMEDESC oLinkFrameDesc;    /* main copy */
    EC_T_LINK_FRAMEDESC oRedLinkFrameDesc; /* redundancy copy */
    EC_T_DWORD          dwNumCmdsInFrame;  /* datagrams in the frame, for the counters */
    EC_T_BOOL           bDontSendOnRed;
} EC_T_DEVICE_FRAMEDESC;

/* what the device factory builds the main device with */
typedef struct _EC_DEVICE_CTOR_PARMS
{
    EC_T_INIT_MASTER_PARMS* pInitMasterParms;
    EC_T_MEMORY_LOGGER*     pMLog;
} EC_DEVICE_CTOR_PARMS;

typedef struct _TEthernetCreateSwitch
{
    EC_T_DWORD dwInstanceId;
    EC_T_DWORD dwMaxPorts;
    EC_T_DWORD dwMaxFrames;
    EC_T_DWORD dwMaxMACs;
    EC_T_BOOL  bSwitchToNIC;
    EC_T_BOOL  bEoeDeferredSwitching;
} TEthernetCreateSwitch, EthernetCreateSwitch;

/* debug text frame: 14 bytes Ethernet header, 256 bytes text */
#define EC_DEVICE_DBGMSG_HDR_LEN  14
#define EC_DEVICE_DBGMSG_TEXT_LEN 256
#define EC_DEVICE_DBGMSG_LEN      (EC_DEVICE_DBGMSG_HDR_LEN + EC_DEVICE_DBGMSG_TEXT_LEN)

/* level bits of EthDbgMsg */
#define EC_DEVICE_DBGMSG_LOG  ((EC_T_DWORD)0x1)
#define EC_DEVICE_DBGMSG_SEND ((EC_T_DWORD)0x2)

class CEcDevice : public CEcDeviceBase
{
public:
    explicit CEcDevice(EC_DEVICE_CTOR_PARMS* pParms);
    ~CEcDevice() override;

    /* polls the main port, the last of a polling round: the frames of the redundancy port queued in its driver's
     * buffers meanwhile go back after it */
    EC_T_DWORD HandleLinkPolling(EC_T_DWORD dwCycEntryIdxToProcess)
    {
        const EC_T_DWORD dwRes = CEcDeviceBase::HandleLinkPolling(dwCycEntryIdxToProcess);
        if ((m_pRedDevice != EC_NULL) && m_pRedDevice->HasLentFrames()) {
            m_pRedDevice->GiveBackLentFrames();
        }
        return dwRes;
    }
    EC_T_DWORD OpenDevice(EC_T_VOID* pvLinkParms) override;
    EC_T_DWORD CloseDevice(EC_T_BOOL bDeinitForConfiguration) override;
    EC_T_BOOL  RefreshLinkStatus() override;
    EC_T_LINK_FRAMEDESC* CableRedFrameHandler(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL bIsRedFrame) override;
    virtual EC_T_DWORD InitInstance(EC_DEVICE_CTOR_PARMS* pParms);

    /* frames */
    EC_T_DWORD DeviceFrameDescCreate(EC_T_DEVICE_FRAMEDESC* pDevFrameDesc, EC_T_BOOL bCopyFrame, EC_T_BYTE* pbyFrame,
                                     EC_T_DWORD dwSize);
    EC_T_DWORD DeviceFrameSendAndFree(EC_T_DEVICE_FRAMEDESC* pDevFrameDesc, EC_T_FRAME_TYPE eFrameType);
    /* the master's dictionary counters of frames, bytes and datagrams sent (a frame the master hands
     * the driver itself on a plain line is counted with it) */
    EC_T_VOID  CountSentFrames(EC_T_FRAME_TYPE eFrameType, EC_T_DWORD dwFrames, EC_T_DWORD dwBytes, EC_T_DWORD dwDgrams);
    /* no second line, the driver sends from the caller's buffer and asks for no frame types or flush,
     * no loss simulation either way */
    EC_T_BOOL  IsPlainLine() const;
    /* a second line, and neither driver lends send buffers or simulates send loss */
    EC_T_BOOL  IsPlainRing() const;
    /* both copies of a cyclic frame straight to the drivers, on a plain ring whose main line can send; the
     * first refusal is the result; what went out is added to the counts */
    EC_T_DWORD SendRingCopies(EC_T_DEVICE_FRAMEDESC* pDevFrameDesc, EC_T_BOOL bOnRed, EC_T_BOOL bAddressing,
                              EC_T_DWORD* pdwFrames, EC_T_DWORD* pdwBytes, EC_T_DWORD* pdwDgrams);
    EC_T_VOID  DeviceFrameFree(EC_T_DEVICE_FRAMEDESC* pDevFrameDesc);

    /* acyclic frames queued by the master core */
    EC_T_DWORD SendQueuedFrames(EC_T_WORD* pwNumFrames);
    EC_T_VOID  CancelQueuedFrames(EC_T_DWORD dwCmdResult);
    CFiFoListDyn<struct _ECAT_SLAVEFRAME_DESC*>* DeviceFrameDescFifo() { return m_pDeviceFrameDescFifo; }
    EC_T_VOID* FrameDescLock() const { return m_poFrameDescLock; }

    /* interrupt-mode delivery of a main-line frame */
    EC_T_DWORD ReceiveFrameCallback(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL* pbFrameProcessed);
    static EC_T_DWORD ReceiveFrameCallbackStatic(EC_T_VOID* pvContext, EC_T_LINK_FRAMEDESC* pLinkFrameDesc,
                                                 EC_T_BOOL* pbFrameProcessed);

    /* link state over both lines */
    EC_T_LINKSTATUS GetLinkStatus() const;
    EC_T_BOOL IsSendEnabledOnMain() const;
    EC_T_BOOL IsSendEnabledOnRed() const;

    /* process-data image */
    EC_T_DWORD  CreateImage(EC_T_DWORD nInSize, EC_T_DWORD nOutSize);
    EC_T_BYTE*  ProcessDataPtr(EC_T_DWORD dwSelector, EC_T_DWORD dwOffset, EC_T_DWORD dwSize);
    EC_T_INT    ProcessDataSize(EC_T_DWORD dwSelector);

    /* EoE switch */
    EC_T_DWORD    CreateSwitch(TEthernetCreateSwitch* pCreate);
    CEcEthSwitch* EthernetSwitch() const { return m_pSwitch; }
    /* the switch leaves the device and the instance table, for the caller to delete (NULL without one) */
    CEcEthSwitch* TakeSwitch();
    /* unregisters and deletes the switch */
    EC_T_VOID     DeleteSwitch();

    /* debug text: bit 0 of dwLevel logs it, bit 1 sends it as a frame with the next acyclic frames */
    EC_T_DWORD EthDbgMsg(EC_T_DWORD dwLevel, EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1, const EC_T_CHAR* szMsg,
                         ...);
    EC_T_DWORD EthDbgMsgV(EC_T_DWORD dwLevel, EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1,
                          const EC_T_CHAR* szMsg, va_list vaArgs);

    /* redundancy */
    EC_T_VOID     SetRedConfigured(EC_T_BOOL bRedConfigured) { m_bRedConfigured = bRedConfigured; }
    EC_T_BOOL     IsRedConfigured() const { return m_bRedConfigured; }
    EC_T_VOID     SetRedDevice(CEcRedDevice* pRedDevice);
    CEcRedDevice* GetRedDevice() const { return m_pRedDevice; }

    EC_T_MEMORY_LOGGER* GetMemLog() const { return m_pMLog; }

private:
    EC_T_VOID  FreeInstance();
    /* status; the frames the drivers sent in *pdwNumSent */
    EC_T_DWORD SendOneQueuedFrame(struct _ECAT_SLAVEFRAME_DESC* pDesc, EC_T_DWORD dwSize, EC_T_DWORD* pdwNumSent);
    /* the debug frame of the text, for SendDbgFrame; EC_E_BUSY when the one before was not sent in time */
    EC_T_DWORD QueueDbgFrame(EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1, const EC_T_CHAR* szText);
    EC_T_VOID  SendDbgFrame();
    /* the redundancy device as a link device, NULL without one */
    CEcDeviceBase* RedDeviceBase() const;

    CEcIoImage*                                  m_pIoImage;
    CFiFoListDyn<struct _ECAT_SLAVEFRAME_DESC*>* m_pDeviceFrameDescFifo;
    EC_T_BYTE*                                   m_pbyDbgMsg;
    EC_T_DWORD                                   m_dwDbgFrameLen;
    EC_T_DWORD                                   m_dwDbgFrameState;
    EC_T_VOID*                                   m_poFrameDescLock;
    CEcEthSwitch*                                m_pSwitch;
    EC_T_DWORD                                   m_dwSwitchInstance; /* where the switch is registered */
    EC_T_LINKSTATUS                              m_ELinkStatusNotified;
    EC_T_BOOL                                    m_bRedConfigured;
    CEcRedDevice*                                m_pRedDevice;
    EC_T_MEMORY_LOGGER*                          m_pMLog;
};

#endif /* EC_DEVICE_H */
