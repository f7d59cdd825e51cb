/*
 * Master io-control codes. The list is the one source of the codes and of
 * the names EcIoControlText gives them; it is kept in ascending order.
 */
#ifndef EC_IOCTL_CODES_H
#define EC_IOCTL_CODES_H

#include "EcType.h"

/* Defines the master's io-control codes once, as a list macro that takes another macro X and
   applies it to each name and value pair. The header expands the list itself to turn the pairs
   into typed constants, and the list stays defined so that other code can expand it again, for
   instance into a table of names. Listed codes all have a zero top byte, which keeps them apart
   from the link layer ranges at the end, where a base and a link code are combined into one value.
   A new code therefore needs only one new list entry, below 0x01000000. */
#define EC_IOCTL_CODE_LIST(X) \
    X(EC_IOCTL_REGISTERCLIENT,                                     0x00000002) \
    X(EC_IOCTL_UNREGISTERCLIENT,                                   0x00000003) \
    X(EC_IOCTL_ISLINK_CONNECTED,                                   0x00000006) \
    X(EC_IOCTL_SET_FRAME_RESPONSE_ERROR_NOTIFY_MASK,               0x00000008) \
    X(EC_IOCTL_LINKLAYER_DBG_MSG,                                  0x0000000A) \
    X(EC_IOCTL_RESET_SLAVE,                                        0x0000000D) \
    X(EC_IOCTL_SLAVE_LINKMESSAGES,                                 0x0000000E) \
    X(EC_IOCTL_GET_CYCLIC_CONFIG_INFO,                             0x0000000F) \
    X(EC_IOCTL_GET_LINKLAYER_MODE,                                 0x00000010) \
    X(EC_IOCTL_IS_SLAVETOSLAVE_COMM_CONFIGURED,                    0x00000011) \
    X(EC_IOCTL_INITIATE_UPDATE_ALL_SLAVE_STATE,                    0x00000013) \
    X(EC_IOCTL_ADD_BRD_SYNC_WINDOW_MONITORING,                     0x00000014) \
    X(EC_IOCTL_ONLY_PROCESS_DATA_IN_IMAGE,                         0x00000015) \
    X(EC_IOCTL_REGISTER_CYCFRAME_RX_CB,                            0x00000016) \
    X(EC_IOCTL_SET_PD_OFFSET_COMPAT_MODE,                          0x00000017) \
    X(EC_IOCTL_IS_MAIN_LINK_CONNECTED,                             0x00000018) \
    X(EC_IOCTL_IS_RED_LINK_CONNECTED,                              0x00000019) \
    X(EC_IOCTL_ADD_COE_INITCMD,                                    0x0000001A) \
    X(EC_IOCTL_GET_PDMEMORYSIZE,                                   0x00000028) \
    X(EC_IOCTL_REGISTER_PDMEMORYPROVIDER,                          0x00000029) \
    X(EC_IOCTL_FORCE_BROADCAST_DESTINATION,                        0x0000002A) \
    X(EC_IOCTL_SET_SLVSTAT_PERIOD,                                 0x0000002B) \
    X(EC_IOCTL_FORCE_SLVSTAT_COLLECTION,                           0x0000002C) \
    X(EC_IOCTL_GET_SLVSTATISTICS,                                  0x0000002D) \
    X(EC_IOCTL_CLR_SLVSTATISTICS,                                  0x0000002E) \
    X(EC_IOCTL_SET_MBX_RETRYACCESS_COUNT,                          0x0000002F) \
    X(EC_IOCTL_SET_MBX_RETRYACCESS_PERIOD,                         0x00000030) \
    X(EC_IOCTL_ALL_SLAVES_MUST_REACH_MASTER_STATE,                 0x00000031) \
    X(EC_IOCTL_SET_NOTIFICATION_CTL,                               0x00000032) \
    X(EC_IOCTL_MASTEROD_SET_VALUE,                                 0x00000033) \
    X(EC_IOCTL_SET_CYCFRAME_LAYOUT,                                0x00000034) \
    X(EC_IOCTL_SET_NOTIFICATION_ENABLED,                           0x00000035) \
    X(EC_IOCTL_GET_NOTIFICATION_ENABLED,                           0x00000036) \
    X(EC_IOCTL_SET_MASTER_DEFAULT_TIMEOUTS,                        0x00000037) \
    X(EC_IOCTL_SET_COPYINFO_IN_SENDCYCFRAMES,                      0x00000038) \
    X(EC_IOCTL_SET_BUS_CYCLE_TIME,                                 0x00000039) \
    X(EC_IOCTL_ADDITIONAL_VARIABLES_FOR_SPECIFIC_DATA_TYPES,       0x0000003A) \
    X(EC_IOCTL_SET_IGNORE_INPUTS_ON_WKC_ERROR,                     0x0000003B) \
    X(EC_IOCTL_SET_GENENI_ASSIGN_EEPROM_BACK_TO_ECAT,              0x0000003C) \
    X(EC_IOCTL_SET_AUTO_ACK_AL_STATUS_ERROR_ENABLED,               0x0000003D) \
    X(EC_IOCTL_SET_AUTO_ADJUST_CYCCMD_WKC_ENABLED,                 0x0000003E) \
    X(EC_IOCTL_CLEAR_MASTER_INFO_COUNTERS,                         0x0000003F) \
    X(EC_IOCTL_SET_SPLITTED_FRAME_PROCESSING_ENABLED,              0x00000040) \
    X(EC_IOCTL_SET_ADJUST_CYCFRAMES_AFTER_SLAVES_STATE_CHANGE,     0x00000041) \
    X(EC_IOCTL_GET_SLVSTAT_PERIOD,                                 0x00000042) \
    X(EC_IOCTL_SET_EOE_DEFFERED_SWITCHING_ENABLED,                 0x00000043) \
    X(EC_IOCTL_SET_NEW_BUSSLAVES_TO_INIT,                          0x00000044) \
    X(EC_IOCTL_SET_ZERO_INPUTS_ON_WKC_ZERO,                        0x00000045) \
    X(EC_IOCTL_REG_DC_SLV_SYNC_NTFY,                               0x00030003) \
    X(EC_IOCTL_UNREG_DC_SLV_SYNC_NTFY,                             0x00030004) \
    X(EC_IOCTL_DC_SLV_SYNC_STATUS_GET,                             0x00030005) \
    X(EC_IOCTL_DC_SLV_SYNC_DEVLIMIT_SET,                           0x00030006) \
    X(EC_IOCTL_DC_SLV_SYNC_DEVLIMIT_GET,                           0x00030007) \
    X(EC_IOCTL_DC_SHIFT_SYSTIME,                                   0x00030010) \
    X(EC_IOCTL_DC_SETSYNCSTARTOFFSET,                              0x00030011) \
    X(EC_IOCTL_DC_FIRST_DC_SLV_AS_REF_CLOCK,                       0x00030012) \
    X(EC_IOCTL_SB_RESTART,                                         0x00050001) \
    X(EC_IOCTL_SB_STATUS_GET,                                      0x00050002) \
    X(EC_IOCTL_SB_SET_BUSCNF_VERIFY,                               0x00050003) \
    X(EC_IOCTL_SB_SET_BUSCNF_VERIFY_PROP,                          0x00050004) \
    X(EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO,                            0x00050005) \
    X(EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO_EEP,                        0x00050006) \
    X(EC_IOCTL_SB_ENABLE,                                          0x00050007) \
    X(EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO_EX,                         0x00050009) \
    X(EC_IOCTL_SLV_ALIAS_ENABLE,                                   0x0005000A) \
    X(EC_IOCTL_SB_SET_BUSCNF_READ_PROP,                            0x0005000C) \
    X(EC_IOCTL_SB_SET_TOPOLOGY_CHANGED_DELAY,                      0x0005000D) \
    X(EC_IOCTL_SB_SET_ERROR_ON_CROSSED_LINES,                      0x0005000E) \
    X(EC_IOCTL_SB_SET_TOPOLOGY_CHANGE_AUTO_MODE,                   0x0005000F) \
    X(EC_IOCTL_SB_ACCEPT_TOPOLOGY_CHANGE,                          0x00050010) \
    X(EC_IOCTL_SB_NOTIFY_UNEXPECTED_BUS_SLAVES,                    0x00050011) \
    X(EC_IOCTL_SB_SET_RED_ENHANCED_LINE_CROSSED_DETECTION_ENABLED, 0x00050012) \
    X(EC_IOCTL_SB_SET_NOTIFY_NOT_CONNECTED_PORT_A,                 0x00050013) \
    X(EC_IOCTL_SB_SET_NOTIFY_UNEXPECTED_CONNECTED_PORT,            0x00050014) \
    X(EC_IOCTL_SB_SET_JUNCTION_REDUNDANCY_ENABLED,                 0x00050015) \
    X(EC_IOCTL_SB_GET_BUS_SLAVE_PORTS_INFO,                        0x00050016) \
    X(EC_IOCTL_SB_SET_ERROR_ON_LINE_BREAK,                         0x00050017) \
    X(EC_IOCTL_HC_SETMODE,                                         0x00060001) \
    X(EC_IOCTL_HC_GETMODE,                                         0x00060002) \
    X(EC_IOCTL_HC_CONFIGURETIMEOUTS,                               0x00060003) \
    X(EC_IOCTL_DCM_REGISTER_TIMESTAMP,                             0x00070001) \
    X(EC_IOCTL_DCM_UNREGISTER_TIMESTAMP,                           0x00070002) \
    X(EC_IOCTL_DCM_REGISTER_STARTSO_CALLBACK,                      0x00070003) \
    X(EC_IOCTL_DCM_GET_LOG,                                        0x00070004) \
    X(EC_IOCTL_SET_FRAME_LOSS_SIMULATION,                          0x00FF0001) \
    X(EC_IOCTL_SET_RXFRAME_LOSS_SIMULATION,                        0x00FF0002) \
    X(EC_IOCTL_SET_TXFRAME_LOSS_SIMULATION,                        0x00FF0003) \
    X(EC_IOCTL_GET_FAST_CONTEXT,                                   0x00FF0004)

