/*
 * The build's programs run as a user runs them (no shell) for the tests of
 * the programs themselves, and the veth pair such a test cables them with.
 */
#ifndef PROGRAM_RUN_H
#define PROGRAM_RUN_H

#include <string>
#include <vector>

#include <sys/types.h>

/* Runs argv[0] with its arguments, its output (stdout and stderr) into the
 * file oOutput or nowhere. With pChild it returns at once, 0 with the child's
 * id in *pChild (or -1); otherwise it waits: the exit status, or -1. */
int RunProgram(const std::vector<std::string>& aArgv, pid_t* pChild = nullptr, const std::string& oOutput = "");

/* The argv of a program that stands for the slaves of a bus, which answer in their hardware's time: run at a
 * real-time priority where the process may use one (chrt), so that other work on a loaded machine does not
 * make its replies late; as it stands elsewhere. */
std::vector<std::string> AtRealTimePriority(const std::vector<std::string>& aArgv);

/* A program of the build by its path in the build folder, e.g. "Host/ecsim". */
std::string BuiltProgram(const std::string& oRelPath);

/* A veth pair for the life of the object (needs root and the veth module);
 * pairs of one test differ by their tag. */
class VethPair
{
public:
    explicit VethPair(char chTag = 'x');
    ~VethPair();
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

    std::string a, b;
    bool up = false;
};

/* A child program, ended (SIGKILL) if the test leaves early. */
struct Child
{
    pid_t pid = -1;
    ~Child();
    /* SIGTERM; its exit status, or -1 */
    int Terminate();
};

#endif /* PROGRAM_RUN_H */
