// The connection panel INTERFACEP: LinkSettings and "ComSettings.cfg" from and to its controls,
// the server history "IPComboBox.cfg", the connection attempt and the baud-rate change.
#pragma once

#include "connection/link_settings.h"

#include <string>

// "ComSettings.cfg" into LinkSettings and the five INTERFACEP controls; fills the COM port
// selector with the ports present plus the stored one. Called once at start-up.
void ReadComSettings();
// The five INTERFACEP controls into LinkSettings and "ComSettings.cfg" (Accept).
void WriteComSettings();
// Protocol selector into CommunicationProtocol; shows the RS-232 or the TCP/IP controls.
void ShowProtocolControls();
// Closes the serial port, reads the controls into LinkSettings, opens the chosen link and
// identifies the sensor; a failed open ends in LinkTimeout. Status fields: "TRY", then the
// outcome.
void TryToConnect();
// Why the last attempt failed, in words for the connection panel (under its "TIMEOUT"); "" after
// a sensor answered. Reads LinkOpenResult, LinkOk, LinkErrorText and LinkSettings.
std::string LinkFailureReason();
// Tells the connected sensor the baud index of the selector, reopens the port at the new rate
// and connects again; confirms a success in a message box.
void ChangeBaudrate();
// "IPComboBox.cfg" into the list of the server field. Called once at start-up.
void LoadServerHistory();
// Commit of the server field: its text to LinkSettings.Server and to the top of the history,
// at most ten distinct entries, and the history file rewritten.
void UpdateServerHistory();
void ResetConnectionState();

// A COM port selector label (ComPortLabel's) with what the system tells of the adapter, e.g.
// "COM101 (/dev/ttyUSB0, FT232R USB UART, FTDI)"; a port this user may not open adds
// "; no permission: " and `permissionHint`. Empty parts are left out.
std::string ComPortSelectorLabel(const std::string &label, const std::string &description,
                                 const std::string &maker, const std::string &permissionHint);
