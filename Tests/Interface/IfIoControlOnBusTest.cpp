/*
 * The io-control dispatcher on the embedded ENI's bus: the process image and
 * a memory provider whose buffers the cyclic exchange then uses, the mailbox
 * access retries (refused for a slave without a mailbox), the options fixed
 * by the configuration, the slave codes, the bus-scan order and its status.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "EcError.h"
#include "EcIoctlCodes.h"
#include "EcMaster.h"
#include "EcMbSlave.h"
#include "IfOnBusTest.h"

namespace {

class IfIoControlOnBusTest : public IfOnBusTest
{
protected:
    EC_T_DWORD Ioctl(EC_T_DWORD dwCode, const void* pvIn, size_t nIn, void* pvOut = nullptr, size_t nOut = 0,
                     EC_T_DWORD* pdwNumOut = nullptr)
    {
        EC_T_DWORD      dwNumOut = 0;
        EC_T_IOCTLPARMS oParms   = {(EC_T_BYTE*)pvIn, (EC_T_DWORD)nIn, (EC_T_BYTE*)pvOut, (EC_T_DWORD)nOut, &dwNumOut};
        const EC_T_DWORD dwRes   = If().IoControl(dwCode, &oParms);
        if (pdwNumOut != nullptr) {
            *pdwNumOut = dwNumOut;
        }
        return dwRes;
    }
    CZentrel& Master() { return *If().m_oVelEcatDesc.poMaster; }
    /* the first configured slave with (or without) a mailbox */
    EC_T_DWORD SlaveWithMailbox(bool bMailbox)
    {
        for (EC_T_DWORD dwId = 0; dwId < Master().m_nCfgSlaveCount; dwId++) {
            if ((bool)Master().m_ppEcSlave[dwId]->HasMailBox() == bMailbox) {
                return dwId;
            }
        }
        ADD_FAILURE() << "no such slave in the ENI";
        return 0;
    }
    /* io-control 47 or 48 with its 6-byte record */
    EC_T_DWORD SetRetryAccess(EC_T_DWORD dwCode, EC_T_DWORD dwSlaveId, EC_T_WORD wValue)
    {
        EC_T_BYTE abyIn[6];
        memcpy(abyIn, &dwSlaveId, 4);
        memcpy(abyIn + 4, &wValue, 2);
        return Ioctl(dwCode, abyIn, sizeof(abyIn));
    }
};

/* where an image byte lands on the bus: the slave and the memory address an active FMMU of the given type
 * (1 reads inputs, 2 writes outputs) maps the cyclic datagram's logical byte to */
struct BusByte
{
    bool       bFound = false;
    size_t     nSlave = 0;
    EC_T_WORD  wPhys  = 0;
    EC_T_DWORD dwImageByte = 0;
};

BusByte FirstMappedImageByte(SimSegment& oSegment, const CZentrel& oMaster, bool bOutput)
{
    BusByte oByte;
    const CYCLIC_ENTRY_MGMT_DESC& oEntry = oMaster.m_aCyclicEntryMgmtDesc[0];
    for (EC_T_WORD c = 0; (c < oEntry.wTotalNumCmds) && !oByte.bFound; c++) {
        const EcCycCmdConfigDesc* pCmd = oEntry.apEcAllCycCmdConfigDesc[c];
        const EC_T_DWORD dwSize = bOutput ? pCmd->dwOutImageSize : pCmd->dwInImageSize;
        if (!(bOutput ? pCmd->bCopyOutputs : pCmd->bCopyInputs)) {
            continue;
        }
        for (EC_T_DWORD b = 0; (b < dwSize) && !oByte.bFound; b++) {
            const EC_T_DWORD dwLog = EcCmdHdrGetAddr(&pCmd->EcCmdHeader) + b;
            for (size_t n = 0; (n < oSegment.SlaveCount()) && !oByte.bFound; n++) {
                for (EC_T_WORD f = 0; f < 16; f++) {
                    const std::vector<uint8_t> aFmmu = oSegment.Slave(n).ReadMemory((EC_T_WORD)(0x600 + 16 * f), 16);
                    const EC_T_DWORD dwStart = aFmmu[0] | (aFmmu[1] << 8) | (aFmmu[2] << 16) | ((EC_T_DWORD)aFmmu[3] << 24);
                    const EC_T_DWORD dwLen   = aFmmu[4] | (aFmmu[5] << 8);
                    if (((aFmmu[12] & 1) != 0) && ((aFmmu[11] & (bOutput ? 2 : 1)) != 0) && (dwLog >= dwStart) &&
                        (dwLog < dwStart + dwLen)) {
                        oByte = {true, n, (EC_T_WORD)((aFmmu[8] | (aFmmu[9] << 8)) + dwLog - dwStart),
                                 (bOutput ? pCmd->dwOutOffset : pCmd->dwInOffset) + b};
                        break;
                    }
                }
            }
        }
    }
    return oByte;
}

