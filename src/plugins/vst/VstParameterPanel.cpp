/*
 * Builds a grid of labels and sliders from the plug-in's parameter count and keeps the two in
 * step. A slider move goes to the plug-in as a fraction, then the row is read back, so the texts
 * show what the plug-in made of it. Refresh takes the same read path for every row. The
 * refreshing_ flag separates the two directions: slider changes made by the read path are not sent
 * back.
 */
#include "plugins/vst/VstParameterPanel.h"

#include "platform/ForeignCall.h"
#include "plugins/vst/VstHostComponent.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace orvanta::vst {

namespace {
constexpr int kPanelWidth = 460;
constexpr int kMaxVisibleHeight = 420;
constexpr int kNameWidth = 140;
constexpr int kValueWidth = 120;
} // namespace

VstParameterPanel::VstParameterPanel(TVstPlugIn& plugIn, QWidget* parent)
    : QScrollArea(parent), plugIn_(plugIn) {
    setObjectName(QStringLiteral("ParameterPanel"));
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);

    // A negative count gives an empty panel.
    const int count = std::clamp(plugIn_.numParams(), 0, kMaxRows);
    rows_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Row row{new QLabel(inner), new QSlider(Qt::Horizontal, inner), new QLabel(inner)};
        row.name->setFixedWidth(kNameWidth);
        row.value->setFixedWidth(kValueWidth);
        row.slider->setRange(0, kSteps);
        row.slider->setObjectName(QStringLiteral("Parameter%1").arg(i));
        grid->addWidget(row.name, i, 0);
        grid->addWidget(row.slider, i, 1);
        grid->addWidget(row.value, i, 2);
        connect(row.slider, &QSlider::valueChanged, this, [this, i](int position) {
            if (refreshing_)
                return;
            // Position 250 of 1000 is sent as 0.25.
            const float value = static_cast<float>(position) / kSteps;
            platform::PluginFpEnvironment fp;
            platform::GuardedCall([&] { plugIn_.SetParameter(i, value); });
            refreshRow(i);
        });
        rows_.push_back(row);
    }
    grid->setRowStretch(count, 1);
    // The scroll area takes ownership of inner, and with it the widgets that rows_ merely points
    // to.
    setWidget(inner);
    Refresh();
}

// The row is not checked: it must lie in 0 to Rows() - 1.
QString VstParameterPanel::Name(int row) const {
    return rows_[static_cast<std::size_t>(row)].name->text();
}

QString VstParameterPanel::Value(int row) const {
    return rows_[static_cast<std::size_t>(row)].value->text();
}

void VstParameterPanel::Refresh() {
    for (int i = 0; i < Rows(); ++i)
        refreshRow(i);
}

void VstParameterPanel::refreshRow(int i) {
    Row& row = rows_[static_cast<std::size_t>(i)];
    float value = 0.0f;
    {
        platform::PluginFpEnvironment fp;
        platform::GuardedCall([&] { value = plugIn_.GetParameter(i); });
    }
    // NaN would pass through the clamp below, and lround has no defined result for it.
    if (!std::isfinite(value))
        value = 0.0f;
    const int position =
        static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * static_cast<float>(kSteps)));
    // 0.4567 shows at position 457; without the flag, setValue would write 0.457 back to the
    // plug-in. A slider held by the user is not moved, though its texts still update.
    if (row.slider->value() != position && !row.slider->isSliderDown()) {
        refreshing_ = true;
        row.slider->setValue(position);
        refreshing_ = false;
    }
    const QString name = QString::fromStdString(plugIn_.ParameterText(effGetParamName, i));
    if (row.name->text() != name)
        row.name->setText(name);
    QString text = QString::fromStdString(plugIn_.ParameterText(effGetParamDisplay, i)).trimmed();
    const QString unit =
        QString::fromStdString(plugIn_.ParameterText(effGetParamLabel, i)).trimmed();
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    if (row.value->text() != text)
        row.value->setText(text);
}

QSize VstParameterPanel::sizeHint() const {
    const int rowsHeight = widget() ? widget()->sizeHint().height() : 0;
    // Content 600 high is cut to 420; an empty panel still asks for at least 40.
    return {kPanelWidth, std::clamp(rowsHeight + 2 * frameWidth(), 40, kMaxVisibleHeight)};
}

} // namespace orvanta::vst
