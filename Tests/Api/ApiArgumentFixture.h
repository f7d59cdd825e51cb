/*
 * Fixture of the argument tables of the exported functions: instance 0
 * created without a link and configured from the embedded ENI; calls run on
 * an API task, as a blocking call of an application would.
 */
#ifndef API_ARGUMENT_FIXTURE_H
#define API_ARGUMENT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "EcApi.h"
#include "InterfaceOnBusRig.h"
#include "MasterENI.h"

static const EC_T_DWORD C_dwAbsent = 3;  /* an instance id that no test creates */
static const EC_T_DWORD C_dwBadId  = 12; /* one beyond the table */
static const EC_T_DWORD C_dwAnyPtr = 1;  /* a pointer result that is not NULL */

inline EC_T_DWORD PtrResult(const EC_T_VOID* pv)
{
    return (pv == nullptr) ? 0 : C_dwAnyPtr;
}

/* one exported function with the results of the frame's cases */
struct FrameRow {
    const char*                           szName;
    std::function<EC_T_DWORD(EC_T_DWORD)> fnCall;   /* the result, widened, for an instance id */
    EC_T_DWORD                            dwValid;  /* on instance 0: configured, without a link */
    EC_T_DWORD                            dwBadId;  /* instance 12 */
    EC_T_DWORD                            dwAbsent; /* an instance never created */
};

/* a call with a NULL pointer where a valid one is required */
struct NullRow {
    const char*                           szName;
    std::function<EC_T_DWORD(EC_T_DWORD)> fnCall;
    EC_T_BOOL                             bBeforeLookup; /* refused also for an absent instance */
};

class ApiArgumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        memset(&m_oParms, 0, sizeof(m_oParms));
        m_oParms.dwSignature           = EC_INIT_MASTER_PARMS_SIGNATURE;
        m_oParms.dwSize                = EC_INIT_MASTER_PARMS_SIZE;
        m_oParms.dwBusCycleTimeUsec    = 1000;
        m_oParms.dwMaxBusSlaves        = 16;
        m_oParms.dwMaxAcycFramesQueued = 32;
        ASSERT_EQ(Api([this] { return ztInitMaster(0, &m_oParms); }), EC_E_NOERROR);
        ASSERT_EQ(Api([] {
                      return ztConfigureMaster(0, eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data,
                                               (EC_T_DWORD)MasterENI_xml_data_size);
                  }),
                  EC_E_NOERROR);
    }
    void TearDown() override
    {
        EXPECT_EQ(Api([] { return ztDeinitMaster(0); }), EC_E_NOERROR);
    }

    EC_T_DWORD Api(std::function<EC_T_DWORD()> fnCall) { return m_oApi.Run(std::move(fnCall)); }

    EC_T_VOID CheckFrame(const std::vector<FrameRow>& aRows)
    {
        for (const FrameRow& r : aRows) {
            EXPECT_EQ(Api([&] { return r.fnCall(0); }), r.dwValid) << r.szName << " valid";
            EXPECT_EQ(Api([&] { return r.fnCall(C_dwBadId); }), r.dwBadId) << r.szName << " instance 12";
            EXPECT_EQ(Api([&] { return r.fnCall(C_dwAbsent); }), r.dwAbsent) << r.szName << " absent";
        }
    }
    EC_T_VOID CheckNull(const std::vector<NullRow>& aRows)
    {
        for (const NullRow& r : aRows) {
            EXPECT_EQ(Api([&] { return r.fnCall(0); }), EC_E_INVALIDPARM) << r.szName;
            EXPECT_EQ(Api([&] { return r.fnCall(C_dwAbsent); }), r.bBeforeLookup ? EC_E_INVALIDPARM : EC_E_INVALIDSTATE)
                << r.szName << " absent";
        }
    }

    ApiTask                m_oApi;
    EC_T_INIT_MASTER_PARMS m_oParms;
    EC_T_LINK_DRV_DESC     m_oDrvDesc = {};
};

#endif /* API_ARGUMENT_FIXTURE_H */
