/*
 * Checks how the main panel's placement goes to PanelSettings.cfg and comes back from it, and
 * checks the INI helpers underneath. The whole-application tests all follow one order: a settings
 * file is written into an AppHarness folder, WriteOfflineSettings and StartUp run, and the
 * geometry is read back with GetPanelGeometry. A simulated close writes the file, which is
 * compared byte for byte. FitOnScreen, ParsePanelSettings and the Ini functions are also called
 * directly as plain functions, with tables of cases. Each AppHarness is scoped so that the next
 * one starts from a fresh application.
 */
#include "app/ini_file.h"
#include "app/panel_settings.h"
#include "app/shell.h"
#include "platform/ui.h"
#include "tests/support/harness.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>

namespace {

// The exact bytes a close writes for the standard window: CRLF endings and a blank line after each
// section. The file lists LEFT, TOP, WIDTH, HEIGHT, which is not the Geometry field order.
const std::string standardFile = "[GENERAL INFO]\r\n"
                                 "FILE TYPE: = \"Panel Settings\"\r\n"
                                 "\r\n"
                                 "[PANEL POSITION]\r\n"
                                 "MAINPANEL FULLSCREEN = 0\r\n"
                                 "MAINPANEL LEFT = 10\r\n"
                                 "MAINPANEL TOP = 40\r\n"
                                 "MAINPANEL WIDTH = 790\r\n"
                                 "MAINPANEL HEIGHT = 548\r\n"
                                 "\r\n";

// The fields follow GetPanelGeometry's argument order (top, left, height, width), so {40, 10, 548,
// 790} is top 40 and left 10. The defaulted == lets EXPECT_EQ compare whole geometries.
struct Geometry {
    int top, left, height, width;
    bool operator==(const Geometry &) const = default;
};

// Lets gtest print a failing Geometry readably, for example "top 40 left 10 790x548".
std::ostream &operator<<(std::ostream &os, const Geometry &g)
{
    return os << "top " << g.top << " left " << g.left << ' ' << g.width << 'x' << g.height;
}

Geometry mainGeometry()
{
    Geometry g{};
    GetPanelGeometry(MAINP, g.top, g.left, g.height, g.width);
    return g;
}

// Position is set first, then size, both through the panel API the application uses.
void placeMain(const Geometry &g)
{
    SetPanelPos(MAINP, g.top, g.left);
    SetPanelSize(MAINP, g.height, g.width);
}

// A failed ASSERT in a void helper returns only from this helper, so the calling test goes on
// after it.
void closeMain()
{
    ASSERT_TRUE(SimulatePanelEvent(MAINP, EVENT_CLOSE));
}

// Where the window stands after a start without a usable settings file.
Geometry resourceGeometry()
{
    // The geometry is read while the harness is still alive, because the harness is destroyed when
    // the function returns.
    AppHarness app(true);
    return mainGeometry();
}

TEST(PanelSettings, CloseWritesTheTenLinesExactly)
{
    // Places the window at exactly the numbers in standardFile, so the written file must equal it
    // byte for byte. Closing must also clear RunFlag.
    AppHarness app(true);
    placeMain({40, 10, 548, 790});
    RunFlag = 1;
    closeMain();
    EXPECT_EQ(0, RunFlag);
    EXPECT_EQ(standardFile, app.readFile("PanelSettings.cfg"));
}

TEST(PanelSettings, MaximisedWindowOpensMaximisedAgain)
{
    std::string file;
    {
        // The inner block destroys the first application before the second one is built.
        AppHarness app(true);
        placeMain({100, 200, 500, 700});
        SetPanelZoom(MAINP, ZOOM_MAXIMIZED);
        closeMain();
        file = app.readFile("PanelSettings.cfg");
    }
    EXPECT_NE(std::string::npos, file.find("MAINPANEL FULLSCREEN = 2\r\n")) << file;

    // The file has to be in the folder before StartUp, because StartUp is where it is read.
    AppHarness next;
    next.writeFile("PanelSettings.cfg", file);
    WriteOfflineSettings(next.dir());
    StartUp();
    EXPECT_EQ(ZOOM_MAXIMIZED, GetPanelZoom(MAINP));
}

TEST(PanelSettings, MinimisedWindowIsStoredAsOneAndOpensNormalAtItsGeometry)
{
    const Geometry stored{30, 5, 560, 792};
    std::string file;
    {
        AppHarness app(true);
        placeMain(stored);
        SetPanelZoom(MAINP, ZOOM_MINIMIZED);
        closeMain();
        file = app.readFile("PanelSettings.cfg");
    }
    // The expected text comes from PanelSettingsText with zoom minimised. The reopened window must
    // be normal zoom, yet keep the stored geometry exactly.
    PanelPlacement expected;
    expected.zoom = ZOOM_MINIMIZED;
    expected.left = 5;
    expected.top = 30;
    expected.width = 792;
    expected.height = 560;
    EXPECT_EQ(PanelSettingsText(expected), file);

    AppHarness next;
    next.writeFile("PanelSettings.cfg", file);
    WriteOfflineSettings(next.dir());
    StartUp();
    EXPECT_EQ(ZOOM_NORMAL, GetPanelZoom(MAINP));
    EXPECT_EQ(stored, mainGeometry());
}

// Takes long long so that the damaged cases can write INT_MIN and INT_MAX into the file unchanged.
// The argument order is the file's order: left, top, width, height.
std::string geometryFile(long long left, long long top, long long width, long long height)
{
    return "[GENERAL INFO]\r\nFILE TYPE: = \"Panel Settings\"\r\n\r\n"
           "[PANEL POSITION]\r\nMAINPANEL FULLSCREEN = 0\r\nMAINPANEL LEFT = " +
           std::to_string(left) + "\r\nMAINPANEL TOP = " + std::to_string(top) +
           "\r\nMAINPANEL WIDTH = " + std::to_string(width) +
           "\r\nMAINPANEL HEIGHT = " + std::to_string(height) + "\r\n\r\n";
}

// The standard window centred on the screen's available area, with room for its title bar
// above it (40 pixels: it cannot be measured before the window is shown).
Geometry centredStandard()
{
    // Example: on an available area at 0,0 of 1920x1080, the start is top (1080-548)/2 = 266 and
    // left (1920-790)/2 = 565. FitOnScreen then applies the 548x790 minimum, the area and the
    // 40-pixel title bar.
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    const ScreenFit f = FitOnScreen(avail.top() + (avail.height() - 548) / 2,
                                    avail.left() + (avail.width() - 790) / 2, 548, 790, 548, 790,
                                    avail.top(), avail.left(), avail.height(), avail.width(), 40);
    return {f.top, f.left, f.height, f.width};
}

// A stored window smaller than the standard one hid SEND and GO: it opens at least that large,
// moved as far as the screen needs.
TEST(PanelSettings, GeometryOnTheScreenIsAppliedNeverSmallerThanTheStandardWindow)
{
    // Case 1 is at least standard size and opens unchanged. Case 2 (640x480) grows to 548x790 at
    // the same position. Case 3 ends at the right edge, grows to 790 wide and moves left so its
    // right edge stays at avail.right() + 1, because QRect::right() is left + width - 1.
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        int left, top, width, height;
        Geometry opened;
    } cases[] = {
        {3, 7, 792, 560, {7, 3, 560, 792}},
        {3, 7, 640, 480, {7, 3, 548, 790}},
        {avail.right() - 700, 7, 700, 500, {7, avail.right() + 1 - 790, 548, 790}},
    };
    for (const auto &c : cases) {
        AppHarness app;
        app.writeFile("PanelSettings.cfg", geometryFile(c.left, c.top, c.width, c.height));
        WriteOfflineSettings(app.dir());
        StartUp();
        EXPECT_EQ(c.opened, mainGeometry()) << c.left << "," << c.top << " " << c.width;
    }
}

