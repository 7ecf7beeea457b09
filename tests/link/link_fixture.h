// A program instance with its panels and a simulated sensor on the far end of a real pty or
// real loopback TCP connection.
#pragma once

#include "app/shell.h"
#include "connection/connection.h"
#include "link/codec.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "tests/support/harness.h"
#include "tools/sim/sensor_sim.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace sim = kestra::sim;

enum class Link { Serial, Tcp };

inline std::string LinkName(const testing::TestParamInfo<Link> &info)
{
    return info.param == Link::Serial ? "Serial" : "Tcp";
}

// The COM number the tests map to the simulator's pty.
constexpr int TestComPort = 7;

// A clock that runs `factor` times faster than real time: long time-outs without long tests.
inline void UseTimeLapse(double factor)
{
    const auto start = std::chrono::steady_clock::now();
    SetTimerSource([start, factor] {
        return factor *
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
}

inline std::string DataStatus()
{
    return GetCtrlText(DATAP, "CBF_DispStatus");
}

inline std::string InterfaceStatus()
{
    return GetCtrlText(INTERFACEP, "StatusText");
}

inline sim::Bytes BytesOf(const sim::Frame &f)
{
    return sim::Bytes(f.begin(), f.end());
}

class LinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<AppHarness>();
        ASSERT_TRUE(app->loaded);
    }

    void TearDown() override { app.reset(); }

    void openSerial(sim::SensorSim &s)
    {
#ifdef _WIN32
        GTEST_SKIP() << "no pseudo-terminal in-process on Windows: tests/windows uses a COM port";
#endif
        SetComDevice(TestComPort, s.startPty());
        LinkSettings.CommunicationProtocol = 0;
        LinkSettings.ComPort = TestComPort;
        LinkSettings.BaudIndex = 4;
        OpenSerialLink();
        ASSERT_GE(LinkOpenResult, 0) << LinkErrorText;
    }

    void connectTcp(sim::SensorSim &s)
    {
        LinkSettings.CommunicationProtocol = 1;
        LinkSettings.Server = "127.0.0.1";
        LinkSettings.PortNumber = s.startTcp(0);
        ConnectTcpLink();
        ASSERT_EQ(1, TcpConnected) << LinkErrorText;
    }

    void open(Link link)
    {
        if (link == Link::Serial)
            openSerial(sensor);
        else
            connectTcp(sensor);
    }

    // Processes events until `done` or `seconds` have passed.
    template <typename Done> static bool pumpUntil(Done done, double seconds = 2.0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end)
            WaitForEvents(0.01);
        return done();
    }

    sim::SensorSim sensor;
    std::unique_ptr<AppHarness> app;
};

class LinkBoth : public LinkTest, public testing::WithParamInterface<Link> {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        open(GetParam());
    }
};
