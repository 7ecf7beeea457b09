#include "app/callbacks.h"
#include "app/panels.h"
#include "display/display.h"
#include "platform/clock.h"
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
        MessagePopup("ATTENTION!", RecordNoticeText(36));
        RecordFilePath = chosen;
        showRecordFilePath();
        // An existing file starts afresh; if another program holds it, the header is appended.
        DeleteFile(RecordFilePath);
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
