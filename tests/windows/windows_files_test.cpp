// The file services' Windows forms.
#include "platform/durable_append.h"
#include "platform/files.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <vector>
#include <windows.h>
#undef DeleteFile

namespace {

struct NameCase {
    const char *name;
    bool device;
};

class ReservedNames : public testing::TestWithParam<NameCase> {};

// Every folder holds these devices, with any extension: a write must never be tried there.
TEST_P(ReservedNames, RefusedAsTargetsWhereverTheyAre)
{
    QTemporaryDir dir;
    const std::string path =
        JoinPath(QDir::toNativeSeparators(dir.path()).toStdString(), GetParam().name);
    // An empty refusal means the path may be written; any text names why it may not, so the device
    // flag must match a non-empty refusal.
    EXPECT_EQ(GetParam().device, !WriteRefusal(path).empty()) << path;
    if (GetParam().device) {
        EXPECT_EQ("it is a device, not a regular file", WriteRefusal(path));
        EXPECT_FALSE(WriteFileAtomic(path, "x"));
        EXPECT_FALSE(AppendRecordDurably(path, "x\n"));
        // Opening for append reports the refusal as -1, the same value it uses for any other
        // failure to open.
        EXPECT_EQ(-1, OpenAppendFile(path));
    } else {
        // An ordinary name in the same folder must round-trip, so the check cannot simply be
        // refusing every path.
        EXPECT_TRUE(WriteFileAtomic(path, "x"));
        std::string back;
        EXPECT_TRUE(ReadFileBytes(path, back));
        EXPECT_EQ("x", back);
    }
}

// The cases show that a device word is refused with one or several extensions, in any letter case
// and with a trailing space. COM10, COM0, a prefixed word such as xCOM1, a longer word such as
// CONSOLE and a device word used only as the extension are all ordinary files.
INSTANTIATE_TEST_SUITE_P(Names, ReservedNames,
                         testing::Values(NameCase{"CON", true}, NameCase{"nul", true},
                                         NameCase{"Prn.txt", true}, NameCase{"aux.dat.bak", true},
                                         NameCase{"COM1", true}, NameCase{"com9.csv", true},
                                         NameCase{"LPT1.log", true}, NameCase{"lpt9", true},
                                         NameCase{"NUL ", true}, NameCase{"COM10", false},
                                         NameCase{"CONSOLE.txt", false}, NameCase{"xCOM1", false},
                                         NameCase{"COM0.txt", false},
                                         NameCase{"record.con", false}));

TEST(WindowsFiles, BareDeviceNamesAndDevicePathsAreRefused)
{
    for (const char *path : {"CON", "nul.txt", "\\\\.\\COM5", "C:\\temp\\LPT2.txt"})
        EXPECT_EQ("it is a device, not a regular file", WriteRefusal(path)) << path;
    // A folder gets its own refusal text, distinct from the device one.
    EXPECT_EQ("it is a folder, not a regular file", WriteRefusal("C:\\windows"));
}

// An installed program keeps its settings in the roaming profile; a portable one beside itself.
TEST(WindowsFiles, SettingsBesideAPortableProgramElseInTheRoamingProfile)
{
    QTemporaryDir program;
    QTemporaryDir roaming;
    const std::string programDir = QDir::toNativeSeparators(program.path()).toStdString();
    const std::string appData = QDir::toNativeSeparators(roaming.path()).toStdString();
    // SettingsDir reads the roaming folder from APPDATA, so pointing that variable at a temporary
    // folder keeps the test out of the real profile.
    ASSERT_EQ(0, _putenv_s("APPDATA", appData.c_str()));
    SetProgramDir(programDir);
    // With no marker file beside the program, the program folder itself holds the settings.
    EXPECT_EQ(programDir, SettingsDir());
    // Writing the marker file, even empty, is what turns the same program into an installed one.
    ASSERT_TRUE(WriteFileAtomic(JoinPath(programDir, InstalledMarker), ""));
    EXPECT_EQ(appData + "\\KestraDuzuv", SettingsDir());
    // SettingsDir is expected to create the subfolder it returns, not just name it.
    EXPECT_TRUE(QDir(QString::fromStdString(appData + "\\KestraDuzuv")).exists());
    // Clears the program folder so that later tests do not see this temporary one.
    SetProgramDir("");
}

// Many writers at once, each on its own handle as the window and `kestra` are: every record
// whole, on its own line, none lost.
TEST(WindowsFiles, ConcurrentDurableAppendsNeverTearOrLose)
{
    QTemporaryDir dir;
    const std::string log = JoinPath(QDir::toNativeSeparators(dir.path()).toStdString(), "x.log");
    constexpr int Writers = 4;
    constexpr int Records = 50;
    std::vector<std::thread> writers;
    // Four threads each append 50 records of about 220 bytes to the same file, each call through
    // its own handle.
    for (int w = 0; w < Writers; ++w)
        writers.emplace_back([&log, w] {
            for (int r = 0; r < Records; ++r)
                ASSERT_TRUE(AppendRecordDurably(
                    log, "writer " + std::to_string(w) + " record " + std::to_string(r) + " " +
                             std::string(200, static_cast<char>('a' + w)) + "\n"));
        });
    for (auto &t : writers)
        t.join();
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(log, bytes));
    std::istringstream in(bytes);
    // next[w] is the record number expected next from writer w. Lines from different writers may
    // interleave, but each writer's own records must arrive in order, with none skipped or
    // repeated.
    std::vector<int> next(Writers, 0);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        int w = -1;
        int r = -1;
        ASSERT_EQ(2, std::sscanf(line.c_str(), "writer %d record %d", &w, &r)) << line;
        ASSERT_TRUE(w >= 0 && w < Writers);
        EXPECT_EQ(next[w]++, r) << "writer " << w;
        // A line cut short or merged with another would not end in 200 copies of its writer's
        // letter.
        EXPECT_EQ(std::string(200, static_cast<char>('a' + w)), line.substr(line.size() - 200));
        ++lines;
    }
    // 4 × 50 = 200 lines are expected, so any lost record fails here.
    EXPECT_EQ(Writers * Records, lines);
}

