/*
 * Basic types shared by every layer of the master: fixed-width integers, the
 * boolean, EtherCAT states and the log parameters each layer keeps a copy of.
 */
#ifndef EC_TYPE_H
#define EC_TYPE_H

#include <stddef.h>
#include <stdint.h>

typedef void          EC_T_VOID;
typedef void*         EC_T_PVOID;
typedef char          EC_T_CHAR;
typedef uint8_t       EC_T_BYTE;
typedef uint8_t*      EC_T_PBYTE;
typedef uint16_t      EC_T_WORD;
typedef uint32_t      EC_T_DWORD;
typedef uint64_t      EC_T_UINT64;
typedef int8_t        EC_T_SBYTE;
typedef int16_t       EC_T_SWORD;
typedef int32_t       EC_T_SDWORD;
typedef int64_t       EC_T_INT64;
typedef int           EC_T_INT;
typedef int32_t       EC_T_BOOL; /* 32-bit on the wire and in records; 0 is false */
typedef EC_T_DWORD    EC_T_CPUSET;

#define EC_TRUE  ((EC_T_BOOL)1)
#define EC_FALSE ((EC_T_BOOL)0)
#define EC_NULL  nullptr

#define EC_NOWAIT       ((EC_T_DWORD)0x00000000)
#define EC_WAITINFINITE ((EC_T_DWORD)0xFFFFFFFF)

#define EC_MIN(a, b) (((a) < (b)) ? (a) : (b))
#define EC_MAX(a, b) (((a) > (b)) ? (a) : (b))
#define EC_UNREFPARM(p) ((void)(p))

/* EtherCAT states as the API reports them */
typedef enum _EC_T_STATE
{
    eEcatState_UNKNOWN   = 0,
    eEcatState_INIT      = 1,
    eEcatState_PREOP     = 2,
    eEcatState_BOOTSTRAP = 3,
    eEcatState_SAFEOP    = 4,
    eEcatState_OP        = 8,
    eEcatState_BCppDummy = 0x7FFFFFFF
} EC_T_STATE;

/* Log sink of one layer: a message of level L is written only when dwLogLevel >= L */
struct _EC_T_LOG_CONTEXT;
typedef EC_T_DWORD (*EC_PF_LOGMSGHK)(struct _EC_T_LOG_CONTEXT* pContext, EC_T_DWORD dwLogMsgSeverity,
                                     const EC_T_CHAR* szFormat, ...);

/* 16 bytes aligned to 8 on the target (the fourth word is padding): records
 * that embed it (link parameters, driver table, init parameters) rely on it. */
typedef struct alignas(8) _EC_T_LOG_PARMS
{
    EC_T_DWORD                dwLogLevel;
    EC_PF_LOGMSGHK            pfLogMsg;
    struct _EC_T_LOG_CONTEXT* pLogContext;
} EC_T_LOG_PARMS;

#define EC_LOG_LEVEL_SILENT    0
#define EC_LOG_LEVEL_ANY       1
#define EC_LOG_LEVEL_ERROR     2
#define EC_LOG_LEVEL_WARNING   3
#define EC_LOG_LEVEL_INFO      4
#define EC_LOG_LEVEL_VERBOSE   5

/* Size checks that hold for the 32-bit target only; the host uses sizeof */
#if UINTPTR_MAX == 0xFFFFFFFFu
#define EC_TARGET_SIZE_ASSERT(type, size) static_assert(sizeof(type) == (size), #type " size on the target")
#else
#define EC_TARGET_SIZE_ASSERT(type, size) static_assert(true, "")
#endif

#endif /* EC_TYPE_H */
