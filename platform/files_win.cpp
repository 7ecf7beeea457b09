// What of the file services differs on Windows: the roaming user folder, reserved device names,
// whole-file reads and replacing writes through the toolkit, and handles held open for appending.
#include "platform/files.h"
#include "platform/system_error_win.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// files.h names its own DeleteFile.
#undef DeleteFile

namespace {

std::wstring wide(const std::string &utf8)
{
    return QString::fromStdString(utf8).toStdWString();
}

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// CON, NUL, PRN, AUX, COM1-9 and LPT1-9 name a device in every folder, with any extension and
// trailing dots or spaces: a write there never reaches a file.
bool reservedDeviceName(const std::string &path)
{
    std::string name = path.substr(
        path.find_last_of("/\\:") == std::string::npos ? 0 : path.find_last_of("/\\:") + 1);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.pop_back();
    for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "CON" || name == "NUL" || name == "PRN" || name == "AUX" || name == "CONIN$" ||
        name == "CONOUT$")
        return true;
    return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
           name[3] >= '1' && name[3] <= '9';
}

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

// Whether another program holds the file open without sharing it (a spreadsheet does): no
// write of ours can reach it until that program lets go.
bool heldByAnotherProgram(const std::string &path)
{
    HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_DATA | FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Sets errno to why `path` could not be opened for writing: the toolkit's file classes keep the
// system's error to themselves.
void setErrnoOfUnopenable(const std::string &path)
{
    const std::wstring dir = wide(DirOfPath(path));
    if (GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES) {
        errno = ErrnoOfWindowsError(GetLastError());
        return;
    }
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
        errno = ErrnoOfWindowsError(GetLastError());
        return;
    }
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    errno = EACCES; // the folder is there but refuses the file
}

} // namespace

std::string UserConfigDir()
{
    // The roaming profile: settings follow the user to another machine of the domain.
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/AppData/Roaming");
    return QDir::toNativeSeparators(base + QStringLiteral("/KestraDuzuv")).toStdString();
}

std::string WriteRefusal(const std::string &path)
{
    if (reservedDeviceName(path) || path.starts_with("\\\\.\\") || path.starts_with("//./"))
        return "it is a device, not a regular file";
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? std::string()
                   : "it cannot be reached (Windows error " + std::to_string(error) + ")";
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return "it is a folder, not a regular file";
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return "it is a device, not a regular file";
    if (heldByAnotherProgram(path))
        return "another program holds it open";
    return {};
}

bool DeleteFile(const std::string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        reservedDeviceName(path))
        return false;
    return DeleteFileW(wide(path).c_str()) != 0;
}

int OpenAppendFile(const std::string &path)
{
    if (!WritableTarget(path))
        return -1;
    // Shared for deleting and renaming too: an open record file must not stop the user from
    // moving it, as on Linux; FileStillAt notices.
    HANDLE h = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = ErrnoOfWindowsError(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
    if (fd < 0)
        CloseHandle(h);
    return fd;
}

bool AppendWhole(int file, const char *bytes, size_t size)
{
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(file));
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER before{};
    GetFileSizeEx(h, &before);
    size_t done = 0;
    while (done < size) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        if (!WriteFile(h, bytes + done, want, &n, nullptr)) {
            errno = ErrnoOfWindowsError(GetLastError());
            break;
        }
        if (n == 0) {
            errno = ENOSPC;
            break;
        }
        done += n;
    }
    if (done == size)
        return true;
    // A handle for appending only cannot cut the file: a second one with write access does.
    if (done > 0) {
        wchar_t name[MAX_PATH * 4];
        if (GetFinalPathNameByHandleW(h, name, MAX_PATH * 4, FILE_NAME_NORMALIZED)) {
            HANDLE cut = CreateFileW(name, GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (cut != INVALID_HANDLE_VALUE) {
                SetFilePointerEx(cut, before, nullptr, FILE_BEGIN);
                SetEndOfFile(cut);
                CloseHandle(cut);
            }
        }
    }
    return false;
}

bool FileStillAt(int file, const std::string &path)
{
    HANDLE open = reinterpret_cast<HANDLE>(_get_osfhandle(file));
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (open == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(open, &a))
        return false;
    HANDLE byName = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (byName == INVALID_HANDLE_VALUE)
        return false;
    const bool got = GetFileInformationByHandle(byName, &b);
    CloseHandle(byName);
    return got && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

void CloseAppendFile(int file)
{
    _close(file);
}

std::string UserConfigDirProblem()
{
    if (!UserConfigDir().empty())
        return {};
    return "the user's configuration folder is not known";
}

std::string DirOfPath(const std::string &path)
{
    return QDir::toNativeSeparators(QFileInfo(q(path)).absolutePath()).toStdString();
}

bool FileExists(const std::string &path)
{
    return QFileInfo(q(path)).isFile();
}

bool IsSymbolicLink(const std::string &path)
{
    return QFileInfo(q(path)).isSymLink();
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

bool ReadFileHead(const std::string &path, long long maxBytes, std::string &out)
{
    return readPart(path, 0, maxBytes, out);
}

bool ReadFileTail(const std::string &path, long long maxBytes, std::string &out)
{
    return readPart(path, -maxBytes, maxBytes, out);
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        setErrnoOfUnopenable(path);
        return false;
    }
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool ReplaceFileNoFollow(const std::string &path, const std::string &bytes)
{
    if (IsSymbolicLink(path)) {
        errno = ELOOP;
        return false;
    }
    return WriteFileAtomic(path, bytes);
}

bool AppendFileBytes(const std::string &path, const std::string &bytes)
{
    if (!WritableTarget(path))
        return false;
    QFile file(q(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        setErrnoOfUnopenable(path);
        return false;
    }
    const bool ok = file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                    static_cast<qint64>(bytes.size());
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

const char *UserConfigDirForHelp()
{
    return "%APPDATA%\\KestraDuzuv";
}

const char *DocumentsDirForHelp()
{
    return "Documents\\KestraDuzuv";
}
