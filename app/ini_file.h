// A small INI text reader and writer: sections of "key = value" items, kept in the order they
// were put. Section and key names match without regard to letter case.
#pragma once

#include <string>
#include <vector>

struct IniItem {
    std::string key;
    std::string value; // as written after the equals sign: quoted strings keep their quotes
};

struct IniSection {
    std::string name;
    std::vector<IniItem> items;
};

struct IniFile {
    std::vector<IniSection> sections;
};

// Puts a value, replacing the item if the key exists; new sections and keys go at the end.
// Strings are stored quoted, with backslash escapes.
void IniPutString(IniFile &ini, const std::string &section, const std::string &key,
                  const std::string &value);
void IniPutInt(IniFile &ini, const std::string &section, const std::string &key, int value);

// Returns greater than 0 when the key is found; a quoted value is unquoted and unescaped.
int IniGetString(const IniFile &ini, const std::string &section, const std::string &key,
                 std::string &value);
// Returns 1 when the key holds a valid integer, 0 when it is missing or empty, negative when it
// holds something else. `value` is set only on 1.
int IniGetInt(const IniFile &ini, const std::string &section, const std::string &key, int &value);

// The file text: CR LF line ends, one empty line after every section.
std::string IniText(const IniFile &ini);
// Reads text as written by IniText, and also LF line ends, blanks around names and values, and
// comment lines starting with ';'. Lines that are neither a section nor an item are skipped.
IniFile IniParse(const std::string &text);
