// The window's run time: the application object, started so that a missing display ends the
// program with one plain line, and the pieces the other user-interface files rely on.
#include "platform/ui.h"
#include "platform/ui_internal.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

using namespace ui_internal;

namespace {

std::unique_ptr<QApplication> app;

// What Qt said while the application object was being made; replayed when it starts.
std::vector<std::pair<QtMsgType, QString>> startMessages;
QtMessageHandler previousHandler = nullptr;

// Qt ends the process when no display can be opened. Say so in one line and end it with -1,
// as for any other start failure; nothing is open or shown yet.
void startMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtFatalMsg) {
        startMessages.emplace_back(type, msg);
        return;
    }
    QString reason = msg.section(QLatin1Char('\n'), 0, 0).trimmed();
    for (const auto &[kind, text] : startMessages)
        if (text.contains(QLatin1String("display"), Qt::CaseInsensitive))
            reason = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    std::fprintf(stderr,
                 "KESTRA-Duzuv: no display can be opened, the window cannot be shown (%s)\n",
                 reason.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(255);
}

} // namespace

bool InitRunTime(int &argc, char **argv)
{
    if (!QApplication::instance()) {
        startMessages.clear();
        previousHandler = qInstallMessageHandler(startMessageHandler);
        app = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(previousHandler);
        for (const auto &[type, text] : startMessages)
            qt_message_output(type, QMessageLogContext(), text);
        startMessages.clear();
    }
    if (!QApplication::instance())
        return false;
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (!relay)
        relay = new EventRelay();
    SetProcessingHooks(enterProcessing, leaveProcessing);
    SetRepaintHook(paintIfDue);
    return InitCoreRunTime(argc, argv);
}

void CloseRunTime()
{
    ResetUi();
    CloseCoreRunTime();
    delete relay;
    relay = nullptr;
    app.reset();
}
