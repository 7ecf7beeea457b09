/*
 * Gives the program its clocks, each replaceable: Timer, MonotonicMs and WallClockMs return an
 * installed source function when one is set, and otherwise read a QElapsedTimer, CLOCK_MONOTONIC
 * or Qt's wall clock. DateStr and TimeStr both go through DateTimeOf, which keeps the local date
 * and time text of the last whole second it converted and fills in only the milliseconds on each
 * call. The sources and that cache are namespace-level state shared by every caller.
 */
#include "platform/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QTimeZone>
#include <cstring>
#include <ctime>

namespace {
// Started on the first real Timer() call, so the real timer counts from then.
QElapsedTimer realTimer;
std::function<double()> timerSource;
std::function<int64_t()> wallClockSource;
std::function<int64_t()> monotonicSource;

// The texts of the last second converted: rows come many to a second, and the conversion to
// local time is the expensive part.
int64_t cachedSecond = INT64_MIN;
DateTimeText cachedText{};

// Division that rounds down rather than toward zero: for a = -1500, b = 1000, -1500 / 1000 is -1,
// the remainder -500 is nonzero and the signs differ, so the result is -2, the second that holds
// -1.5 s.
int64_t floorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
} // namespace

double ThreadCpuSeconds()
{
    timespec ts{};
    // ts is value-initialised, so a failing call yields 0.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Timer()
{
    if (timerSource)
        return timerSource();
    if (!realTimer.isValid())
        realTimer.start();
    return static_cast<double>(realTimer.nsecsElapsed()) * 1e-9;
}

void SetTimerSource(std::function<double()> source)
{
    timerSource = std::move(source);
}

bool TimerIsReal()
{
    return !timerSource;
}

std::string DateStr()
{
    return DateTimeOf(WallClockMs()).date;
}

std::string TimeStr()
{
    // The time text is "HH:MM:SS.mmm"; taking 8 characters drops the ".mmm".
    return std::string(DateTimeOf(WallClockMs()).time, 8);
}

int64_t MonotonicMs()
{
    if (monotonicSource)
        return monotonicSource();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example tv_sec 12 and tv_nsec 345678901 give 12345 ms.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SetMonotonicSource(std::function<int64_t()> source)
{
    monotonicSource = std::move(source);
}

int64_t WallClockMs()
{
    if (wallClockSource)
        return wallClockSource();
    return QDateTime::currentMSecsSinceEpoch();
}

void SetWallClockSource(std::function<int64_t()> source)
{
    wallClockSource = std::move(source);
    cachedSecond = INT64_MIN; // the time zone may be another test's too
}

DateTimeText DateTimeOf(int64_t wallClockMs)
{
    const int64_t second = floorDiv(wallClockMs, 1000);
    // The costly local-time conversion runs only when the second differs from the cached one.
    if (second != cachedSecond) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(second);
        const QByteArray date = local.date().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
        const QByteArray time = local.time().toString(QStringLiteral("HH:mm:ss")).toLatin1();
        // Zeroing first leaves both arrays terminated even if Qt's text were shorter, and the
        // copies are capped at 10 and 8 bytes so they stay inside date[11] and time[13].
        std::memset(&cachedText, 0, sizeof cachedText);
        std::memcpy(cachedText.date, date.constData(),
                    std::min<size_t>(static_cast<size_t>(date.size()), 10));
        std::memcpy(cachedText.time, time.constData(),
                    std::min<size_t>(static_cast<size_t>(time.size()), 8));
        // The '.' at index 8 and the terminator at 12 frame the three millisecond digits written
        // on each call.
        cachedText.time[8] = '.';
        cachedSecond = second;
    }
    DateTimeText text = cachedText;
    // Because the second was found by rounding down, ms is always 0..999: 1700000000123 gives
    // second 1700000000 and ms 123, written as '1', '2', '3'.
    const int ms = static_cast<int>(wallClockMs - second * 1000);
    text.time[9] = static_cast<char>('0' + ms / 100);
    text.time[10] = static_cast<char>('0' + ms / 10 % 10);
    text.time[11] = static_cast<char>('0' + ms % 10);
    text.time[12] = 0;
    return text;
}

void SleepMs(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

int UtcOffsetAt(int64_t utcSeconds)
{
    // The UTC instant is converted to local time and its offset read, so a zone two hours east
    // gives 7200.
    return QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC).toLocalTime().offsetFromUtc();
}

std::string LocalZoneName()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    // An id with a '/' that is not "UTC" is taken as a zone name; otherwise the abbreviation is
    // used, or the raw id when the abbreviation is empty.
    if (!id.isEmpty() && id != "UTC" && id.contains('/'))
        return id.toStdString();
    const QString abbreviation = QDateTime::currentDateTime().timeZoneAbbreviation();
    return abbreviation.isEmpty() ? std::string(id.constData()) : abbreviation.toStdString();
}
