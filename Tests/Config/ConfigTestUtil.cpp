#include "ConfigTestUtil.h"

#include <fstream>
#include <sstream>

static unsigned S_nCountdown = 0;

static EC_T_BOOL FailNth(size_t)
{
    if (S_nCountdown == 0) {
        return EC_FALSE;
    }
    return (--S_nCountdown == 0) ? EC_TRUE : EC_FALSE;
}

void FailAllocationNumber(unsigned n)
{
    S_nCountdown = n;
    EcCfgSetAllocFault(n == 0 ? nullptr : FailNth);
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
    ReadResult oRes = {EC_E_NOMEMORY, EC_FALSE};
    if (oReader.InitInstance(&oCfg) == EC_E_NOERROR) {
        oRes.dwStatus = oReader.Init(&oParm);
        oRes.bErrorHit = oReader.IsErrorHit();
    }
    return oRes;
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
