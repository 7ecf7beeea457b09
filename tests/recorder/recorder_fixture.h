// The recorder panel of a program instance, and for the runs a simulated sensor behind a real
// loopback TCP connection.
#pragma once

#include "app/shell.h"
#include "connection/connection.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "recorder/recorder.h"
#include "tests/support/harness.h"
#include "tests/support/sim_link.h"
#include "tools/sim/sensor_sim.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace sim = kestra::sim;

const char *const ModeSelector = "CBF_EditSelectDataRec";

class RecorderTest : public testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<AppHarness>();
        ASSERT_TRUE(app->loaded);
        RecordFilePath = app->path("rec.dat");
    }

    void TearDown() override
    {
        SetTimerSource(nullptr);
        app.reset();
    }

    // Chooses a mode as the user does: the selector's value, then its commit.
    static void chooseMode(uint16_t mode)
    {
        SetCtrlVal(RECP, ModeSelector, mode);
        ASSERT_TRUE(SimulateCtrlEvent(RECP, ModeSelector, EVENT_COMMIT));
    }
    static void setInterval(unsigned seconds)
    {
        SetCtrlVal(RECP, "CBF_EditInterval", seconds);
        ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_EditInterval", EVENT_COMMIT));
    }
    static void setCount(unsigned count)
    {
        SetCtrlVal(RECP, "CBF_EditRecVal", count);
        ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_EditRecVal", EVENT_COMMIT));
    }
    static std::string text(const char *ctrl) { return GetCtrlText(RECP, ctrl); }

    std::string fileBytes(const std::string &path) const
    {
        std::string bytes;
        ReadFileBytes(path, bytes);
        return bytes;
    }
    // The record file's lines, each without its CR LF; a missing file has none.
    std::vector<std::string> rows(const std::string &path) const
    {
        std::vector<std::string> out;
        const std::string bytes = fileBytes(path);
        size_t start = 0;
        for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
            out.push_back(bytes.substr(start, end - start));
        return out;
    }

    std::vector<std::string> popupTexts() const
    {
        std::vector<std::string> out;
        for (const PopupRequest &p : app->popups)
            out.push_back(p.title + "|" + p.text);
        return out;
    }

    std::unique_ptr<AppHarness> app;
};

// A clock that runs `factor` times faster than real time: intervals and time-outs without
// long tests.
inline void UseTimeLapse(double factor)
{
    const auto start = std::chrono::steady_clock::now();
    SetTimerSource([start, factor] {
        return factor *
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
}

class RecorderRunTest : public RecorderTest {
protected:
    explicit RecorderRunTest(sim::Options options = {}) : sensor(std::move(options)) {}

    void SetUp() override
    {
        RecorderTest::SetUp();
        sensor.setFixedData(Sample);
        ASSERT_TRUE(ConnectToSimOverTcp(sensor)) << LinkErrorText;
        ShowSidePanel(3);
    }

    size_t requestsOf(uint16_t command) const
    {
        size_t n = 0;
        for (const sim::LoggedRequest &r : sensor.requests())
            n += r.command() == command;
        return n;
    }

    // Raw, OutputState, Ref, twelve unused words, Temp.
    static constexpr sim::Words Sample = {4095, 1, 1500, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 65535};
    sim::SensorSim sensor;
};
