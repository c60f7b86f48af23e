// Where the windows stand: a saved place off every screen is brought onto one (and saved so), the
// VST window with its plug-in's editor stays put across restarts, and at the first start the
// tool windows stand beside the main window instead of over its buttons. On Qt's offscreen
// platform, whose one screen is 800 x 800 and whose windows have a frame.
#include "core/Player.h"
#include "effects/UnitEffects.h"
#include "mainwindow/UnitMain.h"
#include "playlist/UnitList.h"
#include "plugins/vst/UnitVST.h"
#include "support/FakeEngine.h"
#include "ui/ScreenPlace.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using namespace orvanta;
using ui::BesidePlaces;
using ui::OntoScreen;

namespace {

const QRect kScreen(0, 0, 1280, 1024);

TEST(ScreenPlace, APlaceOffEveryScreenIsBroughtOntoTheNearest) {
    const QSize size(400, 300);
    const QRect second(1280, 0, 1920, 1080); // a second screen to the right
    struct Case {
        const char* what;
        QPoint at;
        QList<QRect> screens;
        QPoint expected;
    } cases[] = {
        {"on screen", {196, 114}, {kScreen}, {196, 114}},
        {"partly off, title bar still there", {-300, 10}, {kScreen}, {-300, 10}},
        {"far left", {-7937, 100}, {kScreen}, {0, 100}},
        {"the 16-bit corner", {-32767, 32767}, {kScreen}, {0, 1024 - 300}},
        {"far right and down", {32767, 32767}, {kScreen}, {1280 - 400, 1024 - 300}},
        {"title bar above the screen", {100, -20}, {kScreen}, {100, 0}},
        {"only a sliver shows", {1280 - 20, 50}, {kScreen}, {1280 - 400, 50}},
        {"on the second screen", {2000, 500}, {kScreen, second}, {2000, 500}},
        {"past the second screen", {9000, 500}, {kScreen, second}, {3200 - 400, 500}},
        {"a screen that went away", {2000, 500}, {kScreen}, {1280 - 400, 500}},
        {"no screens known", {-7937, 5}, {}, {-7937, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OntoScreen(QRect(c.at, size), c.screens), c.expected) << c.what;
    // A window larger than the screen keeps its top-left corner on it.
    EXPECT_EQ(OntoScreen(QRect(QPoint(-5000, -5000), QSize(2000, 2000)), {kScreen}), QPoint(0, 0));
}

TEST(ScreenPlace, FirstPlacesBesideTheMainWindowOverlapNothingAndStayOnTheScreen) {
    const QRect main(196, 114, 480, 300);
    const std::vector<QSize> sizes = {{248, 293}, {406, 317}, {275, 170}};
    const auto places = BesidePlaces(main, sizes, kScreen);
    ASSERT_EQ(places.size(), 3u);
    std::vector<QRect> taken = {main};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        ASSERT_TRUE(places[i].has_value()) << i;
        const QRect r(*places[i], sizes[i]);
        EXPECT_TRUE(kScreen.contains(r)) << i;
        for (const QRect& t : taken)
            EXPECT_FALSE(t.intersects(r)) << i;
        taken.push_back(r);
    }
    // The first goes right beside the main window, level with it.
    EXPECT_EQ(*places[0], QPoint(main.right() + 5, main.top()));

    // A screen with no room beside it: the window keeps its own place.
    const auto none = BesidePlaces(QRect(0, 0, 640, 480), {{400, 300}}, QRect(0, 0, 700, 500));
    EXPECT_FALSE(none[0].has_value());
}

// The program's windows over a settings file, started and ended as the program does.
class WindowPlaces : public ::testing::Test {
protected:
    WindowPlaces() {
        fs::remove_all(home);
        fs::create_directories(home);
    }
    ~WindowPlaces() override {
        stop();
        fs::remove_all(home);
    }
    void ini(const std::string& text) { std::ofstream(home / "Orvanta.ini") << text; }
    void start() {
        settings = std::make_unique<core::SettingsFile>(home / "Orvanta.ini");
        main = std::make_unique<mainwindow::TFormMain>(player, *settings);
        effect = std::make_unique<effects::TFormEffect>(player, *settings);
        vst = std::make_unique<vst::TForm4>(host, bridge, playback, *settings, home);
        vst->ShowError = [](const QString&) {};
        list = std::make_unique<playlist::TFormList>(player, *settings, home);
        main->setToolWindows({effect.get(), vst.get(), nullptr, nullptr, list.get()});
        main->show();
        QCoreApplication::processEvents();
    }
    void stop() {
        if (main)
            main->setToolWindows({});
        list.reset();
        vst.reset();
        effect.reset();
        main.reset();
        settings.reset();
    }
    QPoint saved(const char* section) const {
        core::SettingsFile file(home / "Orvanta.ini");
        return {file.readInteger(section, "Left", -1), file.readInteger(section, "Top", -1)};
    }
    std::vector<std::pair<const char*, QWidget*>> windows() const {
        return {{"FormMain", main.get()},
                {"FormEffect", effect.get()},
                {"FormVST", vst.get()},
                {"FormList", list.get()}};
    }

    fs::path home = fs::temp_directory_path() / ("orvanta-places-" + std::to_string(::getpid()));
    orvanta::testing::FakeEngine engine;
    core::Playback playback{engine};
    core::Player player{playback};
    vst::TVstHost host;
    vst::VstBridge bridge;
    std::unique_ptr<core::SettingsFile> settings;
    std::unique_ptr<mainwindow::TFormMain> main;
    std::unique_ptr<effects::TFormEffect> effect;
    std::unique_ptr<vst::TForm4> vst;
    std::unique_ptr<playlist::TFormList> list;
};

TEST_F(WindowPlaces, SavedPlacesOffTheScreenAreBroughtOntoItAndSavedSo) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const std::pair<int, int> bad[] = {{-7937, 100},
                                       {-32767, 32767},
                                       {2147483647, 2147483647},
                                       {-2147483647 - 1, 300},
                                       {100, -4000}};
    for (const auto& [left, top] : bad) {
        std::string text;
        for (const char* section : {"FormMain", "FormEffect", "FormVST", "FormList"})
            text += std::string("[") + section + "]\nLeft=" + std::to_string(left) +
                    "\nTop=" + std::to_string(top) + "\nVisible=1\nVisable=1\n";
        ini(text);
        start();
        std::vector<QPoint> shown;
        for (const auto& [section, window] : windows()) {
            EXPECT_TRUE(window->isVisible()) << section;
            const QRect frame = window->frameGeometry();
            EXPECT_TRUE(screen.intersects(frame.adjusted(0, 0, 0, 24 - frame.height())))
                << section << " at " << left << "," << top;
            shown.push_back(window->pos());
        }
        stop();
        std::size_t i = 0;
        for (const char* section : {"FormMain", "FormEffect", "FormVST", "FormList"})
            EXPECT_EQ(saved(section), shown[i++]) << section << " saved where it stood";
    }
}

// The VST window holds its plug-in's editor in a native window made before it is shown; it
// must still come back exactly where it was, run after run.
TEST_F(WindowPlaces, TheVstWindowWithItsPluginStaysPutAcrossRestarts) {
    ini("[FormVST]\nLeft=300\nTop=200\nVisible=1\nVstPlugFile=" + std::string(ORVANTA_TEST_VST) +
        "\n");
    for (int run = 0; run < 3; ++run) {
        start();
        ASSERT_EQ(vst->VstLoaded, -1) << "the plug-in loads at the start";
        EXPECT_EQ(vst->pos(), QPoint(300, 200)) << "run " << run;
        EXPECT_EQ(vst->frameGeometry().topLeft(), QPoint(300, 200)) << "run " << run;
        stop();
        EXPECT_EQ(saved("FormVST"), QPoint(300, 200)) << "run " << run;
    }
}

// At the first start the playlist, effect and VST windows stand beside the main window, on the
// screen and clear of each other; the next start finds them where they were put.
TEST_F(WindowPlaces, AtTheFirstStartTheToolWindowsStandBesideTheMainWindow) {
    ini("[FormMain]\nLeft=20\nTop=20\n");
    start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect mainFrame = main->frameGeometry();
    std::vector<QRect> taken = {mainFrame};
    std::vector<QPoint> first;
    for (QWidget* tool : {static_cast<QWidget*>(list.get()), static_cast<QWidget*>(effect.get()),
                          static_cast<QWidget*>(vst.get())}) {
        tool->show();
        QCoreApplication::processEvents();
        const QRect frame = tool->frameGeometry();
        EXPECT_TRUE(screen.contains(frame)) << tool->objectName().toStdString();
        for (const QRect& other : taken)
            EXPECT_FALSE(other.intersects(frame)) << tool->objectName().toStdString();
        taken.push_back(frame);
        first.push_back(tool->pos());
    }
    stop();
    start();
    EXPECT_EQ(list->pos(), first[0]);
    EXPECT_EQ(effect->pos(), first[1]);
    EXPECT_EQ(vst->pos(), first[2]);
}

} // namespace
