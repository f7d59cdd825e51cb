/*
 * What the API asks about a slave: single items by code, the
 * slave-information record, the configured-slave record, the bus-slave record
 * and the scan's values by auto-increment address. Process-data offsets and
 * sizes are in bits; 0xFFFFFFFF marks an area that is not used.
 */
#ifndef EC_SLAVEINFOTYPES_H
#define EC_SLAVEINFOTYPES_H

#include "EcBusTopologyTypes.h"
#include "EcType.h"

/* Length of the name fields and of the eie_device_name answer. The ENI name is copied with this
   length as well, so its field must not be shorter. */
#define EC_SLAVE_INFO_NAME_LEN 80
/* The records spell the areas out as members without suffix and with 2, 3 and 4. A change here
   also needs those members and the lists in AreasOf. */
#define EC_SLAVE_INFO_NUM_AREAS 4

/* The process-data codes follow a scheme that PdItemOf computes with: units 1 to 4 are input
   offset, input size, output offset and output size, and the tens digit is the area number, absent
   for the first area. New codes must not end in 1 to 4 in the twenties, thirties or forties unless
   they fit it. */
typedef enum _EC_T_eINFOENTRY
{
    eie_unknown         = 0,
    eie_pdoffs_in       = 1,
    eie_pdsize_in       = 2,
    eie_pdoffs_out      = 3,
    eie_pdsize_out      = 4,
    eie_phys_address    = 5,
    eie_portstate       = 6,
    eie_dcsupport       = 7,
    eie_dc64support     = 8,
    eie_alias_address   = 9,
    eie_cfgphy_address  = 10,
    eie_device_name     = 11,
    eie_ismailbox_slave = 12,
    /* The second area starts at 21 and not at 11, as 11 and 12 are the name and the mailbox flag. */
    eie_pdoffs_in2      = 21,
    eie_pdsize_in2      = 22,
    eie_pdoffs_out2     = 23,
    eie_pdsize_out2     = 24,
    eie_pdoffs_in3      = 31,
    eie_pdsize_in3      = 32,
    eie_pdoffs_out3     = 33,
    eie_pdsize_out3     = 34,
    eie_pdoffs_in4      = 41,
    eie_pdsize_in4      = 42,
    eie_pdoffs_out4     = 43,
    eie_pdsize_out4     = 44,
    /* Shares the forties with the fourth area; units 5 to 8 keep the mailbox sizes apart from 41
       to 44. */
    eie_mbx_outsize     = 45,
    eie_mbx_insize      = 46,
    eie_mbx_outsize2    = 47,
    eie_mbx_insize2     = 48,
    eie_isoptional      = 49,
    eie_ispresent       = 50,
    eie_esctype         = 51,
    /* Forces a type of at least 32 bits for the enum, which keeps the size of the descriptors
       holding it independent of the small codes above. */
    eie_BCppDummy       = 0x7FFFFFFF
} EC_T_eINFOENTRY;

/* GetSlaveInfoAll writes only the part known from the configuration and the slave's state; members
   such as wPortState or dwErrorCode are not touched there. */
