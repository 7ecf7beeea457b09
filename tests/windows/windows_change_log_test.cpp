// The change log's Windows side: the check before a send, the journal's lock, the time's zone.
#include "params/change_log.h"
#include "platform/clock.h"
#include "platform/durable_append.h"
#include "platform/files.h"

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <windows.h>

namespace {

std::string in(const QTemporaryDir &dir, const std::string &name)
{
    return JoinPath(QDir::toNativeSeparators(dir.path()).toStdString(), name);
}

// Said before anything is sent, in the user's words; a missing folder is made, as an append
// would make it.
TEST(ChangeLogOnWindows, TheCheckBeforeASendSaysWhyTheLogCannotBeAppendedTo)
{
    QTemporaryDir dir;
    const std::string fresh = in(dir, "new\\folder\\ChangeLog.tsv");
    EXPECT_EQ("", AppendRefusal(fresh));
    EXPECT_TRUE(QDir(QString::fromStdString(DirOfPath(fresh))).exists());
    EXPECT_EQ("it is a device, not a regular file", AppendRefusal(in(dir, "aux.tsv")));
    EXPECT_EQ("it is a folder, not a regular file", AppendRefusal(in(dir, "new")));

    // A spreadsheet holds it open and shares nothing.
    const std::string held = in(dir, "held.tsv");
    HANDLE h = CreateFileW(QString::fromStdString(held).toStdWString().c_str(), GENERIC_READ, 0,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ("another program holds it open", AppendRefusal(held));
    EXPECT_FALSE(AppendRecordDurably(held, "line\n"));
    CloseHandle(h);
    EXPECT_EQ("", AppendRefusal(held));
}

// A file beside the log is changed under the log's lock: an append waits for the change, and
// readers of the log are not barred meanwhile.
TEST(ChangeLogOnWindows, TheJournalLockHoldsOffAppendsButNotReaders)
{
    QTemporaryDir dir;
    const std::string log = in(dir, "ChangeLog.tsv");
    ASSERT_TRUE(AppendRecordDurably(log, "first\n"));
    std::atomic<bool> appended{false};
    std::thread other;
    const bool locked = WithJournalLock(log, [&] {
        other = std::thread([&] { appended = AppendRecordDurably(log, "second\n"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(appended) << "an append went in under the lock";
        std::string bytes;
        EXPECT_TRUE(ReadFileBytes(log, bytes));
        EXPECT_EQ("first\n", bytes);
    });
    other.join();
    EXPECT_TRUE(locked);
    EXPECT_TRUE(appended);
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(log, bytes));
    EXPECT_EQ("first\nsecond\n", bytes);
}

// ISO 8601 with the zone as an offset, as on Linux: Windows' own %z would give a zone's name.
TEST(ChangeLogOnWindows, TimesCarryTheZoneAsAnOffset)
{
    const int64_t now = WallClockMs();
    const std::string iso = IsoLocalTime(now);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        iso, m, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-])(\d\d):(\d\d))")))
        << iso;
    const int offset = (m[1] == "-" ? -1 : 1) * (std::stoi(m[2]) * 3600 + std::stoi(m[3]) * 60);
    EXPECT_EQ(UtcOffsetAt(now / 1000), offset) << iso;
}

} // namespace
