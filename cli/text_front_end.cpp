/*
 * Routes the sensor core's status texts and popup messages to standard error through the front end
 * that InstallTextFrontEnd sets up. Messages are also gathered in one string, which TakeNotices
 * hands over and empties.
 */
#include "cli/text_front_end.h"

#include "link/front_end.h"

#include <cstdio>

namespace {

bool verboseStatus = false;
std::string notices;

// Line breaks and padding of the window's texts do not belong in one line of text.
std::string oneLine(const std::string &text)
{
    std::string out;
    for (char c : text) {
        // Each run of whitespace becomes one space and leading spaces are dropped: "A\n\n b "
        // becomes "A b" once the trailing trim below has run.
        const char d = c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
        if (d == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += d;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

void showLinkStatus(const std::string &text)
{
    if (verboseStatus)
        std::fprintf(stderr, "kestra: status: %s\n", oneLine(text).c_str());
}

void message(const std::string &title, const std::string &text)
{
    if (!notices.empty())
        notices += "; ";
    notices += oneLine(title) + ": " + oneLine(text);
    if (verboseStatus)
        std::fprintf(stderr, "kestra: %s: %s\n", oneLine(title).c_str(), oneLine(text).c_str());
}

} // namespace

void InstallTextFrontEnd(bool verbose)
{
    verboseStatus = verbose;
    notices.clear();
    FrontEnd frontEnd{};
    frontEnd.ShowLinkStatus = showLinkStatus;
    frontEnd.Message = message;
    InstallFrontEnd(frontEnd);
}

std::string TakeNotices()
{
    std::string taken;
    // Swapping empties the store, so each notice is handed over once.
    taken.swap(notices);
    return taken;
}
