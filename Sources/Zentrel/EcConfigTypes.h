/*
 * Records of the network configuration held by CEcConfigData: the master
 * section, configured slaves, hot-connect groups, cyclic entries with their
 * frames and commands, process variables, copy and swap entries, master sync
 * units and the free station-address ranges.
 */
#ifndef EC_CONFIGTYPES_H
#define EC_CONFIGTYPES_H

#include "EcInitCmd.h"

/* Sizes the per-slave process-data arrays of EC_T_ENI_SLAVE: offsets, sizes and master sync units,
   for inputs and outputs. Those arrays have no room to grow, so an index must be checked against 4
   before a store. Changing the value changes the layout of that record. */
#define EC_CFG_MAX_PD_AREAS       4
#define EC_CFG_MAX_PREV_PORTS     6
#define EC_CFG_MAX_CYC_CMDS       100
#define EC_CFG_NUM_ADDR_RANGES    5
/* Bit 15 lies above the port numbers 0 to 3 and above EC_CFG_NO_PORT, so it can be combined with
   either without touching the low bits: port 2 becomes 0x8002. Mask it out before comparing a port
   word with a plain number. */
#define EC_CFG_PORT_EXCLUDED_FLAG ((EC_T_WORD)0x8000)
#define EC_CFG_NO_PORT            ((EC_T_WORD)255)
#define EC_CFG_NUM_PORTS          4 /* ports A to D of a slave controller */
/* a cyclic command's output offset is kept in 16 bits and its data length in 11: no command
 * reaches an image byte beyond these, so a larger process image is never needed */
#define EC_CFG_MAX_IMAGE_OFFSET   0xFFFFu
/* 0xFFFF + 0x7FF gives 67582 bytes. A command of 2047 bytes at offset 65535 ends at byte 67581,
   the last index of such an image. The sum needs more than 16 bits, so an EC_T_WORD cannot hold
   it. */
#define EC_CFG_MAX_IMAGE_SIZE     (EC_CFG_MAX_IMAGE_OFFSET + 0x7FFu)

typedef struct _EC_T_MASTER_PROP_DESC
{
    /* The text lies inside the record and leaves room for 79 characters and the terminator, so
       longer input has to be cut or refused before the copy. */
    EC_T_CHAR  szNameString[80];
    EC_T_CHAR  szValueString[80];
    EC_T_DWORD dwRes1;
    EC_T_DWORD dwRes2;
} EC_T_MASTER_PROP_DESC;

#pragma pack(push, 1)
/* Byte packing puts dwBitOffsIn at offset 2, directly behind wMsuId. Access the 32-bit fields
   through the structure: a plain EC_T_DWORD pointer to one of them would be misaligned. */
typedef struct _EC_T_MSU_INFO
{
    EC_T_WORD  wMsuId;
    EC_T_DWORD dwBitOffsIn;
    EC_T_DWORD dwBitSizeIn;
    EC_T_DWORD dwBitOffsOut;
    EC_T_DWORD dwBitSizeOut;
    EC_T_WORD  wWkcStateDiagOffsIn;
    EC_T_WORD  wWkcStateDiagOffsOut;
    EC_T_DWORD adwReserved[16];
} EC_T_MSU_INFO;
#pragma pack(pop)
/* 2 + 4 * 4 + 2 * 2 + 16 * 4 = 86 bytes. With natural alignment two padding bytes would follow
   wMsuId and the size would be 88, so this stops the build if the packing gets lost. */
EC_TARGET_SIZE_ASSERT(EC_T_MSU_INFO, 86);

