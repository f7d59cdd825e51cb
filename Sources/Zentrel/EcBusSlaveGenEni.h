/*
 * The bus slave of a scan that is to generate a configuration: besides the
 * plain record it keeps what the scan reads from the slave's EEPROM for that
 * purpose (FMMU usage, sync managers, process-data objects, distributed
 * clocks) and the cursor of the EEPROM category reading. The PDO lists and
 * their entries live in the pool's scratch area (CEcBusTopology::AllocBusSlaveMem).
 */
#ifndef EC_BUSSLAVEGENENI_H
#define EC_BUSSLAVEGENENI_H

#include "EcBusSlave.h"

#define EC_BSGE_NUM_FMMU         4
#define EC_BSGE_NUM_SM_ENTRIES   4  /* per direction */
#define EC_BSGE_NUM_DC_SYNC      2
#define EC_BSGE_EEP_RECORD_LEN   24 /* the longest category record collected (the DC record) */
#define EC_BSGE_SM_UNUSED        ((EC_T_BYTE)0xFF)

/* one entry of a PDO: 6 bytes */
typedef struct _ECBT_T_PDOENTRY
{
    EC_T_WORD wIndex;
    EC_T_BYTE bySubIndex;
    EC_T_BYTE byBitLen;
    EC_T_WORD wBitOffs;
} ECBT_T_PDOENTRY;
EC_TARGET_SIZE_ASSERT(ECBT_T_PDOENTRY, 6);

/* one PDO with its entries, singly linked: 12 bytes */
typedef struct _ECBT_T_PDOLIST
{
    struct _ECBT_T_PDOLIST* pNext;
    EC_T_WORD               wIndex;
    EC_T_BYTE               bySmIdx;
    EC_T_BYTE               byEntries;
    ECBT_T_PDOENTRY*        poEntries;
} ECBT_T_PDOLIST;
EC_TARGET_SIZE_ASSERT(ECBT_T_PDOLIST, 12);

/* one process-data sync manager of the slave */
typedef struct _ECBT_T_SMENTRY
{
    EC_T_WORD wAddr;
    EC_T_WORD wMaxVarSize;
    EC_T_WORD wBitLen;
    EC_T_BYTE byControl;
    EC_T_BYTE byEnable;
    EC_T_BYTE byIdx; /* EC_BSGE_SM_UNUSED: unused */
} ECBT_T_SMENTRY;

/* one SYNC signal of the DC category */
typedef struct _ECBT_T_DCSYNC
{
    EC_T_DWORD dwShiftTime;
    EC_T_SWORD swCycleFactor;
} ECBT_T_DCSYNC;

class CEcBusSlaveGenEni : public CEcBusSlave
{
public:
    CEcBusSlaveGenEni();
    ~CEcBusSlaveGenEni() override {}

    CEcBusSlaveGenEni* GetBusSlaveGenEni() override { return this; }
    /* clears the configuration-generation fields, then the plain record */
    EC_T_VOID InitInstance(CZentrel* pMaster) override;

    EC_T_BYTE       m_abyFmmu[EC_BSGE_NUM_FMMU]; /* FMMU usage: 1 outputs, 2 inputs, 3 mailbox state */
    EC_T_BYTE       m_byLogicalMBoxState;
    EC_T_BYTE       m_bySmOutEntries;
    EC_T_BYTE       m_bySmInpEntries;
    ECBT_T_SMENTRY  m_aSmOutEntries[EC_BSGE_NUM_SM_ENTRIES];
    ECBT_T_SMENTRY  m_aSmInpEntries[EC_BSGE_NUM_SM_ENTRIES];
    ECBT_T_PDOLIST* m_poTxPdoList;
    ECBT_T_PDOLIST* m_poRxPdoList;
    EC_T_DWORD      m_dwDcSync0CycleTime;
    EC_T_WORD       m_wDcActivation;
    ECBT_T_DCSYNC   m_aDcSync[EC_BSGE_NUM_DC_SYNC];
    /* EEPROM category cursor: next word to read (0 = finished), current category header, size in words, type */
    EC_T_WORD       m_wEEPROMAddrCur;
    EC_T_WORD       m_wEEPROMCategoryBaseCur;
    EC_T_WORD       m_wEEPROMCategorySizeCur;
    EC_T_WORD       m_wEEPROMCategoryTypeCur;
    EC_T_BYTE       m_abyEEPROMValCur[EC_BSGE_EEP_RECORD_LEN]; /* bytes of the current record collected so far */
    EC_T_BYTE       m_byEEPROMValCntCur;
    EC_T_BYTE       m_byPdoCntCur; /* entries left in the current PDO */
    EC_T_WORD       m_wEEPROMLastWordCur; /* last word of the EEPROM by its size word: no category reaches past it */
    ECBT_T_PDOLIST* m_poPdoListCur;

private:
    EC_T_VOID ClearGenEniFields();

    CEcBusSlaveGenEni(const CEcBusSlaveGenEni&)            = delete;
    CEcBusSlaveGenEni& operator=(const CEcBusSlaveGenEni&) = delete;
};
EC_TARGET_SIZE_ASSERT(CEcBusSlaveGenEni, 432);

#endif /* EC_BUSSLAVEGENENI_H */
