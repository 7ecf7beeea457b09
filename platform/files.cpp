#include "platform/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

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

bool ProgramIsInstalled()
{
    const std::string program = ProgramDir();
    return FileExists(JoinPath(program, InstalledMarker)) ||
           FileExists(
               JoinPath(JoinPath(JoinPath(program, ".."), "lib/kestraduzuv"), InstalledMarker));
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
    if (!ProgramIsInstalled() && (writableCheck ? writableCheck : DirIsWritable)(program))
        return program;
    const std::string user = UserConfigDir();
    // A folder that cannot be made is told by the first write into it, with the system's reason.
    if (!user.empty())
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

bool WritableTarget(const std::string &path)
{
    return WriteRefusal(path).empty();
}
