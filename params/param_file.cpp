#include "params/param_file.h"

#include "link/codec.h"
#include "params/param_words.h"
#include "platform/files.h"

#include <cstdio>

namespace {

// No parameter file comes near this; anything longer is not one, and is not read whole.
constexpr long long ParamFileReadLimit = 64 * 1024;
// How much of a bad value the message quotes: enough to find it, short enough to stay readable.
constexpr std::size_t QuoteLimit = 40;

// `field` as the message shows it: at most QuoteLimit bytes, cut before a UTF-8 sequence, with
// an ellipsis when something was left out.
std::string quoted(const std::string &field)
{
    if (field.size() <= QuoteLimit)
        return "\"" + field + "\"";
    std::size_t cut = QuoteLimit;
    while (cut > 0 && (static_cast<unsigned char>(field[cut]) & 0xC0) == 0x80)
        --cut;
    return "\"" + field.substr(0, cut) + "...\" (" + std::to_string(field.size()) + " characters)";
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

std::string FormatParamFile(const uint16_t words[ParamFileWords])
{
    std::string text;
    char line[32];
    for (int i = 0; i < ParamFileWords; ++i) {
        // CR LF: the file is shared with Windows machines and their editors.
        std::snprintf(line, sizeof line, "%*u\r\n", ParamFileColumnWidth,
                      static_cast<unsigned>(words[i]));
        text += line;
    }
    return text;
}

bool ParseParamFile(const std::string &text, uint16_t words[ParamFileWords], std::string &reason)
{
    uint16_t values[ParamFileWords] = {};
    int count = 0;
    size_t pos = 0;
    // A byte-order mark from an editor is not part of the first number.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    int lineNumber = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        ++lineNumber;
        size_t first = pos;
        size_t last = end;
        while (first < last && isBlank(text[first]))
            ++first;
        while (last > first && isBlank(text[last - 1]))
            --last;
        pos = end + 1;
        if (first == last)
            continue;

        const std::string field = text.substr(first, last - first);
        const std::string where = "line " + std::to_string(lineNumber) + ": " + quoted(field);
        if (field[0] == '-') {
            reason = "negative value in " + where + ".";
            return false;
        }
        unsigned long value = 0;
        for (char c : field) {
            if (c < '0' || c > '9') {
                reason = "not a number in " + where + ".";
                return false;
            }
            value = value * 10 + static_cast<unsigned long>(c - '0');
            if (value > 65535) {
                reason = "value above 65535 in " + where + ".";
                return false;
            }
        }
        if (count == ParamFileWords) {
            reason = "it holds more than 16 values.";
            return false;
        }
        values[count++] = static_cast<uint16_t>(value);
    }
    if (count < ParamFileWords) {
        reason = "it holds " + std::to_string(count) + " values instead of 16.";
        return false;
    }
    for (int i = 0; i < ParamFileWords; ++i)
        words[i] = values[i];
    return true;
}

bool ReadParamFile(const std::string &path, uint16_t words[ParamFileWords], std::string &reason)
{
    std::string text;
    if (!ReadFileHead(path, ParamFileReadLimit + 1, text)) {
        reason = "it is not a regular file or could not be opened.";
        return false;
    }
    if (static_cast<long long>(text.size()) > ParamFileReadLimit) {
        reason = "it is larger than 64 KiB, far more than a parameter file holds.";
        return false;
    }
    return ParseParamFile(text, words, reason);
}