/* a provider with its own buffers that counts its callbacks (from the job task) */
struct CountingProvider
{
    static EC_T_VOID Request(EC_T_PVOID pv, EC_T_DWORD, EC_T_PBYTE*) { ((CountingProvider*)pv)->nRequests++; }
    static EC_T_VOID Release(EC_T_PVOID pv, EC_T_DWORD) { ((CountingProvider*)pv)->nReleases++; }

    std::vector<EC_T_BYTE> aOut;
    std::vector<EC_T_BYTE> aIn;
    std::atomic<int>       nRequests{0};
    std::atomic<int>       nReleases{0};
};

} // namespace

/* Io-control 40 gives the image sizes, outputs first; io-control 41 registers a provider, and from then on the
 * cyclic exchange sends the outputs from its buffer and writes the inputs into its buffer, not into the
 * device's image. */
TEST_F(IfIoControlOnBusTest, MemoryProviderBuffersCarryTheCyclicExchange)
{
    ConfigureTo(eEcatState_OP);
    /* the buffers and the segment are set up while the job task is held */
    m_pRig->StopJobTask();
    EC_T_MEMREQ_DESC oSizes   = {0, 0};
    EC_T_DWORD       dwNumOut = 0;
    ASSERT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_GET_PDMEMORYSIZE, nullptr, 0, &oSizes, sizeof(oSizes), &dwNumOut));
    EXPECT_EQ(sizeof(oSizes), dwNumOut);
    CEcDevice* poDevice = If().m_oVelEcatDesc.poEcDevice;
    EXPECT_EQ((EC_T_DWORD)poDevice->ProcessDataSize(1), oSizes.dwPDOutSize);
    EXPECT_EQ((EC_T_DWORD)poDevice->ProcessDataSize(0), oSizes.dwPDInSize);
    ASSERT_GT(oSizes.dwPDOutSize, 0u);
    ASSERT_GT(oSizes.dwPDInSize, 0u);

    const BusByte oOut = FirstMappedImageByte(*m_pRig->pSegment, Master(), true);
    const BusByte oIn  = FirstMappedImageByte(*m_pRig->pSegment, Master(), false);
    ASSERT_TRUE(oOut.bFound && oIn.bFound);
    EC_T_MEMPROV_DESC oDeviceImage;
    Master().GetPDMemProvider(&oDeviceImage);

    CountingProvider oProv;
    /* the teardown still exchanges process data: back to the device's image before the buffers go */
    struct RestoreImage
    {
        CZentrel*                pMaster;
        const EC_T_MEMPROV_DESC* pImage;
        ~RestoreImage() { EXPECT_EQ(EC_E_NOERROR, pMaster->SetPDMemProvider(pImage)); }
    } oRestore = {&Master(), &oDeviceImage};
    oProv.aOut.assign(oSizes.dwPDOutSize, 0);
    oProv.aIn.assign(oSizes.dwPDInSize, 0);
    EC_T_MEMPROV_DESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    oDesc.pvContext              = &oProv;
    oDesc.pbyPDOutData           = oProv.aOut.data();
    oDesc.dwPDOutDataLength      = oSizes.dwPDOutSize;
    oDesc.pbyPDInData            = oProv.aIn.data();
    oDesc.dwPDInDataLength       = oSizes.dwPDInSize;
    oDesc.pfPDOutDataReadRequest = &CountingProvider::Request;
    oDesc.pfPDOutDataReadRelease = &CountingProvider::Release;
    oDesc.pfPDInDataWriteRequest = &CountingProvider::Request;
    oDesc.pfPDInDataWriteRelease = &CountingProvider::Release;
    EC_T_MEMPROV_DESC oShort = oDesc;
    oShort.dwPDInDataLength  = oIn.dwImageByte;
    EXPECT_NE(EC_E_NOERROR, Ioctl(EC_IOCTL_REGISTER_PDMEMORYPROVIDER, &oShort, sizeof(oShort)))
        << "buffers the datagrams do not fit are refused";
    ASSERT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_REGISTER_PDMEMORYPROVIDER, &oDesc, sizeof(oDesc), nullptr, 0, &dwNumOut));
    EXPECT_EQ(0u, dwNumOut);

    oProv.aOut[oOut.dwImageByte] = 0xFF;
    m_pRig->pSegment->Slave(oIn.nSlave).WriteMemory(oIn.wPhys, {0xFF});
    m_pRig->StartJobTask();
    InterfaceOnBusRig::LetTimePass(20);
    m_pRig->StopJobTask();

    EXPECT_NE(0, m_pRig->pSegment->Slave(oOut.nSlave).ReadMemory(oOut.wPhys, 1)[0])
        << "the outputs left from the provider's buffer";
    EXPECT_NE(0, oProv.aIn[oIn.dwImageByte]) << "the inputs came into the provider's buffer";
    EXPECT_EQ(0, oDeviceImage.pbyPDInData[oIn.dwImageByte]) << "not into the device's image";
    EXPECT_GT(oProv.nRequests.load(), 0);
    EXPECT_EQ(oProv.nRequests.load(), oProv.nReleases.load()) << "every lent buffer given back";
}

