// `kestra`: the sensor core on the command line, for scripts and test stations.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/text_front_end.h"
#include "link/transactions.h"
#include "platform/event_loop.h"
#include "platform/process_exit.h"
#include "platform/stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One line, whatever the reason quotes: control bytes (a binary file's) made visible, C1
// controls and bytes that are no UTF-8 among them, so a terminal takes none as a command.
std::string visible(const std::string &text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    std::string out;
    for (size_t at = 0; at < text.size();) {
        unsigned codePoint = 0;
        const int n = Utf8SequenceAt(bytes, text.size(), at, codePoint);
        if (n > 0 && codePoint >= 0x20 && codePoint != 0x7F &&
            !(codePoint >= 0x80 && codePoint <= 0x9F)) {
            out.append(text, at, static_cast<size_t>(n));
            at += static_cast<size_t>(n);
            continue;
        }
        for (int i = 0; i < std::max(n, 1); ++i) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", bytes[at++]);
            out += escaped;
        }
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // A closed standard stream would be handed to the next file or socket opened, and output
    // would go there.
    HoldStandardStreams();
    const std::vector<std::string> args = CommandLineArguments(argc, argv);
    CliOptions options;
    std::string error;
    if (!ParseCommandLine(args, options, error)) {
        std::fprintf(stderr, "kestra: %s (see 'kestra --help')\n", visible(error).c_str());
        return ExitUsage;
    }
    CliOutcome outcome;
    if (options.help || options.version) {
        outcome.text = options.help ? HelpText(options.command)
                                    : std::string("kestra ") + KESTRA_VERSION + "\n";
        if (std::fputs(outcome.text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "kestra: cannot write to standard output: %s\n",
                         OutputErrorText(errno).c_str());
            return ExitFile;
        }
        return ExitDone;
    }
    // From the first moment: a stop while the run time starts still ends with a line.
    CatchStopRequests();
    // Qt's own warnings are not the command's word: standard error carries one line a failure.
    RouteToolkitMessages(options.verbose);
    if (!InitCoreRunTime(argc, argv)) {
        std::fprintf(stderr, "kestra: the run time could not be started\n");
        return ExitNoAnswer;
    }
    InstallTextFrontEnd(options.verbose);
    outcome = RunCommand(options);
    ReleaseStopRequests();
    CloseCoreRunTime();
    // The last of the output may still be buffered: its failure is a failure of the command.
    errno = 0;
    if (std::fflush(stdout) != 0 && outcome.code == ExitDone)
        outcome = {ExitFile,
                   std::string("cannot write to standard output: ") + OutputErrorText(errno)};
    if (outcome.code != ExitDone)
        std::fprintf(stderr, "kestra %s: %s\n", CommandName(options.command),
                     visible(outcome.text).c_str());
    return outcome.code;
}
