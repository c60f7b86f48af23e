#pragma once
// A spin box for a time in a track, shown as m:ss.cc and stepped by 10 ms (the arrows, the
// keyboard's up and down, the wheel). A plain number is taken as seconds.
//
// Threading: UI thread only.

#include <QDoubleSpinBox>

namespace orvanta::practice {

class TimeSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    static constexpr double StepSeconds = 0.01;

    explicit TimeSpinBox(QWidget* parent = nullptr);

    QString textFromValue(double seconds) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;

    // "m:ss.cc", or nothing for a negative time; shared with the labels that show times.
    static QString format(double seconds);
    // The seconds a text names ("1:02.5", "62.5", "1:02"), or a negative number when it names none.
    static double parse(const QString& text);
};

} // namespace orvanta::practice
