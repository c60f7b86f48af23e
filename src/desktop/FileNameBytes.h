#pragma once
// File names as the file system gives them, carried in a QString without losing a byte. Linux
// names are bytes, mostly UTF-8; a name in another encoding (GBK, Latin-1) is not, and Qt's own
// conversion turns each stray byte into U+FFFD, after which the file cannot be found again.
// Here every byte that is not part of valid UTF-8 becomes the lone surrogate U+DC80 + (byte -
// 0x80), and encoding turns exactly those back into their bytes; valid UTF-8 reads as usual.
//
// Threading: plain functions, safe from any thread.

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

namespace orvanta::desktop {

QString decodeFileName(std::string_view bytes);
std::string encodeFileName(const QString& name);

// The program's arguments after its own name (argv as QApplication left it), decoded as above.
QStringList decodeArguments(int argc, const char* const argv[]);

} // namespace orvanta::desktop
