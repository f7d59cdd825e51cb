/*
 * A simulated network that mirrors the configured slaves of an ENI, read by
 * the firmware's own configuration reader: per slave its identity, mailbox
 * (offsets, sizes, protocols, boot mailbox), the sync managers and FMMUs its
 * register init commands set up (or, without such commands, sync managers
 * laid out from its process data areas), a DC unit (DC in use, or init
 * commands for its registers), and for CoE slaves an
 * object dictionary whose PDO mapping gives those sync manager lengths and
 * that accepts the slave's CoE init commands, and the identification the ENI
 * reads (alias, explicit device ID or another register; for a hot-connect
 * group's head the value its identify commands expect). Slaves hang at the
 * ports their previous-port entries name, in bus order. A real SII image of
 * the image folder (every *.bin in it) stands in for the built one where its
 * vendor, product and revision match the slave's.
 *
 * Variations for tests are one call each, by bus position (as the list is
 * now, after earlier variations), before Build().
 */
#ifndef SIM_ENI_NETWORK_H
#define SIM_ENI_NETWORK_H

#include "SimSegment.h"

#include <memory>
#include <string>
#include <vector>

class CEcConfigData;

class SimEniNetwork
{
public:
    /* Reads an ENI document from memory into cfg; false with the reader's complaint in error. */
    static bool ReadEni(const std::string& doc, CEcConfigData& cfg, std::string& error);

    /* siiDir: the folder of real images (empty: the fixture folder); Problem() names a file or
     * the folder that cannot be read. */
    explicit SimEniNetwork(CEcConfigData& cfg, const std::string& siiDir = std::string());

    size_t Count() const { return m_aNodes.size(); }
    SimSlaveConfig& Config(size_t nPos) { return m_aNodes.at(nPos).config; }
    /* The ENI's station address of the slave at a position (0 for an inserted one). */
    uint16_t ConfiguredAddress(size_t nPos) const { return m_aNodes.at(nPos).wPhysAddr; }
    /* One line per slave: its station address, name and the file of the real SII image it got
     * (matched by vendor, product and revision), or that its image is built from the ENI. */
    std::string ImageReport() const;

    /* ---- variations ---- */
    SimEniNetwork& Remove(size_t nPos);                         /* the slave is missing; its cable goes on */
    SimEniNetwork& Insert(size_t nPos, SimSlaveConfig config);  /* an extra slave in front of the one at nPos */
    SimEniNetwork& SetRevision(size_t nPos, uint32_t dwRevision);
    SimEniNetwork& SetSerial(size_t nPos, uint32_t dwSerial);
    SimEniNetwork& SetProduct(size_t nPos, uint32_t dwProduct);
    SimEniNetwork& SetAlias(size_t nPos, uint16_t wAlias);          /* in the SII, loaded at power-on */
    SimEniNetwork& SetDeviceId(size_t nPos, uint16_t wDeviceId);    /* answers the explicit device ID request */
    SimEniNetwork& Swap(size_t nPos);                               /* slaves nPos and nPos + 1 change places */
    SimEniNetwork& MoveToPort(size_t nPos, uint8_t byParentPort);   /* hangs at another (free) port of its parent */
    SimEniNetwork& RefuseState(size_t nPos, uint16_t wState, uint16_t wAlCode);
    /* requests of wState (0: any) answered dwUs late, or never (SimSlaveConfig::kAlNeverAnswers) */
    SimEniNetwork& AnswerLate(size_t nPos, uint16_t wState, uint32_t dwUs);
    SimEniNetwork& FaultRegister(size_t nPos, SimRegisterFault fault);
    SimEniNetwork& FailWatchdog(size_t nPos);
    SimEniNetwork& PullCable(size_t nPos, uint8_t byPort);

    /* NULL when the image folder could not be read (Problem() says which), so
     * that a mirror never silently stands in described slaves for its images. */
    std::unique_ptr<SimSegment> Build(SimSegment::TimeSource fnNowNs = &SimSegment::HostClockNs) const;
    /* Empty, or why Build() gives no segment. */
    const std::string& Problem() const { return m_sProblem; }

private:
    struct Node
    {
        SimSlaveConfig config;
        uint16_t wPhysAddr = 0;
        int nParent = -1;      /* index of the previous slave, -1: at the master (or after the last) */
        uint8_t byParentPort = 0;
        std::vector<uint8_t> aPulled;
        std::string imageName; /* the real SII image's file; empty: built from the ENI */
    };

    std::vector<Node> m_aNodes;
    std::string m_sProblem;
};

#endif /* SIM_ENI_NETWORK_H */
