#include "display/display.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "recorder/recorder.h"

std::string RecordFilePath;
uint32_t RowsTried;
uint32_t RowsFailed;

std::string RecordRowText(const std::string &date, const std::string &time, uint16_t raw,
                          uint16_t temp)
{
    return date + '\t' + time + '\t' + std::to_string(raw) + '\t' + std::to_string(temp) + "\r\n";
}

void WriteRecordHeader()
{
    AppendFileBytes(RecordFilePath, std::string(RecordHeaderBytes, RecordHeaderSize));
}

void AppendRecordRow()
{
    ++RowsTried;
    // The file is opened and closed per row, so another program may open it between rows. A row
    // that cannot be written is skipped and the run goes on; the run's closing message tells.
    if (RecordFilePath.empty() ||
        !AppendFileBytes(RecordFilePath,
                         RecordRowText(DateStr(), TimeStr(), SensorData[Raw], SensorData[Temp])))
        ++RowsFailed;
}