// Screens smaller than the window: it fits the screen, title bar below the screen's top, and
// says when its panels must scroll.
TEST(PanelSettings, FitOnScreenKeepsTheWindowAndItsTitleBarOnTheScreen)
{
    // Worked cases. At 1280x720 and 1.5 scaling the area is 480 high. The 40-pixel title bar
    // forces top 40, which leaves a height of 440; that is below 548, so the panels scroll. A
    // 540x960 area with no title bar gives top 0, height 540 and left 960-790 = 170. A top of -20
    // becomes 40. A left of 5000 becomes 1000-790 = 210.
    const struct {
        const char *name;
        int top, left, height, width, areaHeight, areaWidth, titleBar;
        ScreenFit fit;
    } cases[] = {
        {"fits", 100, 50, 548, 790, 1040, 1920, 40, {100, 50, 548, 790, false}},
        {"1280x720 at 1.5", 0, 0, 548, 790, 480, 853, 40, {40, 0, 440, 790, true}},
        {"1920x1080 at 2", 300, 400, 548, 790, 540, 960, 0, {0, 170, 540, 790, true}},
        {"title bar above", -20, 10, 600, 800, 1000, 1000, 40, {40, 10, 600, 800, false}},
        {"off to the right", 10, 5000, 548, 790, 1000, 1000, 0, {10, 210, 548, 790, false}},
    };
    for (const auto &c : cases) {
        const ScreenFit f = FitOnScreen(c.top, c.left, c.height, c.width, 548, 790, 0, 0,
                                        c.areaHeight, c.areaWidth, c.titleBar);
        EXPECT_EQ((Geometry{c.fit.top, c.fit.left, c.fit.height, c.fit.width}),
                  (Geometry{f.top, f.left, f.height, f.width}))
            << c.name;
        EXPECT_EQ(c.fit.scroll, f.scroll) << c.name;
    }
}

