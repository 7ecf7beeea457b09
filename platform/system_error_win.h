// The C library's code for a Windows error, so that callers say why a file failed in the same
// words as on Linux (strerror).
#pragma once

#include <cerrno>
#include <windows.h>

inline int ErrnoOfWindowsError(DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}
