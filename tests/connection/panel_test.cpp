// The connection panel on the program's real panels: settings and history files through the
// controls, the protocol controls, the COM port selector and the Accept / Change Baudrate dimming.
#include "app/shell.h"
#include "connection/connection.h"
#include "connection/settings_files.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "tests/support/harness.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// Object name of the server combo box. It is used both for control calls and for the widget search
// in serverCombo.
constexpr const char *Server = "CBF_StringIpAdress";

// Builds one history record: the text padded with zero bytes, or cut, to HistoryTextBytes, then CR
// LF. For example, "a" gives 'a', 99 zero bytes and "\r\n", 102 bytes in all, as the 1020-byte
// file of ten records shows.
std::string record(const std::string &text)
{
    std::string r = text;
    r.resize(HistoryTextBytes, '\0');
    return r + "\r\n";
}

class ConnectionPanel : public ::testing::Test {
protected:
    // Both file paths are pointed into the harness directory, so reads and writes in these tests
    // touch only files the harness controls.
    void SetUp() override
    {
        ASSERT_TRUE(h.loaded);
        ComSettingsPath = h.path("ComSettings.cfg");
        ServerHistoryPath = h.path("IPComboBox.cfg");
    }

    // A text change followed by a commit, as when the user presses Enter. Each commit puts the
    // text at the top of the history and rewrites the history file.
    void commitServer(const std::string &text)
    {
        SetCtrlText(INTERFACEP, Server, text);
        ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, Server, EVENT_COMMIT));
    }

    // Reads the combo items top to bottom, which puts the newest entry first.
    std::vector<std::string> history() const
    {
        std::vector<std::string> list;
        for (int i = 0; i < ComboItemCount(INTERFACEP, Server); ++i)
            list.push_back(ComboItemText(INTERFACEP, Server, i));
        return list;
    }

    // Puts both buttons in their state after a successful identify. A test can then see which step
    // dims them, and a dimmed Accept would reject the simulated commit.
    void undimBoth()
    {
        SetCtrlDimmed(INTERFACEP, "CBF_ButtonAccept", false);
        SetCtrlDimmed(INTERFACEP, "CBF_ButtonChangeBaudrate", false);
    }

    AppHarness h;
};

TEST_F(ConnectionPanel, AcceptWritesTheControlsByteForByteAndShowsParameters)
{
    SetCtrlVal(INTERFACEP, "CBF_EditCommunicationProtocol", 0);
    SetCtrlVal(INTERFACEP, "CBF_EditSelectComPort", 3);
    SetCtrlVal(INTERFACEP, "CBF_EditSelectBaudrate", 4);
    SetCtrlText(INTERFACEP, Server, "");
    SetCtrlText(INTERFACEP, "CBF_StringPortNumber", "5000");
    ShowSidePanel(1);
    undimBoth();

    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, "CBF_ButtonAccept", EVENT_COMMIT));
    // The five lines follow the control values: protocol 0, COM 3, baud index 4, an empty server
    // line and 5000.
    EXPECT_EQ(h.readFile("ComSettings.cfg"), "0\r\n3\r\n4\r\n\r\n5000\r\n");
    EXPECT_TRUE(IsPanelVisible(PARAP));
    EXPECT_FALSE(IsPanelVisible(INTERFACEP));
    EXPECT_EQ(LinkSettings.ComPort, 3);
    EXPECT_EQ(LinkSettings.BaudIndex, 4);
}

