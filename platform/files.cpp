#include "platform/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string UserConfigDir()
{
    // Named here rather than taken from the executable's name, which tests and renames change.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir::toNativeSeparators(base + QStringLiteral("/KestraDuzuv")).toStdString();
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

std::string WriteRefusal(const std::string &path)
{
    struct stat st {};
    // A link counts as what it points to; a dangling one as a name not yet taken.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
    if (S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return "it is a folder, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "it is a device, not a regular file";
    if (S_ISFIFO(st.st_mode))
        return "it is a FIFO, not a regular file";
    return "it is not a regular file";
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

bool DeleteFile(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return false;
    return QFile::remove(q(path));
}

int OpenAppendFile(const std::string &path)
{
    // A device or FIFO gets no bytes: it could block or swallow them.
    if (!WritableTarget(path))
        return -1;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

bool AppendWhole(int file, const char *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(file, bytes + done, size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    if (done == size)
        return true;
    struct stat st {};
    if (done > 0 && ::fstat(file, &st) == 0 && st.st_size >= static_cast<off_t>(done)) {
        [[maybe_unused]] const int cut = ::ftruncate(file, st.st_size - static_cast<off_t>(done));
    }
    return false;
}

bool FileStillAt(int file, const std::string &path)
{
    struct stat byName {};
    struct stat open {};
    return ::stat(path.c_str(), &byName) == 0 && ::fstat(file, &open) == 0 &&
           byName.st_dev == open.st_dev && byName.st_ino == open.st_ino;
}

void CloseAppendFile(int file)
{
    ::close(file);
}
