// Painting at screen rate, the processing hooks that tell a wait from plain processing, and
// the main loop.
#include "platform/ui.h"
#include "platform/ui_internal.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

using namespace ui_internal;

namespace {

QEventLoop *mainLoop = nullptr;

// Paints at screen rate, however fast samples come. Widgets only mark themselves dirty; the
// window's repaint request is held back until at least a frame's time has passed since the
// last repaint, and is only carried out inside a wait (or the main loop, or a modal popup), so
// a turn of a polling loop never stops for a paint: it is done while the loop would sleep.
// It also paints the output LED, whose colour a style sheet would cost a parse per change.
class PaintPacer : public QObject {
public:
    PaintPacer() : QObject(QCoreApplication::instance())
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { deliver(); });
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *obj, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && !delivering && obj->isWidgetType() &&
            static_cast<QWidget *>(obj)->isWindow()) {
            return hold(static_cast<QWidget *>(obj));
        }
        if (event->type() == QEvent::Paint && obj->isWidgetType() &&
            obj->property("led").toBool()) {
            paintLed(static_cast<QWidget *>(obj));
            return true;
        }
        return false;
    }

    // Plain event processing (not a wait) keeps paints back; a wait lets them through.
    bool waiting = true;
    long long repaints = 0;

    // Called when a wait begins or resumes: paints held meanwhile go out in it.
    void release()
    {
        if (pendingCount > 0 && !timer.isActive())
            timer.start(msUntilDue());
    }

private:
    static constexpr std::chrono::nanoseconds Frame{1'000'000'000 / 60};

    // False lets the request through at once (more windows than places).
    bool hold(QWidget *window)
    {
        bool known = false;
        for (int i = 0; i < pendingCount; ++i)
            known = known || pending[i] == window;
        if (!known) {
            if (pendingCount == static_cast<int>(pending.size()))
                return false;
            pending[pendingCount++] = window;
        }
        if (!timer.isActive())
            timer.start(msUntilDue());
        return true;
    }

    int msUntilDue() const
    {
        const auto left = lastRepaint + Frame - std::chrono::steady_clock::now();
        return static_cast<int>(
            std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }

    void deliver()
    {
        if (!waiting && !QApplication::activeModalWidget())
            return; // release() rearms when the plain processing ends
        if (msUntilDue() > 0) {
            timer.start(msUntilDue());
            return;
        }
        lastRepaint = std::chrono::steady_clock::now();
        ++repaints;
        std::array<QPointer<QWidget>, PendingPlaces> windows;
        const int n = std::exchange(pendingCount, 0);
        for (int i = 0; i < n; ++i)
            windows[i] = std::exchange(pending[i], nullptr);
        delivering = true;
        for (int i = 0; i < n; ++i) {
            if (windows[i]) {
                QEvent request(QEvent::UpdateRequest);
                QCoreApplication::sendEvent(windows[i], &request);
            }
        }
        delivering = false;
    }

    static void paintLed(QWidget *led)
    {
        QPainter p(led);
        if (QWidget *parent = led->parentWidget())
            p.fillRect(led->rect(), parent->palette().color(QPalette::Window));
        const bool lit = led->property("ledValue").toUInt() != 0;
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(lit ? QColor(0xFF, 0x80, 0x00) : QColor(0x00, 0x00, 0x00));
        const int side = std::min(led->width(), led->height()) - 2;
        p.drawEllipse(
            QRectF((led->width() - side) / 2.0, (led->height() - side) / 2.0, side, side));
    }

    QTimer timer;
    static constexpr int PendingPlaces = 16;
    std::array<QPointer<QWidget>, PendingPlaces> pending;
    int pendingCount = 0;
    bool delivering = false;
    std::chrono::steady_clock::time_point lastRepaint{};
};

QPointer<PaintPacer> pacer;

PaintPacer *ensurePacer()
{
    if (!pacer && QCoreApplication::instance())
        pacer = new PaintPacer();
    return pacer;
}

} // namespace

namespace ui_internal {

// Marks the innermost event processing as a wait or not, for as long as it lasts.
bool enterProcessing(bool waiting)
{
    PaintPacer *p = ensurePacer();
    if (!p)
        return true;
    const bool outer = std::exchange(p->waiting, waiting);
    if (waiting)
        p->release();
    return outer;
}

void leaveProcessing(bool outer)
{
    if (!pacer)
        return;
    pacer->waiting = outer;
    if (outer)
        pacer->release();
}

} // namespace ui_internal

namespace {

class ProcessingKind {
public:
    explicit ProcessingKind(bool waiting) : outer(enterProcessing(waiting)) {}
    ~ProcessingKind() { leaveProcessing(outer); }
    ProcessingKind(const ProcessingKind &) = delete;
    ProcessingKind &operator=(const ProcessingKind &) = delete;

private:
    bool outer;
};

} // namespace

long long WindowRepaintCount()
{
    return pacer ? pacer->repaints : 0;
}

void RunUserInterface()
{
    if (QuitRequested())
        return;
    const ProcessingKind kind(true);
    QEventLoop loop;
    mainLoop = &loop;
    loop.exec();
    mainLoop = nullptr;
}

void QuitUserInterface()
{
    SetQuitRequested(true);
    if (mainLoop)
        mainLoop->exit(0);
}

void SetWaitCursor(bool on)
{
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
}
