// The byte formats of "ComSettings.cfg" and "IPComboBox.cfg", and the texts of the COM port
// selector, as pure functions: no controls, no files, no program-wide state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t ServerTextLimit = 255;
constexpr std::size_t PortTextLimit = 31;
constexpr std::size_t NumberLineLimit = 100;
constexpr std::size_t SensorIdLimit = 111;
constexpr std::size_t HistoryTextBytes = 100;
constexpr std::size_t HistoryRecordBytes = HistoryTextBytes + 2;
constexpr int HistoryMaxEntries = 10;
// Neither file is ever longer than a few kilobytes when this program wrote it; reading stops
// here so that a huge foreign file cannot stall the start.
constexpr long long SettingsReadLimit = 64 * 1024;

// The first `limit` bytes of `text`, shortened further so that no UTF-8 character is split.
std::string CutText(const std::string &text, std::size_t limit);

// Decimal conversion as C's atoi: leading blanks, an optional sign, then digits; 0 when there
// are none. Values beyond the 32-bit range saturate.
int32_t TextToInt(const std::string &text);

// One text line from `bytes` at `pos`, read as a line-oriented text reader does: up to the line
// feed (a CR before it is dropped), cut at `limit`, the text ending at the first zero byte; the
// rest of an over-long line is skipped. `complete` says whether `bytes` is the whole file: when
// it is not, a line without its line feed runs past what was read and is not taken.
// Returns false when there is no line to take; `pos` then stays.
bool ReadTextLine(const std::string &bytes, std::size_t &pos, std::size_t limit, bool complete,
                  std::string &line);

// The five lines of "ComSettings.cfg" as read.
struct ComSettingsLines {
    uint16_t protocol = 0;
    uint16_t comPort = 0;
    uint16_t baudIndex = 0;
    std::string server;
    std::string portText;
};

// Parses the file's bytes; false when fewer than five lines could be read (the caller then uses
// none of them).
bool ParseComSettings(const std::string &bytes, bool complete, ComSettingsLines &out);
std::string FormatComSettings(const ComSettingsLines &lines);

// The entries of a history file of `fileSize` bytes whose first bytes are `bytes`: size / 101
// records (at most ten), each a line of up to 100 bytes whose text ends at the first zero byte;
// empty texts are skipped.
std::vector<std::string> ParseServerHistory(const std::string &bytes, long long fileSize);
// One 102-byte record per entry: the text cut to 100 bytes, zero bytes up to 100, CR LF.
std::string FormatServerHistory(const std::vector<std::string> &entries);

// Selector label of a COM port number: "COM101 (/dev/ttyUSB0)" for a present device,
// "COM3 (/dev/ttyS2, not found)" for an absent one, "COM0 (no device)" for a number that maps
// to none. A device named like the port (Windows) is not repeated.
std::string ComPortLabel(int port, const std::string &device, bool present);
