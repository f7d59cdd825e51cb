/* Text dump of a whole CEcConfigData: every record and field, one per line,
 * in a stable order, for comparison with a checked-in golden file. */
#ifndef CONFIG_DUMP_H
#define CONFIG_DUMP_H

#include "EcConfigData.h"

#include <string>

std::string DumpConfigData(const CEcConfigData& oCfg);

#endif
