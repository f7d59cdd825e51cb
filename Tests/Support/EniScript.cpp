/*
 * Plays an ENI's init commands straight onto a simulated segment, building each EtherCAT frame
 * itself and checking the answers. Run() takes one transition and goes through the master's and
 * the slaves' commands in order; register commands and mailbox downloads both end in Exchange(),
 * which sends one datagram and reads the reply the port's handler has stored. Failures are
 * gathered as text and do not stop the run, so one call can report several. EniDocuments()
 * supplies the embedded ENI and those in the test configuration directory.
 */
#include "EniScript.h"

#include "EcTestPaths.h"
#include "MasterENI.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

enum : uint8_t { APWR = 2, FPRD = 4, FPWR = 5 };
constexpr uint16_t kAlControl = 0x0120, kAlStatus = 0x0130, kAlStatusCode = 0x0134;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }
void Put16(std::vector<uint8_t>& a, size_t at, uint16_t v)
{
    a[at] = static_cast<uint8_t>(v);
    a[at + 1] = static_cast<uint8_t>(v >> 8);
}

std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
    return text;
}

// The values are the AL states: 2 is pre-operational, 4 safe-operational and 8 operational. Any
// transition other than the two named is taken as leading to 8.
uint16_t TargetState(uint16_t wTransition)
{
    return wTransition == ECAT_INITCMD_I_P ? 2 : wTransition == ECAT_INITCMD_P_S ? 4 : 8;
}

bool WritesAlControl(const EcInitCmdDesc* c)
{
    const uint8_t cmd = EcCmdHdrGetCmd(&c->EcCmdHeader);
    const uint32_t ado = EcCmdHdrGetAdo(&c->EcCmdHeader);
    // Command 8 is the broadcast write. The test is on the range written, not just its start: four
    // bytes at 0x011E also cover 0x0120.
    return (cmd == APWR || cmd == FPWR || cmd == 8) && ado <= kAlControl && kAlControl < ado + EcInitCmdGetDataLen(c);
}

} // namespace

EniScript::EniScript(SimSegment& seg, CEcConfigData& cfg) : m_seg(seg), m_cfg(cfg)
{
    // The handler keeps a pointer to this object, so the port needs another receiver once the
    // script is gone.
    m_seg.MasterPort(0).SetDeliver([this](const uint8_t* p, size_t n) { m_aReply.assign(p, p + n); });
}

int EniScript::Exchange(uint8_t byCmd, uint16_t wAdp, uint16_t wAdo, std::vector<uint8_t>& aData)
{
    /* sized once and filled in place (growing it by insert trips a false bounds warning of gcc 12 at -O2) */
    static const uint8_t s_abyEthernet[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x88, 0xA4};
    // The data starts at 26, after 14 bytes of Ethernet header, 2 of EtherCAT header and 10 of
    // datagram header, and the 2-byte working counter follows it. Two data bytes make 30, which is
    // padded to the Ethernet minimum of 60.
    std::vector<uint8_t> f(std::max<size_t>(26 + aData.size() + 2, 60), 0);
    std::copy(std::begin(s_abyEthernet), std::end(s_abyEthernet), f.begin());
    // The top four bits hold frame type 1; the length counts the datagram header, the data and the
    // working counter, but not the padding.
    Put16(f, 14, static_cast<uint16_t>(0x1000 | (12 + aData.size())));
    f[16] = byCmd;
    Put16(f, 18, wAdp);
    Put16(f, 20, wAdo);
    Put16(f, 22, static_cast<uint16_t>(aData.size()));
    std::copy(aData.begin(), aData.end(), f.begin() + 26);
    m_aReply.clear();
    m_seg.MasterPort(0).Send(f.data(), f.size());
    // -1 stands for no reply or one too short to hold the data and its counter. It differs from
    // any real working counter, and aData is then left as it was.
    if (m_aReply.size() < 28 + aData.size())
        return -1;
    std::copy(m_aReply.begin() + 26, m_aReply.begin() + 26 + static_cast<std::ptrdiff_t>(aData.size()), aData.begin());
    return Get16(&m_aReply[26 + aData.size()]);
}

