// Appending to a journal that other programs append to at the same time, and that must survive
// a crash: each record goes out in one write on a descriptor opened for appending, so the
// kernel never interleaves two records, and is flushed to the disk before the call returns.
// A journal that is a symbolic link is refused: in a folder others may write to, the link could
// lead the write to any file of the user who runs the program.
#pragma once

#include <functional>
#include <string>

// Appends `record` (a whole line, newline included) to `path`, creating the file if missing.
// True once the bytes are on disk. A short write (a full disk) is cut back off the file, so no
// torn record stays behind; false then and on any other failure.
bool AppendRecordDurably(const std::string &path, const std::string &record);
// Why `path` cannot be appended to now, in the system's words ("" when it can): its folder is
// created when missing and the file opened for appending (created when missing), as an append
// would. Refused as by WriteRefusal first.
std::string AppendRefusal(const std::string &path);
// Runs `work` holding the lock AppendRecordDurably takes on `journal` (created when missing),
// so that a file kept beside the journal can be read, changed and replaced whole without
// losing another program's update. False (and `work` not run) when the lock cannot be had.
// While another program holds the lock, events are processed between tries, so a stop or a
// time-out is heard during the wait.
bool WithJournalLock(const std::string &journal, const std::function<void()> &work);
// True while WithJournalLock waits for another program's lock.
bool JournalLockAwaited();
