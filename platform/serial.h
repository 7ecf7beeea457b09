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
