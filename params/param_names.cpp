/*
 * Maps each of the sixteen parameter words to a name and its selector texts through one fixed
 * table, and builds name lookup, value parsing and two whole-block dumps on it. FindParamWord and
 * ParseParamValue pass the user's text through folded before comparing it with the table's
 * upper-case entries, so matching ignores case and takes '_' or '-' for a blank. ParamsAsText and
 * ParamsAsJson walk the table in word order and add a selector text only where ParamValueText
 * finds one.
 */
#include "params/param_names.h"

#include <cctype>
#include <vector>

namespace {

struct ParamInfo {
    const char *name;
    // texts[v] is the text of value v, so a selector's values run from 0 up to its size minus one.
    std::vector<const char *> texts; // selector texts by value; empty: a plain number
};

// Indexed by word number in ParamWord order; every function below assumes exactly sixteen entries.
const ParamInfo params[16] = {
    {"POWER", {}},
    {"POWER MODE", {"STAT", "DYN"}},
    {"DYN WIN LO", {}},
    {"DYN WIN HI", {}},
    {"AVERAGE", {}},
    {"OUTPUT MODE", {"DIRECT", "INVERSE"}},
    {"HOLD", {}},
    {"THRESHOLD MODE", {"LOW", "HI", "WIN"}},
    {"THRESHOLD TRACING", {"OFF", "ON TOL", "ON", "EXT"}},
    {"TT UP", {}},
    {"TT DOWN", {}},
    {"TEACH VALUE", {}},
    {"TOLERANCE", {}},
    {"HYSTERESIS", {}},
    {"TEMP COMP", {"OFF", "ON"}},
    {"SPARE", {}},
};

// Upper-cases each byte and turns '_' and '-' into blanks: "tt_up" becomes "TT UP", "on-tol"
// becomes "ON TOL", matching the table's spelling.
std::string folded(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '_' || c == '-'
                   ? ' '
                   : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

const char *ParamName(int word)
{
    return word >= 0 && word < 16 ? params[word].name : "";
}

std::string ParamValueText(int word, uint16_t value)
{
    // Any value of a plain-number word (its list is empty) also gives the empty string.
    if (word < 0 || word >= 16 || value >= params[word].texts.size())
        return {};
    return params[word].texts[value];
}

int FindParamWord(const std::string &name)
{
    const std::string wanted = folded(name);
    for (int word = 0; word < 16; ++word)
        if (wanted == params[word].name)
            return word;
    return -1;
}

bool ParseParamValue(int word, const std::string &text, uint16_t &value, std::string &reason)
{
    // At most five digits keeps stoul far from overflow; "65536" to "99999" pass this test, are
    // turned down below and fall through to the text match, which they cannot win.
    if (!text.empty() && text.size() <= 5 &&
        text.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long number = std::stoul(text);
        if (number <= 65535) {
            value = static_cast<uint16_t>(number);
            return true;
        }
    }
    // word must be 0..15: unlike the lookups above, params[word] is read unchecked here.
    const std::vector<const char *> &texts = params[word].texts;
    for (size_t i = 0; i < texts.size(); ++i)
        if (folded(text) == texts[i]) {
            value = static_cast<uint16_t>(i);
            return true;
        }
    // For word 1 and "x" the reason reads: POWER MODE takes a number 0..65535 or STAT, DYN, not
    // "x".
    reason = std::string(params[word].name) + " takes a number 0..65535";
    for (size_t i = 0; i < texts.size(); ++i)
        reason += (i == 0 ? " or " : ", ") + std::string(texts[i]);
    reason += ", not \"" + text + "\"";
    return false;
}

std::string ParamsAsText(const uint16_t words[16])
{
    std::string out;
    for (int word = 0; word < 16; ++word) {
        out += std::string(params[word].name) + '\t' + std::to_string(words[word]);
        if (const std::string text = ParamValueText(word, words[word]); !text.empty())
            out += '\t' + text;
        out += '\n';
    }
    return out;
}

std::string ParamsAsJson(const uint16_t words[16])
{
    std::string out = "{\n";
    for (int word = 0; word < 16; ++word) {
        out += "  \"" + std::string(params[word].name) + "\": {\"word\": " + std::to_string(word) +
               ", \"value\": " + std::to_string(words[word]);
        if (const std::string text = ParamValueText(word, words[word]); !text.empty())
            out += ", \"text\": \"" + text + "\"";
        // No comma after word 15, the last member of the object.
        out += word < 15 ? "},\n" : "}\n";
    }
    return out + "}\n";
}
