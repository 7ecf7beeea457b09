// Reading a file piece by piece, so a large file can be read between event turns.
#pragma once

#include <string>

// Up to `maxBytes` from `offset` into `out` (fewer at the end of the file); false when the file
// cannot be opened or read.
bool ReadFileRange(const std::string &path, long long offset, long long maxBytes, std::string &out);
