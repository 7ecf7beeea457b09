// The subcommands of `kestra`, on the sensor core's own procedures.
#pragma once

#include "cli/options.h"

#include <string>

struct CliOutcome {
    int code = ExitDone;
    std::string text; // why, for the one line on standard error; empty when done
};

// Sets LinkSettings from the settings file and the link options, runs the command and closes
// the link. Needs the core run time (InitCoreRunTime) and a front end.
CliOutcome RunCommand(const CliOptions &options);
