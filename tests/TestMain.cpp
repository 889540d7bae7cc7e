// Test entry for every test binary: a QApplication on the offscreen platform
// unless one was chosen, so widget tests need no display.
#include "Processor.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The link pins the program to the first processor; test programs run
    // many at a time, and would all queue for that one.
    platform::SetProcessorPinning(false);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // CTest runs a suite's tests in one process: one whose every test was
    // skipped (a server the run was not given) counts as skipped.
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
        std::puts(CORVANE_ALL_SKIPPED_LINE);
    return result;
}
