/*
 * The factory-built master on its mirrored segment (MasterOnBusRig) after a
 * bus scan, with the slaves' state machines driven the way the master's
 * state machine drives them: a state requested for every slave, then the
 * queued slaves stepped once per cycle until none waits.
 */
#ifndef SCANNED_BUS_RIG_H
#define SCANNED_BUS_RIG_H

#include "MasterOnBusRig.h"

#include <ostream>
#include <vector>

/* a datagram as the master queued or sent it */
struct Dgram
{
    EC_T_BYTE              byCmd;
    EC_T_WORD              wAdp, wAdo;
    std::vector<EC_T_BYTE> aData;
    size_t                 nFrame = 0; /* the sent frame it went in (not compared) */
    bool operator==(const Dgram& o) const { return (byCmd == o.byCmd) && (wAdp == o.wAdp) && (wAdo == o.wAdo) && (aData == o.aData); }
};

inline std::ostream& operator<<(std::ostream& os, const Dgram& d)
{
    os << "{cmd " << (int)d.byCmd << ", adp " << d.wAdp << ", ado 0x" << std::hex << d.wAdo << ", data";
    for (EC_T_BYTE by : d.aData) {
        os << ' ' << (int)by;
    }
    return os << std::dec << '}';
}


class ScannedBusRig : public MasterOnBusRig
{
public:
    explicit ScannedBusRig(const MasterOnBusOptions& oOptions = MasterOnBusOptions());

    CEcSlave* At(EC_T_DWORD i) const { return pMaster->m_ppEcSlave[i]; }
    /* every slave asked for the state; the cyclic frames follow it, as the master's request makes them */
    EC_T_VOID RequestAll(EC_T_WORD wState);
    /* cycles until no slave waits in the master's queue (at most dwMaxJobs); the cycles taken */
    EC_T_DWORD Drive(EC_T_DWORD dwMaxJobs);
    /* the FPRD and FPWR datagrams sent to station wAdp since frame nFrom, in order (bReceived: as they came
     * back, from received frame nFrom on) */
    std::vector<Dgram> SentTo(EC_T_WORD wAdp, size_t nFrom, bool bReceived = false) const;

    EC_T_DWORD dwScanResult = EC_E_ERROR;
};

#endif /* SCANNED_BUS_RIG_H */
