/*
 * Fixture of the interface tests on the simulated bus: a fresh instance per
 * test, configured and brought to a state on request.
 */
#ifndef IF_ON_BUS_TEST_H
#define IF_ON_BUS_TEST_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "EcError.h"
#include "InterfaceOnBusRig.h"

class IfOnBusTest : public ::testing::Test
{
protected:
    static const EC_T_DWORD C_dwStateTimeoutMs = 15000;

    void SetUp() override
    {
        m_pRig.reset(new InterfaceOnBusRig());
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_NE(m_pRig->pIf, nullptr);
    }
    void TearDown() override { m_pRig.reset(); }

    CQuorInterface& If() { return *m_pRig->pIf; }
    EC_T_DWORD      Api(std::function<EC_T_DWORD()> fnCall) { return m_pRig->oApi.Run(std::move(fnCall)); }
    /* configured and at the state, with the job task running */
    void ConfigureTo(EC_T_STATE eState)
    {
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
        m_pRig->StartJobTask();
        ASSERT_EQ(Api([this, eState] { return If().SetMasterState(C_dwStateTimeoutMs, eState); }), EC_E_NOERROR);
    }

    std::unique_ptr<InterfaceOnBusRig> m_pRig;
};

#endif /* IF_ON_BUS_TEST_H */
