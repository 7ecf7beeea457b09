// Serial ports on Windows through the Win32 calls themselves. A reader thread per open port
// polls ReadFile with time-outs that return at once: Wine's overlapped wait for a character
// (what the toolkit's port waits on) never fires on a port mapped to a pseudo-terminal, and a
// time-out read there returns only at its total time, where Windows returns on the first byte.
#include "platform/capture_internal.h"
#include "platform/link_capture.h"
#include "platform/serial.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <windows.h>

namespace {

constexpr int HighestComPort = 256;

// The port as a byte stream for the link capture: bytes the reader thread collected, read on
// whichever thread owns the device now.
class ComDevice : public QIODevice {
public:
    ComDevice(HANDLE handle, int queueSize) : handle(handle), queueSize(queueSize)
    {
        // One millisecond sleeps: the default tick of 15.6 ms would bunch the frames.
        timeBeginPeriod(1);
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        poller = std::thread([this] { poll(); });
    }
    ~ComDevice() override
    {
        stopping = true;
        if (poller.joinable())
            poller.join();
        CloseHandle(handle);
        timeEndPeriod(1);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        const std::lock_guard lock(inboxMutex);
        return static_cast<qint64>(inbox.size()) + QIODevice::bytesAvailable();
    }

    // Called on the reader thread once, when the port stops answering (the adapter is gone).
    void setLossHandler(std::function<void()> handler)
    {
        const std::lock_guard lock(inboxMutex);
        onLoss = std::move(handler);
    }
    bool lost() const { return gone; }

    void clearInput()
    {
        PurgeComm(handle, PURGE_RXCLEAR | PURGE_RXABORT);
        const std::lock_guard lock(inboxMutex);
        inbox.clear();
    }
    void clearOutput() { PurgeComm(handle, PURGE_TXCLEAR | PURGE_TXABORT); }

    // The link capture reads the handle itself meanwhile: once this returns, the poller reads
    // nothing more, and what it read is in the inbox.
    void suspendPolling()
    {
        suspended = true;
        const std::lock_guard wait(readingMutex);
    }
    void resumePolling() { suspended = false; }
    HANDLE nativeHandle() const { return handle; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const std::lock_guard lock(inboxMutex);
        const auto n = std::min<qint64>(maxSize, static_cast<qint64>(inbox.size()));
        std::copy_n(inbox.begin(), n, data);
        inbox.erase(inbox.begin(), inbox.begin() + n);
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (gone)
            return -1;
        qint64 done = 0;
        while (done < size) {
            DWORD n = 0;
            if (!WriteFile(handle, data + done, static_cast<DWORD>(size - done), &n, nullptr)) {
                DWORD errors = 0;
                ClearCommError(handle, &errors, nullptr);
                return done > 0 ? done : -1;
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

private:
    void poll()
    {
        char buf[4096];
        while (!stopping) {
            std::unique_lock reading(readingMutex);
            if (suspended) {
                reading.unlock();
                Sleep(1);
                continue;
            }
            // A full queue leaves the bytes with the driver, as a port the toolkit reads does:
            // none is dropped here.
            std::size_t room = 0;
            {
                const std::lock_guard lock(inboxMutex);
                if (inbox.size() < static_cast<std::size_t>(queueSize))
                    room = queueSize - inbox.size();
            }
            if (room == 0) {
                reading.unlock();
                Sleep(1);
                continue;
            }
            DWORD n = 0;
            if (!ReadFile(handle, buf, static_cast<DWORD>(std::min(room, sizeof buf)), &n,
                          nullptr)) {
                DWORD errors = 0;
                // A line error is cleared and reading goes on; a handle that no longer works
                // means the device went away.
                if (ClearCommError(handle, &errors, nullptr)) {
                    reading.unlock();
                    Sleep(1);
                    continue;
                }
                reading.unlock();
                markLost();
                return;
            }
            if (n == 0) {
                reading.unlock();
                Sleep(1);
                continue;
            }
            bool wasEmpty;
            {
                const std::lock_guard lock(inboxMutex);
                wasEmpty = inbox.empty();
                inbox.insert(inbox.end(), buf, buf + n);
            }
            if (wasEmpty)
                QMetaObject::invokeMethod(
                    this, [this] { emit readyRead(); }, Qt::QueuedConnection);
        }
    }

    void markLost()
    {
        gone = true;
        std::function<void()> handler;
        {
            const std::lock_guard lock(inboxMutex);
            handler = onLoss;
        }
        if (handler)
            handler();
    }

    HANDLE handle;
    const int queueSize;
    std::thread poller;
    std::atomic<bool> stopping{false};
    std::atomic<bool> gone{false};
    std::atomic<bool> suspended{false};
    std::mutex readingMutex; // held by the poller while it reads and keeps
    mutable std::mutex inboxMutex;
    std::vector<char> inbox;      // guarded by inboxMutex
    std::function<void()> onLoss; // guarded by inboxMutex
};

// Closes the named claim on a port when the port is closed.
struct ClaimCloser {
    void operator()(void *claim) const { CloseHandle(claim); }
};
using Claim = std::unique_ptr<void, ClaimCloser>;

struct Port {
    std::unique_ptr<ComDevice> device;
    Claim claim;
    int baud = 0;
    std::string name;
    ComPortIdentity identity;
};

std::map<int, Port> ports;
std::map<int, std::string> deviceOverrides;
ComLostHandler comLostHandler = nullptr;
bool lastOpenDenied = false;
std::string lastOpenText;

ComPortIdentity identityOf(const QSerialPortInfo &info)
{
    ComPortIdentity id;
    id.description = info.description().toStdString();
    id.manufacturer = info.manufacturer().toStdString();
    id.serialNumber = info.serialNumber().toStdString();
    id.vendorId = info.hasVendorIdentifier() ? info.vendorIdentifier() : 0;
    id.productId = info.hasProductIdentifier() ? info.productIdentifier() : 0;
    return id;
}

// "COM5", "\\.\COM5" and "com5" are one port.
std::string portNameOf(const std::string &device)
{
    std::string name = device.rfind("\\\\.\\", 0) == 0 ? device.substr(4) : device;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

bool captured(const Port &p)
{
    return p.device && CapturedDevice() == p.device.get();
}

ComDevice *openDevice(int port)
{
    auto it = ports.find(port);
    if (it == ports.end() || !it->second.device || captured(it->second) ||
        it->second.device->lost())
        return nullptr;
    return it->second.device.get();
}

void portLost(int port)
{
    auto it = ports.find(port);
    if (it == ports.end() || !it->second.device)
        return;
    const std::string name = it->second.name;
    const ComPortIdentity identity = it->second.identity;
    it->second.device.reset();
    if (comLostHandler)
        comLostHandler(port, name, identity);
}

// The loss is told on the program's thread, once.
void wireLoss(int port, ComDevice *device)
{
    device->setLossHandler([port] {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [port] { portLost(port); }, Qt::QueuedConnection);
    });
}

bool configure(HANDLE h, int baud)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb))
        return false;
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb))
        return false;
    // Reads return at once with what is there; a write gives up after a second of a stuck line.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = 1000;
    return SetCommTimeouts(h, &timeouts) != 0;
}

} // namespace

