/*
 * Keeps INI-style settings in memory as ordered sections of key/value items, matching names
 * without regard to capitals. IniParse builds this from text and IniText writes it back; the get
 * and put functions go through findValue and put. Strings are stored quoted with escapes, so
 * blanks, line breaks and quotes survive a put, text, parse, get round trip, while integers are
 * stored as bare decimal text.
 */
#include "app/ini_file.h"

#include <cctype>
#include <climits>
#include <cstdio>

namespace {

// Folds only single-byte letters through tolower; the unsigned char cast keeps bytes above 127
// valid for it.
bool sameName(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Strips only blanks and tabs: "  a b" plus a tab gives first 2, last 4, so "a b"; an all-blank
// line gives the empty string.
std::string trim(const std::string &s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Tries every section of that name, because IniParse keeps repeated headers as separate sections;
// the first matching key wins.
const std::string *findValue(const IniFile &ini, const std::string &section, const std::string &key)
{
    for (const IniSection &s : ini.sections) {
        if (!sameName(s.name, section))
            continue;
        for (const IniItem &item : s.items)
            if (sameName(item.key, key))
                return &item.value;
    }
    return nullptr;
}

// Replaces the first matching item's value, keeping its key spelling, or appends an item; a
// missing section is appended at the end.
void put(IniFile &ini, const std::string &section, const std::string &key, const std::string &value)
{
    IniSection *target = nullptr;
    for (IniSection &s : ini.sections)
        if (sameName(s.name, section)) {
            target = &s;
            break;
        }
    if (!target) {
        ini.sections.push_back({section, {}});
        // Taken after push_back, since the push may move the vector's storage.
        target = &ini.sections.back();
    }
    for (IniItem &item : target->items)
        if (sameName(item.key, key)) {
            item.value = value;
            return;
        }
    target->items.push_back({key, value});
}

// Escapes tab, CR, LF, quote and backslash by letter and other control bytes as \x with two hex
// digits, so the stored value stays on one line.
std::string quote(const std::string &s)
{
    std::string out = "\"";
    for (const char c : s) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The text between the quotes, escapes resolved; anything after the closing quote is dropped.
std::string unquote(const std::string &s)
{
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"')
            break;
        if (c != '\\' || i + 1 >= s.size()) {
            out += c;
            continue;
        }
        const char e = s[++i];
        switch (e) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        // Needs two hex digits: \x41 gives the byte 65, while \x4 at the end keeps a plain x
        // followed by the 4.
        case 'x':
            if (i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
                out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
                i += 2;
            } else {
                out += e;
            }
            break;
        default:
            out += e;
            break;
        }
    }
    return out;
}

} // namespace

void IniPutString(IniFile &ini, const std::string &section, const std::string &key,
                  const std::string &value)
{
    put(ini, section, key, quote(value));
}

void IniPutInt(IniFile &ini, const std::string &section, const std::string &key, int value)
{
    put(ini, section, key, std::to_string(value));
}

int IniGetString(const IniFile &ini, const std::string &section, const std::string &key,
                 std::string &value)
{
    const std::string *raw = findValue(ini, section, key);
    if (!raw)
        return 0;
    // Only a value starting with a quote is unescaped; others come back as the trimmed text
    // stored. Returns 0 with value untouched when missing.
    value = !raw->empty() && raw->front() == '"' ? unquote(*raw) : *raw;
    return 1;
}

int IniGetInt(const IniFile &ini, const std::string &section, const std::string &key, int &value)
{
    const std::string *raw = findValue(ini, section, key);
    if (!raw || raw->empty())
        return 0;
    size_t i = 0;
    const bool negative = (*raw)[0] == '-';
    if ((*raw)[0] == '-' || (*raw)[0] == '+')
        i = 1;
    if (i == raw->size())
        return -1;
    long long n = 0;
    for (; i < raw->size(); ++i) {
        const char c = (*raw)[i];
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
        // Returns -1 for anything but an optional sign and digits. The bound INT_MAX + 1 lets
        // -2147483648 reach INT_MIN, while the same digits unsigned fail the check below.
        if (n > static_cast<long long>(INT_MAX) + 1)
            return -1;
    }
    if (negative)
        n = -n;
    if (n > INT_MAX)
        return -1;
    value = static_cast<int>(n);
    return 1;
}

std::string IniText(const IniFile &ini)
{
    std::string text;
    for (const IniSection &s : ini.sections) {
        // Each item is written as key = value, and a blank line follows each section.
        text += "[" + s.name + "]\r\n";
        for (const IniItem &item : s.items)
            text += item.key + " = " + item.value + "\r\n";
        text += "\r\n";
    }
    return text;
}

IniFile IniParse(const std::string &text)
{
    IniFile ini;
    // Retaken right after each push_back, since the push may move the storage; item lines before
    // the first header are dropped.
    IniSection *current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = trim(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // The name is the trimmed text up to the first ]; the rest is ignored.
            const size_t close = line.find(']');
            if (close == std::string::npos)
                continue;
            ini.sections.push_back({trim(line.substr(1, close - 1)), {}});
            current = &ini.sections.back();
            continue;
        }
        // Split at the first =, so a value may hold = signs; quoted values keep their quotes until
        // IniGetString.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || !current)
            continue;
        current->items.push_back({trim(line.substr(0, eq)), trim(line.substr(eq + 1))});
    }
    return ini;
}
