/*
 * Runs the simulator executable as a child process with command-line switches, then checks the
 * first line it prints and how it answers on the endpoint named there. SimProcess forks the child
 * and points the child's stdout at a pipe whose read end a WireClient holds. The tests read that
 * first line, talk to the simulator over TCP or the named device, then send SIGTERM and expect
 * exit status 0.
 */
#include "tests/sim/sim_client.h"

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using namespace kestra::sim;
using namespace std::chrono_literals;

namespace {

// The command-line program as ./run.sh starts it: first stdout line, then SIGTERM.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args)
    {
        int out[2];
        if (::pipe(out) < 0)
            return;
        pid_ = ::fork();
        // In the child, stdout becomes the pipe's write end and both original ends are closed;
        // exit code 127 reports that execv itself failed.
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char *> argv{const_cast<char *>(KESTRA_SIM_EXE)};
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(KESTRA_SIM_EXE, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent keeps only the read end, so end of file shows once the child's stdout is
        // gone.
        out_.reset(out[0]);
    }
    ~SimProcess()
    {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    std::string firstLine()
    {
        // Reads one byte at a time so nothing after the newline is consumed. It returns what it
        // has after 5 s of silence or at end of file.
        std::string line;
        for (;;) {
            const Bytes b = out_.read(1, 5s);
            if (b.empty() || b[0] == '\n')
                return line;
            line.push_back(static_cast<char>(b[0]));
        }
    }

    // Exit status after SIGTERM, or -1 if it did not end normally.
    int terminate()
    {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    WireClient out_;
};

TEST(Cli, TcpPrintsAddressFirstAndEndsCleanlyOnSigterm)
{
    SimProcess sim({"--tcp", "0", "--ident", "CLI SENSOR"});
    const std::string line = sim.firstLine();
    // rfind at position 0 is a starts-with check. With --tcp 0 the system picks the port, which is
    // read back after the last colon.
    ASSERT_EQ(line.rfind("127.0.0.1:", 0), 0u) << line;
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
    WireClient c(WireClient::connectTcp(port));
    ASSERT_GE(c.fd(), 0);
    const Bytes reply = c.exchange(request(CmdIdentify));
    ASSERT_EQ(reply.size(), FrameBytes);
    EXPECT_EQ(std::string(reply.begin(), reply.begin() + 10), "CLI SENSOR");
    EXPECT_EQ(sim.terminate(), 0);
}

TEST(Cli, PtyPrintsTheDevicePathAndAppliesFaultSwitches)
{
    SimProcess sim({"--pty", "--wrong-header"});
    const std::string device = sim.firstLine();
    struct stat st {};
    ASSERT_EQ(::stat(device.c_str(), &st), 0) << device;
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    WireClient c(::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    const Bytes reply = c.exchange(request(CmdReadParams));
    ASSERT_EQ(reply.size(), FrameBytes);
    EXPECT_EQ(frameWord(reply.data(), 0), 0x00AB);
    EXPECT_EQ(sim.terminate(), 0);
}

} // namespace
