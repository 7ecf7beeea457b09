// Test entry: one application object for the whole run, headless unless a display is asked for.
#include "platform/ui.h"

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    if (!InitRunTime(argc, argv))
        return 1;
    return RUN_ALL_TESTS();
}
