/*
 * The SoE server of a simulated drive: IDNs per drive number with their
 * elements (value, attribute, name, unit, minimum, maximum), read and written
 * in fragments when they do not fit one message, a procedure command's abort
 * (a write without data), notifications and emergencies sent on request, and
 * knobs that make it misbehave for the master's error paths: an error code
 * for every request, lying lengths, replies that never come, a wrong drive
 * number or IDN, a skipped or repeated fragment.
 */
#ifndef SIM_SOE_SERVER_H
#define SIM_SOE_SERVER_H

#include "SimMailboxHandler.h"

#include <map>
#include <string>
#include <vector>

class SimSoeServer : public SimMailboxHandler
{
public:
    enum : uint8_t { OpReadReq = 1, OpReadRes = 2, OpWriteReq = 3, OpWriteRes = 4, OpNotify = 5, OpEmergency = 6 };
    enum : uint8_t { FlagIncomplete = 0x08, FlagError = 0x10 };
    enum : uint8_t { ElemDataState = 0x01, ElemName = 0x02, ElemAttribute = 0x04, ElemUnit = 0x08, ElemMin = 0x10,
                     ElemMax = 0x20, ElemValue = 0x40, ElemDefault = 0x80 };
    enum : uint16_t { ErrNoIdn = 0x1001, ErrNoName = 0x2001, ErrNameReadOnly = 0x2004, ErrAttrReadOnly = 0x3004,
                      ErrNoUnit = 0x4001, ErrUnitReadOnly = 0x4004, ErrNoMin = 0x5001, ErrMinReadOnly = 0x5004,
                      ErrNoMax = 0x6001, ErrMaxReadOnly = 0x6004, ErrReadOnly = 0x7004, ErrBelowMin = 0x7006,
                      ErrAboveMax = 0x7007, ErrNoDefault = 0x8001 };

    struct Idn
    {
        std::vector<uint8_t> aValue;
        uint32_t dwAttribute = 0;
        std::string name;
        std::string unit;
        std::vector<uint8_t> aMin; /* none: no minimum; else compared with values of its size */
        std::vector<uint8_t> aMax;
        bool bReadOnly = false;
    };

    struct Misbehaviour
    {
        uint16_t wErrorCode = 0;     /* every read and write request is answered with this error code */
        int iLengthLie = 0;          /* added to the mailbox length of each reply */
        unsigned nSilent = 0;        /* the next replies never come */
        bool bWrongDrive = false;    /* replies carry another drive number */
        bool bWrongIdn = false;      /* replies carry another IDN */
        bool bSkipFragment = false;  /* the second fragment of a read answer counts one too few */
        bool bRepeatFragment = false; /* the first fragment of a read answer is sent twice */
    };

    /* one message the master wrote: header and data length */
    struct Received
    {
        uint8_t byHeader;   /* op code, incomplete, error, drive number */
        uint8_t byElements;
        uint16_t wField;    /* IDN, or the fragments still to come */
        size_t nData;
    };

    /* wRxMailboxSize, wTxMailboxSize: the slave's receive (SM0) and send (SM1) mailboxes, which size fragments */
    SimSoeServer(uint16_t wRxMailboxSize, uint16_t wTxMailboxSize);

    void OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState) override;

    /* IDN wIdn of drive byDrive */
    Idn& At(uint8_t byDrive, uint16_t wIdn) { return m_idns[Key(byDrive, wIdn)]; }
    bool Has(uint8_t byDrive, uint16_t wIdn) const { return m_idns.count(Key(byDrive, wIdn)) != 0; }
    Misbehaviour& Knobs() { return m_knobs; }
    const std::vector<Received>& ReceivedMessages() const { return m_aReceived; }
    unsigned Aborts() const { return m_nAborts; }

    void SendNotification(uint8_t byDrive, uint16_t wIdn, const std::vector<uint8_t>& aData);
    void SendEmergency(uint8_t byDrive, const std::vector<uint8_t>& aData);

private:
    static uint32_t Key(uint8_t byDrive, uint16_t wIdn) { return (static_cast<uint32_t>(byDrive) << 16) | wIdn; }

    void OnRead(uint8_t byDrive, uint8_t byElements, uint16_t wIdn);
    void OnWriteFragment(uint8_t byHeader, uint8_t byElements, uint16_t wField, const uint8_t* pbyData, size_t nData);
    /* the write gathered, applied: 0 or an SoE error code */
    uint16_t ApplyWrite(uint8_t byDrive, uint8_t byElements, uint16_t wIdn);
    void Send(uint8_t byHeader, uint8_t byElements, uint16_t wField, const uint8_t* pbyData, size_t nLen);
    void SendError(uint8_t byOp, uint8_t byDrive, uint8_t byElements, uint16_t wIdn, uint16_t wCode);

    uint16_t m_wRxMailboxSize;
    uint16_t m_wTxMailboxSize;
    std::map<uint32_t, Idn> m_idns;
    Misbehaviour m_knobs;
    std::vector<Received> m_aReceived;
    unsigned m_nAborts = 0;

    bool m_bWriting = false;          /* fragments of a write are being gathered */
    uint16_t m_wFragmentsLeft = 0;
    std::vector<uint8_t> m_aWrite;
};

#endif /* SIM_SOE_SERVER_H */
