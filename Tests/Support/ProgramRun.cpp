/*
 * Starts programs by fork and exec, without a shell, and builds on that the real-time prefix, the
 * veth pair and the clean-up of children. RunProgram either waits and returns the exit status or
 * leaves the child to the caller, who must then reap it, for instance through Child.
 */
#include "ProgramRun.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

int RunProgram(const std::vector<std::string>& aArgv, pid_t* pChild, const std::string& oOutput)
{
    std::vector<char*> aArgs;
    for (const std::string& oArg : aArgv) {
        aArgs.push_back(const_cast<char*>(oArg.c_str()));
    }
    aArgs.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int nOut = oOutput.empty() ? open("/dev/null", O_WRONLY) : open(oOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(nOut, STDOUT_FILENO);
        dup2(nOut, STDERR_FILENO);
        execvp(aArgs[0], aArgs.data());
        // Reached only when exec failed; _exit keeps the child from flushing the stdio buffers it
        // copied from the parent.
        _exit(127);
    }
    if (pid < 0) {
        return -1;
    }
    // Success here means that the fork worked; a failed exec shows only later, as exit status 127.
    if (pChild != nullptr) {
        *pChild = pid;
        return 0;
    }
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

std::vector<std::string> AtRealTimePriority(const std::vector<std::string>& aArgv)
{
    // Tried once per process; a missing chrt gives 127 and so counts as not allowed.
    static const bool s_bAllowed = RunProgram({"chrt", "-f", "1", "true"}) == 0;
    std::vector<std::string> aRun;
    if (s_bAllowed) {
        aRun = {"chrt", "-f", "1"};
    }
    aRun.insert(aRun.end(), aArgv.begin(), aArgv.end());
    return aRun;
}

std::string BuiltProgram(const std::string& oRelPath)
{
    char achSelf[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", achSelf, sizeof achSelf - 1);
    std::string oDir = n > 0 ? std::string(achSelf, static_cast<size_t>(n)) : std::string();
    // For /b/Tests/t the two cuts leave /b/Tests and then /b.
    oDir = oDir.substr(0, oDir.find_last_of('/')); /* <build>/Tests */
    return oDir.substr(0, oDir.find_last_of('/')) + "/" + oRelPath;
}

VethPair::VethPair(char chTag)
    : a("h12a" + std::to_string(getpid() % 100000) + chTag), b("h12b" + std::to_string(getpid() % 100000) + chTag)
{
    // Clears a leftover of the same name; failure is the normal case and is ignored.
    RunProgram({"ip", "link", "del", a});
    up = RunProgram({"ip", "link", "add", a, "type", "veth", "peer", "name", b}) == 0 &&
         RunProgram({"ip", "link", "set", a, "up"}) == 0 && RunProgram({"ip", "link", "set", b, "up"}) == 0;
}

VethPair::~VethPair()
{
    RunProgram({"ip", "link", "del", a});
}

Child::~Child()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

int Child::Terminate()
{
    kill(pid, SIGTERM);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    // The reaped id may be reused, so the destructor must no longer signal it.
    pid = -1;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}
