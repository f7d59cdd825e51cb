/*
 * Rigs of the slave state machine tests.
 *
 * HandEni: a configured slave whose register init commands a test writes.
 * SlaveOnStub: one configured slave of a factory-built master on the
 * link-less device, paired with a bus slave made by hand and present; what it
 * queues stays in the master's current frame, and replies are made from it.
 * Time is the master's millisecond counter, moved by hand.
 * SlaveBusRig: the network rig (the factory-built master on the mirrored bus
 * after a bus scan, driven through its states) with what a slave test looks at.
 */
#ifndef SLAVE_RIGS_H
#define SLAVE_RIGS_H

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EcBusSlave.h"
#include "EcConfigData.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcSlave.h"
#include "FactoryRig.h"
#include "NetworkRig.h"

/* one register init command as a test writes it */
struct HandCmd
{
    EC_T_BYTE              byCmd;
    EC_T_WORD              wAdp, wAdo;
    std::vector<EC_T_BYTE> aData;
    EC_T_WORD              wTransition;
    std::vector<EC_T_BYTE> aValidate = {};
    std::vector<EC_T_BYTE> aMask     = {};
    const char*            szComment = "";
    EC_T_WORD              wCnt      = 1;
    EC_T_WORD              wTimeout  = 0;
    EC_T_WORD              wRetries  = 0;
};

struct HandEni
{
    HandEni() : oLog{0, 0}, oCfg(0, &oLog) { memset(&oEni, 0, sizeof(oEni)); }
    ~HandEni() { oCfg.DestroyEcatInitCmdsDesc(oEni.apPkdEcatInitCmdDesc, oEni.wNumEcatInitCmds); }
    EcInitCmdDesc* Add(const HandCmd& c)
    {
        EC_T_ECAT_INIT_CMDS_DESC d;
        memset(&d, 0, sizeof(d));
        EcCmdHdrInit(&d.EcInitCmdsDesc.EcCmdHeader, c.byCmd, 0, ((EC_T_DWORD)c.wAdo << 16) | c.wAdp,
                     (EC_T_WORD)c.aData.size());
        EcInitCmdSetTransition(&d.EcInitCmdsDesc, c.wTransition);
        EcInitCmdSetCnt(&d.EcInitCmdsDesc, c.wCnt);
        EcInitCmdSetTimeout(&d.EcInitCmdsDesc, c.wTimeout);
        EcInitCmdSetRetries(&d.EcInitCmdsDesc, c.wRetries);
        std::vector<EC_T_BYTE> aData = c.aData, aValidate = c.aValidate, aMask = c.aMask;
        d.pbyData              = aData.data();
        d.wDataLen             = (EC_T_WORD)aData.size();
        d.pbyValidateData      = aValidate.empty() ? nullptr : aValidate.data();
        d.wValidateDataLen     = (EC_T_WORD)aValidate.size();
        d.pbyValidateDataMask  = aMask.empty() ? nullptr : aMask.data();
        d.wValidateDataMaskLen = (EC_T_WORD)aMask.size();
        d.wValidateTimeout     = c.wTimeout;
        d.dwCommentLen         = (EC_T_DWORD)strlen(c.szComment);
        memcpy(d.chCommentData, c.szComment, d.dwCommentLen);
        EXPECT_EQ(EC_E_NOERROR, oCfg.CreateECatInitCmd(&oEni.apPkdEcatInitCmdDesc, &oEni.wNumEcatInitCmds, &d));
        return oEni.apPkdEcatInitCmdDesc[oEni.wNumEcatInitCmds - 1];
    }

    EC_T_MEMORY_LOGGER oLog;
    CEcConfigData      oCfg;
    EC_T_ENI_SLAVE     oEni;
};