TEST_F(ConnectionPanel, SettingsFileReachesTheControlsAndAcceptWritesItBackUnchanged)
{
    // Protocol 1, COM 101, baud index 2, server sensor.local and port text 10001. Accept must
    // reproduce these bytes exactly.
    const std::string file = "1\r\n101\r\n2\r\nsensor.local\r\n10001\r\n";
    h.writeFile("ComSettings.cfg", file);
    ReadComSettings();
    EXPECT_EQ(LinkSettings.CommunicationProtocol, 1);
    EXPECT_EQ(LinkSettings.ComPort, 101);
    EXPECT_EQ(LinkSettings.BaudIndex, 2);
    EXPECT_EQ(GetCtrlVal(INTERFACEP, "CBF_EditCommunicationProtocol"), 1u);
    EXPECT_EQ(GetCtrlVal(INTERFACEP, "CBF_EditSelectComPort"), 101u);
    EXPECT_EQ(GetCtrlVal(INTERFACEP, "CBF_EditSelectBaudrate"), 2u);
    EXPECT_EQ(GetCtrlText(INTERFACEP, Server), "sensor.local");
    EXPECT_EQ(GetCtrlText(INTERFACEP, "CBF_StringPortNumber"), "10001");

    // The file is deleted first, so the comparison can only pass if WriteComSettings wrote it
    // anew.
    DeleteFile(h.path("ComSettings.cfg"));
    WriteComSettings();
    EXPECT_EQ(h.readFile("ComSettings.cfg"), file);
}

TEST_F(ConnectionPanel, MissingSettingsFileKeepsTheControlDefaultsAndWritesNothing)
{
    // Without a settings file, the values from the panel resources stay: protocol 0, COM 1, baud
    // index 1 and port text 5000. Reading creates no file.
    ReadComSettings();
    EXPECT_EQ(LinkSettings.CommunicationProtocol, 0);
    EXPECT_EQ(LinkSettings.ComPort, 1);
    EXPECT_EQ(LinkSettings.BaudIndex, 1);
    EXPECT_EQ(GetCtrlVal(INTERFACEP, "CBF_EditSelectComPort"), 1u);
    EXPECT_EQ(GetCtrlVal(INTERFACEP, "CBF_EditSelectBaudrate"), 1u);
    EXPECT_EQ(GetCtrlText(INTERFACEP, "CBF_StringPortNumber"), "5000");
    EXPECT_FALSE(FileExists(h.path("ComSettings.cfg")));
}

class BadSettingsFile : public ConnectionPanel,
                        public ::testing::WithParamInterface<std::string> {};

// Whatever is wrong with the file, start-up reads nothing of it: the resource defaults stay.
TEST_P(BadSettingsFile, IsIgnoredAsAWhole)
{
    h.writeFile("ComSettings.cfg", GetParam());
    ReadComSettings();
    EXPECT_EQ(LinkSettings.CommunicationProtocol, 0);
    EXPECT_EQ(LinkSettings.ComPort, 1);
    EXPECT_EQ(LinkSettings.BaudIndex, 1);
    EXPECT_EQ(LinkSettings.Server, "");
    EXPECT_EQ(GetCtrlVal(INTERFACEP, "CBF_EditCommunicationProtocol"), 0u);
    EXPECT_EQ(GetCtrlVal(INTERFACEP, "CBF_EditSelectBaudrate"), 1u);
    EXPECT_EQ(GetCtrlText(INTERFACEP, Server), "");
    EXPECT_EQ(GetCtrlText(INTERFACEP, "CBF_StringPortNumber"), "5000");
}

// Cases: empty; one line; four lines; 200000 zero bytes with no line end; four lines whose last
// runs 100000 bytes with no line end. None yields five lines.
INSTANTIATE_TEST_SUITE_P(Files, BadSettingsFile,
                         ::testing::Values(""s, "1\r\n"s, "1\r\n7\r\n3\r\nhost\r\n"s,
                                           std::string(200000, '\0'),
                                           "1\r\n7\r\n3\r\nhost" + std::string(100000, 'x')));

TEST_F(ConnectionPanel, UnreadableSettingsFileIsIgnored)
{
    // A folder of that name exists but is no file to read.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(h.path("ComSettings.cfg"))));
    ReadComSettings();
    EXPECT_EQ(LinkSettings.ComPort, 1);
    EXPECT_EQ(GetCtrlText(INTERFACEP, "CBF_StringPortNumber"), "5000");
}

