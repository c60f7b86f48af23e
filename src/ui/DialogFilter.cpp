#include "ui/DialogFilter.h"

#include <QStringList>

namespace orvanta::ui {

QString DialogFilter(const std::string& audioFilter) {
    const QStringList parts = QString::fromStdString(audioFilter).split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") +
                       QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                       QStringLiteral(")");
    return filters.join(QStringLiteral(";;"));
}

} // namespace orvanta::ui
