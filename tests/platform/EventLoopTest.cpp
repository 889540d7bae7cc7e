/*
 * Checks tick arithmetic across the 32-bit wrap with a fake clock, and that waiting and message
 * processing run timers and queued calls.
 */
#include "EventLoop.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(EventLoop, TickDifferencesSurviveTheWrap)
{
    uint32_t now = 0xFFFFFFF0u;
    platform::SetTickSource([&] { return now; });
    const uint32_t start = platform::GetTickCount();
    // 0xFFFFFFF0 + 0x20 wraps to 0x10, and 0x10 - 0xFFFFFFF0 in 32 unsigned bits is 0x20 again.
    now += 0x20;  // past the wrap
    EXPECT_EQ(platform::TicksSince(start), 0x20u);
    platform::SetTickSource({});
    EXPECT_NE(platform::GetTickCount(), now);
}

TEST(EventLoop, WaitsRunTimersAndEvents)
{
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    platform::WaitWithEvents(200);
    EXPECT_TRUE(fired);

    bool posted = false;
    QMetaObject::invokeMethod(qApp, [&] { posted = true; }, Qt::QueuedConnection);
    platform::ProcessMessages();
    EXPECT_TRUE(posted);
}

}  // namespace