TEST_F(ConnectionPanel, StoredComPortWithoutDeviceStaysSelectable)
{
    // COM77 points at a path that does not exist. The selector must still offer it, with the "not
    // found" label.
    SetComDevice(77, "/nonexistent/ttyKestra");
    h.writeFile("ComSettings.cfg", "0\r\n77\r\n1\r\n\r\n5000\r\n");
    ReadComSettings();
    EXPECT_EQ(GetCtrlVal(INTERFACEP, "CBF_EditSelectComPort"), 77u);
    EXPECT_EQ(GetCtrlText(INTERFACEP, "CBF_EditSelectComPort"),
              "COM77 (/nonexistent/ttyKestra, not found)");
    // Every port present is offered too, labelled with its device (and what the system tells
    // of the adapter).
    for (const auto &[port, device] : ListComPorts()) {
        SetCtrlVal(INTERFACEP, "CBF_EditSelectComPort", static_cast<unsigned>(port));
        std::string expected = ComPortLabel(port, device, true);
        if (expected.back() == ')')
            expected.pop_back();
        EXPECT_EQ(GetCtrlText(INTERFACEP, "CBF_EditSelectComPort").rfind(expected, 0), 0u);
    }
    // Removes the COM77 mapping so later tests do not see it.
    SetComDevice(77, "");
}

struct ProtocolCase {
    unsigned protocol;
    bool serialShown;
};

class ProtocolSwitch : public ConnectionPanel,
                       public ::testing::WithParamInterface<ProtocolCase> {};

// Protocol 0 shows the serial controls (COM port, baud rate, Change Baudrate) and hides the server
// and port number. Protocol 1 does the reverse.
TEST_P(ProtocolSwitch, ShowsTheControlsOfTheChosenLink)
{
    const ProtocolCase c = GetParam();
    // Start from the opposite state so that every control has to change.
    SetCtrlVal(INTERFACEP, "CBF_EditCommunicationProtocol", c.serialShown ? 1 : 0);
    // Applies the opposite protocol's visibility first, so every checked control must change.
    ShowProtocolControls();
    SetCtrlVal(INTERFACEP, "CBF_EditCommunicationProtocol", c.protocol);
    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, "CBF_EditCommunicationProtocol", EVENT_COMMIT));

    EXPECT_EQ(LinkSettings.CommunicationProtocol, c.protocol); // before any new attempt
    for (const char *serialCtrl :
         {"CBF_EditSelectComPort", "CBF_EditSelectBaudrate", "CBF_ButtonChangeBaudrate"})
        EXPECT_EQ(IsCtrlVisible(INTERFACEP, serialCtrl), c.serialShown) << serialCtrl;
    for (const char *tcpCtrl : {Server, "CBF_StringPortNumber"})
        EXPECT_EQ(IsCtrlVisible(INTERFACEP, tcpCtrl), !c.serialShown) << tcpCtrl;
}

INSTANTIATE_TEST_SUITE_P(Protocols, ProtocolSwitch,
                         ::testing::Values(ProtocolCase{0, true}, ProtocolCase{1, false}));

// An unknown value 7 still reaches LinkSettings. The controls keep the visibility that protocol 1
// set: serial hidden, server shown.
TEST_F(ConnectionPanel, UnknownProtocolValueChangesNoControl)
{
    SetCtrlVal(INTERFACEP, "CBF_EditCommunicationProtocol", 1);
    ShowProtocolControls();
    SetCtrlVal(INTERFACEP, "CBF_EditCommunicationProtocol", 7);
    ShowProtocolControls();
    EXPECT_EQ(LinkSettings.CommunicationProtocol, 7);
    EXPECT_FALSE(IsCtrlVisible(INTERFACEP, "CBF_EditSelectComPort"));
    EXPECT_TRUE(IsCtrlVisible(INTERFACEP, Server));
}