// A window made smaller than its panels after it opened (a drag, a smaller screen) scrolls to
// every control the user works with instead of cutting it off.
TEST(PanelSettings, AWindowShrunkAfterOpeningScrollsToEveryControl)
{
    // Each size is smaller than 548x790 in at least one dimension, so some control would be cut
    // off without scrolling.
    const struct {
        int height, width;
    } sizes[] = {{300, 400}, {548, 500}, {320, 790}, {250, 330}};
    for (const auto &size : sizes) {
        AppHarness app(true);
        QWidget *main = nullptr;
        // Finds the main window by its object name. The last match wins.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("MAINP"))
                main = w;
        ASSERT_NE(nullptr, main);
        SetPanelSize(MAINP, size.height, size.width);
        // Lets the resize take effect before the size and the scroll area are checked.
        QApplication::processEvents();
        ASSERT_EQ(QSize(size.width, size.height), main->size());
        auto *area = main->findChild<QScrollArea *>(QStringLiteral("PanelScroll"));
        ASSERT_NE(nullptr, area) << size.width << "x" << size.height;
        std::set<std::string> checked;
        // Only the visible, interactive controls whose names start with CBF_ are checked. Labels
        // and containers are skipped.
        for (QWidget *c : main->findChildren<QWidget *>()) {
            if (!c->objectName().startsWith(QLatin1String("CBF_")) || !c->isVisibleTo(main) ||
                !(qobject_cast<QAbstractButton *>(c) || qobject_cast<QLineEdit *>(c) ||
                  qobject_cast<QAbstractSpinBox *>(c) || qobject_cast<QComboBox *>(c)))
                continue;
            checked.insert(c->objectName().toStdString());
            // Line edits ask only for their cursor to be shown: scroll to the whole control.
            const QRect in(c->mapTo(area->widget(), QPoint(0, 0)), c->size());
            // Margins of half the size plus one around the centre make the whole control visible,
            // not just its centre point.
            area->ensureVisible(in.center().x(), in.center().y(), in.width() / 2 + 1,
                                in.height() / 2 + 1);
            // Mapped again after scrolling, so the rectangle is checked where the control now
            // stands in the viewport.
            const QRect r(c->mapTo(area->viewport(), QPoint(0, 0)), c->size());
            EXPECT_TRUE(area->viewport()->rect().contains(r))
                << c->objectName().toStdString() << " in " << size.width << "x" << size.height;
        }
        // Proves that the filter above did not skip the controls that matter most.
        for (const char *name : {"CBF_ButtonTools", "CBF_ButtonSend", "CBF_ButtonGo"})
            EXPECT_EQ(1u, checked.count(name)) << name;
    }
}

// The fields are long long so that the file can hold values outside int.
struct DamagedCase {
    const char *name;
    long long left, top, width, height;
};

class DamagedGeometry : public ::testing::TestWithParam<DamagedCase> {};

