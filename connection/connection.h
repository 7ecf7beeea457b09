// Connection settings: LinkSettings, "ComSettings.cfg", the server history "IPComboBox.cfg",
// the connection attempt and the baud-rate change.
#pragma once

#include <cstdint>
#include <string>

struct LinkSettingsBlock {
    uint16_t CommunicationProtocol = 0; // 0 RS-232, 1 TCP/IP
    uint16_t ComPort = 1;
    uint16_t BaudIndex = 1; // 0..4: 9600, 19200, 38400, 57600, 115200
    std::string Server;     // up to 255 characters
    std::string PortText;   // up to 31 characters
    int32_t PortNumber = 0;
};
extern LinkSettingsBlock LinkSettings;

void ReadComSettings();
void WriteComSettings();
void ShowProtocolControls();
void TryToConnect();
void ChangeBaudrate();
void LoadServerHistory();
void UpdateServerHistory();
void ResetConnectionState();
