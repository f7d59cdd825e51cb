/*
 * The plain cyclic path's plan: for each kept cyclic frame, what a steady
 * cycle touches in it (the output copies, the working counters, the index,
 * the AL-status read, the send descriptor, set up once) and what its reply must hold to be
 * taken without the full walk (lengths, working counters, input copies), in
 * flat arrays. The master fills it whenever it rewrites the kept frames or
 * works the plain flag out again, never in the cycle; the arrays are
 * allocated with the frame tables.
 */
#ifndef EC_CYCPLAN_H
#define EC_CYCPLAN_H

#include "EcConfigTypes.h"
#include "EcDevice.h"
#include "EcMemLog.h"

/* one datagram of a planned frame, switched on in the plan's state */
typedef struct _EC_T_CYC_PLAN_CMD
{
    EcCycCmdConfigDesc* pCmd;
    EC_T_WORD           wHdrPos;     /* its header, from the first datagram on */
    EC_T_WORD           wLen;        /* data length in its header: the working counter follows */
    EC_T_WORD           wLenWord;    /* length word as sent: length and follow bit */
    EC_T_WORD           wCopyOut;    /* output bytes copied in each cycle (0: none) */
    EC_T_DWORD          dwOutOffset;
    EC_T_WORD           wCopyIn;     /* input bytes copied out of an expected reply (0: none) */
    EC_T_WORD           wDiagByte;   /* its working-counter state bit in the diagnosis image */
    EC_T_DWORD          dwInOffset;
    EC_T_BYTE           byDiagMask;  /* 0: its working counter is not checked */
    EC_T_BYTE           bAlStatus;   /* the AL-status read */
    EC_T_BYTE           bMsu;        /* counted in its master sync unit */
} EC_T_CYC_PLAN_CMD;

/* one kept frame: its datagrams are aCmd[wFirstCmd] on */
typedef struct _EC_T_CYC_PLAN_FRAME
{
    EcCycFrameDesc*        pFrame;
    EC_T_DEVICE_FRAMEDESC* pDesc;
    EC_T_WORD              wFirstCmd;
    EC_T_WORD              wNumCmds;   /* 0: nothing is sent in this state */
    EC_T_WORD              wDgramsLen; /* bytes of its datagrams */
    EC_T_WORD              wEcatHdr;   /* its EtherCAT header word */
    EC_T_BOOL              bRedAddressing; /* on a ring: a datagram whose addressing the two copies split */
} EC_T_CYC_PLAN_FRAME;

/* one cyclic entry */
typedef struct _EC_T_CYC_PLAN_ENTRY
{
    EC_T_BOOL bPlanned;    /* no swap, copy, clock or mailbox-state datagram: the plan sends it */
    EC_T_BOOL bSentByPlan; /* its frames of the last cycle went out by the plan */
} EC_T_CYC_PLAN_ENTRY;

class CEcCycPlan
{
public:
    /* the state of a plan that is not built: no state the frames are switched for */
    static const EC_T_WORD C_wNoState = 0xFFFF;

    /* arrays for dwEntries entries, dwFrames frames (by frame number) and dwCmds datagrams; not built */
    EC_T_DWORD Create(EC_T_MEMORY_LOGGER* pMLog, EC_T_DWORD dwEntries, EC_T_DWORD dwFrames, EC_T_DWORD dwCmds);
    EC_T_VOID  Free(EC_T_MEMORY_LOGGER* pMLog);
    /* no entry planned, no frame out by the plan, no state */
    EC_T_VOID  Clear();
    EC_T_BOOL  IsCreated() const { return (m_aEntry != EC_NULL) ? EC_TRUE : EC_FALSE; }
    /* the state the frames were planned for (C_wNoState: not built) */
    EC_T_WORD  State() const { return m_wState; }
    EC_T_VOID  SetState(EC_T_WORD wState) { m_wState = wState; }
    EC_T_DWORD NumCmds() const { return m_dwNumCmds; }

    EC_T_CYC_PLAN_ENTRY* Entry(EC_T_DWORD dwEntry) { return &m_aEntry[dwEntry]; }
    const EC_T_CYC_PLAN_ENTRY* Entry(EC_T_DWORD dwEntry) const { return &m_aEntry[dwEntry]; }
    EC_T_CYC_PLAN_FRAME* Frame(EC_T_DWORD dwFrame) { return &m_aFrame[dwFrame]; }
    EC_T_CYC_PLAN_CMD*   Cmd(EC_T_DWORD dwCmd) { return &m_aCmd[dwCmd]; }

private:
    EC_T_CYC_PLAN_ENTRY* m_aEntry     = EC_NULL;
    EC_T_CYC_PLAN_FRAME* m_aFrame     = EC_NULL;
    EC_T_CYC_PLAN_CMD*   m_aCmd       = EC_NULL;
    EC_T_DWORD           m_dwNumEntries = 0;
    EC_T_DWORD           m_dwNumFrames  = 0;
    EC_T_DWORD           m_dwNumCmds    = 0;
    EC_T_WORD            m_wState       = C_wNoState;
};

#endif /* EC_CYCPLAN_H */
