// Where the three settings files live: beside the program while its folder can be written,
// in the user's configuration folder when it cannot (an installed program).
#include "app/panel_settings.h"
#include "app/shell.h"
#include "connection/connection.h"
#include "connection/settings_files.h"
#include "params/param_words.h"
#include "platform/data_files.h"
#include "platform/files.h"
#include "platform/tool_windows.h"
#include "platform/ui.h"
#include "recorder/record_rows.h"
#include "tests/support/harness.h"

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool sayWritable(const std::string &)
{
    return true;
}

bool sayReadOnly(const std::string &)
{
    return false;
}

// Points the user's configuration folder into a temporary folder for one test.
class UserConfig {
public:
    UserConfig()
    {
        saved = qgetenv("XDG_CONFIG_HOME");
        hadValue = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        savedHome = qgetenv("HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        // The documents folder hangs off the home folder: a test never writes into the real one.
        qputenv("HOME", userHome.path().toLocal8Bit());
    }
    ~UserConfig()
    {
        if (hadValue)
            qputenv("XDG_CONFIG_HOME", saved);
        else
            qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", savedHome);
        SetDirWritableCheck(nullptr);
    }
    std::string dir() const { return JoinPath(home.path().toStdString(), "KestraDuzuv"); }
    std::string documents() const
    {
        return JoinPath(userHome.path().toStdString(), "Documents/KestraDuzuv");
    }

private:
    QTemporaryDir home;
    QTemporaryDir userHome;
    QByteArray saved;
    QByteArray savedHome;
    bool hadValue = false;
};

std::string readBytes(const std::string &path)
{
    std::string bytes;
    ReadFileBytes(path, bytes);
    return bytes;
}

} // namespace

TEST(SettingsDir, FollowsWhetherTheProgramFolderCanBeWritten)
{
    AppHarness h;
    UserConfig user;
    EXPECT_EQ(user.dir(), UserConfigDir());

    SetDirWritableCheck(sayWritable);
    EXPECT_EQ(h.dir(), SettingsDir());
    EXPECT_FALSE(QDir(QString::fromStdString(user.dir())).exists())
        << "a portable program leaves the user's folders alone";

    SetDirWritableCheck(sayReadOnly);
    EXPECT_EQ(user.dir(), SettingsDir());
    EXPECT_TRUE(QDir(QString::fromStdString(user.dir())).exists()) << "created on demand";

    // Root can write an installed program's folder; its settings still belong to the user.
    SetDirWritableCheck(sayWritable);
    ASSERT_TRUE(WriteFileAtomic(JoinPath(h.dir(), InstalledMarker), "installed\n"));
    EXPECT_EQ(user.dir(), SettingsDir());

    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(JoinPath(QDir::homePath().toStdString(), ".config/KestraDuzuv"), UserConfigDir());
}

