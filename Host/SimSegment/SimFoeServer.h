/*
 * The FoE server of a simulated slave: files in memory, read and written
 * packet by packet with acknowledges, a password per file, a size limit,
 * busy answers with progress (a firmware being flashed), and knobs that make
 * it misbehave for the master's error paths: an error code for every
 * request, lying lengths, repeated packets and acknowledges, a reply that
 * never comes. Messages of other mailbox types get the mailbox error reply.
 */
#ifndef SIM_FOE_SERVER_H
#define SIM_FOE_SERVER_H

#include "SimMailboxHandler.h"

#include <map>
#include <string>
#include <vector>

class SimFoeServer : public SimMailboxHandler
{
public:
    enum : uint8_t { OpRead = 1, OpWrite = 2, OpData = 3, OpAck = 4, OpError = 5, OpBusy = 6 };
    enum : uint32_t { ErrNotDefined = 0x8000, ErrNotFound = 0x8001, ErrAccess = 0x8002, ErrDiskFull = 0x8003,
                      ErrIllegal = 0x8004, ErrPacketNo = 0x8005 };

    struct File
    {
        std::vector<uint8_t> aData;
        uint32_t dwPassword = 0;
    };

    struct Misbehaviour
    {
        uint32_t dwErrorCode = 0;  /* every read and write request is refused with this error code ... */
        std::string errorText;     /* ... and this text */
        unsigned nBusy = 0;        /* busy answers before each written packet is taken, and before a read starts */
        int iLengthLie = 0;        /* added to the mailbox length of each reply */
        uint32_t dwRepeatPacket = 0; /* the data packet (read) or acknowledge (write) of this number is sent twice */
        uint32_t dwSilentPacket = 0; /* the reply to this packet number never comes */
        bool bWrongPacketNo = false; /* data packets and acknowledges carry a number one too high */
    };

    /* wRxMailboxSize, wTxMailboxSize: the slave's receive (SM0) and send (SM1) mailboxes, which size the packets */
    SimFoeServer(uint16_t wRxMailboxSize, uint16_t wTxMailboxSize);

    void OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState) override;

    std::map<std::string, File>& Files() { return m_files; }
    Misbehaviour& Knobs() { return m_knobs; }
    /* files bigger than this are refused with disk full */
    void SetMaxFileSize(size_t n) { m_nMaxFileSize = n; }
    /* error codes the master sent */
    const std::vector<uint32_t>& ErrorsReceived() const { return m_aErrorsReceived; }

private:
    enum class State { Idle, Reading, Writing };

    void OnRequest(uint8_t byOp, uint32_t dwPassword, const std::string& name);
    void OnAck(uint32_t dwPacket);
    void OnData(uint32_t dwPacket, const uint8_t* pbyData, size_t nLen);
    void SendReadPacket();
    void Send(uint8_t byOp, uint32_t dwField, const uint8_t* pbyData = nullptr, size_t nLen = 0, bool bTwice = false);
    void SendError(uint32_t dwCode, const std::string& text = std::string());
    void SendBusy();

    uint16_t m_wRxMailboxSize;
    uint16_t m_wTxMailboxSize;
    std::map<std::string, File> m_files;
    Misbehaviour m_knobs;
    size_t m_nMaxFileSize = 16u << 20;
    std::vector<uint32_t> m_aErrorsReceived;

    State m_eState = State::Idle;
    std::string m_name;
    uint32_t m_dwPacket = 0; /* read: the packet sent last; write: the packet taken last */
    size_t m_nOffset = 0;    /* read: where the packet sent last starts */
    size_t m_nSent = 0;      /* read: its length */
    unsigned m_nBusyLeft = 0;
    std::vector<uint8_t> m_aWrite;
};

#endif /* SIM_FOE_SERVER_H */
