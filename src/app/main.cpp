// Program entry and composition root: checks the engine, starts it, creates the player and the
// windows in their fixed order and wires them together. It sits above every layer, so all
// includes run downward.
#include "app/RenderCommand.h"
#include "app/StartMarker.h"
#include "app/Startup.h"
#include "core/Player.h"
#include "core/SongMemory.h"
#include "core/SongPractice.h"
#include "core/SpeedTrainer.h"
#include "desktop/DesktopSession.h"
#include "desktop/FileNameBytes.h"
#include "effects/UnitEffects.h"
#include "engine/AudioEngine.h"
#include "export/UnitEncWav.h"
#include "export/UnitRender.h"
#include "mainwindow/UnitMain.h"
#include "platform/HomeFolder.h"
#include "platform/LibraryProbe.h"
#include "playlist/UnitList.h"
#include "plugins/vst/UnitVST.h"
#include "plugins/winamp/DspStage.h"
#include "plugins/winamp/WaWinClass.h"
#include "practice/PracticeWindow.h"
#include "ui/SeenWatch.h"
#include "ui/UnitAbout.h"
#include "ui/UnitConfig.h"
#include "ui/UnitfUrl.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <cstdlib>

using namespace orvanta;

namespace {
int fail(const QString& text) {
    QMessageBox::critical(nullptr, QCoreApplication::translate("Program", "出错啦!!!!!"), text);
    return 1;
}

// The null device is chosen by ORVANTA_AUDIO=null (read by the engine) or by the setting
// [Engine] Output=null in Orvanta.ini, for machines without a sound card.
int outputDevice(const std::filesystem::path& home) {
    core::SettingsFile ini(home / "Orvanta.ini");
    return ini.readString("Engine", "Output", "") == "null" ? engine::kNullDevice
                                                            : engine::kDefaultDevice;
}
} // namespace

