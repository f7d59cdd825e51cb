/*
 * Slave EEPROM accessor: one operation at a time on the EEPROM (SII) of one
 * slave through its controller's EEPROM interface registers, and the two
 * controller orders that go with it (EEPROM reload, controller reset). The
 * master creates one in its initialisation, routes the replies of the invoke
 * ids 0x20300 to 0x203FF to it and advances it once per master timer cycle
 * through PollEEPROMOp.
 */
#ifndef EC_EEPROM_H
#define EC_EEPROM_H

#include "EcFrameTypes.h"
#include "EcTimer.h"

class CZentrel;
class CEcDevice;
class CEcBusSlave;

typedef enum _EC_T_EEPROM_OPERATION_TYPE
{
    eEEPRomOp_Unknown   = 0,
    eEEPRomOp_Assign    = 1,
    eEEPRomOp_Active    = 2,
    eEEPRomOp_Read      = 3,
    eEEPRomOp_Write     = 4,
    eEEPRomOp_BCppDummy = 0x7FFFFFFF
} EC_T_EEPROM_OPERATION_TYPE;

/* one EEPROM operation ordered by the master interface (32 bytes on the target) */
typedef struct _EC_T_EEPROM_OPERATION_DESC
{
    EC_T_EEPROM_OPERATION_TYPE eReqOperation;
    EC_T_DWORD                 dwClientId;
    EC_T_DWORD                 dwTferId;
    CEcBusSlave*               poBusSlave; /* the target, addressed by its station address */
    union
    {
        struct
        {
            EC_T_WORD   wEEPromAddr; /* word address */
            EC_T_WORD*  pwData;
            EC_T_DWORD  dwLen;       /* words */
            EC_T_DWORD* pdwNumReadData;
        } ReadWrite;
        struct
        {
            EC_T_BOOL* pbSlavePDIAccessActive;
            EC_T_BOOL  bSlavePDIAccessEnable;
            EC_T_BOOL  bForceAssign;
        } PDIAccess;
        /* eReqOperation eEEPRomOp_Unknown: an order of the controller itself, prepared when the order runs */
        struct
        {
            EC_T_WORD wStationAddress;
            EC_T_BOOL bReset; /* a controller reset, else an EEPROM reload */
        } Controller;
    } u;
} EC_T_EEPROM_OPERATION_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_EEPROM_OPERATION_DESC, 32);


/* states of the accessor; 58 to 63 are the operations, reached when one ends well */
typedef enum _ECEEP_T_EEPROMOPSTATE
{
    eepsm_unknown                    = 0,
    eepsm_idle                       = 1,
    eepsm_start                      = 2,
    eepsm_initial_eep_check          = 3,
    eepsm_initial_eep_check_wait     = 4,
    eepsm_initial_eep_check_done     = 5,
    eepsm_initial_eep_clear_err      = 6,
    eepsm_initial_eep_clear_err_wait = 7,
    eepsm_initial_eep_clear_err_done = 8,
    eepsm_assign_rdassignment        = 9,
    eepsm_assign_rdassignment_wait   = 10,
    eepsm_assign_rdassignment_done   = 11,
    eepsm_assign_wrassignment        = 12,
    eepsm_assign_wrassignment_wait   = 13,
    eepsm_assign_wrassignment_done   = 14,
    eepsm_active_rdactive            = 15,
    eepsm_active_rdactive_wait       = 16,
    eepsm_active_rdactive_done       = 17,
    eepsm_checkassignment            = 18,
    eepsm_checkassignment_wait       = 19,
    eepsm_checkassignment_done       = 20,
    eepsm_upload_start               = 21,
    eepsm_upload_cmd                 = 22,
    eepsm_upload_cmd_wait            = 23,
    eepsm_upload_cmd_done            = 24,
    eepsm_upload_data                = 25,
    eepsm_upload_data_wait           = 26,
    eepsm_upload_data_done           = 27,
    eepsm_download_start             = 28,
    eepsm_download_cmd               = 29,
    eepsm_download_cmd_wait          = 30,
    eepsm_download_cmd_done          = 31,
    eepsm_read_eep_status_reg        = 32,
    eepsm_read_eep_status_reg_wait   = 33,
    eepsm_read_eep_status_reg_done   = 34,
    eepsm_correct_crc_checksum       = 35,
    eepsm_read_crc_area_cmd          = 36,
    eepsm_read_crc_area_cmd_wait     = 37,
    eepsm_read_crc_area_cmd_done     = 38,
    eepsm_read_crc_area_status       = 39,
    eepsm_read_crc_area_status_wait  = 40,
    eepsm_read_crc_area_status_done  = 41,
    eepsm_read_crc_area_data         = 42,
    eepsm_read_crc_area_data_wait    = 43,
    eepsm_read_crc_area_data_done    = 44,
    eepsm_crc_area_eval_checksum     = 45,
    eepsm_write_checksum_cmd         = 46,
    eepsm_write_checksum_cmd_wait    = 47,
    eepsm_write_checksum_cmd_done    = 48,
    epsm_write_checksum_status       = 49,
    epsm_write_checksum_status_wait  = 50,
    epsm_write_checksum_status_done  = 51,
    eepsm_reload_cmd                 = 52,
    eepsm_reload_cmd_wait            = 53,
    eepsm_reload_cmd_done            = 54,
    eepsm_reset_send                 = 55,
    eepsm_reset_send_wait            = 56,
    eepsm_reset_send_done            = 57,
    eepsm_AssignEEPROM               = 58,
    eepsm_CheckEEPROMActive          = 59,
    eepsm_UploadEEPROM               = 60,
    eepsm_DownloadEEPROM             = 61,
    eepsm_ReloadEEPROM               = 62,
    eepsm_ResetSlaveController       = 63,
    eepsm_reqto                      = 64,
    ecbtsm_link_disconnected         = 65,
    eepsm_stuck                      = 66,
    eepsm_BCppDummy                  = 0x7FFFFFFF
} ECEEP_T_EEPROMOPSTATE;

