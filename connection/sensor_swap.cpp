/*
 * Keeps, in a tab-separated file beside the change log, the identification that last answered on
 * each link, and reports when a different one answers. SensorAnswered names the current link for
 * NoteSensorOnLink. NoteSensorOnLink rereads the file, compares, and rewrites it whole under the
 * change log's lock. A swap then goes to the handler set by SetSensorSwapHandler, and write
 * failures are left in SensorStoreError.
 */
#include "connection/sensor_swap.h"

#include "connection/link_settings.h"
#include "link/transactions.h"
#include "params/change_log.h"
#include "platform/durable_append.h"
#include "platform/files.h"
#include "platform/serial.h"

#include <cerrno>
#include <cstring>
#include <map>

std::string SensorStoreError;

namespace {

void (*swapHandler)(const SensorSwap &) = nullptr;

std::string storePath()
{
    // Empty when no change log folder is set, which readers and writers treat as having no store.
    return ChangeLogDir.empty() ? std::string() : JoinPath(ChangeLogDir, SensorsByLinkFileName);
}

// "LINK<TAB>IDENT" lines; a line without its tab is skipped.
std::map<std::string, std::string> readStore()
{
    std::map<std::string, std::string> store;
    std::string bytes;
    const std::string path = storePath();
    // A missing, unreadable or symbolic-link file reads as an empty store. Only newline-terminated
    // lines are taken, and a repeated link keeps its last line.
    if (path.empty() || IsSymbolicLink(path) || !FileExists(path) || !ReadFileBytes(path, bytes))
        return store;
    size_t start = 0;
    for (size_t end = bytes.find('\n'); end != std::string::npos;
         start = end + 1, end = bytes.find('\n', start)) {
        const std::string line = bytes.substr(start, end - start);
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            store[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return store;
}

std::string clean(std::string text)
{
    // Control bytes, including tabs and newlines, become spaces, so neither key nor value can
    // break the tab-and-line layout.
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return VisibleText(text);
}

} // namespace

std::string CurrentLinkName()
{
    if (LinkSettings.CommunicationProtocol == 1) {
        // The number once converted: "05000" and "5000" are one link.
        const std::string port = LinkSettings.PortNumber > 0
                                     ? std::to_string(LinkSettings.PortNumber)
                                     : LinkSettings.PortText;
        // A colon in the server marks an IPv6 address, which is bracketed so the port stays
        // separable.
        return LinkSettings.Server.find(':') != std::string::npos
                   ? "[" + LinkSettings.Server + "]:" + port
                   : LinkSettings.Server + ":" + port;
    }
    const std::string device = ComDeviceName(LinkSettings.ComPort);
    if (LinkSettings.ComPort == 0)
        return device;
    return "COM" + std::to_string(LinkSettings.ComPort) + " (" + device + ")";
}

std::string LastIdentOnLink(const std::string &link)
{
    const auto store = readStore();
    const auto it = store.find(clean(link));
    return it == store.end() ? std::string() : it->second;
}

bool NoteSensorOnLink(const std::string &link, const std::string &ident, SensorSwap &swap)
{
    SensorStoreError.clear();
    if (storePath().empty())
        return false;
    const std::string key = clean(link);
    const std::string now = clean(ident);
    std::string was;
    // Read, changed and replaced under the change log's lock: a command identifying another
    // sensor at the same moment keeps its line.
    const auto update = [&] {
        auto store = readStore();
        const auto it = store.find(key);
        was = it == store.end() ? std::string() : it->second;
        // An unchanged identification leaves the file untouched.
        if (was == now)
            return;
        store[key] = now;
        std::string text;
        for (const auto &[l, i] : store)
            text += l + '\t' + i + '\n';
        // errno is cleared so that a failure which sets none falls back to the generic reason
        // below.
        errno = 0;
        if (ReplaceFileNoFollow(storePath(), text))
            return;
        const int error = errno;
        std::string why =
            IsSymbolicLink(storePath()) ? "it is a symbolic link" : WriteRefusal(storePath());
        if (why.empty())
            why = error ? std::strerror(error) : "the write failed";
        SensorStoreError = "the file " + storePath() + " was not written: " + why;
    };
    // When the lock cannot be taken, the update still runs, unlocked.
    if (!WithJournalLock(ChangeLogPath(), update))
        update();
    // A first sighting on a link, or the same sensor again, is no swap.
    if (was.empty() || was == now)
        return false;
    swap = SensorSwap{key, was, now};
    return true;
}

void SetSensorSwapHandler(void (*handler)(const SensorSwap &swap))
{
    swapHandler = handler;
}

void SensorAnswered(const std::string &ident)
{
    SensorSwap swap;
    if (NoteSensorOnLink(CurrentLinkName(), ident, swap) && swapHandler)
        swapHandler(swap);
}

void ResetSensorSwapState()
{
    swapHandler = nullptr;
    SensorStoreError.clear();
}
