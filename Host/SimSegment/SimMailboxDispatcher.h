/*
 * Sits between a simulated slave's mailbox and its protocol servers: each
 * received message goes to the server registered for its mailbox type; a
 * message too short for the mailbox header, or of a type without a server,
 * gets the mailbox error reply. Servers send through the dispatcher, so the
 * slave sees one handler.
 */
#ifndef SIM_MAILBOX_DISPATCHER_H
#define SIM_MAILBOX_DISPATCHER_H

#include "SimMailboxHandler.h"

#include <map>
#include <memory>

class SimMailboxDispatcher : public SimMailboxHandler
{
public:
    ~SimMailboxDispatcher() override;

    /* The server of one mailbox type (low nibble of header byte 5); replaces an earlier one. */
    void Register(uint8_t byType, std::shared_ptr<SimMailboxHandler> pServer);

    void OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState) override;

private:
    std::map<uint8_t, std::shared_ptr<SimMailboxHandler>> m_servers;
};

#endif /* SIM_MAILBOX_DISPATCHER_H */
