/*
 * The factory-built master of MasterOnBusRig with its bus scanned, as the
 * interface brings a network up: the master is asked for its states with its
 * own request, as the interface's orders ask it, and driven by bus cycles;
 * the datagrams of the frames on the wire are read back.
 */
#ifndef NETWORK_RIG_H
#define NETWORK_RIG_H

#include "MasterOnBusRig.h"

#include <ostream>
#include <vector>

/* a datagram as the master queued or sent it (the working counter as it came back, not compared) */
struct Dgram
{
    EC_T_BYTE              byCmd;
    EC_T_WORD              wAdp, wAdo;
    std::vector<EC_T_BYTE> aData;
    EC_T_WORD              wWkc = 0;
    size_t                 nFrame = 0; /* the frame it went in */
    bool operator==(const Dgram& o) const { return (byCmd == o.byCmd) && (wAdp == o.wAdp) && (wAdo == o.wAdo) && (aData == o.aData); }
};
std::ostream& operator<<(std::ostream& os, const Dgram& d);

/* the datagrams of EtherCAT frame nFrame, up to the first that does not fit */
std::vector<Dgram> FrameDatagrams(const std::vector<uint8_t>& aFrame, size_t nFrame = 0);

class NetworkRig : public MasterOnBusRig
{
public:
    explicit NetworkRig(const MasterOnBusOptions& oOptions = MasterOnBusOptions());

    /* a bus scan, or the AL status refresh the interface runs when a slave reports an error: cycles until it
     * ends (at most dwMaxJobs), released; its result */
    EC_T_DWORD Scan(EC_T_DWORD dwMaxJobs = 2000);
    EC_T_DWORD RefreshAlStatus(EC_T_DWORD dwMaxJobs = 2000);
    /* the master asked for the state */
    EC_T_VOID Request(EC_T_WORD wState) { pMaster->RequestMasterSmState(wState); }
    /* cycles until the master's change has settled and no slave waits in its queue (at most dwMaxJobs); the
     * cycles taken */
    EC_T_DWORD Drive(EC_T_DWORD dwMaxJobs);
    /* the datagrams of the acyclic (bAcyclic) or cyclic frames sent since frame nFrom, in order */
    std::vector<Dgram> Sent(bool bAcyclic, size_t nFrom) const;
    /* the FPRD and FPWR datagrams to station wAdp in the frames sent since frame nFrom, in order (bReceived: as
     * they came back, from received frame nFrom on) */
    std::vector<Dgram> SentTo(EC_T_WORD wAdp, size_t nFrom, bool bReceived = false) const;

    EC_T_DWORD dwScanResult = EC_E_ERROR;

private:
    EC_T_DWORD FinishTopologyRun(EC_T_DWORD dwStart, EC_T_DWORD dwMaxJobs);
};

#endif /* NETWORK_RIG_H */