typedef struct _EC_T_ENI_MASTER
{
    EC_T_WORD               wSizeAddressMBoxStates;
    EC_T_DWORD              dwLogAddressMBoxStates;
    EC_T_BOOL               bEoE;
    EC_T_DWORD              dwMaxPorts;
    EC_T_DWORD              dwMaxFrames;
    EC_T_DWORD              dwMaxMACs;
    ETHERNET_ADDRESS        oMacDest;
    ETHERNET_ADDRESS        oMacSrc;
    EC_T_WORD               wEtherType;
    EC_T_WORD               wNumEcatInitCmds;
    EcInitCmdDesc**         apPkdEcatInitCmdDesc;
    EC_T_WORD               wNumMasterPropEntries;
    /* One block of records, unlike the init commands and sync unit infos, which are arrays of
       pointers. Moving this block to a larger one invalidates pointers to its entries. */
    EC_T_MASTER_PROP_DESC*  aMasterPropEntries;
    EC_T_WORD               wRedFixedAddr;
    EC_T_WORD               wRedPort;
    EC_T_WORD               wNumMasterSyncUnitInfos;
    EC_T_MSU_INFO**         apMasterSyncUnitInfos;
} EC_T_ENI_MASTER;

typedef struct _EC_T_SLAVE_PORT_DESC
{
    EC_T_WORD wSlaveAddress;
    EC_T_WORD wPortNumber;
} EC_T_SLAVE_PORT_DESC;

typedef enum _EC_T_CHECKEEPROMENTRY
{
    eCheckEEPROMEntry_ANY       = 0,
    eCheckEEPROMEntry_EQUAL     = 1,
    eCheckEEPROMEntry_ABOVE     = 2,
    eCheckEEPROMEntry_LWEQUAL   = 3,
    eCheckEEPROMEntry_HWABOVE   = 4,
    eCheckEEPROMEntry_HWEQUAL   = 5,
    eCheckEEPROMEntry_LWABOVE   = 6,
    /* Forces the enumeration to at least 32 bits, so that a compiler set to small enumerations
       does not change the layout of the records that contain it. */
    eCheckEEPROMEntry_BCppDummy = 0x7FFFFFFF
} EC_T_CHECKEEPROMENTRY;

/* Fourteen flags and two reserved bits fill one 16-bit word, so a new flag has to take its bit
   from reserved1. A one-bit field keeps just the lowest bit of what is assigned: storing 2 leaves
   0, so reduce a value to 0 or 1 first. */
typedef struct _EC_T_ENI_SLAVE_PARM
{
    EC_T_WORD bMailbox : 1;
    EC_T_WORD bMbxOutShortSend : 1;
    EC_T_WORD bCyclicPhysicalMBoxPolling : 1;
    EC_T_WORD bLogicalStateMBoxPolling : 1;
    EC_T_WORD bEoeSupport : 1;
    EC_T_WORD bCoeSupport : 1;
    EC_T_WORD bFoeSupport : 1;
    EC_T_WORD bSoeSupport : 1;
    EC_T_WORD bCyclicPhysicalMBoxBootPolling : 1;
    EC_T_WORD bLogicalStateMBoxBootPolling : 1;
    EC_T_WORD bBootStrapSupport : 1;
    EC_T_WORD bVoeSupport : 1;
    EC_T_WORD bAoeSupport : 1;
    EC_T_WORD bDc : 1;
    EC_T_WORD reserved1 : 2;
} EC_T_ENI_SLAVE_PARM;

