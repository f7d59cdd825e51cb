/*
 * A generated bus of five slaves whose analog terminals speak CoE, FoE, SoE,
 * VoE and AoE (and EoE when asked), in lockstep, for requests of every
 * protocol to one slave at once (station 1004): each request made and queued
 * with its time-out as the interface does it, its completion, the data it
 * brought where it goes, and what the simulated slave took.
 */
#ifndef MBX_PROTOCOLS_BUS_H
#define MBX_PROTOCOLS_BUS_H

#include "MailboxBusRig.h"

#include "EoeEndpoint.h"

/* the requests the bus makes */
enum class MbxKind
{
    CoeUpload,
    CoeDownload4,
    CoeDownload300,
    SoeWrite4,
    SoeWrite300,
    SoeRead,
    VoeWrite,
    AoeWrite,
    FoeDownload,
    FoeUpload,
    RawVoe
};

const char* NameOf(MbxKind e);
/* its mailbox type */
EC_T_BYTE TypeOf(MbxKind e);
/* the messages the slave takes for one request of that kind when nothing goes wrong */
uint64_t MessagesOf(MbxKind e);

/* a request, and when it was queued with what time-out */
struct MbxRequest
{
    MbxKind                      eKind;
    EC_T_DWORD                   dwTimeoutMs = 0;
    EC_T_DWORD                   dwQueuedAt = 0; /* the master's millisecond count */
    std::unique_ptr<MbxTransfer> pTfer;
};

class MbxProtocolsBus
{
public:
    static constexpr EC_T_WORD  C_wStation    = 1004; /* the first analog terminal */
    static constexpr EC_T_DWORD C_dwTimeoutMs = 3000;
    /* a time-out that never ends within a test */
    static constexpr EC_T_DWORD C_dwNoTimeout = 0x7FFFFFFF;

    explicit MbxProtocolsBus(bool bEoe = false);

    SimSlave&   Sim() { return *r.SimsByStation().at(C_wStation); }
    CEcMbSlave* Slave() const { return r.MbSlave(C_wStation); }
    /* the messages of that mailbox type the simulated slave took so far */
    uint64_t    Taken(EC_T_BYTE byType) { return Sim().TakenMailboxes(byType); }

    /* a request of that kind whose data follow from the seed and the kind */
    MbxRequest           Make(MbxKind e, EC_T_BYTE bySeed);
    EC_T_DWORD           Queue(MbxRequest& q, EC_T_DWORD dwTimeoutMs = C_dwTimeoutMs);
    /* its final completion (progress reports aside), nullptr while none */
    const MbxCompletion* Done(const MbxRequest& q) const;
    /* cycles until every one has ended, at most dwMaxJobs */
    EC_T_VOID            RunUntilDone(const std::vector<const MbxRequest*>& aRequests, EC_T_DWORD dwMaxJobs);
    /* the request's data arrived where it goes, or came back as the slave holds it */
    EC_T_VOID            ExpectData(const MbxRequest& q);
    /* the times the VoE application got a message with that data (VoE writes and raw VoE messages) */
    size_t               VoeReceived(const std::vector<EC_T_BYTE>& aData);

    std::string                  oDoc;
    MailboxBusRig                r;
    std::unique_ptr<EoeEndpoint> pApp; /* with EoE: the application's endpoint; goes before the rig */
};

#endif /* MBX_PROTOCOLS_BUS_H */