/* Io-controls 47 and 48 set a mailbox slave's access retries; a slave without a mailbox has none and is
 * refused with 0x98110031, as is everything before the configuration is applied and an unknown slave. */
TEST_F(IfIoControlOnBusTest, MailboxRetryAccessNeedsAMailboxSlave)
{
    EXPECT_EQ(EC_E_INVALIDSTATE, SetRetryAccess(EC_IOCTL_SET_MBX_RETRYACCESS_COUNT, 0, 3)) << "not configured";
    ConfigureTo(eEcatState_PREOP);
    m_pRig->StopJobTask();
    const EC_T_DWORD dwMbx   = SlaveWithMailbox(true);
    const EC_T_DWORD dwNoMbx = SlaveWithMailbox(false);
    EXPECT_EQ(EC_E_NOERROR, SetRetryAccess(EC_IOCTL_SET_MBX_RETRYACCESS_COUNT, dwMbx, 7));
    EXPECT_EQ(EC_E_NOERROR, SetRetryAccess(EC_IOCTL_SET_MBX_RETRYACCESS_PERIOD, dwMbx, 40));
    const CEcMbSlave* pMbSlave = static_cast<const CEcMbSlave*>(Master().m_ppEcSlave[dwMbx]);
    EXPECT_EQ(7, pMbSlave->m_wRetryAccessCount);
    EXPECT_EQ(40, pMbSlave->m_wRetryAccessPeriod);
    for (EC_T_DWORD dwCode : {EC_IOCTL_SET_MBX_RETRYACCESS_COUNT, EC_IOCTL_SET_MBX_RETRYACCESS_PERIOD}) {
        SCOPED_TRACE(dwCode);
        EXPECT_EQ(EC_E_NO_MBX_SUPPORT, SetRetryAccess(dwCode, dwNoMbx, 9));
        EXPECT_EQ(EC_E_NOTFOUND, SetRetryAccess(dwCode, Master().m_nCfgSlaveCount, 9));
    }
}

/* The options that shape the configuration are refused once it is applied; the slave codes find their slaves. */
TEST_F(IfIoControlOnBusTest, ConfiguredMasterCodes)
{
    EC_T_SLAVE_LINKMSG_DESC oLinkMsg = {CQuorInterface::EC_INVALID_SLAVE_ID, EC_TRUE};
    EXPECT_EQ(EC_E_INVALIDSTATE, Ioctl(EC_IOCTL_SLAVE_LINKMESSAGES, &oLinkMsg, sizeof(oLinkMsg)));
    ConfigureTo(eEcatState_PREOP);
    m_pRig->StopJobTask();
    EC_T_DWORD dwOn = 1;
    EXPECT_EQ(EC_E_INVALIDSTATE, Ioctl(EC_IOCTL_SET_AUTO_ADJUST_CYCCMD_WKC_ENABLED, &dwOn, sizeof(dwOn)));
    EXPECT_EQ(EC_E_INVALIDSTATE, Ioctl(EC_IOCTL_SET_EOE_DEFFERED_SWITCHING_ENABLED, &dwOn, sizeof(dwOn)));
    EXPECT_EQ(EC_FALSE, Master().m_FeatureField.bAutoAdjustCycCmdWkc);
    EXPECT_EQ(EC_FALSE, Master().m_FeatureField.bEoeDeferredSwitching);

    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_SLAVE_LINKMESSAGES, &oLinkMsg, sizeof(oLinkMsg)));
    for (EC_T_DWORD dwId = 0; dwId < Master().m_nCfgSlaveCount; dwId++) {
        EXPECT_EQ(EC_TRUE, Master().m_ppEcSlave[dwId]->m_bEnableLinkMessages);
    }
    oLinkMsg = {1, EC_FALSE};
    EXPECT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_SLAVE_LINKMESSAGES, &oLinkMsg, sizeof(oLinkMsg)));
    EXPECT_EQ(EC_FALSE, Master().m_ppEcSlave[1]->m_bEnableLinkMessages);
    EXPECT_EQ(EC_TRUE, Master().m_ppEcSlave[0]->m_bEnableLinkMessages);
    oLinkMsg.dwSlaveId = Master().m_nCfgSlaveCount;
    EXPECT_EQ(EC_E_NOTFOUND, Ioctl(EC_IOCTL_SLAVE_LINKMESSAGES, &oLinkMsg, sizeof(oLinkMsg)));

    EC_T_ADD_COE_INITCMD_DESC oAdd;
    memset(&oAdd, 0, sizeof(oAdd));
    oAdd.dwSlaveId = Master().m_nCfgSlaveCount;
    EXPECT_EQ(EC_E_NOTFOUND, Ioctl(EC_IOCTL_ADD_COE_INITCMD, &oAdd, sizeof(oAdd)));

    EC_T_DWORD           dwEntry = 0;
    EC_T_CYC_CONFIG_DESC oCyc;
    EC_T_DWORD           dwNumOut = 0;
    ASSERT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_GET_CYCLIC_CONFIG_INFO, &dwEntry, 4, &oCyc, sizeof(oCyc), &dwNumOut));
    EXPECT_EQ(sizeof(oCyc), dwNumOut);
    EXPECT_EQ(Master().m_dwNumCycConfigEntries, oCyc.dwNumCycEntries);
    dwEntry = oCyc.dwNumCycEntries;
    EXPECT_EQ(EC_E_INVALIDINDEX, Ioctl(EC_IOCTL_GET_CYCLIC_CONFIG_INFO, &dwEntry, 4, &oCyc, sizeof(oCyc), &dwNumOut));
    EXPECT_EQ(0u, dwNumOut);

    EC_T_DWORD                dwSlave = 0;
    EC_T_BUS_SLAVE_PORTS_INFO oPorts;
    ASSERT_EQ(EC_E_NOERROR,
              Ioctl(EC_IOCTL_SB_GET_BUS_SLAVE_PORTS_INFO, &dwSlave, 4, &oPorts, sizeof(oPorts), &dwNumOut));
    EXPECT_EQ(sizeof(oPorts), dwNumOut);
    EXPECT_NE(0, oPorts.byPortDescriptor);
    EXPECT_NE(0, oPorts.wDlStatus);
    dwSlave = 0x7FFF;
    EXPECT_EQ(EC_E_NOTFOUND, Ioctl(EC_IOCTL_SB_GET_BUS_SLAVE_PORTS_INFO, &dwSlave, 4, &oPorts, sizeof(oPorts)));
}

