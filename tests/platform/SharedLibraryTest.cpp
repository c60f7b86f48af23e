/*
 * Checks the holder of a library loaded at run time, using the C math library as one that loads
 * and a wrong path and a text file as ones that do not. Failures come back as false or null with a
 * text kept in the object, not as exceptions.
 */
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

using orvanta::platform::SharedLibrary;

TEST(SharedLibrary, LoadsALibraryAndFindsAFunction) {
    SharedLibrary lib;
    ASSERT_TRUE(lib.load("libm.so.6")) << lib.error();
    auto cosine = lib.function<double (*)(double)>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

    // ownership moves with the object; the moved-from one holds nothing
    SharedLibrary moved = std::move(lib);
    EXPECT_TRUE(moved.isLoaded());
    EXPECT_FALSE(lib.isLoaded()); // NOLINT(bugprone-use-after-move): checking the moved-from state
}

TEST(SharedLibrary, FailuresCarryTheSystemsText) {
    SharedLibrary lib;
    EXPECT_FALSE(lib.load("/nonexistent/libnothing.so"));
    EXPECT_NE(lib.error().find("libnothing.so"), std::string::npos) << lib.error();
    // A lookup with nothing loaded gives null.
    EXPECT_EQ(lib.symbol("cos"), nullptr);

    // The same object can load again after a failed attempt.
    ASSERT_TRUE(lib.load("libm.so.6"));
    EXPECT_EQ(lib.symbol("no_such_symbol_here"), nullptr);
    EXPECT_NE(lib.error().find("no_such_symbol_here"), std::string::npos) << lib.error();
}

TEST(SharedLibrary, AFileThatIsNoLibraryFailsCleanly) {
    SharedLibrary lib;
    EXPECT_FALSE(lib.load("/etc/hostname"));
    EXPECT_FALSE(lib.error().empty());
    EXPECT_FALSE(lib.isLoaded());
}
