/*
 * Fills the compare window's four columns: the editor from the PARAP controls, the sensor's RAM
 * and EEPROM over the link, and a parameter file from disk. RefreshCompareWindow lays them out
 * word by word, adds a Differs column and places SendSummary's text below. CompareSources keeps
 * what was last read; once the window has been opened, FollowEditor re-reads the editor column on
 * edits. The EEPROM can be read only by loading it into RAM, so readEeprom writes the RAM words
 * back afterwards. Any failure of that write-back stays in restoreWarning and in the summary until
 * the next sensor read or a reset.
 */
#include "params/compare.h"

#include "app/panels.h"
#include "connection/connection.h"
#include "link/codec.h"
#include "link/link.h"
#include "link/run_flag.h"
#include "link/transactions.h"
#include "params/change_log.h"
#include "params/param_file.h"
#include "params/param_names.h"
#include "platform/files.h"
#include "platform/tool_windows.h"
#include "platform/ui.h"

#include <algorithm>

ParamSource CompareSources[SourceCount];

namespace {

const char *const sourceNames[SourceCount] = {"Editor", "RAM", "EEPROM", "File"};

// Remembered even when the file failed to load; the column heading then shows the reason instead
// of the name.
std::string compareFilePath; // the file column's file; "" until one was chosen
bool fileTried = false;      // the last parameter file was offered once
std::string restoreWarning;  // set when the RAM could not be written back

// Words of `changed` that differ from `base`, as "NAME a → b, ...".
std::string changes(const ParamSource &base, const ParamSource &changed, int &count)
{
    std::string text;
    count = 0;
    for (int w = 0; w < ParamWordCount; ++w) {
        if (base.words[w] == changed.words[w])
            continue;
        // The first change is preceded by a space and the others by ", ". Two differing words give
        // " A 1 → 2, B 0 → 3" with count 2.
        text += (count++ ? ", " : " ") + std::string(ParamName(w)) + " " +
                ParamWordText(w, base.words[w]) + " → " + ParamWordText(w, changed.words[w]);
    }
    return text;
}

std::string wordsText(int count)
{
    return std::to_string(count) + (count == 1 ? " word" : " words");
}

std::string targetChange(const ParamSource &target, const ParamSource &editor, const char *name)
{
    int count = 0;
    const std::string list = changes(target, editor, count);
    if (count == 0)
        return std::string(name) + " already holds the editor's words.";
    return std::string(name) + " changes " + wordsText(count) + ":" + list + ".";
}

std::string baseName(const std::string &path)
{
    // Either separator counts, so both Windows and POSIX paths lose their folders.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One CmdReadParams exchange into `source`; a dead link ends in LinkTimeout like every exchange.
bool readParamsInto(ParamSource &source)
{
    CurrentCommand = CmdReadParams;
    BuildRequest(CmdReadParams, 0);
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    if (RxRemaining != 0) {
        source.note = "no reply";
        LinkTimeout();
        return false;
    }
    DecodeParamReply();
    // A wrong reply does not call LinkTimeout, so the link stays in use. RxRemaining is 0 then,
    // which lets readEeprom go on and restore the RAM.
    if (ParamWire[0] != ReplyHeader || ParamWire[1] != CmdReadParams) {
        source.note = "wrong reply";
        return false;
    }
    // The sixteen words follow the two header words, the reply marker and the command.
    std::copy_n(ParamWire + 2, ParamWordCount, source.words);
    source.valid = true;
    source.note.clear();
    return true;
}

void readEeprom(ParamSource &eeprom, const ParamSource &ram)
{
    // The sensor shows its EEPROM only by loading it into RAM.
    CurrentCommand = CmdLoadEeprom;
    BuildRequest(CmdLoadEeprom, 0);
    WriteFrame(TcpWriteTimeoutMs);
    AwaitEcho(2);
    if (!LinkOk) {
        eeprom.note = "no reply";
        return;
    }
    if (readParamsInto(eeprom))
        NoteEepromRead(eeprom.words, IdentDisplayText(IdentText, sizeof IdentText));
    // Set only when the read got no full reply, and LinkTimeout has then already run. No
    // write-back is tried over a link that has stopped answering.
    if (RxRemaining != 0) {
        restoreWarning = "The sensor stopped answering: its RAM may now hold the EEPROM's words.";
        return;
    }
    // The RAM words read before the load are put into ParamWire ahead of the CmdWriteParams
    // request that restores them.
    std::copy_n(ram.words, ParamWordCount, ParamWire);
    CurrentCommand = CmdWriteParams;
    FlushLink();
    BuildRequest(CmdWriteParams, 0);
    WriteFrame(TcpWriteTimeoutMs);
    // The whole write frame must come back as its echo; anything less clears LinkOk.
    AwaitEcho(FrameWords);
    if (!LinkOk)
        restoreWarning = "The RAM could not be written back: it may now hold the EEPROM's words.";
}

} // namespace

std::string ParamChangesText(const ParamSource &base, const ParamSource &changed, int &count)
{
    return changes(base, changed, count);
}

const char *ParamWordName(int word)
{
    return ParamName(word);
}

std::string ParamWordText(int word, uint16_t value)
{
    const std::string name = ParamValueText(word, value);
    // A word with no panel name for its value shows as the bare number, such as "7".
    return std::to_string(value) + (name.empty() ? "" : " (" + name + ")");
}

bool DiffersFromEditor(const ParamSource sources[SourceCount], int source, int word)
{
    // The editor column itself is never marked, because it is the thing the other columns are
    // compared with.
    return source != SOURCE_EDITOR && sources[SOURCE_EDITOR].valid && sources[source].valid &&
           sources[source].words[word] != sources[SOURCE_EDITOR].words[word];
}

bool WordDiffers(const ParamSource sources[SourceCount], int word)
{
    // The first valid source is the reference. That is the editor when it is valid, since
    // SOURCE_EDITOR is index 0. With no valid source, or only one, nothing differs.
    const ParamSource *first = nullptr;
    for (int s = 0; s < SourceCount; ++s) {
        if (!sources[s].valid)
            continue;
        if (!first)
            first = &sources[s];
        else if (sources[s].words[word] != first->words[word])
            return true;
    }
    return false;
}

std::string SendSummary(const ParamSource sources[SourceCount], uint16_t target,
                        const std::string &fileName)
{
    const ParamSource &editor = sources[SOURCE_EDITOR];
    const ParamSource &ram = sources[SOURCE_RAM];
    const ParamSource &eeprom = sources[SOURCE_EEPROM];
    const ParamSource &file = sources[SOURCE_FILE];
    if (!editor.valid)
        return "The editor's words could not be read.";
    switch (target) {
    case RAM:
        if (!ram.valid)
            return "SEND to RAM: read the sensor to see what it will change.";
        return "SEND to RAM: " + targetChange(ram, editor, "the RAM");
    case EEPROM: {
        // Both comparisons are given, because an EEPROM send changes the RAM as well as the
        // EEPROM.
        std::string text = "SEND to EEPROM writes the RAM, then saves it to the EEPROM. ";
        text += ram.valid ? targetChange(ram, editor, "The RAM") : "The RAM was not read.";
        text += " ";
        text +=
            eeprom.valid ? targetChange(eeprom, editor, "The EEPROM") : "The EEPROM was not read.";
        return text;
    }
    case FILE_TARGET: {
        std::string text = "SEND to FILE writes all 16 words to the file chosen then.";
        // Without a valid file column only the general sentence is shown, since the chosen file's
        // contents are not known.
        if (file.valid) {
            int count = 0;
            const std::string list = changes(file, editor, count);
            text += count == 0 ? " " + fileName + " holds the editor's words."
                               : " Over " + fileName + " it changes " + wordsText(count) + ":" +
                                     list + ".";
        }
        return text;
    }
    default:
        return "SEND has no target.";
    }
}

void ReadEditorSource()
{
    uint16_t saved[ParamWordCount];
    // ControlsToParams writes into SensorParams, so the sensor's words are saved first and put
    // back afterwards.
    std::copy_n(SensorParams, ParamWordCount, saved);
    // The same reading of the controls as SEND's, with SensorParams put back afterwards.
    ControlsToParams();
    std::copy_n(SensorParams, ParamWordCount, CompareSources[SOURCE_EDITOR].words);
    std::copy_n(saved, ParamWordCount, SensorParams);
    CompareSources[SOURCE_EDITOR].valid = true;
    CompareSources[SOURCE_EDITOR].note.clear();
}

void ReadSensorSources()
{
    // A run, a recording or a transfer that dims the SEND button is holding the link, so nothing
    // is sent.
    if (RunFlag == 1 || IsCtrlDimmed(MAINP, "CBF_ButtonSend")) {
        MessagePopup("ATTENTION!", "The sensor is busy with GO, a recording or a transfer.\n"
                                   "Stop it, then read the sensor again.");
        return;
    }
    ParamSource &ram = CompareSources[SOURCE_RAM];
    ParamSource &eeprom = CompareSources[SOURCE_EEPROM];
    // Both columns are emptied first, so a failed read shows its note and never the words of an
    // earlier read.
    ram = eeprom = ParamSource{};
    restoreWarning.clear();
    if (LinkSettings.CommunicationProtocol == 1 && !TcpConnected) {
        ram.note = eeprom.note = "no connection";
    } else {
        SetBusy(1);
        FlushLink();
        // The EEPROM is read only after the RAM read succeeded, because the RAM's words are needed
        // to write them back.
        if (readParamsInto(ram))
            readEeprom(eeprom, ram);
        else
            eeprom.note = "not read";
        SetBusy(0);
    }
    // The editor column is re-read on every path, including the refusal-free ones where no link
    // was available.
    ReadEditorSource();
    RefreshCompareWindow();
}

void ReadFileSource(const std::string &path)
{
    ParamSource &file = CompareSources[SOURCE_FILE];
    file = ParamSource{};
    compareFilePath = path;
    std::string text;
    std::string reason;
    // Sized for the whole file; only the first ParamWordCount words go into the column.
    uint16_t words[ParamFileWords];
    if (!ReadFileBytes(path, text))
        file.note = "cannot be opened";
    else if (!ParseParamFile(text, words, reason))
        file.note = reason;
    else {
        std::copy_n(words, ParamWordCount, file.words);
        file.valid = true;
    }
    RefreshCompareWindow();
}

void FollowEditor()
{
    if (!IsToolWindowVisible(TOOL_COMPARE))
        return;
    ReadEditorSource();
    RefreshCompareWindow();
}

void OpenCompareWindow()
{
    // Every keystroke in the editor, not only Refresh editor, reaches the editor column.
    WatchPanelEdits(PARAP, FollowEditor);
    ShowToolWindow(TOOL_COMPARE);
    // The file last saved or loaded is the one most worth comparing with.
    if (!fileTried && compareFilePath.empty() && FileExists(ParamFilePath)) {
        fileTried = true;
        ReadFileSource(ParamFilePath);
    }
    ReadEditorSource();
    RefreshCompareWindow();
}

void RefreshCompareWindow()
{
    std::vector<std::string> columns;
    for (int s = 0; s < SourceCount; ++s) {
        std::string head = sourceNames[s];
        // A valid file column adds the file's base name to its heading. An invalid column of any
        // kind shows its note, or "not read" when the note is empty.
        if (s == SOURCE_FILE && CompareSources[s].valid)
            head += "\n" + baseName(compareFilePath);
        else if (!CompareSources[s].valid)
            head += "\n(" + (CompareSources[s].note.empty() ? "not read" : CompareSources[s].note) +
                    ")";
        columns.push_back(head);
    }
    columns.emplace_back("Differs");
    std::vector<std::string> rows;
    std::vector<std::vector<ToolCell>> cells;
    for (int w = 0; w < ParamWordCount; ++w) {
        rows.emplace_back(ParamName(w));
        std::vector<ToolCell> row;
        std::string differs;
        for (int s = 0; s < SourceCount; ++s) {
            const ParamSource &src = CompareSources[s];
            const bool mark = DiffersFromEditor(CompareSources, s, w);
            row.push_back({src.valid ? ParamWordText(w, src.words[w]) : "—", mark});
            if (mark)
                differs += (differs.empty() ? "" : " ") + std::string(sourceNames[s]);
        }
        // "≠" appears only when the editor column is not valid. If it were valid, any difference
        // among sources would already have named a source as differing from the editor.
        if (differs.empty() && WordDiffers(CompareSources, w))
            differs = "≠";
        row.push_back({differs, !differs.empty()});
        cells.push_back(row);
    }
    SetToolTable(TOOL_COMPARE, "CBF_TableCompare", columns, rows, cells);
    // TransferTarget picks which send the summary describes, so changing the target calls for a
    // refresh.
    std::string summary = SendSummary(CompareSources, TransferTarget, baseName(compareFilePath));
    if (!restoreWarning.empty())
        summary += "\n" + restoreWarning;
    SetToolText(TOOL_COMPARE, "CBF_DispCompareSummary", summary);
}

void ResetCompareState()
{
    for (ParamSource &s : CompareSources)
        s = ParamSource{};
    compareFilePath.clear();
    // Cleared so that the next OpenCompareWindow offers the last parameter file again.
    fileTried = false;
    restoreWarning.clear();
}
