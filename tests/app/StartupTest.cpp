// Qt's own texts (the buttons of message boxes and dialogs) speak the interface's language:
// Chinese for everyone but English speakers. (--version and --help are run on the program itself
// in desktop/ProgramTest.cpp.)
#include "app/Startup.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

struct LocaleCase {
    const char* locale;
    bool chinese;
};

class QtTextsTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(QtTextsTest, DialogButtonsSpeakTheInterfacesLanguage) {
    const QLocale locale(QString::fromLatin1(GetParam().locale));
    QTranslator* translator = orvanta::app::installQtTexts(*QCoreApplication::instance(), locale);
    ASSERT_EQ(translator != nullptr, GetParam().chinese)
        << "Qt's Chinese texts come with qt6-translations-l10n (scripts/install-deps)";

    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    const QString cancel = box.button(QDialogButtonBox::Cancel)->text();
    const QString open = box.button(QDialogButtonBox::Open)->text();
    if (GetParam().chinese) {
        EXPECT_EQ(cancel, QStringLiteral("取消"));
        EXPECT_EQ(open, QStringLiteral("打开"));
    } else {
        EXPECT_EQ(cancel, QStringLiteral("Cancel"));
        EXPECT_EQ(open, QStringLiteral("Open"));
    }
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

// "C" is what a system without a configured language (and many a service) runs under.
INSTANTIATE_TEST_SUITE_P(Locales, QtTextsTest,
                         ::testing::Values(LocaleCase{"zh_CN", true}, LocaleCase{"zh_TW", true},
                                           LocaleCase{"C", true}, LocaleCase{"de_DE", true},
                                           LocaleCase{"en_US", false}, LocaleCase{"en_GB", false}),
                         [](const auto& tested) { return std::string(tested.param.locale); });

} // namespace