// One row per control, giving what a commit of that control dims and whether a bare value change
// dims Accept.
struct DimCase {
    const char *control;
    bool acceptDimmed;
    bool changeBaudDimmed;
    bool valueChangeDims = false; // typing in the server field changes the setting at once
};

class Dimming : public ConnectionPanel, public ::testing::WithParamInterface<DimCase> {};

TEST_P(Dimming, ASettingChangeDimsAcceptAndSometimesChangeBaudrate)
{
    const DimCase c = GetParam();
    undimBoth();
    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, c.control, EVENT_COMMIT));
    EXPECT_EQ(IsCtrlDimmed(INTERFACEP, "CBF_ButtonAccept"), c.acceptDimmed);
    EXPECT_EQ(IsCtrlDimmed(INTERFACEP, "CBF_ButtonChangeBaudrate"), c.changeBaudDimmed);

    undimBoth();
    // A value change without a commit dims Accept only for the server field. It never dims Change
    // Baudrate. The return value is not checked.
    SimulateCtrlEvent(INTERFACEP, c.control, EVENT_VAL_CHANGED);
    EXPECT_EQ(IsCtrlDimmed(INTERFACEP, "CBF_ButtonAccept"), c.valueChangeDims);
    EXPECT_FALSE(IsCtrlDimmed(INTERFACEP, "CBF_ButtonChangeBaudrate"));
}

// Protocol and COM port dim both buttons. Baud rate, server and port number dim only Accept. The
// ID field dims neither.
INSTANTIATE_TEST_SUITE_P(Controls, Dimming,
                         ::testing::Values(DimCase{"CBF_EditCommunicationProtocol", true, true},
                                           DimCase{"CBF_EditSelectComPort", true, true},
                                           DimCase{"CBF_EditSelectBaudrate", true, false},
                                           DimCase{"CBF_StringIpAdress", true, false, true},
                                           DimCase{"CBF_StringPortNumber", true, false},
                                           DimCase{"CBF_EditID", false, false}));

// Commits of COM port, baud rate and port number leave LinkSettings unchanged. Unlike a protocol
// commit, they change nothing until an attempt reads them.
TEST_F(ConnectionPanel, SelectorCommitsLeaveLinkSettingsToTheNextAttempt)
{
    LinkSettings.ComPort = 1;
    LinkSettings.BaudIndex = 1;
    SetCtrlVal(INTERFACEP, "CBF_EditSelectComPort", 5);
    SimulateCtrlEvent(INTERFACEP, "CBF_EditSelectComPort", EVENT_COMMIT);
    SetCtrlVal(INTERFACEP, "CBF_EditSelectBaudrate", 3);
    SimulateCtrlEvent(INTERFACEP, "CBF_EditSelectBaudrate", EVENT_COMMIT);
    SetCtrlText(INTERFACEP, "CBF_StringPortNumber", "6000");
    SimulateCtrlEvent(INTERFACEP, "CBF_StringPortNumber", EVENT_COMMIT);
    EXPECT_EQ(LinkSettings.ComPort, 1);
    EXPECT_EQ(LinkSettings.BaudIndex, 1);
    EXPECT_EQ(LinkSettings.PortText, "");
}

TEST_F(ConnectionPanel, IdFieldIsCopiedToTheRecorder)
{
    SetCtrlText(INTERFACEP, "CBF_EditID", "Line 3 / left sensor");
    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, "CBF_EditID", EVENT_COMMIT));
    EXPECT_EQ(GetCtrlText(RECP, "SensorIdDisplay"), "Line 3 / left sensor");
}

TEST_F(ConnectionPanel, EleventhServerDropsTheOldest)
{
    for (int i = 1; i <= 11; ++i)
        commitServer("10.0.0." + std::to_string(i));
    const std::string file = h.readFile("IPComboBox.cfg");
    ASSERT_EQ(file.size(), 1020u);
    std::string expected;
    for (int i = 11; i >= 2; --i)
        expected += record("10.0.0." + std::to_string(i));
    EXPECT_EQ(file, expected);
    EXPECT_EQ(ComboItemCount(INTERFACEP, Server), 10);
    EXPECT_EQ(GetCtrlText(INTERFACEP, Server), "10.0.0.11");
    EXPECT_EQ(LinkSettings.Server, "10.0.0.11");
}