/* Turns one list entry into a constant: X(EC_IOCTL_SB_RESTART, 0x00050001) becomes constexpr
   EC_T_DWORD EC_IOCTL_SB_RESTART = (0x00050001); with the semicolon supplied here, so entries
   carry none. A constexpr variable at namespace scope has internal linkage, so several source
   files can include this header without clashing at link time. The results are constants, not
   macros: they work as case labels, but #ifdef cannot test for them. */
#define EC_IOCTL_CODE_DEFINE(name, value) constexpr EC_T_DWORD name = (value);
/* X is looked up when the list is expanded, so the helper has to exist at this point and can be
   dropped right after it. A name entered twice stops the build here as a redefinition, but two
   names sharing one value compile without complaint, so check a new value against its neighbours.
   Within the list, every entry except the last needs its trailing backslash, and a // comment
   would swallow the entries after it, because lines are joined before comments are removed. */
EC_IOCTL_CODE_LIST(EC_IOCTL_CODE_DEFINE)
#undef EC_IOCTL_CODE_DEFINE

/* Io-controls forwarded to a link layer: base | link io-control code (low
 * 24 bits, 0 excluded), the main link at 0xCA.., the redundancy link at 0xCB.. */
constexpr EC_T_DWORD EC_IOCTL_LINKLAYER_MAIN = 0xCA000000;
/* Differs from the main base only in bit 24, so link code 0x000005 is 0xCA000005 for the main link
   and 0xCB000005 for the redundancy link. This is why a link code must stay within 24 bits:
   0x01000005 combined with the main base also gives 0xCB000005 and would address the other link. */
constexpr EC_T_DWORD EC_IOCTL_LINKLAYER_RED  = 0xCB000000;
/* Splits a forwarded code again: 0xCB000012 & mask gives link code 0x12, and 0xCB000012 & ~mask
   gives the redundancy base. Compare the base first, since the low bits alone are ambiguous:
   0xCA000002 masks to 2, which is also EC_IOCTL_REGISTERCLIENT. A masked result of 0 means a bare
   base, which is not a valid forwarded code, so each link's range runs from base + 1 to base +
   0x00FFFFFF. */
constexpr EC_T_DWORD EC_IOCTL_LINKLAYER_CODE_MASK = 0x00FFFFFF;

#endif /* EC_IOCTL_CODES_H */
