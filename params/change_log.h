// The change log: one tab-separated line for every parameter write that reached a sensor, from
// the window or the command, appended to one file in the settings folder and never rewritten.
// Core: no window, no toolkit type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int ChangeLogWords = 16;
constexpr const char *ChangeLogFileName = "ChangeLog.tsv";

struct ChangeLogEntry {
    std::string time;   // local ISO 8601 with milliseconds and offset
    std::string face;   // "window" or "command"
    std::string link;   // "127.0.0.1:5000", "COM3 (/dev/ttyS2)"
    std::string ident;  // the identification text as the status field shows it
    std::string target; // "RAM" or "EEPROM"
    bool beforeKnown = false;
    uint16_t before[ChangeLogWords] = {}; // as last read from that sensor
    uint16_t after[ChangeLogWords] = {};  // as written
    std::string echo; // "confirmed", "RAM only" (the EEPROM save unconfirmed), "unconfirmed"
};

// Where the log is kept; empty (the start) keeps no log. The window sets its settings folder,
// the command the folder of its settings file.
extern std::string ChangeLogDir;
// Why the last LogParamWrite reached no log ("the change log PATH could not be written: ..."),
// "" when it did or no log is kept.
extern std::string ChangeLogError;
// "window" or "command": who writes.
extern std::string ChangeLogFace;

std::string ChangeLogPath();
// One line, LF ended: time, face, link, identification, target, the sixteen words before ("-"
// each when none were read), the sixteen after, echo. Tabs and control characters inside a text
// become blanks, so every line has the same 38 fields.
std::string FormatChangeLogLine(const ChangeLogEntry &e);
// False for a line that is not a whole entry (a reader skips it).
bool ParseChangeLogLine(const std::string &line, ChangeLogEntry &e);
// Every whole entry of the file, oldest first; empty when there is no file. The numbers of the
// lines that are no entry (damaged, or torn at the end) go to `damaged` when given.
std::vector<ChangeLogEntry> ReadChangeLog(const std::string &path,
                                          std::vector<long> *damaged = nullptr);
// Entries as JSON lines: {"time", "face", "link", "ident", "target", "before" (null or the
// sixteen words), "after", "echo"}.
std::string ChangeLogJson(const std::vector<ChangeLogEntry> &entries);
// Local ISO 8601 time with milliseconds and offset of a wall-clock reading.
std::string IsoLocalTime(int64_t wallClockMs);

// Hooks of the transactions. The sixteen words the sensor just reported it holds.
void NoteParamsRead(const uint16_t words[ChangeLogWords]);
// The words last read from the sensor (or confirmed written to it); false before any.
bool LastParamsRead(uint16_t words[ChangeLogWords]);
// The sixteen words the EEPROM of sensor `ident` was just found to hold: the "before" of that
// sensor's next EEPROM write, which compares with the EEPROM, not with the RAM.
void NoteEepromRead(const uint16_t words[ChangeLogWords], const std::string &ident);
// A write of `words` to `target` ("RAM", "EEPROM") on the link `link` of the sensor `ident`
// has ended with `echo`: the entry is appended and on disk when this returns true. "Before" is
// the RAM as last read, or for an EEPROM write that sensor's EEPROM as last read ("-" when it
// was not). After a confirmed write the words are what the sensor holds. Nothing is written without
// ChangeLogDir.
bool LogParamWrite(const std::string &link, const std::string &ident, const std::string &target,
                   const uint16_t words[ChangeLogWords], const std::string &echo);
// Why a line could not be appended to the log now ("" when it can): the folder is made and the
// file opened for appending (and created) as the write would, so the system's own reason is
// told before anything is sent. A full disk can still fail the write later.
std::string ChangeLogAppendProblem();
// The last entry with a confirmed echo for `link`; false when there is none.
bool LastWriteForLink(const std::vector<ChangeLogEntry> &entries, const std::string &link,
                      ChangeLogEntry &found);
void ResetChangeLogState();
