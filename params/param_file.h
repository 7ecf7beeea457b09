// The parameter file's text: sixteen unsigned decimal words, one per line, word 0 first.
#pragma once

#include <cstdint>
#include <string>

constexpr int ParamFileWords = 16;
constexpr int ParamFileColumnWidth = 10;

// Each word right-aligned in its 10-character column, lines ending in CR LF.
std::string FormatParamFile(const uint16_t words[ParamFileWords]);

// Reads what FormatParamFile writes, and also LF line ends, blanks and tabs around a number and
// blank lines. Anything else (a missing, extra, signed or non-numeric value, or one above
// 65535) fails with a reason for the user, and `words` is left as it was.
bool ParseParamFile(const std::string &text, uint16_t words[ParamFileWords], std::string &reason);

// Reads and parses the file at `path`: only a regular file of at most 64 KiB (no parameter file
// comes near that; a FIFO or a huge file would block or freeze the caller).
bool ReadParamFile(const std::string &path, uint16_t words[ParamFileWords], std::string &reason);