/* the state's name as logged; "Unknown state" above 66 */
const EC_T_CHAR* EEPSMSTATESText(ECEEP_T_EEPROMOPSTATE eState);

/* one request slot */
typedef struct _ECEEPSM_REQ
{
    ECEEP_T_EEPROMOPSTATE eState; /* the operation */
    CEcTimer              oTimeout;
    EC_T_DWORD            dwResult; /* 0x98110008 while running */
    EC_T_BOOL             bUsed;
} ECEEPSM_REQ;

class CEcEEPRom
{
public:
    CEcEEPRom(CZentrel* pMaster, CEcDevice* poEcDevice);
    virtual ~CEcEEPRom() {}

    /* an operation ordered by the master interface; 0x98110008 while the accessor is not at rest */
    EC_T_DWORD PrepareOperation(EC_T_EEPROM_OPERATION_DESC* pDesc, EC_T_DWORD dwTimeout);
    EC_T_DWORD PrepareReload(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_DWORD dwTimeout);
    EC_T_DWORD PrepareReset(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_DWORD dwTimeout);
    EC_T_DWORD RequestEEPROMOpReq(ECEEP_T_EEPROMOPSTATE eState, EC_T_DWORD dwTimeout, ECEEPSM_REQ** pHandle);
    /* the prepared request is handed to the machine (one it works on or has finished stays as it is) */
    EC_T_DWORD StartEEPROMOP();
    EC_T_BOOL  HasPreparedOp() const { return (m_pCurrentEEPOpReq != EC_NULL) ? EC_TRUE : EC_FALSE; }
    /* the prepared request of an interrupted order that ends before the machine took it (timed out or
     * cancelled): released, so that the next order prepares its own; one in work is left to end */
    EC_T_VOID  ReleasePreparedOp();
    /* the order of the prepared request is cancelled: TRUE once nothing is left of it (one not yet taken by the
     * machine is withdrawn); FALSE while the machine still works on it, until its own time-out at the latest */
    EC_T_BOOL  CancelEEPROMOp();
    /* one step of the machine, then the prepared request's status; a final one frees the request */
    EC_T_DWORD PollEEPROMOp();
    EC_T_DWORD PollEEPROMOpReq(ECEEPSM_REQ* pReq) const;
    EC_T_DWORD ReleaseEEPROMOpReq(ECEEPSM_REQ* pReq);

    EC_T_VOID ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);
    EC_T_VOID EEPStateMachine();
    /* the checksum of the controller's configuration area (CRC-8, polynomial 0x07, start 0xFF) */
    static EC_T_BYTE CalcCRC(const EC_T_BYTE* pbyData, EC_T_DWORD dwLength);

    CZentrel*  m_pMaster;
    CEcDevice* m_poEthDevice;

