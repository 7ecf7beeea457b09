// The sixteen parameter words by the names of the parameter panel, and the texts its selectors
// show for their values.
#pragma once

#include <cstdint>
#include <string>

// "POWER", "POWER MODE", ... "TEMP COMP", and "SPARE" for word 15, which has no control.
const char *ParamName(int word);
// The selector text of `value` for word `word` ("STAT", "ON TOL"); "" for a word without a
// selector and for a value its selector does not list.
std::string ParamValueText(int word, uint16_t value);
// The word a name means: case does not count, and '_' or '-' may stand for a blank
// ("tt_up"); -1 for no word.
int FindParamWord(const std::string &name);
// A value for word `word`: decimal 0..65535, or one of its selector texts (as names are
// matched). False with a reason otherwise.
bool ParseParamValue(int word, const std::string &text, uint16_t &value, std::string &reason);
// One line per word: name, tab, value, and for a selector a tab and its text; LF line ends.
std::string ParamsAsText(const uint16_t words[16]);
// A JSON object keyed by name: {"POWER": {"word": 0, "value": 500}, "POWER MODE": {"word": 1,
// "value": 0, "text": "STAT"}, ...}.
std::string ParamsAsJson(const uint16_t words[16]);