typedef struct _EC_T_ENI_SLAVE
{
    EC_T_DWORD             dwVendorId;
    EC_T_DWORD             dwProductCode;
    EC_T_DWORD             dwRevisionNumber;
    EC_T_DWORD             dwSerialNumber;
    EC_T_WORD              wAutoIncAddr;
    EC_T_WORD              wPhysAddr;
    EC_T_ENI_SLAVE_PARM    sParm;
    EC_T_CHAR              szName[80];
    EC_T_CHAR              szPhysics[8];
    EC_T_WORD              wIdentificationValue;
    EC_T_WORD              wIdentificationAdo;
    EC_T_WORD              wMboxOutStart;
    EC_T_WORD              wMboxOutLen;
    EC_T_WORD              wMboxInStart;
    EC_T_WORD              wMboxInLen;
    EC_T_WORD              wSlaveLogicalAddressMBoxState;
    EC_T_WORD              wCyclePhysicalMBoxPollingTime;
    EC_T_WORD              wMbxBootOutStart;
    EC_T_WORD              wMbxBootOutLen;
    EC_T_WORD              wMbxBootInStart;
    EC_T_WORD              wMbxBootInLen;
    EC_T_WORD              wSlaveLogicalAddressMBoxBootState;
    EC_T_WORD              wCyclePhysicalMBoxBootPollingTime;
    EC_T_WORD              wPDInEntries;
    EC_T_WORD              wPDOutEntries;
    EC_T_DWORD             adwPDInOffset[EC_CFG_MAX_PD_AREAS];
    EC_T_DWORD             adwPDInSize[EC_CFG_MAX_PD_AREAS];
    EC_T_DWORD             adwPDOutOffset[EC_CFG_MAX_PD_AREAS];
    EC_T_DWORD             adwPDOutSize[EC_CFG_MAX_PD_AREAS];
    EC_T_WORD              wTxPdoEntries;
    EC_T_WORD              wRxPdoEntries;
    EC_T_WORD              awMasterSyncUnitIn[EC_CFG_MAX_PD_AREAS];
    EC_T_WORD              awMasterSyncUnitOut[EC_CFG_MAX_PD_AREAS];
    EC_T_BOOL              bDcReferenceClock;
    EC_T_BOOL              bDcPotentialRefClock;
    EC_T_DWORD             dwDcRegisterCycleTime0;
    EC_T_DWORD             dwDcRegisterCycleTime1;
    /* Must not exceed EC_CFG_MAX_PREV_PORTS, since aoPreviousPort is a fixed array inside the
       record. */
    EC_T_WORD              wNumPreviousPorts;
    EC_T_SLAVE_PORT_DESC   aoPreviousPort[EC_CFG_MAX_PREV_PORTS];
    EC_T_WORD              wNumProcessVarsOutp;
    EC_T_WORD              wNumProcessVarsInp;
    EC_T_WORD              wProcessVarsInpIndexFirst;
    EC_T_WORD              wProcessVarsInpIndexLast;
    EC_T_WORD              wProcessVarsOutIndexFirst;
    EC_T_WORD              wProcessVarsOutIndexLast;
    EC_T_BYTE              abyAoeNetId[6];
    EC_T_CHECKEEPROMENTRY  aeCheckEEPROMEntry[5];
    EC_T_WORD              wNumEcatInitCmds;
    EcInitCmdDesc**        apPkdEcatInitCmdDesc;
    EC_T_WORD              wNumCoeInitCmds;
    EcMailboxCmdDesc**     apPkdCoeInitCmdDesc;
    EC_T_WORD              wNumEoeInitCmds;
    EcMailboxCmdDesc**     apPkdEoeInitCmdDesc;
    EC_T_WORD              wNumAoeInitCmds;
    EcMailboxCmdDesc**     apPkdAoeInitCmdDesc;
    EC_T_WORD              wNumSoeInitCmds;
    EcMailboxCmdDesc**     apPkdSoeInitCmdDesc;
    EC_T_WORD              wHCIdentifyAddrPrev;
    EC_T_WORD              wJunctionRedSlave;
    EC_T_WORD              wJunctionRedPort;
} EC_T_ENI_SLAVE;

typedef struct _EC_T_CONFIG_DATA_SLAVE
{
    EC_T_ENI_SLAVE* pEniSlave;
    /* Untyped, so the compiler does not check the cast: code that sets the link and code that
       reads it must agree on the type. */
    EC_T_VOID*      pHotConnectGroupLink;
    EC_T_BOOL       bExcluded;
} EC_T_CONFIG_DATA_SLAVE;

