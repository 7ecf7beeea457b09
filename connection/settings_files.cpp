/*
 * Converts the two settings files and the COM port label between bytes and values, without
 * touching files or controls. Reading goes through ReadTextLine, which advances a shared position
 * one line at a time and uses CutText to keep each line within its limit on a UTF-8 boundary.
 * ParseComSettings and ParseServerHistory call it with each field's own limit, and TextToInt turns
 * the numeric lines into integers. The Format functions cut texts to the same limits the parsers
 * read, so a written file reads back unchanged.
 */
#include "connection/settings_files.h"

#include <algorithm>
#include <climits>

std::string CutText(const std::string &text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // Steps back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx), so the cut
    // lands before a character's lead byte: "ab" followed by C3 A9 with limit 3 finds a
    // continuation byte at 3 and returns "ab".
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

int32_t TextToInt(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The value is held in a long long and clamped at INT_MAX + 1 on each digit, so it never
    // overflows and "-2147483648" comes out exact, while "3000000000" ends at INT_MAX.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative)
        return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min(value, static_cast<long long>(INT_MAX)));
}

bool ReadTextLine(const std::string &bytes, std::size_t &pos, std::size_t limit, bool complete,
                  std::string &line)
{
    if (pos >= bytes.size())
        return false;
    std::size_t end = bytes.find('\n', pos);
    std::size_t next = end + 1;
    // A line without a line feed is taken only when the buffer is the whole file, since otherwise
    // the line may go on past what was read.
    if (end == std::string::npos) {
        if (!complete)
            return false;
        end = next = bytes.size();
    }
    std::string text = bytes.substr(pos, end - pos);
    // A CR is dropped only when a line feed follows it, so a CR at the very end of the bytes stays
    // in the text.
    if (!text.empty() && text.back() == '\r' && end < bytes.size())
        text.pop_back();
    text = CutText(text, limit);
    if (const std::size_t zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    line = std::move(text);
    pos = next;
    return true;
}

bool ParseComSettings(const std::string &bytes, bool complete, ComSettingsLines &out)
{
    std::size_t pos = 0;
    std::string protocol, comPort, baudIndex, server, portText;
    if (!ReadTextLine(bytes, pos, NumberLineLimit, complete, protocol) ||
        !ReadTextLine(bytes, pos, NumberLineLimit, complete, comPort) ||
        !ReadTextLine(bytes, pos, NumberLineLimit, complete, baudIndex) ||
        !ReadTextLine(bytes, pos, ServerTextLimit, complete, server) ||
        !ReadTextLine(bytes, pos, PortTextLimit, complete, portText))
        return false;
    // Unsigned 16-bit fields take the converted value modulo 2^16, as an assignment in C does.
    out.protocol = static_cast<uint16_t>(TextToInt(protocol));
    out.comPort = static_cast<uint16_t>(TextToInt(comPort));
    out.baudIndex = static_cast<uint16_t>(TextToInt(baudIndex));
    out.server = std::move(server);
    out.portText = std::move(portText);
    return true;
}

std::string FormatComSettings(const ComSettingsLines &lines)
{
    return std::to_string(lines.protocol) + "\r\n" + std::to_string(lines.comPort) + "\r\n" +
           std::to_string(lines.baudIndex) + "\r\n" + CutText(lines.server, ServerTextLimit) +
           "\r\n" + CutText(lines.portText, PortTextLimit) + "\r\n";
}

std::vector<std::string> ParseServerHistory(const std::string &bytes, long long fileSize)
{
    std::vector<std::string> entries;
    if (fileSize <= 0)
        return entries;
    // The caller may pass fewer bytes than the file holds; complete is then false and a last line
    // without a line feed is not taken.
    const bool complete = static_cast<long long>(bytes.size()) >= fileSize;
    // Example: a file of two 102-byte records, 204 bytes, gives 204 / 101 = 2 records to read.
    const long long records =
        std::min<long long>(fileSize / (HistoryRecordBytes - 1), HistoryMaxEntries);
    std::size_t pos = 0;
    std::string text;
    for (long long i = 0; i < records; ++i) {
        if (!ReadTextLine(bytes, pos, HistoryTextBytes, complete, text))
            break;
        // An empty record is not kept but still counts against records.
        if (!text.empty())
            entries.push_back(text);
    }
    return entries;
}

std::string FormatServerHistory(const std::vector<std::string> &entries)
{
    std::string bytes;
    bytes.reserve(entries.size() * HistoryRecordBytes);
    for (const std::string &entry : entries) {
        std::string record = CutText(entry, HistoryTextBytes);
        // Pads a shorter text with zero bytes to exactly 100, which the reader cuts off again at
        // the first zero.
        record.resize(HistoryTextBytes, '\0');
        bytes += record;
        bytes += "\r\n";
    }
    return bytes;
}

std::string ComPortLabel(int port, const std::string &device, bool present)
{
    const std::string name = "COM" + std::to_string(port);
    if (device.empty())
        return name + " (no device)";
    if (device == name)
        return present ? name : name + " (not found)";
    return name + " (" + device + (present ? ")" : ", not found)");
}
