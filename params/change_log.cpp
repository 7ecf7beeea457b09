/*
 * Records parameter writes in the change log and reads the log back. LogParamWrite builds an entry
 * whose "before" words come from the file-scope copies that NoteParamsRead and NoteEepromRead
 * keep. It then updates those copies from the echo and appends one formatted line durably.
 * FormatChangeLogLine and ParseChangeLogLine use the same 38-field layout, so a written line
 * parses back. ReadChangeLog walks the file line by line, and ChangeLogJson renders the parsed
 * entries. The remembered words outlive each write and are cleared only by ResetChangeLogState.
 */
#include "params/change_log.h"

#include "link/transactions.h"
#include "platform/clock.h"
#include "platform/durable_append.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

std::string ChangeLogDir;
std::string ChangeLogError;
std::string ChangeLogFace = "window";

namespace {

// Set by NoteParamsRead and by LogParamWrite after a "confirmed" or "RAM only" echo; it is the
// "before" of the next RAM write.
bool lastReadValid = false;
uint16_t lastRead[ChangeLogWords] = {};
bool lastEepromValid = false;
uint16_t lastEeprom[ChangeLogWords] = {};
// An EEPROM "before" is used only when the next write names this same identification, so another
// sensor's EEPROM is never shown as the before.
std::string lastEepromIdent; // whose EEPROM that was

// Tabs and line ends would shift fields or split the entry; C1 controls and bytes that are no
// UTF-8 would reach the terminal of whoever reads the log.
std::string field(const std::string &text)
{
    std::string out = text;
    // Blanked before VisibleText sees them, so tabs and line ends become spaces rather than the
    // visible symbols VisibleText would give them. For example, "a\tb" becomes "a b".
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return VisibleText(out);
}

std::vector<std::string> split(const std::string &line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        // When no tab is left, tab - start wraps and substr takes the rest. "a\tb" gives {"a",
        // "b"}, "" gives {""}, and a trailing tab adds an empty last field.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

bool toWord(const std::string &text, uint16_t &value)
{
    // Five digits at most, so stoul can neither throw nor overflow. Values from 65536 to 99999 are
    // caught by the next check, and signs or blanks are refused here.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long n = std::stoul(text);
    if (n > 65535)
        return false;
    value = static_cast<uint16_t>(n);
    return true;
}

std::string jsonText(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned char>(c));
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonWords(const uint16_t words[ChangeLogWords])
{
    std::string out = "[";
    for (int i = 0; i < ChangeLogWords; ++i)
        out += (i ? ", " : "") + std::to_string(words[i]);
    return out + "]";
}

// Five texts, sixteen words before, sixteen after and the echo: 5 + 32 + 1 = 38.
constexpr int FieldCount = 5 + 2 * ChangeLogWords + 1;

} // namespace

std::string ChangeLogPath()
{
    return ChangeLogDir.empty() ? std::string() : JoinPath(ChangeLogDir, ChangeLogFileName);
}

std::string IsoLocalTime(int64_t wallClockMs)
{
    const std::time_t seconds = static_cast<std::time_t>(wallClockMs / 1000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // Not strftime's %z: Windows' C library gives the zone's name there.
    const int offset = UtcOffsetAt(seconds);
    // The offset is in seconds and is split from its absolute value. For example, -16200 s becomes
    // 270 minutes, printed as "-04:30".
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%c%02d:%02d", date,
                  static_cast<int>(wallClockMs % 1000), offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return text;
}

std::string FormatChangeLogLine(const ChangeLogEntry &e)
{
    std::string line = field(e.time) + '\t' + field(e.face) + '\t' + field(e.link) + '\t' +
                       field(e.ident) + '\t' + field(e.target);
    for (int i = 0; i < ChangeLogWords; ++i)
        line += '\t' + (e.beforeKnown ? std::to_string(e.before[i]) : std::string("-"));
    for (int i = 0; i < ChangeLogWords; ++i)
        line += '\t' + std::to_string(e.after[i]);
    return line + '\t' + field(e.echo) + '\n';
}

bool ParseChangeLogLine(const std::string &line, ChangeLogEntry &e)
{
    const std::vector<std::string> f = split(line);
    // A line whose text held an extra tab would have 39 fields and fail here. An empty time or
    // echo also fails.
    if (f.size() != FieldCount || f[0].empty() || f[FieldCount - 1].empty())
        return false;
    // Filled in a local copy and given to `e` only at the end, so a rejected line leaves `e` as it
    // was.
    ChangeLogEntry out;
    // A file someone else wrote is read as text, never as control.
    out.time = field(f[0]);
    out.face = field(f[1]);
    out.link = field(f[2]);
    out.ident = field(f[3]);
    out.target = field(f[4]);
    // The first before field decides the case. Then all sixteen must be words, or all must be "-";
    // a mix rejects the line.
    out.beforeKnown = f[5] != "-";
    for (int i = 0; i < ChangeLogWords; ++i) {
        if (out.beforeKnown ? !toWord(f[5 + i], out.before[i]) : f[5 + i] != "-")
            return false;
        if (!toWord(f[5 + ChangeLogWords + i], out.after[i]))
            return false;
    }
    out.echo = field(f[FieldCount - 1]);
    e = out;
    return true;
}

std::vector<ChangeLogEntry> ReadChangeLog(const std::string &path, std::vector<long> *damaged)
{
    std::vector<ChangeLogEntry> entries;
    std::string bytes;
    if (path.empty() || !FileExists(path) || !ReadFileBytes(path, bytes))
        return entries;
    // Counts every piece from 1, good or damaged, so the numbers put into `damaged` match the
    // file's line numbers.
    long number = 0;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\n', start);
        // A piece after the last line end is a torn line, no entry.
        const bool whole = end != std::string::npos;
        if (!whole)
            end = bytes.size();
        ++number;
        ChangeLogEntry e;
        if (whole && ParseChangeLogLine(bytes.substr(start, end - start), e))
            entries.push_back(std::move(e));
        else if (damaged)
            damaged->push_back(number);
        // For a torn last piece, end equals the size, so start passes the end and the loop stops.
        start = end + 1;
    }
    return entries;
}

std::string ChangeLogJson(const std::vector<ChangeLogEntry> &entries)
{
    std::string out;
    for (const ChangeLogEntry &e : entries) {
        out += "{\"time\": " + jsonText(e.time) + ", \"face\": " + jsonText(e.face) +
               ", \"link\": " + jsonText(e.link) + ", \"ident\": " + jsonText(e.ident) +
               ", \"target\": " + jsonText(e.target) +
               ", \"before\": " + (e.beforeKnown ? jsonWords(e.before) : std::string("null")) +
               ", \"after\": " + jsonWords(e.after) + ", \"echo\": " + jsonText(e.echo) + "}\n";
    }
    return out;
}

void NoteParamsRead(const uint16_t words[ChangeLogWords])
{
    for (int i = 0; i < ChangeLogWords; ++i)
        lastRead[i] = words[i];
    lastReadValid = true;
}

bool LastParamsRead(uint16_t words[ChangeLogWords])
{
    for (int i = 0; i < ChangeLogWords; ++i)
        words[i] = lastRead[i];
    // The words are copied even before any read; they are then all zero, and the false return
    // tells the caller so.
    return lastReadValid;
}

void NoteEepromRead(const uint16_t words[ChangeLogWords], const std::string &ident)
{
    for (int i = 0; i < ChangeLogWords; ++i)
        lastEeprom[i] = words[i];
    lastEepromValid = true;
    lastEepromIdent = ident;
}

bool LogParamWrite(const std::string &link, const std::string &ident, const std::string &target,
                   const uint16_t words[ChangeLogWords], const std::string &echo)
{
    ChangeLogEntry e;
    e.time = IsoLocalTime(WallClockMs());
    e.face = ChangeLogFace;
    e.link = link;
    e.ident = ident;
    e.target = target;
    const bool eeprom = target == "EEPROM";
    // An EEPROM write changes what the EEPROM held, which the RAM need not show.
    e.beforeKnown = eeprom ? lastEepromValid && lastEepromIdent == ident : lastReadValid;
    for (int i = 0; i < ChangeLogWords; ++i) {
        e.before[i] = e.beforeKnown ? (eeprom ? lastEeprom[i] : lastRead[i]) : 0;
        e.after[i] = words[i];
    }
    e.echo = echo;
    // Both echoes mean the RAM took the words. This bookkeeping runs before the log-folder check,
    // so it holds even when no log is kept or the append fails.
    if (echo == "confirmed" || echo == "RAM only")
        NoteParamsRead(words);
    if (eeprom && echo == "confirmed")
        NoteEepromRead(words, ident);
    else if (eeprom) // the save may or may not have happened
        lastEepromValid = false;
    ChangeLogError.clear();
    if (ChangeLogDir.empty())
        return false;
    const std::string path = ChangeLogPath();
    // Cleared so that a stale errno from earlier code is not blamed for this append.
    errno = 0;
    if (AppendRecordDurably(path, FormatChangeLogLine(e)))
        return true;
    const int error = errno;
    // WriteRefusal's reason is used first. When it has none and errno is ENOENT, AppendRefusal is
    // asked, as the next comment explains.
    std::string why = WriteRefusal(path);
    // A folder that could not be made shows only as a missing file: its own reason is the cause.
    if (why.empty() && error == ENOENT)
        why = AppendRefusal(path);
    if (why.empty() && error != 0)
        why = std::strerror(error);
    ChangeLogError = "the change log " + path + " could not be written" +
                     (why.empty() ? std::string() : ": " + why);
    return false;
}

std::string ChangeLogAppendProblem()
{
    if (ChangeLogDir.empty())
        return "no settings folder is known";
    return AppendRefusal(ChangeLogPath());
}

bool LastWriteForLink(const std::vector<ChangeLogEntry> &entries, const std::string &link,
                      ChangeLogEntry &found)
{
    // Searches from the newest entry backwards. "RAM only" entries count as well; only
    // "unconfirmed" ones are skipped.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->link == link && it->echo != "unconfirmed") {
            found = *it;
            return true;
        }
    return false;
}

void ResetChangeLogState()
{
    ChangeLogDir.clear();
    ChangeLogError.clear();
    // The face returns to "window", its starting value, so a command run must set it again.
    ChangeLogFace = "window";
    lastReadValid = false;
    for (uint16_t &w : lastRead)
        w = 0;
    lastEepromValid = false;
    for (uint16_t &w : lastEeprom)
        w = 0;
    lastEepromIdent.clear();
}
