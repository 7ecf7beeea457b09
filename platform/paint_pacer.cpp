// Painting at screen rate, the processing hooks that tell a wait from plain processing, and
// the main loop.
#include "platform/clock.h"
#include "platform/ui.h"
#include "platform/ui_internal.h"

#include <QApplication>
#include <QEventLoop>
#include <QHash>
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
// last repaint, and is only carried out inside a wait (or the main loop, or a modal popup) or
// where a loop about to pause asks for it, so a turn of a polling loop never stops for a paint:
// it is done while the loop would sleep.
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
        return false;
    }

    // Plain event processing (not a wait) keeps paints back; a wait lets them through.
    bool waiting = true;
    long long repaints = 0;
    double repaintCpu = 0.0;

    // Called when a wait begins or resumes: paints held meanwhile go out in it.
    void release()
    {
        if (pendingCount > 0 && !timer.isActive())
            timer.start(msUntilDue());
    }

    // A loop about to pause: paint now when a frame's time has passed, so the paint costs no
    // wake of its own. While loops do this, the timer only stands in for one that stops.
    void paintIfDue()
    {
        const auto now = std::chrono::steady_clock::now();
        drivenUntil = now + DrivenFor;
        if (now - lastRepaint < Frame)
            return;
        // Requests marked since the last event processing are still posted: hold them first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        if (pendingCount > 0)
            deliver(true);
    }

private:
    static constexpr std::chrono::nanoseconds Frame{1'000'000'000 / 60};
    static constexpr std::chrono::milliseconds DrivenFor{100};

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
        const auto now = std::chrono::steady_clock::now();
        const auto left = lastRepaint + (now < drivenUntil ? 2 * Frame : Frame) - now;
        return static_cast<int>(
            std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }

    void deliver(bool asked = false)
    {
        if (!asked) {
            if (!waiting && !QApplication::activeModalWidget())
                return; // release() rearms when the plain processing ends
            if (msUntilDue() > 0) {
                timer.start(msUntilDue());
                return;
            }
        }
        timer.stop();
        lastRepaint = std::chrono::steady_clock::now();
        ++repaints;
        const double cpu0 = ThreadCpuSeconds();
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
        repaintCpu += ThreadCpuSeconds() - cpu0;
    }

    QTimer timer;
    static constexpr int PendingPlaces = 16;
    std::array<QPointer<QWidget>, PendingPlaces> pending;
    int pendingCount = 0;
    bool delivering = false;
    std::chrono::steady_clock::time_point lastRepaint{};
    std::chrono::steady_clock::time_point drivenUntil{};
};

QPointer<PaintPacer> pacer;

// The output LED is painted as a disc from its value: a style sheet would cost a parse per
// change. Only the LEDs carry this filter, so other widgets' paints are not looked at.
class LedPainter : public QObject {
public:
    LedPainter() : QObject(QCoreApplication::instance()) {}

    QHash<const QObject *, unsigned> values;

    bool eventFilter(QObject *obj, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        paint(static_cast<QWidget *>(obj), values.value(obj));
        return true;
    }

private:
    static void paint(QWidget *led, unsigned value)
    {
        QPainter p(led);
        if (QWidget *parent = led->parentWidget())
            p.fillRect(led->rect(), parent->palette().color(QPalette::Window));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(value != 0 ? QColor(0xFF, 0x80, 0x00) : QColor(0x00, 0x00, 0x00));
        const int side = std::min(led->width(), led->height()) - 2;
        p.drawEllipse(
            QRectF((led->width() - side) / 2.0, (led->height() - side) / 2.0, side, side));
    }
};

QPointer<LedPainter> ledPainter;

PaintPacer *ensurePacer()
{
    if (!pacer && QCoreApplication::instance())
        pacer = new PaintPacer();
    return pacer;
}

} // namespace

namespace ui_internal {

void paintAsLed(QWidget *w)
{
    if (!ledPainter)
        ledPainter = new LedPainter();
    if (ledPainter->values.contains(w))
        return;
    ledPainter->values.insert(w, 0);
    w->installEventFilter(ledPainter);
    QObject::connect(w, &QObject::destroyed, ledPainter, [](QObject *gone) {
        if (ledPainter)
            ledPainter->values.remove(gone);
    });
    w->update();
}

bool isLed(const QWidget *w)
{
    return ledPainter && ledPainter->values.contains(w);
}

unsigned ledValue(const QWidget *w)
{
    return ledPainter ? ledPainter->values.value(w) : 0;
}

void setLedValue(QWidget *w, unsigned value)
{
    if (!ledPainter)
        return;
    auto it = ledPainter->values.find(w);
    if (it == ledPainter->values.end() || *it == value)
        return;
    *it = value;
    w->update();
}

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

void paintIfDue()
{
    if (PaintPacer *p = ensurePacer())
        p->paintIfDue();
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

double WindowRepaintCpuSeconds()
{
    return pacer ? pacer->repaintCpu : 0.0;
}

void RunUserInterface()
{
    if (QuitRequested())
        return;
    const ProcessingKind kind(true);
    QEventLoop loop;
    mainLoop = &loop;
    QTimer::singleShot(0, &loop, [] { PrepareFileChooser(); });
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
