#include "platform/data_files.h"

#include "platform/files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

std::string UserDocumentsDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir::toNativeSeparators(base + QStringLiteral("/KestraDuzuv")).toStdString();
}

std::string DataDir()
{
    // One rule with the settings: a program that keeps its settings beside itself is portable.
    const std::string program = ProgramDir();
    if (SettingsDir() == program)
        return program;
    const std::string documents = UserDocumentsDir();
    QDir().mkpath(QString::fromStdString(documents));
    return documents;
}

std::string MoveFileAside(const std::string &path, std::string &reason)
{
    const QFileInfo info(QString::fromStdString(path));
    const QString stamp = info.lastModified().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    const QString stem = info.suffix().isEmpty()
                             ? info.fileName()
                             : info.fileName().left(info.fileName().size() - suffix.size());
    for (int n = 1; n < 1000; ++n) {
        const QString name =
            stem + "_" + stamp + (n > 1 ? "_" + QString::number(n) : QString()) + suffix;
        const QString target = info.dir().filePath(name);
        if (QFileInfo::exists(target))
            continue;
        // Qt's rename never replaces a file, also one that appears under the name meanwhile.
        QFile file(info.filePath());
        if (!file.rename(target)) {
            if (QFileInfo::exists(target))
                continue;
            reason = file.errorString().toStdString();
            return {};
        }
        return QDir::toNativeSeparators(target).toStdString();
    }
    reason = "every name beside it is taken";
    return {};
}

bool MoveFileBack(const std::string &kept, const std::string &path, std::string &reason)
{
    const QString target = QString::fromStdString(path);
    QFile file(QString::fromStdString(kept));
    // Qt's rename never replaces a file: a fresh one left at `path` is taken away first.
    if (QFileInfo(target).isFile() && QFileInfo(target).size() == 0)
        QFile::remove(target);
    if (file.rename(target))
        return true;
    reason = file.errorString().toStdString();
    return false;
}