int SerialOpenErrorCode(int qtError)
{
    // The ports here are not the toolkit's; the table is kept so both systems name its errors
    // alike.
    constexpr std::pair<QSerialPort::SerialPortError, int> table[] = {
        {QSerialPort::DeviceNotFoundError, SERIAL_NO_PORT_FOUND},
        {QSerialPort::PermissionError, SERIAL_CANNOT_OPEN},
        {QSerialPort::OpenError, SERIAL_CANNOT_OPEN},
        {QSerialPort::UnsupportedOperationError, SERIAL_INVALID_PORT},
        {QSerialPort::NotOpenError, SERIAL_PORT_NOT_OPEN},
        {QSerialPort::TimeoutError, SERIAL_TIMEOUT},
        {QSerialPort::ReadError, SERIAL_IO_ERROR},
        {QSerialPort::WriteError, SERIAL_IO_ERROR},
        {QSerialPort::ResourceError, SERIAL_IO_ERROR},
    };
    for (const auto &[error, code] : table)
        if (error == qtError)
            return code;
    return SERIAL_UNKNOWN_SYSTEM_ERROR;
}

std::string ComDeviceName(int port)
{
    if (auto it = deviceOverrides.find(port); it != deviceOverrides.end())
        return it->second;
    return port >= 1 && port <= HighestComPort ? "COM" + std::to_string(port) : std::string();
}

void SetComDevice(int port, const std::string &device)
{
    if (device.empty())
        deviceOverrides.erase(port);
    else
        deviceOverrides[port] = device;
}

std::vector<std::pair<int, std::string>> ListComPorts()
{
    std::vector<std::pair<int, std::string>> found;
    const auto infos = QSerialPortInfo::availablePorts();
    for (int port = 1; port <= HighestComPort; ++port) {
        const std::string device = ComDeviceName(port);
        for (const auto &info : infos)
            if (portNameOf(info.portName().toStdString()) == portNameOf(device)) {
                found.emplace_back(port, device);
                break;
            }
    }
    return found;
}

ComPortIdentity ComPortIdentityOf(const std::string &device)
{
    for (const auto &info : QSerialPortInfo::availablePorts())
        if (portNameOf(info.portName().toStdString()) == portNameOf(device))
            return identityOf(info);
    return {};
}

std::string FindComDevice(const ComPortIdentity &identity)
{
    const bool bySerial = !identity.serialNumber.empty();
    if (!bySerial && identity.vendorId == 0 && identity.productId == 0)
        return {};
    for (const auto &info : QSerialPortInfo::availablePorts()) {
        const ComPortIdentity id = identityOf(info);
        if (id.vendorId == identity.vendorId && id.productId == identity.productId &&
            (!bySerial || id.serialNumber == identity.serialNumber))
            return info.portName().toStdString();
    }
    return {};
}

