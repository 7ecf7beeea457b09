// The sensor core's front end for the command line: plain text on standard error.
#pragma once

#include <string>

// Installs it: status texts go to standard error only when `verbose`; notices (the popups of
// the window) are kept for the command's last word.
void InstallTextFrontEnd(bool verbose);
// The notices given since the last call, "TITLE: text" joined by "; "; "" when none.
std::string TakeNotices();
