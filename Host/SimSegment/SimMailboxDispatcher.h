/*
 * Sits between a simulated slave's mailbox and its protocol servers: each
 * received message goes to the server registered for its mailbox type; a
 * message too short for the mailbox header, or of a type without a server,
 * gets the mailbox error reply. Servers send through the dispatcher, so the
 * slave sees one handler. A request that carries an address (a raw mailbox,
 * or a message another slave sent through the master) is answered to that
 * address: the replies a server gives to it carry it too.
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
    void Reply(std::vector<uint8_t> aMessage, bool bRepeatCounter);

    std::map<uint8_t, std::shared_ptr<SimMailboxHandler>> m_servers;
    uint16_t m_wReplyAddress = 0; /* the address of the request being served */
};

#endif /* SIM_MAILBOX_DISPATCHER_H */
