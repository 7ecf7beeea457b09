/*
 * Backs the change log window and the box shown when another sensor answers on a link.
 * RefreshChangeLogWindow reads the log file, keeps the entries that pass the filter, newest first,
 * in the file-scope vector `shown`, and fills the table from it; showChosen and the Load button
 * look up `shown` by the table's selected row, so the table and `shown` must be rebuilt together.
 * StartTraceability registers onSwap, which resets the compare's sensor sources and offers to load
 * the words last written to that link. LoadWordsIntoEditor only changes the editor; nothing
 * reaches the sensor until SEND.
 */
#include "app/traceability.h"

#include "connection/sensor_swap.h"
#include "params/compare.h"
#include "params/params.h"
#include "platform/tool_windows.h"
#include "platform/ui.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// The entries the table shows, in its order.
std::vector<ChangeLogEntry> shown;

// The byte goes through unsigned char because std::tolower is undefined for negative values other
// than EOF.
std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "TOLERANCE 300 -> 250, HYSTERESIS 50 -> 60"; the whole set when nothing was read before.
std::string changes(const ChangeLogEntry &e)
{
    // Without a before snapshot there is nothing to compare against, so only the target decides
    // the text.
    if (!e.beforeKnown)
        return e.target == "EEPROM" ? "EEPROM not read before" : "no words read before";
    std::string text;
    // Only words whose before and after differ are listed, comma-joined from the second one on; an
    // entry with every word equal gives "no change".
    for (int i = 0; i < ChangeLogWords; ++i)
        if (e.before[i] != e.after[i])
            text += (text.empty() ? "" : ", ") + std::string(ParamWordName(i)) + " " +
                    std::to_string(e.before[i]) + " -> " + std::to_string(e.after[i]);
    return text.empty() ? "no change" : text;
}

void showChosen()
{
    // The bounds check keeps shown[row] valid; a row of -1 (nothing chosen) shows only the log
    // path.
    const int row = ToolSelectedRow(TOOL_LOG, "CBF_TableLog");
    std::string text = "Change log: " + ChangeLogPath();
    if (row >= 0 && row < static_cast<int>(shown.size())) {
        text += "\nChosen: ";
        for (int i = 0; i < ChangeLogWords; ++i)
            text += std::string(i ? ", " : "") + ParamWordName(i) + " " +
                    std::to_string(shown[row].after[i]);
    }
    SetToolText(TOOL_LOG, "CBF_DispLogInfo", text);
    // Load is dimmed only while no row is chosen.
    SetToolDimmed(TOOL_LOG, "CBF_ButtonLogLoad", row < 0);
}

// The sensor that answers now is not the one that answered here last.
void onSwap(const SensorSwap &swap)
{
    const std::string head = "Another sensor answers on " + swap.link + ".\nBefore: " + swap.was +
                             "\nNow: " + swap.now + "\n\n";
    // What the compare holds of the sensor was read from the one that is gone: its RAM is what
    // the new sensor just reported, its EEPROM unknown until read.
    ParamSource &ram = CompareSources[SOURCE_RAM];
    // The RAM source is emptied first, so it counts as valid only when LastParamsRead has words to
    // give.
    ram = ParamSource{};
    ram.valid = LastParamsRead(ram.words);
    if (!ram.valid)
        ram.note = "not read";
    CompareSources[SOURCE_EEPROM] = ParamSource{};
    CompareSources[SOURCE_EEPROM].note = "not read";
    ChangeLogEntry last;
    // The whole log is read again on each swap; with no entry for this link the sources stay reset
    // and the editor is untouched.
    if (!LastWriteForLink(ReadChangeLog(ChangeLogPath()), swap.link, last)) {
        MessagePopup("SENSOR CHANGED", head + "No parameters were written to this link yet.");
        return;
    }
    if (!ConfirmPopup("SENSOR CHANGED",
                      head + "Load the parameters last written to this link (" + last.time + ", " +
                          last.target + ", to " + last.ident +
                          ") into the editor?\nThe parameter compare then shows what SEND "
                          "would change; nothing is sent until you press SEND."))
        return;
    // Runs only after the user confirms; the compare then opens on the loaded words.
    LoadWordsIntoEditor(last.after);
    OpenCompareWindow();
}

} // namespace

