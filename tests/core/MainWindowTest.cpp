/*
 * Shows the main window, then checks its title and visibility.
 */
#include "core/UnitMain.h"

#include <gtest/gtest.h>

TEST(MainWindow, OpensTitledOrvanta) {
    orvanta::core::TFormMain window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvanta"));
    EXPECT_TRUE(window.isVisible());
}
