// Appending to a journal that other programs append to at the same time, and that must survive
// a crash: each record goes out in one write on a descriptor opened for appending, so the
// kernel never interleaves two records, and is flushed to the disk before the call returns.
#pragma once

#include <string>

// Appends `record` (a whole line, newline included) to `path`, creating the file if missing.
// True once the bytes are on disk. A short write (a full disk) is cut back off the file, so no
// torn record stays behind; false then and on any other failure.
bool AppendRecordDurably(const std::string &path, const std::string &record);
