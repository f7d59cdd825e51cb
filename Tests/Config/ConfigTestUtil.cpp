/*
 * Lets tests read an ENI from memory, make chosen allocations fail and collect log messages. The
 * switches live in file-level statics because the hooks are plain functions without a context of
 * their own. A fault stays armed until it is used up or reset, so a test should reset it when
 * done. Log captures share one text buffer, so starting a second one clears the text of the first.
 */
#include "ConfigTestUtil.h"
#include "EcTestPaths.h"

#include <stdarg.h>
#include <stdio.h>

#include <fstream>
#include <new>
#include <sstream>

static unsigned S_nCountdown = 0;

static EC_T_BOOL FailNth(size_t)
{
    if (S_nCountdown == 0) {
        return EC_FALSE;
    }
    // Fires once: from 3 the calls yield false, false, true, and then false again.
    return (--S_nCountdown == 0) ? EC_TRUE : EC_FALSE;
}

void FailAllocationNumber(unsigned n)
{
    S_nCountdown = n;
    EcCfgSetAllocFault(n == 0 ? nullptr : FailNth);
}

static bool S_bFailNothrowNew = false;

/* the firmware allocates its objects with new (std::nothrow) and checks for NULL */
void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept
{
    if (S_bFailNothrowNew) {
        return nullptr;
    }
    try {
        // Forwarding to the ordinary operator new keeps the memory fit for ordinary delete; the
        // catch is needed because this function is noexcept.
        return ::operator new(nSize);
    } catch (...) {
        return nullptr;
    }
}

void FailNothrowNew(bool bFail)
{
    S_bFailNothrowNew = bFail;
}

void StopFailingAllocations()
{
    S_nCountdown = 0;
    EcCfgSetAllocFault(nullptr);
}

ReadResult ReadEni(CEcConfigData& oCfg, const std::string& oDoc, EC_T_CNF_TYPE eType)
{
    EC_T_CONFIGPARM_DESC oParm = {eType, (EC_T_BYTE*)oDoc.data(), (EC_T_DWORD)oDoc.size()};
    CEcConfigXpat oReader(&oCfg);
    // This status stands if InitInstance fails, as Init is then skipped.
    ReadResult oRes = {EC_E_NOMEMORY, EC_FALSE};
    if (oReader.InitInstance(&oCfg) == EC_E_NOERROR) {
        oRes.dwStatus = oReader.Init(&oParm);
        oRes.bErrorHit = oReader.IsErrorHit();
    }
    return oRes;
}

static std::string S_oLogText;
static std::function<void(const std::string&)> S_fnOnMessage;

static EC_T_DWORD CaptureLog(struct _EC_T_LOG_CONTEXT*, EC_T_DWORD, const EC_T_CHAR* szFormat, ...)
{
    char ach[512];
    va_list a;
    va_start(a, szFormat);
    vsnprintf(ach, sizeof(ach), szFormat, a);
    va_end(a);
    S_oLogText += ach;
    if (S_fnOnMessage) {
        S_fnOnMessage(ach);
    }
    return 0;
}

LogCapture::LogCapture(EC_T_DWORD dwLevel, std::function<void(const std::string&)> fnOnMessage) : m_oSaved(*G_pLogParmsVelEthercat)
{
    S_oLogText.clear();
    S_fnOnMessage = std::move(fnOnMessage);
    *G_pLogParmsVelEthercat = {dwLevel, CaptureLog, nullptr};
}

LogCapture::~LogCapture()
{
    *G_pLogParmsVelEthercat = m_oSaved;
    S_fnOnMessage = nullptr;
}

const std::string& LogCapture::Text() const
{
    return S_oLogText;
}

std::string LoadFile(const std::string& oPath)
{
    std::ifstream oIn(oPath, std::ios::binary);
    std::ostringstream oText;
    oText << oIn.rdbuf();
    return oText.str();
}

std::string LoadFixture(const std::string& oName)
{
    return LoadFile(std::string(EC_TEST_ENI_DIR) + "/" + oName);
}
