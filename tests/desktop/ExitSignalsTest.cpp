// The signals that ask the program to end reach the UI thread as one request.
#include "desktop/ExitSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <csignal>

using orvanta::desktop::ExitSignals;

namespace {

// A handler may write this type without a half-written value being seen by the code it interrupts.
std::sig_atomic_t g_earlierHandlerRan = 0;
extern "C" void earlierHandler(int) {
    g_earlierHandlerRan = 1;
}

// Stops after two seconds even when the count was not reached, so the caller has to check the
// count itself.
void waitFor(QSignalSpy& spy, int count) {
    QElapsedTimer clock;
    clock.start();
    while (spy.count() < count && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(ExitSignals, EachSignalBecomesOneExitRequestOnTheUiThread) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        ExitSignals bridge;
        ASSERT_TRUE(bridge.active());
        QSignalSpy requested(&bridge, &ExitSignals::exitRequested);
        ASSERT_EQ(std::raise(number), 0);
        // raise returns after the handler has run, and no events have been processed since, so a
        // count of zero shows that the request waits for the event loop.
        EXPECT_EQ(requested.count(), 0) << "nothing happens inside the handler";
        waitFor(requested, 1);
        ASSERT_EQ(requested.count(), 1) << number;
        EXPECT_EQ(requested.at(0).at(0).toInt(), number);
    }
}

TEST(ExitSignals, TheEarlierHandlerComesBackAfterwards) {
    std::signal(SIGTERM, earlierHandler);
    {
        // The inner scope destroys the bridge before the second raise, which must then reach
        // earlierHandler.
        ExitSignals bridge;
        QSignalSpy requested(&bridge, &ExitSignals::exitRequested);
        std::raise(SIGTERM);
        waitFor(requested, 1);
        EXPECT_EQ(requested.count(), 1);
        EXPECT_EQ(g_earlierHandlerRan, 0);
    }
    std::raise(SIGTERM);
    EXPECT_EQ(g_earlierHandlerRan, 1);
    // Later tests in this process start from the default action again.
    std::signal(SIGTERM, SIG_DFL);
}

} // namespace