private:
    /* what a run of the transfer pipeline serves */
    enum EPhase
    {
        ePhaseSize,     /* the SII's size word, to bound the caller's range */
        ePhaseHeader,   /* words 0 to 7 before a write that changes the configuration area */
        ePhaseData,     /* the caller's words */
        ePhaseChecksum  /* word 7 after such a write */
    };

    EC_T_BOOL  AtRest() const { return (m_eCurState == m_eReqState) ? EC_TRUE : EC_FALSE; }
    EC_T_VOID  SetAddressing(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress);
    EC_T_DWORD Request(ECEEP_T_EEPROMOPSTATE eState, EC_T_DWORD dwTimeout);
    EC_T_VOID  TakeRequest();
    EC_T_VOID  Goto(ECEEP_T_EEPROMOPSTATE eNext);
    /* FALSE: the step ends (a datagram queued or nothing to do before the next replies) */
    EC_T_BOOL  WorkState();
    EC_T_BOOL  Queue(EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd, EC_T_WORD wAdo, EC_T_WORD wLen, const EC_T_BYTE* pbyData);
    EC_T_BOOL  QueueCommand(EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd, EC_T_WORD wAdo, EC_T_WORD wLen,
                            const EC_T_BYTE* pbyData, ECEEP_T_EEPROMOPSTATE eWait);
    EC_T_BOOL  Waiting(ECEEP_T_EEPROMOPSTATE eDone);
    EC_T_BOOL  DoneFailed(ECEEP_T_EEPROMOPSTATE eRepeat);
    EC_T_BOOL  InitialCheckDone();
    EC_T_BOOL  AfterInitialCheck();
    EC_T_BOOL  SendReset();
    EC_T_BOOL  ResetDone();
    /* the transfer pipeline: per cycle the result of the command sent last and the next command */
    EC_T_VOID  StartTransfer(EPhase ePhase, EC_T_DWORD dwFirst, EC_T_DWORD dwWords, EC_T_WORD* pwData,
                             EC_T_BOOL bWrite);
    EC_T_BOOL  SendTransfer();
    EC_T_VOID  EvalTransfer();
    EC_T_BOOL  TransferCheckDone();
    EC_T_BOOL  TransferDone();
    EC_T_BOOL  StartRead();
    EC_T_BOOL  RangeFits() const;
    EC_T_VOID  TakeSizeWord();
    EC_T_BOOL  StartDataTransfer();
    EC_T_BOOL  DownloadChangesHeader() const;
    /* the request gets its result; the accessor is at rest again */
    EC_T_BOOL  Finish(EC_T_DWORD dwResult);
    EC_T_VOID  StoreRead(EC_T_WORD wAdo, const EC_T_BYTE* pbyData, EC_T_WORD wLen);
    EC_T_BOOL  IsLinkUp() const;

    EC_T_BOOL  m_bFixedAddrUsr;
    EC_T_WORD  m_wSlaveAddr;
    EC_T_WORD* m_pwDataBase;
    EC_T_DWORD m_dwDataBaseLength;
    EC_T_WORD  m_wEEPRomBaseAddr;
    EC_T_DWORD* m_pdwDataProcessed;
    EC_T_BOOL  m_bAssignEEPToPDI;
    EC_T_BOOL  m_bForceAssign;
    EC_T_BOOL* m_pbActiveBuffer;

    EC_T_DWORD m_dwEcatCmdPending;
    EC_T_DWORD m_dwEcatCmdSent;
    EC_T_DWORD m_dwEcatCmdProcessed;
    EC_T_WORD  m_wEEPStatusReg;
    EC_T_WORD  m_wEEPConfigReg;
    EC_T_DWORD m_dwEEPAddrReg;
    EC_T_WORD  m_awEEPDataReg[4];
    EC_T_BOOL  m_bStatusRead;   /* the transfer's status read was answered */
    EC_T_BOOL  m_bCommandTaken; /* the transfer's command was answered */

    EPhase     m_ePhase;
    EC_T_BOOL  m_bWrite;
    EC_T_WORD* m_pwXfer;
    EC_T_DWORD m_dwXferFirst;
    EC_T_DWORD m_dwXferEnd;
    EC_T_DWORD m_dwXferDone;    /* every word below was transferred */
    EC_T_DWORD m_dwXferNext;    /* address of the next command */
    EC_T_BOOL  m_bXferPending;  /* a command runs whose result the next status read shows */
    EC_T_BOOL  m_bXferUnknown;  /* a command may be at work whose result is not used: the status comes alone */
    EC_T_BOOL  m_bXferStatusSent;
    EC_T_BOOL  m_bXferCmdSent;
    EC_T_BOOL  m_bXferCheck;    /* the transfer's first status read is the initial check (configuration, status) */
    EC_T_BOOL  m_bSizeInData;   /* the SII's size word comes with the caller's words, before any word beyond it */
    EC_T_BOOL  m_bRangeRefused; /* the range goes beyond the EEPROM's size */
    EC_T_WORD  m_wReadWords;    /* words one read command delivers */
    EC_T_WORD  m_wSizeWord;
    EC_T_WORD  m_awHeader[8];   /* words 0 to 7 of the EEPROM */
    EC_T_WORD  m_awHeld[0x3E];  /* the caller's words read before the size word, copied once the range fits */
    EC_T_WORD  m_wChecksumWord;

    ECEEPSM_REQ  m_oRequest[2];
    ECEEPSM_REQ* m_pRequest;
    ECEEPSM_REQ* m_pCurRequest;
    ECEEPSM_REQ* m_pCurrentEEPOpReq;
    ECEEP_T_EEPROMOPSTATE m_eCurState;
    ECEEP_T_EEPROMOPSTATE m_eReqState;

    CEcEEPRom(const CEcEEPRom&)            = delete;
    CEcEEPRom& operator=(const CEcEEPRom&) = delete;
};

#endif /* EC_EEPROM_H */
