/*
 * The ENI elements the reader knows: one row per element with its state, its
 * parent state, its tag, how its children are handled and the action the
 * reader runs for it. EC_CFG_CATALOGUE is the only place where elements are
 * listed; the state enumeration and the row table are both generated from it.
 * Rows of one parent stand together.
 *
 * Kinds: CONT  children are matched against the parent's rows;
 *        VAL   a value; unexpected children are skipped with a message;
 *        SIL   a value or ignored element whose children are skipped silently.
 */
#ifndef EC_CONFIGCATALOGUE_H
#define EC_CONFIGCATALOGUE_H

#include "EcType.h"

/* register init command children (master and slave InitCmd) */
#define EC_CFG_ICMD_ROWS(X, P)                                   \
    X(P##_Transition,  P, "Transition",  VAL, ICmdTransition)    \
    X(P##_BeforeSlave, P, "BeforeSlave", VAL, ICmdBeforeSlave)   \
    X(P##_Comment,     P, "Comment",     VAL, ICmdComment)       \
    X(P##_Requires,    P, "Requires",    VAL, None)              \
    X(P##_Cmd,         P, "Cmd",         VAL, ICmdCmd)           \
    X(P##_Adp,         P, "Adp",         VAL, ICmdAdp)           \
    X(P##_Ado,         P, "Ado",         VAL, ICmdAdo)           \
    X(P##_Addr,        P, "Addr",        VAL, ICmdAddr)          \
    X(P##_Data,        P, "Data",        VAL, ICmdData)          \
    X(P##_DataLength,  P, "DataLength",  VAL, ICmdDataLength)    \
    X(P##_Cnt,         P, "Cnt",         VAL, ICmdCnt)           \
    X(P##_Retries,     P, "Retries",     VAL, ICmdRetries)       \
    X(P##_Validate,    P, "Validate",    CONT, None)             \
    X(P##_Timeout,     P, "Timeout",     VAL, ICmdTimeout)       \
    EC_CFG_VALIDATE_ROWS(X, P##_Validate)

/* the identification command's validation timeout is also its command timeout (see the action) */
#define EC_CFG_VALIDATE_ROWS(X, P)                               \
    X(P##_Data,     P, "Data",     VAL, ICmdValData)             \
    X(P##_DataMask, P, "DataMask", VAL, ICmdValMask)             \
    X(P##_Timeout,  P, "Timeout",  VAL, ICmdValTimeout)

/* hot-connect identification command children */
#define EC_CFG_IDCMD_ROWS(X, P)                                  \
    X(P##_Comment,    P, "Comment",    VAL, ICmdComment)         \
    X(P##_Requires,   P, "Requires",   VAL, None)                \
    X(P##_Cmd,        P, "Cmd",        VAL, ICmdCmd)             \
    X(P##_Adp,        P, "Adp",        VAL, ICmdAdp)             \
    X(P##_Ado,        P, "Ado",        VAL, ICmdAdo)             \
    X(P##_Data,       P, "Data",       VAL, ICmdData)            \
    X(P##_DataLength, P, "DataLength", VAL, ICmdDataLength)      \
    X(P##_Cnt,        P, "Cnt",        VAL, ICmdCnt)             \
    X(P##_Retries,    P, "Retries",    VAL, ICmdRetries)         \
    X(P##_Validate,   P, "Validate",   CONT, None)               \
    EC_CFG_VALIDATE_ROWS(X, P##_Validate)

/* children of sync manager P */
#define EC_CFG_SM_ROWS(X, P)                                     \
    X(P##_Type,         P, "Type",         VAL, SmType)          \
    X(P##_MinSize,      P, "MinSize",      VAL, None)            \
    X(P##_MaxSize,      P, "MaxSize",      VAL, None)            \
    X(P##_DefaultSize,  P, "DefaultSize",  VAL, None)            \
    X(P##_StartAddress, P, "StartAddress", VAL, None)            \
    X(P##_ControlByte,  P, "ControlByte",  VAL, None)            \
    X(P##_Virtual,      P, "Virtual",      VAL, None)            \
    X(P##_Enable,       P, "Enable",       VAL, None)            \
    X(P##_Watchdog,     P, "Watchdog",     VAL, None)            \
    X(P##_Pdo,          P, "Pdo",          VAL, SmPdo)

/* children of RxPdo/TxPdo P whose entry state is E */
#define EC_CFG_PDO_ROWS(X, P, E)                                 \
    X(P##_Index,   P, "Index",   VAL, PdoIndex)                  \
    X(P##_Name,    P, "Name",    VAL, None)                      \
    X(P##_Exclude, P, "Exclude", VAL, None)                      \
    X(E,           P, "Entry",   CONT, PdoEntry)                 \
    X(E##_Index,    E, "Index",    VAL, PdoEntryIndex)           \
    X(E##_Subindex, E, "SubIndex", VAL, PdoEntrySubIndex)        \
    X(E##_Bitlen,   E, "BitLen",   VAL, PdoEntryBitLen)          \
    X(E##_Name,     E, "Name",     SIL, None)                    \
    X(E##_Comment,  E, "Comment",  SIL, None)                    \
    X(E##_Datatype, E, "DataType", VAL, PdoEntryDataType)

/* children of the mailbox BootStrap/Bootstrap element P */
#define EC_CFG_BOOTSTRAP_ROWS(X, P)                                        \
    X(P##_Send, P, "Send", CONT, None)                                     \
    X(P##_Recv, P, "Recv", CONT, None)                                     \
    X(P##_Send_Start,  P##_Send, "Start",  VAL, BootOutStartSupport)       \
    X(P##_Send_Length, P##_Send, "Length", VAL, BootOutLen)                \
    X(P##_Recv_Start,         P##_Recv, "Start",         VAL, BootInStartSupport)  \
    X(P##_Recv_Length,        P##_Recv, "Length",        VAL, BootInLen)           \
    X(P##_Recv_PollTime,      P##_Recv, "PollTime",      VAL, BootPollTime)        \
    X(P##_Recv_StatusBitAddr, P##_Recv, "StatusBitAddr", VAL, BootStatusBitAddr)

/* The order of the rows is part of the data: the row index plus 5 is the state number, and the
   children of a parent are found as one run from its first child on. Siblings are therefore listed
   completely before the rows below any of them, as Master's five children come before the rows of
   Info. A parent also stands above its children. The nested row macros are handed X, so their rows
   expand in place in the same form. They may be defined further down, as EC_CFG_PI_ROWS is,
   because macros are looked up where the catalogue is used. */
#define EC_CFG_CATALOGUE(X)                                                              \
    X(EcCfg,     Root,  "EtherCATConfig", CONT, None)                                    \
    X(EcCfg_Cfg, EcCfg, "Config",         CONT, Config)                                  \
    X(EcCfg_Cfg_Mas,          EcCfg_Cfg, "Master",       CONT, None)                     \
    X(EcCfg_Cfg_Slv,          EcCfg_Cfg, "Slave",        CONT, Slave)                    \
    X(EcCfg_Cfg_Cyclic,       EcCfg_Cfg, "Cyclic",       CONT, Cyclic)                   \
    X(EcCfg_Cfg_ProcessImage, EcCfg_Cfg, "ProcessImage", CONT, ProcessImage)             \
    /* master */                                                                         \
    X(EcCfg_Cfg_Mas_Info,          EcCfg_Cfg_Mas, "Info",          CONT, None)           \
    X(EcCfg_Cfg_Mas_MailboxStates, EcCfg_Cfg_Mas, "MailboxStates", CONT, None)           \
    X(EcCfg_Cfg_Mas_EoE,           EcCfg_Cfg_Mas, "EoE",           CONT, MasEoE)         \
    X(EcCfg_Cfg_Mas_ICmds,         EcCfg_Cfg_Mas, "InitCmds",      CONT, None)           \
    X(EcCfg_Cfg_Mas_Props,         EcCfg_Cfg_Mas, "Properties",    CONT, None)           \
    X(EcCfg_Cfg_Mas_Info_Name,        EcCfg_Cfg_Mas_Info, "Name",        SIL, None)      \
    X(EcCfg_Cfg_Mas_Info_Destination, EcCfg_Cfg_Mas_Info, "Destination", VAL, MacDest)   \
    X(EcCfg_Cfg_Mas_Info_Source,      EcCfg_Cfg_Mas_Info, "Source",      VAL, MacSrc)    \
    X(EcCfg_Cfg_Mas_Info_EtherType,   EcCfg_Cfg_Mas_Info, "EtherType",   VAL, EtherType) \
    X(EcCfg_Cfg_Mas_MailboxStates_StartAddr, EcCfg_Cfg_Mas_MailboxStates, "StartAddr", VAL, MbxStatesAddr)  \
    X(EcCfg_Cfg_Mas_MailboxStates_Count,     EcCfg_Cfg_Mas_MailboxStates, "Count",     VAL, MbxStatesCount) \
    X(EcCfg_Cfg_Mas_EoE_MaxPorts,  EcCfg_Cfg_Mas_EoE, "MaxPorts",  VAL, EoeMaxPorts)     \
    X(EcCfg_Cfg_Mas_EoE_MaxFrames, EcCfg_Cfg_Mas_EoE, "MaxFrames", VAL, EoeMaxFrames)    \
    X(EcCfg_Cfg_Mas_EoE_MaxMACs,   EcCfg_Cfg_Mas_EoE, "MaxMACs",   VAL, EoeMaxMACs)      \
    X(EcCfg_Cfg_Mas_ICmds_ICmd,    EcCfg_Cfg_Mas_ICmds, "InitCmd", CONT, MasICmd)        \
    EC_CFG_ICMD_ROWS(X, EcCfg_Cfg_Mas_ICmds_ICmd)                                        \
    X(EcCfg_Cfg_Mas_Props_Prop,    EcCfg_Cfg_Mas_Props, "Property", CONT, Prop)          \
    X(EcCfg_Cfg_Mas_Props_Prop_Name,  EcCfg_Cfg_Mas_Props_Prop, "Name",  VAL, PropName)  \
    X(EcCfg_Cfg_Mas_Props_Prop_Value, EcCfg_Cfg_Mas_Props_Prop, "Value", VAL, PropValue) \
    /* slave */                                                                          \
    X(EcCfg_Cfg_Slv_Info,         EcCfg_Cfg_Slv, "Info",         CONT, None)             \
    X(EcCfg_Cfg_Slv_ProcessData,  EcCfg_Cfg_Slv, "ProcessData",  CONT, None)             \
    X(EcCfg_Cfg_Slv_Mbx,          EcCfg_Cfg_Slv, "Mailbox",      CONT, Mbx)              \
    X(EcCfg_Cfg_Slv_BootMbx,      EcCfg_Cfg_Slv, "BootMailbox",  CONT, None)             \
    X(EcCfg_Cfg_Slv_ICmds,        EcCfg_Cfg_Slv, "InitCmds",     CONT, None)             \
    X(EcCfg_Cfg_Slv_PreviousPort, EcCfg_Cfg_Slv, "PreviousPort", CONT, PreviousPort)     \
    X(EcCfg_Cfg_Slv_DC,           EcCfg_Cfg_Slv, "DC",           CONT, Dc)               \
    X(EcCfg_Cfg_Slv_Group,        EcCfg_Cfg_Slv, "Group",        VAL, None)              \
    X(EcCfg_Cfg_Slv_HotConnect,   EcCfg_Cfg_Slv, "HotConnect",   CONT, HotConnect)       \
    X(EcCfg_Cfg_Slv_Info_Name,            EcCfg_Cfg_Slv_Info, "Name",            VAL, SlvName)        \
    X(EcCfg_Cfg_Slv_Info_PhysAddr,        EcCfg_Cfg_Slv_Info, "PhysAddr",        VAL, SlvPhysAddr)    \
    X(EcCfg_Cfg_Slv_Info_AutoIncAddr,     EcCfg_Cfg_Slv_Info, "AutoIncAddr",     VAL, SlvAutoIncAddr) \
    X(EcCfg_Cfg_Slv_Info_Identification,  EcCfg_Cfg_Slv_Info, "Identification",  CONT, Identification) \
    X(EcCfg_Cfg_Slv_Info_Physics,         EcCfg_Cfg_Slv_Info, "Physics",         VAL, SlvPhysics)     \
    X(EcCfg_Cfg_Slv_Info_VendorId,        EcCfg_Cfg_Slv_Info, "VendorId",        VAL, SlvVendorId)    \
    X(EcCfg_Cfg_Slv_Info_ProductCode,     EcCfg_Cfg_Slv_Info, "ProductCode",     VAL, SlvProductCode) \
    X(EcCfg_Cfg_Slv_Info_RevisionNo,      EcCfg_Cfg_Slv_Info, "RevisionNo",      VAL, SlvRevisionNo)  \
    X(EcCfg_Cfg_Slv_Info_SerialNo,        EcCfg_Cfg_Slv_Info, "SerialNo",        VAL, SlvSerialNo)    \
    X(EcCfg_Cfg_Slv_Info_ProductRevision, EcCfg_Cfg_Slv_Info, "ProductRevision", VAL, None)           \
    X(EcCfg_Cfg_Slv_Info_Identification_Ado, EcCfg_Cfg_Slv_Info_Identification, "Ado", VAL, IdentificationAdo) \
    X(EcCfg_Cfg_Slv_ProcessData_Send,  EcCfg_Cfg_Slv_ProcessData, "Send",  CONT, PdSend) \
    X(EcCfg_Cfg_Slv_ProcessData_Recv,  EcCfg_Cfg_Slv_ProcessData, "Recv",  CONT, PdRecv) \
    X(EcCfg_Cfg_Slv_ProcessData_Sm0,   EcCfg_Cfg_Slv_ProcessData, "Sm0",   CONT, None)   \
    X(EcCfg_Cfg_Slv_ProcessData_Sm1,   EcCfg_Cfg_Slv_ProcessData, "Sm1",   CONT, None)   \
    X(EcCfg_Cfg_Slv_ProcessData_Sm2,   EcCfg_Cfg_Slv_ProcessData, "Sm2",   CONT, None)   \
    X(EcCfg_Cfg_Slv_ProcessData_Sm3,   EcCfg_Cfg_Slv_ProcessData, "Sm3",   CONT, None)   \
    X(EcCfg_Cfg_Slv_ProcessData_Sm4,   EcCfg_Cfg_Slv_ProcessData, "Sm4",   CONT, None)   \
    X(EcCfg_Cfg_Slv_ProcessData_Sm5,   EcCfg_Cfg_Slv_ProcessData, "Sm5",   CONT, None)   \
    X(EcCfg_Cfg_Slv_ProcessData_Sm6,   EcCfg_Cfg_Slv_ProcessData, "Sm6",   CONT, None)   \
    X(EcCfg_Cfg_Slv_ProcessData_Sm7,   EcCfg_Cfg_Slv_ProcessData, "Sm7",   CONT, None)   \
    X(EcCfg_Cfg_Slv_ProcessData_RxPdo, EcCfg_Cfg_Slv_ProcessData, "RxPdo", CONT, RxPdo)  \
    X(EcCfg_Cfg_Slv_ProcessData_TxPdo, EcCfg_Cfg_Slv_ProcessData, "TxPdo", CONT, TxPdo)  \
    X(EcCfg_Cfg_Slv_ProcessData_Send_BitStart,  EcCfg_Cfg_Slv_ProcessData_Send, "BitStart",  VAL, PdSendBitStart)  \
    X(EcCfg_Cfg_Slv_ProcessData_Send_BitLength, EcCfg_Cfg_Slv_ProcessData_Send, "BitLength", VAL, PdSendBitLength) \
    X(EcCfg_Cfg_Slv_ProcessData_Recv_BitStart,  EcCfg_Cfg_Slv_ProcessData_Recv, "BitStart",  VAL, PdRecvBitStart)  \
    X(EcCfg_Cfg_Slv_ProcessData_Recv_BitLength, EcCfg_Cfg_Slv_ProcessData_Recv, "BitLength", VAL, PdRecvBitLength) \
    EC_CFG_SM_ROWS(X, EcCfg_Cfg_Slv_ProcessData_Sm0)                                     \
    EC_CFG_SM_ROWS(X, EcCfg_Cfg_Slv_ProcessData_Sm1)                                     \
    EC_CFG_SM_ROWS(X, EcCfg_Cfg_Slv_ProcessData_Sm2)                                     \
    EC_CFG_SM_ROWS(X, EcCfg_Cfg_Slv_ProcessData_Sm3)                                     \
    EC_CFG_SM_ROWS(X, EcCfg_Cfg_Slv_ProcessData_Sm4)                                     \
    EC_CFG_SM_ROWS(X, EcCfg_Cfg_Slv_ProcessData_Sm5)                                     \
    EC_CFG_SM_ROWS(X, EcCfg_Cfg_Slv_ProcessData_Sm6)                                     \
    EC_CFG_SM_ROWS(X, EcCfg_Cfg_Slv_ProcessData_Sm7)                                     \
    EC_CFG_PDO_ROWS(X, EcCfg_Cfg_Slv_ProcessData_RxPdo, EcCfg_Cfg_Slv_ProcessData_RxEntry) \
    EC_CFG_PDO_ROWS(X, EcCfg_Cfg_Slv_ProcessData_TxPdo, EcCfg_Cfg_Slv_ProcessData_TxEntry) \
    X(EcCfg_Cfg_Slv_Mbx_Send,      EcCfg_Cfg_Slv_Mbx, "Send",      CONT, None)           \
    X(EcCfg_Cfg_Slv_Mbx_Recv,      EcCfg_Cfg_Slv_Mbx, "Recv",      CONT, None)           \
    X(EcCfg_Cfg_Slv_Mbx_Protocol,  EcCfg_Cfg_Slv_Mbx, "Protocol",  VAL, MbxProtocol)     \
    X(EcCfg_Cfg_Slv_Mbx_Timeout,   EcCfg_Cfg_Slv_Mbx, "Timeout",   CONT, None)           \
    X(EcCfg_Cfg_Slv_Mbx_VoE,       EcCfg_Cfg_Slv_Mbx, "VoE",       VAL, None)            \
    X(EcCfg_Cfg_Slv_Mbx_FoE,       EcCfg_Cfg_Slv_Mbx, "FoE",       VAL, None)            \
    X(EcCfg_Cfg_Slv_Mbx_CoE,       EcCfg_Cfg_Slv_Mbx, "CoE",       CONT, None)           \
    X(EcCfg_Cfg_Slv_Mbx_EoE,       EcCfg_Cfg_Slv_Mbx, "EoE",       CONT, None)           \
    X(EcCfg_Cfg_Slv_Mbx_SoE,       EcCfg_Cfg_Slv_Mbx, "SoE",       CONT, None)           \
    X(EcCfg_Cfg_Slv_Mbx_AoE,       EcCfg_Cfg_Slv_Mbx, "AoE",       CONT, None)           \
    X(EcCfg_Cfg_Slv_Mbx_BootStrap, EcCfg_Cfg_Slv_Mbx, "BootStrap", CONT, None)           \
    X(EcCfg_Cfg_Slv_Mbx_Bootstrap, EcCfg_Cfg_Slv_Mbx, "Bootstrap", CONT, None)           \
    X(EcCfg_Cfg_Slv_Mbx_Send_Start,  EcCfg_Cfg_Slv_Mbx_Send, "Start",  VAL, MbxOutStart) \
    X(EcCfg_Cfg_Slv_Mbx_Send_Length, EcCfg_Cfg_Slv_Mbx_Send, "Length", VAL, MbxOutLen)   \
    X(EcCfg_Cfg_Slv_Mbx_Recv_Start,         EcCfg_Cfg_Slv_Mbx_Recv, "Start",         VAL, MbxInStart)       \
    X(EcCfg_Cfg_Slv_Mbx_Recv_Length,        EcCfg_Cfg_Slv_Mbx_Recv, "Length",        VAL, MbxInLen)         \
    X(EcCfg_Cfg_Slv_Mbx_Recv_PollTime,      EcCfg_Cfg_Slv_Mbx_Recv, "PollTime",      VAL, MbxPollTime)      \
    X(EcCfg_Cfg_Slv_Mbx_Recv_StatusBitAddr, EcCfg_Cfg_Slv_Mbx_Recv, "StatusBitAddr", VAL, MbxStatusBitAddr) \
    X(EcCfg_Cfg_Slv_Mbx_Timeout_RetReq,   EcCfg_Cfg_Slv_Mbx_Timeout, "ReturningRequest", VAL, None)        \
    X(EcCfg_Cfg_Slv_Mbx_Timeout_Response, EcCfg_Cfg_Slv_Mbx_Timeout, "Response",         VAL, None)        \
    X(EcCfg_Cfg_Slv_Mbx_CoE_ICmds,   EcCfg_Cfg_Slv_Mbx_CoE, "InitCmds", CONT, None)      \
    X(EcCfg_Cfg_Slv_Mbx_CoE_Prof,    EcCfg_Cfg_Slv_Mbx_CoE, "Profile",  SIL, None)       \
    X(EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd, EcCfg_Cfg_Slv_Mbx_CoE_ICmds, "InitCmd", CONT, CoeICmd)                    \
    X(EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd_Fixed,          EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd, "Fixed",          VAL, None)          \
    X(EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd_CompleteAccess, EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd, "CompleteAccess", VAL, None)          \
    X(EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd_Transition,     EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd, "Transition",     VAL, MbxTransition) \
    X(EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd_Comment,        EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd, "Comment",        VAL, MbxComment)    \
    X(EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd_Timeout,        EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd, "Timeout",        VAL, MbxTimeout)    \
    X(EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd_Ccs,            EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd, "Ccs",            VAL, CoeCcs)        \
    X(EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd_Index,          EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd, "Index",          VAL, CoeIndex)      \
    X(EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd_SubIndex,       EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd, "SubIndex",       VAL, CoeSubIndex)   \
    X(EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd_Data,           EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd, "Data",           VAL, MbxData)       \
    X(EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd_Disabled,       EcCfg_Cfg_Slv_Mbx_CoE_ICmds_ICmd, "Disabled",       VAL, CoeDisabled)   \
    X(EcCfg_Cfg_Slv_Mbx_EoE_ICmds,      EcCfg_Cfg_Slv_Mbx_EoE, "InitCmds", CONT, None)   \
    X(EcCfg_Cfg_Slv_Mbx_EoE_ICmds_ICmd, EcCfg_Cfg_Slv_Mbx_EoE_ICmds, "InitCmd", CONT, EoeICmd)                    \
    X(EcCfg_Cfg_Slv_Mbx_EoE_ICmds_ICmd_Comment,    EcCfg_Cfg_Slv_Mbx_EoE_ICmds_ICmd, "Comment",    VAL, MbxComment)    \
    X(EcCfg_Cfg_Slv_Mbx_EoE_ICmds_ICmd_Transition, EcCfg_Cfg_Slv_Mbx_EoE_ICmds_ICmd, "Transition", VAL, MbxTransition) \
    X(EcCfg_Cfg_Slv_Mbx_EoE_ICmds_ICmd_Timeout,    EcCfg_Cfg_Slv_Mbx_EoE_ICmds_ICmd, "Timeout",    VAL, MbxTimeout)    \
    X(EcCfg_Cfg_Slv_Mbx_EoE_ICmds_ICmd_Data,       EcCfg_Cfg_Slv_Mbx_EoE_ICmds_ICmd, "Data",       VAL, MbxData)       \
    X(EcCfg_Cfg_Slv_Mbx_SoE_ICmds,      EcCfg_Cfg_Slv_Mbx_SoE, "InitCmds", CONT, None)   \
    X(EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd, EcCfg_Cfg_Slv_Mbx_SoE_ICmds, "InitCmd", CONT, SoeICmd)                    \
    X(EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd_Fixed,      EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd, "Fixed",      VAL, None)          \
    X(EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd_Transition, EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd, "Transition", VAL, MbxTransition) \
    X(EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd_Comment,    EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd, "Comment",    VAL, MbxComment)    \
    X(EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd_Timeout,    EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd, "Timeout",    VAL, MbxTimeout)    \
    X(EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd_OpCode,     EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd, "OpCode",     VAL, SoeOpCode)     \
    X(EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd_DriveNo,    EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd, "DriveNo",    VAL, SoeDriveNo)    \
    X(EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd_IDN,        EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd, "IDN",        VAL, SoeIdn)        \
    X(EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd_Elements,   EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd, "Elements",   VAL, SoeElements)   \
    X(EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd_Attribute,  EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd, "Attribute",  VAL, SoeAttribute)  \
    X(EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd_Data,       EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd, "Data",       VAL, MbxData)       \
    X(EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd_Disabled,   EcCfg_Cfg_Slv_Mbx_SoE_ICmds_ICmd, "Disabled",   VAL, SoeDisabled)   \
    X(EcCfg_Cfg_Slv_Mbx_AoE_ICmds,      EcCfg_Cfg_Slv_Mbx_AoE, "InitCmds", CONT, None)   \
    X(EcCfg_Cfg_Slv_Mbx_AoE_NetId,      EcCfg_Cfg_Slv_Mbx_AoE, "NetId",    VAL, AoeNetId) \
    X(EcCfg_Cfg_Slv_Mbx_AoE_ICmds_ICmd, EcCfg_Cfg_Slv_Mbx_AoE_ICmds, "InitCmd", CONT, AoeICmd)                    \
    X(EcCfg_Cfg_Slv_Mbx_AoE_ICmds_ICmd_Fixed,      EcCfg_Cfg_Slv_Mbx_AoE_ICmds_ICmd, "Fixed",      VAL, None)          \
    X(EcCfg_Cfg_Slv_Mbx_AoE_ICmds_ICmd_Transition, EcCfg_Cfg_Slv_Mbx_AoE_ICmds_ICmd, "Transition", VAL, MbxTransition) \
    X(EcCfg_Cfg_Slv_Mbx_AoE_ICmds_ICmd_Comment,    EcCfg_Cfg_Slv_Mbx_AoE_ICmds_ICmd, "Comment",    VAL, MbxComment)    \
    X(EcCfg_Cfg_Slv_Mbx_AoE_ICmds_ICmd_Timeout,    EcCfg_Cfg_Slv_Mbx_AoE_ICmds_ICmd, "Timeout",    VAL, MbxTimeout)    \
    X(EcCfg_Cfg_Slv_Mbx_AoE_ICmds_ICmd_Data,       EcCfg_Cfg_Slv_Mbx_AoE_ICmds_ICmd, "Data",       VAL, MbxData)       \
    EC_CFG_BOOTSTRAP_ROWS(X, EcCfg_Cfg_Slv_Mbx_BootStrap)                                \
    EC_CFG_BOOTSTRAP_ROWS(X, EcCfg_Cfg_Slv_Mbx_Bootstrap)                                \
    X(EcCfg_Cfg_Slv_BootMbx_Send,     EcCfg_Cfg_Slv_BootMbx, "Send",     CONT, None)     \
    X(EcCfg_Cfg_Slv_BootMbx_Recv,     EcCfg_Cfg_Slv_BootMbx, "Recv",     CONT, None)     \
    X(EcCfg_Cfg_Slv_BootMbx_Protocol, EcCfg_Cfg_Slv_BootMbx, "Protocol", SIL, None)      \
    X(EcCfg_Cfg_Slv_BootMbx_CoE,      EcCfg_Cfg_Slv_BootMbx, "CoE",      SIL, None)      \
    X(EcCfg_Cfg_Slv_BootMbx_FoE,      EcCfg_Cfg_Slv_BootMbx, "FoE",      SIL, None)      \
    X(EcCfg_Cfg_Slv_BootMbx_Send_Start,  EcCfg_Cfg_Slv_BootMbx_Send, "Start",  VAL, BootOutStartSupport) \
    X(EcCfg_Cfg_Slv_BootMbx_Send_Length, EcCfg_Cfg_Slv_BootMbx_Send, "Length", VAL, BootOutLenSupport)   \
    X(EcCfg_Cfg_Slv_BootMbx_Recv_Start,         EcCfg_Cfg_Slv_BootMbx_Recv, "Start",         VAL, BootInStartSupport) \
    X(EcCfg_Cfg_Slv_BootMbx_Recv_Length,        EcCfg_Cfg_Slv_BootMbx_Recv, "Length",        VAL, BootInLenSupport)   \
    X(EcCfg_Cfg_Slv_BootMbx_Recv_PollTime,      EcCfg_Cfg_Slv_BootMbx_Recv, "PollTime",      VAL, BootPollTime)       \
    X(EcCfg_Cfg_Slv_BootMbx_Recv_StatusBitAddr, EcCfg_Cfg_Slv_BootMbx_Recv, "StatusBitAddr", SIL, BootStatusBitAddr)  \
    X(EcCfg_Cfg_Slv_ICmds_ICmd, EcCfg_Cfg_Slv_ICmds, "InitCmd", CONT, SlvICmd)           \
    EC_CFG_ICMD_ROWS(X, EcCfg_Cfg_Slv_ICmds_ICmd)                                        \
    X(EcCfg_Cfg_Slv_PreviousPort_Port,     EcCfg_Cfg_Slv_PreviousPort, "Port",     VAL, PrevPortPort)     \
    X(EcCfg_Cfg_Slv_PreviousPort_PhysAddr, EcCfg_Cfg_Slv_PreviousPort, "PhysAddr", VAL, PrevPortPhysAddr) \
    X(EcCfg_Cfg_Slv_PreviousPort_Selected, EcCfg_Cfg_Slv_PreviousPort, "Selected", VAL, None)             \
    X(EcCfg_Cfg_Slv_DC_ReferenceClock,  EcCfg_Cfg_Slv_DC, "ReferenceClock",          VAL, DcRefClock)  \
    X(EcCfg_Cfg_Slv_DC_ReferenceClockP, EcCfg_Cfg_Slv_DC, "PotentialReferenceClock", VAL, DcRefClockP) \
    X(EcCfg_Cfg_Slv_DC_CycleTime0,      EcCfg_Cfg_Slv_DC, "CycleTime0",              VAL, DcCycleTime0) \
    X(EcCfg_Cfg_Slv_DC_CycleTime1,      EcCfg_Cfg_Slv_DC, "CycleTime1",              VAL, DcCycleTime1) \
    X(EcCfg_Cfg_Slv_DC_ShiftTime,       EcCfg_Cfg_Slv_DC, "ShiftTime",               VAL, None)         \
    X(EcCfg_Cfg_Slv_HotConnect_GroupName,      EcCfg_Cfg_Slv_HotConnect, "GroupName",      SIL, None)           \
    X(EcCfg_Cfg_Slv_HotConnect_GroupMemberCnt, EcCfg_Cfg_Slv_HotConnect, "GroupMemberCnt", VAL, HcMemberCnt)    \
    X(EcCfg_Cfg_Slv_HotConnect_IdCmd,          EcCfg_Cfg_Slv_HotConnect, "IdentifyCmd",    CONT, HcIdCmd)       \
    EC_CFG_IDCMD_ROWS(X, EcCfg_Cfg_Slv_HotConnect_IdCmd)                                 \
    /* cyclic */                                                                         \
    X(EcCfg_Cfg_Cyclic_Comment,   EcCfg_Cfg_Cyclic, "Comment",   VAL, None)              \
    X(EcCfg_Cfg_Cyclic_CycleTime, EcCfg_Cfg_Cyclic, "CycleTime", VAL, CycCycleTime)      \
    X(EcCfg_Cfg_Cyclic_Priority,  EcCfg_Cfg_Cyclic, "Priority",  VAL, CycPriority)       \
    X(EcCfg_Cfg_Cyclic_TaskId,    EcCfg_Cfg_Cyclic, "TaskId",    VAL, CycTaskId)         \
    X(EcCfg_Cfg_Cyclic_Frame,     EcCfg_Cfg_Cyclic, "Frame",     CONT, CycFrame)         \
    X(EcCfg_Cfg_Cyclic_Frame_Comment, EcCfg_Cfg_Cyclic_Frame, "Comment", SIL, None)      \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd,     EcCfg_Cfg_Cyclic_Frame, "Cmd",     CONT, CycCmd)   \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_State,      EcCfg_Cfg_Cyclic_Frame_Cmd, "State",      VAL, CycCmdState)      \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_Comment,    EcCfg_Cfg_Cyclic_Frame_Cmd, "Comment",    SIL, None)             \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_Cmd,        EcCfg_Cfg_Cyclic_Frame_Cmd, "Cmd",        VAL, CycCmdCmd)        \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_Adp,        EcCfg_Cfg_Cyclic_Frame_Cmd, "Adp",        VAL, CycCmdAdp)        \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_Ado,        EcCfg_Cfg_Cyclic_Frame_Cmd, "Ado",        VAL, CycCmdAdo)        \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_Addr,       EcCfg_Cfg_Cyclic_Frame_Cmd, "Addr",       VAL, CycCmdAddr)       \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_Data,       EcCfg_Cfg_Cyclic_Frame_Cmd, "Data",       VAL, CycCmdData)       \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_DataLength, EcCfg_Cfg_Cyclic_Frame_Cmd, "DataLength", VAL, CycCmdDataLength) \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_Cnt,        EcCfg_Cfg_Cyclic_Frame_Cmd, "Cnt",        VAL, CycCmdCnt)        \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_InputOffs,  EcCfg_Cfg_Cyclic_Frame_Cmd, "InputOffs",  VAL, CycCmdInputOffs)  \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_OutputOffs, EcCfg_Cfg_Cyclic_Frame_Cmd, "OutputOffs", VAL, CycCmdOutputOffs) \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_CInfos,     EcCfg_Cfg_Cyclic_Frame_Cmd, "CopyInfos",  CONT, None)            \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_CInfos_CInfo, EcCfg_Cfg_Cyclic_Frame_Cmd_CInfos, "CopyInfo", CONT, CopyInfo) \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_CInfos_CInfo_Src,  EcCfg_Cfg_Cyclic_Frame_Cmd_CInfos_CInfo, "SrcBitOffs", VAL, CopySrc)  \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_CInfos_CInfo_Dst,  EcCfg_Cfg_Cyclic_Frame_Cmd_CInfos_CInfo, "DstBitOffs", VAL, CopyDst)  \
    X(EcCfg_Cfg_Cyclic_Frame_Cmd_CInfos_CInfo_Size, EcCfg_Cfg_Cyclic_Frame_Cmd_CInfos_CInfo, "BitSize",    VAL, CopySize) \
    /* process image */                                                                  \
    X(EcCfg_Cfg_ProcessImage_Inputs,  EcCfg_Cfg_ProcessImage, "Inputs",  CONT, PiInputs)   \
    X(EcCfg_Cfg_ProcessImage_Outputs, EcCfg_Cfg_ProcessImage, "Outputs", CONT, PiOutputs)  \
    EC_CFG_PI_ROWS(X, EcCfg_Cfg_ProcessImage_Inputs)                                     \
    EC_CFG_PI_ROWS(X, EcCfg_Cfg_ProcessImage_Outputs)

/* children of ProcessImage/Inputs and ProcessImage/Outputs */
#define EC_CFG_PI_ROWS(X, P)                                     \
    X(P##_ByteSize, P, "ByteSize", VAL, PiByteSize)              \
    X(P##_Variable, P, "Variable", CONT, PiVar)                  \
    X(P##_Variable_Name,     P##_Variable, "Name",     VAL, VarName)     \
    X(P##_Variable_Comment,  P##_Variable, "Comment",  VAL, None)        \
    X(P##_Variable_DataType, P##_Variable, "DataType", VAL, VarDataType) \
    X(P##_Variable_BitSize,  P##_Variable, "BitSize",  VAL, VarBitSize)  \
    X(P##_Variable_BitOffs,  P##_Variable, "BitOffs",  VAL, VarBitOffs)

/* Takes the name from a row and drops the parent, tag, kind and action: EcCfg_Cfg becomes
   eCfgState_EcCfg_Cfg. Names stand in the catalogue without the prefix because it is pasted on
   here and in the row table alike. A name used for two rows does not compile, as it would define
   the same enumerator twice. The comma belongs to this macro, since the catalogue puts none
   between its rows; whatever is passed as X has to bring its own separator. */
#define EC_CFG_STATE_ENUM(name, parent, tag, kind, action) eCfgState_##name,
/* Numbers the positions in the ENI tree. The fixed states come first, then one state per catalogue
   row in row order: 5 is EcCfg (row 0), 6 is EcCfg_Cfg (row 1) and 16 is the Name in the master's
   Info (row 11). The numbers follow from the order alone, so a row added in the middle moves every
   later state up by one, together with its entry in the row table. Use the enumerators, and do not
   keep the numbers anywhere that outlives a build. */
typedef enum _EC_T_CFG_PARSER_STATE
{
    /* The fixed states below Root have no row and are the parent of none. For them
       CfgElementOfState and CfgFindChild return EC_NULL, and CfgStateDescription returns "Unknown
       Tag". With the value 0, this is also what a state variable in zeroed memory holds. */
    eCfgState_UNKNOWN         = 0,
    /* Has to stay below Root like the other special states: CfgElementOfState turns away every
       value under the first row state, so this state can never be taken for an element. */
    eCfgState_ERROR           = 1,
    /* The lookups treat this state exactly like eCfgState_ERROR. They are two separate values,
       though, so code that wants to catch both has to compare with both. */
    eCfgState_ERROR_NoSubNode = 2,
    /* Not a starting point for matching: CfgFindChild finds nothing from here, while from Root it
       finds "EtherCATConfig". The state must be Root before the first element is looked up. */
    eCfgState_INIT            = 3,
    /* Must stay the last fixed state, because the row lookup takes the state right after it as row
       0. Root has no row itself, but the top element names it as its parent. So CfgFindChild with
       this state and "EtherCATConfig" returns row 0, and a climb through the parents ends here. It
       is also the one fixed state with a description of its own, "/". */
    eCfgState_Root            = 4,
    /* The row states count on from Root without values of their own, which gives 5 to the first
       one. eCfgState_COUNT, right after the last row, is then 5 plus the number of rows. It is the
       exclusive upper bound of the range tests and the size of the tables indexed by state; these
       carry entries for the fixed states too and so need no offset. States are kept as EC_T_WORD
       in the rows and 0xFFFF means "no row" in the child index, so the catalogue has to stay below
       that. */
    EC_CFG_CATALOGUE(EC_CFG_STATE_ENUM)
    eCfgState_COUNT,
    /* This value does not fit into 16 bits, so the enumeration gets a type of at least 32 bits
       however few states there are. It stands after eCfgState_COUNT and so does not change the
       count. The range tests reject it, as it lies far above the last row state. */
    eCfgState_BCppDummy = 0xFFFFFFFF
} EC_T_CFG_PARSER_STATE;
#undef EC_CFG_STATE_ENUM

/* Says how the children of an element are treated, not whether its text is used: that depends on
   the action, and a row sets the two independently. StatusBitAddr under BootMailbox/Recv is SIL,
   yet its action is one that reads the text. DataType of a PDO entry is VAL, yet its action
   belongs to those that do not. The values start at 1, so a zeroed kind matches none of them. */
typedef enum _EC_T_CFG_KIND
{
    /* Each row that is named as a parent in the catalogue has this kind, and each row of this kind
       has child rows. An element that gets its first child row has to be changed to CONT with it,
       since the other two kinds stand for skipping what is below. The action may still be None, as
       for InitCmds, which just groups its commands. */
    eCfgKind_CONT = 1,
    /* Goes with the action None too, for elements that are known but have nothing to run, such as
       MinSize of a sync manager. Their rows set them apart from foreign tags: CfgFindChild returns
       a row for them and EC_NULL for a tag that is not listed under the parent. */
    eCfgKind_VAL  = 2,
    /* Except for StatusBitAddr of the BootMailbox, the rows of this kind have the action None, for
       example Profile under CoE, GroupName under HotConnect or Comment in a cyclic frame. Nothing
       below them is listed, so CfgFindChild returns EC_NULL for their children just as it does
       below a VAL row. The kind of the enclosing element is what tells the silent case from the
       one with a message. */
    eCfgKind_SIL  = 3
} EC_T_CFG_KIND;

/* actions, one per distinct thing an element does: those that only act at the start or end tag */
#define EC_CFG_TAG_ACTIONS(A) \
    A(None) A(Config) A(Slave) A(Cyclic) A(ProcessImage) A(MasEoE) A(MasICmd) A(SlvICmd) A(HcIdCmd) A(Prop) \
    A(Mbx) A(PreviousPort) A(Dc) A(HotConnect) A(Identification) A(PdSend) A(PdRecv) A(SmPdo) A(RxPdo) \
    A(TxPdo) A(PdoEntry) A(PdoEntryDataType) A(CoeICmd) A(EoeICmd) A(SoeICmd) A(AoeICmd) A(CycFrame) \
    A(CycCmd) A(CycCmdData) A(CopyInfo) A(PiInputs) A(PiOutputs) A(PiVar)

/* and those that read their element's text: only their text is collected */
#define EC_CFG_VALUE_ACTIONS(A) \
    A(MacDest) A(MacSrc) A(EtherType) A(MbxStatesAddr) A(MbxStatesCount) A(EoeMaxPorts) A(EoeMaxFrames) \
    A(EoeMaxMACs) A(ICmdTransition) A(ICmdBeforeSlave) A(ICmdComment) A(ICmdCmd) A(ICmdAdp) A(ICmdAdo) \
    A(ICmdAddr) A(ICmdData) A(ICmdDataLength) A(ICmdCnt) A(ICmdRetries) A(ICmdTimeout) A(ICmdValData) \
    A(ICmdValMask) A(ICmdValTimeout) A(PropName) A(PropValue) A(SlvName) A(SlvPhysAddr) A(SlvAutoIncAddr) \
    A(SlvPhysics) A(SlvVendorId) A(SlvProductCode) A(SlvRevisionNo) A(SlvSerialNo) A(IdentificationAdo) \
    A(PdSendBitStart) A(PdSendBitLength) A(PdRecvBitStart) A(PdRecvBitLength) A(SmType) A(PdoIndex) \
    A(PdoEntryIndex) A(PdoEntrySubIndex) A(PdoEntryBitLen) A(MbxProtocol) A(MbxOutStart) A(MbxOutLen) \
    A(MbxInStart) A(MbxInLen) A(MbxPollTime) A(MbxStatusBitAddr) A(MbxTransition) A(MbxComment) \
    A(MbxTimeout) A(MbxData) A(CoeCcs) A(CoeIndex) A(CoeSubIndex) A(CoeDisabled) A(SoeOpCode) A(SoeDriveNo) \
    A(SoeIdn) A(SoeElements) A(SoeAttribute) A(SoeDisabled) A(AoeNetId) A(BootOutStartSupport) A(BootOutLen) \
    A(BootOutLenSupport) A(BootInStartSupport) A(BootInLen) A(BootInLenSupport) A(BootPollTime) \
    A(BootStatusBitAddr) A(PrevPortPort) A(PrevPortPhysAddr) A(DcRefClock) A(DcRefClockP) A(DcCycleTime0) \
    A(DcCycleTime1) A(HcMemberCnt) A(CycCycleTime) A(CycPriority) A(CycTaskId) A(CycCmdState) A(CycCmdCmd) \
    A(CycCmdAdp) A(CycCmdAdo) A(CycCmdAddr) A(CycCmdDataLength) A(CycCmdCnt) A(CycCmdInputOffs) \
    A(CycCmdOutputOffs) A(CopySrc) A(CopyDst) A(CopySize) A(PiByteSize) A(VarName) A(VarDataType) \
    A(VarBitSize) A(VarBitOffs)

/* Used for both action lists, which joins them into one enumeration without gaps. The lists hold
   bare names: None becomes eCfgAct_None, the same identifier that the row table pastes together
   from the last column of a row. An action written in a row but missing from both lists therefore
   does not compile. */
#define EC_CFG_ACTION_ENUM(name) eCfgAct_##name,
/* Names what is run for an element. Rows with the same meaning share an action: ICmdCmd stands in
   the init commands of the master and of the slaves and in the hot-connect identification command,
   so the action alone does not tell which command an element belongs to. A new action goes into
   exactly one of the two lists, and that choice decides what CfgActionReadsValue answers for it.
   In both lists it would be defined twice and stop the build. */
typedef enum _EC_T_CFG_ACTION
{
    /* The tag actions come first, so None is 0, PiVar is 32 and the value actions start with
       MacDest at 33. CfgActionReadsValue does not depend on this boundary: it looks into a table
       filled from EC_CFG_VALUE_ACTIONS, so names may be reordered within a list. eCfgAct_COUNT
       gives that table its size and bounds the index into it. A row keeps its action in one byte,
       so there is room for at most 256 actions; beyond that the cast would fold two of them onto
       the same number. */
    EC_CFG_TAG_ACTIONS(EC_CFG_ACTION_ENUM)
    EC_CFG_VALUE_ACTIONS(EC_CFG_ACTION_ENUM)
    eCfgAct_COUNT
} EC_T_CFG_ACTION;
#undef EC_CFG_ACTION_ENUM

/* one catalogue row */
typedef struct _EC_T_CFG_ELEMENT_DESC
{
    /* The fields are filled by position from the braces of EC_CFG_ROW, so their order here and
       there must agree. The state repeats what the place in the table already says, index plus 5.
       With it, a caller that holds just the pointer returned by CfgFindChild can go on to the
       state of the element found. */
    EC_T_WORD        wState;
    /* Root for EtherCATConfig, the state of another row for all the rest. It is smaller than
       wState in every row, because a parent is listed above its children; this is what makes a
       climb through the parents come to an end. The longest paths have eight tags, for example
       /EtherCATConfig/Config/Cyclic/Frame/Cmd/CopyInfos/CopyInfo/BitSize, well within the 32
       levels that CfgStateDescription collects. */
    EC_T_WORD        wParent;
    /* Applies to what is nested in this element. How the element itself is treated inside its
       parent depends on the parent's kind. The enumeration value is cast down to a byte, so kinds
       have to stay within 0 to 255. */
    EC_T_BYTE        byKind;   /* EC_T_CFG_KIND */
    /* The value 0, eCfgAct_None, marks a row with nothing to run. CfgActionReadsValue takes this
       value and tells whether the text of the element is wanted; the kind does not answer that. */
    EC_T_BYTE        byAction; /* EC_T_CFG_ACTION */
    /* Points to a string literal from the catalogue, valid for the whole run and not to be freed.
       The comparison is exact and minds the case, so the mailbox has separate rows for "BootStrap"
       and "Bootstrap", each with the same set of children. A tag has to be unique among its
       siblings only, as the first match wins there. "Data" and "Timeout" occur under several
       parents, which is why a lookup needs the state as well as the tag. */
    const EC_T_CHAR* szTag;
} EC_T_CFG_ELEMENT_DESC;

/* Declared without a length, so sizeof does not work on it where just this header is seen;
   C_dwNumCfgElementDesc gives the number of rows instead. The index is not the state:
   CfgElementOfState takes off the 5 fixed states and rejects values outside the table. The extern
   declaration also has to be visible where the table is defined, because a const object at
   namespace scope is otherwise local to its source file in C++. */
extern const EC_T_CFG_ELEMENT_DESC C_aCfgElementDesc[];
/* Counts rows, not states, and is therefore 5 less than eCfgState_COUNT. A loop over the table
   runs from 0 up to but not including this value; with eCfgState_COUNT as its bound it would read
   five rows past the end. */
extern const EC_T_DWORD            C_dwNumCfgElementDesc;

/* the row of a state, or EC_NULL for the fixed states */
const EC_T_CFG_ELEMENT_DESC* CfgElementOfState(EC_T_DWORD dwState);
/* the child row of dwState with the tag, or EC_NULL */
const EC_T_CFG_ELEMENT_DESC* CfgFindChild(EC_T_DWORD dwState, const EC_T_CHAR* szTag);
/* TRUE when the action reads its element's text */
EC_T_BOOL CfgActionReadsValue(EC_T_DWORD dwAction);
/* the catalogue path of a state ("/" for the root, "Unknown Tag" for other fixed states) */
const EC_T_CHAR* CfgStateDescription(EC_T_DWORD dwState, EC_T_CHAR* szBuf, EC_T_DWORD dwBufSize);

#endif /* EC_CONFIGCATALOGUE_H */