typedef struct _EC_T_HC_GROUP_CFG_DESC
{
    EC_T_DWORD       dwNumGroupMembers;
    EC_T_DWORD       dwNumGroupMembersListed;
    /* Points to the ENI records and not to EC_T_CONFIG_DATA_SLAVE, so bExcluded of a member cannot
       be reached from here. */
    EC_T_ENI_SLAVE** apGroupMember;
    EC_T_BOOL        bIsGroupComplete;
    EC_T_WORD        wNumEcatIdentifyCmds;
    EcInitCmdDesc**  apPkdEcatIdentifyCmdDesc;
} EC_T_HC_GROUP_CFG_DESC;

typedef struct TEcCycCmdConfigDesc
{
    ETYPE_EC_CMD_HEADER EcCmdHeader;
    EC_T_BOOL           bActive;
    EC_T_BOOL           bCheckWkc;
    EC_T_WORD           wConfiguredWkc;
    EC_T_WORD           wExpectedWkc;
    EC_T_WORD           wWkcStateDiagOffs;
    EC_T_WORD           wMsuIdx;
    EC_T_WORD           wMsuWkcStateDiagOffsIn;
    EC_T_WORD           wMsuWkcStateDiagOffsOut;
    EC_T_WORD           cmdSize;
    EC_T_BOOL           bCopyInputs;
    EC_T_BOOL           bCopyOutputs;
    EC_T_BOOL           bIsLogicalMBoxStateCmd;
    EC_T_WORD           wConfOpStatesMask;
    EC_T_WORD           wEcCmdWkcOffset;
    EC_T_WORD           wCmdTypeOffset;
    EC_T_WORD           wDataLen;
    EC_T_BOOL           bReadAlStatus;
    EC_T_BOOL           bDcDistributeSystemTime;
    EC_T_BOOL           bDcReadSystemTimeDiff;
    EC_T_BOOL           bDcShiftSystemTime;
    EC_T_BOOL           bDcLatchReceiveTimes;
    EC_T_DWORD          dwOutImageSize;
    EC_T_DWORD          dwOutOffset;
    EC_T_DWORD          dwInImageSize;
    EC_T_DWORD          dwInOffset;
    EC_T_DWORD          dwTimeStampLo;
    EC_T_DWORD          dwTimeStampPostLo;
    EC_T_BOOL           bThisTimeStamped;
    EC_T_BOOL           bIsHcSlaveInfluence;
    EC_T_WORD           wLastWkc;
    EC_T_WORD           wALStatusAging;
} EcCycCmdConfigDesc;

typedef struct _EC_T_CYCLIC_CMD_CFG_DESC
{
    EcCycCmdConfigDesc oEcCycCmdDesc;
    EC_T_BOOL          bAddrValid;
    EC_T_BOOL          bAdpValid;
    EC_T_BOOL          bAdoValid;
    /* Offset 0 is a usable position in the image, so the value alone cannot tell a missing offset
       from a configured one. Test this flag before reading dwInputOffs; the output pair below
       works the same way. */
    EC_T_BOOL          bInputOffsValid;
    EC_T_DWORD         dwInputOffs;
    EC_T_BOOL          bOutputOffsValid;
    EC_T_DWORD         dwOutputOffs;
} EC_T_CYCLIC_CMD_CFG_DESC;

typedef struct _EcCycFrameDesc
{
    EC_T_BYTE           byFrameHdr[48];
    EC_T_BYTE           byCmdHdrIdx;
    EC_T_BYTE           byRes;
    EC_T_WORD           wCmdCnt;
    /* The last usable index is 99. Compare wCmdCnt with EC_CFG_MAX_CYC_CMDS before adding a
       command, or the store runs into the fields behind the table. */
    EcCycCmdConfigDesc* apCycCmd[EC_CFG_MAX_CYC_CMDS];
    EC_T_BOOL           bIsPending;
    EC_T_VOID*          pvContext;
    EC_T_BYTE*          pbyFrame;
    EC_T_WORD           wSize;
} EcCycFrameDesc;

