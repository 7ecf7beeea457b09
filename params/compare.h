// Parameter compare: the editor, the sensor's RAM and EEPROM and a parameter file side by side,
// word by word, and what SEND would change.
#pragma once

#include "params/params.h"

#include <cstdint>
#include <string>

enum CompareSource { SOURCE_EDITOR, SOURCE_RAM, SOURCE_EEPROM, SOURCE_FILE, SourceCount };

struct ParamSource {
    bool valid = false;
    std::string note; // why a source has no words ("not read", "no reply", a file error)
    uint16_t words[ParamWordCount] = {};
};

// ParamName (params/param_names.h).
const char *ParamWordName(int word);
// The value as a number, with the panel's name for the codes of the selector words: "1 (DYN)".
std::string ParamWordText(int word, uint16_t value);
// True when some valid source holds another value for `word` than the editor (or than the
// first valid source when the editor has none).
bool WordDiffers(const ParamSource sources[SourceCount], int word);
// A source's word differs from the editor's; false when either is not valid.
bool DiffersFromEditor(const ParamSource sources[SourceCount], int source, int word);
// Words of `changed` that differ from `base`, as " NAME a → b, ..." with their count.
std::string ParamChangesText(const ParamSource &base, const ParamSource &changed, int &count);
// What SEND to `target` (RAM, EEPROM or FILE_TARGET) will change, for the compare window.
std::string SendSummary(const ParamSource sources[SourceCount], uint16_t target,
                        const std::string &fileName);

// The compare window's sources as last read; the editor column is read on every refresh.
extern ParamSource CompareSources[SourceCount];
// The editor column from the PARAP controls, as SEND would take them; SensorParams unchanged.
void ReadEditorSource();
// RAM and EEPROM from the sensor. The EEPROM is read by loading it into RAM, so the RAM is
// written back afterwards. Refused while a transfer or run holds the link.
void ReadSensorSources();
// Loads a parameter file into the file column; ParamFilePath is not touched.
void ReadFileSource(const std::string &path);
// Shows the window, refreshes the editor column and (first time) the last parameter file.
void OpenCompareWindow();
// While the window is open: the editor column read again and the window refreshed. Runs on
// every edit of a PARAP control once the window was opened, and after GET.
void FollowEditor();
// Fills the window from CompareSources and TransferTarget.
void RefreshCompareWindow();
void ResetCompareState();