TEST(WindowsFiles, AnAppendAfterATornLineStartsOnItsOwnLine)
{
    QTemporaryDir dir;
    const std::string log = JoinPath(QDir::toNativeSeparators(dir.path()).toStdString(), "x.log");
    // The file is left ending in "torn" with no newline, as if a writer had stopped partway
    // through a record.
    ASSERT_TRUE(WriteFileAtomic(log, "whole\ntorn"));
    ASSERT_TRUE(AppendRecordDurably(log, "next\n"));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(log, bytes));
    // The append must add the missing newline before its record rather than join "next" onto
    // "torn".
    EXPECT_EQ("whole\ntorn\nnext\n", bytes);
}

// A replaced settings file is the old one or the new one, never a mix, also while another
// program reads the old one.
TEST(WindowsFiles, AReplacedFileIsWholeOldOrWholeNewWhileAReaderHoldsIt)
{
    QTemporaryDir dir;
    const std::string path = JoinPath(QDir::toNativeSeparators(dir.path()).toStdString(), "s.ini");
    // The two contents differ in both length and letter, so any mix of them shows up as a wrong
    // length or mixed letters.
    const std::string before(5000, 'o');
    const std::string after(3000, 'n');
    ASSERT_TRUE(WriteFileAtomic(path, before));
    {
        std::ifstream reader(path, std::ios::binary);
        ASSERT_TRUE(reader.good());
        // While the reader holds the old file, the replacement may succeed or fail; either result
        // is allowed, but the content must be whole.
        const bool replaced = WriteFileAtomic(path, after);
        reader.close();
        std::string now;
        ASSERT_TRUE(ReadFileBytes(path, now));
        EXPECT_EQ(replaced ? after : before, now);
    }
    // Once the reader has closed, replacing must succeed.
    ASSERT_TRUE(WriteFileAtomic(path, after));
    std::string now;
    ASSERT_TRUE(ReadFileBytes(path, now));
    EXPECT_EQ(after, now);
}

// A record file moved away while open is noticed, and what it got stays whole.
TEST(WindowsFiles, AnOpenAppendFileMovedAwayIsNoLongerAtItsName)
{
    QTemporaryDir dir;
    const std::string base = QDir::toNativeSeparators(dir.path()).toStdString();
    const std::string path = JoinPath(base, "rec.dat");
    const int file = OpenAppendFile(path);
    ASSERT_GE(file, 0);
    ASSERT_TRUE(AppendWhole(file, "row 1\n", 6));
    // FileStillAt checks whether the name still leads to the file behind this open handle.
    EXPECT_TRUE(FileStillAt(file, path));
    // Flags 0 make a plain rename, which fails if moved.dat already exists.
    ASSERT_TRUE(
        MoveFileExW(QString::fromStdString(path).toStdWString().c_str(),
                    QString::fromStdString(JoinPath(base, "moved.dat")).toStdWString().c_str(), 0));
    EXPECT_FALSE(FileStillAt(file, path));
    // Appends still reach the moved file through the open handle, so nothing written after the
    // move is lost.
    ASSERT_TRUE(AppendWhole(file, "row 2\n", 6));
    CloseAppendFile(file);
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(JoinPath(base, "moved.dat"), bytes));
    EXPECT_EQ("row 1\nrow 2\n", bytes);
}

} // namespace