typedef struct _EC_T_GET_SLAVE_INFO
{
    EC_T_DWORD dwScanBusStatus;
    /* Must be 0 before GetSlaveInfoAll if the configured ids are wanted; any other value keeps all
       four ids as they are. */
    EC_T_DWORD dwVendorId;
    EC_T_DWORD dwProductCode;
    EC_T_DWORD dwRevisionNumber;
    EC_T_DWORD dwSerialNumber;
    EC_T_WORD  wPortState;
    EC_T_WORD  wReserved;
    EC_T_BOOL  bDcSupport;
    EC_T_BOOL  bDc64Support;
    EC_T_WORD  wAliasAddress;
    EC_T_WORD  wPhysAddress;
    /* Reported through ReportedPdOffset, so in offset compatibility mode it differs from the
       configured value; the sizes are never shifted. */
    EC_T_DWORD dwPdOffsIn;
    EC_T_DWORD dwPdSizeIn;
    EC_T_DWORD dwPdOffsOut;
    EC_T_DWORD dwPdSizeOut;
    EC_T_DWORD dwPdOffsIn2;
    EC_T_DWORD dwPdSizeIn2;
    EC_T_DWORD dwPdOffsOut2;
    EC_T_DWORD dwPdSizeOut2;
    EC_T_DWORD dwPdOffsIn3;
    EC_T_DWORD dwPdSizeIn3;
    EC_T_DWORD dwPdOffsOut3;
    EC_T_DWORD dwPdSizeOut3;
    EC_T_DWORD dwPdOffsIn4;
    EC_T_DWORD dwPdSizeIn4;
    EC_T_DWORD dwPdOffsOut4;
    EC_T_DWORD dwPdSizeOut4;
    EC_T_WORD  wCfgPhyAddress;
    EC_T_WORD  wReserved2;
    /* A fixed field copied whole; it ends with a zero only if the configured name does. */
    EC_T_CHAR  abyDeviceName[EC_SLAVE_INFO_NAME_LEN];
    EC_T_BOOL  bIsMailboxSlave;
    /* The four mailbox sizes are set to 0 for a slave without mailbox. */
    EC_T_DWORD dwMbxOutSize;
    EC_T_DWORD dwMbxInSize;
    EC_T_DWORD dwMbxOutSize2;
    EC_T_DWORD dwMbxInSize2;
    EC_T_DWORD dwErrorCode;
    EC_T_DWORD dwSBErrorCode;
    EC_T_BYTE  byPortDescriptor;
    EC_T_BYTE  byESCType;
    EC_T_WORD  wSupportedMbxProtocols;
    EC_T_WORD  wAlStatusValue;
    EC_T_WORD  wAlStatusCode;
    EC_T_BOOL  bIsOptional;
    EC_T_BOOL  bIsPresent;
    EC_T_WORD  wNumProcessVarsInp;
    EC_T_WORD  wNumProcessVarsOutp;
    EC_T_DWORD dwSlaveId;
    EC_T_BOOL  bIsHCGroupPresent;
    EC_T_DWORD aPortSlaveIds[4];
    EC_T_DWORD dwSystemTimeDifference;
    EC_T_DWORD adwReserved[18];
} EC_T_GET_SLAVE_INFO;

/* GetCfgSlaveInfo clears this record before filling it, so it need not be initialised. Apart from
   the two presence flags it describes what was configured, not what was found. */
typedef struct _EC_T_CFG_SLAVE_INFO
{
    EC_T_DWORD dwSlaveId;
    EC_T_CHAR  abyDeviceName[EC_SLAVE_INFO_NAME_LEN];
    EC_T_DWORD dwHCGroupIdx;
    EC_T_BOOL  bIsPresent;
    EC_T_BOOL  bIsHCGroupPresent;
    EC_T_DWORD dwVendorId;
    EC_T_DWORD dwProductCode;
    EC_T_DWORD dwRevisionNumber;
    EC_T_DWORD dwSerialNumber;
    EC_T_WORD  wStationAddress;
    EC_T_WORD  wAutoIncAddress;
    EC_T_DWORD dwPdOffsIn;
    EC_T_DWORD dwPdSizeIn;
    EC_T_DWORD dwPdOffsOut;
    EC_T_DWORD dwPdSizeOut;
    EC_T_DWORD dwPdOffsIn2;
    EC_T_DWORD dwPdSizeIn2;
    EC_T_DWORD dwPdOffsOut2;
    EC_T_DWORD dwPdSizeOut2;
    EC_T_DWORD dwPdOffsIn3;
    EC_T_DWORD dwPdSizeIn3;
    EC_T_DWORD dwPdOffsOut3;
    EC_T_DWORD dwPdSizeOut3;
    EC_T_DWORD dwPdOffsIn4;
    EC_T_DWORD dwPdSizeIn4;
    EC_T_DWORD dwPdOffsOut4;
    EC_T_DWORD dwPdSizeOut4;
    EC_T_DWORD dwMbxSupportedProtocols;
    EC_T_DWORD dwMbxOutSize;
    EC_T_DWORD dwMbxInSize;
    EC_T_DWORD dwMbxOutSize2;
    EC_T_DWORD dwMbxInSize2;
    /* True if the configuration activates sync signals or sends DC settings; it does not tell what
       the device itself can do. */
    EC_T_BOOL  bDcSupport;
    EC_T_WORD  wNumProcessVarsInp;
    EC_T_WORD  wNumProcessVarsOutp;
    /* Valid only if wPrevPort is not EC_BS_NO_PORT; otherwise it stays 0. */
    EC_T_WORD  wPrevStationAddress;
    EC_T_WORD  wPrevPort;
    EC_T_WORD  wIdentifyAdo;
    EC_T_WORD  wIdentifyData;
    EC_T_BYTE  byPortDescriptor;
    EC_T_BYTE  abyReserved[3];
    /* Index 0 to 3 matches the process-data areas without suffix, 2, 3 and 4; the same holds for
       the three arrays after it. */
    EC_T_WORD  wWkcStateDiagOffsIn[EC_SLAVE_INFO_NUM_AREAS];
    EC_T_WORD  wWkcStateDiagOffsOut[EC_SLAVE_INFO_NUM_AREAS];
    EC_T_WORD  awMasterSyncUnitIn[EC_SLAVE_INFO_NUM_AREAS];
    EC_T_WORD  awMasterSyncUnitOut[EC_SLAVE_INFO_NUM_AREAS];
    EC_T_BOOL  bDisabled;
    EC_T_BOOL  bDisconnected;
    EC_T_BOOL  bExtended;
} EC_T_CFG_SLAVE_INFO;

