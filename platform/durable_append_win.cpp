// The change log's append on Windows: one write on a handle opened for appending only (the
// system moves to the end and writes as one step), under the journal's lock so a check of the
// last byte and the write are one step against other writers, and written through to the disk
// before the call returns.
#include "platform/durable_append.h"
#include "platform/files.h"
#include "platform/system_error_win.h"

#include <QString>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <windows.h>

namespace {

std::wstring wide(const std::string &utf8)
{
    return QString::fromStdString(utf8).toStdWString();
}

// The journal's lock is one byte far beyond any end the file will reach: Windows' locks bar
// reading what they cover, and the log is read by others while it is appended to.
constexpr DWORD LockOffsetHigh = 0x7FFFFFFF;

bool lockJournal(HANDLE h)
{
    OVERLAPPED at{};
    at.OffsetHigh = LockOffsetHigh;
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
}

void unlockJournal(HANDLE h)
{
    OVERLAPPED at{};
    at.OffsetHigh = LockOffsetHigh;
    UnlockFileEx(h, 0, 1, 0, &at);
}

// Shared, so the window and `kestra` both append while a record file viewer reads.
HANDLE openJournal(const std::string &path, DWORD access, DWORD flags = 0)
{
    return CreateFileW(wide(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// Why the system refused, in words a user of Windows knows.
std::string refusalText(DWORD error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "another program holds it open";
    case ERROR_ACCESS_DENIED:
        return "access is denied";
    case ERROR_WRITE_PROTECT:
        return "the disk is write-protected";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "the disk is full";
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
        return "its folder cannot be found";
    default:
        return "Windows error " + std::to_string(error);
    }
}

} // namespace

bool AppendRecordDurably(const std::string &path, const std::string &record)
{
    if (!WritableTarget(path))
        return false;
    // Read access for the look at the last byte.
    HANDLE h = openJournal(path, FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                           FILE_FLAG_WRITE_THROUGH);
    if (h == INVALID_HANDLE_VALUE) {
        errno = ErrnoOfWindowsError(GetLastError());
        return false;
    }
    bool ok = lockJournal(h);
    DWORD cause = ok ? 0 : GetLastError();
    LARGE_INTEGER size{};
    std::string out = record;
    // A line some crash left without its end must not swallow this record: ended first, in the
    // same write.
    if (ok && GetFileSizeEx(h, &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
        char last = '\n';
        DWORD got = 0;
        if (ReadFile(h, &last, 1, &got, &at) && got == 1 && last != '\n')
            out.insert(out.begin(), '\n');
    }
    DWORD written = 0;
    if (ok) {
        ok = WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &written, nullptr) != 0 &&
             written == out.size();
        if (!ok)
            cause = written > 0 ? ERROR_DISK_FULL : GetLastError();
    }
    if (!ok && written > 0) {
        // A short write (a full disk) is cut back: nobody appended after it under the lock.
        LARGE_INTEGER end{};
        if (GetFileSizeEx(h, &end) && end.QuadPart == size.QuadPart + written) {
            HANDLE cut = CreateFileW(wide(path).c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (cut != INVALID_HANDLE_VALUE) {
                SetFilePointerEx(cut, size, nullptr, FILE_BEGIN);
                SetEndOfFile(cut);
                CloseHandle(cut);
            }
        }
    }
    if (ok && !FlushFileBuffers(h)) {
        cause = GetLastError();
        ok = false;
    }
    unlockJournal(h);
    CloseHandle(h);
    errno = ok ? 0 : ErrnoOfWindowsError(cause);
    return ok;
}

std::string AppendRefusal(const std::string &path)
{
    if (std::string why = WriteRefusal(path); !why.empty())
        return why;
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0 && path[slash - 1] != ':') {
        const std::filesystem::path dir(wide(path.substr(0, slash)));
        std::error_code error;
        if (!std::filesystem::is_directory(dir, error)) {
            std::filesystem::create_directories(dir, error);
            if (error)
                return "its folder " + path.substr(0, slash) +
                       " cannot be made: " + error.message();
        }
    }
    HANDLE h = openJournal(path, FILE_APPEND_DATA);
    if (h == INVALID_HANDLE_VALUE)
        return refusalText(GetLastError());
    CloseHandle(h);
    return {};
}

bool WithJournalLock(const std::string &journal, const std::function<void()> &work)
{
    if (!WritableTarget(journal))
        return false;
    HANDLE h = openJournal(journal, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    if (!lockJournal(h)) {
        CloseHandle(h);
        return false;
    }
    work();
    unlockJournal(h);
    CloseHandle(h);
    return true;
}

// The lock is taken as the append takes it, blocking: never waited for in pieces.
bool JournalLockAwaited()
{
    return false;
}
