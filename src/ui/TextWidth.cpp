#include "ui/TextWidth.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPaintDevice>

#include <algorithm>
#include <vector>

namespace orvanta::ui {

namespace {

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// What one font does with digits: whether they are set evenly, and the characters already found
// to sit next to any digit alike (or not).
struct DigitFont {
    QFont font;
    int dpi = 0; // of the device measured on; 0 for the screen
    bool even = false;
    QString evenNeighbours, unevenNeighbours;
};

QString pair(QChar a, QChar b) {
    return QString(a) + b;
}

// Labels lay texts out with whole-pixel advances (QFontMetrics) and painting uses fractional ones
// (QFontMetricsF); a face whose digits share one fractional advance may still round them to
// different whole pixels under hinting, so both must agree.
template <typename Metrics> bool digitsEvenIn(const Metrics& metrics) {
    const auto one = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char d = '0'; d <= '9'; ++d) {
        if (metrics.horizontalAdvance(QLatin1Char(d)) != one)
            return false;
        for (char e = '0'; e <= '9'; ++e) {
            if (metrics.horizontalAdvance(pair(QLatin1Char(d), QLatin1Char(e))) != 2 * one)
                return false;
        }
    }
    return true;
}

template <typename Metrics> bool neighbourEvenIn(const Metrics& metrics, QChar c) {
    const auto before = metrics.horizontalAdvance(pair(QLatin1Char('0'), c));
    const auto after = metrics.horizontalAdvance(pair(c, QLatin1Char('0')));
    for (char d = '1'; d <= '9'; ++d) {
        if (metrics.horizontalAdvance(pair(QLatin1Char(d), c)) != before ||
            metrics.horizontalAdvance(pair(c, QLatin1Char(d))) != after)
            return false;
    }
    return true;
}

QFontMetrics wholeMetricsOn(const QFont& font, const QPaintDevice* device) {
    return device ? QFontMetrics(font, device) : QFontMetrics(font);
}

QFontMetricsF metricsOn(const QFont& font, const QPaintDevice* device) {
    return device ? QFontMetricsF(font, device) : QFontMetricsF(font);
}

DigitFont& digitFont(const QFont& font, const QPaintDevice* device) {
    static std::vector<DigitFont> known; // a window shows a handful of faces
    const int dpi = device ? device->logicalDpiY() : 0;
    const auto found = std::find_if(known.begin(), known.end(), [&](const DigitFont& k) {
        return k.font == font && k.dpi == dpi;
    });
    if (found != known.end())
        return *found;
    known.push_back(
        {font,
         dpi,
         digitsEvenIn(metricsOn(font, device)) && digitsEvenIn(wholeMetricsOn(font, device)),
         {},
         {}});
    return known.back();
}

bool sitsEvenly(DigitFont& digits, QChar c, const QPaintDevice* device) {
    if (digits.evenNeighbours.contains(c))
        return true;
    if (digits.unevenNeighbours.contains(c))
        return false;
    const bool even = neighbourEvenIn(metricsOn(digits.font, device), c) &&
                      neighbourEvenIn(wholeMetricsOn(digits.font, device), c);
    (even ? digits.evenNeighbours : digits.unevenNeighbours).append(c);
    return even;
}

} // namespace

bool SureSameWidth(const QFont& font, const QString& a, const QString& b,
                   const QPaintDevice* device) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && !(isDigit(a[i]) && isDigit(b[i])))
            return false;
    }
    if (a == b)
        return true;
    DigitFont& digits = digitFont(font, device);
    if (!digits.even)
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] == b[i] || !isDigit(a[i]))
            continue; // only the digits that change can change the width
        for (const qsizetype n : {i - 1, i + 1}) {
            if (n >= 0 && n < a.size() && !isDigit(a[n]) && !sitsEvenly(digits, a[n], device))
                return false;
        }
    }
    return true;
}

} // namespace orvanta::ui
