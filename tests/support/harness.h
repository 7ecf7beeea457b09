// A program instance for tests: panels loaded from the project's resource file into a fresh
// temporary program directory, callbacks bound, popups answered by a script instead of dialogs.
#pragma once

#include "platform/ui.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

class AppHarness {
public:
    // Loads the panels; with startUp, also runs StartUp, whose connection attempt then goes to a
    // loopback port where nothing listens.
    explicit AppHarness(bool startUp = false);
    ~AppHarness();
    AppHarness(const AppHarness &) = delete;
    AppHarness &operator=(const AppHarness &) = delete;

    // The temporary program directory and a path inside it.
    std::string dir() const;
    std::string path(const std::string &name) const;
    // Writes a file into the program directory (settings files before StartUp).
    void writeFile(const std::string &name, const std::string &bytes) const;
    std::string readFile(const std::string &name) const;

    // Every popup shown, in order.
    std::vector<PopupRequest> popups;
    // Answers for the next confirmation and file popups, in order; when empty, a confirmation
    // is answered yes and a file selection is cancelled.
    std::deque<PopupAnswer> answers;

    bool loaded = false;

private:
    QTemporaryDir tempDir;
};

// Copies the project's resource file and logo into `dir`.
void CopyResources(const std::string &dir);
// Connection settings that make a start-up attempt fail at once on loopback: tests never reach
// a serial port of the machine they run on.
void WriteOfflineSettings(const std::string &dir);
// Processes events for `seconds` of real time (lets a simulator answer).
void Pump(double seconds);
// Runs `fn` from the event loop after `seconds`: a press while a loop or wait is running.
void Later(double seconds, std::function<void()> fn);
// Drops every press still pending (an AppHarness does so when it goes away).
void CancelLater();

#ifndef _WIN32
// The machine's zone for one test (TZ), the former one back at its end. Windows takes its zone
// from the system, not from TZ.
class InZone {
public:
    explicit InZone(const char *zone)
    {
        if (const char *tz = std::getenv("TZ"))
            saved = tz;
        had = std::getenv("TZ") != nullptr;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~InZone()
    {
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string saved;
    bool had = false;
};
#endif