// Whatever the file says, the window opens visible and no larger than the screen, and the next
// close stores a sound geometry again.
TEST_P(DamagedGeometry, GivesTheStandardWindowCentredAndIsRewrittenOnClose)
{
    const DamagedCase &c = GetParam();
    AppHarness app;
    app.writeFile("PanelSettings.cfg", geometryFile(c.left, c.top, c.width, c.height));
    WriteOfflineSettings(app.dir());
    StartUp();
    // Every damaged file leads to the same centred standard window.
    const Geometry expected = centredStandard();
    EXPECT_EQ(expected, mainGeometry());
    EXPECT_TRUE(IsPanelVisible(MAINP));
    closeMain();
    // Only left and top differ from a default PanelPlacement, so the rewritten file must carry the
    // default zoom and size.
    PanelPlacement stored;
    stored.left = expected.left;
    stored.top = expected.top;
    EXPECT_EQ(PanelSettingsText(stored), app.readFile("PanelSettings.cfg"));
}

// Covers int extremes for size and position, zero and negative sizes, and windows wholly off the
// screen, partly off it or larger than it. The lambda uses each case's name as the test name.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedGeometry,
    ::testing::Values(DamagedCase{"Huge", 10, 40, 100000, 100000},
                      DamagedCase{"IntMaxSize", 10, 40, 2147483647, 2147483647},
                      DamagedCase{"ZeroSize", 10, 40, 0, 0},
                      DamagedCase{"NegativeSize", 10, 40, -790, -548},
                      DamagedCase{"ZeroWidthOnly", 10, 40, 0, 548},
                      DamagedCase{"IntMaxPosition", 2147483647, 2147483647, 640, 480},
                      DamagedCase{"IntMinPosition", -2147483647 - 1, -2147483647 - 1, 640, 480},
                      DamagedCase{"OffTheScreen", 5000, 3000, 640, 480},
                      DamagedCase{"PartlyOffTheScreen", -300, 40, 640, 480},
                      DamagedCase{"LargerThanTheScreen", 0, 0, 4000, 3000}),
    [](const auto &info) { return std::string(info.param.name); });

// Any int, as a damaged file may hold, is safe for the panel operations (checked under UBSan).
TEST(PanelSettings, PanelOperationsTakeAnyIntWithoutOverflow)
{
    AppHarness app;
    // Sixteen pairs. Each is used both as a size and as a position.
    const int extremes[] = {INT_MIN, -1, 0, INT_MAX};
    for (int a : extremes)
        for (int b : extremes) {
            SetPanelSize(MAINP, a, b);
            SetPanelPos(MAINP, a, b);
            Geometry g = mainGeometry();
            // With either value at INT_MIN or INT_MAX, an unclamped left + width would overflow
            // int. Here the sums must stay within 2^25 (33,554,432).
            EXPECT_LE(std::llabs(static_cast<long long>(g.left) + g.width), 1LL << 25);
            EXPECT_LE(std::llabs(static_cast<long long>(g.top) + g.height), 1LL << 25);
            // The same pair is passed for position and size. No pair must count as fitting: the
            // 0/0 pair is a zero-size window, and every other pair has a size of -1 or INT_MIN, or
            // a position at INT_MIN or INT_MAX.
            EXPECT_FALSE(PanelFitsScreens(a, b, a, b)) << a << ' ' << b;
        }
}

TEST(PanelSettings, ReadsAtMost64KiB)
{
    // The zoom state stands beyond 64 KiB of another section: a file that big is not read
    // whole, so it counts as foreign.
    const Geometry initial = resourceGeometry();
    std::string padding = "[PADDING]\r\n";
    // Each FILL line is 7 + 100 + 2 = 109 bytes. The loop stops once the padding passes 71,680
    // bytes, so the panel section starts beyond 65,536 bytes.
    while (padding.size() < 70 * 1024)
        padding += "FILL = " + std::string(100, 'x') + "\r\n";
    AppHarness app;
    app.writeFile("PanelSettings.cfg",
                  "[GENERAL INFO]\r\nFILE TYPE: = \"Panel Settings\"\r\n\r\n" + padding +
                      "[PANEL POSITION]\r\nMAINPANEL FULLSCREEN = 0\r\nMAINPANEL LEFT = 3\r\n"
                      "MAINPANEL TOP = 7\r\nMAINPANEL WIDTH = 640\r\nMAINPANEL HEIGHT = 480\r\n");
    WriteOfflineSettings(app.dir());
    StartUp();
    EXPECT_EQ(initial, mainGeometry());
}

