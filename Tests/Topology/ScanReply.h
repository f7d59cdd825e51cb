/*
 * A scan datagram as the master hands it back to the topology: the datagram
 * as sent (its descriptor and header) and the reply as received (header,
 * data, working counter), each of its own length, so that a test can make
 * the reply differ from what was sent.
 */
#ifndef SCAN_REPLY_H
#define SCAN_REPLY_H

#include <vector>

#include "EcBusTopology.h"
#include "EcFrameTypes.h"
#include "EcSlaveFrame.h"

class ScanReply
{
public:
    ScanReply(EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wAdo, EC_T_WORD wLen)
        : m_aSent(EcDgramWireLen(wLen), 0)
    {
        m_oCmd.invokeId     = dwInvokeId;
        m_oCmd.cmd          = byCmd;
        m_oCmd.byIdx        = 0;
        m_oCmd.ado          = wAdo;
        m_oCmd.len          = wLen;
        m_oCmd.pEcCmdHeader = Header(m_aSent);
        EcCmdHdrInit(m_oCmd.pEcCmdHeader, byCmd, 0, (EC_T_DWORD)wAdp | ((EC_T_DWORD)wAdo << 16), wLen);
        Answer(wAdp, wLen, 0);
    }

    /* the reply: its returned ADP, data length and working counter; the data zeroed */
    ScanReply& Answer(EC_T_WORD wAdp, EC_T_WORD wLen, EC_T_WORD wWkc)
    {
        m_aReply.assign(EcDgramWireLen(wLen), 0);
        EcCmdHdrInit(Header(m_aReply), m_oCmd.cmd, 0, (EC_T_DWORD)wAdp | ((EC_T_DWORD)m_oCmd.ado << 16), wLen);
        EcDgramSetWkc(Header(m_aReply), wWkc);
        return *this;
    }
    ScanReply& Word(EC_T_DWORD dwOffset, EC_T_WORD wValue)
    {
        EcSetWord(Data() + dwOffset, wValue);
        return *this;
    }
    EC_T_BYTE* Data() { return EcDgramData(Header(m_aReply)); }

    /* hands the reply to the topology as the master does */
    EC_T_VOID Deliver(CEcBusTopology& t, EC_T_DWORD dwResult = 0, bool bWithHeader = true)
    {
        t.ProcessResult(dwResult, &m_oCmd, bWithHeader ? Header(m_aReply) : nullptr);
    }

private:
    static ETYPE_EC_CMD_HEADER* Header(std::vector<EC_T_BYTE>& aBuf)
    {
        return reinterpret_cast<ETYPE_EC_CMD_HEADER*>(aBuf.data());
    }

    ECAT_SLAVECMD_DESC     m_oCmd = {};
    std::vector<EC_T_BYTE> m_aSent;
    std::vector<EC_T_BYTE> m_aReply;
};

#endif /* SCAN_REPLY_H */
