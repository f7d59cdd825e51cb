/*
 * The AoE server of a simulated slave: an ADS device behind it whose index
 * groups are byte areas, served on its ports: read, write, read-write (the
 * data written, then read back from the same place) and write control (its
 * states kept). Knobs make it misbehave for the master's error paths: an
 * error code in every answer's header or as every command's result, lying
 * lengths, replies that never come, answers with another invoke id, net id
 * or port, a read length that claims more than the answer carries, and
 * answers sent as AoE fragments.
 */
#ifndef SIM_AOE_SERVER_H
#define SIM_AOE_SERVER_H

#include "SimMailboxHandler.h"

#include <array>
#include <map>
#include <set>
#include <vector>

class SimAoeServer : public SimMailboxHandler
{
public:
    enum : uint16_t { CmdRead = 2, CmdWrite = 3, CmdWriteControl = 5, CmdReadWrite = 9, CmdFragment = 0x0902 };
    enum : uint32_t { ErrTargetPortNotFound = 0x6, ErrServiceNotSupported = 0x701, ErrInvalidGroup = 0x702,
                      ErrInvalidOffset = 0x703, ErrInvalidSize = 0x705 };

    using NetId = std::array<uint8_t, 6>;

    struct Misbehaviour
    {
        uint32_t dwErrorCode = 0;   /* in every answer's AoE header */
        uint32_t dwResult = 0;      /* as every command's result */
        int iLengthLie = 0;         /* added to the mailbox length of each reply */
        int iReadLengthLie = 0;     /* added to the read length of read and read-write answers */
        unsigned nSilent = 0;       /* the next replies never come */
        bool bWrongInvokeId = false; /* answers carry the next invoke id */
        bool bWrongNetId = false;   /* answers come from another net id */
        bool bWrongPort = false;    /* answers come from another port */
        bool bFragment = false;     /* answers are marked as AoE fragments */
    };

    /* one request the master sent */
    struct Request
    {
        NetId oTarget;
        uint16_t wTargetPort;
        NetId oSender;
        uint16_t wSenderPort;
        uint16_t wCmdId;
        uint32_t dwInvokeId;
    };

    SimAoeServer();

    void OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState) override;

    /* the byte area of an index group */
    std::vector<uint8_t>& Group(uint32_t dwIndexGroup) { return m_groups[dwIndexGroup]; }
    std::set<uint16_t>& Ports() { return m_ports; }
    Misbehaviour& Knobs() { return m_knobs; }
    const std::vector<Request>& Requests() const { return m_aRequests; }
    /* the states the last write control set */
    uint16_t AoeState() const { return m_wAoeState; }
    uint16_t DeviceState() const { return m_wDeviceState; }

private:
    /* the command's result and, for reads, the data read; pbyCmd at the command header, nCmd bytes */
    uint32_t Serve(uint16_t wCmdId, const uint8_t* pbyCmd, size_t nCmd, std::vector<uint8_t>& aRead);
    uint32_t Access(uint32_t dwGroup, uint32_t dwOffset, size_t nLen, std::vector<uint8_t>** ppArea);
    void Answer(const uint8_t* pbyReqAoe, uint32_t dwError, const std::vector<uint8_t>& aBody);

    std::map<uint32_t, std::vector<uint8_t>> m_groups;
    std::set<uint16_t> m_ports;
    Misbehaviour m_knobs;
    std::vector<Request> m_aRequests;
    uint16_t m_wAoeState = 0;
    uint16_t m_wDeviceState = 0;
};

#endif /* SIM_AOE_SERVER_H */
