/*
 * What the master section and the slave records of a configuration generated
 * from a bus scan share: the fixed layout of its cyclic frame and process
 * image, the reading of the scanned EEPROM records and the building of its
 * register init commands.
 */
#ifndef EC_CONFIGGEN_H
#define EC_CONFIGGEN_H

#include "EcBusSlaveGenEni.h"
#include "EcConfigData.h"

#define EC_GEN_LOG_ADDR_OUTPUTS    ((EC_T_DWORD)0x10000000)
#define EC_GEN_LOG_ADDR_INPUTS     ((EC_T_DWORD)0x10000800)
#define EC_GEN_LOG_ADDR_MBX_STATES ((EC_T_DWORD)0x09000000)
#define EC_GEN_CMD_OVERHEAD        12u /* datagram header and working counter */
#define EC_GEN_IMAGE_DATA_OFFSET   10u /* a command's data lies in the image this far behind its frame offset */
#define EC_GEN_FIRST_CMD_OFFSET    16u /* the AL-status read behind the Ethernet and EtherCAT headers */

/* a comment whose length is known where it is written down */
struct EC_T_GEN_TEXT
{
    template <size_t N>
    constexpr EC_T_GEN_TEXT(const EC_T_CHAR (&achText)[N]) : szText(achText), wLen((EC_T_WORD)(N - 1))
    {
    }
    constexpr EC_T_GEN_TEXT(const EC_T_CHAR* pchText, EC_T_WORD wTextLen) : szText(pchText), wLen(wTextLen) {}
    const EC_T_CHAR* szText;
    EC_T_WORD        wLen;
};

/* one register init command of a generated configuration */
struct EC_T_GEN_INIT_CMD
{
    EC_T_GEN_TEXT    oComment;
    EC_T_BYTE        byCmd;
    EC_T_WORD        wAdp;
    EC_T_WORD        wAdo;
    const EC_T_BYTE* pbyData; /* NULL: wLen zero bytes */
    EC_T_WORD        wLen;
    EC_T_WORD        wTransition;
    EC_T_WORD        wWkc;
    EC_T_WORD        wRetries;
    /* state check: the first byte read is validated against byState under byMask within wTimeout ms; no
     * check with byMask 0 */
    EC_T_BYTE        byState;
    EC_T_BYTE        byMask;
    EC_T_WORD        wTimeout;
};

/* room for the most commands one list gets: a slave's 33 fixed ones and, for each of at most four indices, five
 * for process data (an output sync manager cleared and set, an input one set, an FMMU set and cleared): 53 */
#define EC_GEN_MAX_LIST_CMDS 64

/* the commands of one list as they are generated, handed to the configuration's list at once */
struct EC_T_GEN_CMD_LIST
{
    EcInitCmdDesc* apCmds[EC_GEN_MAX_LIST_CMDS];
    EC_T_WORD      wNum;
};

/* the command packed into the configuration and added to pList; 0 or the builder's status */
EC_T_DWORD EcGenAddInitCmd(CEcConfigData* poCfg, EC_T_GEN_CMD_LIST* pList, const EC_T_GEN_INIT_CMD& oCmd,
                           EC_T_BOOL bMasterInitCmd);

/* "Slave_<address>" (three digits at least) into szName, which holds at least 12 characters */
EC_T_VOID EcGenSlaveName(EC_T_CHAR* szName, EC_T_WORD wAddr);

/* a mailbox slave: one with any mailbox protocol in its EEPROM, or of vendor 0x83 (which speaks VoE) */
EC_T_BOOL EcGenIsMailboxSlave(const CEcBusSlave* pBusSlave);

/* the slave's process-data sync managers of one direction as far as the record holds them: the EEPROM's
 * count bounded by the record, so that no count read from the slave indexes past it */
EC_T_DWORD EcGenSmCount(EC_T_BYTE byEntries);

/* the bytes the cyclic frame reads of the mailbox-state area: its bits rounded up to a multiple of 16 */
EC_T_WORD EcGenMbxStateLen(const CEcConfigData* poCfg);

/* frame offset of the first process-data command: behind the AL-status read, the DC commands and the
 * mailbox-state read */
EC_T_DWORD EcGenProcessDataOffset(const CEcConfigData* poCfg);

#endif /* EC_CONFIGGEN_H */
