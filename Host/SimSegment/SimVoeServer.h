/*
 * The VoE application of a simulated slave: it echoes every VoE message the
 * master writes (vendor header and data as they came), records every message
 * it receives, and sends VoE messages on its own when a test asks, to the
 * master or, with a station address, to another slave through the master.
 * Messages other slaves forwarded to it are recorded, not echoed (two echoes
 * would answer each other for ever). Knobs make the echo misbehave: a lying
 * length, or no answer at all.
 */
#ifndef SIM_VOE_SERVER_H
#define SIM_VOE_SERVER_H

#include "SimMailboxHandler.h"

#include <vector>

class SimVoeServer : public SimMailboxHandler
{
public:
    struct Received
    {
        uint16_t wAddress;          /* 0 from the master, else the sending station */
        std::vector<uint8_t> aData; /* what follows the mailbox header */
    };

    struct Misbehaviour
    {
        bool bNoEcho = false; /* messages are taken and never answered */
        int iLengthLie = 0;   /* added to the mailbox length of each echo */
    };

    void OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState) override;

    /* a VoE message of the slave's own: to the master (wAddress 0) or to the station wAddress */
    void Send(const std::vector<uint8_t>& aData, uint16_t wAddress = 0);

    const std::vector<Received>& ReceivedMessages() const { return m_aReceived; }
    Misbehaviour& Knobs() { return m_knobs; }

private:
    std::vector<Received> m_aReceived;
    Misbehaviour m_knobs;
};

#endif /* SIM_VOE_SERVER_H */
