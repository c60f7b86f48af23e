#pragma once
// What the program does before its windows exist: answering --version and --help, and choosing
// the interface's language for the program's own texts and for Qt's (the buttons of message
// boxes, the file dialogs, the context menus of edit fields).
//
// The interface is written in Chinese, which every language but English gets (the "C" locale
// too). Where the user's language is English, the program's English translation is loaded and
// Qt's texts stay English. Setting keys, file names and file contents never depend on it.

#include <QLocale>
#include <QStringList>

class QCoreApplication;
class QTranslator;

namespace orvanta::app {

// Whether the user of this locale gets the Chinese texts: everyone but English speakers,
// including the plain "C" locale.
bool speaksChinese(const QLocale& locale);

// When the command line asks for the version ("--version", "-v") or the usage ("--help", "-h")
// among its options (words starting with "-" before a "--"), prints the answer to standard output
// and ends the program with status 0. Otherwise returns and the program starts as usual. Needs no
// QApplication and no display, and never reaches a running copy.
void handleInfoOptions(int argc, char* argv[]);

// Where the program's translations (orvanta_<language>.qm) are looked for, in this order: the
// folder "translations" beside the executable (a build-tree run), then the installed copy's
// share/orvanta/translations, found from the executable's folder.
QStringList translationFolders();

// Installs the translator of the program's own texts for the locale's language on the
// application, which owns it: for English, the English translation from the first of the folders
// that has it. Returns it, or nullptr when the language keeps the Chinese texts or no folder holds
// the translation.
QTranslator* installProgramTexts(QCoreApplication& app, const QLocale& locale = QLocale::system(),
                                 const QStringList& folders = translationFolders());

// Installs the translator of Qt's own texts for the locale's language on the application, which
// owns it. Returns it, or nullptr when the language keeps Qt's English texts or Qt's Chinese texts
// are not installed (Debian's qt6-translations-l10n holds them).
QTranslator* installQtTexts(QCoreApplication& app, const QLocale& locale = QLocale::system());

} // namespace orvanta::app
