/*
 * Instances without a link (the stub device): fast to create, for the
 * instance table, the parameter checks, initialisation and teardown and the
 * clients. A log sink records the interface's messages.
 */
#ifndef IF_STUB_INSTANCE_H
#define IF_STUB_INSTANCE_H

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EcError.h"
#include "EcIf.h"

/* a record that passes every check, without link parameters */
inline EC_T_INIT_MASTER_PARMS StubInitParms()
{
    EC_T_INIT_MASTER_PARMS oParms;
    memset(&oParms, 0, sizeof(oParms));
    oParms.dwSignature           = EC_INIT_MASTER_PARMS_SIGNATURE;
    oParms.dwSize                = EC_INIT_MASTER_PARMS_SIZE;
    oParms.dwBusCycleTimeUsec    = 1000;
    oParms.dwMaxBusSlaves        = 16;
    oParms.dwMaxAcycFramesQueued = 32;
    return oParms;
}

/* instance 0 created from the record and held by the test (shared or exclusive); released and torn down when
 * the test ends */
class HeldInstance
{
public:
    HeldInstance(EC_T_INIT_MASTER_PARMS* pParms, EC_T_BOOL bExclusive)
        : m_eHold(bExclusive ? eIfHold_CallExclusive : eIfHold_Call)
    {
        if (CZentrelInterfaceProvider::InitMaster(0, pParms) == EC_E_NOERROR) {
            CZentrelInterfaceProvider::GetMasterInterface(0, &pIf, m_eHold);
        }
    }
    ~HeldInstance()
    {
        if (pIf != nullptr) {
            CZentrelInterfaceProvider::ReleaseMasterInterface(pIf, m_eHold);
            EXPECT_EQ(EC_E_NOERROR, CZentrelInterfaceProvider::DeinitMaster(0));
        }
    }
    HeldInstance(const HeldInstance&)            = delete;
    HeldInstance& operator=(const HeldInstance&) = delete;

    CQuorInterface* pIf = nullptr;

private:
    EC_T_IF_HOLD m_eHold;
};

/* the messages of every level up to the sink's level */
class LogSink
{
public:
    explicit LogSink(EC_T_DWORD dwLevel = EC_LOG_LEVEL_INFO) : m_oParms{dwLevel, &LogSink::Msg, nullptr}
    {
        m_oParms.pLogContext = (struct _EC_T_LOG_CONTEXT*)this;
    }
    const EC_T_LOG_PARMS& Parms() const { return m_oParms; }
    bool Has(const std::string& sText) const
    {
        std::lock_guard<std::mutex> oGuard(m_oMutex);
        for (const std::string& s : m_asLines) {
            if (s.find(sText) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    size_t Count(const std::string& sText) const
    {
        std::lock_guard<std::mutex> oGuard(m_oMutex);
        size_t n = 0;
        for (const std::string& s : m_asLines) {
            n += (s.find(sText) != std::string::npos) ? 1 : 0;
        }
        return n;
    }

private:
    static EC_T_DWORD Msg(struct _EC_T_LOG_CONTEXT* pContext, EC_T_DWORD, const EC_T_CHAR* szFormat, ...)
    {
        char    szLine[512];
        va_list vaArgs;
        va_start(vaArgs, szFormat);
        vsnprintf(szLine, sizeof(szLine), szFormat, vaArgs);
        va_end(vaArgs);
        LogSink* pThis = (LogSink*)pContext;
        std::lock_guard<std::mutex> oGuard(pThis->m_oMutex);
        pThis->m_asLines.push_back(szLine);
        return 0;
    }

    EC_T_LOG_PARMS           m_oParms;
    mutable std::mutex       m_oMutex;
    std::vector<std::string> m_asLines;
};

#endif /* IF_STUB_INSTANCE_H */
