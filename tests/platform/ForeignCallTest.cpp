#include "platform/ForeignCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/mman.h>
#include <thread>
#include <vector>

using orvanta::platform::GuardedCall;
using orvanta::platform::PluginFpEnvironment;

namespace {
// Faults the way a broken plug-in does: a store to a page that may not be touched (not through
// a null pointer, which the undefined-behaviour checker would report before the processor faults).
volatile int* forbiddenPage() {
    static void* const page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return static_cast<volatile int*>(page);
}
void storeToForbiddenPage() {
    *forbiddenPage() = 1;
}
// Recurses until the stack runs out, as a plug-in with runaway recursion does.
volatile int neverReached = -1; // a base case the compiler cannot see through
int exhaustStack(int depth) {
    if (depth == neverReached)
        return 0;
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return exhaustStack(depth + 1) + frame[0];
}
} // namespace

// What a plug-in may do beyond a plain fault, on the thread that made the guard's handlers and on
// threads that never had a guarded call before.
TEST(ForeignCall, AStackOverflowOrAnAbortBecomesAFailedCall) {
    struct Case {
        const char* what;
        void (*body)();
    };
    const Case cases[] = {
        {"a stack overflow", [] { exhaustStack(0); }},
        {"abort", [] { std::abort(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(GuardedCall(c.body));
        EXPECT_TRUE(GuardedCall([] {})) << "the next call works";
        bool onAThread = true;
        std::thread([&] {
            onAThread = GuardedCall(c.body);
            EXPECT_FALSE(GuardedCall(c.body)) << "twice on the same thread";
        }).join();
        EXPECT_FALSE(onAThread);
    }
}

TEST(ForeignCall, FaultsAndExceptionsBecomeFailedCallsAndTheNextCallWorks) {
    int result = 0;
    EXPECT_TRUE(GuardedCall([&] { result = 42; }));
    EXPECT_EQ(result, 42);

    EXPECT_FALSE(GuardedCall([] { storeToForbiddenPage(); }));
    EXPECT_FALSE(GuardedCall([] { std::raise(SIGBUS); }));
    EXPECT_FALSE(GuardedCall([] { throw std::runtime_error("plug-in"); }));
    // A second fault in the same thread is caught as well (the signal was not left blocked).
    EXPECT_FALSE(GuardedCall([] { storeToForbiddenPage(); }));
    EXPECT_TRUE(GuardedCall([&] { result = 7; }));
    EXPECT_EQ(result, 7);
}

TEST(ForeignCall, NestedGuardsUnwindToTheInnermost) {
    bool inner = true;
    bool afterInner = false;
    const bool outer = GuardedCall([&] {
        inner = GuardedCall([] { storeToForbiddenPage(); });
        afterInner = true;
    });
    EXPECT_FALSE(inner);
    EXPECT_TRUE(afterInner);
    EXPECT_TRUE(outer);
}

TEST(ForeignCall, ThreadsFaultIndependently) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (!GuardedCall([] { storeToForbiddenPage(); }))
                    ++failures;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 800);
}

TEST(ForeignCall, AFaultOutsideAnyGuardStillEndsTheProgram) {
    GuardedCall([] {}); // the handlers are installed
    EXPECT_DEATH(storeToForbiddenPage(), "");
    EXPECT_DEATH(std::abort(), "");
}

TEST(ForeignCall, PluginEnvironmentRoundsToNearestAndIsUndoneAfterwards) {
    std::fesetround(FE_UPWARD);
    {
        PluginFpEnvironment env;
        EXPECT_EQ(std::fegetround(), FE_TONEAREST);
        volatile float big = 3e38f;
        volatile float overflow = big * 10.0f; // masked: infinity, no trap
        EXPECT_TRUE(overflow > big);
    }
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(FE_TONEAREST);
}
