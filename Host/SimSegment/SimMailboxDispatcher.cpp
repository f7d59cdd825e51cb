/*
 * Routes each received message by its type to a registered server and passes the server's replies
 * on through its own send function. While a request is being served its address is held in
 * m_wReplyAddress, and Reply stamps it on what is sent meanwhile.
 */
#include "SimMailboxDispatcher.h"

#include "SimCoeTypes.h"

SimMailboxDispatcher::~SimMailboxDispatcher()
{
    for (auto& kv : m_servers)
        kv.second->SetSend(nullptr); /* a server may outlive us */
}

void SimMailboxDispatcher::Register(uint8_t byType, std::shared_ptr<SimMailboxHandler> pServer)
{
    byType &= 0x0F;
    if (!pServer) {
        m_servers.erase(byType);
        return;
    }
    pServer->SetSend([this](std::vector<uint8_t> aMessage, bool bRepeat) { Reply(std::move(aMessage), bRepeat); });
    m_servers[byType] = std::move(pServer);
}

void SimMailboxDispatcher::Reply(std::vector<uint8_t> aMessage, bool bRepeatCounter)
{
    // 0 means no address to answer to; the message then keeps what the server wrote there.
    if (m_wReplyAddress != 0 && aMessage.size() >= SimCoe::kMbxHeader)
        SimCoe::Put16(aMessage.data() + 2, m_wReplyAddress);
    SendMessage(std::move(aMessage), bRepeatCounter);
}

void SimMailboxDispatcher::OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState)
{
    if (nLen < SimCoe::kMbxHeader) {
        SendMessage(SimCoe::MailboxErrorReply(SimCoe::MbxErrSizeTooShort));
        return;
    }
    m_wReplyAddress = SimCoe::Get16(pbyMsg + 2);
    const auto it = m_servers.find(pbyMsg[5] & 0x0F);
    if (it == m_servers.end())
        Reply(SimCoe::MailboxErrorReply(SimCoe::MbxErrUnsupportedProtocol), false);
    else
        it->second->OnMailboxRequest(pbyMsg, nLen, byAlState);
    // Cleared so that messages a server sends later on its own aren't stamped.
    m_wReplyAddress = 0;
}
