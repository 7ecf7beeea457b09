/*
 * Reads a slice of a file, and carries functions from other threads to the program's thread. On
 * POSIX systems a post is queued under a mutex and signalled by one byte on a non-blocking pipe,
 * whose read end a socket notifier watches on the program thread. runPosted then drains the pipe
 * and runs the queue in order. Until PrepareProgramThreadPosts has run with an application object,
 * or once that object is destroyed, posts go through the toolkit's queued call instead. On Windows
 * that queued call is the only path.
 */
#include "platform/file_chunks.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <deque>
#include <mutex>

#ifndef _WIN32
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

bool ReadFileRange(const std::string &path, long long offset, long long maxBytes, std::string &out)
{
    out.clear();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return false;
    // The buffer is sized for the whole request, then cut to what was read: asking 4096 bytes
    // where 100 remain leaves 100.
    out.resize(static_cast<size_t>(std::max(maxBytes, 0LL)));
    const qint64 got = file.read(out.data(), maxBytes);
    if (got < 0)
        return false;
    out.resize(static_cast<size_t>(got));
    return true;
}

#ifndef _WIN32
namespace {

// Work from other threads passes through this lock and a pipe, both of which a race checker
// follows; the toolkit's queued calls between threads are invisible to it.
std::mutex postedLock;
std::deque<std::function<void()>> posted;
bool postsReady = false; // under postedLock
int postPipe[2] = {-1, -1};
QSocketNotifier *postWake = nullptr; // the program thread's

void runPosted()
{
    uint8_t scratch[64];
    // Every waiting byte is read at once, so many posts need only one wake; the non-blocking read
    // ends the loop when the pipe is empty.
    while (::read(postPipe[0], scratch, sizeof scratch) > 0) {
    }
    for (;;) {
        std::function<void()> fn;
        {
            const std::lock_guard hold(postedLock);
            // The lock is released before `fn` runs, so `fn` may post again; such posts run in
            // this same loop.
            if (posted.empty())
                return;
            fn = std::move(posted.front());
            posted.pop_front();
        }
        fn();
    }
}

} // namespace

void PrepareProgramThreadPosts()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Calling it again does nothing, and without an application object nothing is readied.
    if (!app || postWake)
        return;
    // A pipe made for an earlier application object is reused; on failure `postsReady` stays false
    // and posts keep to the fallback.
    if (postPipe[0] < 0 && ::pipe2(postPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        postPipe[0] = postPipe[1] = -1;
        return;
    }
    postWake = new QSocketNotifier(postPipe[0], QSocketNotifier::Read, app);
    QObject::connect(postWake, &QSocketNotifier::activated, postWake, [] { runPosted(); });
    // Work left when the program instance ends goes with it, as its events would.
    QObject::connect(app, &QObject::destroyed, [] {
        postWake = nullptr;
        const std::lock_guard hold(postedLock);
        postsReady = false;
        posted.clear();
    });
    const std::lock_guard hold(postedLock);
    // Set last, once the notifier listens, so no post is queued before it can be woken.
    postsReady = true;
}

void PostToProgramThread(std::function<void()> fn)
{
    bool queued = false;
    {
        const std::lock_guard hold(postedLock);
        if (postsReady) {
            posted.push_back(std::move(fn));
            queued = true;
        }
    }
    // The byte is written outside the lock; if the pipe is full, unread bytes are already there
    // and the notifier still fires.
    if (queued) {
        const uint8_t one = 1;
        ssize_t n;
        do
            n = ::write(postPipe[1], &one, 1);
        while (n < 0 && errno == EINTR);
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    // With no application object the function is dropped without running.
    if (app)
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}
#else
void PrepareProgramThreadPosts() {}

void PostToProgramThread(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app)
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}
#endif
