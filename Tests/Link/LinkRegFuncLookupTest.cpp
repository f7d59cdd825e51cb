// The registration function is looked up by driver name; only the exact
// name of a known driver finds one.
#include <gtest/gtest.h>

#include "EcLink.h"
#include "EcOs.h"

TEST(LinkRegFuncLookup, UnknownNamesFindNothing)
{
    const char* aszNames[] = {"", "icss", "ICS", "ICSS ", " ICSS", "ICSSX", "CPSW", "ICSS\n"};
    for (const char* szName : aszNames)
    {
        EXPECT_EQ(nullptr, OsGetLinkLayerRegFunc(szName)) << '"' << szName << '"';
    }
}
