/*
 * Builds and tears down a test program instance in a temporary directory. The constructor resets
 * the shared UI and program state, points the program directory at the temporary directory, copies
 * the resources there and installs a scripted popup responder. It then loads the panels and, only
 * if that succeeds and startUp is set, starts the program. The destructor reverses this, shutting
 * down only if the panels loaded. Later and CancelLater share one context object that owns the
 * delayed callbacks.
 */
#include "tests/support/harness.h"

#include "app/shell.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <QFile>
#include <QTimer>

void CopyResources(const std::string &dir)
{
    for (const char *name : {"KestraV10.ui", "logoNV.bmp"}) {
        const QString target = QString::fromStdString(JoinPath(dir, name));
        // QFile::copy does not overwrite an existing file, so a stale copy is removed first.
        QFile::remove(target);
        QFile::copy(QStringLiteral(KESTRA_SOURCE_DIR "/") + name, target);
    }
}

AppHarness::AppHarness(bool startUp)
{
    int argc = 0;
    InitRunTime(argc, nullptr);
    ResetUi();
    ResetProgramState();
    SetTimerSource(nullptr);
    SetWallClockSource(nullptr);
    SetMonotonicSource(nullptr);
    SetProgramDir(dir());
    CopyResources(dir());
    // Every popup is recorded. Messages take a default answer without using up a queued answer, so
    // the queue only feeds confirmation and file popups.
    SetPopupResponder([this](const PopupRequest &r) {
        popups.push_back(r);
        if (r.kind == POPUP_MESSAGE)
            return PopupAnswer{};
        if (!answers.empty()) {
            PopupAnswer a = answers.front();
            answers.pop_front();
            return a;
        }
        return r.kind == POPUP_CONFIRM ? PopupAnswer{1, {}} : PopupAnswer{FILE_SELECT_CANCEL, {}};
    });
    loaded = LoadPanels();
    if (loaded && startUp) {
        WriteOfflineSettings(dir());
        StartUp();
    }
}

AppHarness::~AppHarness()
{
    // Pending presses are dropped before Shutdown, so none can fire while the program closes.
    CancelLater();
    if (loaded)
        Shutdown();
    ResetUi();
    ResetProgramState();
    SetTimerSource(nullptr);
    SetWallClockSource(nullptr);
    SetMonotonicSource(nullptr);
    SetProgramDir({});
}

std::string AppHarness::dir() const
{
    return tempDir.path().toStdString();
}

std::string AppHarness::path(const std::string &name) const
{
    return JoinPath(dir(), name);
}

void AppHarness::writeFile(const std::string &name, const std::string &bytes) const
{
    WriteFileAtomic(path(name), bytes);
}

std::string AppHarness::readFile(const std::string &name) const
{
    std::string out;
    ReadFileBytes(path(name), out);
    return out;
}

void WriteOfflineSettings(const std::string &dir)
{
    WriteFileAtomic(JoinPath(dir, "ComSettings.cfg"), "1\r\n1\r\n1\r\n127.0.0.1\r\n1\r\n");
}

void Pump(double seconds)
{
    const double end = Timer() + seconds;
    // Each wait is bounded by the time still left, and the loop repeats because WaitForEvents may
    // return before then.
    while (Timer() < end)
        WaitForEvents(end - Timer());
}

namespace {
// Owner of the scheduled presses: gone with the program instance, so a press one test left
// pending can never fire inside the next.
QObject *laterContext = nullptr;
} // namespace

void Later(double seconds, std::function<void()> fn)
{
    if (!laterContext)
        laterContext = new QObject();
    // Destroying the context cancels its pending timers. The delay is truncated to whole
    // milliseconds, so 0.0015 seconds becomes 1 ms.
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), laterContext, std::move(fn));
}

void CancelLater()
{
    delete laterContext;
    laterContext = nullptr;
}