// Windows grants every user its ports; a refusal means another program holds the port.
bool ComAccessDenied(const std::string &)
{
    return false;
}

std::string ComPermissionHint()
{
    return {};
}

std::string ComPermissionHintFor(const std::string &)
{
    return {};
}

bool ComOpenDeniedPermission()
{
    return lastOpenDenied;
}

std::string ComOpenFailureText()
{
    return lastOpenText;
}

void SetComLostHandler(ComLostHandler handler)
{
    comLostHandler = handler;
}

int OpenComConfig(int port, int baud, int queueSize)
{
    CloseCom(port);
    lastOpenDenied = false;
    lastOpenText.clear();
    const std::string device = ComDeviceName(port);
    if (device.empty())
        return SERIAL_INVALID_PORT;
    // Windows opens a port for one program only, Wine does not: a named claim, which the
    // system drops with the program, stands in for that among programs of this kind.
    const std::wstring claimName =
        L"Local\\KestraDuzuv." + QString::fromStdString(portNameOf(device)).toStdWString();
    Claim claim(CreateMutexW(nullptr, FALSE, claimName.c_str()));
    if (claim && GetLastError() == ERROR_ALREADY_EXISTS) {
        lastOpenDenied = true;
        lastOpenText = portNameOf(device) + " is in use by another program";
        return SERIAL_CANNOT_OPEN;
    }
    // The \\.\ form reaches COM10 and above too.
    const std::string path =
        device.find_first_of("\\/:") == std::string::npos ? "\\\\.\\" + device : device;
    HANDLE h = CreateFileW(QString::fromStdString(path).toStdWString().c_str(),
                           GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
            lastOpenDenied = true;
            lastOpenText = portNameOf(device) + " is in use by another program";
            return SERIAL_CANNOT_OPEN;
        }
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return SERIAL_NO_PORT_FOUND;
        return SERIAL_CANNOT_OPEN;
    }
    if (GetFileType(h) != FILE_TYPE_CHAR || !configure(h, baud)) {
        CloseHandle(h);
        return SERIAL_INVALID_PORT;
    }
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    const ComPortIdentity identity = ComPortIdentityOf(device);
    Port &p = ports[port] = Port{std::make_unique<ComDevice>(h, std::max(queueSize, 1)),
                                 std::move(claim), baud, device, identity};
    wireLoss(port, p.device.get());
    return 0;
}

void CloseCom(int port)
{
    if (auto it = ports.find(port); it != ports.end() && captured(it->second))
        EndLinkCapture();
    ports.erase(port);
}

bool IsComOpen(int port)
{
    if (auto it = ports.find(port); it != ports.end() && captured(it->second))
        return !LinkCaptureLost();
    return openDevice(port) != nullptr;
}

bool BeginComCapture(int port)
{
    ComDevice *d = openDevice(port);
    if (!d)
        return false;
    d->suspendPolling();
    const bool started =
        StartCapture(d, reinterpret_cast<intptr_t>(d->nativeHandle()), true, [port](bool lost) {
            auto it = ports.find(port);
            if (it == ports.end() || !it->second.device)
                return;
            it->second.device->resumePolling();
            if (lost)
                portLost(port);
        });
    if (!started)
        d->resumePolling();
    return started;
}

void FlushInQ(int port)
{
    if (ComDevice *d = openDevice(port))
        d->clearInput();
}

void FlushOutQ(int port)
{
    if (ComDevice *d = openDevice(port))
        d->clearOutput();
}

int ComWrt(int port, const unsigned char *buf, int n)
{
    ComDevice *d = openDevice(port);
    if (!d)
        return SERIAL_PORT_NOT_OPEN;
    const qint64 written = d->write(reinterpret_cast<const char *>(buf), n);
    return written < 0 ? SERIAL_IO_ERROR : static_cast<int>(written);
}

int GetInQLen(int port)
{
    ComDevice *d = openDevice(port);
    if (!d)
        return SERIAL_PORT_NOT_OPEN;
    return static_cast<int>(d->bytesAvailable());
}

int ComRd(int port, unsigned char *buf, int n)
{
    ComDevice *d = openDevice(port);
    if (!d)
        return SERIAL_PORT_NOT_OPEN;
    const qint64 got = d->read(reinterpret_cast<char *>(buf), n);
    return got < 0 ? SERIAL_IO_ERROR : static_cast<int>(got);
}

int ComBaudRate(int port)
{
    auto it = ports.find(port);
    return it == ports.end() || !openDevice(port) ? 0 : it->second.baud;
}

void ResetSerial()
{
    while (!ports.empty())
        CloseCom(ports.begin()->first);
    deviceOverrides.clear();
    comLostHandler = nullptr;
    lastOpenDenied = false;
    lastOpenText.clear();
}
