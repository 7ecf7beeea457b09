// "ComSettings.cfg" and "IPComboBox.cfg" as read from any bytes, read whole or cut off at the
// read limit. Input: one byte of choices, then the file.
#include "connection/settings_files.h"
#include "tests/fuzz/fuzz_check.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// atoi as the settings files mean it, saturating instead of overflowing.
long long ReferenceInt(const std::string &text)
{
    size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos)
        return 0;
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-')
        ++i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), 1LL << 32);
    value = negative ? -value : value;
    return std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value));
}

bool IsPrefixCut(const std::string &cut, const std::string &text, size_t limit)
{
    if (cut.size() > limit || text.compare(0, cut.size(), cut) != 0)
        return false;
    // Cut at a character boundary: the next byte, if any, starts a character.
    return cut.size() == text.size() ||
           (static_cast<unsigned char>(text[cut.size()]) & 0xC0) != 0x80 || cut.empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return -1;
    const bool complete = (data[0] & 1) != 0;
    const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);

    FUZZ_CHECK(TextToInt(bytes) == ReferenceInt(bytes));
    for (size_t limit : {size_t{0}, size_t{1}, HistoryTextBytes, ServerTextLimit})
        FUZZ_CHECK(IsPrefixCut(CutText(bytes, limit), bytes, limit));

    ComSettingsLines lines;
    if (ParseComSettings(bytes, complete, lines)) {
        FUZZ_CHECK(lines.server.size() <= ServerTextLimit);
        FUZZ_CHECK(lines.portText.size() <= PortTextLimit);
        FUZZ_CHECK(lines.server.find('\0') == std::string::npos);
        // What the program writes back reads as what it read.
        ComSettingsLines again;
        FUZZ_CHECK(ParseComSettings(FormatComSettings(lines), true, again));
        FUZZ_CHECK(again.protocol == lines.protocol && again.comPort == lines.comPort &&
                   again.baudIndex == lines.baudIndex && again.server == lines.server &&
                   again.portText == lines.portText);
    }

    // A history file larger than what was read (the read limit) and one read whole.
    const long long fileSize =
        complete ? static_cast<long long>(bytes.size()) : static_cast<long long>(bytes.size()) * 3;
    const std::vector<std::string> entries = ParseServerHistory(bytes, fileSize);
    FUZZ_CHECK(entries.size() <= static_cast<size_t>(HistoryMaxEntries));
    for (const std::string &entry : entries) {
        FUZZ_CHECK(!entry.empty() && entry.size() <= HistoryTextBytes);
        FUZZ_CHECK(entry.find('\0') == std::string::npos && entry.find('\n') == std::string::npos);
    }
    const std::string written = FormatServerHistory(entries);
    FUZZ_CHECK(written.size() == entries.size() * HistoryRecordBytes);
    FUZZ_CHECK(ParseServerHistory(written, static_cast<long long>(written.size())) == entries);
    return 0;
}
