/*
 * A restore block that hands the link device an already open fake driver:
 * the fake supplies static functions with the driver table's names.
 */
#ifndef FAKE_LINK_RESTORE_BLOCK_H
#define FAKE_LINK_RESTORE_BLOCK_H

#include <cstdio>
#include <cstring>

#include "EcLink.h"

/* Builds a restore block by value from a zeroed structure: the name, the pattern and version of a
   driver table, then a function pointer for each of the listed calls. The pointers come from
   FakeDriver's static members, so a fake that lacks one of them does not compile. The block holds
   pDriver as a plain pointer and takes no ownership, so the fake has to outlive its use. */
template <class FakeDriver>
EC_T_LINK_DEV_RESTORE_PARAM FakeLinkRestoreBlock(FakeDriver* pDriver, const char* szName)
{
    EC_T_LINK_DEV_RESTORE_PARAM r;
    /* Table entries not assigned below stay null. */
    memset(&r, 0, sizeof(r));
    snprintf(r.szDriverIdent, sizeof(r.szDriverIdent), "%s", szName);
    r.oLinkDrv.dwValidationPattern        = EC_LINK_DRV_DESC_PATTERN;
    r.oLinkDrv.dwInterfaceVersion         = EC_LINK_DRV_DESC_VERSION;
    r.oLinkDrv.pfEcLinkClose              = FakeDriver::Close;
    /* One Send serves both entries, so it has to fit both function pointer types. */
    r.oLinkDrv.pfEcLinkSendFrame          = FakeDriver::Send;
    r.oLinkDrv.pfEcLinkSendAndFreeFrame   = FakeDriver::Send;
    r.oLinkDrv.pfEcLinkRecvFrame          = FakeDriver::Recv;
    r.oLinkDrv.pfEcLinkAllocSendFrame     = FakeDriver::Alloc;
    r.oLinkDrv.pfEcLinkFreeSendFrame      = FakeDriver::FreeSend;
    r.oLinkDrv.pfEcLinkFreeRecvFrame      = FakeDriver::FreeRecv;
    r.oLinkDrv.pfEcLinkGetEthernetAddress = FakeDriver::GetMac;
    r.oLinkDrv.pfEcLinkGetStatus          = FakeDriver::Status;
    r.oLinkDrv.pfEcLinkGetSpeed           = FakeDriver::Speed;
    r.oLinkDrv.pfEcLinkGetMode            = FakeDriver::Mode;
    r.oLinkDrv.pfEcLinkIoctl              = FakeDriver::Ioctl;
    r.oLinkDrv.pvLinkInstance             = pDriver;
    return r;
}

#endif /* FAKE_LINK_RESTORE_BLOCK_H */
