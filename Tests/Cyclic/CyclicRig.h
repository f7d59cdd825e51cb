/*
 * A master core without link device for the process-image tests: one cyclic
 * entry whose datagrams, swap and copy entries the test owns, an input and
 * an output image registered as the link device would.
 */
#ifndef CYCLIC_RIG_H
#define CYCLIC_RIG_H

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "EcMaster.h"

struct PdRig
{
    EC_T_ENI_MASTER                     oEni{};
    EC_T_INIT_MASTER_PARMS              oParms{};
    std::unique_ptr<CZentrel>           pMaster;
    std::vector<EC_T_BYTE>              aIn, aOut;
    std::vector<EcCycCmdConfigDesc>     aCmds;
    std::vector<EcCycCmdConfigDesc*>    apCmds;
    std::vector<EC_T_CYC_SWAP_INFO>     aSwap;
    std::vector<EC_T_CYC_COPY_INFO>     aCopy;
    CYCLIC_ENTRY_MGMT_DESC              oEntry{};
    EC_T_BYTE*                          apIn[2] = {};
    EC_T_BYTE*                          apOut[2] = {};
    std::vector<EC_T_FORCE_RELEASE_PROCESS_DATA_INFO> aForce;

    explicit PdRig(EC_T_DWORD dwInSize = 32, EC_T_DWORD dwOutSize = 32)
        : aIn(dwInSize), aOut(dwOutSize), aForce(EC_FORCE_MAX_ENTRIES)
    {
        oParms.dwSignature           = EC_INIT_MASTER_PARMS_SIGNATURE;
        oParms.dwSize                = EC_INIT_MASTER_PARMS_SIZE;
        oParms.dwBusCycleTimeUsec    = 1000;
        oParms.dwMaxBusSlaves        = 16;
        oParms.dwMaxAcycFramesQueued = 8;
        pMaster.reset(new CZentrel(nullptr, &oEni, nullptr, nullptr, 0, &oParms, 0));
        pMaster->SetPDInPointer(aIn.data(), dwInSize);
        pMaster->SetPDOutPointer(aOut.data(), dwOutSize);
        pMaster->m_pForceProcessDataList       = aForce.data();
        pMaster->m_wForceProcessDataMaxEntries = EC_FORCE_MAX_ENTRIES;
    }
    /* a datagram copying dwLen bytes at the given image offsets (0xFFFFFFFF: no copy) */
    void AddCmd(EC_T_BYTE byCmd, EC_T_WORD wLen, EC_T_DWORD dwIn, EC_T_DWORD dwOut)
    {
        EcCycCmdConfigDesc o;
        memset(&o, 0, sizeof(o));
        EcCmdHdrInit(&o.EcCmdHeader, byCmd, 0, 0x10000, wLen);
        o.wDataLen     = wLen;
        o.bCopyInputs  = (dwIn != 0xFFFFFFFF) ? EC_TRUE : EC_FALSE;
        o.dwInOffset   = o.bCopyInputs ? dwIn : 0;
        o.bCopyOutputs = (dwOut != 0xFFFFFFFF) ? EC_TRUE : EC_FALSE;
        o.dwOutOffset  = o.bCopyOutputs ? dwOut : 0;
        aCmds.push_back(o);
    }
    /* hands the entry to the master as configured (pointers stay valid until the next Configure) */
    void Configure(EC_T_DWORD dwTaskId = 7)
    {
        apCmds.clear();
        for (auto& o : aCmds) {
            apCmds.push_back(&o);
        }
        oEntry.dwTaskId                = dwTaskId;
        oEntry.wTotalNumCmds           = (EC_T_WORD)apCmds.size();
        oEntry.apEcAllCycCmdConfigDesc = apCmds.data();
        oEntry.wNumOfSwapInfos         = (EC_T_WORD)aSwap.size();
        oEntry.pSwapInfo               = aSwap.data();
        oEntry.wNumOfCopyInfos         = (EC_T_WORD)aCopy.size();
        oEntry.pCopyInfo               = aCopy.data();
        pMaster->m_aCyclicEntryMgmtDesc  = &oEntry;
        pMaster->m_dwNumCycConfigEntries = 1;
        pMaster->m_apbyPDInBasePtr       = apIn;
        pMaster->m_apbyPDOutBasePtr      = apOut;
        pMaster->m_bConfigured           = EC_TRUE;
    }
    ~PdRig()
    {
        /* nothing here belongs to the master */
        pMaster->FreeProcessImageData();
        pMaster->m_aCyclicEntryMgmtDesc  = EC_NULL;
        pMaster->m_dwNumCycConfigEntries = 0;
        pMaster->m_apbyPDInBasePtr       = EC_NULL;
        pMaster->m_apbyPDOutBasePtr      = EC_NULL;
        pMaster->m_pForceProcessDataList = EC_NULL;
        pMaster->m_wForceProcessDataMaxEntries = 0;
        pMaster->m_bConfigured           = EC_FALSE;
    }
};

#endif /* CYCLIC_RIG_H */
