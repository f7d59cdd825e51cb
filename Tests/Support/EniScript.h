/*
 * Test driver of the mirrored networks: plays an ENI's own init commands to
 * a simulated segment as raw datagrams, one per frame, the way a master runs
 * a state transition: the master's commands marked "before slave", then per
 * slave its register commands (CoE downloads of PREOP to SAFEOP first, those
 * of INIT to PREOP once the slave is in PREOP), then the master's other
 * commands. Every working counter is checked against the command's expected
 * one, validation data against its mask, and each slave's AL status against
 * the target state; a broadcast expecting 0 is not checked (the ENI can't
 * know how many slaves answer). As a master's bus scan would, the driver
 * gives every slave its configured station address before INIT to PREOP;
 * where an ENI has no command for it, it sets the mailbox sync managers from
 * the mailbox section and requests the state itself. Mailbox commands of
 * other protocols are not sent (their servers are not simulated yet).
 */
#ifndef ENI_SCRIPT_H
#define ENI_SCRIPT_H

#include "EcConfigData.h"
#include "SimSegment.h"

#include <map>
#include <string>
#include <vector>

class EniScript
{
public:
    EniScript(SimSegment& seg, CEcConfigData& cfg);

    /* One transition (ECAT_INITCMD_I_P, _P_S or _S_O); false with the reasons in Failures(). */
    bool Run(uint16_t wTransition);
    bool RunToOp() { return Run(ECAT_INITCMD_I_P) && Run(ECAT_INITCMD_P_S) && Run(ECAT_INITCMD_S_O); }
    const std::vector<std::string>& Failures() const { return m_aFailures; }

    /* One datagram in its own frame; the working counter, or -1 without a reply. */
    int Exchange(uint8_t byCmd, uint16_t wAdp, uint16_t wAdo, std::vector<uint8_t>& aData);

private:
    void RunRegisterCmd(const EcInitCmdDesc* pCmd, const std::string& who);
    void RunCoe(const EC_T_ENI_SLAVE& s, uint16_t wTransition);
    bool Download(const EC_T_ENI_SLAVE& s, const EcMailboxCmdDesc* pCmd, std::string& why);
    void Fail(const std::string& text) { m_aFailures.push_back(text); }

    SimSegment& m_seg;
    CEcConfigData& m_cfg;
    std::vector<uint8_t> m_aReply;
    std::map<uint16_t, uint8_t> m_counters; /* mailbox counter per station */
    std::vector<std::string> m_aFailures;
};

/* The documents the mirror is checked with: the embedded ENI and every fixture of Tests/Config/eni. */
struct EniDocument
{
    std::string name;
    std::string text;
};
std::vector<EniDocument> EniDocuments();

#endif /* ENI_SCRIPT_H */