class SlaveOnStub : public FactoryRig
{
public:
    /* slave dwIdx of the embedded ENI (pEniSlave: instead its ENI slave's commands are these), present at bus
     * position 2 in the AL state given */
    explicit SlaveOnStub(EC_T_DWORD dwIdx = 0, HandEni* pHand = nullptr, EC_T_WORD wAlState = eEcatState_INIT)
    {
        if (pHand != nullptr) {
            EC_T_ENI_SLAVE* pEni       = Eni(dwIdx);
            pHand->oEni.wPhysAddr      = pEni->wPhysAddr;
            pHand->oEni.wAutoIncAddr   = pEni->wAutoIncAddr;
            std::swap(pEni->wNumEcatInitCmds, pHand->oEni.wNumEcatInitCmds);
            std::swap(pEni->apPkdEcatInitCmdDesc, pHand->oEni.apPkdEcatInitCmdDesc);
        }
        dwCreate = CreateAndApply();
        if (dwCreate != EC_E_NOERROR) {
            return;
        }
        pSlave = pMaster->m_ppEcSlave[dwIdx];
        oBus.InitInstance(pMaster);
        oBus.m_dwBusIndex           = 2;
        oBus.m_wStationFixedAddress = pSlave->m_wFixedAddr;
        oBus.m_wAlStatus            = wAlState;
        oBus.m_pCfgSlave            = pSlave;
        pSlave->m_pBusSlave         = &oBus;
        pSlave->SetSlavePresence(EC_TRUE);
        pMaster->m_dwMsecCounter = 1000;
        /* the master's own transition runs (its commands are its own); tests of the master's commands sent by
         * the slave, and of the API's requests, let it rest */
        pMaster->m_bStateMachIsStable = EC_FALSE;
        pMaster->m_FeatureField.dwInitCmdRetryTimeout = 10;
        pMaster->m_pInitMasterParms->LogParms.dwLogLevel = EC_LOG_LEVEL_VERBOSE;
        pMaster->m_pInitMasterParms->LogParms.pfLogMsg   = &LogCollector::LogHook;
        pMaster->m_pInitMasterParms->LogParms.pLogContext = (struct _EC_T_LOG_CONTEXT*)&oLogs;
        pMaster->m_pfNotifyCallback = &NotificationSink::Callback;
    }
    ~SlaveOnStub()
    {
        if (pSlave != nullptr) {
            pSlave->m_pBusSlave = nullptr;
        }
    }

    /* the datagram queued last, NULL when none */
    ETYPE_EC_CMD_HEADER* LastHeader() const
    {
        ECAT_SLAVEFRAME_DESC* pDesc = pMaster->m_pCurrPendingSlaveFrameDesc;
        return (pDesc == nullptr || pDesc->poEcSlaveFrame->m_nNumCmdsInFrame == 0) ? nullptr
                                                                                    : pDesc->poEcSlaveFrame->m_pLastEcCmdHeader;
    }
    Dgram LastQueued() const
    {
        ETYPE_EC_CMD_HEADER* pHdr = LastHeader();
        if (pHdr == nullptr) {
            return Dgram{0, 0, 0, {}};
        }
        EC_T_BYTE* pbyData = EcDgramData(pHdr);
        return Dgram{EcCmdHdrGetCmd(pHdr), EcCmdHdrGetAdp(pHdr), EcCmdHdrGetAdo(pHdr),
                     std::vector<EC_T_BYTE>(pbyData, pbyData + EcCmdHdrGetLen(pHdr))};
    }
    /* the reply of the datagram queued last: its header, the data given (or its own) and the working counter */
    std::vector<EC_T_BYTE> ReplyTo(EC_T_WORD wWkc, const std::vector<EC_T_BYTE>* pData = nullptr) const
    {
        Dgram                  d = LastQueued();
        const auto&            aData = (pData != nullptr) ? *pData : d.aData;
        std::vector<EC_T_BYTE> aReply(ETYPE_EC_CMD_HEADER_LEN + aData.size() + 2, 0);
        ETYPE_EC_CMD_HEADER*   pHdr = (ETYPE_EC_CMD_HEADER*)aReply.data();
        EcCmdHdrInit(pHdr, d.byCmd, 0, ((EC_T_DWORD)d.wAdo << 16) | d.wAdp, (EC_T_WORD)aData.size());
        memcpy(EcDgramData(pHdr), aData.data(), aData.size());
        EcDgramSetWkc(pHdr, wWkc);
        return aReply;
    }
    /* the reply handed to the slave with the invoke id of its transition */
    EC_T_VOID Reply(EC_T_WORD wWkc, const std::vector<EC_T_BYTE>* pData = nullptr)
    {
        std::vector<EC_T_BYTE> aReply = ReplyTo(wWkc, pData);
        pSlave->ProcessCmdResult(EC_E_NOERROR, pSlave->m_wActTransition, (ETYPE_EC_CMD_HEADER*)aReply.data());
    }
    /* the state machine asked for wState; its first step */
    EC_T_STATEMACH_RES Request(EC_T_WORD wState)
    {
        pSlave->RequestSmState(wState);
        return pSlave->SlaveStateMachine();
    }
    EC_T_VOID Advance(EC_T_DWORD dwMs) { pMaster->m_dwMsecCounter += dwMs; }

    EC_T_DWORD       dwCreate = EC_E_ERROR;
    CEcSlave*        pSlave   = nullptr;
    CEcBusSlave      oBus;
    LogCollector     oLogs;
    NotificationSink oSink;
};

class SlaveBusRig : public NetworkRig
{
public:
    explicit SlaveBusRig(const MasterOnBusOptions& oOptions = MasterOnBusOptions()) : NetworkRig(oOptions) {}

    CEcSlave* At(EC_T_DWORD i) const { return pMaster->m_ppEcSlave[i]; }
};

#endif /* SLAVE_RIGS_H */
