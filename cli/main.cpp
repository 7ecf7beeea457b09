// `kestra`: the sensor core on the command line, for scripts and test stations.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/text_front_end.h"
#include "platform/event_loop.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions options;
    std::string error;
    if (!ParseCommandLine(args, options, error)) {
        std::fprintf(stderr, "kestra: %s (see 'kestra --help')\n", error.c_str());
        return ExitUsage;
    }
    if (options.help) {
        std::fputs(HelpText(options.command).c_str(), stdout);
        return ExitDone;
    }
    if (!InitCoreRunTime(argc, argv)) {
        std::fprintf(stderr, "kestra: the run time could not be started\n");
        return ExitNoAnswer;
    }
    InstallTextFrontEnd(options.verbose);
    const CliOutcome outcome = RunCommand(options);
    CloseCoreRunTime();
    std::fflush(stdout);
    if (outcome.code != ExitDone)
        std::fprintf(stderr, "kestra %s: %s\n", CommandName(options.command), outcome.text.c_str());
    return outcome.code;
}
