/* libFuzzer target: any byte string read as an ENI from memory. The read may
 * fail, but it must not crash, touch memory it does not own, or leave
 * anything booked in the memory logger once reader and configuration are gone. */
#include "EcCfgMem.h"
#include "EcConfigXpat.h"
#include "EcError.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    /* the reader's messages would drown the fuzzer's output */
    G_pLogParmsVelEthercat->dwLogLevel = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigData oCfg(0, &oLog);
        CEcConfigXpat oReader(&oCfg);
        if (oReader.InitInstance(&oCfg) == EC_E_NOERROR) {
            EC_T_CONFIGPARM_DESC oParm = {eCnfType_Data, (EC_T_BYTE*)pbyData, (EC_T_DWORD)nSize};
            oReader.Init(&oParm);
        }
    }
    if (oLog.nCurrUsage != 0) {
        abort(); /* a booking not taken back: memory lost or the logger wrong */
    }
    return 0;
}
