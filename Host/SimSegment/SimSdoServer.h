/*
 * The CoE server of a simulated slave: SDO upload and download (expedited,
 * normal, segmented, complete access, toggle bit), SDO information (object
 * lists, object and entry descriptions, fragmented when bigger than the
 * send mailbox), emergencies sent on the slave's own initiative, and knobs
 * that make it misbehave for the master's error paths. Every refusal is an
 * SDO abort; messages of other mailbox types get the mailbox error reply.
 */
#ifndef SIM_SDO_SERVER_H
#define SIM_SDO_SERVER_H

#include "SimMailboxHandler.h"
#include "SimObjectDictionary.h"

#include <array>
#include <vector>

class SimSdoServer : public SimMailboxHandler
{
public:
    struct Misbehaviour
    {
        bool bWrongToggle = false;  /* segment responses carry the other toggle */
        bool bWrongCounter = false; /* replies repeat the previous mailbox counter */
        bool bShortReply = false;   /* CoE messages (emergencies too) end 4 bytes after the CoE header */
        int iLengthLie = 0;         /* added to the mailbox length of each reply */
        int iSegmentLengthLie = 0;  /* added to the mailbox length of upload segment responses only */
        int iSizeLie = 0;           /* added to the complete size of upload responses */
        bool bNoAnswer = false;     /* requests are taken and never answered */
        uint32_t dwAbortCode = 0;   /* every SDO and SDO information request is refused with this abort code */
        /* each SDO request but an abort is answered with the next of these SDO responses (what follows the
         * CoE header, as it stands) instead of its own answer, until none is left */
        std::vector<std::vector<uint8_t>> aReplies;
    };

    /* wTxMailboxSize: size of the slave's send mailbox (SM1), which bounds every reply. */
    SimSdoServer(SimObjectDictionary& od, uint16_t wTxMailboxSize);

    void OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState) override;

    void PostEmergency(uint16_t wErrorCode, uint8_t byErrorRegister, const std::array<uint8_t, 5>& aData);

    Misbehaviour& Knobs() { return m_knobs; }

private:
    enum class Transfer { None, Download, Upload };

    /* pbyCoe points at the CoE header; nLen is the mailbox length (bounded by the message). */
    void OnSdo(const uint8_t* pbyCoe, size_t nLen, uint8_t byAlState);
    void OnInitiateDownload(const uint8_t* pbyCoe, size_t nLen, uint8_t byAlState);
    void OnDownloadSegment(const uint8_t* pbyCoe, size_t nLen, uint8_t byAlState);
    void OnInitiateUpload(const uint8_t* pbyCoe, uint8_t byAlState);
    void OnUploadSegment(uint8_t byCmd);
    void OnSdoInfo(const uint8_t* pbyCoe, size_t nLen);

    void SendCoe(uint8_t byService, std::vector<uint8_t> aBody, int iLengthLie = 0);
    void SendSdoResponse(uint8_t byCmd, uint32_t dwDataField, const uint8_t* pbyData = nullptr, size_t nData = 0);
    void SendAbort(uint32_t dwCode);
    void SendInfo(uint8_t byOpCode, const std::vector<uint8_t>& aData);
    void SendMailboxError(uint16_t wCode);
    bool Toggle(bool bToggle) const { return m_knobs.bWrongToggle ? !bToggle : bToggle; }

    SimObjectDictionary& m_od;
    uint16_t m_wTxMailboxSize;
    Misbehaviour m_knobs;

    /* the transfer in progress (segmented download or upload) */
    Transfer m_eTransfer = Transfer::None;
    uint16_t m_wIndex = 0;
    uint8_t m_bySubIndex = 0;
    bool m_bComplete = false;
    bool m_bToggle = false; /* toggle the next segment request must carry */
    size_t m_nSize = 0;
    size_t m_nOffset = 0;
    std::vector<uint8_t> m_aData;
};

#endif /* SIM_SDO_SERVER_H */
