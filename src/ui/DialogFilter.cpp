#include "ui/DialogFilter.h"

#include <QCoreApplication>
#include <QStringList>

namespace orvanta::ui {

namespace {

// The descriptions the player and the windows give their filters, marked for the translation
// files. A description is shown in the interface's language; an add-in's own format name has no
// translation and stays as the add-in gives it.
[[maybe_unused]] constexpr const char* kKnownDescriptions[] = {
    QT_TRANSLATE_NOOP("FileDialogs", "所支持的音频文件"),
    QT_TRANSLATE_NOOP("FileDialogs", "所有文件"),
    QT_TRANSLATE_NOOP("FileDialogs", "Wave音频文件"),
};

// "name(patterns)" with the name in the interface's language.
QString translatedDescription(const QString& description) {
    const qsizetype open = description.indexOf(QLatin1Char('('));
    const QString name = open < 0 ? description : description.left(open);
    const QString rest = open < 0 ? QString() : description.mid(open);
    return QCoreApplication::translate("FileDialogs", name.toUtf8().constData()) + rest;
}

} // namespace

QString DialogFilter(const std::string& audioFilter) {
    const QStringList parts = QString::fromStdString(audioFilter).split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << translatedDescription(parts[i]) + QStringLiteral(" (") +
                       QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                       QStringLiteral(")");
    return filters.join(QStringLiteral(";;"));
}

} // namespace orvanta::ui