/* a bus slave as the scan found it, with the ids of its neighbours (0x10000: the master's main port, 0x20000:
 * its redundancy port, 0x30000: a short loop, 0x40000: frame loss; 0x100000 added: junction redundancy link) */
typedef struct _EC_T_BUS_SLAVE_INFO
{
    EC_T_DWORD dwSlaveId;
    /* One entry for each port. The markers above add up: 0x110000 is the main port (0x10000)
       reached over a junction redundancy link (0x100000). */
    EC_T_DWORD adwPortSlaveIds[4];
    EC_T_WORD  wPortState;
    EC_T_WORD  wAutoIncAddress;
    EC_T_BOOL  bDcSupport;
    EC_T_BOOL  bDc64Support;
    EC_T_DWORD dwVendorId;
    EC_T_DWORD dwProductCode;
    EC_T_DWORD dwRevisionNumber;
    EC_T_DWORD dwSerialNumber;
    EC_T_BYTE  byESCType;
    EC_T_BYTE  byESCRevision;
    EC_T_WORD  wESCBuild;
    EC_T_BYTE  byPortDescriptor;
    EC_T_BYTE  byReserved;
    EC_T_WORD  wFeaturesSupported;
    EC_T_WORD  wStationAddress;
    EC_T_WORD  wAliasAddress;
    EC_T_WORD  wAlStatus;
    EC_T_WORD  wAlStatusCode;
    EC_T_DWORD dwSystemTimeDifference;
    EC_T_WORD  wMbxSupportedProtocols;
    EC_T_WORD  wDlStatus;
    EC_T_WORD  wPrevPort;
    EC_T_WORD  wIdentifyData;
    EC_T_BOOL  bLineCrossed;
    EC_T_DWORD dwSlaveDelay;
    EC_T_DWORD dwPropagDelay;
    EC_T_BOOL  bIsRefClock;
    EC_T_BOOL  bIsDeviceEmulation;
    EC_T_DWORD adwReserved[16];
} EC_T_BUS_SLAVE_INFO;

/* one information item of the slave at an auto-increment address */
typedef struct _EC_T_SB_SLAVEINFO_REQ_DESC
{
    EC_T_eINFOENTRY eInfoEntry;
    /* In EtherCAT each slave increments this address in passing and the one that sees 0 answers,
       so the first slave has 0, the second 0xFFFF and the third 0xFFFE. */
    EC_T_WORD       wAutoIncAddress;
} EC_T_SB_SLAVEINFO_REQ_DESC;

typedef struct _EC_T_SB_SLAVEINFO_RES_DESC
{
    EC_T_eINFOENTRY eInfoEntry;
    /* Same in and out meaning as pdwLen in GetSlaveInfo; for eie_device_name it must be at least
       80 on entry. */
    EC_T_DWORD      dwInfoLength; /* in: the room at pbyInfo, out: the bytes written */
    EC_T_BYTE*      pbyInfo;
} EC_T_SB_SLAVEINFO_RES_DESC;

/* where an EEPROM value is taken from: the scan, or the configuration */
typedef enum _EC_T_eSBSlaveInfoType
{
    sbsit_unknown       = 0,
    sbsit_bustopology   = 1,
    sbsit_configuration = 2,
    sbsit_BCppDummy     = 0x7FFFFFFF
} EC_T_eSBSlaveInfoType;

typedef struct _EC_T_SB_SLAVEINFO_EEP_REQ_DESC
{
    /* Decides which source is asked; the two can differ when another device is connected than the
       configured one. */
    EC_T_eSBSlaveInfoType eSbSlaveInfoType;
    EC_T_WORD             wAutoIncAddress;
    EC_T_eEEPENTRY        eEEPROMEntry;
} EC_T_SB_SLAVEINFO_EEP_REQ_DESC;

typedef struct _EC_T_SB_SLAVEINFO_EEP_RES_DESC
{
    EC_T_DWORD     dwScanBusStatus;
    EC_T_eEEPENTRY eEEPROMEntry;
    /* The value is held in the descriptor itself, so unlike the result above it needs no buffer or
       length. */
    EC_T_DWORD     dwEEPROMValue;
} EC_T_SB_SLAVEINFO_EEP_RES_DESC;

#endif /* EC_SLAVEINFOTYPES_H */
