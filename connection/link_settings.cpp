/*
 * Moves the five stored link settings between LinkSettings and the settings file, by way of
 * ComSettingsLines parsed from or formatted for the file's bytes.
 */
#include "connection/link_settings.h"

#include "connection/settings_files.h"
#include "platform/files.h"

LinkSettingsBlock LinkSettings;

bool LoadComSettingsFile(const std::string &path)
{
    ComSettingsLines lines;
    std::string bytes;
    const long long size = FileSize(path);
    // The second argument tells ParseComSettings whether the whole file was read, that is, whether
    // ReadFileHead got at least FileSize's count of bytes.
    if (size < 0 || !ReadFileHead(path, SettingsReadLimit, bytes) ||
        !ParseComSettings(bytes, static_cast<long long>(bytes.size()) >= size, lines))
        return false;
    // LinkSettings changes only after the parse succeeded.
    LinkSettings.CommunicationProtocol = lines.protocol;
    LinkSettings.ComPort = lines.comPort;
    LinkSettings.BaudIndex = lines.baudIndex;
    LinkSettings.Server = lines.server;
    LinkSettings.PortText = lines.portText;
    return true;
}

bool SaveComSettingsFile(const std::string &path)
{
    ComSettingsLines lines;
    lines.protocol = LinkSettings.CommunicationProtocol;
    lines.comPort = LinkSettings.ComPort;
    lines.baudIndex = LinkSettings.BaudIndex;
    lines.server = LinkSettings.Server;
    lines.portText = LinkSettings.PortText;
    return WriteFileAtomic(path, FormatComSettings(lines));
}
