/*
 * The seam between a simulated slave's mailbox and a protocol server behind
 * it: the slave hands over each message the master wrote into its receive
 * mailbox (mailbox header first) together with its AL state; the server
 * answers with zero or more messages through the send function, which the
 * slave queues for its send mailbox and stamps with its mailbox counter.
 * Servers also send on their own (emergencies).
 */
#ifndef SIM_MAILBOX_HANDLER_H
#define SIM_MAILBOX_HANDLER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class SimMailboxHandler
{
public:
    /* bRepeatCounter: stamp the counter of the previous message instead of the
     * next one (a misbehaviour knob; the master then takes it for a repeat). */
    using Send = std::function<void(std::vector<uint8_t> aMessage, bool bRepeatCounter)>;

    virtual ~SimMailboxHandler() = default;

    void SetSend(Send fn) { m_fnSend = std::move(fn); }

    /* One received message of nLen bytes; byAlState is the slave's AL state (low nibble of 0x0130). */
    virtual void OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState) = 0;

protected:
    void SendMessage(std::vector<uint8_t> aMessage, bool bRepeatCounter = false)
    {
        if (m_fnSend)
            m_fnSend(std::move(aMessage), bRepeatCounter);
    }

private:
    Send m_fnSend;
};

#endif /* SIM_MAILBOX_HANDLER_H */
