// Which sensor last answered on each link, kept beside the change log, so that a sensor
// swapped in on a line is noticed when it first answers. Core: no window, no toolkit type.
#pragma once

#include <string>

constexpr const char *SensorsByLinkFileName = "SensorsByLink.cfg";

struct SensorSwap {
    std::string link;
    std::string was; // the identification that answered there before
    std::string now;
};

// The link LinkSettings names, as the change log and the command name it: "HOST:PORT"
// ("[ADDRESS]:PORT" for IPv6), "COM3 (/dev/ttyS2)", or the device path of port 0.
std::string CurrentLinkName();
// The identification last answering on `link` as the file in ChangeLogDir holds it; "" when
// none is known.
std::string LastIdentOnLink(const std::string &link);
// The sensor `ident` answered on `link`: kept in the file (replaced whole). True with `swap`
// filled when another identification answered there last. A file that is a symbolic link is
// neither read nor written: in a folder others may write to, it could lead anywhere.
bool NoteSensorOnLink(const std::string &link, const std::string &ident, SensorSwap &swap);
// Installed by the window: told of a swap once, when the new sensor first answers.
void SetSensorSwapHandler(void (*handler)(const SensorSwap &swap));
// Hook of the identification: `ident` (as displayed) answered on the current link. Nothing
// without ChangeLogDir.
void SensorAnswered(const std::string &ident);
// Why the file could not be written at the last NoteSensorOnLink ("SensorsByLink.cfg PATH ...:
// reason"); "" when it was, or had no need to be.
extern std::string SensorStoreError;
void ResetSensorSwapState();
