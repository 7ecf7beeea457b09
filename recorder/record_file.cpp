#include "app/callbacks.h"
#include "app/panels.h"
#include "display/display.h"
#include "platform/clock.h"
#include "platform/data_files.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "recorder/recorder.h"

namespace {

const char *const DefaultRecordFile = "RecordFile.dat";

void showRecordFilePath()
{
    ResetTextBox(RECP, "CBF_DispRecFile", "");
    ResetTextBox(RECP, "CBF_DispRecFile", RecordFilePath);
}

} // namespace

std::string RecordNoticeText(int blanks)
{
    return " Make sure, that the file is not opened by any other program." +
           std::string(static_cast<size_t>(blanks), ' ') + "\n Otherwise it can not be saved.";
}

std::string KeepFormerContents(const std::string &path)
{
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
    if (!kept.empty())
        return "\n Its former contents were kept as \n " + kept;
    return "\n Its former contents could not be moved aside (" + reason +
           "): the new rows follow them in the same file.";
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
        // if that fails, the header goes after the old rows rather than over them.
        MessagePopup("ATTENTION!", RecordNoticeText(36) + KeepFormerContents(chosen));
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
