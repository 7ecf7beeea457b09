#include "platform/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

namespace {
QElapsedTimer realTimer;
std::function<double()> timerSource;
} // namespace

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
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

std::string TimeStr()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
}

void SleepMs(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}
