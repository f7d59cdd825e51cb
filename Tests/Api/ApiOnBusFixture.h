/*
 * Fixture of the API tests on the default bus: instance 0 on the simulated
 * segment, configured from the embedded ENI, the job task running; calls run
 * on an API task, as a blocking call of an application would.
 */
#ifndef API_ON_BUS_FIXTURE_H
#define API_ON_BUS_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "EcApi.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "MasterENI.h"

class ApiOnBusFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRig = std::make_unique<InterfaceOnBusRig>();
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(Api([] {
                      return ztConfigureMaster(0, eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data,
                                               (EC_T_DWORD)MasterENI_xml_data_size);
                  }),
                  EC_E_NOERROR);
        m_pRig->StartJobTask();
    }
    void TearDown() override { m_pRig.reset(); }

    EC_T_DWORD Api(std::function<EC_T_DWORD()> fnCall) { return m_pRig->oApi.Run(std::move(fnCall)); }
    /* the call on the API task, with the simulated time it took there (the job task may move time on after it) */
    EC_T_DWORD TimedApi(const std::function<EC_T_DWORD()>& fnCall, uint64_t* pqwTookMs)
    {
        return Api([&] {
            const uint64_t   qwStartUs = HostTimeNowUs();
            const EC_T_DWORD dwRes     = fnCall();
            *pqwTookMs                 = (HostTimeNowUs() - qwStartUs) / 1000;
            return dwRes;
        });
    }

    std::unique_ptr<InterfaceOnBusRig> m_pRig;
};

#endif
