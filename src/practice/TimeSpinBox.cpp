/*
 * Turns seconds into minute-and-second text and back for a spin box. The base class calls the
 * three overrides, which rest on the static format and parse; parse reports unusable text as -1,
 * and each caller handles that itself.
 */
#include "practice/TimeSpinBox.h"

#include <cmath>

namespace orvanta::practice {

TimeSpinBox::TimeSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
    setDecimals(2);
    setSingleStep(StepSeconds);
    // The box holds only 0 until its owner sets a real range.
    setRange(0.0, 0.0);
    setKeyboardTracking(false); // a time half typed is not a place to loop from
    setAccelerated(true);
}

QString TimeSpinBox::format(double seconds) {
    // Written as a negation so that NaN gives empty text too.
    if (!(seconds >= 0.0))
        return {};
    // Rounding comes before the split so that seconds never show as 60: 59.999 becomes 6000
    // hundredths and prints as 1:00.00.
    const auto hundredths = static_cast<long long>(std::llround(seconds * 100.0));
    const long long minutes = hundredths / 6000;
    const double rest = static_cast<double>(hundredths % 6000) / 100.0;
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 5, 'f', 2, QLatin1Char('0'));
}

double TimeSpinBox::parse(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        const double seconds = t.toDouble(&ok);
        return ok && seconds >= 0.0 ? seconds : -1.0;
    }
    const long long minutes = t.left(colon).toLongLong(&ok);
    if (!ok || minutes < 0)
        return -1.0;
    const double seconds = t.mid(colon + 1).toDouble(&ok);
    if (!ok || seconds < 0.0 || seconds >= 60.0)
        return -1.0;
    return static_cast<double>(minutes) * 60.0 + seconds;
}

QString TimeSpinBox::textFromValue(double seconds) const {
    return format(seconds);
}

double TimeSpinBox::valueFromText(const QString& text) const {
    const double seconds = parse(text);
    // Unreadable text keeps the current value.
    return seconds >= 0.0 ? seconds : value();
}

QValidator::State TimeSpinBox::validate(QString& text, int&) const {
    for (const QChar c : text)
        if (!c.isDigit() && c != QLatin1Char(':') && c != QLatin1Char('.') && !c.isSpace())
            return QValidator::Invalid;
    const double seconds = parse(text);
    // The -1 of unreadable text falls below the minimum, so unfinished input such as "1:" stays
    // Intermediate and can be typed further.
    return seconds >= minimum() && seconds <= maximum() ? QValidator::Acceptable
                                                        : QValidator::Intermediate;
}

} // namespace orvanta::practice