void EniScript::RunRegisterCmd(const EcInitCmdDesc* c, const std::string& who)
{
    const uint16_t len = EcInitCmdGetDataLen(c);
    const uint8_t* data = EcInitCmdData(c);
    std::vector<uint8_t> buf(data, data + len);
    const int wkc = Exchange(EcCmdHdrGetCmd(&c->EcCmdHeader), EcCmdHdrGetAdp(&c->EcCmdHeader), EcCmdHdrGetAdo(&c->EcCmdHeader), buf);
    const std::string what = who + " \"" + EcInitCmdComment(c) + "\"";
    const uint16_t expected = EcInitCmdGetCnt(c);
    const uint8_t cmd = EcCmdHdrGetCmd(&c->EcCmdHeader);
    const bool broadcast = cmd == 7 || cmd == 8 || cmd == 9;
    // The counter is not checked if the command asks for no check, or if a broadcast expects 0,
    // since its count depends on how many slaves answer.
    if (expected != ECAT_INITCMD_NOWKC && !(broadcast && expected == 0) && wkc != expected) {
        Fail(what + ": working counter " + std::to_string(wkc) + ", expected " + std::to_string(expected));
        return;
    }
    const uint8_t flags = EcInitCmdGetFlags(c);
    if (!(flags & ECAT_INITCMD_FLAG_VALIDATE))
        return;
    // The validation data follows the command's own data, and the optional mask follows that, each
    // len bytes long: with len 2 they start at offsets 2 and 4. By now buf holds what came back,
    // not what was sent.
    const uint8_t* want = data + len;
    const uint8_t* mask = (flags & ECAT_INITCMD_FLAG_VALIDATEMASK) ? want + len : nullptr;
    for (uint16_t i = 0; i < len; ++i) {
        const uint8_t m = mask ? mask[i] : 0xFF;
        if ((buf[i] & m) != (want[i] & m)) {
            Fail(what + ": read data differs from the validation data at byte " + std::to_string(i));
            return;
        }
    }
}

bool EniScript::Download(const EC_T_ENI_SLAVE& s, const EcMailboxCmdDesc* c, std::string& why)
{
    const uint8_t* payload = EcMbxCmdPayload(c);
    const uint32_t len = EcMbxCmdGetDataLen(c);
    std::vector<uint8_t> msg(6 + 2, 0);
    // The mailbox length counts the 2-byte CoE header and the payload, but not the 6-byte mailbox
    // header.
    Put16(msg, 0, static_cast<uint16_t>(2 + len));
    uint8_t& counter = m_counters[s.wPhysAddr];
    // The counter is kept per slave address and runs from 1 to 7, then back to 1; 0 is skipped, as
    // it means that no counter is used.
    counter = static_cast<uint8_t>(counter % 7 + 1);
    msg[5] = static_cast<uint8_t>(0x03 | (counter << 4));
    msg[7] = 0x20; /* SDO request */
    msg.insert(msg.end(), payload, payload + len);
    msg[8] |= 0x01; /* normal download, size indicated */
    if (msg.size() > s.wMboxOutLen) {
        why = "longer than the mailbox";
        return false;
    }
    // The write has to reach the mailbox's last byte, because that is what makes the sync manager
    // mark it full and hand it to the slave.
    msg.resize(s.wMboxOutLen, 0);
    if (Exchange(FPWR, s.wPhysAddr, s.wMboxOutStart, msg) != 1) {
        why = "the mailbox took no request";
        return false;
    }
    std::vector<uint8_t> status(1);
    // Bit 3 of sync manager 1's status says that a reply is waiting. It is read at most three
    // times.
    for (int poll = 0; poll < 3 && !(status[0] & 0x08); ++poll)
        Exchange(FPRD, s.wPhysAddr, 0x080D, status);
    std::vector<uint8_t> reply(s.wMboxInLen, 0);
    if (!(status[0] & 0x08) || Exchange(FPRD, s.wPhysAddr, s.wMboxInStart, reply) != 1 || reply.size() < 16) {
        why = "no reply";
        return false;
    }
    if ((reply[5] & 0x0F) != 0x03) {
        why = "mailbox error " + Hex(Get16(&reply[8]));
        return false;
    }
    // The top four bits of the CoE header give the service: 2 is an SDO request, which is also how
    // an abort arrives. Its code sits at 12, after the headers, the command byte, the index and
    // the subindex.
    if ((reply[7] >> 4) == 2 && reply[8] == 0x80) {
        why = "SDO abort " + Hex(Get32(&reply[12]));
        return false;
    }
    // Success is an SDO response (3) with the download answer, as in 0x60 >> 5 = 3. Anything else
    // returns false without touching why, so the caller's preset text is reported.
    return (reply[7] >> 4) == 3 && (reply[8] >> 5) == 3;
}

