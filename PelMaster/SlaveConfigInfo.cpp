#include "SlaveConfigInfo.h"

#include <new>

#include <ti/drv/uart/UART_stdio.h>

#include "EcError.h"
#include "EcLog.h"
#include "QuorLogging.h"

namespace {

/* auto-increment addresses a configuration can give: 0, 0xFFFF, ... down to 1 */
constexpr EC_T_DWORD kNumAutoIncAddresses = 0x10000;

} // namespace

SlaveConfigInfo::SlaveConfigInfo() : slaveCount(0), slaveInfoList(EC_NULL) {}

SlaveConfigInfo::~SlaveConfigInfo()
{
    delete[] slaveInfoList;
}

void SlaveConfigInfo::readEniInfo()
{
    delete[] slaveInfoList;
    slaveInfoList = EC_NULL;
    const EC_T_DWORD dwDefined = ecatGetNumConfiguredSlaves();
    slaveCount                 = 0;
    if (dwDefined == 0) {
        return;
    }
    slaveInfoList = new (std::nothrow) EC_T_CFG_SLAVE_INFO[dwDefined];
    if (slaveInfoList == EC_NULL) {
        UART_printf("All slave information not found. (found/define)=%d/%d\n", 0, (int)dwDefined);
        return;
    }
    /* Bus order: position n has the auto-increment address -n. A position
     * the configuration does not use is skipped; any other failure means the
     * master cannot answer, so the walk ends there. */
    EC_T_DWORD dwFound = 0;
    for (EC_T_DWORD dwPos = 0; (dwPos < kNumAutoIncAddresses) && (dwFound < dwDefined); dwPos++) {
        const EC_T_WORD  wAutoInc = (EC_T_WORD)(0x10000 - dwPos);
        const EC_T_DWORD dwRes    = ecatGetCfgSlaveInfo(EC_FALSE, wAutoInc, &slaveInfoList[dwFound]);
        if (dwRes == EC_E_NOERROR) {
            dwFound++;
        } else if (dwRes != EC_E_NOTFOUND) {
            UART_printf("Slave information not found. autoInc Val=%d\n", (int)wAutoInc);
            break;
        }
    }
    if (dwFound < dwDefined) {
        UART_printf("All slave information not found. (found/define)=%d/%d\n", (int)dwFound, (int)dwDefined);
    }
    slaveCount = dwFound;
}

void SlaveConfigInfo::print()
{
    for (EC_T_DWORD i = 0; i < slaveCount; i++) {
        /* a diagnostic: at the application's log level, as the others */
        const EC_T_CFG_SLAVE_INFO& oInfo = slaveInfoList[i];
        EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_INFO, "venderID   : %d \n", (int)oInfo.dwVendorId);
        EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_INFO, "slaveID    : %d \n", (int)oInfo.dwSlaveId);
        EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_INFO, "autoIncAddr: %d \n", (int)oInfo.wAutoIncAddress);
        EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_INFO, "phyAddr    : %d \n", (int)oInfo.wStationAddress);
        EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_INFO, "\n");
    }
}
