#include "platform/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>

namespace {
QString dirOverride;
bool (*writableCheck)(const std::string &) = nullptr;

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}
} // namespace

std::string ProgramDir()
{
    if (!dirOverride.isEmpty())
        return dirOverride.toStdString();
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
}

void SetProgramDir(const std::string &dir)
{
    dirOverride = q(dir);
}

bool DirIsWritable(const std::string &dir)
{
    QTemporaryFile probe(QDir(q(dir)).filePath(QStringLiteral(".write-probe-XXXXXX")));
    return probe.open();
}

void SetDirWritableCheck(bool (*check)(const std::string &dir))
{
    writableCheck = check;
}

std::string SettingsDir()
{
    const std::string program = ProgramDir();
    if (!FileExists(JoinPath(program, InstalledMarker)) &&
        (writableCheck ? writableCheck : DirIsWritable)(program))
        return program;
    const std::string user = UserConfigDir();
    QDir().mkpath(q(user));
    return user;
}

std::string JoinPath(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    const char sep = QDir::separator().toLatin1();
    if (dir.back() == sep || dir.back() == '/')
        return dir + name;
    return dir + sep + name;
}

std::string DirOfPath(const std::string &path)
{
    return QDir::toNativeSeparators(QFileInfo(q(path)).absolutePath()).toStdString();
}

bool FileExists(const std::string &path)
{
    return QFileInfo(q(path)).isFile();
}

long long FileSize(const std::string &path)
{
    QFileInfo info(q(path));
    return info.isFile() ? info.size() : -1;
}

bool ReadFileBytes(const std::string &path, std::string &out)
{
    // Opening a FIFO or a device for reading can block for ever: only regular files are read.
    if (!FileExists(path))
        return false;
    QFile file(q(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

namespace {

// At most maxBytes of a regular file from `from` (a negative `from` counts back from its end).
bool readPart(const std::string &path, long long from, long long maxBytes, std::string &out)
{
    if (!FileExists(path))
        return false;
    QFile file(q(path));
    if (!file.open(QIODevice::ReadOnly) ||
        !file.seek(from >= 0 ? from : std::max(0LL, file.size() + from)))
        return false;
    const QByteArray bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        return false;
    out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

} // namespace

bool ReadFileHead(const std::string &path, long long maxBytes, std::string &out)
{
    return readPart(path, 0, maxBytes, out);
}

bool ReadFileTail(const std::string &path, long long maxBytes, std::string &out)
{
    return readPart(path, -maxBytes, maxBytes, out);
}

bool WritableTarget(const std::string &path)
{
    return WriteRefusal(path).empty();
}

bool WriteFileAtomic(const std::string &path, const std::string &bytes)
{
    if (!WritableTarget(path))
        return false;
    QSaveFile file(q(path));
    // A writable file in a folder the user may not write to can still be replaced in place.
    file.setDirectWriteFallback(true);
    // Unbuffered: a failed write (a full disk, a size limit) shows here, not in a commit that
    // would rename the short file over the good one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool AppendFileBytes(const std::string &path, const std::string &bytes)
{
    if (!WritableTarget(path))
        return false;
    QFile file(q(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const bool ok = file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                    static_cast<qint64>(bytes.size());
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}
