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
    pServer->SetSend([this](std::vector<uint8_t> aMessage, bool bRepeat) { SendMessage(std::move(aMessage), bRepeat); });
    m_servers[byType] = std::move(pServer);
}

void SimMailboxDispatcher::OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState)
{
    if (nLen < SimCoe::kMbxHeader) {
        SendMessage(SimCoe::MailboxErrorReply(SimCoe::MbxErrSizeTooShort));
        return;
    }
    const auto it = m_servers.find(pbyMsg[5] & 0x0F);
    if (it == m_servers.end()) {
        SendMessage(SimCoe::MailboxErrorReply(SimCoe::MbxErrUnsupportedProtocol));
        return;
    }
    it->second->OnMailboxRequest(pbyMsg, nLen, byAlState);
}
