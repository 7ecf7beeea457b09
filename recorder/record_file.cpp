#include "app/callbacks.h"
#include "app/panels.h"
#include "display/display.h"
#include "platform/clock.h"
#include "platform/data_files.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "recorder/recorder.h"

#include <cerrno>
#include <cstring>

namespace {

const char *const DefaultRecordFile = "RecordFile.dat";

void showRecordFilePath()
{
    ResetTextBox(RECP, "CBF_DispRecFile", "");
    ResetTextBox(RECP, "CBF_DispRecFile", RecordFilePath);
}

// Why `path` cannot be opened for appending (created when missing); "" when it can.
std::string appendProblem(const std::string &path)
{
    errno = 0;
    const int file = OpenAppendFile(path);
    if (file < 0) {
        const int error = errno;
        const std::string refusal = WriteRefusal(path);
        return !refusal.empty() ? refusal
               : error          ? std::string(std::strerror(error))
                                : std::string("the system gave no reason");
    }
    CloseAppendFile(file);
    return {};
}

} // namespace

std::string RecordNoticeText(int blanks)
{
    return " Make sure, that the file is not opened by any other program." +
           std::string(static_cast<size_t>(blanks), ' ') + "\n Otherwise it can not be saved.";
}

std::string KeepFormerContents(const std::string &path, bool &usable)
{
    usable = true;
    std::string head;
    const long long size = FileSize(path);
    // Nothing recorded yet: an empty file or a bare header is simply started again.
    if (size <= 0 || (size == RecordHeaderSize && ReadFileHead(path, size, head) &&
                      head == std::string(RecordHeaderBytes, RecordHeaderSize))) {
        DeleteFile(path);
        return {};
    }
    std::string reason;
    const std::string kept = MoveFileAside(path, reason);
    if (kept.empty()) {
        if (const std::string why = appendProblem(path); !why.empty()) {
            usable = false;
            return "\n It can neither be moved aside (" + reason + ") nor written (" + why +
                   "): it keeps its former contents. Choose another file.";
        }
        return "\n Its former contents could not be moved aside (" + reason +
               "): the new rows follow them in the same file.";
    }
    // The fresh file must come to be where the old one was; else the old one goes back.
    const std::string why = appendProblem(path);
    if (why.empty())
        return "\n Its former contents were kept as \n " + kept;
    usable = false;
    std::string back;
    if (MoveFileBack(kept, path, back))
        return "\n It cannot be started afresh (" + why +
               "): it keeps its former contents. Choose another file.";
    return "\n It cannot be started afresh (" + why + "); its former contents are kept as \n " +
           kept;
}

void SelectRecordFile()
{
    std::string chosen;
    const int result =
        FileSelectPopup(RecordFilePath, DefaultRecordFile, "*.dat", "FILENAME!", chosen);
    if (result <= 0) {
        MessagePopup("ATTENTION!", "No filename was choosen! \nRecording will not be done! ");
        // The path box keeps its text; the empty path keeps rows from going anywhere.
        RecordFilePath.clear();
        return;
    }
    if (result == FILE_SELECT_EXISTING) {
        if (!ConfirmPopup("ATTENTION!",
                          "File already exist! \nDo you want to select existing file?"))
            return;
        // An existing file starts afresh, and what it held is kept beside it under a new name;
        // if that fails, the header goes after the old rows rather than over them. A file that
        // can be neither started afresh nor written stays as it was, and is not chosen.
        bool usable = true;
        const std::string kept = KeepFormerContents(chosen, usable);
        MessagePopup("ATTENTION!", RecordNoticeText(36) + kept);
        if (!usable)
            return;
        RecordFilePath = chosen;
        showRecordFilePath();
        WriteRecordHeader();
        return;
    }
    RecordFilePath = chosen;
    showRecordFilePath();
    WriteRecordHeader();
}

KESTRA_CTRL_CALLBACK(CBF_ButtonSelRecFile)
{
    if (event == EVENT_COMMIT)
        SelectRecordFile();
    return 0;
}

KESTRA_HELP_ONLY_CALLBACK(CBF_DispRecFile);
