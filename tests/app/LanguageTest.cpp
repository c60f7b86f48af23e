// The interface's language: the windows speak English with the program's English translation
// loaded (as Startup loads it for an English locale) and their Chinese source texts without it;
// the settings they write are the same in both. And the English translation is complete: every
// text of the code has a finished English text with the same place markers.
#include "app/Startup.h"

#include "core/Player.h"
#include "core/SettingsFile.h"
#include "effects/UnitEffects.h"
#include "mainwindow/UnitMain.h"
#include "support/FakeEngine.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTranslator>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace orvanta;

namespace {

enum class Language { Chinese, English };

std::string languageName(Language language) {
    return language == Language::English ? "English" : "Chinese";
}

// The main window and the effect manager as the program makes them, with the program's
// translator for the language installed first, the way main() does.
class WindowLanguageTest : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        home = fs::temp_directory_path() /
               ("orvanta-language-" + languageName(GetParam()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home);
        fs::create_directories(home);
        const QLocale locale(GetParam() == Language::English ? QStringLiteral("en_US")
                                                             : QStringLiteral("zh_CN"));
        translator = app::installProgramTexts(*QCoreApplication::instance(), locale);
        // The default folders: the build puts the translation where a build-tree run looks.
        ASSERT_EQ(translator != nullptr, GetParam() == Language::English);
    }
    void TearDown() override {
        closeWindows();
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        fs::remove_all(home);
    }
    void create() {
        settings = std::make_unique<core::SettingsFile>(home / "Orvanta.ini");
        main = std::make_unique<mainwindow::TFormMain>(player, *settings);
        effects = std::make_unique<effects::TFormEffect>(player, *settings);
        main->setToolWindows({effects.get()});
    }
    void closeWindows() {
        effects.reset();
        main.reset();
        settings.reset();
    }
    std::string readIni() const {
        std::ifstream in(home / "Orvanta.ini");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path home;
    QTranslator* translator = nullptr;
    orvanta::testing::FakeEngine engine;
    core::Playback playback{engine};
    core::Player player{playback};
    std::unique_ptr<core::SettingsFile> settings;
    std::unique_ptr<mainwindow::TFormMain> main;
    std::unique_ptr<effects::TFormEffect> effects;
};

TEST_P(WindowLanguageTest, WindowsShowTheTextsOfTheLanguage) {
    create();
    auto& m = *main;
    auto& e = *effects;
    struct Case {
        const char* what;
        std::function<QString()> shown;
        const char* chinese;
        const char* english;
    } cases[] = {
        {"main window's play button", [&] { return m.btnPlay->text(); }, "播放", "Play"},
        {"main window's previous button", [&] { return m.btnEx->text(); }, "上一曲", "Prev"},
        {"effect manager button's tip", [&] { return m.btnFrmEq->toolTip(); }, "效果管理器",
         "Effect manager"},
        {"menu's loop entry", [&] { return m.muloopplay->text(); }, "单曲循环播放", "Repeat Track"},
        {"menu's save entry", [&] { return m.muSavew->text(); }, "另存为WAVE文件...",
         "Save as WAVE File..."},
        {"menu's quit entry", [&] { return m.muexits->text(); }, "退出", "Quit"},
        {"channels label", [&] { return m.lblchans->text(); }, "声道:", "Channels:"},
        {"effect manager's title", [&] { return e.windowTitle(); }, "效果管理器", "Effect Manager"},
        {"equaliser page", [&] { return e.PageControl1->tabText(0); }, "均衡器", "Equalizer"},
        {"plug-in page", [&] { return e.PageControl1->tabText(1); }, "音效插件", "DSP Plug-ins"},
        {"other effects page", [&] { return e.PageControl1->tabText(2); }, "其他效果",
         "Other Effects"},
        {"phaser page", [&] { return e.PageControl1->tabText(3); }, "摱佛移相", "Phaser"},
        {"equaliser switch", [&] { return e.CheckBox2->text(); }, "启用", "Enable"},
        {"reverb caption (from a table)", [&] { return e.lblHx->text(); }, "混响", "Reverb"},
        {"phaser's first caption (from a table)", [&] { return e.lblPhCaption[0]->text(); }, "干声",
         "Dry"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown(),
                  QString::fromUtf8(GetParam() == Language::English ? c.english : c.chinese))
            << c.what;
    // The program's name is no text of the language.
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Orvanta"));
}

// Names and places the program writes never follow the language: the settings file the windows
// leave behind is the same text in Chinese and in English.
TEST_P(WindowLanguageTest, SettingsFileIsTheSameInEveryLanguage) {
    create();
    closeWindows();
    const std::string written = readIni();
    ASSERT_FALSE(written.empty());

    QTranslator* other = nullptr;
    if (GetParam() == Language::Chinese)
        other = app::installProgramTexts(*QCoreApplication::instance(),
                                         QLocale(QStringLiteral("en_GB")));
    else
        QCoreApplication::removeTranslator(translator);
    fs::remove(home / "Orvanta.ini");
    create();
    closeWindows();
    EXPECT_EQ(readIni(), written);
    if (other) {
        QCoreApplication::removeTranslator(other);
        delete other;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowLanguageTest,
                         ::testing::Values(Language::Chinese, Language::English),
                         [](const auto& tested) { return languageName(tested.param); });

// Every locale but an English one keeps the Chinese source texts; an English one, whatever its
// region, gets the English translation.
TEST(ProgramTextsTest, OnlyEnglishLocalesGetTheTranslation) {
    const struct {
        const char* locale;
        bool english;
    } cases[] = {{"zh_CN", false}, {"zh_TW", false}, {"C", false},    {"de_DE", false},
                 {"fr_FR", false}, {"en_US", true},  {"en_GB", true}, {"en_AU", true}};
    for (const auto& c : cases) {
        QTranslator* translator = app::installProgramTexts(*QCoreApplication::instance(),
                                                           QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(translator != nullptr, c.english) << c.locale;
        EXPECT_EQ(QCoreApplication::translate("MainWindow", "播放"),
                  c.english ? QStringLiteral("Play") : QStringLiteral("播放"))
            << c.locale;
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
}

// The folders are searched in order; a folder without the translation is passed over, and with
// none holding it the program keeps its Chinese texts.
TEST(ProgramTextsTest, TranslationIsTakenFromTheFirstFolderThatHasIt) {
    const QString empty = QString::fromStdString(fs::temp_directory_path().string()) +
                          QStringLiteral("/orvanta-no-translations");
    fs::create_directories(empty.toStdString());
    const QLocale english(QStringLiteral("en_US"));
    QTranslator* found = app::installProgramTexts(*QCoreApplication::instance(), english,
                                                  {empty, QStringLiteral(ORVANTA_QM_DIR)});
    ASSERT_NE(found, nullptr);
    QCoreApplication::removeTranslator(found);
    delete found;
    EXPECT_EQ(app::installProgramTexts(*QCoreApplication::instance(), english, {empty}), nullptr);
    EXPECT_EQ(QCoreApplication::translate("MainWindow", "播放"), QStringLiteral("播放"));
    fs::remove_all(empty.toStdString());
}

// One message of the translation file.
struct Message {
    QString context, source, translation, type;
};

std::vector<Message> readTranslationFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            Message m{context, {}, {}, {}};
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("source")) {
                    m.source = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                } else if (xml.name() == QLatin1String("translation")) {
                    m.type = xml.attributes().value(QLatin1String("type")).toString();
                    m.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                } else {
                    xml.skipCurrentElement();
                }
            }
            messages.push_back(m);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

std::multiset<QString> placeMarkers(const QString& text) {
    std::multiset<QString> markers;
    static const QRegularExpression marker(QStringLiteral("%\\d"));
    for (const auto& match : marker.globalMatch(text))
        markers.insert(match.captured());
    return markers;
}

// scripts/update-translations adds each new text of the code to the file unfinished (a test of
// its own fails while the file lags behind the code); this one fails until it is translated.
TEST(EnglishTranslationTest, EveryTextHasAFinishedEnglishTranslation) {
    const std::vector<Message> messages =
        readTranslationFile(QStringLiteral(ORVANTA_SOURCE_DIR "/translations/orvanta_en.ts"));
    ASSERT_FALSE(messages.empty());
    static const QRegularExpression chinese(
        QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    for (const Message& m : messages) {
        const std::string what = m.context.toStdString() + ": " + m.source.toStdString();
        EXPECT_TRUE(m.type.isEmpty()) << what << " is " << m.type.toStdString();
        EXPECT_FALSE(m.translation.trimmed().isEmpty()) << what;
        EXPECT_FALSE(chinese.match(m.translation).hasMatch())
            << what << " -> " << m.translation.toStdString();
        EXPECT_EQ(placeMarkers(m.translation), placeMarkers(m.source))
            << what << " -> " << m.translation.toStdString();
    }
}

} // namespace
