// A device open routine gets either a link parameter block or a restore block
// in the same argument; the tag must tell them apart without guessing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "EcLink.h"
#include "IcssEmu.h"
#include "IcssEmuLinkParms.h"

namespace {

EC_T_LINK_PARMS_ICSS IcssParms()
{
    return IcssEmuLinkParms(eIcssEmuBoard_am572x);
}

EC_T_LINK_DEV_RESTORE_PARAM RestoreBlock()
{
    EC_T_LINK_DEV_RESTORE_PARAM oRestore;
    memset(&oRestore, 0, sizeof(oRestore));
    strcpy(oRestore.szDriverIdent, EC_LINK_PARMS_IDENT_ICSS);
    oRestore.oLinkDrv.dwValidationPattern = EC_LINK_DRV_DESC_PATTERN;
    oRestore.oLinkDrv.dwInterfaceVersion = EC_LINK_DRV_DESC_VERSION;
    return oRestore;
}

// Where the restore pattern falls inside a parameter block's driver name
size_t PatternIndexInIdent()
{
    return offsetof(EC_T_LINK_DEV_RESTORE_PARAM, oLinkDrv) - offsetof(EC_T_LINK_PARMS, szDriverIdent);
}

TEST(LinkOpenParm, GenuineBlocksAreRecognised)
{
    EC_T_LINK_PARMS_ICSS oParms = IcssParms();
    EXPECT_EQ(eLinkOpenParm_LINKPARMS, EcLinkClassifyOpenParm(&oParms));

    // A longer name that still ends before the pattern position is fine.
    memset(oParms.linkParms.szDriverIdent, 'A', EC_DRIVER_IDENT_MAXLEN - 1);
    EXPECT_EQ(eLinkOpenParm_LINKPARMS, EcLinkClassifyOpenParm(&oParms));

    EC_T_LINK_DEV_RESTORE_PARAM oRestore = RestoreBlock();
    EXPECT_EQ(eLinkOpenParm_RESTORE, EcLinkClassifyOpenParm(&oRestore));
}

// Before: any block with the pattern after 40 bytes was taken as a restore
// block, so a parameter block whose name carries those bytes was misread as a
// driver table. Now ambiguous and unknown blocks are refused.
TEST(LinkOpenParm, AmbiguousOrUnknownBlocksAreRefused)
{
    EC_T_LINK_PARMS_ICSS oParms = IcssParms();
    const EC_T_DWORD dwPattern = EC_LINK_DRV_DESC_PATTERN;
    memcpy(&oParms.linkParms.szDriverIdent[PatternIndexInIdent()], &dwPattern, sizeof(dwPattern));
    EXPECT_EQ(eLinkOpenParm_INVALID, EcLinkClassifyOpenParm(&oParms)) << "signature and pattern at once";

    EC_T_LINK_DEV_RESTORE_PARAM oRestore = RestoreBlock();
    const EC_T_DWORD dwSignature = EC_LINK_PARMS_SIGNATURE_ICSS;
    memcpy(oRestore.szDriverIdent, &dwSignature, sizeof(dwSignature));
    EXPECT_EQ(eLinkOpenParm_INVALID, EcLinkClassifyOpenParm(&oRestore)) << "restore name looks like a signature";

    EC_T_LINK_PARMS_ICSS oOld = IcssParms();
    oOld.linkParms.dwSignature = 0xBA12CB31u;
    EXPECT_EQ(eLinkOpenParm_INVALID, EcLinkClassifyOpenParm(&oOld)) << "older interface version";

    EC_T_LINK_DEV_RESTORE_PARAM oZero;
    memset(&oZero, 0, sizeof(oZero));
    EXPECT_EQ(eLinkOpenParm_INVALID, EcLinkClassifyOpenParm(&oZero)) << "neither form";

    EXPECT_EQ(eLinkOpenParm_INVALID, EcLinkClassifyOpenParm(nullptr));
}

TEST(LinkOpenParm, UnterminatedDriverNameIsRefused)
{
    EC_T_LINK_PARMS_ICSS oParms = IcssParms();
    memset(oParms.linkParms.szDriverIdent, 'A', EC_DRIVER_IDENT_MAXLEN);
    EXPECT_EQ(eLinkOpenParm_INVALID, EcLinkClassifyOpenParm(&oParms));

    EC_T_LINK_DEV_RESTORE_PARAM oRestore = RestoreBlock();
    memset(oRestore.szDriverIdent, 'A', EC_DRIVER_IDENT_MAXLEN);
    EXPECT_EQ(eLinkOpenParm_INVALID, EcLinkClassifyOpenParm(&oRestore));
}

} // namespace
