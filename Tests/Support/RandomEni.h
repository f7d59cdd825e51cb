/*
 * Small random networks written as ENI documents, deterministic per seed:
 * 1 to 8 slaves in a line, each with digital inputs and outputs of random bit
 * sizes (possibly none) behind sync managers, set up by PREOP to SAFEOP init
 * commands (sync managers and FMMUs), with the state request and its check in
 * every transition to and from OP and INIT (as a configuration tool writes
 * them, so that a master takes the slaves through their states), and one
 * cyclic frame whose logical
 * datagrams cover them in one of three layouts: one LRD and one LWR for all
 * slaves, one LRW for all, or one LRD and one LWR per slave. The AL-status
 * read is in the frame or left to the master to add. Each slave's process
 * data is one PDO entry per direction with a process variable; the PDOs name
 * master sync units, one for all slaves or, with datagrams per slave, one per
 * block of neighbouring slaves (a unit's image ranges hold only its slaves).
 * The document mirrors through SimEniNetwork and runs through EniScript like
 * any other ENI.
 */
#ifndef RANDOM_ENI_H
#define RANDOM_ENI_H

#include <cstdint>
#include <string>
#include <vector>

class RandomEni
{
public:
    enum Layout
    {
        eReadAndWrite, /* one LRD of all inputs, one LWR of all outputs */
        eReadWrite,    /* one LRW of all outputs and inputs */
        ePerSlave      /* an LRD and an LWR per slave */
    };
    struct Slave
    {
        uint16_t wInBits, wOutBits;
        uint16_t wUnit; /* master sync unit of both directions */
    };

    explicit RandomEni(uint32_t dwSeed);

    const std::vector<Slave>& Slaves() const { return m_aSlaves; }
    Layout GetLayout() const { return m_eLayout; }
    bool HasAlStatusRead() const { return m_bAlStatusRead; }
    /* master sync units with process data */
    size_t NumUnits() const;
    /* the ENI document */
    std::string Document() const;
    /* seed, layout and slave sizes, for failure messages */
    std::string Describe() const;

private:
    uint32_t           m_dwSeed;
    std::vector<Slave> m_aSlaves;
    Layout             m_eLayout;
    bool               m_bAlStatusRead;
};

#endif /* RANDOM_ENI_H */
