#pragma once
// What the program does before its windows exist: answering --version and --help, and giving
// Qt's own texts (the buttons of message boxes, the file dialogs, the context menus of edit
// fields) the interface's language.
//
// The interface is Chinese; only where the user's language is English do Qt's texts stay English.

#include <QLocale>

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

// Installs the translator of Qt's own texts for the locale's language on the application, which
// owns it. Returns it, or nullptr when the language keeps Qt's English texts or Qt's Chinese texts
// are not installed (Debian's qt6-translations-l10n holds them).
QTranslator* installQtTexts(QCoreApplication& app, const QLocale& locale = QLocale::system());

} // namespace orvanta::app