TEST(PanelSettings, MissingOrForeignFileLeavesTheResourceGeometry)
{
    const Geometry initial = resourceGeometry();
    // If the resource geometry equalled the stored standard, the tests below could not tell "file
    // ignored" from "file applied".
    ASSERT_NE((Geometry{40, 10, 548, 790}), initial) << "cannot tell defaults from no change";
    // An empty string stands for no file at all (nothing is written). The second file has the
    // right sections but the wrong FILE TYPE.
    for (const char *file : {"", "[GENERAL INFO]\r\nFILE TYPE: = \"Parameter File\"\r\n\r\n"
                                 "[PANEL POSITION]\r\nMAINPANEL FULLSCREEN = 0\r\n\r\n"}) {
        SCOPED_TRACE(file);
        AppHarness app;
        if (*file)
            app.writeFile("PanelSettings.cfg", file);
        WriteOfflineSettings(app.dir());
        StartUp();
        EXPECT_EQ(initial, mainGeometry());
        EXPECT_EQ(ZOOM_NORMAL, GetPanelZoom(MAINP));
    }
}

struct ParseCase {
    const char *name;
    std::string text;
    bool applies;
    PanelPlacement placement; // when it applies
};

// The arguments are in the file's order (zoom, left, top, width, height), unlike Geometry.
PanelPlacement placement(int zoom, int left, int top, int width, int height)
{
    PanelPlacement p;
    p.zoom = zoom;
    p.left = left;
    p.top = top;
    p.width = width;
    p.height = height;
    return p;
}

class ParseSettings : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseSettings, AppliesOnlyATypedFileWithAZoomState)
{
    const ParseCase &c = GetParam();
    // Sentinel values 9, 1, 2, 3, 4 show that a rejected file leaves every field untouched. They
    // also show that an applied file replaces every field, filling missing keys with 10, 40, 790,
    // 548.
    PanelPlacement p = placement(9, 1, 2, 3, 4);
    EXPECT_EQ(c.applies, ParsePanelSettings(c.text, p));
    const PanelPlacement want = c.applies ? c.placement : placement(9, 1, 2, 3, 4);
    EXPECT_EQ(want.zoom, p.zoom);
    EXPECT_EQ(want.left, p.left);
    EXPECT_EQ(want.top, p.top);
    EXPECT_EQ(want.width, p.width);
    EXPECT_EQ(want.height, p.height);
}

const std::string typeLine = "[GENERAL INFO]\r\nFILE TYPE: = \"Panel Settings\"\r\n\r\n";

