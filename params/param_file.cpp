#include "params/param_file.h"

#include "link/codec.h"
#include "params/params.h"
#include "platform/files.h"

#include <cstdio>

namespace {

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
        const std::string where = "line " + std::to_string(lineNumber) + ": \"" + field + "\"";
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
