/*
 * Types of the bus topology (CEcBusTopology): the states of its four
 * machines (scan run, register sub-steps, EEPROM reading, check against the
 * configuration), the request slots, the temporary address ranges, the
 * EEPROM entries the scan reads and checks, and the invoke ids of the scan's
 * datagrams. Each state list is written once, as an X-macro, so that the
 * enumeration and the state texts of the logs cannot drift apart.
 */
#ifndef EC_BUSTOPOLOGYTYPES_H
#define EC_BUSTOPOLOGYTYPES_H

#include "EcConfigTypes.h"
#include "EcTimer.h"
#include "EcType.h"

/* ---- scan-run machine ---------------------------------------------------------------------- */

#define ECBTSM_ESTATES(X)                                                                                    \
    X(ecbtsm_unknown, 0) X(ecbtsm_start, 1) X(ecbtsm_restart, 2) X(ecbtsm_start_wait, 3)                       \
    X(ecbtsm_start_done, 4) X(ecbtsm_collectinfo, 5) X(ecbtsm_collectinfo_wait, 6) X(ecbtsm_collectinfo_done, 7) \
    X(ecbtsm_checktopo, 8) X(ecbtsm_checktopo_wait, 9) X(ecbtsm_checktopo_done, 10) X(ecbtsm_writefixaddr, 11)   \
    X(ecbtsm_writefixaddr_wait, 12) X(ecbtsm_writefixaddr_done, 13) X(ecbtsm_refresh_slaves_presence, 14)        \
    X(ecbtsm_refresh_slaves_presence_wait, 15) X(ecbtsm_refresh_slaves_presence_done, 16)                       \
    X(ecbtsm_notify_application, 17) X(ecbtsm_notify_application_wait, 18)                                     \
    X(ecbtsm_notify_application_done, 19) X(ecbtsm_storeinfo, 20) X(ecbtsm_storeinfo_wait, 21)                 \
    X(ecbtsm_storeinfo_done, 22) X(ecbtsm_borderclose, 23) X(ecbtsm_borderclose_wait, 24)                      \
    X(ecbtsm_borderclose_done, 25) X(ecbtsm_aliasaddressing, 26) X(ecbtsm_aliasaddressing_wait, 27)            \
    X(ecbtsm_aliasaddressing_done, 28) X(ecbtsm_checkdlstatusint, 29) X(ecbtsm_checkdlstatusint_wait, 30)       \
    X(ecbtsm_checkdlstatusint_done, 31) X(ecbtsm_abort_wait, 32) X(ecbtsm_busscan_automatic, 33)                \
    X(ecbtsm_busscan_manual, 34) X(ecbtsm_busscan_accepttopo, 35) X(ecbtsm_dlstatus_ist, 36)                   \
    X(ecbtsm_alstatusrefresh, 37) X(ecbtsm_stuck, 38) X(ecbtsm_idle, 39) X(ecbtsm_error, 40)

/* ---- register sub-step machine ------------------------------------------------------------- */