typedef struct _EC_T_CYCLIC_ENTRY_CFG_DESC
{
    EC_T_DWORD       dwTaskId;
    EC_T_DWORD       dwPriority;
    EC_T_DWORD       dwCycleTime;
    EC_T_DWORD       dwNumCyclicFrames;
    /* Allocated slots, as opposed to the used ones in dwNumCyclicFrames. EcCfgFree takes the byte
       size of a block, so releasing the array needs this count, while loops over frames need the
       other. */
    EC_T_DWORD       dwCyclicFrameArraySize;
    EcCycFrameDesc** apCyclicFrameDesc;
} EC_T_CYCLIC_ENTRY_CFG_DESC;

typedef struct _EC_T_PD_VAR_INFO_INTERN
{
    EC_T_CHAR  szName[128];
    /* The name is stored in the record but this is a pointer, so copying the structure shares the
       string. The text must outlive each copy that refers to it. */
    EC_T_CHAR* szSpecificDataType;
    EC_T_WORD  wDataType;
    EC_T_WORD  wFixedAddr;
    EC_T_INT   nBitSize;
    /* Counted in bits: offset 13 is bit 5 of byte 1. The largest image has 540656 bits, which does
       not fit into 16 bits. */
    EC_T_INT   nBitOffs;
    EC_T_BOOL  bIsInputData;
    EC_T_WORD  wIndex;
    EC_T_WORD  wSubIndex;
    EC_T_WORD  wPdoIndex;
    EC_T_WORD  wMasterSyncUnit;
} EC_T_PD_VAR_INFO_INTERN;

typedef struct _EC_T_CYC_COPY_INFO
{
    /* Bit offsets in 16 bits reach no further than 65535, which is bit 7 of byte 8191. A larger
       offset loses its upper bits when stored, 65540 becoming 4, so check the range before
       narrowing. */
    EC_T_WORD wSrcBitOffs;
    EC_T_WORD wDstBitOffs;
    EC_T_WORD wBitSize;
    EC_T_WORD wTaskId;
    EC_T_WORD wFlags;
} EC_T_CYC_COPY_INFO;

typedef struct _EC_T_CYC_SWAP_INFO
{
    EC_T_BOOL bIsInputData;
    EC_T_WORD wBitOffs;
    EC_T_WORD wBitSize;
} EC_T_CYC_SWAP_INFO;

typedef struct _ECX_T_ADDRRANGE
{
    EC_T_WORD wBegin;
    EC_T_WORD wEnd;
} ECX_T_ADDRRANGE;

/* CEcConfigXpat::Init() reads a file for Filename and memory for Data and Datadiag. None succeeds
   without parsing anything, and the other values are refused with EC_E_INVALIDPARM. */
typedef enum _EC_T_CNF_TYPE
{
    eCnfType_Unknown             = 0,
    eCnfType_Filename            = 1,
    eCnfType_Data                = 2,
    eCnfType_Datadiag            = 3,
    eCnfType_GenPreopENI         = 4,
    eCnfType_GenPreopENIWithCRC  = 5,
    eCnfType_GenOpENI            = 6,
    eCnfType_None                = 7,
    eCnfType_ConfigData          = 8,
    eCnfType_BCppDummy           = 0x7FFFFFFF
} EC_T_CNF_TYPE;

typedef struct _EC_T_CONFIGPARM_DESC
{
    EC_T_CNF_TYPE eCnfType;
    /* With eCnfType_Filename this is the file name as a zero-terminated string; Init() prints it
       with %s when opening fails, so the terminator is required. */
    EC_T_BYTE*    pbyData;
    EC_T_DWORD    dwLen;
} EC_T_CONFIGPARM_DESC, *EC_PT_CONFIGPARM_DESC;

#endif /* EC_CONFIGTYPES_H */
