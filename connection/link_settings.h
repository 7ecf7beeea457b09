// LinkSettings without the connection panel: its file and the connection attempt, for a front
// end that has no panel to read them from.
#pragma once

#include <string>

// "ComSettings.cfg" at `path` into LinkSettings; false (LinkSettings unchanged) when the file is
// missing, unreadable or shorter than its five lines.
bool LoadComSettingsFile(const std::string &path);
// LinkSettings into "ComSettings.cfg" at `path`, replacing it whole.
bool SaveComSettingsFile(const std::string &path);
// Opens the link that LinkSettings names (the port number converted from its text) and
// identifies the sensor; a failed open ends in LinkTimeout. The status shows "TRY" first.
void ConnectSensor();