int main(int argc, char* argv[]) {
    app::handleInfoOptions(argc, argv);
    // A render from the command line needs no window, no display and no running copy.
    if (const int code = app::runRenderCommand(argc, argv); code >= 0)
        return code;
    // The main window repaints a few small pictures 55 times a second while a track plays. On X11
    // Qt hands each repaint over in shared memory and then waits for the server to finish with it:
    // a round trip per tick that costs more than sending the few changed pixels. A value the user
    // set stays.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    app::installQtTexts(app);
    app::installProgramTexts(app);
    // Under a file-size limit a write past it must fail (the WAVE export reports it and removes
    // its file) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::filesystem::path home = platform::homeFolder();
    // A copy that finds the player running hands its command line over and ends here.
    desktop::DesktopSession session(home, desktop::decodeArguments(argc, argv));
    if (session.handedOver())
        return 0;
    engine::AudioEngine audio;

    if ((audio.version() >> 16) != engine::kInterfaceLevel)
        return fail(QCoreApplication::translate("Program", "BASS.Dll版本不合适,退出"));
    if ((audio.fxVersion() >> 16) != engine::kInterfaceLevel)
        return fail(QCoreApplication::translate("Program", "Bfxs.dll版本不合适,退出"));
    if (!audio.init(outputDevice(home), 44100))
        return fail(QCoreApplication::translate("Program", "初始化失败,退出"));
    engine::EngineInfo info;
    audio.getInfo(info);
    if (info.soundSystemVersion < 8)
        QMessageBox::critical(
            nullptr, QCoreApplication::translate("Program", "出错啦!!!!!"),
            QCoreApplication::translate("Program",
                                        "您的DirectX 版本过低\r\n以下功能可能无法使用:\r\n均衡器"
                                        "\r\n混响\r\n高级回音\r\n慢拂移向\r\n\r\n请安装DirectX "
                                        "8 及以上版本!!!"));

    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvanta"));

    // Created in this order and destroyed in the reverse one, so the main window's teardown,
    // which shuts the engine down and saves its settings, runs after every tool window's.
    core::SettingsFile settings(home / "Orvanta.ini");
    core::Playback playback(audio);
    core::Player player(playback);
    // Add-ins and plug-ins are the program's: from its own folder, and the home's when it has any.
    const std::vector<std::filesystem::path> programFolders = platform::programFilesFolders(home);
    std::vector<std::filesystem::path> addInFolders;
    for (const std::filesystem::path& folder : programFolders)
        addInFolders.push_back(folder / "AddIns");
    player.loadAddIns(addInFolders);
    // The output stages outlive the main window, whose teardown stops the engine: until then the
    // playback thread may still pass blocks through them.
    vst::TVstHost VstHost;
    vst::VstBridge VstBridge;
    VstBridge.setRateSource(
        [](const void* p) {
            return static_cast<float>(
                static_cast<const core::Playback*>(p)->SourceInfo().frequency);
        },
        &playback);
    winamp::DspStage dspStage;
    // Plug-in libraries are looked at by the probe beside the player before they are mapped.
    platform::LibraryProbe::setProgram(programFolders.front() / "orvanta-probe");
    // A start that did not get as far as its window restores no plug-ins this time.
    app::StartMarker startMarker(home);
    const bool restorePlugIns = !startMarker.previousStartUnfinished();
    mainwindow::TFormMain FormMain(player, settings);
    // The host window DSP modules may look for; it lives as long as the main window.
    winamp::CreateWinampWindow(&FormMain, playback, std::string(), 5, 5);
    // The plug-in page lists Plugins/ of the same folders.
    effects::TFormEffect FormEffect(player, settings, programFolders, &dspStage, nullptr,
                                    restorePlugIns);
    vst::TForm4 Form4(VstHost, VstBridge, playback, settings, home, nullptr, restorePlugIns);
    exporting::TForm7 Form7(playback, &FormMain);
    exporting::TFormRender FormRender(player, &FormMain);
    ui::TFormAbout FormAbout(audio);
    playlist::TFormList FormList(player, settings, home);
    ui::TFormConfig FormConfig(audio, settings);
    ui::TFormURL FormURL(player);
    // What the player remembers of each song, and the practice window over it.
    core::SongMemory songMemory(QString::fromStdString((home / "SongMemory.db").string()));
    core::SongPractice songPractice(player, songMemory);
    core::SpeedTrainer trainer(player);
    practice::PracticeWindow FormPractice(player, trainer, songPractice, settings);
    // Every file dialog starts in the folder its kind was last used in.
    ui::DialogFolders dialogFolders(settings);
    FormMain.dialogFolders = &dialogFolders;
    for (ui::ToolWindow* tool : std::initializer_list<ui::ToolWindow*>{&FormEffect, &Form4, &Form7,
                                                                       &FormList, &FormRender})
        tool->dialogFolders = &dialogFolders;
    FormMain.setToolWindows({&FormEffect, &Form4, &Form7, &FormAbout, &FormList, &FormConfig,
                             &FormURL, &FormRender, &FormPractice});
    player.setPlaylist(&FormList);
    player.setPluginClock(&Form4);
    FormEffect.setVstToggle([&] { FormMain.ToggleToolWindow(&Form4, true); });
    QObject::connect(&FormMain, &mainwindow::TFormMain::saveAsWaveRequested, &Form7,
                     &exporting::TForm7::muSavewClick);
    QObject::connect(&FormMain, &mainwindow::TFormMain::renderRequested, &FormRender,
                     &exporting::TFormRender::muRenderClick);
    FormMain.show();
    if (!songMemory.notice().isEmpty())
        QMessageBox::warning(&FormMain, QStringLiteral("Orvanta"), songMemory.notice());
    if (!restorePlugIns) {
        // Not modal: the player is usable at once.
        auto* box = new QMessageBox(
            QMessageBox::Warning, QStringLiteral("Orvanta"),
            QCoreApplication::translate(
                "Program", "上次启动没有完成,这次没有恢复VST插件,也没有列出音效插件。\n"
                           "设置保持不变,下次启动时会照常恢复。"),
            QMessageBox::Ok, &FormMain);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    // The window is up: this start finished.
    QTimer::singleShot(0, &FormMain, [&startMarker] { startMarker.finished(); });
    session.attach(player, FormMain);
    ui::SeenWatch seenWatch;
    QObject::connect(&seenWatch, &ui::SeenWatch::seenChanged, &player, &core::Player::setWatched);
    const int code = QApplication::exec();
    // Before any window saves: a song's own tempo and pitch give way to the listener's.
    songPractice.finish();
    // The windows go in reverse order now; the player must not reach the ones already gone.
    player.setPlaylist(nullptr);
    player.setPluginClock(nullptr);
    return code;
}
