/*
 * Builds a modal slider dialog on the stack, runs it in a nested event loop and copies the slider
 * position back to the caller only after OK, so callers can store the result without handling a
 * half-made choice.
 */
#include "SettingsDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace orvanta_dsp {

bool askSetting(const char* title, const char* label, const char* unit, int minimum, int maximum,
                int& value) {
    // Widgets need a QApplication; the cast gives null both for no application and for a plain
    // QCoreApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    QDialog dialog;
    dialog.setWindowTitle(QCoreApplication::translate("DspSettings", title));
    auto* slider = new QSlider(Qt::Horizontal, &dialog);
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    slider->setMinimumWidth(220);
    auto* shown = new QLabel(&dialog);
    const QString suffix = QString::fromUtf8(unit);
    auto show = [shown, suffix](int v) { shown->setText(QString::number(v) + suffix); };
    // The slider got its value before the connection below exists, so the first text is set by
    // hand, e.g. 200 with "%" gives "200%".
    show(value);
    QObject::connect(slider, &QSlider::valueChanged, shown, show);

    // Created without a parent; addLayout below hands it to the dialog's layout.
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QCoreApplication::translate("DspSettings", label), &dialog));
    row->addWidget(slider, 1);
    row->addWidget(shown);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)
        ->setText(QCoreApplication::translate("DspSettings", "确定"));
    buttons->button(QDialogButtonBox::Cancel)
        ->setText(QCoreApplication::translate("DspSettings", "取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(row);
    layout->addWidget(buttons);

    // Cancel, Escape and closing the window all end here, with value untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = slider->value();
    return true;
}

} // namespace orvanta_dsp
