// Which link reaches the sensor, LinkSettings, and its file "ComSettings.cfg".
#pragma once

#include <cstdint>
#include <string>

struct LinkSettingsBlock {
    uint16_t CommunicationProtocol = 0; // 0 RS-232, 1 TCP/IP
    uint16_t ComPort = 1;
    uint16_t BaudIndex = 1; // 0..4: 9600, 19200, 38400, 57600, 115200
    std::string Server;     // up to 255 characters
    std::string PortText;   // up to 31 characters
    int32_t PortNumber = 0; // PortText converted when the link opens
};
extern LinkSettingsBlock LinkSettings;

// "ComSettings.cfg" at `path` into LinkSettings; false (LinkSettings unchanged) when the file is
// missing, unreadable or shorter than its five lines.
bool LoadComSettingsFile(const std::string &path);
// LinkSettings into "ComSettings.cfg" at `path`, replacing it whole.
bool SaveComSettingsFile(const std::string &path);
