/* Helpers of the configuration tests: reading a document and a fault-injecting allocator. */
#ifndef CONFIG_TEST_UTIL_H
#define CONFIG_TEST_UTIL_H

#include "EcCfgMem.h"
#include "EcConfigXpat.h"

#include <functional>
#include <string>

/* makes the n-th allocation from now fail (0: none) */
void FailAllocationNumber(unsigned n);
void StopFailingAllocations();
/* makes every new (std::nothrow) fail while set */
void FailNothrowNew(bool bFail);

struct ReadResult
{
    EC_T_DWORD dwStatus;
    EC_T_BOOL  bErrorHit;
};

/* reads a document from memory into oCfg (eCnfType_Data) */
ReadResult ReadEni(CEcConfigData& oCfg, const std::string& oDoc, EC_T_CNF_TYPE eType = eCnfType_Data);

/* Collects the configuration's log messages up to a level while it lives; each message is
 * also handed to fnOnMessage when given. */
class LogCapture
{
public:
    explicit LogCapture(EC_T_DWORD dwLevel = 2, std::function<void(const std::string&)> fnOnMessage = nullptr);
    ~LogCapture();
    const std::string& Text() const;

private:
    EC_T_LOG_PARMS m_oSaved;
};

/* the whole content of a file; empty when it cannot be read */
std::string LoadFile(const std::string& oPath);
/* a fixture ENI of Tests/Config/eni by its name relative to that folder */
std::string LoadFixture(const std::string& oName);

#endif