/* Io-control 0x50001 queues a bus scan and 0x50002 reports it busy until it is done, then the scan's result and
 * the slaves it found. */
TEST_F(IfIoControlOnBusTest, BusScanOrderAndItsStatus)
{
    ConfigureTo(eEcatState_PREOP);
    m_pRig->StopJobTask();
    ASSERT_EQ(EC_E_NOERROR, If().IoControl(EC_IOCTL_SB_RESTART, nullptr));
    EC_T_SB_STATUS_NTFY_DESC oStatus = {0, 0};
    ASSERT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_SB_STATUS_GET, nullptr, 0, &oStatus, sizeof(oStatus)));
    EXPECT_EQ(EC_E_BUSY, oStatus.dwResultCode);
    m_pRig->StartJobTask();
    InterfaceOnBusRig::LetTimePass(2000);
    m_pRig->StopJobTask();
    EC_T_DWORD dwNumOut = 0;
    ASSERT_EQ(EC_E_NOERROR, Ioctl(EC_IOCTL_SB_STATUS_GET, nullptr, 0, &oStatus, sizeof(oStatus), &dwNumOut));
    EXPECT_EQ(sizeof(oStatus), dwNumOut);
    EXPECT_EQ(EC_E_NOERROR, oStatus.dwResultCode);
    EXPECT_EQ(Master().m_nCfgSlaveCount, oStatus.dwSlaveCount);
    EXPECT_EQ(nullptr, If().m_oVelEcatDesc.pMcSmOrderBusScan) << "the finished order is forgotten";

    EC_T_WORD              wAutoInc = 0;
    EC_T_SB_SLAVEINFO_DESC oInfo;
    ASSERT_EQ(EC_E_NOERROR,
              Ioctl(EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO, &wAutoInc, sizeof(wAutoInc), &oInfo, sizeof(oInfo), &dwNumOut));
    EXPECT_EQ(sizeof(oInfo), dwNumOut);
    EC_T_CFG_SLAVE_INFO oCfg;
    ASSERT_EQ(EC_E_NOERROR, Master().GetCfgSlaveInfo(EC_FALSE, 0, &oCfg));
    EXPECT_EQ(oCfg.dwVendorId, oInfo.dwVendorId);
    EXPECT_EQ(oCfg.dwProductCode, oInfo.dwProductCode);
    wAutoInc = (EC_T_WORD)(0 - 0x100);
    EXPECT_EQ(EC_E_NOTFOUND,
              Ioctl(EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO, &wAutoInc, sizeof(wAutoInc), &oInfo, sizeof(oInfo), &dwNumOut));
    EXPECT_EQ(0u, dwNumOut);
}
