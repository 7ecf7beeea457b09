// The change log's append on Windows: one write on a handle opened for appending only (the
// system moves to the end and writes as one step), under a lock of the whole file so a check of
// the last byte and the write are one step against other writers, and written through to the
// disk before the call returns.
#include "platform/durable_append.h"
#include "platform/files.h"

#include <QString>
#include <windows.h>

bool AppendRecordDurably(const std::string &path, const std::string &record)
{
    if (!WritableTarget(path))
        return false;
    const std::wstring name = QString::fromStdString(path).toStdWString();
    // Read access for the look at the last byte; shared so the window and `kestra` both append.
    HANDLE h = CreateFileW(name.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED whole{};
    bool ok = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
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
    if (ok)
        ok = WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &written, nullptr) != 0 &&
             written == out.size();
    if (!ok && written > 0) {
        // A short write (a full disk) is cut back: nobody appended after it under the lock.
        LARGE_INTEGER end{};
        if (GetFileSizeEx(h, &end) && end.QuadPart == size.QuadPart + written) {
            HANDLE cut = CreateFileW(name.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (cut != INVALID_HANDLE_VALUE) {
                SetFilePointerEx(cut, size, nullptr, FILE_BEGIN);
                SetEndOfFile(cut);
                CloseHandle(cut);
            }
        }
    }
    if (ok && !FlushFileBuffers(h))
        ok = false;
    OVERLAPPED unlock{};
    UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &unlock);
    CloseHandle(h);
    return ok;
}

// The lock is taken as the append takes it, blocking: never waited for in pieces.
bool JournalLockAwaited()
{
    return false;
}