void EniScript::RunCoe(const EC_T_ENI_SLAVE& s, uint16_t wTransition)
{
    for (EC_T_WORD i = 0; i < s.wNumCoeInitCmds; ++i) {
        const EcMailboxCmdDesc* c = s.apPkdCoeInitCmdDesc[i];
        if (!(EcMbxCmdGetTransition(c) & wTransition))
            continue;
        std::string why = "unexpected reply";
        if (!Download(s, c, why))
            Fail(std::string(s.szName) + " CoE \"" + EcMbxCmdComment(c) + "\": " + why);
    }
}

bool EniScript::Run(uint16_t wTransition)
{
    // Failures() covers the latest run alone, so it has to be read before the next one.
    m_aFailures.clear();
    const EC_T_ENI_MASTER& m = m_cfg.m_oEniMaster;
    if (wTransition == ECAT_INITCMD_I_P) {
        /* the master's bus scan has given every slave its configured address before the first transition */
        for (EC_T_DWORD n = 0; n < m_cfg.m_dwNumCfgDataSlaves; ++n) {
            const EC_T_ENI_SLAVE* s = m_cfg.GetEniSlave(n);
            std::vector<uint8_t> addr = {static_cast<uint8_t>(s ? s->wPhysAddr : 0), static_cast<uint8_t>(s ? s->wPhysAddr >> 8 : 0)};
            if (s && Exchange(APWR, s->wAutoIncAddr, 0x0010, addr) != 1)
                Fail(std::string(s->szName) + ": no slave at its auto-increment address");
        }
    }
    // The first pass sends the master commands flagged to go before the slaves and then handles
    // the slaves; the second sends the master's remaining ones and ends the loop.
    for (bool before : {true, false}) {
        for (EC_T_WORD i = 0; i < m.wNumEcatInitCmds; ++i) {
            const EcInitCmdDesc* c = m.apPkdEcatInitCmdDesc[i];
            if ((EcInitCmdGetTransition(c) & wTransition) && ((EcInitCmdGetFlags(c) & ECAT_INITCMD_FLAG_BEFORESLAVE) != 0) == before)
                RunRegisterCmd(c, "master");
        }
        if (!before)
            break;
        for (EC_T_DWORD n = 0; n < m_cfg.m_dwNumCfgDataSlaves; ++n) {
            const EC_T_ENI_SLAVE* s = m_cfg.GetEniSlave(n);
            if (!s)
                continue;
            // On the way to safe-operational the slave's mailbox already works, so its CoE
            // commands go out before the state changes. In the other transitions they wait until
            // the new state is confirmed, since a slave leaving init has no mailbox before that.
            if (wTransition == ECAT_INITCMD_P_S)
                RunCoe(*s, wTransition);
            bool stateRequested = false, mailboxSet = false;
            for (EC_T_WORD i = 0; i < s->wNumEcatInitCmds; ++i) {
                const EcInitCmdDesc* c = s->apPkdEcatInitCmdDesc[i];
                const uint16_t ado = EcCmdHdrGetAdo(&c->EcCmdHeader);
                // Commands of all transitions are looked at here, not just the current one; those
                // tied to I_B do not count as setting up the mailbox.
                mailboxSet = mailboxSet || (ado >= 0x0800 && ado < 0x0810 && !(EcInitCmdGetTransition(c) & ECAT_INITCMD_I_B));
                if (EcInitCmdGetTransition(c) & wTransition)
                    stateRequested = stateRequested || WritesAlControl(c);
            }
            if (wTransition == ECAT_INITCMD_I_P && !mailboxSet && (s->wMboxOutLen || s->wMboxInLen)) {
                std::vector<uint8_t> sms = {static_cast<uint8_t>(s->wMboxOutStart), static_cast<uint8_t>(s->wMboxOutStart >> 8),
                                            static_cast<uint8_t>(s->wMboxOutLen), static_cast<uint8_t>(s->wMboxOutLen >> 8),
                                            0x26, 0, 1, 0,
                                            static_cast<uint8_t>(s->wMboxInStart), static_cast<uint8_t>(s->wMboxInStart >> 8),
                                            static_cast<uint8_t>(s->wMboxInLen), static_cast<uint8_t>(s->wMboxInLen >> 8),
                                            0x22, 0, 1, 0};
                // Both sync managers go out in one 16-byte write, 8 bytes each: start, length,
                // control, status, activation. The first is the mailbox the master writes, the
                // second the one it reads.
                if (Exchange(APWR, s->wAutoIncAddr, 0x0800, sms) != 1)
                    Fail(std::string(s->szName) + ": mailbox sync managers not taken");
            }
            const std::string who = s->szName;
            for (EC_T_WORD i = 0; i < s->wNumEcatInitCmds; ++i)
                if (EcInitCmdGetTransition(s->apPkdEcatInitCmdDesc[i]) & wTransition)
                    RunRegisterCmd(s->apPkdEcatInitCmdDesc[i], who);
            const uint16_t target = TargetState(wTransition);
            std::vector<uint8_t> control = {static_cast<uint8_t>(target), 0};
            // The state is requested here only if none of the slave's commands for this transition
            // writes AL control itself.
            if (!stateRequested)
                Exchange(FPWR, s->wPhysAddr, kAlControl, control);
            // Six bytes from 0x0130 take in the status code at 0x0134, found at offset 4.
            std::vector<uint8_t> status(6);
            // The whole status word is compared, so a set error bit fails too: 0x12 is not 2. The
            // slave's later CoE commands are then skipped.
            if (Exchange(FPRD, s->wPhysAddr, kAlStatus, status) != 1 || Get16(status.data()) != target) {
                Fail(who + ": AL status " + Hex(Get16(status.data())) + " code " + Hex(Get16(&status[kAlStatusCode - kAlStatus])) +
                     ", expected " + Hex(target));
                continue;
            }
            if (wTransition != ECAT_INITCMD_P_S)
                RunCoe(*s, wTransition);
        }
    }
    return m_aFailures.empty();
}

std::vector<EniDocument> EniDocuments()
{
    std::vector<EniDocument> docs;
    docs.push_back({"MasterENI (embedded)", std::string(reinterpret_cast<const char*>(MasterENI_xml_data), MasterENI_xml_data_size)});
    const std::string dir = std::string(EC_TESTS_SOURCE_DIR) + "/Config/eni";
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
                names.push_back(name);
        }
        closedir(d);
    }
    // The directory is read in no fixed order, so sorting keeps the list the same from run to run.
    // If it cannot be opened, the embedded document is the only one.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        docs.push_back({name, text.str()});
    }
    return docs;
}
