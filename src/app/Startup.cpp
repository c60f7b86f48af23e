/*
 * Answers the information options from the bare arguments, then, once an application object
 * exists, chooses the interface's translators. One test, speaksChinese, decides the language of
 * the usage text and which installer has work to do. The two installers are opposites: the
 * program's own texts need a translator only for English, Qt's only for the other languages. A
 * translator that cannot be loaded is dropped, and the start goes on without it.
 */
#include "app/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifndef ORVANTA_VERSION
#error "ORVANTA_VERSION is set by the build from the project's version"
#endif
#ifndef ORVANTA_INSTALLED_TRANSLATIONS_RELATIVE
#error "ORVANTA_INSTALLED_TRANSLATIONS_RELATIVE is set by the install rules"
#endif

namespace orvanta::app {

namespace {

// Says the same as kUsageEnglish below; a changed option has to be changed in both.
constexpr const char* kUsageChinese =
    "用法：orvanta [选项]... [文件或网址]...\n"
    "\n"
    "播放给出的音频文件：文件依次加入播放列表，第一个开始播放。\n"
    "http://、https:// 和 ftp:// 网址直接播放，不加入播放列表。\n"
    "Orvanta 已在运行时，文件和网址交给正在运行的 Orvanta 打开，本次启动随即结束。\n"
    "\n"
    "选项：\n"
    "  -h, --help     显示本帮助并退出\n"
    "  -v, --version  显示版本并退出\n"
    "  --render 输入 输出 [--from 秒] [--to 秒]\n"
    "                 不开窗口，按已保存的效果设置把输入导出为输出文件\n"
    "                 (.wav .flac .ogg .opus .mp3，类型由扩展名决定)\n"
    "  --             其后的每个词都是文件名\n"
    "\n"
    "设置和播放列表保存在 ~/.config/orvanta。详见 man orvanta。\n";

constexpr const char* kUsageEnglish =
    "Usage: orvanta [OPTION]... [FILE|URL]...\n"
    "\n"
    "Plays the given audio files: they join the playlist in order and the first one plays.\n"
    "http://, https:// and ftp:// addresses play at once and are not added to the playlist.\n"
    "When Orvanta is already running, the files and addresses are handed to the running copy,\n"
    "and this one ends.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "  --render IN OUT [--from SECONDS] [--to SECONDS]\n"
    "                 without a window, render IN with the saved effect settings into OUT\n"
    "                 (.wav .flac .ogg .opus .mp3, the type follows the extension)\n"
    "  --             read every later word as a file name\n"
    "\n"
    "Settings and the playlist are kept in ~/.config/orvanta. See man orvanta.\n";

// Prints the text and ends the program; a failed write (a closed or full output) ends it with 1.
[[noreturn]] void answer(const char* text) {
    // fputs may only fill the buffer, so a full disk can first show at the flush. With `orvanta
    // --help > /dev/full` the flush fails and the status is 1.
    const bool written = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
    std::exit(written ? EXIT_SUCCESS : EXIT_FAILURE);
}

} // namespace

// Only the language is compared, not the region: en_US and en_GB both give false.
bool speaksChinese(const QLocale& locale) {
    return locale.language() != QLocale::English;
}

void handleInfoOptions(int argc, char* argv[]) {
    // The first match wins: `-v --help` prints the version. File names are passed over, so `a.mp3
    // -h` shows the help, while `-- -h` leaves "-h" to be taken as a name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view word(argv[i]);
        if (word == "--")
            return;
        if (word == "--version" || word == "-v")
            answer("orvanta " ORVANTA_VERSION "\n");
        if (word == "--help" || word == "-h")
            answer(speaksChinese(QLocale::system()) ? kUsageChinese : kUsageEnglish);
    }
}

// Call it only once the application object exists, because Qt finds the executable's folder
// through it. cleanPath folds ".." steps away: /usr/bin with ../share/x becomes /usr/share/x.
QStringList translationFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    return {program + QStringLiteral("/translations"),
            QDir::cleanPath(program + QStringLiteral("/") +
                            QStringLiteral(ORVANTA_INSTALLED_TRANSLATIONS_RELATIVE))};
}

QTranslator* installProgramTexts(QCoreApplication& app, const QLocale& locale,
                                 const QStringList& folders) {
    // Chinese is the language the texts are written in: it needs no translator.
    if (speaksChinese(locale))
        return nullptr;
    auto* translator = new QTranslator(&app);
    for (const QString& folder : folders) {
        // One translator object serves all folders, as a failed load leaves it ready for the next
        // try. A folder counts only if the file both loads and installs.
        if (translator->load(QStringLiteral("orvanta_en"), folder) &&
            QCoreApplication::installTranslator(translator))
            return translator;
    }
    // Without this the unused translator would stay a child of the application until the program
    // ends.
    delete translator;
    return nullptr;
}

QTranslator* installQtTexts(QCoreApplication& app, const QLocale& locale) {
    if (!speaksChinese(locale))
        return nullptr;
    // The interface is in simplified Chinese, so Qt's texts are too, whatever the region.
    auto* translator = new QTranslator(&app);
    // The order matters: the installation is tried only after a successful load. If either fails,
    // the translator is deleted and Qt's built-in English texts stay.
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace orvanta::app