void StartTraceability(const std::string &settingsDir)
{
    // The directory and face are set before onSwap is registered, so a swap reported later reads
    // the log from `settingsDir`.
    ChangeLogDir = settingsDir;
    ChangeLogFace = "window";
    SetSensorSwapHandler(onSwap);
}

void LoadWordsIntoEditor(const uint16_t words[ChangeLogWords])
{
    // Only the first ParamWordCount words are copied into SensorParams; the controls and their
    // dimming then follow SensorParams.
    std::copy_n(words, ParamWordCount, SensorParams);
    ParamsToControls();
    UpdateParamDimming();
    // The compare is refreshed only while its window is shown, and its editor source is read again
    // first so it reflects the new words.
    if (IsToolWindowVisible(TOOL_COMPARE)) {
        ReadEditorSource();
        RefreshCompareWindow();
    }
}

void RefreshChangeLogWindow()
{
    // The filter is lowercased like each ident, so the substring match ignores case; an empty
    // filter keeps every entry.
    const std::string filter = lower(GetToolText(TOOL_LOG, "CBF_EditLogFilter"));
    std::vector<ChangeLogEntry> entries = ReadChangeLog(ChangeLogPath());
    shown.clear();
    // Walking back to front puts the log's last entry in row 1; entries are moved out because
    // `entries` is not used afterwards.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (filter.empty() || lower(it->ident).find(filter) != std::string::npos)
            shown.push_back(std::move(*it));
    std::vector<std::string> rows;
    std::vector<std::vector<ToolCell>> cells;
    for (const ChangeLogEntry &e : shown) {
        // Row labels count from 1 in shown order, e.g. three matches give rows "1", "2", "3".
        rows.push_back(std::to_string(rows.size() + 1));
        // The Echo cell is flagged whenever the echo is anything other than "confirmed".
        cells.push_back({{e.time},
                         {e.face},
                         {e.link},
                         {e.ident},
                         {e.target},
                         {e.echo, e.echo != "confirmed"},
                         {changes(e)}});
    }
    SetToolTable(TOOL_LOG, "CBF_TableLog",
                 {"Time", "From", "Link", "Identification", "Target", "Echo", "Changed"}, rows,
                 cells);
    // Called after the table is rebuilt, so the info text and the Load button match the new rows.
    showChosen();
}

void ResetTraceabilityState()
{
    shown.clear();
    ResetChangeLogState();
    ResetSensorSwapState();
}

KESTRA_CTRL_CALLBACK(CBF_MenuChangeLog)
{
    // The window is shown, then filled from the file as it is now.
    if (event == EVENT_COMMIT) {
        ShowToolWindow(TOOL_LOG);
        RefreshChangeLogWindow();
    }
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_EditLogFilter)
{
    if (event == EVENT_COMMIT)
        RefreshChangeLogWindow();
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonLogRefresh)
{
    if (event == EVENT_COMMIT)
        RefreshChangeLogWindow();
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_TableLog)
{
    // A change of the chosen row updates the info text and the Load button.
    if (event == EVENT_VAL_CHANGED)
        showChosen();
    return 0;
}

KESTRA_HELP_ONLY_CALLBACK(CBF_DispLogInfo);

KESTRA_CTRL_CALLBACK(CBF_ButtonLogLoad)
{
    if (event != EVENT_COMMIT)
        return 0;
    const int row = ToolSelectedRow(TOOL_LOG, "CBF_TableLog");
    // A row outside `shown` is ignored; a valid one only goes into the editor.
    if (row >= 0 && row < static_cast<int>(shown.size()))
        LoadWordsIntoEditor(shown[row].after);
    return 0;
}
