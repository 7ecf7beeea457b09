// The stop requests' Windows form: told on the program's thread, inside event processing.
#include "platform/event_loop.h"
#include "platform/stop_signals.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Filled by record, the handler every test installs; SetUp empties it, and toldOn keeps the thread
// of the latest call.
std::vector<StopRequest> told;
std::thread::id toldOn;

void record(StopRequest r)
{
    told.push_back(r);
    toldOn = std::this_thread::get_id();
}

// Processes events until `n` requests were told or `seconds` passed.
void pumpFor(std::size_t n, double seconds)
{
    // Waits in 10 ms slices so the loop re-checks the count and the deadline often; requests reach
    // the handler during WaitForEvents.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (told.size() < n && std::chrono::steady_clock::now() < end)
        WaitForEvents(0.01);
}

class StopRequests : public testing::Test {
protected:
    void SetUp() override { told.clear(); }
    // Releasing in TearDown keeps a timer armed by one test from firing in the next.
    void TearDown() override { ReleaseStopRequests(); }
};

TEST_F(StopRequests, TheTimeOutIsToldOnceOnTheProgramsThread)
{
    CatchStopRequests();
    SetStopRequestHandler(record);
    ArmStopTimeOut(0.05);
    pumpFor(1, 10.0);
    pumpFor(2, 0.3); // a second would come now if the timer repeated
    ASSERT_EQ(std::vector<StopRequest>{StopRequest::TimeOut}, told);
    EXPECT_EQ(std::this_thread::get_id(), toldOn);
}

TEST_F(StopRequests, ARequestBeforeTheHandlerIsToldOnceItIsSet)
{
    CatchStopRequests();
    ArmStopTimeOut(0.02);
    // The timeout fires during this sleep, but with no handler set nothing is told; the request is
    // kept until a handler exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(told.empty());
    SetStopRequestHandler(record);
    pumpFor(1, 10.0);
    EXPECT_EQ(std::vector<StopRequest>{StopRequest::TimeOut}, told);
}

TEST_F(StopRequests, ADisarmedOrReleasedTimeOutIsNeverTold)
{
    CatchStopRequests();
    SetStopRequestHandler(record);
    ArmStopTimeOut(0.1);
    // Arming with 0.0 disarms the pending 0.1 s timeout.
    ArmStopTimeOut(0.0);
    pumpFor(1, 0.5);
    EXPECT_TRUE(told.empty());
    ArmStopTimeOut(0.1);
    // Releasing drops the armed timeout, so catching again starts with none.
    ReleaseStopRequests();
    CatchStopRequests();
    SetStopRequestHandler(record);
    pumpFor(1, 0.5);
    EXPECT_TRUE(told.empty());
}

} // namespace
