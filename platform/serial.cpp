/*
 * Serial ports through Qt's QSerialPort, kept in a map from the user's port number to the open
 * device, its baud rate, its device path and the adapter identity read at open time. OpenComConfig
 * must come before any read, write or flush; each of those goes through openDevice, which refuses
 * ports that are unknown, closed or held by the link capture. A loss error on a device is queued
 * to portLost, which closes it and calls the lost handler once. BeginComCapture unhooks that loss
 * wiring while the capture holds the device and restores it when the capture hands it back.
 */
#include "platform/serial.h"

#include "platform/capture_internal.h"
#include "platform/link_capture.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <map>
#include <memory>
#include <utility>

namespace {

// One entry per open port number; `onError` is the connection wireLoss made, dropped while the
// capture holds the device.
struct Port {
    std::unique_ptr<QSerialPort> device;
    int baud = 0;
    std::string name;
    ComPortIdentity identity;
    QMetaObject::Connection onError;
};

std::map<int, Port> ports;
// Paths set by SetComDevice, taking precedence over the numbered defaults.
std::map<int, std::string> deviceOverrides;
ComLostHandler comLostHandler = nullptr;
// Set only by OpenComConfig; it stays until the next open or ResetSerial.
bool lastOpenDenied = false;

// The device a path names: a symlink (a by-id name, a test's pty link) as its target.
QString resolvedDevice(const std::string &device)
{
    const QString path = QString::fromStdString(device);
    const QString target = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so the path is then used as
    // given.
    return target.isEmpty() ? path : target;
}

ComPortIdentity identityOf(const QSerialPortInfo &info)
{
    ComPortIdentity id;
    id.description = info.description().toStdString();
    id.manufacturer = info.manufacturer().toStdString();
    id.serialNumber = info.serialNumber().toStdString();
    // Zero where Qt reports no id, which FindComDevice reads as no model.
    id.vendorId = info.hasVendorIdentifier() ? info.vendorIdentifier() : 0;
    id.productId = info.hasProductIdentifier() ? info.productIdentifier() : 0;
    return id;
}

bool captured(const Port &p)
{
    return p.device && CapturedDevice() == p.device.get();
}

// A port the link capture holds is not this thread's to read or write.
QSerialPort *openDevice(int port)
{
    auto it = ports.find(port);
    if (it == ports.end() || !it->second.device || captured(it->second) ||
        !it->second.device->isOpen())
        return nullptr;
    return it->second.device.get();
}

bool isLoss(QSerialPort::SerialPortError e)
{
    return e == QSerialPort::ReadError || e == QSerialPort::ResourceError ||
           e == QSerialPort::WriteError;
}

void portLost(int port)
{
    auto it = ports.find(port);
    // A device that is already closed returns here, so a second queued loss does not call the
    // handler again.
    if (it == ports.end() || !it->second.device || !it->second.device->isOpen())
        return;
    it->second.device->close();
    if (comLostHandler)
        comLostHandler(port, it->second.name, it->second.identity);
}

// A vanished device (adapter unplugged, far end of a pty closed) reports an error on every
// event-loop turn while isOpen() stays true: close it, so it behaves like a silent sensor, and
// tell once.
void wireLoss(int port, Port &p)
{
    QSerialPort *raw = p.device.get();
    // The device is the connection's context, so the connection and any queued portLost die with
    // the object; closing is queued rather than done inside the error signal.
    p.onError = QObject::connect(raw, &QSerialPort::errorOccurred, raw,
                                 [raw, port](QSerialPort::SerialPortError e) {
                                     // Other errors, such as a timeout, leave the port open.
                                     if (!isLoss(e))
                                         return;
                                     QMetaObject::invokeMethod(
                                         raw, [port] { portLost(port); }, Qt::QueuedConnection);
                                 });
}

// How an open failure reads to the user: Qt's error, as the code the link layer names.
// A regular file or a tty that is no serial port is refused like a wrong port number.
constexpr std::pair<QSerialPort::SerialPortError, int> openErrorTable[] = {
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

} // namespace

int SerialOpenErrorCode(int qtError)
{
    // Linear scan with the Qt enum compared as an int: PermissionError gives SERIAL_CANNOT_OPEN,
    // and any unlisted value, NoError included, gives SERIAL_UNKNOWN_SYSTEM_ERROR.
    for (const auto &[error, code] : openErrorTable)
        if (error == qtError)
            return code;
    return SERIAL_UNKNOWN_SYSTEM_ERROR;
}

std::string ComDeviceName(int port)
{
    if (auto it = deviceOverrides.find(port); it != deviceOverrides.end())
        return it->second;
#ifdef Q_OS_WIN
    return port >= 1 ? "COM" + std::to_string(port) : std::string();
#else
    // Example: port 5 gives /dev/ttyS4, 101 gives /dev/ttyUSB0, 201 gives /dev/ttyACM0, and 100 or
    // 300 give "".
    if (port >= 1 && port <= 99)
        return "/dev/ttyS" + std::to_string(port - 1);
    if (port >= 101 && port <= 199)
        return "/dev/ttyUSB" + std::to_string(port - 101);
    if (port >= 201 && port <= 299)
        return "/dev/ttyACM" + std::to_string(port - 201);
    return {};
#endif
}

void SetComDevice(int port, const std::string &device)
{
    // An empty device removes the override, so the number falls back to its default device.
    if (device.empty())
        deviceOverrides.erase(port);
    else
        deviceOverrides[port] = device;
}

std::vector<std::pair<int, std::string>> ListComPorts()
{
    std::vector<std::pair<int, std::string>> found;
    const auto infos = QSerialPortInfo::availablePorts();
    // Every number from 1 to 299 is tried, overridden ones included; a number is listed when its
    // device equals a present port's location or name as text.
    for (int port = 1; port <= 299; ++port) {
        const std::string device = ComDeviceName(port);
        if (device.empty())
            continue;
        for (const auto &info : infos) {
            if (info.systemLocation().toStdString() == device ||
                info.portName().toStdString() == device) {
                found.emplace_back(port, device);
                break;
            }
        }
    }
    return found;
}

ComPortIdentity ComPortIdentityOf(const std::string &device)
{
    // A symlink is resolved first, so a by-id link finds its target's identity.
    const QString wanted = resolvedDevice(device);
    for (const auto &info : QSerialPortInfo::availablePorts())
        if (info.systemLocation() == wanted || info.portName() == wanted)
            return identityOf(info);
    return {};
}

std::string FindComDevice(const ComPortIdentity &identity)
{
    const bool bySerial = !identity.serialNumber.empty();
    // Neither a serial number nor ids: nothing to look for.
    if (!bySerial && identity.vendorId == 0 && identity.productId == 0)
        return {};
    for (const auto &info : QSerialPortInfo::availablePorts()) {
        const ComPortIdentity id = identityOf(info);
        const bool sameModel =
            id.vendorId == identity.vendorId && id.productId == identity.productId;
        // A serial match still needs the same vendor and product; the first present port that
        // matches wins.
        if (sameModel && (!bySerial || id.serialNumber == identity.serialNumber))
            return info.systemLocation().toStdString();
    }
    return {};
}

bool ComAccessDenied(const std::string &device)
{
    const QFileInfo info(resolvedDevice(device));
    // A missing device is not counted as denied; its open fails as not found instead.
    return info.exists() && !(info.isReadable() && info.isWritable());
}

std::string ComPermissionHint()
{
#ifdef Q_OS_LINUX
    return "add your user to the dialout group, then log in again";
#else
    return {};
#endif
}

std::string ComGroupAdvice(const std::string &group, bool groupMayReadWrite)
{
    // Example: group "dialout" with group read and write gives the join advice; group "root", or a
    // group without both rights, gives the administrator advice.
    if (groupMayReadWrite && !group.empty() && group != "root")
        return "add your user to the " + group + " group (sudo usermod -aG " + group +
               " $USER), then log in again";
    // Joining the group would not help: the device is open to its owner alone.
    return "the device is not open to any group you could join" +
           (group.empty() ? std::string() : " (group " + group + ")") +
           ": an administrator can give it to the dialout group with a udev rule, or run the "
           "program as a user who may open it";
}

std::string ComPermissionHintFor(const std::string &device)
{
#ifdef Q_OS_LINUX
    const QFileInfo info(resolvedDevice(device));
    // Without the device there is no group to judge, so the general hint is given.
    if (!info.exists())
        return ComPermissionHint();
    const auto perms = info.permissions();
    return ComGroupAdvice(info.group().toStdString(),
                          (perms & QFileDevice::ReadGroup) && (perms & QFileDevice::WriteGroup));
#else
    (void)device;
    return ComPermissionHint();
#endif
}

bool ComOpenDeniedPermission()
{
    return lastOpenDenied;
}

std::string ComOpenFailureText()
{
    // Qt's error code says all that is known here, so there is never extra text.
    return {};
}

void SetComLostHandler(ComLostHandler handler)
{
    comLostHandler = handler;
}

int OpenComConfig(int port, int baud, int queueSize)
{
    // Closing first makes a second open of the same number replace the first; the denied flag is
    // cleared on every call.
    CloseCom(port);
    lastOpenDenied = false;
    const std::string device = ComDeviceName(port);
    if (device.empty())
        return SERIAL_INVALID_PORT;
    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(QString::fromStdString(device));
    serial->setBaudRate(baud);
    serial->setDataBits(QSerialPort::Data8);
    serial->setParity(QSerialPort::NoParity);
    serial->setStopBits(QSerialPort::OneStop);
    serial->setFlowControl(QSerialPort::NoFlowControl);
    // A full buffer of `queueSize` bytes stops reading until bytes are taken (see FlushInQ).
    serial->setReadBufferSize(queueSize);
    if (!serial->open(QIODevice::ReadWrite)) {
        // Only Qt's PermissionError counts as denied; the device is freed as `serial` goes out of
        // scope.
        lastOpenDenied = serial->error() == QSerialPort::PermissionError;
        return SerialOpenErrorCode(serial->error());
    }
    // Its identity is taken now: once gone, the system tells nothing of it.
    const ComPortIdentity identity = ComPortIdentityOf(device);
    // `onError` starts empty and is set by wireLoss on the next line.
    Port &p = ports[port] = Port{std::move(serial), baud, device, identity, {}};
    wireLoss(port, p);
    return 0;
}

void CloseCom(int port)
{
    // The capture is ended before the device is closed under it.
    if (auto it = ports.find(port); it != ports.end() && captured(it->second))
        EndLinkCapture();
    auto it = ports.find(port);
    if (it == ports.end())
        return;
    if (it->second.device) {
        it->second.device->close();
        // Queued closes may still refer to it: let the event loop delete it.
        it->second.device.release()->deleteLater();
    }
    ports.erase(it);
}

bool IsComOpen(int port)
{
    // While captured, the port counts as open until the capture reports it lost.
    if (auto it = ports.find(port); it != ports.end() && captured(it->second))
        return !LinkCaptureLost();
    return openDevice(port) != nullptr;
}

bool BeginComCapture(int port)
{
    QSerialPort *s = openDevice(port);
    if (!s)
        return false;
    // Loss is not wired during the capture; the capture's end callback rewires it and reports a
    // loss through portLost, so the handler is still called once.
    QObject::disconnect(ports[port].onError);
    const bool started = StartCapture(s, s->handle(), true, [port](bool lost) {
        auto it = ports.find(port);
        if (it == ports.end() || !it->second.device)
            return;
        wireLoss(port, it->second);
        if (lost)
            portLost(port);
    });
    // A capture that did not start leaves the port as before, loss wiring included.
    if (!started)
        wireLoss(port, ports[port]);
    return started;
}

void FlushInQ(int port)
{
    if (QSerialPort *s = openDevice(port)) {
        // A full read buffer has stopped the port's reading; clearing alone does not restart it,
        // taking the bytes does.
        s->readAll();
        s->clear(QSerialPort::Input);
    }
}

void FlushOutQ(int port)
{
    if (QSerialPort *s = openDevice(port))
        s->clear(QSerialPort::Output);
}

int ComWrt(int port, const unsigned char *buf, int n)
{
    QSerialPort *s = openDevice(port);
    if (!s)
        return SERIAL_PORT_NOT_OPEN;
    // The count is what QSerialPort accepted into its write buffer.
    const qint64 written = s->write(reinterpret_cast<const char *>(buf), n);
    if (written < 0)
        return SERIAL_IO_ERROR;
    s->flush(); // start sending now rather than at the next event-loop turn
    return static_cast<int>(written);
}

int GetInQLen(int port)
{
    QSerialPort *s = openDevice(port);
    if (!s)
        return SERIAL_PORT_NOT_OPEN;
    // Only bytes already in Qt's read buffer, so at most `queueSize`.
    return static_cast<int>(s->bytesAvailable());
}

int ComRd(int port, unsigned char *buf, int n)
{
    QSerialPort *s = openDevice(port);
    if (!s)
        return SERIAL_PORT_NOT_OPEN;
    const qint64 got = s->read(reinterpret_cast<char *>(buf), n);
    // Zero when nothing has arrived; the call does not wait.
    return got < 0 ? SERIAL_IO_ERROR : static_cast<int>(got);
}

int ComBaudRate(int port)
{
    auto it = ports.find(port);
    // Zero also for a port closed by a loss but not yet by CloseCom.
    return it == ports.end() || !openDevice(port) ? 0 : it->second.baud;
}

void ResetSerial()
{
    // CloseCom erases each entry, so the loop ends with the map empty.
    while (!ports.empty())
        CloseCom(ports.begin()->first);
    deviceOverrides.clear();
    comLostHandler = nullptr;
    lastOpenDenied = false;
}
