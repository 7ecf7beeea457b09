#include "app/shell.h"
#include "display/display.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/xy_graph.h"
#include "tests/support/harness.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(Wait, WakesForAnEventLongBeforeItsLimit)
{
    bool fired = false;
    Later(0.05, [&] { fired = true; });
    const double start = Timer();
    while (!fired && Timer() - start < 5.0)
        WaitForEvents(5.0);
    EXPECT_TRUE(fired);
    EXPECT_LT(Timer() - start, 2.0) << "the wait slept through the event";
}

TEST(Wait, EndsAtItsLimitWhenNothingHappens)
{
    const double start = Timer();
    WaitForEvents(0.05);
    EXPECT_GE(Timer() - start, 0.04);
}

TEST(Wait, AReplacedClockNeverHoldsAWaitForLong)
{
    double fake = 100.0;
    SetTimerSource([&] { return fake; });
    QElapsedTimer real;
    real.start();
    for (int i = 0; i < 20; ++i)
        WaitForEvents(3.0);
    SetTimerSource(nullptr);
    EXPECT_LT(real.elapsed(), 2000);
    EXPECT_TRUE(TimerIsReal());
}

TEST(Controls, ValuesFromOutsideAreShownAsTheyCome)
{
    AppHarness app;
    SetCtrlVal(PARAP, "CBF_EditThresholdTracingUP", 65535);
    EXPECT_EQ(65535u, GetCtrlVal(PARAP, "CBF_EditThresholdTracingUP"));
    SetCtrlVal(PARAP, "CBF_SlidePower", 5000);
    EXPECT_EQ(5000u, GetCtrlVal(PARAP, "CBF_SlidePower"));
    SetCtrlVal(PARAP, "CBF_EditPmode", 7); // not one of the listed modes
    EXPECT_EQ(7u, GetCtrlVal(PARAP, "CBF_EditPmode"));
    SetCtrlVal(PARAP, "CBF_EditPmode", 1);
    EXPECT_EQ(1u, GetCtrlVal(PARAP, "CBF_EditPmode"));
}

TEST(Controls, OutsideTextIsNeverReadAsMarkup)
{
    AppHarness app;
    SetCtrlText(DATAP, "CBF_DispStatus", "<b>SENSOR</b>");
    EXPECT_EQ("<b>SENSOR</b>", GetCtrlText(DATAP, "CBF_DispStatus"));
    int checked = 0;
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->objectName() == QLatin1String("CBF_DispStatus") ||
            w->objectName() == QLatin1String("StatusText")) {
            EXPECT_EQ(Qt::PlainText, static_cast<QLabel *>(w)->textFormat());
            ++checked;
        }
    }
    EXPECT_EQ(2, checked);
}

TEST(Controls, ProgrammaticChangesRaiseNoEvents)
{
    AppHarness app;
    RunFlag = 1;
    SetCtrlVal(DATAP, "CBF_GridCtt", 0); // its value change by a user would clear RunFlag
    EXPECT_EQ(1, RunFlag);
    ASSERT_TRUE(SimulateCtrlEvent(DATAP, "CBF_GridCtt", EVENT_VAL_CHANGED));
    EXPECT_EQ(0, RunFlag);
}

TEST(Controls, HiddenFieldTakesItsCaptionAlong)
{
    AppHarness app;
    SetCtrlVisible(RECP, "CBF_EditInterval", false);
    int captions = 0;
    for (QWidget *w : QApplication::allWidgets()) {
        auto *label = qobject_cast<QLabel *>(w);
        if (label && label->buddy() && label->buddy()->objectName() == "CBF_EditInterval") {
            EXPECT_TRUE(label->isHidden());
            ++captions;
        }
    }
    EXPECT_EQ(1, captions);
}

TEST(Popups, ResponderGetsTheExactTexts)
{
    std::vector<PopupRequest> seen;
    SetPopupResponder([&](const PopupRequest &r) {
        seen.push_back(r);
        return PopupAnswer{0, {}};
    });
    MessagePopup("INFO!", " a \n b ");
    EXPECT_EQ(0, ConfirmPopup("ATTENTION!", "sure?"));
    SetPopupResponder(nullptr);
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(" a \n b ", seen[0].text);
    EXPECT_EQ(POPUP_CONFIRM, seen[1].kind);
}

// Whether a picture holds a pixel of exactly this colour.
bool HasColour(const QImage &image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
    return false;
}