/* a register step: the step, its _send, _wait and _done states */
#define ECBTSMS_STEP(X, name, first) \
    X(ecbtsms_##name, first) X(ecbtsms_##name##_send, first + 1) X(ecbtsms_##name##_wait, first + 2) \
    X(ecbtsms_##name##_done, first + 3)

#define ECBTSM_ESUBSTATES(X)                                                                                    \
    X(ecbtsms_unknown, 0) X(ecbtsms_start, 1) ECBTSMS_STEP(X, countslaves, 2) ECBTSMS_STEP(X, getbusslaves, 6)     \
    ECBTSMS_STEP(X, writetmpaddr, 10) ECBTSMS_STEP(X, chkwrttmpaddr, 14) ECBTSMS_STEP(X, readalstatus, 18)         \
    ECBTSMS_STEP(X, clearbusslaves, 22) ECBTSMS_STEP(X, getportstatus, 26) ECBTSMS_STEP(X, readportctrl, 30)       \
    ECBTSMS_STEP(X, writeportctrl, 34) ECBTSMS_STEP(X, refreshportstatus, 38) X(ecbtsms_detect_linecrossed, 42)    \
    X(ecbtsms_redcloseport, 43) X(ecbtsms_redcloseport_wait, 44) X(ecbtsms_redcloseport_done, 45)                \
    X(ecbtsms_latchrecvtimes, 46) X(ecbtsms_latchrecvtimes_wait, 47) X(ecbtsms_latchrecvtimes_done, 48)          \
    ECBTSMS_STEP(X, readrecvtimes, 49) X(ecbtsms_redopenport, 53) X(ecbtsms_redopenport_send, 54)                \
    X(ecbtsms_redopenport_wait, 55) X(ecbtsms_redopenportrefreshportstatus_send, 56)                             \
    X(ecbtsms_redopenportrefreshportstatus_wait, 57) X(ecbtsms_redopenport_done, 58)                             \
    X(ecbtsms_detect_linecrossed_done, 59) ECBTSMS_STEP(X, readinterrupt, 60) ECBTSMS_STEP(X, cfginterrupt, 64)   \
    X(ecbtsms_readbusconfig, 68) X(ecbtsms_readbusconfig_wait, 69) X(ecbtsms_readbusconfig_done, 70)             \
    ECBTSMS_STEP(X, readpdicontrol, 71) ECBTSMS_STEP(X, probedcunit, 75) X(ecbtsms_buildbustopology, 79)          \
    X(ecbtsms_buildbustopology_wait, 80) X(ecbtsms_rebuildbustopology_wait, 81) X(ecbtsms_buildbustopology_done, 82) \
    X(ecbtsms_parseports, 83) X(ecbtsms_parseports_wait, 84) X(ecbtsms_parseports_done, 85)                      \
    ECBTSMS_STEP(X, findintsource, 86) ECBTSMS_STEP(X, ackinterrupt, 90) X(ecbtsms_activatealias, 94)            \
    X(ecbtsms_activatealias_wait, 95) X(ecbtsms_activatealias_done, 96) ECBTSMS_STEP(X, writefixaddr, 97)         \
    ECBTSMS_STEP(X, checkfixedaddress, 101) X(ecbtsms_collectbusscan, 105) X(ecbtsms_borderclose, 106)           \
    X(ecbtsms_collectdlstatus, 107) X(ecbtsms_collectalstatus, 108) X(ecbtsms_enainterrupt, 109)                 \
    X(ecbtsms_disinterrupt, 110) X(ecbtsms_aliasactive, 111) X(ecbtsms_wrtfaddr, 112) X(ecbtsms_timeout, 113)     \
    X(ecbtsms_error, 114)

/* ---- EEPROM machine ------------------------------------------------------------------------ */

#define ECBTSM_EEEPSTATES(X)                                                                                   \
    X(ecbtsme_unknown, 0) X(ecbtsme_start, 1) X(ecbtsme_acq_eep_access, 2) X(ecbtsme_acq_eep_access_wait, 3)     \
    X(ecbtsme_acq_eep_access_done, 4) X(ecbtsme_chkprebusy, 5) X(ecbtsme_chkprebusy_wait, 6)                     \
    X(ecbtsme_chkprebusy_done, 7) X(ecbtsme_checksumerror, 8) X(ecbtsme_checksumerror_send, 9)                    \
    X(ecbtsme_checksumerror_wait, 10) X(ecbtsme_checksumerror_done, 11) X(ecbtsme_writeaddr, 12)                 \
    X(ecbtsme_writeaddr_send, 13) X(ecbtsme_writeaddr_wait, 14) X(ecbtsme_writeaddr_done, 15)                     \
    X(ecbtsme_chkbusy, 16) X(ecbtsme_chkbusy_wait, 17) X(ecbtsme_chkbusy_done, 18) X(ecbtsme_readvalue, 19)       \
    X(ecbtsme_readvalue_send, 20) X(ecbtsme_readvalue_wait, 21) X(ecbtsme_readvalue_done, 22) X(ecbtsme_done, 23) \
    X(ecbtsme_timeout, 24) X(ecbtsme_error, 25)

/* ---- check machine ------------------------------------------------------------------------- */

#define ECBTSMCHK_STATES(X)                                                                               \
    X(ecbtsmchk_unknown, 0) X(ecbtsmchk_idle, 1) X(ecbtsmchk_start, 2) X(ecbtsmchk_process, 3)              \
    X(ecbtsmchk_process_wait, 4) X(ecbtsmchk_clean, 5) X(ecbtsmchk_clean_send, 6) X(ecbtsmchk_clean_wait, 7) \
    X(ecbtsmchk_clean_done, 8) X(ecbtsmchk_done, 9) X(ecbtsmchk_error, 10)

#define ECBT_ENUMERATOR(name, value) name = (value),

typedef enum _ECBTSM_T_ESTATES
{
    ECBTSM_ESTATES(ECBT_ENUMERATOR)
    ecbtsm_BCppDummy = 0x7FFFFFFF
} ECBTSM_T_ESTATES;

typedef enum _ECBTSM_T_ESUBSTATES
{
    ECBTSM_ESUBSTATES(ECBT_ENUMERATOR)
    ecbtsms_BCppDummy = 0x7FFFFFFF
} ECBTSM_T_ESUBSTATES;

typedef enum _ECBTSM_T_EEEPSTATES
{
    ECBTSM_EEEPSTATES(ECBT_ENUMERATOR)
    ecbtsme_BCppDummy = 0x7FFFFFFF
} ECBTSM_T_EEEPSTATES;

typedef enum _ECBTSMCHK_T_STATES
{
    ECBTSMCHK_STATES(ECBT_ENUMERATOR)
    ecbtsmchk_BCppDummy = 0x7FFFFFFF
} ECBTSMCHK_T_STATES;

#undef ECBT_ENUMERATOR

/* ---- requests and address ranges ----------------------------------------------------------- */

/* one request slot of the scan-run machine */
typedef struct _ECBTSM_REQ
{
    ECBTSM_T_ESTATES eState;   /* the run requested (33 to 37) */
    CEcTimer         oTimeout; /* the request's time limit, on the master's millisecond counter */
    EC_T_BOOL        bUsed;
    EC_T_BOOL        bCancelRequest;
} ECBTSM_REQ;

#define ECBT_NUM_REQUEST_SLOTS 2

/* one range of temporary station addresses; the end is inclusive */
typedef struct _ECBT_T_ADDRRANGE
{
    EC_T_BOOL bRangeUsed; /* the work address was set for this scan */
    EC_T_WORD wStartAddr;
    EC_T_WORD wEndAddr;
    EC_T_WORD wWorkAddr;  /* next address to hand out */
    EC_T_WORD wRsvd;
} ECBT_T_ADDRRANGE;

#define ECBT_NUM_ADDR_RANGES EC_CFG_NUM_ADDR_RANGES

/* ---- EEPROM entries ------------------------------------------------------------------------- */

/* EEPROM word address of an entry */
typedef enum _EC_T_eEEPENTRY
{
    eEEP_AliasAddress   = 4,
    eEEP_VendorId       = 8,
    eEEP_ProductCode    = 10,
    eEEP_RevisionNumber = 12,
    eEEP_SerialNumber   = 14,
    eEEP_BootRcvMbx     = 20,
    eEEP_BootSndMbx     = 22,
    eEEP_StdRcvMbx      = 24,
    eEEP_StdSndMbx      = 26,
    eEEP_MbxProtocol    = 28,
    eEEP_BCppDummy      = 0x7FFFFFFF
} EC_T_eEEPENTRY;

/* an EEPROM entry to read or to check with the scan (io-controls 0x5000C and 0x50004) */
typedef struct _EC_T_SCANBUS_PROP_DESC
{
    EC_T_eEEPENTRY eEEPROMEntry;
    EC_T_DWORD     dwVerify; /* not 0: compare */
} EC_T_SCANBUS_PROP_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_SCANBUS_PROP_DESC, 8);

/* index into m_abReadEEPROMEntry (and, for 0 to 4, into the check rules) */
#define ECBT_EEP_IDX_VENDORID       0
#define ECBT_EEP_IDX_PRODUCTCODE    1
#define ECBT_EEP_IDX_REVISION       2
#define ECBT_EEP_IDX_SERIAL         3
#define ECBT_EEP_IDX_ALIAS          4
#define ECBT_EEP_IDX_BOOTRCVMBX     5
#define ECBT_EEP_IDX_BOOTSNDMBX     6
#define ECBT_EEP_IDX_STDRCVMBX      7
#define ECBT_EEP_IDX_STDSNDMBX      8
#define ECBT_EEP_IDX_MBXPROTOCOL    9
#define ECBT_EEP_IDX_CATEGORIES     10
#define ECBT_EEP_NUM_ENTRIES        11 /* also "no entry" as the current entry index */
#define ECBT_EEP_NUM_CHECK_ENTRIES  5

/* ESC EEPROM interface as one datagram reaches it: control/status 0x0502, word address 0x0504,
 * data 0x0508 (10 bytes on the wire; read and written byte by byte) */
typedef struct _EC_T_SB_EEP_REGS
{
    EC_T_WORD  wCtrlStatus;
    EC_T_DWORD dwEEPAddress;
    EC_T_BYTE  abyEEPData[4];
} EC_T_SB_EEP_REGS;
#define ECBT_EEP_REGS_LEN           10
#define ECBT_EEP_READ_CMD_LEN       6                    /* control and word address */
#define ECBT_EEP_CTRL_READ          ((EC_T_WORD)0x0100)
#define ECBT_EEP_STATUS_CHKSUM_ERR  ((EC_T_BYTE)0x08)    /* high byte of 0x0502 */
#define ECBT_EEP_STATUS_LOADING     ((EC_T_BYTE)0x10)
#define ECBT_EEP_STATUS_BUSY        ((EC_T_BYTE)0x80)

/* ---- invoke ids of the scan's datagrams (0x20000 to 0x200FF) ------------------------------- */

#define INVOKE_ID_SB_COUNTSLAVES       ((EC_T_DWORD)0x00020000) /* BRD AL status: the slave count */
#define INVOKE_ID_SB_GETBUSSLAVES      ((EC_T_DWORD)0x00020001) /* APRD ESC information */
#define INVOKE_ID_SB_PORTSTATUS        ((EC_T_DWORD)0x00020002) /* DL status */
#define INVOKE_ID_SB_ACTIVATEALIAS     ((EC_T_DWORD)0x00020003) /* BWR alias enable */
#define INVOKE_ID_SB_READPDICONTROL    ((EC_T_DWORD)0x00020004)
#define INVOKE_ID_SB_WRITETMPADDR      ((EC_T_DWORD)0x00020005)
#define INVOKE_ID_SB_WRITEFIXADDR      ((EC_T_DWORD)0x00020006)
#define INVOKE_ID_SB_CHKWRTTMPADDR     ((EC_T_DWORD)0x00020007) /* APRD station address */
#define INVOKE_ID_SB_READPORTCTRL      ((EC_T_DWORD)0x00020008)
#define INVOKE_ID_SB_WRITEPORTCTRL     ((EC_T_DWORD)0x00020009)
#define INVOKE_ID_SB_EEP_WRITEADDR     ((EC_T_DWORD)0x0002000A)
#define INVOKE_ID_SB_EEP_CHKBUSY       ((EC_T_DWORD)0x0002000B)
#define INVOKE_ID_SB_EEP_READVALUE     ((EC_T_DWORD)0x0002000C)
#define INVOKE_ID_SB_EEP_CHKPREBUSY    ((EC_T_DWORD)0x0002000D)
#define INVOKE_ID_SB_EEP_ACQACCESS     ((EC_T_DWORD)0x0002000E)
#define INVOKE_ID_SB_PROBEDCUNIT       ((EC_T_DWORD)0x0002000F)
#define INVOKE_ID_SB_IDENTIFICATION    ((EC_T_DWORD)0x00020010)
#define INVOKE_ID_SB_CHECKFIXEDADDR    ((EC_T_DWORD)0x00020011) /* APRD station address */
#define INVOKE_ID_SB_FINDINTSOURCE     ((EC_T_DWORD)0x00020012)
#define INVOKE_ID_SB_READINTERRUPT     ((EC_T_DWORD)0x00020013)
#define INVOKE_ID_SB_CFGINTERRUPT      ((EC_T_DWORD)0x00020014)
#define INVOKE_ID_SB_READALSTATUS      ((EC_T_DWORD)0x00020015)
#define INVOKE_ID_SB_NOP               ((EC_T_DWORD)0x00020016)
#define INVOKE_ID_SB_EEP_CHKSUMERROR   ((EC_T_DWORD)0x00020017)
#define INVOKE_ID_SB_FPRDSTATIONADDR   ((EC_T_DWORD)0x00020018) /* FPRD station address */
#define INVOKE_ID_SB_LATCHRECVTIMES    ((EC_T_DWORD)0x00020020)
#define INVOKE_ID_SB_READRECVTIMES     ((EC_T_DWORD)0x00020021)
#define INVOKE_ID_SB_CLEANIDENT        ((EC_T_DWORD)0x00020022) /* AL control of the check's clean step */
#define INVOKE_ID_SB_WRITEALCONTROL    ((EC_T_DWORD)0x00020023) /* AL control or FMMU clear */
#define INVOKE_ID_SB_ALSTATUS          ((EC_T_DWORD)0x00020024) /* the run's end-of-call AL-status read */

#endif /* EC_BUSTOPOLOGYTYPES_H */