// The history holds what was entered, tried or not; Accept writes only the link settings.
TEST_F(ConnectionPanel, HistoryIsWrittenWhenAServerIsEnteredNotOnAccept)
{
    // Committing writes the history file at once, before any Accept or connection attempt.
    commitServer("10.0.0.7");
    EXPECT_EQ(h.readFile("IPComboBox.cfg"), record("10.0.0.7"));
    // The text changes without a commit, so the history must not take it.
    SetCtrlText(INTERFACEP, Server, "10.0.0.8"); // typed, not entered
    undimBoth();
    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, "CBF_ButtonAccept", EVENT_COMMIT));
    EXPECT_TRUE(FileExists(h.path("ComSettings.cfg")));
    EXPECT_EQ(h.readFile("IPComboBox.cfg"), record("10.0.0.7"));
}

TEST_F(ConnectionPanel, CommittingEntryFourMovesItToTheTop)
{
    // Committed from "e" to "a", so "a" ends on top and "e" sits at the bottom, in row four
    // counting from zero.
    for (const char *s : {"e", "d", "c", "b", "a"})
        commitServer(s);
    ASSERT_EQ(history(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // Recommitting an existing entry moves it to the top without duplicating it. The count stays
    // at five.
    commitServer("e");
    EXPECT_EQ(history(), (std::vector<std::string>{"e", "a", "b", "c", "d"}));
    EXPECT_EQ(h.readFile("IPComboBox.cfg"),
              record("e") + record("a") + record("b") + record("c") + record("d"));
    EXPECT_EQ(GetCtrlText(INTERFACEP, Server), "e");
}

TEST_F(ConnectionPanel, HistoryFileLoadsInFileOrderSkippingEmptyRecords)
{
    // The empty second record is skipped. The other records keep their file order.
    h.writeFile("IPComboBox.cfg",
                record("a") + record("") + record("c") + record("d") + record("e"));
    // Loading the history fills only the item list. The field keeps its typed text.
    SetCtrlText(INTERFACEP, Server, "typed");
    LoadServerHistory();
    EXPECT_EQ(history(), (std::vector<std::string>{"a", "c", "d", "e"}));
    EXPECT_EQ(GetCtrlText(INTERFACEP, Server), "typed");
}

TEST_F(ConnectionPanel, GarbageHistoryFileLoadsOnlyWholeLines)
{
    // Only "\x01\x02garbage" ends with a line feed. The following 500000 bytes have no line end,
    // so no entry is taken from them.
    h.writeFile("IPComboBox.cfg", "\x01\x02garbage\n"s + std::string(500000, '\xff'));
    LoadServerHistory();
    ASSERT_EQ(ComboItemCount(INTERFACEP, Server), 1);
    EXPECT_EQ(ComboItemText(INTERFACEP, Server, 0), "\x01\x02garbage");
}

// Finds the server combo among all application widgets by object name. Returns nullptr if no
// widget has that name or it is not a QComboBox.
QComboBox *serverCombo()
{
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == Server)
            return qobject_cast<QComboBox *>(w);
    return nullptr;
}

// Picking a list entry behaves like a commit. It sets LinkSettings.Server, moves the entry to the
// top, rewrites the file and dims Accept.
TEST_F(ConnectionPanel, PickingAnEntryCommitsIt)
{
    h.writeFile("IPComboBox.cfg", record("a") + record("b") + record("c"));
    LoadServerHistory();
    QComboBox *combo = serverCombo();
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(2); // what the list does when the user picks "c"
    // setCurrentIndex alone does not trigger the pick. The program reacts to the activated signal,
    // so the test emits it.
    emit combo->activated(2);

    EXPECT_EQ(LinkSettings.Server, "c");
    EXPECT_EQ(history(), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(h.readFile("IPComboBox.cfg"), record("c") + record("a") + record("b"));
    EXPECT_EQ(GetCtrlText(INTERFACEP, Server), "c");
    EXPECT_TRUE(IsCtrlDimmed(INTERFACEP, "CBF_ButtonAccept"));
}

// A server typed without Enter is an unconfirmed change: Accept must not store it.
TEST_F(ConnectionPanel, TypingAServerDimsAcceptSoTheFileKeepsTheConfirmedOne)
{
    const std::string confirmed = "1\r\n1\r\n1\r\n127.0.0.1\r\n5000\r\n";
    h.writeFile("ComSettings.cfg", confirmed);
    ReadComSettings();
    ShowProtocolControls();
    ShowSidePanel(1);
    undimBoth(); // as after a successful identify
    QComboBox *combo = serverCombo();
    ASSERT_NE(combo, nullptr);
    QLineEdit *field = combo->lineEdit();
    // Moves the cursor to the end without selecting, so the key press appends "9" instead of
    // replacing text.
    field->end(false);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, QStringLiteral("9"));
    QApplication::sendEvent(field, &press); // a key typed, no Enter
    ASSERT_EQ(GetCtrlText(INTERFACEP, Server), "127.0.0.19");
    EXPECT_TRUE(IsCtrlDimmed(INTERFACEP, "CBF_ButtonAccept"));
    // A dimmed Accept rejects the simulated commit, and SimulateCtrlEvent reports this as false.
    EXPECT_FALSE(SimulateCtrlEvent(INTERFACEP, "CBF_ButtonAccept", EVENT_COMMIT));
    EXPECT_EQ(h.readFile("ComSettings.cfg"), confirmed);
    EXPECT_EQ(LinkSettings.Server, "127.0.0.1");
}

// Entries come back from the file as the bytes they were, in whatever code they were written.
TEST_F(ConnectionPanel, HistoryEntriesAreKeptByteForByte)
{
    // The three names hold non-ASCII bytes. Each must survive load, reorder and save unchanged.
    const std::string latin1 = "caf\xE9.local";     // Latin-1, not valid UTF-8
    const std::string utf8 = "caf\xC3\xA9.local";   // the same name in UTF-8
    const std::string binary = "\xFF\xFE\x80 host"; // no code at all
    h.writeFile("IPComboBox.cfg", record("a") + record(latin1) + record(utf8) + record(binary));
    LoadServerHistory();
    ASSERT_EQ(history(), (std::vector<std::string>{"a", latin1, utf8, binary}));

    // Committing "b" rewrites the file with every older record's bytes intact.
    commitServer("b");
    EXPECT_EQ(h.readFile("IPComboBox.cfg"),
              record("b") + record("a") + record(latin1) + record(utf8) + record(binary));

    QComboBox *combo = serverCombo();
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(2); // the user picks the Latin-1 entry
    emit combo->activated(2);
    EXPECT_EQ(LinkSettings.Server, latin1);
    EXPECT_EQ(h.readFile("IPComboBox.cfg"),
              record(latin1) + record("b") + record("a") + record(utf8) + record(binary));
    // The combo displays the entry's bytes as Latin-1, where each byte becomes one character.
    EXPECT_EQ(combo->currentText(), QString::fromLatin1(latin1.c_str()));

    // The settings file keeps such a server too.
    const std::string file = "1\r\n1\r\n1\r\n" + binary + "\r\n5000\r\n";
    h.writeFile("ComSettings.cfg", file);
    ReadComSettings();
    EXPECT_EQ(GetCtrlText(INTERFACEP, Server), binary);
    WriteComSettings();
    EXPECT_EQ(h.readFile("ComSettings.cfg"), file);
}

} // namespace