TEST(XYGraphWidget, AxesGrowInStepsAndEveryPaintShowsEverySegment)
{
    XYGraph graph;
    graph.resize(300, 200);
    double xEnd = 0, yLow = 0, yHigh = 0;
    graph.addSegment({0, 2000, 0, 2000, qRgb(0, 255, 0)});
    graph.axes(xEnd, yLow, yHigh);
    EXPECT_EQ(100.0, xEnd);
    EXPECT_LE(yLow, 2000.0);
    EXPECT_GE(yHigh, 2000.0);
    const double firstLow = yLow, firstHigh = yHigh;
    for (uint16_t x = 1; x <= 150; ++x)
        graph.addSegment({static_cast<uint16_t>(x - 1), 2000, x, 2100, qRgb(0, 255, 0)});
    graph.axes(xEnd, yLow, yHigh);
    EXPECT_EQ(200.0, xEnd) << "x doubles past its end";
    EXPECT_EQ(firstLow, yLow) << "the range only widens where values left it";
    EXPECT_LT(firstHigh, yHigh) << "a value above the range widens it";

    // Painted in two steps (cached, then one more line), the picture holds both colours.
    EXPECT_TRUE(HasColour(graph.grab().toImage(), qRgb(0, 255, 0)));
    graph.addSegment({150, 2010, 151, 2010, qRgb(0, 128, 128)});
    EXPECT_TRUE(HasColour(graph.grab().toImage(), qRgb(0, 128, 128)));
    EXPECT_EQ(152, graph.segmentCount());

    graph.clear();
    graph.axes(xEnd, yLow, yHigh);
    EXPECT_EQ(0, graph.segmentCount());
    EXPECT_EQ(100.0, xEnd);
    EXPECT_FALSE(HasColour(graph.grab().toImage(), qRgb(0, 128, 128)));
}

struct DeviceCase {
    int port;
    const char *device;
};

class ComDevice : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(ComDevice, NumbersMapToTheUsualLinuxDevices)
{
    EXPECT_EQ(GetParam().device, ComDeviceName(GetParam().port));
}

INSTANTIATE_TEST_SUITE_P(Table, ComDevice,
                         ::testing::Values(DeviceCase{1, "/dev/ttyS0"},
                                           DeviceCase{99, "/dev/ttyS98"},
                                           DeviceCase{101, "/dev/ttyUSB0"},
                                           DeviceCase{199, "/dev/ttyUSB98"},
                                           DeviceCase{201, "/dev/ttyACM0"}, DeviceCase{0, ""},
                                           DeviceCase{100, ""}, DeviceCase{300, ""}));

TEST(Serial, OverrideWinsAndOpeningNothingFails)
{
    SetComDevice(5, "/nonexistent/tty");
    EXPECT_EQ("/nonexistent/tty", ComDeviceName(5));
    EXPECT_LT(OpenComConfig(5, 19200), 0);
    EXPECT_LT(GetInQLen(5), 0);
    ResetSerial();
    EXPECT_EQ("/dev/ttyS4", ComDeviceName(5));
}

TEST(Files, AtomicWriteReplacesWholeAndFailsCleanly)
{
    QTemporaryDir dir;
    const std::string path = JoinPath(dir.path().toStdString(), "x.cfg");
    ASSERT_TRUE(WriteFileAtomic(path, std::string(100, 'a')));
    ASSERT_TRUE(WriteFileAtomic(path, "bc"));
    std::string back;
    ASSERT_TRUE(ReadFileBytes(path, back));
    EXPECT_EQ("bc", back);
    EXPECT_FALSE(WriteFileAtomic(JoinPath(dir.path().toStdString(), "no/such/dir/x"), "x"));
    ASSERT_TRUE(AppendFileBytes(path, std::string("\0\r\n", 3)));
    ASSERT_TRUE(ReadFileBytes(path, back));
    EXPECT_EQ(std::string("bc\0\r\n", 5), back);
    EXPECT_EQ(5, FileSize(path));
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_EQ(-1, FileSize(path));
}

QWidget *widgetNamed(const char *name)
{
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}

// What a screen reader or a UI test reads from a display: its role as name, what it shows as
// description.
TEST(Accessibility, DisplaysExposeWhatTheyShowAndKeepTheirNames)
{
    AppHarness app;
    SensorData[Raw] = 4095;
    SensorData[Ref] = 17;
    SensorData[Temp] = 301;
    UpdateLiveDisplay();
    ShowLinkStatus("TIMEOUT");
    SetCtrlText(INTERFACEP, "CBF_EditID", "Line 3 / left");
    SimulateCtrlEvent(INTERFACEP, "CBF_EditID", EVENT_COMMIT);
    SetCtrlVal(RECP, "CBF_DispRecordedValues", 123);
    SetCtrlInt(RECP, "CBF_DispRemaining", -2);
    SetCtrlDouble(RECP, "DispRunCount", 1e6);
    SetCtrlVal(RECP, "DispHours", 23);
    SetCtrlText(DATAP, "ServerDisplay", "sensor.local");

    const std::pair<const char *, const char *> shown[] = {
        {"CBF_DispRaw", "4095"},           {"CBF_DispRef", "17"},
        {"CBF_DispTemp", "301"},           {"CBF_DispStatus", "TIMEOUT"},
        {"StatusText", "TIMEOUT"},         {"SensorIdDisplay", "Line 3 / left"},
        {"CBF_DispRecordedValues", "123"}, {"CBF_DispRemaining", "-2"},
        {"DispRunCount", "1000000"},       {"DispHours", "23"},
        {"ServerDisplay", "sensor.local"}, {"DispDays", "0"},
    };
    for (const auto &[name, text] : shown) {
        QWidget *w = widgetNamed(name);
        ASSERT_NE(nullptr, w) << name;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(nullptr, a) << name;
        EXPECT_EQ(text, a->text(QAccessible::Description).toStdString()) << name;
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << name;
        EXPECT_NE(text, a->text(QAccessible::Name).toStdString()) << name;
    }
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(widgetNamed("StatusText"));
    EXPECT_EQ("Status", status->text(QAccessible::Name).toStdString());
}

} // namespace