// A service started without HOME: the password database's home, never the file system's root.
// And an installed `kestra` in <prefix>/bin finds the window's marker and so the same folder.
TEST(SettingsDir, WithoutHomeAndForTheInstalledCommand)
{
    AppHarness h;
    UserConfig user;
    const QByteArray home = qgetenv("HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    const passwd *entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(JoinPath(entry->pw_dir, ".config/KestraDuzuv"), UserConfigDir());
    EXPECT_EQ("", UserConfigDirProblem());
    qputenv("HOME", home);

    QTemporaryDir prefix;
    const std::string bin = JoinPath(prefix.path().toStdString(), "bin");
    const std::string lib = JoinPath(prefix.path().toStdString(), "lib/kestraduzuv");
    QDir().mkpath(QString::fromStdString(bin));
    QDir().mkpath(QString::fromStdString(lib));
    ASSERT_TRUE(WriteFileAtomic(JoinPath(lib, InstalledMarker), "installed\n"));
    qputenv("XDG_CONFIG_HOME",
            QByteArray::fromStdString(JoinPath(prefix.path().toStdString(), "cfg")));
    SetDirWritableCheck(sayWritable);
    for (const std::string &dir : {bin, lib}) {
        SetProgramDir(dir);
        EXPECT_TRUE(ProgramIsInstalled()) << dir;
        EXPECT_EQ(JoinPath(prefix.path().toStdString(), "cfg/KestraDuzuv"), SettingsDir()) << dir;
    }
    SetProgramDir(h.dir());
}

// The program folder and the user's folder each hold a different set of files; start-up must
// read only the set in the folder it writes to, and every write must land there.
TEST(SettingsDir, StartUpReadsAndWritesOnlyTheChosenFolder)
{
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "program folder writable" : "program folder read-only");
        AppHarness h;
        UserConfig user;
        ASSERT_TRUE(h.loaded);
        QDir().mkpath(QString::fromStdString(user.dir()));
        const std::string used = writable ? h.dir() : user.dir();
        const std::string unused = writable ? user.dir() : h.dir();
        // Both point at loopback ports where nothing listens: no test reaches a serial port.
        WriteFileAtomic(JoinPath(used, "ComSettings.cfg"), "1\r\n1\r\n1\r\n127.0.0.1\r\n1\r\n");
        WriteFileAtomic(JoinPath(used, "IPComboBox.cfg"), FormatServerHistory({"chosen-host"}));
        WriteFileAtomic(JoinPath(unused, "ComSettings.cfg"), "1\r\n2\r\n2\r\nlocalhost\r\n2\r\n");
        WriteFileAtomic(JoinPath(unused, "IPComboBox.cfg"), FormatServerHistory({"other-host"}));
        const std::string unusedCom = readBytes(JoinPath(unused, "ComSettings.cfg"));
        const std::string unusedHistory = readBytes(JoinPath(unused, "IPComboBox.cfg"));

        SetDirWritableCheck(writable ? sayWritable : sayReadOnly);
        StartUp();
        EXPECT_EQ("127.0.0.1", GetCtrlText(INTERFACEP, "CBF_StringIpAdress"));
        EXPECT_EQ("1", GetCtrlText(INTERFACEP, "CBF_StringPortNumber"));
        ASSERT_EQ(1, ComboItemCount(INTERFACEP, "CBF_StringIpAdress"));
        EXPECT_EQ("chosen-host", ComboItemText(INTERFACEP, "CBF_StringIpAdress", 0));
        // The user's files go where the user can write them: beside a portable program, else
        // into the documents folder.
        EXPECT_EQ(JoinPath(writable ? h.dir() : user.documents(), "RecordFile.dat"),
                  GetCtrlText(RECP, "CBF_DispRecFile"));

        SetCtrlText(INTERFACEP, "CBF_StringIpAdress", "new-host");
        UpdateServerHistory();
        WriteComSettings();
        WritePanelSettings();
        EXPECT_EQ(FormatServerHistory({"new-host", "chosen-host"}),
                  readBytes(JoinPath(used, "IPComboBox.cfg")));
        EXPECT_NE(std::string::npos,
                  readBytes(JoinPath(used, "ComSettings.cfg")).find("\r\nnew-host\r\n"));
        EXPECT_TRUE(FileExists(JoinPath(used, "PanelSettings.cfg")));
        EXPECT_EQ(unusedCom, readBytes(JoinPath(unused, "ComSettings.cfg")));
        EXPECT_EQ(unusedHistory, readBytes(JoinPath(unused, "IPComboBox.cfg")));
        EXPECT_FALSE(FileExists(JoinPath(unused, "PanelSettings.cfg")));
    }
}

// An installed program's folder belongs to the system: the record file, the parameter file's
// and the report's choosers start in the user's documents folder, created on demand; a portable
// copy keeps them beside itself.
TEST(DataDir, InstalledProgramKeepsTheUsersFilesInTheDocumentsFolder)
{
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "portable");
        AppHarness h;
        UserConfig user;
        ASSERT_TRUE(h.loaded);
        SetDirWritableCheck(sayWritable); // as root, who can write the system's folders
        if (installed) {
            ASSERT_TRUE(WriteFileAtomic(JoinPath(h.dir(), InstalledMarker), "installed\n"));
        }
        const std::string data = installed ? user.documents() : h.dir();
        QDir().mkpath(QString::fromStdString(user.dir()));
        WriteOfflineSettings(installed ? user.dir() : h.dir()); // no serial port is tried
        EXPECT_EQ(data, DataDir());
        EXPECT_TRUE(QDir(QString::fromStdString(data)).exists());

        StartUp();
        EXPECT_EQ(JoinPath(data, "RecordFile.dat"), RecordFilePath);
        EXPECT_EQ(RecordFilePath, GetCtrlText(RECP, "CBF_DispRecFile"));
        h.popups.clear();
        ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_SelectFILE", EVENT_COMMIT));
        ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT));
        ASSERT_TRUE(SimulateToolEvent(TOOL_REPORT, "CBF_ButtonReportWrite", EVENT_COMMIT));
        Pump(0.05);
        std::vector<std::string> starts;
        for (const PopupRequest &p : h.popups)
            if (p.kind == POPUP_FILE_SELECT)
                starts.push_back(DirOfPath(JoinPath(p.startPath, "x")));
        EXPECT_EQ((std::vector<std::string>{data, data}), starts);
    }
}

TEST(SettingsDir, WritableCheckProbesTheFolder)
{
    QTemporaryDir dir;
    EXPECT_TRUE(DirIsWritable(dir.path().toStdString()));
    EXPECT_TRUE(QDir(dir.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty())
        << "the probe leaves nothing behind";
    EXPECT_FALSE(DirIsWritable(JoinPath(dir.path().toStdString(), "missing")));
}

// Root passes every permission check, so only a read-only file system shows the real answer.
TEST(SettingsDir, ReadOnlyMountIsNotWritable)
{
    QTemporaryDir base;
    const QByteArray target = QDir(base.path()).filePath("ro").toLocal8Bit();
    QDir().mkpath(QString::fromLocal8Bit(target));
    if (mount("tmpfs", target.constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a read-only folder here (errno " << errno << ")";
    const bool writable = DirIsWritable(target.toStdString());
    umount2(target.constData(), MNT_DETACH);
    EXPECT_FALSE(writable);
}
