#include "link/codec.h"
#include "params/param_file.h"
#include "params/params.h"
#include "platform/data_files.h"
#include "platform/files.h"
#include "platform/ui.h"

namespace {

const char *const DefaultFileName = "Parameter.ini";
const char *const FileFilter = "*.ini";
const char *const PopupTitle = "Parameter";

// Opens the file popup from the last chosen path; true and ParamFilePath updated on a
// selection, false on cancel or error.
bool chooseParamFile()
{
    const std::string start = ParamFilePath.empty() ? DataDir() : ParamFilePath;
    std::string chosen;
    if (FileSelectPopup(start, DefaultFileName, FileFilter, PopupTitle, chosen) <= 0)
        return false;
    ParamFilePath = chosen;
    return true;
}

} // namespace

FileOutcome SaveParamFile()
{
    if (!chooseParamFile())
        return FileOutcome::Cancelled;
    ControlsToParams();
    ParamsToWire();
    // Written whole or not at all: a failed save never leaves half a file behind.
    if (WriteFileAtomic(ParamFilePath, FormatParamFile(ParamWire)))
        return FileOutcome::Done;
    MessagePopup("ATTENTION!", "The parameter file could not be written:\n" + ParamFilePath +
                                   "\n\nThe parameters were not saved.");
    return FileOutcome::Failed;
}

FileOutcome LoadParamFile()
{
    if (!chooseParamFile())
        return FileOutcome::Cancelled;
    std::string reason;
    uint16_t words[ParamFileWords];
    if (ReadParamFile(ParamFilePath, words, reason)) {
        for (int i = 0; i < ParamFileWords; ++i)
            ParamWire[i] = words[i];
        WireToParams();
        ParamsToControls();
        UpdateParamDimming();
        return FileOutcome::Done;
    }
    // A load that changes nothing must not pass for one that worked.
    MessagePopup("ATTENTION!", "The parameter file could not be read:\n" + ParamFilePath + "\n" +
                                   reason + "\n\nThe parameters were not changed.");
    return FileOutcome::Failed;
}
