/*
 * Blocking transfers and state requests from several API tasks at once while
 * the job task runs the cycle: each call gets its own answer. Run under
 * ThreadSanitizer, it watches the exported functions' shared paths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "EcApi.h"
#include "InterfaceOnBusRig.h"
#include "MasterENI.h"

TEST(ApiThreadsTest, BlockingTransfersAndStateRequestsFromApiTasksWhileTheJobsRun)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    ASSERT_EQ(oRig.oApi.Run([] {
        return ztConfigureMaster(0, eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data, (EC_T_DWORD)MasterENI_xml_data_size);
    }),
              EC_E_NOERROR);
    oRig.StartJobTask();
    ASSERT_EQ(oRig.oApi.Run([] { return ecatSetMasterState(15000, eEcatState_PREOP); }), EC_E_NOERROR);

    const EC_T_DWORD dwAnalog  = ztGetSlaveId(0, 1006);
    const EC_T_DWORD dwDigital = ztGetSlaveId(0, 1003);
    const int        nRounds   = 5;
    ApiTask          oSdoTask;
    ApiTask          oStateTask;
    ApiTask          oRegisterTask;
    EC_T_BYTE        abyVendor[4]  = {};
    EC_T_BYTE        abyStation[2] = {};
    for (int i = 0; i < nRounds; i++) {
        EC_T_DWORD dwRead = 0;
        oSdoTask.Post([&] { return ztCoeSdoUpload(0, dwAnalog, 0x1018, 1, abyVendor, 4, &dwRead, 5000, 0); });
        const EC_T_WORD wState = (i % 2 == 0) ? (EC_T_WORD)eEcatState_INIT : (EC_T_WORD)eEcatState_PREOP;
        oStateTask.Post([&, wState] { return ztSetSlaveState(0, dwDigital, wState, 5000); });
        oRegisterTask.Post([&] { return ztReadSlaveRegister(0, EC_FALSE, 0, 0x0010, abyStation, 2, 5000); });
        EXPECT_EQ(oSdoTask.Wait(), EC_E_NOERROR) << i;
        EXPECT_EQ(oStateTask.Wait(), EC_E_NOERROR) << i;
        EXPECT_EQ(oRegisterTask.Wait(), EC_E_NOERROR) << i;
        EXPECT_EQ(abyVendor[0], 2) << i;
        EXPECT_EQ(abyStation[0] | (abyStation[1] << 8), 1001) << i;
        EC_T_WORD wCurr = 0;
        EC_T_WORD wReq  = 0;
        EXPECT_EQ(oRig.oApi.Run([&] { return ztGetSlaveState(0, dwDigital, &wCurr, &wReq); }), EC_E_NOERROR);
        EXPECT_EQ(wCurr, wState) << i;
    }
    EXPECT_EQ(ztGetMasterState(0), eEcatState_PREOP);
}
