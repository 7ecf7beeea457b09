#include "platform/file_chunks.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

bool ReadFileRange(const std::string &path, long long offset, long long maxBytes, std::string &out)
{
    out.clear();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return false;
    out.resize(static_cast<size_t>(std::max(maxBytes, 0LL)));
    const qint64 got = file.read(out.data(), maxBytes);
    if (got < 0)
        return false;
    out.resize(static_cast<size_t>(got));
    return true;
}

void PostToProgramThread(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app)
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}