// Section and key names match in any letter case, and LF-only files are read. The FILE TYPE value
// must match exactly: a trailing space or lower case rejects the file. A non-integer coordinate
// falls back to its default, but a non-integer or missing zoom rejects the whole file. The Garbage
// string is built with an explicit length so that its embedded NUL byte is kept.
INSTANTIATE_TEST_SUITE_P(
    Files, ParseSettings,
    ::testing::Values(
        ParseCase{"Standard", standardFile, true, placement(0, 10, 40, 790, 548)},
        ParseCase{"Maximised",
                  typeLine + "[PANEL POSITION]\r\nMAINPANEL FULLSCREEN = 2\r\n"
                             "MAINPANEL LEFT = -8\r\nMAINPANEL TOP = -8\r\n\r\n",
                  true, placement(2, -8, -8, 790, 548)},
        ParseCase{"OnlyZoomState", typeLine + "[PANEL POSITION]\r\nMAINPANEL FULLSCREEN = 0\r\n",
                  true, placement(0, 10, 40, 790, 548)},
        ParseCase{"OtherLetterCaseAndLfOnly",
                  "[general info]\nfile type: = \"Panel Settings\"\n[Panel Position]\n"
                  "mainpanel fullscreen = 1\nMainPanel Left = 300\nmainpanel TOP = 200\n"
                  "Mainpanel Width = 640\nMAINPANEL height = 480\n",
                  true, placement(1, 300, 200, 640, 480)},
        ParseCase{"NonIntegerAndEmptyKeysTakeDefaults",
                  typeLine + "[PANEL POSITION]\r\nMAINPANEL FULLSCREEN = 0\r\n"
                             "MAINPANEL LEFT = abc\r\nMAINPANEL TOP = 12.5\r\n"
                             "MAINPANEL WIDTH =\r\nMAINPANEL HEIGHT = 600\r\n",
                  true, placement(0, 10, 40, 790, 600)},
        ParseCase{"OtherFileType",
                  "[GENERAL INFO]\r\nFILE TYPE: = \"Panel Settings \"\r\n\r\n"
                  "[PANEL POSITION]\r\nMAINPANEL FULLSCREEN = 0\r\n",
                  false,
                  {}},
        ParseCase{"FileTypeInOtherCase",
                  "[GENERAL INFO]\r\nFILE TYPE: = \"panel settings\"\r\n\r\n"
                  "[PANEL POSITION]\r\nMAINPANEL FULLSCREEN = 0\r\n",
                  false,
                  {}},
        ParseCase{"NoFileType", "[PANEL POSITION]\r\nMAINPANEL FULLSCREEN = 0\r\n", false, {}},
        ParseCase{"ZoomStateNotAnInteger",
                  typeLine + "[PANEL POSITION]\r\nMAINPANEL FULLSCREEN = yes\r\n"
                             "MAINPANEL LEFT = 300\r\n",
                  false,
                  {}},
        ParseCase{"ZoomStateInAnotherSection",
                  typeLine + "[OTHER]\r\nMAINPANEL FULLSCREEN = 0\r\n",
                  false,
                  {}},
        ParseCase{"Garbage", std::string("\x01\xff[[=\0zz\r\n= \"\r\n", 15), false, {}},
        ParseCase{"Empty", "", false, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IniFile, StringsRoundTripWithEscapes)
{
    // Covers tab, quote, backslash, CR, LF, a control character written as \x07, and a trailing
    // space that the quotes must keep.
    const std::string value = "tab\there \"quoted\" back\\slash\r\nbell\x07 end ";
    IniFile ini;
    IniPutString(ini, "S", "K", value);
    const std::string text = IniText(ini);
    EXPECT_EQ("[S]\r\nK = \"tab\\there \\\"quoted\\\" back\\\\slash\\r\\nbell\\x07 end \"\r\n\r\n",
              text);
    std::string read;
    // The section and key are looked up in lower case, so reading ignores case. A found string
    // gives a positive result.
    EXPECT_GT(IniGetString(IniParse(text), "s", "k", read), 0);
    EXPECT_EQ(value, read);
}

TEST(IniFile, PutReplacesAnExistingKeyAndKeepsTheOrder)
{
    IniFile ini;
    IniPutInt(ini, "B", "one", 1);
    IniPutInt(ini, "A", "two", 2);
    // "b"/"ONE" hits the existing B/one entry. It replaces the value in place, keeps the first
    // spelling and stays ahead of section A.
    IniPutInt(ini, "b", "ONE", -7);
    EXPECT_EQ("[B]\r\none = -7\r\n\r\n[A]\r\ntwo = 2\r\n\r\n", IniText(ini));
}

struct IntCase {
    const char *line; // item line in section [S], key K; nullptr: no such key
    int result;       // 1, 0 or negative (-1 stands for any negative)
    int value;
};

class IniInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(IniInt, ResultTellsFoundMissingOrInvalid)
{
    const IntCase &c = GetParam();
    // With no line given, "X = 1" stands in, so section S exists but key K does not.
    const std::string text = std::string("[S]\r\n") + (c.line ? c.line : "X = 1") + "\r\n";
    // 12345 must survive every case whose result is not 1.
    int value = 12345;
    const int result = IniGetInt(IniParse(text), "S", "K", value);
    if (c.result < 0)
        EXPECT_LT(result, 0);
    else
        EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.result == 1 ? c.value : 12345, value);
}

// Leading and trailing blanks and a plus sign are accepted, and the full int range is read. An
// empty value counts as missing (0). Overflow, units, quotes, a lone sign and two numbers are
// invalid (negative).
INSTANTIATE_TEST_SUITE_P(Values, IniInt,
                         ::testing::Values(IntCase{"K = 790", 1, 790}, IntCase{"k=-12", 1, -12},
                                           IntCase{"  K  =  +7  ", 1, 7},
                                           IntCase{"K = 2147483647", 1, 2147483647},
                                           IntCase{"K = -2147483648", 1, -2147483647 - 1},
                                           IntCase{nullptr, 0, 0}, IntCase{"K =", 0, 0},
                                           IntCase{"K = 2147483648", -1, 0},
                                           IntCase{"K = 12px", -1, 0}, IntCase{"K = \"12\"", -1, 0},
                                           IntCase{"K = -", -1, 0}, IntCase{"K = 1 2", -1, 0}));

} // namespace
