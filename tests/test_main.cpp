// Test entry: one application object for the whole run, headless unless a display is asked for.
#include "platform/ui.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Owned here, so a program run inside a test cannot end it.
    QApplication app(argc, argv);
    if (!InitRunTime(argc, argv))
        return 1;
    const int result = RUN_ALL_TESTS();
    CloseRunTime();
    return result;
}
