// Serial port services. Ports are numbered as the user knows them (COM1 = 1); each number maps
// to the platform's default device. Results follow the codes the link layer names.
#pragma once

#include <string>
#include <utility>
#include <vector>

enum SerialError {
    SERIAL_UNKNOWN_SYSTEM_ERROR = -1,
    SERIAL_INVALID_PORT = -2,
    SERIAL_PORT_NOT_OPEN = -3,
    SERIAL_IO_ERROR = -4,
    SERIAL_RS232_ERROR = -5,
    SERIAL_NO_PORT_FOUND = -6,
    SERIAL_CANNOT_OPEN = -7,
    SERIAL_TIMEOUT = -99,
};

// The code an open failure reports for a QSerialPort::SerialPortError value (one table).
int SerialOpenErrorCode(int qtError);

// The device a port number opens: COMn on Windows; on Linux /dev/ttyS(n-1) for 1..99,
// /dev/ttyUSB(n-101) for 101..199, /dev/ttyACM(n-201) for 201..299; "" for other numbers.
// An override set with SetComDevice wins.
std::string ComDeviceName(int port);
void SetComDevice(int port, const std::string &device);
// Ports present on this machine: (number, device).
std::vector<std::pair<int, std::string>> ListComPorts();

// What the system tells of an adapter; empty texts and zero ids where it tells nothing (a
// pseudo-terminal, a built-in port).
struct ComPortIdentity {
    std::string description;
    std::string manufacturer;
    std::string serialNumber;
    int vendorId = 0;
    int productId = 0;
};
// The identity of `device` (a symlink counts as what it points to).
ComPortIdentity ComPortIdentityOf(const std::string &device);
// The device under which an adapter of `identity` is present now: by serial number when it has
// one, else by vendor and product id; "" when none is, or the identity names no adapter.
std::string FindComDevice(const ComPortIdentity &identity);
// True when `device` exists but this user may not open it for reading and writing.
bool ComAccessDenied(const std::string &device);
// What the user can do about a port refused for lack of permission ("" where nothing is known).
std::string ComPermissionHint();
// The same for `device`, from the group that owns it: joining that group helps only where the
// group may read and write the device and is not the system's own ("root").
std::string ComPermissionHintFor(const std::string &device);
// The pure part: `group` owns the device, `groupMayReadWrite` whether its mode lets it.
std::string ComGroupAdvice(const std::string &group, bool groupMayReadWrite);
// Whether the last failed open of a port was refused for lack of permission.
bool ComOpenDeniedPermission();
// Why the last open failed, in the user's words where the system tells more than the failure's
// code ("COM5 is in use by another program"); "" otherwise.
std::string ComOpenFailureText();

// Called once when the device of an open port vanishes (adapter unplugged, far end of a pty
// closed); the port is closed by then. `identity` is the one the device had when it was opened.
using ComLostHandler = void (*)(int port, const std::string &device,
                                const ComPortIdentity &identity);
void SetComLostHandler(ComLostHandler handler);

// Opens at `baud`, 8N1, no handshake, input queue bounded at `queueSize` bytes.
// Returns 0 or a negative SerialError.
int OpenComConfig(int port, int baud, int queueSize = 1024);
void CloseCom(int port);
bool IsComOpen(int port);
void FlushInQ(int port);
void FlushOutQ(int port);
// Queues n bytes; they leave while events are processed. Returns n or a negative code.
int ComWrt(int port, const unsigned char *buf, int n);
// Bytes received and not yet read; negative when the port is not open.
int GetInQLen(int port);
// Reads up to n queued bytes at once; returns the count read or a negative code.
int ComRd(int port, unsigned char *buf, int n);
// The baud rate the port was last opened with (0 when closed).
int ComBaudRate(int port);
void ResetSerial();
